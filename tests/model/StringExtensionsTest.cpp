/*
 * Feeds literal texts to the string helpers for names, titles, prices and numbers and compares
 * each answer with a fixed one. The tests share no state and can run in any order. Tables are
 * walked in a loop that prints the input with a failure, so a new case needs only a new row.
 */
#include "model/NSString-VQExtensions.h"

#include <gtest/gtest.h>

TEST(NameSplitting, SuffixesAreSkippedFromTheEnd)
{
    struct Case {
        const char *name;
        // A null first name means the helper must leave its output null.
        const char *first;
        const char *last;
    };
    // More than one suffix can go: "Ada Quill III SR" loses SR, then III, and Quill remains. A
    // lone word stays the last name even when it is a suffix, as "Jr." shows.
    const Case cases[] = {
        {"Ada Quill Jr.", "Ada", "Quill"},    {"Ada", nullptr, "Ada"},        {"Jr.", nullptr, "Jr."},
        {"Ada Bea Quill", "Ada", "Quill"},    {"Ada  Quill", "Ada", "Quill"},  // two spaces give an empty word, which is not a suffix
        {"Ada Quill III SR", "Ada", "Quill"},
    };
    for (const Case &c : cases) {
        QString first, last;
        getFirstName(QString::fromUtf8(c.name), &first, &last);
        EXPECT_EQ(first.isNull(), c.first == nullptr) << c.name;
        if (c.first) {
            EXPECT_EQ(first, QString::fromUtf8(c.first)) << c.name;
        }
        EXPECT_EQ(last, QString::fromUtf8(c.last)) << c.name;
    }
    QString first = QStringLiteral("x"), last;
    getFirstName(QStringLiteral("Ada Quill "), &first, &last);
    // QString treats null and empty as equal, so either one passes here.
    EXPECT_EQ(last, QString());  // the trailing empty word is the last name
}

TEST(NameLists, CompareByLastThenFirstNameThenLength)
{
    // Names are separated by line feeds. The first names tie, so the longer list sorts after the
    // shorter.
    EXPECT_EQ(compareAsFullNames(QStringLiteral("Ada Quill\nBen Stoke"), QStringLiteral("Ada Quill")),
              VQOrderedDescending);
    // The last names tie when case is ignored, so Ada against ben decides.
    EXPECT_EQ(compareAsFullNames(QStringLiteral("Ada Quill"), QStringLiteral("ben quill")), VQOrderedAscending);
    EXPECT_EQ(compareAsFullNames(QStringLiteral("Zed Adams"), QStringLiteral("Ada Brook")), VQOrderedAscending);
    EXPECT_EQ(compareAsFullNames(QStringLiteral("Ada Quill"), QStringLiteral("ADA QUILL")), VQOrderedSame);
}

TEST(TitleArticles, OneArticleAtMostAndNeverTheWholeTitle)
{
    struct Case {
        const char *in;
        const char *out;
    };
    // An article goes only if a space and more text follow: "The " stays whole, "The The Band"
    // loses one article, and Anthem merely begins with the letters of one.
    const Case cases[] = {
        {"The", "The"},
        {"The ", "The "},
        {"the Wall", "Wall"},
        {"THE WALL", "WALL"},
        {"The The Band", "The Band"},
        {"An Echo", "Echo"},
        {"A Tale", "Tale"},
        {"Anthem", "Anthem"},
        {"Theory", "Theory"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stringByRemovingCommonTitlePrefixWords(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Prices, ReadFromTheFirstDigitThePlainWay)
{
    // Compared as numbers 12.50 is above 9, while as text "12.50" would sort first.
    EXPECT_EQ(compareAsPrices(QStringLiteral("$12.50"), QStringLiteral("EUR 9")), VQOrderedDescending);
    // Reading stops at the comma, so "1,200" counts as 1.
    EXPECT_EQ(compareAsPrices(QStringLiteral("1,200"), QStringLiteral("1")), VQOrderedSame);
    // A text without digits counts as zero.
    EXPECT_EQ(compareAsPrices(QStringLiteral("free"), QStringLiteral("$0")), VQOrderedSame);
    EXPECT_EQ(compareAsPrices(QStringLiteral("$0.99"), QStringLiteral("$1")), VQOrderedAscending);
    EXPECT_EQ(stringByIgnoringLeadingCurrencySymbol(QStringLiteral("EUR 9,50")), QStringLiteral("9,50"));
    EXPECT_EQ(stringByIgnoringLeadingCurrencySymbol(QStringLiteral("none")), QStringLiteral("none"));
}

TEST(Numbers, DigitRunsCompareByValue)
{
    // The runs 10 and 9 are compared as whole numbers, not as decimal fractions.
    EXPECT_EQ(compareAsNumbers(QStringLiteral("1.10"), QStringLiteral("1.9")), VQOrderedDescending);
    EXPECT_EQ(compareAsNumbers(QStringLiteral("Version 2"), QStringLiteral("version 10")), VQOrderedAscending);
    EXPECT_EQ(compareAsNumbers(QStringLiteral("1.0"), QStringLiteral("1.0")), VQOrderedSame);
    EXPECT_EQ(compareAsNumbers(QStringLiteral("1.0"), QStringLiteral("1.0.1")), VQOrderedAscending);
    EXPECT_EQ(compareAsNumbers(QStringLiteral("a007"), QStringLiteral("a7")), VQOrderedSame);
}

TEST(Containment, CaseInsensitiveAndNeverTheEmptyText)
{
    EXPECT_TRUE(containsString(QStringLiteral("Special Edition"), QStringLiteral("special")));
    // The match starts at index 1, after a partial match at index 0 has failed.
    EXPECT_TRUE(containsString(QStringLiteral("aab"), QStringLiteral("ab")));
    EXPECT_FALSE(containsString(QStringLiteral("aab"), QString()));
    EXPECT_FALSE(containsString(QString(), QString()));
}

TEST(Names, EtAlForSeveralNames)
{
    EXPECT_EQ(nameOrNamesWithEtAlAddedFromNames(QStringLiteral("Ada Quill")), QStringLiteral("Ada Quill"));
    EXPECT_EQ(nameOrNamesWithEtAlAddedFromNames(QStringLiteral("Ada Quill\nBen Stoke")),
              QStringLiteral("Ada Quill, et al"));
}

TEST(Characters, ReplacedInSetAndUnneededStringsRemoved)
{
    EXPECT_EQ(ellipsisString(), QString(QChar(0x2026)));
    auto punctuation = [](QChar c) { return c.isPunct(); };
    EXPECT_EQ(stringByReplacingCharactersInSet(QStringLiteral("a,b;c"), punctuation, u' '), QStringLiteral("a b c"));
    // The result is also lower-cased, here and in the next check.
    EXPECT_EQ(stringByRemovingUnneededStrings(QStringLiteral("Author(s)")), QStringLiteral("author"));
    EXPECT_EQ(stringByRemovingUnneededStrings(QStringLiteral("Purchase_Date")), QStringLiteral("purchasedate"));
}
