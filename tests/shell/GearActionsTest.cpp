// The action and loan menus on tables of selections, and their commands on a real document.

#include "DocumentFixture.h"

#include "shell/LIGearActions.h"

#include "model/LILibraryFile.h"

#include "platform/foundation/StringTable.h"
#include "platform/foundation/UndoManager.h"
#include "support/FakePresenter.h"
#include "support/FakeWorkspace.h"
#include "support/TestHooks.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFileDevice>

using LIGearActions::MenuEntry;
using LIGearActions::MenuState;
using platform::Value;

namespace {

// The menu as one line: titles (ellipsis as "..."), "-" for a separator.
QString line(const std::vector<MenuEntry> &entries)
{
    // A whole menu becomes one string, so a test compares titles, order and separators at once. A
    // menu without entries gives an empty string, which the row "nothing" relies on.
    QStringList out;
    for (const MenuEntry &e : entries)
        out << (e.isSeparator() ? QStringLiteral("-") : QString(e.title).replace(QChar(0x2026), QStringLiteral("...")));
    return out.join(QLatin1Char('|'));
}

class GearActionsTest : public DocumentFixture {
protected:
    // The index picks a person from the fixture's contacts and must lie within that list.
    // Inserting at the current size puts the borrower at the end.
    std::shared_ptr<LIBorrowingUser> borrower(int index)
    {
        auto b = LIBorrowingUser::initWithABRecord(people.people[std::size_t(index)], library);
        library->insertObjectInBorrowersAtIndex(b, library->borrowers().size());
        return b;
    }
    std::shared_ptr<LILoan> lend(const std::shared_ptr<LIMedia> &m, const std::shared_ptr<LIBorrowingUser> &b)
    {
        std::shared_ptr<LILoan> loan;
        vltest::inPass([&] { loan = LILoan::createLoanForMedia(*m, b); });
        return loan;
    }
    // Replaces the selection among the shown items, so a test first selects the category or
    // borrower that shows them.
    void selectItems(std::initializer_list<std::shared_ptr<LIMedia>> items)
    {
        platform::ValueArray values;
        for (const auto &i : items)
            values.push_back(Value(i));
        document->itemsSearchingArrayController()->setSelectedObjects(values);
    }
};

}  // namespace

TEST(GearMenuTest, TheActionMenuFollowsTheSelection)
{
    using C = MenuState::Category;
    // Sets only what describes an item selection; the category and borrower counts keep the
    // defaults of MenuState. The host name is what the expected titles repeat, as in "View on
    // shop.test".
    auto items = [](int n, bool firstLent, bool anyLent, bool borrower) {
        MenuState s;
        s.selectedItems = n;
        s.firstItemHasValidLoan = firstLent;
        s.anyItemHasValidLoan = anyLent;
        s.showingBorrower = borrower;
        s.shopHostname = QStringLiteral("shop.test");
        return s;
    };
    // With two categories selected there is no single one, so those rows pass C::None and only the
    // shelf flag tells them apart.
    auto categories = [](int n, C only, bool allShelves) {
        MenuState s;
        s.selectedCategories = n;
        s.onlyCategory = only;
        s.everyCategoryIsShelf = allShelves;
        return s;
    };
    auto borrowers = [](int n, bool deletable) {
        MenuState s;
        s.selectedBorrowers = n;
        s.borrowersMayBeDeleted = deletable;
        return s;
    };
    // The shared ends of the item menus and the category menus. In the table the adjacent literals
    // are joined by the compiler first, so each + has a QString on its right and yields a QString.
    const QString shop = "View on shop.test|Buy on shop.test|Sell on shop.test|View Other Formats on shop.test";
    const QString tail = "Select All|-|Import from File...|Import from Other Applications...";
    // Neighbouring rows differ in little, so a failure points at the flag behind it. With two
    // items, firstLent is false and anyLent true, yet Check In appears: one lent item anywhere in
    // the selection is enough. Under a borrower the rows for editing, deleting and duplicating
    // items drop out.
    const struct {
        const char *name;
        MenuState state;
        QString expected;
    } cases[] = {
        {"one lent item", items(1, true, true, false),
         "Check In|-|E-mail to a Friend...|Open in Separate Window|Reload Details from shop.test|-|Edit Item|Delete "
         "Item|Duplicate Item|-|" +
             shop},
        {"one item", items(1, false, false, false),
         "E-mail to a Friend...|Open in Separate Window|Reload Details from shop.test|-|Edit Item|Delete "
         "Item|Duplicate Item|-|" +
             shop},
        {"one item under a borrower", items(1, true, true, true),
         "Check In|-|E-mail to a Friend...|Open in Separate Window|Reload Details from shop.test|-|" + shop},
        {"two items, one lent", items(2, false, true, false),
         "New Shelf from Selection|-|Check In|-|E-mail to a Friend...|Open in Separate Windows|Reload Details from "
         "shop.test|-|Delete Items|Duplicate Items|-|" +
             shop},
        {"two items none lent", items(2, false, false, false),
         "New Shelf from Selection|-|E-mail to a Friend...|Open in Separate Windows|Reload Details from "
         "shop.test|-|Delete Items|Duplicate Items|-|" +
             shop},
        {"two items under a borrower", items(2, false, false, true),
         "New Shelf from Selection|-|E-mail to a Friend...|Open in Separate Windows|Reload Details from "
         "shop.test|-|" +
             shop},
        {"nothing", MenuState{}, ""},
        {"one borrower", borrowers(1, true), "Delete Borrower|-|Check In All|Select All"},
        {"two borrowers", borrowers(2, true), "Delete Borrowers|-|Check In All|Select All"},
        {"borrowers that cannot go", borrowers(1, false), "Check In All|Select All"},
        {"a shelf", categories(1, C::Shelf, true), "Rename Shelf|Delete Shelf|Duplicate Shelf|-|" + tail},
        {"recent imports", categories(1, C::RecentImports, false), "Clear All Errors|-|" + tail},
        {"a kind", categories(1, C::Fixed, false), "Add Item|" + tail},
        {"a player", categories(1, C::Other, false), tail},
        {"two shelves", categories(2, C::None, true), "Delete Shelves|Duplicate Shelves|-|" + tail},
        {"a shelf and a kind", categories(2, C::None, false), tail},
    };
    for (const auto &c : cases)
        EXPECT_EQ(line(LIGearActions::actionMenuEntries(c.state)), c.expected) << c.name;

    // Every row but the separators carries an action.
    for (const MenuEntry &e : LIGearActions::actionMenuEntries(items(1, true, true, false)))
        EXPECT_EQ(e.isSeparator(), e.action.isEmpty()) << e.title.toStdString();
}

TEST_F(GearActionsTest, TheDocumentsSelectionDecidesCheckInAndTheLoanMenu)
{
    auto a = item(QStringLiteral("A"));
    auto b = item(QStringLiteral("B"));
    auto lee = borrower(1);
    select({books()});
    auto loanA = lend(a, lee);
    // This loan is ended at once, so B has been lent but is not out. That separates having a loan
    // from having a valid one in the checks below.
    lend(b, lee)->invalidate();

    selectItems({a});
    MenuState s = LIGearActions::menuStateForDocument(*document);
    EXPECT_EQ(s.selectedItems, 1);
    EXPECT_TRUE(s.firstItemHasValidLoan);
    EXPECT_EQ(LIGearActions::actionMenuEntries(s).front().action, QStringLiteral("checkInSelectedMedia:"));
    EXPECT_EQ(line(LIGearActions::loanMenuEntries(*document)),
              "Lee Borrower|Open in Address Book|-|Check In|View Checkout Card");

    selectItems({b});
    // The state is a copy taken at the time of the call, so it is read again after each change of
    // selection.
    s = LIGearActions::menuStateForDocument(*document);
    EXPECT_FALSE(s.firstItemHasValidLoan);
    EXPECT_FALSE(s.anyItemHasValidLoan);

    // Two items, only one of them out: one Check In checks in exactly that one.
    selectItems({a, b});
    s = LIGearActions::menuStateForDocument(*document);
    EXPECT_TRUE(s.anyItemHasValidLoan);
    document->checkInSelectedMedia();
    EXPECT_FALSE(loanA->isValid());
    EXPECT_FALSE(LIGearActions::menuStateForDocument(*document).anyItemHasValidLoan);

    // The borrower's card view leaves out the checkout card.
    select({});
    document->usersArrayController()->setSelectedObjects({Value(lee)});
    ASSERT_TRUE(document->isShowingBorrower());
    EXPECT_EQ(LIGearActions::menuStateForDocument(*document).selectedBorrowers, 1);
}

TEST_F(GearActionsTest, OpenInAddressBookOpensTheCardFileOfTheFirstBorrowerStillInTheContacts)
{
    // The workspace is not handed to the command. While it exists, the addresses that would be
    // opened land in its list instead.
    vltest::FakeWorkspace workspace;
    auto gone = item(QStringLiteral("Lent to someone gone"));
    auto lent = item(QStringLiteral("Lent to Lee"));
    auto lee = borrower(1);
    // This borrower comes from a stored record whose identifier matches no person in the contacts.
    // One of the two selected items is lent to it, so the command must pass over it to reach Lee.
    LILibraryFileBorrower record;
    record.personUniqueID = QStringLiteral("no-longer-a-card");
    auto deleted = LIBorrowingUser::initWithFileRecord(record, library);
    library->insertObjectInBorrowersAtIndex(deleted, library->borrowers().size());
    lend(gone, deleted);
    lend(lent, lee);
    // A card of a collection, in a file not named after its UID, as contact sync tools keep them.
    const QString card = QDir::homePath() + QStringLiteral("/contacts/family/4f2a.vcf");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(card).path()));
    QFile file(card);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:lee\r\nFN:Lee Borrower\r\nEND:VCARD\r\n");
    file.close();
    // The path is known only through this entry: the file name 4f2a says nothing of the identifier
    // lee, so a path built from the identifier would fail the check below.
    people.cardFiles.insert(QStringLiteral("lee"), card);

    select({books()});
    selectItems({gone, lent});
    LIGearActions::showSelectedMediumBorrowerCard(*document);
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl::fromLocalFile(card)});

    // A person the book keeps no file for opens nothing.
    people.cardFiles.clear();
    workspace.opened.clear();
    LIGearActions::showSelectedMediumBorrowerCard(*document);
    EXPECT_TRUE(workspace.opened.isEmpty());
}

TEST_F(GearActionsTest, DuplicatingNeedsACategoryThatTakesNewItems)
{
    auto a = item(QStringLiteral("A"));
    select({incoming()});
    selectItems({a});
    ASSERT_EQ(document->selectedItems().size(), 1u);
    // Both halves count from this number: the copy in the incoming category makes it before + 1,
    // and it must still be before + 1 after the try under a borrower.
    const std::size_t before = library->items().size();
    vltest::inPass([&] { document->duplicateSelectedMedia(); });
    ASSERT_EQ(library->items().size(), before + 1);
    EXPECT_NE(library->items().back(), a);
    EXPECT_EQ(library->items().back()->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("A"));
    EXPECT_EQ(library->undoManager()->undoActionName(), platform::localizedString(QStringLiteral("Duplicate Item")));

    // Under a borrower nothing takes new items: no copy.
    auto lee = borrower(1);
    lend(a, lee);
    select({});
    document->usersArrayController()->setSelectedObjects({Value(lee)});
    selectItems({a});
    // Confirms that the lent item is selected under its borrower; otherwise the missing copy could
    // be due to an empty selection.
    ASSERT_EQ(document->selectedItems().size(), 1u);
    vltest::inPass([&] { document->duplicateSelectedMedia(); });
    EXPECT_EQ(library->items().size(), before + 1);
}

// Copies of many items on a shelf arrive in one step: the library, the shelf and the shown items
// change once (added one by one, every copy sorted the collections again), and one undo takes
// them all back off the shelf and out of the library; redo brings them back.
TEST_F(GearActionsTest, DuplicatingManyItemsIsOneChangeAndOneUndo)
{
    auto reading = shelf(QStringLiteral("Reading"));
    std::vector<std::shared_ptr<LIMedia>> originals;
    for (int i = 0; i < 60; ++i) {
        auto book = item(QStringLiteral("Book %1").arg(i));
        reading->addMedium(book);
        originals.push_back(book);
    }
    select({reading});
    const auto &shown = document->itemsSearchingArrayController();
    shown->setSelectedObjects(shown->arrangedObjects());
    ASSERT_EQ(document->selectedItems().size(), 60u);
    const std::size_t before = library->items().size();
    int arrangements = 0;
    // Counting starts after the shelf and the selection are set up, so they add nothing to it.
    // Adding 60 copies one at a time would go far past the limit of 4.
    auto watching = platform::observe(*shown, QStringLiteral("arrangedObjects"), {},
                                      [&](const platform::Change &) { ++arrangements; });
    vltest::inPass([&] { document->duplicateSelectedMedia(); });
    EXPECT_EQ(library->items().size(), before + 60);
    EXPECT_EQ(reading->itemUUIDs().size(), 120u);
    EXPECT_EQ(shown->arrangedObjects().size(), 120u);
    EXPECT_LE(arrangements, 4) << "the shown items are arranged a few times, not once per copy";
    EXPECT_EQ(library->undoManager()->undoActionName(), platform::localizedString(QStringLiteral("Duplicate Items")));
    for (std::size_t i = before; i < library->items().size(); ++i)
        EXPECT_EQ(std::count(originals.begin(), originals.end(), library->items()[i]), 0);

    vltest::inPass([&] { library->undoManager()->undo(); });
    EXPECT_EQ(library->items().size(), before);
    EXPECT_EQ(reading->itemUUIDs().size(), 60u);
    EXPECT_EQ(shown->arrangedObjects().size(), 60u);
    vltest::inPass([&] { library->undoManager()->redo(); });
    EXPECT_EQ(library->items().size(), before + 60);
    EXPECT_EQ(reading->itemUUIDs().size(), 120u);
}

TEST_F(GearActionsTest, ShelvesFromASelectionAndCopiesOfShelves)
{
    auto a = item(QStringLiteral("A"));
    auto b = item(QStringLiteral("B"));
    select({books()});
    selectItems({b, a});
    // The expected order is read back from the document, not taken from the call, which names B
    // before A. The shelf must follow the document's order.
    std::vector<platform::Uuid> expected;
    for (const auto &m : document->selectedItems())
        expected.push_back(m->identifier());
    ASSERT_EQ(expected.size(), 2u);
    vltest::inPass([&] { LIGearActions::makeNewShelfFromSelectedMedia(*document); });
    auto made = std::dynamic_pointer_cast<LIUserCategory>(library->categories().back());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->itemUUIDs(), expected);
    ASSERT_EQ(document->selectedCategories().size(), 1u);
    EXPECT_EQ(document->selectedCategories().front(), made);
    vltest::inPass([&] { library->undoManager()->undo(); });
    // The local pointer keeps the undone shelf alive, so no other category can share its address
    // and confuse this comparison.
    EXPECT_NE(library->categories().back(), made);

    auto reading = shelf(QStringLiteral("Reading"));
    const std::size_t count = library->categories().size();
    select({reading, books()});
    vltest::inPass([&] { document->duplicateSelectedShelves(); });
    ASSERT_EQ(library->categories().size(), count + 1);  // the kind category is skipped
    auto copy = std::dynamic_pointer_cast<LIUserCategory>(library->categories().back());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, reading);
    EXPECT_EQ(copy->name(), QStringLiteral("Reading"));
}

TEST_F(GearActionsTest, ClearAllErrorsRemovesOnlyShownFailedLookups)
{
    auto failedShown = item(QStringLiteral("Failed one"));
    auto failedHidden = item(QStringLiteral("Failed two"));
    auto fine = item(QStringLiteral("Found"));
    vltest::inPass([&] {
        for (const auto &m : {failedShown, failedHidden, fine})
            library->incomingCategory()->addMedium(m);
        // Two items get the same state, so only the search that follows can make a difference
        // between them. The third is left as it is and must stay.
        failedShown->setState(30);
        failedHidden->setState(30);
    });
    select({incoming()});
    // The word "one" leaves only "Failed one" on show. Once the search is emptied again, the list
    // tells whether the hidden "Failed two" was spared.
    document->itemsSearchingArrayController()->setSearchString(QStringLiteral("one"));
    platform::RunLoop::main().runPending();
    ASSERT_EQ(shownTitles(), QStringList{"Failed one"});
    vltest::inPass([&] { LIGearActions::removeAllErrors(*document); });
    document->itemsSearchingArrayController()->setSearchString(QString());
    platform::RunLoop::main().runPending();
    QStringList left = shownTitles();
    left.sort();
    EXPECT_EQ(left, (QStringList{"Failed two", "Found"}));
}

namespace {

// A stand-in mail client that writes its arguments, each ended by a NUL, next to itself.
QString fakeMailClient()
{
    const QString dir = vltest::testHome() + QStringLiteral("/bin");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/xdg-email");
    QFile f(path);
    // This function returns a value, so the fatal ASSERT macros cannot be used in it.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The script first empties argv and then appends each argument followed by a NUL. No argument
    // can hold a NUL, so line breaks and quotes in the body do not blur where one ends. Both %1
    // marks are replaced by the directory.
    f.write(QStringLiteral("#!/bin/sh\n: > '%1/argv'\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '%1/argv'; done\n")
                .arg(dir)
                .toUtf8());
    // Closing writes the buffered text out, and Linux does not run a file that is still open for
    // writing.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QStringList recordedArguments()
{
    QFile f(vltest::testHome() + QStringLiteral("/bin/argv"));
    // No recording means that the client was not run, which reads as an empty list.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    // Each argument ends with a NUL, so the split gives one empty piece too many: "a\0b\0" becomes
    // "a", "b" and "". Dropping the last one leaves the real arguments, and an empty argument
    // among them survives.
    for (const QByteArray &a : f.readAll().split('\0'))
        out << QString::fromUtf8(a);
    out.removeLast();
    return out;
}

}  // namespace

TEST_F(GearActionsTest, TheRecommendationPassesEveryValueAsTyped)
{
    // The path is a setting that outlasts the call, so it is put back right after the command.
    LIGearActions::setMailClientPath(fakeMailClient());
    // The title holds quotes, a backslash, a placeholder of the message text and two forms of
    // shell command substitution. Each part would be altered either by a shell or by filling in
    // placeholders after the title is in place.
    const QString title = QStringLiteral("Say \"Hi\" \\ to $BuyLink$ `date` $(id)");
    auto book = item(title);
    select({books()});
    selectItems({book});
    LIGearActions::emailSelectedMedia(*document);
    LIGearActions::setMailClientPath({});

    const QStringList argv = recordedArguments();
    ASSERT_EQ(argv.size(), 5) << argv.join(QLatin1Char('|')).toStdString();  // no cover, no attachment
    EXPECT_EQ(argv[0], QStringLiteral("--utf8"));
    EXPECT_EQ(argv[1], QStringLiteral("--subject"));
    const QString kind = book->classObject().humanReadableSubclassName();
    EXPECT_TRUE(argv[2].startsWith(kind.left(1).toUpper())) << argv[2].toStdString();
    EXPECT_EQ(argv[3], QStringLiteral("--body"));
    const QString body = argv[4];
    EXPECT_TRUE(body.contains(QStringLiteral("\"") + title + QStringLiteral("\""))) << body.toStdString();
    // Without an ASIN the link is empty; the title's own "$BuyLink$" stays.
    EXPECT_TRUE(body.endsWith(QStringLiteral("<>"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("to $BuyLink$")));

    // Untitled items are not recommended.
    QFile::remove(vltest::testHome() + QStringLiteral("/bin/argv"));
    auto untitled = item(QString());
    selectItems({untitled});
    // Writing the script anew does not create argv; only running it does. With the old record
    // removed above, an empty list proves that the client was not started.
    LIGearActions::setMailClientPath(fakeMailClient());
    LIGearActions::emailSelectedMedia(*document);
    LIGearActions::setMailClientPath({});
    EXPECT_TRUE(recordedArguments().isEmpty());

    // Without a mail program that takes it, a mailto: address carries the text as typed.
    vltest::FakeWorkspace workspace;
    // Several of these characters have a meaning of their own in an address. The "%25" is plain
    // text here: it must be sent as "%2525", or decoding would turn it into "%".
    const QString odd = QStringLiteral("100%25 & Co? #1 + \u00e9");
    auto other = item(odd);
    selectItems({other});
    // /bin/false takes no mail and ends with a failure, which sends the command on to the mailto:
    // address.
    LIGearActions::setMailClientPath(QStringLiteral("/bin/false"));
    LIGearActions::emailSelectedMedia(*document);
    LIGearActions::setMailClientPath({});
    ASSERT_EQ(workspace.opened.size(), 1);
    const QByteArray encoded = workspace.opened.front().toEncoded();
    // indexOf gives -1 when there is no body, which the assertion catches. The offset 6 below is
    // the length of "&body=".
    const qsizetype at = encoded.indexOf("&body=");
    ASSERT_GT(at, 0) << encoded.toStdString();
    const QByteArray bodyText = encoded.mid(at + 6);
    // Raw, an & would end the body and a # the whole query, and some mail programs read + as a
    // space, so these have to arrive percent-encoded.
    for (const char raw : {' ', '&', '?', '#', '+', '\r', '\n'})
        EXPECT_FALSE(bodyText.contains(raw)) << raw;
    EXPECT_TRUE(bodyText.contains("%0D%0A%0D%0A"));
    EXPECT_TRUE(QString::fromUtf8(QByteArray::fromPercentEncoding(bodyText)).contains(u'"' + odd + u'"'));
}

// A command opening one page, message or window per selected item asks first when that would
// be more than ten (Select All, then a shop page, would start a browser page for every item).
TEST_F(GearActionsTest, OpeningOnePerItemAsksFirstWhenThereAreMany)
{
    // This local hides the fixture's books(), hence the this-> in the select call below.
    std::vector<std::shared_ptr<LIMedia>> books;
    for (int i = 0; i < 12; ++i)
        books.push_back(item(QStringLiteral("Book %1").arg(i)));
    select({this->books()});
    vltest::FakeWorkspace workspace;
    struct Case {
        std::size_t selected;
        const char *answer;  // null: no question is expected
        std::size_t opened;
    };
    // Ten items still open without a question, twelve ask. The last two rows have the same
    // selection, so only the answer decides between 0 and 12 opened.
    for (const Case c : {Case{3, nullptr, 3}, Case{10, nullptr, 10}, Case{12, "Cancel", 0}, Case{12, "Open All", 12}}) {
        SCOPED_TRACE(std::to_string(c.selected) + " " + (c.answer ? c.answer : "no question"));
        platform::ValueArray values;
        for (std::size_t i = 0; i < c.selected; ++i)
            values.push_back(Value(books[i]));
        document->itemsSearchingArrayController()->setSelectedObjects(values);
        ASSERT_EQ(document->selectedItems().size(), c.selected);
        for (const char *command : {"shop", "mail"}) {
            SCOPED_TRACE(command);
            workspace.opened.clear();
            // The presenter is shared and its count keeps growing, so only the difference belongs
            // to this command.
            const int alertsBefore = vltest::fakePresenter().count(vltest::FakePresenter::Kind::Alert);
            // The answer is laid in before the command, which shows the alert and acts on the
            // reply before it returns.
            if (c.answer)
                vltest::fakePresenter().answerAlert(QString::fromLatin1(c.answer));
            if (std::string(command) == "shop") {
                LIGearActions::viewSelectedMediaInShop(*document);
            } else {
                LIGearActions::setMailClientPath(QStringLiteral("/bin/false"));  // each goes to a mailto: address
                LIGearActions::emailSelectedMedia(*document);
                LIGearActions::setMailClientPath({});
            }
            EXPECT_EQ(vltest::fakePresenter().count(vltest::FakePresenter::Kind::Alert) - alertsBefore,
                      c.answer ? 1 : 0);
            // The title must give the number of items as a separate word, at the start or further
            // on; "112 " would not match.
            if (c.answer)
                EXPECT_TRUE(vltest::fakePresenter().lastCall().title.startsWith(QStringLiteral("12 ")) ||
                            vltest::fakePresenter().lastCall().title.contains(QStringLiteral(" 12 ")));
            EXPECT_EQ(std::size_t(workspace.opened.size()), c.opened);
        }
    }
}

TEST_F(GearActionsTest, ARecommendationNoMailProgramTakesIsReportedOnce)
{
    auto a = item(QStringLiteral("Emma"));
    auto b = item(QStringLiteral("Persuasion"));
    select({books()});
    selectItems({a, b});
    vltest::FakeWorkspace workspace;
    // Here the workspace refuses too, so neither the mail client nor the mailto: address takes the
    // message.
    workspace.answer = false;
    LIGearActions::setMailClientPath(QStringLiteral("/bin/false"));
    const int before = vltest::fakePresenter().count(vltest::FakePresenter::Kind::Alert);
    vltest::fakePresenter().answerAlert(0);
    LIGearActions::emailSelectedMedia(*document);
    LIGearActions::setMailClientPath({});
    EXPECT_EQ(vltest::fakePresenter().count(vltest::FakePresenter::Kind::Alert) - before, 1);
    EXPECT_EQ(vltest::fakePresenter().lastCall().title, QStringLiteral("The recommendation could not be written."));
    // The workspace lists an address even when it refuses it, so one entry is the failed try for
    // the first item.
    EXPECT_EQ(workspace.opened.size(), 1) << "the second item is not tried after the first failed";
}
