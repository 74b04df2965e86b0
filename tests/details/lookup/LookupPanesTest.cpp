// The new-item panel, the choice among matches and the lookup-in-progress pane on a real library:
// which rows and sections show, the bands, the number button, the kind change and hand entry
// with the details view's tab, "Go Back", and the spinner against the network state.

#include "LookupPaneFixture.h"

#include "details/VQDetailButtons.h"
#include "model/LIMovie.h"
#include "platform/foundation/Exception.h"
#include "views/SmallControls.h"

#include <QLabel>

using platform::Value;

VQ_DEFINE_CLASS(FakeApplication)

void FakeApplication::declareKeys(platform::KeyTable<FakeApplication> &keys)
{
    keys.field("sequenceGrabberIsAvailable", &FakeApplication::sequenceGrabberIsAvailable)
        .field("videoBarcodeScannerIsUp", &FakeApplication::videoBarcodeScannerIsUp)
        .field("usbWedgeScannerIsAvailable", &FakeApplication::usbWedgeScannerIsAvailable)
        .field("networkIsUp", &FakeApplication::networkIsUp);
}

namespace {
using Panel = LINewItemWizardDetailFieldsHoldingView;
}  // namespace

TEST_F(LookupPaneFixture, TwoSelectedItemsHideEveryRowAndIcon)
{
    app->set("sequenceGrabberIsAvailable", true);
    app->set("usbWedgeScannerIsAvailable", true);
    auto a = waiting<LIUnknownMedia>("First"), b = waiting<LIUnknownMedia>("Second");
    select({a, b});
    Panel *panel = makeNewItemPanel();
    for (const auto &row : panel->orderedDetailFieldDescriptions())
        EXPECT_FALSE(rowShown(row.get()));
    EXPECT_FALSE(buttonShown(panel->lookupTitleButton()));
    for (int s = 0; s < Panel::SectionCount; ++s)
        EXPECT_TRUE(panel->iconFrame(s).isEmpty()) << s;

    // One of them alone shows the panel's rows again.
    select({a});
    flush(panel);
    EXPECT_TRUE(rowShown(panel->titleDetailFieldDescription()));
    EXPECT_TRUE(rowShown(panel->numericIdentifierDetailFieldDescription()));
    EXPECT_TRUE(buttonShown(panel->lookupTitleButton()));
}

TEST_F(LookupPaneFixture, SectionsFollowTheApplicationsFlags)
{
    auto item = waiting<LIUnknownMedia>("Unknown");
    select({item});
    Panel *panel = makeNewItemPanel();
    auto *camera = panel->iSightTextDetailFieldDescription();
    auto *usb = panel->usbTextDetailFieldDescription();
    auto *bluetooth = panel->bluetoothTextDetailFieldDescription();

    // No camera, no USB scanner: sections 3 to 5 and their icons are hidden.
    EXPECT_FALSE(rowShown(camera));
    EXPECT_FALSE(rowShown(usb));
    EXPECT_TRUE(panel->iconFrame(Panel::Camera).isEmpty());
    EXPECT_TRUE(panel->iconFrame(Panel::USBScanner).isEmpty());
    EXPECT_FALSE(panel->iconFrame(Panel::ByHand).isEmpty());
    EXPECT_EQ(panel->iSightGrayBoxTextView()->stringValue(), "Plug in your iSight\nto scan barcodes");
    EXPECT_EQ(panel->showISightButton(), nullptr);

    // A camera plugged in: the text offers the camera window, with its button.
    app->set("sequenceGrabberIsAvailable", true);
    flush(panel);
    EXPECT_TRUE(rowShown(camera));
    EXPECT_FALSE(panel->iconFrame(Panel::Camera).isEmpty());
    EXPECT_EQ(panel->iSightGrayBoxTextView()->stringValue(), "Scan barcodes\nusing your iSight");
    ASSERT_NE(panel->showISightButton(), nullptr);
    EXPECT_TRUE(buttonShown(panel->showISightButton()));
    EXPECT_EQ(panel->showISightButton()->text(), "Show iSight");

    // The button brings the camera window up; then the text says so and the button goes.
    QPointer<QAbstractButton> button = panel->showISightButton();
    vltest::inPass([&] { button->click(); });
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(app->videoBarcodeScannerIsUp);
    flush(panel);
    EXPECT_EQ(panel->iSightGrayBoxTextView()->stringValue(), "Scan barcodes at any time\nwith your iSight");
    EXPECT_EQ(panel->showISightButton(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(button.isNull());

    // The USB scanner section follows its flag; the Bluetooth section never shows.
    app->set("usbWedgeScannerIsAvailable", true);
    flush(panel);
    EXPECT_TRUE(rowShown(usb));
    EXPECT_EQ(panel->usbGrayBoxTextView()->stringValue(), "Scan barcodes at any time\nwith your USB scanner");
    EXPECT_FALSE(rowShown(bluetooth));
    EXPECT_TRUE(panel->iconFrame(Panel::Bluetooth).isEmpty());
    EXPECT_FALSE(panel->fieldsAreEnabledForSetIndex(Panel::Bluetooth));
}

TEST_F(LookupPaneFixture, TheKindDecidesBetweenTheMatrixAndTheHandEntry)
{
    auto unknown = waiting<LIUnknownMedia>("Unknown");
    auto failed = waiting<LIBook>("Failed book", 30);
    select({unknown});
    Panel *panel = makeNewItemPanel();
    EXPECT_TRUE(rowShown(panel->byHandUnknownMediumMatrixDetailFieldDescription()));
    EXPECT_TRUE(rowShown(panel->byHandUnknownMediumTextDetailFieldDescription()));
    EXPECT_FALSE(rowShown(panel->byHandKnownMediumDetailFieldDescription()));
    EXPECT_EQ(panel->byHandUnknownMediumMatrix()->cell(1)->toolTip(), "Add blank movie.");

    select({failed});
    flush(panel);
    EXPECT_FALSE(rowShown(panel->byHandUnknownMediumMatrixDetailFieldDescription()));
    EXPECT_FALSE(rowShown(panel->byHandUnknownMediumTextDetailFieldDescription()));
    ASSERT_TRUE(rowShown(panel->byHandKnownMediumDetailFieldDescription()));
    EXPECT_EQ(panel->byHandKnownMediumGrayBoxTextField()->stringValue(), "Enter details for this\nnew item by hand");
    QAbstractButton *enter = panel->byHandKnownMediumDetailFieldDescription()->actionButton();
    ASSERT_NE(enter, nullptr);
    EXPECT_TRUE(buttonShown(enter));
    EXPECT_EQ(enter->text(), "Enter Details");
}

TEST_F(LookupPaneFixture, EachLaterSectionIsABandOf73PointsWithItsContentCentred)
{
    app->set("usbWedgeScannerIsAvailable", true);
    auto item = waiting<LIUnknownMedia>("Unknown");
    select({item});
    Panel *panel = makeNewItemPanel();
    const auto top = [&](const VQDetailFieldDescription *row) { return row->valueView()->y() - 12; };
    const auto sep = [&](int s) { return top(panel->separatorDetailFieldDescription(s)); };

    // Section 0 ends at least 61 below the top; each shown later one 73 below the one before.
    EXPECT_GE(sep(0), 61);
    EXPECT_EQ(sep(1), sep(0) + 73);
    EXPECT_EQ(sep(2), sep(1) + 73);
    EXPECT_EQ(sep(5), sep(2) + 73);  // the camera and Bluetooth sections are skipped

    const VQDetailFieldDescription *number = panel->numericIdentifierDetailFieldDescription();
    EXPECT_EQ(top(number), int(std::floor(sep(0) + 36.5 - number->valueView()->height() / 2.0)));
    // The matrix and the hint under it are centred together.
    const QWidget *matrix = panel->byHandUnknownMediumMatrix();
    const QWidget *hint = panel->byHandUnknownMediumTextDetailFieldDescription()->valueView();
    EXPECT_EQ(matrix->height(), 32);
    EXPECT_EQ(matrix->width(), 125);
    EXPECT_EQ(matrix->y() - 12, int(std::floor(sep(1) + 36.5 - (32 + 4 + hint->height()) / 2.0)));
    EXPECT_EQ(hint->y(), matrix->y() + 32 + 4);
    const QWidget *usb = panel->usbGrayBoxTextView();
    EXPECT_EQ(usb->y() - 12, int(std::floor(sep(2) + 36.5 - usb->height() / 2.0)));
    // Rows of the sections start right of the icons.
    EXPECT_EQ(matrix->x(), 61 + 12);

    // Icons: the first at the top, the others centred in their bands.
    const auto sepY = [&](int s) { return panel->separatorDetailFieldDescription(s)->valueView()->y(); };
    EXPECT_EQ(panel->iconFrame(0), QRect(12, 3, 48, 48));
    const auto centredBetween = [](int a, int b, int h) { return int(std::ceil((a + b) / 2.0 - h / 2.0 - 0.5)); };
    EXPECT_EQ(panel->iconFrame(1).topLeft(), QPoint(12, centredBetween(sepY(0), sepY(1), 48)));
    EXPECT_EQ(panel->iconFrame(2).topLeft(), QPoint(12, centredBetween(sepY(1), sepY(2), 48)));
    EXPECT_EQ(panel->iconFrame(5).topLeft(), QPoint(12, centredBetween(sepY(2), sepY(5), 48)));
    EXPECT_LT(panel->iconFrame(1).bottom(), sepY(1));
    EXPECT_GT(panel->iconFrame(1).top(), sepY(0));
}

TEST_F(LookupPaneFixture, NumberButtonTitles)
{
    struct Case {
        const char *text, *title;
    } cases[] = {
        {"0306406152", "Find by ISBN"},         // a ten-digit ISBN with its check digit
        {"978-0-306-40615-7", "Find by ISBN"},  // a Bookland EAN
        {"B000FQ9QVI", "Find by ASIN"},
        {"036000291452", "Find by UPC"},
        // A 13-digit EAN has a UPC form (its first digit dropped), which is asked for first.
        {"4006381333931", "Find by UPC"},
        {"0306406153", "Find by #"},  // a wrong check digit
        {"12345", "Find by #"},
        {"", "Find by #"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Panel::numericButtonTitleForString(QString::fromLatin1(c.text)), c.title) << c.text;

    // In the pane: committing a number retitles the button at the next relayout.
    auto item = waiting<LIUnknownMedia>("Unknown");
    select({item});
    Panel *panel = makeNewItemPanel();
    EXPECT_EQ(panel->lookupNumericIdentifierButton()->text(), "Find by #");
    auto *number = qobject_cast<VQDetailTextField *>(panel->numericIdentifierDetailFieldDescription()->valueView());
    ASSERT_NE(number, nullptr);
    EXPECT_TRUE(panel->numericIdentifierDetailFieldDescription()->returnPressesActionButton());
    vltest::inPass([&] {
        type(number, QStringLiteral("0306406152"));
        EXPECT_TRUE(VQEndEditing(panel->window()));
    });
    flush(panel);
    EXPECT_EQ(item->valueForKey("numericIdentifier").toString(), "0306406152");
    EXPECT_EQ(panel->lookupNumericIdentifierButton()->text(), "Find by ISBN");
}

TEST_F(LookupPaneFixture, AddBlankMovieReplacesTheItemAndEditsItsTitle)
{
    auto item = waiting<LIUnknownMedia>("Casablanca");
    select({item});
    makeProductPane();
    host.userTab = 2;  // the user was on similar items
    host.follow(controller);
    ASSERT_EQ(host.tab, 4);
    Panel *panel = makeNewItemPanel();
    undo->removeAllActions();

    QAbstractButton *movie = panel->byHandUnknownMediumMatrix()->cell(1);
    ASSERT_EQ(movie->toolTip(), "Add blank movie.");
    vltest::inPass([&] { movie->click(); });
    // The change runs on the next pass, once the click is over.
    EXPECT_EQ(library->items().front(), item);
    platform::RunLoop::main().runPending();

    ASSERT_EQ(library->items().size(), 1u);
    auto made = std::dynamic_pointer_cast<LIMovie>(library->items().front());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->state(), 99);
    EXPECT_EQ(made->valueForKey("title").toString(), "Casablanca");
    EXPECT_EQ(made->identifier(), item->identifier());
    // The product pane shows it in edit mode with the title being edited.
    EXPECT_EQ(host.tab, 0);
    EXPECT_EQ(host.userTab, 0);
    EXPECT_TRUE(detailsView->isEditingDetailView());
    auto *title = field(host.product, QStringLiteral("selection.title"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isEditing());
    ASSERT_NE(title->fieldEditor(), nullptr);
    EXPECT_EQ(title->fieldEditor()->textCursor().selectedText(), "Casablanca");
}

TEST_F(LookupPaneFixture, HandEntryFromTheSimilarItemsTabEndsOnTheProductPane)
{
    auto item = waiting<LIBook>("Failed book", 30);
    select({item});
    makeProductPane();
    host.userTab = 2;
    host.follow(controller);
    Panel *panel = makeNewItemPanel();
    QAbstractButton *enter = panel->byHandKnownMediumDetailFieldDescription()->actionButton();
    ASSERT_TRUE(buttonShown(enter));
    vltest::inPass([&] { enter->click(); });
    platform::RunLoop::main().runPending();

    EXPECT_EQ(item->state(), 99);
    EXPECT_EQ(host.tab, 0);
    EXPECT_EQ(host.editTitleCalls, 1);
    auto *title = field(host.product, QStringLiteral("selection.title"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isEditing());
    EXPECT_EQ(title->fieldEditor()->textCursor().selectedText(), "Failed book");

    // The invariant: an item of unknown kind is never entered by hand.
    auto unknown = waiting<LIUnknownMedia>("Unknown");
    select({unknown});
    EXPECT_THROW(panel->enterKnownMediumByHand(), platform::Exception);
    EXPECT_EQ(unknown->state(), -1);
}

TEST_F(LookupPaneFixture, GoBackForgetsTheMatchesAndReturnsToTheNewItemPanel)
{
    auto item = waiting<LIBook>("Harbour", 20);
    auto match1 = std::make_shared<LIBook>(), match2 = std::make_shared<LIBook>();
    match1->takeStoredValueForKey(Value(QStringLiteral("Harbour Lights")), "title");
    match2->takeStoredValueForKey(Value(QStringLiteral("Harbour Days")), "title");
    item->takeStoredValueForKey(Value(platform::ValueArray{Value(std::static_pointer_cast<platform::Object>(match1)),
                                                           Value(std::static_pointer_cast<platform::Object>(match2))}),
                                "downloadedMedia");
    select({item});
    host.follow(controller);
    EXPECT_EQ(host.tab, 4);
    detailsView->setIsEditingDetailView(true);
    auto *pane = makePane<LIChooseMatchingMediumDetailFieldsHoldingView>();

    auto *list = pane->showMediaControl();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->plusButtonReplacesCurrentMedia());
    ASSERT_EQ(list->downloadedMedia().size(), 2u);
    EXPECT_EQ(list->downloadedMedia()[1], match2);
    EXPECT_EQ(pane->lookupTitleButton()->text(), "Find Again");
    ASSERT_TRUE(rowShown(pane->goBackDetailFieldDescription()));
    EXPECT_TRUE(buttonShown(pane->goBackButton()));
    EXPECT_TRUE(pane->goBackButton()->arrowLeft());
    // The fork badge sits in the top band, as large as the section icons.
    EXPECT_EQ(pane->forkBadgeFrame(), QRect(12, 12, 48, 48));

    vltest::inPass([&] { pane->goBackButton()->click(); });
    platform::RunLoop::main().runPending();
    EXPECT_EQ(item->state(), -1);
    EXPECT_TRUE(item->valueForKey("downloadedMedia").isNil());
    EXPECT_EQ(host.tab, 4);
    flush(pane);
    EXPECT_TRUE(list->downloadedMedia().empty());
    EXPECT_EQ(list->height(), 0);

    // The badge is for one item only.
    auto other = waiting<LIBook>("Other", 20);
    select({item, other});
    EXPECT_TRUE(pane->forkBadgeFrame().isEmpty());

    // Going back walks the items selected when it began, even when the owner narrows the
    // selection on the first change.
    item->takeStoredValueForKey(Value(20), "state");
    platform::Observation narrowing =
        platform::observe(std::static_pointer_cast<platform::Object>(item), QStringLiteral("state"), {},
                          [&](const platform::Change &) { select({item}); });
    pane->goBack();
    EXPECT_EQ(item->state(), -1);
    EXPECT_EQ(other->state(), -1);
}

TEST_F(LookupPaneFixture, TheSpinnerTurnsOnlyWhileTheNetworkIsUp)
{
    auto item = waiting<LIBook>("Loading", 21);
    select({item});
    auto *pane = makePane<LIFetchInProgressDetailFieldsHoldingView>();
    LIProgressSpinner *spinner = pane->progressIndicator();

    // Down: shown but still.
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_FALSE(spinner->isAnimating());
    const int phase = spinner->phase();
    platform::RunLoop::main().advance(1.0);
    EXPECT_EQ(spinner->phase(), phase);
    // Under the separator, centred, with the status line 6 points below it.
    const QWidget *separator = pane->separatorDetailFieldDescription()->valueView();
    QWidget *status = pane->labelDetailFieldDescription()->valueView();
    EXPECT_GT(spinner->y(), separator->y());
    EXPECT_EQ(spinner->x(), (pane->width() - spinner->width() + 1) / 2);
    EXPECT_EQ(status->y(), spinner->y() + spinner->height() + 6);
    EXPECT_EQ(qobject_cast<VQDetailDisplayOnlyTextField *>(status)->text(), "Loading details...");

    // Up: it turns from the next relayout on.
    app->set("networkIsUp", true);
    EXPECT_FALSE(spinner->isAnimating());
    pane->relayoutOrderedDetailFields();
    EXPECT_TRUE(spinner->isAnimating());
    platform::RunLoop::main().advance(LIProgressSpinner::StepInterval * 3 + 0.001);
    EXPECT_NE(spinner->phase(), phase);

    // Leaving the window stops and hides it.
    scroll->hide();
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_TRUE(spinner->isHidden());
    scroll->show();
    flush(pane);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isAnimating());
}

TEST_F(LookupPaneFixture, TheMatchesFollowTheLookupProgressUntilThePanelLeavesItsView)
{
    auto item = waiting<LIUnknownMedia>("Unknown", 20);
    auto match = std::make_shared<LIBook>();
    match->takeStoredValueForKey(Value(QStringLiteral("us")), "countryCode");
    match->setParentMedium(item.get());
    item->takeStoredValueForKey(Value(platform::ValueArray{Value(std::static_pointer_cast<platform::Object>(match))}),
                                "downloadedMedia");
    select({item});
    Panel *panel = makeNewItemPanel();
    auto *list = panel->findByTitleResultsControl();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->downloadedMedia().size(), 1u);
    // The flag of the country found switches between loading and plain.
    int flagChanges = 0;
    auto watch =
        platform::observe(std::static_pointer_cast<platform::Object>(list->observableKeys()),
                          QStringLiteral("countryCodeImage-us"), {}, [&](const platform::Change &) { ++flagChanges; });
    const auto announce = [&] {
        detailsView->willChangeValueForKey(QStringLiteral("lookupIsInProgressForSelection"));
        detailsView->didChangeValueForKey(QStringLiteral("lookupIsInProgressForSelection"));
    };
    announce();
    EXPECT_EQ(flagChanges, 1);

    // Taken out of the scroll area, it no longer follows the details view.
    std::unique_ptr<QWidget> taken(scroll->takeWidget());
    taken->setParent(nullptr);
    announce();
    EXPECT_EQ(flagChanges, 1);
}

TEST_F(LookupPaneFixture, SeveralLoadingItemsNameTheirTitlesInWords)
{
    auto a = waiting<LIBook>("First", 21), b = waiting<LIBook>("Second", 21);
    select({a, b});
    auto *pane = makePane<LIFetchInProgressDetailFieldsHoldingView>();
    VQDetailTextField *title = field(pane, QStringLiteral("selection.bestAvailableTitleDuringLoading"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->placeholderString(), QStringLiteral("different Titles"));
}
