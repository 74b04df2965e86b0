// The scanners' commands reach the application object at the end of the command chain.

#include "shell/LIApplication.h"
#include "shell/LILaunchHooks.h"

#include "platform/appkit/ActionDispatch.h"
#include "platform/foundation/StringTable.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>

namespace {

// Each test gets a fresh application object and launch hooks that record instead of act: the
// window hook bumps windowsLoaded, the Bluetooth hooks append a word to calls. Commands go through
// the shared dispatcher with a null sender, so they have to find their way to that object.
class ScannerCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copy has to be taken before the hooks are overwritten. The recorders capture this
        // fixture, so leaving them in the shared hooks after the test would leave them pointing at
        // a destroyed object.
        saved = launchHooks();
        launchHooks().loadVideoCaptureWindow = [this] { ++windowsLoaded; };
        launchHooks().connectToBluetoothScanner = [this] { calls << QStringLiteral("connect"); };
        launchHooks().disconnectFromBluetoothScanner = [this] { calls << QStringLiteral("disconnect"); };
        app = LIApplication::create();
    }
    void TearDown() override
    {
        app.reset();
        launchHooks() = saved;
    }
    // The menu item as the dispatcher validates it: enabled and its title.
    std::pair<bool, QString> validated(const char *action)
    {
        // The placeholder title comes back unchanged when validation sets no title, so a caller
        // can tell a retitled item from an untouched one.
        QAction item(QStringLiteral("(as was)"));
        platform::setActionName(&item, QString::fromLatin1(action));
        platform::ValidatedItem v(&item);
        const bool enabled = platform::Dispatcher::shared().validateItem(v);
        return {enabled, v.titleWasSet() ? v.title() : item.text()};
    }

    LILaunchHooks saved;
    std::shared_ptr<LIApplication> app;
    int windowsLoaded = 0;
    QStringList calls;
};

}  // namespace

TEST_F(ScannerCommandsTest, TheCameraCommandShowsAndHidesTheScannerWindow)
{
    platform::Dispatcher &dispatcher = platform::Dispatcher::shared();
    EXPECT_TRUE(validated("toggleVideoBarcodeScanner:").first);
    ASSERT_TRUE(dispatcher.send(QStringLiteral("toggleVideoBarcodeScanner:"), nullptr));
    EXPECT_TRUE(app->videoBarcodeScannerIsUp);
    ASSERT_TRUE(dispatcher.send(QStringLiteral("toggleVideoBarcodeScanner:"), nullptr));
    EXPECT_FALSE(app->videoBarcodeScannerIsUp);
    // The third send shows the window again after the hide; windowsLoaded still being 1 proves
    // that the second showing did not run the load hook.
    dispatcher.send(QStringLiteral("toggleVideoBarcodeScanner:"), nullptr);
    EXPECT_EQ(windowsLoaded, 1);  // loaded once, at the first showing
}

TEST_F(ScannerCommandsTest, TheBluetoothCommandsFollowTheAdapterAndThePairing)
{
    // No adapter: both off.
    EXPECT_FALSE(validated("pairWithBluetoothScanner:").first);
    EXPECT_FALSE(validated("toggleConnectionToBluetoothScanner:").first);

    app->setFlag(QStringLiteral("bluetoothIsAvailable"), true);
    EXPECT_TRUE(validated("pairWithBluetoothScanner:").first);
    EXPECT_FALSE(validated("toggleConnectionToBluetoothScanner:").first);  // nothing paired yet

    app->setFlag(QStringLiteral("bluetoothScannerIsPaired"), true);
    EXPECT_EQ(validated("toggleConnectionToBluetoothScanner:"),
              std::make_pair(true, platform::localizedString(QStringLiteral("Connect to Bluetooth Scanner"))));
    platform::Dispatcher::shared().send(QStringLiteral("toggleConnectionToBluetoothScanner:"), nullptr);
    // The hook only records "connect", so the test has to set the connected flag itself before the
    // title can turn to the disconnect wording.
    app->setFlag(QStringLiteral("bluetoothScannerIsConnected"), true);
    EXPECT_EQ(validated("toggleConnectionToBluetoothScanner:").second,
              platform::localizedString(QStringLiteral("Disconnect from Bluetooth Scanner")));
    platform::Dispatcher::shared().send(QStringLiteral("toggleConnectionToBluetoothScanner:"), nullptr);
    EXPECT_EQ(calls, (QStringList{"connect", "disconnect"}));
}

TEST_F(ScannerCommandsTest, QuitIsOfferedWithoutAnyWindow)
{
    // Without an active window, the enabled state cannot have come from one.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_TRUE(validated("terminate:").first);
}
