// The single-instance lock over flock(2).
#include "platform/single_instance.h"

#include "platform/debug_log.h"
#include "platform/errors.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

// Creates one folder level with mode 0700, or checks an existing one.
void MakePrivateFolder(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error("cannot create the folder " + path + ": " + std::strerror(errno));
    struct stat st {};
    // lstat: a symbolic link planted in a shared folder must not redirect us.
    if (::lstat(path.c_str(), &st) != 0)
        throw Error("cannot read the folder " + path + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        throw Error("not a folder: " + path);
    if (st.st_uid != ::geteuid())
        throw Error("the folder " + path + " belongs to another user");
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        throw Error("cannot make the folder " + path + " private: " + std::strerror(errno));
}

} // namespace

std::string PrivateRuntimeFolder() {
    const std::string folder = RuntimeFolder();
    try {
        // The parent ($XDG_RUNTIME_DIR or /tmp) exists; only our own level is created.
        MakePrivateFolder(folder);
        return folder;
    } catch (const Error& refused) {
        // In /tmp anyone may have created the folder (or a link) first. Its contents cannot
        // be trusted, and refusing to start would let another user lock us out, so the lock
        // and the socket move to a folder under the user's own cache folder. Every start of
        // this user finds the same fallback, so single-instance still works.
        const std::string fallback = FallbackRuntimeFolder();
        std::string parent = fallback;
        parent.pop_back();
        parent.erase(parent.find_last_of('/') + 1);
        ForceDirectories(parent);
        try {
            MakePrivateFolder(fallback);
        } catch (const Error& alsoRefused) {
            throw Error(std::string(refused.what()) + "; " + alsoRefused.what());
        }
        static std::once_flag toldOnce;
        std::call_once(toldOnce, [&] {
            std::fprintf(stderr, "tidewire: %s; using %s instead\n", refused.what(),
                         fallback.c_str());
        });
        return fallback;
    }
}

std::string HomeFolderTag(const std::string& homeFolder) {
    std::error_code failed;
    std::filesystem::path folder = std::filesystem::absolute(homeFolder, failed);
    if (failed)
        folder = homeFolder;
    // The folder may not exist yet (the first start creates it): its existing part is resolved.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, failed);
    std::string text = (failed ? folder.lexically_normal() : resolved).string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

std::string ReaderSocketPath(const std::string& homeFolder) {
    return PrivateRuntimeFolder() + "reader-" + HomeFolderTag(homeFolder) + ".sock";
}

std::string SingleInstance::DefaultLockPath(const std::string& homeFolder) {
    try {
        return PrivateRuntimeFolder() + "instance-" + HomeFolderTag(homeFolder) + ".lock";
    } catch (const Error&) {
        // No folder of our own at all: the lock reports Unavailable and the program runs
        // as the first start rather than not at all.
        LogDroppedError("single instance", "the lock folder");
        return {};
    }
}

SingleInstance::SingleInstance(std::string lockPath) : lockPath_(std::move(lockPath)) {}

SingleInstance::~SingleInstance() {
    Release();
}

SingleInstance::State SingleInstance::TryAcquire() {
    if (state_ == State::Acquired)
        return state_;
    if (fd_ < 0) {
        // Close-on-exec: programs the reader starts must not keep the lock after it ends.
        fd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0)
            return state_ = State::Unavailable;
    }
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return state_ = State::Acquired;
    state_ = errno == EWOULDBLOCK ? State::HeldByOther : State::Unavailable;
    ::close(fd_);
    fd_ = -1;
    return state_;
}

void SingleInstance::Release() {
    if (fd_ >= 0) {
        // Closing the only descriptor of the open file releases the lock.
        ::close(fd_);
        fd_ = -1;
    }
    state_ = State::Unlocked;
}

} // namespace tw
