// Measures what psd2jpg adds around the converter, against what the machine allows.
// Usage: psd2jpg_bench batch|scan|large_scan|log|real|poster|spot_plates|windows|eps_fonts|
// eps_pages|font_lookup
// Prints one tab-separated row: name, tool, floor, ratio, target, verdict, notes.
#include "app_probe.h"
#include "conversion.h"
#include "converter_location.h"
#include "eps_fonts.h"
#include "installed_fonts.h"
#include "japanese_faces.h"
#include "jpeg_profile.h"
#include "psd/psd_writer.h"
#include "scan.h"
#include "spawn_floor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/resource.h>
#include <tuple>
#include <unistd.h>

namespace {

constexpr int runs = 5;
// Tool and floor alternate; each run of the tool is compared with the floor run right after it,
// which met the same load on this shared machine.
constexpr int paired_runs = 5;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double paired_ratio(const std::vector<double>& tool, const std::vector<double>& floor) {
    std::vector<double> ratios;
    for (size_t i = 0; i < tool.size(); ++i)
        ratios.push_back(tool[i] / floor[i]);
    return median(ratios);
}

void print_row(const QString& name, const QString& tool, const QString& floor, double ratio,
               double target, const QString& notes) {
    const QString ratio_text = ratio > 0 ? QString::number(ratio, 'f', 2) + " ×" : "—";
    const QString verdict = ratio <= target ? "met" : "missed";
    QTextStream(stdout) << name << '\t' << tool << '\t' << floor << '\t' << ratio_text << '\t'
                        << "≤ " << target << (ratio > 0 ? " ×" : " ms") << '\t' << verdict << '\t'
                        << notes << '\n';
}

bool touch(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Calls back when the watched widget becomes enabled: finish() enables the start button first.
class EnabledWatcher : public QObject {
  public:
    EnabledWatcher(QWidget* watched, std::function<void()> on_enabled)
        : widget(watched), callback(std::move(on_enabled)) {
        widget->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == widget && event->type() == QEvent::EnabledChange && widget->isEnabled())
            callback();
        return false;
    }

  private:
    QWidget* widget;
    std::function<void()> callback;
};

// Lets the window paint itself first, as it has long before a user presses anything there.
void settle(QWidget& window) {
    window.show();
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
}

struct RunTiming {
    double seconds = 0;
    double longest_gap_ms = 0;
    double ui_cpu_seconds = 0;
    QString last_log_line;
};

// One run through the window, start button to finish, with a 10 ms timer on the UI thread
// measuring how long the thread was ever kept from it.
RunTiming run_through_window(const QString& magick_path, const QString& source) {
    QWidget root;
    PsdToJpgApp app(&root);
    const PsdToJpgAppProbe in(app);
    in.magick_path = magick_path;
    in.source_entry->setText(source);
    settle(root);

    RunTiming timing;
    QElapsedTimer clock;
    QElapsedTimer since_tick;
    bool finished = false;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        timing.longest_gap_ms = std::max(timing.longest_gap_ms, since_tick.nsecsElapsed() / 1e6);
        since_tick.restart();
    });
    // Polling for the summary box only once the run is over keeps the measurement light.
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->accept();
    });
    const EnabledWatcher end(in.run_button, [&] {
        if (finished)
            return;
        timing.seconds = clock.nsecsElapsed() / 1e9;
        finished = true;
        tick.stop();
        dismiss.start(5);
    });
    tick.start(10);
    since_tick.start();
    clock.start();
    QEventLoop until_dismissed;
    QObject::connect(&dismiss, &QTimer::timeout, &until_dismissed, [&] {
        if (in.run_button->isEnabled() && !QApplication::activeModalWidget())
            until_dismissed.quit();
    });
    timespec cpu_before{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_before);
    in.run_button->click();
    until_dismissed.exec();
    timespec cpu_after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_after);
    timing.ui_cpu_seconds =
        (cpu_after.tv_sec - cpu_before.tv_sec) + (cpu_after.tv_nsec - cpu_before.tv_nsec) / 1e9;
    timing.last_log_line = in.log_box->document()->lastBlock().text();
    // The first tick's gap counts from the click, which is itself part of the run.
    return timing;
}

void batch() {
    QTemporaryDir dir;
    const QString source = dir.filePath("src");
    QDir().mkpath(source);
    for (int i = 0; i < 2000; ++i)
        touch(source + QStringLiteral("/f%1.psd").arg(i, 4, 10, QChar('0')));
    const QString converter = QCoreApplication::applicationDirPath() + "/instant_converter";
    const std::vector<std::string> args = {"./f0000.psd[0]",
                                           "-background",
                                           "white",
                                           "-flatten",
                                           "-quality",
                                           "90",
                                           (dir.filePath("src/psd2jpg-bench.jpg")).toStdString()};
    std::vector<double> tool;
    std::vector<double> floor;
    std::vector<double> gaps;
    std::vector<double> ui_cpu;
    for (int i = 0; i < paired_runs; ++i) {
        const RunTiming run = run_through_window(converter, source);
        tool.push_back(run.seconds);
        gaps.push_back(run.longest_gap_ms);
        ui_cpu.push_back(run.ui_cpu_seconds);
        floor.push_back(spawn_floor_seconds(converter.toStdString(), args, 2000));
    }
    const double t = median(tool);
    const double f = median(floor);
    print_row(
        "batch overhead", QString::number(t, 'f', 2) + " s", QString::number(f, 'f', 2) + " s",
        paired_ratio(tool, floor), 1.3,
        QStringLiteral("2,000 files; %1 ms per file against %2; UI thread busy %3 ms per file")
            .arg(t / 2, 0, 'f', 2)
            .arg(f / 2, 0, 'f', 2)
            .arg(median(ui_cpu) / 2, 0, 'f', 2));
    const double gap = *std::max_element(gaps.begin(), gaps.end());
    QTextStream(stdout) << "UI stall\t" << QString::number(gap, 'f', 1) << " ms\t—\t—\t≤ 16 ms\t"
                        << (gap <= 16 ? "met" : "missed")
                        << "\tlongest gap between 10 ms ticks, worst of 5 runs\n";
}

void scan() {
    QTemporaryDir dir;
    const QString root = dir.filePath("tree");
    for (int d = 0; d < 1000; ++d) {
        const QString folder = root + QStringLiteral("/d%1").arg(d, 4, 10, QChar('0'));
        QDir().mkpath(folder);
        for (int f = 0; f < 100; ++f) {
            const char* ext = f == 0 ? (d % 2 ? ".PSD" : ".eps") : ".tif";
            touch(folder + QStringLiteral("/f%1").arg(f) + ext);
        }
    }
    const auto time_find = [&root] {
        QElapsedTimer clock;
        clock.start();
        QProcess find;
        find.setStandardOutputFile(QProcess::nullDevice());
        find.start("find",
                   {root, "-type", "f", "(", "-iname", "*.psd", "-o", "-iname", "*.eps", ")"});
        find.waitForFinished(-1);
        return clock.nsecsElapsed() / 1e6;
    };
    const auto time_scan = [&root] {
        QElapsedTimer clock;
        clock.start();
        const QStringList found = scan_sources(root).files;
        const double ms = clock.nsecsElapsed() / 1e6;
        return found.size() == 1000 ? ms : -1.0;
    };
    time_find();
    time_scan(); // warm the cache
    std::vector<double> tool;
    std::vector<double> floor;
    for (int i = 0; i < runs; ++i) {
        tool.push_back(time_scan());
        floor.push_back(time_find());
    }
    const double t = median(tool);
    const double f = median(floor);
    print_row("scan", QString::number(t, 'f', 1) + " ms", QString::number(f, 'f', 1) + " ms", t / f,
              1.2, "101,000 entries, 1,000 matching; GNU find as the floor");
}

// Empties the page cache, so that the scan reads the tree from the disk as a first look at a
// client's folder does. Only root may.
bool drop_page_cache() {
    ::sync();
    QFile drop("/proc/sys/vm/drop_caches");
    return drop.open(QIODevice::WriteOnly) && drop.write("3\n") == 2;
}

// The longest the UI thread was kept from a 10 ms timer, from the press of the start button
// until the first file is under way.
struct StartTiming {
    double longest_gap_ms = 0;
    double press_ms = 0; // the start button's handler itself
};

StartTiming stall_until_first_file(const QString& source) {
    QWidget root;
    PsdToJpgApp app(&root);
    const PsdToJpgAppProbe in(app);
    in.magick_path = QCoreApplication::applicationDirPath() + "/instant_converter";
    in.source_entry->setText(source);
    settle(root);

    StartTiming timing;
    QElapsedTimer since_tick;
    QEventLoop until_first_file;
    QElapsedTimer press;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        timing.longest_gap_ms = std::max(timing.longest_gap_ms, since_tick.nsecsElapsed() / 1e6);
        since_tick.restart();
        if (in.status_label->text().startsWith(QStringLiteral("処理中")))
            until_first_file.quit();
    });
    tick.start(10);
    since_tick.start();
    press.start();
    in.run_button->click();
    timing.press_ms = press.nsecsElapsed() / 1e6;
    until_first_file.exec();
    tick.stop();
    in.cancel_button->click();
    QEventLoop until_finished;
    const EnabledWatcher end(in.run_button, [&] { until_finished.quit(); });
    if (!in.run_button->isEnabled())
        until_finished.exec();
    return timing;
}

void large_scan() {
    QTemporaryDir dir;
    const QString root = dir.filePath("tree");
    for (int d = 0; d < 3000; ++d) {
        const QString folder = root + QStringLiteral("/d%1").arg(d, 4, 10, QChar('0'));
        QDir().mkpath(folder);
        for (int f = 0; f < 100; ++f)
            touch(folder + QStringLiteral("/f%1").arg(f) + (f == 0 ? ".psd" : ".tif"));
    }
    std::vector<double> gaps;
    std::vector<double> presses;
    bool cold = true;
    for (int i = 0; i < runs; ++i) {
        cold = drop_page_cache() && cold;
        const StartTiming timing = stall_until_first_file(root);
        gaps.push_back(timing.longest_gap_ms);
        presses.push_back(timing.press_ms);
    }
    const double gap = *std::max_element(gaps.begin(), gaps.end());
    QTextStream(stdout) << "UI stall during a large scan\t" << QString::number(gap, 'f', 1)
                        << " ms\t—\t—\t≤ 16 ms\t" << (gap <= 16 ? "met" : "missed")
                        << "\t300,000 entries in 3,000 folders, 3,000 matching; page cache "
                        << (cold ? "dropped before each run" : "warm (not root)")
                        << "; longest gap between 10 ms ticks until the first file, worst of 5 "
                           "runs; the press itself "
                        << QString::number(median(presses), 'f', 2) << " ms (median)\n";
}

void log() {
    QWidget root;
    PsdToJpgApp app(&root);
    root.show();
    std::vector<double> per_line;
    QElapsedTimer clock;
    for (int i = 0; i < 20000; ++i) {
        clock.start();
        app.log(QStringLiteral("✓ 完了: artwork-%1.psd").arg(i));
        // As in a run, the window gets to paint between lines.
        QCoreApplication::processEvents();
        per_line.push_back(clock.nsecsElapsed() / 1e3);
    }
    const auto mean = [](auto first, auto last) {
        double sum = 0;
        for (auto it = first; it != last; ++it)
            sum += *it;
        return sum / static_cast<double>(last - first);
    };
    const double early = mean(per_line.begin(), per_line.begin() + 1000);
    const double late = mean(per_line.end() - 1000, per_line.end());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    print_row("log", QString::number(late, 'f', 1) + " µs/line (last 1,000)",
              QString::number(early, 'f', 1) + " µs/line (first 1,000)", late / early, 1.5,
              QStringLiteral("20,000 lines; peak memory of the process %1 MiB")
                  .arg(usage.ru_maxrss / 1024.0, 0, 'f', 1));
}

void real() {
    QTemporaryDir dir;
    const QString source = dir.filePath("src");
    QDir().mkpath(source);
    QProcess::execute("magick", {"-size", "64x64", "plasma:", "-seed", "1", source + "/f000.psd"});
    for (int i = 1; i < 200; ++i)
        QFile::copy(source + "/f000.psd",
                    source + QStringLiteral("/f%1.psd").arg(i, 3, 10, QChar('0')));
    const QString loop = QStringLiteral(
        "cd \"$1\" && mkdir -p ../shell && for f in *.psd; do "
        "magick \"./$f[0]\" -background white -flatten -quality 90 \"$PWD/../shell/${f%.psd}.jpg\" "
        "|| exit 1; done");
    std::vector<double> tool;
    std::vector<double> floor;
    for (int i = 0; i < paired_runs; ++i) {
        tool.push_back(run_through_window("magick", source).seconds);
        QElapsedTimer clock;
        clock.start();
        QProcess::execute("bash", {"-c", loop, "bench", source});
        floor.push_back(clock.nsecsElapsed() / 1e9);
    }
    const double t = median(tool);
    const double f = median(floor);
    print_row("real conversion", QString::number(t, 'f', 2) + " s",
              QString::number(f, 'f', 2) + " s", paired_ratio(tool, floor), 1.05,
              "200 generated 64×64 PSD files; shell loop with the same argument vectors");
}

// An A1 poster at 300 dpi in dir/psd/poster.psd and dir/eps/poster.eps, and dir/shell for
// the bare converter's output.
bool write_posters(const QTemporaryDir& dir) {
    const QString psd = dir.filePath("psd");
    const QString eps = dir.filePath("eps");
    QDir().mkpath(psd);
    QDir().mkpath(eps);
    QDir().mkpath(dir.filePath("shell"));
    QProcess::execute("magick",
                      {"-size", "7016x9933", "gradient:#c04030-#3060c0", psd + "/poster.psd"});
    QFile eps_file(eps + "/poster.eps");
    if (!eps_file.open(QIODevice::WriteOnly))
        return false;
    // A1 is 1684 × 2384 points.
    eps_file.write("%!PS-Adobe-3.0 EPSF-3.0\n%%Title: poster\n%%BoundingBox: 0 0 1684 2384\n"
                   "%%EndComments\n0.8 0.25 0.2 setrgbcolor 100 100 1400 2000 rectfill\n"
                   "0.2 0.4 0.75 setrgbcolor 842 1192 600 0 360 arc fill\nshowpage\n%%EOF\n");
    return QFile::exists(psd + "/poster.psd");
}

// The converter's own arguments for each poster, as the tool builds them.
const QStringList poster_psd_arguments{"./poster.psd[0]", "-background", "white",
                                       "-flatten",        "-quality",    "90"};
const QStringList poster_eps_arguments{"-density", "300",      "./poster.eps[0]", "-background",
                                       "white",    "-flatten", "-quality",        "90"};

// The package's converter under Wine, from the toolchain's cache: magick.exe and the
// environment that gives it the package's Ghostscript; empty without the cache or Wine.
struct PackageConverter {
    QString cache;
    QString magick_exe; // empty when there is none
    QProcessEnvironment environment;
};

PackageConverter package_converter() {
    const QString cache = qEnvironmentVariableIsSet("PSD2JPG_CACHE")
                              ? qEnvironmentVariable("PSD2JPG_CACHE")
                              : QDir::homePath() + "/.cache/psd2jpg";
    const QStringList imagemagick =
        QDir(cache).entryList({"imagemagick-*-mingw64"}, QDir::Dirs, QDir::Name);
    const QStringList ghostscript =
        QDir(cache).entryList({"ghostscript-*-mingw64"}, QDir::Dirs, QDir::Name);
    if (imagemagick.isEmpty() || ghostscript.isEmpty() ||
        QStandardPaths::findExecutable("wine").isEmpty())
        return {cache, {}, {}};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("WINEPREFIX", cache + "/wine");
    environment.insert("WINEDEBUG", "-all");
    // Wine sees the Linux file system as drive Z:.
    environment.insert("MAGICK_GHOSTSCRIPT_PATH",
                       "Z:" +
                           QString(cache + '/' + ghostscript.last() + "/bin").replace('/', '\\'));
    return {cache, cache + '/' + imagemagick.last() + "/bin/magick.exe", environment};
}

// One Wine server for a whole row, as a user's Windows has its own running; the first start
// also brings the prefix up to date.
void start_wine_server(const PackageConverter& package) {
    QProcess::execute("wineserver", {"-k"});
    QProcess server;
    server.setProcessEnvironment(package.environment);
    server.start("wineserver", {"-p"});
    server.waitForFinished(-1);
}

// Seconds a program takes in folder; a failure is reported on standard error.
double timed_in(const QString& folder, const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    process.waitForFinished(-1);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
    return seconds;
}

// Seconds a bare converter takes over one of the posters, run in the poster's folder as the
// tool runs it.
double
bare_conversion(const QTemporaryDir& dir, const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    return timed_in(dir.filePath(arguments.contains("-density") ? "eps" : "psd"), program,
                    arguments, environment);
}

// A1 at 300 dpi, one PSD and one EPS, each through the window alone and through the bare
// converter with the same arguments: what a print shop's poster costs, and what the tool adds.
void poster() {
    QTemporaryDir dir;
    if (!write_posters(dir))
        return;
    const auto bare = [&dir](const QStringList& arguments) {
        return bare_conversion(dir, "magick", arguments);
    };
    const QString shell_jpg = dir.filePath("shell/poster.jpg");
    constexpr int poster_runs = 3;
    std::vector<double> tool_psd, tool_eps, floor_psd, floor_eps, tool, floor;
    for (int i = 0; i < poster_runs; ++i) {
        tool_psd.push_back(run_through_window("magick", dir.filePath("psd")).seconds);
        floor_psd.push_back(bare(poster_psd_arguments + QStringList{shell_jpg}));
        tool_eps.push_back(run_through_window("magick", dir.filePath("eps")).seconds);
        floor_eps.push_back(bare(poster_eps_arguments + QStringList{shell_jpg}));
        tool.push_back(tool_psd.back() + tool_eps.back());
        floor.push_back(floor_psd.back() + floor_eps.back());
    }
    const auto pair = [](const std::vector<double>& psd_times,
                         const std::vector<double>& eps_times) {
        return QStringLiteral("PSD %1 s, EPS %2 s")
            .arg(median(psd_times), 0, 'f', 1)
            .arg(median(eps_times), 0, 'f', 1);
    };
    print_row("print-size poster", pair(tool_psd, tool_eps), pair(floor_psd, floor_eps),
              paired_ratio(tool, floor), 1.05,
              "A1 at 300 dpi (7016 × 9933): a gradient PSD and a two-shape EPS, each alone "
              "through the window and through the bare converter, 3 runs alternating; the "
              "figures are the converter's");
}

// An A1 CMYK poster at 350 dpi as Photoshop saves it for print (its channels packed, a CMYK
// profile of its own), in folder/poster.psd, with three spot plates over it or none: a gradient
// on the process plates, a band of each ink on its plate.
bool write_cmyk_poster(const QString& folder, bool with_plates, const QByteArray& profile) {
    constexpr quint32 width = 8185;
    constexpr quint32 height = 11583;
    const int plates = with_plates ? 3 : 0;
    const int channels = 4 + plates;
    QDir().mkpath(folder);
    QFile file(folder + "/poster.psd");
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray resources = resource(1039, profile);
    if (with_plates)
        resources += display_info({{lab_record(58, -33, -15), 0, 2},
                                   {colour_record(0, 65535, 10000, 40000), 100, 2},
                                   {colour_record(2, 65535, 65535, 0, 65535), 30, 2}});
    file.write("8BPS" + be16(1) + QByteArray(6, '\0') + be16(quint16(channels)) + be32(height) +
               be32(width) + be16(8) + be16(4) + be32(0) + be32(quint32(resources.size())) +
               resources + be32(0) + be16(1));
    const auto row_of = [&](int channel, quint32 y) {
        QByteArray row(width, '\0');
        for (quint32 x = 0; x < width; ++x) {
            if (channel < 4)
                row[x] = char(255 - ((x * (channel + 1) / 37 + y / (channel + 3)) & 0xff));
            else
                row[x] =
                    (y / 1000) % 3 == quint32(channel - 4) && (x / 800) % 2 ? char(0) : char(255);
        }
        return packbits(row);
    };
    for (int channel = 0; channel < channels; ++channel)
        for (quint32 y = 0; y < height; ++y)
            file.write(be16(quint16(row_of(channel, y).size())));
    for (int channel = 0; channel < channels; ++channel)
        for (quint32 y = 0; y < height; ++y)
            file.write(row_of(channel, y));
    return file.error() == QFileDevice::NoError;
}

// The same A1 CMYK poster with three spot plates and without, each through the window: what
// drawing the plates costs (the plates streamed to planes, the process colours through the
// file's profile into sRGB, each ink laid) against the plain CMYK JPEG.
void spot_plates() {
    const QString sample =
        QStringLiteral(PSD2JPG_SOURCE_DIR "/tests/data/samples/psd/cmyk-alpha-spot.psd");
    QFile sample_file(sample);
    if (!sample_file.open(QIODevice::ReadOnly))
        return;
    // The sample's own profile (U.S. Web Coated (SWOP) v2), as a print file carries one.
    const QByteArray sample_bytes = sample_file.readAll();
    const qsizetype at = sample_bytes.indexOf(QByteArray("8BIM\x04\x0f", 6));
    if (at < 0)
        return;
    const quint32 size = qFromBigEndian<quint32>(sample_bytes.constData() + at + 8);
    const QByteArray profile = sample_bytes.mid(at + 12, size);
    QTemporaryDir dir;
    if (!write_cmyk_poster(dir.filePath("plain"), false, profile) ||
        !write_cmyk_poster(dir.filePath("plates"), true, profile))
        return;
    constexpr int poster_runs = 3;
    std::vector<double> plain, plates, undrawn;
    QString line;
    for (int i = 0; i < poster_runs; ++i) {
        plain.push_back(run_through_window("magick", dir.filePath("plain")).seconds);
        const RunTiming run = run_through_window("magick", dir.filePath("plates"));
        plates.push_back(run.seconds);
        line = run.last_log_line;
        // What the file with plates cost before they were drawn: the converter on the file, with
        // the arguments every other PSD is given.
        undrawn.push_back(
            timed_in(dir.filePath("plates"), "magick",
                     poster_psd_arguments + QStringList{dir.filePath("undrawn.jpg")}));
    }
    print_row("print-size CMYK with spot plates", QString::number(median(plates), 'f', 1) + " s",
              QString::number(median(plain), 'f', 1) + " s (without the plates)",
              paired_ratio(plates, plain), 1.5,
              QStringLiteral("A1 at 350 dpi (8185 × 11583), CMYK with its profile, packed, 3 spot "
                             "plates (%1 MB) against the same file without them (%2 MB), each "
                             "through the window, 3 runs alternating; the file with plates "
                             "by the bare converter as before, the plates undrawn, %4 s; %3")
                  .arg(QFileInfo(dir.filePath("plates/poster.psd")).size() / 1000000)
                  .arg(QFileInfo(dir.filePath("plain/poster.psd")).size() / 1000000)
                  .arg(line)
                  .arg(median(undrawn), 0, 'f', 1));
}

// The Windows package's converter (magick.exe and the Ghostscript beside it, from the
// toolchain's cache) under Wine against Debian's converter, both bare, on the A1 posters:
// what a user's PC gets from our ImageMagick build against what Debian's gives.
void windows() {
    const PackageConverter package = package_converter();
    if (package.magick_exe.isEmpty()) {
        QTextStream(stdout) << "Windows converter\t—\t—\t—\t≤ 1.2 ×\tskipped\tno Windows "
                               "toolchain in "
                            << package.cache
                            << " or no Wine (scripts/windows-toolchain builds it)\n";
        return;
    }
    const QString& magick_exe = package.magick_exe;
    const QProcessEnvironment& environment = package.environment;

    QTemporaryDir dir;
    if (!write_posters(dir))
        return;
    // Output beside the input, named relatively: magick.exe reads a Linux path as one on its
    // current drive, which a relative name avoids needing.
    const auto timed = [&dir, &environment](const QString& program, const QStringList& arguments) {
        return bare_conversion(dir, program, arguments, environment);
    };
    start_wine_server(package);
    timed("wine", {magick_exe, "-version"});

    constexpr int windows_runs = 3;
    std::vector<double> debian_psd, debian_eps, package_psd, package_eps, wine_start;
    for (int i = 0; i < windows_runs; ++i) {
        debian_psd.push_back(timed("magick", poster_psd_arguments + QStringList{"debian.jpg"}));
        package_psd.push_back(timed("wine", QStringList{magick_exe} + poster_psd_arguments +
                                                QStringList{"package.jpg"}));
        debian_eps.push_back(timed("magick", poster_eps_arguments + QStringList{"debian.jpg"}));
        package_eps.push_back(timed("wine", QStringList{magick_exe} + poster_eps_arguments +
                                                QStringList{"package.jpg"}));
        wine_start.push_back(timed("wine", {magick_exe, "-version"}));
    }
    QProcess::execute("wineserver", {"-k"});
    const double psd_ratio = paired_ratio(package_psd, debian_psd);
    const double eps_ratio = paired_ratio(package_eps, debian_eps);
    const auto pair = [](double psd_seconds, double eps_seconds) {
        return QStringLiteral("PSD %1 s, EPS %2 s")
            .arg(psd_seconds, 0, 'f', 1)
            .arg(eps_seconds, 0, 'f', 1);
    };
    print_row("Windows converter", pair(median(package_psd), median(package_eps)),
              pair(median(debian_psd), median(debian_eps)), std::max(psd_ratio, eps_ratio), 1.2,
              QStringLiteral("the package's magick.exe under Wine against Debian's magick, bare, "
                             "the A1 posters above, 3 runs alternating; ratio PSD %1 ×, EPS %2 ×, "
                             "the larger shown; Wine's start of magick.exe (%3 s) counted in")
                  .arg(psd_ratio, 0, 'f', 2)
                  .arg(eps_ratio, 0, 'f', 2)
                  .arg(median(wine_start), 0, 'f', 2));
}

// An EPS of a photo with film grain, width × height pixels placed at 300 dpi, JPEG inside as
// Photoshop saves one; written by the converter itself. ImageMagick's plasma is slow at print
// size, so a small one is enlarged and the grain added at full size.
bool write_photo_eps(const QString& path, int width, int height) {
    return QProcess::execute("magick", {"-seed",
                                        "7",
                                        "-size",
                                        QStringLiteral("%1x%2").arg(width / 4).arg(height / 4),
                                        "plasma:fractal",
                                        "-resize",
                                        QStringLiteral("%1x%2!").arg(width).arg(height),
                                        "-attenuate",
                                        "0.6",
                                        "+noise",
                                        "Gaussian",
                                        "-density",
                                        "300",
                                        "-units",
                                        "PixelsPerInch",
                                        "-compress",
                                        "JPEG",
                                        "-quality",
                                        "92",
                                        "eps3:" + path}) == 0;
}

// A photo EPS at A4 and at A1, and a vector EPS at A1, each converted by the tool's own
// conversion (its argument vector, environment and delegate), against Ghostscript rendering the
// same page to an uncompressed device and the converter writing that picture as the JPEG: the
// least an EPS conversion can cost. Beside it, the converter bare as before (the system's own
// delegate, a PNG page) and the package's converter under Wine with the tool's arguments.
void eps_pages() {
    QTemporaryDir dir;
    struct Page {
        QString name;
        QString folder;
        int width;
        int height;
    };
    const QList<Page> pages{{"A4 photo EPS", "a4", 2480, 3508},
                            {"A1 photo EPS", "a1", 7016, 9933},
                            {"A1 vector EPS", "vector", 7016, 9933},
                            {"A1 vector EPS, a page's box", "page_box", 7016, 9933},
                            {"A1 CMYK vector EPS", "cmyk", 7016, 9933}};
    for (const Page& page : pages) {
        const QString folder = dir.filePath(page.folder);
        QDir().mkpath(folder);
        const QString eps = folder + "/page.eps";
        if (page.folder == "vector" || page.folder == "page_box" || page.folder == "cmyk") {
            QFile file(eps);
            if (!file.open(QIODevice::WriteOnly))
                return;
            // Shapes and text over the whole of A1 (1684 × 2384 points), anti-aliased edges
            // everywhere; the CMYK page's comments name its process colours, so that ImageMagick
            // has it drawn, and writes it, in CMYK, which the tool then gives its profile.
            // The box past the first comment: Debian 12's ImageMagick 6 misreads it on the second
            // line.
            const bool cmyk = page.folder == "cmyk";
            QByteArray drawing = "%!PS-Adobe-3.0 EPSF-3.0\n%%Title: vector\n"
                                 "%%BoundingBox: 0 0 1684 2384\n";
            if (cmyk)
                drawing += "%%DocumentProcessColors: Cyan Magenta Yellow Black\n";
            drawing += "%%EndComments\n";
            // As CorelDRAW writes a page: the whole sheet's box after "%%Page:", which the
            // converter is kept from by a copy of the file that gives the header's box alone.
            if (page.folder == "page_box")
                drawing += "%%Page: 1 1\n%%BoundingBox: 0 0 1800 2600\n";
            drawing += "/Helvetica-Bold findfont 60 scalefont setfont\n";
            for (int i = 0; i < 40; ++i)
                drawing += QStringLiteral("%1 %2 %3 %10 %4 %5 moveto %6 %7 lineto "
                                          "%8 %9 lineto closepath fill\n")
                               .arg(i % 3 * 0.4)
                               .arg(i % 5 * 0.2)
                               .arg(i % 7 * 0.14)
                               .arg(i * 40)
                               .arg(i * 57)
                               .arg(1684 - i * 30)
                               .arg(i * 20)
                               .arg(i * 13)
                               .arg(2384 - i * 41)
                               .arg(cmyk ? "0.1 setcmykcolor" : "setrgbcolor")
                               .toLatin1();
            for (int y = 100; y < 2300; y += 90)
                drawing += "0 0 0 setrgbcolor 80 " + QByteArray::number(y) +
                           " moveto (Print proof: every line of text drawn) show\n";
            file.write(drawing + "showpage\n%%EOF\n");
        } else if (!write_photo_eps(eps, page.width, page.height)) {
            return;
        }
    }

    const PackageConverter package = package_converter();
    if (!package.magick_exe.isEmpty()) {
        start_wine_server(package);
        timed_in(dir.path(), "wine", {package.magick_exe, "-version"}, package.environment);
    }
    // As the program sets up a run: the CMYK profile read once.
    ConverterSetup setup{"magick", {}, std::chrono::seconds(600)};
    setup.cmyk_profile = read_cmyk_profile(ghostscript_cmyk_profile_path(setup.magick_path));
    ConverterSetup untagged = setup;
    untagged.cmyk_profile.clear();
    const QStringList arguments{"-density", "300",      "./page.eps[0]", "-background",
                                "white",    "-flatten", "-quality",      "90"};
    constexpr int page_runs = 3;
    for (const Page& page : pages) {
        const QString folder = dir.filePath(page.folder);
        const bool cmyk = page.folder == "cmyk";
        std::vector<double> tool, floor, before, windows, without_profile;
        for (int i = 0; i < page_runs; ++i) {
            if (cmyk) {
                QElapsedTimer clock;
                clock.start();
                convert_file(
                    folder + "/page.eps", folder + "/untagged.jpg",
                    [] {
                        return ImageSettings{90, 300};
                    },
                    untagged);
                without_profile.push_back(clock.nsecsElapsed() / 1e9);
            }
            QElapsedTimer clock;
            clock.start();
            const ConversionResult result = convert_file(
                folder + "/page.eps", folder + "/tool.jpg",
                [] {
                    return ImageSettings{90, 300};
                },
                setup);
            tool.push_back(clock.nsecsElapsed() / 1e9);
            if (result.outcome != Outcome::Completed)
                std::fprintf(stderr, "%s\n", qPrintable(result.log_line));
            floor.push_back(
                timed_in(folder, "gs",
                         {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                          cmyk ? "-sDEVICE=pamcmyk32" : "-sDEVICE=ppmraw", "-r300", "-dEPSCrop",
                          "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=page.pnm",
                          "page.eps"}) +
                timed_in(folder, "magick", {"page.pnm", "-quality", "90", "floor.jpg"}));
            QFile::remove(folder + "/page.pnm");
            before.push_back(timed_in(folder, "magick", arguments + QStringList{"before.jpg"}));
            if (!package.magick_exe.isEmpty())
                windows.push_back(timed_in(folder, "wine",
                                           QStringList{package.magick_exe} + arguments +
                                               QStringList{"package.jpg"},
                                           package.environment));
        }
        QString notes = QStringLiteral("%1 × %2 pixels at 300 dpi, 3 runs alternating; the "
                                       "converter bare with the system's delegate (a PNG page) "
                                       "%3 s, %4 × the tool's time")
                            .arg(page.width)
                            .arg(page.height)
                            .arg(median(before), 0, 'f', 2)
                            .arg(paired_ratio(before, tool), 0, 'f', 1);
        if (cmyk)
            notes += QStringLiteral("; the tool without giving the JPEG its profile %1 s, the "
                                    "profile %2 × that")
                         .arg(median(without_profile), 0, 'f', 2)
                         .arg(paired_ratio(tool, without_profile), 0, 'f', 3);
        if (windows.empty())
            notes += "; no Windows toolchain or Wine for the package's converter";
        else
            notes += QStringLiteral("; the package's magick.exe under Wine %1 s, %2 × the "
                                    "floor, %3 × Debian's")
                         .arg(median(windows), 0, 'f', 2)
                         .arg(paired_ratio(windows, floor), 0, 'f', 2)
                         .arg(paired_ratio(windows, tool), 0, 'f', 2);
        print_row(page.name, QString::number(median(tool), 'f', 2) + " s",
                  QString::number(median(floor), 'f', 2) + " s", paired_ratio(tool, floor), 2,
                  notes);
    }
    if (!package.magick_exe.isEmpty())
        QProcess::execute("wineserver", {"-k"});
}

// A 1 MiB EPS whose DSC comments name 40,000 fonts it does not carry, or one whose comments
// name none: the same size, the same drawing.
QByteArray one_mebibyte_eps(bool naming_fonts) {
    constexpr qsizetype size = 1 << 20;
    QByteArray eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n";
    if (naming_fonts) {
        eps += "%%DocumentNeededResources: font Font00000-Bold\n";
        for (int i = 1; i < 40000; ++i)
            eps += QStringLiteral("%%+ font Font%1-Bold\n").arg(i, 5, 10, QChar('0')).toLatin1();
    }
    eps += "%%EndComments\n";
    const QByteArray drawing = "0.2 0.4 0.75 setrgbcolor 10 10 80 80 rectfill\nshowpage\n%%EOF\n";
    const QByteArray comment = "% a plain comment, as programs leave notes in their files\n";
    while (eps.size() + comment.size() + drawing.size() <= size)
        eps += comment;
    eps += QByteArray(size - eps.size() - drawing.size() - 1, '%') + '\n';
    return eps + drawing;
}

// Reading a font-heavy EPS against reading one of comments, the same size: what the fonts
// themselves cost before the converter starts. Then each converted through the window with the
// real converter: how long the window is kept from its timer when the many fonts' line
// arrives, and how long that line is.
void eps_fonts() {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("fonts"));
    QDir().mkpath(dir.filePath("comments"));
    const QString fonts = dir.filePath("fonts/many-fonts.eps");
    const QString comments = dir.filePath("comments/comments.eps");
    for (const auto& [path, naming] : {std::pair{fonts, true}, std::pair{comments, false}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(one_mebibyte_eps(naming)) != 1 << 20) {
            std::fprintf(stderr, "cannot write %s as 1 MiB\n", qPrintable(path));
            return;
        }
    }
    const auto read = [](const QString& path, qsizetype* found = nullptr) {
        QElapsedTimer clock;
        clock.start();
        const MissingFonts missing = missing_fonts(path);
        const double ms = clock.nsecsElapsed() / 1e6;
        if (found)
            *found = missing.fonts.size();
        return ms;
    };
    qsizetype found = 0;
    read(fonts, &found); // the page cache warmed, as for a file the scan has just listed
    read(comments);
    // A reading takes milliseconds: many pairs, so that a moment's load on the machine does not
    // decide the median.
    constexpr int reading_pairs = 31;
    std::vector<double> tool;
    std::vector<double> floor;
    for (int i = 0; i < reading_pairs; ++i) {
        tool.push_back(read(fonts));
        floor.push_back(read(comments));
    }
    print_row("EPS font reading", QString::number(median(tool), 'f', 1) + " ms",
              QString::number(median(floor), 'f', 1) + " ms", paired_ratio(tool, floor), 1.5,
              QStringLiteral("1 MiB EPS whose comments name 40,000 fonts (%1 kept) against 1 MiB "
                             "of plain comments; missing_fonts alone, 31 runs alternating")
                  .arg(found));

    // The bare converter over each file, with the tool's arguments, as the poster row runs it:
    // what Ghostscript and ImageMagick themselves spend on 40,000 comment lines.
    const auto bare = [&dir](const QString& folder, const QString& name) {
        QProcess converter;
        converter.setWorkingDirectory(dir.filePath(folder));
        QElapsedTimer clock;
        clock.start();
        converter.start("magick", {"-density", "300", "./" + name + "[0]", "-background", "white",
                                   "-flatten", "-quality", "90", dir.filePath("bare.jpg")});
        converter.waitForFinished(-1);
        return clock.nsecsElapsed() / 1e9;
    };
    constexpr int window_runs = 3;
    std::vector<double> through_fonts, through_comments, bare_fonts, bare_comments;
    QString line;
    for (int i = 0; i < window_runs; ++i) {
        const RunTiming run = run_through_window("magick", dir.filePath("fonts"));
        through_fonts.push_back(run.seconds);
        line = run.last_log_line;
        bare_fonts.push_back(bare("fonts", "many-fonts.eps"));
        through_comments.push_back(run_through_window("magick", dir.filePath("comments")).seconds);
        bare_comments.push_back(bare("comments", "comments.eps"));
    }
    // The UI thread's time to show that line, on a shown window, as when the run posts it: the
    // log row's way, the worst of five windows.
    double longest_ms = 0;
    for (int i = 0; i < runs; ++i) {
        QWidget root;
        PsdToJpgApp app(&root);
        settle(root);
        QElapsedTimer clock;
        clock.start();
        app.log(line);
        QCoreApplication::processEvents();
        longest_ms = std::max(longest_ms, clock.nsecsElapsed() / 1e6);
    }
    const auto seconds = [](const std::vector<double>& times) {
        return QString::number(median(times), 'f', 2) + " s";
    };
    QTextStream(stdout) << "many-fonts EPS's log line\t" << QString::number(longest_ms, 'f', 1)
                        << " ms\t—\t—\t≤ 16 ms\t" << (longest_ms <= 16 ? "met" : "missed")
                        << "\tthe UI thread's time to show the line of the file above, "
                        << line.size() << " characters, worst of 5 windows; the file converted in "
                        << seconds(through_fonts) << " through the window, " << seconds(bare_fonts)
                        << " by the bare converter; the comments' EPS " << seconds(through_comments)
                        << " and " << seconds(bare_comments) << " (medians of 3, real converter)\n";
}

// The lookup of the machine's Japanese faces, which the first EPS of a run waits for: every font
// file's own tables read, against walking the same folders for their files' names alone (what
// finding faces by file name cost). Over this system's fonts (fontconfig's folders, read from its
// configuration), and over a print shop's folder (about 1,700 files: links to this system's fonts
// under many names, and the stand-ins).
void font_lookup() {
    const auto walk = [](const QStringList& folders) {
        qsizetype files = 0;
        for (const QString& folder : folders) {
            QDirIterator found(folder, QDir::Files,
                               QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
            while (found.hasNext()) {
                found.next();
                ++files;
            }
        }
        return files;
    };
    QTemporaryDir shop;
    QStringList sources = system_font_folders();
    sources.append(QDir::homePath() + "/.cache/psd2jpg/stand-in-fonts");
    for (int copy = 0; copy < 7; ++copy) {
        for (const QString& folder : sources) {
            QDirIterator found(folder, QDir::Files, QDirIterator::Subdirectories);
            while (found.hasNext()) {
                const QString path = found.next();
                QFile::link(path, shop.filePath(QStringLiteral("%1-%2").arg(copy).arg(
                                      QFileInfo(path).fileName())));
            }
        }
    }
    const std::function<JapaneseFaces()> this_system = installed_japanese_faces;
    const QString shop_folder = shop.path();
    const std::function<JapaneseFaces()> print_shop = [shop_folder] {
        return japanese_faces_in({shop_folder});
    };
    for (const auto& [name, lookup, folders] :
         {std::tuple{QStringLiteral("this system's fonts"), this_system, system_font_folders()},
          std::tuple{QStringLiteral("a print shop's font folder"), print_shop,
                     QStringList{shop_folder}}}) {
        std::vector<double> tool;
        std::vector<double> floor;
        qsizetype faces = 0;
        qsizetype files = 0;
        for (int run = 0; run < 11; ++run) {
            QElapsedTimer timer;
            timer.start();
            faces = lookup().faces.size();
            tool.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            files = walk(folders);
            floor.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double t = median(tool);
        const double f = median(floor);
        QTextStream(stdout)
            << "font lookup, " << name << "\t" << QString::number(t, 'f', 1) << " ms\t"
            << QString::number(f, 'f', 1) << " ms\t" << QString::number(t / f, 'f', 1)
            << " ×\tonce per run\t—\t" << files << " files, " << faces
            << " Japanese faces; the lookup (fontconfig's configuration read, every "
               "file's tables) against walking the folders for the files' names, "
               "medians of 11 runs, page cache warm\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString row = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (row == "batch")
        batch();
    else if (row == "scan")
        scan();
    else if (row == "large_scan")
        large_scan();
    else if (row == "log")
        log();
    else if (row == "real")
        real();
    else if (row == "poster")
        poster();
    else if (row == "spot_plates")
        spot_plates();
    else if (row == "windows")
        windows();
    else if (row == "eps_fonts")
        eps_fonts();
    else if (row == "eps_pages")
        eps_pages();
    else if (row == "font_lookup")
        font_lookup();
    else {
        std::fprintf(
            stderr, "usage: psd2jpg_bench "
                    "batch|scan|large_scan|log|real|poster|spot_plates|windows|eps_fonts|eps_pages|"
                    "font_lookup\n");
        return 2;
    }
    return 0;
}
