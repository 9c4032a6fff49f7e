#pragma once

// What a Japanese CIDFont's name says of the font: that it is one (a CIDFont with an
// Adobe-Japan1 CMap), its style, its weight, and its family without the OpenType edition.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>

// The CIDFont of a font name made of a CIDFont and an Adobe-Japan1 CMap
// ("Ryumin-Light-83pv-RKSJ-H" → "Ryumin-Light"); empty for any other name.
QString japanese_cid_font(const QString& font_name);

// A name in a file's PostScript that can only be a Japanese CID-keyed font: a CIDFont with an
// Adobe-Japan1 CMap. Behind a CMap that says nothing of Japan ("-H", "-V"), the CIDFont must
// have a weight or style of its own ("GothicBBB-Medium-H", not "Arrow-H") or be a common one.
bool japanese_font_name(const QByteArray& text);

// The Japanese CIDFonts that printers carry and designers' files name most: Morisawa's classic
// printer fonts (Ryumin, GothicBBB, Futo, Midashi, Jun, Shin Go, and their OpenType "A-OTF-"
// names), Heisei, Kozuka, and Windows' MS and Yu faces by their PostScript names. Every
// conversion's font map draws them with a Japanese face, however a file reaches them.
const QStringList& common_japanese_cid_fonts();

// The style of a well-known family (japanese_families.h: Matisse is a Mincho, ShinMGo rounded);
// else Mincho for names in the Mincho style (Ryumin, HeiseiMin, KozMin, MidashiMin, "Mincho",
// "Serif"…), rounded for the rounded Gothics (Jun, Maru, "Rounded"), Gothic for the rest
// (GothicBBB, ShinGo…).
enum class JapaneseStyle { Mincho, Gothic, Rounded };
JapaneseStyle japanese_style(const QString& cid_font);

// The weight a CIDFont's name gives (usWeightClass's scale, 400 when the name gives none), from
// the English words (Light, Medium, Bold, Heavy…), the Japanese foundries' letters (-L, -M,
// -B, -H, -EB, -U, -Md), W1…W9, a well-known family's own (HGMinchoE) and the weights inside
// Morisawa's classic names (B101, MA31, MB31…).
int japanese_weight(const QString& cid_font);

// The name without its OpenType edition ("RyuminPr6N-Light" and "A-OTF-RyuminPro-Light" →
// "Ryumin-Light"), so that an older name finds its successor.
QString without_edition(const QString& cid_font);

// The same as two views of name: the family without its edition, and the rest ("-Light").
// Compared for every installed face and every font of each EPS, so nothing is copied.
std::pair<QStringView, QStringView> edition_less_parts(QStringView name);
