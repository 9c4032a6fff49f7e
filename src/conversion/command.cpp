// The converter's argument vector: see command.h.

#include "command.h"

#include "paths.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

QString escape_percent(QString text) {
    return text.replace(u'%', QStringLiteral("%%"));
}

QString program_for(const QString& magick_path) {
    if (QFileInfo(magick_path).isAbsolute())
        return magick_path;
    const QString found = QStandardPaths::findExecutable(magick_path);
    return found.isEmpty() ? magick_path : found;
}

SourceKind source_kind(const QString& source_path) {
    return extension(source_path).toLower() == QStringLiteral(".psd") ? SourceKind::Psd
                                                                      : SourceKind::Eps;
}

QStringList build_command(SourceKind kind, const QString& magick_path,
                          const QString& source_argument, const QString& output_argument,
                          ImageSettings settings, const QStringList& source_operations) {
    return build_command(kind, magick_path, QStringList{source_argument} + source_operations,
                         output_argument, settings);
}

QStringList build_command(SourceKind kind, const QString& magick_path, const QStringList& input,
                          const QString& output_argument, ImageSettings settings) {
    // Density applies to an EPS's page only. A PSD saved without a composite image is
    // flattened onto the background colour, which is black unless given.
    QStringList command{magick_path};
    if (kind == SourceKind::Eps)
        command << QStringLiteral("-density") << QString::number(settings.density);
    command << input << QStringLiteral("-background") << QStringLiteral("white")
            << QStringLiteral("-flatten") << QStringLiteral("-quality")
            << QString::number(settings.quality) << output_argument;
    return command;
}

QStringList linear_light_operations(int colour_mode, LinearLightReading reading) {
    constexpr int greyscale = 1;
    constexpr int rgb = 3;
    if (colour_mode != greyscale && colour_mode != rgb)
        return {};
    QStringList operations;
    // Before -flatten, so that transparent parts meet the white in the same tones as with a
    // converter that encodes as it reads.
    if (reading == LinearLightReading::AsStored)
        operations << QStringLiteral("-set") << QStringLiteral("colorspace")
                   << (colour_mode == rgb ? QStringLiteral("RGB") : QStringLiteral("LinearGray"))
                   << QStringLiteral("-colorspace")
                   << (colour_mode == rgb ? QStringLiteral("sRGB") : QStringLiteral("Gray"));
    // Without a profile a JPEG is taken as sRGB, which its pixels now are.
    operations << QStringLiteral("+profile") << QStringLiteral("icc");
    return operations;
}

QString source_argument(const QString& file_name) {
    // The first picture only: a PSD's composite, an EPS's page. ImageMagick 7 reads an EPS's
    // TIFF preview as a second picture, which -flatten would lay over the page.
    return QStringLiteral("./") + escape_percent(file_name) + QStringLiteral("[0]");
}

bool misread_as_pattern(const QString& file_name) {
    static const QString pattern_characters = QStringLiteral("%[]{}*?@~");
    return file_name.startsWith(u'-') ||
           std::any_of(file_name.begin(), file_name.end(),
                       [](QChar c) { return pattern_characters.contains(c); });
}

QString output_argument(const QString& absolute_path) {
    return escape_percent(absolute_path);
}

QByteArray uncompressed_page_delegates() {
    // ps:alpha, which both ImageMagick 6 and 7 read an EPS's RGB page with (ps:cmyk already
    // writes raw pixels): Debian's command but for the device, with ImageMagick 7's single
    // quotes, within which the shell takes nothing in a path for its own.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<delegatemap>\n"
           "  <delegate decode=\"ps:alpha\" stealth=\"True\" command=\"'gs' "
           "-sstdout=%%stderr -dQUIET -dSAFER -dBATCH -dNOPAUSE -dNOPROMPT -dMaxBitmap=500000000 "
           "-dAlignToPixels=0 -dGridFitTT=2 '-sDEVICE=ppmraw' -dTextAlphaBits=%u "
           "-dGraphicsAlphaBits=%u '-r%s' %s '-sOutputFile=%s' "
           "'-f%s' '-f%s'\"/>\n</delegatemap>\n";
}
