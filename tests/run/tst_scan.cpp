// Collecting the PSD and EPS files under a folder on the real file system.

#include "paths.h"
#include "scan.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <system_error>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

class TestScan : public QObject {
    Q_OBJECT

  private slots:
    void takes_sources_files_before_sub_folders();
    void links();
    void unreadable_folder_skipped();
    void folder_past_the_path_limit_reported();
    void missing_folder();
    void progress_and_stop_data();
    void progress_and_stop();
};

namespace {

// Paths as the scan builds them: on the folder as given, with the system's separator.
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// A real symbolic link (QFile::link makes a shortcut file on Windows).
bool make_link(const QString& target, const QString& link) {
    std::error_code error;
    if (QFileInfo(target).isDir())
        std::filesystem::create_directory_symlink(to_fs_path(target), to_fs_path(link), error);
    else
        std::filesystem::create_symlink(to_fs_path(target), to_fs_path(link), error);
    return !error;
}

} // namespace

void TestScan::takes_sources_files_before_sub_folders() {
    QTemporaryDir dir;
    const QString root = native(dir.path());
    // Sub-folders are made first, so that a plain listing tends to name them before the files.
    QVERIFY(write_file(root + "/s/2.psd"));
    QVERIFY(write_file(root + "/s/t/3.eps"));
    QVERIFY(write_file(root + "/f.psd/inner.PSD"));
    QVERIFY(write_file(root + "/u/4.Eps"));
    for (const char* name : {"1.psd", "A.EPS", "b.Psd", "c.psd.bak", "d.jpg", "e.tif", "psd"})
        QVERIFY(write_file(root + "/" + name));

    const QStringList found = scan_sources(root).files;

    // Own files first, in listing order; then each sub-folder with all below it.
    QStringList top = found.mid(0, 3);
    top.sort();
    QCOMPARE(top, (QStringList{native(root + "/1.psd"), native(root + "/A.EPS"),
                               native(root + "/b.Psd")}));
    const QStringList rest = found.mid(3);
    QCOMPARE(rest.size(), 4);
    QVERIFY(rest.contains(native(root + "/f.psd/inner.PSD")));
    QVERIFY(rest.contains(native(root + "/u/4.Eps")));
    const qsizetype in_s = rest.indexOf(native(root + "/s/2.psd"));
    QVERIFY(in_s >= 0);
    QCOMPARE(rest.value(in_s + 1), native(root + "/s/t/3.eps"));
}

void TestScan::links() {
    QTemporaryDir dir;
    const QString root = native(dir.path() + "/src");
    QVERIFY(write_file(dir.path() + "/elsewhere/x.psd"));
    QVERIFY(write_file(root + "/real.psd"));
    if (!make_link(dir.path() + "/elsewhere", root + "/linked") ||
        !make_link(root + "/real.psd", root + "/alias.eps"))
        QSKIP("this system cannot make symbolic links here");
    // A link to nothing: Windows records whether it stands for a file or a folder.
    QVERIFY(make_link(dir.path() + "/nothing.psd", root + "/broken.psd"));

    QStringList found = scan_sources(root).files;
    found.sort();
    QCOMPARE(found, (QStringList{native(root + "/alias.eps"), native(root + "/broken.psd"),
                                 native(root + "/real.psd")}));

    // The source folder itself may be a link.
    QVERIFY(make_link(root, dir.path() + "/src-link"));
    QCOMPARE(scan_sources(native(dir.path() + "/src-link")).files.size(), 3);
}

void TestScan::unreadable_folder_skipped() {
#ifdef Q_OS_WIN
    QSKIP("permissions are not POSIX modes here");
#else
    if (::geteuid() == 0)
        QSKIP("running as root, for whom no folder is unreadable");
    QTemporaryDir dir;
    QVERIFY(write_file(dir.path() + "/closed/hidden.psd"));
    QVERIFY(write_file(dir.path() + "/open/seen.psd"));
    QFile::setPermissions(dir.path() + "/closed", QFileDevice::WriteOwner);
    const ScanResult found = scan_sources(dir.path());
    QFile::setPermissions(dir.path() + "/closed",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(found.files, QStringList{dir.path() + "/open/seen.psd"});
    QCOMPARE(found.unreadable_folders.size(), 1);
    QCOMPARE(found.unreadable_folders[0].path, dir.path() + "/closed");
    QVERIFY(!found.unreadable_folders[0].reason.isEmpty());
#endif
}

void TestScan::folder_past_the_path_limit_reported() {
#ifdef Q_OS_WIN
    QSKIP("Wine cannot make a folder past the limit: it resolves every path whole");
#else
    // Runs as root too, unlike a folder without read permission.
    QTemporaryDir dir;
    QVERIFY(write_file(dir.path() + "/a/seen.psd"));
    const QString too_deep = make_too_deep_tree(dir.path() + "/a", "hidden.psd");
    QVERIFY(write_file(dir.path() + "/b/seen.eps"));
    const ScanResult found = scan_sources(dir.path());
    remove_tree(dir.path() + "/a");

    QVERIFY(!too_deep.isEmpty());
    QStringList files = found.files;
    files.sort();
    QCOMPARE(files, (QStringList{dir.path() + "/a/seen.psd", dir.path() + "/b/seen.eps"}));
    // The folder itself, once, and nothing below it.
    QCOMPARE(found.unreadable_folders.size(), 1);
    QCOMPARE(found.unreadable_folders[0].path, too_deep);
    QVERIFY(!found.unreadable_folders[0].reason.isEmpty());
#endif
}

void TestScan::missing_folder() {
    const ScanResult found = scan_sources("/nonexistent/folder");
    QCOMPARE(found.files, QStringList());
    QCOMPARE(found.unreadable_folders.size(), 1);
}

void TestScan::progress_and_stop_data() {
    QTest::addColumn<int>("stop_after"); // folders listed before stop is asked; 0: never
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("folders_listed");
    QTest::newRow("whole tree") << 0 << QStringList{"r/a.psd", "r/s/b.eps", "r/t/c.psd"} << 4;
    QTest::newRow("stopped after the first folder") << 1 << QStringList{"r/a.psd"} << 1;
    QTest::newRow("stopped inside a sub-folder") << 2 << QStringList{"r/a.psd", "r/s/b.eps"} << 2;
}

void TestScan::progress_and_stop() {
    QFETCH(int, stop_after);
    QFETCH(QStringList, files);
    QFETCH(int, folders_listed);
    // r holds a.psd and the sub-folders s (holding b.eps and u) and t (holding c.psd).
    const QHash<QString, std::vector<ListedEntry>> tree = {
        {"r", {{"a.psd", false, false}, {"s", false, true}, {"t", false, true}}},
        {"r/s", {{"b.eps", false, false}, {"u", false, true}}},
        {"r/s/u", {}},
        {"r/t", {{"c.psd", false, false}}},
    };
    ScanProgress progress;
    QStringList listed;
    const auto list = [&](const QString& folder, std::vector<ListedEntry>& entries, QString*) {
        const QString key = QDir::fromNativeSeparators(folder);
        listed.append(key);
        entries = tree.value(key);
        if (stop_after > 0 && listed.size() == stop_after)
            progress.stop = true;
        return true;
    };

    const ScanResult found = scan_sources("r", list, &progress);

    QStringList expected;
    for (const QString& file : std::as_const(files))
        expected.append(native(file));
    QCOMPARE(found.files, expected);
    QCOMPARE(listed.size(), folders_listed);
    QCOMPARE(progress.folders_listed.load(), folders_listed);
    QCOMPARE(progress.files_found.load(), static_cast<int>(files.size()));
}

QTEST_GUILESS_MAIN(TestScan)
#include "tst_scan.moc"
