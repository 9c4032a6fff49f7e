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
