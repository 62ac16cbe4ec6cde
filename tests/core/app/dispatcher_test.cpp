// The loop dispatcher that stands in for the UI thread in the command-line tool and tests.
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace tw {
namespace {

// Only processUntil on the owner thread runs what the worker posts or sends through runAndWait.
// The exception thrown there reaches the worker, and wake lets processUntil see workerDone.
TEST(LoopDispatcherTest, WorkersReachTheOwnerThreadAndWaitForIt) {
    LoopDispatcher dispatcher;
    const auto owner = std::this_thread::get_id();
    std::atomic<int> ranOnOwner{0};
    std::atomic<bool> workerDone{false};
    bool sawThrow = false;
    std::thread worker([&] {
        dispatcher.post([&] { ranOnOwner += std::this_thread::get_id() == owner; });
        dispatcher.runAndWait([&] { ranOnOwner += std::this_thread::get_id() == owner; });
        try {
            dispatcher.runAndWait([] { throw std::runtime_error("from the UI thread"); });
        } catch (const std::runtime_error&) {
            sawThrow = true;
        }
        workerDone = true;
        dispatcher.wake();
    });
    EXPECT_TRUE(dispatcher.processUntil([&] { return workerDone.load(); }, 5000));
    worker.join();
    EXPECT_EQ(ranOnOwner, 2);
    EXPECT_TRUE(sawThrow);
}

// A call to runAndWait from the owner thread runs its function before returning. processUntil
// returns false once the time runs out with its condition still false.
TEST(LoopDispatcherTest, RunAndWaitOnTheOwnerRunsAtOnceAndTimeoutEnds) {
    LoopDispatcher dispatcher;
    int ran = 0;
    dispatcher.runAndWait([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(dispatcher.processUntil([] { return false; }, 50));
}

} // namespace
} // namespace tw
