#pragma once

// The converter's argument vector and how the files are named in it.

#include <QByteArray>
#include <QString>
#include <QStringList>

enum class SourceKind { Psd, Eps };

// ".psd" in any case is a PSD; everything else the scan hands over is EPS.
SourceKind source_kind(const QString& source_path);

struct ImageSettings {
    int quality = 90;
    int density = 300;
};

// The converter's argument vector, program first; operations on the source, where given, follow
// it directly.
QStringList build_command(SourceKind kind, const QString& magick_path,
                          const QString& source_argument, const QString& output_argument,
                          ImageSettings settings, const QStringList& source_operations = {});
// The same with the converter's input given as several arguments: the planes and operations
// that draw a file's inks, in place of the source's name.
QStringList build_command(SourceKind kind, const QString& magick_path, const QStringList& input,
                          const QString& output_argument, ImageSettings settings);

// How a converter reads a 32-bit PSD, which Photoshop keeps in linear light and shows
// gamma-encoded: with its values as stored (ImageMagick as it comes), or already encoded for
// display (the Windows package's converter). Either keeps the profile the file carries, which at
// this depth describes linear light.
enum class LinearLightReading { AsStored, Encoded };

// The operations that make a 32-bit greyscale or RGB PSD's pixels sRGB-encoded, as Photoshop
// shows them, and drop the file's profile of linear light, which would have a colour-managed
// viewer encode them once more. Empty for other colour modes.
QStringList linear_light_operations(int colour_mode, LinearLightReading reading);

// How the source is named to a converter running in the source's folder. ImageMagick reads
// patterns in names: "./" keeps a leading "-", "@" or "~" from being an option, a file list or
// a home folder; "[0]" picks the first picture (a PSD's composite, an EPS's page, not its
// preview) and makes it expand "%" sequences, so "%" is doubled there.
QString source_argument(const QString& file_name);

// True for a name that some ImageMagick may read as a pattern, an option or a file list
// rather than as the file itself; escaping does not help everywhere ("%%" is taken literally
// by ImageMagick 7 on Windows, "[1]" is a frame even with filename:literal in ImageMagick 6).
// Such a source reaches the converter through a plain-named stand-in.
bool misread_as_pattern(const QString& file_name);

// ImageMagick expands "%" sequences in an output path; doubled, they stand for themselves.
QString output_argument(const QString& absolute_path);

// The same for any text ImageMagick reads "%" sequences in.
QString escape_percent(QString text);

// The program a launch starts: an absolute path as it is, a bare name found on PATH only. The
// working directory, which is the source's folder, must never supply the converter.
QString program_for(const QString& magick_path);

// ImageMagick's delegates for an EPS's page, as the system's converter is given them outside
// Windows (the package's converter for Windows is built with the same): Ghostscript renders the
// page to an uncompressed device on white instead of a PNG with transparency, which zlib
// compressed at its default level only for ImageMagick to read it back at once. -flatten on
// white gives the same picture, to the rounding of anti-aliased edges.
QByteArray uncompressed_page_delegates();
