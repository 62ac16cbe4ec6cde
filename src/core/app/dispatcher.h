// The one way work reaches "the UI thread". Workers never touch views or the shared
// connection themselves; they post functions here. The Qt window implements it with queued
// and blocking-queued calls; the command-line tool and tests use LoopDispatcher.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tw {

class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    // Runs `fn` later on the UI thread; returns at once.
    virtual void post(std::function<void()> fn) = 0;
    // Runs `fn` on the UI thread no sooner than `delayMs` from now; returns at once. A
    // dispatcher without timers runs it as soon as `post` would.
    virtual void postAfter(int /*delayMs*/, std::function<void()> fn) { post(std::move(fn)); }
    // Runs `fn` on the UI thread and returns when it has run. Called on the UI thread itself,
    // it runs `fn` at once. An exception thrown by `fn` reaches the caller.
    virtual void runAndWait(std::function<void()> fn) = 0;
    // True on the thread that plays the UI thread.
    virtual bool isUiThread() const = 0;
};

// A dispatcher whose "UI thread" is whichever thread constructed it and calls
// processPending / processUntil. Used by tidewire-cli and tests.
class LoopDispatcher : public Dispatcher {
public:
    LoopDispatcher() : owner_(std::this_thread::get_id()) {}

    void post(std::function<void()> fn) override;
    void runAndWait(std::function<void()> fn) override;
    bool isUiThread() const override { return std::this_thread::get_id() == owner_; }

    // Runs every function queued so far (and those they queue); returns how many ran.
    size_t processPending();
    // Waits for posted work and runs it until `done()` is true or `timeoutMs` passed
    // (a negative timeout waits without limit). Returns done().
    bool processUntil(const std::function<bool()>& done, int timeoutMs = -1);
    // Wakes a processUntil that waits, so it checks done() again.
    void wake();

private:
    std::thread::id owner_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

} // namespace tw
