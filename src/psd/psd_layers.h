#pragma once

#include <QIODevice>
#include <QString>

#include <atomic>
#include <optional>

// What a Photoshop file's visible layers hold that their pixels do not: Photoshop draws it, but
// a converter that builds the picture from the layers' pixels alone does not. Hidden layers, and
// the layers of a hidden group, are left out, as Photoshop leaves them out.
struct UndrawnLayerContent {
    // Solid colour, gradient and pattern fills and shapes without pixels of their own.
    int fills_and_shapes = 0;
    int adjustments = 0;
    // Each enabled effect of each layer (a drop shadow and a stroke are two).
    int effects = 0;
    // Enabled vector masks of layers other than fills and shapes, whose masks are their shape.
    int vector_masks = 0;
    // Smart objects without pixels of their own; one with pixels is drawn from them.
    int smart_objects = 0;

    bool none() const {
        return fills_and_shapes == 0 && adjustments == 0 && effects == 0 && vector_masks == 0 &&
               smart_objects == 0;
    }
    bool operator==(const UndrawnLayerContent&) const = default;
};

// Reads the layer records of a PSD or PSB, 8 to 32 bits a channel, seeking past the pixels.
// nullopt when the file cannot be read, is not a PSD or PSB, its layer section is damaged, or
// *stop is set before the end.
std::optional<UndrawnLayerContent> undrawn_layer_content(const QString& path,
                                                         const std::atomic<bool>* stop = nullptr);
// The same for an open file, positioned at its start.
std::optional<UndrawnLayerContent> undrawn_layer_content(QIODevice& file,
                                                         const std::atomic<bool>* stop = nullptr);
