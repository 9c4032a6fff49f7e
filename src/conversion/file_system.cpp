// The file-system calls that are the same on every system: see file_system.h.

#include "file_system.h"

#include "paths.h"

#include <QFileInfo>

#include <filesystem>
#include <system_error>

bool is_folder(const QString& path) {
    return QFileInfo(path).isDir();
}

QString create_folder(const QString& folder) {
    std::error_code error;
    std::filesystem::create_directories(to_fs_path(folder), error);
    return error ? QString::fromLocal8Bit(error.message()) : QString();
}
