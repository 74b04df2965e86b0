// The BlueZ layer where there is no message bus at all, as on many machines: no controller,
// one plain log line however often the poll looks, and opens that fail at once.

#include "platform/devices/BluetoothBluez.h"
#include "platform/foundation/RunLoop.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

TEST(BluezWithoutBus, IsNoControllerAndSaysSoOnce)
{
    platform::BluezBluetooth b(QDBusConnection(QStringLiteral("vl-no-such-bus")));
    int changes = 0;
    b.onChanged = [&] { ++changes; };
    for (int i = 0; i < 3; ++i) {
        b.refresh();
        EXPECT_TRUE(b.isRefreshing());
        platform::RunLoop::main().runPending();
        EXPECT_FALSE(b.isRefreshing());
    }
    EXPECT_FALSE(b.controllerIsPowered());
    EXPECT_TRUE(b.knownDevices().isEmpty());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(
        vltest::capturedLog(),
        QStringList{QStringLiteral("No Bluetooth: the system message bus is not running, so the Bluetooth "
                                   "service (BlueZ) cannot be reached. The Bluetooth scanner is not available.")});

    int error = 0;
    EXPECT_FALSE(b.openRfcommChannel(QStringLiteral("00:11:22:33:44:55"), nullptr, &error));
    EXPECT_EQ(error, platform::BluetoothErrorNoService);
    EXPECT_FALSE(b.openRfcommChannel(QStringLiteral("not an address"), nullptr, &error));
    EXPECT_EQ(error, platform::BluetoothErrorInvalidAddress);
}
