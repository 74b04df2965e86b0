#include "platform/appkit/Application.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"

#include <QThread>

#include <cstdlib>
#include <exception>
#include <memory>

namespace platform {

namespace {
// Held by a shared pointer so that replacing the filter from inside it is safe.
std::shared_ptr<const Application::EventFilter> g_eventFilter;
}  // namespace

void Application::setEventFilter(EventFilter filter)
{
    g_eventFilter = filter ? std::make_shared<const EventFilter>(std::move(filter)) : nullptr;
}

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
    if (loop.carriesCallbacks(receiver)) {
        // The run loop's timer or wake-up: each callback it runs is a pass of its own.
        guarded(deliver);
        return result;
    }
    loop.enterPass();
    if (std::shared_ptr<const EventFilter> filter = g_eventFilter)
        guarded([&] {
            if ((*filter)(receiver, event))
                result = true;
            else
                deliver();
        });
    else
        guarded(deliver);
    loop.leavePass();
    return result;
}

void Application::installTerminateHandler()
{
    platform::installTerminateHandler();
}

}  // namespace platform
