// Draws the shelf and header chrome from gradients and seeded noise, so a run writes the same
// files every time. Back walls and the talker texture tile seamlessly: their noise wraps.

#include "tools/ScenePictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <vector>

namespace {

// Set once by main before the first save, which reads it for each picture.
QString g_out;

using scenepictures::canvas;

// Takes the bare picture name and adds the extension, so callers pass "shelf" to get shelf.png.
void save(const QImage &img, const char *name)
{
    scenepictures::savePng(g_out, img, QString::fromLatin1(name) + QStringLiteral(".png"));
}

// A small deterministic generator (no library randomness: the files must not change).
struct Noise {
    // The whole state of the sequence; equal seeds give equal pictures.
    unsigned state;
    explicit Noise(unsigned seed) : state(seed) {}
    double next()
    {
        // A linear congruential step; the unsigned product wraps modulo 2^32 by the rules of the
        // language. The low bits of such a generator repeat quickly (the lowest just alternates),
        // so the lower 8 are dropped and the other 24 give a value from 0 up to but not including
        // 1. Seed 0 steps to 1013904223, which yields about 0.236.
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    }
};

// Value noise on a wrapping grid of cells: smooth, and seamless across the picture's edges.
double wrappingNoise(const std::vector<double> &grid, int cells, double x, double y)
{
    // Floor rather than a cast, so that negative coordinates also round down and fx and fy stay
    // from 0 to below 1.
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    // The double modulo brings an index of either sign into 0 to cells - 1: with 16 cells, 16
    // becomes 0 and -1 becomes 15. The grid must hold cells * cells values.
    auto at = [&](int i, int j) {
        return grid[size_t(((j % cells + cells) % cells) * cells + (i % cells + cells) % cells)];
    };
    // Smoothstep weights: their slope is zero at both ends, so no crease shows along the cell
    // lines. A fraction of 0.25 becomes 0.0625 * 2.5 = 0.15625.
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    // Blends along x on the two neighbouring rows, then between the rows, so the result stays
    // within the range of the four corners.
    const double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

// A seamless texture: base colour modulated by noise, streaked along x for wood or brushed metal.
QImage texture(int w, int h, QColor base, double strength, double stretch, unsigned seed)
{
    const int cells = 16;
    // Both grids draw from this one generator, coarse first. Swapping the two loops or resizing a
    // grid changes the pictures.
    Noise n(seed);
    std::vector<double> grid(size_t(cells * cells));
    for (double &v : grid)
        v = n.next();
    // Four times as many cells each way, 64 by 64, for the finer grain.
    std::vector<double> fine(size_t(cells * cells * 4 * 4));
    for (double &v : fine)
        v = n.next();
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Maps the picture onto 16 cells each way, whatever its size. Dividing u by stretch
            // below makes features that many times longer along x, while v keeps its scale.
            const double u = double(x) / w * cells, v = double(y) / h * cells;
            const double coarse = wrappingNoise(grid, cells, u / stretch, v);
            const double grain = wrappingNoise(fine, cells * 4, u * 4 / stretch, v * 4);
            // Centred on 1: the coarse part adds at most half the strength either way and the
            // grain a quarter. Strength 0.35 keeps k between about 0.74 and 1.26.
            const double k = 1 + strength * ((coarse - 0.5) + 0.5 * (grain - 0.5));
            // The clamp is needed for light colours: red 236 at strength 0.12 can reach 236 *
            // 1.09, about 257. qRgb sets full alpha, so the value is also valid as premultiplied.
            line[x] = qRgb(std::clamp(int(base.red() * k), 0, 255), std::clamp(int(base.green() * k), 0, 255),
                           std::clamp(int(base.blue() * k), 0, 255));
        }
    }
    return img;
}

// A shelf: the top 89 rows are the board's front, the rows below the shadow it casts.
QImage shelf(QColor top, QColor bottom, unsigned seed)
{
    const int w = 256, board = 89, h = 120;
    QImage img = canvas(w, h);
    QImage grain = texture(w, board, top, 0.25, 6, seed);
    QPainter p(&img);
    p.drawImage(0, 0, grain);
    // A highlight fades out over the top 12 % of the board; from 80 % down, about row 71, the
    // bottom colour comes in. Between those stops both ends have alpha 0, so the grain shows
    // unchanged.
    QLinearGradient shade(0, 0, 0, board);
    shade.setColorAt(0, QColor(255, 255, 255, 70));
    shade.setColorAt(0.12, QColor(255, 255, 255, 0));
    shade.setColorAt(0.8, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(bottom.red(), bottom.green(), bottom.blue(), 160));
    p.fillRect(QRect(0, 0, w, board), shade);
    // The gradient starts at the board's lower edge and reaches zero alpha at row 120, so the
    // shadow ends without a visible border.
    QLinearGradient drop(0, board, 0, h);
    drop.setColorAt(0, QColor(0, 0, 0, 150));
    drop.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRect(0, board, w, h - board), drop);
    return img;
}

// The gradient is painted first, since the one-pixel line at the bottom and the translucent white
// one at the top are laid over it.
QImage verticalFill(int w, int h, QColor a, QColor b, QColor line)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.fillRect(QRect(0, h - 1, w, 1), line);
    p.fillRect(QRect(0, 0, w, 1), QColor(255, 255, 255, 150));
    return img;
}

// Fills a bar with one round end of radius h / 2. Qt counts angles anticlockwise from three
// o'clock, so both arcs start at the top (90) and sweep 180 one way or the other to the bottom. At
// 32 by 64 the radius equals the width and the straight part vanishes.
QImage capMask(int w, int h, bool left)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const double r = h / 2.0;
    if (left) {
        path.moveTo(w, 0);
        path.lineTo(r, 0);
        path.arcTo(QRectF(0, 0, 2 * r, h), 90, 180);
        path.lineTo(w, h);
    } else {
        path.moveTo(0, 0);
        path.lineTo(w - r, 0);
        path.arcTo(QRectF(w - 2 * r, 0, 2 * r, h), 90, -180);
        path.lineTo(0, h);
    }
    path.closeSubpath();
    p.fillPath(path, Qt::black);
    return img;
}

// The ellipse is inset by half a pixel so that its one-pixel outline, centred on the edge, just
// fits the 12 pixels.
QImage knob(bool active)
{
    QImage img = canvas(12, 12);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 12);
    g.setColorAt(0, active ? QColor(150, 180, 230) : QColor(250, 250, 250));
    g.setColorAt(1, active ? QColor(60, 100, 180) : QColor(170, 170, 170));
    p.setBrush(g);
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.drawEllipse(QRectF(0.5, 0.5, 11, 11));
    return img;
}

// An open end runs 4 pixels past the picture, which cuts off its rounded corner and outline so
// that pieces join without a seam. With w = 8 and both ends open the shape spans -4 to 12; with w
// = 4 and a left end it spans 0.5 to 8.
QImage sliderPiece(int w, bool leftEnd, bool rightEnd)
{
    QImage img = canvas(w, 5);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(leftEnd ? 0.5 : -4, 0.5, w - (leftEnd ? 0.5 : -4) + (rightEnd ? -0.5 : 4), 4), 2, 2);
    p.setBrush(QColor(120, 120, 120));
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.drawPath(path);
    return img;
}

// Radius 7 is half the height of 14, so the sides are full half circles.
QImage oval(bool down)
{
    QImage img = canvas(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(down ? QColor(40, 40, 40, 200) : QColor(90, 90, 90, 150));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 1, 16, 14), 7, 7);
    return img;
}

// Two triangles mirrored about the middle at 4.5, with a gap of 2 pixels between their bases.
QImage popupArrow(QColor c)
{
    QImage img = canvas(7, 9);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(0.5, 3.5), QPointF(6.5, 3.5), QPointF(3.5, 0)}));
    p.drawPolygon(QPolygonF({QPointF(0.5, 5.5), QPointF(6.5, 5.5), QPointF(3.5, 9)}));
    return img;
}

// Three menus in a row, each a column of entries with one highlighted, joined by arrows.
QImage menuSequence()
{
    // Menus are 100 wide and start 115 apart, so three of them with two gaps of 15 fill the 330
    // pixels.
    QImage img = canvas(330, 110);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int m = 0; m < 3; ++m) {
        const QRectF menu(m * 115, 0, 100, 110);
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(QColor(245, 245, 245));
        p.drawRoundedRect(menu.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillRect(QRectF(menu.x() + 1, 1, 98, 16), QColor(200, 200, 205));
        for (int e = 0; e < 5; ++e) {
            const QRectF row(menu.x() + 6, 24 + e * 17, 88, 12);
            // The highlight moves down one row per menu: row 1 in the first, row 3 in the last.
            if (e == m + 1)
                p.fillRect(row.adjusted(-3, -2, 3, 2), QColor(70, 110, 200));
            // Bars stand in for text. The remainder varies their length from 40 to 79, which stays
            // inside the row of 88: e = 4, m = 2 gives 40 + 66 % 40 = 66.
            p.fillRect(QRectF(row.x() + 2, row.y() + 4, 40 + (e * 13 + m * 7) % 40, 4),
                       e == m + 1 ? QColor(255, 255, 255) : QColor(120, 120, 120));
        }
        if (m < 2) {
            p.setBrush(QColor(90, 90, 90));
            p.setPen(Qt::NoPen);
            // The arrow is centred on the highlighted row, 6 being half its height of 12, and is 9
            // wide with 3 pixels free on either side of it in the gap.
            const double ax = menu.right() + 3, ay = 24 + (m + 1) * 17 + 6;
            p.drawPolygon(QPolygonF({QPointF(ax, ay - 5), QPointF(ax + 9, ay), QPointF(ax, ay + 5)}));
        }
    }
    return img;
}

QImage cornerConfigure()
{
    QImage img = canvas(13, 11);
    QPainter p(&img);
    for (int i = 0; i < 3; ++i)
        p.fillRect(QRect(1, 1 + i * 4, 11, 2), QColor(60, 60, 60));
    return img;
}

// Three grooves across the lower right corner; each dark line lies one pixel nearer the corner
// than its light one.
QImage diagonal()
{
    QImage img = canvas(15, 15);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i) {
        const double o = 4 + i * 4;
        p.setPen(QPen(QColor(255, 255, 255, 200), 1));
        p.drawLine(QPointF(15 - o, 15), QPointF(15, 15 - o));
        p.setPen(QPen(QColor(60, 60, 60, 200), 1));
        p.drawLine(QPointF(15 - o + 1, 15), QPointF(15, 15 - o + 1));
    }
    return img;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_out = scenepictures::outputFolder(argc, argv, "shelf-art");
    if (g_out.isEmpty())
        return 2;
    QDir().mkpath(g_out);
    // The last argument is the noise seed; changing it gives a different grain.
    save(shelf(QColor(176, 124, 74), QColor(60, 35, 15), 11), "shelf");
    save(shelf(QColor(190, 194, 200), QColor(70, 72, 78), 12), "shelfMetal");
    save(texture(256, 256, QColor(150, 108, 66), 0.35, 5, 21), "shelfbackgroundtexture");
    save(texture(256, 256, QColor(168, 172, 178), 0.18, 12, 22), "shelfmetalbackground");
    save(texture(64, 64, QColor(236, 230, 205), 0.12, 1, 31), "shelftalker");
    save(capMask(32, 64, true), "shelftalkercapmaskleft");
    save(capMask(32, 64, false), "shelftalkercapmaskright");
    save(menuSequence(), "iPodMenuSequence");
    // Header fills: 22 rows cover every header they fill (16 details, 18 list, 22 window bars).
    save(verticalFill(32, 22, QColor(236, 236, 236), QColor(190, 190, 190), QColor(120, 120, 120)),
         "header_middle_fill");
    save(verticalFill(32, 22, QColor(180, 180, 180), QColor(140, 140, 140), QColor(100, 100, 100)),
         "header_middle_fill_down");
    save(verticalFill(32, 22, QColor(214, 226, 244), QColor(160, 180, 214), QColor(100, 110, 140)),
         "header_edit_middle_fill");
    {
        QImage line = canvas(1, 22);
        QPainter p(&line);
        QLinearGradient g(0, 0, 0, 22);
        g.setColorAt(0, QColor(160, 160, 160));
        g.setColorAt(1, QColor(110, 110, 110));
        p.fillRect(line.rect(), g);
        // The painter is still in scope at the save, so it is ended by hand; elsewhere the drawing
        // function's return does that.
        p.end();
        save(line, "header_divider_line");
    }
    save(cornerConfigure(), "cornerviewconfigure");
    save(knob(true), "metalSliderKnobActive");
    save(knob(false), "metalSliderKnobInactive");
    save(sliderPiece(4, true, false), "metalSliderLeft");
    save(sliderPiece(8, false, false), "metalSliderMiddle");
    save(sliderPiece(4, false, true), "metalSliderRight");
    save(diagonal(), "diagonal");
    save(oval(false), "coverHeaderHighlightOvalOver");
    save(oval(true), "coverHeaderHighlightOvalDown");
    save(popupArrow(QColor(40, 40, 40)), "popupmetal");
    save(popupArrow(QColor(255, 255, 255)), "popupmetaldown");
    return 0;
}
