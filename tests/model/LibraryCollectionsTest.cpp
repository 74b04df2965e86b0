// The library's collections: undoable operations and their names, announcements, ASINs,
// look-ups, the categories and borrowers, hidden kinds.

#include "LibraryTestFixture.h"

#include "model/LIFixedCategory.h"
#include "model/LIIncomingCategory.h"
#include "model/LIUserCategory.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LogCapture.h"

using platform::ChangeKind;
using platform::Value;

namespace {

class TestBorrower : public LIBorrowingUser {
public:
    explicit TestBorrower(QString id) : m_id(std::move(id)) {}
    QString personUniqueID() const override { return m_id; }

private:
    QString m_id;
};

struct Recorded {
    ChangeKind kind;
    std::vector<platform::IndexSet::Index> indexes;
};

// A named shelf appended to the library's categories in a pass of its own.
std::shared_ptr<LIUserCategory> addShelf(LILibrary &library, const QString &name)
{
    auto shelf = std::make_shared<LIUserCategory>();
    shelf->setValueForKey(Value(name), QStringLiteral("name"));
    vltest::inPass([&] { library.mutableArrayValueForKey(QStringLiteral("categories")).append(Value(shelf)); });
    return shelf;
}

}  // namespace

TEST_F(LibraryTest, AddingItemsIsNamedAndUndoesAndRedoesAtTheEnd)
{
    struct Case {
        int count;
        const char *name;
    };
    for (const Case &c : {Case{1, "Add Item"}, Case{3, "Add Multiple Items"}}) {
        SCOPED_TRACE(c.name);
        auto first = makeItem(QStringLiteral("Already there"));
        pass([&] { library->addItemsFromArray({first}); });
        ItemList added;
        for (int i = 0; i < c.count; ++i)
            added.push_back(makeItem<LIMovie>(QStringLiteral("Movie %1").arg(i)));
        pass([&] { library->addItemsFromArray(added); });
        EXPECT_EQ(undo->undoActionName(), QString::fromLatin1(c.name));
        ASSERT_EQ(items().size(), size_t(c.count + 1));
        for (const auto &m : added)
            EXPECT_EQ(m->library(), library.get());

        undo->undo();
        EXPECT_EQ(items(), ItemList({first}));
        for (const auto &m : added)
            EXPECT_EQ(m->library(), nullptr);
        EXPECT_EQ(undo->redoActionName(), QString::fromLatin1(c.name));

        undo->redo();
        ItemList expected{first};
        expected.insert(expected.end(), added.begin(), added.end());
        EXPECT_EQ(items(), expected);
        EXPECT_EQ(undo->undoActionName(), QString::fromLatin1(c.name));

        pass([&] { library->removeObjectsFromItemsInArray(items()); });
        undo->removeAllActions();
    }
}

TEST_F(LibraryTest, DeletingItemsIsNamedAndUndoPutsThemAtTheEnd)
{
    auto a = makeItem(QStringLiteral("Alpha")), b = makeItem(QStringLiteral("Dune")),
         d = makeItem(QStringLiteral("Delta"));
    auto c = makeItem<LIMusic>(QStringLiteral("Gamma"));
    pass([&] { library->addItemsFromArray({a, b, c, d}); });

    pass([&] { library->removeObjectsFromItemsInArray({b}); });
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Delete ") + b->bestKnownTitleWithMediumType());
    EXPECT_TRUE(undo->undoActionName().contains(QStringLiteral("Dune")));
    EXPECT_EQ(items(), ItemList({a, c, d}));
    EXPECT_EQ(b->library(), nullptr);
    undo->undo();
    EXPECT_EQ(items(), ItemList({a, c, d, b}));
    EXPECT_EQ(b->library(), library.get());

    pass([&] { library->removeObjectsFromItemsInArray({a, c}); });
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Delete Multiple Items"));
    EXPECT_EQ(items(), ItemList({d, b}));
    undo->undo();
    EXPECT_EQ(items(), ItemList({d, b, a, c}));
    undo->redo();
    EXPECT_EQ(items(), ItemList({d, b}));
}

TEST_F(LibraryTest, IndexedItemOperationsThroughTheMutableArray)
{
    auto a = makeItem(QStringLiteral("A")), b = makeItem(QStringLiteral("B")), c = makeItem(QStringLiteral("C"));
    std::vector<Recorded> seen;
    auto watch = platform::observe(library, QStringLiteral("items"), {}, [&](const platform::Change &ch) {
        seen.push_back({ch.kind, ch.indexes.toVector()});
    });

    pass([&] { library->mutableArrayValueForKey(QStringLiteral("items")).insert(Value(a), 0); });
    pass([&] { library->mutableArrayValueForKey(QStringLiteral("items")).insert(Value(b), 0); });
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Add Item"));
    EXPECT_EQ(items(), ItemList({b, a}));
    // The library announces by hand: exactly one announcement per operation.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].kind, ChangeKind::Insertion);
    EXPECT_EQ(seen[1].indexes, std::vector<platform::IndexSet::Index>{0});

    pass([&] { library->mutableArrayValueForKey(QStringLiteral("items")).removeAt(1); });
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Delete Item"));
    EXPECT_EQ(items(), ItemList({b}));
    EXPECT_EQ(seen.back().kind, ChangeKind::Removal);
    EXPECT_EQ(seen.back().indexes, std::vector<platform::IndexSet::Index>{1});
    undo->undo();
    EXPECT_EQ(items(), ItemList({b, a}));

    pass([&] { library->mutableArrayValueForKey(QStringLiteral("items")).replace(0, Value(c)); });
    EXPECT_EQ(seen.back().kind, ChangeKind::Replacement);
    EXPECT_EQ(items(), ItemList({c, a}));
    EXPECT_EQ(c->library(), library.get());
    EXPECT_EQ(b->library(), nullptr);
    // A replacement names nothing of its own: its group keeps no name.
    EXPECT_EQ(undo->undoActionName(), QString());
    undo->undo();
    EXPECT_EQ(items(), ItemList({b, a}));
    EXPECT_EQ(b->library(), library.get());
    EXPECT_EQ(c->library(), nullptr);
    undo->redo();
    EXPECT_EQ(items(), ItemList({c, a}));

    for (const char *key : {"items", "asins", "categories", "borrowers"})
        EXPECT_FALSE(library->classObject().automaticallyNotifiesObserversForKey(QString::fromLatin1(key))) << key;
}

TEST_F(LibraryTest, ReplaceItemWithAnItemOfAnotherKind)
{
    auto a = makeItem(QStringLiteral("A")), b = makeItem(QStringLiteral("B"));
    pass([&] { library->addItemsFromArray({a, b}); });
    auto movie = makeItem<LIMovie>(QStringLiteral("B as a movie"));
    movie->setIdentifier(b->identifier());
    pass([&] { library->replaceItem(b, movie); });
    EXPECT_EQ(items(), ItemList({a, movie}));
    EXPECT_EQ(library->mediaWithIdentifier(b->identifier()), movie);

    // An item that is not in the library changes nothing and posts nothing.
    const int postsBefore = posts, undoBefore = undo->undoCount();
    pass([&] { library->replaceItem(makeItem(QStringLiteral("Stranger")), makeItem()); });
    EXPECT_EQ(items(), ItemList({a, movie}));
    EXPECT_EQ(posts, postsBefore);
    EXPECT_EQ(undo->undoCount(), undoBefore);
}

TEST_F(LibraryTest, EmptyArraysDoNothingAtAll)
{
    int announced = 0;
    auto watch =
        platform::observe(library, QStringLiteral("items"), {}, [&](const platform::Change &) { ++announced; });
    pass([&] {
        library->addItemsFromArray({});
        library->removeObjectsFromItemsInArray({});
    });
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(announced, 0);
    EXPECT_FALSE(library->isDirty());
    EXPECT_EQ(platform::RunLoop::main().pendingCount(), 0);
}

TEST_F(LibraryTest, AsinsCountDistinctValuesAndRefreshOnlyWhenTheSetChanges)
{
    auto x1 = makeItem(QStringLiteral("X1"), QStringLiteral("B000000001"));
    auto x2 = makeItem(QStringLiteral("X2"), QStringLiteral("B000000001"));
    auto y = makeItem(QStringLiteral("Y"), QStringLiteral("B000000002"));
    auto none = makeItem(QStringLiteral("No ASIN"));
    int announced = 0;
    auto watch =
        platform::observe(library, QStringLiteral("asins"), {}, [&](const platform::Change &) { ++announced; });

    pass([&] { library->addItemsFromArray({x1, x2, y, none}); });
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(library->asins()->count(), 2);
    EXPECT_EQ(library->asins()->countForObject(QStringLiteral("B000000001")), 2u);
    EXPECT_EQ(library->asins()->countForObject(QStringLiteral("B000000002")), 1u);
    EXPECT_EQ(library->valueForKey(QStringLiteral("asins")).objectAs<LICountedSet>(), library->asins());

    // One of two left: the same set of values, so the set (and its counts) stays as it was.
    const auto before = library->asins();
    pass([&] { library->removeObjectsFromItemsInArray({x1}); });
    EXPECT_TRUE(library->asins()->contains(QStringLiteral("B000000001")));
    EXPECT_EQ(library->asins(), before);
    EXPECT_EQ(announced, 1);

    pass([&] { library->removeObjectsFromItemsInArray({x2}); });
    EXPECT_FALSE(library->asins()->contains(QStringLiteral("B000000001")));
    EXPECT_EQ(library->asins()->allObjects(), QStringList{QStringLiteral("B000000002")});
    EXPECT_EQ(announced, 2);
}

TEST_F(LibraryTest, LookUpsAnswerTheFirstItemInLibraryOrder)
{
    auto a = makeItem(QStringLiteral("A"), QStringLiteral("0123456789"));
    auto twin = makeItem<LIMovie>(QStringLiteral("Twin"), QStringLiteral("0123456789"));
    twin->setIdentifier(a->identifier());
    auto c = makeItem(QStringLiteral("C"), QStringLiteral("B000000003"));
    pass([&] { library->addItemsFromArray({a, c, twin}); });

    EXPECT_EQ(library->mediaWithIdentifier(a->identifier()), a);
    EXPECT_EQ(library->mediaWithIdentifier(c->identifier()), c);
    EXPECT_EQ(library->mediaWithIdentifier(platform::Uuid::create()), nullptr);
    EXPECT_EQ(library->mediaWithIdentifier(platform::Uuid()), nullptr);

    pass([&] { library->removeObjectsFromItemsInArray({a}); });
    EXPECT_EQ(library->mediaWithIdentifier(a->identifier()), twin);
    pass([&] { library->mutableArrayValueForKey(QStringLiteral("items")).insert(Value(a), 2); });
    EXPECT_EQ(library->mediaWithIdentifier(a->identifier()), twin);
    pass([&] { library->mutableArrayValueForKey(QStringLiteral("items")).insert(Value(makeItem()), 0); });
    EXPECT_EQ(library->mediaWithIdentifier(c->identifier()), c);

    const auto matches = library->mediaMatchingNumericIdentifierString(QStringLiteral("0123456789"));
    ASSERT_TRUE(matches.has_value());
    EXPECT_EQ(*matches, ItemList({twin, a}));
    EXPECT_FALSE(library->mediaMatchingNumericIdentifierString(QString()).has_value());
    const auto none = library->mediaMatchingNumericIdentifierString(QStringLiteral(""));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST_F(LibraryTest, StartsWithTheFixedCategoriesInOrder)
{
    QStringList names;
    for (const auto &c : library->categories())
        names << c->name();
    EXPECT_EQ(names, QStringList({"Books", "Movies", "Music", "Games", "Recent Imports"}));
    EXPECT_EQ(library->fixedCategoryCount(), 5u);
    EXPECT_EQ(library->categories()[4], std::static_pointer_cast<LICategory>(library->incomingCategory()));
    for (const auto &c : library->categories())
        EXPECT_EQ(c->library(), library.get());
    EXPECT_TRUE(library->uuid().isValid());
}

TEST_F(LibraryTest, ShelvesAddAndDeleteAsUndoableCategoryChanges)
{
    std::vector<QString> order;
    auto watchAll = platform::observe(
        library, QStringLiteral("categories"), platform::ObservingOption::Prior,
        [&](const platform::Change &ch) { order.push_back((ch.isPrior ? "will " : "did ") + ch.keyPath); });
    auto watchShown = platform::observe(
        library, QStringLiteral("categoriesWithMedia"), platform::ObservingOption::Prior,
        [&](const platform::Change &ch) { order.push_back((ch.isPrior ? "will " : "did ") + ch.keyPath); });
    auto shelf = std::make_shared<LIUserCategory>();
    pass([&] { library->mutableArrayValueForKey(QStringLiteral("categories")).append(Value(shelf)); });
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Add Shelf"));
    EXPECT_EQ(order,
              std::vector<QString>(
                  {"will categoriesWithMedia", "will categories", "did categories", "did categoriesWithMedia"}));
    ASSERT_EQ(library->categories().size(), 6u);
    EXPECT_EQ(shelf->library(), library.get());
    EXPECT_EQ(library->categoriesWithMedia().size(), 6u);
    EXPECT_EQ(posts, 1);

    undo->undo();
    EXPECT_EQ(library->categories().size(), 5u);
    EXPECT_EQ(shelf->library(), nullptr);
    undo->redo();
    EXPECT_EQ(library->categories().back(), std::static_pointer_cast<LICategory>(shelf));

    pass([&] { library->mutableArrayValueForKey(QStringLiteral("categories")).removeAt(5); });
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Delete Shelf"));
    EXPECT_EQ(shelf->library(), nullptr);
    undo->undo();
    EXPECT_EQ(shelf->library(), library.get());
    EXPECT_EQ(library->categories().size(), 6u);

    order.clear();
    library->_willChangeCategories();
    library->_didChangeCategories();
    EXPECT_EQ(order,
              std::vector<QString>(
                  {"will categories", "will categoriesWithMedia", "did categories", "did categoriesWithMedia"}));
}

TEST_F(LibraryTest, BorrowersAreAnUndoableCollection)
{
    auto ann = std::make_shared<TestBorrower>(QStringLiteral("ann"));
    auto bob = std::make_shared<TestBorrower>(QStringLiteral("bob"));
    pass([&] { library->addBorrower(ann); });
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Add Borrower"));
    pass([&] { library->mutableArrayValueForKey(QStringLiteral("borrowers")).insert(Value(bob), 0); });
    ASSERT_EQ(library->borrowers().size(), 2u);
    EXPECT_EQ(library->borrowers()[0], bob);

    EXPECT_EQ(bob->library(), library.get());

    pass([&] { library->mutableArrayValueForKey(QStringLiteral("borrowers")).removeAt(1); });
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Delete Borrower"));
    EXPECT_EQ(library->borrowers().size(), 1u);
    EXPECT_EQ(ann->library(), nullptr);
    undo->undo();
    ASSERT_EQ(library->borrowers().size(), 2u);
    EXPECT_EQ(library->borrowers()[1], ann);
    EXPECT_EQ(ann->library(), library.get());

    // A replacement links the new borrower and unlinks the old one, unless it stays elsewhere
    // (as when the borrowers are re-sorted).
    auto cy = std::make_shared<TestBorrower>(QStringLiteral("cy"));
    pass([&] { library->replaceObjectInBorrowersAtIndexWithObject(1, cy); });
    EXPECT_EQ(cy->library(), library.get());
    EXPECT_EQ(ann->library(), nullptr);
    pass([&] { library->replaceObjectInBorrowersAtIndexWithObject(0, cy); });
    EXPECT_EQ(bob->library(), nullptr);
    EXPECT_EQ(cy->library(), library.get());
    undo->undo();
    undo->undo();
    EXPECT_EQ(library->borrowers()[0], bob);
    EXPECT_EQ(library->borrowers()[1], ann);
    EXPECT_EQ(ann->library(), library.get());
    EXPECT_EQ(cy->library(), nullptr);
    undo->undo();
    EXPECT_EQ(library->borrowers().size(), 1u);
    undo->redo();
    EXPECT_EQ(library->borrowers()[0], bob);
    EXPECT_EQ(library->makeBorrowerForPerson(QStringLiteral("x")), nullptr);
}

TEST_F(LibraryTest, HiddenKindsLeaveOnlyTheShownCategories)
{
    int announced = 0;
    auto watch = platform::observe(library, QStringLiteral("categoriesWithMedia"), {},
                                   [&](const platform::Change &) { ++announced; });
    platform::UserDefaults::standard().setBool(true, QStringLiteral("hideMusic"));
    EXPECT_EQ(announced, 1);
    QStringList shown;
    for (const auto &c : library->categoriesWithMedia())
        shown << c->name();
    EXPECT_EQ(shown, QStringList({"Books", "Movies", "Games", "Recent Imports"}));
    EXPECT_EQ(library->categories().size(), 5u);

    // Recent Imports cannot be hidden this way; unrelated keys change nothing.
    platform::UserDefaults::standard().setBool(true, QStringLiteral("hideInc"));
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(library->categoriesWithMedia().size(), 4u);
    platform::UserDefaults::standard().setBool(false, QStringLiteral("hideMusic"));
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(library->categoriesWithMedia().size(), 5u);
}

TEST_F(LibraryTest, CreatingASecondLibraryIsLogged)
{
    vltest::clearCapturedLog();
    auto second = LILibrary::initFromPath(vltest::testHome() + QStringLiteral("/other"), nullptr);
    const QString warning = QStringLiteral("POSSIBLE ERROR: LILibrary allocated when another one already exists!");
    // The new library is written at once, which logs its own line after the warning.
    ASSERT_FALSE(vltest::capturedLog().isEmpty());
    EXPECT_EQ(vltest::capturedLog().first(), warning);
    EXPECT_EQ(vltest::capturedLog().count(warning), 1);
    LILibrary::flushSharedLibraryReference();
    auto third = LILibrary::initFromPath(vltest::testHome() + QStringLiteral("/third"), nullptr);
    EXPECT_EQ(vltest::capturedLog().count(warning), 1);
    // Without an undo manager changes still happen, with nothing to undo.
    pass([&] { third->addItemsFromArray({makeItem()}); });
    EXPECT_EQ(third->items().size(), 1u);
}

TEST_F(LibraryTest, ItemsAndShelvesOutlivingTheLibraryForgetIt)
{
    auto item = makeItem(QStringLiteral("Kept by undo"));
    auto shelf = addShelf(*library, QStringLiteral("Shelf"));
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

TEST_F(LibraryTest, UndoingAnAdditionRemovesThatItemAfterAnUndoneDeletionCameBackAtTheEnd)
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

TEST_F(LibraryTest, UndoingAReplacementFindsTheNewItemWhereItStandsNow)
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

TEST_F(LibraryTest, UndoingAShelfAdditionRemovesThatShelfAfterAnEntryWasInsertedBeforeIt)
{
    auto shelf = addShelf(*library, QStringLiteral("Mine"));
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
