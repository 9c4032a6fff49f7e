#pragma once

// How the converter is given a PSD's inks to draw: ImageMagick draws none of a file's spot
// plates, a duotone's inks or a multichannel file's channels. The conversion writes the
// composite's channels as plain planes in its scratch folder, with a lookup image for a duotone
// and the file's own colour profile, and the converter reads those instead of the file, each ink
// drawn by the operations of its argument vector.

#include "psd_inks.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

// The converter's input for a file drawn in its inks, in place of the source's name, with the
// operations that draw them: empty when the file is not drawn in inks (ImageMagick reads it as
// before) or its planes could not be written, for want of space among other things.
std::optional<QStringList> give_ink_drawing(const QString& source_path, const QString& scratch,
                                            const std::atomic<bool>* stop);

// The operations for planes already in folder, named as give_ink_drawing names them.
QStringList ink_drawing_arguments(const PsdInks& inks, const QString& folder, bool with_profile);

// One ink laid over the picture below it B, at coverage a, as Photoshop draws a spot plate:
// C = I × (s + (1 − s) × B), laid over B at a, so that a solid ink (s = 1) covers what is below
// and a transparent one (s = 0) darkens it as an overprint does.
InkColour ink_over(const InkColour& below, const InkColour& ink, double coverage, double solidity);

// A duotone's inks at each grey value, overprinted on white: 256 colours, from black's.
QList<InkColour> duotone_colours(const QList<DuotoneInk>& inks);

// A plain sRGB ICC profile (IEC 61966-2.1 primaries adapted to D50, its tone curve), which a
// file's process colours are converted to.
QByteArray srgb_profile();
