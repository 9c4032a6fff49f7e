// How one conversion came out, and its line: see outcome.h.

#include "outcome.h"

#include "command.h"
#include "fonts_note.h"
#include "paths.h"

#include <QDir>
#include <QStringDecoder>

namespace {

// Counted in code points, so an excerpt may take up to 400 UTF-16 units.
constexpr int excerpt_length = 200;

} // namespace

QString completed_line(const QString& name) {
    return QStringLiteral("✓ 完了: ") + name;
}

QString failed_line(const QString& name, const QString& excerpt) {
    return QStringLiteral("✗ 失敗: ") + name + QStringLiteral(" - ") + excerpt;
}

QString error_line(const QString& name, const QString& detail) {
    return QStringLiteral("✗ エラー: ") + name + QStringLiteral(" - ") + detail;
}

QString decode_standard_error(const QByteArray& standard_error) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The call returns a lazy proxy; assigning it to a QString runs the decoding, so hasError()
    // below has something to report. With auto the check would come too early.
    QString text = utf8(standard_error);
    // One invalid sequence is enough to have all the bytes decoded again, not just the bad part.
    if (utf8.hasError()) {
        QStringDecoder system(QStringDecoder::System, QStringDecoder::Flag::Stateless);
        text = system(standard_error);
    }
    // Pairs go first: replacing "\r" alone first would turn "\r\n" into "\n\n".
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

QString replace_private_name(QString text, const QString& private_path, const QString& user_path) {
    const QString slashed = QDir::fromNativeSeparators(private_path);
    const QString native = QDir::toNativeSeparators(private_path);
    // Longest first, so the "%%" forms are not half replaced by the plain ones.
    for (const QString& form : {escape_percent(native), escape_percent(slashed), native, slashed})
        text.replace(form, user_path);
    // The bare name comes last. Replaced earlier, it would alter the end of each full path, which
    // the loop could then no longer match. The slashed form has only "/" to split at, hence Posix.
    return text.replace(file_name_part(slashed, PathStyle::Posix), file_name_part(user_path));
}

QString excerpt_of(const QString& whole) {
    const QString text = whole.trimmed();
    return text.left(code_points_end(text, excerpt_length));
}

QString stderr_excerpt(const QByteArray& standard_error) {
    return excerpt_of(decode_standard_error(standard_error));
}

namespace {

QString excerpt_for(const ConverterEnd& end) {
    QString text = decode_standard_error(end.standard_error);
    // Done before the cut: a path split at character 200 would not match and would leave part of a
    // private name showing.
    for (const auto& [private_path, user_path] : end.private_names)
        text = replace_private_name(text, private_path, user_path);
    return excerpt_of(text);
}

QString failure_of(const QString& name, const ConverterEnd& end) {
    // The note is worked out from the whole text, since the message it depends on may lie beyond
    // the excerpt.
    return failed_line(name, excerpt_for(end)) +
           resource_limit_note(decode_standard_error(end.standard_error), end.temporary_disk);
}

} // namespace

// The kind decides first; only Exited goes on to the exit code, then to the output file. Failed
// means the converter itself crashed or returned non-zero, and its line quotes standard error.
// Every other unsuccessful end is an Error.
ConversionResult outcome_of(const QString& name, const ConverterEnd& end,
                            std::chrono::milliseconds time_limit) {
    using Kind = ConverterEnd::Kind;
    switch (end.kind) {
    case Kind::FailedToStart:
    case Kind::OutputNotSaved:
        return {Outcome::Error, error_line(name, end.error_description)};
    case Kind::TimedOut: {
        // Rounded up, so a limit of 1500 ms reads as 2 seconds and one of 500 ms as 1, not 0.
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(time_limit).count();
        return {
            Outcome::Error,
            error_line(
                name,
                QStringLiteral("%1秒以内に終わらなかったため、変換を中止しました。").arg(seconds))};
    }
    case Kind::Stopped:
        return {Outcome::Error, error_line(name, QStringLiteral("変換を中止しました。"))};
    case Kind::OutOfDisk:
        return {Outcome::Error, error_line(name, disk_limit_detail(end.temporary_disk))};
    case Kind::Crashed:
        return {Outcome::Failed, failure_of(name, end)};
    case Kind::Exited:
        break;
    }
    if (end.exit_code != 0)
        return {Outcome::Failed, failure_of(name, end)};
    if (!end.output_written)
        return {
            Outcome::Error,
            error_line(name, QStringLiteral(
                                 "変換は終了しましたが、出力ファイルが書き込まれませんでした。"))};
    return {Outcome::Completed, completed_line(name)};
}
