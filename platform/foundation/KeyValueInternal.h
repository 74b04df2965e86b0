#pragma once

// Shared between Object.cpp and KeyValueObserving.cpp; not for other code.

#include "platform/foundation/ClassDescriptor.h"

#include <QHash>

#include <memory>
#include <vector>

namespace platform::detail {

// One registration's attachment to one object for one key (a key path has one per level).
struct ObserverNode {
    QString key;
    std::weak_ptr<ObservationBase> owner;
    int segment = 0;
    bool active = true;
};

// What an object allocates only when it stores dynamic keys or is observed.
struct ObjectExtras {
    QHash<QString, Value> stored;
    std::vector<std::shared_ptr<ObserverNode>> nodes;

    static ObjectExtras *peek(const Object &o) { return o.m_extras.get(); }
    static ObjectExtras &of(const Object &o) { return o.extras(); }
    static void started(Object &o, const QString &key) { o.observationStarted(key); }
    static void ended(Object &o, const QString &key) { o.observationEnded(key); }
    static void attach(Object &o, std::shared_ptr<ObserverNode> node);
    static void detach(Object &o, const std::shared_ptr<ObserverNode> &node);
};

class ObservationBase : public std::enable_shared_from_this<ObservationBase> {
public:
    virtual ~ObservationBase() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
    // Called at will-change of node's key on object: answers the old value to keep.
    virtual Value willChange(ObserverNode &, Object &, ChangeKind, const IndexSet &) { return {}; }
    virtual void didChange(ObserverNode &, Object &, ChangeKind, const IndexSet &, const Value &) {}

    // The class-wide listeners of cls, in registration order (main thread).
    static std::vector<std::shared_ptr<ObservationBase>> &classListeners(const ClassDescriptor &cls);
    // How many there are; safe to read on any thread. Kept by addClassListener and
    // removeClassListener, the only writers of the list.
    static int classListenerCount(const ClassDescriptor &cls);
    static void addClassListener(const ClassDescriptor &cls, std::shared_ptr<ObservationBase> listener);
    static void removeClassListener(const ClassDescriptor &cls, const std::shared_ptr<ObservationBase> &listener);
    // Called for a class-wide listener.
    virtual void broadcast(const Change &) {}
};

struct PendingObserver {
    std::shared_ptr<ObserverNode> node;
    Value old;
};

// An announced will-change waiting for its did.
struct PendingChange {
    const Object *object;
    QString key;
    std::vector<PendingObserver> observers;
};

// Open changes of the calling thread, innermost last.
std::vector<PendingChange> &pendingChanges();

bool isMainThread();

}  // namespace platform::detail
