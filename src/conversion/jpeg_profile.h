#pragma once

// The colour profile of a CMYK JPEG the converter wrote from an EPS. Ghostscript draws a CMYK
// page with a profile of its own, and ImageMagick writes those numbers without saying so: a
// viewer then has to guess what they mean, and most show them far too bright.

#include <QByteArray>
#include <QIODevice>
#include <QString>

// What a JPEG's markers say up to its frame header.
struct JpegLayout {
    bool valid = false;           // a JPEG's markers, up to a frame header
    int components = 0;           // of the frame header: 4 for CMYK
    bool has_icc_profile = false; // an APP2 ICC_PROFILE segment before the frame header
    // Where a profile goes: after the start of image and the APP0 (JFIF) and APP14 (Adobe)
    // segments right behind it, which readers look for first.
    qint64 profile_offset = 0;
};

// Reads the markers of an open file from its start, seeking past each segment's content: linear
// in the number of segments, whatever the bytes.
JpegLayout jpeg_layout(QIODevice& jpeg);

// profile as the numbered APP2 ICC_PROFILE segments that carry it, or empty when it is empty or
// does not fit in the 255 segments there can be.
QByteArray icc_profile_segments(const QByteArray& profile);

// The bytes of a CMYK ICC profile at path, or empty when the file is not one.
QByteArray read_cmyk_profile(const QString& path);

// Gives the JPEG at path the profile when it is CMYK and carries none, through a copy beside it
// that then replaces it, so that a failure leaves it as it was. The picture's bytes stay as they
// are. True when the JPEG carries the profile afterwards; false, with the system's reason in
// *error where there is one, when it stays as it was.
bool give_cmyk_profile(const QString& path, const QByteArray& profile, QString* error = nullptr);
