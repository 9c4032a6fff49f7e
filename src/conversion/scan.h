#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct UnreadableFolder {
    QString path;
    QString reason; // the system's own description
};

struct ScanResult {
    QStringList files;
    // Folders whose listing failed; their contents were never looked at.
    QList<UnreadableFolder> unreadable_folders;
};

// Every PSD and EPS file under folder, depth-first: a folder's own files before its
// sub-folders, each in the system's listing order. Links to folders are not entered; a folder
// that cannot be listed adds no files, is reported, and the scan goes on past it. Paths are
// built on folder as given.
ScanResult scan_sources(const QString& folder);

// ".psd" or ".eps" at the end of the name, in any case.
bool is_source_name(const QString& file_name);
