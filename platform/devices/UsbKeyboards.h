#pragma once

// USB boot keyboards (HID interfaces of class 3, subclass 1, protocol 1) as they come and go.
// Barcode scanners that type their codes present themselves as such keyboards. The watcher
// reports raw facts; deciding which of them count as scanners is the caller's business.
//
// The program's watcher reads the device manager (libudev): it lists what is attached, then
// follows arrivals and removals through a monitor on a main-thread socket notifier. Tests put
// a scripted watcher in its place.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

struct UsbKeyboardInterface {
    // Where the interface sits on the bus; stable while it stays plugged in. None when the
    // device manager gave no place for it.
    std::optional<QString> locationId;
    // The USB vendor of the device the interface belongs to; none when it could not be read
    // (always none on a removal: the device is gone by then).
    std::optional<uint16_t> vendorId;
};

class UsbKeyboardWatcher {
public:
    struct Handlers {
        std::function<void(const UsbKeyboardInterface &)> added;
        std::function<void(const UsbKeyboardInterface &)> removed;
    };

    virtual ~UsbKeyboardWatcher() = default;

    // Reports every boot keyboard attached now through added, before it returns, then each
    // later arrival and removal from the main run loop. Answers false, with errorString()
    // saying why, when the device manager cannot be reached; nothing is reported then.
    // Main thread; once.
    virtual bool start(Handlers handlers) = 0;
    virtual QString errorString() const = 0;
};

using UsbKeyboardWatcherFactory = std::function<std::unique_ptr<UsbKeyboardWatcher>()>;

// The device manager's watcher.
std::unique_ptr<UsbKeyboardWatcher> makeUdevUsbKeyboardWatcher();

// A USB vendor number as the device manager writes it ("05ac"); none unless it is 1 to 4
// hexadecimal digits.
std::optional<uint16_t> parseUsbVendorId(const QString &text);

}  // namespace platform
