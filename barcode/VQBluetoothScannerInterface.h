#pragma once

// The cordless scanner on a Bluetooth serial channel: finding it among the paired devices,
// pairing, opening and keeping the channel, splitting what arrives into lines, handing each code
// to the application and acknowledging the line to the scanner.
//
// The class side holds the one shared connection and the reconnect timer; the state shows in
// the application object's Bluetooth flags. Main thread only.
//
// This folder does not link the shell: the application object reaches the scanner through the
// Host callbacks, which VQBluetoothScannerInstall.h fills in.

#include "platform/devices/Bluetooth.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class VQBluetoothScannerInterface : public platform::BluetoothChannelDelegate,
                                    public std::enable_shared_from_this<VQBluetoothScannerInterface> {
public:
    static constexpr double AutoConnectInterval = 25.0;
    // Unparsed text past this many bytes is noise, not a line in progress.
    static constexpr int MaximumUnparsedLength = 4096;
    static constexpr char STX = 0x02;
    static constexpr char ACK = 0x06;

    // What the scanner needs of the application object: its flags and the road to the document.
    struct Host {
        std::function<void(const QString &key, bool value)> setFlag;
        std::function<bool(const QString &key)> flag;
        std::function<void(const QString &code)> processBarcode;
    };
    static void setHost(Host host);

    // ---- class side ----
    // YES when a powered controller is known; remembered, and published as bluetoothIsAvailable.
    // Asks the system to look again, which calls the checks again when the answer changes.
    static bool checkForBluetooth();
    // YES when a recognised scanner is paired; a change is published as bluetoothScannerIsPaired
    // and, when the scanner is new, Bluetooth was available and the user wants it kept
    // connected, connects.
    static bool checkForBluetoothScanner();
    // The pairing dialog; connects when it paired a scanner.
    static void pairWithBluetoothScanner();
    // Recognised scanners among the trusted devices, then among the paired ones.
    static QList<platform::BluetoothDeviceInfo> pairedBluetoothScannerDevices();
    static std::optional<platform::BluetoothDeviceInfo> chosenPairedBluetoothScannerDevice();
    static std::shared_ptr<VQBluetoothScannerInterface> connectedBluetoothScannerInterface();
    // Nothing while a connection is being opened or shut down; otherwise the shared interface,
    // opening one when there is none, and (re)starting the reconnect timer.
    static std::shared_ptr<VQBluetoothScannerInterface> connectToBluetoothScannerDevice();
    // The user's disconnect: stops the reconnect timer for good (the user default too) and shuts
    // the shared interface down.
    static void disconnectFromBluetoothScannerDevice();
    // Peripheral (major class 5), minor class 0, named "Flic Cordless", "Cordless" or containing
    // "LaserChamp".
    static bool isRecognisedScanner(const platform::BluetoothDeviceInfo &device);

    // ---- an interface ----
    ~VQBluetoothScannerInterface() override;
    VQBluetoothScannerInterface(const VQBluetoothScannerInterface &) = delete;
    VQBluetoothScannerInterface &operator=(const VQBluetoothScannerInterface &) = delete;

    // Closes the channel and the baseband link; later calls do nothing. The interface stays
    // alive until the current pass ends, since a channel callback may be running on it.
    void shutdownAndAutorelease(bool release);

    const std::optional<platform::BluetoothDeviceInfo> &connectedScannerDevice() const { return m_device; }
    bool isShutDown() const { return m_deviceHasBeenShutDownAndIsUseless; }

    // Channel callbacks: data and events of any channel but ours are ignored.
    void channelOpenComplete(platform::BluetoothChannel *channel, int status) override;
    void channelData(platform::BluetoothChannel *channel, const QByteArray &data) override;
    void channelClosed(platform::BluetoothChannel *channel) override;

    struct ClassState;

private:
    friend struct ClassState;
    explicit VQBluetoothScannerInterface(platform::BluetoothDeviceInfo device);
    static std::shared_ptr<VQBluetoothScannerInterface>
    initWithDevice(std::optional<platform::BluetoothDeviceInfo> device);
    void shutDown();
    void bluetoothDisconnectUserNotification(const QString &address);

    std::optional<platform::BluetoothDeviceInfo> m_device;
    std::unique_ptr<platform::BluetoothChannel> m_rfcommChannel;
    bool m_disconnectNotification = false;
    QByteArray m_unparsedBarcodeDataString;
    bool m_deviceHasBeenShutDownAndIsUseless = false;
    bool m_overflowLogged = false;
};
