// Categories: the kind categories, Recent Imports, shelves, names with counts and the registry.

#include "LibraryTestFixture.h"

#include "model/LIFixedCategory.h"
#include "model/LIIncomingCategory.h"
#include "model/LIUnknownMedia.h"
#include "model/LIUserCategory.h"
#include "model/VQStringForDisplayWithCountAndColors.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <random>

using platform::Value;

namespace {

class CategoryTest : public LibraryTest {
protected:
    // The index is the position in the library's category list; the tests here rely on 0 for
    // books, 1 for movies, 2 for music and 3 for games.
    std::shared_ptr<LICategory> category(int index) const { return library->categories()[size_t(index)]; }

    // A null name leaves the shelf unnamed, so that it shows its placeholder; an empty but
    // non-null string would be stored. The name is set before the shelf joins the library, and
    // only the joining runs inside a pass.
    std::shared_ptr<LIUserCategory> addShelf(const QString &name = QString())
    {
        auto shelf = std::make_shared<LIUserCategory>();
        if (!name.isNull())
            shelf->setValueForKey(Value(name), QStringLiteral("name"));
        pass([&] { library->mutableArrayValueForKey(QStringLiteral("categories")).append(Value(shelf)); });
        return shelf;
    }

    // Keeps order and duplicates, so the result can be compared directly with a shelf's stored
    // list.
    std::vector<platform::Uuid> uuidsOf(const ItemList &list) const
    {
        std::vector<platform::Uuid> out;
        for (const auto &m : list)
            out.push_back(m->identifier());
        return out;
    }
};

}  // namespace

// The category shows the 25 newest items, and reaches further back when an older item is still in
// lookup. Everything from that item onwards is then shown, not just the item itself.
TEST_F(CategoryTest, RecentImportsHoldsTheNewestExtendedToTheOldestInLookup)
{
    struct Case {
        int count;
        int inLookup;  // position by creation time still in lookup, or -1
        int firstShown;
    };
    // With 30 items the window starts at 30 - 25 = 5. An item in lookup at 3 pulls the start back
    // to 3, while one at 5 or 7 is already inside and changes nothing. With 26 items the start is
    // 1, or 0 if the oldest is in lookup. With 25 or fewer everything is shown, down to the empty
    // library.
    const Case cases[] = {{30, -1, 5}, {30, 3, 3},  {30, 5, 5},  {30, 7, 5}, {26, 0, 0},
                          {26, -1, 1}, {25, -1, 0}, {10, -1, 0}, {10, 9, 0}, {0, -1, 0}};
    // The fixed seed gives the same shuffles on each run, so a failing case can be repeated.
    std::mt19937 shuffle(7);
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 items, in lookup at %2").arg(c.count).arg(c.inLookup).toStdString());
        ItemList byAge;
        for (int i = 0; i < c.count; ++i) {
            auto m = makeItem(QStringLiteral("Item %1").arg(i));
            // Times rise with the index, so byAge runs from oldest to newest and firstShown can be
            // used as an offset into it.
            m->takeStoredValueForKey(Value(1000.0 + i), QStringLiteral("creationTime"));
            // State 21 is what makes the category count an item as still in lookup; with -1 no
            // index matches and no item gets it.
            if (i == c.inLookup)
                m->setState(21);
            byAge.push_back(m);
        }
        // The library receives the items out of order, so the expected order can only come from
        // the creation times.
        ItemList shuffled = byAge;
        std::shuffle(shuffled.begin(), shuffled.end(), shuffle);
        pass([&] { library->addItemsFromArray(shuffled); });
        const ItemList expected(byAge.begin() + c.firstShown, byAge.end());
        EXPECT_EQ(library->incomingCategory()->items(), expected);
        // Empties the library for the next case, and shows that the category follows removals as
        // well.
        pass([&] { library->removeObjectsFromItemsInArray(shuffled); });
        EXPECT_TRUE(library->incomingCategory()->items().empty());
    }
}

// The test sets no creation times, so nothing but library order can decide between the items. The
// last 25 of 30 are expected, from index 5 on, in the order they were added; an unstable sort
// could break this.
TEST_F(CategoryTest, RecentImportsKeepsLibraryOrderForEqualTimesAndShowsNoBadge)
{
    ItemList list;
    for (int i = 0; i < 30; ++i)
        list.push_back(makeItem(QStringLiteral("Same time %1").arg(i)));
    pass([&] { library->addItemsFromArray(list); });
    EXPECT_EQ(library->incomingCategory()->items(), ItemList(list.begin() + 5, list.end()));

    const auto nameAndCount = library->incomingCategory()->nameAndCount();
    EXPECT_EQ(nameAndCount->string(), QStringLiteral("Recent Imports"));
    // The count stays 0 although 25 items are shown, which goes together with the missing badge.
    EXPECT_EQ(nameAndCount->count(), 0u);
    EXPECT_FALSE(nameAndCount->drawsBadge());
    EXPECT_FALSE(nameAndCount->countBackgroundColor().has_value());
}

// A kind category filters the library by media class and leaves out items marked isNotOwned, so
// the lent book appears neither in the list nor in the count.
TEST_F(CategoryTest, KindCategoriesShowTheirOwnedItems)
{
    auto book = makeItem<LIBook>(QStringLiteral("A book"));
    auto lent = makeItem<LIBook>(QStringLiteral("Not mine"));
    lent->takeStoredValueForKey(Value(true), QStringLiteral("isNotOwned"));
    auto movie = makeItem<LIMovie>(QStringLiteral("A movie"));
    auto game = makeItem<LIVideoGame>(QStringLiteral("A game"));
    pass([&] { library->addItemsFromArray({book, lent, movie, game}); });

    auto books = category(0);
    EXPECT_EQ(books->items(), ItemList({book}));
    EXPECT_EQ(category(1)->items(), ItemList({movie}));
    EXPECT_TRUE(category(2)->items().empty());
    EXPECT_EQ(category(3)->items(), ItemList({game}));

    const auto badge = books->nameAndCount();
    EXPECT_EQ(badge->string(), QStringLiteral("Books"));
    EXPECT_EQ(badge->count(), 1u);
    // Fatal on purpose: the optional is dereferenced on the next line.
    ASSERT_TRUE(badge->countTextColor().has_value());
    EXPECT_EQ(*badge->countTextColor(), QColor::fromRgbF(1, 1, 1, 1));
    EXPECT_EQ(*badge->countBackgroundColor(), QColor::fromRgbF(0, 0, 0, 0.3f));

    // No longer owned: gone at the next refresh, and the count follows.
    book->takeStoredValueForKey(Value(true), QStringLiteral("isNotOwned"));
    // Storing the flag directly does not rebuild the list, so the book is still there until a pass
    // changes the library.
    EXPECT_EQ(books->items(), ItemList({book}));
    // An unrelated item is enough to bring on the refresh. Being music, it also becomes the single
    // item of category 2, which was empty before.
    pass([&] { library->addItemsFromArray({makeItem<LIMusic>()}); });
    EXPECT_TRUE(books->items().empty());
    EXPECT_EQ(books->nameAndCount()->count(), 0u);
    EXPECT_EQ(category(2)->items().size(), 1u);

    EXPECT_FALSE(books->isEditable());
    EXPECT_TRUE(books->canInsertNewItems());
    EXPECT_EQ(books->itemClassName(), QStringLiteral("LIBook"));
    EXPECT_EQ(library->incomingCategory()->itemClassName(), QStringLiteral("LIUnknownMedia"));
}

// A kind category has no list of its own to edit: inserting into its items adds to the library,
// and removing from them deletes from the library. Both leave the undo names of library edits, not
// of shelf edits.
TEST_F(CategoryTest, KindCategoryItemEditsGoToTheLibrary)
{
    auto books = category(0);
    auto book = makeItem<LIBook>(QStringLiteral("Through the category"));
    auto other = makeItem<LIMovie>(QStringLiteral("First in the library"));
    pass([&] { library->addItemsFromArray({other}); });
    // Index 0 counts within the category, not the library. The book is first among the books but
    // lands after the movie in the library.
    pass([&] { books->mutableArrayValueForKey(QStringLiteral("items")).insert(Value(book), 0); });
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Add Item"));
    EXPECT_EQ(items(), ItemList({other, book}));
    EXPECT_EQ(books->items(), ItemList({book}));

    // Index 0 is again the category's own. Taken as a library index it would delete the movie.
    pass([&] { books->mutableArrayValueForKey(QStringLiteral("items")).removeAt(0); });
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Delete Item"));
    EXPECT_EQ(items(), ItemList({other}));
    EXPECT_TRUE(books->items().empty());
    undo->undo();
    EXPECT_EQ(books->items(), ItemList({book}));
}

// Class objects are compared by address, so each category class must keep handing out one and the
// same object, both from staticClassObject and from the lookup by media class name.
TEST_F(CategoryTest, TheRegistryAndTheClassMethods)
{
    struct Case {
        const LIFixedCategoryClass *cls;
        const char *itemClass, *icon, *hideKey;
    };
    const Case cases[] = {
        {&LIBookFixedCategory::staticClassObject(), "LIBook", "books", "hideBook"},
        {&LIMovieFixedCategory::staticClassObject(), "LIMovie", "movies", "hideMovie"},
        {&LIMusicFixedCategory::staticClassObject(), "LIMusic", "music", "hideMusic"},
        {&LIVideoGameFixedCategory::staticClassObject(), "LIVideoGame", "games", "hideVideoGame"},
        {&LIIncomingCategory::staticClassObject(), "LIUnknownMedia", "incoming", "hideInc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.itemClass);
        EXPECT_EQ(c.cls->itemClassName(), QString::fromLatin1(c.itemClass));
        EXPECT_EQ(c.cls->iconBaseName(), QString::fromLatin1(c.icon));
        EXPECT_EQ(c.cls->hideThisCategoryPreferenceName(), QString::fromLatin1(c.hideKey));
        EXPECT_EQ(LIFixedCategory::fixedCategorySubclassForMediaClassName(QString::fromLatin1(c.itemClass)), c.cls);
        // The icons are built in, at the two sizes of the source list's rows.
        EXPECT_EQ(c.cls->largeIcon().size(), QSize(32, 32));
        EXPECT_EQ(c.cls->smallIcon().size(), QSize(20, 20));
    }
    // The general media class belongs to no category, and the lookup answers null for it instead
    // of throwing.
    EXPECT_EQ(LIFixedCategory::fixedCategorySubclassForMediaClassName(QStringLiteral("LIMedia")), nullptr);
    const auto all = LIFixedCategory::fixedCategorySubclasses();
    // The five classes of the table make up the whole registry; the abstract base must not be
    // listed among them. A new fixed category needs a row above and a higher count here.
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(std::count(all.begin(), all.end(), &LIFixedCategory::staticClassObject()), 0);

    // The base class is abstract: neither its name nor its icons exist.
    auto base = std::make_shared<LIFixedCategory>();
    EXPECT_THROW(base->initWithLibrary(nullptr), platform::Exception);
    // Caught by hand because the exception's name and reason are checked too, not only that
    // something was thrown.
    try {
        (void)base->name();
        ADD_FAILURE() << "no exception";
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.name(), platform::InternalInconsistencyException);
        EXPECT_EQ(e.reason(), QStringLiteral("Method -name in class LIFixedCategory is abstract"));
    }
    EXPECT_THROW((void)LIFixedCategory::staticClassObject().iconBaseName(), platform::Exception);
}

// Runs over fixed categories and a shelf alike, since both have to supply the two icon sizes and
// follow the same preference.
TEST_F(CategoryTest, EveryCategoryInTheLibraryHasItsIconsAndTheSourceListPicksBySize)
{
    addShelf(QStringLiteral("Favourites"));
    auto &defaults = platform::UserDefaults::standard();
    for (const auto &c : library->categories()) {
        SCOPED_TRACE(c->name().toStdString());
        EXPECT_EQ(c->largeIcon().size(), QSize(32, 32));
        EXPECT_EQ(c->smallIcon().size(), QSize(20, 20));
        // Relies on the preference being unset, in which case the large icon is chosen.
        EXPECT_EQ(c->icon(), c->largeIcon());
        defaults.setBool(true, QStringLiteral("LISourceIconIsSmallPreference"));
        EXPECT_EQ(c->icon(), c->smallIcon());
        // Removed within the loop, because the next category starts by expecting the large icon
        // again. The checks before it are non-fatal, so a mismatch does not skip this step.
        defaults.removeObjectForKey(QStringLiteral("LISourceIconIsSmallPreference"));
    }
    // Five fixed categories and the added shelf make six. The lower bound also shows that the loop
    // did not run over an empty list.
    EXPECT_GE(library->categories().size(), 6u);
}

// A shelf is an ordered list of item identifiers that may hold the same item more than once.
// Adding A, inserting B at 0 and adding A again gives B, A, A. Each of these edits is one undo
// step, one post and one change of nameAndCount.
TEST_F(CategoryTest, ShelfMembershipIsUndoable)
{
    auto a = makeItem(QStringLiteral("A")), b = makeItem(QStringLiteral("B"));
    pass([&] { library->addItemsFromArray({a, b}); });
    auto shelf = addShelf(QStringLiteral("Favourites"));
    // Counts changes of nameAndCount, the key that carries the badge, so that a missing or doubled
    // notification shows up.
    int badges = 0;
    auto watch =
        platform::observe(shelf, QStringLiteral("nameAndCount"), {}, [&](const platform::Change &) { ++badges; });
    const int postsBefore = posts;

    pass([&] { shelf->addMedium(a); });
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Add Item to Shelf"));
    pass([&] { shelf->mutableArrayValueForKey(QStringLiteral("itemUUIDs")).insert(Value(b->identifier()), 0); });
    pass([&] { shelf->addMedium(a); });
    EXPECT_EQ(shelf->items(), ItemList({b, a, a}));
    EXPECT_EQ(shelf->nameAndCount()->count(), 3u);
    EXPECT_EQ(posts, postsBefore + 3);
    EXPECT_EQ(badges, 3);

    // Removal goes by index: only the first A is taken and the second one stays.
    pass([&] { shelf->mutableArrayValueForKey(QStringLiteral("itemUUIDs")).removeAt(1); });
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Remove Item from Shelf"));
    EXPECT_EQ(shelf->items(), ItemList({b, a}));
    // Undoing the removal restores B, A, A. The next two undos take back the second A and then the
    // insertion of B, which leaves A alone; one redo puts B in front again.
    undo->undo();
    EXPECT_EQ(shelf->items(), ItemList({b, a, a}));
    EXPECT_EQ(undo->redoActionName(), QStringLiteral("Remove Item from Shelf"));
    undo->undo();
    undo->undo();
    EXPECT_EQ(shelf->items(), ItemList({a}));
    undo->redo();
    EXPECT_EQ(shelf->items(), ItemList({b, a}));
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Add Item to Shelf"));
    EXPECT_EQ(shelf->itemUUIDs(), uuidsOf({b, a}));
}

// The stored name and the displayed name are different things. An unnamed shelf displays a
// placeholder, but the placeholder never reaches the attributes written for it.
TEST_F(CategoryTest, ShelfNamesAndTheirAttributes)
{
    auto shelf = addShelf();
    EXPECT_EQ(shelf->name(), QStringLiteral("untitled shelf"));
    EXPECT_EQ(shelf->nameAndCount()->string(), QStringLiteral("untitled shelf"));
    EXPECT_TRUE(shelf->isEditable());
    EXPECT_TRUE(shelf->canInsertNewItems());
    // A shelf is not tied to one media class, so it names none, unlike the kind categories.
    EXPECT_EQ(shelf->itemClassName(), QString());
    EXPECT_FALSE(shelf->attributeDictionary().contains(QStringLiteral("name")));
    EXPECT_EQ(shelf->attributeDictionary().value(QStringLiteral("uuid")).toString(), shelf->identifier().toString());

    const int undoBefore = undo->undoCount(), postsBefore = posts;
    // Writing a string to nameAndCount renames the shelf, although reading the same key gives an
    // object with name, count and colours.
    pass([&] { shelf->setValueForKey(Value(QStringLiteral("Tom & Jerry")), QStringLiteral("nameAndCount")); });
    EXPECT_EQ(shelf->name(), QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(shelf->nameAndCount()->string(), QStringLiteral("Tom & Jerry"));
    // The attribute holds the name in escaped form, while name() and nameAndCount() give it plain.
    EXPECT_EQ(shelf->attributeDictionary().value(QStringLiteral("name")).toString(), QStringLiteral("Tom &amp; Jerry"));
    EXPECT_EQ(undo->undoCount(), undoBefore + 1);
    EXPECT_EQ(posts, postsBefore + 1);

    // The same name again: nothing to undo, nothing posted. A non-string edit is ignored.
    pass([&] { shelf->setNameAndCount(Value(QStringLiteral("Tom & Jerry"))); });
    pass([&] { shelf->setNameAndCount(Value(42)); });
    EXPECT_EQ(undo->undoCount(), undoBefore + 1);
    EXPECT_EQ(posts, postsBefore + 1);

    // Undo brings back "no name", not the placeholder text.
    undo->undo();
    // Qt treats a null and an empty QString as equal, so this accepts both; the attribute check
    // below adds that no name would be written.
    EXPECT_EQ(shelf->storedName(), QString());
    EXPECT_EQ(shelf->name(), QStringLiteral("untitled shelf"));
    EXPECT_FALSE(shelf->attributeDictionary().contains(QStringLiteral("name")));
    undo->redo();
    EXPECT_EQ(shelf->name(), QStringLiteral("Tom & Jerry"));
}

// Names are unescaped on reading and escaped again on writing. The entity &#x263a; becomes the
// single character U+263A in memory and comes back as the same hexadecimal entity, so a name
// survives the round trip unchanged.
TEST_F(CategoryTest, ShelvesFromFileAttributes)
{
    const platform::Uuid id = platform::Uuid::create();
    auto shelf = std::make_shared<LIUserCategory>();
    // Initialising from attributes works without a library, so the shelf can be read before it is
    // attached.
    shelf->initWithLibrary(nullptr,
                           platform::Dictionary{{QStringLiteral("uuid"), Value(id.toString())},
                                                {QStringLiteral("name"), Value("Tom &amp; Jerry &#x263a;")}});
    EXPECT_EQ(shelf->identifier(), id);
    EXPECT_EQ(shelf->name(), QStringLiteral("Tom & Jerry \u263a"));
    EXPECT_EQ(shelf->attributeDictionary().value(QStringLiteral("name")).toString(),
              QStringLiteral("Tom &amp; Jerry &#x263a;"));

    // Text that is no UUID must not leave the shelf without an identity: it still ends up with a
    // valid identifier.
    for (const char *bad : {"", "../x", "not-a-uuid"}) {
        auto other = std::make_shared<LIUserCategory>();
        other->initWithLibrary(nullptr, platform::Dictionary{{QStringLiteral("uuid"), Value(bad)}});
        EXPECT_TRUE(other->identifier().isValid()) << bad;
    }
}

// A shelf may only list items that the library knows. Identifiers without an item are dropped from
// the stored list itself, not merely hidden from items().
TEST_F(CategoryTest, UnknownItemsArePrunedFromShelves)
{
    auto a = makeItem(QStringLiteral("A")), b = makeItem(QStringLiteral("B"));
    pass([&] { library->addItemsFromArray({a, b}); });
    auto shelf = std::make_shared<LIUserCategory>();
    // The freshly created identifier in the middle matches no item. It goes when the shelf joins
    // the library, and A and B keep their order.
    shelf->takeItemUUIDs({a->identifier(), platform::Uuid::create(), b->identifier()});
    pass([&] { library->mutableArrayValueForKey(QStringLiteral("categories")).append(Value(shelf)); });
    EXPECT_EQ(shelf->items(), ItemList({a, b}));
    EXPECT_EQ(shelf->itemUUIDs(), uuidsOf({a, b}));

    // Deleting an item drops it from every shelf at once, without undo: undoing the deletion
    // brings the item back to the library but not onto the shelf.
    auto second = addShelf(QStringLiteral("Second"));
    pass([&] { second->addMedium(a); });
    pass([&] { library->removeObjectsFromItemsInArray({a}); });
    EXPECT_EQ(shelf->items(), ItemList({b}));
    EXPECT_EQ(shelf->itemUUIDs(), uuidsOf({b}));
    EXPECT_TRUE(second->items().empty());
    EXPECT_TRUE(second->itemUUIDs().empty());
    undo->undo();
    // A comes back at the end of the library, not at its former first place.
    EXPECT_EQ(items(), ItemList({b, a}));
    EXPECT_EQ(shelf->itemUUIDs(), uuidsOf({b}));
    EXPECT_TRUE(second->itemUUIDs().empty());
    // The next step to undo is the earlier addition to the second shelf, which shows that pruning
    // registered no step of its own.
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Add Item to Shelf"));
}

// A copy starts outside any library, with a new identifier but the same name and item list. From
// then on the two lists must not share storage, or an edit of one shelf would show up in the
// other.
TEST_F(CategoryTest, ADuplicatedShelfIsEditedIndependently)
{
    auto a = makeItem(QStringLiteral("A")), b = makeItem(QStringLiteral("B")), c = makeItem(QStringLiteral("C"));
    pass([&] { library->addItemsFromArray({a, b, c}); });
    auto original = addShelf(QStringLiteral("Original"));
    pass([&] {
        original->addMedium(a);
        original->addMedium(b);
    });

    auto copy = original->copy();
    EXPECT_EQ(copy->library(), nullptr);
    EXPECT_NE(copy->identifier(), original->identifier());
    EXPECT_EQ(copy->name(), QStringLiteral("Original"));
    EXPECT_EQ(copy->itemUUIDs(), original->itemUUIDs());
    pass([&] { library->mutableArrayValueForKey(QStringLiteral("categories")).append(Value(copy)); });
    EXPECT_EQ(copy->items(), ItemList({a, b}));

    pass([&] { copy->addMedium(c); });
    pass([&] { original->removeObjectFromItemUUIDsAtIndex(0); });
    pass([&] { copy->setValueForKey(Value(QStringLiteral("Copy")), QStringLiteral("name")); });
    EXPECT_EQ(copy->items(), ItemList({a, b, c}));
    EXPECT_EQ(original->items(), ItemList({b}));
    EXPECT_EQ(original->name(), QStringLiteral("Original"));
    // The two undos take back the latest edits, first the renaming of the copy and then the
    // removal from the original. The addition of C came before both, so the copy keeps it.
    undo->undo();
    undo->undo();
    EXPECT_EQ(original->items(), ItemList({a, b}));
    EXPECT_EQ(copy->items(), ItemList({a, b, c}));
}

// Setting the whole itemUUIDs array by key counts as one edit: a single undo goes from B, A back
// to the list with A alone, and items() follows without a further refresh.
TEST_F(CategoryTest, ReplacingTheShelfListIsUndoableAndShownAtOnce)
{
    auto a = makeItem(QStringLiteral("A")), b = makeItem(QStringLiteral("B"));
    pass([&] { library->addItemsFromArray({a, b}); });
    auto shelf = addShelf(QStringLiteral("List"));
    pass([&] { shelf->addMedium(a); });
    pass([&] {
        shelf->setValueForKey(Value(platform::ValueArray{Value(b->identifier()), Value(a->identifier())}),
                              QStringLiteral("itemUUIDs"));
    });
    EXPECT_EQ(shelf->items(), ItemList({b, a}));
    undo->undo();
    EXPECT_EQ(shelf->items(), ItemList({a}));
    // The same list again changes nothing.
    const int undoBefore = undo->undoCount();
    // Writing back an equal list must not register a step, otherwise the user would meet an undo
    // that does nothing.
    pass([&] { shelf->setValueForKey(Value(shelf->itemUUIDsArray()), QStringLiteral("itemUUIDs")); });
    EXPECT_EQ(undo->undoCount(), undoBefore);
}

// Undoing an addition has to find the item by its identifier. Pruning shifts the list without an
// undo step, so the indexes recorded at the time of the additions no longer fit: B, C and D were
// added at 1, 2 and 3 but stand at 0, 1 and 2 once A is gone.
TEST_F(CategoryTest, ShelfUndoAfterPruningTakesTheRightItemOrNothing)
{
    auto a = makeItem(QStringLiteral("A")), b = makeItem(QStringLiteral("B")), c = makeItem(QStringLiteral("C")),
         d = makeItem(QStringLiteral("D"));
    pass([&] { library->addItemsFromArray({a, b, c, d}); });
    auto shelf = addShelf(QStringLiteral("Shelf"));
    // Each addition runs in a pass of its own, so that each can be undone separately below.
    for (const auto &m : {a, b, c, d})
        pass([&] { shelf->addMedium(m); });
    pass([&] { library->removeObjectsFromItemsInArray({a}); });
    EXPECT_EQ(shelf->itemUUIDs(), uuidsOf({b, c, d}));

    undo->undo();  // A is back in the library, not on the shelf (pruned without undo)
    // Fatal on purpose: the steps below make sense only if the shelf additions are next on the
    // undo stack.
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

// Checks deletion in bulk, where the request names one item twice and the library and the shelf
// must both keep the order of what remains.
TEST_F(CategoryTest, DeletingManyItemsRemovesEveryOccurrenceAndPrunesEveryShelf)
{
    ItemList all;
    for (int i = 0; i < 300; ++i)
        all.push_back(makeItem(QStringLiteral("Item %1").arg(i)));
    pass([&] { library->addItemsFromArray(all); });
    auto shelf = addShelf(QStringLiteral("Big"));
    std::vector<platform::Uuid> listed;
    for (const auto &m : all)
        listed.push_back(m->identifier());
    // The list is taken over directly, outside a pass, so the items have to be brought up to date
    // by hand before they are compared.
    shelf->takeItemUUIDs(listed);
    shelf->updateItemsIfNecessary();
    ASSERT_EQ(shelf->items().size(), all.size());

    // Every other item, one of them given twice.
    ItemList doomed, kept;
    // Even indexes are deleted and odd ones kept, 150 of each. With the repeated first item the
    // request has 151 entries, yet just 150 items may go.
    for (std::size_t i = 0; i < all.size(); ++i)
        (i % 2 ? kept : doomed).push_back(all[i]);
    ItemList asked = doomed;
    asked.push_back(doomed.front());
    pass([&] { library->removeObjectsFromItemsInArray(asked); });
    EXPECT_EQ(items(), kept);
    EXPECT_EQ(shelf->items(), kept);
    EXPECT_EQ(shelf->itemUUIDs(), uuidsOf(kept));
    // A deleted item must let go of its library; otherwise it would still point to one that no
    // longer lists it.
    for (const auto &m : doomed)
        EXPECT_EQ(m->library(), nullptr);
}
