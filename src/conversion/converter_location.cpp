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

namespace {

// The folder of a Ghostscript shipped beside a shipped converter, or empty.
QString shipped_ghostscript(const QString& magick_path) {
    if (magick_path == QStringLiteral("magick"))
        return {};
    const QString ghostscript =
        join_path(QFileInfo(magick_path).path(), QStringLiteral("ghostscript"));
    return QFileInfo(join_path(ghostscript, QStringLiteral("gsdll64.dll"))).isFile() ? ghostscript
                                                                                     : QString();
}

} // namespace

QProcessEnvironment converter_environment(const QString& magick_path,
                                          QProcessEnvironment environment) {
    const QString ghostscript = shipped_ghostscript(magick_path);
    if (!ghostscript.isEmpty())
        environment.insert(QStringLiteral("MAGICK_GHOSTSCRIPT_PATH"),
                           QDir::toNativeSeparators(ghostscript));
    return environment;
}

bool font_map_found_from_any_folder(const QString& magick_path) {
#ifdef Q_OS_WIN
    return !shipped_ghostscript(magick_path).isEmpty();
#else
    Q_UNUSED(magick_path)
    return true;
#endif
}

QString ghostscript_cmyk_profile_path(const QString& magick_path) {
    const QString name = QStringLiteral("default_cmyk.icc");
#ifdef Q_OS_WIN
    const QString ghostscript = shipped_ghostscript(magick_path);
    const QStringList candidates{ghostscript.isEmpty() ? QString() : join_path(ghostscript, name)};
#else
    Q_UNUSED(magick_path)
    // Debian's and Ubuntu's libgs-common, whose Ghostscript reads it through a link in its
    // versioned folder; then Fedora's.
    const QStringList candidates{
        QStringLiteral("/usr/share/color/icc/ghostscript/") + name,
        QStringLiteral("/usr/share/ghostscript/iccprofiles/") + name,
    };
#endif
    for (const QString& candidate : candidates)
        if (!candidate.isEmpty() && QFileInfo(candidate).isFile())
            return QDir::toNativeSeparators(candidate);
    return {};
}
