// The loan calendar text at 1,000 and 10,000 loans (spread over 50 borrowers, a third with notes
// long enough to fold): writing it, reading it back into the loans, and libical parsing the same
// text for comparison. Times come from Google Benchmark.

#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LILoan.h"
#include "platform/services/AddressBook.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <map>
#include <memory>

namespace {

// Holds a loan library, its temporary directory and the calendar text exported from it. Members
// are destroyed in reverse order, so this reference to the library goes before the directory is
// removed.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<LILibrary> library;
    QString text;
};

// Builds the 50 people on the first call and never deletes them, so the pointer main registers
// stays valid until exit. The IDs person-0 to person-49 must match those fixture() asks borrowers
// for.
platform::InMemoryAddressBook &addressBook()
{
    static auto *book = [] {
        auto *b = new platform::InMemoryAddressBook;
        for (int i = 0; i < 50; ++i) {
            platform::Person p;
            p.uniqueID = QStringLiteral("person-%1").arg(i);
            p.firstName = QStringLiteral("First%1").arg(i);
            p.lastName = QStringLiteral("Last, %1").arg(i);
            p.emails << QStringLiteral("person%1@example.org").arg(i);
            b->people.push_back(p);
        }
        return b;
    }();
    return *book;
}

// Builds the data for a loan count once and hands the same object to later benchmarks with that
// count. Callers fetch it before their timing loop, which keeps the setup out of the figures.
Fixture &fixture(int loans)
{
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto &slot = fixtures[loans];
    if (slot)
        return *slot;
    slot = std::make_unique<Fixture>();
    LILibrary::flushSharedLibraryReference();
    slot->library = LILibrary::initFromPath(slot->dir.path() + QStringLiteral("/lib"), nullptr);
    // This writer stores nothing and reports success.
    slot->library->setFileWriter([](LILibrary &) { return true; });
    std::vector<std::shared_ptr<LIMedia>> items;
    for (int i = 0; i < loans; ++i) {
        auto item = std::make_shared<LIBook>();
        // Commas and semicolons must be escaped in iCalendar text, so the titles exercise that
        // path; item 9 is called Title 9, volume; "2".
        item->takeStoredValueForKey(platform::Value(QStringLiteral("Title %1, volume; \"%2\"").arg(i).arg(i % 7)),
                                    QStringLiteral("title"));
        items.push_back(item);
    }
    slot->library->addItemsFromArray(items);
    std::vector<std::shared_ptr<LIBorrowingUser>> borrowers;
    for (int b = 0; b < 50; ++b) {
        borrowers.push_back(slot->library->makeBorrowerForPerson(QStringLiteral("person-%1").arg(b)));
        slot->library->insertObjectInBorrowersAtIndex(borrowers.back(), std::size_t(b));
    }
    for (int i = 0; i < loans; ++i) {
        // Loans go round the borrowers in turn: 1,000 loans give 20 to each, 10,000 give 200.
        auto loan = LILoan::createLoanForMedia(*items[std::size_t(i)], borrowers[std::size_t(i % 50)]);
        // Indexes 0, 3, 6 and so on get notes, 334 of 1,000 loans. Their 130 characters exceed
        // iCalendar's 75-octet line limit.
        if (i % 3 == 0)
            loan->setValueForKey(platform::Value(QString(130, QLatin1Char('n'))), QStringLiteral("notes"));
    }
    slot->text = slot->library->generateVCALAsExportToBorrower(nullptr);
    return *slot;
}

void BM_WriteCalendar(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(f.library->generateVCALAsExportToBorrower(nullptr));
    state.counters["bytes"] = double(f.text.toUtf8().size());
}

void BM_ReadCalendar(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    // Successive iterations parse into the same library, so its state carries over from one to the
    // next.
    for (auto _ : state)
        LILoan::parseVCalInfo(f.text, *f.library, true);
}

void BM_LibicalParse(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    // Converted before timing, because libical takes zero-terminated bytes while the loan parser
    // takes the QString.
    const QByteArray utf8 = f.text.toUtf8();
    for (auto _ : state) {
        icalcomponent *c = icalparser_parse_string(utf8.constData());
        benchmark::DoNotOptimize(c);
        // Freeing the parsed tree is inside the timed loop and counts towards libical's figure.
        icalcomponent_free(c);
    }
}

}  // namespace

BENCHMARK(BM_WriteCalendar)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCalendar)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibicalParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Qt reads the platform choice when the application object is constructed, so it must be set
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    LIMedia::initializeAllKinds();
    platform::AddressBook::setShared(&addressBook());
    platform::setAccountFullNameOverride(QStringLiteral("Bench User"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
