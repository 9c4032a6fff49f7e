// Adds the font file it is given for the session (AddFontResourceW), says "added" on its standard
// output, and holds the font until its standard input ends: the font tests then look for it from
// another process.
#include <cstdio>

#include <windows.h>

#include <shellapi.h>

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count != 2)
        return 2;
    if (AddFontResourceW(arguments[1]) == 0) {
        std::puts("not added");
        return 1;
    }
    std::puts("added");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    // Windows keeps a font added for the session until it is removed; Wine forgets it as the
    // process ends, and removing a font with a vertical face (a Japanese one) breaks its font
    // state for every program started after (Wine 8: glibc's "malloc(): unsorted double linked
    // list corrupted" as each starts).
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version"))
        RemoveFontResourceW(arguments[1]);
    LocalFree(arguments);
    return 0;
}
