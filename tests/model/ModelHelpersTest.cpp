#include "model/NSBezierPath-VQExtensions.h"
#include "model/NSFileManager-VQExtensions.h"

#include "support/TestHooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(FolderPath, CreatesMissingFoldersAndAcceptsExistingOnes)
{
    const QString base = vltest::testHome() + QStringLiteral("/a");
    EXPECT_TRUE(createDirectoriesForPath(base + QStringLiteral("/b/c")));
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/b/c")).isDir());
    const auto before = QFileInfo(base + QStringLiteral("/b")).lastModified();
    EXPECT_TRUE(createDirectoriesForPath(base + QStringLiteral("/b/c")));
    EXPECT_EQ(QFileInfo(base + QStringLiteral("/b")).lastModified(), before);

    // A file in the way is accepted at its own level, and the folder below it cannot be made.
    QFile f(base + QStringLiteral("/file"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(createDirectoriesForPath(base + QStringLiteral("/file")));
    EXPECT_FALSE(createDirectoriesForPath(base + QStringLiteral("/file/below")));
}

TEST(RoundedRect, StartsAtTheTopLeftArcAndKeepsALargeRadius)
{
    QPainterPath path;
    appendBezierPathWithRoundedRect(path, QRectF(10, 20, 100, 40), 5);
    EXPECT_EQ(path.elementAt(0).x, 15);
    EXPECT_EQ(path.elementAt(0).y, 20);
    EXPECT_NEAR(path.boundingRect().left(), 10, 1e-9);
    EXPECT_NEAR(path.boundingRect().right(), 110, 1e-9);
    EXPECT_NEAR(path.boundingRect().top(), 20, 1e-9);
    EXPECT_NEAR(path.boundingRect().bottom(), 60, 1e-9);
    // The corners are cut: the rectangle's corner point is outside, the middle inside.
    EXPECT_FALSE(path.contains(QPointF(10.5, 20.5)));
    EXPECT_TRUE(path.contains(QPointF(60, 40)));

    // A radius larger than half the height is not clamped: the figure reaches beyond the rect.
    QPainterPath big;
    appendBezierPathWithRoundedRect(big, QRectF(0, 0, 100, 20), 30);
    EXPECT_LT(big.boundingRect().top(), 0);
}
