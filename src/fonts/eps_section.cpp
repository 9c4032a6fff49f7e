// Where an EPS's PostScript lies: see eps_section.h.

#include "eps_section.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>

// Starts from the whole file and narrows that only when 12 bytes could be read and they open with
// the DOS EPS signature.
std::optional<PostScriptSection> postscript_section(QIODevice& eps) {
    const qint64 size = eps.size();
    PostScriptSection section{0, size};
    if (!eps.seek(0))
        return std::nullopt;
    const QByteArray header = eps.read(12);
    if (header.size() == 12 && header.startsWith("\xC5\xD0\xD3\xC6")) {
        section.start = qFromLittleEndian<quint32>(header.constData() + 4);
        if (section.start > size)
            return std::nullopt;
        // A length running past the end is cut: start 32 and length 500 in a 400-byte file give
        // 368.
        section.length = std::min<qint64>(qFromLittleEndian<quint32>(header.constData() + 8),
                                          size - section.start);
    }
    return section;
}
