// What a name written into PostScript may hold: see postscript_tokens.h.

#include "postscript_tokens.h"

#include <algorithm>

bool plain_postscript_name_character(QChar c) {
    const char16_t code = c.unicode();
    return code > ' ' && code < 127 && code != '\\' &&
           !postscript_delimiter(static_cast<char>(code));
}

bool plain_postscript_name(QStringView name) {
    return !name.isEmpty() && name.size() <= 127 &&
           std::all_of(name.begin(), name.end(), plain_postscript_name_character);
}
