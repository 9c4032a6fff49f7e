// A Photoshop file's header and image resources, as read for whether it carries its composite,
// and its layer records, as read for what they hold beyond their pixels.
#include "psd_header.h"
#include "psd_layers.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    psd_composite(file);
    file.seek(0);
    const std::optional<UndrawnLayerContent> undrawn = undrawn_layer_content(file);
    // Each count is of something in the file; a layer record takes at least 34 bytes, an effect
    // at least 16, so none can exceed the file's size.
    if (undrawn) {
        for (const int count : {undrawn->fills_and_shapes, undrawn->adjustments, undrawn->effects,
                                undrawn->vector_masks, undrawn->smart_objects})
            if (count < 0 || count > static_cast<qint64>(size))
                std::abort();
        // The note stays one short line.
        if (layers_only_note(undrawn).size() > 200)
            std::abort();
    }
    return 0;
}
