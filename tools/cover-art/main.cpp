// Draws the cover art: the box pictures laid over covers, their masks, the "noCover" picture and
// the four lookup badges. Everything is drawn from shapes and gradients (no fonts, no randomness),
// so a run writes the same files every time.
//
// Box pictures are transparent where the cover shows through and carry the box's edges, hinges
// and sheen; they are drawn over the cover. Badges are composited plus-darker, so white and
// transparency leave the cover alone and only their dark strokes show.

#include "tools/ScenePictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <functional>

namespace {

QString g_out;

using scenepictures::canvas;

void save(const QImage &img, const char *name)
{
    scenepictures::savePng(g_out, img, QString::fromLatin1(name) + QStringLiteral(".png"));
}

QColor rgba(int r, int g, int b, int a)
{
    return QColor(r, g, b, a);
}

// A vertical strip darkening towards the spine, with a pressed crease beside it.
void spine(QPainter &p, int h, int width, int darkness, bool crease)
{
    QLinearGradient g(0, 0, width, 0);
    g.setColorAt(0, rgba(0, 0, 0, darkness));
    g.setColorAt(0.35, rgba(0, 0, 0, darkness / 3));
    g.setColorAt(1, rgba(0, 0, 0, 0));
    p.fillRect(QRectF(0, 0, width, h), g);
    if (crease) {
        p.fillRect(QRectF(width * 0.8, 0, 2, h), rgba(255, 255, 255, 60));
        p.fillRect(QRectF(width * 0.8 + 2, 0, 1.5, h), rgba(0, 0, 0, 45));
    }
}

void edgeLines(QPainter &p, const QRectF &r, int alpha)
{
    p.setPen(QPen(rgba(0, 0, 0, alpha), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

// A soft diagonal sheen of a glossy surface.
void sheen(QPainter &p, const QRectF &r, int alpha)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, rgba(255, 255, 255, alpha));
    g.setColorAt(0.45, rgba(255, 255, 255, alpha / 4));
    g.setColorAt(0.5, rgba(255, 255, 255, 0));
    g.setColorAt(1, rgba(255, 255, 255, 0));
    p.fillRect(r, g);
}

void book(const char *name, int w, int h, int spineWidth, int darkness, bool crease, bool pages)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    spine(p, h, spineWidth, darkness, crease);
    if (pages) {
        // Boards overhang the pages: a thin light line along the three open edges.
        p.fillRect(QRectF(w - 3, 0, 3, h), rgba(0, 0, 0, 40));
        p.fillRect(QRectF(0, 0, w, 2), rgba(0, 0, 0, 30));
        p.fillRect(QRectF(0, h - 2, w, 2), rgba(0, 0, 0, 50));
    }
    sheen(p, QRectF(0, 0, w, h * 0.6), 35);
    edgeLines(p, QRectF(0, 0, w, h), 90);
    p.end();
    save(img, name);
}

void cdCover()
{
    // Cover window from (17, 3) lower left, 216 × 204 at most: the hinge on the left.
    const int w = 236, h = 210;
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient hinge(0, 0, 17, 0);
    hinge.setColorAt(0, rgba(70, 74, 80, 235));
    hinge.setColorAt(0.5, rgba(170, 176, 184, 220));
    hinge.setColorAt(1, rgba(110, 114, 120, 230));
    p.fillRect(QRectF(0, 0, 17, h), hinge);
    for (int y = 6; y < h - 6; y += 4)
        p.fillRect(QRectF(3, y, 11, 1), rgba(40, 40, 45, 90));
    // The clear lid's rim around the window.
    p.fillRect(QRectF(17, 0, w - 17, 3), rgba(150, 155, 160, 200));
    p.fillRect(QRectF(17, h - 3, w - 17, 3), rgba(120, 125, 130, 210));
    p.fillRect(QRectF(w - 3, 0, 3, h), rgba(130, 135, 140, 210));
    sheen(p, QRectF(17, 3, w - 20, h - 6), 70);
    edgeLines(p, QRectF(0, 0, w, h), 150);
    p.end();
    save(img, "CDCover");
}

void dvd()
{
    // Cover window from (0, 12) lower left, 228 × 317: the case's rim above, below and right.
    const int w = 240, h = 341;
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor rim = rgba(28, 30, 36, 255);
    p.fillRect(QRectF(0, 0, w, 12), rim);
    p.fillRect(QRectF(0, h - 12, w, 12), rim);
    QLinearGradient edge(228, 0, w, 0);
    edge.setColorAt(0, rgba(60, 62, 70, 255));
    edge.setColorAt(1, rgba(18, 18, 22, 255));
    p.fillRect(QRectF(228, 0, 12, h), edge);
    // The clear sleeve over the insert.
    sheen(p, QRectF(0, 12, 228, 317), 55);
    p.fillRect(QRectF(0, 12, 228, 1.5), rgba(255, 255, 255, 70));
    edgeLines(p, QRectF(0, 0, w, h), 255);
    p.end();
    save(img, "DVD");
}

QPainterPath vhsOutline(int w, int h)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(1, 1, w - 2, h - 2), 10, 10);
    // The thumb notch at the sleeve's open top.
    QPainterPath notch;
    notch.addEllipse(QPointF(w / 2.0, 0), w * 0.14, 16);
    return path.subtracted(notch);
}

void vhs()
{
    const int w = 287, h = 512;
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = vhsOutline(w, h);
    p.setClipPath(outline);
    spine(p, h, 22, 110, true);
    sheen(p, QRectF(0, 0, w, h), 45);
    p.setClipping(false);
    p.setPen(QPen(rgba(20, 20, 20, 170), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.end();
    save(img, "VHS");

    QImage mask = canvas(w, h);
    QPainter m(&mask);
    m.setRenderHint(QPainter::Antialiasing);
    m.fillPath(outline, Qt::black);
    m.end();
    save(mask, "VHSMask");
}

void record()
{
    const int s = 512;
    QImage img = canvas(s, s);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Ring wear of the disc inside the sleeve, faint.
    p.setPen(QPen(rgba(255, 255, 255, 28), 6));
    p.drawEllipse(QPointF(s / 2.0, s / 2.0), s * 0.46, s * 0.46);
    p.setPen(QPen(rgba(0, 0, 0, 22), 2));
    p.drawEllipse(QPointF(s / 2.0, s / 2.0), s * 0.43, s * 0.43);
    sheen(p, QRectF(0, 0, s, s), 30);
    edgeLines(p, QRectF(0, 0, s, s), 110);
    p.end();
    save(img, "Record");
}

void cassette()
{
    // Cover window from (2, 2) lower left, 202 × 126.
    const int w = 206, h = 130;
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(rgba(60, 60, 66, 230), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 3, 3);
    sheen(p, QRectF(2, 2, w - 4, h - 4), 65);
    p.fillRect(QRectF(2, 2, w - 4, 1), rgba(255, 255, 255, 90));
    p.end();
    save(img, "cassette");
}

QPainterPath unknownOutline(int s)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(4, 4, s - 8, s - 8), 28, 28);
    return path;
}

void unknownBox()
{
    const int s = 400;
    QImage img = canvas(s, s);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = unknownOutline(s);
    p.setClipPath(outline);
    sheen(p, QRectF(0, 0, s, s), 60);
    QRadialGradient vignette(QPointF(s / 2.0, s / 2.0), s * 0.7);
    vignette.setColorAt(0.6, rgba(0, 0, 0, 0));
    vignette.setColorAt(1, rgba(0, 0, 0, 70));
    p.fillRect(QRectF(0, 0, s, s), vignette);
    p.setClipping(false);
    p.setPen(QPen(rgba(40, 40, 48, 200), 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.end();
    save(img, "unknownbox");

    QImage mask = canvas(s, s);
    QPainter m(&mask);
    m.setRenderHint(QPainter::Antialiasing);
    m.fillPath(outline, Qt::black);
    m.end();
    save(mask, "unknownboxMask");
}

void noCover()
{
    // The plain picture of an item without one: a quiet cloth texture of crossing stripes.
    const int w = 340, h = 512;
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(214, 220, 228));
    g.setColorAt(1, QColor(178, 186, 198));
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = -h; i < w + h; i += 9) {
        p.setPen(QPen(QColor(255, 255, 255, 22), 2));
        p.drawLine(QPointF(i, 0), QPointF(i + h, h));
        p.setPen(QPen(QColor(0, 0, 0, 12), 1));
        p.drawLine(QPointF(i + h, 0), QPointF(i, h));
    }
    p.end();
    save(img, "noCover");
}

// A badge: a white disc with a grey rim; strokes drawn in dark grey by `symbol`.
void badge(const char *name, const std::function<void(QPainter &, double)> &symbol)
{
    const int s = 128;
    QImage img = canvas(s, s);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(s / 2.0, s / 2.0);
    p.setPen(QPen(QColor(150, 150, 150), 5));
    p.setBrush(Qt::white);
    p.drawEllipse(c, s / 2.0 - 4, s / 2.0 - 4);
    p.translate(c);
    symbol(p, s / 2.0 - 4);
    p.end();
    save(img, name);
}

QPen stroke(double width)
{
    QPen pen(QColor(60, 60, 64), width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void badges()
{
    // Several results to choose from: a path forking in two, with arrow heads.
    badge("forkbadge", [](QPainter &p, double r) {
        p.setPen(stroke(r * 0.14));
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(0, r * 0.6);
        path.lineTo(0, r * 0.05);
        path.moveTo(0, r * 0.1);
        path.quadTo(0, -r * 0.15, -r * 0.38, -r * 0.4);
        path.moveTo(0, r * 0.1);
        path.quadTo(0, -r * 0.15, r * 0.38, -r * 0.4);
        p.drawPath(path);
        for (int side : {-1, 1}) {
            QPainterPath head;
            head.moveTo(side * r * 0.5, -r * 0.52);
            head.lineTo(side * r * 0.18, -r * 0.46);
            head.lineTo(side * r * 0.42, -r * 0.22);
            head.closeSubpath();
            p.setBrush(QColor(60, 60, 64));
            p.drawPath(head);
        }
    });
    // A lookup running: eight spokes of rising darkness.
    badge("loadingbadge", [](QPainter &p, double r) {
        for (int i = 0; i < 8; ++i) {
            QPen pen = stroke(r * 0.15);
            pen.setColor(QColor::fromHsv(0, 0, 40 + (7 - i) * 25));
            p.setPen(pen);
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(std::cos(a) * r * 0.3, std::sin(a) * r * 0.3),
                       QPointF(std::cos(a) * r * 0.62, std::sin(a) * r * 0.62));
        }
    });
    // The lookup failed: an exclamation mark.
    badge("lookuperrorbadge", [](QPainter &p, double r) {
        p.setPen(stroke(r * 0.2));
        p.drawLine(QPointF(0, -r * 0.5), QPointF(0, r * 0.15));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 60, 64));
        p.drawEllipse(QPointF(0, r * 0.48), r * 0.12, r * 0.12);
    });
    // Waiting: a clock face.
    badge("waitingbadge", [](QPainter &p, double r) {
        p.setPen(stroke(r * 0.09));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(0, 0), r * 0.62, r * 0.62);
        p.setPen(stroke(r * 0.12));
        p.drawLine(QPointF(0, 0), QPointF(0, -r * 0.45));
        p.drawLine(QPointF(0, 0), QPointF(r * 0.32, r * 0.1));
    });
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_out = scenepictures::outputFolder(argc, argv, "cover-art");
    if (g_out.isEmpty())
        return 2;
    QDir().mkpath(g_out);
    book("hardback", 340, 512, 34, 150, true, true);
    book("softBack", 330, 512, 18, 90, true, false);
    book("massMarket", 311, 512, 14, 80, false, false);
    cdCover();
    dvd();
    vhs();
    record();
    cassette();
    unknownBox();
    noCover();
    badges();
    return 0;
}
