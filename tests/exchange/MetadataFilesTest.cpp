/*
 * Exercises the one-file-per-item metadata that LIMetadataFiles keeps on disk for the desktop
 * search, along with its thumbnails and its MIME package. The fixture hands a queue to
 * LIMediaServices before the library opens. A change made in pass() puts the item in that queue,
 * and its file appears later: when the main run loop runs, when the application quits or when the
 * library closes. So the tests look at waitingCount() before drain() and at the file system after
 * it. Deletion differs, as it reaches the disk within the pass.
 */
#include "exchange/LIMetadataFiles.h"

#include "../model/LibraryTestFixture.h"

#include "model/LIUnknownMedia.h"
#include "platform/appkit/ApplicationEvents.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

using platform::Value;

namespace {

// A file that can't be opened reads as an empty array, just like an empty file. Where the
// difference matters, the tests ask QFileInfo::exists().
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class MetadataFilesTest : public LibraryTest {
protected:
    void SetUp() override
    {
        // The queue has to be in place before the base class opens the library, because opening it
        // already runs the one-time wipe that TheFolderIsWipedOnceAndNeverThroughALink relies on.
        files = std::make_unique<LIMetadataFiles>();
        files->setMakesThumbnails(false);
        LIMediaServices::setMetadataQueue(files.get());
        LibraryTest::SetUp();
    }
    void TearDown() override
    {
        // LIMediaServices was given a raw pointer, so the library goes first, while the queue
        // behind that pointer still exists.
        LibraryTest::TearDown();
        files.reset();
    }

    // On return the item is in the library and, if its kind has a file, waiting in the queue;
    // nothing is on disk until drain().
    template <class T = LIBook>
    std::shared_ptr<T> addItem(const QString &title)
    {
        auto item = makeItem<T>(title);
        pass([&] { library->addItemsFromArray({item}); });
        return item;
    }
    // Gives the place of the file whether or not it exists, and an empty string for a kind that
    // has none.
    QString pathOf(const LIMedia &item) { return LIMetadataFiles::metadataFilePathInLibrary(item); }
    // One call empties the whole queue, although a timer pass writes a single file: the timers
    // armed by earlier passes run here too.
    void drain() { platform::RunLoop::main().runPending(); }

    std::unique_ptr<LIMetadataFiles> files;
};

}  // namespace

TEST_F(MetadataFilesTest, AFileIsWrittenOncePerPassForManyChanges)
{
    auto book = addItem(QStringLiteral("First"));
    for (int i = 0; i < 5; ++i)
        pass([&] { book->setValueForKey(Value(QStringLiteral("Title %1").arg(i)), QStringLiteral("title")); });
    // The add and the five title changes are six reasons to write, yet the item waits once. The
    // file is made from the item's state at writing time, hence "Title 4", the last one set.
    EXPECT_EQ(files->waitingCount(), 1u);
    EXPECT_FALSE(QFileInfo::exists(pathOf(*book)));
    drain();
    EXPECT_EQ(files->waitingCount(), 0u);

    const QString path = pathOf(*book);
    // The name comes from the identifier and not from the title, so renaming an item keeps its
    // path.
    EXPECT_TRUE(path.endsWith(book->identifierString() + QStringLiteral(".vellowickbook")));
    const QByteArray xml = readAll(path);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<items>"));
    EXPECT_TRUE(xml.contains("Title 4"));
    EXPECT_TRUE(xml.contains(book->identifierString().toLatin1()));
    EXPECT_FALSE(xml.contains("recommendations"));
}

TEST_F(MetadataFilesTest, OneFilePerPassSoEventsRunBetweenThem)
{
    std::vector<std::shared_ptr<LIMedia>> books;
    for (int i = 0; i < 3; ++i)
        books.push_back(makeItem(QStringLiteral("Book %1").arg(i)));
    pass([&] { library->addItemsFromArray(books); });
    ASSERT_EQ(files->waitingCount(), 3u);
    // Each timer pass writes one; the next is armed for the following pass.
    EXPECT_TRUE(files->writeAMetadataFile());
    // The direct call took one of the three; the two left are written by the timer passes in
    // drain().
    EXPECT_EQ(files->waitingCount(), 2u);
    drain();
    EXPECT_EQ(files->waitingCount(), 0u);
    for (const auto &b : books)
        EXPECT_TRUE(QFileInfo::exists(pathOf(*b)));
}

TEST_F(MetadataFilesTest, KindsWithoutFilesAndItemsInLookupWriteNothing)
{
    auto unknown = makeItem<LIUnknownMedia>(QStringLiteral("9780140449136"));
    pass([&] { library->addItemsFromArray({unknown}); });
    auto looking = makeItem(QStringLiteral("Looking"));
    // Set before the item joins the library, so that the add itself already sees the state and has
    // no chance to queue it.
    looking->setState(21);
    pass([&] { library->addItemsFromArray({looking}); });
    drain();
    EXPECT_EQ(files->waitingCount(), 0u);
    EXPECT_TRUE(pathOf(*unknown).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(pathOf(*looking)));

    // A lookup that starts takes a waiting item out of the queue; its file stays as it was.
    auto movie = addItem<LIMovie>(QStringLiteral("Film"));
    drain();
    // The first write must be on disk by now, otherwise the comparison at the end would set one
    // empty array against another.
    const QByteArray before = readAll(pathOf(*movie));
    pass([&] { movie->setValueForKey(Value(QStringLiteral("Film, restored")), QStringLiteral("title")); });
    EXPECT_TRUE(files->isWaiting(*movie));
    movie->unscheduleMetadataWrite();
    EXPECT_FALSE(files->isWaiting(*movie));
    drain();
    EXPECT_EQ(readAll(pathOf(*movie)), before);
}

TEST_F(MetadataFilesTest, DeletingRemovesTheFileAndUndoWritesItAgain)
{
    auto movie = addItem<LIMovie>(QStringLiteral("Gone"));
    drain();
    const QString path = pathOf(*movie);
    ASSERT_TRUE(path.endsWith(QStringLiteral(".vellowickmovie")));
    ASSERT_TRUE(QFileInfo::exists(path));
    pass([&] { library->removeObjectsFromItemsInArray({movie}); });
    // No drain() comes before this check: the file goes with the deletion itself. Undo, in
    // contrast, only queues the item, and the file returns under the same path because the
    // identifier is unchanged.
    EXPECT_FALSE(QFileInfo::exists(path));
    pass([&] { undo->undo(); });
    drain();
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(MetadataFilesTest, QuittingWritesEveryWaitingFile)
{
    std::vector<std::shared_ptr<LIMedia>> books;
    for (int i = 0; i < 200; ++i)
        books.push_back(makeItem(QStringLiteral("Waiting %1").arg(i)));
    pass([&] { library->addItemsFromArray(books); });
    ASSERT_EQ(files->waitingCount(), 200u);
    // The notification is handled before post() returns. Nothing drains the run loop here, so 200
    // files can't come from the one-per-pass timer.
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationWillTerminateNotification);
    EXPECT_EQ(files->waitingCount(), 0u);
    EXPECT_EQ(QDir(LIMetadataFiles::metadataFilesDirectoryPath()).entryList(QDir::Files).size(), 200);
}

TEST_F(MetadataFilesTest, ClosingALibraryWritesItsWaitingFilesKeepsThemAndLeavesNoItemBehind)
{
    auto book = addItem(QStringLiteral("Closing"));
    const QString path = pathOf(*book);
    std::weak_ptr<LIMedia> weak = book;
    // With the test's own reference gone, only the program's objects can keep the item alive,
    // which is what the weak pointer checks at the end.
    book.reset();
    ASSERT_EQ(files->waitingCount(), 1u);
    library->writeDataForClosing();
    EXPECT_EQ(files->waitingCount(), 0u);
    EXPECT_TRUE(QFileInfo::exists(path));
    // The undo step of the add may hold the item as well, so it is dropped before the library.
    undo->removeAllActions();
    library.reset();
    EXPECT_TRUE(weak.expired());
    // The item left because the library went, not because it was deleted: the desktop search
    // keeps finding it until the next start.
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(MetadataFilesTest, SomethingElseInPlaceOfTheFolderIsReplacedWithoutFollowingLinks)
{
    const QString folder = platform::paths::cacheHome() + QStringLiteral("/Metadata/Vellowick Library Items");
    // Makes the parent folder alone, leaving the last part of the path free for the plain file.
    QDir().mkpath(QFileInfo(folder).path());
    {
        QFile plain(folder);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("not a folder");
    }
    // Asking for the path is what repairs the place: the call removes what stands there and
    // creates a real folder.
    EXPECT_EQ(LIMetadataFiles::metadataFilesDirectoryPath(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // A link there to another folder: the link goes, the other folder keeps its file.
    const QString elsewhere = vltest::testHome() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    QFile(elsewhere + QStringLiteral("/keep")).open(QIODevice::WriteOnly);
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    EXPECT_EQ(LIMetadataFiles::metadataFilesDirectoryPath(), folder);
    // QFileInfo::isDir() follows links and would be true for a link to a folder too, so the link
    // itself is asked about.
    EXPECT_FALSE(QFileInfo(folder).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/keep")));
}

TEST_F(MetadataFilesTest, TheFolderIsWipedOnceAndNeverThroughALink)
{
    // Opening the fixture's library did it already.
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(LIMetadataFiles::HasForcedRegistrationKey));
    // With the mark gone, the next prepareMetadataFiles() acts like the first one: it empties the
    // folder and sets the mark again.
    platform::UserDefaults::standard().removeObjectForKey(LIMetadataFiles::HasForcedRegistrationKey);
    const QString folder = LIMetadataFiles::metadataFilesDirectoryPath();
    QFile(folder + QStringLiteral("/stale.vellowickbook")).open(QIODevice::WriteOnly);
    files->prepareMetadataFiles();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/stale.vellowickbook")));
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(LIMetadataFiles::HasForcedRegistrationKey));

    // Once done, never again.
    LIMetadataFiles::metadataFilesDirectoryPath();
    QFile(folder + QStringLiteral("/kept.vellowickbook")).open(QIODevice::WriteOnly);
    files->prepareMetadataFiles();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/kept.vellowickbook")));

    // A link in the folder's place is removed as a link.
    platform::UserDefaults::standard().removeObjectForKey(LIMetadataFiles::HasForcedRegistrationKey);
    const QString elsewhere = vltest::testHome() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    QFile(elsewhere + QStringLiteral("/keep")).open(QIODevice::WriteOnly);
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    files->prepareMetadataFiles();
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/keep")));
}

TEST_F(MetadataFilesTest, ThumbnailOfTheCoverForTheDesktop)
{
    LIMedia::coverImageInitialize();
    files->setMakesThumbnails(true);
    auto book = addItem(QStringLiteral("Pictured"));
    drain();
    const QString path = pathOf(*book);
    const QImage thumbnail(LIMetadataFiles::thumbnailPathForFile(path));
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_LE(std::max(thumbnail.width(), thumbnail.height()), 256);
    // Desktops match a thumbnail to its file through this text entry, so it must hold the fully
    // encoded file URL, with spaces written as %20.
    EXPECT_EQ(thumbnail.text(QStringLiteral("Thumb::URI")), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    // Removing the item takes its picture along.
    pass([&] { library->removeObjectsFromItemsInArray({book}); });
    EXPECT_FALSE(QFileInfo::exists(LIMetadataFiles::thumbnailPathForFile(path)));
}

TEST(MetadataFileTypes, ThePackageIsInstalledWhenMissingOrChangedAndTheDatabaseUpdated)
{
    const QString mime = platform::paths::dataHome() + QStringLiteral("/mime");
    const QString package = mime + QStringLiteral("/packages/vellowick-library.xml");
    EXPECT_TRUE(LIMetadataFiles::installMimePackage());
    ASSERT_TRUE(QFileInfo::exists(package));
    // update-mime-database generates globs2 from the packages, so finding the patterns there
    // proves that the database was rebuilt and not merely that the package was copied.
    const QByteArray globs = readAll(mime + QStringLiteral("/globs2"));
    for (const char *kind : {"book", "movie", "music", "videogame"})
        EXPECT_TRUE(globs.contains(QByteArray("application/x-vellowick-") + kind + ":*.vellowick" + kind)) << kind;
    // Unchanged: nothing is written.
    EXPECT_FALSE(LIMetadataFiles::installMimePackage());
    // Changed by hand: written again.
    {
        QFile f(package);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<mime-info/>");
    }
    EXPECT_TRUE(LIMetadataFiles::installMimePackage());
    EXPECT_TRUE(readAll(package).contains("application/x-vellowick-videogame"));
}
