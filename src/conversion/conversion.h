#pragma once

// Converting one PSD or EPS file to JPEG with the converter: its argument vector, its launch
// and wait, the outcome and the outcome's log line.

#include "disk_guard.h"
#include "japanese_faces.h"
#include "launch_options.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

enum class SourceKind { Psd, Eps };

// ".psd" in any case is a PSD; everything else the scan hands over is EPS.
SourceKind source_kind(const QString& source_path);

struct ImageSettings {
    int quality = 90;
    int density = 300;
};

// The converter's argument vector, program first.
QStringList build_command(SourceKind kind, const QString& magick_path,
                          const QString& source_argument, const QString& output_argument,
                          ImageSettings settings);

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

enum class Outcome { Completed, Failed, Error };

struct ConversionResult {
    Outcome outcome = Outcome::Error;
    QString log_line;
};

QString completed_line(const QString& name);
QString failed_line(const QString& name, const QString& excerpt);
QString error_line(const QString& name, const QString& detail);
// Follows the completed line of an EPS that uses fonts it does not carry: each as the file
// names it, a Japanese one with the face that drew it. Where the faces were handed to a
// Ghostscript that may not have found them (faces_confirmed false), the note says so instead.
// The first shown_missing_fonts are named, each cut to shown_name_length characters, with a
// character no plain PostScript name has shown as "\xNN"; the rest are counted.
constexpr qsizetype shown_missing_fonts = 10;
constexpr qsizetype shown_name_length = 64;
QString missing_fonts_note(const MissingFonts& fonts, const JapaneseFaces& faces,
                           bool faces_confirmed = true);
// The line of a source that is not converted because an earlier source of the same run has
// already written its target.
QString shared_target_line(const QString& source_path, const QString& earlier_source,
                           const QString& jpg_path);

// Standard error as text, line ends made "\n". ImageMagick writes UTF-8 on every system, so
// bytes that are valid UTF-8 are read as such; anything else in the system's encoding.
// What is kept of a converter's error text, however long: all of it up to 128 KiB, else its
// first and last 64 KiB in whole lines (the cause comes first, a resource limit's message last),
// "…" between them.
constexpr qint64 kept_error_part = 64 * 1024;
QByteArray kept_standard_error(QIODevice& text);

QString decode_standard_error(const QByteArray& standard_error);

// The converter only ever sees our private names (the temporary output, a stand-in for the
// source) and names them in its messages; the user knows the files by user_path.
QString replace_private_name(QString text, const QString& private_path, const QString& user_path);

// Trimmed and cut to the first 200 characters (code points, so a surrogate pair is never split).
QString excerpt_of(const QString& text);

QString stderr_excerpt(const QByteArray& standard_error);

// How one converter run ended, as far as the outcome depends on it.
struct ConverterEnd {
    enum class Kind {
        Exited,
        Crashed,
        FailedToStart,
        TimedOut,
        Stopped,
        OutputNotSaved,
        OutOfDisk
    };
    Kind kind = Kind::Exited;
    int exit_code = 0;
    QString error_description; // FailedToStart, OutputNotSaved
    QByteArray standard_error;
    bool output_written = false; // Exited with 0: a non-empty output file exists
    // Private paths the converter was given, each with the user's path it stands for.
    QList<std::pair<QString, QString>> private_names;
    // The drive of the converter's temporary folder as it was when the converter started.
    DiskSpace temporary_disk{};
};

ConversionResult outcome_of(const QString& name, const ConverterEnd& end,
                            std::chrono::milliseconds time_limit);

struct ConverterSetup {
    QString magick_path;
    LaunchOptions launch_options;
    std::chrono::milliseconds time_limit{std::chrono::seconds(120)};
    // Read once per setup, that is once per run, rather than once per file.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A folder of the run's own for the converter's temporary files and a source's stand-in,
    // emptied after each conversion. Empty: each conversion makes and removes a folder of its
    // own, which on a journaling file system costs more than the converter's launch.
    QString scratch_folder{};
    // Asked before each conversion, for the converter's disk limit.
    std::function<DiskSpace(const QString& folder)> disk_space = disk_space_of;
    // Faces for the Japanese fonts an EPS names and does not carry; shared by the copies of a
    // setup, so looked for once per run.
    std::shared_ptr<JapaneseFaceLookup> japanese_faces = std::make_shared<JapaneseFaceLookup>();
    // Whether the converter's Ghostscript finds the font map named in GS_LIB from any working
    // folder (see font_map_found_from_any_folder). Where not, the map is certain to be found
    // only from a working folder on the map's own drive.
    bool font_map_found_from_any_folder = true;
};

// Whether a scratch folder's path reaches Ghostscript as it is. Outside Windows, ImageMagick
// runs Ghostscript as a shell command naming its temporary files (a link to the source, the
// page Ghostscript renders), each in single quotes; ImageMagick 7 first turns every byte of
// that command outside a short list of ASCII characters into "_", so that a folder named in
// Japanese is not found. On Windows ImageMagick hands the paths to Ghostscript's DLL as they
// are.
bool handed_to_ghostscript_intact(const QString& path);

// Where the converter's scratch folders may go: the system's temporary folder, and outside
// Windows, where its path may not reach Ghostscript intact, the system's usual ones after it.
QStringList scratch_parents();

// A new scratch folder for the converter's temporary files: the first that can be made in one
// of parents with a path handed to Ghostscript intact, else the first that can be made at all.
// Not valid (with its error) when none can.
std::unique_ptr<QTemporaryDir> make_scratch_folder(const QStringList& parents = scratch_parents());

// ImageMagick's delegates for an EPS's page, as the system's converter is given them outside
// Windows (the package's converter for Windows is built with the same): Ghostscript renders the
// page to an uncompressed device on white instead of a PNG with transparency, which zlib
// compressed at its default level only for ImageMagick to read it back at once. -flatten on
// white gives the same picture, to the rounding of anti-aliased edges.
QByteArray uncompressed_page_delegates();

// Follows the failed line of an EPS converted in a scratch folder whose path does not reach
// Ghostscript intact.
QString scratch_path_note(const QString& scratch_folder);

// Converts one file. The converter writes a temporary file beside jpg_path, which replaces
// jpg_path only after a clean exit; otherwise jpg_path stays as it was. settings() is called
// once, when the argument vector is built. Setting *stop ends the conversion at once, as an
// error, with nothing of it left running or left on disk.
ConversionResult convert_file(const QString& source_path, const QString& jpg_path,
                              const std::function<ImageSettings()>& settings,
                              const ConverterSetup& setup, const std::atomic<bool>* stop = nullptr);
