// How the panes read the selection: stored fields compared without making values must answer
// what the controller's own selection answers, and the label menus must find text on any
// selected item.

#include "PaneFixture.h"

#include "details/VQDetailSelectionSource.h"
#include "model/LIMovie.h"
#include "platform/appkit/Bindings.h"
#include "platform/appkit/ObjectController.h"
#include "platform/text/StyledText.h"

#include <functional>

using platform::Value;

class SelectionReadingTest : public PaneFixture {
protected:
    // Each index gives a different title; the getter case below relies on that to get multiple
    // values from two books.
    std::shared_ptr<LIMedia> book(int i) { return item(QStringLiteral("Book %1").arg(i)); }
    std::shared_ptr<LIMedia> movie() { return item<LIMovie>(QStringLiteral("Film")); }
    // Hands the item back so that a case can build its whole selection in one expression.
    static std::shared_ptr<LIMedia> set(std::shared_ptr<LIMedia> m, const char *key, const Value &v)
    {
        m->takeStoredValueForKey(v, QString::fromLatin1(key));
        return m;
    }
};

TEST_F(SelectionReadingTest, FieldsComparedAsStoredReadAsTheControllerDoes)
{
    using Items = std::vector<std::shared_ptr<LIMedia>>;
    // The items are made by a function when the case runs, so each case selects new objects and
    // none carries over values from another.
    struct Case {
        const char *name;
        const char *key;
        std::function<Items()> make;
        Value expected;  // nil, a marker or the value
    };
    // Each call makes a new string, so equal texts in two items do not share storage and must be
    // compared by content.
    const auto text = [](const char *s) { return Value(QString::fromLatin1(s)); };
    // Each call makes a new object as well: two items with this value hold different pointers to
    // equal texts.
    const auto styled = [] { return Value(std::make_shared<const platform::StyledText>(QStringLiteral("About"))); };
    const std::vector<Case> cases = {
        {"equal texts held apart", "publisher",
         [&] {
             // Made at run time, so no two items share the text's storage.
             Items v;
             for (int i = 0; i < 3; ++i)
                 v.push_back(set(book(i), "publisher", Value(QStringLiteral("Pub %1").arg(7))));
             return v;
         },
         text("Pub 7")},
        {"no text and an empty text", "publisher",
         [&] {
             // An item without a publisher and one with an empty publisher agree, and both read as
             // no value rather than as multiple values.
             return Items{book(0), set(book(1), "publisher", text(""))};
         },
         Value()},
        {"a difference at the last item", "genre",
         [&] {
             // The first two items agree, so a comparison that stopped before the end of the
             // selection would wrongly answer G.
             return Items{set(book(0), "genre", text("G")), set(book(1), "genre", text("G")),
                          set(book(2), "genre", text("H"))};
         },
         Value::multipleValues()},
        {"zero and almost zero where zero is none", "netRating",
         [&] {
             // For this key a rating of zero reads as none, and 1e-9 is near enough to zero to
             // agree with the book that has no rating at all.
             return Items{book(0), set(book(1), "netRating", Value(1e-9))};
         },
         Value()},
        {"equal styled texts held apart", "mediaDescription",
         [&] {
             return Items{set(book(0), "mediaDescription", styled()), set(book(1), "mediaDescription", styled())};
         },
         styled()},
        {"two kinds with one publisher", "publisher",
         [&] {
             return Items{set(book(0), "publisher", text("P")), set(movie(), "publisher", text("P"))};
         },
         text("P")},
        {"a key one kind lacks", "author",
         [&] {
             // Both items are given the same text, yet the answer is the multiple values marker,
             // because only one of the two kinds has this key. Equal stored values alone do not
             // settle the result.
             return Items{set(book(0), "author", text("A")), set(movie(), "author", text("A"))};
         },
         Value::multipleValues()},
        {"a getter", "titleForSorting",
         [&] {
             return Items{book(0), book(1)};
         },
         Value::multipleValues()},
    };
    // One pane serves all the cases, so its bindings also go through the change from each
    // selection to the next.
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    VQDetailSelectionSource *source = pane->selectionSource();
    ASSERT_TRUE(source);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        select(c.make());
        flush(pane);
        const QString key = QString::fromLatin1(c.key);
        // The controller's answer is first checked against the table and then used as the measure
        // for the source. Otherwise the two could agree on a wrong value unnoticed.
        const Value reference = controller->selection()->valueForKeyPath(key);
        EXPECT_TRUE(reference.isEqual(c.expected)) << reference.description().toStdString();
        // Read fresh, and as the row's binding read it at the selection change.
        EXPECT_TRUE(source->valueForKeyPath(QStringLiteral("selection.") + key).isEqual(reference));
        // Not every key needs a row in this pane, or a binding on its value view; where either is
        // absent, only the direct read above is checked.
        if (VQDetailFieldDescription *r = row(pane, QStringLiteral("selection.") + key))
            if (platform::Binding *b = platform::bindingFor(r->valueView(), QStringLiteral("value")))
                EXPECT_TRUE(b->modelValue().isEqual(reference)) << b->modelValue().description().toStdString();
    }
}

TEST_F(SelectionReadingTest, MenusFindTextOnAnySelectedItem)
{
    auto a = item(QStringLiteral("A")), b = item(QStringLiteral("B")), c = item(QStringLiteral("C"));
    select({a, b, c});
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    // None of the three items has been given an identifier yet, so there is no text to offer a
    // menu for.
    EXPECT_FALSE(pane->hasPopUpMenuForKeyPath(QStringLiteral("selection.asin")));
    // Only the last item has an identifier: the first two hold the same (no) field.
    c->setValueForKey(Value(QStringLiteral("B000000001")), QStringLiteral("asin"));
    EXPECT_TRUE(pane->hasPopUpMenuForKeyPath(QStringLiteral("selection.asin")));

    auto m1 = item<LIMovie>(QStringLiteral("One")), m2 = item<LIMovie>(QStringLiteral("Two"));
    // Both films hold the same single letter, and no menu is expected for it.
    m1->setValueForKey(Value(QStringLiteral("A")), QStringLiteral("stars"));
    m2->setValueForKey(Value(QStringLiteral("A")), QStringLiteral("stars"));
    select({m1, m2});
    flush(pane);
    EXPECT_FALSE(pane->hasPopUpMenuForKeyPath(QStringLiteral("selection.stars")));
    m2->setValueForKey(Value(QStringLiteral("Ann One")), QStringLiteral("stars"));
    // The first film still holds the single letter, so the menu can only come from the second: the
    // search must go on past the first item.
    EXPECT_TRUE(pane->hasPopUpMenuForKeyPath(QStringLiteral("selection.stars")));
}

TEST_F(SelectionReadingTest, TheSameItemsMovedToOtherIndexesAreNotReadAgain)
{
    // A search or a sort moves the selected item: the controller announces its selection again
    // with the same objects, and the panes have nothing to read again.
    const auto a = book(1), b = book(2), c = book(3);
    select({a, b, c});
    // Selects the third book alone, which the sort below will move.
    controller->setSelectionIndexes(platform::IndexSet(2));
    // The source is made without a pane, so the counter below sees only what this source
    // announces.
    const auto source = VQDetailSelectionSource::make(controller);
    int announced = 0;
    const auto observation =
        platform::observe(std::static_pointer_cast<platform::Object>(source), QStringLiteral("selection.title"), {},
                          [&](const platform::Change &) { ++announced; });
    // Counts the controller's own announcements. Without a count of 1 here, the silence of the
    // source after the sort would prove nothing.
    int selectionChanges = 0;
    const auto selected = platform::observe(controller, QStringLiteral("selectedObjects"), {},
                                            [&](const platform::Change &) { ++selectionChanges; });
    // Descending by title gives Book 3, Book 2, Book 1: the selected item moves from index 2 to
    // index 0 and remains the same object.
    controller->setSortDescriptors({platform::SortDescriptor(QStringLiteral("title"), false)});
    ASSERT_EQ(controller->selectionIndexes(), platform::IndexSet(0));
    ASSERT_EQ(selectionChanges, 1);
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(source->valueForKeyPath(QStringLiteral("selection.title")), Value(QStringLiteral("Book 3")));

    // Another item is announced and read.
    controller->setSelectionIndexes(platform::IndexSet(1));
    // The counter was still 0 after the sort, so exactly one announcement belongs to this change.
    // Index 1 is Book 2 in the new order.
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(source->valueForKeyPath(QStringLiteral("selection.title")), Value(QStringLiteral("Book 2")));
}
