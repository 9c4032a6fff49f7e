#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// The font folders fontconfig is configured with, read from its configuration files as fontconfig
// reads them (fonts.conf and what it includes), with Qt's XML reader: Qt Core only, no library of
// fontconfig's. Anyone may write a fonts.conf (~/.config/fontconfig), so the reading holds against
// any bytes: linear in what it reads, each file read up to a limit, includes followed to a depth
// and a number of files, a bounded number of folders kept.

// A file is read up to this many bytes (Debian's largest is a few KiB); no more than this many
// entries are kept of one file, this many files are read in all, includes followed this deep and
// this many folders kept.
constexpr qsizetype max_fontconfig_file_size = 1024 * 1024;
constexpr qsizetype max_fontconfig_entries = 1024;
constexpr int max_fontconfig_files = 512;
constexpr int max_fontconfig_include_depth = 16;
constexpr qsizetype max_fontconfig_folders = 256;
// A longer name is no folder of any system's.
constexpr qsizetype max_fontconfig_path_length = 4096;

// One element of a configuration file that says where fonts are: <dir>, <include>, <reset-dirs/>.
struct FontconfigEntry {
    enum class Kind { Dir, Include, ResetDirs };
    Kind kind = Kind::Dir;
    QString path; // as written, without the white space around it
    // The attribute where it is one fontconfig knows ("xdg", "relative", "cwd", "default"); empty
    // for none or another, which fontconfig takes as the default.
    QString prefix;
    bool ignore_missing = false;
    bool operator==(const FontconfigEntry&) const = default;
};

struct FontconfigFile {
    QList<FontconfigEntry> entries;
    // Not well-formed XML (cut at the size limit included): fontconfig then takes its built-in
    // configuration instead of the whole one.
    bool broken = false;
};

// The entries of one configuration file, in order, wherever they lie in it (fontconfig reads a
// <dir> inside any element alike), each with a path of at most max_fontconfig_path_length
// characters (an empty or longer one is left out), at most max_fontconfig_entries. A broken file
// keeps what came before the break.
FontconfigFile fontconfig_file(QByteArrayView xml);

// Where fontconfig's relative names lead.
struct FontconfigPlaces {
    QString home;              // "~"
    QString data_home;         // <dir prefix="xdg">: $XDG_DATA_HOME, else ~/.local/share
    QString config_home;       // <include prefix="xdg">: $XDG_CONFIG_HOME, else ~/.config
    QString working_folder;    // a relative <dir> without a prefix or with "default" or "cwd"
    QStringList config_search; // a relative file name: $FONTCONFIG_PATH's folders, then /etc/fonts
    QString config_file;       // $FONTCONFIG_FILE, else fonts.conf
    // What fontconfig takes where the configuration is broken.
    QByteArray built_in;
};

// The places as this process's environment gives them.
FontconfigPlaces fontconfig_places();

// The font folders of the configuration, in its order, each once, includes followed: files and
// folders of numbered ".conf" files, each file once. Where the configuration is broken (its file
// missing or not well-formed, or an include without ignore_missing="yes" missing or broken), those
// of the built-in one, as fontconfig does.
QStringList fontconfig_font_folders(const FontconfigPlaces& places);
