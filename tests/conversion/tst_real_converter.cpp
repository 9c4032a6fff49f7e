#include "big_endian.h"
#include "conversion.h"
#include "converter_location.h"
#include "eps_box.h"
#include "jpeg_profile.h"
#include "layered_psd.h"
#include "paths.h"
#include "process_tree.h"
#include "psd_header.h"
#include "test_support.h"
#include "worker_thread.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QScopeGuard>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <thread>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

Q_DECLARE_METATYPE(Outcome)

namespace {

// A 30 × 20 point EPS, small enough to try a converter on.
QByteArray small_eps() {
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: psd2jpg tests\n%%BoundingBox: 0 0 30 20\n"
           "%%EndComments\n0 0 1 setrgbcolor 0 0 30 20 rectfill\nshowpage\n%%EOF\n";
}

// A condition that, once true, stays true. QTRY_VERIFY looks at its condition once more after
// the wait, by when a converter killed at its limit may be gone and its conversion not yet
// reported as finished.
template <typename Condition> auto latched(Condition condition) {
    return [condition, seen = false]() mutable { return seen = seen || condition(); };
}

// Makes an image file with the real converter, at a plain name first: ImageMagick would read
// the awkward names the tests are about as patterns.
bool make_image(const QString& colour, const QString& path, const QString& size = "16x16") {
    QProcess magick;
    magick.setWorkingDirectory(QFileInfo(path).absolutePath());
    const QString plain = "plain" + extension(path);
    magick.start(real_magick(), {"-size", size, "xc:" + colour, plain});
    return magick.waitForFinished() && magick.exitCode() == 0 &&
           QFile::rename(QDir(magick.workingDirectory()).filePath(plain), path);
}

#ifdef Q_OS_LINUX
// Processes of this user whose command line holds text: what a converter started, wherever
// in the process tree it now hangs.
QList<qint64> processes_mentioning(const QString& text) {
    QList<qint64> found;
    const QByteArray wanted = QFile::encodeName(text);
    const QString own = QString::number(QCoreApplication::applicationPid());
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        if (entry == own || !entry.front().isDigit())
            continue;
        const QByteArray command = read_file("/proc/" + entry + "/cmdline");
        if (command.contains(wanted) && process_alive(entry.toLatin1()))
            found.append(entry.toLongLong());
    }
    return found;
}
#endif

QRgb corner(const QString& jpg) {
    const QImage image(jpg);
    return image.isNull() ? 0 : image.pixel(0, 0);
}

// A profile of linear light, as a 32-bit file carries: an ICC header naming the colour space,
// a description, and tone curves of gamma 1 (a "curv" of no points).
QByteArray linear_profile(quint16 mode) {
    const bool grey = mode == 1;
    const QByteArray description = QByteArray("desc") + QByteArray(4, '\0') + be32(7) +
                                   QByteArray("Linear\0") + QByteArray(8 + 2 + 1 + 67, '\0');
    const QByteArray curve = QByteArray("curv") + QByteArray(4, '\0') + be32(0);
    QList<std::pair<QByteArray, QByteArray>> tags{{"desc", description}};
    for (const char* tag :
         grey ? QList<const char*>{"kTRC"} : QList<const char*>{"rTRC", "gTRC", "bTRC"})
        tags.append({tag, curve});
    QByteArray table = be32(quint32(tags.size()));
    QByteArray data;
    const quint32 first = 128 + 4 + 12 * quint32(tags.size());
    for (const auto& [tag, bytes] : tags) {
        while (data.size() % 4)
            data += '\0';
        table += tag + be32(first + quint32(data.size())) + be32(quint32(bytes.size()));
        data += bytes;
    }
    QByteArray header = be32(first + quint32(data.size())) + QByteArray(4, '\0') +
                        QByteArray("\x02\x10\0\0", 4) + "mntr" + (grey ? "GRAY" : "RGB ") + "XYZ " +
                        QByteArray(12, '\0') + "acsp";
    header += QByteArray(128 - header.size(), '\0');
    return header + table + data;
}

// An 8 × 8 PSD of one flat colour at 32 bits per channel, composite only, as Photoshop
// stores that depth: floats in linear light, 1.0 the brightest; with a profile, where given, in
// its image resources.
QByteArray flat_32_bit_psd(quint16 mode, const QList<float>& channels,
                           const QByteArray& profile = {}) {
    constexpr quint32 side = 8;
    QByteArray psd = "8BPS" + be16(1) + QByteArray(6, '\0') + be16(quint16(channels.size())) +
                     be32(side) + be32(side) + be16(32) + be16(mode);
    QByteArray resources;
    if (!profile.isEmpty()) {
        resources = QByteArray("8BIM") + be16(1039) + QByteArray(2, '\0') +
                    be32(quint32(profile.size())) + profile;
        if (resources.size() % 2)
            resources += '\0';
    }
    psd += be32(0) + be32(quint32(resources.size())) + resources;
    psd += be32(0) + be16(0); // no layers; raw pixels
    for (const float value : channels)
        psd += be32(std::bit_cast<quint32>(value)).repeated(side * side);
    return psd;
}

bool close_to(QRgb pixel, QRgb expected) {
    return qAbs(qRed(pixel) - qRed(expected)) < 40 && qAbs(qGreen(pixel) - qGreen(expected)) < 40 &&
           qAbs(qBlue(pixel) - qBlue(expected)) < 40;
}

// What the real converter writes to standard output for arguments, run in folder; empty when it
// fails.
QByteArray magick_output(const QStringList& arguments, const QString& folder) {
    QProcess magick;
    magick.setWorkingDirectory(folder);
    magick.start(real_magick(), arguments);
    if (!magick.waitForFinished(hang_limit_ms) || magick.exitCode() != 0)
        return {};
    return magick.readAllStandardOutput();
}

#ifndef Q_OS_WIN
bool magick_succeeds(const QStringList& arguments, const QString& folder) {
    QProcess magick;
    magick.setWorkingDirectory(folder);
    magick.start(real_magick(), arguments);
    return magick.waitForFinished(hang_limit_ms) && magick.exitStatus() == QProcess::NormalExit &&
           magick.exitCode() == 0;
}

// The root mean square difference of two pictures' RGB channels, out of 255, or -1 when their
// sizes differ.
double rms_difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull())
        return -1;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += double(d) * d;
        }
    return std::sqrt(sum / (3.0 * a.width() * a.height()));
}
#endif

// The CMYK profile the converter's Ghostscript draws with, as the program finds it; in the tests
// under Wine the shipped Ghostscript lies in its toolchain folder rather than beside the
// converter.
QString cmyk_profile_for_tests() {
#ifdef Q_OS_WIN
    const QString shipped = QStringLiteral(SHIPPED_GHOSTSCRIPT);
    return shipped.isEmpty() ? QString() : shipped + QStringLiteral("/default_cmyk.icc");
#else
    return ghostscript_cmyk_profile_path(real_magick());
#endif
}

} // namespace

class TestRealConverter : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void samples_data();
    void samples();
    void broken_psd_reads_the_same_everywhere();
    void names_data();
    void names();
    void stopped_mid_way_data();
    void stopped_mid_way();
    void disk_too_small_for_the_file();
    void eps_page_uncompressed();
    void eps_page_as_before_data();
    void eps_page_as_before();
    void linear_light_32_bit_data();
    void linear_light_32_bit();
    void cmyk_profile_data();
    void cmyk_profile();

  private:
    ConverterSetup setup{real_magick(), launch_options_for_this_system(),
                         std::chrono::seconds(120)};
    QByteArray version;    // what the converter says of itself
    QTemporaryDir written; // files of the tests' own, beside the samples
};

void TestRealConverter::initTestCase() {
    if (setup.magick_path.isEmpty())
        QSKIP(no_magick_reason);
    version = real_magick_version();
    QVERIFY2(version.startsWith("Version: ImageMagick "), version.constData());
    // 120 × 80 with a red square on the left, its box on the line right after the header.
    QVERIFY(write_file(written.filePath("box_on_second_line.eps"),
                       "%!PS-Adobe-3.0 EPSF-3.0\n"
                       "%%BoundingBox: 0 0 120 80\n"
                       "%%Title: box_on_second_line.eps\n"
                       "%%Creator: written by hand for psd2jpg's tests\n"
                       "%%LanguageLevel: 2\n"
                       "%%Pages: 1\n"
                       "%%EndComments\n"
                       "%%Page: 1 1\n"
                       "gsave\n"
                       "1 0 0 setrgbcolor\n"
                       "10 10 50 60 rectfill\n"
                       "0 0 1 setrgbcolor\n"
                       "90 40 25 0 360 arc fill\n"
                       "grestore\n"
                       "showpage\n"
                       "%%EOF\n"));
    // Files without their composite, each with a layer of pixels (grey, half transparent) and
    // layers the converter does not draw: a solid colour fill and a shape without pixels, an
    // adjustment layer, effects.
    const Layer grey_with_effects{
        effects_block("lfx2", {effect("DrSh", true), effect("FrFX", true), effect("SoFi", false)})};
    QVERIFY(write_file(written.filePath("layers_fill_and_effects.psd"),
                       photoshop_file({grey_with_effects, {solid_colour(), true, false}})));
    QVERIFY(write_file(written.filePath("layers_pixels_only.psd"),
                       photoshop_file({{tagged("luni", be32(1) + be16('a'))}})));
    QVERIFY(write_file(written.filePath("layers_large_document_format.psd"),
                       photoshop_file({grey_with_effects,
                                       {tagged("vscg", be32(16)) + vector_mask(true), true, false},
                                       {tagged("levl", QByteArray(4, 0)), true, false}},
                                      Holder::LayerInfo, true)));
    // The picture is the header's box, 318 × 262 from (137, 332), blue with a red corner;
    // CorelDRAW writes the whole page's box after "%%Page:".
    QVERIFY(write_file(written.filePath("page_box.eps"),
                       "%!PS-Adobe-3.0 EPSF-3.0\n"
                       "%%Creator: CorelDRAW X5 (as it writes its boxes)\n"
                       "%%BoundingBox: 137 332 455 594\n"
                       "%%EndComments\n"
                       "%%Page: 1 1\n"
                       "%%BoundingBox: 0 0 595 841\n"
                       "0 0 1 setrgbcolor 137 332 318 262 rectfill\n"
                       "1 0 0 setrgbcolor 137 332 20 20 rectfill\n"
                       "showpage\n"
                       "%%EOF\n"));
    // A green 539 × 785 page with an EPS placed in it, whose own box is 100 × 100, as
    // OpenOffice writes one; its box is at the end.
    QVERIFY(write_file(written.filePath("embedded_eps.eps"),
                       "%!PS-Adobe-3.0 EPSF-3.0\n"
                       "%%Creator: OpenOffice (as it places an EPS)\n"
                       "%%BoundingBox: (atend)\n"
                       "%%EndComments\n"
                       "0 1 0 setrgbcolor 0 0 539 785 rectfill\n"
                       "%%BeginDocument: placed.eps\n"
                       "%!PS-Adobe-3.0 EPSF-3.0\n"
                       "%%BoundingBox: 0 0 100 100\n"
                       "%%EndComments\n"
                       "1 0 0 setrgbcolor 0 0 100 100 rectfill\n"
                       "%%Trailer\n"
                       "%%EndDocument\n"
                       "showpage\n"
                       "%%Trailer\n"
                       "%%BoundingBox: 0 0 539 785\n"
                       "%%EOF\n"));
    QVERIFY(write_file(written.filePath("no_box.eps"),
                       "%!PS-Adobe-3.0 EPSF-3.0\n"
                       "%%Creator: written by hand for psd2jpg's tests\n"
                       "%%EndComments\n"
                       "0 0 1 setrgbcolor 50 60 200 100 rectfill\n"
                       "showpage\n"));
}

void TestRealConverter::samples_data() {
    QTest::addColumn<QString>("sample");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("reason"); // in the failure line
    QTest::addColumn<QString>("note");   // after the completed line's name
    // The right picture, whichever converter runs.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("layered RGB") << "psd/hopper.psd" << Outcome::Completed << ""
                                 << "" << QSize(128, 128) << QPoint(64, 64) << QColor(172, 72, 56);
    // Transparent areas of a PSD without a composite image come out white, not black; its line
    // says the picture was built from the layers, without the letter's drop shadow and stroke.
    QTest::newRow("no composite, transparent")
        << "psd/jugware-icon.psd" << Outcome::Completed << ""
        << QStringLiteral("（合成画像なし: レイヤーから作成。レイヤー効果 2 は描かれていません）")
        << QSize(128, 128) << QPoint(0, 0) << QColor(255, 255, 255);
    // Only the layers' pixels are drawn, and the line names what is not.
    QTest::newRow("no composite, a fill and effects")
        << written.filePath("layers_fill_and_effects.psd") << Outcome::Completed << ""
        << QStringLiteral(
               "（合成画像なし: レイヤーから作成。塗りつぶし・シェイプ 1、レイヤー効果 2 "
               "は描かれていません）")
        << QSize(1, 1) << QPoint(0, 0) << QColor(191, 191, 191);
    QTest::newRow("no composite, pixels only")
        << written.filePath("layers_pixels_only.psd") << Outcome::Completed << ""
        << QStringLiteral("（合成画像なし: レイヤーから作成）") << QSize(1, 1) << QPoint(0, 0)
        << QColor(191, 191, 191);
    // A PSB's layout under the name the scan takes.
    QTest::newRow("no composite, PSB")
        << written.filePath("layers_large_document_format.psd") << Outcome::Completed << ""
        << QStringLiteral(
               "（合成画像なし: レイヤーから作成。塗りつぶし・シェイプ 1、調整レイヤー 1、"
               "レイヤー効果 2 は描かれていません）")
        << QSize(1, 1) << QPoint(0, 0) << QColor(191, 191, 191);
    QTest::newRow("CMYK PSD") << "psd/4x4_8bit_cmyk.psd" << Outcome::Completed << ""
                              << "" << QSize(4, 4) << QPoint(0, 0) << QColor(0, 22, 246);
    // ImageMagick 6 cannot read an indexed-colour PSD; 7 can.
    if (version.startsWith("Version: ImageMagick 6."))
        QTest::newRow("indexed colour")
            << "psd/4x4_8bit_index_color.psd" << Outcome::Failed << "improper image header"
            << "" << QSize() << QPoint() << QColor();
    else
        QTest::newRow("indexed colour")
            << "psd/4x4_8bit_index_color.psd" << Outcome::Completed << ""
            << "" << QSize(4, 4) << QPoint() << QColor();
    // Without Ghostscript an EPS fails with ImageMagick's own reason, and does not hang.
    const bool ghostscript = ghostscript_installed();
    const Outcome eps = ghostscript ? Outcome::Completed : Outcome::Failed;
    const QString no_ghostscript = ghostscript ? "" : "FailedToExecuteCommand";
    QTest::newRow("Illustrator EPS with preview")
        << "eps/illu10_preview.eps" << eps << no_ghostscript << "" << QSize(403, 2447)
        << QPoint(200, 2200) << QColor(0, 0, 0);
    QTest::newRow("CMYK EPS") << "eps/pil_sample_cmyk.eps" << eps << no_ghostscript << ""
                              << QSize(100, 100) << QPoint(0, 0) << QColor(241, 49, 48);
    // Not a whole page: the box at the end is the picture's, and so is the one on the line
    // right after the header.
    QTest::newRow("bounding box at the end")
        << "eps/zero_bb_trailer.eps" << eps << no_ghostscript << "" << QSize(460, 352)
        << QPoint(0, 0) << QColor(255, 255, 255);
    QTest::newRow("bounding box on the second line")
        << written.filePath("box_on_second_line.eps") << eps << no_ghostscript << ""
        << QSize(120, 80) << QPoint(30, 40) << QColor(255, 0, 0);
    // The header's box, not a page's nor a placed EPS's, and the same page where there is none.
    QTest::newRow("a page's bounding box after the header's")
        << written.filePath("page_box.eps") << eps << no_ghostscript << "" << QSize(318, 262)
        << QPoint(5, 257) << QColor(255, 0, 0);
    QTest::newRow("an EPS placed in the page, the box at the end")
        << written.filePath("embedded_eps.eps") << eps << no_ghostscript << "" << QSize(539, 785)
        << QPoint(300, 300) << QColor(0, 255, 0);
    QTest::newRow("no bounding box")
        << written.filePath("no_box.eps") << eps << no_ghostscript << no_box_note()
        << QSize(612, 792) << QPoint(100, 692) << QColor(0, 0, 255);
}

void TestRealConverter::samples() {
    QFETCH(QString, sample);
    QFETCH(Outcome, outcome);
    QFETCH(QString, reason);
    QFETCH(QString, note);
    QFETCH(QSize, size);
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);
    QTemporaryDir out;
    const QString source = QDir(QStringLiteral(SAMPLES_DIR)).filePath(sample);
    const QString jpg = out.filePath(stem(source) + ".jpg");

    const ConversionResult result = convert_on_a_worker_thread(
        source, jpg,
        [] {
            return ImageSettings{90, 72};
        },
        setup);

    const QString name = file_name_part(source);
    QCOMPARE(result.outcome, outcome);
    if (outcome == Outcome::Completed) {
        QCOMPARE(result.log_line, "✓ 完了: " + name + note);
        const QImage image(jpg);
        QCOMPARE(image.size(), size);
        if (colour.isValid()) {
            const QRgb pixel = image.pixel(at);
            QVERIFY2(close_to(pixel, colour.rgb()), qPrintable(QStringLiteral("%1 at (%2, %3)")
                                                                   .arg(QColor(pixel).name())
                                                                   .arg(at.x())
                                                                   .arg(at.y())));
        }
    } else {
        QVERIFY2(result.log_line.startsWith("✗ 失敗: " + name + " - ") &&
                     result.log_line.contains(reason),
                 qUtf8Printable(result.log_line));
        QVERIFY(!QFile::exists(jpg));
    }
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), outcome == Outcome::Completed ? 1 : 0);
}

void TestRealConverter::broken_psd_reads_the_same_everywhere() {
    // ImageMagick's reason, in words on every system: a build without its messages would
    // say ImproperImageHeader.
    QTemporaryDir dir;
    const QString source = dir.filePath("壊れた画像.psd");
    QVERIFY(write_file(source, "8BPS but not a Photoshop file"));
    const ConversionResult result = convert_on_a_worker_thread(
        source, dir.filePath("壊れた画像.jpg"), [] { return ImageSettings{}; }, setup);
    QCOMPARE(result.outcome, Outcome::Failed);
    QVERIFY2(result.log_line.startsWith("✗ 失敗: 壊れた画像.psd - ") &&
                 result.log_line.contains("improper image header `./壊れた画像.psd'"),
             qUtf8Printable(result.log_line));
}

void TestRealConverter::names_data() {
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("decoy"); // the stem a wrong reading would pick up instead
    QTest::addColumn<QString>("extension");

    const struct {
        const char* stem;
        const char* decoy;
    } cases[] = {
        {"p%d", "p0"},
        {"q%%", "q%"},
        {"r%x", ""},
        {"x[1]", "x1"},
        {"b{a}", ""},
        {"@list", ""},
        {"~home", ""},
        {"with space", ""},
        {"-dash", ""},
        {"日本語の原稿", ""},
#ifndef Q_OS_WIN
        // Windows allows neither in a name.
        {"q'uo\"te", ""},
        {"s*", "s1"},
#endif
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
    if (extension == ".eps" && !ghostscript_installed())
        QSKIP("no Ghostscript, which ImageMagick needs to read EPS");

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
    const ConversionResult result = convert_on_a_worker_thread(
        source, jpg,
        [] {
            return ImageSettings{90, 72};
        },
        setup);

    QCOMPARE(result.log_line, "✓ 完了: " + stem + extension);
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{stem + ".jpg"});
    QVERIFY2(close_to(corner(jpg), qRgb(255, 0, 0)), "the decoy was read instead of the source");
}

void TestRealConverter::stopped_mid_way_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("by_request");
    QTest::addColumn<QString>("line");
#ifndef Q_OS_WIN
    // A converter reading a pipe, which only other systems have in the file system, runs
    // until it is stopped; one converting a picture might finish first.
    QTest::newRow("stop request") << "big.psd" << true
                                  << "✗ エラー: big.psd - 変換を中止しました。";
#endif
    QTest::newRow("stop request, hung EPS")
        << "hung.eps" << true << "✗ エラー: hung.eps - 変換を中止しました。";
    QTest::newRow("time limit")
        << "big.psd" << false
        << "✗ エラー: big.psd - 1秒以内に終わらなかったため、変換を中止しました。";
    // Ghostscript runs the PostScript inside the file: a program that never ends holds the
    // converter, whether Ghostscript is its child (Linux) or a DLL inside it (Windows).
    QTest::newRow("time limit, hung EPS")
        << "hung.eps" << false
        << "✗ エラー: hung.eps - 3秒以内に終わらなかったため、変換を中止しました。";
}

void TestRealConverter::stopped_mid_way() {
    QFETCH(QString, name);
    QFETCH(bool, by_request);
    QFETCH(QString, line);
    const bool eps = name.endsWith(".eps");
    if (eps && !ghostscript_installed())
        QSKIP("no Ghostscript: an EPS fails at once instead of running");
    QTemporaryDir dir;
    QTemporaryDir tmp;
    const ScopedVariable tmp_variable(temp_variable(), tmp.path());
    const QString source = dir.filePath(name);
    if (eps) {
        QVERIFY(write_file(source, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n"
                                   "{} loop\n"));
    } else {
#ifdef Q_OS_WIN
        // No pipe in the file system here: the time limit is a millisecond instead, less than
        // any converter takes to start, read a picture and write a JPEG.
        QVERIFY(make_image("red", source));
#else
        // A converter reading a pipe no one writes to runs until it is stopped, however fast
        // the machine: a picture of any size may be converted within the limit.
        QVERIFY(::mkfifo(QFile::encodeName(source).constData(), 0600) == 0);
#endif
    }
    const QString jpg = dir.filePath(stem(name) + ".jpg");
    QVERIFY(write_file(jpg, "OLD"));
    const QList<qint64> before = child_processes();

    ConverterSetup limited = setup;
#ifdef Q_OS_WIN
    constexpr int psd_limit_ms = 1;
#else
    constexpr int psd_limit_ms = 300;
#endif
    limited.time_limit = std::chrono::milliseconds(by_request ? 120000 : eps ? 3000 : psd_limit_ms);
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    ConversionResult result;
    std::thread conversion([&] {
        result = convert_on_a_worker_thread(
            source, jpg, [] { return ImageSettings{}; }, limited, &stop);
        finished = true;
    });
    // However the test ends, the conversion is over before its variables go.
    const auto end_conversion = qScopeGuard([&] {
        stop = true;
        if (conversion.joinable())
            conversion.join();
    });
    auto converter_started =
        latched([&] { return !child_processes_since(before).isEmpty() || finished; });
    QTRY_VERIFY_WITH_TIMEOUT(converter_started(), hang_limit_ms);
#ifdef Q_OS_LINUX
    // Ghostscript is under way, started by the converter with its files in the scratch folder.
    auto ghostscript_started =
        latched([&] { return !processes_mentioning(tmp.path()).isEmpty() || finished; });
    if (eps)
        QTRY_VERIFY_WITH_TIMEOUT(ghostscript_started(), 3000);
#endif
    if (by_request)
        stop = true;
    conversion.join();

    QCOMPARE(result.log_line, line);
    QCOMPARE(child_processes_since(before), QList<qint64>());
#ifdef Q_OS_LINUX
    QTRY_COMPARE_WITH_TIMEOUT(processes_mentioning(tmp.path()), QList<qint64>(), 2000);
#endif
    QCOMPARE(read_file(jpg), QByteArray("OLD"));
    QStringList expected_left{stem(name) + ".jpg", name};
    expected_left.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System, QDir::Name), expected_left);
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestRealConverter::disk_too_small_for_the_file() {
    QTemporaryDir dir;
    QTemporaryDir tmp;
    const ScopedVariable tmp_variable(temp_variable(), tmp.path());
    // 60,000 × 60,000 pixels declared in a header with nothing after it: more than any
    // converter's memory limit here (half the machine's memory for ImageMagick 7 on Windows),
    // so the pixels would go to a file in the temporary folder, 21 GB of it.
    // Large-document format (version 2), RGB, 8 bits, empty sections, RLE pixels to follow.
    const QByteArray header = "8BPS" + QByteArray::fromHex("0002"
                                                           "000000000000"
                                                           "0003"
                                                           "0000ea60"
                                                           "0000ea60"
                                                           "0008"
                                                           "0003"
                                                           "00000000"
                                                           "00000000"
                                                           "0000000000000000"
                                                           "0001");
    const QString big = dir.filePath("poster.psd");
    QVERIFY(write_file(big, header));
    ConverterSetup small_disk = setup;
    // As on a 10 GiB drive with 2.5 GiB free: the converter may write half a gibibyte.
    const DiskSpace space{qint64(5) << 29, qint64(10) << 30, "T:\\"};
    small_disk.disk_space = [space](const QString&) { return space; };

    const ConversionResult failed = convert_on_a_worker_thread(
        big, dir.filePath("poster.jpg"), [] { return ImageSettings{}; }, small_disk);
    QCOMPARE(failed.outcome, Outcome::Failed);
    QVERIFY2(failed.log_line.startsWith("✗ 失敗: poster.psd - ") &&
                 failed.log_line.contains("cache resources exhausted") &&
                 failed.log_line.endsWith(resource_limit_note("cache resources exhausted", space)),
             qUtf8Printable(failed.log_line));
    QVERIFY(!QFile::exists(dir.filePath("poster.jpg")));
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // The next file fits, and converts.
    QVERIFY(make_image("red", dir.filePath("next.psd")));
    const ConversionResult next = convert_on_a_worker_thread(
        dir.filePath("next.psd"), dir.filePath("next.jpg"), [] { return ImageSettings{}; },
        small_disk);
    QCOMPARE(next.log_line, completed_line("next.psd"));
}

// Ghostscript hands ImageMagick the page it renders with the device that the conversion asks for.
void TestRealConverter::eps_page_uncompressed() {
    if (!ghostscript_installed())
        QSKIP("no Ghostscript");
    QTemporaryDir dir;
    QVERIFY(write_file(dir.filePath("probe.eps"), small_eps()));
#ifdef Q_OS_WIN
    // The package's converter hands Ghostscript's DLL the command its own delegate makes; no
    // program on PATH stands in for the DLL, so the converter is asked to show the command.
    QProcess magick;
    magick.setWorkingDirectory(dir.path());
    magick.start(real_magick(), {"-verbose", "-density", "72", "./probe.eps[0]", "null:"});
    QVERIFY(magick.waitForFinished(hang_limit_ms));
    const QByteArray command = magick.readAllStandardOutput();
#else
    // ImageMagick runs "gs" through the shell: one earlier on PATH records what it is given.
    const QString gs = QStandardPaths::findExecutable("gs");
    const QString record = dir.filePath("gs-arguments");
    QVERIFY(write_file(dir.filePath("bin/gs"), "#!/bin/sh\nprintf '%s\\n' \"$@\" >>'" +
                                                   QFile::encodeName(record) + "'\nexec '" +
                                                   QFile::encodeName(gs) + "' \"$@\"\n"));
    QVERIFY(QFile::setPermissions(dir.filePath("bin/gs"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ConverterSetup recorded = setup;
    recorded.environment.insert("PATH",
                                dir.filePath("bin") + ":" + recorded.environment.value("PATH"));
    const ConversionResult result = convert_on_a_worker_thread(
        dir.filePath("probe.eps"), dir.filePath("probe.jpg"), [] { return ImageSettings{}; },
        recorded);
    QCOMPARE(result.log_line, completed_line("probe.eps"));
    const QByteArray command = read_file(record);
#endif
    QVERIFY2(command.contains("-sDEVICE=ppmraw") && !command.contains("-sDEVICE=png"),
             command.constData());
}

void TestRealConverter::eps_page_as_before_data() {
    QTest::addColumn<QString>("sample");
    // The largest difference of a channel allowed, out of 255: anti-aliased edges drawn on
    // white round otherwise than drawn on transparency and then laid on white.
    QTest::addColumn<int>("tolerance");
    QTest::newRow("photo, JPEG inside, as ImageMagick writes one") << "" << 0;
    QTest::newRow("Illustrator's vector EPS") << "eps/illu10_preview.eps" << 8;
    QTest::newRow("gnuplot's graph, box at the end") << "eps/zero_bb_trailer.eps" << 8;
}

// The page drawn on white is the picture the system's own delegate gives once flattened.
void TestRealConverter::eps_page_as_before() {
    QFETCH(QString, sample);
    QFETCH(int, tolerance);
#ifdef Q_OS_WIN
    QSKIP("the package's converter is built to render the page uncompressed: it has no other "
          "delegate to compare with");
#endif
    if (!ghostscript_installed())
        QSKIP("no Ghostscript");
    QTemporaryDir dir;
    const QString source = dir.filePath("page.eps");
    if (sample.isEmpty()) {
        QProcess magick;
        magick.start(real_magick(),
                     {"-seed", "1", "-size", "600x400", "plasma:", "-attenuate", "0.5", "+noise",
                      "Gaussian", "-compress", "JPEG", "eps3:" + source});
        QVERIFY(magick.waitForFinished(hang_limit_ms) && magick.exitCode() == 0);
    } else {
        QVERIFY(QFile::copy(QDir(QStringLiteral(SAMPLES_DIR)).filePath(sample), source));
    }
    const QString jpg = dir.filePath("page.jpg");
    const ConversionResult result = convert_on_a_worker_thread(
        source, jpg,
        [] {
            return ImageSettings{100, 150};
        },
        setup);
    QCOMPARE(result.log_line, completed_line("page.eps"));

    // The converter as before is given what the tool gives it: where the file's boxes would be
    // read differently, the copy that gives one.
    QString given = "./page.eps[0]";
    if (const EpsBox box = read_eps_box(source); box.needs_stand_in()) {
        QFile in(source);
        QFile copy(dir.filePath("box.eps"));
        QVERIFY(in.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly));
        QVERIFY(write_box_stand_in(in, box, copy));
        given = "./box.eps[0]";
    }
    QProcess magick;
    magick.setWorkingDirectory(dir.path());
    magick.start(real_magick(), {"-density", "150", given, "-background", "white", "-flatten",
                                 "-quality", "100", "before.jpg"});
    QVERIFY(magick.waitForFinished(hang_limit_ms) && magick.exitCode() == 0);
    const QImage now(jpg);
    const QImage before(dir.filePath("before.jpg"));
    QCOMPARE(now.size(), before.size());
    int largest = 0;
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x) {
            const QRgb a = now.pixel(x, y);
            const QRgb b = before.pixel(x, y);
            largest = std::max({largest, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)),
                                qAbs(qBlue(a) - qBlue(b))});
        }
    QVERIFY2(largest <= tolerance, qPrintable(QString::number(largest)));
}

void TestRealConverter::linear_light_32_bit_data() {
    QTest::addColumn<quint16>("mode"); // 1 greyscale, 3 RGB
    QTest::addColumn<float>("linear");
    QTest::addColumn<int>("shown"); // what Photoshop shows: the value encoded for sRGB
    QTest::addColumn<bool>("profile");
    // Taken as stored, the values came out 13, 55 and 202.
    QTest::newRow("RGB dark") << quint16(3) << 0.0513F << 64 << false;
    QTest::newRow("RGB middle") << quint16(3) << 0.2159F << 128 << false;
    QTest::newRow("RGB light") << quint16(3) << 0.7913F << 230 << false;
    QTest::newRow("greyscale middle") << quint16(1) << 0.2159F << 128 << false;
    // The file's profile of linear light had a colour-managed viewer encode the pixels again
    // where the converter had encoded them, or not where it had not.
    QTest::newRow("RGB middle, linear profile") << quint16(3) << 0.2159F << 128 << true;
    QTest::newRow("greyscale middle, linear profile") << quint16(1) << 0.2159F << 128 << true;
}

// Every converter, whether it encodes the values as it reads or takes them as stored, gives the
// tones Photoshop shows, and no profile of linear light with them.
void TestRealConverter::linear_light_32_bit() {
    QFETCH(quint16, mode);
    QFETCH(float, linear);
    QFETCH(int, shown);
    QFETCH(bool, profile);
    QTemporaryDir dir;
    const QString source = dir.filePath("hdr.psd");
    QVERIFY(write_file(source, flat_32_bit_psd(mode, QList<float>(mode, linear),
                                               profile ? linear_profile(mode) : QByteArray())));
    const QString jpg = dir.filePath("hdr.jpg");

    const ConversionResult result = convert_on_a_worker_thread(
        source, jpg, [] { return ImageSettings{}; }, setup);

    QVERIFY2(result.outcome == Outcome::Completed, qUtf8Printable(result.log_line));
    const QRgb pixel = QImage(jpg).pixel(4, 4);
    QVERIFY2(
        qAbs(qRed(pixel) - shown) <= 2 && qAbs(qGreen(pixel) - shown) <= 2 &&
            qAbs(qBlue(pixel) - shown) <= 2,
        qPrintable(QStringLiteral("%1, expected grey %2").arg(QColor(pixel).name()).arg(shown)));
    // A JPEG's profile is in APP2 segments marked so.
    QVERIFY(!read_file(jpg).contains("ICC_PROFILE"));
}

void TestRealConverter::cmyk_profile_data() {
    QTest::addColumn<QString>("sample"); // empty: the CMYK page below
    QTest::addColumn<QString>("colorspace");
    // The profile the JPEG carries: "Ghostscript's", "none" or "the file's own".
    QTest::addColumn<QString>("profile");
    QTest::newRow("Illustrator's CMYK EPS") << "eps/illu10_preview.eps"
                                            << "CMYK"
                                            << "Ghostscript's";
    QTest::newRow("CMYK colours in the comments") << ""
                                                  << "CMYK"
                                                  << "Ghostscript's";
    // Its image is CMYK, but its comments name no process colours: ImageMagick has the page
    // drawn in RGB.
    QTest::newRow("RGB page") << "eps/pil_sample_cmyk.eps"
                              << "sRGB"
                              << "none";
    QTest::newRow("CMYK PSD") << "psd/4x4_8bit_cmyk.psd"
                              << "CMYK"
                              << "the file's own";
}

// A CMYK JPEG of an EPS says what its numbers mean, with the profile they were drawn with, so that
// a colour-managed viewer shows it as Ghostscript draws the page; the numbers stay the file's.
void TestRealConverter::cmyk_profile() {
    QFETCH(QString, sample);
    QFETCH(QString, colorspace);
    QFETCH(QString, profile);
    if (!ghostscript_installed())
        QSKIP("no Ghostscript");
    const QString profile_path = cmyk_profile_for_tests();
    ConverterSetup profiled = setup;
    profiled.cmyk_profile = read_cmyk_profile(profile_path);
    QVERIFY2(!profiled.cmyk_profile.isEmpty(), qUtf8Printable(profile_path));
#ifndef Q_OS_WIN
    // The very profile Ghostscript reads for a CMYK device, in its own folder.
    QProcess gs;
    gs.start("gs", {"--version"});
    QVERIFY(gs.waitForFinished(hang_limit_ms));
    const QString own = "/usr/share/ghostscript/" +
                        QString::fromLatin1(gs.readAllStandardOutput()).trimmed() +
                        "/iccprofiles/default_cmyk.icc";
    if (QFileInfo::exists(own))
        QCOMPARE(read_file(own), profiled.cmyk_profile);
#endif
    QTemporaryDir dir;
    const QString source =
        dir.filePath(sample.isEmpty() ? "page.eps" : "page." + extension(sample).mid(1));
    if (sample.isEmpty()) {
        // A blue, a red and a dark grey, each drawn as CMYK numbers, which show naively as far
        // brighter colours than they print.
        QVERIFY(write_file(source, "%!PS-Adobe-3.0 EPSF-3.0\n"
                                   "%%Creator: psd2jpg tests\n"
                                   "%%BoundingBox: 0 0 120 60\n"
                                   "%%DocumentProcessColors: Cyan Magenta Yellow Black\n"
                                   "%%EndComments\n"
                                   "0.9 0.6 0 0.1 setcmykcolor 0 0 60 60 rectfill\n"
                                   "0 0.8 0.9 0 setcmykcolor 60 0 60 30 rectfill\n"
                                   "0.2 0.1 0.1 0.7 setcmykcolor 60 30 60 30 rectfill\n"
                                   "showpage\n%%EOF\n"));
    } else {
        QVERIFY(QFile::copy(QDir(QStringLiteral(SAMPLES_DIR)).filePath(sample), source));
    }
    // At the highest quality, so that what the JPEG loses takes little of the difference.
    const auto settings = [] { return ImageSettings{100, 72}; };
    const ConversionResult untagged =
        convert_on_a_worker_thread(source, dir.filePath("untagged.jpg"), settings, setup);
    QVERIFY2(untagged.outcome == Outcome::Completed, qUtf8Printable(untagged.log_line));
    const ConversionResult tagged =
        convert_on_a_worker_thread(source, dir.filePath("page.jpg"), settings, profiled);
    QVERIFY2(tagged.outcome == Outcome::Completed, qUtf8Printable(tagged.log_line));

    QCOMPARE(magick_output({"page.jpg", "-format", "%[colorspace]", "info:"}, dir.path()),
             colorspace.toLatin1());
    // ImageMagick fails to write a profile the picture does not carry.
    const QByteArray carried = magick_output({"page.jpg", "icc:-"}, dir.path());
    if (profile == "Ghostscript's")
        QCOMPARE(carried, profiled.cmyk_profile);
    else if (profile == "none")
        QCOMPARE(carried, QByteArray());
    else
        QCOMPARE(carried, magick_output({"./page.psd[0]", "icc:-"}, dir.path()));
    // The numbers as they were, to the bit.
    const QString numbers = colorspace == "CMYK" ? "cmyk:-" : "rgb:-";
    const QByteArray before = magick_output({"untagged.jpg", "-depth", "8", numbers}, dir.path());
    QVERIFY(!before.isEmpty());
    QCOMPARE(magick_output({"page.jpg", "-depth", "8", numbers}, dir.path()), before);
    if (profile != "Ghostscript's")
        return;
    QCOMPARE(read_file(dir.filePath("page.jpg")).size(),
             read_file(dir.filePath("untagged.jpg")).size() +
                 icc_profile_segments(profiled.cmyk_profile).size());

#ifdef Q_OS_WIN
    QSKIP("the package's converter has no colour management (lcms) to draw the JPEG through its "
          "profile, and Ghostscript no program to draw the page with directly");
#else
    // Shown through its profile as colour-managed programs show it by default (relative
    // colorimetric, with black point compensation, as Adobe's do), the JPEG is the page
    // Ghostscript draws in RGB, anti-aliased as the converter has it drawn.
    const QString rgb = "/usr/share/color/icc/ghostscript/default_rgb.icc";
    QVERIFY(QFileInfo::exists(rgb));
    QVERIFY(magick_succeeds({"page.jpg", "-intent", "Relative", "-black-point-compensation",
                             "-profile", rgb, "shown.png"},
                            dir.path()));
    QVERIFY(magick_succeeds({"untagged.jpg", "-colorspace", "sRGB", "naive.png"}, dir.path()));
    QProcess direct;
    direct.setWorkingDirectory(dir.path());
    direct.start("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=png16m",
                        "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-r72",
                        "-sOutputFile=direct.png", QFileInfo(source).fileName()});
    QVERIFY(direct.waitForFinished(hang_limit_ms) && direct.exitCode() == 0);
    const QImage page(dir.filePath("direct.png"));
    const double shown = rms_difference(QImage(dir.filePath("shown.png")), page);
    const double naive = rms_difference(QImage(dir.filePath("naive.png")), page);
    const QString figures = QStringLiteral("through the profile %1, shown naively %2 levels apart")
                                .arg(shown, 0, 'f', 2)
                                .arg(naive, 0, 'f', 2);
    qInfo("%s", qUtf8Printable(figures));
    // Ghostscript's colour management and ImageMagick's lcms round a few levels apart.
    QVERIFY2(shown >= 0 && shown < 5 && shown * 3 < naive, qUtf8Printable(figures));
#endif
}

QTEST_GUILESS_MAIN(TestRealConverter)
#include "tst_real_converter.moc"
