#include "converter_location.h"
#include "launch_options.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestConverterLocation : public QObject {
    Q_OBJECT

  private slots:
    void location_data();
    void location();
    void ignores_working_directory();
    void launch_options();
};

void TestConverterLocation::location_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("shipped");

    QTest::newRow("shipped file") << "file" << true;
    QTest::newRow("link to a file") << "link" << true;
    QTest::newRow("no bin folder") << "none" << false;
    QTest::newRow("empty bin folder") << "empty" << false;
    QTest::newRow("magick.exe is a folder") << "folder" << false;
    QTest::newRow("broken link") << "broken" << false;
}

void TestConverterLocation::location() {
    QFETCH(QString, layout);
    QFETCH(bool, shipped);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString bin = base.filePath("bin");
    const QString exe = QDir(bin).filePath("magick.exe");
    if (layout != "none")
        QVERIFY(QDir().mkpath(bin));
    if (layout == "file") {
        QFile file(exe);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (layout == "folder") {
        QVERIFY(QDir().mkpath(exe));
    } else if (layout == "link" || layout == "broken") {
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes shortcuts on Windows, not symbolic links");
#endif
        const QString target = base.filePath("real-magick");
        if (layout == "link") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (!QFile::link(target, exe))
            QSKIP("this system cannot make symbolic links here");
    }
    const QString expected = shipped ? QDir::toNativeSeparators(exe) : QStringLiteral("magick");
    QCOMPARE(resolve_magick_path_in(base.path()), expected);
}

void TestConverterLocation::ignores_working_directory() {
    // A bin/magick.exe in the working directory must not be taken for the shipped one.
    QTemporaryDir elsewhere;
    QVERIFY(QDir().mkpath(elsewhere.filePath("bin")));
    QFile decoy(elsewhere.filePath("bin/magick.exe"));
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    const QString resolved = resolve_magick_path();
    QDir::setCurrent(before);
    QCOMPARE(resolved, QStringLiteral("magick"));
}

void TestConverterLocation::launch_options() {
    const LaunchOptions options = launch_options_for_this_system();
#ifdef Q_OS_WIN
    QVERIFY(options.startupinfo.has_value());
    QCOMPARE(options.startupinfo->dwFlags & 0x1ul, 0x1ul); // STARTF_USESHOWWINDOW
    QCOMPARE(options.startupinfo->wShowWindow, 0);
    QCOMPARE(options.creationflags, 0x08000000ul); // CREATE_NO_WINDOW
#else
    QVERIFY(!options.startupinfo.has_value());
    QCOMPARE(options.creationflags, 0ul);
#endif
}

QTEST_GUILESS_MAIN(TestConverterLocation)
#include "tst_converter_location.moc"
