// What every system's font list shares: see installed_fonts.h. The system's own parts are in
// installed_fonts_win.cpp and installed_fonts_posix.cpp.

#include "installed_fonts.h"

#include <QDir>
#include <QDirIterator>
#include <QSet>

QStringList files_in_folders(const QStringList& folders) {
    QStringList files;
    for (const QString& folder : folders) {
        // No name filters: QDirIterator matches them with regular expressions, whose PCRE2 JIT
        // stack crashes a worker thread that is no Qt thread as it ends, under Windows. Hidden
        // files too: font managers hide theirs.
        QDirIterator found(folder, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        QStringList in_folder;
        while (found.hasNext() && files.size() + in_folder.size() < max_font_files)
            in_folder.append(found.next());
        in_folder.sort();
        files.append(in_folder);
    }
    return files;
}

QStringList without_repeats(const QStringList& paths) {
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity file_names_case = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity file_names_case = Qt::CaseSensitive;
#endif
    QStringList kept;
    QSet<QString> seen;
    for (const QString& path : paths) {
        if (kept.size() >= max_font_files)
            break;
        const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
        const QString key = file_names_case == Qt::CaseInsensitive ? clean.toCaseFolded() : clean;
        if (clean.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        kept.append(clean);
    }
    return kept;
}

QString registered_font_path(const QString& value, const QString& fonts_folder) {
    const QString path = plain_font_path(value.trimmed());
    const bool drive =
        path.size() >= 2 && path[0].isLetter() && path[0].unicode() < 128 && path[1] == u':';
    if (path.isEmpty() || drive || path.startsWith(u'/'))
        return path;
    return QDir::cleanPath(fonts_folder + u'/' + path);
}

QString plain_font_path(const QString& path) {
    QString plain = path;
    for (const QLatin1String share : {QLatin1String("\\?"
                                                    "?\\UNC\\"),
                                      QLatin1String("\\\\?\\UNC\\")}) {
        if (plain.startsWith(share, Qt::CaseInsensitive)) {
            plain = QStringLiteral("\\\\") + plain.mid(share.size());
            break;
        }
    }
    for (const QLatin1String prefix : {QLatin1String("\\?"
                                                     "?\\"),
                                       QLatin1String("\\\\?\\")}) {
        if (plain.startsWith(prefix)) {
            plain = plain.mid(prefix.size());
            break;
        }
    }
    // Windows' separators whatever system reads the path: the value came from Windows.
    return plain.replace(u'\\', u'/');
}
