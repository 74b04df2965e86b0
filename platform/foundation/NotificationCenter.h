#pragma once

// A synchronous notification centre keyed by name and sender. Posting calls every matching
// observer on the posting thread, in registration order, before post() returns. Observers are
// held by handles that remove them when destroyed, so an object that keeps its handles as
// fields can never be called after it is gone.

#include "platform/foundation/Value.h"

#include <QString>

#include <functional>
#include <memory>

namespace platform {

struct Notification {
    QString name;
    // Compared by identity only; never dereferenced by the centre.
    const void *sender = nullptr;
    Dictionary userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification &)>;

    // Removes its observer when destroyed. Move-only. Outliving the centre is harmless.
    class Observation {
    public:
        Observation() = default;
        ~Observation();
        Observation(Observation &&other) noexcept;
        Observation &operator=(Observation &&other) noexcept;
        Observation(const Observation &) = delete;
        Observation &operator=(const Observation &) = delete;

        // Removes the observer now; it is not called again, even by a post in progress.
        void remove();
        // Lets the registration outlive the handle; it then ends with removeObserver(owner)
        // or with the centre.
        void detach();
        bool isActive() const;

    private:
        friend class NotificationCenter;
        struct Link;
        Observation(std::shared_ptr<Link> link);
        std::shared_ptr<Link> m_link;
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // The program's centre and the workspace's (volume mounts). Never destroyed.
    static NotificationCenter &defaultCenter();
    static NotificationCenter &workspaceCenter();

    // An empty name observes every name; a null sender observes every sender. owner (optional)
    // groups registrations for removeObserver(owner). Any thread.
    [[nodiscard]] Observation addObserver(const QString &name, const void *sender, Handler handler,
                                          const void *owner = nullptr);
    // Removes every registration made with this owner, or only those with the given name and
    // sender filters (an empty name or null sender here matches any filter).
    void removeObserver(const void *owner);
    void removeObserver(const void *owner, const QString &name, const void *sender);

    // Synchronous on the calling thread. An observer added during the post is not called for
    // it; one removed during the post is not called after its removal. An exception thrown by
    // an observer propagates to the poster and ends the delivery.
    void post(const QString &name, const void *sender = nullptr, const Dictionary &userInfo = {});
    void post(const Notification &notification);

    int observerCount() const;

    struct State;

private:
    std::shared_ptr<State> d;
};

}  // namespace platform
