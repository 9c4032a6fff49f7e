// Preparing a batch run before its first file: see run_preparation.h.

#include "run_preparation.h"

#include "detached_call.h"
#include "scan.h"

#include <memory>
#include <optional>

namespace {

PreparedRun refused(Refusal::Box box, const QString& text) {
    return {PreparedRun::End::Refused, {}, {box, text}};
}

} // namespace

PreparedRun prepare_run(const QString& source, const RunSettings& settings,
                        const FileSystemCalls& file_system, RunReport& report,
                        const std::function<bool()>& stopped, std::chrono::seconds call_limit) {
    const QString no_answer = QStringLiteral("応答がありません（%1 秒）").arg(call_limit.count());

    // The work holds copies of the function and of source, because its thread may still be using
    // them after this function has returned.
    const std::optional<bool> found = DetachedCall<bool>([check = file_system.is_folder, source] {
                                          return check(source);
                                      }).wait_for(call_limit, stopped);
    // Asked before found is looked at: found is empty both after a stop and after the limit, and
    // the limit alone deserves a message.
    if (stopped())
        return {PreparedRun::End::Stopped, {}, {}};
    if (!found)
        return refused(Refusal::Box::Error, bad_source_text() + u'\n' + no_answer);
    if (!*found)
        return refused(Refusal::Box::Error, bad_source_text());

    if (!settings.same_folder) {
        const QString output = settings.output_folder.trimmed();
        if (output.isEmpty())
            return refused(Refusal::Box::Error,
                           QStringLiteral("出力先フォルダを指定してください。"));
        // A creation that answers after the limit is not undone: the folder is left as made.
        const std::optional<QString> reason =
            DetachedCall<QString>([create = file_system.create_folder, output] {
                return create(output);
            }).wait_for(call_limit, stopped);
        // A default PreparedRun ends as Stopped, so nothing is shown.
        if (stopped())
            return {};
        // An empty text from create_folder means success, any other is the reason for the failure.
        // No answer within the limit leaves reason itself empty, and no_answer takes its place in
        // the message.
        if (!reason || !reason->isEmpty())
            return refused(Refusal::Box::Error,
                           QStringLiteral("出力先フォルダを作成できませんでした。\n%1\n%2")
                               .arg(output, reason.value_or(no_answer)));
    }

    report.set_status(searching_text(0, 0));
    // Shared with the scan's thread, which may go on writing its counts after a stop has ended
    // this function.
    const auto progress_seen = std::make_shared<ScanProgress>();
    DetachedCall<ScanResult> scan([list = file_system.list_folder, source, progress_seen] {
        return scan_sources(source, list, progress_seen.get());
    });
    int files_shown = 0;
    int folders_shown = 0;
    // No limit here, since a large tree may rightly take long. The give_up callback doubles as the
    // progress report: wait asks it between polls on this thread, and it sets the status line when
    // a count differs from the last one shown. The counts of a scan that ends between two polls
    // may therefore go unshown.
    const std::optional<ScanResult> scanned = scan.wait([&] {
        const int files = progress_seen->files_found;
        const int folders = progress_seen->folders_listed;
        if (files != files_shown || folders != folders_shown) {
            files_shown = files;
            folders_shown = folders;
            report.set_status(searching_text(files, folders));
        }
        return stopped();
    });
    // Without a limit, wait comes back empty in one case: stopped() said so.
    if (!scanned) {
        // The scan ends at its next folder; a listing it is blocked in is left to itself.
        progress_seen->stop = true;
        return {PreparedRun::End::Stopped, {}, {}};
    }
    // Logged before the check for no files, because that message sends the user to the log for
    // these folders.
    for (const UnreadableFolder& folder : scanned->unreadable_folders)
        report.add_to_log(unreadable_folder_line(folder.path, folder.reason));
    if (scanned->files.isEmpty())
        return refused(Refusal::Box::Information,
                       no_files_text(scanned->unreadable_folders.size()));
    return {PreparedRun::End::Ready, scanned->files, {}};
}

QString bad_source_text() {
    return QStringLiteral("変換元フォルダを正しく指定してください。");
}

QString unreadable_folder_line(const QString& path, const QString& reason) {
    return QStringLiteral("✗ フォルダを読み込めませんでした: %1 - %2").arg(path, reason);
}

QString searching_text(int files_found, int folders_listed) {
    return QStringLiteral("検索中… %1 件見つかりました（%2 フォルダ）")
        .arg(files_found)
        .arg(folders_listed);
}

// With 0 unreadable folders the text is one line; with 2 a second line gives that number and
// points to the log.
QString no_files_text(qsizetype unreadable_folders) {
    const QString none = QStringLiteral("PSD/EPSファイルが見つかりませんでした。");
    if (unreadable_folders == 0)
        return none;
    return none + QStringLiteral("\n読み込めなかったフォルダが %1 件あります（ログを参照）。")
                      .arg(unreadable_folders);
}
