#pragma once

#include "psd_layers.h"

#include <QIODevice>
#include <QString>

#include <atomic>
#include <optional>

// Whether a Photoshop file carries the flattened picture Photoshop saves with "Maximize PSD and
// PSB File Compatibility". Without it, ImageMagick builds the picture from the layers and
// leaves out layer effects, adjustment layers and an animation's current frame.
enum class Composite { Present, Missing, Unknown };

// Reads the header and the image resources of a PSD or PSB, seeking past the rest. Files
// written before Photoshop recorded the fact always carry the picture. Unknown when the file
// cannot be read or is not a PSD or PSB, or when *stop is set before the answer is found.
Composite psd_composite(const QString& path, const std::atomic<bool>* stop = nullptr);
// The same for an open file, positioned at its start.
Composite psd_composite(QIODevice& file, const std::atomic<bool>* stop = nullptr);

// The header's bits per channel and colour mode (1 greyscale, 3 RGB, 4 CMYK…).
struct PsdFormat {
    int depth = 0;
    int colour_mode = 0;
};
std::optional<PsdFormat> psd_format(const QString& path);

// Follows the completed line of a PSD whose composite is Missing: what its layers hold that was
// not drawn, or, where they could not be read, that something may not have been.
QString layers_only_note(const std::optional<UndrawnLayerContent>& undrawn);
