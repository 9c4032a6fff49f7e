// Which converter the program finds, and the launch options for this system.

#include "converter_location.h"
#include "launch_options.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Checks how the converter is located, how it is launched and which Ghostscript it is given, by
// building small folder trees and comparing results. Qt Test runs each private slot as a test, and
// a slot whose name ends in _data fills the table for its namesake, which then runs once per row.
// The tests build their trees in temporary folders, with empty files standing in for the real
// programs, so nothing is ever converted. The resolved converter path links the parts: the
// Ghostscript test passes it on to the environment, font map and profile functions.
class TestConverterLocation : public QObject {
    Q_OBJECT

  private slots:
    void location_data();
    void location();
    void ignores_working_directory();
    void launch_options();
    void ghostscript_beside_the_converter_data();
    void ghostscript_beside_the_converter();
};

// The layout word tells location() what to create at bin/magick.exe; shipped tells whether that
// path or the bare name "magick" must come back. A folder or a dangling link at that path must
// count as no converter.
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
    // Opening for writing is enough to create the file. It stays empty, so the lookup cannot
    // depend on its contents.
    if (layout == "file") {
        QFile file(exe);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (layout == "folder") {
        QVERIFY(QDir().mkpath(exe));
    } else if (layout == "link" || layout == "broken") {
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes shortcuts on Windows, not symbolic links");
#endif
        // Both link rows point at this path, but only "link" creates the file there. For "broken"
        // the link exists while its target does not.
        const QString target = base.filePath("real-magick");
        if (layout == "link") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (!QFile::link(target, exe))
            QSKIP("this system cannot make symbolic links here");
    }
    // The found path is expected with native separators, so on Windows it has backslashes.
    const QString expected = shipped ? QDir::toNativeSeparators(exe) : QStringLiteral("magick");
    QCOMPARE(resolve_magick_path_in(base.path()), expected);
}

void TestConverterLocation::ignores_working_directory() {
    // A bin/magick.exe in the working directory must not be taken for the shipped one.
    QTemporaryDir elsewhere;
    QVERIFY(QDir().mkpath(elsewhere.filePath("bin")));
    QFile decoy(elsewhere.filePath("bin/magick.exe"));
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    // The old folder is restored before the comparison, because a failing QCOMPARE returns at once
    // and would leave later tests running inside the temporary folder.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    const QString resolved = resolve_magick_path();
    QDir::setCurrent(before);
    QCOMPARE(resolved, QStringLiteral("magick"));
}

void TestConverterLocation::launch_options() {
    const LaunchOptions options = launch_options_for_this_system();
#ifdef Q_OS_WIN
    // This must come first: a failure returns here, before the lines below dereference an empty
    // optional.
    QVERIFY(options.startupinfo.has_value());
    // Only this bit is tested, so other flags may be set too. Without it Windows ignores
    // wShowWindow.
    QCOMPARE(options.startupinfo->dwFlags & 0x1ul, 0x1ul); // STARTF_USESHOWWINDOW
    QCOMPARE(options.startupinfo->wShowWindow, 0);
    QCOMPARE(options.creationflags, 0x08000000ul); // CREATE_NO_WINDOW
#else
    QVERIFY(!options.startupinfo.has_value());
    QCOMPARE(options.creationflags, 0ul);
#endif
}

void TestConverterLocation::ghostscript_beside_the_converter_data() {
    QTest::addColumn<QString>("layout");       // what bin/ghostscript holds
    QTest::addColumn<bool>("shipped");         // the converter is bin/magick.exe, not "magick"
    QTest::addColumn<QString>("user_setting"); // MAGICK_GHOSTSCRIPT_PATH before; "-": unset
    QTest::addColumn<QString>("expected");     // after; "@": bin/ghostscript, "-": unset

    QTest::newRow("shipped: named, over the user's") << "dll" << true << "C:/gs/bin"
                                                     << "@";
    QTest::newRow("shipped: named") << "dll" << true << "-"
                                    << "@";
    // Without its CMYK profile, a CMYK JPEG stays as the converter writes it.
    QTest::newRow("shipped without its profile") << "dll only" << true << "-"
                                                 << "@";
    QTest::newRow("none shipped: the user's kept") << "none" << true << "C:/gs/bin"
                                                   << "C:/gs/bin";
    QTest::newRow("none shipped: stays unset") << "none" << true << "-"
                                               << "-";
    QTest::newRow("folder without the DLL") << "empty" << true << "-"
                                            << "-";
    QTest::newRow("DLL name taken by a folder") << "folder" << true << "-"
                                                << "-";
    QTest::newRow("converter from PATH") << "dll" << false << "C:/gs/bin"
                                         << "C:/gs/bin";
}

// Builds bin/ghostscript as the row describes, then checks the environment made for the converter.
// For example, "dll" with the user's "C:/gs/bin" must give the shipped folder, while "none" with
// the same setting must leave "C:/gs/bin" in place.
void TestConverterLocation::ghostscript_beside_the_converter() {
    QFETCH(QString, layout);
    QFETCH(bool, shipped);
    QFETCH(QString, user_setting);
    QFETCH(QString, expected);
    // Declared before the files so that it is destroyed after them: they are closed by the time
    // the folder is removed, which Windows needs.
    QTemporaryDir base;
    const QString ghostscript = base.filePath("bin/ghostscript");
    QVERIFY(QDir().mkpath(base.filePath("bin")));
    // Created for every row, even when shipped is false, so the "converter from PATH" row proves
    // that the converter path passed in decides, not what lies on disk.
    QFile magick(base.filePath("bin/magick.exe"));
    QVERIFY(magick.open(QIODevice::WriteOnly));
    if (layout != "none")
        QVERIFY(QDir().mkpath(ghostscript));
    // Matches both "dll" and "dll only"; just the first also gets the profile below.
    if (layout.startsWith("dll")) {
        QFile dll(ghostscript + "/gsdll64.dll");
        QVERIFY(dll.open(QIODevice::WriteOnly));
    }
    if (layout == "dll") {
        QFile profile(ghostscript + "/default_cmyk.icc");
        QVERIFY(profile.open(QIODevice::WriteOnly));
    } else if (layout == "folder") {
        QVERIFY(QDir().mkpath(ghostscript + "/gsdll64.dll"));
    }
    // Starts empty rather than from the system environment, so a MAGICK_GHOSTSCRIPT_PATH set on
    // the machine cannot affect the result.
    QProcessEnvironment user;
    user.insert("PATH", "/usr/bin");
    if (user_setting != "-")
        user.insert("MAGICK_GHOSTSCRIPT_PATH", user_setting);

    const QString magick_path = shipped ? resolve_magick_path_in(base.path()) : "magick";
    const QProcessEnvironment given = converter_environment(magick_path, user);

    // Presence is checked apart from the value, since value() returns an empty string for a
    // missing variable and could not tell unset from empty.
    QCOMPARE(given.contains("MAGICK_GHOSTSCRIPT_PATH"), expected != "-");
    if (expected != "-")
        QCOMPARE(given.value("MAGICK_GHOSTSCRIPT_PATH"),
                 expected == "@" ? QDir::toNativeSeparators(ghostscript) : expected);
    // Variables unrelated to Ghostscript must pass through unchanged.
    QCOMPARE(given.value("PATH"), QStringLiteral("/usr/bin"));
#ifdef Q_OS_WIN
    // Only the shipped Ghostscript is known to read a font map's drive.
    QCOMPARE(font_map_found_from_any_folder(magick_path), expected == "@");
    // Only the shipped Ghostscript's profile is known, from the same source as its DLL.
    QCOMPARE(ghostscript_cmyk_profile_path(magick_path),
             expected == "@" && layout == "dll"
                 ? QDir::toNativeSeparators(ghostscript + "/default_cmyk.icc")
                 : QString());
#else
    QVERIFY(font_map_found_from_any_folder(magick_path));
    // The system's Ghostscript, whichever converter runs.
    const QString system_profile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    // Depends on the machine: where this profile is not installed, the returned path is not
    // checked.
    if (QFileInfo::exists(system_profile))
        QCOMPARE(ghostscript_cmyk_profile_path(magick_path), system_profile);
#endif
}

QTEST_GUILESS_MAIN(TestConverterLocation)
#include "tst_converter_location.moc"
