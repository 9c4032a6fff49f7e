#include "cmyk_profile.h"
#include "conversion.h"
#include "converter_location.h"
#include "ink_drawing.h"
#include "psd_writer.h"
#include "test_support.h"
#include "worker_thread.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>

namespace {

// Photoshop's own thumbnail of a file (image resource 1036, a JPEG after a 28-byte header).
QByteArray photoshop_thumbnail(const QByteArray& psd) {
    qsizetype at = 26;
    at += 4 + qFromBigEndian<quint32>(psd.constData() + at);
    const qsizetype end = at + 4 + qFromBigEndian<quint32>(psd.constData() + at);
    at += 4;
    while (at + 12 <= end) {
        const quint16 id = qFromBigEndian<quint16>(psd.constData() + at + 4);
        const int name = quint8(psd[at + 6]);
        at += 6 + ((1 + name + 1) & ~1);
        const quint32 size = qFromBigEndian<quint32>(psd.constData() + at);
        at += 4;
        if (id == 1036)
            return psd.mid(at + 28, size - 28);
        at += size + (size & 1);
    }
    return {};
}

// What the real converter says of two pictures, the first scaled to the second's size.
QString magick_output(const QStringList& arguments) {
    QProcess magick;
    magick.start(real_magick(), arguments);
    magick.waitForFinished(60000);
    return QString::fromLocal8Bit(magick.readAllStandardOutput()).trimmed();
}

double rmse(const QString& picture, const QString& reference) {
    const QImage size(reference);
    return magick_output({picture, "-resize",
                          QStringLiteral("%1x%2!").arg(size.width()).arg(size.height()), reference,
                          "-metric", "RMSE", "-compare", "-format", "%[distortion]", "info:"})
        .toDouble();
}

// The mean colour of a region of a picture scaled to the reference's size.
QColor region_mean(const QString& picture, const QString& reference, const QRect& region) {
    const QImage size(reference);
    const QStringList mean =
        magick_output({picture, "-resize",
                       QStringLiteral("%1x%2!").arg(size.width()).arg(size.height()), "-crop",
                       QStringLiteral("%1x%2+%3+%4")
                           .arg(region.width())
                           .arg(region.height())
                           .arg(region.x())
                           .arg(region.y()),
                       "+repage", "-format",
                       "%[fx:round(255*mean.r)] %[fx:round(255*mean.g)] %[fx:round(255*mean.b)]",
                       "info:"})
            .split(' ');
    return mean.size() == 3 ? QColor(mean[0].toInt(), mean[1].toInt(), mean[2].toInt()) : QColor();
}

QString name_of(const QColor& colour) {
    return QStringLiteral("(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

bool close_to(const QColor& a, const QColor& b, int within) {
    return std::abs(a.red() - b.red()) <= within && std::abs(a.green() - b.green()) <= within &&
           std::abs(a.blue() - b.blue()) <= within;
}

QColor colour_of(const InkColour& ink) {
    return QColor::fromRgbF(float(ink.red), float(ink.green), float(ink.blue));
}

// 32 × 32, its quadrants apart: what the tests look at lies in whole JPEG blocks.
constexpr quint32 side = 32;
QByteArray left_half(quint8 outside, quint8 inside) {
    return plane_with_box(side, side, outside, inside, 0, 0, 16, 32);
}
QByteArray right_half(quint8 outside, quint8 inside) {
    return plane_with_box(side, side, outside, inside, 16, 0, 32, 32);
}
QByteArray top_half(quint8 outside, quint8 inside) {
    return plane_with_box(side, side, outside, inside, 0, 0, 32, 16);
}
QByteArray top_left(quint8 outside, quint8 inside) {
    return plane_with_box(side, side, outside, inside, 0, 0, 16, 16);
}

const QList<QPoint> quadrants{{8, 8}, {24, 8}, {8, 24}, {24, 24}};
bool top(QPoint p) {
    return p.y() < 16;
}
bool left(QPoint p) {
    return p.x() < 16;
}

struct Fixture {
    QByteArray psd;
    QList<QColor> expected; // at each quadrant's centre
};

// Three inks of a multichannel file, each transparent, laid on white in channel order.
Fixture multichannel() {
    const InkColour blue = *colour_of_record(lab_record(55, -37, -50).constData());
    const InkColour pink{230 / 255.0, 0, 126 / 255.0};
    const InkColour yellow{1, 1, 0};
    Fixture fixture;
    fixture.psd = psd_file(7, side, side, 16,
                           {sixteen_bit(left_half(255, 0)), sixteen_bit(top_half(255, 0)),
                            sixteen_bit(right_half(255, 127))},
                           display_info({{lab_record(55, -37, -50), 0, 2},
                                         {colour_record(0, 230 * 257, 0, 126 * 257), 0, 2},
                                         {colour_record(2, 65535, 65535, 0, 65535), 0, 2}}));
    for (const QPoint p : quadrants) {
        InkColour colour{1, 1, 1};
        colour = ink_over(colour, blue, left(p) ? 1 : 0, 0);
        colour = ink_over(colour, pink, top(p) ? 1 : 0, 0);
        colour = ink_over(colour, yellow, left(p) ? 0 : 128 / 255.0, 0);
        fixture.expected.append(colour_of(colour));
    }
    return fixture;
}

// CMYK without a profile of its own, half cyan, under three spot plates of each solidity and a
// saved selection that stays undrawn.
Fixture cmyk_with_three_spots() {
    const InkColour red{1, 0, 0};
    const InkColour blue = *colour_of_record(lab_record(40, 20, -70).constData());
    const InkColour green{0, 1, 0};
    Fixture fixture;
    fixture.psd = psd_file(4, side, side, 8,
                           {left_half(255, 127), QByteArray(side * side, char(255)),
                            QByteArray(side * side, char(255)), QByteArray(side * side, char(255)),
                            top_left(255, 0), top_half(255, 0), right_half(255, 0),
                            QByteArray(side * side, char(0))},
                           display_info({{colour_record(0, 65535, 0, 0), 100, 2},
                                         {lab_record(40, 20, -70), 0, 2},
                                         {colour_record(2, 0, 65535, 0, 65535), 50, 2},
                                         {colour_record(0, 65535, 0, 0), 50, 0}}));
    for (const QPoint p : quadrants) {
        // ImageMagick's CMYK without a profile: each ink taken away from white.
        const double cyan = left(p) ? 128 / 255.0 : 0;
        InkColour colour{1 - cyan, 1, 1};
        colour = ink_over(colour, red, left(p) && top(p) ? 1 : 0, 1);
        colour = ink_over(colour, blue, top(p) ? 1 : 0, 0);
        colour = ink_over(colour, green, left(p) ? 0 : 1, 0.5);
        fixture.expected.append(colour_of(colour));
    }
    return fixture;
}

// RGB, red on the left, under a half-solid blue spot plate across the top.
Fixture rgb_with_a_spot() {
    const InkColour blue{0, 0.5, 1};
    Fixture fixture;
    fixture.psd = psd_file(3, side, side, 8,
                           {QByteArray(side * side, char(255)), left_half(255, 0),
                            left_half(255, 0), top_half(255, 0)},
                           display_info({{colour_record(0, 0, 32768, 65535), 50, 2}}));
    for (const QPoint p : quadrants) {
        const InkColour below = left(p) ? InkColour{1, 0, 0} : InkColour{1, 1, 1};
        fixture.expected.append(colour_of(ink_over(below, blue, top(p) ? 1 : 0, 0.5)));
    }
    return fixture;
}

// A version 4 CMYK profile whose device-to-PCS table is a lutAtoBType ('mAB '), which the
// colour engine reads and the tool leaves to it: identity curves, a grid of 2 points a side.
QByteArray lut_a_to_b_profile() {
    const QByteArray identity = QByteArray("curv") + QByteArray(4, '\0') + be32(0);
    QByteArray lut = QByteArray("mAB ") + QByteArray(4, '\0') + char(4) + char(3) + be16(0);
    const quint32 b_curves = 32, clut = b_curves + 3 * 12, a_curves = clut + 20 + 16 * 3 * 2;
    lut += be32(b_curves) + be32(0) + be32(0) + be32(clut) + be32(a_curves);
    lut += identity + identity + identity;
    lut += QByteArray("\2\2\2\2", 4) + QByteArray(12, '\0') + char(2) + QByteArray(3, '\0');
    for (int corner = 0; corner < 16; ++corner) {
        const double c = corner >> 3 & 1, m = corner >> 2 & 1, y = corner >> 1 & 1, k = corner & 1;
        const double l = 100 * (1 - 0.25 * (c + m + y)) * (1 - 0.9 * k);
        for (double v : {l / 100, (40 * (m - c) + 128) / 255, (40 * (y - m) + 128) / 255})
            lut += be16(quint16(std::lround(v * 65535)));
    }
    lut += identity + identity + identity + identity;
    const quint32 tags_end = 128 + 4 + 12;
    QByteArray header = be32(tags_end + quint32(lut.size())) + QByteArray(4, '\0') +
                        be32(0x04200000) + "prtrCMYKLab " + QByteArray(12, '\0') + "acsp" +
                        QByteArray(24, '\0') + be32(63190) + be32(65536) + be32(54061);
    header += QByteArray(128 - header.size(), '\0');
    return header + be32(1) + "A2B0" + be32(tags_end) + be32(quint32(lut.size())) + lut;
}

// A duotone in inks the file gives: black and an orange, each through a curve of its own.
Fixture duotone() {
    QByteArray data = be16(1) + be16(2);
    data += colour_record(2, 65535, 65535, 65535, 0) + lab_record(65, 45, 70);
    data += QByteArray(2 * 10, '\0');
    QByteArray names;
    for (const QByteArray& name : {QByteArray("Black"), QByteArray("Orange")})
        names += char(name.size()) + name + QByteArray(63 - name.size(), '\0');
    data += names + QByteArray(2 * 64, '\0');
    const QList<int> black{0, -1, -1, -1, -1, -1, 300, -1, -1, -1, -1, -1, 1000};
    const QList<int> orange{0, -1, -1, -1, -1, -1, 800, -1, -1, -1, -1, -1, 1000};
    QList<DuotoneInk> inks(2);
    for (int i = 0; i < 2; ++i) {
        const QList<int>& curve = i == 0 ? black : orange;
        for (int point = 0; point < 13; ++point) {
            data += be16(quint16(qint16(curve[point])));
            inks[i].curve[point] = curve[point];
        }
        data += be16(0);
    }
    data += QByteArray(2 * 28, '\0');
    data += be16(20) + QByteArray(11 * 10, '\0');
    inks[0].colour = InkColour{0, 0, 0};
    inks[1].colour = colour_of_record(lab_record(65, 45, 70).constData());
    Fixture fixture;
    QByteArray grey(side * side, '\0');
    const quint8 levels[] = {255, 170, 85, 30};
    for (quint32 y = 0; y < side; ++y)
        for (quint32 x = 0; x < side; ++x)
            grey[y * side + x] = char(levels[(y / 16) * 2 + x / 16]);
    fixture.psd = psd_file(8, side, side, 8, {grey}, {}, data);
    const QList<InkColour> colours = duotone_colours(inks);
    for (const quint8 level : levels)
        fixture.expected.append(colour_of(colours[level]));
    return fixture;
}

} // namespace

class TestInkDrawing : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void own_inks_data();
    void own_inks();
    void as_photoshop_draws_it();
    void through_a_profile_left_to_the_converter();
    void saved_selections_drawn_as_before();
    void colour_book_duotone();
    void two_colour_book_inks_as_before();

  private:
    ConversionResult convert(const QString& source, const QString& jpg) {
        return convert_on_a_worker_thread(
            source, jpg,
            [] {
                return ImageSettings{95, 72};
            },
            setup);
    }

    ConverterSetup setup{real_magick(), launch_options_for_this_system(),
                         std::chrono::seconds(120)};
    QTemporaryDir written;
};

void TestInkDrawing::initTestCase() {
    if (setup.magick_path.isEmpty())
        QSKIP(no_magick_reason);
}

void TestInkDrawing::own_inks_data() {
    QTest::addColumn<QByteArray>("psd");
    QTest::addColumn<QList<QColor>>("expected");
    const Fixture m = multichannel();
    QTest::newRow("multichannel, 16 bits") << m.psd << m.expected;
    const Fixture c = cmyk_with_three_spots();
    QTest::newRow("CMYK with three spot plates") << c.psd << c.expected;
    const Fixture d = duotone();
    QTest::newRow("duotone") << d.psd << d.expected;
    const Fixture r = rgb_with_a_spot();
    QTest::newRow("RGB with a spot plate") << r.psd << r.expected;
}

void TestInkDrawing::own_inks() {
    QFETCH(QByteArray, psd);
    QFETCH(QList<QColor>, expected);
    const QString source = written.filePath(QString(QTest::currentDataTag()) + ".psd");
    const QString jpg = written.filePath(QString(QTest::currentDataTag()) + ".jpg");
    QVERIFY(write_file(source, psd));
    const ConversionResult result = convert(source, jpg);
    QVERIFY2(result.outcome == Outcome::Completed, qUtf8Printable(result.log_line));
    const QImage image(jpg);
    QCOMPARE(image.size(), QSize(side, side));
    for (int i = 0; i < quadrants.size(); ++i) {
        const QColor pixel = image.pixelColor(quadrants[i]);
        QVERIFY2(close_to(pixel, expected[i], 4),
                 qPrintable(QStringLiteral("at (%1, %2): %3, drawn %4")
                                .arg(quadrants[i].x())
                                .arg(quadrants[i].y())
                                .arg(name_of(expected[i]), name_of(pixel))));
    }
}

void TestInkDrawing::as_photoshop_draws_it() {
    // The word on the spot plate in light teal, the saved selection not drawn, the process
    // colours through the file's profile: as Photoshop's thumbnail of the file shows it.
    const QString source = QStringLiteral(SAMPLES_DIR "/psd/cmyk-alpha-spot.psd");
    const QString thumbnail = written.filePath("thumbnail.jpg");
    QVERIFY(write_file(thumbnail, photoshop_thumbnail(read_file(source))));
    const QString jpg = written.filePath("cmyk-alpha-spot.jpg");
    const ConversionResult result = convert(source, jpg);
    QVERIFY2(result.outcome == Outcome::Completed, qUtf8Printable(result.log_line));
    QCOMPARE(QImage(jpg).size(), QSize(3300, 5100));
    QVERIFY(!QImage(jpg).isGrayscale());
    // ImageMagick alone: 0.032, the word missing; the thumbnail's own JPEG accounts for most of
    // what is left. The same on every converter, colour-managed or not: the colours are worked
    // out before it.
    const double distance = rmse(jpg, thumbnail);
    qInfo("%.4f RMSE to Photoshop's thumbnail", distance);
    QVERIFY2(distance < 0.021, qPrintable(QString::number(distance)));
    const QRect word(40, 45, 34, 8);
    const QColor drawn = region_mean(jpg, thumbnail, word);
    const QColor photoshop = region_mean(thumbnail, thumbnail, word);
    QVERIFY2(close_to(drawn, photoshop, 14),
             qPrintable(name_of(drawn) + " where Photoshop shows " + name_of(photoshop)));
}

void TestInkDrawing::through_a_profile_left_to_the_converter() {
    // A profile the tool does not read itself: the converter turns the process colours
    // through it, as it reads them, and lays the plate, a transparent red over the top half.
    if (!real_magick_version().contains("lcms"))
        QSKIP("this converter has no colour management to turn CMYK through a profile");
    const QByteArray profile = lut_a_to_b_profile();
    QVERIFY(!CmykToSrgb::from_profile(profile));
    const QByteArray psd =
        psd_file(4, side, side, 8,
                 {left_half(255, 127), QByteArray(side * side, char(255)), right_half(255, 63),
                  QByteArray(side * side, char(255)), top_half(255, 0)},
                 resource(1039, profile) + display_info({{colour_record(0, 65535, 0, 0), 0, 2}}));
    const QString source = written.filePath("lut-a-to-b.psd");
    QVERIFY(write_file(source, psd));
    QVERIFY(write_file(written.filePath("lut-a-to-b.icc"), profile));
    QVERIFY(write_file(written.filePath("srgb.icc"), srgb_profile()));
    // The converter's own colours of the two process colours: half cyan, three quarters yellow.
    QVERIFY(write_file(written.filePath("process.cmyk"), QByteArray("\x80\0\0\0\0\0\xc0\0", 8)));
    const QStringList process =
        magick_output(
            {"-size", "2x1", "-depth", "8", "cmyk:" + written.filePath("process.cmyk"), "-intent",
             "Relative", "-black-point-compensation", "-profile",
             written.filePath("lut-a-to-b.icc"), "-profile", written.filePath("srgb.icc"), "-depth",
             "8", "-format",
             "%[fx:round(255*p{0,0}.r)] %[fx:round(255*p{0,0}.g)] "
             "%[fx:round(255*p{0,0}.b)] %[fx:round(255*p{1,0}.r)] %[fx:round(255*p{1,0}.g)] "
             "%[fx:round(255*p{1,0}.b)]",
             "info:"})
            .split(' ');
    QCOMPARE(process.size(), 6);
    const QColor cyan(process[0].toInt(), process[1].toInt(), process[2].toInt());
    const QColor yellow(process[3].toInt(), process[4].toInt(), process[5].toInt());
    const QString jpg = written.filePath("lut-a-to-b.jpg");
    const ConversionResult result = convert(source, jpg);
    QVERIFY2(result.outcome == Outcome::Completed, qUtf8Printable(result.log_line));
    const QImage image(jpg);
    for (const QPoint p : quadrants) {
        const QColor below = left(p) ? cyan : yellow;
        const InkColour laid =
            ink_over({below.redF(), below.greenF(), below.blueF()}, {1, 0, 0}, top(p) ? 1 : 0, 0);
        QVERIFY2(close_to(image.pixelColor(p), colour_of(laid), 4),
                 qPrintable(name_of(image.pixelColor(p)) + " where " + name_of(colour_of(laid))));
    }
}

void TestInkDrawing::saved_selections_drawn_as_before() {
    // Saved selections only: the converter reads the file itself, on the same arguments as
    // before, and the JPEG is the same to the byte.
    const QByteArray psd =
        psd_file(3, side, side, 8,
                 {left_half(200, 20), top_half(100, 220), QByteArray(side * side, char(60)),
                  top_left(0, 255), right_half(255, 0)},
                 display_info({{colour_record(0, 65535, 0, 0), 50, 0},
                               {colour_record(0, 0, 65535, 0), 50, 1}}));
    const QString source = written.filePath("selections.psd");
    QVERIFY(write_file(source, psd));
    QTemporaryDir scratch;
    QVERIFY(!give_ink_drawing(source, scratch.path(), nullptr));
    QVERIFY(QDir(scratch.path()).isEmpty());

    const ConversionResult result = convert(source, written.filePath("selections.jpg"));
    QVERIFY2(result.outcome == Outcome::Completed, qUtf8Printable(result.log_line));
    QProcess magick;
    magick.setWorkingDirectory(written.path());
    magick.start(real_magick(), {"./selections.psd[0]", "-background", "white", "-flatten",
                                 "-quality", "95", "before.jpg"});
    QVERIFY(magick.waitForFinished() && magick.exitCode() == 0);
    QCOMPARE(read_file(written.filePath("selections.jpg")),
             read_file(written.filePath("before.jpg")));
}

void TestInkDrawing::colour_book_duotone() {
    // Black and PANTONE 327 C, whose colour the file does not hold: measured from Photoshop's
    // thumbnail, so the mean colour is the thumbnail's by its making. What is not: each grey is
    // drawn in the inks through their curves, teal throughout, darker where the grey is.
    const QString source = QStringLiteral(SAMPLES_DIR "/psd/4x4_8bit_duotone.psd");
    const QString thumbnail = written.filePath("duotone-thumbnail.jpg");
    QVERIFY(write_file(thumbnail, photoshop_thumbnail(read_file(source))));
    const QString jpg = written.filePath("4x4_8bit_duotone.jpg");
    const ConversionResult result = convert(source, jpg);
    QVERIFY2(result.outcome == Outcome::Completed, qUtf8Printable(result.log_line));
    const QColor drawn = region_mean(jpg, thumbnail, QRect(0, 0, 4, 4));
    const QColor photoshop = region_mean(thumbnail, thumbnail, QRect(0, 0, 4, 4));
    QVERIFY2(close_to(drawn, photoshop, 3),
             qPrintable(name_of(drawn) + " where Photoshop shows " + name_of(photoshop)));
    const QImage image(jpg);
    QCOMPARE(image.size(), QSize(4, 4));
    // The file's greys, row by row: 24 the darkest, 172 the lightest.
    const QPoint darkest(0, 0), lighter(1, 0), light(2, 0), lightest(3, 0);
    int previous = -1;
    for (const QPoint p : {darkest, lighter, light, lightest}) {
        const QColor c = image.pixelColor(p);
        QVERIFY2(c.green() > c.red() + 10 && c.blue() > c.red() + 10, qPrintable(name_of(c)));
        QVERIFY2(c.green() > previous, qPrintable(name_of(c)));
        previous = c.green();
    }
}

void TestInkDrawing::two_colour_book_inks_as_before() {
    // Two inks without their colours: one mean colour cannot tell them apart, so the duotone is
    // left to the converter, which draws its grey, as before.
    QByteArray psd = read_file(QStringLiteral(SAMPLES_DIR "/psd/4x4_8bit_duotone.psd"));
    // The first ink, black, made a colour book's entry too.
    psd.replace(26 + 4 + 4, 2, be16(3));
    const QString source = written.filePath("two-book-inks.psd");
    QVERIFY(write_file(source, psd));
    QTemporaryDir scratch;
    QVERIFY(!give_ink_drawing(source, scratch.path(), nullptr));
    QVERIFY(QDir(scratch.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TestInkDrawing)
#include "tst_ink_drawing.moc"
