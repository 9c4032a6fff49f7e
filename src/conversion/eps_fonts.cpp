// Reading the fonts an EPS uses and does not carry: see eps_fonts.h.

#include "eps_fonts.h"

#include <QFile>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace {

constexpr qint64 head_bytes = 1 << 20;
constexpr qint64 tail_bytes = 64 << 10;

const QSet<QString>& standard_fonts() {
    static const QSet<QString> names{"Times-Roman",
                                     "Times-Bold",
                                     "Times-Italic",
                                     "Times-BoldItalic",
                                     "Helvetica",
                                     "Helvetica-Bold",
                                     "Helvetica-Oblique",
                                     "Helvetica-BoldOblique",
                                     "Helvetica-Narrow",
                                     "Helvetica-Narrow-Bold",
                                     "Helvetica-Narrow-Oblique",
                                     "Helvetica-Narrow-BoldOblique",
                                     "Courier",
                                     "Courier-Bold",
                                     "Courier-Oblique",
                                     "Courier-BoldOblique",
                                     "Symbol",
                                     "ZapfDingbats",
                                     "ZapfChancery-MediumItalic",
                                     "AvantGarde-Book",
                                     "AvantGarde-BookOblique",
                                     "AvantGarde-Demi",
                                     "AvantGarde-DemiOblique",
                                     "Bookman-Light",
                                     "Bookman-LightItalic",
                                     "Bookman-Demi",
                                     "Bookman-DemiItalic",
                                     "NewCenturySchlbk-Roman",
                                     "NewCenturySchlbk-Italic",
                                     "NewCenturySchlbk-Bold",
                                     "NewCenturySchlbk-BoldItalic",
                                     "Palatino-Roman",
                                     "Palatino-Italic",
                                     "Palatino-Bold",
                                     "Palatino-BoldItalic"};
    return names;
}

// Adobe-Japan1 CMaps, the longer of two that end alike first.
const QStringList& japanese_cmaps() {
    static const QStringList names = [] {
        QStringList list;
        for (const char* stem : {"83pv-RKSJ",
                                 "90ms-RKSJ",
                                 "90msp-RKSJ",
                                 "90pv-RKSJ",
                                 "Add-RKSJ",
                                 "Ext-RKSJ",
                                 "78-RKSJ",
                                 "78ms-RKSJ",
                                 "RKSJ",
                                 "78-EUC",
                                 "EUC",
                                 "78",
                                 "Add",
                                 "Ext",
                                 "NWP",
                                 "UniJIS-UCS2",
                                 "UniJIS-UCS2-HW",
                                 "UniJIS-UTF8",
                                 "UniJIS-UTF16",
                                 "UniJIS-UTF32",
                                 "UniJIS2004-UTF8",
                                 "UniJIS2004-UTF16",
                                 "UniJIS2004-UTF32",
                                 "UniJISPro-UCS2",
                                 "UniJISPro-UCS2-HW",
                                 "UniJISPro-UTF8",
                                 "UniJISX0213-UTF32",
                                 "UniJISX02132004-UTF32"})
            for (const char* direction : {"-H", "-V"})
                list.append(QString::fromLatin1(stem) + QString::fromLatin1(direction));
        list.append({"Hankaku", "Hiragana", "Katakana", "Roman", "WP-Symbol", "H", "V"});
        std::stable_sort(list.begin(), list.end(),
                         [](const QString& a, const QString& b) { return a.size() > b.size(); });
        return list;
    }();
    return names;
}

// The DSC comments whose values are resources: which kind, and whether the file carries them.
struct ResourceComment {
    QByteArray keyword;
    bool typed; // values begin with a resource type ("font", "procset"…)
    bool carried;
};

const std::array<ResourceComment, 9>& resource_comments() {
    static const std::array<ResourceComment, 9> comments{{
        {"%%DocumentNeededResources:", true, false},
        {"%%DocumentNeededFonts:", false, false},
        {"%%DocumentFonts:", false, false},
        {"%%IncludeResource:", true, false},
        {"%%IncludeFont:", false, false},
        {"%%DocumentSuppliedResources:", true, true},
        {"%%DocumentSuppliedFonts:", false, true},
        {"%%BeginResource:", true, true},
        {"%%BeginFont:", false, true},
    }};
    return comments;
}

// The CMaps that do not say they are Japanese: a name ends in "-H" for many reasons.
bool generic_cmap(const QString& cmap) {
    static const QSet<QString> names{"H",        "V",     "Hankaku",  "Hiragana",
                                     "Katakana", "Roman", "WP-Symbol"};
    return names.contains(cmap);
}

// What each byte is to PostScript's scanner; looked up for every byte of up to a megabyte.
enum CharClass : unsigned char { Regular, Space, Delimiter };
constexpr std::array<CharClass, 256> char_classes = [] {
    std::array<CharClass, 256> classes{};
    for (const unsigned char c : {' ', '\t', '\r', '\n', '\f', '\0'})
        classes[c] = Space;
    for (const unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'})
        classes[c] = Delimiter;
    return classes;
}();

bool postscript_delimiter(char c) {
    return char_classes[static_cast<unsigned char>(c)] == Delimiter;
}

bool postscript_space(char c) {
    return char_classes[static_cast<unsigned char>(c)] == Space;
}

// True for text that can be a font's name: no space or delimiter, printable ASCII only. Shown
// text ("Set in Ryumin-Light-H", Shift-JIS bytes) is not.
bool name_like(const QByteArray& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c > ' ' && c < 127 && !postscript_delimiter(c);
    });
}

// A name that can only be a Japanese CID-keyed font: a CIDFont with an Adobe-Japan1 CMap.
// Behind a CMap that says nothing of Japan ("-H", "-V"), the CIDFont must have a weight or
// style of its own ("GothicBBB-Medium-H", not "Arrow-H") or be one of the common ones.
bool japanese_font_name(const QByteArray& text) {
    // Every Adobe-Japan1 CMap ends so: a quick no for nearly every name of a file.
    static const std::array<QByteArrayView, 7> endings{"-H",       "-V",    "Hankaku",  "Hiragana",
                                                       "Katakana", "Roman", "WP-Symbol"};
    if (std::none_of(endings.begin(), endings.end(),
                     [&text](QByteArrayView ending) { return text.endsWith(ending); }) ||
        !name_like(text))
        return false;
    const QString name = QString::fromLatin1(text);
    const QString cid_font = japanese_cid_font(name);
    if (cid_font.isEmpty())
        return false;
    return !generic_cmap(name.mid(cid_font.size() + 1)) || cid_font.contains(u'-') ||
           common_japanese_cid_fonts().contains(cid_font);
}

struct Token {
    enum class Kind { Comment, Literal, String, Other };
    Kind kind = Kind::Other;
    QByteArray text;         // a comment's line, a literal without "/", a string's content
    bool line_start = false; // a comment that begins its line, as DSC comments do
};

// PostScript's tokens, in order. Strings nest and escape as PostScript's do; one left open by
// binary data ends where a DSC comment starts a line, so a damaged stretch stays local.
class Tokens {
  public:
    explicit Tokens(const QByteArray& text) : text(text) {}

    bool next(Token& token) {
        while (at < text.size() && postscript_space(text[at]))
            ++at;
        if (at >= text.size())
            return false;
        const qsizetype start = at;
        token.line_start = start == 0 || text[start - 1] == '\n' || text[start - 1] == '\r';
        token.text.clear();
        const char c = text[at++];
        switch (c) {
        case '%':
            token.kind = Token::Kind::Comment;
            while (at < text.size() && text[at] != '\n' && text[at] != '\r')
                ++at;
            token.text = view(start, at);
            return true;
        case '(':
            token.kind = Token::Kind::String;
            read_string(token.text);
            return true;
        case '<':
            if (at < text.size() && text[at] == '<') {
                ++at;
                token.kind = Token::Kind::Other;
                token.text = "<<";
            } else {
                token.kind = Token::Kind::String;
                read_hex_string(token.text);
            }
            return true;
        case '/':
            token.kind = Token::Kind::Literal;
            // "//name" is a name looked up at once, not a literal.
            if (at < text.size() && text[at] == '/') {
                ++at;
                token.kind = Token::Kind::Other;
            }
            token.text = regular();
            return true;
        case ')':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
            token.kind = Token::Kind::Other;
            token.text = QByteArray(1, c);
            if (c == '>' && at < text.size() && text[at] == '>')
                token.text += text[at++];
            return true;
        default:
            --at;
            token.kind = Token::Kind::Other;
            token.text = regular();
            return true;
        }
    }

  private:
    QByteArray regular() {
        const qsizetype start = at;
        while (at < text.size() && char_classes[static_cast<unsigned char>(text[at])] == Regular)
            ++at;
        return view(start, at);
    }

    // The text's own bytes, not a copy: tokens live no longer than the text they come from.
    QByteArray view(qsizetype start, qsizetype end) const {
        return QByteArray::fromRawData(text.constData() + start, end - start);
    }

    bool dsc_line_at(qsizetype i) const {
        return (text[i] == '\n' || text[i] == '\r') && text.mid(i + 1, 2) == "%%";
    }

    // A string's content, without its parentheses. Escapes are kept as written: a font's name
    // has none, so a string that has one is never taken for a font.
    void read_string(QByteArray& content) {
        const qsizetype start = at;
        int depth = 1;
        while (at < text.size()) {
            const char c = text[at];
            if (dsc_line_at(at))
                break;
            ++at;
            if (c == '\\' && at < text.size()) {
                ++at;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                content = view(start, at - 1);
                return;
            }
        }
        content = view(start, at);
    }

    void read_hex_string(QByteArray& content) {
        const qsizetype start = at;
        while (at < text.size() && text[at] != '>' && !dsc_line_at(at))
            ++at;
        // Image data comes as long hex strings; only a short one can hold a font's name.
        if (at - start <= 256)
            content = QByteArray::fromHex(view(start, at));
        if (at < text.size() && text[at] == '>')
            ++at;
    }

    const QByteArray& text;
    qsizetype at = 0;
};

// The operands that may stand between a name or a string and the operator it goes to:
// numbers, an array (of widths, say), a bool.
bool plain_operand(const QByteArray& token) {
    if (token == "[" || token == "]" || token == "true" || token == "false")
        return true;
    return !token.isEmpty() &&
           std::string_view("0123456789+-.").find(token[0]) != std::string_view::npos;
}

// Operators that ask whether a font is there without using it: Illustrator's procset probes
// the Heisei fonts in every file it writes.
bool probe_operator(const QByteArray& token) {
    return token == "resourcestatus" || token == "known" || token == "where";
}

bool show_operator(const QByteArray& token) {
    static const QSet<QByteArray> names{"show",   "ashow",     "widthshow", "awidthshow",
                                        "kshow",  "cshow",     "xshow",     "yshow",
                                        "xyshow", "glyphshow", "charpath",  "stringwidth"};
    return names.contains(token);
}

bool resource_type(QByteArrayView word) {
    static constexpr std::array<std::string_view, 6> types{"font",    "procset", "file",
                                                           "pattern", "form",    "encoding"};
    const std::string_view text(word.data(), static_cast<size_t>(word.size()));
    return std::find(types.begin(), types.end(), text) != types.end();
}

// The words of a DSC comment's values, split at spaces and control characters, which no value
// holds. Run over every line a file's comments name fonts on: one comparison a byte.
template <typename Visit> void for_each_word(QByteArrayView values, Visit&& visit) {
    const auto in_word = [](char c) { return static_cast<unsigned char>(c) > ' '; };
    const char* at = values.data();
    const char* const end = at + values.size();
    while (at != end) {
        while (at != end && !in_word(*at))
            ++at;
        const char* const start = at;
        while (at != end && in_word(*at))
            ++at;
        if (at != start)
            visit(QByteArrayView(start, at - start));
    }
}

// A name as it is kept: cut to kept_name_length.
QString kept_name(QByteArrayView name) {
    return QString::fromLatin1(name.first(std::min(name.size(), kept_name_length)));
}

// Names in the order first given, each once, at most max_kept_fonts of them: what a file names
// costs a set lookup, however many names it has.
class NameList {
  public:
    void add(QByteArrayView name) {
        // Once full, a name is not looked at: that there are more is all there is left to tell.
        if (full()) {
            overflowed = true;
            return;
        }
        if (name.isEmpty() || name == "(atend)")
            return;
        QString text = kept_name(name);
        if (seen.contains(text))
            return;
        seen.insert(text);
        order.append(std::move(text));
    }
    bool full() const { return order.size() >= max_kept_fonts; }
    // A name came that there was no room for on its way here.
    void add_past_limit() { overflowed = true; }
    bool more() const { return overflowed; }
    bool contains(const QString& name) const { return seen.contains(name); }
    const QStringList& names() const { return order; }

  private:
    QStringList order;
    QSet<QString> seen;
    bool overflowed = false;
};

} // namespace

const QStringList& common_japanese_cid_fonts() {
    static const QStringList names = [] {
        QStringList list{
            "Ryumin-Light",    "GothicBBB-Medium", "FutoMinA101-Bold", "FutoGoB101-Bold",
            "MidashiMin-MA31", "MidashiGo-MB31",   "Jun101-Light",     "Jun201-Regular",
            "Jun34-Medium",    "Jun501-Bold",      "HeiseiMin-W3",     "HeiseiMin-W5",
            "HeiseiMin-W7",    "HeiseiMin-W9",     "HeiseiKakuGo-W3",  "HeiseiKakuGo-W5",
            "HeiseiKakuGo-W7", "HeiseiKakuGo-W9",  "HeiseiMaruGo-W4",  "HeiseiMaruGo-W8",
            "MS-Mincho",       "MS-PMincho",       "MS-Gothic",        "MS-PGothic",
            "MS-UIGothic",     "YuMincho-Light",   "YuMincho-Regular", "YuMincho-Demibold",
            "YuMin-Medium",    "YuMin-Demibold",   "YuGothic-Regular", "YuGothic-Medium",
            "YuGothic-Bold",   "YuGothic-Light",   "YuGo-Medium",      "YuGo-Bold",
            "Meiryo",          "Meiryo-Bold"};
        const auto add_weights = [&list](const char* family,
                                         std::initializer_list<const char*> weights) {
            for (const char* weight : weights)
                list.append(QString::fromLatin1(family) + u'-' + QString::fromLatin1(weight));
        };
        const auto morisawa = {"Light", "Regular", "Medium", "Bold", "Heavy", "Ultra"};
        const auto adobe = {"ExtraLight", "Light", "Regular", "Medium", "Bold", "Heavy"};
        for (const char* family : {"Ryumin", "ShinGo"})
            add_weights(family, morisawa);
        for (const char* family :
             {"A-OTF-RyuminPro", "A-OTF-RyuminPr6N", "A-OTF-ShinGoPro", "A-OTF-ShinGoPr6N"})
            add_weights(family, morisawa);
        for (const char* family : {"A-OTF-GothicBBBPro", "A-OTF-GothicBBBPr6N"})
            add_weights(family, {"Medium"});
        add_weights("A-OTF-MidashiGoPro", {"MB31"});
        add_weights("A-OTF-MidashiMinPro", {"MA31"});
        for (const char* family : {"A-OTF-FutoGoB101Pro", "A-OTF-FutoMinA101Pro"})
            add_weights(family, {"Bold"});
        add_weights("A-OTF-Jun101Pro", {"Light"});
        add_weights("A-OTF-Jun201Pro", {"Regular"});
        add_weights("A-OTF-Jun34Pro", {"Medium"});
        add_weights("A-OTF-Jun501Pro", {"Bold"});
        for (const char* family :
             {"KozMinPr6N", "KozMinPro", "KozMinStd", "KozGoPr6N", "KozGoPro", "KozGoStd"})
            add_weights(family, adobe);
        list.removeDuplicates();
        return list;
    }();
    return names;
}

QString japanese_cid_font(const QString& font_name) {
    // A font's name begins with a letter: "-90ms-RKSJ-H" is a CMap's name cut short.
    if (font_name.isEmpty() || !font_name[0].isLetter() || japanese_cmaps().contains(font_name))
        return {};
    for (const QString& cmap : japanese_cmaps()) {
        if (font_name.size() > cmap.size() + 1 && font_name.endsWith(cmap) &&
            font_name[font_name.size() - cmap.size() - 1] == u'-')
            return font_name.left(font_name.size() - cmap.size() - 1);
    }
    return {};
}

JapaneseStyle japanese_style(const QString& cid_font) {
    const auto has = [&cid_font](const char* part) {
        return cid_font.contains(QLatin1String(part), Qt::CaseInsensitive);
    };
    if (has("min") || has("serif"))
        return JapaneseStyle::Mincho;
    // Morisawa's Jun faces are rounded Gothics, named by number (Jun101, Jun501).
    if (has("maru") || has("rounded") || cid_font.startsWith(QLatin1String("Jun")) ||
        cid_font.startsWith(QLatin1String("A-OTF-Jun")))
        return JapaneseStyle::Rounded;
    return JapaneseStyle::Gothic;
}

MissingFonts missing_fonts_in(const QByteArray& postscript, const std::atomic<bool>* stop) {
    NameList needed;
    NameList carried;
    // The 35 fonts are every printer's: they take no room among the names kept.
    const auto need = [&needed](QByteArrayView name) {
        if (needed.full() || !standard_fonts().contains(kept_name(name)))
            needed.add(name);
    };

    const ResourceComment* current = nullptr; // the comment a %%+ line continues
    bool font_values = false;
    // The last few tokens, for the operands of findfont, selectfont and def.
    QList<Token> recent;
    // Names and strings that name a Japanese font, until the operator they go to says how they
    // are used: a shown string is text, a probed name is not asked for, the rest are fonts.
    QList<Token> pending;
    bool pending_full = false; // a name came that pending had no room for
    const auto settle = [&](const QByteArray& operator_name) {
        for (const Token& name : std::as_const(pending)) {
            const bool shown = name.kind == Token::Kind::String && show_operator(operator_name);
            if (!shown && !probe_operator(operator_name))
                need(name.text);
        }
        if (pending_full && !probe_operator(operator_name))
            needed.add_past_limit();
        pending.clear();
        pending_full = false;
    };
    Tokens tokens(postscript);
    Token token;
    while (tokens.next(token)) {
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        if (token.kind == Token::Kind::Other && !plain_operand(token.text))
            settle(token.text);
        if (token.kind == Token::Kind::Comment) {
            if (!token.line_start)
                continue;
            const QByteArrayView part = token.text;
            const ResourceComment* comment = nullptr;
            QByteArrayView values;
            if (part.startsWith("%%+") && current) {
                comment = current;
                values = part.sliced(3);
            } else {
                current = nullptr;
                font_values = false;
                for (const ResourceComment& candidate : resource_comments()) {
                    if (part.startsWith(candidate.keyword)) {
                        comment = &candidate;
                        values = part.sliced(candidate.keyword.size());
                        current = comment;
                        font_values = !candidate.typed;
                        break;
                    }
                }
            }
            // Past the names kept, and with more already told, a comment of needed resources can
            // change nothing: its lines are not looked into.
            const bool told = !comment || (!comment->carried && needed.full() && needed.more());
            if (!told) {
                for_each_word(values, [&](QByteArrayView word) {
                    if (comment->typed && word == "font")
                        font_values = true;
                    else if (comment->typed && resource_type(word))
                        font_values = false;
                    else if (!font_values)
                        return;
                    else if (comment->carried)
                        carried.add(word);
                    else
                        need(word);
                });
            }
            continue;
        }
        current = nullptr;

        // However many there are before their operator, only so many can be kept.
        if ((token.kind == Token::Kind::Literal || token.kind == Token::Kind::String) &&
            japanese_font_name(token.text)) {
            if (pending.size() < max_kept_fonts)
                pending.append(token);
            else
                pending_full = true;
        }
        if (token.kind == Token::Kind::Other &&
            (token.text == "findfont" || token.text == "selectfont")) {
            // The name is the operand right before, or before a size or a bracketed matrix.
            for (qsizetype back = recent.size() - 1; back >= 0; --back) {
                if (recent[back].kind == Token::Kind::Literal) {
                    need(recent[back].text);
                    break;
                }
                if (token.text == "findfont")
                    break;
            }
        } else if (token.kind == Token::Kind::Other && token.text == "def" && recent.size() >= 2 &&
                   recent[recent.size() - 2].kind == Token::Kind::Literal &&
                   (recent[recent.size() - 2].text == "FontName" ||
                    recent[recent.size() - 2].text == "CIDFontName") &&
                   recent.back().kind == Token::Kind::Literal) {
            carried.add(recent.back().text);
        }
        recent.append(token);
        if (recent.size() > 8)
            recent.removeFirst();
    }
    settle({});

    MissingFonts missing;
    missing.more = needed.more();
    QSet<std::pair<QString, bool>> listed;
    for (const QString& name : needed.names()) {
        if (carried.contains(name))
            continue;
        const QString cid_font = japanese_cid_font(name);
        if (!cid_font.isEmpty() && carried.contains(cid_font))
            continue;
        const MissingFont font{cid_font.isEmpty() ? name : cid_font, !cid_font.isEmpty()};
        if (!listed.contains({font.name, font.japanese})) {
            listed.insert({font.name, font.japanese});
            missing.fonts.append(font);
        }
    }
    return missing;
}

QByteArray eps_postscript(QIODevice& file) {
    const qint64 size = file.size();
    qint64 start = 0;
    qint64 length = size;
    // A DOS EPS: a binary header giving where the PostScript lies, between previews.
    const QByteArray header = file.read(12);
    if (header.size() == 12 && header.startsWith("\xC5\xD0\xD3\xC6")) {
        start = qFromLittleEndian<quint32>(header.constData() + 4);
        if (start > size)
            return {};
        length = std::min<qint64>(qFromLittleEndian<quint32>(header.constData() + 8), size - start);
    }
    if (!file.seek(start))
        return {};
    QByteArray text = file.read(std::min(length, head_bytes));
    if (length > head_bytes) {
        const qint64 tail_start = start + std::max(head_bytes, length - tail_bytes);
        if (file.seek(tail_start))
            text += '\n' + file.read(start + length - tail_start);
    }
    return text;
}

MissingFonts missing_fonts(const QString& eps_path, const std::atomic<bool>* stop) {
    QFile file(eps_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return missing_fonts_in(eps_postscript(file), stop);
}

bool plain_postscript_name_character(QChar c) {
    const char16_t code = c.unicode();
    return code > ' ' && code < 127 && code != '\\' &&
           !postscript_delimiter(static_cast<char>(code));
}

bool plain_postscript_name(QStringView name) {
    return !name.isEmpty() && name.size() <= 127 &&
           std::all_of(name.begin(), name.end(), plain_postscript_name_character);
}
