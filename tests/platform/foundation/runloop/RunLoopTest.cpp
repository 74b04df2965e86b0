#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "support/TestClock.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using platform::RunLoop;
using platform::Timer;

namespace {

RunLoop &loop()
{
    return RunLoop::main();
}

// Seconds of test-clock time since the test started.
double elapsed()
{
    return loop().now() - vltest::kTestClockStart;
}

// Installs a capturing uncaught-exception handler for the test's duration.
struct CaughtExceptions {
    std::vector<QString> reasons;
    CaughtExceptions()
    {
        platform::setUncaughtExceptionHandler([this](const platform::Exception &e) { reasons.push_back(e.reason()); });
    }
    ~CaughtExceptions() { platform::setUncaughtExceptionHandler(nullptr); }
};

}  // namespace

TEST(RunLoopTestClock, StartsAtTheFixedDateAndMovesOnlyWhenAdvanced)
{
    EXPECT_TRUE(loop().usesTestClock());
    EXPECT_DOUBLE_EQ(loop().now(), vltest::kTestClockStart);
    EXPECT_DOUBLE_EQ(loop().monotonic(), 0.0);
    loop().advance(12.5);
    EXPECT_DOUBLE_EQ(loop().now(), vltest::kTestClockStart + 12.5);
    EXPECT_DOUBLE_EQ(loop().monotonic(), 12.5);
    loop().advance(-3);  // time never runs backwards
    EXPECT_DOUBLE_EQ(loop().monotonic(), 12.5);
}

// The library's save rules: a 90-second save replaced by every change, and a 420-second
// fail-safe armed by the first unsaved change and cancelled by any save.
TEST(RunLoopTestClock, ReplacedDelayedCallNeverFiresWhileTheFailSafeFiresOnce)
{
    struct Library {
        std::vector<std::pair<std::string, double>> saves;
        void save(const char *why)
        {
            saves.emplace_back(why, elapsed());
            loop().cancel(this, QStringLiteral("failSafeSave"));
        }
        void changed()
        {
            loop().cancel(this, QStringLiteral("save"));
            loop().after(90.0, this, QStringLiteral("save"), [this] { save("save"); });
            if (!loop().isPending(this, QStringLiteral("failSafeSave")))
                loop().after(420.0, this, QStringLiteral("failSafeSave"), [this] { save("failSafe"); });
        }
    } library;

    for (int i = 0; i < 30; ++i) {
        library.changed();
        loop().advance(20.0);
    }
    // Changes at 0, 20, ..., 580; now 600.
    ASSERT_EQ(library.saves.size(), 1u);
    EXPECT_EQ(library.saves[0].first, "failSafe");
    EXPECT_DOUBLE_EQ(library.saves[0].second, 420.0);
    EXPECT_TRUE(loop().isPending(&library, QStringLiteral("failSafeSave")));  // re-armed at 440

    loop().advance(100.0);
    ASSERT_EQ(library.saves.size(), 2u);
    EXPECT_EQ(library.saves[1].first, "save");
    EXPECT_DOUBLE_EQ(library.saves[1].second, 670.0);
    EXPECT_FALSE(loop().isPending(&library, QStringLiteral("failSafeSave")));
    EXPECT_EQ(loop().pendingCount(), 0);
}

TEST(RunLoopTestClock, FiresInDueOrderWithTiesInSchedulingOrderIncludingCallsMadeInsideTheWindow)
{
    std::vector<std::pair<std::string, double>> fired;
    auto record = [&](const char *name) { fired.emplace_back(name, loop().monotonic()); };
    loop().after(5, nullptr, {}, [&] { record("A@5"); });
    loop().after(5, nullptr, {}, [&] { record("B@5"); });
    loop().after(3, nullptr, {}, [&] {
        record("C@3");
        loop().after(1, nullptr, {}, [&] { record("D@4"); });
        loop().later([&] { record("E@3"); });
        loop().after(2, nullptr, {}, [&] { record("F@5"); });    // ties with A and B, scheduled after them
        loop().after(20, nullptr, {}, [&] { record("G@23"); });  // outside the window
    });
    loop().advance(10);
    const std::vector<std::pair<std::string, double>> expected = {{"C@3", 3}, {"E@3", 3}, {"D@4", 4},
                                                                  {"A@5", 5}, {"B@5", 5}, {"F@5", 5}};
    EXPECT_EQ(fired, expected);
    EXPECT_DOUBLE_EQ(loop().monotonic(), 10.0);
    EXPECT_EQ(loop().pendingCount(), 1);
    loop().advance(13);
    EXPECT_EQ(fired.back(), (std::pair<std::string, double>("G@23", 23)));
}

TEST(RunLoopTestClock, LaterRunsFirstInFirstOutEachInItsOwnPass)
{
    std::vector<int> order;
    int passEnds = 0;
    const int observer = loop().addPassEndObserver([&] { ++passEnds; });
    for (int i = 0; i < 3; ++i)
        loop().later([&, i] {
            EXPECT_EQ(loop().passDepth(), 1);
            order.push_back(i);
            if (i == 0)
                loop().later([&] { order.push_back(10); });  // behind the ones already queued
        });
    EXPECT_TRUE(order.empty());  // never inline
    const int before = passEnds;
    loop().runPending();
    loop().removePassEndObserver(observer);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 10}));
    EXPECT_EQ(passEnds - before, 4);
    EXPECT_EQ(loop().passDepth(), 0);
}

TEST(RunLoopTestClock, CancelByOwnerAndTagAndKeepAliveOwnership)
{
    int owner1 = 0, owner2 = 0;
    std::vector<std::string> fired;
    auto token = [] { return std::make_shared<int>(0); };
    auto kept1 = token(), kept2 = token(), kept3 = token(), kept4 = token();
    std::weak_ptr<int> w1 = kept1, w2 = kept2, w3 = kept3, w4 = kept4;
    loop().after(
        1, &owner1, QStringLiteral("a"), [&] { fired.push_back("1a"); }, std::move(kept1));
    loop().after(
        1, &owner1, QStringLiteral("b"), [&] { fired.push_back("1b"); }, std::move(kept2));
    loop().after(
        1, &owner2, QStringLiteral("a"), [&] { fired.push_back("2a"); }, std::move(kept3));
    loop().after(
        1, &owner2, QStringLiteral("b"), [&] { fired.push_back("2b"); }, std::move(kept4));
    EXPECT_FALSE(w1.expired());  // the pending calls own them

    loop().cancel(&owner1, QStringLiteral("a"));
    EXPECT_TRUE(w1.expired());
    EXPECT_FALSE(loop().isPending(&owner1, QStringLiteral("a")));
    EXPECT_TRUE(loop().isPending(&owner1, QStringLiteral("b")));
    EXPECT_TRUE(loop().isPending(&owner2, QStringLiteral("a")));
    loop().cancelAll(&owner2);
    EXPECT_TRUE(w3.expired());
    EXPECT_TRUE(w4.expired());

    EXPECT_FALSE(w2.expired());
    loop().advance(1);
    EXPECT_EQ(fired, (std::vector<std::string>{"1b"}));
    EXPECT_TRUE(w2.expired());  // released once run
}

TEST(RunLoopTestClock, EveryCallbackRunsInsideTheGuard)
{
    CaughtExceptions caught;
    bool after = false;
    loop().later([] { throw platform::Exception(platform::GenericException, QStringLiteral("boom")); });
    loop().later([] { throw std::runtime_error("std boom"); });
    loop().later([&] { after = true; });
    loop().runPending();
    EXPECT_EQ(caught.reasons, (std::vector<QString>{QStringLiteral("boom"), QStringLiteral("std boom")}));
    EXPECT_TRUE(after);
    EXPECT_EQ(loop().passDepth(), 0);
}

TEST(RunLoopTimer, RepeatingTimerKeepsItsScheduleAndStopsFromItsCallback)
{
    Timer timer;
    std::vector<double> ticks;
    timer.start(6.0, true, [&] {
        ticks.push_back(loop().monotonic());
        if (ticks.size() == 4)
            timer.stop();
    });
    EXPECT_TRUE(timer.isActive());
    EXPECT_DOUBLE_EQ(timer.interval(), 6.0);
    loop().advance(15);
    EXPECT_EQ(ticks, (std::vector<double>{6, 12}));
    loop().advance(100);
    EXPECT_EQ(ticks, (std::vector<double>{6, 12, 18, 24}));
    EXPECT_FALSE(timer.isActive());
}

// The keyboard-wedge rule: a short one-shot restarted by every key fires only after a gap.
TEST(RunLoopTimer, RestartedOneShotFiresOnlyAfterTheGap)
{
    Timer timeout;
    std::vector<double> fired;
    timeout.start(0.02, false, [&] { fired.push_back(loop().monotonic()); });
    for (int key = 0; key < 10; ++key) {
        loop().advance(0.01);
        timeout.restart();
    }
    EXPECT_TRUE(fired.empty());
    loop().advance(0.05);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_NEAR(fired[0], 0.12, 1e-9);
    EXPECT_FALSE(timeout.isActive());
    timeout.restart();  // a fired one-shot can be started again
    EXPECT_TRUE(timeout.isActive());
}

TEST(RunLoopTimer, TimerMayBeRestartedOrDestroyedInsideItsCallback)
{
    int first = 0, second = 0;
    auto timer = std::make_unique<Timer>();
    timer->start(1.0, true, [&] {
        ++first;
        timer->start(2.0, false, [&] {
            ++second;
            timer.reset();
        });
    });
    loop().advance(10);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(timer, nullptr);
    EXPECT_EQ(loop().pendingCount(), 0);

    Timer stopped;
    stopped.start(1.0, true, [] {});
    {
        Timer goesAway;
        goesAway.start(1.0, true, [] {});
    }
    EXPECT_EQ(loop().pendingCount(), 1);  // a destroyed timer stops
}

TEST(RunLoopModal, DefaultModeCallsAreHeldWhileModalThenReleasedInOrder)
{
    std::vector<std::string> fired;
    Timer poll;
    loop().after(
        1, nullptr, {}, [&] { fired.push_back("save@1"); }, {}, true);
    loop().after(2, nullptr, {}, [&] { fired.push_back("relayout@2"); });
    loop().after(
        3, nullptr, {}, [&] { fired.push_back("reread@3"); }, {}, true);
    poll.start(
        2.5, false, [&] { fired.push_back("poll@2.5"); }, true);

    loop().beginModal();
    loop().beginModal();  // nested dialogs
    EXPECT_TRUE(loop().isModal());
    loop().advance(5);
    EXPECT_EQ(fired, (std::vector<std::string>{"relayout@2"}));
    loop().endModal();
    loop().runPending();
    EXPECT_EQ(fired.size(), 1u);  // still inside the outer dialog
    loop().endModal();
    EXPECT_FALSE(loop().isModal());
    loop().runPending();
    EXPECT_EQ(fired, (std::vector<std::string>{"relayout@2", "save@1", "poll@2.5", "reread@3"}));
    loop().endModal();  // unbalanced: ignored, the next dialog still counts
    loop().beginModal();
    EXPECT_TRUE(loop().isModal());
    loop().endModal();
    EXPECT_FALSE(loop().isModal());
}

TEST(RunLoopThreads, RunOnMainFromWorkersIsFirstInFirstOutPerThreadAndDrainedByRunPending)
{
    constexpr int kThreads = 4, kCalls = 200;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offMain{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i)
                RunLoop::runOnMain([&, t, i] {
                    if (!RunLoop::isMainThread())
                        ++offMain;
                    seen[t].push_back(i);
                });
        });
    for (auto &w : workers)
        w.join();  // the workers never wait for the main thread
    loop().runPending();
    EXPECT_EQ(offMain.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(int(seen[t].size()), kCalls);
        for (int i = 0; i < kCalls; ++i)
            ASSERT_EQ(seen[t][i], i);
    }
}

TEST(RunLoopThreads, RunOnMainAndWaitBlocksTheWorkerUntilTheMainThreadRanIt)
{
    std::atomic<bool> done{false};
    std::atomic<bool> answer{false};
    int value = 0;  // touched on the main thread only, read by the worker after the wait
    bool ranOnMain = false;
    std::thread worker([&] {
        answer = RunLoop::runOnMainAndWait([&] {
            ranOnMain = RunLoop::isMainThread();
            value = 42;
        });
        EXPECT_EQ(value, 42);  // visible: the wait synchronises with the call
        done = true;
    });
    EXPECT_TRUE(vltest::pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(answer.load());
    EXPECT_TRUE(ranOnMain);

    // On the main thread it runs inline.
    int inline_ = 0;
    EXPECT_TRUE(RunLoop::runOnMainAndWait([&] { inline_ = 1; }));
    EXPECT_EQ(inline_, 1);
}

TEST(RunLoopThreads, WaitersAreReleasedWithNotRunWhenPendingWorkIsDropped)
{
    for (bool byShutDown : {true, false}) {
        SCOPED_TRACE(byShutDown ? "shutDown" : "clock switch");
        std::atomic<int> returned{0};
        std::atomic<bool> ran{false};
        std::vector<int> answers(3, -1);
        std::vector<std::thread> workers;
        for (int i = 0; i < 3; ++i)
            workers.emplace_back([&, i] {
                answers[i] = RunLoop::runOnMainAndWait([&] { ran = true; }) ? 1 : 0;
                ++returned;
            });
        // The main thread never pumps here, so the calls can only be dropped. A worker may not
        // have queued its call yet: after shutDown it is refused, after a clock switch the
        // next switch drops it.
        if (byShutDown) {
            loop().shutDown();
            EXPECT_TRUE(loop().isShutDown());
        }
        while (returned.load() < 3) {
            if (!byShutDown)
                loop().useTestClock(vltest::kTestClockStart);
            std::this_thread::yield();
        }
        for (auto &w : workers)
            w.join();
        EXPECT_EQ(answers, (std::vector<int>{0, 0, 0}));
        EXPECT_FALSE(ran.load());
        loop().useTestClock(vltest::kTestClockStart);  // revives the loop after shutDown
        EXPECT_FALSE(loop().isShutDown());
    }
    EXPECT_FALSE(RunLoop::runOnMainAndWait(nullptr));
}

TEST(RunLoopRealClock, DrivesDeferredAndWorkerCallsFromQtEvents)
{
    loop().useRealClock();
    ASSERT_FALSE(loop().usesTestClock());
    const double expectedNow = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
    EXPECT_NEAR(loop().now(), expectedNow, 5.0);
    const double m0 = loop().monotonic();
    EXPECT_GE(loop().monotonic(), m0);

    std::vector<int> order;
    int depthInside = -1;
    loop().later([&] {
        order.push_back(1);
        depthInside = loop().passDepth();
    });
    loop().later([&] { order.push_back(2); });
    std::thread worker([&] { RunLoop::runOnMain([&] { order.push_back(3); }); });
    EXPECT_TRUE(vltest::pumpUntil([&] { return order.size() == 3; }));
    worker.join();
    // The worker's call may come before or between them; the deferred calls keep their order.
    std::vector<int> deferred;
    for (int v : order)
        if (v != 3)
            deferred.push_back(v);
    EXPECT_EQ(deferred, (std::vector<int>{1, 2}));
    EXPECT_GE(depthInside, 1);
}
