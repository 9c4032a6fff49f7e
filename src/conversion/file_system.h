#pragma once

#include <QString>

#include <functional>
#include <vector>

// File-system calls whose form differs between systems: Windows needs its own calls for paths
// past its old 260-character limit, which client folders on shared drives often are.

struct ListedEntry {
    QString name;
    bool is_link = false;
    bool is_folder = false; // for a link: whether it leads to a folder
};

// One listing of folder, in the system's order. False, with the system's reason, when the
// folder cannot be listed or the listing breaks off.
bool list_folder(const QString& folder, std::vector<ListedEntry>& entries, QString* reason);

// Whether path names a folder; a link to one counts.
bool is_folder(const QString& path);

// Makes folder with every missing parent. Empty when it is there afterwards, otherwise the
// system's reason.
QString create_folder(const QString& folder);

// The calls a start makes before its first file. On a network share each may block for as long
// as the system waits for the server, so tests put slow stand-ins in their place.
using ListFolder = std::function<bool(const QString&, std::vector<ListedEntry>&, QString*)>;
struct FileSystemCalls {
    std::function<bool(const QString&)> is_folder = ::is_folder;
    std::function<QString(const QString&)> create_folder = ::create_folder;
    ListFolder list_folder = ::list_folder;
};

// Whether a program can be started with folder as its working directory: on Windows only a
// folder shorter than the old limit can.
bool usable_as_working_folder(const QString& folder);

// A second name for source at stand_in: a hard link, or a copy where no link can be made (across
// drives). False with the system's reason when neither works.
bool make_stand_in(const QString& source, const QString& stand_in, QString* reason);
