/*
 * Paints two kinds of small button and turns a click on either into a delayed triggered signal.
 * Qt's clicked goes to sendLater, which ends editing in the window at once and queues the signal
 * on the main run loop. Both buttons keep a hover flag, set by enter, leave and hide events, and
 * combine it with the pressed state when painting. One is drawn from paths by a static function;
 * the other finds its picture names and tool tip in a table by kind and gets the image from
 * VQDetailImage.
 */
#include "details/VQDetailButtons.h"

#include "details/VQDetailControls.h"
#include "details/VQDetailFieldsHoldingView.h"
#include "platform/appkit/Drawing.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

// The queued call can outlive the button, and emitFn reaches it through a bare this, so the
// QPointer is tested first: a button deleted while the call waits sends nothing.
void sendLater(QAbstractButton *button, std::function<void()> emitFn)
{
    // The edit is stored before anything else happens.
    VQEndEditing(button->window());
    QPointer<QAbstractButton> self = button;
    platform::RunLoop::main().later([self, emitFn] {
        if (self)
            emitFn();
    });
}

QColor white(double w)
{
    return QColor::fromRgbF(float(w), float(w), float(w));
}

struct LookNames {
    const char *normal, *pressed, *over, *toolTip;
};

const LookNames &namesOf(VQDetailLinkToWebButton::Kind kind)
{
    // Indexed by the value of Kind, so the rows must keep the order of the enumerators: Buy is 3
    // and finds the fourth row. A new kind needs its row at the same position.
    static const LookNames names[] = {
        {"arrow", "arrowdown", "arrowover", "Open page on Amazon on this item."},
        {"plus", "plusdown", "plusover", "Click if this is the correct item."},
        {"plusoption", "plusoptiondown", "plusoptionover", "Click if you already own this item."},
        {"buy", "buydown", "buyover", "Click to purchase this item from Amazon."},
        {"jump", "jumpdown", "jumpover", "Click to find this item in your library."},
    };
    return names[int(kind)];
}

}  // namespace

// --- Arrow button --------------------------------------------------------------------------------

VQDetailArrowButton::VQDetailArrowButton(QWidget *parent) : QAbstractButton(parent)
{
    setGeometry(0, 0, 108, 19);
    setAttribute(Qt::WA_Hover);
    // A click does not take the keyboard focus, so it ends no edit through a focus change;
    // sendLater has to do that itself.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { sendLater(this, [this] { emit triggered(); }); });
}

VQDetailArrowButton::VQDetailArrowButton(const QString &title, QWidget *parent) : VQDetailArrowButton(parent)
{
    setText(title);
}

void VQDetailArrowButton::setArrowLeft(bool left)
{
    m_arrowLeft = left;
    update();
}

void VQDetailArrowButton::setMouseIsInside(bool inside)
{
    if (m_mouseInside == inside)
        return;
    m_mouseInside = inside;
    update();
}

// Leaves one pixel free at each side and three at the bottom, where the shadow falls. A 108 × 19
// frame at the origin gives an area from x 1 to 107, 16 high, with the cap from 90 to 107.
QRectF VQDetailArrowButton::capRect(const QRectF &f)
{
    const QRectF d(f.x() + 1, f.y(), f.width() - 2, f.height() - 3);
    return QRectF(d.right() - 17, d.y(), 17, d.height());
}

// Must use the same insets as capRect. In the 108 wide frame the body runs from 1 to 89, one pixel
// short of the cap. For frames narrower than 20 the width is held at zero.
QRectF VQDetailArrowButton::bodyRect(const QRectF &f)
{
    const QRectF d(f.x() + 1, f.y(), f.width() - 2, f.height() - 3);
    return QRectF(d.x(), d.y(), std::max(0.0, d.width() - 18), d.height());
}

void VQDetailArrowButton::drawButton(QPainter &p, const QRectF &frame, const QString &title, Look look, bool arrowLeft)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF cap = capRect(frame), body = bodyRect(frame);
    // Cap: square on the left, round on the right. Body: round on the left, square on the right.
    QPainterPath capPath;
    {
        const double r = cap.height() * 0.5;
        capPath.moveTo(cap.left(), cap.top());
        capPath.lineTo(cap.right() - r, cap.top());
        // Qt counts angles anticlockwise from three o'clock, so -180 from the top goes round by
        // the right edge; the body's +180 goes round by the left.
        capPath.arcTo(QRectF(cap.right() - 2 * r, cap.top(), 2 * r, 2 * r), 90, -180);
        capPath.lineTo(cap.left(), cap.bottom());
        capPath.closeSubpath();
    }
    QPainterPath bodyPath;
    {
        const double r = body.height() * 0.5;
        bodyPath.moveTo(body.right(), body.top());
        bodyPath.lineTo(body.left() + r, body.top());
        bodyPath.arcTo(QRectF(body.left(), body.top(), 2 * r, 2 * r), 90, 180);
        bodyPath.lineTo(body.right(), body.bottom());
        bodyPath.closeSubpath();
    }
    QColor capColor, bodyColor;
    switch (look) {
    case Look::Disabled:
        capColor = bodyColor = white(0.9);
        break;
    case Look::Pressed:
        capColor = QColor::fromRgbF(0.1961f, 0.3804f, 0.6863f);
        bodyColor = QColor::fromRgbF(0.2863f, 0.4784f, 0.7608f);
        break;
    case Look::MouseInside:
        capColor = QColor::fromRgbF(0.2196f, 0.4667f, 0.8353f);
        bodyColor = QColor::fromRgbF(0.3412f, 0.5725f, 0.9333f);
        break;
    case Look::Normal:
        capColor = white(0.5);
        bodyColor = white(0.6);
        break;
    }
    if (look != Look::Disabled) {
        // The shadow: black at 0.15, one pixel down, lightly blurred.
        const QRect bounds = (capPath.boundingRect() | bodyPath.boundingRect()).toAlignedRect();
        // Both shapes go into one image and so cast one joint shadow. The inner scope ends the
        // painter before the image is used.
        QImage silhouette(bounds.size(), QImage::Format_ARGB32_Premultiplied);
        silhouette.fill(Qt::transparent);
        {
            QPainter sp(&silhouette);
            sp.setRenderHint(QPainter::Antialiasing);
            sp.translate(-bounds.topLeft());
            sp.fillPath(capPath, Qt::black);
            sp.fillPath(bodyPath, Qt::black);
        }
        platform::Shadow shadow;
        shadow.offset = QPointF(0, -1);
        shadow.blurRadius = 1.4;
        shadow.color = QColor::fromRgbF(0, 0, 0, 0.15f);
        platform::drawShadowForImage(p, QRectF(bounds), silhouette, shadow);
    }
    // Filled after the shadow, which would otherwise lie over the colours.
    p.fillPath(capPath, capColor);
    p.fillPath(bodyPath, bodyColor);
    // The arrow.
    const double cx = cap.x(), cw = cap.width(), ch = cap.height(), t = cap.y() - 0.5;
    QPolygonF arrow;
    // Seven corners, from the tip round head and shaft; the head takes three fifths of the cap's
    // height, the shaft one fifth. With the cap at 90 and 17 wide, the right arrow has its tip at
    // 102 and its tail at 93; the left one swaps these.
    if (!arrowLeft)
        arrow << QPointF(cx + cw - 5, t + ch / 2) << QPointF(cx + cw - 9.5, t + ch / 5)
              << QPointF(cx + cw - 9.5, t + 2 * ch / 5) << QPointF(cx + 3, t + 2 * ch / 5)
              << QPointF(cx + 3, t + 3 * ch / 5) << QPointF(cx + cw - 9.5, t + 3 * ch / 5)
              << QPointF(cx + cw - 9.5, t + 4 * ch / 5);
    else
        arrow << QPointF(cx + 3, t + ch / 2) << QPointF(cx + 7.5, t + ch / 5) << QPointF(cx + 7.5, t + 2 * ch / 5)
              << QPointF(cx + cw - 5, t + 2 * ch / 5) << QPointF(cx + cw - 5, t + 3 * ch / 5)
              << QPointF(cx + 7.5, t + 3 * ch / 5) << QPointF(cx + 7.5, t + 4 * ch / 5);
    QPainterPath arrowPath;
    arrowPath.addPolygon(arrow);
    arrowPath.closeSubpath();
    p.fillPath(arrowPath, Qt::white);
    // The title, centred in the body.
    const QFont font = platform::helveticaFont(10, true);
    p.setFont(font);
    p.setPen(Qt::white);
    const double th = QFontMetricsF(font).height();
    p.drawText(QRectF(body.x(), body.y() + (body.height() - th) * 0.5, body.width(), th), Qt::AlignHCenter, title);
    p.restore();
}

void VQDetailArrowButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The order decides: a disabled button shows neither press nor hover, and a press hides the
    // hover look.
    const Look look = !isEnabled() ? Look::Disabled
        : isDown()                 ? Look::Pressed
        : m_mouseInside            ? Look::MouseInside
                                   : Look::Normal;
    drawButton(p, QRectF(rect()), text(), look, m_arrowLeft);
}

void VQDetailArrowButton::enterEvent(QEnterEvent *)
{
    setMouseIsInside(true);
}
void VQDetailArrowButton::leaveEvent(QEvent *)
{
    setMouseIsInside(false);
}
// A button hidden under the pointer could otherwise come back in the hover look.
void VQDetailArrowButton::hideEvent(QHideEvent *)
{
    setMouseIsInside(false);
}

// Without this override QWidget would pass the second press on to mousePressEvent, and its release
// would click again.
void VQDetailArrowButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Multiple clicks are ignored: a double click looks up or opens a page once.
    event->accept();
}

// --- Link button ---------------------------------------------------------------------------------

VQDetailLinkToWebButton::VQDetailLinkToWebButton(QWidget *parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setLook(Kind::Arrow);
    resize(VQDetailImage(QStringLiteral("arrow")).size());
    connect(this, &QAbstractButton::clicked, this, [this] { sendLater(this, [this] { emit triggered(); }); });
}

VQDetailLinkToWebButton *VQDetailLinkToWebButton::initAsPlus(QWidget *parent)
{
    // setAsPlus changes kind and tool tip but not the size, so the size is set here. With no
    // parent the caller owns the button.
    auto *b = new VQDetailLinkToWebButton(parent);
    b->resize(VQDetailImage(QStringLiteral("plus")).size());
    b->setAsPlus();
    return b;
}

QSize VQDetailLinkToWebButton::sizeHint() const
{
    return VQDetailImage(QString::fromLatin1(namesOf(m_kind).normal)).size();
}

void VQDetailLinkToWebButton::setLook(Kind kind)
{
    m_kind = kind;
    setToolTip(platform::localizedString(QString::fromLatin1(namesOf(kind).toolTip)));
    update();
}

// A press wins over hover: Buy gives "buydown" while held, else "buyover" or "buy". A disabled
// button has no picture of its own.
QString VQDetailLinkToWebButton::shownImageName() const
{
    const LookNames &n = namesOf(m_kind);
    if (isDown())
        return QString::fromLatin1(n.pressed);
    return QString::fromLatin1(m_mouseInside ? n.over : n.normal);
}

void VQDetailLinkToWebButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(QPoint(0, 0), VQDetailImage(shownImageName()));
}

void VQDetailLinkToWebButton::enterEvent(QEnterEvent *)
{
    m_mouseInside = true;
    update();
}

void VQDetailLinkToWebButton::leaveEvent(QEvent *)
{
    m_mouseInside = false;
    update();
}

void VQDetailLinkToWebButton::hideEvent(QHideEvent *)
{
    m_mouseInside = false;
}

void VQDetailLinkToWebButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();  // multiple clicks are ignored, as for the arrow button
}
