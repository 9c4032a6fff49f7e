// A CMYK JPEG's colour profile: see jpeg_profile.h.

#include "jpeg_profile.h"

#include "paths.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace {

// Puts an ICC profile into a CMYK JPEG without decoding the picture. give_cmyk_profile has
// jpeg_layout walk the markers to learn the component count, whether a profile is already there
// and where one may go. icc_profile_segments cuts the profile into APP2 segments, and the file is
// then copied with these spliced in at that offset. read_cmyk_profile loads and checks a profile
// from disk. The parser reads from the device's current position, so the device must stand at the
// start of the JPEG.
constexpr unsigned char marker_start = 0xFF;
constexpr unsigned char start_of_image = 0xD8;
constexpr unsigned char end_of_image = 0xD9;
constexpr unsigned char start_of_scan = 0xDA;
constexpr unsigned char app0 = 0xE0;
constexpr unsigned char app2 = 0xE2;
constexpr unsigned char app14 = 0xEE;
// The explicit size keeps the terminating zero byte, which is part of the signature: 11 characters
// and the zero make 12.
const QByteArray icc_signature("ICC_PROFILE\0", 12);
// A segment's length counts its own two bytes; the signature, sequence number and count come
// before the profile's part.
constexpr qsizetype largest_segment = 0xFFFF;
// 65535 − 2 − 12 − 2 = 65519 bytes of profile in a full segment.
constexpr qsizetype profile_part = largest_segment - 2 - 12 - 2;
constexpr qsizetype most_segments = 255;

bool is_frame_header(unsigned char marker) {
    // SOF0…SOF15 but for DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers without a length or content: TEM and the restart markers.
bool stands_alone(unsigned char marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

bool read_byte(QIODevice& jpeg, unsigned char& byte) {
    char c = 0;
    if (!jpeg.getChar(&c))
        return false;
    byte = static_cast<unsigned char>(c);
    return true;
}

// Big-endian, as JPEG stores it: bytes 01 0A give 266. False when the data ends first.
bool read_length(QIODevice& jpeg, qint64& length) {
    unsigned char high = 0;
    unsigned char low = 0;
    if (!read_byte(jpeg, high) || !read_byte(jpeg, low))
        return false;
    length = (qint64(high) << 8) | low;
    return true;
}

} // namespace

JpegLayout jpeg_layout(QIODevice& jpeg) {
    JpegLayout layout;
    unsigned char first = 0;
    unsigned char second = 0;
    if (!read_byte(jpeg, first) || !read_byte(jpeg, second) || first != marker_start ||
        second != start_of_image)
        return {};
    // Just behind the start of image, offset 2 for a file read from its start; it moves on only
    // past leading APP0 and APP14 segments.
    layout.profile_offset = jpeg.pos();
    bool leading = true; // still in the APP0 and APP14 segments right after the start
    const qint64 size = jpeg.size();
    for (;;) {
        unsigned char byte = 0;
        if (!read_byte(jpeg, byte) || byte != marker_start)
            return {};
        // Any number of fill bytes may stand before a marker.
        unsigned char marker = marker_start;
        // FF FF E0 is read as marker E0: the loop ends at the first byte that is not FF.
        while (marker == marker_start)
            if (!read_byte(jpeg, marker))
                return {};
        if (stands_alone(marker)) {
            leading = false;
            continue;
        }
        // None of these can come before the frame header in a well-formed file, so the whole
        // layout is given up, along with anything noted so far.
        if (marker == start_of_image || marker == end_of_image || marker == start_of_scan ||
            marker == 0x00)
            return {};
        qint64 length = 0;
        if (!read_length(jpeg, length) || length < 2)
            return {};
        const qint64 content = jpeg.pos();
        // The length includes its own two bytes, already read, hence the − 2. The end is checked
        // against the file's size because a seek beyond it need not fail.
        const qint64 end = content + length - 2;
        if (end > size)
            return {};
        if (is_frame_header(marker)) {
            // Precision, height and width, then the number of components.
            unsigned char components = 0;
            // Eight is the smallest length that holds the count: 2 for the length, 1 precision, 2
            // height, 2 width, 1 components. The count is thus 5 bytes into the content.
            if (length < 8 || !jpeg.seek(content + 5) || !read_byte(jpeg, components))
                return {};
            layout.components = components;
            layout.valid = true;
            return layout;
        }
        if (marker == app2 && length - 2 >= icc_signature.size() &&
            jpeg.read(icc_signature.size()) == icc_signature)
            layout.has_icc_profile = true;
        // Once another segment has come, leading stays false, so a later APP14 no longer moves the
        // offset.
        leading = leading && (marker == app0 || marker == app14);
        if (leading)
            layout.profile_offset = end;
        // Seeks to an absolute position, so it does not matter whether the signature check above
        // read part of the content.
        if (!jpeg.seek(end))
            return {};
    }
}

QByteArray icc_profile_segments(const QByteArray& profile) {
    // Rounds up: 65519 bytes need one segment, 65520 need two, the second carrying a single byte.
    const qsizetype count = (profile.size() + profile_part - 1) / profile_part;
    if (count == 0 || count > most_segments)
        return {};
    QByteArray segments;
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray part = profile.mid(i * profile_part, profile_part);
        // At most 65535 for a full part, so it fits the two length bytes written below; the FF E2
        // marker itself is not counted.
        const qsizetype length = 2 + icc_signature.size() + 2 + part.size();
        segments += char(marker_start);
        segments += char(app2);
        segments += char(length >> 8);
        segments += char(length & 0xFF);
        segments += icc_signature;
        segments += char(i + 1); // numbered from 1
        segments += char(count);
        segments += part;
    }
    return segments;
}

QByteArray read_cmyk_profile(const QString& path) {
    // Larger than any profile fits in a JPEG.
    constexpr qint64 largest = most_segments * profile_part;
    QFile file(path);
    // The size is checked before reading, so a huge file is never loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > largest)
        return {};
    const QByteArray profile = file.readAll();
    // The header: its size, the colour space of its data and the file signature.
    constexpr qsizetype header = 128;
    if (profile.size() < header)
        return {};
    // Goes through unsigned char so that bytes from 80 up are not sign-extended, and to quint32 so
    // that the shift by 24 stays unsigned.
    const auto byte = [&](qsizetype i) { return quint32(static_cast<unsigned char>(profile[i])); };
    const quint32 declared = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (declared != quint32(profile.size()) || profile.mid(16, 4) != "CMYK" ||
        profile.mid(36, 4) != "acsp")
        return {};
    return profile;
}

bool give_cmyk_profile(const QString& path, const QByteArray& profile, QString* error) {
    QFile jpeg(path);
    if (!jpeg.open(QIODevice::ReadOnly)) {
        if (error)
            *error = jpeg.errorString();
        return false;
    }
    const JpegLayout layout = jpeg_layout(jpeg);
    const QByteArray segments = icc_profile_segments(profile);
    // *error is left untouched here: the JPEG does not qualify or the profile cannot be carried,
    // and the system has no reason to give.
    if (!layout.valid || layout.components != 4 || layout.has_icc_profile || segments.isEmpty())
        return false;
    const QString tagged_path = path + QStringLiteral(".icc");
    QFile tagged(tagged_path);
    // Every failure from here on goes through this, so that no partial copy stays beside the JPEG.
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        tagged.remove();
        return false;
    };
    // Parsing left the JPEG's position at its frame header, so it must go back to the start before
    // copying.
    if (!tagged.open(QIODevice::WriteOnly) || !jpeg.seek(0))
        return fail(tagged.errorString());
    if (tagged.write(jpeg.read(layout.profile_offset)) != layout.profile_offset ||
        tagged.write(segments) != segments.size())
        return fail(tagged.errorString());
    constexpr qint64 chunk = 1 << 20;
    while (!jpeg.atEnd()) {
        const QByteArray part = jpeg.read(chunk);
        if (part.isEmpty())
            return fail(jpeg.errorString());
        if (tagged.write(part) != part.size())
            return fail(tagged.errorString());
    }
    // Flushing brings out write errors still held back by buffering, such as a full disk, while
    // the original is still in place. The copy must be exactly the JPEG plus the segments.
    if (!tagged.flush() || tagged.size() != jpeg.size() + segments.size())
        return fail(tagged.errorString());
    // Both files are closed before the rename, since Windows refuses to replace or move a file
    // that is held open this way.
    tagged.close();
    jpeg.close();
    // Replaces the JPEG on Windows too, where QFile::rename refuses to.
    std::error_code code;
    std::filesystem::rename(to_fs_path(tagged_path), to_fs_path(path), code);
    if (code)
        return fail(QString::fromLocal8Bit(code.message()));
    return true;
}
