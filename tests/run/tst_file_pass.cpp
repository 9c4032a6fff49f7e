// One file's pass of a batch run without a window: its target, the check for a target the run
// has written already, the conversion with the stand-in converter, the counts and the reports.
#include "file_pass.h"
#include "report_record.h"
#include "test_support.h"
#include "worker_thread.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

PassEnd pass_on_a_worker_thread(const BatchRun& run, int i, RunTally& tally, RunReport& report) {
    return on_a_worker_thread([&] { return pass_file(run, i, tally, report); });
}

} // namespace

class TestFilePass : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls init before and cleanup after each data row, not once for the class, so no row
    // sees the files or the converter record of another.
    void init();
    void cleanup();
    void passes_data();
    void passes();
    void settings_of_the_moment();
    void stopped();
    void faces_looked_up_once_data();
    void faces_looked_up_once();

  private:
    // A run of sources under src, read with *settings.
    BatchRun run_of(const QStringList& sources, const std::shared_ptr<RunSettings>& settings) {
        QStringList paths;
        for (const QString& source : sources)
            paths.append(QDir::toNativeSeparators(dir->filePath("src/" + source)));
        // The lambda holds the shared settings and copies them at each call: a change made through
        // the test's own pointer is seen by the next read. Tests that need a stop flag or a font
        // lookup set it on the returned run before the first pass.
        return {paths,
                {FAKE_MAGICK, {}, std::chrono::seconds(120)},
                [settings] { return *settings; },
                nullptr};
    }

    // Held by pointer so that init can make a new folder for each row and cleanup can choose the
    // moment it is deleted.
    std::unique_ptr<QTemporaryDir> dir;
    QString record;
    QString working_folder;
};

void TestFilePass::init() {
    dir = std::make_unique<QTemporaryDir>();
    record = dir->filePath("record");
    // The converter is a process of its own and inherits the environment, so this must be set
    // before the first pass starts it.
    qputenv("FAKE_MAGICK_RECORD", QFile::encodeName(record));
    // A blank output folder names the working folder.
    working_folder = QDir::currentPath();
    // Moved into the test folder so that the blank output row writes its x.jpg there, where
    // passes() looks for it and cleanup removes it.
    QDir::setCurrent(dir->path());
}

void TestFilePass::cleanup() {
    // Leave the folder before it is deleted: Windows does not remove a folder that is a process's
    // current one.
    QDir::setCurrent(working_folder);
    qunsetenv("FAKE_MAGICK_RECORD");
    dir.reset();
}

void TestFilePass::passes_data() {
    QTest::addColumn<QStringList>("sources"); // under src, converted with these directives:
    QTest::addColumn<QStringList>("directives");
    QTest::addColumn<bool>("same_folder");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("jpgs"); // each JPEG written, under the test folder
    QTest::addColumn<QStringList>("log");  // "@" stands for src
    QTest::addColumn<int>("success");
    QTest::addColumn<int>("failed");
    QTest::addColumn<QString>("old_jpg"); // a JPEG there before the run, under the test folder

    // %1 is the refused source, %2 the earlier source and %3 the JPEG both would write. For x.psd
    // and then x.eps these are "x.eps", "x.psd" and "x.jpg".
    const QString keep = QStringLiteral(
        "✗ エラー: %1 - この実行で %2 から書き出した %3 を上書きしないため、変換しませんでした。");
    QTest::newRow("beside the source, the same stem")
        << QStringList{"x.PSD", "s/y.eps"} << QStringList{"", ""} << true << ""
        << QStringList{"src/x.jpg", "src/s/y.jpg"} << QStringList{"✓ 完了: x.PSD", "✓ 完了: y.eps"}
        << 2 << 0 << "";
    // The blanks around "out" survive the replacement in passes(), so the pass itself has to trim
    // them. s/y.eps gives out/y.jpg, not out/s/y.jpg.
    QTest::newRow("into the output folder, trimmed, without the sub-folders")
        << QStringList{"x.psd", "s/y.eps"} << QStringList{"", ""} << false << "  out  "
        << QStringList{"out/x.jpg", "out/y.jpg"} << QStringList{"✓ 完了: x.psd", "✓ 完了: y.eps"}
        << 2 << 0 << "";
    QTest::newRow("blank output folder: the working folder")
        << QStringList{"x.psd"} << QStringList{""} << false << " " << QStringList{"x.jpg"}
        << QStringList{"✓ 完了: x.psd"} << 1 << 0 << "";
    // What the converter wrote to stderr becomes the reason in the log line. The failure does not
    // end the run: the second pass still gives 1 success beside 1 failed.
    QTest::newRow("a failure counted as failed, the next file converted")
        << QStringList{"x.psd", "y.psd"} << QStringList{"stderr broken file\nexit 1", ""} << true
        << "" << QStringList{"src/y.jpg"}
        << QStringList{"✗ 失敗: x.psd - broken file", "✓ 完了: y.psd"} << 1 << 1 << "";
    // A refusal counts as failed, though the converter was not started for it.
    QTest::newRow("beside the source: x.psd, then x.eps refused")
        << QStringList{"x.psd", "x.eps"} << QStringList{"", ""} << true << ""
        << QStringList{"src/x.jpg"}
        << QStringList{"✓ 完了: x.psd", keep.arg("x.eps", "x.psd", "x.jpg")} << 1 << 1 << "";
    QTest::newRow("output folder: one stem in two folders, the second refused")
        << QStringList{"x.psd", "s/x.eps"} << QStringList{"", ""} << false << "out"
        << QStringList{"out/x.jpg"}
        << QStringList{"✓ 完了: x.psd", keep.arg("x.eps", "x.psd", "x.jpg")} << 1 << 1 << "";
    // The earlier source by its whole path when the name alone would not tell them apart.
    QTest::newRow("output folder: one file name in two folders")
        << QStringList{"x.psd", "s/x.psd"} << QStringList{"", ""} << false << "out"
        << QStringList{"out/x.jpg"}
        << QStringList{"✓ 完了: x.psd", keep.arg("x.psd", "@/x.psd", "x.jpg")} << 1 << 1 << "";
    // A target is taken by a JPEG written, not by an attempt: x.psd failed, so s/x.eps may write
    // out/x.jpg. With no stderr text the log line ends right after the dash and its blank.
    QTest::newRow("an earlier failure leaves the target free")
        << QStringList{"x.psd", "s/x.eps"} << QStringList{"exit 1", ""} << false << "out"
        << QStringList{"out/x.jpg"} << QStringList{"✗ 失敗: x.psd - ", "✓ 完了: x.eps"} << 1 << 1
        << "";
    // Only targets written in this run are protected. The tally starts empty, so the old src/x.jpg
    // is no ground for a refusal.
    QTest::newRow("a JPEG from before the run is replaced")
        << QStringList{"x.psd"} << QStringList{""} << true << "" << QStringList{"src/x.jpg"}
        << QStringList{"✓ 完了: x.psd"} << 1 << 0 << "src/x.jpg";
#ifdef Q_OS_WIN
    // The target is compared without regard to case here. The message spells it after the refused
    // source, logo.jpg, while the file on disk stays Logo.jpg.
    QTest::newRow("names apart in case alone: one file on Windows")
        << QStringList{"Logo.psd", "logo.EPS"} << QStringList{"", ""} << true << ""
        << QStringList{"src/Logo.jpg"}
        << QStringList{"✓ 完了: Logo.psd", keep.arg("logo.EPS", "Logo.psd", "logo.jpg")} << 1 << 1
        << "";
#else
    // Both JPEGs must show up in the listing, which takes a test folder on a file system that
    // tells case apart.
    QTest::newRow("names apart in case alone: two files here")
        << QStringList{"Logo.psd", "logo.EPS"} << QStringList{"", ""} << true << ""
        << QStringList{"src/Logo.jpg", "src/logo.jpg"}
        << QStringList{"✓ 完了: Logo.psd", "✓ 完了: logo.EPS"} << 2 << 0 << "";
#endif
}

void TestFilePass::passes() {
    QFETCH(QStringList, sources);
    QFETCH(QStringList, directives);
    QFETCH(bool, same_folder);
    QFETCH(QString, output);
    QFETCH(QStringList, jpgs);
    QFETCH(QStringList, log);
    QFETCH(int, success);
    QFETCH(int, failed);
    QFETCH(QString, old_jpg);
    if (!old_jpg.isEmpty())
        QVERIFY(write_file(dir->filePath(old_jpg), "OLD"));
    for (qsizetype i = 0; i < sources.size(); ++i)
        QVERIFY(write_file(dir->filePath("src/" + sources[i]), directives[i].toUtf8()));
    // Made for each row, so that no result depends on a pass creating the output folder.
    QVERIFY(QDir(dir->path()).mkpath("out"));
    const auto settings = std::make_shared<RunSettings>();
    settings->same_folder = same_folder;
    // "out" becomes the full path and blanks around it stay; "" and " " hold no "out" and go
    // through unchanged.
    settings->output_folder = QString(output).replace("out", dir->filePath("out"));
    const BatchRun run = run_of(sources, settings);
    RunTally tally;
    ReportRecord report;

    // Passes count from 1, while the lists count from 0. Counted is the expected end for a failed
    // or refused file too; only the tally tells these from a success.
    for (int i = 1; i <= sources.size(); ++i)
        QCOMPARE(pass_on_a_worker_thread(run, i, tally, report), PassEnd::Counted);

    // One status and one done count is expected for each file, whatever became of it. The status
    // names the file without its folder: s/y.eps as the second of two gives "(2/2): y.eps".
    QStringList statuses;
    QList<int> done;
    for (int i = 1; i <= sources.size(); ++i) {
        statuses.append(QStringLiteral("処理中 (%1/%2): %3")
                            .arg(i)
                            .arg(sources.size())
                            .arg(sources[i - 1].section(u'/', -1)));
        done.append(i);
    }
    QCOMPARE(report.statuses, statuses);
    // Separators are changed after "@" is filled in, so that the whole path has the system's form,
    // as run_of gives it to the run.
    for (QString& line : log)
        line = QDir::toNativeSeparators(line.replace("@", dir->filePath("src")));
    QCOMPARE(report.log, log);
    QCOMPARE(report.done, done);
    QCOMPARE(tally.success, success);
    QCOMPARE(tally.failed, failed);
    // A refused file never reaches the converter.
    QCOMPARE(recorded_runs(record).size(), log.size() - log.filter(" - この実行で ").size());
    // Lists all four folders, not just the expected one, so a JPEG written to a wrong place fails
    // the row as well. Both lists are sorted because this one is gathered folder by folder and the
    // expected one in pass order.
    QStringList written;
    for (const QString folder : {"", "src", "src/s", "out"}) {
        for (const QString& name : QDir(dir->filePath(folder)).entryList({"*.jpg"}, QDir::Files))
            written.append(folder.isEmpty() ? name : folder + "/" + name);
    }
    written.sort();
    jpgs.sort();
    QCOMPARE(written, jpgs);
    if (!old_jpg.isEmpty())
        QCOMPARE(read_file(dir->filePath(old_jpg)), QByteArray(1000, 'J'));
}

void TestFilePass::settings_of_the_moment() {
    QVERIFY(write_file(dir->filePath("src/a.eps")));
    QVERIFY(write_file(dir->filePath("src/b.eps")));
    QVERIFY(QDir(dir->path()).mkpath("out"));
    const auto settings = std::make_shared<RunSettings>();
    // The first pass runs on the defaults of RunSettings: beside the source, density 300, quality
    // 90. A change of those defaults has to be followed in the expected arguments below.
    const BatchRun run = run_of({"a.eps", "b.eps"}, settings);
    RunTally tally;
    ReportRecord report;

    QCOMPARE(pass_on_a_worker_thread(run, 1, tally, report), PassEnd::Counted);
    // Changed in the object the run reads from, without building the run anew: a pass that used
    // settings kept from the start would write src/b.jpg with 300 and 90.
    settings->same_folder = false;
    settings->output_folder = dir->filePath("out");
    settings->quality = 55;
    settings->density = 150;
    QCOMPARE(pass_on_a_worker_thread(run, 2, tally, report), PassEnd::Counted);

    QVERIFY(QFile::exists(dir->filePath("src/a.jpg")));
    QVERIFY(QFile::exists(dir->filePath("out/b.jpg")));
    QCOMPARE(recorded_image_arguments(record),
             (QList<QStringList>{{"-density", "300", "-quality", "90"},
                                 {"-density", "150", "-quality", "55"}}));
}

void TestFilePass::stopped() {
    // Stopped from the start: the converter, which would run for a minute, is ended at once.
    QVERIFY(write_file(dir->filePath("src/a.psd"), "sleep 60000"));
    QVERIFY(write_file(dir->filePath("src/a.jpg"), "OLD"));
    BatchRun run = run_of({"a.psd"}, std::make_shared<RunSettings>());
    const std::atomic<bool> stop{true};
    // The run keeps just the address, so the flag must outlive the pass.
    run.stop = &stop;
    RunTally tally;
    ReportRecord report;

    QCOMPARE(pass_on_a_worker_thread(run, 1, tally, report), PassEnd::Stopped);

    // Neither counted nor logged: the window that would show it is going.
    QCOMPARE(report.statuses, QStringList{"処理中 (1/1): a.psd"});
    QVERIFY(report.log.isEmpty());
    QVERIFY(report.done.isEmpty());
    QCOMPARE(tally.success + tally.failed, 0);
    // A stopped pass must not claim its target, as no JPEG of this run stands there.
    QVERIFY(
        tally.written.writer_of(QDir::toNativeSeparators(dir->filePath("src/a.jpg"))).isEmpty());
    QCOMPARE(read_file(dir->filePath("src/a.jpg")), QByteArray("OLD"));
}

void TestFilePass::faces_looked_up_once_data() {
    QTest::addColumn<QStringList>("sources");
    // Needs one number for each source, since the test compares the whole list.
    QTest::addColumn<QList<int>>("lookups"); // how many so far, after each file's pass
    QTest::newRow("PSD files only: never") << QStringList{"a.psd", "b.psd"} << QList<int>{0, 0};
    QTest::newRow("EPS files among them: when the first asks, once")
        << QStringList{"a.psd", "b.eps", "c.psd", "d.eps"} << QList<int>{0, 1, 1, 1};
}

// Looking up the machine's fonts reads every font file: a run does it once, when its first EPS
// file asks, and a run of PSD files never does.
void TestFilePass::faces_looked_up_once() {
    QFETCH(QStringList, sources);
    QFETCH(QList<int>, lookups);
    for (const QString& source : sources)
        QVERIFY(write_file(dir->filePath("src/" + source)));
    BatchRun run = run_of(sources, std::make_shared<RunSettings>());
    // Shared with the lookup function, so the test still reads the same count after the function
    // has been moved into the run.
    const auto looked_up = std::make_shared<int>(0);
    run.setup.japanese_faces = std::make_shared<JapaneseFaceLookup>([looked_up] {
        ++*looked_up;
        return JapaneseFaces{};
    });
    RunTally tally;
    ReportRecord report;

    QList<int> counted;
    for (int i = 1; i <= sources.size(); ++i) {
        QCOMPARE(pass_on_a_worker_thread(run, i, tally, report), PassEnd::Counted);
        // Noted after each pass, not just at the end, to show when the lookup happened: for a.psd,
        // b.eps, c.psd, d.eps the count goes 0, 1, 1, 1.
        counted.append(*looked_up);
    }

    QCOMPARE(counted, lookups);
    QCOMPARE(tally.success, sources.size());
}

QTEST_GUILESS_MAIN(TestFilePass)
#include "tst_file_pass.moc"
