// The details view's new-item panel on a real X server (run through run-under-xvfb.sh): keys
// and clicks reach it through the server, "Find by Title" goes through the lookup layer's worker
// threads to the loopback web service of the lookup tests, a match's plus button makes it the
// current item, and a match's cover dragged onto a shelf of this process reaches its document.

#include "tools/shelf-fixtures/ShelfScenes.h"

#include "details/LIDetailsInstallation.h"
#include "details/LILookupPaneLookups.h"
#include "details/LINewItemPanel.h"
#include "details/LIShowMediaLookups.h"
#include "details/VQDetailButtons.h"
#include "details/VQDetailTextField.h"
#include "lookup/LookupRegistration.h"
#include "model/LILibrary.h"
#include "model/LIUnknownMedia.h"
#include "model/ModelRegistration.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/ArrayController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"

#include "../../views/xvfb/ShelfInput.h"
#include "DetailKeys.h"
#include "WebServiceTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

using platform::Value;

namespace {

// The lookup tests' shop set-up, run inside this test.
class Shop : public lookuptest::WebServiceFixture {
public:
    // GoogleTest declares TestBody pure virtual, so an empty one is needed to create a Shop as a
    // plain object.
    void TestBody() override {}
    // GoogleTest doesn't run this object as a test and so never calls its SetUp or TearDown. The
    // fixture that holds it has to call start() and stop() in pairs.
    void start() { SetUp(); }
    void stop() { TearDown(); }
    using WebServiceFixture::answerCountry;
    using WebServiceFixture::fixtureAnswer;
    using WebServiceFixture::service;
};

// Counts the drags that reach a widget.
class DragWatch : public QObject {
public:
    // Qt drops the event filter by itself when either the watch or the target is destroyed.
    explicit DragWatch(QWidget *target) { target->installEventFilter(this); }
    int moves = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Entering and moving both count, so moves is above zero as soon as the drag has reached
        // the widget at all.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)
            ++moves;
        // The event is only counted, not consumed, so the target still handles the drag.
        return false;
    }
};

// A details view in a window of its own, showing one item that waits to be identified.
class RealLookupPanes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(keys.ok());
        LIMedia::initializeAllKinds();
        vl::installDetailPanes();
        LILookupPaneLookups::install();
        LIShowMediaLookups::install();
        // Makes "us" the import country. The tests expect the matches from this country to be
        // displayed and the one from "uk" to be held back.
        platform::UserDefaults::standard().setObject(Value(QStringLiteral("us")), QStringLiteral("ImportCountryCode"));
        // The web service runs before there is an item that could be looked up.
        shop.start();
        undo = std::make_shared<platform::UndoManager>();
        library = LILibrary::initFromPath(QDir::homePath() + QStringLiteral("/Library Folder %1").arg(++serial), undo);
        library->setFileWriter([](LILibrary &) { return true; });
        item = std::make_shared<LIUnknownMedia>();
        item->takeStoredValueForKey(Value(-1), QStringLiteral("state"));
        library->addItemsFromArray({item});
        controller->setUndoManager(undo.get());
        controller->setContent(Value(platform::ValueArray{Value(std::static_pointer_cast<platform::Object>(item))}));
        controller->setSelectionIndex(0);
    }
    void TearDown() override
    {
        // Lookups run on worker threads, so they are cancelled first, while the items they belong
        // to are still in the library.
        for (const auto &i : library->items())
            LIMediaDownloadingAndLookups::cancelAllLookups(*i);
        // Cancelling alone is not enough. Nothing may be running, queued or on its way back, or a
        // late result could arrive after the view and the library are gone.
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                return LIMediaDataFetcher::activeCount() == 0 && LIMediaDataFetcher::queuedCount() == 0 &&
                    LIMediaDataFetcher::deliveriesInFlight() == 0;
            },
            20000));
        // The view was created on this window, so it is let go before the window.
        view.reset();
        window.reset();
        undo->removeAllActions();
        library.reset();
        LILibrary::flushSharedLibraryReference();
        // The service stops only after the fetchers have drained and the library has been
        // released.
        shop.stop();
        LILookupPaneServices::setShared(nullptr);
        LIShowMediaServices::setShared(nullptr);
    }
    // The details view on the new-item panel, in an active window.
    LINewItemWizardDetailFieldsHoldingView *show()
    {
        window = std::make_unique<QWidget>();
        window->resize(360, 700);
        window->move(20, 20);
        view = LIDetailsView::create(owner, controller, window.get(), nullptr, QSize(360, 700));
        view->setLibrary(library.get());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Nothing here selects a tab: the view has to pick the new-item panel by itself for an
        // item in this state.
        EXPECT_EQ(view->detailTabViewSelectedIndex(), int(LIDetailsView::NewItemTab));
        auto *pane =
            qobject_cast<LINewItemWizardDetailFieldsHoldingView *>(view->paneForTab(LIDetailsView::NewItemTab));
        // A missing pane is only reported here, and null is returned, so the callers have to check
        // the result.
        EXPECT_TRUE(pane && pane->isVisible());
        if (pane)
            EXPECT_TRUE(QTest::qWaitFor([pane] { return !pane->needsRelayout(); }));
        return pane;
    }
    // Two matches from the shop country, one from another; a lookup by a match's number finds
    // that match alone.
    void answerTitleSearches()
    {
        vltest::LoopbackAnswer two = shop.fixtureAnswer("game.xml");
        const QByteArray movie = shop.fixtureAnswer("movie.xml").body;
        // Cuts out everything from the first <Item> to the end of the last </Item>; the 7 is the
        // length of that closing tag. The enclosing <Items> doesn't match the search, because its
        // sixth character is an "s".
        const int from = int(movie.indexOf("<Item>")), to = int(movie.lastIndexOf("</Item>")) + 7;
        // Puts the movie in front of the closing tag of the game's list, so that one answer
        // carries both matches.
        two.body.replace("</Items>", movie.mid(from, to - from) + "</Items>");
        for (const char *file : {"game.xml", "movie.xml"}) {
            const QByteArray body = shop.fixtureAnswer(file).body;
            // Skips the 6 characters of the opening tag. In "<ASIN>B01</ASIN>" the text starts at
            // 6 and the closing tag at 9, which leaves the 3 characters "B01".
            const int at = int(body.indexOf("<ASIN>")) + 6;
            const QString asin = QString::fromLatin1(body.mid(at, body.indexOf("</ASIN>") - at));
            // The number is captured by value, as the service calls this predicate long after the
            // loop variable has gone.
            shop.service->route(
                [asin](const vltest::RecordedRequest &r) {
                    return r.path == "/onca/xml" && r.parameters.value("AssociateTag") == "tag-us" &&
                        r.parameters.value("ItemId").contains(asin);
                },
                shop.fixtureAnswer(file));
        }
        // This also matches the numbers of the two routes above, so it is added after them. A
        // lookup by some other number finds nothing.
        shop.service->route([](const vltest::RecordedRequest &r) { return !r.parameters.value("ItemId").isEmpty(); },
                            shop.fixtureAnswer("empty-items.xml"));
        // Two matches for "us" and one for "uk" make the three that findByTitle() waits for.
        shop.answerCountry("us", two);
        shop.answerCountry("uk", shop.fixtureAnswer("book.xml"));
        shop.answerCountry("", shop.fixtureAnswer("empty-items.xml"));
        vltest::LoopbackAnswer nothing;
        nothing.contentType = "text/html";
        nothing.body = "<html>no offers</html>";
        shop.service->route(vltest::pathIs("/exec/varzea/sdp/sai-condition/"), nothing);
    }
    // Types a title and presses Return; answers once the several matches are listed.
    bool findByTitle(LINewItemWizardDetailFieldsHoldingView *pane, const QString &text)
    {
        VQDetailTextField *title = textField(pane->titleDetailFieldDescription());
        keys.click(centre(title));
        // Keys go to whatever has the focus, so typing has to wait until the title is being
        // edited.
        if (!QTest::qWaitFor([&] { return editedField() == title; }))
            return false;
        keys.type(text);
        // The button becomes enabled once the typed text has reached the pane; Return pressed
        // earlier could come before there is a title to search for.
        if (!QTest::qWaitFor([&] { return pane->lookupTitleButton()->isEnabled(); }))
            return false;
        keys.key(DetailKeys::Key::Return);
        LIShowMediaControl *list = pane->findByTitleResultsControl();
        // A filled list is not the end of the search: the item must also have reached state 20 and
        // have no deep lookup left. The limit is 20 seconds instead of Qt's usual 5, because
        // worker threads and web requests are involved.
        return QTest::qWaitFor(
            [&] {
                return item->state() == 20 && !LIMediaDownloadingAndLookups::deepLookupFetcher(*item) &&
                    list->downloadedMedia().size() == 3 && list->isVisible();
            },
            20000);
    }
    static VQDetailTextField *textField(const VQDetailFieldDescription *row)
    {
        // Null comes back both for a missing row and for a row whose value view is not a text
        // field.
        return row ? qobject_cast<VQDetailTextField *>(row->valueView()) : nullptr;
    }
    static QPoint centre(QWidget *w) { return w->mapToGlobal(w->rect().center()); }
    static VQDetailTextField *editedField()
    {
        auto *editor = qobject_cast<VQDetailTextView *>(QApplication::focusWidget());
        return editor ? editor->field() : nullptr;
    }

    DetailKeys keys;
    Shop shop;
    std::shared_ptr<platform::UndoManager> undo;
    std::shared_ptr<LILibrary> library;
    std::shared_ptr<LIUnknownMedia> item;
    std::shared_ptr<platform::ArrayController> controller = std::make_shared<platform::ArrayController>();
    std::shared_ptr<platform::DynamicObject> owner = std::make_shared<platform::DynamicObject>();
    std::unique_ptr<QWidget> window;
    std::shared_ptr<LIDetailsView> view;
    static inline int serial = 0;
};

}  // namespace

TEST_F(RealLookupPanes, TabGoesThroughTitleCreatorAndNumber)
{
    auto *pane = show();
    VQDetailTextField *title = textField(pane->titleDetailFieldDescription());
    VQDetailTextField *creator = textField(pane->creatorDetailFieldDescription());
    VQDetailTextField *number = textField(pane->numericIdentifierDetailFieldDescription());
    ASSERT_TRUE(title && creator && number);

    keys.click(centre(title));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editedField() == title; }));
    // The kind matrix and the grey boxes take no text: Tab passes them and comes round.
    for (VQDetailTextField *expected : {creator, number, title}) {
        keys.key(DetailKeys::Key::Tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editedField() == expected; }));
    }
    // The round ended on the title, so one step back has to land on the number field and not on
    // the creator.
    keys.key(DetailKeys::Key::Tab, DetailKeys::Shift);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editedField() == number; }));
}

TEST_F(RealLookupPanes, ATitleTypedAndReturnListsTheMatches)
{
    // The answers must be in place before Return sends the first request.
    answerTitleSearches();
    auto *pane = show();
    ASSERT_TRUE(pane);
    ASSERT_TRUE(findByTitle(pane, QStringLiteral("harbour")));
    EXPECT_EQ(item->valueForKey(QStringLiteral("title")).toString(), "harbour");
    EXPECT_TRUE(undo->undoActionName().startsWith(QStringLiteral("Find Item on ")))
        << undo->undoActionName().toStdString();
    // Still the new-item panel, listing the shop country's two matches above the number field.
    EXPECT_EQ(view->detailTabViewSelectedIndex(), int(LIDetailsView::NewItemTab));
    LIShowMediaControl *list = pane->findByTitleResultsControl();
    // The item keeps all three matches while the list displays only two of them. The first entries
    // are compared as pointers, so the control must show the item's own objects and not copies.
    const Value found = item->valueForKey(QStringLiteral("downloadedMedia"));
    ASSERT_EQ(found.count(), 3);
    EXPECT_EQ(list->downloadedMedia()[0], found.at(0).objectAs<LIMedia>());
    ASSERT_EQ(list->displayedMedia().size(), 2u);
    EXPECT_TRUE(list->countryPickerShouldBeEnabled());
    // The number field has to start strictly below the bottom edge of the list.
    EXPECT_GT(pane->numericIdentifierDetailFieldDescription()->valueView()->y(), list->y() + list->height());
}

TEST_F(RealLookupPanes, AMatchDraggedToAShelfAndChosenWithItsPlusButton)
{
    answerTitleSearches();
    auto *pane = show();
    ASSERT_TRUE(pane);
    ASSERT_TRUE(findByTitle(pane, QStringLiteral("harbour")));
    LIShowMediaControl *list = pane->findByTitleResultsControl();
    ASSERT_EQ(list->displayedMedia().size(), 2u);
    const std::shared_ptr<LIMedia> dragged = list->displayedMedia()[0];

    // The first match's cover dragged onto a shelf in another window of this process. The drag
    // runs its own loop once it starts: a timer walks the pointer on and lets go once the shelf
    // has seen the drag.
    shelfscenes::Stage stage(QDir::homePath() + QStringLiteral("/Shelf"), 380, 330, false, false);
    // The details window covers x from 20 to 380, so a shelf at 600 leaves the cover to be dragged
    // uncovered.
    stage.window->move(600, 100);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stage.window.get()));
    DragWatch watch(stage.view->viewport());
    ShelfInput input;
    ASSERT_TRUE(input.ok());
    const QPoint from = list->mapToGlobal(list->frameRectsForMediumAtIndex(0).image.center().toPoint());
    const QPoint to = stage.view->viewport()->mapToGlobal(stage.view->viewport()->rect().center());
    // The timer's callback changes these by reference. They are declared before the timer, so the
    // timer is destroyed first even when an ASSERT leaves the test early.
    int step = 0;
    bool released = false;
    QTimer walker;
    QObject::connect(&walker, &QTimer::timeout, [&] {
        if (step < 10) {
            // Ten equal steps: from x = 100 to 700 the pointer goes to 160, 220 and so on, and the
            // tenth step lands exactly on the target.
            input.move(from + (to - from) * ++step / 10);
        } else if (watch.moves > 0 && !released) {
            // The drop is made only after the shelf has seen the drag, and the flag keeps later
            // ticks from releasing again.
            input.release();
            released = true;
        } else if (step < 200) {
            // Nudges within the shelf until it has heard of the drag (bounded).
            input.move(to + QPoint(step++ % 2, 0));
        } else if (!released) {
            // Gives up after 200 ticks of 25 ms, about 5 seconds, so the button is let go well
            // within the 10 seconds the test waits for the drop.
            input.release();
            released = true;
        }
    });
    input.move(from);
    input.press();
    // Qt must have seen the press before the pointer moves, or the movement would not count as a
    // drag from the cover.
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::mouseButtons() & Qt::LeftButton; }));
    // Started before the move that sets off the drag, since from then on the drag's own loop may
    // hold up this code and only the timer carries the gesture on.
    walker.start(25);
    input.move(from + QPoint(6, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage.document.dropped.empty(); }, 10000));
    walker.stop();
    ASSERT_EQ(stage.document.dropped.size(), 1u);
    EXPECT_EQ(stage.document.dropped.front(), dragged);

    // The second match chosen with its plus button: the item takes its number and looks itself
    // up by it, as one undo step named after the shop.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    std::shared_ptr<LIMedia> chosen;
    QAbstractButton *plus = nullptr;
    // Leaving out the dragged match leaves only the second one's button, as two matches are
    // displayed. Buttons that are hidden or have no item are skipped.
    for (QAbstractButton *b : list->addButtons())
        if (b->isVisible() && list->itemOfButton(b) && list->itemOfButton(b) != dragged) {
            plus = b;
            chosen = list->itemOfButton(b);
        }
    ASSERT_TRUE(plus);
    const QString asin = chosen->valueForKey(QStringLiteral("asin")).toString();
    ASSERT_FALSE(asin.isEmpty());
    // Clears the title search from the undo stack, so the count of 1 below belongs to the plus
    // button alone.
    undo->removeAllActions();
    keys.click(centre(plus));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->valueForKey(QStringLiteral("asin")).toString() == asin; }));
    EXPECT_EQ(undo->undoCount(), 1);
    EXPECT_TRUE(undo->undoActionName().startsWith(QStringLiteral("Find Item on ")))
        << undo->undoActionName().toStdString();
    // The new number on the item doesn't prove that a lookup was sent, so the service's own record
    // of requests is searched for it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto &r : shop.service->requests())
                if (r.parameters.value("ItemId").contains(asin))
                    return true;
            return false;
        },
        10000));
    // Once the lookup has ended the library holds the chosen item, identified.
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return LIMediaDataFetcher::activeCount() == 0 && LIMediaDataFetcher::queuedCount() == 0 &&
                LIMediaDataFetcher::deliveriesInFlight() == 0;
        },
        20000));
    QCoreApplication::processEvents();
    // Still one item: the chosen match takes the place of the unidentified one and is not added
    // beside it.
    ASSERT_EQ(library->items().size(), 1u);
    // Read back from the library and not from the fixture's item, which is an LIUnknownMedia
    // object, while the class must now be that of the chosen match.
    const std::shared_ptr<LIMedia> current = library->items().front();
    EXPECT_EQ(current->valueForKey(QStringLiteral("asin")).toString(), asin);
    EXPECT_EQ(current->className(), chosen->className());
    EXPECT_EQ(current->valueForKey(QStringLiteral("title")).toString(),
              chosen->valueForKey(QStringLiteral("title")).toString());
    EXPECT_FALSE(current->isAtSomeStageInLookupProcess());
}

int main(int argc, char **argv)
{
    platform::setLogSink([](const QString &line) { std::fprintf(stderr, "log: %s\n", qPrintable(line)); });
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "This test needs an X server: run it through run-under-xvfb.sh\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    platform::Application app(argc, argv);
    // The classes are registered after the application object is made and before any test creates
    // a library.
    vl::registerModelClasses();
    vl::registerLookupClasses();
    return RUN_ALL_TESTS();
}
