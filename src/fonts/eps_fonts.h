#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>

// Fonts an EPS uses without carrying them. Ghostscript draws such a font with one of its own:
// a Latin one with a look-alike, a Japanese one (a CIDFont with an Adobe-Japan1 CMap, as
// printers and designers' machines have them) with Courier, two-byte codes read as Latin
// letters. Print shops ask for outlined text for this reason, so the list is also a preflight
// hint for the user.

// The fonts named by the file's DSC comments (%%DocumentNeededResources, %%DocumentFonts,
// %%IncludeResource, %%IncludeFont, with their %%+ lines) and by its PostScript (findfont,
// selectfont, a procedure of the file's that starts with findfont), less those it carries
// (%%BeginResource, %%BeginFont, %%DocumentSuppliedResources, a FontName or CIDFontName it
// defines, a font it makes with definefont under a name it spells out, a re-encoded copy
// included, though not the font the copy is made of) and the 35 fonts every PostScript printer
// has. A Japanese font is named by its CIDFont, once. In the order the file first names them.
struct MissingFont {
    QString name;
    bool japanese = false; // a CIDFont with Adobe-Japan1 CMaps
    bool operator==(const MissingFont&) const = default;
};

// A client's file may name any number of fonts: a real one names a few dozen. The reading keeps
// the first 256 names, each cut to 256 characters (a PostScript name has at most 127), and tells
// whether the file named more.
constexpr qsizetype max_kept_fonts = 256;
constexpr qsizetype kept_name_length = 256;

struct MissingFonts {
    QList<MissingFont> fonts;
    bool more = false; // the file names fonts past those kept
    bool operator==(const MissingFonts&) const = default;
};

// In time proportional to the text. Setting *stop ends the reading early.
MissingFonts missing_fonts_in(const QByteArray& postscript,
                              const std::atomic<bool>* stop = nullptr);

// The same for a file: its first megabyte and last 64 KiB (where "(atend)" comments are given),
// of the PostScript part of a DOS EPS with a binary preview. Empty when it cannot be read.
MissingFonts missing_fonts(const QString& eps_path, const std::atomic<bool>* stop = nullptr);

// The part of an open EPS that missing_fonts reads, as described there.
QByteArray eps_postscript(QIODevice& eps);
