#pragma once

#include "japanese_faces.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// What Ghostscript is given to draw the CIDFonts with: a cidfmap, and a CIDFont resource file
// for each OpenType CFF face, found by the name the map gives it. Both are PostScript that
// Ghostscript runs: a name that is not a plain PostScript name is left out.
struct FontMap {
    QByteArray cidfmap;
    QList<std::pair<QString, QByteArray>> cid_fonts; // resource name (a file name) → file
};
FontMap font_map_for(const QStringList& cid_fonts, const JapaneseFaces& faces);
