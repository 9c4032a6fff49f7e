// The taskbar button's real calls on Windows (ITaskbarList3, which Wine answers as Windows
// does): a whole run, through the system's button, with not one call refused.

#include "app_probe.h"
#include "recording_taskbar.h"
#include "test_support.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

class TestTaskbar : public QObject {
    Q_OBJECT

  private slots:
    void whole_run_through_the_system_button();
};

void TestTaskbar::whole_run_through_the_system_button() {
    // The button is the window's on the taskbar: a real window, not the offscreen platform's.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
    QTest::failOnWarning(QRegularExpression("^taskbar button: "));
    const QTemporaryDir dir;
    const QString released = dir.filePath("released");
    // Every state: the search, values, the failure of b.psd, and the end of c.psd's run, which
    // a cancel ends without a box to answer.
    QVERIFY(write_file(dir.filePath("src/a.psd")));
    QVERIFY(write_file(dir.filePath("src/s/b.psd"), "exit 1"));
    QVERIFY(write_file(dir.filePath("src/s/s/c.psd"), "await " + released.toUtf8()));
    const auto calls = std::make_shared<QStringList>();
    {
        QWidget root;
        PsdToJpgApp app(&root);
        const PsdToJpgAppProbe in(app);
        in.magick_path = QStringLiteral(FAKE_MAGICK);
        in.taskbar = std::make_unique<RecordingTaskbar>(calls, taskbar_button(&root));
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));

        in.source_entry->setText(dir.filePath("src"));
        in.run_button->click();
        QTRY_COMPARE_WITH_TIMEOUT(in.status_label->text(), QStringLiteral("処理中 (3/3): c.psd"),
                                  hang_limit_ms);
        in.cancel_button->click();
        QVERIFY(write_file(released));
        QVERIFY(wait_for_run_end(in.run_button));
    }
    const QStringList whole_run = {"busy",   "normal", "0/3",  "1/3", "2/3",
                                   "failed", "3/3",    "none", "none"};
    QCOMPARE(as_shown(*calls), as_shown(whole_run));
}

QTEST_MAIN(TestTaskbar)
#include "tst_taskbar.moc"
