/*
 * Draws the small custom controls and handles their input. The painted widgets keep their drawing
 * in a paint method that takes the painter, and their paint events only open one on the widget and
 * call it. State such as the hover flag, the due day or the hint text changes through setters that
 * compare first and ask for a repaint on a real change. The two pop-ups derive title, arrow and
 * pill positions from the same font and picture widths, so those geometry methods must change
 * together. The menu button announces itself before it reads its menu, and the search field gets
 * its kept panel by installing a style of its own.
 */
#include "views/SmallControls.h"

#include "platform/appkit/Drawing.h"
#include "platform/appkit/Images.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainterPath>
#include <QIcon>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionButton>

#include <cmath>

namespace {

// Takes family and weight from the application's font and replaces the size alone.
QFont systemFont(double pixelSize)
{
    QFont f = QApplication::font();
    // Qt takes whole pixels here, so 13.7 becomes 13. A font set in points reports a pixel size of
    // -1, which is why the callers pass 13 in that case.
    f.setPixelSize(int(pixelSize));
    return f;
}

}  // namespace

// ---- MenuButton -------------------------------------------------------------------------------

MenuButton::MenuButton(QWidget *parent) : QPushButton(parent)
{
    setFlat(true);
}

// The menu opens on the press, not on the release. The base never sees that press, so the button
// gets no down state and emits no click for it. Other mouse buttons keep the base's handling.
void MenuButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QPushButton::mousePressEvent(event);
        return;
    }
    popUp();
}

void MenuButton::keyPressEvent(QKeyEvent *event)
{
    // From the keyboard too the owner fills the menu first; the push button's own menu handling
    // would show it as it stands.
    const int key = event->key();
    // Auto-repeated presses are passed to the base, so a key held down cannot reopen the menu here
    // as soon as it has closed.
    if (isEnabled() && !event->isAutoRepeat() &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down)) {
        event->accept();
        popUp();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// The order matters: menu() is read after the post, so a menu that an observer installs or refills
// in answer to the notification is the one shown.
void MenuButton::popUp()
{
    platform::guarded(
        [&] { platform::NotificationCenter::defaultCenter().post(LIPopUpButtonWillPopUpNotification, this); });
    // Set before the menu runs, because execMenu blocks and the sunken bevel is painted by the
    // menu's own event loop. Without a menu the flag is set and cleared in one go and is not seen.
    m_isHighlighted = true;
    update();
    if (QMenu *m = menu())
        execMenu(m, mapToGlobal(QPoint(0, height())));
    m_isHighlighted = false;
    update();
}

// The chosen action is not passed back; the choice reaches its owner through the action's own
// signal. Being virtual, this is the place to replace the blocking call.
void MenuButton::execMenu(QMenu *menu, const QPoint &globalPos)
{
    menu->exec(globalPos);
}

void MenuButton::paint(QPainter &p, const QRectF &dirty)
{
    QStyleOptionButton option;
    // initFrom fills in rectangle, palette and state but knows nothing of buttons, so text and
    // features are set by hand. With the features empty, the style adds no menu arrow of its own.
    option.initFrom(this);
    option.text.clear();
    option.features = QStyleOptionButton::None;
    if (m_isHighlighted)
        option.state |= QStyle::State_Sunken;
    else
        option.state |= QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
    const QImage action = platform::Images::named(QStringLiteral("action"));
    if (action.isNull())
        return;
    // The picture's part under the dirty area, at the same place: it is drawn from the origin.
    const QRectF area = dirty.intersected(QRectF(QPointF(0, 0), QSizeF(action.size())));
    // A dirty area of (10, 0, 30, 30) over a 20 by 16 picture leaves (10, 0, 10, 16). One that
    // misses the picture leaves nothing to draw.
    if (area.isEmpty())
        return;
    p.save();
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    p.drawImage(area, action, area);
    p.restore();
}

void MenuButton::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    paint(p, event->rect());
}

// ---- TexturedButton ---------------------------------------------------------------------------

TexturedButton::TexturedButton(QWidget *parent) : QPushButton(parent) {}

// The alternate needs a checkable button, the checked state and a picture of its own. A checked
// button without an alternate goes on showing the normal one, which may itself be null.
QImage TexturedButton::shownImage() const
{
    if (isCheckable() && isChecked() && !m_alternate.isNull())
        return m_alternate;
    return m_image;
}

void TexturedButton::paint(QPainter &p, const QRectF &dirty)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // The icon is taken out so that the style does not draw one as well; bevel and text remain the
    // style's.
    option.icon = QIcon();
    style()->drawControl(QStyle::CE_PushButton, &option, &p, this);
    const QImage picture = shownImage();
    if (picture.isNull())
        return;
    // Centred in the area being redrawn, as the drawing is asked for the whole button.
    const double x = std::round(dirty.width() / 2 - picture.width() / 2.0);
    // Rounding keeps the picture on whole units: a height of 25 and a picture 16 high give 12.5 -
    // 8 = 4.5, drawn at 5. A picture larger than the button gets a negative offset and overhangs
    // both sides.
    const double y = std::round(dirty.height() / 2 - picture.height() / 2.0);
    p.save();
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    p.drawImage(QPointF(dirty.x() + x, dirty.y() + y), picture);
    p.restore();
}

// Passes the whole rectangle instead of the event's: paint() centres in what it is given, so a
// partial area would shift the picture.
void TexturedButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, rect());
}

// ---- LIOutBadgeView ---------------------------------------------------------------------------

LIOutBadgeView::LIOutBadgeView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Nothing is erased behind the ribbon, so the cover stays visible outside the band.
    setAttribute(Qt::WA_NoSystemBackground);
}

LIOutBadgeView::~LIOutBadgeView()
{
    // The observer's callback captures this, so the observation is ended while the members it
    // reads still exist.
    unbind(QStringLiteral("dueDate"));
}

// Replaces an earlier binding, but a null container returns before that and leaves the earlier one
// in place. The container is held by a shared pointer until unbind.
void LIOutBadgeView::bind(const QString &binding, const std::shared_ptr<platform::Object> &container,
                          const QString &keyPath)
{
    if (binding != QStringLiteral("dueDate") || !container)
        return;
    unbind(binding);
    // Container and key path are stored before observing starts, because the callback reads both
    // of them.
    m_loanContainer = container;
    m_loanKeyPath = keyPath;
    m_observation =
        platform::observe(container, keyPath, platform::ObservingOption::New, [this](const platform::Change &) {
            if (m_loanContainer)
                setDueDate(m_loanContainer->valueForKeyPath(m_loanKeyPath));
        });
    // Only later changes are asked for above, so the value already there is fetched once by hand.
    setDueDate(container->valueForKeyPath(keyPath));
}

// Does nothing without a bound container, so a second call is harmless and a date given directly
// to setDueDate stays. Otherwise the observation ends first, then the container is let go, and the
// empty value takes the ribbon away.
void LIOutBadgeView::unbind(const QString &binding)
{
    if (binding != QStringLiteral("dueDate") || !m_loanContainer)
        return;
    m_observation = platform::Observation();
    m_loanContainer.reset();
    m_loanKeyPath.clear();
    setDueDate(platform::Value());
}

void LIOutBadgeView::setDueDate(const platform::Value &value)
{
    std::optional<double> date;
    if (value.isDate())
        date = value.dateValue();
    // An empty date maps to an empty day number, so going from no date to no date also counts as
    // unchanged.
    const auto day = [](const std::optional<double> &d) {
        return d ? std::optional<qint64>(platform::localDayNumber(*d)) : std::nullopt;
    };
    // Moving from 9:00 to 17:00 on the same local day returns here, and dueDate() keeps giving the
    // 9:00 moment.
    if (day(date) == day(m_dueDate))
        return;
    m_dueDate = date;
    ++m_redraws;
    update();
}

// Compares whole local days: due today is not late, due yesterday is. The present day is read at
// each call, and no date means not late.
bool LIOutBadgeView::isLate() const
{
    return m_dueDate &&
        platform::localDayNumber(*m_dueDate) < platform::localDayNumber(platform::RunLoop::main().now());
}

void LIOutBadgeView::paint(QPainter &p, const QRectF &)
{
    if (!m_dueDate)
        return;
    const double w = width(), h = height();
    const bool late = isLate();
    const QColor colour = late ? QColor::fromRgbF(1, 0, 0) : QColor::fromRgbF(1, 0.823f, 0);
    const QString text = platform::localizedString(late ? QStringLiteral("Late!") : QStringLiteral("Out"));
    // Font and metrics are both made for the painter's device, so the measured height fits the
    // text as drawn there.
    const QFont font = platform::helveticaFont(12, true, p.device());
    const QFontMetricsF metrics(font, p.device());
    const double th = metrics.height();

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // −45° in the y-up frame is clockwise on the screen, which is +45° in Qt's y-down frame.
    p.translate(w / 2, h / 2);
    p.rotate(45);
    p.translate(-w / 2, -h / 2);
    // The band's bottom lies 0.75 h above the bottom edge; it is 20 high and reaches upwards.
    const double bandBottom = h - 0.75 * h;
    // In a 100 by 100 view bandBottom is 25 and the band covers y 5 to 25. The turn carries its
    // middle from (50, 15) to about (75, 25), across the top right corner, and the length of 300
    // runs past both edges.
    const QRectF band(-w, bandBottom - 20, 3 * w, 20);
    p.fillRect(band, colour);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(-w, band.y() + (20 - th) / 2, 3 * w, th), Qt::AlignHCenter | Qt::AlignTop, text);
    p.restore();
}

void LIOutBadgeView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    paint(p, event->rect());
}

// ---- LIGrayBoxTextView ------------------------------------------------------------------------

namespace {

QColor grayBoxGrey()
{
    return QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f);
}

QFont grayBoxFont()
{
    return platform::helveticaFont(10);
}

}  // namespace

LIGrayBoxTextView::LIGrayBoxTextView(QWidget *parent) : QWidget(parent) {}

void LIGrayBoxTextView::setStringValue(const QString &string)
{
    if (string == m_string)
        return;
    m_string = string;
    // The widget is resized before the repaint is asked for. The update is still needed, since a
    // new text of the same size causes no resize.
    sizeToFit();
    update();
}

// Line breaks in the text count as lines. The 12 added is the inset of 6 on each side that paint()
// takes off again; a text 80.2 wide gives 92.2, rounded up to 93 so nothing is cut.
void LIGrayBoxTextView::sizeToFit()
{
    const QFontMetricsF fm(grayBoxFont());
    const QSizeF text = fm.size(0, m_string);
    resize(int(std::ceil(text.width() + 12)), int(std::ceil(text.height() + 12)));
}

void LIGrayBoxTextView::paint(QPainter &p, const QRectF &)
{
    p.save();
    p.setPen(QPen(grayBoxGrey(), 1));
    p.setBrush(Qt::NoBrush);
    // A pen 1 wide is centred on its path, so the half-unit inset makes the frame fill whole
    // pixels just inside the edge.
    p.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
    p.setFont(grayBoxFont());
    const QRectF inner = QRectF(rect()).adjusted(6, 6, -6, -6);
    // The origin is rounded for crisp glyphs, and the extra 1 in width and height makes up for
    // what that rounding may take.
    p.drawText(QRectF(std::round(inner.x()), std::round(inner.y()), inner.width() + 1, inner.height() + 1),
               Qt::AlignLeft | Qt::AlignTop, m_string);
    p.restore();
}

void LIGrayBoxTextView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    paint(p, event->rect());
}

// ---- LICheckoutPopUpButton --------------------------------------------------------------------

LICheckoutPopUpButton::LICheckoutPopUpButton(QWidget *parent) : QComboBox(parent) {}

// Lays out 10 of margin, the title, a gap of 4 and the arrow. With a width of 120 and an arrow 8
// wide, room is 98: a title of 60 puts the arrow at 74, while one of 130 is shortened and puts it
// at 108. Too narrow a control gives room 0, not a negative width.
LICheckoutPopUpButton::Geometry LICheckoutPopUpButton::geometry() const
{
    const QFontMetricsF fm(systemFont(font().pixelSize() > 0 ? font().pixelSize() : 13));
    const QString title = currentText();
    const double tw = fm.horizontalAdvance(title), th = fm.height();
    const QImage arrow = platform::Images::named(QStringLiteral("normalCheckoutArrow"));
    const double aw = arrow.width(), ah = arrow.height();
    const double W = width(), H = height();
    const double room = std::floor(std::max(0.0, W - 10 - 4 - aw));
    Geometry g;
    const double y = (H - th) / 2 + 2;
    g.title = QRectF(10, y, room, th);
    g.shownTitle = fm.elidedText(title, Qt::ElideRight, room);
    // The y value is the arrow's lower edge, hence the added height: 24 high with an arrow of 8
    // gives 8 + 1 + 8 = 17.
    g.arrow = QPointF(tw > room ? 10 + room : 10 + tw + 4, (H - ah) / 2 + 1 + ah);
    return g;
}

// The style's combo box drawing is not called, so title and arrow are all that appears. The red
// pass must come second: it covers the white one except for the edge that shows above it.
void LICheckoutPopUpButton::paint(QPainter &p, const QRectF &)
{
    const Geometry g = geometry();
    p.save();
    p.setFont(systemFont(font().pixelSize() > 0 ? font().pixelSize() : 13));
    p.setPen(Qt::white);
    p.drawText(g.title, Qt::AlignLeft | Qt::AlignTop, g.shownTitle);
    p.setPen(QColor::fromRgbF(0.50588f, 0, 0, 1));
    p.drawText(g.title.translated(0, 1), Qt::AlignLeft | Qt::AlignTop, g.shownTitle);
    platform::compositeImageToPoint(p, platform::Images::named(QStringLiteral("normalCheckoutArrow")), g.arrow, true);
    p.restore();
}

void LICheckoutPopUpButton::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    paint(p, event->rect());
}

// ---- LICountryPickerPopUpButton ---------------------------------------------------------------

namespace {

const QImage &popUpArrows(bool highlighted)
{
    // Made once at first use; the pop-up cannot be drawn without them.
    static const QImage normal = [] {
        QImage i = platform::Images::named(QStringLiteral("popUpArrows"));
        VQ_ASSERT(!i.isNull(), "could not find image popUpArrows");
        return i;
    }();
    if (!highlighted)
        return normal;
    // Loaded at the first highlighted request, separately from the normal picture. Both are
    // static, so the returned references stay valid.
    static const QImage over = [] {
        QImage i = platform::Images::named(QStringLiteral("popUpArrowsHighlighted"));
        VQ_ASSERT(!i.isNull(), "could not find image popUpArrowsHighlighted");
        return i;
    }();
    return over;
}

constexpr double kFlagSide = 16;

}  // namespace

LICountryPickerPopUpButton::LICountryPickerPopUpButton(QWidget *parent) : QComboBox(parent)
{
    // Without tracking, move events arrive only while a button is held, and mouseMoveEvent could
    // not follow the hover.
    setMouseTracking(true);
    setIconSize(QSize(int(kFlagSide), int(kFlagSide)));
}

// The geometry methods measure this picture, so a highlighted one of another width would move
// title limit, pill and arrow on hover.
QImage LICountryPickerPopUpButton::arrowImage() const
{
    return popUpArrows(m_mouseIsOver);
}

QRectF LICountryPickerPopUpButton::imageRectForBounds(const QRectF &bounds) const
{
    // The flag at the left, centred vertically, then moved 1 down.
    return QRectF(bounds.x() + 4, bounds.y() + (bounds.height() - kFlagSide) / 2 + 1, kFlagSide, kFlagSide);
}

// From bounds starting at 0 the title begins at 4 + 16 + 2 = 22, behind the flag, and runs to the
// right edge.
QRectF LICountryPickerPopUpButton::ordinaryTitleRect(const QRectF &bounds) const
{
    const double lineHeight = QFontMetricsF(font()).height();
    const double x = bounds.x() + 4 + kFlagSide + 2;
    return QRectF(x, bounds.y() + (bounds.height() - lineHeight) / 2, bounds.right() - x, lineHeight);
}

// With bounds 200 wide and an arrow of 8 the title starts at 25 and may reach 178. A text of 100
// keeps its width of 104; one of 180 is cut to 153. Bounds too narrow for any title give width 0.
QRectF LICountryPickerPopUpButton::titleRectForBounds(const QRectF &bounds) const
{
    const QRectF t = ordinaryTitleRect(bounds);
    QRectF r(t.x() + 3, t.y() - 1, QFontMetricsF(font()).horizontalAdvance(currentText()) + 4, t.height());
    // A title that would push the pill and its arrow past the right edge is cut so both still
    // fit inside the bounds; a fitting title keeps its natural width.
    const double limit = bounds.right() - arrowImage().width() - 14;
    if (r.right() > limit)
        r.setWidth(std::max(0.0, limit - r.x()));
    return r;
}

QString LICountryPickerPopUpButton::shownTitle(const QRectF &bounds) const
{
    const QRectF t = titleRectForBounds(bounds);
    return QFontMetricsF(font()).elidedText(currentText(), Qt::ElideRight, t.width());
}

// The 14 beyond the arrow is the same 14 that limits the title, so a cut title ending at 178 gives
// a pill of 178 + 8 + 14 = 200, just the full bounds.
QRectF LICountryPickerPopUpButton::backgroundRectForBounds(const QRectF &bounds) const
{
    const QRectF t = titleRectForBounds(bounds);
    const double bw = (t.right() - bounds.x()) + arrowImage().width() + 14;
    return QRectF(bounds.x(), bounds.y(), bw, bounds.height());
}

// The arrow ends 10 before the pill's right end, which leaves 4 between it and the title.
QPointF LICountryPickerPopUpButton::arrowOriginForBounds(const QRectF &bounds) const
{
    const QImage arrow = arrowImage();
    const double bw = backgroundRectForBounds(bounds).width();
    return QPointF(std::round(bounds.x() + bw - arrow.width() - 10),
                   std::round(bounds.y() + bounds.height() / 2 - arrow.height() / 2.0));
}

void LICountryPickerPopUpButton::paint(QPainter &p, const QRectF &)
{
    const QRectF bounds = rect();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A disabled control gets neither pill nor arrows. The pill is filled first because arrows,
    // flag and title lie on top of it.
    if (isEnabled()) {
        if (m_mouseIsOver) {
            QPainterPath pill;
            pill.addRoundedRect(backgroundRectForBounds(bounds), 10.5, 10.5);
            p.fillPath(pill, QColor::fromRgbF(0.3f, 0.3f, 0.3f, 0.5f));
        }
        p.drawImage(arrowOriginForBounds(bounds), arrowImage());
    }
    // With no current entry the index is -1 and the icon is null, so no flag is drawn.
    const QIcon flag = itemIcon(currentIndex());
    if (!flag.isNull())
        flag.paint(&p, imageRectForBounds(bounds).toAlignedRect(), Qt::AlignCenter,
                   isEnabled() ? QIcon::Normal : QIcon::Disabled);
    // Disabled is tested before hover, so a disabled control keeps its dimmed text under the
    // pointer.
    const QColor text = !isEnabled() ? palette().color(QPalette::Disabled, QPalette::ButtonText)
        : m_mouseIsOver              ? QColor(Qt::white)
                                     : palette().color(QPalette::Active, QPalette::ButtonText);
    p.setPen(text);
    p.setFont(font());
    p.drawText(titleRectForBounds(bounds), Qt::AlignLeft | Qt::AlignVCenter, shownTitle(bounds));
    p.restore();
}

// Called for each mouse move, so it repaints only when the pointer crosses the edge.
void LICountryPickerPopUpButton::setMouseIsOver(bool over)
{
    if (over == m_mouseIsOver)
        return;
    m_mouseIsOver = over;
    update();
}

void LICountryPickerPopUpButton::enterEvent(QEnterEvent *event)
{
    setMouseIsOver(rect().contains(event->position().toPoint()));
    QComboBox::enterEvent(event);
}

void LICountryPickerPopUpButton::leaveEvent(QEvent *event)
{
    setMouseIsOver(false);
    QComboBox::leaveEvent(event);
}

void LICountryPickerPopUpButton::mouseMoveEvent(QMouseEvent *event)
{
    // Hover from the event's position: the pointer may move in without an enter event (tests).
    setMouseIsOver(QRectF(rect()).contains(event->position()));
    QComboBox::mouseMoveEvent(event);
}

void LICountryPickerPopUpButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ParentChange)
        update();
    QComboBox::changeEvent(event);
}

void LICountryPickerPopUpButton::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    paint(p, event->rect());
}

// ---- LISearchField ------------------------------------------------------------------------------

namespace {

// The application's style, but for a line edit's panel, which is drawn once into a picture and
// then copied. Everything else, the panel's frame drawn inside the picture included, goes to the
// application's style as it is.
class KeptPanelStyle : public QProxyStyle {
public:
    // A style of its own of the application's kind, which the field's panel is drawn in.
    KeptPanelStyle() : QProxyStyle(QApplication::style()->name()) {}

    mutable int makes = 0;

    // Draws the panel into the picture when its look has changed, then copies the picture to the
    // painter. Only the latest look is kept: gaining focus and losing it again makes two pictures.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        // m_drawing sends a panel request made during the picture's own drawing to the base
        // instead of starting another picture. An empty rectangle would give a null picture, so it
        // is passed on too.
        if (element != PE_PanelLineEdit || !frame || m_drawing || option->rect.isEmpty()) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        // The key holds the size but not the position, so a panel that merely moves reuses its
        // picture.
        const Key key{option->rect.size(), option->state,   option->palette.cacheKey(), frame->lineWidth,
                      frame->midLineWidth, frame->features, option->direction,          ratio};
        if (!(key == m_key) || m_picture.isNull()) {
            m_key = key;
            // Made in device pixels: 200 by 30 at ratio 2 is an image of 400 by 60, which the
            // ratio set next makes count as 200 by 30 again. A new image's content is undefined,
            // hence the transparent fill.
            m_picture = QImage((QSizeF(option->rect.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            m_picture.setDevicePixelRatio(ratio);
            m_picture.fill(Qt::transparent);
            QPainter p(&m_picture);
            // Shifts the panel's top left corner to the picture's origin; the copy below puts it
            // back.
            p.translate(-option->rect.topLeft());
            m_drawing = true;
            QProxyStyle::drawPrimitive(element, option, &p, widget);
            m_drawing = false;
            ++makes;
        }
        painter->drawImage(option->rect.topLeft(), m_picture);
    }

private:
    struct Key {
        QSize size;
        QStyle::State state;
        qint64 palette = 0;
        int lineWidth = 0, midLineWidth = 0;
        QStyleOptionFrame::FrameFeatures features;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        qreal ratio = 0;
        bool operator==(const Key &) const = default;
    };
    mutable Key m_key;
    mutable QImage m_picture;
    mutable bool m_drawing = false;
};

}  // namespace

LISearchField::LISearchField(QWidget *parent) : QLineEdit(parent)
{
    auto *style = new KeptPanelStyle;
    // setStyle does not take ownership, so the field becomes the parent and deletes the style with
    // itself.
    style->setParent(this);
    setStyle(style);
}

// Gives 0 when another style has been put in place of the kept one.
int LISearchField::panelPictureMakes() const
{
    const auto *kept = dynamic_cast<const KeptPanelStyle *>(style());
    return kept ? kept->makes : 0;
}
