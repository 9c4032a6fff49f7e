// A Photoshop file's header and image resources, as read for whether it carries its composite.
#include "psd_header.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    psd_composite(file);
    return 0;
}
