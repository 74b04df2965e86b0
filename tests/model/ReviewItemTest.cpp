// An item's links to what does not own it: results outliving the item they were found for.

#include "ItemFakes.h"

using platform::Value;

TEST_F(ItemTest, ResultsOutlivingTheirParentForgetIt)
{
    auto parent = make<LIBook>();
    auto result = make<LIBook>(false);
    auto similar = make<LIBook>(false);
    result->setParentMedium(parent.get());
    similar->setParentMedium(parent.get());
    parent->takeStoredValueForKey(Value(platform::ValueArray{Value(result)}), QStringLiteral("downloadedMedia"));
    parent->takeStoredValueForKey(Value(platform::ValueArray{Value(similar)}), QStringLiteral("similarProducts"));
    ASSERT_EQ(result->libraryOrParentsLibrary(), &library);

    parent.reset();
    EXPECT_EQ(result->parentMedium(), nullptr);
    EXPECT_EQ(similar->parentMedium(), nullptr);
    EXPECT_EQ(result->libraryOrParentsLibrary(), nullptr);
    // A change of the orphan tells nobody and registers nothing.
    const int changes = library.changes;
    result->setValueForKey(Value(QStringLiteral("Chosen")), QStringLiteral("title"));
    EXPECT_EQ(library.changes, changes);
    EXPECT_FALSE(undo.canUndo());
}
