// What the servers ask the web service, page by page, and how the answers' bytes are read.

#include "WebServiceTestSupport.h"

#include "lookup/LIAmazonMediaXMLServer_p.h"
#include "platform/foundation/Exception.h"
#include "support/LogCapture.h"

using namespace lookuptest;
using platform::Dictionary;
using platform::Value;
using vltest::LoopbackAnswer;
using vltest::RecordedRequest;

namespace {

class WebServiceRequestTest : public WebServiceFixture {};

std::shared_ptr<LIFetchSpecification> spec(const Dictionary &values, int fetchType = LIFetchSpecification::Exact,
                                           const QString &kind = QStringLiteral("LIUnknownMedia"))
{
    auto s = LIFetchSpecification::initWithDictionary(values);
    s->setFetchType(fetchType);
    s->setMediumClass(kind);
    // The seller fallback has tests of its own.
    s->setTriedSellerSiteLookup(true);
    return s;
}

TEST_F(WebServiceRequestTest, AnASINLookupIsSentByteForByte)
{
    answerCountry("us", fixtureAnswer("empty-items.xml"));
    runServer("us", spec({{"asin", Value("B00005JNBQ")}}));
    const auto requests = serviceRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target,
              "/onca/xml?Service=AWSECommerceService&SubscriptionId=VLTESTSUBSCRIPTION01&AssociateTag=tag-us"
              "&Version=2005-07-27&Operation=ItemLookup&ResponseGroup=Large&ItemId=B00005JNBQ&page=1");
}

TEST_F(WebServiceRequestTest, RequestShapesOnDecodedParameters)
{
    struct Row {
        const char *country;
        Dictionary values;
        int fetchType;
        const char *kind;
        // Each request: parameter=value pairs that must be present, "-name" for absent ones.
        std::vector<std::vector<const char *>> expected;
    };
    const QString ean = "9780306406157";
    auto eanRequests = [](const char *idType, const char *id, const char *video) {
        std::vector<std::vector<const char *>> out;
        for (const char *index : {"Books", video, "Music", "VideoGames"})
            out.push_back({"Operation=ItemLookup", "ResponseGroup=Large", idType, id, index});
        return out;
    };
    const Row rows[] = {
        {"de",
         {{"asin", Value("B00005JNBQ")}},
         0,
         "LIUnknownMedia",
         {{"Operation=ItemLookup", "ItemId=B00005JNBQ", "-IdType", "-SearchIndex"}}},
        {"us",
         {{"asin", Value("B00005JNBQ")}, {"countryCode", Value("us")}},
         2,
         "LIBook",
         {{"Operation=SimilarityLookup", "ResponseGroup=Large", "ItemId=B00005JNBQ", "-SearchIndex"}}},
        {"de",
         {{"ean", Value(ean)}},
         0,
         "LIUnknownMedia",
         eanRequests("IdType=EAN", "ItemId=9780306406157", "SearchIndex=Video")},
        {"jp",
         {{"ean", Value(ean)}},
         0,
         "LIUnknownMedia",
         eanRequests("IdType=EAN", "ItemId=9780306406157", "SearchIndex=Video")},
        {"ca",
         {{"ean", Value(ean)}},
         0,
         "LIUnknownMedia",
         eanRequests("IdType=EAN", "ItemId=9780306406157", "SearchIndex=Video")},
        {"us",
         {{"ean", Value(ean)}},
         0,
         "LIUnknownMedia",
         eanRequests("IdType=UPC", "ItemId=780306406157", "SearchIndex=Video")},
        {"uk",
         {{"ean", Value(ean)}},
         0,
         "LIUnknownMedia",
         eanRequests("IdType=UPC", "ItemId=780306406157", "SearchIndex=Video")},
        {"fr",
         {{"ean", Value(ean)}},
         0,
         "LIUnknownMedia",
         eanRequests("IdType=UPC", "ItemId=780306406157", "SearchIndex=DVD")},
        // A known kind asks once, in its own index.
        {"de", {{"ean", Value(ean)}}, 0, "LIMusic", {{"IdType=EAN", "SearchIndex=Music"}}},
        {"us",
         {{"title", Value("Winter Harbour: Coastal Tales")}, {"creator", Value("O'Brien, J.")}},
         1,
         "LIBook",
         {{"Operation=ItemSearch", "ResponseGroup=Small,Images,ItemAttributes", "SearchIndex=Books",
           "Power=title:Winter Harbour  Coastal Tales and author:O'Brien  J ", "-Keywords"}}},
        {"us",
         {{"creator", Value("Jane Writer")}},
         0,
         "LIBook",
         {{"Operation=ItemSearch", "ResponseGroup=Large", "Power=author:Jane Writer"}}},
        {"uk",
         {{"title", Value("Rock & Roll")}, {"creator", Value(QString::fromUtf8("C++ Caf\xC3\xA9"))}},
         1,
         "LIMovie",
         {{"SearchIndex=Video", "Keywords=\"Rock & Roll\" \"C++ Cafe\"", "-Power"}}},
        {"fr",
         {{"title", Value(QString::fromUtf8("\xC3\x89t\xC3\xA9"))}},
         1,
         "LIMovie",
         {{"SearchIndex=DVD", "Keywords=\"Ete\""}}},
        // Nothing to ask by: no request at all.
        {"us", {{"title", Value("")}}, 1, "LIBook", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.country) + " " + row.kind + " " +
                     row.values.entries().front().second.toString().toStdString());
        service->clearRoutes();
        answerCountry(row.country, fixtureAnswer("empty-items.xml"));
        const int before = int(serviceRequests().size());
        runServer(row.country, spec(row.values, row.fetchType, row.kind));
        auto requests = serviceRequests();
        requests.erase(requests.begin(), requests.begin() + before);
        ASSERT_EQ(requests.size(), row.expected.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const RecordedRequest &r = requests[i];
            EXPECT_EQ(r.parameters.value("AssociateTag"), "tag-" + QString(row.country));
            EXPECT_EQ(r.parameters.value("Service"), "AWSECommerceService");
            EXPECT_EQ(r.parameters.value("Version"), "2005-07-27");
            EXPECT_EQ(r.parameters.value("page"), "1");
            for (const char *want : row.expected[i]) {
                const QString w = QString::fromUtf8(want);
                if (w.startsWith('-')) {
                    EXPECT_FALSE(r.parameters.contains(w.mid(1))) << want;
                } else {
                    const QString name = w.section('=', 0, 0), value = w.section('=', 1);
                    EXPECT_EQ(r.parameters.value(name), value) << want;
                }
            }
        }
    }
}

TEST_F(WebServiceRequestTest, AnEANWithoutAnyFormOnAServerWithoutEANsIsLoggedAndNotSent)
{
    vltest::clearCapturedLog();
    // An EAN form of no UPC: answered by nothing, so the log line is the only trace.
    const std::optional<liws::RunRequest> run = liws::requestForRun(
        dynamic_cast<const LIAmazonMediaServerClass &>(*LIMediaServer::mediaServerClassForCountryCode("us")), 0, {},
        "12", {}, {}, "LIBook");
    EXPECT_FALSE(run.has_value());
    EXPECT_TRUE(
        vltest::capturedLogContains("does not support EAN lookup, and EAN \"12\" cannot be converted to a UPC."));
    // A similar-items run needs an ASIN; a kind without an index cannot be asked.
    const auto &de =
        dynamic_cast<const LIAmazonMediaServerClass &>(*LIMediaServer::mediaServerClassForCountryCode("de"));
    EXPECT_THROW(liws::requestForRun(de, 2, {}, "9780306406157", {}, {}, {}), platform::Exception);
    EXPECT_THROW(liws::requestForRun(de, 0, {}, "9780306406157", {}, {}, "LIMedia"), platform::Exception);
}

TEST_F(WebServiceRequestTest, PagingFollowsTotalPages)
{
    auto pageAnswer = [](const QString &totalPages) {
        LoopbackAnswer a;
        a.body = "<ItemSearchResponse><Items>" +
            (totalPages.isNull() ? QByteArray() : "<TotalPages>" + totalPages.toUtf8() + "</TotalPages>") +
            "</Items></ItemSearchResponse>";
        return a;
    };
    struct Row {
        QString totalPages;
        const char *kind;
        int expectedRequests;
    };
    const Row rows[] = {
        {"5", "LIBook", 3},
        {"2", "LIBook", 2},
        {"5", "LIUnknownMedia", 8},  // two pages for each of four kinds
        {QString(), "LIBook", 1},
        {"0", "LIBook", 1},
        {"x", "LIBook", 1},
        {"-7", "LIBook", 3},
        {"99999999999999999999", "LIBook", 3},
        {"-99999999999999999999", "LIMovie", 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.totalPages.toStdString() + " " + row.kind);
        service->clearRoutes();
        answerCountry("us", pageAnswer(row.totalPages));
        const int before = int(serviceRequests().size());
        runServer("us", spec({{"title", Value("Harbour")}}, LIFetchSpecification::Fuzzy, row.kind));
        auto requests = serviceRequests();
        EXPECT_EQ(int(requests.size()) - before, row.expectedRequests);
        // Pages are asked in order from 1.
        for (int i = before; i < int(requests.size()); ++i)
            EXPECT_EQ(requests[size_t(i)].parameters.value("page").toInt(),
                      row.kind == QString("LIUnknownMedia") ? (i - before) % 2 + 1 : i - before + 1);
    }
}

TEST_F(WebServiceRequestTest, AFailedPageKeepsTheLimitAndTheRunGoesOn)
{
    LoopbackAnswer first = fixtureAnswer("movie.xml");  // TotalPages 5
    LoopbackAnswer broken;
    broken.status = 500;
    broken.contentType = "text/html";
    broken.body = "<html><body>Service Unavailable";
    service->route(vltest::allOf({isServiceRequestOf("us"), vltest::parameterIs("page", "1")}), first);
    service->route(vltest::allOf({isServiceRequestOf("us"), vltest::parameterIs("page", "2")}), broken);
    service->route(vltest::allOf({isServiceRequestOf("us"), vltest::parameterIs("page", "3")}),
                   fixtureAnswer("empty-items.xml"));
    const auto results =
        runServer("us", spec({{"title", Value("Winter Harbour")}}, LIFetchSpecification::Fuzzy, "LIMovie"));
    const auto requests = serviceRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].parameters.value("page"), "3");
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(WebServiceRequestTest, GzipWithAndWithoutContentEncodingReadsLikePlain)
{
    std::vector<Dictionary> seen;
    for (LoopbackAnswer::Compression c :
         {LoopbackAnswer::Plain, LoopbackAnswer::GzipBody, LoopbackAnswer::GzipContentEncoding}) {
        service->clearRoutes();
        LoopbackAnswer a = fixtureAnswer("game.xml");
        a.compression = c;
        answerCountry("us", a);
        const auto results = runServer("us", spec({{"asin", Value("B0000DCP8U")}}, 0, "LIVideoGame"));
        ASSERT_EQ(results.size(), 1u) << int(c);
        seen.push_back(results[0]);
    }
    EXPECT_EQ(seen[0].value("title").toString(), "Halo 2");
    EXPECT_TRUE(seen[0].isEqual(seen[1]));
    EXPECT_TRUE(seen[0].isEqual(seen[2]));
}

TEST_F(WebServiceRequestTest, GzipInflationInMemory)
{
    const QByteArray xml = lookupFixture("game.xml");
    const QByteArray packed = vltest::LoopbackWebService::gzip(xml);
    EXPECT_TRUE(liws::isGzip(packed));
    EXPECT_FALSE(liws::isGzip("\x1f\x8b"));
    EXPECT_EQ(liws::inflateGzip(packed), xml);
    // Members one after another read as one text, as the gzip reader reads them.
    EXPECT_EQ(liws::inflateGzip(packed + vltest::LoopbackWebService::gzip("<!-- more -->")), xml + "<!-- more -->");
    EXPECT_FALSE(liws::inflateGzip(packed.left(packed.size() / 2)).has_value());
    QByteArray damaged = packed;
    damaged[12] = char(damaged[12] ^ 0x55);
    damaged[13] = char(damaged[13] ^ 0x55);
    EXPECT_FALSE(liws::inflateGzip(damaged).has_value());
    EXPECT_FALSE(liws::inflateGzip(vltest::LoopbackWebService::gzip(QByteArray(4096, 'a')), 4095).has_value());
    EXPECT_EQ(liws::inflateGzip(vltest::LoopbackWebService::gzip(QByteArray(4096, 'a')), 4096)->size(), 4096);
}

TEST_F(WebServiceRequestTest, AnExactMatchFromAnEarlierServerSkipsTheRest)
{
    answerCountry("us", fixtureAnswer("game.xml"));
    answerCountry("uk", fixtureAnswer("game.xml"));
    auto s = spec({{"asin", Value("B0000DCP8U")}}, 0, "LIVideoGame");
    auto results = std::make_shared<LIResultsList>();
    runServer("us", s, results);
    runServer("uk", s, results);
    EXPECT_EQ(results->size(), 1u);
    EXPECT_EQ(serviceRequests("uk").size(), 0u);
}

}  // namespace

namespace {

TEST_F(WebServiceRequestTest, ABuildWithoutASubscriptionIdentifierSendsNothing)
{
    LIShopSettings s = LIShopSettings::current();
    s.subscriptionIdentifier.clear();
    LIShopSettings::setOverride(s);
    answerCountry("us", fixtureAnswer("game.xml"));
    EXPECT_TRUE(runServer("us", spec({{"asin", Value("B0000DCP8U")}})).empty());
    EXPECT_EQ(service->requestCount(), 0);
}

}  // namespace
