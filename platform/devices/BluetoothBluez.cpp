/*
 * Keeps a snapshot of BlueZ's adapters and devices and answers the queries from it, so no query
 * waits on the service. A BlueZ signal, a change of the service's owner or a host mode change
 * leads to refresh(), whose reply is parsed and handed to finishRefresh(), which swaps the lists
 * and then tells the callbacks what differs. Until a first refresh has ended there is no adapter,
 * and opening a channel or starting an inquiry fails. Pairing ties pair() to the exported agent
 * through pairingAddress: the agent answers only for that device. A channel runs on its own, from
 * service discovery to socket, and reports to its delegate.
 */
#include "platform/devices/BluetoothBluez.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QBluetoothServiceDiscoveryAgent>
#include <QBluetoothServiceInfo>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

namespace platform {

namespace {

const QString kService = QStringLiteral("org.bluez");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kAgentManager = QStringLiteral("org.bluez.AgentManager1");
const QString kRejected = QStringLiteral("org.bluez.Error.Rejected");

// BlueZ answers from memory; anything slower is a service in trouble, which counts as none.
constexpr int kListTimeoutMs = 2000;
constexpr int kCallTimeoutMs = 5000;
// Pairing waits for the user at the scanner and at our PIN panel.
constexpr int kPairTimeoutMs = 90000;

// Moves a D-Bus error type into the range from 300, so NoReply (5) becomes 305. Names that Qt does
// not know, such as BlueZ's own org.bluez.Error ones, have the type Other (1) and all become 301,
// so tell those apart by errorName() before converting.
int dbusErrorCode(const QDBusError &error)
{
    return BluetoothErrorDBusBase + int(error.type());
}

}  // namespace

// ---- the RFCOMM channel: service discovery, then the socket ----

class BluezRfcommChannel : public QObject, public BluetoothChannel {
public:
    // Starts the search at once; the outcome reaches the delegate later through
    // channelOpenComplete. The delegate is borrowed and must stay alive until close() or the
    // destructor has dropped it.
    BluezRfcommChannel(const QBluetoothAddress &remote, const QBluetoothAddress &local,
                       BluetoothChannelDelegate *delegate)
        : m_remote(remote), m_delegate(delegate)
    {
        m_discovery = new QBluetoothServiceDiscoveryAgent(local, this);
        m_discovery->setRemoteAddress(remote);
        // Limits the records to the serial port service, which is why servicesFound() can take the
        // first RFCOMM record without looking at what it offers.
        m_discovery->setUuidFilter(QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::SerialPort));
        connect(m_discovery, &QBluetoothServiceDiscoveryAgent::finished, this, [this] { servicesFound(); });
        connect(
            m_discovery, &QBluetoothServiceDiscoveryAgent::errorOccurred, this,
            [this](QBluetoothServiceDiscoveryAgent::Error e) { fail(BluetoothErrorServiceDiscoveryBase + int(e)); });
        m_discovery->start(QBluetoothServiceDiscoveryAgent::FullDiscovery);
    }

    // The signals are cut before abort() and stop(), because either may emit on the way down and
    // would otherwise run fail() or lost() on an object that is being destroyed.
    ~BluezRfcommChannel() override
    {
        m_delegate = nullptr;
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
        }
        if (m_discovery) {
            m_discovery->disconnect(this);
            m_discovery->stop();
        }
    }

    bool isOpen() const override { return m_state == State::Open; }

    // Bytes handed over before the channel is open or after it has closed are dropped without
    // notice, so callers wait for channelOpenComplete with code 0.
    void writeAsync(const QByteArray &bytes) override
    {
        if (m_socket && m_state == State::Open)
            m_socket->write(bytes);
    }

    // The delegate is let go first, so a close asked for by the caller brings no channelClosed.
    // Closed also stops a discovery still under way from opening a socket. Unlike abort() in the
    // destructor, disconnectFromService() lets data already queued go out.
    int close() override
    {
        m_delegate = nullptr;
        m_state = State::Closed;
        if (m_socket)
            m_socket->disconnectFromService();
        return 0;
    }

private:
    // The state moves only forward. fail() acts only in Discovering or Connecting and lost() only
    // in Open, so the delegate hears of one open result at most, and of a loss only after a
    // successful open.
    enum class State { Discovering, Connecting, Open, Closed };

    void servicesFound()
    {
        if (m_state != State::Discovering)
            return;
        int channel = -1;
        for (const QBluetoothServiceInfo &service : m_discovery->discoveredServices()) {
            // Records of another protocol, or without a usable channel number, are passed over.
            // With an L2CAP record first and an RFCOMM record on channel 3 second, channel becomes
            // 3; with no match it stays -1 and the open fails.
            if (service.socketProtocol() == QBluetoothServiceInfo::RfcommProtocol && service.serverChannel() > 0) {
                channel = service.serverChannel();
                break;
            }
        }
        if (channel < 0) {
            fail(BluetoothErrorNoServiceRecords);
            return;
        }
        // Set before the socket exists, so that an error during connecting is taken as a failed
        // open and not as a lost connection.
        m_state = State::Connecting;
        m_socket = new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol, this);
        connect(m_socket, &QBluetoothSocket::connected, this, [this] {
            if (m_state != State::Connecting)
                return;
            m_state = State::Open;
            if (m_delegate)
                m_delegate->channelOpenComplete(this, 0);
        });
        // One signal serves two cases: while connecting, the error becomes the open result, 200
        // plus the socket error; once open, it is a loss, which carries no code. A disconnected
        // signal that follows finds the state Closed and does nothing.
        connect(m_socket, &QBluetoothSocket::errorOccurred, this, [this](QBluetoothSocket::SocketError e) {
            if (m_state == State::Connecting)
                fail(BluetoothErrorSocketBase + int(e));
            else
                lost();
        });
        connect(m_socket, &QBluetoothSocket::disconnected, this, [this] { lost(); });
        connect(m_socket, &QBluetoothSocket::readyRead, this, [this] {
            // Read before the state is checked, so the socket's buffer is emptied even when nobody
            // takes the data.
            const QByteArray data = m_socket->readAll();
            if (m_state == State::Open && m_delegate && !data.isEmpty())
                m_delegate->channelData(this, data);
        });
        m_socket->connectToService(m_remote, quint16(channel));
    }

    // The state changes before the delegate is called, so a delegate that looks at the channel
    // from inside the callback already sees it closed.
    void fail(int code)
    {
        if (m_state != State::Discovering && m_state != State::Connecting)
            return;
        m_state = State::Closed;
        if (m_delegate)
            m_delegate->channelOpenComplete(this, code);
    }

    void lost()
    {
        if (m_state != State::Open)
            return;
        m_state = State::Closed;
        if (m_delegate)
            m_delegate->channelClosed(this);
    }

    QBluetoothAddress m_remote;
    // Borrowed, and null after close(), so every use checks it.
    BluetoothChannelDelegate *m_delegate;
    QBluetoothServiceDiscoveryAgent *m_discovery = nullptr;
    // Null until a channel number is known; closing or destroying during discovery therefore has
    // no socket to deal with.
    QBluetoothSocket *m_socket = nullptr;
    State m_state = State::Discovering;
};

// ---- our pairing agent ----

class BluezPairingAgent : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.Agent1")
public:
    explicit BluezPairingAgent(BluezBluetooth::Private *owner) : m_owner(owner) {}

public Q_SLOTS:
    // QtDBus exports these slots under their own names and builds the D-Bus signatures from the
    // C++ types, with uint as u and ushort as q. Renaming a slot or changing a type would break
    // the Agent1 interface BlueZ calls, and the empty ones still have to exist to answer it.
    void Release() {}
    QString RequestPinCode(const QDBusObjectPath &device);
    uint RequestPasskey(const QDBusObjectPath &device);
    void DisplayPinCode(const QDBusObjectPath &, const QString &) {}
    void DisplayPasskey(const QDBusObjectPath &, uint, ushort) {}
    void RequestConfirmation(const QDBusObjectPath &device, uint passkey);
    void RequestAuthorization(const QDBusObjectPath &device);
    void AuthorizeService(const QDBusObjectPath &device, const QString &uuid);
    void Cancel() {}

private:
    // Only BlueZ may ask, and only about the device the user is pairing in our dialog.
    bool isPairingRequest(const QDBusObjectPath &device);
    void askForCode(const QDBusObjectPath &device, bool numeric);

    BluezBluetooth::Private *m_owner;
};

// ---- the snapshot ----

struct BluezAdapter {
    QString path;
    QString address;
    bool powered = false;
};

// The object path identifies a device between two snapshots; callers know it by the address in
// info.
struct BluezDevice {
    QString path;
    BluetoothDeviceInfo info;
};

struct BluezBluetooth::Private {
    // Unknown is only the starting value, so the first outcome always differs from it. Nothing
    // means that nothing is missing: an adapter was listed.
    enum class Missing { Unknown, Nothing, NoBus, NoService, NoAdapter };

    BluezBluetooth *q;
    QDBusConnection bus;
    bool refreshing = false;
    bool refreshAgain = false;
    // Work that needs a newer snapshot, such as pairing a device just found. Each entry runs once,
    // after the lists have been replaced.
    std::vector<std::function<void()>> afterRefresh;
    // The first entry is the controller in use: its address and power state stand for the whole
    // class.
    QList<BluezAdapter> adapters;
    QList<BluezDevice> devices;
    Missing reported = Missing::Unknown;
    bool powered = false;
    std::unique_ptr<QBluetoothLocalDevice> local;
    QString localAddress;
    QBluetoothDeviceDiscoveryAgent *discovery = nullptr;
    BluezPairingAgent *agent = nullptr;
    bool agentRegistered = false;
    // Empty when no pairing is running, which makes the agent refuse its requests.
    QString pairingAddress;

    Private(BluezBluetooth *owner, const QDBusConnection &connection) : q(owner), bus(connection) {}

    // Searches the whole snapshot, including devices that knownDevices() leaves out. The pointer
    // goes into the list and dies when the next refresh replaces it, so copy what a later callback
    // needs, as pair() does with the path.
    const BluezDevice *device(const QString &address) const
    {
        for (const BluezDevice &d : devices)
            if (d.info.address.compare(address, Qt::CaseInsensitive) == 0)
                return &d;
        return nullptr;
    }

    QString addressForPath(const QString &path) const
    {
        for (const BluezDevice &d : devices)
            if (d.path == path)
                return d.info.address;
        // BlueZ names device objects after the address: .../dev_AA_BB_CC_DD_EE_FF
        const QString last = path.section(QLatin1Char('/'), -1);
        // For a path ending in dev_00_11_22_33_44_55, mid(4) drops the prefix and the underscores
        // become colons, giving 00:11:22:33:44:55. Any other last part gives an empty string,
        // which matches no pairing.
        return last.startsWith(u"dev_") ? last.mid(4).replace(QLatin1Char('_'), QLatin1Char(':')) : QString();
    }

    // Logs only on a change of state. The outcomes NoService, NoService, Nothing, NoService write
    // two lines: the second is a repeat, and Nothing in between lets the last one be told again.
    void report(Missing state)
    {
        if (state == reported)
            return;
        reported = state;
        switch (state) {
        case Missing::NoBus:
            platform::log("No Bluetooth: the system message bus is not running, so the Bluetooth service (BlueZ) "
                          "cannot be reached. The Bluetooth scanner is not available.");
            break;
        case Missing::NoService:
            platform::log("No Bluetooth: the Bluetooth service (BlueZ) is not running. The Bluetooth scanner is not "
                          "available.");
            break;
        case Missing::NoAdapter:
            platform::log("No Bluetooth adapter was found. The Bluetooth scanner is not available.");
            break;
        case Missing::Nothing:
        case Missing::Unknown:
            break;
        }
    }

    // Every refresh ends here, failed ones with empty lists. Comparison data is taken from the old
    // lists, then the lists are swapped, and only then do callbacks run, so whatever they ask is
    // answered from the new snapshot.
    void finishRefresh(QList<BluezAdapter> newAdapters, QList<BluezDevice> newDevices, Missing state)
    {
        // Cleared before the repeat below; otherwise refresh() would take itself for a second
        // request and only set refreshAgain.
        refreshing = false;
        // Something changed while BlueZ was answering, so this list may be old already: it is
        // dropped and a new one fetched. The entries in afterRefresh stay queued for that one.
        if (refreshAgain && state == Missing::Nothing) {
            refreshAgain = false;
            q->refresh();
            return;
        }
        refreshAgain = false;
        report(state);
        const bool wasPowered = powered;
        // Must be read before the move below, since knownDevices() builds its list from devices.
        const QList<BluetoothDeviceInfo> before = q->knownDevices();
        QList<BluezDevice> old = std::move(devices);
        adapters = std::move(newAdapters);
        devices = std::move(newDevices);
        // Needs the new adapters, and must come before the power state, which depends on the local
        // device it may replace.
        updateLocalDevice();
        // The power state as BlueZ just listed it: asking the local device would be one more
        // call that waits on the service.
        powered = !adapters.isEmpty() && adapters.first().powered && local && local->isValid();

        QStringList connected;
        QStringList disconnected;
        // A device not in the old list counts as not connected before, so one that first appears
        // already connected is announced. This covers every listed device, paired or not.
        for (const BluezDevice &d : devices) {
            bool was = false;
            for (const BluezDevice &o : old)
                if (o.path == d.path)
                    was = o.info.connected;
            if (d.info.connected && !was)
                connected << d.info.address;
            else if (!d.info.connected && was)
                disconnected << d.info.address;
        }
        // A device that vanished from BlueZ while connected has no new entry to compare, so its
        // disconnect is found from the old list.
        for (const BluezDevice &o : old) {
            bool stays = false;
            for (const BluezDevice &d : devices)
                stays = stays || d.path == o.path;
            if (!stays && o.info.connected)
                disconnected << o.info.address;
        }

        // Taken out before anything runs, because an entry may queue more work, and that has to
        // wait for the next refresh instead of joining this round. The clear() gives the
        // moved-from vector a definite empty state.
        std::vector<std::function<void()>> waiting = std::move(afterRefresh);
        afterRefresh.clear();
        // Any callback may delete the owner, and this Private with it, so the guard is checked
        // again before each further use of either.
        QPointer<BluezBluetooth> guard(q);
        for (const QString &a : disconnected)
            if (guard && q->onDeviceDisconnected)
                q->onDeviceDisconnected(a);
        for (const QString &a : connected)
            if (guard && q->onDeviceConnected)
                q->onDeviceConnected(a);
        if (!guard)
            return;
        const QList<BluetoothDeviceInfo> after = q->knownDevices();
        // Only the power state and the known devices count here: a stranger appearing in BlueZ's
        // list does not raise onChanged. Different sizes set changed at once, so the loop never
        // indexes past the shorter list.
        bool changed = wasPowered != powered || before.size() != after.size();
        for (qsizetype i = 0; !changed && i < before.size(); ++i) {
            const BluetoothDeviceInfo &a = before[i];
            const BluetoothDeviceInfo &b = after[i];
            changed = a.address != b.address || a.name != b.name || a.classOfDevice != b.classOfDevice ||
                a.paired != b.paired || a.trusted != b.trusted || a.connected != b.connected;
        }
        if (changed && q->onChanged)
            q->onChanged();
        for (auto &fn : waiting)
            if (guard)
                fn();
    }

    // Rebuilds the local device only when the first adapter's address changes, since refreshes are
    // frequent and each rebuild would connect anew. Without an adapter the address is empty and
    // local stays null.
    void updateLocalDevice()
    {
        const QString address = adapters.isEmpty() ? QString() : adapters.first().address;
        if (address == localAddress)
            return;
        localAddress = address;
        local.reset();
        if (address.isEmpty())
            return;
        local = std::make_unique<QBluetoothLocalDevice>(QBluetoothAddress(address));
        QObject::connect(local.get(), &QBluetoothLocalDevice::hostModeStateChanged, q, [this] { q->refresh(); });
    }

    void parse(const ManagedObjects &objects)
    {
        QList<BluezAdapter> newAdapters;
        QList<BluezDevice> newDevices;
        // The map is sorted by object path, so the adapter order is stable: hci0 comes before hci1
        // and is the one used.
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            const QString path = it.key().path();
            if (it->contains(kAdapter)) {
                const QVariantMap props = it->value(kAdapter);
                newAdapters.append({path, props.value(QStringLiteral("Address")).toString(),
                                    props.value(QStringLiteral("Powered")).toBool()});
            }
            if (it->contains(kDevice)) {
                const QVariantMap props = it->value(kDevice);
                BluezDevice d;
                d.path = path;
                d.info.address = props.value(QStringLiteral("Address")).toString();
                d.info.name = props.value(QStringLiteral("Name")).toString();
                // A property that is absent reads as empty, 0 or false. Name can be absent for a
                // device that has not told its name yet; Alias then stands in.
                if (d.info.name.isEmpty())
                    d.info.name = props.value(QStringLiteral("Alias")).toString();
                d.info.classOfDevice = props.value(QStringLiteral("Class")).toUInt();
                d.info.paired = props.value(QStringLiteral("Paired")).toBool();
                d.info.trusted = props.value(QStringLiteral("Trusted")).toBool();
                d.info.connected = props.value(QStringLiteral("Connected")).toBool();
                newDevices.append(d);
            }
        }
        const Missing state = newAdapters.isEmpty() ? Missing::NoAdapter : Missing::Nothing;
        finishRefresh(std::move(newAdapters), std::move(newDevices), state);
    }

    // An asynchronous call; done runs with the reply from the event loop.
    void call(const QString &path, const QString &interface, const QString &method, const QVariantList &args,
              int timeoutMs, std::function<void(const QDBusMessage &reply)> done)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
        message.setArguments(args);
        // The watcher belongs to q, so if q is destroyed first, done never runs and may capture
        // this. A timeout arrives as an error reply, so done must check the reply type.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeoutMs), q);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, q,
                         [watcher, done = std::move(done)](QDBusPendingCallWatcher *) {
                             // Deleted later and not at once, because the watcher is still
                             // emitting and its reply is read just below.
                             watcher->deleteLater();
                             if (done)
                                 done(watcher->reply());
                         });
    }

    // Returns before BlueZ has answered. That is enough for pair(), because RegisterAgent is sent
    // on the same connection ahead of the Pair call.
    void ensureAgent()
    {
        if (agentRegistered)
            return;
        // The object is created and exported once. After BlueZ restarts only agentRegistered is
        // cleared, so the same object is registered again.
        if (!agent) {
            agent = new BluezPairingAgent(this);
            agent->setParent(q);
            bus.registerObject(QString::fromLatin1(AgentPath), agent, QDBusConnection::ExportAllSlots);
        }
        const QVariantList args = {QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(AgentPath))),
                                   QStringLiteral("KeyboardDisplay")};
        call(QStringLiteral("/org/bluez"), kAgentManager, QStringLiteral("RegisterAgent"), args, kCallTimeoutMs,
             [this](const QDBusMessage &reply) {
                 // AlreadyExists means BlueZ still holds our registration, which is as good as a
                 // new one. After any other error the flag stays false and the next pairing tries
                 // again.
                 if (reply.type() == QDBusMessage::ErrorMessage &&
                     reply.errorName() != u"org.bluez.Error.AlreadyExists") {
                     platform::log("Could not register the Bluetooth pairing agent: %@",
                                   {platform::Value(reply.errorMessage())});
                     return;
                 }
                 agentRegistered = true;
                 call(QStringLiteral("/org/bluez"), kAgentManager, QStringLiteral("RequestDefaultAgent"),
                      {QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(AgentPath)))}, kCallTimeoutMs, {});
             });
    }

    // A message carries its sender's unique name, such as :1.7, never org.bluez, so the bus is
    // asked who owns that name now and the two are compared. Without an owner the answer is no.
    bool fromBluez(const QDBusMessage &message) const
    {
        if (!bus.interface())
            return false;
        const QDBusReply<QString> owner = bus.interface()->serviceOwner(kService);
        return owner.isValid() && owner.value() == message.service();
    }
};

// ---- the agent's requests ----

bool BluezPairingAgent::isPairingRequest(const QDBusObjectPath &device)
{
    const QString address = m_owner->addressForPath(device.path());
    return m_owner->fromBluez(message()) && !m_owner->pairingAddress.isEmpty() &&
        address.compare(m_owner->pairingAddress, Qt::CaseInsensitive) == 0;
}

// Serves both kinds of code: a PIN is answered as a string, a passkey as an unsigned number. The
// slot returns at once, and the real answer goes out when the user has entered something.
void BluezPairingAgent::askForCode(const QDBusObjectPath &device, bool numeric)
{
    BluezBluetooth *q = m_owner->q;
    if (!isPairingRequest(device) || !q->onPinCodeRequested) {
        sendErrorReply(kRejected, QStringLiteral("Not pairing this device"));
        return;
    }
    // Tells QtDBus not to send the slot's return value. The request and connection are copied
    // because the context ends with this call, and the callback captures only those copies, not
    // the agent.
    setDelayedReply(true);
    const QDBusMessage request = message();
    QDBusConnection bus = connection();
    q->onPinCodeRequested(m_owner->addressForPath(device.path()), [request, bus, numeric](const QString &pin) {
        QDBusConnection out = bus;
        bool ok = !pin.isEmpty();
        // A passkey is a number from 0 to 999999. 012345 is sent as 12345, while 12a4 fails to
        // parse and 1000000 is too large, so both are refused. An empty entry means the user
        // declined, for either kind.
        const uint passkey = numeric ? pin.toUInt(&ok) : 0;
        if (!ok || (numeric && passkey > 999999))
            out.send(request.createErrorReply(kRejected, QStringLiteral("Refused by the user")));
        else
            out.send(request.createReply(numeric ? QVariant::fromValue(passkey) : QVariant(pin)));
    });
}

QString BluezPairingAgent::RequestPinCode(const QDBusObjectPath &device)
{
    askForCode(device, false);
    // Never sent: askForCode() has either replied with an error or delayed the reply.
    return QString();
}

uint BluezPairingAgent::RequestPasskey(const QDBusObjectPath &device)
{
    askForCode(device, true);
    return 0;
}

// Returning without an error sends an empty reply, which BlueZ takes as yes.
void BluezPairingAgent::RequestConfirmation(const QDBusObjectPath &device, uint)
{
    // The user chose this device in our dialog a moment ago: that is the confirmation.
    if (!isPairingRequest(device))
        sendErrorReply(kRejected, QStringLiteral("Not pairing this device"));
}

void BluezPairingAgent::RequestAuthorization(const QDBusObjectPath &device)
{
    if (!isPairingRequest(device))
        sendErrorReply(kRejected, QStringLiteral("Not pairing this device"));
}

void BluezPairingAgent::AuthorizeService(const QDBusObjectPath &, const QString &)
{
    // We only ever connect out to the scanner; nothing comes in through us.
    sendErrorReply(kRejected, QStringLiteral("No incoming services"));
}

// ---- BluezBluetooth ----

BluezBluetooth::BluezBluetooth(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, bus))
{
    // Both types must be registered before the nested maps of GetManagedObjects can be read from a
    // reply. The constructor itself fetches nothing; the first list comes from a call to refresh()
    // or from a signal.
    qDBusRegisterMetaType<InterfaceMap>();
    qDBusRegisterMetaType<ManagedObjects>();
    if (!d->bus.isConnected())
        return;
    // Any change BlueZ announces makes us look again; looks asked for during one are coalesced.
    auto *watcher = new QDBusServiceWatcher(kService, d->bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        // A BlueZ that has restarted knows nothing of our agent, so the next pairing must register
        // it again.
        d->agentRegistered = false;
        refresh();
    });
    // The empty path matches signals from any object, so adapters and devices need no subscription
    // of their own.
    for (const char *signal : {"InterfacesAdded", "InterfacesRemoved"})
        d->bus.connect(kService, QString(), kObjectManager, QString::fromLatin1(signal), this, SLOT(bluezChanged()));
    d->bus.connect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), this, SLOT(bluezChanged()));
}

BluezBluetooth::~BluezBluetooth() = default;

void BluezBluetooth::bluezChanged()
{
    refresh();
}

// Only one listing is under way at a time. However many calls arrive during it, they set one flag
// and lead to one more listing.
void BluezBluetooth::refresh()
{
    if (d->refreshing) {
        d->refreshAgain = true;
        return;
    }
    d->refreshing = true;
    if (!d->bus.isConnected()) {
        // Answered from the event loop like every other outcome.
        QPointer<BluezBluetooth> guard(this);
        RunLoop::main().later([guard] {
            if (guard)
                guard->d->finishRefresh({}, {}, Private::Missing::NoBus);
        });
        return;
    }
    d->call(QStringLiteral("/"), kObjectManager, QStringLiteral("GetManagedObjects"), {}, kListTimeoutMs,
            [this](const QDBusMessage &reply) {
                // Covers an absent service as well as one that did not answer within the time
                // limit.
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                    d->finishRefresh({}, {}, Private::Missing::NoService);
                    return;
                }
                const ManagedObjects objects = qdbus_cast<ManagedObjects>(reply.arguments().first());
                d->parse(objects);
            });
}

bool BluezBluetooth::isRefreshing() const
{
    return d->refreshing;
}

bool BluezBluetooth::agentIsRegistered() const
{
    return d->agentRegistered;
}

bool BluezBluetooth::controllerIsPowered() const
{
    return d->powered;
}

// Devices that BlueZ merely saw in an inquiry are left out; device() still finds them, which
// pair() relies on.
QList<BluetoothDeviceInfo> BluezBluetooth::knownDevices() const
{
    QList<BluetoothDeviceInfo> list;
    for (const BluezDevice &device : d->devices)
        if (device.info.paired || device.info.trusted)
            list.append(device.info);
    return list;
}

bool BluezBluetooth::deviceIsConnected(const QString &address) const
{
    const BluezDevice *device = d->device(address);
    return device && device->info.connected;
}

// A null result with a code in error means the open could not start. Otherwise error is 0, which
// says only that the search has begun; success or failure comes through the delegate. The error
// pointer must not be null.
std::unique_ptr<BluetoothChannel> BluezBluetooth::openRfcommChannel(const QString &address,
                                                                    BluetoothChannelDelegate *delegate, int *error)
{
    const QBluetoothAddress remote(address);
    if (remote.isNull()) {
        *error = BluetoothErrorInvalidAddress;
        return nullptr;
    }
    if (d->adapters.isEmpty()) {
        *error = BluetoothErrorNoService;
        return nullptr;
    }
    *error = 0;
    return std::make_unique<BluezRfcommChannel>(remote, QBluetoothAddress(d->localAddress), delegate);
}

// The outcome always comes from the event loop, even for an unknown device, so done never runs
// inside this call.
void BluezBluetooth::disconnectDevice(const QString &address, std::function<void(int error)> done)
{
    const BluezDevice *device = d->device(address);
    if (!device) {
        RunLoop::main().later([done] {
            if (done)
                done(BluetoothErrorUnknownDevice);
        });
        return;
    }
    d->call(device->path, kDevice, QStringLiteral("Disconnect"), {}, kCallTimeoutMs, [done](const QDBusMessage &reply) {
        // Already gone is what we wanted.
        const bool failed =
            reply.type() == QDBusMessage::ErrorMessage && reply.errorName() != u"org.bluez.Error.NotConnected";
        if (done)
            done(failed ? dbusErrorCode(QDBusError(reply)) : 0);
    });
}

void BluezBluetooth::startDiscovery()
{
    // Ends a running inquiry without a finished notice, so the callbacks that follow belong to the
    // new one.
    stopDiscovery();
    if (d->adapters.isEmpty()) {
        QPointer<BluezBluetooth> guard(this);
        RunLoop::main().later([guard] {
            if (guard && guard->onDiscoveryFinished)
                guard->onDiscoveryFinished(BluetoothErrorNoService);
        });
        return;
    }
    d->discovery = new QBluetoothDeviceDiscoveryAgent(QBluetoothAddress(d->localAddress), this);
    connect(d->discovery, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
            [this](const QBluetoothDeviceInfo &found) {
                BluetoothDeviceInfo info;
                info.address = found.address().toString();
                info.name = found.name();
                // Packs the parts back into the standard class of device layout, the form BlueZ's
                // Class property has: services from bit 13, major class from bit 8, minor from bit
                // 2. Major 5 and minor 16 without services give 0x500 + 0x40 = 0x540.
                info.classOfDevice = (quint32(found.serviceClasses()) << 13) |
                    (quint32(found.majorDeviceClass()) << 8) | (quint32(found.minorDeviceClass()) << 2);
                if (onDeviceDiscovered)
                    onDeviceDiscovered(info);
            });
    connect(d->discovery, &QBluetoothDeviceDiscoveryAgent::finished, this, [this] {
        if (onDiscoveryFinished)
            onDiscoveryFinished(0);
    });
    connect(d->discovery, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
            [this](QBluetoothDeviceDiscoveryAgent::Error e) {
                if (onDiscoveryFinished)
                    onDiscoveryFinished(BluetoothErrorServiceDiscoveryBase + int(e));
            });
    d->discovery->start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
}

void BluezBluetooth::stopDiscovery()
{
    if (!d->discovery)
        return;
    // Disconnected first, so stopping raises no onDiscoveryFinished. The agent is deleted later
    // because this may be called from one of its own signals.
    d->discovery->disconnect(this);
    d->discovery->stop();
    d->discovery->deleteLater();
    d->discovery = nullptr;
}

void BluezBluetooth::pair(const QString &address, std::function<void(int error)> done)
{
    const BluezDevice *device = d->device(address);
    if (!device) {
        // Found by the inquiry but not yet an object of BlueZ's: look again first.
        QPointer<BluezBluetooth> guard(this);
        // The device is looked up again before pair() is called a second time, so an address still
        // missing after the refresh ends in an error and not in an endless round of refreshes.
        d->afterRefresh.push_back([guard, address, done] {
            if (!guard)
                return;
            if (!guard->d->device(address)) {
                if (done)
                    done(BluetoothErrorUnknownDevice);
                return;
            }
            guard->pair(address, done);
        });
        refresh();
        return;
    }
    // Set before the call goes out, since the agent compares each request with it while BlueZ is
    // still working on Pair.
    d->pairingAddress = address;
    d->ensureAgent();
    // Copied because device points into the snapshot, which a refresh may replace long before the
    // user has finished pairing.
    const QString path = device->path;
    d->call(path, kDevice, QStringLiteral("Pair"), {}, kPairTimeoutMs, [this, path, done](const QDBusMessage &reply) {
        d->pairingAddress.clear();
        // AlreadyExists means the device is paired already, so it goes on to be trusted like a new
        // one.
        if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() != u"org.bluez.Error.AlreadyExists") {
            if (done)
                done(dbusErrorCode(QDBusError(reply)));
            return;
        }
        // Trusted, so that the scanner may reconnect on its own.
        d->call(path, kProperties, QStringLiteral("Set"),
                {kDevice, QStringLiteral("Trusted"), QVariant::fromValue(QDBusVariant(true))}, kCallTimeoutMs,
                [this, done](const QDBusMessage &) {
                    // Success is reported only after another refresh, so that knownDevices()
                    // already lists the device when done runs. The reply to setting Trusted is not
                    // looked at, as the pairing itself has succeeded.
                    d->afterRefresh.push_back([done] {
                        if (done)
                            done(0);
                    });
                    refresh();
                });
    });
}

// The program's Bluetooth, made on first use and kept for the process.
Bluetooth &Bluetooth::current()
{
    // Asked on every call, so an installed Bluetooth takes precedence even after the BlueZ one has
    // been made.
    if (Bluetooth *b = installed())
        return *b;
    static BluezBluetooth *bluez = new BluezBluetooth();
    return *bluez;
}

}  // namespace platform

#include "BluetoothBluez.moc"
