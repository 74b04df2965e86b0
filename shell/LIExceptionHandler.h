#pragma once

// The handler of exceptions that no operation caught (they reach it through the foundation's
// guard): the process is marked as having met a fatal error, so the library is never saved
// again; the user is asked whether to report the bug; the bug-report window is filled.

#include "platform/foundation/Exception.h"

#include <functional>

class LIExceptionHandler {
public:
    static inline const QString AccessibilityException = QStringLiteral("NSAccessibilityException");

    // Installs the handler on the guard, the library's fatal-error query and the crash-log
    // signal handlers.
    static void install();
    static void handle(const platform::Exception &exception);
    // Whether the handler logs exception (all but accessibility exceptions).
    static bool shouldLogException(const platform::Exception &exception);

    // How "Quit" (and an exception while the alert is up) ends the program: the normal quit,
    // whose closing save the fatal flag refuses. Tests replace it.
    static std::function<void()> &terminate();

    // Fills the launch hooks of step 6: the bug-report window controller, then the handler.
    static void installLaunchHooks();
};
