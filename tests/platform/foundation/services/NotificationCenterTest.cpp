/*
 * Posts notifications through a center and checks which handlers run, in what order and on which
 * thread. Handlers write into a Log or a counter, and the test compares that record right after
 * post() returns. A registration lasts as long as the Observation returned for it, so the tests
 * keep handles in named locals even where the name is not used again. Handlers capture those
 * locals by reference, so the locals must outlive the registrations.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using platform::Dictionary;
using platform::Notification;
using platform::NotificationCenter;

namespace {

// Just the addresses matter: both ints hold 0, but two objects have two addresses, so A and B
// count as different senders.
const int senderA = 0;
const int senderB = 0;
const void *const A = &senderA;
const void *const B = &senderB;

struct Log {
    QStringList entries;
    // The handler keeps a pointer to this Log, so the Log must stay where it is while posts can
    // still reach the handler.
    NotificationCenter::Handler record(const QString &who)
    {
        return [this, who](const Notification &n) {
            // A "Ping" from A seen by "ping-any" is logged as "ping-any:Ping@A"; a sender that is
            // neither A nor B, null included, is logged as "@-".
            entries << who + QLatin1Char(':') + n.name + (n.sender == A ? "@A" : n.sender == B ? "@B" : "@-");
        };
    }
};

}  // namespace

TEST(NotificationCenter, FiltersByNameAndSenderInRegistrationOrder)
{
    NotificationCenter center;
    Log log;
    // An empty name matches any name and a null sender matches any sender. The expected lists
    // follow the order of these five calls.
    auto o1 = center.addObserver("Ping", nullptr, log.record("ping-any"));
    auto o2 = center.addObserver("", A, log.record("any-A"));
    auto o3 = center.addObserver("Ping", B, log.record("ping-B"));
    auto o4 = center.addObserver("", nullptr, log.record("all"));
    auto o5 = center.addObserver("Pong", A, log.record("pong-A"));

    struct Case {
        const char *name;
        const void *sender;
        QStringList expected;
    };
    // "Pong" from A shows that order comes from registration, not from how specific the filter is:
    // any-A is second, all is fourth and pong-A fifth.
    const std::vector<Case> cases = {
        {"Ping", A, {"ping-any:Ping@A", "any-A:Ping@A", "all:Ping@A"}},
        {"Ping", B, {"ping-any:Ping@B", "ping-B:Ping@B", "all:Ping@B"}},
        // A post without a sender reaches only observers of any sender.
        {"Ping", nullptr, {"ping-any:Ping@-", "all:Ping@-"}},
        {"Pong", A, {"any-A:Pong@A", "all:Pong@A", "pong-A:Pong@A"}},
        {"Pong", B, {"all:Pong@B"}},
        {"Other", nullptr, {"all:Other@-"}},
    };
    for (const Case &c : cases) {
        log.entries.clear();
        center.post(c.name, c.sender);
        EXPECT_EQ(log.entries, c.expected) << c.name;
    }
}

TEST(NotificationCenter, DeliversUserInfoSynchronously)
{
    NotificationCenter center;
    std::optional<Notification> seen;
    // The handler copies the notification, since the reference is only good during the call. The
    // checks straight after the post hold only if delivery has finished by then.
    auto o = center.addObserver("NSWorkspaceDidMountNotification", nullptr, [&](const Notification &n) { seen = n; });
    center.post("NSWorkspaceDidMountNotification", A, Dictionary{{"NSDevicePath", "/media/x"}});
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->sender, A);
    EXPECT_EQ(seen->userInfo.value("NSDevicePath").toString(), "/media/x");
}

TEST(NotificationCenter, RemovalAndAdditionDuringDelivery)
{
    NotificationCenter center;
    Log log;
    // Declared before the handlers that capture them by reference, and after center and log, so
    // they are destroyed while both still exist.
    NotificationCenter::Observation self, victim, late;
    NotificationCenter::Observation first = center.addObserver("N", nullptr, log.record("first"));
    // Removes itself on its first call.
    self = center.addObserver("N", nullptr, [&](const Notification &n) {
        log.record("self")(n);
        self.remove();
    });
    // Removes the observer registered after it, and adds a new one, on every call.
    auto remover = center.addObserver("N", nullptr, [&](const Notification &n) {
        log.record("remover")(n);
        // victim is assigned after this handler is registered but before the post, so the call
        // acts on the real handle. On the second post the handle is already inactive.
        victim.remove();
        // Without this check the second post would replace late, dropping the registration that is
        // about to be called.
        if (!late.isActive())
            late = center.addObserver("N", nullptr, log.record("late"));
    });
    victim = center.addObserver("N", nullptr, log.record("victim"));
    auto last = center.addObserver("N", nullptr, log.record("last"));

    // victim is removed before its turn and is skipped; late is added during delivery and has to
    // wait for the next post.
    center.post("N");
    EXPECT_EQ(log.entries, (QStringList{"first:N@-", "self:N@-", "remover:N@-", "last:N@-"}));
    EXPECT_FALSE(self.isActive());
    EXPECT_FALSE(victim.isActive());

    log.entries.clear();
    center.post("N");
    EXPECT_EQ(log.entries, (QStringList{"first:N@-", "remover:N@-", "last:N@-", "late:N@-"}));
    // Left over are first, remover, last and late.
    EXPECT_EQ(center.observerCount(), 4);
}

TEST(NotificationCenter, SelfRemovalKeepsTheRunningHandlerAlive)
{
    // The handler's captures must survive its own removal until it returns.
    NotificationCenter center;
    // After the reset below, the handler's capture is the one strong reference, so watch expires
    // exactly when the handler is destroyed.
    auto payload = std::make_shared<QString>("alive");
    std::weak_ptr<QString> watch = payload;
    QString seenAfterRemoval;
    NotificationCenter::Observation o;
    o = center.addObserver("N", nullptr, [&, payload](const Notification &) {
        o = NotificationCenter::Observation();  // drops the registration
        seenAfterRemoval = *payload;
    });
    payload.reset();
    center.post("N");
    EXPECT_EQ(seenAfterRemoval, "alive");
    EXPECT_TRUE(watch.expired());  // released once the post is over
    EXPECT_EQ(center.observerCount(), 0);
}

TEST(NotificationCenter, HandlesRemoveThemselves)
{
    int calls = 0;
    auto count = [&](const Notification &) { ++calls; };
    NotificationCenter center;
    {
        // The handle's destructor ends the registration at the closing brace, so the next post is
        // not counted.
        auto scoped = center.addObserver("N", nullptr, count);
        center.post("N");
    }
    center.post("N");
    EXPECT_EQ(calls, 1);

    // Moving hands the registration over; the moved-to handle removes it.
    NotificationCenter::Observation outer;
    {
        auto inner = center.addObserver("N", nullptr, count);
        // inner is destroyed emptied at the brace and must not take the moved registration with
        // it.
        outer = std::move(inner);
    }
    center.post("N");
    EXPECT_EQ(calls, 2);
    outer = center.addObserver("N", nullptr, count);  // replaces: the old one is removed
    center.post("N");
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(center.observerCount(), 1);

    // Detached registrations end with their owner's removal.
    int owner = 0;
    // The returned handle is a temporary; without detach() the registration would end with this
    // statement.
    center.addObserver("N", nullptr, count, &owner).detach();
    center.addObserver("M", nullptr, count, &owner).detach();
    // Both the one held by outer and the detached "N" run, so 3 becomes 5.
    center.post("N");
    EXPECT_EQ(calls, 5);
    // Ends just the owner's "N". The next two posts then reach outer and the detached "M", one
    // call each, giving 7.
    center.removeObserver(&owner, "N", nullptr);
    center.post("N");
    center.post("M");
    EXPECT_EQ(calls, 7);
    center.removeObserver(&owner);
    center.post("M");
    EXPECT_EQ(calls, 7);
}

TEST(NotificationCenter, HandleMayOutliveItsCentre)
{
    NotificationCenter::Observation o;
    {
        NotificationCenter center;
        o = center.addObserver("N", nullptr, [](const Notification &) {});
        EXPECT_TRUE(o.isActive());
    }
    EXPECT_FALSE(o.isActive());
    o.remove();  // harmless
}

TEST(NotificationCenter, ObserverExceptionReachesThePoster)
{
    NotificationCenter center;
    int later = 0;
    auto thrower = center.addObserver("N", nullptr, [](const Notification &) { throw std::runtime_error("x"); });
    auto after = center.addObserver("N", nullptr, [&](const Notification &) { ++later; });
    // The exception leaves post() at the first handler, so the one registered after it is not
    // reached.
    EXPECT_THROW(center.post("N"), std::runtime_error);
    EXPECT_EQ(later, 0);
}

TEST(NotificationCenter, SharedCentresAreDistinctAndStable)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    EXPECT_EQ(&NotificationCenter::workspaceCenter(), &NotificationCenter::workspaceCenter());
    EXPECT_NE(&NotificationCenter::defaultCenter(), &NotificationCenter::workspaceCenter());
    int calls = 0;
    // This center outlives the test, so the handle matters: declared after calls, it unregisters
    // before calls goes away.
    auto o = NotificationCenter::workspaceCenter().addObserver("NSWorkspaceDidUnmountNotification", nullptr,
                                                               [&](const Notification &) { ++calls; });
    NotificationCenter::defaultCenter().post("NSWorkspaceDidUnmountNotification");
    EXPECT_EQ(calls, 0);
    NotificationCenter::workspaceCenter().post("NSWorkspaceDidUnmountNotification");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, PostsFromTwoThreadsWhileObserversComeAndGo)
{
    NotificationCenter center;
    constexpr int perThread = 5000;
    std::atomic<int> total{0};
    std::atomic<int> wrongThread{0};
    std::mutex orderMutex;
    // Starting at -1 lets the first sequence number, 0, pass the check for previous plus one.
    std::vector<int> lastSeen(2, -1);
    std::atomic<int> outOfOrder{0};

    auto steady = center.addObserver("Tick", nullptr, [&](const Notification &n) {
        ++total;
        // Used as an index into lastSeen, so posters must be numbered 0 and 1.
        const int thread = n.userInfo.value("thread").toInt();
        const int seq = n.userInfo.value("seq").toInt();
        if (n.userInfo.value("tid").toString() !=
            QString::number(std::hash<std::thread::id>()(std::this_thread::get_id())))
            ++wrongThread;
        std::lock_guard lock(orderMutex);
        if (seq != lastSeen[size_t(thread)] + 1)
            ++outOfOrder;
        lastSeen[size_t(thread)] = seq;
    });

    std::atomic<bool> go{false};
    auto poster = [&](int thread) {
        // Both posters spin here until go is set, so that their posts overlap.
        while (!go.load()) {}
        const QString tid = QString::number(std::hash<std::thread::id>()(std::this_thread::get_id()));
        for (int i = 0; i < perThread; ++i)
            center.post("Tick", nullptr, Dictionary{{"thread", thread}, {"seq", i}, {"tid", tid}});
    };
    std::thread t0(poster, 0);
    std::thread t1(poster, 1);
    go = true;
    // Registration churn on this thread meanwhile.
    std::atomic<int> churnCalls{0};
    // o matches the ticks, while p wants &center as sender and the posts carry none, so p only
    // adds churn. churnCalls depends on timing and is not checked.
    for (int i = 0; i < 500; ++i) {
        auto o = center.addObserver("Tick", nullptr, [&](const Notification &) { ++churnCalls; });
        auto p = center.addObserver("", &center, [&](const Notification &) { ++churnCalls; });
    }
    t0.join();
    t1.join();

    // Read after both joins, so the counters are final: 2 * 5000 = 10000 calls.
    EXPECT_EQ(total.load(), 2 * perThread);
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(center.observerCount(), 1);
}
