#include "layered_psd.h"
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
