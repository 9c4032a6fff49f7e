// EPS text in fonts the file does not carry, through the real converter and Ghostscript, read
// back from the JPEG by tesseract. Under Wine, which cannot start tesseract (a Linux program),
// each JPEG is left in READBACK_FOLDER with the text expected of it, for the readback test.
#include "conversion.h"
#include "installed_fonts.h"
#include "paths.h"
#include "scratch.h"
#include "test_support.h"
#include "truetype_collection.h"
#include "worker_thread.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {

const QString japanese = QStringLiteral("日本語テスト");

enum class Encoding { ShiftJis, Euc, Jis, Utf16, Utf8 };

QByteArray encoded(Encoding encoding) {
    switch (encoding) {
    case Encoding::ShiftJis:
        // As bytes: Qt has no Shift-JIS codec on Windows.
        return QByteArray::fromHex("93fa967b8cea836583588367");
    case Encoding::Euc:
        return QByteArray::fromHex("c6fccbdcb8eca5c6a5b9a5c8");
    case Encoding::Jis:
        return QByteArray::fromHex("467c4b5c386c254625392548");
    case Encoding::Utf16:
        return QStringEncoder(QStringEncoder::Utf16BE).encode(japanese);
    case Encoding::Utf8:
        break;
    }
    return japanese.toUtf8();
}

// An EPS that shows text in a font it names and does not carry, as designers' files do.
QByteArray eps_showing(const QByteArray& font, const QByteArray& text, bool vertical) {
    const QByteArray box = vertical ? "0 0 200 360" : "0 0 560 100";
    const QByteArray place = vertical ? "100 300 moveto" : "60 36 moveto";
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%Title: fonts\n%%BoundingBox: " + box +
           "\n%%DocumentNeededResources: font " + font +
           "\n%%EndComments\n%%IncludeResource: font " + font + "\n/" + font +
           " findfont 48 scalefont setfont\n" + place + " <" + text.toHex() +
           "> show\nshowpage\n%%EOF\n";
}

// An EPS whose code alone says which fonts it uses, as programs write them: no DSC comment
// names a font unless trailer gives one.
QByteArray eps_with_code(const QByteArray& code, const QByteArray& trailer = {}) {
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%Title: fonts\n%%BoundingBox: 0 0 560 100\n" +
           QByteArray(trailer.isEmpty() ? "" : "%%DocumentFonts: (atend)\n") + "%%EndComments\n" +
           code + "\nshowpage\n" + (trailer.isEmpty() ? "" : "%%Trailer\n" + trailer + "\n") +
           "%%EOF\n";
}

// PostScript that builds a font's name from two strings at run time, which no reading of the
// file can foresee.
QByteArray name_from_pieces(const QByteArray& cid_font, const QByteArray& cmap) {
    return "/a (" + cid_font + ") def /b (-" + cmap +
           ") def\na length b length add string dup 0 a putinterval dup a length b putinterval\n"
           "cvn findfont 48 scalefont setfont\n";
}

// A Type 3 font of the file's own: each character a filled square.
QByteArray eps_carrying_its_font() {
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%Title: own\n%%BoundingBox: 0 0 300 100\n"
           "%%DocumentSuppliedResources: font Squares\n%%EndComments\n"
           "%%BeginResource: font Squares\n8 dict begin /FontType 3 def\n"
           "/FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def\n"
           "/Encoding 256 array def 0 1 255 { Encoding exch /sq put } for\n"
           "/BuildChar { pop pop 1000 0 0 0 800 800 setcachedevice 0 0 800 800 rectfill } def\n"
           "/FontName /Squares def currentdict end /Squares exch definefont pop\n"
           "%%EndResource\n/Squares findfont 48 scalefont setfont 20 30 moveto (abc) show\n"
           "showpage\n%%EOF\n";
}

// Where a row's source lies, as a client's folder does: beside the temporary folder, on
// another drive, on a network share. scripts/test-windows maps the last two under Wine.
const QString beside_temporary = QString();
const QString other_drive = QStringLiteral("PSD2JPG_TEST_OTHER_DRIVE");
const QString network_share = QStringLiteral("PSD2JPG_TEST_NETWORK_SHARE");
// Beside the temporary folder, the temporary folder's path holding Japanese, as that of a
// user with a Japanese name does (C:\Users\<name>\AppData\..., TMPDIR under /home/<name>).
const QString temporary_named_in_japanese = QStringLiteral("temporary folder named in Japanese");

// Which fonts a row's faces are looked for in: all the system's, or on Windows only the
// fonts installed for all users, or only those installed for one user; or copies of the
// system's faces in a folder whose path holds Japanese, as a Japanese user's own fonts are
// (C:\Users\<name>\AppData\Local\Microsoft\Windows\Fonts).
enum class FontsFor { Anyone, AllUsers, OneUser, FolderNamedInJapanese };

// Stand-ins for the OpenType fonts a print shop installs: Adobe-Japan1 CID-keyed CFF, a regular
// Mincho and a heavy Gothic.
const QStringList stand_in_files{"HaranoAjiMincho-Regular.otf", "HaranoAjiGothic-Heavy.otf"};
const QString stand_ins_installed =
    QStringLiteral("scripts/setup extracts the stand-in fonts, scripts/test-windows installs "
                   "them in Wine's prefix");
const QString heavy_gothic = QStringLiteral("原ノ味角ゴシック Heavy");
const QString shop_mincho = QStringLiteral("原ノ味明朝");

} // namespace

Q_DECLARE_METATYPE(FontsFor)
Q_DECLARE_METATYPE(Encoding)
Q_DECLARE_METATYPE(CollectionLayout)

class TestJapaneseText : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void drawn_data();
    void drawn();
    void shop_fonts_data();
    void shop_fonts();
    void collection_faces_data();
    void collection_faces();
    void families_drawn_data();
    void families_drawn();
    void scratch_folder_path_not_intact_data();
    void scratch_folder_path_not_intact();

  private:
    ConverterSetup setup{real_magick(), launch_options_for_this_system(),
                         std::chrono::seconds(120)};
    QString tesseract;
    std::optional<QTemporaryDir> stand_in_copies;
};

void TestJapaneseText::initTestCase() {
    if (setup.magick_path.isEmpty())
        QSKIP(no_magick_reason);
    if (!ghostscript_installed())
        QSKIP("no Ghostscript: every EPS fails");
#ifndef Q_OS_WIN
    // Two of the stand-ins for a shop's fonts, installed as a user installs a font: in a
    // folder that a fonts.conf adds after the system's. scripts/test-windows installs them in
    // Wine's prefix.
    stand_in_copies.emplace();
    const QString folder = stand_in_copies->filePath("shop fonts");
    QVERIFY(QDir().mkpath(folder));
    for (const QString& file : stand_in_files) {
        QVERIFY2(QFile::copy(QStringLiteral(STAND_IN_FONTS) + "/" + file, folder + "/" + file),
                 qPrintable(file + ": " + stand_ins_installed));
    }
    const QString config = stand_in_copies->filePath("fonts.conf");
    const QString system_config =
        qEnvironmentVariable("FONTCONFIG_FILE", QStringLiteral("fonts.conf"));
    QVERIFY(write_file(config, ("<fontconfig><include>" + system_config.toHtmlEscaped() +
                                "</include><dir>" + folder.toHtmlEscaped() + "</dir></fontconfig>")
                                   .toUtf8()));
    // For the lookup alone: the converter is started with the environment of before.
    const ScopedVariable fontconfig_file("FONTCONFIG_FILE", config);
    setup.japanese_faces = std::make_shared<JapaneseFaceLookup>();
#endif
    const JapaneseFaces& faces = setup.japanese_faces->faces();
    QVERIFY2(faces.first_of(JapaneseStyle::Mincho) && faces.first_of(JapaneseStyle::Gothic),
             "no Japanese faces: scripts/setup installs Debian's IPA fonts, and "
             "scripts/test-windows installs them in the Wine prefix for the user");
#ifndef Q_OS_WIN
    tesseract = QStandardPaths::findExecutable("tesseract");
    QVERIFY2(!tesseract.isEmpty(), "no tesseract: scripts/test installs it");
#endif
}

void TestJapaneseText::drawn_data() {
    QTest::addColumn<QByteArray>("eps");
    QTest::addColumn<bool>("no_faces"); // as on a system without any Japanese face
    QTest::addColumn<QString>("note");  // after the completed line
    QTest::addColumn<QString>("text");  // read back, or "" for nothing to read
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("read");     // false: the text must not be read back
    QTest::addColumn<QString>("place"); // the source's folder: see beside_temporary
    QTest::addColumn<FontsFor>("fonts_for");
    QTest::addColumn<bool>("known_ghostscript"); // finds the font map from any folder
    // Text scattered over a graph, read as sparse text: read as one block, a kanji drawn no
    // differently to the eye came back as another when an edge's rounding changed.
    QTest::addColumn<bool>("sparse");

    const auto row = [](const QByteArray& name, const QByteArray& font, Encoding encoding,
                        const QString& face, bool vertical = false,
                        const QString& place = beside_temporary,
                        FontsFor fonts_for = FontsFor::Anyone) {
        const QString cid = japanese_cid_font(QString::fromLatin1(font));
        QTest::newRow(name.constData())
            << eps_showing(font, encoded(encoding), vertical) << false
            << "（埋め込まれていないフォント: " + cid + " → " + face + "）" << japanese
            << (vertical ? "jpn_vert" : "jpn") << true << place << fonts_for << true << false;
    };
    const QString mincho = QStringLiteral("IPA明朝");
    const QString gothic = QStringLiteral("IPAゴシック");
    row("Ryumin, Shift-JIS", "Ryumin-Light-83pv-RKSJ-H", Encoding::ShiftJis, mincho);
    row("GothicBBB", "GothicBBB-Medium-90ms-RKSJ-H", Encoding::ShiftJis, gothic);
    row("HeiseiMin", "HeiseiMin-W3-90ms-RKSJ-H", Encoding::ShiftJis, mincho);
    row("MidashiGo: the heavy stand-in", "MidashiGo-MB31-83pv-RKSJ-H", Encoding::ShiftJis,
        heavy_gothic);
    row("KozMin, a newer name", "KozMinPr6N-Regular-90ms-RKSJ-H", Encoding::ShiftJis, mincho);
    row("ShinGo, UTF-16", "A-OTF-ShinGoPro-Medium-UniJIS-UTF16-H", Encoding::Utf16, gothic);
    row("a name never seen, UTF-8", "Zz-NewFace-W3-UniJIS-UTF8-H", Encoding::Utf8, gothic);
    row("vertical", "GothicBBB-Medium-90ms-RKSJ-V", Encoding::ShiftJis, gothic, true);
    // The converter reads the EPS, and Ghostscript the font map, from the scratch folder.
    row("temporary folder named in Japanese", "Ryumin-Light-83pv-RKSJ-H", Encoding::ShiftJis,
        mincho, false, temporary_named_in_japanese);
    row("temporary folder named in Japanese, vertical", "GothicBBB-Medium-90ms-RKSJ-V",
        Encoding::ShiftJis, gothic, true, temporary_named_in_japanese);
    // Ghostscript opens the face by the path the font map gives.
    row("fonts in a folder named in Japanese", "Ryumin-Light-83pv-RKSJ-H", Encoding::ShiftJis,
        mincho, false, beside_temporary, FontsFor::FolderNamedInJapanese);
    // A TrueType font by its own name, though another face comes first for other names.
    row("a TrueType font itself", "IPAPMincho-90ms-RKSJ-H", Encoding::ShiftJis,
        QStringLiteral("IPA P明朝"));
    // Ghostscript reads an OpenType font by the path its CIDFont resource gives.
    row("a shop's OpenType font in a folder named in Japanese",
        "HaranoAjiMincho-Regular-90ms-RKSJ-H", Encoding::ShiftJis, shop_mincho, false,
        beside_temporary, FontsFor::FolderNamedInJapanese);
    row("a shop's OpenType font, temporary folder named in Japanese, vertical",
        "HaranoAjiGothic-Heavy-90ms-RKSJ-V", Encoding::ShiftJis, heavy_gothic, true,
        temporary_named_in_japanese);
    QTest::newRow("a font the file carries")
        << eps_carrying_its_font() << false << ""
        << ""
        << "eng" << true << beside_temporary << FontsFor::Anyone << true << false;
    QTest::newRow("a Latin font not carried")
        << eps_showing("FuturaBT-Book", "Proof 123", false) << false
        << "（埋め込まれていないフォント: FuturaBT-Book）"
        << "Proof 123"
        << "eng" << true << beside_temporary << FontsFor::Anyone << true << false;
    // A newer name: Debian's own map draws the classic ones with its Japanese font, which is
    // there whenever a face is.
    QTest::newRow("no Japanese face at all")
        << eps_showing("KozMinPr6N-Regular-90ms-RKSJ-H", encoded(Encoding::ShiftJis), false) << true
        << "（埋め込まれていないフォント: "
           "KozMinPr6N-Regular。日本語の書体が見つからないため、日本語の"
           "文字は正しく描画されていません）"
        << japanese << "jpn" << false << beside_temporary << FontsFor::Anyone << true << false;
    // Fonts reached through the file's own procedures; the note names what the file asks for.
    const auto code_row = [](const char* name, const QByteArray& eps, const QString& note,
                             const QString& text = japanese, const QString& language = "jpn",
                             bool sparse = false) {
        QTest::newRow(name) << eps << false << note << text << language << true << beside_temporary
                            << FontsFor::Anyone << true << sparse;
    };
    const QByteArray place_and_show = "\n60 36 moveto <";
    code_row("findfont wrapped in a procedure",
             eps_with_code("/*findfont { findfont } bind def\n/Ryumin-Light-RKSJ-H *findfont 48 "
                           "scalefont setfont" +
                           place_and_show + encoded(Encoding::ShiftJis).toHex() + "> show"),
             "（埋め込まれていないフォント: Ryumin-Light → " + mincho + "）");
    code_row("a one-letter procedure taking a name and a size",
             eps_with_code("/z { exch findfont exch scalefont def } bind def\n"
                           "/F1 /GothicBBB-Medium-83pv-RKSJ-H 48 z F1 setfont" +
                           place_and_show + encoded(Encoding::ShiftJis).toHex() + "> show"),
             "（埋め込まれていないフォント: GothicBBB-Medium → " + gothic + "）");
    code_row("a string turned into a name",
             eps_with_code("(HeiseiMin-W3-EUC-H) cvn findfont 48 scalefont setfont" +
                           place_and_show + encoded(Encoding::Euc).toHex() + "> show"),
             "（埋め込まれていないフォント: HeiseiMin-W3 → " + mincho + "）");
    code_row("a name kept in a dictionary first",
             eps_with_code("/fonts 1 dict def fonts /head /MidashiGo-MB31-H put\n"
                           "fonts /head get findfont 48 scalefont setfont" +
                           place_and_show + encoded(Encoding::Jis).toHex() + "> show"),
             "（埋め込まれていないフォント: MidashiGo-MB31 → " + heavy_gothic + "）");
    code_row("named only in an (atend) trailer",
             eps_with_code(name_from_pieces("KozMinPr6N-Regular", "90ms-RKSJ-H") +
                               place_and_show.mid(1) + encoded(Encoding::ShiftJis).toHex() +
                               "> show",
                           "%%DocumentFonts: KozMinPr6N-Regular-90ms-RKSJ-H"),
             "（埋め込まれていないフォント: KozMinPr6N-Regular → " + mincho + "）");
    // Names no font map can hold as they are, beside a real font: one such name broke the map
    // for every font of the file. They are left out of it; the real font is still drawn.
    QByteArray delimiters =
        eps_showing("Ryumin-Light-83pv-RKSJ-H", encoded(Encoding::ShiftJis), false);
    delimiters.replace("%%DocumentNeededResources: font ",
                       "%%DocumentNeededResources: font A>>/B<<-RKSJ-H X%-RKSJ-H\n%%+ font ");
    code_row("names with PostScript's delimiters beside a real font", delimiters,
             "（埋め込まれていないフォント: A\\x3E\\x3E\\x2FB\\x3C\\x3C、X\\x25、Ryumin-Light → " +
                 mincho + "）");
    // Drawn through the map's common fonts, which Debian's own map does not have.
    code_row("a name no reading foresees",
             eps_with_code(name_from_pieces("FutoGoB101-Bold", "90ms-RKSJ-H") +
                           place_and_show.mid(1) + encoded(Encoding::ShiftJis).toHex() + "> show"),
             "");
    code_row("shown text that looks like a font",
             eps_with_code("/Helvetica findfont 40 scalefont setfont 20 36 moveto "
                           "(GothicBBB-Medium-H) show"),
             "", "GothicBBB-Medium-H", "eng");
    // Graphs gnuplot wrote at build time (japanese_graphs.gp): the font a string handed to
    // findfont, and named in an "(atend)" trailer.
    const QString graphs = QStringLiteral(GNUPLOT_GRAPHS);
    code_row("gnuplot, Shift-JIS",
             graphs.isEmpty() ? QByteArray() : read_file(graphs + "/gnuplot_sjis.eps"),
             "（埋め込まれていないフォント: Ryumin-Light → " + mincho + "）", japanese, "jpn",
             true);
    code_row(
        "gnuplot, EUC-JP", graphs.isEmpty() ? QByteArray() : read_file(graphs + "/gnuplot_euc.eps"),
        "（埋め込まれていないフォント: GothicBBB-Medium → " + gothic + "）", japanese, "jpn", true);
#ifdef Q_OS_WIN
    // The font map lies in the temporary folder; the converter runs in the source's folder,
    // which a client's folder puts on a NAS drive, a second disk or a share.
    const std::array places{std::pair{"same drive", beside_temporary},
                            std::pair{"other drive", other_drive},
                            std::pair{"network share", network_share}};
    const std::array installs{std::pair{"fonts for all users", FontsFor::AllUsers},
                              std::pair{"fonts for one user", FontsFor::OneUser}};
    for (const auto& [place_name, place] : places) {
        for (const auto& [install_name, fonts_for] : installs) {
            const QByteArray tag = QByteArray(place_name) + ", " + install_name;
            row(tag + ", Ryumin", "Ryumin-Light-83pv-RKSJ-H", Encoding::ShiftJis, mincho, false,
                place, fonts_for);
            row(tag + ", vertical", "GothicBBB-Medium-90ms-RKSJ-V", Encoding::ShiftJis, gothic,
                true, place, fonts_for);
        }
        row(QByteArray(place_name) + ", a shop's OpenType font",
            "HaranoAjiMincho-Regular-90ms-RKSJ-H", Encoding::ShiftJis, shop_mincho, false, place);
    }
    // A Ghostscript other than the shipped one may look for the map on the working folder's
    // drive: from another drive the note names no face it cannot vouch for.
    QTest::newRow("other drive, another Ghostscript")
        << eps_showing("GothicBBB-Medium-90ms-RKSJ-H", encoded(Encoding::ShiftJis), false) << false
        << "（埋め込まれていないフォント: GothicBBB-Medium。日本語の文字がIPAゴシックで描画された"
           "かは、使用中のGhostscriptでは確認できません）"
        << ""
        << "jpn" << true << other_drive << FontsFor::Anyone << false << false;
    QTest::newRow("same drive, another Ghostscript")
        << eps_showing("GothicBBB-Medium-90ms-RKSJ-H", encoded(Encoding::ShiftJis), false) << false
        << "（埋め込まれていないフォント: GothicBBB-Medium → IPAゴシック）"
        << ""
        << "jpn" << true << beside_temporary << FontsFor::Anyone << false << false;
#endif
}

void TestJapaneseText::drawn() {
    QFETCH(QByteArray, eps);
    QFETCH(bool, no_faces);
    QFETCH(QString, note);
    QFETCH(QString, text);
    QFETCH(QString, language);
    QFETCH(bool, read);
    QFETCH(QString, place);
    QFETCH(FontsFor, fonts_for);
    QFETCH(bool, known_ghostscript);
    QFETCH(bool, sparse);
    if (eps.isEmpty() && QStringLiteral(GNUPLOT_GRAPHS).isEmpty())
        QSKIP("no gnuplot when the build was configured: scripts/setup installs gnuplot-nox");
    QVERIFY2(!eps.isEmpty(), "the EPS is missing: gnuplot wrote no graph at build time");
    QString base = QDir::tempPath();
    std::optional<QTemporaryDir> japanese_temporary;
    std::optional<ScopedVariable> temporary_variable;
    std::optional<QTemporaryDir> font_copies;
    if (place == temporary_named_in_japanese) {
        japanese_temporary.emplace(join_path(base, QStringLiteral("一時フォルダ-XXXXXX")));
        QVERIFY2(japanese_temporary->isValid(), qPrintable(japanese_temporary->errorString()));
    } else if (!place.isEmpty()) {
        base = qEnvironmentVariable(qPrintable(place));
        if (base.isEmpty())
            QSKIP(qPrintable(place + " is not set: scripts/test-windows maps a second drive and a "
                                     "network share under Wine and names them there"));
    }
    QTemporaryDir dir(join_path(base, QStringLiteral("psd2jpg-text-XXXXXX")));
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
#ifdef Q_OS_WIN
    if (place == network_share) {
        // Windows starts a program in a folder on a share; Wine starts it elsewhere, and no
        // converter finds its source there. The stand-in converter tells which this system does.
        QVERIFY(write_file(dir.filePath("probe.psd")));
        const ConverterSetup stand_in{QStringLiteral(FAKE_MAGICK), launch_options_for_this_system(),
                                      std::chrono::seconds(60)};
        if (convert_on_a_worker_thread(
                dir.filePath("probe.psd"), dir.filePath("probe.jpg"),
                [] { return ImageSettings{}; }, stand_in)
                .outcome != Outcome::Completed)
            QSKIP("this system starts no program in a folder on a network share (Wine does not, "
                  "Windows does): no converter can run there");
    }
#endif
    QVERIFY(write_file(dir.filePath("text.eps"), eps));
    ConverterSetup used = setup;
    used.font_map_found_from_any_folder = known_ghostscript;
    if (japanese_temporary) {
#ifdef Q_OS_WIN
        // qputenv goes through the ANSI code page, which has no room for Japanese; the only
        // place a scratch folder goes on Windows is the temporary folder, so it is handed over.
        used.scratch_folder = japanese_temporary->path();
#else
        // For the conversion only: the faces above were looked for without it.
        temporary_variable.emplace(temp_variable(), japanese_temporary->path());
        used.environment.insert(temp_variable(), japanese_temporary->path());
#endif
    }
    if (no_faces) {
        used.japanese_faces = std::make_shared<JapaneseFaceLookup>([] { return JapaneseFaces{}; });
    } else if (fonts_for == FontsFor::FolderNamedInJapanese) {
        font_copies.emplace(join_path(QDir::tempPath(), QStringLiteral("フォント-XXXXXX")));
        QVERIFY2(font_copies->isValid(), qPrintable(font_copies->errorString()));
        const JapaneseFaces& installed = setup.japanese_faces->faces();
        QStringList copied{installed.first_of(JapaneseStyle::Mincho)->path,
                           installed.first_of(JapaneseStyle::Gothic)->path};
        for (const QString& file : stand_in_files)
            copied.append(QStringLiteral(STAND_IN_FONTS) + "/" + file);
        for (const QString& face : copied)
            QVERIFY(QFile::copy(face, font_copies->filePath(QFileInfo(face).fileName())));
        const JapaneseFaces faces = japanese_faces_in({font_copies->path()});
        QVERIFY(faces.first_of(JapaneseStyle::Mincho) &&
                faces.first_of(JapaneseStyle::Mincho)->path.startsWith(font_copies->path()));
        used.japanese_faces = std::make_shared<JapaneseFaceLookup>([faces] { return faces; });
    } else if (fonts_for != FontsFor::Anyone) {
        // The system's folder comes first, the user's own last.
        const QStringList folders = system_font_folders();
        const QString folder = fonts_for == FontsFor::AllUsers ? folders.first() : folders.last();
        const JapaneseFaces faces = japanese_faces_in({folder});
        QVERIFY2(faces.first_of(JapaneseStyle::Mincho) && faces.first_of(JapaneseStyle::Gothic),
                 qPrintable("no Japanese faces in " + folder +
                            ": scripts/test-windows installs Debian's IPA fonts there"));
        used.japanese_faces = std::make_shared<JapaneseFaceLookup>([faces] { return faces; });
    }
    const ConversionResult result = convert_on_a_worker_thread(
        dir.filePath("text.eps"), dir.filePath("text.jpg"),
        [] {
            return ImageSettings{90, 300};
        },
        used);
    QCOMPARE(result.log_line, completed_line("text.eps") + note);
    if (text.isEmpty())
        return;
    const QString psm = sparse ? "11" : language == "jpn_vert" ? "5" : "6";
#ifdef Q_OS_WIN
    const QString folder = QStringLiteral(READBACK_FOLDER);
    const QString stem = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    QDir().mkpath(folder);
    QFile::remove(folder + "/" + stem + ".jpg");
    QVERIFY(QFile::copy(dir.filePath("text.jpg"), folder + "/" + stem + ".jpg"));
    QVERIFY(write_file(
        folder + "/" + stem + ".expected",
        QStringList{language, psm, read ? "read" : "not read", text}.join('\n').toUtf8()));
    QSKIP("Wine cannot start tesseract, a Linux program: the readback test reads this JPEG");
#else
    QProcess ocr;
    ocr.start(tesseract, {dir.filePath("text.jpg"), "stdout", "-l", language, "--psm", psm});
    QVERIFY(ocr.waitForFinished(hang_limit_ms));
    const QString seen =
        QString::fromUtf8(ocr.readAllStandardOutput()).remove(QRegularExpression("\\s"));
    const QString wanted = QString(text).remove(' ');
    QVERIFY2(seen.contains(wanted) == read, qUtf8Printable("read back: " + seen));
#endif
}

namespace {

// The text's ink, cut to where it lies and scaled to one size: two renderings of the same
// text in the same face then differ only by rasterisation.
QImage ink_shape(const QImage& picture, bool vertical) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    QRect box;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            if (line[x] < 128)
                box |= QRect(x, y, 1, 1);
    }
    if (box.isEmpty())
        return {};
    const QSize size = vertical ? QSize(80, 480) : QSize(480, 80);
    return grey.copy(box).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// How far apart two shapes are: the mean difference of their grey levels.
double distance(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x]));
    return sum / (a.width() * a.height());
}

int dark_pixels(const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    int dark = 0;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            dark += grey.constScanLine(y)[x] < 128;
    return dark;
}

// The text drawn by FreeType (through Qt) straight from a font file: no Ghostscript, no map.
QImage drawn_by_the_font_file(const QString& path, bool vertical) {
    const QRawFont font(path, 200);
    if (!font.isValid())
        return {};
    const QList<quint32> glyphs = font.glyphIndexesForString(japanese);
    QPainterPath path_of_text;
    qreal along = 0;
    for (const quint32 glyph : glyphs) {
        const QPainterPath outline = font.pathForGlyph(glyph);
        // Japanese text set vertically stands each character one em below the last.
        path_of_text.addPath(vertical ? outline.translated(0, along + 200)
                                      : outline.translated(along, 200));
        along += vertical ? 200 : font.advancesForGlyphIndexes(QList<quint32>{glyph})[0].x();
    }
    QImage picture(vertical ? QSize(400, 1600) : QSize(1600, 400), QImage::Format_Grayscale8);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path_of_text, Qt::black);
    return picture;
}

} // namespace

void TestJapaneseText::shop_fonts_data() {
    QTest::addColumn<QByteArray>("font");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<QString>("face"); // the PostScript name of the face that must draw it
    QTest::addColumn<bool>("heavy");   // clearly more ink than a Regular name's text
    QTest::newRow("OpenType CFF Mincho, the font itself")
        << QByteArray("HaranoAjiMincho-Regular-90ms-RKSJ-H") << Encoding::ShiftJis << false
        << "HaranoAjiMincho-Regular" << false;
    QTest::newRow("OpenType CFF Gothic Heavy, the font itself, UTF-16")
        << QByteArray("HaranoAjiGothic-Heavy-UniJIS-UTF16-H") << Encoding::Utf16 << false
        << "HaranoAjiGothic-Heavy" << true;
    QTest::newRow("the font itself, vertical")
        << QByteArray("HaranoAjiMincho-Regular-90ms-RKSJ-V") << Encoding::ShiftJis << true
        << "HaranoAjiMincho-Regular" << false;
    QTest::newRow("a bold name without its font")
        << QByteArray("FutoGoB101-Bold-90ms-RKSJ-H") << Encoding::ShiftJis << false
        << "HaranoAjiGothic-Heavy" << true;
    QTest::newRow("MB31 without its font") << QByteArray("MidashiGo-MB31-EUC-H") << Encoding::Euc
                                           << false << "HaranoAjiGothic-Heavy" << true;
    QTest::newRow("a bold name without its font, vertical")
        << QByteArray("FutoGoB101-Bold-90ms-RKSJ-V") << Encoding::ShiftJis << true
        << "HaranoAjiGothic-Heavy" << true;
#ifdef Q_OS_WIN
    // Fonts a font manager or a subscription installed: a file without an extension in a folder
    // of its own, outside the Fonts folders, registered by its full path (scripts/test-windows).
    // Both heavier than IPA Mincho, which stays the nearest face of the light names above.
    QTest::newRow("registered for all users by a full path, no extension")
        << QByteArray("HaranoAjiMincho-Bold-90ms-RKSJ-H") << Encoding::ShiftJis << false
        << "HaranoAjiMincho-Bold" << false;
    QTest::newRow("registered for this user alone by a full path, no extension")
        << QByteArray("HaranoAjiMincho-Medium-90ms-RKSJ-H") << Encoding::ShiftJis << false
        << "HaranoAjiMincho-Medium" << false;
    QTest::newRow("registered for this user alone, vertical")
        << QByteArray("HaranoAjiMincho-Medium-90ms-RKSJ-V") << Encoding::ShiftJis << true
        << "HaranoAjiMincho-Medium" << false;
#endif
}

// With the shop's own fonts installed (here the HaranoAji stand-ins), a file's font is drawn
// with that very font, or the heaviest nearby Gothic for a heavy name.
void TestJapaneseText::shop_fonts() {
    QFETCH(QByteArray, font);
    QFETCH(Encoding, encoding);
    QFETCH(bool, vertical);
    QFETCH(QString, face);
    QFETCH(bool, heavy);
    const JapaneseFaces& faces = setup.japanese_faces->faces();
    const JapaneseFace* wanted = nullptr;
    for (const JapaneseFace& installed : faces.faces)
        if (installed.postscript_name == face)
            wanted = &installed;
    QVERIFY2(wanted, qPrintable(face + " is not installed: " + stand_ins_installed));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto convert = [&dir, this](const QByteArray& font_name, Encoding text_encoding,
                                      bool down, const QString& stem) {
        write_file(dir.filePath(stem + ".eps"),
                   eps_showing(font_name, encoded(text_encoding), down));
        const ConversionResult result = convert_on_a_worker_thread(
            dir.filePath(stem + ".eps"), dir.filePath(stem + ".jpg"),
            [] {
                return ImageSettings{90, 300};
            },
            setup);
        return std::pair{result.log_line, QImage(dir.filePath(stem + ".jpg"))};
    };
    const auto [line, picture] = convert(font, encoding, vertical, "text");
    const QString cid = japanese_cid_font(QString::fromLatin1(font));
    QCOMPARE(line, completed_line("text.eps") + "（埋め込まれていないフォント: " + cid + " → " +
                       wanted->name + "）");
    QVERIFY(!picture.isNull());

    // Nearer to the face's own rendering than to any other installed face's.
    const QImage shape = ink_shape(picture, vertical);
    QVERIFY(!shape.isNull());
    QStringList distances;
    double nearest = std::numeric_limits<double>::max();
    QString nearest_face;
    for (const JapaneseFace& installed : faces.faces) {
        // Qt opens a collection's first face only.
        if (installed.index != 0)
            continue;
        const QImage reference =
            ink_shape(drawn_by_the_font_file(installed.path, vertical), vertical);
        QVERIFY2(!reference.isNull(), qPrintable("Qt cannot draw with " + installed.path));
        const double apart = distance(shape, reference);
        distances.append(installed.postscript_name + " " + QString::number(apart, 'f', 1));
        if (apart < nearest) {
            nearest = apart;
            nearest_face = installed.postscript_name;
        }
    }
    QVERIFY2(nearest_face == face, qPrintable(distances.join(", ")));

    if (heavy) {
        const auto [regular_line, regular] =
            convert("ShinGo-Regular-90ms-RKSJ-H", Encoding::ShiftJis, vertical, "regular");
        QVERIFY2(regular_line.contains(u'→'), qPrintable(regular_line));
        const int ink = dark_pixels(picture);
        const int regular_ink = dark_pixels(regular);
        QVERIFY2(ink > regular_ink * 3 / 2,
                 qPrintable(QStringLiteral("%1 dark pixels against a Regular name's %2")
                                .arg(ink)
                                .arg(regular_ink)));
    }
#ifndef Q_OS_WIN
    QProcess ocr;
    ocr.start(tesseract, {dir.filePath("text.jpg"), "stdout", "-l", vertical ? "jpn_vert" : "jpn",
                          "--psm", vertical ? "5" : "6"});
    QVERIFY(ocr.waitForFinished(hang_limit_ms));
    const QString seen =
        QString::fromUtf8(ocr.readAllStandardOutput()).remove(QRegularExpression("\\s"));
    QVERIFY2(seen.contains(japanese), qUtf8Printable("read back: " + seen));
#endif
}

namespace {

// The installed face of a PostScript name, or nothing.
const JapaneseFace* installed_face(const JapaneseFaces& faces, const QString& postscript_name) {
    for (const JapaneseFace& face : faces.faces)
        if (face.postscript_name == postscript_name)
            return &face;
    return nullptr;
}

} // namespace

void TestJapaneseText::collection_faces_data() {
    QTest::addColumn<QStringList>("designs"); // the installed faces whose tables make each face
    QTest::addColumn<CollectionLayout>("layout");
    QTest::addColumn<QByteArray>("font");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<QString>("drawn_by"); // the installed face whose glyphs must be drawn
    QTest::addColumn<QString>("note");     // after the completed line
    const QStringList gothic_first{"IPAGothic", "IPAMincho"};
    const QStringList mincho_first{"IPAMincho", "IPAGothic"};
    const auto first = CollectionLayout::DirectoriesFirst;
    QTest::newRow("the second face, a Mincho")
        << gothic_first << first << QByteArray("ShopMincho-Regular-90ms-RKSJ-H") << false
        << "IPAMincho"
        << "（埋め込まれていないフォント: ShopMincho-Regular → Shop Mincho）";
    QTest::newRow("the second face, a Gothic")
        << mincho_first << first << QByteArray("ShopGothic-Regular-90ms-RKSJ-H") << false
        << "IPAGothic"
        << "（埋め込まれていないフォント: ShopGothic-Regular → Shop Gothic）";
    QTest::newRow("the second face, vertical")
        << gothic_first << first << QByteArray("ShopMincho-Regular-90ms-RKSJ-V") << true
        << "IPAMincho"
        << "（埋め込まれていないフォント: ShopMincho-Regular → Shop Mincho）";
    QTest::newRow("the first face")
        << gothic_first << first << QByteArray("ShopGothic-Regular-90ms-RKSJ-H") << false
        << "IPAGothic"
        << "（埋め込まれていないフォント: ShopGothic-Regular → "
           "Shop Gothic）";
    // Ghostscript fails in findfont on such a collection: the file is converted again without
    // the face, with the next nearest, an installed Mincho.
    QTest::newRow("a face Ghostscript cannot load")
        << gothic_first << CollectionLayout::DirectoriesLast
        << QByteArray("ShopMincho-Regular-90ms-RKSJ-H") << false << "IPAMincho"
        << "（埋め込まれていないフォント: ShopMincho-Regular → IPA明朝。Shop Minchoは、"
           "Ghostscriptが読み込めないため使用していません）";
}

// A collection of two designs, as Windows' own Japanese fonts are collections of several faces:
// the face a file's font is given is the face that draws it, and the line names what drew it.
void TestJapaneseText::collection_faces() {
    QFETCH(QStringList, designs);
    QFETCH(CollectionLayout, layout);
    QFETCH(QByteArray, font);
    QFETCH(bool, vertical);
    QFETCH(QString, drawn_by);
    QFETCH(QString, note);
    const JapaneseFaces& installed = setup.japanese_faces->faces();
    QList<CollectionFace> faces;
    for (const QString& design : designs) {
        const JapaneseFace* face = installed_face(installed, design);
        QVERIFY2(face && face->index == 0,
                 qPrintable(design + " is not installed as a font of its own: scripts/setup "
                                     "installs Debian's IPA fonts, scripts/test-windows in Wine"));
        const QString style = face->style == JapaneseStyle::Mincho ? "Mincho" : "Gothic";
        faces.append({read_file(face->path), "Shop " + style, "Shop" + style + "-Regular"});
    }
    QTemporaryDir fonts;
    QVERIFY(fonts.isValid());
    QVERIFY(write_file(fonts.filePath("shop.ttc"), truetype_collection(faces, layout)));
    JapaneseFaces with_collection = japanese_faces_in({fonts.path()});
    QCOMPARE(with_collection.faces.size(), 2);
    QCOMPARE(with_collection.faces[1].index, 1);
    with_collection.faces.append(installed.faces);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("text.eps"),
                       eps_showing(font, encoded(Encoding::ShiftJis), vertical)));
    ConverterSetup used = setup;
    used.japanese_faces =
        std::make_shared<JapaneseFaceLookup>([with_collection] { return with_collection; });
    const ConversionResult result = convert_on_a_worker_thread(
        dir.filePath("text.eps"), dir.filePath("text.jpg"),
        [] {
            return ImageSettings{90, 300};
        },
        used);
    QCOMPARE(result.log_line, completed_line("text.eps") + note);

    // Nearer to the design that must have drawn it than to the other.
    const QImage shape = ink_shape(QImage(dir.filePath("text.jpg")), vertical);
    QVERIFY(!shape.isNull());
    QStringList distances;
    QString nearest;
    double nearest_distance = std::numeric_limits<double>::max();
    for (const QString& design : designs) {
        const QImage reference = ink_shape(
            drawn_by_the_font_file(installed_face(installed, design)->path, vertical), vertical);
        QVERIFY(!reference.isNull());
        const double apart = distance(shape, reference);
        distances.append(design + " " + QString::number(apart, 'f', 1));
        if (apart < nearest_distance) {
            nearest_distance = apart;
            nearest = design;
        }
    }
    QVERIFY2(nearest == drawn_by, qPrintable(distances.join(", ")));
}

namespace {

// A rounded Gothic beside the full HaranoAji families: Debian's Motoya L Maruberi, which
// scripts/setup installs.
QString rounded_stand_in() {
#ifdef Q_OS_WIN
    return QStringLiteral("Z:/usr/share/fonts/truetype/motoya-l-maruberi/MTLmr3m.ttf");
#else
    return QStringLiteral("/usr/share/fonts/truetype/motoya-l-maruberi/MTLmr3m.ttf");
#endif
}

} // namespace

void TestJapaneseText::families_drawn_data() {
    QTest::addColumn<QByteArray>("font");
    QTest::addColumn<QString>("face"); // the PostScript name of the face that must draw it
    const auto row = [](const char* cid_font, const char* face) {
        QTest::newRow(cid_font) << QByteArray(cid_font) + "-90ms-RKSJ-H"
                                << QString::fromLatin1(face);
    };
    // Between two equally near weights, the heavier for a heavy name.
    row("HGSoeiKakugothicUB", "HaranoAjiGothic-Heavy");
    row("HGGothicM", "HaranoAjiGothic-Medium");
    row("HGMinchoB", "HaranoAjiMincho-Bold");
    row("HGMinchoE", "HaranoAjiMincho-Heavy");
    row("HGSMinchoE", "HaranoAjiMincho-Heavy");
    row("FOT-MatisseProN-B", "HaranoAjiMincho-Bold");
    row("FOT-MatissePro-EB", "HaranoAjiMincho-Heavy");
    row("FOT-RodinPro-DB", "HaranoAjiGothic-Bold");
    row("HiraMinProN-W6", "HaranoAjiMincho-SemiBold");
    row("HiraKakuProN-W3", "HaranoAjiGothic-Light");
    row("DFKaiSho-SB", "HaranoAjiMincho-SemiBold");
    row("A-OTF-RyuminPr6N-Light", "HaranoAjiMincho-Light");
    row("UDDigiKyokashoN-R", "HaranoAjiMincho-Regular");
    row("A-OTF-ShinMGoPro-Medium", "MotoyaLMaru-W3-90ms-RKSJ-H");
    row("FOT-SeuratProN-DB", "MotoyaLMaru-W3-90ms-RKSJ-H");
    row("HGMaruGothicMPRO", "MotoyaLMaru-W3-90ms-RKSJ-H");
}

// With every weight of a Mincho and a Gothic installed and a rounded Gothic, as a shop has them,
// a well-known family's name is drawn in its style and weight, though its name does not say
// them (HGMinchoE, FOT-MatisseProN-B, A-OTF-ShinMGoPro-Medium).
void TestJapaneseText::families_drawn() {
    QFETCH(QByteArray, font);
    QFETCH(QString, face);
    QVERIFY2(QFileInfo::exists(rounded_stand_in()),
             "no Motoya L Maruberi: scripts/setup installs fonts-motoya-l-maruberi");
    // A folder of its own for the rounded face: the system's holds others too.
    QTemporaryDir rounded;
    QVERIFY(rounded.isValid());
    QVERIFY(QFile::copy(rounded_stand_in(), rounded.filePath("MTLmr3m.ttf")));
    const JapaneseFaces faces = japanese_faces_in({STAND_IN_FONTS, rounded.path()});
    const JapaneseFace* wanted = installed_face(faces, face);
    QVERIFY2(wanted && faces.faces.size() == 15,
             qPrintable(QStringLiteral("%1 faces: scripts/setup extracts the HaranoAji fonts")
                            .arg(faces.faces.size())));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("text.eps"),
                       eps_showing(font, encoded(Encoding::ShiftJis), false)));
    ConverterSetup used = setup;
    used.japanese_faces = std::make_shared<JapaneseFaceLookup>([faces] { return faces; });
    const ConversionResult result = convert_on_a_worker_thread(
        dir.filePath("text.eps"), dir.filePath("text.jpg"),
        [] {
            return ImageSettings{90, 300};
        },
        used);
    QCOMPARE(result.log_line, completed_line("text.eps") + "（埋め込まれていないフォント: " +
                                  japanese_cid_font(QString::fromLatin1(font)) + " → " +
                                  wanted->name + "）");

    // Nearer to that face's rendering than to any other weight's or design's.
    const QImage shape = ink_shape(QImage(dir.filePath("text.jpg")), false);
    QVERIFY(!shape.isNull());
    static QHash<QString, QImage> references;
    QStringList distances;
    QString nearest;
    double nearest_distance = std::numeric_limits<double>::max();
    for (const JapaneseFace& installed : faces.faces) {
        QImage& reference = references[installed.postscript_name];
        if (reference.isNull())
            reference = ink_shape(drawn_by_the_font_file(installed.path, false), false);
        QVERIFY(!reference.isNull());
        const double apart = distance(shape, reference);
        distances.append(installed.postscript_name + " " + QString::number(apart, 'f', 1));
        if (apart < nearest_distance) {
            nearest_distance = apart;
            nearest = installed.postscript_name;
        }
    }
    QVERIFY2(nearest == face, qPrintable(distances.join(", ")));
}

void TestJapaneseText::scratch_folder_path_not_intact_data() {
    QTest::addColumn<QString>("folder");           // under the temporary folder
    QTest::addColumn<bool>("fails_with_magick_6"); // else with ImageMagick 7 alone
    QTest::newRow("Japanese") << "一時フォルダ-XXXXXX" << false;
#ifndef Q_OS_WIN
    QTest::newRow("quote") << "it's-XXXXXX" << true;
    QTest::newRow("percent") << "100%-XXXXXX" << true;
#endif
}

// A scratch folder handed to the conversion as it is, whose path Ghostscript may not be given
// intact: where it is not, the line says why.
void TestJapaneseText::scratch_folder_path_not_intact() {
    QFETCH(QString, folder);
    QFETCH(bool, fails_with_magick_6);
    QTemporaryDir scratch(join_path(QDir::tempPath(), folder));
    QVERIFY2(scratch.isValid(), qPrintable(scratch.errorString()));
    QTemporaryDir dir(join_path(QDir::tempPath(), QStringLiteral("psd2jpg-text-XXXXXX")));
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(write_file(dir.filePath("box.eps"),
                       eps_with_code("20 20 moveto 100 0 rlineto 0 50 rlineto fill")));
    ConverterSetup used = setup;
    used.scratch_folder = scratch.path();
    const ConversionResult result = convert_on_a_worker_thread(
        dir.filePath("box.eps"), dir.filePath("box.jpg"),
        [] {
            return ImageSettings{90, 72};
        },
        used);
    const bool fails = !handed_to_ghostscript_intact(scratch.path()) &&
                       (fails_with_magick_6 || !real_magick_version().contains("ImageMagick 6"));
    if (!fails) {
        QCOMPARE(result.log_line, completed_line("box.eps"));
        return;
    }
    QCOMPARE(result.outcome, Outcome::Failed);
    QVERIFY2(result.log_line.endsWith(scratch_path_note(scratch.path())),
             qUtf8Printable(result.log_line));
}

// A GUI application: Qt draws the reference renderings of the shop fonts.
QTEST_MAIN(TestJapaneseText)
#include "tst_japanese_text.moc"
