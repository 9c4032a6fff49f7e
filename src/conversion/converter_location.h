#pragma once

#include <QString>

// The converter shipped in "bin" beside the executable, or the bare name "magick" that the
// system's program search resolves at each launch.
QString resolve_magick_path();

// As above for an executable in base_folder.
QString resolve_magick_path_in(const QString& base_folder);
