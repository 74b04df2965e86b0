/*
 * Turns fast digit bursts into scanned codes and tracks whether a scanner-like USB keyboard is
 * attached. filter() hands window-level keys to KeyboardWedgeFilter, whose answer decides whether
 * an event is stored, replayed or consumed. The event copies kept here and the keys kept in that
 * filter describe the same burst, so they are emptied together. installKeyboardWedge() puts both
 * objects into one process-wide record and connects them to the event filter and the launch hook.
 * Those two callbacks keep raw pointers, so uninstallKeyboardWedge() disconnects them before it
 * destroys the objects.
 */
#include "barcode/KeyboardWedge.h"

#include "shell/LIApplication.h"
#include "shell/LILaunchHooks.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/ApplicationEvents.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QWindow>

#include <optional>

namespace vl {


namespace {

// The modifier a modifier key sets, or none for any other key. Caps Lock has no modifier bit
// in Qt but is a change of the modifier keys all the same.
std::optional<Qt::KeyboardModifiers> modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    case Qt::Key_AltGr:
        return Qt::GroupSwitchModifier;
    case Qt::Key_CapsLock:
        // An optional that holds NoModifier still tests true, so filter() reports Caps Lock
        // although no flag bit changes.
        return Qt::NoModifier;
    default:
        return std::nullopt;
    }
}

}  // namespace

KeyboardWedge::KeyboardWedge(Host host) : m_host(std::move(host)) {}

KeyboardWedge::~KeyboardWedge() = default;

bool KeyboardWedge::filter(QObject *receiver, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // Only the first delivery, to the window: Qt passes the same event on to the focus widget.
    if (event == m_replaying || !receiver || !receiver->isWindowType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Modifier keys are reported and passed on without reaching m_filter, so by themselves they do
    // not end a burst.
    if (modifierOfKey(key->key())) {
        postModifierFlagsChanged(*key);
        return false;
    }

    // The timestamp becomes signed so that the filter's subtraction can give a negative gap when
    // the clock runs backwards.
    const WedgeKey stroke{type == QEvent::KeyPress, key->text(),
                          (key->modifiers() & Qt::KeyboardModifierMask) != Qt::NoModifier, int64_t(key->timestamp())};
    const KeyboardWedgeFilter::Step step = m_filter.feed(stroke);
    switch (step.action) {
    case KeyboardWedgeFilter::Action::Release:
        // The earlier keys are delivered inside this call, and returning false then lets the
        // current key follow them.
        sendNormallyStoredNumericKeypressEvents();
        return false;
    case KeyboardWedgeFilter::Action::Hold:
        // Qt keeps ownership of the event it is delivering, so a later replay needs a copy.
        storedNumericKeypressEvents.push_back(HeldEvent{std::unique_ptr<QEvent>(event->clone()), receiver});
        // Each held key starts the 0.02 s wait anew; a burst that stops without a Return is then
        // delivered as typing.
        timeoutForNextNumericKeypressEvent.start(KeyboardWedgeFilter::ReleaseTimerInterval, false,
                                                 [this] { sendNormallyStoredNumericKeypressEvents(); });
        event->accept();
        return true;
    case KeyboardWedgeFilter::Action::Scan:
        // feed() has already emptied its own list. Copies and timer go before the host is called,
        // so nothing that processBarcode starts can replay the scanned digits as typing.
        storedNumericKeypressEvents.clear();
        timeoutForNextNumericKeypressEvent.stop();
        event->accept();
        if (m_host.processBarcode)
            m_host.processBarcode(step.code);
        return true;
    }
    return false;
}

void KeyboardWedge::sendNormallyStoredNumericKeypressEvents()
{
    timeoutForNextNumericKeypressEvent.stop();
    // Needed when the timer is the caller: unlike a Release answer from feed(), it has not emptied
    // the filter.
    m_filter.clear();
    // Taken out first: a delivered key may start a nested event loop that holds keys anew.
    std::vector<HeldEvent> held = std::move(storedNumericKeypressEvents);
    storedNumericKeypressEvents.clear();
    for (HeldEvent &h : held) {
        QObject *target = h.receiver ? h.receiver.data() : static_cast<QObject *>(QGuiApplication::focusWindow());
        // With its window gone and no window focused, the key is dropped.
        if (!target)
            continue;
        // Without this mark filter() would hold the copy again. The rollback restores the previous
        // mark, which matters when a delivered key causes another replay inside sendEvent().
        QScopedValueRollback<const QEvent *> replaying(m_replaying, h.event.get());
        QCoreApplication::sendEvent(target, h.event.get());
    }
}

// The key must be one that modifierOfKey() knows, because its result is dereferenced unchecked;
// filter() tests this first.
void KeyboardWedge::postModifierFlagsChanged(const QKeyEvent &event)
{
    const bool press = event.type() == QEvent::KeyPress;
    Qt::KeyboardModifiers flags = event.modifiers();
    // Whether a modifier key's own event already carries its bit differs between window
    // systems: the notification tells the state after the event.
    const Qt::KeyboardModifiers own = *modifierOfKey(event.key());
    // Pressing Shift with no flags set gives ShiftModifier; releasing it while its bit is still
    // set gives none.
    flags = press ? (flags | own) : (flags & ~own);
    platform::Dictionary description{
        {QStringLiteral("type"), platform::Value(press ? QStringLiteral("keyDown") : QStringLiteral("keyUp"))},
        {QStringLiteral("key"), platform::Value(event.key())},
        {QStringLiteral("modifierFlags"), platform::Value(int(flags.toInt()))},
        {QStringLiteral("timestamp"), platform::Value(static_cast<long long>(event.timestamp()))},
    };
    const void *sender = m_host.application ? m_host.application() : nullptr;
    platform::NotificationCenter::defaultCenter().post(
        LIApplicationEventModifierFlagsChangedNotification, sender,
        platform::Dictionary{
            {LIApplicationEventModifierFlagsChangedNotificationUserInfoEventKey, platform::Value(description)}});
}

UsbWedgeScanners::UsbWedgeScanners(std::function<void(bool)> setUsbWedgeScannerIsAvailable)
    : m_setAvailable(std::move(setUsbWedgeScannerIsAvailable))
{
}

UsbWedgeScanners::~UsbWedgeScanners() = default;

void UsbWedgeScanners::registerForUSBNotifications(std::unique_ptr<platform::UsbKeyboardWatcher> watcher)
{
    if (!watcher) {
        platform::log("No USB barcode scanner was found: USB devices cannot be watched here");
        return;
    }
    m_watcher = std::move(watcher);
    platform::UsbKeyboardWatcher::Handlers handlers;
    handlers.added = [this](const platform::UsbKeyboardInterface &k) { usbDeviceAdded(k); };
    handlers.removed = [this](const platform::UsbKeyboardInterface &k) { usbDeviceTerminated(k); };
    if (!m_watcher->start(std::move(handlers))) {
        // The error text is read before reset() destroys the watcher that supplies it.
        platform::log("No USB barcode scanner was found: %@", {platform::Value(m_watcher->errorString())});
        m_watcher.reset();
        return;
    }
    // Tests what the handlers have counted by the time start() returns.
    if (!m_available)
        platform::log("No USB barcode scanner was found");
}

void UsbWedgeScanners::usbDeviceAdded(const platform::UsbKeyboardInterface &keyboard)
{
    // An unreadable vendor counts as a scanner; a keyboard with no location cannot be followed.
    if (keyboard.vendorId == ExcludedVendorId || !keyboard.locationId)
        return;
    // A set keeps one entry per location, so a keyboard reported twice still goes away with one
    // removal.
    locationIDsOfNonAppleUSBKeyboardDevices.insert(*keyboard.locationId);
    checkUSBWedgeScannerIsAvailable();
}

void UsbWedgeScanners::usbDeviceTerminated(const platform::UsbKeyboardInterface &keyboard)
{
    if (!keyboard.locationId)
        return;
    // Erasing a location that was never stored changes nothing, so an excluded vendor needs no
    // check here.
    locationIDsOfNonAppleUSBKeyboardDevices.erase(*keyboard.locationId);
    checkUSBWedgeScannerIsAvailable();
}

// Reports only changes between none and some: adding two keyboards calls the setter once with
// true, removing the first calls nothing, and removing the second calls it with false.
void UsbWedgeScanners::checkUSBWedgeScannerIsAvailable()
{
    const bool available = !locationIDsOfNonAppleUSBKeyboardDevices.empty();
    if (available == m_available)
        return;
    m_available = available;
    if (m_setAvailable)
        m_setAvailable(available);
}

namespace {

struct Installed {
    std::unique_ptr<KeyboardWedge> wedge;
    std::unique_ptr<UsbWedgeScanners> usb;
    platform::NotificationCenter::Observation willTerminate;
};

Installed &installed()
{
    // Never deleted, so no destructor runs for it at process exit; teardown happens through
    // uninstallKeyboardWedge().
    static auto *i = new Installed;
    return *i;
}

}  // namespace

void installKeyboardWedge(platform::UsbKeyboardWatcherFactory makeWatcher)
{
    // A second install replaces the first instead of stacking on it.
    uninstallKeyboardWedge();
    Installed &i = installed();
    // Both callbacks look up the application object when called, so it need not exist yet at
    // install time.
    i.wedge = std::make_unique<KeyboardWedge>(KeyboardWedge::Host{
        [](const QString &code) {
            if (LIApplication *app = LIApplication::shared())
                app->processBarcode(code);
        },
        [] { return static_cast<const void *>(LIApplication::shared()); },
    });
    platform::Application::setEventFilter(
        [wedge = i.wedge.get()](QObject *receiver, QEvent *event) { return wedge->filter(receiver, event); });

    i.usb = std::make_unique<UsbWedgeScanners>([](bool available) {
        if (LIApplication *app = LIApplication::shared())
            app->setFlag(QStringLiteral("usbWedgeScannerIsAvailable"), available);
    });
    if (!makeWatcher)
        makeWatcher = platform::makeUdevUsbKeyboardWatcher;
    // The watcher is made when the hook runs, not now.
    launchHooks().registerForUSBNotifications = [usb = i.usb.get(), makeWatcher] {
        usb->registerForUSBNotifications(makeWatcher());
    };
    // The device watcher's socket notifier must go while the event loop still exists.
    i.willTerminate = platform::NotificationCenter::defaultCenter().addObserver(
        platform::ApplicationWillTerminateNotification, nullptr,
        [](const platform::Notification &) { uninstallKeyboardWedge(); });
}

// Keys still held are destroyed with the wedge, not delivered.
void uninstallKeyboardWedge()
{
    Installed &i = installed();
    if (i.wedge)
        platform::Application::setEventFilter({});
    if (i.usb)
        launchHooks().registerForUSBNotifications = nullptr;
    i.willTerminate.remove();
    i.wedge.reset();
    i.usb.reset();
}

// The record keeps ownership; the pointer is invalid after an uninstall or a new install.
KeyboardWedge *installedKeyboardWedge()
{
    return installed().wedge.get();
}

UsbWedgeScanners *installedUsbWedgeScanners()
{
    return installed().usb.get();
}

}  // namespace vl
