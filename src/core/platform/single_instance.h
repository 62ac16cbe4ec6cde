// The single-instance lock: only one reader runs per data folder. The first start on a
// folder holds an exclusive lock on a file in the user's runtime folder for the rest of its
// life; a later start on the same folder finds the lock taken, hands its command line to the
// reader running there and exits. The lock's and the reader's socket's names carry a tag of
// the data folder, so readers on two folders (`--home`, TIDEWIRE_HOME) run side by side and
// never receive each other's links. The lock is released by the system when the holding
// process ends, so a crashed reader never blocks the next start.
#pragma once

#include <string>

namespace tw {

// RuntimeFolder(), created with mode 0700 when missing. An existing folder must belong to
// this user; group and other access are removed from it. When it cannot be used (it belongs
// to someone else, as can happen in the shared /tmp, or it is not a folder) the answer is
// FallbackRuntimeFolder(), made private the same way, and one line on standard error says
// so (once per process). Throws tw::Error only when neither folder can be used.
std::string PrivateRuntimeFolder();

// What tells data folders apart in the names of the lock and the socket: 16 hex digits of a
// fixed hash (FNV-1a, the same in every build) of the folder's absolute path with symbolic
// links resolved, so that "dir", "dir/" and a link to it name one folder.
std::string HomeFolderTag(const std::string& homeFolder);

// Where the reader of `homeFolder` listens: PrivateRuntimeFolder() + "reader-<tag>.sock", the
// counterpart of finding the main window by its class. Throws tw::Error when there is no
// private folder.
std::string ReaderSocketPath(const std::string& homeFolder);

class SingleInstance {
public:
    enum class State {
        Unlocked,    // TryAcquire not called yet, or released
        Acquired,    // this process holds the lock
        HeldByOther, // another running process holds it
        Unavailable, // the lock file could not be created or locked; run as the first start
    };

    // The lock of the reader on `homeFolder`: PrivateRuntimeFolder() + "instance-<tag>.lock";
    // empty (so the lock is Unavailable) when there is no private folder at all.
    static std::string DefaultLockPath(const std::string& homeFolder);

    explicit SingleInstance(std::string lockPath);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock without waiting. Calling it again while held changes nothing.
    State TryAcquire();
    // True when another process holds the lock.
    bool HeldByOther() const { return state_ == State::HeldByOther; }
    State state() const { return state_; }
    // Gives the lock up early; the destructor does the same.
    void Release();

    const std::string& LockPath() const { return lockPath_; }

private:
    std::string lockPath_;
    int fd_ = -1;
    State state_ = State::Unlocked;
};

} // namespace tw
