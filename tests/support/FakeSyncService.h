/*
 * Stands in for the platform's shared sync manager, keeping its data in public members that a test
 * sets up beforehand and reads afterwards. A begun session is created on a later run loop pass and
 * handed to the callback. Pushes and deletions made through it change the store at once and are
 * also logged, while pulls drain the queue of pending changes through the client's filters. Queued
 * changes and the store are separate: pulling a change doesn't write it to the store.
 */
#pragma once

// An in-memory record sync service: a store of records per entity, clients with filters and
// alert handlers, and sessions that record what was pushed and deleted and hand out the changes
// "other applications" made (queued by the test). Sessions begin on the next pass of the run
// loop, as the real service calls back later. Installed while it lives.

#include "platform/foundation/RunLoop.h"
#include "platform/services/SyncService.h"

#include <map>
#include <memory>
#include <vector>

namespace vltest {

class FakeSyncService;

class FakeSyncClient : public platform::SyncClient {
public:
    explicit FakeSyncClient(QString id) : m_id(std::move(id)) {}
    QString identifier() const override { return m_id; }
    void setFilters(std::vector<std::shared_ptr<platform::SyncFilter>> f) override { filters = std::move(f); }
    void setShouldSynchronizeWithClientsOfType(const QString &type, bool flag) override
    {
        if (flag)
            syncsWith << type;
    }
    void setSyncAlertHandler(AlertHandler h) override { alertHandler = std::move(h); }

    // A filter has a say only over entities it lists, and one refusal is enough to fail the
    // record. With no filters, or none naming the entity, the record passes.
    bool passes(const QString &entity, const platform::Dictionary &record, const QString &id) const
    {
        for (const auto &f : filters)
            if (f->supportedEntityNames().contains(entity) && !f->shouldApplyRecord(record, id))
                return false;
        return true;
    }

    std::vector<std::shared_ptr<platform::SyncFilter>> filters;
    QStringList syncsWith;
    AlertHandler alertHandler;

private:
    QString m_id;
};

// One entry per session, owned by the service rather than the session, so a test can still read it
// after the session object is gone.
struct FakeSessionLog {
    bool pushedAll = false;
    std::vector<std::pair<QString, platform::Dictionary>> pushes;  // identifier, record
    QStringList deletions;
    QStringList accepted;
    bool committed = false;
    bool finished = false;
    QStringList pushedIdentifiersOf(const QString &entity) const
    {
        QStringList out;
        for (const auto &[id, record] : pushes)
            if (record.value(platform::SyncRecordEntityNameKey).toString() == entity)
                out << id;
        return out;
    }
};

class FakeSyncService : public platform::SyncManager {
public:
    // Installing returns the manager that was current before, which the destructor puts back.
    // Nested fakes must therefore be destroyed in reverse order of creation.
    FakeSyncService() : m_previous(platform::SyncManager::setShared(this)) {}
    ~FakeSyncService() override { platform::SyncManager::setShared(m_previous); }

    bool isEnabled() override { return enabled; }
    platform::SyncClient *clientWithIdentifier(const QString &id) override
    {
        const auto it = clients.find(id);
        return it == clients.end() ? nullptr : it->second.get();
    }
    // The description path is recorded even when registration is refused. Registering an
    // identifier again replaces its client and destroys the earlier one, so pointers to that one
    // end there. The service owns the client; callers get a plain pointer.
    platform::SyncClient *registerClient(const QString &id, const QString &descriptionPath) override
    {
        registeredDescription = descriptionPath;
        if (refuseRegistration)
            return nullptr;
        auto &slot = clients[id];
        slot = std::make_unique<FakeSyncClient>(id);
        return slot.get();
    }
    std::vector<std::pair<QString, platform::Dictionary>> recordsOfEntity(const QString &entity,
                                                                          const QString &) override
    {
        std::vector<std::pair<QString, platform::Dictionary>> out;
        // Indexing adds an empty map for an entity not seen before, so an unknown entity gives an
        // empty list. Records come out in identifier order.
        for (const auto &[id, record] : store[entity])
            out.emplace_back(id, record);
        return out;
    }
    void beginSession(platform::SyncClient &client, const QStringList &, SessionCallback callback) override
    {
        // Counted at the request, whereas the entry in sessions appears only when the run loop
        // runs the lambda. Until then sessionsBegun is ahead of sessions.size().
        ++sessionsBegun;
        // The cast relies on the client having come from registerClient, which makes only
        // FakeSyncClient objects.
        auto *fake = static_cast<FakeSyncClient *>(&client);
        // The lambda holds plain pointers, so the service and the client must both still exist
        // when the run loop reaches it.
        platform::RunLoop::main().later([this, fake, callback] {
            auto session = std::make_shared<Session>(*this, *fake);
            callback(*fake, session);
        });
    }

    // A change made elsewhere, handed out at the next pull that the client's filters pass.
    void queueChange(const QString &entity, platform::SyncChange change)
    {
        pending.emplace_back(entity, std::move(change));
    }

    bool enabled = true;
    bool refuseRegistration = false;
    bool refusePull = false;
    QString registeredDescription;
    std::map<QString, std::unique_ptr<FakeSyncClient>> clients;
    std::map<QString, std::map<QString, platform::Dictionary>> store;
    std::vector<std::pair<QString, platform::SyncChange>> pending;
    std::vector<FakeSessionLog> sessions;
    int sessionsBegun = 0;

private:
    class Session : public platform::SyncSession {
    public:
        Session(FakeSyncService &service, FakeSyncClient &client) : m_service(service), m_client(client)
        {
            m_service.sessions.emplace_back();
        }
        // The newest entry, so a session writes to its own log only as long as no later session
        // has been created.
        FakeSessionLog &log() { return m_service.sessions.back(); }
        void clientWantsToPushAllRecordsForEntityNames(const QStringList &) override { log().pushedAll = true; }
        bool shouldPushChangesForEntityName(const QString &) override { return true; }
        bool shouldPushAllRecordsForEntityName(const QString &) override { return log().pushedAll; }
        void pushChangesFromRecord(const platform::Dictionary &record, const QString &id) override
        {
            log().pushes.emplace_back(id, record);
            // The entity is taken from the record itself. A push with a known identifier replaces
            // the whole stored record and doesn't merge fields.
            m_service.store[record.value(platform::SyncRecordEntityNameKey).toString()][id] = record;
        }
        void deleteRecordWithIdentifier(const QString &id) override
        {
            log().deletions << id;
            // Only an identifier is given, so it is erased from each entity's map; maps without it
            // are left unchanged.
            for (auto &[entity, records] : m_service.store)
                records.erase(id);
        }
        bool shouldPullChangesForEntityName(const QString &) override { return true; }
        bool prepareToPullChangesForEntityNames(const QStringList &, double) override { return !m_service.refusePull; }
        std::vector<platform::SyncChange> changesForEntityName(const QString &entity) override
        {
            std::vector<platform::SyncChange> out;
            auto &pending = m_service.pending;
            // Handed-out changes leave the queue and the rest stay for a later pull. With changes
            // for A, B and A queued, and a filter refusing the second A, a pull for A returns the
            // first and leaves B and the second A pending. Erasing gives the next position, so the
            // loop advances itself only when it keeps an entry.
            for (auto it = pending.begin(); it != pending.end();) {
                // Deletions skip the filters, which judge a record's content.
                const bool isDeletion = it->second.type == platform::SyncChange::Type::Delete;
                if (it->first == entity &&
                    (isDeletion || m_client.passes(entity, it->second.record, it->second.recordIdentifier))) {
                    out.push_back(it->second);
                    it = pending.erase(it);
                } else {
                    ++it;
                }
            }
            return out;
        }
        void clientAcceptedChangesForRecordWithIdentifier(const QString &id) override { log().accepted << id; }
        void clientRefusedChangesForRecordWithIdentifier(const QString &) override {}
        void clientCommittedAcceptedChanges() override { log().committed = true; }
        void finishSyncing() override { log().finished = true; }

    private:
        FakeSyncService &m_service;
        FakeSyncClient &m_client;
    };

    platform::SyncManager *m_previous;
};

}  // namespace vltest
