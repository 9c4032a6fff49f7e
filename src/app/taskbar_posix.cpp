// The taskbar button on POSIX systems: see taskbar.h. Their docks and panels have no progress
// of their own to show, so the button only flashes.

#include "taskbar.h"

#include <QApplication>

namespace {

class AlertOnlyButton final : public TaskbarButton {
  public:
    explicit AlertOnlyButton(QWidget* shown) : window(shown) {}

    void show_state(State /*state*/) override {}
    void show_value(int /*done*/, int /*total*/) override {}
    void flash() override { QApplication::alert(window); }

  private:
    QWidget* window;
};

} // namespace

std::unique_ptr<TaskbarButton> taskbar_button(QWidget* window) {
    return std::make_unique<AlertOnlyButton>(window);
}
