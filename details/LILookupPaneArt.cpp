// The lookup panes' pictures, drawn once when the program's resources have none: the six section
// icons of the new-item panel (48 × 48) and the cells of its kind matrix.

#include "details/LILookupPanes.h"
#include "model/LIFixedCategory.h"
#include "platform/appkit/Drawing.h"
#include "platform/appkit/Images.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

constexpr int kIcon = 48;
const QColor kInk(70, 78, 92);
const QColor kAccent(56, 119, 213);

QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void begin(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
}

// A hand scanner: a grip and a head, with its window towards the right.
void drawScanner(QPainter &p, QPointF at)
{
    QPainterPath body;
    body.moveTo(at + QPointF(0, 4));
    body.lineTo(at + QPointF(20, 0));
    body.lineTo(at + QPointF(22, 10));
    body.lineTo(at + QPointF(10, 13));
    body.lineTo(at + QPointF(8, 26));
    body.lineTo(at + QPointF(2, 26));
    body.lineTo(at + QPointF(3, 12));
    body.closeSubpath();
    p.setPen(QPen(kInk, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(225, 229, 236));
    p.drawPath(body);
    p.setPen(QPen(QColor(220, 40, 40), 1.5));
    p.drawLine(at + QPointF(22, 5), at + QPointF(30, 3));
    p.drawLine(at + QPointF(22, 5), at + QPointF(30, 9));
}

QImage drawIcon(const QString &name)
{
    QImage img = blank(kIcon, kIcon);
    QPainter p(&img);
    begin(p);
    if (name == QLatin1String("addTitle")) {
        // A page of text under a magnifying glass.
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(6, 4, 28, 36), 2, 2);
        p.setPen(QPen(QColor(150, 156, 166), 2, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 5; ++i)
            p.drawLine(QPointF(11, 11 + i * 6), QPointF(i == 0 ? 24 : 29, 11 + i * 6));
        p.setPen(QPen(kAccent, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(35, 35), QPointF(44, 44));
        p.setPen(QPen(kAccent, 2.5));
        p.setBrush(QColor(255, 255, 255, 170));
        p.drawEllipse(QPointF(30, 29), 8, 8);
    } else if (name == QLatin1String("addNumeric")) {
        // A barcode with its digits.
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(4, 8, 40, 32), 2, 2);
        static const int widths[] = {2, 1, 1, 3, 1, 2, 1, 1, 2, 3, 1, 1, 2, 1, 2};
        double x = 9;
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (int i = 0; i < 15; ++i) {
            if (i % 2 == 0)
                p.drawRect(QRectF(x, 12, widths[i], 19));
            x += widths[i] + 1;
        }
        p.setPen(kInk);
        p.setFont(platform::helveticaFont(7));
        p.drawText(QRectF(4, 31, 40, 9), Qt::AlignCenter, QStringLiteral("0 12345 67890"));
    } else if (name == QLatin1String("addByHand")) {
        // A pencil over a card.
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(5, 14, 30, 28), 2, 2);
        p.translate(26, 24);
        p.rotate(-45);
        p.setBrush(QColor(240, 190, 60));
        p.drawRect(QRectF(-3, -22, 7, 24));
        p.setBrush(QColor(240, 220, 190));
        QPainterPath tip;
        tip.moveTo(-3, 2);
        tip.lineTo(4, 2);
        tip.lineTo(0.5, 9);
        tip.closeSubpath();
        p.drawPath(tip);
        p.setBrush(QColor(230, 120, 120));
        p.drawRect(QRectF(-3, -26, 7, 4));
    } else if (name == QLatin1String("addVideo")) {
        // A small camera on its stand.
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(QColor(225, 229, 236));
        p.drawEllipse(QRectF(11, 4, 26, 26));
        p.setBrush(QColor(40, 44, 52));
        p.drawEllipse(QPointF(24, 17), 7, 7);
        p.setBrush(QColor(120, 170, 230));
        p.drawEllipse(QPointF(22, 15), 2, 2);
        p.setBrush(QColor(225, 229, 236));
        p.drawRect(QRectF(22, 30, 4, 8));
        p.drawRoundedRect(QRectF(12, 38, 24, 5), 2, 2);
    } else if (name == QLatin1String("addBluetoothScanner")) {
        drawScanner(p, QPointF(4, 14));
        // Waves of a wireless link.
        p.setPen(QPen(kAccent, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 3; ++i)
            p.drawArc(QRectF(30 - i * 4, 8 - i * 4, 8 + i * 8, 8 + i * 8), -45 * 16, 90 * 16);
    } else if (name == QLatin1String("addUSBScanner")) {
        drawScanner(p, QPointF(4, 8));
        // The cable, ending in a plug.
        p.setPen(QPen(kInk, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        QPainterPath cable;
        cable.moveTo(9, 34);
        cable.cubicTo(10, 44, 28, 46, 32, 38);
        p.drawPath(cable);
        p.setBrush(QColor(225, 229, 236));
        p.drawRect(QRectF(31, 31, 10, 7));
        p.drawRect(QRectF(41, 33, 4, 3));
    }
    return img;
}

// The kinds' own small pictures when the category has none: a book, a film reel, a disc and a
// game pad, 16 × 16.
QImage drawKindGlyph(const QString &mediaClassName)
{
    QImage img = blank(16, 16);
    QPainter p(&img);
    begin(p);
    p.setPen(QPen(kInk, 1.2));
    if (mediaClassName == QLatin1String("LIBook")) {
        p.setBrush(QColor(200, 80, 60));
        p.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1, 1);
        p.setPen(QPen(Qt::white, 1));
        p.drawLine(QPointF(5.5, 4.5), QPointF(10.5, 4.5));
    } else if (mediaClassName == QLatin1String("LIMovie")) {
        p.setBrush(QColor(60, 60, 70));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 4; ++i) {
            const double a = i * M_PI / 2;
            p.drawEllipse(QPointF(8 + 3.5 * std::cos(a), 8 + 3.5 * std::sin(a)), 1.6, 1.6);
        }
    } else if (mediaClassName == QLatin1String("LIMusic")) {
        p.setBrush(QColor(210, 214, 222));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 8), 2, 2);
    } else {
        p.setBrush(QColor(90, 110, 160));
        p.drawRoundedRect(QRectF(1.5, 4.5, 13, 8), 3, 3);
        p.setPen(QPen(Qt::white, 1.2));
        p.drawLine(QPointF(4, 8.5), QPointF(7, 8.5));
        p.drawLine(QPointF(5.5, 7), QPointF(5.5, 10));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(11, 8.5), 1.1, 1.1);
    }
    return img;
}

}  // namespace

QImage LILookupPaneImage(const QString &name)
{
    static QHash<QString, QImage> images;
    auto it = images.find(name);
    if (it != images.end())
        return *it;
    QImage image;
    if (platform::Images::exists(name))
        image = platform::Images::named(name);
    else
        image = drawIcon(name);
    // The fork badge is drawn as large as the section icons.
    if (name == QLatin1String("forkbadge") && !image.isNull()) {
        const QSize icon = LILookupPaneImage(QStringLiteral("addTitle")).deviceIndependentSize().toSize();
        if (!icon.isEmpty() && image.deviceIndependentSize().toSize() != icon)
            image = image.scaled(icon, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return *images.insert(name, image);
}

QImage LIKindMatrixCellImage(const QString &mediaClassName)
{
    QImage cell(32, 32, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::white);
    QPainter p(&cell);
    p.setPen(QPen(QColor::fromRgbF(0.6f, 0.6f, 0.6f), 1));
    p.drawRect(QRectF(0.5, 0.5, 31, 31));
    QImage icon;
    if (const LIFixedCategoryClass *category = LIFixedCategory::fixedCategorySubclassForMediaClassName(mediaClassName))
        icon = category->smallIcon();
    if (icon.isNull())
        icon = drawKindGlyph(mediaClassName);
    // Centred without rounding, as the kind's icon falls.
    const QSizeF s = icon.deviceIndependentSize();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF((32 - s.width()) / 2, (32 - s.height()) / 2, s.width(), s.height()), icon);
    return cell;
}
