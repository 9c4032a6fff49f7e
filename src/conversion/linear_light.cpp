// Which way the converter reads a 32-bit PSD: see linear_light.h.

#include "linear_light.h"

#include <QList>
#include <QtEndian>

#include <bit>

namespace {

QByteArray be16(quint16 value) {
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray be32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

} // namespace

QByteArray linear_light_probe_psd() {
    constexpr quint32 side = 8;
    constexpr quint16 greyscale = 1;
    QByteArray psd = "8BPS" + be16(1) + QByteArray(6, '\0') + be16(1) + be32(side) + be32(side) +
                     be16(32) + be16(greyscale);
    // No colour mode data, resources or layers; the composite uncompressed.
    psd += be32(0) + be32(0) + be32(0) + be16(0);
    psd += be32(std::bit_cast<quint32>(0.2159F)).repeated(side * side);
    return psd;
}

std::optional<LinearLightReading> reading_of_probe(const QByteArray& pgm) {
    // "P5", width, height and the largest value, each after white space, then one white space
    // character and the pixels.
    if (!pgm.startsWith("P5"))
        return std::nullopt;
    qsizetype at = 2;
    QList<int> fields;
    while (fields.size() < 3) {
        const qsizetype start = at;
        while (at < pgm.size() && QByteArrayView(" \t\r\n").contains(pgm.at(at)))
            ++at;
        if (at == start)
            return std::nullopt;
        const qsizetype digits = at;
        while (at < pgm.size() && pgm.at(at) >= '0' && pgm.at(at) <= '9' && at - digits < 6)
            ++at;
        if (at == digits)
            return std::nullopt;
        fields.append(pgm.mid(digits, at - digits).toInt());
    }
    // The single white space before the pixels, then the first pixel.
    if (fields[2] != 255 || at + 1 >= pgm.size())
        return std::nullopt;
    const int value = static_cast<quint8>(pgm.at(at + 1));
    // 55 as stored, 128 encoded: halfway between tells them apart whatever the rounding.
    return value > 91 ? LinearLightReading::Encoded : LinearLightReading::AsStored;
}
