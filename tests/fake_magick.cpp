// Stands in for ImageMagick in tests. What it does is written in the source file it is given,
// one directive per line, carried out in order:
//   exit N          exit status (0 by default)
//   stderr TEXT     write TEXT to standard error, "\n" standing for a line break and
//                   "{output}" for the output argument as given
//   flood MB        write MB megabytes to standard output and to standard error
//   sleep MS        sleep
//   await PATH      wait until a file exists at PATH (for two minutes at most), so that a
//                   test decides when the conversion ends
//   signal          die from a signal
//   child           start a child that sleeps a minute holding both pipes
//   partial         write half an output file now
//   nowrite         write no output file
//   scratch [MB]    leave a file and a folder in MAGICK_TEMPORARY_PATH, as ImageMagick does,
//                   and a page of MB megabytes there, as Ghostscript renders one for it
//   unloadable FILE INDEX FONT
//                   where the font map (the cidfmap in GS_LIB's first folder) draws FONT (a
//                   CIDFont, or one with its CMap) with face INDEX of a font file ending in
//                   FILE, write what Ghostscript writes when findfont fails on FONT and exit 1
//                   at once, as Ghostscript does on a face it cannot load
// Without "nowrite" it writes a small file at the output path before exiting.
// FAKE_MAGICK_RECORD names a file that gets one line per run: the working directory and the
// arguments, separated by the unit separator. FAKE_MAGICK_PIDS names a file that gets the
// process ids of this run, its child's included.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <process.h>
#define getpid _getpid
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

// Arguments and paths are handled as UTF-8, as ImageMagick does: Windows hands a plain main()
// its arguments in the ANSI code page, which has no room for most Japanese names.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argv;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) {
        const std::u8string text = std::filesystem::path(wide[i]).u8string();
        args.emplace_back(text.begin(), text.end());
    }
    ::LocalFree(wide);
    (void)argc;
    return args;
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string unescape_percent(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%')
            ++i;
    }
    return out;
}

// The source as the real converter reads it: "./name", with "[0]" and doubled "%" undone.
std::string source_path(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg.rfind("./", 0) != 0)
            continue;
        if (arg.size() > 3 && arg.compare(arg.size() - 3, 3, "[0]") == 0)
            return unescape_percent(arg.substr(0, arg.size() - 3));
        return arg;
    }
    return {};
}

void append_line(const char* file, const std::string& line) {
    if (file && *file)
        std::ofstream(utf8_path(file), std::ios::app) << line << '\n';
}

void write_output(const std::string& path, size_t bytes) {
    std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
    out << std::string(bytes, 'J');
}

void sleep_ms(long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// "\n" as a line break, "{output}" as the output argument.
std::string expand(const std::string& text, const std::string& output) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\\n") == 0) {
            out += '\n';
            ++i;
        } else if (text.compare(i, 8, "{output}") == 0) {
            out += output;
            i += 7;
        } else {
            out += text[i];
        }
    }
    return out;
}

constexpr long child_lifetime_ms = 60000;
// As long as the tool lets a converter run: an await the test never ends cannot outlive it.
constexpr long await_limit_ms = 120000;

// A child that outlives this run and holds both pipes, as Ghostscript under ImageMagick may.
void start_lingering_child(const char* pids) {
#ifdef _WIN32
    (void)pids; // the child records itself
    wchar_t self[32768];
    if (::GetModuleFileNameW(nullptr, self, 32768) == 0)
        return;
    std::wstring command = L"\"" + std::wstring(self) + L"\" --linger";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &info)) {
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
    }
#else
    if (::fork() == 0) {
        append_line(pids, std::to_string(getpid()));
        sleep_ms(child_lifetime_ms);
        std::_Exit(0);
    }
#endif
}

// The first folder of GS_LIB, where the conversion puts its font map.
std::filesystem::path font_map_path() {
    const char* gs_lib = std::getenv("GS_LIB");
    std::string folders = gs_lib ? gs_lib : "";
#ifdef _WIN32
    const char separator = ';';
#else
    const char separator = ':';
#endif
    return utf8_path(folders.substr(0, folders.find(separator))) / "cidfmap";
}

// Whether the font map's record for font (its CIDFont's, "/Name << … >> ;") gives it face
// index of a file ending in file.
bool map_draws_with(const std::string& font, const std::string& file, const std::string& index) {
    std::ifstream map(font_map_path());
    std::string record;
    while (std::getline(map, record)) {
        if (record.empty() || record[0] != '/')
            continue;
        const std::string name = record.substr(1, record.find(' ') - 1);
        if ((font == name || font.rfind(name + "-", 0) == 0) &&
            record.find(file + ") /SubfontID " + index + " ") != std::string::npos)
            return true;
    }
    return false;
}

// Ghostscript 10's error text for a font it cannot load, as ImageMagick passes it on.
void write_findfont_failure(const std::string& font) {
    std::cerr << "Error: /invalidfont in findfont\nOperand stack:\n   " << font
              << "\nExecution stack:\n   %interp_exit   .runexec2   --nostringval--   .findfontop\n"
                 "GPL Ghostscript 10.00.0: Unrecoverable error, exit code 1\n"
              << std::flush;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = utf8_arguments(argc, argv);
    const char* pids = std::getenv("FAKE_MAGICK_PIDS");
    if (args.size() == 1 && args[0] == "--linger") {
        append_line(pids, std::to_string(getpid()));
        sleep_ms(child_lifetime_ms);
        return 0;
    }
    const char* record = std::getenv("FAKE_MAGICK_RECORD");
    if (record && *record) {
        const std::u8string folder = std::filesystem::current_path().u8string();
        std::string line(folder.begin(), folder.end());
        for (const std::string& arg : args)
            line += '\x1f' + arg;
        append_line(record, line);
    }
    append_line(pids, std::to_string(getpid()));
    if (args.empty())
        return 2;
    const std::string output = unescape_percent(args.back());

    std::ifstream source(utf8_path(source_path(args)));
    if (!source) {
        std::cerr << "fake_magick: cannot read the source\n";
        return 1;
    }
    int status = 0;
    bool write = true;
    std::string line;
    while (std::getline(source, line)) {
        std::istringstream words(line);
        std::string directive;
        words >> directive;
        if (directive == "exit") {
            words >> status;
        } else if (directive == "stderr") {
            std::cerr << expand(line.substr(line.find("stderr") + 7), args.back()) << std::flush;
        } else if (directive == "flood") {
            long megabytes = 0;
            words >> megabytes;
            const std::string block(1 << 20, 'x');
            for (long i = 0; i < megabytes; ++i) {
                std::cout << block << std::flush;
                std::cerr << block << std::flush;
            }
        } else if (directive == "sleep") {
            long ms = 0;
            words >> ms;
            sleep_ms(ms);
        } else if (directive == "await") {
            const std::filesystem::path awaited = utf8_path(line.substr(line.find("await") + 6));
            for (long waited = 0; !std::filesystem::exists(awaited) && waited < await_limit_ms;
                 waited += 10)
                sleep_ms(10);
        } else if (directive == "signal") {
#ifdef _WIN32
            // What an access violation ends with.
            ::TerminateProcess(::GetCurrentProcess(), 0xC0000005);
#else
            ::kill(::getpid(), SIGKILL);
#endif
        } else if (directive == "child") {
            start_lingering_child(pids);
        } else if (directive == "partial") {
            write_output(output, 100);
        } else if (directive == "nowrite") {
            write = false;
        } else if (directive == "unloadable") {
            std::string file, index, font;
            words >> file >> index >> font;
            if (map_draws_with(font, file, index)) {
                write_findfont_failure(font);
                return 1;
            }
        } else if (directive == "scratch") {
            const char* scratch = std::getenv("MAGICK_TEMPORARY_PATH");
            const std::filesystem::path folder = utf8_path(scratch ? scratch : ".");
            std::filesystem::create_directories(folder / "magick-folder");
            std::ofstream(folder / "magick-file") << "x";
            std::ofstream(folder / "magick-folder" / "part") << "x";
            long megabytes = 0;
            words >> megabytes;
            std::ofstream page(folder / "magick-page", std::ios::binary);
            const std::string block(1 << 20, 'P');
            for (long i = 0; i < megabytes; ++i)
                page << block << std::flush;
        }
    }
    if (write)
        write_output(output, 1000);
    return status;
}
