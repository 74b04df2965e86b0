#pragma once

// Every test runs on the run loop's test clock: at setUp the clock starts at a fixed date, at
// tearDown the real clock comes back and pending work is dropped. Tests move time with
// platform::RunLoop::main().advance() and drain deferred calls with runPending().

#include <functional>

namespace vltest {

// 2026-06-01 12:00:00 UTC, in seconds since 2001-01-01 00:00 UTC.
constexpr double kTestClockStart = 802008000.0;

// For tests with real threads: processes Qt events (and, on the test clock, the run loop's
// pending calls) on the main thread until cond holds, or until timeoutSeconds of real time
// have passed. Answers whether cond held. Never blocks the main thread on another thread.
bool pumpUntil(const std::function<bool()> &cond, double timeoutSeconds = 20.0);

// Runs fn as one pass of the run loop (its undo group closes when it returns).
void inPass(const std::function<void()> &fn);

}  // namespace vltest
