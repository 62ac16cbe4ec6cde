// Fuzz target: any bytes as a profile (INI) file: every section and key read back in each
// type, then one key written and one section erased, as the settings code does.
#include "platform/profile_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// One file per fuzzing process, rewritten for every input. Writes are synced to disk, so
// the file lives in memory (/dev/shm) where there is one.
const std::string& FuzzFilePath() {
    static const std::string path =
        std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
        "/tidewire-profile-fuzz-" + std::to_string(::getpid()) + ".ini";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FuzzFilePath();
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }
    tw::ProfileFile profile(path);
    std::string firstSection;
    for (const std::string& section : profile.ReadSections()) {
        if (firstSection.empty())
            firstSection = section;
        for (const std::string& key : profile.ReadSection(section)) {
            profile.ReadString(section, key, "");
            profile.ReadInteger(section, key, 0);
            profile.ReadFloat(section, key, 0.0);
            profile.ReadBool(section, key, false);
        }
    }
    profile.WriteString("Fuzz", "Key", "line one\nline two");
    if (!firstSection.empty()) {
        profile.DeleteKey(firstSection, "Key");
        profile.EraseSection(firstSection);
    }
    return 0;
}
