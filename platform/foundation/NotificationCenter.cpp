#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace platform {

namespace {

struct Entry {
    QString name;
    const void *sender = nullptr;
    const void *owner = nullptr;
    NotificationCenter::Handler handler;
    // Set under the centre's lock on removal; read without it by a post in progress.
    std::atomic<bool> removed{false};
};

}  // namespace

struct NotificationCenter::State {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;

    // Takes the matching entries out of the list; the caller drops them after unlocking, so a
    // handler's captures (which may hold observations of this centre) are never destroyed
    // under the lock.
    template <typename Pred>
    std::vector<std::shared_ptr<Entry>> takeIf(Pred pred)
    {
        std::vector<std::shared_ptr<Entry>> taken;
        std::lock_guard lock(mutex);
        auto keep = entries.begin();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (pred(**it)) {
                (*it)->removed.store(true);
                taken.push_back(std::move(*it));
            } else {
                if (keep != it)
                    *keep = std::move(*it);
                ++keep;
            }
        }
        entries.erase(keep, entries.end());
        return taken;
    }
};

struct NotificationCenter::Observation::Link {
    std::weak_ptr<State> state;
    std::weak_ptr<Entry> entry;
};

NotificationCenter::Observation::Observation(std::shared_ptr<Link> link) : m_link(std::move(link)) {}

NotificationCenter::Observation::~Observation()
{
    remove();
}

NotificationCenter::Observation::Observation(Observation &&other) noexcept : m_link(std::move(other.m_link)) {}

NotificationCenter::Observation &NotificationCenter::Observation::operator=(Observation &&other) noexcept
{
    if (this != &other) {
        remove();
        m_link = std::move(other.m_link);
    }
    return *this;
}

void NotificationCenter::Observation::remove()
{
    if (!m_link)
        return;
    const std::shared_ptr<Link> link = std::move(m_link);
    const std::shared_ptr<Entry> entry = link->entry.lock();
    if (!entry)
        return;
    if (const std::shared_ptr<State> state = link->state.lock()) {
        const Entry *target = entry.get();
        auto taken = state->takeIf([target](const Entry &e) { return &e == target; });
        (void)taken;
    }
    entry->removed.store(true);
}

void NotificationCenter::Observation::detach()
{
    m_link.reset();
}

bool NotificationCenter::Observation::isActive() const
{
    if (!m_link)
        return false;
    const std::shared_ptr<Entry> entry = m_link->entry.lock();
    return entry && !entry->removed.load();
}

NotificationCenter::NotificationCenter() : d(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter()
{
    auto taken = d->takeIf([](const Entry &) { return true; });
    (void)taken;
}

NotificationCenter &NotificationCenter::defaultCenter()
{
    static auto *center = new NotificationCenter;
    return *center;
}

NotificationCenter &NotificationCenter::workspaceCenter()
{
    static auto *center = new NotificationCenter;
    return *center;
}

NotificationCenter::Observation NotificationCenter::addObserver(const QString &name, const void *sender,
                                                                Handler handler, const void *owner)
{
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->sender = sender;
    entry->owner = owner;
    entry->handler = std::move(handler);
    auto link = std::make_shared<Observation::Link>();
    link->state = d;
    link->entry = entry;
    {
        std::lock_guard lock(d->mutex);
        d->entries.push_back(std::move(entry));
    }
    return Observation(std::move(link));
}

void NotificationCenter::removeObserver(const void *owner)
{
    if (!owner)
        return;
    auto taken = d->takeIf([owner](const Entry &e) { return e.owner == owner; });
    (void)taken;
}

void NotificationCenter::removeObserver(const void *owner, const QString &name, const void *sender)
{
    if (!owner)
        return;
    auto taken = d->takeIf([&](const Entry &e) {
        return e.owner == owner && (name.isEmpty() || e.name == name) && (!sender || e.sender == sender);
    });
    (void)taken;
}

void NotificationCenter::post(const QString &name, const void *sender, const Dictionary &userInfo)
{
    post(Notification{name, sender, userInfo});
}

void NotificationCenter::post(const Notification &notification)
{
    // The snapshot fixes who is called: later registrations wait for the next post, and the
    // entries stay alive even if an observer removes itself (and its captures) mid-call.
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
        std::lock_guard lock(d->mutex);
        snapshot.reserve(d->entries.size());
        for (const auto &e : d->entries) {
            if ((e->name.isEmpty() || e->name == notification.name) && (!e->sender || e->sender == notification.sender))
                snapshot.push_back(e);
        }
    }
    for (const auto &e : snapshot) {
        if (e->removed.load())
            continue;
        if (e->handler)
            e->handler(notification);
    }
}

int NotificationCenter::observerCount() const
{
    std::lock_guard lock(d->mutex);
    return int(d->entries.size());
}

}  // namespace platform
