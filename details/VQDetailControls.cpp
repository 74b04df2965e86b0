/*
 * Draws the small views of a detail row and connects them to data in different ways. The label
 * reads hover and menu from its row and reports the mouse back to it. The read-only text and the
 * rating are fed through setBoundValue, and the rating tells its binding of an edit on mouse
 * release. The last class does its own binding: it observes an object, pulls the value on each
 * change and writes through setObjectValue, with a flag that keeps a pulled value from being
 * written back.
 */
#include "details/VQDetailControls.h"

#include "details/VQDetailFieldsHoldingView.h"
#include "details/VQDetailTextField.h"
#include "platform/appkit/Formatter.h"
#include "platform/appkit/ObjectController.h"
#include "platform/foundation/Exception.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

using platform::Value;

// --- Label ---------------------------------------------------------------------------------------

VQLabelTextField::VQLabelTextField(QWidget *parent) : QWidget(parent)
{
    m_font = VQDetailFieldsHoldingView::defaultFont();
    m_color = VQDetailFieldDescription::nonEditingLabelTextGrayColor();
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover, true);
}

void VQLabelTextField::setText(const QString &text)
{
    m_text = text;
    update();
}

void VQLabelTextField::setTextColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

int VQLabelTextField::gearStripWidth() const
{
    return VQDetailImage(QStringLiteral("gear")).width() + 1;
}

// The offset o is the space above the centred gear, and paintEvent uses it again as the gear's
// left inset. With a line height of 13, a 9 × 9 gear and text 50 wide, h is 14, o is 2 and the
// width 62: the gear covers 2 to 11 and the right-aligned text starts at 12.
void VQLabelTextField::sizeToFit()
{
    const QFontMetricsF fm(m_font);
    const int h = int(std::ceil(fm.height())) + 1;
    const int gearH = VQDetailImage(QStringLiteral("gear")).height();
    const int o = std::max(0, (h - gearH) / 2);
    resize(int(std::ceil(fm.horizontalAdvance(m_text))) + gearStripWidth() + o, h);
}

bool VQLabelTextField::hasPopUpMenu() const
{
    return m_row && m_row->detailFieldsHoldingView()->hasPopUpMenuForKeyPath(m_row->keyPath());
}

void VQLabelTextField::paintEvent(QPaintEvent *)
{
    // Menu and hover are part of the compared state because they come from the row and can change
    // with no setter called here.
    const Drawn now{
        m_text, m_font, m_color, size(), devicePixelRatioF(), hasPopUpMenu(), m_row && m_row->isMouseInside()};
    if ((now.size * now.scale).isEmpty())
        return;
    if (!(now == m_drawn) || m_picture.isNull()) {
        // Allocated in device pixels: 62 × 14 at scale 2 takes 124 × 28. The ratio is set before
        // the painter opens, so the drawing below works in the widget's own coordinates.
        m_picture = QImage(now.size * now.scale, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(now.scale);
        m_picture.fill(Qt::transparent);
        QPainter p(&m_picture);
        const QImage gear = VQDetailImage(now.hover ? QStringLiteral("gearover") : QStringLiteral("gear"));
        const int strip = gear.width() + 1;
        if (now.menu) {
            const int o = std::max(0, (height() - gear.height()) / 2);
            p.drawImage(QPoint(o, (height() - gear.height()) / 2), gear);
        }
        p.setFont(m_font);
        p.setPen(now.menu && now.hover ? QColor(Qt::white) : m_color);
        p.drawText(QRect(strip, 0, width() - strip, height()), Qt::AlignRight | Qt::AlignTop, m_text);
        m_drawn = now;
    }
    QPainter p(this);
    p.drawImage(QPoint(0, 0), m_picture);
}

void VQLabelTextField::mousePressEvent(QMouseEvent *event)
{
    if (!m_row || !window() || !hasPopUpMenu())
        return;
    const std::vector<VQMenuEntry> entries = m_row->detailFieldsHoldingView()->popUpMenuForKeyPath(m_row->keyPath());
    if (entries.empty())
        return;
    // popup returns at once, so the menu must outlive this call: it lives on the heap and deletes
    // itself on closing. The entries do not live on, so each action keeps its own copy of run.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QFont f = menu->font();
    f.setPixelSize(10);
    menu->setFont(f);
    for (const VQMenuEntry &e : entries) {
        if (e.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *a = menu->addAction(e.title);
        auto run = e.run;
        connect(a, &QAction::triggered, menu, [run] {
            if (run)
                platform::guarded(run);
        });
    }
    menu->popup(event->globalPosition().toPoint());
}

void VQLabelTextField::enterEvent(QEnterEvent *)
{
    if (m_row && hasPopUpMenu())
        m_row->mouseEntered();
}

void VQLabelTextField::leaveEvent(QEvent *)
{
    // Tests the row's hover state, not the menu, so a row that lost its menu while hovered is
    // still told that the mouse left.
    if (m_row && m_row->isMouseInside())
        m_row->mouseExited();
}

void VQLabelTextField::hideEvent(QHideEvent *)
{
    if (m_row && m_row->isMouseInside())
        m_row->mouseExited();
}

// --- Display-only text ---------------------------------------------------------------------------

VQDetailDisplayOnlyTextField::VQDetailDisplayOnlyTextField(QWidget *parent) : QWidget(parent)
{
    m_font = VQDetailFieldsHoldingView::defaultFont();
    setFocusPolicy(Qt::NoFocus);
}

void VQDetailDisplayOnlyTextField::sizeToFit()
{
    const QFontMetricsF fm(m_font);
    // The width only grows here; setMaximumWidth can also reduce it.
    resize(std::max(width(), int(std::ceil(fm.horizontalAdvance(m_text))) + 4), int(std::ceil(fm.height())) + 1);
}

void VQDetailDisplayOnlyTextField::setMaximumWidth(double width)
{
    // Sets the width outright, wider or narrower, with the fraction dropped: 200.7 gives 200.
    if (int(width) != this->width())
        resize(int(width), height());
}

void VQDetailDisplayOnlyTextField::setBoundValue(const Value &value)
{
    m_value = value;
    m_styled.reset();
    if (auto f = platform::formatterFor(this)) {
        platform::TextAttributes attrs;
        attrs.fontFamily = m_font.family();
        attrs.pixelSize = m_font.pixelSize();
        attrs.bold = m_font.bold();
        // Styled text is preferred, and m_text is then taken from it, so text() agrees with what
        // is painted. m_value keeps the raw value, not the formatted one.
        m_styled = f->attributedStringForObjectValue(value, attrs);
        m_text = m_styled ? m_styled->plainText() : f->stringForObjectValue(value);
    } else {
        m_text = value.toString();
    }
    update();
}

void VQDetailDisplayOnlyTextField::setBoundPlaceholder(const Value &placeholder, const Value &)
{
    // Emptied so that boundValue does not go on giving the earlier value while a placeholder is
    // shown.
    m_value = Value();
    m_styled.reset();
    m_text = placeholder.toString();
    update();
}

void VQDetailDisplayOnlyTextField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(m_font);
    QTextOption o;
    o.setAlignment(Qt::AlignHCenter);
    doc.setDefaultTextOption(o);
    if (m_styled)
        m_styled->writeToDocument(doc);
    else
        doc.setPlainText(m_text);
    doc.setDefaultTextOption(o);
    // Centring needs a width to centre in, so the layout gets the widget's.
    doc.setTextWidth(width());
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, Qt::black);
    doc.documentLayout()->draw(&p, ctx);
}

// --- Check box -----------------------------------------------------------------------------------

VQDetailCheckBox::VQDetailCheckBox(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    resize(14, 14);
    setFocusPolicy(Qt::NoFocus);
}

void VQDetailCheckBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The image is not dimmed when disabled.
    p.drawImage(QPoint(0, 0),
                VQDetailImage(isChecked() ? QStringLiteral("checkboxchecked") : QStringLiteral("checkbox")));
}

// --- Rating --------------------------------------------------------------------------------------

VQDetailRatingSlider::VQDetailRatingSlider(QWidget *parent) : QWidget(parent)
{
    resize(60, 11);
    setFocusPolicy(Qt::NoFocus);
}

void VQDetailRatingSlider::setRating(int rating)
{
    rating = std::clamp(rating, 0, 5);
    if (rating == m_rating)
        return;
    m_rating = rating;
    update();
}

int VQDetailRatingSlider::ratingForClick(double x, double w)
{
    if (w <= 0)
        return 0;
    // Rounds to the nearest slot edge. At width 60, x 5 gives 0, x 6 gives 1 and x 30 gives 3, so
    // a click in the left half of the first slot clears the rating. Drags beyond either end are
    // held at 0 and 5.
    return std::clamp(int(std::lround(5.0 * x / w)), 0, 5);
}

void VQDetailRatingSlider::drawStars(QPainter &painter, const QRectF &frame, int n)
{
    const QImage full = VQDetailImage(QStringLiteral("starfull"));
    const QImage empty = VQDetailImage(QStringLiteral("starempty"));
    const double slot = frame.width() / 5;
    for (int i = 0; i < 5; ++i) {
        const QImage &star = i < n ? full : empty;
        // Centres each star in its slot: width 60 makes slots of 12, so stars 11 wide start at
        // 0.5, 12.5 and so on.
        const double x = frame.x() + (slot - star.width()) * 0.5 + i * slot;
        const double y = frame.y() + (frame.height() - star.height()) * 0.5;
        painter.drawImage(QPointF(x, y), star);
    }
}

void VQDetailRatingSlider::setBoundValue(const Value &value)
{
    // The fraction is cut off, not rounded: 3.9 shows three stars.
    setRating(int(value.toDouble()));
}

void VQDetailRatingSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    drawStars(p, QRectF(rect()), m_rating);
}

void VQDetailRatingSlider::mousePressEvent(QMouseEvent *event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton)
        return;
    m_tracking = true;
    m_ratingBeforeTracking = m_rating;
    setRating(ratingForClick(event->position().x(), width()));
}

void VQDetailRatingSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_tracking)
        setRating(ratingForClick(event->position().x(), width()));
}

void VQDetailRatingSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton)
        return;
    m_tracking = false;
    setRating(ratingForClick(event->position().x(), width()));
    // A drag that ends on the rating it began with is no edit. Otherwise m_rating, which
    // boundValue returns, already holds the new value when the binding is told.
    if (m_rating == m_ratingBeforeTracking)
        return;
    if (platform::Binding *b = platform::bindingFor(this, QStringLiteral("value")))
        platform::guarded([b] { b->viewEdited(); });
}

// --- Object value binding control ----------------------------------------------------------------

VQObjectValueBindingControl::VQObjectValueBindingControl(QWidget *parent) : QWidget(parent) {}

VQObjectValueBindingControl::~VQObjectValueBindingControl()
{
    // The observer's callback holds a bare this, so the observation is ended before the members
    // go.
    m_observation.reset();
}

void VQObjectValueBindingControl::bindValue(std::shared_ptr<platform::Object> object, const QString &keyPath)
{
    // Ends the old observation first, so a change in the earlier object cannot pull through the
    // new path. The pull below fetches the starting value; with a null object it returns at once.
    unbindValue();
    m_container = std::move(object);
    m_keyPath = keyPath;
    if (m_container)
        m_observation = platform::observe(m_container, m_keyPath, {}, [this](const platform::Change &) { pull(); });
    pull();
    update();
}

void VQObjectValueBindingControl::unbindValue()
{
    m_observation.reset();
    m_container.reset();
    m_keyPath.clear();
    update();
}

void VQObjectValueBindingControl::pull()
{
    if (!m_container)
        return;
    Value v;
    try {
        v = m_container->valueForKeyPath(m_keyPath);
    } catch (const platform::Exception &) {
        v = Value::notApplicable();
    }
    m_fromObserver = true;
    // Clears the flag however setObjectValue ends, by an exception too; left set, it would block
    // every later write.
    struct Reset {
        bool &f;
        ~Reset() { f = false; }
    } reset{m_fromObserver};
    setObjectValue(v);
}

void VQObjectValueBindingControl::setObjectValue(const Value &value)
{
    // Nothing is written for a pulled value, without an object, or for a marker, which is no real
    // data. If a write below makes the observer fire, the value comes back through pull with the
    // flag set and stops here, so there is no loop.
    if (m_fromObserver || !m_container || value.isMarker())
        return;
    m_container->setValueForKeyPath(value, m_keyPath);
}
