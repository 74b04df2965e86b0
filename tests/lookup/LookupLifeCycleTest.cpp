// The item's lookup from start to end: a real library, the fetch queue's workers and the
// loopback web service.

#include "WebServiceTestSupport.h"

#include "lookup/LIMedia-DownloadingAndLookups.h"
#include "lookup/LISpeechSynthesizer.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LILibraryFileServices.h"
#include "model/LIUnknownMedia.h"
#include "model/LIVideoGame.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/HttpClient.h"
#include "platform/services/Workspace.h"
#include "support/FakeWorkspace.h"
#include "support/LogCapture.h"
#include "support/TestClock.h"
#include "support/TestHooks.h"

using namespace lookuptest;
using platform::Dictionary;
using platform::Value;
using vltest::LoopbackAnswer;
using Lookups = LIMediaDownloadingAndLookups;

namespace {

// Records what would be said, with the voice chosen for it.
class RecordingSynthesizer : public LISpeechSynthesizer {
public:
    // The voice is copied at the moment of speaking, so a later setVoice does not alter entries
    // already recorded.
    struct Said {
        QString voice;
        QString text;
    };
    bool isSpeaking() const override { return speaking; }
    QStringList voiceNames() const override { return voices; }
    void setVoice(const QString &name) override { voice = name; }
    void say(const QString &text) override { said.push_back({voice, text}); }

    QStringList voices{"Alex", "Vicki"};
    QString voice;
    // Tests set this directly to play a busy engine, since say() returns at once and leaves it
    // unchanged.
    bool speaking = false;
    std::vector<Said> said;
};

// Gives each test a fresh library and undo manager, and a synthesizer that records instead of
// speaking. The tests read the outcome of a lookup from the item's state: 21 while loading, 0 once
// a result was taken, 20 when the user must choose, 30 after a failure, and 99 for an item entered
// by hand or replaced by its result.
class LookupLifeCycleTest : public WebServiceFixture {
protected:
    void SetUp() override
    {
        WebServiceFixture::SetUp();
        LIMedia::initializeAllKinds();
        LILibrary::flushSharedLibraryReference();
        undo = std::make_shared<platform::UndoManager>();
        library = LILibrary::initFromPath(vltest::testHome() + QStringLiteral("/Library Folder"), undo);
        // This writer reports success without writing, so library changes leave no file behind.
        library->setFileWriter([](LILibrary &) { return true; });
        auto fake = std::make_unique<RecordingSynthesizer>();
        // A borrowed pointer: ownership passes to the code that calls the factory, while the tests
        // keep reading what was said through this one.
        speech = fake.get();
        // A lambda that captured the unique_ptr itself could not be copied. Sharing a holder keeps
        // the factory copyable, and since the recorder is moved out, only the first call yields it
        // and later calls yield null.
        auto holder = std::make_shared<std::unique_ptr<RecordingSynthesizer>>(std::move(fake));
        LISpeechSynthesizer::setFactory([holder] { return std::unique_ptr<LISpeechSynthesizer>(std::move(*holder)); });
        // The other servers find nothing, and the seller pages know nothing.
        serveCovers();
    }

    // The order matters: lookups are cancelled and held answers let go first, then the queue is
    // given time to empty, and only then are the undo actions and the library dropped that running
    // lookups could still refer to.
    void TearDown() override
    {
        for (const auto &item : library->items())
            Lookups::cancelAllLookups(*item);
        service->releaseHeld();
        // A test may have lowered the limit to 1. The default returns before the wait, so that the
        // queue empties at its usual pace.
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("ActiveFetcherLimit"));
        LIMediaDataFetcher::reloadActiveFetcherLimit();
        // A fetcher that has left the queue and finished its work may still have deliveries under
        // way, so all three counts must reach zero.
        EXPECT_TRUE(vltest::pumpUntil([] {
            return LIMediaDataFetcher::activeCount() == 0 && LIMediaDataFetcher::queuedCount() == 0 &&
                LIMediaDataFetcher::deliveriesInFlight() == 0;
        }));
        platform::RunLoop::main().runPending();
        LISpeechSynthesizer::setFactory({});
        // Undo actions can hold shared references to items, so they are cleared before the library
        // is released.
        undo->removeAllActions();
        library.reset();
        LILibrary::flushSharedLibraryReference();
        WebServiceFixture::TearDown();
    }

    // Everything else answers "nothing found".
    void answerTheRestWithNothing()
    {
        // Tests register their specific answers before calling this, so that these general ones
        // serve just the requests left over.
        answerCountry("", fixtureAnswer("empty-items.xml"));
        LoopbackAnswer nothing;
        nothing.contentType = "text/html";
        nothing.body = "<html>no offers</html>";
        service->route(vltest::pathIs("/exec/varzea/sdp/sai-condition/"), nothing);
    }

    // Values and state go in through takeStoredValueForKey before the item joins the library. That
    // sets them as if loaded, whereas setting the state to 21 through setValueForKey on a library
    // item starts a lookup.
    template <class T>
    std::shared_ptr<T> addItem(const Dictionary &values, int state = 0)
    {
        auto item = std::make_shared<T>();
        for (const auto &[k, v] : values)
            item->takeStoredValueForKey(v, k);
        item->takeStoredValueForKey(Value(state), "state");
        vltest::inPass([&] { library->addItemsFromArray({item}); });
        return item;
    }

    // The deep lookup may fill the item while the search for similar items still runs. Tests that
    // wait for the state alone could therefore read similarProducts too early.
    static bool lookupsEnded(const LIMedia &item)
    {
        return !Lookups::deepLookupFetcher(item) && !Lookups::similarLookupFetcher(item);
    }

    std::shared_ptr<platform::UndoManager> undo;
    std::shared_ptr<LILibrary> library;
    RecordingSynthesizer *speech = nullptr;
};

TEST_F(LookupLifeCycleTest, ASameKindResultFillsTheItemInPlaceAndAsksForSimilarItems)
{
    answerCountry("us", fixtureAnswer("book.xml"), 1);
    service->route(vltest::parameterIs("Operation", "SimilarityLookup"), fixtureAnswer("similar.xml"));
    answerTheRestWithNothing();
    auto item = addItem<LIBook>({{"asin", Value("0306406152")}});
    // Scheduling happens inside one pass, and the state is already 21 when it returns, before an
    // answer has arrived.
    vltest::inPass([&] { Lookups::downloadNewDetailsUsingASIN(*item); });
    EXPECT_EQ(item->state(), 21);
    EXPECT_TRUE(item->isLoading());
    ASSERT_TRUE(vltest::pumpUntil([&] { return item->state() != 21 && lookupsEnded(*item); }));

    // The same object must still be in the library: a LIBook result for a LIBook is merged into it
    // rather than put in its place.
    EXPECT_EQ(library->items().front(), item);
    EXPECT_EQ(item->state(), 0);
    EXPECT_FALSE(item->isLoading());
    // Results are kept under this key when the user has to choose. A result taken directly leaves
    // nothing there.
    EXPECT_TRUE(item->valueForKey("downloadedMedia").isNil());
    EXPECT_EQ(item->valueForKey("title").toString(), "Winter Harbour");
    EXPECT_EQ(item->valueForKey("author").toString(), "Jane Writer");
    EXPECT_EQ(item->valueForKey("pages").toInt(), 320);
    EXPECT_EQ(item->valueForKey("scanningError").toInt(), 0);
    EXPECT_TRUE(item->valueForKey("originalDownloadedValuesDictionary").isDictionary());
    const Value similar = item->valueForKey("similarProducts");
    ASSERT_EQ(similar.count(), 1);
    EXPECT_EQ(similar.at(0).objectAs<LIMedia>()->valueForKey("title").toString(), "Summer Harbour");
    // The similar item points back to the item it was found for, which is compared by address.
    EXPECT_EQ(similar.at(0).objectAs<LIMedia>()->parentMedium(), item.get());
    ASSERT_EQ(speech->said.size(), 1u);
    EXPECT_EQ(speech->said[0].text, "Winter Harbour");
    // The recorder offers Alex and Vicki, and Vicki is picked although it is not the first in the
    // list.
    EXPECT_EQ(speech->said[0].voice, "Vicki");
    // The exact match on the first server spares the other five.
    EXPECT_EQ(serviceRequests("uk").size(), 0u);
}

// An LIUnknownMedia cannot become a LIBook in place, so a new object takes over its position and
// identifier, and both notifications tell observers about the swap.
TEST_F(LookupLifeCycleTest, AResultOfAnotherKindReplacesTheItem)
{
    answerCountry("us", fixtureAnswer("book.xml"), 1);
    answerTheRestWithNothing();
    auto item = addItem<LIUnknownMedia>({{"numericIdentifier", Value("9780306406157")}}, -1);
    const platform::Uuid uuid = item->identifier();
    // Both observers write to one list, so the final comparison checks the order of the
    // notifications as well as their senders: the old object before the change, the new one after
    // it.
    std::vector<QString> notes;
    auto &center = platform::NotificationCenter::defaultCenter();
    auto will = center.addObserver(Lookups::WillChangeClassNotification, nullptr, [&](const platform::Notification &n) {
        notes.push_back("will " + static_cast<const LIMedia *>(n.sender)->className());
    });
    auto did = center.addObserver(Lookups::DidChangeClassNotification, nullptr, [&](const platform::Notification &n) {
        notes.push_back("did " + static_cast<const LIMedia *>(n.sender)->className());
    });
    // The lookup is started by the state change itself, not by a call to one of the download
    // methods.
    vltest::inPass([&] { item->setValueForKey(Value(21), "state"); });
    // The best method schedules through the state again, and one fetcher comes of it.
    EXPECT_EQ(LIMediaDataFetcher::queuedCount() + LIMediaDataFetcher::activeCount(), 1u);
    EXPECT_EQ(item->state(), 21);
    // The wait is in two steps because the fetchers have to be asked of the new object, which
    // exists only after the swap.
    ASSERT_TRUE(vltest::pumpUntil([&] { return library->items().front() != item; }));
    ASSERT_TRUE(vltest::pumpUntil([&] { return lookupsEnded(*library->items().front()); }));

    auto replaced = library->items().front();
    EXPECT_EQ(replaced->className(), "LIBook");
    EXPECT_EQ(replaced->identifier(), uuid);
    EXPECT_EQ(replaced->state(), 0);
    EXPECT_EQ(replaced->valueForKey("title").toString(), "Winter Harbour");
    // The replaced object leaves the loading state too, so whoever still holds it does not see it
    // load forever.
    EXPECT_EQ(item->state(), 99);
    EXPECT_EQ(notes, (std::vector<QString>{"will LIUnknownMedia", "did LIBook"}));
    // The 13-digit number is asked as a 10-digit one: without 978 and its own check digit,
    // 030640615 remains. Weighted from 10 down to 2 the digits sum to 130, and 2 is what brings
    // that to 132, a multiple of 11, hence 0306406152.
    EXPECT_EQ(serviceRequests("us").front().parameters.value("ItemId"), "0306406152");
    ASSERT_EQ(speech->said.size(), 1u);
    EXPECT_EQ(speech->said[0].text, "Winter Harbour");
    // The observers capture the local list by reference, so they have to go before the test
    // returns.
    will.remove();
    did.remove();
}

// A failed lookup must change the state and the error number but leave the user's own values
// alone, here the title.
TEST_F(LookupLifeCycleTest, NoResultFailsTheLookup)
{
    answerTheRestWithNothing();
    auto item = addItem<LIBook>({{"ean", Value("9780306406157")}, {"title", Value("Kept")}});
    vltest::inPass([&] { Lookups::downloadNewDetailsUsingBestMethod(*item); });
    ASSERT_TRUE(vltest::pumpUntil([&] { return item->state() == 30; }));
    EXPECT_EQ(item->valueForKey("scanningError").toInt(), 6);
    EXPECT_EQ(item->valueForKey("title").toString(), "Kept");
    // State 30 can be seen while a fetcher is still attached, so the end of the lookup is waited
    // for separately.
    EXPECT_TRUE(vltest::pumpUntil([&] { return lookupsEnded(*item); }));
    ASSERT_EQ(speech->said.size(), 1u);
    EXPECT_EQ(speech->said[0].text, "Lookup failed!");
    // Every server asked, and the seller page once.
    EXPECT_EQ(requestsTo("/exec/varzea/sdp/sai-condition/").size(), 6u);
    for (const QString &cc : LIMediaServer::countryCodes())
        EXPECT_FALSE(serviceRequests(cc).empty()) << cc.toStdString();

    // A lookup of an item the user entered by hand returns it to 99 when it fails.
    auto byHand = addItem<LIBook>({{"asin", Value("B0000NOTHR")}}, 99);
    vltest::inPass([&] { Lookups::downloadNewDetailsUsingASIN(*byHand); });
    ASSERT_TRUE(vltest::pumpUntil([&] { return byHand->state() != 21 && lookupsEnded(*byHand); }));
    EXPECT_EQ(byHand->state(), 99);
    EXPECT_EQ(byHand->valueForKey("scanningError").toInt(), 6);
}

// A title search is not an exact match. Even a single result of the item's own kind, as in the
// second half, is offered for choice instead of being merged.
TEST_F(LookupLifeCycleTest, SeveralResultsOrAFuzzyOneLeaveTheChoiceToTheUser)
{
    answerCountry("us", fixtureAnswer("game.xml"));
    // Each country supplies one result, so the list of two shows that results are collected across
    // servers.
    answerCountry("uk", fixtureAnswer("book.xml"));
    answerTheRestWithNothing();
    auto item = addItem<LIUnknownMedia>({{"title", Value("Harbour")}}, -1);
    vltest::inPass([&] { Lookups::downloadNewDetailsUsingTitle(*item); });
    ASSERT_TRUE(vltest::pumpUntil([&] { return lookupsEnded(*item) && item->state() != 21; }));
    EXPECT_EQ(item->state(), 20);
    const Value results = item->valueForKey("downloadedMedia");
    ASSERT_EQ(results.count(), 2);
    // By kind first: the book before the game.
    EXPECT_EQ(results.at(0).objectAs<LIMedia>()->className(), "LIBook");
    EXPECT_EQ(results.at(1).objectAs<LIMedia>()->className(), "LIVideoGame");
    EXPECT_EQ(results.at(1).objectAs<LIMedia>()->state(), 0);
    // Nothing is announced while the choice is still open.
    EXPECT_TRUE(speech->said.empty());

    // The first half's routes would still answer and add the book from the second country, which
    // would make two results again.
    service->clearRoutes();
    answerCountry("us", fixtureAnswer("game.xml"));
    answerTheRestWithNothing();
    auto one = addItem<LIVideoGame>({{"title", Value("Halo 2")}}, -1);
    vltest::inPass([&] { Lookups::downloadNewDetailsUsingTitle(*one); });
    ASSERT_TRUE(vltest::pumpUntil([&] { return lookupsEnded(*one) && one->state() != 21; }));
    EXPECT_EQ(one->state(), 20);
    EXPECT_EQ(one->valueForKey("downloadedMedia").count(), 1);
}

// Checks the sign of the comparisons: negative when the first argument sorts before the second.
TEST_F(LookupLifeCycleTest, RelevanceOrder)
{
    auto result = [](const char *cls, std::optional<float> relevance, const char *title) {
        Dictionary d{{"LIMediaDataFetcherMediaClass", Value(cls)}, {"title", Value(title)}};
        auto m = Lookups::mediumFromMediumDictionary(d);
        if (relevance)
            m->takeStoredValueForKey(Value(*relevance), "searchRelevance");
        else
            m->takeStoredValueForKey(Value(), "searchRelevance");
        return m;
    };
    // Item b has the lower relevance, -2 against 0 for a, and must still sort before it, because
    // LIBook precedes LIMovie. Relevance decides only between b and c, which are of the same kind.
    auto a = result("LIMovie", 0.f, "a"), b = result("LIBook", -2.f, "b"), c = result("LIBook", 0.f, "c");
    EXPECT_LT(Lookups::compareRelevance(*b, *a), 0);  // by class name first
    EXPECT_LT(Lookups::compareRelevance(*c, *b), 0);  // higher relevance first
    EXPECT_EQ(Lookups::compareRelevance(*c, *c), 0);
    a->takeStoredValueForKey(Value(100.0), "creationTime");
    b->takeStoredValueForKey(Value(50.0), "creationTime");
    // The later creation time is the greater: 100 compares above 50, and the swapped call must
    // give the opposite sign.
    EXPECT_GT(Lookups::compareCreationTimeWithMedium(*a, *b), 0);
    EXPECT_LT(Lookups::compareCreationTimeWithMedium(*b, *a), 0);
    // Without the kind's key: an LIUnknownMedia result.
    EXPECT_EQ(Lookups::mediumFromMediumDictionary({{"title", Value("x")}})->className(), "LIUnknownMedia");
    EXPECT_THROW(Lookups::mediumFromMediumDictionary({{"LIMediaDataFetcherMediaClass", Value("NoSuchClass")}}),
                 platform::Exception);
}

// Undo has to bring back the values from before loading, not the half-way state 21 in which the
// item sat while the undo action was set.
TEST_F(LookupLifeCycleTest, UndoRestoresTheItemAsBeforeLoading)
{
    answerCountry("us", fixtureAnswer("book.xml"), 1);
    answerTheRestWithNothing();
    auto item = addItem<LIBook>({{"asin", Value("0306406152")}, {"title", Value("Before")}});
    // The undo action is set both before and after the lookup starts, within one pass. The second
    // call meets an item in state 21, and must not make that the state undo returns to.
    vltest::inPass([&] {
        Lookups::setUndoActionForLookupOfItems({item}, undo.get());
        Lookups::downloadNewDetailsUsingASIN(*item);
        Lookups::setUndoActionForLookupOfItems({item}, undo.get());
    });
    ASSERT_TRUE(vltest::pumpUntil([&] { return item->state() == 0 && lookupsEnded(*item); }));
    EXPECT_EQ(item->valueForKey("title").toString(), "Winter Harbour");
    EXPECT_EQ(undo->undoActionName(), "Find Item on Shop US");
    // Counted before undoing, so that the comparison at the end shows that restoring the item does
    // not look it up again.
    const int requests = service->requestCount();
    undo->undo();
    platform::RunLoop::main().runPending();
    // The item is read from the library again, so the checks hold whether undo changes the object
    // or puts another in its place.
    auto restored = library->items().front();
    EXPECT_EQ(restored->valueForKey("title").toString(), "Before");
    EXPECT_EQ(restored->valueForKey("author").toString(), "");
    EXPECT_EQ(restored->state(), 0);
    EXPECT_FALSE(restored->isLoading());
    EXPECT_EQ(service->requestCount(), requests);
}

// Two changes happen at different times, the start of the lookup and the later swap to another
// class, yet the user should need one undo for both.
TEST_F(LookupLifeCycleTest, AResultOfAnotherKindIsUndoneWithTheLookupInOneStep)
{
    answerCountry("us", fixtureAnswer("book.xml"), 1);
    answerTheRestWithNothing();
    auto item = addItem<LIUnknownMedia>({{"numericIdentifier", Value("9780306406157")}, {"notes", Value("Mine")}}, -1);
    // Adding the item may have registered steps of its own, so the test counts from here.
    const int steps = undo->undoCount();
    vltest::inPass([&] {
        item->setValueForKey(Value(21), "state");
        Lookups::setUndoActionForLookupOfItems({item}, undo.get());
    });
    ASSERT_TRUE(vltest::pumpUntil([&] { return library->items().front() != item; }));
    ASSERT_TRUE(vltest::pumpUntil([&] { return lookupsEnded(*library->items().front()); }));
    platform::RunLoop::main().runPending();
    const auto book = library->items().front();
    ASSERT_EQ(book->className(), "LIBook");
    EXPECT_EQ(undo->undoCount(), steps + 1);
    EXPECT_EQ(undo->undoActionName(), "Find Item on Shop US");

    const int requests = service->requestCount();
    undo->undo();
    platform::RunLoop::main().runPending();
    ASSERT_EQ(library->items().size(), 1u);
    // Undo brings back the original object itself, not a copy with the same values, and it belongs
    // to the library again.
    EXPECT_EQ(library->items().front(), item);
    EXPECT_EQ(item->library(), library.get());
    EXPECT_EQ(item->className(), "LIUnknownMedia");
    EXPECT_EQ(item->state(), -1);
    EXPECT_EQ(item->valueForKey("numericIdentifier").toString(), "9780306406157");
    EXPECT_EQ(item->valueForKey("notes").toString(), "Mine");
    EXPECT_FALSE(item->isLoading());
    // Undoing must not register a further step, which would leave the count above where it began.
    EXPECT_EQ(undo->undoCount(), steps);
    EXPECT_EQ(service->requestCount(), requests);

    // Redo gives the found book back, as found.
    undo->redo();
    ASSERT_EQ(library->items().size(), 1u);
    // Redo restores the very object that was found, so no new lookup is needed.
    EXPECT_EQ(library->items().front(), book);
    EXPECT_EQ(book->valueForKey("title").toString(), "Winter Harbour");
    EXPECT_EQ(undo->undoActionName(), "Find Item on Shop US");
}

// Undo may set an item back to loading. Starting a lookup from there would change the item again
// behind the user's back, so 99 takes the place of 21.
TEST_F(LookupLifeCycleTest, EnteringTheLoadingStateWhileUndoingGives99AndNoRequest)
{
    answerTheRestWithNothing();
    auto item = addItem<LIBook>({{"asin", Value("0306406152")}});
    // Registering the change as an undo action is what makes it run while the undo manager is
    // undoing. Made directly, it would be an ordinary change.
    vltest::inPass([&] { undo->registerUndo(item, [item] { item->setValue(Value(21), "state", false); }); });
    undo->undo();
    EXPECT_EQ(item->state(), 99);
    EXPECT_FALSE(Lookups::deepLookupFetcher(*item));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(service->requestCount(), 0);
}

// Each row gives an item some values and names the key, value and fetch type the best method
// should pick from them.
TEST_F(LookupLifeCycleTest, TheBestMethodOnATable)
{
    struct Row {
        Dictionary values;
        const char *kind;
        int state;
        QString expectedKey;  // null: no lookup
        QString expectedValue;
        int fetchType;
    };
    // An asin wins over an ean, and an ean over a title. Identifiers give fetch type 0, a title or
    // author type 1. The 12-digit 036000291452 gains a leading zero to become the 13-digit ean
    // 0036000291452, while the 978 number becomes an asin. With no usable value there is no
    // lookup.
    const Row rows[] = {
        {{{"asin", Value("B00005JNBQ")}, {"ean", Value("9780306406157")}}, "LIBook", 0, "asin", "B00005JNBQ", 0},
        {{{"ean", Value("9780306406157")}, {"title", Value("t")}}, "LIBook", 0, "ean", "9780306406157", 0},
        {{{"numericIdentifier", Value("9780306406157")}}, "LIUnknownMedia", -1, "asin", "0306406152", 0},
        {{{"numericIdentifier", Value("036000291452")}}, "LIUnknownMedia", -1, "ean", "0036000291452", 0},
        {{{"title", Value("Winter Harbour")}}, "LIBook", 0, "title", "Winter Harbour", 1},
        {{{"author", Value("Jane Writer")}}, "LIBook", 0, "creator", "Jane Writer", 1},
        {{}, "LIBook", 0, QString(), QString(), 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expectedKey.toStdString() + " " + row.expectedValue.toStdString());
        // The kind is a name in the table, so the object is created through its class descriptor
        // rather than with make_shared.
        auto item = std::dynamic_pointer_cast<LIMedia>(platform::ClassDescriptor::createInstance(row.kind));
        for (const auto &[k, v] : row.values)
            item->takeStoredValueForKey(v, k);
        item->takeStoredValueForKey(Value(row.state), "state");
        vltest::inPass([&] { library->addItemsFromArray({item}); });
        vltest::inPass([&] { Lookups::downloadNewDetailsUsingBestMethod(*item); });
        const auto spec = Lookups::deepLookupFetchSpecification(*item);
        // Without a lookup the item must also keep its state, so it does not appear to be loading.
        if (row.expectedKey.isNull()) {
            EXPECT_FALSE(spec);
            EXPECT_EQ(item->state(), row.state);
            continue;
        }
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->originalValueForKey(row.expectedKey).toString(), row.expectedValue);
        EXPECT_EQ(spec->fetchType(), row.fetchType);
        EXPECT_EQ(spec->mediumClass(), row.kind);
        // The specification keeps the state from before loading, though the item itself already
        // says 21. A failed lookup can thus return an item to 99.
        EXPECT_EQ(spec->originalValueForKey("state").toInt(), row.state);
        EXPECT_EQ(item->state(), 21);
        EXPECT_TRUE(Lookups::deepLookupFetcher(*item));
        // All rows share one library and one queue, so each lookup is stopped before the next row
        // starts. The fetcher is gone as soon as the call returns.
        Lookups::cancelAllLookups(*item);
        EXPECT_FALSE(Lookups::deepLookupFetcher(*item));
    }
}

// An item loaded with state 21 has no fetcher behind it. The best method must start one even
// though the state does not change.
TEST_F(LookupLifeCycleTest, AnItemSavedWhileLoadingLooksItselfUpAgain)
{
    answerTheRestWithNothing();
    auto item = std::make_shared<LIBook>();
    item->takeStoredValueForKey(Value("0306406152"), "asin");
    item->takeStoredValueForKey(Value(21), "state");
    vltest::inPass([&] { library->addItemsFromArray({item}); });
    LILibraryFileServices &services = LILibraryFileServices::current();
    ASSERT_TRUE(services.isLoading(*item));
    vltest::inPass([&] { services.downloadNewDetailsUsingBestMethod(*item); });
    ASSERT_TRUE(Lookups::deepLookupFetcher(*item));
    EXPECT_EQ(item->state(), 21);
    ASSERT_TRUE(vltest::pumpUntil([&] { return item->state() == 30; }));
}

// Of the six calls before the count, just the second and the fourth speak. The others are stopped
// by the bulk flag, a busy engine, the user's preference and an empty title.
TEST_F(LookupLifeCycleTest, SpokenFeedback)
{
    auto item = addItem<LIBook>({{"title", Value("Spoken")}});
    item->takeStoredValueForKey(Value(true), "batchModeAdditionSoDoNotDoFeedback");
    Lookups::speakTitle(*item);  // skipped once, for the bulk addition
    EXPECT_FALSE(item->valueForKey("batchModeAdditionSoDoNotDoFeedback").toBool());
    Lookups::speakTitle(*item);
    speech->speaking = true;
    item->takeStoredValueForKey(Value(true), "batchModeAdditionSoDoNotDoFeedback");
    Lookups::speakTitle(*item);  // busy: nothing, and the flag is used up
    EXPECT_FALSE(item->valueForKey("batchModeAdditionSoDoNotDoFeedback").toBool());
    speech->speaking = false;
    // The preferred voice is missing here. The voice recorded must be empty, not the Vicki left
    // over from the earlier announcement.
    speech->voices = {"Alex"};
    Lookups::speakTitle(*item);  // no Vicki: the engine's default voice
    platform::UserDefaults::standard().setBool(true, "LILibraryDoNotSpeakPreference");
    Lookups::speakTitle(*item);
    platform::UserDefaults::standard().removeObjectForKey("LILibraryDoNotSpeakPreference");
    item->takeStoredValueForKey(Value(""), "title");
    Lookups::speakTitle(*item);
    ASSERT_EQ(speech->said.size(), 2u);
    EXPECT_EQ(speech->said[0].voice, "Vicki");
    EXPECT_EQ(speech->said[1].voice, "");

    // No speech engine: silence, and nothing breaks.
    LISpeechSynthesizer::setFactory([] { return std::unique_ptr<LISpeechSynthesizer>(); });
    Lookups::speakTitle(*item);
    EXPECT_EQ(LISpeechSynthesizer::shared(), nullptr);
}

// The three calls take three ways: the item's own page when it has an asin, a search by title when
// it has none, and a local page for buying by asin.
TEST_F(LookupLifeCycleTest, ShopPagesOfAnItem)
{
    vltest::FakeWorkspace workspace;
    // The fake lives on this test's stack, so the previous workspace is put back before the fake
    // goes out of scope.
    platform::Workspace *before = platform::Workspace::shared();
    platform::Workspace::setShared(&workspace);
    auto withASIN = addItem<LIBook>({{"asin", Value("0306406152")}, {"title", Value("Winter Harbour")}});
    auto withoutASIN = addItem<LIBook>({{"title", Value("Winter Harbour")}, {"countryCode", Value("de")}});
    Lookups::viewOnAmazon(*withASIN);
    Lookups::buyOnAmazon(*withoutASIN);
    Lookups::buyOnAmazon(*withASIN);
    platform::Workspace::setShared(before);
    QStringList opened;
    // The encoded form is compared because it keeps the escapes that are sent, such as %20 for the
    // space in the title.
    for (const QUrl &url : workspace.opened)
        opened << QString::fromLatin1(url.toEncoded());
    ASSERT_EQ(opened.size(), 3);
    const QString host = service->authority();
    EXPECT_EQ(opened[0], "http://" + host + "/exec/obidos/ASIN/0306406152/ref=nosim/tag-us");
    EXPECT_EQ(opened[1],
              "http://" + host +
                  "/exec/obidos/external-search?tag=tag-de&index=books"
                  "&field-title=Winter%20Harbour&dev-t=VLTESTSUBSCRIPTION01");
    EXPECT_TRUE(opened[2].startsWith("file://")) << opened[2].toStdString();
    EXPECT_TRUE(opened[2].endsWith("/amazonbuy0306406152.html")) << opened[2].toStdString();

    EXPECT_EQ(Lookups::displayHostname(*withoutASIN), "Shop DE");
    EXPECT_EQ(Lookups::displayHostnameForMedia({withASIN}), "Shop US");
    // Items of one shop give that shop's name. Different shops, or no items, give the general
    // name.
    EXPECT_EQ(Lookups::displayHostnameForMedia({withASIN, withoutASIN}), "Amazon");
    EXPECT_EQ(Lookups::displayHostnameForMedia({}), "Amazon");
    // A country of no shop has no host: it differs from the shop of the other item.
    auto nowhere = addItem<LIBook>({{"title", Value("Winter Harbour")}, {"countryCode", Value("zz")}});
    EXPECT_EQ(Lookups::displayHostnameForMedia({nowhere, withASIN}), "Amazon");
    EXPECT_EQ(Lookups::displayHostnameForMedia({withASIN, nowhere}), "Amazon");
    vltest::inPass([&] {
        library->removeObjectsFromItemsInArray({withoutASIN});
        // The same item is passed twice: two entries are enough for the wording about multiple
        // items.
        Lookups::setUndoActionForLookupOfItems({withASIN, withASIN}, undo.get());
    });
    EXPECT_EQ(undo->undoActionName(), "Find Multiple Items on Shop US");
}

// With a limit of one, the second lookup can start only if cancelling the first gives up its slot
// without waiting for the held answer.
TEST_F(LookupLifeCycleTest, StoppingALookupFreesItsSlotAtOnce)
{
    platform::UserDefaults::standard().setInteger(1, "ActiveFetcherLimit");
    LIMediaDataFetcher::reloadActiveFetcherLimit();
    LoopbackAnswer held = fixtureAnswer("empty-items.xml");
    held.hold = true;
    service->route(vltest::parameterIs("ItemId", "B0000HELD1"), held);
    answerTheRestWithNothing();
    auto first = addItem<LIBook>({{"asin", Value("B0000HELD1")}});
    auto second = addItem<LIBook>({{"asin", Value("B0000NEXT2")}});
    vltest::inPass([&] {
        Lookups::downloadNewDetailsUsingASIN(*first);
        Lookups::downloadNewDetailsUsingASIN(*second);
    });
    // Waiting until the service holds the request makes sure the first lookup really occupies the
    // slot before it is cancelled.
    ASSERT_TRUE(vltest::pumpUntil([&] { return service->heldCount() == 1; }));
    EXPECT_EQ(LIMediaDataFetcher::queuedCount(), 1u);
    vltest::inPass([&] { Lookups::cancelAllLookups(*first); });
    // Well within the 60-second timeout the next lookup is asked.
    ASSERT_TRUE(vltest::pumpUntil(
        [&] {
            // The second item's request is recognised by its ItemId, since requests for the first
            // are in the same list.
            for (const auto &r : serviceRequests())
                if (r.parameters.value("ItemId") == "B0000NEXT2")
                    return true;
            return false;
        },
        10.0));
    ASSERT_TRUE(vltest::pumpUntil([&] { return second->state() == 30; }));
    // The held request was aborted, not left waiting for its answer.
    EXPECT_EQ(platform::HttpClient::shared().requestsInFlight(), 0);
    // The service still counts the answer as held: the request was ended from the client's side,
    // not by an answer.
    EXPECT_EQ(service->heldCount(), 1);
    // Cancelling removes the fetcher but does not touch the item, which stays at 21 with no
    // results.
    EXPECT_EQ(first->state(), 21);
    EXPECT_TRUE(first->valueForKey("downloadedMedia").isNil());
}

}  // namespace

namespace {

// An answer that cannot be parsed counts as no result, so the item ends like one that nobody
// found: state 30 and error 6.
TEST_F(LookupLifeCycleTest, AHostileAnswerEverywhereEndsInAFailedLookup)
{
    LoopbackAnswer cut;
    // Cutting the body after 300 characters leaves elements open, which makes the XML malformed.
    cut.body = fixtureAnswer("book.xml").body.left(300);
    answerCountry("", cut);
    answerTheRestWithNothing();
    // Earlier messages are dropped, so the one found at the end comes from this lookup.
    vltest::clearCapturedLog();
    auto item = addItem<LIBook>({{"asin", Value("0306406152")}});
    vltest::inPass([&] { Lookups::downloadNewDetailsUsingASIN(*item); });
    ASSERT_TRUE(vltest::pumpUntil([&] { return item->state() == 30 && lookupsEnded(*item); }));
    EXPECT_EQ(item->valueForKey("scanningError").toInt(), 6);
    EXPECT_TRUE(vltest::capturedLogContains("Could not parse XML from"));
}

// Shutting down the client must end a request that would otherwise wait for its answer, and let
// the worker finish.
TEST_F(LookupLifeCycleTest, AtQuitRequestsInFlightEndAndNoWorkerIsLeft)
{
    // The test uses a client of its own because the shared one has to go on working for the tests
    // that follow.
    platform::HttpClient client;
    LIAmazonMediaXMLServer::setHttpClient(&client);
    LoopbackAnswer held = fixtureAnswer("book.xml");
    held.hold = true;
    answerCountry("", held);
    auto item = addItem<LIBook>({{"asin", Value("0306406152")}});
    vltest::inPass([&] { Lookups::downloadNewDetailsUsingASIN(*item); });
    ASSERT_TRUE(vltest::pumpUntil([&] { return service->heldCount() == 1; }));
    client.shutDown();
    // The held request ends at once and the later servers fail without asking.
    ASSERT_TRUE(vltest::pumpUntil([&] { return item->state() == 30 && LIMediaDataFetcher::activeCount() == 0; }));
    EXPECT_EQ(client.requestsInFlight(), 0);
    // The count stays at one: the remaining servers are still tried, but their requests do not
    // reach the service.
    EXPECT_EQ(service->requestCount(), 1);
    // The server class holds only a pointer to the local client, so it is cleared before the
    // client is destroyed.
    LIAmazonMediaXMLServer::setHttpClient(nullptr);
}

}  // namespace
