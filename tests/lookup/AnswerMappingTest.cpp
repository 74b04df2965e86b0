// From answers to result dictionaries: the fixtures through the loopback service, the edge
// cases of the mapping on small elements, covers and the seller fallback.

#include "WebServiceTestSupport.h"

#include "lookup/LIAmazonMediaXMLServer_p.h"
#include "support/LogCapture.h"

#include <QDateTime>

#include <algorithm>
#include <random>

using namespace lookuptest;
using platform::Dictionary;
using platform::Value;
using vltest::LoopbackAnswer;

namespace {

// Adds nothing to its base: the loopback service, the routes and the request log all come from
// there, and the class gives the tests below a common suite name.
class AnswerMappingTest : public WebServiceFixture {};

// Marks the seller site as already tried, so a run that finds nothing does not go on to post to
// the seller page and upset the request counts. The seller fallback test builds its specification
// by hand because it needs that mark unset. The tests pass 0 for an exact lookup, 1 for a fuzzy
// one and 2 for similar items.
std::shared_ptr<LIFetchSpecification> spec(const Dictionary &values, int fetchType, const QString &kind)
{
    auto s = LIFetchSpecification::initWithDictionary(values);
    s->setFetchType(fetchType);
    s->setMediumClass(kind);
    s->setTriedSellerSiteLookup(true);
    return s;
}

// Expected dates are noon in the machine's local time zone, so they agree with the mapping only if
// it reads dates in local time too. The value is whole seconds held in a double, which is exact,
// so the tests can compare it with plain equality.
double noonOf(int y, int m, int d)
{
    return double(QDateTime(QDate(y, m, d), QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch() - 978307200);
}

// The values that matter of a result, compared as texts (numbers in the C locale).
void expectValues(const Dictionary &result, const std::vector<std::pair<const char *, QString>> &expected)
{
    for (const auto &[key, value] : expected) {
        // A null QString() in the expected list means the key must be absent. An empty but
        // non-null text such as "" takes the other branch and is compared as a value.
        if (value.isNull())
            EXPECT_FALSE(result.contains(key)) << key;
        else
            EXPECT_EQ(result.value(key).toString(), value) << key;
    }
}

// The run is given no usable kind, so LIBook in the result has to come from the product itself.
// The null entries matter as much as the texts: the height without units and the missing edition
// must leave no key behind.
TEST_F(AnswerMappingTest, ABookFromEveryCountryServer)
{
    serveCovers();
    for (const QString &cc : LIMediaServer::countryCodes()) {
        SCOPED_TRACE(cc.toStdString());
        // Clearing the routes removes the covers along with the previous country's answer, so both
        // are set up again for each round. Requests already recorded stay.
        service->clearRoutes();
        serveCovers();
        answerCountry(cc, fixtureAnswer("book.xml"));
        // Without this, the message about the missing units could be left over from the previous
        // country and the check on the log below would prove nothing.
        vltest::clearCapturedLog();
        const auto results = runServer(cc, spec({{"asin", Value("0306406152")}}, 0, "LIUnknownMedia"));
        ASSERT_EQ(results.size(), 1u);
        const Dictionary &r = results[0];
        expectValues(r,
                     {
                         {"countryCode", cc},
                         {"LIMediaDataFetcherMediaClass", "LIBook"},
                         {"searchRelevance", "0"},
                         {"asin", "0306406152"},
                         {"ean", "9780306406157"},
                         {"features", "Signed"},
                         {"boxHeightInInches", QString()},
                         {"author", "Jane Writer"},
                         {"illustrator", "Ann Drawer"},
                         {"format", "Paperback\nLarge Print"},
                         {"pages", "320"},
                         {"numberOfMedia", "1"},
                         {"publisher", "Harbour Press"},
                         {"genre", "Mystery"},
                         {"price", "$12.99"},
                         {"currentValue", "$6.00"},
                         {"netRating", "4.5"},
                         {"fullTitle", "Winter Harbour (Coastal Tales, Book 2)"},
                         {"title", "Winter Harbour"},
                         {"series", "Coastal Tales"},
                         {"numberInSeries", "2"},
                         {"edition", QString()},
                         {"mediaDescriptionHTML", "<p>A <b>quiet</b> tale</p>"},
                     });
        // The sizes come out of floating-point arithmetic and get a tolerance; the publish date is
        // whole seconds and must match exactly.
        EXPECT_NEAR(r.value("boxLengthInInches").toDouble(), 2.54, 1e-5);
        EXPECT_NEAR(r.value("boxWidthInInches").toDouble(), 7.874, 1e-3);
        EXPECT_EQ(r.value("publishDate").dateValue(), noonOf(2004, 5, 1));
        EXPECT_TRUE(vltest::capturedLogContains("Height specified, but not Units!"));
        // An exact lookup tries the large picture first: a 404, then the medium one.
        EXPECT_EQ(r.value("plainCoverImageData").data(), bigPicture());
    }
    // The log holds the cover requests of every country's round, one after another. Comparing the
    // first two paths checks the order of the first country's attempts.
    const auto covers = service->requests();
    QStringList paths;
    for (const auto &req : covers)
        if (req.path.startsWith("/covers/"))
            paths << QString::fromLatin1(req.path);
    EXPECT_EQ(paths.mid(0, 2), (QStringList{"/covers/missing.jpg", "/covers/big.jpg"}));
}

// Crosses the four fixtures with all country codes. It checks what must hold for any pair, that is
// one result, its country, its kind and some title, and leaves exact values to the tests for
// single kinds.
TEST_F(AnswerMappingTest, EveryKindFromEveryCountryServer)
{
    const std::pair<const char *, const char *> kinds[] = {{"book.xml", "LIBook"},
                                                           {"movie.xml", "LIMovie"},
                                                           {"music.xml", "LIMusic"},
                                                           {"game.xml", "LIVideoGame"}};
    for (const auto &[file, kind] : kinds) {
        for (const QString &cc : LIMediaServer::countryCodes()) {
            SCOPED_TRACE(file + std::string(" ") + cc.toStdString());
            service->clearRoutes();
            answerCountry(cc, fixtureAnswer(file));
            // Each country's server asks with its own tag and gives its own country's result.
            const auto results = runServer(cc, spec({{"title", Value("Harbour")}}, LIFetchSpecification::Fuzzy, kind));
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].value("countryCode").toString(), cc);
            EXPECT_EQ(results[0].value("LIMediaDataFetcherMediaClass").toString(), kind);
            // The fixtures carry different products, so the title is checked for being there and
            // not for its text.
            EXPECT_FALSE(results[0].value("title").toString().isEmpty());
        }
    }
}

// The opposite order to the exact lookup, which starts from the large picture. The tiny one is
// rejected after it has been downloaded, so it still shows up in the request log before the
// picture that is kept.
TEST_F(AnswerMappingTest, AFuzzyLookupTakesTheSmallestUsablePicture)
{
    serveCovers();
    answerCountry("us", fixtureAnswer("book.xml"));
    const auto results = runServer("us", spec({{"title", Value("Winter Harbour")}}, 1, "LIBook"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value("plainCoverImageData").data(), bigPicture());
    QStringList paths;
    for (const auto &req : service->requests())
        if (req.path.startsWith("/covers/"))
            paths << QString::fromLatin1(req.path);
    // The tiny picture is the shop's placeholder: passed over.
    EXPECT_EQ(paths, (QStringList{"/covers/tiny.jpg", "/covers/big.jpg"}));
}

// One fuzzy movie run followed by exact music and game runs, sharing one service. Values that
// occur several times in a product are expected as one text with line breaks between them, in a
// fixed order.
TEST_F(AnswerMappingTest, MovieMusicAndGame)
{
    serveCovers();
    // Every page the same: the later copies are dropped by their ASIN.
    answerCountry("us", fixtureAnswer("movie.xml"));
    const auto movies = runServer("us", spec({{"title", Value("Winter Harbour")}}, 1, "LIMovie"));
    ASSERT_EQ(movies.size(), 1u);
    // DTS appears both under genre and under features: an audio format found among the genres is
    // listed as a feature as well, as the genres row of the edge cases shows for a small element.
    expectValues(movies[0],
                 {
                     {"LIMediaDataFetcherMediaClass", "LIMovie"},
                     {"format", "DVD"},
                     {"features", "Color\n1.85:1\nDTS\nWidescreen"},
                     {"stars", "Sam Lead\nKim Second"},
                     {"movieRating", "PG-13"},
                     {"publisher", "Label\nStudio"},
                     {"director", "Ana Director"},
                     {"minutes", "118"},
                     {"genre", "DTS\nDrama"},
                     {"title", "Winter Harbour"},
                     {"edition", QString()},
                 });
    EXPECT_EQ(movies[0].value("theatricalDate").dateValue(), noonOf(2003, 11, 1));
    EXPECT_EQ(movies[0].value("publishDate").dateValue(), noonOf(2004, 1, 1));
    // Fuzzy: small (too small), then medium (too small), then large.
    EXPECT_EQ(movies[0].value("plainCoverImageData").data(), bigPicture());
    // TotalPages 5: three service requests.
    EXPECT_EQ(serviceRequests().size(), 3u);

    // The cover routes go too and are not served again, so the album has to be reported without a
    // picture and not be dropped for want of one.
    service->clearRoutes();
    answerCountry("us", fixtureAnswer("music.xml"));
    const auto music = runServer("us", spec({{"asin", Value("B000002UAL")}}, 0, "LIMusic"));
    ASSERT_EQ(music.size(), 1u);
    // The track list keeps its second "Intro", unlike names such as actors or publishers, where a
    // text already contained in the value is left out. Dropping it would shift the later tracks.
    expectValues(music[0],
                 {{"LIMediaDataFetcherMediaClass", "LIMusic"},
                  {"artist", "The Harbour Band"},
                  {"conductor", "Lea Baton"},
                  {"format", "Audio CD"},
                  {"numberOfMedia", "2"},
                  {"publisher", "Tide Records"},
                  {"trackList", "Intro\nLow Water\nIntro"},
                  {"plainCoverImageData", QString()}});

    service->clearRoutes();
    answerCountry("us", fixtureAnswer("game.xml"));
    const auto games = runServer("us", spec({{"asin", Value("B0000DCP8U")}}, 0, "LIVideoGame"));
    ASSERT_EQ(games.size(), 1u);
    // Both platforms of the game are kept, joined by a line break like other repeated values.
    expectValues(games[0],
                 {{"LIMediaDataFetcherMediaClass", "LIVideoGame"},
                  {"platform", "Xbox\nWindows"},
                  {"gameRating", "Mature"},
                  {"developer", "Studio North"},
                  {"publisher", "Game House"}});
}

TEST_F(AnswerMappingTest, ToysUnknownGroupsAndProductsWithoutAttributes)
{
    // The expected kind has three states: null for a product that is dropped, empty for one
    // reported without a kind, and a name for one that gets that kind.
    struct Row {
        const char *fixture;
        const char *runKind;
        int fetchType;
        QString expectedKind;  // null: dropped
    };
    const Row rows[] = {
        {"toy.xml", "LIBook", 0, "LIBook"},           // the run's kind for a group outside the table
        {"toy.xml", "LIUnknownMedia", 0, QString()},  // an ASIN run of an unknown kind has none
        {"no-attributes.xml", "LIBook", 0, ""},       // reported without a kind
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.fixture + std::string(" ") + row.runKind);
        service->clearRoutes();
        answerCountry("us", fixtureAnswer(row.fixture));
        // Each row must produce its own message about the unknown group, so messages of earlier
        // rows are removed first.
        vltest::clearCapturedLog();
        const auto results = runServer("us", spec({{"asin", Value("B0000TOY01")}}, row.fetchType, row.runKind));
        // This test has to come before the one for an empty text, because a null QString also
        // counts as empty. In the other order a dropped product would be expected as a result
        // without a kind.
        if (row.expectedKind.isNull()) {
            EXPECT_TRUE(results.empty());
            continue;
        }
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].value("LIMediaDataFetcherMediaClass").toString(), row.expectedKind);
        // Without its attributes the product has neither asin nor title in the result, but values
        // taken from elsewhere in the element, here the rating, still arrive.
        if (row.expectedKind.isEmpty()) {
            EXPECT_FALSE(results[0].contains("asin"));
            EXPECT_FALSE(results[0].contains("title"));
            EXPECT_EQ(results[0].value("netRating").toString(), "3");
        } else {
            EXPECT_TRUE(vltest::capturedLogContains("Unknown ProductGroup: Toy"));
        }
    }
}

// Two products share an ASIN. The first is kept with its title and picture; the second must be
// recognised before any cover is requested, since fetching a picture for a result about to be
// dropped would waste a download.
TEST_F(AnswerMappingTest, ARepeatedASINIsDroppedBeforeItsPictureIsFetched)
{
    serveCovers();
    answerCountry("us", fixtureAnswer("repeated-asin.xml"));
    const auto results = runServer("us", spec({{"title", Value("First")}}, 1, "LIBook"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].value("title").toString(), "First");
    EXPECT_EQ(requestsTo("/covers/first.jpg").size(), 1u);
    EXPECT_EQ(requestsTo("/covers/second.jpg").size(), 0u);
    // Both products were handed to the mapping: the relevance counts the dropped one too.
    EXPECT_EQ(results[0].value("searchRelevance").toString(), "0");
}

// The index of the results' ASINs drops what the search of the results drops, as the list grows
// by the mapping's own results, by another server's, and when it is another list.
TEST_F(AnswerMappingTest, TheIndexOfResultASINsDropsWhatTheSearchDrops)
{
    // The smallest product the mapping accepts for this purpose: an ASIN to compare and a group
    // that gives it a kind, so a missing result can be due to the repeated ASIN alone.
    auto product = [](const char *asin) {
        const QByteArray xml = QByteArray("<Item><ASIN>") + asin +
            "</ASIN><ItemAttributes><ProductGroup>Book"
            "</ProductGroup></ItemAttributes></Item>";
        return VQXMLTree::initWithData(xml).firstChildTagWithName("Item");
    };
    std::vector<Dictionary> indexed, searched;
    // One index serves all the indexed calls, even after the list behind it changes, which is what
    // the later steps depend on.
    liws::ResultASINs asins;
    // Maps one product against a list and, as the mapping does not add to the list itself, appends
    // the result here. With withIndex false the index pointer is null and the mapping searches the
    // results directly. Returns whether the product was kept.
    auto map = [&](const char *asin, std::vector<Dictionary> &results, bool withIndex) {
        liws::MappingContext context;
        context.results = &results;
        context.resultASINs = withIndex ? &asins : nullptr;
        std::optional<Dictionary> r = liws::mapItem(product(asin), QStringLiteral("LIBook"), context);
        if (r)
            results.push_back(std::move(*r));
        return r.has_value();
    };
    // B1 and B2 are kept, the second B1 is dropped, B3 is kept and the second B2 is dropped. Both
    // ways must agree at each step, since a difference would also make the two lists grow apart;
    // three results remain.
    for (const char *asin : {"B1", "B2", "B1", "B3", "B2"})
        EXPECT_EQ(map(asin, indexed, true), map(asin, searched, false)) << asin;
    EXPECT_EQ(indexed.size(), 3u);
    // Another server of the lookup adds a result: the index sees it too.
    indexed.push_back(Dictionary{{QStringLiteral("asin"), Value("B9")}});
    // B9 went into the list without passing through the mapping, so an index that recorded just
    // the mapping's own results would let it in a second time.
    EXPECT_FALSE(map("B9", indexed, true));
    // A fresh list of results is indexed afresh.
    std::vector<Dictionary> fresh;
    // The same index object now meets an empty list. B1 is in the old list but not in this one, so
    // entries kept from before would wrongly drop it; the second call shows that the new list is
    // indexed in its turn.
    EXPECT_TRUE(map("B1", fresh, true));
    EXPECT_FALSE(map("B1", fresh, true));
}

// An answer without products gives no results and no failure. The second half checks which server
// takes part in a search for similar items, judged by the requests that reach the service as well
// as by the results.
TEST_F(AnswerMappingTest, EmptyItemsAndSimilarItems)
{
    answerCountry("us", fixtureAnswer("empty-items.xml"));
    EXPECT_TRUE(runServer("us", spec({{"asin", Value("B0000EMPTY")}}, 0, "LIBook")).empty());

    service->clearRoutes();
    answerCountry("us", fixtureAnswer("similar.xml"));
    answerCountry("uk", fixtureAnswer("similar.xml"));
    // The countryCode in the specification names the country the item belongs to, and the servers
    // compare themselves with it. Both servers get the same answer, so an empty list after the uk
    // run is due to the server not asking.
    auto similar = spec({{"asin", Value("0306406152")}, {"countryCode", Value("us")}}, 2, "LIBook");
    auto results = std::make_shared<LIResultsList>();
    runServer("uk", similar, results);
    EXPECT_TRUE(results->empty());  // only the item's own country asks
    runServer("us", similar, results);
    // The toy has no kind in a run without one.
    ASSERT_EQ(results->size(), 1u);
    expectValues((*results)[0], {{"asin", "B0000SIM01"}, {"searchRelevance", "0"}, {"title", "Summer Harbour"}});
    EXPECT_EQ(serviceRequests("uk").size(), 0u);
    EXPECT_EQ(serviceRequests("us").size(), 2u);  // the empty answer's, then this one
    // Without a country, no server asks.
    runServer("us", spec({{"asin", Value("0306406152")}}, 2, "LIBook"));
    // The count stays at two: a similar-items run whose specification lacks a country sends
    // nothing, even to a server that could answer.
    EXPECT_EQ(serviceRequests("us").size(), 2u);
}

// Small product elements for the rules of one step each.
std::optional<Dictionary> mapOne(const QByteArray &attributes, const QByteArray &rest = {},
                                 const QString &kind = QStringLiteral("LIBook"))
{
    // A null attributes argument leaves the ItemAttributes element out altogether, while an empty
    // non-null one gives an empty element. The rest goes beside the attributes, inside the item,
    // which is where browse nodes and offers belong.
    const QByteArray xml = "<Item><ASIN>B0000EDGE1</ASIN>" +
        (attributes.isNull() ? QByteArray() : "<ItemAttributes>" + attributes + "</ItemAttributes>") + rest + "</Item>";
    const VQXMLTree item = VQXMLTree::initWithData(xml).firstChildTagWithName("Item");
    // Each call has a fresh context without a list of earlier results, so the rows can all use the
    // same ASIN without one being dropped as a repeat of another.
    liws::MappingContext context;
    context.countryCode = "us";
    // The relevance row relies on this: a count of 3 gives a searchRelevance of -2. Changing the
    // number here changes that expectation.
    context.numberOfResults = 3;
    return liws::mapItem(item, kind, context);
}

TEST_F(AnswerMappingTest, EdgeCasesOfTheMapping)
{
    // A row lists just the keys its rule decides, and other keys in the result go unchecked. As
    // elsewhere, a null expected text means the key must be absent.
    struct Row {
        const char *name;
        QByteArray attributes;
        QByteArray rest;
        std::vector<std::pair<const char *, QString>> expected;
    };
    // Some rows by their numbers: 254 millimeters become 10 inches, but an unknown unit leaves the
    // 7 as it is. Reading stops at a comma, so "1,234" pages give 1. Words give 0 pages but no
    // length at all, and 1e999 is too large for a width. A page count beyond the int range becomes
    // 2147483647. A twelve-digit UPC gets a leading zero to form an EAN. A rating is cut before a
    // parenthesis at index 2, as in "R (Restricted)", but not at index 1, as in "G(x) all".
    const Row rows[] = {
        {"DVD in a book run",
         "<ProductGroup>DVD</ProductGroup>",
         {},
         {{"LIMediaDataFetcherMediaClass", "LIMovie"}, {"format", "DVD"}}},
        {"its binding wins", "<ProductGroup>DVD</ProductGroup><Binding>Blu-ray</Binding>", {}, {{"format", "Blu-ray"}}},
        {"VHS", "<ProductGroup>VHS</ProductGroup>", {}, {{"format", "VHS Tape"}}},
        {"Video", "<ProductGroup>Video</ProductGroup>", {}, {{"format", "VHS Tape"}}},
        {"Classical", "<ProductGroup>Classical</ProductGroup>", {}, {{"LIMediaDataFetcherMediaClass", "LIMusic"}}},
        {"Software", "<ProductGroup>Software</ProductGroup>", {}, {{"LIMediaDataFetcherMediaClass", "LIVideoGame"}}},
        {"groups match case-sensitively",
         "<ProductGroup>book</ProductGroup>",
         {},
         {{"LIMediaDataFetcherMediaClass", "LIBook"}}},
        {"rating with explanation",
         "<ProductGroup>DVD</ProductGroup><AudienceRating>R (Restricted)</AudienceRating>",
         {},
         {{"movieRating", "R"}}},
        {"parenthesis early",
         "<ProductGroup>DVD</ProductGroup><AudienceRating>G(x) all</AudienceRating>",
         {},
         {{"movieRating", "G(x) all"}}},
        {"surname after the full name",
         "<ProductGroup>Book</ProductGroup><Author>Jane Writer</Author><Author>Writer</Author>",
         {},
         {{"author", "Jane Writer"}}},
        {"containment ignores case",
         "<ProductGroup>DVD</ProductGroup><Actor>Sam Lead</Actor><Actor>SAM LEAD</Actor><Publisher>Knopf "
         "Press</Publisher>"
         "<Label>knopf press</Label><Studio>KNOPF</Studio>",
         {},
         {{"stars", "Sam Lead"}, {"publisher", "Knopf Press"}}},
        {"units",
         "<ProductGroup>Book</ProductGroup><Length Units=\"inches\">5</Length><Width Units=\"Millimeters\">254</Width>"
         "<Height Units=\"furlongs\">7</Height>",
         {},
         {{"boxLengthInInches", "5"}, {"boxWidthInInches", "10"}, {"boxHeightInInches", "7"}}},
        {"numbers in the C locale",
         "<ProductGroup>Book</ProductGroup><NumberOfPages>1,234</NumberOfPages>"
         "<Length Units=\"inches\">2,5</Length>",
         {},
         {{"pages", "1"}, {"boxLengthInInches", "2"}}},
        {"text that is no number",
         "<ProductGroup>Book</ProductGroup><NumberOfPages>many</NumberOfPages>"
         "<Length Units=\"inches\">long</Length><Width Units=\"inches\">1e999</Width>",
         {},
         {{"pages", "0"}, {"boxLengthInInches", QString()}, {"boxWidthInInches", QString()}}},
        {"huge counts saturate",
         "<ProductGroup>Book</ProductGroup><NumberOfPages>99999999999999</NumberOfPages>",
         {},
         {{"pages", "2147483647"}}},
        {"dates",
         "<ProductGroup>Book</ProductGroup><PublicationDate>2004-13-01</PublicationDate>",
         {},
         {{"publishDate", QString()}}},
        {"edition formats",
         "<ProductGroup>Book</ProductGroup><Format>Collector's EDITION</Format><Format>Box Set</Format>",
         {},
         {{"format", "Box Set"}}},
        {"UPC gives the EAN",
         "<ProductGroup>Book</ProductGroup><UPC>036000291452</UPC>",
         {},
         {{"ean", "0036000291452"}}},
        {"a UPC of no EAN form gives none",
         "<ProductGroup>Book</ProductGroup><UPC>01234565</UPC>",
         {},
         {{"ean", QString()}}},
        {"ASIN order", "<ProductGroup>Book</ProductGroup><ISBN>030640615X</ISBN>", {}, {{"asin", "B0000EDGE1"}}},
        {"genres",
         "<ProductGroup>Book</ProductGroup>",
         "<BrowseNodes><BrowseNode><Name>GENERAL</Name></BrowseNode><BrowseNode><Name>( b )</Name></BrowseNode>"
         "<BrowseNode><Name>Smith, Anna Maria</Name></BrowseNode><BrowseNode><Name>Rare $ finds</Name></BrowseNode>"
         "<BrowseNode><Name>All Titles</Name></BrowseNode><BrowseNode><Name>dts</Name></BrowseNode>"
         "<BrowseNode><Name>Sea, Ships, Sailors, "
         "Storms</Name></BrowseNode><BrowseNode><Name>(AB)</Name></BrowseNode></BrowseNodes>",
         {{"genre", "dts\nSea, Ships, Sailors, Storms\n(AB)"}, {"features", "dts"}}},
        {"offers",
         "<ProductGroup>Book</ProductGroup>",
         "<OfferSummary><TotalCollectible>1</TotalCollectible><LowestCollectiblePrice><FormattedPrice>$9</"
         "FormattedPrice>"
         "</LowestCollectiblePrice><TotalUsed>x</TotalUsed><LowestUsedPrice><FormattedPrice>$1</FormattedPrice>"
         "</LowestUsedPrice></OfferSummary>",
         {{"currentValue", "$9"}}},
        {"relevance", "<ProductGroup>Book</ProductGroup>", {}, {{"searchRelevance", "-2"}}},
    };
    for (const Row &row : rows) {
        // The rows share the same checks, so the row's name in the trace is what tells which rule
        // failed.
        SCOPED_TRACE(row.name);
        const std::optional<Dictionary> r = mapOne(row.attributes, row.rest);
        // Guards the dereference below. A dropped product ends the whole test here, leaving later
        // rows unchecked.
        ASSERT_TRUE(r.has_value());
        expectValues(*r, row.expected);
    }
    // Kinds without a place: dropped.
    EXPECT_FALSE(mapOne("<ProductGroup>Toy</ProductGroup>", {}, QString()).has_value());
    // A group outside the table needs the run's kind to fall back on. A null kind and
    // LIUnknownMedia both fail to supply one, so either way the product is dropped.
    EXPECT_FALSE(mapOne("<ProductGroup>Toy</ProductGroup>", {}, "LIUnknownMedia").has_value());
}

// The index answers as QString's search does, on texts rich in what folding treats specially:
// final and capital sigma, the long s, sharp s, a case pair beyond the basic plane, an emoji,
// lone halves of pairs and line breaks.
TEST(FoldedTextIndexTest, AgreesWithTheCaseInsensitiveSearch)
{
    // These are single UTF-16 units, drawn independently. 0xD801 followed by 0xDC00 or 0xDC28
    // forms the two cases of one letter, and 0xD83D with 0xDE00 forms the emoji; other draws leave
    // halves alone. With 16 units to choose from, short needles turn up in the text often enough
    // to test both answers.
    const char16_t alphabet[] = {u'a', u'A', u'b',      u'\n',  u'\u03c3', u'\u03a3', u'\u03c2', u'\u017f',
                                 u's', u'S', u'\u00df', 0xD801, 0xDC00,    0xDC28,    0xD83D,    0xDE00};
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(7);
    auto word = [&](int length) {
        QString w;
        for (int i = 0; i < length; ++i)
            w += QChar(alphabet[random() % std::size(alphabet)]);
        return w;
    };
    int answered = 0;
    for (int round = 0; round < 40; ++round) {
        liws::FoldedTextIndex index;
        QString text;
        for (int step = 0; step < 200; ++step) {
            const QString needle = word(1 + int(random() % 6));
            // An empty optional means the index declines to decide, and its user has to search the
            // text itself. That is allowed and not counted as an error; an answer, once given,
            // must be right. The first needle of each round meets an empty text.
            const std::optional<bool> found = index.contains(needle);
            if (found) {
                ++answered;
                ASSERT_EQ(*found, text.contains(needle, Qt::CaseInsensitive))
                    << text.toStdString() << " / " << needle.toStdString();
            }
            // Pieces of zero to four units go to the text and to the index alike. A piece may end
            // in the middle of a surrogate pair, and a needle may span several pieces, so the
            // index has to match across the joins.
            const QString more = word(int(random() % 5));
            text += more;
            index.append(more);
        }
    }
    // Most needles are answered by the index itself.
    EXPECT_GT(answered, 40 * 200 / 2);
}

// A product of many repeated elements, long enough that the index serves, gives the values the
// plain rule gives, in the same order.
TEST_F(AnswerMappingTest, ManyRepeatedElementsGiveThePlainRulesValues)
{
    // The DVD group makes the product a movie, so that its actors become stars and its labels join
    // the publishers. The expected values are built alongside the XML by calling the plain append
    // rule directly.
    QByteArray attributes = "<ProductGroup>DVD</ProductGroup>";
    Dictionary expected;
    std::mt19937 random(3);
    for (int i = 0; i < 3000; ++i) {
        // New names, repeats in other cases, and parts of earlier names.
        QString name;
        // The numbers overlap on purpose: "ACTOR 12" repeats "Actor 12" in another case, and "tor
        // 12" is part of both and of "Actor 123". The last kind brings in a sharp s and a
        // character stored as two units, where folding and positions in the text are harder to get
        // right.
        switch (random() % 4) {
        case 0:
            name = QStringLiteral("Actor %1").arg(random() % 5000);
            break;
        case 1:
            name = QStringLiteral("ACTOR %1").arg(random() % 5000);
            break;
        case 2:
            name = QStringLiteral("tor %1").arg(random() % 500);
            break;
        default:
            name = QStringLiteral("Star\u00df %1 \U0001F600").arg(random() % 3000);
            break;
        }
        // The names contain no markup characters, so they can go into the XML without escaping.
        // The added " Films" makes the publisher text grow differently from the stars.
        attributes += "<Actor>" + name.toUtf8() + "</Actor><Label>" + name.toUtf8() + " Films</Label>";
        liws::appendXMLValueString(name, QStringLiteral("stars"), expected);
        liws::appendXMLValueString(name + QStringLiteral(" Films"), QStringLiteral("publisher"), expected);
    }
    const std::optional<Dictionary> r = mapOne(attributes);
    ASSERT_TRUE(r.has_value());
    // Checks the test's own premise: if the names collapsed into a short text, the comparisons
    // below could pass without reaching the length this test is about.
    ASSERT_GT(expected.value(QStringLiteral("stars")).toString().size(), 4096);
    EXPECT_EQ(r->value(QStringLiteral("stars")).toString(), expected.value(QStringLiteral("stars")).toString());
    EXPECT_EQ(r->value(QStringLiteral("publisher")).toString(), expected.value(QStringLiteral("publisher")).toString());
    // The keys keep the order of their first value.
    const std::vector<QString> keys = r->keys();
    const auto at = [&](const char *key) { return std::find(keys.begin(), keys.end(), QString::fromLatin1(key)); };
    // In the XML each actor stands before its label, yet publisher comes first among the keys, so
    // the order follows the mapping's own steps and not the document. A missing publisher would
    // fail here, as its position would be the end.
    EXPECT_LT(at("publisher"), at("stars"));
}

// Whatever goes wrong with the cover, the product must still be reported, just without a picture.
// The request count tells apart addresses refused outright from downloads that were started and
// then rejected.
TEST_F(AnswerMappingTest, CoversOnlyOverTheWebAndWithinTheCap)
{
    LoopbackAnswer toFile;
    toFile.status = 302;
    // The address given in the product is an ordinary web one, so it passes a check made before
    // the request. The switch to a local file comes with the redirect and has to be caught there.
    toFile.location = "file:///etc/hostname";
    service->route(vltest::pathIs("/covers/redirect.jpg"), toFile);
    LoopbackAnswer huge;
    huge.contentType = "image/jpeg";
    // The body begins with a picture that other tests accept and is padded with 5 MiB of zeros, so
    // its size is what sets it apart from a usable cover.
    huge.body = bigPicture() + QByteArray(5 * 1024 * 1024, '\0');
    service->route(vltest::pathIs("/covers/huge.jpg"), huge);
    LoopbackAnswer notAPicture;
    notAPicture.body = QByteArray(2000, 'x');
    service->route(vltest::pathIs("/covers/text.jpg"), notAPicture);
    const QByteArray host = service->authority().toLatin1();
    struct Row {
        QByteArray url;
        // Requests for the cover itself, not counting the lookup: 0 where the scheme is refused
        // beforehand, 1 where the service is asked and the answer is then rejected.
        int expectedRequests;
    };
    const Row rows[] = {
        {"file:///etc/hostname", 0},
        {"ftp://" + host + "/covers/big.jpg", 0},
        {"http://" + host + "/covers/redirect.jpg", 1},
        {"http://" + host + "/covers/huge.jpg", 1},
        {"http://" + host + "/covers/text.jpg", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url.toStdString());
        service->clearRoutes();
        service->route(vltest::pathIs("/covers/redirect.jpg"), toFile);
        service->route(vltest::pathIs("/covers/huge.jpg"), huge);
        service->route(vltest::pathIs("/covers/text.jpg"), notAPicture);
        LoopbackAnswer a;
        // The large image is the one picture on offer, so no medium or small one can step in and
        // hide the rejection.
        a.body = "<ItemLookupResponse><Items><Item><ASIN>B0000COVER</ASIN><LargeImage><URL>" + row.url +
            "</URL></LargeImage><ItemAttributes><ProductGroup>Book</ProductGroup></ItemAttributes></Item>"
            "</Items></ItemLookupResponse>";
        answerCountry("us", a);
        const int before = service->requestCount();
        const auto results = runServer("us", spec({{"asin", Value("B0000COVER")}}, 0, "LIBook"));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results[0].contains("plainCoverImageData"));
        // The service's count runs on across the rows, hence the difference. The 1 taken off is
        // the lookup request that delivered the product.
        EXPECT_EQ(service->requestCount() - before - 1, row.expectedRequests);
    }
}

// The scan gives an empty text when no link fits: a relative link, nothing after /ASIN/, a tag in
// capitals, or a link cut off before its end. An unquoted address is accepted, with the closing
// bracket ending the ASIN.
TEST_F(AnswerMappingTest, SellerPageScan)
{
    const std::pair<QByteArray, QString> rows[] = {
        {lookupFixture("seller.html"), "B00005JNBQ"},
        {"<a href=\"/ASIN/B1/\"><a href=\"http://h/ASIN/\">", QString()},
        {"<a href=http://h/ASIN/B00ENDLINK>", "B00ENDLINK"},
        {"<A HREF=\"http://h/ASIN/B00CAPITAL/\">", QString()},
        {"<a href=\"http://h/ASIN/B00NOEND", QString()},
        {"", QString()},
    };
    for (const auto &[page, asin] : rows)
        EXPECT_EQ(liws::asinFromSellerPage(page), asin) << page.toStdString();
}

// The servers run one after another on the same specification, which carries both the ASIN found
// on the seller page and the mark that the page was tried. The first server does the extra work
// and the later ones profit from it.
TEST_F(AnswerMappingTest, TheSellerFallbackRunsOncePerLookup)
{
    LoopbackAnswer seller;
    seller.contentType = "text/html";
    seller.body = lookupFixture("seller.html");
    service->route(vltest::pathIs("/exec/varzea/sdp/sai-condition/"), seller);
    answerCountry("", fixtureAnswer("empty-items.xml"));
    // Built without the spec helper, which would set the tried mark and so switch off the fallback
    // under test. The EAN is the one thing known about the product at the start.
    auto s = LIFetchSpecification::initWithDictionary({{"ean", Value("9780306406157")}});
    s->setMediumClass("LIBook");
    auto results = std::make_shared<LIResultsList>();
    // For de, the EAN finds nothing, the seller page gives B00005JNBQ, and a second request asks
    // for that. Then us and fr start from the stored ASIN and send one request each; they find
    // nothing either, but the mark keeps them from posting again.
    for (const QString &cc : {QString("de"), QString("us"), QString("fr")})
        runServer(cc, s, results);

    const auto posts = requestsTo("/exec/varzea/sdp/sai-condition/");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].headers.value("content-type"), "application/x-www-form-urlencoded");
    // The form field is named for an ASIN, but the value sent is the EAN of the specification.
    EXPECT_EQ(posts[0].body, "sdp-sai-asin=9780306406157");
    EXPECT_TRUE(s->triedSellerSiteLookup());
    // The ASIN is stored in the specification itself, which is how it reaches the servers that run
    // later.
    EXPECT_EQ(s->originalValueForKey("asin").toString(), "B00005JNBQ");

    const auto de = serviceRequests("de");
    ASSERT_EQ(de.size(), 2u);
    EXPECT_EQ(de[0].parameters.value("IdType"), "EAN");
    EXPECT_EQ(de[1].parameters.value("ItemId"), "B00005JNBQ");
    // The repeated request asks for one item by its ASIN, so the search index has no place in it.
    EXPECT_FALSE(de[1].parameters.contains("SearchIndex"));
    for (const QString &cc : {QString("us"), QString("fr")}) {
        const auto later = serviceRequests(cc);
        ASSERT_EQ(later.size(), 1u) << cc.toStdString();
        EXPECT_EQ(later[0].parameters.value("ItemId"), "B00005JNBQ");
    }
}

}  // namespace
