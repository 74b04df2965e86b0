#pragma once

// A scripted Bluetooth for tests: a device list and controller state the test sets, and RFCOMM
// channels that are real socket pairs. The channel end belongs to the code under test; the
// other end is the scanner, which the test writes to and reads from:
//
//   vltest::FakeBluetooth bt;            // installed while it lives
//   bt.devices = {scanner};
//   codeUnderTest.connect();
//   bt.completeOpen(0);
//   bt.channel()->peer().send("\x02" "9781234567897A1B2\r\n");
//   bt.channel()->waitForDelivery();
//   EXPECT_EQ(bt.channel()->peer().readAvailable(), "A1B2\x06");
//
// Completions (disconnect, pairing, discovery's end) are delivered from the run loop's next
// pass, as the system does; the channel's data as it arrives on the socket.

#include "platform/devices/Bluetooth.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <set>

class QSocketNotifier;

namespace vltest {

class FakeBluetooth;

class FakeBluetoothChannel : public platform::BluetoothChannel {
public:
    // The scanner's end of the link.
    class Peer {
    public:
        void send(const QByteArray &bytes);
        // What the channel wrote since the last call; never waits.
        QByteArray readAvailable();
        // Whether the channel end is closed (the peer reads end of file).
        bool seesClose();
        void close();

    private:
        friend class FakeBluetoothChannel;
        int m_fd = -1;
        qsizetype m_sent = 0;
    };

    FakeBluetoothChannel(FakeBluetooth *owner, QString address, platform::BluetoothChannelDelegate *delegate);
    ~FakeBluetoothChannel() override;

    bool isOpen() const override { return m_open; }
    void writeAsync(const QByteArray &bytes) override;
    int close() override;

    Peer &peer() { return m_peer; }
    const QString &address() const { return m_address; }
    platform::BluetoothChannelDelegate *delegate() const { return m_delegate; }
    // Hands the delegate the outcome of the open.
    void completeOpen(int status);
    // Pumps events until everything the peer sent has been delivered (or the link closed).
    bool waitForDelivery();
    // Pumps events until the delegate heard that the peer closed the link.
    bool waitForClose();
    int chunksDelivered() const { return m_chunks; }

private:
    friend class FakeBluetooth;
    void readable();

    FakeBluetooth *m_owner;
    QString m_address;
    platform::BluetoothChannelDelegate *m_delegate;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    Peer m_peer;
    bool m_open = false;
    bool m_closeDelivered = false;
    qsizetype m_delivered = 0;
    int m_chunks = 0;
};

class FakeBluetooth : public platform::Bluetooth {
public:
    FakeBluetooth();  // installs itself
    ~FakeBluetooth() override;

    // ---- script ----
    bool powered = true;
    QList<platform::BluetoothDeviceInfo> devices;
    int openError = 0;   // non-zero: the next opens fail at once with it
    int closeError = 0;  // what closing a channel answers
    int disconnectError = 0;
    int pairError = 0;
    QList<platform::BluetoothDeviceInfo> discoverable;  // what a discovery finds

    // A scanner with a recognised name and class.
    static platform::BluetoothDeviceInfo scanner(const QString &address,
                                                 const QString &name = QStringLiteral("Cordless"), bool paired = true,
                                                 bool trusted = false);

    // ---- driving ----
    // The last channel opened, while it lives.
    FakeBluetoothChannel *channel() const { return m_last; }
    void completeOpen(int status = 0);
    // The device's connect or disconnect notice.
    void deviceConnects(const QString &address);
    void deviceDisconnects(const QString &address);

    // ---- record ----
    int refreshCount = 0;
    QStringList opened;        // addresses, in order
    QStringList disconnected;  // baseband disconnects asked for
    QStringList pairRequests;
    int discoveriesStarted = 0;

    // ---- Bluetooth ----
    void refresh() override { ++refreshCount; }
    bool controllerIsPowered() const override { return powered; }
    QList<platform::BluetoothDeviceInfo> knownDevices() const override;
    bool deviceIsConnected(const QString &address) const override;
    std::unique_ptr<platform::BluetoothChannel>
    openRfcommChannel(const QString &address, platform::BluetoothChannelDelegate *delegate, int *error) override;
    void disconnectDevice(const QString &address, std::function<void(int error)> done) override;
    void startDiscovery() override;
    void stopDiscovery() override {}
    void pair(const QString &address, std::function<void(int error)> done) override;

private:
    friend class FakeBluetoothChannel;
    platform::Bluetooth *m_previous = nullptr;
    FakeBluetoothChannel *m_last = nullptr;
    std::set<FakeBluetoothChannel *> m_channels;
};

}  // namespace vltest
