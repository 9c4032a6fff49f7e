#pragma once

#include "file_system.h"
#include "run_report.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// Preparing a batch run before its first file, off the window's thread: the source folder
// checked, the output folder made, the files collected. On a share that has gone away any of
// these may block for the system's own time-out, so each is a call the run can walk away from.

// A folder check or creation that takes longer than this is taken as failed: a share that has
// gone away would otherwise hold the start for the system's own time-out.
constexpr std::chrono::seconds folder_call_limit{10};

// How a start ends before its first file: the message box that says why.
struct Refusal {
    enum class Box { Error, Information };
    Box box = Box::Error;
    QString text;
};

struct PreparedRun {
    // Ready: files to convert; Refused: a refusal to show; Stopped: the run was stopped (cancel
    // pressed, the window going) and there is nothing to say.
    enum class End { Ready, Refused, Stopped };
    End end = End::Stopped;
    QStringList psd_files; // Ready: PSD and EPS files alike, in the scan's order
    Refusal refusal;       // Refused
};

// Checks that source (trimmed, not empty) names a folder; unless settings.same_folder, makes
// the trimmed settings.output_folder with its parents; then scans source. Reports the search's
// progress as the status line and each folder that could not be read as a log entry. stopped
// is asked at least every few milliseconds while a call is waited for; a folder call that
// answers after call_limit refuses the start, and what it does later is dropped.
PreparedRun prepare_run(const QString& source, const RunSettings& settings,
                        const FileSystemCalls& file_system, RunReport& report,
                        const std::function<bool()>& stopped,
                        std::chrono::seconds call_limit = folder_call_limit);

// The error when the source folder is blank or is no folder.
QString bad_source_text();
QString unreadable_folder_line(const QString& path, const QString& reason);
// The status line while the source folder is searched.
QString searching_text(int files_found, int folders_listed);
// The "no files" message, with how many folders could not be read when there were some.
QString no_files_text(qsizetype unreadable_folders);
