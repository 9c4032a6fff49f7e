/*
 * Checks the conversion of CMYK ink values to sRGB through an ICC profile against ImageMagick's
 * colour management, and checks that broken profiles are turned down. One test sends a single set
 * of ink samples both through CmykToSrgb and through the external converter, then compares the two
 * results value by value. The other damages a good profile in one place per row and expects no
 * transform from it. Both take the sample PSD's embedded profile from the same helper, and Qt Test
 * feeds each test from the function of its name ending in _data.
 */
#include "cmyk_profile.h"
#include "ink_drawing.h"
#include "test_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <random>

namespace {

// The ICC profile Photoshop saved in a file (image resource 1039).
QByteArray photoshop_profile(const QByteArray& psd) {
    // The length of 8 is spelled out because the pattern holds zero bytes, which would otherwise
    // end it early. 0x040f is 1039, and the last two zeros are the resource's empty, padded name.
    const qsizetype at = psd.indexOf(QByteArray("8BIM\x04\x0f\0\0", 8));
    if (at < 0)
        return {};
    // The data's length follows the 8 matched bytes, and the data itself starts 4 bytes later, at
    // 12.
    const quint32 size = qFromBigEndian<quint32>(psd.constData() + at + 8);
    return psd.mid(at + 12, size);
}

QByteArray be32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Ink amounts to try: every corner and the grid between at a ninth of full ink, and values
// between grid points anywhere.
QByteArray ink_samples() {
    // Nine steps for four inks make 6561 grid pixels. Steps of 32 give 0, 32 and so on to 224, and
    // the last, 256, is held to 255 so that it fits a byte.
    QByteArray cmyk;
    for (int c = 0; c < 9; ++c)
        for (int m = 0; m < 9; ++m)
            for (int y = 0; y < 9; ++y)
                for (int k = 0; k < 9; ++k)
                    for (int v : {c, m, y, k})
                        cmyk.append(char(std::min(255, v * 32)));
    // The fixed seed gives the same 4000 extra pixels on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 4000 * 4; ++i)
        cmyk.append(char(random() & 0xff));
    return cmyk;
}

// Splits the interleaved samples into the four planes convert_row takes; the result is interleaved
// again, three floats a pixel.
QList<float> through(const CmykToSrgb& transform, const QByteArray& cmyk) {
    const qsizetype pixels = cmyk.size() / 4;
    QList<QByteArray> planes(4, QByteArray(pixels, '\0'));
    for (qsizetype i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c)
            planes[c][i] = cmyk[4 * i + c];
    QList<float> rgb(pixels * 3);
    transform.convert_row({reinterpret_cast<const quint8*>(planes[0].constData()),
                           reinterpret_cast<const quint8*>(planes[1].constData()),
                           reinterpret_cast<const quint8*>(planes[2].constData()),
                           reinterpret_cast<const quint8*>(planes[3].constData())},
                          pixels, rgb.data());
    return rgb;
}

} // namespace

class TestCmykProfile : public QObject {
    Q_OBJECT

  private slots:
    void follows_the_colour_engine_data();
    void follows_the_colour_engine();
    void damaged_profiles_data();
    void damaged_profiles();
};

void TestCmykProfile::follows_the_colour_engine_data() {
    QTest::addColumn<QString>("profile_path");
    QTest::addColumn<bool>("from_psd");
    QTest::newRow("Photoshop's U.S. Web Coated (SWOP) v2, in its file")
        << QStringLiteral(SAMPLES_DIR "/psd/cmyk-alpha-spot.psd") << true;
    QTest::newRow("Ghostscript's version 2 Lab printer profile, an 8-bit table back")
        << QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc") << false;
    QTest::newRow("Ghostscript's version 4 XYZ printer profile")
        << QStringLiteral("/usr/share/color/icc/ghostscript/ps_cmyk.icc") << false;
}

void TestCmykProfile::follows_the_colour_engine() {
    QFETCH(QString, profile_path);
    QFETCH(bool, from_psd);
    QFile file(profile_path);
    if (!file.open(QIODevice::ReadOnly))
        QSKIP("this system has no such profile");
    const QByteArray profile = from_psd ? photoshop_profile(file.readAll()) : file.readAll();
    const std::optional<CmykToSrgb> transform = CmykToSrgb::from_profile(profile);
    QVERIFY(transform);

    // The profile has been read by now, so that much is tested even without a converter.
    if (real_magick().isEmpty())
        QSKIP(no_magick_reason);
    if (!real_magick_version().contains("lcms"))
        QSKIP("this converter has no colour management to compare with");
    QTemporaryDir dir;
    const QByteArray cmyk = ink_samples();
    const qsizetype pixels = cmyk.size() / 4;
    QVERIFY(write_file(dir.filePath("samples.cmyk"), cmyk));
    QVERIFY(write_file(dir.filePath("source.icc"), profile));
    QVERIFY(write_file(dir.filePath("srgb.icc"), srgb_profile()));
    QProcess magick;
    magick.setWorkingDirectory(dir.path());
    // Settings act on what follows them, so intent and black point compensation precede the
    // profiles. The first profile says what the samples are, the second converts them.
    magick.start(real_magick(),
                 {"-size", QStringLiteral("%1x1").arg(pixels), "-depth", "8", "cmyk:samples.cmyk",
                  "-intent", "Relative", "-black-point-compensation", "-profile", "source.icc",
                  "-profile", "srgb.icc", "-depth", "16", "-endian", "MSB", "rgb:-"});
    QVERIFY(magick.waitForFinished(60000));
    QCOMPARE(magick.exitCode(), 0);
    const QByteArray engine = magick.readAllStandardOutput();
    QCOMPARE(engine.size(), pixels * 6);

    const QList<float> ours = through(*transform, cmyk);
    double worst = 0;
    double squares = 0;
    qsizetype worst_at = 0;
    for (qsizetype i = 0; i < pixels * 3; ++i) {
        // Both sides are on a scale of 0 to 1 here; the difference is then counted in 8-bit
        // levels.
        const double theirs = qFromBigEndian<quint16>(engine.constData() + 2 * i) / 65535.0;
        const double off = std::abs(ours[i] - theirs) * 255;
        squares += off * off;
        if (off > worst) {
            worst = off;
            // Value 7, say, is the green of pixel 2, whose inks start at byte 8 of cmyk.
            worst_at = i / 3;
        }
    }
    const double rms = std::sqrt(squares / (pixels * 3));
    qInfo("%s: %.2f levels RMS, worst %.2f at CMYK %d %d %d %d", qPrintable(profile_path), rms,
          worst, quint8(cmyk[4 * worst_at]), quint8(cmyk[4 * worst_at + 1]),
          quint8(cmyk[4 * worst_at + 2]), quint8(cmyk[4 * worst_at + 3]));
    QVERIFY2(rms < 0.2, qPrintable(QString::number(rms)));
    QVERIFY2(worst < 1.5, qPrintable(QString::number(worst)));
}

void TestCmykProfile::damaged_profiles_data() {
    QTest::addColumn<QByteArray>("profile");
    QFile sample(QStringLiteral(SAMPLES_DIR "/psd/cmyk-alpha-spot.psd"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QByteArray good = photoshop_profile(sample.readAll());
    // The undamaged profile must be accepted, or the rows below would prove nothing.
    QVERIFY(CmykToSrgb::from_profile(good));
    // Overwrites bytes in a copy without changing its length, so the offsets after them still
    // hold.
    const auto with = [&](qsizetype at, const QByteArray& bytes) {
        return QByteArray(good).replace(at, bytes.size(), bytes);
    };
    // The tag table: A2B0 is the fourth entry, its offset at 132 + 3 × 12 + 4.
    const qsizetype a2b0 = be32(good.size()) == good.left(4) ? 132 + 3 * 12 : -1;
    // The profile's first four bytes must give its own size; otherwise a2b0 is -1 and no rows are
    // added.
    QVERIFY(a2b0 > 0);
    const quint32 a2b0_offset = qFromBigEndian<quint32>(good.constData() + a2b0 + 4);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("the header alone") << good.left(128);
    QTest::newRow("cut in a table") << good.left(a2b0_offset + 100);
    QTest::newRow("an RGB profile") << with(16, "RGB ");
    // At 12 bytes an entry, this count comes to more than 32 bits can hold.
    QTest::newRow("a tag count past the end") << with(128, be32(0x7fffffff));
    QTest::newRow("a table past the end") << with(a2b0 + 4, be32(quint32(good.size())));
    QTest::newRow("a table of another type") << with(a2b0_offset, "mAB ");
    QTest::newRow("a grid of one point") << with(a2b0_offset + 10, QByteArray(1, '\1'));
    // 255 points a side for four inks are over 4 billion grid points, each with several output
    // values.
    QTest::newRow("a grid larger than its table") << with(a2b0_offset + 10, QByteArray(1, '\xff'));
    QTest::newRow("curves of 65535 entries") << with(a2b0_offset + 48, "\xff\xff\xff\xff");
}

void TestCmykProfile::damaged_profiles() {
    QFETCH(QByteArray, profile);
    QVERIFY(!CmykToSrgb::from_profile(profile));
}

QTEST_GUILESS_MAIN(TestCmykProfile)
#include "tst_cmyk_profile.moc"
