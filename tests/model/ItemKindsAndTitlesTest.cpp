#include "ItemFakes.h"

#include "support/FakeWorkspace.h"
#include "support/TestClock.h"
#include "support/TestHooks.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

using platform::Value;

namespace {

struct FormatCase {
    const char *kind;
    const char *format;    // nullptr: none
    const char *platform;  // games only; nullptr: none
    int expected;
};

std::shared_ptr<LIMedia> makeKind(const QString &kind)
{
    return std::dynamic_pointer_cast<LIMedia>(platform::ClassDescriptor::createInstance(kind));
}

double secondsSince2001(QDate day)
{
    return double(QDateTime(day, QTime(12, 0)).toSecsSinceEpoch() - 978307200);
}

}  // namespace

TEST(PhysicalFormats, FromFormatTextsForEveryFormatAndTheGameRulesInOrder)
{
    LIMedia::initializeAllKinds();
    const std::vector<FormatCase> cases = {
        {"LIMedia", "Hardcover", nullptr, 0},
        {"LIUnknownMedia", "Paperback", nullptr, 0},
        {"LIBook", nullptr, nullptr, 1},
        {"LIBook", "Hardcover", nullptr, 1},
        {"LIBook", "Paperback", nullptr, 2},
        {"LIBook", "Softcover", nullptr, 2},
        {"LIBook", "Trade Paperback", nullptr, 3},
        {"LIBook", "Mass Market Paperback", nullptr, 4},
        {"LIBook", "Comic", nullptr, 5},
        {"LIBook", "Audio CD", nullptr, 6},
        {"LIBook", "Hard Audio", nullptr, 1},
        {"LIBook", "Vellum", nullptr, 1},
        {"LIMovie", nullptr, nullptr, 7},
        {"LIMovie", "DVD", nullptr, 7},
        {"LIMovie", "VHS Tape", nullptr, 8},
        {"LIMovie", "Tape", nullptr, 7},  // only the lower-case word counts
        {"LIMovie", "tape", nullptr, 8},
        {"LIMovie", "Laserdisc", nullptr, 9},
        {"LIMovie", "video", nullptr, 8},
        {"LIMovie", "Video CD", nullptr, 7},
        {"LIMusic", nullptr, nullptr, 10},
        {"LIMusic", "Audio CD", nullptr, 10},
        {"LIMusic", "Audio Cassette", nullptr, 11},
        {"LIMusic", "Vinyl LP", nullptr, 12},
        {"LIMusic", "Record", nullptr, 12},
        {"LIMusic", "Minidisc", nullptr, 10},
        {"LIMusic", "8-Track", nullptr, 10},
        {"LIVideoGame", nullptr, nullptr, 7},
        {"LIVideoGame", nullptr, "PlayStation 2", 7},
        {"LIVideoGame", nullptr, "PlayStation", 10},
        {"LIVideoGame", nullptr, "Nintendo DS", 14},
        {"LIVideoGame", nullptr, "Game Boy Advance", 14},
        {"LIVideoGame", nullptr, "GameBoy", 14},
        {"LIVideoGame", nullptr, "Super Nintendo", 13},
        {"LIVideoGame", nullptr, "Sega Saturn", 15},
        {"LIVideoGame", nullptr, "Sony PSP", 16},
        {"LIVideoGame", nullptr, "Nintendo 64", 13},
        {"LIVideoGame", "Electronics", "PlayStation", 14},    // rule 1 before rule 6
        {"LIVideoGame", "DVD-ROM", "Game Boy", 7},            // rule 2 before rule 3
        {"LIVideoGame", nullptr, "Nintendo DSi Saturn", 14},  // rule 3 before rule 4
        {"LIVideoGame", nullptr, "Saturn PSP", 15},           // rule 4 before rule 5
        {"LIVideoGame", "CD-ROM", "PlayStation 2", 7},        // rule 6 before rule 7
        {"LIVideoGame", "CD-ROM", "Windows", 10},
        {"LIVideoGame", "Compact Disc", "Super", 10},  // rule 7 before rule 8
        {"LIVideoGame", "Game Pak", "Atari", 13},
        {"LIVideoGame", "Cartridge Pack", nullptr, 13},
        {"LIVideoGame", "Download", "Xbox", 7},
        {"LIVideoGame", nullptr, "Nintendo", 7},  // "nintendo" without " ds"
    };
    std::set<int> seen;
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " / " + (c.format ? c.format : "-") + " / " +
                     (c.platform ? c.platform : "-"));
        auto item = makeKind(c.kind);
        ASSERT_TRUE(item);
        if (c.format)
            item->setValue(Value(c.format), "format", false);
        if (c.platform)
            item->setValue(Value(c.platform), "platform", false);
        EXPECT_EQ(item->standardizedPhysicalFormat(), c.expected);
        EXPECT_EQ(item->valueForKey("standardizedPhysicalFormat").toInt(), c.expected);
        seen.insert(c.expected);
    }
    EXPECT_EQ(seen.size(), 17u);
    EXPECT_EQ(LIMovie::physicalFormatForFormatString(QString()), 7);
}

TEST(SortTexts, ArtistAndDeveloper)
{
    LIMedia::initializeAllKinds();
    LIMusic music;
    EXPECT_TRUE(music.valueForKey("artistForSorting").isNil());
    music.setValue(Value("The Blue Lanterns"), "artist", false);
    EXPECT_EQ(music.artistForSorting(), QString("Blue") + QChar(0x00A0) + "Lanterns");
    EXPECT_EQ(music.sortingValueForKey("creator").string(), music.artistForSorting());
    LIVideoGame game;
    game.setValue(Value("A Studio Team"), "developer", false);
    EXPECT_EQ(game.valueForKey("developerForSorting").string(), "Studio Team");
    LIBook book;
    book.setValue(Value("The Author"), "author", false);
    EXPECT_EQ(book.sortingValueForKey("creator").string(), "The Author");  // plain value fallback
}

TEST_F(ItemTest, SearchWordsOfTextsPricesAndDates)
{
    auto book = make<LIBook>();
    book->setValue(Value("$12.50"), "price", false);
    book->setValue(Value("The Long Way Home"), "title", false);
    book->setValue(Value("Café-Bar, 2nd ed."), "edition", false);
    const auto &words = book->searchWords();
    for (const char *w : {"$12", "the", "long", "way", "home", "café", "bar", "2nd", "ed"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(w))) << w;
    EXPECT_FALSE(words.contains("The"));
    EXPECT_FALSE(words.contains("$12.50"));
    EXPECT_FALSE(words.contains(""));

    auto movie = make<LIMovie>();
    movie->setValue(Value::date(secondsSince2001(QDate(2005, 3, 7))), "theatricalDate", false);
    for (const char *w : {"march", "07", "2005"})
        EXPECT_TRUE(movie->searchWords().contains(w)) << w;

    auto loose = make<LIBook>(false);
    loose->setValue(Value("Dune"), "title", false);
    EXPECT_TRUE(loose->searchWords().isEmpty());
}

TEST_F(ItemTest, EmptinessCountsOnlyWhatTheUserEntered)
{
    auto item = make<LIBook>();
    item->setValue(Value("Paperback"), "format", false);
    item->setValue(Value::date(1000), "purchaseDate", false);
    item->setValue(Value("Ada Quill"), "author", false);
    item->setValue(Value(0.05f), "rating", false);
    EXPECT_TRUE(item->isEmpty());
    item->setValue(Value(0.5f), "rating", false);
    EXPECT_FALSE(item->isEmpty());
    auto other = make<LIBook>();
    other->setValue(Value("shelf 3"), "location", false);
    EXPECT_FALSE(other->isEmpty());
}

TEST_F(ItemTest, BestKnownTitlesAndPlaceholders)
{
    auto book = make<LIBook>();
    book->setValue(Value("Ada Quill"), "author", false);
    EXPECT_EQ(book->bestKnownTitle(), "created by Ada Quill");
    EXPECT_EQ(book->bestKnownTitleWithMediumType(), "Book created by Ada Quill");
    auto coded = make<LIMovie>();
    coded->setValue(Value("9780306406157"), "ean", false);
    EXPECT_EQ(coded->bestKnownTitle(), "EAN 9780306406157");
    EXPECT_EQ(coded->valueForKey("bestAvailableTitleDuringLoading").string(), "9780306406157");
    EXPECT_EQ(make<LIMusic>()->bestKnownTitleWithMediumType(), "Music");

    auto placeholder = LIUnknownMedia::createWithLibrary(&library, "0036000291452");
    EXPECT_EQ(placeholder->numericIdentifier(), "0036000291452");
    EXPECT_EQ(placeholder->valueForKey("numericIdentifier").string(), "0036000291452");
    EXPECT_EQ(placeholder->bestKnownTitle(), "#0036000291452");
    EXPECT_FALSE(placeholder->isDraggable());
    EXPECT_TRUE(placeholder->isAtSomeStageInLookupProcess());
    EXPECT_TRUE(placeholder->imageDoesNotExist());
    EXPECT_EQ(placeholder->state(), 0);
    EXPECT_EQ(placeholder->valueForKey("lastLookupTime").toDouble(),
              placeholder->valueForKey("creationTime").toDouble());
    EXPECT_EQ(placeholder->library(), &library);
    EXPECT_FALSE(undo.canUndo());

    // Outside a lookup the base class hides its scanned number.
    auto done = make<LIBook>();
    done->setValue(Value("12345"), "numericIdentifier", false);
    EXPECT_EQ(done->valueForKey("numericIdentifier").string(), "12345");
    done->setValue(Value(0), "state", false);
    EXPECT_TRUE(done->valueForKey("numericIdentifier").isNil());
    EXPECT_EQ(done->storedValueForKey("numericIdentifier").string(), "12345");
}

TEST_F(ItemTest, AssociatedAddressesAreNormalisedAndOnlySafeOnesOpen)
{
    vltest::FakeWorkspace workspace;
    const QString file = vltest::testHome() + "/notes.txt";
    const QString program = vltest::testHome() + "/run.sh";
    const QString launcher = vltest::testHome() + "/app.desktop";
    for (const QString &path : {file, program, launcher}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    auto item = make<LIMedia>();
    struct Case {
        QString typed, stored;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"vellowick", "http://www.vellowick.com", true},
        {"example.org/page", "http://example.org/page", true},
        {"mailto:ada@example.com", "mailto:ada@example.com", true},
        {"https://example.com/a b", "https://example.com/a b", false},  // kept as typed, forms no URL
        {file, "file://" + file, true},
        {program, "file://" + program, false},
        {launcher, "file://" + launcher, false},
        {"javascript:alert(1)", "javascript:alert(1)", false},
        {"ftp://example.com/x", "ftp://example.com/x", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        workspace.opened.clear();
        item->setValue(Value(c.typed), "associatedURL", false);
        EXPECT_EQ(item->valueForKey("associatedURL").string(), c.stored);
        item->openAssociatedURL();
        EXPECT_EQ(workspace.opened.size(), c.opens ? 1 : 0);
    }
    item->setValue(Value(""), "associatedURL", false);
    EXPECT_TRUE(item->valueForKey("associatedURL").isNil());
    workspace.opened.clear();
    item->openAssociatedURL();
    EXPECT_TRUE(workspace.opened.isEmpty());
}

TEST_F(ItemTest, LoanAccessorsLendMoveAndEnd)
{
    auto item = make<LIBook>();
    // Ending the loan of an item that is not lent registers nothing.
    vltest::inPass([&] { item->setValueForKey(Value(), "loanBorrower"); });
    EXPECT_FALSE(undo.canUndo());

    vltest::inPass([&] { item->setValueForKey(Value("person-1"), "loanBorrowerRecord"); });
    ASSERT_EQ(library.people.size(), 1u);
    ASSERT_TRUE(item->loan());
    EXPECT_EQ(item->loanBorrower(), library.people[0]);
    EXPECT_EQ(item->valueForKey("loanBorrowerRecord").string(), "person-1");
    EXPECT_GE(library.loanChanges, 1);

    // The same person again finds the existing borrower.
    auto other = make<LIBook>();
    other->setLoanBorrowerRecord("person-1");
    EXPECT_EQ(library.people.size(), 1u);
    EXPECT_EQ(other->loanBorrower(), library.people[0]);

    // Moving the loan keeps the same loan object and starts it again.
    auto loan = std::dynamic_pointer_cast<FakeLoan>(item->loan());
    auto second = std::make_shared<FakeBorrower>("person-2");
    item->setLoanBorrower(second);
    EXPECT_EQ(item->loan(), loan);
    EXPECT_EQ(loan->borrower(), second);
    EXPECT_EQ(loan->resets, 1);

    item->setLoanDueDate(Value::date(5000));
    EXPECT_EQ(item->valueForKey("loanDueDate").dateValue(), 5000);

    int dueDateCalls = 0;
    auto watch = platform::observe(item, "loanDueDate", {}, [&](const platform::Change &) { ++dueDateCalls; });
    vltest::inPass([&] { item->setValueForKey(Value(), "loanBorrower"); });
    EXPECT_FALSE(item->loan());
    EXPECT_FALSE(loan->valid);
    EXPECT_GE(dueDateCalls, 1);  // loanDueDate follows loan
}
