// The reading of a font file's own tables over any bytes, as a font folder may hold them. A
// broken promise of the reader's aborts, and libFuzzer keeps the input.
#include "font_names.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool holds) {
    if (!holds)
        std::abort();
}

// What reaches the log: no control characters, no broken surrogate pairs, never too long.
void require_plain(const QString& text) {
    require(text.size() <= max_font_string_length);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        require(c.category() != QChar::Other_Control);
        if (c.isHighSurrogate()) {
            require(i + 1 < text.size() && text[i + 1].isLowSurrogate());
            ++i;
        } else {
            require(!c.isLowSurrogate());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    require(buffer.open(QIODevice::ReadOnly));
    const QList<FontFace> faces = font_faces(buffer);
    require(faces.size() <= max_faces_per_file);
    int previous_index = -1;
    for (const FontFace& face : faces) {
        // In the collection's order, each face once.
        require(face.index > previous_index && face.index < max_faces_per_file);
        previous_index = face.index;
        require(!face.postscript_name.isEmpty());
        for (const QString& text :
             {face.postscript_name, face.family, face.shown_name, face.registry, face.ordering})
            require_plain(text);
        require(face.weight >= 1 && face.weight <= 1000);
        if (face.outlines != FontOutlines::CidKeyedCff)
            require(face.registry.isEmpty() && face.ordering.isEmpty() && face.supplement == 0);
        if (face.outlines == FontOutlines::TrueType) {
            require(face.cff_offset == 0 && face.cff_length == 0);
        } else {
            require(face.cff_offset >= 0 && face.cff_length >= 0 &&
                    face.cff_length <= qint64(size) - face.cff_offset);
        }
    }
    return 0;
}
