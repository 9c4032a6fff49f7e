#include "big_endian.h"
#include "psd_layers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

Q_DECLARE_METATYPE(UndrawnLayerContent)
Q_DECLARE_METATYPE(std::optional<UndrawnLayerContent>)

namespace {

QByteArray be64(quint64 value) {
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Lengths that take 8 bytes in a PSB.
QByteArray length_field(qsizetype length, bool wide) {
    return wide ? be64(quint64(length)) : be32(quint32(length));
}

// One additional layer information block.
QByteArray tagged(const char* key, const QByteArray& data, bool wide_length = false) {
    return QByteArray("8BIM") + key + length_field(data.size(), wide_length) + data;
}

// Action descriptors, as layer effects are kept.
QByteArray id(const QByteArray& key) {
    return key.size() == 4 ? be32(0) + key : be32(quint32(key.size())) + key;
}
QByteArray item(const QByteArray& key, const char* type, const QByteArray& value) {
    return id(key) + type + value;
}
QByteArray descriptor(const QByteArray& class_id, const QList<QByteArray>& items) {
    QByteArray bytes = be32(0) + id(class_id) + be32(quint32(items.size()));
    for (const QByteArray& one : items)
        bytes += one;
    return bytes;
}
QByteArray boolean(bool value) {
    return QByteArray(1, value ? '\1' : '\0');
}
QByteArray percent(double value) {
    QByteArray bytes(8, '\0');
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToBigEndian(bits, bytes.data());
    return QByteArray("#Prc") + bytes;
}
// One effect with the settings Photoshop writes around its switches.
QByteArray effect_settings(bool enabled, std::optional<bool> present = std::nullopt) {
    QList<QByteArray> items{item("enab", "bool", boolean(enabled))};
    if (present)
        items.append(item("present", "bool", boolean(*present)));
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
QByteArray effect(const char* key, bool enabled, std::optional<bool> present = std::nullopt) {
    return item(key, "Objc", effect_settings(enabled, present));
}
// lfx2 and lmfx: versions, then the descriptor of the layer's effects.
QByteArray effects_block(const char* key, const QList<QByteArray>& effects,
                         bool switched_on = true) {
    QList<QByteArray> items{item("Scl ", "UntF", percent(100)),
                            item("masterFXSwitch", "bool", boolean(switched_on))};
    items.append(effects);
    return tagged(key, be32(0) + be32(16) + descriptor("null", items));
}

// lrFX, the form before Photoshop 6: each effect's data is zeros but for its "enabled" byte.
QByteArray old_effect(const char* key, int size, int enabled_at, bool enabled) {
    QByteArray data(size, '\0');
    data[enabled_at] = enabled ? 1 : 0;
    return QByteArray("8BIM") + key + be32(quint32(size)) + data;
}
QByteArray old_effects_block(bool shown, const QList<QByteArray>& effects) {
    QByteArray data = be16(0) + be16(quint16(effects.size() + 1)) + old_effect("cmnS", 7, 4, shown);
    for (const QByteArray& one : effects)
        data += one;
    return tagged("lrFX", data);
}

QByteArray section(quint32 type) {
    return tagged("lsct", be32(type));
}
QByteArray vector_mask(bool enabled, const char* key = "vmsk") {
    return tagged(key, be32(3) + be32(enabled ? 0 : 4) + QByteArray(26, '\0'));
}
QByteArray solid_colour() {
    return tagged("SoCo", be32(16) + descriptor("null", {}));
}

struct Layer {
    QByteArray blocks;
    bool visible = true;
    bool pixels = true;
};

// A layer record: its bounds (1×1, or empty without pixels), RGB and transparency channels of
// raw data, "norm" blending, and a name.
QByteArray record(const Layer& layer, bool psb) {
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
QByteArray layer_list(const QList<Layer>& layers, bool psb) {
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
QByteArray photoshop_file(const QList<Layer>& layers, Holder holder = Holder::LayerInfo,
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

UndrawnLayerContent content(int fills, int adjustments, int effects, int vector_masks,
                            int smart_objects) {
    return {fills, adjustments, effects, vector_masks, smart_objects};
}

std::optional<UndrawnLayerContent> read_bytes(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return undrawn_layer_content(buffer);
}

} // namespace

namespace QTest {
template <> char* toString(const std::optional<UndrawnLayerContent>& value) {
    if (!value)
        return qstrdup("unreadable");
    return qstrdup(QByteArray("fills %1, adjustments %2, effects %3, vector masks %4, smart "
                              "objects %5")
                       .replace("%1", QByteArray::number(value->fills_and_shapes))
                       .replace("%2", QByteArray::number(value->adjustments))
                       .replace("%3", QByteArray::number(value->effects))
                       .replace("%4", QByteArray::number(value->vector_masks))
                       .replace("%5", QByteArray::number(value->smart_objects))
                       .constData());
}
} // namespace QTest

class TestPsdLayers : public QObject {
    Q_OBJECT

  private slots:
    void layers_data();
    void layers();
    void damaged_data();
    void damaged();
    void stopped();
    void sample_file();
};

void TestPsdLayers::layers_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<std::optional<UndrawnLayerContent>>("expected");
    const UndrawnLayerContent none;

    QTest::newRow("no layers") << photoshop_file({}) << std::optional(none);
    QTest::newRow("a pixel layer")
        << photoshop_file({{tagged("luni", be32(1) + be16('a'))}}) << std::optional(none);

    QTest::newRow("solid colour fill")
        << photoshop_file({{solid_colour(), true, false}}) << std::optional(content(1, 0, 0, 0, 0));
    QTest::newRow("gradient and pattern fills")
        << photoshop_file(
               {{tagged("GdFl", be32(16)), true, false}, {tagged("PtFl", be32(16)), true, false}})
        << std::optional(content(2, 0, 0, 0, 0));
    // A shape's vector mask is its outline, not a mask of its own.
    QTest::newRow("shape") << photoshop_file({{tagged("vscg", be32(16)) + vector_mask(true) +
                                                   tagged("vogk", be32(0)),
                                               true, false}})
                           << std::optional(content(1, 0, 0, 0, 0));
    QTest::newRow("fill drawn into its pixels")
        << photoshop_file({{solid_colour(), true, true}}) << std::optional(none);

    QTest::newRow("adjustment layers")
        << photoshop_file({{tagged("levl", QByteArray(4, 0)), true, false},
                           {tagged("curv", QByteArray(4, 0)), true, false},
                           {tagged("hue2", QByteArray(4, 0)), true, false},
                           {tagged("expA", QByteArray(4, 0)), true, false},
                           {tagged("clrL", QByteArray(4, 0)), true, false}})
        << std::optional(content(0, 5, 0, 0, 0));

    QTest::newRow("enabled effects")
        << photoshop_file({{effects_block(
               "lfx2", {effect("DrSh", true), effect("SoFi", false), effect("FrFX", true)})}})
        << std::optional(content(0, 0, 2, 0, 0));
    QTest::newRow("effects switched off")
        << photoshop_file({{effects_block("lfx2", {effect("DrSh", true)}, false)}})
        << std::optional(none);
    QTest::newRow("effect not present")
        << photoshop_file(
               {{effects_block("lfx2", {effect("DrSh", true, false), effect("OrGl", true, true)})}})
        << std::optional(content(0, 0, 1, 0, 0));
    // Photoshop keeps the first of each kind in lfx2, all of them in lmfx.
    const QByteArray shadows = item("dropShadowMulti", "VlLs",
                                    be32(3) + "Objc" + effect_settings(true) + "Objc" +
                                        effect_settings(true) + "Objc" + effect_settings(false));
    QTest::newRow("several of a kind")
        << photoshop_file({{effects_block("lfx2", {effect("DrSh", true)}) +
                            effects_block("lmfx", {shadows, effect("IrSh", true)})}})
        << std::optional(content(0, 0, 3, 0, 0));
    QTest::newRow("effects in the old form")
        << photoshop_file({{old_effects_block(
               true, {old_effect("dsdw", 41, 38, true), old_effect("oglw", 32, 30, false),
                      old_effect("bevl", 58, 55, true), old_effect("sofi", 34, 23, true)})}})
        << std::optional(content(0, 0, 3, 0, 0));
    QTest::newRow("effects in the old form, hidden")
        << photoshop_file({{old_effects_block(false, {old_effect("dsdw", 41, 38, true)})}})
        << std::optional(none);
    QTest::newRow("old form after the new")
        << photoshop_file({{effects_block("lfx2", {effect("DrSh", true)}) +
                            old_effects_block(true, {old_effect("dsdw", 41, 38, true),
                                                     old_effect("isdw", 41, 38, true)})}})
        << std::optional(content(0, 0, 1, 0, 0));
    QTest::newRow("effects that cannot be walked")
        << photoshop_file({{tagged("lfx2", be32(0) + be32(16) +
                                               descriptor("null", {item("DrSh", "Xxxx", {})}))}})
        << std::optional(content(0, 0, 1, 0, 0));

    QTest::newRow("vector masks") << photoshop_file({{vector_mask(true)},
                                                     {vector_mask(true, "vsms")},
                                                     {vector_mask(false)}})
                                  << std::optional(content(0, 0, 0, 2, 0));

    QTest::newRow("smart object without pixels")
        << photoshop_file({{tagged("SoLd", QByteArray(8, 0)), true, false}})
        << std::optional(content(0, 0, 0, 0, 1));
    QTest::newRow("smart objects drawn into their pixels")
        << photoshop_file({{tagged("SoLd", QByteArray(8, 0))}, {tagged("PlLd", QByteArray(8, 0))}})
        << std::optional(none);

    QTest::newRow("hidden layers")
        << photoshop_file({{solid_colour(), false, false},
                           {effects_block("lfx2", {effect("DrSh", true)}), false}})
        << std::optional(none);
    // Records go from the bottom up: a group's divider, its layers, then the group itself.
    QTest::newRow("hidden group")
        << photoshop_file(
               {{section(3), false, false},
                {solid_colour(), true, false},
                {effects_block("lfx2", {effect("DrSh", true)}) + section(1), false, false}})
        << std::optional(none);
    QTest::newRow("shown group with effects, hidden group inside")
        << photoshop_file(
               {{section(3), false, false},
                {tagged("levl", QByteArray(4, 0)), true, false},
                {section(3), false, false},
                {solid_colour(), true, false},
                {section(2), false, false},
                {effects_block("lfx2", {effect("DrSh", true)}) + section(1), true, false},
                {solid_colour(), true, false}})
        << std::optional(content(1, 1, 1, 0, 0));
    QTest::newRow("group never named")
        << photoshop_file({{section(3), false, false}, {solid_colour(), true, false}})
        << std::optional(content(1, 0, 0, 0, 0));

    const QList<Layer> mixed{{solid_colour(), true, false},
                             {tagged("GdFl", be32(16)), true, false},
                             {tagged("brit", QByteArray(4, 0)), true, false},
                             {effects_block("lfx2", {effect("DrSh", true), effect("FrFX", true)})},
                             {effects_block("lfx2", {effect("OrGl", true)})}};
    QTest::newRow("16-bit") << photoshop_file(mixed, Holder::Lr16)
                            << std::optional(content(2, 1, 3, 0, 0));
    QTest::newRow("32-bit") << photoshop_file(mixed, Holder::Lr32)
                            << std::optional(content(2, 1, 3, 0, 0));
    QTest::newRow("PSB") << photoshop_file(mixed, Holder::LayerInfo, true)
                         << std::optional(content(2, 1, 3, 0, 0));
    QTest::newRow("PSB, 16-bit") << photoshop_file(mixed, Holder::Lr16, true)
                                 << std::optional(content(2, 1, 3, 0, 0));
    QTest::newRow("global blocks around the layers")
        << photoshop_file(mixed, Holder::Lr16, false,
                          tagged("Patt", QByteArray(40, 0)) + tagged("Txt2", QByteArray(6, 'x')))
        << std::optional(content(2, 1, 3, 0, 0));
}

void TestPsdLayers::layers() {
    QFETCH(QByteArray, file);
    QFETCH(std::optional<UndrawnLayerContent>, expected);
    QCOMPARE(read_bytes(file), expected);
    // The seeds of the fuzz target are these files.
    const QString seeds = qEnvironmentVariable("PSD2JPG_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        QString name = QString::fromLatin1(QTest::currentDataTag());
        for (QChar& c : name)
            if (!c.isLetterOrNumber())
                c = u'_';
        QFile seed(QDir(seeds).filePath(QStringLiteral("layers_%1.psd").arg(name)));
        QVERIFY(seed.open(QIODevice::WriteOnly));
        seed.write(file);
    }
}

void TestPsdLayers::damaged_data() {
    QTest::addColumn<QByteArray>("file");
    const QByteArray whole = photoshop_file(
        {{solid_colour(), true, false}, {effects_block("lfx2", {effect("DrSh", true)})}});
    const qsizetype records = whole.indexOf("8BIMnorm");
    QTest::newRow("cut in a record") << whole.left(records + 20);
    QTest::newRow("cut in the header") << whole.left(20);
    QByteArray long_section = whole;
    // The layer and mask section's length, after the header, colour mode data and resources.
    const qsizetype section_at = 26 + 4 + 4 + 30;
    QCOMPARE(qFromBigEndian<quint32>(long_section.constData() + section_at) + section_at + 4 + 5,
             quint32(whole.size()));
    long_section.replace(section_at, 4, be32(0x7ffffff0));
    QTest::newRow("section past the end") << long_section;
    QByteArray long_layers = whole;
    long_layers.replace(section_at + 4, 4, be32(0x7ffffff0));
    QTest::newRow("layer information past its section") << long_layers;
    QByteArray no_blending = whole;
    no_blending.replace(records, 4, "XXXX");
    QTest::newRow("record without its blending signature") << no_blending;
    QTest::newRow("not a PSD") << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n");
    QByteArray version_3 = whole;
    version_3[5] = 3;
    QTest::newRow("unknown version") << version_3;
}

void TestPsdLayers::damaged() {
    QFETCH(QByteArray, file);
    QCOMPARE(read_bytes(file), std::optional<UndrawnLayerContent>());
}

void TestPsdLayers::stopped() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("図.psd");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(photoshop_file({{solid_colour(), true, false}}));
    file.close();
    const std::atomic<bool> stop{true};
    QCOMPARE(undrawn_layer_content(path, &stop), std::optional<UndrawnLayerContent>());
    QCOMPARE(undrawn_layer_content(path), std::optional(content(1, 0, 0, 0, 0)));
    QCOMPARE(undrawn_layer_content(dir.filePath("ない.psd")), std::optional<UndrawnLayerContent>());
}

// Photoshop's own file: a hidden layer, and a letter with a drop shadow, a stroke and a colour
// overlay that is switched off.
void TestPsdLayers::sample_file() {
    QCOMPARE(undrawn_layer_content(QStringLiteral(SAMPLES_DIR "/psd/jugware-icon.psd")),
             std::optional(content(0, 0, 2, 0, 0)));
}

QTEST_GUILESS_MAIN(TestPsdLayers)
#include "tst_psd_layers.moc"
