#pragma once

// Joins the Bluetooth scanner to the application object: the scanner's host callbacks reach
// LIApplication, and the launch hooks reach the scanner. Inline, and included only by the
// shell, so that this folder links without it.

#include "barcode/VQBluetoothScannerInterface.h"

#include "shell/LIApplication.h"
#include "shell/LILaunchHooks.h"

namespace vl {

inline void installBluetoothScanner()
{
    VQBluetoothScannerInterface::Host host;
    host.setFlag = [](const QString &key, bool value) {
        if (LIApplication *app = LIApplication::shared())
            app->setFlag(key, value);
    };
    host.flag = [](const QString &key) {
        LIApplication *app = LIApplication::shared();
        return app && app->flag(key);
    };
    host.processBarcode = [](const QString &code) {
        if (LIApplication *app = LIApplication::shared())
            app->processBarcode(code);
    };
    VQBluetoothScannerInterface::setHost(std::move(host));

    LILaunchHooks &hooks = launchHooks();
    hooks.checkBluetoothScannerIsPaired = [] {
        if (VQBluetoothScannerInterface::checkForBluetooth())
            VQBluetoothScannerInterface::checkForBluetoothScanner();
    };
    hooks.pairWithBluetoothScanner = [] { VQBluetoothScannerInterface::pairWithBluetoothScanner(); };
    hooks.connectToBluetoothScanner = [] { VQBluetoothScannerInterface::connectToBluetoothScannerDevice(); };
    hooks.disconnectFromBluetoothScanner = [] { VQBluetoothScannerInterface::disconnectFromBluetoothScannerDevice(); };
}

}  // namespace vl
