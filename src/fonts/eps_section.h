#pragma once

#include <QIODevice>

#include <optional>

// Where an EPS's PostScript lies in its file: all of it, or in a DOS EPS, between the binary
// header and the previews (TIFF, WMF) that header points to.
struct PostScriptSection {
    qint64 start = 0;
    qint64 length = 0;
};

// Nothing when a DOS EPS's header points past the file's end. Reads the first 12 bytes.
std::optional<PostScriptSection> postscript_section(QIODevice& eps);
