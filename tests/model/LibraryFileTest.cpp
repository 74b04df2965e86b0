// The library file on its own: reading, checking, repairing, reporting and writing, with a small
// fake library and a scripted presenter.

#include "CorruptLibraryPrompt.h"
#include "FileHelpers.h"
#include "ItemFakes.h"

#include "model/LILibraryFile.h"
#include "model/LIMediaXML.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "support/FakePresenter.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using platform::Uuid;
using platform::Value;
namespace paths = platform::paths;

namespace {

// VL_FIXTURES_DIR must be a string literal, as it is joined with the path beside it when
// compiling.
QByteArray fixture(const QString &name)
{
    return readAll(QStringLiteral(VL_FIXTURES_DIR "/model/library/") + name);
}

// Accepts the bytes from space to tilde and the line feed; a tab, a carriage return or a DEL
// fails. The casts make the ranges mean the same whether char is signed or not.
bool isPlainAscii(const QByteArray &bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) > 0x7e || (static_cast<unsigned char>(c) < 0x20 && c != '\n'))
            return false;
    return true;
}

const QString kCorruptTitle = QStringLiteral("Yikes! Your Library File is Corrupt.");
// Serves both as the button text expected in the alert and as the answer scripted for it, so the
// two have to match to the letter.
const QString kContinue = QStringLiteral("Continue with Corrupt Data");

class LibraryFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LIMedia::initializeAllKinds();
        LIMediaServices::setMetadataQueue(&queue);
        LIMediaServices::setCoverStore(&covers);
        folder = paths::libraryFolder();
        QDir().mkpath(folder);
        QDir().mkpath(paths::desktopFolder());
        // Quit in the corrupt library question reaches this handler, which counts the call in
        // place of ending the test process.
        LILibraryFile::setTerminateHandler([this] { ++terminations; });
        // Routes the question to the fake presenter, where a test scripts the answer beforehand
        // and looks at the alert afterwards.
        vltest::promptCorruptLibraryThroughFakePresenter();
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it has to go before the fixture does; the service
        // pointers below are cleared for the same reason.
        LILibraryFile::setTerminateHandler({});
        LILibraryFile::setCorruptLibraryPrompt({});
        LIMediaServices::setMetadataQueue(nullptr);
        LIMediaServices::setCoverStore(nullptr);
    }
    QString libraryFile() const { return LILibraryFile::libraryFilePath(folder); }
    // Fills the shared contents member. A test that reads more than once resets it in between or
    // passes contents of its own.
    LILibraryFileReadResult read() { return LILibraryFile::readLibraryFile(folder, &library, contents); }
    // The suffix is the one given to a copy when the plain name is taken, such as \" 2\" for the
    // second.
    QString desktopCopy(const QString &suffix = {}) const
    {
        return QDir(paths::desktopFolder()).filePath(LILibraryFile::corruptCopyName() + suffix);
    }

    // Declared before contents and so destroyed after it: the items read are given this library
    // and must not outlive it.
    FakeLibrary library;
    FakeMetadataQueue queue;
    FakeCoverStore covers;
    QString folder;
    LILibraryFileContents contents;
    int terminations = 0;
};

}  // namespace

TEST(LibraryFileScan, CountsOnlyOutermostItemsAsWritten)
{
    // The answer is true when the items counted in the text match the number loaded; counted is
    // how far the scan came. An item counts at its opening tag, so one that is never closed, or
    // whose tag is cut off, still makes 1. A closing tag with nothing open ends the scan with
    // false, as in the case that loads 2 and counts 1.
    struct Case {
        const char *text;
        qsizetype loaded;
        bool answer;
        qsizetype counted;
    };
    const Case cases[] = {
        {"", 0, true, 0},
        {"<items>\n<book uuid=\"a\">\n<replacements>\n<book uuid=\"b\">\n</book>\n</replacements>\n</book>\n</items>",
         1, true, 1},
        {"<movie uuid=\"a\"/><music uuid=\"b\" /><game uuid=\"c\">\n</game>", 3, true, 3},
        // A bare "<book/>" has the name "book/", which is no kind name.
        {"<book/><unknown uuid=\"x\"/>", 1, true, 1},
        {"<book uuid=\"a\"></book></book><book uuid=\"b\"></book>", 2, false, 1},
        {"</game><book uuid=\"a\"></book>", 1, false, 0},
        {"<book uuid=\"a\"></book><movie uuid=\"b\"></movie>", 1, false, 2},
        {"<bookshelf uuid=\"a\"></bookshelf><book uuid=\"b\">", 1, true, 1},
        {"<book uuid=\"unterminated", 1, true, 1},
    };
    for (const Case &c : cases) {
        // No case expects -1, so a call that left the count unset would fail the check below.
        qsizetype counted = -1;
        EXPECT_EQ(LILibraryFile::verifyItemCount(QByteArrayView(c.text), c.loaded, &counted), c.answer) << c.text;
        EXPECT_EQ(counted, c.counted) << c.text;
    }
}

TEST(LibraryFileScan, AmpersandRepairLeavesReferencesAlone)
{
    struct Case {
        const char *in, *out;
    };
    // An ampersand is kept when it starts one of the five named references or a hexadecimal one;
    // otherwise it is escaped. In a pair, both are escaped, and one at the very end needs nothing
    // after it. The bytes of a UTF-8 character pass unchanged.
    const Case cases[] = {
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"&amp; &lt; &gt; &apos; &quot; &#x00e9;", "&amp; &lt; &gt; &apos; &quot; &#x00e9;"},
        {"&&", "&amp;&amp;"},
        {"a&", "a&amp;"},
        {"&#233;", "&amp;#233;"},  // only hexadecimal references are the writer's
        {"caf\xc3\xa9 & more", "caf\xc3\xa9 &amp; more"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LILibraryFile::repairAmpersands(QByteArray(c.in)), QByteArray(c.out)) << c.in;
}

TEST_F(LibraryFileTest, NoFileReadsNothingAndMakesNoBackup)
{
    const LILibraryFileReadResult r = read();
    EXPECT_FALSE(r.fileExisted);
    EXPECT_FALSE(r.isCorrupt());
    // With no library file there is nothing to copy, so no backup may appear.
    EXPECT_FALSE(QFileInfo::exists(LILibraryFile::backupFilePath(folder)));
    EXPECT_EQ(vltest::fakePresenter().calls().size(), 0u);
    EXPECT_FALSE(contents.uuid.isValid());
}

// A file of no bytes is not damaged: 0 items loaded agree with 0 counted. It is told from a
// missing file by fileExisted, and from a real library by hasLibraryElement.
TEST_F(LibraryFileTest, EmptyFilePassesTheCheckWithoutAlert)
{
    ASSERT_TRUE(writeAll(libraryFile(), {}));
    const LILibraryFileReadResult r = read();
    EXPECT_TRUE(r.fileExisted);
    EXPECT_TRUE(r.fileWasEmpty);
    EXPECT_FALSE(r.isCorrupt());
    EXPECT_EQ(r.loadedCount, 0);
    EXPECT_EQ(r.countedCount, 0);
    EXPECT_FALSE(contents.hasLibraryElement);
    EXPECT_EQ(vltest::fakePresenter().calls().size(), 0u);
}

TEST_F(LibraryFileTest, LoneAmpersandInShelfNameIsRepairedSilently)
{
    const QByteArray bytes = fixture(QStringLiteral("lone-ampersand.xml"));
    // Without this check a fixture that came back empty would be written as an empty file, which
    // reads without error, and the failures further down would mislead.
    ASSERT_FALSE(bytes.isEmpty());
    ASSERT_TRUE(writeAll(libraryFile(), bytes));

    const LILibraryFileReadResult r = read();
    EXPECT_FALSE(r.isCorrupt()) << r.errorText.toStdString();
    EXPECT_EQ(vltest::fakePresenter().calls().size(), 0u);
    ASSERT_EQ(contents.items.size(), 1u);
    // One plain ampersand in the title shows that the repair neither lost a character nor escaped
    // one a second time.
    EXPECT_EQ(contents.items[0]->valueForKey("title").toString(), QStringLiteral("Cooking & Eating"));
    ASSERT_EQ(contents.shelves.size(), 1u);
    EXPECT_EQ(contents.shelves[0].name, QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(contents.shelves[0].uuid.toString(), QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
    ASSERT_EQ(contents.shelves[0].itemUUIDs.size(), 1u);
    // The link is compared with the identifier of the loaded item, so both must have been parsed
    // to the same value.
    EXPECT_EQ(contents.shelves[0].itemUUIDs[0], contents.items[0]->identifier());
    EXPECT_EQ(contents.uuid.toString(), QStringLiteral("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0"));
    EXPECT_EQ(contents.fileVersion, 1);
    // The backup is the file as it was, unrepaired.
    EXPECT_EQ(readAll(LILibraryFile::backupFilePath(folder)), bytes);
}

TEST_F(LibraryFileTest, TruncatedFileIsCopiedToTheDesktopAndReported)
{
    const QByteArray bytes = fixture(QStringLiteral("truncated.xml"));
    ASSERT_TRUE(writeAll(libraryFile(), bytes));
    const LILibraryFileReadResult r = read();

    EXPECT_TRUE(r.isCorrupt());
    EXPECT_FALSE(r.errorText.isEmpty());
    // Reading asks nothing; the library asks from the result.
    EXPECT_EQ(vltest::fakePresenter().calls().size(), 0u);
    // The answer has to be scripted before the question is asked, because the call below takes it
    // at once.
    vltest::fakePresenter().answerAlert(kContinue);
    // True means going on with what was loaded; Quit gives false and calls the terminate handler.
    EXPECT_TRUE(LILibraryFile::askCorruptLibraryQuestion(r));
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(r.corruptCopyPath, desktopCopy());
    EXPECT_EQ(readAll(desktopCopy()), bytes);
    EXPECT_EQ(readAll(libraryFile()), bytes);  // never touched
    // The log gets the error with its control characters escaped, while the result and the alert
    // keep the raw text, so the expected line is escaped here too.
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("Fatal error: Parsing problem - ") +
                                            platform::escapeControlCharacters(r.errorText)));

    const auto call = vltest::fakePresenter().lastCall();
    EXPECT_EQ(call.title, kCorruptTitle);
    EXPECT_EQ(call.style, platform::AlertStyle::Critical);
    EXPECT_EQ(call.buttons, (QStringList{QStringLiteral("Quit"), kContinue}));
    // The numbers come from the result, so this checks that the alert repeats what the reading
    // found, whatever the parser managed to load.
    EXPECT_TRUE(call.message.contains(QStringLiteral("we loaded %1 items but your file is supposed to have %2 items")
                                          .arg(r.loadedCount)
                                          .arg(r.countedCount)));
    EXPECT_TRUE(call.message.endsWith(QStringLiteral("please e-mail it to ") + LILibraryFile::supportAddress() +
                                      QStringLiteral(".\n\nProgram reports error: ") + r.errorText));

    // A second damaged load finds the name taken.
    LILibraryFileContents again;
    // The damaged file is still in place, so reading it again makes another copy. It takes the
    // next free name and leaves the first copy as it was.
    EXPECT_EQ(LILibraryFile::readLibraryFile(folder, &library, again).corruptCopyPath, desktopCopy(" 2"));
    EXPECT_EQ(readAll(desktopCopy()), bytes);
}

TEST_F(LibraryFileTest, NineOfTenItemsLoadedKeepsTheNineOnContinueAndQuitTerminates)
{
    ASSERT_TRUE(writeAll(libraryFile(), fixture(QStringLiteral("ten-items-nine-load.xml"))));
    // Continue goes first: terminations is never reset, so it must still be 0 after that pass and
    // 1 after Quit.
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit);
        // Clears the nine items of the first pass, so that the count below speaks of this reading
        // alone.
        contents = {};
        const LILibraryFileReadResult r = read();
        // This text stands for a file that parsed but failed the count, unlike the truncated file,
        // where the alert passes on an error of the parser.
        EXPECT_EQ(r.errorText, QStringLiteral("Could not load all items from library database file."));
        EXPECT_EQ(r.loadedCount, 9);
        EXPECT_EQ(r.countedCount, 10);
        vltest::fakePresenter().answerAlert(quit ? QStringLiteral("Quit") : kContinue);
        EXPECT_EQ(LILibraryFile::askCorruptLibraryQuestion(r), !quit);
        EXPECT_TRUE(vltest::fakePresenter().lastCall().message.contains(
            QStringLiteral("we loaded 9 items but your file is supposed to have 10 items")));
        // The answer does not change the contents: the nine items are there after Quit as well.
        EXPECT_EQ(contents.items.size(), 9u);
        EXPECT_EQ(terminations, quit ? 1 : 0);
    }
}

TEST_F(LibraryFileTest, StrayClosingTagFailsTheCheck)
{
    ASSERT_TRUE(writeAll(libraryFile(), fixture(QStringLiteral("stray-closing-tag.xml"))));
    const LILibraryFileReadResult r = read();
    EXPECT_EQ(r.errorText, QStringLiteral("Could not load all items from library database file."));
    // More items loaded than counted is a mismatch too, so the check does not only look for items
    // that were lost.
    EXPECT_EQ(r.loadedCount, 2);
    EXPECT_EQ(r.countedCount, 1);  // the check stopped at the stray tag
    EXPECT_EQ(contents.items.size(), 2u);
}

TEST_F(LibraryFileTest, ExistingBackupIsNeverOverwritten)
{
    ASSERT_TRUE(writeAll(libraryFile(), fixture(QStringLiteral("lone-ampersand.xml"))));
    ASSERT_TRUE(writeAll(LILibraryFile::backupFilePath(folder), "older backup"));
    // A backup that exists already is kept whatever it holds, even if it differs from the file now
    // being read.
    EXPECT_FALSE(read().madeBackup);
    EXPECT_EQ(readAll(LILibraryFile::backupFilePath(folder)), QByteArray("older backup"));
}

TEST_F(LibraryFileTest, DesktopCopyMakesTheDesktopFolderANewAccountLacks)
{
    // Removes the folder SetUp made, so the copy can only succeed if the reading makes it anew.
    QDir(paths::desktopFolder()).removeRecursively();
    ASSERT_TRUE(writeAll(libraryFile(), fixture(QStringLiteral("truncated.xml"))));
    const LILibraryFileReadResult r = read();
    EXPECT_EQ(r.corruptCopyPath, desktopCopy());
    EXPECT_EQ(readAll(desktopCopy()), fixture(QStringLiteral("truncated.xml")));
}

TEST_F(LibraryFileTest, DesktopCopyFallsBackToTheLibraryFolder)
{
    // The Desktop is a file here, so nothing can be copied into it.
    QDir(paths::desktopFolder()).removeRecursively();
    // The folder must be gone before a file can take its name. With a file there, creating the
    // folder fails as well, which leaves the library folder as the place for the copy.
    ASSERT_TRUE(writeAll(paths::desktopFolder(), "not a folder"));
    ASSERT_TRUE(writeAll(libraryFile(), fixture(QStringLiteral("truncated.xml"))));
    // Takes the plain name in the library folder too, so the fallback has to number its copy just
    // as it does on the Desktop.
    ASSERT_TRUE(writeAll(QDir(folder).filePath(LILibraryFile::corruptCopyName()), "taken"));
    const LILibraryFileReadResult r = read();
    EXPECT_EQ(r.corruptCopyPath, QDir(folder).filePath(LILibraryFile::corruptCopyName() + " 2"));
    EXPECT_EQ(readAll(r.corruptCopyPath), fixture(QStringLiteral("truncated.xml")));
    EXPECT_EQ(readAll(QDir(folder).filePath(LILibraryFile::corruptCopyName())), QByteArray("taken"));
}

TEST_F(LibraryFileTest, VersionZeroFileGetsTheOldConversions)
{
    ASSERT_TRUE(writeAll(libraryFile(), fixture(QStringLiteral("version0.xml"))));
    const LILibraryFileReadResult r = read();
    EXPECT_FALSE(r.isCorrupt()) << r.errorText.toStdString();
    // The contents give 1, the version after the conversions, not the one the file came with.
    EXPECT_EQ(contents.fileVersion, 1);
    ASSERT_EQ(contents.items.size(), 1u);
    const auto &movie = contents.items[0];
    EXPECT_EQ(movie->valueForKey("format").toString(), QStringLiteral("DVD"));
    EXPECT_EQ(movie->valueForKey("features").toString(), QStringLiteral("Widescreen"));
    EXPECT_EQ(movie->valueForKey("countryCode").toString(), QStringLiteral("uk"));
    EXPECT_EQ(movie->valueForKey("edition").toString(), QStringLiteral("Special"));
    ASSERT_EQ(contents.borrowers.size(), 1u);
    EXPECT_EQ(contents.borrowers[0].personUniqueID, QStringLiteral("person-1"));
    ASSERT_EQ(contents.borrowers[0].loans.size(), 1u);
    const LILibraryFileLoan &loan = contents.borrowers[0].loans[0];
    // The loan must still point to the movie by its identifier after the conversions.
    EXPECT_EQ(loan.mediaID, movie->identifier());
    EXPECT_EQ(loan.dueDate, QDate(2005, 3, 7));
    // Negative reminders are valid values and have to keep their sign.
    EXPECT_EQ(loan.reminder, -2);
    EXPECT_EQ(loan.notes, QStringLiteral("Back soon"));
}

TEST_F(LibraryFileTest, AnItemWithoutAPurchaseDateGetsNoneFromTheReading)
{
    // A new item's purchase date is today's; an element without one must not gain the day it
    // was read (a cleared date would come back, and results would be dated on every load).
    for (const char *version : {" version=\"1\"", ""}) {
        // The library of the test is reused, but the items of the pass before must not be counted
        // again.
        contents = LILibraryFileContents();
        const QByteArray file = QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<library "
                                           "uuid=\"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE\"") +
            version +
            ">\n<items>\n<book title=\"kept\" purchaseDate=\"07-03-2005\" "
            "uuid=\"11111111-2222-4333-8444-555555555555\">\n</book>\n<book title=\"cleared\" "
            "uuid=\"11111111-2222-4333-8444-555555555556\">\n<replacements>\n<book title=\"result\" "
            "uuid=\"11111111-2222-4333-8444-555555555557\">\n</book>\n</replacements>\n</book>\n</items>\n"
            "<shelves></shelves>\n<borrowers></borrowers>\n</library>\n";
        ASSERT_TRUE(writeAll(libraryFile(), file));
        ASSERT_FALSE(read().isCorrupt()) << version;
        ASSERT_EQ(contents.items.size(), 2u) << version;
        // The first book shows that a date given in the file is still read, so the nil values
        // below are not just dates being ignored.
        EXPECT_TRUE(contents.items[0]->valueForKey("purchaseDate").isDate()) << version;
        EXPECT_TRUE(contents.items[1]->valueForKey("purchaseDate").isNil()) << version;
        // The book inside the replacements element is read as a result of its parent and found
        // under this key. It does not count among the two items of the library.
        const auto results = contents.items[1]->valueForKey("downloadedMedia").array();
        ASSERT_EQ(results.size(), 1u) << version;
        EXPECT_TRUE(results[0].objectAs<LIMedia>()->valueForKey("purchaseDate").isNil()) << version;
    }
}

TEST_F(LibraryFileTest, InvalidIdentifiersCountAsAbsent)
{
    // Three identifiers here are not UUIDs: those of the library and the shelf, and that of the
    // first link. None of them makes the file corrupt.
    ASSERT_TRUE(writeAll(libraryFile(),
                         "<?xml version=\"1.0\"?>\n<library uuid=\"../../etc\" version=\"1\">\n"
                         "<items>\n</items>\n<shelves>\n<shelf uuid=\"x\" name=\"S\">"
                         "<linkto uuid=\"../a\"/><linkto uuid=\"11111111-2222-4333-8444-555555555555\"/>"
                         "</shelf></shelves>\n<borrowers>\n</borrowers>\n</library>\n"));
    EXPECT_FALSE(read().isCorrupt());
    EXPECT_TRUE(contents.hasLibraryElement);
    // The library element and the shelf are kept without an identifier.
    EXPECT_FALSE(contents.uuid.isValid());
    ASSERT_EQ(contents.shelves.size(), 1u);
    EXPECT_FALSE(contents.shelves[0].uuid.isValid());
    // Of the two links only the one with a real UUID stays, since a link is nothing but its
    // identifier.
    ASSERT_EQ(contents.shelves[0].itemUUIDs.size(), 1u);
}

TEST_F(LibraryFileTest, OldCoverLayoutMovesIntoPlainCovers)
{
    const QString images = LILibraryFile::imageDirectory(folder);
    ASSERT_TRUE(writeAll(images + "/A.jpg", "a"));
    ASSERT_TRUE(writeAll(images + "/B.jpg", "b"));
    // A plain file has the name of the folder the covers should move into, so the migration has to
    // clear it away before it can create the folder.
    ASSERT_TRUE(writeAll(images + "/Plain Covers", "a file in the way"));
    LILibraryFile::migrateCoverFolder(folder);
    // The only entry left is the folder: both covers have moved, none was merely copied.
    EXPECT_EQ(paths::sortedEntryNames(images), QStringList{QStringLiteral("Plain Covers")});
    EXPECT_EQ(readAll(images + "/Plain Covers/A.jpg"), QByteArray("a"));
    EXPECT_EQ(readAll(images + "/Plain Covers/B.jpg"), QByteArray("b"));

    // The new layout is left alone.
    ASSERT_TRUE(writeAll(images + "/Small Covers/A", "s"));
    LILibraryFile::migrateCoverFolder(folder);
    EXPECT_TRUE(QFileInfo(images + "/Small Covers/A").isFile());
}

TEST_F(LibraryFileTest, EveryKindShelvesAndLoansRoundTripInPlainAscii)
{
    // Joins what is hard to write in XML: a character outside the basic plane, which takes two
    // UTF-16 units, the control character 1, which XML 1.0 does not allow, both kinds of quote, a
    // semicolon, markup characters and a line break.
    const QString hard = QStringLiteral("a\U0001F600b") + QChar(1) + QStringLiteral(";\"quoted\" 'x' & <y>\nz");
    std::vector<std::shared_ptr<LIMedia>> items = {std::make_shared<LIBook>(), std::make_shared<LIMovie>(),
                                                   std::make_shared<LIMusic>(), std::make_shared<LIVideoGame>(),
                                                   std::make_shared<LIUnknownMedia>()};
    // Remembers by item which keys took the text. The addresses are stable because the items
    // vector holds the objects until the end of the test.
    std::map<const LIMedia *, QStringList> textKeys;
    for (auto &item : items) {
        item->setIdentifier(Uuid::create());
        item->setLibrary(&library);
        // Finds the text fields by trying: each written key is given the hard text and read back.
        // A field that throws is skipped, and one that changed the value is set back to nil, so
        // only fields that keep text as it is are compared later.
        for (const QString &key : item->classObject().attributeKeys()) {
            if (!LIMediaXML::shouldWriteAsXMLAttribute(key) && key != QStringLiteral("notes"))
                continue;
            // Read back as calendar days whatever they hold.
            if (key == QStringLiteral("publishDate") || key == QStringLiteral("purchaseDate") ||
                key == QStringLiteral("theatricalDate"))
                continue;
            // Text fields are those that keep a text as it is.
            try {
                // The key is added to the text so that every field of an item holds a different
                // value; two fields swapped in the file would be noticed.
                item->takeStoredValueForKey(Value(hard + key), key);
            } catch (const std::exception &) {
                continue;
            }
            if (item->valueForKey(key).toString() != hard + key) {
                item->takeStoredValueForKey(Value(), key);
                continue;
            }
            textKeys[item.get()] << key;
        }
        // If the trial above accepted nothing, the comparison after reading would pass without
        // checking anything. This demands at least three fields for each kind, with the title
        // among them.
        ASSERT_GE(textKeys[item.get()].size(), 3) << item->classObject().className().toStdString();
        ASSERT_TRUE(textKeys[item.get()].contains(QStringLiteral("title")));
    }
    std::vector<LILibraryFileShelf> shelves(2);
    shelves[0].uuid = Uuid::create();
    shelves[0].name = hard;
    // The items are linked in the opposite of their library order, so a reader that sorted them
    // would be caught.
    shelves[0].itemUUIDs = {items[1]->identifier(), items[0]->identifier()};
    shelves[1].uuid = Uuid::create();  // no name, no items
    std::vector<LILibraryFileBorrower> borrowers(2);
    borrowers[0].personUniqueID = hard + QStringLiteral(":ABPerson");
    borrowers[0].loans.resize(2);
    // The values stand for media, due date, reminder and notes; the second loan has a reminder of
    // 0 and no notes, to cover the defaults as well.
    borrowers[0].loans[0] = {items[2]->identifier(), QDate(2026, 1, 9), -3, hard, {}};
    borrowers[0].loans[1] = {items[3]->identifier(), QDate(2027, 12, 31), 0, {}, {}};
    borrowers[1].personUniqueID = QStringLiteral("no-loans");
    const Uuid libraryUuid = Uuid::create();

    const QByteArray bytes = LILibraryFile::xmlData(libraryUuid, items, shelves, borrowers);
    // The hard text holds characters beyond ASCII and a control character, so this passes only if
    // the writer turns them into something plain.
    EXPECT_TRUE(isPlainAscii(bytes));
    EXPECT_TRUE(bytes.contains("<borrower id=\"no-loans\"/>"));
    // Dates are written day first: 9 January 2026 becomes 09-01-2026. The day is below 13, so a
    // swapped month would still be a valid date and go unnoticed without this check.
    EXPECT_TRUE(bytes.contains("dueDate=\"09-01-2026\""));
    EXPECT_TRUE(bytes.contains("</borrowers>\n</library>"));
    EXPECT_TRUE(bytes.contains("</items>\n"));
    qsizetype counted = 0;
    // The writer and the scan have to agree on the item tags, the unknown kind included, or a file
    // just written would be reported as corrupt when read.
    EXPECT_TRUE(LILibraryFile::verifyItemCount(bytes, 5, &counted));
    ASSERT_TRUE(LILibraryFile::writeLibraryFile(folder, bytes));

    ASSERT_FALSE(read().isCorrupt());
    EXPECT_EQ(contents.uuid, libraryUuid);
    ASSERT_EQ(contents.items.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const LIMedia &in = *items[i];
        const LIMedia &out = *contents.items[i];
        // Compares addresses: an item of the same kind shares its class object, so an item read
        // back as another kind fails.
        EXPECT_EQ(&out.classObject(), &in.classObject());
        EXPECT_EQ(out.identifier(), in.identifier());
        for (const QString &key : textKeys[&in])
            EXPECT_EQ(out.valueForKey(key).toString(), hard + key) << key.toStdString();
    }
    ASSERT_EQ(contents.shelves.size(), 2u);
    EXPECT_EQ(contents.shelves[0].uuid, shelves[0].uuid);
    EXPECT_EQ(contents.shelves[0].name, hard);
    EXPECT_EQ(contents.shelves[0].itemUUIDs, shelves[0].itemUUIDs);
    // A missing name has to stay missing; an attribute with an empty value would change the file
    // when it is written again.
    EXPECT_FALSE(contents.shelves[1].attributes.contains(QStringLiteral("name")));
    EXPECT_TRUE(contents.shelves[1].itemUUIDs.empty());
    ASSERT_EQ(contents.borrowers.size(), 2u);
    EXPECT_EQ(contents.borrowers[0].personUniqueID, borrowers[0].personUniqueID);
    ASSERT_EQ(contents.borrowers[0].loans.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const LILibraryFileLoan &a = borrowers[0].loans[i], &b = contents.borrowers[0].loans[i];
        EXPECT_EQ(b.mediaID, a.mediaID);
        EXPECT_EQ(b.dueDate, a.dueDate);
        EXPECT_EQ(b.reminder, a.reminder);
        // A loan without notes may come back with a null or an empty string; the two are treated
        // as the same.
        EXPECT_EQ(b.notes.isEmpty() ? QString() : b.notes, a.notes.isEmpty() ? QString() : a.notes);
    }
    EXPECT_TRUE(contents.borrowers[1].loans.empty());

    // Written again, the file is the same to the byte.
    EXPECT_EQ(LILibraryFile::xmlData(contents.uuid, contents.items, contents.shelves, contents.borrowers), bytes);
}
