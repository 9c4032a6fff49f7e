#pragma once

// The converter's scratch folders: where they may go, and one conversion's.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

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

// Follows the failed line of an EPS converted in a scratch folder whose path does not reach
// Ghostscript intact.
QString scratch_path_note(const QString& scratch_folder);

// The file the converter's error text goes to, in its scratch folder. Each launch truncates it,
// so in the run's folder it stays, empty, from one conversion to the next: made and removed for
// each, it cost a tenth of the converter's launch on a journaling file system.
QString standard_error_file_name();

// One conversion's scratch folder: the run's, emptied whatever way the conversion ends (what a
// killed converter left there must not meet the next one) but for the empty error file, else a
// folder of its own, removed with it.
class ConversionScratch {
  public:
    explicit ConversionScratch(const QString& run_folder);
    ~ConversionScratch();
    ConversionScratch(const ConversionScratch&) = delete;
    ConversionScratch& operator=(const ConversionScratch&) = delete;

    // False when no folder of its own could be made, with the system's reason.
    bool valid() const;
    QString error() const;
    const QString& path() const { return path_; }

  private:
    std::unique_ptr<QTemporaryDir> own;
    QString path_;
};
