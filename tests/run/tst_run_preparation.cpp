// Preparing a run without a window: the folder checks, the output folder and the scan, on a file
// system held in memory.
#include "memory_file_system.h"
#include "report_record.h"
#include "run_preparation.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include <atomic>

// Calls prepare_run on a file system in memory and checks how it ends: ready with the files found,
// refused with a message for the user, or stopped. The steps build on one another: the source
// folder is checked, the output folder made unless the JPEGs go beside their sources, then the
// source is scanned. outcomes checks where a run ends by its message, log, folders made and first
// status. unanswered_and_stopped_calls holds one file system call at a gate and checks that the
// run gives up at its time limit, or at once when stopped. The two enums are declared as metatypes
// so that data columns can carry them.
Q_DECLARE_METATYPE(PreparedRun::End)
Q_DECLARE_METATYPE(Refusal::Box)

namespace {

// As the window hands them over, and as the scan builds on them: with the system's separator.
QStringList native(QStringList paths) {
    // Works on a copy, so the lists in the rows keep their slashes. On Windows "/src/a.psd"
    // becomes "\src\a.psd"; elsewhere nothing changes.
    for (QString& path : paths)
        path = QDir::toNativeSeparators(path);
    return paths;
}

const QString bad_source = QStringLiteral("変換元フォルダを正しく指定してください。");

} // namespace

// Qt Test calls the slot ending in _data first, then the test of the same name once for each row.
class TestRunPreparation : public QObject {
    Q_OBJECT

  private slots:
    void outcomes_data();
    void outcomes();
    void unanswered_and_stopped_calls_data();
    void unanswered_and_stopped_calls();
};

void TestRunPreparation::outcomes_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("same_folder");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("folders"); // besides /src, /src/s and /empty
    // Empty when no folder creation is to fail.
    QTest::addColumn<QString>("not_creatable");
    QTest::addColumn<PreparedRun::End>("end");
    QTest::addColumn<QStringList>("files");
    // Compared for refused rows only; the ready rows carry Error just to fill the column.
    QTest::addColumn<Refusal::Box>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("log");
    // Written with slashes on every system: the test compares it without native().
    QTest::addColumn<QStringList>("made");

    const auto ready = PreparedRun::End::Ready;
    const auto refused = PreparedRun::End::Refused;
    const auto error = Refusal::Box::Error;
    const auto information = Refusal::Box::Information;
    // The order matters: /src's own two files come before the one in /src/s. The suffix counts in
    // any case, and d.jpg and e.psd.bak are left out.
    const QStringList found{"/src/a.psd", "/src/C.EPS", "/src/s/b.Psd"};
    const QString none = QStringLiteral("PSD/EPSファイルが見つかりませんでした。");
    const QString locked = QStringLiteral("✗ フォルダを読み込めませんでした: /src/locked - 拒否");

    QTest::newRow("same folder: the files, a folder's own before its sub-folders'")
        << "/src" << true << "" << QStringList{} << "" << ready << found << error << ""
        << QStringList{} << QStringList{};
    // The output folder is also the one that cannot be made, so any attempt to create it would
    // turn this row into a refusal.
    QTest::newRow("same folder: the output text is not looked at")
        << "/src" << true << "/no/such" << QStringList{} << "/no/such" << ready << found << error
        << "" << QStringList{} << QStringList{};
    QTest::newRow("source is a file")
        << "/src/a.psd" << true << "" << QStringList{} << "" << refused << QStringList{} << error
        << bad_source << QStringList{} << QStringList{};
    // The output folder is a good one, yet none is made: the source is checked first, and a
    // refusal there leaves the disk as it was.
    QTest::newRow("source missing")
        << "/nowhere" << false << "/out" << QStringList{} << "" << refused << QStringList{} << error
        << bad_source << QStringList{} << QStringList{};
    // Blank once trimmed, so it is refused before any folder is created.
    QTest::newRow("blank output") << "/src" << false << " \t " << QStringList{} << "" << refused
                                  << QStringList{} << error << "出力先フォルダを指定してください。"
                                  << QStringList{} << QStringList{};
    // /out does not exist either: one creation call is expected for the whole path, recorded
    // without the blanks around it.
    QTest::newRow("output made, trimmed, before the scan")
        << "/src" << false << "  /out/deeper  " << QStringList{} << "" << ready << found << error
        << "" << QStringList{} << QStringList{"/out/deeper"};
    // The message has three lines: what failed, the folder, and the reason the file system gave.
    QTest::newRow("output cannot be made")
        << "/src" << false << "/out" << QStringList{} << "/out" << refused << QStringList{} << error
        << "出力先フォルダを作成できませんでした。\n/out\nアクセスが拒否されました。"
        << QStringList{} << QStringList{};
    // The folder is made before the scan and is not taken back when the scan finds nothing. An
    // empty result is shown as information, not as an error.
    QTest::newRow("output made though nothing is found")
        << "/empty" << false << "/out" << QStringList{} << "" << refused << QStringList{}
        << information << none << QStringList{} << QStringList{"/out"};
    QTest::newRow("unreadable folder beside files: logged, the run goes on")
        << "/src" << true << "" << QStringList{"/src/locked"} << "" << ready << found << error << ""
        << QStringList{locked} << QStringList{};
    // The folder is still logged, with its path and reason; the message adds just the number of
    // such folders.
    QTest::newRow("unreadable folder and nothing found: counted in the message")
        << "/empty" << true << "" << QStringList{"/empty/locked"} << "" << refused << QStringList{}
        << information << none + "\n読み込めなかったフォルダが 1 件あります（ログを参照）。"
        << QStringList{QString(locked).replace("/src/", "/empty/")} << QStringList{};
}

void TestRunPreparation::outcomes() {
    QFETCH(QString, source);
    QFETCH(bool, same_folder);
    QFETCH(QString, output);
    QFETCH(QStringList, folders);
    QFETCH(QString, not_creatable);
    QFETCH(PreparedRun::End, end);
    QFETCH(QStringList, files);
    QFETCH(Refusal::Box, box);
    QFETCH(QString, text);
    QFETCH(QStringList, log);
    QFETCH(QStringList, made);

    MemoryFileSystem fs;
    fs.folders = QStringList{"/src", "/src/s", "/empty"} + folders;
    fs.files = {"/src/a.psd", "/src/s/b.Psd", "/src/C.EPS", "/src/d.jpg", "/src/e.psd.bak"};
    // Each extra folder of a row exists but cannot be listed, which is why the rows use that
    // column for locked folders alone.
    for (const QString& folder : folders)
        fs.unreadable[folder] = QStringLiteral("拒否");
    if (!not_creatable.isEmpty())
        fs.not_creatable[not_creatable] = QStringLiteral("アクセスが拒否されました。");
    const auto made_folders = std::make_shared<QStringList>();
    RunSettings settings;
    settings.same_folder = same_folder;
    settings.output_folder = output;
    ReportRecord report;

    // This stop function never asks to stop, so a Stopped end would fail any row here.
    const PreparedRun prepared = prepare_run(QDir::toNativeSeparators(source), settings,
                                             fs.calls(made_folders), report, [] { return false; });

    QCOMPARE(prepared.end, end);
    QCOMPARE(prepared.psd_files, native(files));
    if (end == PreparedRun::End::Refused) {
        QCOMPARE(prepared.refusal.box, box);
        QCOMPARE(prepared.refusal.text, text);
    }
    QCOMPARE(report.log, native(log));
    QCOMPARE(*made_folders, made);
    QVERIFY(report.done.isEmpty());
    // A scan says so from its start; no scan without a source folder and an output folder.
    const bool scanned = end == PreparedRun::End::Ready || box == Refusal::Box::Information;
    // value(0) gives an empty string for an empty list, so a run refused before its scan must have
    // reported no status first.
    QCOMPARE(report.statuses.value(0),
             scanned ? QStringLiteral("検索中… 0 件見つかりました（0 フォルダ）") : QString());
}

void TestRunPreparation::unanswered_and_stopped_calls_data() {
    QTest::addColumn<QString>("gated"); // the path whose call waits at the gate
    QTest::addColumn<bool>("stop");     // the run stopped once the call waits, else let be
    QTest::addColumn<PreparedRun::End>("end");
    QTest::addColumn<QString>("text");

    const auto refused = PreparedRun::End::Refused;
    const auto stopped = PreparedRun::End::Stopped;
    // The usual message with a line added that names the limit: 1 second, as passed to prepare_run
    // below.
    QTest::newRow("source check unanswered")
        << "/src" << false << refused << bad_source + "\n応答がありません（1 秒）";
    QTest::newRow("output creation unanswered")
        << "/out" << false << refused
        << "出力先フォルダを作成できませんでした。\n/out\n応答がありません（1 秒）";
    QTest::newRow("stopped at the source check") << "/src" << true << stopped << "";
    QTest::newRow("stopped at the output creation") << "/out" << true << stopped << "";
    // /src itself is not gated, so the source check and the listing of /src get through and the
    // scan waits at its sub-folder.
    QTest::newRow("stopped during the scan") << "/src/s" << true << stopped << "";
}

void TestRunPreparation::unanswered_and_stopped_calls() {
    QFETCH(QString, gated);
    QFETCH(bool, stop);
    QFETCH(PreparedRun::End, end);
    QFETCH(QString, text);

    MemoryFileSystem fs;
    fs.folders = {"/src", "/src/s"};
    fs.files = {"/src/a.psd", "/src/s/b.psd"};
    fs.gated_path = gated;
    // The calls walked away from end with the test.
    const auto open_gate = qScopeGuard([gate = fs.gate] { gate->release(); });
    RunSettings settings;
    // With the same folder chosen, /out would not be created and the rows gated there would never
    // wait.
    settings.same_folder = false;
    settings.output_folder = QStringLiteral("/out");
    ReportRecord report;
    // Asks to stop only once a call waits at the gate, so the stop falls on the step the row names
    // and not on an earlier one. In rows without a stop it stays false and the time limit decides.
    const auto stopped = [stop, gate = fs.gate] { return stop && gate->waiters() > 0; };

    QElapsedTimer clock;
    clock.start();
    const PreparedRun prepared = prepare_run(QDir::toNativeSeparators("/src"), settings, fs.calls(),
                                             report, stopped, std::chrono::seconds(1));
    // Read right after the return, so that the checks below do not count as waiting.
    const qint64 waited = clock.elapsed();

    QCOMPARE(prepared.end, end);
    QCOMPARE(prepared.refusal.text, text);
    // Holds for the stop during the scan too: files found up to then are not handed over.
    QVERIFY(prepared.psd_files.isEmpty());
    QVERIFY(report.log.isEmpty());
    // Unanswered, a call is given the limit; stopped, it is left at once.
    QCOMPARE(fs.gate->waiters(), 1);
    // 1000 ms is the limit passed above: a stop noticed only when the limit ran out would take at
    // least that long and fail here.
    if (stop)
        QVERIFY2(waited < 1000, qPrintable(QString::number(waited)));
    else
        QVERIFY2(waited >= 1000, qPrintable(QString::number(waited)));
}

QTEST_GUILESS_MAIN(TestRunPreparation)
#include "tst_run_preparation.moc"
