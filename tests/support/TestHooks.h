#pragma once

// Support code registers what must be set up before and torn down after every test
// (the test clock, the log capture, fakes), so the test main needs no knowledge of them.

#include <QString>

#include <functional>

namespace vltest {

struct TestHook {
    std::function<void()> setUp;
    std::function<void()> tearDown;
};

// Call from a static initialiser; hooks run in registration order, tear-downs in reverse.
bool registerTestHook(TestHook hook);

// The temporary home folder of the running test.
QString testHome();

}  // namespace vltest
