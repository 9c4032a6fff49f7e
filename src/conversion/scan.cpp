#include "scan.h"

#include "paths.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

QString system_reason(const std::error_code& error) {
    return QString::fromLocal8Bit(error.message());
}

void scan_folder(const QString& folder, ScanResult& found) {
    std::error_code error;
    fs::directory_iterator it(to_fs_path(folder), error);
    QStringList sub_folders;
    // The entry's type comes from the listing itself; only a link costs a look at its target.
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        const QString name = from_fs_path(entry.path().filename());
        std::error_code type_error;
        if (entry.is_symlink(type_error)) {
            if (entry.is_directory(type_error))
                continue;
        } else if (entry.is_directory(type_error)) {
            sub_folders.append(name);
            continue;
        }
        if (is_source_name(name))
            found.files.append(join_path(folder, name));
    }
    // Failing part-way (the folder removed meanwhile, say) leaves the rest unseen as well.
    if (error)
        found.unreadable_folders.append({folder, system_reason(error)});
    for (const QString& name : std::as_const(sub_folders))
        scan_folder(join_path(folder, name), found);
}

} // namespace

bool is_source_name(const QString& file_name) {
    return file_name.endsWith(QStringLiteral(".psd"), Qt::CaseInsensitive) ||
           file_name.endsWith(QStringLiteral(".eps"), Qt::CaseInsensitive);
}

ScanResult scan_sources(const QString& folder) {
    ScanResult found;
    scan_folder(folder, found);
    return found;
}
