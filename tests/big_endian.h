// Big-endian fields, as Photoshop files store every number: for the tests that write such
// files byte by byte.
#pragma once

#include <QByteArray>
#include <QtEndian>

inline QByteArray be16(quint16 value) {
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray be32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}
