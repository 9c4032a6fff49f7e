#pragma once

#include <memory>

class QWidget;

// The window's button on the taskbar, which shows a run to a user working in another window,
// as Explorer's button shows a copy: its progress, in red once a file has failed, and a flash
// when it ends. It follows what the window shows; each call returns at once.
class TaskbarButton {
  public:
    enum class State {
        None,   // no run: the plain button
        Busy,   // the folder is searched, the number of files not known yet
        Normal, // files done of the total
        Failed, // the same, in the colour that says a file of the run has failed
    };

    virtual ~TaskbarButton() = default;
    virtual void show_state(State state) = 0;
    // Keeps a Failed state as it is.
    virtual void show_value(int done, int total) = 0;
    // Until the window is next activated.
    virtual void flash() = 0;
};

// window's button on this system. The progress is Windows' alone (ITaskbarList3); the flash is
// Qt's alert, the urgency hint under X11.
std::unique_ptr<TaskbarButton> taskbar_button(QWidget* window);
