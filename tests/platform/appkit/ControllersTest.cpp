/*
 * Exercises the controllers without views, by key path and by direct calls. The proxy tests read,
 * write and observe through "selection", where several objects answer as one value or as a marker.
 * The array controller tests follow the selection and the arranged order through sorting,
 * filtering, adding and removing, with and without an owner's array behind the content. The last
 * test covers user defaults. Undo tests point the fixtures' shared undo manager at a local one,
 * wrap their changes in inPass and clear the pointer before they end.
 */
#include "ControllerFixtures.h"

#include "platform/appkit/ArrayController.h"
#include "platform/appkit/ObjectController.h"
#include "platform/appkit/UserDefaultsController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/Exception.h"
#include "support/TestClock.h"

#include <gtest/gtest.h>

using namespace ctltest;
using platform::ArrayController;
using platform::IndexSet;
using platform::ObservingOption;
using platform::SortDescriptor;

namespace {

const QString kTitle = QStringLiteral("title");

std::shared_ptr<ArrayController> controllerOver(const std::vector<std::shared_ptr<Item>> &items)
{
    auto controller = std::make_shared<ArrayController>();
    ValueArray content;
    for (const auto &item : items)
        content.push_back(Value(item));
    controller->setContent(Value(content));
    // Selects all the items, whatever the controller chose by itself. With no items the range is
    // empty and so is the selection.
    controller->setSelectionIndexes(IndexSet::fromRange(0, items.size()));
    return controller;
}

// One row of the table below: what the selected items hold, what the proxy should answer, and how
// much reading that may take.
struct ProxyCase {
    const char *name;
    std::vector<Value> values;  // one selected item each; NotApplicable: the item lacks the key
    Value expected;
    int reads;  // reads of the key over all items
};

}  // namespace

TEST(SelectionProxy, ReadsOneValueForTheSelectionAndStopsAtTheFirstDifference)
{
    const Value lacks = Value::notApplicable();
    // The read counts pin down the early stop. With A, B, C and D the second value already
    // differs, so the answer is the multiple-values marker after 2 reads and the last two items
    // are left alone. An item lacking the key counts as a difference beside one that has it. Equal
    // values need a read of each item, so three of them cost 3.
    const std::vector<ProxyCase> cases = {
        {"none", {}, Value::noSelection(), 0},
        {"one", {Value("A")}, Value("A"), 1},
        {"equal values", {Value("A"), Value("A"), Value("A")}, Value("A"), 3},
        {"an int and an equal double", {Value(3), Value(3.0)}, Value(3), 2},
        {"different values", {Value("A"), Value("B"), Value("C"), Value("D")}, Value::multipleValues(), 2},
        {"a key one object lacks", {Value("A"), lacks, Value("A")}, Value::multipleValues(), 2},
        {"all lacking", {lacks, lacks}, Value::notApplicable(), 2},
        {"a marker as value", {Value::noSelection(), Value::noSelection()}, Value::noSelection(), 2},
        {"nil in all", {Value(), Value()}, Value(), 2},
    };
    for (const ProxyCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<Item>> items;
        for (const Value &v : c.values) {
            auto item = std::make_shared<Item>();
            // In the table this marker means that the item must raise for the key, so it is not
            // stored as a value. The other values go in through takeStoredValueForKey, which
            // avoids the undo code in the fixture's setter.
            if (v.type() == Value::Type::NotApplicable)
                item->lacking.insert(QStringLiteral("rating"));
            else
                item->takeStoredValueForKey(v, QStringLiteral("rating"));
            items.push_back(item);
        }
        auto controller = controllerOver(items);
        // Setting the content and selection may already have read the items, so the counts start
        // again just before the one read being measured.
        for (auto &item : items)
            item->reads = 0;
        const Value got = controller->valueForKeyPath(QStringLiteral("selection.rating"));
        // The type is compared separately because the case of 3 and 3.0 expects the first item's
        // int, not merely a number equal to it.
        EXPECT_EQ(got.type(), c.expected.type());
        EXPECT_TRUE(got.isEqual(c.expected)) << got.description().toStdString();
        int reads = 0;
        for (auto &item : items)
            reads += item->reads;
        EXPECT_EQ(reads, c.reads);
    }
}

TEST(SelectionProxy, AlwaysUsingTheMultipleValuesMarkerAnswersItForEqualValues)
{
    // Equal titles would normally be answered as "A"; the setting below is what turns them into
    // the marker.
    auto controller = controllerOver({Item::make("A"), Item::make("A")});
    controller->setAlwaysUsesMultipleValuesMarker(true);
    EXPECT_EQ(controller->valueForKeyPath("selection.title").type(), Value::Type::MultipleValues);
    // With a single object selected there is nothing multiple, so the setting has no effect and
    // the real value comes back.
    controller->setSelectionIndex(1);
    EXPECT_EQ(controller->valueForKeyPath("selection.title"), Value("A"));
}

TEST(SelectionProxy, WritingATitleSetsEverySelectedItemInOneUndoStep)
{
    platform::UndoManager undo;
    // Item's setter registers its inverse with this shared pointer. It refers to a local object
    // and must be cleared before the test ends, or later tests would register with a destroyed
    // manager.
    undoManager() = &undo;
    auto a = Item::make("Dune");
    auto b = Item::make("Emma");
    auto c = Item::make("Ulysses");
    auto controller = controllerOver({a, b, c});
    // Leaves out the middle item, so a write that reached the whole content would show up in b.
    controller->setSelectionIndexes(IndexSet{0, 2});
    controller->setUndoManager(&undo);

    // The write calls the setter of two items, each registering its own inverse. Inside one pass
    // they fall into one group, hence an undo count of 1.
    vltest::inPass([&] { controller->setValueForKeyPath(Value("Same"), QStringLiteral("selection.title")); });
    EXPECT_EQ(a->title(), "Same");
    EXPECT_EQ(b->title(), "Emma");
    EXPECT_EQ(c->title(), "Same");
    EXPECT_EQ(controller->valueForKeyPath("selection.title"), Value("Same"));
    EXPECT_EQ(undo.undoCount(), 1);
    // The name is built by Item's setter from the key, with "title" becoming "Change Title".
    EXPECT_EQ(undo.undoActionName(), "Change Title");

    vltest::inPass([&] { undo.undo(); });
    EXPECT_EQ(a->title(), "Dune");
    EXPECT_EQ(c->title(), "Ulysses");
    EXPECT_EQ(undo.undoCount(), 0);
    // While undoing, the setter registers the opposite change but sets no name, so the redo name
    // must be carried over from the undone group.
    EXPECT_EQ(undo.redoActionName(), "Change Title");
    undoManager() = nullptr;
}

TEST(SelectionProxy, ObservingAKeyFiresOnSelectionChangesAndOnChangesInAnySelectedItem)
{
    auto a = Item::make("A");
    auto b = Item::make("B");
    auto c = Item::make("C");
    auto controller = controllerOver({a, b, c});
    controller->setSelectionIndexes(IndexSet{0});
    std::vector<Value> seen;
    // No initial notification is requested, so seen stays empty until the first change and each
    // later count can be exact.
    auto observation = platform::observe(controller, QStringLiteral("selection.title"), ObservingOption::New,
                                         [&](const platform::Change &change) { seen.push_back(change.newValue); });

    controller->setSelectionIndexes(IndexSet{0, 1});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.back().type(), Value::Type::MultipleValues);

    // The selected titles were "A" and "B". This makes them equal, so the observed value goes from
    // the marker to "A" although the selection itself has not changed.
    b->setValueForKey(Value("A"), kTitle);  // the second selected item
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back(), Value("A"));

    c->setValueForKey(Value("Z"), kTitle);  // not selected
    EXPECT_EQ(seen.size(), 2u);

    // Moves the selection to c alone. Its title was changed to "Z" while it was unselected, and
    // that value must be read now.
    controller->setSelectionIndexes(IndexSet{2});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back(), Value("Z"));
    a->setValueForKey(Value("gone"), kTitle);  // no longer selected: no longer followed
    EXPECT_EQ(seen.size(), 3u);
}

TEST(SelectionProxy, ObservationFollowsAReplacedIntermediateObject)
{
    auto item = Item::make("A");
    auto oldLoan = std::make_shared<Loan>();
    item->setValueForKey(Value(oldLoan), QStringLiteral("loan"));
    auto controller = controllerOver({item});
    std::vector<Value> seen;
    auto observation = platform::observe(controller, QStringLiteral("selection.loan.isValid"), ObservingOption::New,
                                         [&](const platform::Change &change) { seen.push_back(change.newValue); });

    auto newLoan = std::make_shared<Loan>();
    // Set before the loan is attached, so replacing the old loan, which is valid by default,
    // changes the value at the end of the path from true to false.
    newLoan->setIsValid(false);
    item->setValueForKey(Value(newLoan), QStringLiteral("loan"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.back(), Value(false));

    // Goes through the key rather than setIsValid, which merely assigns the member and announces
    // nothing itself.
    newLoan->setValueForKey(Value(true), QStringLiteral("isValid"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back(), Value(true));

    oldLoan->setValueForKey(Value(false), QStringLiteral("isValid"));  // replaced: not followed
    EXPECT_EQ(seen.size(), 2u);
}

TEST(SelectionProxy, DistinctUnionOfArraysOverTheSelectionIsReadAndObserved)
{
    auto a = Item::make("A");
    auto b = Item::make("B");
    a->setValueForKey(Value(ValueArray{Value("x"), Value("y")}), QStringLiteral("tags"));
    b->setValueForKey(Value(ValueArray{Value("y"), Value("z")}), QStringLiteral("tags"));
    auto controller = controllerOver({a, b});
    const QString path = QStringLiteral("selection.@distinctUnionOfArrays.tags");
    // The union keeps the order of first appearance: x and y from a, then z from b, whose own y is
    // already there.
    EXPECT_EQ(controller->valueForKeyPath(path), Value(ValueArray{Value("x"), Value("y"), Value("z")}));

    int fired = 0;
    auto observation =
        platform::observe(controller, path, ObservingOption::New, [&](const platform::Change &) { ++fired; });
    // Replacing b's whole array must give a single notification. The union is then x and y from a
    // followed by w.
    b->setValueForKey(Value(ValueArray{Value("w")}), QStringLiteral("tags"));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(controller->valueForKeyPath(path), Value(ValueArray{Value("x"), Value("y"), Value("w")}));
    controller->setSelectionIndex(1);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(controller->valueForKeyPath(path), Value(ValueArray{Value("w")}));
}

// --- Array controller ----------------------------------------------------------------------------

TEST(ArrayController, TheSelectionSurvivesASortChangeAndAContentChangeByIdentity)
{
    auto c = Item::make("C"), a = Item::make("A"), b = Item::make("B");
    auto controller = controllerOver({c, a, b});
    // The index refers to the unsorted order C, A, B, where b comes last. After sorting by title
    // it sits at 1.
    controller->setSelectionIndex(2);  // b
    controller->setSortDescriptors({SortDescriptor(kTitle)});
    EXPECT_EQ(titles(controller->arrangedObjects()), QStringList({"A", "B", "C"}));
    EXPECT_EQ(controller->selectionIndexes(), IndexSet{1});

    // An equal but different object is not the selected one.
    auto otherB = Item::make("B");
    // Sorting gives "0", then the two items titled "B" in their content order, otherB at 1 and b
    // at 2. A search by equal title would stop at 1, so index 2 shows that the object itself was
    // found.
    controller->setContent(Value(ValueArray{Value(otherB), Value(b), Value(Item::make("0"))}));
    EXPECT_EQ(titles(controller->arrangedObjects()), QStringList({"0", "B", "B"}));
    ASSERT_EQ(controller->selectedObjects().size(), 1u);
    EXPECT_EQ(controller->selectedObjects()[0].object(), b);
    EXPECT_EQ(controller->selectionIndexes(), IndexSet{2});

    // Nothing of the selection left: the first object, as the empty selection is avoided.
    controller->setContent(Value(ValueArray{Value(c), Value(a)}));
    // Neither object was selected before. Sorted, they stand as A and C, so index 0 is a.
    EXPECT_EQ(controller->selectionIndexes(), IndexSet{0});
    controller->setAvoidsEmptySelection(false);
    // With avoidance turned off, losing the selected object leaves nothing selected, and the proxy
    // answers with the no-selection marker.
    controller->setContent(Value(ValueArray{Value(b)}));
    EXPECT_TRUE(controller->selectionIndexes().isEmpty());
    EXPECT_EQ(controller->valueForKeyPath("selection.title").type(), Value::Type::NoSelection);
}

TEST(ArrayController, AnItemsValueChangeDoesNotRearrangeUntilAsked)
{
    auto a = Item::make("A"), b = Item::make("B");
    auto controller = controllerOver({b, a});
    controller->setSortDescriptors({SortDescriptor(kTitle)});
    int arranged = 0;
    auto observation = platform::observe(controller, QStringLiteral("arrangedObjects"), {},
                                         [&](const platform::Change &) { ++arranged; });
    // The item was first in the sorted order A, B and keeps that place under its new title "Z". It
    // moves behind B only when rearrangeObjects is called.
    a->setValueForKey(Value("Z"), kTitle);
    EXPECT_EQ(arranged, 0);
    EXPECT_EQ(titles(controller->arrangedObjects()), QStringList({"Z", "B"}));
    controller->rearrangeObjects();
    EXPECT_EQ(arranged, 1);
    EXPECT_EQ(titles(controller->arrangedObjects()), QStringList({"B", "Z"}));
}

TEST(ArrayController, ArrangedObjectsAreAnnouncedBeforeTheSelectionTheyChange)
{
    auto a = Item::make("A"), b = Item::make("B"), c = Item::make("C");
    auto controller = controllerOver({a, b, c});
    controller->setSelectionIndex(2);
    QStringList order;
    std::vector<platform::Observation> observations;
    // The arranged objects are registered last on purpose of the check: their notices must still
    // come first, so the expected order cannot be a result of registration order. With the Prior
    // option each change is reported twice, before and after it happens.
    for (const char *key : {"selectionIndexes", "selection", "selectedObjects", "arrangedObjects"})
        observations.push_back(platform::observe(
            controller, QString::fromUtf8(key), ObservingOption::Prior, [&order, key](const platform::Change &change) {
                order << (change.isPrior ? "will " : "did ") + QString::fromUtf8(key);
            }));
    // Sorting downwards moves the selected c from index 2 to 0, so the selection indexes have to
    // change along with the arrangement.
    controller->setSortDescriptors({SortDescriptor(kTitle, false)});
    // Stops the test if too few notices arrived, since the order checks below would then say
    // little.
    ASSERT_GE(order.size(), 4);
    EXPECT_EQ(order.mid(0, 2), QStringList({"will arrangedObjects", "did arrangedObjects"}));
    EXPECT_TRUE(order.contains("did selectionIndexes"));
    EXPECT_EQ(controller->selectionIndexes(), IndexSet{0});
}

TEST(ArrayController, TheFilterAndAnOverriddenArrangementDecideTheArrangedObjects)
{
    class Reversing : public ArrayController {
    public:
        ValueArray arrangeObjects(const ValueArray &objects) const override
        {
            // The base class does its filtering first, and the reversal is applied to its result,
            // so an override need not repeat that work.
            ValueArray out = ArrayController::arrangeObjects(objects);
            std::reverse(out.begin(), out.end());
            return out;
        }
    };
    auto controller = std::make_shared<Reversing>();
    controller->setContent(Value(ValueArray{Value(Item::make("A")), Value(Item::make("Bb")), Value(Item::make("Cc"))}));
    EXPECT_EQ(titles(controller->arrangedObjects()), QStringList({"Cc", "Bb", "A"}));
    // Keeps the titles of two characters. The predicate uses each object as an Item without
    // checking, so the content may hold nothing else.
    controller->setFilterPredicate([](const Value &v) { return v.objectAs<Item>()->title().size() == 2; });
    EXPECT_EQ(titles(controller->arrangedObjects()), QStringList({"Cc", "Bb"}));
    // The filter narrows the arranged objects only; the content still holds all three.
    EXPECT_EQ(controller->contentArray().size(), 3u);
}

TEST(ArrayController, AddAndRemoveGoThroughTheOwnersArrayAndUndo)
{
    platform::UndoManager undo;
    undoManager() = &undo;
    auto owner = std::make_shared<Owner>();
    auto a = Item::make("A"), b = Item::make("B"), c = Item::make("C");
    owner->setItems({Value(a), Value(b), Value(c)});
    auto controller = std::make_shared<ArrayController>();
    // From here the controller works on the owner's array under this key. Owner declares an
    // inserter and a remover for it, and those register the inverse operations that the undo steps
    // below depend on.
    controller->bindContent(owner, QStringLiteral("items"));
    // Tells add() which class to create an object of.
    controller->setObjectClass(&Item::staticClassObject());
    ASSERT_EQ(titles(controller->arrangedObjects()), QStringList({"A", "B", "C"}));
    controller->setSelectionIndex(1);

    // Removing the selected object selects its neighbour.
    vltest::inPass([&] { controller->remove(); });
    EXPECT_EQ(titles(owner->items()), QStringList({"A", "C"}));
    EXPECT_EQ(titles(controller->arrangedObjects()), QStringList({"A", "C"}));
    // Removing index 1 moves c from 2 to 1, so the object now in the removed one's place is
    // selected.
    ASSERT_EQ(controller->selectedObjects().size(), 1u);
    EXPECT_EQ(controller->selectedObjects()[0].object(), c);

    // Runs the inverse that Owner registered when it removed the item, which inserts b again at
    // its old index 1 rather than at the end.
    vltest::inPass([&] { undo.undo(); });
    EXPECT_EQ(titles(owner->items()), QStringList({"A", "B", "C"}));
    EXPECT_EQ(titles(controller->arrangedObjects()), QStringList({"A", "B", "C"}));

    // A new object of the object class goes in at the end and is selected.
    Value made;
    vltest::inPass([&] { made = controller->add(); });
    ASSERT_TRUE(made.objectAs<Item>());
    EXPECT_EQ(owner->items().size(), 4u);
    // Compares the objects themselves: the one returned by add() must be the very one in the
    // owner's array.
    EXPECT_EQ(owner->items().back().object(), made.object());
    // Three items were there before, so the new one has index 3.
    EXPECT_EQ(controller->selectionIndexes(), IndexSet{3});
    vltest::inPass([&] { undo.undo(); });
    EXPECT_EQ(owner->items().size(), 3u);
    EXPECT_EQ(controller->arrangedObjects().size(), 3u);
    // The fixtures must not keep a pointer to the manager, which is destroyed when this test
    // returns.
    undoManager() = nullptr;
}

TEST(ArrayController, RemovingTheLastSelectedObjectsSelectsThePreviousOne)
{
    auto a = Item::make("A"), b = Item::make("B"), c = Item::make("C");
    auto controller = controllerOver({a, b, c});
    controller->setSelectionIndexes(IndexSet{1, 2});
    EXPECT_TRUE(controller->canRemove());
    controller->remove();
    EXPECT_EQ(titles(controller->arrangedObjects()), QStringList({"A"}));
    // Indexes 1 and 2 are gone and nothing has moved into their place, so the selection falls back
    // to index 0.
    EXPECT_EQ(controller->selectionIndexes(), IndexSet{0});
    controller->remove();
    EXPECT_TRUE(controller->arrangedObjects().empty());
    // Avoiding an empty selection needs something to select; with no objects left the selection is
    // empty all the same, and nothing can be removed.
    EXPECT_TRUE(controller->selectionIndexes().isEmpty());
    EXPECT_FALSE(controller->canRemove());
}

TEST(ArrayController, ContentFromAnotherControllersSelectionFollowsItAndAddsToTheSelectedOwner)
{
    auto first = std::make_shared<Owner>(), second = std::make_shared<Owner>();
    auto a = Item::make("A"), b = Item::make("B");
    first->setItems({Value(a)});
    second->setItems({Value(b)});
    auto owners = std::make_shared<ArrayController>();
    owners->setContent(Value(ValueArray{Value(first), Value(second)}));
    auto items = std::make_shared<ArrayController>();
    // The content path runs through the other controller's selection, so it leads to a different
    // array when another owner is selected.
    items->bindContent(owners, QStringLiteral("selection.items"));
    items->setObjectClass(&Item::staticClassObject());
    EXPECT_EQ(titles(items->arrangedObjects()), QStringList({"A"}));  // the first owner, selected

    owners->setSelectionIndex(1);
    EXPECT_EQ(titles(items->arrangedObjects()), QStringList({"B"}));
    // The new item goes into the array of the owner selected at this moment, the second one; the
    // first keeps its single item.
    const Value made = items->add();
    ASSERT_EQ(second->items().size(), 2u);
    EXPECT_EQ(second->items().back().object(), made.object());
    EXPECT_EQ(first->items().size(), 1u);
    EXPECT_EQ(items->arrangedObjects().size(), 2u);

    // Two owners selected: nobody to add to.
    owners->setSelectionIndexes(IndexSet{0, 1});
    // With two owners selected there is no single array behind the path. The unchanged sizes below
    // show that neither owner received an object before the exception.
    EXPECT_THROW(items->add(), platform::Exception);
    EXPECT_EQ(first->items().size(), 1u);
    EXPECT_EQ(second->items().size(), 2u);
}

TEST(UserDefaultsController, ValuesAreReadWrittenAndObservedWithTheirOldValues)
{
    auto &defaults = platform::UserDefaults::standard();
    // A registered default is a fallback value: it is read while the user has set none, and it
    // does not count as a user value.
    defaults.registerDefaults(platform::Dictionary{{"Shelf/Size", Value(1)}});
    auto controller = platform::UserDefaultsController::shared();
    EXPECT_EQ(&controller->defaults(), &defaults);
    // Dots separate the parts of a key path, so the slash stays inside one key.
    const QString path = QStringLiteral("values.Shelf/Size");
    EXPECT_EQ(controller->valueForKeyPath(path), Value(1));

    std::vector<std::pair<Value, Value>> seen;
    auto observation = platform::observe(controller, path, ObservingOption::Old | ObservingOption::New,
                                         [&](const platform::Change &c) { seen.emplace_back(c.oldValue, c.newValue); });
    // Written straight to the defaults, past the controller. The observer on the controller must
    // see this change as well as those made by key path.
    defaults.setInteger(5, QStringLiteral("Shelf/Size"));
    controller->setValueForKeyPath(Value(7), path);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("Shelf/Size")), 7);
    controller->setValueForKeyPath(Value(), path);  // removal brings back the registered value
    // Each old value is the new value of the change before: 1 to 5, 5 to 7, 7 to 1. The last step
    // reports the registered 1, not nil, because that is what the key reads as after removal.
    const std::vector<std::pair<Value, Value>> expected = {{Value(1), Value(5)},
                                                           {Value(5), Value(7)},
                                                           {Value(7), Value(1)}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("Shelf/Size")));
}
