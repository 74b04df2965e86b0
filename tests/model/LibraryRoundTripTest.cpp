// A whole library through its own save and a fresh load: every kind with a sample of every value
// type, hostile text in every text field, styled descriptions and downloaded results.

#include "ItemFakes.h"
#include "ItemSamples.h"

#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LILibraryFile.h"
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

}  // namespace

TEST(LibraryRoundTrip, EveryKindAndValueTypeWithResultsSurvivesSaveAndLoad)
{
    LIMedia::initializeAllKinds();
    FakeMetadataQueue queue;
    FakeCoverStore covers;
    LIMediaServices::setMetadataQueue(&queue);
    LIMediaServices::setCoverStore(&covers);
    LILibraryFile::setTerminateHandler([] {});
    const QString folder = platform::paths::libraryFolder();
    QDir().mkpath(folder);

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
    LILibraryFile::setTerminateHandler({});
    LIMediaServices::setMetadataQueue(nullptr);
    LIMediaServices::setCoverStore(nullptr);
}
