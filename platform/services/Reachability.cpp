/*
 * Turns the system's network state and a name lookup into a yes or no for one host. A source calls
 * onChange, Reachability::check() reads the source's state, and where that state reaches hosts the
 * resolver's later answer becomes the report. Qt's backend supplies the state while it knows one,
 * and a timed interface poll stands in otherwise. Checks are numbered, so a slow lookup cannot
 * overwrite the result of a newer check.
 */
#include "platform/services/Reachability.h"

#include <QHostInfo>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QPointer>

namespace platform {

PolledInterfaceSource::PolledInterfaceSource(std::function<bool()> anyInterfaceUp, double interval)
    : m_probe(anyInterfaceUp ? std::move(anyInterfaceUp) : std::function<bool()>(&systemHasInterfaceUp))
{
    // The first probe runs before the timer starts, so state() is right at once and the first
    // poll() has a value to compare with.
    m_up = m_probe();
    m_timer.start(interval, true, [this] { poll(); });
}

void PolledInterfaceSource::poll()
{
    const bool up = m_probe();
    if (up == m_up)
        return;
    // Stored before the call, because a listener reads state() from inside onChange.
    m_up = up;
    if (onChange)
        onChange();
}

bool PolledInterfaceSource::systemHasInterfaceUp()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        const auto flags = i.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        if (!i.addressEntries().isEmpty())
            return true;
    }
    return false;
}

namespace {

NetworkState fromQt(QNetworkInformation::Reachability r)
{
    switch (r) {
    case QNetworkInformation::Reachability::Disconnected:
        return NetworkState::Disconnected;
    case QNetworkInformation::Reachability::Local:
        return NetworkState::Local;
    case QNetworkInformation::Reachability::Site:
        return NetworkState::Site;
    case QNetworkInformation::Reachability::Online:
        return NetworkState::Online;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return NetworkState::Unknown;
}

// The backend's answer while it knows one; a backend that cannot tell (its service is not
// running) leaves the answer to the interface poll.
class SystemNetworkStateSource : public NetworkStateSource {
public:
    SystemNetworkStateSource()
    {
        // The poll keeps running beside a backend, so its changes are passed on just while the
        // backend answers Unknown; at other times they leave state() as it was.
        m_fallback.onChange = [this] {
            if (backendState() == NetworkState::Unknown && onChange)
                onChange();
        };
        if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            m_info = QNetworkInformation::instance();
            m_connection = QObject::connect(m_info, &QNetworkInformation::reachabilityChanged, m_info,
                                            [this](QNetworkInformation::Reachability) {
                                                if (onChange)
                                                    onChange();
                                            });
        }
    }
    // The lambda holds this, and the QNetworkInformation instance can outlive this object, so the
    // connection is cut by hand.
    ~SystemNetworkStateSource() override { QObject::disconnect(m_connection); }

    NetworkState state() const override
    {
        const NetworkState s = backendState();
        return s == NetworkState::Unknown ? m_fallback.state() : s;
    }

private:
    NetworkState backendState() const { return m_info ? fromQt(m_info->reachability()) : NetworkState::Unknown; }

    PolledInterfaceSource m_fallback;
    QPointer<QNetworkInformation> m_info;
    QMetaObject::Connection m_connection;
};

class SystemHostResolver : public HostResolver {
public:
    void lookup(const QString &host, std::function<void(bool found)> done) override
    {
        // Names under the reserved test domains never resolve: no query leaves the machine.
        const QString lower = host.toLower();
        for (const char *reserved : {".example", ".invalid", ".test"}) {
            // reserved + 1 skips the dot: "test" and "a.test" both match, "latest" does not.
            if (lower.endsWith(QLatin1String(reserved)) || lower == QLatin1String(reserved + 1)) {
                // Queued, so done runs after lookup() has returned, which is what HostResolver
                // promises its callers.
                QMetaObject::invokeMethod(
                    &m_context, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
                return;
            }
        }
        QHostInfo::lookupHost(host, &m_context, [done = std::move(done)](const QHostInfo &info) {
            done(info.error() == QHostInfo::NoError && !info.addresses().isEmpty());
        });
    }

private:
    QObject m_context;  // pending answers go with the resolver
};

}  // namespace

std::unique_ptr<NetworkStateSource> makeSystemNetworkStateSource()
{
    return std::make_unique<SystemNetworkStateSource>();
}

std::unique_ptr<HostResolver> makeSystemHostResolver()
{
    return std::make_unique<SystemHostResolver>();
}

Reachability::Reachability(QString host, std::unique_ptr<NetworkStateSource> source,
                           std::unique_ptr<HostResolver> resolver, Report report)
    : m_host(std::move(host)),
      m_source(std::move(source)),
      m_resolver(std::move(resolver)),
      m_report(std::move(report)),
      m_generation(std::make_shared<unsigned>(0))
{
    m_source->onChange = [this] { check(); };
}

Reachability::~Reachability()
{
    // Members are destroyed in reverse order, m_source after the number, the report and the
    // resolver; a late onChange would run check() on members already gone.
    m_source->onChange = nullptr;
}

void Reachability::start()
{
    check();
}

bool Reachability::stateReachesHosts(NetworkState state)
{
    return state == NetworkState::Site || state == NetworkState::Online;
}

void Reachability::check()
{
    // Counted even when no lookup follows: if check 1 still waits for its name and the network
    // drops, check 2 reports false and the late answer to 1 no longer matches.
    const unsigned generation = ++*m_generation;
    auto finish = [this](bool reachable) {
        // Set before the report, so isReachable() already agrees when it is asked from inside the
        // callback.
        m_reachable = reachable;
        if (m_report)
            m_report(reachable);
    };
    if (!stateReachesHosts(m_source->state()) || m_host.isEmpty()) {
        finish(false);
        return;
    }
    // Weak, so a waiting lookup does not keep the number alive: once the Reachability is gone
    // lock() gives null, and finish, which holds this, is not run.
    std::weak_ptr<unsigned> alive = m_generation;
    m_resolver->lookup(m_host, [alive, generation, finish](bool found) {
        const std::shared_ptr<unsigned> current = alive.lock();
        if (!current || *current != generation)
            return;  // the network changed since this lookup was asked
        finish(found);
    });
}

}  // namespace platform
