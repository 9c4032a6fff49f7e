// Reading which fonts an EPS uses and does not carry.

#include "conversion.h"
#include "eps_fonts.h"
#include "japanese_faces.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

// Follows the way from an EPS to the message about its fonts, one step at a time. missing_fonts_in
// and missing_fonts read the names, japanese_cid_font and japanese_style split off the CMap and
// choose a style, japanese_faces_in and covers_japanese look for faces to draw with, and
// cidfmap_for and missing_fonts_note turn names and faces into a font map and a note. The inputs
// are built here, down to the font files and DOS headers, so installed fonts do not matter.
// Declaring the metatypes lets these types be columns of a test table.
Q_DECLARE_METATYPE(QList<MissingFont>)
Q_DECLARE_METATYPE(MissingFonts)
Q_DECLARE_METATYPE(JapaneseFaces)
Q_DECLARE_METATYPE(JapaneseStyle)

namespace {

// The smallest TrueType file covers_japanese reads: an sfnt header, one table record and an
// OS/2 table whose code page bits are given.
QByteArray font_file(const QByteArray& version, quint32 code_pages) {
    // The first code page field of an OS/2 table lies at offset 78 and takes 4 bytes, so 82 bytes
    // end right after it. Version 1 is the first version of the table that has this field.
    QByteArray os2(82, '\0');
    qToBigEndian<quint16>(1, os2.data());
    qToBigEndian<quint32>(code_pages, os2.data() + 78);
    // One table, followed by the three binary search fields that go with a count of one: 16, 0 and
    // 0. With the 4-byte version this makes 12 bytes.
    QByteArray header = version + QByteArray::fromHex("0001"
                                                      "0010"
                                                      "0000"
                                                      "0000");
    // The tag, a checksum left at zero, and 8 bytes for the offset and the length, filled in
    // below.
    QByteArray record = "OS/2" + QByteArray(4, '\0') + QByteArray(8, '\0');
    // The table follows the 12-byte header and this 16-byte record, so it starts at 28 and the
    // whole file is 110 bytes long.
    qToBigEndian<quint32>(12 + 16, record.data() + 8);
    qToBigEndian<quint32>(82, record.data() + 12);
    return header + record + os2;
}

// Bit 17 of the OS/2 table's first code page range stands for JIS/Japan.
constexpr quint32 japanese_code_page = 1u << 17;

} // namespace

class TestEpsFonts : public QObject {
    Q_OBJECT

  private slots:
    void missing_data();
    void missing();
    void bounded_data();
    void bounded();
    void stopped();
    void dos_eps_data();
    void dos_eps();
    void cid_font_and_style_data();
    void cid_font_and_style();
    void faces_data();
    void faces();
    void coverage_data();
    void coverage();
    void font_map_data();
    void font_map();
    void note_data();
    void note();
    void longest_line_data();
    void longest_line();
};

// Each expected entry is the name without its CMap ending and whether it is a Japanese font. The
// list is compared in order, so fonts must come out as the file first names them.
void TestEpsFonts::missing_data() {
    QTest::addColumn<QByteArray>("postscript");
    QTest::addColumn<QList<MissingFont>>("missing");
    QTest::newRow("classic printer font, by DSC and findfont")
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%DocumentNeededResources: font "
                      "Ryumin-Light-83pv-RKSJ-H\n%%EndComments\n%%IncludeResource: font "
                      "Ryumin-Light-83pv-RKSJ-H\n/Ryumin-Light-83pv-RKSJ-H findfont 12 scalefont "
                      "setfont\n")
        << QList<MissingFont>{{"Ryumin-Light", true}};
    // The -H and -V names differ only in their CMap and must count as one font. The procset
    // between them is not a font, and one "font" keyword covers both names that follow it.
    QTest::newRow("one CIDFont with two CMaps, and a Latin font: once each, in order")
        << QByteArray("%%DocumentNeededResources: font GothicBBB-Medium-90ms-RKSJ-H\n"
                      "%%+ procset Adobe_CoolType_Core 2.31 0\n"
                      "%%+ font FuturaBT-Book GothicBBB-Medium-90ms-RKSJ-V\n")
        << QList<MissingFont>{{"GothicBBB-Medium", true}, {"FuturaBT-Book", false}};
    // With only \n taken as a line end, the whole text would be a single comment beginning with %!
    // and neither font would be found.
    QTest::newRow("PostScript only, CR line ends")
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\r/KozMinPr6N-Regular-UniJIS-UTF16-H findfont "
                      "10 scalefont setfont\r/A-OTF-ShinGoPro-Medium-UniJIS-UTF8-H 9 selectfont\r")
        << QList<MissingFont>{{"KozMinPr6N-Regular", true}, {"A-OTF-ShinGoPro-Medium", true}};
    QTest::newRow("named at the end, (atend)")
        << QByteArray("%%DocumentFonts: (atend)\n%%EndComments\n%%Trailer\n"
                      "%%DocumentFonts: HeiseiMin-W3-90ms-RKSJ-H\n%%+ Helvetica-Condensed\n")
        << QList<MissingFont>{{"HeiseiMin-W3", true}, {"Helvetica-Condensed", false}};
    QTest::newRow("the 35 standard fonts are every printer's")
        << QByteArray("%%DocumentNeededResources: font Helvetica Times-Roman Symbol\n"
                      "/ZapfDingbats findfont\n")
        << QList<MissingFont>{};
    QTest::newRow("carried as a resource")
        << QByteArray("%%DocumentNeededResources: font MyLogo\n%%DocumentSuppliedResources: "
                      "font MyLogo\n%%BeginResource: font MyLogo\n%%EndResource\n"
                      "/MyLogo findfont\n")
        << QList<MissingFont>{};
    // The file defines the bare name but asks for it with a CMap ending, so the two match only
    // once the ending is cut off.
    QTest::newRow("carried CIDFont, composed with a CMap")
        << QByteArray("/CIDFontName /MidashiGo-MB31 def\n/MidashiGo-MB31-83pv-RKSJ-H findfont\n")
        << QList<MissingFont>{};
    QTest::newRow("a Type 3 font defined in the file")
        << QByteArray(
               "/FontName /Stamp def\n%%BeginFont: Other\n/Stamp findfont\n/Other findfont\n")
        << QList<MissingFont>{};
    QTest::newRow("no fonts") << QByteArray("%!PS\n0 0 moveto 10 10 lineto stroke\n")
                              << QList<MissingFont>{};
    // Fonts reached through the file's own procedures, as programs write them.
    QTest::newRow("findfont wrapped in a procedure")
        << QByteArray("/*findfont { dup where { pop } if findfont } bind def\n"
                      "/Ryumin-Light-RKSJ-H *findfont 12 scalefont setfont\n")
        << QList<MissingFont>{{"Ryumin-Light", true}};
    // No findfont follows the names directly; the CMap ending marks them as fonts. /F1 and /F2 are
    // labels and must not be reported, even with no space between /F2 and the font's name.
    QTest::newRow("a one-letter procedure taking a name and a size")
        << QByteArray("/z { exch findfont exch scalefont def } def\n"
                      "/F1 /Ryumin-Light-83pv-RKSJ-H 333 z /F2/GothicBBB-Medium-H 9 z\n")
        << QList<MissingFont>{{"Ryumin-Light", true}, {"GothicBBB-Medium", true}};
    QTest::newRow("a string turned into a name, across lines")
        << QByteArray("/f (Ryumin-Light-EUC-H)\ncvn findfont def\n"
                      "(GothicBBB-Medium-EUC-H) 10 F\n")
        << QList<MissingFont>{{"Ryumin-Light", true}, {"GothicBBB-Medium", true}};
    QTest::newRow("a name kept in a dictionary first")
        << QByteArray("/fonts 2 dict def fonts begin /head /MidashiGo-MB31-H def end\n"
                      "fonts /head get findfont\n")
        << QList<MissingFont>{{"MidashiGo-MB31", true}};
    // These strings look just like font names, but a show operator or charpath takes them. The
    // operands in between, such as the array before xshow or the true before charpath, must not
    // hide that operator. Helvetica is left out as one of the 35 standard fonts.
    QTest::newRow("shown text is not a font")
        << QByteArray("/Helvetica findfont 10 scalefont setfont\n"
                      "(GothicBBB-Medium-H) show 2 0 (Ryumin-Light-RKSJ-H) ashow\n"
                      "(HeiseiMin-W3-H) [10 10.5 -2] xshow (Jun34-Medium-H) true charpath\n"
                      "(Set in Ryumin-Light-H) show <93fa967b> show\n")
        << QList<MissingFont>{};
    QTest::newRow("a CMap's ending alone does not make a font")
        << QByteArray("/Arrow-H { 0 0 moveto } def /Grid-V 3 def (-90ms-RKSJ-H) pop\n")
        << QList<MissingFont>{};
    QTest::newRow("a common font behind a bare CMap")
        << QByteArray("/Meiryo-H /Meiryo-H 10 z\n") << QList<MissingFont>{{"Meiryo", true}};
    QTest::newRow("in comments and inside strings the code reads nothing")
        << QByteArray("% /Ryumin-Light-H findfont\n(see /Jun101-Light-H) pop\n")
        << QList<MissingFont>{};
    // Read as the file spells them: the font map and the log line take care of such names.
    QTest::newRow("delimiters and a comment sign in names, beside a real font")
        << QByteArray("%%DocumentNeededResources: font A>>/B<<-RKSJ-H X%-RKSJ-H\n"
                      "%%+ font Ryumin-Light-83pv-RKSJ-H\n")
        << QList<MissingFont>{{"A>>/B<<", true}, {"X%", true}, {"Ryumin-Light", true}};
    // A "(" in binary data leaves a string open; the next DSC comment closes it.
    QTest::newRow("after binary data")
        << QByteArray("%%BeginBinary: 4\n((\x01(\n%%EndBinary\n/HeiseiMin-W3-H findfont\n")
        << QList<MissingFont>{{"HeiseiMin-W3", true}};
}

void TestEpsFonts::missing() {
    QFETCH(QByteArray, postscript);
    QFETCH(QList<MissingFont>, missing);
    const MissingFonts read = missing_fonts_in(postscript);
    // The tables of this test name a few fonts each, so reaching the limit here would mean that
    // names are counted wrongly.
    QVERIFY(!read.more);
    const QList<MissingFont> found = read.fonts;
    QStringList shown;
    for (const MissingFont& font : found)
        shown.append(font.name + (font.japanese ? " (Japanese)" : ""));
    // QVERIFY2 is used with a list built above, so that a failure shows the names that were read.
    QVERIFY2(found == missing, qUtf8Printable(shown.join(", ")));
}

// Distinct names, one a line of %%+ comments after the first, "Font0000-Regular" on.
QByteArray dsc_font_names(int count) {
    // The first name goes on the opening line and the others on continuation lines: a count of 2
    // gives "font Font0000-Regular", then "%%+ font Font0001-Regular". The fixed four digits let a
    // row state which name must come last.
    QByteArray text = "%%DocumentNeededResources: font";
    for (int i = 0; i < count; ++i)
        text += (i ? "\n%%+ font " : " ") +
                QByteArray::number(i).rightJustified(4, '0').prepend("Font") + "-Regular";
    return text + '\n';
}

void TestEpsFonts::bounded_data() {
    QTest::addColumn<QByteArray>("postscript");
    QTest::addColumn<qsizetype>("kept");
    QTest::addColumn<QString>("last"); // the last font kept
    QTest::addColumn<bool>("more");

    // Numbering starts at 0, so Font0255 is the 256th name. The rows that expect it rely on
    // max_kept_fonts being 256 and have to change along with it.
    QTest::newRow("as many names as are kept")
        << dsc_font_names(max_kept_fonts) << max_kept_fonts << "Font0255-Regular" << false;
    QTest::newRow("more names than are kept: the first ones")
        << dsc_font_names(3000) << max_kept_fonts << "Font0255-Regular" << true;
    // Font0000 is among the names kept and is then found to be supplied, so one fewer remains. Its
    // place is not given to Font0256, which had already been passed over, and more stays true.
    QTest::newRow("past the limit, what the file carries still read")
        << dsc_font_names(3000) + "%%DocumentSuppliedResources: font Font0000-Regular\n"
        << max_kept_fonts - 1 << "Font0255-Regular" << true;
    QByteArray standard;
    for (int i = 0; i < 1000; ++i)
        standard += "/Helvetica findfont /Times-Roman findfont ";
    QTest::newRow("the 35 fonts take no room") << standard + "\n" + dsc_font_names(max_kept_fonts)
                                               << max_kept_fonts << "Font0255-Regular" << false;
    // Repeats must not use up the limit either: 5000 mentions give one font and leave more false.
    QByteArray repeated;
    for (int i = 0; i < 5000; ++i)
        repeated += "/FuturaBT-Book findfont\n";
    QTest::newRow("one name over and over") << repeated << qsizetype(1) << "FuturaBT-Book" << false;
    const QByteArray long_name(100000, 'N');
    // Cutting a name short does not count as leaving a font out, so more stays false.
    QTest::newRow("a name too long to keep whole")
        << "/" + long_name + " findfont\n"
        << qsizetype(1) << QString(long_name.left(kept_name_length)) << false;
    // Names of Japanese fonts wait for the operator they go to.
    QByteArray waiting;
    // These names stand with no operator between them, so the reader has to hold them until it
    // sees findfont. The same limit applies while they wait, and the first 256 are the ones kept.
    for (int i = 0; i < 3000; ++i)
        waiting += "/Font" + QByteArray::number(i).rightJustified(4, '0') + "-W3-H ";
    QTest::newRow("Japanese names before their operator")
        << waiting + "findfont\n"
        << max_kept_fonts << "Font0255-W3" << true;
    // resourcestatus merely asks whether a resource exists, so the waiting names are not uses of a
    // font. They are dropped, and so is the record that there were too many.
    QTest::newRow("Japanese names before a probe") << waiting + "resourcestatus\n"
                                                   << qsizetype(0) << "" << false;
}

// However many fonts a file names, the reading keeps at most so many, the first ones, and says
// there were more.
void TestEpsFonts::bounded() {
    QFETCH(QByteArray, postscript);
    QFETCH(qsizetype, kept);
    QFETCH(QString, last);
    QFETCH(bool, more);
    const MissingFonts read = missing_fonts_in(postscript);
    QCOMPARE(read.fonts.size(), kept);
    // last() must not be called on an empty list, so the row that keeps nothing skips this check.
    if (kept > 0)
        QCOMPARE(read.fonts.last().name, last);
    QCOMPARE(read.more, more);
}

void TestEpsFonts::stopped() {
    // The flag is set before reading begins, so both readers must give the empty result, with more
    // false as well.
    const std::atomic<bool> stop{true};
    QCOMPARE(missing_fonts_in(dsc_font_names(10), &stop), MissingFonts{});
    QTemporaryDir dir;
    QVERIFY(write_file(dir.filePath("fonts.eps"), dsc_font_names(10)));
    QCOMPARE(missing_fonts(dir.filePath("fonts.eps"), &stop), MissingFonts{});
    // The same file read without the flag gives its ten fonts, which proves that the empty result
    // above came from the flag and not from the file.
    QCOMPARE(missing_fonts(dir.filePath("fonts.eps")).fonts.size(), 10);
}

namespace {

// A DOS EPS: the binary header giving where the PostScript and a TIFF preview lie.
QByteArray dos_header(quint32 postscript_start, quint32 postscript_length, quint32 preview_start,
                      quint32 preview_length) {
    // The 4-byte mark and 26 more bytes make the 30-byte header. The bytes from 12 to 19, where a
    // Windows metafile preview would be described, stay zero. Numbers are little-endian here,
    // unlike those in the font files above.
    QByteArray header = QByteArray::fromHex("c5d0d3c6") + QByteArray(26, '\0');
    qToLittleEndian<quint32>(postscript_start, header.data() + 4);
    qToLittleEndian<quint32>(postscript_length, header.data() + 8);
    qToLittleEndian<quint32>(preview_start, header.data() + 20);
    qToLittleEndian<quint32>(preview_length, header.data() + 24);
    // 0xffff in the checksum field means that there is no checksum to verify.
    qToLittleEndian<quint16>(0xffff, header.data() + 28);
    return header;
}

} // namespace

void TestEpsFonts::dos_eps_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<MissingFont>>("missing");
    const QByteArray postscript = "%!PS-Adobe-3.0 EPSF-3.0\n/Jun101-Light-83pv-RKSJ-H findfont\n";
    // The preview's bytes must never be read as PostScript.
    const QByteArray preview = "/Decoy-Font findfont\n" + QByteArray(4000, 'x');
    // The header takes 30 bytes and the preview 21 + 4000, so PostScript placed after it starts at
    // 4051.
    const quint32 after_preview = 30 + preview.size();
    const QList<MissingFont> jun{{"Jun101-Light", true}};
    QTest::newRow("PostScript after the preview")
        << dos_header(after_preview, postscript.size(), 30, preview.size()) + preview + postscript
        << jun;
    QTest::newRow("PostScript before the preview")
        << dos_header(30, postscript.size(), 30 + postscript.size(), preview.size()) + postscript +
               preview
        << jun;
    // Start and length must not be added in 32 bits: 4051 + 0xfffffff0 would wrap round to 4035,
    // an end before the start.
    QTest::newRow("its length past the file's end: read to the end")
        << dos_header(after_preview, 0xfffffff0, 30, preview.size()) + preview + postscript << jun;
    QTest::newRow("its start past the file's end")
        << dos_header(0xfffffff0, postscript.size(), 30, preview.size()) + preview + postscript
        << QList<MissingFont>{};
    // A length of zero means that there is nothing to read, in contrast to one that is too large,
    // which is read up to the end of the file.
    QTest::newRow("of length zero")
        << dos_header(after_preview, 0, 30, preview.size()) + preview + postscript
        << QList<MissingFont>{};
    // Past a megabyte, the first megabyte and the last 64 KiB are read ("(atend)" comments come
    // last), the middle not.
    const QByteArray filler = "% " + QByteArray(97, '-') + '\n';
    QByteArray long_postscript = "%!PS-Adobe-3.0 EPSF-3.0\n/Head-Font findfont\n";
    // Filler lines are comments of 100 bytes each. Middle-Font thus lands just past 1100 KiB and
    // the text ends just past 1300 KiB, so the last 64 KiB begin near 1236 KiB and Middle-Font
    // falls in the part left unread.
    while (long_postscript.size() < 1100 * 1024)
        long_postscript += filler;
    long_postscript += "/Middle-Font findfont\n";
    while (long_postscript.size() < 1300 * 1024)
        long_postscript += filler;
    long_postscript += "%%Trailer\n%%DocumentFonts: Tail-Font\n%%EOF\n";
    const QList<MissingFont> head_and_tail{{"Head-Font", false}, {"Tail-Font", false}};
    QTest::newRow("past a megabyte") << long_postscript << head_and_tail;
    // The preview before the PostScript and the 5000 zero bytes after it make its start and end
    // differ from the file's, so the head and tail have to be placed by the header.
    QTest::newRow("past a megabyte, after the preview")
        << dos_header(after_preview, long_postscript.size(), 30, preview.size()) + preview +
               long_postscript + QByteArray(5000, '\0')
        << head_and_tail;
    // The mark and a start of 30 are there, but the file ends after 8 bytes, before the length. It
    // must give no fonts.
    QTest::newRow("header cut short")
        << QByteArray::fromHex("c5d0d3c61e000000") << QList<MissingFont>{};
    QTest::newRow("empty file") << QByteArray() << QList<MissingFont>{};
}

void TestEpsFonts::dos_eps() {
    QFETCH(QByteArray, file);
    QFETCH(QList<MissingFont>, missing);
    QTemporaryDir dir;
    QVERIFY(write_file(dir.filePath("preview.eps"), file));
    QCOMPARE(missing_fonts(dir.filePath("preview.eps")).fonts, missing);
    // A file that cannot be opened gives the same value as one that lacks no fonts, so the result
    // alone does not tell a caller which it was.
    QCOMPARE(missing_fonts(dir.filePath("absent.eps")), MissingFonts{});
}

// Only the CMap ending may be cut off. Hyphens within the font's own name stay, as in Ryumin-Light
// or A-OTF-ShinGoPro-Medium.
void TestEpsFonts::cid_font_and_style_data() {
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("cid_font");
    QTest::addColumn<JapaneseStyle>("style");
    const auto mincho = JapaneseStyle::Mincho;
    const auto gothic = JapaneseStyle::Gothic;
    QTest::newRow("Ryumin") << "Ryumin-Light-83pv-RKSJ-H"
                            << "Ryumin-Light" << mincho;
    QTest::newRow("HeiseiMin") << "HeiseiMin-W3-90ms-RKSJ-H"
                               << "HeiseiMin-W3" << mincho;
    QTest::newRow("KozMin, vertical") << "KozMinPr6N-Regular-90ms-RKSJ-V"
                                      << "KozMinPr6N-Regular" << mincho;
    QTest::newRow("MidashiMin, EUC") << "MidashiMin-MA31-EUC-H"
                                     << "MidashiMin-MA31" << mincho;
    QTest::newRow("FutoMin, UTF-32") << "FutoMinA101-Bold-UniJIS-UTF32-H"
                                     << "FutoMinA101-Bold" << mincho;
    QTest::newRow("GothicBBB") << "GothicBBB-Medium-90ms-RKSJ-H"
                               << "GothicBBB-Medium" << gothic;
    QTest::newRow("HeiseiKakuGo, plain H") << "HeiseiKakuGo-W5-H"
                                           << "HeiseiKakuGo-W5" << gothic;
    // The CMap here has four parts, UniJIS-UCS2-HW-H. Cutting just the -H, or just HW-H, would
    // leave a piece of it in the font's name.
    QTest::newRow("ShinGo, UCS-2 half-width") << "A-OTF-ShinGoPro-Medium-UniJIS-UCS2-HW-H"
                                              << "A-OTF-ShinGoPro-Medium" << gothic;
    QTest::newRow("Jun") << "Jun101-Light-83pv-RKSJ-H"
                         << "Jun101-Light" << gothic;
    // Gothic is the style given to a name that nothing marks as Mincho.
    QTest::newRow("a name never seen") << "Zz-Brand-New-W3-UniJIS2004-UTF16-V"
                                       << "Zz-Brand-New-W3" << gothic;
    // With no CIDFont expected, the style is not compared, so the value in this row and the next
    // merely fills the column.
    QTest::newRow("Latin") << "FuturaBT-Book"
                           << "" << gothic;
    QTest::newRow("a CMap alone is no font") << "90ms-RKSJ-H"
                                             << "" << gothic;
}

void TestEpsFonts::cid_font_and_style() {
    QFETCH(QString, font);
    QFETCH(QString, cid_font);
    QFETCH(JapaneseStyle, style);
    QCOMPARE(japanese_cid_font(font), cid_font);
    if (!cid_font.isEmpty())
        QCOMPARE(japanese_style(cid_font), style);
}

void TestEpsFonts::faces_data() {
    QTest::addColumn<QStringList>("files"); // in the system folder, then "user/" in the user's
    QTest::addColumn<QString>("mincho");    // the name shown for each style
    QTest::addColumn<QString>("gothic");
    // The MS faces and Meiryo are installed as well, so this row settles the order of preference:
    // the Yu faces come before them.
    QTest::newRow("Japanese Windows 11")
        << QStringList{"yumin.ttf",    "YuGothR.ttc", "msmincho.ttc",
                       "msgothic.ttc", "meiryo.ttc",  "arial.ttf"}
        << "游明朝"
        << "游ゴシック";
    QTest::newRow("older Windows: MS")
        << QStringList{"msmincho.ttc", "msgothic.ttc", "meiryo.ttc"} << "ＭＳ 明朝"
        << "ＭＳ ゴシック";
    // A lone face serves both styles. Here a Gothic one stands in for Mincho, and in the next row
    // a Mincho one stands in for Gothic.
    QTest::newRow("Gothic only: it draws Mincho names too")
        << QStringList{"BIZ-UDGothicR.ttc"} << "BIZ UDゴシック"
        << "BIZ UDゴシック";
    QTest::newRow("installed for one user")
        << QStringList{"arial.ttf", "user/ipam.ttf"} << "IPA明朝"
        << "IPA明朝";
    // This file name is not one with a Japanese name of its own, so the face is found by its code
    // pages and shown under the file's name without its extension.
    QTest::newRow("any font that covers Japanese")
        << QStringList{"arial.ttf", "covers/KleeOne.ttf"} << "KleeOne"
        << "KleeOne";
    QTest::newRow("none") << QStringList{"arial.ttf", "times.ttf"} << ""
                          << "";
}

void TestEpsFonts::faces() {
    QFETCH(QStringList, files);
    QFETCH(QString, mincho);
    QFETCH(QString, gothic);
    QTemporaryDir dir;
    for (const QString& file : files) {
        // The "covers/" prefix is no folder: it is removed from the path and just sets the
        // Japanese code page bit. The other files get Latin coverage alone, so faces such as
        // yumin.ttf must be recognised by file name.
        const bool covers = file.startsWith("covers/");
        const QString name = QString(file).remove("covers/");
        QVERIFY(write_file(dir.filePath(name.startsWith("user/") ? name : "system/" + name),
                           font_file(QByteArray("\0\1\0\0", 4), covers ? japanese_code_page : 1u)));
    }
    const JapaneseFaces found = japanese_faces_in({dir.filePath("system"), dir.filePath("user")});
    // for_style gives a null pointer when there is no face, which is turned into an empty string
    // so that the "none" row can be compared like the others.
    const auto shown = [&found](JapaneseStyle style) {
        const JapaneseFace* face = found.for_style(style);
        return face ? face->name : QString();
    };
    QCOMPARE(shown(JapaneseStyle::Mincho), mincho);
    QCOMPARE(shown(JapaneseStyle::Gothic), gothic);
}

void TestEpsFonts::coverage_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("covers");
    // The length has to be given, because the version begins with a zero byte and would otherwise
    // be taken for an empty string.
    const QByteArray truetype("\0\1\0\0", 4);
    QTest::newRow("TrueType, Japanese code page")
        << font_file(truetype, japanese_code_page) << true;
    QTest::newRow("TrueType, Latin only") << font_file(truetype, 1) << false;
    QTest::newRow("Apple 'true'") << font_file("true", japanese_code_page | 1) << true;
    // CFF outlines, as Noto CJK's: Ghostscript cannot take them as TrueType.
    QTest::newRow("OpenType CFF") << font_file("OTTO", japanese_code_page) << false;
    // A collection header of 16 bytes: the tag, version 1.0, one font, and that font's offset,
    // 0x10, which is right after the header.
    QByteArray collection = "ttcf" + QByteArray::fromHex("00010000"
                                                         "00000001"
                                                         "00000010");
    // font_file wrote 28 as the offset of the OS/2 table, counted from its own start. Behind the
    // 16-byte header the table lies at 44, so the field at 16 + 12 + 8 = 36 is overwritten below.
    collection += font_file(truetype, japanese_code_page);
    // The table offsets in a collection count from the file's start.
    qToBigEndian<quint32>(16 + 12 + 16, collection.data() + 16 + 12 + 8);
    QTest::newRow("collection") << collection << true;
    // 40 bytes hold the header, the table record and the first 12 bytes of the table. The code
    // page field would be at 28 + 78 = 106, so it must not be read on the strength of the record.
    QTest::newRow("cut short") << font_file(truetype, japanese_code_page).left(40) << false;
}

void TestEpsFonts::coverage() {
    QFETCH(QByteArray, content);
    QFETCH(bool, covers);
    QTemporaryDir dir;
    QVERIFY(write_file(dir.filePath("font.ttf"), content));
    QCOMPARE(covers_japanese(dir.filePath("font.ttf")), covers);
}

namespace {

JapaneseFaces windows_faces() {
    JapaneseFaces faces;
    // The parentheses and the backslash are there on purpose: they have a meaning inside a
    // PostScript string, so the font map must escape them.
    faces.mincho = JapaneseFace{"C:/Users/Ta (ro)\\x/yumin.ttf", "游明朝"};
    faces.gothic = JapaneseFace{"C:/Windows/Fonts/YuGothR.ttc", "游ゴシック"};
    return faces;
}

// Builds the exact entry expected in the map. The path is put in as given, so the caller passes it
// already escaped. SubfontID 0 picks the first font of a collection such as YuGothR.ttc.
QByteArray map_line(const QByteArray& cid_font, const QByteArray& face_path) {
    return "/" + cid_font + " << /FileType /TrueType /Path (" + face_path +
           ") /SubfontID 0 /CSI [(Japan1) 6] >> ;\n";
}

} // namespace

void TestEpsFonts::font_map_data() {
    QTest::addColumn<QStringList>("cid_fonts");
    QTest::addColumn<QByteArray>("map");
    // In the map this reads \(ro\)\\x. Left single, the backslash before x would be dropped by
    // PostScript and the path would point elsewhere.
    const QByteArray mincho = "C:/Users/Ta \\(ro\\)\\\\x/yumin.ttf";
    const QByteArray gothic = "C:/Windows/Fonts/YuGothR.ttc";
    QTest::newRow("each with the face of its style")
        << QStringList{"Ryumin-Light", "GothicBBB-Medium"}
        << map_line("Ryumin-Light", mincho) + map_line("GothicBBB-Medium", gothic);
    // Each would end the map's entry early or start a comment in it, and break the whole map.
    QTest::newRow("delimiters, a comment sign: left out")
        << QStringList{"A>>/B<<", "X%", "Ryumin-Light", "(Min)", "[a]{b}"}
        << map_line("Ryumin-Light", mincho);
    QTest::newRow("space, control characters, backslash, non-ASCII: left out")
        << QStringList{"Gothic Medium", "Gothic\nMedium",
                       "Go\\thic",      QString::fromLatin1("G\xf6thic"),
                       "Gothic\x7f",    "HeiseiKakuGo-W5"}
        << map_line("HeiseiKakuGo-W5", gothic);
    // PostScript allows names of up to 127 characters, so the one of 128 gets no entry while its
    // neighbour does.
    QTest::newRow("PostScript's longest name, and one longer")
        << QStringList{QString(127, u'G'), QString(128, u'G')}
        << map_line(QByteArray(127, 'G'), gothic);
    QTest::newRow("none") << QStringList{} << QByteArray();
}

void TestEpsFonts::font_map() {
    QFETCH(QStringList, cid_fonts);
    QFETCH(QByteArray, map);
    QCOMPARE(cidfmap_for(cid_fonts, windows_faces()), map);
}

// The whole Japanese text is compared, so a change of wording in missing_fonts_note has to be made
// in these rows too.
void TestEpsFonts::note_data() {
    QTest::addColumn<MissingFonts>("fonts");
    QTest::addColumn<JapaneseFaces>("faces");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("note");
    const JapaneseFaces faces = windows_faces();
    const MissingFonts two{{{"Ryumin-Light", true}, {"FuturaBT-Book", false}}};
    QTest::newRow("a Japanese font with its face, a Latin one")
        << two << faces << true
        << "（埋め込まれていないフォント: Ryumin-Light → 游明朝、FuturaBT-Book）";
    // The Latin font is listed as before, but with no face to draw with, the arrow goes and a
    // closing sentence says that Japanese text was not drawn correctly.
    QTest::newRow("no Japanese face at all")
        << two << JapaneseFaces{} << true
        << "（埋め込まれていないフォント: Ryumin-Light、FuturaBT-Book。日本語の書体が見つからない"
           "ため、日本語の文字は正しく描画されていません）";
    QTest::newRow("none missing") << MissingFonts{} << faces << true << QString();
    // Handed to a Ghostscript that may not have read them: no face is claimed, each named once.
    QTest::newRow("faces unconfirmed")
        << MissingFonts{{{"Ryumin-Light", true},
                         {"HeiseiMin-W3", true},
                         {"GothicBBB-Medium", true}}}
        << faces << false
        << "（埋め込まれていないフォント: Ryumin-Light、HeiseiMin-W3、GothicBBB-Medium。日本語の"
           "文字が游明朝、游ゴシックで描画されたかは、使用中のGhostscriptでは確認できません）";
    // Left out of the font map, so drawn with no face; shown with what kept them out escaped.
    QTest::newRow("names that are no plain PostScript names")
        << MissingFonts{{{"A>>/B<<", true},
                         {"X%", true},
                         {"Ryumin-Light", true},
                         {"Line\nbreak\x01", false},
                         {QString::fromLatin1("G\xf6thic\\"), false}}}
        << faces << true
        << "（埋め込まれていないフォント: A\\x3E\\x3E\\x2FB\\x3C\\x3C、X\\x25、Ryumin-Light → "
           "游明朝、Line\\x0Abreak\\x01、G\\xF6thic\\x5C）";
    // The ellipsis is added after shown_name_length characters and does not count towards them.
    QTest::newRow("a long name cut")
        << MissingFonts{{{QString(200, u'L'), false}}} << faces << true
        << "（埋め込まれていないフォント: " + QString(shown_name_length, u'L') + "…）";
    // Each % is shown as the four characters \x25. The first one no longer fits after 62 letters,
    // and an escape is left out whole, so the shown name stops at 62 and not in the middle of
    // \x25.
    QTest::newRow("a long escaped name cut where an escape begins")
        << MissingFonts{{{QString(62, u'L') + "%%", false}}} << faces << true
        << "（埋め込まれていないフォント: " + QString(62, u'L') + "…）";
    MissingFonts twelve;
    QStringList first_ten;
    // The names shown follow shown_missing_fonts, but the count in the row below is written out:
    // 12 - 10 = 2 others. Another limit would need that text changed.
    for (int i = 1; i <= 12; ++i) {
        twelve.fonts.append({QStringLiteral("Font%1-Book").arg(i), false});
        if (i <= shown_missing_fonts)
            first_ten.append(twelve.fonts.last().name);
    }
    QTest::newRow("the first ten named, the rest counted")
        << twelve << faces << true
        << "（埋め込まれていないフォント: " + first_ten.join("、") + "、ほか2個）";
    // The same twelve fonts, now with a mark that the reading left some out. At least one more
    // exists beyond the 2 not shown, so the note says 3 or more.
    MissingFonts past_limit = twelve;
    past_limit.more = true;
    QTest::newRow("more than the reading kept")
        << past_limit << faces << true
        << "（埋め込まれていないフォント: " + first_ten.join("、") + "、ほか3個以上）";
}

void TestEpsFonts::note() {
    QFETCH(MissingFonts, fonts);
    QFETCH(JapaneseFaces, faces);
    QFETCH(bool, confirmed);
    QFETCH(QString, note);
    // The confirmed flag does not alter which fonts are named. It decides whether a face may be
    // stated as the one used.
    QCOMPARE(missing_fonts_note(fonts, faces, confirmed), note);
}

void TestEpsFonts::longest_line_data() {
    QTest::addColumn<JapaneseFaces>("faces");
    QTest::addColumn<bool>("confirmed");
    // Faces as long as a font file's name can be: one found by what it covers is named so.
    JapaneseFaces long_names;
    long_names.mincho = JapaneseFace{"/fonts/m.ttf", QString(255, u'明')};
    long_names.gothic = JapaneseFace{"/fonts/g.ttf", QString(255, u'ゴ')};
    QTest::newRow("faces named") << long_names << true;
    // Here both face names stand in the closing sentence, a different wording with its own length,
    // so it needs a row of its own.
    QTest::newRow("faces unconfirmed") << long_names << false;
    QTest::newRow("no faces") << JapaneseFaces{} << true;
}

// The longest line a file's missing fonts can give, after the longest name a file can have, is
// still one a person can read.
void TestEpsFonts::longest_line() {
    QFETCH(JapaneseFaces, faces);
    QFETCH(bool, confirmed);
    MissingFonts fonts;
    // As many fonts as the reading can keep, with names of % signs that each grow to four
    // characters when escaped. The number makes the names distinct, and the alternating flag
    // brings in both Japanese and Latin fonts.
    for (int i = 0; i < max_kept_fonts; ++i)
        fonts.fonts.append({QString(kept_name_length, u'%') + QString::number(i), i % 2 == 0});
    // Makes the note end in its longer form of the count, the one for "or more".
    fonts.more = true;
    // 251 characters and ".eps" make a file name of 255, the usual limit of a file system.
    const QString line =
        completed_line(QString(251, u'名') + ".eps") + missing_fonts_note(fonts, faces, confirmed);
    QVERIFY2(line.size() <= 2000, qPrintable(QString::number(line.size())));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file included next is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEpsFonts)
#include "tst_eps_fonts.moc"
