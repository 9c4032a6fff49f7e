// The window: its controls and their display, the settings they show, and the start, cancel
// and end of a run, whose steps are in run_preparation.h and file_pass.h.

#include "psd_to_jpg_app.h"

#include "converter_location.h"
#include "file_pass.h"
#include "jpeg_profile.h"
#include "scratch.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace {

constexpr int window_width = 600;
constexpr int window_height = 450;
constexpr auto time_limit = std::chrono::seconds(120);
// Updates from the worker are shown at most once per display frame: when files finish faster
// than the screen refreshes, laying out and painting for each of them would only compete
// with the converter for the CPU.
constexpr int frame_ms = 16;

// Lets a plain function see a widget's events.
class EventHook final : public QObject {
  public:
    EventHook(QObject* parent, std::function<bool(QEvent*)> handler)
        : QObject(parent), handle(std::move(handler)) {}

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override { return handle(event); }

  private:
    std::function<bool(QEvent*)> handle;
};

QFont window_font() {
    QFont font;
#ifdef Q_OS_WIN
    // Windows' Japanese UI fonts, the newer first.
    font.setFamilies({QStringLiteral("Yu Gothic UI"), QStringLiteral("Meiryo UI")});
#else
    // Debian's Japanese UI font (fonts-noto-cjk), which the setup installs.
    font.setFamily(QStringLiteral("Noto Sans CJK JP"));
#endif
    font.setPointSize(9);
    return font;
}

// Qt's default group box margins need about 600 px of height for these rows; these fit 450.
QGroupBox* group(const QString& title, QLayout* content) {
    auto* box = new QGroupBox(title);
    content->setContentsMargins(5, 0, 5, 2);
    content->setSpacing(2);
    box->setLayout(content);
    return box;
}

// A slider with its value shown beside it.
QHBoxLayout* slider_row(QSlider* slider, int minimum, int maximum, int value) {
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    slider->setFixedWidth(400);
    auto* shown = new QLabel(QString::number(value));
    shown->setMinimumWidth(shown->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
    QObject::connect(slider, &QSlider::valueChanged, shown,
                     [shown](int v) { shown->setText(QString::number(v)); });
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(slider);
    row->addWidget(shown);
    row->addStretch();
    return row;
}

} // namespace

QString dropped_folder(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo item(url.toLocalFile());
        return QDir::toNativeSeparators(item.isDir() ? item.absoluteFilePath()
                                                     : item.absolutePath());
    }
    return {};
}

PsdToJpgApp::PsdToJpgApp(QWidget* root_window) : root(root_window) {
    // Qt's raster painter splits each large fill into tasks for the global thread pool, one
    // per core, and the UI thread waits for them all: on a busy machine every fill then waits
    // for a dozen threads to be scheduled (under Wine each wake-up is a round trip to its
    // server, which the file checks and the converter's launch also wait for), so that the
    // window froze for minutes and a folder check ran past its limit. This window's fills are
    // small; one pool thread paints them as fast. Nothing of ours uses the pool.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    root->setWindowTitle(QStringLiteral("PSD / EPS → JPG 一括変換ツール"));
    root->setFixedSize(window_width, window_height);
    magick_path = resolve_magick_path();
    launch_options = launch_options_for_this_system();
    frame_timer = new QTimer(root);
    frame_timer->setSingleShot(true);
    QObject::connect(frame_timer, &QTimer::timeout, root, [this] { run_posted(); });
    build_ui();
    taskbar = taskbar_button(root);
}

PsdToJpgApp::~PsdToJpgApp() {
    cancel_flag = true;
    closing = true;
    taskbar->show_state(TaskbarButton::State::None);
    if (worker.joinable())
        worker.join();
    // Whatever the worker posted last goes unrun, the window it was meant for is going: the
    // timer's queued calls go with it.
    delete frame_timer;
}

void PsdToJpgApp::build_ui() {
    root->setFont(window_font());
    // The title on the frame line, as on Windows, instead of a line of its own above it: six
    // titled rows have to fit in 450 px.
    root->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid #c4c4c4; border-radius: 3px; margin-top: 0.7em;"
        " padding-top: 0.5em; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"));
    auto* rows = new QVBoxLayout(root);
    rows->setContentsMargins(10, 4, 10, 6);
    rows->setSpacing(4);

    const QString engine = magick_path != QStringLiteral("magick")
                               ? QStringLiteral("使用中のImageMagick: ") + magick_path
                               : QStringLiteral("使用中のImageMagick: システムPATH上のもの"
                                                "（同梱版は見つかりませんでした）");
    engine_text = new QLabel(engine);
    // Through the palette: a style sheet of its own would take the application's font instead
    // of the window's, and draw the Latin letters of this line in another face.
    QPalette grey = engine_text->palette();
    grey.setColor(QPalette::WindowText, QColor(0x55, 0x55, 0x55));
    engine_text->setPalette(grey);
    engine_text->setContentsMargins(2, 0, 2, 0);
    rows->addWidget(engine_text);

    source_entry = new QLineEdit;
    source_button = new QPushButton(QStringLiteral("参照..."));
    auto* source_row = new QHBoxLayout;
    source_row->addWidget(source_entry);
    source_row->addWidget(source_button);
    rows->addWidget(
        group(QStringLiteral("① 変換元フォルダ（PSD/EPSが入っている場所）"), source_row));

    same_folder_check = new QCheckBox(QStringLiteral("元のPSDと同じフォルダに出力する"));
    same_folder_check->setChecked(true);
    output_entry = new QLineEdit;
    output_button = new QPushButton(QStringLiteral("参照..."));
    auto* output_row = new QHBoxLayout;
    output_row->addWidget(output_entry);
    output_row->addWidget(output_button);
    auto* output_rows = new QVBoxLayout;
    output_rows->addWidget(same_folder_check);
    output_rows->addLayout(output_row);
    output_group = group(QStringLiteral("② 出力先"), output_rows);
    rows->addWidget(output_group);

    quality_slider = new QSlider;
    rows->addWidget(
        group(QStringLiteral("③ JPG品質 (1-100)"), slider_row(quality_slider, 10, 100, 90)));
    density_slider = new QSlider;
    rows->addWidget(
        group(QStringLiteral("④ 解像度 / Density（EPS変換時のみ使用、PSDには影響しません）"),
              slider_row(density_slider, 72, 600, 300)));
    quality_slider->setAccessibleName(QStringLiteral("JPG品質"));
    density_slider->setAccessibleName(QStringLiteral("解像度 / Density"));

    run_button = new QPushButton(QStringLiteral("変換開始"));
    run_button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #2d6cdf; color: white; padding: 3px 14px; }"
                       "QPushButton:disabled { background-color: #9db8e8; }"));
    cancel_button = new QPushButton(QStringLiteral("キャンセル"));
    cancel_button->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(run_button);
    buttons->addSpacing(10);
    buttons->addWidget(cancel_button);
    buttons->addStretch();
    rows->addLayout(buttons);

    progress = new QProgressBar;
    progress->setFixedWidth(560);
    progress->setTextVisible(false);
    progress->setValue(0);
    status_label = new QLabel(QStringLiteral("待機中"));
    // A fixed size keeps each new status line from laying the whole window out again.
    status_label->setFixedSize(560, status_label->sizeHint().height());
    // On Windows the font is measured at the screen's resolution only once the window is shown.
    status_label->installEventFilter(new EventHook(status_label, [this](QEvent* event) {
        if (event->type() == QEvent::Show || event->type() == QEvent::FontChange)
            status_label->setFixedHeight(status_label->sizeHint().height());
        return false;
    }));
    // Opaque, so a new status line repaints the label alone, not the group box behind it.
    status_label->setAutoFillBackground(true);
    auto* progress_rows = new QVBoxLayout;
    progress_rows->addWidget(progress, 0, Qt::AlignHCenter);
    progress_rows->addWidget(status_label);
    rows->addWidget(group(QStringLiteral("進捗"), progress_rows));

    log_box = new QPlainTextEdit;
    log_box->setReadOnly(true);
    log_box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log_box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log_box->document()->setDocumentMargin(2);
    // The rows above leave it five or six lines. With a taller font or style (what Wine offers
    // in place of Windows' Japanese fonts) the log gives up lines, down to two, rather than
    // clip a row.
    log_box->setMinimumHeight(2 * log_box->fontMetrics().lineSpacing() + 2 * 2 +
                              2 * log_box->frameWidth());
    auto* log_rows = new QVBoxLayout;
    log_rows->addWidget(log_box);
    rows->addWidget(group(QStringLiteral("ログ"), log_rows), 1);

    toggle_output();

    // Folders dragged from the file manager land on the window itself: Qt hands a drop to the
    // innermost widget that accepts drops, and the entry fields and the log would take it as
    // text or refuse it.
    for (QWidget* child : root->findChildren<QWidget*>())
        child->setAcceptDrops(false);
    root->setAcceptDrops(true);
    root->installEventFilter(new EventHook(root, [this](QEvent* event) {
        return (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                event->type() == QEvent::Drop) &&
               drop_folder(static_cast<QDropEvent*>(event));
    }));

    QObject::connect(source_button, &QPushButton::clicked, root, [this] { choose_source(); });
    QObject::connect(output_button, &QPushButton::clicked, root, [this] { choose_output(); });
    QObject::connect(run_button, &QPushButton::clicked, root, [this] { start_conversion(); });
    QObject::connect(cancel_button, &QPushButton::clicked, root, [this] { cancel_conversion(); });
    // toggled, not clicked: the keyboard and assistive technology switch the box too.
    QObject::connect(same_folder_check, &QCheckBox::toggled, root, [this](bool on) {
        store(&RunSettings::same_folder, on);
        toggle_output();
    });
    QObject::connect(source_entry, &QLineEdit::textChanged, root,
                     [this](const QString& text) { store(&RunSettings::source_folder, text); });
    QObject::connect(output_entry, &QLineEdit::textChanged, root,
                     [this](const QString& text) { store(&RunSettings::output_folder, text); });
    QObject::connect(quality_slider, &QSlider::valueChanged, root,
                     [this](int value) { store(&RunSettings::quality, value); });
    QObject::connect(density_slider, &QSlider::valueChanged, root,
                     [this](int value) { store(&RunSettings::density, value); });
}

template <typename Field, typename Value>
void PsdToJpgApp::store(Field RunSettings::*field, Value value) {
    const std::lock_guard lock(settings_mutex);
    shown_settings.*field = value;
}

RunSettings PsdToJpgApp::settings() const {
    const std::lock_guard lock(settings_mutex);
    return shown_settings;
}

void PsdToJpgApp::toggle_output() {
    const bool separate = !same_folder_check->isChecked();
    output_entry->setEnabled(separate);
    output_button->setEnabled(separate);
}

QString PsdToJpgApp::ask_for_folder(const QString& title) {
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    if (!native_folder_dialog)
        options |= QFileDialog::DontUseNativeDialog;
    return QFileDialog::getExistingDirectory(root, title, QString(), options);
}

void PsdToJpgApp::choose_source() {
    const QString folder = ask_for_folder(QStringLiteral("変換元フォルダを選択"));
    if (!folder.isEmpty())
        source_entry->setText(QDir::toNativeSeparators(folder));
}

void PsdToJpgApp::choose_output() {
    const QString folder = ask_for_folder(QStringLiteral("出力先フォルダを選択"));
    if (!folder.isEmpty())
        output_entry->setText(QDir::toNativeSeparators(folder));
}

bool PsdToJpgApp::drop_folder(QDropEvent* event) {
    const QString folder = dropped_folder(event->mimeData()->urls());
    if (folder.isEmpty()) {
        event->ignore();
        return true;
    }
    event->acceptProposedAction();
    if (event->type() != QEvent::Drop)
        return true;
    if (output_group->geometry().contains(event->position().toPoint())) {
        output_entry->setText(folder);
        same_folder_check->setChecked(false);
    } else {
        source_entry->setText(folder);
    }
    return true;
}

void PsdToJpgApp::log(const QString& text) {
    log_box->appendPlainText(text);
    QScrollBar* bar = log_box->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void PsdToJpgApp::set_status(const QString& text) {
    post_to_ui({UiUpdate::Kind::Status, {}, text, 0});
}

void PsdToJpgApp::add_to_log(const QString& text) {
    post_to_ui({UiUpdate::Kind::Log, {}, text, 0});
}

void PsdToJpgApp::set_files_done(int files_done) {
    post_to_ui({UiUpdate::Kind::Progress, {}, {}, files_done});
}

void PsdToJpgApp::update_progress(int value) {
    progress->setValue(value);
    taskbar->show_value(value, progress->maximum());
}

void PsdToJpgApp::post_to_ui(std::function<void()> task) {
    post_to_ui({UiUpdate::Kind::Task, std::move(task), {}, 0});
}

void PsdToJpgApp::post_to_ui(UiUpdate update) {
    bool first = false;
    {
        const std::lock_guard lock(posted_mutex);
        posted.push_back(std::move(update));
        first = !run_due;
        run_due = true;
    }
    if (!first)
        return;
    // Run at once when a frame has passed since the last run, else when it has.
    QMetaObject::invokeMethod(
        frame_timer,
        [this] {
            const qint64 wait = since_run.isValid() ? frame_ms - since_run.elapsed() : 0;
            if (wait > 0)
                frame_timer->start(static_cast<int>(wait));
            else
                run_posted();
        },
        Qt::QueuedConnection);
}

void PsdToJpgApp::run_posted() {
    std::vector<UiUpdate> items;
    {
        const std::lock_guard lock(posted_mutex);
        items.swap(posted);
        run_due = false;
    }
    since_run.start();
    // Log, status and progress are separate controls: gathered until a plain task comes, they
    // end as they would have one by one.
    QStringList lines;
    const UiUpdate* status = nullptr;
    const UiUpdate* progress_value = nullptr;
    const auto show = [&] {
        if (!lines.isEmpty())
            log(lines.join(u'\n'));
        if (status)
            status_label->setText(status->text);
        if (progress_value)
            update_progress(progress_value->value);
        lines.clear();
        status = nullptr;
        progress_value = nullptr;
    };
    for (UiUpdate& item : items) {
        switch (item.kind) {
        case UiUpdate::Kind::Log:
            lines.append(item.text);
            break;
        case UiUpdate::Kind::Status:
            status = &item;
            break;
        case UiUpdate::Kind::Progress:
            progress_value = &item;
            break;
        case UiUpdate::Kind::Task:
            show();
            item.task();
            break;
        }
    }
    show();
}

void PsdToJpgApp::start_conversion() {
    const RunSettings run = settings();
    // One kind of separator in every path of the run, however the folder was typed.
    const QString source = QDir::toNativeSeparators(run.source_folder.trimmed());
    if (source.isEmpty()) {
        QMessageBox::critical(root, QStringLiteral("エラー"), bad_source_text());
        return;
    }
    cancel_flag = false;
    before_start = {status_label->text(), progress->value(), progress->maximum()};
    run_button->setEnabled(false);
    cancel_button->setEnabled(true);
    // Busy until the files are known.
    progress->setRange(0, 0);
    taskbar->show_state(TaskbarButton::State::Busy);
    if (worker.joinable())
        worker.join();
    worker = std::thread(&PsdToJpgApp::prepare_and_convert, this, source, run);
}

void PsdToJpgApp::prepare_and_convert(const QString& source, const RunSettings& run) {
    const PreparedRun prepared =
        prepare_run(source, run, file_system, *this, [this] { return cancel_flag || closing; });
    switch (prepared.end) {
    case PreparedRun::End::Stopped:
        // Closing the window ends the program: nothing is left to show.
        if (!closing)
            end_cancelled_start();
        return;
    case PreparedRun::End::Refused:
        return refuse_start(prepared.refusal);
    case PreparedRun::End::Ready:
        break;
    }
    const int total = static_cast<int>(prepared.psd_files.size());
    post_to_ui([this, total] {
        progress->setRange(0, total);
        progress->setValue(0);
        taskbar->show_state(TaskbarButton::State::Normal);
        taskbar->show_value(0, total);
    });
    convert_all(prepared.psd_files);
}

void PsdToJpgApp::refuse_start(const Refusal& refusal) {
    post_to_ui([this, refusal] {
        end_start();
        if (refusal.box == Refusal::Box::Error)
            QMessageBox::critical(root, QStringLiteral("エラー"), refusal.text);
        else
            QMessageBox::information(root, QStringLiteral("情報"), refusal.text);
    });
}

void PsdToJpgApp::end_run() {
    // The worker's last act was to post what calls this; the thread itself is joined at the next
    // start or when the window goes. Joined here, the window would wait, without a bound, for
    // the thread's own end (under Wine its detach from every library), which it need not.
    run_button->setEnabled(true);
    cancel_button->setEnabled(false);
    taskbar->show_state(TaskbarButton::State::None);
}

void PsdToJpgApp::end_start() {
    end_run();
    status_label->setText(before_start.status);
    progress->setRange(0, before_start.progress_maximum);
    progress->setValue(before_start.progress_value);
}

void PsdToJpgApp::end_cancelled_start() {
    set_status(cancelled_text(0, 0));
    post_to_ui([this] {
        // No files: an empty bar, not the busy one.
        progress->setRange(0, 1);
        progress->setValue(0);
        finish(0, 0, 0);
    });
}

void PsdToJpgApp::cancel_conversion() {
    cancel_flag = true;
    // What the worker has reported so far comes before the request in the log.
    run_posted();
    log(QStringLiteral("キャンセルが要求されました。現在のファイル処理完了後に停止します。"));
}

void PsdToJpgApp::convert_all(const QStringList& psd_files) {
    const int total = static_cast<int>(psd_files.size());
    RunTally tally;
    {
        BatchRun run{psd_files,
                     {magick_path, launch_options, time_limit, converter_environment(magick_path)},
                     [this] { return settings(); },
                     &closing};
        run.setup.font_map_found_from_any_folder = font_map_found_from_any_folder(magick_path);
        run.setup.cmyk_profile = read_cmyk_profile(ghostscript_cmyk_profile_path(magick_path));
        // One scratch folder for the run, emptied after each file, removed at its end, before
        // the end is reported. Without it, each conversion makes its own and reports the error
        // if it cannot.
        const std::unique_ptr<QTemporaryDir> scratch = make_scratch_folder();
        if (scratch->isValid())
            run.setup.scratch_folder = scratch->path();
        for (int i = 1; i <= total; ++i) {
            if (cancel_flag) {
                set_status(cancelled_text(i - 1, total));
                break;
            }
            const int failed_before = tally.failed;
            if (pass_file(run, i, tally, *this) == PassEnd::Stopped)
                return;
            // The first failure turns the taskbar button red for the rest of the run.
            if (failed_before == 0 && tally.failed > 0)
                post_to_ui([this] { taskbar->show_state(TaskbarButton::State::Failed); });
        }
    }
    post_to_ui([this, success = tally.success, failed = tally.failed, total] {
        finish(success, failed, total);
    });
}

void PsdToJpgApp::finish(int success, int failed, int total) {
    end_run();
    // The user has turned to another window while the run went on.
    if (!root->isActiveWindow())
        taskbar->flash();
    if (cancel_flag) {
        status_label->setText(QStringLiteral("中断されました（成功 %1 / 失敗 %2 / 全 %3）")
                                  .arg(success)
                                  .arg(failed)
                                  .arg(total));
        return;
    }
    status_label->setText(QStringLiteral("完了！ 成功 %1 件 / 失敗 %2 件 / 全 %3 件")
                              .arg(success)
                              .arg(failed)
                              .arg(total));
    QMessageBox::information(
        root, QStringLiteral("完了"),
        QStringLiteral("変換が完了しました。\n成功: %1 件\n失敗: %2 件").arg(success).arg(failed));
}
