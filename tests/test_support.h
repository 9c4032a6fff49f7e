#pragma once

// Small helpers shared by the test suites: files, processes, waiting, and the texts a run ends
// with.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#else
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// How long a test waits for something that must happen before it counts as hung. Wine on a
// busy machine takes seconds to start a program, its first one in a new prefix far longer;
// nothing a test waits for takes a minute unless something is wrong.
constexpr int hang_limit_ms = 60000;

inline QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes a file, making its folder first. For the stand-in converter, the content of a source
// file says what to do with it.
inline bool write_file(const QString& path, const QByteArray& content = {}) {
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
           file.write(content) == content.size();
}

// Waits, running events, until the run is over: the start button usable again. False when it
// never was within the limit.
template <typename Button> [[nodiscard]] bool wait_for_run_end(Button* start) {
    return QTest::qWaitFor([start] { return start->isEnabled(); }, hang_limit_ms);
}

// Presses start and waits until the run is over.
template <typename Button> [[nodiscard]] bool run_and_wait(Button* start) {
    start->click();
    return wait_for_run_end(start);
}

// The status line at the end of a run: all files through, or stopped by a cancel.
inline QString completed_status(int success, int failed, int total) {
    return QStringLiteral("完了！ 成功 %1 件 / 失敗 %2 件 / 全 %3 件")
        .arg(success)
        .arg(failed)
        .arg(total);
}
inline QString interrupted_status(int success, int failed, int total) {
    return QStringLiteral("中断されました（成功 %1 / 失敗 %2 / 全 %3）")
        .arg(success)
        .arg(failed)
        .arg(total);
}

// The runs the stand-in converter recorded in record (FAKE_MAGICK_RECORD): one list of
// arguments per launch.
inline QList<QStringList> recorded_runs(const QString& record) {
    QList<QStringList> runs;
    for (const QString& line :
         QString::fromUtf8(read_file(record)).split(u'\n', Qt::SkipEmptyParts))
        runs.append(line.split(u'\x1f').mid(1));
    return runs;
}

// The density and quality arguments of each run recorded in record, in that order.
inline QList<QStringList> recorded_image_arguments(const QString& record) {
    QList<QStringList> arguments;
    for (const QStringList& run : recorded_runs(record))
        arguments.append(run.mid(0, 2) + run.mid(6, 2));
    return arguments;
}

// The variable QDir::tempPath() reads here.
inline const char* temp_variable() {
#ifdef Q_OS_WIN
    return "TMP";
#else
    return "TMPDIR";
#endif
}

// The real converter these tests run against, or an empty string when there is none.
inline QString real_magick() {
    const QString magick = QStringLiteral(REAL_MAGICK);
    if (QFileInfo(magick).isAbsolute())
        return QFileInfo(magick).isFile() ? magick : QString();
    return QStandardPaths::findExecutable(magick).isEmpty() ? QString() : magick;
}

// What the real converter says of itself: "Version: ImageMagick 7.1.1-43 ...".
inline QByteArray real_magick_version() {
    QProcess magick;
    magick.start(real_magick(), {QStringLiteral("-version")});
    return magick.waitForFinished() ? magick.readAllStandardOutput() : QByteArray();
}

#ifdef Q_OS_WIN
constexpr const char* no_magick_reason =
    "no real converter: scripts/test-windows gives the tests the magick.exe that "
    "scripts/windows-toolchain builds";
#else
constexpr const char* no_magick_reason =
    "no magick on PATH: scripts/test installs ImageMagick and provides one";
#endif

// ImageMagick reads EPS through Ghostscript: on Windows through the DLL that Ghostscript's
// installer records in the registry (or in MAGICK_GHOSTSCRIPT_PATH), else a gs on PATH.
inline bool ghostscript_installed() {
#ifdef Q_OS_WIN
    for (const char* family : {"GPL Ghostscript", "Artifex Ghostscript", "AFPL Ghostscript",
                               "GNU Ghostscript", "Aladdin Ghostscript"}) {
        const QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\") + family,
                            QSettings::NativeFormat);
        if (!key.childGroups().isEmpty())
            return true;
    }
    const QString folder = qEnvironmentVariable("MAGICK_GHOSTSCRIPT_PATH");
    if (!folder.isEmpty() && QFileInfo::exists(folder + QStringLiteral("/gsdll64.dll")))
        return true;
#endif
    return !QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty();
}

// Sets an environment variable for as long as it lives, however the test ends.
struct ScopedVariable {
    ScopedVariable(const char* variable, const QString& value)
        : name(variable), old(qgetenv(variable)), had(qEnvironmentVariableIsSet(variable)) {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedVariable() {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    const char* name;
    QByteArray old;
    bool had;
};

// Gone, or only a zombie waiting for its parent. A killed process takes a moment to get there,
// so callers poll.
inline bool process_alive(const QByteArray& pid) {
#ifdef Q_OS_LINUX
    const QByteArray stat = read_file(QStringLiteral("/proc/%1/stat").arg(QString(pid)));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
#elif defined(Q_OS_WIN)
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid.toULong());
    if (!process)
        return false;
    DWORD code = 0;
    const bool alive = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return alive;
#else
    Q_UNUSED(pid);
    return false;
#endif
}

// The first of the processes listed in pids_file (one id a line) that is still alive after
// limit_ms, or nothing once all of them have ended.
inline QByteArray first_still_alive(const QString& pids_file, int limit_ms = 2000) {
    for (const QByteArray& pid : read_file(pids_file).split('\n')) {
        if (!pid.isEmpty() && !QTest::qWaitFor([&pid] { return !process_alive(pid); }, limit_ms))
            return pid;
    }
    return {};
}

// The processes this one has started that still run.
inline QList<qint64> child_processes() {
    QList<qint64> children;
#ifdef Q_OS_LINUX
    const QDir proc(QStringLiteral("/proc"));
    const QString own = QString::number(::getpid());
    for (const QString& entry : proc.entryList(QDir::Dirs)) {
        const QByteArray stat = read_file(proc.filePath(entry + QStringLiteral("/stat")));
        // "pid (name) state ppid ...", where the name may hold spaces and parentheses.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == own.toLatin1() && process_alive(entry.toLatin1()))
            children.append(entry.toLongLong());
    }
#elif defined(Q_OS_WIN)
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (bool more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == ::GetCurrentProcessId() &&
            process_alive(QByteArray::number(qulonglong(entry.th32ProcessID))))
            children.append(entry.th32ProcessID);
    }
    ::CloseHandle(snapshot);
#endif
    return children;
}

// The processes this one has started that still run, leaving out those already there before:
// under Wine the first program of a session that needs the desktop becomes the parent of Wine's
// own desktop process (explorer.exe), which stays for the session.
inline QList<qint64> child_processes_since(const QList<qint64>& before) {
    QList<qint64> children = child_processes();
    children.removeIf([&before](qint64 pid) { return before.contains(pid); });
    return children;
}

#ifndef Q_OS_WIN
// Makes a chain of folders under base whose full path grows past the system's limit (PATH_MAX),
// each made from inside its parent, with leaf_file at the bottom. No folder past the limit can
// be listed by its path, by root neither. Returns the first such folder's path.
inline QString make_too_deep_tree(const QString& base, const char* leaf_file) {
    const QByteArray name(200, 'd');
    QString path = base;
    QString first_too_deep;
    int folder = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY);
    while (folder >= 0 && QFile::encodeName(path).size() < PATH_MAX + 400) {
        ::mkdirat(folder, name.constData(), 0700);
        const int inner = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY);
        ::close(folder);
        folder = inner;
        path += u'/' + QString::fromLatin1(name);
        if (first_too_deep.isEmpty() && QFile::encodeName(path).size() >= PATH_MAX)
            first_too_deep = path;
    }
    if (folder >= 0) {
        ::close(::openat(folder, leaf_file, O_WRONLY | O_CREAT, 0600));
        ::close(folder);
    }
    return first_too_deep;
}

// QDir cannot remove what lies past the limit; rm works from inside.
inline void remove_tree(const QString& path) {
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), path});
}
#endif
