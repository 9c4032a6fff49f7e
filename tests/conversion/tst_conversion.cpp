// Converting one file with the stand-in converter: outcomes, argument vectors, time limit,
// stop request and what is left on disk.

#include "conversion.h"
#include "japanese_faces.h"
#include "linear_light.h"
#include "paths.h"
#include "process_tree.h"
#include "scratch.h"
#include "test_support.h"
#include "worker_thread.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

Q_DECLARE_METATYPE(LinearLightReading)
Q_DECLARE_METATYPE(std::optional<LinearLightReading>)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(ImageSettings)
Q_DECLARE_METATYPE(JapaneseFaces)

namespace {

// A conversion that must end by itself gets the tool's own time limit: on a busy machine, and
// under Wine above all, starting the converter alone can take seconds. Rows about the limit
// give a short one.
constexpr int own_limit_ms = 120000;

// The font an EPS names, drawn with a face of a collection; the stand-in converter is told which
// faces' files Ghostscript cannot load ("unloadable").
const QByteArray shop_font = "ShopMincho-Regular-90ms-RKSJ-H";
QByteArray eps_naming_shop_font(const QByteArray& directives) {
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%DocumentNeededResources: font " + shop_font +
           "\n%%BoundingBox: 0 0 100 100\n" + directives + "\n";
}

// The paths under /fonts/ are invented and no test here creates them. A face is identified by file
// and index together, since two faces of a collection share one path.
JapaneseFace face(const QString& file, int index, const QString& postscript_name,
                  const QString& name, JapaneseStyle style) {
    JapaneseFace face;
    face.path = QStringLiteral("/fonts/") + file;
    face.index = index;
    face.postscript_name = postscript_name;
    face.name = name;
    face.style = style;
    return face;
}

// The shop's collection, whose second face is the font itself, and Debian's IPA fonts.
JapaneseFaces shop_and_ipa_faces() {
    JapaneseFaces faces;
    // The order and the indexes matter to the rows below: mid(0, 2) takes the two shop faces,
    // mid(1, 1) takes Shop Mincho alone, and the directive "unloadable shop.ttc 1" means the
    // second entry. Inserting or moving a face changes what those rows test.
    faces.faces = {face("shop.ttc", 0, "ShopGothic-Regular", "Shop Gothic", JapaneseStyle::Gothic),
                   face("shop.ttc", 1, "ShopMincho-Regular", "Shop Mincho", JapaneseStyle::Mincho),
                   face("ipam.ttf", 0, "IPAMincho", "IPA明朝", JapaneseStyle::Mincho),
                   face("ipag.ttf", 0, "IPAGothic", "IPAゴシック", JapaneseStyle::Gothic)};
    return faces;
}

// Gives a conversion a fixed list of faces in place of the fonts installed on the machine, so the
// expected log lines do not depend on the system.
ConverterSetup setup_with(const JapaneseFaces& faces, int limit_ms = own_limit_ms) {
    ConverterSetup setup{FAKE_MAGICK, launch_options_for_this_system(),
                         std::chrono::milliseconds(limit_ms)};
    // The list is captured by value: the lookup is held by a shared pointer in the setup and may
    // be asked after this function's argument has gone out of scope.
    setup.japanese_faces = std::make_shared<JapaneseFaceLookup>([faces] { return faces; });
    return setup;
}

} // namespace

// Qt Test calls the private slots in the order declared and runs a slot once for every row its
// "_data" partner adds. The tests share the process environment and the redirected temporary
// folder, so a leftover from one conversion would show up as a failure in a later one.
class TestConversion : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void command_data();
    void command();
    void linear_light_operations_data();
    void linear_light_operations();
    void probe_answer_data();
    void probe_answer();
    void records_the_command_data();
    void records_the_command();
    void linked_source_through_stand_in();
    void scratch_left_clean_data();
    void scratch_left_clean();
    void excerpt_data();
    void excerpt();
    void kept_error_text_data();
    void kept_error_text();
    void temporary_name_replaced_data();
    void temporary_name_replaced();
    void stop_request();
    void page_past_the_disk_limit();
    void stopped_before_the_converter_data();
    void stopped_before_the_converter();
    void target_that_cannot_be_replaced();
    void handed_to_ghostscript_data();
    void handed_to_ghostscript();
    void scratch_folder_placed_data();
    void scratch_folder_placed();
    void face_ghostscript_cannot_load_data();
    void face_ghostscript_cannot_load();
    void second_run_within_the_time_limit();

  private:
    // Created with the test object, before the temporary folder is redirected, and removed with
    // everything in it when the object is destroyed.
    QTemporaryDir scratch_root;
    QString private_tmp;
};

// Runs before the other slots. The variable is set for the whole process, so converters started
// later inherit it too.
void TestConversion::initTestCase() {
    QVERIFY(scratch_root.isValid());
    // The converter's scratch folders land here, so the tests can see that none remains.
    private_tmp = scratch_root.filePath("tmp");
    // The folder has to exist before the variable points to it, because a temporary folder cannot
    // be created inside a missing parent.
    QVERIFY(QDir().mkpath(private_tmp));
    qputenv(temp_variable(), QFile::encodeName(private_tmp));
}

// Each row pairs directives with the outcome and the whole log line. The line is a regular
// expression, hence the escaped dots, and the word JPG in it stands for the target path, which is
// not known until the test has made its folder.
void TestConversion::outcomes_data() {
    QTest::addColumn<QByteArray>("directives");
    QTest::addColumn<QString>("program");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("line"); // a regular expression for the whole line
    QTest::addColumn<int>("limit_ms");

    const QString fake = QStringLiteral(FAKE_MAGICK);
    // A thousand characters in two letters, so the cut can be located: the first 200 are 120 times
    // "a" followed by 80 times "b". The row wraps them in blank lines, which must be dropped
    // before the 200 are counted.
    const QString long_text = QString(120, u'a') + QString(880, u'b');
    // The three seconds in the message are the 3000 ms given by the rows that use this line; the
    // two have to change together.
    const QString limit_line =
        QStringLiteral("✗ エラー: plan\\.eps - 3秒以内に終わらなかったため、変換を中止しました。");

    QTest::newRow("exit 0") << QByteArray() << fake << Outcome::Completed << "✓ 完了: plan\\.eps"
                            << own_limit_ms;
    QTest::newRow("exit 1, silent") << QByteArray("exit 1") << fake << Outcome::Failed
                                    << "✗ 失敗: plan\\.eps - " << own_limit_ms;
    QTest::newRow("exit 1 with error text")
        << QByteArray("stderr \\n  no decode delegate\\n\nexit 1") << fake << Outcome::Failed
        << "✗ 失敗: plan\\.eps - no decode delegate" << own_limit_ms;
    QTest::newRow("1,000 characters between blank lines")
        << ("stderr \\n\\n" + long_text.toUtf8() + "\\n\\n\nexit 3") << fake << Outcome::Failed
        << "✗ 失敗: plan\\.eps - " + long_text.left(200) << own_limit_ms;
    QTest::newRow("10 MB on both pipes") << QByteArray("flood 10") << fake << Outcome::Completed
                                         << "✓ 完了: plan\\.eps" << own_limit_ms;
    QTest::newRow("killed by a signal")
        << QByteArray("stderr dying\nsignal") << fake << Outcome::Failed
        << "✗ 失敗: plan\\.eps - dying" << own_limit_ms;
    QTest::newRow("missing program") << QByteArray() << "/nonexistent/magick" << Outcome::Error
                                     << "✗ エラー: plan\\.eps - .+" << own_limit_ms;
    QTest::newRow("hang past the limit")
        << QByteArray("partial\nsleep 60000") << fake << Outcome::Error << limit_line << 3000;
    // The converter leaves a child that hangs as well. Ending the converter alone would leave that
    // child in the process id file, where the last check of the test would find it alive.
    QTest::newRow("hang with a hanging child")
        << QByteArray("child\nsleep 60000") << fake << Outcome::Error << limit_line << 3000;
    // The converter has exited with 0 while its child still holds the output pipes open. Waiting
    // for the pipes to close would last until the 120 s limit, so the 6 s bound in the test shows
    // that the exit itself decides. The child must be gone afterwards too.
    QTest::newRow("child holds the pipes after exit")
        << QByteArray("child") << fake << Outcome::Completed << "✓ 完了: plan\\.eps"
        << own_limit_ms;
    // An exit code of 0 is not enough for success: with no output written the result is Error, and
    // the old JPEG stays.
    QTest::newRow("exit 0 without output")
        << QByteArray("nowrite") << fake << Outcome::Error
        << "✗ エラー: plan\\.eps - 変換は終了しましたが、出力ファイルが書き込まれませんでした。"
        << own_limit_ms;
    QTest::newRow("half an output, then exit 1")
        << QByteArray("partial\nexit 1") << fake << Outcome::Failed << "✗ 失敗: plan\\.eps - "
        << own_limit_ms;
    // The converter knows its temporary output name and complains about that one. The log line
    // must name the JPEG the user asked for instead.
    QTest::newRow("error names the output file")
        << QByteArray("stderr no images defined `{output}'\nexit 1") << fake << Outcome::Failed
        << "✗ 失敗: plan\\.eps - no images defined `JPG'" << own_limit_ms;
}

// Converts one file over an existing JPEG and checks the result from four sides: the log line, the
// time taken, what is left on disk and which processes still live.
void TestConversion::outcomes() {
    QFETCH(QByteArray, directives);
    QFETCH(QString, program);
    QFETCH(Outcome, outcome);
    QFETCH(QString, line);
    QFETCH(int, limit_ms);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath("plan.eps");
    const QString jpg = dir.filePath("out/plan.jpg");
    const QString pids = dir.filePath("pids");
    QVERIFY(write_file(source, directives));
    QVERIFY(QDir().mkpath(dir.filePath("out")));
    // Old content in the target shows the difference between a JPEG that was replaced and one that
    // was left alone; a failed conversion must keep these three bytes.
    QVERIFY(write_file(jpg, "OLD"));
    qputenv("FAKE_MAGICK_PIDS", QFile::encodeName(pids));

    const ConverterSetup setup{program, launch_options_for_this_system(),
                               std::chrono::milliseconds(limit_ms)};
    QElapsedTimer clock;
    clock.start();
    const ConversionResult result = convert_on_a_worker_thread(
        source, jpg, [] { return ImageSettings{}; }, setup);
    const qint64 elapsed = clock.elapsed();
    qunsetenv("FAKE_MAGICK_PIDS");

    QCOMPARE(result.outcome, outcome);
    // Filled in before the pattern is compiled, and escaped, because a path holds dots and, on
    // Windows, backslashes that a regular expression would read as its own signs.
    line.replace("JPG", QRegularExpression::escape(jpg));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(line))
                 .match(result.log_line)
                 .hasMatch(),
             qPrintable(result.log_line.left(300)));
    // Covers two cases at once: rows with a 3000 ms limit get another 3 s for ending the process
    // tree, and rows with the 120 s limit prove that they ended by themselves and did not wait for
    // it.
    QVERIFY2(elapsed < 6000, qPrintable(QString::number(elapsed)));
    // Only a clean conversion replaces the old file; no temporary file remains either way.
    QCOMPARE(read_file(jpg), outcome == Outcome::Completed ? QByteArray(1000, 'J') : "OLD");
    // Hidden files are listed too, so a temporary output whose name starts with a dot would also
    // be noticed.
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"plan.jpg"});
    QCOMPARE(QDir(private_tmp).entryList({"psd2jpg-*"}, QDir::AllEntries | QDir::Hidden),
             QStringList());
    // An empty answer means that no process listed in the file is still running, the converter's
    // child included.
    QCOMPARE(first_still_alive(pids), QByteArray());
}

// The expected vectors are written out in full because the order is part of the rule. For an EPS,
// "-density" stands before the source, since ImageMagick applies a setting to images read after
// it; a PSD gets no density at all, though its settings carry one.
void TestConversion::command_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("output");
    QTest::addColumn<ImageSettings>("settings");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("upper-case PSD")
        << "Cover.PSD"
        << "/o/Cover.jpg" << ImageSettings{90, 300}
        << QStringList{"magick",   "./Cover.PSD[0]", "-background", "white",
                       "-flatten", "-quality",       "90",          "/o/Cover.jpg"};
    QTest::newRow("EPS") << "plan.eps"
                         << "/o/plan.jpg" << ImageSettings{90, 300}
                         << QStringList{"magick",      "-density",   "300",      "./plan.eps[0]",
                                        "-background", "white",      "-flatten", "-quality",
                                        "90",          "/o/plan.jpg"};
    QTest::newRow("upper-case EPS")
        << "X.EPS"
        << "/o/X.jpg" << ImageSettings{10, 600}
        << QStringList{"magick", "-density", "600",      "./X.EPS[0]", "-background",
                       "white",  "-flatten", "-quality", "10",         "/o/X.jpg"};
    // ImageMagick reads "%d" in a file name as a place for a number, so a percent sign is doubled
    // both in the source and in the output, folders included: "/50%/p%d.jpg" becomes
    // "/50%%/p%%d.jpg".
    QTest::newRow("percent in PSD and output")
        << "p%d.psd"
        << "/50%/p%d.jpg" << ImageSettings{55, 72}
        << QStringList{"magick",   "./p%%d.psd[0]", "-background", "white",
                       "-flatten", "-quality",      "55",          "/50%%/p%%d.jpg"};
    QTest::newRow("percent in EPS")
        << "p%d.eps"
        << "/o/p.jpg" << ImageSettings{90, 72}
        << QStringList{"magick",   "-density", "72", "./p%%d.eps[0]", "-background", "white",
                       "-flatten", "-quality", "90", "/o/p.jpg"};
    // The "./" in front of the source keeps "-x.psd" from being taken for an option.
    QTest::newRow("leading dash") << "-x.psd"
                                  << "/o/-x.jpg" << ImageSettings{90, 300}
                                  << QStringList{"magick", "./-x.psd[0]", "-background",
                                                 "white",  "-flatten",    "-quality",
                                                 "90",     "/o/-x.jpg"};
}

// Builds the vector without starting anything. No file exists under /in, so the kind of source has
// to follow from the name alone, in upper or lower case.
void TestConversion::command() {
    QFETCH(QString, name);
    QFETCH(QString, output);
    QFETCH(ImageSettings, settings);
    QFETCH(QStringList, expected);
    const SourceKind kind = source_kind("/in/" + name);
    QCOMPARE(
        build_command(kind, "magick", source_argument(name), output_argument(output), settings),
        expected);
}

// Colour modes are given by number: 3 is RGB, 1 greyscale, 4 CMYK and 2 indexed, as the row names
// say. The last two expect an empty list, whatever the reading.
void TestConversion::linear_light_operations_data() {
    QTest::addColumn<int>("colour_mode");
    QTest::addColumn<LinearLightReading>("reading");
    QTest::addColumn<QStringList>("expected");
    // Values read as stored are still linear. "-set colorspace RGB" relabels them as linear
    // without touching a pixel, and "-colorspace sRGB" then does the conversion. In the opposite
    // order nothing would tell ImageMagick that the values were linear. The profile goes last, as
    // it would no longer describe the converted pixels.
    QTest::newRow("RGB, read as stored")
        << 3 << LinearLightReading::AsStored
        << QStringList{"-set", "colorspace", "RGB", "-colorspace", "sRGB", "+profile", "icc"};
    QTest::newRow("greyscale, read as stored")
        << 1 << LinearLightReading::AsStored
        << QStringList{"-set", "colorspace", "LinearGray", "-colorspace",
                       "Gray", "+profile",   "icc"};
    // Here the values were already encoded on reading, so a second conversion would brighten the
    // picture; dropping the profile is all that remains.
    QTest::newRow("RGB, encoded as read")
        << 3 << LinearLightReading::Encoded << QStringList{"+profile", "icc"};
    QTest::newRow("greyscale, encoded as read")
        << 1 << LinearLightReading::Encoded << QStringList{"+profile", "icc"};
    QTest::newRow("CMYK") << 4 << LinearLightReading::AsStored << QStringList{};
    QTest::newRow("indexed") << 2 << LinearLightReading::Encoded << QStringList{};
}

void TestConversion::linear_light_operations() {
    QFETCH(int, colour_mode);
    QFETCH(LinearLightReading, reading);
    QFETCH(QStringList, expected);
    // The leading "::" is needed: this slot has the same name as the function under test and would
    // hide it.
    QCOMPARE(::linear_light_operations(colour_mode, reading), expected);
    // They go between the source and the flattening.
    const QStringList whole =
        QStringList{"magick", "./h.psd[0]"} + expected +
        QStringList{"-background", "white", "-flatten", "-quality", "90", "/o/h.jpg"};
    // The empty braces pass default settings, whose quality is the 90 in the expected vector. The
    // extra operations must come before "-flatten", so that the layers are blended with the white
    // background after the conversion.
    QCOMPARE(build_command(SourceKind::Psd, "magick", "./h.psd[0]", "/o/h.jpg", {}, expected),
             whole);
}

// Each row is a whole binary PGM as the probe would return it: a header, then 8 × 8 = 64 one-byte
// samples. Anything that does not fit this form must give an empty optional and not a guess.
void TestConversion::probe_answer_data() {
    QTest::addColumn<QByteArray>("pgm");
    QTest::addColumn<std::optional<LinearLightReading>>("expected");
    const QByteArray header = "P5\n8 8\n255\n";
    QTest::newRow("as stored") << header + QByteArray(64, 55)
                               << std::optional(LinearLightReading::AsStored);
    QTest::newRow("encoded") << header + QByteArray(64, char(128))
                             << std::optional(LinearLightReading::Encoded);
    // A PGM header may separate its fields with other white space than line feeds, but exactly one
    // such character stands before the pixels. Skipping more there could swallow samples.
    QTest::newRow("other white space") << QByteArray("P5 8\t8\r\n255 ") + QByteArray(64, char(127))
                                       << std::optional(LinearLightReading::Encoded);
    // With a maximum of 65535 a sample takes two bytes, hence 128 bytes for the same 64 pixels.
    // Read as single bytes they would look like the "as stored" row, so the maximum has to be
    // checked.
    QTest::newRow("16-bit") << QByteArray("P5\n8 8\n65535\n") + QByteArray(128, 55)
                            << std::optional<LinearLightReading>();
    QTest::newRow("no pixels") << header << std::optional<LinearLightReading>();
    // P6 is the colour format with three samples a pixel, 192 bytes here. Its header is otherwise
    // the same, so the first two characters decide.
    QTest::newRow("not a PGM") << QByteArray("P6\n8 8\n255\n") + QByteArray(192, 55)
                               << std::optional<LinearLightReading>();
    QTest::newRow("empty") << QByteArray() << std::optional<LinearLightReading>();
}

void TestConversion::probe_answer() {
    QFETCH(QByteArray, pgm);
    QFETCH(std::optional<LinearLightReading>, expected);
    QCOMPARE(reading_of_probe(pgm), expected);
}

void TestConversion::records_the_command_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("output_folder");
    QTest::addColumn<QString>("source_argument");

    // The name the converter is given when the real one would be misread. It keeps the suffix,
    // which tells ImageMagick the format, and in the same case as the source: the row for
    // "-flatten.PSD" expects "psd2jpg-source.PSD".
    const QString stand_in_psd = "./psd2jpg-source.psd[0]";
    const QString stand_in_eps = "./psd2jpg-source.eps[0]";
    QTest::newRow("plain") << "in"
                           << "Cover.PSD"
                           << "out"
                           << "./Cover.PSD[0]";
    // Each must arrive as one argument, through Windows' command-line quoting too.
    QTest::newRow("spaces and Japanese") << "client files/出力 先"
                                         << "表紙 案 2.psd"
                                         << "out dir/結果"
                                         << "./表紙 案 2.psd[0]";
    QTest::newRow("parentheses") << "in (v2) [1] %d"
                                 << "a (b) c.eps"
                                 << "out (v2) [1] %d"
                                 << "./a (b) c.eps[0]";
    // ImageMagick would read these as patterns, options or file lists: a plain-named stand-in
    // in the scratch folder is given instead.
    QTest::newRow("percent") << "in"
                             << "原寸100%.psd"
                             << "out" << stand_in_psd;
    QTest::newRow("brackets and braces") << "in"
                                         << "a [b] {c} .eps"
                                         << "out" << stand_in_eps;
    QTest::newRow("leading dash") << "in"
                                  << "-flatten.PSD"
                                  << "out"
                                  << "./psd2jpg-source.PSD[0]";
    QTest::newRow("at sign and tilde") << "in"
                                       << "@list ~home.eps"
                                       << "out" << stand_in_eps;
#ifndef Q_OS_WIN
    // Windows allows none of these in a name.
    QTest::newRow("quotes and a backslash") << "in"
                                            << "it's \"final\" \\ v2.eps"
                                            << "out"
                                            << "./it's \"final\" \\ v2.eps[0]";
    QTest::newRow("wildcards") << "in"
                               << "s*?.psd"
                               << "out" << stand_in_psd;
#endif
}

// Follows the arguments through a real process start, quoting included, and reads back what the
// converter received. The record also shows the folder it ran in.
void TestConversion::records_the_command() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, output_folder);
    QFETCH(QString, source_argument);
    QTemporaryDir dir;
    const QString source = dir.filePath(folder + "/" + name);
    QVERIFY(QDir().mkpath(dir.filePath(folder)));
    QVERIFY(QDir().mkpath(dir.filePath(output_folder)));
    QVERIFY(write_file(source));
    const QString record = dir.filePath("record");
    const ScopedVariable record_variable("FAKE_MAGICK_RECORD", record);

    int reads = 0;
    const ConverterSetup setup{FAKE_MAGICK, {}, std::chrono::milliseconds(own_limit_ms)};
    const auto settings = [&reads] {
        ++reads;
        // The first call answers with quality 42 and any further one with 0. Together with the
        // count below this proves that the settings are read once for a file and that this reading
        // reaches the command.
        return ImageSettings{reads == 1 ? 42 : 0, 100};
    };
    const QString jpg = dir.filePath(output_folder + "/" + stem(name) + ".jpg");
    const ConversionResult result = convert_on_a_worker_thread(source, jpg, settings, setup);
    QCOMPARE(result.log_line, QStringLiteral("✓ 完了: ") + name);
    QCOMPARE(reads, 1);
    QCOMPARE(read_file(jpg), QByteArray(1000, 'J'));
    QVERIFY(QFile::exists(source));

    // The record joins its fields with the control character 0x1F, which the test names do not
    // contain, so spaces and quotes inside an argument cannot split it.
    const QStringList fields = QString::fromUtf8(read_file(record)).trimmed().split(u'\x1f');
    const bool psd = source_kind(name) == SourceKind::Psd;
    // The first field is the working folder and the program name is not recorded. A PSD gives the
    // folder and 7 arguments, 8 fields with the source at index 1; an EPS adds "-density" and its
    // value, giving 10 with the source at index 3.
    QCOMPARE(fields.size(), psd ? 8 : 10);
    QCOMPARE(fields[psd ? 1 : 3], source_argument);
    // The converter runs beside the source, or beside its stand-in in its own scratch folder,
    // which is gone afterwards with the stand-in.
    const QString working_folder = QDir(fields[0]).canonicalPath();
    if (source_argument.contains("psd2jpg-source")) {
        // QDir::canonicalPath() returns an empty string for a folder that does not exist, so this
        // line states that the scratch folder is gone. Its former parent can then be compared by
        // text alone.
        QCOMPARE(working_folder, QString());
        QCOMPARE(QFileInfo(fields[0]).absolutePath(), QDir(private_tmp).absolutePath());
    } else {
        QCOMPARE(working_folder, QDir(dir.filePath(folder)).canonicalPath());
    }
    QCOMPARE(QDir(private_tmp).entryList({"psd2jpg-*"}, QDir::AllEntries), QStringList());
    // Counted from the end, where quality and output stand for both kinds of source.
    QCOMPARE(fields[fields.size() - 2], QStringLiteral("42"));
    // The converter writes a plain temporary name in the target folder, never jpg_path itself.
    const QFileInfo written(QString(fields.last()).replace("%%", "%"));
    QVERIFY(written.isAbsolute());
    // Both sides are made canonical because the temporary folder may itself be reached through a
    // symbolic link.
    QCOMPARE(QDir(written.absolutePath()).canonicalPath(),
             QDir(dir.filePath(output_folder)).canonicalPath());
    QVERIFY2(
        QRegularExpression("^psd2jpg-[A-Za-z0-9]+\\.jpg$").match(written.fileName()).hasMatch(),
        qPrintable(written.fileName()));
}

void TestConversion::linked_source_through_stand_in() {
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes shortcuts on Windows, not symbolic links");
#else
    // A relative link that a second name in the scratch folder must not copy as it is.
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("in")));
    QVERIFY(write_file(dir.filePath("art.psd")));
    const QString source = dir.filePath("in/p%d.psd");
    QVERIFY(QFile::link("../art.psd", source));
    const ConverterSetup setup{FAKE_MAGICK, {}, std::chrono::milliseconds(own_limit_ms)};
    const ConversionResult result = convert_on_a_worker_thread(
        source, dir.filePath("in/p%d.jpg"), [] { return ImageSettings{}; }, setup);
    QCOMPARE(result.log_line, QStringLiteral("✓ 完了: p%d.psd"));
    QVERIFY(QFileInfo(source).isSymLink());
#endif
}

void TestConversion::scratch_left_clean_data() {
    QTest::addColumn<bool>("run_folder"); // the run's own, or one per conversion
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("directives");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("limit_ms");

    // The same four endings are run with a scratch folder shared by the run and with one made for
    // the conversion, as clearing a shared folder and deleting a private one are different work.
    for (const bool run_folder : {true, false}) {
        const char* mode = run_folder ? "run's folder" : "own folder";
        QTest::addRow("%s: clean exit", mode) << run_folder << "plan.eps" << QByteArray("scratch")
                                              << Outcome::Completed << own_limit_ms;
        QTest::addRow("%s: killed at the limit", mode)
            << run_folder << "plan.eps" << QByteArray("scratch\nsleep 60000") << Outcome::Error
            << 1000;
        QTest::addRow("%s: error text", mode)
            << run_folder << "plan.eps" << QByteArray("stderr broken file\nexit 1")
            << Outcome::Failed << own_limit_ms;
        QTest::addRow("%s: stand-in", mode)
            << run_folder << "p%d.psd" << QByteArray("scratch\nexit 1") << Outcome::Failed
            << own_limit_ms;
    }
}

void TestConversion::scratch_left_clean() {
    QFETCH(bool, run_folder);
    QFETCH(QString, name);
    QFETCH(QByteArray, directives);
    QFETCH(Outcome, outcome);
    QFETCH(int, limit_ms);
    QTemporaryDir dir;
    QVERIFY(write_file(dir.filePath(name), directives));
    ConverterSetup setup{FAKE_MAGICK, launch_options_for_this_system(),
                         std::chrono::milliseconds(limit_ms)};
    // Without a run folder the setup's field stays empty, and the conversion makes its own folder
    // under the redirected temporary one, where the last check looks for it.
    if (run_folder) {
        setup.scratch_folder = dir.filePath("scratch");
        QVERIFY(QDir().mkpath(setup.scratch_folder));
    }
    const ConversionResult result = convert_on_a_worker_thread(
        dir.filePath(name), dir.filePath(stem(name) + ".jpg"), [] { return ImageSettings{}; },
        setup);
    QCOMPARE(result.outcome, outcome);
    QVERIFY(QFile::exists(dir.filePath(name)));
    // Nothing is left in the run's folder but the converter's error file, emptied for the next.
    if (run_folder) {
        for (const QFileInfo& left :
             QDir(setup.scratch_folder)
                 .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            QCOMPARE(left.fileName(), standard_error_file_name());
            // The size matters as much as the name: text left by "broken file" could otherwise be
            // reported for the next file converted in the same folder.
            QCOMPARE(left.size(), 0);
        }
    }
    QCOMPARE(QDir(private_tmp).entryList({"psd2jpg-*"}, QDir::AllEntries), QStringList());
}

void TestConversion::excerpt_data() {
    QTest::addColumn<QByteArray>("standard_error");
    QTest::addColumn<QString>("excerpt");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("white space only") << QByteArray(" \r\n\t\n") << QString();
    // A CR LF pair and a lone CR both become one line feed, and the line end at the close is
    // dropped.
    QTest::newRow("windows line ends") << QByteArray("a\r\nb\rc\r\n") << "a\nb\nc";
    const QString japanese = QString(250, QChar(0x753B)); // 画, three bytes in UTF-8
    // 250 characters make 750 bytes. The excerpt keeps 200 characters, which are 600 bytes; a
    // limit counted in bytes would stop after 66.
    QTest::newRow("characters, not bytes") << japanese.toUtf8() << japanese.left(200);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    // The emoji is the 200th character but fills UTF-16 units 200 and 201. Cutting at 200 units
    // would leave half a pair, while the expected text is 201 units long and lacks just the "b".
    QTest::newRow("pair at the cut")
        << (QString(199, u'a') + emoji + "b").toUtf8() << QString(199, u'a') + emoji;
    QTest::newRow("short text whole")
        << QByteArray("  improper image header  ") << "improper image header";
    // ImageMagick writes names in UTF-8 on every system, Windows included.
    QTest::newRow("UTF-8 name") << QStringLiteral("unable to open `原寸100%.psd'").toUtf8()
                                << QStringLiteral("unable to open `原寸100%.psd'");
    const QByteArray shift_jis("\x89\xE6\x91\x9C.psd"); // 画像.psd, not valid UTF-8
    // The expected text is computed with the system's own decoding, so the row holds whatever the
    // local encoding is.
    QTest::newRow("not UTF-8: the system's encoding")
        << shift_jis << QString::fromLocal8Bit(shift_jis);
}

void TestConversion::excerpt() {
    QFETCH(QByteArray, standard_error);
    QFETCH(QString, excerpt);
    QCOMPARE(stderr_excerpt(standard_error), excerpt);
}

void TestConversion::kept_error_text_data() {
    QTest::addColumn<QByteArray>("written"); // by the converter
    QTest::addColumn<QByteArray>("kept");
    const qint64 part = kept_error_part;
    QTest::newRow("short: whole") << QByteArray("no decode delegate\n")
                                  << QByteArray("no decode delegate\n");
    // The boundary case: text of exactly twice the part size fits and must come back without the
    // ellipsis.
    const QByteArray exactly(2 * part, 'x');
    QTest::newRow("the most kept whole") << exactly << exactly;
    // ImageMagick's reason first, a resource limit's message last, a flood between.
    QByteArray lines = "magick: no decode delegate\n";
    // Grows the text to at least four parts, so a middle section is certain to be dropped.
    while (lines.size() < 4 * part)
        lines += "%stderr written in a loop\n";
    lines += "cache resources exhausted\n";
    // The beginning ends at the last line feed within the first part, and that line feed is left
    // out because the separator brings its own. The end is the last part minus everything up to
    // its first line feed, since it may start in the middle of a line.
    const QByteArray head = lines.left(lines.lastIndexOf('\n', part - 1));
    const QByteArray end = lines.right(part);
    QTest::newRow("whole lines from the beginning and the end")
        << lines << head + "\n…\n" + end.mid(end.indexOf('\n') + 1);
    // One line of three-byte characters: cut between characters.
    const QByteArray japanese = QString(3 * part, QChar(0x753B)).toUtf8();
    const QByteArray kanji = QString(QChar(0x753B)).toUtf8();
    // With no line end to cut at, the cut falls between characters. Integer division gives the
    // whole three-byte characters that fit: a part of 1000 bytes would keep 333 of them, 999
    // bytes, on either side.
    QTest::newRow("no line ends, UTF-8")
        << japanese << kanji.repeated(part / 3) + "\n…\n" + kanji.repeated(part / 3);
}

// A converter's error text, however long, is kept bounded and readable.
void TestConversion::kept_error_text() {
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, kept);
    QBuffer text(&written);
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QByteArray found = kept_standard_error(text);
    QCOMPARE(found.size(), kept.size());
    QCOMPARE(found, kept);
    // The 5 is the separator in UTF-8: two line feeds and three bytes for the ellipsis.
    QVERIFY(found.size() <= 2 * kept_error_part + 5);
    // A character cut in half would decode to the replacement character, so this holds for any cut
    // the rows above produce.
    QVERIFY(!decode_standard_error(found).contains(QChar::ReplacementCharacter));
}

void TestConversion::temporary_name_replaced_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("temporary");
    QTest::addColumn<QString>("replaced");

    const QString jpg = "/w/100%/x.jpg";
    QTest::newRow("as given") << "no images defined `/w/out/psd2jpg-tz1SFE.jpg'"
                              << "/w/out/psd2jpg-tz1SFE.jpg"
                              << "no images defined `" + jpg + "'";
    // The command doubles percent signs in the output path, and an error message may quote it in
    // that form. The doubled spelling must be recognised as the same path and the result must show
    // the plain one.
    QTest::newRow("percent doubled") << "no images defined `/w/100%%/psd2jpg-tz1SFE.jpg'"
                                     << "/w/100%/psd2jpg-tz1SFE.jpg"
                                     << "no images defined `" + jpg + "'";
    // On Windows this text has backslashes; elsewhere it equals the path as given and repeats the
    // first row.
    QTest::newRow("native separators")
        << "unable to open `" + QDir::toNativeSeparators("/w/o/psd2jpg-tz1SFE.jpg") + "'"
        << "/w/o/psd2jpg-tz1SFE.jpg"
        << "unable to open `" + jpg + "'";
    // A bare file name is replaced by the bare name of the JPEG, not by its full path, and at each
    // place it occurs.
    QTest::newRow("bare name, twice") << "psd2jpg-tz1SFE.jpg: no encoder for psd2jpg-tz1SFE.jpg"
                                      << "/w/o/psd2jpg-tz1SFE.jpg"
                                      << "x.jpg: no encoder for x.jpg";
    QTest::newRow("other names untouched") << "psd2jpg-other.jpg"
                                           << "/w/o/psd2jpg-tz1SFE.jpg"
                                           << "psd2jpg-other.jpg";
}

void TestConversion::temporary_name_replaced() {
    QFETCH(QString, text);
    QFETCH(QString, temporary);
    QFETCH(QString, replaced);
    QCOMPARE(replace_private_name(text, temporary, "/w/100%/x.jpg"), replaced);
}

void TestConversion::stop_request() {
    QTemporaryDir dir;
    const QString source = dir.filePath("slow.psd");
    const QString jpg = dir.filePath("slow.jpg");
    QVERIFY(write_file(source, "partial\nchild\nsleep 60000"));
    QVERIFY(write_file(jpg, "OLD"));
    const QString pids = dir.filePath("pids");
    qputenv("FAKE_MAGICK_PIDS", QFile::encodeName(pids));

    // Asked to stop once the converter and its child run: a loaded machine, Wine above all,
    // may take longer than any fixed wait to start them.
    std::atomic<bool> stop{false};
    QElapsedTimer clock;
    // The wait is bounded: 10 ms a round for hang_limit_ms / 10 rounds, so a converter that does
    // not start cannot hang the test. Two lines in the file mean that the converter and its child
    // have both reported.
    std::thread requester([&stop, &clock, pids] {
        for (int i = 0; i < hang_limit_ms / 10 && read_file(pids).count('\n') < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Started before the flag is set, so the measured time includes the whole reaction. The
        // test reads the clock after join(), when this thread no longer touches it.
        clock.start();
        stop = true;
    });
    // The limit is far beyond the one second allowed below, so the time limit cannot be what ended
    // the conversion.
    const ConverterSetup setup{FAKE_MAGICK, {}, std::chrono::seconds(100)};
    const ConversionResult result = convert_on_a_worker_thread(
        source, jpg, [] { return ImageSettings{}; }, setup, &stop);
    requester.join();
    qunsetenv("FAKE_MAGICK_PIDS");

    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // Shows that both processes really ran. Without it the check for survivors would also pass if
    // the wait above had simply run out.
    QCOMPARE(read_file(pids).count('\n'), 2);
    QCOMPARE(result.outcome, Outcome::Error);
    QCOMPARE(read_file(jpg), QByteArray("OLD"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             (QStringList{"pids", "slow.jpg", "slow.psd"}));
    QCOMPARE(first_still_alive(pids), QByteArray());
}

// The page Ghostscript renders for ImageMagick lies in the converter's temporary folder,
// outside ImageMagick's own disk limit: the drive is watched while the converter runs.
void TestConversion::page_past_the_disk_limit() {
    QTemporaryDir dir;
    const QString source = dir.filePath("page.eps");
    const QString jpg = dir.filePath("page.jpg");
    QVERIFY(write_file(source, "scratch 64\nsleep 60000"));
    QVERIFY(write_file(jpg, "OLD"));
    const QString pids = dir.filePath("pids");
    qputenv("FAKE_MAGICK_PIDS", QFile::encodeName(pids));

    // A 10 GiB drive with 96 MiB free, less what the folder holds: half of it may go.
    const DiskSpace at_start{qint64(96) << 20, qint64(10) << 30, "T:\\"};
    ConverterSetup setup{FAKE_MAGICK, {}, std::chrono::seconds(100)};
    // Stands in for the system's answer about the drive. It adds up the files actually in the
    // folder at each call, so the reported free space falls as the converter writes and no real
    // drive has to be filled.
    setup.disk_space = [at_start](const QString& folder) {
        qint64 used = 0;
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            used += files.nextFileInfo().size();
        return DiskSpace{at_start.available - used, at_start.total, at_start.root};
    };
    const ConversionResult result = convert_on_a_worker_thread(
        source, jpg, [] { return ImageSettings{}; }, setup);
    qunsetenv("FAKE_MAGICK_PIDS");

    QCOMPARE(result.outcome, Outcome::Error);
    // The message is built from the space at the start, not from what was left when the converter
    // was ended.
    QCOMPARE(result.log_line, error_line("page.eps", disk_limit_detail(at_start)));
    QCOMPARE(read_file(jpg), QByteArray("OLD"));
    QCOMPARE(QDir(private_tmp).entryList({"psd2jpg-*"}, QDir::AllEntries | QDir::Hidden),
             QStringList());
    QCOMPARE(first_still_alive(pids), QByteArray());
}

void TestConversion::stopped_before_the_converter_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("PSD") << "plan.psd" << QByteArray();
    QByteArray fonts = "%!PS-Adobe-3.0 EPSF-3.0\n%%DocumentFonts: Font0";
    // Names fonts 0 to 39999, one continuation line each, so there is a long header to work
    // through before a converter could start; the stop request has to be honoured in that stretch
    // as well.
    for (int i = 1; i < 40000; ++i)
        fonts += "\n%%+ Font" + QByteArray::number(i);
    QTest::newRow("EPS naming many fonts") << "plan.eps" << fonts + '\n';
}

// Set before the file is read (the window is closed as the run reaches it): the file ends as
// stopped at once, no converter started and nothing written.
void TestConversion::stopped_before_the_converter() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(write_file(dir.filePath(name), content));
    const ScopedVariable record("FAKE_MAGICK_RECORD", dir.filePath("record"));
    const std::atomic<bool> stop{true};
    const ConverterSetup setup{FAKE_MAGICK, {}, std::chrono::milliseconds(own_limit_ms)};
    const ConversionResult result = convert_on_a_worker_thread(
        dir.filePath(name), dir.filePath("plan.jpg"), [] { return ImageSettings{}; }, setup, &stop);
    QCOMPARE(result.outcome, Outcome::Error);
    QCOMPARE(result.log_line, error_line(name, QStringLiteral("変換を中止しました。")));
    // Covers two claims with one list: a converter that had started would have left "record", and
    // one that had finished would have left "plan.jpg".
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
}

void TestConversion::target_that_cannot_be_replaced() {
    // A folder where the JPEG should go: the converter succeeds, the move onto it cannot.
    QTemporaryDir dir;
    const QString source = dir.filePath("plan.eps");
    QVERIFY(write_file(source));
    // The file inside keeps the folder from being empty, so it can be neither overwritten nor
    // quietly removed to make room.
    QVERIFY(write_file(dir.filePath("plan.jpg/inside")));
    const ConverterSetup setup{FAKE_MAGICK, {}, std::chrono::milliseconds(own_limit_ms)};
    const ConversionResult result = convert_on_a_worker_thread(
        source, dir.filePath("plan.jpg"), [] { return ImageSettings{}; }, setup);
    QCOMPARE(result.outcome, Outcome::Error);
    QVERIFY2(result.log_line.startsWith(
                 QStringLiteral("✗ エラー: plan.eps - 出力ファイルを保存できませんでした: ")),
             qPrintable(result.log_line));
    // The finished temporary JPEG must be deleted when the move fails, and hidden entries are
    // listed so that it cannot escape notice.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"plan.eps", "plan.jpg"}));
    QVERIFY(QFile::exists(dir.filePath("plan.jpg/inside")));
}

// Outside Windows, letters beyond ASCII, control characters, quotes and percent signs count as not
// handed on intact, while spaces and the symbols of the second row do.
void TestConversion::handed_to_ghostscript_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("intact"); // outside Windows; Windows hands every path on intact
    QTest::newRow("plain") << "/tmp/psd2jpg-Ab3xYz" << true;
    QTest::newRow("spaces and the symbols kept") << "/home/a b/x(1)+[2]{3}~$!,@=#&;\\.tmp" << true;
    QTest::newRow("Japanese") << "/home/山田/tmp" << false;
    QTest::newRow("accented Latin") << "/home/josé/tmp" << false;
    QTest::newRow("control character") << "/tmp/a\tb" << false;
    QTest::newRow("quote") << "/tmp/it's" << false;
    QTest::newRow("percent") << "/tmp/a%db" << false;
}

void TestConversion::handed_to_ghostscript() {
    QFETCH(QString, path);
    QFETCH(bool, intact);
#ifdef Q_OS_WIN
    // One set of rows serves both systems: the expectation is overridden here, not repeated in a
    // second column.
    intact = true;
#endif
    QCOMPARE(handed_to_ghostscript_intact(path), intact);
}

// The rule has two steps: the first parent that can be used and whose path reaches Ghostscript
// intact, or else the first that can be used at all. For "missing, Japanese, plain" this gives
// index 2; on Windows, where the Japanese path is intact as well, it gives 1.
void TestConversion::scratch_folder_placed_data() {
    QTest::addColumn<QStringList>("parents"); // folders under a test folder; "-" missing
    QTest::addColumn<int>("chosen");          // outside Windows; -1: none
    QTest::addColumn<int>("chosen_on_windows");
    QTest::newRow("plain first") << QStringList{"plain", "other"} << 0 << 0;
    QTest::newRow("Japanese, then plain") << QStringList{"一時", "plain"} << 1 << 0;
    QTest::newRow("Japanese only") << QStringList{"一時"} << 0 << 0;
    QTest::newRow("missing, then plain") << QStringList{"-", "plain"} << 1 << 1;
    QTest::newRow("missing, Japanese, plain") << QStringList{"-", "一時", "plain"} << 2 << 1;
    QTest::newRow("Japanese, missing") << QStringList{"一時", "-"} << 0 << 0;
    QTest::newRow("missing only") << QStringList{"-"} << -1 << -1;
}

void TestConversion::scratch_folder_placed() {
    QFETCH(QStringList, parents);
    QFETCH(int, chosen);
    QFETCH(int, chosen_on_windows);
#ifdef Q_OS_WIN
    chosen = chosen_on_windows;
#else
    (void)chosen_on_windows;
#endif
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QStringList paths;
    for (int i = 0; i < parents.size(); ++i) {
        // The index in front keeps the names apart and in order: the parents "-" and "plain"
        // become "0-" and "1plain". A "-" is listed as a path but not created.
        const QString path = root.filePath(QString::number(i) + parents[i]);
        if (parents[i] != "-")
            QVERIFY(QDir().mkpath(path));
        paths.append(path);
    }
    {
        // Held in an inner block so that the folder is deleted at its end; the loop after the
        // block then checks that the parents are empty again.
        const std::unique_ptr<QTemporaryDir> scratch = make_scratch_folder(paths);
        QCOMPARE(scratch->isValid(), chosen >= 0);
        if (chosen >= 0)
            QCOMPARE(QFileInfo(scratch->path()).absolutePath(), paths[chosen]);
        else
            QVERIFY(!scratch->errorString().isEmpty());
        // A folder tried and passed over is not left behind.
        for (int i = 0; i < paths.size(); ++i)
            QCOMPARE(QDir(paths[i]).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(),
                     i == chosen ? 1 : 0);
    }
    for (const QString& path : paths)
        QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestConversion::face_ghostscript_cannot_load_data() {
    QTest::addColumn<QByteArray>("directives");
    QTest::addColumn<JapaneseFaces>("faces");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("line"); // a regular expression for the whole line
    QTest::addColumn<int>("runs");
    const JapaneseFaces shop_and_ipa = shop_and_ipa_faces();
    const QString left_out =
        QStringLiteral("Shop Minchoは、Ghostscriptが読み込めないため使用していません");
    // The pattern quotes the start of the error and lets "[^（]*" take the rest of it. It stops at
    // the full-width bracket, which opens the note about the face left out.
    const QString failure = QStringLiteral("✗ 失敗: plan\\.eps - Error: /invalidfont in findfont"
                                           "\nOperand stack:\n   ShopMincho-Regular-90ms-RKSJ-H"
                                           "\n[^（]*");
    const QByteArray unloadable = "unloadable shop.ttc 1 " + shop_font;
    // Shop Mincho is the font itself and is tried first. With that face refused, the second run
    // takes the other Mincho, IPA明朝, ahead of the Gothic faces.
    QTest::newRow("the next nearest face draws it")
        << unloadable << shop_and_ipa << Outcome::Completed
        << "✓ 完了: plan\\.eps（埋め込まれていないフォント: ShopMincho-Regular → IPA明朝。" +
               left_out + "）"
        << 2;
    JapaneseFaces shop_only = shop_and_ipa;
    shop_only.faces = shop_only.faces.mid(0, 2);
    QTest::newRow("no other face of its style: a Gothic draws it")
        << unloadable << shop_only << Outcome::Completed
        << "✓ 完了: plan\\.eps（埋め込まれていないフォント: ShopMincho-Regular → Shop Gothic。" +
               left_out + "）"
        << 2;
    JapaneseFaces the_face_alone = shop_and_ipa;
    // With its one face left out the second run has no Japanese face at all. The conversion still
    // completes, but the note has to warn that Japanese text is not drawn correctly.
    the_face_alone.faces = the_face_alone.faces.mid(1, 1);
    QTest::newRow("no other face: Ghostscript's own substitute")
        << unloadable << the_face_alone << Outcome::Completed
        << "✓ 完了: plan\\.eps（埋め込まれていないフォント: ShopMincho-Regular。" + left_out +
               "。日本語の書体が見つからないため、日本語の文字は正しく描画されていません）"
        << 2;
    // Both shop faces are refused. The second failure is final, and the note names Shop Mincho
    // alone, the face the second run actually went without.
    QTest::newRow("the next nearest fails too: converted twice at most")
        << unloadable + "\nunloadable shop.ttc 0 " + shop_font << shop_only << Outcome::Failed
        << failure + "（" + left_out + "）" << 2;
    // The error is of the right kind, but Futura-Bold has no face in the map, so leaving one out
    // could change nothing and a second run would be wasted.
    QTest::newRow("findfont fails on a font the map gives no face")
        << QByteArray("stderr Error: /invalidfont in findfont\\nOperand stack:\\n   "
                      "Futura-Bold\\n\nexit 1")
        << shop_and_ipa << Outcome::Failed
        << "✗ 失敗: plan\\.eps - Error: /invalidfont in findfont\nOperand stack:\n   Futura-Bold"
        << 1;
    // The counterpart of the row before: the font is in the map, but the error is not a failure to
    // load it. Both conditions have to hold for a second run.
    QTest::newRow("another error on the map's font")
        << "stderr Error: /undefined in --run--\\nOperand stack:\\n   " + shop_font + "\\n\nexit 1"
        << shop_and_ipa << Outcome::Failed
        << "✗ 失敗: plan\\.eps - Error: /undefined in --run--\nOperand stack:\n   " +
               QString::fromLatin1(shop_font)
        << 1;
    // Without faces there is no map to point the font to the refused file, so the directive does
    // not take effect and the first run completes.
    QTest::newRow("no faces, no map: nothing to leave out")
        << unloadable << JapaneseFaces{} << Outcome::Completed
        << "✓ 完了: plan\\.eps（埋め込まれていないフォント: ShopMincho-Regular。"
           "日本語の書体が見つからないため、日本語の文字は正しく描画されていません）"
        << 1;
}

// Where the converter fails on a face of the font map, the file is converted once more without
// that face; any other failure is converted once.
void TestConversion::face_ghostscript_cannot_load() {
    QFETCH(QByteArray, directives);
    QFETCH(JapaneseFaces, faces);
    QFETCH(Outcome, outcome);
    QFETCH(QString, line);
    QFETCH(int, runs);
    QTemporaryDir dir;
    QVERIFY(write_file(dir.filePath("plan.eps"), eps_naming_shop_font(directives)));
    QVERIFY(write_file(dir.filePath("plan.jpg"), "OLD"));
    const ScopedVariable record("FAKE_MAGICK_RECORD", dir.filePath("record"));
    const ConversionResult result = convert_on_a_worker_thread(
        dir.filePath("plan.eps"), dir.filePath("plan.jpg"), [] { return ImageSettings{}; },
        setup_with(faces));
    // The line first: it says why when the outcome is not the one expected.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(line))
                 .match(result.log_line)
                 .hasMatch(),
             qPrintable(result.log_line));
    QCOMPARE(result.outcome, outcome);
    // The record gains an entry for every start of the converter, so its length tells one run from
    // two even where the outcome is the same.
    QCOMPARE(recorded_runs(dir.filePath("record")).size(), runs);
    QCOMPARE(read_file(dir.filePath("plan.jpg")),
             outcome == Outcome::Completed ? QByteArray(1000, 'J') : "OLD");
}

// The file's time limit covers both runs: the second gets what the first left of it.
void TestConversion::second_run_within_the_time_limit() {
    // The first run uses about 4 of the 8 seconds, then fails on the face. The second sleeps for
    // the other 4 and waits for a file that is not written, so it is ended when the 8 seconds
    // since the start are over.
    constexpr int limit_ms = 8000;
    constexpr int first_run_ms = 4000;
    QTemporaryDir dir;
    // Each run takes first_run_ms; the second, whose map no longer names the face, then waits
    // for a file that never comes.
    QVERIFY(write_file(dir.filePath("plan.eps"),
                       eps_naming_shop_font("sleep " + QByteArray::number(first_run_ms) +
                                            "\nunloadable shop.ttc 1 " + shop_font + "\nawait " +
                                            dir.filePath("never").toUtf8())));
    const ScopedVariable record("FAKE_MAGICK_RECORD", dir.filePath("record"));
    QElapsedTimer clock;
    clock.start();
    const ConversionResult result = convert_on_a_worker_thread(
        dir.filePath("plan.eps"), dir.filePath("plan.jpg"), [] { return ImageSettings{}; },
        setup_with(shop_and_ipa_faces(), limit_ms));
    const qint64 elapsed = clock.elapsed();
    // The message gives the file's whole limit of 8 seconds, not the part left to the second run,
    // and the note about the face follows even though the conversion was ended.
    QCOMPARE(result.log_line,
             error_line("plan.eps", "8秒以内に終わらなかったため、変換を中止しました。") +
                 "（Shop Minchoは、Ghostscriptが読み込めないため使用していません）");
    QCOMPARE(recorded_runs(dir.filePath("record")).size(), 2);
    // A limit of its own for the second run would have ended it first_run_ms later.
    QVERIFY2(elapsed < limit_ms + first_run_ms / 2, qPrintable(QString::number(elapsed)));
}

// The guiless main creates a QCoreApplication, so the tests need no display or window system.
QTEST_GUILESS_MAIN(TestConversion)
#include "tst_conversion.moc"
