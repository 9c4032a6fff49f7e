#pragma once

#include <QProcessEnvironment>
#include <QString>

// The converter shipped in "bin" beside the executable, or the bare name "magick" that the
// system's program search resolves at each launch.
QString resolve_magick_path();

// As above for an executable in base_folder.
QString resolve_magick_path_in(const QString& base_folder);

// The environment the converter runs in. A Ghostscript shipped as ghostscript/gsdll64.dll beside
// a shipped converter is named to it in MAGICK_GHOSTSCRIPT_PATH, where ImageMagick for Windows
// looks before the registry; otherwise the system's own Ghostscript, and the variable as the
// user set it, are left alone.
QProcessEnvironment
converter_environment(const QString& magick_path,
                      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

// Whether the converter's Ghostscript finds a font map named in GS_LIB from any working folder.
// Every Ghostscript outside Windows does, and so does the one shipped beside the converter for
// Windows. Another for Windows may not: one built with MinGW as it comes splits the search
// path at a drive's colon and looks for the rest on the working folder's drive.
bool font_map_found_from_any_folder(const QString& magick_path);

// The CMYK profile the converter's Ghostscript draws a CMYK page with (its default_cmyk.icc), or
// empty where it is not known. On Windows only the Ghostscript shipped beside the converter is
// known, with the profile shipped beside it; elsewhere the system's, as its package installs it.
QString ghostscript_cmyk_profile_path(const QString& magick_path);
