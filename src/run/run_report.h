#pragma once

#include <QString>

// What passes between a batch run, on its own thread, and the window that shows it: the settings
// the run reads, and what it reports.

// The settings as the controls show them, copied whole for the run's thread, which never
// touches a control.
struct RunSettings {
    QString source_folder;
    QString output_folder;
    bool same_folder = true;
    int quality = 90;
    int density = 300;
};

// Where a run reports to: the window, or a test's record. Each call hands its value over and
// returns at once; the values are shown in the order they were reported.
class RunReport {
  public:
    virtual ~RunReport() = default;
    // The status line under the progress bar.
    virtual void set_status(const QString& text) = 0;
    // One entry of the log.
    virtual void add_to_log(const QString& text) = 0;
    // How many files of the run are through, for the progress bar.
    virtual void set_files_done(int files_done) = 0;
};
