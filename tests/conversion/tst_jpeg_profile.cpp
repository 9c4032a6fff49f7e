/*
 * Checks the code that reads a JPEG's header layout, cuts a colour profile into APP2 segments and
 * inserts them into a CMYK file. Small builders put pictures together segment by segment, so a row
 * states exactly which headers come in which order. Each _data function feeds the test of the same
 * name, which calls the code under test in memory or on a file in a temporary folder. Inserted
 * profiles are read back by carried_profile, a reader of the tests' own, and the rest of the file
 * is compared byte for byte.
 */
#include "big_endian.h"
#include "jpeg_profile.h"
#include "test_support.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray marker(unsigned char code) {
    return QByteArray(1, '\xFF') + char(code);
}

// The length field counts its own two bytes and the content but not the marker: the 12 bytes of
// adobe give a length of 14 and 16 bytes in all. Content above 65533 bytes would wrap the 16-bit
// length.
QByteArray segment(unsigned char code, const QByteArray& content) {
    return marker(code) + be16(quint16(content.size() + 2)) + content;
}

const QByteArray soi = marker(0xD8);
const QByteArray jfif = segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
const QByteArray adobe = segment(0xEE, QByteArray("Adobe\0\144\0\0\0\0\2", 12));
const QByteArray xmp = segment(0xE1, "http://ns.adobe.com/xap/1.0/" + QByteArray(1, '\0') + "<x/>");
const QByteArray quantisation = segment(0xDB, QByteArray(65, '\1'));
const QByteArray huffman = segment(0xC4, QByteArray(29, '\0'));
const QByteArray own_profile = segment(0xE2, QByteArray("ICC_PROFILE\0\1\1", 14) + "own");

// A frame header of the given kind (SOF0 baseline, SOF2 progressive) and components.
QByteArray frame(int components, unsigned char code = 0xC0) {
    // Six fixed bytes, the component count last, then three for each component: frame(4) has 18
    // bytes of content.
    QByteArray content = QByteArray(1, '\x08') + be16(10) + be16(10) + char(components);
    for (int i = 1; i <= components; ++i)
        content += QByteArray(1, char(i)) + '\x11' + '\0';
    return segment(code, content);
}

// The scan and the end: bytes no header walk may read as markers.
const QByteArray scan =
    segment(0xDA, QByteArray(10, '\0')) + QByteArray("\x12\xFF\x00\x34\xFF\xD0\x56\xFF\xD9", 9);

// Takes its bytes by value because QBuffer needs a non-const array, which has to outlive the
// buffer.
JpegLayout layout_of(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return jpeg_layout(buffer);
}

// The profile the APP2 ICC_PROFILE segments of a JPEG carry, in their numbered order, read as
// a colour-managed viewer reads them; empty where they do not make one.
QByteArray carried_profile(const QByteArray& jpeg, int* count = nullptr) {
    // Keyed by the number each segment gives itself, so file order does not matter and a repeated
    // number replaces the earlier part, which lowers count.
    QMap<int, QByteArray> parts;
    int declared = 0;
    // Starts behind the two-byte start marker; each step needs four readable bytes, marker and
    // length.
    for (qsizetype at = 2; at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF;) {
        const uchar code = uchar(jpeg[at + 1]);
        if (code == 0xDA)
            break;
        const int length = uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]);
        const QByteArray content = jpeg.mid(at + 4, length - 2);
        if (code == 0xE2 && content.startsWith(QByteArray("ICC_PROFILE\0", 12))) {
            parts[uchar(content[12])] = content.mid(14);
            declared = uchar(content[13]);
        }
        at += 2 + length;
    }
    if (count)
        *count = int(parts.size());
    QByteArray profile;
    // Numbers start at 1; a gap before the declared count makes the whole result empty, not just
    // shorter.
    for (int i = 1; i <= declared; ++i) {
        if (!parts.contains(i))
            return {};
        profile += parts[i];
    }
    return profile;
}

// A CMYK profile's header, as far as it is checked, and content.
QByteArray cmyk_profile(qsizetype size, const QByteArray& space = "CMYK") {
    // The declared size is at byte 0, the colour space at 16 and the signature at 36, 40 bytes
    // together; a smaller size still gives all 40.
    QByteArray profile =
        be32(quint32(size)) + QByteArray(12, '\0') + space + "Lab " + QByteArray(12, '\0') + "acsp";
    // The filler repeats every 256 bytes, and 65519 is not a multiple of 256, so parts joined in
    // the wrong order give different bytes.
    for (qsizetype i = profile.size(); i < size; ++i)
        profile += char(i * 7);
    return profile;
}

// 65535, the largest length, less its own 2 bytes, the 12 of the signature and the 2 for number
// and count.
constexpr qsizetype part = 65519; // of a profile in one segment

} // namespace

// Qt Test runs the private slots as tests and finds the rows for one by its name with _data added,
// so the two must be renamed together.
class TestJpegProfile : public QObject {
    Q_OBJECT

  private slots:
    void layout_data();
    void layout();
    void segments_data();
    void segments();
    void tagging_data();
    void tagging();
    void profile_file_data();
    void profile_file();
};

void TestJpegProfile::layout_data() {
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("components");
    QTest::addColumn<bool>("has_profile");
    QTest::addColumn<qsizetype>("profile_offset");

    const qsizetype after_adobe = soi.size() + adobe.size();
    QTest::newRow("CMYK as ImageMagick writes it")
        << soi + adobe + xmp + quantisation + frame(4) + huffman + scan << true << 4 << false
        << after_adobe;
    QTest::newRow("CMYK with its own profile")
        << soi + adobe + own_profile + frame(4) + scan << true << 4 << true << after_adobe;
    QTest::newRow("another APP2") << soi + adobe + segment(0xE2, "FPXR\0\0") + frame(4) + scan
                                  << true << 4 << false << after_adobe;
    QTest::newRow("APP2 too short for a signature")
        << soi + segment(0xE2, "ICC") + frame(4) << true << 4 << false << soi.size();
    QTest::newRow("RGB with JFIF") << soi + jfif + quantisation + frame(3) + scan << true << 3
                                   << false << soi.size() + jfif.size();
    // Both leading segments are passed over, so the offset is 2 + 18 + 16 = 36; the XMP stays
    // behind the profile.
    QTest::newRow("JFIF and Adobe, then XMP") << soi + jfif + adobe + xmp + frame(4) << true << 4
                                              << false << soi.size() + jfif.size() + adobe.size();
    // A JFIF segment behind another one does not move the offset, which stays at 2.
    QTest::newRow("XMP first") << soi + xmp + jfif + frame(4) << true << 4 << false << soi.size();
    QTest::newRow("grey, progressive") << soi + frame(1, 0xC2) << true << 1 << false << soi.size();
    // The three fill bytes before the Adobe segment shift the offset from 18 to 21; the five
    // behind it do not count.
    QTest::newRow("fill bytes before markers")
        << soi + QByteArray(3, '\xFF') + adobe + QByteArray(5, '\xFF') + frame(4) << true << 4
        << false << after_adobe + 3;
    QTest::newRow("restart marker between segments")
        << soi + marker(0xD0) + adobe + frame(4) << true << 4 << false << soi.size();
    QTest::newRow("tables only, huffman is not a frame")
        << soi + huffman + marker(0xD9) << false << 0 << false << qsizetype(0);

    // An invalid layout is compared on valid alone, so the other columns of these rows are only
    // fillers.
    const QByteArray no_frame;
    QTest::newRow("empty") << no_frame << false << 0 << false << qsizetype(0);
    QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n", 8) << false << 0 << false
                         << qsizetype(0);
    QTest::newRow("start only") << soi << false << 0 << false << qsizetype(0);
    QTest::newRow("scan before the frame")
        << soi + scan + frame(4) << false << 0 << false << qsizetype(0);
    QTest::newRow("segment past the end") << soi + adobe + marker(0xE1) + be16(60000) + "short"
                                          << false << 0 << false << qsizetype(0);
    QTest::newRow("length below its own two bytes")
        << soi + marker(0xE1) + be16(1) + frame(4) << false << 0 << false << qsizetype(0);
    // The length agrees with the three bytes of content, but the component count would be the
    // sixth.
    QTest::newRow("frame header cut short")
        << soi + segment(0xC0, QByteArray(3, '\x08')) << false << 0 << false << qsizetype(0);
    QTest::newRow("bytes between segments")
        << soi + adobe + "x" + frame(4) << false << 0 << false << qsizetype(0);
    QTest::newRow("second start of image")
        << soi + soi + frame(4) << false << 0 << false << qsizetype(0);
}

void TestJpegProfile::layout() {
    QFETCH(QByteArray, jpeg);
    QFETCH(bool, valid);
    QFETCH(int, components);
    QFETCH(bool, has_profile);
    QFETCH(qsizetype, profile_offset);
    const JpegLayout found = layout_of(jpeg);
    QCOMPARE(found.valid, valid);
    if (!valid)
        return;
    QCOMPARE(found.components, components);
    QCOMPARE(found.has_icc_profile, has_profile);
    QCOMPARE(found.profile_offset, profile_offset);
}

void TestJpegProfile::segments_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<int>("count"); // 0: does not fit
    QTest::newRow("none") << qsizetype(0) << 0;
    QTest::newRow("small") << qsizetype(500) << 1;
    QTest::newRow("one whole segment") << part << 1;
    QTest::newRow("a byte more") << part + 1 << 2;
    // Two whole parts take 131038 bytes, the third the remaining 56446.
    QTest::newRow("Ghostscript's CMYK profile's size") << qsizetype(187484) << 3;
    QTest::newRow("the most there can be") << 255 * part << 255;
    QTest::newRow("too large") << 255 * part + 1 << 0;
}

void TestJpegProfile::segments() {
    QFETCH(qsizetype, size);
    QFETCH(int, count);
    // Size 0 needs its own case: cmyk_profile(0) would still return its 40-byte header.
    const QByteArray profile = size == 0 ? QByteArray() : cmyk_profile(size);
    const QByteArray segments = icc_profile_segments(profile);
    if (count == 0) {
        QVERIFY(segments.isEmpty());
        return;
    }
    int found = 0;
    QCOMPARE(carried_profile(soi + segments + frame(4), &found), profile);
    // Counts distinct numbers; the size check below then rules out repeated segments. Each segment
    // adds 18 bytes, so 187484 become 187538.
    QCOMPARE(found, count);
    // Every segment within a JPEG segment's limit.
    QCOMPARE(segments.size(), profile.size() + count * (2 + 2 + 12 + 2));
}

void TestJpegProfile::tagging_data() {
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<qsizetype>("profile_size");
    QTest::addColumn<bool>("tagged");
    QTest::addColumn<qsizetype>("profile_offset");

    const qsizetype after_adobe = soi.size() + adobe.size();
    const QByteArray imagemagick_cmyk = soi + adobe + xmp + quantisation + frame(4) + huffman +
                                        scan + QByteArray(300000, '\x55') + marker(0xD9);
    QTest::newRow("CMYK without a profile")
        << imagemagick_cmyk << qsizetype(187484) << true << after_adobe;
    QTest::newRow("CMYK, small profile")
        << soi + frame(4) + scan << qsizetype(200) << true << soi.size();
    QTest::newRow("CMYK with its own profile") << soi + adobe + own_profile + frame(4) + scan
                                               << qsizetype(187484) << false << qsizetype(0);
    QTest::newRow("RGB") << soi + jfif + frame(3) + scan << qsizetype(187484) << false
                         << qsizetype(0);
    QTest::newRow("grey") << soi + frame(1) + scan << qsizetype(187484) << false << qsizetype(0);
    QTest::newRow("not a JPEG") << QByteArray("P6\n1 1\n255\n\0\0\0", 14) << qsizetype(187484)
                                << false << qsizetype(0);
    // The Adobe segment declares a length of 14 but ends after one byte of content.
    QTest::newRow("cut in its header")
        << soi + adobe.left(5) << qsizetype(187484) << false << qsizetype(0);
    QTest::newRow("profile too large")
        << imagemagick_cmyk << 255 * part + 1 << false << qsizetype(0);
}

void TestJpegProfile::tagging() {
    QFETCH(QByteArray, jpeg);
    QFETCH(qsizetype, profile_size);
    QFETCH(bool, tagged);
    QFETCH(qsizetype, profile_offset);
    QTemporaryDir dir;
    const QString path = dir.filePath("psd2jpg-000000000001.jpg");
    QVERIFY(write_file(path, jpeg));
    const QByteArray profile = cmyk_profile(profile_size);

    QString error;
    QCOMPARE(give_cmyk_profile(path, profile, &error), tagged);

    // Leaving a picture untagged is not a failure: for those rows too the message must stay empty.
    QCOMPARE(error, QString());
    const QByteArray now = read_file(path);
    if (tagged) {
        QCOMPARE(carried_profile(now), profile);
        // The rest byte for byte, the profile where readers look for it first.
        const QByteArray segments = icc_profile_segments(profile);
        // With an offset of 18, bytes 0 to 17 stay, the segments start at 18 and the old byte 18
        // comes right after them.
        QCOMPARE(now.size(), jpeg.size() + segments.size());
        QCOMPARE(now.left(profile_offset), jpeg.left(profile_offset));
        QCOMPARE(now.mid(profile_offset, segments.size()), segments);
        QCOMPARE(now.mid(profile_offset + segments.size()), jpeg.mid(profile_offset));
        const JpegLayout after = layout_of(now);
        QVERIFY(after.valid && after.has_icc_profile && after.components == 4);
    } else {
        QCOMPARE(now, jpeg);
    }
    // Hidden files are listed too, so a temporary copy left beside the picture fails the test,
    // tagged or not.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"psd2jpg-000000000001.jpg"});
}

void TestJpegProfile::profile_file_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("taken");
    QTest::newRow("CMYK") << cmyk_profile(1000) << true;
    QTest::newRow("RGB") << cmyk_profile(1000, "RGB ") << false;
    QTest::newRow("size not as declared") << cmyk_profile(1000).left(999) << false;
    QTest::newRow("header cut short") << cmyk_profile(1000).left(100) << false;
    // The filler climbs in steps of 7 and cannot spell the signature, so only the one at byte 36
    // changes.
    QTest::newRow("no signature") << cmyk_profile(1000).replace("acsp", "xxxx") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestJpegProfile::profile_file() {
    QFETCH(QByteArray, content);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    const QString path = dir.filePath("default_cmyk.icc");
    QVERIFY(write_file(path, content));
    // A profile that is taken comes back byte for byte; a refused file and a missing one both give
    // an empty array.
    QCOMPARE(read_cmyk_profile(path), taken ? content : QByteArray());
    QVERIFY(read_cmyk_profile(dir.filePath("missing.icc")).isEmpty());
}

// Creates no GUI application, so no display is needed. The moc output is included below because
// the class is declared in this source file.
QTEST_GUILESS_MAIN(TestJpegProfile)
#include "tst_jpeg_profile.moc"
