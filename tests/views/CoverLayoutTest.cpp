#include "views/CoverLayout.h"

#include "platform/appkit/DrawingGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using Item = CoverLayout::Item;

// An item w × h inches whose cover at maxH is in proportion (as the box pictures are).
Item item(double w, double h, double maxH)
{
    return {QSizeF(w, h), QSizeF(std::rint(w * maxH / 11), std::rint(h * maxH / 11))};
}

std::vector<Item> items(std::initializer_list<std::pair<double, double>> sizes, double maxH)
{
    std::vector<Item> out;
    for (auto [w, h] : sizes)
        out.push_back(item(w, h, maxH));
    return out;
}

// --- The front-to-back forms: every scan from item 0, a cell by summing its row -------------

QRectF referenceCell(const CoverLayout &l, std::size_t i)
{
    if (i >= l.count() || l.rowCount() == 0)
        return QRectF(0, 0, 0, 0);
    std::size_t row = 0, start = 0;
    for (uint32_t s : l.rowStarts()) {
        if (s > i)
            break;
        ++row;
        start = s;
    }
    const double g = l.gaps()[row];
    double x = 8 + g;
    for (std::size_t j = start; j < i; ++j)
        x += l.paddedWidth(l.items()[j].inches.width()) + g;
    return QRectF(x, double(row) * l.lineHeight(), l.paddedWidth(l.items()[i].inches.width()), l.lineHeight());
}

std::size_t referenceHit(const CoverLayout &l, QPointF p, QRectF visible)
{
    if (l.rowCount() == 0)
        return CoverLayout::NotFound;
    for (std::size_t i = 0; i < l.count(); ++i) {
        const QRectF c = referenceCell(l, i);
        if (CoverLayout::endsAbove(c, visible))
            continue;
        if (CoverLayout::startsBelow(c, visible))
            break;
        if (platform::pointInRect(p, c))
            return i;
    }
    return CoverLayout::NotFound;
}

platform::IndexSet referenceBand(const CoverLayout &l, QRectF rect, const platform::IndexSet &selection)
{
    platform::IndexSet out;
    if (l.rowCount() == 0)
        return out;
    for (std::size_t i = 0; i < l.count(); ++i) {
        const QRectF c = referenceCell(l, i);
        if (CoverLayout::endsAbove(c, rect))
            continue;
        if (CoverLayout::startsBelow(c, rect))
            break;
        if (platform::intersectsRect(l.coverRect(i), rect) ||
            (selection.contains(i) && platform::intersectsRect(l.selectedCoverRect(i), rect)))
            out.add(i);
    }
    return out;
}

// --- Rows -------------------------------------------------------------------------------------

struct BreakCase {
    const char *name;
    double boundsWidth;
    std::vector<std::pair<double, double>> sizes;
    std::vector<uint32_t> rowStarts;
};

TEST(CoverLayout, RowsBreakWhereTheNextCoverReachesTheUsableWidth)
{
    // At maxH 110 an inch is 10 px, so a 5-inch item is 66 px padded.
    const std::vector<BreakCase> cases = {
        // 8 + 66 + 66 = 140 reaches the usable width 140 exactly: the second item starts a row.
        {"exactly at the usable width", 148, {{5, 8}, {5, 8}, {5, 8}}, {1, 2}},
        {"one pixel more fits two", 149, {{5, 8}, {5, 8}, {5, 8}}, {2}},
        {"all on one row", 500, {{5, 8}, {5, 8}, {5, 8}}, {}},
        {"a wide item alone", 100, {{2, 8}, {30, 8}, {2, 8}}, {1, 2}},
    };
    for (const BreakCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Item> its;
        for (auto [w, h] : c.sizes)
            its.push_back(item(w, h, 110));
        CoverLayout l;
        l.relayout(its, c.boundsWidth, 110, false);
        EXPECT_EQ(l.rowStarts(), c.rowStarts);
        EXPECT_EQ(l.rowCount(), c.rowStarts.size() + 1);
        ASSERT_EQ(l.gaps().size(), l.rowCount());
    }
}

TEST(CoverLayout, GapsSpreadEachRowOverTheWidthAndALoneWideItemGetsANegativeGap)
{
    CoverLayout l;
    l.relayout(items({{5, 8}, {5, 8}, {30, 11}}, 110), 300, 110, false);
    // Row 0: two items of 66 px; usable 292, x = 140: three gaps of 152 / 3.
    ASSERT_EQ(l.rowStarts(), std::vector<uint32_t>({2}));
    EXPECT_DOUBLE_EQ(l.gaps()[0], (292.0 - 140.0) / 3);
    EXPECT_DOUBLE_EQ(l.cell(0).x(), 8 + l.gaps()[0]);
    EXPECT_DOUBLE_EQ(l.cell(1).x(), 8 + l.gaps()[0] + 66 + l.gaps()[0]);
    // The last cover ends one gap before the usable width.
    EXPECT_NEAR(l.cell(1).x() + l.cell(1).width() + l.gaps()[0], 292, 1e-9);
    // A 30-inch item is 316 px on a usable width of 292: its two gaps are (292 − 324) / 2.
    EXPECT_DOUBLE_EQ(l.gaps()[1], -16);
    EXPECT_DOUBLE_EQ(l.cell(2).x(), -8);
    EXPECT_EQ(l.cell(2).y(), l.lineHeight());
}

TEST(CoverLayout, ShelfAndLineHeights)
{
    CoverLayout l;
    // The tallest item is 8 inches: the shelf is 8/11 of maxH, the line that plus 0.3 maxH, ceiled.
    l.relayout(items({{5, 8}, {4, 2.75}}, 121), 600, 121, false);
    EXPECT_DOUBLE_EQ(l.shelfHeight(), 88);
    EXPECT_DOUBLE_EQ(l.lineHeight(), std::ceil(88 + 0.3 * 121));
    EXPECT_DOUBLE_EQ(l.frameHeight(50), l.lineHeight() + 12);
    EXPECT_DOUBLE_EQ(l.frameHeight(5000), 5000);

    // All heights 0: the shelf is as high as maxH.
    l.relayout(items({{5, 0}, {4, 0}}, 100), 600, 100, false);
    EXPECT_DOUBLE_EQ(l.shelfHeight(), 100);
    // A width of 0 is a cell of 16.
    l.relayout(items({{0, 5}}, 100), 600, 100, false);
    EXPECT_DOUBLE_EQ(l.cell(0).width(), 16);
}

TEST(CoverLayout, NoItemsIsOneEmptyRowAndIPodModeHasNone)
{
    CoverLayout l;
    l.relayout({}, 400, 84, false);
    EXPECT_EQ(l.rowCount(), 1u);
    EXPECT_DOUBLE_EQ(l.shelfHeight(), 84);
    EXPECT_DOUBLE_EQ(l.frameHeight(10), std::ceil(84 + 0.3 * 84) + 12);
    EXPECT_EQ(l.cell(0), QRectF(0, 0, 0, 0));

    l.relayout(items({{5, 8}, {5, 8}}, 84), 400, 84, true);
    EXPECT_EQ(l.rowCount(), 0u);
    EXPECT_DOUBLE_EQ(l.frameHeight(10), 12);
    EXPECT_EQ(l.cell(0), QRectF(0, 0, 0, 0));
    EXPECT_EQ(l.coverRect(5), QRectF(0, 0, 0, 0));
    EXPECT_EQ(l.itemAtPoint(QPointF(20, 20), QRectF(0, 0, 400, 400), {}), CoverLayout::NotFound);
    EXPECT_TRUE(l.itemsWithCoversInRect(QRectF(0, 0, 400, 400), {}, {}).isEmpty());
}

// --- Rectangles ------------------------------------------------------------------------------

TEST(CoverLayout, CoverEnlargedAndRedrawRectangles)
{
    CoverLayout l;
    const double maxH = 100;
    l.relayout({{QSizeF(5, 8), QSizeF(45, 73)}}, 300, maxH, false);
    const QRectF c = l.cell(0);
    const QRectF r = l.coverRect(0);
    EXPECT_EQ(r.x(), std::rint(c.x() + (c.width() - 45) / 2));
    EXPECT_EQ(r.y(), std::rint(c.bottom() - 15 - 73));
    EXPECT_EQ(r.size(), QSizeF(45, 73));

    const QRectF e = l.selectedCoverRect(0);
    EXPECT_DOUBLE_EQ(e.x(), r.x() - 0.05 * 45);
    EXPECT_DOUBLE_EQ(e.y(), r.y() - 0.15 * 73);
    EXPECT_DOUBLE_EQ(e.width(), 1.1 * 45);
    EXPECT_DOUBLE_EQ(e.height(), 1.1 * 73);

    // The shadow reaches 0.05 maxH around the cover, moved down by 0.014 maxH.
    const QRectF d = l.dirtyRect(0);
    EXPECT_DOUBLE_EQ(d.left(), r.left() - 5);
    EXPECT_DOUBLE_EQ(d.top(), r.top() - 5 + 1.4);
    EXPECT_DOUBLE_EQ(d.bottom(), r.bottom() + 5 + 1.4);
    // The glow reaches 0.2 maxH around the enlarged cover, moved down by 0.1 maxH.
    const QRectF s = l.selectedDirtyRect(0);
    EXPECT_DOUBLE_EQ(s.left(), e.left() - 20);
    EXPECT_DOUBLE_EQ(s.top(), e.top() - 10);
    EXPECT_DOUBLE_EQ(s.bottom(), e.bottom() + 30);
}

TEST(CoverLayout, HitsAreHalfOpenOnCellAndCoverEdges)
{
    CoverLayout l;
    l.relayout(items({{5, 8}, {5, 8}, {5, 8}}, 110), 300, 110, false);
    const QRectF visible(0, 0, 300, 500);
    const QRectF c0 = l.cell(0), c1 = l.cell(1);
    struct Case {
        QPointF p;
        std::size_t expected;
    };
    const Case cases[] = {
        {c0.topLeft(), 0},
        {QPointF(c0.right() - 1e-9, c0.top()), 0},
        {QPointF(c0.right(), c0.top()), CoverLayout::NotFound},  // the gap begins at the right edge
        {QPointF(c1.left(), c1.bottom() - 1e-9), 1},
        {QPointF(c1.left(), c1.bottom()), CoverLayout::NotFound},  // the next row holds nothing there
        {QPointF(c0.left() - 0.5, c0.top() + 5), CoverLayout::NotFound},
    };
    for (const Case &k : cases)
        EXPECT_EQ(l.itemAtPoint(k.p, visible, {}), k.expected) << k.p.x() << "," << k.p.y();
    // Not selectable: not found.
    EXPECT_EQ(l.itemAtPoint(c0.center(), visible, [](std::size_t i) { return i != 0; }), CoverLayout::NotFound);
    // A point in a row outside the visible rectangle is not looked at.
    EXPECT_EQ(l.itemAtPoint(c0.center(), QRectF(0, 2000, 300, 100), {}), CoverLayout::NotFound);

    const QRectF r = l.coverRect(0);
    EXPECT_TRUE(l.isPointOnCover(r.topLeft(), 0, false));
    EXPECT_FALSE(l.isPointOnCover(QPointF(r.right(), r.top()), 0, false));
    EXPECT_FALSE(l.isPointOnCover(QPointF(r.left(), r.bottom()), 0, false));
    // The enlarged cover reaches above the plain one.
    EXPECT_FALSE(l.isPointOnCover(QPointF(r.left() + 2, r.top() - 2), 0, false));
    EXPECT_TRUE(l.isPointOnCover(QPointF(r.left() + 2, r.top() - 2), 0, true));
}

TEST(CoverLayout, ScaleAtTheBoundaries)
{
    const std::pair<double, int> cases[] = {{84, 0}, {115, 0}, {116, 1}, {304, 1}, {307, 1}, {308, 2}, {512, 2}};
    for (auto [maxH, scale] : cases)
        EXPECT_EQ(CoverLayout::scaleNeeded(maxH), scale) << maxH;
}

TEST(CoverLayout, AnchorCentresTheRowAndStaysInTheScrollRange)
{
    const QRectF cell(10, 1000, 80, 150);
    EXPECT_EQ(CoverLayout::anchorScrollY(cell, 400, 5000), std::rint(1000 - (400 - 150) / 2.0));
    EXPECT_EQ(CoverLayout::anchorScrollY(cell, 401, 5000), std::rint(1000 - 251 / 2.0));  // half to even
    EXPECT_EQ(CoverLayout::anchorScrollY(QRectF(0, 0, 80, 150), 400, 5000), 0);
    EXPECT_EQ(CoverLayout::anchorScrollY(cell, 400, 700), 700);
}

// --- The fast look-ups against the front-to-back scans ---------------------------------------

TEST(CoverLayout, FastLookUpsEqualTheFrontToBackScans)
{
    // Sizes of real formats, cassettes among tall boxes.
    const std::pair<double, double> formats[] = {{6.25, 9.5},  {4.25, 6.75}, {5.5, 8.25}, {7.5, 10.5}, {5.6, 5},
                                                 {12.4, 12.4}, {2.75, 4.25}, {4.2, 2.75}, {0, 0}};
    std::mt19937 rng(17);
    const double maxH = 135;
    std::vector<Item> its;
    for (int i = 0; i < 700; ++i) {
        auto [w, h] = formats[rng() % std::size(formats)];
        its.push_back(item(w, h, maxH));
    }
    CoverLayout l;
    l.relayout(its, 913, maxH, false);
    ASSERT_GT(l.rowCount(), 50u);
    for (std::size_t i = 0; i < l.count(); ++i) {
        ASSERT_EQ(l.cell(i), referenceCell(l, i)) << i;  // bit-identical doubles
        ASSERT_EQ(l.rowOfItem(i), std::size_t(l.cell(i).y() / l.lineHeight())) << i;
    }
    platform::IndexSet selection;
    for (std::size_t i = 0; i < l.count(); i += 7)
        selection.add(i);
    std::uniform_real_distribution<double> x(-20, 940), y(-30, l.lineHeight() * double(l.rowCount()) + 40);
    for (int k = 0; k < 400; ++k) {
        const QRectF visible(0, y(rng), 913, 300 + double(rng() % 300));
        const QPointF p(x(rng), visible.y() + double(rng() % 600) - 150);
        ASSERT_EQ(l.itemAtPoint(p, visible, {}), referenceHit(l, p, visible)) << k;
        const QRectF band = QRectF(QPointF(x(rng), y(rng)), QPointF(x(rng), y(rng))).normalized();
        ASSERT_EQ(l.itemsWithCoversInRect(band, selection, {}), referenceBand(l, band, selection)) << k;
    }
    // The rows meeting a rectangle on a row boundary include the row ending there.
    const QRectF onBoundary(0, 3 * l.lineHeight(), 10, 1);
    EXPECT_EQ(l.itemRangeMeeting(onBoundary).first, l.firstItemOfRow(2));
}

}  // namespace
