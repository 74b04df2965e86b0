#pragma once

// The keyboard wedge in the application's event pass, and the USB keyboards that make a wedge
// scanner available.
//
// KeyboardWedge sees each key event on its first delivery, to the window (Qt then forwards the
// same event to the focus widget, which must not count twice). Digit and Return keystrokes of a
// fast burst are held back as copies; a burst that makes a scan is swallowed and its digits go to
// the application object, anything else goes out again to its window exactly once, in arrival
// order. Presses and releases of modifier keys post
// `LIApplicationEventModifierFlagsChangedNotification`.
//
// UsbWedgeScanners keeps the locations of attached boot keyboards that are not the computer
// maker's own (vendor 1452) and sets `usbWedgeScannerIsAvailable` while there is one.
//
// Main thread only.

#include "barcode/KeyboardWedgeFilter.h"
#include "shell/LIApplicationNotifications.h"
#include "platform/devices/UsbKeyboards.h"
#include "platform/foundation/RunLoop.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class QEvent;
class QKeyEvent;
class QObject;

namespace vl {

// Object: the application object. User info: under the event key, a dictionary describing the
// key event: "type" ("keyDown" or "keyUp"), "key" (the Qt key code), "modifierFlags" (the Qt
// keyboard modifiers held once the event has happened) and "timestamp" (milliseconds).

class KeyboardWedge {
public:
    struct Host {
        // Receives a scanned code (the application object's processBarcode).
        std::function<void(const QString &code)> processBarcode;
        // The sender of the modifier notification.
        std::function<const void *()> application;
    };

    explicit KeyboardWedge(Host host);
    ~KeyboardWedge();
    KeyboardWedge(const KeyboardWedge &) = delete;
    KeyboardWedge &operator=(const KeyboardWedge &) = delete;

    // The application's event filter: true when the event was held back or swallowed.
    bool filter(QObject *receiver, QEvent *event);

    // Delivers the held events in order, each once, to the window each was meant for (the focus
    // window when that one is gone), then forgets them and stops the release timer. Also the
    // release timer's action.
    void sendNormallyStoredNumericKeypressEvents();

    int heldCount() const { return int(storedNumericKeypressEvents.size()); }

private:
    struct HeldEvent {
        std::unique_ptr<QEvent> event;
        QPointer<QObject> receiver;
    };

    void postModifierFlagsChanged(const QKeyEvent &event);

    Host m_host;
    KeyboardWedgeFilter m_filter;
    std::vector<HeldEvent> storedNumericKeypressEvents;
    platform::Timer timeoutForNextNumericKeypressEvent;
    // The held event being delivered again: it passes the filter untouched.
    const QEvent *m_replaying = nullptr;
};

class UsbWedgeScanners {
public:
    // The vendor of the computer maker's own keyboards, which are never scanners.
    static constexpr uint16_t ExcludedVendorId = 1452;

    // Receives each change of availability (the application object's flag setter).
    explicit UsbWedgeScanners(std::function<void(bool)> setUsbWedgeScannerIsAvailable);
    ~UsbWedgeScanners();

    // Counts the keyboards attached now and follows arrivals and removals from then on. When
    // none is found, or the watcher cannot start, the log says so once.
    void registerForUSBNotifications(std::unique_ptr<platform::UsbKeyboardWatcher> watcher);

    void usbDeviceAdded(const platform::UsbKeyboardInterface &keyboard);
    void usbDeviceTerminated(const platform::UsbKeyboardInterface &keyboard);

    bool usbWedgeScannerIsAvailable() const { return m_available; }
    const std::set<QString> &locationIDs() const { return locationIDsOfNonAppleUSBKeyboardDevices; }

private:
    void checkUSBWedgeScannerIsAvailable();

    std::function<void(bool)> m_setAvailable;
    std::unique_ptr<platform::UsbKeyboardWatcher> m_watcher;
    std::set<QString> locationIDsOfNonAppleUSBKeyboardDevices;
    bool m_available = false;
};

// Puts the wedge into the application's event pass, bound to the application object, and fills
// the launch hook that registers for USB keyboards (with the device manager's watcher unless
// makeWatcher is given). Both go away at will-terminate, or with uninstallKeyboardWedge().
void installKeyboardWedge(platform::UsbKeyboardWatcherFactory makeWatcher = {});
void uninstallKeyboardWedge();
// The installed pieces, or null.
KeyboardWedge *installedKeyboardWedge();
UsbWedgeScanners *installedUsbWedgeScanners();

}  // namespace vl
