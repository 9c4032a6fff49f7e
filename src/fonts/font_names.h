#pragma once

#include <QIODevice>
#include <QList>
#include <QString>

// What an installed font file says of itself, read from its own tables (name, OS/2, CFF),
// not from its file name. A font folder holds whatever a user or an installer put there: the
// reading holds against any bytes, reads a bounded amount of each file whatever its tables
// claim, and keeps a bounded amount.

enum class FontOutlines {
    TrueType,    // glyf outlines: Ghostscript maps them by Unicode through the font's cmap
    CidKeyedCff, // a CFF table with a CIDFont inside (ROS operator)
    NameKeyedCff // a CFF table with a plain font, glyphs by name
};

struct FontFace {
    int index = 0;           // in a collection ("ttcf"), 0 for a single font
    QString postscript_name; // name ID 6
    QString family;          // name ID 16, else 1, in English where the font has it
    // As the user knows it, for the log: the full name (name ID 4) in Japanese where the font
    // has one, else in English, else the PostScript name.
    QString shown_name;
    int weight = 400; // OS/2 usWeightClass, clamped to 1…1000; 400 without an OS/2 table
    FontOutlines outlines = FontOutlines::TrueType;
    // OS/2 ulCodePageRange1 bit 17 (JIS/Japan) for any outlines; for a CID-keyed CFF, also an
    // Adobe-Japan1 ROS.
    bool japanese_code_page = false;
    // A CID-keyed CFF's character collection (ROS): "Adobe", "Japan1", 7.
    QString registry;
    QString ordering;
    int supplement = 0;
    // Where the CFF table lies in the file (absolute, also inside a collection).
    qint64 cff_offset = 0;
    qint64 cff_length = 0;
    bool operator==(const FontFace&) const = default;
};

// A font file's faces are kept up to this many; strings cut to this many characters.
constexpr int max_faces_per_file = 64;
constexpr qsizetype max_font_string_length = 256;

// Every face of a TrueType or OpenType file or collection, in the collection's order; empty for
// anything else. A face without a PostScript name is left out. Control characters are dropped
// from every string.
QList<FontFace> font_faces(QIODevice& file);
QList<FontFace> font_faces(const QString& path);
