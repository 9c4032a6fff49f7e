#pragma once

// The well-known Japanese families, by foundry, with the design their names do not always say:
// Fontworks' Matisse is a Mincho, Morisawa's Shin Maru Go and Fontworks' Seurat are rounded, and
// Ricoh's HG fonts carry their weight in one word (HGMinchoE, HGSoeiKakugothicUB). A family the
// table does not know is read from the words of its name (see cid_font_names.h).

#include "cid_font_names.h"

#include <QString>

struct JapaneseFamily {
    const char* name; // as the PostScript names begin, without the OpenType edition
    JapaneseStyle style;
    int weight; // usWeightClass's scale where the family's name carries it, else 0
};

// The family a CIDFont's name belongs to ("A-OTF-ShinMGoPro-Medium" → ShinMGo, "HGPMinchoE" →
// HGMinchoE), or nothing.
const JapaneseFamily* japanese_family(const QString& cid_font);
