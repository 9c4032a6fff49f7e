#pragma once

#include "conversion.h"
#include "file_system.h"
#include "launch_options.h"
#include "run_preparation.h"
#include "run_report.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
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

// The whole tool: its window on root, its settings and the batch run on a worker thread.
class PsdToJpgApp : public RunReport {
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
    // A folder dragged onto the window: onto the output row it is the output folder, anywhere
    // else the source folder. Refuses anything that is not local.
    bool drop_folder(QDropEvent* event);
    void log(const QString& text);
    void set_status(const QString& text) override;
    // The worker's log entries and progress, posted.
    void add_to_log(const QString& text) override;
    void set_files_done(int files_done) override;
    void update_progress(int value);
    // Runs task on the UI thread after every task posted before it; never waits.
    void post_to_ui(std::function<void()> task);
    // Runs every posted task now, in order.
    void run_posted();

    void start_conversion();
    void cancel_conversion();
    // The worker: the run prepared, then convert_all.
    void prepare_and_convert(const QString& source, const RunSettings& run);
    void convert_all(const QStringList& psd_files);
    void finish(int success, int failed, int total);

    RunSettings settings() const;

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

  private:
    QString ask_for_folder(const QString& title);
    // A start that ends before its first file: the window as it was before the press, then the
    // box that says why.
    void refuse_start(const Refusal& refusal);
    void end_start();
    // Cancel pressed before the files were known: a run of no files.
    void end_cancelled_start();
    // What the worker reports for each file: log lines, the status line and the progress value
    // are posted as such, so that those that come faster than the screen refreshes are shown
    // together (consecutive log lines appended at once, only the newest status and progress).
    struct Posted {
        enum class Kind { Task, Log, Status, Progress } kind = Kind::Task;
        std::function<void()> task;
        QString text;
        int value = 0;
    };
    void post(Posted posted_item);
    void schedule_posted();
    template <typename Field, typename Value> void store(Field RunSettings::*field, Value value);

    mutable std::mutex settings_mutex;
    RunSettings current;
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
    std::vector<Posted> posted;  // guarded by posted_mutex
    bool posted_run_due = false; // guarded by posted_mutex
    QTimer* posted_timer = nullptr;
    QElapsedTimer since_posted_run;
};
