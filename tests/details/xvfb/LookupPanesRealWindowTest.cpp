// The new-item panel on a real X server (run through run-under-xvfb.sh): keys reach it through
// the server, and "Find by Title" goes through the lookup layer's worker threads to the loopback
// web service of the lookup tests.

#include "details/LILookupPaneLookups.h"
#include "details/LINewItemPanel.h"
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

#include "DetailKeys.h"
#include "WebServiceTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

using platform::Value;

namespace {

// The lookup tests' shop set-up, run inside this test.
class Shop : public lookuptest::WebServiceFixture {
public:
    void TestBody() override {}
    void start() { SetUp(); }
    void stop() { TearDown(); }
    using WebServiceFixture::answerCountry;
    using WebServiceFixture::fixtureAnswer;
    using WebServiceFixture::service;
};

class RealLookupPanes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(keys.ok());
        LIMedia::initializeAllKinds();
        LILookupPaneLookups::install();
        shop.start();
        undo = std::make_shared<platform::UndoManager>();
        library = LILibrary::initFromPath(QDir::homePath() + QStringLiteral("/Library Folder %1").arg(++serial), undo);
        library->setFileWriter([](LILibrary &) { return true; });
        item = std::make_shared<LIUnknownMedia>();
        item->takeStoredValueForKey(Value(-1), QStringLiteral("state"));
        library->addItemsFromArray({item});
        controller->setContent(Value(platform::ValueArray{Value(std::static_pointer_cast<platform::Object>(item))}));
        controller->setSelectionIndex(0);
        detailsView->setLibrary(library.get());
        // The new-item panel's tab keeps its panes in edit mode.
        detailsView->setIsEditingDetailView(true);
    }
    void TearDown() override
    {
        for (const auto &i : library->items())
            LIMediaDownloadingAndLookups::cancelAllLookups(*i);
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                return LIMediaDataFetcher::activeCount() == 0 && LIMediaDataFetcher::queuedCount() == 0 &&
                    LIMediaDataFetcher::deliveriesInFlight() == 0;
            },
            20000));
        scroll.reset();
        undo->removeAllActions();
        library.reset();
        LILibrary::flushSharedLibraryReference();
        shop.stop();
        LILookupPaneServices::setShared(nullptr);
    }
    LINewItemWizardDetailFieldsHoldingView *show()
    {
        scroll = std::make_unique<QScrollArea>();
        scroll->setWidgetResizable(false);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->resize(360, 700);
        auto *pane = new LINewItemWizardDetailFieldsHoldingView;
        pane->setController(controller);
        pane->setDetailsView(detailsView);
        pane->awakeFromNib();
        scroll->setWidget(pane);
        scroll->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(scroll.get()));
        scroll->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(scroll.get()));
        EXPECT_TRUE(QTest::qWaitFor([pane] { return !pane->needsRelayout(); }));
        return pane;
    }
    static VQDetailTextField *textField(const VQDetailFieldDescription *row)
    {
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
    std::shared_ptr<LIDetailsView> detailsView = std::make_shared<LIDetailsView>();
    std::unique_ptr<QScrollArea> scroll;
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
    keys.key(DetailKeys::Key::Tab, DetailKeys::Shift);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editedField() == number; }));
}

TEST_F(RealLookupPanes, ATitleTypedAndReturnListsTheMatches)
{
    shop.answerCountry("us", shop.fixtureAnswer("game.xml"));
    shop.answerCountry("uk", shop.fixtureAnswer("book.xml"));
    shop.answerCountry("", shop.fixtureAnswer("empty-items.xml"));
    vltest::LoopbackAnswer nothing;
    nothing.contentType = "text/html";
    nothing.body = "<html>no offers</html>";
    shop.service->route(vltest::pathIs("/exec/varzea/sdp/sai-condition/"), nothing);

    auto *pane = show();
    auto *list = pane->findByTitleResultsControl();
    ASSERT_NE(list, nullptr);
    VQDetailTextField *title = textField(pane->titleDetailFieldDescription());
    keys.click(centre(title));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editedField() == title; }));
    keys.type(QStringLiteral("harbour"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->lookupTitleButton()->isEnabled(); }));
    keys.key(DetailKeys::Key::Return);

    ASSERT_TRUE(QTest::qWaitFor([&] { return item->state() == 21 || item->state() == 20; }, 10000));
    EXPECT_EQ(item->valueForKey(QStringLiteral("title")).toString(), "harbour");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return item->state() == 20 && !LIMediaDownloadingAndLookups::deepLookupFetcher(*item) &&
                list->downloadedMedia().size() == 2;
        },
        20000))
        << item->state() << " " << list->downloadedMedia().size();
    EXPECT_TRUE(undo->undoActionName().startsWith(QStringLiteral("Find Item on ")))
        << undo->undoActionName().toStdString();
    // Shown in the window, above the number field's band.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->height() > 0; }));
    EXPECT_GT(pane->numericIdentifierDetailFieldDescription()->valueView()->y(), list->y() + list->height());
    EXPECT_EQ(list->downloadedMedia()[0], item->valueForKey(QStringLiteral("downloadedMedia")).at(0).objectAs<LIMedia>());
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
    vl::registerModelClasses();
    vl::registerLookupClasses();
    return RUN_ALL_TESTS();
}
