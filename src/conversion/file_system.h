#pragma once

#include <QString>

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

// Whether a program can be started with folder as its working directory: on Windows only a
// folder shorter than the old limit can.
bool usable_as_working_folder(const QString& folder);

// A second name for source at stand_in: a hard link, or a copy where no link can be made (across
// drives). False with the system's reason when neither works.
bool make_stand_in(const QString& source, const QString& stand_in, QString* reason);
