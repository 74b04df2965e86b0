#pragma once

// The printed catalogue: pages of small cover thumbnails with title and a second line, in
// columns, under a header band with a faint mosaic of covers, the logo, the owner, the count and
// the sort, and the range of index texts on the page. The view is flipped (y down); page i is
// the band from i × page height downwards.

#include "platform/appkit/Printing.h"
#include "platform/foundation/SortDescriptor.h"

#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LIMedia;
class QPainter;
class QWidget;
class SortVocabulary;
class LIPrintingView;
class LIPrintingPageCell;

class LIPrintingHeaderCell {
public:
    explicit LIPrintingHeaderCell(LIPrintingView *view) : m_view(view) {}
    static constexpr double headerHeight() { return 50; }

    void setAllItems(std::vector<std::shared_ptr<LIMedia>> items) { m_allItems = std::move(items); }
    const std::vector<std::shared_ptr<LIMedia>> &allItems() const { return m_allItems; }

    // "%@'s Library\n" and "%d Items, Sorted by %@".
    QString ownerLine() const;
    QString countLine() const;
    void drawInRect(QPainter &p, const QRectF &rect, const QString &subsetTitle) const;
    // The mosaic's covers, (item index, rectangle) in the band, for count items whose covers drawn
    // 12 wide are heightOf(index) high.
    static std::vector<std::pair<std::size_t, QRectF>> mosaic(const QRectF &band, std::size_t count,
                                                              const std::function<double(std::size_t)> &heightOf);

private:
    LIPrintingView *m_view;
    std::vector<std::shared_ptr<LIMedia>> m_allItems;
};

class LIPrintingColumnCell {
public:
    explicit LIPrintingColumnCell(LIPrintingPageCell *page) : m_page(page) {}
    static constexpr double minimumColumnWidth() { return 125; }
    static constexpr double rangeLabelHeight() { return 11; }
    static constexpr double rowHeight() { return 20; }
    static int maximumItemCountForColumnHeight(double height);

    void setColumnItems(std::vector<std::shared_ptr<LIMedia>> items) { m_items = std::move(items); }
    const std::vector<std::shared_ptr<LIMedia>> &columnItems() const { return m_items; }
    // Index texts of the first and last item; none without items.
    std::optional<QString> firstSortedString() const;
    std::optional<QString> lastSortedString() const;
    // The label over the column: one text, or "%@ - %@" when first and last differ.
    QString rangeLabel() const;
    // The two lines of an item: the title (or "untitled") and the second line (may be empty).
    std::pair<QString, QString> linesForItem(const LIMedia &item) const;

    void drawInRect(QPainter &p, const QRectF &rect) const;

private:
    LIPrintingPageCell *m_page;
    std::vector<std::shared_ptr<LIMedia>> m_items;
};

class LIPrintingPageCell {
public:
    LIPrintingPageCell(LIPrintingView *view, LIPrintingHeaderCell *header, QSizeF pageSize);

    LIPrintingView *printingView() const { return m_view; }
    const std::vector<std::unique_ptr<LIPrintingColumnCell>> &columns() const { return m_columns; }
    int maximumItemCount() const;
    void setPageItems(const std::vector<std::shared_ptr<LIMedia>> &items);
    // The first column's first index text and the last non-empty column's last, joined when they differ.
    QString subsetTitle() const;

    void drawInRect(QPainter &p, const QRectF &rect) const;

private:
    LIPrintingView *m_view;
    LIPrintingHeaderCell *m_header;
    QSizeF m_pageSize;
    std::vector<std::unique_ptr<LIPrintingColumnCell>> m_columns;
};

class LIPrintingView : public platform::PrintableView {
public:
    // The vocabulary names sorting values (index texts); it must outlive the view.
    explicit LIPrintingView(const SortVocabulary &vocabulary);
    ~LIPrintingView() override;

    void setPageSize(const QSizeF &size);
    const QSizeF &pageSize() const { return m_pageSize; }
    void setItems(std::vector<std::shared_ptr<LIMedia>> items);
    void setSortDescriptor(std::optional<platform::SortDescriptor> sort);
    const std::optional<platform::SortDescriptor> &sortDescriptor() const { return m_sort; }
    // The sort key; "title" without one.
    QString sortKey() const;

    const std::vector<std::unique_ptr<LIPrintingPageCell>> &pages() const { return m_pages; }
    const LIPrintingHeaderCell &header() const { return m_header; }
    const SortVocabulary &vocabulary() const { return m_vocabulary; }
    // The view's size: a page wide, the pages high.
    QSizeF frameSize() const;

    // The composite index text of an item for the sort key ("unknown" when empty).
    QString indexText(const LIMedia &item) const;

    // The item's cover drawn into rect, at the opacity: through one picture per distinct cover
    // (its data, format, placeholder text and size), so every item that looks the same draws the
    // same image and a PDF holds it once. The picture is made at a print density, which also
    // keeps a placeholder's title out of the page's text.
    void drawCover(QPainter &p, LIMedia &item, int scale, const QRectF &rect, double alpha = 1) const;
    // Pixels per point of those pictures.
    static constexpr double coverPictureDensity() { return 4; }
    std::size_t coverPictureCount() const;

    QSizeF printBounds() const override { return frameSize(); }
    void paint(QPainter &painter, const QRectF &dirty) override;
    int printPageCount(const QSizeF &pageSize) const override;
    QRectF rectForPage(int page, const QSizeF &pageSize) const override;

private:
    void recalculateLayout();

    struct CoverPictures;
    const SortVocabulary &m_vocabulary;
    std::unique_ptr<CoverPictures> m_covers;
    LIPrintingHeaderCell m_header;
    std::vector<std::unique_ptr<LIPrintingPageCell>> m_pages;
    std::vector<std::shared_ptr<LIMedia>> m_items;
    QSizeF m_pageSize;
    std::optional<platform::SortDescriptor> m_sort;
};

// Prints the items as a catalogue: the page is the print info's paper less its margins; with the
// panel, the print dialog (the presenter's) runs first, as a sheet on window when one is given,
// and its paper and margins are the page set-up. done gets whether anything was printed.
void printCatalogue(const std::vector<std::shared_ptr<LIMedia>> &items,
                    const std::optional<platform::SortDescriptor> &sort, const SortVocabulary &vocabulary,
                    const platform::PrintInfo &info, bool showPrintPanel, QWidget *window,
                    std::function<void(bool printed)> done = {});
