/*
 * Compares drawn shelf scenes with stored reference pictures and checks that the images used for
 * drawing are present and large enough. Each scene brings its own file name, comparison mode and
 * ink limit, which expectLike turns into tolerances. The other two tests draw nothing: one
 * compares two of the references with each other, the other looks at the image resources.
 */
#include "tools/shelf-fixtures/ShelfScenes.h"

#include "platform/appkit/Images.h"

#include "support/TestHooks.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Takes the largest difference of the four channels, not their sum: (10, 20, 30) against (12, 15,
// 30) gives 5 when alpha is equal.
int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

// Flat chrome within 2 per channel; shadows within 8 with at most 1 % of the pixels beyond; text
// as an ink mask with at most 2 % of its area differing, the rest as shadows.
void expectLike(const QImage &actualIn, const QImage &expectedIn, shelfscenes::Compare how, int inkBelow)
{
    // Both pictures are brought to one format, so that differences in storage do not count as
    // differences in colour.
    const QImage actual = actualIn.convertToFormat(QImage::Format_ARGB32);
    const QImage expected = expectedIn.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(actual.size(), expected.size());
    int beyond = 0, worst = 0, inkArea = 0, inkDiffering = 0;
    const int total = actual.width() * actual.height();
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            // A pixel that is ink in either picture goes into the mask and skips the colour check,
            // since glyph edges may differ widely in shade. The background around the text is
            // still compared by colour.
            if (how == shelfscenes::Compare::Text) {
                const bool ia = qGray(a) < inkBelow, ie = qGray(e) < inkBelow;
                inkArea += (ia || ie) ? 1 : 0;
                inkDiffering += ia != ie ? 1 : 0;
                if (ia || ie)
                    continue;
            }
            const int d = channelDistance(a, e);
            worst = std::max(worst, d);
            beyond += d > (how == shelfscenes::Compare::Flat ? 2 : 8) ? 1 : 0;
        }
    // The share is a whole-number division: a scene of 600 × 400 may have 2400 pixels beyond the
    // tolerance, while one with fewer than 100 pixels may have none.
    if (how == shelfscenes::Compare::Flat)
        EXPECT_EQ(beyond, 0) << "worst channel difference " << worst;
    else
        EXPECT_LE(beyond, total / 100) << "worst channel difference " << worst;
    if (how == shelfscenes::Compare::Text) {
        // Requires some ink, as two pictures without any text would otherwise agree perfectly.
        EXPECT_GT(inkArea, 0);
        EXPECT_LE(inkDiffering, inkArea / 50) << inkDiffering << " of " << inkArea << " ink pixels differ";
    }
}

TEST(ShelfPictures, ScenesLookLikeTheirReferences)
{
    const QDir fixtures(QStringLiteral(VL_FIXTURES_DIR "/views"));
    for (const shelfscenes::Scene &scene : shelfscenes::scenes(vltest::testHome())) {
        SCOPED_TRACE(scene.file);
        const QImage expected(fixtures.filePath(QString::fromLatin1(scene.file)));
        // A reference that is missing or unreadable loads as a null image and ends the test here,
        // before it is compared.
        ASSERT_FALSE(expected.isNull());
        expectLike(scene.draw(), expected, scene.compare, scene.inkBelow);
    }
}

// Guards the references themselves: if both files showed the same selection, the scene test could
// pass without telling the two states apart.
TEST(ShelfPictures, ActiveAndInactiveSelectionsDiffer)
{
    const QDir fixtures(QStringLiteral(VL_FIXTURES_DIR "/views"));
    const QImage active(fixtures.filePath(QStringLiteral("shelf-talkers-selection-active.png")));
    const QImage inactive(fixtures.filePath(QStringLiteral("shelf-talkers-selection-inactive.png")));
    ASSERT_EQ(active.size(), inactive.size());
    // The frames: blue in the active window, a grey of the same brightness otherwise.
    int blue = 0, grey = 0;
    for (int y = 0; y < active.height(); ++y)
        for (int x = 0; x < active.width(); ++x) {
            const QColor a = active.pixelColor(x, y), i = inactive.pixelColor(x, y);
            // Only pixels that differ between the pictures count, so blue or grey parts common to
            // both add nothing. Blue must exceed red by more than 60, while grey allows a gap
            // below 10 between the two.
            if (a != i && a.blue() > a.red() + 60)
                ++blue;
            if (a != i && std::abs(i.red() - i.blue()) < 10)
                ++grey;
        }
    EXPECT_GT(blue, 50);
    EXPECT_GT(grey, 50);
}

TEST(ShelfPictures, EveryPictureTheViewsNameExists)
{
    const char *names[] = {"shelf",
                           "shelfMetal",
                           "shelfbackgroundtexture",
                           "shelfmetalbackground",
                           "shelftalker",
                           "shelftalkercapmaskleft",
                           "shelftalkercapmaskright",
                           "iPodMenuSequence",
                           "header_middle_fill",
                           "header_middle_fill_down",
                           "header_divider_line",
                           "header_edit_middle_fill",
                           "cornerviewconfigure",
                           "metalSliderKnobActive",
                           "metalSliderKnobInactive",
                           "metalSliderLeft",
                           "metalSliderMiddle",
                           "metalSliderRight",
                           "diagonal",
                           "coverHeaderHighlightOvalOver",
                           "coverHeaderHighlightOvalDown",
                           "popupmetal",
                           "popupmetaldown"};
    // Names each missing picture separately, so one run lists all that are absent.
    for (const char *name : names)
        EXPECT_TRUE(platform::Images::exists(QString::fromLatin1(name))) << name;
    // What the drawing relies on: the board's 89 rows, the oval's 7 + 2 + 7, the 12-px knob, a
    // talker texture at least a pixel wide at the smallest cover height.
    EXPECT_GT(platform::Images::named(QStringLiteral("shelf")).height(), 89);
    EXPECT_EQ(platform::Images::named(QStringLiteral("coverHeaderHighlightOvalOver")).width(), 16);
    EXPECT_EQ(platform::Images::named(QStringLiteral("metalSliderKnobActive")).size(), QSize(12, 12));
    // Whole-number arithmetic makes this a minimum width of 7: 7 × 84 / 512 gives 1, but 6 × 84 /
    // 512 gives 0, and a texture scaled to no width could not be drawn.
    EXPECT_GE(platform::Images::named(QStringLiteral("shelftalker")).width() * 84 / 512, 1);
    EXPECT_GE(platform::Images::named(QStringLiteral("header_middle_fill")).height(), 18);
}

}  // namespace
