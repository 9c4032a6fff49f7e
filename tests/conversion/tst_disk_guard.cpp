// The converter's disk limit and the outcome of a conversion that ran out of disk.

#include "disk_guard.h"

#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The cast comes before the shift so that products such as 1000 * gib, about 1.07e12 bytes, are
// computed in 64 bits; in plain int they would overflow.
constexpr qint64 gib = qint64(1) << 30;

} // namespace

class TestDiskGuard : public QObject {
    Q_OBJECT

  private slots:
    void limit_data();
    void limit();
    void note_data();
    void note();
    void past_the_limit_data();
    void past_the_limit();
    void space_of_a_real_folder();
    void drives_of_folders_in_turn();
};

// The rows pin the rule limit = available - margin, where the margin is the larger of 2 GiB and a
// tenth of the drive: 5 - 2 = 3 on a 10 GiB drive, 300 - 100 = 200 on a 1000 GiB one. The result
// stops at 0. In both input and result -1 means unknown, so 0 is a real limit that leaves nothing
// to use.
void TestDiskGuard::limit_data() {
    QTest::addColumn<qint64>("available");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("limit");
    QTest::newRow("small drive: 2 GiB kept") << 5 * gib << 10 * gib << 3 * gib;
    QTest::newRow("large drive: a tenth kept") << 300 * gib << 1000 * gib << 200 * gib;
    QTest::newRow("exactly the margin free: nothing") << 2 * gib << 10 * gib << qint64(0);
    QTest::newRow("less than the margin free: nothing, not below") << gib << 10 * gib << qint64(0);
    QTest::newRow("full drive") << qint64(0) << 10 * gib << qint64(0);
    QTest::newRow("free space unknown: no limit") << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("size unknown: the least margin") << 5 * gib << qint64(-1) << 3 * gib;
}

void TestDiskGuard::limit() {
    QFETCH(qint64, available);
    QFETCH(qint64, total);
    QFETCH(qint64, limit);
    QCOMPARE(converter_disk_limit({available, total, "C:\\"}), limit);
}

// The error text picks the note, and the free space then decides its detail: an exhausted cache
// brings in the drive's figures when the free space is known, and a bare sentence when it is -1.
// The 5.5 GB expected is (5 * gib + gib / 2) / 2^30, so the note counts in binary units.
void TestDiskGuard::note_data() {
    QTest::addColumn<QString>("standard_error");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<QString>("note");
    // ImageMagick 7 on Windows, then 6 on Debian.
    QTest::newRow("disk: the drive and its figures")
        << "magick.exe: cache resources exhausted `./big.psb' @ "
           "error/cache.c/OpenPixelCache/3927.\n"
        << qint64(5 * gib + gib / 2)
        << "（作業用のディスク領域が足りません: 一時フォルダのあるドライブ C:\\ の空きは 5.5 GB "
           "で、うち 100.0 GB はほかのために残します）";
    QTest::newRow("disk, free space unknown")
        << "convert: cache resources exhausted `./a1.psd' @ error/cache.c/OpenPixelCache/4246.\n"
        << qint64(-1) << "（作業用のディスク領域が足りません）";
    QTest::newRow("sides over the policy's limit")
        << "convert: width or height exceeds limit `./huge.psb' @ "
           "error/cache.c/OpenPixelCache/4039.\n"
        << qint64(5 * gib)
        << "（画像の幅か高さが、ImageMagickの設定 policy.xml の上限を超えています）";
    QTest::newRow("any other failure: no note")
        << "convert: improper image header `./a.psd' @ error/psd.c/ReadPSDImage/2021.\n"
        << qint64(5 * gib) << "";
}

void TestDiskGuard::note() {
    QFETCH(QString, standard_error);
    QFETCH(qint64, available);
    QFETCH(QString, note);
    // The total is fixed at 1000 GiB, whose tenth is the 100.0 GB that the first row's note says
    // is kept.
    QCOMPARE(resource_limit_note(standard_error, {available, 1000 * gib, "C:\\"}), note);
}

void TestDiskGuard::past_the_limit_data() {
    QTest::addColumn<qint64>("available_at_start");
    QTest::addColumn<qint64>("available_now");
    QTest::addColumn<bool>("past");
    // A 10 GiB drive: 2 GiB kept, of which the page may take half.
    QTest::newRow("within the limit") << 5 * gib << 2 * gib << false;
    // The limit is 5 - 2 = 3 GiB and half the margin is 1 GiB, so 4 GiB may go and 1 GiB must be
    // left. Exactly 1 GiB left still passes; only less counts as past.
    QTest::newRow("the limit and half the margin used") << 5 * gib << gib << false;
    QTest::newRow("a byte past them") << 5 * gib << gib - 1 << true;
    // Less than the margin free: half of it may go, an EPS's page still converts.
    QTest::newRow("little free: half of it used") << gib << gib / 2 << false;
    // Half the 2 GiB margin would be the whole 1 GiB that was free, so the allowance comes from
    // the free space instead: 512 MiB may go.
    QTest::newRow("little free: a byte more") << gib << gib / 2 - 1 << true;
    QTest::newRow("free space freed meanwhile") << 5 * gib << 6 * gib << false;
    QTest::newRow("free space unknown now") << 5 * gib << qint64(-1) << false;
    // An unknown start outweighs even 0 bytes left now, since the space used cannot be worked out
    // without it.
    QTest::newRow("free space unknown at the start: no limit") << qint64(-1) << qint64(0) << false;
}

void TestDiskGuard::past_the_limit() {
    QFETCH(qint64, available_at_start);
    QFETCH(qint64, available_now);
    QFETCH(bool, past);
    QCOMPARE(
        past_disk_limit({available_at_start, 10 * gib, "C:\\"}, {available_now, 10 * gib, "C:\\"}),
        past);
}

void TestDiskGuard::space_of_a_real_folder() {
    QTemporaryDir dir;
    const DiskSpace space = disk_space_of(dir.path());
    QVERIFY(space.available > 0);
    QVERIFY(space.total >= space.available);
    QVERIFY(!space.root.isEmpty());
}

// Folders on two drives asked in turn, as a run's scratch folder and a test's: each time the
// drive is the folder's own, though the last one asked is kept.
void TestDiskGuard::drives_of_folders_in_turn() {
    QTemporaryDir dir;
#ifdef Q_OS_WIN
    const QString other = QStringLiteral(SAMPLES_DIR); // drive Z: under Wine
#else
    const QString other = QStringLiteral("/proc");
#endif
    // The two folders alternate so that each call follows one for the other folder. An answer kept
    // from the previous call would then show the wrong root, provided the two lie on different
    // drives.
    for (const QString& folder : {dir.path(), other, dir.path(), other}) {
        const QStorageInfo storage(folder);
        QCOMPARE(disk_space_of(folder).root, QDir::toNativeSeparators(storage.rootPath()));
    }
}

QTEST_GUILESS_MAIN(TestDiskGuard)
#include "tst_disk_guard.moc"
