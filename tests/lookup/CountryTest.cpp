/*
 * These tests pin down how LIMediaServer picks a country and a language, and what it knows of each
 * shop: its class, name and flags. They work through static functions, so the fixture installs a
 * fake set of system sources before a test and takes it away afterwards. Default country and
 * language are cached in static state, so a test that changes the fake must call
 * resetCountryCaches before it asks again, unless the cache is what it checks. The last test
 * leaves countries aside and follows results through a server that is then stopped.
 */
#include "LookupTestSupport.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lookuptest;
using platform::Dictionary;
using platform::Value;

namespace {

// The fixture keeps its own pointer to the fake it installs, so a test can change the answers
// while LIMediaServer is using them. TearDown installs null, so the fake does not stay behind for
// the next test.
class CountryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sources = std::make_shared<FakeCountrySources>();
        LIMediaServer::setCountrySources(sources);
    }
    void TearDown() override { LIMediaServer::setCountrySources(nullptr); }
    std::shared_ptr<FakeCountrySources> sources;
};

TEST_F(CountryTest, RegistryHoldsTheSixShopCountries)
{
    QStringList codes;
    for (const LIMediaServerClass *cls : LIMediaServer::mediaServerClasses())
        codes << cls->countryCode();
    // List comparison respects order, so this pins the registry's order as well as its contents.
    // FetchQueueTest depends on it: servers that no preference moves forward keep this relative
    // order.
    EXPECT_EQ(codes, (QStringList{"us", "uk", "de", "jp", "ca", "fr"}));
    EXPECT_EQ(LIMediaServer::countryCodes(), codes);
    // The lookup hands back the class object itself, which is why addresses are compared.
    // Britain's shop goes by "uk"; the ISO code "gb" finds nothing, and callers must be ready for
    // null.
    EXPECT_EQ(LIMediaServer::mediaServerClassForCountryCode("uk"), &LIAmazonMediaXMLServer_UK::staticClassObject());
    EXPECT_EQ(LIMediaServer::mediaServerClassForCountryCode("gb"), nullptr);
    EXPECT_EQ(LIMediaServer::mediaServerClassForCountryCode(QString()), nullptr);

    const LIMediaServerClass &de = LIAmazonMediaXMLServer_DE::staticClassObject();
    EXPECT_TRUE(de.providesGoodResultsForCountryCode("de"));
    EXPECT_FALSE(de.providesGoodResultsForCountryCode(QString()));
    EXPECT_TRUE(de.providesGoodResultsForLanguage("de"));
    EXPECT_TRUE(LIAmazonMediaXMLServer_JP::staticClassObject().providesGoodResultsForLanguage("jp"));
    EXPECT_FALSE(LIAmazonMediaXMLServer_JP::staticClassObject().providesGoodResultsForLanguage("ja"));
}

TEST_F(CountryTest, AbstractClassesRaise)
{
    // Runs the call and returns the exception's reason. If nothing is thrown the result is a null
    // string, which ends with none of the expected texts, so a method that stopped raising fails
    // the test instead of slipping through.
    auto reasonOf = [](const std::function<void()> &fn) {
        try {
            fn();
        } catch (const platform::Exception &e) {
            EXPECT_EQ(e.name(), platform::InternalInconsistencyException);
            return e.reason();
        }
        return QString();
    };
    // The foundation words the message; what matters here is which method and class it names.
    EXPECT_TRUE(reasonOf([] {
                    LIMediaServer::staticClassObject().countryCode();
                }).endsWith("countryCode in class LIMediaServer is abstract"));
    EXPECT_TRUE(reasonOf([] {
                    LIMediaServer::staticClassObject().displayHostname();
                }).endsWith("displayHostname in class LIMediaServer is abstract"));
    EXPECT_TRUE(reasonOf([] {
                    LIAmazonMediaServer::staticClassObject().associateID();
                }).endsWith("associateID in class LIAmazonMediaServer is abstract"));
    // fetch is called on an instance, unlike the three class-level methods above, so this check
    // needs a real object of the abstract class.
    auto server = std::make_shared<LIMediaServer>();
    EXPECT_TRUE(reasonOf([&] { server->fetch(); }).endsWith("fetch in class LIMediaServer is abstract"));
}

TEST_F(CountryTest, DefaultCountryTakesTheFirstSourceThatAnswers)
{
    struct Row {
        const char *territory;
        const char *addressBook;
        const char *timeZone;
        const char *expected;
    };
    // Territory is asked first, then the address book, then the time zone, with "us" as the last
    // resort. {"US", "de"} gives "us" because the territory wins; {"", "br", "WET"} passes over
    // "br", which has no shop, and ends at "de" from the time zone. Letter case in the address
    // book does not matter: "CA" and "gb" both match.
    const Row rows[] = {
        {"GB", "", "", "uk"},    {"", "", "", "us"},      {"", "", "UTC", "de"},  {"", "", "CET", "uk"},
        {"", "", "GMT", "uk"},   {"", "", "JST", "jp"},   {"", "", "PST", "us"},  {"", "", "XYZ", "us"},
        {"FR", "", "JST", "fr"}, {"BR", "", "JST", "jp"},  // a country without a shop is passed over
        {"", "CA", "CET", "ca"}, {"", "gb", "", "uk"},    {"US", "de", "", "us"}, {"", "br", "WET", "de"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.territory) + "/" + row.addressBook + "/" + row.timeZone);
        sources->set(row.territory, row.addressBook, row.timeZone, {"en"});
        // Without this the second and later rows would still see "uk", cached by the first.
        LIMediaServer::resetCountryCaches();
        EXPECT_EQ(LIMediaServer::defaultCountryCode(), row.expected);
    }
}

TEST_F(CountryTest, ImportCountryCodeIsTakenAsStoredAndNeverCached)
{
    auto &defaults = platform::UserDefaults::standard();
    // The first expectation needs an empty cache, since nothing in this test resets it.
    sources->set("GB", "", "", {"en"});
    EXPECT_EQ(LIMediaServer::defaultCountryCode(), "uk");
    // Cached: a changed system does not show until the next process.
    sources->set("FR", "", "", {"en"});
    EXPECT_EQ(LIMediaServer::defaultCountryCode(), "uk");

    // The stored preference is looked at ahead of the cached country and leaves the cache alone.
    // That is why removing it below brings back "uk", although the sources have said "FR" since.
    defaults.setObject(Value("jp"), "ImportCountryCode");
    EXPECT_EQ(LIMediaServer::defaultCountryCode(), "jp");
    // A stored code is not checked against the registry. "xx" comes back as it is and leads to a
    // null class, so users of the default country have to handle that.
    defaults.setObject(Value("xx"), "ImportCountryCode");
    EXPECT_EQ(LIMediaServer::defaultCountryCode(), "xx");
    EXPECT_EQ(LIMediaServer::mediaServerClassForCountryCode(LIMediaServer::defaultCountryCode()), nullptr);
    // The standard defaults outlive this test, so the removal also keeps the stored code from
    // reaching later ones.
    defaults.removeObjectForKey("ImportCountryCode");
    EXPECT_EQ(LIMediaServer::defaultCountryCode(), "uk");
}

TEST_F(CountryTest, DefaultLanguageIsTheFirstPreferredLanguage)
{
    struct Row {
        QStringList languages;
        const char *expected;
        bool logged;
    };
    // The language is the part before "-" or "_": "en-GB" gives "en" and "de_DE" gives "de". An
    // empty list and the "C" locale both fall back to "en", and those are the two cases that log a
    // message.
    const Row rows[] = {
        {{"en-GB", "de"}, "en", false},
        {{"de_DE", "en"}, "de", false},
        {{"ja-JP"}, "ja", false},
        {{"fr"}, "fr", false},
        {{}, "en", true},
        {{"C"}, "en", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expected);
        // A message left over from an earlier row would otherwise answer for this one.
        vltest::clearCapturedLog();
        sources->set("", "", "", row.languages);
        LIMediaServer::resetCountryCaches();
        EXPECT_EQ(LIMediaServer::defaultLanguage(), row.expected);
        EXPECT_EQ(vltest::capturedLogContains(
                      "Could not find value for AppleLanguages preference, defaulting language to \"en\""),
                  row.logged);
    }
    // The language is cached like the country: after the reset "de" is read and kept, and the
    // later change to "fr" goes unseen.
    sources->set("", "", "", {"de"});
    LIMediaServer::resetCountryCaches();
    EXPECT_EQ(LIMediaServer::defaultLanguage(), "de");
    sources->set("", "", "", {"fr"});
    EXPECT_EQ(LIMediaServer::defaultLanguage(), "de");
}

TEST_F(CountryTest, CountryNamesAndTheirOrder)
{
    EXPECT_EQ(LIMediaServer::countryNameForCountryCode("uk"), "United Kingdom");
    EXPECT_EQ(LIMediaServer::countryNameForCountryCode("jp"), "Japan");
    EXPECT_TRUE(LIMediaServer::countryNameForCountryCode("gb").isNull());
    QStringList codes = LIMediaServer::countryCodes();
    // The comparison is three-way while std::sort wants "less than", hence the test against zero.
    // Sorting by name differs from sorting by code: "de" comes after "fr" because Germany follows
    // France.
    std::sort(codes.begin(), codes.end(),
              [](const QString &a, const QString &b) { return compareCountryCodesByCountryName(a, b) < 0; });
    EXPECT_EQ(codes, (QStringList{"ca", "fr", "de", "jp", "uk", "us"}));
    EXPECT_EQ(compareCountryCodesByCountryName("us", "us"), 0);
}

TEST_F(CountryTest, FlagsAreDrawnPerCountryAndTheLoadingFlagIsMadeOnce)
{
    std::vector<QImage> flags;
    for (const QString &code : LIMediaServer::countryCodes()) {
        const QImage flag = LIMediaServer::flagImageForCountryCode(code);
        ASSERT_FALSE(flag.isNull()) << code.toStdString();
        EXPECT_EQ(flag.size(), QSize(24, 16));
        // Each new flag is compared with all those before it, so by the end every pair has been
        // checked.
        for (const QImage &other : flags)
            EXPECT_NE(flag, other) << code.toStdString();
        flags.push_back(flag);
    }
    EXPECT_TRUE(LIMediaServer::flagImageForCountryCode("gb").isNull());
    EXPECT_TRUE(LIMediaServer::loadingFlagImageForCountryCode("gb").isNull());

    const QImage flag = LIMediaServer::flagImageForCountryCode("de");
    const QImage loading = LIMediaServer::loadingFlagImageForCountryCode("de");
    ASSERT_EQ(loading.size(), flag.size());
    // The mark sits in the middle; the edges show the flag.
    EXPECT_EQ(loading.pixel(1, 1), flag.pixel(1, 1));
    // Pixel (12, 8) is the centre of a 24 by 16 image, where the loading mark covers the flag.
    EXPECT_NE(loading.pixel(12, 8), flag.pixel(12, 8));
    // Equal cache keys mean the same shared image data. A second drawing with identical pixels
    // would have a different key, so this proves the image is reused.
    EXPECT_EQ(LIMediaServer::loadingFlagImageForCountryCode("de").cacheKey(), loading.cacheKey());
}

TEST_F(CountryTest, StoppedServerReportsNoMoreResults)
{
    auto server = std::make_shared<LIAmazonMediaXMLServer_US>();
    auto results = std::make_shared<LIResultsList>();
    int handed = 0;
    server->setResultHandler([&](const Dictionary &) { ++handed; });
    // A handler that finds nothing stands in for the web service.
    LIAmazonMediaServer::setWebServiceHandler([](LIAmazonMediaServer &) {});
    // With no spacing, fetch does not have to wait for an earlier request to the same class.
    LIAmazonMediaServer::setRequestSpacingInterval(0);
    // fetch gives the server its results list. The handler finds nothing, so the test can call
    // hasResult itself and count exactly what gets through.
    server->fetch(makeSpec("t", LIFetchSpecification::Fuzzy), results);
    server->hasResult(Dictionary{{"asin", Value("B000000001")}});
    EXPECT_EQ(results->size(), 1u);
    EXPECT_EQ(handed, 1);
    // From here hasResult drops what it is given: neither the list nor the result handler sees the
    // second item.
    server->stopFetching();
    server->hasResult(Dictionary{{"asin", Value("B000000002")}});
    EXPECT_EQ(results->size(), 1u);
    EXPECT_EQ(handed, 1);
    // Handler and spacing are static, and this fixture does not restore them, so the test has to.
    LIAmazonMediaServer::setWebServiceHandler({});
    LIAmazonMediaServer::resetRequestSpacing();

    Dictionary d{{"a", Value(1)}};
    LIMediaServer::setValue(Value(2), "b", d);
    // Setting an empty Value removes the key: {a: 1} gains b and then loses a, leaving {b: 2}.
    LIMediaServer::setValue(Value(), "a", d);
    EXPECT_TRUE(d.isEqual(Dictionary{{"b", Value(2)}}));
}

}  // namespace
