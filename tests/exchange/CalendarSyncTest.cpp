// The loan calendar through the sync service: session order, pushes and deletions, the GMT
// reading of due dates both ways, changes made elsewhere, the older calendar and the filter.

#include "exchange/LICalendarManager.h"
#include "exchange/LILoanCalendar.h"
#include "support/FakeSyncService.h"
#include "support/LoanFixture.h"
#include "support/LogCapture.h"
#include "support/TimeZone.h"

using platform::Dictionary;
using platform::Value;
using platform::ValueArray;

namespace {

// Sessions are stepped by hand here: _writeCalendar asks for them and running the main run loop
// carries them out. The fake service logs each session and also keeps the records pushed so far,
// so a test can look at what was sent and at what the other side now holds.
class CalendarSync : public LoanFixture {
protected:
    void TearDown() override
    {
        // The manager goes first, while the library and the fake service still exist. The service
        // is a member of this class and so outlives TearDown.
        library->setCalendarManager(nullptr);
        LoanFixture::TearDown();
    }
    std::shared_ptr<LICalendarManager> manager()
    {
        // Null when the library has no manager, and also when its manager is of another type, so
        // tests check it before use.
        return std::dynamic_pointer_cast<LICalendarManager>(library->calendarManager());
    }
    // Publishes, then lets the sessions that follow run.
    void publish()
    {
        LILoanCalendar::_writeCalendar(*library);
        // With a new manager this runs two sessions, a pull and then a push of everything. Later
        // calls run one, with just the changes.
        platform::RunLoop::main().runPending();
    }
    static double gmt(int y, int m, int d, int h, int mi = 0)
    {
        // 978307200 is 1 January 2001 GMT in Unix seconds. Taking it away moves the count from
        // 1970 to the zero point of the date values.
        return double(QDateTime(QDate(y, m, d), QTime(h, mi), Qt::UTC).toSecsSinceEpoch() - 978307200);
    }
    // Reads the clock time in the zone in force at the call, so it differs from gmt() by that
    // zone's offset: 23:30 in Tokyo comes out nine hours less.
    static Value localDateTime(int y, int m, int d, int h, int mi = 0)
    {
        return Value::date(
            double(QDateTime(QDate(y, m, d), QTime(h, mi), Qt::LocalTime).toSecsSinceEpoch() - 978307200));
    }

    vltest::FakeSyncService service;
};

}  // namespace

TEST_F(CalendarSync, TheFirstSessionOnlyPullsAndTheSecondPushesEverything)
{
    const auto book = item(QStringLiteral("Dune"));
    lend(book, "lee");
    lend(item<LIMovie>(QStringLiteral("Heat")), "jane");
    publish();
    // The test sets no manager itself; publishing made it.
    ASSERT_TRUE(manager());
    EXPECT_EQ(service.registeredDescription, QStringLiteral(":/plists/CalendarClientDescription.plist"));
    const auto *client = service.clients.at(manager()->clientIdentifier()).get();
    EXPECT_EQ(manager()->clientIdentifier(), QStringLiteral(VL_REVERSE_DOMAIN ".") + library->uuid().toString());
    EXPECT_EQ(client->syncsWith, QStringList{"app"});
    ASSERT_EQ(service.sessions.size(), 2u);
    // The pulling session sends nothing but is still committed and finished. Pulling first lets
    // the client take in what the service already holds before it writes.
    EXPECT_TRUE(service.sessions[0].pushes.empty());
    EXPECT_TRUE(service.sessions[0].committed && service.sessions[0].finished);
    const vltest::FakeSessionLog &all = service.sessions[1];
    EXPECT_TRUE(all.pushedAll);
    EXPECT_EQ(all.pushedIdentifiersOf(platform::SyncCalendarEntity), QStringList{library->uuid().toString()});
    // Each of the two loans brings an event and an attendee of its own, under one calendar.
    EXPECT_EQ(all.pushedIdentifiersOf(platform::SyncEventEntity).size(), 2);
    EXPECT_EQ(all.pushedIdentifiersOf(platform::SyncAttendeeEntity).size(), 2);
    // The event goes by the identifier of the lent item and not by one of the loan, so lending the
    // same item again uses the same event.
    const Dictionary event = service.store[platform::SyncEventEntity][book->identifier().toString()];
    EXPECT_EQ(event.value("summary"), Value("Dune"));
    EXPECT_EQ(event.value("all day"), Value(true));
    EXPECT_EQ(event.value("calendar"), Value(ValueArray{Value(library->uuid().toString())}));
    // Item and borrower together make the identifier, so a person who borrows two items is two
    // attendees, each with one event as owner.
    const QString attendeeID = "vellowickattendee:" + book->identifier().toString() + ":lee";
    EXPECT_EQ(event.value("attendees"), Value(ValueArray{Value(attendeeID)}));
    const Dictionary attendee = service.store[platform::SyncAttendeeEntity][attendeeID];
    EXPECT_EQ(attendee.value("common name"), Value("Lee Borrower"));
    EXPECT_EQ(attendee.value("email"), Value("lee@example.org"));
    EXPECT_EQ(attendee.value("owner"), Value(ValueArray{Value(book->identifier().toString())}));
    // A loan without notes leaves the key out altogether instead of storing an empty text.
    EXPECT_FALSE(event.contains("description"));

    // A further request while one is waiting is refused.
    manager()->sync();
    // The run loop has not run since the first request, so that one is still waiting.
    manager()->sync();
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("Already syncing")));
}

TEST_F(CalendarSync, LendingThenReturningBeforeASessionGivesOnlyADelete)
{
    // Uses up the first pull and the full push, so that session 2 carries only what changes from
    // here on.
    publish();
    ASSERT_EQ(service.sessions.size(), 2u);
    const auto book = item(QStringLiteral("Dune"));
    const auto loan = lend(book, "lee");
    loan->invalidate();
    publish();
    ASSERT_EQ(service.sessions.size(), 3u);
    const vltest::FakeSessionLog &s = service.sessions[2];
    EXPECT_FALSE(s.pushedAll);
    // The delete is sent although this event was never pushed, and the attendee gets no delete of
    // its own.
    EXPECT_EQ(s.deletions, QStringList{book->identifier().toString()});
    EXPECT_TRUE(s.pushedIdentifiersOf(platform::SyncEventEntity).isEmpty());
    EXPECT_TRUE(s.pushedIdentifiersOf(platform::SyncAttendeeEntity).isEmpty());

    // A changed loan is pushed with its attendee.
    const auto other = lend(item(QStringLiteral("Emma")), "jane");
    other->setValueForKey(Value("signed copy"), QStringLiteral("notes"));
    publish();
    const vltest::FakeSessionLog &t = service.sessions[3];
    // Lending and then editing before one session gives a single push of the event, already with
    // the notes as its description.
    EXPECT_EQ(t.pushedIdentifiersOf(platform::SyncEventEntity), QStringList{other->media()->identifier().toString()});
    EXPECT_EQ(t.pushedIdentifiersOf(platform::SyncAttendeeEntity).size(), 1);
    EXPECT_EQ(service.store[platform::SyncEventEntity][other->media()->identifier().toString()].value("description"),
              Value("signed copy"));
}

TEST_F(CalendarSync, DueDatesArePushedAsTheirLocalReadingInGMTAndReadBackTheSameWay)
{
    struct Case {
        const char *zone;
        int hour, minute;
    };
    // Tokyo near midnight: read back as an absolute time the loan would move a whole day.
    for (const Case &c : {Case{"America/New_York", 18, 0}, Case{"Asia/Tokyo", 23, 30}, Case{"Europe/Berlin", 0, 30}}) {
        SCOPED_TRACE(c.zone);
        // Has to come before the due date is built, since localDateTime reads the zone in force
        // when it is called.
        vltest::ScopedTimeZone zone(c.zone);
        const auto book = item(QStringLiteral("Dune"));
        const auto loan = lend(book, "lee");
        loan->setDueDate(localDateTime(2027, 3, 10, c.hour, c.minute));
        // Set now so that the two pulls below can show when the answer is kept and when it is
        // reset.
        loan->setSentReminder(true);
        publish();
        const QString id = book->identifier().toString();
        const Dictionary event = service.store[platform::SyncEventEntity][id];
        // The clock reading is kept and only relabelled: 18:00 in New York on this day is really
        // 23:00 GMT, but 18:00 GMT is pushed. The end is the same reading a day later.
        EXPECT_EQ(event.value("start date").dateValue(), gmt(2027, 3, 10, c.hour, c.minute));
        EXPECT_EQ(event.value("end date").dateValue(), gmt(2027, 3, 11, c.hour, c.minute));

        // Changed elsewhere without moving the day: the due date stays.
        service.queueChange(platform::SyncEventEntity, {platform::SyncChange::Type::Modify, id, event});
        publish();
        // In Tokyo the event says 23:30 GMT on 10 March. Taken as an absolute time that is 08:30
        // on 11 March there, so the GMT reading has to be turned back into a local one.
        EXPECT_EQ(localDue(*loan), QDateTime(QDate(2027, 3, 10), QTime(c.hour, c.minute), Qt::LocalTime));
        EXPECT_TRUE(loan->sentReminder());

        // Moved a day later elsewhere: the loan follows and its reminder answers reset.
        Dictionary moved = event;
        moved.set("start date", Value::date(gmt(2027, 3, 11, c.hour, c.minute)));
        service.queueChange(platform::SyncEventEntity, {platform::SyncChange::Type::Modify, id, moved});
        publish();
        EXPECT_EQ(localDue(*loan).date(), QDate(2027, 3, 11));
        EXPECT_FALSE(loan->sentReminder());
        EXPECT_TRUE(service.sessions.back().accepted.contains(id));
        EXPECT_TRUE(undo->canUndo()) << "a pulled change is undoable";
        // Ends the loan and lets its session run while this zone still holds, so the next turn
        // starts with no change waiting.
        loan->invalidate();
        publish();
    }
}

TEST_F(CalendarSync, AnEventDeletedElsewhereEndsItsLoan)
{
    const auto book = item(QStringLiteral("Dune"));
    const auto loan = lend(book, "lee");
    publish();
    // Queued after the first publish, so that the event is already known to both sides when its
    // deletion is pulled.
    service.queueChange(platform::SyncEventEntity,
                        {platform::SyncChange::Type::Delete, book->identifier().toString(), {}});
    // Changes for items that do not exist are accepted and do nothing.
    service.queueChange(platform::SyncEventEntity,
                        {platform::SyncChange::Type::Modify, QStringLiteral("00000000-0000-4000-8000-000000000009"),
                         Dictionary{{"calendar", Value(ValueArray{Value(library->uuid().toString())})}}});
    LICalendarManager &m = *manager();
    // Called without _writeCalendar, so only the pulled change can be what ends the loan.
    m.sync();
    platform::RunLoop::main().runPending();
    EXPECT_FALSE(loan->isValid());
    EXPECT_EQ(book->loan(), nullptr);
    EXPECT_EQ(service.sessions.back().accepted.size(), 2);
}

TEST_F(CalendarSync, AnOlderLoanCalendarIsDeletedAtTheFirstPushAndItsRecordsStillPass)
{
    // Both records are in the store before the manager is made, since the older calendar is looked
    // up when it starts. Apart from their identifiers only the titles differ, and HOLIDAYS must
    // not be taken for a loan calendar.
    service.store[platform::SyncCalendarEntity]["OLD-CALENDAR"] = Dictionary{{"title", Value("Library Loans")}};
    service.store[platform::SyncCalendarEntity]["HOLIDAYS"] = Dictionary{{"title", Value("Holidays")}};
    const auto book = item(QStringLiteral("Dune"));
    const auto loan = lend(book, "lee");
    // Not publish(), because the run loop has to stay still until the change below is queued; the
    // first session then pulls it.
    LILoanCalendar::_writeCalendar(*library);
    ASSERT_TRUE(manager());
    EXPECT_EQ(manager()->existingLoanCalendarIdentifier(), QStringLiteral("OLD-CALENDAR"));
    // An event of the older calendar moved elsewhere reaches the loan.
    Dictionary moved{{"calendar", Value(ValueArray{Value("OLD-CALENDAR")})},
                     {"start date", Value::date(gmt(2026, 6, 20, 12))}};
    service.queueChange(platform::SyncEventEntity,
                        {platform::SyncChange::Type::Modify, book->identifier().toString(), moved});
    platform::RunLoop::main().runPending();
    EXPECT_EQ(localDue(*loan).date(), QDate(2026, 6, 20));
    ASSERT_EQ(service.sessions.size(), 2u);
    EXPECT_TRUE(service.sessions[0].deletions.isEmpty());
    // The older calendar goes only in the pushing session, after session 0 has taken in the last
    // changes made to its events.
    EXPECT_EQ(service.sessions[1].deletions, QStringList{"OLD-CALENDAR"});
    EXPECT_FALSE(service.store[platform::SyncCalendarEntity].count("OLD-CALENDAR"));
    // Forgotten once deleted, so neither the filter nor a later push has to deal with it.
    EXPECT_TRUE(manager()->existingLoanCalendarIdentifier().isEmpty());
    // Another application's calendar does not pass.
    service.queueChange(platform::SyncEventEntity,
                        {platform::SyncChange::Type::Modify, book->identifier().toString(),
                         Dictionary{{"calendar", Value(ValueArray{Value("HOLIDAYS")})},
                                    {"start date", Value::date(gmt(2026, 7, 1, 12))}}});
    publish();
    // The change names the right event, yet the loan stays on 20 June: the calendar of a record
    // decides, not its identifier.
    EXPECT_EQ(localDue(*loan).date(), QDate(2026, 6, 20));
}

TEST_F(CalendarSync, TheFilterPassesOnlyItsCalendars)
{
    const LICalendarEventSyncFilter filter(QStringList{"LIB", "OLD"});
    struct Case {
        const char *name;
        Dictionary record;
        QString id;
        bool passes;
    };
    // A record with a calendar array that is not empty is judged by its first entry alone, so E3
    // fails although LIB comes second. Without such an entry the record's own identifier is looked
    // up, which lets the calendar record pass and also the empty array under LIB.
    const std::vector<Case> cases = {
        {"event of the calendar", {{"calendar", Value(ValueArray{Value("LIB")})}}, "E1", true},
        {"event of the older calendar", {{"calendar", Value(ValueArray{Value("OLD"), Value("X")})}}, "E2", true},
        {"first calendar decides", {{"calendar", Value(ValueArray{Value("X"), Value("LIB")})}}, "E3", false},
        {"the calendar record itself", {{"title", Value("Library Loans")}}, "LIB", true},
        {"another calendar record", {{"title", Value("Holidays")}}, "HOL", false},
        {"empty calendar array", {{"calendar", Value(ValueArray{})}}, "LIB", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(filter.shouldApplyRecord(c.record, c.id), c.passes) << c.name;
    // A filter without identifiers passes nothing, even when the record and its calendar both say
    // LIB; it does not mean "no restriction".
    EXPECT_FALSE(LICalendarEventSyncFilter().shouldApplyRecord({{"calendar", Value(ValueArray{Value("LIB")})}}, "LIB"));
    EXPECT_EQ(filter.supportedEntityNames(), (QStringList{platform::SyncCalendarEntity, platform::SyncEventEntity}));
    for (bool keyed : {true, false}) {
        // decode is not told which of the two forms it is given and has to find out from the data.
        const auto decoded = LICalendarEventSyncFilter::decode(filter.encode(keyed));
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(decoded->isEqual(filter));
    }
    // Having one identifier in common is not enough to be equal.
    EXPECT_FALSE(LICalendarEventSyncFilter(QStringList{"LIB"}).isEqual(filter));
}

TEST_F(CalendarSync, FailuresAreLoggedAndLeaveNoClient)
{
    service.refuseRegistration = true;
    LILoanCalendar::_writeCalendar(*library);
    // A refused registration leaves no manager behind, so the next _writeCalendar below can try to
    // register afresh.
    EXPECT_FALSE(manager());
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("Could not register sync client: ")));
    service.refuseRegistration = false;
    service.refusePull = true;
    LILoanCalendar::_writeCalendar(*library);
    platform::RunLoop::main().runPending();
    ASSERT_TRUE(manager());
    EXPECT_FALSE(manager()->hasSynced()) << "a refused pull is no first sync";
    // The refused session is closed properly, but the full push that follows a first sync is not
    // started, hence one session where a good start gives two.
    EXPECT_EQ(service.sessions.size(), 1u);
    EXPECT_TRUE(service.sessions[0].finished);
    service.enabled = false;
    manager()->sync();
    EXPECT_EQ(service.sessionsBegun, 1);
}
