// Borrowers and loans: due dates on the test clock in several zones, reminders, undo, the badge,
// the sentence, default borrowers, deleted people, pictures and the library file round trip.

#include "model/LILibraryFile.h"
#include "model/LIMedia.h"
#include "model/VQStringForDisplayWithCountAndColors.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LoanFixture.h"
#include "support/TimeZone.h"

#include <QBuffer>
#include <QDir>

using platform::Value;

namespace {

class Loans : public LoanFixture {};

Value localDate(int y, int m, int d, int h = 12)
{
    return Value::date(double(QDateTime(QDate(y, m, d), QTime(h, 0), Qt::LocalTime).toSecsSinceEpoch() - 978307200));
}

}  // namespace

TEST_F(Loans, ANewLoanIsDueAWeekLaterAtTheSameClockTimeInEveryZone)
{
    struct Case {
        const char *zone;
        QDate lent;
        QDate due;
    };
    // Berlin and New York change to summer time inside the week.
    const Case cases[] = {{"UTC", {2026, 1, 30}, {2026, 2, 6}},
                          {"Europe/Berlin", {2026, 3, 25}, {2026, 4, 1}},
                          {"America/New_York", {2026, 3, 5}, {2026, 3, 12}},
                          {"Asia/Tokyo", {2026, 1, 30}, {2026, 2, 6}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        vltest::ScopedTimeZone zone(c.zone);
        setLocalNow(c.lent.year(), c.lent.month(), c.lent.day(), 15);
        const auto book = item(QStringLiteral("Dune"));
        const auto loan = lend(book, "lee");
        ASSERT_TRUE(loan && loan->isValid());
        EXPECT_EQ(localDue(*loan).date(), c.due);
        EXPECT_EQ(localDue(*loan).time(), QTime(15, 0));
        EXPECT_EQ(loan->remindBeforeDays(), 2);
        EXPECT_EQ(book->loan(), loan);
        EXPECT_EQ(loan->borrower()->loans().size(), 1u);

        // The reminder is due from two days before the due day on.
        setLocalNow(c.due.addDays(-3).year(), c.due.addDays(-3).month(), c.due.addDays(-3).day(), 23, 59);
        EXPECT_FALSE(loan->isReminderDue());
        setLocalNow(c.due.addDays(-2).year(), c.due.addDays(-2).month(), c.due.addDays(-2).day(), 0, 1);
        EXPECT_TRUE(loan->isReminderDue());
        loan->setValueForKey(Value(-1), QStringLiteral("remindBeforeDays"));
        EXPECT_FALSE(loan->isReminderDue());
        loan->invalidate();
    }
}

TEST_F(Loans, AOneDayChangeWithItsFlagResetsIsOneUndoStep)
{
    const auto loan = lend(item(QStringLiteral("Dune")), "lee");
    vltest::inPass([&] {
        loan->setSentReminder(true);
        loan->setConfirmedReminder(true);
    });
    const Value due = loan->dueDate();
    const int steps = undo->undoCount();

    // Another time on the same day changes nothing and registers nothing.
    vltest::inPass([&] { loan->setDueDate(Value::date(due.dateValue() + 60)); });
    EXPECT_EQ(loan->dueDate(), due);
    EXPECT_EQ(undo->undoCount(), steps);
    EXPECT_TRUE(loan->sentReminder());

    vltest::inPass([&] { loan->setDueDate(Value::date(due.dateValue() + 86400)); });
    EXPECT_FALSE(loan->sentReminder());
    EXPECT_FALSE(loan->confirmedReminder());
    EXPECT_EQ(undo->undoCount(), steps + 1);

    undo->undo();
    EXPECT_EQ(loan->dueDate(), due);
    EXPECT_TRUE(loan->sentReminder());
    EXPECT_TRUE(loan->confirmedReminder());
    undo->redo();
    EXPECT_EQ(loan->dueDate().dateValue(), due.dateValue() + 86400);
    EXPECT_FALSE(loan->sentReminder());

    EXPECT_THROW(loan->setDueDate(Value()), platform::Exception);
}

TEST_F(Loans, AnsweringTheInvitationKeepsOneAnswer)
{
    const auto loan = lend(item(QStringLiteral("Dune")), "lee");
    loan->setDeclinedReminder(true);
    loan->setConfirmedReminder(true);
    EXPECT_TRUE(loan->confirmedReminder());
    EXPECT_FALSE(loan->declinedReminder());
    loan->setDeclinedReminder(true);
    EXPECT_FALSE(loan->confirmedReminder());
    EXPECT_TRUE(loan->declinedReminder());
}

TEST_F(Loans, TheBadgeTurnsRedForAnOverdueLoanAndCountsLoans)
{
    const auto loan = lend(item(QStringLiteral("Dune")), "lee");
    const auto lee = loan->borrower();
    const QColor yellow = QColor::fromRgbF(1.0f, 0.823f, 0.0f, 1.0f);
    EXPECT_EQ(lee->nameAndCount()->count(), 1u);
    EXPECT_EQ(*lee->nameAndCount()->countBackgroundColor(), yellow);
    EXPECT_EQ(lee->nameAndCount()->string(), QStringLiteral("Lee Borrower"));

    loan->setDueDate(Value::date(platform::RunLoop::main().now() - 86400));
    EXPECT_EQ(*lee->nameAndCount()->countBackgroundColor(), QColor(Qt::red));
    EXPECT_EQ(*lee->nameAndCount()->countTextColor(), QColor(Qt::white));

    loan->invalidate();
    EXPECT_EQ(lee->nameAndCount()->count(), 0u);
    EXPECT_EQ(*lee->nameAndCount()->countBackgroundColor(), yellow);
}

TEST_F(Loans, LendingAgainToTheSameBorrowerChangesNothing)
{
    const auto book = item(QStringLiteral("Dune"));
    const auto loan = lend(book, "lee");
    const int steps = undo->undoCount();
    EXPECT_EQ(lend(book, "lee"), loan);
    EXPECT_EQ(undo->undoCount(), steps);
    EXPECT_EQ(loan->borrower()->loans().size(), 1u);
}

TEST_F(Loans, LendingReturningAndMovingAreUndoable)
{
    const auto book = item(QStringLiteral("Dune"));
    const auto loan = lend(book, "lee");
    const auto lee = borrower("lee");
    undo->undo();
    EXPECT_EQ(book->loan(), nullptr);
    EXPECT_FALSE(loan->isValid());
    EXPECT_TRUE(lee->loans().empty());
    undo->redo();
    EXPECT_EQ(book->loan(), loan);
    EXPECT_TRUE(loan->isValid());
    ASSERT_EQ(lee->loans().size(), 1u);

    vltest::inPass([&] { loan->setValueForKey(Value("with a bookmark"), QStringLiteral("notes")); });
    // Moving the item to another borrower keeps the loan with its notes and due date.
    const Value due = loan->dueDate();
    vltest::inPass([&] { book->setLoanBorrower(borrower("jane")); });
    EXPECT_EQ(book->loan(), loan);
    EXPECT_EQ(loan->borrower(), borrower("jane"));
    EXPECT_TRUE(lee->loans().empty());
    EXPECT_EQ(loan->notes(), QStringLiteral("with a bookmark"));
    EXPECT_EQ(loan->dueDate(), due);
    undo->undo();
    EXPECT_EQ(loan->borrower(), lee);
    EXPECT_EQ(lee->loans().size(), 1u);
    EXPECT_TRUE(borrower("jane")->loans().empty());

    vltest::inPass([&] { loan->invalidate(); });
    EXPECT_EQ(book->loan(), nullptr);
    undo->undo();
    EXPECT_EQ(book->loan(), loan);
    EXPECT_TRUE(loan->isValid());
    undo->undo();
    EXPECT_TRUE(loan->notes().isEmpty());
}

TEST_F(Loans, EveryChangeReachesTheLibraryAndTheTrackingSet)
{
    int posts = 0;
    auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        LILibrary::LILibraryDidChange, static_cast<const void *>(library.get()),
        [&](const platform::Notification &) { ++posts; });
    const auto loan = lend(item(QStringLiteral("Dune")), "lee");
    library->setLoansChanged(false);
    posts = 0;
    LILoan::trackLoanChangesForICalIntegration();
    EXPECT_FALSE(LILoan::isLocallyChanged(*loan));
    loan->setValueForKey(Value("n"), QStringLiteral("notes"));
    EXPECT_TRUE(library->loansChanged());
    EXPECT_GT(posts, 0);
    EXPECT_TRUE(LILoan::isLocallyChanged(*loan));
    LILoan::discardLoanChangesForICalIntegration();
    EXPECT_FALSE(LILoan::isLocallyChanged(*loan));
    observation.remove();
}

TEST_F(Loans, TheSentenceNamesKindBorrowerAndDay)
{
    const auto movie = item<LIMovie>(QStringLiteral("Heat"));
    const auto loan = lend(movie, "lee");
    loan->setDueDate(localDate(2027, 3, 22));
    EXPECT_EQ(loan->descriptiveString(),
              QStringLiteral("This movie is currently checked out by Lee Borrower.\nIt is due back on March 22nd."));
    const std::pair<int, const char *> suffixes[] = {{1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},  {11, "th"},
                                                     {12, "th"}, {13, "th"}, {21, "st"}, {23, "rd"}, {31, "st"}};
    for (const auto &[day, suffix] : suffixes) {
        loan->setDueDate(localDate(2027, 1, day));
        EXPECT_TRUE(
            loan->descriptiveString().endsWith(QStringLiteral("January %1%2.").arg(day).arg(QLatin1String(suffix))));
    }
    loan->invalidate();
    EXPECT_TRUE(loan->descriptiveString().isNull());
}

TEST_F(Loans, DefaultBorrowersShareTheUsersLastNameOrOrganisation)
{
    std::vector<QString> names;
    for (const auto &b : LIBorrowingUser::defaultBorrowersInLibrary(library.get()))
        names.push_back(b->name());
    EXPECT_EQ(names, (std::vector<QString>{"Jane Reader", "Max Other"}));

    book.people[0].lastName.clear();
    book.people[0].organization.clear();
    EXPECT_TRUE(LIBorrowingUser::defaultBorrowersInLibrary(library.get()).empty());
    EXPECT_EQ(LIBorrowingUser::libraryUsersEmailAddress(), QStringLiteral("kim@home.example"));
}

TEST_F(Loans, NamesAndOrderingFollowTheAddressBook)
{
    using P = platform::Person;
    auto name = [](const char *first, const char *last, const char *org) {
        P p;
        p.firstName = QString::fromUtf8(first);
        p.lastName = QString::fromUtf8(last);
        p.organization = QString::fromUtf8(org);
        return LIBorrowingUser::humanReadableNameFromAddressBookRecord(p);
    };
    EXPECT_EQ(name("Ann", "Lee", "Org"), QStringLiteral("Ann Lee"));
    EXPECT_EQ(name("Ann", "", "Org"), QStringLiteral("Ann"));
    EXPECT_EQ(name("", "Lee", "Org"), QStringLiteral("Lee"));
    EXPECT_EQ(name("", "", "Org"), QStringLiteral("Org"));
    EXPECT_EQ(name("", "", ""), QStringLiteral("no name"));

    const auto jane = borrower("jane");  // Jane Reader
    const auto max = borrower("max");    // Max Other
    EXPECT_LT(jane->compareName(*max), 0);
    book.firstNameFirst = false;
    EXPECT_GT(jane->compareName(*max), 0);
}

TEST_F(Loans, APersonGoneFromTheAddressBookIsADeletedUser)
{
    const auto gone = borrower("nobody-here");
    const auto loan = lend(item(QStringLiteral("Dune")), "nobody-here");
    EXPECT_EQ(gone->name(), QStringLiteral("Deleted User"));
    EXPECT_TRUE(gone->preferredEmailAddress().isNull());
    EXPECT_EQ(gone->image().size(), QSize(32, 32));
    EXPECT_EQ(gone->loans().size(), 1u);
    EXPECT_THROW(gone->setValueForKey(Value("x"), QStringLiteral("name")), platform::Exception);
}

TEST_F(Loans, APersonsPictureIsFramedAtTheSourceListSize)
{
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    book.people[1].pictureData = png;
    const auto lee = borrower("lee");
    const QImage large = lee->image();
    ASSERT_EQ(large.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(large.pixel(0, 0)), 0) << "outside the rounded corner";
    EXPECT_EQ(QColor(large.pixel(16, 16)), QColor(Qt::blue));
    platform::UserDefaults::standard().setBool(true, QStringLiteral("LISourceIconIsSmallPreference"));
    EXPECT_EQ(lee->image().size(), QSize(20, 20));
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("LISourceIconIsSmallPreference"));

    // Without a picture: the generic one, the female one for a common female first name.
    EXPECT_NE(borrower("jane")->image(), borrower("max")->image());
}

TEST_F(Loans, TheLibraryFileKeepsBorrowersAndLoansAndDropsALoanOfAMissingItem)
{
    vltest::ScopedTimeZone zone("Asia/Tokyo");
    const auto book = item(QStringLiteral("Dune"));
    const auto movie = item<LIMovie>(QStringLiteral("Heat"));
    const auto loan = lend(book, "lee");
    loan->setDueDate(localDate(2026, 7, 9, 23));
    loan->setValueForKey(Value(QStringLiteral("Emoji 📚; & <b>")), QStringLiteral("notes"));
    loan->setValueForKey(Value(5), QStringLiteral("remindBeforeDays"));
    lend(movie, "jane");
    borrower("sam");
    const QString folder = library->directoryPath();
    QDir().mkpath(folder);
    QByteArray data = LILibraryFile::xmlData(*library);
    // Jane's loan now names an item the file does not hold.
    data.replace(movie->identifier().toString().toLatin1() + "\" reminder",
                 QByteArray("00000000-0000-4000-8000-000000000001\" reminder"));
    ASSERT_TRUE(LILibraryFile::writeLibraryFile(folder, data));

    undo->removeAllActions();
    library.reset();
    LILibrary::flushSharedLibraryReference();
    makeLibrary();
    QStringList ids;
    for (const auto &b : library->borrowers())
        ids << b->uniqueID();
    // The new library began with the user's default borrowers.
    ASSERT_EQ(ids, (QStringList{"jane", "max", "lee", "sam"}));
    const auto lee = library->borrowers()[2];
    EXPECT_EQ(lee->uniqueID(), QStringLiteral("lee"));
    EXPECT_EQ(lee->name(), QStringLiteral("Lee Borrower"));
    ASSERT_EQ(lee->loans().size(), 1u);
    const auto read = lee->loans()[0];
    EXPECT_TRUE(read->isValid());
    ASSERT_TRUE(read->media());
    EXPECT_EQ(read->media()->identifier(), book->identifier());
    EXPECT_EQ(read->media()->loan(), read);
    EXPECT_EQ(localDue(*read).date(), QDate(2026, 7, 9));
    EXPECT_EQ(read->notes(), QStringLiteral("Emoji 📚; & <b>"));
    EXPECT_EQ(read->remindBeforeDays(), 5);
    EXPECT_TRUE(library->borrowers()[0]->loans().empty()) << "the loan of the missing item is dropped";
    EXPECT_FALSE(library->isDirty());
    EXPECT_FALSE(library->loansChanged());
    EXPECT_FALSE(undo->canUndo());
    // Written again, Lee's borrower element is the same bytes.
    const qsizetype from = data.indexOf("<borrower id=\"lee\"");
    const QByteArray leeElement = data.mid(from, data.indexOf("</borrower>", from) - from);
    ASSERT_GT(leeElement.size(), 40);
    EXPECT_TRUE(LILibraryFile::xmlData(*library).contains(leeElement));
}
