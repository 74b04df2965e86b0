// The keyboard wedge on a real X server: keystrokes made by the server (XTEST) with its own
// times reach the program's event pass as a scanner's would. Run through run-under-xvfb.sh.

#include "XKeys.h"

#include "barcode/KeyboardWedge.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/Log.h"
#include "shell/LIApplication.h"
#include "shell/LILaunchHooks.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Has the X server make real keystrokes and checks that a fast burst ending in Return turns into
// one code, while short or slow typing reaches the field. The keys go from XKeys through the
// server and the xcb platform to platform::Application and the wedge, then either to the
// scannerSawString hook or to the field, where presses are noted. This runs in real time, so the
// tests wait for a result instead of moving a clock.
class Presses : public QObject {
public:
    QStringList texts;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            texts << static_cast<QKeyEvent *>(event)->text();
        return false;
    }
};

class WedgeOnXServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(keys.ok()) << "no XTEST on the display";
        launchHooks() = {};
        launchHooks().scannerSawString = [this](const QString &code) { codes << code; };
        app = LIApplication::create();
        vl::installKeyboardWedge();
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(&field);
        field.installEventFilter(&presses);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field.setFocus();
        // The server's keystrokes go to whatever has the focus, so no test may begin before the
        // field has it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return field.hasFocus(); }));
    }
    void TearDown() override
    {
        // Runs as well when an assertion ended SetUp early, possibly with no wedge or application
        // object made.
        vl::uninstallKeyboardWedge();
        app.reset();
        launchHooks() = {};
    }

    XKeys keys;
    QWidget window;
    // Declared after the window and so destroyed before it; the window then no longer has it as a
    // child to delete.
    QLineEdit field;
    Presses presses;
    QStringList codes;
    std::shared_ptr<LIApplication> app;
};

}  // namespace

TEST_F(WedgeOnXServer, AScannerBurstBecomesOneCodeAndTypesNothing)
{
    keys.type(QStringLiteral("9780140449136\r"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !codes.isEmpty(); }, 5000)) << qPrintable(presses.texts.join(u','));
    EXPECT_EQ(codes, QStringList{QStringLiteral("9780140449136")});
    // Nothing comes later either.
    QTest::qWait(100);
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_TRUE(presses.texts.isEmpty());
}

TEST_F(WedgeOnXServer, ShortOrSlowKeystrokesAreTypedInOrder)
{
    // Too short for a scan: released at the Return.
    keys.type(QStringLiteral("12345\r"), 1);
    // Five digits and Return make six presses. Waiting for them keeps the slow keys apart from
    // this burst.
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses.texts.size() == 6; }, 5000));
    // Slow typing: each key released on its own.
    keys.type(QStringLiteral("678"), 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses.texts.size() == 9; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(field.text(), QStringLiteral("12345678"));
    EXPECT_EQ(presses.texts, (QStringList{"1", "2", "3", "4", "5", "\r", "6", "7", "8"}));
    EXPECT_TRUE(codes.isEmpty());
}

int main(int argc, char **argv)
{
    platform::setLogSink([](const QString &line) { std::fprintf(stderr, "log: %s\n", qPrintable(line)); });
    // Checked before the application is built, since Qt aborts the process when it cannot start
    // its platform plugin.
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "This test needs an X server: run it through run-under-xvfb.sh\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Built after InitGoogleTest has taken its own flags out of argv, and before the tests run, as
    // the fixture holds widgets.
    platform::Application application(argc, argv);
    return RUN_ALL_TESTS();
}
