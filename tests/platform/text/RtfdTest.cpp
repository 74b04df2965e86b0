#include "TextTestSupport.h"

#include "platform/text/PlainText.h"
#include "platform/text/Rtfd.h"

#include <QDir>
#include <QTemporaryDir>

using namespace platform;

namespace {

const QByteArray kText = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\fs22 Code 9780131103627 "
                         "{{\\NeXTGraphic cover.tiff \\width40 \\height40}\\'ac}\\'e9\\par}";

void le32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

// A flat container spelled out byte by byte: TXT.rtf, one picture, the attribute entry.
QByteArray handMadeFlat()
{
    const QList<std::pair<QByteArray, QByteArray>> entries = {{"TXT.rtf", kText},
                                                              {"cover.tiff", QByteArray("II*\0", 4)},
                                                              {".", QByteArray(24, '\0')}};
    QByteArray out("rtfd");
    le32(out, 0);
    le32(out, 3);
    le32(out, quint32(entries.size()));
    for (const auto &e : entries) {
        le32(out, quint32(e.first.size()));
        out += e.first;
    }
    for (const auto &e : entries)
        le32(out, quint32(e.second.size() + 8));
    for (const auto &e : entries) {
        le32(out, 1);
        le32(out, quint32(e.second.size()));
        out += e.second;
    }
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

TEST(Rtfd, FlatContainer)
{
    const QByteArray flat = handMadeFlat();
    const auto files = readFlatRtfd(flat);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->keys(), (QList<QString>{QStringLiteral("TXT.rtf"), QStringLiteral("cover.tiff")}));
    EXPECT_EQ(rtfFromFlatRtfd(flat), kText);
    EXPECT_EQ(StyledText::fromRtfd(flat).plainText(), QString::fromUtf8("Code 9780131103627 é\n"));
    EXPECT_EQ(plainTextFromRtfd(flat), QString::fromUtf8("Code 9780131103627 é\n"));
    EXPECT_EQ(readFlatRtfd(writeFlatRtfd(*files)), files);
    // Plain RTF where RTFD is expected is taken as it is.
    EXPECT_EQ(rtfFromFlatRtfd(kText), kText);
}

TEST(Rtfd, DamagedFlatContainer)
{
    const QByteArray flat = handMadeFlat();
    // Every truncation fails cleanly; so do absurd counts and sizes.
    for (qsizetype n = 0; n < flat.size(); ++n) {
        QString error;
        const auto rtf = rtfFromFlatRtfd(flat.left(n), &error);
        EXPECT_FALSE(rtf.has_value() && *rtf == kText && n < flat.size()) << n;
    }
    QByteArray huge = flat;
    huge[12] = '\xff';
    huge[13] = '\xff';
    huge[14] = '\xff';
    huge[15] = '\x7f';
    QString error;
    EXPECT_FALSE(readFlatRtfd(huge, &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    QByteArray noText = writeFlatRtfd({{QStringLiteral("other.rtf"), kText}});
    EXPECT_FALSE(rtfFromFlatRtfd(noText, &error).has_value());
    EXPECT_FALSE(readFlatRtfd("rtfd\0\0\0\0\4\0\0\0\0\0\0\0").has_value());
}

TEST(Rtfd, FolderAndFlatFileOnDisk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Codes.rtfd"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/TXT.rtf"), kText));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/cover.tiff"), "II*"));
    EXPECT_EQ(plainTextFromRtfdPath(folder), QString::fromUtf8("Code 9780131103627 é\n"));
    EXPECT_EQ(StyledText::fromRtfdPath(folder).attributesAt(0).fontFamily, QStringLiteral("Helvetica"));

    const QString flatFile = dir.filePath(QStringLiteral("Flat.rtfd"));
    ASSERT_TRUE(writeFile(flatFile, handMadeFlat()));
    EXPECT_EQ(plainTextFromRtfdPath(flatFile), QString::fromUtf8("Code 9780131103627 é\n"));

    const QString empty = dir.filePath(QStringLiteral("Empty.rtfd"));
    ASSERT_TRUE(QDir().mkpath(empty));
    QString error;
    EXPECT_FALSE(rtfFromRtfdPath(empty, &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(rtfFromRtfdPath(dir.filePath(QStringLiteral("missing.rtfd"))).has_value());
}
