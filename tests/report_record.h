#pragma once

// A batch run's reports kept in order, for tests of the run's steps without a window.

#include "run_report.h"

#include <QList>
#include <QStringList>

struct ReportRecord : RunReport {
    void set_status(const QString& text) override { statuses.append(text); }
    void add_to_log(const QString& text) override { log.append(text); }
    void set_files_done(int files_done) override { done.append(files_done); }
    QStringList statuses;
    QStringList log;
    QList<int> done;
};
