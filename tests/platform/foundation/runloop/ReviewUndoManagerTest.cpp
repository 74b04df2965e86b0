#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "support/TestClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using platform::UndoManager;

// An undo (or redo) action that ends a group it never began would close the group that
// collects the redo actions: an internal inconsistency, raised like any unbalanced end, and the
// manager stays usable.
TEST(ReviewUndoManager, AnUnbalancedEndInsideAnUndoActionRaisesAndLeavesTheManagerConsistent)
{
    for (bool redoing : {false, true}) {
        SCOPED_TRACE(redoing ? "redo" : "undo");
        UndoManager um;
        auto target = std::make_shared<int>(0);
        std::vector<int> ran;
        auto misbehave = [&] {
            ran.push_back(2);
            um.endUndoGrouping();
        };
        vltest::inPass([&] {
            um.registerUndo(target, [&] { ran.push_back(1); });
            if (redoing)
                um.registerUndo(target, [&] { um.registerUndo(target, misbehave); });
            else
                um.registerUndo(target, misbehave);
        });
        if (redoing)
            um.undo();
        EXPECT_THROW(redoing ? um.redo() : um.undo(), platform::Exception);
        EXPECT_FALSE(um.isUndoing());
        EXPECT_FALSE(um.isRedoing());
        EXPECT_EQ(um.groupingLevel(), 0);

        // Still usable afterwards.
        auto other = std::make_shared<int>(0);
        bool undone = false;
        vltest::inPass([&] { um.registerUndo(other, [&] { undone = true; }); });
        um.undo();
        EXPECT_TRUE(undone);
    }
}
