// The machine's font files as the lookup finds them: a font installed each way a user, a font
// manager or a subscription installs one is found by the lookup of Japanese faces; fontconfig's
// configuration read for its folders; files that cannot be read passed over.
#include "installed_fonts.h"
#include "japanese_faces.h"
#include "test_support.h"

#ifndef Q_OS_WIN
#include "fontconfig_folders.h"
#endif

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// STAND_IN_FONTS has to be a macro that expands to a string literal, since QStringLiteral pastes a
// prefix onto it. The tests add "/", the font's name and ".otf" to it.
const QString stand_ins = QStringLiteral(STAND_IN_FONTS);
const QString stand_ins_missing =
    QStringLiteral("scripts/setup extracts the stand-in fonts into ~/.cache/psd2jpg");

// How a font is installed.
enum class Way {
    FontconfigFile,        // in a folder the configuration FONTCONFIG_FILE names adds
    UsersFontconfig,       // in a folder the user's fonts.conf adds, which the system's includes
    RegisteredForAllUsers, // HKLM's Fonts key names it by its full path
    RegisteredForThisUser, // HKCU's
    AddedByThisProcess,    // AddFontResourceW, for the session, not installed
    AddedByAnotherProcess, // the same by a process that holds it
};

// Compares PostScript names exactly and returns the first match. The pointer goes into the list
// passed in, so it is good only while that list lives and stays unchanged; null means that no face
// has the name.
const JapaneseFace* face_named(const JapaneseFaces& faces, const QString& postscript_name) {
    for (const JapaneseFace& face : faces.faces)
        if (face.postscript_name == postscript_name)
            return &face;
    return nullptr;
}

#ifdef Q_OS_WIN
const wchar_t* const fonts_key = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// Wine says so through an export of its ntdll that Windows' has not.
bool under_wine() {
    // Every Windows process has ntdll loaded, so asking for its handle loads nothing and leaves
    // nothing to free.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// A value under root's Fonts key for as long as it lives.
class Registration {
  public:
    // The constructor cannot return an error, so the outcome is left in status, which callers have
    // to check. Without an administrator's rights HKEY_LOCAL_MACHINE typically gives
    // ERROR_ACCESS_DENIED here, which found() turns into a skip.
    Registration(HKEY root, const QString& name, const QString& file)
        : root(root), name(name.toStdWString()) {
        HKEY key = nullptr;
        // Opens the key if it is there and creates it if not, as a user may have no Fonts key yet.
        // KEY_SET_VALUE is the one right asked for, enough to write the value and later delete it.
        status =
            RegCreateKeyExW(root, fonts_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS)
            return;
        const std::wstring data = QDir::toNativeSeparators(file).toStdWString();
        // The size is in bytes and counts the closing null, which REG_SZ data should include: a
        // path of 10 characters gives (10 + 1) * 2 = 22 bytes.
        status = RegSetValueExW(key, this->name.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(data.c_str()),
                                DWORD((data.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    // Deletes the value only if the constructor managed to write it, so a failed registration
    // leaves the registry alone. The key itself stays, even if the constructor created it.
    ~Registration() {
        HKEY key = nullptr;
        if (status == ERROR_SUCCESS &&
            RegOpenKeyExW(root, fonts_key, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, name.c_str());
            RegCloseKey(key);
        }
    }
    // A copy would delete the same value a second time, and the first of the two to go would end
    // the registration while the other still stood for it. std::optional's emplace builds the
    // object in place and needs no copy.
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    LSTATUS status = ERROR_INVALID_FUNCTION;

  private:
    HKEY root;
    std::wstring name;
};
#endif

} // namespace

// Lets a Way be stored in a test table's column and fetched again. It specialises a Qt template,
// so it has to stand outside the unnamed namespace and before the first addColumn<Way>.
Q_DECLARE_METATYPE(Way)

class TestInstalledFonts : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test pairs slots by name: found_data fills a table and found runs once for each of its
    // rows. A _data slot that is renamed alone leaves its test without rows to fetch from.
    void found_data();
    void found();
    void unreadable_passed_over_data();
    void unreadable_passed_over();
    void registered_path_data();
    void registered_path();
    void one_file_once_data();
    void one_file_once();
#ifndef Q_OS_WIN
    void fontconfig_folders_data();
    void fontconfig_folders();
#endif
};

// The fonts differ between rows because a font may outlast its row, as one added under Wine does
// until the process ends. With one font for all, face_named could return the face at an earlier
// row's path.
void TestInstalledFonts::found_data() {
    QTest::addColumn<Way>("way");
    QTest::addColumn<QString>("font"); // a stand-in of its own for each row
#ifdef Q_OS_WIN
    QTest::newRow("registered for all users by a full path, no extension")
        << Way::RegisteredForAllUsers << "HaranoAjiGothic-Medium";
    QTest::newRow("registered for this user by a full path, no extension")
        << Way::RegisteredForThisUser << "HaranoAjiGothic-Bold";
    QTest::newRow("added for the session by this process")
        << Way::AddedByThisProcess << "HaranoAjiGothic-Light";
    QTest::newRow("added for the session by another process")
        << Way::AddedByAnotherProcess << "HaranoAjiGothic-Normal";
#else
    QTest::newRow("in a folder FONTCONFIG_FILE's configuration adds")
        << Way::FontconfigFile << "HaranoAjiGothic-Medium";
    QTest::newRow("in a folder the user's fonts.conf adds")
        << Way::UsersFontconfig << "HaranoAjiGothic-Bold";
#endif
}

// A font installed that way, in a folder of its own named in Japanese, under a number without an
// extension as subscriptions name their files, is among the files and the lookup finds its face
// there.
void TestInstalledFonts::found() {
    QFETCH(Way, way);
    QFETCH(QString, font);
    // Declared before the registration, the holder and the clean-up guard, so it is destroyed
    // after them: the font is let go first and its folder deleted then. Windows does not delete a
    // file that is still in use as a font.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("フォント管理"));
    const QString file = folder + "/30117";
    // RemoveFontResourceW has to be given the same path as AddFontResourceW was, so both take this
    // string, which outlives the guard that uses it.
    const std::wstring native = QDir::toNativeSeparators(file).toStdWString();
    QVERIFY(QDir().mkpath(folder));
    QVERIFY2(QFile::copy(stand_ins + "/" + font + ".otf", file), qPrintable(stand_ins_missing));
    // What the one list that belongs to this way of installing says, checked before the lookup as
    // a whole, so that a failure shows which stage lost the font. Each row found_data makes on a
    // platform fills it or skips before it is dereferenced below; a new way has to do the same.
    std::optional<QStringList> listed_by_its_way;
#ifdef Q_OS_WIN
    std::optional<Registration> registration;
    std::optional<QProcess> holder;
    // QVERIFY, QCOMPARE and QSKIP return from the function, so the clean-up is in a guard that
    // runs on those exits too. Being declared after holder and native, it runs while both still
    // exist.
    const auto remove = qScopeGuard([&] {
        // Under Wine the font goes as the process ends, and removing it would break Wine's font
        // state for every program started after (see session_font_holder.cpp).
        if (way == Way::AddedByThisProcess && !under_wine())
            RemoveFontResourceW(native.c_str());
        // The end of its input is the holder's signal to finish, and waiting for that keeps the
        // font from lasting into the next row. If it has not ended within the limit, QProcess's
        // destructor kills it.
        if (holder) {
            holder->closeWriteChannel();
            holder->waitForFinished(hang_limit_ms);
        }
    });
    switch (way) {
    case Way::RegisteredForAllUsers:
    case Way::RegisteredForThisUser:
        registration.emplace(way == Way::RegisteredForAllUsers ? HKEY_LOCAL_MACHINE
                                                               : HKEY_CURRENT_USER,
                             font + " (OpenType)", file);
        if (registration->status == ERROR_ACCESS_DENIED)
            QSKIP("registering a font for all users takes an administrator's rights (Wine's "
                  "prefix gives them)");
        QCOMPARE(registration->status, ERROR_SUCCESS);
        listed_by_its_way = registered_font_files();
        break;
    case Way::AddedByThisProcess:
        // AddFontResourceW returns the number of fonts added, with 0 for failure.
        QVERIFY(AddFontResourceW(native.c_str()) > 0);
        listed_by_its_way = session_font_files();
        break;
    // The braces give said a scope of its own; without them the case labels below would jump past
    // its construction, which C++ does not allow.
    case Way::AddedByAnotherProcess: {
        holder.emplace();
        holder->start(QStringLiteral(SESSION_FONT_HOLDER), {QDir::toNativeSeparators(file)});
        QVERIFY2(holder->waitForStarted(hang_limit_ms), qPrintable(holder->errorString()));
        QByteArray said;
        // Output may arrive in pieces, such as "ad" and then "ded\r\n", so it is gathered until a
        // line is whole. waitForReadyRead returns false on a timeout or when the process has
        // ended, which stops the loop and lets the comparison fail with what was said so far.
        while (!said.contains('\n') && holder->waitForReadyRead(hang_limit_ms))
            said += holder->readAllStandardOutput();
        QCOMPARE(said.trimmed(), QByteArray("added"));
        listed_by_its_way = session_font_files();
        // The skip needs both the font missing and Wine. On Windows a missing font goes on to the
        // check after the switch and fails there.
        if (!listed_by_its_way->contains(file) && under_wine())
            QSKIP("Wine shares no session fonts between processes: a font another process added "
                  "with AddFontResourceW is not in GDI's list here, as it is on Windows, where "
                  "this row checks that the lookup finds it");
        break;
    }
    case Way::FontconfigFile:
    case Way::UsersFontconfig:
        break;
    }
#else
    // Declared outside the switch so that what a case puts in it lives until the lookup at the end
    // has run.
    std::optional<ScopedVariable> variable;
    switch (way) {
    case Way::FontconfigFile:
        // The temporary folder's path may hold an "&", which would break the XML if it were not
        // escaped. Without an XML declaration the file is read as UTF-8, so the Japanese folder
        // name has to be written in that encoding.
        QVERIFY(write_file(dir.filePath("fonts.conf"), "<fontconfig><dir>" +
                                                           folder.toHtmlEscaped().toUtf8() +
                                                           "</dir></fontconfig>"));
        variable.emplace("FONTCONFIG_FILE", dir.filePath("fonts.conf"));
        break;
    case Way::UsersFontconfig:
        // Debian's fonts.conf includes conf.d, whose 50-user.conf includes the user's.
        if (!qEnvironmentVariable("FONTCONFIG_FILE").isEmpty() ||
            !QFileInfo::exists("/etc/fonts/conf.d/50-user.conf"))
            QSKIP("this system's fontconfig reads no fonts.conf of the user's");
        QVERIFY(write_file(dir.filePath("config/fontconfig/fonts.conf"),
                           "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
                           "\"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n  <dir>" +
                               folder.toHtmlEscaped().toUtf8() + "</dir>\n</fontconfig>\n"));
        // The variable names the folder above fontconfig/, not the file: fontconfig adds
        // "fontconfig/fonts.conf" to it.
        variable.emplace("XDG_CONFIG_HOME", dir.filePath("config"));
        break;
    default:
        break;
    }
    // Taken in two steps, so that a configuration that was misread is told apart from a folder
    // that was not searched. The list then changes from folders to files, to fit the check shared
    // with Windows below.
    listed_by_its_way = system_font_folders();
    QVERIFY2(listed_by_its_way->contains(folder), qPrintable(listed_by_its_way->join(", ")));
    listed_by_its_way = files_in_folders(*listed_by_its_way);
#endif
    // Paths are compared as strings, so the lists have to spell the file as it is spelt here, with
    // forward slashes on Windows too, and with the Japanese folder name intact.
    QVERIFY2(listed_by_its_way->contains(file), qPrintable(listed_by_its_way->join("\n")));
    QVERIFY(installed_font_files().contains(file));
    // The lookup as a run makes it.
    JapaneseFaceLookup lookup;
    const JapaneseFace* face = face_named(lookup.faces(), font);
    QVERIFY2(face, qPrintable(font + " not found"));
    QCOMPARE(face->path, file);
}

void TestInstalledFonts::unreadable_passed_over_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("gone") << "gone";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("no font") << "no font";
    // Its tables point past its end.
    QTest::newRow("a font cut short") << "cut short";
#ifdef Q_OS_WIN
    QTest::newRow("locked by another program") << "locked";
#else
    // Opened, it would wait for a writer for ever.
    QTest::newRow("a pipe") << "pipe";
#endif
}

// A file that cannot be read as a font is passed over; the fonts after it are still found.
void TestInstalledFonts::unreadable_passed_over() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString unreadable = dir.filePath("unreadable");
    const QString good = dir.filePath("good");
    QVERIFY2(QFile::copy(stand_ins + "/HaranoAjiMincho-Medium.otf", good),
             qPrintable(stand_ins_missing));
    // A weight other than the good file's: if the locked or the shortened copy were read after
    // all, its SemiBold face would show up as a second entry.
    const QByteArray font = read_file(stand_ins + "/HaranoAjiMincho-SemiBold.otf");
    QVERIFY(!font.isEmpty());
#ifdef Q_OS_WIN
    // CreateFileW reports failure with this value and not with null, so it also serves for
    // "nothing to close". The guard closes the handle before dir is destroyed; while it is open
    // without sharing, the file could not be deleted.
    HANDLE locked = INVALID_HANDLE_VALUE;
    const auto release = qScopeGuard([&locked] {
        if (locked != INVALID_HANDLE_VALUE)
            CloseHandle(locked);
    });
#endif
    // The kind "gone" matches no branch, so nothing is made and the path leads nowhere.
    if (kind == "folder") {
        QVERIFY(QDir().mkpath(unreadable));
    } else if (kind == "no font") {
        QVERIFY(write_file(unreadable, "not a font, though registered as one"));
    } else if (kind == "cut short") {
        // The first half keeps the start of the file, where an OpenType font lists its tables with
        // their offsets: the file still looks like a font, but tables from its second half are
        // missing.
        QVERIFY(write_file(unreadable, font.first(font.size() / 2)));
    } else if (kind == "locked") {
#ifdef Q_OS_WIN
        // The whole font is written, so that the lock alone is what keeps it from being read.
        QVERIFY(write_file(unreadable, font));
        // No sharing at all, as an installer that is writing the file holds it.
        locked = CreateFileW(reinterpret_cast<const wchar_t*>(unreadable.utf16()), GENERIC_READ, 0,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(locked != INVALID_HANDLE_VALUE);
#endif
    } else if (kind == "pipe") {
#ifndef Q_OS_WIN
        QCOMPARE(mkfifo(QFile::encodeName(unreadable).constData(), 0600), 0);
#endif
    }
    const JapaneseFaces faces = japanese_faces_of({unreadable, good});
    // Name and path go into one string, so a single comparison checks the number of faces, their
    // names and their files.
    QStringList found;
    for (const JapaneseFace& face : faces.faces)
        found.append(face.postscript_name + " " + face.path);
    QCOMPARE(found, QStringList{"HaranoAjiMincho-Medium " + good});
}

void TestInstalledFonts::registered_path_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("file");
    QTest::newRow("a bare name: in the Fonts folder") << "ipag.ttf"
                                                      << "C:/Windows/Fonts/ipag.ttf";
    QTest::newRow("a name with a folder: below it") << "Shop\\ipag.ttf"
                                                    << "C:/Windows/Fonts/Shop/ipag.ttf";
    // The space inside the path and the names that begin with a dot have to survive; the last row
    // strips white space only around the value.
    QTest::newRow("a full path anywhere, no extension")
        << "C:\\Users\\Ta ro\\AppData\\Roaming\\Adobe\\CoreSync\\plugins\\livetype\\.r\\.37512"
        << "C:/Users/Ta ro/AppData/Roaming/Adobe/CoreSync/plugins/livetype/.r/.37512";
    QTest::newRow("on a share") << "\\\\nas\\fonts\\Ryumin.otf"
                                << "//nas/fonts/Ryumin.otf";
    QTest::newRow("the NT prefix, as Wine hands it") << "\\??\\Z:\\usr\\share\\fonts\\ipag.ttf"
                                                     << "Z:/usr/share/fonts/ipag.ttf";
    QTest::newRow("the long-path prefix") << "\\\\?\\D:\\Fonts\\a.otf"
                                          << "D:/Fonts/a.otf";
    // Behind the prefix, "UNC\" stands in place of a share's two leading backslashes, so cutting
    // off the prefix alone would leave a relative path, "UNC/nas/fonts/a.otf".
    QTest::newRow("a share behind the NT prefix") << "\\??\\UNC\\nas\\fonts\\a.otf"
                                                  << "//nas/fonts/a.otf";
    QTest::newRow("white space around") << " ipag.ttf  "
                                        << "C:/Windows/Fonts/ipag.ttf";
}

// Windows' values as the lookup reads them, on any system.
void TestInstalledFonts::registered_path() {
    QFETCH(QString, value);
    QFETCH(QString, file);
    // The Fonts folder is passed in, so the expected paths do not depend on where this machine has
    // Windows, or on whether it has it.
    QCOMPARE(registered_font_path(value, QStringLiteral("C:/Windows/Fonts")), file);
}

void TestInstalledFonts::one_file_once_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("kept");
    // The files need not exist, so "." and ".." have to be resolved in the text of the path:
    // "/fonts/sub/../ipag.ttf" becomes "/fonts/ipag.ttf" without a folder sub.
    QTest::newRow("one file spelt three ways")
        << QStringList{"/fonts/ipag.ttf", "/fonts/./ipag.ttf", "/fonts/sub/../ipag.ttf"}
        << QStringList{"/fonts/ipag.ttf"};
    // The order is deliberately not alphabetical: sorting to find repeats would put "/a/x.otf"
    // first and fail the row.
    QTest::newRow("the first place kept")
        << QStringList{"/b/y.otf", "/a/x.otf", "/b/y.otf"} << QStringList{"/b/y.otf", "/a/x.otf"};
#ifdef Q_OS_WIN
    // Case is ignored in comparing but not changed in the result: the first spelling is kept as it
    // was, apart from its slashes.
    QTest::newRow("names apart in case alone: one file on Windows")
        << QStringList{"C:\\Windows\\Fonts\\IPAG.TTF", "c:/windows/fonts/ipag.ttf"}
        << QStringList{"C:/Windows/Fonts/IPAG.TTF"};
#else
    QTest::newRow("names apart in case alone: two files here")
        << QStringList{"/fonts/IPAG.TTF", "/fonts/ipag.ttf"}
        << QStringList{"/fonts/IPAG.TTF", "/fonts/ipag.ttf"};
#endif
}

// Each file is read once, however many of Windows' lists name it and however they spell it.
void TestInstalledFonts::one_file_once() {
    QFETCH(QStringList, paths);
    QFETCH(QStringList, kept);
    QCOMPARE(without_repeats(paths), kept);
}

#ifndef Q_OS_WIN
void TestInstalledFonts::fontconfig_folders_data() {
    // Under the row's folder ("@"): each file's name, then "=" and what it holds, or "->" and
    // the file a link there points to.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("config_file"); // as FONTCONFIG_FILE names it
    QTest::addColumn<QStringList>("folders");
    // Wraps a row's elements in the head and root element that fontconfig's own files have. Rows
    // that need a broken file write it out without this.
    const auto config = [](const QString& body) {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
               "\"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n" +
               body + "\n</fontconfig>\n";
    };
    // The folder that the built-in configuration set up in fontconfig_folders() names. As no file
    // of a row names it, finding it alone in the result shows that the whole configuration was
    // given up for the built-in one.
    const QStringList built_in{"@/built-in"};
    // The expected folders follow the elements one by one. Prefix "relative" starts from the
    // folder of the file itself, @/etc; "cwd", "default" and no prefix all start from the working
    // folder, @/work.
    QTest::newRow("a folder as written, from home, the user's data, the file's, the working one")
        << QStringList{"etc/fonts.conf=" +
                       config("<dir>@/fonts</dir><dir>~/.fonts</dir><dir prefix=\"xdg\">fonts</dir>"
                              "<dir prefix=\"relative\">beside</dir><dir prefix=\"cwd\">here</dir>"
                              "<dir prefix=\"default\">there</dir><dir>elsewhere</dir>")}
        << "fonts.conf"
        << QStringList{"@/fonts",     "@/home/.fonts", "@/data/fonts",    "@/etc/beside",
                       "@/work/here", "@/work/there",  "@/work/elsewhere"};
    // 20-b.conf is listed before 10-a.conf so that the order has to come from sorting. The other
    // three are left out for lacking a leading digit or a final ".conf". Included folders take
    // their place where the include stands, between @/a and @/z.
    QTest::newRow("includes: a file, then a folder's numbered .conf files in order")
        << QStringList{"etc/fonts.conf=" + config("<dir>@/a</dir><include>@/more.conf</include>"
                                                  "<include>@/conf.d</include><dir>@/z</dir>"),
                       "more.conf=" + config("<dir>@/more</dir>"),
                       "conf.d/20-b.conf=" + config("<dir>@/20</dir>"),
                       "conf.d/10-a.conf=" + config("<dir>@/10</dir>"),
                       "conf.d/README=" + config("<dir>@/readme</dir>"),
                       "conf.d/x-c.conf=" + config("<dir>@/letter</dir>"),
                       "conf.d/30-c.conf.bak=" + config("<dir>@/backup</dir>")}
        << "fonts.conf" << QStringList{"@/a", "@/more", "@/10", "@/20", "@/z"};
    // @/etc, searched first, has no extra.conf, so the one in @/etc2 is taken and that in @/etc3
    // is not read as well. A name with "~" goes straight to the home folder.
    QTest::newRow("relative names: the first of FONTCONFIG_PATH that has them, then /etc/fonts")
        << QStringList{"etc/fonts.conf=" + config("<include>extra.conf</include>"
                                                  "<include>~/mine.conf</include>"),
                       "etc2/extra.conf=" + config("<dir>@/extra2</dir>"),
                       "etc3/extra.conf=" + config("<dir>@/extra3</dir>"),
                       "home/mine.conf=" + config("<dir>@/mine</dir>")}
        << "fonts.conf" << QStringList{"@/extra2", "@/mine"};
    // The same prefix means another place here: for an include "xdg" is the user's configuration
    // folder, @/config, while for a dir in the first row it is the data folder, @/data.
    QTest::newRow("the user's configuration: prefix xdg")
        << QStringList{"etc/fonts.conf=" + config("<include ignore_missing=\"yes\" prefix=\"xdg\">"
                                                  "fontconfig/fonts.conf</include>"),
                       "config/fontconfig/fonts.conf=" + config("<dir>@/user</dir>")}
        << "fonts.conf" << QStringList{"@/user"};
    QTest::newRow("FONTCONFIG_FILE by its full path")
        << QStringList{"etc/fonts.conf=" + config("<dir>@/system</dir>"),
                       "own.conf=" + config("<dir>@/own</dir>")}
        << "@/own.conf" << QStringList{"@/own"};
    // Debian's conf.d holds links into conf.avail.
    QTest::newRow("relative to a linked file: the folder of the file it links to")
        << QStringList{"etc/fonts.conf=" + config("<include>@/etc/conf.d</include>"),
                       "avail/40-shop.conf=" + config("<dir prefix=\"relative\">fonts</dir>"),
                       "etc/conf.d/40-shop.conf->@/avail/40-shop.conf"}
        << "fonts.conf" << QStringList{"@/avail/fonts"};
    QTest::newRow("an include of itself and a loop of two: each file read once")
        << QStringList{"etc/fonts.conf=" + config("<dir>@/one</dir>"
                                                  "<include>@/etc/fonts.conf</include>"
                                                  "<include>@/two.conf</include>"),
                       "two.conf=" + config("<dir>@/two</dir><include>@/etc/fonts.conf</include>")}
        << "fonts.conf" << QStringList{"@/one", "@/two"};
    // Each file names a folder and includes the next: fonts.conf gives @/0 and 1.conf gives @/1.
    // The last one, 39.conf, includes a 40.conf that does not exist, and a missing include brings
    // in the built-in configuration, so the row works only while the limit is at most 40.
    QStringList chain{"etc/fonts.conf=" + config("<dir>@/0</dir><include>@/1.conf</include>")};
    QStringList chain_folders{"@/0"};
    for (int i = 1; i < 40; ++i) {
        chain.append(
            QStringLiteral("%1.conf=").arg(i) +
            config(
                QStringLiteral("<dir>@/%1</dir><include>@/%2.conf</include>").arg(i).arg(i + 1)));
        // fonts.conf counts as the first level: a limit of 3 would keep @/0, @/1 and @/2. The
        // include beyond the limit is passed over, and the folders found up to there stay.
        if (i < max_fontconfig_include_depth)
            chain_folders.append(QStringLiteral("@/%1").arg(i));
    }
    QTest::newRow("includes followed only so deep") << chain << "fonts.conf" << chain_folders;
    // Both lists are made from the limits themselves, so the row follows a change to them. With a
    // folder limit of 3 the result would be @/0, @/1 and @/2; going past the limits does not bring
    // in the built-in configuration.
    QString many;
    QStringList kept;
    for (int i = 0; i < 2 * max_fontconfig_entries; ++i) {
        many += QStringLiteral("<dir>@/%1</dir>").arg(i);
        if (i < max_fontconfig_folders)
            kept.append(QStringLiteral("@/%1").arg(i));
    }
    QTest::newRow("more folders than are kept: the first ones")
        << QStringList{"etc/fonts.conf=" + config(many)} << "fonts.conf" << kept;
    QTest::newRow("reset-dirs: the folders before it dropped")
        << QStringList{"etc/fonts.conf=" + config("<dir>@/a</dir><reset-dirs/><dir>@/b</dir>")}
        << "fonts.conf" << QStringList{"@/b"};
    // "@/inside/" is the same folder as "@/inside" and is dropped as a repeat, which leaves the
    // first one's place. The "&" needs no escaping within CDATA and comes out as it is.
    QTest::newRow("in any element, white space around left out, the empty and the same once")
        << QStringList{"etc/fonts.conf=" +
                       config("<match><dir>\n  @/inside  \n</dir></match><dir></dir><dir>@/a</dir>"
                              "<dir>@/inside/</dir><!-- <dir>@/comment</dir> -->"
                              "<dir><![CDATA[@/a&b]]></dir>")}
        << "fonts.conf" << QStringList{"@/inside", "@/a", "@/a&b"};
    QTest::newRow("a missing include with ignore_missing: passed over")
        << QStringList{"etc/fonts.conf=" +
                       config("<dir>@/a</dir><include ignore_missing=\"yes\">@/gone.conf</include>"
                              "<include ignore_missing=\"yes\">@/gone.d</include><dir>@/b</dir>")}
        << "fonts.conf" << QStringList{"@/a", "@/b"};
    // As fontconfig, which then takes its configuration built in.
    QTest::newRow("a missing include without it: the built-in configuration")
        << QStringList{"etc/fonts.conf=" +
                       config("<dir>@/a</dir><include>@/gone.conf</include><dir>@/b</dir>")}
        << "fonts.conf" << built_in;
    // more.conf ends inside an open element. The folders read before the error, @/a and @/more,
    // are dropped too.
    QTest::newRow("an included file not well-formed: the built-in configuration")
        << QStringList{"etc/fonts.conf=" + config("<dir>@/a</dir><include>@/more.conf</include>"),
                       "more.conf=<fontconfig><dir>@/more</dir><dir>"}
        << "fonts.conf" << built_in;
    QTest::newRow("no configuration file: the built-in one")
        << QStringList{} << "fonts.conf" << built_in;
}

// The folders of a configuration, its names resolved as fontconfig resolves them: home, the
// user's data and configuration folders, the search path and the working folder are the row's.
void TestInstalledFonts::fontconfig_folders() {
    QFETCH(QStringList, files);
    QFETCH(QString, config_file);
    QFETCH(QStringList, folders);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // As a link-free path: "relative" follows the file's links.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    for (const QString& file : files) {
        const qsizetype link = file.indexOf(QLatin1String("->"));
        const qsizetype equals = file.indexOf(u'=');
        // An entry is a link only if "->" comes before the first "=". Contents may hold both: the
        // row with an XML comment has "->" within its "-->", after the "=", and is rightly written
        // as a file. The first "=" ends the name, as the XML behind it has more of them.
        if (link >= 0 && (equals < 0 || link < equals)) {
            const QString path = root + "/" + file.left(link);
            // QFile::link does not create missing folders.
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(QFile::link(file.mid(link + 2).replace("@", root), path));
        } else {
            // Every "@" in the contents becomes the row's folder, so a row cannot use the
            // character for anything else.
            QVERIFY(write_file(root + "/" + file.left(equals),
                               file.mid(equals + 1).replace("@", root).toUtf8()));
        }
    }
    // The places are passed in a struct and not through environment variables, so the rows change
    // nothing in the process and do not depend on the user's own settings.
    FontconfigPlaces places;
    places.home = root + "/home";
    places.data_home = root + "/data";
    places.config_home = root + "/config";
    places.working_folder = root + "/work";
    places.config_search = {root + "/etc", root + "/etc2", root + "/etc3"};
    places.config_file = QString(config_file).replace("@", root);
    places.built_in = "<fontconfig><dir>" + root.toUtf8() + "/built-in</dir></fontconfig>";
    for (QString& folder : folders)
        folder.replace("@", root);
    // None of the expected folders is created on disk, so the function has to give back the names
    // as configured, whether or not they exist. The comparison covers their order too.
    QCOMPARE(fontconfig_font_folders(places), folders);
}
#endif

// Makes a QCoreApplication only, so the tests run without a display, and the lookup has to work
// without a QGuiApplication. The moc file is included below because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestInstalledFonts)
#include "tst_installed_fonts.moc"
