// Deterministic vector art: every picture is drawn from shapes, nothing is sampled.

#include "tools/ScenePictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Filled in by main before the first picture is saved.
QString g_out;

using scenepictures::canvas;

// Takes a finished picture and adds the extension, so callers pass the bare name: "action" becomes
// action.png.
void save(const QImage &img, const char *name)
{
    scenepictures::savePng(g_out, img, QString::fromLatin1(name) + QStringLiteral(".png"));
}

// A gear: eight teeth around a ring with a hole, and a small pull-down triangle at the right.
QImage actionGear()
{
    QImage img = canvas(32, 22);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(13, 11);
    QPainterPath gear;
    for (int i = 0; i < 8; ++i) {
        // Steps of 45 degrees, in radians to suit rotateRadians. The tooth is laid out above the
        // origin, from 7 to 3 units away, so it starts inside the ring of radius 5 and sticks out
        // by 2.
        const double a = i * M_PI / 4;
        QPainterPath tooth;
        tooth.addRect(QRectF(-1.6, -7, 3.2, 4));
        QTransform t;
        // The later call acts on the points first: a tooth is turned about the origin, then moved
        // to the gear's centre. The other order would swing the teeth around the picture's corner.
        t.translate(c.x(), c.y());
        t.rotateRadians(a);
        gear.addPath(t.map(tooth));
    }
    gear.addEllipse(c, 5, 5);
    QPainterPath hole;
    hole.addEllipse(c, 2, 2);
    // Joins the overlapping teeth and ring into one outline before the hole is cut out of it.
    gear = gear.simplified().subtracted(hole);
    p.fillPath(gear, QColor(70, 70, 70));
    QPainterPath tri;
    tri.moveTo(23, 9.5);
    tri.lineTo(29, 9.5);
    tri.lineTo(26, 13.5);
    tri.closeSubpath();
    p.fillPath(tri, QColor(70, 70, 70));
    return img;
}

// Corners stay half a unit inside the canvas, so the smoothed edges are not cut off. For 7 by 5
// they are (0.5, 0.5), (6.5, 0.5) and (3.5, 4.5).
QImage downTriangle(int w, int h, QColor colour)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    tri.moveTo(0.5, 0.5);
    tri.lineTo(w - 0.5, 0.5);
    tri.lineTo(w / 2.0, h - 0.5);
    tri.closeSubpath();
    p.fillPath(tri, colour);
    return img;
}

// Two stacked triangles, up and down, as pop-up buttons show.
QImage popUpArrows(QColor colour)
{
    QImage img = canvas(7, 11);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The two triangles mirror each other about y 5.5, the middle of the 11 units, with a gap of 2
    // between their bases at 4.5 and 6.5.
    QPainterPath up, down;
    up.moveTo(0.5, 4.5);
    up.lineTo(6.5, 4.5);
    up.lineTo(3.5, 0.5);
    up.closeSubpath();
    down.moveTo(0.5, 6.5);
    down.lineTo(6.5, 6.5);
    down.lineTo(3.5, 10.5);
    down.closeSubpath();
    p.fillPath(up, colour);
    p.fillPath(down, colour);
    return img;
}

// A round button with a right-pointing arrow (the shop link of list cells).
QImage linkArrow(QColor disc, QColor mark)
{
    QImage img = canvas(12, 12);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    QPainterPath arrow;
    // Symmetrical about y 6, the centre line of the disc: the shaft is 2 high and the head 6. It
    // is filled after the disc, which would cover it otherwise.
    arrow.moveTo(3, 5);
    arrow.lineTo(6, 5);
    arrow.lineTo(6, 3);
    arrow.lineTo(9.5, 6);
    arrow.lineTo(6, 9);
    arrow.lineTo(6, 7);
    arrow.lineTo(3, 7);
    arrow.closeSubpath();
    p.fillPath(arrow, mark);
    return img;
}

// The catalogue's logo: a rounded square with a shaded face and three standing books.
QImage logo()
{
    QImage img = canvas(64, 64);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient spans the whole canvas, not just the square, so the face, from 2 to 62, shows
    // nearly all of it.
    QLinearGradient g(0, 0, 0, 64);
    g.setColorAt(0, QColor(92, 132, 196));
    g.setColorAt(1, QColor(32, 58, 110));
    p.setPen(QPen(QColor(20, 36, 70), 1.5));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    const QColor spines[3] = {QColor(236, 224, 190), QColor(210, 120, 80), QColor(240, 240, 240)};
    const double heights[3] = {36, 30, 40};
    for (int i = 0; i < 3; ++i) {
        // Measured up from y 52, so all three books stand on one line whatever their height: tops
        // at 16, 22 and 12. They are 10 wide and 12 apart, which leaves gaps of 2.
        const QRectF r(14 + i * 12, 52 - heights[i], 10, heights[i]);
        p.setPen(QPen(QColor(30, 30, 30), 1));
        p.setBrush(spines[i]);
        p.drawRect(r);
        p.fillRect(QRectF(r.x() + 2, r.y() + 6, 6, 2), QColor(60, 60, 60));
    }
    // Drawn last, so the board covers the lower half of the books' bottom outlines, which straddle
    // y 52.
    p.fillRect(QRectF(10, 52, 44, 3), QColor(120, 80, 40));
    return img;
}

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The application object has already removed Qt's own options from the arguments.
    g_out = scenepictures::outputFolder(argc, argv, "table-art");
    if (g_out.isEmpty())
        return 2;
    QDir().mkpath(g_out);
    save(actionGear(), "action");
    save(downTriangle(7, 5, QColor(80, 0, 0)), "normalCheckoutArrow");
    // Some shapes are saved twice under different names, with the colours as the only difference,
    // so an edit to such a shape changes both states of the control.
    save(popUpArrows(QColor(40, 40, 40)), "popUpArrows");
    save(popUpArrows(QColor(255, 255, 255)), "popUpArrowsHighlighted");
    save(linkArrow(QColor(150, 150, 150), Qt::white), "arrow");
    save(linkArrow(QColor(80, 80, 80), Qt::white), "arrowover");
    save(logo(), "vqslogo");
    return 0;
}
