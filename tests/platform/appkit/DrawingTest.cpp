/*
 * Checks the drawing helpers, named pictures, the decoded-picture cache and the decoder, mostly by
 * painting into small in-memory images and reading pixels back. Several tests draw the same thing
 * twice, in a flipped frame with y growing downwards and in a y-up frame set by yUpTransform, and
 * expect equal images. Expected colours follow from simple sums, so solid fills are used and
 * tolerances appear where blending, blurring or font metrics round. Shadows and named pictures are
 * kept between calls, so those tests choose their cache keys with care and undo their
 * replacements.
 */
#include "platform/appkit/Drawing.h"
#include "platform/appkit/DrawingGeometry.h"
#include "platform/appkit/ImageDecoder.h"
#include "platform/appkit/Images.h"

#include "support/HostilePictures.h"
#include "support/LogCapture.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/resource.h>

using namespace platform;

namespace {

// A new QImage has uninitialised pixels, so the fill is what makes whole-image comparisons
// meaningful.
QImage blank(int w, int h, QColor c = Qt::white)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

// The value is a high-water mark, in kilobytes on Linux. It does not fall when memory is freed, so
// the difference between two readings reveals even a short-lived large allocation.
long peakResidentKilobytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

// --- Geometry --------------------------------------------------------------------------------

TEST(DrawingGeometry, ContainmentIsHalfOpen)
{
    const QRectF r(10, 20, 30, 40);
    // The rectangle spans x 10 to 40 and y 20 to 60. The plain test and the flipped mouse test
    // take 20 <= y < 60, while the y-up mouse test takes 20 < y <= 60. That is why (10, 20) and
    // (20, 60) give opposite answers in the last two columns.
    struct Case {
        QPointF p;
        bool inside, mouseFlipped, mouseYUp;
    } cases[] = {
        {{10, 20}, true, true, false},                                          // left and bottom/top origin edge
        {{39.999, 59.999}, true, true, true}, {{40, 30}, false, false, false},  // right edge is outside
        {{20, 60}, false, false, true},  // far edge: open in a flipped view, closed y-up
        {{9.999, 30}, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x() << "," << c.p.y());
        EXPECT_EQ(pointInRect(c.p, r), c.inside);
        EXPECT_EQ(mouseInRect(c.p, r, true), c.mouseFlipped);
        EXPECT_EQ(mouseInRect(c.p, r, false), c.mouseYUp);
    }
    // QRectF's own test takes the right edge in: the reason these functions exist.
    EXPECT_TRUE(r.contains(QPointF(40, 30)));
}

TEST(DrawingGeometry, UnionIgnoresEmptyAndIntersectionNeedsArea)
{
    // The rectangle without width lies far away at (100, 100), so if it counted at all the union
    // would grow well beyond 10 by 10.
    const QRectF a(0, 0, 10, 10), zeroWidth(100, 100, 0, 50), b(5, 5, 10, 10);
    EXPECT_EQ(unionRect(a, zeroWidth), a);
    EXPECT_EQ(unionRect(zeroWidth, a), a);
    EXPECT_EQ(unionRect(a, b), QRectF(0, 0, 15, 15));
    EXPECT_TRUE(unionRect(zeroWidth, QRectF()).isNull());
    EXPECT_FALSE(intersectsRect(a, QRectF(10, 0, 5, 5)));  // touching edges share no area
    // This one lies inside the other but has no width, so there is still no shared area.
    EXPECT_FALSE(intersectsRect(a, QRectF(5, 5, 0, 3)));
    EXPECT_EQ(intersectionRect(a, b), QRectF(5, 5, 5, 5));
    EXPECT_TRUE(intersectionRect(a, QRectF(20, 20, 1, 1)).isNull());
}

TEST(DrawingGeometry, RoundsHalfToEvenAndFlips)
{
    // The four numbers are rounded separately, ties going to the even neighbour: 2.5 to 2, 3.5 to
    // 4, 0.5 to 0 and 1.5 to 2. Rounding the edges instead would put the right edge at 3 and give
    // a width of 1.
    EXPECT_EQ(rintRect(QRectF(2.5, 3.5, 0.5, 1.5)), QRectF(2, 4, 0, 2));
    // The new y is height - y - rectangle height, here 10 - 2 - 4 = 4. Flipping again gives 10 - 4
    // - 4 = 2, the start value.
    EXPECT_EQ(flippedRect(QRectF(1, 2, 3, 4), 10), QRectF(1, 4, 3, 4));
    EXPECT_EQ(flippedRect(flippedRect(QRectF(1, 2, 3, 4), 10), 10), QRectF(1, 2, 3, 4));
    EXPECT_EQ(yUpTransform(10).map(QPointF(3, 0)), QPointF(3, 10));
    // The inset is taken from both sides, so the width is 10 - 2 x 2 = 6 and the height 20 - 2 x 3
    // = 14.
    EXPECT_EQ(insetRect(QRectF(0, 0, 10, 20), 2, 3), QRectF(2, 3, 6, 14));
}

TEST(DrawingGeometry, YUpFrameDrawsLikeTheFlippedRectangle)
{
    QImage yUp = blank(20, 30), flipped = blank(20, 30);
    const QRectF up(3, 4, 7, 9);  // 4 above the bottom edge
    {
        QPainter p(&yUp);
        p.setTransform(yUpTransform(30));
        p.fillRect(up, Qt::red);
    }
    {
        QPainter p(&flipped);
        // The top lands at 30 - 4 - 9 = 17, so the rectangle fills rows 17 to 25 and row 26 stays
        // white.
        p.fillRect(flippedRect(up, 30), Qt::red);
    }
    EXPECT_EQ(yUp, flipped);
    EXPECT_EQ(QColor(flipped.pixel(3, 30 - 4 - 1)), QColor(Qt::red));  // the bottom row of the rectangle
    EXPECT_EQ(QColor(flipped.pixel(3, 30 - 4)), QColor(Qt::white));
}

// --- Fonts -----------------------------------------------------------------------------------

TEST(DrawingFonts, PixelSizesHoldOnDevicesOfAnyResolution)
{
    QImage screen(10, 10, QImage::Format_ARGB32), paper(10, 10, QImage::Format_ARGB32);
    screen.setDotsPerMeterX(3780);
    screen.setDotsPerMeterY(3780);  // 96 dpi
    paper.setDotsPerMeterX(2835);
    paper.setDotsPerMeterY(2835);  // 72 dpi, as a printed page
    // Width of the text per pixel of font size, measured at 40 pixels, where rounding in the
    // metrics matters least.
    const double perPixel =
        QFontMetricsF(helveticaFont(40, true, &screen), &screen).horizontalAdvance("Lighthouse") / 40;
    for (double px : {12.0, 10.5, 7.3}) {
        SCOPED_TRACE(px);
        const QFontMetricsF onScreen(helveticaFont(px, true, &screen), &screen);
        const QFontMetricsF onPaper(helveticaFont(px, true, &paper), &paper);
        EXPECT_NEAR(onScreen.horizontalAdvance("Lighthouse"), onPaper.horizontalAdvance("Lighthouse"), 0.05 * px);
        // Proportional to the size in pixels (a point size would give 4/3 of it on the screen).
        EXPECT_NEAR(onPaper.horizontalAdvance("Lighthouse"), perPixel * px, 0.05 * perPixel * px);
    }
    // QFontInfo reports the font actually matched, not the one requested, so this passes only
    // where such a font is available.
    EXPECT_TRUE(QFontInfo(helveticaFont(12)).family().contains(QStringLiteral("Nimbus Sans")));
    EXPECT_EQ(helveticaFont(12).pixelSize(), 12);
    EXPECT_TRUE(helveticaFont(12, true).bold());
}

// --- Colours and gradients -------------------------------------------------------------------

TEST(DrawingColours, ShadowHighlightAndGrey)
{
    const QColor c = QColor::fromRgbF(1.0f, 0.5f, 0.0f, 0.75f);
    // Shadow scales each channel by 1 - 0.2, so 0.5 becomes 0.4, and leaves alpha alone. Highlight
    // moves each channel 0.4 of the way to 1, so 0.5 becomes 0.7 and 0 becomes 0.4. The grey's
    // weighted sum is 139.62, which rounds to 140 in all three channels.
    const QColor s = shadowColor(c, 0.2), h = highlightColor(c, 0.4), g = greyOfSameBrightness(QColor(40, 200, 90));
    EXPECT_NEAR(s.redF(), 0.8, 1e-3);
    EXPECT_NEAR(s.greenF(), 0.4, 1e-3);
    EXPECT_NEAR(s.alphaF(), 0.75, 1e-3);
    EXPECT_NEAR(h.greenF(), 0.7, 1e-3);
    EXPECT_NEAR(h.blueF(), 0.4, 1e-3);
    EXPECT_NEAR(h.redF(), 1.0, 1e-3);
    // Luminance: 0.299 x 40 + 0.587 x 200 + 0.114 x 90.
    EXPECT_EQ(g.red(), 140);
    EXPECT_EQ(g.green(), 140);
    EXPECT_EQ(g.blue(), 140);
}

TEST(DrawingColours, AxialGradientRunsFromStartToEnd)
{
    // Pixels are sampled at their centres, so pixel 0 sits 0.5 along a gradient of length 100 and
    // comes out near 1 rather than pure black. The checks below allow for that.
    QImage img = blank(101, 1);
    {
        QPainter p(&img);
        p.fillRect(img.rect(), axialGradient(QPointF(0, 0), QPointF(100, 0), Qt::black, Qt::white));
    }
    EXPECT_LE(qRed(img.pixel(0, 0)), 3);
    EXPECT_NEAR(qRed(img.pixel(50, 0)), 128, 3);
    EXPECT_GE(qRed(img.pixel(100, 0)), 252);
}

// --- Compositing -----------------------------------------------------------------------------

TEST(DrawingCompositing, PlusDarkerIsExactPerChannel)
{
    QImage dst = blank(4, 4, QColor(200, 100, 50));
    QImage src(2, 2, QImage::Format_ARGB32_Premultiplied);
    src.fill(QColor(100, 200, 255));
    // With the source placed at (1, 1), this pixel falls on destination (2, 2). Adding its zero
    // channels without regard to alpha would turn 200, 100, 50 into black there.
    src.setPixel(1, 1, qRgba(0, 0, 0, 0));
    compositePlusDarker(dst, src, QPoint(1, 1));
    EXPECT_EQ(dst.pixel(1, 1), qRgb(45, 45, 50));    // 200 + 100 − 255, 100 + 200 − 255, 50 + 255 − 255
    EXPECT_EQ(dst.pixel(2, 2), qRgb(200, 100, 50));  // a transparent source pixel leaves the destination
    EXPECT_EQ(dst.pixel(0, 0), qRgb(200, 100, 50));  // outside the source
    // Dark on dark clamps at 0.
    QImage dark = blank(1, 1, QColor(60, 60, 60));
    // Each channel would be 60 + 100 - 255 = -95; without the clamp it could wrap round to a
    // bright value.
    compositePlusDarker(dark, blank(1, 1, QColor(100, 100, 100)), QPoint(0, 0));
    EXPECT_EQ(dark.pixel(0, 0), qRgb(0, 0, 0));
}

TEST(DrawingCompositing, PlusDarkerThroughAPainterFollowsItsTransformAndClip)
{
    QImage dst = blank(20, 20, QColor(200, 200, 200));
    {
        QPainter p(&dst);
        p.fillRect(QRect(0, 0, 20, 20), QColor(200, 200, 200));  // pending work is flushed first
        p.translate(5, 6);
        // Set after the translation, so the clip covers device columns 5 to 7. The picture reaches
        // column 8, which makes pixel (8, 9) a test of the clip and not of the target's size.
        p.setClipRect(QRect(0, 0, 3, 10));
        // The 2 by 2 source is stretched to 4 by 4. Red gives 200 + 155 - 255 = 100, green 200 +
        // 105 - 255 = 50, and blue at 255 leaves 200 unchanged.
        drawImagePlusDarker(p, QRectF(0, 0, 4, 4), blank(2, 2, QColor(155, 105, 255)));
    }
    EXPECT_EQ(dst.pixel(5, 6), qRgb(100, 50, 200));
    EXPECT_EQ(dst.pixel(7, 9), qRgb(100, 50, 200));
    EXPECT_EQ(dst.pixel(8, 9), qRgb(200, 200, 200));  // clipped
    EXPECT_EQ(dst.pixel(4, 6), qRgb(200, 200, 200));
}

TEST(DrawingCompositing, PlusDarkerOverAHugeTargetTouchesOnlyTheDevice)
{
    QImage dst = blank(16, 16, QColor(200, 200, 200));
    {
        QPainter p(&dst);
        // The target is ten million units a side, or 10^14 pixels, so scaling the source to its
        // full size is out of the question. Opposite corners are read to show that the visible
        // part is still covered.
        drawImagePlusDarker(p, QRectF(-5e6, -5e6, 1e7, 1e7), blank(2, 2, QColor(155, 155, 155)));
    }
    EXPECT_EQ(dst.pixel(0, 0), qRgb(100, 100, 100));
    EXPECT_EQ(dst.pixel(15, 15), qRgb(100, 100, 100));
}

TEST(DrawingCompositing, PlusDarkerInAWidgetStaysInsideTheWidget)
{
    struct Child : QWidget {
        using QWidget::QWidget;
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            // The target runs from -10 to 50 in the child's coordinates and overhangs its 20 by 20
            // area on every side, so painting that ignored the widget's bounds would darken the
            // parent.
            drawImagePlusDarker(p, QRectF(-10, -10, 60, 60), blank(4, 4, QColor(155, 155, 155)));
        }
    };
    QWidget top;
    // The parent's fill supplies the known 200 grey under the child; 200 + 155 - 255 gives the 100
    // expected inside it.
    top.setAutoFillBackground(true);
    QPalette palette = top.palette();
    palette.setColor(QPalette::Window, QColor(200, 200, 200));
    top.setPalette(palette);
    top.resize(100, 100);
    auto *child = new Child(&top);
    child->setGeometry(30, 40, 20, 20);
    // Converted to a format without alpha so that the pixels compare directly with qRgb values.
    // The child starts at (30, 40), so (49, 59) is its last pixel.
    const QImage shot = top.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(35, 45), qRgb(100, 100, 100));
    EXPECT_EQ(shot.pixel(49, 59), qRgb(100, 100, 100));
    EXPECT_EQ(shot.pixel(25, 45), qRgb(200, 200, 200));  // left of the child
    EXPECT_EQ(shot.pixel(35, 65), qRgb(200, 200, 200));  // below it
}

TEST(DrawingCompositing, PictureToAPointStandsUprightAbovePInBothFrames)
{
    QImage picture(4, 6, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::blue);
    // One row in another colour makes an upside-down picture detectable.
    for (int x = 0; x < 4; ++x)
        picture.setPixel(x, 0, qRgb(255, 0, 0));  // the top row
    QImage flipped = blank(20, 20), yUp = blank(20, 20);
    {
        QPainter p(&flipped);
        compositeImageToPoint(p, picture, QPointF(5, 15), true);
    }
    {
        QPainter p(&yUp);
        // Height 5 from the bottom of a 20-pixel image is y = 15 from the top, the same spot as in
        // the flipped drawing. The picture then fills rows 9 to 14 in both.
        p.setTransform(yUpTransform(20));
        compositeImageToPoint(p, picture, QPointF(5, 5), false);
    }
    EXPECT_EQ(flipped, yUp);
    EXPECT_EQ(flipped.pixel(5, 9), qRgb(255, 0, 0));   // top row six above the point
    EXPECT_EQ(flipped.pixel(5, 14), qRgb(0, 0, 255));  // bottom row just above it
    EXPECT_EQ(flipped.pixel(5, 15), qRgb(255, 255, 255));
    // A part of the picture, at half opacity, copied.
    QImage part = blank(20, 20);
    {
        QPainter p(&part);
        // The part is measured from the picture's top, so it takes two pixels of the red row.
        // Half-opaque red over white keeps red at 255 and leaves green near 128; a blue pixel
        // would give red near 128 instead.
        compositeImageToPoint(p, picture, QPointF(0, 20), true, QPainter::CompositionMode_SourceOver, 0.5,
                              QRectF(0, 0, 2, 1));
    }
    EXPECT_NEAR(qGreen(part.pixel(1, 19)), 128, 2);
    EXPECT_NEAR(qRed(part.pixel(1, 19)), 255, 2);
    EXPECT_EQ(part.pixel(2, 19), qRgb(255, 255, 255));
}

// --- Shadows ---------------------------------------------------------------------------------

TEST(DrawingShadows, FallDownOnScreenInBothFramesAndShareTheCache)
{
    const QImage square = blank(10, 10, Qt::black);
    Shadow shadow;
    // A negative y means down on the screen whatever the painter's transform, so the shadow of
    // rows 5 to 14 covers rows 8 to 17 in both frames.
    shadow.offset = QPointF(0, -3);
    shadow.blurRadius = 0;
    shadow.color = QColor(0, 0, 255);
    for (bool yUp : {false, true}) {
        SCOPED_TRACE(yUp ? "y-up" : "flipped");
        QImage img = blank(30, 30);
        QPainter p(&img);
        if (yUp)
            p.setTransform(yUpTransform(30));
        // The same screen rectangle (10, 5) to (20, 15) in both frames.
        const QRectF target = yUp ? flippedRect(QRectF(10, 5, 10, 10), 30) : QRectF(10, 5, 10, 10);
        drawShadowForImage(p, target, square, shadow, 4242);
        p.end();
        EXPECT_EQ(img.pixel(15, 17), qRgb(0, 0, 255));     // 3 px below the rectangle's bottom
        // Row 6 lies inside the target rectangle, so white here also shows that the picture itself
        // is not drawn.
        EXPECT_EQ(img.pixel(15, 6), qRgb(255, 255, 255));  // nothing above the shifted shadow
    }
    // Counted after the loop has drawn this shadow. Drawing it again under the same key at another
    // position must not add an entry.
    const int before = shadowCacheCount();
    QImage img = blank(30, 30);
    QPainter p(&img);
    drawShadowForImage(p, QRectF(0, 0, 10, 10), square, shadow, 4242);
    EXPECT_EQ(shadowCacheCount(), before);
}

TEST(DrawingShadows, AKeptTintedShadowDrawsAsAFreshOneAndFollowsColourAndSize)
{
    // A shared silhouette's tinted shadow is kept; each colour, size and blur is its own.
    const QImage box = blank(12, 18, Qt::black);
    const auto draw = [&](const QColor &colour, const QRectF &target, double blur, quint64 key) {
        Shadow shadow;
        shadow.offset = QPointF(0, -2);
        shadow.blurRadius = blur;
        shadow.color = colour;
        QImage img = blank(60, 60);
        QPainter p(&img);
        drawShadowForImage(p, target, box, shadow, key);
        return img;
    };
    // Neighbouring cases differ in colour, then size, then blur, and the last returns to the
    // first. An entry found by key alone, or overwritten by a later variant, would show as a
    // mismatch.
    const struct {
        QColor colour;
        QRectF target;
        double blur;
    } cases[] = {
        {QColor(0, 0, 0, 85), QRectF(10, 10, 12, 18), 3},
        {QColor(0, 0, 0, 85), QRectF(10, 10, 12, 18), 3},  // served from the cache
        {QColor(200, 0, 0, 128), QRectF(10, 10, 12, 18), 3},
        {QColor(200, 0, 0, 128), QRectF(10, 10, 24, 36), 3},
        {QColor(200, 0, 0, 128), QRectF(10, 10, 24, 36), 6},
        {QColor(0, 0, 0, 85), QRectF(10, 10, 12, 18), 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.colour.name(QColor::HexArgb).toStdString() + " " + std::to_string(c.target.width()) + " " +
                     std::to_string(c.blur));
        const QImage kept = draw(c.colour, c.target, c.blur, 777001);
        // Drawn with key 0 instead of the shared key, as the reference for the kept shadow.
        const QImage fresh = draw(c.colour, c.target, c.blur, 0);
        EXPECT_EQ(kept, fresh);
        // Two empty images would also be equal, so this makes sure that something was drawn.
        EXPECT_NE(kept, blank(60, 60));
    }
}

TEST(DrawingShadows, BlurSpreadsSymmetricallyAndKeepsTheCentreDark)
{
    int pad = 0;
    // The result is larger than the requested size by a margin on each side, returned through pad,
    // so the silhouette's own pixels start at (pad, pad).
    const QImage a = blurredSilhouette(blank(20, 20, Qt::black), QSize(20, 20), 6, 0, &pad);
    ASSERT_FALSE(a.isNull());
    EXPECT_GT(pad, 0);
    EXPECT_EQ(a.size(), QSize(20 + 2 * pad, 20 + 2 * pad));
    const int c = pad + 10;
    EXPECT_GT(a.pixelColor(c, c).alpha(), 240);
    // The silhouette covers columns pad to pad + 19, so both samples are the second pixel outside
    // their edge and should have faded equally.
    const int left = a.pixelColor(pad - 2, c).alpha(), right = a.pixelColor(pad + 21, c).alpha();
    EXPECT_GT(left, 10);
    EXPECT_NEAR(left, right, 2);
    // A clear corner means the margin is wide enough there for the blur to fade out instead of
    // being cut off.
    EXPECT_EQ(a.pixelColor(0, 0).alpha(), 0);
}

// --- Named pictures --------------------------------------------------------------------------

TEST(NamedImages, MissingNameLogsOnceAndDrawsNothing)
{
    // Lines logged by earlier tests would upset the count below.
    vltest::clearCapturedLog();
    EXPECT_TRUE(Images::named(QStringLiteral("no such picture")).isNull());
    EXPECT_TRUE(Images::named(QStringLiteral("no such picture")).isNull());
    const QStringList lines = vltest::takeCapturedLog();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("no such picture")));
    QImage img = blank(4, 4);
    QPainter p(&img);
    // Painting a null image does nothing, so a caller can draw a missing picture without checking
    // for it.
    p.drawImage(QRectF(0, 0, 4, 4), Images::named(QStringLiteral("no such picture")));
    p.end();
    EXPECT_EQ(img, blank(4, 4));

    EXPECT_FALSE(Images::named(QStringLiteral("DVD")).isNull());
    Images::setNamed(QStringLiteral("DVD"), blank(3, 3));
    EXPECT_EQ(Images::named(QStringLiteral("DVD")).size(), QSize(3, 3));
    // Setting a null image withdraws the replacement. Without this step the 3 by 3 picture would
    // stay registered for later tests.
    Images::setNamed(QStringLiteral("DVD"), QImage());
    EXPECT_NE(Images::named(QStringLiteral("DVD")).size(), QSize(3, 3));
}

// --- Decoded picture cache -------------------------------------------------------------------

TEST(DecodedImageCacheTest, DropsLeastRecentlyUsedOverBudget)
{
    // At four bytes a pixel this is 16 x 16 x 4 = 1024 bytes, so the budget below holds exactly
    // three such pictures.
    const QImage img = blank(16, 16);  // 1 KiB of pixels
    DecodedImageCache cache(3 * 1024);
    cache.insert({"a", 0, 1}, img);
    cache.insert({"b", 0, 1}, img);
    cache.insert({"c", 0, 1}, img);
    // A lookup counts as a use. It leaves b as the oldest entry, which is why adding d drops b and
    // not a.
    EXPECT_FALSE(cache.find({"a", 0, 1}).isNull());  // a becomes the most recent
    cache.insert({"d", 0, 1}, img);
    EXPECT_TRUE(cache.find({"b", 0, 1}).isNull());
    EXPECT_FALSE(cache.find({"a", 0, 1}).isNull());
    EXPECT_EQ(cache.count(), 3);
    EXPECT_EQ(cache.bytes(), 3u * 1024);
    EXPECT_TRUE(cache.find({"a", 0, 2}).isNull());  // other data, other entry
    // At 16 KiB against a budget of 3 KiB it is turned away without emptying the cache: c and d
    // are still there once a has been removed.
    cache.insert({"huge", 0, 1}, blank(64, 64));    // larger than the whole budget: not kept
    EXPECT_TRUE(cache.find({"huge", 0, 1}).isNull());
    cache.removeOwner("a");
    EXPECT_EQ(cache.count(), 2);
    // Lowering the budget evicts at once, without waiting for the next insert.
    cache.setByteBudget(1024);
    EXPECT_EQ(cache.count(), 1);
}

// --- The decoder -----------------------------------------------------------------------------

TEST(ImageDecoderTest, DecodesGoodPictures)
{
    const QImage picture = vltest::samplePicture(40, 60);
    for (const char *format : {"png", "jpeg", "tiff", "bmp"}) {
        SCOPED_TRACE(format);
        const DecodedImage d = ImageDecoder::decode(vltest::encodedPicture(picture, format));
        ASSERT_TRUE(d.ok()) << qPrintable(d.error);
        // Sizes are compared rather than pixels, since JPEG is lossy.
        EXPECT_EQ(d.image.size(), QSize(40, 60));
        EXPECT_TRUE(ImageDecoder::probe(vltest::encodedPicture(picture, format)).error.isEmpty());
    }
    const DecodedImage gif = ImageDecoder::decode(vltest::tinyGif());
    ASSERT_TRUE(gif.ok()) << qPrintable(gif.error);
    EXPECT_EQ(gif.image.size(), QSize(1, 1));
}

TEST(ImageDecoderTest, RefusesHostileDataWithinBoundedMemory)
{
    // Read before any sample is decoded; the growth is measured from here to the end of the loop.
    const long before = peakResidentKilobytes();
    for (const vltest::HostileCase &c : vltest::hostilePictures()) {
        SCOPED_TRACE(c.name);
        const DecodedImage d = ImageDecoder::decode(c.data);
        // A refusal has to be complete: not ok, no partial image, and an error text to show.
        EXPECT_FALSE(d.ok());
        EXPECT_TRUE(d.image.isNull());
        EXPECT_FALSE(d.error.isEmpty());
    }
    // None of them got as far as a pixel buffer of its declared size (the smallest bomb is
    // 576 MB of pixels).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // their shadow memory counts too
    EXPECT_LT(peakResidentKilobytes() - before, 100 * 1024);
#endif
}

TEST(ImageDecoderTest, LimitsStandInOnePlace)
{
    // One pixel over the side limit is refused and exactly the limit passes, so the limit itself
    // is allowed. The declared size is filled in even on refusal.
    const DecodedImage wide = ImageDecoder::probe(vltest::pngDeclaring(ImageLimits::kMaxSide + 1, 10));
    EXPECT_TRUE(wide.error.contains(QStringLiteral("pixels a side"))) << qPrintable(wide.error);
    EXPECT_EQ(wide.declaredSize, QSize(ImageLimits::kMaxSide + 1, 10));
    EXPECT_TRUE(ImageDecoder::probe(vltest::pngDeclaring(ImageLimits::kMaxSide, 10)).error.isEmpty());
    // Expects the message about pixel bytes, not the one about sides: 9000 x 9000 at four bytes a
    // pixel is 324 million bytes, though each side is within its own limit.
    const DecodedImage big = ImageDecoder::probe(vltest::pngDeclaring(9000, 9000));
    EXPECT_TRUE(big.error.contains(QStringLiteral("bytes of pixels"))) << qPrintable(big.error);
    // These bytes are no picture format, yet the error is about length, so the length is checked
    // before the format is judged.
    const DecodedImage longData = ImageDecoder::probe(QByteArray(ImageLimits::kMaxEncodedBytes + 1, 'x'));
    EXPECT_TRUE(longData.error.contains(QStringLiteral("exceed"))) << qPrintable(longData.error);
}
