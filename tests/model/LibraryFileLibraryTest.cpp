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
#include "support/LogCapture.h"
#include "support/TestHooks.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // The categories are set up once the items are in: the movie kind and Recent Imports.
    EXPECT_TRUE(library->categories()[0]->items().empty());
    EXPECT_EQ(library->categories()[1]->items(), library->items());
    EXPECT_EQ(library->categories()[4]->items(), library->items());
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

// Regression, issue 10: a library file that exists but cannot be read (mode 0200 as a user other
// than root) is a damaged library, and the next save keeps it before writing a new one. The load
// runs in a child process under another user id when the test runs as root.
TEST_F(LibraryFileLibraryTest, UnreadableFileIsDamagedAndKeptBeforeTheNextSave)
{
    std::vector<std::shared_ptr<LIMedia>> items;
    for (int i = 0; i < 50; ++i) {
        auto book = std::make_shared<LIBook>();
        book->setIdentifier(Uuid::create());
        book->takeStoredValueForKey(Value(QStringLiteral("Book %1").arg(i)), QStringLiteral("title"));
        items.push_back(book);
    }
    const QByteArray original = LILibraryFile::xmlData(Uuid::create(), items, {}, {});
    ASSERT_TRUE(writeAll(libraryFile(), original));
    ASSERT_EQ(::chmod(QFile::encodeName(libraryFile()).constData(), 0200), 0);

    constexpr uid_t nobody = 65534;
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        const QString home = vltest::testHome();
        if (::lchown(QFile::encodeName(home).constData(), nobody, nobody) != 0)
            GTEST_SKIP() << "cannot hand the test's home to another user here";
        QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), nobody, nobody), 0);
    }

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        QStringList failures;
        auto check = [&](bool ok, const char *what) {
            if (!ok)
                failures << QString::fromLatin1(what);
        };
        if (asRoot && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(3);  // no other user to be here
        check(!QFile(libraryFile()).open(QIODevice::ReadOnly), "the file is unreadable");
        vltest::clearCapturedLog();
        QStringList messages;
        LILibraryFile::setCorruptLibraryPrompt([&](const LICorruptLibraryAlert &alert) {
            messages << alert.message;
            return 1;  // Continue with Corrupt Data
        });
        make();
        check(messages.size() == 1, "the corrupt-library alert is asked once");
        check(!messages.isEmpty() &&
                  messages[0].contains(QStringLiteral("Program reports error: The library file could not be read")),
              "the alert gives the reason");
        check(vltest::capturedLogContains(QStringLiteral("Could not back up the library file")),
              "the failed backup is logged");
        check(library->items().empty() && !library->isDirty(), "opens empty and clean");
        library->addItemsFromArray({std::make_shared<LIBook>()});
        check(library->writeData(), "the next save writes");
        const QByteArray text = failures.join(QLatin1Char('\n')).toUtf8();
        (void)!::write(report[1], text.constData(), size_t(text.size()));
        ::_exit(0);
    }
    ::close(report[1]);
    QByteArray failures;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        failures.append(buffer, n);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "cannot change to another user id here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(failures.isEmpty()) << failures.toStdString();

    // The 50 items are still somewhere, byte for byte, and the library file holds the new one.
    int kept = 0;
    for (const QString &dir : {folder, paths::desktopFolder()}) {
        for (const QString &name : QDir(dir).entryList(QDir::Files)) {
            const QString path = QDir(dir).filePath(name);
            ::chmod(QFile::encodeName(path).constData(), 0600);
            if (readAll(path) == original)
                ++kept;
        }
    }
    EXPECT_EQ(kept, 1);
    qsizetype counted = 0;
    EXPECT_TRUE(LILibraryFile::verifyItemCount(readAll(libraryFile()), 1, &counted));
}
