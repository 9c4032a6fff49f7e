// Reading the fonts an EPS uses and does not carry: see eps_fonts.h.

#include "eps_fonts.h"

#include <QFile>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <array>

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

// A literal name ("/Ryumin-Light"), up to the first PostScript delimiter; empty for any other
// token.
QByteArray literal_name(const QByteArray& token) {
    if (!token.startsWith('/') || token.startsWith("//"))
        return {};
    qsizetype end = 1;
    while (end < token.size() && !QByteArray("/[]{}()<>%").contains(token[end]))
        ++end;
    return token.mid(1, end - 1);
}

// Fonts a line of PostScript asks for ("/F findfont", "/F 12 selectfont", "/F [matrix]
// selectfont") and defines ("/FontName /F def", "/CIDFontName /F def"). Tokens, not regular
// expressions: the worker thread that reads them is no Qt thread, and PCRE2's JIT stack for
// such a thread has crashed the program under Windows.
template <typename Add>
void scan_code(const QByteArray& line, QStringList& used, QStringList& defined, const Add& add) {
    QList<QByteArray> tokens = line.simplified().split(' ');
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QByteArray& token = tokens[i];
        if (token == "findfont" || token == "selectfont") {
            // The name is the operand right before, or before a size or a bracketed matrix.
            for (qsizetype back = i - 1; back >= 0 && back >= i - 8; --back) {
                const QByteArray name = literal_name(tokens[back]);
                if (!name.isEmpty()) {
                    add(used, name);
                    break;
                }
                if (token == "findfont")
                    break;
            }
        } else if ((token == "/FontName" || token == "/CIDFontName") && i + 2 < tokens.size() &&
                   tokens[i + 2].startsWith("def")) {
            add(defined, literal_name(tokens[i + 1]));
        }
    }
}

bool resource_type(const QByteArray& word) {
    static const QSet<QByteArray> types{"font", "procset", "file", "pattern", "form", "encoding"};
    return types.contains(word);
}

QByteArray read_bounded(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    qint64 start = 0;
    qint64 length = file.size();
    // A DOS EPS: a binary header giving where the PostScript lies, between previews.
    const QByteArray header = file.read(12);
    if (header.size() == 12 && static_cast<quint8>(header[0]) == 0xC5 &&
        static_cast<quint8>(header[1]) == 0xD0 && static_cast<quint8>(header[2]) == 0xD3 &&
        static_cast<quint8>(header[3]) == 0xC6) {
        start = qFromLittleEndian<quint32>(header.constData() + 4);
        length = std::min<qint64>(qFromLittleEndian<quint32>(header.constData() + 8),
                                  file.size() - start);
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

} // namespace

QString japanese_cid_font(const QString& font_name) {
    if (japanese_cmaps().contains(font_name))
        return {};
    for (const QString& cmap : japanese_cmaps()) {
        if (font_name.size() > cmap.size() + 1 && font_name.endsWith(cmap) &&
            font_name[font_name.size() - cmap.size() - 1] == u'-')
            return font_name.left(font_name.size() - cmap.size() - 1);
    }
    return {};
}

JapaneseStyle japanese_style(const QString& cid_font) {
    return cid_font.contains(QStringLiteral("min"), Qt::CaseInsensitive) ? JapaneseStyle::Mincho
                                                                         : JapaneseStyle::Gothic;
}

QList<MissingFont> missing_fonts_in(const QByteArray& postscript) {
    QStringList needed;
    QStringList carried;
    const auto add = [](QStringList& list, const QByteArray& name) {
        const QString text = QString::fromLatin1(name);
        if (!name.isEmpty() && name != "(atend)" && !list.contains(text))
            list.append(text);
    };

    const ResourceComment* current = nullptr; // the comment a %%+ line continues
    bool font_values = false;
    for (QByteArray line : postscript.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        for (const QByteArray& part : line.split('\r')) {
            const ResourceComment* comment = nullptr;
            QByteArray values;
            if (part.startsWith("%%+") && current) {
                comment = current;
                values = part.mid(3);
            } else {
                current = nullptr;
                font_values = false;
                for (const ResourceComment& candidate : resource_comments()) {
                    if (part.startsWith(candidate.keyword)) {
                        comment = &candidate;
                        values = part.mid(candidate.keyword.size());
                        current = comment;
                        font_values = !candidate.typed;
                        break;
                    }
                }
            }
            if (comment) {
                for (const QByteArray& word : values.simplified().split(' ')) {
                    if (comment->typed && resource_type(word)) {
                        font_values = word == "font";
                        continue;
                    }
                    if (font_values)
                        add(comment->carried ? carried : needed, word);
                }
                continue;
            }
            if (part.startsWith('%'))
                continue;
            scan_code(part, needed, carried, add);
        }
    }
    QList<MissingFont> missing;
    for (const QString& name : needed) {
        if (carried.contains(name) || standard_fonts().contains(name))
            continue;
        const QString cid_font = japanese_cid_font(name);
        if (!cid_font.isEmpty() && carried.contains(cid_font))
            continue;
        const MissingFont font{cid_font.isEmpty() ? name : cid_font, !cid_font.isEmpty()};
        if (!missing.contains(font))
            missing.append(font);
    }
    return missing;
}

QList<MissingFont> missing_fonts(const QString& eps_path) {
    return missing_fonts_in(read_bounded(eps_path));
}
