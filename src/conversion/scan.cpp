#include "scan.h"

#include "file_system.h"
#include "paths.h"

namespace {

void scan_folder(const QString& folder, ScanResult& found) {
    std::vector<ListedEntry> entries;
    QString reason;
    // Whatever was listed before a listing broke off is still taken; the folder is reported.
    if (!list_folder(folder, entries, &reason))
        found.unreadable_folders.append({folder, reason});
    QStringList sub_folders;
    for (const ListedEntry& entry : entries) {
        if (entry.is_folder) {
            // A link to a folder is not entered.
            if (!entry.is_link)
                sub_folders.append(entry.name);
            continue;
        }
        if (is_source_name(entry.name))
            found.files.append(join_path(folder, entry.name));
    }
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
