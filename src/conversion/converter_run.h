#pragma once

// Running the converter once: its launch with the run's setup, the wait within the time limit,
// a stop on request, the disk watch, and the error text it writes, kept bounded.

#include "disk_guard.h"
#include "japanese_faces.h"
#include "launch_options.h"
#include "linear_light.h"
#include "outcome.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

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
    // How the converter reads a 32-bit PSD; asked once per run, at its first such file.
    std::shared_ptr<LinearLightLookup> linear_light = std::make_shared<LinearLightLookup>();
    // The CMYK profile the converter's Ghostscript draws with, given to a CMYK JPEG of an EPS,
    // which carries none; read once per run. Empty where it is not known: the JPEG stays as
    // the converter wrote it.
    QByteArray cmyk_profile{};
};

// What is kept of a converter's error text, however long: all of it up to 128 KiB, else its
// first and last 64 KiB in whole lines (the cause comes first, a resource limit's message last),
// "…" between them.
constexpr qint64 kept_error_part = 64 * 1024;
QByteArray kept_standard_error(QIODevice& text);

// Runs program with arguments in working_folder, its temporary files in temporary_folder, with
// the setup's environment and extra_environment over it, until it ends, the deadline passes
// (the setup's time limit, counted from the conversion's first run), *stop is set or it takes
// more of the drive than it may. Nothing it started outlives the call.
ConverterEnd run_converter(const QString& program, const QStringList& arguments,
                           const QString& working_folder, const QString& temporary_folder,
                           const ConverterSetup& setup, const QDeadlineTimer& deadline,
                           const std::atomic<bool>* stop,
                           const QProcessEnvironment& extra_environment);
