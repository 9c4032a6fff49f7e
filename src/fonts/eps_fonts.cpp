// Reading the fonts an EPS uses and does not carry: see eps_fonts.h.

#include "eps_fonts.h"

#include "cid_font_names.h"
#include "eps_section.h"
#include "postscript_tokens.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <array>
#include <optional>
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

// Fonts the file makes itself with definefont, by the key it gives them: a Type 3 font built in
// a dictionary, or a copy of another font under a new name, as office programs re-encode theirs.
// Only a key the text spells out counts, in the forms programs write:
//   /K 12 dict begin … end definefont                 (a Type 3 font)
//   /K /Old findfont … dup length dict begin … currentdict end definefont
//   … /K exch definefont   /K currentdict definefont   /K currentdict end definefont
//   /K << … >> definefont
// A key left on the stack by a procedure's caller is not known, and defines nothing here. A copy
// under the name of the font it copies (re-encoded in place) makes nothing: that font is still
// needed. Procedures whose body starts with findfont (LibreOffice's /f, gnuplot's reencodeISO)
// are lookups: the name before a call of one is a font the file needs.
class FontDefinitions {
  public:
    // Each token that is not a comment, with the few before it (recent). A key it defines, or
    // a name it looks up through one of the file's lookup procedures, is given to the caller.
    template <typename Define, typename LookUp>
    void see(const Token& token, const QList<Token>& recent, Define&& define, LookUp&& look_up) {
        if (source_age <= copy_reach)
            ++source_age;
        const auto literal_at = [&recent](qsizetype back) -> const Token* {
            return back <= recent.size() &&
                           recent[recent.size() - back].kind == Token::Kind::Literal
                       ? &recent[recent.size() - back]
                       : nullptr;
        };
        const auto other_at = [&recent](qsizetype back, std::string_view text) {
            return back <= recent.size() &&
                   recent[recent.size() - back].kind == Token::Kind::Other &&
                   text_of(recent[recent.size() - back]) == text;
        };

        if (procedure_name) {
            if (token.kind == Token::Kind::Other && text_of(token) == "findfont") {
                if (lookup_procedures.size() < max_lookup_procedures)
                    lookup_procedures.insert(*procedure_name);
                procedure_name.reset();
            } else if (token.kind != Token::Kind::Other || text_of(token) != "dup") {
                procedure_name.reset();
            }
        }
        if (token.kind != Token::Kind::Other)
            return;
        // Compared as views, length first: this runs for every operator of the page's code.
        const std::string_view word = text_of(token);

        if (word == "{") {
            if (const Token* name = literal_at(1))
                procedure_name = QByteArray(name->text.constData(),
                                            std::min(name->text.size(), kept_name_length));
            if (procedure_bases.size() < max_depth)
                procedure_bases.append(frames.size());
            else
                ++untracked_procedures;
        } else if (word == "}") {
            // A procedure's begin and end are its own: an "end" left over in one (LibreOffice's
            // {end} repeat) does not close a dictionary opened outside it.
            if (untracked_procedures > 0) {
                --untracked_procedures;
            } else if (!procedure_bases.isEmpty()) {
                const qsizetype base = procedure_bases.takeLast();
                if (frames.size() > base)
                    frames.resize(base);
            }
        } else if (word == "findfont") {
            if (const Token* name = literal_at(1)) {
                copy_source = kept_key(name->text);
                const Token* key = literal_at(2);
                copy_key = key ? kept_key(key->text) : QString();
                source_age = 0;
            }
        } else if (word == "begin") {
            Frame frame;
            if (other_at(1, "dict")) {
                const Token* key = literal_at(3);
                const std::string_view size =
                    recent.size() >= 2 ? text_of(recent[recent.size() - 2]) : word;
                if (key && !size.empty() && size[0] >= '0' && size[0] <= '9') {
                    frame.key = kept_key(key->text);
                } else if (source_age <= copy_reach) {
                    frame.key = copy_key;
                    frame.source = copy_source;
                }
                source_age = copy_reach + 1;
            }
            open(frame);
        } else if (word == "<<") {
            // A dictionary written out, its key before it: closed by ">>" as by "end".
            Frame frame;
            if (const Token* key = literal_at(1))
                frame.key = kept_key(key->text);
            open(frame);
        } else if (word == "end" || word == ">>") {
            ended = {};
            if (untracked_frames > 0)
                --untracked_frames;
            else if (frames.size() > (procedure_bases.isEmpty() ? 0 : procedure_bases.last()))
                ended = frames.takeLast();
        } else if (word == "definefont") {
            Frame defined;
            if (other_at(1, "end") || other_at(1, ">>")) {
                defined = ended;
                if (const Token* key = literal_at(3); key && other_at(2, "currentdict"))
                    defined.key = kept_key(key->text);
            } else if (const Token* key = literal_at(2); key &&
                                                         recent.back().kind == Token::Kind::Other &&
                                                         !plain_operand(recent.back().text)) {
                defined.key = kept_key(key->text);
                if (other_at(3, "end"))
                    defined.source = ended.source;
                else if (source_age <= copy_reach)
                    defined.source = copy_source;
            }
            if (!defined.key.isEmpty() && defined.key != defined.source)
                define(defined.key);
        } else if (const Token* name = literal_at(1);
                   name && !lookup_procedures.isEmpty() && lookup_procedures.contains(token.text)) {
            look_up(name->text);
        }
    }

  private:
    // A dictionary being filled between begin and end: the font it will be, if known.
    struct Frame {
        QString key;
        QString source; // the font it is a copy of
    };
    void open(const Frame& frame) {
        if (frames.size() < max_depth)
            frames.append(frame);
        else
            ++untracked_frames;
    }
    static QString kept_key(QByteArrayView name) { return kept_name(name); }
    static std::string_view text_of(const Token& token) {
        return {token.text.constData(), static_cast<size_t>(token.text.size())};
    }

    // How many tokens after a findfont its font may still be copied into a new dictionary:
    // gnuplot slants Symbol with a matrix in between.
    static constexpr int copy_reach = 16;
    // Nesting deeper than this is not followed: its definitions are lost, the reading stays
    // bounded, and a font so defined is at worst named as missing.
    static constexpr qsizetype max_depth = 64;
    static constexpr qsizetype max_lookup_procedures = 64;

    QList<Frame> frames;
    qsizetype untracked_frames = 0;
    QList<qsizetype> procedure_bases; // frames open when each procedure began
    qsizetype untracked_procedures = 0;
    Frame ended;         // the dictionary the last end closed
    QString copy_source; // the last font found by a literal name, and the name before it
    QString copy_key;
    int source_age = copy_reach + 1;
    std::optional<QByteArray> procedure_name; // a procedure just begun, until its first word
    QSet<QByteArray> lookup_procedures;
};

} // namespace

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
    FontDefinitions definitions;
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
        definitions.see(
            token, recent, [&carried](const QString& key) { carried.add(key.toLatin1()); }, need);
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
    const std::optional<PostScriptSection> section = postscript_section(file);
    if (!section)
        return {};
    const auto [start, length] = *section;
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
