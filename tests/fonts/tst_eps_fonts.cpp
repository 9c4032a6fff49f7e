// Reading which fonts an EPS uses and does not carry.

#include "eps_fonts.h"
#include "font_map.h"
#include "fonts_note.h"
#include "japanese_faces.h"
#include "test_support.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

// Feeds PostScript text, small files and sample EPS files to the reader of missing fonts, and font
// names, faces and error texts to the code that builds on its result. The path followed is from an
// EPS's bytes to a MissingFonts list, from a Japanese font name to a CIDFont, style, weight and
// installed face, and from there to a font map or a note for the user. Rows made by a data
// function reach the test of the same name through typed columns, which is why these types are
// declared to Qt's meta-type system. The tests share no state; they share helpers that build
// headers, faces and expected map records.
Q_DECLARE_METATYPE(QList<MissingFont>)
Q_DECLARE_METATYPE(MissingFonts)
Q_DECLARE_METATYPE(JapaneseFaces)
Q_DECLARE_METATYPE(JapaneseStyle)

class TestEpsFonts : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs private slots as tests and takes a slot ending in _data as the supplier of rows
    // for the slot named without that ending. Renaming one of a pair parts them: QFETCH then finds
    // no column to read.
    void missing_data();
    void missing();
    void written_by_programs_data();
    void written_by_programs();
    void bounded_data();
    void bounded();
    void stopped();
    void dos_eps_data();
    void dos_eps();
    void cid_font_and_style_data();
    void cid_font_and_style();
    void weight_data();
    void weight();
    void families_data();
    void families();
    void face_for_font_data();
    void face_for_font();
    void faces_in_folders();
    void font_map_data();
    void font_map();
    void cid_keyed_font_map();
    void font_ghostscript_could_not_find_data();
    void font_ghostscript_could_not_find();
    void note_data();
    void note();
    void longest_line_data();
    void longest_line();
};

// The expected list is compared whole, so its order is part of each row: fonts stand in the order
// in which the text first names them. The flag beside a name is true for a Japanese font, whose
// CMap ending has been taken off.
void TestEpsFonts::missing_data() {
    QTest::addColumn<QByteArray>("postscript");
    QTest::addColumn<QList<MissingFont>>("missing");
    QTest::newRow("classic printer font, by DSC and findfont")
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%DocumentNeededResources: font "
                      "Ryumin-Light-83pv-RKSJ-H\n%%EndComments\n%%IncludeResource: font "
                      "Ryumin-Light-83pv-RKSJ-H\n/Ryumin-Light-83pv-RKSJ-H findfont 12 scalefont "
                      "setfont\n")
        << QList<MissingFont>{{"Ryumin-Light", true}};
    // The -H and -V names reduce to the same GothicBBB-Medium and give one entry. The procset line
    // between them is a %%+ continuation too, but what it lists is no font. FuturaBT-Book has no
    // CMap ending, so its flag is false.
    QTest::newRow("one CIDFont with two CMaps, and a Latin font: once each, in order")
        << QByteArray("%%DocumentNeededResources: font GothicBBB-Medium-90ms-RKSJ-H\n"
                      "%%+ procset Adobe_CoolType_Core 2.31 0\n"
                      "%%+ font FuturaBT-Book GothicBBB-Medium-90ms-RKSJ-V\n")
        << QList<MissingFont>{{"GothicBBB-Medium", true}, {"FuturaBT-Book", false}};
    // Lines end in a bare carriage return here. A reader that broke lines at line feeds alone
    // would take the whole text for the one comment starting with %! and find no font. The second
    // name reaches its font through selectfont, with no findfont at all.
    QTest::newRow("PostScript only, CR line ends")
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\r/KozMinPr6N-Regular-UniJIS-UTF16-H findfont "
                      "10 scalefont setfont\r/A-OTF-ShinGoPro-Medium-UniJIS-UTF8-H 9 selectfont\r")
        << QList<MissingFont>{{"KozMinPr6N-Regular", true}, {"A-OTF-ShinGoPro-Medium", true}};
    // The word (atend) must not come out as a font name; it defers the list to the comment of the
    // same name in the trailer. The continuation line after that one counts as well.
    QTest::newRow("named at the end, (atend)")
        << QByteArray("%%DocumentFonts: (atend)\n%%EndComments\n%%Trailer\n"
                      "%%DocumentFonts: HeiseiMin-W3-90ms-RKSJ-H\n%%+ Helvetica-Condensed\n")
        << QList<MissingFont>{{"HeiseiMin-W3", true}, {"Helvetica-Condensed", false}};
    // Three of the names come through a DSC comment and ZapfDingbats through findfont, so the
    // standard fonts have to be left out on both routes.
    QTest::newRow("the 35 standard fonts are every printer's")
        << QByteArray("%%DocumentNeededResources: font Helvetica Times-Roman Symbol\n"
                      "/ZapfDingbats findfont\n")
        << QList<MissingFont>{};
    QTest::newRow("carried as a resource")
        << QByteArray("%%DocumentNeededResources: font MyLogo\n%%DocumentSuppliedResources: "
                      "font MyLogo\n%%BeginResource: font MyLogo\n%%EndResource\n"
                      "/MyLogo findfont\n")
        << QList<MissingFont>{};
    // The file defines the bare CIDFont, while findfont asks for it joined to a CMap. The CMap
    // ending has to come off before the name is looked up among what the file carries; compared as
    // spelled, the two would never match.
    QTest::newRow("carried CIDFont, composed with a CMap")
        << QByteArray("/CIDFontName /MidashiGo-MB31 def\n/MidashiGo-MB31-83pv-RKSJ-H findfont\n")
        << QList<MissingFont>{};
    // Two separate ways of carrying a font: Stamp by a /FontName definition in the code, Other by
    // a %%BeginFont comment with no definition beside it.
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
    // No findfont follows these names: they go to z, whose body lies elsewhere. The Japanese CMap
    // ending is what marks them as fonts, and /F1 and /F2, which lack one, stay out. In
    // /F2/GothicBBB-Medium-H the second slash starts a new name without any space.
    QTest::newRow("a one-letter procedure taking a name and a size")
        << QByteArray("/z { exch findfont exch scalefont def } def\n"
                      "/F1 /Ryumin-Light-83pv-RKSJ-H 333 z /F2/GothicBBB-Medium-H 9 z\n")
        << QList<MissingFont>{{"Ryumin-Light", true}, {"GothicBBB-Medium", true}};
    // A string counts as a font name when cvn turns it into one, here on the next line, and also
    // when it goes to a procedure the reader does not know, as with F.
    QTest::newRow("a string turned into a name, across lines")
        << QByteArray("/f (Ryumin-Light-EUC-H)\ncvn findfont def\n"
                      "(GothicBBB-Medium-EUC-H) 10 F\n")
        << QList<MissingFont>{{"Ryumin-Light", true}, {"GothicBBB-Medium", true}};
    QTest::newRow("a name kept in a dictionary first")
        << QByteArray("/fonts 2 dict def fonts begin /head /MidashiGo-MB31-H def end\n"
                      "fonts /head get findfont\n")
        << QList<MissingFont>{{"MidashiGo-MB31", true}};
    // A string is judged by the operator that consumes it. The array before xshow and the boolean
    // before charpath lie between string and operator and must not break that link, or the shown
    // text would be reported as a missing font.
    QTest::newRow("shown text is not a font")
        << QByteArray("/Helvetica findfont 10 scalefont setfont\n"
                      "(GothicBBB-Medium-H) show 2 0 (Ryumin-Light-RKSJ-H) ashow\n"
                      "(HeiseiMin-W3-H) [10 10.5 -2] xshow (Jun34-Medium-H) true charpath\n"
                      "(Set in Ryumin-Light-H) show <93fa967b> show\n")
        << QList<MissingFont>{};
    // Arrow-H and Grid-V end like a horizontal and a vertical CMap but are keys being defined, one
    // as a procedure and one as a number. The popped string has nothing in front of its CMap
    // ending, so there is no font name left in it.
    QTest::newRow("a CMap's ending alone does not make a font")
        << QByteArray("/Arrow-H { 0 0 moveto } def /Grid-V 3 def (-90ms-RKSJ-H) pop\n")
        << QList<MissingFont>{};
    // The bare -H ending is the same as in Arrow-H above, yet here the name is a font. It stands
    // twice, as the key and as the font, and still gives one entry.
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
    // Fonts the file makes itself with definefont are not missing, whatever finds them later;
    // the font a copy is made of still is, unless it is one of the 35.
    const QByteArray office_prolog =
        "/bdef {bind def} bind def\n/f {findfont dup length dict begin\n"
        "{1 index /FID ne {def} {pop pop} ifelse} forall /Encoding ISOLatin1Encoding def\n"
        "currentdict end /NFont exch definefont pop /NFont findfont} bdef\n"
        "/sf {scalefont setfont} bdef\n";
    // The name reaches findfont from outside the procedure f, and NFont is made by the definefont
    // inside it. Helvetica is a standard font and NFont the file's own, so nothing is missing.
    QTest::newRow("office re-encoding as NFont, of a standard font")
        << office_prolog + "/Helvetica f\n800 sf (Text) show\n"
        << QList<MissingFont>{};
    QTest::newRow("office re-encoding as NFont, of a font the file lacks")
        << office_prolog + "/Arial f 120 sf (Text) show /Helvetica f 120 sf\n"
        << QList<MissingFont>{{"Arial", false}};
    // The comment names NFont long before the definefont that makes it is read. A name already
    // collected therefore has to be dropped once the file turns out to define it, while Arial, the
    // source of the copy, stays.
    QTest::newRow("office re-encoding, the copy also named in the comments")
        << "%%DocumentFonts: NFont Arial\n" + office_prolog + "/Arial f 120 sf\n"
        << QList<MissingFont>{{"Arial", false}};
    // The key Arial-ISO is pushed first and used by a definefont three lines later, with a whole
    // dictionary built in between. The reader has to carry it across begin, end and the two
    // procedures; otherwise Arial-ISO would be reported beside Arial.
    QTest::newRow("a copy under a new name")
        << QByteArray("/Arial-ISO /Arial findfont dup length dict begin\n"
                      "{1 index /FID ne {def} {pop pop} ifelse} forall\n"
                      "/Encoding ISOLatin1Encoding def currentdict end definefont pop\n"
                      "/Arial-ISO findfont 10 scalefont setfont /Arial-ISO 12 selectfont\n")
        << QList<MissingFont>{{"Arial", false}};
    // The matrix and makefont stand between finding the font and copying it, and the test on FID
    // is written the other way round, with eq and its branches swapped. Neither may part the key
    // from its definefont.
    QTest::newRow("a slanted copy of a standard font, a matrix between")
        << QByteArray("/Symbol-Oblique /Symbol findfont [1 0 .167 1 0 0] makefont\n"
                      "dup length dict begin {1 index /FID eq {pop pop} {def} ifelse} forall\n"
                      "currentdict end definefont pop\n/Symbol-Oblique findfont\n")
        << QList<MissingFont>{};
    // Order decides: each name is looked up before the file defines a font under it, so the
    // original is needed from elsewhere. Optima is looked up once more afterwards, which finds the
    // copy, but that does not take back the first need. The two fonts also differ in where the key
    // stands, before the dictionary or after it.
    QTest::newRow("re-encoded under its own name, the font is still needed")
        << QByteArray("/FuturaBT-Book /FuturaBT-Book findfont dup length dict begin\n"
                      "{1 index /FID ne {def} {pop pop} ifelse} forall currentdict end\n"
                      "definefont pop\n/Optima findfont dup length dict begin\n"
                      "{1 index /FID ne {def} {pop pop} ifelse} forall currentdict end\n"
                      "/Optima exch definefont pop /Optima findfont\n")
        << QList<MissingFont>{{"FuturaBT-Book", false}, {"Optima", false}};
    // The keys of such fonts lie under a dictionary whose own entries are names too. /FontType or
    // /BuildGlyph must not be mistaken for the key just because it stands nearer to definefont.
    QTest::newRow("a Type 3 font built in its dictionary")
        << QByteArray("/Stamp 12 dict begin /FontType 3 def /FontMatrix [.001 0 0 .001 0 0] def\n"
                      "/BuildChar { pop pop 0 0 moveto } def currentdict end definefont pop\n"
                      "/Seal 8 dict begin /FontType 3 def end definefont pop\n"
                      "/Badge << /FontType 3 /BuildGlyph { pop pop } >> definefont pop\n"
                      "/Stamp findfont 12 scalefont setfont /Seal 9 selectfont /Badge findfont\n")
        << QList<MissingFont>{};
    // Logo is pushed after the dictionary and swapped under it by exch; Mark is pushed inside the
    // open dictionary, just before currentdict. In both cases the key stands right by definefont
    // and not in front of the dict that opens the font.
    QTest::newRow("a key given after the dictionary")
        << QByteArray("10 dict begin /FontType 3 def currentdict end /Logo exch definefont pop\n"
                      "8 dict begin /FontType 3 def /Mark currentdict definefont pop end\n"
                      "/Logo findfont /Mark findfont\n")
        << QList<MissingFont>{};
    // Only the key the text spells out: a key the caller leaves makes no font of this name.
    QTest::newRow("a key left on the stack by the caller")
        << QByteArray("/mk { exch findfont dup length dict begin currentdict end definefont } def\n"
                      "/Arial-ISO /Arial mk /Arial-ISO findfont\n")
        << QList<MissingFont>{{"Arial-ISO", false}};
    // The name comes from the caller, is looked up and then serves as the key of the copy, so
    // FuturaBT-Book is still needed. Helvetica-Bold is standard and goes unreported. The bracket
    // before it is never closed, which must not upset the reading.
    QTest::newRow("a procedure that finds the font its caller names")
        << QByteArray("/reencodeISO {\ndup dup findfont dup length dict begin\n"
                      "{ 1 index /FID ne { def }{ pop pop } ifelse } forall\n"
                      "currentdict end definefont\n} def\n"
                      "/FuturaBT-Book reencodeISO def [ /Helvetica-Bold reencodeISO def\n")
        << QList<MissingFont>{{"FuturaBT-Book", false}};
    // The end in braces is only run when cleanup is called. Counted while reading, it would close
    // Stamp's dictionary too early, the key would be lost at definefont, and Stamp would be
    // reported as missing.
    QTest::newRow("an end inside a procedure closes none of the dictionaries outside")
        << QByteArray("/Stamp 12 dict begin /cleanup { countdictstack 2 sub {end} repeat } def\n"
                      "currentdict end definefont pop /Stamp findfont\n")
        << QList<MissingFont>{};
    // One hundred dictionaries open inside Stamp's own, more than the reader follows one by one.
    // It still has to count them, so that it knows when it is back in Stamp's dictionary.
    QByteArray nested = "/Stamp 12 dict begin\n";
    for (int i = 0; i < 100; ++i)
        nested += "10 dict begin\n";
    // As many ends as there were begins, which makes the currentdict after them Stamp's again.
    // With one end fewer it would be an inner dictionary that definefont receives.
    for (int i = 0; i < 100; ++i)
        nested += "end\n";
    QTest::newRow("dictionaries nested in a font's deeper than followed")
        << nested + "currentdict end definefont pop /Stamp findfont\n"
        << QList<MissingFont>{};
    // A "(" in binary data leaves a string open; the next DSC comment closes it.
    QTest::newRow("after binary data")
        << QByteArray("%%BeginBinary: 4\n((\x01(\n%%EndBinary\n/HeiseiMin-W3-H findfont\n")
        << QList<MissingFont>{{"HeiseiMin-W3", true}};
}

// No row here names enough fonts to reach the reader's limit, so a set "more" flag would itself be
// an error.
void TestEpsFonts::missing() {
    QFETCH(QByteArray, postscript);
    QFETCH(QList<MissingFont>, missing);
    const MissingFonts read = missing_fonts_in(postscript);
    QVERIFY(!read.more);
    const QList<MissingFont> found = read.fonts;
    QStringList shown;
    for (const MissingFont& font : found)
        shown.append(font.name + (font.japanese ? " (Japanese)" : ""));
    // The names found go into the failure message, with the Japanese flag spelled out, because a
    // bare "not equal" would not show what the reader made of the text.
    QVERIFY2(found == missing, qUtf8Printable(shown.join(", ")));
}

void TestEpsFonts::written_by_programs_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<MissingFont>>("missing");
    // What the file needs from elsewhere, read by hand: gnuplot slants Symbol itself and
    // re-encodes Arial, which it does not carry; LibreOffice re-encodes every font as NFont, and
    // writes Arial as Helvetica; cairo carries its fonts under names of its own.
    QTest::newRow("gnuplot, Arial") << "gnuplot_arial.eps" << QList<MissingFont>{{"Arial", false}};
    QTest::newRow("gnuplot, Helvetica") << "gnuplot_helvetica.eps" << QList<MissingFont>{};
    QTest::newRow("LibreOffice Draw, text as text")
        << "libreoffice_draw_text.eps" << QList<MissingFont>{};
    QTest::newRow("cairo, through pdftocairo") << "pdftocairo_text.eps" << QList<MissingFont>{};
}

// Files the programs wrote, as described in the samples' README.
void TestEpsFonts::written_by_programs() {
    QFETCH(QString, file);
    QFETCH(QList<MissingFont>, missing);
    const QString path = QStringLiteral(SAMPLES_DIR "/eps/fonts/") + file;
    // Without this check a wrong sample folder could go unnoticed: a file that cannot be found
    // reads as no missing fonts, as the DOS EPS test below confirms, and three of the four rows
    // expect just that.
    QVERIFY2(QFile::exists(path), qUtf8Printable(path));
    const MissingFonts read = missing_fonts(path);
    QVERIFY(!read.more);
    QStringList shown;
    for (const MissingFont& font : read.fonts)
        shown.append(font.name + (font.japanese ? " (Japanese)" : ""));
    QVERIFY2(read.fonts == missing, qUtf8Printable(shown.join(", ")));
}

// Distinct names, one a line of %%+ comments after the first, "Font0000-Regular" on.
QByteArray dsc_font_names(int count) {
    // The first name stands on the comment's own line and the later ones on continuation lines. A
    // count of 2 gives "%%DocumentNeededResources: font Font0000-Regular", then "%%+ font
    // Font0001-Regular". Padding to four digits keeps the names equally long, so the last one kept
    // can be told from its number.
    QByteArray text = "%%DocumentNeededResources: font";
    for (int i = 0; i < count; ++i)
        text += (i ? "\n%%+ font " : " ") +
                QByteArray::number(i).rightJustified(4, '0').prepend("Font") + "-Regular";
    return text + '\n';
}

void TestEpsFonts::bounded_data() {
    QTest::addColumn<QByteArray>("postscript");
    // The values streamed into a row must have exactly the column's type, or Qt Test rejects the
    // row. That is why the counts written as literals further down are wrapped in qsizetype.
    QTest::addColumn<qsizetype>("kept");
    QTest::addColumn<QString>("last"); // the last font kept
    QTest::addColumn<bool>("more");

    // Numbering starts at 0, so Font0255 as the last name means that 256 are kept. Whoever changes
    // max_kept_fonts has to change the names expected in these rows with it. Reaching the limit
    // exactly does not set "more".
    QTest::newRow("as many names as are kept")
        << dsc_font_names(max_kept_fonts) << max_kept_fonts << "Font0255-Regular" << false;
    QTest::newRow("more names than are kept: the first ones")
        << dsc_font_names(3000) << max_kept_fonts << "Font0255-Regular" << true;
    // Font0000 is struck out by a comment that comes after 3000 names, which leaves 255. The last
    // one is still Font0255: the place set free is not filled with Font0256, which had already
    // been passed over.
    QTest::newRow("past the limit, what the file carries still read")
        << dsc_font_names(3000) + "%%DocumentSuppliedResources: font Font0000-Regular\n"
        << max_kept_fonts - 1 << "Font0255-Regular" << true;
    QByteArray standard;
    for (int i = 0; i < 1000; ++i)
        standard += "/Helvetica findfont /Times-Roman findfont ";
    // Two thousand mentions of standard fonts come before 256 others. If they took up places, the
    // later names would be pushed out and "more" would be set.
    QTest::newRow("the 35 fonts take no room") << standard + "\n" + dsc_font_names(max_kept_fonts)
                                               << max_kept_fonts << "Font0255-Regular" << false;
    // Five thousand mentions of one font are one entry; the limit is on distinct names, so "more"
    // stays false.
    QByteArray repeated;
    for (int i = 0; i < 5000; ++i)
        repeated += "/FuturaBT-Book findfont\n";
    QTest::newRow("one name over and over") << repeated << qsizetype(1) << "FuturaBT-Book" << false;
    const QByteArray long_name(100000, 'N');
    // The name is kept as its first kept_name_length characters. Shortening a name is not the same
    // as dropping a font, so "more" is not set.
    QTest::newRow("a name too long to keep whole")
        << "/" + long_name + " findfont\n"
        << qsizetype(1) << QString(long_name.left(kept_name_length)) << false;
    // Names of Japanese fonts wait for the operator they go to.
    QByteArray waiting;
    // Each name gets the CMap ending -H and is followed by the next name, not by an operator. The
    // names pile up unread until one comes, which makes this pile a second place that needs a
    // bound.
    for (int i = 0; i < 3000; ++i)
        waiting += "/Font" + QByteArray::number(i).rightJustified(4, '0') + "-W3-H ";
    // The operator at the end settles the whole pile as fonts. The first 256 are reported, without
    // their CMap ending, and "more" tells of the others.
    QTest::newRow("Japanese names before their operator")
        << waiting + "findfont\n"
        << max_kept_fonts << "Font0255-W3" << true;
    // resourcestatus asks whether a resource exists and does not use it, so the whole pile is
    // discarded. Names beyond the bound were no fonts either, so "more" must stay false here
    // although the pile overflowed just as in the row above.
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
    // QList::last() must not be called on an empty list, and the probe row expects one.
    if (kept > 0)
        QCOMPARE(read.fonts.last().name, last);
    QCOMPARE(read.more, more);
}

void TestEpsFonts::stopped() {
    // The flag is set before the reading begins. The result must then equal a default
    // MissingFonts, with no partial list and no "more", both from bytes and from a file.
    const std::atomic<bool> stop{true};
    QCOMPARE(missing_fonts_in(dsc_font_names(10), &stop), MissingFonts{});
    QTemporaryDir dir;
    QVERIFY(write_file(dir.filePath("fonts.eps"), dsc_font_names(10)));
    QCOMPARE(missing_fonts(dir.filePath("fonts.eps"), &stop), MissingFonts{});
    // The same file read without the flag gives all ten fonts, which shows that the empty result
    // above came from the flag and not from an unreadable file.
    QCOMPARE(missing_fonts(dir.filePath("fonts.eps")).fonts.size(), 10);
}

namespace {

// A DOS EPS: the binary header giving where the PostScript and a TIFF preview lie.
QByteArray dos_header(quint32 postscript_start, quint32 postscript_length, quint32 preview_start,
                      quint32 preview_length) {
    // Four signature bytes and 26 zeros make the 30 bytes of the header, so data following it
    // directly starts at offset 30, the figure used in the rows below. The fields are
    // little-endian whatever the machine: start and length of the PostScript at 4 and 8, of the
    // preview at 20 and 24. Bytes 12 to 19 stay zero.
    QByteArray header = QByteArray::fromHex("c5d0d3c6") + QByteArray(26, '\0');
    qToLittleEndian<quint32>(postscript_start, header.data() + 4);
    qToLittleEndian<quint32>(postscript_length, header.data() + 8);
    qToLittleEndian<quint32>(preview_start, header.data() + 20);
    qToLittleEndian<quint32>(preview_length, header.data() + 24);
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
    // The decoy line has 21 bytes and its filler 4000, so the preview ends, and the PostScript can
    // start, at 30 + 4021 = 4051.
    const quint32 after_preview = 30 + preview.size();
    const QList<MissingFont> jun{{"Jun101-Light", true}};
    // A reader that ignored the header would come across the decoy first and report Decoy-Font,
    // which has no CMap ending, beside or instead of Jun101-Light.
    QTest::newRow("PostScript after the preview")
        << dos_header(after_preview, postscript.size(), 30, preview.size()) + preview + postscript
        << jun;
    // With the preview last, it is the length field that keeps the decoy out: reading from the
    // right start to the end of the file would run on into it.
    QTest::newRow("PostScript before the preview")
        << dos_header(30, postscript.size(), 30 + postscript.size(), preview.size()) + postscript +
               preview
        << jun;
    // The sum of start and length does not fit 32 bits: 4051 + 4294967280 wraps to 4035, which
    // lies before the start. The end has to be worked out in a wider type, or by comparing the
    // length with what is left of the file.
    QTest::newRow("its length past the file's end: read to the end")
        << dos_header(after_preview, 0xfffffff0, 30, preview.size()) + preview + postscript << jun;
    // Nothing lies at that offset, so the answer is an empty list. Falling back to the start of
    // the file would read the decoy.
    QTest::newRow("its start past the file's end")
        << dos_header(0xfffffff0, postscript.size(), 30, preview.size()) + preview + postscript
        << QList<MissingFont>{};
    QTest::newRow("of length zero")
        << dos_header(after_preview, 0, 30, preview.size()) + preview + postscript
        << QList<MissingFont>{};
    // Past a megabyte, the first megabyte and the last 64 KiB are read ("(atend)" comments come
    // last), the middle not.
    const QByteArray filler = "% " + QByteArray(97, '-') + '\n';
    QByteArray long_postscript = "%!PS-Adobe-3.0 EPSF-3.0\n/Head-Font findfont\n";
    // The filler is a comment line of 100 bytes, so it adds no fonts. The loop runs to 1100 KiB,
    // past the first 1024 KiB, which puts Middle-Font outside the part read at the head.
    while (long_postscript.size() < 1100 * 1024)
        long_postscript += filler;
    long_postscript += "/Middle-Font findfont\n";
    // At 1300 KiB the last 64 KiB begin at about 1236 KiB, well after Middle-Font at about 1100
    // KiB. Shortening either loop could bring that font into one of the two parts read and make
    // the expected list wrong.
    while (long_postscript.size() < 1300 * 1024)
        long_postscript += filler;
    long_postscript += "%%Trailer\n%%DocumentFonts: Tail-Font\n%%EOF\n";
    const QList<MissingFont> head_and_tail{{"Head-Font", false}, {"Tail-Font", false}};
    QTest::newRow("past a megabyte") << long_postscript << head_and_tail;
    // Both parts are measured within the PostScript section, not the file: the head starts after
    // the preview, and the tail ends where the header's length says, before the 5000 zero bytes of
    // padding.
    QTest::newRow("past a megabyte, after the preview")
        << dos_header(after_preview, long_postscript.size(), 30, preview.size()) + preview +
               long_postscript + QByteArray(5000, '\0')
        << head_and_tail;
    // Eight bytes: the signature and a start of 30, with the length and everything after it
    // absent. The fields must not be read before the header is known to be complete.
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
    // A file that does not exist gives the same default result as one without fonts, not an error.
    // A caller cannot tell the two apart from this value.
    QCOMPARE(missing_fonts(dir.filePath("absent.eps")), MissingFonts{});
}

// The expected CIDFont is the name without its CMap. It is empty when the name has no Japanese
// CMap ending or nothing in front of one.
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
    // The whole CMap name has to come off. Removing the shortest ending that fits, -H, would leave
    // A-OTF-ShinGoPro-Medium-UniJIS-UCS2-HW, which is no CIDFont.
    QTest::newRow("ShinGo, UCS-2 half-width") << "A-OTF-ShinGoPro-Medium-UniJIS-UCS2-HW-H"
                                              << "A-OTF-ShinGoPro-Medium" << gothic;
    QTest::newRow("Jun, rounded") << "Jun101-Light-83pv-RKSJ-H"
                                  << "Jun101-Light" << JapaneseStyle::Rounded;
    QTest::newRow("HeiseiMaruGo, rounded") << "HeiseiMaruGo-W4-H"
                                           << "HeiseiMaruGo-W4" << JapaneseStyle::Rounded;
    QTest::newRow("an installed serif face") << "NotoSerifCJKjp-Regular-UniJIS-UTF16-H"
                                             << "NotoSerifCJKjp-Regular" << mincho;
    // The CMap alone makes the name Japanese, whatever stands before it. With no hint of a style
    // in the name, the answer is Gothic.
    QTest::newRow("a name never seen") << "Zz-Brand-New-W3-UniJIS2004-UTF16-V"
                                       << "Zz-Brand-New-W3" << gothic;
    // The style in this row and the next only fills the column; the test skips it when no CIDFont
    // is expected.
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

namespace {

JapaneseFace face(const QString& postscript_name, int weight, JapaneseStyle style,
                  const QString& name = {}, const QString& path = {}) {
    // Fields not set here keep their defaults, so a face made this way is not CID-keyed unless the
    // test sets that itself. An empty path becomes one made from the PostScript name, and an empty
    // display name becomes the PostScript name.
    JapaneseFace made;
    made.path = path.isEmpty() ? "/fonts/" + postscript_name + ".ttf" : path;
    made.name = name.isEmpty() ? postscript_name : name;
    made.postscript_name = postscript_name;
    made.weight = weight;
    made.style = style;
    return made;
}

// A print shop's PC: Windows' own faces in their weights, two of Morisawa's OpenType fonts,
// and a stand-in family in every weight.
JapaneseFaces shop_faces() {
    using S = JapaneseStyle;
    // The order of this list matters to the expected results: where two faces are equally near,
    // the rows below expect the one that stands earlier. Moving or inserting a face can change the
    // answer without any change to the code tested.
    JapaneseFaces faces;
    faces.faces = {face("YuMincho-Light", 300, S::Mincho),
                   face("YuMincho-Regular", 400, S::Mincho),
                   face("YuMincho-Demibold", 600, S::Mincho),
                   face("YuGothic-Light", 300, S::Gothic),
                   face("YuGothic-Regular", 400, S::Gothic),
                   face("YuGothic-Medium", 500, S::Gothic),
                   face("YuGothic-Bold", 700, S::Gothic),
                   face("RyuminPr6N-Light", 300, S::Mincho, "A-OTF リュウミン Pr6N L-KL"),
                   face("FutoGoB101Pr6N-Bold", 700, S::Gothic),
                   face("HaranoAjiGothic-ExtraLight", 250, S::Gothic),
                   face("HaranoAjiGothic-Regular", 400, S::Gothic),
                   face("HaranoAjiGothic-Bold", 700, S::Gothic),
                   face("HaranoAjiGothic-Heavy", 900, S::Gothic)};
    return faces;
}

JapaneseFaces windows_faces() {
    // One face per style, so any Mincho name leads to the first and any Gothic name to the second.
    // The parentheses and the backslash in the first path are there for the font map, which must
    // escape them inside a PostScript string.
    JapaneseFaces faces;
    faces.faces = {face("YuMincho-Regular", 400, JapaneseStyle::Mincho, "游明朝",
                        "C:/Users/Ta (ro)\\x/yumin.ttf"),
                   face("YuGothic-Regular", 400, JapaneseStyle::Gothic, "游ゴシック",
                        "C:/Windows/Fonts/YuGothR.ttc")};
    return faces;
}

QByteArray map_line(const QByteArray& cid_font, const QByteArray& face_path, int index = 0) {
    const QByteArray face_index = QByteArray::number(index);
    return "/" + cid_font + " << /FileType /TrueType /Path (" + face_path + ") /SubfontID " +
           face_index + " /SubfontId " + face_index + " /CSI [(Japan1) 6] >> ;\n";
}

} // namespace

void TestEpsFonts::weight_data() {
    QTest::addColumn<QString>("cid_font");
    QTest::addColumn<int>("weight");
    QTest::newRow("Light") << "Ryumin-Light" << 300;
    // The weight word need not be the last part: the short ending after Light is passed over.
    QTest::newRow("Light before the kana's variant") << "Ryumin-Light-KL" << 300;
    QTest::newRow("Medium") << "GothicBBB-Medium" << 500;
    QTest::newRow("Bold after a bold family") << "FutoGoB101-Bold" << 700;
    // The B inside FutoGoB101 counts because the family is known to be bold, even with no weight
    // after it. Compare Jun101 and B-Face below, where a number or a letter in the name gives
    // nothing.
    QTest::newRow("bold inside the family") << "FutoGoB101" << 700;
    QTest::newRow("MB31") << "MidashiGo-MB31" << 800;
    QTest::newRow("MA31, edition") << "A-OTF-MidashiMinPro-MA31" << 800;
    // A W and a digit give a hundred times the digit: W3 is 300, W9 is 900.
    QTest::newRow("W3") << "HeiseiMin-W3" << 300;
    QTest::newRow("W9") << "HeiseiKakuGo-W9" << 900;
    // DeBold contains Bold, just as ExtraLight contains Light. The longer word has to be tried
    // first, or these would come out as 700 and 300 and not as 600 and 200.
    QTest::newRow("DeBold") << "ShinGo-DeBold" << 600;
    QTest::newRow("Demibold") << "YuMincho-Demibold" << 600;
    QTest::newRow("Heavy") << "KozGoPr6N-Heavy" << 900;
    QTest::newRow("Ultra") << "ShinGoPro-Ultra" << 900;
    QTest::newRow("ExtraLight") << "KozMinPr6N-ExtraLight" << 200;
    // The letters after the last hyphen are read as one unit: EB is 800, while a look at the final
    // B alone would give 700.
    QTest::newRow("letters: -EB") << "ShinMGo-EB" << 800;
    QTest::newRow("letters: -B") << "MaruFolk-B" << 700;
    QTest::newRow("letters: -L") << "Reimin-L" << 300;
    // The name holds two candidates, the E closing the family name and the H after the hyphen. The
    // part after the hyphen wins with 900.
    QTest::newRow("letters: -H") << "HGMinE-H" << 900;
    QTest::newRow("letters: -U") << "Antique-U" << 900;
    // Without any weight in the name the result is 400, the regular weight.
    QTest::newRow("no weight") << "MS-Mincho" << 400;
    QTest::newRow("a family's first letter is no weight") << "B-Face" << 400;
    QTest::newRow("Jun's number is no weight") << "Jun101" << 400;
}

void TestEpsFonts::weight() {
    QFETCH(QString, cid_font);
    QFETCH(int, weight);
    QCOMPARE(japanese_weight(cid_font), weight);
}

void TestEpsFonts::families_data() {
    QTest::addColumn<QString>("cid_font");
    QTest::addColumn<JapaneseStyle>("style");
    QTest::addColumn<int>("weight");
    const auto mincho = JapaneseStyle::Mincho;
    const auto gothic = JapaneseStyle::Gothic;
    const auto rounded = JapaneseStyle::Rounded;
    // The font name doubles as the row's title, so a failing row names its font. A name should
    // therefore stand in this table once.
    const auto row = [](const char* cid_font, JapaneseStyle style, int weight) {
        QTest::newRow(cid_font) << QString::fromLatin1(cid_font) << style << weight;
    };
    // Morisawa, as Illustrator names its OpenType fonts.
    row("A-OTF-RyuminPr6N-Light", mincho, 300);
    row("A-OTF-FutoMinA101Pr6N-Bold", mincho, 700);
    row("A-OTF-UDReiminPr6N-L", mincho, 300);
    row("A-OTF-ShinGoPr6N-Medium", gothic, 500);
    row("A-OTF-GothicMB101Pr6N-Bold", gothic, 700);
    row("A-OTF-MidashiGoPr6N-MB31", gothic, 800);
    row("A-OTF-KoburinaGoStdN-W6", gothic, 600);
    row("A-OTF-TazuganeGothicStdN-Bold", gothic, 700);
    // One letter tells the rounded family from the square one: ShinGo above is Gothic, ShinMGo is
    // Rounded. A match on the shared beginning of the names would mix them up.
    row("A-OTF-ShinMGoPro-Medium", rounded, 500);
    row("A-OTF-ShinMGoPr6N-Light", rounded, 300);
    row("A-OTF-ShueiMGoStd-B", rounded, 700);
    row("A-OTF-Jun501Pr6N-Bold", rounded, 700);
    // Fontworks.
    row("FOT-MatisseProN-B", mincho, 700);
    row("FOT-MatissePro-EB", mincho, 800);
    row("FOT-TsukuMinPr6N-R", mincho, 400);
    row("FOT-RodinPro-DB", gothic, 600);
    row("FOT-NewRodinPro-UB", gothic, 800);
    // The part _Large stands between the family and its edition, so the family has to be
    // recognised with something other than the edition mark following it.
    row("FOT-UDKakugo_LargePr6N-DB", gothic, 600);
    row("FOT-SeuratProN-DB", rounded, 600);
    row("FOT-UDMarugo_LargePr6N-M", rounded, 500);
    // Screen's Hiragino.
    row("HiraMinProN-W6", mincho, 600);
    row("HiraKakuProN-W3", gothic, 300);
    row("HiraKakuStdN-W8", gothic, 800);
    row("HiraginoSans-W7", gothic, 700);
    row("HiraMaruProN-W4", rounded, 400);
    // Ricoh's HG fonts of Microsoft Office, the weight at the end of one word.
    row("HGMinchoB", mincho, 700);
    // No hyphen parts the weight from the family here: the final E alone gives 800. The S or P
    // after HG in the next two names changes neither style nor weight.
    row("HGMinchoE", mincho, 800);
    row("HGSMinchoE", mincho, 800);
    row("HGPMinchoE", mincho, 800);
    row("HGSoeiPresenceEB", mincho, 800);
    row("HGKyokashotai", mincho, 400);
    // The capitals PRO at the end are an edition, not a weight. In HGMaruGothicMPRO below they
    // have to be passed over to reach the M, which gives 500.
    row("HGSeikaishotaiPRO", mincho, 400);
    row("HGGothicM", gothic, 500);
    row("HGGothicE", gothic, 800);
    row("HGPGothicE", gothic, 800);
    row("HGSoeiKakugothicUB", gothic, 800);
    row("HGSSoeiKakugothicUB", gothic, 800);
    row("HGPSoeiKakupoptai", gothic, 400);
    // Maru and Gothic both occur in this name and Rounded has to win, so the rounded test cannot
    // come after a plain search for Gothic.
    row("HGMaruGothicMPRO", rounded, 500);
    // DynaComware.
    row("DFKaiSho-SB", mincho, 600);
    row("DFPKaiSho-SB", mincho, 600);
    // Two-letter abbreviations count as well: Lt is 300 here, and Bd and Md below are 700 and 500.
    row("DFGyoSho-Lt", mincho, 300);
    // The digit in the family name is not a weight; the W9 after the hyphen is.
    row("DFPOP1-W9", gothic, 900);
    // Iwata.
    row("IwaOMinPro-Bd", mincho, 700);
    row("IwaNGoPro-Md", gothic, 500);
    // Motoya, as Debian ships two of its faces.
    row("MotoyaLCedar-W3", mincho, 300);
    row("MotoyaLMaru-W3", rounded, 300);
    // Adobe.
    row("KozMinPr6N-Bold", mincho, 700);
    row("KozGoPr6N-Heavy", gothic, 900);
    row("HeiseiMaruGo-W4", rounded, 400);
    // Apple's own.
    row("Klee-Medium", mincho, 500);
    row("YuMin-Demibold", mincho, 600);
    row("YuGo-Bold", gothic, 700);
    // Neither a style nor a weight can be read from this name, and the result is Gothic at 400.
    row("Osaka", gothic, 400);
    // The name says Gothic, but the family is rounded, so the family has to be consulted before
    // the general words in the name.
    row("TsukuARdGothic-Bold", rounded, 700);
    row("TsukuBRdGothic-Regular", rounded, 400);
    // Microsoft's own.
    row("MS-PMincho", mincho, 400);
    row("YuMincho-Demibold", mincho, 600);
    row("BIZ-UDMinchoM", mincho, 500);
    row("UDDigiKyokashoN-R", mincho, 400);
    row("UDDigiKyokashoNP-B", mincho, 700);
    row("MS-UIGothic", gothic, 400);
    row("Meiryo-Bold", gothic, 700);
    row("YuGothic-Light", gothic, 300);
    row("BIZ-UDPGothic-Bold", gothic, 700);
    // Source Han and Noto CJK.
    row("SourceHanSerifJP-Heavy", mincho, 900);
    row("NotoSerifCJKjp-SemiBold", mincho, 600);
    row("SourceHanSans-ExtraLight", gothic, 200);
    row("NotoSansCJKjp-Black", gothic, 900);
    // Families the table does not know: the name's own words.
    row("Zz-NewMincho-Bold", mincho, 700);
    row("Zz-NewMaru-W5", rounded, 500);
    // Style and weight are worked out separately: the unknown family falls back to Gothic, while
    // the EB still gives 800.
    row("Zz-NewFace-EB", gothic, 800);
}

// The well-known families' design, also where their names do not give it away.
void TestEpsFonts::families() {
    QFETCH(QString, cid_font);
    QFETCH(JapaneseStyle, style);
    QFETCH(int, weight);
    QCOMPARE(japanese_style(cid_font), style);
    QCOMPARE(japanese_weight(cid_font), weight);
}

void TestEpsFonts::face_for_font_data() {
    QTest::addColumn<JapaneseFaces>("faces");
    QTest::addColumn<QString>("cid_font");
    QTest::addColumn<QString>("face"); // its PostScript name, "" for none
    const JapaneseFaces shop = shop_faces();
    QTest::newRow("the font itself") << shop << "HaranoAjiGothic-Regular"
                                     << "HaranoAjiGothic-Regular";
    // YuMincho-Light is a Mincho of weight 300 too and stands earlier in the list. The same family
    // in a newer edition goes before any such match by style and weight.
    QTest::newRow("its OpenType successor") << shop << "Ryumin-Light"
                                            << "RyuminPr6N-Light";
    QTest::newRow("successor of a bold family") << shop << "FutoGoB101-Bold"
                                                << "FutoGoB101Pr6N-Bold";
    QTest::newRow("another edition, as Illustrator names it") << shop << "A-OTF-RyuminPro-Light"
                                                              << "RyuminPr6N-Light";
    // The family is installed, but only at 300, and the font asked for is 400. A successor must
    // agree in weight as well, so the choice falls to the nearest weight among Mincho faces.
    QTest::newRow("another weight is no successor") << shop << "Ryumin-Regular"
                                                    << "YuMincho-Regular";
    QTest::newRow("nearest weight: light") << shop << "HeiseiMin-W3"
                                           << "YuMincho-Light";
    // Style goes before weight: the font is 700, and there are Gothic faces of exactly 700, but
    // the nearest Mincho is the Demibold at 600.
    QTest::newRow("nearest weight: demibold for bold") << shop << "FutoMinA101-Bold"
                                                       << "YuMincho-Demibold";
    QTest::newRow("nearest weight: medium") << shop << "GothicBBB-Medium"
                                            << "YuGothic-Medium";
    // MB31 counts as 800, which is 100 away from both Bold at 700 and Heavy at 900. A tie between
    // a lighter and a heavier face goes to the heavier.
    QTest::newRow("MB31 between Bold and Heavy: the heavier") << shop << "MidashiGo-MB31"
                                                              << "HaranoAjiGothic-Heavy";
    QTest::newRow("W9") << shop << "HeiseiKakuGo-W9"
                        << "HaranoAjiGothic-Heavy";
    // The font asked for is 200. The face at 250 is nearer than YuGothic-Light at 300, even though
    // the latter comes first in the list.
    QTest::newRow("ExtraLight") << shop << "KozGoPr6N-ExtraLight"
                                << "HaranoAjiGothic-ExtraLight";
    QTest::newRow("equally near: Windows' face first") << shop << "ShinGo-Regular"
                                                       << "YuGothic-Regular";
    // Jun501-Bold is 700 and Rounded. With no rounded face in the shop the search goes on among
    // the Gothic ones, where three have exactly 700 and the first of them is taken.
    QTest::newRow("rounded without a rounded face: Gothic") << shop << "Jun501-Bold"
                                                            << "YuGothic-Bold";
    // A copy, so the face added next does not reach the rows already made from the shop's list.
    JapaneseFaces rounded = shop;
    rounded.faces.append(face("HGMaruGothicMPRO", 400, JapaneseStyle::Rounded));
    QTest::newRow("rounded") << rounded << "HeiseiMaruGo-W4"
                             << "HGMaruGothicMPRO";
    JapaneseFaces gothic_only;
    gothic_only.faces = {face("BIZUDGothic-Regular", 400, JapaneseStyle::Gothic),
                         face("BIZUDGothic-Bold", 700, JapaneseStyle::Gothic)};
    QTest::newRow("Gothic only: it draws Mincho names too, by weight")
        << gothic_only << "FutoMinA101-Bold"
        << "BIZUDGothic-Bold";
    QTest::newRow("no faces") << JapaneseFaces{} << "Ryumin-Light"
                              << "";
}

void TestEpsFonts::face_for_font() {
    QFETCH(JapaneseFaces, faces);
    QFETCH(QString, cid_font);
    QFETCH(QString, face);
    const JapaneseFace* found = faces.for_font(cid_font);
    // for_font returns a null pointer when there is no face to offer; it is turned into an empty
    // string here, which is what the last row expects.
    QCOMPARE(found ? found->postscript_name : QString(), face);
}

void TestEpsFonts::faces_in_folders() {
    // Real files: Debian's IPA TrueType faces, the HaranoAji stand-ins (OpenType CFF in
    // Adobe-Japan1 order), Noto CJK (OpenType CFF in its own order, which no CMap of a file's
    // draws), a Latin font, and a file that only looks like a font.
    const QString stand_ins = QStringLiteral(STAND_IN_FONTS);
    QVERIFY2(QFileInfo::exists(stand_ins + "/HaranoAjiGothic-Heavy.otf"),
             "no stand-in fonts: scripts/setup extracts them");
    // Debian's fonts, which Wine shows on drive Z:.
#ifdef Q_OS_WIN
    const QString debian_fonts = QStringLiteral("Z:/usr/share/fonts");
#else
    const QString debian_fonts = QStringLiteral("/usr/share/fonts");
#endif
    // Searches the subfolders too and returns the first match, or an empty string when the font is
    // not installed. The check below turns that into a clear message, where a failed copy later
    // would not say why.
    const auto installed = [&debian_fonts](const QString& file) {
        QDirIterator found(debian_fonts, {file}, QDir::Files, QDirIterator::Subdirectories);
        return found.hasNext() ? found.next() : QString();
    };
    const QString ipa_mincho = installed("ipam.ttf");
    const QString noto = installed("NotoSansCJK-Regular.ttc");
    const QString latin = installed("DejaVuSans.ttf");
    QVERIFY2(!ipa_mincho.isEmpty() && !noto.isEmpty() && !latin.isEmpty(),
             "scripts/setup installs fonts-ipafont-mincho and fonts-noto-cjk");
    QTemporaryDir dir;
    // One font goes into a subfolder, so the test also covers that the search descends into
    // folders.
    QVERIFY(QDir().mkpath(dir.filePath("system/sub")) && QDir().mkpath(dir.filePath("user")));
    QVERIFY(QFile::copy(ipa_mincho, dir.filePath("system/sub/ipam.ttf")));
    QVERIFY(QFile::copy(noto, dir.filePath("system/noto.ttc")));
    QVERIFY(QFile::copy(latin, dir.filePath("system/latin.ttf")));
    // OTTO is the signature of an OpenType font with CFF outlines. The file ends right after a few
    // more bytes, so its table directory cannot be read, and it must be skipped without spoiling
    // the search.
    QVERIFY(write_file(dir.filePath("system/fake.otf"), "OTTO and nothing more"));
    // The same font twice: the first folder's is the one.
    QVERIFY(QFile::copy(ipa_mincho, dir.filePath("user/copy-of-ipam.ttf")));
    for (const char* file : {"HaranoAjiMincho-Regular.otf", "HaranoAjiGothic-Heavy.otf"})
        QVERIFY(QFile::copy(stand_ins + "/" + file, dir.filePath(QStringLiteral("user/") + file)));
    // The order of the folders counts: IPAMincho is in both, and the copy in the folder given
    // first is the one expected below.
    const JapaneseFaces found = japanese_faces_in({dir.filePath("system"), dir.filePath("user")});
    QStringList names;
    for (const JapaneseFace& face : found.faces)
        names.append(face.postscript_name + " " + face.name + " " + QString::number(face.weight) +
                     (face.cid_keyed ? " CID" : "") + " " + QFileInfo(face.path).fileName());
    // The list shows what was turned away as well: the Noto collection, the Latin font, the false
    // font and the second IPAMincho are absent. The Gothic stands before the Mincho although it
    // was copied after it, so the result does not follow the order of copying.
    QCOMPARE(names, (QStringList{"IPAMincho IPA明朝 400 ipam.ttf",
                                 "HaranoAjiGothic-Heavy 原ノ味角ゴシック Heavy 900 CID "
                                 "HaranoAjiGothic-Heavy.otf",
                                 "HaranoAjiMincho-Regular 原ノ味明朝 400 CID "
                                 "HaranoAjiMincho-Regular.otf"}));
    // Indexing is fine here because QCOMPARE leaves the function when it fails, so the list has
    // its three entries by now.
    QCOMPARE(found.faces[0].style, JapaneseStyle::Mincho);
    QCOMPARE(found.faces[1].style, JapaneseStyle::Gothic);
}

void TestEpsFonts::font_map_data() {
    QTest::addColumn<QStringList>("cid_fonts");
    QTest::addColumn<QByteArray>("map");
    // The path as it must appear inside a PostScript string: in the file system it is "Ta (ro)\x",
    // and each parenthesis and backslash gains a backslash in front.
    const QByteArray mincho = "C:/Users/Ta \\(ro\\)\\\\x/yumin.ttf";
    const QByteArray gothic = "C:/Windows/Fonts/YuGothR.ttc";
    QTest::newRow("each with the face of its style")
        << QStringList{"Ryumin-Light", "GothicBBB-Medium"}
        << map_line("Ryumin-Light", mincho) + map_line("GothicBBB-Medium", gothic);
    // Each would end the map's entry early or start a comment in it, and break the whole map.
    QTest::newRow("delimiters, a comment sign: left out")
        << QStringList{"A>>/B<<", "X%", "Ryumin-Light", "(Min)", "[a]{b}"}
        << map_line("Ryumin-Light", mincho);
    // The good name stands last on purpose: a bad name is left out by itself, and the ones after
    // it still get their records.
    QTest::newRow("space, control characters, backslash, non-ASCII: left out")
        << QStringList{"Gothic Medium", "Gothic\nMedium",
                       "Go\\thic",      QString::fromLatin1("G\xf6thic"),
                       "Gothic\x7f",    "HeiseiKakuGo-W5"}
        << map_line("HeiseiKakuGo-W5", gothic);
    // The limit is 127 characters. The longer name is left out altogether, not shortened, since a
    // shortened name would be that of another font.
    QTest::newRow("PostScript's longest name, and one longer")
        << QStringList{QString(127, u'G'), QString(128, u'G')}
        << map_line(QByteArray(127, 'G'), gothic);
    QTest::newRow("none") << QStringList{} << QByteArray();
}

void TestEpsFonts::font_map() {
    QFETCH(QStringList, cid_fonts);
    QFETCH(QByteArray, map);
    QCOMPARE(font_map_for(cid_fonts, windows_faces()).cidfmap, map);
}

// An OpenType CFF face is a CIDFont resource of the map's own, which each name it draws is
// mapped to; its folder is named once, by a record no file's font can be.
void TestEpsFonts::cid_keyed_font_map() {
    JapaneseFaces faces = windows_faces();
    JapaneseFace ryumin = face("RyuminPr6N-Light", 300, JapaneseStyle::Mincho, "A-OTF リュウミン",
                               "D:/Fonts (shop)/Ryu\\min\r.otf");
    // This flag is what sends the face through a CIDFont resource of its own, unlike the two
    // TrueType faces, which the map names directly by path and index.
    ryumin.cid_keyed = true;
    ryumin.supplement = 6;
    // Where the CFF data lies within the font file. Both numbers have to turn up again in the
    // resource checked at the end.
    ryumin.cff_offset = 1234;
    ryumin.cff_length = 5678;
    faces.faces.append(ryumin);
    const FontMap map =
        font_map_for({"Ryumin-Light", "GothicBBB-Medium", "RyuminPro-Light"}, faces);
    // A carriage return, which Linux allows in a name, would reach PostScript as a line feed.
    const QByteArray path = "D:/Fonts \\(shop\\)/Ryu\\\\min\\015.otf";
    // The record that names the file comes before the first name using it, and RyuminPro-Light
    // adds just an alias to the same face. Its key is made with cvn from a string because it
    // contains a space, and font names with a space are kept out of the map, so the two cannot
    // collide. The TrueType record between them is unaffected.
    QCOMPARE(map.cidfmap, "(psd2jpg-face-1 file) cvn << /FileType /TrueType /Path (" + path +
                              ") /SubfontID 0 /SubfontId 0 /CSI [(Japan1) 6] >> ;\n"
                              "/Ryumin-Light /psd2jpg-face-1 ;\n" +
                              map_line("GothicBBB-Medium", "C:/Windows/Fonts/YuGothR.ttc") +
                              "/RyuminPro-Light /psd2jpg-face-1 ;\n");
    // Two names are drawn with this face, yet one resource is made for it.
    QCOMPARE(map.cid_fonts.size(), 1);
    QCOMPARE(map.cid_fonts[0].first, "psd2jpg-face-1");
    const QByteArray& resource = map.cid_fonts[0].second;
    QVERIFY(resource.contains("/Registry (Adobe) def /Ordering (Japan1) def /Supplement 6 def"));
    // The resource does not hold the outlines: it opens the font file itself, moves to byte 1234
    // and reads 5678 bytes from there. The path needs the same escaping here as in the map.
    QVERIFY(resource.contains("(" + path +
                              ") (r) file dup 1234 setfileposition 5678 () "
                              "/SubFileDecode filter"));
}

namespace {

// What Ghostscript 10.0 wrote when it could not load a collection's face, as Debian 12's
// ImageMagick passed it on; Ghostscript 10.08 in the Windows converter writes the same after
// ImageMagick's "Postscript delegate failed `…': ".
const QString findfont_failure = QStringLiteral(
    "Error: /invalidfont in findfont\n"
    "Operand stack:\n"
    "   ShopMincho-Regular-90ms-RKSJ-H\n"
    "Execution stack:\n"
    "   %interp_exit   .runexec2   --nostringval--   .findfontop   --nostringval--   2   "
    "%stopped_push\n"
    "Dictionary stack:\n"
    "   --dict:774/1123(ro)(G)--   --dict:0/20(G)--   --dict:80/200(L)--\n"
    "Current allocation mode is local\n"
    "Current file position is 104\n"
    "GPL Ghostscript 10.00.0: Unrecoverable error, exit code 1\n");

} // namespace

void TestEpsFonts::font_ghostscript_could_not_find_data() {
    QTest::addColumn<QString>("error_text");
    QTest::addColumn<QString>("font");
    // The same failure appears twice, followed by a line of ImageMagick's own, and still yields
    // one name, complete with its CMap.
    QTest::newRow("Ghostscript 10, through ImageMagick 6") << findfont_failure + findfont_failure +
                                                                  "convert-im6.q16: no images "
                                                                  "defined `x.jpg'\n"
                                                           << "ShopMincho-Regular-90ms-RKSJ-H";
    // The error begins in the middle of a line here, behind the delegate message, so the search
    // cannot insist on "Error:" at the start of a line.
    QTest::newRow("through ImageMagick 7's delegate message")
        << "magick.exe: Postscript delegate failed `[ghostscript library 10.08] -dSAFER "
           "-dEPSCrop': " +
               findfont_failure
        << "ShopMincho-Regular-90ms-RKSJ-H";
    // The operand nearest to "Execution stack:" is the top of the stack and thus the one findfont
    // was given; F1 lies below it. Its leading slash is dropped. The kind of error does not
    // matter, only that it arose in findfont.
    QTest::newRow("the top of a deeper stack, a literal name")
        << "Error: /rangecheck in findfont\nOperand stack:\n   --dict:5/5(L)--   F1\n"
           "   /GothicBBB-Medium-83pv-RKSJ-H\nExecution stack:\n"
        << "GothicBBB-Medium-83pv-RKSJ-H";
    // The first error concerns another operator and its operand A is no font. The search has to go
    // on past it to the one in findfont.
    QTest::newRow("after another error's text")
        << "Error: /undefined in foo\nOperand stack:\n   A\n" + findfont_failure
        << "ShopMincho-Regular-90ms-RKSJ-H";
    // Found by fuzzing: any white space parts the operands, not spaces alone.
    QTest::newRow("a carriage return and a tab between operands")
        << "Error: /invalidfont in findfont\nOperand stack:\n   F1\r--dict:5/5(L)--\t"
           "/ShopMincho-Regular-90ms-RKSJ-H\nExecution stack:\n"
        << "ShopMincho-Regular-90ms-RKSJ-H";
    QTest::newRow("another operator") << "Error: /undefined in show\nOperand stack:\n   X\n"
                                      << "";
    QTest::newRow("findfont without its operands") << "Error: /invalidfont in findfont\n"
                                                   << "";
    QTest::newRow("no Ghostscript error") << "no decode delegate for this image format"
                                          << "";
    // Text that was cut short ends in an empty result: there is a stack title but no operand to
    // take a name from.
    QTest::newRow("cut off after the operand stack's title")
        << "Error: /invalidfont in findfont\nOperand stack:\n"
        << "";
}

void TestEpsFonts::font_ghostscript_could_not_find() {
    QFETCH(QString, error_text);
    QFETCH(QString, font);
    // The leading colons are needed: inside the class the plain name means this test slot, which
    // hides the free function being tested.
    QCOMPARE(::font_ghostscript_could_not_find(error_text), font);
}

void TestEpsFonts::note_data() {
    QTest::addColumn<MissingFonts>("fonts");
    QTest::addColumn<JapaneseFaces>("faces");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("note");
    const JapaneseFaces faces = windows_faces();
    const MissingFonts two{{{"Ryumin-Light", true}, {"FuturaBT-Book", false}}};
    // The arrow and the face's display name follow only the Japanese font. FuturaBT-Book is named
    // alone, since no face is chosen for it.
    QTest::newRow("a Japanese font with its face, a Latin one")
        << two << faces << true
        << "（埋め込まれていないフォント: Ryumin-Light → 游明朝、FuturaBT-Book）";
    // With no face to draw Japanese text, the arrow goes and a sentence is added saying that the
    // Japanese characters are not drawn correctly.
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
    QTest::newRow("a long name cut")
        << MissingFonts{{{QString(200, u'L'), false}}} << faces << true
        << "（埋め込まれていないフォント: " + QString(shown_name_length, u'L') + "…）";
    // Each percent sign is shown as the four characters \x25, which makes 62 + 4 + 4 = 70. The cut
    // drops the escape as a whole; a stump such as \x2 would be misread.
    QTest::newRow("a long escaped name cut where an escape begins")
        << MissingFonts{{{QString(62, u'L') + "%%", false}}} << faces << true
        << "（埋め込まれていないフォント: " + QString(62, u'L') + "…）";
    MissingFonts twelve;
    QStringList first_ten;
    for (int i = 1; i <= 12; ++i) {
        twelve.fonts.append({QStringLiteral("Font%1-Book").arg(i), false});
        // Ties the expected list to the constant, but the counts in the texts below are written
        // out: 12 fonts less 10 shown leaves 2. A change of shown_missing_fonts needs those texts
        // changed too.
        if (i <= shown_missing_fonts)
            first_ten.append(twelve.fonts.last().name);
    }
    QTest::newRow("the first ten named, the rest counted")
        << twelve << faces << true
        << "（埋め込まれていないフォント: " + first_ten.join("、") + "、ほか2個）";
    MissingFonts past_limit = twelve;
    // The reader stopped keeping names, so at least one more exists beyond the twelve. The count
    // becomes 2 + 1 = 3, worded as "3 or more".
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
    QCOMPARE(missing_fonts_note(fonts, faces, confirmed), note);
}

void TestEpsFonts::longest_line_data() {
    QTest::addColumn<JapaneseFaces>("faces");
    QTest::addColumn<bool>("confirmed");
    // Faces named as long as a font file's name table can.
    JapaneseFaces long_names;
    // One face of each style, so that both long names have a chance to appear in the line, whether
    // faces are claimed or only mentioned as unconfirmed.
    long_names.faces = {face("M", 400, JapaneseStyle::Mincho, QString(255, u'明')),
                        face("G", 400, JapaneseStyle::Gothic, QString(255, u'ゴ'))};
    QTest::newRow("faces named") << long_names << true;
    QTest::newRow("faces unconfirmed") << long_names << false;
    QTest::newRow("no faces") << JapaneseFaces{} << true;
}

// The longest line a file's missing fonts can give, after the longest name a file can have, is
// still one a person can read.
void TestEpsFonts::longest_line() {
    QFETCH(JapaneseFaces, faces);
    QFETCH(bool, confirmed);
    MissingFonts fonts;
    // The worst case on every count: as many fonts as are kept, names of full length, and a
    // character that grows fourfold when escaped. The number at the end makes the names distinct,
    // and every second one is Japanese, so faces come into play.
    for (int i = 0; i < max_kept_fonts; ++i)
        fonts.fonts.append({QString(kept_name_length, u'%') + QString::number(i), i % 2 == 0});
    fonts.more = true;
    // The completed line of the longest file name a folder can hold.
    const QString completed = QStringLiteral("✓ 完了: ") + QString(251, u'名') + ".eps";
    const QString line = completed + missing_fonts_note(fonts, faces, confirmed);
    // The size counts UTF-16 units, not bytes. The limit covers the completed line with its
    // 255-character file name as well as the note, so it holds only if names, faces and the number
    // of fonts shown are all cut.
    QVERIFY2(line.size() <= 2000, qPrintable(QString::number(line.size())));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file included after it
// is necessary because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEpsFonts)
#include "tst_eps_fonts.moc"
