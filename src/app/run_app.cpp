// The program from start to end: see run_app.h.

#include "run_app.h"

#include "program_end.h"
#include "psd_to_jpg_app.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QWidget>

namespace {

// The icon at every size it was rendered at (packaging/icon): the system picks the one that fits
// the title bar, Alt+Tab or the dock, rather than scaling one down into a blur.
QIcon program_icon() {
    QIcon icon;
    const QDir sizes(QStringLiteral(":/icon"));
    for (const QString& png : sizes.entryList(QDir::Files))
        icon.addFile(sizes.filePath(png));
    return icon;
}

} // namespace

void run_app(const char* program_path, const std::function<void(PsdToJpgApp&)>& started) {
    // The program takes no arguments: Qt sees the program's own path only.
    int argc = 1;
    char* argv[] = {const_cast<char*>(program_path), nullptr};
    int exit_code = 0;
    {
        QApplication application(argc, argv);
        application.setWindowIcon(program_icon());
        // Under Wayland, the desktop entry the window belongs to, whose icon the dock shows.
        QGuiApplication::setDesktopFileName(QStringLiteral("psd2jpg"));
        QWidget root;
        PsdToJpgApp app(&root);
        close_on_terminate_request(&root);
        root.show();
        if (started)
            started(app);
        exit_code = application.exec();
        // ~PsdToJpgApp runs before ~QWidget: a conversion under way is stopped, its converter
        // and temporary files removed, and the worker joined.
    }
    end_process(exit_code);
}
