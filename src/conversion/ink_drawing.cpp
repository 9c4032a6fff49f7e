// How the converter is given a PSD's inks: see ink_drawing.h.

#include "ink_drawing.h"

#include "cmyk_profile.h"
#include "command.h"
#include "paths.h"
#include "psd_header.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The name this program itself uses to open a scratch file. argument_path builds the converter's
// name from it, so both lead to the same file.
QString plane_path(const QString& folder, const QString& name) {
    return join_path(folder, name, PathStyle::Posix);
}

// The same file as plane_path gives, spelled for the converter's command line: native separators,
// and percent signs escaped because ImageMagick expands percent sequences in file names.
QString argument_path(const QString& folder, const QString& name) {
    return escape_percent(QDir::toNativeSeparators(plane_path(folder, name)));
}

// Raw planes have no header, so the converter must be told their width and height before it reads
// one, for example "800x600".
QString size_argument(const PsdInks& inks) {
    return QStringLiteral("%1x%2").arg(inks.width).arg(inks.height);
}

// The spot plates drawn, in channel order.
QList<int> drawn_inks(const PsdInks& inks) {
    // These are positions in channel_inks, not channel numbers; channel_of_ink turns one into the
    // other when the planes are requested.
    QList<int> drawn;
    for (int i = 0; i < inks.channel_inks.size(); ++i)
        if (inks.drawn(i))
            drawn.append(i);
    return drawn;
}

// Keeps the order of drawn_inks. laid_inks makes its tables in this order and the row functions
// look them up by plate position, so a different order would lay a plate in another plate's
// colour.
QList<ChannelInk> spot_inks(const PsdInks& inks) {
    QList<ChannelInk> spots;
    for (int ink : drawn_inks(inks))
        spots.append(inks.channel_inks[ink]);
    return spots;
}

// Sums and products of inks can leave the range 0 to 1, so the value is clamped before it is
// rounded to the nearest step: 0.5 gives 127.5 and so 128, and 1.2 gives 255.
quint8 to_byte(double value) {
    return static_cast<quint8>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

// Copies in pieces of at most 1 MiB, so a large block is not held in memory whole. A size of zero
// succeeds with nothing written; on failure the target may already hold part of the data.
bool copy_range(QIODevice& from, qint64 offset, qint64 size, QIODevice& to) {
    if (!from.seek(offset))
        return false;
    constexpr qint64 chunk = 1024 * 1024;
    while (size > 0) {
        const QByteArray bytes = from.read(std::min(chunk, size));
        // An empty read means an error or a source that ended before size bytes were there.
        // Without this test the loop would go on for good, as size would no longer shrink.
        if (bytes.isEmpty() || to.write(bytes) != bytes.size())
            return false;
        size -= bytes.size();
    }
    return true;
}

// A binary PPM one pixel high, with one pixel for each colour in the list. For the 256 greys of a
// duotone the header is followed by 256 × 3 × 2 = 1536 bytes, and pixel g is the colour that -clut
// gives to grey g.
QByteArray lookup_image(const QList<InkColour>& colours) {
    // 16 bits a sample, so that the lookup adds no rounding of its own.
    QByteArray image = QStringLiteral("P6\n%1 1\n65535\n").arg(colours.size()).toLatin1();
    for (const InkColour& colour : colours)
        for (double component : {colour.red, colour.green, colour.blue}) {
            const auto value =
                static_cast<quint16>(std::lround(std::clamp(component, 0.0, 1.0) * 65535));
            // PPM stores a 16-bit sample high byte first: 0.5 becomes 32768, written as 0x80 0x00.
            image.append(static_cast<char>(value >> 8)).append(static_cast<char>(value & 0xff));
        }
    return image;
}

// ICC profiles store their numbers big-endian, whatever the order of the machine.
void append_u32(QByteArray& bytes, quint32 value) {
    char b[4];
    qToBigEndian(value, b);
    bytes.append(b, 4);
}

// ICC's signed fixed-point number with 16 bits of fraction: 1.0 is 0x00010000 and 0.9642 is 63190.
// The step through qint32 keeps a negative value in two's complement; converting a negative double
// straight to unsigned would be undefined.
void append_s15f16(QByteArray& bytes, double value) {
    append_u32(bytes, static_cast<quint32>(static_cast<qint32>(std::lround(value * 65536))));
}

// A type signature, four reserved zero bytes and three numbers, 20 bytes in all. The explicit
// length 8 is needed because the literal holds zero bytes, at the first of which QByteArray would
// otherwise stop.
QByteArray xyz_tag(double x, double y, double z) {
    QByteArray tag("XYZ \0\0\0\0", 8);
    append_s15f16(tag, x);
    append_s15f16(tag, y);
    append_s15f16(tag, z);
    return tag;
}

QByteArray colorant_tag(int primary) {
    const std::array<double, 3> xyz = srgb_colorant(primary);
    return xyz_tag(xyz[0], xyz[1], xyz[2]);
}

} // namespace

// Solidity blends between a transparent ink, which multiplies what is below, and an opaque one,
// which replaces it; coverage then blends from the bare colour to the inked one. With below 0.8,
// ink 0.5 and coverage 0.5, solidity 0 lays 0.4 and gives 0.6, while solidity 1 lays 0.5 and gives
// 0.65.
InkColour ink_over(const InkColour& below, const InkColour& ink, double coverage, double solidity) {
    const auto one = [&](double b, double i) {
        const double laid = i * (solidity + (1 - solidity) * b);
        return b + coverage * (laid - b);
    };
    return {one(below.red, ink.red), one(below.green, ink.green), one(below.blue, ink.blue)};
}

LaidInks laid_inks(const QList<ChannelInk>& inks) {
    LaidInks laid;
    for (const ChannelInk& ink : inks) {
        // An ink without a known colour counts as white: at solidity 0 its factor is 1 throughout,
        // so the plate leaves the picture as it was.
        const InkColour colour = ink.colour.value_or(InkColour{1, 1, 1});
        const double s = ink.solidity;
        std::array<InkColour, 256> multiply{};
        std::array<InkColour, 256> add{};
        for (int stored = 0; stored < 256; ++stored) {
            // Photoshop keeps a plate with 0 for full ink.
            const double a = (255 - stored) / 255.0;
            const auto m = [&](double i) { return 1 - a + a * (1 - s) * i; };
            multiply[stored] = {m(colour.red), m(colour.green), m(colour.blue)};
            add[stored] = {a * s * colour.red, a * s * colour.green, a * s * colour.blue};
        }
        laid.multiply.append(multiply);
        laid.add.append(add);
        // One ink with some solidity is enough to need the second plane. give_ink_drawing writes
        // inks-add.rgb and ink_drawing_arguments names it by this same flag, so the two cannot
        // disagree.
        laid.adds = laid.adds || s > 0;
    }
    return laid;
}

// The part of the plates that scales the picture: the product of their multiply factors. With
// add_row it stands for all plates together, as picture × this + add_row equals laying them one by
// one. Two plates of (multiply 0.5, add 0.2) and (0.4, 0.1) over 1 give 0.7, then 0.38; here the
// product is 0.2, and add_row gives 0.18.
void multiply_row(const LaidInks& laid, const QList<const quint8*>& plates, qint64 width,
                  QByteArray& out) {
    out.resize(width * 3);
    auto* to = reinterpret_cast<quint8*>(out.data());
    for (qint64 x = 0; x < width; ++x) {
        double r = 1, g = 1, b = 1;
        for (qsizetype i = 0; i < plates.size(); ++i) {
            const InkColour& m = laid.multiply[i][plates[i][x]];
            r *= m.red;
            g *= m.green;
            b *= m.blue;
        }
        to[3 * x] = to_byte(r);
        to[3 * x + 1] = to_byte(g);
        to[3 * x + 2] = to_byte(b);
    }
}

namespace {

// The plates of pixel x laid one after another over the colour below.
InkColour laid_over(const LaidInks& laid, const QList<const quint8*>& plates, qint64 x,
                    InkColour colour) {
    // The order counts once an ink has solidity: a later plate also scales what the earlier ones
    // added.
    for (qsizetype i = 0; i < plates.size(); ++i) {
        const InkColour& m = laid.multiply[i][plates[i][x]];
        const InkColour& a = laid.add[i][plates[i][x]];
        colour = {colour.red * m.red + a.red, colour.green * m.green + a.green,
                  colour.blue * m.blue + a.blue};
    }
    return colour;
}

} // namespace

// The part of the plates that does not depend on the picture, found by laying them over black:
// what comes out of a zero start is the sum of the added terms, each already scaled by the plates
// above it.
void add_row(const LaidInks& laid, const QList<const quint8*>& plates, qint64 width,
             QByteArray& out) {
    out.resize(width * 3);
    auto* to = reinterpret_cast<quint8*>(out.data());
    for (qint64 x = 0; x < width; ++x) {
        const InkColour added = laid_over(laid, plates, x, {0, 0, 0});
        to[3 * x] = to_byte(added.red);
        to[3 * x + 1] = to_byte(added.green);
        to[3 * x + 2] = to_byte(added.blue);
    }
}

// Works out finished pixels from one row of each channel: the process channels to RGB, then the
// spot plates over them. The colours stay floating point until the last step, so rounding to bytes
// happens once. rows must hold the process channels first and the plates after them, in the order
// of the tables in laid. The buffers in space are kept from row to row to save allocating them
// again.
void picture_row(const ProcessColours& process, const LaidInks& laid,
                 const QList<const quint8*>& rows, qint64 width, PictureRowSpace& space,
                 QByteArray& out) {
    out.resize(width * 3);
    auto* to = reinterpret_cast<quint8*>(out.data());
    space.rgb.resize(size_t(width) * 3);
    float* rgb = space.rgb.data();
    if (process.mode == PsdMode::Cmyk) {
        // Photoshop keeps CMYK with 0 for full ink.
        space.inks.resize(4);
        // Turned round to 255 for full ink, the sense in which both branches below read the inks.
        for (int c = 0; c < 4; ++c) {
            space.inks[c].resize(width);
            for (qint64 x = 0; x < width; ++x)
                space.inks[c][x] = static_cast<char>(255 - rows[c][x]);
        }
        const auto ink = [&](int c) {
            return reinterpret_cast<const quint8*>(space.inks[c].data());
        };
        if (process.profile) {
            process.profile->convert_row({ink(0), ink(1), ink(2), ink(3)}, width, rgb);
        } else {
            // As ImageMagick takes CMYK without a profile: each ink taken away from white.
            for (qint64 x = 0; x < width; ++x) {
                // Black scales all three components: cyan 51 and black 51 of 255 give red (1 −
                // 0.2) × (1 − 0.2) = 0.64.
                const float white = 1 - ink(3)[x] / 255.0f;
                for (int o = 0; o < 3; ++o)
                    rgb[3 * x + o] = (1 - ink(o)[x] / 255.0f) * white;
            }
        }
    } else {
        for (qint64 x = 0; x < width; ++x)
            for (int o = 0; o < 3; ++o)
                rgb[3 * x + o] = rows[o][x] / 255.0f;
    }
    // Must match the number of process channels requested for picture.rgb, or a process channel
    // would be laid as a plate. Modes other than CMYK are read as three channels here.
    const qsizetype first_plate = process.mode == PsdMode::Cmyk ? 4 : 3;
    const QList<const quint8*> plates = rows.mid(first_plate);
    for (qint64 x = 0; x < width; ++x) {
        const InkColour colour =
            laid_over(laid, plates, x, {rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]});
        to[3 * x] = to_byte(colour.red);
        to[3 * x + 1] = to_byte(colour.green);
        to[3 * x + 2] = to_byte(colour.blue);
    }
}

// Entry g is the colour of grey g: white paper with the inks laid at their curve's coverage and
// solidity 0, so they multiply and their order does not matter. An empty list gives 256 times
// white, as happens when a duotone's single ink is the measured one.
QList<InkColour> duotone_colours(const QList<DuotoneInk>& inks) {
    QList<InkColour> colours;
    for (int grey = 0; grey < 256; ++grey) {
        InkColour colour{1, 1, 1};
        for (const DuotoneInk& ink : inks)
            colour = ink_over(colour, ink.colour.value_or(InkColour{1, 1, 1}),
                              duotone_coverage(ink, grey), 0);
        colours.append(colour);
    }
    return colours;
}

// Builds an ICC profile in memory: a 128-byte header, the tag count, a table of 12 bytes per tag,
// then the tags' data. The data is gathered first, because the header starts with the total size
// and the table needs offsets counted from the start of the profile.
QByteArray srgb_profile() {
    // Tags: description, copyright, white point, the three colorants, one tone curve for all.
    QByteArray description("desc\0\0\0\0", 8);
    const QByteArray name("sRGB IEC61966-2.1 (psd2jpg)");
    // The length counts the closing zero byte, which is why one is added to the name's size.
    append_u32(description, static_cast<quint32>(name.size() + 1));
    description.append(name).append('\0');
    // The description type goes on with a Unicode and a Macintosh form of the text, which take up
    // their place even when empty.
    description.append(QByteArray(4 + 4 + 2 + 1 + 67, '\0'));
    QByteArray copyright("text\0\0\0\0", 8);
    copyright.append("No copyright, use freely").append('\0');
    QByteArray curve("curv\0\0\0\0", 8);
    constexpr int entries = 1024;
    append_u32(curve, entries);
    for (int i = 0; i < entries; ++i) {
        const double v = i / double(entries - 1);
        // The sRGB curve from stored value to linear light: a straight piece near black, a power
        // above it. Point 41 of the table, at 0.0401, still lies on the straight piece; point 42,
        // at 0.0411, is the first on the power.
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        const auto value = static_cast<quint16>(std::lround(linear * 65535));
        curve.append(static_cast<char>(value >> 8)).append(static_cast<char>(value & 0xff));
    }
    const std::vector<std::pair<const char*, QByteArray>> tags{
        {"desc", description},
        {"cprt", copyright},
        {"wtpt", xyz_tag(0.9642, 1.0, 0.8249)},
        {"rXYZ", colorant_tag(0)},
        {"gXYZ", colorant_tag(1)},
        {"bXYZ", colorant_tag(2)},
        {"rTRC", curve},
    };
    const char* shared_curve[] = {"gTRC", "bTRC"};
    // The two added are the green and blue curves, which have table entries but no data of their
    // own. They must be counted before data_start is worked out: nine tags put the data at 128 + 4
    // + 9 × 12 = 240.
    const quint32 tag_count = static_cast<quint32>(tags.size()) + 2;
    QByteArray table;
    QByteArray data;
    const quint32 data_start = 128 + 4 + tag_count * 12;
    quint32 curve_offset = 0;
    quint32 curve_size = 0;
    for (const auto& [signature, content] : tags) {
        const quint32 offset = data_start + static_cast<quint32>(data.size());
        table.append(signature, 4);
        append_u32(table, offset);
        append_u32(table, static_cast<quint32>(content.size()));
        if (QByteArray(signature) == "rTRC") {
            curve_offset = offset;
            curve_size = static_cast<quint32>(content.size());
        }
        data.append(content);
        while (data.size() % 4)
            data.append('\0');
    }
    // Green and blue point at the red curve's data, which ICC allows and which saves two more
    // copies of the 1024 points.
    for (const char* signature : shared_curve) {
        table.append(signature, 4);
        append_u32(table, curve_offset);
        append_u32(table, curve_size);
    }
    QByteArray header;
    // data_start already covers header and table, so this is the size of the whole profile.
    append_u32(header, data_start + static_cast<quint32>(data.size()));
    header.append(QByteArray(4, '\0'));
    append_u32(header, 0x02100000);
    header.append("mntrRGB XYZ ");
    header.append(QByteArray(12, '\0')); // date
    header.append("acsp");
    header.append(QByteArray(4 + 4 + 4 + 4 + 8 + 4, '\0'));
    // The D50 white of the profile connection space, the same numbers as the white point tag. ICC
    // expects it at byte 68, which the lengths of the fields before it add up to.
    append_s15f16(header, 0.9642);
    append_s15f16(header, 1.0);
    append_s15f16(header, 0.8249);
    // Fills the header up to 128 bytes, the length data_start counts on.
    header.append(QByteArray(128 - header.size(), '\0'));
    QByteArray profile = header;
    append_u32(profile, tag_count);
    return profile + table + data;
}

// The lookup image of a duotone with one ink of a colour book, X, worked out by the converter:
// overprinted, the inks are K(g) × (1 − c(g) × (1 − X)) at grey g, K the other inks together
// and c the ink's curve; over the whole picture the mean of that is Photoshop's thumbnail's mean
// colour T, so 1 − X = (mean K − T) / mean (K × c). duotone.ppm holds K, duotone-measured.ppm
// K × c; ImageMagick's Minus_Dst is the second less the first, Divide_Src the first by the
// second.
QStringList measured_duotone_arguments(const PsdInks& inks, const QString& folder) {
    // The grey plane is marked sRGB so that it can take on colours from the lookup; it is read
    // afresh inside each pair of parentheses.
    const QStringList grey{QStringLiteral("-size"),
                           size_argument(inks),
                           QStringLiteral("-depth"),
                           QStringLiteral("8"),
                           QStringLiteral("gray:") +
                               argument_path(folder, QStringLiteral("process.gray")),
                           QStringLiteral("-colorspace"),
                           QStringLiteral("sRGB")};
    const QString others = argument_path(folder, QStringLiteral("duotone.ppm"));
    const QString measured = argument_path(folder, QStringLiteral("duotone-measured.ppm"));
    // The mean colour of the picture seen through a lookup: the greys are mapped, then scaled to a
    // single pixel. The exclamation mark makes the converter ignore the picture's proportions.
    const auto mean_through = [&](const QString& lookup) {
        return QStringList{QStringLiteral("(")} + grey +
               QStringList{lookup, QStringLiteral("-clut"), QStringLiteral("-scale"),
                           QStringLiteral("1x1!"), QStringLiteral(")")};
    };
    // With mean K 0.9, T 0.6 and mean K × c 0.5, the first two steps give 1 − X = 0.6. That pixel
    // is stretched to 256x1 so that it meets each entry of the lookup: where K is 0.8 and c is
    // 0.5, 0.4 × 0.6 = 0.24 is taken from 0.8 and leaves 0.56.
    return QStringList{QStringLiteral("("),
                       QStringLiteral("jpg:") +
                           argument_path(folder, QStringLiteral("thumbnail.jpg")),
                       QStringLiteral("-colorspace"),
                       QStringLiteral("sRGB"),
                       QStringLiteral("-scale"),
                       QStringLiteral("1x1!")} +
           mean_through(others) +
           QStringList{QStringLiteral("-compose"), QStringLiteral("Minus_Dst"),
                       QStringLiteral("-composite")} +
           mean_through(measured) +
           QStringList{QStringLiteral("-compose"),   QStringLiteral("Divide_Src"),
                       QStringLiteral("-composite"), QStringLiteral("-scale"),
                       QStringLiteral("256x1!"),     measured,
                       QStringLiteral("-compose"),   QStringLiteral("Multiply"),
                       QStringLiteral("-composite"), others,
                       QStringLiteral("-compose"),   QStringLiteral("Minus_Dst"),
                       QStringLiteral("-composite"), QStringLiteral(")")};
}

// The file names here must be those give_ink_drawing writes, and with_profile may be true only
// when source.icc is there. The arguments read the picture and leave it as the converter's current
// image, ready for what the caller puts after them.
QStringList ink_drawing_arguments(const PsdInks& inks, const QString& folder, bool with_profile,
                                  bool whole_picture) {
    const QString size = size_argument(inks);
    if (whole_picture) {
        // The plates are already laid in picture.rgb and CMYK is already turned to RGB, so none of
        // the steps further down is needed.
        QStringList arguments{
            QStringLiteral("-size"), size, QStringLiteral("-depth"), QStringLiteral("8"),
            QStringLiteral("rgb:") + argument_path(folder, QStringLiteral("picture.rgb"))};
        // The profile the picture's colours are in, given to the JPEG as it is.
        if (with_profile)
            arguments << QStringLiteral("-profile")
                      << argument_path(folder, inks.mode == PsdMode::Cmyk
                                                   ? QStringLiteral("srgb.icc")
                                                   : QStringLiteral("source.icc"));
        return arguments << QStringLiteral("-type") << QStringLiteral("TrueColor")
                         << QStringLiteral("-compose") << QStringLiteral("Over");
    }
    QStringList arguments{QStringLiteral("-size"), size, QStringLiteral("-depth"),
                          QStringLiteral("8")};
    switch (inks.mode) {
    case PsdMode::Cmyk:
        arguments << QStringLiteral("cmyk:") +
                         argument_path(folder, QStringLiteral("process.cmyk"));
        // As a colour-managed viewer shows the file, Photoshop's own way: relative colorimetric
        // with black point compensation.
        arguments << QStringLiteral("-intent") << QStringLiteral("Relative")
                  << QStringLiteral("-black-point-compensation");
        // The order counts: raw samples carry no profile, so the first -profile says what they are
        // and the second converts them. The intent settings come before because they act on that
        // conversion.
        if (with_profile)
            arguments << QStringLiteral("-profile")
                      << argument_path(folder, QStringLiteral("source.icc"))
                      << QStringLiteral("-profile")
                      << argument_path(folder, QStringLiteral("srgb.icc"));
        // Without a profile of its own, or with a converter built without colour management
        // (which warns and leaves the picture CMYK), plain ink over white, as ImageMagick takes
        // CMYK; after the profiles' conversion the picture is sRGB already.
        arguments << QStringLiteral("-colorspace") << QStringLiteral("sRGB");
        break;
    case PsdMode::Rgb:
        arguments << QStringLiteral("rgb:") + argument_path(folder, QStringLiteral("process.rgb"));
        // With a single -profile on raw samples nothing is converted: the file's own profile goes
        // along with unchanged values.
        if (with_profile)
            arguments << QStringLiteral("-profile")
                      << argument_path(folder, QStringLiteral("source.icc"));
        break;
    case PsdMode::Grey:
    case PsdMode::Duotone:
        arguments << QStringLiteral("gray:") + argument_path(folder, QStringLiteral("process.gray"))
                  << QStringLiteral("-colorspace") << QStringLiteral("sRGB");
        // The measured case puts a lookup computed on the command line where the other has a
        // finished file; -clut then takes either as its second image.
        if (inks.mode == PsdMode::Duotone && inks.measured_duotone_ink() >= 0)
            arguments << measured_duotone_arguments(inks, folder) << QStringLiteral("-clut");
        else if (inks.mode == PsdMode::Duotone)
            arguments << argument_path(folder, QStringLiteral("duotone.ppm"))
                      << QStringLiteral("-clut");
        break;
    default:
        // Other modes have no process plane written, so their plates are laid on white paper of
        // the given size.
        arguments << QStringLiteral("xc:white");
        break;
    }
    if (inks.has_spot_plates()) {
        // Multiply has to come before Plus: the added light belongs on top of the scaled picture
        // and must not be scaled with it.
        arguments << QStringLiteral("(") << QStringLiteral("-size") << size
                  << QStringLiteral("-depth") << QStringLiteral("8")
                  << QStringLiteral("rgb:") +
                         argument_path(folder, QStringLiteral("inks-multiply.rgb"))
                  << QStringLiteral(")") << QStringLiteral("-compose") << QStringLiteral("Multiply")
                  << QStringLiteral("-composite");
        if (laid_inks(spot_inks(inks)).adds)
            arguments << QStringLiteral("(") << QStringLiteral("-size") << size
                      << QStringLiteral("-depth") << QStringLiteral("8")
                      << QStringLiteral("rgb:") +
                             argument_path(folder, QStringLiteral("inks-add.rgb"))
                      << QStringLiteral(")") << QStringLiteral("-compose") << QStringLiteral("Plus")
                      << QStringLiteral("-composite");
    }
    // ImageMagick 6 keeps a picture read as grey marked grey through -clut and the inks laid
    // over it, and would write its JPEG in grey. -flatten lays the picture on white with the
    // compose setting last given.
    arguments << QStringLiteral("-type") << QStringLiteral("TrueColor")
              << QStringLiteral("-compose") << QStringLiteral("Over");
    return arguments;
}

// Writes what the converter needs into scratch and returns the arguments that read it, so scratch
// must outlast the converter's run. No value means the picture is not drawn this way, whether the
// file does not call for it or a step failed; files already written are then left in scratch. A
// negative space switches off the size check.
std::optional<QStringList> give_ink_drawing(const QString& source_path, const QString& scratch,
                                            const std::atomic<bool>* stop, qint64 space) {
    // Only a regular file: a pipe or a device named .psd would hold the reading; the converter
    // is stopped on request or at its limit, the reading here is not.
    QFile source(source_path);
    if (!QFileInfo(source_path).isFile() || source.isSequential() ||
        !source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    const std::optional<PsdInks> inks = read_psd_inks(source, stop);
    if (!inks || !inks->drawn_in_inks())
        return std::nullopt;
    // Saved without its composite, the file's image data is a blank page: ImageMagick builds
    // the picture from the layers instead.
    if (!source.seek(0) || psd_composite(source, stop) != Composite::Present)
        return std::nullopt;
    // ImageMagick reads patterns in names: a folder whose path it could misread is not used.
    if (misread_as_pattern(QDir::toNativeSeparators(scratch)))
        return std::nullopt;

    const bool has_profile = inks->profile_offset >= 0 && inks->profile_size > 0;
    QByteArray profile;
    // A larger CMYK profile is not loaded. It leaves cmyk_colours empty while has_profile stays
    // true, which sends the file down the path of separate planes.
    if (has_profile && inks->mode == PsdMode::Cmyk &&
        inks->profile_size <= CmykToSrgb::largest_profile_size) {
        if (!source.seek(inks->profile_offset))
            return std::nullopt;
        profile = source.read(inks->profile_size);
    }
    // RGB or CMYK with spot plates: the picture is worked out here in full, one plane for the
    // converter to read; CMYK through the file's profile where this reading follows it, else
    // the converter turns it through the profile and lays the plates.
    std::optional<CmykToSrgb> cmyk_colours;
    if (!profile.isEmpty())
        cmyk_colours = CmykToSrgb::from_profile(profile);
    const bool whole_picture = inks->has_spot_plates() &&
                               (inks->mode == PsdMode::Rgb ||
                                (inks->mode == PsdMode::Cmyk && (!has_profile || cmyk_colours)));

    // Widened before multiplying: 50000 × 50000 is 2.5 billion, past the range of a 32-bit int.
    const qint64 plane_bytes = qint64(inks->width) * inks->height;
    // The six are the three bytes per pixel of inks-multiply.rgb and of inks-add.rgb, counted even
    // where they are not written. A CMYK picture of a million pixels is thus put at 10 MB in
    // separate planes, against 3 MB as a whole picture.
    const qint64 planes_bytes = plane_bytes * (whole_picture ? 3 : inks->process_channels() + 6);
    if (space >= 0 && planes_bytes > space / 2)
        return std::nullopt;

    // planes keeps bare pointers to these files. Held by unique_ptr, the files stay where they are
    // when the vector grows.
    std::vector<std::unique_ptr<QFile>> files;
    QList<PlaneRequest> planes;
    // On a failed open nothing is added to planes, so planes.back() may be given its combine
    // function only after a true result.
    const auto plane = [&](const QString& name, QList<int> channels, bool inverted) {
        files.push_back(std::make_unique<QFile>(plane_path(scratch, name)));
        if (!files.back()->open(QIODevice::WriteOnly))
            return false;
        planes.append({std::move(channels), inverted, files.back().get()});
        return true;
    };
    // Channel numbers in the order of spot_inks, so plate i goes with table i of laid.
    QList<int> plates;
    for (int ink : drawn_inks(*inks))
        plates.append(inks->channel_of_ink(ink));
    const LaidInks laid = laid_inks(spot_inks(*inks));
    // Points into cmyk_colours, and the combine functions below hold references to locals, so all
    // of these must live until write_planes has returned.
    const ProcessColours process{inks->mode, cmyk_colours ? &*cmyk_colours : nullptr};
    PictureRowSpace row_space;
    bool opened = true;
    if (whole_picture) {
        QList<int> channels;
        for (int c = 0; c < inks->process_channels(); ++c)
            channels.append(c);
        // Process channels first, then plates, as picture_row splits them. The samples are asked
        // for uninverted, since picture_row turns CMYK round itself and the tables of laid take
        // plates as stored.
        opened = plane(QStringLiteral("picture.rgb"), channels + plates, false);
        if (opened)
            planes.back().combine = [&](const QList<const quint8*>& rows, qint64 width,
                                        QByteArray& out) {
                picture_row(process, laid, rows, width, row_space, out);
            };
    } else {
        switch (inks->mode) {
        case PsdMode::Cmyk:
            // Photoshop keeps CMYK with 0 for full ink, as it does a spot plate.
            opened = plane(QStringLiteral("process.cmyk"), {0, 1, 2, 3}, true);
            break;
        case PsdMode::Rgb:
            opened = plane(QStringLiteral("process.rgb"), {0, 1, 2}, false);
            break;
        case PsdMode::Grey:
        case PsdMode::Duotone:
            opened = plane(QStringLiteral("process.gray"), {0}, false);
            break;
        default:
            break;
        }
        if (!plates.isEmpty()) {
            // Not inverted, unlike process.cmyk: the tables are indexed by the stored value and
            // already take 0 as full ink.
            opened = opened && plane(QStringLiteral("inks-multiply.rgb"), plates, false);
            if (opened)
                planes.back().combine = [&laid](const QList<const quint8*>& rows, qint64 width,
                                                QByteArray& out) {
                    multiply_row(laid, rows, width, out);
                };
            if (laid.adds) {
                opened = opened && plane(QStringLiteral("inks-add.rgb"), plates, false);
                if (opened)
                    planes.back().combine = [&laid](const QList<const quint8*>& rows, qint64 width,
                                                    QByteArray& out) {
                        add_row(laid, rows, width, out);
                    };
            }
        }
    }
    if (!opened || !write_planes(source, *inks, planes, stop))
        return std::nullopt;
    // Buffered bytes may reach the disk only now, so a full disk can first show here; closing the
    // file would not report it.
    for (const auto& file : files)
        if (!file->flush())
            return std::nullopt;
    // Closes the files before the converter reads them. The pointers in planes are dead from here
    // on.
    files.clear();

    const auto write_file = [&](const QString& name, const QByteArray& content) {
        QFile file(plane_path(scratch, name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    if (inks->mode == PsdMode::Duotone) {
        const int measured = inks->measured_duotone_ink();
        QList<DuotoneInk> others = inks->duotone_inks;
        // Leaves in others the inks whose colours are known from the file, the K of the
        // calculation in measured_duotone_arguments.
        if (measured >= 0)
            others.removeAt(measured);
        const QList<InkColour> below = duotone_colours(others);
        if (!write_file(QStringLiteral("duotone.ppm"), lookup_image(below)))
            return std::nullopt;
        if (measured >= 0) {
            // K × c for each grey: the other inks' colour scaled by the measured ink's coverage,
            // without that ink's unknown colour.
            QList<InkColour> covered;
            for (int grey = 0; grey < 256; ++grey) {
                const double c = duotone_coverage(inks->duotone_inks[measured], grey);
                covered.append({below[grey].red * c, below[grey].green * c, below[grey].blue * c});
            }
            QFile thumbnail(plane_path(scratch, QStringLiteral("thumbnail.jpg")));
            if (!write_file(QStringLiteral("duotone-measured.ppm"), lookup_image(covered)) ||
                !thumbnail.open(QIODevice::WriteOnly) ||
                !copy_range(source, inks->thumbnail_offset, inks->thumbnail_size, thumbnail))
                return std::nullopt;
        }
    }
    bool with_profile = false;
    if (inks->mode == PsdMode::Cmyk || inks->mode == PsdMode::Rgb) {
        // Written for CMYK even without a profile in the file; ink_drawing_arguments names it only
        // when with_profile is set.
        if (inks->mode == PsdMode::Cmyk && !write_file(QStringLiteral("srgb.icc"), srgb_profile()))
            return std::nullopt;
        // Copied from the source in pieces, not taken from the profile read above, which is empty
        // for RGB and for a CMYK profile over the size limit.
        if (has_profile) {
            QFile file(plane_path(scratch, QStringLiteral("source.icc")));
            if (!file.open(QIODevice::WriteOnly) ||
                !copy_range(source, inks->profile_offset, inks->profile_size, file))
                return std::nullopt;
            with_profile = true;
        }
    }
    return ink_drawing_arguments(*inks, scratch, with_profile, whole_picture);
}
