/*
 * Checks how an EPS file's bounding box is found and how a copy is written whose box cannot be
 * misread. Each sample is held in memory: read_eps_box finds the box and where it came from,
 * needs_stand_in tells whether the converter needs a copy, and write_box_stand_in makes one from
 * the same bytes and that box. The copy is compared byte for byte and then read again, and must
 * give the same box from its header and need no further copy. Separate tests cover a file longer
 * than one read and a stop request.
 */
#include "eps_box.h"

#include <QBuffer>
#include <QTest>
#include <QtEndian>

#include <atomic>

// Lets Qt's meta-type system hold the enum, which addColumn and QFETCH need in order to store it
// in a test table. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(EpsBox::From)

namespace {

// Writes the copy from a fresh buffer, so reading starts at the file's first byte whatever box_of
// read before. A refusal comes back as a text no row expects, which makes the comparison fail with
// a readable value instead of an empty one.
QByteArray stand_in_of(const QByteArray& eps, const EpsBox& box) {
    QBuffer in;
    in.setData(eps);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    if (!write_box_stand_in(in, box, out))
        return "(not written)";
    return out.data();
}

EpsBox box_of(const QByteArray& eps) {
    QBuffer in;
    in.setData(eps);
    in.open(QIODevice::ReadOnly);
    return read_eps_box(in);
}

// A DOS EPS: the binary header, a stand-in for its TIFF preview, then the PostScript.
QByteArray dos_eps(const QByteArray& postscript) {
    const QByteArray preview(64, '\xAA');
    QByteArray header = "\xC5\xD0\xD3\xC6";
    const auto le32 = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    // The header is 4 magic bytes, six 32-bit fields and 2 bytes of checksum, 4 + 24 + 2 = 30. The
    // preview follows at 30 and is 64 bytes long, so the PostScript starts at 94. The zeros say
    // there is no Windows metafile, and a checksum of FFFF means it is not to be checked.
    header += le32(30 + 64) + le32(quint32(postscript.size())) + le32(0) + le32(0) + le32(30) +
              le32(64) + QByteArray(2, '\xFF');
    return header + preview + postscript;
}

} // namespace

class TestEpsBox : public QObject {
    Q_OBJECT

  private slots:
    void boxes_data();
    void boxes();
    void line_ends_across_reads();
    void stopped();
};

// The expected copies share one layout. After the file's first line come two %%BoundingBox lines
// with the chosen box, then the high-resolution box if there is one. The header's own box lines
// are dropped, and box comments further down get "% " in front, which stops them being DSC
// comments but keeps their text. Everything else is copied unchanged.
void TestEpsBox::boxes_data() {
    QTest::addColumn<QByteArray>("eps");
    QTest::addColumn<EpsBox::From>("from");
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QByteArray>("hires");
    // The copy the converter is given, or empty where it is given the file itself.
    QTest::addColumn<QByteArray>("stand_in");

    // The rectangle fills the first rows' header box exactly: 137 + 318 = 455 and 332 + 262 = 594.
    const QByteArray drawing = "0 0 1 setrgbcolor 137 332 318 262 rectfill\nshowpage\n";
    QTest::newRow("header box, nothing else")
        << "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: x\n%%BoundingBox: 137 332 455 594\n"
           "%%EndComments\n" +
               drawing + "%%EOF\n"
        << EpsBox::From::Header << QByteArray("137 332 455 594") << QByteArray() << QByteArray();
    QTest::newRow("a page's box, as CorelDRAW writes it")
        << "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: CorelDRAW\n%%BoundingBox: 137 332 455 594\n"
           "%%EndComments\n%%Page: 1 1\n%%BoundingBox: 0 0 595 841\n" +
               drawing + "%%EOF\n"
        << EpsBox::From::Header << QByteArray("137 332 455 594") << QByteArray()
        << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 137 332 455 594\n"
           "%%BoundingBox: 137 332 455 594\n%%Creator: CorelDRAW\n"
           "%%EndComments\n%%Page: 1 1\n% %%BoundingBox: 0 0 595 841\n" +
               drawing + "%%EOF\n";
    // ImageMagick writes the page's box again; the same as the header's, it misleads no one.
    QTest::newRow("a page's box the same as the header's, as ImageMagick writes one")
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: ImageMagick\n"
                      "%%BoundingBox: -0 -0 100 80\n%%HiResBoundingBox: 0 0 100 80\n"
                      "%%EndComments\n%%Page: 1 1\n%%PageBoundingBox: 0 0 100 80\n"
                      "%%BeginDocument: x.eps\n%%BoundingBox: (atend)\n%%EndDocument\n")
        << EpsBox::From::Header << QByteArray("-0 -0 100 80") << QByteArray("0 0 100 80")
        << QByteArray();
    // The page's box is empty and could never be chosen, but it differs from the header's, and
    // that alone calls for a copy with the line commented out.
    QTest::newRow("a page's box of zeros")
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: x\n%%BoundingBox: 0 0 100 80\n"
                      "%%EndComments\n%%Page: 1 1\n%%HiResBoundingBox: 0 0 0 0\n")
        << EpsBox::From::Header << QByteArray("0 0 100 80") << QByteArray()
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 80\n"
                      "%%BoundingBox: 0 0 100 80\n%%Creator: x\n%%EndComments\n%%Page: 1 1\n"
                      "% %%HiResBoundingBox: 0 0 0 0\n");
    // The embedded file brings its own %!PS line, %%EndComments and %%Trailer. A reader that did
    // not skip from %%BeginDocument to %%EndDocument would take 0 0 100 100, or look for the outer
    // box after the wrong trailer.
    const QByteArray inner = "%%BeginDocument: inner.eps\n%!PS-Adobe-3.0 EPSF-3.0\n"
                             "%%BoundingBox: 0 0 100 100\n%%EndComments\n0 0 100 100 rectfill\n"
                             "%%Trailer\n%%EndDocument\n";
    QTest::newRow("an embedded EPS's box, its trailer not the file's")
        << "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: OpenOffice\n%%BoundingBox: (atend)\n"
           "%%EndComments\n" +
               inner + "showpage\n%%Trailer\n%%BoundingBox: 0 0 539 785\n%%EOF\n"
        << EpsBox::From::Trailer << QByteArray("0 0 539 785") << QByteArray()
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 539 785\n"
                      "%%BoundingBox: 0 0 539 785\n%%Creator: OpenOffice\n%%EndComments\n"
                      "%%BeginDocument: inner.eps\n%!PS-Adobe-3.0 EPSF-3.0\n"
                      "% %%BoundingBox: 0 0 100 100\n%%EndComments\n0 0 100 100 rectfill\n"
                      "%%Trailer\n%%EndDocument\nshowpage\n%%Trailer\n"
                      "% %%BoundingBox: 0 0 539 785\n%%EOF\n");
    // In a trailer the last box wins, 460 by 352 over 400 by 300, whereas in a header the first
    // one does, as the row with two header boxes shows. Both (atend) lines vanish from the copy,
    // because the real values now stand at its top.
    QTest::newRow("(atend), the trailer's last box, a high-resolution one beside it")
        << QByteArray("%!PS-Adobe-2.0 EPSF-2.0\n%%Title: g\n%%BoundingBox: (atend)\n"
                      "%%HiResBoundingBox: (atend)\n%%EndComments\nshowpage\n%%Trailer\n"
                      "%%BoundingBox: 0 0 400 300\n%%BoundingBox: 0 0 460 352\n"
                      "%%HiResBoundingBox: 0 0 459.5 351.25\n")
        << EpsBox::From::Trailer << QByteArray("0 0 460 352") << QByteArray("0 0 459.5 351.25")
        << QByteArray("%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 0 0 460 352\n"
                      "%%BoundingBox: 0 0 460 352\n%%HiResBoundingBox: 0 0 459.5 351.25\n"
                      "%%Title: g\n%%EndComments\nshowpage\n%%Trailer\n"
                      "% %%BoundingBox: 0 0 400 300\n% %%BoundingBox: 0 0 460 352\n"
                      "% %%HiResBoundingBox: 0 0 459.5 351.25\n");
    // The position alone calls for a copy here: the file has one valid box and no other. The first
    // row's single box has a %%Creator line before it and needs none. In the copy the second box
    // line is no longer right below the first line, so reading it again asks for nothing more.
    QTest::newRow("box on the line right after %!PS-Adobe")
        << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 120 80\n%%EndComments\n" + drawing
        << EpsBox::From::Header << QByteArray("0 0 120 80") << QByteArray()
        << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 120 80\n%%BoundingBox: 0 0 120 80\n"
           "%%EndComments\n" +
               drawing;
    QTest::newRow("two different boxes in the header")
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%Title: t\n%%BoundingBox: 10 10 50 50\n"
                      "%%BoundingBox: 0 0 500 500\n%%EndComments\n")
        << EpsBox::From::Header << QByteArray("10 10 50 50") << QByteArray()
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 10 50 50\n"
                      "%%BoundingBox: 10 10 50 50\n%%Title: t\n% %%BoundingBox: 0 0 500 500\n"
                      "%%EndComments\n");
    // Other spellings count as boxes too: %%PageBoundingBox and %BoundingBox with a single percent
    // sign are both commented out when they differ from the header's.
    QTest::newRow("high-resolution box in the header, other boxes on a page")
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: x\n%%BoundingBox: 0 0 101 51\n"
                      "%%HiResBoundingBox: 0.2 0.4 100.5 50.5\n%%EndComments\n%%Page: 1 1\n"
                      "%%PageBoundingBox: 0 0 612 792\n%%HiResBoundingBox: 0 0 612 792\n"
                      "%BoundingBox: 0 0 612 792\n")
        << EpsBox::From::Header << QByteArray("0 0 101 51") << QByteArray("0.2 0.4 100.5 50.5")
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 101 51\n"
                      "%%BoundingBox: 0 0 101 51\n%%HiResBoundingBox: 0.2 0.4 100.5 50.5\n"
                      "%%Creator: x\n%%EndComments\n%%Page: 1 1\n"
                      "% %%PageBoundingBox: 0 0 612 792\n% %%HiResBoundingBox: 0 0 612 792\n"
                      "% %BoundingBox: 0 0 612 792\n");
    // Where the file gives no box, every converter is given the same default page.
    QTest::newRow("no box at all")
        << "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: x\n%%EndComments\n" + drawing
        << EpsBox::From::Nowhere << QByteArray("0 0 612 792") << QByteArray()
        << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n%%BoundingBox: 0 0 612 792\n"
           "%%Creator: x\n%%EndComments\n" +
               drawing;
    // A promise of (atend) that no trailer keeps is treated as no box at all, and the default page
    // of 612 by 792 is written into the copy's header.
    QTest::newRow("(atend) and no trailer")
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: x\n%%BoundingBox: (atend)\n"
                      "%%EndComments\nshowpage\n")
        << EpsBox::From::Nowhere << QByteArray("0 0 612 792") << QByteArray()
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n"
                      "%%BoundingBox: 0 0 612 792\n%%Creator: x\n%%EndComments\nshowpage\n");
    // An empty header box is not replaced by the page's 200 by 100. The default page is used, and
    // the page's box is commented out so that a converter does not pick it up.
    QTest::newRow("an empty box, a page's after the header")
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: x\n%%BoundingBox: 0 0 0 0\n"
                      "%%EndComments\n%%Page: 1 1\n%%BoundingBox: 0 0 200 100\n")
        << EpsBox::From::Nowhere << QByteArray("0 0 612 792") << QByteArray()
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n"
                      "%%BoundingBox: 0 0 612 792\n%%Creator: x\n%%EndComments\n%%Page: 1 1\n"
                      "% %%BoundingBox: 0 0 200 100\n");
    // A number parser may accept both words: nan as not-a-number, and 1e999 as infinity, being too
    // large for a double. Neither may end up as a side of the box.
    QTest::newRow("boxes that are no numbers")
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: x\n%%BoundingBox: 0 0 nan 1e999\n"
                      "%%EndComments\n")
        << EpsBox::From::Nowhere << QByteArray("0 0 612 792") << QByteArray()
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n"
                      "%%BoundingBox: 0 0 612 792\n%%Creator: x\n%%EndComments\n");
    // The header ends at its first line that is no DSC comment: a box after it is a page's.
    QTest::newRow("header ended by PostScript")
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: x\n%%BoundingBox: 5 5 25 25\n"
                      "/x 1 def\n%%BoundingBox: 0 0 612 792\n")
        << EpsBox::From::Header << QByteArray("5 5 25 25") << QByteArray()
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 5 5 25 25\n"
                      "%%BoundingBox: 5 5 25 25\n%%Creator: x\n/x 1 def\n"
                      "% %%BoundingBox: 0 0 612 792\n");
    // Lines may end in "\r\n" or a lone "\r", even within one file, and each copied line keeps its
    // own ending. Only the inserted lines end in "\n". The last line has no ending, and none is
    // added.
    QTest::newRow("line ends of Windows and of old Macs")
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\r\n%%Creator: x\r\n%%BoundingBox: 1 2 30 40\r\n"
                      "%%EndComments\r%%Page: 1 1\r%%BoundingBox: 0 0 595 841\r\nshowpage")
        << EpsBox::From::Header << QByteArray("1 2 30 40") << QByteArray()
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 1 2 30 40\n"
                      "%%BoundingBox: 1 2 30 40\n%%Creator: x\r\n%%EndComments\r%%Page: 1 1\r"
                      "% %%BoundingBox: 0 0 595 841\r\nshowpage");
    // Far longer than a normal DSC line, so a fixed line buffer would cut or split it. It is used
    // as a line of its own, as a tail after a box's four numbers, and as a last line without an
    // ending.
    const QByteArray long_line(3000, 'a');
    QTest::newRow("long lines copied whole")
        << "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: x\n%%BoundingBox: 0 0 10 10\n%%EndComments\n" +
               long_line + "\n%%Page: 1 1\n%%BoundingBox: 0 0 99 99 " + long_line + "\n" + long_line
        << EpsBox::From::Header << QByteArray("0 0 10 10") << QByteArray()
        << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%BoundingBox: 0 0 10 10\n"
           "%%Creator: x\n%%EndComments\n" +
               long_line + "\n%%Page: 1 1\n% %%BoundingBox: 0 0 99 99 " + long_line + "\n" +
               long_line;
    // The copy is of the PostScript alone, without the binary header and the preview.
    const QByteArray postscript = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Illustrator\n"
                                  "%%BoundingBox: 0 0 403 2448\n%%EndComments\n"
                                  "%%BeginDocument: placed.eps\n%%BoundingBox: 0 0 9999 9999\n"
                                  "%%EndDocument\n";
    // The embedded file's 9999 by 9999 box is what calls for a copy. The box itself is found only
    // if reading starts at offset 94, where the header says the PostScript lies.
    QTest::newRow("DOS EPS with a preview")
        << dos_eps(postscript) << EpsBox::From::Header << QByteArray("0 0 403 2448") << QByteArray()
        << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 403 2448\n"
                      "%%BoundingBox: 0 0 403 2448\n%%Creator: Illustrator\n%%EndComments\n"
                      "%%BeginDocument: placed.eps\n% %%BoundingBox: 0 0 9999 9999\n"
                      "%%EndDocument\n");
    // No DSC file: the converter makes what it can of it, as before.
    QTest::newRow("no %! at the start")
        << QByteArray("%%BoundingBox: 0 0 10 10\n%%BoundingBox: 0 0 99 99\nshowpage\n")
        << EpsBox::From::Nowhere << QByteArray("0 0 612 792") << QByteArray() << QByteArray();
    // Nothing to read still gives the default page, but no copy is asked for: a copy needs a first
    // line starting with %! to put the box under.
    QTest::newRow("empty file") << QByteArray() << EpsBox::From::Nowhere
                                << QByteArray("0 0 612 792") << QByteArray() << QByteArray();
}

void TestEpsBox::boxes() {
    QFETCH(QByteArray, eps);
    QFETCH(EpsBox::From, from);
    QFETCH(QByteArray, box);
    QFETCH(QByteArray, hires);
    QFETCH(QByteArray, stand_in);

    const EpsBox read = box_of(eps);
    QCOMPARE(read.from, from);
    QCOMPARE(read.bounding_box, box);
    QCOMPARE(read.hires_bounding_box, hires);
    // An empty column means that the converter must be given the file itself, so a copy asked for
    // without need fails here too.
    QCOMPARE(read.needs_stand_in(), !stand_in.isEmpty());
    if (stand_in.isEmpty())
        return;
    const QByteArray written = stand_in_of(eps, read);
    QCOMPARE(written, stand_in);
    // The copy gives its box in its header, and nothing a converter could read instead.
    const EpsBox again = box_of(written);
    // The source is now the header even where the first reading said Trailer or Nowhere, because
    // the copy states the chosen or default box itself.
    QCOMPARE(again.from, EpsBox::From::Header);
    QCOMPARE(again.bounding_box, box);
    QCOMPARE(again.hires_bounding_box, hires);
    QVERIFY(!again.needs_stand_in());
}

void TestEpsBox::line_ends_across_reads() {
    // The file is read a megabyte at a time: a "\r\n" and a box comment across the boundary.
    const QByteArray start = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: x\n%%BoundingBox: 0 0 10 10\n"
                             "%%EndComments\n";
    // The filler ends this many bytes before 1 << 20. With 1, "\r" is the last byte of the first
    // read and "\n" the first of the next; with 5, the first read ends after "\r\n%%P", in the
    // middle of a comment.
    for (const qsizetype before_boundary : {1, 5}) {
        QByteArray eps = start + QByteArray((1 << 20) - start.size() - before_boundary, 'x');
        eps += "\r\n%%Page: 1 1\r\n%%BoundingBox: 0 0 595 841\r\nshowpage\r\n";
        const EpsBox read = box_of(eps);
        QVERIFY(read.needs_stand_in());
        const QByteArray written = stand_in_of(eps, read);
        // If the split "\r\n" were taken for two line ends or lost a byte, or the comments after
        // it were not recognised, this tail would differ.
        QVERIFY(
            written.endsWith("x\r\n%%Page: 1 1\r\n% %%BoundingBox: 0 0 595 841\r\nshowpage\r\n"));
        // The box once more at the top (its line end in place of sizeof's NUL), "% " before the
        // page's; nothing else.
        QCOMPARE(written.size(), eps.size() + qsizetype(sizeof("%%BoundingBox: 0 0 10 10")) + 2);
        QVERIFY(!box_of(written).needs_stand_in());
    }
}

// With the flag set before the call, writing must report failure although the input is valid and
// short enough for one read. A caller can therefore not take a stopped copy for a finished one.
// What was written to the output by then is left unchecked.
void TestEpsBox::stopped() {
    const QByteArray eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";
    QBuffer in;
    in.setData(eps);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const std::atomic<bool> stop{true};
    QVERIFY(!write_box_stand_in(in, box_of(eps), out, &stop));
}

QTEST_GUILESS_MAIN(TestEpsBox)
#include "tst_eps_box.moc"
