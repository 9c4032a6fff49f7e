#pragma once

// The box an EPS is drawn in, and a copy of the file that every converter reads the same way.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <atomic>

// An EPS's picture is the box its header gives, or with "(atend)" the one its trailer gives.
// Converters also take other comments for it: ImageMagick reads every bounding box in the file
// and keeps the largest, a page's (CorelDRAW writes the whole page's box after "%%Page:") or
// an embedded EPS's; ImageMagick 6 skips the line right after "%!PS-Adobe"; Ghostscript's crop,
// which ImageMagick 7 relies on, reads the header only. So the same file came out at different
// sizes on different systems.
struct EpsBox {
    enum class From { Header, Trailer, Nowhere };
    From from = From::Nowhere;
    // The values as the file gives them, four numbers apart by single spaces; for Nowhere the
    // default page the picture is drawn on.
    QByteArray bounding_box;
    QByteArray hires_bounding_box; // empty where the file gives none
    // The file holds comments a converter may read for its box other than the one above.
    bool misleading_comments = false;
    // The PostScript starts as a DSC file does, "%!"; a copy is made of no other.
    bool dsc_file = false;

    // Whether the converter must be given the copy write_box_stand_in writes instead.
    bool needs_stand_in() const {
        return dsc_file && (from != From::Header || misleading_comments);
    }
};

// Reads the whole PostScript part of an EPS once, in time proportional to its size, keeping
// at most a line's first bytes at a time. Setting *stop ends the reading early; what was read
// by then is reported, and a reading stopped is not to be acted on.
EpsBox read_eps_box(QIODevice& eps, const std::atomic<bool>* stop = nullptr);
EpsBox read_eps_box(const QString& eps_path, const std::atomic<bool>* stop = nullptr);

// Writes the PostScript part of eps to out with box's bounding box at the top of the header and
// every other bounding-box comment made a plain comment, which no converter reads; nothing that
// PostScript runs is changed. False when a read or a write fails, or *stop is set.
bool write_box_stand_in(QIODevice& eps, const EpsBox& box, QIODevice& out,
                        const std::atomic<bool>* stop = nullptr);

// Follows the completed line of an EPS that gives no box: what page it was drawn on.
QString no_box_note();
