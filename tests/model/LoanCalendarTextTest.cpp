// The loan calendar text: the writer byte for byte, escaping and folding, the reader with its
// fixtures, libical's reading of everything written, and the reminder mail.

#include "model/LIMedia.h"
#include "model/NSString-VCalEncoding.h"
#include "platform/foundation/Exception.h"
#include "support/FakeMailDelivery.h"
#include "support/ICalCheck.h"
#include "support/LoanFixture.h"
#include "support/LogCapture.h"

#include <QFile>

using platform::Value;

namespace {

const QString kCalendarID = QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA");

platform::Uuid fixedUuid(int n)
{
    return platform::Uuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

Value localDay(int y, int m, int d)
{
    return Value::date(double(QDateTime(QDate(y, m, d), QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch() - 978307200));
}

// Every calendar text the tests write passes through here: libical reads the same events.
void expectLibicalAgrees(const QString &text, LILibrary &library)
{
    const vltest::ICalReading reading = vltest::readWithLibical(text);
    ASSERT_TRUE(reading.parsed);
    EXPECT_EQ(reading.errors, 0);
    std::vector<std::shared_ptr<LILoan>> loans;
    for (const auto &b : library.borrowers())
        for (const auto &loan : b->loans())
            if (text.contains(loan->media()->identifier().toString()))
                loans.push_back(loan);
    ASSERT_EQ(reading.events.size(), loans.size());
    for (std::size_t i = 0; i < loans.size(); ++i) {
        const LILoan &loan = *loans[i];
        const vltest::ICalEvent &e = reading.events[i];
        EXPECT_EQ(e.uid, loan.media()->identifier().toString());
        EXPECT_TRUE(e.startIsDate);
        EXPECT_EQ(e.start, QDateTime::fromSecsSinceEpoch(qint64(loan.dueDateSeconds()) + 978307200).date());
        EXPECT_EQ(e.summary, loan.media()->valueForKey(QStringLiteral("title")).toString());
        EXPECT_EQ(e.description, loan.notes());
    }
}

class CalendarText : public LoanFixture {
protected:
    void SetUp() override
    {
        LoanFixture::SetUp();
        library->setCalendarUUIDString(kCalendarID);
    }

    // Jane (a default borrower) has one declined loan with an emoji at a fold, Lee two: a book
    // with a comma in its title, long notes, a sent and confirmed reminder and a kept alarm, and
    // a movie without notes.
    void makeSmallLibrary()
    {
        auto book = item(QStringLiteral("Dune, Messiah"));
        book->setIdentifier(fixedUuid(1));
        auto movie = item<LIMovie>(QStringLiteral("Heat \"Director's Cut\""));
        movie->setIdentifier(fixedUuid(2));
        auto other = item(QStringLiteral("Kafka; Letters\\Diaries"));
        other->setIdentifier(fixedUuid(3));
        library->recomputeASINs();

        janeLoan = lend(other, "jane");
        janeLoan->setDueDate(localDay(2026, 6, 15));
        // The fold 60 units from the end falls between the emoji's two halves.
        janeLoan->setValueForKey(Value(QStringLiteral("Note 📚") + QString(59, QLatin1Char('x'))),
                                 QStringLiteral("notes"));
        janeLoan->setDeclinedReminder(true);

        bookLoan = lend(book, "lee");
        bookLoan->setDueDate(localDay(2026, 6, 8));
        bookLoan->setValueForKey(
            Value(QString(10, QLatin1Char('a')) + QString(60, QLatin1Char('b')) + QString(60, QLatin1Char('c'))),
            QStringLiteral("notes"));
        bookLoan->setSentReminder(true);
        bookLoan->setConfirmedReminder(true);
        bookLoan->takeAdditionalCalendarInfo(
            QStringLiteral("BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nDESCRIPTION:Due\r\nEND:VALARM\r\n"));

        movieLoan = lend(movie, "lee");
        movieLoan->setDueDate(localDay(2026, 6, 30));
    }

    std::shared_ptr<LILoan> janeLoan, bookLoan, movieLoan;
};

QString fixture(const char *name)
{
    QFile f(QStringLiteral(VL_FIXTURES_DIR "/calendar/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll());
}

}  // namespace

TEST(VCalEncoding, EscapesThenFoldsFromTheEnd)
{
    EXPECT_EQ(vcalEncoded(QStringLiteral("Dune, Messiah")), QStringLiteral("Dune\\, Messiah"));
    EXPECT_EQ(vcalEncoded(QStringLiteral("a;b\"c\\d\ne")), QStringLiteral("a\\;b\\\"c\\\\d\\ne"));
    const QString a = QString(10, 'a'), b = QString(60, 'b'), c = QString(60, 'c');
    EXPECT_EQ(vcalEncoded(a + b + c), a + "\r\n " + b + "\r\n " + c);
    EXPECT_EQ(vcalEncoded(QString(60, 'x')), QString(60, 'x'));
    // A cut between the halves of a pair moves in front of the pair.
    const QString emoji = QStringLiteral("📚");
    EXPECT_EQ(vcalEncoded(emoji + QString(59, 'x')), emoji + QString(59, 'x'));  // nothing left in front
    EXPECT_EQ(vcalEncoded(QStringLiteral("z") + emoji + QString(59, 'x')),
              QStringLiteral("z\r\n ") + emoji + QString(59, 'x'));

    EXPECT_EQ(vcalDecoded(QStringLiteral("a\\, b\\nc\\\\d\\;")), QStringLiteral("a, b\nc\\d;"));
    EXPECT_EQ(vcalDecoded(QStringLiteral("end\\")), QStringLiteral("end"));
    EXPECT_EQ(vcalDecoded(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST_F(CalendarText, ASmallLibraryIsWrittenByteForByte)
{
    makeSmallLibrary();
    const QString calendar = library->generateVCALAsExportToBorrower(nullptr);
    const QString exported = library->generateVCALAsExportToBorrower(borrower("lee").get());
    EXPECT_EQ(calendar, fixture("library-loans.ics"));
    EXPECT_EQ(exported, fixture("export-lee.ics"));
    expectLibicalAgrees(calendar, *library);
    expectLibicalAgrees(exported, *library);
    for (const QString &line : calendar.split(QStringLiteral("\r\n")))
        EXPECT_FALSE(line.contains(QLatin1Char('\n')));
}

TEST_F(CalendarText, AttendeeNamesAreEscapedAndLibicalKeepsTheirBackslashes)
{
    book.people[1].lastName = QStringLiteral("Borrower, Jr.");
    const auto loan = lend(item(QStringLiteral("Dune")), "lee");
    const QString text = library->generateVCALAsExportToBorrower(nullptr);
    EXPECT_TRUE(text.contains(QStringLiteral("ATTENDEE;CN=\"Lee Borrower\\, Jr.\":mailto:lee@example.org\r\n")));
    const auto reading = vltest::readWithLibical(text);
    ASSERT_EQ(reading.events.size(), 1u);
    // Kept as written: the file format and our reader rely on the escaped form.
    EXPECT_EQ(reading.events[0].attendeeCN, QStringLiteral("Lee Borrower\\, Jr."));
    expectLibicalAgrees(text, *library);
}

TEST_F(CalendarText, ReadingBackJoinsFoldsAndKeepsTheAlarm)
{
    makeSmallLibrary();
    const QString notes = bookLoan->notes();
    const QString janeNotes = janeLoan->notes();
    const QString text = library->generateVCALAsExportToBorrower(nullptr);
    bookLoan->setValueForKey(Value(), QStringLiteral("notes"));
    janeLoan->setValueForKey(Value(), QStringLiteral("notes"));
    bookLoan->takeAdditionalCalendarInfo({});
    LILoan::parseVCalInfo(text, *library, true);
    EXPECT_EQ(bookLoan->notes(), notes);
    EXPECT_EQ(janeLoan->notes(), janeNotes);
    EXPECT_TRUE(bookLoan->sentReminder());
    EXPECT_TRUE(bookLoan->confirmedReminder());
    EXPECT_TRUE(janeLoan->declinedReminder());
    EXPECT_EQ(bookLoan->additionalCalendarInfo(),
              QStringLiteral("BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nDESCRIPTION:Due\r\nEND:VALARM\r\n"));
    // Written again, the alarm stands just before the end of its event.
    const QString again = library->generateVCALAsExportToBorrower(nullptr);
    EXPECT_TRUE(again.contains(QStringLiteral("DESCRIPTION:Due\r\nEND:VALARM\r\nEND:VEVENT\r\n")));
    EXPECT_TRUE(undo->isUndoRegistrationEnabled());
    EXPECT_TRUE(movieLoan->isValid() && bookLoan->isValid() && janeLoan->isValid());
}

// One fixture per case: a calendar of this library with one event for the book (00..01),
// changed as a calendar program or a damaged file would have it.
TEST_F(CalendarText, TheReaderTakesEachFixtureAsItShould)
{
    struct Outcome {
        const char *name;
        QString text;
        QDate due;  // invalid: unchanged
        QString notes;
        bool confirmed, declined, sent;
        bool movieStillLent;  // the movie's event is not in the text
        QString kept;
        QString logLine;
    };
    const QString head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-RELCALID:" + kCalendarID + "\r\n";
    const QString uid = "UID:" + fixedUuid(1).toString() + "\r\n";
    auto event = [&](const QString &lines) {
        return head + "BEGIN:VEVENT\r\n" + uid + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    const std::vector<Outcome> cases = {
        {"alarm",
         event("DTSTART;VALUE=DATE:20260610\r\nBEGIN:VALARM\r\nTRIGGER:-P1D\r\nEND:VALARM\r\n"),
         {2026, 6, 10},
         "",
         false,
         false,
         false,
         false,
         "BEGIN:VALARM\r\nTRIGGER:-P1D\r\nEND:VALARM\r\n",
         ""},
        {"accepted",
         event("DTSTART;VALUE=DATE:20260608\r\nDESCRIPTION:n\r\nATTENDEE;CN=\"Lee\";PARTSTAT=ACCEPTED:mailto:lee@"
               "example.org\r\n"),
         {},
         "n",
         true,
         false,
         false,
         false,
         "",
         ""},
        {"declined and sent",
         event("ATTENDEE;PARTSTAT=DECLINED;CN=\"Lee\":mailto:x\r\nORGANIZER;CN=\"Kim\":mailto:k\r\n"),
         {},
         "",
         false,
         true,
         true,
         false,
         "",
         ""},
        {"no DESCRIPTION clears the notes",
         event("DTSTART;VALUE=DATE:20260608\r\n"),
         {},
         "",
         false,
         false,
         false,
         false,
         "",
         ""},
        {"continuation lines",
         event("DESCRIPTION:first\r\n  half\\, \r\n second\r\nX-KEPT;A=1:long\r\n  value\r\n"),
         {},
         "first half, second",
         false,
         false,
         false,
         false,
         "X-KEPT;A=1:long\r\n  value\r\n",
         ""},
        {"DTSTART with a time keeps the due date",
         event("DTSTART:20260701T100000Z\r\nDESCRIPTION:t\r\n"),
         {},
         "t",
         false,
         false,
         false,
         false,
         "",
         ""},
        {"LF-only",
         QString(event("DTSTART;VALUE=DATE:20260611\r\nDESCRIPTION:lf\r\n")).replace("\r\n", "\n"),
         {2026, 6, 11},
         "lf",
         false,
         false,
         false,
         false,
         "",
         ""},
        {"another RELCALID ends nothing",
         QString(event("DESCRIPTION:o\r\n")).replace(kCalendarID, "OTHER-CALENDAR"),
         {},
         "o",
         false,
         false,
         false,
         true,
         "",
         ""},
        // The calendar is this library's and whole: the loans without events end.
        {"unknown UID",
         QString(event("DESCRIPTION:u\r\n")).replace(fixedUuid(1).toString(), fixedUuid(77).toString()),
         {},
         "orig",
         false,
         false,
         false,
         false,
         "",
         "VCAL file contains UID that matches no existing loan"},
        {"no VEVENT ends nothing", head + "END:VCALENDAR\r\n", {}, "orig", false, false, false, true, "", ""},
        {"empty", "", {}, "orig", false, false, false, true, "", ""},
        {"truncated ends nothing",
         event("DESCRIPTION:tr\r\n").left(event("DESCRIPTION:tr\r\n").size() - 15),
         {},
         "tr",
         false,
         false,
         false,
         true,
         "",
         ""},
    };
    auto book = item(QStringLiteral("Dune"));
    book->setIdentifier(fixedUuid(1));
    auto movie = item<LIMovie>(QStringLiteral("Heat"));
    library->recomputeASINs();
    for (const Outcome &c : cases) {
        SCOPED_TRACE(c.name);
        vltest::clearCapturedLog();
        library->setCalendarUUIDString(kCalendarID);
        const auto bookLoan = lend(book, "lee");
        const auto movieLoan = lend(movie, "lee");
        bookLoan->setDueDate(localDay(2026, 6, 8));
        bookLoan->setValueForKey(Value("orig"), QStringLiteral("notes"));
        const QDate before = localDue(*bookLoan).date();
        undo->removeAllActions();

        LILoan::parseVCalInfo(c.text, *library, true);
        EXPECT_EQ(localDue(*bookLoan).date(), c.due.isValid() ? c.due : before);
        EXPECT_EQ(bookLoan->notes(), c.notes);
        EXPECT_EQ(bookLoan->confirmedReminder(), c.confirmed);
        EXPECT_EQ(bookLoan->declinedReminder(), c.declined);
        EXPECT_EQ(bookLoan->sentReminder(), c.sent);
        EXPECT_EQ(movieLoan->isValid(), c.movieStillLent);
        EXPECT_EQ(bookLoan->additionalCalendarInfo(), c.kept);
        if (!c.logLine.isEmpty())
            EXPECT_TRUE(vltest::capturedLogContains(c.logLine));
        EXPECT_TRUE(undo->isUndoRegistrationEnabled());
        EXPECT_FALSE(undo->canUndo()) << "the read registers no undo";
        bookLoan->invalidate();
        movieLoan->invalidate();
        undo->removeAllActions();
    }
}

TEST_F(CalendarText, WithoutOverrideOnlyTheCalendarIDAndKeptLinesAreTaken)
{
    const auto book = item(QStringLiteral("Dune"));
    const auto loan = lend(book, "lee");
    loan->setValueForKey(Value("mine"), QStringLiteral("notes"));
    library->setCalendarUUIDString({});
    const QString text =
        "BEGIN:VCALENDAR\r\nX-WR-RELCALID:FROM-FILE\r\nBEGIN:VEVENT\r\nUID:" + book->identifier().toString() +
        "\r\nDESCRIPTION:theirs\r\nX-COLOR:red\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    LILoan::parseVCalInfo(text, *library, false);
    EXPECT_EQ(library->calendarUUIDString(), QStringLiteral("FROM-FILE"));
    EXPECT_EQ(loan->notes(), QStringLiteral("mine"));
    EXPECT_EQ(loan->additionalCalendarInfo(), QStringLiteral("X-COLOR:red\r\n"));
}

TEST_F(CalendarText, ALocallyChangedLoanIsNeitherOverriddenNorEnded)
{
    const auto book = item(QStringLiteral("Dune"));
    const auto movie = item<LIMovie>(QStringLiteral("Heat"));
    const auto bookLoan = lend(book, "lee");
    const auto movieLoan = lend(movie, "lee");
    const QString text = library->generateVCALAsExportToBorrower(nullptr).replace(movie->identifier().toString(),
                                                                                  fixedUuid(55).toString());
    LILoan::trackLoanChangesForICalIntegration();
    bookLoan->setValueForKey(Value("changed here"), QStringLiteral("notes"));
    movieLoan->setValueForKey(Value("changed here too"), QStringLiteral("notes"));
    LILoan::parseVCalInfo(text, *library, true);
    EXPECT_EQ(bookLoan->notes(), QStringLiteral("changed here"));
    EXPECT_TRUE(movieLoan->isValid());
    LILoan::discardLoanChangesForICalIntegration();
    LILoan::parseVCalInfo(text, *library, true);
    EXPECT_TRUE(bookLoan->notes().isEmpty());
    EXPECT_FALSE(movieLoan->isValid()) << "its event was deleted";
}

TEST_F(CalendarText, UndoRegistrationComesBackWhenTheReadFails)
{
    const auto book = item(QStringLiteral("Dune"));
    const auto loan = lend(book, "lee");
    auto failing = platform::observe(loan, QStringLiteral("notes"), {}, [](const platform::Change &) {
        throw platform::Exception(QStringLiteral("TestException"), QStringLiteral("observer failed"));
    });
    const QString text = library->generateVCALAsExportToBorrower(nullptr).replace(
        QStringLiteral("SEQUENCE:1"), QStringLiteral("DESCRIPTION:new\r\nSEQUENCE:1"));
    EXPECT_THROW(LILoan::parseVCalInfo(text, *library, true), platform::Exception);
    EXPECT_TRUE(undo->isUndoRegistrationEnabled());
}

TEST_F(CalendarText, TheReminderMailCarriesTheBorrowersCalendar)
{
    vltest::FakeMailDelivery mail;
    const auto movie = item<LIMovie>(QStringLiteral("Heat"));
    const auto loan = lend(movie, "lee");
    loan->setDueDate(localDay(2030, 3, 22));  // a Friday
    library->setCalendarUUIDString(kCalendarID);
    loan->sendReminder();
    ASSERT_EQ(mail.sent.size(), 1u);
    const platform::MailMessage &m = mail.sent.front();
    EXPECT_EQ(m.fromName, QStringLiteral("Kim Reader"));
    EXPECT_EQ(m.fromAddress, QStringLiteral("kim@home.example"));
    EXPECT_EQ(m.toName, QStringLiteral("Lee Borrower"));
    EXPECT_EQ(m.toAddress, QStringLiteral("lee@example.org"));
    EXPECT_EQ(m.subject, QStringLiteral("Vellowick Library Reminder: Heat"));
    EXPECT_EQ(
        m.body,
        QStringLiteral("This is a reminder from Kim Reader's Vellowick Library: You have borrowed the movie \"Heat\", "
                       "which is due to be returned on Friday, March 22.\n\nClick on this attachment to update "
                       "your current loans in iCal:\n"));
    EXPECT_EQ(m.attachmentFileName, QStringLiteral("Kim Reader's Library.ics"));
    const QString attachment = QString::fromUtf8(m.attachment);
    EXPECT_TRUE(attachment.startsWith(QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:PUBLISH\r\n")));
    EXPECT_TRUE(attachment.contains(
        QStringLiteral("SEQUENCE:1\r\nORGANIZER;CN=\"Kim Reader\":mailto:kim@home.example\r\nEND:VEVENT")));
    expectLibicalAgrees(attachment, *library);
    EXPECT_TRUE(loan->sentReminder());
    EXPECT_EQ(loan->remindBeforeDays(), -2);
    EXPECT_FALSE(loan->isReminderDue());
    // A new due date brings the default lead back.
    loan->setDueDate(localDay(2030, 3, 29));
    EXPECT_EQ(loan->remindBeforeDays(), 2);
}

TEST_F(CalendarText, AFailingSendmailIsLoggedAsAFailedDelivery)
{
    const QString script = vltest::testHome() + QStringLiteral("/sendmail");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\ncat > /dev/null\nexit 1\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    platform::SystemMailDelivery delivery;
    delivery.sendmailPath = script;
    platform::MailDelivery *previous = platform::MailDelivery::setShared(&delivery);
    const auto loan = lend(item(QStringLiteral("Dune")), "lee");
    loan->sendReminder();
    platform::MailDelivery::setShared(previous);
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("sendmail failed")));
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("Mail delivery failed")));
    EXPECT_TRUE(loan->sentReminder());
    EXPECT_EQ(loan->remindBeforeDays(), -2);
}

TEST_F(CalendarText, AFailedOrImpossibleReminderIsLoggedAndStillCounts)
{
    vltest::FakeMailDelivery mail;
    mail.succeeds = false;
    const auto loan = lend(item(QStringLiteral("Dune")), "lee");
    loan->sendReminder();
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("Mail delivery failed")));
    EXPECT_TRUE(loan->sentReminder());
    EXPECT_FALSE(loan->isReminderDue());

    // Max has no address: nothing is sent, and his calendar line has an empty address.
    vltest::clearCapturedLog();
    const auto maxLoan = lend(item(QStringLiteral("Emma")), "max");
    maxLoan->sendReminder();
    EXPECT_EQ(mail.sent.size(), 1u);
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("Mail delivery failed")));
    EXPECT_TRUE(library->generateVCALAsExportToBorrower(nullptr).contains(
        QStringLiteral("ATTENDEE;CN=\"Max Other\":mailto:\r\n")));
}

TEST_F(CalendarText, WithoutAnAddressOfTheirOwnTheUserSendsWithoutSender)
{
    vltest::FakeMailDelivery mail;
    book.people[0].emails.clear();
    const auto loan = lend(item(QStringLiteral("Dune")), "lee");
    loan->sendReminder();
    ASSERT_EQ(mail.sent.size(), 1u);
    EXPECT_TRUE(mail.sent[0].fromAddress.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(mail.sent[0].attachment)
                    .contains(QStringLiteral("ORGANIZER;CN=\"Kim Reader\":mailto:\r\nEND:VEVENT")));
}
