// The single-instance lock: only one reader runs per user. The first start holds an
// exclusive lock on a file in the user's runtime folder for the rest of its life; a later
// start finds the lock taken, hands its command line to the running reader and exits.
// The lock is released by the system when the holding process ends, so a crashed reader
// never blocks the next start.
#pragma once

#include <string>

namespace tw {

// RuntimeFolder(), created with mode 0700 when missing. An existing folder must belong to
// this user; group and other access are removed from it. When it cannot be used (it belongs
// to someone else, as can happen in the shared /tmp, or it is not a folder) the answer is
// FallbackRuntimeFolder(), made private the same way, and one line on standard error says
// so (once per process). Throws tw::Error only when neither folder can be used.
std::string PrivateRuntimeFolder();

class SingleInstance {
public:
    enum class State {
        Unlocked,    // TryAcquire not called yet, or released
        Acquired,    // this process holds the lock
        HeldByOther, // another running process holds it
        Unavailable, // the lock file could not be created or locked; run as the first start
    };

    // PrivateRuntimeFolder() + "instance.lock"; empty (so the lock is Unavailable) when there
    // is no private folder at all.
    static std::string DefaultLockPath();

    explicit SingleInstance(std::string lockPath = DefaultLockPath());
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
