#include "shell/LIApplicationDelegateServices.h"
#include "shell/LILaunchHooks.h"
#include "shell/VQAboutWindow.h"

#include "lookup/LIAmazonMediaServer.h"
#include "lookup/LIMediaServer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/HelpViewer.h"
#include "platform/services/Reachability.h"
#include "support/FakeWorkspace.h"
#include "support/LoopbackWebService.h"
#include "support/TestClock.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QTextDocument>

#include <gtest/gtest.h>

using platform::Value;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { services = LIApplicationDelegateServices::create(); }
    void TearDown() override { services.reset(); }
    std::shared_ptr<LIApplicationDelegateServices> services;
};

// Delivers a left-button press straight to the widget and returns once it has been handled. The
// point is in the widget's own coordinates and is mapped to the screen for the event's global
// position. No release follows, so whatever a caller checks next was caused by the press alone.
void press(QWidget *w, QPoint at)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

TEST_F(PreferencesTest, CountryPopUpIsSortedByNameWithFlagsAndAChoiceIsTheDefaultCountry)
{
    const QStringList codes = services->importCountryCodes();
    // Two entries are the minimum, because the selection step further down switches between
    // indexes 0 and 1.
    ASSERT_GE(codes.size(), 2);
    // Comparing neighbours is enough to prove the order of the whole list. Equal names are
    // allowed, since a result of 0 passes.
    for (int i = 1; i < codes.size(); ++i)
        EXPECT_LE(compareCountryCodesByCountryName(codes[i - 1], codes[i]), 0) << codes[i - 1].toStdString();

    services->setCountryPickerPopUpImages();
    QComboBox *popUp = services->countryPickerPopUp();
    ASSERT_EQ(popUp->count(), codes.size());
    for (int i = 0; i < codes.size(); ++i) {
        SCOPED_TRACE(codes[i].toStdString());
        EXPECT_EQ(popUp->itemText(i), LIMediaServer::countryNameForCountryCode(codes[i]));
        const QImage flag = LIMediaServer::flagImageForCountryCode(codes[i]);
        // Without this stop, a missing flag could slip through, because two null images compare
        // equal.
        ASSERT_FALSE(flag.isNull());
        // QImage equality also compares the pixel format, and the trip through an icon and pixmap
        // may change it, so both sides are brought to ARGB32 first.
        EXPECT_EQ(popUp->itemIcon(i).pixmap(flag.size()).toImage().convertToFormat(QImage::Format_ARGB32),
                  flag.convertToFormat(QImage::Format_ARGB32));
    }

    int announced = 0;
    platform::Observation o =
        platform::observe(*services, QStringLiteral("selectedImportCountryIndex"), platform::ObservingOption::New,
                          [&](const platform::Change &) { ++announced; });
    // Picks an index that differs from the current one, so the choice is a real change: 0 gives 1,
    // anything else gives 0.
    const int other = services->selectedImportCountryIndex() == 0 ? 1 : 0;
    // The pop-up's choice goes through the binding.
    popUp->setCurrentIndex(other);
    // QComboBox emits activated for user interaction only, not for setCurrentIndex, so the signal
    // is raised by hand to imitate a user's choice.
    emit popUp->activated(other);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(LIMediaServer::defaultCountryCode(), codes[other]);
    EXPECT_EQ(platform::UserDefaults::standard().objectForKey(QStringLiteral("ImportCountryCode")).toString(),
              codes[other]);
    EXPECT_EQ(services->selectedImportCountryIndex(), other);

    // A change made elsewhere shows in the pop-up.
    services->setValueForKey(Value(other == 0 ? 1 : 0), QStringLiteral("selectedImportCountryIndex"));
    EXPECT_EQ(popUp->currentIndex(), other == 0 ? 1 : 0);
    // The count runs on from the choice above: one notification for the pop-up, one for the
    // key-value write.
    EXPECT_EQ(announced, 2);
}

TEST_F(PreferencesTest, ShelfLabelItemIsEnabledOnlyOutsideListMode)
{
    const QString action = QStringLiteral("doNothingButEnforceValidationForDrawingShelfLabels:");
    platform::UserDefaults::standard().setBool(true, QStringLiteral("LIItemsUseListModePreference"));
    EXPECT_EQ(services->validateMenuItem(action), false);
    platform::UserDefaults::standard().setBool(false, QStringLiteral("LIItemsUseListModePreference"));
    EXPECT_EQ(services->validateMenuItem(action), true);
    EXPECT_EQ(services->validateMenuItem(QStringLiteral("showHelp:")), true);
    // The answer is optional. An empty one, for an action the services do not validate, is
    // distinct from false, which disables the item.
    EXPECT_FALSE(services->validateMenuItem(QStringLiteral("delete:")).has_value());
    EXPECT_FALSE(services->dashboardWidgetEnabled());
}

TEST_F(PreferencesTest, HelpBookIsFoundOrReportsFileNotFound)
{
    EXPECT_EQ(services->registerHelpBook(), 0);
    EXPECT_EQ(platform::registerHelpBook(QUrl(QStringLiteral("qrc:/help/missing.html"))), -43);
    EXPECT_EQ(platform::registerHelpBook(QUrl(QStringLiteral("file:///etc/hostname"))), -43);
}

TEST_F(PreferencesTest, HelpPagesLoadResourcesOnlyAndHandWebLinksToTheWorkspace)
{
    vltest::FakeWorkspace workspace;
    vltest::LoopbackWebService web;
    platform::HelpBrowser browser;
    browser.setSource(platform::helpIndexURL());
    EXPECT_TRUE(browser.toPlainText().contains(QStringLiteral("Vellowick Library Help")));

    const QString remote = QStringLiteral("http://") + web.authority() + QStringLiteral("/picture.png");
    browser.setHtml(QStringLiteral("<p>x<img src=\"%1\"><img src=\"file:///etc/passwd\"></p>").arg(remote));
    browser.resize(300, 200);
    browser.grab();  // lays out and paints, loading what the page names
    // The document would hold the image here had the paint fetched it, so an invalid variant shows
    // that nothing was loaded.
    EXPECT_FALSE(browser.document()->resource(QTextDocument::ImageResource, QUrl(remote)).isValid());
    EXPECT_TRUE(browser.loadResource(QTextDocument::ImageResource, QUrl(remote)).isNull());
    EXPECT_TRUE(browser.loadResource(QTextDocument::HtmlResource, QUrl(QStringLiteral("file:///etc/passwd"))).isNull());
    EXPECT_EQ(web.requestCount(), 0);

    browser.setSource(platform::helpIndexURL());
    // The relative link resolves against the current page, so adding.html becomes
    // qrc:/help/adding.html.
    emit browser.anchorClicked(QUrl(QStringLiteral("adding.html")));
    EXPECT_EQ(browser.source(), QUrl(QStringLiteral("qrc:/help/adding.html")));
    emit browser.anchorClicked(QUrl(QStringLiteral("https://www.vellowick.example/support")));
    emit browser.anchorClicked(QUrl(QStringLiteral("file:///usr/bin/true")));
    // Two links were clicked since the local page opened, but just the https one may arrive. The
    // assertion also guards the front() call below.
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened.front(), QUrl(QStringLiteral("https://www.vellowick.example/support")));
    EXPECT_EQ(browser.source(), QUrl(QStringLiteral("qrc:/help/adding.html")));
}

TEST_F(PreferencesTest, TheHelpWindowClosesWithTheCloseKey)
{
    // QPointer turns null when the window is destroyed, so the checks below work whether closing
    // deletes the window or merely hides it.
    QPointer<platform::HelpBrowser> window = platform::showHelp({});
    ASSERT_TRUE(window && window->isVisible());
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    // Deferred deletions are flushed explicitly, because no event loop runs here that would carry
    // them out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!window || !window->isVisible());
    // Deleting a null pointer does nothing, so this is correct even if closing has already
    // destroyed the window.
    delete window;
}

// The panel has no title bar: the keys that dismiss a panel put it away, others leave it.
TEST_F(PreferencesTest, AboutPanelHidesOnEscapeReturnAndSpace)
{
    VQAboutWindow *panel = services->aboutPanel();
    for (const auto &[key, hides] : std::vector<std::pair<Qt::Key, bool>>{{Qt::Key_Escape, true},
                                                                          {Qt::Key_Return, true},
                                                                          {Qt::Key_Space, true},
                                                                          {Qt::Key_A, false}}) {
        SCOPED_TRACE(int(key));
        // The panel must be shown again on every round, since the round before left it hidden.
        services->showAboutPanel();
        ASSERT_TRUE(panel->isVisible());
        // This local event hides the helper function of the same name within the loop body.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &press);
        EXPECT_EQ(panel->isVisible(), !hides);
        // Needed after Key_A, which leaves the panel up; the next round then starts from a hidden
        // panel.
        panel->hide();
    }
}

// The link's y coordinate is flipped from a bottom-left origin: 41 up plus a height of 20 puts its
// top edge 61 above the bottom, hence Height - 61 in Qt's top-down coordinates. Opened pages
// accumulate in the fake workspace through the whole test, so the expected sizes are running
// totals.
TEST_F(PreferencesTest, AboutPanelHidesOnAnyPressAndOpensThePageOnlyFromTheLink)
{
    vltest::FakeWorkspace workspace;
    VQAboutWindow *panel = services->aboutPanel();
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // (31, 41, 224, 20) measured from the bottom left.
    EXPECT_EQ(panel->linkRect(), QRect(31, VQAboutWindow::Height - 61, 224, 20));
    // Its rounded corners are cut out of the window, not left to a compositor.
    EXPECT_FALSE(panel->mask().contains(QPoint(1, 1)));
    // The last pixel is at Width - 1 and Height - 1, so this point is one pixel in from the
    // corner, mirroring (1, 1) at the top left.
    EXPECT_FALSE(panel->mask().contains(QPoint(VQAboutWindow::Width - 2, VQAboutWindow::Height - 2)));
    // The middle of the top edge belongs to the window, which shows that the corners are cut and
    // not a whole border.
    EXPECT_TRUE(panel->mask().contains(QPoint(VQAboutWindow::Width / 2, 1)));
    EXPECT_TRUE(panel->mask().contains(panel->linkRect().center()));

    services->showAboutPanel();
    ASSERT_TRUE(panel->isVisible());
    // The link starts at x = 31, so (10, 10) is outside it: the panel hides and no page opens.
    press(panel, QPoint(10, 10));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(workspace.opened.isEmpty());

    services->showAboutPanel();
    press(panel, panel->linkRect().center());
    EXPECT_FALSE(panel->isVisible());
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened.front(), VQAboutWindow::makerPageURL());

    // A press on the picture is a press on the panel.
    services->showAboutPanel();
    // The view is a child of the panel but lives on the stack. It is destroyed at the end of the
    // test, before TearDown releases the services, and its destructor removes it from the parent.
    DownClosingImageView picture(panel);
    picture.setGeometry(panel->linkRect());
    // With the picture laid over the link, its local (5, 5) is x = 36 on the panel, inside the
    // link. The press therefore both hides the panel and opens the page a second time.
    press(&picture, QPoint(5, 5));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(workspace.opened.size(), 2);

    // Losing activation hides it.
    services->showAboutPanel();
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    // The change event is sent by hand, so the result does not hang on when the platform reports
    // the switch of active window.
    QEvent deactivate(QEvent::ActivationChange);
    QApplication::sendEvent(panel, &deactivate);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(workspace.opened.size(), 2);
}

namespace {
class SteadySource : public platform::NetworkStateSource {
public:
    platform::NetworkState state() const override { return platform::NetworkState::Online; }
};
// Calls done before lookup returns, so a resolution has its answer at once and the test need not
// turn the event loop.
class AnsweringResolver : public platform::HostResolver {
public:
    void lookup(const QString &, std::function<void(bool)> done) override { done(true); }
};
}  // namespace

TEST_F(PreferencesTest, NetworkIsUpStartsNoAndFollowsTheReports)
{
    EXPECT_FALSE(services->valueForKey(QStringLiteral("networkIsUp")).toBool());
    int told = 0;
    platform::Observation o =
        platform::observe(*services, QStringLiteral("networkIsUp"), platform::ObservingOption::New,
                          [&](const platform::Change &) { ++told; });
    services->makeReachability(QStringLiteral("ws.example"), std::make_unique<SteadySource>(),
                               std::make_unique<AnsweringResolver>());
    EXPECT_TRUE(services->networkIsUp);
    EXPECT_EQ(services->reachabilityReportCount(), 1);
    EXPECT_EQ(told, 1);
    // Feeds in a report directly, as the sources above have no way to go offline.
    services->networkReachabilityChanged(false);
    EXPECT_FALSE(services->valueForKey(QStringLiteral("networkIsUp")).toBool());
    EXPECT_EQ(told, 2);
}

TEST_F(PreferencesTest, TheWatchedHostIsTheWebServiceHostOfTheBuild)
{
    LIShopSettings settings = LIShopSettings::built();
    // The port is included on purpose: the watched host must be the bare name, so ws.example:8080
    // gives ws.example.
    settings.countries[QStringLiteral("us")].hostnameForItemSearching = QStringLiteral("ws.example:8080");
    LIShopSettings::setOverride(settings);
    EXPECT_EQ(LIApplicationDelegateServices::webServiceHost().toStdString(), "ws.example");
    // Clears the override, so that the checks below and later tests read the built settings again.
    LIShopSettings::setOverride(std::nullopt);
    EXPECT_EQ(LIApplicationDelegateServices::webServiceHost(),
              QUrl(QStringLiteral("http://") +
                   LIShopSettings::built().countries.at(QStringLiteral("us")).hostnameForItemSearching)
                  .host());
    // Two empty strings would satisfy the comparison above, so the host is also required to be
    // non-empty.
    EXPECT_FALSE(LIApplicationDelegateServices::webServiceHost().isEmpty());
}

TEST_F(PreferencesTest, LaunchHooksOfStepsEightAndNineAreFilled)
{
    // The hooks outlive the fixture, so a copy is kept and written back at the end; otherwise
    // later tests would run with the installed ones.
    const LILaunchHooks saved = launchHooks();
    LIApplicationDelegateServices::installLaunchHooks();
    EXPECT_TRUE(launchHooks().registerHelpBook && launchHooks().putFlagsIntoCountryPopUp &&
                launchHooks().makeReachability && launchHooks().installDashboardWidgetIfNecessary);
    // The hook takes no argument, so the icon check below also shows that it reaches this
    // fixture's pop-up.
    launchHooks().putFlagsIntoCountryPopUp();
    EXPECT_FALSE(services->countryPickerPopUp()->itemIcon(0).isNull());
    launchHooks() = saved;
}
