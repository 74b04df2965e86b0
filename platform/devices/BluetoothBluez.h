#pragma once

// Bluetooth on BlueZ: the controller and device lists from BlueZ's object manager over the
// system bus (asynchronous, with short timeouts, so a missing or stuck service never holds the
// main thread), power and connect notices from QtBluetooth's local device, service discovery
// and the RFCOMM socket from QtBluetooth, and our own pairing agent.
//
// Without a system bus, without BlueZ or without an adapter it is a Bluetooth with no
// controller; the log says so once each time that state begins.

#include "platform/devices/Bluetooth.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

namespace platform {

// Error codes of the open and of BlueZ calls, beside the system's own.
enum BluetoothError : int {
    BluetoothErrorNoServiceRecords = 1,
    BluetoothErrorInvalidAddress = 2,
    BluetoothErrorUnknownDevice = 3,
    BluetoothErrorNoService = 4,
    // Added to QBluetoothServiceDiscoveryAgent::Error, QBluetoothSocket::SocketError and
    // QDBusError::ErrorType values.
    BluetoothErrorServiceDiscoveryBase = 100,
    BluetoothErrorSocketBase = 200,
    BluetoothErrorDBusBase = 300,
};

class BluezBluetooth : public QObject, public Bluetooth {
    Q_OBJECT
public:
    // The path our pairing agent is exported at.
    static constexpr const char *AgentPath = "/com/vellowick/library/bluetooth_agent";

    explicit BluezBluetooth(const QDBusConnection &bus = QDBusConnection::systemBus(), QObject *parent = nullptr);
    ~BluezBluetooth() override;

    void refresh() override;
    bool controllerIsPowered() const override;
    QList<BluetoothDeviceInfo> knownDevices() const override;
    bool deviceIsConnected(const QString &address) const override;
    std::unique_ptr<BluetoothChannel> openRfcommChannel(const QString &address, BluetoothChannelDelegate *delegate,
                                                        int *error) override;
    void disconnectDevice(const QString &address, std::function<void(int error)> done) override;
    void startDiscovery() override;
    void stopDiscovery() override;
    void pair(const QString &address, std::function<void(int error)> done) override;

    // Whether a refresh is waiting for BlueZ's answer (tests wait for it to end).
    bool isRefreshing() const;
    // Whether our agent is registered with BlueZ.
    bool agentIsRegistered() const;

    struct Private;

private Q_SLOTS:
    void bluezChanged();

private:
    std::unique_ptr<Private> d;
};

}  // namespace platform
