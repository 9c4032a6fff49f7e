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

// Every Japanese face of the TrueType and OpenType files in the folders and below them, each
// PostScript name once (the first folder's), Windows' and Debian's own faces first.
JapaneseFaces japanese_faces_in(const QStringList& font_folders);

// The system's font folders and the user's own (on Windows, where a font installed "for me"
// goes).
QStringList system_font_folders();

// Looked for once, when the first file that needs them asks: a run of PSD files never looks.
class JapaneseFaceLookup {
  public:
    explicit JapaneseFaceLookup(std::function<JapaneseFaces()> find =
                                    [] { return japanese_faces_in(system_font_folders()); })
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
