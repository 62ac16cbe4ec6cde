// The surroundings of the window benchmarks: a private temporary folder, the per-user folders
// pointed into it (so a run touches nothing of the user's and keeps secrets in memory), and a
// reader home whose settings skip the first-start steps and the version check.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace tw::bench {

// A new empty folder under the temporary folder, with its trailing '/'.
inline std::string MakeTempFolder(const char* prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return pattern + "/";
}

// HOME and the XDG data, config and runtime folders below `base` (made when missing).
inline void UsePrivateUserFolders(const std::string& base) {
    for (const char* sub : {"data", "config", "runtime", "home"})
        std::filesystem::create_directories(base + sub);
    std::filesystem::permissions(base + "runtime", std::filesystem::perms::owner_all);
    ::setenv("HOME", (base + "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base + "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base + "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base + "runtime").c_str(), 1);
    ::setenv("TIDEWIRE_SECRET_STORE", "memory", 1);
}

// Makes the reader home folder `home` with settings that start the window straight away: a
// start time far in the past (so a counts cache written now is valid), no start page,
// version check or first update.
inline void MakeReaderHome(const std::string& home) {
    std::filesystem::create_directories(home);
    std::ofstream(home + "Tidewire.ini") << "[System]\nEnterTime=40000\nStartCheckVerison=0\n";
}

} // namespace tw::bench
