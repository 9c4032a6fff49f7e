// The converter's scratch folders: see scratch.h.

#include "scratch.h"

#include "paths.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <string_view>

QString standard_error_file_name() {
    return QStringLiteral("psd2jpg-standard-error.txt");
}

ConversionScratch::ConversionScratch(const QString& run_folder) : path_(run_folder) {
    if (!path_.isEmpty())
        return;
    own = make_scratch_folder();
    if (own->isValid())
        path_ = own->path();
}

ConversionScratch::~ConversionScratch() {
    if (own || path_.isEmpty())
        return;
    QDir dir(path_);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName() == standard_error_file_name() && entry.isFile() && entry.size() == 0)
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            dir.remove(entry.fileName());
    }
}

bool ConversionScratch::valid() const {
    return !path_.isEmpty();
}

QString ConversionScratch::error() const {
    return own ? own->errorString() : QString();
}

bool handed_to_ghostscript_intact(const QString& path) {
#ifdef Q_OS_WIN
    (void)path;
    return true;
#else
    // ImageMagick 7's own list (SanitizeString, as ExternalDelegateCommand applies it), less "'",
    // which ends the quotes the command puts around each path, and "%", which Ghostscript
    // reads in an output file's name as the place of the page number.
    static constexpr std::string_view kept =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 "
        "$-_.+!*(),{}|\\^~[]`\"><#;/?:@&=";
    const QByteArray bytes = path.toUtf8();
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char byte) { return kept.find(byte) != std::string_view::npos; });
#endif
}

QStringList scratch_parents() {
    QStringList parents{QDir::tempPath()};
#ifndef Q_OS_WIN
    // /var/tmp first: Debian 13 keeps /tmp in memory, where a print-size file's pixel cache
    // would take the memory ImageMagick is meant to spare.
    for (const QString& usual : {QStringLiteral("/var/tmp"), QStringLiteral("/tmp")})
        if (!parents.contains(usual))
            parents.append(usual);
#endif
    return parents;
}

std::unique_ptr<QTemporaryDir> make_scratch_folder(const QStringList& parents) {
    // The first folder made whose path is not intact, else the first failure, for its error.
    std::unique_ptr<QTemporaryDir> fallback;
    for (const QString& parent : parents) {
        auto folder = std::make_unique<QTemporaryDir>(
            join_path(parent, QStringLiteral("psd2jpg-XXXXXX"), PathStyle::Posix));
        if (folder->isValid() && handed_to_ghostscript_intact(folder->path()))
            return folder;
        if (!fallback || (!fallback->isValid() && folder->isValid()))
            fallback = std::move(folder);
    }
    return fallback ? std::move(fallback) : std::make_unique<QTemporaryDir>();
}

QString scratch_path_note(const QString& scratch_folder) {
    return QStringLiteral("（一時フォルダ %1 のパスには、ImageMagickによってはGhostscriptに正しく"
                          "渡せない文字（英数字と一部の記号以外）があります。英数字だけのパスの"
                          "フォルダを環境変数TMPDIRに指定してください）")
        .arg(QDir::toNativeSeparators(scratch_folder));
}
