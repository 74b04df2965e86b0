#pragma once

// Whether a host is reachable: the system's view of the network (a backend's reachability, or,
// without a backend, whether any interface other than loopback is up) together with a lookup of
// the host's name, redone at every change. The owner hears once at start and once per change.
// Main thread.

#include "platform/foundation/RunLoop.h"

#include <QString>

#include <functional>
#include <memory>

namespace platform {

enum class NetworkState { Unknown, Disconnected, Local, Site, Online };

// Where the network state comes from. onChange is called (main thread) after state() changed.
class NetworkStateSource {
public:
    virtual ~NetworkStateSource() = default;
    virtual NetworkState state() const = 0;
    std::function<void()> onChange;
};

// Resolves a host name; done runs later on the main thread with whether addresses were found.
class HostResolver {
public:
    virtual ~HostResolver() = default;
    virtual void lookup(const QString &host, std::function<void(bool found)> done) = 0;
};

// Without a backend: polls whether an interface other than loopback is up and running. The
// probe is the system's interface list unless one is given.
class PolledInterfaceSource : public NetworkStateSource {
public:
    static constexpr double DefaultInterval = 5.0;
    explicit PolledInterfaceSource(std::function<bool()> anyInterfaceUp = {}, double interval = DefaultInterval);
    NetworkState state() const override { return m_up ? NetworkState::Online : NetworkState::Disconnected; }
    // The system's probe: a non-loopback interface that is up and running and has an address.
    static bool systemHasInterfaceUp();

private:
    void poll();

    std::function<bool()> m_probe;
    bool m_up = false;
    Timer m_timer;
};

// The system's source: Qt's network information backend when one loads and knows the state,
// else the interface poll.
std::unique_ptr<NetworkStateSource> makeSystemNetworkStateSource();
// QHostInfo.
std::unique_ptr<HostResolver> makeSystemHostResolver();

class Reachability {
public:
    using Report = std::function<void(bool reachable)>;

    Reachability(QString host, std::unique_ptr<NetworkStateSource> source, std::unique_ptr<HostResolver> resolver,
                 Report report);
    ~Reachability();
    Reachability(const Reachability &) = delete;
    Reachability &operator=(const Reachability &) = delete;

    // The first check; its answer is the report at start.
    void start();
    bool isReachable() const { return m_reachable; }

    // Site or Online: the network reaches beyond this machine's link.
    static bool stateReachesHosts(NetworkState state);

private:
    void check();

    QString m_host;
    std::unique_ptr<NetworkStateSource> m_source;
    std::unique_ptr<HostResolver> m_resolver;
    Report m_report;
    bool m_reachable = false;
    // Each check has its number; an answer to an older check is dropped.
    std::shared_ptr<unsigned> m_generation;
};

}  // namespace platform
