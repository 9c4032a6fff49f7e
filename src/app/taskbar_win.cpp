// The taskbar button on Windows, through ITaskbarList3: see taskbar.h.

#include "taskbar.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <windows.h>
// After windows.h, which it needs.
#include <shobjidl.h>

namespace {

class WindowsTaskbarButton final : public TaskbarButton {
  public:
    explicit WindowsTaskbarButton(QWidget* shown) : window(shown) {}
    ~WindowsTaskbarButton() override {
        if (list)
            list->Release();
    }
    WindowsTaskbarButton(const WindowsTaskbarButton&) = delete;
    WindowsTaskbarButton& operator=(const WindowsTaskbarButton&) = delete;

    void show_state(State state) override {
        if (!connect())
            return;
        TBPFLAG flag = TBPF_NOPROGRESS;
        switch (state) {
        case State::None:
            break;
        case State::Busy:
            flag = TBPF_INDETERMINATE;
            break;
        case State::Normal:
            flag = TBPF_NORMAL;
            break;
        case State::Failed:
            flag = TBPF_ERROR;
            break;
        }
        check("SetProgressState", list->SetProgressState(handle(), flag));
    }

    void show_value(int done, int total) override {
        if (!connect())
            return;
        check("SetProgressValue", list->SetProgressValue(handle(), static_cast<ULONGLONG>(done),
                                                         static_cast<ULONGLONG>(total)));
    }

    void flash() override { QApplication::alert(window); }

  private:
    // The taskbar's object, made at the first call: by then Qt has started COM on this thread
    // and the window has its button. False on a platform without native windows (offscreen).
    bool connect() {
        if (tried)
            return list != nullptr;
        tried = true;
        if (QGuiApplication::platformName() != QStringLiteral("windows"))
            return false;
        ITaskbarList3* made = nullptr;
        if (!check("CoCreateInstance",
                   ::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(&made))))
            return false;
        if (!check("HrInit", made->HrInit())) {
            made->Release();
            return false;
        }
        list = made;
        return true;
    }

    HWND handle() const { return reinterpret_cast<HWND>(window->winId()); }

    // The button shows nothing of a call that failed; the run goes on all the same.
    static bool check(const char* call, HRESULT result) {
        if (SUCCEEDED(result))
            return true;
        qWarning("taskbar button: %s failed (0x%08lx)", call, static_cast<unsigned long>(result));
        return false;
    }

    QWidget* window;
    ITaskbarList3* list = nullptr;
    bool tried = false;
};

} // namespace

std::unique_ptr<TaskbarButton> taskbar_button(QWidget* window) {
    return std::make_unique<WindowsTaskbarButton>(window);
}
