#pragma once

// The loan calendar through the record sync service: one calendar "Library Loans", one all-day
// event per loan on its due date and one attendee per loan. The first session only pulls; the
// second pushes every record; later sessions push what changed, then pull what others changed.
// Main thread only.

#include "platform/foundation/Object.h"
#include "platform/services/SyncService.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <set>

class LILibrary;
class LILoan;

// Passes the records of the listed calendars (and the calendar records themselves).
class LICalendarEventSyncFilter : public platform::Object, public platform::SyncFilter {
    VQ_OBJECT(LICalendarEventSyncFilter, platform::Object, platform::ClassDescriptor)
public:
    LICalendarEventSyncFilter() = default;
    explicit LICalendarEventSyncFilter(QStringList calendarIdentifiers)
        : m_calendarIdentifiers(std::move(calendarIdentifiers))
    {
    }
    const QStringList &calendarIdentifiers() const { return m_calendarIdentifiers; }

    QStringList supportedEntityNames() const override;
    bool shouldApplyRecord(const platform::Dictionary &record, const QString &recordIdentifier) const override;

    // The stored form: keyed, a dictionary holding the array under `calendarIdentifiers`; else
    // the array itself. Decoding reads both.
    platform::Value encode(bool keyed = true) const;
    static std::shared_ptr<LICalendarEventSyncFilter> decode(const platform::Value &coded);
    bool isEqual(const platform::Object &other) const override;

    static void declareKeys(platform::KeyTable<LICalendarEventSyncFilter> &) {}

private:
    QStringList m_calendarIdentifiers;
};

class LICalendarManager : public platform::Object {
    VQ_OBJECT(LICalendarManager, platform::Object, platform::ClassDescriptor)
public:
    ~LICalendarManager() override;

    static bool isAvailable();
    // The client, set up and registered; nullptr when the service is missing or registration
    // failed (logged).
    static std::shared_ptr<LICalendarManager> initWithLibrary(LILibrary &library);

    void sync();
    void loanDidChange(LILoan &loan);
    void didDeleteLoan(LILoan &loan);

    const QString &libraryUUID() const { return m_libraryUUID; }
    const QString &existingLoanCalendarIdentifier() const { return m_existingLoanCalendarIdentifier; }
    bool hasSynced() const { return m_hasSynced; }
    bool isSessionScheduledOrRunning() const { return m_didScheduleSyncSession || m_syncSession; }
    std::size_t changedLoanCount() const { return m_changedLoans.size(); }
    std::size_t deletedLoanCount() const { return m_deletedLoans.size(); }
    QString clientIdentifier() const;

    static void declareKeys(platform::KeyTable<LICalendarManager> &) {}

    // The session callback and the alert handler (the service calls these).
    void _syncClientBeginSession(platform::SyncClient &client, std::shared_ptr<platform::SyncSession> session);
    void _clientWantsToSyncEntityNames(platform::SyncClient &client, const QStringList &entityNames);

private:
    LICalendarManager() = default;
    void _pushChanges();
    void _pushCalendarRecord();
    void _pushEventRecord(LILoan &loan);
    bool _pullChanges();
    platform::Dictionary eventRecord(LILoan &loan) const;
    std::pair<QString, platform::Dictionary> attendeeRecord(LILoan &loan) const;

    LILibrary *m_nonretainedLibrary = nullptr;
    QString m_libraryUUID;
    QString m_existingLoanCalendarIdentifier;
    platform::SyncClient *m_syncClient = nullptr;
    std::shared_ptr<platform::SyncSession> m_syncSession;
    std::set<std::shared_ptr<LILoan>> m_changedLoans;
    // Ended loans with the identifier of their event (the item may be gone by the push).
    std::map<std::shared_ptr<LILoan>, QString> m_deletedLoans;
    std::map<QString, platform::Dictionary> m_changedAttendees;
    bool m_hasSynced = false;
    bool m_needsPushAllRecords = false;
    bool m_didScheduleSyncSession = false;
};
