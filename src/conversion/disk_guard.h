#pragma once

#include <QString>

// ImageMagick keeps an image that does not fit its memory limit in a file in its temporary
// folder, and with no limit of its own it writes until the drive is full: a PSD that declares
// 30,000 × 30,000 pixels takes gigabytes. Each conversion is given what the drive can spare.

struct DiskSpace {
    qint64 available = -1; // bytes free for this user; -1 when the system could not say
    qint64 total = -1;
    QString root; // the drive or mount point, as the user knows it
};

// Read at each call: a run of thousands of files lasts hours, and the free space with it.
DiskSpace disk_space_of(const QString& folder);

// What a conversion may write: the free space less a margin left for everything else on the
// drive, the larger of 2 GiB and a tenth of the drive. Never below zero; -1 (no limit) only
// when the free space is unknown.
qint64 converter_disk_limit(const DiskSpace& space);

// Whether a running converter has taken more of the drive than its limit allowed when it
// started and half of the margin besides (half of the free space, where that was less).
// ImageMagick keeps to its limit only for its pixel cache: the page Ghostscript renders for it,
// uncompressed, goes to the same folder outside that limit, so the drive is watched while the
// converter runs.
bool past_disk_limit(const DiskSpace& at_start, const DiskSpace& now);

// The detail of the error line of a converter stopped because it went past its limit.
QString disk_limit_detail(const DiskSpace& at_start);

// Follows the failure line of a converter stopped by one of its resource limits, saying which
// in words a user can act on; empty for any other failure.
QString resource_limit_note(const QString& standard_error, const DiskSpace& space);
