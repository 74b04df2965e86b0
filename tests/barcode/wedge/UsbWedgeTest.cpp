// USB keyboards and the application object's `usbWedgeScannerIsAvailable`, from the end of
// launch on, with a scripted device watcher.

#include "barcode/KeyboardWedge.h"
#include "platform/appkit/ApplicationEvents.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "shell/LIApplication.h"
#include "shell/LILaunchHooks.h"
#include "support/FakeUsbKeyboards.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using platform::UsbKeyboardInterface;

// Takes the application object through launch with a fake watcher in place of the device manager
// and checks when its scanner flag turns on and off. A test fills the shared script with attached
// keyboards or a start failure before finishLaunching, which starts the watcher, and sends
// arrivals and removals through it afterwards. The fixture counts the flag's change notices, so a
// needless notice shows up as well as a wrong value.
const QString kFlag = QStringLiteral("usbWedgeScannerIsAvailable");

class UsbWedgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        launchHooks() = {};
        app = LIApplication::create();
        // The hooks are emptied before this, so nothing the install puts there is wiped.
        vl::installKeyboardWedge(vltest::FakeUsbKeyboardWatcher::factory(usb));
        // Observing begins before finishLaunching, so a change made during launch is counted too.
        watch = platform::observe(*app, kFlag, {}, [this](const platform::Change &) { ++changes; });
    }
    void TearDown() override
    {
        // The observer's callback writes to this fixture and watches the application object, so it
        // goes first.
        watch = {};
        vl::uninstallKeyboardWedge();
        app.reset();
        launchHooks() = {};
    }
    QStringList notFoundLines() const { return vltest::capturedLog().filter(QStringLiteral("No USB barcode scanner")); }

    // Shared with the watcher the factory makes, so a test can go on steering it after the
    // install.
    std::shared_ptr<vltest::FakeUsbKeyboardWatcher::Script> usb =
        std::make_shared<vltest::FakeUsbKeyboardWatcher::Script>();
    std::shared_ptr<LIApplication> app;
    platform::Observation watch;
    int changes = 0;
};

UsbKeyboardInterface keyboard(const char *location, std::optional<uint16_t> vendor)
{
    return {location ? std::optional<QString>(QString::fromLatin1(location)) : std::nullopt, vendor};
}

}  // namespace

TEST_F(UsbWedgeTest, ArrivalsAndRemovalsKeepTheFlag)
{
    // The computer's own keyboard is attached at launch and counts for nothing.
    usb->attached = {keyboard("/devices/usb1/1-1/1-1:1.0", 0x05ac)};
    app->finishLaunching();
    EXPECT_EQ(usb->starts, 1);
    EXPECT_FALSE(app->usbWedgeScannerIsAvailable);
    EXPECT_EQ(notFoundLines().size(), 1);

    struct Step {
        const char *what;
        bool arrives;
        UsbKeyboardInterface keyboard;
        bool available;
        // Running total since SetUp, not the changes of this step alone.
        int changes;
    };
    // The steps build on one another. Two scanners with a location are followed, at 1-2 and 1-3,
    // so removing the first leaves the flag on and removing the second turns it off, for a total
    // of 2. Had the keyboard without a location been counted, no removal could name it and the
    // flag would stay on there.
    const std::vector<Step> steps = {
        {"another vendor's keyboard", true, keyboard("/devices/usb1/1-2/1-2:1.0", 0x0c2e), true, 1},
        {"a keyboard of no readable vendor counts", true, keyboard("/devices/usb1/1-3/1-3:1.0", std::nullopt), true, 1},
        {"one with no location is not followed", true, keyboard(nullptr, 0x0c2e), true, 1},
        {"a keyboard of the computer maker changes nothing", true, keyboard("/devices/usb1/1-4/1-4:1.0", 0x05ac), true,
         1},
        {"removing one of two scanners", false, keyboard("/devices/usb1/1-2/1-2:1.0", {}), true, 1},
        {"removing the computer maker's keyboard", false, keyboard("/devices/usb1/1-1/1-1:1.0", {}), true, 1},
        {"a removal with no location", false, keyboard(nullptr, {}), true, 1},
        {"removing the last scanner", false, keyboard("/devices/usb1/1-3/1-3:1.0", {}), false, 2},
        {"the same removal again", false, keyboard("/devices/usb1/1-3/1-3:1.0", {}), false, 2},
        {"plugging in again", true, keyboard("/devices/usb1/1-3/1-3:1.0", 0x1a86), true, 3},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        if (s.arrives)
            usb->arrive(s.keyboard);
        else
            usb->remove(s.keyboard.locationId);
        EXPECT_EQ(app->usbWedgeScannerIsAvailable, s.available);
        EXPECT_EQ(changes, s.changes);
    }
    EXPECT_EQ(vl::installedUsbWedgeScanners()->locationIDs(),
              (std::set<QString>{QStringLiteral("/devices/usb1/1-3/1-3:1.0")}));
    // Said once, at launch only.
    EXPECT_EQ(notFoundLines().size(), 1);
}

TEST_F(UsbWedgeTest, AScannerAttachedAtLaunchIsCountedAndNothingIsLogged)
{
    usb->attached = {keyboard("/devices/usb1/1-2/1-2:1.0", 0x0c2e)};
    app->finishLaunching();
    EXPECT_TRUE(app->usbWedgeScannerIsAvailable);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(notFoundLines().isEmpty());
}

TEST_F(UsbWedgeTest, AWatcherThatCannotStartLeavesTheFlagOffAndSaysWhyOnce)
{
    usb->failsToStart = true;
    // A scanner is attached as well, so the flag stays off because of the failed start and not for
    // want of a keyboard.
    usb->attached = {keyboard("/devices/usb1/1-2/1-2:1.0", 0x0c2e)};
    app->finishLaunching();
    EXPECT_FALSE(app->usbWedgeScannerIsAvailable);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(
        notFoundLines(),
        QStringList{QStringLiteral("No USB barcode scanner was found: the device manager (udev) could not be opened")});
}

TEST_F(UsbWedgeTest, WillTerminateTakesTheWedgeDown)
{
    app->finishLaunching();
    ASSERT_NE(vl::installedKeyboardWedge(), nullptr);
    // TearDown uninstalls once more after this, so uninstalling has to cope with no wedge in
    // place.
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationWillTerminateNotification, nullptr);
    EXPECT_EQ(vl::installedKeyboardWedge(), nullptr);
    EXPECT_EQ(vl::installedUsbWedgeScanners(), nullptr);
    EXPECT_FALSE(launchHooks().registerForUSBNotifications);
}
