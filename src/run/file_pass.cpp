// One file's pass in a batch run: see file_pass.h.

#include "file_pass.h"

#include "paths.h"

#include <QDir>

PassEnd pass_file(const BatchRun& run, int i, RunTally& tally, RunReport& report) {
    // i counts from 1, so file 1 is psd_files[0]; 0 or a number past the list's size would index
    // outside it.
    const QString& path = run.psd_files[i - 1];
    // One copy decides the target, so same_folder and output_folder come from the same moment.
    // Quality and density are read afresh when convert_file asks for them.
    const RunSettings now = run.settings();
    const QString jpg_path =
        jpg_path_for(path, now.same_folder, QDir::toNativeSeparators(now.output_folder));
    report.set_status(processing_text(i, static_cast<int>(run.psd_files.size()), path));
    ConversionResult result;
    if (const QString earlier = tally.written.writer_of(jpg_path); !earlier.isEmpty()) {
        result = {Outcome::Error, shared_target_line(path, earlier, jpg_path)};
    } else {
        result = convert_file(
            path, jpg_path,
            [&run] {
                const RunSettings latest = run.settings();
                return ImageSettings{latest.quality, latest.density};
            },
            run.setup, run.stop);
        // Checked before anything is recorded or counted, so a result that came in just as stop
        // was set is dropped too.
        if (run.stop && *run.stop)
            return PassEnd::Stopped;
        // A failed conversion leaves its target free: after logo.psd fails, logo.eps may still
        // write logo.jpg.
        if (result.outcome == Outcome::Completed)
            tally.written.record(jpg_path, path);
    }
    (result.outcome == Outcome::Completed ? tally.success : tally.failed) += 1;
    report.add_to_log(result.log_line);
    report.set_files_done(i);
    return PassEnd::Counted;
}

QString shared_target_line(const QString& source_path, const QString& earlier_source,
                           const QString& jpg_path) {
    const QString name = file_name_part(source_path);
    // Two sources of one name (a/cover.psd, b/cover.psd) are told apart by their paths.
    const QString earlier_name = file_name_part(earlier_source);
    const QString earlier = earlier_name == name ? earlier_source : earlier_name;
    // Both texts go in with one arg call, so a "%2" inside a file name is not taken for a marker.
    return error_line(name, QStringLiteral("この実行で %1 から書き出した %2 を上書きしないため、"
                                           "変換しませんでした。")
                                .arg(earlier, file_name_part(jpg_path)));
}

QString processing_text(int i, int total, const QString& path) {
    // The name goes in last: put in first, a file called "%1.psd" would have its own "%1" filled
    // by a later arg.
    return QStringLiteral("処理中 (%1/%2): %3").arg(i).arg(total).arg(file_name_part(path));
}

QString cancelled_text(int done, int total) {
    return QStringLiteral("キャンセルされました（%1/%2 件処理済み）").arg(done).arg(total);
}
