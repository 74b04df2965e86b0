/*
 * Paints the About panel by hand in a widget of fixed size and turns presses, keys and loss of
 * activation into hiding it. Presses on the panel and on a DownClosingImageView inside it meet in
 * pressAt(), the latter after conversion to the panel's coordinates. Painting, the press test and
 * the pointer shape share linkRect(), so the link is drawn exactly where it reacts.
 */
#include "shell/VQAboutWindow.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/StringTable.h"
#include "platform/services/Workspace.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

VQAboutWindow::VQAboutWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("aboutPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, move events come only while a button is held, and the pointer would not
    // change over the link.
    setMouseTracking(true);
    setFixedSize(Width, Height);
    setWindowTitle(platform::localizedString(QStringLiteral("About Vellowick Library")));
    // Shaped as well as translucent: without a compositing manager the transparent corners of a
    // translucent window are drawn black.
    QPainterPath outline;
    // The mask is cut from rect(), so the fixed size has to be set before this.
    outline.addRoundedRect(QRectF(rect()), 14, 14);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

QUrl VQAboutWindow::makerPageURL()
{
    return QUrl(QStringLiteral(VL_WEBSITE_URL));
}

void VQAboutWindow::showCentered()
{
    // Centres on the part of the screen that docks and panels leave free. On a free area of 1920
    // by 1080 at the origin, (959, 539) less the panel's own centre (159, 109) puts its corner at
    // (800, 430).
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

void VQAboutWindow::pressAt(const QPoint &position)
{
    if (mouseIntersectsLinkRect(position))
        platform::Workspace::openSafely(makerPageURL());
    hide();
}

void VQAboutWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // Drawn one pixel inside the mask so that the smoothed border is not cut off.
    outline.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
    p.fillPath(outline, QColor(250, 248, 240, 245));
    p.setPen(QColor(120, 110, 90));
    p.drawPath(outline);

    QFont title = font();
    title.setPointSizeF(title.pointSizeF() * 1.8);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(40, 35, 30));
    p.drawText(QRect(0, 30, width(), 40), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Vellowick Library"));
    p.setFont(font());
    p.drawText(QRect(0, 75, width(), 20), Qt::AlignHCenter | Qt::AlignVCenter,
               platform::format(platform::localizedString(QStringLiteral("Version %@")),
                                {platform::Value(QStringLiteral(VL_VERSION))}));
    QFont link = font();
    link.setUnderline(true);
    p.setFont(link);
    p.setPen(QColor(30, 80, 170));
    // Only the host is shown, though a press opens the whole address. In the panel of height 220
    // the area starts at y = 220 - 41 - 20 = 159.
    p.drawText(linkRect(), Qt::AlignCenter, makerPageURL().host());
}

void VQAboutWindow::mousePressEvent(QMouseEvent *event)
{
    pressAt(event->position().toPoint());
    event->accept();
}

void VQAboutWindow::keyPressEvent(QKeyEvent *event)
{
    // A panel without a title bar: Escape, Return or Space put it away as a press does.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        hide();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void VQAboutWindow::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(mouseIntersectsLinkRect(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

// The visibility test leaves out the activation change that hiding the panel itself can bring.
void VQAboutWindow::changeEvent(QEvent *event)
{
    // Switching to another window closes the panel, as the delegate's resign-key rule asks.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        hide();
    QWidget::changeEvent(event);
}

void DownClosingImageView::mousePressEvent(QMouseEvent *event)
{
    if (auto *panel = qobject_cast<VQAboutWindow *>(window())) {
        // The link test needs panel coordinates: in a label placed at (50, 150), a press at (10,
        // 20) becomes (60, 170), which lies on the link.
        panel->pressAt(mapTo(panel, event->position().toPoint()));
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}
