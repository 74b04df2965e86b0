#pragma once

// A record-synchronising service between applications (calendars, contacts): clients register,
// push their records in sessions and pull the changes other clients made. Linux has no such
// service: SyncManager::shared() answers nullptr in the program, so the loan calendar is
// published as a file; tests install an in-memory service. Records are dictionaries keyed by
// the service's schema; each has an identifier and belongs to an entity.

#include "platform/foundation/Value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

// The entities of the public calendar schema.
inline const QString SyncCalendarEntity = QStringLiteral("com.apple.calendars.Calendar");
inline const QString SyncEventEntity = QStringLiteral("com.apple.calendars.Event");
inline const QString SyncAttendeeEntity = QStringLiteral("com.apple.calendars.Attendee");
// Every record carries its entity under this key.
inline const QString SyncRecordEntityNameKey = QStringLiteral("com.apple.syncservices.RecordEntityName");

// Decides which records of the service a client receives.
class SyncFilter {
public:
    virtual ~SyncFilter() = default;
    virtual QStringList supportedEntityNames() const = 0;
    virtual bool shouldApplyRecord(const Dictionary &record, const QString &recordIdentifier) const = 0;
};

struct SyncChange {
    enum class Type { Add, Modify, Delete, Other };
    Type type = Type::Modify;
    QString recordIdentifier;
    Dictionary record;  // empty for a deletion
};

class SyncClient;

class SyncSession {
public:
    virtual ~SyncSession() = default;
    virtual void clientWantsToPushAllRecordsForEntityNames(const QStringList &entityNames) = 0;
    virtual bool shouldPushChangesForEntityName(const QString &entityName) = 0;
    virtual bool shouldPushAllRecordsForEntityName(const QString &entityName) = 0;
    virtual void pushChangesFromRecord(const Dictionary &record, const QString &recordIdentifier) = 0;
    virtual void deleteRecordWithIdentifier(const QString &recordIdentifier) = 0;
    virtual bool shouldPullChangesForEntityName(const QString &entityName) = 0;
    // false: the service refused to prepare the pull.
    virtual bool prepareToPullChangesForEntityNames(const QStringList &entityNames, double beforeDate) = 0;
    virtual std::vector<SyncChange> changesForEntityName(const QString &entityName) = 0;
    virtual void clientAcceptedChangesForRecordWithIdentifier(const QString &recordIdentifier) = 0;
    virtual void clientRefusedChangesForRecordWithIdentifier(const QString &recordIdentifier) = 0;
    virtual void clientCommittedAcceptedChanges() = 0;
    virtual void finishSyncing() = 0;
};

class SyncClient {
public:
    virtual ~SyncClient() = default;
    virtual QString identifier() const = 0;
    virtual void setFilters(std::vector<std::shared_ptr<SyncFilter>> filters) = 0;
    virtual void setShouldSynchronizeWithClientsOfType(const QString &type, bool flag) = 0;
    // Called on the main thread when the service wants the client to sync these entities;
    // an empty function removes the handler.
    using AlertHandler = std::function<void(SyncClient &, const QStringList &entityNames)>;
    virtual void setSyncAlertHandler(AlertHandler handler) = 0;
};

class SyncManager {
public:
    virtual ~SyncManager() = default;
    virtual bool isEnabled() = 0;
    virtual SyncClient *clientWithIdentifier(const QString &identifier) = 0;
    // nullptr: registration failed.
    virtual SyncClient *registerClient(const QString &identifier, const QString &descriptionFilePath) = 0;
    // The records of one entity in the service's store, by identifier, as the client may see them.
    virtual std::vector<std::pair<QString, Dictionary>> recordsOfEntity(const QString &entityName,
                                                                        const QString &clientIdentifier) = 0;
    // Begins a session in the background; callback runs later on the main run loop, with nullptr
    // when no session could start. May raise.
    using SessionCallback = std::function<void(SyncClient &, std::shared_ptr<SyncSession>)>;
    virtual void beginSession(SyncClient &client, const QStringList &entityNames, SessionCallback callback) = 0;

    // The service: nullptr when it does not exist (always in the program; tests install one).
    static SyncManager *shared();
    static SyncManager *setShared(SyncManager *manager);
};

}  // namespace platform
