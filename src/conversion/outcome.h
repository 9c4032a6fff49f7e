#pragma once

// How one conversion came out, and its line in the log.

#include "disk_guard.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <utility>

enum class Outcome { Completed, Failed, Error };

struct ConversionResult {
    Outcome outcome = Outcome::Error;
    QString log_line;
};

QString completed_line(const QString& name);
QString failed_line(const QString& name, const QString& excerpt);
QString error_line(const QString& name, const QString& detail);

// Standard error as text, line ends made "\n". ImageMagick writes UTF-8 on every system, so
// bytes that are valid UTF-8 are read as such; anything else in the system's encoding.
QString decode_standard_error(const QByteArray& standard_error);

// The converter only ever sees our private names (the temporary output, a stand-in for the
// source) and names them in its messages; the user knows the files by user_path.
QString replace_private_name(QString text, const QString& private_path, const QString& user_path);

// Trimmed and cut to the first 200 characters (code points, so a surrogate pair is never split).
QString excerpt_of(const QString& text);

QString stderr_excerpt(const QByteArray& standard_error);

// How one converter run ended, as far as the outcome depends on it.
struct ConverterEnd {
    enum class Kind {
        Exited,
        Crashed,
        FailedToStart,
        TimedOut,
        Stopped,
        OutputNotSaved,
        OutOfDisk
    };
    Kind kind = Kind::Exited;
    int exit_code = 0;
    QString error_description; // FailedToStart, OutputNotSaved
    QByteArray standard_error;
    bool output_written = false; // Exited with 0: a non-empty output file exists
    // Private paths the converter was given, each with the user's path it stands for.
    QList<std::pair<QString, QString>> private_names;
    // The drive of the converter's temporary folder as it was when the converter started.
    DiskSpace temporary_disk{};
};

ConversionResult outcome_of(const QString& name, const ConverterEnd& end,
                            std::chrono::milliseconds time_limit);
