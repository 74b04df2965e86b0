#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestClock.h"

#include <gtest/gtest.h>

using platform::RunLoop;
using platform::UserDefaults;
using platform::Value;

// The save a change scheduled is dropped with the rest of the pending work (a clock switch, a
// shut-down loop revived): later changes must still be written at the next pass.
TEST(ReviewUserDefaults, ChangesAreSavedAfterTheScheduledSaveWasDropped)
{
    const QString path = UserDefaults::defaultFilePath();
    RunLoop &loop = RunLoop::main();
    for (bool byShutDown : {false, true}) {
        SCOPED_TRACE(byShutDown ? "shutDown" : "clock switch");
        UserDefaults defaults(path);
        defaults.setObject(Value(1), QStringLiteral("first"));
        if (byShutDown)
            loop.shutDown();
        loop.useTestClock(vltest::kTestClockStart);  // drops the pending save (and revives)

        defaults.setObject(Value(2), QStringLiteral("second"));
        loop.runPending();
        EXPECT_FALSE(defaults.hasUnsavedChanges());
        UserDefaults reread(path);
        EXPECT_EQ(reread.integerForKey(QStringLiteral("first")), 1);
        EXPECT_EQ(reread.integerForKey(QStringLiteral("second")), 2);
    }
}
