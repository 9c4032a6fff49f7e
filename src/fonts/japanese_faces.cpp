// Finding the machine's Japanese faces and the one for each font: see japanese_faces.h.

#include "japanese_faces.h"

#include "installed_fonts.h"
#include "japanese_families.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// Windows' own Japanese faces, then Debian's, by PostScript name or family ("YuGothic" for
// "YuGothic-Bold"): where two faces are equally near a font, these draw it, in this order.
constexpr std::array<const char*, 11> preferred_families{
    "YuMincho", "YuGothic",    "MS-Mincho",   "MS-Gothic", "BIZUDMincho", "BIZUDGothic",
    "Meiryo",   "IPAexMincho", "IPAexGothic", "IPAMincho", "IPAGothic"};

// The rank of a face in preferred_families, lower being better. "YuGothic-Bold" gives 1;
// "MeiryoUI" starts with "Meiryo" but has no "-" after it, so it gets 11, the rank shared by all
// names not in the list.
int preference(const QString& postscript_name) {
    for (std::size_t i = 0; i < preferred_families.size(); ++i) {
        const QLatin1String family(preferred_families[i]);
        if (postscript_name == family ||
            (postscript_name.startsWith(family) && postscript_name.mid(family.size(), 1) == u"-"))
            return int(i);
    }
    return int(preferred_families.size());
}

JapaneseStyle style_of(const FontFace& face) {
    // A family the table knows by the face's PostScript name (FOT-MatisseProN-B, a Mincho); else
    // the words of both names.
    if (japanese_family(face.postscript_name))
        return japanese_style(face.postscript_name);
    return japanese_style(face.postscript_name + u' ' + face.family);
}

// The styles that may stand in for one, nearest first.
std::array<JapaneseStyle, 3> styles_for(JapaneseStyle wanted) {
    using S = JapaneseStyle;
    // Each order holds all three styles, so for_font comes to a face of another style rather than
    // to none.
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

} // namespace

// Decides whether a face can stand in for a Japanese font, and gives nullopt where it cannot.
// TrueType needs the Japanese code page; CFF must be CID-keyed, with the Adobe-Japan1 collection
// and a CFF table of some length; name-keyed CFF is refused.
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
        // Set for CID-keyed faces alone; a TrueType face keeps the defaults of these four fields.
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

// Tries the exact PostScript name, then the name without its edition, then the nearest style and
// weight. The pointer leads into faces, so it holds only while that list is unchanged.
const JapaneseFace* JapaneseFaces::for_font(const QString& cid_font) const {
    for (const JapaneseFace& face : faces)
        if (face.postscript_name == cid_font)
            return &face;
    const auto [family, rest] = edition_less_parts(cid_font);
    // Both parts must match, whatever their case; with several matches the first in the sorted
    // list wins.
    for (const JapaneseFace& face : faces) {
        const auto [face_family, face_rest] = edition_less_parts(face.postscript_name);
        if (face_family.compare(family, Qt::CaseInsensitive) == 0 &&
            face_rest.compare(rest, Qt::CaseInsensitive) == 0)
            return &face;
    }
    // Style goes before weight: a face of the wanted style is taken however far its weight, and
    // the next style is tried only when there is none. For 600 with faces of 400 and 700, the
    // distances are 200 and 100, so 700 is taken.
    const int wanted = japanese_weight(cid_font);
    for (const JapaneseStyle style : styles_for(japanese_style(cid_font))) {
        const JapaneseFace* nearest = nullptr;
        for (const JapaneseFace& face : faces) {
            if (face.style != style)
                continue;
            const int distance = std::abs(face.weight - wanted);
            // The 0 is never compared, as !nearest decides first. On a tie, a wanted 500 between
            // 400 and 600 takes 600, and a wanted 300 between 200 and 400 takes 200. Faces of
            // equal weight keep the earlier one, so the order of preference decides.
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

// As japanese_faces_of sorts by preference, the first match is the preferred face of that style;
// null where there is none.
const JapaneseFace* JapaneseFaces::first_of(JapaneseStyle style) const {
    for (const JapaneseFace& face : faces)
        if (face.style == style)
            return &face;
    return nullptr;
}

// Reads every face of every file and keeps the Japanese ones, one for each PostScript name; the
// file listed first wins.
JapaneseFaces japanese_faces_of(const QStringList& font_files) {
    JapaneseFaces found;
    QSet<QString> names;
    for (const QString& path : font_files) {
        for (const FontFace& face : font_faces(path)) {
            if (names.contains(face.postscript_name))
                continue;
            if (const std::optional<JapaneseFace> japanese = japanese_face(path, face)) {
                // Noted only once a face is accepted, so a refused face does not shut out a usable
                // one of the same name in a later file.
                names.insert(face.postscript_name);
                found.faces.append(*japanese);
            }
        }
    }
    // for_font and first_of settle ties by position, so they rely on this order. The sort is
    // stable: faces of equal rank stay in the order of their files.
    std::stable_sort(found.faces.begin(), found.faces.end(),
                     [](const JapaneseFace& a, const JapaneseFace& b) {
                         return preference(a.postscript_name) < preference(b.postscript_name);
                     });
    return found;
}

JapaneseFaces japanese_faces_in(const QStringList& font_folders) {
    // A file reached through two folders is read twice but adds its faces once, as their names are
    // already taken.
    return japanese_faces_of(files_in_folders(font_folders));
}

JapaneseFaces installed_japanese_faces() {
    return japanese_faces_of(installed_font_files());
}
