// The single-instance lock over flock(2).
#include "platform/single_instance.h"

#include "platform/errors.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    // The parent ($XDG_RUNTIME_DIR or /tmp) exists; only our own level is created.
    MakePrivateFolder(folder);
    return folder;
}

std::string SingleInstance::DefaultLockPath() {
    return PrivateRuntimeFolder() + "instance.lock";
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
