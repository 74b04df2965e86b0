/*
 * Tests how Reachability joins two sources of knowledge: the network state, and whether a host
 * name can be looked up. The fakes keep both in the test's hands: one changes state on command,
 * the other stores each lookup until the test answers it. An answer then travels back through
 * Reachability to the report callback, which collects the values. The last test swaps the fake
 * state for a polled one and moves the main run loop's clock.
 */
#include "platform/services/Reachability.h"

#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <vector>

using platform::NetworkState;
using platform::Reachability;

namespace {

class FakeSource : public platform::NetworkStateSource {
public:
    explicit FakeSource(NetworkState s) : current(s) {}
    NetworkState state() const override { return current; }
    // The new state is stored before the signal, so a listener that calls state() from onChange
    // sees it.
    void change(NetworkState s)
    {
        current = s;
        onChange();
    }
    NetworkState current;
};

// Lookups are kept, not answered, so a test can answer late or out of order. Entries are not
// removed: index i stays the i-th lookup, and at() throws if it was never made.
class FakeResolver : public platform::HostResolver {
public:
    void lookup(const QString &host, std::function<void(bool)> done) override
    {
        hosts.push_back(host);
        pending.push_back(std::move(done));
    }
    void answer(std::size_t i, bool found) { pending.at(i)(found); }
    std::vector<QString> hosts;
    std::vector<std::function<void(bool)>> pending;
};

// Owns the object under test and keeps plain pointers to the fakes handed over to it; they are not
// to be used once reachability is gone. The callback captures this, so a Watch must stay where it
// was built.
struct Watch {
    FakeSource *source = nullptr;
    FakeResolver *resolver = nullptr;
    std::vector<bool> reports;
    std::unique_ptr<Reachability> reachability;

    explicit Watch(NetworkState state)
    {
        auto s = std::make_unique<FakeSource>(state);
        auto r = std::make_unique<FakeResolver>();
        source = s.get();
        resolver = r.get();
        reachability = std::make_unique<Reachability>(QStringLiteral("ws.example"), std::move(s), std::move(r),
                                                      [this](bool up) { reports.push_back(up); });
    }
};

}  // namespace

TEST(Reachability, BackendStateAndHostAnswerDecide)
{
    struct Case {
        NetworkState state;
        bool hostFound;
        bool up;
        bool asksHost;
    };
    // Only Online and Site lead to a lookup, and the answer then decides. The other states report
    // false at once; hostFound is true there to show that it plays no part.
    const Case cases[] = {
        {NetworkState::Online, true, true, true},    {NetworkState::Online, false, false, true},
        {NetworkState::Site, true, true, true},      {NetworkState::Site, false, false, true},
        {NetworkState::Local, true, false, false},   {NetworkState::Disconnected, true, false, false},
        {NetworkState::Unknown, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.state));
        SCOPED_TRACE(c.hostFound);
        Watch w(c.state);
        EXPECT_FALSE(w.reachability->isReachable());
        w.reachability->start();
        ASSERT_EQ(w.resolver->pending.size(), c.asksHost ? 1u : 0u);
        if (c.asksHost) {
            EXPECT_EQ(w.resolver->hosts.front(), QStringLiteral("ws.example"));
            EXPECT_TRUE(w.reports.empty());  // no report before the answer
            w.resolver->answer(0, c.hostFound);
        }
        ASSERT_EQ(w.reports.size(), 1u);
        EXPECT_EQ(w.reports.front(), c.up);
        EXPECT_EQ(w.reachability->isReachable(), c.up);
    }
}

TEST(Reachability, OneReportPerChangeAndTheLookupIsRedoneEachTime)
{
    Watch w(NetworkState::Online);
    w.reachability->start();
    w.resolver->answer(0, true);
    w.source->change(NetworkState::Disconnected);
    w.source->change(NetworkState::Online);
    ASSERT_EQ(w.resolver->pending.size(), 2u);
    w.resolver->answer(1, false);
    // The first false comes from the disconnection, without a lookup, and the second from the
    // failed lookup. Equal results in a row are both reported, as each belongs to its own change.
    EXPECT_EQ(w.reports, (std::vector<bool>{true, false, false}));
}

TEST(Reachability, AnAnswerToAnOlderChangeIsDropped)
{
    Watch w(NetworkState::Online);
    w.reachability->start();
    w.source->change(NetworkState::Site);  // a second lookup while the first is unanswered
    ASSERT_EQ(w.resolver->pending.size(), 2u);
    // The newer lookup is answered first, so the older answer arrives last and would win if
    // answers were not matched to their change.
    w.resolver->answer(1, false);
    w.resolver->answer(0, true);  // stale: would say reachable
    EXPECT_EQ(w.reports, (std::vector<bool>{false}));
    EXPECT_FALSE(w.reachability->isReachable());
}

TEST(Reachability, AnAnswerAfterTheWatchIsGoneIsHarmless)
{
    std::function<void(bool)> late;
    {
        Watch w(NetworkState::Online);
        w.reachability->start();
        // A copy of the callback, which outlives the Watch, the resolver and the Reachability it
        // was made for.
        late = w.resolver->pending.front();
    }
    // There is no value to check: the call must simply not touch the destroyed object.
    late(true);
}

TEST(Reachability, WithoutABackendTheInterfacesArePolled)
{
    bool up = false;
    int probes = 0;
    auto source = std::make_unique<platform::PolledInterfaceSource>(
        [&] {
            ++probes;
            return up;
        },
        5.0);
    auto resolver = std::make_unique<FakeResolver>();
    FakeResolver *r = resolver.get();
    std::vector<bool> reports;
    Reachability reachability(QStringLiteral("ws.example"), std::move(source), std::move(resolver),
                              [&](bool v) { reports.push_back(v); });
    reachability.start();
    // Starting probes the interfaces straight away; with none up, false is reported and no host is
    // looked up.
    EXPECT_EQ(reports, (std::vector<bool>{false}));

    platform::RunLoop::main().advance(5.0);  // still down: no report
    EXPECT_EQ(reports.size(), 1u);
    up = true;
    platform::RunLoop::main().advance(5.0);
    ASSERT_EQ(r->pending.size(), 1u);
    r->answer(0, true);
    EXPECT_EQ(reports, (std::vector<bool>{false, true}));
    // One probe at the start and one for each 5-second step make three; more are allowed.
    EXPECT_GE(probes, 3);
}
