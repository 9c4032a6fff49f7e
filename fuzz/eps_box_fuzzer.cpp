// An EPS's bounding boxes as converters read them, and the copy that gives one box alone.
#include "eps_box.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

EpsBox box_of(QByteArray& bytes) {
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    return read_eps_box(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const EpsBox box = box_of(bytes);
    if (!box.needs_stand_in())
        return 0;
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    QByteArray copy;
    QBuffer out(&copy);
    out.open(QIODevice::WriteOnly);
    if (!write_box_stand_in(file, box, out))
        std::abort();
    // Three lines more at most, and "% " before a line at most.
    if (copy.size() > 3 * bytes.size() + 256)
        std::abort();
    // The copy gives the same box in its header and nothing any converter could read instead.
    const EpsBox again = box_of(copy);
    if (again.from != EpsBox::From::Header || again.bounding_box != box.bounding_box ||
        again.hires_bounding_box != box.hires_bounding_box || again.needs_stand_in())
        std::abort();
    return 0;
}
