#pragma once

// The application object. Every event Qt delivers on the main thread is a pass of the run loop
// (the undo manager's automatic group closes when the outermost delivery returns), except the
// run loop's own timer and wake-up events, which may carry several callbacks that are each a
// pass of their own. No exception crosses a Qt frame: delivery runs inside the guard as a
// backstop.

#include <QApplication>

#include <functional>

namespace platform {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    // Shuts the run loop down: threads waiting on the main thread are released with "not run".
    ~Application() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // Sees every event for a main-thread object before Qt delivers it, inside the same pass and
    // guard (the run loop's own callback carriers excepted); answering true consumes the event,
    // and notify answers true. One filter at a time; an empty one removes it. Main thread.
    using EventFilter = std::function<bool(QObject *receiver, QEvent *event)>;
    static void setEventFilter(EventFilter filter);

    // The foundation's terminate handler for whatever escapes outside Qt and the guard: the
    // exception is logged with its stack, then the process aborts. Idempotent.
    static void installTerminateHandler();
};

}  // namespace platform
