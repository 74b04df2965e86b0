#pragma once

// The launch's calls into subsystems that build on the shell. Each defaults to doing nothing
// (or to the plain form named beside it), and the subsystem that owns the step fills it in
// before the launch runs. Tests record the launch by filling every hook.

#include <QString>
#include <QStringList>

#include <functional>

struct LILaunchHooks {
    // Launch step 2: the cover artwork.
    std::function<void()> coverImageInitialize;
    // Step 3: the six value transformers, registered by name.
    std::function<void()> registerValueTransformers;
    // Step 4: the shared document controller.
    std::function<void()> makeDocumentController;
    // Step 5: the one library document and its window.
    std::function<void()> newDocument;
    // Step 6: the bug-report window controller (it offers a crash log left by the previous run),
    // then the uncaught-exception handler with the application as its delegate.
    std::function<void()> makeBugReportWindowController;
    std::function<void()> installExceptionHandler;
    // Step 7 and the two polls: camera and Bluetooth availability, USB keyboard notifications.
    std::function<void()> checkSequenceGrabberIsAvailable;
    std::function<void()> checkBluetoothScannerIsPaired;
    std::function<void()> registerForUSBNotifications;
    // Step 8: the desktop widget (none here), the help pages, the flags of the country pop-up.
    std::function<void()> installDashboardWidgetIfNecessary;
    std::function<void()> registerHelpBook;
    std::function<void()> putFlagsIntoCountryPopUp;
    // Step 9: the reachability of the web service's host, keeping `networkIsUp` current.
    std::function<void()> makeReachability;
    // Step 10: the menu item for checking by hand (updates reminder off), else the background check.
    std::function<void()> enableSoftwareUpdateMenuItem;
    std::function<void()> checkForUpdates;

    // The camera window, made by the first `videoBarcodeScannerIsUp` YES; it observes the flag.
    std::function<void()> loadVideoCaptureWindow;
    // A scanned code for the current (or most recent, or a new) library document.
    std::function<void(const QString &code)> scannerSawString;
    // Bluetooth scanner actions.
    std::function<void()> pairWithBluetoothScanner;
    std::function<void()> connectToBluetoothScanner;
    std::function<void()> disconnectFromBluetoothScanner;

    // Item links from the command line or from a second start (already checked to be links).
    // Answers false for a link that names no item.
    std::function<bool(const QString &link)> openItemLink;
    // Brings the library window forward (a second start without arguments).
    std::function<void()> raiseLibraryWindow;
    // The normal quit's closing: the document closes and saves the library.
    std::function<void()> closeDocuments;

    // Each launch step announces itself here ("1", "2", ... "12"), for tests.
    std::function<void(const QString &step)> trace;
};

LILaunchHooks &launchHooks();
// Runs hook when set.
template <class F, class... A>
auto callHook(const F &hook, A &&...args)
{
    if (hook)
        return hook(std::forward<A>(args)...);
    using R = decltype(hook(std::forward<A>(args)...));
    if constexpr (!std::is_void_v<R>)
        return R{};
}
