#pragma once

// The way into PsdToJpgApp for what drives it from outside, the window tests, their driver
// program and the benchmark: the controls, and the state the application keeps to itself.

#include "psd_to_jpg_app.h"

class PsdToJpgAppProbe {
  public:
    explicit PsdToJpgAppProbe(PsdToJpgApp& app)
        : magick_path(app.magick_path), cancel_flag(app.cancel_flag), file_system(app.file_system),
          native_folder_dialog(app.native_folder_dialog), engine_text(app.engine_text),
          source_entry(app.source_entry), source_button(app.source_button),
          same_folder_check(app.same_folder_check), output_entry(app.output_entry),
          output_button(app.output_button), quality_slider(app.quality_slider),
          density_slider(app.density_slider), run_button(app.run_button),
          cancel_button(app.cancel_button), progress(app.progress), status_label(app.status_label),
          log_box(app.log_box), taskbar(app.taskbar), app_(app) {}

    // The settings as the run reads them.
    RunSettings settings() const { return app_.settings(); }

    QString& magick_path;
    std::atomic<bool>& cancel_flag;
    FileSystemCalls& file_system;
    bool& native_folder_dialog;
    QLabel* const engine_text;
    QLineEdit* const source_entry;
    QPushButton* const source_button;
    QCheckBox* const same_folder_check;
    QLineEdit* const output_entry;
    QPushButton* const output_button;
    QSlider* const quality_slider;
    QSlider* const density_slider;
    QPushButton* const run_button;
    QPushButton* const cancel_button;
    QProgressBar* const progress;
    QLabel* const status_label;
    QPlainTextEdit* const log_box;
    std::unique_ptr<TaskbarButton>& taskbar;

  private:
    PsdToJpgApp& app_;
};
