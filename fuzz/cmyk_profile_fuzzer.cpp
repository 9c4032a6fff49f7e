// A CMYK file's own ICC profile, as read to work out its picture's colours in sRGB: its header,
// tag table and 8- and 16-bit tables; checks that every colour it gives is a colour.
#include "cmyk_profile.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The profile's own grid, not a finer one: the same reading and interpolation, thousands of
    // times faster for each input.
    const std::optional<CmykToSrgb> transform = CmykToSrgb::from_profile(bytes, 2);
    if (!transform)
        return 0;
    // Every ink amount on each plate, in a different order on each.
    quint8 inks[4][256];
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 4; ++c)
            inks[c][v] = static_cast<quint8>(v * (2 * c + 1) + 37 * c);
    float rgb[256 * 3];
    transform->convert_row({inks[0], inks[1], inks[2], inks[3]}, 256, rgb);
    for (float v : rgb)
        if (!(v >= 0 && v <= 1))
            std::abort();
    for (double v : transform->exact({inks[0][9] / 255.0, 0.5, 1, 0}))
        if (!(v >= 0 && v <= 1))
            std::abort();
    for (double v : transform->black_point())
        if (!std::isfinite(v))
            std::abort();
    return 0;
}
