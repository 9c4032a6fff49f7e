#pragma once

// Small file and process helpers shared by the test suites.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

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

// Gone, or only a zombie waiting for its parent. A killed process takes a moment to get there,
// so callers poll.
inline bool process_alive(const QByteArray& pid) {
#ifdef Q_OS_LINUX
    const QByteArray stat = read_file(QStringLiteral("/proc/%1/stat").arg(QString(pid)));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
#else
    Q_UNUSED(pid);
    return false;
#endif
}
