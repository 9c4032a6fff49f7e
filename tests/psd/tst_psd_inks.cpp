#include "ink_drawing.h"
#include "psd_inks.h"
#include "psd_writer.h"
#include "test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <cmath>

namespace {

std::optional<PsdInks> inks_of(QByteArray bytes) {
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    return read_psd_inks(file);
}

// The planes asked for, or an empty list where writing them failed.
QList<QByteArray> planes_of(QByteArray bytes, const QList<QList<int>>& channels, bool inverted) {
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    const std::optional<PsdInks> inks = read_psd_inks(file);
    if (!inks)
        return {};
    QList<QByteArray> contents(channels.size());
    QList<std::shared_ptr<QBuffer>> outs;
    QList<PlaneRequest> requests;
    for (int i = 0; i < channels.size(); ++i) {
        outs.append(std::make_shared<QBuffer>(&contents[i]));
        outs.back()->open(QIODevice::WriteOnly);
        requests.append({channels[i], inverted, outs.back().get()});
    }
    if (!write_planes(file, *inks, requests))
        return {};
    return contents;
}

bool same_colour(const InkColour& a, const InkColour& b, double within = 1.5 / 255) {
    return std::fabs(a.red - b.red) <= within && std::fabs(a.green - b.green) <= within &&
           std::fabs(a.blue - b.blue) <= within;
}

QByteArray rgb_with_spot(bool packed) {
    const quint32 w = 5, h = 3;
    const QByteArray red = QByteArray("\x01\x02\x03\x04\x05", 5).repeated(3);
    return psd_file(3, w, h, 8,
                    {red, QByteArray(15, '\x40'), QByteArray(15, '\x80'),
                     plane_with_box(w, h, 255, 0, 1, 1, 3, 2)},
                    display_info({{colour_record(0, 65535, 0, 0), 100, 2}}), {}, packed);
}

} // namespace

Q_DECLARE_METATYPE(InkColour)

class TestPsdInks : public QObject {
    Q_OBJECT

  private slots:
    void photoshop_samples();
    void colour_records_data();
    void colour_records();
    void planes_data();
    void planes();
    void damaged_files_data();
    void damaged_files();
    void every_truncation_is_refused();
    void duotone_curves_data();
    void duotone_curves();
    void inks_laid_data();
    void inks_laid();
};

void TestPsdInks::photoshop_samples() {
    // A spot colour and a saved selection, as Photoshop wrote them: the spot ink a colour book's
    // entry, its Lab beside it.
    const std::optional<PsdInks> spot =
        inks_of(read_file(QStringLiteral(SAMPLES_DIR "/psd/cmyk-alpha-spot.psd")));
    QVERIFY(spot);
    QCOMPARE(spot->mode, PsdMode::Cmyk);
    QCOMPARE(spot->channels, 6);
    QCOMPARE(spot->channel_inks.size(), 2);
    QVERIFY(spot->channel_inks[0].spot);
    QVERIFY(spot->channel_inks[0].colour);
    QVERIFY2(same_colour(*spot->channel_inks[0].colour, {0, 157 / 255.0, 165 / 255.0}),
             "light teal, Lab 58.47 -33.27 -14.59");
    QCOMPARE(spot->channel_inks[0].solidity, 0.0);
    QVERIFY(!spot->channel_inks[1].spot);
    QCOMPARE(spot->profile_size, 557168);
    QVERIFY(spot->drawn_in_inks());

    // Black and PANTONE 327 C, each with its curve; the Pantone ink is only the book's key.
    const std::optional<PsdInks> duotone =
        inks_of(read_file(QStringLiteral(SAMPLES_DIR "/psd/4x4_8bit_duotone.psd")));
    QVERIFY(duotone);
    QCOMPARE(duotone->mode, PsdMode::Duotone);
    QCOMPARE(duotone->duotone_inks.size(), 2);
    QCOMPARE(duotone->duotone_inks[0].name, QStringLiteral("Black"));
    QVERIFY(duotone->duotone_inks[0].colour);
    QVERIFY(same_colour(*duotone->duotone_inks[0].colour, {0, 0, 0}));
    QCOMPARE(duotone->duotone_inks[0].curve,
             (std::array<int, 13>{0, -1, -1, -1, -1, -1, 400, -1, -1, -1, -1, -1, 1000}));
    QCOMPARE(duotone->duotone_inks[1].name, QStringLiteral("PANTONE 327 CVC"));
    QVERIFY(!duotone->duotone_inks[1].colour);
    QCOMPARE(duotone->duotone_inks[1].curve,
             (std::array<int, 13>{0, -1, -1, -1, -1, -1, 350, -1, -1, 700, -1, -1, 1000}));
    // Its colour is measured from Photoshop's thumbnail, which the file has.
    QVERIFY(duotone->thumbnail_offset > 0);
    QCOMPARE(duotone->measured_duotone_ink(), 1);
    QVERIFY(duotone->drawn_in_inks());
}

void TestPsdInks::colour_records_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("known");
    QTest::addColumn<InkColour>("colour");
    QTest::newRow("RGB") << colour_record(0, 65535, 32768, 0) << true
                         << InkColour{1, 32768 / 65535.0, 0};
    QTest::newRow("HSB, 240° full")
        << colour_record(1, 43690, 65535, 65535) << true << InkColour{0, 0, 1};
    // 65535 is no ink: 100 % magenta.
    QTest::newRow("CMYK magenta") << colour_record(2, 65535, 0, 65535, 65535) << true
                                  << InkColour{1, 0, 1};
    QTest::newRow("CMYK black") << colour_record(2, 65535, 65535, 65535, 0) << true
                                << InkColour{0, 0, 0};
    QTest::newRow("Lab white") << lab_record(100, 0, 0) << true << InkColour{1, 1, 1};
    QTest::newRow("Lab mid grey") << lab_record(50, 0, 0) << true
                                  << InkColour{119 / 255.0, 119 / 255.0, 119 / 255.0};
    QTest::newRow("grey 25 %") << colour_record(8, 2500) << true << InkColour{0.75, 0.75, 0.75};
    QTest::newRow("Pantone book key")
        << colour_record(3, 0x2020, 0x3332, 0x3743) << false << InkColour{};
}

void TestPsdInks::colour_records() {
    QFETCH(QByteArray, record);
    QFETCH(bool, known);
    QFETCH(InkColour, colour);
    const std::optional<InkColour> read = colour_of_record(record.constData());
    QCOMPARE(read.has_value(), known);
    if (known)
        QVERIFY2(
            same_colour(*read, colour, 1.5 / 255),
            qPrintable(QStringLiteral("%1 %2 %3").arg(read->red).arg(read->green).arg(read->blue)));
}

void TestPsdInks::planes_data() {
    QTest::addColumn<QByteArray>("psd");
    QTest::addColumn<QList<QList<int>>>("channels");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<QList<QByteArray>>("expected");
    const QByteArray box = plane_with_box(5, 3, 255, 0, 1, 1, 3, 2);
    QByteArray coverage = box;
    for (char& c : coverage)
        c = char(255 - quint8(c));
    const QByteArray red = QByteArray("\x01\x02\x03\x04\x05", 5).repeated(3);
    QByteArray interleaved;
    for (int i = 0; i < 15; ++i)
        interleaved += red.mid(i, 1) + "\x40\x80";
    for (bool packed : {true, false}) {
        const char* how = packed ? "packed" : "raw";
        QTest::addRow("%s: the spot plate inverted", how)
            << rgb_with_spot(packed) << QList<QList<int>>{{3}} << true
            << QList<QByteArray>{coverage};
        QTest::addRow("%s: process channels interleaved, and the plate", how)
            << rgb_with_spot(packed) << QList<QList<int>>{{0, 1, 2}, {3}} << false
            << QList<QByteArray>{interleaved, box};
        QTest::addRow("%s: 16 bits, the high byte", how)
            << psd_file(7, 5, 3, 16, {sixteen_bit(box)}, {}, {}, packed) << QList<QList<int>>{{0}}
            << false << QList<QByteArray>{box};
    }
    QTest::newRow("a channel the file does not have")
        << rgb_with_spot(true) << QList<QList<int>>{{4}} << false << QList<QByteArray>{};
}

void TestPsdInks::planes() {
    QFETCH(QByteArray, psd);
    QFETCH(QList<QList<int>>, channels);
    QFETCH(bool, inverted);
    QFETCH(QList<QByteArray>, expected);
    QCOMPARE(planes_of(psd, channels, inverted), expected);
}

void TestPsdInks::damaged_files_data() {
    QTest::addColumn<QByteArray>("psd");
    QTest::addColumn<bool>("read");   // its inks
    QTest::addColumn<bool>("planes"); // and its planes
    const QByteArray good = rgb_with_spot(true);
    QTest::newRow("whole") << good << true << true;
    // The image data starts after the header (26), the empty colour data (4), the resources
    // (4 + 30) and the layers' length (4): its compression, then 4 × 3 row lengths.
    const qsizetype data = 26 + 4 + 4 + 30 + 4;
    QByteArray zip = good;
    zip[data + 1] = 2;
    QTest::newRow("compression ImageMagick's ZIP, which a composite never has")
        << zip << true << false;
    QByteArray long_row = good;
    long_row.replace(data + 2, 2, be16(0xffff));
    QTest::newRow("a row longer than PackBits makes one") << long_row << true << false;
    QByteArray short_row = good;
    short_row.replace(data + 2 + 2 * 9, 2, be16(1));
    QTest::newRow("a row that unpacks too short") << short_row << true << false;
    QTest::newRow("records for more channels than there are")
        << psd_file(3, 2, 2, 8, {QByteArray(4, 0), QByteArray(4, 0), QByteArray(4, 0)},
                    display_info({{colour_record(0, 0), 0, 2}}))
        << true << false;
    QByteArray huge = good;
    huge.replace(14, 8, be32(40000) + be32(40000));
    QTest::newRow("larger than a PSD can be") << huge << false << false;
    QTest::newRow("not a PSD") << QByteArray("8BPX") + good.mid(4) << false << false;
}

void TestPsdInks::damaged_files() {
    QFETCH(QByteArray, psd);
    QFETCH(bool, read);
    QFETCH(bool, planes);
    const std::optional<PsdInks> inks = inks_of(psd);
    QCOMPARE(inks.has_value(), read);
    if (!inks)
        return;
    const int last = inks->channels - 1;
    QCOMPARE(inks->drawn_in_inks() && !planes_of(psd, {{last}}, true).isEmpty(), planes);
}

void TestPsdInks::every_truncation_is_refused() {
    // However the file ends early, nothing is read past its end and no plane is called whole.
    for (const bool packed : {true, false}) {
        const QByteArray whole = rgb_with_spot(packed);
        for (qsizetype size = 0; size < whole.size(); ++size) {
            const QByteArray cut = whole.left(size);
            if (const std::optional<PsdInks> inks = inks_of(cut))
                QVERIFY2(planes_of(cut, {{0, 1, 2}, {3}}, false).isEmpty(),
                         qPrintable(QStringLiteral("cut at %1 of %2").arg(size).arg(whole.size())));
        }
    }
}

void TestPsdInks::duotone_curves_data() {
    QTest::addColumn<QList<int>>("curve");
    QTest::addColumn<int>("grey");
    QTest::addColumn<double>("coverage");
    const QList<int> sample_black{0, -1, -1, -1, -1, -1, 400, -1, -1, -1, -1, -1, 1000};
    QTest::newRow("white paper") << sample_black << 255 << 0.0;
    QTest::newRow("full ink") << sample_black << 0 << 1.0;
    QTest::newRow("next to the 50 % point") << sample_black << 128 << 0.4 * 49.8 / 50;
    QTest::newRow("between 50 % and 100 %") << sample_black << 64 << 0.4 + 0.6 * (74.9 - 50) / 50;
    QTest::newRow("no points: straight") << QList<int>(13, -1) << 51 << 0.8;
    QTest::newRow("a curve that lifts the light end")
        << QList<int>{200, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1000} << 255 << 0.2;
}

void TestPsdInks::duotone_curves() {
    QFETCH(QList<int>, curve);
    QFETCH(int, grey);
    QFETCH(double, coverage);
    DuotoneInk ink;
    std::copy(curve.begin(), curve.end(), ink.curve.begin());
    QVERIFY2(std::fabs(duotone_coverage(ink, grey) - coverage) < 0.003,
             qPrintable(QString::number(duotone_coverage(ink, grey))));
}

void TestPsdInks::inks_laid_data() {
    QTest::addColumn<InkColour>("below");
    QTest::addColumn<InkColour>("ink");
    QTest::addColumn<double>("coverage");
    QTest::addColumn<double>("solidity");
    QTest::addColumn<InkColour>("result");
    const InkColour cyan{0, 1, 1};
    const InkColour yellow{1, 1, 0};
    const InkColour red{1, 0, 0};
    QTest::newRow("no ink") << yellow << red << 0.0 << 1.0 << yellow;
    QTest::newRow("solid ink covers") << yellow << cyan << 1.0 << 1.0 << cyan;
    QTest::newRow("transparent ink overprints")
        << yellow << cyan << 1.0 << 0.0 << InkColour{0, 1, 0};
    QTest::newRow("half solid, full ink") << yellow << cyan << 1.0 << 0.5 << InkColour{0, 1, 0.5};
    QTest::newRow("transparent ink at half")
        << InkColour{1, 1, 1} << red << 0.5 << 0.0 << InkColour{1, 0.5, 0.5};
}

void TestPsdInks::inks_laid() {
    QFETCH(InkColour, below);
    QFETCH(InkColour, ink);
    QFETCH(double, coverage);
    QFETCH(double, solidity);
    QFETCH(InkColour, result);
    QVERIFY(same_colour(ink_over(below, ink, coverage, solidity), result, 1e-9));
}

QTEST_GUILESS_MAIN(TestPsdInks)
#include "tst_psd_inks.moc"
