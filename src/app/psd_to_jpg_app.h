#pragma once

#include "conversion.h"
#include "launch_options.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QWidget;

// The settings the worker reads, mirrored from the controls on every change so that it never
// touches a widget and always gets a value whole.
struct RunSettings {
    QString source_folder;
    QString output_folder;
    bool same_folder = true;
    int quality = 90;
    int density = 300;
};

// The whole tool: its window on root, its settings and the batch run on a worker thread.
class PsdToJpgApp {
  public:
    explicit PsdToJpgApp(QWidget* root);
    // Stops a running conversion with everything it started and waits for the worker.
    ~PsdToJpgApp();
    PsdToJpgApp(const PsdToJpgApp&) = delete;
    PsdToJpgApp& operator=(const PsdToJpgApp&) = delete;

    void build_ui();
    void toggle_output();
    void choose_source();
    void choose_output();
    void log(const QString& text);
    void set_status(const QString& text);
    void update_progress(int value);
    // Runs task on the UI thread after every task posted before it; never waits.
    void post_to_ui(std::function<void()> task);

    void start_conversion();
    void cancel_conversion();
    void convert_all(const QStringList& psd_files);
    void finish(int success, int failed, int total);

    RunSettings settings() const;

    QWidget* root;
    std::atomic<bool> cancel_flag{false};
    QString magick_path;
    LaunchOptions launch_options;

    QLabel* engine_text = nullptr;
    QLineEdit* source_entry = nullptr;
    QPushButton* source_button = nullptr;
    QCheckBox* same_folder_check = nullptr;
    QLineEdit* output_entry = nullptr;
    QPushButton* output_button = nullptr;
    QSlider* quality_slider = nullptr;
    QSlider* density_slider = nullptr;
    QPushButton* run_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* status_label = nullptr;
    QPlainTextEdit* log_box = nullptr;

  private:
    template <typename Field, typename Value> void store(Field RunSettings::*field, Value value);

    mutable std::mutex settings_mutex;
    RunSettings current;
    // Set when the window goes away: the conversion under way stops at once.
    std::atomic<bool> closing{false};
    std::thread worker;
};
