// A CMYK file's process colours in sRGB through its own profile: see cmyk_profile.h.
//
// The steps follow the colour engine ImageMagick and Ghostscript use (Little CMS), so that a
// picture comes out as they would draw it: the device-to-PCS table for relative colorimetric,
// black point compensation with the profile's black found by a perceptual round trip through
// its PCS-to-device table (a printer profile's darkest ink is often not its black), then sRGB.

#include "cmyk_profile.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

constexpr double d50[3] = {0.9642, 1.0, 0.8249};
// XYZ in a 16-bit PCS: 1.0 is 0x8000.
constexpr double xyz_encoding = 65535.0 / 32768.0;
// A Lab PCS in a 16-bit (mft2) table is the ICC's version 2 one: 100 L is 0xff00, not 0xffff.
constexpr double lab_v2_scale = 65280.0 / 65535.0;
// Where the perceptual intent of a version 4 profile puts black (ICC.1:2010, D50).
constexpr double perceptual_black[3] = {0.00336, 0.0034731, 0.00287};

quint32 be32(const char* at) {
    return qFromBigEndian<quint32>(at);
}
quint16 be16(const char* at) {
    return qFromBigEndian<quint16>(at);
}

struct Tag {
    qsizetype offset = 0;
    qsizetype size = 0;
};

// Where a tag lies: empty when the profile has none, an offset of -1 when the table of tags or
// its place runs past the profile's end.
std::optional<Tag> find_tag(const QByteArray& profile, const char* signature) {
    const qsizetype count = be32(profile.constData() + 128);
    if (count > (profile.size() - 132) / 12)
        return Tag{-1, 0};
    for (qsizetype i = 0; i < count; ++i) {
        const char* entry = profile.constData() + 132 + 12 * i;
        if (!std::equal(signature, signature + 4, entry))
            continue;
        const qint64 offset = be32(entry + 4);
        const qint64 size = be32(entry + 8);
        if (offset + size > profile.size())
            return Tag{-1, 0};
        return Tag{static_cast<qsizetype>(offset), static_cast<qsizetype>(size)};
    }
    return std::nullopt;
}

double curve_at(const std::vector<double>& curve, double v) {
    const double at = std::clamp(v, 0.0, 1.0) * double(curve.size() - 1);
    const auto low = std::min(static_cast<size_t>(at), curve.size() - 2);
    const double t = at - double(low);
    return curve[low] + t * (curve[low + 1] - curve[low]);
}

// An 8-bit (mft1) or 16-bit (mft2) table; empty when it is neither, or damaged.
std::optional<ProfileTable> read_table(const QByteArray& profile, const Tag& tag, int inputs,
                                       int outputs) {
    if (tag.offset < 0 || tag.size < 52)
        return std::nullopt;
    const char* at = profile.constData() + tag.offset;
    const QByteArray type(at, 4);
    ProfileTable table;
    table.sixteen_bit = type == "mft2";
    if (!table.sixteen_bit && type != "mft1")
        return std::nullopt;
    table.inputs = quint8(at[8]);
    table.outputs = quint8(at[9]);
    table.grid = quint8(at[10]);
    if (table.inputs != inputs || table.outputs != outputs || table.grid < 2)
        return std::nullopt;
    for (int i = 0; i < 9; ++i)
        table.matrix[i] = qint32(be32(at + 12 + 4 * i)) / 65536.0;
    qsizetype input_entries = 256;
    qsizetype output_entries = 256;
    qsizetype pos = 48;
    if (table.sixteen_bit) {
        input_entries = be16(at + 48);
        output_entries = be16(at + 50);
        pos = 52;
        if (input_entries < 2 || input_entries > 4096 || output_entries < 2 ||
            output_entries > 4096)
            return std::nullopt;
    }
    const int bytes = table.sixteen_bit ? 2 : 1;
    qint64 grid_entries = 1;
    for (int i = 0; i < inputs; ++i)
        grid_entries *= table.grid;
    const qint64 needed =
        pos + bytes * (inputs * input_entries + grid_entries * outputs + outputs * output_entries);
    if (needed > tag.size)
        return std::nullopt;
    const double top = table.sixteen_bit ? 65535.0 : 255.0;
    const auto value = [&](qsizetype i) {
        return (table.sixteen_bit ? be16(at + pos + 2 * i) : quint8(at[pos + i])) / top;
    };
    const auto read_curves = [&](int count, qsizetype entries) {
        std::vector<std::vector<double>> curves(count);
        for (auto& curve : curves) {
            curve.resize(entries);
            for (qsizetype e = 0; e < entries; ++e)
                curve[e] = value(e);
            pos += bytes * entries;
        }
        return curves;
    };
    table.input_curves = read_curves(inputs, input_entries);
    table.colours.resize(grid_entries * outputs);
    for (qint64 i = 0; i < grid_entries * outputs; ++i)
        table.colours[i] = value(i);
    pos += bytes * grid_entries * outputs;
    table.output_curves = read_curves(outputs, output_entries);
    return table;
}

// Between a grid's points as the colour engine goes: a tetrahedron of the cube's corners for the
// last three inputs; with four, straight between two such for the first.
void interpolate(const std::vector<double>& colours, int grid, int inputs, int outputs,
                 const double* in, double* out) {
    int base[4]{};
    double rest[4]{};
    for (int i = 0; i < inputs; ++i) {
        const double at = std::clamp(in[i], 0.0, 1.0) * (grid - 1);
        base[i] = std::min(static_cast<int>(at), grid - 2);
        rest[i] = at - base[i];
    }
    qsizetype stride[4]{};
    qsizetype step = outputs;
    for (int i = inputs - 1; i >= 0; --i) {
        stride[i] = step;
        step *= grid;
    }
    const int first3 = inputs - 3;
    // The last three inputs' axes, from the largest fraction down.
    int order[3] = {first3, first3 + 1, first3 + 2};
    std::sort(order, order + 3, [&](int a, int b) { return rest[a] > rest[b]; });
    const auto tetrahedron = [&](qsizetype origin, int o) {
        double result = colours[origin + o];
        qsizetype corner = origin;
        for (int axis : order) {
            const qsizetype next = corner + stride[axis];
            result += rest[axis] * (colours[next + o] - colours[corner + o]);
            corner = next;
        }
        return result;
    };
    qsizetype origin = 0;
    for (int i = 0; i < inputs; ++i)
        origin += base[i] * stride[i];
    for (int o = 0; o < outputs; ++o) {
        if (inputs == 3) {
            out[o] = tetrahedron(origin, o);
        } else {
            const double low = tetrahedron(origin, o);
            const double high = tetrahedron(origin + stride[0], o);
            out[o] = low + rest[0] * (high - low);
        }
    }
}

bool is_identity(const std::array<double, 9>& m) {
    return m == std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1};
}

std::array<double, 3> lab_to_xyz(double l, double a, double b) {
    const double fy = (l + 16) / 116;
    const double fx = fy + a / 500;
    const double fz = fy - b / 200;
    const auto f_inv = [](double t) {
        return t > 6.0 / 29 ? t * t * t : 108.0 / 841 * (t - 4.0 / 29);
    };
    return {d50[0] * f_inv(fx), d50[1] * f_inv(fy), d50[2] * f_inv(fz)};
}

std::array<double, 3> xyz_to_lab(const std::array<double, 3>& xyz) {
    const auto f = [](double t) {
        return t > 216.0 / 24389 ? std::cbrt(t) : 841.0 / 108 * t + 4.0 / 29;
    };
    const double fx = f(xyz[0] / d50[0]);
    const double fy = f(xyz[1] / d50[1]);
    const double fz = f(xyz[2] / d50[2]);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// A PCS colour as a table gives it, to XYZ.
std::array<double, 3> decode_pcs(const double* v, bool lab, bool sixteen_bit) {
    if (!lab)
        return {v[0] * xyz_encoding, v[1] * xyz_encoding, v[2] * xyz_encoding};
    const double scale = sixteen_bit ? 1 / lab_v2_scale : 1;
    return lab_to_xyz(v[0] * scale * 100, v[1] * scale * 255 - 128, v[2] * scale * 255 - 128);
}

// An XYZ colour as a table takes it.
std::array<double, 3> encode_pcs(const std::array<double, 3>& xyz, bool lab, bool sixteen_bit) {
    if (!lab)
        return {xyz[0] / xyz_encoding, xyz[1] / xyz_encoding, xyz[2] / xyz_encoding};
    const std::array<double, 3> l = xyz_to_lab(xyz);
    const double scale = sixteen_bit ? lab_v2_scale : 1;
    return {l[0] / 100 * scale, (l[1] + 128) / 255 * scale, (l[2] + 128) / 255 * scale};
}

// Linear sRGB, unclipped, from XYZ (D50): the inverse of the primaries' matrix the sRGB profile
// the picture is given holds.
std::array<double, 3> xyz_to_linear_srgb(const std::array<double, 3>& xyz) {
    static const std::array<double, 9> inverse = [] {
        const std::array<double, 3> r = srgb_colorant(0), g = srgb_colorant(1),
                                    b = srgb_colorant(2);
        const double m[9] = {r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
        const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                           m[2] * (m[3] * m[7] - m[4] * m[6]);
        return std::array<double, 9>{
            (m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
            (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
            (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
            (m[0] * m[4] - m[1] * m[3]) / det};
    }();
    std::array<double, 3> rgb{};
    for (int i = 0; i < 3; ++i)
        rgb[i] =
            inverse[3 * i] * xyz[0] + inverse[3 * i + 1] * xyz[1] + inverse[3 * i + 2] * xyz[2];
    return rgb;
}

// sRGB's tone curve, a linear value clipped to the screen's range.
double srgb_encoded(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

} // namespace

std::array<double, 3> srgb_colorant(int primary) {
    // IEC 61966-2.1's primaries adapted to D50, as the ICC's own sRGB profiles give them.
    static constexpr std::array<std::array<double, 3>, 3> colorants{{
        {0.4360747, 0.2225045, 0.0139322},
        {0.3850649, 0.7168786, 0.0971045},
        {0.1430804, 0.0606169, 0.7141733},
    }};
    return colorants[std::clamp(primary, 0, 2)];
}

void ProfileTable::apply(const double* in, double* out) const {
    double v[4]{};
    for (int i = 0; i < inputs; ++i)
        v[i] = std::clamp(in[i], 0.0, 1.0);
    if (inputs == 3 && !is_identity(matrix)) {
        const double x = v[0], y = v[1], z = v[2];
        for (int i = 0; i < 3; ++i)
            v[i] = matrix[3 * i] * x + matrix[3 * i + 1] * y + matrix[3 * i + 2] * z;
    }
    for (int i = 0; i < inputs; ++i)
        v[i] = curve_at(input_curves[i], v[i]);
    apply_after_curves(v, out);
}

void ProfileTable::apply_after_curves(const double* curved, double* out) const {
    double grid_out[4]{};
    interpolate(colours, grid, inputs, outputs, curved, grid_out);
    for (int o = 0; o < outputs; ++o)
        out[o] = curve_at(output_curves[o], grid_out[o]);
}

std::optional<CmykToSrgb> CmykToSrgb::from_profile(const QByteArray& profile, int grid_side) {
    if (profile.size() < 132 || profile.size() > largest_profile_size)
        return std::nullopt;
    const char* header = profile.constData();
    const QByteArray space(header + 16, 4);
    const QByteArray pcs(header + 20, 4);
    if (space != "CMYK" || (pcs != "Lab " && pcs != "XYZ "))
        return std::nullopt;
    const bool version4 = quint8(header[8]) >= 4;
    const bool printer = QByteArray(header + 12, 4) == "prtr";

    // A table where the profile has one, none where it has none; empty where it has one this
    // reading does not follow, which leaves the whole profile to the converter.
    const auto table = [&](const char* signature, int inputs,
                           int outputs) -> std::optional<std::optional<ProfileTable>> {
        const std::optional<Tag> tag = find_tag(profile, signature);
        if (!tag)
            return std::optional<ProfileTable>{};
        std::optional<ProfileTable> read = read_table(profile, *tag, inputs, outputs);
        if (!read)
            return std::nullopt;
        return read;
    };
    CmykToSrgb transform;
    transform.lab_pcs = pcs == "Lab ";
    const auto relative = table("A2B1", 4, 3);
    const auto perceptual = table("A2B0", 4, 3);
    if (!relative || !perceptual || (!*relative && !*perceptual))
        return std::nullopt;
    transform.to_pcs = *relative ? **relative : **perceptual;

    if (printer) {
        // Black as the profile prints the PCS's black perceptually, read back colorimetrically:
        // where the profile cannot be used so, black is left as it is.
        const auto from_pcs = table("B2A0", 3, 4);
        if (!from_pcs)
            return std::nullopt;
        if (*perceptual && *from_pcs) {
            const std::array<double, 3> start =
                version4 ? std::array<double, 3>{perceptual_black[0], perceptual_black[1],
                                                 perceptual_black[2]}
                         : std::array<double, 3>{0, 0, 0};
            const std::array<double, 3> encoded =
                encode_pcs(start, transform.lab_pcs, (*from_pcs)->sixteen_bit);
            double ink[4]{};
            (*from_pcs)->apply(encoded.data(), ink);
            const std::array<double, 3> back =
                xyz_to_lab(transform.xyz_of({ink[0], ink[1], ink[2], ink[3]}));
            transform.black = lab_to_xyz(std::min(back[0], 50.0), 0, 0);
        }
    } else {
        // Black as the profile's full ink gives it.
        const std::array<double, 3> full = xyz_to_lab(transform.xyz_of({1, 1, 1, 1}));
        transform.black = lab_to_xyz(full[0] > 50 || full[0] < 0 ? 0 : full[0], 0, 0);
    }

    // The picture's colours are interpolated between exact ones at the points of the profile's
    // own grid, and of a grid a whole number of times finer: between its points the profile's
    // table is as straight as the colour engine takes it, so that only its output curves and the
    // PCS's way to sRGB bend in between. As linear light, unclipped: clipped points would bend a
    // colour outside the screen's range into the ones beside it.
    const int grid = transform.to_pcs.grid;
    // A profile whose own grid is finer than the finest worked out here is left to the converter.
    if (grid > finest_grid)
        return std::nullopt;
    const int finer = std::max(1, (std::min(grid_side, finest_grid) - 1) / (grid - 1));
    transform.side = (grid - 1) * finer + 1;
    const int side = transform.side;
    transform.grid_colours.resize(size_t(side) * side * side * side * 3);
    size_t at = 0;
    const double last = side - 1;
    for (int c = 0; c < side; ++c)
        for (int m = 0; m < side; ++m)
            for (int y = 0; y < side; ++y)
                for (int k = 0; k < side; ++k) {
                    const double curved[4] = {c / last, m / last, y / last, k / last};
                    for (double v : transform.linear_of_curved(curved))
                        transform.grid_colours[at++] = static_cast<float>(v);
                }
    for (int channel = 0; channel < 4; ++channel)
        for (int v = 0; v < 256; ++v) {
            const double position =
                curve_at(transform.to_pcs.input_curves[channel], v / 255.0) * last;
            const int cell = std::clamp(static_cast<int>(position), 0, side - 2);
            transform.cells[channel][v] = static_cast<quint8>(cell);
            transform.fractions[channel][v] = static_cast<float>(position - cell);
        }
    for (size_t i = 0; i < transform.tone.size(); ++i)
        transform.tone[i] =
            static_cast<float>(srgb_encoded(double(i) / double(transform.tone.size() - 1)));
    return transform;
}

std::array<double, 3> CmykToSrgb::xyz_of(const std::array<double, 4>& cmyk) const {
    double pcs[3]{};
    to_pcs.apply(cmyk.data(), pcs);
    return decode_pcs(pcs, lab_pcs, to_pcs.sixteen_bit);
}

std::array<double, 3> CmykToSrgb::linear_of_curved(const double* curved) const {
    double pcs[3]{};
    to_pcs.apply_after_curves(curved, pcs);
    return linear_of_xyz(decode_pcs(pcs, lab_pcs, to_pcs.sixteen_bit));
}

std::array<double, 3> CmykToSrgb::linear_of(const std::array<double, 4>& cmyk) const {
    return linear_of_xyz(xyz_of(cmyk));
}

std::array<double, 3> CmykToSrgb::linear_of_xyz(std::array<double, 3> xyz) const {
    // Black point compensation: the profile's black to sRGB's (none), white kept.
    for (int i = 0; i < 3; ++i)
        if (black[i] != 0)
            xyz[i] = d50[i] * (xyz[i] - black[i]) / (d50[i] - black[i]);
    return xyz_to_linear_srgb(xyz);
}

std::array<double, 3> CmykToSrgb::exact(const std::array<double, 4>& cmyk) const {
    const std::array<double, 3> linear = linear_of(cmyk);
    return {srgb_encoded(linear[0]), srgb_encoded(linear[1]), srgb_encoded(linear[2])};
}

void CmykToSrgb::convert_row(const std::array<const quint8*, 4>& inks, qint64 width,
                             float* rgb) const {
    const qsizetype k_step = 3;
    const qsizetype y_step = k_step * side;
    const qsizetype m_step = y_step * side;
    const qsizetype c_step = m_step * side;
    const qsizetype steps[3] = {m_step, y_step, k_step};
    const float* colours = grid_colours.data();
    constexpr float tone_steps = float(std::tuple_size_v<decltype(tone)> - 1);
    for (qint64 x = 0; x < width; ++x) {
        const quint8 c = inks[0][x], m = inks[1][x], y = inks[2][x], k = inks[3][x];
        const float rc = fractions[0][c];
        const float r[3] = {fractions[1][m], fractions[2][y], fractions[3][k]};
        // The three axes from the largest fraction down, as a tetrahedron is walked.
        int first = 0, second = 1, third = 2;
        if (r[first] < r[second])
            std::swap(first, second);
        if (r[second] < r[third])
            std::swap(second, third);
        if (r[first] < r[second])
            std::swap(first, second);
        const qsizetype origin = cells[0][c] * c_step + cells[1][m] * m_step +
                                 cells[2][y] * y_step + cells[3][k] * k_step;
        const qsizetype corner1 = steps[first];
        const qsizetype corner2 = corner1 + steps[second];
        const qsizetype corner3 = corner2 + steps[third];
        for (int o = 0; o < 3; ++o) {
            const auto at = [&](const float* p) {
                return p[0] + r[first] * (p[corner1] - p[0]) +
                       r[second] * (p[corner2] - p[corner1]) + r[third] * (p[corner3] - p[corner2]);
            };
            const float* p = colours + origin + o;
            const float low = at(p);
            const float linear = low + rc * (at(p + c_step) - low);
            const float position = std::clamp(linear, 0.0f, 1.0f) * tone_steps;
            const auto below = std::min(static_cast<int>(position), int(tone_steps) - 1);
            rgb[3 * x + o] =
                tone[below] + (position - float(below)) * (tone[below + 1] - tone[below]);
        }
    }
}
