/*
 * Drives the sheets for choosing or entering a borrower through their real dialogs, and checks
 * what reaches the delegate, the address book and the disk. The fixture puts an in-memory book of
 * three people and the Qt presenter in place as process-wide objects and puts the previous ones
 * back afterwards. A test opens a sheet on a window, works its rows and fields, ends it with a
 * click or a direct call, and then reads the delegate's list of events. Tests that write vCard
 * files share a local folder book instead, and have to share the in-memory one again before that
 * local is destroyed.
 */
#include "exchange/VQAddressBookAddition.h"

#include "model/LILoan.h"
#include "platform/appkit/Presenter.h"
#include "platform/foundation/StringTable.h"
#include "platform/services/AddressBook.h"

#include "support/LogCapture.h"
#include "support/TestHooks.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

using platform::Person;

namespace {

// Turns each callback into one string, so a single comparison checks the kind, the order and the
// number of calls.
struct RecordingDelegate : VQAddressBookAdditionDelegate {
    QStringList events;
    void addressBookAdditionDidAdd(VQAddressBookAddition &addition) override
    {
        // The record is read inside the callback, so the event also proves that newRecord() is set
        // before the delegate is told; "add -" would mean it was not.
        const auto &p = addition.newRecord();
        events << QStringLiteral("add ") + (p ? p->uniqueID : QStringLiteral("-"));
    }
    void addressBookAdditionDidCancel(VQAddressBookAddition &) override { events << QStringLiteral("cancel"); }
};

// A delegate that only takes additions, as the document may be.
struct AddOnlyDelegate : VQAddressBookAdditionDelegate {
    int added = 0;
    // Cancel is left to the base class, which therefore has to give it a body of its own; a pure
    // virtual there would keep this type from being created.
    void addressBookAdditionDidAdd(VQAddressBookAddition &) override { ++added; }
};

Person person(const char *uid, const char *first, const char *last, const char *email = "")
{
    Person p;
    p.uniqueID = QString::fromUtf8(uid);
    p.firstName = QString::fromUtf8(first);
    p.lastName = QString::fromUtf8(last);
    // An empty address adds no entry, so Bo Baker gets an empty list and not a list holding one
    // empty string.
    if (*email)
        p.emails << QString::fromUtf8(email);
    return p;
}

// The sheets run through the real presenter: they are the program's own dialogs, and their
// buttons end them.
class AddressBookAdditionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both setters hand back the object they replace. TearDown needs the two pointers to leave
        // the globals as they were found.
        previousPresenter = platform::Presenter::setCurrent(&platform::QtPresenter::shared());
        previousBook = platform::AddressBook::setShared(&book);
        // The tests count on this order for rows 0, 1 and 2, and on Bo having no address.
        book.people = {person("A", "Ann", "Archer", "ann@example.org"), person("B", "Bo", "Baker"),
                       person("C", "Cy", "Cole", "cy@example.org")};
        window.resize(400, 300);
        window.show();
        addition.setDelegate(&delegate);
    }
    void TearDown() override
    {
        platform::AddressBook::setShared(previousBook);
        platform::Presenter::setCurrent(previousPresenter);
    }
    // topLevelItem gives null for an index out of range, so check the row count before using a
    // row.
    QTreeWidgetItem *row(int i) { return addition.peoplePicker()->topLevelItem(i); }

    platform::InMemoryAddressBook book;
    platform::Presenter *previousPresenter = nullptr;
    platform::AddressBook *previousBook = nullptr;
    QWidget window;
    RecordingDelegate delegate;
    // Declared last and so destroyed first, while the delegate it was given and the window its
    // sheets were shown on still exist.
    VQAddressBookAddition addition;
};

}  // namespace

TEST_F(AddressBookAdditionTest, SelectTakesTheFirstSelectedPersonAndTwoDisableTheButton)
{
    addition.displaySelectPersonSheetOnWindow(&window);
    ASSERT_TRUE(addition.selectPersonSheet()->isVisible());
    ASSERT_EQ(addition.peoplePicker()->topLevelItemCount(), 3);
    EXPECT_EQ(row(1)->text(0), QStringLiteral("Bo Baker"));
    EXPECT_EQ(row(0)->text(1), QStringLiteral("ann@example.org"));
    // The button is enabled for exactly one selected row: off with none here, on once row 2 is
    // selected, off again when row 1 joins it.
    EXPECT_FALSE(addition.selectUserButton()->isEnabled());

    // Nothing selected: Select does nothing.
    addition.selectClicked();
    EXPECT_TRUE(delegate.events.isEmpty());
    EXPECT_TRUE(addition.selectPersonSheet()->isVisible());

    row(2)->setSelected(true);
    EXPECT_TRUE(addition.selectUserButton()->isEnabled());
    row(1)->setSelected(true);
    EXPECT_FALSE(addition.selectUserButton()->isEnabled());
    // A double click still chooses, and takes the top-most selected person.
    emit addition.peoplePicker()->itemDoubleClicked(row(2), 0);
    // Row 2 was selected first and is the one double-clicked, yet B is added: the choice goes by
    // position in the list, and row 1 stands above row 2.
    EXPECT_EQ(delegate.events, QStringList{"add B"});
    EXPECT_FALSE(addition.selectPersonSheet()->isVisible());

    // The search narrows the list and is cleared when the sheet ends.
    addition.displaySelectPersonSheetOnWindow(&window);
    addition.searchField()->setText(QStringLiteral("cy@"));
    // "cy@" occurs in no name, so the search has to look at addresses too. Rows are hidden and not
    // removed, which is why row(2) is still Cy.
    EXPECT_TRUE(row(0)->isHidden());
    EXPECT_FALSE(row(2)->isHidden());
    row(2)->setSelected(true);
    // click() does nothing on a disabled button. The event below therefore also shows that the two
    // rows selected at the first showing did not stay selected.
    addition.selectUserButton()->click();
    EXPECT_EQ(delegate.events, (QStringList{"add B", "add C"}));
    EXPECT_TRUE(addition.searchField()->text().isEmpty());
}

TEST_F(AddressBookAdditionTest, NewEndsTheChoiceAsACancelAndShowsAnEmptyForm)
{
    addition.displaySelectPersonSheetOnWindow(&window);
    // Text is planted behind the form so that the empty rows below prove newClicked clears it, and
    // not merely that nothing had been typed yet.
    addition.first = QStringLiteral("left over");
    addition.newClicked();
    // The delegate hears a cancel for the first sheet although the user goes on to the form, so a
    // cancel does not mean that no addition will follow.
    EXPECT_EQ(delegate.events, QStringList{"cancel"});
    EXPECT_FALSE(addition.selectPersonSheet()->isVisible());
    ASSERT_TRUE(addition.addPersonSheet()->isVisible());
    // newClicked is given no window, so the form has to be hung on the one the first sheet was
    // shown on.
    EXPECT_EQ(addition.addPersonSheet()->parentWidget(), &window);
    EXPECT_EQ(addition.addSheetMessage,
              platform::localizedString(QStringLiteral("Enter a name and email address for the new user.")));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(addition.formField(i)->text().isEmpty());
    EXPECT_TRUE(addition.first.isEmpty());

    // Cancel on the form ends it as a cancel too.
    addition.cancelClicked(addition.addPersonSheet());
    EXPECT_EQ(delegate.events, (QStringList{"cancel", "cancel"}));

    // A delegate without the cancel message is simply not told.
    AddOnlyDelegate addOnly;
    addition.setDelegate(&addOnly);
    addition.displaySelectPersonSheetOnWindow(&window);
    addition.newClicked();
    EXPECT_EQ(addOnly.added, 0);
    EXPECT_TRUE(addition.addPersonSheet()->isVisible());
    addition.cancelClicked(addition.addPersonSheet());
}

TEST_F(AddressBookAdditionTest, AddingAPersonWithOnlyAnAddressAndARefusal)
{
    addition.displayAddPersonSheetOnWindow(&window);
    // Row 2 of the form is the address. The spaces around it must be gone from the stored person,
    // as the check on emails shows.
    addition.formField(2)->setText(QStringLiteral("  only@example.org "));
    addition.addClicked();
    ASSERT_EQ(delegate.events.size(), 1);
    ASSERT_TRUE(addition.newRecord());
    const Person made = *addition.newRecord();
    EXPECT_EQ(delegate.events.front(), QStringLiteral("add ") + made.uniqueID);
    // No row of the form supplies an identifier, so it has to be made while the person is being
    // added.
    EXPECT_FALSE(made.uniqueID.isEmpty());
    EXPECT_TRUE(made.firstName.isEmpty() && made.lastName.isEmpty());
    EXPECT_EQ(made.emails, QStringList{"only@example.org"});
    // SetUp put in three people, so the fourth and last is the one just made.
    ASSERT_EQ(book.people.size(), 4u);
    EXPECT_EQ(LIBorrowingUser::humanReadableNameFromAddressBookRecord(book.people.back()),
              platform::localizedString(QStringLiteral("no name")));

    // The form opens with the cursor in its first empty row.
    addition.first = QStringLiteral("Dee");
    addition.last.clear();
    addition.displayAddPersonSheetOnWindow(&window);
    // Row 0 already holds "Dee", which makes row 1 the first empty one. Opening the form directly
    // keeps what first and last hold; newClicked is what empties them.
    EXPECT_EQ(addition.addPersonSheet()->focusWidget(), addition.formField(1));

    book.refuseAdditions = true;
    // Cleared here so that the line found below can come only from this attempt.
    vltest::clearCapturedLog();
    addition.formField(1)->setText(QStringLiteral("Dunn"));
    addition.addClicked();
    // A refusal by the book looks to the delegate just like the user's own cancel; only the log
    // tells the two apart.
    EXPECT_EQ(delegate.events.last(), QStringLiteral("cancel"));
    EXPECT_EQ(book.people.size(), 4u);
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("not added")));
    EXPECT_FALSE(addition.addPersonSheet()->isVisible());
}

TEST_F(AddressBookAdditionTest, ANewCardInTheContactsFolderReadsBackEqual)
{
    const QString folder = vltest::testHome() + QStringLiteral("/contacts");
    platform::VCardFolderAddressBook folderBook(folder, 0);
    platform::AddressBook::setShared(&folderBook);

    // A name with every character a card gives meaning, and one long enough to be folded.
    const QString hostileFirst = QStringLiteral("Zoë;Ann,\\x\nLine");
    // The letter é takes two octets in UTF-8, so forty of them make 80 and "-Müller" adds 8: 88
    // octets in only 47 characters. Folding has to count octets, and must not cut a letter in two
    // if the name is to read back equal.
    const QString longLast = QString(40, QChar(0x00E9)) + QStringLiteral("-Müller");
    addition.displayAddPersonSheetOnWindow(&window);
    addition.formField(0)->setText(hostileFirst);
    addition.formField(1)->setText(longLast);
    addition.formField(2)->setText(QStringLiteral("z@example.org"));
    addition.addClicked();
    ASSERT_EQ(delegate.events.size(), 1);
    ASSERT_TRUE(addition.newRecord());
    const QString uid = addition.newRecord()->uniqueID;
    EXPECT_EQ(delegate.events.front(), QStringLiteral("add ") + uid);

    const QStringList files = QDir(folder).entryList(QDir::Files);
    // The comparison is with the whole listing, so it also fails if the write leaves a second
    // visible file beside the card.
    ASSERT_EQ(files, QStringList{uid + QStringLiteral(".vcf")});
    QFile file(folder + QLatin1Char('/') + files.front());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A vCard 4.0 file needs VERSION straight after BEGIN, and CRLF line ends.
    EXPECT_TRUE(bytes.startsWith("BEGIN:VCARD\r\nVERSION:4.0\r\n"));
    for (const QByteArray &line : bytes.split('\n'))
        EXPECT_LE(line.size(), 76) << line.constData();  // 75 octets and the CR

    // Reading through the same book makes escaping and folding prove themselves as a round trip:
    // the semicolon, comma, backslash and line break must come back as typed.
    const std::optional<Person> back = folderBook.personWithUniqueID(uid);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->firstName, hostileFirst);
    EXPECT_EQ(back->lastName, longLast);
    EXPECT_EQ(back->emails, QStringList{"z@example.org"});
    // The form has no row for the full name; it is made of the first name, a space and the last
    // name.
    EXPECT_EQ(back->fullName, hostileFirst + QLatin1Char(' ') + longLast);
    platform::AddressBook::setShared(&book);
}

TEST_F(AddressBookAdditionTest, EveryNewCardHasTheFormattedNameContactsProgramsRequire)
{
    // A card without FN breaks other contacts programs and sync servers; a person with no name
    // is shown there by the address, while the borrower's name still follows the names alone.
    const QString folder = vltest::testHome() + QStringLiteral("/contacts-fn");
    platform::VCardFolderAddressBook folderBook(folder, 0);
    platform::AddressBook::setShared(&folderBook);
    // fn is what the card's FN line must hold and borrower is the name the program shows. They
    // differ only in the two cases where both names are empty.
    struct Case {
        const char *first, *last, *email, *fn, *borrower;
    } cases[] = {
        {"Ann", "Lee", "", "Ann Lee", "Ann Lee"},
        {"", "Lee", "lee@example.org", "Lee", "Lee"},
        {"", "", "only@example.org", "only@example.org", "no name"},
        {"", "", "", "", "no name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fn);
        delegate.events.clear();
        addition.displayAddPersonSheetOnWindow(&window);
        // One addition object serves all the cases, so each fills all three rows, with empty text
        // too, to overwrite what the case before left.
        addition.formField(0)->setText(QString::fromUtf8(c.first));
        addition.formField(1)->setText(QString::fromUtf8(c.last));
        addition.formField(2)->setText(QString::fromUtf8(c.email));
        addition.addClicked();
        ASSERT_TRUE(addition.newRecord());
        const QString uid = addition.newRecord()->uniqueID;
        QFile file(folder + QLatin1Char('/') + uid + QStringLiteral(".vcf"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Matching from line break to line break pins the whole value, since "FN:Lee" alone would
        // also match "FN:Lee Ann". In the last case the line must be there with nothing after the
        // colon.
        EXPECT_TRUE(bytes.contains("\r\nFN:" + QByteArray(c.fn) + "\r\n")) << bytes.constData();
        const std::optional<Person> back = folderBook.personWithUniqueID(uid);
        ASSERT_TRUE(back);
        EXPECT_EQ(LIBorrowingUser::humanReadableNameFromAddressBookRecord(*back),
                  platform::localizedString(QString::fromUtf8(c.borrower)));
    }
    platform::AddressBook::setShared(&book);
}

TEST_F(AddressBookAdditionTest, AContactsFolderThatCannotBeWrittenEndsAsACancel)
{
    // A folder under a plain file cannot be made, whoever runs the test; a read-only folder
    // refuses the write to anyone but the superuser.
    const QString blocker = vltest::testHome() + QStringLiteral("/not-a-folder");
    {
        // An empty plain file is enough, and leaving the block closes it.
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString readOnly = vltest::testHome() + QStringLiteral("/read-only");
    ASSERT_TRUE(QDir().mkpath(readOnly));
    // Mode 0555 lets the folder be listed and entered but lets no file be made in it. The mode is
    // set back after the loop so that the folder can be cleared away.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0555), 0);
    QStringList folders{blocker + QStringLiteral("/contacts")};
    if (::geteuid() != 0)
        folders << readOnly;

    for (const QString &folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        platform::VCardFolderAddressBook folderBook(folder, 0);
        platform::AddressBook::setShared(&folderBook);
        delegate.events.clear();
        vltest::clearCapturedLog();
        addition.displayAddPersonSheetOnWindow(&window);
        addition.formField(0)->setText(QStringLiteral("Eve"));
        addition.addClicked();
        // The list is compared as a whole, so an add sent before the write failed would be caught
        // as well.
        EXPECT_EQ(delegate.events, QStringList{"cancel"});
        EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("could not be saved")));
        // A person whose card was not written must not stay behind in the book either.
        EXPECT_TRUE(folderBook.allPeople().empty());
    }
    ::chmod(QFile::encodeName(readOnly).constData(), 0755);
    platform::AddressBook::setShared(&book);
}

TEST_F(AddressBookAdditionTest, TheSheetsComeBackAfterTheirWindowHasGone)
{
    {
        QWidget first;
        first.show();
        addition.displaySelectPersonSheetOnWindow(&first);
        // Cancelling ends the sheet but leaves it a child of the window, which deletes it at the
        // end of this block. The addition has to notice that, or the next showing would use a dead
        // pointer.
        addition.cancelClicked(addition.selectPersonSheet());
    }
    // The sheet went with its window; showing it again on another builds it anew.
    addition.displaySelectPersonSheetOnWindow(&window);
    ASSERT_TRUE(addition.selectPersonSheet());
    EXPECT_TRUE(addition.selectPersonSheet()->isVisible());
    // The picker built for the second window is filled again from the shared book.
    EXPECT_EQ(addition.peoplePicker()->topLevelItemCount(), 3);
    addition.cancelClicked(addition.selectPersonSheet());
}
