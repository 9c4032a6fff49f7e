/*
 * Checks what a PSD's header tells about its composite image, and the notes that a conversion's
 * log line takes from it. The builders nest: version_info and resolution_info make resource
 * blocks, photoshop_file puts them into a whole 1×1 file, and rows for damaged files cut or
 * overwrite that file at a known offset. composite() hands the result straight to psd_composite,
 * while note_on_the_log_line() runs a whole conversion on it. layers_note() needs no file and
 * checks the wording alone.
 */
#include "big_endian.h"
#include "conversion.h"
#include "psd_header.h"
#include "test_support.h"
#include "worker_thread.h"

#include <QTemporaryDir>
#include <QTest>

// Qt Test's columns and QFETCH need these types known to the meta-type system.
Q_DECLARE_METATYPE(Composite)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(UndrawnLayerContent)

namespace {

// One image resource block: the name as a Pascal string and the data, each padded to even.
QByteArray resource(quint16 id, const QByteArray& data, const QByteArray& name = {},
                    const QByteArray& signature = "8BIM") {
    // Signature, id and length byte take seven bytes, so an empty name gets one byte of padding,
    // the data size lies at byte 8 and the data at 12. Testing the whole block's size works
    // because the six bytes before the name string are even.
    QByteArray block = signature + be16(id) + char(name.size()) + name;
    if (block.size() % 2)
        block += '\0';
    // The size written leaves out the padding, so a reader has to round it up to find the next
    // block.
    block += be32(quint32(data.size())) + data;
    if (block.size() % 2)
        block += '\0';
    return block;
}

// The count is of UTF-16 units, not bytes, and no terminator follows: 15 characters take 4 + 30
// bytes.
QByteArray unicode_string(const QString& text) {
    QByteArray bytes = be32(quint32(text.size()));
    for (const QChar c : text)
        bytes += be16(c.unicode());
    return bytes;
}

// Resource 1057 as Photoshop writes it: version, the composite flag, writer, reader, file
// version. Its data has an odd size.
QByteArray version_info(char has_composite, const QByteArray& signature = "8BIM") {
    // The flag is byte 4 of the data. 4 + 1 + 34 + 44 + 4 = 87 bytes, padded to 88, make a block
    // of 100.
    const QByteArray data = be32(1) + has_composite + unicode_string("Adobe Photoshop") +
                            unicode_string("Adobe Photoshop 2024") + be32(1);
    return resource(1057, data, {}, signature);
}

QByteArray resolution_info() {
    return resource(1005, QByteArray(16, '\x01'));
}

// A whole 1×1 RGB file: header, colour mode data, the given resources, no layers, raw image
// data. version 2 is a PSB, whose layer section length takes 8 bytes.
QByteArray photoshop_file(const QByteArray& resources, quint16 version = 1,
                          const QByteArray& colour_mode_data = {}) {
    // 26 bytes in all, with the version at byte 4; the colour mode data's length follows at byte
    // 26.
    QByteArray bytes = "8BPS" + be16(version) + QByteArray(6, '\0') + be16(3) + be32(1) + be32(1) +
                       be16(8) + be16(3);
    bytes += be32(quint32(colour_mode_data.size())) + colour_mode_data;
    bytes += be32(quint32(resources.size())) + resources;
    bytes += version == 2 ? QByteArray(8, '\0') : QByteArray(4, '\0');
    bytes += be16(0) + QByteArray(3, '\x80');
    return bytes;
}

// Where the resources section's blocks begin in a file without colour mode data.
constexpr qsizetype first_resource_offset = 26 + 4 + 4;

} // namespace

// Tests with a _data slot run once for each row, missing_file and stopped just once.
class TestPsdHeader : public QObject {
    Q_OBJECT

  private slots:
    void composite_data();
    void composite();
    void missing_file();
    void stopped();
    void sample_files_data();
    void sample_files();
    void note_on_the_log_line_data();
    void note_on_the_log_line();
    void layers_note_data();
    void layers_note();
};

void TestPsdHeader::composite_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Composite>("expected");

    const QByteArray missing = version_info(0);
    const QByteArray present = version_info(1);

    QTest::newRow("flag 1") << photoshop_file(resolution_info() + present) << Composite::Present;
    QTest::newRow("flag 0") << photoshop_file(resolution_info() + missing) << Composite::Missing;
    QTest::newRow("flag 0, first resource") << photoshop_file(missing) << Composite::Missing;
    // A file without the resource counts as having its composite; Missing takes an explicit flag
    // of 0.
    QTest::newRow("no version info, written before it existed")
        << photoshop_file(resolution_info()) << Composite::Present;
    QTest::newRow("no resources") << photoshop_file({}) << Composite::Present;
    // A reader that forgets the padding of a name or of data lands beside the next signature. The
    // name "a" ends on an even byte and gets none, while "ab" is padded from nine bytes to ten.
    QTest::newRow("after odd names and odd data")
        << photoshop_file(resource(1006, "abc", "a") + resource(1035, "x", "ab") +
                          resource(1036, "hello", "thumbnail") + missing)
        << Composite::Missing;
    // 255 is the largest length byte and would be negative in a signed char.
    QTest::newRow("after a name of 255 bytes")
        << photoshop_file(resource(1006, "ab", QByteArray(255, 'n')) + missing)
        << Composite::Missing;
    QTest::newRow("past colour mode data")
        << photoshop_file(missing, 1, QByteArray(768, '\x0a')) << Composite::Missing;
    // The version info itself has another signature here, and its flag still counts.
    QTest::newRow("other writers' signatures")
        << photoshop_file(resource(1005, "ab", {}, "PHUT") + resource(1010, "xyz", {}, "AgHg") +
                          version_info(0, "MeSa"))
        << Composite::Missing;
    QTest::newRow("PSB, flag 0") << photoshop_file(missing, 2) << Composite::Missing;
    QTest::newRow("PSB, flag 1") << photoshop_file(present, 2) << Composite::Present;
    // The section's length shrinks with the block, so the section ends right at the last byte of
    // data.
    QTest::newRow("last block's padding left out")
        << photoshop_file(resolution_info() + missing.chopped(1)) << Composite::Missing;

    const QByteArray whole = photoshop_file(resolution_info() + resolution_info() + missing);
    // Keeps the 34 bytes before the resources, the first block's 28 and five of the second, so the
    // flag is not in the file.
    QTest::newRow("cut in the resources")
        << whole.left(first_resource_offset + resolution_info().size() + 5) << Composite::Unknown;
    QTest::newRow("cut in the header") << whole.left(20) << Composite::Unknown;

    QByteArray overlong = photoshop_file(resolution_info() + missing);
    // The first block's data size, made larger than what is left of the section.
    overlong.replace(first_resource_offset + 8, 4, be32(0x7ffffff0));
    QTest::newRow("resource size past the end") << overlong << Composite::Unknown;
    QByteArray overlong_colour = photoshop_file(missing);
    // This length fits only an unsigned 32-bit number; taken as signed it would be negative and
    // point backwards.
    overlong_colour.replace(26, 4, be32(0xfffffff0));
    QTest::newRow("colour mode data past the end") << overlong_colour << Composite::Unknown;
    // An unknown signature ends the search, although a well-formed flag of 0 follows it.
    QTest::newRow("unknown block signature")
        << photoshop_file(resource(1005, "ab", {}, "XXXX") + missing) << Composite::Unknown;
    // Four bytes hold only the version; the flag would be the fifth.
    QTest::newRow("version info too short to hold the flag")
        << photoshop_file(resource(1057, be32(1))) << Composite::Unknown;

    // Byte 5 is the low byte of the big-endian version.
    QByteArray version_3 = photoshop_file(missing);
    version_3[5] = 3;
    QTest::newRow("unknown version") << version_3 << Composite::Unknown;
    QTest::newRow("not a PSD") << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n") << Composite::Unknown;
    QTest::newRow("empty") << QByteArray() << Composite::Unknown;
}

void TestPsdHeader::composite() {
    QFETCH(QByteArray, content);
    QFETCH(Composite, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("ポスター案.psd");
    QVERIFY(write_file(path, content));
    QCOMPARE(psd_composite(path), expected);
}

void TestPsdHeader::missing_file() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(psd_composite(dir.filePath("ない.psd")), Composite::Unknown);
}

// The stop flag is set before the call. Reading the same file without it gives Missing, which
// shows that Unknown came from the stop and not from the content.
void TestPsdHeader::stopped() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("x.psd");
    QVERIFY(write_file(path, photoshop_file(resolution_info() + version_info(0))));
    const std::atomic<bool> stop{true};
    QCOMPARE(psd_composite(path, &stop), Composite::Unknown);
    QCOMPARE(psd_composite(path), Composite::Missing);
}

void TestPsdHeader::sample_files_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<Composite>("expected");
    QTest::newRow("hopper, saved with its composite") << "hopper.psd" << Composite::Present;
    QTest::newRow("CMYK, saved with its composite") << "4x4_8bit_cmyk.psd" << Composite::Present;
    QTest::newRow("jugware-icon, saved without") << "jugware-icon.psd" << Composite::Missing;
}

// Files written by real applications, described in the samples' README.
void TestPsdHeader::sample_files() {
    QFETCH(QString, name);
    QFETCH(Composite, expected);
    QCOMPARE(psd_composite(QStringLiteral(SAMPLES_DIR "/psd/") + name), expected);
}

void TestPsdHeader::note_on_the_log_line_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("line");

    const QByteArray missing = photoshop_file(version_info(0));
    QTest::newRow("composite missing") << "x.psd" << missing << Outcome::Completed
                                       << "✓ 完了: x.psd（合成画像なし: レイヤーから作成）";
    QTest::newRow("composite present")
        << "x.psd" << photoshop_file(version_info(1)) << Outcome::Completed << "✓ 完了: x.psd";
    // The layer section's length runs past the end: what the layers hold is not known.
    QByteArray unreadable_layers = missing;
    // 34 + 100 = 134, where the four-byte layer section length begins. Checking that it is 0
    // catches a change in the builders before the wrong bytes are overwritten.
    const qsizetype layers_at = first_resource_offset + version_info(0).size();
    QCOMPARE(unreadable_layers.mid(layers_at, 4), be32(0));
    // Only five bytes of image data follow, so a length of 1000 runs past the end.
    unreadable_layers.replace(layers_at, 4, be32(1000));
    QTest::newRow("composite missing, layers unreadable")
        << "x.psd" << unreadable_layers << Outcome::Completed
        << "✓ 完了: x.psd（合成画像なし: レイヤーから作成したため、レイヤー効果などが反映されて"
           "いない可能性があります）";
    // The stand-in converter reads directives line by line; the PSD bytes hold none, and one
    // appended after the image data is past anything the header reader looks at.
    QTest::newRow("failed, composite missing") << "x.psd" << missing + "\nexit 1\n"
                                               << Outcome::Failed << "✗ 失敗: x.psd - ";
    // The same bytes under an .eps name get no note.
    QTest::newRow("EPS holding PSD bytes")
        << "x.eps" << missing << Outcome::Completed << "✓ 完了: x.eps";
}

// The whole line is compared, so the line of a failed conversion must not carry the note on the
// composite.
void TestPsdHeader::note_on_the_log_line() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(Outcome, outcome);
    QFETCH(QString, line);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(name);
    QVERIFY(write_file(source, content));

    const ConverterSetup setup{QStringLiteral(FAKE_MAGICK), launch_options_for_this_system()};
    const ConversionResult result = convert_on_a_worker_thread(
        source, dir.filePath("x.jpg"), [] { return ImageSettings{}; }, setup);
    // The line first: when the outcome is not the one expected, it says why.
    QCOMPARE(result.log_line, line);
    QCOMPARE(result.outcome, outcome);
}

// The five counts are fills and shapes, adjustment layers, effects, vector masks and smart
// objects, in that order. A kind with a count of 0 is left out, and with all five at 0 the
// sentence about undrawn content goes too.
void TestPsdHeader::layers_note_data() {
    QTest::addColumn<UndrawnLayerContent>("undrawn");
    QTest::addColumn<QString>("note");
    QTest::newRow("nothing undrawn")
        << UndrawnLayerContent{} << "（合成画像なし: レイヤーから作成）";
    QTest::newRow("one kind")
        << UndrawnLayerContent{0, 0, 2, 0, 0}
        << "（合成画像なし: レイヤーから作成。レイヤー効果 2 は描かれていません）";
    QTest::newRow("some kinds") << UndrawnLayerContent{2, 1, 3, 0, 0}
                                << "（合成画像なし: レイヤーから作成。塗りつぶし・シェイプ "
                                   "2、調整レイヤー 1、レイヤー効果 3 "
                                   "は描かれていません）";
    // Five different numbers, so that two swapped fields would show.
    QTest::newRow("every kind") << UndrawnLayerContent{1, 2, 3, 4, 5}
                                << "（合成画像なし: レイヤーから作成。塗りつぶし・シェイプ "
                                   "1、調整レイヤー 2、レイヤー効果 3、"
                                   "ベクトルマスク 4、スマートオブジェクト 5 は描かれていません）";
}

void TestPsdHeader::layers_note() {
    QFETCH(UndrawnLayerContent, undrawn);
    QFETCH(QString, note);
    QCOMPARE(layers_only_note(undrawn), note);
}

// The moc output has to follow the class, which is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestPsdHeader)
#include "tst_psd_header.moc"
