/*
 * Mirrors the library's loans into a calendar of the sync service, as one all-day event per lent
 * item with the borrower as attendee. loanDidChange and didDeleteLoan only collect work; sync()
 * asks for a session, and the service answers through _syncClientBeginSession, which pushes, pulls
 * and finishes. While m_hasSynced is false a session only pulls; the first successful pull then
 * starts another session that pushes everything. Events are identified by the item's UUID, not by
 * the loan, and pulled changes find their loan through it.
 */
#include "exchange/LICalendarManager.h"

#include "model/LILibrary.h"
#include "model/LILoan.h"
#include "model/LILoan_p.h"
#include "model/LIMedia.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <QDateTime>
#include <QFile>

using platform::Dictionary;
using platform::Value;
using platform::ValueArray;

VQ_DEFINE_CLASS(LICalendarEventSyncFilter)
VQ_DEFINE_CLASS(LICalendarManager)

namespace {

// Used both to push our calendar and to recognise an existing one at setup; after a change,
// calendars with the old title would no longer be recognised.
const QString kLibraryLoans = QStringLiteral("Library Loans");
const QString kCalendarIdentifiersKey = QStringLiteral("calendarIdentifiers");
const QString kClientDescription = QStringLiteral(":/plists/CalendarClientDescription.plist");

// The order matters to _pushChanges: pushing an event queues its attendee, so events must come
// before attendees for the queue to go out in the same session.
const QStringList &entityNames()
{
    static const QStringList names{platform::SyncCalendarEntity, platform::SyncEventEntity,
                                   platform::SyncAttendeeEntity};
    return names;
}

QString exceptionText(const std::exception &e)
{
    if (const auto *p = dynamic_cast<const platform::Exception *>(&e))
        return p->name() + QStringLiteral(": ") + p->reason();
    return QString::fromUtf8(e.what());
}

// A local clock reading taken as the same reading in GMT, and back.
double localReadingAsGMT(double secondsSince2001)
{
    // With a local zone two hours ahead of GMT, midnight on 5 May becomes 5 May 00:00 GMT and not
    // 4 May 22:00, so the all-day event keeps its date.
    const QDateTime local = lidates::localDateTime(secondsSince2001);
    return lidates::secondsSince2001(QDateTime(local.date(), local.time(), Qt::UTC));
}

double gmtReadingAsLocal(double secondsSince2001)
{
    // The reverse step: 5 May 00:00 GMT becomes midnight on 5 May by the local clock. Both
    // directions must change together, or a due date would shift when it is pulled back.
    const QDateTime gmt = lidates::utcDateTime(secondsSince2001);
    return lidates::secondsSince2001(QDateTime(gmt.date(), gmt.time(), Qt::LocalTime));
}

}  // namespace

// --- Filter ----------------------------------------------------------------------------------------

QStringList LICalendarEventSyncFilter::supportedEntityNames() const
{
    return {platform::SyncCalendarEntity, platform::SyncEventEntity};
}

bool LICalendarEventSyncFilter::shouldApplyRecord(const Dictionary &record, const QString &recordIdentifier) const
{
    // An empty filter lets nothing through.
    if (m_calendarIdentifiers.isEmpty())
        return false;
    // A record that names a calendar is judged by the first one in its list. Without such a list
    // it is taken for a calendar itself and judged by its own identifier.
    const Value calendar = record.value(QStringLiteral("calendar"));
    if (calendar.isArray() && !calendar.array().empty())
        return m_calendarIdentifiers.contains(calendar.array().front().toString());
    return m_calendarIdentifiers.contains(recordIdentifier);
}

Value LICalendarEventSyncFilter::encode(bool keyed) const
{
    ValueArray array;
    for (const QString &id : m_calendarIdentifiers)
        array.emplace_back(id);
    if (!keyed)
        return Value(array);
    return Value(Dictionary{{kCalendarIdentifiersKey, Value(array)}});
}

std::shared_ptr<LICalendarEventSyncFilter> LICalendarEventSyncFilter::decode(const Value &coded)
{
    // Accepts both forms that encode writes, the bare array and the dictionary around it. Anything
    // else gives null, and entries that are not text are dropped.
    const Value array = coded.isDictionary() ? coded.dictionary().value(kCalendarIdentifiersKey) : coded;
    if (!array.isArray())
        return nullptr;
    QStringList ids;
    for (const Value &v : array.array())
        if (v.isString())
            ids << v.string();
    return std::make_shared<LICalendarEventSyncFilter>(ids);
}

bool LICalendarEventSyncFilter::isEqual(const platform::Object &other) const
{
    const auto *o = dynamic_cast<const LICalendarEventSyncFilter *>(&other);
    // The exact class is compared as well, so a subclass is not equal to its base whichever side
    // asks. The order of the identifiers counts too.
    return o && typeid(*o) == typeid(*this) && o->m_calendarIdentifiers == m_calendarIdentifiers;
}

// --- Setting up ------------------------------------------------------------------------------------

bool LICalendarManager::isAvailable()
{
    return platform::SyncManager::shared() != nullptr;
}

QString LICalendarManager::clientIdentifier() const
{
    // Derived from the library's UUID, so each library has its own client and finds it again as
    // long as that UUID stays the same.
    return QStringLiteral(VL_REVERSE_DOMAIN) + QLatin1Char('.') + m_libraryUUID;
}

// Finds or registers the library's client, then sets its filter and alert handler. The answer is
// null when there is no service or when a step throws a standard exception, which is logged;
// callers must expect that.
std::shared_ptr<LICalendarManager> LICalendarManager::initWithLibrary(LILibrary &library)
{
    platform::SyncManager *service = platform::SyncManager::shared();
    if (!service)
        return nullptr;
    std::shared_ptr<LICalendarManager> manager(new LICalendarManager);
    // Not owned: the library has to outlive this manager's use of it.
    manager->m_nonretainedLibrary = &library;
    // Must be set before clientIdentifier() is called, which builds on it.
    manager->m_libraryUUID = library.uuid().toString();
    try {
        const QString identifier = manager->clientIdentifier();
        platform::SyncClient *client = service->clientWithIdentifier(identifier);
        if (!client) {
            if (!QFile::exists(kClientDescription))
                throw platform::Exception(
                    platform::InternalInconsistencyException,
                    QStringLiteral("Could not find Sync Services client description %1").arg(identifier));
            client = service->registerClient(identifier, kClientDescription);
        }
        if (!client)
            throw platform::Exception(
                platform::InternalInconsistencyException,
                QStringLiteral("Could not find or register Sync Services client %1").arg(identifier));
        manager->m_syncClient = client;

        // Looks for a loan calendar already present under another identifier. It is remembered so
        // that the filter lets its records through and _pushCalendarRecord can replace it. The
        // search stops at the first calendar with the title, even if that one is ours.
        for (const auto &[id, record] : service->recordsOfEntity(platform::SyncCalendarEntity, identifier)) {
            if (record.value(QStringLiteral("title")).toString() != kLibraryLoans)
                continue;
            if (id != manager->m_libraryUUID)
                manager->m_existingLoanCalendarIdentifier = id;
            break;
        }

        QStringList calendars{manager->m_libraryUUID};
        if (!manager->m_existingLoanCalendarIdentifier.isEmpty())
            calendars << manager->m_existingLoanCalendarIdentifier;
        client->setFilters({std::make_shared<LICalendarEventSyncFilter>(calendars)});
        client->setShouldSynchronizeWithClientsOfType(QStringLiteral("app"), true);
        // The client can outlive this manager, so the handler holds a weak pointer and does
        // nothing once the manager is gone.
        std::weak_ptr<platform::Object> weak = manager;
        client->setSyncAlertHandler([weak](platform::SyncClient &c, const QStringList &names) {
            if (const auto self = weak.lock())
                static_cast<LICalendarManager &>(*self)._clientWantsToSyncEntityNames(c, names);
        });
    } catch (const std::exception &e) {
        platform::log(QStringLiteral("Could not register sync client: %@"), {Value(exceptionText(e))});
        return nullptr;
    }
    return manager;
}

LICalendarManager::~LICalendarManager()
{
    // The client belongs to the service: only a service that still knows it is asked.
    platform::SyncManager *service = platform::SyncManager::shared();
    if (m_syncClient && service && service->clientWithIdentifier(clientIdentifier()) == m_syncClient)
        m_syncClient->setSyncAlertHandler({});
}

void LICalendarManager::_clientWantsToSyncEntityNames(platform::SyncClient &, const QStringList &names)
{
    // A change to attendees alone starts no session.
    if (names.contains(platform::SyncCalendarEntity) || names.contains(platform::SyncEventEntity))
        sync();
}

// --- Sessions --------------------------------------------------------------------------------------

void LICalendarManager::sync()
{
    platform::SyncManager *service = platform::SyncManager::shared();
    if (!service || !service->isEnabled())
        return;
    if (!m_syncClient) {
        platform::log(QStringLiteral("No sync client"));
        return;
    }
    // The flag covers the time between the request and the callback, the session pointer the time
    // after it. A call during either is dropped, not queued; collected changes wait for the next
    // sync().
    if (m_syncSession || m_didScheduleSyncSession) {
        platform::log(QStringLiteral("Already syncing"));
        return;
    }
    // Set before the request, so that a callback arriving at once finds it set and clears it. Set
    // afterwards, it could stay true and block later sessions.
    m_didScheduleSyncSession = true;
    try {
        std::weak_ptr<platform::Object> weak = weak_from_this();
        service->beginSession(*m_syncClient, entityNames(),
                              [weak](platform::SyncClient &client, std::shared_ptr<platform::SyncSession> session) {
                                  if (const auto self = weak.lock())
                                      static_cast<LICalendarManager &>(*self)._syncClientBeginSession(
                                          client, std::move(session));
                              });
    } catch (...) {
        m_didScheduleSyncSession = false;
    }
}

void LICalendarManager::_syncClientBeginSession(platform::SyncClient &, std::shared_ptr<platform::SyncSession> session)
{
    // Cleared before the session is looked at, so that a failed start does not block the next
    // sync().
    m_didScheduleSyncSession = false;
    VQ_ASSERT(!m_syncSession, "PROGRAM ERROR");
    m_syncSession = std::move(session);
    if (!m_syncSession) {
        platform::log(QStringLiteral("Could not start sync session"));
        return;
    }
    // Announced before _pushChanges asks what to push, and asked for only once.
    if (m_needsPushAllRecords) {
        m_syncSession->clientWantsToPushAllRecordsForEntityNames(entityNames());
        m_needsPushAllRecords = false;
    }
    bool pulled = false;
    try {
        if (m_hasSynced) {
            // A failed push has its own handler so that the pull still takes place.
            try {
                _pushChanges();
            } catch (const std::exception &e) {
                platform::log(QStringLiteral("Caught exception while pushing changes to loan calendar: %@"),
                              {Value(exceptionText(e))});
            }
        }
        try {
            pulled = _pullChanges();
        } catch (const std::exception &e) {
            platform::log(QStringLiteral("Caught exception while pulling changes from loan calendar: %@"),
                          {Value(exceptionText(e))});
            pulled = false;
        }
    } catch (const std::exception &e) {
        platform::log(QStringLiteral("Caught exception while syncing loan calendar: %@"), {Value(exceptionText(e))});
        pulled = false;
    }
    // Taken out of the member first: a sync() reached while finishing, or the one below, would
    // otherwise be refused as already running.
    const auto finishing = std::move(m_syncSession);
    m_syncSession.reset();
    try {
        finishing->finishSyncing();
    } catch (const std::exception &e) {
        platform::log(QStringLiteral("Caught exception while syncing loan calendar: %@"), {Value(exceptionText(e))});
    }
    // Runs after the first successful pull only. The session it starts pushes all records, and
    // since m_hasSynced is then true, it does not start another.
    if (pulled && !m_hasSynced) {
        m_hasSynced = true;
        m_needsPushAllRecords = true;
        sync();
    }
}

// --- Records ---------------------------------------------------------------------------------------

Dictionary LICalendarManager::eventRecord(LILoan &loan) const
{
    LIMedia *media = loan.media();
    Dictionary record;
    record.set(platform::SyncRecordEntityNameKey, Value(platform::SyncEventEntity));
    record.set(QStringLiteral("all day"), Value(true));
    record.set(QStringLiteral("attendees"), Value(ValueArray{Value(attendeeRecord(loan).first)}));
    record.set(QStringLiteral("calendar"), Value(ValueArray{Value(m_libraryUUID)}));
    if (!loan.notes().isEmpty())
        record.set(QStringLiteral("description"), Value(loan.notes()));
    const double start = localReadingAsGMT(loan.dueDateSeconds());
    record.set(QStringLiteral("start date"), Value::date(start));
    // GMT has no clock changes, so 86400 seconds are exactly one day: a loan due on 5 May runs
    // from 5 May 00:00 to 6 May 00:00.
    record.set(QStringLiteral("end date"), Value::date(start + 86400.0));
    record.set(QStringLiteral("summary"), media ? media->valueForKey(QStringLiteral("title")) : Value(QString()));
    return record;
}

std::pair<QString, Dictionary> LICalendarManager::attendeeRecord(LILoan &loan) const
{
    LIMedia *media = loan.media();
    const auto borrower = loan.borrower();
    const QString itemUUID = media ? media->identifier().toString() : QString();
    // Built from item and borrower, so pushing the same loan again addresses the same record,
    // while lending the item to someone else gives a new one.
    const QString id =
        QStringLiteral("vellowickattendee:%1:%2").arg(itemUUID, borrower ? borrower->uniqueID() : QString());
    Dictionary record;
    record.set(platform::SyncRecordEntityNameKey, Value(platform::SyncAttendeeEntity));
    record.set(QStringLiteral("common name"), Value(borrower ? borrower->name() : QString()));
    const QString email = borrower ? borrower->preferredEmailAddress() : QString();
    if (!email.isEmpty())
        record.set(QStringLiteral("email"), Value(email));
    // Refers to the event by its record identifier, so it has to stay the same item UUID that
    // _pushEventRecord uses.
    record.set(QStringLiteral("owner"), Value(ValueArray{Value(itemUUID)}));
    return {id, record};
}

void LICalendarManager::_pushCalendarRecord()
{
    // Replaces the calendar found at setup with our own. The identifier is cleared so that the
    // deletion is requested once.
    if (!m_existingLoanCalendarIdentifier.isEmpty()) {
        m_syncSession->deleteRecordWithIdentifier(m_existingLoanCalendarIdentifier);
        m_existingLoanCalendarIdentifier.clear();
    }
    Dictionary record;
    record.set(platform::SyncRecordEntityNameKey, Value(platform::SyncCalendarEntity));
    record.set(QStringLiteral("title"), Value(kLibraryLoans));
    record.set(QStringLiteral("read only"), Value(false));
    m_syncSession->pushChangesFromRecord(record, m_libraryUUID);
}

void LICalendarManager::_pushEventRecord(LILoan &loan)
{
    LIMedia *media = loan.media();
    // Without an item there is no identifier to push the event under.
    if (!media)
        return;
    m_syncSession->pushChangesFromRecord(eventRecord(loan), media->identifier().toString());
    auto attendee = attendeeRecord(loan);
    // Only queued here; the attendee step of _pushChanges sends it, or drops the queue when it
    // sends all attendees anyway.
    m_changedAttendees[attendee.first] = attendee.second;
}

void LICalendarManager::_pushChanges()
{
    // Loans are reached through their borrowers; this list serves only the steps that push all
    // records.
    std::vector<std::shared_ptr<LILoan>> allLoans;
    if (m_nonretainedLibrary)
        for (const auto &b : m_nonretainedLibrary->borrowers())
            if (b)
                for (const auto &loan : b->loans())
                    if (loan)
                        allLoans.push_back(loan);
    for (const QString &entity : entityNames()) {
        // An entity the session does not want now keeps its collected changes for a later session.
        if (!m_syncSession->shouldPushChangesForEntityName(entity))
            continue;
        const bool all = m_syncSession->shouldPushAllRecordsForEntityName(entity);
        if (entity == platform::SyncCalendarEntity) {
            _pushCalendarRecord();
        } else if (entity == platform::SyncEventEntity) {
            if (all) {
                // Pushing every record replaces what the service held: nothing is left to send.
                m_deletedLoans.clear();
                m_changedLoans.clear();
                for (const auto &loan : allLoans)
                    _pushEventRecord(*loan);
            } else {
                // Deletions go before changes: an item returned and lent again has the same event
                // identifier, and deleting last would remove the new event. Loans that had no item
                // when deleted have an empty identifier and nothing to remove.
                for (const auto &[loan, id] : m_deletedLoans)
                    if (!id.isEmpty())
                        m_syncSession->deleteRecordWithIdentifier(id);
                m_deletedLoans.clear();
                for (const auto &loan : m_changedLoans)
                    _pushEventRecord(*loan);
                m_changedLoans.clear();
            }
        } else if (entity == platform::SyncAttendeeEntity) {
            if (all) {
                // The records are built afresh from all loans, so the queue filled by the event
                // step is not needed.
                m_changedAttendees.clear();
                for (const auto &loan : allLoans) {
                    auto [id, record] = attendeeRecord(*loan);
                    m_syncSession->pushChangesFromRecord(record, id);
                }
            } else {
                for (const auto &[id, record] : m_changedAttendees)
                    m_syncSession->pushChangesFromRecord(record, id);
                m_changedAttendees.clear();
            }
        }
    }
}

bool LICalendarManager::_pullChanges()
{
    QStringList names;
    for (const QString &entity : entityNames())
        if (m_syncSession->shouldPullChangesForEntityName(entity))
            names << entity;
    // Waits until a deadline 5.0 after the run loop's present time. On false nothing is accepted,
    // and the caller leaves m_hasSynced as it was.
    if (!m_syncSession->prepareToPullChangesForEntityNames(names, platform::RunLoop::main().now() + 5.0))
        return false;
    for (const QString &entity : names) {
        for (const platform::SyncChange &change : m_syncSession->changesForEntityName(entity)) {
            const bool isEvent = entity == platform::SyncEventEntity;
            std::shared_ptr<LILoan> loan;
            // Only events lead to a loan, through the item whose UUID is the record identifier.
            // Changes to calendars and attendees leave the loan null and are accepted without
            // effect.
            if (isEvent && m_nonretainedLibrary)
                if (const auto media =
                        m_nonretainedLibrary->mediaWithIdentifier(platform::Uuid::fromString(change.recordIdentifier)))
                    loan = media->loan();
            switch (change.type) {
            case platform::SyncChange::Type::Modify:
                if (loan) {
                    // The push wrote the local clock reading as GMT; read it back the same way.
                    const Value start = change.record.value(QStringLiteral("start date"));
                    // Only the date is taken over; a changed summary or description is accepted
                    // but does not reach the loan. A record without a date leaves the due date
                    // alone.
                    if (start.isDate())
                        loan->setValueForKey(Value::date(gmtReadingAsLocal(start.dateValue())),
                                             QStringLiteral("dueDate"));
                }
                break;
            case platform::SyncChange::Type::Delete:
                // Removing the event from the calendar therefore acts on the library's loan as
                // well.
                if (loan)
                    loan->invalidate();
                break;
            // An event added elsewhere is accepted but makes no loan.
            case platform::SyncChange::Type::Add:
                break;
            default:
                m_syncSession->clientRefusedChangesForRecordWithIdentifier(change.recordIdentifier);
                // Goes on to the next change of the enclosing loop, past the accepting call after
                // the switch, so that a refused change is not accepted too.
                continue;
            }
            m_syncSession->clientAcceptedChangesForRecordWithIdentifier(change.recordIdentifier);
        }
    }
    // Commits once for all entities; an exception before this point leaves the accepted changes
    // uncommitted.
    m_syncSession->clientCommittedAcceptedChanges();
    return true;
}

// --- Loans -----------------------------------------------------------------------------------------

void LICalendarManager::loanDidChange(LILoan &loan)
{
    // The collections are keyed by shared pointer, so the loan must already be owned by one;
    // otherwise shared_from_this throws.
    const auto shared = std::static_pointer_cast<LILoan>(loan.shared_from_this());
    // A loan is in at most one of the two collections, and the latest call decides which.
    m_deletedLoans.erase(shared);
    m_changedLoans.insert(shared);
}

void LICalendarManager::didDeleteLoan(LILoan &loan)
{
    const auto shared = std::static_pointer_cast<LILoan>(loan.shared_from_this());
    m_changedLoans.erase(shared);
    LIMedia *media = loan.media();
    // The identifier is recorded now because the loan may have lost its item by the time of the
    // push. Call this while the loan still has its item, or no event will be deleted.
    m_deletedLoans[shared] = media ? media->identifier().toString() : QString();
}
