// The library window's set-up: its outlets and steps, the bottom bar under the scanner flags,
// the split views' limits and stored sizes, the stored frame, and type-to-select.

#include "WindowFixture.h"

#include "shell/LIApplication.h"
#include "shell/LIApplicationDelegateServices.h"
#include "shell/LIWindowLayout.h"

#include "details/VQDetailTextField.h"
#include "platform/appkit/ActionDispatch.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/UserDefaults.h"
#include "views/CoverView.h"
#include "views/MetalChrome.h"
#include "views/SmallControls.h"
#include "views/Tables.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

using platform::Value;

namespace {

// Keys under which the window stores the source list's width and the height of the borrowers'
// table.
const QString kWidth = LibraryDocument::LICategoriesColumnWidthPreference;
const QString kHeight = LibraryDocument::LIUsersTableHeightPreference;

class LibraryWindowTest : public WindowFixture {
protected:
    // The width of 131 is registered as a default, not stored as a user's value. Tests can
    // therefore tell a first run, where hasUserValue is false, from one in which a divider was
    // moved.
    void SetUp() override
    {
        WindowFixture::SetUp();
        platform::UserDefaults::standard().registerDefaults({{kWidth, Value(131.0f)}});
    }
    // The load hook is global. It is removed here as well as in the test that sets it, so that a
    // failed assertion there does not leave the next test with a missing outlet.
    void TearDown() override
    {
        platform::WindowResources::setLoadHook(nullptr);
        WindowFixture::TearDown();
    }
    static QKeyEvent key(int code, const QString &text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return QKeyEvent(QEvent::KeyPress, code, modifiers, text);
    }
    // Hands the letters straight to the document and not to a focused widget. It takes letters
    // from A to Z in either case. A failed ASSERT ends just this helper, and the calling test goes
    // on.
    void type(const QString &text)
    {
        for (QChar c : text) {
            // The key code comes from the upper-case letter and the text keeps the case as typed:
            // "P" is 15 past "A", which gives Qt::Key_P with the text "P".
            QKeyEvent event = key(Qt::Key_A + (c.toUpper().unicode() - 'A'), QString(c));
            ASSERT_TRUE(document->wantsKeyDown(event));
            document->keyDown(event);
        }
    }
};

}  // namespace

TEST_F(LibraryWindowTest, EachMissingOutletStopsTheSetUpNamingIt)
{
    const QStringList outlets = {"openPanelAccessoryView",
                                 "categoriesFromItemsSplitView",
                                 "categoriesArrayController",
                                 "categoryHeaderView",
                                 "categoryTable",
                                 "categoriesFromUsersSplitView",
                                 "usersArrayController",
                                 "userHeaderView",
                                 "userTable",
                                 "modeMatrixForTableView",
                                 "modeMatrixForCoverView",
                                 "coverView",
                                 "itemCoversHeaderView",
                                 "categoryItemsArrayController",
                                 "itemsSearchingArrayController",
                                 "itemTableViewScrollView",
                                 "itemTable",
                                 "plusButton",
                                 "videoButton",
                                 "bluetoothButton",
                                 "actionPopUpButton",
                                 "filterFieldContainingView",
                                 "filterField",
                                 "sizeSliderContainingView",
                                 "sizeSlider",
                                 "detailsView"};
    // One outlet is taken away per round, so every entry has to be checked by the set-up on its
    // own account.
    for (const QString &name : outlets) {
        SCOPED_TRACE(name.toStdString());
        // The hook changes the outlet table before the document sees it. The name is captured by
        // value, because the hook stays installed beyond this statement.
        platform::WindowResources::setLoadHook([name](const QString &, QWidget *, platform::OutletTable &table) {
            // Widgets and controllers are kept in the table as different kinds, so the outlet is
            // emptied with a null of its own kind. The casts pick the matching overload of set.
            if (table.qobject(name))
                table.set(name, static_cast<QObject *>(nullptr));
            else
                table.set(name, std::shared_ptr<platform::Object>());
        });
        // A new controller for every round, since each one has to load the window from the
        // beginning.
        auto controller = std::make_shared<platform::WindowController>(document->windowNibName(), document.get());
        controller->setDocument(document.get());
        bool raised = false;
        try {
            // Asking for the window loads it and runs the set-up, so the exception comes out of
            // this call.
            controller->window();
        } catch (const platform::Exception &e) {
            raised = true;
            // Compared as a whole, so a report that named further outlets beside the missing one
            // would fail too.
            EXPECT_EQ(e.name(), platform::InternalInconsistencyException);
            EXPECT_EQ(e.reason(), QStringLiteral("LibraryDocument: nib hooked up wrong"));
            EXPECT_EQ(e.userInfo().value(QStringLiteral("missingOutlets")).toString(), name);
        }
        EXPECT_TRUE(raised);
        // A set-up that stopped half way must not leave parts behind that other code could take
        // for a working window.
        EXPECT_EQ(document->windowParts(), nullptr);
    }
    // With every outlet in place the set-up runs through.
    platform::WindowResources::setLoadHook(nullptr);
    ASSERT_TRUE(openWindow());
    EXPECT_NE(document->windowParts(), nullptr);
}

TEST_F(LibraryWindowTest, TheSetUpRunsItsSeventeenStepsInOrder)
{
    item(QStringLiteral("Only Book"));
    select({books()});
    // The selection is emptied so that an item found selected at step 15 was selected by the
    // set-up itself.
    document->itemsSearchingArrayController()->setSelectionIndexes({});
    QStringList trace;
    const auto &searching = document->itemsSearchingArrayController();
    // The callback is called as a step starts, so what it reads is the work of the steps before
    // it.
    document->windowSetupTrace = [&](int step) {
        trace << QString::number(step);
        // What the earlier steps left behind, seen as each step starts.
        if (step == 4 && document->windowParts())
            trace << QStringLiteral("titles:") + QString(parts().categoryHeaderView->title()) + u'/' +
                    parts().userHeaderView->title();
        // Nothing was selected before the window opened, so a count of 1 here means the selection
        // was made earlier in the set-up.
        if (step == 15)
            trace << QStringLiteral("selected:%1").arg(searching->selectionIndexes().count());
        // The window is already on screen when the last step starts. The start sheet, if there is
        // one, therefore has a visible window to belong to.
        if (step == 17)
            trace << QStringLiteral("shown:%1").arg(parts().window->isVisible());
    };
    // The library has a book in it, so "sheet" must not turn up in the first trace.
    documentHooks().showStartLibrarySheet = [&](LibraryDocument &, QWidget *) { trace << QStringLiteral("sheet"); };
    openWindow();
    // Joined into one string, so that a failure prints the whole order and not just the first
    // place that differs.
    EXPECT_EQ(trace.join(u' '),
              QStringLiteral("1 2 3 4 titles:Collections/Borrowers 5 6 7 8 9 10 11 12 13 14 15 "
                             "selected:1 16 17 shown:1"));
    // The list's rows, its header carrying the switch, the empty menu of the item views.
    EXPECT_EQ(parts().itemTable->verticalHeader()->defaultSectionSize(), 17);
    EXPECT_TRUE(qobject_cast<VQMetalTableHeaderView *>(parts().itemTable->horizontalHeader()));
    // The column menu's corner sits above the scroller, as high as the header.
    const QWidgetList above = parts().itemTable->scrollBarWidgets(Qt::AlignTop);
    // Stops here if there is not exactly one widget, since front() below needs it.
    ASSERT_EQ(above.size(), 1);
    EXPECT_TRUE(qobject_cast<LIColumnSelectingCornerView *>(above.front()));
    EXPECT_EQ(above.front()->height(), 18);
    ASSERT_TRUE(parts().itemViewsMenu);
    EXPECT_TRUE(parts().itemViewsMenu->actions().isEmpty());
    EXPECT_TRUE(parts().modeMatrixForCoverView->ignoresMultiClick());

    // An empty library asks for the start sheet as the last step.
    trace.clear();
    relaunch();
    // Goes through a copy of the items, because each removal changes the library's own list while
    // the loop is running.
    for (const auto &m : std::vector<std::shared_ptr<LIMedia>>(library->items()))
        vltest::inPass([&] { library->removeObjectsFromItemsInArray({m}); });
    // The callback belongs to the document, and the relaunch put a new document in place of the
    // one that had it.
    document->windowSetupTrace = [&](int step) { trace << QString::number(step); };
    documentHooks().showStartLibrarySheet = [&](LibraryDocument &, QWidget *) { trace << QStringLiteral("sheet"); };
    openWindow();
    // The first fifteen entries are the steps 1 to 15, so mid(15) begins with step 16. The sheet
    // has to come after 17 and not within an earlier step.
    EXPECT_EQ(trace.mid(15), (QStringList{"16", "17", "sheet"}));
}

TEST_F(LibraryWindowTest, TheBottomBarPacksTheButtonsThatThePresentScannersNeed)
{
    std::shared_ptr<LIApplication> application = LIApplication::create();
    relaunch();  // the document observes the application made before it
    openWindow();
    const LIWindowParts &w = parts();
    // The four places of the button row from left to right: the add button, the camera, Bluetooth
    // and the action button. A hidden button gives up its place, and the action button moves left
    // into the first free one.
    const std::array<QRect, 4> frames = document->middleButtonFrames();
    ASSERT_EQ(frames[0], w.plusButton->geometry());
    // The slider does not move with the buttons, so its left edge is the fixed end of the search
    // field.
    const int sliderLeft = w.sizeSliderContainingView->x();

    // actionSlot is an index into frames. It is 1 plus the number of scanner buttons shown: 1 with
    // none, 2 with the camera, 3 with both.
    struct Row {
        const char *name;
        bool camera, paired, bluetooth;
        int actionSlot;
        bool videoShown, bluetoothShown;
    };
    // The order matters, since each row starts from what the row before left. The last one repeats
    // the first to show that buttons which came also go again. A paired scanner without Bluetooth
    // gets no button.
    const Row rows[] = {
        {"none", false, false, false, 1, false, false},
        {"camera", true, false, false, 2, true, false},
        {"paired, Bluetooth off", false, true, false, 1, false, false},
        {"camera and Bluetooth", true, true, true, 3, true, true},
        {"none again", false, false, false, 1, false, false},
    };
    // One window, the flags changed under it.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        application->setFlag(QStringLiteral("sequenceGrabberIsAvailable"), row.camera);
        application->setFlag(QStringLiteral("bluetoothScannerIsPaired"), row.paired);
        application->setFlag(QStringLiteral("bluetoothIsAvailable"), row.bluetooth);
        EXPECT_EQ(w.actionPopUpButton->pos(), frames[std::size_t(row.actionSlot)].topLeft());
        // isVisibleTo asks whether the button would show inside its window, so the answer does not
        // depend on the window itself being on screen.
        EXPECT_EQ(w.videoButton->isVisibleTo(w.window), row.videoShown);
        EXPECT_EQ(w.bluetoothButton->isVisibleTo(w.window), row.bluetoothShown);
        // A hidden button's position means nothing, so it is checked just when the button is
        // shown.
        if (row.videoShown) {
            EXPECT_EQ(w.videoButton->pos(), frames[1].topLeft());
        }
        if (row.bluetoothShown) {
            EXPECT_EQ(w.bluetoothButton->pos(), frames[2].topLeft());
        }
        // The search field runs from the action button's right edge to the slider.
        const QRect search = w.filterFieldContainingView->geometry();
        // The action button keeps its own width in whichever place it stands, so the place gives
        // the left edge and frames[3] the width.
        EXPECT_EQ(search.left(), frames[std::size_t(row.actionSlot)].x() + frames[3].width());
        // Left plus width is used because QRect::right() is one pixel less than the real edge.
        EXPECT_EQ(search.left() + search.width(), sliderLeft);
    }
    // A camera narrows the search field by one slot's pitch.
    application->setFlag(QStringLiteral("sequenceGrabberIsAvailable"), false);
    // Without a camera the action button stands in place 1, with one in place 2. The field loses
    // exactly the distance between the two, while its right end stays at the slider.
    const int wide = w.filterFieldContainingView->width();
    application->setFlag(QStringLiteral("sequenceGrabberIsAvailable"), true);
    EXPECT_EQ(wide - w.filterFieldContainingView->width(), frames[2].x() - frames[1].x());
    application->setFlag(QStringLiteral("sequenceGrabberIsAvailable"), false);
}

TEST(LibraryWindowRules, DividerLimitsAndTheSourceListsWidthOnResize)
{
    using namespace liwindow;
    struct Limit {
        SplitKind kind;
        int divider;
        double length, thickness, min, max;
    };
    // The upper limit is the length less the divider and the other side's minimum, then held to
    // the pane's own range. A length of 1000 leaves 1000 - 1 - 435 = 564, which is cut to 230; 600
    // leaves 164; 500 leaves 64, which is raised to 100. The second divider gives 1000 - 1 - 100 =
    // 899, and the borrowers' one 500 - 5 - 120 = 375.
    const Limit limits[] = {
        {SplitKind::CategoriesFromItems, 0, 1000, 1, 100, 230},
        {SplitKind::CategoriesFromItems, 0, 600, 1, 100, 164},  // the items area keeps 435
        {SplitKind::CategoriesFromItems, 0, 500, 1, 100, 100},  // never under 100
        {SplitKind::CategoriesFromItems, 1, 1000, 1, 435, 899},
        {SplitKind::CategoriesFromUsers, 0, 500, 5, 120, 375},
    };
    for (const Limit &l : limits) {
        EXPECT_EQ(constrainMinCoordinate(l.kind, l.divider), l.min);
        EXPECT_EQ(constrainMaxCoordinate(l.kind, l.divider, l.length, l.thickness), l.max);
    }
    // The source list and the borrowers' table may be collapsed, the items area may not.
    EXPECT_TRUE(canCollapseSubview(SplitKind::CategoriesFromItems, 0));
    EXPECT_FALSE(canCollapseSubview(SplitKind::CategoriesFromItems, 1));
    EXPECT_TRUE(canCollapseSubview(SplitKind::CategoriesFromUsers, 1));

    struct Resize {
        double width, stored, list, items;
    };
    // In every row the two results and the divider's 1 add up to the width, for instance 164 + 435
    // + 1 = 600. No pixel may be lost or given out twice, even where the width is too small for
    // both minimums.
    const Resize resizes[] = {
        {1000, 131, 131, 868},  // room enough: the stored width
        {600, 200, 164, 435},   // 35 short: the source list gives them up
        {567, 131, 131, 435},   // exactly enough
        {300, 131, 0, 299},     // narrower than any window may be: never negative
        {1000, -5, 0, 999},     // a stored width that is not positive counts as 0
    };
    for (const Resize &r : resizes) {
        const SourceListSplit split = resizeCategoriesFromItems(r.width, 1, r.stored);
        EXPECT_EQ(split.sourceList, r.list) << r.width << " " << r.stored;
        EXPECT_EQ(split.itemsArea, r.items) << r.width << " " << r.stored;
    }
    // The two minimums and the divider: 100 + 1 + 435.
    EXPECT_EQ(minimumWindowWidth(1), 536);
}

TEST_F(LibraryWindowTest, DividersStopAtTheirLimitsAndTheNarrowedWindowKeepsTheItemsArea)
{
    QWidget *window = openWindow();
    LIWindowSplitView *split = parts().categoriesFromItemsSplitView;
    // First run: the registered width is shown and nothing is written over it.
    EXPECT_EQ(split->sizes()[0], 131);
    // Laying out the window the first time must not count as a choice by the user, or the
    // registered width could no longer be changed for people who never moved the divider.
    EXPECT_FALSE(platform::UserDefaults::standard().hasUserValue(kWidth));
    EXPECT_GE(window->minimumWidth(), 100 + split->handleWidth() + 435);

    // Beyond either limit the divider stops at the limit, and the move is not refused. What is
    // stored is the width reached, 230, and not the 400 asked for.
    split->moveDivider(70);
    EXPECT_EQ(split->sizes()[0], 100);
    split->moveDivider(400);
    EXPECT_EQ(split->sizes()[0], 230);
    EXPECT_EQ(platform::UserDefaults::standard().doubleForKey(kWidth), 230.0);

    // Narrower: the source list keeps 230 until the items area is down to 435.
    split->moveDivider(200);
    const int handle = split->handleWidth();
    // The split view is resized directly, which leaves the window's own minimum width out of it.
    // With 500 left for the items area there is no need to take anything from the source list.
    split->resize(200 + handle + 500, split->height());
    EXPECT_EQ(split->sizes()[0], 200);
    // Now 600 is left for both panes. The items area holds on to 435, so the source list drops
    // from 200 to 165.
    split->resize(200 + handle + 400, split->height());
    EXPECT_EQ(split->sizes()[0], 165);
    EXPECT_EQ(split->sizes()[1], 435);
    // The width forced by the resize is stored as well, so a later launch begins with 165 and not
    // with 200.
    EXPECT_EQ(platform::UserDefaults::standard().doubleForKey(kWidth), 165.0);
}

TEST_F(LibraryWindowTest, BothSizesComeBackAfterARelaunchAndTheBorrowersHeightIsClamped)
{
    openWindow();
    parts().categoriesFromItemsSplitView->moveDivider(180);
    LIWindowSplitView *sources = parts().categoriesFromUsersSplitView;
    const int total = sources->height() - sources->handleWidth();
    // Makes sure that a borrowers' height of 150 is possible at all. Both panes need 120, and a
    // smaller window would have the divider stop somewhere else.
    ASSERT_GT(total, 2 * 120 + 60);
    // moveDivider takes the size of the upper pane, while the stored value is the height of the
    // lower one. Hence total - 150 here and 150 in the checks.
    sources->moveDivider(total - 150);
    EXPECT_EQ(sources->sizes()[1], 150);
    EXPECT_EQ(platform::UserDefaults::standard().doubleForKey(kHeight), 150.0);

    // The preferences outlive the relaunch but the widgets do not, so the split views are asked
    // for again each time through parts().
    relaunch();
    openWindow();
    EXPECT_EQ(parts().categoriesFromItemsSplitView->sizes()[0], 180);
    EXPECT_EQ(parts().categoriesFromUsersSplitView->sizes()[1], 150);

    // A stored height the pane cannot have leaves the categories their 120.
    platform::UserDefaults::standard().setDouble(5000, kHeight);
    relaunch();
    openWindow();
    LIWindowSplitView *again = parts().categoriesFromUsersSplitView;
    // The categories' minimum is served first, and the borrowers get what remains of the height,
    // however much was stored.
    EXPECT_EQ(again->sizes()[0], 120);
    EXPECT_EQ(again->sizes()[1], again->height() - again->handleWidth() - 120);

    // A width stored beyond the divider's limit is held to it.
    platform::UserDefaults::standard().setDouble(500, kWidth);
    relaunch();
    openWindow();
    EXPECT_EQ(parts().categoriesFromItemsSplitView->sizes()[0], 230);
}

TEST(LibraryWindowRules, AStoredFrameOffEveryScreenComesBackOntoOne)
{
    // Two screens side by side: the first covers x from 0 to 1279, the second from 1280 to 2303
    // and is less high.
    const QList<QRect> screens = {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1024, 768)};
    // On a screen, or grabbable by its title strip: kept.
    EXPECT_EQ(liwindow::frameOnScreens(QRect(100, 100, 800, 600), screens), QRect(100, 100, 800, 600));
    // This frame runs off the right side, but 304 pixels of its title strip are still on the
    // second screen. That is enough to drag it back, so it is left alone.
    EXPECT_EQ(liwindow::frameOnScreens(QRect(2000, 100, 800, 600), screens), QRect(2000, 100, 800, 600));
    // A screen that is gone: onto the nearest one, whole.
    EXPECT_EQ(liwindow::frameOnScreens(QRect(3000, 100, 800, 600), screens), QRect(1504, 100, 800, 600));
    // Just a corner of 24 by 8 pixels would show, which is too little to take hold of. The frame
    // moves so that its right and bottom edges meet those of the screen: 2304 - 800 = 1504 and 768
    // - 600 = 168.
    EXPECT_EQ(liwindow::frameOnScreens(QRect(2280, 760, 800, 600), screens), QRect(1504, 168, 800, 600));
    // Larger than the screen: shrunk to it.
    EXPECT_EQ(liwindow::frameOnScreens(QRect(-5000, -5000, 2000, 2000), screens), QRect(0, 0, 1280, 1024));
}

TEST_F(LibraryWindowTest, TheFrameIsStoredAndAFrameOffScreenIsShownOnOne)
{
    QWidget *window = openWindow();
    // Moving the window stores its frame at once, as x, y, width and height with spaces between
    // them. The next line reads it without closing the window first.
    window->setGeometry(40, 30, 700, 500);
    const QString stored = platform::UserDefaults::standard().stringForKey(LibraryDocument::WindowFrameKey);
    EXPECT_EQ(stored, QStringLiteral("40 30 700 500"));

    relaunch();
    EXPECT_EQ(openWindow()->geometry(), QRect(40, 30, 700, 500));

    platform::UserDefaults::standard().setObject(Value(QStringLiteral("9000 9000 700 500")),
                                                 LibraryDocument::WindowFrameKey);
    relaunch();
    const QRect shown = openWindow()->geometry();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The whole window has to be on the screen, not just enough of it to take hold of.
    EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y();

    // Damaged values are not frames: the window stays centred.
    for (const char *damaged : {"1 2 3", "a b c d", "0 0 -5 100", "0 0 2147483647 2147483647"}) {
        // Too few numbers, no numbers, a negative width, and sizes at the top of the int range,
        // which are four numbers in the right form and still not a usable frame.
        platform::UserDefaults::standard().setObject(Value(QString::fromLatin1(damaged)),
                                                     LibraryDocument::WindowFrameKey);
        relaunch();
        const QRect centred = openWindow()->geometry();
        // Two pixels of room for the rounding that comes with halving odd sizes.
        EXPECT_LE(std::abs(centred.center().y() - screen.center().y()), 2) << damaged;
        EXPECT_LE(std::abs(centred.center().x() - screen.center().x()), 2) << damaged;
    }
}

TEST(LibraryWindowRules, WhichKeysTypeToSelectTakes)
{
    // The text alone does not decide. Tab, Backspace and Delete do carry a character, but a
    // control character, and are refused. Home and End carry none and are taken, because the
    // document scrolls with them. Shift is allowed with a letter, Control and Meta are not.
    struct Row {
        int key;
        const char *text;
        Qt::KeyboardModifiers modifiers;
        bool wanted;
    };
    const Row rows[] = {
        {Qt::Key_A, "a", Qt::NoModifier, true},
        {Qt::Key_A, "A", Qt::ShiftModifier, true},
        {Qt::Key_5, "5", Qt::NoModifier, true},
        {Qt::Key_Space, " ", Qt::NoModifier, true},
        {Qt::Key_A, "a", Qt::ControlModifier, false},  // Select All
        {Qt::Key_A, "a", Qt::MetaModifier, false},
        {Qt::Key_Tab, "\t", Qt::NoModifier, false},
        {Qt::Key_Backtab, "\x19", Qt::ShiftModifier, false},
        {Qt::Key_Backspace, "\b", Qt::NoModifier, false},
        {Qt::Key_Delete, "\x7f", Qt::NoModifier, false},
        {Qt::Key_Down, "", Qt::NoModifier, false},
        {Qt::Key_F5, "", Qt::NoModifier, false},
        {Qt::Key_Home, "", Qt::NoModifier, true},
        {Qt::Key_End, "", Qt::NoModifier, true},
        {Qt::Key_Home, "", Qt::ControlModifier, false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(liwindow::wantsKeyDown(r.key, r.modifiers, QString::fromLatin1(r.text)), r.wanted)
            << r.key << " " << r.text;
}

TEST_F(LibraryWindowTest, TypedLettersSelectTheItemsWhoseSortValueBeginsWithThem)
{
    for (const char *title : {"Apple Pie", "apricot Jam", "Banana Bread", "Avocado Toast", "Bapple"})
        item(QString::fromLatin1(title));
    select({books()});
    openWindow();
    const auto &searching = document->itemsSearchingArrayController();
    // Sorted before comparing, because the same items come in the opposite order in the descending
    // round.
    auto selected = [&] {
        QStringList titles = selectedTitles();
        titles.sort(Qt::CaseInsensitive);
        return titles;
    };
    platform::RunLoop &loop = platform::RunLoop::main();

    // Both directions have to find the same items, since a search that counts on ascending order
    // would go wrong in the second round.
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        searching->setSortDescriptors({platform::SortDescriptor(QStringLiteral("title"), ascending)});
        // Long enough for the previous round's prefix to run out. Without the pause the second
        // round would type on to "aPaP".
        loop.advance(5);
        type(QStringLiteral("a"));
        loop.advance(0.3);
        type(QStringLiteral("P"));
        // The prefix keeps the case as typed, yet it matches "Apple Pie" and "apricot Jam" alike.
        // "Avocado Toast" drops out with the second letter, and "Bapple" has "ap" just in its
        // middle.
        EXPECT_EQ(document->typeToSelectString(), QStringLiteral("aP"));
        EXPECT_EQ(selected(), (QStringList{"Apple Pie", "apricot Jam"}));
    }

    // A pause of two seconds starts a new prefix.
    loop.advance(2);
    // If the old prefix were still there this would make "aPb", which matches nothing, and the
    // apples would stay selected.
    type(QStringLiteral("b"));
    EXPECT_EQ(selected(), (QStringList{"Banana Bread", "Bapple"}));
    // Within a second the prefix grows; nothing matching keeps the selection.
    loop.advance(1.0);
    // One second after the "b" the prefix is still open and grows to "bx". No title begins with
    // that, so both books found by "b" stay selected instead of the selection becoming empty.
    type(QStringLiteral("x"));
    EXPECT_EQ(document->typeToSelectString(), QStringLiteral("bx"));
    EXPECT_EQ(selected(), (QStringList{"Banana Bread", "Bapple"}));
}

TEST_F(LibraryWindowTest, EscapeInTheSearchFieldEmptiesItAndShowsEveryItemAgain)
{
    for (const char *title : {"Emma", "Persuasion", "Middlemarch"})
        item(QString::fromLatin1(title));
    select({books()});
    QWidget *window = openWindow();
    // Keyboard focus is given to a widget of the active window, so without this the focus check at
    // the end would find nothing.
    QApplication::setActiveWindow(window);
    QLineEdit *field = parts().filterField;
    ASSERT_TRUE(field);
    field->setFocus();
    const auto &searching = document->itemsSearchingArrayController();
    // Typed key by key, so the search follows the editing itself. "emm" occurs in Emma alone.
    QTest::keyClicks(field, QStringLiteral("emm"));
    ASSERT_EQ(searching->arrangedObjects().size(), 1u);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    // The field and the controller each hold the search text. Emptying just the field would leave
    // the items filtered.
    EXPECT_TRUE(searching->searchFieldEditingValue().isEmpty());
    EXPECT_EQ(searching->arrangedObjects().size(), 3u);
    EXPECT_EQ(QApplication::focusWidget(), field) << "the focus stays for the next search";
}

TEST_F(LibraryWindowTest, TabGoesThroughTheBottomBarFromLeftToRight)
{
    QWidget *window = openWindow();
    window->resize(1000, 640);
    // Lets the layout settle after the resize, since positions are compared below.
    QCoreApplication::processEvents();
    const LIWindowParts &w = parts();
    // The camera and Bluetooth buttons are left out, as they show just when a scanner is there.
    const std::vector<QWidget *> bar = {w.plusButton, w.actionPopUpButton, w.filterField, w.sizeSlider};
    for (QWidget *control : bar)
        ASSERT_TRUE(control && control->focusPolicy() & Qt::TabFocus);
    // The bar's controls in the order Tab reaches them from the add button.
    std::vector<QWidget *> reached;
    QWidget *at = w.plusButton;
    // The focus chain is a ring and passes through the rest of the window as well. Widgets outside
    // the bar are skipped, a control is noted the first time it is met, and 200 steps end the walk
    // if one of the four is never reached.
    for (int step = 0; step < 200 && reached.size() < bar.size(); ++step, at = at->nextInFocusChain())
        if (std::find(bar.begin(), bar.end(), at) != bar.end() &&
            std::find(reached.begin(), reached.end(), at) == reached.end())
            reached.push_back(at);
    // With fewer controls the comparison below would have less to check and could pass without a
    // meaning.
    ASSERT_EQ(reached.size(), bar.size());
    // The search field and the slider lie in containers of their own, so their x values are first
    // brought into the window's coordinates.
    for (std::size_t i = 1; i < reached.size(); ++i)
        EXPECT_LT(reached[i - 1]->mapTo(window, QPoint()).x(), reached[i]->mapTo(window, QPoint()).x())
            << reached[i - 1]->objectName().toStdString() << " before " << reached[i]->objectName().toStdString();
}

TEST_F(LibraryWindowTest, ANewSortKeepsTheItemSelectedAtTheStart)
{
    int pages = 300;
    for (const char *title : {"Emma", "Persuasion", "Middlemarch", "Adam Bede"}) {
        auto book = item(QString::fromLatin1(title));
        // The pages become 370, 440, 510 and 580 in the order of the titles above. Adam Bede is
        // thus first by title and last by pages, so the two sorts begin with different books.
        book->setValueForKey(Value(pages += 70), QStringLiteral("pages"));
    }
    select({books()});
    openWindow();
    document->itemsSearchingArrayController()->setSortDescriptors(
        {platform::SortDescriptor(QStringLiteral("title"), true)});
    QCoreApplication::processEvents();
    // The window opened after this makes its own selection at the start. That selection is what
    // the test is about, not one left over from the first window.
    relaunch();
    select({books()});
    openWindow();
    // Taken after the relaunch, because the earlier document's controller is no longer the one in
    // use.
    const auto &searching = document->itemsSearchingArrayController();
    QCoreApplication::processEvents();
    const QStringList before = selectedTitles();
    ASSERT_EQ(before.size(), 1);
    // Ordered by pages, Emma comes first. A selection kept by row, or one that falls back to the
    // first item, would change here if another book was selected.
    searching->setSortDescriptors({platform::SortDescriptor(QStringLiteral("pages"), true)});
    QCoreApplication::processEvents();
    EXPECT_EQ(selectedTitles(), before);
}

// Edit, Select All (Ctrl+A) selects every shown item from the shelf or the list; in the search
// field the same keys select the field's text and leave the items alone.
TEST_F(LibraryWindowTest, SelectAllSelectsTheShownItemsButNotFromATextField)
{
    for (const char *title : {"Emma", "Persuasion", "Middlemarch"})
        item(QString::fromLatin1(title));
    select({books()});
    QWidget *window = openWindow();
    QApplication::setActiveWindow(window);
    // Shortcuts go to the active window, so the key presses below would be lost before the
    // activation is through.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto &searching = document->itemsSearchingArrayController();
    QAction *selectAll = nullptr;
    // Found by its command and not by its label, so a change of wording in the menu does not break
    // the test.
    for (QAction *menuAction : window->findChild<QMenuBar *>()->actions())
        for (QAction *entry : menuAction->menu()->actions())
            if (platform::actionName(entry) == u"selectAllMedia:")
                selectAll = entry;
    ASSERT_TRUE(selectAll);
    EXPECT_EQ(selectAll->shortcut(), QKeySequence(QKeySequence::SelectAll));

    for (bool list : {false, true}) {
        SCOPED_TRACE(list ? "list" : "shelf");
        platform::UserDefaults::standard().setBool(list, QStringLiteral("LIItemsUseListModePreference"));
        QCoreApplication::processEvents();
        // Back to a single item in each round, so that three selected items can come just from the
        // key press and not from the round before.
        searching->setSelectionIndexes(platform::IndexSet(0));
        QWidget *view = list ? static_cast<QWidget *>(parts().itemTable) : parts().coverView;
        view->setFocus();
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(searching->selectionIndexes().count(), 3u);
    }

    searching->setSelectionIndexes(platform::IndexSet(0));
    QLineEdit *field = parts().filterField;
    field->setFocus();
    field->setText(QStringLiteral("words"));
    // The text starts unselected, so that the selection found below is the work of the shortcut.
    field->deselect();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), QStringLiteral("words"));
    // Still the one item from before: the field has used up the keys, and the menu command did not
    // run as well.
    EXPECT_EQ(searching->selectionIndexes().count(), 1u);
}

TEST_F(LibraryWindowTest, HomeAndEndScrollWithoutChangingTheSelection)
{
    for (int i = 0; i < 80; ++i)
        item(QStringLiteral("Book %1").arg(i, 2, 10, QChar(u'0')));
    select({books()});
    platform::UserDefaults::standard().setBool(true, QStringLiteral("LIItemsUseListModePreference"));
    QWidget *window = openWindow();
    window->resize(900, 500);
    QCoreApplication::processEvents();
    // A copy, not a reference, so that it keeps the state from before the scrolling.
    const platform::IndexSet before = document->itemsSearchingArrayController()->selectionIndexes();
    QScrollBar *bar = parts().itemTable->verticalScrollBar();
    // If everything fitted, the maximum would be 0 and both scroll checks would pass without any
    // scrolling.
    ASSERT_GT(bar->maximum(), 0);

    QKeyEvent end = key(Qt::Key_End);
    ASSERT_TRUE(document->wantsKeyDown(end));
    document->keyDown(end);
    EXPECT_EQ(bar->value(), bar->maximum());
    QKeyEvent home = key(Qt::Key_Home);
    document->keyDown(home);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(document->itemsSearchingArrayController()->selectionIndexes(), before);
    // wantsKeyDown takes Home and End just as it takes letters, but they must not become part of
    // the type-to-select prefix.
    EXPECT_TRUE(document->typeToSelectString().isEmpty());

    // The same keys on the shelf scroll the shelf.
    platform::UserDefaults::standard().setBool(false, QStringLiteral("LIItemsUseListModePreference"));
    QCoreApplication::processEvents();
    // The view that scrolls follows the preference, so the same two events now have to move the
    // other scroll bar.
    QScrollBar *shelf = parts().coverView->verticalScrollBar();
    ASSERT_GT(shelf->maximum(), 0);
    document->keyDown(end);
    EXPECT_EQ(shelf->value(), shelf->maximum());
    document->keyDown(home);
    EXPECT_EQ(shelf->value(), 0);
}

TEST_F(LibraryWindowTest, DetailFieldsShareTheWindowsEditorAndAClosedDetailsWindowLeavesTheList)
{
    auto book = item(QStringLiteral("Edited"));
    select({books()});
    QWidget *window = openWindow();
    // The search field keeps its own editor; a detail field gets the window's shared one.
    EXPECT_EQ(document->windowWillReturnFieldEditor(window, parts().filterField), nullptr);
    auto *field = parts().detailsView->findChild<VQDetailTextField *>();
    ASSERT_TRUE(field);
    QWidget *editor = document->windowWillReturnFieldEditor(window, field);
    ASSERT_TRUE(editor);
    // The editor belongs to the window and not to the field, so asking again returns the same
    // object instead of making a second one.
    EXPECT_EQ(editor, VQDetailTextView::forWindow(window));
    EXPECT_EQ(document->windowWillReturnFieldEditor(window, field), editor);

    // A plain widget stands in for the details window, since the test is about the list of open
    // windows and not about what they show.
    documentHooks().makeDetailsWindowController = [](LibraryDocument &, const std::shared_ptr<LIMedia> &) {
        return std::make_shared<platform::WindowController>(new QWidget);
    };
    document->itemsSearchingArrayController()->setSelectedObjects({Value(book)});
    document->showDetailsWindowForCurrentlySelectedItem();
    ASSERT_EQ(document->detailWindowControllerArray().size(), 1u);
    // Fetched while its entry is still in the list, because the close below removes the entry.
    QWidget *details = document->detailWindowControllerArray().front().controller->window();
    document->windowWillClose(window);  // not a details window: nothing leaves
    EXPECT_EQ(document->detailWindowControllerArray().size(), 1u);
    // The close is just reported to the document. That alone has to take the entry out, with no
    // real closing of the widget.
    document->windowWillClose(details);
    EXPECT_TRUE(document->detailWindowControllerArray().empty());
}

TEST_F(LibraryWindowTest, EveryMenuCommandIsAnsweredAndTheSettingsHelpAndAboutAreInTheMenus)
{
    const auto application = LIApplication::create();
    // Not named again below, but held to the end of the test so that it is there while the targets
    // of the menu commands are looked up.
    const auto services = LIApplicationDelegateServices::create();
    QWidget *window = openWindow();
    auto *bar = window->findChild<QMenuBar *>();
    ASSERT_TRUE(bar);
    QStringList menus, commands;
    for (QAction *menuAction : bar->actions()) {
        QMenu *menu = menuAction->menu();
        ASSERT_TRUE(menu);
        menus << menu->title();
        // Within these loops item is a menu entry and hides the fixture's helper of the same name.
        for (QAction *item : menu->actions()) {
            if (item->isSeparator())
                continue;
            const QString command = platform::actionName(item);
            commands << command;
            // The focused table or shelf answers these.
            if (command == u"delete:" || command == u"duplicate:")
                continue;
            // Looks for a target starting from the window. A command without one would be an entry
            // in the menu that does nothing.
            EXPECT_TRUE(platform::Dispatcher::shared().targetForAction(command, window))
                << item->text().toStdString() << " " << command.toStdString();
        }
    }
    // Each opens with Alt and its first letter.
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Item", "&Help"}));
    // The character after the "&" is the mnemonic, so "&File" has to give Alt+F.
    for (const QString &title : menus)
        EXPECT_EQ(QKeySequence::mnemonic(title), QKeySequence(Qt::ALT | title.at(1).unicode())) << title.toStdString();
    for (const char *command : {"showPreferencesPanelCentered:", "showHelp:", "orderFrontStandardAboutPanel:",
                                "importFromOtherApplications:", "selectAllMedia:"})
        EXPECT_TRUE(commands.contains(QString::fromLatin1(command))) << command;

    // Check In needs a lent item, the camera entry a camera.
    QAction *checkIn = nullptr, *camera = nullptr;
    for (QAction *menuAction : bar->actions())
        for (QAction *item : menuAction->menu()->actions()) {
            if (platform::actionName(item) == u"checkInSelectedMedia:")
                checkIn = item;
            if (platform::actionName(item) == u"toggleVideoBarcodeScanner:")
                camera = item;
        }
    ASSERT_TRUE(checkIn && camera);
    // Asks the dispatcher directly whether the entry would be enabled, so no menu has to be
    // opened. It is asked anew on each call and therefore sees changes made in between.
    const auto enabled = [&](QAction *action) {
        platform::ValidatedItem validated(action);
        return platform::Dispatcher::shared().validateItem(validated, window);
    };
    auto book = item(QStringLiteral("Emma"));
    select({books()});
    document->itemsSearchingArrayController()->setSelectedObjects({Value(book)});
    EXPECT_FALSE(enabled(checkIn));
    auto lee = LIBorrowingUser::initWithABRecord(people.people[1], library);
    // The borrower goes into the library before the loan that refers to him is made.
    vltest::inPass([&] {
        library->insertObjectInBorrowersAtIndex(lee, 0);
        LILoan::createLoanForMedia(*book, lee);
    });
    EXPECT_TRUE(enabled(checkIn));
    application->sequenceGrabberIsAvailable = false;
    EXPECT_FALSE(enabled(camera));
    // Nothing but the flag changes between the two checks, so the camera entry follows it without
    // the menu being built again.
    application->sequenceGrabberIsAvailable = true;
    EXPECT_TRUE(enabled(camera));
}

TEST_F(LibraryWindowTest, TheSourceListsRowsAndIconsFollowTheIconSizeSetting)
{
    auto &defaults = platform::UserDefaults::standard();
    const QString small = QStringLiteral("LISourceIconIsSmallPreference");
    // Hides the fixture's helper shelf() for the rest of this test.
    const auto shelf = std::make_shared<LIUserCategory>();
    vltest::inPass([&] { library->mutableArrayValueForKey(QStringLiteral("categories")).append(Value(shelf)); });
    QWidget *window = openWindow();
    window->resize(1000, 640);
    LICategoryTableView *categories = parts().categoryTable;
    OAGradientTableView *users = parts().userTable;
    ASSERT_TRUE(categories && users);

    // In both sizes the row is 6 higher and the icon column 2 wider than the icon: 32 gives 38 and
    // 34, 20 gives 26 and 22.
    struct Case {
        bool small;
        int rowHeight, iconColumn, icon;
    };
    for (const Case c : {Case{false, 38, 34, 32}, Case{true, 26, 22, 20}}) {
        SCOPED_TRACE(c.small ? "small" : "large");
        // c.small is the value and small is the preference's key. The setting changes under the
        // open window, so the tables have to follow without being built again.
        defaults.setBool(c.small, small);
        QCoreApplication::processEvents();
        // The cast gives both entries one type, which the braced list needs.
        for (OAGradientTableView *table : {static_cast<OAGradientTableView *>(categories), users}) {
            EXPECT_EQ(table->uniformRowHeight(), c.rowHeight);
            EXPECT_EQ(table->columnWidth(0), c.iconColumn);
            EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width()) << "a horizontal scroll bar";
            // The label column takes up the rest of the width, with one pixel of room. Together
            // with the check before it, the columns neither overflow the view nor leave a gap.
            EXPECT_GE(table->columnWidth(0) + table->columnWidth(1), table->viewport()->width() - 1)
                << "the label column does not reach the edge";
        }
        // A row's rectangle is one pixel higher than the row height that was set: 39 for the large
        // icons and 27 for the small ones.
        EXPECT_EQ(categories->rectOfRow(0).height(), c.rowHeight + 1);
        const QImage icon = categories->model()->index(0, 0).data(Qt::DecorationRole).value<QImage>();
        EXPECT_EQ(icon.size(), QSize(c.icon, c.icon));

        // The second row's icon (Movies, not selected) is drawn whole: its lower half shows too.
        const QImage shot = categories->viewport()->grab().toImage();
        int inked = 0;
        // Stays in the lower half of the second row, clear of both its middle and its bottom edge.
        // With a row height of 38 that is y from 59 to 71, with 26 it is 41 to 47. Pixels darker
        // than 200 count as drawn.
        for (int y = c.rowHeight + c.rowHeight / 2 + 2; y < 2 * c.rowHeight - 4; ++y)
            for (int x = 0; x < c.iconColumn; ++x)
                inked += qGray(shot.pixel(x, y)) < 200 ? 1 : 0;
        EXPECT_GT(inked, 10);
    }
    // Removed and not set to false, so that the preference is as if it had never been chosen.
    defaults.removeObjectForKey(small);
}

TEST_F(LibraryWindowTest, ADragEnteringOverACollectionStillReachesTheShelfBelow)
{
    auto book = item(QStringLiteral("Moby-Dick"));
    auto reading = shelf(QStringLiteral("Reading"));
    openWindow();
    LICategoryTableView *table = parts().categoryTable;
    ASSERT_TRUE(table);
    int shelfRow = -1;
    const auto &arranged = document->categoriesArrayController()->arrangedObjects();
    // The shelf's row is looked up, because its place depends on the other categories in the list.
    for (std::size_t i = 0; i < arranged.size(); ++i)
        if (arranged[i].objectAs<LICategory>() == reading)
            shelfRow = int(i);
    // Row 0 is used as the collection that takes nothing, so the shelf must be found and must be
    // in another row.
    ASSERT_GT(shelfRow, 0);
    QMimeData data;
    // The events below keep a pointer to this data and do not copy it, so it has to live as long
    // as they do.
    platform::Pasteboard(&data).setMediaIdentifiers({book->identifier()});
    const auto at = [&](int row) { return table->rectOfRow(row).center().toPoint(); };
    const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;

    // The pointer comes in over Books, which takes nothing, then moves down onto the shelf.
    QDragEnterEvent enter(at(0), actions, &data, Qt::LeftButton, Qt::NoModifier);
    // Item views get their drag events through the viewport, so that is where they are sent.
    QCoreApplication::sendEvent(table->viewport(), &enter);
    // Qt sends no move events to a widget that refused the enter event. The table therefore has to
    // accept here, although the row under the pointer takes nothing, and leave the refusal to the
    // moves.
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent overBooks(at(0), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &overBooks);
    EXPECT_FALSE(overBooks.isAccepted());
    QDragMoveEvent overShelf(at(shelfRow), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &overShelf);
    EXPECT_TRUE(overShelf.isAccepted());
    QDropEvent drop(QPointF(at(shelfRow)), actions, &data, Qt::LeftButton, Qt::NoModifier);
    vltest::inPass([&] { QCoreApplication::sendEvent(table->viewport(), &drop); });
    // The shelf holds exactly the one dropped book, so the drop went to the row under the pointer
    // and was carried out once.
    EXPECT_EQ(reading->itemUUIDs(), std::vector<platform::Uuid>{book->identifier()});

    // Something that is not items is refused from the start.
    QMimeData text;
    text.setText(QStringLiteral("Moby-Dick"));
    // Placed over the shelf, where items would be welcome, so that the refusal can be due to the
    // content alone.
    QDragEnterEvent plain(at(shelfRow), actions, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &plain);
    EXPECT_FALSE(plain.isAccepted());
}

TEST_F(LibraryWindowTest, ListRowsOfItemsWithoutATitleShowWhatIsKnownOfThem)
{
    auto titled = item(QStringLiteral("Known Title"));
    auto byCode = item(QString());
    // This book has a code and no title, so the code is what its row can show.
    byCode->takeStoredValueForKey(Value(QStringLiteral("9780306406157")), QStringLiteral("numericIdentifier"));
    byCode->takeStoredValueForKey(Value(30), QStringLiteral("state"));  // its lookup failed
    // The third case has a creator and neither title nor code.
    auto byCreator = item(QString(), QStringLiteral("Ann Cole"));
    select({books()});
    openWindow();
    QAbstractItemModel *model = parts().itemTable->model();
    ASSERT_TRUE(model);
    int titleColumn = -1;
    // The Title column is found by its heading, so the test does not depend on the order of the
    // columns. The search starts at column 1, and the first hit ends it.
    for (int c = 1; c < model->columnCount() && titleColumn < 0; ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Title"))
            titleColumn = c;
    ASSERT_GE(titleColumn, 1);
    // The model's rows follow the controller's arranged objects, so one index serves for both.
    const auto &arranged = document->itemsSearchingArrayController()->arrangedObjects();
    QStringList shown;
    for (int row = 0; row < model->rowCount(); ++row) {
        const auto m = arranged[size_t(row)].objectAs<LIMedia>();
        const QString text = model->index(row, titleColumn).data(Qt::DisplayRole).toString();
        // The cell shows whatever the item names as its best known title. The next check makes
        // sure that this is never blank, since an equal but empty text would pass here.
        EXPECT_EQ(text, m->bestKnownTitle());
        EXPECT_FALSE(text.isEmpty()) << row;
        shown << text;
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("Known Title")));
    // A code shown in place of a title has "#" in front of it, which tells it from a book whose
    // title is a number.
    EXPECT_TRUE(shown.contains(QStringLiteral("#9780306406157")));
    // The value behind the cell stays the title (none), so no shop link is offered for it.
    const int codeRow =
        int(std::find_if(arranged.begin(), arranged.end(), [&](const Value &v) { return v.object() == byCode; }) -
            arranged.begin());
    // The display text and the value are separate roles of the same cell. Code that needs the real
    // title has to read ValueRole, or it would take "#9780306406157" for one.
    EXPECT_TRUE(
        model->index(codeRow, titleColumn).data(platform::ArrayControllerTableModel::ValueRole).value<Value>().isNil());
    (void)titled;
    (void)byCreator;
}
