// Small pictures of the detail views, drawn once when the program's resources have none.

#include "details/VQDetailControls.h"
#include "platform/appkit/Images.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// Ten steps of 36 degrees, even corners at the outer radius and odd ones at the inner. The start
// at -90 degrees points straight up, as y grows downwards: centre (5.5, 5.8) with outer 5.3 puts
// the first tip at (5.5, 0.5).
QPainterPath starPath(QPointF c, double outer, double inner)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? inner : outer;
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        i ? path.lineTo(p) : path.moveTo(p);
    }
    path.closeSubpath();
    return path;
}

QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be cleared before anything is painted
    // over it.
    img.fill(Qt::transparent);
    return img;
}

// A round link button: a disc with a white glyph.
QImage linkButton(const QColor &disc, char glyph)
{
    QImage img = blank(13, 13);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    // Half a pixel in on each side, so the disc's centre is (6.5, 6.5), the point the glyph
    // coordinates are laid around.
    p.drawEllipse(QRectF(0.5, 0.5, 12, 12));
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The character only selects a drawing: '$' gives a ring and 'j' a ring with a handle at the
    // lower right. With another character the disc stays bare.
    switch (glyph) {
    case '>':
        p.drawLine(QPointF(3.5, 6.5), QPointF(9, 6.5));
        p.drawPolyline(QPolygonF({QPointF(6.5, 4), QPointF(9, 6.5), QPointF(6.5, 9)}));
        break;
    case '+':
        p.drawLine(QPointF(3.5, 6.5), QPointF(9.5, 6.5));
        p.drawLine(QPointF(6.5, 3.5), QPointF(6.5, 9.5));
        break;
    case '$':
        p.drawEllipse(QRectF(4, 4, 5, 5));
        break;
    case 'j':
        p.drawEllipse(QRectF(3.5, 3.5, 4.5, 4.5));
        p.drawLine(QPointF(7.5, 7.5), QPointF(9.5, 9.5));
        break;
    }
    return img;
}

QImage draw(const QString &name)
{
    // The state is read from the end of the name and the kind from its start, so one base colour
    // serves three looks. For "arrowdown" grey 128 becomes about 91, for "arrowover" about 160.
    const auto shade = [&](const QColor &normal) {
        if (name.endsWith(QLatin1String("down")))
            return normal.darker(140);
        if (name.endsWith(QLatin1String("over")))
            return normal.lighter(125);
        return normal;
    };
    if (name.startsWith(QLatin1String("arrow")))
        return linkButton(shade(QColor(128, 128, 128)), '>');
    // Has to be tested before "plus", which also matches these names and would give the blue disc.
    if (name.startsWith(QLatin1String("plusoption")))
        return linkButton(shade(QColor(60, 140, 60)), '+');
    if (name.startsWith(QLatin1String("plus")))
        return linkButton(shade(QColor(56, 119, 213)), '+');
    if (name.startsWith(QLatin1String("buy")))
        return linkButton(shade(QColor(200, 120, 30)), '$');
    if (name.startsWith(QLatin1String("jump")))
        return linkButton(shade(QColor(110, 110, 150)), 'j');
    if (name == QLatin1String("gear") || name == QLatin1String("gearover")) {
        QImage img = blank(9, 9);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = name == QLatin1String("gear") ? QColor(150, 150, 150) : QColor(Qt::white);
        p.setPen(QPen(c, 1.5));
        for (int i = 0; i < 4; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(4.5 + 4 * std::cos(a), 4.5 + 4 * std::sin(a)),
                       QPointF(4.5 - 4 * std::cos(a), 4.5 - 4 * std::sin(a)));
        }
        p.setBrush(c);
        p.drawEllipse(QPointF(4.5, 4.5), 2.5, 2.5);
        p.setPen(Qt::NoPen);
        // Clear erases to transparent whatever the brush, which makes the hole in the hub. The pen
        // is off so that its width does not enlarge the hole.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawEllipse(QPointF(4.5, 4.5), 1, 1);
        return img;
    }
    if (name.startsWith(QLatin1String("star"))) {
        QImage img = blank(11, 11);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath star = starPath(QPointF(5.5, 5.8), 5.3, 2.2);
        if (name == QLatin1String("starfull")) {
            p.fillPath(star, QColor(90, 90, 90));
        } else if (name == QLatin1String("starhalf")) {
            p.fillPath(star, QColor(200, 200, 200));
            // The clip comes after the light star is filled whole, so only columns 0 to 4 of the
            // 11 turn dark.
            p.setClipRect(0, 0, 5, 11);
            p.fillPath(star, QColor(90, 90, 90));
        } else {
            p.fillPath(star, QColor(205, 205, 205));
        }
        return img;
    }
    if (name == QLatin1String("checkbox") || name == QLatin1String("checkboxchecked")) {
        QImage img = blank(14, 14);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(120, 120, 120), 1));
        p.setBrush(Qt::white);
        // Edges on half pixels let the one pixel outline cover whole pixels instead of smearing
        // over two.
        p.drawRoundedRect(QRectF(1.5, 1.5, 11, 11), 2, 2);
        if (name == QLatin1String("checkboxchecked")) {
            p.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(4, 7), QPointF(6.2, 9.5), QPointF(10.5, 4)}));
        }
        return img;
    }
    if (name == QLatin1String("CalendarPopup")) {
        QImage img = blank(7, 5);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(0, 0.5), QPointF(7, 0.5), QPointF(3.5, 4.5)}));
        return img;
    }
    if (name == QLatin1String("DueDateCircle")) {
        QImage img = blank(19, 16);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(200, 30, 30), 1.5));
        p.drawEllipse(QRectF(1, 1, 17, 14));
        return img;
    }
    return QImage();
}

}  // namespace

// A resource wins on every call; the table serves only names without one. It keeps the null image
// of an unknown name too, so draw runs once per name. It has no lock, so calls belong on one
// thread.
QImage VQDetailImage(const QString &name)
{
    if (platform::Images::exists(name))
        return platform::Images::named(name);
    static QHash<QString, QImage> drawn;
    auto it = drawn.find(name);
    if (it == drawn.end())
        it = drawn.insert(name, draw(name));
    return *it;
}
