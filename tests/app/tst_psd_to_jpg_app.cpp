// The window as a user meets it: its controls, and whole runs from the start button to the end,
// with the stand-in converter shipped beside the test as bin/magick.exe.

#include "app_probe.h"
#include "memory_file_system.h"
#include "recording_taskbar.h"
#include "test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// What ModalCatcher copies from a dialog before it closes it. For a folder chooser the title alone
// is filled in.
struct SeenDialog {
    QString title;
    QString text;
    QString log; // the log view's text while the dialog was open
};

// Answers modal dialogs as a user would. It polls from before the action that opens one, so
// the dialog's own event loop keeps it running.
class ModalCatcher : public QObject {
  public:
    // With no folder given, a folder chooser is cancelled instead of accepted. With no log_box
    // given, the log text of each dialog seen stays empty.
    explicit ModalCatcher(QString folder_to_choose = {}, const QPlainTextEdit* log_box = nullptr)
        : folder(std::move(folder_to_choose)), log(log_box) {
        connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        // The timer belongs to the UI thread, so a catcher has to be made before the click: a
        // dialog that opens inside click() blocks the test's own code until a tick answers it.
        timer.start(5);
    }

    QList<SeenDialog> seen;

  private:
    // One tick answers at most one dialog. With none open the active modal widget is null, both
    // casts give null, and the tick does nothing.
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Copied before accept(), after which the code that opened the box goes on and may
            // change the log or destroy the box.
            seen.append({box->windowTitle(), box->text(), log ? log->toPlainText() : QString()});
            box->accept();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            seen.append({dialog->windowTitle(), {}, {}});
            if (folder.isEmpty()) {
                dialog->reject();
            } else {
                dialog->setDirectory(folder);
                // QFileDialog makes its own accept protected, so it is called by name through the
                // slot inherited from QDialog. The directory set just before is what the dialog
                // then returns.
                QMetaObject::invokeMethod(dialog, "accept");
            }
        }
    }

    QString folder;
    const QPlainTextEdit* log;
    QTimer timer;
};

// Lists as the system does, but a folder named "blocked" waits at the gate first and, when
// unreadable, then fails as a folder without access does.
ListFolder listing_through(const std::shared_ptr<Gate>& gate, bool unreadable) {
    // The gate is captured as a shared pointer by value: a listing left waiting by a cancelled run
    // still holds a live gate after the test has dropped its own pointer.
    return [gate, unreadable](const QString& folder, std::vector<ListedEntry>& entries,
                              QString* reason) {
        // Compares the last part of the path alone, so src/blocked waits while src itself is
        // listed at once.
        if (QFileInfo(folder).fileName() == "blocked") {
            gate->pass();
            if (unreadable) {
                *reason = QStringLiteral("アクセスが拒否されました。");
                // Returns with entries untouched, so a file lying in the blocked folder is not
                // found by the scan.
                return false;
            }
        }
        return list_folder(folder, entries, reason);
    };
}

// One state the window can show during a run. All three values are compared together, so a change
// in any one of them makes a new state.
struct Snapshot {
    QString status;
    QString log;
    int progress;
    bool operator==(const Snapshot&) const = default;
};

// Records the window's state before each event the UI thread handles, so the test sees every
// state the window could have painted, in the order they came.
class TaskWatcher : public QObject {
  public:
    // Keeps a reference to the probe, not a copy, so the probe has to outlive the watcher.
    explicit TaskWatcher(const PsdToJpgAppProbe& watched) : app(watched) {
        // A filter on the application object is asked before events reach their receivers,
        // whichever widget they are for, so the watcher need not know which widgets a run touches.
        qApp->installEventFilter(this);
    }

    // The filter runs before an event, so what the last event changed is not in taken yet; the
    // present state is added for that. If it equals the last one taken, it is merged: taken A, B
    // with B showing now gives A, B. Works on a copy, so calling it does not disturb the
    // recording.
    QList<Snapshot> states() {
        QList<Snapshot> all = taken;
        all.append(now());
        QList<Snapshot> distinct;
        for (const Snapshot& s : all) {
            if (distinct.isEmpty() || !(distinct.last() == s))
                distinct.append(s);
        }
        return distinct;
    }

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* /*event*/) override {
        const Snapshot state = now();
        if (taken.isEmpty() || !(taken.last() == state))
            taken.append(state);
        // False lets the event go on to its receiver; true would swallow it and freeze the window.
        return false;
    }

  private:
    Snapshot now() const {
        return {app.status_label->text(), app.log_box->toPlainText(), app.progress->value()};
    }

    const PsdToJpgAppProbe& app;
    QList<Snapshot> taken;
};

const QString shipped_line_prefix = QStringLiteral("使用中のImageMagick: ");
const QString system_line =
    QStringLiteral("使用中のImageMagick: システムPATH上のもの（同梱版は見つかりませんでした）");
const QString cancel_line =
    QStringLiteral("キャンセルが要求されました。現在のファイル処理完了後に停止します。");

// Starts the program as its main runs it, with the start button pressed on src; extra adds
// the driver's other settings.
void start_driver(QProcess& program, const QString& src, const QProcessEnvironment& extra = {}) {
    // The order of the inserts decides who wins: extra overrides the inherited variables and the
    // source, and the platform, set last, overrides them all. The inherited part also carries
    // FAKE_MAGICK_RECORD from init, so a converter started by the driver writes to this test's
    // record.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PSD2JPG_DRIVER_SOURCE", src);
    environment.insert(extra);
#ifdef Q_OS_WIN
    // Windows asks a program to end by sending WM_CLOSE to its windows (as
    // QProcess::terminate does), which only a real window receives.
    environment.insert("QT_QPA_PLATFORM", "windows");
#else
    environment.insert("QT_QPA_PLATFORM", "offscreen");
#endif
    program.setProcessEnvironment(environment);
    // Returns before the program is known to run, so callers wait for it with waitForStarted.
    program.start(CLOSE_DRIVER, QStringList());
}

// How long the program may take to end when asked: what it was doing when asked lasts far
// longer (a converter that sleeps ten minutes, a listing that never answers), so this tells
// an end that waited for it from one that did not. Under Wine on a busy machine the teardown
// alone has taken more than 15 s.
constexpr int program_end_limit = hang_limit_ms;

} // namespace

class TestPsdToJpgApp : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void start_up_state();
    void converter_line();
    void converter_line_beside_a_copy_data();
    void converter_line_beside_a_copy();
    void layout_fits_the_fixed_window();
    void controls_named_and_in_row_order();
    void toggle_output_keeps_text();
    void folder_choosers_data();
    void folder_choosers();
    void log_and_status();
    void start_errors_data();
    void start_errors();
    void output_folder_created_when_no_files();
    void run_of_three_files();
    void cancel_during_a_file_data();
    void cancel_during_a_file();
    void settings_apply_from_next_file();
    void output_folder_mode();
    void shared_targets_data();
    void shared_targets();
    void unreadable_folders_data();
    void unreadable_folders();
    void dropped_items_data();
    void dropped_items();
    void folders_past_260_characters();
    void real_converter_end_to_end_data();
    void real_converter_end_to_end();
    void closing_during_a_run_data();
    void closing_during_a_run();
    void slow_scan_data();
    void slow_scan();
    void closing_during_the_scan_data();
    void closing_during_the_scan();
    void unanswered_folder_calls_data();
    void unanswered_folder_calls();
    void taskbar_follows_the_run_data();
    void taskbar_follows_the_run();

  private:
    std::unique_ptr<QWidget> root;
    std::unique_ptr<PsdToJpgApp> app;
    std::unique_ptr<PsdToJpgAppProbe> in;
    std::unique_ptr<QTemporaryDir> dir;
    QString record;
    // Set by tests that hold a folder call back. It is a member so that cleanup can open it even
    // when a failed check has left the test early.
    std::shared_ptr<Gate> gate;
};

// The order follows the dependencies: the application is built on the root widget, and the probe
// copies pointers and references out of the application.
void TestPsdToJpgApp::init() {
    root = std::make_unique<QWidget>();
    app = std::make_unique<PsdToJpgApp>(root.get());
    in = std::make_unique<PsdToJpgAppProbe>(*app);
    root->show();
    dir = std::make_unique<QTemporaryDir>();
    record = dir->filePath("record");
    // Set in this process's own environment, from which the converters it starts inherit it.
    qputenv("FAKE_MAGICK_RECORD", QFile::encodeName(record));
}

void TestPsdToJpgApp::cleanup() {
    // What the program left waiting at the gate ends now, not with the process.
    if (gate)
        gate->release();
    // Taken down in the reverse of init: the probe refers into the application, and the
    // application works on the root widget. The folder goes last, when the application no longer
    // uses the files in it. A test that has already destroyed the window leaves null pointers
    // here, and resetting those does nothing.
    gate.reset();
    in.reset();
    app.reset();
    root.reset();
    dir.reset();
    qunsetenv("FAKE_MAGICK_RECORD");
}

void TestPsdToJpgApp::start_up_state() {
    QCOMPARE(root->windowTitle(), QStringLiteral("PSD / EPS → JPG 一括変換ツール"));
    QCOMPARE(root->size(), QSize(600, 450));
    // Minimum and maximum are the same size, which is what keeps the user from resizing the
    // window.
    QCOMPARE(root->minimumSize(), QSize(600, 450));
    QCOMPARE(root->maximumSize(), QSize(600, 450));
    QVERIFY(in->run_button->isEnabled());
    QVERIFY(!in->cancel_button->isEnabled());
    QVERIFY(in->same_folder_check->isChecked());
    QVERIFY(!in->output_entry->isEnabled());
    QVERIFY(!in->output_button->isEnabled());
    QCOMPARE(in->source_entry->text(), QString());
    QCOMPARE(in->output_entry->text(), QString());
    QCOMPARE(in->quality_slider->value(), 90);
    QCOMPARE(in->quality_slider->minimum(), 10);
    QCOMPARE(in->quality_slider->maximum(), 100);
    QCOMPARE(in->density_slider->value(), 300);
    QCOMPARE(in->density_slider->minimum(), 72);
    QCOMPARE(in->density_slider->maximum(), 600);
    QCOMPARE(in->progress->value(), 0);
    QCOMPARE(in->status_label->text(), QStringLiteral("待機中"));
    QCOMPARE(in->log_box->toPlainText(), QString());
    QVERIFY(in->log_box->isReadOnly());
    QVERIFY(!in->cancel_flag);

    // Each slider shows its value beside it.
    const auto shown = [this] {
        // Gathers the texts of all labels, so the test need not know which label belongs to which
        // slider. contains on the list compares whole texts: a label "1300" would not pass for
        // "300".
        QStringList texts;
        for (const QLabel* label : root->findChildren<QLabel*>())
            texts.append(label->text());
        return texts;
    };
    QVERIFY(shown().contains("90"));
    QVERIFY(shown().contains("300"));
    in->quality_slider->setValue(75);
    QVERIFY(shown().contains("75"));
}

void TestPsdToJpgApp::converter_line() {
    // Run as a copy by converter_line_beside_a_copy, which says what to expect.
    const QString expected = qEnvironmentVariable("PSD2JPG_EXPECTED_LINE");
    // Two ways to run: within the whole test the variable is unset and the converter beside this
    // executable is expected; in the copy started by the next test the variable holds the exact
    // line to find.
    if (expected.isEmpty()) {
        // Here, the stand-in is shipped beside this test as bin/magick.exe.
        const QString shipped =
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/bin/magick.exe");
        QCOMPARE(in->magick_path, shipped);
        QCOMPARE(in->engine_text->text(), shipped_line_prefix + shipped);
    } else {
        QCOMPARE(in->engine_text->text(), expected);
    }
}

void TestPsdToJpgApp::converter_line_beside_a_copy_data() {
    QTest::addColumn<bool>("shipped");
    QTest::newRow("bin/magick.exe beside the copy") << true;
    QTest::newRow("nothing beside the copy") << false;
}

void TestPsdToJpgApp::converter_line_beside_a_copy() {
    // The variable is set for the copy alone. Without this, a copy run with all its tests would
    // make and start further copies.
    if (!qEnvironmentVariableIsEmpty("PSD2JPG_EXPECTED_LINE"))
        QSKIP("this is the copy");
    QFETCH(bool, shipped);
    const QString copy =
        dir->filePath("copy/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // A folder holding nothing but the copied executable, so whether a converter is found beside
    // it depends on the row and not on this test's own bin folder.
    QVERIFY(QDir().mkpath(dir->filePath("copy")));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QString expected = system_line;
    if (shipped) {
        QVERIFY(QDir().mkpath(dir->filePath("copy/bin")));
        QVERIFY(QFile::copy(FAKE_MAGICK, dir->filePath("copy/bin/magick.exe")));
        expected =
            shipped_line_prefix + QDir::toNativeSeparators(dir->filePath("copy/bin/magick.exe"));
    }
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PSD2JPG_EXPECTED_LINE", expected);
    run.setProcessEnvironment(environment);
    // From another working directory: the executable's own folder decides.
    run.setWorkingDirectory(QCoreApplication::applicationDirPath());
    // The argument makes Qt Test run that one function in the copy. Its exit code is the number of
    // failed tests, so 0 means the line matched, and its output is shown when it did not.
    run.start(copy, {"converter_line"});
    QVERIFY(run.waitForFinished(30000));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardOutput().constData());
}

void TestPsdToJpgApp::layout_fits_the_fixed_window() {
    // As the user sees it: shown, and laid out again for the fonts as the screen measures them.
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Gathered for the failure message: the height each row of the layout asks for, to show which
    // one grew.
    QString rows;
    for (int i = 0; i < root->layout()->count(); ++i)
        rows += QString::number(root->layout()->itemAt(i)->minimumSize().height()) + " ";
    const QFontInfo font(root->font());
    // 450 is the window's fixed height. A layout that needs more cannot make the window grow, and
    // its rows would be squeezed.
    QVERIFY2(root->layout()->minimumSize().height() <= 450,
             qPrintable(QStringLiteral("%1 px (rows %2) with %3 at %4 px, lines of %5 px")
                            .arg(root->layout()->minimumSize().height())
                            .arg(rows, font.family())
                            .arg(font.pixelSize())
                            .arg(root->fontMetrics().lineSpacing())));
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // The log's own measure is the lines it shows, below.
        if (!widget->isVisible() || !widget->minimumSizeHint().isValid() || widget == in->log_box ||
            widget->parentWidget() == in->log_box)
            continue;
        const QString name = widget->metaObject()->className() + QStringLiteral(" ") +
                             widget->accessibleName() + widget->property("text").toString();
        // A widget lower than its minimum hint cuts off its own text. Widgets with no hint of
        // their own report an invalid size and were passed over above.
        QVERIFY2(widget->height() >= widget->minimumSizeHint().height(),
                 qPrintable(name + QStringLiteral(": %1 < %2")
                                       .arg(widget->height())
                                       .arg(widget->minimumSizeHint().height())));
        QVERIFY2(widget->geometry().bottom() <= root->height(), qPrintable(name));
    }
    // Whole lines only: a viewport of 50 px with lines of 17 px counts as 2, and the cut third
    // line is not counted.
    const int lines = in->log_box->viewport()->height() / in->log_box->fontMetrics().lineSpacing();
    QVERIFY2(lines >= 2, qPrintable(QString::number(lines)));
}

void TestPsdToJpgApp::controls_named_and_in_row_order() {
    const QList<QWidget*> in_order = {in->source_entry,   in->source_button, in->same_folder_check,
                                      in->output_entry,   in->output_button, in->quality_slider,
                                      in->density_slider, in->run_button,    in->cancel_button};
    QList<QWidget*> chain;
    QWidget* at = in->source_entry;
    // The focus chain is a ring through all the window's widgets, so the walk ends when it is back
    // at its start. Widgets outside the list, such as labels, are passed over. Comparing whole
    // lists catches a missing control as well as a misplaced one.
    do {
        if (in_order.contains(at))
            chain.append(at);
        at = at->nextInFocusChain();
    } while (at != in->source_entry);
    QCOMPARE(chain, in_order);

    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        // A screen reader speaks the accessible name, so it has to be the text the user sees on
        // the button.
        QCOMPARE(accessible->text(QAccessible::Name), button->text());
    }
}

void TestPsdToJpgApp::toggle_output_keeps_text() {
    // The box starts checked, so this first click unchecks it and opens the output row for typing.
    in->same_folder_check->click();
    QVERIFY(in->output_entry->isEnabled());
    QVERIFY(in->output_button->isEnabled());
    QTest::keyClicks(in->output_entry, "/some/out");
    in->same_folder_check->click();
    QVERIFY(!in->output_entry->isEnabled());
    QVERIFY(!in->output_button->isEnabled());
    QCOMPARE(in->output_entry->text(), QStringLiteral("/some/out"));

    // Without a click: the keyboard, and assistive technology setting the state.
    in->same_folder_check->setFocus();
    QTest::keyClick(in->same_folder_check, Qt::Key_Space);
    QVERIFY(!in->same_folder_check->isChecked());
    QVERIFY(in->output_entry->isEnabled());
    // setChecked emits toggled but not clicked, so a window that followed clicks alone would leave
    // the output row enabled here.
    in->same_folder_check->setChecked(true);
    QVERIFY(!in->output_entry->isEnabled());
    QCOMPARE(in->settings().same_folder, true);
    // The settings carry the typed folder even while same_folder is true; a reader has to look at
    // same_folder first.
    QCOMPARE(in->settings().output_folder, QStringLiteral("/some/out"));
}

void TestPsdToJpgApp::folder_choosers_data() {
    QTest::addColumn<bool>("output");
    QTest::addColumn<bool>("choose");
    QTest::newRow("source, chosen") << false << true;
    QTest::newRow("source, cancelled") << false << false;
    QTest::newRow("output, chosen") << true << true;
    QTest::newRow("output, cancelled") << true << false;
}

void TestPsdToJpgApp::folder_choosers() {
    QFETCH(bool, output);
    QFETCH(bool, choose);
    QVERIFY(QDir().mkpath(dir->filePath("picked")));
    // The entry holds a text beforehand, so that a cancelled chooser can be seen to leave it alone
    // instead of clearing it.
    QLineEdit* entry = output ? in->output_entry : in->source_entry;
    entry->setText("typed before");
    // While the box is checked the output button is disabled, and a click on it would do nothing.
    if (output)
        in->same_folder_check->setChecked(false);

    // Windows' own chooser runs outside Qt, where no test can answer it.
    in->native_folder_dialog = false;
    ModalCatcher catcher(choose ? dir->filePath("picked") : QString());
    (output ? in->output_button : in->source_button)->click();

    QCOMPARE(catcher.seen.size(), 1);
    QCOMPARE(catcher.seen[0].title, output ? QStringLiteral("出力先フォルダを選択")
                                           : QStringLiteral("変換元フォルダを選択"));
    // Both sides are brought to "/" and cleaned, so the check is about the folder and not about
    // the separators the entry shows.
    QCOMPARE(QDir::cleanPath(QDir::fromNativeSeparators(entry->text())),
             choose ? QDir::cleanPath(dir->filePath("picked")) : QStringLiteral("typed before"));
}

void TestPsdToJpgApp::log_and_status() {
    for (int i = 0; i < 30; ++i)
        app->log(QStringLiteral("line %1").arg(i));
    // One call with a line break makes two blocks: 30 lines and these 2 give the 32 checked next.
    app->log("first\nsecond");
    QCOMPARE(in->log_box->document()->blockCount(), 32);
    QVERIFY(in->log_box->toPlainText().endsWith("line 29\nfirst\nsecond"));
    QScrollBar* bar = in->log_box->verticalScrollBar();
    // The newest line is in view: each entry scrolls the log to its end.
    QCOMPARE(bar->value(), bar->maximum());

    in->log_box->setFocus();
    QTest::keyClicks(in->log_box, "typed");
    QVERIFY(!in->log_box->toPlainText().contains("typed"));

    // set_status may be called from the run's thread, so it posts the text instead of touching the
    // label. Both calls are still waiting at the next check, and once the event loop runs, the
    // later text is the one that stays.
    app->set_status("one");
    app->set_status("two");
    QCOMPARE(in->status_label->text(), QStringLiteral("待機中")); // posted, not yet run
    QTRY_COMPARE_WITH_TIMEOUT(in->status_label->text(), QStringLiteral("two"), hang_limit_ms);
}

void TestPsdToJpgApp::start_errors_data() {
    QTest::addColumn<QString>("source"); // "@" stands for the test's folder
    QTest::addColumn<bool>("same_folder");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text"); // start of the box's text

    const QString bad_source = QStringLiteral("変換元フォルダを正しく指定してください。");
    QTest::newRow("no source") << "   " << true << ""
                               << "エラー" << bad_source;
    // The blanks around the path are trimmed by the start, so the refusal here is about the file
    // and not about the spaces.
    QTest::newRow("source is a file") << " @/file.psd " << true << ""
                                      << "エラー" << bad_source;
    QTest::newRow("source missing") << "@/missing" << true << ""
                                    << "エラー" << bad_source;
    QTest::newRow("blank output") << "@/src" << false << "  "
                                  << "エラー"
                                  << "出力先フォルダを指定してください。";
    // A folder cannot be made below file.psd, which is a plain file. The expected text ends after
    // the path's line because the system's own reason, which differs between systems, follows it.
    QTest::newRow("output cannot be created")
        << "@/src" << false << "@/file.psd/out"
        << "エラー"
        << "出力先フォルダを作成できませんでした。\n" + QStringLiteral("@/file.psd/out\n");
    QTest::newRow("no files") << " @/empty " << true << ""
                              << "情報"
                              << "PSD/EPSファイルが見つかりませんでした。";
}

void TestPsdToJpgApp::start_errors() {
    QFETCH(QString, source);
    QFETCH(bool, same_folder);
    QFETCH(QString, output);
    QFETCH(QString, title);
    QFETCH(QString, text);
    const QString at = dir->path();
    QVERIFY(write_file(at + "/file.psd"));
    QVERIFY(write_file(at + "/src/a.psd"));
    QVERIFY(QDir().mkpath(at + "/empty"));

    // "@" is replaced on copies of the fetched texts; replace changes the string it is called on.
    in->source_entry->setText(QString(source).replace("@", at));
    in->same_folder_check->setChecked(same_folder);
    in->output_entry->setText(QString(output).replace("@", at));
    ModalCatcher catcher;
    in->run_button->click();

    // The folder checks run on another thread, so the box comes some time after the click, and the
    // event loop has to run until then.
    QTRY_COMPARE_WITH_TIMEOUT(catcher.seen.size(), 1, hang_limit_ms);
    QCOMPARE(catcher.seen[0].title, title);
    QVERIFY2(catcher.seen[0].text.startsWith(QString(text).replace("@", at)),
             qPrintable(catcher.seen[0].text));
    QVERIFY(in->run_button->isEnabled());
    QVERIFY(!in->cancel_button->isEnabled());
    QCOMPARE(in->progress->value(), 0);
    // A maximum of 100 shows that the bar has left its busy state, in which the maximum is 0.
    QCOMPARE(in->progress->maximum(), 100);
    QCOMPARE(in->status_label->text(), QStringLiteral("待機中"));
    QCOMPARE(in->log_box->toPlainText(), QString());
    // No record file: the refusal came before any converter was started, although src holds a
    // convertible file.
    QVERIFY(!QFile::exists(record));
}

void TestPsdToJpgApp::output_folder_created_when_no_files() {
    QVERIFY(QDir().mkpath(dir->filePath("empty")));
    in->source_entry->setText(dir->filePath("empty"));
    in->same_folder_check->setChecked(false);
    // Three levels that do not exist yet, with blanks around them: the path is trimmed and the
    // parents are made too. prepare_run makes the output folder before it scans, so it is there
    // even though the search then finds nothing.
    in->output_entry->setText("  " + dir->filePath("new/deeper/out") + "  ");
    ModalCatcher catcher;
    in->run_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(catcher.seen.size(), 1, hang_limit_ms);
    QCOMPARE(catcher.seen[0].title, QStringLiteral("情報"));
    QVERIFY(QFileInfo(dir->filePath("new/deeper/out")).isDir());
}

void TestPsdToJpgApp::run_of_three_files() {
    // Files before sub-folders, so the order is fixed.
    QVERIFY(write_file(dir->filePath("src/a.psd")));
    QVERIFY(write_file(dir->filePath("src/s/b.eps"), "stderr broken file\nscratch\nexit 1"));
    QVERIFY(write_file(dir->filePath("src/s/t/C.PSD"), "scratch"));
    in->source_entry->setText(dir->filePath("src"));
    // The run's scratch folder is made here, and must be gone with what the converter left.
    const QString tmp = dir->filePath("tmp");
    QVERIFY(QDir().mkpath(tmp));
    const ScopedVariable tmp_variable(temp_variable(), tmp);
    // Made before the click, so that the waiting state is among those recorded; the check on the
    // first state below relies on it.
    TaskWatcher watcher(*in);
    ModalCatcher catcher;
    in->run_button->click();
    // Checked right after the click, without running the event loop: the buttons have to change
    // within the click itself, or a second click could start another run.
    QVERIFY(!in->run_button->isEnabled());
    QVERIFY(in->cancel_button->isEnabled());
    QVERIFY(wait_for_run_end(in->run_button));
    QCOMPARE(in->progress->maximum(), 3);

    const QString done_a = "✓ 完了: a.psd";
    const QString failed_b = done_a + "\n✗ 失敗: b.eps - broken file";
    const QString done_c = failed_b + "\n✓ 完了: C.PSD";
    const QString final_status = completed_status(2, 1, 3);
    // The start state, then three steps a file in the order pass_file reports them: status line,
    // log entry, progress. The final status closes the list, so three files give 1 + 3 x 3 + 1 =
    // 11 states.
    const QList<Snapshot> expected = {
        {"待機中", "", 0},
        {"処理中 (1/3): a.psd", "", 0},
        {"処理中 (1/3): a.psd", done_a, 0},
        {"処理中 (1/3): a.psd", done_a, 1},
        {"処理中 (2/3): b.eps", done_a, 1},
        {"処理中 (2/3): b.eps", failed_b, 1},
        {"処理中 (2/3): b.eps", failed_b, 2},
        {"処理中 (3/3): C.PSD", failed_b, 2},
        {"処理中 (3/3): C.PSD", done_c, 2},
        {"処理中 (3/3): C.PSD", done_c, 3},
        {final_status, done_c, 3},
    };
    // Updates that come faster than the screen refreshes are shown together, so some steps may
    // never be seen; what is seen comes in this order and ends in the final state. The search's
    // own status lines come before the first file.
    QList<Snapshot> states = watcher.states();
    const auto searching = [](const Snapshot& s) { return s.status.startsWith("検索中… "); };
    const qsizetype first_file =
        std::find_if(states.begin(), states.end(),
                     [](const Snapshot& s) { return s.status.startsWith("処理中"); }) -
        states.begin();
    // Once a file is being converted, no late status of the search may replace its line. After
    // this check the search's states can be dropped, as their number depends on timing.
    QVERIFY(std::none_of(states.begin() + first_file, states.end(), searching));
    states.removeIf(searching);
    qsizetype next = 0;
    // Checks that the seen states are a subsequence of the expected ones. next moves forward only:
    // states 0, 3 and 10 pass, while state 1 after state 3 drives next to 11, past the end, and
    // fails.
    for (const Snapshot& state : states) {
        while (next < expected.size() && !(expected[next] == state))
            ++next;
        QVERIFY2(next < expected.size(), qPrintable(QStringLiteral("out of order: %1 | %2 | %3")
                                                        .arg(state.status, state.log)
                                                        .arg(state.progress)));
    }
    QCOMPARE(states.first(), expected.first());
    QCOMPARE(states.last(), expected.last());

    QCOMPARE(catcher.seen.size(), 1);
    QCOMPARE(catcher.seen[0].title, QStringLiteral("完了"));
    QCOMPARE(catcher.seen[0].text, QStringLiteral("変換が完了しました。\n成功: 2 件\n失敗: 1 件"));
    // Hidden entries are listed too, so neither the run's own folder nor a scratch file can be
    // overlooked.
    QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QVERIFY(!in->cancel_button->isEnabled());
    QVERIFY(QFile::exists(dir->filePath("src/a.jpg")));
    QVERIFY(QFile::exists(dir->filePath("src/s/t/C.jpg")));
    QVERIFY(!QFile::exists(dir->filePath("src/s/b.jpg")));
}

void TestPsdToJpgApp::cancel_during_a_file_data() {
    QTest::addColumn<int>("files");   // the first of a.psd, s/b.psd, s/t/c.psd
    QTest::addColumn<int>("presses"); // of the cancel button while b.psd is converted
    QTest::newRow("second of three") << 3 << 1;
    // Two files, so the cancel falls into the last one and nothing is left to skip; the run has to
    // end as interrupted all the same.
    QTest::newRow("the last, pressed twice") << 2 << 2;
}

void TestPsdToJpgApp::cancel_during_a_file() {
    QFETCH(int, files);
    QFETCH(int, presses);
    // b.psd's conversion lasts until the test has pressed cancel.
    const QString pressed = dir->filePath("cancel pressed");
    for (const QString& source : QStringList{"a.psd", "s/b.psd", "s/t/c.psd"}.mid(0, files)) {
        // "await" holds the converter until the named file exists. That makes the order certain:
        // b.psd is still being converted when cancel is pressed, however slow the machine is.
        QVERIFY(write_file(dir->filePath("src/" + source),
                           source == "s/b.psd" ? "await " + pressed.toUtf8() : QByteArray()));
    }
    in->source_entry->setText(dir->filePath("src"));
    ModalCatcher catcher;
    in->run_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(in->status_label->text(),
                              QStringLiteral("処理中 (2/%1): b.psd").arg(files), hang_limit_ms);
    QStringList log{"✓ 完了: a.psd"};
    for (int i = 0; i < presses; ++i) {
        in->cancel_button->click();
        // The button stays enabled after a press, and a further press logs the same line again:
        // two presses, two lines.
        QVERIFY(in->cancel_button->isEnabled());
        log.append(cancel_line);
    }
    log.append("✓ 完了: b.psd");
    QVERIFY(write_file(pressed));
    QVERIFY(wait_for_run_end(in->run_button));

    // The file under way is finished and logged, the next one never started; no box.
    QCOMPARE(in->log_box->toPlainText(), log.join("\n"));
    QCOMPARE(in->progress->value(), 2);
    QCOMPARE(in->progress->maximum(), files);
    // Both files converted before the cancel took effect count as successes, and the total stays
    // that of the whole run: 2 of 3 in the first row, 2 of 2 in the second.
    QCOMPARE(in->status_label->text(), interrupted_status(2, 0, files));
    QCOMPARE(catcher.seen.size(), 0);
    QCOMPARE(recorded_runs(record).size(), 2);
    QVERIFY(!QFile::exists(dir->filePath("src/s/t/c.jpg")));

    // A new start runs normally and keeps the old lines.
    QVERIFY(run_and_wait(in->run_button));
    QVERIFY(!in->cancel_flag);
    // Lines of the first run plus one for each file of the second: 3 + 3 with one press and three
    // files, 4 + 2 with two presses and two files.
    QCOMPARE(in->log_box->document()->blockCount(), log.size() + files);
    QVERIFY(in->log_box->toPlainText().startsWith(log.join("\n") + "\n"));
    QCOMPARE(in->status_label->text(), completed_status(files, 0, files));
    QCOMPARE(catcher.seen.size(), 1);
    // Two launches before the cancel, then one for each file: 5 in the first row, 4 in the second.
    QCOMPARE(recorded_runs(record).size(), 2 + files);
}

void TestPsdToJpgApp::settings_apply_from_next_file() {
    // a.eps's converter, once started with its settings, lasts until they have been changed.
    const QString changed = dir->filePath("settings changed");
    QVERIFY(write_file(dir->filePath("src/a.eps"), "await " + changed.toUtf8()));
    QVERIFY(write_file(dir->filePath("src/s/b.eps")));
    in->source_entry->setText(dir->filePath("src"));
    ModalCatcher catcher;
    in->run_button->click();
    // A recorded run shows that a.eps's converter has its arguments already, so the new slider
    // values come too late for it.
    QTRY_COMPARE_WITH_TIMEOUT(recorded_runs(record).size(), 1, hang_limit_ms);
    in->quality_slider->setValue(55);
    in->density_slider->setValue(150);
    QVERIFY(write_file(changed));
    QVERIFY(wait_for_run_end(in->run_button));

    // The first file keeps 300 and 90 although it was still running when the sliders moved; the
    // second one takes 150 and 55.
    QCOMPARE(recorded_image_arguments(record),
             (QList<QStringList>{{"-density", "300", "-quality", "90"},
                                 {"-density", "150", "-quality", "55"}}));
}

void TestPsdToJpgApp::output_folder_mode() {
    QVERIFY(write_file(dir->filePath("src/a/x.psd")));
    QVERIFY(write_file(dir->filePath("src/b/y.eps")));
    in->source_entry->setText(dir->filePath("src"));
    in->same_folder_check->setChecked(false);
    in->output_entry->setText(dir->filePath("out"));
    ModalCatcher catcher;
    QVERIFY(run_and_wait(in->run_button));
    // Sources from two folders end up side by side in the one output folder; their sub-folders are
    // not made again there.
    QStringList outputs = QDir(dir->filePath("out")).entryList(QDir::Files);
    outputs.sort();
    QCOMPARE(outputs, (QStringList{"x.jpg", "y.jpg"}));
    QVERIFY(!QFile::exists(dir->filePath("src/a/x.jpg")));
}

void TestPsdToJpgApp::shared_targets_data() {
    QTest::addColumn<QStringList>("sources"); // under src, converted with these directives:
    QTest::addColumn<QStringList>("directives");
    QTest::addColumn<bool>("same_folder"); // otherwise into out
    QTest::addColumn<QString>("old_jpg");  // a JPEG there before the run, under the test folder
    QTest::addColumn<QStringList>("logs"); // the log, any of these; "@" stands for src
    QTest::addColumn<int>("launches");

    // Filled with the refused source, the earlier source and the target's name, in that order, as
    // shared_target_line does.
    const QString keep = QStringLiteral(
        "✗ エラー: %1 - この実行で %2 から書き出した %3 を上書きしないため、変換しませんでした。");
    // Files of one folder come in the system's listing order, so either may be first.
    QTest::newRow("same folder: logo.psd beside logo.eps")
        << QStringList{"logo.psd", "logo.eps"} << QStringList{"", ""} << true << ""
        << QStringList{"✓ 完了: logo.psd\n" + keep.arg("logo.eps", "logo.psd", "logo.jpg"),
                       "✓ 完了: logo.eps\n" + keep.arg("logo.psd", "logo.eps", "logo.jpg")}
        << 1;
    // Both sources are called cover.psd, so the message names the earlier one by its whole path. A
    // folder's own files come before its sub-folders, so the order is fixed and one log is enough.
    QTest::newRow("output folder: one name in two folders")
        << QStringList{"cover.psd", "b/cover.psd"} << QStringList{"", ""} << false << ""
        << QStringList{"✓ 完了: cover.psd\n" + keep.arg("cover.psd", "@/cover.psd", "cover.jpg")}
        << 1;
    // "exit 1" fails without an error text, which leaves the reason after the dash empty. A
    // failure does not claim logo.jpg, so the second source is converted as well: 2 launches.
    QTest::newRow("an earlier failure leaves the target free")
        << QStringList{"logo.psd", "b/logo.eps"} << QStringList{"exit 1", ""} << false << ""
        << QStringList{"✗ 失敗: logo.psd - \n✓ 完了: logo.eps"} << 2;
    // A JPEG left from earlier was not written by this run, so it counts as free and is replaced.
    QTest::newRow("a JPEG from before the run is replaced")
        << QStringList{"x.psd"} << QStringList{""} << true << "src/x.jpg"
        << QStringList{"✓ 完了: x.psd"} << 1;
#ifdef Q_OS_WIN
    // The target in the message keeps the spelling of the refused source: logo.EPS would have
    // become logo.jpg and Logo.psd Logo.jpg, the same file on this system.
    QTest::newRow("case only: one file on Windows")
        << QStringList{"Logo.psd", "logo.EPS"} << QStringList{"", ""} << true << ""
        << QStringList{"✓ 完了: Logo.psd\n" + keep.arg("logo.EPS", "Logo.psd", "logo.jpg"),
                       "✓ 完了: logo.EPS\n" + keep.arg("Logo.psd", "logo.EPS", "Logo.jpg")}
        << 1;
#else
    // Here names that differ in case are different files, so neither source is refused and both
    // converters run, in either order.
    QTest::newRow("case only: two files here")
        << QStringList{"Logo.psd", "logo.EPS"} << QStringList{"", ""} << true << ""
        << QStringList{"✓ 完了: Logo.psd\n✓ 完了: logo.EPS", "✓ 完了: logo.EPS\n✓ 完了: Logo.psd"}
        << 2;
#endif
}

void TestPsdToJpgApp::shared_targets() {
    QFETCH(QStringList, sources);
    QFETCH(QStringList, directives);
    QFETCH(bool, same_folder);
    QFETCH(QString, old_jpg);
    QFETCH(QStringList, logs);
    QFETCH(int, launches);
    for (qsizetype i = 0; i < sources.size(); ++i)
        QVERIFY(write_file(dir->filePath("src/" + sources[i]), directives[i].toUtf8()));
    if (!old_jpg.isEmpty())
        QVERIFY(write_file(dir->filePath(old_jpg), "OLD"));
    // Typed with "/" even on Windows: every path of the run gets the system's separator.
    in->source_entry->setText(dir->filePath("src"));
    in->same_folder_check->setChecked(same_folder);
    // Filled in for every row; when same_folder is checked the run does not use it.
    in->output_entry->setText(dir->filePath("out"));
    ModalCatcher catcher;
    QVERIFY(run_and_wait(in->run_button));

    const QString log = in->log_box->toPlainText();
    for (QString& expected : logs)
        expected = QDir::toNativeSeparators(expected.replace("@", dir->filePath("src")));
    QVERIFY2(logs.contains(log), qUtf8Printable(log));
    // The converter never ran for a refused file, so nothing of this run was overwritten.
    QCOMPARE(recorded_runs(record).size(), launches);
    // The expected counts are read from the log's marks: a refused source has a ✗ like a failed
    // one, so a pair with one target gives 1 success and 1 failure of 2.
    QCOMPARE(in->status_label->text(),
             completed_status(log.count(u'✓'), log.count(u'✗'), sources.size()));
    // The converter's own output of 1000 bytes "J" has taken the place of "OLD".
    if (!old_jpg.isEmpty())
        QCOMPARE(read_file(dir->filePath(old_jpg)), QByteArray(1000, 'J'));
}

void TestPsdToJpgApp::unreadable_folders_data() {
    QTest::addColumn<bool>("with_a_file");
    QTest::newRow("beside a file: logged before it") << true;
    QTest::newRow("and no file: said in the message") << false;
}

void TestPsdToJpgApp::unreadable_folders() {
#ifdef Q_OS_WIN
    QSKIP("Wine cannot make a folder past the limit: it resolves every path whole");
#else
    QFETCH(bool, with_a_file);
    QVERIFY(QDir().mkpath(dir->filePath("src")));
    if (with_a_file)
        QVERIFY(write_file(dir->filePath("src/a.psd")));
    // Returns the path of the folder that cannot be listed. The file inside it may turn up neither
    // in the log nor in the counts.
    const QString too_deep = make_too_deep_tree(dir->filePath("src"), "hidden.psd");
    in->source_entry->setText(dir->filePath("src"));
    ModalCatcher catcher;
    QVERIFY(run_and_wait(in->run_button));
    // Removed before the first check, because a failed check leaves the function at once. The log
    // is still in the window, so nothing below needs the files.
    remove_tree(dir->filePath("src"));

    const QStringList lines = in->log_box->toPlainText().split(u'\n');
    QVERIFY2(lines[0].startsWith("✗ フォルダを読み込めませんでした: " + too_deep + " - "),
             qPrintable(lines[0].left(100)));
    // The text around the path takes 22 characters: 19 before it and " - " after it. More than 25
    // means that a reason of at least 4 characters follows.
    QVERIFY(lines[0].size() > too_deep.size() + 25); // the system's reason follows
    QCOMPARE(catcher.seen.size(), 1);
    if (with_a_file) {
        // The folder's line comes first because the whole scan is over, and its failures are
        // logged, before the first file is converted.
        QCOMPARE(lines.mid(1), QStringList{"✓ 完了: a.psd"});
        QCOMPARE(in->progress->maximum(), 1);
        QCOMPARE(in->status_label->text(), completed_status(1, 0, 1));
    } else {
        QCOMPARE(lines.size(), 1);
        QCOMPARE(catcher.seen[0].text,
                 QStringLiteral("PSD/EPSファイルが見つかりませんでした。\n"
                                "読み込めなかったフォルダが 1 件あります（ログを参照）。"));
    }
#endif
}

void TestPsdToJpgApp::dropped_items_data() {
    QTest::addColumn<QStringList>("items"); // "@" stands for the test's folder
    QTest::addColumn<QString>("target");    // where they are dropped
    QTest::addColumn<QString>("source");    // the fields afterwards
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("folder on the source row") << QStringList{"file:@/folder"} << "source"
                                              << "@/folder"
                                              << "typed out" << true;
    QTest::newRow("folder on the log") << QStringList{"file:@/folder"} << "log"
                                       << "@/folder"
                                       << "typed out" << true;
    QTest::newRow("folder on the output row") << QStringList{"file:@/folder"} << "output"
                                              << "typed source"
                                              << "@/folder" << true;
    QTest::newRow("file: its folder") << QStringList{"file:@/folder/a.psd"} << "source"
                                      << "@/folder"
                                      << "typed out" << true;
    // The web link is passed over, the first local item is a file and gives its folder, and the
    // test folder after it is not looked at.
    QTest::newRow("several: the first local one")
        << QStringList{"https://example.com/a.psd", "file:@/folder/a.psd", "file:@"} << "output"
        << "typed source"
        << "@/folder" << true;
    QTest::newRow("a web link") << QStringList{"https://example.com/folder"} << "source"
                                << "typed source"
                                << "typed out" << false;
    // No items at all: the drag carries nothing but the text set for every row.
    QTest::newRow("text") << QStringList{} << "output"
                          << "typed source"
                          << "typed out" << false;
}

void TestPsdToJpgApp::dropped_items() {
    QFETCH(QStringList, items);
    QFETCH(QString, target);
    QFETCH(QString, source);
    QFETCH(QString, output);
    QFETCH(bool, accepted);
    QVERIFY(write_file(dir->filePath("folder/a.psd")));
    const QString at = QDir::fromNativeSeparators(dir->path());
    in->source_entry->setText("typed source");
    in->output_entry->setText("typed out");

    QMimeData data;
    QList<QUrl> urls;
    // The five characters of "file:" are cut off and the rest becomes a local file URL, so that
    // drive letters and blanks are encoded as a real drag would have them.
    for (const QString& item : items)
        urls.append(item.startsWith("file:")
                        ? QUrl::fromLocalFile(QString(item).mid(5).replace("@", at))
                        : QUrl(item));
    data.setUrls(urls);
    // Every drag carries text as well, which an entry field would gladly take; the fields'
    // contents at the end show that none did.
    data.setText("dragged text");
    QWidget* over = target == "output" ? in->output_entry
                    : target == "log"  ? static_cast<QWidget*>(in->log_box)
                                       : in->source_entry;
    // Qt delivers a drop to the innermost widget under it that accepts drops: it must be the
    // window, not an entry field taking it as text.
    const QPoint point = over->mapTo(root.get(), over->rect().center());
    QWidget* receiver = root->childAt(point);
    // Walks up from the innermost widget as Qt does when it looks for the receiver. An entry field
    // that still accepted drops would end the walk before the window.
    while (receiver && !receiver->acceptDrops())
        receiver = receiver->parentWidget();
    QCOMPARE(receiver, root.get());

    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(root.get(), &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(root.get(), &move);
    QCOMPARE(move.isAccepted(), accepted);
    // The drop is sent even after a refused enter and move, so the refused rows also show that a
    // stray drop changes nothing.
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(root.get(), &drop);

    // Takes its text by value, since replace changes it. Texts without "@" were typed by the test
    // and are expected back as they were.
    const auto expected = [&at](QString text) {
        return text.contains("@") ? QDir::toNativeSeparators(text.replace("@", at)) : text;
    };
    QCOMPARE(in->source_entry->text(), expected(source));
    QCOMPARE(in->output_entry->text(), expected(output));
    // The box starts checked. A folder accepted on the output row unchecks it, as otherwise the
    // new output folder would not be used; all other drops leave it checked.
    QCOMPARE(in->same_folder_check->isChecked(), target != "output" || !accepted);
}

void TestPsdToJpgApp::folders_past_260_characters() {
    // Windows' old limit for a whole path; shared drives often go deeper.
    QString deep = dir->filePath("src");
    // The path grows one folder at a time, so each name stays short and just the whole passes the
    // limit. The length at that moment is part of the name, which makes the names differ.
    while (deep.size() < 400)
        deep += "/フォルダ folder " + QString::number(deep.size());
    QVERIFY(write_file(deep + "/a.psd"));
    QVERIFY(write_file(deep + "/b.eps"));
    in->source_entry->setText(dir->filePath("src"));
    in->same_folder_check->setChecked(false);
    // Lies deeper than the sources, so making the folder and writing into it go past the limit as
    // well as reading does.
    in->output_entry->setText(deep + "/out");
    ModalCatcher catcher;
    QVERIFY(run_and_wait(in->run_button));

    QVERIFY2(in->status_label->text() == completed_status(2, 0, 2),
             qUtf8Printable(in->log_box->toPlainText()));
    QCOMPARE(read_file(deep + "/out/a.jpg"), QByteArray(1000, 'J'));
    QCOMPARE(read_file(deep + "/out/b.jpg"), QByteArray(1000, 'J'));
}

void TestPsdToJpgApp::real_converter_end_to_end_data() {
    QTest::addColumn<bool>("ghostscript_beside");
    QTest::newRow("Ghostscript beside the converter, or the system's") << true;
    QTest::newRow("no Ghostscript beside it") << false;
}

void TestPsdToJpgApp::real_converter_end_to_end() {
    QFETCH(bool, ghostscript_beside);
    in->magick_path = real_magick();
    if (in->magick_path.isEmpty())
        QSKIP(no_magick_reason);
    // Laid out as the Windows package ships it, and no other Ghostscript named: the program
    // has to find the one beside the converter itself, and without it EPS fails as it would
    // on a machine without Ghostscript.
    const QString shipped_ghostscript = QStringLiteral(SHIPPED_GHOSTSCRIPT);
    if (shipped_ghostscript.isEmpty() && !ghostscript_beside)
        QSKIP("no Ghostscript is shipped for this system: EPS goes through the system's");
    const QByteArray named_ghostscript = qgetenv("MAGICK_GHOSTSCRIPT_PATH");
    // Runs however the function is left, by a failed check or a skip too, so that later tests do
    // not miss the variable taken away below.
    const auto name_it_again =
        qScopeGuard([&] { qputenv("MAGICK_GHOSTSCRIPT_PATH", named_ghostscript); });
    if (!shipped_ghostscript.isEmpty()) {
        const QString bin = dir->filePath("package/bin");
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QFile::copy(in->magick_path, bin + "/magick.exe"));
        if (ghostscript_beside) {
            QVERIFY(QDir().mkpath(bin + "/ghostscript"));
            QVERIFY(QFile::copy(shipped_ghostscript + "/gsdll64.dll",
                                bin + "/ghostscript/gsdll64.dll"));
        }
        // Points the program at the copy in the package folder, so a Ghostscript beside the
        // original converter is not beside this one.
        in->magick_path = QDir::toNativeSeparators(bin + "/magick.exe");
        qunsetenv("MAGICK_GHOSTSCRIPT_PATH");
    }
    const QString samples = QStringLiteral(SAMPLES_DIR);
    for (const char* kind : {"psd", "eps"}) {
        const QDir from(samples + "/" + kind);
        const QDir to(dir->filePath(QStringLiteral("src/") + kind));
        QVERIFY(to.mkpath("."));
        for (const QString& name : from.entryList(QDir::Files))
            QVERIFY(QFile::copy(from.filePath(name), to.filePath(name)));
    }
    in->source_entry->setText(dir->filePath("src"));
    in->same_folder_check->setChecked(false);
    in->output_entry->setText(dir->filePath("out"));
    ModalCatcher catcher;
    in->run_button->click();
    QTRY_VERIFY_WITH_TIMEOUT(in->run_button->isEnabled(), 120000);

    // ImageMagick 6 cannot read the indexed-colour PSD.
    const bool indexed = !real_magick_version().startsWith("Version: ImageMagick 6.");
    const bool eps = shipped_ghostscript.isEmpty() ? ghostscript_installed() : ghostscript_beside;
    // Six PSD and three EPS samples. All of them succeed with a Ghostscript and a converter that
    // reads indexed colour; without Ghostscript 6 succeed and 3 fail; with ImageMagick 6 and no
    // Ghostscript it is 5 and 4.
    const int converted = (indexed ? 6 : 5) + (eps ? 3 : 0);
    QCOMPARE(in->status_label->text(), completed_status(converted, 9 - converted, 9));
    const QString log = in->log_box->toPlainText();
    QCOMPARE(log.contains("✗ 失敗: 4x4_8bit_index_color.psd - "), !indexed);
    // Each EPS gets ImageMagick's reason and the run goes on.
    QCOMPARE(log.count(QRegularExpression("✗ 失敗: [^\\n]*\\.eps - [^\\n]*FailedToExecuteCommand")),
             eps ? 0 : 3);
    // One JPEG for each success: a failed conversion leaves no file behind in the output folder.
    QCOMPARE(QDir(dir->filePath("out")).entryList(QDir::Files).size(), converted);
    QCOMPARE(catcher.seen.size(), 1);
}

void TestPsdToJpgApp::closing_during_a_run_data() {
    QTest::addColumn<bool>("whole_program");
    QTest::newRow("the program, asked to end") << true;
    QTest::newRow("the window object, destroyed") << false;
}

void TestPsdToJpgApp::closing_during_a_run() {
    QFETCH(bool, whole_program);
    const QString src = dir->filePath("src");
    const QString pids = dir->filePath("pids");
    const QString tmp = dir->filePath("tmp");
    QVERIFY(QDir().mkpath(tmp));
    // The converter leaves a partial output, starts a child and then sleeps for ten minutes, so an
    // end that waited for it would run into the limit.
    QVERIFY(write_file(src + "/slow.psd", "partial\nchild\nsleep 600000"));
    QVERIFY(write_file(src + "/slow.jpg", "OLD"));
    const ScopedVariable pids_variable("FAKE_MAGICK_PIDS", pids);
    const ScopedVariable tmp_variable(temp_variable(), tmp);

    QElapsedTimer clock;
    if (whole_program) {
        QProcess program;
        start_driver(program, src);
        QVERIFY(program.waitForStarted());
        // Two lines in the file mean that both the converter and its child are running. Closing
        // any earlier would not test that both are ended.
        QTRY_COMPARE_WITH_TIMEOUT(read_file(pids).count('\n'), 2, hang_limit_ms);
        clock.start();
        program.terminate();
        QVERIFY(program.waitForFinished(program_end_limit));
        QVERIFY2(clock.elapsed() < program_end_limit, qPrintable(QString::number(clock.elapsed())));
        // A normal exit with code 0: the program closed itself when asked and was not killed or
        // brought down by its own threads.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    } else {
        in->source_entry->setText(src);
        in->run_button->click();
        QTRY_COMPARE_WITH_TIMEOUT(read_file(pids).count('\n'), 2, hang_limit_ms);
        clock.start();
        // The same order as in cleanup, which later finds these pointers null.
        in.reset();
        app.reset();
        root.reset();
        QVERIFY2(clock.elapsed() < program_end_limit, qPrintable(QString::number(clock.elapsed())));
    }

    // Neither the converter nor its child outlives the program or the window.
    QCOMPARE(first_still_alive(pids), QByteArray());
    QStringList left = QDir(src).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    // No half-written file is left beside the source, and the JPEG from before the run keeps its
    // content: a broken-off conversion does not touch its target.
    QCOMPARE(left, (QStringList{"slow.jpg", "slow.psd"}));
    QCOMPARE(read_file(src + "/slow.jpg"), QByteArray("OLD"));
    QCOMPARE(QDir(tmp).entryList({"psd2jpg-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

void TestPsdToJpgApp::slow_scan_data() {
    QTest::addColumn<bool>("top_file");     // src/a.psd, listed before the gate
    QTest::addColumn<bool>("blocked_file"); // src/blocked/b.psd, behind it
    QTest::addColumn<bool>("unreadable");   // the blocked folder fails once let through
    QTest::addColumn<bool>("cancel");       // cancelled at the gate, else let through
    QTest::addColumn<QString>("searching"); // the status line at the gate
    QTest::addColumn<QString>("final_status");
    QTest::addColumn<QStringList>("dialog"); // title and text, or nothing
    QTest::addColumn<QString>("log");        // "@" stands for src

    // At the gate src has been listed and a.psd counted, so the line says 1 file and 1 folder. The
    // blocked folder is not counted until its listing returns.
    QTest::newRow("let through: the run goes on")
        << true << true << false << false << "検索中… 1 件見つかりました（1 フォルダ）"
        << completed_status(2, 0, 2)
        << QStringList{"完了", "変換が完了しました。\n成功: 2 件\n失敗: 0 件"}
        << "✓ 完了: a.psd\n✓ 完了: b.psd";
    // The cancel comes before the number of files is known, so the status says 0 of 0, even though
    // a.psd had been found.
    QTest::newRow("cancelled: a run of no files")
        << true << true << false << true << "検索中… 1 件見つかりました（1 フォルダ）"
        << interrupted_status(0, 0, 0) << QStringList{} << cancel_line;
    QTest::newRow("let through: nothing found")
        << false << false << false << false << "検索中… 0 件見つかりました（1 フォルダ）"
        << "待機中" << QStringList{"情報", "PSD/EPSファイルが見つかりませんでした。"} << "";
    // The folder does hold b.psd, but its listing fails, so the search finds nothing and both the
    // log and the message tell of the folder.
    QTest::newRow("let through: unreadable, nothing found")
        << false << true << true << false << "検索中… 0 件見つかりました（1 フォルダ）"
        << "待機中"
        << QStringList{"情報", "PSD/EPSファイルが見つかりませんでした。\n"
                               "読み込めなかったフォルダが 1 件あります（ログを参照）。"}
        << "✗ フォルダを読み込めませんでした: @/blocked - アクセスが拒否されました。";
}

void TestPsdToJpgApp::slow_scan() {
    QFETCH(bool, top_file);
    QFETCH(bool, blocked_file);
    QFETCH(bool, unreadable);
    QFETCH(bool, cancel);
    QFETCH(QString, searching);
    QFETCH(QString, final_status);
    QFETCH(QStringList, dialog);
    QFETCH(QString, log);
    const QString src = QDir::toNativeSeparators(dir->filePath("src"));
    QVERIFY(QDir().mkpath(dir->filePath("src/blocked")));
    if (top_file)
        QVERIFY(write_file(dir->filePath("src/a.psd")));
    if (blocked_file)
        QVERIFY(write_file(dir->filePath("src/blocked/b.psd")));
    gate = std::make_shared<Gate>();
    in->file_system.list_folder = listing_through(gate, unreadable);
    in->source_entry->setText(src);
    // Given the log view, so that the log can be checked as it was while the box was open.
    ModalCatcher catcher({}, in->log_box);
    in->run_button->click();
    // One waiter: the scan's thread has reached the blocked folder and stays there until the gate
    // is opened.
    QTRY_COMPARE_WITH_TIMEOUT(gate->waiters(), 1, hang_limit_ms);

    // The window answers while the scan waits.
    QElapsedTimer answered;
    answered.start();
    qint64 ran_after = -1;
    // A task posted to the UI thread shows how soon that thread is free. It may take up to 1000 ms
    // before the test gives up, but more than 50 ms already counts as a window that hangs.
    app->post_to_ui([&] { ran_after = answered.elapsed(); });
    QTRY_VERIFY_WITH_TIMEOUT(ran_after >= 0, 1000);
    QVERIFY2(ran_after <= 50, qPrintable(QString::number(ran_after)));
    QTRY_COMPARE_WITH_TIMEOUT(in->status_label->text(), searching, hang_limit_ms);
    QVERIFY(!in->run_button->isEnabled());
    QVERIFY(in->cancel_button->isEnabled());
    // With minimum and maximum both 0 a QProgressBar shows a moving busy bar instead of a share.
    QCOMPARE(in->progress->maximum(), 0); // busy: the number of files is not known yet

    if (cancel)
        in->cancel_button->click();
    else
        gate->release();
    QVERIFY(wait_for_run_end(in->run_button));

    QCOMPARE(in->status_label->text(), final_status);
    QCOMPARE(in->log_box->toPlainText(), QDir::toNativeSeparators(QString(log).replace("@", src)));
    QVERIFY(!in->cancel_button->isEnabled());
    QCOMPARE(catcher.seen.size(), dialog.isEmpty() ? 0 : 1);
    if (!dialog.isEmpty()) {
        QCOMPARE(catcher.seen[0].title, dialog[0]);
        // The log at the time of the box equals the log at the end, so nothing was added after the
        // box had opened.
        QCOMPARE(catcher.seen[0].text, dialog[1]);
        // Lines of unreadable folders are there before the box.
        QCOMPARE(catcher.seen[0].log, in->log_box->toPlainText());
    }
    // The run has ended while the listing thread is still at the gate, which shows that the cancel
    // did not wait for it. A maximum above 0 shows that the busy bar has stopped as well.
    if (cancel) {
        // The listing is left where it waits; nothing was converted.
        QCOMPARE(gate->waiters(), 1);
        QVERIFY(!QFile::exists(record));
        QVERIFY(in->progress->maximum() > 0);
    }
}

void TestPsdToJpgApp::closing_during_the_scan_data() {
    QTest::addColumn<bool>("whole_program");
    QTest::newRow("the program, asked to end") << true;
    QTest::newRow("the window object, destroyed") << false;
}

void TestPsdToJpgApp::closing_during_the_scan() {
    QFETCH(bool, whole_program);
    const QString src = QDir::toNativeSeparators(dir->filePath("src"));
    QVERIFY(write_file(dir->filePath("src/a.psd")));
    QVERIFY(write_file(dir->filePath("src/blocked/b.psd")));

    QElapsedTimer clock;
    if (whole_program) {
        const QString marker = dir->filePath("at the gate");
        QProcessEnvironment gate_marker;
        // Makes the driver's listing of "blocked" hang for good; the marker file tells this
        // process that the hang has begun.
        gate_marker.insert("PSD2JPG_DRIVER_GATE_MARKER", marker);
        QProcess program;
        start_driver(program, src, gate_marker);
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), hang_limit_ms);
        clock.start();
        program.terminate();
        QVERIFY(program.waitForFinished(program_end_limit));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    } else {
        gate = std::make_shared<Gate>();
        // The same hang within this process, but at a gate that cleanup can open, so the thread
        // left behind ends before the next test.
        in->file_system.list_folder = listing_through(gate, false);
        in->source_entry->setText(src);
        in->run_button->click();
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiters(), 1, hang_limit_ms);
        clock.start();
        in.reset();
        app.reset();
        root.reset();
        // Nobody waited for the listing: it still waits at the gate.
        QCOMPARE(gate->waiters(), 1);
    }
    // Covers both rows, as each starts the clock just before it asks for the end.
    QVERIFY2(clock.elapsed() < program_end_limit, qPrintable(QString::number(clock.elapsed())));
    // The driver inherits the record's path, so a converter started in either row would have left
    // this file. a.psd had been found but was not converted, because the scan had not ended.
    QVERIFY(!QFile::exists(record));
    QVERIFY(!QFile::exists(dir->filePath("src/a.jpg")));
}

void TestPsdToJpgApp::unanswered_folder_calls_data() {
    QTest::addColumn<bool>("creation"); // the output folder's creation waits, else the check
    QTest::addColumn<QString>("text");  // "@" stands for the output folder
    // The 10 seconds are folder_call_limit, which prepare_run uses unless told otherwise.
    QTest::newRow("source folder check")
        << false << "変換元フォルダを正しく指定してください。\n応答がありません（10 秒）";
    QTest::newRow("output folder creation")
        << true << "出力先フォルダを作成できませんでした。\n@\n応答がありません（10 秒）";
}

void TestPsdToJpgApp::unanswered_folder_calls() {
    QFETCH(bool, creation);
    QFETCH(QString, text);
    QVERIFY(write_file(dir->filePath("src/a.psd")));
    const QString out = dir->filePath("out");
    gate = std::make_shared<Gate>();
    if (creation) {
        // The lambda takes its own shared pointer to the gate, since its thread may reach the gate
        // after the test's member has been reset.
        in->file_system.create_folder = [gate = gate](const QString& folder) {
            gate->pass();
            return create_folder(folder);
        };
    } else {
        in->file_system.is_folder = [gate = gate](const QString& folder) {
            gate->pass();
            return is_folder(folder);
        };
    }
    in->source_entry->setText(dir->filePath("src"));
    // Checked for the source row, so no creation is tried there; unchecked for the other, whose
    // source check answers at once and lets the run go on to the creation.
    in->same_folder_check->setChecked(!creation);
    in->output_entry->setText(out);
    ModalCatcher catcher;
    QElapsedTimer clock;
    clock.start();
    in->run_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(catcher.seen.size(), 1, 20000);
    const qint64 waited = clock.elapsed();
    // At least the whole limit, so the wait was not cut short, and less than half as long again,
    // which leaves a busy machine 5 seconds.
    QVERIFY2(waited >= 10000 && waited < 15000, qPrintable(QString::number(waited)));
    QCOMPARE(catcher.seen[0].title, QStringLiteral("エラー"));
    QCOMPARE(catcher.seen[0].text, QString(text).replace("@", out));
    QVERIFY(in->run_button->isEnabled());
    QVERIFY(!in->cancel_button->isEnabled());
    QCOMPARE(in->status_label->text(), QStringLiteral("待機中"));
    QCOMPARE(in->progress->maximum(), 100);

    // The late answer starts nothing.
    gate->release();
    QTRY_COMPARE_WITH_TIMEOUT(gate->waiters(), 0, hang_limit_ms);
    QTest::qWait(100);
    QVERIFY(in->run_button->isEnabled());
    QCOMPARE(catcher.seen.size(), 1);
    QVERIFY(!QFile::exists(record));
}

void TestPsdToJpgApp::taskbar_follows_the_run_data() {
    QTest::addColumn<QStringList>("sources"); // what the stand-in converter does with each file
    QTest::addColumn<QString>("end");         // "" (the run's own), "cancel" or "close"
    QTest::addColumn<bool>("elsewhere");      // another window active while the run goes on
    QTest::addColumn<QStringList>("calls");

    const QString await = "await @"; // converts until the test has pressed cancel or closed
    QTest::newRow("every file converted")
        << QStringList{"", "", ""} << "" << false
        << QStringList{"busy", "normal", "0/3", "1/3", "2/3", "3/3", "none"};
    // Red comes after the count of the failed file, since the failure is known when that file is
    // through; 3/3 then follows without a return to normal.
    QTest::newRow("the second fails: red from then on")
        << QStringList{"", "exit 1", ""} << "" << false
        << QStringList{"busy", "normal", "0/3", "1/3", "2/3", "failed", "3/3", "none"};
    // The second failure does not set the state again: "failed" is there once although both files
    // fail.
    QTest::newRow("every file fails: red once")
        << QStringList{"exit 1", "exit 1"} << "" << false
        << QStringList{"busy", "normal", "0/2", "1/2", "failed", "2/2", "none"};
    // The file under way is finished after a cancel and still counted, so 2/3 comes before the
    // button is cleared. The next row ends at 1/2, because closing breaks the conversion off and
    // leaves it uncounted.
    QTest::newRow("cancelled during the second")
        << QStringList{"", await, ""} << "cancel" << false
        << QStringList{"busy", "normal", "0/3", "1/3", "2/3", "none"};
    QTest::newRow("closed during the second")
        << QStringList{"", await} << "close" << false
        << QStringList{"busy", "normal", "0/2", "1/2", "none"};
    // Without files there is nothing to count, so the button goes from busy to none and shows no
    // value.
    QTest::newRow("no files found") << QStringList{} << "" << false << QStringList{"busy", "none"};
    QTest::newRow("ended while the user is in another window: a flash")
        << QStringList{"", ""} << "" << true
        << QStringList{"busy", "normal", "0/2", "1/2", "2/2", "none", "flash"};
}

void TestPsdToJpgApp::taskbar_follows_the_run() {
    QFETCH(QStringList, sources);
    QFETCH(QString, end);
    QFETCH(bool, elsewhere);
    QFETCH(QStringList, calls);
    // Held here as well as by the button, so the calls can still be read in the row that destroys
    // the window with its button.
    const auto calls_made = std::make_shared<QStringList>();
    in->taskbar = std::make_unique<RecordingTaskbar>(calls_made);
    const QString released = dir->filePath("released");
    // a.psd, s/b.psd, s/s/c.psd…: one file a folder, in the order the scan finds them.
    QString folder = dir->filePath("src");
    QVERIFY(QDir().mkpath(folder));
    // Three sources become src/a.psd, src/s/b.psd and src/s/s/c.psd. One file a folder fixes the
    // order, as files within one folder come in the system's own order. "@" becomes the file that
    // ends the converter's wait.
    for (qsizetype i = 0; i < sources.size(); ++i) {
        QVERIFY(write_file(folder + "/" + QChar(char16_t(u'a' + i)) + ".psd",
                           QString(sources[i]).replace("@", released).toUtf8()));
        folder += "/s";
    }
    QWidget other;
    other.show();
    QWidget* const active = elsewhere ? &other : root.get();
    active->activateWindow();
    // The flash depends on which window is active when the run ends, so the activation has to be
    // complete before the start.
    QVERIFY(QTest::qWaitForWindowActive(active));

    in->source_entry->setText(dir->filePath("src"));
    ModalCatcher catcher;
    in->run_button->click();
    if (end.isEmpty()) {
        QVERIFY(wait_for_run_end(in->run_button));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(in->status_label->text(),
                                  QStringLiteral("処理中 (2/%1): b.psd").arg(sources.size()),
                                  hang_limit_ms);
        if (end == "cancel") {
            // Pressed before the converter is let go: the other way round the second file could be
            // over, and the third begun, before the cancel counted.
            in->cancel_button->click();
            QVERIFY(write_file(released));
            QVERIFY(wait_for_run_end(in->run_button));
        } else {
            // The file "released" is not made here, so the converter is still waiting when the
            // window goes, and the window's end has to stop it.
            in.reset();
            app.reset();
            root.reset();
        }
    }

    // Both lists are thinned alike, as passing values may be merged on the way to the button. From
    // busy, normal, 0/3, 1/3, 2/3, 3/3, none the values 1/3 and 2/3 drop out; a 2/3 followed by
    // "failed" stays.
    QCOMPARE(as_shown(*calls_made), as_shown(calls));
}

QTEST_MAIN(TestPsdToJpgApp)
#include "tst_psd_to_jpg_app.moc"
