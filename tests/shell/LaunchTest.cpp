/*
 * Checks how the application starts up and how its state drives the user interface, using Google
 * Test with a fixture that swaps the shared launch hooks for recorders. Launch code calls through
 * launchHooks(), so a test sees what ran, and in what order, by reading the list the recorders
 * fill. Other tests work on a real defaults file, real cache folders or the application's own
 * flags. The hooks outlive a single test, so the fixture copies them before the test body and puts
 * them back after it.
 */
#include "shell/LIApplication.h"
#include "shell/LIApplicationDelegate.h"
#include "shell/LILaunchHooks.h"

#include "platform/foundation/Object.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using platform::UserDefaults;
using platform::Value;

namespace {

// Every launch hook recorded, restored after the test.
class LaunchTest : public ::testing::Test {
protected:
    // Takes a full copy of the shared hooks. The tests overwrite members in place, so a reference
    // kept here would change along with them.
    void SetUp() override { saved = launchHooks(); }
    // The hooks set by a test capture the fixture or the test's local variables. Putting the copy
    // back drops them, so a later test can't call into objects that are gone.
    void TearDown() override { launchHooks() = saved; }

    // Replaces the hooks used in the launch sequence with recorders that append to trace. Hooks
    // not named here keep what they had. A test that needs the list empty clears it itself,
    // because this method leaves earlier entries alone.
    void recordAll()
    {
        LILaunchHooks &h = launchHooks();
        // Builds a hook from a name: the outer lambda returns an inner one that appends the name
        // when called. The inner one keeps just the pointer, which is fine for string literals
        // because they live as long as the program.
        auto rec = [this](const char *name) { return [this, name] { trace << QString::fromLatin1(name); }; };
        // The numbered steps go into the same list as the hook names, so one comparison checks
        // both the order of the steps and which hook ran under which step.
        h.trace = [this](const QString &step) { trace << QStringLiteral("step ") + step; };
        h.coverImageInitialize = rec("covers");
        h.registerValueTransformers = rec("transformers");
        h.makeDocumentController = rec("documentController");
        h.newDocument = rec("newDocument");
        h.makeBugReportWindowController = rec("bugReport");
        h.installExceptionHandler = rec("exceptionHandler");
        h.checkSequenceGrabberIsAvailable = rec("cameraPoll");
        h.checkBluetoothScannerIsPaired = rec("bluetoothPoll");
        h.registerForUSBNotifications = rec("usb");
        h.installDashboardWidgetIfNecessary = rec("widget");
        h.registerHelpBook = rec("help");
        h.putFlagsIntoCountryPopUp = rec("flags");
        h.makeReachability = rec("reachability");
        h.enableSoftwareUpdateMenuItem = rec("updateMenuItem");
        h.checkForUpdates = rec("updateCheck");
    }

    LILaunchHooks saved;
    QStringList trace;
};

// Returns an empty array when the file can't be opened, so a missing file and an empty one look
// the same to the caller.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(LaunchTest, FirstRunWritesTheElevenSentinelKeysOnceAndLeavesUserValues)
{
    {
        // Puts the user's choice of 200 in the file first. The inner scope ends this store after
        // synchronize, and the next one is built on the same path and has to find the value there.
        UserDefaults first(UserDefaults::defaultFilePath());
        first.setInteger(200, QStringLiteral("LICoverImageMaximumHeightInPixelsPreference"));
        first.synchronize();
    }
    UserDefaults defaults(UserDefaults::defaultFilePath());
    LIApplicationDelegate::registerDefaults(defaults);
    ASSERT_TRUE(defaults.synchronize());

    // Ten of the eleven keys. The eleventh, the cover height, is checked apart below because the
    // user's 200 must survive there.
    const Value expected[][2] = {
        {Value("LIItemsUseListModePreference"), Value(false)},
        {Value("LISpeechRecognitionOffPreference"), Value(true)},
        {Value("bluetoothScannerIsTryingToReconnect"), Value(false)},
        {Value("LIPublishToIPodPreference"), Value(true)},
        {Value("LIShowShelfTalkersPreference"), Value(true)},
        {Value("doNotRemindForUpdates"), Value(false)},
        {Value("hideMovie"), Value(false)},
        {Value("hideBook"), Value(false)},
        {Value("hideMusic"), Value(false)},
        {Value("hideVideoGame"), Value(false)},
    };
    for (const auto &[key, value] : expected) {
        SCOPED_TRACE(key.toString().toStdString());
        // Reading the value alone would not prove that it was written, since a registered fallback
        // reads the same way. hasUserValue tells the two apart.
        EXPECT_TRUE(defaults.hasUserValue(key.toString()));
        EXPECT_TRUE(defaults.objectForKey(key.toString()).isEqual(value));
    }
    // The user's own cover height stays; the written one would have been the integer 84.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("LICoverImageMaximumHeightInPixelsPreference")), 200);
    // These keys show the other kind of default: hideInc reads as true and the column width as
    // 131, yet hideInc has no stored user value.
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("hideInc")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("hideInc")));
    EXPECT_FLOAT_EQ(defaults.floatForKey(QStringLiteral("LICategoriesColumnWidthPreference")), 131.0f);

    // A second launch writes nothing.
    const QByteArray before = fileBytes(UserDefaults::defaultFilePath());
    UserDefaults again(UserDefaults::defaultFilePath());
    LIApplicationDelegate::registerDefaults(again);
    // Asked before synchronize, so the answer reflects what registerDefaults alone did to a store
    // that already held the keys.
    EXPECT_FALSE(again.hasUnsavedChanges());
    again.synchronize();
    EXPECT_EQ(fileBytes(UserDefaults::defaultFilePath()), before);
}

// The counterpart of the 200 case: with no stored height, registerDefaults supplies 84. The test
// relies on the key having no user value when it starts, because an existing one would be kept.
TEST_F(LaunchTest, FirstRunCoverHeightIsTheInteger84)
{
    UserDefaults defaults(UserDefaults::defaultFilePath());
    LIApplicationDelegate::registerDefaults(defaults);
    const Value height = defaults.objectForKey(QStringLiteral("LICoverImageMaximumHeightInPixelsPreference"));
    // The type is compared as well as the number, so an 84 held as some other type would fail even
    // if toInt could convert it.
    EXPECT_EQ(height.type(), Value(84).type());
    EXPECT_EQ(height.toInt(), 84);
}

TEST_F(LaunchTest, StepsRunInOrderAndTheUpdateSettingChoosesStepTen)
{
    for (bool doNotRemind : {false, true}) {
        SCOPED_TRACE(doNotRemind);
        // Each pass yields 26 entries, twelve steps and fourteen hook calls. Without this, the
        // second pass would be compared with its own entries appended to those of the first.
        trace.clear();
        recordAll();
        // Must be set before the launch begins, since step 10 depends on it: false leads to
        // updateCheck, true to updateMenuItem.
        UserDefaults::standard().setBool(doNotRemind, QStringLiteral("doNotRemindForUpdates"));
        auto app = LIApplication::create();
        LIApplicationDelegate delegate;
        // The three calls follow the order of a real launch, and the expected list covers them
        // together. Swapping them would change the order of the recorded steps.
        delegate.applicationWillFinishLaunching();
        app->finishLaunching();
        delegate.applicationDidFinishLaunching();
        const QStringList expected = {"step 1",
                                      "step 2",
                                      "covers",
                                      "step 3",
                                      "transformers",
                                      "step 4",
                                      "documentController",
                                      "step 5",
                                      "newDocument",
                                      "step 6",
                                      "bugReport",
                                      "exceptionHandler",
                                      "step 7",
                                      "cameraPoll",
                                      "bluetoothPoll",
                                      "usb",
                                      "step 8",
                                      "widget",
                                      "help",
                                      "flags",
                                      "step 9",
                                      "reachability",
                                      "step 10",
                                      doNotRemind ? "updateMenuItem" : "updateCheck",
                                      "step 11",
                                      "step 12"};
        EXPECT_EQ(trace, expected);
    }
}

TEST_F(LaunchTest, PollsWorkOnlyWhileActive)
{
    recordAll();
    auto app = LIApplication::create();
    // Drops whatever creating the application may have recorded, so that the final check concerns
    // just the timers.
    trace.clear();
    // Offscreen the application is not active: the timers fire but do nothing.
    platform::RunLoop::main().advance(LIApplication::BluetoothPollInterval * 2 + 1);
    // Confirms the condition the test rests on. If the application were active, an empty trace
    // would not be the expected result.
    EXPECT_FALSE(LIApplication::isActive());
    EXPECT_TRUE(trace.isEmpty());
}

TEST_F(LaunchTest, FlagsNotifyOnlyOnChangeAndTheCameraWindowIsMadeOnce)
{
    int windows = 0;
    auto app = LIApplication::create();
    bool observedAtLoad = false;
    int changes = 0;
    // Declared outside the hook so the observation is still held after the hook returns and can
    // count the later changes.
    platform::Observation watch;
    launchHooks().loadVideoCaptureWindow = [&] {
        ++windows;
        // The camera window observes the flag before it changes.
        watch = platform::observe(*app, QStringLiteral("videoBarcodeScannerIsUp"), {},
                                  [&](const platform::Change &) { ++changes; });
        observedAtLoad = !app->videoBarcodeScannerIsUp;
    };
    // The window hook runs while the flag is still false, so the observer made inside it also sees
    // this first change. The repeated call finds the flag already true: no second window, no
    // notification, and changes stays at 1.
    app->setFlag(QStringLiteral("videoBarcodeScannerIsUp"), true);
    app->setFlag(QStringLiteral("videoBarcodeScannerIsUp"), true);
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(observedAtLoad);
    EXPECT_EQ(changes, 1);
    // Turning the flag off notifies, giving 2 changes, but loads no window.
    app->setFlag(QStringLiteral("videoBarcodeScannerIsUp"), false);
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(changes, 2);

    int imageChanges = 0, pairedChanges = 0;
    auto image = platform::observe(*app, QStringLiteral("bluetoothScannerIsConnectedButtonImage"), {},
                                   [&](const platform::Change &) { ++imageChanges; });
    auto paired = platform::observe(*app, QStringLiteral("bluetoothScannerIsPaired"), {},
                                    [&](const platform::Change &) { ++pairedChanges; });
    app->setFlag(QStringLiteral("bluetoothScannerIsPaired"), false);  // already NO
    EXPECT_EQ(pairedChanges, 0);
    // The image name is derived from the Bluetooth flags, so changing the connected flag must also
    // notify observers of the image key, though nobody set that key directly.
    app->setFlag(QStringLiteral("bluetoothScannerIsConnected"), true);
    EXPECT_EQ(imageChanges, 1);
    EXPECT_EQ(app->valueForKey(QStringLiteral("bluetoothScannerIsConnectedButtonImage")).toString(),
              QStringLiteral("bluetoothconnected"));
    // Traffic outranks the connection, so the image moves from bluetoothconnected to
    // bluetoothdownloading while the connected flag stays true.
    app->setFlag(QStringLiteral("bluetoothEphemeralTrafficFlag"), true);
    EXPECT_EQ(app->bluetoothScannerIsConnectedButtonImageName(), QStringLiteral("bluetoothdownloading"));
}

// The order of precedence is traffic, connecting, connected, reconnecting, then disconnected. The
// later rows set several flags at once to prove it: connected and reconnecting together give
// bluetoothconnected, and adding connecting gives bluetoothconnecting.
TEST_F(LaunchTest, ButtonImageFirstMatchWins)
{
    struct Case {
        bool traffic, connecting, connected, reconnecting;
        const char *image;
    } cases[] = {
        {false, false, false, false, "bluetoothdisconnected"}, {false, false, false, true, "bluetoothreconnecting"},
        {false, false, true, true, "bluetoothconnected"},      {false, true, true, true, "bluetoothconnecting"},
        {true, true, true, true, "bluetoothdownloading"},
    };
    LIApplication app;
    for (const Case &c : cases) {
        // The fields are assigned directly instead of through setFlag, as the name is worked out
        // from their current values when asked for.
        app.bluetoothEphemeralTrafficFlag = c.traffic;
        app.bluetoothScannerIsConnecting = c.connecting;
        app.bluetoothScannerIsConnected = c.connected;
        app.bluetoothScannerIsTryingToReconnect = c.reconnecting;
        EXPECT_EQ(app.bluetoothScannerIsConnectedButtonImageName(), QString::fromLatin1(c.image));
    }
}

TEST_F(LaunchTest, MenuValidationAndBluetoothToggle)
{
    LIApplication app;
    // The camera item follows sequenceGrabberIsAvailable, so the same question is asked before and
    // after that flag is raised.
    EXPECT_FALSE(app.validateMenuItem(QStringLiteral("showScanner:"), LIApplication::CameraMenuItemTag)->enabled);
    app.sequenceGrabberIsAvailable = true;
    EXPECT_TRUE(app.validateMenuItem(QStringLiteral("showScanner:"), LIApplication::CameraMenuItemTag)->enabled);
    EXPECT_FALSE(app.validateMenuItem(QStringLiteral("runPageLayout:"), 0)->enabled);
    // An action the application doesn't decide on gives an empty result, which differs from an
    // item that is present but disabled.
    EXPECT_FALSE(app.validateMenuItem(QStringLiteral("copy:"), 0).has_value());

    app.bluetoothIsAvailable = true;
    auto pair = app.validateMenuItem(QStringLiteral("pairWithBluetoothScanner:"), 0);
    EXPECT_TRUE(pair->enabled);
    EXPECT_EQ(pair->checked, false);
    auto connect = app.validateMenuItem(QStringLiteral("toggleConnectionToBluetoothScanner:"), 0);
    EXPECT_FALSE(connect->enabled);  // nothing paired
    EXPECT_EQ(connect->title, QStringLiteral("Connect to Bluetooth Scanner"));
    app.bluetoothScannerIsPaired = true;
    app.bluetoothScannerIsConnected = true;
    // Asked again because the earlier answer was built from the old flags. Both the enabled state
    // and the title now differ.
    connect = app.validateMenuItem(QStringLiteral("toggleConnectionToBluetoothScanner:"), 0);
    EXPECT_TRUE(connect->enabled);
    EXPECT_EQ(connect->title, QStringLiteral("Disconnect from Bluetooth Scanner"));

    QStringList calls;
    launchHooks().connectToBluetoothScanner = [&] { calls << "connect"; };
    launchHooks().disconnectFromBluetoothScanner = [&] { calls << "disconnect"; };
    // The four calls start from different states: connected gives disconnect, connecting gives
    // nothing, idle gives connect, and trying to reconnect gives disconnect even though there is
    // no connection. That makes three recorded calls.
    app.toggleConnectionToBluetoothScanner();
    app.bluetoothScannerIsConnecting = true;
    app.toggleConnectionToBluetoothScanner();  // while connecting: nothing
    app.bluetoothScannerIsConnecting = false;
    app.bluetoothScannerIsConnected = false;
    app.toggleConnectionToBluetoothScanner();
    app.bluetoothScannerIsTryingToReconnect = true;
    app.toggleConnectionToBluetoothScanner();
    EXPECT_EQ(calls, QStringList({"disconnect", "connect", "disconnect"}));
}

TEST_F(LaunchTest, CacheRemovalTakesOnlyTheProgramsOwnFolderAndNeverFollowsALink)
{
    const QString caches = platform::paths::cachesFolder();
    const QString own = caches + QStringLiteral("/") + QStringLiteral(VL_CACHE_FOLDER_NAME);
    const QString other = caches + QStringLiteral("/other-program");
    // The nested folder and file make the removal recursive, and the neighbouring folder with its
    // own file shows that the removal stays inside the one folder.
    QDir().mkpath(own + QStringLiteral("/sub"));
    QDir().mkpath(other);
    QFile(own + QStringLiteral("/sub/a")).open(QIODevice::WriteOnly);
    QFile(other + QStringLiteral("/keep")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(LIApplicationDelegate::removeOwnCacheFolder());
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/keep")));

    // The program's folder as a link to another: only the link goes.
    ASSERT_TRUE(QFile::link(other, own));
    EXPECT_TRUE(LIApplicationDelegate::removeOwnCacheFolder());
    // isSymLink looks at the link itself, whereas exists would follow it to its target.
    EXPECT_FALSE(QFileInfo(own).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/keep")));
    // Nothing there: no error.
    EXPECT_TRUE(LIApplicationDelegate::removeOwnCacheFolder());
}

TEST_F(LaunchTest, ProcessBarcodeReachesTheDocument)
{
    QStringList codes;
    launchHooks().scannerSawString = [&](const QString &code) { codes << code; };
    auto app = LIApplication::create();
    app->processBarcode(QStringLiteral("9780140449136"));
    // Comparing the whole list shows that the code arrives unchanged and exactly once.
    EXPECT_EQ(codes, QStringList{QStringLiteral("9780140449136")});
}
