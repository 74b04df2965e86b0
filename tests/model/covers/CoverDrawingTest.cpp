/*
 * Draws library items' covers into small raster images and checks the resulting pixels, against
 * stored reference pictures or at probe points computed from the drawing's proportions. One
 * fixture supplies a lent item and a draw call onto a white canvas; a second derives from it and
 * swaps box art for flat colours, so that edges and blending can be calculated. Many tests compare
 * two drawings that differ in a single respect, such as state, shadow or opacity, so the
 * expectation rests on that difference. Cover files are found through an item's identifier, which
 * lets a fresh item pick up the files another one wrote.
 */
#include "CoverTestSupport.h"

#include "platform/appkit/Drawing.h"
#include "platform/appkit/ImageDecoder.h"
#include "platform/appkit/DrawingGeometry.h"
#include "platform/foundation/RunLoop.h"
#include "tools/cover-fixtures/CoverScenes.h"

#include <QDateTime>
#include <QPainter>

#include <cmath>

using platform::Value;

namespace {

// Opaque white matters to the callers: the half-opacity expectations are averages with 255, and
// untouched pixels are expected to stay white.
QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    return img;
}

// The largest difference of any one channel, not a sum. Alpha counts too, so comparing with a qRgb
// colour, whose alpha is 255, also demands a nearly opaque pixel.
int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return channelDistance(a, b) <= tolerance;
}

bool isInk(QRgb p)
{
    return qGray(p) < 128;  // dark text on the light placeholder: coverage above one half
}

// Compares as the kind of picture asks: shapes within 2 per channel; JPEG-made pictures within 12
// with at most 1 % of the pixels beyond; text as an ink mask with at most 2 % of its area
// differing, and the rest as JPEG-made pictures.
void expectLike(const QImage &actualIn, const QImage &expectedIn, coverscenes::Compare how)
{
    // Both sides go to the same unpremultiplied format, so the comparison does not depend on how
    // either image was stored.
    const QImage actual = actualIn.convertToFormat(QImage::Format_ARGB32);
    const QImage expected = expectedIn.convertToFormat(QImage::Format_ARGB32);
    // A failed ASSERT returns from this helper only; the calling test goes on, for instance with
    // its next scene.
    ASSERT_EQ(actual.size(), expected.size());
    int beyond = 0, worst = 0, inkArea = 0, inkDiffering = 0;
    const int total = actual.width() * actual.height();
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            if (how == coverscenes::Compare::Text) {
                const bool ia = isInk(a), ie = isInk(e);
                inkArea += (ia || ie) ? 1 : 0;
                inkDiffering += (ia != ie) ? 1 : 0;
                // A pixel that is ink in either image is judged by the mask alone. Colours at
                // glyph edges vary too much for the channel tolerance, while lighter pixels around
                // them still go through it.
                if (ia || ie)
                    continue;
            }
            const int d = channelDistance(a, e);
            worst = std::max(worst, d);
            beyond += d > (how == coverscenes::Compare::Shapes ? 2 : 12) ? 1 : 0;
        }
    // Shapes allow no pixel beyond the tolerance. The other kinds allow total / 100 in whole
    // numbers: a 96 by 128 picture has 12288 pixels, so 122 may be beyond.
    if (how == coverscenes::Compare::Shapes)
        EXPECT_EQ(beyond, 0) << "worst channel difference " << worst;
    else
        EXPECT_LE(beyond, total / 100) << "worst channel difference " << worst;
    if (how == coverscenes::Compare::Text) {
        // Two images without ink would agree trivially, so some ink is required. The division
        // below also rounds down: with fewer than 50 ink pixels none may differ.
        EXPECT_GT(inkArea, 0);
        EXPECT_LE(inkDiffering, inkArea / 50) << inkDiffering << " of " << inkArea << " ink pixels differ";
    }
}

// Turns a Unix time into seconds counted from the start of 2001 in UTC, the form in which the
// loans here get their due dates. Fractions of a second are dropped.
double secondsSince2001(const QDateTime &t)
{
    return double(t.toSecsSinceEpoch() - 978307200);
}

// Local midnight of the test clock's day, plus days.
double localMidnight(int days)
{
    // The run loop's clock counts from 2001, so the offset is added here and taken off again by
    // secondsSince2001. Using this clock instead of the system's keeps the due dates in step with
    // the test's idea of today.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(978307200 + qint64(platform::RunLoop::main().now()));
    // Days are added to the calendar date, not as 86400 seconds, so the result is still a local
    // midnight when a clock change lies in between.
    return secondsSince2001(QDateTime(now.date().addDays(days), QTime(0, 0)));
}

}  // namespace

// Shared helpers for the drawing tests: lent() builds an item whose cover carries a loan ribbon,
// and draw() renders an item on a fresh white canvas.
class CoverDrawingTest : public CoverTest {
protected:
    // State 0 keeps lookup badges off the cover, so the ribbon is the only thing drawn over the
    // picture until a test sets another state. The due time is in seconds since 2001.
    std::shared_ptr<FormatItem> lent(int physical, double due)
    {
        auto m = itemWithCover(physical, QColor(40, 90, 160));
        m->setState(0);
        m->setLoan(std::make_shared<coverscenes::SceneLoan>(Value::date(due)));
        return m;
    }
    // Passes true for the flipped argument because an untransformed QPainter has y running down;
    // rect is therefore measured from the top left. The exact result is not handed on.
    QImage draw(LIMedia &m, QSize size, QRectF rect, int scale = 1, const platform::Shadow *shadow = nullptr,
                bool printing = false)
    {
        QImage img = canvas(size.width(), size.height());
        QPainter p(&img);
        bool exact = false;
        m.drawFancyCoverImageAtScale(&p, scale, shadow, rect, true, &exact, printing);
        return img;
    }
};

TEST_F(CoverDrawingTest, ScenesMatchTheirReferencePictures)
{
    for (const coverscenes::Scene &scene : coverscenes::scenes()) {
        SCOPED_TRACE(scene.file);
        const QImage expected(QStringLiteral(VL_FIXTURES_DIR "/covers/") + QString::fromLatin1(scene.file));
        // A missing or unreadable reference ends the loop here, before a null image could be
        // compared.
        ASSERT_FALSE(expected.isNull());
        EXPECT_LE(std::max(expected.width(), expected.height()), 128);
        expectLike(scene.draw(library), expected, scene.compare);
    }
}

TEST_F(CoverDrawingTest, NothingWithoutAnActivePainter)
{
    auto stored = itemWithCover(7);
    auto m = item(7);
    // A fresh item sharing only the identifier has loaded nothing itself, so the isLoaded check
    // below tells whether the draw calls asked for the cover.
    m->setIdentifier(stored->identifier());
    // Starts as true so that a call which returns early but still writes false would be noticed.
    bool exact = true;
    m->drawFancyCoverImageAtScale(nullptr, 0, nullptr, QRectF(0, 0, 10, 10), false, &exact);
    QPainter inactive;
    m->drawFancyCoverImageAtScale(&inactive, 0, nullptr, 0.5, QRectF(0, 0, 10, 10), true, &exact);
    // Not even the cover was asked for.
    EXPECT_FALSE(m->loadedCovers().isLoaded(0));
    EXPECT_TRUE(exact);
}

TEST_F(CoverDrawingTest, LoanRibbonOutTodayLateFromYesterday)
{
    const QSize size(280, 400);
    // The band crosses the top edge between a = 58 and b = 126 pixels from the right corner and
    // runs down at 45 degrees, so on its middle line the distance from the right plus y is 92. The
    // probe at (194, 6) gives 86 + 6 = 92.
    const double a = 0.145 * 400, b = 0.315 * 400;
    // On the band's middle line, clear of the two edge lines and the text.
    const QPoint probe(int(280 - (a + b) / 2 + 6), 6);
    // The colour goes by calendar day, not by the moment: due at today's first second is still
    // yellow although that time has passed, while one second earlier is red.
    struct Case {
        const char *name;
        double due;
        QRgb colour;
    } cases[] = {
        {"due today at midnight", localMidnight(0), qRgb(255, 210, 0)},
        {"due today just before midnight", localMidnight(1) - 1, qRgb(255, 210, 0)},
        {"due tomorrow", localMidnight(1) + 3600, qRgb(255, 210, 0)},
        {"due yesterday just before midnight", localMidnight(0) - 1, qRgb(255, 0, 0)},
        {"due last week", localMidnight(-7), qRgb(255, 0, 0)},
    };
    // Each keeps the last image of its colour: yellow from the loan due tomorrow, red from the one
    // due last week.
    QImage outText, lateText;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto m = lent(7, c.due);
        const QImage img = draw(*m, size, QRectF(0, 0, 280, 400));
        EXPECT_TRUE(near(img.pixel(probe), c.colour, 2)) << std::hex << img.pixel(probe);
        // Dark line along the top edge, light line below it.
        const QRgb top = img.pixel(probe.x(), 0), second = img.pixel(probe.x(), 1);
        // Red plus green serves both colours: the sum is 465 for the yellow band and 255 for the
        // red one, and the edge line must fall below it.
        EXPECT_LT(qRed(top) + qGreen(top), qRed(c.colour) + qGreen(c.colour));
        EXPECT_GE(qGreen(second), qGreen(c.colour));
        (qRed(c.colour) == 255 && qGreen(c.colour) == 0 ? lateText : outText) = img;
    }
    // The two words differ where the text runs, and both are white there.
    const QRect textArea(int(280 - (a + b) / 4) - 12, int((a + b) / 4) - 12, 24, 24);
    int whiteOut = 0, whiteLate = 0, differing = 0;
    for (int y = textArea.top(); y <= textArea.bottom(); ++y)
        for (int x = textArea.left(); x <= textArea.right(); ++x) {
            // Both ribbon colours have no blue, so a high blue value can only come from the white
            // lettering.
            whiteOut += qBlue(outText.pixel(x, y)) > 200 ? 1 : 0;
            whiteLate += qBlue(lateText.pixel(x, y)) > 200 ? 1 : 0;
            // Only blue is decisive: the yellow and red backgrounds differ in green everywhere,
            // which would otherwise count as differing text.
            differing +=
                outText.pixel(x, y) != lateText.pixel(x, y) && qBlue(outText.pixel(x, y)) != qBlue(lateText.pixel(x, y))
                ? 1
                : 0;
        }
    EXPECT_GT(whiteOut, 20);
    EXPECT_GT(whiteLate, 20);
    EXPECT_GT(differing, 20);
}

TEST_F(CoverDrawingTest, FlippedAndYUpRectanglesDrawEqualPixels)
{
    // A lent book with a picture and the loading badge; a lent one without, showing its title.
    auto pictured = lent(1, localMidnight(-1));
    pictured->setState(21);
    auto titled = item(1);
    titled->setState(0);
    titled->setValue(Value(QStringLiteral("Upright Either Way")), "title", false);
    titled->setLoan(std::make_shared<coverscenes::SceneLoan>(Value::date(localMidnight(-1))));
    platform::Shadow shadow;
    // Shadow offsets are y-up whichever way the rectangle is given, so -3 falls downwards on
    // screen in both drawings.
    shadow.offset = QPointF(2, -3);
    shadow.blurRadius = 4;
    for (LIMedia *m : {static_cast<LIMedia *>(pictured.get()), static_cast<LIMedia *>(titled.get())}) {
        SCOPED_TRACE(m->valueForKey("title").toString().toStdString());
        const QRectF flippedRect(10.4, 20.6, 90, 128);  // rounded to whole pixels first
        QImage flipped = canvas(130, 170), yUp = canvas(130, 170);
        bool exact = false;
        {
            // The inner scope ends the painter before the image is read.
            QPainter p(&flipped);
            m->drawFancyCoverImageAtScale(&p, 1, &shadow, flippedRect, true, &exact);
        }
        {
            QPainter p(&yUp);
            p.setTransform(platform::yUpTransform(170));
            // The same place measured from the bottom: the flipped rectangle rounds to top 21 and
            // height 128, so its lower edge is 170 - 21 - 128 = 21 above the canvas bottom. Both
            // drawings then cover rows 21 to 148.
            m->drawFancyCoverImageAtScale(&p, 1, &shadow, QRectF(10.4, 170 - 21 - 128, 90, 128), false, &exact);
        }
        // The strict comparison suits even the title here, since both sides are rendered by the
        // same fonts in the same run.
        expectLike(yUp, flipped, coverscenes::Compare::Shapes);
        // The ribbon stands at the top right as seen in both.
        EXPECT_TRUE(near(flipped.pixel(int(100 - 0.23 * 128 + 3), 21 + 3), qRgb(255, 0, 0), 2));
    }
}

TEST_F(CoverDrawingTest, ShadowFallsBehindThePictureOnly)
{
    auto m = lent(1, localMidnight(0));
    m->setState(21);
    platform::Shadow shadow;
    shadow.offset = QPointF(0, -4);
    // Without blur the shadow is a hard black copy of the picture's rectangle moved down by 4, so
    // its extent is known to the pixel.
    shadow.blurRadius = 0;
    shadow.color = QColor(0, 0, 0);
    const QRectF rect(10, 10, 84, 127);
    const QImage plain = draw(*m, QSize(110, 150), rect);
    const QImage shaded = draw(*m, QSize(110, 150), rect, 1, &shadow);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 110; ++x) {
            // The moved copy covers columns 10 to 93 and rows 14 to 140. The picture hides it down
            // to row 136, which leaves rows 137 to 140 as the only place where the two images may
            // differ.
            const bool underPicture = x >= 10 && x < 94 && y >= 14 && y < 141;
            if (platform::pointInRect(QPointF(x, y), rect) || !underPicture) {
                // An ASSERT stops at the first wrong pixel instead of reporting thousands.
                ASSERT_EQ(plain.pixel(x, y), shaded.pixel(x, y)) << x << "," << y;  // no shadow of ribbon or badge
            }
        }
    EXPECT_EQ(shaded.pixel(50, 139), qRgb(0, 0, 0));  // 4 px below the picture
    EXPECT_EQ(plain.pixel(50, 139), qRgb(255, 255, 255));
}

TEST_F(CoverDrawingTest, BadgesFollowTheLookupStateAndNotWhenPrinting)
{
    const QRectF rect(0, 0, 84, 127);
    auto m = itemWithCover(1, QColor(200, 200, 200));
    m->setState(0);
    // State 0 gives the drawing without a badge that the cases are measured against.
    const QImage none = draw(*m, QSize(84, 128), rect);
    struct Case {
        int state;
        // Only whether a name is given is used: null expects the same pixels as state 0, as for
        // the unknown state 99.
        const char *badge;
    } cases[] = {{20, "forkbadge"},
                 {21, "loadingbadge"},
                 {30, "lookuperrorbadge"},
                 {-1, "waitingbadge"},
                 {99, nullptr}};
    // Null at first, so the first badge differs from it in any case; later badges are compared
    // with the one before.
    QImage previous;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        m->setState(c.state);
        const QImage img = draw(*m, QSize(84, 128), rect);
        EXPECT_EQ(img == none, c.badge == nullptr);
        if (c.badge) {
            EXPECT_NE(img, previous);                                           // each state its own badge
            EXPECT_EQ(draw(*m, QSize(84, 128), rect, 1, nullptr, true), none);  // printing: no badge
        }
        previous = img;
    }
}

// Replaces the real art with flat images of known size and colour, so that placement, masking and
// blending can be predicted exactly.
class CoverFixtureArtTest : public CoverDrawingTest {
protected:
    // Flat fixtures: a DVD box transparent over its cover rectangle and green elsewhere, taller
    // above the rectangle than below it so that the origin shows; a VHS box that is all clear,
    // with a mask over the left half only; a flat badge.
    void substituteArt() override
    {
        QImage dvd(240, 400, QImage::Format_ARGB32);
        dvd.fill(QColor(0, 255, 0));
        // The clear window covers rows 71 to 387, leaving 71 green rows above and 12 below.
        // Measuring the rectangle from the wrong end would move it by 59 rows.
        for (int y = 400 - 12 - 317; y < 400 - 12; ++y)
            for (int x = 0; x < 228; ++x)
                dvd.setPixel(x, y, qRgba(0, 0, 0, 0));
        platform::Images::setNamed(QStringLiteral("DVD"), dvd);
        QImage vhs(100, 200, QImage::Format_ARGB32);
        vhs.fill(Qt::transparent);
        platform::Images::setNamed(QStringLiteral("VHS"), vhs);
        QImage mask(100, 200, QImage::Format_ARGB32);
        mask.fill(Qt::transparent);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 50; ++x)
                mask.setPixel(x, y, qRgba(0, 0, 0, 255));
        platform::Images::setNamed(QStringLiteral("VHSMask"), mask);
        QImage badge(8, 8, QImage::Format_ARGB32);
        badge.fill(QColor(155, 105, 255));
        platform::Images::setNamed(QStringLiteral("loadingbadge"), badge);
    }
};

TEST_F(CoverFixtureArtTest, DvdCoverRectangleStandsFromTheLowerLeft)
{
    auto m = itemWithCover(7, QColor(255, 0, 0));
    for (int scale = 0; scale < 3; ++scale) {
        SCOPED_TRACE(scale);
        const QImage img = decoded(m->fancyCoverImageDataAtScale(scale));
        // f scales the 400-pixel-high art to the height of the finished cover at this scale.
        const double f = 7.5 / 11 * LIMedia::maximumCoverHeightInPixelsAtScale(scale) / 400;
        const int h = int(std::rint(400 * f));
        ASSERT_EQ(img.size(), QSize(int(std::rint(240 * f)), h));
        // The table's rectangle, y-up from the lower left, rounded, then turned into rows.
        const int left = 0, right = int(std::rint(228 * f));
        // Each length is rounded on its own before it is subtracted, so top follows from the
        // rounded bottom. Were f 0.32, h would be 128, bottom 128 - 4 = 124 and top 124 - 101 =
        // 23.
        const int bottom = h - int(std::rint(12 * f)), top = bottom - int(std::rint(317 * f));
        const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0);
        const int midX = right / 2, midY = (top + bottom) / 2;
        // One pixel in from each edge (the smoothly scaled box blends into the edge rows).
        EXPECT_TRUE(near(img.pixel(midX, top + 1), red, 12)) << top;
        EXPECT_TRUE(near(img.pixel(midX, top - 2), green, 2)) << top;  // above: the box's taller part
        EXPECT_TRUE(near(img.pixel(midX, bottom - 2), red, 12)) << bottom;
        EXPECT_TRUE(near(img.pixel(midX, bottom + 1), green, 2)) << bottom;
        EXPECT_TRUE(near(img.pixel(right - 2, midY), red, 12)) << right;
        EXPECT_TRUE(near(img.pixel(right + 1, midY), green, 2)) << right;
        // The window starts at column 0, so there is no green to look for on the left.
        EXPECT_TRUE(near(img.pixel(left, midY), red, 12));
    }
}

TEST_F(CoverFixtureArtTest, VhsMaskKeepsOnlyMaskedPixels)
{
    auto m = itemWithCover(8, QColor(0, 0, 255));
    // The box itself is entirely clear and adds nothing, so what remains is the cover as cut by
    // the mask.
    const QImage img = decoded(m->fancyCoverImageDataAtScale(1));
    ASSERT_FALSE(img.isNull());
    int covered = 0, clear = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            // Three columns around the middle are left out, where scaling blends the mask's edge.
            // For a width of 40, columns 0 to 18 must be blue and 22 to 39 clear, which is 19 and
            // 18 columns, the counts expected below.
            if (x < img.width() / 2 - 1) {
                covered += near(p, qRgb(0, 0, 255), 2) ? 1 : 0;
            } else if (x > img.width() / 2 + 1) {
                clear += qAlpha(p) == 0 ? 1 : 0;
            }
        }
    const int half = (img.width() / 2 - 1) * img.height();
    EXPECT_EQ(covered, half);
    EXPECT_EQ(clear, (img.width() - img.width() / 2 - 2) * img.height());
}

// Plus-darker adds the two values and takes off 255, stopping at 0. Over a cover of (200, 100, 50)
// the badge (155, 105, 255) gives (100, 0, 50), so one channel darkens, one is clamped and one
// stays.
TEST_F(CoverFixtureArtTest, BadgeIsPlusDarkerExactAtAProbe)
{
    auto m = itemWithCover(7, QColor(200, 100, 50));
    m->setState(0);
    const QRectF rect(0, 0, 240, 400);
    // The rectangle has the art's own size, so positions in the art can be used as pixels without
    // scaling. This drawing supplies the backdrop values, which keeps small JPEG shifts out of the
    // sums.
    const QImage before = draw(*m, QSize(240, 400), rect, 2);
    m->setState(21);
    const QImage after = draw(*m, QSize(240, 400), rect, 2);
    // The badge square is centred in the cover area.
    const double s = 1.0, m0 = std::min(0.8 * 228, 0.8 * 317) * s;
    const QPoint centre(int(114), int(400 - 12 - 317 / 2.0));
    // The badge's square has to be large enough to contain the probe; here m0 is 182.4.
    ASSERT_GT(m0, 10);
    const QRgb d = before.pixel(centre), r = after.pixel(centre);
    EXPECT_EQ(qRed(r), std::max(0, qRed(d) + 155 - 255));
    EXPECT_EQ(qGreen(r), std::max(0, qGreen(d) + 105 - 255));
    EXPECT_EQ(qBlue(r), std::max(0, qBlue(d) + 255 - 255));
    // Confirms that the probe lies on the cover and not on the box art around it.
    EXPECT_NEAR(qRed(d), 200, 4);
}

TEST_F(CoverDrawingTest, LongTitleIsSqueezedToBothInsetEdges)
{
    auto m = item(4);
    m->setState(0);
    m->setValue(Value(QStringLiteral("A Very Long Title That Goes On And On Through Many Words Until It Cannot "
                                     "Possibly Fit Upon The Cover Of A Small Paperback Book At All")),
                "title", false);
    const QImage img = draw(*m, QSize(80, 128), QRectF(0, 0, 77, 127));
    m->setValue(Value(QString()), "title", false);
    // The same drawing without the title; ink found only in the first image therefore belongs to
    // the title.
    const QImage bare = draw(*m, QSize(80, 128), QRectF(0, 0, 77, 127));
    const QImage box = platform::Images::named(QStringLiteral("massMarket"));
    // The art is fitted into the rectangle with its proportions kept, so the smaller ratio
    // decides. The insets then follow from the drawn height.
    const double s = std::min(77.0 / box.width(), 127.0 / box.height());
    const double F = 44 * s, insetTop = F / 2, insetBottom = s * box.height() - F / 2;
    // If no title ink is found, first stays -1 and fails the lower bound below.
    int first = -1, last = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < 77; ++x)
            if (isInk(img.pixel(x, y)) && !isInk(bare.pixel(x, y))) {
                if (first < 0)
                    first = y;
                last = y;
            }
    // Both ends are bounded on both sides: the text may not pass the insets, and it must come
    // within F / 2 of them. A title cut short or left unstretched would miss one end.
    EXPECT_GE(first, int(insetTop));
    EXPECT_LE(first, insetTop + F / 2);
    EXPECT_LE(last, insetBottom);
    EXPECT_GE(last, insetBottom - F / 2);
}

TEST_F(CoverDrawingTest, AsinInBlueWithoutATitleAndBarePlaceholderWithoutCodes)
{
    auto coded = item(7);
    coded->setState(0);
    coded->setValue(Value(QStringLiteral("B000FQJAIW")), "asin", false);
    const QImage img = draw(*coded, QSize(96, 128), QRectF(3, 0, 90, 128));
    int blue = 0, black = 0;
    for (int y = 8; y < 120; ++y)  // inside the case's cover area
        for (int x = 6; x < 86; ++x) {
            const QRgb p = img.pixel(x, y);
            blue += (qBlue(p) > 180 && qRed(p) < 110 && qGreen(p) < 110) ? 1 : 0;
            // Blue has to be tested as well as grey: pure blue has a qGray of only 39 and would
            // otherwise count as black.
            black += (qGray(p) < 60 && qBlue(p) < 60) ? 1 : 0;
        }
    EXPECT_GT(blue, 20);
    EXPECT_EQ(black, 0);

    auto bare = item(7);
    bare->setState(0);
    const QImage plain = draw(*bare, QSize(96, 128), QRectF(3, 0, 90, 128));
    QImage placeholder;
    // Format and scale must be those of the draw call above, whose scale defaults to 1.
    placeholder.loadFromData(LICoverImage::placeholderCover(7, 1));
    QImage expected = canvas(96, 128);
    {
        QPainter p(&expected);
        p.drawImage(QRectF(3, 0, 90, 128), placeholder);
    }
    expectLike(plain, expected, coverscenes::Compare::Shapes);
}

// Picture and ribbon must be joined first and faded together. With the red ribbon over a picture
// whose blue is 160, one layer gives blue (0 + 255) / 2 = 127; fading them one after the other
// would give 207 for the picture and then 103.
TEST_F(CoverDrawingTest, HalfOpacityComposesOneLayer)
{
    auto m = lent(7, localMidnight(-2));
    const QSize size(280, 400);
    const double a = 0.145 * 400, b = 0.315 * 400;
    const QPoint probe(int(280 - (a + b) / 2 + 6), 6);
    const QImage opaque = draw(*m, size, QRectF(0, 0, 280, 400));
    QImage half = canvas(280, 400);
    {
        QPainter p(&half);
        bool exact = false;
        m->drawFancyCoverImageAtScale(&p, 1, nullptr, 0.5, QRectF(0, 0, 280, 400), true, &exact);
    }
    // Half the ribbon over white: the picture under the ribbon does not show through it.
    const QRgb band = opaque.pixel(probe), seen = half.pixel(probe);
    EXPECT_NEAR(qRed(seen), (qRed(band) + 255) / 2, 2);
    EXPECT_NEAR(qGreen(seen), (qGreen(band) + 255) / 2, 2);
    EXPECT_NEAR(qBlue(seen), (qBlue(band) + 255) / 2, 2);
    // And the picture itself at half strength elsewhere.
    const QRgb body = opaque.pixel(100, 200), bodyHalf = half.pixel(100, 200);
    EXPECT_NEAR(qBlue(bodyHalf), (qBlue(body) + 255) / 2, 2);
}

TEST_F(CoverDrawingTest, HostileFilesDrawThePlaceholderOrNothing)
{
    for (const vltest::HostileCase &c : vltest::hostilePictures()) {
        SCOPED_TRACE(c.name);
        auto stored = itemWithCover(7);
        writeBytes(stored->fancyCoverImagePathAtScale(0), c.data);
        // The plain cover is damaged too, because a usable one would let the generated cover be
        // made again, as the last test in this file shows.
        writeBytes(stored->plainCoverImagePath(), c.data);
        auto m = item(7);
        m->setIdentifier(stored->identifier());
        m->setState(0);
        // Clears what the setup logged, so that the message looked for below comes from drawing.
        vltest::clearCapturedLog();
        const QImage img = draw(*m, QSize(96, 128), QRectF(3, 0, 90, 128), 0);
        EXPECT_TRUE(m->imageDoesNotExist());
        // The format's placeholder was drawn in place of the damaged cover.
        QImage placeholder;
        placeholder.loadFromData(LICoverImage::placeholderCover(7, 0));
        QImage expected = canvas(96, 128);
        {
            QPainter p(&expected);
            p.drawImage(QRectF(3, 0, 90, 128), placeholder);
        }
        expectLike(img, expected, coverscenes::Compare::Shapes);
        // An empty file must also give the placeholder, but no log message is demanded for it.
        if (!c.data.isEmpty()) {
            EXPECT_TRUE(vltest::capturedLogContains(m->identifierString()));
        }
    }
}

TEST_F(CoverDrawingTest, CoversAreDecodedOnceWhileTheyStayLoaded)
{
    platform::DecodedImageCache &cache = platform::DecodedImageCache::covers();
    // The cache is shared beyond this test, so it is emptied first for the counts below to start
    // from zero. They then run 1 for the cover, 1 after its replacement, 2 with the placeholder,
    // and 1 once the item is gone.
    cache.clear();
    auto m = itemWithCover(7, QColor(10, 120, 200));
    m->setState(0);
    const QImage first = draw(*m, QSize(96, 128), QRectF(3, 0, 90, 128), 0);
    draw(*m, QSize(96, 128), QRectF(3, 0, 90, 128), 0);
    EXPECT_EQ(cache.count(), 1);
    // A new picture replaces the entry: nothing stale is drawn.
    QImage red(300, 450, QImage::Format_RGB32);
    red.fill(Qt::red);
    m->setPlainCoverImageData(Value(vltest::encodedPicture(red, "png")));
    const QImage second = draw(*m, QSize(96, 128), QRectF(3, 0, 90, 128), 0);
    EXPECT_EQ(cache.count(), 1);
    EXPECT_NE(first.pixel(48, 64), second.pixel(48, 64));
    EXPECT_GT(qRed(second.pixel(48, 64)), 200);
    // Placeholders are kept once per format and scale too.
    auto blank = item(7);
    blank->setState(0);
    draw(*blank, QSize(96, 128), QRectF(3, 0, 90, 128), 0);
    draw(*blank, QSize(96, 128), QRectF(3, 0, 90, 128), 0);
    EXPECT_EQ(cache.count(), 2);
    // An item that goes takes its pictures along; the shared placeholder stays.
    m.reset();
    EXPECT_EQ(cache.count(), 1);
}

TEST_F(CoverDrawingTest, GeneratedCoverThatDoesNotDecodeIsMadeAgainWhenDrawn)
{
    auto stored = itemWithCover(7, QColor(10, 120, 200));
    const QByteArray good = fileBytes(stored->fancyCoverImagePathAtScale(0));
    QByteArray damaged = good;
    // XOR with a nonzero value changes every one of the 64 bytes, whatever they held.
    for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i)
        damaged[i] = char(damaged[i] ^ 0x5a);  // inside the pixel data; header and end chunk intact
    // These two checks secure the premise: the header still reads well, so the damage shows only
    // when the pixels are decoded.
    ASSERT_TRUE(platform::ImageDecoder::probe(damaged).error.isEmpty());
    ASSERT_FALSE(platform::ImageDecoder::decode(damaged).ok());
    writeBytes(stored->fancyCoverImagePathAtScale(0), damaged);

    auto m = item(7);
    m->setIdentifier(stored->identifier());
    m->setState(0);
    vltest::clearCapturedLog();
    const QImage img = draw(*m, QSize(96, 128), QRectF(3, 0, 90, 128), 0);
    // Made again from the stored plain cover (JPEG), so close to the first one, not the same bytes.
    const QByteArray remade = fileBytes(m->fancyCoverImagePathAtScale(0));
    EXPECT_NE(remade, damaged);
    EXPECT_TRUE(platform::ImageDecoder::decode(remade).ok());
    // The file on disk and the data the item hands out must be the same remade bytes, not one
    // repaired and the other stale.
    EXPECT_EQ(m->fancyCoverImageDataAtScale(0).data(), remade);
    EXPECT_FALSE(m->imageDoesNotExist());
    EXPECT_GT(qBlue(img.pixel(48, 64)), 150);
    const QStringList lines = vltest::takeCapturedLog();
    // Exactly one line means the damage is reported once, and the ASSERT also guards the index
    // below.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(m->identifierString()));
}
