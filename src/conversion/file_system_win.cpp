// The file-system calls on Windows, with paths past its old 260-character limit: see
// file_system.h.

#include "file_system.h"

#include <QDir>

#include <windows.h>

namespace {

// Past MAX_PATH, Windows takes a path whole only in its extended form, "\\?\C:\..." or
// "\\?\UNC\server\share\...", which it does not clean up: so it is made from a clean path.
std::wstring extended_path(const QString& path) {
    const QString clean = QDir::toNativeSeparators(QDir::cleanPath(QDir(path).absolutePath()));
    if (clean.startsWith(QStringLiteral("\\\\?\\")))
        return clean.toStdWString();
    if (clean.startsWith(QStringLiteral("\\\\")))
        return (QStringLiteral("\\\\?\\UNC\\") + clean.mid(2)).toStdWString();
    return (QStringLiteral("\\\\?\\") + clean).toStdWString();
}

QString system_message(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, length).trimmed()
                             : QStringLiteral("Windows error %1").arg(code);
    ::LocalFree(text);
    return message;
}

bool is_link(const WIN32_FIND_DATAW& found) {
    // Other reparse points (cloud placeholders, deduplicated files) are ordinary entries.
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
            found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

} // namespace

bool list_folder(const QString& folder, std::vector<ListedEntry>& entries, QString* reason) {
    const std::wstring pattern = extended_path(folder) + L"\\*";
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        *reason = system_message(::GetLastError());
        return false;
    }
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        if (name == QStringLiteral(".") || name == QStringLiteral(".."))
            continue;
        entries.push_back(
            {name, is_link(found), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileW(search, &found));
    const DWORD last = ::GetLastError();
    ::FindClose(search);
    if (last != ERROR_NO_MORE_FILES) {
        *reason = system_message(last);
        return false;
    }
    return true;
}

bool usable_as_working_folder(const QString& folder) {
    // CreateProcess takes no longer working directory, whatever the program's manifest says.
    return QDir::toNativeSeparators(QDir(folder).absolutePath()).size() < MAX_PATH - 2;
}

bool make_stand_in(const QString& source, const QString& stand_in, QString* reason) {
    const std::wstring from = extended_path(source);
    const std::wstring to = extended_path(stand_in);
    if (::CreateHardLinkW(to.c_str(), from.c_str(), nullptr))
        return true;
    if (::CopyFileW(from.c_str(), to.c_str(), TRUE))
        return true;
    *reason = system_message(::GetLastError());
    return false;
}
