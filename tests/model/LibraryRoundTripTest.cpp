// A whole library through its own save and a fresh load: every kind with a sample of every value
// type, hostile text in every text field, styled descriptions and downloaded results.

#include "ItemFakes.h"
#include "ItemSamples.h"

#include "model/LIBook.h"
#include "model/LIIncomingCategory.h"
#include "model/LILibrary.h"
#include "model/LILibraryFile.h"
#include "model/LIMediaXML.h"
#include "model/LIMediaXML_p.h"
#include "model/LIUserCategory.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "model/LIUnknownMedia.h"
#include "model/LIVideoGame.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UndoManager.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

std::vector<std::shared_ptr<LIMedia>> resultsOf(const LIMedia &media)
{
    std::vector<std::shared_ptr<LIMedia>> out;
    for (const platform::Value &v : media.valueForKey(QStringLiteral("downloadedMedia")).array())
        out.push_back(v.objectAs<LIMedia>());
    return out;
}

// One of the five kinds, by number.
std::shared_ptr<LIMedia> itemOfKind(int kind)
{
    switch (kind) {
    case 0:
        return std::make_shared<LIBook>();
    case 1:
        return std::make_shared<LIMovie>();
    case 2:
        return std::make_shared<LIMusic>();
    case 3:
        return std::make_shared<LIVideoGame>();
    default:
        return std::make_shared<LIUnknownMedia>();
    }
}

}  // namespace

// Fake metadata and cover services and a library folder for each test; the services are taken
// back after the test's libraries are gone.
class LibraryRoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        LIMedia::initializeAllKinds();
        LIMediaServices::setMetadataQueue(&queue);
        LIMediaServices::setCoverStore(&covers);
        LILibraryFile::setTerminateHandler([] {});
        folder = platform::paths::libraryFolder();
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        LILibraryFile::setTerminateHandler({});
        LIMediaServices::setMetadataQueue(nullptr);
        LIMediaServices::setCoverStore(nullptr);
    }

    FakeMetadataQueue queue;
    FakeCoverStore covers;
    QString folder;  // in this test's home
};

TEST_F(LibraryRoundTrip, EveryKindAndValueTypeWithResultsSurvivesSaveAndLoad)
{

    LILibrary::flushSharedLibraryReference();
    auto library = LILibrary::initFromPath(folder, std::make_shared<platform::UndoManager>());
    ASSERT_TRUE(library);
    const platform::Uuid libraryUuid = library->uuid();

    std::vector<std::shared_ptr<LIMedia>> items = {std::make_shared<LIBook>(), std::make_shared<LIMovie>(),
                                                   std::make_shared<LIMusic>(), std::make_shared<LIVideoGame>(),
                                                   std::make_shared<LIUnknownMedia>()};
    for (size_t i = 0; i < items.size(); ++i) {
        fillEveryKey(*items[i], QStringLiteral("item %1").arg(i));
        platform::ValueArray results;
        for (int r = 0; r < 2; ++r) {
            auto result = std::make_shared<LIBook>();
            fillEveryKey(*result, QStringLiteral("result %1.%2").arg(i).arg(r));
            // The library file keeps a result's description only in undo snapshots.
            result->takeStoredValueForKey(platform::Value(), QStringLiteral("mediaDescription"));
            result->setParentMedium(items[i].get());
            results.push_back(platform::Value(result));
        }
        items[i]->takeStoredValueForKey(platform::Value(std::move(results)), QStringLiteral("downloadedMedia"));
    }
    library->addItemsFromArray(items);
    ASSERT_TRUE(library->writeData());

    QFile file(LILibraryFile::libraryFilePath(folder));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(isPlainAscii(bytes));

    library.reset();
    LILibrary::flushSharedLibraryReference();
    auto reloaded = LILibrary::initFromPath(folder, std::make_shared<platform::UndoManager>());
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->uuid(), libraryUuid);
    EXPECT_FALSE(reloaded->isDirty());
    ASSERT_EQ(reloaded->items().size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        expectSameItem(*items[i], *reloaded->items()[i]);
        const auto before = resultsOf(*items[i]), after = resultsOf(*reloaded->items()[i]);
        ASSERT_EQ(after.size(), before.size());
        for (size_t r = 0; r < before.size(); ++r) {
            expectSameItem(*before[r], *after[r]);
            EXPECT_EQ(after[r]->parentMedium(), reloaded->items()[i].get());
        }
    }

    // Saved again unchanged, the file is the same to the byte.
    reloaded->setDirty(true);
    ASSERT_TRUE(reloaded->writeData());
    QFile again(LILibraryFile::libraryFilePath(folder));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), bytes);

    reloaded.reset();
}

// A large library read on several threads, in batches, gives what the reading on one thread
// gives: the same items in the same order, their results, the shelves, and the hooks called in
// the same order; written on several threads, the bytes written on one.
TEST_F(LibraryRoundTrip, ReadingOnSeveralThreadsGivesTheLibraryOfOneThread)
{

    std::vector<std::shared_ptr<LIMedia>> items;
    for (int i = 0; i < 4500; ++i) {  // more than one batch
        std::shared_ptr<LIMedia> item = itemOfKind(i % 5);
        item->setIdentifier(platform::Uuid::create());
        if (i % 3 == 0)
            fillEveryKey(*item, QStringLiteral("item %1").arg(i));
        else
            item->takeStoredValueForKey(platform::Value(hostile(QString::number(i))), QStringLiteral("title"));
        if (i % 11 == 0) {
            platform::ValueArray results;
            for (int r = 0; r < 2; ++r) {
                auto result = std::make_shared<LIMovie>();
                result->takeStoredValueForKey(platform::Value(hostile(QStringLiteral("result %1").arg(r))),
                                              QStringLiteral("title"));
                result->setParentMedium(item.get());
                results.push_back(platform::Value(result));
            }
            item->takeStoredValueForKey(platform::Value(std::move(results)), QStringLiteral("downloadedMedia"));
            item->takeStoredValueForKey(platform::Value(20), QStringLiteral("state"));  // as read back
        }
        items.push_back(item);
    }
    std::vector<LILibraryFileShelf> shelves(2);
    shelves[0].uuid = platform::Uuid::create();
    shelves[0].name = hostile(QStringLiteral("shelf"));
    for (size_t i = 0; i < items.size(); i += 7)
        shelves[0].itemUUIDs.push_back(items[i]->identifier());
    shelves[1].uuid = platform::Uuid::create();
    LIMediaXMLPrivate::setLibraryFileThreadCount(1);
    const QByteArray bytes = LILibraryFile::xmlData(platform::Uuid::create(), items, shelves, {});
    LIMediaXMLPrivate::setLibraryFileThreadCount(0);
    ASSERT_TRUE(LILibraryFile::writeLibraryFile(folder, bytes));

    struct Load {
        std::shared_ptr<LILibrary> library;
        QStringList hookCalls;  // the hook, and the title of the item it was called for
    };
    auto load = [&](int threads) {
        Load out;
        // The lookups of an item may be cancelled before its values are read: the calls are
        // named once the items are complete.
        std::vector<std::pair<QString, const LIMedia *>> calls;
        LIMediaXMLPrivate::setLibraryFileThreadCount(threads);
        LIMediaXML::setCancelAllLookupsHandler([&](LIMedia &m) { calls.emplace_back(QStringLiteral("cancel"), &m); });
        LIMediaXML::setMetadataFileIsMissingHandler([&](const LIMedia &m) {
            calls.emplace_back(QStringLiteral("metadata"), &m);
            return false;
        });
        LILibrary::flushSharedLibraryReference();
        out.library = LILibrary::initFromPath(folder, std::make_shared<platform::UndoManager>());
        LIMediaXML::setCancelAllLookupsHandler({});
        LIMediaXML::setMetadataFileIsMissingHandler({});
        LIMediaXMLPrivate::setLibraryFileThreadCount(0);
        for (const auto &[hook, item] : calls)
            out.hookCalls << hook + QLatin1Char(' ') + item->valueForKey("title").toString();
        return out;
    };
    const Load one = load(1);
    const Load several = load(4);
    ASSERT_TRUE(one.library && several.library);
    ASSERT_EQ(one.library->items().size(), items.size());
    ASSERT_EQ(several.library->items().size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const LIMedia &a = *one.library->items()[i], &b = *several.library->items()[i];
        expectSameItem(a, b);
        EXPECT_EQ(b.library(), several.library.get());
        const auto ra = resultsOf(a), rb = resultsOf(b);
        ASSERT_EQ(ra.size(), rb.size());
        for (size_t r = 0; r < ra.size(); ++r) {
            expectSameItem(*ra[r], *rb[r]);
            EXPECT_EQ(rb[r]->parentMedium(), &b);
        }
    }
    EXPECT_EQ(several.hookCalls, one.hookCalls);
    EXPECT_GT(one.hookCalls.size(), qsizetype(2 * items.size()));
    auto shelvesOf = [](const LILibrary &library) {
        std::vector<std::pair<QString, std::vector<platform::Uuid>>> out;
        for (const auto &category : library.categories())
            if (const auto *shelf = dynamic_cast<const LIUserCategory *>(category.get()))
                out.emplace_back(shelf->name(), shelf->itemUUIDs());
        return out;
    };
    EXPECT_EQ(shelvesOf(*several.library), shelvesOf(*one.library));
    EXPECT_EQ(shelvesOf(*one.library).size(), 2u);
    // Written on one thread and on several, the file is the same to the byte.
    LIMediaXMLPrivate::setLibraryFileThreadCount(1);
    EXPECT_EQ(LILibraryFile::xmlData(*one.library), bytes);
    LIMediaXMLPrivate::setLibraryFileThreadCount(4);
    EXPECT_EQ(LILibraryFile::xmlData(*several.library), bytes);
    // Saved, the file is written as its runs are made: the same bytes.
    QFile::remove(LILibraryFile::libraryFilePath(folder));
    ASSERT_TRUE(LILibraryFile::writeLibrary(*several.library));
    QFile saved(LILibraryFile::libraryFilePath(folder));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bytes);
    LIMediaXMLPrivate::setLibraryFileThreadCount(0);
}

// The ASIN count and the categories of a library read in runs come from what the reading
// gathered beside making the items: they are what walks over the loaded items give, on one
// thread and on several.
TEST_F(LibraryRoundTrip, LoadedCategoriesAndAsinCountAreThoseOfTheItems)
{

    // Every kind; some not owned; ASINs shared by several items or none; creation times out of
    // file order with ties; one old item and a few new ones in lookup.
    std::vector<std::shared_ptr<LIMedia>> items;
    for (int i = 0; i < 3000; ++i) {
        std::shared_ptr<LIMedia> item = itemOfKind(i % 5);
        item->setIdentifier(platform::Uuid::create());
        item->takeStoredValueForKey(platform::Value(hostile(QString::number(i))), QStringLiteral("title"));
        item->takeStoredValueForKey(platform::Value(i % 7 == 3), QStringLiteral("isNotOwned"));
        if (i % 4 != 0)
            item->takeStoredValueForKey(platform::Value(QStringLiteral("B00%1").arg(i % 450)), QStringLiteral("asin"));
        // Unknown items are always in lookup: they are the newest.
        const double age = i % 5 == 4 ? 3000 + i : (i * 7919) % 2000;
        item->takeStoredValueForKey(platform::Value(800000000.0 + age), QStringLiteral("creationTime"));
        item->takeStoredValueForKey(platform::Value(0), QStringLiteral("state"));
        if (i == 1700 || i % 997 == 500)
            item->takeStoredValueForKey(platform::Value(21), QStringLiteral("state"));
        items.push_back(item);
    }
    // The items in lookup make Recent Imports reach back into the library.
    items[1700]->takeStoredValueForKey(platform::Value(800000000.0 + 150.0), QStringLiteral("creationTime"));
    LIMediaXMLPrivate::setLibraryFileThreadCount(1);
    ASSERT_TRUE(
        LILibraryFile::writeLibraryFile(folder, LILibraryFile::xmlData(platform::Uuid::create(), items, {}, {})));

    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        LIMediaXMLPrivate::setLibraryFileThreadCount(threads);
        LILibrary::flushSharedLibraryReference();
        auto library = LILibrary::initFromPath(folder, std::make_shared<platform::UndoManager>());
        ASSERT_TRUE(library);
        ASSERT_EQ(library->items().size(), items.size());

        ASSERT_EQ(library->categories().size(), 5u);
        for (const auto &category : library->categories())
            EXPECT_EQ(category->items(), category->refreshedItems()) << category->className().toStdString();
        EXPECT_EQ(library->categories()[0]->items().size(), 514u);  // books: 600, less the 86 not owned
        const qsizetype recent = qsizetype(library->incomingCategory()->items().size());
        EXPECT_GT(recent, LIIncomingCategory::RecentCount);
        EXPECT_LT(recent, qsizetype(items.size()));

        QHash<QString, unsigned> counts;
        for (const auto &item : library->items())
            if (const QString asin = item->valueForKey(QStringLiteral("asin")).toString(); !asin.isEmpty())
                ++counts[asin];
        EXPECT_EQ(library->asins()->count(), 450);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            EXPECT_EQ(library->asins()->countForObject(it.key()), it.value()) << it.key().toStdString();
        library.reset();
    }
    LIMediaXMLPrivate::setLibraryFileThreadCount(0);
}
