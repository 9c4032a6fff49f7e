#pragma once

// The application: PsdToJpgApp, its window and its batch run.

#include "file_system.h"
#include "launch_options.h"
#include "run_preparation.h"
#include "run_report.h"
#include "taskbar.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QCheckBox;
class QDropEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QUrl;
class QWidget;

// The folder that dropped items stand for: the first local one, a file standing for its
// folder. Empty when none is local (a web link, text).
QString dropped_folder(const QList<QUrl>& urls);

// The whole tool: its window on root, its settings, and the batch run on a worker thread, whose
// steps (preparing the run, each file's pass) report back through RunReport.
class PsdToJpgApp : public RunReport {
  public:
    explicit PsdToJpgApp(QWidget* root);
    // Stops a running conversion with everything it started and waits for the worker.
    ~PsdToJpgApp() override;
    PsdToJpgApp(const PsdToJpgApp&) = delete;
    PsdToJpgApp& operator=(const PsdToJpgApp&) = delete;

    // Not a toggle: puts the output controls in step with the check box, as it is.
    void toggle_output();
    void choose_source();
    void choose_output();
    void log(const QString& text);
    void set_status(const QString& text) override;
    // The worker's log entries and progress, posted.
    void add_to_log(const QString& text) override;
    void set_files_done(int files_done) override;
    void update_progress(int value);
    // Runs task on the UI thread after every task posted before it; never waits.
    void post_to_ui(std::function<void()> task);

    void start_conversion();
    void cancel_conversion();
    // The worker's second part: each file's pass until a cancel, then finish.
    void convert_all(const QStringList& psd_files);
    void finish(int success, int failed, int total);

  private:
    // Tests, their driver program and the benchmark reach the controls and the state here.
    friend class PsdToJpgAppProbe;

    void build_ui();
    QString ask_for_folder(const QString& title);
    // A folder dragged onto the window: onto the output row it is the output folder, anywhere
    // else the source folder. Refuses anything that is not local.
    bool drop_folder(QDropEvent* event);
    RunSettings settings() const;
    template <typename Field, typename Value> void store(Field RunSettings::*field, Value value);

    // The worker: the run prepared, then convert_all.
    void prepare_and_convert(const QString& source, const RunSettings& run);
    // A start that ends before its first file: the window as it was before the press, then the
    // box that says why.
    void refuse_start(const Refusal& refusal);
    void end_start();
    // Cancel pressed before the files were known: a run of no files.
    void end_cancelled_start();
    // What end_start and finish have in common: the worker gone, the buttons back as at rest.
    void end_run();

    // What the worker reports for each file: log lines, the status line and the progress value
    // are posted as such, so that those that come faster than the screen refreshes are shown
    // together (consecutive log lines appended at once, only the newest status and progress).
    struct UiUpdate {
        enum class Kind { Task, Log, Status, Progress } kind = Kind::Task;
        std::function<void()> task;
        QString text;
        int value = 0;
    };
    void post_to_ui(UiUpdate update);
    // Runs every update posted so far now, in order.
    void run_posted();

    QWidget* root;
    // The system's own folder chooser; Qt's, which a test can answer, when off.
    bool native_folder_dialog = true;
    std::atomic<bool> cancel_flag{false};
    QString magick_path;
    LaunchOptions launch_options;
    FileSystemCalls file_system;

    QLabel* engine_text = nullptr;
    QLineEdit* source_entry = nullptr;
    QPushButton* source_button = nullptr;
    QCheckBox* same_folder_check = nullptr;
    QGroupBox* output_group = nullptr;
    QLineEdit* output_entry = nullptr;
    QPushButton* output_button = nullptr;
    QSlider* quality_slider = nullptr;
    QSlider* density_slider = nullptr;
    QPushButton* run_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* status_label = nullptr;
    QPlainTextEdit* log_box = nullptr;
    // The run's progress again, on the window's taskbar button.
    std::unique_ptr<TaskbarButton> taskbar;

    mutable std::mutex settings_mutex;
    RunSettings shown_settings; // guarded by settings_mutex
    // Set when the window goes away: the conversion under way stops at once.
    std::atomic<bool> closing{false};
    std::thread worker;
    // What the start's busy state replaced, put back when the start ends before its first file.
    struct {
        QString status;
        int progress_value = 0;
        int progress_maximum = 0;
    } before_start;

    std::mutex posted_mutex;
    std::vector<UiUpdate> posted; // guarded by posted_mutex
    bool run_due = false;         // guarded by posted_mutex
    // Runs the posted updates once a display frame has passed since they last ran.
    QTimer* frame_timer = nullptr;
    QElapsedTimer since_run;
};
