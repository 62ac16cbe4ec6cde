// Where the program keeps and finds things: the home folder (everything the program writes),
// the read-only shipped data, the configuration and runtime folders, and small file queries.
// Folder results always end with '/'.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tw {

// The home folder: `explicitHome` when not empty, else $TIDEWIRE_HOME, else
// $XDG_DATA_HOME/tidewire/, else ~/.local/share/tidewire/. Not created here.
std::string ResolveHomeFolder(const std::string& explicitHome = {});

// The folder of shipped read-only data (Language/, Media/, bin/): $TIDEWIRE_RESOURCES when
// set, else <prefix>/share/tidewire/ when it exists, else the source tree's resources/.
std::string ResourceFolder();

// Finds a shipped file by its relative name ("Language/eng.ini"): a file of that name in
// `homeFolder` wins over the shipped one. Empty when neither exists.
std::string FindResourceFile(const std::string& homeFolder, const std::string& relative);

// $XDG_CONFIG_HOME/tidewire/ (default ~/.config/tidewire/).
std::string ConfigFolder();
// $XDG_CONFIG_HOME (default ~/.config/), the parent of the autostart folder.
std::string XdgConfigHome();
// $XDG_DATA_HOME (default ~/.local/share/).
std::string XdgDataHome();
// $XDG_CACHE_HOME (default ~/.cache/).
std::string XdgCacheHome();
// $XDG_RUNTIME_DIR/tidewire/, else /tmp/tidewire-<uid>/.
std::string RuntimeFolder();
// $XDG_CACHE_HOME/tidewire/runtime/: where the runtime files go when RuntimeFolder() cannot
// be used (for example when another user created /tmp/tidewire-<uid> first).
std::string FallbackRuntimeFolder();
// $TMPDIR or /tmp, with a trailing '/'.
std::string TempFolder();

std::string EnsureTrailingSlash(std::string path);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and its parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);

// File names given in Windows form compare without regard to case: returns the path of the
// entry of `folder` whose name equals `name` ignoring ASCII case (an exact match first).
std::optional<std::string> FindFileNoCase(const std::string& folder, const std::string& name);

// Entries of `folder` whose names end with `suffix` (ignoring ASCII case), in the order the
// file system returns them. Names only.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix);

// Writes `content` to `path` through a temporary file and a rename, so that a crash never
// leaves a half-written file. Throws tw::Error on failure.
void WriteFileAtomically(const std::string& path, const std::string& content);
// Reads a whole file; std::nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// The path of the running executable and its folder (with '/').
std::string ExecutablePath();
std::string ExecutableFolder();

} // namespace tw
