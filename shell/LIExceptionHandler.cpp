/*
 * Turns an exception nobody caught into a question to the user: report the bug or quit. install()
 * hooks handle() to the guard, and handle() keeps its state in flags of the shared LIApplication,
 * one marking the fatal error and one marking that the alert or report window is being worked on.
 * The second flag is what detects an exception raised during handling. Quitting goes through the
 * replaceable function behind terminate(), and installLaunchHooks() defers the setup until launch
 * calls the hooks.
 */
#include "shell/LIExceptionHandler.h"

#include "shell/LIApplication.h"
#include "shell/LIBugReport.h"
#include "shell/LILaunchHooks.h"
#include "shell/VQBugReportWindowController.h"

#include "model/LILibrary.h"
#include "platform/appkit/ApplicationEvents.h"
#include "platform/appkit/Presenter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StringTable.h"

#include <QCoreApplication>

#include <memory>

using platform::Value;

namespace {
const QString kFatal = QStringLiteral("hasEncounteredFatalError");
const QString kHandling = QStringLiteral("handlingExceptionAlready");
}  // namespace

// Returns a reference to a function-local static, so assigning to the result replaces the quit for
// later callers. Ending the program therefore takes two calls, terminate()().
std::function<void()> &LIExceptionHandler::terminate()
{
    static std::function<void()> quit = [] {
        // Looked up when quitting, not when the function is stored, so it also works if the events
        // object appears later or is already gone.
        if (platform::ApplicationEvents *events = platform::ApplicationEvents::instance())
            events->quitNormally();
        else
            QCoreApplication::exit(0);
    };
    return quit;
}

void LIExceptionHandler::install()
{
    platform::setUncaughtExceptionHandler([](const platform::Exception &e) { handle(e); });
    // The flag is read afresh on each query; without an application the answer is false.
    LILibrary::setFatalErrorQuery([] {
        const LIApplication *app = LIApplication::shared();
        return app && app->hasEncounteredFatalError;
    });
    bugreport::installCrashLogHandlers();
}

bool LIExceptionHandler::shouldLogException(const platform::Exception &exception)
{
    return exception.name() != AccessibilityException;
}

void LIExceptionHandler::handle(const platform::Exception &exception)
{
    LIApplication *app = LIApplication::shared();
    if (shouldLogException(exception)) {
        platform::log("Uncaught exception %@: %@", {Value(exception.name()), Value(exception.reason())});
    }
    // Logging comes before this test, so an exception without an application still leaves a trace.
    if (!app)
        return;
    app->setFlag(kFatal, true);
    if (exception.name() == AccessibilityException) {
        app->setFlag(kFatal, false);
        return;
    }
    if (app->handlingExceptionAlready) {
        // An exception while the alert is up (or the window is being filled) ends the program.
        terminate()();
        return;
    }
    // Set before the alert runs, so an exception raised meanwhile takes the branch above instead
    // of opening a second alert.
    app->setFlag(kHandling, true);

    platform::Alert alert;
    alert.style = platform::AlertStyle::Critical;
    alert.title = platform::localizedString(QStringLiteral("Program Bug Discovered"));
    // The reason is put in as it stands: it is never read as a format.
    alert.message = platform::format(
        platform::localizedString(QStringLiteral("<<%@>>\n\nWould you like to submit a bug report?\n")),
        {Value(exception.reason())});
    alert.buttons = {platform::localizedString(QStringLiteral("Submit Report...")),
                     platform::localizedString(QStringLiteral("Quit"))};
    const platform::AlertResult answer = platform::Presenter::current().runAlert(alert);
    // Button 0 is "Submit Report..."; any other answer ends the program.
    if (answer.button != 0) {
        app->setFlag(kHandling, false);
        terminate()();
        return;
    }
    if (VQBugReportWindowController *controller = VQBugReportWindowController::shared())
        controller->showException(exception);
    else
        app->setFlag(QStringLiteral("bugReportWindowIsUp"), true);
    app->setFlag(kHandling, false);
}

void LIExceptionHandler::installLaunchHooks()
{
    LILaunchHooks &hooks = launchHooks();
    hooks.makeBugReportWindowController = [] {
        // Kept for the whole process (its window must not outlive the Qt application, so it
        // is never destroyed at exit).
        auto *controller = new VQBugReportWindowController;
        VQBugReportWindowController::setShared(controller);
        controller->windowDidLoad();
    };
    hooks.installExceptionHandler = [] { install(); };
}
