/*
 * Lays a list of items out as pages of columns and paints them for printing. The view cuts the
 * list into pages and each page cuts its share into columns; painting runs down the same path, and
 * the cells call back to the view for covers, the sort key and index texts. Covers are rendered
 * into images once and reused from a cache. Nothing here sorts: the range labels read the first
 * and last items, so they are right only if the list arrives in the order of the sort descriptor.
 * Changing the page size or the items rebuilds the pages, while changing the descriptor does not.
 */
#include "views/LIPrintingView.h"

#include "model/LIMedia.h"
#include "platform/appkit/Drawing.h"
#include "platform/appkit/Images.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StringFunctions.h"
#include "platform/foundation/StringTable.h"
#include "platform/services/AddressBook.h"
#include "views/ShelfInterfaces.h"

#include <QCache>
#include <QCryptographicHash>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSmallScale = 0;
constexpr int kMediumScale = 1;
const QColor kLightGrey = QColor::fromRgbF(0.667f, 0.667f, 0.667f);

QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// Height of a cover drawn w wide at the scale's proportions (0 when it has none).
double heightForWidth(const LIMedia &item, int scale, double w)
{
    // A size of 60 × 80 drawn 12 wide gives 12 * 80 / 60 = 16.
    const QSizeF s = item.fancyCoverSizeAtScale(scale);
    if (s.width() <= 0 || s.height() <= 0)
        return 0;
    return w * s.height() / s.width();
}

// The counterpart for a fixed height: 60 × 80 drawn 12 high gives 9. The result 0 tells the column
// to draw no cover and reserve no width for it.
double widthForHeight(const LIMedia &item, int scale, double h)
{
    const QSizeF s = item.fancyCoverSizeAtScale(scale);
    if (s.width() <= 0 || s.height() <= 0)
        return 0;
    return h * s.width() / s.height();
}

// "%@ - %@" filled with both texts.
QString rangeText(const QString &first, const QString &last)
{
    QString text = platform::localizedString(QStringLiteral("%@ - %@"));
    const qsizetype a = text.indexOf(QStringLiteral("%@"));
    // A translation that lacks the placeholder still yields both texts.
    if (a < 0)
        return first + QStringLiteral(" - ") + last;
    text.replace(a, 2, first);
    // The search resumes behind the inserted text, so a "%@" inside the first text is not mistaken
    // for the second placeholder.
    const qsizetype b = text.indexOf(QStringLiteral("%@"), a + first.size());
    if (b >= 0)
        text.replace(b, 2, last);
    return text;
}

void strokeLine(QPainter &p, const QPointF &a, const QPointF &b)
{
    p.save();
    p.setPen(QPen(kLightGrey, 0.5));
    p.drawLine(a, b);
    p.restore();
}

}  // namespace

// ---- Header -----------------------------------------------------------------------------------

QString LIPrintingHeaderCell::ownerLine() const
{
    return localized("%@'s Library\n").replace(QStringLiteral("%@"), platform::accountFullName());
}

QString LIPrintingHeaderCell::countLine() const
{
    const QString key = m_view->sortKey();
    const QString name = platform::capitalizedString(LIMedia::humanReadableNameForKey(key));
    QString text = localized("%d Items, Sorted by %@");
    // The number goes in before the name, so a "%d" within the name would stay as it is.
    text.replace(QStringLiteral("%d"), QString::number(m_allItems.size()));
    text.replace(QStringLiteral("%@"), name);
    return text;
}

// Tiles the band with columns 12 wide, each filled from the top until it reaches the bottom. The
// item index runs on from column to column and wraps round, so a short list repeats. With heights
// of 16 in a band 50 high, covers start at 0, 16, 32 and 48; the last one ends at 64, so covers
// can overhang the bottom, and likewise the right edge. The caller has to clip.
std::vector<std::pair<std::size_t, QRectF>>
LIPrintingHeaderCell::mosaic(const QRectF &band, std::size_t count, const std::function<double(std::size_t)> &heightOf)
{
    std::vector<std::pair<std::size_t, QRectF>> covers;
    if (count == 0)
        return covers;
    std::size_t next = 0;
    for (double x = band.left(); x < band.right(); x += 12) {
        double y = band.top();
        // Covers of height 0 would never fill a column: they are skipped, and a whole pass over
        // the items that adds nothing ends the mosaic.
        std::size_t sinceGrowth = 0;
        while (y < band.bottom()) {
            const std::size_t index = next;
            next = (next + 1) % count;
            const double h = heightOf(index);
            // Written as a negation so that a NaN height is skipped too.
            if (!(h > 0)) {
                if (++sinceGrowth >= count)
                    return covers;
                continue;
            }
            sinceGrowth = 0;
            covers.emplace_back(index, QRectF(x, y, 12, h));
            y += h;
        }
    }
    return covers;
}

void LIPrintingHeaderCell::drawInRect(QPainter &p, const QRectF &rect, const QString &subsetTitle) const
{
    p.save();
    // Cuts off the mosaic covers that overhang the band, while keeping whatever clip the painter
    // already had.
    p.setClipRect(rect, Qt::IntersectClip);
    const auto heightOf = [this](std::size_t i) {
        // A null item counts as height 0, and mosaic returns no index of that height, so the loop
        // below can dereference what it gets.
        return m_allItems[i] ? heightForWidth(*m_allItems[i], kMediumScale, 12) : 0.0;
    };
    // The faint mosaic comes first because the logo and the texts are painted over it.
    for (const auto &[index, r] : mosaic(rect, m_allItems.size(), heightOf))
        m_view->drawCover(p, *m_allItems[index], kMediumScale, r, 0.4);

    const QRectF inset = rect.adjusted(6, 6, -6, -6);
    const QImage logo = platform::Images::named(QStringLiteral("vqslogo"));
    // A null image has height 0, which the width computation would divide by.
    if (!logo.isNull() && inset.height() > 0) {
        const double w = inset.height() * logo.width() / logo.height();
        p.drawImage(QRectF(inset.x(), inset.y(), w, inset.height()), logo);
    }

    const QFont ownerFont = platform::helveticaFont(14, true, p.device());
    const QFont countFont = platform::helveticaFont(11, false, p.device());
    // The closing line break is dropped because each of the two lines is placed by its own
    // baseline.
    const QString owner = ownerLine().chopped(ownerLine().endsWith(u'\n') ? 1 : 0);
    const QString count = countLine();
    const QFontMetricsF om(ownerFont, p.device()), cm(countFont, p.device());
    const double textHeight = om.height() + cm.height();
    // Centres the two lines as one block: in a band 60 high, lines of 17 and 13 start 15 below its
    // top. Drawing at a point takes the baseline, hence the ascent added to each position.
    const double top = rect.y() + (rect.height() - textHeight) / 2;
    p.setPen(Qt::black);
    p.setFont(ownerFont);
    p.drawText(QPointF(rect.x() + 50, top + om.ascent()), owner);
    p.setFont(countFont);
    p.drawText(QPointF(rect.x() + 50, top + om.height() + cm.ascent()), count);

    const QFont titleFont = platform::helveticaFont(18, true, p.device());
    const QFontMetricsF tm(titleFont, p.device());
    p.setFont(titleFont);
    const double tw = tm.horizontalAdvance(subsetTitle);
    // Right-aligned by measuring first: the text ends 20 short of the right edge.
    p.drawText(QPointF(rect.right() - 20 - tw, rect.y() + (rect.height() - tm.height()) / 2 + tm.ascent()),
               subsetTitle);
    p.restore();
}

// ---- Column -----------------------------------------------------------------------------------

int LIPrintingColumnCell::maximumItemCountForColumnHeight(double height)
{
    // Only whole rows count: if the label took 10 and a row 20, a height of 115 would hold
    // floor(105 / 20) = 5. Heights too small for a row give 0, and the cap keeps the conversion to
    // int within range.
    const double rows = std::floor((height - rangeLabelHeight()) / rowHeight());
    return rows > 0 ? int(std::min(rows, 1e6)) : 0;
}

std::optional<QString> LIPrintingColumnCell::firstSortedString() const
{
    if (m_items.empty())
        return std::nullopt;
    return m_page->printingView()->indexText(*m_items.front());
}

std::optional<QString> LIPrintingColumnCell::lastSortedString() const
{
    if (m_items.empty())
        return std::nullopt;
    return m_page->printingView()->indexText(*m_items.back());
}

QString LIPrintingColumnCell::rangeLabel() const
{
    const auto first = firstSortedString();
    const auto last = lastSortedString();
    if (!first)
        return {};
    // When both ends read the same, the text is shown once instead of as a range.
    if (last && *last != *first)
        return rangeText(*first, *last);
    return *first;
}

std::pair<QString, QString> LIPrintingColumnCell::linesForItem(const LIMedia &item) const
{
    const platform::Value title = item.valueForKey(QStringLiteral("title"));
    QString first = title.isString() ? title.string() : QString();
    if (first.isEmpty())
        first = localized("untitled");
    QString key = m_page->printingView()->sortKey();
    // Sorted by title, the second line would just repeat the first, so it shows the creator
    // instead.
    if (key == QStringLiteral("title"))
        key = QStringLiteral("creator");
    QString second;
    const platform::Value v = item.valueForKey(key);
    // A value that is not a string leaves the second line empty; drawInRect then centres the title
    // alone in the row.
    if (v.isString())
        second = v.string();
    // The pair must be replaced before the single characters, otherwise one "\r\n" would turn into
    // two ampersands. "A\r\nB" becomes "A & B".
    second.replace(QStringLiteral("\r\n"), QStringLiteral(" & "));
    second.replace(u'\n', QStringLiteral(" & "));
    second.replace(u'\r', QStringLiteral(" & "));
    return {first, second};
}

void LIPrintingColumnCell::drawInRect(QPainter &p, const QRectF &rect) const
{
    const QRectF band(rect.x(), rect.y(), rect.width(), rangeLabelHeight());
    strokeLine(p, band.bottomLeft(), band.bottomRight());
    p.save();
    p.setPen(Qt::black);
    const QFont labelFont = platform::helveticaFont(8, false, p.device());
    p.setFont(labelFont);
    const QFontMetricsF lm(labelFont, p.device());
    p.drawText(band, Qt::AlignCenter, lm.elidedText(rangeLabel(), Qt::ElideRight, band.width()));

    const QFont titleFont = platform::helveticaFont(6, true, p.device());
    const QFont secondFont = platform::helveticaFont(5, false, p.device());
    const QFontMetricsF tm(titleFont, p.device()), sm(secondFont, p.device());
    double rowTop = band.bottom();
    for (const auto &item : m_items) {
        // Skipped before rowTop moves on, so a null item leaves no blank row.
        if (!item)
            continue;
        const double x = rect.x() + 3;
        const double w = widthForHeight(*item, kSmallScale, 12);
        if (w > 0)
            m_page->printingView()->drawCover(p, *item, kSmallScale, QRectF(x, rowTop + 4, w, 12));
        const auto [title, second] = linesForItem(*item);
        // Text starts 3 after the cover: a cover 9 wide puts it 15 from the column's left edge,
        // and without a cover it starts at 6.
        const double textX = x + w + 3;
        const double textW = std::max(0.0, rect.right() - textX - 3);
        const double textH = tm.height() + (second.isEmpty() ? 0 : sm.height());
        // Centres the text in its row; text taller than the row starts at the row's top instead of
        // reaching into the row above.
        double y = rowTop + (textH < rowHeight() ? (rowHeight() - textH) / 2 : 0);
        p.setFont(titleFont);
        p.drawText(QPointF(textX, y + tm.ascent()), tm.elidedText(title, Qt::ElideRight, textW));
        if (!second.isEmpty()) {
            y += tm.height();
            p.setFont(secondFont);
            p.drawText(QPointF(textX, y + sm.ascent()), sm.elidedText(second, Qt::ElideRight, textW));
        }
        rowTop += rowHeight();
    }
    p.restore();
}

// ---- Page -------------------------------------------------------------------------------------

LIPrintingPageCell::LIPrintingPageCell(LIPrintingView *view, LIPrintingHeaderCell *header, QSizeF pageSize)
    : m_view(view), m_header(header), m_pageSize(pageSize)
{
    // As many columns as fit at the minimum width, but at least one, so drawInRect never divides
    // by zero. A page 500 wide with a minimum of 120 would get 4 columns.
    const int columns = std::max(1, int(std::floor(pageSize.width() / LIPrintingColumnCell::minimumColumnWidth())));
    for (int i = 0; i < columns; ++i)
        m_columns.push_back(std::make_unique<LIPrintingColumnCell>(this));
}

int LIPrintingPageCell::maximumItemCount() const
{
    return LIPrintingColumnCell::maximumItemCountForColumnHeight(m_pageSize.height() -
                                                                 LIPrintingHeaderCell::headerHeight()) *
        int(m_columns.size());
}

// Fills the columns from left to right: 12 items at 5 per column over three columns become 5, 5
// and 2. Columns left over get an empty list. Items beyond the page's capacity are not taken, so
// the caller passes at most maximumItemCount().
void LIPrintingPageCell::setPageItems(const std::vector<std::shared_ptr<LIMedia>> &items)
{
    const int perColumn = LIPrintingColumnCell::maximumItemCountForColumnHeight(m_pageSize.height() -
                                                                                LIPrintingHeaderCell::headerHeight());
    std::size_t at = 0;
    for (auto &column : m_columns) {
        // Taking at most what remains keeps the subtraction from wrapping below zero on the next
        // round.
        const std::size_t n = std::min(items.size() - at, std::size_t(std::max(0, perColumn)));
        column->setColumnItems(
            std::vector<std::shared_ptr<LIMedia>>(items.begin() + qsizetype(at), items.begin() + qsizetype(at + n)));
        at += n;
    }
}

QString LIPrintingPageCell::subsetTitle() const
{
    const auto first = m_columns.empty() ? std::nullopt : m_columns.front()->firstSortedString();
    std::optional<QString> last;
    // Searched from the back because the trailing columns of a partly filled page are empty.
    for (auto it = m_columns.rbegin(); it != m_columns.rend() && !last; ++it)
        last = (*it)->lastSortedString();
    if (!first)
        return {};
    if (last && *last != *first)
        return rangeText(*first, *last);
    return *first;
}

void LIPrintingPageCell::drawInRect(QPainter &p, const QRectF &rect) const
{
    const QRectF headerBand(rect.x(), rect.y(), rect.width(), LIPrintingHeaderCell::headerHeight());
    const QRectF rest(rect.x(), headerBand.bottom(), rect.width(), rect.height() - headerBand.height());
    m_header->drawInRect(p, headerBand, subsetTitle());
    // The columns share the full width equally, so they may be wider than the minimum: 4 on a page
    // of 500 are 125 each.
    const double w = rest.width() / double(m_columns.size());
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const QRectF c(rest.x() + double(i) * w, rest.y(), w, rest.height());
        // Each column strokes its top, left and bottom; its right side is the next column's left,
        // so just the last one needs the extra line after the loop.
        strokeLine(p, c.topLeft(), c.topRight());
        strokeLine(p, c.topLeft(), c.bottomLeft());
        strokeLine(p, c.bottomLeft(), c.bottomRight());
        m_columns[i]->drawInRect(p, c);
    }
    strokeLine(p, rest.topRight(), rest.bottomRight());
}

// ---- View -------------------------------------------------------------------------------------

// Pictures of covers as the catalogue draws them, by what they show.
struct LIPrintingView::CoverPictures {
    // A cover's data (held, so its address is not reused while it is in use) and its digest.
    struct Digest {
        QByteArray data;
        QByteArray digest;
    };
    QHash<const char *, Digest> digests;
    // The most recently drawn pictures, up to 32 MB: the mosaic's covers come back on every page,
    // while most items' own placeholder pictures are drawn once. A picture made again after it
    // left is a new image (the PDF holds it twice, nothing worse).
    QCache<QByteArray, QImage> pictures{32 * 1024};

    // Hashes a buffer once and recognises it afterwards by address and size; the stored QByteArray
    // shares the caller's buffer, so the address matches when the same data comes back. The
    // returned reference points into the hash table and may go stale at the next call, so copy it
    // before calling again.
    const QByteArray &digestOf(const QByteArray &data)
    {
        Digest &d = digests[data.constData()];
        if (d.data.constData() != data.constData() || d.data.size() != data.size()) {
            d.data = data;
            d.digest = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
        }
        return d.digest;
    }
};

// No pages exist until a page size or items are set; the 100 × 100 size is what setItems would lay
// out with if no other was given.
LIPrintingView::LIPrintingView(const SortVocabulary &vocabulary)
    : m_vocabulary(vocabulary), m_covers(std::make_unique<CoverPictures>()), m_header(this), m_pageSize(100, 100)
{
}

// Defined here because the unique_ptr needs the complete CoverPictures type to destroy it.
LIPrintingView::~LIPrintingView() = default;

std::size_t LIPrintingView::coverPictureCount() const
{
    return std::size_t(m_covers->pictures.size());
}

// Renders the cover into an image sized by the picture density, then scales that image into the
// rectangle. At a density of 4, a 9 × 12 rectangle takes 36 × 48 pixels. The opacity is applied
// when the image is drawn and is not part of the key, so one picture serves different alphas.
void LIPrintingView::drawCover(QPainter &p, LIMedia &item, int scale, const QRectF &rect, double alpha) const
{
    const double d = coverPictureDensity();
    const QSize pixels(int(std::ceil(rect.width() * d)), int(std::ceil(rect.height() * d)));
    if (pixels.isEmpty() || pixels.width() > 4096 || pixels.height() > 4096 || !(alpha > 0))
        return;
    bool exact = false;
    const QByteArray data = item.closestFancyCoverImageDataToScale(scale, &exact).data();
    if (data.isEmpty())
        return;
    // What the cover function draws depends on: the picture, the format's frame, the placeholder
    // text of an item without a cover, the scale and the size.
    QByteArray key = m_covers->digestOf(data);
    key += QByteArray::number(scale) + ' ' + QByteArray::number(item.standardizedPhysicalFormat()) + ' ' +
        QByteArray::number(pixels.width()) + 'x' + QByteArray::number(pixels.height());
    // Placeholder text is painted into the picture, so items sharing the same placeholder data
    // need separate entries. The separator keeps neighbouring fields apart: "ab" and "c" differ
    // from "a" and "bc".
    if (item.imageDoesNotExist())
        for (const char *k : {"title", "asin", "upc", "numericIdentifier"})
            key += '\x1f' + item.valueForKey(QString::fromLatin1(k)).toString().toUtf8();
    // The cache owns the picture and may delete it at a later insert, so the pointer must not be
    // kept beyond this call.
    QImage *picture = m_covers->pictures.object(key);
    if (!picture) {
        auto made = std::make_unique<QImage>(pixels, QImage::Format_ARGB32_Premultiplied);
        made->fill(Qt::transparent);
        {
            // The inner block ends this painter before the image is handed to the cache and drawn.
            QPainter lp(made.get());
            lp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            item.drawFancyCoverImageAtScale(&lp, scale, nullptr, QRectF(QPointF(0, 0), pixels), true, &exact, true);
        }
        picture = made.get();
        // The cost is in kilobytes to match the cache's limit, and at least 1 so that tiny
        // pictures count as well: 36 × 48 pixels at 4 bytes are 6912 bytes, a cost of 6.
        const qsizetype kilobytes = std::max<qsizetype>(1, made->sizeInBytes() / 1024);
        if (!m_covers->pictures.insert(key, made.release(), kilobytes))
            return;  // larger than the whole cache: not drawn (the size limit above keeps far below)
    }
    p.save();
    // Multiplied, so an opacity already set on the painter is kept.
    p.setOpacity(p.opacity() * alpha);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(rect, *picture);
    p.restore();
}

void LIPrintingView::setPageSize(const QSizeF &size)
{
    m_pageSize = size;
    recalculateLayout();
}

void LIPrintingView::setItems(std::vector<std::shared_ptr<LIMedia>> items)
{
    m_items = std::move(items);
    // Pictures and digests belong to the previous items; replacing them also releases the cover
    // data the digests hold.
    m_covers = std::make_unique<CoverPictures>();
    recalculateLayout();
}

// Neither reorders the items nor rebuilds the pages. The cells ask for the sort key while drawing,
// so labels and second lines follow the new descriptor at the next paint.
void LIPrintingView::setSortDescriptor(std::optional<platform::SortDescriptor> sort)
{
    m_sort = std::move(sort);
}

QString LIPrintingView::sortKey() const
{
    if (m_sort && !m_sort->key().isEmpty())
        return m_sort->key();
    return QStringLiteral("title");
}

// The text that stands for an item in the range labels, under the current sort key. An item with
// nothing to show for that key reads "unknown", so a range does not end in a blank.
QString LIPrintingView::indexText(const LIMedia &item) const
{
    const QString key = sortKey();
    const QString text = m_vocabulary.compositeString(item.sortingValueForKey(key), key);
    return text.isEmpty() ? localized("unknown") : text;
}

void LIPrintingView::recalculateLayout()
{
    m_pages.clear();
    // The header gets the full list, not a page's share, so its count and mosaic cover the whole
    // catalogue on each page.
    m_header.setAllItems(m_items);
    if (m_items.empty())
        return;
    LIPrintingPageCell probe(this, &m_header, m_pageSize);
    // A page too short for one row, or no room inside the margins, would hold nothing and the
    // pages would never end.
    if (m_pageSize.width() <= 0 || probe.maximumItemCount() <= 0) {
        platform::log(QStringLiteral("Nothing to print: a page of %1 × %2 points holds no items")
                          .arg(m_pageSize.width())
                          .arg(m_pageSize.height()));
        return;
    }
    for (std::size_t at = 0; at < m_items.size();) {
        auto page = std::make_unique<LIPrintingPageCell>(this, &m_header, m_pageSize);
        // 25 items at 10 per page give pages of 10, 10 and 5. The probe has the same page size and
        // proved the capacity positive, so each round takes at least one item and the loop ends.
        const std::size_t n = std::min(m_items.size() - at, std::size_t(page->maximumItemCount()));
        page->setPageItems(std::vector<std::shared_ptr<LIMedia>>(m_items.begin() + qsizetype(at),
                                                                 m_items.begin() + qsizetype(at + n)));
        at += n;
        m_pages.push_back(std::move(page));
    }
}

// Pages are stacked without gaps: three pages 700 high make a frame 2100 high. paint and
// rectForPage use the same stacking and must change with it.
QSizeF LIPrintingView::frameSize() const
{
    if (m_pages.empty())
        return QSizeF(m_pageSize.width(), 0);
    return QSizeF(m_pageSize.width(), m_pageSize.height() * double(m_pages.size()));
}

void LIPrintingView::paint(QPainter &painter, const QRectF &dirty)
{
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        const QRectF band(0, double(i) * m_pageSize.height(), m_pageSize.width(), m_pageSize.height());
        // Pages outside the dirty area are skipped, so printing one page's rectangle does not draw
        // the others.
        if (band.intersects(dirty))
            m_pages[i]->drawInRect(painter, band);
    }
}

// Despite being const, this lays the pages out again when the size differs from the current one,
// which invalidates pointers to the old page cells.
int LIPrintingView::printPageCount(const QSizeF &pageSize) const
{
    // The operation's page is the one the print dialog settled on.
    if (pageSize != m_pageSize)
        const_cast<LIPrintingView *>(this)->setPageSize(pageSize);
    return int(m_pages.size());
}

// Pages count from zero, so page 2 at a height of 700 starts at 1400. The size argument is ignored
// in favour of the one last laid out, so printPageCount has to have seen a new size first.
QRectF LIPrintingView::rectForPage(int page, const QSizeF &) const
{
    return QRectF(0, double(page) * m_pageSize.height(), m_pageSize.width(), m_pageSize.height());
}

// ---- Printing -----------------------------------------------------------------------------------

void printCatalogue(const std::vector<std::shared_ptr<LIMedia>> &items,
                    const std::optional<platform::SortDescriptor> &sort, const SortVocabulary &vocabulary,
                    const platform::PrintInfo &info, bool showPrintPanel, QWidget *window,
                    std::function<void(bool printed)> done)
{
    // The operation is built on the view, so the view is declared first: it is constructed before
    // the operation and destroyed after it.
    struct Job {
        LIPrintingView view;
        platform::PrintOperation operation;
        Job(const SortVocabulary &v, const platform::PrintInfo &i) : view(v), operation(view, i) {}
    };
    auto job = std::make_shared<Job>(vocabulary, info);
    job->view.setSortDescriptor(sort);
    // With the size set before the items, the pages are built once; the first call finds no items
    // and lays out nothing.
    job->view.setPageSize(info.imageablePageSize());
    job->view.setItems(items);
    job->operation.setShowsPrintPanel(showPrintPanel);
    // The job lives until the operation reports, which for a sheet is after the dialog closes.
    job->operation.runOperationModalForWindow(window, [job, done](bool printed) {
        // The callback is optional; an empty std::function would throw when called.
        if (done)
            done(printed);
    });
}
