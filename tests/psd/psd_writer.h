// Photoshop files written byte by byte, with inks the tests define: the composite only, its
// channels raw or PackBits-packed as Photoshop writes them.
#pragma once

#include "big_endian.h"

#include <QByteArray>
#include <QList>

// A colour record: colour space and four components.
inline QByteArray colour_record(quint16 space, quint16 a, quint16 b = 0, quint16 c = 0,
                                quint16 d = 0) {
    return be16(space) + be16(a) + be16(b) + be16(c) + be16(d);
}

inline QByteArray lab_record(double l, double a, double b) {
    return colour_record(7, quint16(l * 100), quint16(qint16(a * 100)), quint16(qint16(b * 100)));
}

struct DisplayRecord {
    QByteArray colour;
    quint16 opacity = 0; // solidity, 0 to 100
    quint8 kind = 2;     // 2 spot, 0 and 1 saved selections
};

inline QByteArray resource(quint16 id, const QByteArray& data) {
    QByteArray block = "8BIM" + be16(id) + QByteArray(2, '\0') + be32(quint32(data.size())) + data;
    if (data.size() % 2)
        block += '\0';
    return block;
}

inline QByteArray display_info(const QList<DisplayRecord>& records) {
    QByteArray data = be32(1);
    for (const DisplayRecord& record : records)
        data += record.colour + be16(record.opacity) + char(record.kind);
    return resource(1077, data);
}

// PackBits in literal runs and repeats, as Photoshop packs a row.
inline QByteArray packbits(const QByteArray& row) {
    QByteArray packed;
    qsizetype i = 0;
    while (i < row.size()) {
        qsizetype run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 2) {
            packed += char(257 - run);
            packed += row[i];
            i += run;
            continue;
        }
        qsizetype literal = 1;
        while (i + literal < row.size() && literal < 128 &&
               !(i + literal + 1 < row.size() && row[i + literal] == row[i + literal + 1]))
            ++literal;
        packed += char(literal - 1);
        packed += row.mid(i, literal);
        i += literal;
    }
    return packed;
}

// planes: each channel's samples, row after row (2 bytes a sample, big-endian, at 16 bits).
inline QByteArray psd_file(quint16 mode, quint32 width, quint32 height, quint16 depth,
                           const QList<QByteArray>& planes, const QByteArray& resources = {},
                           const QByteArray& colour_mode_data = {}, bool packed = true) {
    QByteArray psd = "8BPS" + be16(1) + QByteArray(6, '\0') + be16(quint16(planes.size())) +
                     be32(height) + be32(width) + be16(depth) + be16(mode);
    psd += be32(quint32(colour_mode_data.size())) + colour_mode_data;
    psd += be32(quint32(resources.size())) + resources;
    psd += be32(0); // no layers
    const qsizetype row_bytes = qsizetype(width) * depth / 8;
    if (!packed) {
        psd += be16(0);
        for (const QByteArray& plane : planes)
            psd += plane;
        return psd;
    }
    psd += be16(1);
    QByteArray lengths;
    QByteArray rows;
    for (const QByteArray& plane : planes)
        for (quint32 y = 0; y < height; ++y) {
            const QByteArray row = packbits(plane.mid(y * row_bytes, row_bytes));
            lengths += be16(quint16(row.size()));
            rows += row;
        }
    return psd + lengths + rows;
}

// A plane of one sample value, with a rectangle of another.
inline QByteArray plane_with_box(quint32 width, quint32 height, quint8 outside, quint8 inside,
                                 quint32 left, quint32 top, quint32 right, quint32 bottom) {
    QByteArray plane(qsizetype(width) * height, char(outside));
    for (quint32 y = top; y < bottom; ++y)
        for (quint32 x = left; x < right; ++x)
            plane[y * width + x] = char(inside);
    return plane;
}

// The same plane at 16 bits, each sample v as v × 257.
inline QByteArray sixteen_bit(const QByteArray& plane) {
    QByteArray wide;
    for (char sample : plane)
        wide += QByteArray(2, sample);
    return wide;
}
