// The converter's disk limit: see disk_guard.h.

#include "disk_guard.h"

#include "paths.h"

#include <QDir>
#include <QStorageInfo>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

constexpr qint64 gibibyte = qint64(1) << 30;
constexpr qint64 least_margin = 2 * gibibyte;

qint64 margin_of(qint64 total) {
    return std::max(least_margin, total / 10);
}

// As Windows Explorer counts: GiB, with one decimal.
QString in_gigabytes(qint64 bytes) {
    return QString::number(static_cast<double>(bytes) / gibibyte, 'f', 1);
}

// The drive, its free space and the margin kept, as the notes give them.
QString drive_figures(const DiskSpace& space) {
    return QStringLiteral(
               "一時フォルダのあるドライブ %1 の空きは %2 GB で、うち %3 GB はほかのために"
               "残します")
        .arg(space.root, in_gigabytes(space.available),
             in_gigabytes(margin_of(std::max<qint64>(space.total, 0))));
}

} // namespace

namespace {

// QStorageInfo finds a folder's drive by reading the system's whole mount table and resolving
// the path's links, which took 44 µs, a tenth of the converter's launch, before every file of a
// run: a run asks about its one scratch folder again and again, so the drive of the folder asked
// last is kept. Its figures are read anew at each call.
QString drive_of(const QString& folder) {
    static std::mutex mutex;
    static QString last_folder;
    static QString last_drive;
    const std::lock_guard lock(mutex);
    if (folder != last_folder) {
        const QStorageInfo storage(folder);
        last_drive = storage.isValid() && storage.isReady()
                         ? QDir::toNativeSeparators(storage.rootPath())
                         : QString();
        last_folder = folder;
    }
    return last_drive;
}

} // namespace

DiskSpace disk_space_of(const QString& folder) {
    // Where the system knows no drive for it, it cannot say either.
    QString drive = drive_of(folder);
    if (drive.isEmpty())
        return {};
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(to_fs_path(folder), error);
    if (error || space.capacity == static_cast<std::uintmax_t>(-1))
        return {};
    return {static_cast<qint64>(space.available), static_cast<qint64>(space.capacity),
            std::move(drive)};
}

qint64 converter_disk_limit(const DiskSpace& space) {
    if (space.available < 0)
        return -1;
    return std::max<qint64>(0, space.available - margin_of(std::max<qint64>(space.total, 0)));
}

bool past_disk_limit(const DiskSpace& at_start, const DiskSpace& now) {
    const qint64 limit = converter_disk_limit(at_start);
    if (limit < 0 || now.available < 0)
        return false;
    // The page may take half of what the drive keeps besides: an EPS on a drive with less
    // than the margin free still converts, and the drive keeps at least half its free space.
    const qint64 kept =
        std::min(margin_of(std::max<qint64>(at_start.total, 0)), at_start.available);
    return at_start.available - now.available > limit + kept / 2;
}

QString disk_limit_detail(const DiskSpace& at_start) {
    return QStringLiteral("作業用のディスク領域が足りないため、変換を中止しました（") +
           drive_figures(at_start) + QStringLiteral("）");
}

QString resource_limit_note(const QString& standard_error, const DiskSpace& space) {
    // ImageMagick's words, the same in 6 and 7: the pixel cache fit neither in memory nor in
    // the disk it was allowed.
    if (standard_error.contains(QStringLiteral("cache resources exhausted"))) {
        if (space.available < 0)
            return QStringLiteral("（作業用のディスク領域が足りません）");
        return QStringLiteral("（作業用のディスク領域が足りません: ") + drive_figures(space) +
               QStringLiteral("）");
    }
    if (standard_error.contains(QStringLiteral("width or height exceeds limit")))
        return QStringLiteral(
            "（画像の幅か高さが、ImageMagickの設定 policy.xml の上限を超えています）");
    return {};
}
