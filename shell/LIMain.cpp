/*
 * Starts the program, runs its event loop and closes it down again. The code first settles the
 * user defaults and the single-instance question, then fills hooks and factories so that the lower
 * layers can reach the shell, and only then lets the delegate run the launch through those hooks.
 * Hooks that are already filled are respected, so a caller can put its own steps in place before
 * calling. Item links from this command line and from a later start take the same path through
 * openLinks. After the loop ends, the documents close before the defaults are written a last time.
 */
#include "shell/LIMain.h"

#include "shell/LIApplication.h"
#include "shell/LIApplicationDelegate.h"
#include "shell/LIApplicationDelegateServices.h"
#include "shell/LICataloguePrinting.h"
#include "shell/LIExceptionHandler.h"
#include "shell/VQSoftwareUpdateChecker.h"
#include "shell/LIInstanceGuard.h"
#include "shell/LIItemLinks.h"
#include "shell/LILaunchHooks.h"
#include "shell/LIServiceBridges.h"
#include "shell/LIDocumentController.h"
#include "shell/LIDocumentHooks.h"
#include "shell/LIGearActions.h"
#include "shell/LibraryDocument.h"
#include "details/LIDetailFieldsHoldingView.h"

#include "barcode/KeyboardWedge.h"
#include "barcode/VQBluetoothScannerInstall.h"
#include "details/LIDetailsInstallation.h"
#include "details/LIShowMediaLookupServices.h"
#include "details/LILookupPaneLookups.h"
#include "exchange/LIMetadataFiles.h"
#include "videoCapture/VideoCaptureInstall.h"
#include "model/LIMedia.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/ApplicationEvents.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Workspace.h"

#include <QStringList>

namespace vl {

namespace {

// Each argument stands alone: one that is no link, or that the hook answers false for, is logged
// and the next is still tried. An unfilled openItemLink counts as a failure too, since callHook
// then answers a default bool, false.
void openLinks(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (!LIItemLinks::isItemLink(argument) || !callHook(launchHooks().openItemLink, argument))
            platform::log("Could not open %@", {platform::Value(argument)});
    }
}

}  // namespace

int shellMain(int argc, char **argv)
{
    // The defaults and their first-run values come before anything reads them.
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    LIApplicationDelegate::registerDefaults(defaults);
    defaults.synchronize();

    platform::Application qtApp(argc, argv);
    platform::Application::installTerminateHandler();
    QApplication::setApplicationName(QStringLiteral("Vellowick Library"));
    QApplication::setApplicationVersion(QStringLiteral(VL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vellowick-library"));

    // A relaunch after an update waits for the old process to have saved and ended.
    const QStringList arguments = softwareupdate::waitForRelaunchedParent(QApplication::arguments().mid(1));
    // As a local, the guard lives until shellMain returns, so it still exists while the library
    // closes and saves.
    LIInstanceGuard instance;
    switch (instance.acquire(arguments)) {
    case LIInstanceGuard::Outcome::HandedToRunning:
        return 0;
    case LIInstanceGuard::Outcome::Failed:
        platform::log("Another instance is running but did not answer");
        return 1;
    case LIInstanceGuard::Outcome::First:
        break;
    }
    // Both callbacks look their hook up when called, so it does not matter that the hooks are
    // filled further down.
    instance.onLinks = openLinks;
    instance.onRaise = [] { callHook(launchHooks().raiseLibraryWindow); };

    platform::installDesktopWorkspace();
    // One hook stands for its whole group here and in the similar tests below: with newDocument
    // already filled, none of the document controller's hooks are installed.
    if (!launchHooks().newDocument)
        LIDocumentController::installLaunchHooks();
    LIMetadataFiles::install();
    LIMetadataFiles::installMimePackage();
    installServiceBridges();
    // The detail pane's loan menu, from the document's selection.
    LICheckoutDetailFieldsHoldingView::setLoanMenuFiller([](platform::Document *document, QMenu *menu) {
        // Any other document, or none, leaves the menu as it was.
        if (auto *library = dynamic_cast<LibraryDocument *>(document))
            LIGearActions::updateLoanActionMenu(*library, menu);
    });
    installVideoCapture();
    installDetails(documentHooks());
    LIShowMediaLookupServices::install();
    LILookupPaneLookups::install();
    LILookupPaneEnvironment::setApplicationObject([] { return LIApplication::shared(); });
    LILookupPaneEnvironment::setApplicationDelegate([] { return LIApplicationDelegateServices::shared(); });
    installCataloguePrinting();
    if (!launchHooks().registerHelpBook)
        LIApplicationDelegateServices::installLaunchHooks();
    if (!launchHooks().installExceptionHandler)
        LIExceptionHandler::installLaunchHooks();
    installBluetoothScanner();
    if (!launchHooks().coverImageInitialize)
        launchHooks().coverImageInitialize = [] { LIMedia::coverImageInitialize(); };
    if (!launchHooks().registerForUSBNotifications)
        vl::installKeyboardWedge();

    std::shared_ptr<LIApplication> application = LIApplication::create();
    platform::ApplicationEvents &events = platform::ApplicationEvents::install(application.get());
    LIApplicationDelegate delegate;
    delegate.applicationWillFinishLaunching();
    application->finishLaunching();
    delegate.applicationDidFinishLaunching();
    // The links wait for the launch calls to return, because the library document they are opened
    // in is itself made by a launch step.
    openLinks(arguments);

    const int status = QApplication::exec();

    events.postWillTerminate();
    callHook(launchHooks().closeDocuments);
    // Written after the documents close, so that defaults changed during closing are included.
    defaults.synchronize();
    platform::paths::removePrivateTemporaryFolder();
    return status;
}

}  // namespace vl
