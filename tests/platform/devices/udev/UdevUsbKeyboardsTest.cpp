// The device manager's USB keyboard watcher against umockdev's fake sysfs and uevents. Runs
// under umockdev-wrapper, which points libudev at the test bed.

#include "platform/devices/UsbKeyboards.h"
#include "support/TestClock.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <umockdev.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Seen {
    bool added;
    std::optional<QString> location;
    std::optional<uint16_t> vendor;
    bool operator==(const Seen &) const = default;
};

void PrintTo(const Seen &s, std::ostream *os)
{
    *os << (s.added ? "added " : "removed ") << (s.location ? s.location->toStdString() : "(none)") << " vendor "
        << (s.vendor ? std::to_string(*s.vendor) : "(none)");
}

class UdevUsbKeyboards : public ::testing::Test {
protected:
    void SetUp() override
    {
        // umockdev_in_mock_environment() answers only once the test bed holds a device.
        ASSERT_TRUE(qgetenv("LD_PRELOAD").contains("libumockdev-preload"))
            << "run this program through umockdev-wrapper";
        bed = umockdev_testbed_new();
    }
    void TearDown() override
    {
        watcher.reset();
        if (bed)
            g_object_unref(bed);
    }

    // A USB device with one interface; vendor null leaves idVendor out.
    std::string addInterface(const char *name, const char *vendor, const char *klass, const char *subclass,
                             const char *protocol)
    {
        gchar *device = vendor ? umockdev_testbed_add_device(bed, "usb", name, nullptr, "idVendor", vendor, "idProduct",
                                                             "0250", nullptr, "DEVTYPE", "usb_device", nullptr)
                               : umockdev_testbed_add_device(bed, "usb", name, nullptr, "idProduct", "0250", nullptr,
                                                             "DEVTYPE", "usb_device", nullptr);
        const std::string interfaceName = std::string(name) + ":1.0";
        gchar *interface = umockdev_testbed_add_device(bed, "usb", interfaceName.c_str(), device, "bInterfaceClass",
                                                       klass, "bInterfaceSubClass", subclass, "bInterfaceProtocol",
                                                       protocol, nullptr, "DEVTYPE", "usb_interface", nullptr);
        std::string syspath = interface;
        g_free(device);
        g_free(interface);
        return syspath;
    }

    void remove(const std::string &syspath)
    {
        umockdev_testbed_uevent(bed, syspath.c_str(), "remove");
        umockdev_testbed_remove_device(bed, syspath.c_str());
    }

    static QString locationOf(const std::string &syspath)
    {
        // The device path is the sysfs path below /sys.
        const QString path = QString::fromStdString(syspath);
        return path.mid(path.indexOf(QLatin1String("/devices/")));
    }

    void start()
    {
        watcher = platform::makeUdevUsbKeyboardWatcher();
        platform::UsbKeyboardWatcher::Handlers handlers;
        handlers.added = [this](const platform::UsbKeyboardInterface &k) {
            seen.push_back({true, k.locationId, k.vendorId});
        };
        handlers.removed = [this](const platform::UsbKeyboardInterface &k) {
            seen.push_back({false, k.locationId, k.vendorId});
        };
        ASSERT_TRUE(watcher->start(std::move(handlers))) << watcher->errorString().toStdString();
    }

    bool waitForSeen(size_t count)
    {
        return vltest::pumpUntil([&] { return seen.size() >= count; }, 10.0);
    }

    UMockdevTestbed *bed = nullptr;
    std::unique_ptr<platform::UsbKeyboardWatcher> watcher;
    std::vector<Seen> seen;
};

}  // namespace

TEST_F(UdevUsbKeyboards, KeyboardsAttachedAtStartAreListedWithTheirVendor)
{
    const std::string makers = addInterface("1-1", "05ac", "03", "01", "01");
    addInterface("1-2", "046d", "03", "01", "02");  // a boot mouse
    addInterface("1-3", "0781", "08", "06", "50");  // a memory stick
    const std::string noVendor = addInterface("1-4", nullptr, "03", "01", "01");
    start();
    std::vector<Seen> expected = {{true, locationOf(makers), 0x05ac}, {true, locationOf(noVendor), std::nullopt}};
    std::sort(seen.begin(), seen.end(), [](const Seen &a, const Seen &b) { return a.location < b.location; });
    EXPECT_EQ(seen, expected);
}

TEST_F(UdevUsbKeyboards, ArrivalsAndRemovalsAreFollowed)
{
    start();
    ASSERT_TRUE(seen.empty());

    const std::string scanner = addInterface("2-1", "0c2e", "03", "01", "01");
    ASSERT_TRUE(waitForSeen(1));
    EXPECT_EQ(seen.back(), (Seen{true, locationOf(scanner), 0x0c2e}));

    // A mouse comes and goes unreported; the keyboard's removal carries only its place.
    const std::string mouse = addInterface("2-2", "046d", "03", "01", "02");
    remove(mouse);
    remove(scanner);
    ASSERT_TRUE(waitForSeen(2));
    EXPECT_EQ(seen.back(), (Seen{false, locationOf(scanner), std::nullopt}));

    // Nothing more is pending: a later keyboard is the next event.
    const std::string next = addInterface("2-3", "1a86", "03", "01", "01");
    ASSERT_TRUE(waitForSeen(3));
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back(), (Seen{true, locationOf(next), 0x1a86}));
}

TEST(UsbVendorIds, AreReadAsHexadecimal)
{
    EXPECT_EQ(platform::parseUsbVendorId(QStringLiteral("05ac")), std::optional<uint16_t>(1452));
    EXPECT_EQ(platform::parseUsbVendorId(QStringLiteral("FFFF\n")), std::optional<uint16_t>(0xffff));
    for (const char *bad : {"", "05ac1", "0x5a", "zz", "-1"})
        EXPECT_EQ(platform::parseUsbVendorId(QString::fromLatin1(bad)), std::nullopt) << bad;
}
