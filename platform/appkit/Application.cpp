#include "platform/appkit/Application.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"

#include <QThread>

#include <cstdlib>
#include <exception>

namespace platform {

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

Application::~Application()
{
    guarded([] { RunLoop::main().shutDown(); });
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    bool result = false;
    auto deliver = [&] { result = QApplication::notify(receiver, event); };
    if (QThread::currentThread() != thread()) {
        // Objects living in other threads: no pass of the main run loop, but still the guard.
        guarded(deliver);
        return result;
    }
    RunLoop &loop = RunLoop::main();
    loop.enterPass();
    guarded(deliver);
    loop.leavePass();
    return result;
}

namespace {

[[noreturn]] void terminateHandler()
{
    // Re-entry (the handler itself failing) goes straight to abort.
    static bool inside = false;
    if (!inside) {
        inside = true;
        if (auto current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const Exception &e) {
                reportUncaughtException(e);
            } catch (const std::exception &e) {
                reportUncaughtException(exceptionFromStd(e));
            } catch (...) {
                reportUncaughtException(Exception(GenericException, QStringLiteral("unknown exception")));
            }
        } else {
            reportUncaughtException(Exception(GenericException, QStringLiteral("terminate called without an exception")));
        }
    }
    std::abort();
}

}  // namespace

void Application::installTerminateHandler()
{
    std::set_terminate(terminateHandler);
}

}  // namespace platform
