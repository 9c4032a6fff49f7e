// The reading of a fontconfig configuration file over any bytes, as anyone may write one under
// ~/.config/fontconfig. A broken promise of the reader's aborts, and libFuzzer keeps the input.
#include "fontconfig_folders.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FontconfigFile file =
        fontconfig_file(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    require(file.entries.size() <= max_fontconfig_entries);
    for (const FontconfigEntry& entry : file.entries) {
        if (entry.kind == FontconfigEntry::Kind::ResetDirs) {
            require(entry.path.isEmpty());
        } else {
            require(!entry.path.isEmpty() && entry.path.size() <= max_fontconfig_path_length);
            require(entry.path == entry.path.trimmed());
        }
        require(entry.prefix.isEmpty() || entry.prefix == u"xdg" || entry.prefix == u"relative" ||
                entry.prefix == u"cwd" || entry.prefix == u"default");
    }
    return 0;
}
