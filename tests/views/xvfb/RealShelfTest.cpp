// The shelf on a real X server (run through run-under-xvfb.sh), driven through the server with
// XTEST: clicks, bands with Shift and Control autoscrolling past the window's edge, a click on a
// gap, a double click, arrow keys with their column memory and beeps, a cover dragged into another
// window of this process, and drops of the in-process pointer type from this process (accepted)
// and from a second process (refused).

#include "tools/shelf-fixtures/ShelfScenes.h"

#include "model/ModelRegistration.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/Sound.h"
#include "platform/appkit/DrawingGeometry.h"

#include "ShelfInput.h"

#include <QDrag>
#include <QDropEvent>
#include <QEventLoop>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

using platform::IndexSet;

namespace {

// Replaces the process-wide sound player during a test, so a beep becomes a number that can be
// compared; play() reports success without playing anything.
class BeepCounter : public platform::SoundPlayer {
public:
    int beeps = 0;
    bool play(const QString &) override { return true; }
    void beep() override { ++beeps; }
};

// A window that takes drops and records what arrived.
class DropTarget : public QWidget {
public:
    // Qt sends drag events only to widgets that accept drops, and without an accepted enter event
    // no move or drop would follow.
    DropTarget() { setAcceptDrops(true); }
    QStringList types;
    std::shared_ptr<platform::Object> pointer;
    int drops = 0;

protected:
    void dragEnterEvent(QDragEnterEvent *e) override { e->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent *e) override
    {
        // The event's mime data is only good during the event, so the types and the pointer are
        // copied out here. source() is null for a drag that began in another process.
        const platform::Pasteboard pb(e->mimeData());
        types = pb.types();
        pointer = pb.pointerObject(e->source());
        ++drops;
        e->acceptProposedAction();
    }
};

class RealShelf : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(input.ok()) << "no XTEST on the display";
        // The counter goes in before the stage is built, and the player it replaces is kept for
        // TearDown.
        previous = platform::SoundPlayer::setCurrent(&beeps);
        stage =
            std::make_unique<shelfscenes::Stage>(dir.path() + QStringLiteral("/lib"), 420, 300, true, false, false, 6);
        stage->window->move(40, 40);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(stage->window.get()));
        stage->window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(stage->window.get()));
        // The server sends keys to the active window, and Qt passes them to the focused widget, so
        // the arrow and modifier keys need both steps.
        view()->setFocus();
        controller()->setAvoidsEmptySelection(false);
        controller()->setSelectionIndexes(IndexSet());
        QTest::qWait(50);
    }
    void TearDown() override
    {
        // The stage goes while the counter is still installed. The counter is a member of the
        // fixture, so the earlier player must be back before the fixture is destroyed.
        stage.reset();
        platform::SoundPlayer::setCurrent(previous);
    }
    CoverView *view() const { return stage->view; }
    platform::ArrayController *controller() const { return stage->controller.get(); }
    // Turns a point in the shelf's content into a screen point by taking off the current scroll:
    // content y 500 at scrollY 200 is viewport y 300. The result goes stale once the view scrolls.
    QPoint global(QPointF viewPoint) const
    {
        return view()->viewport()->mapToGlobal((viewPoint - QPointF(0, view()->scrollY())).toPoint());
    }
    // Input comes back from the server asynchronously, so results are polled while events are
    // processed; after five seconds without success this returns false.
    bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 5000); }
    void settle() { QTest::qWait(60); }

    QTemporaryDir dir;
    ShelfInput input;
    BeepCounter beeps;
    platform::SoundPlayer *previous = nullptr;
    std::unique_ptr<shelfscenes::Stage> stage;
};

TEST_F(RealShelf, ClickSelectsAndAClickOnAGapClears)
{
    const CoverLayout &l = view()->layout();
    input.click(global(l.coverRect(3).center()));
    ASSERT_TRUE(waitFor([&] { return controller()->selectionIndexes() == IndexSet(3); }));
    settle();
    // One pixel left of cell 1, at the height of its cover's centre, so the click misses the cell.
    input.click(global(QPointF(l.cell(1).x() - 1, l.coverRect(1).center().y())));
    ASSERT_TRUE(waitFor([&] { return controller()->selectionIndexes().isEmpty(); }));
    // The press clears the selection; the release, which ends the band, may arrive a little later.
    EXPECT_TRUE(waitFor([&] { return platform::isEmptyRect(view()->rubberBandRect()); }));
}

TEST_F(RealShelf, ShiftAndControlBandsAutoscrollPastTheEdge)
{
    const CoverLayout &l = view()->layout();
    controller()->setSelectionIndexes(IndexSet({1, 2}));
    settle();
    // Shift: from the gap before item 4 down past the bottom edge; the band scrolls the view.
    input.keyDown(ShelfInput::Key::Shift);
    // The press has to start off any cover, since pressing on one and moving drags that cover
    // instead of opening a band.
    input.move(global(QPointF(l.cell(4).x() - 1, l.cell(4).y() + 4)));
    input.press();
    settle();
    const QPoint below =
        view()->viewport()->mapToGlobal(QPoint(view()->viewport()->width() / 2, view()->viewport()->height() + 40));
    input.move(below);
    // Only one move is sent, so any scrolling still needed to pass one line height has to happen
    // while the pointer rests below the edge.
    ASSERT_TRUE(waitFor([&] { return view()->scrollY() > l.lineHeight(); }));
    input.release();
    input.keyUp(ShelfInput::Key::Shift);
    ASSERT_TRUE(waitFor([&] { return !view()->isTrackingRubberBand(); }));
    const IndexSet shifted = controller()->selectionIndexes();
    EXPECT_EQ(shifted.first(), 1u);
    // Adding items from 4 on to the starting {1, 2} without item 3 would leave two ranges, so a
    // single one shows that 3 was taken in too.
    EXPECT_EQ(shifted.ranges().size(), 1u);  // one contiguous run from the far end
    EXPECT_GT(shifted.last(), l.endItemOfRow(1));

    // Control over part of the selection deselects it and keeps the rest.
    view()->scrollToY(0);
    settle();
    input.keyDown(ShelfInput::Key::Control);
    // Computed after the return to the top, because global() uses the scroll position of the
    // moment.
    input.move(global(QPointF(l.cell(1).x() - 1, l.cell(1).y() + 2)));
    input.press();
    settle();
    // The band ends two pixels inside cover 2, so a slight overlap must be enough to include it,
    // while item 3 stays outside and selected.
    input.move(global(QPointF(l.coverRect(2).x() + 2, l.coverRect(2).bottom() - 2)));
    settle();
    input.release();
    input.keyUp(ShelfInput::Key::Control);
    ASSERT_TRUE(waitFor([&] { return !view()->isTrackingRubberBand(); }));
    EXPECT_FALSE(controller()->selectionIndexes().contains(1));
    EXPECT_FALSE(controller()->selectionIndexes().contains(2));
    EXPECT_TRUE(controller()->selectionIndexes().contains(3));
}

TEST_F(RealShelf, DoubleClickOpensTheSelection)
{
    const QPoint p = global(view()->layout().coverRect(2).center());
    // Both clicks go to the same point with no wait between them, to stay within the double-click
    // time and distance.
    input.click(p);
    input.click(p);
    ASSERT_TRUE(waitFor([&] { return stage->document.opened == 1; }));
}

TEST_F(RealShelf, ArrowsKeepTheirColumnAndBeepAtTheEnds)
{
    const CoverLayout &l = view()->layout();
    // The search starts in row 1 so that a row lies above, and it relies on the stage holding a
    // LIMusic item from there on.
    std::size_t cassette = l.firstItemOfRow(1);
    while (view()->items()[cassette]->className() != QLatin1String("LIMusic"))
        ++cassette;
    // Taken from the item found, as the search may have run into a later row; the checks below
    // make sure it has a neighbour on both sides.
    const std::size_t row = l.rowOfItem(cassette);
    ASSERT_GE(row, 1u);
    ASSERT_LT(row + 1, l.rowCount());
    controller()->setSelectionIndex(cassette);
    settle();
    input.tap(ShelfInput::Key::Up);
    ASSERT_TRUE(waitFor([&] { return l.rowOfItem(controller()->selectionIndex()) == row - 1; }));
    const std::size_t above = controller()->selectionIndex();
    input.tap(ShelfInput::Key::Down);
    input.tap(ShelfInput::Key::Down);
    ASSERT_TRUE(waitFor([&] { return l.rowOfItem(controller()->selectionIndex()) == row + 1; }));
    // From row 2, for example, the path is 1, 2, 3, 2, 1. Ending on the very same item shows that
    // the column survives the rows passed on the way.
    input.tap(ShelfInput::Key::Up);
    input.tap(ShelfInput::Key::Up);
    ASSERT_TRUE(waitFor([&] { return controller()->selectionIndex() == above; }));

    controller()->setSelectionIndex(0);
    settle();
    input.tap(ShelfInput::Key::Left);
    ASSERT_TRUE(waitFor([&] { return beeps.beeps == 1; }));
    controller()->setSelectionIndexes(IndexSet());
    settle();
    // With nothing selected, Right beeps as well; the counter is not reset, so the second beep
    // makes 2.
    input.tap(ShelfInput::Key::Right);
    ASSERT_TRUE(waitFor([&] { return beeps.beeps == 2; }));
}

TEST_F(RealShelf, ACoverDraggedIntoAnotherWindowCarriesItsIdentifierAndPointer)
{
    DropTarget target;
    target.resize(200, 200);
    target.move(600, 100);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    const QPoint from = global(view()->layout().coverRect(2).center());
    const QPoint to = target.mapToGlobal(QPoint(100, 100));
    input.move(from);
    input.press();
    settle();
    // The drag runs its own loop once it starts; the rest of the gesture comes from timers.
    for (int i = 1; i <= 8; ++i)
        QTimer::singleShot(100 + 40 * i, [&, i] { input.move(from + (to - from) * i / 8); });
    // The moves fire from 140 to 420 ms, the last exactly on the target, so the release comes
    // after the pointer has arrived.
    QTimer::singleShot(600, [&] { input.release(); });
    // The timers are queued before this nudge, because once the drag's own loop is running the
    // test body gets no turn until it ends.
    input.move(from + QPoint(6, 0));
    ASSERT_TRUE(waitFor([&] { return target.drops == 1; }));
    EXPECT_TRUE(target.types.contains(platform::MediaIdentifierPasteboardType));
    // Compares shared pointers, so the very same object must arrive, not an equal copy.
    EXPECT_EQ(target.pointer, view()->items()[2]);
}

TEST_F(RealShelf, APointerDropFromThisProcessIsTakenAndOneFromAnotherIsRefused)
{
    // From a window of this process.
    QWidget source;
    source.resize(80, 80);
    source.move(600, 100);
    source.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));
    auto item = view()->items()[5];
    const QPoint start = source.mapToGlobal(QPoint(40, 40));
    const QPoint to = global(view()->visibleRect().center());
    input.move(start);
    input.press();
    settle();
    // Queued ahead of drag(), which returns only when the gesture is over: moves from 90 to 370
    // ms, release at 500 ms.
    for (int i = 1; i <= 8; ++i)
        QTimer::singleShot(50 + 40 * i, [&, i] { input.move(start + (to - start) * i / 8); });
    QTimer::singleShot(500, [&] { input.release(); });
    auto *data = new QMimeData;
    platform::Pasteboard(data).setPointerObject(item);
    platform::DragHelper().drag(&source, data, QPixmap(), Qt::CopyAction);
    ASSERT_TRUE(waitFor([&] { return stage->document.dropped.size() == 1; }));
    EXPECT_EQ(stage->document.dropped[0], item);

    // From a second process: the same type, refused.
    settle();
    QProcess child;
    // Runs this same executable again; main() sees the flag and goes to dragPointer() instead of
    // the tests.
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--drag-pointer"), QString::number(to.x()), QString::number(to.y())});
    // An event loop rather than a blocking wait, because this process is the drop target and must
    // keep answering the drag while the child runs.
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    // Ends the wait after 30 seconds through the same quit(), so the state check below tells a
    // timeout from a normal finish.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    child.start();
    loop.exec();
    ASSERT_EQ(child.state(), QProcess::NotRunning) << "the dragging program did not finish";
    const QString out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    // An exact match also fails when the child stops early, since it then prints nothing.
    EXPECT_EQ(out, QStringLiteral("action=0")) << QString::fromUtf8(child.readAllStandardError()).toStdString();
    // Still the one item from the first half.
    EXPECT_EQ(stage->document.dropped.size(), 1u);
}

}  // namespace

// The second program: drags one of its own objects by pointer onto the point and reports the
// drop's action (0: refused).
static int dragPointer(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QPoint to(QString::fromLatin1(argv[2]).toInt(), QString::fromLatin1(argv[3]).toInt());
    QWidget source;
    source.resize(80, 80);
    source.move(700, 500);
    source.show();
    if (!QTest::qWaitForWindowExposed(&source))
        return 2;
    ShelfInput input;
    const QPoint start = source.mapToGlobal(QPoint(40, 40));
    input.move(start);
    input.press();
    QTest::qWait(80);
    for (int i = 1; i <= 8; ++i)
        QTimer::singleShot(50 + 40 * i, [&, i] { input.move(start + (to - start) * i / 8); });
    QTimer::singleShot(500, [&] { input.release(); });
    // Held here until the function returns, so the object outlives the drag.
    auto object = std::make_shared<LIBook>();
    auto *data = new QMimeData;
    platform::Pasteboard(data).setPointerObject(object);
    const Qt::DropAction action = platform::DragHelper().drag(&source, data, QPixmap(), Qt::CopyAction);
    std::printf("action=%d\n", int(action));
    std::fflush(stdout);
    return 0;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "This test needs an X server: run it through run-under-xvfb.sh\n");
        return 1;
    }
    // Comes before the application object below, as dragPointer() creates its own and a process
    // may have only one. More than three arguments guarantees that both coordinates are present.
    if (argc > 3 && qstrcmp(argv[1], "--drag-pointer") == 0)
        return dragPointer(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // Done once, before any fixture builds a stage.
    vl::registerModelClasses();
    return RUN_ALL_TESTS();
}
