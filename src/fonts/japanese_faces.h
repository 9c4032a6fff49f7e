#pragma once

#include "cid_font_names.h"
#include "font_names.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

// The machine's Japanese faces that Ghostscript can draw an EPS's Japanese text with, where the
// file names a font it does not carry: the shop's own copy of that font where it has one, else
// an installed face of the same style and weight.

struct JapaneseFace {
    QString path;
    QString name; // as the user knows it, for the log
    QString postscript_name;
    int index = 0; // in a collection
    int weight = 400;
    JapaneseStyle style = JapaneseStyle::Gothic;
    // OpenType CFF in Adobe-Japan1 order, drawn by CID straight from its CFF table; else
    // TrueType, which Ghostscript maps through the font's Unicode cmap.
    bool cid_keyed = false;
    int supplement = 0;
    qint64 cff_offset = 0;
    qint64 cff_length = 0;
};

// A face Ghostscript can draw Japanese text with, as the file's tables describe it; nothing for
// a face it cannot (a CFF font not in Adobe-Japan1 order has no CID of the file's to draw by).
std::optional<JapaneseFace> japanese_face(const QString& path, const FontFace& face);

struct JapaneseFaces {
    QList<JapaneseFace> faces; // best first where faces are equally near
    bool empty() const { return faces.isEmpty(); }
    // The face for a CIDFont: the font itself (by PostScript name), else its OpenType successor
    // (or predecessor), else the nearest weight of its style (Mincho, Gothic, rounded, which
    // falls back to Gothic), else of any style: any Japanese face draws better than Courier.
    const JapaneseFace* for_font(const QString& cid_font) const;
    // The best face of a style, or nothing.
    const JapaneseFace* first_of(JapaneseStyle style) const;
};

// Every Japanese face of the font files, each PostScript name once (the first file's), Windows'
// and Debian's own faces first. A file's faces are read from its own tables, whatever its name; a
// file that cannot be read (gone, locked, no font) is passed over.
JapaneseFaces japanese_faces_of(const QStringList& font_files);

// The same of the files in the folders and below them (files_in_folders).
JapaneseFaces japanese_faces_in(const QStringList& font_folders);

// The same of every font file the machine has for this user (installed_font_files).
JapaneseFaces installed_japanese_faces();

// Looked for once, when the first file that needs them asks: a run of PSD files never looks.
class JapaneseFaceLookup {
  public:
    explicit JapaneseFaceLookup(std::function<JapaneseFaces()> find = installed_japanese_faces)
        : find(std::move(find)) {}
    const JapaneseFaces& faces() {
        std::call_once(once, [this] { found = find(); });
        return found;
    }

  private:
    std::function<JapaneseFaces()> find;
    std::once_flag once;
    JapaneseFaces found;
};
