#include "model/LIBook.h"
#include "model/LIMedia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Null answers are the "no such form" case, so they must stay distinct from the empty text.
std::string show(const QString &s)
{
    return s.isNull() ? std::string("<nil>") : s.toStdString();
}

QString q(const char *s)
{
    return s ? QString::fromLatin1(s) : QString();
}

struct ConversionCase {
    const char *input;
    const char *ean;
    const char *upc;
    const char *isbn;
    const char *asin;
};

// nullptr in a column: that form does not exist.
const ConversionCase kConversions[] = {
    // ISBN-10 as typed, bare, from nine digits, with a final X (either case), and a wrong check character.
    {"0-306-40615-2", nullptr, nullptr, "0306406152", "0306406152"},
    {"0306406152", nullptr, nullptr, "0306406152", "0306406152"},
    {"030640615", nullptr, nullptr, "0306406152", "0306406152"},
    {"080442957X", nullptr, nullptr, "080442957X", "080442957X"},
    {"080442957x", nullptr, nullptr, "080442957x", "080442957x"},
    {"0-8044-2957-X", nullptr, nullptr, "080442957X", "080442957X"},
    {"043942089X", nullptr, nullptr, "043942089X", "043942089X"},
    {"0306406153", nullptr, nullptr, nullptr, nullptr},
    // ISBN-13: Bookland 978 converts, 979 does not.
    {"9780306406157", "9780306406157", "780306406157", "0306406152", "0306406152"},
    {"978-0-306-40615-7", "9780306406157", "780306406157", "0306406152", "0306406152"},
    {"978 0804 42957 3", "9780804429573", "780804429573", "080442957X", "080442957X"},
    {"9790306406156", "9790306406156", "790306406156", nullptr, nullptr},
    // UPC-A and its EAN form; the EAN converts back.
    {"036000291452", "0036000291452", "036000291452", nullptr, nullptr},
    {"0036000291452", "0036000291452", "036000291452", nullptr, nullptr},
    // The UPC form drops any first digit of an EAN, not only a 0.
    {"4006381333931", "4006381333931", "006381333931", nullptr, nullptr},
    {"5000159400404", "5000159400404", "000159400404", nullptr, nullptr},
    // Add-ons: EAN + 5 digits, UPC + 5 digits, UPC + "00"; any other 14 digits, or EAN + 2, is nothing.
    {"978030640615751234", "9780306406157", "780306406157", "0306406152", "0306406152"},
    {"03600029145212345", "0036000291452", "036000291452", nullptr, nullptr},
    {"03600029145200", "0036000291452", "036000291452", nullptr, nullptr},
    {"03600029145212", nullptr, nullptr, nullptr, nullptr},
    {"978030640615712", nullptr, nullptr, nullptr, nullptr},
    // A prefix without a country has no EAN form, and so no UPC form either.
    {"2001234567893", nullptr, nullptr, nullptr, nullptr},
    {"9801234567892", nullptr, nullptr, nullptr, nullptr},
    {"1501234567899", nullptr, nullptr, nullptr, nullptr},
    // Shop item numbers are never cleaned: capital B, digit zero, exactly ten characters.
    {"B000123456", nullptr, nullptr, nullptr, "B000123456"},
    {"b000123456", nullptr, nullptr, nullptr, nullptr},
    {"BO00123456", nullptr, nullptr, nullptr, nullptr},
    {"B0001234567", nullptr, nullptr, nullptr, nullptr},
    {"B00-123456", nullptr, nullptr, nullptr, "B00-123456"},
    // Short, empty and foreign texts.
    {"12345", nullptr, nullptr, nullptr, nullptr},
    {"", nullptr, nullptr, nullptr, nullptr},
    {" - . ", nullptr, nullptr, nullptr, nullptr},
    {"03600029145A", nullptr, nullptr, nullptr, nullptr},
    {"036000291452\n", nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

TEST(Identifiers, ConversionsOnRealCodes)
{
    for (const ConversionCase &c : kConversions) {
        SCOPED_TRACE(c.input);
        const QString input = q(c.input);
        EXPECT_EQ(show(LIMedia::eanStringForUnknownNumericIdentifierString(input)), show(q(c.ean)));
        EXPECT_EQ(show(LIMedia::upcStringForUnknownNumericIdentifierString(input)), show(q(c.upc)));
        EXPECT_EQ(show(LIMedia::shortUPCStringForUnknownNumericIdentifierString(input)), show(q(c.upc)));
        EXPECT_EQ(show(LIBook::isbnStringForUnknownNumericIdentifierString(input)), show(q(c.isbn)));
        EXPECT_EQ(show(LIMedia::amazonStringForUnknownNumericIdentifierString(input)), show(q(c.asin)));
    }
}

TEST(Identifiers, NilGivesNil)
{
    const QString nil;
    EXPECT_TRUE(LIMedia::numericStringWithOnlyValidDigits(nil).isNull());
    EXPECT_TRUE(LIMedia::eanStringForUnknownNumericIdentifierString(nil).isNull());
    EXPECT_TRUE(LIMedia::upcStringForUnknownNumericIdentifierString(nil).isNull());
    EXPECT_TRUE(LIMedia::shortUPCStringForUnknownNumericIdentifierString(nil).isNull());
    EXPECT_TRUE(LIMedia::amazonStringForUnknownNumericIdentifierString(nil).isNull());
    EXPECT_TRUE(LIBook::isbnStringForUnknownNumericIdentifierString(nil).isNull());
    EXPECT_TRUE(LIMedia::countryCodeForEANOrUPCString(nil).isNull());
    EXPECT_TRUE(LIMedia::countryCodeForAppleCountryCode(nil).isNull());
}

TEST(Identifiers, CleaningKeepsDigitsAndX)
{
    const struct {
        const char *input;
        const char *cleaned;
    } cases[] = {
        {"0-306-40615-2", "0306406152"},
        {"978 0.306 40615-7", "9780306406157"},
        {"080442957x", "080442957x"},
        {"X", "X"},
        {"", nullptr},
        {"- -..", nullptr},
        {"B000123456", nullptr},
        {"0306\t406152", nullptr},
        {"\xbd", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(show(LIMedia::numericStringWithOnlyValidDigits(q(c.input))), show(q(c.cleaned)));
    }
    // Full-width digits are digits to Unicode but not to a barcode.
    EXPECT_TRUE(LIMedia::numericStringWithOnlyValidDigits(QStringLiteral("\uFF10\uFF11")).isNull());
}

TEST(Identifiers, CheckDigits)
{
    EXPECT_EQ(show(LIMedia::addEANCheckDigitToString(q("978030640615"))), "9780306406157");
    EXPECT_EQ(show(LIMedia::addEANCheckDigitToString(q("400638133393"))), "4006381333931");
    EXPECT_EQ(show(LIMedia::addEANCheckDigitToString(q("000000000000"))), "0000000000000");
    EXPECT_EQ(show(LIMedia::addUPCCheckDigitToString(q("03600029145"))), "036000291452");
    EXPECT_EQ(show(LIMedia::addUPCCheckDigitToString(q("07334600001"))), "073346000010");
    EXPECT_EQ(show(LIMedia::addUPCCheckDigitToString(q("01234567890"))), "012345678905");
    EXPECT_EQ(show(LIBook::addISBNCheckDigitToString(q("030640615"))), "0306406152");
    EXPECT_EQ(show(LIBook::addISBNCheckDigitToString(q("080442957"))), "080442957X");
    EXPECT_EQ(show(LIBook::addISBNCheckDigitToString(q("000000000"))), "0000000000");
    EXPECT_EQ(show(LIBook::addISBNCheckDigitToString(q("155404295"))), "155404295X");

    // The digit is computed from the leading characters and appended to the whole text.
    EXPECT_EQ(show(LIMedia::addEANCheckDigitToString(q("9780306406157"))), "97803064061577");
    EXPECT_EQ(show(LIMedia::addUPCCheckDigitToString(q("036000291452"))), "0360002914522");
    EXPECT_EQ(show(LIBook::addISBNCheckDigitToString(q("0306406152"))), "03064061522");

    // Too short to compute: no answer rather than a read past the end.
    EXPECT_TRUE(LIMedia::addEANCheckDigitToString(q("97803064061")).isNull());
    EXPECT_TRUE(LIMedia::addUPCCheckDigitToString(q("0360002914")).isNull());
    EXPECT_TRUE(LIBook::addISBNCheckDigitToString(q("03064061")).isNull());
    EXPECT_TRUE(LIMedia::addEANCheckDigitToString(QString()).isNull());

    // Odd characters never produce more than one appended digit.
    const QString garbage = LIMedia::addEANCheckDigitToString(q("            "));
    ASSERT_EQ(garbage.size(), 13);
    EXPECT_TRUE(garbage.back().isDigit());
}

TEST(Identifiers, CountryOfACode)
{
    const struct {
        const char *code;
        const char *country;
    } cases[] = {
        {"036000291452", "us"},      {"03600029145212345", "us"},
        {"0036000291452", "us"},     {"4006381333931", "de"},
        {"5000159400404", "uk"},     {"3001234567892", "fr"},
        {"4501234567896", "jp"},     {"4901234567894", "jp"},
        {"7461234567890", "do"},     {"8601234567899", "yu"},
        {"8671234567892", "kp"},     {"8691234567890", "tr"},
        {"8851234567898", "th"},     {"9301234567897", "au"},
        {"9401234567894", "nz"},     {"9551234567896", "my"},
        {"9771234567898", "issn"},   {"9780306406157", "isbn"},
        {"9790306406156", "isbn"},   {"978030640615751234", "isbn"},
        {"9801234567892", nullptr},  {"9811234567891", nullptr},
        {"9901234567899", nullptr},  {"2001234567893", nullptr},
        {"1501234567899", nullptr},  {"3811234567897", nullptr},
        {"12345", nullptr},          {"", nullptr},
        {"97803064061571", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(show(LIMedia::countryCodeForEANOrUPCString(q(c.code))), show(q(c.country)));
        // Every code of this table carries a real check digit.
        if (strlen(c.code) == 13) {
            EXPECT_EQ(show(LIMedia::addEANCheckDigitToString(q(c.code).left(12))), c.code);
        } else if (strlen(c.code) == 12) {
            EXPECT_EQ(show(LIMedia::addUPCCheckDigitToString(q(c.code).left(11))), c.code);
        }
    }
}

TEST(Identifiers, SystemCountryCodes)
{
    EXPECT_EQ(show(LIMedia::countryCodeForAppleCountryCode(q("gb"))), "uk");
    EXPECT_EQ(show(LIMedia::countryCodeForAppleCountryCode(q("us"))), "us");
    EXPECT_EQ(show(LIMedia::countryCodeForAppleCountryCode(q("de"))), "de");
    EXPECT_EQ(show(LIMedia::countryCodeForAppleCountryCode(q("uk"))), "uk");
    EXPECT_EQ(show(LIMedia::countryCodeForAppleCountryCode(q("GB"))), "GB");
}

TEST(Identifiers, MatchingAnItemAgainstACode)
{
    const struct {
        const char *asin;
        const char *ean;
        const char *numericIdentifier;
        const char *code;
        bool matches;
    } cases[] = {
        // Same shop item number, ignoring case.
        {"0306406152", nullptr, nullptr, "0306406152", true},
        {"B000123456", nullptr, nullptr, "b000123456", true},
        // An ISBN-10 inside a Bookland EAN, with or without add-on; the prefix itself is not checked.
        {"0306406152", nullptr, nullptr, "9780306406157", true},
        {"0306406152", nullptr, nullptr, "978030640615751234", true},
        {"0306406152", nullptr, nullptr, "9790306406156", true},
        {"080442957X", nullptr, nullptr, "9780804429573", true},
        // The item's EAN against the code's EAN form.
        {nullptr, "0036000291452", nullptr, "036000291452", true},
        {nullptr, "0036000291452", nullptr, "03600029145212345", true},
        {nullptr, "4006381333931", nullptr, "4006381333931", true},
        {nullptr, "4006381333931", nullptr, "4006381333932", false},
        {nullptr, "2001234567893", nullptr, "2001234567893", false},
        // The numeric identifier as typed, or by EAN form.
        {nullptr, nullptr, "0-306-40615-2", "0-306-40615-2", true},
        {nullptr, nullptr, "080442957x", "080442957X", true},
        {nullptr, nullptr, "036000291452", "0036000291452", true},
        {nullptr, nullptr, "036000291452", "036000291452", true},
        {nullptr, nullptr, "978-0-306-40615-7", "9780306406157", true},
        {nullptr, nullptr, "036000291452", "073346000010", false},
        // The shop item number against the code's ASIN form.
        {"0306406152", nullptr, nullptr, "0-306-40615-2", true},
        {"0306406152", nullptr, nullptr, "030640615", true},
        {"0306406152", nullptr, nullptr, "0306406153", false},
        {"B000123456", nullptr, nullptr, "9780306406157", false},
        // Nothing to match.
        {"0306406152", "9780306406157", "0306406152", "", false},
        {"0306406152", "9780306406157", "0306406152", nullptr, false},
        {nullptr, nullptr, nullptr, "9780306406157", false},
        {"", "", "", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.code ? c.code : "<nil>") + " against " + (c.asin ? c.asin : "-") + " / " +
                     (c.ean ? c.ean : "-") + " / " + (c.numericIdentifier ? c.numericIdentifier : "-"));
        EXPECT_EQ(LIMedia::matchesNumericIdentifierString(q(c.code), q(c.asin), q(c.ean), q(c.numericIdentifier)),
                  c.matches);
    }
}

// The lookup workers and the video scanner convert codes at the same time, and the first
// system-country query builds its table under that concurrency.
TEST(Identifiers, SafeOnSeveralThreads)
{
    constexpr int kThreads = 6;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 200; ++round) {
                if (LIMedia::countryCodeForAppleCountryCode(QStringLiteral("gb")) != QLatin1String("uk"))
                    ++failures[t];
                for (const ConversionCase &c : kConversions) {
                    if (show(LIMedia::eanStringForUnknownNumericIdentifierString(q(c.input))) != show(q(c.ean)) ||
                        show(LIMedia::amazonStringForUnknownNumericIdentifierString(q(c.input))) != show(q(c.asin)))
                        ++failures[t];
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}
