// The details window on a real X server: the switcher and the edit switch clicked through the
// server as a user's mouse gives them.

#include "details/LIDetailFieldsHoldingView.h"
#include "details/LIDetailsView.h"
#include "details/LIDetailsWindowController.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "platform/foundation/UndoManager.h"

#include "DetailKeys.h"

#include <QAbstractButton>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using platform::Value;

namespace {

// Clicks through the details window with the mouse and checks that the tabs, the header and the
// edit switch follow. It makes a library with one book, opens the window for it and waits until
// the window is exposed and active. Then it selects the second tab, turns editing on there and
// moves to the third, where the edit button must be hidden and the header out of edit mode. A wait
// follows each click, since it comes back to Qt through the X server.
TEST(RealDetailsWindow, SwitcherAndEditSwitchByMouse)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    DetailKeys mouse;
    ASSERT_TRUE(mouse.ok());
    LIMedia::initializeAllKinds();
    auto undo = std::make_shared<platform::UndoManager>();
    auto library = LILibrary::initFromPath(QDir::homePath() + QStringLiteral("/Details Window Library"), undo);
    library->setFileWriter([](LILibrary &) { return true; });
    auto item = std::make_shared<LIBook>();
    item->takeStoredValueForKey(Value(QStringLiteral("Seen Through X")), QStringLiteral("title"));
    item->setState(0);
    library->addItemsFromArray({item});

    auto details = LIDetailsWindowController::create(item, library);
    details->showWindow();
    QWidget *window = details->window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto view = details->detailsView();
    ASSERT_TRUE(view);
    LIDetailsModeSwitcher *switcher = view->segmentedControl();
    ASSERT_TRUE(switcher->isVisible());

    // The middle of a segment, on the part of the switcher the footer shows.
    auto segmentCentre = [switcher](int segment) {
        // Segments start 4 pixels in. With widths 60 and 80, segment 1 is clicked at x = 4 + 60 +
        // 40 = 104.
        int left = 4;
        for (int i = 0; i < segment; ++i)
            left += switcher->segmentWidth(i);
        return switcher->mapToGlobal(QPoint(left + switcher->segmentWidth(segment) / 2, 12));
    };
    mouse.click(segmentCentre(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->tabView()->currentIndex() == 1; }));
    EXPECT_EQ(view->headerView()->title(), QStringLiteral("My Info"));
    EXPECT_EQ(view->lastTabIndexTheUserActuallySelectedAndWasNotForcedInto(), 1);

    // The button is looked up by its outlet name, and the cast gives null if that outlet is
    // missing or is no button.
    auto *edit = qobject_cast<QAbstractButton *>(details->outlets().qobject(QStringLiteral("editButton")));
    ASSERT_TRUE(edit);
    mouse.click(edit->mapToGlobal(edit->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isEditingDetailView(); }));
    EXPECT_TRUE(view->headerView()->isEditing());

    // Similar items: no edit switch there, and the header leaves edit mode.
    mouse.click(segmentCentre(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->tabView()->currentIndex() == 2; }));
    EXPECT_TRUE(edit->isHidden());
    EXPECT_FALSE(view->headerView()->isEditing());

    details->close();
    details.reset();
    // Lets Qt handle events that closing has queued, before the undo actions and the library go.
    QCoreApplication::processEvents();
    undo->removeAllActions();
    library.reset();
    LILibrary::flushSharedLibraryReference();
}

}  // namespace
