#pragma once

// Collecting the PSD and EPS files under the source folder, in a fixed order.

#include "file_system.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

struct UnreadableFolder {
    QString path;
    QString reason; // the system's own description
};

struct ScanResult {
    QStringList files;
    // Folders whose listing failed; their contents were never looked at.
    QList<UnreadableFolder> unreadable_folders;
};

// Shared with whoever watches a scan from another thread.
struct ScanProgress {
    std::atomic<int> files_found{0};
    std::atomic<int> folders_listed{0};
    // Asked between folders: the scan ends early, with what it found so far.
    std::atomic<bool> stop{false};
};

// Every PSD and EPS file under folder, depth-first: a folder's own files before its
// sub-folders, each in the system's listing order. Links to folders are not entered; a folder
// that cannot be listed adds no files, is reported, and the scan goes on past it. Paths are
// built on folder as given.
ScanResult scan_sources(const QString& folder, const ListFolder& list = list_folder,
                        ScanProgress* progress = nullptr);

// ".psd" or ".eps" at the end of the name, in any case.
bool is_source_name(const QString& file_name);
