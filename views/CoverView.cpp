/*
 * Shows a controller's items as covers standing on shelves and turns mouse, key and drop events
 * into selection changes and document actions. The items are plain pointers beside a parallel
 * vector of sizes; relayout feeds the sizes to m_layout, which painting, hit testing and scrolling
 * then ask, so new items need a relayout before they are drawn. The selection lives in the
 * controller, and its changes come back through an observation that marks covers and scrolls.
 * Painting uses the cover data at hand and starts a timer that loads one visible cover per tick.
 */
#include "views/CoverView.h"

#include "platform/appkit/DrawingGeometry.h"
#include "platform/appkit/Images.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/Sound.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Parallel.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/Uuid.h"
#include "views/SteadyScrollBar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetricsF>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QShowEvent>

#include <algorithm>
#include <atomic>
#include <cmath>

using platform::IndexSet;
using platform::intersectsRect;
using platform::unionRect;
using platform::Value;

// Changes of this key arrive in coverHeightChanged; the number itself is read through
// coverHeightPreference, which limits it.
const QString CoverView::CoverHeightKey = QStringLiteral("LICoverImageMaximumHeightInPixelsPreference");
const QString CoverView::ShelfTalkersKey = QStringLiteral("LIShowShelfTalkersPreference");

namespace {

// From this many items on, takeItems takes them on threads.
constexpr std::size_t kManyItems = 8192;

// The selection colour of the theme.
const QColor kSelectionColor(56, 117, 215);
const QColor kSelectionTextColor(255, 255, 255);

QColor calibratedWhite(double w, double a = 1.0)
{
    // The level runs from 0 for black to 1 for white and is used for all three channels; the casts
    // match the float parameters of fromRgbF.
    return QColor::fromRgbF(float(w), float(w), float(w), float(a));
}

// Draws a picture onto a fresh one of another size, high quality, copying (not blending).
QImage scaledCopy(const QImage &source, QSize size)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it is cleared before the early return below can
    // hand it out: a null source gives a transparent picture of the asked size.
    out.fill(Qt::transparent);
    if (source.isNull() || size.isEmpty())
        return out;
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), source);
    return out;
}

}  // namespace

double CoverView::coverHeightPreference()
{
    // A stored 20 gives 84 and a stored 5000 gives 1024, so code that divides by the height or
    // scales pictures with it gets a positive, bounded number.
    const int64_t stored = platform::UserDefaults::standard().integerForKey(CoverHeightKey);
    return double(std::clamp<int64_t>(stored, 84, 1024));
}

CoverView::CoverView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, this));
    // With the bar permanently shown, a longer or shorter content leaves the viewport width alone,
    // so setting the scroll range in relayout does not change the width the rows were laid out
    // for.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt no longer erases the background before a paint; the back wall, or the white fill of
    // drawIPodPicture, covers the old pixels instead.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events arrive only while a button is held, which is when mouseMoveEvent has something
    // to track.
    viewport()->setMouseTracking(false);
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Each tick loads at most one cover, so the event loop gets a turn between two loads.
    m_loader.setInterval(10);
    connect(&m_loader, &QTimer::timeout, this, &CoverView::loadNextCover);
    m_autoscroll.setInterval(100);
    connect(&m_autoscroll, &QTimer::timeout, this, &CoverView::autoscrollTick);
    auto &defaults = platform::UserDefaults::standard();
    // The observations are kept in members because their callbacks capture this and are wanted for
    // as long as the view exists.
    m_heightObservation = defaults.observe(CoverHeightKey, [this](const QString &) { coverHeightChanged(); });
    m_talkerObservation = defaults.observe(ShelfTalkersKey, [this](const QString &) { markWholeViewNeedsDisplay(); });
    m_itemObservation =
        LIMedia::staticClassObject().observeInstances([this](const platform::Change &c) { itemChanged(c); });
    // The layout is called directly, with no items and no width: relayout() returns early for a
    // hidden widget, and a new child widget starts out hidden.
    m_layout.relayout({}, 0, coverHeightPreference(), false);
}

CoverView::~CoverView()
{
    stopLoader();
    m_autoscroll.stop();
}

void CoverView::setController(std::shared_ptr<platform::ArrayController> controller)
{
    // The observations of the old controller go first, so none of its changes can reach the view
    // once m_controller points elsewhere.
    m_controllerObservations.clear();
    m_controller = std::move(controller);
    if (!m_controller)
        return;
    m_controllerObservations.push_back(platform::observe(m_controller, QStringLiteral("arrangedObjects"), {},
                                                         [this](const platform::Change &) { resetItems(); }));
    m_controllerObservations.push_back(
        platform::observe(m_controller, QStringLiteral("selectionIndexes"), {}, [this](const platform::Change &) {
            followIPodMode();
            // Changed covers outside the visible part are not marked here. If the scroll that
            // follows brings them in, they lie in the uncovered band, which is drawn anyway.
            markNeedsDisplayForNewSelection();
            scrollSelectionToVisible();
        }));
    m_controllerObservations.push_back(
        platform::observe(m_controller, QStringLiteral("sortDescriptors"), {}, [this](const platform::Change &) {
            // Nothing is taken while hidden; showEvent calls resetItems, which then finds the
            // changed order by comparing pointers.
            if (isHiddenOrHasHiddenAncestor())
                return;
            // A full reset even when the order came out the same.
            takeItems();
            relayout();
            markWholeViewNeedsDisplay();
        }));
    resetItems();
}

// --- Items -----------------------------------------------------------------------------------

bool CoverView::resetItems()
{
    // Returns true only when new items were taken and laid out. False means hidden, no controller,
    // or the same items in the same order, and showEvent then does the relayout itself.
    if (isHiddenOrHasHiddenAncestor() || !m_controller)
        return false;
    const platform::ValueArray &arranged = m_controller->arrangedObjects();
    // Compared by the values' pointers alone: taking each item's reference would touch every
    // shown item's memory at each keystroke.
    if (arranged.size() == m_items.size()) {
        bool same = true;
        for (std::size_t i = 0; i < m_items.size() && same; ++i)
            same = arranged[i].objectPointer() == static_cast<const platform::Object *>(m_items[i]);
        if (same)
            return false;
    }
    const std::size_t firstChanged = takeItemsKeepingRuns();
    const double oldLineHeight = m_layout.lineHeight();
    const double oldFrameHeight = frameHeight();
    // Asked before relayout, while the layout still describes the old rows. The first changed item
    // may land in another row afterwards, so the earlier of the two rows counts.
    const std::size_t oldRow = m_layout.rowOfItem(firstChanged);
    relayout();
    // Rows before the first changed item lie as they did while the line height holds (each
    // row's place depends only on the items up to its end); one row more is redrawn above, for
    // the enlarged selected covers and shadows reaching up into it.
    std::size_t row = std::min(oldRow, m_layout.rowOfItem(firstChanged));
    // A new line height moves the rows themselves, so nothing above the change can be kept and the
    // redraw starts at the top.
    if (firstChanged == CoverLayout::NotFound || m_layout.lineHeight() != oldLineHeight || row == CoverLayout::NotFound)
        row = 0;
    // With the first change in row 3 and a line height of 200, the redraw starts at 2 * 200 = 400,
    // the top of row 2.
    const double top = row > 0 ? double(row - 1) * m_layout.lineHeight() : 0;
    // The taller of the old and new frame heights is covered, so rows that have gone are painted
    // over as well.
    markNeedsDisplay(QRectF(0, top, viewport()->width(), std::max(oldFrameHeight, frameHeight()) - top));
    return true;
}

std::size_t CoverView::takeItemsKeepingRuns()
{
    // A search typed letter by letter takes items out (or, erased, puts them back) with the
    // order of the rest kept: the items still shown keep their places and sizes, and only the
    // items coming in are read.
    const platform::Value held = m_controller->arrangedObjectsValue();
    // Returns the index of the first item that differs from the old list, or 0 when everything was
    // taken afresh. The local value holds the new array while the old one is still needed for
    // comparing.
    const platform::ValueArray &arranged = held.array();
    const std::size_t oldCount = m_items.size();
    if (oldCount == 0) {
        takeItems();
        return 0;
    }
    std::size_t firstChanged = CoverLayout::NotFound;
    const auto shownAt = [&](std::size_t i) -> const platform::Object * { return m_items[i]; };
    if (arranged.size() < oldCount) {
        // Taken out: compacted in place.
        std::size_t i = 0;
        // Here i walks the old items and j the new ones, and i is at least j, so copying down
        // overwrites only places already read. Old A B C D and new A C D: i skips B, C moves from
        // 2 to 1 and D from 3 to 2, and the first change is 1.
        for (std::size_t j = 0; j < arranged.size(); ++j, ++i) {
            const platform::Object *p = arranged[j].objectPointer();
            while (i < oldCount && shownAt(i) != p)
                ++i;
            // The old items ran out without a match, so this one is new or has moved. The vectors
            // are half compacted by now, and takeItems rebuilds them entirely.
            if (i == oldCount) {
                takeItems();
                return 0;
            }
            if (i != j) {
                if (firstChanged == CoverLayout::NotFound)
                    firstChanged = j;
                m_items[j] = m_items[i];
                m_layoutItems[j] = m_layoutItems[i];
            }
        }
        // Only the tail went: cutting five items to three gives 3. That index lies past the new
        // items but was a place in the old layout, which is why resetItems asks for the old row
        // too.
        if (firstChanged == CoverLayout::NotFound)
            firstChanged = arranged.size();
        m_items.resize(arranged.size());
        m_layoutItems.resize(arranged.size());
    } else if (arranged.size() > oldCount) {
        // Put in: the shown ones in order, each new one taken from the arranged objects.
        std::vector<LIMedia *> items;
        std::vector<CoverLayout::Item> layoutItems;
        items.reserve(arranged.size());
        layoutItems.reserve(arranged.size());
        const platform::ClassDescriptor *lastClass = nullptr;
        bool lastIsItem = false;
        std::size_t i = 0;
        for (std::size_t j = 0; j < arranged.size(); ++j) {
            platform::Object *p = arranged[j].objectPointer();
            // An old item met in its turn brings its stored size along, so its memory is not read
            // again.
            if (i < oldCount && shownAt(i) == p) {
                items.push_back(m_items[i]);
                layoutItems.push_back(m_layoutItems[i]);
                ++i;
                continue;
            }
            // The cast is tried once for a run of objects of one class, and its answer is kept for
            // the rest of the run.
            if (p && &p->classObject() != lastClass) {
                lastClass = &p->classObject();
                lastIsItem = dynamic_cast<LIMedia *>(p) != nullptr;
            }
            if (!p || !lastIsItem) {
                // Not an item: the plain way, which leaves such elements out.
                takeItems();
                return 0;
            }
            auto *m = static_cast<LIMedia *>(p);
            if (firstChanged == CoverLayout::NotFound)
                firstChanged = items.size();
            items.push_back(m);
            layoutItems.push_back(layoutItem(m->realWorldSize()));
        }
        // Old A B C and new A X C Y: X does not match B, so i stays at 1 and C is treated as new
        // too. Ending at 1 instead of 3 shows that B is gone.
        if (i != oldCount) {
            // Not only put in: some shown ones went as well.
            takeItems();
            return 0;
        }
        m_items = std::move(items);
        m_layoutItems = std::move(layoutItems);
    } else {
        // The count is equal, yet resetItems found a difference, so items were exchanged or
        // reordered and no run is looked for.
        takeItems();
        return 0;
    }
    // The items now shown are all in the new arrangement; the old one may go.
    m_itemsHeld = held;
    // References made for items() would keep items no longer shown alive.
    m_itemReferences.clear();
    m_itemReferencesValid = false;
    m_indexOfItem.clear();
    m_indexOfItemValid = false;
    itemsTaken();
    return firstChanged;
}

void CoverView::takeItems()
{
    // m_items holds plain pointers, and this value is what keeps their objects alive; the two have
    // to be replaced together.
    m_itemsHeld = m_controller->arrangedObjectsValue();
    const platform::ValueArray &arranged = m_itemsHeld.array();
    // References made for items() would keep items no longer shown alive.
    m_itemReferences.clear();
    m_itemReferencesValid = false;
    m_indexOfItem.clear();
    m_indexOfItemValid = false;
    // The threaded path fills both vectors itself and calls itemsTaken at its end, so nothing
    // below may run after it.
    if (arranged.size() >= kManyItems) {
        takeManyItems(arranged);
        return;
    }
    m_items.clear();
    m_items.reserve(arranged.size());
    m_layoutItems.clear();
    m_layoutItems.reserve(arranged.size());
    // Whether objects of a class are items is asked once per class, not per object.
    const platform::ClassDescriptor *lastClass = nullptr;
    bool lastIsItem = false;
    for (const Value &v : arranged) {
        // Null elements and objects that are no LIMedia are left out, which keeps m_items and
        // m_layoutItems equally long and free of null.
        platform::Object *object = v.objectPointer();
        if (!object)
            continue;
        const platform::ClassDescriptor *cls = &object->classObject();
        if (cls != lastClass) {
            lastClass = cls;
            lastIsItem = dynamic_cast<LIMedia *>(object) != nullptr;
        }
        if (!lastIsItem)
            continue;
        auto *m = static_cast<LIMedia *>(object);
        m_items.push_back(m);
        // Each item's size is read once here; a relayout (every resize) works from these.
        m_layoutItems.push_back(layoutItem(m->realWorldSize()));
    }
    itemsTaken();
}

const std::vector<std::shared_ptr<LIMedia>> &CoverView::items() const
{
    // The references are made at the first request and cleared when items are next taken. The
    // returned vector is the member itself, so a caller that needs it beyond a change of items has
    // to copy it.
    if (!m_itemReferencesValid) {
        m_itemReferences.clear();
        m_itemReferences.reserve(m_items.size());
        for (LIMedia *m : m_items)
            m_itemReferences.push_back(std::static_pointer_cast<LIMedia>(m->shared_from_this()));
        m_itemReferencesValid = true;
    }
    return m_itemReferences;
}

void CoverView::takeManyItems(const platform::ValueArray &arranged)
{
    // Each item's size is a read waiting for the item's memory (a whole library's is far from
    // this thread's cache); different items' need not wait for one another, so pieces are taken
    // in turn by threads, each into its own places.
    const std::size_t n = arranged.size();
    // Both vectors get their full size before the threads start: each thread then writes only to
    // the indexes of its own piece, and no write can move the storage under another.
    m_items.assign(n, nullptr);
    m_layoutItems.assign(n, CoverLayout::Item());
    // The sizes' shared art is set up on this thread, before the threads read it.
    for (const Value &v : arranged)
        if (auto *m = dynamic_cast<LIMedia *>(v.objectPointer())) {
            m->realWorldSize();
            break;
        }
    std::atomic<bool> allItems{true};
    platform::runInPieces(n, platform::partsFor(n, kManyItems / 2), 1024, [&](std::size_t from, std::size_t to) {
        // The remembered class is local to the piece, so the threads share no state except the
        // flag and their separate places in the vectors.
        const platform::ClassDescriptor *lastClass = nullptr;
        bool lastIsItem = false;
        for (std::size_t i = from; i < to; ++i) {
            platform::Object *object = arranged[i].objectPointer();
            if (object && &object->classObject() != lastClass) {
                lastClass = &object->classObject();
                lastIsItem = dynamic_cast<LIMedia *>(object) != nullptr;
            }
            if (!object || !lastIsItem) {
                // Relaxed order is enough, because the flag only goes from true to false and is
                // read after runInPieces has returned. The place itself keeps its null pointer as
                // the mark for the compaction below.
                allItems.store(false, std::memory_order_relaxed);
                continue;
            }
            auto *m = static_cast<LIMedia *>(object);
            m_items[i] = m;
            m_layoutItems[i] = layoutItem(m->realWorldSize());
        }
    });
    // Elements that are no items are left out, as takeItems leaves them.
    if (!allItems) {
        // The kept count is at most i, so moving down in place loses nothing: A, null, B becomes
        // A, B, and both vectors shrink to 2.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (m_items[i]) {
                m_items[kept] = m_items[i];
                m_layoutItems[kept++] = m_layoutItems[i];
            }
        m_items.resize(kept);
        m_layoutItems.resize(kept);
    }
    itemsTaken();
}

void CoverView::itemsTaken()
{
    // The view takes focus only while it shows something.
    setFocusPolicy(m_items.empty() ? Qt::NoFocus : Qt::StrongFocus);
    // Failed loads of items no longer shown are forgotten: the shown items are looked up among
    // the few failed ones, rather than a table of every shown item made at each keystroke.
    if (!m_failedLoads.isEmpty()) {
        // The failed loads are keyed by plain pointers, so an entry outliving its item could match
        // a later object at the same address. The search stops as soon as each failed item has
        // been found again.
        QSet<const LIMedia *> failed, stillShown;
        for (const auto &load : std::as_const(m_failedLoads))
            failed.insert(load.first);
        for (std::size_t i = 0; i < m_items.size() && stillShown.size() < failed.size(); ++i)
            if (failed.contains(m_items[i]))
                stillShown.insert(m_items[i]);
        // Erasing returns the iterator to the next entry, so the loop advances by itself only when
        // an entry is kept.
        for (auto it = m_failedLoads.begin(); it != m_failedLoads.end();) {
            if (!stillShown.contains(it->first))
                it = m_failedLoads.erase(it);
            else
                ++it;
        }
    }
}

const QHash<const LIMedia *, std::size_t> &CoverView::indexOfItem() const
{
    // Made when first asked for (an item's change, a failed load), not while the items are
    // taken: a start paints its first covers without it.
    if (!m_indexOfItemValid) {
        m_indexOfItem.reserve(qsizetype(m_items.size()));
        // insert replaces an existing entry, so an item listed twice is found at its last index.
        for (std::size_t i = 0; i < m_items.size(); ++i)
            m_indexOfItem.insert(m_items[i], i);
        m_indexOfItemValid = true;
    }
    return m_indexOfItem;
}

void CoverView::itemChanged(const platform::Change &change)
{
    // The observation covers the instances of the class, not just this view's items; a change of
    // one that is not shown ends here.
    const auto &shown = indexOfItem();
    const auto found =
        shown.constFind(static_cast<const LIMedia *>(static_cast<const platform::Object *>(change.object)));
    if (found == shown.constEnd())
        return;
    const QString &key = change.keyPath;
    // New cover data may make a load succeed that gave nothing before, so the item's failure marks
    // for all three scales are removed and the loader may try it again.
    if (key.startsWith(QLatin1String("fancyCoverImageData")) || key == QLatin1String("plainCoverImageData")) {
        const LIMedia *m = found.key();
        for (int s = 0; s < 3; ++s)
            m_failedLoads.remove({m, s});
    }
    if (key == QLatin1String("realWorldSizeInInches")) {
        // The two vectors share their indexes, so the index found for the item also names its
        // size. A new size can shift the items after it and the row breaks, hence the full
        // relayout.
        m_layoutItems[found.value()] = layoutItem(found.key()->realWorldSize());
        relayout();
        markWholeViewNeedsDisplay();
    } else if (key == QLatin1String("fancyCoverImageDataSmall")) {
        markCover(found.value());
    }
}

void CoverView::markCover(std::size_t index)
{
    // A selected cover is drawn in a larger rectangle, so the selection decides which area has to
    // be marked.
    const bool selected = m_controller && m_controller->selectionIndexes().contains(index);
    markNeedsDisplay(selected ? m_layout.selectedCoverRect(index) : m_layout.coverRect(index));
}

bool CoverView::canSelect(std::size_t index) const
{
    // The document has the last word on what may be selected; without one, each index that has an
    // item qualifies.
    if (m_document)
        return m_document->canSelectItemAtIndex(index);
    return index < m_items.size();
}

bool CoverView::iPodMode() const
{
    return m_document && m_document->isShowingIPodCategory();
}

bool CoverView::metalFamily() const
{
    return m_document && m_document->isShowingIncomingCategory();
}

bool CoverView::isHiddenOrHasHiddenAncestor() const
{
    // The walk stops before the window, so a view in a window not yet shown counts as hidden only
    // if the view or a widget between them is.
    for (const QWidget *w = this; w && !w->isWindow(); w = w->parentWidget())
        if (w->isHidden())
            return true;
    return false;
}

void CoverView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Spontaneous events come from the window system, for instance on restoring a minimised
    // window, and need no new layout.
    if (event->spontaneous())
        return;
    // Even with unchanged items the width or the preferred height may have changed while the view
    // was hidden and relayout returned early.
    if (!resetItems())
        relayout();
    scrollSelectionToVisible();
}

// --- Layout ----------------------------------------------------------------------------------

void CoverView::relayout()
{
    // The flag keeps a resize or scroll set off by the new scroll range from starting a second
    // layout inside this one; scrollSelectionToVisible checks it as well.
    if (isHiddenOrHasHiddenAncestor() || m_insideRelayout)
        return;
    m_insideRelayout = true;
    const double maxH = coverHeightPreference();
    const unsigned asked = unsigned(maxH);
    // Cover sizes depend only on the item's inches and the preferred height, so a mere change of
    // width reuses them and only places the rows again.
    if (asked != m_coverSizesFor) {
        m_coverSizesFor = asked;
        for (CoverLayout::Item &item : m_layoutItems)
            item.cover = LIMedia::scaledImageContentSize(item.inches, asked);
    }
    m_layout.relayout(m_layoutItems, viewport()->width(), maxH, iPodMode());
    // Comes after the layout, because the range is derived from the new frame height.
    updateScrollRange();
    m_insideRelayout = false;
}

void CoverView::followIPodMode()
{
    // The document learns that an iPod entry is shown, or no longer is, after the new items
    // reached the shelf (and before it restores their selection): the rows follow it before
    // they are drawn or scrolled to.
    if (m_layout.isIPodMode() != iPodMode())
        relayout();
}

CoverLayout::Item CoverView::layoutItem(const QSizeF &inches) const
{
    // Until a first relayout has set a height the cover size stays empty. That relayout asks for
    // at least 84, sees a different number and fills in the sizes.
    return {inches, m_coverSizesFor ? LIMedia::scaledImageContentSize(inches, m_coverSizesFor) : QSizeF()};
}

double CoverView::frameHeight() const
{
    return m_layout.frameHeight(viewport()->height());
}

void CoverView::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    // Rounded up so the last fraction can be scrolled to: a frame of 1000.4 in a viewport of 600
    // gives a range of 401. Content shorter than the viewport gives 0.
    const int range = int(std::ceil(frameHeight() - viewport()->height()));
    bar->setRange(0, std::max(0, range));
    bar->setPageStep(viewport()->height());
    // A step is a quarter of a row, so a line height of 200 scrolls by 50; the lower limit of 1
    // keeps a step from doing nothing.
    bar->setSingleStep(std::max(1, int(m_layout.lineHeight() / 4)));
}

QRectF CoverView::visibleRect() const
{
    return QRectF(0, scrollY(), viewport()->width(), viewport()->height());
}

double CoverView::scrollY() const
{
    return verticalScrollBar()->value();
}

void CoverView::scrollToY(double y)
{
    // The bar stores whole numbers and limits them to its range, so callers may pass fractions or
    // positions beyond either end.
    verticalScrollBar()->setValue(int(std::rint(y)));
}

QPointF CoverView::toView(const QPointF &viewportPoint) const
{
    // The layout works in content coordinates, measured from the top of the first row, while
    // events arrive in viewport coordinates.
    return viewportPoint + QPointF(0, scrollY());
}

void CoverView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void CoverView::scrollContentsBy(int, int dy)
{
    // Copy what stays on screen, draw only the uncovered band.
    viewport()->scroll(0, dy);
}

bool CoverView::scrollSelectionToVisible()
{
    // During a rubber band the selection changes with each round; following it here would scroll
    // against autoscrollTick.
    if (isHiddenOrHasHiddenAncestor() || m_insideRelayout || m_insideMouseDrag || !m_controller)
        return false;
    const IndexSet &selection = m_controller->selectionIndexes();
    if (selection.isEmpty())
        return false;
    // Cells of one row share their y, so the first and last selected give the union's height.
    QRectF u = unionRect(m_layout.cell(selection.first()), m_layout.cell(selection.last()));
    if (u.isEmpty())
        return false;
    const QRectF visible = visibleRect();
    // A union taller than the view is cut to the view's height, after which both branches below
    // put its top at the top of the view.
    if (visible.height() > 0 && u.height() > visible.height())
        u.setHeight(visible.height());
    double y = scrollY();
    // The view moves no further than needed. Visible from 1000 to 1600 with a selection from 1500
    // to 1700, it scrolls to 1700 - 600 = 1100; a selection already inside leaves y unchanged.
    if (u.top() < visible.top())
        y = u.top();
    else if (u.bottom() > visible.bottom())
        y = u.bottom() - visible.height();
    if (y == scrollY())
        return false;
    scrollToY(y);
    return true;
}

void CoverView::coverHeightChanged()
{
    std::size_t anchor = CoverLayout::NotFound;
    const IndexSet selection = m_controller ? m_controller->selectionIndexes() : IndexSet();
    if (!selection.isEmpty()) {
        // The middle of the selection's span is held in view, so first 4 and last 10 give item 7,
        // whether or not 7 is selected. It is an index, so it survives the relayout, whereas a
        // scroll position would point at other covers.
        anchor = (selection.first() + selection.last()) / 2;
    } else {
        // Without a selection the middle of the covers now visible serves as anchor. This has to
        // be found before relayout, while layout and scroll position still belong together.
        const IndexSet visible =
            m_layout.itemsWithCoversInRect(visibleRect(), selection, [this](std::size_t i) { return canSelect(i); });
        if (!visible.isEmpty())
            anchor = (visible.first() + visible.last()) / 2;
    }
    const double visibleHeight = visibleRect().height();
    relayout();
    markWholeViewNeedsDisplay();
    // The bar's maximum is read after relayout has set it for the new height.
    if (anchor != CoverLayout::NotFound && anchor < m_items.size())
        scrollToY(CoverLayout::anchorScrollY(m_layout.cell(anchor), visibleHeight, verticalScrollBar()->maximum()));
}

// --- Invalidation ----------------------------------------------------------------------------

void CoverView::markNeedsDisplay(const QRectF &rect)
{
    if (platform::isEmptyRect(rect))
        return;
    // Takes content coordinates. Rounding goes outwards, so an area from 10.3 to 20.6 marks 10 to
    // 21 and partly covered edge pixels are redrawn too.
    viewport()->update(rect.translated(0, -scrollY()).toAlignedRect());
}

void CoverView::markWholeViewNeedsDisplay()
{
    markNeedsDisplay(QRectF(0, 0, viewport()->width(), frameHeight()));
}

void CoverView::markNeedsDisplayForNewSelection()
{
    if (!m_controller)
        return;
    const QRectF visible = visibleRect();
    // Returning here leaves m_drawnSelection as it was, so the next call compares with the
    // selection last recorded.
    if (visible.isEmpty())
        return;
    const IndexSet now = m_controller->selectionIndexes();
    if (m_drawnSelection) {
        const auto markChanged = [&](const IndexSet &set) {
            // Items above the visible rows are skipped by starting at the first of them.
            const std::size_t from = m_layout.firstItemOfRow(m_layout.firstRowForScan(visible));
            // The indexes ascend, so the scan can stop at the first item below the view. The old
            // selection may also name indexes beyond the present items, and these end it as well.
            for (std::size_t i = set.lowerBound(from); i != platform::IndexSet::NotFound; i = set.indexGreaterThan(i)) {
                if (i >= m_items.size())
                    break;
                const QRectF r = unionRect(m_layout.dirtyRect(i), m_layout.selectedDirtyRect(i));
                // Cells of one row share their position, while a low cover's own rectangle could
                // start below the view although a taller one later in the row reaches into it.
                // Joining the cell keeps the break from coming too early; only r is marked.
                const QRectF joined = unionRect(r, m_layout.cell(i));
                if (CoverLayout::startsBelow(joined, visible))
                    break;
                if (CoverLayout::endsAbove(joined, visible))
                    continue;
                markNeedsDisplay(r);
            }
        };
        // Only covers whose state changed are redrawn: from 1, 2, 3 to 2, 3, 4 this marks 4 and
        // the next call marks 1.
        markChanged(now.subtracted(*m_drawnSelection));
        markChanged(m_drawnSelection->subtracted(now));
    }
    m_drawnSelection = now;
}

bool CoverView::drawsActive() const
{
    const QWidget *focus = QApplication::focusWidget();
    // Focus in a child widget counts too; the result picks between the coloured and the grey
    // selection frames.
    return isActiveWindow() && focus && (focus == this || isAncestorOf(focus));
}

void CoverView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Focus decides the frame colour through drawsActive, so the frames of unchanged selections
    // need redrawing as well.
    markWholeViewNeedsDisplay();
}

void CoverView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    markWholeViewNeedsDisplay();
}

void CoverView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        markWholeViewNeedsDisplay();
}

// --- Cover loader ----------------------------------------------------------------------------

void CoverView::coverNeedsUpdating()
{
    // Called from within painting, so it only starts the timer; the loading happens later in
    // loadNextCover. An active timer is left alone, as a restart would put off its next tick.
    if (!m_loader.isActive())
        m_loader.start();
}

void CoverView::stopLoader()
{
    m_loader.stop();
}

void CoverView::loadNextCover()
{
    // A scale of 0 leaves nothing to load. The timer stops here too when the view is hidden, and
    // the next inexact draw starts it again.
    const int scale = CoverLayout::scaleNeeded(m_layout.maximumHeight());
    if (isHiddenOrHasHiddenAncestor() || scale == 0) {
        stopLoader();
        return;
    }
    // The range is worked out anew at each tick, so after a scroll the covers now visible are
    // loaded and those passed by are not.
    const auto [first, end] = m_layout.itemRangeMeeting(visibleRect());
    for (std::size_t i = first; i < end; ++i) {
        LIMedia &m = *m_items[i];
        if (!m.fancyCoverImageDataAtScale(scale).isNil() || m_failedLoads.contains({&m, scale}))
            continue;
        m.forceLoadFancyCoverImageDataAtScale(scale);
        // A load that gives nothing (no generated covers for the format, no picture) would be
        // picked again on every tick: it waits for the item's cover data to change.
        if (m.fancyCoverImageDataAtScale(scale).isNil())
            m_failedLoads.insert({&m, scale});
        // The redraw asks for the cover again. Returning after one load leaves the remaining ones
        // to later ticks, and the timer stops only once the loop finds none.
        markCover(i);
        return;
    }
    stopLoader();
}

// --- Drawing ---------------------------------------------------------------------------------

void CoverView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    // From here on the painter and the redraw rectangle both use content coordinates, as the
    // layout does.
    p.translate(0, -scrollY());
    paint(p, QRectF(event->rect()).translated(0, scrollY()));
}

const QImage &CoverView::iPodInstructionsPicture()
{
    // Built at the first call and kept for the whole run, with the texts as localized at that
    // moment.
    static const QImage picture = [] {
        const auto line = [](const QString &text, double size, QColor color) {
            QFont font = platform::helveticaFont(size, true);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
            const QFontMetricsF fm(font);
            // Sizes are rounded up so the last fraction of a letter is not cut off.
            QImage img(QSize(int(std::ceil(fm.horizontalAdvance(text))), int(std::ceil(fm.height()))),
                       QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setFont(font);
            p.setPen(color);
            p.drawText(QPointF(0, fm.ascent()), text);
            return img;
        };
        const QImage one = line(
            platform::localizedString(QStringLiteral("Your Library is now available on your iPod.")), 18, Qt::black);
        const QImage two =
            line(platform::localizedString(QStringLiteral("To access it, click on the menus shown above.")), 12,
                 calibratedWhite(0.64));
        const QImage menus = platform::Images::named(QStringLiteral("iPodMenuSequence"));
        // The 20 extra rows are two gaps of 10. With text heights 22 and 15 and a menu picture of
        // 60 the total is 117: the menus take 32 to 92 and the second text 102 to 117.
        const int w = one.width() + 20, h = one.height() + two.height() + menus.height() + 20;
        QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::white);
        QPainter p(&out);
        p.drawImage(QPointF(10, 0), one);
        p.drawImage(QPointF(std::rint((w - menus.width()) / 2.0), one.height() + 10), menus);
        p.drawImage(QPointF(std::rint((w - two.width()) / 2.0) + 10, h - two.height()), two);
        return out;
    }();
    return picture;
}

void CoverView::drawIPodPicture(QPainter &p)
{
    const QRectF visible = visibleRect();
    p.fillRect(visible, Qt::white);
    const QImage &picture = iPodInstructionsPicture();
    const double w = picture.width(), h = picture.height();
    QRectF target;
    // A picture that fits keeps its size; a wider one shrinks to the view in proportion, so 800 by
    // 200 in a view 400 wide becomes 400 by 100.
    if (w <= visible.width())
        target = QRectF(std::rint((visible.width() - w) / 2), 0, w, h);
    else
        target = QRectF(0, 0, visible.width(), std::rint(float(visible.width() / w * h)));
    target.moveTop(visible.y() + std::rint((visible.height() - target.height()) / 2));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, picture);
}

void CoverView::paint(QPainter &p, const QRectF &r)
{
    // The rows have to match the current mode before anything below asks the layout for positions.
    followIPodMode();
    VQ_ASSERT(m_layout.shelfHeight() > 0, "invalid shelf height");
    p.save();
    p.setClipRect(r);
    if (iPodMode()) {
        drawIPodPicture(p);
        p.restore();
        return;
    }
    // The steps run from back to front. The opaque wall comes first, frames lie behind covers,
    // shelves and their labels go over the unselected covers, and the selected covers with their
    // wide shadows end up on top.
    drawBackWall(p, r);
    drawSelectionFrames(p, r);
    drawCovers(p, r, false);
    drawShelves(p, r);
    drawTalkers(p, r);
    drawCovers(p, r, true);
    if (!platform::isEmptyRect(m_rubberBand)) {
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.fillRect(m_rubberBand, calibratedWhite(0.88, 0.5));
        p.setPen(QPen(kSelectionTextColor, 1));
        p.setBrush(Qt::NoBrush);
        // The inset of half a pixel puts the one pixel pen on pixel centres, so the outline is
        // sharp and stays inside the marked rectangle.
        p.drawRect(m_rubberBand.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    p.restore();
}

void CoverView::drawBackWall(QPainter &p, const QRectF &r)
{
    const bool metal = metalFamily();
    // The wall picture is in its own size at a cover height of 512, so a height of 256 draws it at
    // half size.
    const double scale = m_layout.maximumHeight() / 512;
    const QImage wall = platform::Images::named(metal ? QStringLiteral("shelfmetalbackground")
                                                      : QStringLiteral("shelfbackgroundtexture"));
    if (wall.isNull())
        return;
    // Never below a pixel, so the tiling loop always advances.
    const QSize size(std::max(1, int(std::rint(float(wall.width() * scale)))),
                     std::max(1, int(std::rint(float(wall.height() * scale)))));
    // The scaled wall is kept between paints and remade only for another size or the other family
    // of pictures.
    if (m_scaledWall.size() != size || m_metalLastTime != metal) {
        m_scaledWall = scaledCopy(wall, size);
        ++m_scaledMakes;
    }
    // The tiles replace what is there instead of blending with it; the usual mode is restored
    // below for the steps that follow.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const double tw = size.width(), th = size.height();
    // Tiles start at multiples of their size from the content's origin, not at r, so partial
    // redraws line up: with tiles 100 high and r starting at 250, the first one goes to 200.
    for (double y = std::floor(r.y() / th) * th; y < r.bottom(); y += th)
        for (double x = std::floor(r.x() / tw) * tw; x < r.right(); x += tw)
            p.drawImage(QPointF(x, y), m_scaledWall);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void CoverView::drawSelectionFrames(QPainter &p, const QRectF &r)
{
    if (!m_controller)
        return;
    const QColor color = drawsActive() ? kSelectionColor : platform::greyOfSameBrightness(kSelectionColor);
    // The frame's margin and corner radius grow with the covers; a height of 200 gives 4.6.
    const double maxH = m_layout.maximumHeight(), grow = 0.023 * maxH;
    const IndexSet &selection = m_controller->selectionIndexes();
    const std::size_t from = m_layout.firstItemOfRow(m_layout.firstRowForScan(r));
    p.setRenderHint(QPainter::Antialiasing);
    // Only selected indexes are visited, starting at the first row that can meet r, so the cost
    // depends on neither the items nor the selection above it.
    for (std::size_t i = selection.lowerBound(from); i != IndexSet::NotFound && i < m_items.size();
         i = selection.indexGreaterThan(i)) {
        const QRectF d = m_layout.selectedDirtyRect(i);
        if (CoverLayout::startsBelow(d, r))
            break;
        if (CoverLayout::endsAbove(d, r))
            continue;
        QPainterPath path;
        path.addRoundedRect(m_layout.selectedCoverRect(i).adjusted(-grow, -grow, grow, grow), grow, grow);
        p.fillPath(path, color);
    }
    // The painter is shared with the later steps, so the hint is switched off again.
    p.setRenderHint(QPainter::Antialiasing, false);
}

void CoverView::drawCovers(QPainter &p, const QRectF &r, bool selected)
{
    const double maxH = m_layout.maximumHeight();
    platform::Shadow shadow;
    shadow.color = Qt::black;
    // At a height of 200 a selected cover gets a blur of 40 and an offset of -20, the others a
    // blur of 10 and an offset of -3.
    shadow.blurRadius = selected ? 0.2 * maxH : 0.05 * maxH;
    shadow.offset = QPointF(0, std::rint((selected ? -0.1 : -0.014) * maxH));
    const int scale = CoverLayout::scaleNeeded(maxH);
    const IndexSet selection = m_controller ? m_controller->selectionIndexes() : IndexSet();
    // Returns false once an item lies below r, which ends either loop below, and true to go on,
    // also for items that are skipped.
    const auto drawOne = [&](std::size_t i) {
        const QRectF c = m_layout.cell(i);
        if (CoverLayout::startsBelow(c, r))
            return false;
        if (CoverLayout::endsAbove(c, r))
            return true;
        const QRectF cover = selected ? m_layout.selectedCoverRect(i) : m_layout.coverRect(i);
        // The shadow reaches beyond the cover: a cover is drawn when what it paints meets R, so a
        // partial redraw paints the same pixels as a full one.
        if (!selected && !intersectsRect(m_layout.dirtyRect(i), r))
            return true;
        // The item clears this flag when what it drew is not the asked scale, and the loader is
        // then started to fetch it.
        bool exact = true;
        m_items[i]->drawFancyCoverImageAtScale(&p, scale, &shadow, cover, true, &exact);
        if (!exact)
            coverNeedsUpdating();
        return true;
    };
    const std::size_t from = m_layout.firstItemOfRow(m_layout.firstRowForScan(r));
    if (selected) {
        for (std::size_t i = selection.lowerBound(from); i != IndexSet::NotFound && i < m_items.size();
             i = selection.indexGreaterThan(i))
            if (!drawOne(i))
                break;
        return;
    }
    // Bounded by the rows meeting R, so a selection of everything costs no walk to the end.
    const std::size_t end = std::min(m_items.size(), m_layout.itemRangeMeeting(r).second);
    for (std::size_t i = from; i < end; ++i) {
        // Selected covers are left to the later call with selected set, which draws them above the
        // shelves.
        if (selection.contains(i))
            continue;
        if (!drawOne(i))
            break;
    }
}

void CoverView::drawShelves(QPainter &p, const QRectF &r)
{
    const bool metal = metalFamily();
    const QImage shelf = platform::Images::named(metal ? QStringLiteral("shelfMetal") : QStringLiteral("shelf"));
    // The lower 89 rows of the picture are measured separately below, so a picture with no more
    // rows than that cannot be split.
    if (shelf.isNull() || shelf.height() <= 89)
        return;
    const double maxH = m_layout.maximumHeight();
    // The picture is scaled so that 89 of its rows come out as high as the board. A height of 220
    // gives a board of 15, and a picture 100 high then becomes int(15 / 89 * 100) = 16, with a
    // topEdge of int(0.11 * 16) = 1.
    const double board = 0.75 * maxH / 11;
    const int shelfH = std::max(1, int(board / 89 * shelf.height()));
    const int shelfW = std::max(1, int(std::rint(float(double(shelf.width()) * shelfH / shelf.height()))));
    const int topEdge = int(double(shelf.height() - 89) / shelf.height() * shelfH);
    if (m_scaledShelf.size() != QSize(shelfW, shelfH) || m_metalLastTime != metal) {
        m_scaledShelf = scaledCopy(shelf, QSize(shelfW, shelfH));
        ++m_scaledMakes;
    }
    // Set only here, after drawBackWall has made its comparison in the same paint. Setting it
    // there would hide the change of family from the shelf's comparison.
    m_metalLastTime = metal;
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const double x0 = std::floor(r.x() / shelfW) * shelfW;
    const auto row = [&](double top) {
        for (double x = x0; x < r.right(); x += shelfW)
            p.drawImage(QPointF(x, top), m_scaledShelf);
    };
    // A shelf hung above the content's start, with only its lowest topEdge pixels reaching into
    // view.
    if (topEdge >= r.y())
        row(topEdge - shelfH);
    const double lh = m_layout.lineHeight(), lift = 0.15 * maxH;
    // Subtracting lift keeps the row above in while r begins less than lift below that row's end.
    // With a line height of 300, a lift of 33, a shelf 16 high and r from 350, y starts at 300 and
    // the shelf at 567.
    for (double y = std::floor(std::max(0.0, r.y() - lift) / lh) * lh; y - lift < r.bottom(); y += lh)
        row(std::rint(float(y + lh - lift + shelfH)) - shelfH);
}

QString CoverView::talkerText(std::size_t first, std::size_t last, const QString &key) const
{
    const auto text = [&](std::size_t i) {
        // The vocabulary, when set, words the value for the key; otherwise its plain text is used.
        // An empty text is replaced by the localized word for unknown.
        QString s = m_vocabulary ? m_vocabulary->compositeString(m_items[i]->sortingValueForKey(key), key)
                                 : m_items[i]->sortingValueForKey(key).toString();
        return s.isEmpty() ? platform::localizedString(QStringLiteral("unknown")) : s;
    };
    const QString a = text(first), b = text(last);
    // A row whose ends read alike gets the text once; otherwise both are joined, as in 1990 to
    // 1995.
    if (a == b)
        return a;
    return platform::format(platform::localizedString(QStringLiteral("%@ to %@")), {Value(a), Value(b)});
}

void CoverView::drawTalkers(QPainter &p, const QRectF &r)
{
    if (!platform::UserDefaults::standard().boolForKey(ShelfTalkersKey) || !m_controller ||
        m_controller->sortDescriptors().empty() || m_items.empty())
        return;
    const double maxH = m_layout.maximumHeight(), scale = maxH / 512;
    const double board = 0.75 * maxH / 11;
    platform::Shadow shadow;
    shadow.color = QColor(0, 0, 0, 128);
    shadow.blurRadius = std::rint(0.005 * maxH);
    shadow.offset = QPointF(0, std::rint(-0.0015 * maxH));
    const QFont font = platform::helveticaFont(std::max(8.0, board - 4), true);
    const QFontMetricsF fm(font);
    const QString key = m_controller->sortDescriptors().front().key();
    const QImage texture = platform::Images::named(QStringLiteral("shelftalker"));
    const QImage capLeft = platform::Images::named(QStringLiteral("shelftalkercapmaskleft"));
    const QImage capRight = platform::Images::named(QStringLiteral("shelftalkercapmaskright"));
    const double capLW = capLeft.width() * scale, capRW = capRight.width() * scale;
    // A whole number of at least 1, because it serves as divisor for the texture offset and as
    // step of the tiling loop.
    const double texW = std::max(1.0, std::floor(texture.width() * scale));
    for (std::size_t row = m_layout.firstRowForScan(r); row < m_layout.rowCount(); ++row) {
        // The layout gives the end as one past the row's last item, while the text needs the last
        // item itself.
        const std::size_t first = m_layout.firstItemOfRow(row), last = m_layout.endItemOfRow(row) - 1;
        if (first >= m_items.size())
            break;
        const QRectF c = m_layout.cell(first);
        if (CoverLayout::startsBelow(c, r))
            break;
        if (CoverLayout::endsAbove(c, r))
            continue;
        const QString text = talkerText(first, last, key);
        const double tw = fm.horizontalAdvance(text);
        // The 0.15 and the board height are those of drawShelves, so the label lies on the shelf's
        // front. Caps of 10 and a text of 80 give a width of 10 + 3 + 80 + 3 + 10 = 106.
        const QRectF rect(std::rint(float(14)), std::rint(float(c.bottom() - 0.15 * maxH)),
                          std::rint(float(capLW + 3 + tw + 3 + capRW)), std::rint(float(board)));
        if (!intersectsRect(rect, r))
            continue;
        // The label is put together in a picture of its own, so the cap masks cut only the label
        // and not the shelf behind it, and the shadow can follow the finished shape.
        QImage scratch(rect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        scratch.fill(Qt::transparent);
        {
            QPainter s(&scratch);
            // The texture's start comes from the row's first item, so redraws line up.
            const double offset = double(qHash(m_items[first]->identifierString()) % uint(texW));
            for (double x = -offset; x < rect.width(); x += texW)
                s.drawImage(QRectF(x, 0, texW, rect.height()), texture);
            // In this mode the result takes its alpha from the cap picture, so the texture at both
            // ends is cut to the caps' outline.
            s.setCompositionMode(QPainter::CompositionMode_DestinationAtop);
            s.drawImage(QRectF(0, 0, capLW, rect.height()), capLeft);
            s.drawImage(QRectF(rect.width() - capRW, 0, capRW, rect.height()), capRight);
            s.setCompositionMode(QPainter::CompositionMode_SourceOver);
            s.setFont(font);
            s.setPen(QColor(0, 0, 0, 179));
            const double y = board < 8 ? 1 : 0;
            // Centres the text's ascent and descent in the label: a height of 15, an ascent of 10
            // and a descent of 3 put the baseline at 11.
            s.drawText(QPointF(capLW + 3, y + (rect.height() + fm.ascent() - fm.descent()) / 2), text);
        }
        platform::drawShadowForImage(p, rect, scratch, shadow);
        p.drawImage(rect.topLeft(), scratch);
    }
}

// --- Selection by mouse ----------------------------------------------------------------------

void CoverView::select(const IndexSet &indexes)
{
    // Redrawing and scrolling follow from the controller's change of selectionIndexes, so callers
    // need not mark anything themselves.
    if (m_controller)
        m_controller->setSelectionIndexes(indexes);
}

void CoverView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    pressAt(event);
}

void CoverView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const bool modified = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier);
    if (event->button() == Qt::LeftButton && !modified && m_controller && !m_controller->selectionIndexes().isEmpty()) {
        if (m_document)
            m_document->openSelectedMediaInSeparateWindows(this);
        // The release that follows the double click then finds nothing to finish and leaves the
        // selection as it is.
        m_tracking = Tracking::None;
        return;
    }
    // Without the double-click rule the second click is an ordinary press.
    mousePressEvent(event);
}

void CoverView::pressAt(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    // A copy of the selection at the press, since each round of the band works out its result from
    // this state.
    m_oldSelection = m_controller ? m_controller->selectionIndexes() : IndexSet();
    m_lastViewportPoint = event->position();
    m_pressPoint = toView(event->position());
    m_bandShift = event->modifiers() & Qt::ShiftModifier;
    m_bandCommand = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    const std::size_t index =
        m_layout.itemAtPoint(m_pressPoint, visibleRect(), [this](std::size_t i) { return canSelect(i); });
    // Only a plain press on a cover can lead to a drag. With Shift or a command key the press
    // starts a band even on a cover, and the band's smallest size makes it act as a click.
    if (index != CoverLayout::NotFound && !m_bandShift && !m_bandCommand &&
        m_layout.isPointOnCover(m_pressPoint, index, m_oldSelection.contains(index))) {
        // A cover already selected keeps the whole selection, so several can be dragged together;
        // mouseReleaseEvent narrows it if no drag came of the press.
        if (!m_oldSelection.contains(index))
            select(IndexSet(index));
        if (!m_items[index]->isDraggable()) {
            m_tracking = Tracking::None;
            return;
        }
        m_pressedIndex = index;
        m_tracking = Tracking::DragPending;
        return;
    }
    m_tracking = Tracking::RubberBand;
    m_insideMouseDrag = true;
    m_lastBandSelection = m_oldSelection;
    // The first round runs with the press itself, so a plain click on an empty place clears the
    // selection without waiting for a move.
    bandRound(m_pressPoint);
    // The first periodic round runs at once, the next ones every 0.1 s.
    m_autoscroll.start();
}

void CoverView::bandRound(const QPointF &point)
{
    const QRectF old = m_rubberBand;
    // The corner is the smaller of both coordinates, so the band may be pulled in each direction:
    // from (50, 80) to (20, 100) gives x 20, y 80, 30 by 20. Without movement it is still 1 by 1
    // and can meet a cover.
    m_rubberBand = QRectF(std::min(m_pressPoint.x(), point.x()), std::min(m_pressPoint.y(), point.y()),
                          std::max(1.0, std::abs(point.x() - m_pressPoint.x())),
                          std::max(1.0, std::abs(point.y() - m_pressPoint.y())));
    // The old area is marked too, so a shrinking band leaves no trace.
    markNeedsDisplay(old);
    markNeedsDisplay(m_rubberBand);
    const IndexSet current = m_controller ? m_controller->selectionIndexes() : IndexSet();
    const IndexSet h =
        m_layout.itemsWithCoversInRect(m_rubberBand, current, [this](std::size_t i) { return canSelect(i); });
    IndexSet next;
    // The selection stretches from the end of the old one farther from the middle of the covers
    // hit. Old 2 to 5 and hits 8 to 9: the middle is 8.5, so 2 is the anchor and 2 to 9 become
    // selected.
    if (m_bandShift && !m_oldSelection.isEmpty() && !h.isEmpty()) {
        const double middle = double(h.first() + h.last()) / 2;
        const std::size_t a = m_oldSelection.first(), b = m_oldSelection.last();
        const std::size_t anchor = std::abs(double(a) - middle) > std::abs(double(b) - middle) ? a : b;
        next.addRange(std::min(anchor, h.first()), std::max(anchor, h.first()) + 1);
        next.addRange(std::min(anchor, h.last()), std::max(anchor, h.last()) + 1);
    } else if (m_bandShift) {
        next = m_oldSelection.united(h);
    } else if (m_bandCommand) {
        // The comparison is with the selection at the press, so old 1, 2 and hits 2, 3 give 1, 3,
        // and a cover the band leaves again returns to its former state.
        next = m_oldSelection.symmetricDifference(h);
    } else {
        next = h;
    }
    // Rounds also come from the timer, and an unchanged result would only set off the observers
    // again.
    if (next != current) {
        select(next);
        m_columnMemory = false;
    }
    m_lastBandSelection = next;
}

void CoverView::autoscrollTick()
{
    if (m_tracking != Tracking::RubberBand)
        return;
    // A mouse held still sends no events, so the last viewport position is used again.
    const QPointF p = m_lastViewportPoint;
    const double h = viewport()->height();
    // The distance beyond the edge is the speed: a pointer 20 above the view scrolls up 20 per
    // tick, and in a view 600 high a position of 620 scrolls down 21.
    if (p.y() < 0)
        scrollToY(scrollY() + p.y());
    else if (p.y() >= h)
        scrollToY(scrollY() + p.y() - h + 1);
    // Converted after scrolling, because the same viewport position now lies over other content
    // and the band has to grow with it.
    bandRound(toView(p));
}

void CoverView::mouseMoveEvent(QMouseEvent *event)
{
    m_lastViewportPoint = event->position();
    const QPointF point = toView(event->position());
    if (m_tracking == Tracking::DragPending) {
        // More than 3 pixels in either direction are needed, so a slightly shaky click does not
        // become a drag.
        if (std::abs(point.x() - m_pressPoint.x()) > 3 || std::abs(point.y() - m_pressPoint.y()) > 3) {
            // Cleared before the drag starts, so a later release is not taken for a click that
            // narrows the selection.
            m_tracking = Tracking::None;
            startDragFromSelection();
        }
    } else if (m_tracking == Tracking::RubberBand) {
        bandRound(point);
    }
}

void CoverView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_tracking == Tracking::DragPending) {
        // The press ended without a drag, so it was a click: of several selected covers only the
        // pressed one stays.
        select(IndexSet(m_pressedIndex));
        m_columnMemory = false;
    } else if (m_tracking == Tracking::RubberBand) {
        m_autoscroll.stop();
        // From here on selection changes may scroll the view again.
        m_insideMouseDrag = false;
        const QRectF last = m_rubberBand;
        m_rubberBand = QRectF();
        markNeedsDisplay(last);
    }
    m_tracking = Tracking::None;
}

void CoverView::startDragFromSelection()
{
    if (!m_document)
        return;
    const auto dragged = m_document->draggableItemsInSelectedObjects();
    if (dragged.empty())
        return;
    auto *data = new QMimeData;
    platform::Pasteboard pasteboard(data);
    // The pasteboard writes into data, which still belongs to this method; if the document
    // refuses, it is deleted here, otherwise it is handed on to startDrag.
    if (!m_document->writeItemsToPasteboard(dragged, pasteboard)) {
        delete data;
        return;
    }
    const QPixmap image = m_document->draggingImageForItems(dragged);
    // Centred on the press point.
    const QPoint hotSpot(image.width() / 2, image.height() / 2);
    startDrag(data, image, hotSpot);
}

void CoverView::startDrag(QMimeData *data, const QPixmap &image, const QPoint &hotSpot)
{
    platform::DragHelper helper;
    helper.drag(this, data, image, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, hotSpot);
}

void CoverView::contextMenuEvent(QContextMenuEvent *event)
{
    const QPointF point = toView(event->pos());
    const std::size_t index =
        m_layout.itemAtPoint(point, visibleRect(), [this](std::size_t i) { return canSelect(i); });
    if (index == CoverLayout::NotFound || !m_controller)
        return;
    const bool selected = m_controller->selectionIndexes().contains(index);
    // A selected cover is larger, so the selection state belongs to the hit test.
    if (!m_layout.isPointOnCover(point, index, selected))
        return;
    // The clicked cover is selected before the menu is asked for, so the menu acts on it; a click
    // inside an existing selection leaves that selection whole.
    if (!selected)
        select(IndexSet(index));
    if (!m_document)
        return;
    QMenu *menu = m_document->actionMenu();
    if (!menu)
        return;
    execMenu(menu, event->globalPos());
    // The menu is deleted after use, so actionMenu has to give a menu of its own for each call and
    // execMenu must not return before the menu is done.
    delete menu;
}

void CoverView::execMenu(QMenu *menu, const QPoint &globalPos)
{
    menu->exec(globalPos);
}

// --- Keys ------------------------------------------------------------------------------------

void CoverView::keyPressEvent(QKeyEvent *event)
{
    // The document is asked first and can take over keys that would otherwise move or delete the
    // selection here.
    if (m_document && m_document->wantsKeyDown(*event)) {
        m_document->keyDown(*event);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        moveUp();
        return;
    case Qt::Key_Down:
        moveDown();
        return;
    case Qt::Key_Left:
        moveLeft();
        return;
    case Qt::Key_Right:
        moveRight();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        deleteSelection();
        return;
    default:
        break;
    }
    if (event->key() == Qt::Key_D && (event->modifiers() & Qt::ControlModifier)) {
        duplicateSelection();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void CoverView::moveUp()
{
    if (!m_controller || m_controller->selectionIndexes().isEmpty())
        return;
    const std::size_t from = m_controller->selectionIndexes().first();
    // The first selected cover's rectangle, moved up by one row, is matched against the covers
    // there.
    QRectF probe = m_layout.coverRect(from).translated(0, -m_layout.lineHeight());
    // Repeated moves keep the x of the first one. Going from x 300 to a cover at 260 still probes
    // at 300 next time, so the path does not drift sideways through rows of unequal covers.
    if (m_columnMemory)
        probe.moveLeft(m_columnX);
    const std::size_t row = m_layout.rowOfItem(from);
    if (row == CoverLayout::NotFound || row == 0)
        return;
    // The leftmost selectable cover that meets the probe wins; if none does, the selection stays.
    for (std::size_t i = m_layout.firstItemOfRow(row - 1); i < m_layout.endItemOfRow(row - 1); ++i) {
        if (intersectsRect(m_layout.coverRect(i), probe) && canSelect(i)) {
            m_controller->setSelectionIndex(i);
            markWholeViewNeedsDisplay();
            m_columnX = probe.x();
            m_columnMemory = true;
            return;
        }
    }
}

void CoverView::moveDown()
{
    if (!m_controller || m_controller->selectionIndexes().isEmpty())
        return;
    // Moving down starts from the last selected item, where moveUp starts from the first.
    const std::size_t from = m_controller->selectionIndexes().last();
    QRectF probe = m_layout.coverRect(from).translated(0, m_layout.lineHeight());
    if (m_columnMemory)
        probe.moveLeft(m_columnX);
    const std::size_t row = m_layout.rowOfItem(from);
    if (row == CoverLayout::NotFound || row + 1 >= m_layout.rowCount())
        return;
    // Walks the row from right to left, so the rightmost match wins. The test comes before the
    // decrement, which lets the unsigned index end at the row's first item without wrapping.
    for (std::size_t i = m_layout.endItemOfRow(row + 1); i-- > m_layout.firstItemOfRow(row + 1);) {
        if (intersectsRect(m_layout.coverRect(i), probe) && canSelect(i)) {
            m_controller->setSelectionIndex(i);
            markWholeViewNeedsDisplay();
            m_columnX = probe.x();
            m_columnMemory = true;
            return;
        }
    }
}

void CoverView::moveLeft()
{
    const std::size_t from = m_controller ? m_controller->selectionIndex() : CoverLayout::NotFound;
    if (from != CoverLayout::NotFound) {
        // From 3 this tries 2, 1 and 0; from 0 it tries nothing and the beep follows. Items that
        // cannot be selected are stepped over, and the walk crosses row ends.
        for (std::size_t i = from; i-- > 0;) {
            if (canSelect(i)) {
                m_controller->setSelectionIndex(i);
                markWholeViewNeedsDisplay();
                // A sideways move sets a new column, so the next move up or down probes from the
                // cover itself.
                m_columnMemory = false;
                return;
            }
        }
    }
    platform::beep();
}

void CoverView::moveRight()
{
    const std::size_t from = m_controller ? m_controller->selectionIndex() : CoverLayout::NotFound;
    if (from != CoverLayout::NotFound) {
        // The mirror of moveLeft: with the last item selected there is nothing to try, and the
        // beep tells so.
        for (std::size_t i = from + 1; i < m_items.size(); ++i) {
            if (canSelect(i)) {
                m_controller->setSelectionIndex(i);
                markWholeViewNeedsDisplay();
                m_columnMemory = false;
                return;
            }
        }
    }
    platform::beep();
}

void CoverView::selectAll()
{
    if (m_controller)
        m_controller->setSelectionIndexes(IndexSet::fromRange(0, m_controller->arrangedObjects().size()));
}

void CoverView::deleteSelection()
{
    if (m_document)
        m_document->performAction(ShelfCommand::Delete, this);
}

void CoverView::duplicateSelection()
{
    // As with deletion, the view changes nothing itself; new items reach it through the
    // controller's arrangedObjects.
    if (m_document)
        m_document->performAction(ShelfCommand::Duplicate, this);
}

bool CoverView::validateCommand(ShelfCommand command, QAction *item)
{
    // Without a document no command is available, which agrees with the commands above doing
    // nothing then.
    return m_document ? m_document->validateAction(command, item, this) : false;
}

// --- Drops -----------------------------------------------------------------------------------

std::shared_ptr<LIMedia> CoverView::acceptableDrop(const QDropEvent &event) const
{
    // Only an item of this process, resolved through the registry of live drags; nothing in the
    // data is ever taken as an address.
    const platform::Pasteboard pasteboard(event.mimeData());
    // Null means the drop is refused: either no live object was found or it is not an LIMedia.
    // Enter, move and drop events all rely on this one test.
    return std::dynamic_pointer_cast<LIMedia>(pasteboard.pointerObject(dragSourceOf(event)));
}

const QObject *CoverView::dragSourceOf(const QDropEvent &event) const
{
    // Qt gives null here when the drag began in another application.
    return event.source();
}

void CoverView::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptableDrop(*event)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CoverView::dragMoveEvent(QDragMoveEvent *event)
{
    // Qt expects an answer to each move as well, so the test of dragEnterEvent is repeated.
    if (acceptableDrop(*event)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CoverView::dropEvent(QDropEvent *event)
{
    const auto item = acceptableDrop(*event);
    // The document's operation runs only after the item and the document are known to exist, and
    // the drop is accepted only if that operation reports success.
    if (!item || !m_document || !m_document->performDragOperation(item, *event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
