#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Fonts an EPS uses without carrying them. Ghostscript draws such a font with one of its own:
// a Latin one with a look-alike, a Japanese one (a CIDFont with an Adobe-Japan1 CMap, as
// printers and designers' machines have them) with Courier, two-byte codes read as Latin
// letters. Print shops ask for outlined text for this reason, so the list is also a preflight
// hint for the user.

// The fonts named by the file's DSC comments (%%DocumentNeededResources, %%DocumentFonts,
// %%IncludeResource, %%IncludeFont, with their %%+ lines) and by its PostScript (findfont,
// selectfont), less those it carries (%%BeginResource, %%BeginFont, %%DocumentSuppliedResources,
// a FontName or CIDFontName it defines) and the 35 fonts every PostScript printer has. A
// Japanese font is named by its CIDFont, once. In the order the file first names them.
struct MissingFont {
    QString name;
    bool japanese = false; // a CIDFont with Adobe-Japan1 CMaps
    bool operator==(const MissingFont&) const = default;
};
QList<MissingFont> missing_fonts_in(const QByteArray& postscript);

// The same for a file: its first megabyte and last 64 KiB (where "(atend)" comments are given),
// of the PostScript part of a DOS EPS with a binary preview. Empty when it cannot be read.
QList<MissingFont> missing_fonts(const QString& eps_path);

// The CIDFont of a font name made of a CIDFont and an Adobe-Japan1 CMap
// ("Ryumin-Light-83pv-RKSJ-H" → "Ryumin-Light"); empty for any other name.
QString japanese_cid_font(const QString& font_name);

// The Japanese CIDFonts that printers carry and designers' files name most: Morisawa's classic
// printer fonts (Ryumin, GothicBBB, Futo, Midashi, Jun, Shin Go, and their OpenType "A-OTF-"
// names), Heisei, Kozuka, and Windows' MS and Yu faces by their PostScript names. Every
// conversion's font map draws them with a Japanese face, however a file reaches them.
const QStringList& common_japanese_cid_fonts();

// Mincho for names in the Mincho style (Ryumin, HeiseiMin, KozMin, MidashiMin, "Mincho"…),
// Gothic for the rest (GothicBBB, ShinGo, Jun, Maru…).
enum class JapaneseStyle { Mincho, Gothic };
JapaneseStyle japanese_style(const QString& cid_font);
