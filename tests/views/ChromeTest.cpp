/*
 * Tests the controls around the cover shelf: the size slider, the table header and the shelf
 * header with its title and sort phrase. Two subclasses override execMenu, so a simulated click
 * runs up to the point where a menu would open and the test reads what the menu held. The shelf
 * header cases share a fixture in which changes go in through array controllers and come back as
 * title text, rectangles, pixels or new sort descriptors. Clicks there are aimed at rectangles
 * that the header itself reports, turned over from its y-up coordinates.
 */
#include "ShelfFixture.h"
#include "views/LICoversHeaderMetalView.h"
#include "views/MetalChrome.h"

#include <QTest>

using namespace shelftest;
using platform::IndexSet;
using platform::SortDescriptor;
using platform::Value;

namespace {

TEST(CoverSizeSlider, ReadsTheNearestMultipleOfEightHalvesToEven)
{
    // A tie goes to the even multiple: 100 / 8 = 12.5 becomes 12 and reads 96, while 12 / 8 = 1.5
    // becomes 2 and reads 16. That is why 84 (10.5) falls to 80 but 92 (11.5) rises to 96.
    const std::pair<double, double> cases[] = {{101, 104}, {99, 96},   {100, 96}, {12, 16},
                                               {84, 80},   {164, 160}, {92, 96},  {512, 512}};
    for (auto [value, read] : cases)
        EXPECT_EQ(LICoverSizeSlider::snapped(value), read) << value;
}

TEST(CoverSizeSlider, ShowsTheFirstRunHeightWithoutWritingItBack)
{
    auto &defaults = platform::UserDefaults::standard();
    defaults.setInteger(84, CoverView::CoverHeightKey);
    LICoverSizeSlider slider;
    slider.resize(120, 21);
    slider.bindToDefault(CoverView::CoverHeightKey);
    // Rounding alone would give 80 for 84, as in the table above; the slider shows 96, so a lower
    // bound applies as well.
    EXPECT_EQ(slider.doubleValue(), 96);
    EXPECT_EQ(defaults.integerForKey(CoverView::CoverHeightKey), 84);
    defaults.setInteger(100, CoverView::CoverHeightKey);
    // 100 / 8 = 12.5 ties down to 12, which is 96, and the stored 100 must survive being shown.
    EXPECT_EQ(slider.doubleValue(), 96);
    EXPECT_EQ(defaults.integerForKey(CoverView::CoverHeightKey), 100);
    // The user's step is written, as a multiple of 8.
    QTest::keyClick(&slider, Qt::Key_Right);
    // The step counts from the shown 96, not from the stored 100: 96 + 8 = 104.
    EXPECT_EQ(defaults.integerForKey(CoverView::CoverHeightKey), 104);
    EXPECT_EQ(slider.knobRect().size(), QSizeF(12, 12));
    // The knob is not centred in the height of 21, which would put it at 4.5.
    EXPECT_EQ(slider.knobRect().y(), 2);
}

class RecordingTableHeader : public VQMetalTableHeaderView {
public:
    using VQMetalTableHeaderView::VQMetalTableHeaderView;
    QStringList shown;

protected:
    // Notes the entries instead of running the menu, which would wait for a user and block the
    // test.
    void execMenu(QMenu *menu, const QPoint &) override
    {
        for (QAction *a : menu->actions())
            shown << a->text();
    }
};

TEST(MetalTableHeader, ArrowOnlyOnTheFirstDescriptorsColumnAndControlClickOpensTheMenu)
{
    RecordingTableHeader header;
    header.setColumnKeys({QString(), QStringLiteral("title"), QStringLiteral("creator"), QStringLiteral("genre")});
    struct Case {
        std::vector<SortDescriptor> descriptors;
        // True is an ascending arrow, false a descending one and nullopt no arrow.
        std::vector<std::optional<bool>> arrows;  // sections 1..3
    };
    const Case cases[] = {
        {{SortDescriptor(QStringLiteral("title"), true), SortDescriptor(QStringLiteral("creator"), false)},
         {true, std::nullopt, std::nullopt}},
        {{SortDescriptor(QStringLiteral("creator"), false)}, {std::nullopt, false, std::nullopt}},
        // The key sorts again later: no arrow at all.
        {{SortDescriptor(QStringLiteral("title"), true), SortDescriptor(QStringLiteral("title"), false)},
         {std::nullopt, std::nullopt, std::nullopt}},
        {{}, {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const Case &c : cases) {
        header.setSortDescriptors(c.descriptors);
        // Section 0 has the empty key, so the arrows list starts at section 1 and is read at s -
        // 1.
        for (int s = 1; s <= 3; ++s)
            EXPECT_EQ(header.sortIndicatorForSection(s), c.arrows[size_t(s - 1)]) << s;
    }
    EXPECT_EQ(header.sortIndicatorForSection(0), std::nullopt);

    header.setColumnMenuProvider([] {
        auto *m = new QMenu;
        m->addAction(QStringLiteral("Genre"));
        return m;
    });
    header.resize(300, 18);
    // A left click with Control stands for the menu click. It goes to the viewport because that is
    // the widget which receives a header view's mouse events.
    QTest::mouseClick(header.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(50, 8));
    EXPECT_EQ(header.shown, QStringList{QStringLiteral("Genre")});
}

class RecordingShelfHeader : public LICoversHeaderMetalView {
public:
    using LICoversHeaderMetalView::LICoversHeaderMetalView;
    QString choose;  // the action to answer from the menu
    QString underPointer;
    int menus = 0;

protected:
    // Answers as a user would: it returns the first action whose data equals choose, or null as if
    // the menu had been dismissed. An action without data has an empty string here and so matches
    // an empty choose; a test that expects a menu should set choose first.
    QAction *execMenu(QMenu *menu, const QPoint &, QAction *atAction) override
    {
        ++menus;
        underPointer = atAction ? atAction->text() : QString();
        for (QAction *a : menu->actions())
            if (a->data().toString() == choose)
                return a;
        return nullptr;
    }
};

class ShelfHeaderTest : public ShelfTest {
protected:
    void SetUp() override
    {
        ShelfTest::SetUp();
        categories = std::make_shared<platform::ArrayController>();
        users = std::make_shared<platform::ArrayController>();
        // Turned off before the content goes in, so that both lists start without a selection; the
        // title "Nothing" depends on it.
        for (auto *c : {categories.get(), users.get()})
            c->setAvoidsEmptySelection(false);
        categories->setContent(Value(platform::ValueArray{
            Value(platform::Dictionary{{QStringLiteral("name"), Value(QStringLiteral("Kitchen"))}}),
            Value(platform::Dictionary{{QStringLiteral("name"), Value(QStringLiteral("Attic"))}})}));
        users->setContent(Value(platform::ValueArray{
            Value(platform::Dictionary{{QStringLiteral("name"), Value(QStringLiteral("Ann Lee"))}})}));
        make(QStringLiteral("book"), QStringLiteral("One"));
        show();
        header = new RecordingShelfHeader;
        header->resize(400, 22);
        header->setDocument(&document);
        header->setSortVocabulary(&vocabulary);
        header->setControllers(categories, users, controller);
    }
    void TearDown() override
    {
        // The header was given pointers to the fixture's document and vocabulary, so it goes
        // before the base class tears those down.
        delete header;
        ShelfTest::TearDown();
    }
    // The header reports rectangles measured from its bottom edge, but Qt's mouse events count
    // from the top. In a header 22 high, a rectangle from 4 to 10 above the bottom lies 12 to 18
    // below the top.
    QPoint centreOf(const QRectF &yUp) const { return platform::flippedRect(yUp, header->height()).center().toPoint(); }

    std::shared_ptr<platform::ArrayController> categories, users;
    RecordingShelfHeader *header = nullptr;
};

TEST_F(ShelfHeaderTest, TitleFollowsTheSelectedCategoriesOrBorrowers)
{
    EXPECT_EQ(header->title(), QStringLiteral("Nothing"));
    users->setSelectionIndexes(IndexSet(0));
    EXPECT_EQ(header->title(), QStringLiteral("Items borrowed by Ann Lee"));
    // The borrower is still selected here, so this also shows that selected categories win over
    // borrowers. Their names are joined in index order.
    categories->setSelectionIndexes(IndexSet({0, 1}));
    EXPECT_EQ(header->title(), QStringLiteral("Kitchen, Attic"));
}

TEST_F(ShelfHeaderTest, TheTitleFollowsARenameOfTheShownShelf)
{
    auto shelf = std::make_shared<platform::DynamicObject>();
    shelf->setValueForKey(Value(QStringLiteral("untitled shelf")), QStringLiteral("name"));
    categories->setContent(Value(platform::ValueArray{Value(shelf)}));
    categories->setSelectionIndexes(IndexSet(0));
    EXPECT_EQ(header->title(), QStringLiteral("untitled shelf"));
    // Neither the content nor the selection changes, so the new title can come only from the
    // header observing the name of the selected object.
    shelf->setValueForKey(Value(QStringLiteral("Reading")), QStringLiteral("name"));
    EXPECT_EQ(header->title(), QStringLiteral("Reading"));
}

TEST_F(ShelfHeaderTest, ALongTitleIsCutWhileTheSortPhraseKeepsItsWidth)
{
    controller->setSortDescriptors({SortDescriptor(QStringLiteral("title"), true)});
    // 200 wide letters cannot fit in a header of 400 px, so something in the line has to give way.
    header->setTitle(QString(200, QLatin1Char('W')));
    const auto pieces = header->pieces();
    const QRectF line = header->lineRect(pieces);
    // A rectangle that equals its own intersection with the frame lies wholly inside it.
    EXPECT_EQ(line, header->interiorFrame().intersected(line));
    EXPECT_LT(line.width(), pieces.full);
    // Pieces 2 and 4 are the attribute and the direction. Their measured widths are narrowed to
    // float before rounding up, and the expected value must do the same because the comparison is
    // exact.
    EXPECT_EQ(header->attributeRect().width(), std::ceil(float(pieces.width[2])));
    EXPECT_EQ(header->directionRect().width(), std::ceil(float(pieces.width[4])));
    // The sort phrase ends at the line's right edge: the title took the cut.
    EXPECT_NEAR(header->directionRect().right(), line.right(), 1.0);
}

TEST_F(ShelfHeaderTest, AttributeMenuSortsAscendingAndTheDirectionReversesOnAReleaseInside)
{
    controller->setSortDescriptors(
        {SortDescriptor(QStringLiteral("title"), false), SortDescriptor(QStringLiteral("creator"), true)});
    header->choose = QStringLiteral("genre");
    QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, centreOf(header->attributeRect()));
    // The menu is placed with the entry of the current first sort key under the pointer, here the
    // title.
    EXPECT_EQ(header->underPointer, LIMedia::humanReadableNameForKey(QStringLiteral("title")));
    // The choice replaces the whole list: title and creator both go, and the descending order of
    // the old first key is not carried over to genre.
    ASSERT_EQ(controller->sortDescriptors().size(), 1u);
    EXPECT_EQ(controller->sortDescriptors()[0].key(), QStringLiteral("genre"));
    EXPECT_TRUE(controller->sortDescriptors()[0].ascending());

    controller->setSortDescriptors(
        {SortDescriptor(QStringLiteral("title"), true), SortDescriptor(QStringLiteral("creator"), true)});
    // Released outside: nothing changes.
    const QPoint direction = centreOf(header->directionRect());
    // Press, move and release are sent one by one, since mouseClick would release at the point of
    // the press.
    QTest::mousePress(header, Qt::LeftButton, Qt::NoModifier, direction);
    QTest::mouseMove(header, QPoint(2, 2));
    QTest::mouseRelease(header, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(controller->sortDescriptors().size(), 2u);
    // Released inside: the direction turns and the secondary descriptor goes.
    QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, direction);
    ASSERT_EQ(controller->sortDescriptors().size(), 1u);
    EXPECT_EQ(controller->sortDescriptors()[0].key(), QStringLiteral("title"));
    EXPECT_FALSE(controller->sortDescriptors()[0].ascending());
}

TEST_F(ShelfHeaderTest, TheHoverHighlightIsGatedOnRecentImports)
{
    controller->setSortDescriptors({SortDescriptor(QStringLiteral("title"), true)});
    // Moves the pointer, then paints the header into a fresh image. The fixed background gives
    // unpainted pixels the same colour in each image, so two images differ only by what the header
    // drew.
    const auto drawn = [&](QPoint pointer) {
        // No button is held, which makes this a hover and not a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(pointer), header->mapToGlobal(QPointF(pointer)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(header, &move);
        QImage img(header->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::magenta);
        QPainter p(&img);
        header->paint(p, QRectF(header->rect()));
        return img;
    };
    const QPoint away(1, 1), over = centreOf(header->attributeRect());
    EXPECT_NE(drawn(over), drawn(away));
    EXPECT_NE(drawn(centreOf(header->directionRect())), drawn(away));
    // Setting the flag sends no notice, so the header has to ask the document again when it
    // handles the move or paints.
    document.incoming = true;
    EXPECT_EQ(drawn(over), drawn(away));
}

TEST_F(ShelfHeaderTest, InRecentImportsTheHotSpotsDoNotReact)
{
    controller->setSortDescriptors({SortDescriptor(QStringLiteral("title"), true)});
    document.incoming = true;
    header->choose = QStringLiteral("genre");
    QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, centreOf(header->attributeRect()));
    QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, centreOf(header->directionRect()));
    // Counting the calls tells a menu that did not open from one that opened and was dismissed.
    EXPECT_EQ(header->menus, 0);
    EXPECT_TRUE(controller->sortDescriptors()[0].ascending());
    // Without a sort descriptor clicks do nothing either.
    document.incoming = false;
    controller->setSortDescriptors({});
    QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, centreOf(header->attributeRect()));
    EXPECT_EQ(header->menus, 0);
}

}  // namespace
