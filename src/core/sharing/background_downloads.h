// The pool that the background services (offline copies, site icons) fetch with: each job
// runs its own short-lived low-priority threads, and every fetch of every job takes one of
// four process-wide slots first, so no more than four such downloads run at once however
// many jobs were started. A stop request is seen while waiting for a slot and, through the
// HTTP client's stop check, within a second during a transfer.
//
// Not for feed updates: the update engine has its own workers.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace tw {

inline constexpr int kMaxBackgroundDownloads = 4;

// A job's stop flag, shared by the job and whoever may stop it.
using TStopFlag = std::shared_ptr<std::atomic<bool>>;
inline TStopFlag NewStopFlag() {
    return std::make_shared<std::atomic<bool>>(false);
}

// Lowers the calling thread's priority as far as the system allows for a normal user, so a
// background service never competes with the window.
void LowerThreadPriority();

// Runs `work(index)` for every index below `count` on at most kMaxBackgroundDownloads
// low-priority threads, and returns once all have ended. Indexes not started when `stop`
// turns true are skipped. `work` must not throw (an escaping exception is dropped with a
// line in the debug log).
void RunBackgroundWork(std::size_t count, const std::atomic<bool>& stop,
                       const std::function<void(std::size_t)>& work);

// Holds one of the process-wide download slots for its lifetime. Acquire waits for a free
// slot and gives up (returns an empty slot) when `stop` turns true.
class TDownloadSlot {
public:
    static TDownloadSlot Acquire(const std::atomic<bool>& stop);
    TDownloadSlot(TDownloadSlot&& other) noexcept : held_(other.held_) { other.held_ = false; }
    TDownloadSlot& operator=(TDownloadSlot&&) = delete;
    TDownloadSlot(const TDownloadSlot&) = delete;
    ~TDownloadSlot();
    explicit operator bool() const { return held_; }

private:
    explicit TDownloadSlot(bool held) : held_(held) {}
    bool held_;
};

} // namespace tw
