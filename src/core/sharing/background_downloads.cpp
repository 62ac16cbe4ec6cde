// Low-priority worker threads and the four process-wide download slots.
#include "sharing/background_downloads.h"

#include "platform/debug_log.h"

#include <algorithm>
#include <chrono>
#include <semaphore>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tw {

namespace {

// A function-local static, so the semaphore is built once, on first use, and every job in the
// process shares the same count. A held TDownloadSlot gives its count back in its destructor.
std::counting_semaphore<kMaxBackgroundDownloads>& Slots() {
    static std::counting_semaphore<kMaxBackgroundDownloads> slots(kMaxBackgroundDownloads);
    return slots;
}

} // namespace

void LowerThreadPriority() {
    // On Linux each thread has its own nice value; 19 is the lowest priority.
    const auto threadId = static_cast<id_t>(syscall(SYS_gettid));
    // With PRIO_PROCESS and a thread id, Linux changes that one thread only. On failure the thread
    // keeps its current priority and the failure is only logged.
    if (setpriority(PRIO_PROCESS, threadId, 19) != 0)
        LogDroppedError("background downloads", "lowering the thread priority");
}

void RunBackgroundWork(std::size_t count, const std::atomic<bool>& stop,
                       const std::function<void(std::size_t)>& work) {
    if (count == 0)
        return;
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        LowerThreadPriority();
        for (;;) {
            // Threads take indexes from one shared counter, so each index runs on exactly one
            // thread. The stop flag is checked only before an index starts, never during
            // work(index).
            const std::size_t index = next.fetch_add(1);
            if (index >= count || stop.load())
                return;
            try {
                work(index);
            } catch (...) {
                LogDroppedError("background downloads", "one entry of a background job");
            }
        }
    };
    // At most four threads, and never more than there are indexes: a count of 2 starts 2 threads.
    const std::size_t threadCount =
        std::min<std::size_t>(count, static_cast<std::size_t>(kMaxBackgroundDownloads));
    std::vector<std::thread> threads;
    threads.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i)
        threads.emplace_back(worker);
    for (std::thread& thread : threads)
        thread.join();
}

TDownloadSlot TDownloadSlot::Acquire(const std::atomic<bool>& stop) {
    // Waits in 100 ms steps, so a stop request ends the wait within about 100 ms.
    while (!stop.load()) {
        if (Slots().try_acquire_for(std::chrono::milliseconds(100)))
            return TDownloadSlot(true);
    }
    return TDownloadSlot(false);
}

TDownloadSlot::~TDownloadSlot() {
    if (held_)
        Slots().release();
}

} // namespace tw
