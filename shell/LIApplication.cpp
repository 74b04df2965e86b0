/*
 * Holds the shared flags for the camera, the scanners and the error state, and turns menu
 * commands, timer ticks and scanned codes into calls of the launch hooks. create() makes the one
 * instance, places its action target at the end of the command chain and starts the two polls;
 * finishLaunching() then runs the first device checks through the same hooks. Menu validation and
 * the Bluetooth button image are worked out from the flags on each request, so changing a flag
 * through its key is how new device state reaches the interface.
 */
#include "shell/LIApplication.h"

#include "platform/appkit/ActionDispatch.h"

#include "shell/LILaunchHooks.h"

#include "platform/foundation/StringTable.h"
#include "platform/services/Workspace.h"

#include <QGuiApplication>
#include <QUrl>

VQ_DEFINE_CLASS(LIApplication)

namespace {
LIApplication *g_shared = nullptr;
// Holds the reference that keeps the object alive once the caller of create() drops its own;
// g_shared is a plain pointer for lookup.
std::shared_ptr<LIApplication> g_owner;

const QString kVideoUp = QStringLiteral("videoBarcodeScannerIsUp");
}  // namespace

void LIApplication::declareKeys(platform::KeyTable<LIApplication> &keys)
{
    // The button image name has no storage and is computed from the flags, so the dependent list
    // is what makes a flag change count as a change of the image. A further flag read in
    // bluetoothScannerIsConnectedButtonImageName() has to be named there too, or observers keep
    // the old picture.
    keys.field("hasEncounteredFatalError", &LIApplication::hasEncounteredFatalError)
        .field("handlingExceptionAlready", &LIApplication::handlingExceptionAlready)
        .field("bugReportWindowIsUp", &LIApplication::bugReportWindowIsUp)
        .field("sequenceGrabberIsAvailable", &LIApplication::sequenceGrabberIsAvailable)
        .field("videoBarcodeScannerIsUp", &LIApplication::videoBarcodeScannerIsUp)
        .field("bluetoothIsAvailable", &LIApplication::bluetoothIsAvailable)
        .field("bluetoothScannerIsPaired", &LIApplication::bluetoothScannerIsPaired)
        .field("bluetoothScannerIsTryingToReconnect", &LIApplication::bluetoothScannerIsTryingToReconnect)
        .field("bluetoothScannerIsConnecting", &LIApplication::bluetoothScannerIsConnecting)
        .field("bluetoothScannerIsConnected", &LIApplication::bluetoothScannerIsConnected)
        .field("bluetoothScannerIsDisconnecting", &LIApplication::bluetoothScannerIsDisconnecting)
        .field("bluetoothEphemeralTrafficFlag", &LIApplication::bluetoothEphemeralTrafficFlag)
        .field("usbWedgeScannerIsAvailable", &LIApplication::usbWedgeScannerIsAvailable)
        .getter("bluetoothScannerIsConnectedButtonImage", &LIApplication::bluetoothScannerIsConnectedButtonImageName)
        .dependent("bluetoothScannerIsConnectedButtonImage",
                   {"bluetoothScannerIsTryingToReconnect", "bluetoothScannerIsConnecting",
                    "bluetoothScannerIsConnected", "bluetoothEphemeralTrafficFlag", "bluetoothScannerIsDisconnecting"});
}

namespace {

// The scanners' commands answer at the end of the command chain, validated by the application.
class LIApplicationActions : public platform::ActionTarget {
public:
    // The closures keep a reference to the application. It owns this target through m_actions, so
    // the reference lasts as long as the target does.
    explicit LIApplicationActions(LIApplication &app)
    {
        const auto add = [this, &app](const char *name, std::function<void()> perform) {
            const QString action = QString::fromLatin1(name);
            addAction(
                action, [perform](QObject *) { perform(); },
                [&app, action](platform::ValidatedItem &item) {
                    const auto rule = app.validateMenuItem(action, item.tag());
                    // No rule means enabled: "terminate:" has none in validateMenuItem(), so
                    // quitting stays available.
                    if (!rule)
                        return true;
                    // Title and check mark apply to menu items; another kind of item still takes
                    // the enabled state returned below.
                    if (item.isMenuItem() && !rule->title.isEmpty())
                        item.setTitle(rule->title);
                    // An unset value leaves the mark as it is, while a set false clears it.
                    if (item.isMenuItem() && rule->checked)
                        item.setChecked(*rule->checked);
                    return rule->enabled;
                });
        };
        add("toggleVideoBarcodeScanner:", [&app] { app.toggleVideoBarcodeScanner(); });
        add("pairWithBluetoothScanner:", [&app] { app.pairWithBluetoothScanner(); });
        add("toggleConnectionToBluetoothScanner:", [&app] { app.toggleConnectionToBluetoothScanner(); });
        // Quitting needs no window: with none active (a dialog just closed, the last details
        // window gone) the library window's own command is out of the chain.
        add("terminate:", [] {
            if (QCoreApplication::instance())
                QCoreApplication::quit();
        });
    }
};

}  // namespace

LIApplication::LIApplication() = default;

LIApplication::~LIApplication()
{
    // Both comparisons matter when create() has replaced this object but someone still held it: by
    // then the pointer and the target belong to the newer instance and must stay.
    if (g_shared == this)
        g_shared = nullptr;
    if (m_actions && platform::Dispatcher::shared().applicationTarget() == m_actions.get())
        platform::Dispatcher::shared().setApplicationTarget(nullptr);
}

LIApplication *LIApplication::shared()
{
    return g_shared;
}

std::shared_ptr<LIApplication> LIApplication::create()
{
    auto app = std::make_shared<LIApplication>();
    // This assignment can destroy an earlier instance, whose destructor clears g_shared and the
    // application target. Both are therefore set after it; set earlier, a target of the new object
    // would still pass, but the order keeps the two pointers simple to reason about.
    g_owner = app;
    g_shared = app.get();
    LIApplication *raw = app.get();
    app->m_actions = std::make_unique<LIApplicationActions>(*app);
    platform::Dispatcher::shared().setApplicationTarget(app->m_actions.get());
    // The timers belong to the object, so they capture a raw pointer; a shared one would make the
    // object keep itself alive.
    app->m_sequenceGrabberPollTimer.start(
        SequenceGrabberPollInterval, true, [raw] { raw->checkSequenceGrabberIsAvailable(); }, true);
    app->m_bluetoothScannerPollTimer.start(
        BluetoothPollInterval, true, [raw] { raw->checkBluetoothScannerIsPaired(); }, true);
    return app;
}

void LIApplication::setValueForKey(const platform::Value &value, const QString &key)
{
    const platform::Value current = valueForKey(key);
    if (current.isEqual(value))
        return;
    // The flag starts false, so writing false first ends at the comparison above and loads no
    // window.
    if (key == kVideoUp && !m_videoCaptureWindowLoaded) {
        // Set before the hook runs, so a write of the same key from inside the hook does not load
        // the window twice.
        m_videoCaptureWindowLoaded = true;
        callHook(launchHooks().loadVideoCaptureWindow);
    }
    Object::setValueForKey(value, key);
}

// Traces 6 and 7 fall between the delegate's 5 and 8, so this belongs between its two launch
// methods.
void LIApplication::finishLaunching()
{
    LILaunchHooks &hooks = launchHooks();
    callHook(hooks.trace, QStringLiteral("6"));
    callHook(hooks.makeBugReportWindowController);
    callHook(hooks.installExceptionHandler);
    callHook(hooks.trace, QStringLiteral("7"));
    // The first polls run at once, whether or not the program is active yet.
    callHook(hooks.checkSequenceGrabberIsAvailable);
    // Calls the hook directly, because checkBluetoothScannerIsPaired() does nothing while the
    // program is inactive.
    callHook(hooks.checkBluetoothScannerIsPaired);
    callHook(hooks.registerForUSBNotifications);
}

void LIApplication::checkSequenceGrabberIsAvailable()
{
    if (isActive())
        callHook(launchHooks().checkSequenceGrabberIsAvailable);
}

void LIApplication::checkBluetoothScannerIsPaired()
{
    if (isActive())
        callHook(launchHooks().checkBluetoothScannerIsPaired);
}

bool LIApplication::isActive()
{
    // Without a GUI application object the program counts as inactive, and the poll ticks do no
    // work.
    return qGuiApp && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void LIApplication::processBarcode(const QString &code)
{
    callHook(launchHooks().scannerSawString, code);
}

void LIApplication::pairWithBluetoothScanner()
{
    callHook(launchHooks().pairWithBluetoothScanner);
}

void LIApplication::toggleConnectionToBluetoothScanner()
{
    // A change of connection already under way is left to finish; the command then does nothing.
    if (bluetoothScannerIsConnecting || bluetoothScannerIsDisconnecting)
        return;
    // Trying to reconnect counts as connected: with that flag true and bluetoothScannerIsConnected
    // false, the disconnect hook is called.
    if (bluetoothScannerIsTryingToReconnect || bluetoothScannerIsConnected)
        callHook(launchHooks().disconnectFromBluetoothScanner);
    else
        callHook(launchHooks().connectToBluetoothScanner);
}

void LIApplication::visitVellowickQuorbatWebsite()
{
    platform::Workspace::openSafely(QUrl(QStringLiteral(VL_WEBSITE_URL)));
}

std::optional<LIApplication::MenuValidation> LIApplication::validateMenuItem(const QString &action, int tag) const
{
    MenuValidation v;
    // The tag is tested before the action, so any command carrying it follows the camera flag,
    // whatever its action.
    if (tag == CameraMenuItemTag) {
        v.enabled = sequenceGrabberIsAvailable;
        return v;
    }
    if (action == u"pairWithBluetoothScanner:") {
        v.checked = bluetoothScannerIsPaired;
        v.enabled = bluetoothIsAvailable;
        return v;
    }
    if (action == u"toggleConnectionToBluetoothScanner:") {
        v.title =
            platform::localizedString(bluetoothScannerIsConnected ? QStringLiteral("Disconnect from Bluetooth Scanner")
                                                                  : QStringLiteral("Connect to Bluetooth Scanner"));
        v.enabled = bluetoothIsAvailable && bluetoothScannerIsPaired;
        return v;
    }
    if (action == u"runPageLayout:") {
        v.enabled = false;
        return v;
    }
    // Differs from returning a default MenuValidation, which would be a rule that enables the
    // item.
    return std::nullopt;
}

QString LIApplication::bluetoothScannerIsConnectedButtonImageName() const
{
    // The order of the tests is the priority. With the traffic flag and
    // bluetoothScannerIsConnected both true the answer is "bluetoothdownloading"; once the traffic
    // flag drops it is "bluetoothconnected".
    if (bluetoothEphemeralTrafficFlag)
        return QStringLiteral("bluetoothdownloading");
    if (bluetoothScannerIsConnecting)
        return QStringLiteral("bluetoothconnecting");
    if (bluetoothScannerIsConnected)
        return QStringLiteral("bluetoothconnected");
    if (bluetoothScannerIsTryingToReconnect)
        return QStringLiteral("bluetoothreconnecting");
    return QStringLiteral("bluetoothdisconnected");
}

QString LIApplication::versionNumberString() const
{
    return QStringLiteral(VL_VERSION);
}
