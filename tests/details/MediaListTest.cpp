/*
 * Exercises the media list control from outside: which rows it shows and in what order, its
 * height, row buttons and header, and the drags that start on a cover. Most tests store results
 * under a key of a selected item, let the binding carry them to the control, and compare displayed
 * items, button kinds or geometry with expected values. Button actions are checked in the
 * recording services' call list, which is filled only once the run loop has made its next pass.
 * Drags are examined by a helper that acts while the drag is still in progress. The scrolling test
 * hosts the control in a scroll area, and the recommendations test reaches it through a whole
 * pane.
 */
#include "MediaListFixture.h"

#include "details/LISimilarItemsDetailFieldsHoldingView.h"
#include "platform/appkit/ApplicationEvents.h"
#include "tools/shelf-fixtures/ShelfScenes.h"
#include "views/SmallControls.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

namespace {

// A shelf that takes the drag's source from the test: Qt reports none for a synthetic drop.
class ShelfWithSource : public CoverView {
public:
    // Null stands for a drag that comes from another program.
    const QObject *source = nullptr;

protected:
    const QObject *dragSourceOf(const QDropEvent &) const override { return source; }
};

// While the drag lasts, drops its data on the shelf, once as from this program, once as from
// another.
class DropOnShelf : public platform::DragHelper {
public:
    // Borrowed from the test, which has to set it before the drag begins.
    ShelfWithSource *shelf = nullptr;
    // One entry per simulated drop, in the order of the sources below: this program first, then
    // none.
    std::vector<bool> accepted;

protected:
    Qt::DropAction startDrag(QDrag &, const Request &request) override
    {
        // The casts give both entries one type, which the braced list needs.
        for (const QObject *source :
             {static_cast<const QObject *>(request.source), static_cast<const QObject *>(nullptr)}) {
            // Set before the enter event, so that entering and dropping report the same source.
            shelf->source = source;
            // The drop goes to the widget the drag entered last.
            QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, request.data, Qt::LeftButton, Qt::NoModifier);
            // Sent to the viewport, the widget of a scroll area that receives its drag and drop
            // events.
            QCoreApplication::sendEvent(shelf->viewport(), &enter);
            QDropEvent drop(QPointF(20, 20), Qt::CopyAction, request.data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(shelf->viewport(), &drop);
            // Read after sendEvent returns, when the shelf has given its answer.
            accepted.push_back(drop.isAccepted());
        }
        return Qt::CopyAction;
    }
};

// A code missing from the pop-up gives index -1 and counts as disabled, so a true result means
// both present and enabled.
bool itemEnabled(LICountryPickerPopUpButton *popUp, const QString &code)
{
    auto *model = qobject_cast<QStandardItemModel *>(popUp->model());
    const int i = popUp->findData(code);
    return model && i >= 0 && model->item(i)->isEnabled();
}

}  // namespace

// Covers the whole path of the picker: the default choice, the countries offered, choosing another
// one, and the layout of the header.
TEST_F(MediaListFixture, CountryPickerFiltersTheResults)
{
    auto parent = item(QStringLiteral("Unknown"));
    setList(
        *parent, QStringLiteral("downloadedMedia"),
        {result(QStringLiteral("US one"), QStringLiteral("us"), QStringLiteral("B000000001"), parent.get()),
         result(QStringLiteral("DE one"), QStringLiteral("de"), QStringLiteral("B000000002"), parent.get()),
         result(QStringLiteral("US two"), QString(), QStringLiteral("B000000003"), parent.get()),  // no country: "us"
         result(QStringLiteral("DE two"), QStringLiteral("de"), QStringLiteral("B000000004"), parent.get()),
         result(QStringLiteral("US three"), QStringLiteral("us"), QStringLiteral("B000000005"), parent.get())});
    select({parent});
    LIShowMediaControl *control = makeControl(true);

    EXPECT_EQ(control->selectedCountryCode(), QStringLiteral("us"));
    // The result without a country is listed among the US ones and keeps its place between them.
    EXPECT_EQ(titles(control->displayedMedia()),
              QStringList({QStringLiteral("US one"), QStringLiteral("US two"), QStringLiteral("US three")}));
    // A header of 32 and 64 for each row: three rows give 224.
    EXPECT_EQ(control->height(), 32 + 3 * 64);
    LICountryPickerPopUpButton *popUp = control->countryPickerPopUp();
    ASSERT_TRUE(popUp);
    EXPECT_TRUE(popUp->isEnabled());
    EXPECT_TRUE(control->countryPickerLabel()->isEnabled());
    // Only "us" and "de" have results, so the other four countries stay in the pop-up but cannot
    // be chosen.
    for (const QString &cc : LIShowMediaControl::availableCountryCodes())
        EXPECT_EQ(itemEnabled(popUp, cc), cc == QLatin1String("us") || cc == QLatin1String("de")) << cc.toStdString();
    // Sorted by country name; the pop-up shows the chosen one.
    EXPECT_EQ(LIShowMediaControl::availableCountryCodes(),
              QStringList({QStringLiteral("ca"), QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("jp"),
                           QStringLiteral("uk"), QStringLiteral("us")}));
    EXPECT_EQ(popUp->currentText(), QStringLiteral("United States"));

    // Choosing in the pop-up goes through its binding.
    popUp->setCurrentIndex(popUp->findData(QStringLiteral("de")));
    // QComboBox sends activated only when the user chooses, not for setCurrentIndex, so the test
    // sends it to stand for the click.
    emit popUp->activated(popUp->currentIndex());
    EXPECT_EQ(control->selectedCountryCode(), QStringLiteral("de"));
    EXPECT_EQ(titles(control->displayedMedia()), QStringList({QStringLiteral("DE one"), QStringLiteral("DE two")}));
    // Two German rows now: 32 + 128 = 160. The height follows the filtered rows, not all five
    // results.
    EXPECT_EQ(control->height(), 32 + 2 * 64);
    // An index outside the countries changes nothing.
    control->setSelectedCountryCodeIndex(6);
    // Six countries have the indices 0 to 5, so 6 and -1 are the nearest values beyond either end.
    control->setSelectedCountryCodeIndex(-1);
    EXPECT_EQ(control->selectedCountryCode(), QStringLiteral("de"));

    // The header centres the label and pop-up together.
    const QRect label = control->countryPickerLabel()->geometry(), pop = popUp->geometry();
    // QRect::right() is the last column inside the rectangle, so the pop-up begins in the very
    // next column, without a gap.
    EXPECT_EQ(pop.left(), label.right() + 1);
    // Takes the middle of the pair from the label's left edge to the pop-up's right edge. The
    // tolerance of one pixel leaves room for rounding to whole positions.
    EXPECT_NEAR((label.left() + pop.right() + 1) / 2.0, control->headerContentRect().center().x() + 0.5, 1.0);
}

TEST_F(MediaListFixture, ResultsOfOneCountryDisableThePicker)
{
    auto parent = item(QStringLiteral("Unknown"));
    // Set before the control is made, so that its first choice already starts from "uk".
    lookups.defaultCountry = QStringLiteral("uk");
    setList(*parent, QStringLiteral("downloadedMedia"),
            {result(QStringLiteral("A"), QStringLiteral("de"), QStringLiteral("B000000001"), parent.get()),
             result(QStringLiteral("B"), QStringLiteral("de"), QStringLiteral("B000000002"), parent.get())});
    select({parent});
    LIShowMediaControl *control = makeControl(true);
    // The default country has no results: the first result's country is chosen.
    EXPECT_EQ(control->selectedCountryCode(), QStringLiteral("de"));
    EXPECT_EQ(control->displayedMedia().size(), 2u);
    // With results from a single country there is nothing to choose between, so both picker and
    // label are greyed.
    EXPECT_FALSE(control->countryPickerPopUp()->isEnabled());
    EXPECT_FALSE(control->countryPickerLabel()->isEnabled());
}

TEST_F(MediaListFixture, LoadingFlagsWhileALookupHasServersOfTheCountry)
{
    auto parent = item(QStringLiteral("Unknown"));
    setList(*parent, QStringLiteral("downloadedMedia"),
            {result(QStringLiteral("A"), QStringLiteral("us"), QStringLiteral("B000000001"), parent.get()),
             result(QStringLiteral("B"), QStringLiteral("de"), QStringLiteral("B000000002"), parent.get())});
    select({parent});
    LIShowMediaControl *control = makeControl(true);
    LICountryPickerPopUpButton *popUp = control->countryPickerPopUp();
    const int de = popUp->findData(QStringLiteral("de"));
    // Reads the icon afresh on each call. Flags are one plain colour here, so the pixel at (5, 5)
    // is enough: black is the usual German flag, grey the loading one.
    const auto iconKey = [&] { return popUp->itemIcon(de).pixmap(24, 16).toImage().pixel(5, 5); };
    EXPECT_EQ(iconKey(), QColor(Qt::black).rgb());

    int announced = 0;
    // Watches the image key of "de" alone; changes to other countries' images are not counted.
    auto watch =
        platform::observe(std::static_pointer_cast<platform::Object>(control->observableKeys()),
                          QStringLiteral("countryCodeImage-de"), {}, [&](const platform::Change &) { ++announced; });
    // Changing the set tells the control nothing. It asks again in updateLoadingStatus, which has
    // to follow.
    lookups.loading = {QStringLiteral("de")};
    control->updateLoadingStatus();
    // One change of state gives exactly one announcement, and the pop-up's icon follows it.
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(control->countryCodeIsLoading(QStringLiteral("de")));
    EXPECT_EQ(iconKey(), QColor(Qt::gray).rgb());
    lookups.loading.clear();
    // The same call also takes the flag back once no server of the country is left.
    control->updateLoadingStatus();
    EXPECT_EQ(iconKey(), QColor(Qt::black).rgb());
}

// A result counts as owned when its number equals that of a library item; titles play no part, as
// "Have it" and "Owned copy" show.
TEST_F(MediaListFixture, ItemsInTheLibraryComeLastWithTheFindLook)
{
    auto owned = item(QStringLiteral("Owned copy"));
    owned->setValueForKey(platform::Value(QStringLiteral("B000000002")), QStringLiteral("asin"));
    auto subject = item(QStringLiteral("Subject"));
    setList(*subject, QStringLiteral("similarProducts"),
            {result(QStringLiteral("Have it"), QStringLiteral("us"), QStringLiteral("B000000002"), subject.get()),
             result(QStringLiteral("New A"), QStringLiteral("us"), QStringLiteral("B000000007"), subject.get()),
             result(QStringLiteral("New B"), QStringLiteral("us"), QString(), subject.get())});
    select({subject});
    LIShowMediaControl *control = makeControl(false, QStringLiteral("similarProducts"));

    // "Have it" is first in the stored list but moves to the end, and the others keep their order.
    // "New B" has an empty number and is not taken for owned.
    EXPECT_EQ(titles(control->displayedMedia()),
              QStringList({QStringLiteral("New A"), QStringLiteral("New B"), QStringLiteral("Have it")}));
    const auto buttons = shown(control->addButtons());
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0]->kind(), VQDetailLinkToWebButton::Kind::Buy);
    EXPECT_EQ(buttons[2]->kind(), VQDetailLinkToWebButton::Kind::FindInLibrary);
    // Clicked in the reverse of row order, so the recorded calls also show that each button acts
    // on its own row.
    click(buttons[2]);
    click(buttons[0]);
    // Finding shows the library's own item, "Owned copy", not the result that was clicked; buying
    // names the result itself.
    EXPECT_EQ(lookups.calls, QStringList({QStringLiteral("show:Owned copy"), QStringLiteral("buy:New A")}));

    // Greyed: its title is drawn in grey, the others in black.
    QImage img(control->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    // Painted straight into the image, so the check does not depend on what is on screen.
    control->paint(p, control->rect());
    p.end();
    // The lowest grey value in the row's title area, which is that of the text itself, since the
    // background is lighter.
    const auto darkest = [&](int row) {
        const QRectF t = control->frameRectsForMediumAtIndex(row).title;
        int best = 255;
        for (int y = int(t.top()); y < int(t.bottom()); ++y)
            for (int x = int(t.left()); x < int(t.right()); ++x)
                best = std::min(best, qGray(img.pixel(x, y)));
        return best;
    };
    // The two bounds lie well apart, 40 for black text and 90 for greyed text, so smoothing at the
    // edges of letters does not decide the result.
    EXPECT_LT(darkest(0), 40);
    EXPECT_GT(darkest(2), 90);

    // The library's numbers change: the rows follow. Without a library nothing counts as in it.
    owned->setValueForKey(platform::Value(QStringLiteral("B000000009")), QStringLiteral("asin"));
    // No result has the number B000000009, so "Have it" is no longer owned and returns to its
    // stored place at the front.
    EXPECT_EQ(titles(control->displayedMedia()).front(), QStringLiteral("Have it"));
    // Now the library item has the number of "New A", which moves to the end in its turn.
    owned->setValueForKey(platform::Value(QStringLiteral("B000000007")), QStringLiteral("asin"));
    EXPECT_EQ(titles(control->displayedMedia()).back(), QStringLiteral("New A"));
    // With no library the rows go back to the stored order: "Have it", "New A", "New B".
    control->setLibraryDocument(nullptr, nullptr);
    EXPECT_EQ(titles(control->displayedMedia()).front(), QStringLiteral("Have it"));
    // Row 1 is "New A", which was the owned row a moment ago; its button offers buying again.
    EXPECT_EQ(shown(control->addButtons())[1]->kind(), VQDetailLinkToWebButton::Kind::Buy);
}

// The find button is made while the document is open and clicked after it has closed, so the
// action has to look the document up when it runs.
TEST_F(MediaListFixture, FindInLibraryWithTheDocumentClosedDoesNothing)
{
    auto owned = item(QStringLiteral("Owned copy"));
    owned->setValueForKey(platform::Value(QStringLiteral("B000000002")), QStringLiteral("asin"));
    auto subject = item(QStringLiteral("Subject"));
    setList(*subject, QStringLiteral("similarProducts"),
            {result(QStringLiteral("Have it"), QStringLiteral("us"), QStringLiteral("B000000002"), subject.get())});
    select({subject});
    LIShowMediaControl *control = makeControl(false, QStringLiteral("similarProducts"));
    VQDetailLinkToWebButton *find = shown(control->addButtons()).at(0);
    ASSERT_EQ(find->kind(), VQDetailLinkToWebButton::Kind::FindInLibrary);
    // The fixture holds the last reference, so this closes the document while the library and the
    // rows remain.
    document.reset();
    EXPECT_EQ(control->libraryDocument(), nullptr);
    // The click still runs its action, which finds no document and so never reaches showItems.
    click(find);
    EXPECT_TRUE(lookups.calls.isEmpty());
}

TEST_F(MediaListFixture, OptionSwitchesTheLeftButtonsAndTheirActions)
{
    auto subject = item(QStringLiteral("Subject"));
    setList(*subject, QStringLiteral("similarProducts"),
            {result(QStringLiteral("A"), QStringLiteral("us"), QStringLiteral("B000000001"), subject.get()),
             result(QStringLiteral("B"), QStringLiteral("us"), QStringLiteral("B000000002"), subject.get())});
    select({subject});
    LIShowMediaControl *control = makeControl(false, QStringLiteral("similarProducts"));
    // Visible buttons only, in row order, so one comparison covers both rows.
    const auto kinds = [&] {
        std::vector<VQDetailLinkToWebButton::Kind> out;
        for (auto *b : shown(control->addButtons()))
            out.push_back(b->kind());
        return out;
    };
    using Kind = VQDetailLinkToWebButton::Kind;
    EXPECT_EQ(kinds(), std::vector<Kind>({Kind::Buy, Kind::Buy}));

    // Shift is held too: Option counts whenever it is among the modifiers, not only when it is
    // alone.
    postModifiers(Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(kinds(), std::vector<Kind>({Kind::PlusOption, Kind::PlusOption}));
    // The second button belongs to row B. With Option the click adds a copy to the library, where
    // the plain button would buy.
    click(shown(control->addButtons())[1]);
    EXPECT_EQ(lookups.calls, QStringList({QStringLiteral("duplicate:B")}));

    postModifiers(Qt::NoModifier);
    EXPECT_EQ(kinds(), std::vector<Kind>({Kind::Buy, Kind::Buy}));
    // Option held when the application is left: the release never comes, the look goes back.
    postModifiers(Qt::AltModifier);
    // Posted without any change of modifiers, so the control has to drop the Option look on this
    // notification alone.
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationDidResignActiveNotification);
    EXPECT_EQ(kinds(), std::vector<Kind>({Kind::Buy, Kind::Buy}));
    // Clicked as well as looked at, because the action has to go back together with the look.
    click(shown(control->addButtons())[1]);
    EXPECT_EQ(lookups.calls.last(), QStringLiteral("buy:B"));

    // In the lookup panes the plain look makes the row the current item; Option still adds.
    control->setPlusButtonReplacesCurrentMedia(true);
    // The setting changes buttons that are already shown, without a new list or selection.
    EXPECT_EQ(kinds(), std::vector<Kind>({Kind::Plus, Kind::Plus}));
    postModifiers(Qt::AltModifier);
    EXPECT_EQ(kinds(), std::vector<Kind>({Kind::PlusOption, Kind::PlusOption}));
    postModifiers(Qt::NoModifier);
    // The arrow button opens the row's own page.
    click(shown(control->linkToWebButtons())[0]);
    // Link buttons are a separate list beside the add buttons; index 0 is row A.
    EXPECT_EQ(lookups.calls.last(), QStringLiteral("view:A"));
}

// The plus button writes the row's number into the selected item and then starts a lookup on that
// item, all under one undo name.
TEST_F(MediaListFixture, PlusMakesTheRowTheCurrentItemInOneNamedStep)
{
    auto parent = item(QStringLiteral("Typed title"));
    setList(*parent, QStringLiteral("downloadedMedia"),
            {result(QStringLiteral("Match"), QStringLiteral("us"), QStringLiteral("B000000042"), parent.get())});
    select({parent});
    LIShowMediaControl *control = makeControl(true);
    control->setPlusButtonReplacesCurrentMedia(true);
    click(shown(control->addButtons()).at(0));
    EXPECT_EQ(parent->valueForKey(QStringLiteral("asin")).toString(), QStringLiteral("B000000042"));
    // The lookup is for "Typed title", the selected item, not for the result "Match". The undo
    // name is set after it, for one item.
    EXPECT_EQ(lookups.calls, QStringList({QStringLiteral("lookup:Typed title"), QStringLiteral("undo name:1")}));
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Find Item on Shop"));

    // A button whose item has gone does nothing.
    lookups.calls.clear();
    VQDetailLinkToWebButton *button = shown(control->addButtons()).at(0);
    // Called directly and not through click(), which would run the action at once. Here the action
    // must still be queued when the list is emptied below.
    button->click();
    setList(*parent, QStringLiteral("downloadedMedia"), {});
    // The queued action runs now, finds that its button no longer has an item, and makes no call.
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(lookups.calls.isEmpty());
    // Without any results the header goes too, so the height is 0 and not 32.
    EXPECT_EQ(control->height(), 0);
}

// Thirty rows in a window that shows only a few: buttons are made for the visible rows and moved
// to other rows on scrolling.
TEST_F(MediaListFixture, ButtonPairsFollowScrolling)
{
    auto subject = item(QStringLiteral("Subject"));
    std::vector<std::shared_ptr<LIMedia>> list;
    // The counter is padded to eight digits, so row 7 gets B000000007 and no two rows share a
    // number.
    for (int i = 0; i < 30; ++i)
        list.push_back(result(QStringLiteral("Row %1").arg(i), QStringLiteral("us"),
                              QStringLiteral("B0%1").arg(i, 8, 10, QLatin1Char('0')), subject.get()));
    setList(*subject, QStringLiteral("similarProducts"), list);
    select({subject});
    QScrollArea area;
    // The control has to keep its own full height; resized to the viewport it would have nothing
    // to scroll.
    area.setWidgetResizable(false);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.resize(320, 300);
    auto *control = new LIShowMediaControl(nullptr, false);
    // Narrower than the area's 320, which leaves room for the vertical scroll bar.
    control->setMaximumWidth(300);
    control->bindValue(controller, QStringLiteral("selection.similarProducts"));
    area.setWidget(control);
    area.show();
    QCoreApplication::processEvents();
    // Places the buttons for the part that is visible now that the area has its final size.
    control->redoButtonPositions();
    // All rows count, visible or not: 32 + 1920 = 1952.
    ASSERT_EQ(control->height(), 32 + 30 * 64);

    // Only rows meeting the visible part have buttons, each at its own row.
    const auto rowsWithButtons = [&] {
        // Besides listing titles, it checks each button from two sides: the item it is tied to
        // must be the one displayed in the row under its centre.
        QStringList out;
        for (auto *b : shown(control->addButtons())) {
            auto item = control->itemOfButton(b);
            const int row = control->mediumIndexInBoundsForMousePoint(b->geometry().center());
            EXPECT_TRUE(item && row >= 0 && control->displayedMedia()[size_t(row)] == item);
            out.append(item ? item->valueForKey(QStringLiteral("title")).toString() : QString());
        }
        return out;
    };
    const int viewport = area.viewport()->height();
    const QStringList top = rowsWithButtons();
    // Rows below the header, rounded up so that a partly visible one counts. For a viewport of 298
    // this is 329 / 64 = 5.
    EXPECT_EQ(top.size(), (viewport - 32 + 63) / 64);
    EXPECT_EQ(top.front(), QStringLiteral("Row 0"));
    // Counts hidden spares too, which is what matters for the check on reuse below.
    const std::size_t made = control->addButtons().size();

    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    const QStringList bottom = rowsWithButtons();
    EXPECT_EQ(bottom.back(), QStringLiteral("Row 29"));
    EXPECT_FALSE(bottom.contains(QStringLiteral("Row 0")));
    // At the bottom a row may be cut off at both edges, so one more row than at the top can be in
    // view.
    EXPECT_LE(bottom.size(), top.size() + 1);
    // Pairs are reused, not made per row.
    EXPECT_LE(control->addButtons().size(), made + 1);
    // Each visible row has a pair, so there are as many link buttons as add buttons.
    EXPECT_EQ(shown(control->linkToWebButtons()).size(), std::size_t(bottom.size()));
}

TEST_F(MediaListFixture, HeightFollowsTheRows)
{
    auto parent = item(QStringLiteral("Unknown"));
    select({parent});
    LIShowMediaControl *control = makeControl(true);
    struct Case {
        int us, de;
        QString chosen;
        int height;
    };
    // Reads as US results, German results, chosen country, height. With no results at all the
    // control vanishes; with results only in another country it keeps a height of 34. Otherwise it
    // is 32 plus 64 per row of the chosen country: four US rows give 288, two German ones 160.
    const Case cases[] = {{0, 0, QStringLiteral("us"), 0},
                          {0, 2, QStringLiteral("us"), 34},
                          {1, 2, QStringLiteral("us"), 32 + 64},
                          {4, 2, QStringLiteral("us"), 32 + 4 * 64},
                          {4, 2, QStringLiteral("de"), 32 + 2 * 64}};
    for (const Case &c : cases) {
        std::vector<std::shared_ptr<LIMedia>> list;
        for (int i = 0; i < c.us; ++i)
            list.push_back(result(QStringLiteral("u%1").arg(i), QStringLiteral("us"), QString(), parent.get()));
        for (int i = 0; i < c.de; ++i)
            list.push_back(result(QStringLiteral("d%1").arg(i), QStringLiteral("de"), QString(), parent.get()));
        // Emptied first, so each case begins from no rows and does not build on the choice left by
        // the case before.
        setList(*parent, QStringLiteral("downloadedMedia"), {});
        setList(*parent, QStringLiteral("downloadedMedia"), list);
        // Needed after the list is set: with no US results the control would choose "de" by
        // itself, and the second case wants "us".
        control->setSelectedCountryCode(c.chosen);
        EXPECT_EQ(control->height(), c.height) << c.us << " " << c.de << " " << c.chosen.toStdString();
        // Only the height follows the rows; the width stays that of the window, even at height 0.
        EXPECT_EQ(control->width(), 320);
    }
}

TEST_F(MediaListFixture, HeaderNamesTheKindsOfTheRows)
{
    auto subject = item(QStringLiteral("Subject"));
    select({subject});
    LIShowMediaControl *control = makeControl(false, QStringLiteral("similarProducts"));
    control->setHeaderFormatString(QStringLiteral("Other %@ you might like"));
    struct Case {
        std::vector<int> kinds;  // 0 book, 1 movie, 2 music
        const char *text;
    };
    // Each kind is named once, in the order of its first row: book, movie, book gives "Book or
    // Movie". Three kinds take a comma and then "or", and no rows give "nothing".
    const Case cases[] = {{{}, "Other nothing you might like"},
                          {{0, 0}, "Other Book you might like"},
                          {{0, 1, 0}, "Other Book or Movie you might like"},
                          {{2, 0, 1}, "Other Music, Book or Movie you might like"}};
    for (const Case &c : cases) {
        std::vector<std::shared_ptr<LIMedia>> list;
        int n = 0;
        for (int k : c.kinds) {
            // Numbered titles keep the rows apart, though two of them may be of the same kind.
            const QString t = QStringLiteral("t%1").arg(n++);
            list.push_back(k == 0       ? result<LIBook>(t, QString(), QString(), subject.get())
                               : k == 1 ? result<LIMovie>(t, QString(), QString(), subject.get())
                                        : result<LIMusic>(t, QString(), QString(), subject.get()));
        }
        setList(*subject, QStringLiteral("similarProducts"), list);
        EXPECT_EQ(control->headerText(), QString::fromLatin1(c.text));
    }
    // With a picker the header shows the picker, never a text.
    LIShowMediaControl picker(nullptr, true);
    // The format is set just as above, so the empty text comes from the picker and not from a
    // missing format.
    picker.setHeaderFormatString(QStringLiteral("Other %@"));
    EXPECT_TRUE(picker.headerText().isEmpty());
}

// Several selected items give one list: the first item's results, then those of the next that are
// not in it yet. Being the same means being the same object.
TEST_F(MediaListFixture, RecommendationsListTheUnionOfTheSelectedItems)
{
    auto first = item(QStringLiteral("First"));
    auto second = item(QStringLiteral("Second"));
    auto untitled = item(QString());
    // One object placed in the lists of both items; it has to appear once.
    auto shared = result(QStringLiteral("Shared"), QStringLiteral("us"), QStringLiteral("B000000001"), first.get());
    setList(*first, QStringLiteral("similarProducts"),
            {result(QStringLiteral("Only first"), QStringLiteral("us"), QStringLiteral("B000000002"), first.get()),
             shared});
    setList(*second, QStringLiteral("similarProducts"),
            {shared,
             result(QStringLiteral("Only second"), QStringLiteral("de"), QStringLiteral("B000000003"), second.get())});
    // An equal copy (same identifier) is another object: it is listed too.
    auto twin = std::dynamic_pointer_cast<LIMedia>(shared->copy());
    // A copy given the same identifier as well, so that comparing identifiers would wrongly merge
    // the two.
    twin->setIdentifier(shared->identifier());
    setList(*untitled, QStringLiteral("similarProducts"), {twin});

    auto *pane = makePane<LISimilarItemsDetailFieldsHoldingView>();
    LIShowMediaControl *control = pane->similarItemsControl();
    ASSERT_TRUE(control);
    EXPECT_FALSE(control->hasCountryPicker());
    select({first});
    flush(pane);
    EXPECT_EQ(titles(control->displayedMedia()), QStringList({QStringLiteral("Only first"), QStringLiteral("Shared")}));
    EXPECT_TRUE(isShown(pane, QStringLiteral("selection.similarProducts")));
    // The header separator never shows; the list starts where it would be.
    EXPECT_TRUE(pane->headerSeparatorDetailFieldDescription()->valueView()->x() < 0);
    EXPECT_GE(control->y(), 61);
    EXPECT_TRUE(control->headerText().contains(QChar(0x27A1)));

    select({first, second, untitled});
    flush(pane);
    // "Only first" and "Shared" come from the first item. The second adds only "Only second", as
    // "Shared" is already listed, and the third adds the twin, whose title is the same.
    EXPECT_EQ(titles(control->displayedMedia()),
              QStringList({QStringLiteral("Only first"), QStringLiteral("Shared"), QStringLiteral("Only second"),
                           QStringLiteral("Shared")}));
    // The titles alike cannot tell the two apart, so the pointers are compared.
    EXPECT_EQ(control->displayedMedia()[1], shared);
    EXPECT_EQ(control->displayedMedia()[3], twin);
    // Outside edit mode the buttons work.
    EXPECT_TRUE(control->isEnabled());

    pane->lookupSimilar();
    // Three items are selected but two are looked up: the one with an empty title is passed over.
    EXPECT_EQ(lookups.calls, QStringList({QStringLiteral("similar:First"), QStringLiteral("similar:Second")}));

    // An empty list hides the row.
    select({second});
    // The list is emptied while its item is selected, so the row has to hide without a new
    // selection.
    setList(*second, QStringLiteral("similarProducts"), {});
    flush(pane);
    EXPECT_FALSE(isShown(pane, QStringLiteral("selection.similarProducts")));
}

TEST_F(MediaListFixture, CoverDragCarriesTheItemOnlyInThisProgram)
{
    auto subject = item(QStringLiteral("Subject"));
    setList(*subject, QStringLiteral("similarProducts"),
            {result(QStringLiteral("First"), QStringLiteral("us"), QStringLiteral("B000000001"), subject.get()),
             result(QStringLiteral("Second"), QStringLiteral("us"), QStringLiteral("B000000002"), subject.get())});
    select({subject});
    LIShowMediaControl *control = makeControl(false, QStringLiteral("similarProducts"));
    // Row 1, so that a drag which always carried the first item would be noticed.
    const LIShowMediaControl::RowFrames frames = control->frameRectsForMediumAtIndex(1);
    const QPoint onCover = frames.image.center().toPoint();
    const QPoint onTitle = frames.title.center().toPoint();
    // Press, move and release as one gesture. The move event is built by hand to report the left
    // button as held, as it is during a real drag.
    const auto gesture = [&](QPoint from, QPoint by) {
        QTest::mousePress(control, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(from + by), control->mapToGlobal(QPointF(from + by)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(control, &move);
        QTest::mouseRelease(control, Qt::LeftButton, Qt::NoModifier, from + by);
    };
    gesture(onTitle, QPoint(20, 0));
    // Three pixels both ways are too few to start a drag, whereas four pixels in one direction
    // below are enough. The gesture before this one goes far enough but starts on the title.
    gesture(onCover, QPoint(3, -3));
    EXPECT_TRUE(drags.drags.empty());

    gesture(onCover, QPoint(0, 4));
    ASSERT_EQ(drags.drags.size(), 1u);
    const RecordingDragHelper::Drag &drag = drags.drags.front();
    // The very object of the displayed row, not an equal one.
    EXPECT_EQ(drag.inProcess, std::static_pointer_cast<platform::Object>(control->displayedMedia()[1]));
    // A drag reporting no source (another program) has no such item.
    EXPECT_EQ(drag.withoutSource, nullptr);
    // The data names no address: after the drag the same bytes name nothing.
    const platform::Pasteboard copy(static_cast<const QMimeData *>(drag.copy.get()));
    EXPECT_TRUE(copy.hasType(platform::MediaPointerPasteboardType));
    // Even the control that was the source gets nothing now, since the drag is over.
    EXPECT_EQ(copy.pointerObject(control), nullptr);
    EXPECT_EQ(copy.types(), QStringList({platform::MediaPointerPasteboardType}));
    // The picture: the cover with 2 points around it and one more below.
    EXPECT_EQ(drag.imageSize,
              QSize(int(std::ceil(frames.image.width())) + 4, int(std::ceil(frames.image.height())) + 5));
}

// Takes a cover the whole way from the list to a shelf's document; the helper carries out the drop
// from within the drag.
TEST_F(MediaListFixture, CoverDroppedOnAShelfReachesTheDocumentWithThatItem)
{
    auto subject = item(QStringLiteral("Subject"));
    setList(*subject, QStringLiteral("similarProducts"),
            {result(QStringLiteral("Dragged"), QStringLiteral("us"), QStringLiteral("B000000001"), subject.get())});
    select({subject});
    LIShowMediaControl *control = makeControl(false, QStringLiteral("similarProducts"));
    shelfscenes::StageDocument shelfDocument;
    ShelfWithSource shelf;
    shelf.setDocument(&shelfDocument);
    // Large enough to contain the point (20, 20) at which the helper drops.
    shelf.resize(200, 200);
    shelf.show();
    DropOnShelf helper;
    helper.shelf = &shelf;
    // Takes the place of the fixture's recorder, so this drag is not added to its list.
    LIShowMediaControl::setDragHelper(&helper);

    const QPoint onCover = control->frameRectsForMediumAtIndex(0).image.center().toPoint();
    QTest::mousePress(control, Qt::LeftButton, Qt::NoModifier, onCover);
    // Five pixels both ways, beyond the distance at which a drag starts.
    QMouseEvent move(QEvent::MouseMove, QPointF(onCover + QPoint(5, 5)), control->mapToGlobal(QPointF(onCover)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(control, &move);
    QTest::mouseRelease(control, Qt::LeftButton, Qt::NoModifier, onCover + QPoint(5, 5));

    // The same data is accepted with the list as its source and refused with none.
    EXPECT_EQ(helper.accepted, std::vector<bool>({true, false}));
    // Two drops were tried, but only the accepted one reached the document.
    ASSERT_EQ(shelfDocument.dropped.size(), 1u);
    // The document receives the displayed object itself, although it is not in the library.
    EXPECT_EQ(shelfDocument.dropped.front(), control->displayedMedia().front());
}
