/*
 * Checks which texts count as links to an item and what is read from them. Each row of one table
 * goes through LIItemLinks::parse: a null identifier means that no link may come back, while the
 * other rows must also pass isItemLink and give the expected identifier and UUID flag. Links come
 * in the library's own scheme or as a file path or file URL named by a UUID.
 */
#include "shell/LIItemLinks.h"

#include <gtest/gtest.h>

TEST(ItemLinks, ParsedFromTheRawText)
{
    // Upper case is the form expected back: the row with the lower-case text must give this same
    // identifier.
    const QString uuid = QStringLiteral("0F8E2A66-3C1B-4B7E-9D55-2B9C1E4A7F01");
    struct Case {
        QString raw;
        const char *identifier;  // null: not a link
        bool isUUID;
    } cases[] = {
        {"vellowicklibrary://" + uuid, "0F8E2A66-3C1B-4B7E-9D55-2B9C1E4A7F01", true},
        {"vellowicklibrary://" + uuid + "/", "0F8E2A66-3C1B-4B7E-9D55-2B9C1E4A7F01", true},
        {"vellowicklibrary://" + uuid + ".ext", "0F8E2A66-3C1B-4B7E-9D55-2B9C1E4A7F01", true},
        {"vellowicklibrary://" + uuid.toLower(), "0F8E2A66-3C1B-4B7E-9D55-2B9C1E4A7F01", true},
        {"VellowickLibrary:" + uuid, "0F8E2A66-3C1B-4B7E-9D55-2B9C1E4A7F01", true},
        // A number keeps its case: a URL parser would have lower-cased the "X".
        {"vellowicklibrary://080442957X", "080442957X", false},
        {"vellowicklibrary://9780140449136", "9780140449136", false},
        {"/home/u/.cache/Metadata/" + uuid + ".vellowickbook", "0F8E2A66-3C1B-4B7E-9D55-2B9C1E4A7F01", true},
        {"file:///tmp/" + uuid + ".vellowickvideogame", "0F8E2A66-3C1B-4B7E-9D55-2B9C1E4A7F01", true},
        // A path in the specifier is only text to match, never a path.
        {"vellowicklibrary://../x", "../x", false},
        {"vellowicklibrary://", nullptr, false},
        {"../x", nullptr, false},
        {"/tmp/" + uuid + ".xml", nullptr, false},
        {"https://example.org/" + uuid + ".vellowickbook", nullptr, false},
        {"mailto:someone@example.org", nullptr, false},
        {"--help", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        const auto link = LIItemLinks::parse(c.raw);
        // A rejected text ends here, since there is no link to read from.
        if (!c.identifier) {
            EXPECT_FALSE(link.has_value());
            continue;
        }
        ASSERT_TRUE(link.has_value());
        EXPECT_TRUE(LIItemLinks::isItemLink(c.raw));
        EXPECT_EQ(link->identifier, QString::fromLatin1(c.identifier));
        EXPECT_EQ(link->isUUID, c.isUUID);
    }
}
