#include "conversion.h"
#include "paths.h"
#include "process_tree.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(Outcome)

namespace {

// Makes an image file with the real converter, at a plain name first: ImageMagick would read
// the awkward names the tests are about as patterns.
bool make_image(const QString& colour, const QString& path) {
    QProcess magick;
    magick.setWorkingDirectory(QFileInfo(path).absolutePath());
    const QString plain = "plain" + extension(path);
    magick.start("magick", {"-size", "16x16", "xc:" + colour, plain});
    return magick.waitForFinished() && magick.exitCode() == 0 &&
           QFile::rename(QDir(magick.workingDirectory()).filePath(plain), path);
}

QRgb corner(const QString& jpg) {
    const QImage image(jpg);
    return image.isNull() ? 0 : image.pixel(0, 0);
}

bool close_to(QRgb pixel, QRgb expected) {
    return qAbs(qRed(pixel) - qRed(expected)) < 40 && qAbs(qGreen(pixel) - qGreen(expected)) < 40 &&
           qAbs(qBlue(pixel) - qBlue(expected)) < 40;
}

} // namespace

class TestRealConverter : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void samples_data();
    void samples();
    void names_data();
    void names();

  private:
    ConverterSetup setup{"magick", launch_options_for_this_system(), std::chrono::seconds(120)};
};

void TestRealConverter::initTestCase() {
    if (QStandardPaths::findExecutable("magick").isEmpty())
        QSKIP(no_magick_reason);
}

void TestRealConverter::samples_data() {
    QTest::addColumn<QString>("sample");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("line_contains");

    QTest::newRow("layered RGB") << "psd/hopper.psd" << Outcome::Completed << "✓ 完了: hopper.psd";
    QTest::newRow("no composite, transparent")
        << "psd/jugware-icon.psd" << Outcome::Completed << "✓ 完了: jugware-icon.psd";
    QTest::newRow("CMYK PSD") << "psd/4x4_8bit_cmyk.psd" << Outcome::Completed
                              << "✓ 完了: 4x4_8bit_cmyk.psd";
    QTest::newRow("indexed colour") << "psd/4x4_8bit_index_color.psd" << Outcome::Failed
                                    << "✗ 失敗: 4x4_8bit_index_color.psd - ";
    QTest::newRow("Illustrator EPS with preview")
        << "eps/illu10_preview.eps" << Outcome::Completed << "✓ 完了: illu10_preview.eps";
    QTest::newRow("CMYK EPS") << "eps/pil_sample_cmyk.eps" << Outcome::Completed
                              << "✓ 完了: pil_sample_cmyk.eps";
    QTest::newRow("bounding box at the end")
        << "eps/zero_bb_trailer.eps" << Outcome::Completed << "✓ 完了: zero_bb_trailer.eps";
}

void TestRealConverter::samples() {
    QFETCH(QString, sample);
    QFETCH(Outcome, outcome);
    QFETCH(QString, line_contains);
    QTemporaryDir out;
    const QString source = QStringLiteral(SAMPLES_DIR "/") + sample;
    const QString jpg = out.filePath(stem(source) + ".jpg");

    const ConversionResult result = convert_file(
        source, jpg,
        [] {
            return ImageSettings{90, 72};
        },
        setup);

    QVERIFY2(result.log_line.startsWith(line_contains), qPrintable(result.log_line));
    QCOMPARE(result.outcome, outcome);
    if (outcome == Outcome::Completed) {
        QVERIFY(!QImage(jpg).isNull());
    } else {
        QVERIFY2(result.log_line.contains("improper image header"), qPrintable(result.log_line));
        QVERIFY(!QFile::exists(jpg));
    }
    // Transparent areas of a PSD without a composite image come out white, not black.
    if (sample.contains("jugware"))
        QVERIFY(close_to(corner(jpg), qRgb(255, 255, 255)));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), outcome == Outcome::Completed ? 1 : 0);
}

void TestRealConverter::names_data() {
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("decoy"); // the stem a wrong reading would pick up instead
    QTest::addColumn<QString>("extension");

    const struct {
        const char* stem;
        const char* decoy;
    } cases[] = {
        {"p%d", "p0"},    {"q%%", "q%"}, {"r%x", ""},          {"x[1]", "x1"},
        {"b{a}", ""},     {"@list", ""}, {"~home", ""},        {"with space", ""},
        {"q'uo\"te", ""}, {"-dash", ""}, {"日本語の原稿", ""}, {"s*", "s1"},
    };
    for (const QString extension : {".psd", ".eps"}) {
        for (const auto& c : cases) {
            QTest::addRow("%s%s", c.stem, qPrintable(extension))
                << QString::fromUtf8(c.stem) << QString::fromUtf8(c.decoy) << extension;
        }
    }
}

void TestRealConverter::names() {
    QFETCH(QString, stem);
    QFETCH(QString, decoy);
    QFETCH(QString, extension);

    QTemporaryDir dir;
    // The output folder's name is as awkward as the file's.
    const QString in = dir.filePath("in %d [1]");
    const QString out = dir.filePath("out %d [1] {a}");
    QVERIFY(QDir().mkpath(in));
    QVERIFY(QDir().mkpath(out));
    const QString source = join_path(in, stem + extension);
    QVERIFY(make_image("red", source));
    if (!decoy.isEmpty())
        QVERIFY(make_image("blue", join_path(in, decoy + extension)));

    const QString jpg = join_path(out, stem + ".jpg");
    const ConversionResult result = convert_file(
        source, jpg,
        [] {
            return ImageSettings{90, 72};
        },
        setup);

    QCOMPARE(result.log_line, "✓ 完了: " + stem + extension);
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{stem + ".jpg"});
    QVERIFY2(close_to(corner(jpg), qRgb(255, 0, 0)), "the decoy was read instead of the source");
}

QTEST_GUILESS_MAIN(TestRealConverter)
#include "tst_real_converter.moc"
