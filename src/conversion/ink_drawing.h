#pragma once

// How the converter is given a PSD's inks to draw: ImageMagick draws none of a file's spot
// plates, a duotone's inks or a multichannel file's channels. The conversion writes the
// composite's channels as plain planes in its scratch folder, with a lookup image for a duotone
// and the file's own colour profile, and the converter reads those instead of the file, each ink
// drawn by the operations of its argument vector.

#include "cmyk_profile.h"
#include "psd_inks.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

// The converter's input for a file drawn in its inks, in place of the source's name, with the
// operations that draw them: empty when the file is not drawn in inks (ImageMagick reads it as
// before) or its planes could not be written. The planes take at most half of space, the bytes
// the converter may write on the scratch folder's drive (-1: no limit), leaving the rest to it; a
// file whose planes would take more is left to the converter as before.
std::optional<QStringList> give_ink_drawing(const QString& source_path, const QString& scratch,
                                            const std::atomic<bool>* stop, qint64 space = -1);

// The operations for planes already in folder, named as give_ink_drawing names them: the
// process colours and the inks' planes, or the whole picture worked out (picture.rgb).
QStringList ink_drawing_arguments(const PsdInks& inks, const QString& folder, bool with_profile,
                                  bool whole_picture);

// One ink laid over the picture below it B, at coverage a, as Photoshop draws a spot plate:
// C = I × (s + (1 − s) × B), laid over B at a, so that a solid ink (s = 1) covers what is below
// and a transparent one (s = 0) darkens it as an overprint does.
InkColour ink_over(const InkColour& below, const InkColour& ink, double coverage, double solidity);

// The spot plates laid over the process colours B in one: B × M + A, each of M and A a colour
// for each pixel. Each ink's ink_over is b × (1 − a + a × (1 − s) × I) + a × s × I; laid one
// after another they multiply M and carry A along. A is 0 where every ink is transparent.
struct LaidInks {
    QList<std::array<InkColour, 256>> multiply; // for each ink, by its plate's stored value
    QList<std::array<InkColour, 256>> add;
    bool adds = false;
};
LaidInks laid_inks(const QList<ChannelInk>& inks);
void multiply_row(const LaidInks& laid, const QList<const quint8*>& plates, qint64 width,
                  QByteArray& out);
void add_row(const LaidInks& laid, const QList<const quint8*>& plates, qint64 width,
             QByteArray& out);

// An RGB or CMYK file's picture with its spot plates laid over, worked out here in full: rows are
// the process channels' rows, then the plates', as stored. CMYK goes through the file's profile
// where this reading follows it (profile), else as plain ink over white; RGB stays in the file's
// own space.
struct ProcessColours {
    PsdMode mode = PsdMode::Rgb;
    const CmykToSrgb* profile = nullptr;
};
struct PictureRowSpace {
    std::vector<float> rgb;
    QList<QByteArray> inks;
};
void picture_row(const ProcessColours& process, const LaidInks& laid,
                 const QList<const quint8*>& rows, qint64 width, PictureRowSpace& space,
                 QByteArray& out);

// A duotone's inks at each grey value, overprinted on white: 256 colours, grey 0 (black) first.
QList<InkColour> duotone_colours(const QList<DuotoneInk>& inks);

// A plain sRGB ICC profile (IEC 61966-2.1 primaries adapted to D50, its tone curve), which a
// file's process colours are converted to.
QByteArray srgb_profile();
