// Converting one file: see conversion.h.

#include "conversion.h"

#include "file_system.h"
#include "paths.h"
#include "process_tree.h"
#include "psd_header.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

namespace {

constexpr int excerpt_length = 200;
// How often a waiting conversion looks at its stop request.
constexpr int stop_poll_ms = 50;
// A killed converter is gone at once; this only bounds a wait that must not hang.
constexpr int reap_wait_ms = 10000;

// Where the first count characters of text end, counted in code points: a surrogate pair is
// never split.
qsizetype code_points_end(const QString& text, qsizetype count) {
    qsizetype end = 0;
    for (qsizetype i = 0; i < count && end < text.size(); ++i)
        end += (text[end].isHighSurrogate() && end + 1 < text.size()) ? 2 : 1;
    return end;
}

QString escape_percent(QString text) {
    return text.replace(u'%', QStringLiteral("%%"));
}

// The launch resolves a bare name through PATH only; the working directory, which is the
// source's folder, must never supply the converter.
QString program_for(const QString& magick_path) {
    if (QFileInfo(magick_path).isAbsolute())
        return magick_path;
    const QString found = QStandardPaths::findExecutable(magick_path);
    return found.isEmpty() ? magick_path : found;
}

// Reserves a plain, unused name ending in ".jpg" in folder. The file is removed again, so
// that a converter that writes nothing leaves nothing behind and is caught.
QString reserve_output_name(const QString& folder, QString* error) {
    QTemporaryFile file(join_path(folder, QStringLiteral("psd2jpg-XXXXXX.jpg"), PathStyle::Posix));
    if (!file.open()) {
        *error = file.errorString();
        return {};
    }
    file.setAutoRemove(false);
    const QString name = file.fileName();
    file.close();
    QFile::remove(name);
    return name;
}

bool write_whole_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The map, and the CIDFont resource files beside it where Ghostscript looks for a CIDFont on
// its search path ("CIDFont/<name>"). The names of those files are the map's own.
bool write_font_map(const QString& folder, const FontMap& map) {
    const QString resources = join_path(folder, QStringLiteral("CIDFont"), PathStyle::Posix);
    if (!QDir().mkpath(resources))
        return false;
    for (const auto& [name, content] : map.cid_fonts)
        if (!write_whole_file(join_path(resources, name, PathStyle::Posix), content))
            return false;
    return write_whole_file(join_path(folder, QStringLiteral("cidfmap"), PathStyle::Posix),
                            map.cidfmap);
}

// Removes the temporary output whatever way the conversion ends.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

// Empties the run's scratch folder whatever way the conversion ends: what a killed converter
// left there must not meet the next one.
struct EmptyOnExit {
    QString folder;
    ~EmptyOnExit() {
        if (folder.isEmpty())
            return;
        QDir dir(folder);
        const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                        QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                dir.remove(entry.fileName());
        }
    }
};

bool replace_file(const QString& from, const QString& to, QString* error) {
    // std::filesystem::rename replaces an existing target on Windows too, where QFile::rename
    // refuses to.
    std::error_code code;
    std::filesystem::rename(to_fs_path(from), to_fs_path(to), code);
    if (code)
        *error = QString::fromLocal8Bit(code.message());
    return !code;
}

ConverterEnd run_converter(const QString& program, const QStringList& arguments,
                           const QString& working_folder, const QString& temporary_folder,
                           const ConverterSetup& setup, const std::atomic<bool>* stop,
                           const QProcessEnvironment& extra_environment) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(working_folder);
    QProcessEnvironment environment = setup.environment;
    environment.insert(extra_environment);
    // A killed ImageMagick leaves its scratch files behind; they go with this folder.
    environment.insert(QStringLiteral("MAGICK_TEMPORARY_PATH"), temporary_folder);
    const DiskSpace disk = setup.disk_space(temporary_folder);
    // A system policy may set a lower limit still; ImageMagick takes the lower of the two.
    if (const qint64 limit = converter_disk_limit(disk); limit >= 0)
        environment.insert(QStringLiteral("MAGICK_DISK_LIMIT"), QString::number(limit));
    process.setProcessEnvironment(environment);
    // Read by the system and thrown away: the converter can never stall on a full pipe.
    process.setStandardOutputFile(QProcess::nullDevice());
    // A converter may write any amount of error text (an EPS can write to %stderr in a loop):
    // it goes to a file beside the converter's own, which the disk watch bounds as it bounds
    // them, and only its beginning and end are read back.
    const QString error_file =
        join_path(temporary_folder, QStringLiteral("psd2jpg-standard-error.txt"), PathStyle::Posix);
    process.setStandardErrorFile(error_file);
    // Standard input stays the program's own; the converter is never given "-" to read it.
    process.setInputChannelMode(QProcess::ForwardedInputChannel);

    ProcessTree tree(process, setup.launch_options);
    ConverterEnd end;
    end.temporary_disk = disk;
    process.start();
    if (!process.waitForStarted(-1)) {
        end.kind = ConverterEnd::Kind::FailedToStart;
        end.error_description = process.errorString();
        return end;
    }
    tree.adopt_started();

    const QDeadlineTimer deadline(setup.time_limit);
    bool timed_out = false;
    bool stopped = false;
    bool out_of_disk = false;
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = deadline.remainingTime();
        if (process.waitForFinished(static_cast<int>(std::min<qint64>(left, stop_poll_ms))))
            break;
        if (stop && stop->load()) {
            stopped = true;
            break;
        }
        if (past_disk_limit(disk, setup.disk_space(temporary_folder))) {
            out_of_disk = true;
            break;
        }
        if (deadline.hasExpired()) {
            timed_out = true;
            break;
        }
    }
    // Also after a normal exit: nothing the converter started may outlive its conversion.
    tree.kill_all();
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(reap_wait_ms);
    QFile errors(error_file);
    if (errors.open(QIODevice::ReadOnly))
        end.standard_error = kept_standard_error(errors);
    errors.close();
    QFile::remove(error_file);

    if (stopped)
        end.kind = ConverterEnd::Kind::Stopped;
    else if (out_of_disk)
        end.kind = ConverterEnd::Kind::OutOfDisk;
    else if (timed_out)
        end.kind = ConverterEnd::Kind::TimedOut;
    else if (process.exitStatus() == QProcess::CrashExit)
        end.kind = ConverterEnd::Kind::Crashed;
    else
        end.exit_code = process.exitCode();
    return end;
}

} // namespace

SourceKind source_kind(const QString& source_path) {
    return extension(source_path).toLower() == QStringLiteral(".psd") ? SourceKind::Psd
                                                                      : SourceKind::Eps;
}

QStringList build_command(SourceKind kind, const QString& magick_path,
                          const QString& source_argument, const QString& output_argument,
                          ImageSettings settings) {
    // A PSD saved without a composite image is flattened onto the background colour, which
    // is black unless given.
    if (kind == SourceKind::Psd)
        return {magick_path,
                source_argument,
                QStringLiteral("-background"),
                QStringLiteral("white"),
                QStringLiteral("-flatten"),
                QStringLiteral("-quality"),
                QString::number(settings.quality),
                output_argument};
    return {magick_path,
            QStringLiteral("-density"),
            QString::number(settings.density),
            source_argument,
            QStringLiteral("-background"),
            QStringLiteral("white"),
            QStringLiteral("-flatten"),
            QStringLiteral("-quality"),
            QString::number(settings.quality),
            output_argument};
}

QString source_argument(const QString& file_name) {
    // The first picture only: a PSD's composite, an EPS's page. ImageMagick 7 reads an EPS's
    // TIFF preview as a second picture, which -flatten would lay over the page.
    return QStringLiteral("./") + escape_percent(file_name) + QStringLiteral("[0]");
}

bool misread_as_pattern(const QString& file_name) {
    static const QString pattern_characters = QStringLiteral("%[]{}*?@~");
    return file_name.startsWith(u'-') ||
           std::any_of(file_name.begin(), file_name.end(),
                       [](QChar c) { return pattern_characters.contains(c); });
}

QString output_argument(const QString& absolute_path) {
    return escape_percent(absolute_path);
}

QString completed_line(const QString& name) {
    return QStringLiteral("✓ 完了: ") + name;
}

QString failed_line(const QString& name, const QString& excerpt) {
    return QStringLiteral("✗ 失敗: ") + name + QStringLiteral(" - ") + excerpt;
}

QString error_line(const QString& name, const QString& detail) {
    return QStringLiteral("✗ エラー: ") + name + QStringLiteral(" - ") + detail;
}

QString shared_target_line(const QString& source_path, const QString& earlier_source,
                           const QString& jpg_path) {
    const QString name = file_name_part(source_path);
    // Two sources of one name (a/cover.psd, b/cover.psd) are told apart by their paths.
    const QString earlier_name = file_name_part(earlier_source);
    const QString earlier = earlier_name == name ? earlier_source : earlier_name;
    return error_line(name, QStringLiteral("この実行で %1 から書き出した %2 を上書きしないため、"
                                           "変換しませんでした。")
                                .arg(earlier, file_name_part(jpg_path)));
}

QByteArray kept_standard_error(QIODevice& text) {
    const qint64 size = text.size();
    if (size <= 2 * kept_error_part)
        return text.read(2 * kept_error_part);
    // Cut at a line's end, or else between characters: a UTF-8 character cut in two would make
    // the whole text read in the system's code page.
    const auto continuation = [](char byte) { return (byte & 0xc0) == 0x80; };
    QByteArray head = text.read(kept_error_part);
    qsizetype head_end = head.lastIndexOf('\n');
    if (head_end < 0) {
        head_end = head.size();
        while (head_end > 0 && continuation(head[head_end - 1]))
            --head_end;
        if (head_end > 0 && static_cast<unsigned char>(head[head_end - 1]) >= 0xc0)
            --head_end;
    }
    head.truncate(head_end);
    QByteArray tail = text.seek(size - kept_error_part) ? text.read(kept_error_part) : QByteArray();
    qsizetype tail_start = tail.indexOf('\n') + 1;
    if (tail_start == 0)
        while (tail_start < tail.size() && continuation(tail[tail_start]))
            ++tail_start;
    return head + "\n…\n" + tail.mid(tail_start);
}

QString decode_standard_error(const QByteArray& standard_error) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(standard_error);
    if (utf8.hasError()) {
        QStringDecoder system(QStringDecoder::System, QStringDecoder::Flag::Stateless);
        text = system(standard_error);
    }
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

QString replace_private_name(QString text, const QString& private_path, const QString& user_path) {
    const QString slashed = QDir::fromNativeSeparators(private_path);
    const QString native = QDir::toNativeSeparators(private_path);
    // Longest first, so the "%%" forms are not half replaced by the plain ones.
    for (const QString& form : {escape_percent(native), escape_percent(slashed), native, slashed})
        text.replace(form, user_path);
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
    for (const auto& [private_path, user_path] : end.private_names)
        text = replace_private_name(text, private_path, user_path);
    return excerpt_of(text);
}

QString failure_of(const QString& name, const ConverterEnd& end) {
    return failed_line(name, excerpt_for(end)) +
           resource_limit_note(decode_standard_error(end.standard_error), end.temporary_disk);
}

// Cut to length characters, "…" standing for the rest.
QString cut_to(const QString& text, qsizetype length) {
    const qsizetype end = code_points_end(text, length);
    return end < text.size() ? text.left(end) + u'…' : text;
}

// A font's name as the line shows it: what a plain PostScript name cannot hold escaped, so that
// the line shows why the name was left out of the font map, and no control character of the
// file's reaches the log.
QString shown_font_name(const QString& name) {
    QString shown;
    for (const QChar c : name) {
        const QString piece =
            plain_postscript_name_character(c)
                ? QString(c)
                : QStringLiteral("\\x") +
                      QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        if (shown.size() + piece.size() > shown_name_length)
            return shown + u'…';
        shown += piece;
    }
    return shown;
}

} // namespace

QString missing_fonts_note(const MissingFonts& fonts, const JapaneseFaces& faces,
                           bool faces_confirmed) {
    if (fonts.fonts.isEmpty() && !fonts.more)
        return {};
    QStringList named;
    QStringList unconfirmed_faces;
    bool undrawn = false;
    for (const MissingFont& font : fonts.fonts) {
        const JapaneseFace* face = font.japanese ? faces.for_font(font.name) : nullptr;
        undrawn = undrawn || (font.japanese && !face);
        // Left out of the font map: no face draws it.
        if (!plain_postscript_name(font.name))
            face = nullptr;
        const QString face_name = face ? cut_to(face->name, shown_name_length) : QString();
        if (face && !faces_confirmed) {
            if (!unconfirmed_faces.contains(face_name))
                unconfirmed_faces.append(face_name);
            face = nullptr;
        }
        if (named.size() < shown_missing_fonts)
            named.append(face ? shown_font_name(font.name) + QStringLiteral(" → ") + face_name
                              : shown_font_name(font.name));
    }
    // A file may name any number of fonts: the line names the first few and counts the rest, at
    // least as many as were read.
    const qsizetype rest = fonts.fonts.size() - named.size();
    if (fonts.more)
        named.append(QStringLiteral("ほか%1個以上").arg(rest + 1));
    else if (rest > 0)
        named.append(QStringLiteral("ほか%1個").arg(rest));
    QString note =
        QStringLiteral("（埋め込まれていないフォント: ") + named.join(QStringLiteral("、"));
    if (!unconfirmed_faces.isEmpty())
        note += QStringLiteral("。日本語の文字が%1で描画されたかは、使用中のGhostscriptでは"
                               "確認できません")
                    .arg(unconfirmed_faces.join(QStringLiteral("、")));
    if (undrawn)
        note += QStringLiteral(
            "。日本語の書体が見つからないため、日本語の文字は正しく描画されていません");
    return note + QStringLiteral("）");
}

ConversionResult outcome_of(const QString& name, const ConverterEnd& end,
                            std::chrono::milliseconds time_limit) {
    using Kind = ConverterEnd::Kind;
    switch (end.kind) {
    case Kind::FailedToStart:
    case Kind::OutputNotSaved:
        return {Outcome::Error, error_line(name, end.error_description)};
    case Kind::TimedOut: {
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

bool handed_to_ghostscript_intact(const QString& path) {
#ifdef Q_OS_WIN
    (void)path;
    return true;
#else
    // ImageMagick 7's own list (SanitizeString, as ExternalDelegateCommand applies it), less "'",
    // which ends the quotes the command puts around each path, and "%", which Ghostscript
    // reads in an output file's name as the place of the page number.
    static constexpr std::string_view kept =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 "
        "$-_.+!*(),{}|\\^~[]`\"><#;/?:@&=";
    const QByteArray bytes = path.toUtf8();
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char byte) { return kept.find(byte) != std::string_view::npos; });
#endif
}

QStringList scratch_parents() {
    QStringList parents{QDir::tempPath()};
#ifndef Q_OS_WIN
    // /var/tmp first: Debian 13 keeps /tmp in memory, where a print-size file's pixel cache
    // would take the memory ImageMagick is meant to spare.
    for (const QString& usual : {QStringLiteral("/var/tmp"), QStringLiteral("/tmp")})
        if (!parents.contains(usual))
            parents.append(usual);
#endif
    return parents;
}

std::unique_ptr<QTemporaryDir> make_scratch_folder(const QStringList& parents) {
    // The first folder made whose path is not intact, else the first failure, for its error.
    std::unique_ptr<QTemporaryDir> fallback;
    for (const QString& parent : parents) {
        auto folder = std::make_unique<QTemporaryDir>(
            join_path(parent, QStringLiteral("psd2jpg-XXXXXX"), PathStyle::Posix));
        if (folder->isValid() && handed_to_ghostscript_intact(folder->path()))
            return folder;
        if (!fallback || (!fallback->isValid() && folder->isValid()))
            fallback = std::move(folder);
    }
    return fallback ? std::move(fallback) : std::make_unique<QTemporaryDir>();
}

QByteArray uncompressed_page_delegates() {
    // ps:alpha, which both ImageMagick 6 and 7 read an EPS's RGB page with (ps:cmyk already
    // writes raw pixels): Debian's command but for the device, with ImageMagick 7's single
    // quotes, within which the shell takes nothing in a path for its own.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<delegatemap>\n"
           "  <delegate decode=\"ps:alpha\" stealth=\"True\" command=\"'gs' "
           "-sstdout=%%stderr -dQUIET -dSAFER -dBATCH -dNOPAUSE -dNOPROMPT -dMaxBitmap=500000000 "
           "-dAlignToPixels=0 -dGridFitTT=2 '-sDEVICE=ppmraw' -dTextAlphaBits=%u "
           "-dGraphicsAlphaBits=%u '-r%s' %s '-sOutputFile=%s' "
           "'-f%s' '-f%s'\"/>\n</delegatemap>\n";
}

QString scratch_path_note(const QString& scratch_folder) {
    return QStringLiteral("（一時フォルダ %1 のパスには、ImageMagickによってはGhostscriptに正しく"
                          "渡せない文字（英数字と一部の記号以外）があります。英数字だけのパスの"
                          "フォルダを環境変数TMPDIRに指定してください）")
        .arg(QDir::toNativeSeparators(scratch_folder));
}

ConversionResult convert_file(const QString& source_path, const QString& jpg_path,
                              const std::function<ImageSettings()>& settings,
                              const ConverterSetup& setup, const std::atomic<bool>* stop) {
    const QString name = file_name_part(source_path);
    const SourceKind kind = source_kind(source_path);
    // The converter runs in the source's folder, so every path it is given must be absolute.
    const QFileInfo source(source_path);
    const QFileInfo target(jpg_path);

    QString error;
    RemoveOnExit temporary_output{reserve_output_name(target.absolutePath(), &error)};
    if (temporary_output.path.isEmpty()) {
        return {Outcome::Error,
                error_line(name, QStringLiteral("一時ファイルを作成できませんでした: ") + error)};
    }
    QString scratch = setup.scratch_folder;
    std::unique_ptr<QTemporaryDir> own_scratch;
    if (scratch.isEmpty()) {
        own_scratch = make_scratch_folder();
        if (!own_scratch->isValid()) {
            return {Outcome::Error,
                    error_line(name, QStringLiteral("一時フォルダを作成できませんでした: ") +
                                         own_scratch->errorString())};
        }
        scratch = own_scratch->path();
    }
    const EmptyOnExit empty_scratch{own_scratch ? QString() : scratch};

    QString working_folder = source.absolutePath();
    QString source_name = source.fileName();
    QList<std::pair<QString, QString>> private_names{{temporary_output.path, jpg_path}};
    // Windows cannot start a program in a folder too deep, and some names cannot be given to
    // ImageMagick as they are: the converter then runs in its scratch folder, on a second,
    // plain name of the source there, which goes with the folder.
    if (!usable_as_working_folder(working_folder) || misread_as_pattern(source_name)) {
        const QString stand_in = join_path(
            scratch, QStringLiteral("psd2jpg-source") + extension(source_name), PathStyle::Posix);
        if (!make_stand_in(source.absoluteFilePath(), stand_in, &error)) {
            return {Outcome::Error,
                    error_line(name, QStringLiteral("変換元ファイルを一時フォルダに用意できません"
                                                    "でした: ") +
                                         error)};
        }
        working_folder = scratch;
        source_name = file_name_part(stand_in, PathStyle::Posix);
        private_names.append({stand_in, source_path});
    }

    // Ghostscript finds a CIDFont through the first cidfmap on its search path: one of this
    // conversion's own, in the scratch folder, draws the Japanese fonts the file names, and the
    // common ones however it reaches them, with the system's faces. GS_LIB, unlike GS_OPTIONS,
    // takes a folder whose name has spaces.
    MissingFonts fonts;
    JapaneseFaces drawn_with; // stays empty unless the map is in place
    bool map_certain = true;
    QProcessEnvironment extra_environment;
    if (kind == SourceKind::Eps) {
        fonts = missing_fonts(source_path, stop);
        QStringList cid_fonts;
        for (const MissingFont& font : fonts.fonts)
            if (font.japanese)
                cid_fonts.append(font.name);
        const QSet<QString> named(cid_fonts.begin(), cid_fonts.end());
        for (const QString& common : common_japanese_cid_fonts())
            if (!named.contains(common))
                cid_fonts.append(common);
        const JapaneseFaces& faces = setup.japanese_faces->faces();
        const QString folder = join_path(scratch, QStringLiteral("fonts"), PathStyle::Posix);
        if (!faces.empty() && write_font_map(folder, font_map_for(cid_fonts, faces))) {
            drawn_with = faces;
            const QString native_folder = QDir::toNativeSeparators(folder);
            // A search path splits at the list separator; a folder name that holds one is
            // never found.
            map_certain = !native_folder.contains(QDir::listSeparator()) &&
                          (setup.font_map_found_from_any_folder ||
                           path_root(native_folder)
                                   .compare(path_root(QDir::toNativeSeparators(working_folder)),
                                            Qt::CaseInsensitive) == 0);
            QStringList search_path{native_folder};
            const QString earlier = setup.environment.value(QStringLiteral("GS_LIB"));
            if (!earlier.isEmpty())
                search_path.append(earlier);
            extra_environment.insert(QStringLiteral("GS_LIB"),
                                     search_path.join(QDir::listSeparator()));
        }
#ifndef Q_OS_WIN
        // ImageMagick takes the first delegate of a name it finds along its configuration
        // path, and the system's own after ours. Where it cannot be written the system's
        // delegate renders the page, as slowly as before.
        const QString configuration =
            join_path(scratch, QStringLiteral("config"), PathStyle::Posix);
        if (!configuration.contains(QDir::listSeparator()) && QDir().mkpath(configuration) &&
            write_whole_file(
                join_path(configuration, QStringLiteral("delegates.xml"), PathStyle::Posix),
                uncompressed_page_delegates())) {
            QStringList configuration_path{configuration};
            const QString earlier =
                setup.environment.value(QStringLiteral("MAGICK_CONFIGURE_PATH"));
            if (!earlier.isEmpty())
                configuration_path.append(earlier);
            extra_environment.insert(QStringLiteral("MAGICK_CONFIGURE_PATH"),
                                     configuration_path.join(QDir::listSeparator()));
        }
#endif
    }

    // Stopped while the file was read: no converter is started.
    if (stop && stop->load()) {
        ConverterEnd stopped;
        stopped.kind = ConverterEnd::Kind::Stopped;
        return outcome_of(name, stopped, setup.time_limit);
    }
    const QStringList command =
        build_command(kind, setup.magick_path, source_argument(source_name),
                      output_argument(QDir::toNativeSeparators(temporary_output.path)), settings());
    ConverterEnd end = run_converter(program_for(setup.magick_path), command.mid(1), working_folder,
                                     scratch, setup, stop, extra_environment);
    end.private_names = private_names;

    if (end.kind == ConverterEnd::Kind::Exited && end.exit_code == 0) {
        end.output_written = QFileInfo(temporary_output.path).size() > 0;
        if (end.output_written) {
            if (replace_file(temporary_output.path, target.absoluteFilePath(),
                             &end.error_description)) {
                temporary_output.path.clear();
            } else {
                end.kind = ConverterEnd::Kind::OutputNotSaved;
                end.error_description.prepend(
                    QStringLiteral("出力ファイルを保存できませんでした: "));
            }
        }
    }
    ConversionResult result = outcome_of(name, end, setup.time_limit);
    if (kind == SourceKind::Psd && result.outcome == Outcome::Completed &&
        psd_composite(source_path, stop) == Composite::Missing)
        result.log_line += layers_only_note();
    if (result.outcome == Outcome::Completed)
        result.log_line += missing_fonts_note(fonts, drawn_with, map_certain);
    if (kind == SourceKind::Eps && result.outcome == Outcome::Failed &&
        !handed_to_ghostscript_intact(scratch))
        result.log_line += scratch_path_note(scratch);
    return result;
}
