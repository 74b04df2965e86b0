// The save timing: a save 90 seconds after the last change, the fail-safe save at the latest
// 420 seconds after the first unsaved change, retries of failed writes, on the test clock.

#include "LibraryTestFixture.h"

#include "support/LogCapture.h"

namespace {

const QString kScheduling = QStringLiteral("Scheduling fail-safe backup to be seven minutes from now");
const QString kForce = QStringLiteral("Ok, we've waited too long to save, we're doing a force save now");

platform::RunLoop &loop()
{
    return platform::RunLoop::main();
}

int countLines(const QStringList &lines, const QString &text)
{
    return int(std::count(lines.begin(), lines.end(), text));
}

}  // namespace

TEST_F(LibraryTest, ThirtyChangesTwentySecondsApartSaveOnlyByTheFailSafe)
{
    vltest::clearCapturedLog();
    const double start = loop().monotonic();
    for (int i = 0; i < 30; ++i) {
        if (i > 0)
            loop().advance(20);
        pass([&] { library->itemsDidChange(); });
    }
    // Changes at 0, 20, ... 580: the only save so far is the fail-safe at 420.
    ASSERT_EQ(writeTimes.size(), 1u);
    EXPECT_DOUBLE_EQ(writeTimes[0] - start, 420.0);
    EXPECT_EQ(posts, 30);
    const QStringList log = vltest::capturedLog();
    EXPECT_EQ(countLines(log, kForce), 1);
    // Dirty from 0, clean at 420, dirty again from 440.
    EXPECT_EQ(countLines(log, kScheduling), 2);

    // The burst is over: 90 seconds after the last change.
    loop().advance(90);
    ASSERT_EQ(writeTimes.size(), 2u);
    EXPECT_DOUBLE_EQ(writeTimes[1] - start, 670.0);
    EXPECT_FALSE(library->isDirty());
    EXPECT_EQ(loop().pendingCount(), 0);
    loop().advance(1000);
    EXPECT_EQ(writeTimes.size(), 2u);
}

TEST_F(LibraryTest, SavesNinetySecondsAfterTheLastChange)
{
    vltest::clearCapturedLog();
    const double start = loop().monotonic();
    pass([&] { library->itemsDidChange(); });
    EXPECT_TRUE(library->isDirty());
    loop().advance(50);
    pass([&] { library->itemsDidChange(); });
    loop().advance(89);
    EXPECT_TRUE(writeTimes.empty());
    loop().advance(1);
    ASSERT_EQ(writeTimes.size(), 1u);
    EXPECT_DOUBLE_EQ(writeTimes[0] - start, 140.0);
    EXPECT_FALSE(library->isDirty());
    // The save cancelled the fail-safe.
    EXPECT_EQ(loop().pendingCount(), 0);
    const QStringList log = vltest::capturedLog();
    EXPECT_EQ(countLines(log, kScheduling), 1);
    EXPECT_EQ(countLines(log, library->description() + QStringLiteral(" writeData")), 1);
    EXPECT_EQ(countLines(log, kForce), 0);
}

TEST_F(LibraryTest, AFailedWriteIsTriedAgainNinetySecondsLater)
{
    const double start = loop().monotonic();
    writeSucceeds = false;
    pass([&] { library->itemsDidChange(); });
    loop().advance(90);
    ASSERT_EQ(writeTimes.size(), 1u);
    EXPECT_TRUE(library->isDirty());

    writeSucceeds = true;
    loop().advance(90);
    ASSERT_EQ(writeTimes.size(), 2u);
    EXPECT_DOUBLE_EQ(writeTimes[1] - start, 180.0);
    EXPECT_FALSE(library->isDirty());
    // The failed save had cancelled the fail-safe; nothing else is left to run.
    EXPECT_EQ(loop().pendingCount(), 0);
    loop().advance(600);
    EXPECT_EQ(writeTimes.size(), 2u);
}

TEST_F(LibraryTest, AChangeAfterAFailedSaveArmsNoNewFailSafe)
{
    writeSucceeds = false;
    pass([&] { library->itemsDidChange(); });
    loop().advance(90);
    vltest::clearCapturedLog();
    loop().advance(30);
    pass([&] { library->itemsDidChange(); });
    EXPECT_EQ(countLines(vltest::capturedLog(), kScheduling), 0);
    // One save request, replaced by the change: the retry does not run beside it.
    EXPECT_EQ(loop().pendingCount(), 1);
    loop().advance(90);
    EXPECT_EQ(writeTimes.size(), 2u);
}

TEST_F(LibraryTest, WriteDataCancelsTheFailSafeAndLeavesTheSaveRequest)
{
    vltest::clearCapturedLog();
    pass([&] { library->itemsDidChange(); });
    loop().advance(10);
    EXPECT_TRUE(library->writeData());
    EXPECT_EQ(writeTimes.size(), 1u);
    EXPECT_EQ(loop().pendingCount(), 1);
    // The 90-second request still runs and finds nothing to write.
    loop().advance(500);
    EXPECT_EQ(writeTimes.size(), 1u);
    EXPECT_EQ(countLines(vltest::capturedLog(), kForce), 0);
    EXPECT_TRUE(library->writeData());
    EXPECT_EQ(writeTimes.size(), 1u);
}

TEST_F(LibraryTest, NoSavingAfterAFatalError)
{
    LILibrary::setFatalErrorQuery([] { return true; });
    pass([&] { library->itemsDidChange(); });
    loop().advance(90);
    LILibrary::setFatalErrorQuery({});
    EXPECT_TRUE(writeTimes.empty());
    EXPECT_TRUE(library->isDirty());
    // A refusal is not retried.
    EXPECT_EQ(loop().pendingCount(), 0);
}

TEST_F(LibraryTest, LoanChangesMarkTheCalendarAndSave)
{
    library->loansDidChange();
    EXPECT_TRUE(library->loansChanged());
    EXPECT_EQ(posts, 1);
    loop().advance(90);
    EXPECT_EQ(writeTimes.size(), 1u);
    EXPECT_FALSE(library->loansChanged());
}

TEST_F(LibraryTest, EveryCollectionChangePostsOnceAndArmsTheTimers)
{
    auto item = makeItem();
    pass([&] { library->addItemsFromArray({item}); });
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(library->isDirty());
    EXPECT_EQ(loop().pendingCount(), 2);
    pass([&] { library->removeObjectsFromItemsInArray({item}); });
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(loop().pendingCount(), 2);
    // An item's own change reaches the library too.
    pass([&] { library->addItemsFromArray({item}); });
    pass([&] { item->setValueForKey(platform::Value(QStringLiteral("New title")), QStringLiteral("title")); });
    EXPECT_EQ(posts, 4);
}

TEST_F(LibraryTest, PendingSavesDieWithTheLibrary)
{
    pass([&] { library->itemsDidChange(); });
    undo->removeAllActions();
    library.reset();
    EXPECT_EQ(loop().pendingCount(), 0);
    loop().advance(500);
    EXPECT_TRUE(writeTimes.empty());
}
