// Reading fontconfig's configuration for its font folders: see fontconfig_folders.h.

#include "fontconfig_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

namespace {

// Any other element, the fontconfig root among them, gives nothing; the caller then goes on to the
// next start element, so entries nested inside it are still found.
std::optional<FontconfigEntry::Kind> kind_of(QStringView element) {
    using Kind = FontconfigEntry::Kind;
    if (element == u"dir")
        return Kind::Dir;
    if (element == u"include")
        return Kind::Include;
    if (element == u"reset-dirs")
        return Kind::ResetDirs;
    return std::nullopt;
}

// "~" and "~/…" in the home folder, as fontconfig takes them.
QString at_home(const QString& path, const QString& home) {
    // Dropping only the tilde keeps the slash: "~/fonts" with home "/home/a" gives
    // "/home/a/fonts". Something like "~other/fonts" comes back unchanged.
    if (path == u"~" || path.startsWith(QLatin1String("~/")))
        return home + path.mid(1);
    return path;
}

// The folder goes in front even of an absolute path: "/a" and "/b" give "/a/b".
QString joined(const QString& folder, const QString& path) {
    return QDir::cleanPath(folder + u'/' + path);
}

// Walks the configuration depth first, in document order, adding to one list of folders as it
// goes. The list, the files seen and their count last as long as the object, so each object serves
// one reading.
class ConfigurationReading {
  public:
    explicit ConfigurationReading(const FontconfigPlaces& places) : places(places) {}

    // Nothing where the configuration is broken.
    std::optional<QStringList> read() {
        const QString file = config_file(places.config_file);
        // An empty name means no search folder had the file, which counts as broken too.
        if (file.isEmpty() || !read_file(file, 0))
            return std::nullopt;
        // Keeps the first of equal folders. This runs only at the end, so duplicates count towards
        // max_fontconfig_folders during the walk.
        folders.removeDuplicates();
        return folders;
    }

    QStringList read_built_in() {
        // There is no file here to be relative to, so the working folder stands in. The result is
        // ignored: whatever folders were gathered are the answer.
        read_entries(fontconfig_file(places.built_in).entries, places.working_folder, 0);
        folders.removeDuplicates();
        return folders;
    }

  private:
    // A configuration file's name as fontconfig finds it: from home, as it is when absolute,
    // else in the first folder of the search that has it.
    QString config_file(const QString& name) const {
        if (name.startsWith(u'~'))
            return at_home(name, places.home);
        if (QDir::isAbsolutePath(name))
            return name;
        for (const QString& folder : places.config_search)
            if (const QString path = joined(folder, name); QFileInfo::exists(path))
                return path;
        return {};
    }

    // False where fontconfig would find the configuration broken.
    bool read_file(const QString& path, int depth) {
        const QFileInfo info(path);
        if (!info.exists())
            return false;
        if (!info.isDir())
            return read_one(path, depth);
        // A folder's files whose names start with a digit and end in ".conf", in order.
        QStringList names;
        for (const QString& name : QDir(path).entryList(QDir::Files | QDir::Hidden))
            if (name[0] >= u'0' && name[0] <= u'9' && name.endsWith(QLatin1String(".conf")))
                names.append(name);
        // Order matters, since a reset-dirs in one file clears what earlier files added. Names
        // compare as text: "10-a.conf" comes before "9-b.conf".
        std::sort(names.begin(), names.end());
        bool whole = true;
        // read_one stands left of the && so that a broken file does not keep the later ones from
        // being read.
        for (const QString& name : names)
            whole = read_one(joined(path, name), depth) && whole;
        return whole;
    }

    bool read_one(const QString& path, int depth) {
        // Each file once: an include of itself, or two of each other, end there.
        const QString real = QFileInfo(path).canonicalFilePath();
        // A path that resolves to nothing, a file already read and one past the limit are skipped
        // without making the configuration broken.
        if (real.isEmpty() || seen.contains(real) || files_read >= max_fontconfig_files)
            return true;
        // Opening a FIFO would wait for a writer.
        if (!QFileInfo(real).isFile())
            return false;
        // Marked before its entries are followed; marked afterwards, a file including itself would
        // be entered again.
        seen.insert(real);
        ++files_read;
        QFile file(real);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // Entries found before an XML error are still applied, and only then is the file reported
        // broken. They stay in the list if an include with ignore_missing led here.
        const FontconfigFile read = fontconfig_file(file.read(max_fontconfig_file_size));
        // "relative" is the folder of the file itself, a link followed (conf.d's files are
        // links into conf.avail).
        return read_entries(read.entries, QFileInfo(real).path(), depth) && !read.broken;
    }

    bool read_entries(const QList<FontconfigEntry>& entries, const QString& own_folder, int depth) {
        bool whole = true;
        for (const FontconfigEntry& entry : entries) {
            switch (entry.kind) {
            case FontconfigEntry::Kind::Dir:
                add_folder(entry, own_folder);
                break;
            case FontconfigEntry::Kind::Include:
                // Includes nested too deep are passed over silently, not treated as broken.
                if (depth + 1 < max_fontconfig_include_depth)
                    whole = include(entry, depth + 1) && whole;
                break;
            case FontconfigEntry::Kind::ResetDirs:
                // Drops the folders from every file read so far, not just this one; dir entries
                // that follow are added as usual. The files stay marked as seen, so they are not
                // read again.
                folders.clear();
                break;
            }
        }
        return whole;
    }

    void add_folder(const FontconfigEntry& entry, const QString& own_folder) {
        if (folders.size() >= max_fontconfig_folders)
            return;
        QString path = entry.path;
        // The prefix is applied before the tilde is looked at, so "~" counts only at the start of
        // the resulting path. With "cwd", "default" or no prefix, a relative path falls through to
        // the working folder below.
        if (entry.prefix == u"xdg")
            path = joined(places.data_home, path);
        else if (entry.prefix == u"relative")
            path = joined(own_folder, path);
        path = at_home(path, places.home);
        if (!QDir::isAbsolutePath(path))
            path = joined(places.working_folder, path);
        folders.append(QDir::cleanPath(path));
    }

    bool include(const FontconfigEntry& entry, int depth) {
        const QString name =
            entry.prefix == u"xdg" ? joined(places.config_home, entry.path) : entry.path;
        const QString path = config_file(name);
        const bool whole = !path.isEmpty() && read_file(path, depth);
        // ignore_missing forgives a file that is there but broken as well as one that is absent.
        return whole || entry.ignore_missing;
    }

    // Held by reference: the places must outlive this object.
    const FontconfigPlaces& places;
    QStringList folders;
    QSet<QString> seen;
    int files_read = 0;
};

} // namespace

FontconfigFile fontconfig_file(QByteArrayView xml) {
    FontconfigFile file;
    // Qt 6.4's reader takes no view; a raw QByteArray copies nothing.
    QXmlStreamReader reader(
        QByteArray::fromRawData(xml.data(), std::min(xml.size(), max_fontconfig_file_size)));
    // Stopping at the entry limit leaves the rest unparsed, so an error further on does not mark
    // the file broken.
    while (file.entries.size() < max_fontconfig_entries && !reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const std::optional<FontconfigEntry::Kind> kind = kind_of(reader.name());
        if (!kind)
            continue;
        FontconfigEntry entry;
        entry.kind = *kind;
        // Taken before readElementText, which moves the reader on to the end of the element.
        const QXmlStreamAttributes attributes = reader.attributes();
        const QStringView prefix = attributes.value(QLatin1String("prefix"));
        // An unknown prefix is left empty, and so is treated as none.
        for (const char* known : {"xdg", "relative", "cwd", "default"})
            if (prefix == QLatin1String(known))
                entry.prefix = prefix.toString();
        entry.ignore_missing = attributes.value(QLatin1String("ignore_missing")) == u"yes";
        entry.path = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        // The element was cut short, so its path may be incomplete: the entry is dropped, while
        // those before it stay.
        if (reader.hasError())
            break;
        // A reset needs no path, so it is kept apart from the check that drops entries with an
        // empty one.
        if (*kind == FontconfigEntry::Kind::ResetDirs) {
            entry.path.clear();
            file.entries.append(entry);
        } else if (!entry.path.isEmpty() && entry.path.size() <= max_fontconfig_path_length) {
            file.entries.append(entry);
        }
    }
    file.broken = reader.hasError();
    return file;
}

FontconfigPlaces fontconfig_places() {
    FontconfigPlaces places;
    places.home = QDir::homePath();
    const auto xdg = [&places](const char* variable, const char* otherwise) {
        // An unset, empty or relative value is not absolute, so the default below home is used.
        const QString value = qEnvironmentVariable(variable);
        return QDir::isAbsolutePath(value) ? value : places.home + QLatin1String(otherwise);
    };
    places.data_home = xdg("XDG_DATA_HOME", "/.local/share");
    places.config_home = xdg("XDG_CONFIG_HOME", "/.config");
    places.working_folder = QDir::currentPath();
    // These folders come before /etc/fonts, so a configuration file found in one of them wins.
    places.config_search = qEnvironmentVariable("FONTCONFIG_PATH").split(u':', Qt::SkipEmptyParts);
    places.config_search.append(QStringLiteral("/etc/fonts"));
    places.config_file = qEnvironmentVariable("FONTCONFIG_FILE", QStringLiteral("fonts.conf"));
    // Debian's fontconfig's, built in.
    places.built_in = "<fontconfig><dir>/usr/share/fonts</dir><dir prefix=\"xdg\">fonts</dir>"
                      "<include ignore_missing=\"yes\">/etc/fonts/conf.d</include>"
                      "<include ignore_missing=\"yes\" prefix=\"xdg\">fontconfig/conf.d</include>"
                      "<include ignore_missing=\"yes\" prefix=\"xdg\">fontconfig/fonts.conf"
                      "</include></fontconfig>";
    return places;
}

QStringList fontconfig_font_folders(const FontconfigPlaces& places) {
    // A sound configuration that names no folders gives an empty list, not the built-in one.
    if (std::optional<QStringList> folders = ConfigurationReading(places).read())
        return *folders;
    // A new object, so nothing the failed reading gathered or marked as seen carries over.
    return ConfigurationReading(places).read_built_in();
}
