// Reading and joining paths: see paths.h.

#include "paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Cuts and builds paths as text, by the rules of the style passed in, so Windows paths can be
// handled on another system. file_name_start and extension_dot find the two cutting points, and
// name, stem, extension and .jpg target are all sliced from these, which keeps them in agreement.
// The std::filesystem conversions and path_identity also depend on the system the program runs on.
bool is_separator(QChar c, PathStyle style) {
    return c == u'/' || (style == PathStyle::Windows && c == u'\\');
}

// Gives the index just past the last separator, so a path ending in one has an empty name. Without
// a separator, "C:a.psd" in Windows style starts its name at 2.
qsizetype file_name_start(const QString& path, PathStyle style) {
    for (qsizetype i = path.size(); i > 0; --i) {
        if (is_separator(path[i - 1], style))
            return i;
    }
    if (style == PathStyle::Windows && path.size() >= 2 && path[1] == u':' && path[0].isLetter())
        return 2;
    return 0;
}

// Position of the extension's dot inside path, or -1.
qsizetype extension_dot(const QString& path, PathStyle style) {
    const qsizetype start = file_name_start(path, style);
    const qsizetype dot = path.lastIndexOf(u'.');
    // The last dot may belong to a folder, as in "a.b/c", or open the name, as in ".psd"; neither
    // starts an extension.
    if (dot <= start)
        return -1;
    // Something other than a dot must come before it: "..psd" has no extension, while "a..psd" has
    // ".psd".
    for (qsizetype i = start; i < dot; ++i) {
        if (path[i] != u'.')
            return dot;
    }
    return -1;
}

} // namespace

QString file_name_part(const QString& path, PathStyle style) {
    return path.mid(file_name_start(path, style));
}

QString extension(const QString& path, PathStyle style) {
    const qsizetype dot = extension_dot(path, style);
    return dot < 0 ? QString() : path.mid(dot);
}

QString stem(const QString& path, PathStyle style) {
    const qsizetype start = file_name_start(path, style);
    const qsizetype dot = extension_dot(path, style);
    return dot < 0 ? path.mid(start) : path.mid(start, dot - start);
}

QString join_path(const QString& folder, const QString& name, PathStyle style) {
    if (folder.isEmpty())
        return name;
    if (is_separator(folder.back(), style))
        return folder + name;
    return folder + (style == PathStyle::Windows ? u'\\' : u'/') + name;
}

QString replace_extension_with_jpg(const QString& path, PathStyle style) {
    const qsizetype dot = extension_dot(path, style);
    return (dot < 0 ? path : path.left(dot)) + QStringLiteral(".jpg");
}

std::filesystem::path to_fs_path(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString from_fs_path(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// Sources differing only in extension share a target: "a.psd" and "a.eps" both give "a.jpg".
// pass_file relies on its record of written targets to catch this.
QString jpg_path_for(const QString& source_path, bool same_folder, const QString& output_folder,
                     PathStyle style) {
    if (same_folder)
        return replace_extension_with_jpg(source_path, style);
    return join_path(output_folder.trimmed(), stem(source_path, style) + QStringLiteral(".jpg"),
                     style);
}

QString path_root(const QString& path, PathStyle style) {
    if (style == PathStyle::Posix)
        return path.startsWith(u'/') ? QStringLiteral("/") : QString();
    if (path.size() >= 2 && path[1] == u':' && path[0].isLetter())
        return path.left(2);
    if (path.size() < 3 || !is_separator(path[0], style) || !is_separator(path[1], style))
        return {};
    // "\\server\share": the root ends at the separator after the share's name.
    qsizetype end = 2;
    // The first separator found ends the server's name and the second the share's:
    // "\\server\share\x" is cut at 14. With no second one, the whole path is the root.
    for (int separators = 0; end < path.size(); ++end) {
        if (is_separator(path[end], style) && ++separators == 2)
            break;
    }
    return path.left(end);
}

QString path_identity(const QString& path, PathStyle style) {
    // Another system's paths can only be compared as they are written.
    QString absolute = style == native_style() ? QFileInfo(path).absoluteFilePath() : path;
    // Done before cleanPath, which on POSIX systems takes a backslash for an ordinary character
    // and would leave "..\" parts unresolved. "C:\A\..\b.JPG" ends as "c:/b.jpg".
    if (style == PathStyle::Windows)
        absolute.replace(u'\\', u'/');
    absolute = QDir::cleanPath(absolute);
    // NTFS compares names by upper-casing them; folding is the same for every name a user types.
    return style == PathStyle::Windows ? absolute.toCaseFolded() : absolute;
}
