/*
 * Paints metal-look widgets from named pictures and handles their input. The header widgets lay
 * down a fill picture first and put any text on top through HeaderTextStyle, with a style index
 * that follows whether the window is active, so a change of activation needs a repaint. Geometry
 * written bottom-up is turned over just before drawing, by toFlipped, flippedRect or
 * drawUprightYUp. The corner button opens its menu through the table header, and the slider sends
 * user moves through userSet to a signal that bindToDefault connects to the stored default.
 */
#include "views/MetalChrome.h"

#include "platform/appkit/Drawing.h"
#include "platform/appkit/DrawingGeometry.h"
#include "platform/appkit/Images.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using platform::Images;

namespace {

QColor calibratedWhite(double w, double a = 1.0)
{
    return QColor::fromRgbF(float(w), float(w), float(w), float(a));
}

// Tiles a fill picture along a bar from x (whole, non-negative) in whole steps, each tile's
// bottom on bottomY (flipped coordinates), copying.
void tileFill(QPainter &p, const QImage &fill, double fromX, double toX, double bottomY, const QRectF &dirty)
{
    if (fill.isNull())
        return;
    const int step = std::max(1, fill.width());
    p.save();
    // Source mode replaces the pixels, alpha included, instead of blending over what is there;
    // save and restore keep the mode from leaking into the caller's drawing.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // The last tile may run past toX: a picture 10 wide from 0 to 25 gives tiles at 0, 10 and 20,
    // the last ending at 30. Limiting that is left to the painter's clip or to later drawing.
    for (double x = std::max(0.0, std::trunc(fromX)); x < toX; x += step) {
        const QRectF tile(x, bottomY - fill.height(), fill.width(), fill.height());
        if (platform::intersectsRect(tile, dirty))
            p.drawImage(tile.topLeft(), fill);
    }
    p.restore();
}

}  // namespace

// --- Text styles -----------------------------------------------------------------------------

const HeaderTextStyle &HeaderTextStyle::style(int index)
{
    static const HeaderTextStyle styles[4] = {
        {calibratedWhite(1.0), calibratedWhite(0, 0.6)},
        {calibratedWhite(1.0), calibratedWhite(0, 0.6)},
        {calibratedWhite(0.33333), calibratedWhite(0.8)},
        {QColor(Qt::black), calibratedWhite(0.8)},
    };
    // An index outside the table takes the nearest end: -1 gives style 0 and 7 gives style 3.
    return styles[std::clamp(index, 0, 3)];
}

QFont HeaderTextStyle::font()
{
    QFont f = QApplication::font();
    f.setPixelSize(11);
    return f;
}

// Callers centre their text with this size, so it must use the same font as draw; otherwise titles
// would sit off centre or be elided without need.
QSizeF HeaderTextStyle::size(const QString &text)
{
    const QFontMetricsF fm(font());
    return QSizeF(fm.horizontalAdvance(text), fm.height());
}

void HeaderTextStyle::draw(QPainter &p, const QRectF &rect, const QString &text, int index)
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    const HeaderTextStyle &s = style(index);
    const QFont f = font();
    const QFontMetricsF fm(f);
    // The rectangle is often exactly as wide as size() measured, so the 0.01 absorbs rounding: a
    // text of 40.005 in a width of 40 is still shown whole.
    const QString shown =
        fm.horizontalAdvance(text) <= rect.width() + 0.01 ? text : fm.elidedText(text, Qt::ElideRight, rect.width());
    p.save();
    p.setFont(f);
    // One extra pixel at the bottom leaves room for the lowered shadow, and intersecting keeps a
    // clip the caller has already set.
    p.setClipRect(rect.adjusted(0, 0, 0, 1), Qt::IntersectClip);
    // drawText takes the baseline, not the top of the text, hence the ascent. The shadow goes
    // first so that the text covers it.
    const QPointF base(rect.x(), rect.y() + fm.ascent());
    // A blur-0 shadow is the text drawn once more, one pixel lower.
    p.setPen(s.shadow);
    p.drawText(base + QPointF(0, 1), shown);
    p.setPen(s.text);
    p.drawText(base, shown);
    p.restore();
}

void drawUprightYUp(QPainter &p, double viewHeight, double x, double y, const QImage &image,
                    QPainter::CompositionMode mode)
{
    if (image.isNull())
        return;
    p.save();
    p.setCompositionMode(mode);
    // Turns the bottom edge into a top edge: in a view 22 high, a picture 10 high at y 3 gets its
    // top at 22 - 3 - 10 = 9.
    p.drawImage(QPointF(x, viewHeight - y - image.height()), image);
    p.restore();
}

// --- Header bar ------------------------------------------------------------------------------

LIHeaderMetalView::LIHeaderMetalView(QWidget *parent) : QWidget(parent), m_title(QStringLiteral("Title"))
{
    // Qt then skips erasing the background, so the fill laid down by paint is what covers the old
    // pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LIHeaderMetalView::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    markNeedsDisplay(rect());
}

void LIHeaderMetalView::setIsEditing(bool editing)
{
    if (editing == m_isEditing)
        return;
    m_isEditing = editing;
    markNeedsDisplay(rect());
}

QRectF LIHeaderMetalView::interiorFrame() const
{
    // A bar of 300 × 22 gives (2, 2, 296, 20): the frame leaves 2 free at the bottom and reaches
    // the top edge, because y counts upwards.
    return QRectF(2, 1 + 1, width() - 4, height() - 2);
}

bool LIHeaderMetalView::isMainWindow() const
{
    return isActiveWindow();
}

QRectF LIHeaderMetalView::toFlipped(const QRectF &yUp) const
{
    return platform::flippedRect(yUp, height());
}

void LIHeaderMetalView::markNeedsDisplay(const QRectF &rect)
{
    // Rounds outwards to whole pixels, so a fractional rectangle has its edge pixels repainted
    // too.
    update(rect.toAlignedRect());
}

void LIHeaderMetalView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    paint(p, event->rect());
}

void LIHeaderMetalView::changeEvent(QEvent *event)
{
    // The title's style depends on the window being active, so the bar is redrawn whenever that
    // changes.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        markNeedsDisplay(rect());
}

// Tiles are counted from the left edge whatever part is dirty, so a partial repaint lines up with
// what is already on screen. The fill must come before the title, which it would otherwise
// overwrite.
void LIHeaderMetalView::paint(QPainter &p, const QRectF &dirty)
{
    const QImage fill =
        Images::named(m_isEditing ? QStringLiteral("header_edit_middle_fill") : QStringLiteral("header_middle_fill"));
    // y-up: each tile's bottom-left corner on the bounds' bottom.
    tileFill(p, fill, 0, width(), height(), dirty);
    drawInteriorWithFrame(p, interiorFrame());
}

void LIHeaderMetalView::drawInteriorWithFrame(QPainter &p, const QRectF &frame)
{
    const QSizeF size = HeaderTextStyle::size(m_title);
    // Centred across the frame and resting on its bottom edge. With a frame from 2 to 298 and a
    // title 61 wide, x is floor(2 + 148 - 30.5) = 119; whole positions keep the text from shifting
    // by fractions.
    QRectF title(std::floor(frame.x() + frame.width() / 2 - size.width() / 2), std::floor(float(frame.y())),
                 size.width(), size.height());
    // A title wider than the frame starts left of it; cutting the rectangle to the frame gives
    // draw the width at which to elide.
    title = platform::intersectionRect(title, frame);
    HeaderTextStyle::draw(p, toFlipped(title), m_title, isMainWindow() ? 3 : 2);
}

// --- Table header ----------------------------------------------------------------------------

VQMetalTableHeaderView::VQMetalTableHeaderView(QWidget *modeMatrix, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), m_modeMatrix(modeMatrix)
{
    // The arrow is drawn by paintSection instead of by the style.
    setSortIndicatorShown(false);
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    if (m_modeMatrix) {
        // The buttons live in the viewport, where the sections are painted, and belong to it from
        // here on. setParent hides a widget, so show is needed afterwards.
        m_modeMatrix->setParent(viewport());
        m_modeMatrix->move(0, 0);
        m_modeMatrix->show();
    }
}

void VQMetalTableHeaderView::setColumnKeys(const QStringList &keys)
{
    m_keys = keys;
    viewport()->update();
}

void VQMetalTableHeaderView::setSortDescriptors(const platform::SortDescriptorArray &descriptors)
{
    m_descriptors = descriptors;
    viewport()->update();
}

// With descriptors author, title, the author column gets an arrow and the title column none. With
// title, author, title, the search meets the last title first, at index 2, so no column has an
// arrow. Sections without a key, or beyond the key list, have none either.
std::optional<bool> VQMetalTableHeaderView::sortIndicatorForSection(int section) const
{
    if (section < 0 || section >= m_keys.size() || m_keys[section].isEmpty())
        return std::nullopt;
    // From the last descriptor: the arrow shows only when the match found is the first one.
    for (std::size_t i = m_descriptors.size(); i-- > 0;) {
        if (m_descriptors[i].key() == m_keys[section])
            return i == 0 ? std::optional<bool>(m_descriptors[0].ascending()) : std::nullopt;
    }
    return std::nullopt;
}

void VQMetalTableHeaderView::paintEvent(QPaintEvent *event)
{
    {
        // This painter sits in its own block because it must end before the base class opens
        // another on the same viewport. The base then calls paintSection for the visible sections,
        // and the divider at the right edge is drawn last, on top.
        QPainter p(viewport());
        tileFill(p, Images::named(QStringLiteral("header_middle_fill")), 0, viewport()->width(), height(),
                 event->rect());
    }
    QHeaderView::paintEvent(event);
    QPainter p(viewport());
    const QImage divider = Images::named(QStringLiteral("header_divider_line"));
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (!divider.isNull())
        p.drawImage(QPointF(viewport()->width() - 1, height() - divider.height()), divider);
}

void VQMetalTableHeaderView::paintSection(QPainter *painter, const QRect &rectIn, int logicalIndex) const
{
    // The fill already laid down by paintEvent stays visible here.
    if (logicalIndex == 0)
        return;  // under the mode buttons
    QPainter &p = *painter;
    const QRectF f(rectIn);
    const QImage fill = Images::named(QStringLiteral("header_middle_fill"));
    tileFill(p, fill, f.x(), f.right(), height(), f);
    const QImage divider = Images::named(QStringLiteral("header_divider_line"));
    const QRectF visible(viewport()->rect());
    // The divider takes the last visible pixel column: a section from 100 to 260 in a viewport 200
    // wide has it at 199, so a section cut off at the edge still ends in a line.
    const double right = std::rint(float(std::min(f.right(), visible.right()))) - 1;
    if (!divider.isNull()) {
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPointF(right, height() - divider.height()), divider);
        p.restore();
    }
    QRectF interior = platform::intersectionRect(f, visible).adjusted(0, 2, 0, -2);
    const QString title =
        model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
    const std::optional<bool> arrow = sortIndicatorForSection(logicalIndex);
    QRectF titleRect = interior.adjusted(2, 0, -2, 0);
    // The arrow is 9 × 7, centred vertically and ending 4 short of the interior's right edge.
    const QRectF arrowRect(interior.right() - 13, interior.y() + (interior.height() - 7) / 2, 9, 7);
    // The title is centred in what the arrow leaves free, so it moves left: with an interior from
    // 0 to 100 the title area shrinks from 2–98 to 2–87.
    if (arrow)
        titleRect.setRight(arrowRect.left());
    if (!title.isEmpty()) {
        const QSizeF size = HeaderTextStyle::size(title);
        // These coordinates already run downwards, so the title starts at the top of the interior
        // and needs no conversion, unlike the one in LIHeaderMetalView.
        QRectF t(std::floor(titleRect.x() + titleRect.width() / 2 - size.width() / 2), titleRect.y(), size.width(),
                 size.height());
        t = platform::intersectionRect(t, titleRect);
        HeaderTextStyle::draw(p, t, title, isActiveWindow() ? 3 : 2);
    }
    if (arrow) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isActiveWindow() ? QColor(60, 60, 60) : QColor(140, 140, 140));
        const QRectF a = arrowRect;
        // Ascending points up, with the tip at the top edge; descending points down.
        if (*arrow)
            p.drawPolygon(QPolygonF(
                {QPointF(a.left(), a.bottom()), QPointF(a.right(), a.bottom()), QPointF(a.center().x(), a.top())}));
        else
            p.drawPolygon(QPolygonF(
                {QPointF(a.left(), a.top()), QPointF(a.right(), a.top()), QPointF(a.center().x(), a.bottom())}));
        p.restore();
    }
}

void VQMetalTableHeaderView::mousePressEvent(QMouseEvent *event)
{
    // Control-click acts as a right click.
    if (event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))) {
        // Both modifiers are tested because Qt on macOS reports the Control key as MetaModifier.
        // Returning here keeps the press from the base class, so it starts no section click or
        // resize.
        popUpColumnMenu(event->globalPosition().toPoint());
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void VQMetalTableHeaderView::popUpColumnMenu(const QPoint &globalPos)
{
    if (!m_menuProvider)
        return;
    QMenu *menu = m_menuProvider();
    if (!menu)
        return;
    QFont f = menu->font();
    f.setPixelSize(9);
    menu->setFont(f);
    execMenu(menu, globalPos);
    // The menu is deleted as soon as execMenu returns, so an override of execMenu must not return
    // while the menu is still in use.
    delete menu;
}

void VQMetalTableHeaderView::execMenu(QMenu *menu, const QPoint &globalPos)
{
    menu->exec(globalPos);
}

void VQMetalTableHeaderView::changeEvent(QEvent *event)
{
    QHeaderView::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        viewport()->update();
}

// --- Corner ----------------------------------------------------------------------------------

LIColumnSelectingCornerView::LIColumnSelectingCornerView(VQMetalTableHeaderView *header, QWidget *parent)
    : QWidget(parent), m_header(header)
{
}

void LIColumnSelectingCornerView::paint(QPainter &p)
{
    const QImage fill =
        Images::named(m_mouseDown ? QStringLiteral("header_middle_fill_down") : QStringLiteral("header_middle_fill"));
    drawUprightYUp(p, height(), 0, 0, fill, QPainter::CompositionMode_Source);
    // Drawn over the fill with normal blending, so the transparent parts of the icon let the fill
    // show through.
    drawUprightYUp(p, height(), 1, 3, Images::named(QStringLiteral("cornerviewconfigure")));
}

void LIColumnSelectingCornerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p);
}

void LIColumnSelectingCornerView::mousePressEvent(QMouseEvent *event)
{
    m_mouseDown = true;
    // repaint draws at once, whereas update would wait for the event loop. The pressed look has to
    // be on screen before popUpColumnMenu blocks, and it lasts until the menu closes.
    repaint();
    if (m_header)
        m_header->popUpColumnMenu(event->globalPosition().toPoint());
    m_mouseDown = false;
    update();
}

// --- Slider ----------------------------------------------------------------------------------

LICoverSizeSlider::LICoverSizeSlider(QWidget *parent) : QAbstractSlider(parent)
{
    setOrientation(Qt::Horizontal);
    // Only the range is taken from the base class for drawing; the knob's position comes from
    // m_raw through doubleValue.
    setRange(96, 512);
    setFocusPolicy(Qt::StrongFocus);
}

double LICoverSizeSlider::snapped(double value)
{
    // Halves go to the even multiple: 100 is 12.5 steps and becomes 96, while 108 is 13.5 steps
    // and becomes 112.
    return std::rint(value / 8) * 8;
}

void LICoverSizeSlider::setShownValue(double value)
{
    // Stored as given, since doubleValue clamps and snaps on reading.
    m_raw = value;
    update();
}

// Reports a move only when the snapped value changes: from 200, a drag to 203 still reads 200 and
// stays silent, while 205 reads 208 and is sent. Values beyond the range stop at its ends.
void LICoverSizeSlider::userSet(double value)
{
    const double before = doubleValue();
    m_raw = std::clamp(value, double(minimum()), double(maximum()));
    update();
    if (doubleValue() != before)
        emit userChangedValue(doubleValue());
}

void LICoverSizeSlider::bindToDefault(const QString &key)
{
    m_key = key;
    auto &defaults = platform::UserDefaults::standard();
    setShownValue(double(defaults.integerForKey(key)));
    // Later changes of the default go through setShownValue, which emits nothing, so a value
    // written by the connection below cannot come back as another user change.
    m_observation = defaults.observe(
        key, [this](const QString &k) { setShownValue(double(platform::UserDefaults::standard().integerForKey(k))); });
    connect(this, &LICoverSizeSlider::userChangedValue, this,
            [this](double v) { platform::UserDefaults::standard().setInteger(int64_t(v), m_key); });
}

QRectF LICoverSizeSlider::knobRect() const
{
    // At least 1, so that an empty range does not divide by zero.
    const double span = std::max(1, maximum() - minimum());
    // The 14 is the knob's 12 plus 1 free on either side. At width 120 the track is 106, and the
    // value 304, halfway from 96 to 512, puts the knob at 53 + 1 = 54.
    const double track = std::max(0.0, double(width()) - 14);
    const double x = (doubleValue() - minimum()) / span * track;
    return QRectF(std::clamp(x, 0.0, track) + 1, 2, 12, 12);
}

// The inverse of knobRect for the knob's centre, which is at x 7 when the knob is at the left end:
// at width 120, x 60 gives 96 + 53 / 106 × 416 = 304. The result may leave the range; userSet
// clamps it.
double LICoverSizeSlider::valueAt(double x) const
{
    const double track = std::max(1.0, double(width()) - 14);
    return minimum() + (x - 7) / track * (maximum() - minimum());
}

void LICoverSizeSlider::paint(QPainter &p)
{
    const QImage left = Images::named(QStringLiteral("metalSliderLeft"));
    const QImage middle = Images::named(QStringLiteral("metalSliderMiddle"));
    const QImage right = Images::named(QStringLiteral("metalSliderRight"));
    const double w = width();
    p.drawImage(QPointF(0, 5), left);
    // The middle is stretched between the two end pieces; a slider narrower than both gets width 0
    // here, not a negative one.
    p.drawImage(QRectF(left.width(), 5, std::max(0.0, w - left.width() - right.width()), middle.height()), middle);
    p.drawImage(QPointF(w - right.width(), 5), right);
    p.drawImage(
        knobRect(),
        Images::named(m_pressed ? QStringLiteral("metalSliderKnobActive") : QStringLiteral("metalSliderKnobInactive")));
}

void LICoverSizeSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p);
}

void LICoverSizeSlider::mousePressEvent(QMouseEvent *event)
{
    // The knob's centre jumps to the pointer on the press itself, and moves then follow while
    // m_pressed is set. Release only restores the idle knob, as the values were reported on the
    // way.
    m_pressed = true;
    userSet(valueAt(event->position().x()));
}

void LICoverSizeSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed)
        userSet(valueAt(event->position().x()));
}

void LICoverSizeSlider::mouseReleaseEvent(QMouseEvent *)
{
    m_pressed = false;
    update();
}

void LICoverSizeSlider::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Up)
        userSet(doubleValue() + 8);
    else if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Down)
        userSet(doubleValue() - 8);
    else
        QAbstractSlider::keyPressEvent(event);
}

// --- Header-look button ----------------------------------------------------------------------

void LISwitchingButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF f(rect());
    p.setClipRect(f);
    drawUprightYUp(p, height(), 0, 0, Images::named(QStringLiteral("header_middle_fill")),
                   QPainter::CompositionMode_Source);
    // Blended over the normal fill, not copied, so any transparent part of the pressed picture
    // shows the fill beneath.
    if (isChecked() || isDown())
        drawUprightYUp(p, height(), 0, 0, Images::named(QStringLiteral("header_middle_fill_down")));
    drawUprightYUp(p, height(), f.width() - 1, 0, Images::named(QStringLiteral("header_divider_line")));
    const QSizeF size = HeaderTextStyle::size(text());
    // This rectangle only sets the centre for the text. At 60 × 22 the centre is (29, 12.5), so a
    // text of 30 × 13 starts at (14, 6).
    const QRectF inner(-1, 2, f.width(), f.height() - 1);
    HeaderTextStyle::draw(p,
                          QRectF(std::floor(inner.center().x() - size.width() / 2),
                                 std::floor(inner.center().y() - size.height() / 2), size.width(), size.height()),
                          text(), isActiveWindow() ? 3 : 2);
}

// --- Border, filler, text field --------------------------------------------------------------

void VQBorderedMetalView::paint(QPainter &p)
{
    const QRectF b(0, 0, width(), height());
    const double top = b.height(), right = b.width();
    QRectF corner;
    const QWidget *win = window();
    // A window whose minimum and maximum sizes are equal cannot be resized, so corner stays empty
    // and the border is drawn whole.
    if (win && win->minimumSize() != win->maximumSize()) {
        // The window's bottom-right 25 × 25 square in this widget's coordinates. A pane that does
        // not reach it gets an empty intersection and also keeps its full border.
        const QPoint origin = mapFrom(win, QPoint(win->width() - 25, win->height() - 25));
        corner = platform::intersectionRect(QRectF(origin, QSizeF(25, 25)), QRectF(rect()));
    }
    p.save();
    if (!platform::isEmptyRect(corner)) {
        // Everything but the triangle below the line from (right, corner top) to (corner left, bottom).
        QPainterPath clip;
        clip.addRect(b);
        QPainterPath triangle;
        triangle.moveTo(right, corner.top());
        triangle.lineTo(right, b.height());
        triangle.lineTo(corner.left(), b.height());
        triangle.closeSubpath();
        p.setClipPath(clip.subtracted(triangle));
    }
    // Draws one border strip given in y-up coordinates. Darker strips go through
    // drawImagePlusDarker as a one-pixel picture; the others are added to the background, so white
    // at 0.15 raises each channel by 0.15 up to full white.
    const auto line = [&](const QRectF &yUp, QColor colour, bool darker) {
        const QRectF r = platform::flippedRect(yUp, b.height());
        if (darker) {
            QImage px(1, 1, QImage::Format_ARGB32_Premultiplied);
            px.fill(colour);
            platform::drawImagePlusDarker(p, r, px);
        } else {
            p.setCompositionMode(QPainter::CompositionMode_Plus);
            p.fillRect(r, colour);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    };
    // The outer ring: a darkened top edge and lightened sides and bottom. The strips stop one
    // pixel short of the corners, so no pixel is hit by two of them.
    line(QRectF(1, top - 1, b.width() - 2, 1), calibratedWhite(0.85), true);
    line(QRectF(0, 1, 1, b.height() - 2), calibratedWhite(1, 0.15), false);
    line(QRectF(right - 1, 1, 1, b.height() - 2), calibratedWhite(1, 0.15), false);
    line(QRectF(1, 0, b.width() - 2, 1), calibratedWhite(1, 0.2), false);
    // The inner ring, one pixel further in. The horizontal strips start at 2 because the vertical
    // ones cover the corners; an overlap would darken those pixels twice.
    for (const QRectF &r : {QRectF(2, top - 2, b.width() - 4, 1), QRectF(2, 1, b.width() - 4, 1),
                            QRectF(1, 1, 1, b.height() - 2), QRectF(right - 2, 1, 1, b.height() - 2)})
        line(r, calibratedWhite(0.7), true);
    p.restore();
    // Drawn after restore, because the clip above excludes the very triangle the diagonal goes
    // into.
    if (!platform::isEmptyRect(corner)) {
        const QImage diagonal = Images::named(QStringLiteral("diagonal"));
        drawUprightYUp(p, b.height(), right - diagonal.width(), 0, diagonal);
    }
}

void VQBorderedMetalView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p);
}

void FillView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

// A nil or null value empties the label; other values show their string form.
void VQMetalTextField::setObjectValue(const platform::Value &value)
{
    if (value.isString())
        setText(value.toString());
    else
        setText(value.isNilOrNull() ? QString() : value.toString());
}

// Replaces QLabel's own painting, so the text is one line from the top left of the contents
// rectangle, and the label's alignment, wrapping and rich text have no effect. The white copy one
// pixel lower comes first, to lie under the text.
void VQMetalTextField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF r = contentsRect();
    const QFontMetricsF fm(font());
    const QPointF base(r.x(), r.y() + fm.ascent());
    p.setFont(font());
    p.setPen(calibratedWhite(1.0));
    p.drawText(base + QPointF(0, 1), text());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(base, text());
}
