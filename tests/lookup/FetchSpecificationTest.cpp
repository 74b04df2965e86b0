/*
 * These tests cover the object that says what a lookup is after. It starts from a dictionary of
 * known values, decides whether a result is the very item wanted, and derives the ASIN and EAN to
 * ask for. The fetcher relies on that decision to cut an exact lookup short, so a wrong match
 * would lose the answers of the servers not yet asked.
 */
#include "LookupTestSupport.h"

#include <gtest/gtest.h>

using namespace lookuptest;
using platform::Dictionary;
using platform::Value;

namespace {

TEST(FetchSpecificationTest, StartsExactForAnUnknownKindWithACopyOfTheValues)
{
    Dictionary values{{"title", Value("T")}};
    auto spec = LIFetchSpecification::initWithDictionary(values);
    // The caller changes its own dictionary afterwards; the specification must still say "T".
    values.set("title", Value("changed"));
    EXPECT_EQ(spec->fetchType(), LIFetchSpecification::Exact);
    EXPECT_EQ(spec->mediumClass(), "LIUnknownMedia");
    EXPECT_EQ(spec->originalValueForKey("title").toString(), "T");
    spec->setOriginalValue(Value("B000000001"), "asin");
    // An empty Value removes the key, which is why "asin" alone is left.
    spec->setOriginalValue(Value(), "title");
    EXPECT_TRUE(spec->originalValues().isEqual(Dictionary{{"asin", Value("B000000001")}}));
    EXPECT_FALSE(spec->triedSellerSiteLookup());
    spec->setTriedSellerSiteLookup(true);
    EXPECT_TRUE(spec->triedSellerSiteLookup());
    spec->setFetchType(LIFetchSpecification::Similar);
    EXPECT_TRUE(spec->description().contains(", type=2, originalValues="));
}

TEST(FetchSpecificationTest, ExactMatchIsDecidedByTheFirstSharedKey)
{
    struct Row {
        const char *name;
        Dictionary spec;
        Dictionary result;
        bool match;
    };
    // Keys are tried in a fixed order and the first one with a value on both sides settles it. B1
    // against B2 is a mismatch even though the EANs agree. With an empty "asin" that key does not
    // count, the EANs are compared instead, and the result matches. With no shared key there is no
    // match.
    const Row rows[] = {
        {"asin differs in case", {{"asin", Value("b00005jnbq")}}, {{"asin", Value("B00005JNBQ")}}, true},
        {"no shared key", {{"ean", Value("9780306406157")}}, {{"asin", Value("0306406152")}}, false},
        {"first shared key decides",
         {{"asin", Value("B1")}, {"ean", Value("9780306406157")}},
         {{"asin", Value("B2")}, {"ean", Value("9780306406157")}},
         false},
        {"empty values are skipped",
         {{"asin", Value("")}, {"ean", Value("9780306406157")}},
         {{"asin", Value("B2")}, {"ean", Value("9780306406157")}},
         true},
        {"upc", {{"upc", Value("036000291452")}}, {{"upc", Value("036000291452")}}, true},
        {"numbers compare by value", {{"numericIdentifier", Value(42)}}, {{"numericIdentifier", Value(42.0)}}, true},
        {"nothing at all", {}, {}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto spec = LIFetchSpecification::initWithDictionary(row.spec);
        EXPECT_EQ(spec->resultIsExactMatch(row.result), row.match);
    }
}

TEST(FetchSpecificationTest, ASINAndEANForms)
{
    struct Row {
        Dictionary values;
        QString asin;
        QString ean;
    };
    // A 12-digit code is padded to 13 with a leading zero. For the ISBN, the ASIN form drops 978
    // and computes a new check digit: 030640615 has the weighted sum 130, which needs 2 more to
    // reach a multiple of 11, giving 0306406152. This happens for the numeric identifier; an EAN
    // given as "ean" yields no ASIN.
    const Row rows[] = {
        {{{"asin", Value("B00005JNBQ")}}, "B00005JNBQ", QString()},
        {{{"ean", Value("9780306406157")}}, QString(), "9780306406157"},
        {{{"ean", Value("036000291452")}}, QString(), "0036000291452"},
        // An ISBN as the numeric identifier gives both forms.
        {{{"numericIdentifier", Value("9780306406157")}}, "0306406152", "9780306406157"},
        // The starting ASIN stays; the identifier's EAN replaces the starting one.
        {{{"asin", Value("B00005JNBQ")},
          {"ean", Value("4901234567894")},
          {"numericIdentifier", Value("9780306406157")}},
         "B00005JNBQ",
         "9780306406157"},
        {{{"asin", Value("")}, {"ean", Value("")}}, QString(), QString()},
    };
    for (const Row &row : rows) {
        auto spec = LIFetchSpecification::initWithDictionary(row.values);
        // The filler shows that both strings are written even when there is nothing to report: a
        // form that does not exist must come back empty, not as it was.
        QString asin = "untouched", ean = "untouched";
        spec->getASIN(&asin, &ean);
        EXPECT_EQ(asin, row.asin);
        EXPECT_EQ(ean, row.ean);
        spec->getASIN(nullptr, &ean);  // either out-parameter may be left out
        spec->getASIN(&asin, nullptr);
    }
}

}  // namespace
