// Runs the program as its main does, then starts a conversion of the folder named by
// PSD2JPG_DRIVER_SOURCE, as a click on the start button would.
#include "psd_to_jpg_app.h"
#include "run_app.h"

#include <QLineEdit>
#include <QPushButton>

int main(int /*argc*/, char** argv) {
    return run_app(argv[0], [](PsdToJpgApp& app) {
        app.source_entry->setText(qEnvironmentVariable("PSD2JPG_DRIVER_SOURCE"));
        app.run_button->click();
    });
}
