#pragma once

// A file system held in memory, for tests of the steps that reach the file system through
// FileSystemCalls: folders and files by "/"-separated path (the calls take either separator),
// folders that cannot be listed or made, and calls that wait at a gate until the test opens it, as
// on a share that has gone away.

#include "file_system.h"

#include <QDir>
#include <QHash>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>

// Holds every call that passes it until release(). Shared, as the calls a program walked away
// from may still wait there when the test ends.
class Gate {
  public:
    void pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.wait(lock, [this] { return open; });
        --waiting;
    }
    void release() {
        const std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    int waiters() {
        const std::lock_guard lock(mutex);
        return waiting;
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
};

struct MemoryFileSystem {
    QStringList folders; // in the order they are listed
    QStringList files;
    QHash<QString, QString> unreadable;    // folder, the reason its listing fails
    QHash<QString, QString> not_creatable; // folder, the reason its creation fails
    // Calls on this path wait at the gate first.
    QString gated_path;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    // The calls, on a copy of this file system as it is now, except for the folders they make,
    // which go into made.
    FileSystemCalls
    calls(std::shared_ptr<QStringList> made = std::make_shared<QStringList>()) const {
        const MemoryFileSystem fs = *this;
        // The path as this file system keys it; called with it, a gated path waits first.
        const auto reach = [fs](const QString& native_path) {
            const QString path = QDir::fromNativeSeparators(native_path);
            if (path == fs.gated_path)
                fs.gate->pass();
            return path;
        };
        FileSystemCalls calls;
        calls.is_folder = [fs, reach, made](const QString& native_path) {
            const QString path = reach(native_path);
            return fs.folders.contains(path) || made->contains(path);
        };
        calls.create_folder = [fs, reach, made](const QString& native_path) {
            const QString path = reach(native_path);
            if (fs.not_creatable.contains(path))
                return fs.not_creatable[path];
            made->append(path);
            return QString();
        };
        calls.list_folder = [fs, reach](const QString& native_folder,
                                        std::vector<ListedEntry>& entries, QString* reason) {
            const QString folder = reach(native_folder);
            if (fs.unreadable.contains(folder)) {
                *reason = fs.unreadable[folder];
                return false;
            }
            const auto add_children = [&](const QStringList& paths, bool is_folder) {
                for (const QString& path : paths) {
                    if (path.section(u'/', 0, -2) == folder)
                        entries.push_back({path.section(u'/', -1), false, is_folder});
                }
            };
            add_children(fs.files, false);
            add_children(fs.folders, true);
            return true;
        };
        return calls;
    }
};
