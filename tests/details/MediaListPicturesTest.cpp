// The media list drawn again and compared with its reference pictures (written by
// tools/medialist-fixtures after a drawing change has been looked at).

#include "tools/medialist-fixtures/MediaListScenes.h"

#include "support/TestHooks.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {

int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

// Text as an ink mask (darker than inkBelow) with at most 2 % of its area differing; the rest
// (covers, shadows, bands, buttons) within 8 per channel with at most 1 % of the pixels beyond.
void expectLike(const QImage &actualIn, const QImage &expectedIn, int inkBelow)
{
    const QImage actual = actualIn.convertToFormat(QImage::Format_ARGB32);
    const QImage expected = expectedIn.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(actual.size(), expected.size());
    int beyond = 0, worst = 0, inkArea = 0, inkDiffering = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            const bool ia = qGray(a) < inkBelow, ie = qGray(e) < inkBelow;
            if (ia || ie) {
                ++inkArea;
                inkDiffering += ia != ie ? 1 : 0;
                continue;
            }
            const int d = channelDistance(a, e);
            worst = std::max(worst, d);
            beyond += d > 8 ? 1 : 0;
        }
    EXPECT_LE(beyond, actual.width() * actual.height() / 100) << "worst channel difference " << worst;
    EXPECT_GT(inkArea, 0);
    EXPECT_LE(inkDiffering, inkArea / 50) << inkDiffering << " of " << inkArea << " ink pixels differ";
}

TEST(MediaListPictures, ScenesLookLikeTheirReferences)
{
    const QDir fixtures(QStringLiteral(VL_FIXTURES_DIR "/details/medialist"));
    for (const medialistscenes::Scene &scene : medialistscenes::scenes(vltest::testHome())) {
        SCOPED_TRACE(scene.file);
        const QImage expected(fixtures.filePath(QString::fromLatin1(scene.file)));
        ASSERT_FALSE(expected.isNull());
        const QImage actual = scene.draw();
        expectLike(actual, expected, scene.inkBelow);
        if (HasFailure())
            actual.save(QDir::tempPath() + QStringLiteral("/") + QString::fromLatin1(scene.file));
    }
}

}  // namespace
