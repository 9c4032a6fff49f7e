// Reading a Photoshop file's header: see psd_header.h.

#include "psd_header.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <optional>

namespace {

constexpr qint64 file_header_size = 26;
// The resource that tells whether the picture was saved: a 4-byte version, then a byte that is
// 1 when it was.
constexpr quint16 version_info_id = 1057;
constexpr qint64 version_info_flag_offset = 4;
// Signature, id, the name's length byte and its even padding, data size.
constexpr qint64 smallest_resource_block = 12;
// Real files hold a few dozen resources; this bounds what a damaged one makes us read.
constexpr int max_resource_blocks = 4096;

bool is_resource_signature(const QByteArray& signature) {
    // "8BIM" from Photoshop; other writers use the others.
    for (const char* known : {"8BIM", "MeSa", "PHUT", "AgHg", "DCSR"}) {
        if (signature == known)
            return true;
    }
    return false;
}

std::optional<QByteArray> read_exactly(QIODevice& file, qint64 size) {
    QByteArray bytes = file.read(size);
    if (bytes.size() != size)
        return std::nullopt;
    return bytes;
}

std::optional<quint32> read_u32(QIODevice& file) {
    const std::optional<QByteArray> bytes = read_exactly(file, 4);
    if (!bytes)
        return std::nullopt;
    return qFromBigEndian<quint32>(bytes->constData());
}

// Moves count bytes on, as long as that stays within limit.
bool skip(QIODevice& file, qint64 count, qint64 limit) {
    const qint64 to = file.pos() + count;
    return to <= limit && file.seek(to);
}

qint64 padded_to_even(qint64 size) {
    return size + (size & 1);
}

} // namespace

Composite psd_composite(const QString& path, const std::atomic<bool>* stop) {
    QFile file(path);
    // Unbuffered: after each seek only the few bytes asked for are read, not a buffer's worth.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Composite::Unknown;
    return psd_composite(file, stop);
}

Composite psd_composite(QIODevice& file, const std::atomic<bool>* stop) {
    const qint64 file_size = file.size();

    const std::optional<QByteArray> header = read_exactly(file, file_header_size);
    if (!header || !header->startsWith("8BPS"))
        return Composite::Unknown;
    // 1 is PSD, 2 is PSB; the sections read here are laid out alike in both.
    const quint16 version = qFromBigEndian<quint16>(header->constData() + 4);
    if (version != 1 && version != 2)
        return Composite::Unknown;

    const std::optional<quint32> colour_mode_size = read_u32(file);
    if (!colour_mode_size || !skip(file, *colour_mode_size, file_size))
        return Composite::Unknown;

    const std::optional<quint32> resources_size = read_u32(file);
    if (!resources_size)
        return Composite::Unknown;
    const qint64 resources_end = file.pos() + *resources_size;
    if (resources_end > file_size)
        return Composite::Unknown;

    for (int block = 0; block < max_resource_blocks; ++block) {
        if (stop && stop->load(std::memory_order_relaxed))
            return Composite::Unknown;
        // Fewer bytes than any block left: the section's end, or padding before it.
        if (resources_end - file.pos() < smallest_resource_block)
            return Composite::Present;
        const std::optional<QByteArray> start = read_exactly(file, 7);
        if (!start || !is_resource_signature(start->left(4)))
            return Composite::Unknown;
        const quint16 id = qFromBigEndian<quint16>(start->constData() + 4);
        // The name's length byte has been read; the name and its padding follow.
        const auto name_length = static_cast<quint8>(start->at(6));
        if (!skip(file, padded_to_even(1 + name_length) - 1, resources_end))
            return Composite::Unknown;
        const std::optional<quint32> data_size = read_u32(file);
        if (!data_size)
            return Composite::Unknown;
        // The last block's padding byte may be missing; its data may not.
        if (file.pos() + *data_size > resources_end)
            return Composite::Unknown;
        const qint64 data_end = file.pos() + padded_to_even(*data_size);
        if (id == version_info_id) {
            if (*data_size <= version_info_flag_offset ||
                !skip(file, version_info_flag_offset, resources_end))
                return Composite::Unknown;
            const std::optional<QByteArray> flag = read_exactly(file, 1);
            if (!flag)
                return Composite::Unknown;
            return flag->at(0) == 0 ? Composite::Missing : Composite::Present;
        }
        if (!file.seek(data_end))
            return Composite::Unknown;
    }
    return Composite::Unknown;
}

std::optional<PsdFormat> psd_format(const QString& path) {
    // Read before the converter starts: a pipe named like a PSD would hold the conversion up
    // where the converter's time limit cannot reach it.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    const std::optional<QByteArray> header = read_exactly(file, file_header_size);
    if (!header || !header->startsWith("8BPS"))
        return std::nullopt;
    return PsdFormat{qFromBigEndian<quint16>(header->constData() + 22),
                     qFromBigEndian<quint16>(header->constData() + 24)};
}

QString layers_only_note(const std::optional<UndrawnLayerContent>& undrawn) {
    if (!undrawn)
        return QStringLiteral(
            "（合成画像なし: レイヤーから作成したため、レイヤー効果などが反映されて"
            "いない可能性があります）");
    QStringList parts;
    const auto add = [&](int count, const char16_t* what) {
        if (count > 0)
            parts.append(QString::fromUtf16(what) + u' ' + QString::number(count));
    };
    add(undrawn->fills_and_shapes, u"塗りつぶし・シェイプ");
    add(undrawn->adjustments, u"調整レイヤー");
    add(undrawn->effects, u"レイヤー効果");
    add(undrawn->vector_masks, u"ベクトルマスク");
    add(undrawn->smart_objects, u"スマートオブジェクト");
    if (parts.isEmpty())
        return QStringLiteral("（合成画像なし: レイヤーから作成）");
    return QStringLiteral("（合成画像なし: レイヤーから作成。") + parts.join(u'、') +
           QStringLiteral(" は描かれていません）");
}
