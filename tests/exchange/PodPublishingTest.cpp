/*
 * Checks how library items become note files on mounted iPods. A StaticVolumeMonitor stands in for
 * the system's, so mount() and unmount() act as plugging in and out, while publishOn() sets the
 * preference that switches publishing. Both make the library gain or lose LIPodCategory entries.
 * The notes of an entry land below the Notes folder of its volume, and a link file at the volume's
 * root holds the library's UUID. The tests compare the categories with the files on the volume;
 * note text and name cleaning are also called directly.
 */
#include "exchange/LIPodCategory.h"

#include "../model/LibraryTestFixture.h"

#include "model/LIUnknownMedia.h"
#include "model/LIUserCategory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/VolumeMonitor.h"
#include "support/FakePresenter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

using platform::Value;

namespace {

// The ASSERT leaves this helper alone: the failure is recorded, but the calling test carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below folder, relative to it, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // QDir::Hidden brings in names with a leading dot, such as the link file. The iterator
    // promises no order, hence the sort.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

class PodPublishingTest : public LibraryTest {
protected:
    void SetUp() override
    {
        // The monitor is swapped before the library opens, so no real volume of the machine is
        // seen. The earlier one is kept for TearDown(), which puts it back after the library is
        // gone and before the member monitor is destroyed.
        previous = platform::VolumeMonitor::setShared(&monitor);
        LibraryTest::SetUp();
        LIPodPublishing::install();
    }
    void TearDown() override
    {
        LibraryTest::TearDown();
        platform::VolumeMonitor::setShared(previous);
    }
    // A volume folder that looks like an iPod (or a shuffle).
    QString makeIPod(const QString &name, bool shuffle = false, const QByteArray *link = nullptr)
    {
        const QString path = vltest::testHome() + QStringLiteral("/volumes/") + name;
        QDir().mkpath(path + QStringLiteral("/iPod_Control/iTunes"));
        if (shuffle)
            writeFile(path + QStringLiteral("/iPod_Control/iTunes/iTunesShuffle"), "x");
        // A null pointer means no link file, whereas a pointer to an empty array makes an empty
        // one. LinksToOtherLibrariesAskOnce needs the second case.
        if (link)
            writeFile(path + QStringLiteral("/.VellowickLibraryID"), *link);
        // Mounting comes last, because with publishing on the volume is examined at once and its
        // folders must already be there.
        monitor.mount({path, name, {}, true, true, true});
        return path;
    }
    std::vector<std::shared_ptr<LIPodCategory>> entries() const
    {
        // Keeps the order of the library's categories, so entries()[0] is the iPod that stands
        // first among them.
        std::vector<std::shared_ptr<LIPodCategory>> out;
        for (const auto &c : library->categories())
            if (auto e = std::dynamic_pointer_cast<LIPodCategory>(c))
                out.push_back(e);
        return out;
    }
    // The library re-scans when the setting changes.
    void publishOn(bool on)
    {
        // Setting the preference is enough; the tests read entries() right after it, without
        // running the main loop.
        platform::UserDefaults::standard().setBool(on, QStringLiteral("LIPublishToIPodPreference"));
    }

    platform::StaticVolumeMonitor monitor;
    platform::VolumeMonitor *previous = nullptr;
};

}  // namespace

TEST_F(PodPublishingTest, NotesFoldersNamesAndTheLinkFile)
{
    const QString ipod = makeIPod(QStringLiteral("Pod"));
    makeIPod(QStringLiteral("Shuffle"), true);
    auto live = makeItem<LIBook>(QStringLiteral("AC/DC: Live"));
    auto other = makeItem<LIBook>(QStringLiteral("Other"));
    auto untitled = makeItem<LIBook>();
    pass([&] { library->addItemsFromArray({live, other, untitled}); });
    auto summer = std::make_shared<LIUserCategory>();
    summer->setNameAndCount(Value("Summer"));
    auto hostile = std::make_shared<LIUserCategory>();
    // Used as a path, this name would climb out of the notes folder.
    hostile->setNameAndCount(Value("../../escape"));
    pass([&] {
        library->insertObjectInCategoriesAtIndex(summer, library->categories().size());
        library->insertObjectInCategoriesAtIndex(hostile, library->categories().size());
        for (const auto &item : {live, other, untitled})
            summer->addMedium(item);
        hostile->addMedium(other);
    });

    publishOn(true);
    // The shuffle gets no entry; the iPod's stands after the fixed categories.
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(library->categories()[library->fixedCategoryCount()], entries()[0]);
    EXPECT_FALSE(entries()[0]->isEditable());

    const QString notes = ipod + QStringLiteral("/Notes/Vellowick Library");
    const QStringList files = filesBelow(notes);
    // The folder name carries the item count. Slash and colon each turn into a dash, so "AC/DC:
    // Live" is filed as "AC-DC- Live".
    EXPECT_TRUE(files.contains(QStringLiteral("Books (3)/AC-DC- Live"))) << files.join(u',').toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("Other Shelves/Summer (3)/AC-DC- Live")));
    // The item without a title still gets a note, under the name that cleanedName() gives for
    // empty text.
    EXPECT_TRUE(files.contains(QStringLiteral("Other Shelves/Summer (3)/empty")));
    // The dots stay but both slashes become dashes, which leaves a single folder name that leads
    // nowhere else.
    EXPECT_TRUE(files.contains(QStringLiteral("Other Shelves/..-..-escape (1)/Other")));
    // Nothing outside the notes folder but the link file and the volume's own folders.
    EXPECT_EQ(filesBelow(ipod).filter(QStringLiteral("Notes/")).size(), files.size());
    EXPECT_EQ(readAll(ipod + QStringLiteral("/.VellowickLibraryID")), library->uuid().toString().toUtf8());
    // Cleaning applies to the file name; the text inside keeps the title as the user wrote it.
    EXPECT_TRUE(readAll(notes + QStringLiteral("/Books (3)/AC-DC- Live")).startsWith("AC/DC: Live\n"));

    // Turning publishing off removes the entry and the notes.
    publishOn(false);
    EXPECT_TRUE(entries().empty());
    EXPECT_FALSE(QFileInfo::exists(notes));
}

TEST_F(PodPublishingTest, EntriesComeAndGoOutsideTheUndoAndTheSaveTimers)
{
    publishOn(true);
    auto one = makeItem<LIBook>(QStringLiteral("One"));
    pass([&] { library->addItemsFromArray({one}); });
    // Saving first clears the unsaved state, so a dirty library or a change notification further
    // down could come from the iPod entries alone.
    ASSERT_TRUE(library->writeData());
    int changes = 0;
    const auto counting = platform::NotificationCenter::defaultCenter().addObserver(
        LILibrary::LILibraryDidChange, library.get(), [&](const platform::Notification &) { ++changes; });

    // Plugging an iPod in and out, and a re-scan, leave the user's last step on top of the undo.
    const QString path = makeIPod(QStringLiteral("Pod"));
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0]->library(), library.get());
    publishOn(false);
    publishOn(true);
    ASSERT_EQ(entries().size(), 1u);
    // Holding the entry lets its library() be asked after unmounting, when the library has let go
    // of it.
    const auto entry = entries()[0];
    monitor.unmount(path);
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(entry->library(), nullptr);
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Add Item"));
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(library->isDirty());
    // One undo takes back the add, and nothing is left to undo: the mounts and scans registered no
    // step of their own.
    undo->undo();
    EXPECT_TRUE(library->items().empty());
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(PodPublishingTest, LinksToOtherLibrariesAskOnce)
{
    auto one = makeItem<LIBook>(QStringLiteral("One"));
    pass([&] { library->addItemsFromArray({one}); });
    const QByteArray foreign("11111111-2222-4333-8444-555555555555");
    // An empty link file counts as no link, so this iPod is published without a question.
    const QByteArray empty;
    makeIPod(QStringLiteral("Empty"), false, &empty);
    const QString keep = makeIPod(QStringLiteral("Keep"), false, &foreign);
    // The answer is set up before publishing is switched on, because the question comes up during
    // that scan.
    vltest::fakePresenter().answerAlert(QStringLiteral("Keep Link"));
    publishOn(true);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0]->name(), QStringLiteral("Empty"));
    EXPECT_EQ(
        vltest::fakePresenter().lastCall().title,
        QStringLiteral("The iPod \"Keep\" is already linked to a different library.  Do you want to re-link it to "
                       "this library?"));
    // Keeping the link leaves the iPod untouched: the foreign UUID stays, and not even a Notes
    // folder is made.
    EXPECT_EQ(readAll(keep + QStringLiteral("/.VellowickLibraryID")), foreign);
    EXPECT_FALSE(QFileInfo::exists(keep + QStringLiteral("/Notes")));

    // A new mount asks again; "Change Link" publishes and re-links.
    monitor.unmount(keep);
    vltest::fakePresenter().answerAlert(QStringLiteral("Change Link"));
    monitor.mount({keep, QStringLiteral("Keep"), {}, true, true, true});
    ASSERT_EQ(entries().size(), 2u);
    // The iPod mounted last stands before "Empty", which was already there.
    EXPECT_EQ(entries()[0]->iPodPath(), keep);
    EXPECT_EQ(readAll(keep + QStringLiteral("/.VellowickLibraryID")), library->uuid().toString().toUtf8());
    EXPECT_TRUE(QFileInfo(keep + QStringLiteral("/Notes/Vellowick Library/Books (1)/One")).isFile());
    // Asked at most once per entry.
    EXPECT_TRUE(entries()[0]->allowedToSync());
    // Every save that runs publishes again.
    const QString note = keep + QStringLiteral("/Notes/Vellowick Library/Books (1)/One");
    // Removed so that its return can only be the work of the save that follows.
    QFile::remove(note);
    library->writeData();
    EXPECT_TRUE(QFileInfo(note).isFile());
    monitor.unmount(keep);
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(PodPublishingTest, NoteTextLinesAndBlankLines)
{
    auto book = makeItem<LIBook>(QStringLiteral("Title"));
    book->takeStoredValueForKey(Value("Writer"), QStringLiteral("author"));
    book->takeStoredValueForKey(Value(0), QStringLiteral("pages"));
    book->takeStoredValueForKey(Value("Shelf 2"), QStringLiteral("location"));
    const QString text = LIPodPublishing::noteText(*book);
    // Title on its own line; labels capitalized; no empty or zero values; never three line feeds.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Title\nAuthor: Writer\n\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("\n\n\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("Pages")));
    EXPECT_TRUE(text.contains(QStringLiteral("Location: Shelf 2\n")));
    // Null, not just empty: this kind has no note at all.
    EXPECT_TRUE(LIPodPublishing::noteText(*makeItem<LIUnknownMedia>(QStringLiteral("x"))).isNull());

    struct Case {
        const char *name, *cleaned;
    };
    // Each character that can't stand in a file name becomes one dash, so the five at the end of
    // the second name give five dashes; a tab counts as one too. "." and ".." would name the
    // folder itself and its parent and are replaced as a whole.
    for (const Case &c : {Case{"AC/DC: Live", "AC-DC- Live"}, Case{"a\\b*c?\"<>|", "a-b-c-----"}, Case{".", "empty"},
                          Case{"..", "empty"}, Case{"", "empty"}, Case{"tab\there", "tab-here"}})
        EXPECT_EQ(LIPodPublishing::cleanedName(QString::fromLatin1(c.name)), QString::fromLatin1(c.cleaned)) << c.name;
}

#include "support/LoanFixture.h"

namespace {
class PodNoteLoanTest : public LoanFixture {};
}  // namespace

TEST_F(PodNoteLoanTest, ALentItemsNoteEndsWithABlankLineAndTheLoan)
{
    auto book = item<LIBook>(QStringLiteral("Lent"));
    lend(book, "lee");
    const QString text = LIPodPublishing::noteText(*book);
    // The search stops before the due date, whose value depends on the day of the loan.
    const qsizetype lent = text.indexOf(QStringLiteral("Lent To: Lee Borrower\nDue On: "));
    // indexOf() gives -1 when the text is missing; stopping here keeps the look at the two
    // characters before it meaningful.
    ASSERT_GT(lent, 0) << text.toStdString();
    EXPECT_EQ(text.mid(lent - 2, 2), QStringLiteral("\n\n"));
    EXPECT_FALSE(text.contains(QStringLiteral("\n\n\n")));
    EXPECT_TRUE(text.endsWith(u'\n'));
}
