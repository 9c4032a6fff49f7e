#pragma once

#include <QString>
#include <QStringList>

// Every font file the machine has for this user, wherever it lies and whatever it is named: the
// files the Japanese faces are looked for in. Font managers and subscriptions keep their files in
// folders of their own, often without an extension, so a file is listed whatever its name, and
// what it holds is read from its own tables later; a file that is no font is passed over there.

// No more files than this are listed, however many a folder holds (a fonts.conf may name "/").
constexpr qsizetype max_font_files = 50'000;

// The folders fonts are installed in, each with its sub-folders: on Windows the system's Fonts
// folder, then the user's own (where "Install for me" puts a font); elsewhere the folders
// fontconfig is configured with.
QStringList system_font_folders();

// Every font file, each once, in this order: those in the folders above; on Windows then those
// registered for all users and for this user, those active for the session (GDI's list, fonts a
// font manager added without installing them among them) and those in DirectWrite's system font
// set (where Adobe Fonts' are).
QStringList installed_font_files();

// The files in the folders and their sub-folders, hidden ones too, sorted within each folder, at
// most max_font_files.
QStringList files_in_folders(const QStringList& folders);

// Each file once, at its first place, as a clean path with forward slashes: two paths are the
// same file when their clean forms match, regardless of case on Windows. At most max_font_files.
QStringList without_repeats(const QStringList& paths);

// The file a value under a Fonts registry key names, with forward slashes: a full path as it is, a
// bare name (or one relative to it) in the Fonts folder.
QString registered_font_path(const QString& value, const QString& fonts_folder);

// A path as Windows' font APIs hand it, as a plain one with forward slashes: without the NT prefix
// ("\??\", which Wine hands before its drive Z:) or the long-path one ("\\?\"), a share's "UNC\"
// turned back to "\\".
QString plain_font_path(const QString& path);

#ifdef Q_OS_WIN
// The files the Fonts keys of HKLM and HKCU name, in that order.
QStringList registered_font_files();
// The files of the fonts GDI lists for this session: those installed, and those a program added
// with AddFontResource without installing them.
QStringList session_font_files();
// The files of DirectWrite's system font set.
QStringList directwrite_font_files();
#endif
