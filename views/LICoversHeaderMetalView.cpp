/*
 * Draws a one-line header made of a title, a sort attribute and a sort direction, and changes the
 * sort when one of the last two is clicked. Controller observations keep the title and the picture
 * current, while the sort wording is read from the items controller's first descriptor each time
 * the line is measured. Hit testing goes through attributeRect() and directionRect(); drawing
 * walks the same measured pieces on its own, so the two layouts must change together. The mouse
 * handlers pass the pointer position and pressed state to drawing through m_pointer and
 * m_isMouseDown.
 */
#include "views/LICoversHeaderMetalView.h"

#include "model/LIMedia.h"
#include "platform/appkit/DrawingGeometry.h"
#include "platform/appkit/Images.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringTable.h"

#include <QMenu>
#include <QMouseEvent>

#include <cmath>

using platform::Images;
using platform::Value;

LICoversHeaderMetalView::LICoversHeaderMetalView(QWidget *parent) : LIHeaderMetalView(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and the hover highlight
    // would not follow the pointer.
    setMouseTracking(true);
}

void LICoversHeaderMetalView::setControllers(std::shared_ptr<platform::ArrayController> categories,
                                             std::shared_ptr<platform::ArrayController> users,
                                             std::shared_ptr<platform::ArrayController> items)
{
    // Old registrations go before the controllers are replaced, so a repeated call does not pile
    // up observers. Each of the three controllers may be null.
    m_observations.clear();
    m_categories = std::move(categories);
    m_users = std::move(users);
    m_items = std::move(items);
    const auto title = [this](const platform::Change &) { updateTitleFromSelection(); };
    if (m_categories) {
        m_observations.push_back(platform::observe(m_categories, QStringLiteral("selectionIndexes"), {}, title));
        // A shelf renamed while it is shown.
        m_observations.push_back(platform::observe(m_categories, QStringLiteral("selection.name"), {}, title));
    }
    if (m_users)
        m_observations.push_back(platform::observe(m_users, QStringLiteral("selectionIndexes"), {}, title));
    if (m_items)
        m_observations.push_back(platform::observe(m_items, QStringLiteral("sortDescriptors"), {},
                                                   [this](const platform::Change &) { markNeedsDisplay(rect()); }));
    // Called directly so that the title fits the new controllers without waiting for their next
    // change.
    updateTitleFromSelection();
}

// Selected categories take precedence over selected users, whose names are used only when no
// category name was found. Categories "Books" and "Films" give "Books, Films"; with none selected,
// a user "Ann" fills the borrowed-items phrase, and with neither the title is the localized
// "Nothing".
void LICoversHeaderMetalView::updateTitleFromSelection()
{
    const auto names = [](const platform::ArrayController *c) {
        QStringList out;
        if (!c)
            return out;
        for (std::size_t i : c->selectionIndexes())
            if (i < c->arrangedObjects().size())
                out << platform::valueForKey(c->arrangedObjects()[i], QStringLiteral("name")).toString();
        return out;
    };
    const QStringList categories = names(m_categories.get());
    const QStringList users = names(m_users.get());
    if (!categories.isEmpty())
        setTitle(categories.join(QStringLiteral(", ")));
    else if (!users.isEmpty())
        setTitle(platform::format(platform::localizedString(QStringLiteral("Items borrowed by %@")),
                                  {Value(users.join(QStringLiteral(", ")))}));
    else
        setTitle(platform::localizedString(QStringLiteral("Nothing")));
}

QString LICoversHeaderMetalView::sortAttributeName() const
{
    if (!m_items || m_items->sortDescriptors().empty())
        return QString(QLatin1String(""));
    return LIMedia::humanReadableNameForKey(m_items->sortDescriptors().front().key());
}

QString LICoversHeaderMetalView::sortDirectionName() const
{
    if (!m_items || m_items->sortDescriptors().empty() || !m_vocabulary)
        return QString(QLatin1String(""));
    const platform::SortDescriptor &d = m_items->sortDescriptors().front();
    return m_vocabulary->humanReadableNameOfSortDirection(d.key(), d.ascending());
}

// Measures the five parts of the line in drawing order; the indexes matter, since 2 is the
// attribute and 4 the direction everywhere else. The attribute gets 10 extra units for its arrow
// and margins, and these count in the full width too.
LICoversHeaderMetalView::Pieces LICoversHeaderMetalView::pieces() const
{
    Pieces out;
    out.text = {title(), platform::localizedString(QStringLiteral(": by ")), sortAttributeName(),
                platform::localizedString(QStringLiteral(", ")), sortDirectionName()};
    for (int i = 0; i < 5; ++i) {
        out.width[size_t(i)] = HeaderTextStyle::size(out.text[size_t(i)]).width() + (i == 2 ? 10 : 0);
        out.full += out.width[size_t(i)];
    }
    return out;
}

QRectF LICoversHeaderMetalView::lineRect(const Pieces &pieces) const
{
    const QRectF f = interiorFrame();
    const QRectF line(std::floor(f.x() + f.width() / 2 - pieces.full / 2), std::floor(float(f.y())), pieces.full,
                      f.height());
    // A line wider than the interior is cut to it here, while pieces.full keeps the uncut width;
    // callers take the difference as the amount the title must give up.
    return platform::intersectionRect(line, f);
}

QRectF LICoversHeaderMetalView::attributeRect() const
{
    const Pieces p = pieces();
    const QRectF l = lineRect(p);
    // Counts back from the right end, so a shortage of room comes off the title alone. With a full
    // width of 400, a title of 200, a separator of 30 and a line cut to 300 starting at 0, x is
    // 300 - 200 + 30 = 130, which leaves the title 100. Uncut, it is simply the title and
    // separator widths past the line's start.
    const double x = std::rint(float(l.x() + l.width() - (p.full - p.width[0]) + p.width[1]));
    return QRectF(x, l.y(), std::ceil(float(p.width[2])), l.height());
}

QRectF LICoversHeaderMetalView::directionRect() const
{
    const Pieces p = pieces();
    const QRectF a = attributeRect();
    return QRectF(std::rint(float(a.x() + a.width() + p.width[3])), a.y(), std::ceil(float(p.width[4])), a.height());
}

bool LICoversHeaderMetalView::hotSpotsActive() const
{
    // Nothing reacts while "Recent Imports" is shown.
    return !(m_document && m_document->isShowingIncomingCategory());
}

// Takes a point in widget coordinates, as mouse events give it, so the layout rectangles are
// flipped before the test.
LICoversHeaderMetalView::Hot LICoversHeaderMetalView::hotSpotAt(const QPointF &p) const
{
    if (!hotSpotsActive())
        return Hot::None;
    if (platform::mouseInRect(p, toFlipped(attributeRect()), true))
        return Hot::Attribute;
    if (platform::mouseInRect(p, toFlipped(directionRect()), true))
        return Hot::Direction;
    return Hot::None;
}

void LICoversHeaderMetalView::paint(QPainter &p, const QRectF &dirty)
{
    LIHeaderMetalView::paint(p, dirty);
    const QImage divider = Images::named(QStringLiteral("header_divider_line"));
    // Source mode replaces the pixels below instead of blending with them, so the divider has to
    // come after the base class's painting.
    drawUprightYUp(p, height(), 0, 0, divider, QPainter::CompositionMode_Source);
}

void LICoversHeaderMetalView::drawOval(QPainter &p, const QRectF &slice, bool pressed)
{
    const QImage oval = Images::named(pressed ? QStringLiteral("coverHeaderHighlightOvalDown")
                                              : QStringLiteral("coverHeaderHighlightOvalOver"));
    if (oval.isNull())
        return;
    // Over the bounds' height, in three parts: 7 left, 7 right, the 2 in the middle stretched.
    const QRectF r(std::floor(float(slice.x() - 3)), 0, std::ceil(float(slice.width() + 6)), height());
    const double y = std::floor(r.y() + r.height() / 2 - oval.height() / 2.0);
    const double h = oval.height();
    // The end caps keep their 7-unit width. A slice 40 wide becomes an oval 46 wide with a middle
    // of 32; below 14 the middle shrinks to nothing and the caps overlap.
    p.drawImage(QRectF(r.x(), y, 7, h), oval, QRectF(0, 0, 7, h));
    p.drawImage(QRectF(r.right() - 7, y, 7, h), oval, QRectF(9, 0, 7, h));
    p.drawImage(QRectF(r.x() + 7, y, std::max(0.0, r.width() - 14), h), oval, QRectF(7, 0, 2, h));
}

void LICoversHeaderMetalView::drawInteriorWithFrame(QPainter &p, const QRectF &)
{
    const Pieces pc = pieces();
    // A null attribute name leaves the whole line undrawn, the title included.
    if (pc.text[2].isNull())
        return;  // a key without a display name
    const bool main = isMainWindow();
    const int normal = main ? 3 : 2;
    const int hotStyle = m_isMouseDown ? 0 : 1;
    const Hot hot = m_pointer ? hotSpotAt(*m_pointer) : Hot::None;
    const QRectF l = lineRect(pc);
    double x = l.x();
    for (int i = 0; i < 5; ++i) {
        // Only the title absorbs missing room. If even the other parts do not fit, this goes
        // negative: the title's slice is held at zero width, but x still moves by the negative
        // amount, so the later parts stay aligned with the hot-spot rectangles.
        const double w = i == 0 ? l.width() - (pc.full - pc.width[0]) : pc.width[size_t(i)];
        QRectF slice(x, l.y(), std::max(0.0, w), l.height());
        x += w;
        const QSizeF textSize = HeaderTextStyle::size(pc.text[size_t(i)]);
        if (i == 2) {
            // The inset of 1 on each side and the 8 kept for the arrow use up the 10 added in
            // pieces(). A text 60 wide has a width of 70, a slice of 68 and exactly 60 left for
            // the text.
            slice.adjust(1, 0, -1, 0);
            const bool over = hot == Hot::Attribute;
            if (over)
                drawOval(p, toFlipped(slice), m_isMouseDown);
            const QRectF textRect(slice.x(), slice.y(), std::min(textSize.width(), slice.width() - 8),
                                  textSize.height());
            HeaderTextStyle::draw(p, toFlipped(textRect), pc.text[2], over ? hotStyle : normal);
            const QImage arrow = Images::named(over ? QStringLiteral("popupmetaldown") : QStringLiteral("popupmetal"));
            if (!arrow.isNull()) {
                const double ax = std::rint(slice.right() - 8 + 1);
                const double ay = std::rint(slice.y() + (slice.height() - arrow.height()) / 2) - 1;
                p.save();
                p.setOpacity(main ? 1.0 : 0.333);
                drawUprightYUp(p, height(), ax, ay, arrow);
                p.restore();
            }
            continue;
        }
        const bool over = i == 4 && hot == Hot::Direction;
        if (over)
            drawOval(p, toFlipped(slice), m_isMouseDown);
        const QRectF textRect(slice.x(), slice.y(), std::min(textSize.width(), slice.width()), textSize.height());
        HeaderTextStyle::draw(p, toFlipped(textRect), pc.text[size_t(i)], over ? hotStyle : normal);
    }
}

// Replaces the whole list of descriptors with a single ascending one, so choosing the current
// attribute again also resets a descending sort.
void LICoversHeaderMetalView::sortOnAttributeKey(const QString &key)
{
    if (m_items)
        m_items->setSortDescriptors({platform::SortDescriptor(key, true)});
}

// Blocks until the menu closes. Being a separate method, it keeps the modal call apart from the
// press handling.
QAction *LICoversHeaderMetalView::execMenu(QMenu *menu, const QPoint &globalPos, QAction *atAction)
{
    return menu->exec(globalPos, atAction);
}

void LICoversHeaderMetalView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !hotSpotsActive() || !m_items || m_items->sortDescriptors().empty())
        return;
    const Hot hot = hotSpotAt(event->position());
    if (hot == Hot::None)
        return;
    // Set before the repaint so that the hot spot already shows as pressed while the menu is open.
    m_pointer = event->position();
    m_isMouseDown = true;
    markNeedsDisplay(rect());
    if (hot == Hot::Attribute) {
        const QString key = m_items->sortDescriptors().front().key();
        std::vector<std::shared_ptr<LIMedia>> media;
        for (const Value &v : m_items->arrangedObjects())
            if (auto m = v.objectAs<LIMedia>())
                media.push_back(std::move(m));
        QMenu *menu = m_vocabulary ? m_vocabulary->attributesPopUpMenu({key}, media) : nullptr;
        if (menu) {
            QFont f = HeaderTextStyle::font();
            menu->setFont(f);
            // The entry whose text matches the shown attribute is handed to the menu, which Qt
            // then places with that entry at the hot spot's corner. With no match it stays null
            // and the menu's own corner goes there.
            QAction *current = nullptr;
            for (QAction *a : menu->actions())
                if (a->text() == sortAttributeName())
                    current = a;
            const QRectF spot = toFlipped(attributeRect());
            QAction *chosen = execMenu(menu, mapToGlobal(spot.topLeft().toPoint()), current);
            // Null when the menu is dismissed; entries without data leave the sort alone. The key
            // is read before the menu is deleted, as the action may go with it.
            if (chosen && chosen->data().isValid())
                sortOnAttributeKey(chosen->data().toString());
            delete menu;
        }
        // Cleared here because this branch does not arm m_trackingDirection, so the release
        // handler would return early and leave the pressed look on.
        m_isMouseDown = false;
        markNeedsDisplay(rect());
        return;
    }
    // The direction changes on release, not here, so the user can still cancel by moving off the
    // hot spot.
    m_trackingDirection = true;
}

void LICoversHeaderMetalView::mouseMoveEvent(QMouseEvent *event)
{
    const Hot before = m_pointer ? hotSpotAt(*m_pointer) : Hot::None;
    m_pointer = event->position();
    // Repaints only when the pointer enters or leaves a hot spot, not on every move.
    if (hotSpotAt(*m_pointer) != before)
        markNeedsDisplay(rect());
}

void LICoversHeaderMetalView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_trackingDirection)
        return;
    m_trackingDirection = false;
    m_pointer = event->position();
    // Tested at the release point: letting go elsewhere keeps the sort and only ends the pressed
    // look.
    if (hotSpotAt(event->position()) == Hot::Direction && m_items && !m_items->sortDescriptors().empty()) {
        // The other direction of the first descriptor alone; secondary ones are dropped.
        m_items->setSortDescriptors({m_items->sortDescriptors().front().reversed()});
    }
    m_isMouseDown = false;
    markNeedsDisplay(rect());
}

void LICoversHeaderMetalView::leaveEvent(QEvent *event)
{
    LIHeaderMetalView::leaveEvent(event);
    // With no pointer position, drawing finds no hot spot and drops the highlight.
    m_pointer.reset();
    markNeedsDisplay(rect());
}
