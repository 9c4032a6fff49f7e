#pragma once

// Stands in for the window's taskbar button: it writes down each call, and passes it on to the
// system's button when given one.

#include "taskbar.h"

#include <QString>
#include <QStringList>

#include <memory>

class RecordingTaskbar final : public TaskbarButton {
  public:
    // calls: "busy", "normal", "failed", "none", "done/total", "flash"; shared, so that the
    // test reads them after the window that owned the button is gone.
    explicit RecordingTaskbar(std::shared_ptr<QStringList> calls,
                              std::unique_ptr<TaskbarButton> system = nullptr)
        : record(std::move(calls)), passed_on(std::move(system)) {}

    void show_state(State state) override {
        static const char* const names[] = {"none", "busy", "normal", "failed"};
        record->append(QString::fromLatin1(names[static_cast<int>(state)]));
        if (passed_on)
            passed_on->show_state(state);
    }
    void show_value(int done, int total) override {
        record->append(QStringLiteral("%1/%2").arg(done).arg(total));
        if (passed_on)
            passed_on->show_value(done, total);
    }
    void flash() override {
        record->append(QStringLiteral("flash"));
        if (passed_on)
            passed_on->flash();
    }

  private:
    std::shared_ptr<QStringList> record;
    std::unique_ptr<TaskbarButton> passed_on;
};
