// Draws the category icons of the source list as vector shapes on a 32-unit grid, rendered at
// 32 pixels ("_lg") and 20 pixels ("_sm"), so both sizes show the same picture and a run writes
// the same files every time.

#include "tools/ScenePictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdlib>
#include <functional>

namespace {

// Set once in main before the first save(), which reads it as the destination folder; until then
// it is empty.
QString g_out;

using Art = std::function<void(QPainter &)>;

// Calls the drawing function twice, once per size, each time with a new painter on a transparent
// image. A drawing function must therefore give the same result on every call. The name "books"
// ends up as books_lg.png and books_sm.png.
void save(const Art &art, const char *name)
{
    for (const auto &[side, suffix] : {std::pair{32, "_lg"}, std::pair{20, "_sm"}}) {
        QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawing functions work in grid units whatever the pixel size. At 32 pixels the factor is
        // 1; at 20 it is 0.625, so an outline 1.2 units wide comes out 0.75 pixels wide.
        p.scale(side / 32.0, side / 32.0);
        art(p);
        // Painting is ended here so that no active painter holds the image when it is handed on
        // for saving.
        p.end();
        scenepictures::savePng(g_out, img,
                               QString::fromLatin1(name) + QString::fromLatin1(suffix) + QStringLiteral(".png"));
    }
}

// Both end points have x 0, so the colour changes with y alone. The edges are in grid units, not
// fractions of the shape, so callers pass the top and bottom of what they fill.
QLinearGradient vertical(double top, double bottom, const QColor &light, const QColor &dark)
{
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, light);
    g.setColorAt(1, dark);
    return g;
}

// The width is in grid units and shrinks with the painter's scale. Round joins keep sharp corners
// from growing spikes.
QPen outline(const QColor &c, double width = 1.2)
{
    QPen pen(c, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// Three books lying on each other, pages showing on the right.
void books(QPainter &p)
{
    struct Book {
        double x, y, w;
        QColor cover;
    };
    // Listed from the bottom up. Each book is 7 high and the tops are 7.5 apart (22, 14.5, 7),
    // which leaves half a unit between neighbours; a change to the height below needs new y values
    // here.
    const Book stack[] = {{3, 22, 26, QColor(58, 96, 168)},
                          {5, 14.5, 23, QColor(176, 52, 44)},
                          {4, 7, 24, QColor(60, 138, 76)}};
    for (const Book &b : stack) {
        const QRectF body(b.x, b.y, b.w, 7);
        p.setPen(outline(b.cover.darker(170)));
        p.setBrush(vertical(body.top(), body.bottom(), b.cover.lighter(125), b.cover));
        p.drawRoundedRect(body, 1.5, 1.5);
        // The page block.
        const QRectF pages(body.right() - 6, body.top() + 1.5, 5, body.height() - 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(246, 242, 228));
        p.drawRect(pages);
        p.setPen(QPen(QColor(190, 182, 160), 0.6));
        // The block is 4 units high, so the lines fall 1.2, 2.5 and 3.8 below its top: three lines
        // per book.
        for (double y = pages.top() + 1.2; y < pages.bottom(); y += 1.3)
            p.drawLine(QPointF(pages.left(), y), QPointF(pages.right(), y));
        // A band on the spine.
        p.setPen(QPen(QColor(232, 200, 96), 1.0));
        p.drawLine(QPointF(body.left() + 4, body.top() + 1.5), QPointF(body.left() + 4, body.bottom() - 1.5));
    }
}

// A clapperboard.
void movies(QPainter &p)
{
    const QRectF body(3, 13, 26, 16);
    p.setPen(outline(QColor(20, 20, 20)));
    p.setBrush(vertical(body.top(), body.bottom(), QColor(80, 80, 84), QColor(34, 34, 38)));
    p.drawRoundedRect(body, 2, 2);
    p.setPen(QPen(QColor(220, 220, 220), 1.0));
    p.drawLine(QPointF(6, 19), QPointF(26, 19));
    p.drawLine(QPointF(6, 23.5), QPointF(20, 23.5));

    // The striped arm, opened a little.
    p.save();
    // Moves the origin to the arm's lower left corner, so the rotation turns the arm about that
    // hinge. As y points down, a negative angle lifts the right end: the upper right corner lands
    // near (27, 0.9), still inside the grid.
    p.translate(3, 12);
    p.rotate(-14);
    const QRectF arm(0, -5, 26, 5);
    QPainterPath armPath;
    armPath.addRoundedRect(arm, 1, 1);
    p.setPen(outline(QColor(20, 20, 20)));
    p.setBrush(QColor(245, 245, 245));
    p.drawPath(armPath);
    // The stripes stick out at both ends of the arm and are cut off by this clip. It is set after
    // the arm is drawn, since it would otherwise cut away the outer half of the outline; the
    // restore below drops it along with the rotation.
    p.setClipPath(armPath);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    // Gives five stripes, at x -2, 4, 10, 16 and 22, each leaning 3 units to the right. The first
    // begins left of the arm and the last ends at 28, past its right edge at 26, so the pattern
    // has no bare end.
    for (double x = -2; x < 28; x += 6) {
        QPainterPath stripe;
        stripe.moveTo(x, 0);
        stripe.lineTo(x + 3, 0);
        stripe.lineTo(x + 6, -5);
        stripe.lineTo(x + 3, -5);
        stripe.closeSubpath();
        p.drawPath(stripe);
    }
    p.restore();
}

// A disc with a note in front of it.
void music(QPainter &p)
{
    // The centre lies up and to the left of the disc's centre (16, 16), which puts the highlight
    // off the middle. Parts of the disc more than 14 units from it keep the last colour.
    QRadialGradient shine(QPointF(14, 13), 14);
    shine.setColorAt(0, QColor(250, 250, 252));
    shine.setColorAt(0.5, QColor(196, 206, 224));
    shine.setColorAt(0.8, QColor(226, 210, 236));
    shine.setColorAt(1, QColor(170, 176, 196));
    p.setPen(outline(QColor(120, 126, 146)));
    p.setBrush(shine);
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QPointF(16, 16), 3, 3);

    // A pair of beamed quavers.
    const QColor ink(70, 40, 120);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.save();
    // The origin goes to the centre of the note head first, so that the tilt turns the ellipse
    // about itself. Each head has its own save and restore, or the second would inherit the first
    // one's tilt.
    p.translate(11, 24);
    p.rotate(-20);
    p.drawEllipse(QPointF(0, 0), 3.2, 2.3);
    p.restore();
    p.save();
    p.translate(22, 21.5);
    p.rotate(-20);
    p.drawEllipse(QPointF(0, 0), 3.2, 2.3);
    p.restore();
    // Flat caps end the stems exactly at the given points. At 1.6 wide they cover x 12.8 to 14.4
    // and 23.8 to 25.4, so their outer sides are flush with the beam, which runs from 12.8 to
    // 25.4.
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(13.6, 23), QPointF(13.6, 9.5));
    p.drawLine(QPointF(24.6, 20.5), QPointF(24.6, 7));
    QPainterPath beam;
    beam.moveTo(12.8, 9.5);
    beam.lineTo(25.4, 7);
    beam.lineTo(25.4, 10);
    beam.lineTo(12.8, 12.5);
    beam.closeSubpath();
    p.setPen(Qt::NoPen);
    p.drawPath(beam);
}

// A game pad.
void games(QPainter &p)
{
    QPainterPath pad;
    // The outline runs clockwise from the upper left and is symmetrical about x 16: the x values
    // of matching points add up to 32, as 30.5 and 1.5 do. Moving a point on one side means moving
    // its partner too.
    pad.moveTo(9, 9);
    pad.lineTo(23, 9);
    pad.cubicTo(28, 9, 30, 13, 30.5, 18);
    pad.cubicTo(31, 24, 29, 27, 26.5, 27);
    pad.cubicTo(24, 27, 22.5, 23, 20.5, 21.5);
    pad.lineTo(11.5, 21.5);
    pad.cubicTo(9.5, 23, 8, 27, 5.5, 27);
    pad.cubicTo(3, 27, 1, 24, 1.5, 18);
    pad.cubicTo(2, 13, 4, 9, 9, 9);
    pad.closeSubpath();
    p.setPen(outline(QColor(40, 42, 50)));
    p.setBrush(vertical(9, 27, QColor(120, 124, 138), QColor(58, 60, 72)));
    p.drawPath(pad);

    // The cross on the left.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 230, 236));
    // Both bars are 6 by 2 and share the centre (9, 15).
    p.drawRect(QRectF(6, 14, 6, 2));
    p.drawRect(QRectF(8, 12, 2, 6));
    // Four buttons on the right.
    const struct {
        double x, y;
        QColor c;
    } buttons[] = {{24, 12.5, QColor(230, 70, 60)},
                   {27, 15.5, QColor(70, 170, 80)},
                   {21, 15.5, QColor(60, 120, 220)},
                   {24, 18.5, QColor(240, 200, 60)}};
    // The pen is still off from the cross, so the buttons are plain discs. They sit 3 units from
    // the point (24, 15.5), one in each direction.
    for (const auto &b : buttons) {
        p.setBrush(b.c);
        p.drawEllipse(QPointF(b.x, b.y), 1.5, 1.5);
    }
}

// An open tray with an arrow going into it.
void incoming(QPainter &p)
{
    QPainterPath tray;
    tray.moveTo(3, 18);
    tray.lineTo(10, 18);
    tray.lineTo(12, 22);
    tray.lineTo(20, 22);
    tray.lineTo(22, 18);
    tray.lineTo(29, 18);
    tray.lineTo(29, 28);
    tray.lineTo(3, 28);
    tray.closeSubpath();
    p.setPen(outline(QColor(70, 80, 100)));
    p.setBrush(vertical(18, 28, QColor(214, 222, 236), QColor(150, 164, 190)));
    p.drawPath(tray);

    // The tip at (16, 19) hangs in the tray's notch, 3 units above its floor at 22, so the two
    // shapes don't overlap.
    QPainterPath arrow;
    arrow.moveTo(13, 3);
    arrow.lineTo(19, 3);
    arrow.lineTo(19, 11);
    arrow.lineTo(23.5, 11);
    arrow.lineTo(16, 19);
    arrow.lineTo(8.5, 11);
    arrow.lineTo(13, 11);
    arrow.closeSubpath();
    p.setPen(outline(QColor(30, 110, 40)));
    p.setBrush(vertical(3, 19, QColor(120, 210, 110), QColor(40, 150, 50)));
    p.drawPath(arrow);
}

// A small bookcase: a wooden frame with two boards and spines standing on them.
void shelf(QPainter &p)
{
    const QColor wood(176, 124, 74);
    p.setPen(outline(wood.darker(200)));
    p.setBrush(vertical(3, 29, wood.lighter(115), wood.darker(115)));
    p.drawRoundedRect(QRectF(4, 3, 24, 26), 1.5, 1.5);
    p.setBrush(QColor(92, 60, 32));
    p.setPen(Qt::NoPen);
    // The openings end at y 15 and 26.5. Those are the values passed to row() below as the line
    // the spines stand on, so they have to change together.
    p.drawRect(QRectF(6.5, 5.5, 19, 9.5));
    p.drawRect(QRectF(6.5, 17, 19, 9.5));

    const QColor spines[] = {QColor(58, 96, 168), QColor(176, 52, 44), QColor(60, 138, 76), QColor(214, 170, 60),
                             QColor(120, 70, 140)};
    // Draws spines from left to right, 2.6 wide and 3.3 apart. The heights array must hold at
    // least count values, each under 9.5 to stay within the opening. Colours start at first and
    // wrap around: first 2 with count 4 takes colours 2, 3, 4 and 0. Five spines end at x 23.3,
    // short of the opening's edge at 25.5.
    auto row = [&](double bottom, const double *heights, int count, int first) {
        double x = 7.5;
        for (int i = 0; i < count; ++i) {
            const QColor c = spines[(first + i) % 5];
            p.setBrush(c);
            p.setPen(QPen(c.darker(160), 0.6));
            p.drawRect(QRectF(x, bottom - heights[i], 2.6, heights[i]));
            x += 3.3;
        }
    };
    const double top[] = {8, 7, 8.5, 6.5, 7.5};
    const double bottom[] = {7, 8.5, 6, 8, 7};
    row(15, top, 5, 0);
    row(26.5, bottom, 4, 2);
}

}  // namespace

int main(int argc, char **argv)
{
    // Has to be set before the application object is built, which picks its platform plugin then.
    // The offscreen plugin needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Asked for after the application object is built, which has by then taken Qt's own options
    // out of argc and argv.
    g_out = scenepictures::outputFolder(argc, argv, "source-icons");
    if (g_out.isEmpty())
        return 2;
    // Creates missing parent folders too, and accepts a folder that already exists.
    QDir().mkpath(g_out);
    save(books, "books");
    save(movies, "movies");
    save(music, "music");
    save(games, "games");
    save(incoming, "incoming");
    save(shelf, "shelf");
    return 0;
}
