// A Photoshop file's inks and its composite's channels: see psd_inks.h.

#include "psd_inks.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The header's bytes, signature included. read_psd_inks picks fields out of it by offset: version
// at 4, channels at 12, height at 14, width at 18, depth at 22 and mode at 24, so the last field
// ends exactly at 26.
constexpr qint64 file_header_size = 26;
// The image resources read here; the rest are passed over.
constexpr quint16 alpha_identifiers_id = 1053;
constexpr quint16 display_info_id = 1077;
constexpr quint16 old_display_info_id = 1007;
constexpr quint16 alternate_spot_colours_id = 1067;
constexpr quint16 icc_profile_id = 1039;
constexpr quint16 thumbnail_id = 1036;
// Format (1 for JPEG), width, height, row bytes, sizes, bits and planes, then the JPEG.
constexpr qint64 thumbnail_header_size = 28;
// Real files hold a few dozen resources of a few hundred bytes each for these; this bounds what
// a damaged one makes us keep.
constexpr int max_resource_blocks = 4096;
// A longer resource is cut to this, not refused: kept_resource reads the first part and
// read_resource then seeks past the rest.
constexpr qint64 max_kept_resource = 64 * 1024;
// A duotone's data: its inks' colours, names and curves, then what Photoshop adds after them.
constexpr qint64 max_kept_colour_mode_data = 4096;
// The data has room for four inks however many are in use, so the offset of names and curves
// depends on this number and not on the ink count.
constexpr int duotone_slots = 4;
// A colour space of two bytes and four components of two bytes each, the layout colour_of_record
// reads.
constexpr qint64 colour_record_size = 10;
constexpr qint64 duotone_name_size = 64;
constexpr qint64 duotone_curve_size = 28;
// 4 + 4 * (10 + 64 + 28) = 412 bytes: colours start at 4, names at 44, curves at 300.
constexpr qint64 duotone_data_size =
    4 + duotone_slots * (colour_record_size + duotone_name_size + duotone_curve_size);
// Bounds the header's channel count and also the number of display records channel_inks_of takes.
constexpr int max_channels = 56;
// Signature, id, the name's length byte and its even padding, data size.
constexpr qint64 smallest_resource_block = 12;

// The caller must have made sure that two bytes are there; nothing is checked here. The pointer
// needs no alignment.
quint16 u16(const char* p) {
    return qFromBigEndian<quint16>(p);
}
// The signed reading matters for Lab's a and b and for duotone curves, where a negative value
// marks a point that is not set.
qint16 s16(const char* p) {
    return qFromBigEndian<qint16>(p);
}
quint32 u32(const char* p) {
    return qFromBigEndian<quint32>(p);
}

// A short read gives an empty result, so callers may index up to size without a check of their
// own. A size of 0 succeeds with an empty array.
std::optional<QByteArray> read_exactly(QIODevice& file, qint64 size) {
    QByteArray bytes = file.read(size);
    if (bytes.size() != size)
        return std::nullopt;
    return bytes;
}

// Moves count bytes on, as long as that stays within limit.
bool skip(QIODevice& file, qint64 count, qint64 limit) {
    // Worked out in 64 bits and compared with limit before the seek, because QFile lets a seek go
    // past the end of the file without failing.
    const qint64 to = file.pos() + count;
    return count >= 0 && to <= limit && file.seek(to);
}

// Adds the lowest bit: 5 becomes 6, while 6 stays 6.
qint64 padded_to_even(qint64 size) {
    return size + (size & 1);
}

bool is_resource_signature(const QByteArray& signature) {
    for (const char* known : {"8BIM", "MeSa", "PHUT", "AgHg", "DCSR"}) {
        if (signature == known)
            return true;
    }
    return false;
}

// The clamp comes first because a Lab colour can lie outside sRGB and give a linear value below 0
// or above 1. Linear 0.5 comes out at about 0.735.
double srgb_encoded(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// CIE Lab under D50, as Photoshop keeps it, adapted to sRGB's D65 (Bradford).
InkColour srgb_of_lab(double l, double a, double b) {
    // The inverse of Lab's cube root, with its straight part near black. The two branches meet at
    // 6/29, so dark colours show no step.
    const auto f = [](double t) {
        constexpr double delta = 6.0 / 29;
        return t > delta ? t * t * t : 3 * delta * delta * (t - 4.0 / 29);
    };
    // L = 100 with a = b = 0 gives fy = 1 and so the D50 white 0.9642, 1, 0.8249, which the next
    // matrix takes to about 0.9505, 1, 1.088, white in sRGB.
    const double fy = (l + 16) / 116;
    const double x50 = 0.9642 * f(fy + a / 500);
    const double y50 = f(fy);
    const double z50 = 0.8249 * f(fy - b / 200);
    const double x = 0.9555766 * x50 - 0.0230393 * y50 + 0.0631636 * z50;
    const double y = -0.0282895 * x50 + 1.0099416 * y50 + 0.0210077 * z50;
    const double z = 0.0122982 * x50 - 0.0204830 * y50 + 1.3299098 * z50;
    return {srgb_encoded(3.2404542 * x - 1.5371385 * y - 0.4985314 * z),
            srgb_encoded(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z),
            srgb_encoded(0.0556434 * x - 0.2040259 * y + 1.0572252 * z)};
}

// Takes all three from 0 to 1. The hue circle is cut into six sectors: c is the strength of the
// leading primary, x that of the second one, and m lifts all three to the brightness asked for.
// Hue 1/3 at full saturation and brightness gives h = 2, c = 1, x = 0, which is pure green.
InkColour rgb_of_hsb(double hue, double saturation, double brightness) {
    // A hue of 1 would give 6, a sector of its own; fmod brings it back to 0, so both ends of the
    // range are red.
    const double h = std::fmod(hue * 6, 6.0);
    const double c = brightness * saturation;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    const double m = brightness - c;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
    case 0:
        r = c, g = x;
        break;
    case 1:
        r = x, g = c;
        break;
    case 2:
        g = c, b = x;
        break;
    case 3:
        g = x, b = c;
        break;
    case 4:
        r = x, b = c;
        break;
    default:
        r = c, b = x;
        break;
    }
    return {r + m, g + m, b + m};
}

// Reads a resource's data, at most max_kept_resource of it.
std::optional<QByteArray> kept_resource(QIODevice& file, quint32 size) {
    return read_exactly(file, std::min<qint64>(size, max_kept_resource));
}

// The raw bytes, held until the whole section is read, because display records, alternate colours
// and identifiers refer to one another and may come in any order. old_display_info says which
// record layout display_info has.
struct Resources {
    QByteArray display_info;
    bool old_display_info = false;
    QByteArray alternate_spot_colours;
    QByteArray alpha_identifiers;
};

// The display records, one for each of the last channels; alternate colours (Lab, which
// Photoshop writes for a colour book's spot ink) go by the channel's identifier.
QList<ChannelInk> channel_inks_of(const Resources& resources) {
    const QByteArray& info = resources.display_info;
    // The newer resource starts with a four-byte version, which must be 1; the old one starts with
    // its first record. A record is a 10-byte colour, two bytes of solidity and a kind byte, plus
    // one more byte in the old form.
    const qint64 start = resources.old_display_info ? 0 : 4;
    const qint64 record = resources.old_display_info ? 14 : 13;
    QList<ChannelInk> inks;
    if (info.size() < start || (!resources.old_display_info && u32(info.constData()) != 1))
        return inks;
    // Whole records only: a partial one at the end is dropped by the division.
    const qint64 count = std::min<qint64>((info.size() - start) / record, max_channels);
    std::map<quint32, InkColour> alternates;
    const QByteArray& alt = resources.alternate_spot_colours;
    if (alt.size() >= 4) {
        // The count the resource declares is capped by the entries its bytes can hold, 14 each: a
        // four-byte identifier and a 10-byte colour record. A count of 10 in 32 bytes gives two
        // entries.
        const qint64 entries = std::min<qint64>(u16(alt.constData() + 2), (alt.size() - 4) / 14);
        for (qint64 i = 0; i < entries; ++i) {
            const char* entry = alt.constData() + 4 + i * 14;
            // An entry whose colour can't be read is left out, so the lookup below finds nothing
            // for it. Where an identifier comes twice, emplace keeps the first.
            if (const std::optional<InkColour> colour = colour_of_record(entry + 4))
                alternates.emplace(u32(entry), *colour);
        }
    }
    const QByteArray& ids = resources.alpha_identifiers;
    for (qint64 i = 0; i < count; ++i) {
        const char* p = info.constData() + start + i * record;
        ChannelInk ink;
        ink.spot = static_cast<quint8>(p[12]) == 2;
        ink.colour = colour_of_record(p);
        ink.solidity = std::clamp(u16(p + 10), quint16{0}, quint16{100}) / 100.0;
        // The record's own colour wins. The i-th identifier belongs to the i-th record, and the
        // list may be shorter than the records, hence the size test. With no match the ink stays
        // without a colour, and drawn() then refuses it.
        if (!ink.colour && ids.size() >= (i + 1) * 4) {
            const auto found = alternates.find(u32(ids.constData() + i * 4));
            if (found != alternates.end())
                ink.colour = found->second;
        }
        inks.append(ink);
    }
    return inks;
}

// Gives an empty list on short data or a count outside 1 to 4, which drawn_in_inks takes as a
// duotone it can't draw. An ink with an unreadable colour stays in the list, so that
// measured_duotone_ink can find it.
QList<DuotoneInk> duotone_inks_of(const QByteArray& data) {
    QList<DuotoneInk> inks;
    if (data.size() < duotone_data_size)
        return inks;
    const int count = u16(data.constData() + 2);
    if (count < 1 || count > duotone_slots)
        return inks;
    for (int i = 0; i < count; ++i) {
        DuotoneInk ink;
        ink.colour = colour_of_record(data.constData() + 4 + i * colour_record_size);
        const char* name =
            data.constData() + 4 + duotone_slots * colour_record_size + i * duotone_name_size;
        // The first byte of the 64 is the length, so at most 63 characters follow; the cap keeps a
        // larger value from reading into the next name.
        const int length = std::min<int>(static_cast<quint8>(name[0]), duotone_name_size - 1);
        ink.name = QString::fromLatin1(name + 1, length);
        const char* curve = data.constData() + 4 +
                            duotone_slots * (colour_record_size + duotone_name_size) +
                            i * duotone_curve_size;
        // Thirteen two-byte values of the 28 bytes, one for each ink percentage listed in
        // duotone_coverage; the last two bytes are not read.
        for (int point = 0; point < 13; ++point)
            ink.curve[point] = s16(curve + 2 * point);
        inks.append(ink);
    }
    return inks;
}

// Reads one block of the image resources section; false at its end or on damage, which also
// ends the reading of the section.
bool read_resource(QIODevice& file, qint64 resources_end, PsdInks& inks, Resources& resources,
                   bool& damaged) {
    // Too few bytes left for a block is the section's normal end, so damaged is left as the block
    // before set it, which is false.
    if (resources_end - file.pos() < smallest_resource_block)
        return false;
    // Set before the first read and cleared only at the very end, so that every early return from
    // here on counts as damage.
    damaged = true;
    const std::optional<QByteArray> start = read_exactly(file, 7);
    if (!start || !is_resource_signature(start->left(4)))
        return false;
    const quint16 id = u16(start->constData() + 4);
    const auto name_length = static_cast<quint8>(start->at(6));
    // The length byte and the name together are padded to even, and the length byte is already
    // read. An empty name skips 1 byte, a name of 4 skips 5.
    if (!skip(file, padded_to_even(1 + name_length) - 1, resources_end))
        return false;
    const std::optional<QByteArray> size_bytes = read_exactly(file, 4);
    if (!size_bytes)
        return false;
    const quint32 size = u32(size_bytes->constData());
    if (file.pos() + size > resources_end)
        return false;
    // The padding byte after odd-sized data may be missing from the last block, so the end is held
    // within the section.
    const qint64 data_end = std::min(file.pos() + padded_to_even(size), resources_end);
    std::optional<QByteArray> kept;
    switch (id) {
    case display_info_id:
    case old_display_info_id:
    case alternate_spot_colours_id:
    case alpha_identifiers_id:
        kept = kept_resource(file, size);
        if (!kept)
            return false;
        // The newer display resource replaces whatever was kept; the old one is taken only while
        // nothing is, so the order of the two in the file doesn't matter.
        if (id == display_info_id ||
            (id == old_display_info_id && resources.display_info.isEmpty())) {
            resources.display_info = *kept;
            resources.old_display_info = id == old_display_info_id;
        } else if (id == alternate_spot_colours_id) {
            resources.alternate_spot_colours = *kept;
        } else if (id == alpha_identifiers_id) {
            resources.alpha_identifiers = *kept;
        }
        break;
    case icc_profile_id:
        // Only the place and size are noted; the profile's bytes stay in the file for whoever
        // needs them.
        inks.profile_offset = file.pos();
        inks.profile_size = size;
        break;
    case thumbnail_id:
        // Strictly larger, so that a recorded thumbnail has at least one byte after its header.
        if (size > thumbnail_header_size) {
            const std::optional<QByteArray> format = read_exactly(file, 4);
            if (!format)
                return false;
            if (u32(format->constData()) == 1) {
                // The four format bytes have just been read, so they are taken off again to get
                // back to the start of the data.
                inks.thumbnail_offset = file.pos() - 4 + thumbnail_header_size;
                inks.thumbnail_size = size - thumbnail_header_size;
            }
        }
        break;
    default:
        break;
    }
    // Goes to the next block from wherever the case above stopped, be it after a full read, a cut
    // one or none.
    if (!file.seek(data_end))
        return false;
    damaged = false;
    return true;
}

} // namespace

// Reads 10 bytes, which the caller must have. An empty result means a colour space not handled
// here, and callers act on it: channel_inks_of looks for an alternate colour, and a duotone ink
// counts as unknown.
std::optional<InkColour> colour_of_record(const char* record) {
    const quint16 space = u16(record);
    const auto component = [record](int i) { return u16(record + 2 + 2 * i) / 65535.0; };
    switch (space) {
    case 0:
        return InkColour{component(0), component(1), component(2)};
    case 1:
        return rgb_of_hsb(component(0), component(1), component(2));
    case 2: {
        // 65535 is no ink.
        const double k = 1 - component(3);
        // As the stored values count downwards, each is already the light its ink lets through,
        // and 1 - k is that of black. Stored 65535, 0, 0, 65535 is full magenta and yellow, giving
        // 1, 0, 0.
        return InkColour{component(0) * (1 - k), component(1) * (1 - k), component(2) * (1 - k)};
    }
    case 7:
        // L is stored in hundredths and unsigned, a and b in hundredths and signed: 5000 is L =
        // 50.
        return srgb_of_lab(u16(record + 2) / 100.0, s16(record + 4) / 100.0,
                           s16(record + 6) / 100.0);
    case 8: {
        // 10000 is full black.
        const double white = 1 - std::min<int>(u16(record + 2), 10000) / 10000.0;
        return InkColour{white, white, white};
    }
    default:
        return std::nullopt;
    }
}

// How many channels come before those that display records may describe. In multichannel and the
// other modes that is 0, so there every channel may be an ink.
int PsdInks::process_channels() const {
    switch (mode) {
    case PsdMode::Grey:
    case PsdMode::Duotone:
        return 1;
    case PsdMode::Rgb:
    case PsdMode::Lab:
        return 3;
    case PsdMode::Cmyk:
        return 4;
    default:
        return 0;
    }
}

// An index out of range gives false, so callers need no check first. A spot ink without a known
// colour isn't drawn either.
bool PsdInks::drawn(int ink) const {
    return ink >= 0 && ink < channel_inks.size() && channel_inks[ink].spot &&
           channel_inks[ink].colour;
}

bool PsdInks::has_spot_plates() const {
    for (int ink = 0; ink < channel_inks.size(); ++ink)
        if (drawn(ink))
            return true;
    return false;
}

bool PsdInks::drawn_in_inks() const {
    if ((depth != 8 && depth != 16) || width == 0 || height == 0 || image_data_offset < 0)
        return false;
    switch (mode) {
    case PsdMode::Rgb:
    case PsdMode::Cmyk:
    case PsdMode::Grey:
    case PsdMode::Multichannel:
        return has_spot_plates();
    case PsdMode::Duotone: {
        // At most one ink may lack a colour, and then only if it can be measured; with two or
        // more, measured_duotone_ink gives -1 and the duotone is turned down.
        const auto unknown =
            std::count_if(duotone_inks.begin(), duotone_inks.end(),
                          [](const DuotoneInk& ink) { return !ink.colour.has_value(); });
        return !duotone_inks.isEmpty() && (unknown == 0 || measured_duotone_ink() >= 0);
    }
    default:
        return false;
    }
}

// Gives the index of the one ink without a colour, or -1 if there is none, if there are several,
// or if no JPEG thumbnail was found.
int PsdInks::measured_duotone_ink() const {
    int unknown = -1;
    for (int i = 0; i < duotone_inks.size(); ++i) {
        if (duotone_inks[i].colour)
            continue;
        if (unknown >= 0)
            return -1;
        unknown = i;
    }
    return thumbnail_offset >= 0 ? unknown : -1;
}

// Walks the sections in file order, each found from the length of the one before, and checks every
// declared end against the file's size before seeking there. A stop request gives the same empty
// result as a malformed file, so a caller who cares must look at stop itself.
std::optional<PsdInks> read_psd_inks(QIODevice& file, const std::atomic<bool>* stop) {
    const qint64 file_size = file.size();
    const std::optional<QByteArray> header = read_exactly(file, file_header_size);
    if (!header || !header->startsWith("8BPS"))
        return std::nullopt;
    PsdInks inks;
    const quint16 version = u16(header->constData() + 4);
    if (version != 1 && version != 2)
        return std::nullopt;
    inks.large = version == 2;
    inks.channels = u16(header->constData() + 12);
    inks.height = u32(header->constData() + 14);
    inks.width = u32(header->constData() + 18);
    inks.depth = u16(header->constData() + 22);
    // Any number can come out of this cast; the switches on mode catch unknown ones with their
    // default.
    inks.mode = static_cast<PsdMode>(u16(header->constData() + 24));
    const quint32 max_side = inks.large ? 300000 : 30000;
    if (inks.channels < 1 || inks.channels > max_channels || inks.width > max_side ||
        inks.height > max_side)
        return std::nullopt;

    const std::optional<QByteArray> mode_size_bytes = read_exactly(file, 4);
    if (!mode_size_bytes)
        return std::nullopt;
    const quint32 mode_size = u32(mode_size_bytes->constData());
    const qint64 mode_end = file.pos() + mode_size;
    if (mode_end > file_size)
        return std::nullopt;
    if (inks.mode == PsdMode::Duotone) {
        const std::optional<QByteArray> data =
            read_exactly(file, std::min<qint64>(mode_size, max_kept_colour_mode_data));
        if (!data)
            return std::nullopt;
        inks.duotone_inks = duotone_inks_of(*data);
    }
    if (!file.seek(mode_end))
        return std::nullopt;

    const std::optional<QByteArray> resources_size = read_exactly(file, 4);
    if (!resources_size)
        return std::nullopt;
    const qint64 resources_end = file.pos() + u32(resources_size->constData());
    if (resources_end > file_size)
        return std::nullopt;
    Resources resources;
    bool damaged = false;
    // If the bound is reached, damaged is still false and reading goes on after the section with
    // what was found so far.
    for (int block = 0; block < max_resource_blocks; ++block) {
        if (stop && stop->load(std::memory_order_relaxed))
            return std::nullopt;
        if (!read_resource(file, resources_end, inks, resources, damaged))
            break;
    }
    if (damaged || !file.seek(resources_end))
        return std::nullopt;
    // Done only once all blocks are read, as alternates and identifiers may come after the display
    // records.
    inks.channel_inks = channel_inks_of(resources);
    // Records for more channels than there are, or for process channels, belong to another
    // file's layout: none is trusted.
    if (inks.channel_inks.size() > inks.channels - inks.process_channels())
        inks.channel_inks.clear();

    // The large format widens this length to 8 bytes and the RLE row lengths in write_planes from
    // 2 to 4; the sections before keep 4-byte lengths.
    const qint64 length_size = inks.large ? 8 : 4;
    const std::optional<QByteArray> layers_size = read_exactly(file, length_size);
    if (!layers_size)
        return std::nullopt;
    const quint64 layers = inks.large ? qFromBigEndian<quint64>(layers_size->constData())
                                      : u32(layers_size->constData());
    // Compared unsigned and before the cast below, since an 8-byte length above the signed range
    // would turn negative there and pass as a small offset.
    if (layers > static_cast<quint64>(file_size - file.pos()))
        return std::nullopt;
    inks.image_data_offset = file.pos() + static_cast<qint64>(layers);
    // Room for the two-byte compression number that write_planes reads first.
    if (inks.image_data_offset + 2 > file_size)
        return std::nullopt;
    return inks;
}

namespace {

// Reads a stretch of the file ahead in chunks of its own, so that several stretches (one for
// each channel) can be read side by side, each with one seek a chunk.
class Stretch {
  public:
    // Keeps a reference to the file, which must outlive it. Reading never goes outside from to to.
    Stretch(QIODevice& file, qint64 from, qint64 to) : file(file), position(from), end(to) {}

    bool read(char* out, qint64 count) {
        while (count > 0) {
            if (at == buffer.size()) {
                const qint64 chunk = std::min<qint64>(chunk_size, end - position);
                // The seek is needed for each chunk because other stretches move the same file's
                // position in between.
                if (chunk <= 0 || !file.seek(position))
                    return false;
                buffer = file.read(chunk);
                if (buffer.size() != chunk)
                    return false;
                position += chunk;
                at = 0;
            }
            const qint64 part = std::min<qint64>(count, buffer.size() - at);
            std::copy_n(buffer.constData() + at, part, out);
            at += part;
            out += part;
            count -= part;
        }
        return true;
    }

    // size must be 2 or 4: the buffer holds four bytes, and anything but 2 is decoded as four.
    std::optional<quint32> read_length(int size) {
        char bytes[4];
        if (!read(bytes, size))
            return std::nullopt;
        return size == 2 ? u16(bytes) : u32(bytes);
    }

  private:
    static constexpr qint64 chunk_size = 64 * 1024;
    QIODevice& file;
    qint64 position;
    qint64 end;
    QByteArray buffer;
    qsizetype at = 0;
};

// PackBits, Photoshop's RLE: false unless the row comes out exactly row.size() bytes long.
bool unpack_row(const QByteArray& packed, QByteArray& row) {
    qsizetype in = 0;
    qsizetype out = 0;
    while (in < packed.size()) {
        // Below 128 the next header + 1 bytes are copied as they are; above it the next byte is
        // repeated 257 - header times, so 254 gives three copies. 128 itself does nothing and
        // takes no data.
        const int header = static_cast<quint8>(packed[in++]);
        if (header < 128) {
            const qsizetype count = header + 1;
            if (in + count > packed.size() || out + count > row.size())
                return false;
            std::copy_n(packed.constData() + in, count, row.data() + out);
            in += count;
            out += count;
        } else if (header > 128) {
            const qsizetype count = 257 - header;
            if (in >= packed.size() || out + count > row.size())
                return false;
            std::fill_n(row.data() + out, count, packed[in++]);
            out += count;
        }
    }
    return out == row.size();
}

struct ChannelReader {
    Stretch data;
    std::optional<Stretch> lengths; // RLE only
    QByteArray row;                 // this row's samples, 8 bits each
};

} // namespace

// Reads one row of every needed channel, then writes that row of every plane, so memory stays at a
// few rows and a chunk or two for each channel. Planes are written as it goes: on false, after
// damage, a failed write or a stop, their outputs may hold some rows already.
bool write_planes(QIODevice& file, const PsdInks& inks, const QList<PlaneRequest>& planes,
                  const std::atomic<bool>* stop) {
    if ((inks.depth != 8 && inks.depth != 16) || inks.image_data_offset < 0)
        return false;
    const qint64 file_size = file.size();
    const qint64 bytes_per_sample = inks.depth / 8;
    const qint64 row_bytes = static_cast<qint64>(inks.width) * bytes_per_sample;
    const qint64 rows = inks.height;
    if (!file.seek(inks.image_data_offset))
        return false;
    const std::optional<QByteArray> compression_bytes = read_exactly(file, 2);
    if (!compression_bytes)
        return false;
    const quint16 compression = u16(compression_bytes->constData());
    const qint64 data_start = inks.image_data_offset + 2;

    // Where each channel's data starts.
    QList<qint64> starts;
    const int length_size = inks.large ? 4 : 2;
    qint64 table_end = data_start;
    if (compression == 0) {
        // One entry more than there are channels, so that starts[c + 1] is also the end of the
        // last channel.
        for (int c = 0; c <= inks.channels; ++c)
            starts.append(data_start + c * rows * row_bytes);
    } else if (compression == 1) {
        // The lengths of all rows of all channels come first, channel by channel, and the packed
        // data after them in the same order.
        table_end = data_start + inks.channels * rows * length_size;
        if (table_end > file_size)
            return false;
        Stretch table(file, data_start, table_end);
        qint64 start = table_end;
        for (int c = 0; c < inks.channels; ++c) {
            starts.append(start);
            for (qint64 r = 0; r < rows; ++r) {
                const std::optional<quint32> length = table.read_length(length_size);
                if (!length)
                    return false;
                // Adding up a channel's row lengths gives the start of the next one; this is why
                // the whole table is read even if few channels are asked for.
                start += *length;
            }
            if (stop && stop->load(std::memory_order_relaxed))
                return false;
        }
        starts.append(start);
    } else {
        return false;
    }
    if (starts.last() > file_size)
        return false;

    std::map<int, ChannelReader> readers;
    for (const PlaneRequest& plane : planes) {
        for (int c : plane.channels) {
            if (c < 0 || c >= inks.channels || !plane.out)
                return false;
            // A channel that several planes use gets one reader. Each reader moves on a row at a
            // time, so it must be read just once a row and its result shared.
            if (readers.count(c))
                continue;
            ChannelReader reader{Stretch(file, starts[c], starts[c + 1]), std::nullopt,
                                 QByteArray(inks.width, '\0')};
            // This channel's part of the length table, read in step with its data. With 2-byte
            // lengths and 100 rows, channel 3 has the 200 bytes from 600 into the table.
            if (compression == 1)
                reader.lengths.emplace(file, data_start + c * rows * length_size,
                                       data_start + (c + 1) * rows * length_size);
            readers.emplace(c, std::move(reader));
        }
    }

    // A packed row is never longer than PackBits makes the worst row: a header byte for every
    // 128 bytes.
    const qint64 longest_packed = row_bytes + (row_bytes + 127) / 128;
    // Reused by every channel in turn, so its contents must be moved to the reader's own row
    // before the next channel is read.
    QByteArray samples(row_bytes, '\0');
    QByteArray packed;
    QByteArray out_row;
    for (qint64 r = 0; r < rows; ++r) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        for (auto& [channel, reader] : readers) {
            if (reader.lengths) {
                const std::optional<quint32> length = reader.lengths->read_length(length_size);
                if (!length || *length > longest_packed)
                    return false;
                packed.resize(*length);
                if (!reader.data.read(packed.data(), *length) || !unpack_row(packed, samples))
                    return false;
            } else if (!reader.data.read(samples.data(), row_bytes)) {
                return false;
            }
            // The high byte of a 16-bit sample is its 8-bit value.
            const char* from = samples.constData();
            char* to = reader.row.data();
            // Samples are big-endian, so the high byte is the first of the two and lies at x * 2;
            // for 8 bits this is a plain copy.
            for (qint64 x = 0; x < inks.width; ++x)
                to[x] = from[x * bytes_per_sample];
        }
        for (const PlaneRequest& plane : planes) {
            if (plane.combine) {
                QList<const quint8*> rows;
                for (int c : plane.channels)
                    rows.append(reinterpret_cast<const quint8*>(readers.at(c).row.constData()));
                // The combiner gets the channels in the plane's order and sets the length of
                // out_row, all of which is written. inverted isn't applied on this path. The row
                // pointers hold good for this row only, as the next one overwrites the same
                // buffers.
                plane.combine(rows, inks.width, out_row);
                if (plane.out->write(out_row) != out_row.size())
                    return false;
                continue;
            }
            // Channels are interleaved in the plane's order: with three of them, channel 1 of
            // pixel 2 goes to byte 7.
            const qsizetype stride = plane.channels.size();
            out_row.resize(stride * inks.width);
            char* to = out_row.data();
            // XOR with 0xff is 255 minus the value, so 200 becomes 55.
            const quint8 flip = plane.inverted ? 0xff : 0;
            for (qsizetype i = 0; i < stride; ++i) {
                const auto* row =
                    reinterpret_cast<const quint8*>(readers.at(plane.channels[i]).row.constData());
                for (qint64 x = 0; x < inks.width; ++x)
                    to[x * stride + i] = static_cast<char>(row[x] ^ flip);
            }
            if (plane.out->write(out_row) != out_row.size())
                return false;
        }
    }
    return true;
}

// Gives the share of ink, 0 to 1, for a grey of 0 (black) to 255 (white), by straight lines
// between the points the curve sets. With 50 set to 300, 60 to 90 not set and 100 set to 1000,
// grey 102 is at 60 percent: 300 + 700 * 10 / 50 = 440, or 0.44.
double duotone_coverage(const DuotoneInk& ink, int grey) {
    static constexpr std::array<double, 13> inputs{0,  5,  10, 20, 30, 40, 50,
                                                   60, 70, 80, 90, 95, 100};
    const double at = (255 - std::clamp(grey, 0, 255)) * 100.0 / 255;
    // The points the curve sets, with its ends where it sets none.
    double below_x = 0, below_y = 0, above_x = 100, above_y = 1000;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (ink.curve[i] < 0)
            continue;
        const double y = std::min(ink.curve[i], 1000);
        // Inputs rise, so the last set point at or below the wanted one stays as the lower end,
        // and the first one above it ends the search.
        if (inputs[i] <= at) {
            below_x = inputs[i];
            below_y = y;
        } else {
            above_x = inputs[i];
            above_y = y;
            break;
        }
    }
    // At grey 0 with the 100 percent point set, both ends are at 100 and the division would be by
    // zero; the point's own value is used instead.
    const double y = above_x == below_x
                         ? below_y
                         : below_y + (above_y - below_y) * (at - below_x) / (above_x - below_x);
    return std::clamp(y / 1000, 0.0, 1.0);
}
