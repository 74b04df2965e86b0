#include "platform/appkit/Application.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/UndoManager.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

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
    platform::setUncaughtExceptionHandler([&](const platform::Exception &e) { reported = e.reason(); });
    Receiver r;
    r.onEvent = [] { throw platform::Exception(platform::GenericException, QStringLiteral("boom")); };
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&r, &e);
    EXPECT_EQ(reported, QStringLiteral("boom"));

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
    EXPECT_EQ(value, 4);
    EXPECT_EQ(undo.undoCount(), 2);
    undo.undo();
    EXPECT_EQ(value, 2);
}
