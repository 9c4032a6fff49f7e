// Running the converter once: see converter_run.h.

#include "converter_run.h"

#include "paths.h"
#include "process_tree.h"
#include "scratch.h"

#include <QFile>
#include <QProcess>

#include <algorithm>

namespace {

// How often a waiting conversion looks at its stop request.
constexpr int stop_poll_ms = 50;
// A killed converter is gone at once; this only bounds a wait that must not hang.
constexpr int reap_wait_ms = 10000;

} // namespace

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

ConverterEnd run_converter(const QString& program, const QStringList& arguments,
                           const QString& working_folder, const QString& temporary_folder,
                           const ConverterSetup& setup, const QDeadlineTimer& deadline,
                           const std::atomic<bool>* stop,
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
        join_path(temporary_folder, standard_error_file_name(), PathStyle::Posix);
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
    // Most conversions write no error text: the file is then left as it is, empty.
    QFile errors(error_file);
    if (errors.size() > 0 && errors.open(QIODevice::ReadWrite)) {
        end.standard_error = kept_standard_error(errors);
        if (!errors.resize(0))
            errors.remove();
    }
    errors.close();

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
