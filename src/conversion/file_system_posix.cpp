// The file-system calls on POSIX systems: see file_system.h.

#include "file_system.h"

#include "paths.h"

#include <QFile>

#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

bool list_folder(const QString& folder, std::vector<ListedEntry>& entries, QString* reason) {
    std::error_code error;
    fs::directory_iterator it(to_fs_path(folder), error);
    // The entry's type comes from the listing itself; only a link costs a look at its target.
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        ListedEntry listed;
        listed.name = from_fs_path(entry.path().filename());
        std::error_code type_error;
        listed.is_link = entry.is_symlink(type_error);
        listed.is_folder = entry.is_directory(type_error);
        entries.push_back(std::move(listed));
    }
    if (error)
        *reason = QString::fromLocal8Bit(error.message());
    return !error;
}

bool usable_as_working_folder(const QString& /*folder*/) {
    return true;
}

bool make_stand_in(const QString& source, const QString& stand_in, QString* reason) {
    // Followed, a symbolic link to the source gives the file itself: a link to the link
    // would point nowhere from the scratch folder when its target is relative.
    if (::linkat(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD,
                 QFile::encodeName(stand_in).constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    std::error_code error;
    fs::copy_file(to_fs_path(source), to_fs_path(stand_in), error);
    if (error)
        *reason = QString::fromLocal8Bit(error.message());
    return !error;
}
