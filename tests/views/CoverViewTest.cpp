/*
 * Drives the cover shelf in a real window. Items go in through an array controller, the view lays
 * them out, and the tests read back its layout, the rectangles it marked for redraw, rendered
 * images and the controller's selection. Mouse and drop events go to the viewport, most of them at
 * points converted from the scrolled coordinates of the layout, and the fixture's document records
 * what the view hands on. Timed work such as cover loading and autoscrolling is stepped by direct
 * calls, so no test waits for a timer. Defaults, filter and scroll position carry over from one
 * step of a test to the next, so the order of the steps matters.
 */
#include "ShelfFixture.h"

#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

using namespace shelftest;
using platform::IndexSet;
using platform::Value;

namespace {

class CoverViewTest : public ShelfTest {
protected:
    // Makes n items, each third one a paperback starting with the first, so rows mix two sizes.
    // The number in the title is padded to three digits, which makes text order equal to number
    // order; filters and sorts below rely on this. Steps of 47 degrees give neighbouring covers
    // clearly different hues, so a misplaced cover shows up in a pixel comparison. A second call
    // counts from 0 again and repeats titles.
    void books(int n)
    {
        for (int i = 0; i < n; ++i)
            make(i % 3 == 0 ? QStringLiteral("paperback") : QStringLiteral("book"),
                 QStringLiteral("Title %1").arg(i, 3, 10, QLatin1Char('0')), true,
                 QColor::fromHsv((i * 47) % 360, 200, 200));
    }
    void clickAt(QPointF viewPoint, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Layout points are in the coordinates of the whole scrolled shelf, while the event needs
        // a position in the viewport.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, toViewport(viewPoint));
    }
};

TEST_F(CoverViewTest, FollowsTheControllerAndResetsOnASortChange)
{
    books(12);
    show();
    EXPECT_EQ(view->items().size(), 12u);
    EXPECT_FALSE(view->resetItems());  // nothing changed

    // A sort that keeps the order still relays out and redraws.
    view->marks.clear();
    controller->setSortDescriptors({platform::SortDescriptor(QStringLiteral("title"), true)});
    EXPECT_FALSE(view->marks.empty());
    // The last mark is as high as the whole frame: a new sort redraws everything, even if no item
    // moved.
    EXPECT_EQ(view->marks.back().height(), view->frameHeight());

    // A change of the arranged objects is taken.
    controller->setFilterPredicate([](const Value &v) {
        // A plain text comparison is enough because of the padded numbers; titles 000 to 004 pass.
        return v.objectAs<LIMedia>()->valueForKey(QStringLiteral("title")).toString() < QStringLiteral("Title 005");
    });
    EXPECT_EQ(view->items().size(), 5u);

    // While hidden the shelf keeps its items; shown again it takes the new ones.
    view->hide();
    // An empty predicate takes the filter away, so the controller arranges all 12 again while the
    // view still holds 5.
    controller->setFilterPredicate({});
    EXPECT_EQ(view->items().size(), 5u);
    view->show();
    EXPECT_EQ(view->items().size(), 12u);
}

// The shelf keeps its items alive through the arrangement it took them from: while hidden it
// keeps showing items the controller no longer has, and once it takes the new arrangement it
// holds none of them any longer.
TEST_F(CoverViewTest, ShownItemsLiveAsLongAsTheShelfShowsThemAndNoLonger)
{
    books(3);
    show();
    std::vector<std::weak_ptr<LIMedia>> loose;
    {
        // The block matters: content and the loop's book pointers are gone at its end, so
        // afterwards the arrangement held by the view is what keeps the loose items alive.
        platform::ValueArray content;
        for (const auto &m : library->items())
            content.push_back(Value(std::static_pointer_cast<platform::Object>(m)));
        // Copied before the loose items are added, so giving it to the controller later drops
        // exactly those four.
        const platform::ValueArray kept = content;
        for (int i = 0; i < 4; ++i) {
            auto book = std::make_shared<LIBook>();
            book->setValueForKey(Value(QStringLiteral("Loose %1").arg(i)), QStringLiteral("title"));
            loose.push_back(book);
            content.push_back(Value(std::static_pointer_cast<platform::Object>(book)));
        }
        controller->setContent(Value(content));
        // (Counted by the layout: items() makes references of its own.)
        ASSERT_EQ(view->layout().items().size(), 7u);
        // Hidden first, so that the view does not see the controller lose the loose items.
        view->hide();
        controller->setContent(Value(kept));
    }
    // Hidden: the loose items are still shown, and alive.
    for (const auto &w : loose)
        EXPECT_FALSE(w.expired());
    EXPECT_EQ(view->layout().items().size(), 7u);
    EXPECT_FALSE(render().isNull());
    ASSERT_EQ(view->items().size(), 7u);
    // Three library items come first, so index 6 is the last of the four loose ones.
    EXPECT_EQ(view->items()[6]->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Loose 3"));

    // Showing the view makes it take the current arrangement and let go of the old one, and with
    // that the last references to the loose items.
    view->show();
    for (const auto &w : loose)
        EXPECT_TRUE(w.expired());
    EXPECT_EQ(view->items().size(), 3u);
}

TEST_F(CoverViewTest, AWholeLibraryIsTakenInOrderWithEachItemsSize)
{
    // So many items are taken in parts on threads; elements that are no items are left out.
    const char *const kinds[] = {"book", "paperback", "dvd", "cassette"};
    platform::ValueArray content;
    std::vector<std::shared_ptr<LIMedia>> expected;
    for (int i = 0; i < 9000; ++i) {
        // Hits 5, 1002, 1999 and so on up to 8978, ten places in all, which leaves 8990 items. Odd
        // places get an empty value and even ones an object of another class, so both kinds of
        // non-item are met.
        if (i % 997 == 5) {
            content.push_back(i % 2 ? Value() : Value(std::make_shared<platform::ArrayController>()));
            continue;
        }
        // The term i / 13 shifts the pattern of kinds after each 13 items, so it does not simply
        // repeat every four. Sizes given to the wrong item would then be noticed.
        expected.push_back(make(QString::fromLatin1(kinds[(i * 7 + i / 13) % 4]), QString(), false));
        content.push_back(Value(expected.back()));
    }
    pending.clear();
    window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    view = new RecordingCoverView(window);
    view->setDocument(&document);
    layout->addWidget(view);
    window->resize(600, 400);
    window->show();
    // The content is set before the view gets its controller, so the view meets the whole list in
    // one step.
    controller->setContent(Value(content));
    view->setController(controller);

    ASSERT_EQ(view->items().size(), expected.size());
    ASSERT_EQ(view->layout().items().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Compares the pointers, so the order is tested and not just the number and the sizes.
        ASSERT_EQ(view->items()[i], expected[i]) << i;
        const CoverLayout::Item &item = view->layout().items()[i];
        ASSERT_EQ(item.inches, expected[i]->realWorldSize()) << i;
        ASSERT_EQ(item.cover, LIMedia::scaledImageContentSize(item.inches, 84)) << i;
    }
}

TEST_F(CoverViewTest, ShownAgainWithItsPageTakesTheOrderChangedMeanwhile)
{
    // The window switches between the shelf and the list by pages: the shelf itself is never
    // hidden, its page is. A sort or a new category chosen under the list must reach it.
    books(6);
    show();
    auto *stack = new QStackedWidget(window);
    window->layout()->addWidget(stack);
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    // Adding the view to this layout moves it out of the window's own layout and makes it a child
    // of the page.
    pageLayout->addWidget(view);
    stack->addWidget(page);
    stack->addWidget(new QWidget);
    stack->show();
    ASSERT_TRUE(view->isVisible());
    // The page is hidden and the view with it, though nobody calls hide on the view itself.
    stack->setCurrentIndex(1);

    controller->setSortDescriptors({platform::SortDescriptor(QStringLiteral("title"), false)});
    controller->setFilterPredicate([](const Value &v) {
        return v.objectAs<LIMedia>()->valueForKey(QStringLiteral("title")).toString() != QStringLiteral("Title 002");
    });
    stack->setCurrentIndex(0);

    const platform::ValueArray &arranged = controller->arrangedObjects();
    ASSERT_EQ(view->items().size(), arranged.size());
    // Checked against the controller's own arrangement by identity, so both the sort and the
    // filter must have arrived.
    for (std::size_t i = 0; i < arranged.size(); ++i)
        EXPECT_EQ(view->items()[i].get(), arranged[i].object().get()) << i;
    EXPECT_EQ(view->items().front()->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Title 005"));
}

TEST_F(CoverViewTest, RowsFollowAnIPodEntryThatTheDocumentLearnsOfAfterItsItems)
{
    // The document sets its iPod flag when the arrangement of the new selection has ended, after
    // the shelf took the new items: going to an iPod entry and back must still give rows, and
    // the selection the document then restores is scrolled into view.
    books(40);
    show();
    const std::size_t rows = view->layout().rowCount();
    ASSERT_GT(rows, 1u);
    const QImage before = render();
    // A copy, because the controller's arrangement is emptied just below.
    const platform::ValueArray shown = controller->arrangedObjects();

    controller->setContent(Value(platform::ValueArray{}));
    document.iPod = true;
    // Setting the flag sends no notice; rendering is the moment at which the view can find out
    // that it has changed.
    render();
    EXPECT_EQ(view->layout().rowCount(), 0u);
    // Without rows the frame is just as high as the viewport, so there is nothing to scroll.
    EXPECT_EQ(view->frameHeight(), view->viewport()->height());

    // The items arrive while the flag is still set, so the view may lay them out without rows.
    // Clearing the flag afterwards must bring the rows back.
    controller->setContent(Value(shown));
    document.iPod = false;
    const QImage after = render();
    EXPECT_EQ(view->layout().rowCount(), rows);
    EXPECT_EQ(view->layout().cell(0).height(), view->layout().lineHeight());
    EXPECT_GT(view->layout().cell(0).width(), 0);
    EXPECT_TRUE(after == before);

    controller->setContent(Value(platform::ValueArray{}));
    document.iPod = true;
    render();
    controller->setContent(Value(shown));
    document.iPod = false;
    // Nothing is rendered between clearing the flag and selecting, so scrolling to the item must
    // itself see to it that there are rows.
    controller->setSelectionIndexes(IndexSet(39));
    // Makes sure that the cell starts out below the first screen; otherwise it would be visible
    // without any scrolling.
    ASSERT_GT(view->layout().cell(39).bottom(), view->viewport()->height());
    EXPECT_TRUE(view->visibleRect().contains(view->layout().cell(39)));
}

TEST_F(CoverViewTest, ANarrowedOrWidenedListMarksEveryPixelThatChangedAndKeepsTheRowsAbove)
{
    // A search typed or erased takes items out or puts them back: only the rows from the first
    // changed item down are redrawn, unless the line height changes.
    books(90);
    show(640, 420);
    controller->setSelectionIndexes(IndexSet(1));
    // Skips the six characters of "Title " and reads the number after them.
    const auto number = [](const Value &v) {
        return v.objectAs<LIMedia>()->valueForKey(QStringLiteral("title")).toString().mid(6).toInt();
    };
    const auto paperback = [](const Value &v) {
        return v.objectAs<LIMedia>()->valueForKey(QStringLiteral("format")).toString().contains(QLatin1String("Mass"));
    };
    struct Case {
        const char *what;
        std::function<bool(const Value &)> keep;
        double scroll;
        // True if the marked area starts below the top of the viewport, so that the rows above the
        // change are left alone.
        bool partial;
        bool newLineHeight = false;
    };
    // Each case starts from the list the one before it left behind, so the order is part of the
    // test: "put back" needs something taken out first. Removing item 0 changes the very first
    // row, and a new line height moves all rows, so those cases are marked from the top.
    const Case cases[] = {
        {"the end taken out", [&](const Value &v) { return number(v) < 40; }, 0, true},
        {"the end put back", {}, 0, true},
        {"one in the shown rows", [&](const Value &v) { return number(v) != 25; }, 0, true},
        {"put back, scrolled", {}, 60, true},
        {"one further down, scrolled", [&](const Value &v) { return number(v) != 50; }, 60, true},
        {"the first one", [&](const Value &v) { return number(v) != 0; }, 0, false},
        {"the taller kind: a new line height", [&](const Value &v) { return paperback(v); }, 0, false, true},
        {"all back", {}, 0, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        view->scrollToY(c.scroll);
        const double lineHeight = view->layout().lineHeight();
        const QImage before = render();
        view->marks.clear();
        controller->setFilterPredicate(c.keep);
        // If the filter had moved the scroll position, the two images would show different parts
        // of the shelf and could not be compared pixel by pixel.
        ASSERT_EQ(view->scrollY(), c.scroll);
        const QImage after = render();
        QRegion marked;
        // Marks are in shelf coordinates and the images in viewport coordinates, hence the shift.
        // Rounding outwards counts pixels that a mark covers only partly.
        for (const QRectF &r : view->marks)
            marked += r.translated(0, -view->scrollY()).toAlignedRect();
        int unmarked = 0;
        // Counts pixels that differ between the images but lie outside the marks. On screen these
        // would keep showing the old picture.
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                unmarked += before.pixel(x, y) != after.pixel(x, y) && !marked.contains(QPoint(x, y)) ? 1 : 0;
        EXPECT_EQ(unmarked, 0);
        ASSERT_FALSE(view->marks.empty());
        EXPECT_EQ(marked.boundingRect().top() > 0, c.partial) << marked.boundingRect().top();
        EXPECT_EQ(view->layout().lineHeight() != lineHeight, c.newLineHeight);
    }
}

TEST_F(CoverViewTest, OneClassWideObservationRedrawsTheChangedCoverOnly)
{
    books(6);
    show();
    view->marks.clear();
    view->items()[3]->forceUIRedrawOfFancyCoverImage();
    // Six items are shown, yet one change gives one mark: the notice is handled once and not once
    // per item.
    ASSERT_EQ(view->marks.size(), 1u);
    // Item 0 is selected (the controller avoids an empty selection), item 3 is not.
    EXPECT_EQ(view->marks[0], view->layout().coverRect(3));
    view->marks.clear();
    view->items()[0]->forceUIRedrawOfFancyCoverImage();
    ASSERT_EQ(view->marks.size(), 1u);
    // A selected cover is drawn enlarged, so the plain cover rectangle would leave its edges out.
    EXPECT_EQ(view->marks[0], view->layout().selectedCoverRect(0));

    // An item that left the view redraws nothing.
    auto gone = view->items()[5];
    // The captured pointer keeps the item alive, so it can still announce a change after the
    // filter has taken it out of the view.
    controller->setFilterPredicate([gone](const Value &v) { return v.object() != gone; });
    view->marks.clear();
    gone->forceUIRedrawOfFancyCoverImage();
    EXPECT_TRUE(view->marks.empty());
}

TEST_F(CoverViewTest, AnItemsNewFormatResizesItsCoverAsAFreshLayoutWould)
{
    // The shelf keeps each item's size from when it took the items; a new format must reach it.
    books(6);
    show();
    const QRectF before = view->layout().coverRect(1);
    // Item 1 is made as a plain book, so the new format really changes its size.
    view->items()[1]->setValueForKey(Value(QStringLiteral("Mass Market Paperback")), QStringLiteral("format"));
    const QRectF changed = view->layout().coverRect(1);
    EXPECT_NE(changed.size(), before.size());
    // A sort that keeps the order takes every item and its size again.
    controller->setSortDescriptors({platform::SortDescriptor(QStringLiteral("title"), true)});
    // Sorting again reads the sizes from the items, so an equal rectangle shows that the single
    // update gave the same result as a new layout.
    EXPECT_EQ(view->layout().coverRect(1), changed);
}

TEST_F(CoverViewTest, SelectionRedrawMarksExactlyTheChangedItems)
{
    books(20);
    show();
    controller->setSelectionIndexes(IndexSet({1, 2}));
    view->marks.clear();
    controller->setSelectionIndexes(IndexSet({2, 5, 6}));
    const CoverLayout &l = view->layout();
    std::vector<QRectF> expected;
    // Item 2 is in both selections and gets no mark. The newly selected 5 and 6 come first, then
    // the deselected 1, and the comparison below depends on that order. The union covers the plain
    // and the enlarged look, since the old one must be wiped and the new one drawn.
    for (std::size_t i : {5, 6, 1})
        expected.push_back(platform::unionRect(l.dirtyRect(i), l.selectedDirtyRect(i)));
    EXPECT_EQ(view->marks, expected);
}

TEST_F(CoverViewTest, CoverHeightIsClampedAndAnchorsTheSelectedRow)
{
    books(60);
    show(600, 300);
    auto &defaults = platform::UserDefaults::standard();
    // Values below the range read as 84 and values above it as 1024; 200 lies inside and passes
    // through.
    for (auto [stored, read] : {std::pair<int, double>{-5, 84}, {0, 84}, {100000, 1024}, {200, 200}}) {
        defaults.setInteger(stored, CoverView::CoverHeightKey);
        EXPECT_EQ(CoverView::coverHeightPreference(), read) << stored;
        EXPECT_EQ(defaults.integerForKey(CoverView::CoverHeightKey), stored);  // left as it is
        EXPECT_GT(view->layout().shelfHeight(), 0);
    }
    defaults.setInteger(84, CoverView::CoverHeightKey);
    controller->setSelectionIndexes(IndexSet({40, 41, 44}));
    const double visibleHeight = view->visibleRect().height();
    defaults.setInteger(160, CoverView::CoverHeightKey);
    // Item 42 is not selected itself; it lies midway between the first selected item, 40, and the
    // last, 44.
    const QRectF anchor = view->layout().cell(42);
    // The anchor's row is centred in the visible height, then held between 0 and the end of the
    // scroll bar.
    EXPECT_EQ(view->scrollY(),
              std::clamp(std::rint(anchor.y() - (visibleHeight - anchor.height()) / 2), 0.0,
                         double(view->verticalScrollBar()->maximum())));
}

TEST_F(CoverViewTest, LoaderLoadsOneMissingCoverOfTheNeededScalePerTick)
{
    books(4);
    make(QStringLiteral("book"), QStringLiteral("No picture"), false);
    books(2);
    show(900, 700);
    auto &defaults = platform::UserDefaults::standard();
    // Empties the data at scales 1 and 2 and leaves scale 0 alone, so each round starts with the
    // larger covers missing.
    const auto unload = [&] {
        for (const auto &m : view->items())
            for (int s : {1, 2})
                m->loadedCovers().data[size_t(s)].clear();
    };

    // At 115 the small covers do: the loader stops at once.
    defaults.setInteger(115, CoverView::CoverHeightKey);
    unload();
    // 115 is the last height that needs scale 0, so there is nothing to load and the data emptied
    // above stays empty.
    view->loadNextCover();
    EXPECT_FALSE(view->isLoaderRunning());
    EXPECT_TRUE(view->items()[0]->fancyCoverImageDataAtScale(1).isNil());

    // 304 needs scale 1, and 308 is the first height that needs scale 2.
    for (auto [height, scale] : {std::pair<int, int>{304, 1}, {308, 2}}) {
        SCOPED_TRACE(height);
        defaults.setInteger(height, CoverView::CoverHeightKey);
        unload();
        int ticks = 0;
        std::size_t loaded = 0;
        view->coverNeedsUpdating();
        do {
            view->loadNextCover();
            ++ticks;
            std::size_t now = 0;
            for (const auto &m : view->items())
                now += m->loadedCovers().isLoaded(scale) ? 1 : 0;
            EXPECT_LE(now, loaded + 1);  // one per tick
            // The limit of 50 ends the test if the loader keeps running, for example by trying the
            // item without a picture over and over.
            loaded = now;
        } while (view->isLoaderRunning() && ticks < 50);
        // Six covers and the item without a picture, which is tried once and then skipped.
        EXPECT_EQ(loaded, 6u);
        // Six loads, one failed try and one tick that finds nothing left make 8.
        EXPECT_LE(ticks, 8);
        EXPECT_FALSE(view->isLoaderRunning());
    }
}

TEST_F(CoverViewTest, LoaderSkipsAFormatWithoutGeneratedCoversUntilItsCoverChanges)
{
    make(QStringLiteral("unknown"), QStringLiteral("Odd box"));
    books(2);
    show();
    platform::UserDefaults::standard().setInteger(304, CoverView::CoverHeightKey);
    for (const auto &m : view->items())
        m->loadedCovers().data[1].clear();
    // The first tick runs even if the loader does not report itself running; after that the loop
    // stops as soon as the loader does.
    for (int i = 0; i < 10 && (i == 0 || view->isLoaderRunning()); ++i)
        view->loadNextCover();
    EXPECT_FALSE(view->isLoaderRunning());
    EXPECT_EQ(view->failedLoadCount(), 1);
    // A changed cover may load now, so the note of the failure is dropped and the item gets
    // another try.
    view->items()[0]->forceUIRedrawOfFancyCoverImage();
    EXPECT_EQ(view->failedLoadCount(), 0);

    // Failed again, it is kept while its item is shown and forgotten once it is not.
    for (int i = 0; i < 10 && (i == 0 || view->isLoaderRunning()); ++i)
        view->loadNextCover();
    ASSERT_EQ(view->failedLoadCount(), 1);
    const LIMedia *odd = view->items()[0].get(), *lastBook = view->items()[2].get();
    // Takes out the last book and leaves the odd item shown, so its failure is still remembered.
    controller->setFilterPredicate([lastBook](const Value &v) { return v.object().get() != lastBook; });
    EXPECT_EQ(view->failedLoadCount(), 1);
    // Replaces the filter above rather than adding to it: the book comes back and the odd item
    // goes, and its failure with it.
    controller->setFilterPredicate([odd](const Value &v) { return v.object().get() != odd; });
    EXPECT_EQ(view->failedLoadCount(), 0);
}

TEST_F(CoverViewTest, PaintingOnlyARectangleEqualsTheFullPaintInside)
{
    books(30);
    show(640, 420);
    platform::UserDefaults::standard().setBool(true, CoverView::ShelfTalkersKey);
    controller->setSortDescriptors({platform::SortDescriptor(QStringLiteral("title"), true)});
    controller->setSelectionIndexes(IndexSet({2, 9}));
    // A scrolled view makes shelf and viewport coordinates differ, so a mix-up of the two would
    // show.
    view->scrollToY(37);
    const QImage full = render();
    const QRectF visible = view->visibleRect();
    // One part starts at half a pixel and one is just 3 px high, to catch errors in rounding and
    // in choosing the rows to draw.
    const QRectF parts[] = {QRectF(0, visible.y(), 120, 90), QRectF(133.5, visible.y() + 77, 211, 143),
                            QRectF(400, visible.y() + 300, 240, 120), QRectF(10, visible.y() + 180, 600, 3)};
    for (const QRectF &r : parts) {
        const QImage part = render(&r);
        const QRect inside = r.translated(0, -view->scrollY()).toAlignedRect().intersected(full.rect());
        int differing = 0;
        // The outermost pixels on each side are left out, since a part that begins at 133.5 covers
        // its edge pixels only in half. QRect's bottom and right are the last pixels inside, so
        // the comparison with < drops them too.
        for (int y = inside.top() + 1; y < inside.bottom(); ++y)
            for (int x = inside.left() + 1; x < inside.right(); ++x)
                differing += full.pixel(x, y) != part.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << r.x() << "," << r.y();
    }
}

TEST_F(CoverViewTest, ScaledPicturesAreRemadeOnlyForANewHeightOrFamily)
{
    books(6);
    show();
    render();
    const int first = view->scaledPictureMakes();
    EXPECT_EQ(first, 2);  // the wall and the shelf
    render();
    EXPECT_EQ(view->scaledPictureMakes(), first);
    document.incoming = true;  // "Recent Imports": the metal family
    const QImage metal = render();
    render();
    // Two more for the new family, although it was rendered twice.
    EXPECT_EQ(view->scaledPictureMakes(), first + 2);
    platform::UserDefaults::standard().setInteger(200, CoverView::CoverHeightKey);
    render();
    // The new height makes both pictures again: 2 + 2 + 2 = 6 in all.
    EXPECT_EQ(view->scaledPictureMakes(), first + 4);
    document.incoming = false;
    EXPECT_NE(render(), metal);
}

TEST_F(CoverViewTest, ClickSelectsAndAGapClickClearsTheSelection)
{
    books(10);
    show();
    const CoverLayout &l = view->layout();
    clickAt(l.coverRect(4).center());
    EXPECT_EQ(controller->selectionIndexes(), IndexSet(4));
    controller->setSelectionIndexes(IndexSet({1, 2, 3}));
    // A release within 3 px on a cover of a multiple selection selects only it.
    clickAt(l.coverRect(2).center());
    EXPECT_EQ(controller->selectionIndexes(), IndexSet(2));
    // A gap between covers starts a band that meets nothing.
    controller->setAvoidsEmptySelection(false);
    // One pixel left of cell 1 lies in the gap before it; the next line makes sure that no item is
    // hit there.
    const QPointF gap(l.cell(1).x() - 1, l.coverRect(1).center().y());
    ASSERT_EQ(l.itemAtPoint(gap, view->visibleRect(), {}), CoverLayout::NotFound);
    clickAt(gap);
    EXPECT_TRUE(controller->selectionIndexes().isEmpty());
    EXPECT_TRUE(platform::isEmptyRect(view->rubberBandRect()));
    EXPECT_FALSE(view->isTrackingRubberBand());
}

TEST_F(CoverViewTest, BandsWithShiftAndControl)
{
    books(12);
    show(900, 500);
    controller->setAvoidsEmptySelection(false);
    const CoverLayout &l = view->layout();
    // The bands below go up to item 5, so items 0 to 5 must share the first row.
    ASSERT_GE(l.endItemOfRow(0), 6u);
    // Presses just below the top of the first cell, above its cover, so that a band begins instead
    // of a click or drag on the cover. It is released just inside the lower left corner of the
    // last cover, so the band meets all covers between the two.
    const auto band = [&](std::size_t from, std::size_t to, Qt::KeyboardModifiers mods) {
        const QPointF a(l.coverRect(from).left() + 2, l.cell(from).top() + 2);
        const QPointF b(l.coverRect(to).left() + 2, l.coverRect(to).bottom() - 2);
        QTest::mousePress(view->viewport(), Qt::LeftButton, mods, toViewport(a));
        QTest::mouseMove(view->viewport(), toViewport(b));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, mods, toViewport(b));
    };
    band(1, 2, Qt::NoModifier);
    // The end of the range is not included: 1 to 3 means items 1 and 2.
    EXPECT_EQ(controller->selectionIndexes(), IndexSet::fromRange(1, 3));
    // Shift: a run from the far end of the old selection over the band.
    controller->setSelectionIndexes(IndexSet({1, 2}));
    band(4, 5, Qt::ShiftModifier);
    // The old selection is 1 and 2 and the band meets 4 and 5. The far end is 1, so the run is 1
    // to 5 and takes in item 3, which neither of them held.
    EXPECT_EQ(controller->selectionIndexes(), IndexSet::fromRange(1, 6));
    // Control toggles.
    band(2, 3, Qt::ControlModifier);
    // 2 and 3 were selected and drop out of the run 1 to 5, which leaves 1, 4 and 5.
    EXPECT_EQ(controller->selectionIndexes(), IndexSet({1, 4, 5}));
}

TEST_F(CoverViewTest, AutoscrollRunsAtOnceAndFollowsThePointerPastTheEdge)
{
    books(80);
    show(600, 300);
    const CoverLayout &l = view->layout();
    // Left of the first cell, so the press hits no cover and starts a band.
    const QPointF start(l.cell(0).x() - 1, 5);
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, toViewport(start));
    EXPECT_TRUE(view->isTrackingRubberBand());
    EXPECT_FALSE(platform::isEmptyRect(view->rubberBandRect()));  // the first round ran at once
    QTest::mouseMove(view->viewport(), QPoint(300, 340));         // below the viewport
    const double before = view->scrollY();
    // One round by hand: the pointer rests below the viewport, so the shelf scrolls on without
    // another mouse move.
    view->autoscrollTick();
    EXPECT_GT(view->scrollY(), before);
    // The band has to grow with the scrolling and reach the new lower edge, or the rows that came
    // into view would be missed.
    EXPECT_GE(view->rubberBandRect().bottom(), view->visibleRect().bottom() - 1);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 290));
    EXPECT_FALSE(view->isTrackingRubberBand());
    // More items than the first screen's start would give by accident: the band has run over whole
    // rows.
    EXPECT_GT(controller->selectionIndexes().count(), 5u);
}

TEST_F(CoverViewTest, DoubleClickOpensAndWithoutSelectionFallsThroughToAClick)
{
    books(5);
    show();
    const QPointF p = view->layout().coverRect(2).center();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, toViewport(p));
    EXPECT_EQ(document.opened, 1);
    controller->setAvoidsEmptySelection(false);
    // With nothing selected there is nothing to open, so the count stays at 1 and the double click
    // selects the item under it like a single one.
    controller->setSelectionIndexes(IndexSet());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, toViewport(p));
    EXPECT_EQ(document.opened, 1);
    EXPECT_EQ(controller->selectionIndexes(), IndexSet(2));
}

TEST_F(CoverViewTest, DragStartsPastThreePixelsWithTheDocumentsData)
{
    books(5);
    show();
    const QPointF p = view->layout().coverRect(1).center();
    document.draggable = {view->items()[1]};
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, toViewport(p));
    // The pointer is about 4.2 px away but moved just 3 on each axis. No drag starts, so the limit
    // holds for each axis by itself, and 3 is still within it.
    QTest::mouseMove(view->viewport(), toViewport(p + QPointF(3, -3)));
    EXPECT_TRUE(view->dragTypes.isEmpty());
    // Counted from the press and not from the last move: 4 px down is past the limit.
    QTest::mouseMove(view->viewport(), toViewport(p + QPointF(0, 4)));
    ASSERT_EQ(view->dragTypes, QStringList{platform::MediaIdentifierPasteboardType});
    ASSERT_EQ(view->draggedIds.size(), 1u);
    EXPECT_EQ(view->draggedIds[0], view->items()[1]->identifier());
    EXPECT_EQ(view->dragHotSpot, QPoint(20, 30));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, toViewport(p + QPointF(0, 4)));

    // Nothing draggable: no drag.
    view->dragTypes.clear();
    document.draggable.clear();
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, toViewport(p));
    QTest::mouseMove(view->viewport(), toViewport(p + QPointF(10, 0)));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, toViewport(p + QPointF(10, 0)));
    EXPECT_TRUE(view->dragTypes.isEmpty());
}

TEST_F(CoverViewTest, ContextMenuOnlyOnACover)
{
    books(5);
    show();
    const CoverLayout &l = view->layout();
    QContextMenuEvent onGap(QContextMenuEvent::Mouse, toViewport(QPointF(l.cell(1).x() - 1, 20)));
    QApplication::sendEvent(view->viewport(), &onGap);
    EXPECT_EQ(document.menusBuilt, 0);
    QContextMenuEvent onCover(QContextMenuEvent::Mouse, toViewport(l.coverRect(3).center()));
    QApplication::sendEvent(view->viewport(), &onCover);
    EXPECT_EQ(document.menusBuilt, 1);
    EXPECT_EQ(view->menuEntries, QStringList{QStringLiteral("Get Info")});
    // The click on an unselected cover selects it, so the menu applies to the item under the
    // pointer.
    EXPECT_EQ(controller->selectionIndexes(), IndexSet(3));
}

TEST_F(CoverViewTest, ArrowsKeepTheirColumnAndReachCassettesAmongTallCovers)
{
    for (int i = 0; i < 18; ++i)
        make(i % 3 == 1 ? QStringLiteral("cassette") : QStringLiteral("book"), QStringLiteral("T%1").arg(i));
    // The narrow window forces many short rows; the search below needs rows that have one above
    // and one below.
    show(340, 600);
    const CoverLayout &l = view->layout();
    ASSERT_GE(l.rowCount(), 4u);
    view->setFocus();
    // A cassette (2.75 in) on a middle row among tall books.
    std::size_t cassette = CoverLayout::NotFound;
    // Looks from the second row to the last but one, so that both Up and Down have a row to go to.
    for (std::size_t i = l.firstItemOfRow(1); i < l.endItemOfRow(l.rowCount() - 2) && cassette == CoverLayout::NotFound;
         ++i)
        if (view->items()[i]->className() == QLatin1String("LIMusic"))
            cassette = i;
    ASSERT_NE(cassette, CoverLayout::NotFound);
    const std::size_t row = l.rowOfItem(cassette);

    // The short cover leaves its row both ways.
    controller->setSelectionIndex(cassette);
    QTest::keyClick(view, Qt::Key_Up);
    const std::size_t above = controller->selectionIndex();
    EXPECT_EQ(l.rowOfItem(above), row - 1);
    controller->setSelectionIndex(cassette);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(l.rowOfItem(controller->selectionIndex()), row + 1);

    // Down and up again keep to the column where the run started.
    controller->setSelectionIndex(cassette);
    // The run of Up and Down keeps the column of the cassette. If each step took its column from
    // the cover it landed on, the selection could drift and the last two steps would not end on
    // the same item as the first.
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(l.rowOfItem(controller->selectionIndex()), row + 1);
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(controller->selectionIndex(), above);

    // Up on the first row changes nothing.
    controller->setSelectionIndex(0);
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(controller->selectionIndex(), 0u);
    // Up on the first row is silent, unlike Left on the first item just below.
    EXPECT_EQ(beeps.beeps, 0);

    // Left before the first and right past the last beep.
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(beeps.beeps, 1);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(controller->selectionIndex(), 1u);
    controller->setSelectionIndex(view->items().size() - 1);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(beeps.beeps, 2);
}

TEST_F(CoverViewTest, KeysAndCommandsGoToTheDocument)
{
    books(4);
    show();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_T);
    EXPECT_EQ(document.keysTaken, QStringList{QStringLiteral("t")});
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(controller->selectionIndexes(), IndexSet::fromRange(0, 4));
    QTest::keyClick(view, Qt::Key_Delete);
    QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
    // Both commands arrive in the order of the keys, so none is lost or sent twice.
    EXPECT_EQ(document.performed, (std::vector<ShelfCommand>{ShelfCommand::Delete, ShelfCommand::Duplicate}));
    EXPECT_TRUE(view->validateCommand(ShelfCommand::Delete, nullptr));
    EXPECT_FALSE(view->validateCommand(ShelfCommand::Duplicate, nullptr));
}

TEST_F(CoverViewTest, OnlyAnInProcessPointerDropOfALiveItemIsAccepted)
{
    books(3);
    show();
    auto outside = make(QStringLiteral("dvd"), QStringLiteral("From the list"));
    library->addItemsFromArray({outside});
    pending.clear();
    // Plays a whole drop and returns whether the view accepted it. The source decides where the
    // drag comes from: null stands for another process, as Qt gives no source object for those.
    const auto drop = [&](QMimeData *data, QObject *source) {
        view->dropSource = source;
        // The drop goes to the widget the drag entered last.
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QDropEvent event(QPointF(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
        return event.isAccepted();
    };
    QObject inProcess;
    {
        QMimeData data;
        // The same data is dropped twice and just the source differs, so the first refusal can
        // come from nothing else.
        platform::Pasteboard(&data).setPointerObject(outside);
        EXPECT_FALSE(drop(&data, nullptr));  // from another process: no source
        EXPECT_TRUE(document.dropped.empty());
        EXPECT_TRUE(drop(&data, &inProcess));
        ASSERT_EQ(document.dropped.size(), 1u);
        EXPECT_EQ(document.dropped[0], outside);
    }
    // Data naming an item that has gone, or carrying another process's token.
    QMimeData stale;
    {
        // The item dies at the end of this block, while the data that names it lives on and is
        // dropped below.
        auto gone = std::make_shared<LIBook>();
        platform::Pasteboard(&stale).setPointerObject(gone);
    }
    EXPECT_FALSE(drop(&stale, &inProcess));
    QMimeData forged;
    // Stored under the type the view looks for, so the refusal has to come from the content and
    // not from an unknown type.
    forged.setData(platform::mimeTypesForPasteboardType(platform::MediaPointerPasteboardType).first(),
                   QByteArray(24, '\x7f'));
    EXPECT_FALSE(drop(&forged, &inProcess));
    // Still the one good drop: neither of the refused ones reached the document.
    EXPECT_EQ(document.dropped.size(), 1u);
}

}  // namespace
