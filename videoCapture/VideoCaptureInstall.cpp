/*
 * Connects the camera window to the application through two launch hooks. One hook creates the
 * controller, which sends recognised codes on to the application; the other publishes a flag for
 * camera availability. The controller sits in one file-level pointer, which a will-terminate
 * observer empties.
 */
#include "videoCapture/VideoCaptureInstall.h"

#include "videoCapture/VQVideoBarcodeScannerWindowController.h"

#include "shell/LIApplication.h"
#include "shell/LILaunchHooks.h"

#include "platform/appkit/ApplicationEvents.h"
#include "platform/devices/Camera.h"
#include "platform/foundation/NotificationCenter.h"

#include <memory>

namespace vl {

namespace {

std::unique_ptr<VQVideoBarcodeScannerWindowController> g_controller;

}  // namespace

void installVideoCapture()
{
    LILaunchHooks &hooks = launchHooks();
    hooks.loadVideoCaptureWindow = [] {
        LIApplication *application = LIApplication::shared();
        // A repeated call keeps the controller already made, so two windows never compete for the
        // camera.
        if (!application || g_controller)
            return;
        // The application is looked up again for each code, so one that arrives when there is none
        // is dropped.
        g_controller = std::make_unique<VQVideoBarcodeScannerWindowController>(*application, [](const QString &code) {
            if (LIApplication *app = LIApplication::shared())
                app->processBarcode(code);
        });
    };
    hooks.checkSequenceGrabberIsAvailable = [] {
        if (LIApplication *application = LIApplication::shared())
            application->setFlag(QStringLiteral("sequenceGrabberIsAvailable"), platform::cameraIsAvailable());
    };
    // The controller's destruction stops the camera and joins the scanning thread.
    static platform::NotificationCenter::Observation atExit = platform::NotificationCenter::defaultCenter().addObserver(
        platform::ApplicationWillTerminateNotification, nullptr,
        [](const platform::Notification &) { g_controller.reset(); });
}

VQVideoBarcodeScannerWindowController *videoCaptureWindowController()
{
    return g_controller.get();
}

}  // namespace vl
