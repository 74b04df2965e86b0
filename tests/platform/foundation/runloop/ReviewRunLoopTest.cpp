#include "platform/foundation/RunLoop.h"
#include "support/TestClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::RunLoop;

// A main-thread call that shuts the loop down (the quit path run from a queued call): the calls
// queued behind it in the same batch are dropped, not run, and their waiters hear "not run".
TEST(ReviewRunLoop, ShutDownInsideAMainThreadCallDropsTheCallsQueuedBehindIt)
{
    RunLoop &loop = RunLoop::main();
    bool behind = false;
    RunLoop::runOnMain([&] { loop.shutDown(); });
    RunLoop::runOnMain([&] { behind = true; });
    loop.runPending();
    EXPECT_TRUE(loop.isShutDown());
    EXPECT_FALSE(behind);
    loop.useTestClock(vltest::kTestClockStart);

    // A worker's waiting call behind the shut-down: either still queued in the batch or
    // refused afterwards, it never runs and answers false.
    std::atomic<bool> ran{false};
    std::atomic<int> answer{-1};
    std::thread worker([&] {
        RunLoop::runOnMain([&] { loop.shutDown(); });
        answer = RunLoop::runOnMainAndWait([&] { ran = true; }) ? 1 : 0;
    });
    while (answer.load() < 0) {
        loop.runPending();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_FALSE(ran.load());
    loop.useTestClock(vltest::kTestClockStart);
}
