// Answers built to hurt: each gives no result for its page and leaves the program standing.

#include "WebServiceTestSupport.h"

#include "platform/services/HttpClient.h"
#include "support/LogCapture.h"

using namespace lookuptest;
using platform::Dictionary;
using platform::Value;
using vltest::LoopbackAnswer;

namespace {

// The HTTP client is shared by the whole process, so a short timeout left by one row would also
// apply to later tests. The fixture puts the default back.
class HostileAnswerTest : public WebServiceFixture {
protected:
    void TearDown() override
    {
        platform::HttpClient::shared().setTimeoutMilliseconds(platform::HttpClient::kDefaultTimeoutMilliseconds);
        WebServiceFixture::TearDown();
    }
};

// Builds a well-formed document whose only difficulty is its depth. The page count comes first and
// is valid, so nothing else gives a reason to reject it.
QByteArray deeplyNested(int depth)
{
    QByteArray xml = "<ItemLookupResponse><Items><TotalPages>1</TotalPages>";
    // Each level takes 7 bytes, 3 to open and 4 to close, so 100,000 levels make 700,000 bytes.
    // The extra 200 leave room for the wrapper.
    xml.reserve(depth * 7 + 200);
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    return xml + "</Items></ItemLookupResponse>";
}

// Each entity from l1 to l9 repeats the one before it ten times, so l9 stands for a thousand
// million copies of "lol", about 3 GB, from a very short text. The entity xxe names a local file
// instead. Both are used in fields that the parser reads.
QByteArray withEntities()
{
    QByteArray laughs = "<!ENTITY l0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            laughs += "&l" + QByteArray::number(i - 1) + ";";
        laughs += "\">";
    }
    return "<?xml version=\"1.0\"?><!DOCTYPE ItemLookupResponse [" + laughs +
        "<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><ItemLookupResponse><Items><TotalPages>&l9;</TotalPages>"
        "<Item><ASIN>B0000HOST1</ASIN><ItemAttributes><ProductGroup>Book</ProductGroup><Title>&xxe;&l9;</Title>"
        "<Author>&xxe;</Author></ItemAttributes></Item></Items></ItemLookupResponse>";
}

TEST_F(HostileAnswerTest, EachGivesNoResultAndTheRunEnds)
{
    const QByteArray book = fixtureAnswer("book.xml").body;
    auto plain = [](const QByteArray &body, int status = 200) {
        LoopbackAnswer a;
        a.status = status;
        a.body = body;
        return a;
    };
    // The same body can be sent as gzip data in its own right or as an HTTP content encoding.
    // These are unpacked at different places, so both need a row.
    auto compressed = [&](const QByteArray &body, LoopbackAnswer::Compression c) {
        LoopbackAnswer a = plain(body);
        a.compression = c;
        return a;
    };
    LoopbackAnswer truncatedTransfer = plain(book);
    truncatedTransfer.truncate = true;
    LoopbackAnswer held = plain(book);
    held.hold = true;
    LoopbackAnswer html = plain("<html><body><h1>Internal Server Error</h1></body></html>", 500);
    html.contentType = "text/html";

    struct Row {
        const char *name;
        LoopbackAnswer answer;
        // Where this is nullptr, the row checks just that no result came back.
        const char *logged;  // a text the log must hold, or nullptr
        bool refused = false;
        bool timeout = false;
    };
    // 40 MiB of zeros shrink to very little, so the size on the wire gives no hint of what
    // unpacking produces. As a gzip body the answer fails when parsed; as a content encoding it
    // already fails in the HTTP request, as the two expected messages show.
    const QByteArray zeros(40 * 1024 * 1024, '\0');
    const Row rows[] = {
        {"9 MiB body", plain("<ItemLookupResponse>" + QByteArray(9 * 1024 * 1024, ' ') + "</ItemLookupResponse>"),
         "HTTP GET ended without success"},
        {"gzip bomb in the body", compressed(zeros, LoopbackAnswer::GzipBody), "Could not parse XML from"},
        {"gzip bomb as content encoding", compressed(zeros, LoopbackAnswer::GzipContentEncoding),
         "HTTP GET ended without success"},
        {"100,000-deep nesting", plain(deeplyNested(100000)), nullptr},
        {"bad gzip", plain("\x1f\x8b\x08\x00garbage that inflates to nothing"), "Could not parse XML from"},
        {"truncated XML", plain(book.left(book.size() / 2)), "Could not parse XML from"},
        {"truncated transfer", truncatedTransfer, "HTTP GET ended without success"},
        {"empty body", plain(""), nullptr},
        {"500 with HTML", html, "no response element"},
        {"TotalPages x", plain("<ItemLookupResponse><Items><TotalPages>x</TotalPages></Items></ItemLookupResponse>"),
         nullptr},
        {"refused connection", plain(""), "HTTP GET ended without success", true},
        {"timeout", held, "HTTP GET ended without success", false, true},
    };
    // Keeps the settings that point at the loopback service, so they can be put back after the row
    // that redirects the US shop.
    const LIShopSettings aimed = LIShopSettings::current();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row installs its own answer, and one from the row before must not be served in its
        // place.
        service->clearRoutes();
        answerCountry("us", row.answer);
        if (row.refused) {
            LIShopSettings s = LIShopSettings::current();
            s.countries["us"].hostnameForItemSearching = vltest::LoopbackWebService::closedAuthority();
            LIShopSettings::setOverride(s);
        }
        // The held answer has to run into a timeout quickly, hence 300 ms. The other rows get a
        // full minute, so that a large body fails for its own reason and not for being slow.
        platform::HttpClient::shared().setTimeoutMilliseconds(row.timeout ? 300 : 60000);
        // Several rows expect the same message, so one logged by an earlier row would hide its
        // absence here.
        vltest::clearCapturedLog();
        auto s = LIFetchSpecification::initWithDictionary({{"asin", Value("0306406152")}});
        s->setMediumClass("LIBook");
        s->setTriedSellerSiteLookup(true);
        const auto results = runServer("us", s);
        EXPECT_TRUE(results.empty());
        if (row.logged) {
            EXPECT_TRUE(vltest::capturedLogContains(row.logged))
                << vltest::capturedLog().join("\n").left(2000).toStdString();
        }
        if (row.refused)
            LIShopSettings::setOverride(aimed);
        // The held answer is let go only after the client has given up on it; the next row then
        // starts with nothing pending.
        service->releaseHeld();
    }
}

TEST_F(HostileAnswerTest, EntitiesAreNeverExpandedNorFilesRead)
{
    LoopbackAnswer a;
    a.body = withEntities();
    answerCountry("us", a);
    auto s = LIFetchSpecification::initWithDictionary({{"asin", Value("B0000HOST1")}});
    s->setMediumClass("LIBook");
    s->setTriedSellerSiteLookup(true);
    const auto results = runServer("us", s);
    // The item itself is still accepted. Fields made up of unexpanded entities are missing from
    // it, while the rest of the answer is used.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].contains("title"));
    EXPECT_FALSE(results[0].contains("author"));
    // Looks through every value, not just title and author, for text typical of the file that the
    // entity names.
    for (const auto &[key, value] : results[0])
        EXPECT_FALSE(value.toString().contains("root:")) << key.toStdString();
    // The unexpanded TotalPages reads as no number: one page.
    EXPECT_EQ(serviceRequests().size(), 1u);
}

TEST_F(HostileAnswerTest, NoLogLineHoldsTheSubscriptionIdentifierOrAnAddress)
{
    LoopbackAnswer broken;
    broken.status = 500;
    broken.body = "<html>down</html>";
    answerCountry("", broken);
    vltest::clearCapturedLog();
    auto s = LIFetchSpecification::initWithDictionary({{"ean", Value("9780306406157")}});
    // One list is passed to all six runs, so they behave like a single lookup going from shop to
    // shop.
    auto results = std::make_shared<LIResultsList>();
    for (const QString &cc : LIMediaServer::countryCodes())
        runServer(cc, s, results);
    const QStringList lines = vltest::capturedLog();
    // With an empty log the loop below would check nothing and still pass. The failing answers
    // make sure that there are lines to look at.
    EXPECT_FALSE(lines.isEmpty());
    for (const QString &line : lines) {
        // The identifier, the request path and the parameter name are checked separately, so a
        // line holding just part of the address is caught too.
        EXPECT_FALSE(line.contains(kTestSubscriptionId)) << line.toStdString();
        EXPECT_FALSE(line.contains("/onca/xml")) << line.toStdString();
        EXPECT_FALSE(line.contains("SubscriptionId")) << line.toStdString();
    }
}

}  // namespace
