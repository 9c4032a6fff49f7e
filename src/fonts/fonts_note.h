#pragma once

// The fonts part of an EPS's log line: the fonts it uses and does not carry, each Japanese one
// with the face that drew it.

#include "eps_fonts.h"
#include "japanese_faces.h"

#include <QString>

// Follows the completed line of an EPS that uses fonts it does not carry: each as the file
// names it, a Japanese one with the face that drew it. Where the faces were handed to a
// Ghostscript that may not have found them (faces_confirmed false), the note says so instead.
// The first shown_missing_fonts are named, each cut to shown_name_length characters, with a
// character no plain PostScript name has shown as "\xNN"; the rest are counted.
constexpr qsizetype shown_missing_fonts = 10;
constexpr qsizetype shown_name_length = 64;
// A face Ghostscript could not load (left_out, as the user knows it) was left out of the faces,
// and the note says so.
QString missing_fonts_note(const MissingFonts& fonts, const JapaneseFaces& faces,
                           bool faces_confirmed = true, const QString& left_out = {});

// The note of a conversion that failed though a face Ghostscript could not load was left out.
QString left_out_face_note(const QString& left_out);

// Where the first count characters of text end, counted in code points: a surrogate pair is
// never split. Every cut of a text the log shows is made there.
qsizetype code_points_end(const QString& text, qsizetype count);
