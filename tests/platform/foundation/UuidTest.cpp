#include "platform/foundation/Uuid.h"

#include <QSet>

#include <gtest/gtest.h>

using platform::Uuid;

TEST(Uuid, WrittenAs36UpperCaseCharacters)
{
    Uuid u = Uuid::create();
    QString s = u.toString();
    EXPECT_EQ(s.size(), 36);
    EXPECT_EQ(s, s.toUpper());
    EXPECT_EQ(Uuid::fromString(s), u);
    EXPECT_EQ(Uuid::fromString(s.toLower()), u);
}

TEST(Uuid, ParsingAcceptsOnlyTheExactShape)
{
    const char *bad[] = {"../x",
                         "",
                         "{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
                         "6F9619FF8B86D011B42D00C04FC964FF",
                         "6F9619FF-8B86-D011-B42D-00C04FC964F",
                         "6F9619FF-8B86-D011-B42D-00C04FC964FG",
                         "6F9619FF-8B86-D011-B42D 00C04FC964FF",
                         " 6F9619FF-8B86-D011-B42D-00C04FC964F"};
    for (const char *b : bad)
        EXPECT_FALSE(Uuid::fromString(QString::fromLatin1(b)).isValid()) << b;
    EXPECT_EQ(Uuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")).toString(),
              QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
}

TEST(Uuid, CreatedOnesAreVersionFourAndDistinct)
{
    QSet<QString> seen;
    for (int i = 0; i < 10000; ++i) {
        const Uuid u = Uuid::create();
        ASSERT_TRUE(u.isValid());
        EXPECT_EQ(u.quuid().version(), QUuid::Random);
        EXPECT_EQ(u.quuid().variant(), QUuid::DCE);
        seen.insert(u.toString());
    }
    EXPECT_EQ(seen.size(), 10000);
}
