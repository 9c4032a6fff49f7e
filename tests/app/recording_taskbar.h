#pragma once

// Stands in for the window's taskbar button: it writes down each call, and passes it on to the
// system's button when given one.

#include "taskbar.h"

#include <QString>
#include <QStringList>

#include <memory>

// The calls as the button shows them: a value that came faster than the screen refreshes is
// shown together with the next, so a passing one followed by another may be left out.
inline QStringList as_shown(QStringList calls) {
    for (qsizetype i = calls.size() - 2; i >= 0; --i) {
        const QStringList value = calls[i].split(u'/');
        if (value.size() == 2 && value[0] != "0" && value[0] != value[1] &&
            calls[i + 1].contains(u'/'))
            calls.removeAt(i);
    }
    return calls;
}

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
