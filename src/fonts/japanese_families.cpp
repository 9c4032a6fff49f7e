// The well-known Japanese families: see japanese_families.h.

#include "japanese_families.h"

#include <array>

namespace {

constexpr auto M = JapaneseStyle::Mincho;
constexpr auto G = JapaneseStyle::Gothic;
constexpr auto R = JapaneseStyle::Rounded;

// Each family as its fonts' PostScript names begin once the edition is gone ("RyuminPr6N-Light"
// → "Ryumin-Light"). Brush and textbook faces (kaisho, gyosho, kyokasho) stand nearest to a
// Mincho, pop and display faces to a Gothic.
constexpr std::array families{
    // Morisawa, as its printer fonts and its OpenType ones ("A-OTF-…Pr6N") name them.
    JapaneseFamily{"Ryumin", M, 0},
    JapaneseFamily{"UDReimin", M, 0},
    JapaneseFamily{"Reimin", M, 0},
    JapaneseFamily{"FutoMinA101", M, 0},
    JapaneseFamily{"MidashiMin", M, 0},
    JapaneseFamily{"A1Mincho", M, 0},
    JapaneseFamily{"ShueiMin", M, 0},
    JapaneseFamily{"Kocho", M, 0},
    JapaneseFamily{"ShinGo", G, 0},
    JapaneseFamily{"UDShinGo", G, 0},
    JapaneseFamily{"GothicBBB", G, 0},
    JapaneseFamily{"GothicMB101", G, 0},
    JapaneseFamily{"FutoGoB101", G, 0},
    JapaneseFamily{"MidashiGo", G, 0},
    JapaneseFamily{"ShueiKakuGo", G, 0},
    JapaneseFamily{"KoburinaGo", G, 0},
    JapaneseFamily{"TazuganeGothic", G, 0},
    JapaneseFamily{"Gona", G, 0},
    JapaneseFamily{"Folk", G, 0},
    JapaneseFamily{"ShinMGo", R, 0},
    JapaneseFamily{"UDShinMGo", R, 0},
    JapaneseFamily{"ShueiMGo", R, 0},
    JapaneseFamily{"MaruFolk", R, 0},
    JapaneseFamily{"Jun101", R, 0},
    JapaneseFamily{"Jun201", R, 0},
    JapaneseFamily{"Jun34", R, 0},
    JapaneseFamily{"Jun501", R, 0},
    // Fontworks ("FOT-…").
    JapaneseFamily{"Matisse", M, 0},
    JapaneseFamily{"TsukuMin", M, 0},
    JapaneseFamily{"TsukuAOldMin", M, 0},
    JapaneseFamily{"TsukuBOldMin", M, 0},
    JapaneseFamily{"UDMincho", M, 0},
    JapaneseFamily{"Rodin", G, 0},
    JapaneseFamily{"NewRodin", G, 0},
    JapaneseFamily{"TsukuGo", G, 0},
    JapaneseFamily{"UDKakugo_Large", G, 0},
    JapaneseFamily{"UDKakugo_Small", G, 0},
    JapaneseFamily{"Seurat", R, 0},
    JapaneseFamily{"TsukuARdGothic", R, 0},
    JapaneseFamily{"TsukuBRdGothic", R, 0},
    JapaneseFamily{"UDMarugo_Large", R, 0},
    JapaneseFamily{"UDMarugo_Small", R, 0},
    // Screen's Hiragino.
    JapaneseFamily{"HiraMin", M, 0},
    JapaneseFamily{"HiraginoSerif", M, 0},
    JapaneseFamily{"HiraginoUDSerif", M, 0},
    JapaneseFamily{"HiraKaku", G, 0},
    JapaneseFamily{"HiraginoSans", G, 0},
    JapaneseFamily{"HiraginoUDSans", G, 0},
    JapaneseFamily{"HiraMaru", R, 0},
    JapaneseFamily{"HiraginoUDSansR", R, 0},
    // Ricoh's HG fonts, which Microsoft Office installs in Japan: one word each, the weight's
    // letters at its end. The proportional (HGP…) and S (HGS…) forms are the same designs.
    JapaneseFamily{"HGMinchoL", M, 300},
    JapaneseFamily{"HGMinchoB", M, 700},
    JapaneseFamily{"HGMinchoE", M, 800},
    JapaneseFamily{"HGSoeiPresenceEB", M, 800},
    JapaneseFamily{"HGKyokashotai", M, 0},
    JapaneseFamily{"HGGyoshotai", M, 0},
    JapaneseFamily{"HGSeikaishotaiPRO", M, 0},
    JapaneseFamily{"HGGothicM", G, 500},
    JapaneseFamily{"HGGothicE", G, 800},
    JapaneseFamily{"HGSoeiKakugothicUB", G, 800},
    JapaneseFamily{"HGSoeiKakupoptai", G, 0},
    JapaneseFamily{"HGMaruGothicMPRO", R, 500},
    // DynaComware's DynaFonts (DF…, proportional DFP…).
    JapaneseFamily{"DFMincho", M, 0},
    JapaneseFamily{"DFHSMincho", M, 0},
    JapaneseFamily{"DFKaiSho", M, 0},
    JapaneseFamily{"DFGyoSho", M, 0},
    JapaneseFamily{"DFKyoKaSho", M, 0},
    JapaneseFamily{"DFReiSho", M, 0},
    JapaneseFamily{"DFGothic", G, 0},
    JapaneseFamily{"DFHSGothic", G, 0},
    JapaneseFamily{"DFPOP1", G, 0},
    JapaneseFamily{"DFMaruGothic", R, 0},
    JapaneseFamily{"DFHSMaruGothic", R, 0},
    // Iwata.
    JapaneseFamily{"IwaOMin", M, 0},
    JapaneseFamily{"IwaUDMin", M, 0},
    JapaneseFamily{"IwaNGo", G, 0},
    JapaneseFamily{"IwaUDGo", G, 0},
    JapaneseFamily{"IwaMaruGo", R, 0},
    JapaneseFamily{"IwaUDMaruGo", R, 0},
    // Motoya (Debian ships its LCedar and LMaru).
    JapaneseFamily{"MotoyaCedar", M, 0},
    JapaneseFamily{"MotoyaLCedar", M, 0},
    JapaneseFamily{"MotoyaBirch", M, 0},
    JapaneseFamily{"MotoyaAporo", G, 0},
    JapaneseFamily{"MotoyaMaru", R, 0},
    JapaneseFamily{"MotoyaLMaru", R, 0},
    // Adobe, the Heisei fonts it licenses included.
    JapaneseFamily{"KozMin", M, 0},
    JapaneseFamily{"RyoText", M, 0},
    JapaneseFamily{"RyoDisp", M, 0},
    JapaneseFamily{"TenMin", M, 0},
    JapaneseFamily{"Kazuraki", M, 0},
    JapaneseFamily{"HeiseiMin", M, 0},
    JapaneseFamily{"KozGo", G, 0},
    JapaneseFamily{"RyoGothic", G, 0},
    JapaneseFamily{"HeiseiKakuGo", G, 0},
    JapaneseFamily{"HeiseiMaruGo", R, 0},
    // Apple's own.
    JapaneseFamily{"YuMin", M, 0},
    JapaneseFamily{"YuKyo", M, 0},
    JapaneseFamily{"Klee", M, 0},
    JapaneseFamily{"ToppanBunkyuMincho", M, 0},
    JapaneseFamily{"YuGo", G, 0},
    JapaneseFamily{"Osaka", G, 0},
    JapaneseFamily{"ToppanBunkyuGothic", G, 0},
    // Microsoft's own.
    JapaneseFamily{"MS-Mincho", M, 0},
    JapaneseFamily{"MS-PMincho", M, 0},
    JapaneseFamily{"YuMincho", M, 0},
    JapaneseFamily{"BIZ-UDMinchoM", M, 500},
    JapaneseFamily{"BIZ-UDPMinchoM", M, 500},
    JapaneseFamily{"UDDigiKyokashoN", M, 0},
    JapaneseFamily{"UDDigiKyokashoNK", M, 0},
    JapaneseFamily{"UDDigiKyokashoNP", M, 0},
    JapaneseFamily{"MS-Gothic", G, 0},
    JapaneseFamily{"MS-PGothic", G, 0},
    JapaneseFamily{"MS-UIGothic", G, 0},
    JapaneseFamily{"YuGothic", G, 0},
    JapaneseFamily{"YuGothicUI", G, 0},
    JapaneseFamily{"Meiryo", G, 0},
    JapaneseFamily{"MeiryoUI", G, 0},
    JapaneseFamily{"BIZ-UDGothic", G, 0},
    JapaneseFamily{"BIZ-UDPGothic", G, 0},
    // Source Han and Noto CJK (Adobe's and Google's one design).
    JapaneseFamily{"SourceHanSerif", M, 0},
    JapaneseFamily{"SourceHanSerifJP", M, 0},
    JapaneseFamily{"NotoSerifCJKjp", M, 0},
    JapaneseFamily{"NotoSerifJP", M, 0},
    JapaneseFamily{"SourceHanSans", G, 0},
    JapaneseFamily{"SourceHanSansJP", G, 0},
    JapaneseFamily{"NotoSansCJKjp", G, 0},
    JapaneseFamily{"NotoSansJP", G, 0},
};

// The family the name begins with: all of it, or up to a dash.
const JapaneseFamily* family_of(QStringView name) {
    for (const JapaneseFamily& family : families) {
        const QLatin1String family_name(family.name);
        if (name.startsWith(family_name, Qt::CaseInsensitive) &&
            (name.size() == family_name.size() || name[family_name.size()] == u'-'))
            return &family;
    }
    return nullptr;
}

} // namespace

const JapaneseFamily* japanese_family(const QString& cid_font) {
    const QString name = without_edition(cid_font);
    if (const JapaneseFamily* family = family_of(name))
        return family;
    // Ricoh's and DynaComware's proportional forms (HGPMinchoE, DFPKaiSho) and Ricoh's S forms
    // (HGSMinchoE), a letter after the maker's.
    if ((name.startsWith(QLatin1String("HG")) || name.startsWith(QLatin1String("DF"))) &&
        name.size() > 3 && (name[2] == u'P' || name[2] == u'S'))
        return family_of(QString(name).remove(2, 1));
    return nullptr;
}
