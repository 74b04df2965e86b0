#pragma once

// Bluetooth as the program uses it: the local controller, the paired and trusted devices, one
// RFCOMM channel per connection, the baseband link, discovery and pairing. The program runs on
// BlueZ (BluetoothBluez.cpp); tests install a fake. The interface is header-only so that test
// support code implements it without linking the devices layer.
//
// Main thread only. Every callback arrives from the event loop, never from inside the call that
// started the work, so a caller may hold no state for re-entry.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace platform {

struct BluetoothDeviceInfo {
    QString address;  // "00:11:22:33:44:55"
    QString name;
    quint32 classOfDevice = 0;
    bool paired = false;
    bool trusted = false;
    bool connected = false;

    // The fields of the class of device (Bluetooth assigned numbers, baseband).
    int majorDeviceClass() const { return int((classOfDevice >> 8) & 0x1F); }
    int minorDeviceClass() const { return int((classOfDevice >> 2) & 0x3F); }
};

class BluetoothChannel;

class BluetoothChannelDelegate {
public:
    virtual ~BluetoothChannelDelegate() = default;
    // The open finished: status 0 is open, anything else an error code (the channel is dead).
    virtual void channelOpenComplete(BluetoothChannel *channel, int status) = 0;
    // What one read brought, as it came.
    virtual void channelData(BluetoothChannel *channel, const QByteArray &data) = 0;
    // The peer or the link closed the channel.
    virtual void channelClosed(BluetoothChannel *channel) = 0;
};

class BluetoothChannel {
public:
    // Destroying a channel closes it without a word to the delegate.
    virtual ~BluetoothChannel() = default;
    virtual bool isOpen() const = 0;
    // Queues the bytes and returns; the outcome is not reported.
    virtual void writeAsync(const QByteArray &bytes) = 0;
    // Closes an open channel; answers 0 or an error code. The delegate hears nothing more.
    virtual int close() = 0;
};

class Bluetooth {
public:
    virtual ~Bluetooth() = default;

    // ---- what is known now; refresh() reads it again in the background and onChanged says
    // when the answer differs ----
    virtual void refresh() = 0;
    // A controller exists, its power state could be read, and it is on.
    virtual bool controllerIsPowered() const = 0;
    // The paired or trusted devices, in the order the system lists them.
    virtual QList<BluetoothDeviceInfo> knownDevices() const = 0;
    virtual bool deviceIsConnected(const QString &address) const = 0;

    // ---- the link ----
    // Starts opening an RFCOMM channel to the first serial service the device offers; the
    // delegate hears the outcome. Null, with *error set, when the open cannot even start.
    virtual std::unique_ptr<BluetoothChannel> openRfcommChannel(const QString &address,
                                                                BluetoothChannelDelegate *delegate, int *error) = 0;
    // Closes the baseband connection; done gets 0 or an error code.
    virtual void disconnectDevice(const QString &address, std::function<void(int error)> done) = 0;

    // ---- pairing ----
    // An inquiry that forgets earlier results; each device found goes to onDeviceDiscovered,
    // the end (0 or an error code) to onDiscoveryFinished.
    virtual void startDiscovery() = 0;
    virtual void stopDiscovery() = 0;
    // Pairs and trusts the device; done gets 0 or an error code, after the device lists are
    // current again.
    virtual void pair(const QString &address, std::function<void(int error)> done) = 0;

    // ---- notifications, one listener each ----
    std::function<void()> onChanged;
    std::function<void(const QString &address)> onDeviceConnected;
    std::function<void(const QString &address)> onDeviceDisconnected;
    std::function<void(const BluetoothDeviceInfo &device)> onDeviceDiscovered;
    std::function<void(int error)> onDiscoveryFinished;
    // A device being paired asks for its PIN; reply with the code, or an empty string to refuse.
    std::function<void(const QString &address, std::function<void(const QString &pin)> reply)> onPinCodeRequested;

    // The installed implementation, else the program's BlueZ one (made on first use).
    static Bluetooth &current();
    // Installs an implementation (null: back to BlueZ); answers the one installed before.
    static Bluetooth *setCurrent(Bluetooth *bluetooth) noexcept { return slot().exchange(bluetooth); }
    static Bluetooth *installed() noexcept { return slot().load(); }

private:
    static std::atomic<Bluetooth *> &slot() noexcept
    {
        static std::atomic<Bluetooth *> s{nullptr};
        return s;
    }
};

}  // namespace platform
