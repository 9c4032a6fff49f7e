// Converting one file: see conversion.h.

#include "conversion.h"

#include "disk_guard.h"
#include "eps_box.h"
#include "file_system.h"
#include "font_map.h"
#include "fonts_note.h"
#include "ink_drawing.h"
#include "jpeg_profile.h"
#include "paths.h"
#include "psd_header.h"
#include "scratch.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// Reserves a plain, unused name ending in ".jpg" in folder. The file is removed again, so
// that a converter that writes nothing leaves nothing behind and is caught. Made with an
// exclusive create of a random name rather than QTemporaryFile, which on Linux opens an unnamed
// file and links it in on asking its name: half the cost, before every file of a run.
QString reserve_output_name(const QString& folder, QString* error) {
    constexpr int attempts = 16;
    for (int i = 0; i < attempts; ++i) {
        const QString name =
            join_path(folder,
                      QStringLiteral("psd2jpg-%1.jpg")
                          .arg(static_cast<qulonglong>(QRandomGenerator::global()->generate64() &
                                                       0xffffffffffff),
                               12, 16, QChar(u'0')),
                      PathStyle::Posix);
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            QFile::remove(name);
            return name;
        }
        *error = file.errorString();
        // Only a name taken is worth another try.
        if (!QFile::exists(name))
            return {};
    }
    return {};
}

bool write_whole_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The map, and the CIDFont resource files beside it where Ghostscript looks for a CIDFont on
// its search path ("CIDFont/<name>"). The names of those files are the map's own.
bool write_font_map(const QString& folder, const FontMap& map) {
    const QString resources = join_path(folder, QStringLiteral("CIDFont"), PathStyle::Posix);
    if (!QDir().mkpath(resources))
        return false;
    for (const auto& [name, content] : map.cid_fonts)
        if (!write_whole_file(join_path(resources, name, PathStyle::Posix), content))
            return false;
    return write_whole_file(join_path(folder, QStringLiteral("cidfmap"), PathStyle::Posix),
                            map.cidfmap);
}

// Removes the temporary output whatever way the conversion ends.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

bool replace_file(const QString& from, const QString& to, QString* error) {
    // std::filesystem::rename replaces an existing target on Windows too, where QFile::rename
    // refuses to.
    std::error_code code;
    std::filesystem::rename(to_fs_path(from), to_fs_path(to), code);
    if (code)
        *error = QString::fromLocal8Bit(code.message());
    return !code;
}

// Where the converter runs and how it is given the source.
struct ConverterInput {
    QString working_folder;
    QString source_name; // in working_folder
    // Private paths the converter is given, each with the user's path it stands for.
    QList<std::pair<QString, QString>> private_names;
};

// Windows cannot start a program in a folder too deep, and some names cannot be given to
// ImageMagick as they are: the converter then runs in its scratch folder, on a second, plain
// name of the source there, which goes with the folder. False with the system's reason when
// that name cannot be made.
bool give_plain_name(ConverterInput& input, const QString& source_path, const QString& scratch,
                     QString* error) {
    if (usable_as_working_folder(input.working_folder) && !misread_as_pattern(input.source_name))
        return true;
    const QString stand_in = join_path(
        scratch, QStringLiteral("psd2jpg-source") + extension(input.source_name), PathStyle::Posix);
    if (!make_stand_in(QFileInfo(source_path).absoluteFilePath(), stand_in, error))
        return false;
    input.working_folder = scratch;
    input.source_name = file_name_part(stand_in, PathStyle::Posix);
    input.private_names.append({stand_in, source_path});
    return true;
}

// An EPS whose comments converters read different boxes from goes to the converter as a copy
// that gives one box only, in the scratch folder, where the converter then runs. False with
// the system's reason when the copy cannot be written.
bool give_box_stand_in(ConverterInput& input, const QString& source_path, const EpsBox& box,
                       const QString& scratch, const std::atomic<bool>* stop, QString* error) {
    const QString stand_in =
        join_path(scratch, QStringLiteral("psd2jpg-source.eps"), PathStyle::Posix);
    QFile source(source_path);
    QFile copy(stand_in);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = copy.errorString();
        return false;
    }
    if (!write_box_stand_in(source, box, copy, stop)) {
        *error = copy.error() != QFileDevice::NoError ? copy.errorString() : source.errorString();
        return false;
    }
    input.working_folder = scratch;
    input.source_name = file_name_part(stand_in, PathStyle::Posix);
    input.private_names.append({stand_in, source_path});
    return true;
}

// folder first on the search path in variable, before what the run's environment has there.
void put_first_on_path(QProcessEnvironment& extra, const ConverterSetup& setup,
                       const QString& variable, const QString& folder) {
    QStringList path{folder};
    const QString earlier = setup.environment.value(variable);
    if (!earlier.isEmpty())
        path.append(earlier);
    extra.insert(variable, path.join(QDir::listSeparator()));
}

// The fonts an EPS uses without carrying them, and the faces that draw them where a map of
// this conversion's own is in place.
struct EpsFonts {
    MissingFonts missing;
    QStringList mapped;       // the CIDFonts the map draws
    QString map_folder;       // where the map is, once in place
    JapaneseFaces drawn_with; // stays empty unless the map is in place
    bool map_certain = true;  // the converter's Ghostscript is sure to find the map
    QString left_out;         // a face Ghostscript could not load, as the user knows it
};

// Ghostscript finds a CIDFont through the first cidfmap on its search path: one of this
// conversion's own, in the scratch folder, draws the Japanese fonts the file names, and the
// common ones however it reaches them, with the system's faces. GS_LIB, unlike GS_OPTIONS,
// takes a folder whose name has spaces.
EpsFonts give_font_map(const QString& source_path, const ConverterInput& input,
                       const QString& scratch, const ConverterSetup& setup,
                       const std::atomic<bool>* stop, QProcessEnvironment& extra_environment) {
    EpsFonts fonts;
    fonts.missing = missing_fonts(source_path, stop);
    QStringList cid_fonts;
    for (const MissingFont& font : fonts.missing.fonts)
        if (font.japanese)
            cid_fonts.append(font.name);
    const QSet<QString> named(cid_fonts.begin(), cid_fonts.end());
    for (const QString& common : common_japanese_cid_fonts())
        if (!named.contains(common))
            cid_fonts.append(common);
    const JapaneseFaces& faces = setup.japanese_faces->faces();
    const QString folder = join_path(scratch, QStringLiteral("fonts"), PathStyle::Posix);
    if (faces.empty() || !write_font_map(folder, font_map_for(cid_fonts, faces)))
        return fonts;
    fonts.mapped = cid_fonts;
    fonts.map_folder = folder;
    fonts.drawn_with = faces;
    const QString native_folder = QDir::toNativeSeparators(folder);
    // A search path splits at the list separator; a folder name that holds one is never found.
    fonts.map_certain = !native_folder.contains(QDir::listSeparator()) &&
                        (setup.font_map_found_from_any_folder ||
                         path_root(native_folder)
                                 .compare(path_root(QDir::toNativeSeparators(input.working_folder)),
                                          Qt::CaseInsensitive) == 0);
    put_first_on_path(extra_environment, setup, QStringLiteral("GS_LIB"), native_folder);
    return fonts;
}

// ImageMagick takes the first delegate of a name it finds along its configuration path, and the
// system's own after ours. Where it cannot be written the system's delegate renders the page,
// as slowly as before. The package's converter for Windows is built with the same delegate.
void give_page_delegates(const QString& scratch, const ConverterSetup& setup,
                         QProcessEnvironment& extra_environment) {
#ifdef Q_OS_WIN
    (void)scratch;
    (void)setup;
    (void)extra_environment;
#else
    const QString configuration = join_path(scratch, QStringLiteral("config"), PathStyle::Posix);
    if (!configuration.contains(QDir::listSeparator()) && QDir().mkpath(configuration) &&
        write_whole_file(
            join_path(configuration, QStringLiteral("delegates.xml"), PathStyle::Posix),
            uncompressed_page_delegates()))
        put_first_on_path(extra_environment, setup, QStringLiteral("MAGICK_CONFIGURE_PATH"),
                          configuration);
#endif
}

// After a clean exit the temporary output, when the converter wrote one, becomes the target,
// given the CMYK profile when it is a CMYK page without one. Where that fails, the page's
// numbers are still right, and it is kept without.
void keep_output(ConverterEnd& end, RemoveOnExit& temporary_output, const QFileInfo& target,
                 const QByteArray& cmyk_profile) {
    if (end.kind != ConverterEnd::Kind::Exited || end.exit_code != 0)
        return;
    end.output_written = QFileInfo(temporary_output.path).size() > 0;
    if (!end.output_written)
        return;
    if (!cmyk_profile.isEmpty())
        give_cmyk_profile(temporary_output.path, cmyk_profile);
    if (replace_file(temporary_output.path, target.absoluteFilePath(), &end.error_description)) {
        temporary_output.path.clear();
        return;
    }
    end.kind = ConverterEnd::Kind::OutputNotSaved;
    end.error_description.prepend(QStringLiteral("出力ファイルを保存できませんでした: "));
}

// The face of the map that Ghostscript could not load, where the converter failed on it: its
// error text says findfont failed, on a font the map gives a face. Any other failure is the
// file's own, and converting it again would fail again.
const JapaneseFace* unloadable_face(const ConverterEnd& end, const EpsFonts& fonts) {
    if (end.kind != ConverterEnd::Kind::Exited || end.exit_code == 0 || fonts.drawn_with.empty())
        return nullptr;
    const QString font = font_ghostscript_could_not_find(decode_standard_error(end.standard_error));
    const QString cid_font = japanese_cid_font(font);
    const QString mapped = cid_font.isEmpty() ? font : cid_font;
    if (mapped.isEmpty() || !fonts.mapped.contains(mapped))
        return nullptr;
    return fonts.drawn_with.for_font(mapped);
}

// Where the converter failed on a face of the map, the map is written again without it, each of
// its fonts given the next nearest face, or none: true when the file is then to be converted
// once more.
bool leave_out_unloadable_face(const ConverterEnd& end, EpsFonts& fonts) {
    const JapaneseFace* face = unloadable_face(end, fonts);
    if (!face)
        return false;
    JapaneseFaces others;
    for (const JapaneseFace& other : std::as_const(fonts.drawn_with.faces))
        if (other.path != face->path || other.index != face->index)
            others.faces.append(other);
    if (!write_font_map(fonts.map_folder, font_map_for(fonts.mapped, others)))
        return false;
    fonts.left_out = face->name;
    fonts.drawn_with = others;
    return true;
}

// One run of the converter, its output kept after a clean exit. A run before it may have left
// part of an output, which must not pass for this one's.
ConverterEnd run_once(const QStringList& command, const ConverterInput& input,
                      const QString& scratch, const ConverterSetup& setup,
                      const QDeadlineTimer& deadline, const std::atomic<bool>* stop,
                      const QProcessEnvironment& extra_environment, RemoveOnExit& temporary_output,
                      const QFileInfo& target, const QByteArray& cmyk_profile) {
    QFile::remove(temporary_output.path);
    ConverterEnd end =
        run_converter(program_for(setup.magick_path), command.mid(1), input.working_folder, scratch,
                      setup, deadline, stop, extra_environment);
    end.private_names = input.private_names;
    keep_output(end, temporary_output, target, cmyk_profile);
    return end;
}

// Has the converter convert a small 32-bit PSD in the scratch folder, to see whether it encodes
// linear light as it reads.
std::optional<LinearLightReading> probe_linear_light(const QString& scratch,
                                                     const ConverterSetup& setup,
                                                     const std::atomic<bool>* stop) {
    const QString probe = join_path(scratch, QStringLiteral("psd2jpg-probe.psd"), PathStyle::Posix);
    const QString answer =
        join_path(scratch, QStringLiteral("psd2jpg-probe.pgm"), PathStyle::Posix);
    if (!write_whole_file(probe, linear_light_probe_psd()))
        return std::nullopt;
    const ConverterEnd end = run_converter(
        program_for(setup.magick_path),
        {source_argument(file_name_part(probe, PathStyle::Posix)), QStringLiteral("-depth"),
         QStringLiteral("8"), file_name_part(answer, PathStyle::Posix)},
        scratch, scratch, setup, QDeadlineTimer(setup.time_limit), stop, {});
    QFile pgm(answer);
    std::optional<LinearLightReading> reading;
    // A probe file is 8 × 8 pixels: a few dozen bytes are all there is to read.
    if (end.kind == ConverterEnd::Kind::Exited && end.exit_code == 0 &&
        pgm.open(QIODevice::ReadOnly))
        reading = reading_of_probe(pgm.read(256));
    pgm.close();
    QFile::remove(probe);
    QFile::remove(answer);
    return reading;
}

// The operations a 32-bit PSD needs to come out as Photoshop shows it; none for any other file.
QStringList source_operations(SourceKind kind, const QString& source_path, const QString& scratch,
                              const ConverterSetup& setup, const std::atomic<bool>* stop) {
    if (kind != SourceKind::Psd)
        return {};
    const std::optional<PsdFormat> format = psd_format(source_path);
    if (!format || format->depth != 32)
        return {};
    const QStringList for_stored =
        linear_light_operations(format->colour_mode, LinearLightReading::AsStored);
    if (for_stored.isEmpty())
        return {};
    return linear_light_operations(format->colour_mode, setup.linear_light->reading([&] {
        return probe_linear_light(scratch, setup, stop);
    }));
}

// What the line adds to the outcome: a PSD drawn from its layers, an EPS's fonts, a scratch
// folder Ghostscript may not have found.
void add_notes(ConversionResult& result, SourceKind kind, const QString& source_path,
               const EpsBox& box, const EpsFonts& fonts, const QString& scratch,
               const std::atomic<bool>* stop) {
    if (kind == SourceKind::Psd && result.outcome == Outcome::Completed &&
        psd_composite(source_path, stop) == Composite::Missing)
        result.log_line += layers_only_note(undrawn_layer_content(source_path, stop));
    if (result.outcome == Outcome::Completed && box.dsc_file && box.from == EpsBox::From::Nowhere)
        result.log_line += no_box_note();
    if (result.outcome == Outcome::Completed)
        result.log_line +=
            missing_fonts_note(fonts.missing, fonts.drawn_with, fonts.map_certain, fonts.left_out);
    else if (!fonts.left_out.isEmpty())
        result.log_line += left_out_face_note(fonts.left_out);
    if (kind == SourceKind::Eps && result.outcome == Outcome::Failed &&
        !handed_to_ghostscript_intact(scratch))
        result.log_line += scratch_path_note(scratch);
}

} // namespace

ConversionResult convert_file(const QString& source_path, const QString& jpg_path,
                              const std::function<ImageSettings()>& settings,
                              const ConverterSetup& setup, const std::atomic<bool>* stop) {
    const QString name = file_name_part(source_path);
    const SourceKind kind = source_kind(source_path);
    // The converter runs in the source's folder, so every path it is given must be absolute.
    const QFileInfo source(source_path);
    const QFileInfo target(jpg_path);

    QString error;
    RemoveOnExit temporary_output{reserve_output_name(target.absolutePath(), &error)};
    if (temporary_output.path.isEmpty())
        return {Outcome::Error,
                error_line(name, QStringLiteral("一時ファイルを作成できませんでした: ") + error)};
    const ConversionScratch scratch(setup.scratch_folder);
    if (!scratch.valid())
        return {Outcome::Error,
                error_line(name, QStringLiteral("一時フォルダを作成できませんでした: ") +
                                     scratch.error())};

    ConverterInput input{
        source.absolutePath(), source.fileName(), {{temporary_output.path, jpg_path}}};
    const EpsBox box = kind == SourceKind::Eps ? read_eps_box(source_path, stop) : EpsBox{};
    const bool given =
        box.needs_stand_in()
            ? give_box_stand_in(input, source_path, box, scratch.path(), stop, &error)
            : give_plain_name(input, source_path, scratch.path(), &error);
    if (!given && !(stop && stop->load()))
        return {Outcome::Error,
                error_line(name, QStringLiteral("変換元ファイルを一時フォルダに用意できません"
                                                "でした: ") +
                                     error)};
    EpsFonts fonts;
    QProcessEnvironment extra_environment;
    // A PSD drawn in its inks: the converter reads the planes the tool writes instead.
    std::optional<QStringList> ink_drawing;
    if (kind == SourceKind::Psd)
        ink_drawing = give_ink_drawing(source_path, scratch.path(), stop,
                                       converter_disk_limit(setup.disk_space(scratch.path())));
    if (kind == SourceKind::Eps) {
        fonts = give_font_map(source_path, input, scratch.path(), setup, stop, extra_environment);
        give_page_delegates(scratch.path(), setup, extra_environment);
    }

    ConverterEnd end;
    // Stopped while the file was read: no converter is started.
    if (stop && stop->load()) {
        end.kind = ConverterEnd::Kind::Stopped;
    } else {
        const QString output = output_argument(QDir::toNativeSeparators(temporary_output.path));
        const QStringList command =
            ink_drawing
                ? build_command(kind, setup.magick_path, *ink_drawing, output, settings())
                : build_command(kind, setup.magick_path, source_argument(input.source_name), output,
                                settings(),
                                source_operations(kind, source_path, scratch.path(), setup, stop));
        // One limit for the file, however many runs it takes.
        const QDeadlineTimer deadline(setup.time_limit);
        // A PSD's CMYK JPEG carries the file's own profile, or none as the file has none.
        const QByteArray cmyk_profile = kind == SourceKind::Eps ? setup.cmyk_profile : QByteArray();
        const auto run = [&] {
            return run_once(command, input, scratch.path(), setup, deadline, stop,
                            extra_environment, temporary_output, target, cmyk_profile);
        };
        end = run();
        if (leave_out_unloadable_face(end, fonts))
            end = run();
    }
    ConversionResult result = outcome_of(name, end, setup.time_limit);
    add_notes(result, kind, source_path, box, fonts, scratch.path(), stop);
    return result;
}
