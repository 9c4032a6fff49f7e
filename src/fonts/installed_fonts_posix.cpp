// The font files of a system whose fonts fontconfig knows of: see installed_fonts.h.

#include "fontconfig_folders.h"
#include "installed_fonts.h"

QStringList system_font_folders() {
    return fontconfig_font_folders(fontconfig_places());
}

QStringList installed_font_files() {
    return without_repeats(files_in_folders(system_font_folders()));
}
