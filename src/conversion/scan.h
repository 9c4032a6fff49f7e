#pragma once

#include <QString>
#include <QStringList>

// Every PSD and EPS file under folder, depth-first: a folder's own files before its
// sub-folders, each in the system's listing order. Links to folders are not entered;
// folders that cannot be listed add nothing. Paths are built on folder as given.
QStringList scan_sources(const QString& folder);

// ".psd" or ".eps" at the end of the name, in any case.
bool is_source_name(const QString& file_name);
