/*
 * LoopDispatcher runs posted functions on the thread that built it. post queues under the mutex
 * and signals the condition variable; processPending drains the queue; processUntil alternates
 * draining with short waits until done() holds or the deadline passes; runAndWait posts a packaged
 * task and blocks on its future.
 */
#include "app/dispatcher.h"

#include <chrono>
#include <exception>
#include <future>

namespace tw {

void LoopDispatcher::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    ready_.notify_all();
}

void LoopDispatcher::runAndWait(std::function<void()> fn) {
    if (isUiThread()) {
        fn();
        return;
    }
    // The packaged task carries an exception from fn into the future, and a shared_ptr lets the
    // copyable std::function hold it.
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(fn));
    std::future<void> finished = task->get_future();
    post([task] { (*task)(); });
    finished.get(); // rethrows what fn threw
}

void LoopDispatcher::wake() {
    std::lock_guard lock(mutex_);
    ready_.notify_all();
}

size_t LoopDispatcher::processPending() {
    size_t ran = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return ran;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        // fn runs without the lock, so it may post more work, which this same loop then runs.
        fn();
        ++ran;
    }
}

bool LoopDispatcher::processUntil(const std::function<bool()>& done, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        processPending();
        if (done())
            return true;
        std::unique_lock lock(mutex_);
        // Checking under the lock keeps a post made after processPending from being missed before
        // the wait.
        if (!queue_.empty())
            continue;
        if (timeoutMs < 0) {
            // Waking every 100 ms rechecks done() even when nothing posts or wakes.
            ready_.wait_for(lock, std::chrono::milliseconds(100));
        } else {
            if (Clock::now() >= deadline)
                return done();
            ready_.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
        }
    }
}

} // namespace tw
