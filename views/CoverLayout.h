#pragma once

// The geometry of the shelf: rows of covers standing side by side, each as wide as its item's
// real-world width at the current cover height plus padding, the gaps of a row spread evenly.
// Pure: no widgets, no items, only sizes. Every look-up is logarithmic or bounded by one row, so
// the view costs the same at the end of a long list as at its start; the x offsets are summed at
// relayout in the same order as a row's cells would be summed on demand, so the doubles match.

#include "platform/foundation/IndexSet.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

class CoverLayout {
public:
    static constexpr std::size_t NotFound = std::numeric_limits<std::size_t>::max();
    static constexpr double RowMargin = 8;
    static constexpr double CoverPadding = 16;
    static constexpr double BottomExtra = 12;
    // The height of the largest real-world format, in inches.
    static constexpr double MaximumRealWorldHeight = 11;

    struct Item {
        QSizeF inches;  // real-world width and height
        QSizeF cover;   // the cover's size in pixels at the current cover height
    };

    // Lays out items for a view of the given width. While an iPod category is shown there are no
    // rows. The gaps stay as they were when there is nothing to lay out, as the view always did.
    void relayout(const std::vector<Item> &items, double boundsWidth, double maxH, bool iPodMode);

    double maximumHeight() const { return m_maxH; }
    double shelfHeight() const { return m_shelfHeight; }
    double lineHeight() const { return m_lineHeight; }
    std::size_t count() const { return m_items.size(); }
    const std::vector<Item> &items() const { return m_items; }
    bool isIPodMode() const { return m_iPodMode; }
    // 0 in iPod mode, else one more than the recorded row starts.
    std::size_t rowCount() const { return m_iPodMode ? 0 : m_rowStarts.size() + 1; }
    // The first item of every row after the first.
    const std::vector<uint32_t> &rowStarts() const { return m_rowStarts; }
    const std::vector<double> &gaps() const { return m_gaps; }
    // The view's height for a scroll area whose content is contentHeight high.
    double frameHeight(double contentHeight) const;

    double paddedWidth(double widthInInches) const;
    // The row of an item (binary search on the row starts); NotFound beyond the items.
    std::size_t rowOfItem(std::size_t index) const;
    std::size_t firstItemOfRow(std::size_t row) const;
    // One past the last item of the row.
    std::size_t endItemOfRow(std::size_t row) const;
    // A row from which a scan against rect may start without missing anything it would meet.
    std::size_t firstRowForScan(const QRectF &rect) const;

    // The zero rectangle for an index beyond the items, and the cell also in iPod mode.
    QRectF cell(std::size_t index) const;
    QRectF coverRect(std::size_t index) const;
    QRectF selectedCoverRect(std::size_t index) const;
    QRectF dirtyRect(std::size_t index) const;
    QRectF selectedDirtyRect(std::size_t index) const;

    // A rectangle's relation to rect along y, as every scan tests it: it ends above (skipped) or
    // starts below (the scan stops).
    static bool endsAbove(const QRectF &r, const QRectF &rect) { return r.y() + r.height() < rect.y(); }
    static bool startsBelow(const QRectF &r, const QRectF &rect) { return r.y() > rect.y() + rect.height(); }

    using CanSelect = std::function<bool(std::size_t)>;
    // The item whose cell holds the point (half-open) among the rows meeting visible, when it may
    // be selected; else NotFound.
    std::size_t itemAtPoint(const QPointF &point, const QRectF &visible, const CanSelect &canSelect) const;
    // Selectable items whose cover meets rect, or whose enlarged cover does when selected.
    platform::IndexSet itemsWithCoversInRect(const QRectF &rect, const platform::IndexSet &selection,
                                             const CanSelect &canSelect) const;
    // Items in the rows that meet rect, in order: [first, end).
    std::pair<std::size_t, std::size_t> itemRangeMeeting(const QRectF &rect) const;
    // The point is on the item's cover (the enlarged one when selected), half-open as in a
    // flipped view.
    bool isPointOnCover(const QPointF &point, std::size_t index, bool selected) const;

    // The generated-cover scale a cover height needs: 0, 1 or 2.
    static int scaleNeeded(double maxH);
    // The scroll position that centres the anchor's row in a view visibleHeight high, clamped to
    // 0..maxScroll.
    static double anchorScrollY(const QRectF &anchorCell, double visibleHeight, double maxScroll);

private:
    std::vector<Item> m_items;
    std::vector<uint32_t> m_rowStarts;
    std::vector<double> m_gaps;
    std::vector<double> m_x;  // each item's cell x
    double m_maxH = 0;
    double m_shelfHeight = 0;
    double m_lineHeight = 0;
    bool m_iPodMode = false;
};
