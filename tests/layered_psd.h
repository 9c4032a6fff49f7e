// Photoshop files with layers, written byte by byte as the format lays them out: layer records
// with their additional information blocks, effects descriptors, groups, 16- and 32-bit layers
// in the global blocks, PSB's 8-byte lengths. For the tests of the layer reading and of what
// the converter draws of them.
#pragma once

#include "big_endian.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <cstring>
#include <optional>

inline QByteArray be64(quint64 value) {
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Lengths that take 8 bytes in a PSB.
inline QByteArray length_field(qsizetype length, bool wide) {
    return wide ? be64(quint64(length)) : be32(quint32(length));
}

// One additional layer information block.
inline QByteArray tagged(const char* key, const QByteArray& data, bool wide_length = false) {
    return QByteArray("8BIM") + key + length_field(data.size(), wide_length) + data;
}

// Action descriptors, as layer effects are kept.
inline QByteArray id(const QByteArray& key) {
    return key.size() == 4 ? be32(0) + key : be32(quint32(key.size())) + key;
}
inline QByteArray item(const QByteArray& key, const char* type, const QByteArray& value) {
    return id(key) + type + value;
}
inline QByteArray descriptor(const QByteArray& class_id, const QList<QByteArray>& items) {
    QByteArray bytes = be32(0) + id(class_id) + be32(quint32(items.size()));
    for (const QByteArray& one : items)
        bytes += one;
    return bytes;
}
inline QByteArray bool_value(bool value) {
    return QByteArray(1, value ? '\1' : '\0');
}
inline QByteArray percent(double value) {
    QByteArray bytes(8, '\0');
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToBigEndian(bits, bytes.data());
    return QByteArray("#Prc") + bytes;
}
// One effect with the settings Photoshop writes around its switches.
inline QByteArray effect_settings(bool enabled, std::optional<bool> present = std::nullopt) {
    QList<QByteArray> items{item("enab", "bool", bool_value(enabled))};
    if (present)
        items.append(item("present", "bool", bool_value(*present)));
    items.append(item("Md  ", "enum", id("BlnM") + id("Mltp")));
    items.append(item("Clr ", "Objc",
                      descriptor("RGBC", {item("Rd  ", "doub", QByteArray(8, '\0')),
                                          item("Grn ", "doub", QByteArray(8, '\0')),
                                          item("Bl  ", "doub", QByteArray(8, '\0'))})));
    items.append(item("Opct", "UntF", percent(75)));
    items.append(
        item("TrnS", "Objc",
             descriptor("ShpC",
                        {item("Nm  ", "TEXT", be32(1) + be16('L')),
                         item("Crv ", "VlLs",
                              be32(1) + "Objc" +
                                  descriptor("CrPt", {item("Hrzn", "doub", QByteArray(8, 0))}))})));
    return descriptor("DrSh", items);
}
inline QByteArray effect(const char* key, bool enabled,
                         std::optional<bool> present = std::nullopt) {
    return item(key, "Objc", effect_settings(enabled, present));
}
// lfx2 and lmfx: versions, then the descriptor of the layer's effects.
inline QByteArray effects_block(const char* key, const QList<QByteArray>& effects,
                                bool switched_on = true) {
    QList<QByteArray> items{item("Scl ", "UntF", percent(100)),
                            item("masterFXSwitch", "bool", bool_value(switched_on))};
    items.append(effects);
    return tagged(key, be32(0) + be32(16) + descriptor("null", items));
}

// lrFX, the form before Photoshop 6: each effect's data is zeros but for its "enabled" byte.
inline QByteArray old_effect(const char* key, int size, int enabled_at, bool enabled) {
    QByteArray data(size, '\0');
    data[enabled_at] = enabled ? 1 : 0;
    return QByteArray("8BIM") + key + be32(quint32(size)) + data;
}
inline QByteArray old_effects_block(bool shown, const QList<QByteArray>& effects) {
    QByteArray data = be16(0) + be16(quint16(effects.size() + 1)) + old_effect("cmnS", 7, 4, shown);
    for (const QByteArray& one : effects)
        data += one;
    return tagged("lrFX", data);
}

inline QByteArray section(quint32 type) {
    return tagged("lsct", be32(type));
}
inline QByteArray vector_mask(bool enabled, const char* key = "vmsk") {
    return tagged(key, be32(3) + be32(enabled ? 0 : 4) + QByteArray(26, '\0'));
}
inline QByteArray solid_colour() {
    return tagged("SoCo", be32(16) + descriptor("null", {}));
}

struct Layer {
    QByteArray blocks;
    bool visible = true;
    bool pixels = true;
};

// A layer record: its bounds (1×1, or empty without pixels), RGB and transparency channels of
// raw data, "norm" blending, and a name.
inline QByteArray record(const Layer& layer, bool psb) {
    QByteArray bytes = be32(0) + be32(0) + be32(layer.pixels ? 1 : 0) + be32(layer.pixels ? 1 : 0);
    bytes += be16(4);
    for (const qint16 channel : {-1, 0, 1, 2})
        bytes += be16(quint16(channel)) + length_field(layer.pixels ? 3 : 2, psb);
    bytes +=
        QByteArray("8BIMnorm") + char(255) + char(0) + char(layer.visible ? 0x08 : 0x0a) + char(0);
    const QByteArray extra = be32(0) + be32(0) + char(3) + "abc" + layer.blocks;
    return bytes + be32(quint32(extra.size())) + extra;
}

// A list of layers: their count, records and channels' data.
inline QByteArray layer_list(const QList<Layer>& layers, bool psb) {
    QByteArray bytes = be16(quint16(layers.size()));
    for (const Layer& layer : layers)
        bytes += record(layer, psb);
    for (const Layer& layer : layers)
        for (int channel = 0; channel < 4; ++channel)
            bytes += be16(0) + (layer.pixels ? QByteArray(1, '\x80') : QByteArray());
    return bytes;
}

enum class Holder { LayerInfo, Lr16, Lr32 };

// A whole 1×1 RGB file without its composite, its layers in the layer information or, as 16-
// and 32-bit files keep them, in a block after the global layer mask.
inline QByteArray photoshop_file(const QList<Layer>& layers, Holder holder = Holder::LayerInfo,
                                 bool psb = false, const QByteArray& more_global_blocks = {}) {
    const int depth = holder == Holder::Lr16 ? 16 : holder == Holder::Lr32 ? 32 : 8;
    QByteArray bytes = "8BPS" + be16(psb ? 2 : 1) + QByteArray(6, '\0') + be16(3) + be32(1) +
                       be32(1) + be16(quint16(depth)) + be16(3);
    bytes += be32(0);
    const QByteArray version_info = be32(1) + char(0) + be32(0) + be32(0) + be32(1);
    // Resource 1057, saying the composite is missing; its data has an odd size.
    const QByteArray resources = QByteArray("8BIM") + be16(1057) + QByteArray(2, '\0') +
                                 be32(quint32(version_info.size())) + version_info + '\0';
    bytes += be32(quint32(resources.size())) + resources;

    QByteArray list = layers.isEmpty() ? QByteArray() : layer_list(layers, psb);
    if (list.size() % 2)
        list += '\0';
    QByteArray section;
    if (holder == Holder::LayerInfo) {
        section = length_field(list.size(), psb) + list + be32(0) + more_global_blocks;
    } else {
        section = length_field(0, psb) + be32(0) +
                  tagged(holder == Holder::Lr16 ? "Lr16" : "Lr32", list, psb) + more_global_blocks;
    }
    bytes += length_field(section.size(), psb) + section;
    return bytes + be16(0) + QByteArray(3 * depth / 8, '\0');
}
