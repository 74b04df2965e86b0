/*
 * Runs test code inside the platform's application object and looks at what surrounds each piece
 * of work: where an exception ends up and how undo registrations are grouped. A Receiver carries a
 * std::function into QObject::event, so a test chooses what happens during
 * QCoreApplication::sendEvent. The run-loop test schedules callbacks in three ways and pumps until
 * both have run. The application instance, the uncaught-exception handler and the main run loop
 * are shared by the whole process.
 */
#include "platform/appkit/Application.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "support/TestClock.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

// Makes QCoreApplication::instance() the platform's own class, which the first test asserts before
// relying on it. Qt keeps using argc and argv, so both must outlive the application.
QApplication *vltestCreateApplication(int &argc, char **argv)
{
    return new platform::Application(argc, argv);
}

namespace {

class Receiver : public QObject {
public:
    std::function<void()> onEvent;
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User && onEvent) {
            onEvent();
            return true;
        }
        return QObject::event(e);
    }
};

}  // namespace

TEST(Application, AnExceptionFromAnEventHandlerGoesToTheHandlerNotThroughQt)
{
    ASSERT_NE(dynamic_cast<platform::Application *>(QCoreApplication::instance()), nullptr);
    QString reported;
    // The handler captures the local string by reference, so it has to be removed before the test
    // returns.
    platform::setUncaughtExceptionHandler([&](const platform::Exception &e) { reported = e.reason(); });
    Receiver r;
    r.onEvent = [] { throw platform::Exception(platform::GenericException, QStringLiteral("boom")); };
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&r, &e);
    EXPECT_EQ(reported, QStringLiteral("boom"));

    // The handler takes a platform::Exception, so a plain standard exception must reach it
    // converted, with its what() text as the reason.
    r.onEvent = [] { throw std::runtime_error("std boom"); };
    QCoreApplication::sendEvent(&r, &e);
    EXPECT_EQ(reported, QStringLiteral("std boom"));
    platform::setUncaughtExceptionHandler(nullptr);
}

TEST(Application, EachDeliveredEventIsOneUndoGroup)
{
    platform::UndoManager undo;
    int value = 0;
    Receiver r;
    r.onEvent = [&] {
        // Two registrations inside one event: one group.
        for (int i = 0; i < 2; ++i) {
            ++value;
            undo.registerUndo(nullptr, [&] { --value; });
        }
    };
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&r, &e);
    QCoreApplication::sendEvent(&r, &e);
    // Two events with two increments each give 4. One undo runs both inverses of the second
    // event's group, which leaves 2.
    EXPECT_EQ(value, 4);
    EXPECT_EQ(undo.undoCount(), 2);
    undo.undo();
    EXPECT_EQ(value, 2);
}

// Regression, issue 10: on the real clock, under the program's application object, every
// run-loop callback is a pass of its own even when several run inside one Qt event: each
// makes its own undo group.
TEST(Application, EachRunLoopCallbackIsItsOwnPassOnTheRealClock)
{
    using platform::RunLoop;
    RunLoop &loop = RunLoop::main();
    loop.useRealClock();

    struct Case {
        const char *name;
        // The recorder is passed on by value and copied into each callback, because the callbacks
        // run after scheduleTwo has returned.
        std::function<void(std::function<void(const QString &)>)> scheduleTwo;
    };
    const std::vector<Case> cases = {
        {"delayed calls made in one pass",
         [&](auto change) {
             vltest::inPass([&] {
                 loop.later([=] { change("A"); });
                 loop.later([=] { change("B"); });
             });
         }},
        {"calls sent from a worker",
         [](auto change) {
             std::thread worker([=] {
                 RunLoop::runOnMain([=] { change("A"); });
                 RunLoop::runOnMain([=] { change("B"); });
             });
             // Joining before the main loop is pumped means both calls are already queued when it
             // next runs.
             worker.join();
         }},
        {"timers falling due together",
         [&](auto change) {
             loop.after(0.05, nullptr, QString(), [=] { change("A"); });
             loop.after(0.05, nullptr, QString(), [=] { change("B"); });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::UndoManager undo;
        QStringList done;
        c.scheduleTwo([&](const QString &name) {
            undo.registerUndo(nullptr, [] {});
            undo.setActionName(name);
            done << name;
        });
        ASSERT_TRUE(vltest::pumpUntil([&] { return done.size() == 2; }, 10));
        // Had the two callbacks shared a group, the count would be 1 and no action named A would
        // be left after the undo.
        EXPECT_EQ(undo.undoCount(), 2);
        EXPECT_EQ(undo.undoActionName(), QStringLiteral("B"));
        undo.undo();
        EXPECT_EQ(undo.undoActionName(), QStringLiteral("A"));
    }
}
