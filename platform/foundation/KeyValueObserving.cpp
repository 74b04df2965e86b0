// Key-value observing: will/did announcements, key-path registrations and class-wide listeners.
//
// A will pushes an entry on the calling thread's stack of open changes, with the observers of
// that key snapshotted (and their old values taken); the matching did removes it and calls
// those of them still registered. An object nobody observes pushes an entry with no
// observers: nothing is allocated once the stack has grown to its working depth.

#include "platform/foundation/Object.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/KeyValueInternal.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace platform {

namespace detail {

std::vector<PendingChange> &pendingChanges()
{
    thread_local std::vector<PendingChange> stack = [] {
        std::vector<PendingChange> v;
        v.reserve(32);
        return v;
    }();
    return stack;
}

bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void ObjectExtras::attach(Object &o, std::shared_ptr<ObserverNode> node)
{
    ObjectExtras &x = of(o);
    const bool first = std::none_of(x.nodes.begin(), x.nodes.end(),
                                    [&](const std::shared_ptr<ObserverNode> &n) { return n->key == node->key; });
    const QString key = node->key;
    x.nodes.push_back(std::move(node));
    if (first)
        started(o, key);
}

void ObjectExtras::detach(Object &o, const std::shared_ptr<ObserverNode> &node)
{
    node->active = false;
    ObjectExtras *x = peek(o);
    if (!x)
        return;
    auto it = std::find(x->nodes.begin(), x->nodes.end(), node);
    if (it == x->nodes.end())
        return;
    x->nodes.erase(it);
    const bool last = std::none_of(x->nodes.begin(), x->nodes.end(),
                                   [&](const std::shared_ptr<ObserverNode> &n) { return n->key == node->key; });
    if (last)
        ended(o, node->key);
}

std::vector<std::shared_ptr<ObservationBase>> &ObservationBase::classListeners(const ClassDescriptor &cls)
{
    return cls.m_listeners;
}

// Listeners on any class: while there are none, a change skips the walk up its classes.
static std::atomic<int> &allClassListenerCount()
{
    static auto *count = new std::atomic<int>(0);
    return *count;
}

int ObservationBase::classListenerCount(const ClassDescriptor &cls)
{
    return cls.m_listenerCount.load(std::memory_order_acquire);
}

void ObservationBase::addClassListener(const ClassDescriptor &cls, std::shared_ptr<ObservationBase> listener)
{
    cls.m_listeners.push_back(std::move(listener));
    cls.m_listenerCount.store(int(cls.m_listeners.size()), std::memory_order_release);
    allClassListenerCount().fetch_add(1, std::memory_order_release);
}

void ObservationBase::removeClassListener(const ClassDescriptor &cls, const std::shared_ptr<ObservationBase> &listener)
{
    auto &list = cls.m_listeners;
    const size_t before = list.size();
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
    cls.m_listenerCount.store(int(list.size()), std::memory_order_release);
    allClassListenerCount().fetch_sub(int(before - list.size()), std::memory_order_release);
}

namespace {

// The elements of key's array on object at indexes (what a to-many change moved).
Value elementsAt(const Object &object, const QString &key, const IndexSet &indexes)
{
    const Value all = object.valueForKey(key);
    const ValueArray &array = all.array();
    ValueArray out;
    out.reserve(indexes.count());
    for (IndexSet::Index i : indexes) {
        if (i >= array.size())
            break;
        out.push_back(array[i]);
    }
    return Value(std::move(out));
}

// One registration for a key path: a node on the root for the first key, on the first key's
// value for the second, and so on; an intermediate change re-attaches the levels below it.
class KeyPathObservation final : public ObservationBase {
public:
    KeyPathObservation(const std::shared_ptr<Object> &root, const QString &keyPath, ObservingOptions options,
                       ObservationCallback fn)
        : m_root(root),
          m_rootAddress(root.get()),
          m_keyPath(keyPath),
          m_path(keyPath.split(u'.')),
          m_options(options),
          m_fn(std::move(fn)),
          m_segments(size_t(m_path.size()))
    {
    }

    void start()
    {
        if (auto root = m_root.lock())
            attachFrom(0, root);
        if (m_options.testFlag(ObservingOption::Initial)) {
            Change c;
            c.object = m_rootAddress;
            c.keyPath = m_keyPath;
            if (m_options.testFlag(ObservingOption::New))
                c.newValue = pathValue();
            deliver(c);
        }
    }

    void cancel() override
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        detachFrom(0);
    }

    bool isActive() const override { return !m_cancelled && !m_root.expired(); }

    Value willChange(ObserverNode &node, Object &object, ChangeKind kind, const IndexSet &indexes) override
    {
        if (m_cancelled || rootGone())
            return {};
        const bool last = node.segment == int(m_segments.size()) - 1;
        Value old;
        if (m_options.testFlag(ObservingOption::Old)) {
            if (!last)
                old = pathValue();
            else if (kind == ChangeKind::Setting)
                old = object.valueForKey(node.key);
            else if (kind != ChangeKind::Insertion)
                old = elementsAt(object, node.key, indexes);
        }
        if (m_options.testFlag(ObservingOption::Prior)) {
            Change c;
            c.kind = last ? kind : ChangeKind::Setting;
            if (last)
                c.indexes = indexes;
            c.oldValue = old;
            c.isPrior = true;
            c.object = m_rootAddress;
            c.keyPath = m_keyPath;
            deliver(c);
        }
        return old;
    }

    void didChange(ObserverNode &node, Object &object, ChangeKind kind, const IndexSet &indexes,
                   const Value &old) override
    {
        if (m_cancelled || rootGone())
            return;
        const size_t segment = size_t(node.segment);
        const bool last = segment == m_segments.size() - 1;
        if (!last) {
            detachFrom(segment + 1);
            const Value next = object.valueForKey(node.key);
            if (next.isObject())
                attachFrom(segment + 1, next.object());
        }
        Change c;
        c.kind = last ? kind : ChangeKind::Setting;
        if (last)
            c.indexes = indexes;
        c.oldValue = old;
        if (m_options.testFlag(ObservingOption::New)) {
            if (!last)
                c.newValue = pathValue();
            else if (kind == ChangeKind::Setting)
                c.newValue = object.valueForKey(node.key);
            else if (kind != ChangeKind::Removal)
                c.newValue = elementsAt(object, node.key, indexes);
        }
        c.object = m_rootAddress;
        c.keyPath = m_keyPath;
        deliver(c);
    }

private:
    struct Segment {
        std::weak_ptr<Object> object;
        std::shared_ptr<ObserverNode> node;
    };

    void deliver(const Change &c)
    {
        if (m_cancelled || !m_fn)
            return;
        // The callback may drop the last handle: stay alive until it returns.
        auto self = shared_from_this();
        m_fn(c);
    }

    // A level further along the path can outlive the root: once the root is gone the
    // registration is inert, and its nodes leave the objects still alive.
    bool rootGone()
    {
        if (!m_root.expired())
            return false;
        detachFrom(0);
        return true;
    }

    Value pathValue() const
    {
        auto root = m_root.lock();
        return root ? root->valueForKeyPath(m_keyPath) : Value();
    }

    void attachFrom(size_t from, std::shared_ptr<Object> object)
    {
        for (size_t i = from; i < m_segments.size() && object; ++i) {
            auto node = std::make_shared<ObserverNode>();
            node->key = m_path[qsizetype(i)];
            node->owner = weak_from_this();
            node->segment = int(i);
            m_segments[i] = Segment{object, node};
            ObjectExtras::attach(*object, node);
            if (i + 1 < m_segments.size()) {
                const Value next = object->valueForKey(node->key);
                object = next.isObject() ? next.object() : nullptr;
            }
        }
    }

    void detachFrom(size_t from)
    {
        for (size_t i = from; i < m_segments.size(); ++i) {
            Segment &s = m_segments[i];
            if (s.node) {
                s.node->active = false;
                if (auto object = s.object.lock())
                    ObjectExtras::detach(*object, s.node);
            }
            s = Segment{};
        }
    }

    std::weak_ptr<Object> m_root;
    Object *m_rootAddress;
    QString m_keyPath;
    QStringList m_path;
    ObservingOptions m_options;
    ObservationCallback m_fn;
    std::vector<Segment> m_segments;
    bool m_cancelled = false;
};

class ClassListener final : public ObservationBase {
public:
    ClassListener(const ClassDescriptor &cls, ObservationCallback fn) : m_class(&cls), m_fn(std::move(fn)) {}

    void cancel() override
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        removeClassListener(*m_class, shared_from_this());
    }
    bool isActive() const override { return !m_cancelled; }
    void broadcast(const Change &c) override
    {
        if (m_cancelled)
            return;
        auto self = shared_from_this();
        m_fn(c);
    }

private:
    const ClassDescriptor *m_class;
    ObservationCallback m_fn;
    bool m_cancelled = false;
};

}  // namespace
}  // namespace detail

// --- Handles ---------------------------------------------------------------------------------

Observation::Observation(std::shared_ptr<detail::ObservationBase> impl) : m_impl(std::move(impl)) {}

Observation &Observation::operator=(Observation &&other) noexcept
{
    if (this != &other) {
        reset();
        m_impl = std::move(other.m_impl);
    }
    return *this;
}

Observation::~Observation()
{
    reset();
}

void Observation::reset()
{
    if (auto impl = std::move(m_impl))
        impl->cancel();
}

bool Observation::isActive() const
{
    return m_impl && m_impl->isActive();
}

Observation observe(const std::shared_ptr<Object> &object, const QString &keyPath, ObservingOptions options,
                    ObservationCallback fn)
{
    VQ_ASSERT(detail::isMainThread(), "observers register on the main thread");
    VQ_ASSERT(object != nullptr, "observing nothing");
    VQ_ASSERT(!keyPath.isEmpty(), "observing an empty key path");
    auto impl = std::make_shared<detail::KeyPathObservation>(object, keyPath, options, std::move(fn));
    impl->start();
    return Observation(std::move(impl));
}

Observation observe(Object &object, const QString &keyPath, ObservingOptions options, ObservationCallback fn)
{
    std::shared_ptr<Object> shared = object.weak_from_this().lock();
    VQ_ASSERT(shared != nullptr, "observed objects must be owned by a shared_ptr");
    return observe(shared, keyPath, options, std::move(fn));
}

Observation ClassDescriptor::observeInstances(ObservationCallback fn) const
{
    VQ_ASSERT(detail::isMainThread(), "observers register on the main thread");
    auto impl = std::make_shared<detail::ClassListener>(*this, std::move(fn));
    detail::ObservationBase::addClassListener(*this, impl);
    return Observation(std::move(impl));
}

// --- Announcements ---------------------------------------------------------------------------

bool Object::hasObservers() const
{
    return m_extras && !m_extras->nodes.empty();
}

void Object::willChangeValueForKey(const QString &key)
{
    willChangeImpl(ChangeKind::Setting, IndexSet(), key);
}

void Object::didChangeValueForKey(const QString &key)
{
    didChangeImpl(ChangeKind::Setting, IndexSet(), key);
}

void Object::willChange(ChangeKind kind, const IndexSet &indexes, const QString &key)
{
    willChangeImpl(kind, indexes, key);
}

void Object::didChange(ChangeKind kind, const IndexSet &indexes, const QString &key)
{
    didChangeImpl(kind, indexes, key);
}

static const std::vector<QString> *dependentsOf(const Object &object, const QString &key)
{
    return object.classObject().table().dependentsOf(key);
}

namespace {

// Whether an announcement of object may call anyone back (who may then drop its last owner).
bool mayCallBack(const Object &object, bool atDid)
{
    return object.hasObservers() || (atDid && detail::allClassListenerCount().load(std::memory_order_acquire) > 0);
}

// One will: snapshots the key's observers (taking their old values) and opens the change.
void openChange(Object &object, ChangeKind kind, const IndexSet &indexes, const QString &key)
{
    detail::PendingChange change{&object, key, {}};
    detail::ObjectExtras *extras = detail::ObjectExtras::peek(object);
    if (extras && !extras->nodes.empty()) {
        VQ_ASSERT(detail::isMainThread(), "an observed object changed off the main thread");
        std::vector<std::shared_ptr<detail::ObserverNode>> nodes;
        for (const auto &n : extras->nodes)
            if (n->active && n->key == key)
                nodes.push_back(n);
        change.observers.reserve(nodes.size());
        for (const auto &n : nodes) {
            if (!n->active)
                continue;
            auto owner = n->owner.lock();
            if (!owner)
                continue;
            Value old = owner->willChange(*n, object, kind, indexes);
            change.observers.push_back(detail::PendingObserver{n, std::move(old)});
        }
    }
    detail::pendingChanges().push_back(std::move(change));
}

// Removes the innermost open change of key on object, answering its observers.
std::vector<detail::PendingObserver> takeChange(const Object &object, const QString &key)
{
    auto &pending = detail::pendingChanges();
    auto it = std::find_if(pending.rbegin(), pending.rend(),
                           [&](const detail::PendingChange &p) { return p.object == &object && p.key == key; });
    if (it == pending.rend())
        raiseInternalInconsistency(
            __FILE__, __LINE__,
            QStringLiteral("didChange for the key %1 of %2 without its willChange").arg(key, object.className()));
    std::vector<detail::PendingObserver> observers = std::move(it->observers);
    pending.erase(std::next(it).base());
    return observers;
}

// One did: delivers a change already taken off the stack.
void deliverChange(Object &object, ChangeKind kind, const IndexSet &indexes, const QString &key,
                   const std::vector<detail::PendingObserver> &observers)
{
    for (const detail::PendingObserver &p : observers) {
        if (!p.node->active)
            continue;
        if (auto owner = p.node->owner.lock())
            owner->didChange(*p.node, object, kind, indexes, p.old);
    }

    // Class-wide listeners, nearest class first. They hear changes made on the main thread:
    // objects changed on a worker are not shown yet (what is shown is changed on the main
    // thread only), and the listener lists belong to the main thread. Only the counts are read
    // before the thread is known.
    if (detail::allClassListenerCount().load(std::memory_order_acquire) == 0)
        return;
    bool onMain = false;
    bool threadKnown = false;
    for (const ClassDescriptor *c = &object.classObject(); c; c = c->superclass()) {
        if (detail::ObservationBase::classListenerCount(*c) == 0)
            continue;
        if (!threadKnown) {
            onMain = detail::isMainThread();
            threadKnown = true;
        }
        if (!onMain)
            return;
        auto &listeners = detail::ObservationBase::classListeners(*c);
        if (listeners.empty())
            continue;
        Change change;
        change.kind = kind;
        change.indexes = indexes;
        change.object = &object;
        change.keyPath = key;
        const auto snapshot = listeners;
        for (const auto &l : snapshot)
            l->broadcast(change);
    }
}

}  // namespace

// The closure of dependents is precomputed, so each is opened and closed once. The object is
// held for the whole announcement: an observer may drop its last owner. A will that raises
// (an observer throwing, say) leaves none of the changes it opened behind.
void Object::willChangeImpl(ChangeKind kind, const IndexSet &indexes, const QString &key)
{
    const std::shared_ptr<Object> hold = mayCallBack(*this, false) ? weak_from_this().lock() : nullptr;
    auto &pending = detail::pendingChanges();
    const size_t depth = pending.size();
    try {
        if (const std::vector<QString> *dependents = dependentsOf(*this, key))
            for (const QString &d : *dependents)
                openChange(*this, ChangeKind::Setting, IndexSet(), d);
        openChange(*this, kind, indexes, key);
    } catch (...) {
        if (pending.size() > depth)
            pending.erase(pending.begin() + std::ptrdiff_t(depth), pending.end());
        throw;
    }
}

// Every change of the pair is taken off the stack before any delivery, so that a callback
// that raises leaves none of them open.
void Object::didChangeImpl(ChangeKind kind, const IndexSet &indexes, const QString &key)
{
    const std::vector<QString> *dependents = dependentsOf(*this, key);
    if (!mayCallBack(*this, true)) {
        // Nobody to call: observers snapshotted at will have all gone since.
        takeChange(*this, key);
        if (dependents)
            for (const QString &d : *dependents)
                takeChange(*this, d);
        return;
    }
    const std::shared_ptr<Object> hold = weak_from_this().lock();
    std::vector<detail::PendingObserver> observers = takeChange(*this, key);
    if (!dependents) {
        deliverChange(*this, kind, indexes, key, observers);
        return;
    }
    std::vector<std::vector<detail::PendingObserver>> dependentObservers;
    dependentObservers.reserve(dependents->size());
    for (const QString &d : *dependents)
        dependentObservers.push_back(takeChange(*this, d));
    deliverChange(*this, kind, indexes, key, observers);
    for (size_t i = 0; i < dependents->size(); ++i)
        deliverChange(*this, ChangeKind::Setting, IndexSet(), (*dependents)[i], dependentObservers[i]);
}

void Object::cancelChange(const QString &key)
{
    auto &pending = detail::pendingChanges();
    auto drop = [&](const QString &k) {
        auto it = std::find_if(pending.rbegin(), pending.rend(),
                               [&](const detail::PendingChange &p) { return p.object == this && p.key == k; });
        if (it != pending.rend())
            pending.erase(std::next(it).base());
    };
    drop(key);
    if (const std::vector<QString> *dependents = dependentsOf(*this, key))
        for (const QString &d : *dependents)
            drop(d);
}

}  // namespace platform
