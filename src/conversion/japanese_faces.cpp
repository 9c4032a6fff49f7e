// Finding the machine's Japanese faces and the one for each font: see japanese_faces.h.

#include "japanese_faces.h"

#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// Windows' own Japanese faces, then Debian's, by PostScript name or family ("YuGothic" for
// "YuGothic-Bold"): where two faces are equally near a font, these draw it, in this order.
constexpr std::array<const char*, 11> preferred_families{
    "YuMincho", "YuGothic",    "MS-Mincho",   "MS-Gothic", "BIZUDMincho", "BIZUDGothic",
    "Meiryo",   "IPAexMincho", "IPAexGothic", "IPAMincho", "IPAGothic"};

int preference(const QString& postscript_name) {
    for (std::size_t i = 0; i < preferred_families.size(); ++i) {
        const QLatin1String family(preferred_families[i]);
        if (postscript_name == family ||
            (postscript_name.startsWith(family) && postscript_name.mid(family.size(), 1) == u"-"))
            return int(i);
    }
    return int(preferred_families.size());
}

// As a PostScript string: a backslash and unbalanced parentheses would end it early, and
// PostScript reads a carriage return inside a string as a line feed.
QByteArray postscript_string(const QString& text) {
    QByteArray quoted = "(";
    for (const char c : text.toUtf8()) {
        if (c == '\\' || c == '(' || c == ')')
            quoted += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            quoted +=
                '\\' + QByteArray::number(static_cast<unsigned char>(c), 8).rightJustified(3, '0');
        else
            quoted += c;
    }
    return quoted + ')';
}

struct WeightWord {
    const char* word; // lower case
    int weight;
};

// The words of a weight, and the Japanese foundries' letters for them.
constexpr std::array<WeightWord, 32> weight_words{{
    {"thin", 100},    {"hairline", 100},  {"extralight", 200}, {"ultralight", 200},
    {"el", 200},      {"light", 300},     {"l", 300},          {"normal", 400},
    {"regular", 400}, {"book", 400},      {"roman", 400},      {"r", 400},
    {"medium", 500},  {"m", 500},         {"demibold", 600},   {"semibold", 600},
    {"debold", 600},  {"db", 600},        {"sb", 600},         {"bold", 700},
    {"b", 700},       {"extrabold", 800}, {"ultrabold", 800},  {"eb", 800},
    {"ub", 800},      {"heavy", 900},     {"h", 900},          {"black", 900},
    {"ultra", 900},   {"u", 900},         {"extrablack", 950}, {"ultrablack", 950},
}};

// Morisawa's classic names carry their weight in the family: FutoGoB101, FutoMinA101,
// GothicMB101 are bold, MidashiGo-MB31 and MidashiMin-MA31 bolder still.
constexpr std::array<WeightWord, 4> weight_codes{{
    {"mb31", 800},
    {"ma31", 800},
    {"b101", 700},
    {"a101", 700},
}};

std::optional<int> weight_in(const QString& part, bool family) {
    const QString lower = part.toLower();
    if (!family) {
        for (const WeightWord& word : weight_words)
            if (lower == QLatin1String(word.word))
                return word.weight;
        // Heisei's and Hiragino's W1…W9.
        if (lower.size() == 2 && lower[0] == u'w' && lower[1] >= u'1' && lower[1] <= u'9')
            return (lower[1].unicode() - u'0') * 100;
    }
    for (const WeightWord& code : weight_codes)
        if (lower.endsWith(QLatin1String(code.word)))
            return code.weight;
    return std::nullopt;
}

JapaneseStyle style_of(const FontFace& face) {
    return japanese_style(face.postscript_name + u' ' + face.family);
}

// The styles that may stand in for one, nearest first.
std::array<JapaneseStyle, 3> styles_for(JapaneseStyle wanted) {
    using S = JapaneseStyle;
    switch (wanted) {
    case S::Mincho:
        return {S::Mincho, S::Gothic, S::Rounded};
    case S::Rounded:
        return {S::Rounded, S::Gothic, S::Mincho};
    case S::Gothic:
        break;
    }
    return {S::Gothic, S::Rounded, S::Mincho};
}

QByteArray cid_font_resource(const QString& resource, const JapaneseFace& face) {
    const QByteArray name = resource.toLatin1();
    // Ghostscript learns a CIDFont's character collection before it loads it, by running its
    // file only until CIDSystemInfo is defined: so it comes first. The font itself is read by
    // Ghostscript's own CFF reader (the FontSetInit procedures, as for a PDF's embedded CFF
    // font) from the CFF table alone, whose place the font's table directory gave. ReadData
    // gives no vertical metrics, so the CIDFont is copied with PostScript's default ones for
    // vertical writing (advance 1000 down, origin at half the width and 880 up), as a PDF's
    // CIDFont without W2 has: else a -V CMap's text runs sideways.
    return "%!PS-Adobe-3.0 Resource-CIDFont\n%%Title: " + name + " (" +
           face.postscript_name.toLatin1() +
           ")\n"
           "20 dict begin\n"
           "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Japan1) def "
           "/Supplement " +
           QByteArray::number(face.supplement) +
           " def end def\n"
           "end\n"
           "/" +
           name + ".cff " + postscript_string(face.path) + " (r) file dup " +
           QByteArray::number(face.cff_offset) + " setfileposition " +
           QByteArray::number(face.cff_length) +
           " () /SubFileDecode filter\n"
           "/FontSetInit /ProcSet findresource begin true false ReadData pop\n"
           "/" +
           name +
           ".cff /CIDFont findresource dup length 2 add dict copy\n"
           "dup /FID undef dup /CIDFontName /" +
           name +
           " put\n"
           "dup /CDevProc { pop 4 { pop } repeat 0 -1000 7 index 2 div 880 } bind put\n"
           "/" +
           name + " exch /CIDFont defineresource pop\n";
}

QByteArray truetype_record(const QByteArray& name, const JapaneseFace& face) {
    return name + " << /FileType /TrueType /Path " + postscript_string(face.path) + " /SubfontID " +
           QByteArray::number(face.index) + " /CSI [(Japan1) 6] >> ;\n";
}

} // namespace

std::optional<JapaneseFace> japanese_face(const QString& path, const FontFace& face) {
    JapaneseFace found{path,       face.shown_name, face.postscript_name,
                       face.index, face.weight,     style_of(face)};
    switch (face.outlines) {
    case FontOutlines::TrueType:
        if (!face.japanese_code_page)
            return std::nullopt;
        return found;
    case FontOutlines::CidKeyedCff:
        if (face.registry != u"Adobe" || face.ordering != u"Japan1" || face.cff_length <= 0)
            return std::nullopt;
        found.cid_keyed = true;
        found.supplement = face.supplement;
        found.cff_offset = face.cff_offset;
        found.cff_length = face.cff_length;
        return found;
    case FontOutlines::NameKeyedCff:
        break;
    }
    return std::nullopt;
}

int japanese_weight(const QString& cid_font) {
    const QStringList parts = without_edition(cid_font).split(u'-', Qt::SkipEmptyParts);
    // The weight comes last but for a variant's letters ("Ryumin-Light-KL").
    for (qsizetype i = parts.size() - 1; i >= 0; --i)
        if (const std::optional<int> weight = weight_in(parts[i], i == 0))
            return *weight;
    return 400;
}

namespace {

// A name's family without its edition, and the rest ("-Light"), as views of it: compared for
// every installed face and every font of each EPS, so nothing is copied.
std::pair<QStringView, QStringView> edition_less_parts(QStringView name) {
    // Morisawa's OpenType fonts as Illustrator names them.
    if (name.startsWith(QLatin1String("A-OTF-")))
        name = name.mid(6);
    const qsizetype dash = name.indexOf(u'-');
    const qsizetype family_end = dash < 0 ? name.size() : dash;
    QStringView family = name.left(family_end);
    for (const char* edition : {"Pr6N", "Pr6", "Pr5N", "Pr5", "ProN", "Pro", "StdN", "Std"}) {
        const QLatin1String suffix(edition);
        if (family.size() > suffix.size() && family.endsWith(suffix)) {
            family.chop(suffix.size());
            break;
        }
    }
    return {family, name.mid(family_end)};
}

} // namespace

QString without_edition(const QString& cid_font) {
    const auto [family, rest] = edition_less_parts(cid_font);
    return family.toString() + rest.toString();
}

const JapaneseFace* JapaneseFaces::for_font(const QString& cid_font) const {
    for (const JapaneseFace& face : faces)
        if (face.postscript_name == cid_font)
            return &face;
    const auto [family, rest] = edition_less_parts(cid_font);
    for (const JapaneseFace& face : faces) {
        const auto [face_family, face_rest] = edition_less_parts(face.postscript_name);
        if (face_family.compare(family, Qt::CaseInsensitive) == 0 &&
            face_rest.compare(rest, Qt::CaseInsensitive) == 0)
            return &face;
    }
    const int wanted = japanese_weight(cid_font);
    for (const JapaneseStyle style : styles_for(japanese_style(cid_font))) {
        const JapaneseFace* nearest = nullptr;
        for (const JapaneseFace& face : faces) {
            if (face.style != style)
                continue;
            const int distance = std::abs(face.weight - wanted);
            const int best = nearest ? std::abs(nearest->weight - wanted) : 0;
            // Between two equally near, the heavier for a heavy name, the lighter for a
            // light one: a heading stays a heading.
            if (!nearest || distance < best ||
                (distance == best && face.weight != nearest->weight &&
                 (face.weight > nearest->weight) == (wanted >= 400)))
                nearest = &face;
        }
        if (nearest)
            return nearest;
    }
    return nullptr;
}

const JapaneseFace* JapaneseFaces::first_of(JapaneseStyle style) const {
    for (const JapaneseFace& face : faces)
        if (face.style == style)
            return &face;
    return nullptr;
}

JapaneseFaces japanese_faces_in(const QStringList& font_folders) {
    JapaneseFaces found;
    QSet<QString> names;
    for (const QString& folder : font_folders) {
        // No name filters: QDirIterator matches them with regular expressions, whose PCRE2 JIT
        // stack crashes a worker thread that is no Qt thread as it ends, under Windows.
        QDirIterator files(folder, QDir::Files,
                           QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        QStringList paths;
        while (files.hasNext()) {
            const QString path = files.next();
            for (const char* extension : {".ttf", ".ttc", ".otf", ".otc"})
                if (path.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
                    paths.append(path);
        }
        paths.sort();
        for (const QString& path : paths) {
            for (const FontFace& face : font_faces(path)) {
                if (names.contains(face.postscript_name))
                    continue;
                if (const std::optional<JapaneseFace> japanese = japanese_face(path, face)) {
                    names.insert(face.postscript_name);
                    found.faces.append(*japanese);
                }
            }
        }
    }
    std::stable_sort(found.faces.begin(), found.faces.end(),
                     [](const JapaneseFace& a, const JapaneseFace& b) {
                         return preference(a.postscript_name) < preference(b.postscript_name);
                     });
    return found;
}

QStringList system_font_folders() {
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
#ifdef Q_OS_WIN
    // Fonts installed for one user only.
    const QString local = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!local.isEmpty())
        folders.append(local + QStringLiteral("/Microsoft/Windows/Fonts"));
#endif
    folders.removeDuplicates();
    return folders;
}

FontMap font_map_for(const QStringList& cid_fonts, const JapaneseFaces& faces) {
    FontMap map;
    QHash<const JapaneseFace*, QString> resources;
    for (const QString& cid_font : cid_fonts) {
        const JapaneseFace* face = faces.for_font(cid_font);
        if (!face || !plain_postscript_name(cid_font))
            continue;
        const QByteArray name = '/' + cid_font.toLatin1();
        if (!face->cid_keyed) {
            map.cidfmap += truetype_record(name, *face);
            continue;
        }
        QString& resource = resources[face];
        if (resource.isEmpty()) {
            resource = QStringLiteral("psd2jpg-face-%1").arg(resources.size());
            map.cid_fonts.append({resource, cid_font_resource(resource, *face)});
            // Ghostscript under -dSAFER reads only the folders it was told of; the folder of
            // each font file a map names is one. The record's name has a space, which no plain
            // font name has: no file's font is drawn with it.
            map.cidfmap += truetype_record(
                postscript_string(resource + QStringLiteral(" file")) + " cvn", *face);
        }
        // Found as a resource file on the search path, as Ghostscript's own CIDFonts are.
        map.cidfmap += name + " /" + resource.toLatin1() + " ;\n";
    }
    return map;
}
