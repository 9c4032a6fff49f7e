// A Photoshop file's header and image resources, as read for whether it carries its composite,
// its layer records, as read for what they hold beyond their pixels, and its inks and composite
// channels, as read to draw them.
#include "psd_header.h"
#include "psd_inks.h"
#include "psd_layers.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

// Takes the planes and keeps nothing of them.
class Discard : public QIODevice {
  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override { return size; }
};

void read_inks(QBuffer& file) {
    file.seek(0);
    const std::optional<PsdInks> inks = read_psd_inks(file);
    if (!inks)
        return;
    inks->drawn_in_inks();
    for (int ink = 0; ink < inks->channel_inks.size(); ++ink)
        inks->drawn(ink);
    // Every channel, the first ones side by side as a process plane, each once.
    Discard out;
    out.open(QIODevice::WriteOnly);
    QList<PlaneRequest> planes;
    const int process = std::min(inks->channels, 4);
    QList<int> first;
    for (int c = 0; c < process; ++c)
        first.append(c);
    planes.append({first, true, &out});
    for (int c = process; c < inks->channels; ++c)
        planes.append({{c}, false, &out});
    write_planes(file, *inks, planes);
    for (const DuotoneInk& ink : inks->duotone_inks)
        for (int grey = 0; grey < 256; grey += 51)
            duotone_coverage(ink, grey);
}

} // namespace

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
    read_inks(file);
    return 0;
}
