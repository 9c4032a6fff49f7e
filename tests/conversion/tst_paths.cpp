// Reading and joining paths, as POSIX and as Windows.

#include "paths.h"

#include <QDir>
#include <QTest>

// Table-driven Qt Test checks for the path functions: splitting off name, extension and stem,
// swapping in .jpg, joining, choosing an output path, comparing two paths and finding a root. Qt
// Test runs each slot ending in _data first to fill a table, then runs its partner once per row,
// where QFETCH reads the columns by name. The path style is a column like the others, so Windows
// rules are tested on whatever system runs the program. That column is why PathStyle has to be
// known to Qt's meta-type system.
Q_DECLARE_METATYPE(PathStyle)

class TestPaths : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test finds these slots through the meta-object and pairs them by name, so a test and its
    // _data slot must be renamed together and stay private slots.
    void parts_data();
    void parts();
    void join_data();
    void join();
    void jpg_path_data();
    void jpg_path();
    void identity_data();
    void identity();
    void root_data();
    void root();
};

// Values in a row are matched to columns by position, so their order and types must follow the
// addColumn calls. String literals are stored as QString.
void TestPaths::parts_data() {
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("jpg");

    const auto posix = PathStyle::Posix;
    const auto win = PathStyle::Windows;
    QTest::newRow("posix plain") << posix << "/a/b/Cover.PSD"
                                 << "Cover.PSD"
                                 << ".PSD"
                                 << "Cover"
                                 << "/a/b/Cover.jpg";
    // Only the last dot splits the name: "a.b.psd" gives stem "a.b" and extension ".psd".
    QTest::newRow("posix two dots") << posix << "a.b.psd"
                                    << "a.b.psd"
                                    << ".psd"
                                    << "a.b"
                                    << "a.b.jpg";
    // A leading dot starts no extension. The whole name is then the stem, so ".jpg" is appended
    // rather than replacing anything.
    QTest::newRow("posix .psd alone") << posix << "/x/.psd"
                                      << ".psd"
                                      << ""
                                      << ".psd"
                                      << "/x/.psd.jpg";
    // The last dot here is at index 1, so testing only for a dot at index 0 would wrongly yield
    // ".eps". A stem made of nothing but dots also means no extension.
    QTest::newRow("posix dots only before") << posix << "/x/..eps"
                                            << "..eps"
                                            << ""
                                            << "..eps"
                                            << "/x/..eps.jpg";
    // The dot belongs to the folder "x.d". Searching the full path for the last dot would cut it
    // at "/x".
    QTest::newRow("posix no extension") << posix << "/x.d/name"
                                        << "name"
                                        << ""
                                        << "name"
                                        << "/x.d/name.jpg";
    // With nothing after the last separator all three parts are empty, and the .jpg path is just
    // the folder text plus ".jpg".
    QTest::newRow("posix trailing separator") << posix << "/x/y/"
                                              << ""
                                              << ""
                                              << ""
                                              << "/x/y/.jpg";
    QTest::newRow("posix backslash is a character") << posix << "/x/a\\b.eps"
                                                    << "a\\b.eps"
                                                    << ".eps"
                                                    << "a\\b"
                                                    << "/x/a\\b.jpg";
    QTest::newRow("windows backslash") << win << "C:\\d\\f.psd"
                                       << "f.psd"
                                       << ".psd"
                                       << "f"
                                       << "C:\\d\\f.jpg";
    QTest::newRow("windows slash") << win << "C:/d/e.f/g.eps"
                                   << "g.eps"
                                   << ".eps"
                                   << "g"
                                   << "C:/d/e.f/g.jpg";
    // Either separator may come last on Windows, so the name starts after whichever is furthest
    // right.
    QTest::newRow("windows mixed") << win << "C:/d\\h.psd"
                                   << "h.psd"
                                   << ".psd"
                                   << "h"
                                   << "C:/d\\h.jpg";
    // The colon ends the folder part although no separator follows, and "D:" must be kept as it
    // is: adding a backslash would turn a drive-relative path into an absolute one.
    QTest::newRow("windows drive prefix") << win << "D:pic.psd"
                                          << "pic.psd"
                                          << ".psd"
                                          << "pic"
                                          << "D:pic.jpg";
    // The leading-dot rule applies to the name after the colon. Applied to "D:.psd" as a whole, it
    // would see a stem "D:" and an extension.
    QTest::newRow("windows .psd alone") << win << "D:.psd"
                                        << ".psd"
                                        << ""
                                        << ".psd"
                                        << "D:.psd.jpg";
    QTest::newRow("windows trailing separator") << win << "C:\\d\\"
                                                << ""
                                                << ""
                                                << ""
                                                << "C:\\d\\.jpg";
    QTest::newRow("japanese") << posix << "/作品/表紙.Psd"
                              << "表紙.Psd"
                              << ".Psd"
                              << "表紙"
                              << "/作品/表紙.jpg";
}

void TestPaths::parts() {
    QFETCH(PathStyle, style);
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QFETCH(QString, stem);
    QFETCH(QString, jpg);
    QCOMPARE(file_name_part(path, style), name);
    QCOMPARE(extension(path, style), ext);
    // The local variable made by QFETCH hides the function of the same name, hence the :: prefix.
    QCOMPARE(::stem(path, style), stem);
    QCOMPARE(replace_extension_with_jpg(path, style), jpg);
}

void TestPaths::join_data() {
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");

    QTest::newRow("posix") << PathStyle::Posix << "/out"
                           << "x.jpg"
                           << "/out/x.jpg";
    QTest::newRow("posix trailing") << PathStyle::Posix << "/out/"
                                    << "x.jpg"
                                    << "/out/x.jpg";
    // An empty folder must add no separator, since "/x.jpg" would point at the root instead of a
    // relative file.
    QTest::newRow("posix empty folder") << PathStyle::Posix << ""
                                        << "x.jpg"
                                        << "x.jpg";
    QTest::newRow("windows") << PathStyle::Windows << "C:\\out"
                             << "x.jpg"
                             << "C:\\out\\x.jpg";
    // A forward slash already counts as a separator under Windows rules, so no backslash is added
    // after it.
    QTest::newRow("windows trailing slash") << PathStyle::Windows << "C:/out/"
                                            << "x.jpg"
                                            << "C:/out/x.jpg";
    QTest::newRow("windows trailing backslash") << PathStyle::Windows << "C:\\"
                                                << "x.jpg"
                                                << "C:\\x.jpg";
    QTest::newRow("windows empty folder") << PathStyle::Windows << ""
                                          << "x.jpg"
                                          << "x.jpg";
}

void TestPaths::join() {
    QFETCH(PathStyle, style);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, joined);
    QCOMPARE(join_path(folder, name, style), joined);
}

void TestPaths::jpg_path_data() {
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("same_folder");
    QTest::addColumn<QString>("output_folder");
    QTest::addColumn<QString>("jpg");

    const auto posix = PathStyle::Posix;
    // With same_folder true the output folder is ignored, even when one is given: "/out" leaves no
    // trace in the result.
    QTest::newRow("beside, upper-case extension") << posix << "/in/x.PSD" << true << "/out"
                                                  << "/in/x.jpg";
    QTest::newRow("beside, no extension") << posix << "/in/.psd" << true << ""
                                          << "/in/.psd.jpg";
    QTest::newRow("output folder, from a sub-folder") << posix << "/in/a/x.psd" << false << "/out"
                                                      << "/out/x.jpg";
    // Together with the row above this shows that results are not unique: "/in/a/x.psd" and
    // "/in/b/x.eps" both map to "/out/x.jpg", because sub-folder and extension are dropped.
    QTest::newRow("output folder, other kind, same stem")
        << posix << "/in/b/x.eps" << false << "/out"
        << "/out/x.jpg";
    // Spaces and the tab are trimmed before joining, leaving "/out/", whose own separator is then
    // reused.
    QTest::newRow("output folder trimmed") << posix << "/in/x.psd" << false << "  /out/ \t"
                                           << "/out/x.jpg";
    // A blank folder trims to empty, so the result is the bare file name, a relative path.
    QTest::newRow("blank output folder") << posix << "/in/x.psd" << false << " "
                                         << "x.jpg";
    QTest::newRow("windows") << PathStyle::Windows << "C:\\in\\x.eps" << false << "D:\\out"
                             << "D:\\out\\x.jpg";
}

void TestPaths::jpg_path() {
    QFETCH(PathStyle, style);
    QFETCH(QString, source);
    QFETCH(bool, same_folder);
    QFETCH(QString, output_folder);
    QFETCH(QString, jpg);
    QCOMPARE(jpg_path_for(source, same_folder, output_folder, style), jpg);
}

void TestPaths::identity_data() {
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same_file");

    const auto posix = PathStyle::Posix;
    const auto windows = PathStyle::Windows;
    QTest::newRow("windows, case only") << windows << "C:\\Work\\Logo.jpg"
                                        << "c:/work/LOGO.JPG" << true;
    // The "." segment is dropped and "a\.." cancels out, leaving the second path.
    QTest::newRow("windows, dot segments") << windows << "C:\\out\\.\\a\\..\\x.jpg"
                                           << "C:\\out\\x.jpg" << true;
    QTest::newRow("windows, UNC share") << windows << "\\\\Server\\Share\\x.jpg"
                                        << "//server/share/X.jpg" << true;
    // Rows expecting false matter as much as the others: an identity that was the same for every
    // path would pass without them.
    QTest::newRow("windows, other folder") << windows << "C:\\a\\x.jpg"
                                           << "C:\\b\\x.jpg" << false;
    QTest::newRow("posix, case only") << posix << "/out/Logo.jpg"
                                      << "/out/logo.jpg" << false;
    QTest::newRow("posix, dot segments") << posix << "/out/./a/../x.jpg"
                                         << "/out/x.jpg" << true;
    // A relative path is resolved against the current directory. The native style is needed
    // because QDir::currentPath() returns a path of the running system.
    QTest::newRow("this system, relative and absolute")
        << native_style() << "out/x.jpg" << QDir::currentPath() + "/out/x.jpg" << true;
}

void TestPaths::identity() {
    QFETCH(PathStyle, style);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same_file);
    // Only equality of the two identities is checked, so the form of the identity text itself is
    // left open.
    QCOMPARE(path_identity(first, style) == path_identity(second, style), same_file);
}

void TestPaths::root_data() {
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("root");

    const auto windows = PathStyle::Windows;
    // A drive root comes back without the separator that follows it.
    QTest::newRow("windows, drive") << windows << "D:\\clients\\a.eps"
                                    << "D:";
    QTest::newRow("windows, drive alone") << windows << "d:"
                                          << "d:";
    // For a network path the root covers server and share together, and the next row shows that
    // its slashes are kept as written.
    QTest::newRow("windows, share") << windows << "\\\\nas\\share\\clients\\a.eps"
                                    << "\\\\nas\\share";
    QTest::newRow("windows, share alone") << windows << "//nas/share"
                                          << "//nas/share";
    // A leading separator without a drive gives no root on Windows, whereas the same shape on
    // POSIX gives "/".
    QTest::newRow("windows, no drive") << windows << "\\clients\\a.eps"
                                       << "";
    QTest::newRow("windows, relative") << windows << "clients\\a.eps"
                                       << "";
    QTest::newRow("posix, absolute") << PathStyle::Posix << "/mnt/nas/a.eps"
                                     << "/";
    QTest::newRow("posix, a colon is a name") << PathStyle::Posix << "C:/a.eps"
                                              << "";
}

void TestPaths::root() {
    QFETCH(PathStyle, style);
    QFETCH(QString, path);
    QFETCH(QString, root);
    QCOMPARE(path_root(path, style), root);
}

// This main creates no application object, so tests added here must not rely on one. The moc
// output is included below because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestPaths)
#include "tst_paths.moc"
