// Runs the program as its main does, then starts a conversion of the folder named by
// PSD2JPG_DRIVER_SOURCE, as a click on the start button would. With PSD2JPG_DRIVER_GATE_MARKER
// set, listing a folder named "blocked" never ends, as on a share that has gone away; the
// marker file is made when the listing starts.
#include "app_probe.h"
#include "run_app.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <condition_variable>
#include <mutex>

namespace {

bool hang(const QString& marker) {
    QFile(marker).open(QIODevice::WriteOnly);
    // Never destroyed: a blocked system call outlives the program's static objects too.
    auto* mutex = new std::mutex;
    auto* never = new std::condition_variable;
    std::unique_lock lock(*mutex);
    never->wait(lock, [] { return false; });
    return false;
}

} // namespace

int main(int /*argc*/, char** argv) {
    run_app(argv[0], [](PsdToJpgApp& program) {
        const PsdToJpgAppProbe app(program);
        const QString marker = qEnvironmentVariable("PSD2JPG_DRIVER_GATE_MARKER");
        if (!marker.isEmpty()) {
            app.file_system.list_folder = [marker](const QString& folder,
                                                   std::vector<ListedEntry>& entries,
                                                   QString* reason) {
                return QFileInfo(folder).fileName() == QStringLiteral("blocked")
                           ? hang(marker)
                           : list_folder(folder, entries, reason);
            };
        }
        app.source_entry->setText(qEnvironmentVariable("PSD2JPG_DRIVER_SOURCE"));
        app.run_button->click();
    });
}
