// Delete, Duplicate and the document's commands by selection and sending view, and the shelf,
// borrower and deletion commands behind them.

#include "WindowFixture.h"

#include "details/LIDetailsView.h"
#include "exchange/VQAddressBookAddition.h"
#include "platform/appkit/ActionDispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FakePresenter.h"
#include "views/CoverView.h"
#include "views/SmallControls.h"
#include "views/Tables.h"

#include <QAction>
#include <QApplication>
#include <QTreeWidget>
#include <QDialog>
#include <QListWidget>
#include <QLineEdit>

using platform::Value;

namespace {

// Adds two address book people to the window fixture and offers short cuts for borrowers, item
// selection and menu validation. The tests build their library first where they can, call
// openWindow, pick a category or borrower, then pick items, because the commands are judged by
// both selections together.
class ShelvesTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // Kept in source-list order by the tests: Kim Owner is the user, not a borrower.
        people.people.push_back(person("ann", "Ann", "Archer"));
        // Appending keeps the positions of the records the base fixture put there, which matters
        // to the test that takes people.people[1] as Lee.
        people.people.push_back(person("zoe", "Zoe", "Zimmer"));
    }
    std::shared_ptr<LIBorrowingUser> borrower(const char *uid)
    {
        // The borrower is built from the address book person with this id and goes at the end of
        // the list, so borrowers made here stand in order of creation, not of name.
        auto b = library->makeBorrowerForPerson(QString::fromLatin1(uid));
        vltest::inPass([&] { library->insertObjectInBorrowersAtIndex(b, library->borrowers().size()); });
        return b;
    }
    void selectItems(const std::vector<std::shared_ptr<LIMedia>> &items)
    {
        // The controller takes generic values, so each medium is wrapped first. The call states
        // the whole selection: an empty list leaves no item selected.
        platform::ValueArray values;
        for (const auto &m : items)
            values.push_back(Value(m));
        document->itemsSearchingArrayController()->setSelectedObjects(values);
    }
    QStringList borrowerNames() const
    {
        QStringList out;
        for (const auto &b : library->borrowers())
            out << b->name();
        return out;
    }
    // The validation of a menu item for the action, as a view forwards it.
    std::pair<bool, QString> ask(const QString &action, QWidget *view,
                                 const QString &title = QStringLiteral("(as was)"))
    {
        // The item starts with the given title, and the same title is returned when validation
        // sets none. An expected "(as was)" therefore means that the document left the title
        // alone.
        QAction item(title);
        platform::setActionName(&item, action);
        platform::ValidatedItem validated(&item);
        // The view is passed along because the same action means different things by sender:
        // "delete:" from the category table is about shelves, from the item table about items.
        const bool enabled = document->validateAction(action, &validated, view);
        return {enabled, validated.titleWasSet() ? validated.title() : title};
    }
};

}  // namespace

TEST_F(ShelvesTest, DeleteAndDuplicateByViewAndSelection)
{
    auto a = item(QStringLiteral("Alpha"));
    auto b = item(QStringLiteral("Beta"));
    auto lent = item(QStringLiteral("Lent"));
    auto shelfA = shelf(QStringLiteral("Shelf A"));
    auto shelfB = shelf(QStringLiteral("Shelf B"));
    vltest::inPass([&] {
        shelfA->addMedium(a);
        shelfA->addMedium(b);
    });
    auto lee = borrower("lee");
    auto sam = borrower("sam");
    // Lee now has a loan and Sam has none, which is the difference the two "Delete Borrower" rows
    // turn on. Shelf B is left empty on purpose for the row about an empty shelf.
    vltest::inPass([&] { LILoan::createLoanForMedia(*lent, lee); });
    openWindow();
    QWidget *categories = document->categoryTable();
    QWidget *users = document->userTable();
    QWidget *list = document->itemTable();
    QWidget *shelfView = document->coverView();
    QWidget *search = parts().filterField;
    auto users_ = document->usersArrayController();

    // One case of the table. The selection is a function because it must run right before its own
    // question, replacing what the previous row selected; the title is checked for refused
    // commands as well.
    struct Row {
        const char *name;
        std::function<void()> selection;
        const char *action;
        QWidget *view;
        bool enabled;
        const char *title;
    };
    const auto pick = [&](std::initializer_list<std::shared_ptr<LICategory>> c,
                          std::vector<std::shared_ptr<LIMedia>> items = {}) {
        return [this, c, items] {
            select(c);
            selectItems(items);
        };
    };
    // Selects the borrower first and the items after it, which is the state of someone looking at
    // that borrower's loans.
    const auto lender = [&](std::shared_ptr<LIBorrowingUser> who, std::vector<std::shared_ptr<LIMedia>> items) {
        return [this, users_, who, items] {
            users_->setSelectedObjects({Value(who)});
            selectItems(items);
        };
    };
    // Plurals follow the number selected, not the number that may be deleted: a shelf with a kind
    // reads "Delete Shelves" though it is refused, and no item at all reads as the singular. One
    // shelf alone turns deleting items into removing them from it; with two shelves the item
    // itself is deleted; under a borrower the same command checks the item in. The last two rows
    // show a foreign view and an unhandled action being refused without a new title.
    const Row rows[] = {
        {"one shelf", pick({shelfA}), "delete:", categories, true, "Delete Shelf"},
        {"two shelves", pick({shelfA, shelfB}), "delete:", categories, true, "Delete Shelves"},
        {"a shelf and a kind", pick({shelfA, books()}), "delete:", categories, false, "Delete Shelves"},
        {"a kind", pick({books()}), "delete:", categories, false, "Delete Shelf"},
        {"one shelf", pick({shelfA}), "duplicate:", categories, true, "Duplicate Shelf"},
        {"two shelves", pick({shelfA, shelfB}), "duplicate:", categories, true, "Duplicate Shelves"},
        {"a borrower without loans", lender(sam, {}), "delete:", users, true, "Delete Borrower"},
        {"a borrower with a loan", lender(lee, {lent}), "delete:", users, false, "Delete Borrower"},
        {"a borrower", lender(sam, {}), "duplicate:", users, false, "Duplicate"},
        {"one lent item", lender(lee, {lent}), "delete:", list, true, "Check In Item"},
        {"one lent item", lender(lee, {lent}), "delete:", shelfView, true, "Check In Item"},
        {"a borrower only", lender(lee, {lent}), "duplicate:", list, false, "Duplicate Item"},
        {"two items on a shelf", pick({shelfA}, {a, b}), "delete:", list, true, "Remove Items from Shelf"},
        {"one item on a shelf", pick({shelfA}, {a}), "delete:", shelfView, true, "Remove Item from Shelf"},
        {"two items of a kind", pick({books()}, {a, b}), "delete:", shelfView, true, "Delete Items"},
        {"two shelves' items", pick({shelfA, shelfB}, {a}), "delete:", list, true, "Delete Item"},
        {"an empty shelf", pick({shelfB}), "delete:", list, false, "Remove Item from Shelf"},
        {"two items of a kind", pick({books()}, {a, b}), "duplicate:", list, true, "Duplicate Items"},
        {"the search field", pick({books()}, {a}), "delete:", search, false, "(as was)"},
        {"another action", pick({books()}, {a}), "copy:", list, false, "(as was)"},
    };
    for (const Row &row : rows) {
        // The action is part of the trace because row names repeat: "one shelf" stands for both a
        // delete and a duplicate.
        SCOPED_TRACE(std::string(row.name) + " " + row.action);
        row.selection();
        const auto [enabled, title] = ask(QString::fromLatin1(row.action), row.view);
        EXPECT_EQ(enabled, row.enabled);
        EXPECT_EQ(title, QString::fromUtf8(row.title));
    }

    // An iPod entry shows items that may not be deleted or duplicated.
    pick({books()}, {a})();
    // The same selection of an item in a kind allowed both commands before, so the flag alone
    // accounts for the refusal. It is cleared again so that the borrower checks below start from
    // the normal state.
    document->setIsShowingIPodCategory(true);
    EXPECT_FALSE(ask(QStringLiteral("delete:"), list).first);
    EXPECT_FALSE(ask(QStringLiteral("duplicate:"), shelfView).first);
    document->setIsShowingIPodCategory(false);

    // Without a menu item only the answer comes back; performing re-asks it.
    lender(lee, {lent})();
    // Lee still has a loan, so the answer is no, and the null item shows that validation must cope
    // with having nowhere to put a title.
    EXPECT_FALSE(document->validateAction(QStringLiteral("delete:"), nullptr, users));
    document->performAction(QStringLiteral("delete:"), users);
    // Both borrowers are still there: performing the action directly does not get round the
    // refusal that validation gave.
    EXPECT_EQ(library->borrowers().size(), 2u);
}

TEST_F(ShelvesTest, TheDocumentsMenuItemsByTheSelection)
{
    auto a = item(QStringLiteral("Alpha"));
    auto b = item(QStringLiteral("Beta"));
    auto lent = item(QStringLiteral("Lent"));
    auto shelfA = shelf(QStringLiteral("Shelf A"));
    auto lee = borrower("lee");
    vltest::inPass([&] { LILoan::createLoanForMedia(*lent, lee); });
    openWindow();
    // Returns enabled, title and check mark. The last is false both when validation set no mark
    // and when it set an empty one, so a false here does not tell the two apart.
    const auto menu = [&](const char *action, int tag = 0) {
        QAction item(QStringLiteral("(as was)"));
        platform::setActionName(&item, QString::fromLatin1(action));
        platform::setTag(&item, tag);
        platform::ValidatedItem validated(&item);
        const bool enabled = document->validateItem(validated);
        return std::make_tuple(enabled, validated.titleWasSet() ? validated.title() : item.text(),
                               validated.checkWasSet() && validated.isChecked());
    };
    using R = std::tuple<bool, QString, bool>;

    select({books()});
    selectItems({a, b});
    // The plus button is compared with "addNewItem:" here and again under a borrower, since both
    // have to agree on whether the selection takes new items.
    EXPECT_TRUE(parts().plusButton->isEnabled());
    EXPECT_EQ(menu("editSelectedMedium:"), R(true, "Edit Items", false));
    EXPECT_EQ(menu("deleteSelectedMedia:"), R(true, "(as was)", false));
    EXPECT_EQ(menu("duplicateSelectedMedia:"), R(true, "(as was)", false));
    // A kind is selected, not a shelf, so the three shelf commands are off although a category is
    // selected.
    EXPECT_EQ(menu("renameSelectedShelf:"), R(false, "(as was)", false));
    EXPECT_EQ(menu("duplicateSelectedShelves:"), R(false, "(as was)", false));
    EXPECT_EQ(menu("deleteSelectedCategories:"), R(false, "(as was)", false));
    // Asks the rule directly with the document's state and no particular view. Neither of the two
    // selected items is lent, so there is no borrower to show.
    EXPECT_FALSE(liwindow::validate(QStringLiteral("showSelectedMediumBorrowerVCard:"), liwindow::ValidatedView::None,
                                    document->validationState())
                     .enabled);
    EXPECT_EQ(menu("printDocument:"), R(true, "(as was)", false));
    EXPECT_EQ(menu("addNewItem:"), R(true, "(as was)", false));
    // The tab commands are checked on the shown tab.
    const int shown = document->detailsPane()->detailTabViewSelectedIndex();
    // The tag sent with the tab command is the tab index itself, so the index must be a real tab
    // before it is used as one. Without this guard a value such as -1 would make the next two
    // checks meaningless.
    ASSERT_TRUE(shown >= 0 && shown < 8) << shown;
    EXPECT_EQ(std::get<2>(menu("takeDetailTabIndexFromSenderTag:", shown)), true);
    // Picks some tab other than the shown one: 1 when tab 0 is shown, otherwise 0.
    EXPECT_EQ(std::get<2>(menu("takeDetailTabIndexFromSenderTag:", shown == 0 ? 1 : 0)), false);
    // The details' edit switch and the details' edit mode follow each other.
    ASSERT_TRUE(parts().userRequestsEditingButton);
    EXPECT_FALSE(parts().userRequestsEditingButton->isChecked());
    // The link is tried in both directions: a click has to turn on the details' mode, and setting
    // the mode from code has to move the button.
    parts().userRequestsEditingButton->click();
    EXPECT_TRUE(document->detailsPane()->isEditingDetailView());
    EXPECT_EQ(menu("editSelectedMedium:"), R(true, "Edit Items", true));
    document->detailsPane()->setIsEditingDetailView(false);
    EXPECT_FALSE(parts().userRequestsEditingButton->isChecked());
    // Edit mode is left on from here to the end of the test, which is why the last check expects a
    // check mark on "Edit Item" even though that command is disabled.
    document->detailsPane()->setIsEditingDetailView(true);

    // The title names the mode the command would switch to, not the current one: with list mode on
    // it offers covers, with it off it offers the list.
    platform::UserDefaults::standard().setBool(true, QStringLiteral("LIItemsUseListModePreference"));
    EXPECT_EQ(menu("toggleViewAsCovers:"), R(true, "Show as Covers", false));
    platform::UserDefaults::standard().setBool(false, QStringLiteral("LIItemsUseListModePreference"));
    EXPECT_EQ(menu("toggleViewAsCovers:"), R(true, "Show as List", false));

    selectItems({lent});
    EXPECT_TRUE(liwindow::validate(QStringLiteral("showSelectedMediumBorrowerVCard:"), liwindow::ValidatedView::None,
                                   document->validationState())
                    .enabled);
    EXPECT_EQ(menu("showSelectedMediumBorrowerShelf:"), R(true, "(as was)", false));
    // With Lee selected the lent item is already being shown under its borrower, so the command
    // that would lead there goes off. The item is selected again after the change of source.
    document->usersArrayController()->setSelectedObjects({Value(lee)});
    selectItems({lent});
    EXPECT_EQ(menu("showSelectedMediumBorrowerShelf:"), R(false, "(as was)", false));
    // Refused because of the loan, not for want of a selection: Lee is selected.
    EXPECT_EQ(menu("deleteSelectedUsers:"), R(false, "(as was)", false));
    EXPECT_EQ(menu("addNewItem:"), R(false, "(as was)", false));
    // A borrower cannot take a new item, so the button goes off together with the menu command.
    EXPECT_FALSE(parts().plusButton->isEnabled());

    // Moves from the borrower back to a category, one that holds no items, so the shelf commands
    // come on while the item commands go off.
    select({shelfA});
    EXPECT_EQ(menu("renameSelectedShelf:"), R(true, "(as was)", false));
    EXPECT_EQ(menu("duplicateSelectedShelves:"), R(true, "(as was)", false));
    EXPECT_EQ(menu("deleteSelectedCategories:"), R(true, "(as was)", false));
    // An empty shelf: nothing to print, export or edit.
    EXPECT_EQ(menu("printDocument:"), R(false, "(as was)", false));
    EXPECT_EQ(menu("exportText:"), R(false, "(as was)", false));
    // The title is singular with nothing selected, and the mark still reflects the edit mode that
    // was switched on earlier.
    EXPECT_EQ(menu("editSelectedMedium:"), R(false, "Edit Item", true));
}

TEST_F(ShelvesTest, TheMenusItemCommandsNeedASelectedItemAndCarryTheShopsName)
{
    auto a = item(QStringLiteral("Alpha"));
    auto lent = item(QStringLiteral("Lent"));
    auto lee = borrower("lee");
    vltest::inPass([&] { LILoan::createLoanForMedia(*lent, lee); });
    openWindow();
    const auto menu = [&](const QString &action) {
        QAction item(QStringLiteral("(as was)"));
        platform::setActionName(&item, action);
        platform::ValidatedItem validated(&item);
        const bool enabled = document->validateItem(validated);
        return std::make_pair(enabled, validated.titleWasSet() ? validated.title() : item.text());
    };
    // A null prefix means that the title is not looked at for that command.
    struct Case {
        const char *action;
        const char *titlePrefix;  // the shop's name follows
    };
    const Case cases[] = {
        {"emailSelectedMedia:", nullptr},
        {"reloadDetailsFromAmazonForSelectedMedia:", "Reload Details from "},
        {"viewSelectedMediaOnAmazon:", "View on "},
        {"buySelectedMediaOnAmazon:", "Buy on "},
        {"sellSelectedMediaOnAmazon:", "Sell on "},
        {"viewOtherEditionsOfSelectedMediaOnAmazon:", "View Other Formats on "},
    };
    select({books()});
    // The kind stays selected and only the items are cleared, so the refusals that follow come
    // from the missing item.
    selectItems({});
    for (const Case &c : cases)
        EXPECT_FALSE(menu(QString::fromLatin1(c.action)).first) << c.action;
    EXPECT_FALSE(menu(QStringLiteral("showSelectedMediumBorrowerVCard:")).first);
    selectItems({a});
    for (const Case &c : cases) {
        const auto [enabled, title] = menu(QString::fromLatin1(c.action));
        EXPECT_TRUE(enabled) << c.action;
        // Only the beginning is compared, because the rest of the title is the shop's name and not
        // fixed by this test.
        if (c.titlePrefix)
            EXPECT_TRUE(title.startsWith(QLatin1String(c.titlePrefix))) << c.action << " " << title.toStdString();
    }
    // Open in Address Book only for a lent item.
    EXPECT_FALSE(menu(QStringLiteral("showSelectedMediumBorrowerVCard:")).first);
    selectItems({lent});
    EXPECT_TRUE(menu(QStringLiteral("showSelectedMediumBorrowerVCard:")).first);
}

TEST_F(ShelvesTest, EditItemFlipsTheUsersRequestOnEveryTab)
{
    auto a = item(QStringLiteral("Alpha"));
    openWindow();
    select({books()});
    selectItems({a});
    LIDetailsView *details = document->detailsPane();
    // The loop uses the details pane directly, so a missing pane has to stop the test here.
    ASSERT_TRUE(details);
    // The intrinsics, the similar items (never editing) and the checkout card (always editing).
    for (const int tab : {0, 2, 3}) {
        SCOPED_TRACE(tab);
        // Clears the request left from the tab before, so that the first command of each round is
        // expected to turn it on and the second to turn it off.
        details->setUserRequestsEditingDetailView(false);
        details->setDetailTabViewSelectedIndex(tab);
        // Confirms that the pane really went to the tab; if it stayed on another one, the round
        // would silently test that one twice.
        ASSERT_EQ(details->detailTabViewSelectedIndex(), tab);
        // The typed null means that no view sends the command. What is checked is the user's
        // request rather than the pane's actual mode, because two of these tabs have a mode of
        // their own that does not follow it.
        document->performAction(QStringLiteral("editSelectedMedium:"), static_cast<QObject *>(nullptr));
        EXPECT_TRUE(details->userRequestsEditingDetailView());
        document->performAction(QStringLiteral("editSelectedMedium:"), static_cast<QObject *>(nullptr));
        EXPECT_FALSE(details->userRequestsEditingDetailView());
    }
}

TEST_F(ShelvesTest, DeletingOnAShelfTakesOffOnlyAndInAKindDeletesFromSelectedShelvesToo)
{
    auto a = item(QStringLiteral("Alpha"));
    auto b = item(QStringLiteral("Beta"));
    auto chosen = shelf(QStringLiteral("Chosen"));
    auto other = shelf(QStringLiteral("Other"));
    // Alpha goes on both shelves so that the later deletion can be compared between a shelf that
    // is selected and one that is not.
    vltest::inPass([&] {
        chosen->addMedium(a);
        chosen->addMedium(b);
        other->addMedium(a);
    });
    openWindow();

    // On a shelf alone: off the shelf, still in the library; undo puts it back.
    select({chosen});
    // Only Beta is selected, so Alpha's identifier is what must remain on the shelf. The undo then
    // restores both entries, which the second half of the test needs as its starting point.
    selectItems({b});
    vltest::inPass([&] { document->performAction(QStringLiteral("delete:"), document->itemTable()); });
    EXPECT_EQ(library->items().size(), 2u);
    EXPECT_EQ(chosen->itemUUIDs(), (std::vector<platform::Uuid>{a->identifier()}));
    vltest::inPass([&] { document->undoManager().undo(); });
    EXPECT_EQ(chosen->itemUUIDs().size(), 2u);

    // "Recent Imports" with a shelf: gone from the library and from that shelf.
    select({incoming(), chosen});
    // Alpha is on the chosen shelf too, but with a second category selected the command means
    // deletion: the library drops to one item and the shelf keeps Beta alone.
    selectItems({a});
    vltest::inPass([&] { document->performAction(QStringLiteral("delete:"), document->coverView()); });
    EXPECT_EQ(library->items().size(), 1u);
    EXPECT_EQ(chosen->itemUUIDs(), (std::vector<platform::Uuid>{b->identifier()}));
    // The shelf that was not selected loses it as it refreshes, and an undo does not bring it
    // back there (as the catalogue has always done).
    other->updateItemsIfNecessary();
    EXPECT_TRUE(other->items().empty());
    vltest::inPass([&] { document->undoManager().undo(); });
    // The undo brings the item back to the library and to the shelf that was selected with it, so
    // both count two again.
    EXPECT_EQ(library->items().size(), 2u);
    EXPECT_EQ(chosen->itemUUIDs().size(), 2u);
    other->updateItemsIfNecessary();
    EXPECT_TRUE(other->itemUUIDs().empty());
}

TEST_F(ShelvesTest, ANewShelfIsSelectedAndRenamedAndDeletingShelvesIsOneUndoStep)
{
    openWindow();
    // The library already holds its built-in categories, so the counts below are taken relative to
    // this number.
    const size_t before = library->categories().size();
    // The command is sent through the dispatcher from the window, with no sender, so the route
    // from the menu to the document is tested along with the command.
    vltest::inPass(
        [&] { platform::Dispatcher::shared().send(QStringLiteral("addNewCategory:"), nullptr, 0, parts().window); });
    ASSERT_EQ(library->categories().size(), before + 1);
    // The new category is expected at the end of the list and as a user category, the kind that
    // can be renamed.
    auto fresh = std::dynamic_pointer_cast<LIUserCategory>(library->categories().back());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(document->selectedCategories(), (std::vector<std::shared_ptr<LICategory>>{fresh}));
    // Its name is being edited in the source list.
    auto *editor = parts().categoryTable->viewport()->findChild<QLineEdit *>();
    // Qt item views put an open cell editor inside their viewport, so finding a line edit there
    // shows that editing has begun.
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), fresh->name());
    EXPECT_EQ(parts().categoryTable->lastRowEditedByMouseClickingAndNotTabOrReturn(),
              int(document->categoriesArrayController()->selectionIndex()));

    auto second = shelf(QStringLiteral("Second"));
    select({fresh, second});
    vltest::inPass([&] { document->performAction(QStringLiteral("delete:"), document->categoryTable()); });
    EXPECT_EQ(library->categories().size(), before);
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Delete Shelves"));
    // A single undo has to restore both shelves. If each deletion were its own step, the count
    // would reach only before + 1.
    vltest::inPass([&] { document->undoManager().undo(); });
    EXPECT_EQ(library->categories().size(), before + 2);

    // Duplicating copies the shelves, not the kinds selected with them.
    select({second, books()});
    document->duplicateSelectedShelves();
    // One more category, not two: the selected kind was skipped. The copy is appended and keeps
    // the name of its original.
    EXPECT_EQ(library->categories().size(), before + 3);
    EXPECT_EQ(library->categories().back()->name(), QStringLiteral("Second"));
}

TEST_F(ShelvesTest, BorrowersAreAddedOnceSortedAndRemovedOnlyWithoutLoans)
{
    openWindow();
    borrower("sam");
    ASSERT_EQ(borrowerNames(), QStringList{"Sam Else"});

    // Three people dropped at once, one already a borrower: two added, sorted by name.
    int insertions = 0;
    // Counts the insertion changes reported for the borrowers. The returned watch is held in a
    // variable so that the observation lasts through the test.
    auto watch = platform::observe(*library, QStringLiteral("borrowers"), {}, [&](const platform::Change &c) {
        insertions += c.kind == platform::ChangeKind::Insertion ? 1 : 0;
    });
    vltest::inPass([&] { document->addBorrowersWithAddressBookUniqueIDs({"zoe", "sam", "ann"}); });
    // Sam was there already, so three ids give two insertions, one for each new borrower. The
    // names then show that each went to its sorted place instead of the end.
    EXPECT_EQ(insertions, 2);
    EXPECT_EQ(borrowerNames(), (QStringList{"Ann Archer", "Sam Else", "Zoe Zimmer"}));
    vltest::inPass([&] { document->addBorrowerWithABRecord(people.people[1]); });  // Lee
    EXPECT_EQ(borrowerNames(), (QStringList{"Ann Archer", "Lee Borrower", "Sam Else", "Zoe Zimmer"}));
    // Someone already there changes nothing.
    vltest::inPass([&] { document->addBorrowerWithAddressBookUniqueID(QStringLiteral("ann")); });
    // The two from the drop plus Lee make three; asking for Ann a second time added nothing.
    EXPECT_EQ(insertions, 3);

    // "New Borrower…": the sheet lists the address book by name; the one chosen is added.
    vltest::fakePresenter().answerSheet(1);
    // The answer is queued beforehand, but the choice is made while the sheet is up: the test
    // selects a row in the picker, and ending the sheets then completes the addition.
    document->addNewUser();
    QTreeWidget *list = VQAddressBookAddition::sharedAddition().peoplePicker();
    ASSERT_TRUE(list);
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(0);
    EXPECT_EQ(names, (QStringList{"Ann Archer", "Kim Owner", "Lee Borrower", "Sam Else", "Zoe Zimmer"}));
    // Row 1 of the list just checked is Kim Owner, the user, who may be added as a borrower like
    // anyone else.
    list->topLevelItem(1)->setSelected(true);
    vltest::inPass([] { vltest::fakePresenter().endSheets(); });
    EXPECT_EQ(library->borrowers().size(), 5u);
    EXPECT_EQ(insertions, 4);
    EXPECT_EQ(borrowerNames()[1], QStringLiteral("Kim Owner"));

    // A borrower with a loan stays; without one, goes (undoably).
    auto lentItem = item(QStringLiteral("Lent"));
    // Index 1 holds Kim Owner at this point, as the line above checked, so the variable named lee
    // refers to that borrower and the loan is Kim's.
    auto lee = library->borrowers()[1];
    vltest::inPass([&] { LILoan::createLoanForMedia(*lentItem, lee); });
    document->usersArrayController()->setSelectedObjects({Value(lee)});
    vltest::inPass([&] { document->deleteSelectedUsers(); });
    EXPECT_EQ(library->borrowers().size(), 5u);
    // The last borrower in name order is Zoe Zimmer, who has no loan, so this deletion goes
    // through: five become four, and the undo makes them five again.
    auto zoe = library->borrowers().back();
    document->usersArrayController()->setSelectedObjects({Value(zoe)});
    vltest::inPass([&] { document->performAction(QStringLiteral("delete:"), document->userTable()); });
    EXPECT_EQ(library->borrowers().size(), 4u);
    vltest::inPass([&] { document->undoManager().undo(); });
    EXPECT_EQ(library->borrowers().size(), 5u);

    // Delete on the lent item under its borrower checks it in.
    document->usersArrayController()->setSelectedObjects({Value(lee)});
    selectItems({lentItem});
    vltest::inPass([&] { document->performAction(QStringLiteral("delete:"), document->itemTable()); });
    // Either outcome counts as checked in: the item has no loan any more, or it still has one that
    // is no longer valid.
    EXPECT_FALSE(lentItem->loan() && lentItem->loan()->isValid());
    // The item itself must survive, since the same command in a kind would have deleted it from
    // the library.
    EXPECT_EQ(library->items().size(), 1u);
}

TEST_F(ShelvesTest, DuplicatingItemsNeedsACategoryThatTakesNewItems)
{
    auto a = item(QStringLiteral("Alpha"));
    auto s = shelf(QStringLiteral("Shelf"));
    vltest::inPass([&] { s->addMedium(a); });
    openWindow();
    select({s});
    selectItems({a});
    vltest::inPass([&] { document->performAction(QStringLiteral("duplicate:"), document->coverView()); });
    // The copy lands in the library and also on the selected shelf, so both counts go from one to
    // two. It carries an identifier of its own; sharing the original's would make the two
    // indistinguishable on a shelf.
    ASSERT_EQ(library->items().size(), 2u);
    EXPECT_EQ(s->itemUUIDs().size(), 2u);
    EXPECT_NE(library->items().back()->identifier(), a->identifier());
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Duplicate Item"));

    // Under a borrower no category is selected: nothing is copied.
    auto lee = library->makeBorrowerForPerson(QStringLiteral("lee"));
    vltest::inPass([&] {
        // This library has no borrower yet, so position 0 is the only place to insert. The loan is
        // made after that, in the same pass.
        library->insertObjectInBorrowersAtIndex(lee, 0);
        LILoan::createLoanForMedia(*a, lee);
    });
    document->usersArrayController()->setSelectedObjects({Value(lee)});
    selectItems({a});
    vltest::inPass([&] { document->performAction(QStringLiteral("duplicate:"), document->itemTable()); });
    // Still the original and its one copy from before.
    EXPECT_EQ(library->items().size(), 2u);
}

TEST_F(ShelvesTest, TheItemViewsContextMenusShowTheActionMenu)
{
    auto a = item(QStringLiteral("Alpha"));
    openWindow();
    select({books()});
    selectItems({a});
    // The caller takes ownership of the menu that is returned, so it is held in a smart pointer.
    std::unique_ptr<QMenu> menu(document->actionMenu());
    QStringList entries;
    // A disabled entry gets " (off)" added to its name, so one comparison covers which entries
    // exist, their order and that each one is enabled.
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            entries << platform::actionName(action) + (action->isEnabled() ? "" : " (off)");
    // One item, not lent: the item's commands, the shop pages last.
    EXPECT_EQ(entries,
              (QStringList{"emailSelectedMedia:", "openSelectedMediaInSeparateWindows:",
                           "reloadDetailsFromAmazonForSelectedMedia:", "editSelectedMedium:", "deleteSelectedMedia:",
                           "duplicateSelectedMedia:", "viewSelectedMediaOnAmazon:", "buySelectedMediaOnAmazon:",
                           "sellSelectedMediaOnAmazon:", "viewOtherEditionsOfSelectedMediaOnAmazon:"}));
    // With this policy Qt does not show a menu by itself but reports the request through a signal,
    // which lets the document's own menu come up.
    for (QWidget *view : {document->categoryTable(), document->userTable(), document->itemTable()})
        EXPECT_EQ(view->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(ShelvesTest, TheEditMenusDeleteIsRetitledAlongTheChainByTheFocusedView)
{
    auto a = item(QStringLiteral("Alpha"));
    auto b = item(QStringLiteral("Beta"));
    auto s = shelf(QStringLiteral("Shelf"));
    vltest::inPass([&] {
        s->addMedium(a);
        s->addMedium(b);
    });
    QWidget *window = openWindow();
    QAction *remove = nullptr;
    // Looks the item up by its action name, not by its text, because the text is exactly what
    // validation changes.
    for (QAction *action : window->findChildren<QAction *>())
        if (platform::actionName(action) == QLatin1String("delete:"))
            remove = action;
    ASSERT_TRUE(remove);
    select({s});
    selectItems({a, b});
    platform::Dispatcher &dispatcher = platform::Dispatcher::shared();
    // The same menu item is validated four times with a different starting view. Each call
    // overwrites the title, so it has to be read before the next one.
    EXPECT_TRUE(dispatcher.validate(remove, document->itemTable()));
    EXPECT_EQ(remove->text(), QStringLiteral("Remove Items from Shelf"));
    EXPECT_TRUE(dispatcher.validate(remove, document->coverView()));
    EXPECT_EQ(remove->text(), QStringLiteral("Remove Items from Shelf"));
    EXPECT_TRUE(dispatcher.validate(remove, document->categoryTable()));
    EXPECT_EQ(remove->text(), QStringLiteral("Delete Shelf"));
    // No borrower is selected, so the command is off, but the title still changes to suit the user
    // table.
    EXPECT_FALSE(dispatcher.validate(remove, document->userTable()));
    EXPECT_EQ(remove->text(), QStringLiteral("Delete Borrower"));

    // Sent from the shelf view, it takes the items off the shelf.
    vltest::inPass([&] { dispatcher.send(QStringLiteral("delete:"), remove, 0, document->coverView()); });
    // Two items stood on the shelf and both are gone from it, while the library keeps its two: the
    // sending view decided that this was a removal, not a deletion.
    EXPECT_TRUE(s->itemUUIDs().empty());
    EXPECT_EQ(library->items().size(), 2u);
}

TEST_F(ShelvesTest, TheActionButtonRebuildsItsMenuAsItOpensAndTheSourceListGapsFollowTheShelves)
{
    auto a = item(QStringLiteral("Alpha"));
    openWindow();
    MenuButton *button = parts().actionPopUpButton;
    ASSERT_TRUE(button);
    // Asks the button for its menu on every call, since the contents, and perhaps the menu itself,
    // change when it is rebuilt.
    const auto names = [&] {
        QStringList out;
        for (QAction *action : button->menu()->actions())
            if (!action->isSeparator())
                out << platform::actionName(action);
        return out;
    };
    select({books()});
    selectItems({});
    // Posting the notification stands for the button being pressed. It is posted again after the
    // item is selected, because the menu is rebuilt at opening and is read here only after that.
    platform::NotificationCenter::defaultCenter().post(LIPopUpButtonWillPopUpNotification, button);
    EXPECT_FALSE(names().contains(QStringLiteral("deleteSelectedMedia:")));
    selectItems({a});
    platform::NotificationCenter::defaultCenter().post(LIPopUpButtonWillPopUpNotification, button);
    EXPECT_TRUE(names().contains(QStringLiteral("deleteSelectedMedia:")));

    // A gap before Recent Imports; a first shelf opens another before it.
    const std::vector<int> before = parts().categoryTable->separators();
    ASSERT_EQ(before.size(), 1u);
    // A separator is given as the row above the gap, so the row after it, one further on, must be
    // Recent Imports.
    EXPECT_EQ(document->categoriesArrayController()->arrangedObjects()[size_t(before[0]) + 1].objectAs<LICategory>(),
              incoming());
    vltest::inPass([&] { document->addNewCategory(); });
    const std::vector<int> after = parts().categoryTable->separators();
    ASSERT_EQ(after.size(), 2u);
    // The new shelf is the last row, at count - 1, so the gap before it carries the index of the
    // row above, count - 2. With nine rows, for example, the shelf is row 8 and the gap is 7.
    EXPECT_EQ(after[1], int(document->categoriesArrayController()->arrangedObjects().size()) - 2);
}
