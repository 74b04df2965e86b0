#pragma once

// Every timer, delayed call and "now" of the program goes through here. In the program it is
// driven by Qt's event loop; in tests by a test clock that the test advances, so that a
// 420-second rule runs in microseconds. Each callback is one pass of the run loop: it runs
// inside the guard, and the undo manager's automatic group closes when it returns.

#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace platform {

using Callback = std::function<void()>;

class RunLoop {
public:
    // The main thread's run loop. Never destroyed.
    static RunLoop &main();

    // Wall clock: seconds since 1 January 2001 00:00 UTC.
    double now() const;
    // Monotonic seconds, for durations and request spacing. Safe on any thread.
    double monotonic() const;

    // A delayed call, cancellable by owner and tag (the platform's cancel by target, selector
    // and argument). The call keeps keepAlive (its target and captures) until it runs or is
    // cancelled. defaultModeOnly: held while a modal dialog of the presenter is open.
    // Scheduling, cancelling and asking may happen on any thread; callbacks run on the main one.
    void after(double delay, const void *owner, const QString &tag, Callback fn, std::shared_ptr<void> keepAlive = {},
               bool defaultModeOnly = false);
    void cancel(const void *owner, const QString &tag);
    void cancelAll(const void *owner);
    bool isPending(const void *owner, const QString &tag) const;
    // Delay 0: the next pass, first in first out, after pending events.
    void later(Callback fn);

    // Any thread, never waits, first in first out.
    static void runOnMain(Callback fn);
    // Inline on the main thread (an exception then reaches the caller); elsewhere blocks until it
    // ran on the main thread. Answers false when it was not run (the program is shutting down,
    // or the test clock dropped it).
    static bool runOnMainAndWait(Callback fn);
    static bool isMainThread();

    // End of the program: every waiting runOnMainAndWait is released with false, pending calls
    // are dropped, and nothing is scheduled or run any more. Main thread. Switching clocks
    // (tests) revives the run loop.
    void shutDown();
    bool isShutDown() const;

    // Modal dialogs of the presenter mark the run loop; default-mode calls wait until the
    // outermost one closes. An unbalanced endModal is ignored.
    void beginModal();
    void endModal();
    bool isModal() const;

    // Runs fn as one pass inside the guard. Main thread.
    void runAsPass(const Callback &fn);

    // The Qt objects that carry the run loop's callbacks (its timer, its wake-ups for posted
    // calls). One of their events may carry several callbacks, and each callback is a pass of
    // its own: whoever wraps Qt's event delivery in a pass leaves these events out.
    bool carriesCallbacks(const QObject *receiver) const;

    // Passes: the undo manager (and anything else that groups work per event) hears when the
    // outermost pass ends. Wrap external entry points (Qt event delivery) with enterPass/leavePass.
    void enterPass();
    void leavePass();
    int passDepth() const;
    // Called at the end of every outermost pass, in registration order, each inside the guard.
    int addPassEndObserver(Callback fn);
    void removePassEndObserver(int id);
    // Work that needs a pass end was done outside any pass (start-up code, a test's body): the
    // observers then also run before the next outermost pass begins, as the loop turns.
    void noteWorkOutsidePass();

    // ---- test clock ----
    // Switches to the test clock, starting at the given wall time; monotonic starts at 0.
    void useTestClock(double startNow = 0);
    // Back to Qt's clock and timers; drops every pending call. Both switches also drop waiting
    // main-thread calls (their waiters get false) and forget any modal state left open.
    void useRealClock();
    bool usesTestClock() const;
    // Moves the test clock forward, firing every call that falls due, in due order (ties in
    // scheduling order), including those scheduled inside the window; each is one pass.
    void advance(double seconds);
    // Drains the delay-0 calls and main-thread calls (repeatedly, until none is left).
    // Both count as the loop turning for work done outside any pass (see noteWorkOutsidePass).
    void runPending();
    // How many delayed calls and timers wait (held ones included).
    int pendingCount() const;

    struct Impl;

private:
    friend class Timer;
    RunLoop();
    std::unique_ptr<Impl> d;
};

// A repeating or one-shot timer on the main run loop; stops when destroyed. Restartable.
class Timer {
public:
    Timer();
    ~Timer();
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    void start(double interval, bool repeats, Callback fn, bool defaultModeOnly = false);
    // Starts again from now with the same interval and callback.
    void restart();
    void stop();
    bool isActive() const;
    double interval() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace platform
