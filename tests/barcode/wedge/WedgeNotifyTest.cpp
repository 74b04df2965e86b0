// The wedge inside the program's event pass: key events sent to a window with a text field go
// through the real notify; the application object hands scans to a recording document.

#include "WedgeEvents.h"

#include "barcode/KeyboardWedge.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "shell/LIApplication.h"
#include "shell/LILaunchHooks.h"
#include "support/FakeUsbKeyboards.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace wedgetest;

// Sends key events to the window handle and checks what the wedge lets through to the text field
// and what it hands over as a scan. The application made here is platform::Application, so
// sendEvent runs its notify, where the wedge sits in front of the window. Keys let through are
// noted by the recorder on the field; a scan arrives in the fixture's codes through the
// scannerSawString hook. Time comes from the run loop's advance and the timestamps on the events,
// and play keeps the two in step.
QApplication *vltestCreateApplication(int &argc, char **argv)
{
    return new platform::Application(argc, argv);
}

namespace {

// What reaches the text field: "p7" for a press of "7", "r7" for its release, "\r" as "R".
class KeyRecorder : public QObject {
public:
    QStringList seen;
    // Returning false lets the event go on to the field, so the recorded keys are also typed
    // there.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            seen << describe(event->type() == QEvent::KeyPress, static_cast<QKeyEvent *>(event)->text());
        return false;
    }
    static QString describe(bool press, const QString &text)
    {
        return QLatin1String(press ? "p" : "r") + (text == u"\r" ? QStringLiteral("R") : text);
    }
};

// Needs a non-empty text that starts with a digit, a letter a to z or a line end. "7" gives Key_0
// + 7 and "c" gives Key_A + 2.
int keyFor(const QString &text)
{
    const QChar c = text.at(0);
    if (c == u'\r' || c == u'\n')
        return Qt::Key_Return;
    if (c.isDigit())
        return Qt::Key_0 + c.digitValue();
    return Qt::Key_A + (c.toLower().unicode() - u'a');
}

class WedgeThroughNotify : public ::testing::Test {
protected:
    void SetUp() override
    {
        launchHooks() = {};
        launchHooks().scannerSawString = [this](const QString &code) {
            codes << code;
            // The document's undo group for the new item needs the event's pass around it.
            passDepths << platform::RunLoop::main().passDepth();
        };
        app = LIApplication::create();
        vl::installKeyboardWedge(vltest::FakeUsbKeyboardWatcher::factory(usb));
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        field = new QLineEdit;
        layout->addWidget(field);
        window->show();
        window->activateWindow();
        field->setFocus();
        // Lets the showing and activation take effect before keys are sent, since the window
        // passes them to its focus widget.
        QCoreApplication::processEvents();
        field->installEventFilter(&recorder);
    }

    void TearDown() override
    {
        vl::uninstallKeyboardWedge();
        window.reset();
        app.reset();
        launchHooks() = {};
    }

    void send(QEvent::Type type, int key, const QString &text, Qt::KeyboardModifiers modifiers, int64_t ms)
    {
        // The event lives only for this call, so keys held past it cannot rely on this object.
        QKeyEvent event(type, key, modifiers, text);
        event.setTimestamp(quint64(ms));
        QCoreApplication::sendEvent(window->windowHandle(), &event);
    }

    // Sends the keys on the test clock: time moves to each event's millisecond before it is
    // sent, and a timeout lets the release timer run.
    void play(const Keys &keys, Qt::KeyboardModifiers whenModified = Qt::ShiftModifier)
    {
        auto &loop = platform::RunLoop::main();
        for (const Key &k : keys) {
            if (k.kind == Key::Timeout) {
                // 25 ms is past the release timer's 20, so what is held goes out.
                loop.advance(0.025);
                clockMs += 25;
                continue;
            }
            if (k.ms > clockMs) {
                // The release timer can run here, before the next key is sent. With a press at 0
                // and its release at 30, this advances 0.03 s and the held press goes out at 20.
                loop.advance(double(k.ms - clockMs) / 1000.0);
                clockMs = k.ms;
            }
            send(k.kind == Key::Press ? QEvent::KeyPress : QEvent::KeyRelease, keyFor(k.text), k.text,
                 k.modifiers ? whenModified : Qt::NoModifier, k.ms);
        }
    }

    static QStringList described(const Keys &keys)
    {
        QStringList out;
        for (const Key &k : keys)
            if (k.kind != Key::Timeout)
                out << KeyRecorder::describe(k.kind == Key::Press, k.text);
        return out;
    }

    QStringList codes;
    QList<int> passDepths;
    std::shared_ptr<LIApplication> app;
    // Left empty: these tests attach no keyboard and do not finish launching, so the wedge works
    // on key events alone.
    std::shared_ptr<vltest::FakeUsbKeyboardWatcher::Script> usb =
        std::make_shared<vltest::FakeUsbKeyboardWatcher::Script>();
    std::unique_ptr<QWidget> window;
    // Belongs to the window through its layout, so it is valid only as long as the window is.
    QLineEdit *field = nullptr;
    KeyRecorder recorder;
    // How far play has moved the run loop. Only differences count, so a test may set it back to 0
    // between runs.
    int64_t clockMs = 0;
};

}  // namespace

TEST_F(WedgeThroughNotify, AScanReachesNoWindowAndGivesTheApplicationItsDigits)
{
    play(scanned(QStringLiteral("9780140449136")));
    EXPECT_EQ(codes, QStringList{QStringLiteral("9780140449136")});
    // The hook ran once, inside exactly one pass of the run loop.
    EXPECT_EQ(passDepths, QList<int>{1});
    EXPECT_TRUE(recorder.seen.isEmpty());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(vl::installedKeyboardWedge()->heldCount(), 0);
    // Nothing is left for the release timer.
    platform::RunLoop::main().advance(1.0);
    EXPECT_TRUE(recorder.seen.isEmpty());
}

TEST_F(WedgeThroughNotify, KeysThatMakeNoScanReachTheFieldOnceInOrder)
{
    const Keys overlapping = {{Key::Press, "1", 0},
                              {Key::Press, "2", 5},
                              {Key::Release, "1", 10},
                              {Key::Release, "2", 15}};
    Keys gapped = typed(QStringLiteral("1234567"), 0, 10);
    // The seventh release is at 130 ms and the next press at 160. That leaves 7 digits before the
    // gap and 6 with Return after it, neither enough for a scan.
    gapped = gapped + typed(QStringLiteral("890123\r"), endOf(gapped) + 30, 10);
    struct Case {
        const char *name;
        Keys keys;
        Qt::KeyboardModifiers modifiers;
        QString fieldText;
    };
    // Return reaches the field and is recorded, but a line edit adds no text for it. The keypad
    // row has the digits, Return and speed of a scan; the modifier on its keys is what keeps it
    // from being one.
    const std::vector<Case> cases = {
        {"ten digits and Return", scanned(QStringLiteral("1234567890"), 0), Qt::NoModifier,
         QStringLiteral("1234567890")},
        {"digits 30 ms apart, each released by the timer", typed(QStringLiteral("4567"), 0, 30), Qt::NoModifier,
         QStringLiteral("4567")},
        {"a burst without Return", typed(QStringLiteral("123"), 0, 5) + timeout(), Qt::NoModifier,
         QStringLiteral("123")},
        {"a burst broken by a 30 ms gap", gapped, Qt::NoModifier, QStringLiteral("1234567890123")},
        {"digits with Shift", typed(QStringLiteral("12"), 0, 2, true), Qt::ShiftModifier, QStringLiteral("12")},
        {"keypad digits", typed(QStringLiteral("9780140449136\r"), 0, 2, true), Qt::KeypadModifier,
         QStringLiteral("9780140449136")},
        {"overlapping presses", overlapping, Qt::NoModifier, QStringLiteral("12")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        field->clear();
        recorder.seen.clear();
        // The event times start at 0 again. The codes are not cleared, as no case may add one.
        clockMs = 0;
        play(c.keys, c.modifiers);
        // Whatever is still held goes out when the timer runs.
        platform::RunLoop::main().advance(0.025);
        EXPECT_EQ(recorder.seen, described(c.keys));
        EXPECT_EQ(field->text(), c.fieldText);
        EXPECT_TRUE(codes.isEmpty());
    }
}

TEST_F(WedgeThroughNotify, HeldKeysComeOutBeforeTheKeyThatReleasesThem)
{
    Keys keys = typed(QStringLiteral("12"), 0, 5);
    // The last release is at 15 ms, so this press comes 10 ms later, before the timer would run.
    // The letter itself lets the held keys go.
    keys.push_back({Key::Press, "a", 25});
    play(keys);
    EXPECT_EQ(recorder.seen, (QStringList{"p1", "r1", "p2", "r2", "pa"}));
    EXPECT_EQ(field->text(), QStringLiteral("12a"));
}

TEST_F(WedgeThroughNotify, ModifierKeysPostTheirStateAndPassOn)
{
    std::vector<platform::Notification> posted;
    auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        LIApplicationEventModifierFlagsChangedNotification, nullptr,
        [&](const platform::Notification &n) { posted.push_back(n); });
    // A digit is held; the modifier key leaves it held.
    play(typed(QStringLiteral("5"), 0, 2));
    // Sent without play, so the clock stays put and the digit is not timed out. The event's own
    // modifiers leave out the key being pressed and still include the one being released, while
    // the posted flags give the state after the event: Alt, then none.
    send(QEvent::KeyPress, Qt::Key_Alt, {}, Qt::NoModifier, 6);
    send(QEvent::KeyRelease, Qt::Key_Alt, {}, Qt::AltModifier, 8);
    EXPECT_EQ(vl::installedKeyboardWedge()->heldCount(), 2);

    ASSERT_EQ(posted.size(), 2u);
    const auto event = [&](int i, const char *key) {
        return posted[i]
            .userInfo.value(LIApplicationEventModifierFlagsChangedNotificationUserInfoEventKey)
            .dictionary()
            .value(QString::fromLatin1(key));
    };
    EXPECT_EQ(posted[0].sender, app.get());
    EXPECT_EQ(event(0, "type").toString(), QStringLiteral("keyDown"));
    EXPECT_EQ(event(0, "key").toInt(), int(Qt::Key_Alt));
    EXPECT_EQ(event(0, "modifierFlags").toInt(), int(Qt::AltModifier));
    EXPECT_EQ(event(1, "type").toString(), QStringLiteral("keyUp"));
    EXPECT_EQ(event(1, "modifierFlags").toInt(), 0);
    // The modifier key itself reaches the field; the held digit follows when the timer runs.
    EXPECT_EQ(recorder.seen, (QStringList{"p", "r"}));
    platform::RunLoop::main().advance(0.025);
    EXPECT_EQ(recorder.seen, (QStringList{"p", "r", "p5", "r5"}));
}

TEST_F(WedgeThroughNotify, KeysHeldForAClosedWindowGoToTheFocusWindow)
{
    play(typed(QStringLiteral("42"), 0, 5));
    ASSERT_EQ(vl::installedKeyboardWedge()->heldCount(), 4);
    // The held keys were sent to this window, so their target is gone by the time the timer runs.
    // The field pointer goes with it.
    window.reset();
    QWidget other;
    auto *otherField = new QLineEdit(&other);
    other.show();
    other.activateWindow();
    otherField->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QGuiApplication::focusWindow(), other.windowHandle());
    platform::RunLoop::main().advance(0.025);
    EXPECT_EQ(otherField->text(), QStringLiteral("42"));
    EXPECT_EQ(vl::installedKeyboardWedge()->heldCount(), 0);
}
