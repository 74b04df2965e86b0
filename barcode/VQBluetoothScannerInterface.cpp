/*
 * Keeps at most one shared connection to a cordless scanner and turns the bytes it sends into
 * barcode codes. Device checks, the pairing dialog and the reconnect timer can all lead to
 * connectToBluetoothScannerDevice, which opens an RFCOMM channel with the new interface as its
 * delegate. Received data passes through vqTakeBluetoothLines, the codes go to the host, and the
 * last acknowledgement goes back to the scanner. A connection ends in shutDown, which acts once
 * per interface. setHost has to come first, because flags and codes go nowhere without its
 * callbacks.
 */
#include "barcode/VQBluetoothScannerInterface.h"
#include "barcode/VQBluetoothScannerInterface_p.h"

#include "barcode/VQBluetoothScannerPairingDialog.h"

#include "platform/appkit/Presenter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include <QPointer>

using platform::Bluetooth;
using platform::BluetoothChannel;
using platform::BluetoothDeviceInfo;

namespace {

const QString kIsAvailable = QStringLiteral("bluetoothIsAvailable");
const QString kIsPaired = QStringLiteral("bluetoothScannerIsPaired");
const QString kIsTryingToReconnect = QStringLiteral("bluetoothScannerIsTryingToReconnect");
const QString kIsConnecting = QStringLiteral("bluetoothScannerIsConnecting");
const QString kIsConnected = QStringLiteral("bluetoothScannerIsConnected");
const QString kIsDisconnecting = QStringLiteral("bluetoothScannerIsDisconnecting");
const QString kTrafficFlag = QStringLiteral("bluetoothEphemeralTrafficFlag");

constexpr int kMajorClassPeripheral = 5;

}  // namespace

// State that outlives a single interface: the timer, the pairing dialog and the Bluetooth
// callbacks must work while no interface exists.
struct VQBluetoothScannerInterface::ClassState {
    Host host;
    // The implementation whose notifications we listen to; a test may install another.
    Bluetooth *listeningTo = nullptr;
    std::shared_ptr<VQBluetoothScannerInterface> shared;
    bool bluetoothWasAvailable = false;
    platform::Timer autoConnectTimer;
    QPointer<VQBluetoothScannerPairingDialog> pairingDialog;

    static ClassState &get()
    {
        static auto *state = new ClassState();  // lives as long as the process
        return *state;
    }

    void setFlag(const QString &key, bool value) const
    {
        if (host.setFlag)
            host.setFlag(key, value);
    }
    bool flag(const QString &key) const { return host.flag && host.flag(key); }

    // The connect notification is registered once, when the class is first used.
    Bluetooth &bluetooth()
    {
        // A different implementation gets the callbacks installed, the same one is left alone.
        // listeningTo is set first, so callbacks that come back through here don't register again.
        Bluetooth &b = Bluetooth::current();
        if (listeningTo != &b) {
            listeningTo = &b;
            b.onDeviceConnected = [](const QString &) { VQBluetoothScannerInterface::checkForBluetoothScanner(); };
            b.onDeviceDisconnected = [](const QString &address) {
                if (auto iface = ClassState::get().shared)
                    iface->bluetoothDisconnectUserNotification(address);
            };
            // A fresh look at the controller and devices runs the poll's checks again.
            b.onChanged = [] {
                if (ClassState::get().evaluateAvailability())
                    VQBluetoothScannerInterface::checkForBluetoothScanner();
            };
        }
        return b;
    }

    bool evaluateAvailability()
    {
        bluetoothWasAvailable = bluetooth().controllerIsPowered();
        setFlag(kIsAvailable, bluetoothWasAvailable);
        return bluetoothWasAvailable;
    }

    // Restarts the wait and records the wish to stay connected. The user default lets
    // checkForBluetoothScanner connect by itself in a later launch, when it finds a newly paired
    // scanner.
    void startAutoConnectTimer()
    {
        autoConnectTimer.stop();
        autoConnectTimer.start(AutoConnectInterval, true,
                               [] { VQBluetoothScannerInterface::connectToBluetoothScannerDevice(); });
        setFlag(kIsTryingToReconnect, true);
        platform::UserDefaults::standard().setBool(true, kIsTryingToReconnect);
    }

    // Clears the stored wish as well as the timer; otherwise checkForBluetoothScanner could
    // connect again after the user had disconnected.
    void stopAutoConnectTimer()
    {
        setFlag(kIsTryingToReconnect, false);
        platform::UserDefaults::standard().setBool(false, kIsTryingToReconnect);
        autoConnectTimer.stop();
    }
};

// ---- the line reader ----

QString vqBluetoothScannerCode(QByteArrayView text)
{
    // Drops whatever is not a digit or an X, wherever it stands: "97-8x" gives "978X".
    QString code;
    code.reserve(text.size());
    for (char c : text) {
        if (c >= '0' && c <= '9')
            code.append(QLatin1Char(c));
        else if (c == 'X' || c == 'x')
            code.append(QLatin1Char('X'));
    }
    return code;
}

// Searches leftover and new bytes together, so a line, or even its CR LF, may be split over
// chunks. From STX 978X0001 CR LF, the last four bytes, 0001, become the acknowledgement and the
// text before them gives the code 978X. If only STX 978 has arrived, it waits in unparsed.
VQBluetoothChunkResult vqTakeBluetoothLines(QByteArray &unparsed, const QByteArray &chunk)
{
    VQBluetoothChunkResult result;
    unparsed.append(chunk);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = unparsed.indexOf("\r\n", start);
        if (end < 0)
            break;
        result.sawLineEnd = true;
        const QByteArrayView line = QByteArrayView(unparsed).sliced(start, end - start);
        start = end + 2;
        // Too short for the four acknowledgement bytes: the line is consumed without a code,
        // though sawLineEnd stays set. Exactly four bytes pass and give an empty code with an
        // acknowledgement.
        if (line.size() < 4)
            continue;
        const QByteArrayView text = line.first(line.size() - 4);
        // The last STX wins, so text before it is left out; without an STX the whole text counts.
        const qsizetype stx = text.lastIndexOf(VQBluetoothScannerInterface::STX);
        result.codes.append(vqBluetoothScannerCode(stx >= 0 ? text.sliced(stx + 1) : text));
        // Overwritten by each later line, so two full lines in one chunk give two codes but one
        // acknowledgement, the second line's.
        result.acknowledgementCode = line.last(4).toByteArray();
    }
    unparsed.remove(0, start);
    // Measured after complete lines are gone, so a large chunk of whole lines doesn't overflow. A
    // rest of 4096 bytes is kept, one of 4097 is dropped.
    if (unparsed.size() > VQBluetoothScannerInterface::MaximumUnparsedLength) {
        unparsed.clear();
        result.overflowed = true;
    }
    return result;
}

// ---- class side ----

void VQBluetoothScannerInterface::setHost(Host host)
{
    ClassState::get().host = std::move(host);
}

bool VQBluetoothScannerInterface::checkForBluetooth()
{
    ClassState &state = ClassState::get();
    const bool available = state.evaluateAvailability();
    state.bluetooth().refresh();
    return available;
}

bool VQBluetoothScannerInterface::checkForBluetoothScanner()
{
    ClassState &state = ClassState::get();
    const bool paired = !pairedBluetoothScannerDevices().isEmpty();
    // The flag is the memory of the last answer, so only a change acts. A scanner that stays
    // paired starts no connection here; retrying is left to the timer.
    if (paired != state.flag(kIsPaired)) {
        state.setFlag(kIsPaired, paired);
        if (paired && state.bluetoothWasAvailable &&
            platform::UserDefaults::standard().boolForKey(kIsTryingToReconnect))
            connectToBluetoothScannerDevice();
    }
    return paired;
}

bool VQBluetoothScannerInterface::isRecognisedScanner(const BluetoothDeviceInfo &device)
{
    if (device.majorDeviceClass() != kMajorClassPeripheral || device.minorDeviceClass() != 0)
        return false;
    // Two names must match exactly, the third may stand anywhere: "Cordless 2" is refused, "My
    // LaserChamp" is accepted.
    return device.name == u"Flic Cordless" || device.name == u"Cordless" || device.name.contains(u"LaserChamp");
}

QList<BluetoothDeviceInfo> VQBluetoothScannerInterface::pairedBluetoothScannerDevices()
{
    const QList<BluetoothDeviceInfo> known = ClassState::get().bluetooth().knownDevices();
    QList<BluetoothDeviceInfo> scanners;
    for (const BluetoothDeviceInfo &d : known)
        if (d.trusted && isRecognisedScanner(d))
            scanners.append(d);
    // A device both trusted and paired is listed twice. Order matters because the last entry is
    // the one chosen: with A trusted and paired and B only paired, the list is A, A, B and B is
    // chosen.
    for (const BluetoothDeviceInfo &d : known)
        if (d.paired && isRecognisedScanner(d))
            scanners.append(d);
    return scanners;
}

std::optional<BluetoothDeviceInfo> VQBluetoothScannerInterface::chosenPairedBluetoothScannerDevice()
{
    const QList<BluetoothDeviceInfo> scanners = pairedBluetoothScannerDevices();
    if (scanners.isEmpty())
        return std::nullopt;
    return scanners.last();
}

std::shared_ptr<VQBluetoothScannerInterface> VQBluetoothScannerInterface::connectedBluetoothScannerInterface()
{
    return ClassState::get().shared;
}

std::shared_ptr<VQBluetoothScannerInterface> VQBluetoothScannerInterface::connectToBluetoothScannerDevice()
{
    // Also the timer's action, so it must bear repeating: an existing interface is returned as it
    // is, and a connection being opened or shut down is left alone.
    ClassState &state = ClassState::get();
    if (state.shared)
        return state.shared;
    if (state.flag(kIsDisconnecting) || state.flag(kIsConnecting))
        return nullptr;
    state.shared = initWithDevice(chosenPairedBluetoothScannerDevice());
    const bool made = state.shared != nullptr;
    // Both flags go up once the open has started, not when it completes. channelOpenComplete later
    // lowers kIsConnecting, and after a failure shutDown lowers kIsConnected as well.
    state.setFlag(kIsConnecting, made);
    state.setFlag(kIsConnected, made);
    // Started even when nothing was opened, so a scanner that is off or not yet paired is tried
    // again.
    state.startAutoConnectTimer();
    return state.shared;
}

void VQBluetoothScannerInterface::disconnectFromBluetoothScannerDevice()
{
    ClassState &state = ClassState::get();
    state.stopAutoConnectTimer();
    if (std::shared_ptr<VQBluetoothScannerInterface> iface = state.shared)
        iface->shutdownAndAutorelease(true);
}

void VQBluetoothScannerInterface::pairWithBluetoothScanner()
{
    ClassState &state = ClassState::get();
    if (state.pairingDialog) {
        state.pairingDialog->raise();
        state.pairingDialog->activateWindow();
        return;
    }
    auto *dialog = new VQBluetoothScannerPairingDialog(state.bluetooth());
    state.pairingDialog = dialog;
    platform::Presenter::current().beginSheet(dialog, nullptr, [dialog](int returnCode) {
        const bool paired = returnCode == QDialog::Accepted && !dialog->pairedDevices().isEmpty();
        dialog->stopSearching();
        // Cleared at once, since deleteLater keeps the dialog in existence for a while and a new
        // request would otherwise raise the closed one.
        ClassState::get().pairingDialog = nullptr;
        dialog->deleteLater();
        // The check may already have connected; the call below then just returns that interface.
        if (paired && checkForBluetoothScanner())
            connectToBluetoothScannerDevice();
    });
    dialog->startSearching();
}

// ---- an interface ----

VQBluetoothScannerInterface::VQBluetoothScannerInterface(BluetoothDeviceInfo device) : m_device(std::move(device)) {}

VQBluetoothScannerInterface::~VQBluetoothScannerInterface()
{
    // Calls shutDown directly, because shared_from_this, which shutdownAndAutorelease uses, throws
    // once the last owner is gone. After an earlier shutdown this does nothing.
    shutDown();
}

std::shared_ptr<VQBluetoothScannerInterface>
VQBluetoothScannerInterface::initWithDevice(std::optional<BluetoothDeviceInfo> device)
{
    if (!device)
        return nullptr;
    std::shared_ptr<VQBluetoothScannerInterface> iface(new VQBluetoothScannerInterface(std::move(*device)));
    int error = 0;
    iface->m_rfcommChannel =
        ClassState::get().bluetooth().openRfcommChannel(iface->m_device->address, iface.get(), &error);
    if (!iface->m_rfcommChannel) {
        platform::log("Error %d creating RFCOMM connection to Bluetooth device, shutting down Bluetooth.",
                      {platform::Value(error)});
        iface->shutdownAndAutorelease(true);
        return nullptr;
    }
    iface->m_disconnectNotification = true;
    return iface;
}

void VQBluetoothScannerInterface::shutdownAndAutorelease(bool release)
{
    if (m_deviceHasBeenShutDownAndIsUseless)
        return;
    // Whoever called may be running on this interface (a channel callback, the shared
    // reference being dropped): it lives until the pass ends either way.
    platform::RunLoop::main().later([self = shared_from_this()] {});
    shutDown();
}

void VQBluetoothScannerInterface::shutDown()
{
    if (m_deviceHasBeenShutDownAndIsUseless)
        return;
    // Set before anything is closed: if closing the channel or the link reports back to this
    // interface, that second call returns at once.
    m_deviceHasBeenShutDownAndIsUseless = true;
    ClassState &state = ClassState::get();
    state.setFlag(kIsDisconnecting, true);
    m_disconnectNotification = false;
    if (m_rfcommChannel) {
        if (m_rfcommChannel->isOpen()) {
            if (const int error = m_rfcommChannel->close())
                platform::log("Error %d closing RFCOMM channel for Bluetooth device.", {platform::Value(error)});
        }
        // The channel may be the one calling us; it goes when the pass ends.
        std::shared_ptr<BluetoothChannel> channel(m_rfcommChannel.release());
        platform::RunLoop::main().later([channel] {});
    }
    // The implementation the interface was opened on (the class listens to it).
    if (m_device && state.listeningTo) {
        Bluetooth &bluetooth = *state.listeningTo;
        if (bluetooth.deviceIsConnected(m_device->address)) {
            bluetooth.disconnectDevice(m_device->address, [](int error) {
                if (error)
                    platform::log("Error %d closing baseband connection to Bluetooth device.",
                                  {platform::Value(error)});
            });
        }
    }
    m_device.reset();
    // Not true for an interface that failed inside initWithDevice, which was never shared;
    // connectToBluetoothScannerDevice sets the flags in that case.
    if (state.shared.get() == this) {
        state.setFlag(kIsConnecting, false);
        state.setFlag(kIsConnected, false);
        state.shared.reset();
    }
    state.setFlag(kIsDisconnecting, false);
}

void VQBluetoothScannerInterface::channelOpenComplete(BluetoothChannel *channel, int status)
{
    // Null is refused separately: after a shutdown m_rfcommChannel is null too, and the comparison
    // alone would let it pass.
    if (channel != m_rfcommChannel.get() || !channel)
        return;
    ClassState::get().setFlag(kIsConnecting, false);
    if (status != 0) {
        // Here the service lookup is part of the open, so a scanner that is off or offers no
        // serial service fails here rather than when the open starts.
        platform::log("Error %d creating RFCOMM connection to Bluetooth device, shutting down Bluetooth.",
                      {platform::Value(status)});
        shutdownAndAutorelease(true);
    }
}

void VQBluetoothScannerInterface::channelClosed(BluetoothChannel *channel)
{
    if (channel == m_rfcommChannel.get() && channel)
        shutdownAndAutorelease(true);
}

void VQBluetoothScannerInterface::bluetoothDisconnectUserNotification(const QString &address)
{
    if (m_disconnectNotification && m_device && m_device->address.compare(address, Qt::CaseInsensitive) == 0)
        shutdownAndAutorelease(true);
}

void VQBluetoothScannerInterface::channelData(BluetoothChannel *channel, const QByteArray &data)
{
    if (channel != m_rfcommChannel.get() || !channel)
        return;
    // Holds the interface through the loop below, where processBarcode may end in a shutdown that
    // drops the shared reference.
    const std::shared_ptr<VQBluetoothScannerInterface> self = shared_from_this();
    ClassState &state = ClassState::get();
    state.setFlag(kTrafficFlag, true);
    const VQBluetoothChunkResult lines = vqTakeBluetoothLines(m_unparsedBarcodeDataString, data);
    if (lines.overflowed && !m_overflowLogged) {
        m_overflowLogged = true;
        platform::log("Bluetooth scanner sent more than %d bytes without a line end; the text was dropped.",
                      {platform::Value(MaximumUnparsedLength)});
    }
    if (!lines.sawLineEnd && !lines.overflowed)
        return;
    // Codes go out in the order received and before the acknowledgement: for STX 978X0001 the host
    // gets 978X, then the scanner gets 0001 followed by ACK.
    for (const QString &code : lines.codes) {
        if (state.host.processBarcode)
            state.host.processBarcode(code);
    }
    // Handing a code on may have shut the connection down (a dialog, the user's disconnect).
    if (!lines.acknowledgementCode.isEmpty() && m_rfcommChannel && !m_deviceHasBeenShutDownAndIsUseless)
        m_rfcommChannel->writeAsync(lines.acknowledgementCode + ACK);
    state.setFlag(kTrafficFlag, false);
}

// ---- tests ----

void VQBluetoothScannerTesting::resetClassState()
{
    using State = VQBluetoothScannerInterface::ClassState;
    State &state = State::get();
    if (state.pairingDialog)
        delete state.pairingDialog.data();
    // Moved out here and dropped last, when host and listeningTo are already empty: if this was
    // the last reference, shutDown then changes no flags and leaves the baseband link alone, but
    // still closes an open channel.
    std::shared_ptr<VQBluetoothScannerInterface> shared = std::move(state.shared);
    state.autoConnectTimer.stop();
    // Touched only while it is still the installed implementation; a replaced one may no longer
    // exist.
    if (state.listeningTo && Bluetooth::installed() == state.listeningTo) {
        state.listeningTo->onChanged = nullptr;
        state.listeningTo->onDeviceConnected = nullptr;
        state.listeningTo->onDeviceDisconnected = nullptr;
    }
    state.listeningTo = nullptr;
    state.bluetoothWasAvailable = false;
    state.host = {};
    shared.reset();
}

bool VQBluetoothScannerTesting::autoConnectTimerIsRunning()
{
    return VQBluetoothScannerInterface::ClassState::get().autoConnectTimer.isActive();
}

QDialog *VQBluetoothScannerTesting::pairingDialog()
{
    return VQBluetoothScannerInterface::ClassState::get().pairingDialog.data();
}
