/*
 * Plays the system's Bluetooth from scripted lists and error codes, and carries channel traffic
 * over a connected pair of Unix sockets. Opening a channel registers it with its FakeBluetooth and
 * makes it the last one; once the test completes the open, bytes sent by the peer wake a socket
 * notifier and reach the delegate. Disconnecting, discovery and pairing are recorded at once,
 * while their answers are posted to the main run loop. The system object and its channels may be
 * destroyed in either order, because each clears the other's pointer to it.
 */
#include "support/FakeBluetooth.h"

#include "platform/foundation/RunLoop.h"
#include "support/TestClock.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

using platform::BluetoothDeviceInfo;

namespace vltest {

// ---- the peer ----

void FakeBluetoothChannel::Peer::send(const QByteArray &bytes)
{
    // Both ends are non-blocking, so a full socket buffer ends the loop early instead of hanging
    // the test.
    qsizetype done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // Counts just the bytes the kernel took, since waitForDelivery() waits for the channel to
    // receive this many.
    m_sent += done;
}

QByteArray FakeBluetoothChannel::Peer::readAvailable()
{
    QByteArray out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = m_fd >= 0 ? ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) : -1;
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    return out;
}

bool FakeBluetoothChannel::Peer::seesClose()
{
    char c;
    // Peeking leaves the data in place. An idle open link gives -1 and unread bytes give 1, so the
    // close shows only after readAvailable() has drained what came before it.
    return m_fd >= 0 && ::recv(m_fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
}

void FakeBluetoothChannel::Peer::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Makes a second close harmless, as when the channel's destructor closes a peer the test has
    // already closed.
    m_fd = -1;
}

// ---- the channel ----

FakeBluetoothChannel::FakeBluetoothChannel(FakeBluetooth *owner, QString address,
                                           platform::BluetoothChannelDelegate *delegate)
    : m_owner(owner), m_address(std::move(address)), m_delegate(delegate)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
        m_fd = fds[0];
        m_peer.m_fd = fds[1];
        m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { readable(); });
    }
    m_owner->m_channels.insert(this);
    m_owner->m_last = this;
}

FakeBluetoothChannel::~FakeBluetoothChannel()
{
    // The notifier has no parent and its handler captures this, so it is deleted here, before the
    // descriptor it watches is closed.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
    m_peer.close();
    if (m_owner) {
        m_owner->m_channels.erase(this);
        if (m_owner->m_last == this)
            m_owner->m_last = nullptr;
    }
}

void FakeBluetoothChannel::writeAsync(const QByteArray &bytes)
{
    if (m_open && m_fd >= 0)
        (void)::write(m_fd, bytes.constData(), size_t(bytes.size()));
}

int FakeBluetoothChannel::close()
{
    m_open = false;
    m_delegate = nullptr;
    if (m_notifier)
        m_notifier->setEnabled(false);
    // Shutting down gives the peer its end of file now, while the descriptor stays reserved until
    // the destructor.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    return m_owner ? m_owner->closeError : 0;
}

void FakeBluetoothChannel::completeOpen(int status)
{
    // Set before the callback, so a delegate that writes from channelOpenComplete() finds the
    // channel open.
    m_open = status == 0;
    if (m_delegate)
        m_delegate->channelOpenComplete(this, status);
}

void FakeBluetoothChannel::readable()
{
    char buffer[65536];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0)
        return;
    if (n == 0) {
        // A socket at end of file stays readable, so the notifier would otherwise fire on every
        // pass.
        m_notifier->setEnabled(false);
        const bool wasOpen = m_open;
        m_open = false;
        m_closeDelivered = true;
        if (wasOpen && m_delegate)
            m_delegate->channelClosed(this);
        return;
    }
    // Counted even when the channel is not open and the bytes are dropped, so waitForDelivery()
    // still ends. Chunks count reads, not sends: sends of 3 and 4 bytes made before the loop runs
    // can arrive as one chunk of 7.
    m_delivered += n;
    ++m_chunks;
    // The delegate may drop the channel; it is destroyed in a later pass, never here.
    if (m_open && m_delegate)
        m_delegate->channelData(this, QByteArray(buffer, n));
}

bool FakeBluetoothChannel::waitForDelivery()
{
    return pumpUntil([this] { return m_delivered >= m_peer.m_sent || m_closeDelivered; }, 5.0);
}

bool FakeBluetoothChannel::waitForClose()
{
    return pumpUntil([this] { return m_closeDelivered; }, 5.0);
}

// ---- the system ----

FakeBluetooth::FakeBluetooth() : m_previous(platform::Bluetooth::setCurrent(this)) {}

FakeBluetooth::~FakeBluetooth()
{
    // Channels belong to whoever opened them and may outlive this object; a null owner tells their
    // close() and destructor to leave it alone.
    for (FakeBluetoothChannel *c : m_channels)
        c->m_owner = nullptr;
    platform::Bluetooth::setCurrent(m_previous);
}

BluetoothDeviceInfo FakeBluetooth::scanner(const QString &address, const QString &name, bool paired, bool trusted)
{
    BluetoothDeviceInfo d;
    d.address = address;
    d.name = name;
    d.classOfDevice = 5u << 8;  // peripheral, minor class 0
    d.paired = paired;
    d.trusted = trusted;
    return d;
}

void FakeBluetooth::completeOpen(int status)
{
    if (m_last)
        m_last->completeOpen(status);
}

void FakeBluetooth::deviceConnects(const QString &address)
{
    // The list changes before the notice goes out, so a handler that calls deviceIsConnected()
    // sees the new state. An address not in the list still raises the notice.
    for (BluetoothDeviceInfo &d : devices)
        if (d.address == address)
            d.connected = true;
    if (onDeviceConnected)
        onDeviceConnected(address);
}

void FakeBluetooth::deviceDisconnects(const QString &address)
{
    for (BluetoothDeviceInfo &d : devices)
        if (d.address == address)
            d.connected = false;
    if (onDeviceDisconnected)
        onDeviceDisconnected(address);
}

QList<BluetoothDeviceInfo> FakeBluetooth::knownDevices() const
{
    QList<BluetoothDeviceInfo> known;
    for (const BluetoothDeviceInfo &d : devices)
        if (d.paired || d.trusted)
            known.append(d);
    return known;
}

bool FakeBluetooth::deviceIsConnected(const QString &address) const
{
    for (const BluetoothDeviceInfo &d : devices)
        if (d.address == address)
            return d.connected;
    return false;
}

std::unique_ptr<platform::BluetoothChannel>
FakeBluetooth::openRfcommChannel(const QString &address, platform::BluetoothChannelDelegate *delegate, int *error)
{
    opened.append(address);
    // The attempt is already recorded, but no channel is made, so channel() keeps its earlier
    // value.
    if (openError) {
        *error = openError;
        return nullptr;
    }
    *error = 0;
    return std::make_unique<FakeBluetoothChannel>(this, address, delegate);
}

void FakeBluetooth::disconnectDevice(const QString &address, std::function<void(int error)> done)
{
    disconnected.append(address);
    // The error is fixed at the time of the call, so changing the script afterwards does not alter
    // this answer. The device list changes now; only the completion waits.
    const int error = disconnectError;
    if (!error)
        for (BluetoothDeviceInfo &d : devices)
            if (d.address == address)
                d.connected = false;
    platform::RunLoop::main().later([done, error] {
        if (done)
            done(error);
    });
}

void FakeBluetooth::startDiscovery()
{
    ++discoveriesStarted;
    const QList<BluetoothDeviceInfo> found = discoverable;
    platform::RunLoop::main().later([this, found] {
        for (const BluetoothDeviceInfo &d : found)
            if (onDeviceDiscovered)
                onDeviceDiscovered(d);
        if (onDiscoveryFinished)
            onDiscoveryFinished(0);
    });
}

void FakeBluetooth::pair(const QString &address, std::function<void(int error)> done)
{
    pairRequests.append(address);
    const int error = pairError;
    platform::RunLoop::main().later([this, address, done, error] {
        // Unlike a disconnect, pairing changes the list in the later pass, just before done runs.
        // A device already listed is marked in place; one known only from discoverable is copied
        // into devices.
        if (!error) {
            bool known = false;
            for (BluetoothDeviceInfo &d : devices) {
                if (d.address == address) {
                    d.paired = d.trusted = known = true;
                }
            }
            for (const BluetoothDeviceInfo &d : discoverable) {
                if (!known && d.address == address) {
                    BluetoothDeviceInfo p = d;
                    p.paired = p.trusted = true;
                    devices.append(p);
                }
            }
        }
        if (done)
            done(error);
    });
}

}  // namespace vltest
