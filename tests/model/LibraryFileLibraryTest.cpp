// A library made from its folder and saved through the library file: new libraries, the
// immediate save, and the closing clean-up of cover and metadata files.

#include "CorruptLibraryPrompt.h"
#include "FileHelpers.h"
#include "ItemFakes.h"

#include "model/LILibrary.h"
#include "model/LILibraryFile.h"
#include "model/LILibraryFileServices.h"
#include "model/LIUserCategory.h"
#include "platform/foundation/Paths.h"
#include "support/FakePresenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using platform::Uuid;
using platform::Value;
namespace paths = platform::paths;

namespace {

class LibraryFileLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LIMedia::initializeAllKinds();
        LIMediaServices::setMetadataQueue(&queue);
        LIMediaServices::setCoverStore(&covers);
        LILibrary::flushSharedLibraryReference();
        folder = paths::libraryFolder();
        QDir().mkpath(folder);
        QDir().mkpath(paths::desktopFolder());
        LILibraryFile::setTerminateHandler([] {});
        vltest::promptCorruptLibraryThroughFakePresenter();
    }
    void TearDown() override
    {
        library.reset();
        LILibrary::setFatalErrorQuery({});
        LILibraryFile::setTerminateHandler({});
        LILibraryFile::setCorruptLibraryPrompt({});
        LIMediaServices::setMetadataQueue(nullptr);
        LIMediaServices::setCoverStore(nullptr);
    }
    QString libraryFile() const { return LILibraryFile::libraryFilePath(folder); }
    void make() { library = LILibraryFile::initFromPath(folder, undo); }

    std::shared_ptr<platform::UndoManager> undo = std::make_shared<platform::UndoManager>();
    FakeMetadataQueue queue;
    FakeCoverStore covers;
    QString folder;
    std::shared_ptr<LILibrary> library;
};

}  // namespace

TEST_F(LibraryFileLibraryTest, NewLibraryIsWrittenAtOnceWhenNoFileOrAnEmptyOne)
{
    for (const bool emptyFile : {false, true}) {
        SCOPED_TRACE(emptyFile);
        QFile::remove(libraryFile());
        if (emptyFile) {
            ASSERT_TRUE(writeAll(libraryFile(), {}));
        }
        make();
        ASSERT_TRUE(library);
        EXPECT_TRUE(library->uuid().isValid());
        EXPECT_FALSE(library->isDirty());
        const QByteArray bytes = readAll(libraryFile());
        EXPECT_TRUE(bytes.contains(("<library uuid=\"" + library->uuid().toString() + "\" version=\"1\">").toUtf8()));
        EXPECT_TRUE(bytes.contains("<borrowers>"));
        EXPECT_FALSE(undo->canUndo());
        EXPECT_EQ(vltest::fakePresenter().calls().size(), 0u);
        // An empty file is backed up like any other; no file means no backup.
        EXPECT_EQ(QFileInfo::exists(LILibraryFile::backupFilePath(folder)), emptyFile);
        library.reset();
        LILibrary::flushSharedLibraryReference();
    }
}

TEST_F(LibraryFileLibraryTest, FileWithoutIdentityIsNotOverwritten)
{
    const QByteArray bytes = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<library version=\"1\">\n<items>\n"
                             "<book uuid=\"11111111-2222-4333-8444-555555555555\" title=\"Kept\">\n</book>\n</items>\n"
                             "<shelves>\n</shelves>\n<borrowers>\n</borrowers>\n</library>\n";
    ASSERT_TRUE(writeAll(libraryFile(), bytes));
    make();
    EXPECT_TRUE(library->uuid().isValid());
    EXPECT_FALSE(library->isDirty());
    EXPECT_EQ(library->items().size(), 1u);
    EXPECT_EQ(readAll(libraryFile()), bytes);
}

TEST_F(LibraryFileLibraryTest, LoadedLibraryIsCleanWithoutUndoAndSavesBackEqual)
{
    ASSERT_TRUE(writeAll(libraryFile(), readAll(QStringLiteral(VL_FIXTURES_DIR "/model/library/version0.xml"))));
    make();
    EXPECT_EQ(library->uuid().toString(), QStringLiteral("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0"));
    EXPECT_EQ(library->fileVersion(), 1);
    EXPECT_FALSE(library->isDirty());
    EXPECT_FALSE(undo->canUndo());
    ASSERT_EQ(library->items().size(), 1u);
    EXPECT_EQ(library->items()[0]->library(), library.get());
    ASSERT_EQ(library->borrowers().size(), 1u);
    EXPECT_EQ(library->borrowers()[0]->personUniqueID(), QStringLiteral("person-1"));

    // A shelf added and saved comes back after the items, with its members.
    auto shelf = std::make_shared<LIUserCategory>();
    shelf->initWithLibrary(nullptr, {{QStringLiteral("name"), QStringLiteral("Films &amp; more")}});
    shelf->takeItemUUIDs({library->items()[0]->identifier()});
    library->insertObjectInCategoriesAtIndex(shelf, library->categories().size());
    EXPECT_TRUE(library->isDirty());
    EXPECT_TRUE(library->writeData());
    EXPECT_FALSE(library->isDirty());
    const QByteArray saved = readAll(libraryFile());
    EXPECT_TRUE(saved.contains("name=\"Films &amp; more\""));
    EXPECT_TRUE(saved.contains("<loan dueDate=\"07-03-2005\" mediaID=\"11111111-2222-4333-8444-555555555551\" "
                               "reminder=\"-2\">Back soon</loan>\n</borrower>"));

    library.reset();
    LILibrary::flushSharedLibraryReference();
    make();
    ASSERT_EQ(library->categories().size(), 6u);
    const auto *loaded = dynamic_cast<const LIUserCategory *>(library->categories()[5].get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name(), QStringLiteral("Films & more"));
    EXPECT_EQ(loaded->identifier(), shelf->identifier());
    EXPECT_EQ(loaded->itemUUIDs(), shelf->itemUUIDs());
    EXPECT_EQ(readAll(libraryFile()), saved);
}

TEST_F(LibraryFileLibraryTest, ClosingRemovesOnlyFilesOfNoItem)
{
    make();
    auto kept = std::make_shared<LIBook>();
    auto similar = std::make_shared<LIBook>();
    auto gone = Uuid::create().toString();
    similar->setParentMedium(kept.get());
    kept->takeStoredValueForKey(Value(platform::ValueArray{Value(similar)}), QStringLiteral("similarProducts"));
    library->addItemsFromArray({kept});
    const QString k = kept->identifierString(), s = similar->identifierString();

    const QString images = LILibraryFile::imageDirectory(folder);
    const QString metadata = LILibraryFileServices::current().metadataFilesDirectory();
    const QString outside = QDir::homePath() + "/outside.jpg";
    for (const QString &name : {k, s, gone})
        ASSERT_TRUE(writeAll(images + "/Small Covers/" + name, "x"));
    for (const QString &name : {k + ".jpg", s + ".jpg", gone + ".jpg", k})
        ASSERT_TRUE(writeAll(images + "/Plain Covers/" + name, "x"));
    ASSERT_TRUE(writeAll(outside, "outside"));
    ASSERT_TRUE(QDir().mkpath(images + "/Medium Covers"));
    ASSERT_TRUE(QFile::link(outside, images + "/Medium Covers/link"));
    for (const QString &name : {k + ".book", gone + ".book", QStringLiteral("notes.txt"), s + ".book"})
        ASSERT_TRUE(writeAll(metadata + "/" + name, "x"));

    // A failed save deletes nothing.
    LILibrary::setFatalErrorQuery([] { return true; });
    EXPECT_FALSE(LILibraryFile::writeDataForClosing(*library));
    EXPECT_TRUE(QFileInfo::exists(images + "/Small Covers/" + gone));
    LILibrary::setFatalErrorQuery({});

    EXPECT_TRUE(LILibraryFile::writeDataForClosing(*library));
    auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    EXPECT_EQ(paths::sortedEntryNames(images + "/Small Covers"), sorted({k, s}));
    EXPECT_EQ(paths::sortedEntryNames(images + "/Plain Covers"), sorted({k + ".jpg", s + ".jpg"}));
    EXPECT_TRUE(paths::sortedEntryNames(images + "/Medium Covers").isEmpty());
    EXPECT_EQ(readAll(outside), QByteArray("outside"));  // the link went, not its target
    EXPECT_EQ(paths::sortedEntryNames(metadata), QStringList{k + ".book"});
}

TEST_F(LibraryFileLibraryTest, LibraryFromDamagedFileKeepsItsCoversAtClosing)
{
    ASSERT_TRUE(writeAll(libraryFile(), readAll(QStringLiteral(VL_FIXTURES_DIR "/model/library/truncated.xml"))));
    const QString orphan = LILibraryFile::imageDirectory(folder) + "/Small Covers/11111111-2222-4333-8444-555555555552";
    ASSERT_TRUE(writeAll(orphan, "x"));
    ASSERT_TRUE(QDir().mkpath(LILibraryFile::imageDirectory(folder) + "/Plain Covers"));  // no migration
    vltest::fakePresenter().answerAlert(QStringLiteral("Continue with Corrupt Data"));
    make();
    EXPECT_EQ(vltest::fakePresenter().lastCall().title, QStringLiteral("Yikes! Your Library File is Corrupt."));
    EXPECT_TRUE(LILibraryFile::writeDataForClosing(*library));
    EXPECT_TRUE(QFileInfo::exists(orphan));
}
