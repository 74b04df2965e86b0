/*
 * Drives the Bluetooth scanner code from launch to shutdown against a fake Bluetooth layer in
 * which a test sets the device lists, open results and errors. The fixture joins a new application
 * object to the scanner code; tests then act through the launch hooks, the application or the
 * interface's static calls. Results are read back from application flags, the collected codes, the
 * captured log and the addresses the fake has recorded. The reconnect timer is tested by advancing
 * the main run loop, not by waiting. The last test swaps the fake for the BlueZ layer on a bus
 * that does not exist.
 */
#include "barcode/VQBluetoothScannerInstall.h"
#include "barcode/VQBluetoothScannerInterface.h"
#include "barcode/VQBluetoothScannerInterface_p.h"
#include "barcode/VQBluetoothScannerPairingDialog.h"

#include "platform/devices/BluetoothBluez.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FakeBluetooth.h"
#include "support/FakePresenter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using platform::BluetoothDeviceInfo;
using vltest::FakeBluetooth;
using vltest::FakeBluetoothChannel;
using Scanner = VQBluetoothScannerInterface;

namespace {

const QString kScannerAddress = QStringLiteral("00:11:22:33:44:55");
// One name serves two stores: the application flag shows the present state, the user default
// carries the choice over to the next launch. Tests check them separately.
const QString kReconnectKey = QStringLiteral("bluetoothScannerIsTryingToReconnect");

// Scanner state and launch hooks live outside the fixture and outlast a test, so both are put back
// in TearDown; otherwise one test's interface, timer or hook would leak into the next.
class BluetoothScannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before launch() puts in a hook that captures this fixture.
        saved = launchHooks();
        launch();
    }

    void TearDown() override
    {
        // The order matters: resetting first lets go of the scanner's objects, the pending pass
        // then destroys them, and bt, a member, is still alive throughout.
        VQBluetoothScannerTesting::resetClassState();
        // Interfaces and channels waiting for the pass to end go while the fake still lives.
        platform::RunLoop::main().runPending();
        // Removes the hook that captured this fixture, which would otherwise point at a destroyed
        // object.
        launchHooks() = saved;
    }

    // What a launch does: a fresh application object joined to the scanner.
    void launch()
    {
        // Replaces the application of an earlier launch, so flag() reads the new object from here
        // on. A test that plays a second launch calls resetClassState() first, as a new process
        // would start without the old state.
        app = LIApplication::create();
        vl::installBluetoothScanner();
        launchHooks().scannerSawString = [this](const QString &code) { codes << code; };
    }

    // Runs the paired check once, by hand. With the fake the flags can be read straight after it.
    void poll() { launchHooks().checkBluetoothScannerIsPaired(); }
    bool flag(const char *key) const { return app->flag(QString::fromLatin1(key)); }

    // A paired scanner, connected with its channel open.
    FakeBluetoothChannel *openScanner()
    {
        // The device has to be listed before the poll, and the poll comes before the connect, so
        // that the scanner is already found paired when the open starts. The open then stays
        // pending until completeOpen(0) ends it with success.
        bt.devices = {FakeBluetooth::scanner(kScannerAddress)};
        poll();
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        // After a failure here the function goes on, so callers that use the channel in a loop
        // assert it themselves.
        EXPECT_TRUE(Scanner::connectToBluetoothScannerDevice());
        bt.completeOpen(0);
        return bt.channel();
    }

    // Declared before app, so it is destroyed after it: members go in reverse order, and the
    // application may still refer to the fake.
    FakeBluetooth bt;
    std::shared_ptr<LIApplication> app;
    QStringList codes;
    LILaunchHooks saved;
};

// The reply to a line is its last four characters followed by the ASCII ACK byte 0x06: for "A1B2"
// the five bytes A, 1, B, 2, 0x06.
QByteArray ack(const char *code)
{
    return QByteArray(code) + '\x06';
}

}  // namespace

// Each case sends its chunks in turn; after each chunk the codes handed on so far, the bytes
// written back for it and the traffic flag are checked.
TEST_F(BluetoothScannerTest, LinesGiveCodesAndOneAcknowledgementPerChunk)
{
    // codesSoFar adds up over the steps of a case, while written covers one chunk. trafficAfter is
    // true exactly where an unfinished line is still held: after "978123", but not after a
    // finished line or a dropped overflow.
    struct Step {
        QByteArray chunk;
        QStringList codesSoFar;
        QByteArray written;
        bool trafficAfter;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    // More than the cap of 4096 bytes, with no line end in it.
    const QByteArray noise(5000, 'n');
    // 4095 filler bytes and an STX make exactly 4096. With the STX last, the code starts in the
    // next chunk, which shows whether the rest was kept. One more byte, a 9, makes 4097: the rest
    // goes, STX and 9 included, and the next chunk alone gives 781234567897 instead of
    // 9781234567897.
    const QByteArray rest4096 = QByteArray(4096 - 1, 'p') + '\x02';
    // A line is an optional prefix, STX, the code, four acknowledgement characters and CR LF:
    // 9781234567897A1B2 splits into thirteen code characters and A1B2. The literals break after
    // \x02 because a hex escape would swallow the digits that follow. In the control character
    // case the NUL is added as a char, since a literal would end there; a lone CR does not end the
    // line, and q, =, [ and m are dropped from the code along with the rest. The ISBN case sends a
    // small x and expects a capital one.
    const std::vector<Case> cases = {
        {"code after STX",
         {{"\x02"
           "9781234567897A1B2\r\n",
           {"9781234567897"},
           ack("A1B2"),
           false}}},
        {"prefix ending in STX",
         {{"]E0\x02"
           "0012345678905WXYZ\r\n",
           {"0012345678905"},
           ack("WXYZ"),
           false}}},
        {"two lines: both codes, the second line's acknowledgement only",
         {{"\x02"
           "9780000000002AAAA\r\n\x02"
           "0012345678905BBBB\r\n",
           {"9780000000002", "0012345678905"},
           ack("BBBB"),
           false}}},
        {"line over two chunks",
         {{"\x02"
           "978123",
           {},
           "",
           true},
          {"4567897A1B2\r\n", {"9781234567897"}, ack("A1B2"), false}}},
        {"line end split between chunks",
         {{"\x02"
           "9781234567897A1B2\r",
           {},
           "",
           true},
          {"\n", {"9781234567897"}, ack("A1B2"), false}}},
        {"no STX: all text before the acknowledgement", {{"12345ZZZZ\r\n", {"12345"}, ack("ZZZZ"), false}}},
        {"exactly four characters: an empty code", {{"WXYZ\r\n", {""}, ack("WXYZ"), false}}},
        {"shorter than four: dropped", {{"AB\r\n", {}, "", false}}},
        {"a short line after a full one keeps the full one's acknowledgement",
         {{"\x02"
           "123A1B2\r\nAB\r\n",
           {"123"},
           ack("A1B2"),
           false}}},
        {"control characters and & are not part of a code; the acknowledgement goes back as it came",
         {{QByteArray("\x02"
                      "978") +
               '\0' + "123\r456&q=7897\x1b[m\x01\x7f\xffZ\r\n",
           {"9781234567897"},
           QByteArray("\x01\x7f\xffZ\x06"),
           false}}},
        {"an ISBN check character X stays",
         {{"\x02"
           "080442957xQQQQ\r\n",
           {"080442957X"},
           ack("QQQQ"),
           false}}},
        {"noise past the cap is dropped; the next line reads clean",
         {{noise, {}, "", false},
          {"\x02"
           "9781234567897A1B2\r\n",
           {"9781234567897"},
           ack("A1B2"),
           false}}},
        {"a rest of exactly the cap is kept",
         {{rest4096, {}, "", true}, {"9781234567897A1B2\r\n", {"9781234567897"}, ack("A1B2"), false}}},
        {"one byte past the cap is not",
         {{rest4096 + '9', {}, "", false}, {"781234567897A1B2\r\n", {"781234567897"}, ack("A1B2"), false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The hook appends to this list, so codes from the previous case would spoil the running
        // comparison.
        codes.clear();
        FakeBluetoothChannel *channel = openScanner();
        ASSERT_TRUE(channel);
        for (const Step &step : c.steps) {
            channel->peer().send(step.chunk);
            // The bytes reach the scanner code some time after send() returns; without this wait
            // the checks below would look too early.
            ASSERT_TRUE(channel->waitForDelivery());
            EXPECT_EQ(codes, step.codesSoFar);
            EXPECT_EQ(channel->peer().readAvailable(), step.written);
            EXPECT_EQ(flag("bluetoothEphemeralTrafficFlag"), step.trafficAfter);
        }
        // Every case gets a connection of its own, so no held text passes from one case to the
        // next. The pending pass lets the closed channel go before the next one opens.
        Scanner::disconnectFromBluetoothScannerDevice();
        platform::RunLoop::main().runPending();
    }
}

TEST_F(BluetoothScannerTest, OverflowIsLoggedOncePerConnection)
{
    FakeBluetoothChannel *channel = openScanner();
    // Cleared after connecting, so the comparison below covers just the two overflows.
    vltest::clearCapturedLog();
    for (int i = 0; i < 2; ++i) {
        channel->peer().send(QByteArray(5000, 'n'));
        ASSERT_TRUE(channel->waitForDelivery());
    }
    // Comparing the whole log checks two things: the second overflow of the connection adds no
    // line, and nothing else was logged.
    EXPECT_EQ(vltest::capturedLog(),
              QStringList{"Bluetooth scanner sent more than 4096 bytes without a line end; the text was dropped."});
}

TEST_F(BluetoothScannerTest, ConnectingPublishesTheStatesAndConnectWhileConnectingDoesNothing)
{
    bt.devices = {FakeBluetooth::scanner(kScannerAddress)};
    poll();
    EXPECT_TRUE(flag("bluetoothIsAvailable"));
    EXPECT_TRUE(flag("bluetoothScannerIsPaired"));
    EXPECT_TRUE(bt.opened.isEmpty());  // the user default is NO

    app->toggleConnectionToBluetoothScanner();
    ASSERT_EQ(bt.opened, QStringList{kScannerAddress});
    auto iface = Scanner::connectedBluetoothScannerInterface();
    ASSERT_TRUE(iface);
    // The connected flag is already YES while the open is pending, because the interface exists
    // from the start of the attempt. It takes the connecting flag to tell a pending link from an
    // open one.
    EXPECT_TRUE(flag("bluetoothScannerIsConnecting"));
    EXPECT_TRUE(flag("bluetoothScannerIsConnected"));
    EXPECT_TRUE(flag("bluetoothScannerIsTryingToReconnect"));
    // The wish to stay connected is stored when the user asks, before the open has succeeded.
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(kReconnectKey));

    // Choosing connect again, and the reconnect timer firing, open nothing new.
    app->toggleConnectionToBluetoothScanner();
    EXPECT_EQ(Scanner::connectToBluetoothScannerDevice(), iface);
    // One second past the interval, so a reconnect timer that was due would have fired. The count
    // must stay at 1 because an attempt is already under way.
    platform::RunLoop::main().advance(Scanner::AutoConnectInterval + 1);
    EXPECT_EQ(bt.opened.size(), 1);

    bt.completeOpen(0);
    EXPECT_FALSE(flag("bluetoothScannerIsConnecting"));
    EXPECT_TRUE(flag("bluetoothScannerIsConnected"));
    EXPECT_EQ(app->bluetoothScannerIsConnectedButtonImageName(), QStringLiteral("bluetoothconnected"));
}

TEST_F(BluetoothScannerTest, FailedOpensAreLoggedAndRetriedEvery25Seconds)
{
    bt.devices = {FakeBluetooth::scanner(kScannerAddress)};
    poll();
    // At once: nothing made, the timer runs anyway.
    bt.openError = 7;
    // An open that fails at once returns no interface, yet the fake still counts it in opened.
    // That is why the counts below start from 1.
    EXPECT_FALSE(Scanner::connectToBluetoothScannerDevice());
    EXPECT_TRUE(vltest::capturedLogContains(
        QStringLiteral("Error 7 creating RFCOMM connection to Bluetooth device, shutting down Bluetooth.")));
    EXPECT_FALSE(flag("bluetoothScannerIsConnecting"));
    EXPECT_FALSE(flag("bluetoothScannerIsConnected"));
    EXPECT_TRUE(VQBluetoothScannerTesting::autoConnectTimerIsRunning());

    // Later: the open completes with an error.
    bt.openError = 0;
    // At 24.5 s nothing has been retried; one more second makes 25.5 s, past the 25 s interval,
    // and the second open appears. openError is 0 by then, so this open stays pending and can fail
    // later through completeOpen(212).
    platform::RunLoop::main().advance(Scanner::AutoConnectInterval - 0.5);
    EXPECT_EQ(bt.opened.size(), 1);
    platform::RunLoop::main().advance(1.0);
    ASSERT_EQ(bt.opened.size(), 2);
    bt.completeOpen(212);
    EXPECT_FALSE(Scanner::connectedBluetoothScannerInterface());
    EXPECT_FALSE(flag("bluetoothScannerIsConnecting"));
    EXPECT_FALSE(flag("bluetoothScannerIsConnected"));
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("Error 212 creating RFCOMM connection")));

    // The clock now stands at 50.5 s, two intervals after the first attempt, which gives that
    // attempt and two retries.
    platform::RunLoop::main().advance(Scanner::AutoConnectInterval);
    EXPECT_EQ(bt.opened.size(), 3);
}

TEST_F(BluetoothScannerTest, LostLinksShutDownAndReconnect)
{
    struct Case {
        const char *name;
        // Cuts the link in the way the case describes. It must return after the loss has been
        // handled, since the flags are read immediately.
        std::function<void(FakeBluetoothChannel *)> lose;
    };
    const std::vector<Case> cases = {
        {"the scanner closes the channel",
         [](FakeBluetoothChannel *c) {
             c->peer().close();
             // The close arrives asynchronously, unlike the device notice in the other case, which
             // takes effect inside the call.
             c->waitForClose();
         }},
        {"the device's disconnect notice", [this](FakeBluetoothChannel *) { bt.deviceDisconnects(kScannerAddress); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the count at zero for the case: openScanner() makes it 1 and the automatic retry
        // 2.
        bt.opened.clear();
        FakeBluetoothChannel *channel = openScanner();
        ASSERT_TRUE(channel);
        c.lose(channel);
        EXPECT_FALSE(Scanner::connectedBluetoothScannerInterface());
        EXPECT_FALSE(flag("bluetoothScannerIsConnected"));
        EXPECT_FALSE(flag("bluetoothScannerIsDisconnecting"));
        // Losing the link is not a choice of the user, so the wish to reconnect survives it.
        // Disconnecting on purpose clears it, as the next but one test shows.
        EXPECT_TRUE(flag("bluetoothScannerIsTryingToReconnect"));
        platform::RunLoop::main().advance(Scanner::AutoConnectInterval);
        EXPECT_EQ(bt.opened.size(), 2);
        // The retry has left a new open pending; this ends it and stops the timer, so the next
        // case starts unconnected.
        Scanner::disconnectFromBluetoothScannerDevice();
        platform::RunLoop::main().runPending();
    }
}

TEST_F(BluetoothScannerTest, ShutdownClosesTheChannelAndTheBasebandAndLogsTheirErrors)
{
    FakeBluetoothChannel *channel = openScanner();
    // Reports the link to the device as up, so the shutdown has a baseband connection to drop as
    // well as a channel.
    bt.deviceConnects(kScannerAddress);
    bt.closeError = 3;
    bt.disconnectError = 4;
    std::vector<bool> disconnecting;
    // The flag rises and falls within one call, so reading it afterwards would show nothing. The
    // observer records each change as it happens.
    auto watch =
        platform::observe(*app, QStringLiteral("bluetoothScannerIsDisconnecting"), {}, [&](const platform::Change &) {
            disconnecting.push_back(flag("bluetoothScannerIsDisconnecting"));
        });
    Scanner::disconnectFromBluetoothScannerDevice();
    // The flag comes down again although both closing steps are set to fail. The baseband is
    // dropped too, so the channel's error does not cut the shutdown short.
    EXPECT_EQ(disconnecting, (std::vector<bool>{true, false}));
    EXPECT_TRUE(channel->peer().seesClose());
    EXPECT_EQ(bt.disconnected, QStringList{kScannerAddress});
    // Run before the log is read, because the answer to the baseband disconnect may come after the
    // call has returned.
    platform::RunLoop::main().runPending();
    const QStringList log = vltest::capturedLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Error 3 closing RFCOMM channel for Bluetooth device.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error 4 closing baseband connection to Bluetooth device.")));
}

TEST_F(BluetoothScannerTest, DisconnectStopsReconnectingAlsoAtTheNextLaunch)
{
    openScanner();
    Scanner::disconnectFromBluetoothScannerDevice();
    EXPECT_FALSE(Scanner::connectedBluetoothScannerInterface());
    EXPECT_FALSE(flag("bluetoothScannerIsTryingToReconnect"));
    EXPECT_FALSE(VQBluetoothScannerTesting::autoConnectTimerIsRunning());
    // Ten intervals are 250 s, time for ten retries if the timer were still running.
    platform::RunLoop::main().advance(10 * Scanner::AutoConnectInterval);
    EXPECT_EQ(bt.opened.size(), 1);

    // The next launch reads the remembered NO: the scanner is found paired and left alone.
    ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
    // A second object on the same file reads what was really stored, not what the shared one holds
    // in memory.
    EXPECT_FALSE(platform::UserDefaults(platform::UserDefaults::defaultFilePath()).boolForKey(kReconnectKey));
    // Plays the end of the process: the state in memory goes, the stored default stays.
    VQBluetoothScannerTesting::resetClassState();
    launch();
    poll();
    EXPECT_TRUE(flag("bluetoothScannerIsPaired"));
    platform::RunLoop::main().advance(10 * Scanner::AutoConnectInterval);
    EXPECT_EQ(bt.opened.size(), 1);
}

TEST_F(BluetoothScannerTest, AScannerTheUserKeptConnectedIsConnectedAtLaunchOnceBluetoothIsOn)
{
    platform::UserDefaults::standard().setBool(true, kReconnectKey);
    bt.devices = {FakeBluetooth::scanner(kScannerAddress)};
    bt.powered = false;
    poll();  // no controller: the scanner check does not run
    EXPECT_FALSE(flag("bluetoothIsAvailable"));
    EXPECT_FALSE(flag("bluetoothScannerIsPaired"));
    EXPECT_TRUE(bt.opened.isEmpty());
    bt.powered = true;
    // No connect is asked for here. With the default at YES, the poll that finds the scanner
    // paired also opens it.
    poll();
    EXPECT_TRUE(flag("bluetoothScannerIsPaired"));
    EXPECT_EQ(bt.opened, QStringList{kScannerAddress});
}

TEST_F(BluetoothScannerTest, AnyDeviceConnectingChecksForTheScanner)
{
    poll();
    EXPECT_FALSE(flag("bluetoothScannerIsPaired"));
    bt.devices = {FakeBluetooth::scanner(kScannerAddress)};
    // The address is not the scanner's on purpose: the notice is just a cue to read the device
    // list again, which is why the flag also falls once the list is empty.
    bt.deviceConnects(QStringLiteral("AA:AA:AA:AA:AA:AA"));
    EXPECT_TRUE(flag("bluetoothScannerIsPaired"));
    bt.devices.clear();
    bt.deviceConnects(QStringLiteral("AA:AA:AA:AA:AA:AA"));
    EXPECT_FALSE(flag("bluetoothScannerIsPaired"));
}

TEST_F(BluetoothScannerTest, RecognisedScanners)
{
    struct Case {
        const char *name;
        int major;
        int minor;
        bool recognised;
    };
    // A device needs major class 5, minor class 0 and a fitting name. LaserChamp may have text
    // around it; Cordless passes with "Flic " before it but not with " Phone" after it, and not in
    // small letters.
    const Case cases[] = {
        {"Cordless", 5, 0, true},        {"Cordless", 5, 1, false},        {"Flic Cordless", 5, 0, true},
        {"LaserChamp", 5, 0, true},      {"My LaserChamp II", 5, 0, true}, {"cordless", 5, 0, false},
        {"Cordless Phone", 5, 0, false}, {"Cordless", 4, 0, false},        {"Flic Cordless", 5, 16, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.major) + "/" + std::to_string(c.minor));
        // Minor class sits in bits 2 to 7 and major class in bits 8 to 12. For 5/16 the value is
        // 0x2000 + 0x500 + 0x40 = 0x2540.
        BluetoothDeviceInfo d;
        d.name = QString::fromLatin1(c.name);
        // Service class bits above the major class do not matter.
        d.classOfDevice = (1u << 13) | (quint32(c.major) << 8) | (quint32(c.minor) << 2);
        EXPECT_EQ(Scanner::isRecognisedScanner(d), c.recognised);
    }

    // Trusted ones first, then paired ones; the chosen scanner is the last.
    BluetoothDeviceInfo phone = FakeBluetooth::scanner(QStringLiteral("01:00:00:00:00:00"), QStringLiteral("Phone"));
    BluetoothDeviceInfo a = FakeBluetooth::scanner(QStringLiteral("0A:00:00:00:00:00"), QStringLiteral("Cordless"));
    BluetoothDeviceInfo b =
        FakeBluetooth::scanner(QStringLiteral("0B:00:00:00:00:00"), QStringLiteral("LaserChamp"), true, true);
    BluetoothDeviceInfo c =
        FakeBluetooth::scanner(QStringLiteral("0C:00:00:00:00:00"), QStringLiteral("Flic Cordless"), false, true);
    bt.devices = {phone, a, b, c};
    // The last two arguments above are paired and trusted, by default true and false. Trusted are
    // b and c, paired are a and b, and the phone drops out by its name. That gives 0B, 0C, 0A, 0B:
    // b is in both groups and appears twice, and as the last entry it is the chosen one.
    QStringList order;
    for (const BluetoothDeviceInfo &d : Scanner::pairedBluetoothScannerDevices())
        order << d.address.left(2);
    EXPECT_EQ(order, (QStringList{"0B", "0C", "0A", "0B"}));
    EXPECT_EQ(Scanner::chosenPairedBluetoothScannerDevice()->address, b.address);
    bt.devices = {phone};
    EXPECT_FALSE(Scanner::chosenPairedBluetoothScannerDevice());
}

TEST_F(BluetoothScannerTest, PairingDialogListsScannersAndConnectsThePairedOne)
{
    // Neither paired nor trusted, and put in discoverable instead of devices, so the poll does not
    // find it and the search in the dialog has to.
    BluetoothDeviceInfo found = FakeBluetooth::scanner(kScannerAddress, QStringLiteral("Cordless"), false, false);
    BluetoothDeviceInfo keyboard = found;
    keyboard.address = QStringLiteral("66:66:66:66:66:66");
    keyboard.name = QStringLiteral("Keyboard");
    keyboard.classOfDevice = (5u << 8) | (16u << 2);
    bt.discoverable = {keyboard, found};
    poll();

    // The first round turns the dialog down and the second pairs. The lists checked after the loop
    // cover both rounds, so their single entries also show that the rejected round neither paired
    // nor connected.
    for (int answer : {int(QDialog::Rejected), int(QDialog::Accepted)}) {
        SCOPED_TRACE(answer);
        // Set before the dialog is shown, because the presenter needs its answer ready by then.
        vltest::fakePresenter().answerSheet(answer);
        app->pairWithBluetoothScanner();
        auto *dialog = qobject_cast<VQBluetoothScannerPairingDialog *>(VQBluetoothScannerTesting::pairingDialog());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(vltest::fakePresenter().lastCall().objectName, QStringLiteral("VQBluetoothScannerPairingDialog"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Pair with Bluetooth Scanner"));
        EXPECT_EQ(VQBluetoothScannerPairingDialog::descriptionText(),
                  QStringLiteral("Click the button on your Bluetooth scanner to wake it up, then press the \"Search "
                                 "Again\" button below and then the \"Pair\" button. Enter the code \"7294\" on the "
                                 "next panel."));
        // Search results arrive through the run loop; before this pass the list of found devices
        // is not yet filled.
        platform::RunLoop::main().runPending();
        ASSERT_EQ(dialog->foundDevices().size(), 1);  // the keyboard's minor class is not a scanner's
        if (answer == QDialog::Accepted) {
            dialog->pairDeviceAtRow(0);
            platform::RunLoop::main().runPending();
            EXPECT_EQ(dialog->pairedDevices().size(), 1);
            EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
        }
        vltest::fakePresenter().endSheets();
        platform::RunLoop::main().runPending();
    }
    EXPECT_EQ(bt.pairRequests, QStringList{kScannerAddress});
    // Accepting the dialog connects by itself, without the connect command. The open is not
    // completed here, hence the connecting flag below.
    EXPECT_EQ(bt.opened, QStringList{kScannerAddress});
    EXPECT_TRUE(flag("bluetoothScannerIsPaired"));
    EXPECT_TRUE(flag("bluetoothScannerIsConnecting"));
}

TEST_F(BluetoothScannerTest, AFailedPairingKeepsTheDialogUp)
{
    bt.discoverable = {FakeBluetooth::scanner(kScannerAddress, QStringLiteral("Cordless"), false, false)};
    bt.pairError = 9;
    vltest::fakePresenter().answerSheet(QDialog::Rejected);
    app->pairWithBluetoothScanner();
    auto *dialog = qobject_cast<VQBluetoothScannerPairingDialog *>(VQBluetoothScannerTesting::pairingDialog());
    ASSERT_TRUE(dialog);
    // Row 0 exists only after the search results have come in.
    platform::RunLoop::main().runPending();
    dialog->pairDeviceAtRow(0);
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(dialog->pairedDevices().isEmpty());
    EXPECT_EQ(dialog->statusText(), QStringLiteral("The scanner could not be paired."));
    // The sheet is still pending after the failure, so the user can read the message and try
    // again. Ending it as rejected must not open a connection.
    EXPECT_EQ(vltest::fakePresenter().pendingSheetCount(), 1);
    vltest::fakePresenter().endSheets();
    EXPECT_TRUE(bt.opened.isEmpty());
}

// The program's own Bluetooth where there is no bus (as on this machine): polls leave every flag
// NO and add nothing to the log after the first plain line.
TEST_F(BluetoothScannerTest, WithoutBlueZThePollsStayQuiet)
{
    // Qt gives a connection that is not connected for a name that was never registered, which
    // stands for a machine without a bus.
    platform::BluezBluetooth bluez(QDBusConnection(QStringLiteral("vl-no-such-bus")));
    platform::Bluetooth *fake = platform::Bluetooth::setCurrent(&bluez);
    vltest::clearCapturedLog();
    for (int i = 0; i < 3; ++i) {
        poll();
        platform::RunLoop::main().runPending();
    }
    // Connecting by hand must stay as quiet as the polls: the count below still allows one line in
    // all.
    app->toggleConnectionToBluetoothScanner();
    platform::RunLoop::main().runPending();
    EXPECT_FALSE(flag("bluetoothIsAvailable"));
    EXPECT_FALSE(flag("bluetoothScannerIsPaired"));
    EXPECT_FALSE(flag("bluetoothScannerIsConnected"));
    EXPECT_EQ(vltest::capturedLog().size(), 1);
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("the Bluetooth service (BlueZ) cannot be reached")));
    // bluez is local and goes before TearDown runs. The scanner's state is dropped while it still
    // exists, and the fake is put back so that nothing later uses a destroyed object.
    VQBluetoothScannerTesting::resetClassState();
    platform::Bluetooth::setCurrent(fake);
}
