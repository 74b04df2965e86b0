#include "support/TestClock.h"

#include "platform/foundation/RunLoop.h"
#include "support/TestHooks.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <thread>

namespace vltest {

namespace {

const bool g_registered = registerTestHook(TestHook{
    [] { platform::RunLoop::main().useTestClock(kTestClockStart); },
    [] { platform::RunLoop::main().useRealClock(); },
});

}  // namespace

bool pumpUntil(const std::function<bool()> &cond, double timeoutSeconds)
{
    using clock = std::chrono::steady_clock;
    const auto deadline =
        clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    auto &loop = platform::RunLoop::main();
    for (;;) {
        if (cond())
            return true;
        if (clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (loop.usesTestClock())
            loop.runPending();
        if (cond())
            return true;
        // The condition is usually set by another thread: give it the processor.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void inPass(const std::function<void()> &fn)
{
    platform::RunLoop::main().runAsPass(fn);
}

}  // namespace vltest
