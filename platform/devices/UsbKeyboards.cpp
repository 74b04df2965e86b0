/*
 * Follows USB keyboard interfaces through udev. Starting the watcher opens a monitor, lists what
 * is already attached, and then lets a socket notifier deliver later events one at a time. The
 * listing and the "add" events share one arrival path, where a set of bus locations filters out
 * duplicates; the same set decides which removals are passed on. Handlers are called directly,
 * first from within start() and later from the event loop.
 */
#include "platform/devices/UsbKeyboards.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <cctype>
#include <set>

namespace platform {

// Reads the digits as hexadecimal, so "05ac" gives 1452. The limit of four digits is what makes
// the narrowing to 16 bits lossless.
std::optional<uint16_t> parseUsbVendorId(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 4)
        return std::nullopt;
    // Checked by hand so that a sign or an "0x" prefix is refused, which the number conversion
    // would let through.
    for (QChar c : trimmed)
        if (!isxdigit(c.toLatin1()))
            return std::nullopt;
    return uint16_t(trimmed.toUInt(nullptr, 16));
}

namespace {

// Which keyboards these are: the interface's class, subclass and protocol, in hexadecimal.
bool isBootKeyboard(udev_device *device)
{
    // All three attributes must be present and match. They are text, such as "03", and are parsed
    // as hexadecimal rather than compared as strings, so leading zeros and a trailing line break
    // do not matter.
    const struct {
        const char *name;
        unsigned value;
    } wanted[] = {{"bInterfaceClass", 3}, {"bInterfaceSubClass", 1}, {"bInterfaceProtocol", 1}};
    for (const auto &w : wanted) {
        const char *text = udev_device_get_sysattr_value(device, w.name);
        bool ok = false;
        if (!text || QString::fromLatin1(text).trimmed().toUInt(&ok, 16) != w.value || !ok)
            return false;
    }
    return true;
}

// The udev device path serves as the key in m_known: the removal event carries the same path as
// the arrival, although the attributes can no longer be read.
std::optional<QString> locationOf(udev_device *device)
{
    const char *devpath = udev_device_get_devpath(device);
    if (!devpath || !*devpath)
        return std::nullopt;
    return QString::fromUtf8(devpath);
}

std::optional<uint16_t> vendorOf(udev_device *device)
{
    // The vendor number is an attribute of the whole USB device, not of its interface, hence the
    // step up to the parent. udev ties the parent to the child's lifetime, so it must not be
    // unreferenced here.
    udev_device *usbDevice = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    if (!usbDevice)
        return std::nullopt;
    const char *text = udev_device_get_sysattr_value(usbDevice, "idVendor");
    if (!text)
        return std::nullopt;
    return parseUsbVendorId(QString::fromLatin1(text));
}

// Owns the udev context, the monitor and the notifier as raw pointers, released by fail() and the
// destructor.
class UdevUsbKeyboardWatcher final : public UsbKeyboardWatcher {
public:
    ~UdevUsbKeyboardWatcher() override
    {
        // The notifier goes first because it watches the monitor's descriptor, which closes with
        // the monitor; the context goes last. All three may be null if start() failed or was not
        // called.
        delete m_notifier;
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        if (m_udev)
            udev_unref(m_udev);
    }

    bool start(Handlers handlers) override
    {
        // Stored before anything else, since listAttached() already calls them before start()
        // returns.
        m_handlers = std::move(handlers);
        m_udev = udev_new();
        if (!m_udev)
            return fail(QStringLiteral("the device manager (udev) could not be opened"));
        // The monitor comes first, so that nothing plugged in during the listing is missed.
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        // The filter is set before receiving is enabled, so events for other kinds of device do
        // not get into the queue.
        if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_interface") < 0 ||
            udev_monitor_enable_receiving(m_monitor) < 0)
            return fail(QStringLiteral("the device manager (udev) does not report USB devices"));
        const int fd = udev_monitor_get_fd(m_monitor);
        if (fd < 0)
            return fail(QStringLiteral("the device manager (udev) does not report USB devices"));

        // A keyboard plugged in after receiving was enabled can be both listed here and waiting as
        // an event; arrived() drops the second report. Events wait in the socket until the
        // notifier exists.
        listAttached();
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        // The lambda holds a bare this; deleting the notifier in the destructor is what ends the
        // connection.
        QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { receiveOne(); });
        return true;
    }

    QString errorString() const override { return m_error; }

private:
    // Clearing m_monitor keeps the destructor from releasing it twice. The context is left for the
    // destructor.
    bool fail(const QString &why)
    {
        m_error = why;
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        return false;
    }

    void listAttached()
    {
        udev_enumerate *enumerate = udev_enumerate_new(m_udev);
        if (!enumerate)
            return;
        // The two conditions combine, so whole USB devices are left out and their interfaces
        // remain.
        udev_enumerate_add_match_subsystem(enumerate, "usb");
        udev_enumerate_add_match_property(enumerate, "DEVTYPE", "usb_interface");
        if (udev_enumerate_scan_devices(enumerate) >= 0) {
            udev_list_entry *entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
            {
                // Null when the device was unplugged between the scan and this call.
                udev_device *device = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
                if (!device)
                    continue;
                arrived(device);
                udev_device_unref(device);
            }
        }
        udev_enumerate_unref(enumerate);
    }

    // One event per wake-up: the notifier wakes again while more are queued, and the socket is
    // never read when it has nothing.
    void receiveOne()
    {
        udev_device *device = udev_monitor_receive_device(m_monitor);
        if (!device)
            return;
        // The action can be null. Actions other than "add" and "remove", such as "change" or
        // "bind", are ignored.
        const char *action = udev_device_get_action(device);
        const QByteArray what = action ? QByteArray(action) : QByteArray();
        if (what == "add")
            arrived(device);
        else if (what == "remove")
            departed(device);
        udev_device_unref(device);
    }

    void arrived(udev_device *device)
    {
        if (!isBootKeyboard(device))
            return;
        UsbKeyboardInterface keyboard{locationOf(device), vendorOf(device)};
        // insert() reports whether the location was new, so a repeated arrival stops here. An
        // interface without a location is still reported, but it cannot be matched against
        // duplicates or a later removal.
        if (keyboard.locationId && !m_known.insert(*keyboard.locationId).second)
            return;
        if (m_handlers.added)
            m_handlers.added(keyboard);
    }

    // The attributes are gone with the device: only interfaces reported as keyboards are
    // reported as removed.
    void departed(udev_device *device)
    {
        // Erasing also lets a keyboard plugged back into the same place be reported again.
        const std::optional<QString> location = locationOf(device);
        if (!location || m_known.erase(*location) == 0)
            return;
        if (m_handlers.removed)
            m_handlers.removed(UsbKeyboardInterface{location, std::nullopt});
    }

    Handlers m_handlers;
    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    // Locations of the keyboards reported as added and not yet as removed.
    std::set<QString> m_known;
    QString m_error;
};

}  // namespace

std::unique_ptr<UsbKeyboardWatcher> makeUdevUsbKeyboardWatcher()
{
    return std::make_unique<UdevUsbKeyboardWatcher>();
}

}  // namespace platform
