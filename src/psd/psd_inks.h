#pragma once

// A Photoshop file's inks and the channels of its composite that carry them.
//
// Photoshop prints, and shows, some pictures in inks of their own: a spot colour's channel is a
// plate of its ink (a Pantone, a fluorescent, white ink, varnish), a duotone's one grey channel
// is printed in two to four inks, each through its own transfer curve, and each channel of a
// multichannel file is an ink. ImageMagick draws none of them. What is read here lets the
// converter be given each ink's plate as a plain plane, and its colour.

#include <QIODevice>
#include <QList>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <optional>

// A colour as sRGB shows it, each component 0 to 1.
struct InkColour {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const InkColour&, const InkColour&) = default;
};

// A Photoshop colour record (a colour space and four 16-bit components) in sRGB: RGB, HSB,
// CMYK (as plain ink over white), Lab (D50) and grey. Empty for a colour book's entry (Pantone,
// Toyo, DIC…), which holds only the entry's key.
std::optional<InkColour> colour_of_record(const char* record10);

enum class PsdMode : quint16 {
    Bitmap = 0,
    Grey = 1,
    Indexed = 2,
    Rgb = 3,
    Cmyk = 4,
    Multichannel = 7,
    Duotone = 8,
    Lab = 9,
};

// A channel past the process colours, as its display record says.
struct ChannelInk {
    bool spot = false;               // a spot colour's plate; else a saved selection
    std::optional<InkColour> colour; // empty: a colour book's entry the file gives no colour for
    double solidity = 0;             // 0 (the ink lets all below through) to 1 (it covers it)
};

// One of a duotone's inks: its colour and its transfer curve, the ink's coverage (0 to 1000)
// at 0, 5, 10, 20, … 90, 95 and 100 % of the grey channel's ink; -1 where no point is set.
struct DuotoneInk {
    std::optional<InkColour> colour;
    QString name;
    std::array<int, 13> curve{};
};

struct PsdInks {
    bool large = false; // PSB
    PsdMode mode = PsdMode::Rgb;
    int channels = 0;
    quint32 width = 0;
    quint32 height = 0;
    int depth = 8;
    // One for each of the last channels, in channel order.
    QList<ChannelInk> channel_inks;
    QList<DuotoneInk> duotone_inks;
    // The file's own ICC profile, where it has one: where it lies in the file.
    qint64 profile_offset = -1;
    qint64 profile_size = 0;
    // Photoshop's own thumbnail of the picture, a JPEG, where the file has one: where it lies.
    qint64 thumbnail_offset = -1;
    qint64 thumbnail_size = 0;
    // Where the composite's image data section starts.
    qint64 image_data_offset = -1;

    // The channels that hold the process colours (1 for grey and duotone, 3 for RGB, 4 for
    // CMYK, none for multichannel), where those are drawn with inks over them.
    int process_channels() const;
    // The channel a display record stands for: records go with the last channels.
    int channel_of_ink(int ink) const {
        return channels - static_cast<int>(channel_inks.size()) + ink;
    }
    // A spot plate is drawn in its ink where the file gives the ink's colour: a colour book's
    // entry without one (Photoshop writes its Lab beside it) is left out, as ImageMagick leaves
    // out every plate.
    bool drawn(int ink) const;
    bool has_spot_plates() const;
    // Whether the file's picture is in inks ImageMagick does not draw and that can be drawn
    // from what was read: spot plates over RGB, CMYK or grey, a duotone's inks, a multichannel
    // file's inks. 8 or 16 bits a channel. A duotone ink that is a colour book's entry has its
    // colour in the book, not in the file: one such ink is measured from Photoshop's thumbnail
    // (see measured_duotone_ink); with more, or without a thumbnail, the duotone is left to
    // ImageMagick, which draws its grey.
    bool drawn_in_inks() const;
    // The one duotone ink the file gives no colour for, to be measured from the thumbnail; -1
    // where every ink has its colour.
    int measured_duotone_ink() const;
};

// Reads the header, the colour-mode data, the image resources and the layer section's length,
// seeking past the rest. Empty when the file is no PSD or PSB, is damaged, or *stop is set.
std::optional<PsdInks> read_psd_inks(QIODevice& file, const std::atomic<bool>* stop = nullptr);

// A plane to write: the given channels of the composite, interleaved, 8 bits a sample (the high
// byte of a 16-bit one), each sample inverted (255 - v) when asked: Photoshop keeps an ink's
// plate with 0 for full ink.
struct PlaneRequest {
    QList<int> channels;
    bool inverted = false;
    QIODevice* out = nullptr;
    // Where set, makes the plane's row from its channels' rows (8 bits, as stored, width samples
    // each) instead.
    std::function<void(const QList<const quint8*>& rows, qint64 width, QByteArray& out)> combine{};
};

// Streams the composite's channels to the planes, row by row: each byte of the file read once
// (the row-length table of RLE data twice), a few rows kept. False when the data is damaged,
// a plane cannot be written or *stop is set; the planes are then incomplete.
bool write_planes(QIODevice& file, const PsdInks& inks, const QList<PlaneRequest>& planes,
                  const std::atomic<bool>* stop = nullptr);

// A duotone ink's coverage, 0 to 1, at a grey channel value (0 black, 255 white), its curve
// drawn straight between the points it sets.
double duotone_coverage(const DuotoneInk& ink, int grey);
