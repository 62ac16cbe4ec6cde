/*
 * Works out the program's folders from environment variables, the user's passwd entry and the
 * running executable's location, and wraps small POSIX file operations used across the program.
 * Every folder result passes through EnsureTrailingSlash, so callers can append names directly.
 * Environment variables that are set but empty are treated as unset. None of the folder lookups
 * create anything: ForceDirectories does that on request, and WriteFileAtomically and
 * ReadWholeFile handle whole-file writes and reads.
 */
#include "platform/paths.h"

#include "platform/errors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

// An empty value falls back as well, so XDG_DATA_HOME="" behaves exactly like an unset variable.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

// Tries $HOME, then the passwd entry of the real user id, then /tmp, so callers get a non-empty
// base even without a home.
std::string UserHome() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

} // namespace

// Takes the string by value and returns it: "a" becomes "a/", "a/" is unchanged, and "" becomes
// "/".
std::string EnsureTrailingSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::string XdgDataHome() {
    return EnsureTrailingSlash(EnvOr("XDG_DATA_HOME", UserHome() + "/.local/share"));
}

std::string XdgConfigHome() {
    return EnsureTrailingSlash(EnvOr("XDG_CONFIG_HOME", UserHome() + "/.config"));
}

std::string ResolveHomeFolder(const std::string& explicitHome) {
    if (!explicitHome.empty())
        return EnsureTrailingSlash(explicitHome);
    if (const char* home = std::getenv("TIDEWIRE_HOME"); home && *home)
        return EnsureTrailingSlash(home);
    return XdgDataHome() + "tidewire/";
}

std::string ResourceFolder() {
    if (const char* dir = std::getenv("TIDEWIRE_RESOURCES"); dir && *dir)
        return EnsureTrailingSlash(dir);
    // An installed program finds its data from its own prefix (<prefix>/bin/../share), so a
    // tree installed or unpacked anywhere works as it is.
    const std::string programFolder = ExecutableFolder();
    // Starting the backward search at size-2 skips the folder's own trailing slash, so the parent
    // is found: "/opt/tw/bin/" (size 12) finds the slash at 7 and yields
    // "/opt/tw/share/tidewire/". For the "./" fallback nothing is found and "./share/tidewire/" is
    // tried.
    const size_t parentEnd = programFolder.rfind('/', programFolder.size() - 2);
    const std::string besideUs =
        (parentEnd == std::string::npos ? programFolder : programFolder.substr(0, parentEnd + 1)) +
        "share/tidewire/";
    // The Language subfolder marks a real data tree, so an empty share/tidewire folder is passed
    // over.
    if (DirectoryExists(besideUs + "Language"))
        return besideUs;
#ifdef TW_BUILD_DIR
    // Programs run from the build tree use the source tree's data.
    if (ExecutableFolder().rfind(EnsureTrailingSlash(TW_BUILD_DIR), 0) == 0)
        return EnsureTrailingSlash(TW_SOURCE_RESOURCE_DIR);
#endif
#ifdef TW_SHARE_DIR
    if (DirectoryExists(TW_SHARE_DIR "/Language"))
        return EnsureTrailingSlash(TW_SHARE_DIR);
#endif
    // The last resort is the executable's own folder, which may hold no data; FindResourceFile
    // then returns an empty string for files missing there.
    return ExecutableFolder();
}

std::string FindResourceFile(const std::string& homeFolder, const std::string& relative) {
    // A copy in the home folder shadows the shipped file; only regular files count, so a folder of
    // the same name is passed over.
    if (!homeFolder.empty() && FileExists(EnsureTrailingSlash(homeFolder) + relative))
        return EnsureTrailingSlash(homeFolder) + relative;
    const std::string shipped = ResourceFolder() + relative;
    return FileExists(shipped) ? shipped : std::string();
}

std::string XdgCacheHome() {
    return EnsureTrailingSlash(EnvOr("XDG_CACHE_HOME", UserHome() + "/.cache"));
}

std::string ConfigFolder() {
    return XdgConfigHome() + "tidewire/";
}

std::string RuntimeFolder() {
    // XDG_RUNTIME_DIR is used only when it names an existing folder; the /tmp fallback carries the
    // uid so each user gets a separate name. Neither folder is created here.
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir && DirectoryExists(dir))
        return EnsureTrailingSlash(dir) + "tidewire/";
    return "/tmp/tidewire-" + std::to_string(getuid()) + "/";
}

std::string FallbackRuntimeFolder() {
    return XdgCacheHome() + "tidewire/runtime/";
}

std::string TempFolder() {
    return EnsureTrailingSlash(EnvOr("TMPDIR", "/tmp"));
}

// stat follows symbolic links, so a link to a regular file counts as a file, and a dangling link
// is neither file nor folder.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The error code is ignored and the result comes from DirectoryExists, so a folder that already
// existed gives true and a path that is a file gives false.
bool ForceDirectories(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return DirectoryExists(path);
}

std::optional<std::string> FindFileNoCase(const std::string& folder, const std::string& name) {
    const std::string dir = EnsureTrailingSlash(folder);
    // The exact name is tried first with access(F_OK), which accepts any entry type; otherwise the
    // first case-insensitive match in readdir order is returned, spelled as it is on disk.
    if (::access((dir + name).c_str(), F_OK) == 0)
        return dir + name;
    DIR* handle = ::opendir(dir.c_str());
    if (!handle)
        return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(handle)) {
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = dir + entry->d_name;
            break;
        }
    }
    ::closedir(handle);
    return found;
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> names;
    DIR* handle = ::opendir(folder.c_str());
    if (!handle)
        return names;
    while (const dirent* entry = ::readdir(handle)) {
        const std::string name = entry->d_name;
        // Names shorter than the suffix cannot match, and skipping them keeps the tail comparison
        // below in bounds; an empty suffix matches every regular file.
        if (name.size() < suffix.size() || name == "." || name == "..")
            continue;
        if (::strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) != 0)
            continue;
        // Only regular files (after following links) are listed, so subfolders with a matching
        // name are left out.
        if (FileExists(EnsureTrailingSlash(folder) + name))
            names.push_back(name);
    }
    ::closedir(handle);
    return names;
}

void WriteFileAtomically(const std::string& path, const std::string& content) {
    // The pid in the temporary name keeps two processes writing the same path apart, and the
    // temporary file sits beside the target so the rename stays on one file system.
    const std::string temp = path + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw Error("Cannot write \"" + path + "\": " + std::strerror(errno));
    const char* data = content.data();
    size_t left = content.size();
    // write may take fewer bytes than asked; the loop advances the pointer until everything is
    // written and retries calls cut short by EINTR.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw Error("Cannot write \"" + path + "\": " + std::strerror(saved));
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    ::fsync(fd);
    ::close(fd);
    // fsync runs before the rename, so the name never points to data still unwritten; readers see
    // the whole old file or the whole new one. On any failure the temporary file is removed and
    // the target is left as it was.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        throw Error("Cannot write \"" + path + "\": " + std::strerror(saved));
    }
}

// Binary mode keeps \r\n and BOM bytes intact; an empty file gives an empty string, not
// std::nullopt.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Reads Linux's /proc link to the running program; returns an empty string when the link cannot be
// read.
std::string ExecutablePath() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

std::string ExecutableFolder() {
    const std::string exe = ExecutablePath();
    const auto slash = exe.rfind('/');
    // Without any slash, including the empty ExecutablePath case, the folder is "./".
    return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

} // namespace tw
