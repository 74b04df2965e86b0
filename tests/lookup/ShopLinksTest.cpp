#include "LookupTestSupport.h"

#include "lookup/NSString-LIAmazonExtensions.h"
#include "platform/foundation/Paths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

using namespace lookuptest;

namespace {

class ShopLinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LIShopSettings s;
        for (const QString &cc : LIMediaServer::countryCodes())
            s.countries[cc] = LIShopCountrySettings{"tag-" + cc, "Shop " + cc.toUpper(), "view." + cc + ".test",
                                                    "sell." + cc + ".test:8080", "ws." + cc + ".test"};
        s.subscriptionIdentifier = "SUB1";
        s.buyBoxHostname = "buy.test";
        LIShopSettings::setOverride(s);
    }
    void TearDown() override { LIShopSettings::setOverride(std::nullopt); }

    static const LIAmazonMediaServerClass &shop(const QString &code)
    {
        return dynamic_cast<const LIAmazonMediaServerClass &>(*LIMediaServer::mediaServerClassForCountryCode(code));
    }
};

QString text(const QUrl &url)
{
    return QString::fromLatin1(url.toEncoded());
}

TEST_F(ShopLinksTest, CountryConstants)
{
    struct Row {
        const char *code;
        const char *language;
        bool ean;
    };
    const Row rows[] = {{"us", "en", false}, {"uk", "en", false}, {"de", "de", true},
                        {"jp", "jp", true},  {"ca", "en", true},  {"fr", "fr", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        const LIAmazonMediaServerClass &cls = shop(row.code);
        EXPECT_EQ(cls.language(), row.language);
        EXPECT_EQ(cls.supportsEANLookup(), row.ean);
        EXPECT_EQ(cls.displayHostname(), "Shop " + QString(row.code).toUpper());
        EXPECT_EQ(cls.associateID(), "tag-" + QString(row.code));
        EXPECT_EQ(cls.hostnameForItemSearching(), "ws." + QString(row.code) + ".test");
    }
    EXPECT_FALSE(LIAmazonMediaServer::staticClassObject().supportsEANLookup());
}

TEST_F(ShopLinksTest, PageLinksOfEveryCountry)
{
    const QString asin = "B00005JNBQ";
    for (const QString &cc : LIMediaServer::countryCodes()) {
        SCOPED_TRACE(cc.toStdString());
        const LIAmazonMediaServerClass &cls = shop(cc);
        const QString view = "http://view." + cc + ".test";
        EXPECT_EQ(text(cls.urlToViewItemOnAmazonWithASIN(asin)),
                  view + "/exec/obidos/ASIN/B00005JNBQ/ref=nosim/tag-" + cc);
        EXPECT_EQ(text(cls.urlToListItemForSaleOnAmazonWithASIN(asin)),
                  "http://sell." + cc + ".test:8080/exec/varzea/sdp/sai-condition/B00005JNBQ?tag=tag-" + cc +
                      "&dev-t=SUB1");
        EXPECT_EQ(text(cls.urlToViewOtherEditionsOnAmazonWithASIN(asin)),
                  view +
                      "/exec/obidos/tg/detail/-/B00005JNBQ/ref=dp_ed_all/?v=glance&vi=all-other-editions&dev-t=SUB1");
        const QString used = cc == "us"
            ? view + "/gp/product/offer-listing/B00005JNBQ/?condition=all&tag=tag-us&dev-t=SUB1"
            : view + "/exec/obidos/tg/detail/offer-listing/-/B00005JNBQ/";
        EXPECT_EQ(text(cls.urlToViewUsedItemsOnAmazonWithASIN(asin)), used);

        const QString search = view + "/exec/obidos/external-search?tag=tag-" + cc;
        EXPECT_EQ(text(cls.urlToViewBooksOnAmazonWithAuthor("Jane Writer")),
                  search + "&index=books&field-author=Jane%20Writer&dev-t=SUB1");
        EXPECT_EQ(text(cls.urlToViewMusicOnAmazonWithArtist("Rock & Roll")),
                  search + "&index=music&field-artist=Rock%20%26%20Roll&dev-t=SUB1");
        EXPECT_EQ(text(cls.urlToViewMoviesOnAmazonWithDirector("Ana")),
                  search + "&index=video&field-director=Ana&dev-t=SUB1");
        EXPECT_EQ(text(cls.urlToViewGamesOnAmazonWithDeveloper("Bo")),
                  search + "&index=videogames&field-developer=Bo&dev-t=SUB1");
        EXPECT_EQ(text(cls.urlToViewItemsInClassOfItem(QString("LIVideoGame"), "Halo 2")),
                  search + "&index=videogames&field-keywords=%22Halo%202%22&dev-t=SUB1");
        EXPECT_EQ(text(cls.urlToViewItemsInClassOfItem(QString("LIBook"), "Winter Harbour")),
                  search + "&index=books&field-title=Winter%20Harbour&dev-t=SUB1");
    }
}

TEST_F(ShopLinksTest, KindsWithoutASearchIndexGiveNoLink)
{
    const LIAmazonMediaServerClass &cls = shop("us");
    EXPECT_TRUE(cls.urlToSearchInIndexForMediaClass("LIUnknownMedia", "title", "x").isEmpty());
    EXPECT_TRUE(cls.urlToViewItemsInClassOfItem(QString("LIUnknownMedia"), "x").isEmpty());
    platform::Object notAnItem;
    EXPECT_TRUE(cls.urlToViewItemsInClassOfItem(notAnItem, "x").isEmpty());
}

// Regression, issue 10: "." and ".." survive percent-encoding and named other pages of the site.
TEST_F(ShopLinksTest, OnlyLettersAndDigitsMakeAnItemLink)
{
    const QString refused[] = {
        ".", "..", "", "B0&x/#?1 2", "B0&dev-t=X", "B0000%2E", QString::fromUtf8("B0000\xC3\xA9JNBQ")};
    for (const QString &cc : {QString("us"), QString("de")}) {
        const LIAmazonMediaServerClass &cls = shop(cc);
        for (const QString &id : refused) {
            SCOPED_TRACE((cc + " " + id).toStdString());
            EXPECT_TRUE(cls.urlToViewItemOnAmazonWithASIN(id).isEmpty());
            EXPECT_TRUE(cls.urlToListItemForSaleOnAmazonWithASIN(id).isEmpty());
            EXPECT_TRUE(cls.urlToViewUsedItemsOnAmazonWithASIN(id).isEmpty());
            EXPECT_TRUE(cls.urlToViewOtherEditionsOnAmazonWithASIN(id).isEmpty());
        }
        // An ISBN-shaped identifier of another length is still letters and digits.
        EXPECT_EQ(text(cls.urlToViewItemOnAmazonWithASIN("030640615X")),
                  "http://view." + cc + ".test/exec/obidos/ASIN/030640615X/ref=nosim/tag-" + cc);
    }
}

TEST_F(ShopLinksTest, FindTextEscaping)
{
    const std::pair<QString, QString> rows[] = {
        {"Rock & Roll", "Rock%20%26%20Roll"},
        {"C++", "C%2B%2B"},
        {"\"Halo\"", "%22Halo%22"},
        {QString::fromUtf8("Caf\xC3\xA9 M\xC3\xBCller"), "Cafe%20Muller"},
        {QString::fromUtf8("\xEF\xAC\x81n"), "fin"},                // the "fi" ligature decomposes
        {QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC"), "%3F%3F"},  // no ASCII form
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "%3F"},             // one character, one mark
        {"a/b#c?d=e", "a%2Fb%23c%3Fd%3De"},
        {"-._~", "-._~"},
        {"", ""},
    };
    for (const auto &[in, out] : rows)
        EXPECT_EQ(stringByAddingPercentEscapesForAmazon(in), out) << in.toStdString();
}

TEST_F(ShopLinksTest, CountryOfAHost)
{
    EXPECT_EQ(LIAmazonMediaServerClass::countryCodeFromHostname("view.jp.test"), "jp");
    EXPECT_EQ(LIAmazonMediaServerClass::countryCodeFromHostname("sell.jp.test:8080"), QString());
    EXPECT_TRUE(LIAmazonMediaServerClass::countryCodeFromHostname("nowhere.test").isNull());
    LIShopSettings::setOverride(std::nullopt);
    // The build's own table: one set of non-empty constants per country.
    const LIShopSettings built = LIShopSettings::built();
    EXPECT_EQ(built.countries.size(), 6u);
    for (const auto &[cc, s] : built.countries) {
        EXPECT_FALSE(s.associateID.isEmpty() || s.hostnameForItemViewing.isEmpty() ||
                     s.hostnameForItemSelling.isEmpty() || s.hostnameForItemSearching.isEmpty() ||
                     s.displayHostname.isEmpty())
            << cc.toStdString();
        EXPECT_EQ(LIAmazonMediaServerClass::countryCodeFromHostname(s.hostnameForItemViewing), cc);
    }
}

TEST_F(ShopLinksTest, OnlyTheUSShopWritesABuyPage)
{
    const QString title = "Tom & <Jerry> \"Live\"";
    const QString path = shop("us").pathForHTMLFileToBuyItemOnAmazonWithASIN("B00005JNBQ", title);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).fileName(), "amazonbuyB00005JNBQ.html");
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(platform::paths::privateTemporaryFolder()).absoluteFilePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(page.contains("<meta charset=\"utf-8\">"));
    EXPECT_TRUE(page.contains("<title>Buy Tom &amp; &lt;Jerry&gt; &quot;Live&quot; Now</title>"));
    EXPECT_TRUE(page.contains("window.resizeTo(355, 538);"));
    EXPECT_TRUE(page.contains("window.moveTo(150, 100);"));
    EXPECT_TRUE(page.contains("window.location = \"http://buy.test/exec/obidos/redirect?tag=tag-us&link_code=qcb"
                              "&creative=23424&camp=2025&path=/dt/assoc/tg/aa/xml/assoc/-/B00005JNBQ/tag-us"
                              "/ref=ac_bb1_,_amazon\";"));
    file.close();

    // A second page for the same item replaces the first.
    EXPECT_EQ(shop("us").pathForHTMLFileToBuyItemOnAmazonWithASIN("B00005JNBQ", QString()), path);
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(again.readAll()).contains("<title>Buy  Now</title>"));

    // Only a plain ASIN may name a file; other countries send the user to the item page.
    EXPECT_TRUE(shop("us").pathForHTMLFileToBuyItemOnAmazonWithASIN("../../x12345", title).isNull());
    EXPECT_TRUE(shop("us").pathForHTMLFileToBuyItemOnAmazonWithASIN("B0000\xC3\xA9JNBQ", title).isNull());
    EXPECT_TRUE(shop("de").pathForHTMLFileToBuyItemOnAmazonWithASIN("B00005JNBQ", title).isNull());
}

}  // namespace
