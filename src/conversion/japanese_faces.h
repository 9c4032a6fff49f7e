#pragma once

#include "eps_fonts.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

// The system's Japanese faces that Ghostscript can draw an EPS's Japanese text with, where the
// file names a font it does not carry.

struct JapaneseFace {
    QString path; // a TrueType file or collection: Ghostscript maps no CFF-flavoured OpenType
    QString name; // as the user knows it, for the log
};

struct JapaneseFaces {
    std::optional<JapaneseFace> mincho;
    std::optional<JapaneseFace> gothic;
    bool empty() const { return !mincho && !gothic; }
    // The face for a style, or the other one: any Japanese face draws better than Courier.
    const JapaneseFace* for_style(JapaneseStyle style) const;
};

// Best first, by file name: Yu, then MS, BIZ UD, Meiryo, IPA; then any TrueType font in the
// folders (and below them) whose OS/2 table declares the Japanese code page.
JapaneseFaces japanese_faces_in(const QStringList& font_folders);

// The system's font folders and the user's own (on Windows, where a font installed "for me"
// goes).
QStringList system_font_folders();

// True for a TrueType font (the first of a collection) that declares the Japanese code page.
bool covers_japanese(const QString& font_file);

// A Ghostscript cidfmap drawing each CIDFont with the face for its style. The map is PostScript
// that Ghostscript runs: a name that is not a plain PostScript name is left out.
QByteArray cidfmap_for(const QStringList& cid_fonts, const JapaneseFaces& faces);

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
