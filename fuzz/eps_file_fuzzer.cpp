// An EPS as a file: a DOS EPS's binary header, which says where the PostScript lies, then the
// font reading of what that gives.
#include "eps_fonts.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    const QByteArray postscript = eps_postscript(file);
    // No more than the file holds; a header cannot make the reading take more.
    if (postscript.size() > bytes.size() + 1)
        std::abort();
    if (missing_fonts_in(postscript).fonts.size() > max_kept_fonts)
        std::abort();
    return 0;
}
