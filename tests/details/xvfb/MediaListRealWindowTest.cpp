// The media list on a real X server (run through run-under-xvfb.sh, with the detail panes' real
// window tests): a row's cover dragged through the server onto a shelf in another window of this
// process reaches the shelf's document with that very item.

#include "tools/shelf-fixtures/ShelfScenes.h"

#include "details/LIShowMediaControl.h"
#include "model/LIBook.h"

#include "../../views/xvfb/ShelfInput.h"

#include <QDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using platform::Value;

namespace {

// Drags a cover out of a media list onto a shelf in a second window and checks that the shelf's
// document receives the same item. The fixture gives a subject book three similar books, and the
// list control shows them through a binding on the controller's selection. The test presses on a
// cover and leaves the rest of the gesture to timers that are set before the drag starts, because
// the drag blocks the code that began it.
class RealMediaList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(input.ok());
        stage = std::make_unique<shelfscenes::Stage>(QDir::homePath() + QStringLiteral("/Media List Shelf"), 380, 330,
                                                     false, false);
        subject->takeStoredValueForKey(Value(QStringLiteral("Subject")), QStringLiteral("title"));
        platform::ValueArray list;
        for (const char *title : {"First result", "Second result", "Third result"}) {
            auto m = std::make_shared<LIBook>();
            m->takeStoredValueForKey(Value(QString::fromLatin1(title)), QStringLiteral("title"));
            // The parent is passed as a raw pointer; the fixture holds the subject for the whole
            // test.
            m->setParentMedium(subject.get());
            results.push_back(m);
            list.push_back(Value(std::static_pointer_cast<platform::Object>(m)));
        }
        subject->takeStoredValueForKey(Value(list), QStringLiteral("similarProducts"));
        controller->setContent(Value(platform::ValueArray{Value(std::static_pointer_cast<platform::Object>(subject))}));
        controller->setSelectionIndex(0);
        window = std::make_unique<QWidget>();
        window->resize(320, 260);
        window->move(600, 100);
        // The window is the control's parent and deletes it, so the pointer must not be used after
        // TearDown resets the window.
        control = new LIShowMediaControl(window.get(), false);
        control->setMaximumWidth(320);
        control->bindValue(controller, QStringLiteral("selection.similarProducts"));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(stage->window.get()));
    }
    void TearDown() override
    {
        window.reset();
        stage.reset();
    }
    bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 5000); }
    // Keeps the event loop running for 60 ms, so that Qt can take in the press before the pointer
    // moves.
    void settle() { QTest::qWait(60); }

    ShelfInput input;
    std::unique_ptr<shelfscenes::Stage> stage;
    std::shared_ptr<LIMedia> subject = std::make_shared<LIBook>();
    std::vector<std::shared_ptr<LIMedia>> results;
    std::shared_ptr<platform::ArrayController> controller = std::make_shared<platform::ArrayController>();
    std::unique_ptr<QWidget> window;
    LIShowMediaControl *control = nullptr;
};

TEST_F(RealMediaList, ACoverDraggedOntoAShelfReachesItsDocumentWithThatItem)
{
    ASSERT_EQ(control->displayedMedia().size(), 3u);
    const QPoint from = control->mapToGlobal(control->frameRectsForMediumAtIndex(1).image.center().toPoint());
    const QPoint to = stage->view->viewport()->mapToGlobal(stage->view->viewport()->rect().center());
    input.move(from);
    input.press();
    settle();
    // The drag runs its own loop once it starts; the rest of the gesture comes from timers.
    for (int i = 1; i <= 8; ++i)
        QTimer::singleShot(100 + 40 * i, [&, i] { input.move(from + (to - from) * i / 8); });
    // The moves run from 140 ms (100 + 40) to 420 ms (100 + 320), so the release comes 180 ms
    // after the pointer has arrived on the shelf.
    QTimer::singleShot(600, [&] { input.release(); });
    input.move(from + QPoint(6, 0));
    ASSERT_TRUE(waitFor([&] { return stage->document.dropped.size() == 1; }));
    // The drag began on the frame at index 1, so the very object created second must arrive, not a
    // copy.
    EXPECT_EQ(stage->document.dropped.front(), results[1]);
}

}  // namespace
