// The BlueZ layer against a mock BlueZ (python3-dbusmock's bluez5 template) on the private bus
// that run-with-private-bus.sh stands in for the system bus.

#include "barcode/VQBluetoothScannerInterface.h"
#include "barcode/VQBluetoothScannerInterface_p.h"
#include "platform/devices/BluetoothBluez.h"
#include "support/LogCapture.h"
#include "support/TestClock.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>

#include <gtest/gtest.h>

using platform::BluezBluetooth;

namespace {

const QString kAddress = QStringLiteral("00:11:22:33:44:55");
// BlueZ forms a device's object path from the adapter's name and the address with underscores for
// colons, so this constant must change together with kAddress and hci0.
const QString kDevicePath = QStringLiteral("/org/bluez/hci0/dev_00_11_22_33_44_55");

// Qt takes the address of the system bus from DBUS_SYSTEM_BUS_ADDRESS when it is set. Without the
// script these tests would talk to the machine's own bus.
QDBusConnection bus()
{
    return QDBusConnection::systemBus();
}

// interface() is null when there is no connection, so it is tested before the name is looked up.
// Also used as the condition of a wait.
bool bluezIsUp()
{
    return bus().interface() && bus().interface()->isServiceRegistered(QStringLiteral("org.bluez")).value();
}

// Blocks for up to 5 s without running the event loop, so signals caused by the call are handled
// later, when the test pumps. An error reply is recorded as a test failure and still returned.
QDBusMessage callMock(const QString &path, const QString &interface, const QString &method, const QVariantList &args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), path, interface, method);
    m.setArguments(args);
    const QDBusMessage reply = bus().call(m, QDBus::Block, 5000);
    EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage)
        << method.toStdString() << ": " << reply.errorMessage().toStdString();
    return reply;
}

QDBusMessage mock(const QString &method, const QVariantList &args)
{
    return callMock(QStringLiteral("/"), QStringLiteral("org.bluez.Mock"), method, args);
}

// Properties.Set takes a variant as its third argument. Without the QDBusVariant wrapper the value
// would go out under its plain type and the call's signature would not match.
void setProperty(const QString &path, const QString &interface, const QString &name, const QVariant &value)
{
    callMock(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
             {interface, name, QVariant::fromValue(QDBusVariant(value))});
}

// A refresh is answered asynchronously; this runs the event loop until it has ended and gives
// false after 10 s.
bool settled(BluezBluetooth &b)
{
    return vltest::pumpUntil([&] { return !b.isRefreshing(); }, 10.0);
}

const platform::BluetoothDeviceInfo *known(const QList<platform::BluetoothDeviceInfo> &list, const QString &address)
{
    for (const auto &d : list)
        if (d.address == address)
            return &d;
    return nullptr;
}

}  // namespace

// Runs first, before any test starts the mock: the bus is there, BlueZ is not.
TEST(BluezWithoutService, IsNoControllerAndSaysSoOnce)
{
    ASSERT_TRUE(bus().isConnected()) << "run me through run-with-private-bus.sh";
    // A BlueZ already on the bus would make the rest meaningless, so the test stops here instead
    // of failing on the log text.
    ASSERT_FALSE(bluezIsUp());
    BluezBluetooth b;
    // Three refreshes and one expected log line: the reason is told once, not at each look.
    for (int i = 0; i < 3; ++i) {
        b.refresh();
        ASSERT_TRUE(settled(b));
    }
    EXPECT_FALSE(b.controllerIsPowered());
    EXPECT_TRUE(b.knownDevices().isEmpty());
    EXPECT_EQ(vltest::capturedLog(),
              QStringList{QStringLiteral("No Bluetooth: the Bluetooth service (BlueZ) is not "
                                         "running. The Bluetooth scanner is not available.")});
}

// One mock process serves the whole suite. gtest runs suites in the order they are defined, so it
// starts after the test above, which needs the bus without BlueZ; shuffling the tests would break
// that.
class BluezMockTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_mock = new QProcess();
        s_mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // start() returns before the mock is on the bus, which is why each SetUp waits for the
        // service name.
        s_mock->start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"), QStringLiteral("bluez5")});
    }

    static void TearDownTestSuite()
    {
        // Asks the process to end and gives it 5 s before the QProcess is deleted.
        s_mock->terminate();
        s_mock->waitForFinished(5000);
        delete s_mock;
        s_mock = nullptr;
    }

    void SetUp() override
    {
        // The mock needs a moment to claim its name: a bounded wait.
        ASSERT_TRUE(vltest::pumpUntil(bluezIsUp, 20.0)) << "the mock BlueZ did not start";
        // Takes away the adapters and devices of the previous test, since the process is shared.
        // The log is cleared after it so that the exact comparisons start from nothing.
        callMock(QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("Reset"), {});
        vltest::clearCapturedLog();
    }

    // An adapter and a paired scanner of the scanners' class.
    void addScanner(BluezBluetooth &b)
    {
        // The adapter comes first because the device is added under it. The class is set before
        // pairing, so it is in place when the device becomes a known one: 5 << 8 is 1280, major
        // class 5 and minor class 0. The caller must have refreshed b already, as nothing here
        // does.
        mock(QStringLiteral("AddAdapter"), {QStringLiteral("hci0"), QStringLiteral("vellowick")});
        mock(QStringLiteral("AddDevice"), {QStringLiteral("hci0"), kAddress, QStringLiteral("Cordless")});
        setProperty(kDevicePath, QStringLiteral("org.bluez.Device1"), QStringLiteral("Class"),
                    QVariant::fromValue(quint32(5u << 8)));
        mock(QStringLiteral("PairDevice"), {QStringLiteral("hci0"), kAddress, int(5u << 8)});
        // A failed ASSERT leaves just this helper; the test that called it carries on.
        ASSERT_TRUE(vltest::pumpUntil([&] { return b.controllerIsPowered() && !b.knownDevices().isEmpty(); }, 10.0));
    }

    static QProcess *s_mock;
};

QProcess *BluezMockTest::s_mock = nullptr;

TEST_F(BluezMockTest, AdapterAndPairedScannerAppearAsBlueZAnnouncesThem)
{
    BluezBluetooth b;
    int changes = 0;
    b.onChanged = [&] { ++changes; };
    b.refresh();
    // The adapter may be added only after this first look has ended, or the line about the missing
    // adapter would not be certain to appear.
    ASSERT_TRUE(settled(b));
    EXPECT_FALSE(b.controllerIsPowered());
    EXPECT_EQ(vltest::capturedLog(),
              QStringList{QStringLiteral("No Bluetooth adapter was found. The Bluetooth scanner is not available.")});

    addScanner(b);
    // No second refresh was asked for: the changes came from the signals BlueZ sent.
    EXPECT_GT(changes, 0);
    const platform::BluetoothDeviceInfo *scanner = known(b.knownDevices(), kAddress);
    ASSERT_TRUE(scanner);
    EXPECT_EQ(scanner->name, QStringLiteral("Cordless"));
    EXPECT_EQ(scanner->majorDeviceClass(), 5);
    EXPECT_EQ(scanner->minorDeviceClass(), 0);
    EXPECT_TRUE(scanner->paired);
    EXPECT_FALSE(scanner->trusted);

    // The scanner's own view of it.
    platform::Bluetooth *previous = platform::Bluetooth::setCurrent(&b);
    // The interface's static calls ask whichever Bluetooth is current, here the one fed by the
    // mock.
    EXPECT_EQ(VQBluetoothScannerInterface::pairedBluetoothScannerDevices().size(), 1);
    EXPECT_TRUE(VQBluetoothScannerInterface::checkForBluetooth());
    // Clears what the check stored while b is still the current Bluetooth, before the previous one
    // is put back.
    VQBluetoothScannerTesting::resetClassState();
    platform::Bluetooth::setCurrent(previous);

    // Powering the adapter off.
    setProperty(QStringLiteral("/org/bluez/hci0"), QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Powered"),
                false);
    EXPECT_TRUE(vltest::pumpUntil([&] { return !b.controllerIsPowered(); }, 10.0));
}

TEST_F(BluezMockTest, ConnectAndDisconnectNoticesAndTheBasebandDisconnect)
{
    BluezBluetooth b;
    QStringList notices;
    b.onDeviceConnected = [&](const QString &a) { notices << QStringLiteral("connected ") + a; };
    b.onDeviceDisconnected = [&](const QString &a) { notices << QStringLiteral("disconnected ") + a; };
    b.refresh();
    addScanner(b);

    mock(QStringLiteral("ConnectDevice"), {QStringLiteral("hci0"), kAddress});
    ASSERT_TRUE(vltest::pumpUntil([&] { return b.deviceIsConnected(kAddress); }, 10.0));
    // Comparing the whole list shows that the connection gave one notice, not one for each
    // property that changed.
    EXPECT_EQ(notices, QStringList{QStringLiteral("connected ") + kAddress});

    // The mock answers Disconnect without changing what it lists (its own quirk): we check that
    // the call reached it, and let the mock drop the link for the notice.
    int result = -1;
    // The value -1 means not answered yet, so the waits can tell a missing answer from success,
    // which is 0.
    b.disconnectDevice(kAddress, [&](int error) { result = error; });
    EXPECT_EQ(result, -1);  // answered later, never inside the call
    ASSERT_TRUE(vltest::pumpUntil([&] { return result != -1; }, 10.0));
    EXPECT_EQ(result, 0);
    // The mock keeps a record of the calls made on each object. The reply is an array with a time
    // and an argument list for each Disconnect.
    const QDBusMessage calls = callMock(kDevicePath, QStringLiteral("org.freedesktop.DBus.Mock"),
                                        QStringLiteral("GetMethodCalls"), {QStringLiteral("Disconnect")});
    ASSERT_FALSE(calls.arguments().isEmpty());
    const QDBusArgument list = calls.arguments().first().value<QDBusArgument>();
    int disconnects = 0;
    list.beginArray();
    while (!list.atEnd()) {
        list.beginStructure();
        qulonglong time = 0;
        QVariantList args;
        // Both fields have to be read to get past the entry, though just the number of entries
        // counts.
        list >> time >> args;
        list.endStructure();
        ++disconnects;
    }
    list.endArray();
    EXPECT_EQ(disconnects, 1);
    mock(QStringLiteral("DisconnectDevice"), {QStringLiteral("hci0"), kAddress});
    ASSERT_TRUE(vltest::pumpUntil([&] { return !b.deviceIsConnected(kAddress); }, 10.0));
    // value(1) gives an empty string when there is no second notice, so the test fails there
    // instead of reading past the end.
    EXPECT_EQ(notices.value(1), QStringLiteral("disconnected ") + kAddress);

    // An unknown device is an error, not a call.
    result = -1;
    b.disconnectDevice(QStringLiteral("66:66:66:66:66:66"), [&](int error) { result = error; });
    // The error also arrives through the callback, so a caller has one place to handle success and
    // failure.
    ASSERT_TRUE(vltest::pumpUntil([&] { return result != -1; }, 10.0));
    EXPECT_EQ(result, platform::BluetoothErrorUnknownDevice);
}

TEST_F(BluezMockTest, PairingRegistersOurAgentAndTrustsTheDevice)
{
    BluezBluetooth b;
    b.refresh();
    // Done by hand and not with addScanner(), which would pair the device already.
    mock(QStringLiteral("AddAdapter"), {QStringLiteral("hci0"), QStringLiteral("vellowick")});
    mock(QStringLiteral("AddDevice"), {QStringLiteral("hci0"), kAddress, QStringLiteral("Cordless")});
    ASSERT_TRUE(vltest::pumpUntil([&] { return b.controllerIsPowered(); }, 10.0));
    EXPECT_TRUE(b.knownDevices().isEmpty());  // seen, not paired

    int result = -1;
    b.pair(kAddress, [&](int error) { result = error; });
    ASSERT_TRUE(vltest::pumpUntil([&] { return result != -1; }, 20.0));
    EXPECT_EQ(result, 0);
    // Pairing has registered the agent, and the device comes out trusted as well as paired without
    // a separate call.
    EXPECT_TRUE(b.agentIsRegistered());
    const platform::BluetoothDeviceInfo *paired = known(b.knownDevices(), kAddress);
    ASSERT_TRUE(paired);
    EXPECT_TRUE(paired->paired);
    EXPECT_TRUE(paired->trusted);

    // Our agent answers only while the user pairs that device: a PIN request outside it (here
    // from another client too) is refused without asking the user.
    int asked = 0;
    // Would give a PIN if it were asked. The count staying at 0 shows that the refusal came before
    // the user was involved.
    b.onPinCodeRequested = [&](const QString &, std::function<void(const QString &)> reply) {
        ++asked;
        reply(QStringLiteral("0000"));
    };
    // A second connection to the same bus under its own name, so the request comes in as from
    // another program.
    QDBusConnection other = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"),
                                                          QStringLiteral("vl-other-client"));
    ASSERT_TRUE(other.isConnected());
    QDBusMessage request =
        QDBusMessage::createMethodCall(bus().baseService(), QString::fromLatin1(BluezBluetooth::AgentPath),
                                       QStringLiteral("org.bluez.Agent1"), QStringLiteral("RequestPinCode"));
    request.setArguments({QVariant::fromValue(QDBusObjectPath(kDevicePath))});
    // The agent answers from this same process and needs the event loop. A blocking call would
    // hold up its own answer, so the call is asynchronous and the loop is pumped.
    QDBusPendingCall pending = other.asyncCall(request, 5000);
    ASSERT_TRUE(vltest::pumpUntil([&] { return pending.isFinished(); }, 10.0));
    EXPECT_TRUE(pending.isError());
    // The name of the error matters: a timeout or a wrong object path would be an error too, but
    // not a refusal by the agent.
    EXPECT_EQ(pending.error().name(), QStringLiteral("org.bluez.Error.Rejected"));
    EXPECT_EQ(asked, 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("vl-other-client"));

    // A device BlueZ does not know fails.
    result = -1;
    b.pair(QStringLiteral("66:66:66:66:66:66"), [&](int error) { result = error; });
    ASSERT_TRUE(vltest::pumpUntil([&] { return result != -1; }, 10.0));
    EXPECT_EQ(result, platform::BluetoothErrorUnknownDevice);
}
