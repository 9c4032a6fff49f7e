// What a CIDFont's name says of its design: see cid_font_names.h.

#include "cid_font_names.h"

#include "japanese_families.h"
#include "postscript_tokens.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <optional>

namespace {

// True for text that can be a font's name: no space or delimiter, printable ASCII only. Shown
// text ("Set in Ryumin-Light-H", Shift-JIS bytes) is not.
bool name_like(const QByteArray& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c > ' ' && c < 127 && !postscript_delimiter(c);
    });
}

// Adobe-Japan1 CMaps, the longer of two that end alike first.
const QStringList& japanese_cmaps() {
    static const QStringList names = [] {
        QStringList list;
        for (const char* stem : {"83pv-RKSJ",
                                 "90ms-RKSJ",
                                 "90msp-RKSJ",
                                 "90pv-RKSJ",
                                 "Add-RKSJ",
                                 "Ext-RKSJ",
                                 "78-RKSJ",
                                 "78ms-RKSJ",
                                 "RKSJ",
                                 "78-EUC",
                                 "EUC",
                                 "78",
                                 "Add",
                                 "Ext",
                                 "NWP",
                                 "UniJIS-UCS2",
                                 "UniJIS-UCS2-HW",
                                 "UniJIS-UTF8",
                                 "UniJIS-UTF16",
                                 "UniJIS-UTF32",
                                 "UniJIS2004-UTF8",
                                 "UniJIS2004-UTF16",
                                 "UniJIS2004-UTF32",
                                 "UniJISPro-UCS2",
                                 "UniJISPro-UCS2-HW",
                                 "UniJISPro-UTF8",
                                 "UniJISX0213-UTF32",
                                 "UniJISX02132004-UTF32"})
            for (const char* direction : {"-H", "-V"})
                list.append(QString::fromLatin1(stem) + QString::fromLatin1(direction));
        list.append({"Hankaku", "Hiragana", "Katakana", "Roman", "WP-Symbol", "H", "V"});
        std::stable_sort(list.begin(), list.end(),
                         [](const QString& a, const QString& b) { return a.size() > b.size(); });
        return list;
    }();
    return names;
}

// The CMaps that do not say they are Japanese: a name ends in "-H" for many reasons.
bool generic_cmap(const QString& cmap) {
    static const QSet<QString> names{"H",        "V",     "Hankaku",  "Hiragana",
                                     "Katakana", "Roman", "WP-Symbol"};
    return names.contains(cmap);
}

struct WeightWord {
    const char* word; // lower case
    int weight;
};

// The words of a weight, the Japanese foundries' letters for them, and DynaComware's and
// Iwata's two letters (DFKaiSho-Md, IwaOMinPro-Bd).
constexpr std::array<WeightWord, 37> weight_words{{
    {"thin", 100},       {"hairline", 100},  {"extralight", 200}, {"ultralight", 200},
    {"el", 200},         {"light", 300},     {"l", 300},          {"lt", 300},
    {"normal", 400},     {"regular", 400},   {"book", 400},       {"roman", 400},
    {"r", 400},          {"medium", 500},    {"m", 500},          {"md", 500},
    {"demibold", 600},   {"semibold", 600},  {"debold", 600},     {"db", 600},
    {"sb", 600},         {"bold", 700},      {"b", 700},          {"bd", 700},
    {"extrabold", 800},  {"ultrabold", 800}, {"eb", 800},         {"ub", 800},
    {"xb", 800},         {"heavy", 900},     {"h", 900},          {"hv", 900},
    {"black", 900},      {"ultra", 900},     {"u", 900},          {"extrablack", 950},
    {"ultrablack", 950},
}};

// Morisawa's classic names carry their weight in the family: FutoGoB101, FutoMinA101,
// GothicMB101 are bold, MidashiGo-MB31 and MidashiMin-MA31 bolder still.
constexpr std::array<WeightWord, 4> weight_codes{{
    {"mb31", 800},
    {"ma31", 800},
    {"b101", 700},
    {"a101", 700},
}};

std::optional<int> weight_in(const QString& part, bool family) {
    const QString lower = part.toLower();
    if (!family) {
        for (const WeightWord& word : weight_words)
            if (lower == QLatin1String(word.word))
                return word.weight;
        // Heisei's and Hiragino's W1…W9.
        if (lower.size() == 2 && lower[0] == u'w' && lower[1] >= u'1' && lower[1] <= u'9')
            return (lower[1].unicode() - u'0') * 100;
    }
    for (const WeightWord& code : weight_codes)
        if (lower.endsWith(QLatin1String(code.word)))
            return code.weight;
    return std::nullopt;
}

} // namespace

const QStringList& common_japanese_cid_fonts() {
    static const QStringList names = [] {
        QStringList list{
            "Ryumin-Light",    "GothicBBB-Medium", "FutoMinA101-Bold", "FutoGoB101-Bold",
            "MidashiMin-MA31", "MidashiGo-MB31",   "Jun101-Light",     "Jun201-Regular",
            "Jun34-Medium",    "Jun501-Bold",      "HeiseiMin-W3",     "HeiseiMin-W5",
            "HeiseiMin-W7",    "HeiseiMin-W9",     "HeiseiKakuGo-W3",  "HeiseiKakuGo-W5",
            "HeiseiKakuGo-W7", "HeiseiKakuGo-W9",  "HeiseiMaruGo-W4",  "HeiseiMaruGo-W8",
            "MS-Mincho",       "MS-PMincho",       "MS-Gothic",        "MS-PGothic",
            "MS-UIGothic",     "YuMincho-Light",   "YuMincho-Regular", "YuMincho-Demibold",
            "YuMin-Medium",    "YuMin-Demibold",   "YuGothic-Regular", "YuGothic-Medium",
            "YuGothic-Bold",   "YuGothic-Light",   "YuGo-Medium",      "YuGo-Bold",
            "Meiryo",          "Meiryo-Bold"};
        const auto add_weights = [&list](const char* family,
                                         std::initializer_list<const char*> weights) {
            for (const char* weight : weights)
                list.append(QString::fromLatin1(family) + u'-' + QString::fromLatin1(weight));
        };
        const auto morisawa = {"Light", "Regular", "Medium", "Bold", "Heavy", "Ultra"};
        const auto adobe = {"ExtraLight", "Light", "Regular", "Medium", "Bold", "Heavy"};
        for (const char* family : {"Ryumin", "ShinGo"})
            add_weights(family, morisawa);
        for (const char* family :
             {"A-OTF-RyuminPro", "A-OTF-RyuminPr6N", "A-OTF-ShinGoPro", "A-OTF-ShinGoPr6N"})
            add_weights(family, morisawa);
        for (const char* family : {"A-OTF-GothicBBBPro", "A-OTF-GothicBBBPr6N"})
            add_weights(family, {"Medium"});
        add_weights("A-OTF-MidashiGoPro", {"MB31"});
        add_weights("A-OTF-MidashiMinPro", {"MA31"});
        for (const char* family : {"A-OTF-FutoGoB101Pro", "A-OTF-FutoMinA101Pro"})
            add_weights(family, {"Bold"});
        add_weights("A-OTF-Jun101Pro", {"Light"});
        add_weights("A-OTF-Jun201Pro", {"Regular"});
        add_weights("A-OTF-Jun34Pro", {"Medium"});
        add_weights("A-OTF-Jun501Pro", {"Bold"});
        for (const char* family :
             {"KozMinPr6N", "KozMinPro", "KozMinStd", "KozGoPr6N", "KozGoPro", "KozGoStd"})
            add_weights(family, adobe);
        list.removeDuplicates();
        return list;
    }();
    return names;
}

QString japanese_cid_font(const QString& font_name) {
    // A font's name begins with a letter: "-90ms-RKSJ-H" is a CMap's name cut short.
    if (font_name.isEmpty() || !font_name[0].isLetter() || japanese_cmaps().contains(font_name))
        return {};
    for (const QString& cmap : japanese_cmaps()) {
        if (font_name.size() > cmap.size() + 1 && font_name.endsWith(cmap) &&
            font_name[font_name.size() - cmap.size() - 1] == u'-')
            return font_name.left(font_name.size() - cmap.size() - 1);
    }
    return {};
}

JapaneseStyle japanese_style(const QString& cid_font) {
    if (const JapaneseFamily* family = japanese_family(cid_font))
        return family->style;
    const auto has = [&cid_font](const char* part) {
        return cid_font.contains(QLatin1String(part), Qt::CaseInsensitive);
    };
    if (has("min") || has("serif"))
        return JapaneseStyle::Mincho;
    // Morisawa's Jun faces are rounded Gothics, named by number (Jun101, Jun501).
    if (has("maru") || has("rounded") || cid_font.startsWith(QLatin1String("Jun")) ||
        cid_font.startsWith(QLatin1String("A-OTF-Jun")))
        return JapaneseStyle::Rounded;
    return JapaneseStyle::Gothic;
}

// A name that can only be a Japanese CID-keyed font: a CIDFont with an Adobe-Japan1 CMap.
// Behind a CMap that says nothing of Japan ("-H", "-V"), the CIDFont must have a weight or
// style of its own ("GothicBBB-Medium-H", not "Arrow-H") or be one of the common ones.
bool japanese_font_name(const QByteArray& text) {
    // Every Adobe-Japan1 CMap ends so: a quick no for nearly every name of a file.
    static const std::array<QByteArrayView, 7> endings{"-H",       "-V",    "Hankaku",  "Hiragana",
                                                       "Katakana", "Roman", "WP-Symbol"};
    if (std::none_of(endings.begin(), endings.end(),
                     [&text](QByteArrayView ending) { return text.endsWith(ending); }) ||
        !name_like(text))
        return false;
    const QString name = QString::fromLatin1(text);
    const QString cid_font = japanese_cid_font(name);
    if (cid_font.isEmpty())
        return false;
    return !generic_cmap(name.mid(cid_font.size() + 1)) || cid_font.contains(u'-') ||
           common_japanese_cid_fonts().contains(cid_font);
}

int japanese_weight(const QString& cid_font) {
    const QStringList parts = without_edition(cid_font).split(u'-', Qt::SkipEmptyParts);
    // The weight comes last but for a variant's letters ("Ryumin-Light-KL"); a family that
    // carries one (HGMinchoE) has it where the name has none after the family.
    for (qsizetype i = parts.size() - 1; i > 0; --i)
        if (const std::optional<int> weight = weight_in(parts[i], false))
            return *weight;
    if (const JapaneseFamily* family = japanese_family(cid_font); family && family->weight > 0)
        return family->weight;
    if (!parts.isEmpty())
        if (const std::optional<int> weight = weight_in(parts[0], true))
            return *weight;
    return 400;
}

std::pair<QStringView, QStringView> edition_less_parts(QStringView name) {
    // Morisawa's OpenType fonts as Illustrator names them, and Fontworks' as they name them.
    for (const char* maker : {"A-OTF-", "FOT-"}) {
        const QLatin1String prefix(maker);
        if (name.startsWith(prefix))
            name = name.mid(prefix.size());
    }
    const qsizetype dash = name.indexOf(u'-');
    const qsizetype family_end = dash < 0 ? name.size() : dash;
    QStringView family = name.left(family_end);
    for (const char* edition : {"Pr6N", "Pr6", "Pr5N", "Pr5", "ProN", "Pro", "StdN", "Std"}) {
        const QLatin1String suffix(edition);
        if (family.size() > suffix.size() && family.endsWith(suffix)) {
            family.chop(suffix.size());
            break;
        }
    }
    return {family, name.mid(family_end)};
}

QString without_edition(const QString& cid_font) {
    const auto [family, rest] = edition_less_parts(cid_font);
    return family.toString() + rest.toString();
}
