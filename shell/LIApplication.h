#pragma once

// The application object: the device and error state that the rest of the program observes
// (booleans published by key-value coding), the camera and Bluetooth polls, the scanners' menu
// actions and validation, and the entry through which the keyboard-wedge and Bluetooth scanners
// hand a code to the current library document. Main thread only.
//
// It is a key-value object beside the Qt application object (platform::Application), which
// carries the event pass and the guard; `shared()` is the one instance.

#include "platform/foundation/ClassDescriptor.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"

namespace platform {
class ActionTarget;
}

#include <QString>

#include <memory>
#include <optional>

class LIApplication : public platform::Object {
    VQ_OBJECT(LIApplication, platform::Object, platform::ClassDescriptor)
public:
    // The menu-item tag of commands that need a camera.
    static constexpr int CameraMenuItemTag = -2112;
    static constexpr double SequenceGrabberPollInterval = 6.0;
    static constexpr double BluetoothPollInterval = 30.0;

    LIApplication();
    ~LIApplication() override;

    // The shared instance, made by create(); null before and after.
    static LIApplication *shared();
    // Makes the shared instance and starts its two polls (replacing an earlier one).
    static std::shared_ptr<LIApplication> create();

    // Equal values are not set and notify nobody; the first `videoBarcodeScannerIsUp` YES loads
    // the camera window (which observes the flag) before the value changes.
    void setValueForKey(const platform::Value &value, const QString &key) override;
    void setFlag(const QString &key, bool value) { setValueForKey(platform::Value(value), key); }
    bool flag(const QString &key) const { return valueForKey(key).toBool(); }

    // Launch steps 6 and 7, after the base launch completion.
    void finishLaunching();

    // Hands the code to the current document. Main thread.
    void processBarcode(const QString &code);

    // Actions.
    void pairWithBluetoothScanner();
    void toggleConnectionToBluetoothScanner();
    void visitVellowickQuorbatWebsite();
    // The camera scanner window wanted or not (the camera button and menu item).
    void toggleVideoBarcodeScanner() { setFlag(QStringLiteral("videoBarcodeScannerIsUp"), !videoBarcodeScannerIsUp); }
    void doNothingButEnforceValidation() {}

    // Validation of a menu item or shortcut by its action and tag; nothing when the application
    // has no rule for it (the caller's default validation applies).
    struct MenuValidation {
        bool enabled = true;
        std::optional<bool> checked;
        QString title;  // empty: keep the item's title
    };
    std::optional<MenuValidation> validateMenuItem(const QString &action, int tag) const;

    // The name of the picture of the Bluetooth button ("bluetoothdownloading", ...).
    QString bluetoothScannerIsConnectedButtonImageName() const;
    QString versionNumberString() const;

    // Whether the program is the active application: the polls do their work only then.
    static bool isActive();

    static void declareKeys(platform::KeyTable<LIApplication> &keys);

    bool hasEncounteredFatalError = false;
    bool handlingExceptionAlready = false;
    bool bugReportWindowIsUp = false;
    bool sequenceGrabberIsAvailable = false;
    bool videoBarcodeScannerIsUp = false;
    bool bluetoothIsAvailable = false;
    bool bluetoothScannerIsPaired = false;
    bool bluetoothScannerIsTryingToReconnect = false;
    bool bluetoothScannerIsConnecting = false;
    bool bluetoothScannerIsConnected = false;
    bool bluetoothScannerIsDisconnecting = false;
    bool bluetoothEphemeralTrafficFlag = false;
    bool usbWedgeScannerIsAvailable = false;

private:
    void checkSequenceGrabberIsAvailable();
    void checkBluetoothScannerIsPaired();

    bool m_videoCaptureWindowLoaded = false;
    std::unique_ptr<platform::ActionTarget> m_actions;  // the application's link of the command chain
    platform::Timer m_sequenceGrabberPollTimer;
    platform::Timer m_bluetoothScannerPollTimer;
};
