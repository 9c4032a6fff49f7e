// The EPS font reading over any bytes, and what it hands on: the font map Ghostscript runs and
// the log line a person reads; and the same bytes as the converter's error text (an EPS writes
// what it likes to %stderr), read for a font findfont failed on. A broken promise of theirs
// aborts, and libFuzzer keeps the input.
#include "eps_fonts.h"
#include "font_map.h"
#include "fonts_note.h"
#include "japanese_faces.h"
#include "postscript_tokens.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool holds) {
    if (!holds)
        std::abort();
}

// Faces with the longest names a font file gives, so that the line is as long as it can be.
// An OpenType CFF face among them, so that the map holds every kind of record.
JapaneseFaces faces() {
    JapaneseFaces found;
    JapaneseFace mincho;
    mincho.path = QStringLiteral("/fonts/(mincho).ttf");
    mincho.name = QString(255, u'明');
    mincho.postscript_name = QStringLiteral("Mincho");
    mincho.style = JapaneseStyle::Mincho;
    JapaneseFace gothic = mincho;
    gothic.path = QStringLiteral("C:\\fonts\\gothic.otf");
    gothic.name = QString(255, u'ゴ');
    gothic.postscript_name = QStringLiteral("Gothic");
    gothic.style = JapaneseStyle::Gothic;
    gothic.cid_keyed = true;
    gothic.cff_length = 100;
    found.faces = {mincho, gothic};
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray postscript =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const MissingFonts missing = missing_fonts_in(postscript);
    require(missing.fonts.size() <= max_kept_fonts);
    QStringList cid_fonts;
    for (const MissingFont& font : missing.fonts) {
        require(!font.name.isEmpty() && font.name.size() <= kept_name_length);
        if (font.japanese)
            cid_fonts.append(font.name);
    }

    // Every entry of the map is one line: a plain name, then the face's dictionary or the
    // name of the map's own resource for it; or the record naming that resource's folder.
    const FontMap map = font_map_for(cid_fonts, faces());
    for (const QByteArray& entry : map.cidfmap.split('\n')) {
        if (entry.isEmpty() || entry.startsWith("(psd2jpg-face-1 file) cvn << /FileType"))
            continue;
        const qsizetype name_end = entry.indexOf(' ');
        require(entry.startsWith('/') && name_end > 1);
        require(plain_postscript_name(QString::fromLatin1(entry.mid(1, name_end - 1))));
        require(entry.mid(name_end).startsWith(" << /FileType /TrueType /Path (") ||
                entry.mid(name_end) == " /psd2jpg-face-1 ;");
    }
    require(map.cid_fonts.size() <= 1);

    for (const bool confirmed : {true, false}) {
        // After the completed line of the longest file name a folder can hold, with the longest
        // name of a face left out.
        const QString line = QStringLiteral("✓ 完了: ") + QString(251, u'名') +
                             QStringLiteral(".eps") +
                             missing_fonts_note(missing, faces(), confirmed, QString(255, u'明'));
        require(line.size() <= 2000);
        // No control character of the file's reaches the log.
        for (const QChar c : line)
            require(c.unicode() >= 0x20 && (c.unicode() < 0x7f || c.unicode() >= 0xa0));
    }

    // A font of the text's own, one word of it.
    const QString error_text = QString::fromUtf8(postscript);
    const QString failed_on = font_ghostscript_could_not_find(error_text);
    require(error_text.contains(failed_on));
    for (const QChar c : failed_on)
        require(!c.isSpace());
    return 0;
}
