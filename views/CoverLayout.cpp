/*
 * Wraps items into rows of equal line height, then answers questions about positions from the
 * stored result. relayout must come first, since the look-ups read the sizes, x offsets and row
 * starts it leaves behind. A y coordinate becomes a row by division, and the row starts turn rows
 * into item ranges. Cover, enlarged and redraw rectangles each derive from the cell, and the hit
 * tests narrow to a range of rows before comparing rectangles.
 */
#include "views/CoverLayout.h"

#include "platform/appkit/DrawingGeometry.h"

#include <algorithm>
#include <cmath>

using platform::intersectsRect;
using platform::unionRect;

void CoverLayout::relayout(const std::vector<Item> &items, double boundsWidth, double maxH, bool iPodMode)
{
    // Copied into the storage of the last layout: a keystroke's relayout allocates nothing.
    m_items.assign(items.begin(), items.end());
    // Set before any wrapping, because paddedWidth scales by it.
    m_maxH = maxH;
    m_iPodMode = iPodMode;
    m_x.assign(m_items.size(), 0);
    // With no items outside iPod mode the cleared starts still count as one row, whose item range
    // is empty.
    if (iPodMode || m_items.empty()) {
        m_shelfHeight = maxH;
        m_rowStarts.clear();
    } else {
        const double usable = boundsWidth - RowMargin;
        double x = RowMargin;
        std::size_t start = 0;
        double tallest = 0;
        std::vector<uint32_t> starts;
        std::vector<double> gaps;
        const auto placeRow = [&](std::size_t end) {
            // A row of n items has n + 1 equal gaps, the last ending at usable. With maxH 110 and
            // boundsWidth 408, three items 10 inches wide take 116 each, so x is 356, the gap is
            // (400 - 356) / 4 = 11 and the cells start at 19, 146 and 273. A lone item too wide
            // for the row gets a negative gap.
            const double gap = (usable - x) / double(end - start + 1);
            gaps.push_back(gap);
            double cx = RowMargin + gap;
            for (std::size_t j = start; j < end; ++j) {
                m_x[j] = cx;
                cx += paddedWidth(m_items[j].inches.width()) + gap;
            }
        };
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            const double w = paddedWidth(m_items[i].inches.width());
            // An exact fit wraps too. The test against start keeps an oversized item in its own
            // row instead of recording an empty row before it.
            if (x + w >= usable && i != start) {
                placeRow(i);
                starts.push_back(uint32_t(i));
                start = i;
                x = RowMargin + w;
            } else {
                x += w;
            }
            tallest = std::max(tallest, m_items[i].inches.height());
        }
        placeRow(m_items.size());
        // The shelf shrinks to the tallest item: 5.5 inches at maxH 110 gives 55. Without a
        // positive height it stays at maxH.
        m_shelfHeight = maxH * (tallest > 0 ? tallest : MaximumRealWorldHeight) / MaximumRealWorldHeight;
        m_gaps = std::move(gaps);
        m_rowStarts = std::move(starts);
    }
    m_lineHeight = std::ceil(m_shelfHeight + 0.3 * maxH);
}

double CoverLayout::frameHeight(double contentHeight) const
{
    return std::max(contentHeight, m_lineHeight * double(rowCount()) + BottomExtra);
}

double CoverLayout::paddedWidth(double widthInInches) const
{
    return widthInInches * m_maxH / MaximumRealWorldHeight + CoverPadding;
}

std::size_t CoverLayout::rowOfItem(std::size_t index) const
{
    if (index >= m_items.size() || rowCount() == 0)
        return NotFound;
    // Counts the row starts at or before the index: with starts 3 and 7, item 2 is in row 0, item
    // 3 in row 1 and item 7 in row 2.
    return std::size_t(std::upper_bound(m_rowStarts.begin(), m_rowStarts.end(), uint32_t(index)) - m_rowStarts.begin());
}

std::size_t CoverLayout::firstItemOfRow(std::size_t row) const
{
    if (row == 0)
        return 0;
    // A row past the last yields the item count, so ranges built from it are empty.
    return row - 1 < m_rowStarts.size() ? m_rowStarts[row - 1] : m_items.size();
}

std::size_t CoverLayout::endItemOfRow(std::size_t row) const
{
    return row < m_rowStarts.size() ? m_rowStarts[row] : m_items.size();
}

std::size_t CoverLayout::firstRowForScan(const QRectF &rect) const
{
    if (m_lineHeight <= 0 || rect.y() <= 0)
        return 0;
    // One row early: a row that ends exactly at rect's top still meets it.
    const double row = std::floor(rect.y() / m_lineHeight);
    // Limited while still a double, so a huge y cannot overflow the conversion. The result may
    // equal rowCount, which ends a scan at once.
    return row < 1 ? 0 : std::size_t(std::min(row - 1, double(rowCount())));
}

QRectF CoverLayout::cell(std::size_t index) const
{
    const std::size_t row = rowOfItem(index);
    if (row == NotFound)
        return QRectF(0, 0, 0, 0);
    return QRectF(m_x[index], double(row) * m_lineHeight, paddedWidth(m_items[index].inches.width()), m_lineHeight);
}

QRectF CoverLayout::coverRect(std::size_t index) const
{
    if (index >= m_items.size())
        return QRectF(0, 0, 0, 0);
    const QRectF c = cell(index);
    const QSizeF s = m_items[index].cover;
    // Centred across the cell, with the bottom 0.15 of maxH above the cell's. Only the origin is
    // rounded to whole pixels; the size is kept.
    return QRectF(std::rint(c.x() + (c.width() - s.width()) / 2),
                  std::rint(c.y() + c.height() - 0.15 * m_maxH - s.height()), s.width(), s.height());
}

QRectF CoverLayout::selectedCoverRect(std::size_t index) const
{
    if (index >= m_items.size())
        return QRectF(0, 0, 0, 0);
    const QRectF r = coverRect(index);
    // Grows by a tenth about the horizontal centre and rises by 0.15 of the height, so the bottom
    // edge lifts too: a 100 x 200 cover at (50, 100) becomes 110 x 220 at (45, 70).
    return QRectF(r.x() + r.width() * ((1.0 - 1.1) / 2), r.y() - 0.15 * r.height(), 1.1 * r.width(), 1.1 * r.height());
}

QRectF CoverLayout::dirtyRect(std::size_t index) const
{
    const QRectF r = coverRect(index);
    const double g = 0.05 * m_maxH;
    // At maxH 100 this reaches 5 beyond the sides, 3.6 above and 6.4 below the cover.
    return unionRect(r, r.adjusted(-g, -g, g, g).translated(0, 0.014 * m_maxH));
}

QRectF CoverLayout::selectedDirtyRect(std::size_t index) const
{
    const QRectF e = selectedCoverRect(index);
    const double f = 0.023 * m_maxH, g = 0.2 * m_maxH;
    return unionRect(unionRect(e, e.adjusted(-f, -f, f, f)), e.adjusted(-g, -g, g, g).translated(0, 0.1 * m_maxH));
}

std::pair<std::size_t, std::size_t> CoverLayout::itemRangeMeeting(const QRectF &rect) const
{
    const std::size_t rows = rowCount();
    std::size_t row = firstRowForScan(rect);
    for (; row < rows; ++row) {
        // Only y and height matter to these tests, so the width is arbitrary. Both comparisons are
        // strict, so a row that merely touches rect is included.
        const QRectF r(0, double(row) * m_lineHeight, 1, m_lineHeight);
        if (!endsAbove(r, rect))
            break;
    }
    std::size_t end = row;
    for (; end < rows; ++end) {
        const QRectF r(0, double(end) * m_lineHeight, 1, m_lineHeight);
        if (startsBelow(r, rect))
            break;
    }
    if (row >= rows)
        return {m_items.size(), m_items.size()};
    // When rect lies wholly above the first row, end equals row and the range is empty.
    return {firstItemOfRow(row), end > row ? endItemOfRow(end - 1) : firstItemOfRow(row)};
}

std::size_t CoverLayout::itemAtPoint(const QPointF &point, const QRectF &visible, const CanSelect &canSelect) const
{
    const auto [first, end] = itemRangeMeeting(visible);
    if (first >= end || m_lineHeight <= 0 || point.y() < 0)
        return NotFound;
    // A point's row is a whole number of line heights down; the scan looks only there.
    const double rowF = std::floor(point.y() / m_lineHeight);
    if (rowF >= double(rowCount()))
        return NotFound;
    const std::size_t row = std::size_t(rowF);
    // Intersecting the point's row with the visible range means a point in a row outside visible
    // finds nothing.
    const std::size_t b = std::max(first, firstItemOfRow(row)), e = std::min(end, endItemOfRow(row));
    for (std::size_t i = b; i < e; ++i) {
        // The first cell hit decides: if it may not be selected, the search ends without trying
        // another. An empty canSelect accepts every item.
        if (platform::pointInRect(point, cell(i)))
            return canSelect && !canSelect(i) ? NotFound : i;
    }
    return NotFound;
}

platform::IndexSet CoverLayout::itemsWithCoversInRect(const QRectF &rect, const platform::IndexSet &selection,
                                                      const CanSelect &canSelect) const
{
    platform::IndexSet out;
    const auto [first, end] = itemRangeMeeting(rect);
    for (std::size_t i = first; i < end; ++i) {
        if (canSelect && !canSelect(i))
            continue;
        if (intersectsRect(coverRect(i), rect) || (selection.contains(i) && intersectsRect(selectedCoverRect(i), rect)))
            out.add(i);
    }
    return out;
}

bool CoverLayout::isPointOnCover(const QPointF &point, std::size_t index, bool selected) const
{
    if (index >= m_items.size())
        return false;
    return platform::mouseInRect(point, selected ? selectedCoverRect(index) : coverRect(index), true);
}

int CoverLayout::scaleNeeded(double maxH)
{
    // The limits are 115.2 and 307.04, so 115 gives 0, 116 gives 1 and 308 gives 2.
    if (maxH <= 1.2 * 96)
        return 0;
    if (maxH <= 1.01 * 304)
        return 1;
    return 2;
}

double CoverLayout::anchorScrollY(const QRectF &anchorCell, double visibleHeight, double maxScroll)
{
    const double y = std::rint(anchorCell.y() - (visibleHeight - anchorCell.height()) / 2);
    // A cell at y 500, 100 high, in a view 300 high gives 400, or 350 when maxScroll is 350. A
    // negative maxScroll counts as 0, as clamp needs ordered bounds.
    return std::clamp(y, 0.0, std::max(0.0, maxScroll));
}
