// The loan calendar file: when it is written and read, the calendar program's requests, the
// 10-second protection of local changes, and the activity handlers.

#include "exchange/LILoanCalendar.h"
#include "model/LILibraryFile.h"
#include "platform/foundation/Paths.h"
#include "support/FakeCalendarAppBridge.h"
#include "support/FakeSyncService.h"
#include "support/ICalCheck.h"
#include "support/LoanFixture.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>

using platform::Value;

namespace {

// Runs each test with a fake calendar program, which is not running unless the test says so, and
// with helpers that read and change the calendar file as that program would.
class CalendarFile : public LoanFixture {
protected:
    void SetUp() override
    {
        LoanFixture::SetUp();
        // The request to create a calendar is made once per process, so without this reset the
        // outcome would depend on which test ran before.
        LILoanCalendar::resetCreationRequested();
        path = LILibrary::_calendarPath();
    }
    // The calendar file, which libical must read whole whenever it holds a calendar.
    QString read() const
    {
        // A missing file gives an empty string, so a test that must tell missing from empty checks
        // for the file itself.
        QFile f(path);
        const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        if (text.startsWith(QStringLiteral("BEGIN:VCALENDAR")))
            EXPECT_TRUE(vltest::libicalReadsAllEvents(text));
        return text;
    }
    // The calendar program saves the file later than anything seen so far.
    void editInCalendarProgram(const QString &text, int secondsLater = 60)
    {
        // Replaces the whole file and sets its modification time by hand. The folder must exist
        // already. A negative secondsLater makes the file older than the present.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        f.close();
        // Set explicitly, because a write straight after the library's own could get the same time
        // and would then not count as newer.
        const QDateTime when = QDateTime::currentDateTime().addSecs(secondsLater);
        // The time is set after the contents have been closed, so that writing them cannot change
        // it again. ReadWrite opens the file without emptying it.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // Moves the main run loop on by the given seconds, which brings delayed work due without real
    // waiting.
    static void advance(double seconds) { platform::RunLoop::main().advance(seconds); }

    vltest::FakeCalendarAppBridge calendarProgram;
    QString path;
};

}  // namespace

TEST_F(CalendarFile, WithoutTheCalendarProgramTheFileIsWrittenAtOnceInUTF8)
{
    const auto book = item(QStringLiteral("Война и мир 📚"));
    const auto loan = lend(book, "lee");
    LILoanCalendar::_writeCalendar(*library);
    EXPECT_TRUE(vltest::capturedLogContains(library->description() + QStringLiteral(" _writeCalendar")));
    const QString text = read();
    // The file is the export for no particular borrower, so it holds the loans of the whole
    // library.
    EXPECT_EQ(text, library->generateVCALAsExportToBorrower(nullptr));
    EXPECT_TRUE(text.contains(QStringLiteral("SUMMARY:Война и мир 📚\r\n")));
    // Neither a creation nor a reload may be requested of a program that is not running.
    EXPECT_EQ(calendarProgram.creations + calendarProgram.reloads, 0);
    // The library remembers the time of its own write. Otherwise the next check would take that
    // write for a change made by the calendar program.
    EXPECT_EQ(library->calendarLastModifiedDate(), platform::paths::modificationDate(path));
    const auto reading = vltest::readWithLibical(text);
    ASSERT_EQ(reading.events.size(), 1u);
    EXPECT_EQ(reading.events[0].summary, QStringLiteral("Война и мир 📚"));
    EXPECT_EQ(reading.errors, 0);
}

// With the program running and no file yet, the write is put off so that the program can create
// the calendar first.
TEST_F(CalendarFile, TheRunningCalendarProgramMakesTheCalendarFirstAndReloadsAfterWrites)
{
    calendarProgram.running = true;
    lend(item(QStringLiteral("Dune")), "lee");
    LILoanCalendar::_writeCalendar(*library);
    EXPECT_EQ(calendarProgram.creations, 1);
    EXPECT_EQ(calendarProgram.title, QStringLiteral("Library Loans"));
    EXPECT_EQ(calendarProgram.description, QStringLiteral("Loans from your library"));
    EXPECT_FALSE(QFileInfo::exists(path));
    // Together with the next step this brackets the delay: nothing after 0.9 seconds, the file
    // there after 0.9 + 0.2 = 1.1.
    advance(0.9);
    EXPECT_FALSE(QFileInfo::exists(path));
    advance(0.2);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(calendarProgram.reloads, 1);
    // Once per process: a missing file later is written at once.
    QFile::remove(path);
    LILoanCalendar::_writeCalendar(*library);
    EXPECT_EQ(calendarProgram.creations, 1);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(calendarProgram.reloads, 2);
}

// Changes the written file the way a user of the calendar program might, then checks that
// activation carries each change over to the loans.
TEST_F(CalendarFile, AnEditedFileIsTakenWhenTheProgramBecomesActive)
{
    const auto book = item(QStringLiteral("Dune"));
    const auto movie = item<LIMovie>(QStringLiteral("Heat"));
    const auto bookLoan = lend(book, "lee");
    const auto movieLoan = lend(movie, "lee");
    LILoanCalendar::_writeCalendar(*library);
    QString text = read();
    // Moved to 20 June, a note, the answer "accepted", and the movie's event deleted.
    const qsizetype movieStart =
        text.indexOf(QStringLiteral("BEGIN:VEVENT"), text.indexOf(book->identifier().toString()));
    // The 12 is the length of "END:VEVENT" with its line end, 10 + 2, so the whole event goes. The
    // search above starts at the book's identifier and so finds the event after the book's.
    text.remove(movieStart, text.indexOf(QStringLiteral("END:VEVENT\r\n"), movieStart) + 12 - movieStart);
    // The movie's event is gone by now, so the one start date left to replace is the book's.
    text.replace(QRegularExpression(QStringLiteral("DTSTART;VALUE=DATE:\\d{8}")),
                 QStringLiteral("DTSTART;VALUE=DATE:20260620"));
    text.replace(QStringLiteral("ATTENDEE;CN=\"Lee Borrower\""),
                 QStringLiteral("DESCRIPTION:Ask about the sequel\r\nATTENDEE;CN=\"Lee Borrower\";PARTSTAT=ACCEPTED"));
    editInCalendarProgram(text);

    LILoanCalendar::_didBecomeActive(*library);
    EXPECT_EQ(localDue(*bookLoan).date(), QDate(2026, 6, 20));
    EXPECT_EQ(bookLoan->notes(), QStringLiteral("Ask about the sequel"));
    EXPECT_TRUE(bookLoan->confirmedReminder());
    // An event deleted in the calendar program means that the loan is over, so the movie is free
    // to lend again.
    EXPECT_FALSE(movieLoan->isValid());
    EXPECT_EQ(movie->loan(), nullptr);
    EXPECT_FALSE(LILoan::isTrackingLoanChanges()) << "the check read the file";

    // The same file again is not newer: nothing is read.
    bookLoan->setValueForKey(Value("mine"), QStringLiteral("notes"));
    // The check compares modification times and not contents, so the local note stays although the
    // file says otherwise.
    EXPECT_FALSE(LILoanCalendar::checkForCalendarChange(*library));
    EXPECT_EQ(bookLoan->notes(), QStringLiteral("mine"));
}

// Saves the same edit in two encodings, each with an accented letter that would come out wrong if
// the encoding were mistaken.
TEST_F(CalendarFile, AFileOfAnotherCalendarProgramIsReadInItsEncoding)
{
    struct Case {
        const char *name;
        QByteArray prefix;
        QByteArray (*encode)(const QString &);
    };
    // In Latin-1 the letter é is the single byte E9, which is not valid UTF-8 before a line end,
    // so the reader has to notice and fall back. The byte order mark must not become part of the
    // first line.
    const Case cases[] = {
        {"byte order mark", "\xEF\xBB\xBF", [](const QString &t) { return t.toUtf8(); }},
        {"Latin-1", "", [](const QString &t) { return t.toLatin1(); }},
    };
    for (const Case &c : cases) {
        const auto book = item(QStringLiteral("Dune"));
        const auto loan = lend(book, "lee");
        LILoanCalendar::_writeCalendar(*library);
        QString text = read();
        text.replace(QRegularExpression(QStringLiteral("DTSTART;VALUE=DATE:\\d{8}")),
                     QStringLiteral("DTSTART;VALUE=DATE:20260620"));
        text.replace(QStringLiteral("ATTENDEE;"), QStringLiteral("DESCRIPTION:Caf\u00e9\r\nATTENDEE;"));
        // Written here as raw bytes, because editInCalendarProgram() encodes its text as UTF-8.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.prefix + c.encode(text));
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        f.close();

        ASSERT_TRUE(LILoanCalendar::checkForCalendarChange(*library)) << c.name;
        EXPECT_EQ(localDue(*loan).date(), QDate(2026, 6, 20)) << c.name;
        EXPECT_EQ(loan->notes(), QStringLiteral("Caf\u00e9")) << c.name;
        // Ends this round's loan so that the next round does not find it in the calendar.
        loan->invalidate();
        advance(1);
    }
}

// Both loans are changed in the file, but only one of them also here. The local change must win
// for that loan without holding up the other.
TEST_F(CalendarFile, LoansChangedWithinTenSecondsOfActivationAreNotOverwritten)
{
    calendarProgram.running = true;
    const auto book = item(QStringLiteral("Dune"));
    const auto movie = item<LIMovie>(QStringLiteral("Heat"));
    const auto bookLoan = lend(book, "lee");
    const auto movieLoan = lend(movie, "lee");
    LILoanCalendar::resetCreationRequested();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // An empty file is enough to count as an existing calendar, so the write below happens at once
    // even though the program is running.
    QFile(path).open(QIODevice::WriteOnly);  // the calendar exists: no creation request
    LILoanCalendar::_writeCalendar(*library);
    ASSERT_TRUE(read().startsWith(QStringLiteral("BEGIN:VCALENDAR")));

    // The file is not newer than the library's own write, so nothing is read yet and the tracking
    // of local changes begins.
    LILoanCalendar::_didBecomeActive(*library);
    EXPECT_TRUE(LILoan::isTrackingLoanChanges());
    bookLoan->setValueForKey(Value("changed here"), QStringLiteral("notes"));
    // Meanwhile the calendar program saves notes for both.
    editInCalendarProgram(
        read().replace(QStringLiteral("SEQUENCE:1\r\n"), QStringLiteral("SEQUENCE:1\r\nDESCRIPTION:theirs\r\n")));
    // 9.9 seconds is just inside the protected time, and the next step to 10.1 passes its end,
    // when the file is read.
    advance(9.9);
    EXPECT_TRUE(movieLoan->notes().isEmpty());
    advance(0.2);
    EXPECT_EQ(bookLoan->notes(), QStringLiteral("changed here"));
    EXPECT_EQ(movieLoan->notes(), QStringLiteral("theirs"));
    EXPECT_FALSE(LILoan::isTrackingLoanChanges());
}

TEST_F(CalendarFile, LeavingTheProgramWritesOnlyAfterLoanChanges)
{
    // Cleared first, so that the assertion below proves that lending sets the mark.
    library->setLoansChanged(false);
    vltest::clearCapturedLog();
    const auto loan = lend(item(QStringLiteral("Dune")), "lee");
    ASSERT_TRUE(library->loansChanged());
    // The signal is sent directly, which runs the handler without the application really losing
    // focus.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(library->loansChanged());
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    int writes = 0;
    // Counts the log lines of the write method: two departures but one write, since the first one
    // cleared the mark.
    for (const QString &line : vltest::capturedLog())
        writes += line.endsWith(QStringLiteral(" _writeCalendar"));
    EXPECT_EQ(writes, 1);
}

// A library loaded from disk picks up the calendar's identifier and extra lines, but an older file
// must not replace its loan data.
TEST_F(CalendarFile, ALoadedLibraryLearnsTheCalendarTwoSecondsLaterWithoutOverriding)
{
    const auto book = item(QStringLiteral("Dune"));
    const auto loan = lend(book, "lee");
    library->setCalendarUUIDString(QStringLiteral("CALENDAR-OF-THIS-LIBRARY"));
    LILoanCalendar::_writeCalendar(*library);
    // The calendar program added an alarm and a note before the library was last saved.
    editInCalendarProgram(
        read().replace(QStringLiteral("SEQUENCE:1\r\n"),
                       QStringLiteral("SEQUENCE:1\r\nDESCRIPTION:old\r\nBEGIN:VALARM\r\nEND:VALARM\r\n")),
        -3600);
    // Saved after the calendar file was dated an hour back, so the library is clearly the newer of
    // the two.
    QDir().mkpath(library->directoryPath());
    ASSERT_TRUE(LILibraryFile::writeLibrary(*library));
    undo->removeAllActions();
    library.reset();
    // The shared reference has to go as well, so that makeLibrary() starts from the saved file and
    // not from the old object.
    LILibrary::flushSharedLibraryReference();
    makeLibrary();

    EXPECT_TRUE(library->calendarUUIDString().isNull());
    // Just past the two seconds after which the calendar file is read.
    advance(2.1);
    EXPECT_EQ(library->calendarUUIDString(), QStringLiteral("CALENDAR-OF-THIS-LIBRARY"));
    const auto read = library->borrowers().back()->loans().front();
    // The alarm has no field of its own in a loan, so its lines are kept as text. They are taken
    // over even though the note beside them is not.
    EXPECT_EQ(read->additionalCalendarInfo(), QStringLiteral("BEGIN:VALARM\r\nEND:VALARM\r\n"));
    EXPECT_TRUE(read->notes().isEmpty()) << "the file is older than the library: no override";
}

TEST_F(CalendarFile, AFirstWriteKeepsTheCalendarIDTheFileNames)
{
    // editInCalendarProgram() makes no folders, and nothing has been written yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The lines end in plain LF, so the identifier must be found in such files too. The file
    // written afterwards uses CRLF.
    editInCalendarProgram(QStringLiteral("BEGIN:VCALENDAR\nVERSION:2.0\nX-WR-RELCALID:KEPT-ID\nEND:VCALENDAR\n"));
    lend(item(QStringLiteral("Dune")), "lee");
    LILoanCalendar::_writeCalendar(*library);
    EXPECT_EQ(library->calendarUUIDString(), QStringLiteral("KEPT-ID"));
    EXPECT_TRUE(read().contains(QStringLiteral("\r\nX-WR-RELCALID:KEPT-ID\r\n")));

    QFile::remove(path);
    library->setCalendarUUIDString({});
    LILoanCalendar::_writeCalendar(*library);
    // With neither a file nor a stored identifier to go by, the write makes a new one, which must
    // be a valid UUID.
    EXPECT_TRUE(platform::Uuid::fromString(library->calendarUUIDString()).isValid());
}

// While the fake service exists, loans go through it, and the calendar file is left alone in both
// directions.
TEST_F(CalendarFile, WithTheSyncServiceNoFileIsReadOrWritten)
{
    vltest::FakeSyncService service;
    lend(item(QStringLiteral("Dune")), "lee");
    QDir().mkpath(QFileInfo(path).absolutePath());
    editInCalendarProgram(QStringLiteral("BEGIN:VCALENDAR\r\nX-WR-RELCALID:X\r\nEND:VCALENDAR\r\n"));
    // The file is dated a minute ahead and would be read at once without the service.
    EXPECT_FALSE(LILoanCalendar::checkForCalendarChange(*library));
    EXPECT_TRUE(library->calendarUUIDString().isNull());
    const QString before = read();
    LILoanCalendar::_writeCalendar(*library);
    EXPECT_EQ(read(), before);
    // The write turned into a sync session, and the earlier check did not add a second one.
    EXPECT_EQ(service.sessionsBegun, 1);
}
