#include "videoCapture/VQVideoBarcodeView.h"

#include "videoCapture/VQFramebuffer.h"

#include "platform/appkit/Images.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

const QString kLaserImage = QStringLiteral("laser");
const QString kShowLaserTraces = QStringLiteral("VQVideoBarcodeShowLaserTraces");

// A red beam with a bright core, its strength varying along its length.
QImage drawnLaser()
{
    constexpr int width = 2048;
    constexpr int height = 9;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(20011);
    std::uniform_int_distribution<int> strength(170, 255);
    for (int x = 0; x < width; ++x) {
        const int s = strength(random);
        for (int y = 0; y < height; ++y) {
            const double d = std::abs(y - (height - 1) / 2.0) / ((height - 1) / 2.0);
            const double falloff = std::exp(-3.0 * d * d);
            const int red = int(std::lround(s * falloff));
            const int rest = int(std::lround(s * falloff * falloff * falloff * 0.35));
            image.setPixel(x, y, qRgba(red, rest, rest, red));
        }
    }
    return image;
}

// The text's origin is the bottom of its line, descent included, as string drawing at a point
// places it in a view whose y axis points up; the baseline lies the font's descent above. With
// both strings on the same origin, the mark's larger descent lifts its dot clear of the text.
void drawCentred(QPainter &painter, const QFont &font, const QString &text, qreal width, qreal lineBottom)
{
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(text);
    painter.drawText(QPointF((width - advance) / 2.0, lineBottom - metrics.descent()), text);
}

}  // namespace

VQVideoBarcodeView::VQVideoBarcodeView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 120);
}

VQVideoBarcodeView::~VQVideoBarcodeView()
{
    _stopDisplayingDataFromCamera();
}

QImage VQVideoBarcodeView::laserImage()
{
    if (platform::Images::exists(kLaserImage))
        return platform::Images::named(kLaserImage);
    static const QImage drawn = drawnLaser();
    return drawn;
}

void VQVideoBarcodeView::setFramebufferGWorld(std::shared_ptr<VQFramebuffer> buffer)
{
    if (buffer == m_framebufferGWorld)
        return;
    _stopDisplayingDataFromCamera();
    m_framebufferGWorld = std::move(buffer);
}

void VQVideoBarcodeView::_startDisplayingDataFromCamera()
{
    if (m_framebufferGWorld)
        m_displaying = true;
}

void VQVideoBarcodeView::_stopDisplayingDataFromCamera()
{
    m_displaying = false;
    update();
}

void VQVideoBarcodeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The picture is scaled at every paint, so any size fits; a redraw is all a resize needs.
    update();
}

void VQVideoBarcodeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    const qreal width = bounds.width();
    const qreal height = bounds.height();
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(bounds.adjusted(0, 0, -1, -1));

    if (!m_displaying && !m_framebufferGWorld) {
        painter.fillRect(bounds, Qt::black);
        const qreal scale = width / 640.0;
        const qreal lineBottom = height - 50.0 * scale;
        painter.setPen(QColor(170, 170, 170));
        QFont bang(QStringLiteral("Courier New"));
        bang.setStyleHint(QFont::TypeWriter);
        bang.setBold(true);
        bang.setPixelSize(std::max(1, int(std::lround(400.0 * scale))));
        drawCentred(painter, bang, QStringLiteral("!"), width, lineBottom);
        QFont label = font();
        label.setBold(true);
        label.setPixelSize(std::max(1, int(std::lround(57.0 * scale))));
        drawCentred(painter, label, platform::localizedString(QStringLiteral("No Signal")), width, lineBottom);
        return;
    }
    if (!m_displaying)
        _startDisplayingDataFromCamera();

    if (m_framebufferGWorld) {
        const QImage frame = m_framebufferGWorld->newestImage();
        painter.save();
        // Mirrored about the view's centre.
        painter.setTransform(QTransform(-1, 0, 0, 1, width, 0));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(bounds, frame);
        painter.restore();
    }

    if (!platform::UserDefaults::standard().boolForKey(kShowLaserTraces))
        return;
    const QImage laser = laserImage();
    if (laser.isNull())
        return;
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    const int viewWidth = int(width);
    for (const double row : ScanRows) {
        // The slice starts anywhere along a wider beam, so the lines flicker from frame to
        // frame; a beam no wider than the view is stretched across it.
        const int spare = laser.width() - viewWidth;
        const int offset = spare > 0 ? int(QRandomGenerator::global()->bounded(spare)) : 0;
        const QRectF source(offset, 0, spare > 0 ? viewWidth : laser.width(), laser.height());
        const qreal centre = std::round(height * row);
        const QRectF target(0, centre - laser.height() / 2.0, width, laser.height());
        painter.drawImage(target, laser, source);
    }
}
