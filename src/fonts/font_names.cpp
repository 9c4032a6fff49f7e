// Reading what a font file says of itself: see font_names.h.

#include "font_names.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace {

// All one file may make us read, whatever its tables claim. A real font needs a few KiB: the
// table directories, the name records and the strings kept, and the first Top DICT of a CFF.
constexpr qint64 max_read_per_file = 256 * 1024;
// Real fonts have a few dozen tables and at most a few hundred names; a Top DICT is a few dozen
// bytes, with the ROS first in a CIDFont's.
constexpr qint64 max_table_records = 1024;
constexpr qint64 max_name_records = 1024;
constexpr qint64 max_top_dict_size = 64 * 1024;
// CFF strings below this SID are built in: glyph names and weight words, never a registry or an
// ordering, which a CIDFont always gives as strings of its own.
constexpr qint64 first_custom_sid = 391;

constexpr quint32 japanese_code_page_bit = 1u << 17;

struct Table {
    qint64 offset = 0;
    qint64 length = 0;
};

quint32 number(const QByteArray& bytes, qsizetype at, int width) {
    quint32 value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}

quint16 u16(const QByteArray& bytes, qsizetype at) {
    return quint16(number(bytes, at, 2));
}

// Every read goes through here: each is checked against the file's end and against what is
// left of the file's allowance, so no claim of a table makes us read more.
class Reader {
  public:
    explicit Reader(QIODevice& device) : device(device), size(device.size()) {}

    qint64 file_size() const { return size; }

    // Exactly count bytes at offset, or nothing.
    std::optional<QByteArray> at(qint64 offset, qint64 count) {
        if (offset < 0 || count < 0 || offset > size || count > size - offset ||
            count > allowance || !device.seek(offset))
            return std::nullopt;
        allowance -= count;
        QByteArray bytes = device.read(count);
        if (bytes.size() != count)
            return std::nullopt;
        return bytes;
    }

    // The same, within a table: nothing of a neighbouring table is read for it.
    std::optional<QByteArray> at(const Table& table, qint64 offset, qint64 count) {
        if (offset < 0 || count < 0 || offset > table.length || count > table.length - offset)
            return std::nullopt;
        return at(table.offset + offset, count);
    }

  private:
    QIODevice& device;
    qint64 size;
    qint64 allowance = max_read_per_file;
};

// Drops control characters and broken surrogates (neither belongs in a name, and both would
// reach the log), and cuts without splitting a pair.
QString cleaned(QStringView text) {
    QString kept;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (kept.size() + 2 > max_font_string_length)
                break;
            kept += c;
            kept += text[++i];
            continue;
        }
        if (c.isSurrogate() || c.category() == QChar::Other_Control)
            continue;
        if (kept.size() + 1 > max_font_string_length)
            break;
        kept += c;
    }
    return kept;
}

enum class Text { Unreadable, Utf16, Latin1 };

Text text_of(quint16 platform, quint16 encoding) {
    if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))
        return Text::Utf16;
    // Mac Roman, read as Latin-1: the two differ only past ASCII, where a PostScript name never
    // goes.
    if (platform == 1 && encoding == 0)
        return Text::Latin1;
    return Text::Unreadable;
}

QString decoded(const QByteArray& bytes, Text text) {
    if (text == Text::Latin1)
        return cleaned(QString::fromLatin1(bytes));
    QString units(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < units.size(); ++i)
        units[i] = QChar(u16(bytes, 2 * i));
    return cleaned(units);
}

struct Names {
    QString postscript;
    QString family;
    QString shown;
};

Names read_names(Reader& file, const Table& table) {
    Names names;
    const std::optional<QByteArray> header = file.at(table, 0, 6);
    if (!header)
        return names;
    const qint64 storage = u16(*header, 4);
    const qint64 count =
        std::min({qint64(u16(*header, 2)), max_name_records, (table.length - 6) / 12});
    const std::optional<QByteArray> records = file.at(table, 6, count * 12);
    if (!records)
        return names;

    // The best record for each name so far: the higher the score the better, 0 for none.
    struct Choice {
        int score = 0;
        qsizetype record = 0;
    };
    Choice postscript, family, shown;
    for (qsizetype i = 0; i < count; ++i) {
        const char* record = records->constData() + i * 12;
        const quint16 platform = qFromBigEndian<quint16>(record);
        const quint16 language = qFromBigEndian<quint16>(record + 4);
        if (text_of(platform, qFromBigEndian<quint16>(record + 2)) == Text::Unreadable)
            continue;
        const bool english =
            (platform == 3 && language == 0x409) || (platform == 1 && language == 0);
        const bool japanese = platform == 3 && language == 0x411;
        // Alike otherwise, Windows names win: they are Unicode, where Mac Roman is read only
        // roughly.
        const auto consider = [i, platform](Choice& choice, int rank) {
            const int score = rank * 2 + (platform == 3 ? 1 : 0);
            if (score > choice.score)
                choice = {score, i};
        };
        // The family in English first, as the PostScript name is: the typographic family, else
        // the style-linked one (which has the weight in it past Bold).
        switch (qFromBigEndian<quint16>(record + 6)) {
        case 1:
            consider(family, english ? 3 : 1);
            break;
        case 4:
            if (japanese || english)
                consider(shown, japanese ? 2 : 1);
            break;
        case 6:
            consider(postscript, 1);
            break;
        case 16:
            consider(family, english ? 4 : 2);
            break;
        default:
            break;
        }
    }

    const auto read = [&](const Choice& choice) {
        if (choice.score == 0)
            return QString();
        const char* record = records->constData() + choice.record * 12;
        const Text text =
            text_of(qFromBigEndian<quint16>(record), qFromBigEndian<quint16>(record + 2));
        // No more than the longest string kept needs, however long the record says it is.
        const qint64 most =
            text == Text::Utf16 ? 2 * max_font_string_length : max_font_string_length;
        const std::optional<QByteArray> bytes =
            file.at(table, storage + qFromBigEndian<quint16>(record + 10),
                    std::min<qint64>(qFromBigEndian<quint16>(record + 8), most));
        return bytes ? decoded(*bytes, text) : QString();
    };
    names.postscript = read(postscript);
    names.family = read(family);
    names.shown = read(shown);
    if (names.shown.isEmpty())
        names.shown = names.postscript;
    return names;
}

struct Os2 {
    int weight = 400;
    bool japanese_code_page = false;
};

Os2 read_os2(Reader& file, const Table& table) {
    Os2 os2;
    const std::optional<QByteArray> bytes = file.at(table, 0, std::min<qint64>(table.length, 82));
    if (!bytes || bytes->size() < 6)
        return os2;
    os2.weight = std::clamp(int(u16(*bytes, 4)), 1, 1000);
    // ulCodePageRange1 came with version 1.
    os2.japanese_code_page = u16(*bytes, 0) >= 1 && bytes->size() >= 82 &&
                             (number(*bytes, 78, 4) & japanese_code_page_bit);
    return os2;
}

struct Cff {
    FontOutlines outlines = FontOutlines::NameKeyedCff;
    QString registry;
    QString ordering;
    int supplement = 0;
};

// A CFF INDEX: a count, the size of its offsets, the offsets, then the data they point into.
// Only the offsets asked for are read, never the whole array.
class CffIndex {
  public:
    static std::optional<CffIndex> at(Reader& file, const Table& cff, qint64 offset) {
        const std::optional<QByteArray> count = file.at(cff, offset, 2);
        if (!count)
            return std::nullopt;
        CffIndex index(cff, offset, u16(*count, 0));
        if (index.count == 0)
            return index; // an empty INDEX is its count alone
        const std::optional<QByteArray> off_size = file.at(cff, offset + 2, 1);
        if (!off_size || quint8((*off_size)[0]) < 1 || quint8((*off_size)[0]) > 4)
            return std::nullopt;
        index.off_size = quint8((*off_size)[0]);
        // Offsets count from 1, the byte before the data.
        index.data = offset + 3 + (index.count + 1) * index.off_size - 1;
        return index;
    }

    qint64 size() const { return count; }

    // Where item i lies in the CFF: its first byte and its length.
    std::optional<std::pair<qint64, qint64>> item(Reader& file, qint64 i) const {
        const std::optional<QByteArray> offsets =
            file.at(cff, offset + 3 + i * off_size, 2 * off_size);
        if (!offsets)
            return std::nullopt;
        const qint64 begin = number(*offsets, 0, off_size);
        const qint64 end = number(*offsets, off_size, off_size);
        if (begin < 1 || end < begin)
            return std::nullopt;
        return std::pair{data + begin, end - begin};
    }

    // Where the next structure begins.
    std::optional<qint64> end(Reader& file) const {
        if (count == 0)
            return offset + 2;
        const std::optional<QByteArray> last =
            file.at(cff, offset + 3 + count * off_size, off_size);
        if (!last)
            return std::nullopt;
        return data + number(*last, 0, off_size);
    }

  private:
    CffIndex(const Table& cff, qint64 offset, qint64 count)
        : cff(cff), offset(offset), count(count) {}
    Table cff;
    qint64 offset;
    qint64 count;
    int off_size = 1;
    qint64 data = 0;
};

struct Operand {
    qint64 value = 0;
    bool integer = false; // a real stands for no SID and no supplement
};

// The operands of the ROS operator (12 30) in a Top DICT, or nothing when there is none. Short of
// three, which is which cannot be told: all are left as reals, no strings and no supplement.
std::optional<std::array<Operand, 3>> ros_in(const QByteArray& dict) {
    std::array<Operand, 3> last{}; // the last three operands, the newest last
    int operands = 0;              // since the last operator
    const auto push = [&](Operand operand) {
        last = {last[1], last[2], operand};
        ++operands;
    };
    const qsizetype size = dict.size();
    qsizetype i = 0;
    while (i < size) {
        const int b0 = quint8(dict[i]);
        if (b0 <= 21) {
            const bool escaped = b0 == 12;
            if (escaped && i + 1 >= size)
                break;
            if (escaped && quint8(dict[i + 1]) == 30) {
                if (operands < 3)
                    last = {};
                return last;
            }
            i += escaped ? 2 : 1;
            last = {};
            operands = 0;
        } else if (b0 == 28 && i + 2 < size) {
            push({qint16(number(dict, i + 1, 2)), true});
            i += 3;
        } else if (b0 == 29 && i + 4 < size) {
            push({qint32(number(dict, i + 1, 4)), true});
            i += 5;
        } else if (b0 == 30) {
            // No real is of use here (a SID or a supplement is an integer): only its end is.
            for (++i; i < size; ++i) {
                const int byte = quint8(dict[i]);
                if ((byte >> 4) == 0xf || (byte & 0xf) == 0xf)
                    break;
            }
            ++i;
            push({});
        } else if (b0 >= 32 && b0 <= 246) {
            push({b0 - 139, true});
            ++i;
        } else if (b0 >= 247 && b0 <= 250 && i + 1 < size) {
            push({(b0 - 247) * 256 + quint8(dict[i + 1]) + 108, true});
            i += 2;
        } else if (b0 >= 251 && b0 <= 254 && i + 1 < size) {
            push({-(b0 - 251) * 256 - quint8(dict[i + 1]) - 108, true});
            i += 2;
        } else {
            break; // a reserved byte, or a number cut short: the rest cannot be trusted
        }
    }
    return std::nullopt;
}

QString cff_string(Reader& file, const Table& cff, const std::optional<CffIndex>& strings,
                   const Operand& sid) {
    if (!strings || !sid.integer || sid.value < first_custom_sid ||
        sid.value - first_custom_sid >= strings->size())
        return {};
    const auto item = strings->item(file, sid.value - first_custom_sid);
    if (!item)
        return {};
    const std::optional<QByteArray> bytes =
        file.at(cff, item->first, std::min<qint64>(item->second, max_font_string_length));
    return bytes ? cleaned(QString::fromLatin1(*bytes)) : QString();
}

// Header, Name INDEX, Top DICT INDEX, String INDEX: the first Top DICT tells a CIDFont by its
// ROS, whose strings are in the String INDEX.
Cff read_cff(Reader& file, const Table& cff_table) {
    Cff cff;
    const std::optional<QByteArray> header = file.at(cff_table, 0, 4);
    if (!header)
        return cff;
    const std::optional<CffIndex> names = CffIndex::at(file, cff_table, quint8((*header)[2]));
    const std::optional<qint64> top_at = names ? names->end(file) : std::nullopt;
    const std::optional<CffIndex> tops =
        top_at ? CffIndex::at(file, cff_table, *top_at) : std::nullopt;
    if (!tops || tops->size() == 0)
        return cff;
    const auto top = tops->item(file, 0);
    const std::optional<QByteArray> dict =
        top ? file.at(cff_table, top->first, std::min(top->second, max_top_dict_size))
            : std::nullopt;
    const auto ros = dict ? ros_in(*dict) : std::nullopt;
    if (!ros)
        return cff;
    cff.outlines = FontOutlines::CidKeyedCff;
    const std::optional<qint64> strings_at = tops->end(file);
    const std::optional<CffIndex> strings =
        strings_at ? CffIndex::at(file, cff_table, *strings_at) : std::nullopt;
    cff.registry = cff_string(file, cff_table, strings, (*ros)[0]);
    cff.ordering = cff_string(file, cff_table, strings, (*ros)[1]);
    if ((*ros)[2].integer)
        cff.supplement = int((*ros)[2].value);
    return cff;
}

bool is_sfnt_version(const QByteArray& tag) {
    return tag == QByteArray("\0\1\0\0", 4) || tag == "true" || tag == "OTTO";
}

// The faces of a collection mostly share one CFF table: it is read once.
struct CffCache {
    Table table{-1, -1};
    Cff cff;
};

std::optional<FontFace> face_at(Reader& file, qint64 offset, int index, CffCache& cache) {
    const std::optional<QByteArray> header = file.at(offset, 12);
    if (!header || !is_sfnt_version(header->left(4)))
        return std::nullopt;
    const qint64 count = std::min(
        {qint64(u16(*header, 4)), max_table_records, (file.file_size() - offset - 12) / 16});
    const std::optional<QByteArray> directory = file.at(offset + 12, count * 16);
    if (!directory)
        return std::nullopt;

    std::optional<Table> name, os2, cff;
    bool has_cff = false;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype record = i * 16;
        const QByteArray tag = directory->mid(record, 4);
        std::optional<Table>* slot = tag == "name"   ? &name
                                     : tag == "OS/2" ? &os2
                                     : tag == "CFF " ? &cff
                                                     : nullptr;
        if (!slot || *slot)
            continue;
        has_cff = has_cff || slot == &cff;
        const Table table{number(*directory, record + 8, 4), number(*directory, record + 12, 4)};
        // A table the file does not hold is not read at all.
        if (table.offset <= file.file_size() && table.length <= file.file_size() - table.offset)
            *slot = table;
    }

    FontFace face;
    face.index = index;
    const Names names = name ? read_names(file, *name) : Names();
    if (names.postscript.isEmpty())
        return std::nullopt;
    face.postscript_name = names.postscript;
    face.family = names.family;
    face.shown_name = names.shown;
    const Os2 metrics = os2 ? read_os2(file, *os2) : Os2();
    face.weight = metrics.weight;
    face.japanese_code_page = metrics.japanese_code_page;
    if (has_cff) {
        // The table says CFF even where the file lacks it: its glyphs are not TrueType.
        face.outlines = FontOutlines::NameKeyedCff;
        if (cff) {
            if (cache.table.offset != cff->offset || cache.table.length != cff->length)
                cache = {*cff, read_cff(file, *cff)};
            face.outlines = cache.cff.outlines;
            face.registry = cache.cff.registry;
            face.ordering = cache.cff.ordering;
            face.supplement = cache.cff.supplement;
            face.cff_offset = cff->offset;
            face.cff_length = cff->length;
        }
    }
    // A CIDFont of the Japanese collection draws Japanese, whatever its code pages say.
    if (face.outlines == FontOutlines::CidKeyedCff && face.registry == QLatin1String("Adobe") &&
        face.ordering == QLatin1String("Japan1"))
        face.japanese_code_page = true;
    return face;
}

} // namespace

QList<FontFace> font_faces(QIODevice& device) {
    QList<FontFace> faces;
    if (!device.isOpen() || !device.isReadable() || device.isSequential())
        return faces;
    Reader file(device);
    const std::optional<QByteArray> tag = file.at(0, 4);
    if (!tag)
        return faces;
    CffCache cache;
    if (*tag != "ttcf") {
        if (const std::optional<FontFace> face = face_at(file, 0, 0, cache))
            faces.append(*face);
        return faces;
    }
    const std::optional<QByteArray> claimed = file.at(8, 4);
    if (!claimed)
        return faces;
    const qint64 count = std::min(
        {qint64(number(*claimed, 0, 4)), qint64(max_faces_per_file), (file.file_size() - 12) / 4});
    const std::optional<QByteArray> offsets = file.at(12, count * 4);
    if (!offsets)
        return faces;
    for (int i = 0; i < count; ++i) {
        if (const std::optional<FontFace> face =
                face_at(file, number(*offsets, i * 4, 4), i, cache))
            faces.append(*face);
    }
    return faces;
}

QList<FontFace> font_faces(const QString& path) {
    // A pipe or a device, which a registry value or a link may name, would hold the reading.
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    // Unbuffered: after each seek only the few bytes asked for are read, not a buffer's worth.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return font_faces(file);
}
