#pragma once

// TrueType collections made from real fonts' tables, as Windows' own Japanese fonts come
// (msgothic.ttc, msmincho.ttc, YuGothB.ttc): each face another design under names of its own,
// for the tests that must tell which face Ghostscript drew.

#include "big_endian.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <utility>

struct CollectionFace {
    QByteArray font; // a TrueType font file whose tables the face takes, its name table replaced
    QString family;  // also the full name
    QString postscript_name;
};

enum class CollectionLayout {
    // The header, every face's table directory, then the tables: how Microsoft's and the
    // foundries' collections are laid out.
    DirectoriesFirst,
    // Every face's tables first, the directories after them: valid OpenType (a directory may
    // point anywhere), as some font tools write it, and what Ghostscript cannot load.
    DirectoriesLast,
};

namespace collection_detail {

using Tables = QList<std::pair<QByteArray, QByteArray>>; // tag → table

inline quint32 at32(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

inline QByteArray utf16(const QString& text) {
    QByteArray bytes;
    for (const QChar c : text)
        bytes += be16(c.unicode());
    return bytes;
}

// English Windows names: family, subfamily, full name, PostScript name.
inline QByteArray name_table(const CollectionFace& face) {
    const QList<std::pair<quint16, QString>> names{
        {1, face.family}, {2, "Regular"}, {4, face.family}, {6, face.postscript_name}};
    QByteArray records = be16(0) + be16(names.size()) + be16(6 + 12 * names.size());
    QByteArray strings;
    for (const auto& [id, text] : names) {
        const QByteArray encoded = utf16(text);
        records += be16(3) + be16(1) + be16(0x409) + be16(id) + be16(encoded.size()) +
                   be16(strings.size());
        strings += encoded;
    }
    return records + strings;
}

// A single font's tables in its directory's order (by tag, as the format wants), the name table
// the face's own.
inline Tables tables_of(const CollectionFace& face) {
    Tables tables;
    const QByteArray& font = face.font;
    const int count = qFromBigEndian<quint16>(font.constData() + 4);
    for (int i = 0; i < count; ++i) {
        const qsizetype record = 12 + 16 * i;
        const QByteArray tag = font.mid(record, 4);
        tables.append({tag, tag == "name"
                                ? name_table(face)
                                : font.mid(at32(font, record + 8), at32(font, record + 12))});
    }
    return tables;
}

inline quint32 checksum(const QByteArray& table) {
    QByteArray padded = table + QByteArray((4 - table.size() % 4) % 4, '\0');
    quint32 sum = 0;
    for (qsizetype i = 0; i < padded.size(); i += 4)
        sum += at32(padded, i);
    return sum;
}

inline qsizetype directory_size(const Tables& tables) {
    return 12 + 16 * tables.size();
}

// A face's offset table and directory for its tables at offsets.
inline QByteArray directory(const Tables& tables, const QList<qint64>& offsets) {
    // searchRange, entrySelector and rangeShift, from the largest power of two in the count.
    int power = 1;
    int log = 0;
    while (power * 2 <= tables.size()) {
        power *= 2;
        ++log;
    }
    QByteArray bytes = be32(0x00010000) + be16(tables.size()) + be16(power * 16) + be16(log) +
                       be16((tables.size() - power) * 16);
    for (qsizetype i = 0; i < tables.size(); ++i)
        bytes += tables[i].first + be32(checksum(tables[i].second)) + be32(offsets[i]) +
                 be32(tables[i].second.size());
    return bytes;
}

} // namespace collection_detail

// The faces in one collection file, each on four bytes as font tools align tables.
inline QByteArray truetype_collection(const QList<CollectionFace>& faces, CollectionLayout layout) {
    using namespace collection_detail;
    QList<Tables> tables;
    qsizetype directories = 0;
    for (const CollectionFace& face : faces) {
        tables.append(tables_of(face));
        directories += directory_size(tables.last());
    }
    const qsizetype header = 12 + 4 * faces.size();
    const qint64 first_table =
        layout == CollectionLayout::DirectoriesFirst ? header + directories : header;
    QByteArray data;
    QList<QList<qint64>> offsets;
    for (const Tables& face : tables) {
        offsets.append(QList<qint64>());
        for (const auto& table : face) {
            offsets.last().append(first_table + data.size());
            data += table.second + QByteArray((4 - table.second.size() % 4) % 4, '\0');
        }
    }
    QByteArray directory_offsets;
    QByteArray all_directories;
    const qint64 first_directory =
        layout == CollectionLayout::DirectoriesFirst ? header : header + data.size();
    for (qsizetype i = 0; i < tables.size(); ++i) {
        directory_offsets += be32(first_directory + all_directories.size());
        all_directories += directory(tables[i], offsets[i]);
    }
    const QByteArray start = "ttcf" + be32(0x00010000) + be32(faces.size()) + directory_offsets;
    return layout == CollectionLayout::DirectoriesFirst ? start + all_directories + data
                                                        : start + data + all_directories;
}
