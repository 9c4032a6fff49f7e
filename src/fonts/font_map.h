#pragma once

#include "japanese_faces.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>

// What Ghostscript is given to draw the CIDFonts with: a cidfmap, and a CIDFont resource file
// for each OpenType CFF face, found by the name the map gives it. Both are PostScript that
// Ghostscript runs: a name that is not a plain PostScript name is left out.
struct FontMap {
    QByteArray cidfmap;
    QList<std::pair<QString, QByteArray>> cid_fonts; // resource name (a file name) → file
};
FontMap font_map_for(const QStringList& cid_fonts, const JapaneseFaces& faces);

// The font Ghostscript's error text says findfont failed on ("Error: /invalidfont in findfont",
// the font's name on top of the operand stack it prints next), as the file named it; empty for
// any other error. A failure on a font of the map is a face Ghostscript could not load.
QString font_ghostscript_could_not_find(QStringView error_text);
