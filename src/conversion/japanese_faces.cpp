// Finding the system's Japanese faces: see japanese_faces.h.

#include "japanese_faces.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QtEndian>

#include <array>

namespace {

// Chooses font files from the system's folders and writes them into a cidfmap. japanese_faces_in
// gathers the .ttf and .ttc files and matches their names against a ranked table; only when no
// known name turns up does covers_japanese open the files and read their tables. cidfmap_for then
// turns the choice into one PostScript line for each CIDFont it accepts, taking the other style's
// face where the wanted one is missing.
struct KnownFace {
    const char* file; // lower case
    const char* name;
    JapaneseStyle style;
};

// Windows' own Japanese faces, newest first, then Debian's.
constexpr std::array<KnownFace, 11> known_faces{{
    {"yumin.ttf", "游明朝", JapaneseStyle::Mincho},
    {"yugothr.ttc", "游ゴシック", JapaneseStyle::Gothic},
    {"msmincho.ttc", "ＭＳ 明朝", JapaneseStyle::Mincho},
    {"msgothic.ttc", "ＭＳ ゴシック", JapaneseStyle::Gothic},
    {"biz-udminchom.ttc", "BIZ UD明朝", JapaneseStyle::Mincho},
    {"biz-udgothicr.ttc", "BIZ UDゴシック", JapaneseStyle::Gothic},
    {"meiryo.ttc", "メイリオ", JapaneseStyle::Gothic},
    {"ipaexm.ttf", "IPAex明朝", JapaneseStyle::Mincho},
    {"ipaexg.ttf", "IPAexゴシック", JapaneseStyle::Gothic},
    {"ipam.ttf", "IPA明朝", JapaneseStyle::Mincho},
    {"ipag.ttf", "IPAゴシック", JapaneseStyle::Gothic},
}};

// As a PostScript string: a backslash and unbalanced parentheses would end it early.
QByteArray postscript_string(const QString& text) {
    // Backslashes are doubled first: done last, that would also double the ones just put before
    // the parentheses. "a(b" becomes "(a\(b)".
    QByteArray bytes = text.toUtf8();
    bytes.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
    return '(' + bytes + ')';
}

} // namespace

// The pointer leads into this object, so it must not outlive it. Null only when neither face was
// found.
const JapaneseFace* JapaneseFaces::for_style(JapaneseStyle style) const {
    const std::optional<JapaneseFace>& wanted = style == JapaneseStyle::Mincho ? mincho : gothic;
    const std::optional<JapaneseFace>& other = style == JapaneseStyle::Mincho ? gothic : mincho;
    if (wanted)
        return &*wanted;
    return other ? &*other : nullptr;
}

bool covers_japanese(const QString& font_file) {
    QFile file(font_file);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A failed seek or a file that ends early gives fewer bytes than asked for, so sizes are
    // checked before numbers are decoded from them.
    const auto read_at = [&file](qint64 offset, qint64 size) {
        return file.seek(offset) ? file.read(size) : QByteArray();
    };
    // A collection has its first font's offset at byte 12, after the tag, version and font count;
    // a single font starts at 0.
    qint64 font_offset = 0;
    if (read_at(0, 4) == "ttcf") {
        const QByteArray first = read_at(12, 4);
        if (first.size() != 4)
            return false;
        font_offset = qFromBigEndian<quint32>(first.constData());
    }
    const QByteArray header = read_at(font_offset, 12);
    // TrueType outlines only ("OTTO" is CFF, which a cidfmap cannot name as TrueType).
    if (header.size() != 12 ||
        (header.left(4) != QByteArray("\0\1\0\0", 4) && header.left(4) != "true"))
        return false;
    const int tables = qFromBigEndian<quint16>(header.constData() + 4);
    const QByteArray directory = read_at(font_offset + 12, qint64(tables) * 16);
    // Only whole 16-byte records are looked at: a directory cut off after 40 bytes gives two.
    for (int i = 0; i + 1 <= tables && (i + 1) * 16 <= directory.size(); ++i) {
        const char* record = directory.constData() + i * 16;
        if (QByteArray(record, 4) != "OS/2")
            continue;
        // A record holds its table's offset at byte 8, counted from the start of the file even in
        // a collection, so font_offset is not added. The 82 bytes reach just past the four-byte
        // field at 78.
        const QByteArray os2 = read_at(qFromBigEndian<quint32>(record + 8), 82);
        // ulCodePageRange1 (version 1 and later), bit 17: JIS/Japan.
        return os2.size() == 82 && qFromBigEndian<quint16>(os2.constData()) >= 1 &&
               (qFromBigEndian<quint32>(os2.constData() + 78) & (1u << 17));
    }
    return false;
}

JapaneseFaces japanese_faces_in(const QStringList& font_folders) {
    QHash<QString, QString> by_name; // lower-case file name → path, the first found
    QStringList in_order;
    for (const QString& folder : font_folders) {
        // No name filters: QDirIterator matches them with regular expressions, whose PCRE2 JIT
        // stack crashes a worker thread that is no Qt thread as it ends, under Windows.
        QDirIterator files(folder, QDir::Files,
                           QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        QStringList found;
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.endsWith(QStringLiteral(".ttf"), Qt::CaseInsensitive) ||
                path.endsWith(QStringLiteral(".ttc"), Qt::CaseInsensitive))
                found.append(path);
        }
        // The iterator promises no order; sorting makes the same file win on each run when two in
        // a folder tree share a name. Between folders, the earlier one wins.
        found.sort();
        for (const QString& path : found) {
            const QString key = QFileInfo(path).fileName().toLower();
            if (!by_name.contains(key)) {
                by_name.insert(key, path);
                in_order.append(path);
            }
        }
    }
    JapaneseFaces faces;
    // The table's order is the ranking, since a filled slot is never replaced: with msmincho.ttc
    // and ipam.ttf both present, mincho keeps the first.
    for (const KnownFace& known : known_faces) {
        const QString path = by_name.value(QString::fromLatin1(known.file));
        std::optional<JapaneseFace>& slot =
            known.style == JapaneseStyle::Mincho ? faces.mincho : faces.gothic;
        if (!path.isEmpty() && !slot)
            slot = JapaneseFace{path, QString::fromUtf8(known.name)};
    }
    // One face is enough, as for_style gives it out for both styles. Its real style is not
    // examined, and the search stops at the first match because each candidate has to be opened.
    if (faces.empty()) {
        for (const QString& path : in_order) {
            if (covers_japanese(path)) {
                faces.gothic = JapaneseFace{path, QFileInfo(path).completeBaseName()};
                break;
            }
        }
    }
    return faces;
}

QStringList system_font_folders() {
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
#ifdef Q_OS_WIN
    // Fonts installed for one user only.
    const QString local = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!local.isEmpty())
        folders.append(local + QStringLiteral("/Microsoft/Windows/Fonts"));
#endif
    return folders;
}

QByteArray cidfmap_for(const QStringList& cid_fonts, const JapaneseFaces& faces) {
    QByteArray map;
    for (const QString& cid_font : cid_fonts) {
        const JapaneseFace* face = faces.for_style(japanese_style(cid_font));
        if (!face || !plain_postscript_name(cid_font))
            continue;
        // toLatin1 loses nothing here, the name having passed as plain ASCII. SubfontID 0 is the
        // first font of a collection, the same one covers_japanese examines.
        map += '/' + cid_font.toLatin1() + " << /FileType /TrueType /Path " +
               postscript_string(face->path) + " /SubfontID 0 /CSI [(Japan1) 6] >> ;\n";
    }
    return map;
}
