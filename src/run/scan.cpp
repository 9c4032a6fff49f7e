// Collecting the PSD and EPS files under a folder: see scan.h.

#include "scan.h"

#include "paths.h"

namespace {

struct Scan {
    const ListFolder& list;
    ScanProgress* progress;
    ScanResult found;

    void folder(const QString& path) {
        if (progress && progress->stop)
            return;
        std::vector<ListedEntry> entries;
        QString reason;
        // Whatever was listed before a listing broke off is still taken; the folder is reported.
        if (!list(path, entries, &reason))
            found.unreadable_folders.append({path, reason});
        QStringList sub_folders;
        for (const ListedEntry& entry : entries) {
            if (entry.is_folder) {
                // A link to a folder is not entered.
                if (!entry.is_link)
                    sub_folders.append(entry.name);
                continue;
            }
            if (is_source_name(entry.name))
                found.files.append(join_path(path, entry.name));
        }
        if (progress) {
            progress->files_found = static_cast<int>(found.files.size());
            ++progress->folders_listed;
        }
        for (const QString& name : std::as_const(sub_folders))
            folder(join_path(path, name));
    }
};

} // namespace

bool is_source_name(const QString& file_name) {
    return file_name.endsWith(QStringLiteral(".psd"), Qt::CaseInsensitive) ||
           file_name.endsWith(QStringLiteral(".eps"), Qt::CaseInsensitive);
}

ScanResult scan_sources(const QString& folder, const ListFolder& list, ScanProgress* progress) {
    Scan scan{list, progress, {}};
    scan.folder(folder);
    return std::move(scan.found);
}
