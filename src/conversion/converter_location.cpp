// Which converter the program uses: see converter_location.h.

#include "converter_location.h"

#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString resolve_magick_path() {
    // The executable's folder, not the working directory: a shortcut or a double-click may start
    // the program anywhere.
    return resolve_magick_path_in(QCoreApplication::applicationDirPath());
}

QString resolve_magick_path_in(const QString& base_folder) {
    // The name is magick.exe on every system, so one shipped folder layout serves all.
    const QString candidate =
        join_path(join_path(QDir::toNativeSeparators(base_folder), QStringLiteral("bin")),
                  QStringLiteral("magick.exe"));
    return QFileInfo(candidate).isFile() ? candidate : QStringLiteral("magick");
}

QProcessEnvironment converter_environment(const QString& magick_path,
                                          QProcessEnvironment environment) {
    if (magick_path == QStringLiteral("magick"))
        return environment;
    const QString ghostscript =
        join_path(QFileInfo(magick_path).path(), QStringLiteral("ghostscript"));
    if (QFileInfo(join_path(ghostscript, QStringLiteral("gsdll64.dll"))).isFile())
        environment.insert(QStringLiteral("MAGICK_GHOSTSCRIPT_PATH"),
                           QDir::toNativeSeparators(ghostscript));
    return environment;
}
