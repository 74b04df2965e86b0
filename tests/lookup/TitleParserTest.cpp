#include "lookup/LIAmazonMediaXMLServer.h"

#include <gtest/gtest.h>

#include <string>

using platform::Value;

namespace {

std::string show(const QString &s)
{
    return s.isNull() ? std::string("<nil>") : s.toStdString();
}

const char *const kUntouched = "<untouched>";

struct TitleCase {
    const char *fullTitle;
    const char *title;
    const char *series;   // nullptr: no series
    int number;           // 0: no number
    const char *edition;  // kUntouched: the edition output keeps what the caller had
    const char *aspect;   // kUntouched likewise
};

void expectParse(const TitleCase &c, bool withEdition, bool withAspect)
{
    SCOPED_TRACE(std::string(c.fullTitle ? c.fullTitle : "<nil>") + (withEdition ? " +edition" : "") +
                 (withAspect ? " +aspect" : ""));
    QString title = QStringLiteral("stale");
    QString series = QStringLiteral("stale");
    Value number(99);
    QString edition = QString::fromLatin1(kUntouched);
    QString aspect = QString::fromLatin1(kUntouched);
    LIAmazonMediaXMLServer::_getTitleString(&title, &series, &number, withEdition ? &edition : nullptr,
                                            withAspect ? &aspect : nullptr,
                                            c.fullTitle ? QString::fromUtf8(c.fullTitle) : QString());
    EXPECT_EQ(show(title), show(c.title ? QString::fromUtf8(c.title) : QString()));
    EXPECT_EQ(show(series), show(c.series ? QString::fromUtf8(c.series) : QString()));
    if (c.number == 0) {
        EXPECT_TRUE(number.isNil()) << number.toInt();
    } else {
        EXPECT_TRUE(number.isNumber());
        EXPECT_EQ(number.toInt(), c.number);
    }
    EXPECT_EQ(show(edition), withEdition ? c.edition : kUntouched);
    EXPECT_EQ(show(aspect), withAspect ? c.aspect : kUntouched);
}

}  // namespace

TEST(TitleParser, SeriesAndNumber)
{
    const TitleCase cases[] = {
        {"Winter Harbour (Coastal Tales, Book 2)", "Winter Harbour", "Coastal Tales", 2, kUntouched, kUntouched},
        {"Winter Harbour (Book Three of Coastal Tales)", "Winter Harbour", "Coastal Tales", 3, kUntouched, kUntouched},
        {"Winter Harbour (Book 2)", "Winter Harbour", nullptr, 2, kUntouched, kUntouched},
        {"Winter Harbour (Part Two)", "Winter Harbour", nullptr, 2, kUntouched, kUntouched},
        {"Winter Harbour (Volume 3 of Coastal Tales)", "Winter Harbour", "Coastal Tales", 3, kUntouched, kUntouched},
        {"Winter Harbour (Book 1: Coastal Tales)", "Winter Harbour", "Coastal Tales", 1, kUntouched, kUntouched},
        {"Winter Harbour (Coastal Tales Vol. 4)", "Winter Harbour", "Coastal Tales", 4, kUntouched, kUntouched},
        {"Winter Harbour (Coastal Tales Bk 7)", "Winter Harbour", "Coastal Tales", 7, kUntouched, kUntouched},
        {"Winter Harbour (Coastal Tales, No. 5)", "Winter Harbour", "Coastal Tales", 5, kUntouched, kUntouched},
        {"Winter Harbour (Coastal Tales #12)", "Winter Harbour", "Coastal Tales", 12, kUntouched, kUntouched},
        {"Winter Harbour (Coastal Tales: 3)", "Winter Harbour", "Coastal Tales", 3, kUntouched, kUntouched},
        {"Winter Harbour (Coastal Tales, Book Twelve)", "Winter Harbour", "Coastal Tales", 12, kUntouched, kUntouched},
        // Series trim characters come off both ends after the white space.
        {"Winter Harbour (Coastal Tales;, Book 6)", "Winter Harbour", "Coastal Tales", 6, kUntouched, kUntouched},
        {"Winter Harbour (Coastal Tales - Book 6)", "Winter Harbour", "Coastal Tales", 6, kUntouched, kUntouched},
        {"Winter Harbour (\nCoastal Tales -; Book 6)", "Winter Harbour", "Coastal Tales", 6, kUntouched, kUntouched},
        // "part " outranks ", "; the last occurrence of a marker counts.
        {"Winter Harbour (Coastal Tales, Part 2)", "Winter Harbour", "Coastal Tales", 2, kUntouched, kUntouched},
        {"Winter Harbour (Book Club Picks, Book 4)", "Winter Harbour", "Book Club Picks", 4, kUntouched, kUntouched},
        // Only the last parenthesis is read; the title is trimmed.
        {"Winter Harbour (Coastal Tales) (Book 2)", "Winter Harbour (Coastal Tales)", nullptr, 2, kUntouched,
         kUntouched},
        {"  Winter Harbour \n (Book 2)", "Winter Harbour", nullptr, 2, kUntouched, kUntouched},
    };
    for (const TitleCase &c : cases)
        expectParse(c, true, true);
}

TEST(TitleParser, TitlesKeptWhole)
{
    const TitleCase cases[] = {
        // The number must end the subtitle when a series precedes it.
        {"Winter Harbour (Coastal Tales, Book 2 Revised)", "Winter Harbour (Coastal Tales, Book 2 Revised)", nullptr, 0,
         kUntouched, kUntouched},
        {"Winter Harbour (Coastal Tales)", "Winter Harbour (Coastal Tales)", nullptr, 0, kUntouched, kUntouched},
        {"Winter Harbour (Coastal Tales, Book 0)", "Winter Harbour (Coastal Tales, Book 0)", nullptr, 0, kUntouched,
         kUntouched},
        {"Winter Harbour (Coastal Tales, Part A)", "Winter Harbour (Coastal Tales, Part A)", nullptr, 0, kUntouched,
         kUntouched},
        {"Winter Harbour (Coastal Tales #99999999999)", "Winter Harbour (Coastal Tales #99999999999)", nullptr, 0,
         kUntouched, kUntouched},
        {"Winter Harbour (Edition 2)", "Winter Harbour (Edition 2)", nullptr, 0, kUntouched, kUntouched},
        // No usable parenthesis.
        {"(Book 2)", "(Book 2)", nullptr, 0, kUntouched, kUntouched},
        {"Winter Harbour (Book 2) Extra", "Winter Harbour (Book 2) Extra", nullptr, 0, kUntouched, kUntouched},
        {"Winter Harbour(Book 2)", "Winter Harbour(Book 2)", nullptr, 0, kUntouched, kUntouched},
        {"X ()", "X ()", nullptr, 0, kUntouched, kUntouched},
        {"Winter Harbour", "Winter Harbour", nullptr, 0, kUntouched, kUntouched},
        {")", ")", nullptr, 0, kUntouched, kUntouched},
        {"", "", nullptr, 0, kUntouched, kUntouched},
        {nullptr, nullptr, nullptr, 0, kUntouched, kUntouched},
    };
    for (const TitleCase &c : cases)
        expectParse(c, true, true);
}

TEST(TitleParser, EditionWords)
{
    const TitleCase cases[] = {
        {"Winter Harbour (Collector's Edition)", "Winter Harbour", nullptr, 0, "Collector's", kUntouched},
        {"Winter Harbour (Special Anniversary Edition)", "Winter Harbour", nullptr, 0, "Special Anniversary",
         kUntouched},
        // The walk back stops at a word ending in "," or "-".
        {"Winter Harbour (Coastal Tales, Limited Edition, Book 3)", "Winter Harbour", "Coastal Tales", 3, "Limited",
         kUntouched},
        {"Winter Harbour (Coastal Tales - Signed Editions, Book 2)", "Winter Harbour", "Coastal Tales", 2, "Signed",
         kUntouched},
        // The edition stays found even when the rest keeps the title whole.
        {"Winter Harbour (Coastal Tales, Book 2, Deluxe Edition)",
         "Winter Harbour (Coastal Tales, Book 2, Deluxe Edition)", nullptr, 0, "Deluxe", kUntouched},
        // The last edition word decides.
        {"Winter Harbour (First Edition, Signed Edition)", "Winter Harbour (First Edition, Signed Edition)", nullptr, 0,
         "Signed", kUntouched},
        // An edition word with nothing before it gives no edition text.
        {"Winter Harbour (Coastal Tales, Edition)", "Winter Harbour (Coastal Tales, Edition)", nullptr, 0, kUntouched,
         kUntouched},
    };
    for (const TitleCase &c : cases)
        expectParse(c, true, true);
}

TEST(TitleParser, AspectWords)
{
    const TitleCase cases[] = {
        {"Winter Harbour (Widescreen Edition)", "Winter Harbour", nullptr, 0, kUntouched, "Widescreen"},
        {"Winter Harbour (Widescreen)", "Winter Harbour", nullptr, 0, kUntouched, "Widescreen"},
        {"Winter Harbour (Full Screen Edition)", "Winter Harbour", nullptr, 0, kUntouched, "Full Screen"},
        {"Winter Harbour (FULLSCREEN)", "Winter Harbour", nullptr, 0, kUntouched, "Fullscreen"},
        {"Winter Harbour (WIDESCREEN Special Edition)", "Winter Harbour", nullptr, 0, "Special", "Widescreen"},
        {"Winter Harbour (Wide Screen Anniversary Edition, Volume 2)", "Winter Harbour", nullptr, 2, "Anniversary",
         "Wide Screen"},
        // "widescreen" is looked for before "fullscreen" whatever their order in the title.
        {"Winter Harbour (Fullscreen and Widescreen)", "Winter Harbour (Fullscreen and Widescreen)", nullptr, 0,
         kUntouched, "Widescreen"},
        // A series or edition that still begins with the aspect word loses it.
        {"Winter Harbour (Widescreen Widescreen Collection, Vol 1)", "Winter Harbour", nullptr, 1, kUntouched,
         "Widescreen"},
        {"Winter Harbour (Fullscreen Fullscreen Deluxe Edition, Part 1)", "Winter Harbour", nullptr, 1, "Deluxe",
         "Fullscreen"},
    };
    for (const TitleCase &c : cases)
        expectParse(c, true, true);
}

TEST(TitleParser, OptionalStepsAreSkipped)
{
    // Without the aspect step the aspect word is read as edition text.
    expectParse({"Winter Harbour (Widescreen Edition)", "Winter Harbour", nullptr, 0, "Widescreen", kUntouched}, true,
                false);
    // Without the edition step nothing consumes the edition words.
    expectParse({"Winter Harbour (Collector's Edition)", "Winter Harbour (Collector's Edition)", nullptr, 0, kUntouched,
                 kUntouched},
                false, true);
    expectParse({"Winter Harbour (Widescreen Edition)", "Winter Harbour (Widescreen Edition)", nullptr, 0, kUntouched,
                 "Widescreen"},
                false, true);
    expectParse(
        {"Winter Harbour (Coastal Tales, Book 2)", "Winter Harbour", "Coastal Tales", 2, kUntouched, kUntouched}, false,
        false);
}
