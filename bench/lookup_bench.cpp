// Product lookups against the loopback web service with the real 1.0 s request spacing, and the
// answer mapping's speed beside a bare parse of the same bytes.
//
//   bench_lookup_bench --benchmark_filter=Exact     N exact lookups, each answered by the first
//                                                   server (the exact match skips the other five),
//                                                   beside the spacing limit N x 1.0 s
//   bench_lookup_bench --benchmark_filter=Map|Pugi  answers per second for each fixture

#include "lookup/LIAmazonMediaServer.h"
#include "lookup/LIAmazonMediaXMLServer_p.h"
#include "lookup/LIMediaDataFetcher.h"
#include "lookup/LookupRegistration.h"
#include "model/LIMedia.h"
#include "model/ModelRegistration.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

// The loopback service lives with the tests; the benchmark builds its one source file along.
#include "../tests/support/LoopbackWebService.cpp"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>

namespace {

// The benchmark argument is an index into this array, so DenseRange(0, 4) in the registrations
// must follow its length: 0 is book.xml and 4 is similar.xml.
const char *const kFixtures[] = {"book.xml", "movie.xml", "music.xml", "game.xml", "similar.xml"};

// The path starts from the one the compiler recorded for this source file, so the source tree must
// still be in place when the benchmark runs.
QByteArray fixture(const char *name)
{
    QFile file(QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../tests/fixtures/lookup/")) +
               QString::fromLatin1(name));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// BM_ExactLookups waits on completed and only reports results, so a lookup that completes without
// a product shows as a results counter below n.
class CountingDelegate : public LIMediaDataFetcherDelegate {
public:
    void downloadStartedForFetchSpecification(const std::shared_ptr<LIFetchSpecification> &) override {}
    void downloadReturnedMediumDictionary(const platform::Dictionary &,
                                          const std::shared_ptr<LIFetchSpecification> &) override
    {
        ++results;
    }
    void downloadCompleteForFetchSpecification(const std::shared_ptr<LIFetchSpecification> &) override { ++completed; }
    int results = 0;
    int completed = 0;
};

void BM_ExactLookups(benchmark::State &state)
{
    const int n = int(state.range(0));
    vltest::LoopbackWebService service;
    LIShopSettings settings;
    // All countries share the one loopback service, so the associate tag is what tells their
    // requests apart: "us" sends tag-us, which the route below looks for.
    for (const QString &cc : LIMediaServer::countryCodes())
        settings.countries[cc] =
            LIShopCountrySettings{"tag-" + cc, cc, service.authority(), service.authority(), service.authority()};
    settings.subscriptionIdentifier = QStringLiteral("BENCHSUBSCRIPTION000");
    LIShopSettings::setOverride(settings);
    vltest::LoopbackAnswer answer;
    // The body echoes the requested ItemId as the ASIN, so each lookup gets its own exact match: a
    // request for B000000007 is answered with B000000007.
    answer.makeBody = [](const vltest::RecordedRequest &r) {
        const QByteArray asin = r.parameters.value(QStringLiteral("ItemId")).toLatin1();
        return "<ItemLookupResponse><Items><TotalPages>1</TotalPages><Item><ASIN>" + asin +
            "</ASIN><ItemAttributes><ProductGroup>Book</ProductGroup><Title>Title " + asin +
            "</Title></ItemAttributes></Item></Items></ItemLookupResponse>";
    };
    service.route([](const vltest::RecordedRequest &r) { return r.parameters.value("AssociateTag") == "tag-us"; },
                  answer);
    // This names the same country as the tag in the route above; change the two together.
    platform::UserDefaults::standard().setObject(platform::Value("us"), QStringLiteral("ImportCountryCode"));
    for (auto _ : state) {
        // Clears the spacing left by an earlier run, which would otherwise add a wait to the first
        // request of this one.
        LIAmazonMediaServer::resetRequestSpacing();
        auto delegate = std::make_shared<CountingDelegate>();
        std::vector<std::shared_ptr<LIMediaDataFetcher>> fetchers;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            // The number is padded to nine digits, so i = 7 gives B000000007, ten characters, and
            // no two lookups of a run ask for the same product.
            auto spec = LIFetchSpecification::initWithDictionary(
                {{QStringLiteral("asin"), platform::Value(QStringLiteral("B%1").arg(i, 9, 10, QLatin1Char('0')))}});
            fetchers.push_back(LIMediaDataFetcher::scheduleLookupForFetchSpecification(spec, delegate));
        }
        // The answers arrive through this thread's event loop, so it has to keep running here;
        // WaitForMoreEvents sleeps until something happens instead of spinning.
        while (delegate->completed < n)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The clock stops at the last completion, so the draining loop further down is not part of
        // the reported time.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["results"] = delegate->results;
        state.counters["spacing_limit_s"] = n * 1.0;
        // 1.0 means the spacing alone set the pace: 10 lookups in 11 s give 1.1.
        state.counters["ratio_to_limit"] = seconds / (n * 1.0);
        // Lets fetchers and deliveries still under way finish while the delegate, and after the
        // last pass the service, still exist.
        while (LIMediaDataFetcher::activeCount() > 0 || LIMediaDataFetcher::deliveriesInFlight() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["requests"] = service.requestCount();
    // The override is shared by the whole process; left in place, it would point later lookups at
    // a service that stops when this function returns.
    LIShopSettings::setOverride(std::nullopt);
}

// Times the parse and the mapping together; the file is read before the loop. The gap to
// BM_PugixmlParse on the same fixture is the cost of everything beyond the bare parse.
void BM_MapAnswer(benchmark::State &state)
{
    const QByteArray bytes = fixture(kFixtures[state.range(0)]);
    state.SetLabel(kFixtures[state.range(0)]);
    std::size_t mapped = 0;
    for (auto _ : state) {
        const VQXMLTree tree = VQXMLTree::initWithData(bytes);
        std::vector<platform::Dictionary> results;
        // An answer has one root element, so at most one of these names matches. The chain has no
        // check between its steps and relies on a missing tag giving a tree without items.
        for (const char *name : {"ItemSearchResponse", "ItemLookupResponse", "SimilarityLookupResponse"}) {
            const VQXMLTree items = tree.firstChildTagWithName(QString::fromLatin1(name), VQXMLNodeTypeElement)
                                        .firstChildTagWithName(QStringLiteral("Items"), VQXMLNodeTypeElement);
            // Numbers the items from 1 within their answer. An item that maps to nothing still
            // uses up its number, so the third item gets 3 even when the second gave no result.
            unsigned n = 0;
            for (const VQXMLTree &item : items.allChildrenWithTagName(QStringLiteral("Item"))) {
                liws::MappingContext context;
                context.countryCode = QStringLiteral("us");
                context.numberOfResults = ++n;
                // Lets the mapping see the products already taken from this answer; the current
                // one is added only after mapItem returns.
                context.results = &results;
                if (auto r = liws::mapItem(item, QStringLiteral("LIBook"), context))
                    results.push_back(std::move(*r));
            }
        }
        mapped += results.size();
        benchmark::DoNotOptimize(results);
    }
    state.counters["answers_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Turns the sum over all passes back into products per answer: 30 products over 3 passes
    // report 10.
    state.counters["results"] = double(mapped) / double(state.iterations());
}

// One product of an answer of about 8 MiB: n distinct actors of 12 characters, the hostile case of
// the append rule (each name is searched for in all the earlier ones).
void BM_MapRepeatedElements(benchmark::State &state)
{
    const int n = int(state.range(0));
    QByteArray xml = "<Item><ASIN>B000HOSTILE</ASIN><ItemAttributes><ProductGroup>DVD</ProductGroup>";
    // Starting at 1000000 keeps the numbers at seven digits up to the largest n, so the elements
    // are all distinct and equally long.
    for (int i = 0; i < n; ++i)
        xml += "<Actor>Actor " + QByteArray::number(1000000 + i) + "</Actor>";
    xml += "</ItemAttributes></Item>";
    // Each Actor element takes 28 bytes, so n = 300000 gives 8,400,000 bytes plus a short frame,
    // labelled 8203 KiB.
    state.SetLabel(QStringLiteral("%1 KiB").arg(xml.size() / 1024).toStdString());
    // Parsed once, outside the loop, so only the mapping is timed. The element count, not the pass
    // count, then gives the rate.
    const VQXMLTree item = VQXMLTree::initWithData(xml).firstChildTagWithName(QStringLiteral("Item"));
    for (auto _ : state) {
        liws::MappingContext context;
        context.countryCode = QStringLiteral("us");
        benchmark::DoNotOptimize(liws::mapItem(item, QStringLiteral("LIMovie"), context));
    }
    state.counters["elements_per_s"] = benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate);
}

// The same names through the append rule without its index, as a comparison.
void BM_PlainAppendRule(benchmark::State &state)
{
    const int n = int(state.range(0));
    // Each pass needs an empty dictionary; with the previous one, the names would already be in
    // the list and it would not grow.
    for (auto _ : state) {
        platform::Dictionary result;
        for (int i = 0; i < n; ++i)
            liws::appendXMLValueString(QStringLiteral("Actor %1").arg(1000000 + i), QStringLiteral("stars"), result);
        benchmark::DoNotOptimize(result);
    }
    state.counters["elements_per_s"] = benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate);
}

void BM_PugixmlParse(benchmark::State &state)
{
    const QByteArray bytes = fixture(kFixtures[state.range(0)]);
    state.SetLabel(kFixtures[state.range(0)]);
    for (auto _ : state) {
        // A new document for each pass puts its construction and release inside the timing too.
        pugi::xml_document doc;
        // load_buffer parses a copy, so the same bytes serve every pass. Without parse_escapes,
        // references such as &amp; stay in the text as written.
        benchmark::DoNotOptimize(
            doc.load_buffer(bytes.constData(), std::size_t(bytes.size()), pugi::parse_default & ~pugi::parse_escapes));
    }
    state.counters["answers_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// The reported time is the one given to SetIterationTime. The pass count is fixed at one because
// the spacing alone makes 100 lookups take well over a minute.
BENCHMARK(BM_ExactLookups)->Arg(1)->Arg(10)->Arg(100)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MapAnswer)->DenseRange(0, 4);
BENCHMARK(BM_PugixmlParse)->DenseRange(0, 4);
BENCHMARK(BM_PlainAppendRule)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapRepeatedElements)->Arg(1000)->Arg(10000)->Arg(300000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Qt reads the platform name while the application object is constructed, so this must come
    // first; no display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The preferences the benchmark sets stay out of the user's own.
    QTemporaryDir home;
    for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(variable, QFile::encodeName(home.path()));
    QGuiApplication app(argc, argv);
    // The benchmarks name model classes by string, LIBook and LIMovie, so the classes are
    // registered before any of them runs.
    vl::registerModelClasses();
    vl::registerLookupClasses();
    LIMedia::initializeAllKinds();
    // An empty sink keeps log lines out of the benchmark's printed table.
    platform::setLogSink([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
