// The font files Windows has for this user: see installed_fonts.h.

#include "installed_fonts.h"

#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <utility>
#include <vector>

#include <windows.h>

#include <dwrite_3.h>

namespace {

// However much Windows lists, no more than this is asked of it.
constexpr DWORD max_registry_values = 100'000;
// Reached when add_family returns 0, which ends GDI's enumeration early; the names gathered so far
// are still used.
constexpr qsizetype max_families = 20'000;
// Each style costs a GDI font and a DirectWrite face in files_of_style, so this bounds the work
// one family can cause.
constexpr std::size_t max_styles_per_family = 64;
// A path, and a registry value's name, are no longer than this.
constexpr UINT32 max_path_length = 32'767;
// Counted without the ending null, so the buffer made from it in registered_under is one longer.
constexpr DWORD max_value_name_length = 16'383;

// The deleter for Held: it gives back one COM reference. unique_ptr does not call it for a null
// pointer, so an empty Held needs no check here.
struct Release {
    void operator()(IUnknown* object) const { object->Release(); }
};
// Owns one reference and adds none, so a pointer a COM call hands out is wrapped exactly once,
// straight after the call succeeded; every early return below then releases it.
template <typename Interface> using Held = std::unique_ptr<Interface, Release>;

// Asks for the factory by its interface's id, so a Windows whose DirectWrite lacks that interface
// yields null here, and callers must test for it.
template <typename Factory> Held<Factory> shared_factory() {
    IUnknown* made = nullptr;
    // The object comes back as the interface asked for, only typed as IUnknown, which is why the
    // static_cast below is enough.
    if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(Factory), &made)))
        return nullptr;
    return Held<Factory>(static_cast<Factory*>(made));
}

// The first of Qt's font locations, used as the base for bare file names in the registry; an empty
// string where Qt lists none.
QString fonts_folder() {
    return QStandardPaths::standardLocations(QStandardPaths::FontsLocation).value(0);
}

// Replaces environment variables in a REG_EXPAND_SZ value, such as %windir%\Fonts\a.ttf. Gives an
// empty string on failure, which the caller skips.
QString expanded(const QString& value) {
    const std::wstring unexpanded = value.toStdWString();
    std::vector<wchar_t> out(max_path_length + 1);
    const DWORD length =
        ExpandEnvironmentStringsW(unexpanded.c_str(), out.data(), DWORD(out.size()));
    // 0 means failure, and a length above the buffer's size is the room that would have been
    // needed, with nothing usable written.
    if (length == 0 || length > out.size())
        return {};
    // The returned length counts the ending null, so one is taken off.
    return QString::fromWCharArray(out.data(), qsizetype(length) - 1);
}

// Lists the files named by one hive's Fonts key, in the order the registry enumerates them. A key
// that cannot be opened, such as one that does not exist, counts as no fonts.
QStringList registered_under(HKEY root, const QString& fonts) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    QStringList files;
    std::vector<wchar_t> name(max_value_name_length + 1);
    std::vector<wchar_t> data(max_path_length + 1);
    for (DWORD i = 0; i < max_registry_values; ++i) {
        // Both sizes go in as the room available and come back as what was written, so they are
        // set anew for each value; otherwise a short value would shrink the room for the next. The
        // name's is in characters, the data's in bytes.
        DWORD name_length = DWORD(name.size());
        DWORD type = 0;
        DWORD data_size = DWORD(data.size() * sizeof(wchar_t));
        const LSTATUS status = RegEnumValueW(key, i, name.data(), &name_length, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &data_size);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        // A value longer than any path (ERROR_MORE_DATA) is no font's.
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
            continue;
        // The data need not end in a null, or may end in several.
        QString value = QString::fromWCharArray(data.data(), data_size / sizeof(wchar_t));
        if (const qsizetype end = value.indexOf(QChar(0)); end >= 0)
            value.truncate(end);
        // Done after the cut at the first null, so only the text of the value is expanded.
        if (type == REG_EXPAND_SZ)
            value = expanded(value);
        if (!value.trimmed().isEmpty())
            files.append(registered_font_path(value, fonts));
    }
    RegCloseKey(key);
    return files;
}

// The file a DirectWrite font file object stands for, where it is a file on a disk.
QString path_of(IDWriteFontFile& file) {
    // The key points into memory the file object owns, so the caller must hold the file until this
    // function returns.
    const void* key = nullptr;
    UINT32 key_size = 0;
    IDWriteFontFileLoader* loader = nullptr;
    if (FAILED(file.GetReferenceKey(&key, &key_size)) || FAILED(file.GetLoader(&loader)))
        return {};
    const Held<IDWriteFontFileLoader> held_loader(loader);
    // A font a program made from memory or a stream of its own has no file.
    IDWriteLocalFontFileLoader* local = nullptr;
    if (FAILED(loader->QueryInterface(__uuidof(IDWriteLocalFontFileLoader),
                                      reinterpret_cast<void**>(&local))))
        return {};
    const Held<IDWriteLocalFontFileLoader> held_local(local);
    // The length leaves out the ending null, but the second call needs room for it: a path of 20
    // characters is read into 21.
    UINT32 length = 0;
    if (FAILED(local->GetFilePathLengthFromKey(key, key_size, &length)) || length == 0 ||
        length > max_path_length)
        return {};
    std::vector<WCHAR> path(length + 1);
    if (FAILED(local->GetFilePathFromKey(key, key_size, path.data(), length + 1)))
        return {};
    return plain_font_path(QString::fromWCharArray(path.data(), length));
}

// The files one face is made of. The first GetFiles call, given no array, only reports the count;
// the second fills the array, and each pointer it stores carries a reference to be released.
QStringList files_of(IDWriteFontFace& face) {
    UINT32 count = 0;
    if (FAILED(face.GetFiles(&count, nullptr)) || count == 0 || count > 16)
        return {};
    std::vector<IDWriteFontFile*> files(count, nullptr);
    if (FAILED(face.GetFiles(&count, files.data())))
        return {};
    QStringList paths;
    for (IDWriteFontFile* file : files) {
        if (!file)
            continue;
        const Held<IDWriteFontFile> held(file);
        if (const QString path = path_of(*file); !path.isEmpty())
            paths.append(path);
    }
    return paths;
}

// The length is bounded by the array's size, so a name filling all of lfFaceName without a null is
// not read past its end.
QString face_name(const LOGFONTW& font) {
    return QString::fromWCharArray(font.lfFaceName, wcsnlen(font.lfFaceName, LF_FACESIZE));
}

// What add_family gathers: names keeps the order GDI lists them in, and seen makes the test for
// repeats quick. Repeats are normal, as GDI reports a family once for each character set it
// covers.
struct Families {
    QStringList names;
    QSet<QString> seen;
};

// GDI's callback for each font listed; context carries the Families object the caller passed,
// which must outlive the enumeration.
int CALLBACK add_family(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM context) {
    Families& families = *reinterpret_cast<Families*>(context);
    const QString name = face_name(*font);
    // A raster font has no file DirectWrite reads; "@" names the vertical face of a family,
    // from the same file.
    if (!(type & RASTER_FONTTYPE) && !name.isEmpty() && !name.startsWith(u'@') &&
        !families.seen.contains(name)) {
        families.seen.insert(name);
        families.names.append(name);
    }
    // Nonzero asks GDI for the next font, 0 stops it.
    return families.names.size() < max_families;
}

// A family's styles, each weight and slant once: its other character sets are the same font.
struct Styles {
    std::vector<LOGFONTW> fonts;
    QSet<std::pair<LONG, BYTE>> seen;
};

// Keeps the first LOGFONTW of each weight and slant. A family listed at 400 upright for two
// character sets gives one entry; 400 italic gives another.
int CALLBACK add_style(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM context) {
    Styles& styles = *reinterpret_cast<Styles*>(context);
    const std::pair style{font->lfWeight, font->lfItalic};
    if (!(type & RASTER_FONTTYPE) && !styles.seen.contains(style)) {
        styles.seen.insert(style);
        styles.fonts.push_back(*font);
    }
    return styles.fonts.size() < max_styles_per_family;
}

// The files of the font GDI draws for style.
QStringList files_of_style(HDC dc, IDWriteGdiInterop& interop, const LOGFONTW& style) {
    // Goes through GDI's own font choice: the style is made a font, selected into dc, and
    // DirectWrite is asked which face that is. Any failure gives an empty list.
    const HFONT font = CreateFontIndirectW(&style);
    if (!font)
        return {};
    const HGDIOBJ before = SelectObject(dc, font);
    QStringList files;
    IDWriteFontFace* face = nullptr;
    // Reads whichever font is selected in dc at this moment, so SelectObject has to come first.
    if (SUCCEEDED(interop.CreateFontFaceFromHdc(dc, &face))) {
        const Held<IDWriteFontFace> held(face);
        files = files_of(*face);
    }
    // The earlier font goes back before the deletion, since GDI does not delete a font still
    // selected into a device context.
    SelectObject(dc, before);
    DeleteObject(font);
    return files;
}

} // namespace

QStringList system_font_folders() {
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
    // Fonts installed for one user only.
    const QString local = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!local.isEmpty())
        folders.append(local + QStringLiteral("/Microsoft/Windows/Fonts"));
    folders.removeDuplicates();
    return folders;
}

QStringList registered_font_files() {
    const QString fonts = fonts_folder();
    // The order matters: without_repeats keeps a file at its first place, so fonts for all users
    // come before this user's.
    return registered_under(HKEY_LOCAL_MACHINE, fonts) + registered_under(HKEY_CURRENT_USER, fonts);
}

QStringList session_font_files() {
    const Held<IDWriteFactory> factory = shared_factory<IDWriteFactory>();
    IDWriteGdiInterop* interop = nullptr;
    if (!factory || FAILED(factory->GetGdiInterop(&interop)))
        return {};
    const Held<IDWriteGdiInterop> held_interop(interop);
    const HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return {};
    // An empty face name with DEFAULT_CHARSET makes GDI list every family in every character set.
    LOGFONTW every_family{};
    every_family.lfCharSet = DEFAULT_CHARSET;
    Families families;
    EnumFontFamiliesExW(dc, &every_family, add_family, reinterpret_cast<LPARAM>(&families), 0);
    QStringList files;
    for (const QString& family : std::as_const(families.names)) {
        LOGFONTW wanted{};
        wanted.lfCharSet = DEFAULT_CHARSET;
        // toWCharArray writes no ending null. At most 31 of the 32 characters are filled, so the
        // zero from the initialisation above ends the name.
        family.left(LF_FACESIZE - 1).toWCharArray(wanted.lfFaceName);
        Styles styles;
        EnumFontFamiliesExW(dc, &wanted, add_style, reinterpret_cast<LPARAM>(&styles), 0);
        for (const LOGFONTW& style : styles.fonts)
            files.append(files_of_style(dc, *interop, style));
        // Tested after a whole family, so the list may run somewhat past the limit;
        // without_repeats makes the final cut.
        if (files.size() >= max_font_files)
            break;
    }
    DeleteDC(dc);
    return files;
}

QStringList directwrite_font_files() {
    // IDWriteFactory3 is missing from older Windows; the list is then empty and the other sources
    // still count.
    const Held<IDWriteFactory3> factory = shared_factory<IDWriteFactory3>();
    IDWriteFontSet* set = nullptr;
    if (!factory || FAILED(factory->GetSystemFontSet(&set)))
        return {};
    const Held<IDWriteFontSet> held_set(set);
    const UINT32 count = std::min<UINT32>(set->GetFontCount(), UINT32(max_font_files));
    QStringList files;
    // Goes by face, not by file: a collection holding four faces gives its path four times, which
    // without_repeats later reduces to one. A face whose reference or file cannot be had is
    // skipped without ending the loop.
    for (UINT32 i = 0; i < count; ++i) {
        IDWriteFontFaceReference* reference = nullptr;
        if (FAILED(set->GetFontFaceReference(i, &reference)))
            continue;
        const Held<IDWriteFontFaceReference> held_reference(reference);
        IDWriteFontFile* file = nullptr;
        if (FAILED(reference->GetFontFile(&file)))
            continue;
        const Held<IDWriteFontFile> held_file(file);
        if (const QString path = path_of(*file); !path.isEmpty())
            files.append(path);
    }
    return files;
}

QStringList installed_font_files() {
    return without_repeats(files_in_folders(system_font_folders()) + registered_font_files() +
                           session_font_files() + directwrite_font_files());
}
