// Items and categories that outlive their library, and undo after the collections moved out of
// undo's order (undone deletions come back at the end, shelves are pruned, entries come and go).

#include "LibraryTestFixture.h"

#include "model/LIUserCategory.h"

using platform::Value;

namespace {

class ReviewLibraryTest : public LibraryTest {
protected:
    std::shared_ptr<LIUserCategory> addShelf(const QString &name)
    {
        auto shelf = std::make_shared<LIUserCategory>();
        shelf->setValueForKey(Value(name), QStringLiteral("name"));
        pass([&] { library->mutableArrayValueForKey(QStringLiteral("categories")).append(Value(shelf)); });
        return shelf;
    }

    static std::vector<platform::Uuid> uuidsOf(const ItemList &list)
    {
        std::vector<platform::Uuid> out;
        for (const auto &m : list)
            out.push_back(m->identifier());
        return out;
    }
};

}  // namespace

TEST_F(ReviewLibraryTest, ItemsAndShelvesOutlivingTheLibraryForgetIt)
{
    auto item = makeItem(QStringLiteral("Kept by undo"));
    auto shelf = addShelf(QStringLiteral("Shelf"));
    pass([&] { library->addItemsFromArray({item}); });
    pass([&] { shelf->addMedium(item); });
    // What undo holds now is the item's own change only: the library can go away.
    undo->removeAllActions();
    pass([&] { item->setValueForKey(Value(QStringLiteral("Renamed")), QStringLiteral("title")); });
    std::weak_ptr<LILibrary> gone = library;
    library.reset();
    ASSERT_TRUE(gone.expired());

    EXPECT_EQ(item->library(), nullptr);
    EXPECT_EQ(item->libraryOrParentsLibrary(), nullptr);
    EXPECT_EQ(shelf->library(), nullptr);
    EXPECT_TRUE(shelf->items().empty());
    // Undoing the rename reaches no library and changes the item alone.
    undo->undo();
    EXPECT_EQ(item->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Kept by undo"));
}

TEST_F(ReviewLibraryTest, UndoingAnAdditionRemovesThatItemAfterAnUndoneDeletionCameBackAtTheEnd)
{
    auto a = makeItem(QStringLiteral("A")), b = makeItem(QStringLiteral("B")), x = makeItem(QStringLiteral("X"));
    pass([&] { library->addItemsFromArray({a, b}); });
    pass([&] { library->mutableArrayValueForKey(QStringLiteral("items")).append(Value(x)); });
    pass([&] { library->removeObjectsFromItemsInArray({a}); });
    EXPECT_EQ(items(), ItemList({b, x}));

    undo->undo();  // the deletion: A comes back at the end
    EXPECT_EQ(items(), ItemList({b, x, a}));
    undo->undo();  // the addition of X takes X, not what now stands at its old index
    EXPECT_EQ(items(), ItemList({b, a}));
    EXPECT_EQ(x->library(), nullptr);
    EXPECT_EQ(a->library(), library.get());

    undo->redo();
    EXPECT_EQ(items(), ItemList({b, x, a}));
    undo->redo();
    EXPECT_EQ(items(), ItemList({b, x}));
}

TEST_F(ReviewLibraryTest, UndoingAReplacementFindsTheNewItemWhereItStandsNow)
{
    auto a = makeItem(QStringLiteral("A")), b = makeItem(QStringLiteral("B")), c = makeItem(QStringLiteral("C"));
    auto movie = makeItem<LIMovie>(QStringLiteral("B as a movie"));
    pass([&] { library->addItemsFromArray({a, b, c}); });
    pass([&] { library->replaceItem(b, movie); });
    pass([&] { library->removeObjectsFromItemsInArray({a}); });
    undo->undo();
    EXPECT_EQ(items(), ItemList({movie, c, a}));
    undo->undo();
    EXPECT_EQ(items(), ItemList({b, c, a}));
    EXPECT_EQ(movie->library(), nullptr);
}

TEST_F(ReviewLibraryTest, UndoingAShelfAdditionRemovesThatShelfAfterAnEntryWasInsertedBeforeIt)
{
    auto shelf = addShelf(QStringLiteral("Mine"));
    // An entry that comes without undo in front of the shelves, as a connected iPod's does.
    auto entry = std::make_shared<LIUserCategory>();
    undo->disableUndoRegistration();
    library->insertObjectInCategoriesAtIndex(entry, library->fixedCategoryCount());
    undo->enableUndoRegistration();
    ASSERT_EQ(library->categories().back(), shelf);

    undo->undo();
    const auto &cats = library->categories();
    EXPECT_EQ(std::find(cats.begin(), cats.end(), shelf), cats.end());
    EXPECT_NE(std::find(cats.begin(), cats.end(), entry), cats.end());
    EXPECT_EQ(shelf->library(), nullptr);
}

TEST_F(ReviewLibraryTest, ShelfUndoAfterPruningTakesTheRightItemOrNothing)
{
    auto a = makeItem(QStringLiteral("A")), b = makeItem(QStringLiteral("B")), c = makeItem(QStringLiteral("C")),
         d = makeItem(QStringLiteral("D"));
    pass([&] { library->addItemsFromArray({a, b, c, d}); });
    auto shelf = addShelf(QStringLiteral("Shelf"));
    for (const auto &m : {a, b, c, d})
        pass([&] { shelf->addMedium(m); });
    pass([&] { library->removeObjectsFromItemsInArray({a}); });
    EXPECT_EQ(shelf->itemUUIDs(), uuidsOf({b, c, d}));

    undo->undo();  // A is back in the library, not on the shelf (pruned without undo)
    ASSERT_EQ(undo->undoActionName(), QStringLiteral("Add Item to Shelf"));
    undo->undo();  // "add D" was at index 3, beyond the pruned list
    EXPECT_EQ(shelf->itemUUIDs(), uuidsOf({b, c}));
    undo->undo();  // "add C" at index 2: C, not what stands there
    EXPECT_EQ(shelf->itemUUIDs(), uuidsOf({b}));
    undo->undo();
    EXPECT_TRUE(shelf->itemUUIDs().empty());
    EXPECT_NO_THROW(undo->undo());  // "add A": A was pruned, nothing to take
    EXPECT_TRUE(shelf->itemUUIDs().empty());

    // The step that took nothing left nothing to redo.
    undo->redo();
    undo->redo();
    EXPECT_EQ(shelf->itemUUIDs(), uuidsOf({b, c}));
    EXPECT_EQ(shelf->items(), ItemList({b, c}));
}

TEST_F(ReviewLibraryTest, DeletingManyItemsRemovesEveryOccurrenceAndPrunesEveryShelf)
{
    ItemList all;
    for (int i = 0; i < 300; ++i)
        all.push_back(makeItem(QStringLiteral("Item %1").arg(i)));
    pass([&] { library->addItemsFromArray(all); });
    auto shelf = addShelf(QStringLiteral("Big"));
    std::vector<platform::Uuid> listed;
    for (const auto &m : all)
        listed.push_back(m->identifier());
    shelf->takeItemUUIDs(listed);
    shelf->updateItemsIfNecessary();
    ASSERT_EQ(shelf->items().size(), all.size());

    // Every other item, one of them given twice.
    ItemList doomed, kept;
    for (std::size_t i = 0; i < all.size(); ++i)
        (i % 2 ? kept : doomed).push_back(all[i]);
    ItemList asked = doomed;
    asked.push_back(doomed.front());
    pass([&] { library->removeObjectsFromItemsInArray(asked); });
    EXPECT_EQ(items(), kept);
    EXPECT_EQ(shelf->items(), kept);
    EXPECT_EQ(shelf->itemUUIDs(), uuidsOf(kept));
    for (const auto &m : doomed)
        EXPECT_EQ(m->library(), nullptr);
}
