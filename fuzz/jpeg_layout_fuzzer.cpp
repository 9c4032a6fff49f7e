// The markers of a JPEG the converter wrote, as read for whether it is a CMYK page without a
// colour profile, and the profile's place in it.
#include "jpeg_profile.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

JpegLayout layout_of(QByteArray& bytes) {
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    return jpeg_layout(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const JpegLayout layout = layout_of(bytes);
    if (!layout.valid)
        return 0;
    if (layout.profile_offset < 2 || layout.profile_offset > bytes.size() ||
        layout.components < 0 || layout.components > 255)
        std::abort();
    // The profile put where it goes leaves a JPEG that is read the same, with the profile.
    QByteArray tagged = bytes.left(layout.profile_offset) +
                        icc_profile_segments(QByteArray(70000, 'p')) +
                        bytes.mid(layout.profile_offset);
    const JpegLayout after = layout_of(tagged);
    if (!after.valid || !after.has_icc_profile || after.components != layout.components ||
        after.profile_offset != layout.profile_offset)
        std::abort();
    return 0;
}
