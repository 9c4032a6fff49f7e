#pragma once

#include "conversion.h"
#include "run_report.h"
#include "written_targets.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// One file's pass in a batch run, on the run's own thread: its target from the settings of the
// moment, the status line naming it, its conversion unless an earlier file of the run wrote that
// target, then its count, its log line and the progress. The run's loop, with the cancel check
// between files, is the window's convert_all.

// What stays the same from file to file in one run.
struct BatchRun {
    QStringList psd_files; // PSD and EPS files alike
    ConverterSetup setup;
    // The settings as the controls show them now: read for each file's target, and again for
    // quality and density when its converter's arguments are built.
    std::function<RunSettings()> settings;
    // Set, it ends the conversion under way at once (the window is going).
    const std::atomic<bool>* stop = nullptr;
};

// What the passes so far leave for the next one.
struct RunTally {
    int success = 0;
    int failed = 0;
    WrittenTargets written; // the targets of the files completed so far
};

enum class PassEnd { Counted, Stopped };

// The pass of file i (from 1) of run.psd_files. Stopped: run.stop ended its conversion, and the
// file is neither counted nor logged.
PassEnd pass_file(const BatchRun& run, int i, RunTally& tally, RunReport& report);

// The line of a source that is not converted because an earlier source of the same run has
// already written its target.
QString shared_target_line(const QString& source_path, const QString& earlier_source,
                           const QString& jpg_path);

// The status line while file i of total is converted.
QString processing_text(int i, int total, const QString& path);
// The status line when a cancel is found before a file, done files being through.
QString cancelled_text(int done, int total);
