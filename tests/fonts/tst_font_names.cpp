// Reading what a font file says of itself: its names, weight, code pages and outlines, from
// files written here and from the fonts installed on this machine.

#include "big_endian.h"
#include "font_names.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <utility>

// Checks font_faces against fonts put together byte by byte and against installed ones. The
// helpers build upwards: name_table, os2_table and cff_table make table bodies, face_at puts a
// header and directory before them, and collection joins several faces. On the other side
// expected, with_cff and at_index make the FontFace that should come back. read_counted sets a
// CountingDevice between the reader and the bytes, so a test can check both what was found and how
// much was read for it. The metatype declarations let these types stand in the columns of QtTest's
// data tables.
Q_DECLARE_METATYPE(FontFace)
Q_DECLARE_METATYPE(QList<FontFace>)
Q_DECLARE_METATYPE(FontOutlines)

// For the lists QCOMPARE shows when they differ.
char* toString(const FontFace& face) {
    // The value of face.outlines is the index into this list below, so the strings must keep the
    // order of FontOutlines, and a value added there needs a string here.
    const char* outlines[] = {"TrueType", "CidKeyedCff", "NameKeyedCff"};
    // QtTest frees the returned text with delete[], which is why it is copied with qstrdup. The
    // arguments fill the markers from the lowest number up, so a new field needs its .arg() at the
    // matching place in the chain.
    return qstrdup(QStringLiteral("{%1 ps=\"%2\" family=\"%3\" shown=\"%4\" weight=%5 %6 jp=%7 "
                                  "ros=%8-%9-%10 cff=%11+%12}")
                       .arg(face.index)
                       .arg(face.postscript_name, face.family, face.shown_name)
                       .arg(face.weight)
                       .arg(QLatin1String(outlines[int(face.outlines)]))
                       .arg(face.japanese_code_page)
                       .arg(face.registry, face.ordering)
                       .arg(face.supplement)
                       .arg(face.cff_offset)
                       .arg(face.cff_length)
                       .toUtf8()
                       .constData());
}

namespace {

// The most one file may make the reader read, whatever its tables claim.
constexpr qint64 read_limit = 256 * 1024;
// Bits of the code page field that os2_table writes at byte 78.
constexpr quint32 latin_code_page = 1u << 0;
constexpr quint32 japanese_code_page = 1u << 17;

// Keeps the last bytes of the four, so width may be 1 to 4. A value too big for its width loses
// its high bytes without a word: 300 in one byte gives 44.
QByteArray big_endian(quint32 value, int width) {
    return be32(value).right(width);
}

// Goes by code unit, not by character: a surrogate pair gives four bytes, and a lone half is
// written as it is, which the surrogate test in faces_data needs.
QByteArray utf16(const QString& text) {
    QByteArray bytes;
    for (const QChar c : text)
        bytes += be16(c.unicode());
    return bytes;
}

// One entry of a name table, its fields in the order they are written. The length and offset of
// the text are left to name_table, which knows where the text lands.
struct NameRecord {
    quint16 platform;
    quint16 encoding;
    quint16 language;
    quint16 id;
    QByteArray text;
};

// Windows Unicode names, what nearly every font has; US English unless told.
NameRecord windows(quint16 id, const QString& text, quint16 language = 0x409) {
    // Platform 3 with encoding 1 means the text is UTF-16, high byte first.
    return {3, 1, language, id, utf16(text)};
}
constexpr quint16 japanese = 0x411;

// Mac Roman names in English, what older fonts have as well or instead.
NameRecord mac(quint16 id, const QByteArray& text) {
    // Platform 1, encoding 0, language 0. The text goes in as the bytes given, one to a character,
    // so it must not be passed through utf16.
    return {1, 0, 0, id, text};
}

// A header of 6 bytes, records of 12, then all the texts in one run. For names("F", "Full", "PS")
// the texts start at 6 + 3 * 12 = 42, have lengths 2, 8 and 4 and offsets 0, 2 and 10, and the
// table is 56 bytes long.
QByteArray name_table(const QList<NameRecord>& records) {
    // The start of the texts is a 16-bit number, which holds up to 5460 records: 6 + 12 * 5460 =
    // 65526.
    QByteArray table = be16(0) + be16(records.size()) + be16(6 + 12 * records.size());
    QByteArray strings;
    for (const NameRecord& record : records) {
        // strings.size() is taken before the text is added, and so is this record's own offset,
        // counted from the start of the texts and not of the table.
        table += be16(record.platform) + be16(record.encoding) + be16(record.language) +
                 be16(record.id) + be16(record.text.size()) + be16(strings.size());
        strings += record.text;
    }
    return table + strings;
}

// Fills only the version, the weight and the first code page field, and leaves the rest zero. A
// size below 96 cuts the table off, whatever was written past that point; one above 96 adds
// nothing.
QByteArray os2_table(quint16 weight, quint32 code_pages, quint16 version = 3, int size = 96) {
    QByteArray table(96, '\0');
    table.replace(0, 2, be16(version));
    table.replace(4, 2, be16(weight));
    // Four bytes, 78 to 81. The second code page field follows at 82 to 85, so a table that ends
    // with the code pages is 86 bytes long.
    table.replace(78, 4, be32(code_pages));
    return table.left(size);
}

// Writes a count, the width of an offset, one offset more than there are items, then the data.
// Offsets count from 1, so {"F"} becomes 00 01, 01, 01 02, 46. With one-byte offsets the items may
// hold 254 bytes together.
QByteArray cff_index(const QList<QByteArray>& items, int off_size = 1) {
    // An empty INDEX is its count alone, with neither offset width nor offsets; a reader that
    // skips more than these two bytes loses its place.
    if (items.isEmpty())
        return be16(0);
    QByteArray offsets = big_endian(1, off_size);
    QByteArray data;
    for (const QByteArray& item : items) {
        data += item;
        // The offset after an item is both its end and the start of the next one, so item lengths
        // are stored nowhere else.
        offsets += big_endian(data.size() + 1, off_size);
    }
    return be16(items.size()) + char(off_size) + offsets + data;
}

// A DICT integer as five bytes, which holds any.
QByteArray operand(qint32 value) {
    // The byte 1d announces a 32-bit number: 391 becomes 1d 00 00 01 87.
    return '\x1d' + be32(quint32(value));
}

// In a DICT the operands come before their operator, here the two bytes 0c 1e. Registry and
// ordering are string numbers: those below 391 are CFF's standard strings, so 391 is the first
// item of the font's own String INDEX and 392 the second.
QByteArray ros(qint32 registry, qint32 ordering, qint32 supplement) {
    return operand(registry) + operand(ordering) + operand(supplement) + "\x0c\x1e";
}

// A CFF table as font tools write it: header, Name INDEX, Top DICT INDEX, String INDEX and an
// empty Global Subr INDEX.
QByteArray cff_table(const QByteArray& top_dict, const QList<QByteArray>& strings,
                     int off_size = 1) {
    // The third header byte gives the header's length, 4. The INDEXes follow one another with no
    // offsets pointing to them, so the String INDEX is found only by walking over the Name and Top
    // DICT ones. off_size applies to each INDEX that has items.
    return QByteArray::fromHex("01000401") + cff_index({"SampleFont"}, off_size) +
           cff_index({top_dict}, off_size) + cff_index(strings, off_size) + cff_index({});
}

// A CIDFont's Top DICT as makeotf writes it: ROS first, then the version, notice and full name
// (SIDs of their own), the font matrix in reals, the font box.
QByteArray cid_top_dict(qint32 supplement) {
    // Uses the string numbers 391 to 394, so a caller that wants all of them to resolve lists
    // registry, ordering, version and notice in that order.
    return ros(391, 392, supplement) + operand(393) + '\x00' + operand(394) + '\x01' +
           QByteArray::fromHex("1e0a001f 8b8b 1e0a001f 8b8b 8b8b 0c07") +
           QByteArray::fromHex("f865 f7e0 fa7c fa9c 05");
}

using Tables = QList<std::pair<QByteArray, QByteArray>>;

// One face: its header and table directory, then its tables, each on four bytes as font tools
// put them; base is where the face begins in the file, as the table offsets count from there.
// Records of no table (tag "xxxx") may follow the face's own. Without a version, a face with CFF
// outlines gets the one OpenType gives them.
QByteArray face_at(qint64 base, const Tables& tables, QByteArray version = {},
                   int empty_records = 0) {
    if (version.isEmpty()) {
        const bool cff = std::any_of(tables.begin(), tables.end(),
                                     [](const auto& table) { return table.first == "CFF "; });
        // The length has to be given: without it the QByteArray would end at the first zero byte
        // and be empty.
        version = cff ? QByteArray("OTTO") : QByteArray("\0\1\0\0", 4);
    }
    // The empty records count in the header and push the tables back, though no table belongs to
    // them.
    const qsizetype records = tables.size() + empty_records;
    // Four bytes of version, two of count and six left zero: the 12 bytes that the next line
    // counts on.
    QByteArray head = version + be16(records) + QByteArray(6, '\0');
    // Where the first table lies, counted from the start of the file. With base 0, two tables and
    // no empty records it is 12 + 32 = 44.
    const qint64 offset = base + 12 + 16 * records;
    QByteArray data;
    for (const auto& [tag, table] : tables) {
        // Tag, a zero in place of the checksum, offset and length, 16 bytes in all. The offset is
        // taken before the table is added to data, and the length leaves out the padding.
        head += tag + be32(0) + be32(offset + data.size()) + be32(table.size());
        data += table;
        // The outer % 4 keeps a table that already fits from getting four bytes more: a length of
        // 42 gets 2 bytes, one of 64 gets none.
        data += QByteArray((4 - data.size() % 4) % 4, '\0');
    }
    // Each empty record is 16 times 'x', so its offset and length also read as 0x78787878, far
    // past the end of the files made here.
    return head + QByteArray(16 * empty_records, 'x') + data;
}

QByteArray font(const Tables& tables, const QByteArray& version = {}) {
    return face_at(0, tables, version);
}

// Twelve bytes of header and four for each face's offset, then the faces. With two faces the first
// begins at 20. The header and each face are multiples of four long, so every face begins on four
// bytes too.
QByteArray collection(const QList<Tables>& faces) {
    const qint64 header = 12 + 4 * faces.size();
    QByteArray offsets;
    QByteArray data;
    for (const Tables& tables : faces) {
        // The offset must be noted before the face is added, and face_at gets the same position as
        // its base; if the two differed, the table offsets would point into the wrong place.
        offsets += be32(header + data.size());
        data += face_at(header + data.size(), tables);
    }
    return "ttcf" + be32(0x00010000) + be32(faces.size()) + offsets + data;
}

// Stands in for glyph outlines, which nothing here reads.
const QByteArray glyphs(64, '\x55');

// The usual names of a face: family, full name and PostScript name.
QByteArray names(const QString& family, const QString& full, const QString& postscript) {
    // The PostScript name is the last record and its text the last in the table. The tests that
    // move it out of the table or cut the file just before its end depend on that.
    return name_table({windows(1, family), windows(4, full), windows(6, postscript)});
}

// Sets only what the names and OS/2 decide. The other fields keep FontFace's defaults, which
// therefore are what a face with TrueType outlines at index 0 is compared with.
FontFace expected(const QString& postscript, const QString& family, const QString& shown,
                  int weight, bool japanese = false) {
    FontFace face;
    face.postscript_name = postscript;
    face.family = family;
    face.shown_name = shown;
    face.weight = weight;
    face.japanese_code_page = japanese;
    return face;
}

// Takes an expected face by value and returns it with what the CFF adds, so the calls can be
// nested inside at_index.
FontFace with_cff(FontFace face, const QByteArray& file, const QByteArray& cff,
                  FontOutlines outlines, const QString& registry = {}, const QString& ordering = {},
                  int supplement = 0) {
    face.outlines = outlines;
    face.registry = registry;
    face.ordering = ordering;
    face.supplement = supplement;
    // Found by searching the finished file, so it counts from the start of the file even in a
    // collection. It is the first match, so the same CFF bytes must not occur earlier in the file.
    face.cff_offset = file.indexOf(cff);
    face.cff_length = cff.size();
    return face;
}

FontFace at_index(FontFace face, int index) {
    // The index is the face's place in the file, not in the returned list; the two differ once a
    // face before it is left out.
    face.index = index;
    return face;
}

// A file that counts what is read from it: what the reader asks of the disk. Unbuffered, it
// passes on exactly what is asked.
class CountingDevice : public QIODevice {
  public:
    // Opens only itself: inner must be open already, or reads through this device fail. It is held
    // by reference, so it must outlive this object.
    explicit CountingDevice(QIODevice& inner) : inner(inner) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Counts what was delivered, not what was asked for; bytes read twice count twice.
    qint64 bytes_read = 0;
    bool isSequential() const override { return false; }
    qint64 size() const override { return inner.size(); }
    bool seek(qint64 position) override {
        // The base class keeps a position of its own, and both must move together, since readData
        // reads wherever inner stands. If the base refuses the position, inner is not moved.
        return QIODevice::seek(position) && inner.seek(position);
    }

  protected:
    qint64 readData(char* data, qint64 most) override {
        const qint64 read = inner.read(data, most);
        // A failed read gives -1, which must reach the caller but must not lower the count.
        bytes_read += std::max<qint64>(read, 0);
        return read;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QIODevice& inner;
};

// What the reader found, and what it took to find it.
struct Counted {
    QList<FontFace> faces;
    qint64 bytes_read;
};

// The count belongs to one call, as each gets a new CountingDevice. inner must be open and is read
// from wherever the reader seeks to.
Counted read_counted(QIODevice& inner) {
    CountingDevice counting(inner);
    const QList<FontFace> faces = font_faces(counting);
    return {faces, counting.bytes_read};
}

Counted read_counted(const QByteArray& bytes) {
    QBuffer buffer;
    // The data has to be set first, as QBuffer does not take new data while it is open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return read_counted(buffer);
}

QString stand_in(const char* name) {
    // STAND_IN_FONTS must be a string literal given by the build, as it is joined to the "/" at
    // compile time.
    return QStringLiteral(STAND_IN_FONTS "/") + QLatin1String(name);
}

// The fonts scripts/setup installs from Debian; the Windows build's tests run under Wine, which
// shows this system's root as drive Z:.
QString debian_font(const char* path) {
#ifdef Q_OS_WIN
    return QStringLiteral("Z:") + QLatin1String(path);
#else
    return QLatin1String(path);
#endif
}

} // namespace

// QtTest pairs the slots by name: each slot ending in _data fills a table, and the slot of the
// same name without the ending runs once for each row, fetching the columns by their names. A new
// test needs its slot declared here to be run at all.
class TestFontNames : public QObject {
    Q_OBJECT

  private slots:
    void faces_data();
    void faces();
    void cff_data();
    void cff();
    void truncated_data();
    void truncated();
    void bounded_data();
    void bounded();
    void unreadable();
    void real_fonts_data();
    void real_fonts();
};

// Each row is a whole file and the exact list it should give. Most vary one thing in a small font,
// so a row that fails names the rule that broke.
void TestFontNames::faces_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<FontFace>>("faces");

    {
        const QByteArray file = font(
            {{"OS/2", os2_table(300, latin_code_page | japanese_code_page)},
             {"glyf", glyphs},
             {"name", names("Sample Mincho Light", "Sample Mincho Light", "SampleMincho-Light")}});
        QTest::newRow("TrueType, Japanese code page")
            << file
            << QList{expected("SampleMincho-Light", "Sample Mincho Light", "Sample Mincho Light",
                              300, true)};
    }
    {
        // The four strings answer to the numbers 391 to 394 that cid_top_dict uses, so the
        // registry resolves to "Adobe" and the ordering to "Japan1".
        const QByteArray cff = cff_table(cid_top_dict(6), {"Adobe", "Japan1", "1.000", "(c)"});
        const QByteArray file =
            font({{"CFF ", cff},
                  {"OS/2", os2_table(700, latin_code_page)},
                  {"name", names("Sample Gothic", "Sample Gothic Bold", "SampleGothic-Bold")}},
                 "OTTO");
        // The code pages leave Japanese out; the character collection says it.
        QTest::newRow("CID-keyed CFF, Adobe-Japan1-6")
            << file
            << QList{with_cff(
                   expected("SampleGothic-Bold", "Sample Gothic", "Sample Gothic Bold", 700, true),
                   file, cff, FontOutlines::CidKeyedCff, "Adobe", "Japan1", 6)};
    }
    {
        // Neither the code pages nor the Identity ordering says Japanese here, so the flag stays
        // false. The tables also stand in another order than in the row before, which must not
        // matter.
        const QByteArray cff = cff_table(cid_top_dict(0), {"Adobe", "Identity", "1.000", "(c)"});
        const QByteArray file =
            font({{"name", names("Sample Sans", "Sample Sans", "SampleSans-Regular")},
                  {"OS/2", os2_table(400, latin_code_page)},
                  {"CFF ", cff}},
                 "OTTO");
        QTest::newRow("CID-keyed CFF, Adobe-Identity-0")
            << file
            << QList{with_cff(expected("SampleSans-Regular", "Sample Sans", "Sample Sans", 400),
                              file, cff, FontOutlines::CidKeyedCff, "Adobe", "Identity")};
    }
    {
        // Version, notice, full name, family: strings of its own, as in any Type 1 font.
        const QByteArray cff = cff_table(operand(391) + '\x00' + operand(392) + '\x01' +
                                             operand(393) + '\x02' + operand(394) + '\x03',
                                         {"1.000", "(c)", "Sample Serif", "Sample Serif"});
        // Without OS/2 the weight is expected to be 400 and the Japanese flag false.
        const QByteArray file =
            font({{"CFF ", cff}, {"name", names("Sample Serif", "Sample Serif", "SampleSerif")}},
                 "OTTO");
        QTest::newRow("name-keyed CFF, no OS/2")
            << file
            << QList{with_cff(expected("SampleSerif", "Sample Serif", "Sample Serif", 400), file,
                              cff, FontOutlines::NameKeyedCff)};
    }
    {
        const QByteArray cff = cff_table(cid_top_dict(7), {"Adobe", "Japan1", "1.000", "(c)"});
        // The two faces are Japanese for different reasons: the first by its code page with no
        // CFF, the second by its Adobe-Japan1 collection with code pages of zero.
        const QByteArray file = collection(
            {{{"glyf", glyphs},
              {"OS/2", os2_table(400, japanese_code_page)},
              {"name", names("Sample Mincho", "Sample Mincho", "SampleMincho")}},
             {{"CFF ", cff},
              {"OS/2", os2_table(900, 0)},
              {"name", names("Sample Gothic", "Sample Gothic Heavy", "SampleGothic-Heavy")}}});
        // The second face's CFF where it lies in the file, not in the face.
        QTest::newRow("collection of two faces")
            << file
            << QList{expected("SampleMincho", "Sample Mincho", "Sample Mincho", 400, true),
                     at_index(with_cff(expected("SampleGothic-Heavy", "Sample Gothic",
                                                "Sample Gothic Heavy", 900, true),
                                       file, cff, FontOutlines::CidKeyedCff, "Adobe", "Japan1", 7),
                              1)};
    }
    {
        const QByteArray file =
            collection({{{"glyf", glyphs},
                         {"name", name_table({windows(1, "Nameless"), windows(4, "Nameless")})}},
                        {{"glyf", glyphs}, {"name", names("Named", "Named", "Named")}}});
        // The kept face has index 1 though it is the only one in the list: leaving a face out must
        // not renumber the next, or the index would select the wrong face of the file.
        QTest::newRow("collection: a face without a PostScript name left out, the next kept")
            << file << QList{at_index(expected("Named", "Named", "Named", 400), 1)};
    }
    QTest::newRow("a single face without a PostScript name")
        << font({{"glyf", glyphs},
                 {"name", name_table({windows(1, "Sample"), windows(4, "Sample")})}})
        << QList<FontFace>{};
    QTest::newRow("names only on the Mac platform")
        << font({{"glyf", glyphs},
                 {"name", name_table({mac(1, "Old Face"), mac(4, "Old Face Bold"),
                                      mac(6, "OldFace-Bold")})}})
        << QList{expected("OldFace-Bold", "Old Face", "Old Face Bold", 400)};
    // The Mac records come first, so a reader that took the first match would answer "MacPS".
    QTest::newRow("Windows names preferred over the Mac ones listed before them")
        << font({{"glyf", glyphs},
                 {"name", name_table({mac(1, "Mac Family"), mac(4, "Mac Full"), mac(6, "MacPS"),
                                      windows(1, "Win Family"), windows(4, "Win Full"),
                                      windows(6, "WinPS")})}})
        << QList{expected("WinPS", "Win Family", "Win Full", 400)};
    // There is no full name (id 4), so the PostScript name is expected as the shown one.
    QTest::newRow("names on the Unicode platform")
        << font(
               {{"glyf", glyphs},
                {"name", name_table({{0, 3, 0, 1, utf16("ユニ")}, {0, 3, 0, 6, utf16("Uni-W3")}})}})
        << QList{expected("Uni-W3", "ユニ", "Uni-W3", 400)};
    QTest::newRow("Japanese full name preferred, wherever it is listed")
        << font({{"glyf", glyphs},
                 {"name", name_table({windows(4, "見本明朝", japanese), windows(1, "Sample Mincho"),
                                      windows(4, "Sample Mincho"), windows(6, "SampleMincho")})}})
        << QList{expected("SampleMincho", "Sample Mincho", "見本明朝", 400)};
    // The Korean full name is passed over, yet the family, also in Korean only, is taken: a family
    // in another language is better than none, while the shown name has the PostScript name to
    // fall back on.
    QTest::newRow("full name in neither English nor Japanese: the PostScript name shown")
        << font({{"glyf", glyphs},
                 {"name", name_table({windows(4, "견본", 0x412), windows(1, "Sample", 0x412),
                                      windows(6, "Sample-Kr")})}})
        << QList{expected("Sample-Kr", "Sample", "Sample-Kr", 400)};
    // With the two rows that follow, this fixes the order for the family: id 16 in English, id 1
    // in English, id 16 in Japanese, id 1 in Japanese. Here the English id 16 wins over a Japanese
    // one listed before it and over the English id 1.
    QTest::newRow("typographic family preferred, in English")
        << font(
               {{"glyf", glyphs},
                {"name", name_table({windows(16, "見本ゴシック", japanese),
                                     windows(1, "Sample Gothic Heavy"),
                                     windows(16, "Sample Gothic"), windows(6, "SampleGothic-H")})}})
        << QList{expected("SampleGothic-H", "Sample Gothic", "SampleGothic-H", 400)};
    QTest::newRow("family in English before a typographic family in Japanese only")
        << font({{"glyf", glyphs},
                 {"name",
                  name_table({windows(16, "見本ゴシック", japanese),
                              windows(1, "見本ゴシック H", japanese), windows(1, "Sample Gothic H"),
                              windows(6, "SampleGothic-H")})}})
        << QList{expected("SampleGothic-H", "Sample Gothic H", "SampleGothic-H", 400)};
    // With nothing in English the typographic family wins, though it is listed after the plain
    // one.
    QTest::newRow("family in Japanese only")
        << font({{"glyf", glyphs},
                 {"name", name_table({windows(1, "見本ゴシック H", japanese),
                                      windows(16, "見本ゴシック", japanese),
                                      windows(6, "SampleGothic-H")})}})
        << QList{expected("SampleGothic-H", "見本ゴシック", "SampleGothic-H", 400)};
    // Mac Japanese (platform 1, encoding 1) is Shift JIS, which the reader leaves alone; Windows
    // Symbol (encoding 0) too.
    QTest::newRow("names in encodings not read passed over")
        << font({{"glyf", glyphs},
                 {"name", name_table({{1, 1, 11, 4, QByteArray::fromHex("8ca996b8")},
                                      {1, 1, 11, 6, "SjisName"},
                                      {3, 0, 0x409, 6, utf16("SymbolName")},
                                      windows(4, "Sample Full"),
                                      windows(6, "SampleName")})}})
        << QList{expected("SampleName", {}, "Sample Full", 400)};
    // Covers controls below 0x20 and those from 0x7f to 0x9f, at the start of the next part, in
    // the middle and at the end of a name. The family comes from a Mac record while the other
    // names are Windows ones: the platform is chosen name by name.
    QTest::newRow("control characters dropped")
        << font({{"glyf", glyphs},
                 {"name",
                  name_table({windows(6, QStringLiteral("Sam") + u'\t' + QStringLiteral("ple") +
                                             QChar(0x85) + u'\n' + u'-' + QChar(0x1b) +
                                             QStringLiteral("Bold") + QChar(0)),
                              mac(1, "Sam\x01ple\x9b\x7f"),
                              windows(4, QStringLiteral("見本") + QChar(7) + QStringLiteral("明朝"),
                                      japanese)})}})
        << QList{expected("Sample-Bold", "Sample", "見本明朝", 400)};
    // The halves stand apart, one before the B and one at the end, so neither has a partner; the
    // letters around them stay.
    QTest::newRow("a lone half of a surrogate pair dropped")
        << font({{"glyf", glyphs},
                 {"name", name_table({windows(6, QStringLiteral("A") + QChar(0xd800) + u'B' +
                                                     QChar(0xdc00))})}})
        << QList{expected("AB", {}, "AB", 400)};
    // Names of 300, 1000 and 400 characters all end at 256. The number is written out here, so a
    // change of the reader's limit shows up as a failure.
    QTest::newRow("over-long names cut")
        << font({{"glyf", glyphs},
                 {"name", name_table({windows(6, QString(300, u'P')),
                                      windows(4, QString(1000, u'明'), japanese),
                                      mac(1, QByteArray(400, 'F'))})}})
        << QList{expected(QString(256, u'P'), QString(256, u'F'), QString(256, u'明'), 400)};
    {
        // The cut falls between the halves of the last pair that would fit: that pair goes.
        const QString text = QString(201, u'x') + QString::fromUcs4(U"𠮷").repeated(100);
        // After 201 letters there is room for 55 code units: 27 pairs take 54, and the next pair
        // would have only its first half inside. So 255 units are kept, not 256.
        QTest::newRow("over-long name cut, not inside a surrogate pair")
            << font({{"glyf", glyphs}, {"name", name_table({windows(6, text)})}})
            << QList{expected(text.left(255), {}, text.left(255), 400)};
    }
    {
        // The same face each time, with only its OS/2 table varied.
        const auto weighted = [](const QByteArray& os2) {
            return font({{"glyf", glyphs}, {"OS/2", os2}, {"name", names("W", "W", "W")}});
        };
        // This row and the next fix the range of weights at 1 to 1000, with values outside it
        // moved to the nearer end instead of replaced by 400.
        QTest::newRow("weight 0 read as the lightest")
            << weighted(os2_table(0, 0)) << QList{expected("W", "W", "W", 1)};
        QTest::newRow("weight past the heaviest read as the heaviest")
            << weighted(os2_table(60000, 0)) << QList{expected("W", "W", "W", 1000)};
        // At 78 bytes the table ends right before the code pages, so the Japanese bit passed in is
        // cut away.
        QTest::newRow("OS/2 version 0: no code pages to read")
            << weighted(os2_table(500, japanese_code_page, 0, 78))
            << QList{expected("W", "W", "W", 500)};
        // Of the field at 78 to 81 two bytes are left, 00 02, and the Japanese bit is in the
        // second of them. Half a field must still not be read, so the flag is false.
        QTest::newRow("OS/2 version 1 too short for the code pages")
            << weighted(os2_table(500, japanese_code_page, 1, 80))
            << QList{expected("W", "W", "W", 500)};
        // 86 bytes hold both code page fields and nothing after them, the shortest table here
        // whose code pages count.
        QTest::newRow("OS/2 version 1, code pages last in the table")
            << weighted(os2_table(500, japanese_code_page, 1, 86))
            << QList{expected("W", "W", "W", 500, true)};
        // The weight takes bytes 4 and 5, and five bytes hold only the first of them, so 400 is
        // expected.
        QTest::newRow("OS/2 too short for the weight")
            << weighted(os2_table(500, 0, 3, 5)) << QList{expected("W", "W", "W", 400)};
    }
    {
        const QByteArray cff = cff_table(cid_top_dict(6), {"Adobe", "Japan1", "1.000", "(c)"});
        QByteArray file = font({{"name", names("Out", "Out", "Out")},
                                {"OS/2", os2_table(700, japanese_code_page)},
                                {"CFF ", cff}},
                               "OTTO");
        // OS/2 and CFF past the end: their records say where, the file ends before.
        file.replace(12 + 16 + 8, 4, be32(file.size() - 40));
        // The third record's length. Added to the table's offset in 32 bits it would wrap round to
        // a small number, for instance 200 + 0xfffffff0 to 184, and seem to lie inside the file;
        // the sum needs a wider type.
        file.replace(12 + 32 + 12, 4, be32(0xfffffff0));
        FontFace face = expected("Out", "Out", "Out", 400);
        // The face still counts as one with CFF outlines, but the keying is unknown without the
        // table, so it is name-keyed, with offset and length left at their defaults.
        face.outlines = FontOutlines::NameKeyedCff;
        QTest::newRow("tables past the end of the file") << file << QList{face};
    }
    {
        // The PostScript name's string (the third record's) in the next table's place.
        QByteArray name = names("F", "Full", "PS");
        // Byte 40 of the table is the text offset in the third record. Set to 40 it points to 42 +
        // 40 = 82, past the table's 56 bytes but inside the file, where the glyphs lie; so the
        // check must be against the table's end, not only the file's.
        name.replace(6 + 2 * 12 + 10, 2, be16(40));
        QTest::newRow("the PostScript name past the end of its table")
            << font({{"name", name}, {"glyf", glyphs}}) << QList<FontFace>{};
    }
    // The rest of the face is in order, so only the version can be why it is refused.
    QTest::newRow("a face of a version no font has")
        << font({{"name", names("N", "N", "N")}}, "wOFF") << QList<FontFace>{};
    QTest::newRow("PostScript") << QByteArray("%!PS-Adobe-3.0\n") << QList<FontFace>{};
    QTest::newRow("empty") << QByteArray() << QList<FontFace>{};
}

void TestFontNames::faces() {
    QFETCH(QByteArray, file);
    QFETCH(QList<FontFace>, faces);
    // Compares whole faces, so a field that should have kept its default is checked as well.
    QCOMPARE(read_counted(file).faces, faces);
}

// The CFF alone, in an OpenType font whose other tables say nothing of it.
void TestFontNames::cff_data() {
    QTest::addColumn<QByteArray>("cff");
    QTest::addColumn<FontOutlines>("outlines");
    QTest::addColumn<QString>("registry");
    QTest::addColumn<QString>("ordering");
    QTest::addColumn<int>("supplement");

    const QList<QByteArray> strings{"Adobe", "Japan1"};
    const auto cid = FontOutlines::CidKeyedCff;
    // The width changes in the Name, Top DICT and String INDEXes at once, so each step of the walk
    // has to use it.
    for (const int off_size : {1, 2, 3, 4}) {
        QTest::addRow("INDEX offsets of %d bytes", off_size)
            << cff_table(cid_top_dict(5), strings, off_size) << cid << "Adobe"
            << "Japan1" << 5;
    }
    // The third byte says the header is 6 bytes long, so the first INDEX begins at 6; a reader
    // that assumed 4 would take the two zero bytes for an empty INDEX.
    QTest::newRow("header longer than four bytes")
        << QByteArray::fromHex("010006010000") + cff_index({"F"}) + cff_index({ros(391, 392, 4)}) +
               cff_index(strings) + cff_index({})
        << cid << "Adobe"
        << "Japan1" << 4;
    // The Name INDEX is two bytes here, and the Top DICT INDEX follows at byte 6.
    QTest::newRow("empty Name INDEX")
        << QByteArray::fromHex("01000401") + cff_index({}) + cff_index({ros(391, 392, 4)}) +
               cff_index(strings) + cff_index({})
        << cid << "Adobe"
        << "Japan1" << 4;
    // 1c takes two more bytes: 01 87 is 391 and 01 88 is 392. A single byte stands for itself less
    // 139, so 91 is 145 - 139 = 6.
    QTest::newRow("operands in three bytes (28) and one")
        << cff_table(QByteArray::fromHex("1c0187 1c0188 91 0c1e"), strings) << cid << "Adobe"
        << "Japan1" << 6;
    // For a first byte b of 247 to 250 and a second byte c the number is (b - 247) * 256 + c +
    // 108. So f8 1b is 256 + 27 + 108 = 391, f8 1c is 392 and f7 ff is 255 + 108 = 363.
    QTest::newRow("operands in two bytes (247 to 250)")
        << cff_table(QByteArray::fromHex("f81b f81c f7ff 0c1e"), strings) << cid << "Adobe"
        << "Japan1" << 363;
    // The numbers before 05, 0c07 and 0c14 belong to those operators and not to ROS. A real starts
    // with 1e and runs until a half byte of f, so a reader must step through each one to find
    // where the next item begins.
    QTest::newRow("after negative numbers, reals and other operators")
        << cff_table(QByteArray::fromHex("fb00 feff 1c8000 1dffffff00 05"
                                         "1e2a5f 1e1a2f 1e1c2f 1eff 0c07"
                                         "8b 0c14 f81b f81c 8b 0c1e"),
                     strings)
        << cid << "Adobe"
        << "Japan1" << 0;
    // 100 is below 391 and so is no string of the font's own; 500 would be item 500 - 391 = 109 of
    // an INDEX with two. Both come back empty while the supplement is kept.
    QTest::newRow("registry a standard string, ordering past the String INDEX")
        << cff_table(ros(100, 500, 2), strings) << cid << ""
        << "" << 2;
    // The operator alone makes the font CID-keyed; without all three operands the registry,
    // ordering and supplement stay at their defaults.
    QTest::newRow("ROS with one operand")
        << cff_table(operand(391) + "\x0c\x1e", strings) << cid << ""
        << "" << 0;
    QTest::newRow("ROS with reals")
        << cff_table(QByteArray::fromHex("1e1f 1e2f 1e3f 0c1e"), strings) << cid << ""
        << "" << 0;
    // The ROS bytes lie in the CFF table but behind its last INDEX, so only a reader that runs
    // past the DICT's end would see them.
    QTest::newRow("ROS after the Top DICT's end")
        << cff_table(operand(391) + '\x00', strings) + ros(391, 392, 1)
        << FontOutlines::NameKeyedCff << ""
        << "" << 0;
    // The DICT cannot be followed past a byte with no meaning, since its length is unknown; what
    // comes after it is not used, even though it is a whole ROS.
    QTest::newRow("a reserved byte before ROS")
        << cff_table("\xff" + ros(391, 392, 1), strings) << FontOutlines::NameKeyedCff << ""
        << "" << 0;
    QTest::newRow("a number cut short")
        << cff_table(QByteArray::fromHex("1d0000"), strings) << FontOutlines::NameKeyedCff << ""
        << "" << 0;
    QTest::newRow("an escape cut short")
        << cff_table("\x0c", strings) << FontOutlines::NameKeyedCff << ""
        << "" << 0;
    QTest::newRow("empty Top DICT INDEX")
        << QByteArray::fromHex("01000401") + cff_index({"F"}) + cff_index({}) + cff_index({})
        << FontOutlines::NameKeyedCff << ""
        << "" << 0;
    // Byte 6 is the offset width of the Name INDEX, after the 4-byte header and the 2-byte count.
    // Only 1 to 4 are valid, and without the width the Top DICT cannot be reached.
    QTest::newRow("INDEX offsets of 5 bytes")
        << cff_table(ros(391, 392, 1), strings).replace(4 + 2, 1, "\x05")
        << FontOutlines::NameKeyedCff << ""
        << "" << 0;
    QTest::newRow("Top DICT's offsets backwards") <<
        [&strings] {
            QByteArray cff = cff_table(ros(391, 392, 1), strings);
            // The Top DICT INDEX starts at 4 + 15 = 19, and its first offset is three bytes
            // further on, after the count and the width.
            const qsizetype top = 4 + cff_index({"SampleFont"}).size();
            // The DICT is 17 bytes long, so its end offset is 18. A start of 20 gives a length of
            // -2, which must not be used as a size.
            cff[top + 3] = 20;
            return cff;
        }() << FontOutlines::NameKeyedCff << ""
                                                  << "" << 0;
    // Takes off the empty String INDEX and the empty Global Subr INDEX, two bytes each, and ends
    // the table with a count of two strings and nothing behind it. The supplement needs no string,
    // so it is still found.
    QTest::newRow("String INDEX cut off by the table's end")
        << cff_table(ros(391, 392, 1), {}).chopped(4) + be16(2) << cid << ""
        << "" << 1;
    QTest::newRow("no CFF, only its header")
        << QByteArray::fromHex("01000401") << FontOutlines::NameKeyedCff << ""
        << "" << 0;
}

void TestFontNames::cff() {
    QFETCH(QByteArray, cff);
    QFETCH(FontOutlines, outlines);
    QFETCH(QString, registry);
    QFETCH(QString, ordering);
    QFETCH(int, supplement);
    const QByteArray file = font({{"name", names("C", "C", "C")}, {"CFF ", cff}}, "OTTO");
    const QList<FontFace> faces = read_counted(file).faces;
    // Has to come first: on a mismatch QCOMPARE leaves the function, so faces[0] is not reached on
    // an empty list.
    QCOMPARE(faces.size(), 1);
    QCOMPARE(faces[0].outlines, outlines);
    QCOMPARE(faces[0].registry, registry);
    QCOMPARE(faces[0].ordering, ordering);
    QCOMPARE(faces[0].supplement, supplement);
    // Offset and length are expected even in the rows whose CFF makes no sense, because they come
    // from the table directory and not from the CFF.
    QCOMPARE(faces[0].cff_offset, file.indexOf(cff));
    QCOMPARE(faces[0].cff_length, cff.size());
}

// A file cut short, as a copy that failed leaves it: what lies before the cut is read.
void TestFontNames::truncated_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<FontFace>>("faces");

    const QByteArray name = names("Cut", "Cut Bold", "Cut-Bold");
    const QByteArray os2 = os2_table(700, japanese_code_page);
    const QByteArray cff = cff_table(cid_top_dict(6), {"Adobe", "Identity", "1.000", "(c)"});
    const QByteArray file = font({{"name", name}, {"OS/2", os2}, {"CFF ", cff}}, "OTTO");
    // The cuts below are placed by where the tables lie in the finished file, so they follow when
    // a table changes size.
    const qsizetype name_end = file.indexOf(name) + name.size();
    const qsizetype os2_end = file.indexOf(os2) + os2.size();

    // What remains when only the names can be read: weight 400, no Japanese flag, and CFF outlines
    // whose keying is not known.
    FontFace names_only = expected("Cut-Bold", "Cut", "Cut Bold", 400);
    names_only.outlines = FontOutlines::NameKeyedCff;
    FontFace with_os2 = names_only;
    with_os2.weight = 700;
    with_os2.japanese_code_page = true;

    QTest::newRow("in the header") << file.left(7) << QList<FontFace>{};
    QTest::newRow("in the table directory") << file.left(12 + 20) << QList<FontFace>{};
    // 12 bytes of header and 48 of records, then 20 of the name table: its header, one record and
    // two bytes of the next.
    QTest::newRow("in the name records") << file.left(12 + 48 + 20) << QList<FontFace>{};
    // The last text is the PostScript name, and without it a face is not listed, so one missing
    // byte empties the result.
    QTest::newRow("in the last name") << file.left(name_end - 1) << QList<FontFace>{};
    QTest::newRow("after the names") << file.left(name_end) << QList{names_only};
    // 86 of the 96 bytes are there, the weight and code pages among them, and still they are not
    // used: a table that the file does not hold to its end counts as absent.
    QTest::newRow("in OS/2") << file.left(os2_end - 10) << QList{names_only};
    QTest::newRow("after OS/2") << file.left(os2_end) << QList{with_os2};
    QTest::newRow("early in the CFF") << file.left(os2_end + 20) << QList{with_os2};
    // One missing byte is enough to leave out the character collection and the CFF's place, though
    // the Top DICT itself could be read.
    QTest::newRow("the last byte of the CFF")
        << file.left(file.indexOf(cff) + cff.size() - 1) << QList{with_os2};
    QTest::newRow("whole") << file
                           << QList{with_cff(with_os2, file, cff, FontOutlines::CidKeyedCff,
                                             "Adobe", "Identity", 6)};
    // 18 bytes hold the first face's offset and half of the second's; the first points to 20,
    // already past the cut.
    QTest::newRow("collection cut in its offsets")
        << collection({{{"glyf", glyphs}, {"name", name}}, {{"glyf", glyphs}, {"name", name}}})
               .left(18)
        << QList<FontFace>{};
}

void TestFontNames::truncated() {
    QFETCH(QByteArray, file);
    QFETCH(QList<FontFace>, faces);
    QCOMPARE(read_counted(file).faces, faces);
}

// Files whose numbers claim far more than they hold, or than any font has: the reading stays
// within its limit and quick, and still finds what a sane reading of the same bytes would.
void TestFontNames::bounded_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("faces"); // -1: whatever the limit lets through

    const QByteArray name = names("Big", "Big", "Big");

    {
        // The face's own records first, then records of nothing, up to 65535.
        QTest::newRow("65535 tables")
            << face_at(0, {{"glyf", glyphs}, {"name", name}}, {}, 65533) << 1;
    }
    {
        // 2^18 offsets of four bytes, 1 MiB in all, each pointing to the one face behind them.
        // Reading the whole list would already be four times read_limit.
        QByteArray offsets;
        for (int i = 0; i < 1 << 18; ++i)
            offsets += be32(12 + 4 * (1 << 18));
        QTest::newRow("2^31 faces, 2^18 of them in the file, all one")
            << "ttcf" + be32(0x00010000) + be32(1u << 31) + offsets +
                   face_at(12 + 4 * (1 << 18), {{"glyf", glyphs}, {"name", name}})
            << max_faces_per_file;
    }
    {
        // The face is built for position 20, right after the 12-byte header and two offsets. Both
        // offsets name it, so it is listed twice; a third would be read out of the face's own
        // first bytes.
        const QByteArray face = face_at(20, {{"glyf", glyphs}, {"name", name}});
        QTest::newRow("2^32 - 1 faces, two in the file")
            << "ttcf" + be32(0x00010000) + be32(0xffffffff) + be32(20) + be32(20) + face << 2;
    }
    {
        // 64 faces, each claiming 65535 tables of which the file holds 1024.
        QByteArray offsets;
        QByteArray faces;
        const qint64 header = 12 + 4 * 64;
        for (int i = 0; i < 64; ++i) {
            offsets += be32(header + faces.size());
            QByteArray face =
                face_at(header + faces.size(), {{"glyf", glyphs}, {"name", name}}, {}, 1022);
            // The count is at byte 4 of the face, after the version. Patching it afterwards leaves
            // the table offsets right, as face_at worked them out for the 1024 records that are
            // there.
            face.replace(4, 2, be16(65535));
            faces += face;
        }
        // The directories alone come to 64 * 1024 * 16 bytes, 1 MiB, so the limit may stop the
        // reading before the last face, and the row does not say how many are found.
        QTest::newRow("64 faces of 1024 tables")
            << "ttcf" + be32(0x00010000) + be32(64) + offsets + faces << -1;
    }
    {
        // As many records as the string offsets reach, and a count claiming more.
        QList<NameRecord> records{windows(6, "Many")};
        // 5000 records put the texts at 6 + 12 * 5000 = 60006, which still fits the 16-bit field.
        // The one name that matters is in the first record.
        for (int i = 1; i < 5000; ++i)
            records.append(windows(5, "1"));
        QByteArray table = name_table(records);
        // Bytes 2 and 3 hold the count. The start of the texts stays at 60006, so the records
        // claimed beyond it would lie in the texts and past the table's end.
        table.replace(2, 2, be16(65535));
        QTest::newRow("65535 names") << font({{"glyf", glyphs}, {"name", table}}) << 1;
    }
    // Tables of 2 MiB whose first bytes are all a font has in them: a reading of whole tables
    // reads them all.
    QTest::newRow("a name table of 2 MiB")
        << font({{"glyf", glyphs}, {"name", name + QByteArray(2 << 20, 'x')}}) << 1;
    QTest::newRow("an OS/2 table of 2 MiB")
        << font({{"glyf", glyphs},
                 {"OS/2", os2_table(400, 0) + QByteArray(2 << 20, 'x')},
                 {"name", name}})
        << 1;
    {
        // A PostScript name of 30000 characters: only what is kept is read.
        QTest::newRow("a name 60000 bytes long")
            << font({{"glyf", glyphs}, {"name", name_table({windows(6, QString(30000, u'N'))})}})
            << 1;
    }
    {
        // Operands only, never an operator.
        const QByteArray cff = QByteArray::fromHex("01000401") + cff_index({"SampleFont"}) +
                               be16(1) + '\x03' + big_endian(1, 3) + big_endian((8 << 20) + 1, 3) +
                               QByteArray(8 << 20, '\x8b');
        // The Top DICT INDEX is written out by hand, with one item from 1 to 8388609 in three-byte
        // offsets. Each 8b is the number 0, so the DICT gives no operator however far it is read.
        QTest::newRow("a Top DICT of 8 MiB") << font({{"name", name}, {"CFF ", cff}}, "OTTO") << 1;
    }
    {
        // Name INDEX and String INDEX with 65535 items each and their data far past the end.
        const QByteArray huge_index =
            be16(65535) + '\x04' + big_endian(1, 4) + QByteArray(4 * 65535, '\xff');
        // The offsets are 65536 times 4 bytes, exactly the 256 KiB of read_limit, so a reader that
        // loads them all goes over with anything else it reads. The last offset, all ff, puts the
        // end of the data far past the file.
        QTest::newRow("a Name INDEX of 65535 names")
            << font({{"name", name}, {"CFF ", QByteArray::fromHex("01000401") + huge_index}},
                    "OTTO")
            << 1;
        // The ROS asks for items 65000 - 391 = 64609 and 65533 - 391 = 65142, both within the
        // count. Finding an item takes only its two neighbouring offsets, so the list need not be
        // read; the offsets there point past the table.
        QTest::newRow("a String INDEX of 65535 strings")
            << font({{"name", name},
                     {"CFF ", QByteArray::fromHex("01000401") + cff_index({"F"}) +
                                  cff_index({ros(65000, 65533, 1)}) + huge_index}},
                    "OTTO")
            << 1;
    }
}

void TestFontNames::bounded() {
    QFETCH(QByteArray, file);
    QFETCH(int, faces);
    QElapsedTimer timer;
    // Started after the row's data is fetched, so building the large files is not in the time.
    timer.start();
    const Counted read = read_counted(file);
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
    // A row can give the right faces and still fail here: this is what catches a reader that loads
    // whole tables or follows a false count.
    QVERIFY2(read.bytes_read <= read_limit, qPrintable(QString::number(read.bytes_read)));
    if (faces >= 0)
        QCOMPARE(read.faces.size(), faces);
    // These two limits hold for every row, including the one that leaves the number of faces open.
    QVERIFY(read.faces.size() <= max_faces_per_file);
    for (const FontFace& face : read.faces)
        QVERIFY(face.postscript_name.size() <= max_font_string_length);
}

// Three ways of getting no data: a path that does not exist, a path that is a directory, and a
// device that is not open. Each should give an empty list.
void TestFontNames::unreadable() {
    QVERIFY(font_faces(QStringLiteral("no such font.ttf")).isEmpty());
    QVERIFY(font_faces(QStringLiteral(STAND_IN_FONTS)).isEmpty());
    // A device not opened for reading.
    QBuffer closed;
    // A good font, so an empty result can only come from the buffer being closed.
    closed.setData(font({{"glyf", glyphs}, {"name", names("A", "A", "A")}}));
    QVERIFY(font_faces(closed).isEmpty());
}

// The fonts as they are installed, with what each says of itself checked apart from this reader
// (a few lines of Python reading the same tables).
void TestFontNames::real_fonts_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("count"); // faces in the file
    QTest::addColumn<FontFace>("face");
    // Used only in the message when the font is missing, to tell whoever runs the test how to get
    // it.
    QTest::addColumn<QString>("installed_by");

    const QString setup = QStringLiteral("scripts/setup installs %1");
    const QString extracted =
        QStringLiteral("scripts/setup extracts it from texlive-lang-japanese");
    // Sets the index on its own copy of the face, so expected() can be written without one. The
    // count is for the whole file, the index picks the face to compare.
    const auto row = [](const char* name, const QString& path, int count, int index, FontFace face,
                        const QString& installed_by) {
        face.index = index;
        QTest::newRow(name) << path << count << face << installed_by;
    };
    // The offset and length are those of one release of the font; real_fonts checks the found ones
    // against the file instead of against these.
    const auto cff = [](FontFace face, const char* ordering, int supplement, qint64 offset,
                        qint64 length) {
        face.outlines = FontOutlines::CidKeyedCff;
        face.registry = QStringLiteral("Adobe");
        face.ordering = QLatin1String(ordering);
        face.supplement = supplement;
        face.cff_offset = offset;
        face.cff_length = length;
        return face;
    };

    row("IPA Mincho", debian_font("/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf"), 1, 0,
        expected("IPAMincho", "IPAMincho", "IPA明朝", 400, true),
        setup.arg("fonts-ipafont-mincho"));
    row("IPA Gothic", debian_font("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"), 1, 0,
        expected("IPAGothic", "IPAGothic", "IPAゴシック", 400, true),
        setup.arg("fonts-ipafont-gothic"));
    row("IPA P Gothic", debian_font("/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"), 1, 0,
        expected("IPAPGothic", "IPAPGothic", "IPA Pゴシック", 400, true),
        setup.arg("fonts-ipafont-gothic"));
    // No typographic family in the Regular: its family is the one of the style-linked four.
    row("HaranoAji Mincho Regular", stand_in("HaranoAjiMincho-Regular.otf"), 1, 0,
        cff(expected("HaranoAjiMincho-Regular", "Harano Aji Mincho", "原ノ味明朝", 400, true),
            "Japan1", 7, 257896, 5860865),
        extracted);
    row("HaranoAji Mincho SemiBold", stand_in("HaranoAjiMincho-SemiBold.otf"), 1, 0,
        cff(expected("HaranoAjiMincho-SemiBold", "Harano Aji Mincho", "原ノ味明朝 SemiBold", 600,
                     true),
            "Japan1", 7, 258048, 5954207),
        extracted);
    row("HaranoAji Gothic Heavy", stand_in("HaranoAjiGothic-Heavy.otf"), 1, 0,
        cff(expected("HaranoAjiGothic-Heavy", "Harano Aji Gothic", "原ノ味角ゴシック Heavy", 900,
                     true),
            "Japan1", 7, 258076, 4505011),
        extracted);
    row("HaranoAji Gothic ExtraLight", stand_in("HaranoAjiGothic-ExtraLight.otf"), 1, 0,
        cff(expected("HaranoAjiGothic-ExtraLight", "Harano Aji Gothic",
                     "原ノ味角ゴシック ExtraLight", 250, true),
            "Japan1", 7, 258148, 3887547),
        extracted);
    // Ten faces on one CFF of 16 MB; the code pages, not the collection, say Japanese.
    const QString sans_bold = debian_font("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc");
    // The three rows on this file give the same CFF offset and length, as the faces share one
    // table; the reader has to report it for each of them.
    row("Noto Sans CJK Bold, JP", sans_bold, 10, 0,
        cff(expected("NotoSansCJKjp-Bold", "Noto Sans CJK JP", "Noto Sans CJK JP Bold", 700, true),
            "Identity", 0, 2972, 16023217),
        setup.arg("fonts-noto-cjk"));
    // Without a Japanese full name the English one is shown, but the code page still marks the
    // face as Japanese.
    row("Noto Sans CJK Bold, KR: no Japanese name", sans_bold, 10, 1,
        cff(expected("NotoSansCJKkr-Bold", "Noto Sans CJK KR", "Noto Sans CJK KR Bold", 700, true),
            "Identity", 0, 2972, 16023217),
        setup.arg("fonts-noto-cjk"));
    row("Noto Sans CJK Bold, Mono HK, the last", sans_bold, 10, 9,
        cff(expected("NotoSansMonoCJKhk-Bold", "Noto Sans Mono CJK HK",
                     "Noto Sans Mono CJK HK Bold", 700, true),
            "Identity", 0, 2972, 16023217),
        setup.arg("fonts-noto-cjk"));
    row("Noto Serif CJK Regular, JP",
        debian_font("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc"), 5, 0,
        cff(expected("NotoSerifCJKjp-Regular", "Noto Serif CJK JP", "Noto Serif CJK JP", 400, true),
            "Identity", 0, 1612, 23442715),
        setup.arg("fonts-noto-cjk"));
}

void TestFontNames::real_fonts() {
    QFETCH(QString, path);
    QFETCH(int, count);
    QFETCH(FontFace, face);
    QFETCH(QString, installed_by);
    // A missing font is a failure and not a skip, so an incomplete setup cannot pass unnoticed.
    if (!QFileInfo(path).isFile())
        QFAIL(qPrintable(QStringLiteral("%1 is missing: %2").arg(path, installed_by)));

    const QList<FontFace> faces = font_faces(path);
    // Also guards the faces[face.index] below: list position and index agree only when no face of
    // the file was left out.
    QCOMPARE(faces.size(), count);
    // Where the CFF table lies changes with each release of a font (Debian 13's HaranoAji and
    // Noto are not Debian 12's): what lies there must be a CFF table, ending in the file.
    FontFace found = faces[face.index];
    if (found.outlines != FontOutlines::TrueType) {
        QFile font(path);
        QVERIFY(font.open(QIODevice::ReadOnly) && font.seek(found.cff_offset));
        const QByteArray header = font.read(4);
        // The first byte is the major version, 1, and the third the header's length, at least 4.
        // The size is tested first, so a short read is not indexed.
        QVERIFY2(header.size() == 4 && header[0] == 1 && header[2] >= 4,
                 qPrintable("no CFF header at " + QString::number(found.cff_offset)));
        // The table must end within the file, or whoever copies it out by this offset and length
        // would get less than was promised.
        QVERIFY(found.cff_offset + found.cff_length <= font.size());
        // Now that they are checked against the file, both are set to the row's values, so the
        // comparison below covers every other field without tying the test to one release.
        found.cff_offset = face.cff_offset;
        found.cff_length = face.cff_length;
    }
    QCOMPARE(found, face);

    // Fonts of many MB, whose CFF alone is most of the file: a few KiB of them are read.
    QFile file(path);
    // Unbuffered like the counting device, so nothing on the way reads ahead.
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const Counted counted = read_counted(file);
    // Reading through a device must give what reading by path gave; otherwise the count below
    // would describe a different reading.
    QCOMPARE(counted.faces, faces);
    QVERIFY2(
        counted.bytes_read <= read_limit,
        qPrintable(QStringLiteral("%1 bytes read of %2").arg(counted.bytes_read).arg(file.size())));
}

// Runs without a GUI application, so the tests need no display. The .moc include that follows is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFontNames)
#include "tst_font_names.moc"
