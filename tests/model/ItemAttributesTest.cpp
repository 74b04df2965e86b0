#include "ItemFakes.h"

#include "model/NSObject-KVOExtensions.h"
#include "model/NSString-VQExtensions.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFunctions.h"
#include "platform/foundation/StringTable.h"
#include "platform/text/StyledText.h"
#include "support/TestClock.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

using platform::Value;

VQ_DEFINE_CLASS(FakeLoan)

namespace {

const QSet<QString> kInts = {"numberInSeries", "scanningError", "state", "pages", "minutes", "tracks", "numberOfMedia"};
const QSet<QString> kFloats = {"boxHeightInInches", "boxLengthInInches", "boxWeightInPounds",
                               "boxWidthInInches",  "netRating",         "rating"};
const QSet<QString> kDoubles = {"creationTime", "lastLookupTime"};
const QSet<QString> kBools = {"rare", "used", "signedItem", "hasExperienced", "isNotOwned"};
const QSet<QString> kDates = {"publishDate", "purchaseDate", "theatricalDate"};

Value sampleFor(const QString &key)
{
    if (key == "ean")
        return Value("9780306406157");
    if (key == "asin")
        return Value("0306406152");
    if (key == "associatedURL")
        return Value("https://example.com/item");
    if (key == "state")
        return Value(20);
    if (kInts.contains(key))
        return Value(7);
    if (kFloats.contains(key))
        return Value(3.5f);
    if (kDoubles.contains(key))
        return Value(802000000.125);  // not representable as a 32-bit float
    if (kBools.contains(key))
        return Value(true);
    if (kDates.contains(key))
        return Value::date(100000.0);
    if (key == "mediaDescription")
        return Value(std::make_shared<const platform::StyledText>(platform::StyledText(QStringLiteral("A story"))));
    if (key == "plainCoverImageData")
        return Value(QByteArray("picture"));
    return Value("Sample");
}

std::set<QString> expectedAnnouncements(const LIMedia &item, const QString &key)
{
    std::set<QString> out{key};
    if (key == "title")
        out.insert({"series", "bestAvailableTitleDuringLoading"});
    if (key == "numberInSeries")
        out.insert("series");
    if (key == "ean")
        out.insert({"upc", "bestAvailableTitleDuringLoading"});
    if (key == "asin" || key == "numericIdentifier")
        out.insert("bestAvailableTitleDuringLoading");
    if (key == item.classObject().creatorKey())
        out.insert("creator");
    if (dynamic_cast<const LIVideoGame *>(&item) && (key == "platform" || key == "format"))
        out.insert("standardizedPhysicalFormat");
    return out;
}

const QStringList kWatched = {"series", "upc", "bestAvailableTitleDuringLoading", "creator",
                              "standardizedPhysicalFormat"};

}  // namespace

// One pass over every attribute key of every kind: null rules, undo and redo, the equal-value no-op,
// action names and announcements.
TEST_F(ItemTest, EveryKeyOfEveryKindFollowsTheChangeRules)
{
    const std::vector<std::function<std::shared_ptr<LIMedia>()>> makers = {
        [&] { return make<LIMedia>(); }, [&] { return make<LIBook>(); },      [&] { return make<LIMovie>(); },
        [&] { return make<LIMusic>(); }, [&] { return make<LIVideoGame>(); }, [&] { return make<LIUnknownMedia>(); }};
    int checkedKeys = 0;
    for (const auto &maker : makers) {
        const QStringList keys = maker()->classObject().attributeKeys();
        for (const QString &key : keys) {
            SCOPED_TRACE((maker()->className() + " " + key).toStdString());
            auto item = maker();
            const Value sample = sampleFor(key);
            const Value before = item->valueForKey(key);

            // Announcements of the change.
            std::set<QString> announced;
            std::vector<platform::Observation> watches;
            QStringList watched = kWatched;
            watched << key;
            for (const QString &w : watched)
                watches.push_back(
                    platform::observe(item, w, {}, [&announced, w](const platform::Change &) { announced.insert(w); }));

            const int undoBefore = undo.undoCount();
            const int changesBefore = library.changes;
            const int scheduledBefore = queue.scheduled;
            vltest::inPass([&] { item->setValueForKey(sample, key); });
            EXPECT_TRUE(item->valueForKey(key).isEqual(sample));
            EXPECT_EQ(announced, expectedAnnouncements(*item, key));
            EXPECT_EQ(library.changes, changesBefore + 1);
            EXPECT_EQ(queue.scheduled, scheduledBefore + 1);

            if (key == "state") {
                EXPECT_EQ(undo.undoCount(), undoBefore);  // state changes skip the undo gate
            } else {
                ASSERT_EQ(undo.undoCount(), undoBefore + 1);
                EXPECT_EQ(undo.undoActionName(),
                          "Change " + platform::capitalizedString(item->classObject().humanReadableNameForKey(key)));
                undo.undo();
                EXPECT_TRUE(item->valueForKey(key).isEqual(before))
                    << item->valueForKey(key).description().toStdString();
                undo.redo();
                EXPECT_TRUE(item->valueForKey(key).isEqual(sample));
            }

            // The same value again registers, posts and schedules nothing.
            announced.clear();
            const int undoCount = undo.undoCount();
            const int changes = library.changes;
            const int scheduled = queue.scheduled;
            vltest::inPass([&] { item->setValueForKey(sample, key); });
            if (key != "state") {
                EXPECT_EQ(undo.undoCount(), undoCount);
                EXPECT_EQ(library.changes, changes);
                EXPECT_EQ(queue.scheduled, scheduled);
                EXPECT_TRUE(announced.empty());
            }

            // nil stores the key's null value, which reads back as nil.
            item->setValue(Value(), key, false);
            if (key == "creationTime") {
                EXPECT_EQ(item->valueForKey(key).toDouble(), platform::RunLoop::main().now());
            } else {
                EXPECT_TRUE(item->valueForKey(key).isNil()) << item->valueForKey(key).description().toStdString();
            }
            ++checkedKeys;
        }
    }
    EXPECT_EQ(checkedKeys, 41 * 6 + 3 + 6 + 5 + 5 + 1);
}

TEST_F(ItemTest, TheActionNameOfATitleChangeIsChangeTitle)
{
    auto book = make<LIBook>();
    vltest::inPass([&] { book->setValueForKey(Value("Dune"), "title"); });
    EXPECT_EQ(undo.undoActionName(), "Change Title");
}

TEST_F(ItemTest, NullRulesOnReadAndWrite)
{
    auto item = make<LIMedia>();
    item->setValue(Value(), "numberOfMedia", false);
    EXPECT_EQ(item->storedValueForKey("numberOfMedia").toInt(), 1);
    EXPECT_TRUE(item->valueForKey("numberOfMedia").isNil());
    item->setValue(Value(1.75), "numberOfMedia", false);  // integer part 1
    EXPECT_TRUE(item->valueForKey("numberOfMedia").isNil());
    item->setValue(Value(0), "rating", false);
    EXPECT_TRUE(item->valueForKey("rating").isNil());
    item->setValue(Value(5e-8), "netRating", false);
    EXPECT_TRUE(item->valueForKey("netRating").isNil());
    item->setValue(Value(0), "state", false);
    EXPECT_TRUE(item->valueForKey("state").isNil());

    auto result = std::make_shared<LIMedia>();
    item->setValue(Value(platform::ValueArray{Value(result)}), "downloadedMedia", false);
    EXPECT_EQ(item->valueForKey("downloadedMedia").count(), 1);
    item->setValue(Value(platform::ValueArray{}), "downloadedMedia", false);
    EXPECT_TRUE(item->storedValueForKey("downloadedMedia").isNil());

    // Times keep their double precision.
    item->setValue(Value(802008000.123), "creationTime", false);
    EXPECT_EQ(item->valueForKey("creationTime").toDouble(), 802008000.123);
    EXPECT_EQ(item->valueForKey("creationTime").type(), Value::Type::Double);

    // Unknown keys: not applicable on read, ignored on write; the ForSorting fallback.
    EXPECT_EQ(item->valueForKey("noSuchKey").type(), Value::Type::NotApplicable);
    item->setValueForKey(Value("x"), "noSuchKey");
    EXPECT_TRUE(item->valueForKey("titleForSorting").isNil());
    EXPECT_EQ(item->valueForKey("ForSorting").type(), Value::Type::NotApplicable);
    item->setValue(Value("Jazz"), "genre", false);
    EXPECT_EQ(item->valueForKey("genreForSorting").string(), "Jazz");
    EXPECT_EQ(item->sortingValueForKey("genre").string(), "Jazz");
    EXPECT_TRUE(item->valueForKey("noSuchKeyForSorting").isNil());
}

TEST_F(ItemTest, UndoDisabledSetsEvenAnEqualValue)
{
    auto item = make<LIMedia>();
    item->setValue(Value("Dune"), "title", false);
    const int changes = library.changes, scheduled = queue.scheduled;
    int calls = 0;
    auto watch = platform::observe(item, "title", {}, [&](const platform::Change &) { ++calls; });
    item->setValue(Value("Dune"), "title", false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(library.changes, changes + 1);
    EXPECT_EQ(queue.scheduled, scheduled + 1);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(ItemTest, DownloadedResultsRegisterNoUndoButTellTheParentsLibrary)
{
    auto parent = make<LIBook>();
    auto result = make<LIBook>(false);
    result->setParentMedium(parent.get());
    const int changes = library.changes;
    vltest::inPass([&] { result->setValueForKey(Value("Found"), "title"); });
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(library.changes, changes + 1);
}

TEST_F(ItemTest, ResultsOutlivingTheirParentForgetIt)
{
    auto parent = make<LIBook>();
    auto result = make<LIBook>(false);
    auto similar = make<LIBook>(false);
    result->setParentMedium(parent.get());
    similar->setParentMedium(parent.get());
    parent->takeStoredValueForKey(Value(platform::ValueArray{Value(result)}), QStringLiteral("downloadedMedia"));
    parent->takeStoredValueForKey(Value(platform::ValueArray{Value(similar)}), QStringLiteral("similarProducts"));
    ASSERT_EQ(result->libraryOrParentsLibrary(), &library);

    parent.reset();
    EXPECT_EQ(result->parentMedium(), nullptr);
    EXPECT_EQ(similar->parentMedium(), nullptr);
    EXPECT_EQ(result->libraryOrParentsLibrary(), nullptr);
    // A change of the orphan tells nobody and registers nothing.
    const int changes = library.changes;
    result->setValueForKey(Value(QStringLiteral("Chosen")), QStringLiteral("title"));
    EXPECT_EQ(library.changes, changes);
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoGate, EmptyEqualAndMarkerValuesAnswerNo)
{
    LIMedia::initializeAllKinds();
    platform::UndoManager undo;
    LIMedia item;
    const Value styled(std::make_shared<const platform::StyledText>());
    struct Case {
        Value oldValue, newValue;
        bool answer;
    };
    const std::vector<Case> cases = {
        {Value(), Value(""), false},
        {Value::null(), Value(), false},
        {Value(""), Value::null(), false},
        {Value(), styled, true},  // empty styled text is not empty
        {Value(3), Value(3.0), false},
        {Value(3), Value(4), true},
        {Value::notApplicable(), Value("x"), false},
        {Value::noSelection(), Value("x"), false},
        {Value::multipleValues(), Value("x"), true},
        {Value(), Value(platform::ValueArray{}), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.oldValue.description().toStdString() + " -> " + c.newValue.description().toStdString());
        const int before = undo.undoCount();
        bool answer = false;
        vltest::inPass([&] { answer = prepareToSetValue(item, c.newValue, "title", c.oldValue, &undo); });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(undo.undoCount(), before + (c.answer ? 1 : 0));
    }
    // A null manager registers nothing; the answer stands.
    EXPECT_TRUE(prepareToSetValue(item, Value("x"), "title", Value(), nullptr));
    // Classes that do not name their keys leave the action name alone.
    EXPECT_TRUE(humanReadableNameForKey(platform::Object::staticClassObject(), "title").isNull());
}

TEST_F(ItemTest, SpecialSettersAnnounceAndNormalise)
{
    auto item = make<LIMedia>();
    std::vector<QString> heard;
    std::vector<platform::Observation> watches;
    for (const char *k : {"upc", "series", "ean", "publisher"})
        watches.push_back(
            platform::observe(item, k, {}, [&heard, k](const platform::Change &) { heard.push_back(k); }));

    item->setValue(Value("036000291452"), "ean", false);  // a UPC-A becomes its EAN-13
    EXPECT_EQ(item->valueForKey("ean").string(), "0036000291452");
    EXPECT_EQ(item->valueForKey("upc").string(), "036000291452");
    EXPECT_EQ(heard, (std::vector<QString>{"ean", "upc"}));
    item->setValue(Value("not a code"), "ean", false);
    EXPECT_TRUE(item->valueForKey("ean").isNil());

    heard.clear();
    item->setValue(Value("Dune"), "title", false);
    EXPECT_EQ(heard, std::vector<QString>{"series"});

    // asin keeps only a shop number and recounts the library.
    const int recounts = library.asinRecounts;
    item->setValue(Value("0-306-40615-2"), "asin", false);
    EXPECT_EQ(item->valueForKey("asin").string(), "0306406152");
    item->setValue(Value("junk"), "asin", false);
    EXPECT_TRUE(item->valueForKey("asin").isNil());
    EXPECT_EQ(library.asinRecounts, recounts + 2);

    // upc writes ean undoably even when the outer call asked for no undo.
    vltest::inPass([&] { item->setValue(Value("036000291452"), "upc", false); });
    EXPECT_EQ(item->valueForKey("ean").string(), "0036000291452");
    EXPECT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_TRUE(item->valueForKey("ean").isNil());

    // label stores into publisher by stored-value access.
    heard.clear();
    item->setValue(Value("Ace"), "label", false);
    EXPECT_EQ(item->valueForKey("publisher").string(), "Ace");
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(item->valueForKey("label").type(), Value::Type::NotApplicable);

    // HTML becomes styled text without pictures, with no undo.
    const int undoCount = undo.undoCount();
    item->setValue(Value("<p>Bold <b>text</b><img src=\"/etc/passwd\"></p>"), "mediaDescriptionHTML", true);
    const Value description = item->valueForKey("mediaDescription");
    ASSERT_TRUE(description.isStyledText());
    EXPECT_EQ(description.styledText()->plainText().trimmed(), "Bold text");
    EXPECT_EQ(undo.undoCount(), undoCount);
    EXPECT_TRUE(item->valueForKey("mediaDescriptionHTML").isNil());
    item->setValue(Value(), "mediaDescriptionHTML", false);
    EXPECT_TRUE(item->valueForKey("mediaDescription").isStyledText());

    // numberInSeries announces series only when it differs.
    heard.clear();
    item->setValue(Value(3), "numberInSeries", false);
    item->setValue(Value(3), "numberInSeries", false);
    EXPECT_EQ(heard, std::vector<QString>{"series"});
}

TEST_F(ItemTest, FormatChangesAnnounceThePhysicalFormatAndStorersClearTheCache)
{
    auto book = make<LIBook>();
    int physical = 0;
    auto watch =
        platform::observe(book, "standardizedPhysicalFormat", {}, [&](const platform::Change &) { ++physical; });
    EXPECT_EQ(book->standardizedPhysicalFormat(), 1);
    const int regenerations = covers.regenerations;
    book->setValue(Value("Hardcover Deluxe"), "format", false);  // still 1
    EXPECT_EQ(physical, 0);
    book->setValue(Value("Mass Market Paperback"), "format", false);
    EXPECT_EQ(physical, 1);
    EXPECT_EQ(covers.regenerations, regenerations + 1);
    EXPECT_EQ(book->standardizedPhysicalFormat(), 4);

    book->takeStoredValueForKey(Value("Comic"), "format");
    EXPECT_EQ(book->standardizedPhysicalFormat(), 5);

    auto game = make<LIVideoGame>();
    game->setValue(Value("Game Boy"), "platform", false);
    EXPECT_EQ(game->standardizedPhysicalFormat(), 14);
    game->setValue(Value("Xbox"), "platform", false);
    EXPECT_EQ(game->standardizedPhysicalFormat(), 7);
    game->takeStoredValueForKey(Value("Sega Saturn"), "platform");
    EXPECT_EQ(game->standardizedPhysicalFormat(), 15);
    game->takeStoredValuesForKeysWithDictionary({{"format", Value("DVD-ROM")}});
    EXPECT_EQ(game->standardizedPhysicalFormat(), 7);
}

TEST_F(ItemTest, StoredValuesHaveNoSideEffects)
{
    auto item = make<LIBook>();
    const int changes = library.changes, scheduled = queue.scheduled;
    item->takeStoredValuesForKeysWithDictionary({{"title", Value("Dune")},
                                                 {"author", Value("Frank Herbert")},
                                                 {"rating", Value()},
                                                 {"ean", Value("9780306406157")}});
    EXPECT_EQ(item->valueForKey("title").string(), "Dune");
    EXPECT_EQ(item->valueForKey("creator").string(), "Frank Herbert");
    EXPECT_EQ(item->valueForKey("ean").string(), "9780306406157");
    EXPECT_EQ(library.changes, changes);
    EXPECT_EQ(queue.scheduled, scheduled);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(ItemTest, CreatorByNameSetsTheKindsCreatorKeyUndoably)
{
    auto book = make<LIBook>();
    int creatorCalls = 0;
    auto watch = platform::observe(book, "creator", {}, [&](const platform::Change &) { ++creatorCalls; });
    vltest::inPass([&] { book->setValueForKey(Value("Ada Quill"), "creator"); });
    EXPECT_EQ(book->valueForKey("author").string(), "Ada Quill");
    EXPECT_GE(creatorCalls, 1);
    EXPECT_TRUE(book->searchWords().contains("quill"));
    undo.undo();
    EXPECT_TRUE(book->valueForKey("author").isNil());
    EXPECT_FALSE(book->searchWords().contains("quill"));

    // Editing the author itself refreshes the words as well.
    book->setValue(Value("Ben Stoke"), "author", false);
    EXPECT_TRUE(book->searchWords().contains("stoke"));
}

TEST_F(ItemTest, CopiesAndEqualityAcrossKinds)
{
    auto book = make<LIBook>();
    book->setValue(Value("Dune"), "title", false);
    book->setValue(Value("Frank Herbert"), "author", false);
    book->setValue(Value(412), "pages", false);
    book->setValue(Value(QByteArray("jpeg")), "plainCoverImageData", false);
    book->setValue(Value(0), "state", false);
    auto borrower = std::make_shared<FakeBorrower>("p1");
    book->setLoanBorrower(borrower);
    ASSERT_TRUE(book->loan());

    auto copied = book->copy();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->className(), "LIBook");
    EXPECT_NE(copied->identifierString(), book->identifierString());
    EXPECT_FALSE(copied->isEqual(*book));
    EXPECT_EQ(copied->valueForKey("title").string(), "Dune");
    EXPECT_EQ(copied->valueForKey("author").string(), "Frank Herbert");
    EXPECT_EQ(copied->valueForKey("pages").toInt(), 412);
    EXPECT_EQ(copied->state(), 0);
    EXPECT_FALSE(copied->loan());
    EXPECT_EQ(copied->library(), nullptr);
    // The picture is held until the copy gets a library.
    EXPECT_EQ(copied->valueForKey("plainCoverImageData").data(), QByteArray("jpeg"));
    EXPECT_FALSE(covers.pictures.contains(copied->identifierString()));
    copied->setLibrary(&library);
    EXPECT_EQ(covers.pictures.value(copied->identifierString()).data(), QByteArray("jpeg"));

    LIMedia plain;
    plain.setIdentifier(book->identifier());
    EXPECT_TRUE(plain.isEqual(*book));   // a book is a kind of LIMedia
    EXPECT_FALSE(book->isEqual(plain));  // an LIMedia is not a book
    EXPECT_EQ(plain.hash(), book->hash());
    LIMovie movie;
    movie.setIdentifier(book->identifier());
    EXPECT_FALSE(movie.isEqual(*book));
    plain.setIdentifier(platform::Uuid());
    EXPECT_FALSE(plain.isEqual(*book));
    EXPECT_TRUE(plain.isEqual(plain));
    EXPECT_TRUE(book->description().startsWith("LIBook (0x"));
}

TEST_F(ItemTest, SeriesSortsWithAtLeastThreeDigits)
{
    auto item = make<LIMedia>();
    EXPECT_TRUE(item->valueForKey("seriesForSorting").isNil());
    item->setValue(Value("The Long Way"), "title", false);
    EXPECT_EQ(item->seriesForSorting(), "Long Way");
    item->setValue(Value("Saga"), "series", false);
    EXPECT_EQ(item->seriesForSorting(), "Saga");
    for (auto [number, text] :
         std::vector<std::pair<int, const char *>>{{7, "Saga007"}, {12, "Saga012"}, {1234, "Saga1234"}}) {
        item->setValue(Value(number), "numberInSeries", false);
        EXPECT_EQ(item->valueForKey("seriesForSorting").string(), text);
    }
    item->setValue(Value("The Ace Press"), "publisher", false);
    EXPECT_EQ(item->publisherForSorting(), "Ace Press");
}

TEST_F(ItemTest, TextSizeCacheDropsAKeyWhenItIsSet)
{
    auto item = make<LIMedia>();
    EXPECT_EQ(item->sizeForAttributeName("title", 100), QSizeF(0, 0));
    item->setSize(QSizeF(80, 14), "title", 100);
    item->setSize(QSizeF(40, 28), "title", 50);
    item->setSize(QSizeF(10, 14), "genre", 100);
    EXPECT_EQ(item->sizeForAttributeName("title", 50), QSizeF(40, 28));
    item->setValue(Value("Dune"), "title", false);
    EXPECT_EQ(item->sizeForAttributeName("title", 100), QSizeF(0, 0));
    EXPECT_EQ(item->sizeForAttributeName("title", 50), QSizeF(0, 0));
    EXPECT_EQ(item->sizeForAttributeName("genre", 100), QSizeF(10, 14));
}

TEST_F(ItemTest, LibraryLinkHandsOverTheCoverAndManagesMetadataFiles)
{
    auto item = std::make_shared<LIMedia>();
    item->setValue(Value(QByteArray("pic")), "plainCoverImageData", false);
    EXPECT_TRUE(covers.pictures.isEmpty());
    const int scheduled = queue.scheduled;
    item->setLibrary(&library);
    EXPECT_EQ(covers.pictures.value(item->identifierString()).data(), QByteArray("pic"));
    // Once for storing the picture through the central setter, once for joining.
    EXPECT_EQ(queue.scheduled, scheduled + 2);
    item->setLibrary(&library);  // the same library does nothing
    EXPECT_EQ(queue.scheduled, scheduled + 2);

    auto borrower = std::make_shared<FakeBorrower>("p1");
    item->setLoanBorrower(borrower);
    auto loan = std::dynamic_pointer_cast<FakeLoan>(item->loan());
    ASSERT_TRUE(loan);
    item->setLibrary(nullptr);
    EXPECT_FALSE(loan->valid);
    EXPECT_EQ(queue.removed, 1);

    // A freed library item leaves its library too.
    {
        auto other = make<LIMedia>();
    }
    EXPECT_EQ(queue.removed, 2);
}

// Several selected items with different values show "different <name>s" unless the table has a
// text of its own: a name that does not take a plain "s" needs one ("different Pagess").
TEST(ItemKinds, EveryDifferentValuesTextReadsAsAPlural)
{
    const auto names = platform::stringTable(QStringLiteral("humanReadableNamesForMediaKeys"));
    ASSERT_GT(names->count(), 40);
    static const QRegularExpression badPlural(QStringLiteral("(ss|eds|[^aeiou]ys|\\)s)$"));
    for (const auto &[key, name] : names->entries()) {
        const QString text = LIMedia::staticClassObject().humanReadableMultipleValuesStringForKey(key);
        EXPECT_TRUE(text.startsWith(QStringLiteral("different "))) << key.toStdString();
        EXPECT_FALSE(badPlural.match(text).hasMatch()) << key.toStdString() << ": " << text.toStdString();
    }
    EXPECT_EQ(LIMedia::staticClassObject().humanReadableMultipleValuesStringForKey("pages"), "different page counts");
}

TEST(ItemKinds, RegisterTheirXMLNamesAndDisplayNames)
{
    LIMedia::initializeAllKinds();
    const auto table = LIMedia::xmlElementNameToMediaSubclassNameDictionary();
    EXPECT_EQ(table.value("book"), "LIBook");
    EXPECT_EQ(table.value("movie"), "LIMovie");
    EXPECT_EQ(table.value("music"), "LIMusic");
    EXPECT_EQ(table.value("game"), "LIVideoGame");
    EXPECT_EQ(table.value("unknown"), "LIUnknownMedia");
    EXPECT_EQ(table.size(), 5);
    EXPECT_EQ(LIMedia::staticClassObject().humanReadableSubclassName(), "Item");
    EXPECT_EQ(LIVideoGame::staticClassObject().humanReadableSubclassName(), "Video Game");
    EXPECT_EQ(LIMedia::staticClassObject().humanReadableNameForKey("title"), "Title");
    EXPECT_EQ(LIMedia::staticClassObject().humanReadableNameForKey("noSuchKey"), "noSuchKey");
    EXPECT_EQ(LIMedia::staticClassObject().humanReadableMultipleValuesStringForKey("title"), "different Titles");
    EXPECT_EQ(LIMedia::staticClassObject().humanReadableNullStringForKey("genre"), "no value");
    EXPECT_EQ(LIMedia::attributeKeys().size(), 41);
    EXPECT_EQ(LIMedia::attributeKeys().first(), "associatedURL");
    EXPECT_EQ(LIMedia::attributeKeys().last(), "isNotOwned");
    EXPECT_EQ(LIMedia::staticClassObject().attributeKeysWhereZeroIsNull().size(), 16);
    EXPECT_EQ(LIMusic::staticClassObject().attributeKeys().mid(41),
              (QStringList{"artist", "conductor", "tracks", "trackList", "minutes"}));
    EXPECT_EQ(LIVideoGame::staticClassObject().fieldsToSearch().mid(17), (QStringList{"platform", "gameRating"}));
    EXPECT_TRUE(LIMusic::staticClassObject().attributeKeysWhereZeroIsNull().contains("tracks"));
    EXPECT_EQ(LIMedia::mediaSubclassesRepresentedInMedia(
                  {std::make_shared<LIBook>(), std::make_shared<LIBook>(), std::make_shared<LIMovie>()})
                  .size(),
              2);
}

TEST(Synonyms, MapCleanedHeadingsToKeysAndNoSynonymServesTwoKeys)
{
    LIMedia::initializeAllKinds();
    EXPECT_TRUE(LIMedia::keyForSynonym(QString()).isNull());
    EXPECT_TRUE(LIMedia::keyForSynonym("").isNull());
    EXPECT_EQ(LIMedia::keyForSynonym("Date Purchased"), "purchaseDate");
    EXPECT_EQ(LIMedia::keyForSynonym("Author(s)"), "author");
    EXPECT_EQ(LIMedia::keyForSynonym("Running-Time:"), "minutes");
    EXPECT_TRUE(LIMedia::keyForSynonym("Favourite Colour").isNull());

    const auto plist = platform::readPropertyListFile(":/plists/fieldSynonyms.plist");
    ASSERT_TRUE(plist.ok()) << plist.error.toStdString();
    QHash<QString, QString> owner;
    for (const auto &[key, synonyms] : plist.value.dictionary()) {
        for (const Value &s : synonyms.array()) {
            EXPECT_EQ(stringByRemovingUnneededStrings(s.string()), s.string()) << s.string().toStdString();
            EXPECT_FALSE(owner.contains(s.string())) << s.string().toStdString();
            owner.insert(s.string(), key);
        }
    }
}
