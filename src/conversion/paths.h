#pragma once

#include <QString>

#include <filesystem>

// How a path is read and joined. Both are tested on every system; the program uses native_style().
enum class PathStyle { Posix, Windows };

constexpr PathStyle native_style() {
#ifdef Q_OS_WIN
    return PathStyle::Windows;
#else
    return PathStyle::Posix;
#endif
}

// The last component: after the last separator ("\" and "/" on Windows) and any drive prefix.
QString file_name_part(const QString& path, PathStyle style = native_style());

// From the file-name part's last "." on, if something other than "." stands before that dot;
// otherwise empty (".psd" alone has no extension).
QString extension(const QString& path, PathStyle style = native_style());

QString stem(const QString& path, PathStyle style = native_style());

// The folder and the name with the system's separator between them, none added when the folder
// already ends in one, and the name alone when the folder is empty.
QString join_path(const QString& folder, const QString& name, PathStyle style = native_style());

// The path with its extension replaced by ".jpg" (appended when it has none).
QString replace_extension_with_jpg(const QString& path, PathStyle style = native_style());

// std::filesystem wants the system's own encoding: UTF-16 on Windows, the locale's bytes elsewhere.
std::filesystem::path to_fs_path(const QString& path);
QString from_fs_path(const std::filesystem::path& path);

// Where a source's JPEG goes: beside it with the same stem, or directly in output_folder
// (trimmed; its sub-folders are not reproduced).
QString jpg_path_for(const QString& source_path, bool same_folder, const QString& output_folder,
                     PathStyle style = native_style());

// What an absolute path is rooted in: on Windows its drive ("C:") or its share
// ("\\nas\share"), case as written; elsewhere "/". Empty for a relative path.
QString path_root(const QString& absolute_path, PathStyle style = native_style());

// A path as the file system tells paths apart: absolute, clean, and on Windows with one kind of
// separator and without regard to case. Two paths with the same identity name one file.
QString path_identity(const QString& path, PathStyle style = native_style());
