// Fuzz target: any bytes as an Internet shortcut file (*.url) in a favorites folder: its
// address read as the favorites menu reads it, and the same bytes as a title and an address
// for writing a shortcut (the file name rules, the address check).
#include "app/text_helpers.h"
#include "sharing/favorites_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// One file per fuzzing process, rewritten for every input; in memory (/dev/shm) where
// there is one.
const std::string& FuzzFilePath() {
    static const std::string path =
        std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
        "/tidewire-shortcut-fuzz-" + std::to_string(::getpid()) + ".url";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string& path = FuzzFilePath();
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
        tw::ShortcutURL(path);
    }
    tw::FavoriteNameOf(text);
    tw::IsFavoriteAddress(text);
    // A shortcut's file name never leaves its folder and is never empty.
    const std::string name = tw::ShortcutFileName(text);
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        std::abort();
    return 0;
}
