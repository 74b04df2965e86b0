// The library document's life cycle: spoken titles on the clock, selection keeping, empty
// items, the insert rule, the class-change pair, the library's replacement and closing.

#include "DocumentFixture.h"

#include "model/LIUnknownMedia.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FakeMedia.h"

#include <QFile>

#include <algorithm>

using platform::Value;

namespace {

// Counts how often the commands are set.
class CountingRecognizer : public vltest::FakeSpeechRecognizer {
public:
    explicit CountingRecognizer(int *count) : m_count(count) {}
    // The counter lives in the test, not here, so the count carries on when the document drops one
    // recognizer and another is made. The call is passed on to the fake, whose commandList the
    // tests read.
    void setCommands(const QStringList &commands) override
    {
        ++*m_count;
        FakeSpeechRecognizer::setCommands(commands);
    }

private:
    // Not owned. It points into the fixture, which has to outlive the recognizer.
    int *m_count;
};

class LibraryDocumentTest : public DocumentFixture {
protected:
    // The preference and the factory are in place before the base set-up runs, so a recognizer
    // asked for during that set-up or later is the counting one. Installed afterwards, the factory
    // would miss any made early and rebuilds would start too low.
    void SetUp() override
    {
        platform::UserDefaults::standard().setBool(false, QStringLiteral("LISpeechRecognitionOffPreference"));
        // setFactory hands back the factory it replaces, which is kept for TearDown. The lambda
        // captures this, so it must not stay installed after the test object is gone.
        previousFactory = platform::SpeechRecognizer::setFactory([this] {
            auto r = std::make_unique<CountingRecognizer>(&rebuilds);
            // The plain pointer is taken before ownership leaves with the returned unique_ptr.
            recognizer = r.get();
            return r;
        });
        DocumentFixture::SetUp();
    }
    // The reverse of SetUp: the base takes its things down while this factory is still installed,
    // then the earlier factory comes back, so no later test calls into a destroyed fixture.
    void TearDown() override
    {
        DocumentFixture::TearDown();
        platform::SpeechRecognizer::setFactory(previousFactory);
    }

    // Counts calls of setCommands over every recognizer the factory made, which is how the tests
    // see a rebuild of the spoken titles.
    int rebuilds = 0;
    // Borrowed from whoever holds the unique_ptr. It is not cleared when the recognizer is
    // released, so a test must not use it after turning recognition off.
    CountingRecognizer *recognizer = nullptr;
    platform::SpeechRecognizer::Factory previousFactory;
};

// A music player's entry of the source list, as the publishing code names its class.
class TestPodCategory : public LICategory {
    VQ_OBJECT(TestPodCategory, LICategory, platform::ClassDescriptor)
public:
    QString name() const override { return QStringLiteral("Player"); }
};

// Posts one half of the class-change pair, with the item both as the sender and under "medium" in
// the dictionary. Observers run inside post, so an exception thrown by one reaches the caller; the
// mismatch check further down relies on that.
void postClassChange(const QString &name, const std::shared_ptr<LIMedia> &item)
{
    platform::Dictionary info;
    info.set(QStringLiteral("medium"), Value(item));
    platform::NotificationCenter::defaultCenter().post(name, item.get(), info);
}

}  // namespace

VQ_DEFINE_CLASS_NAMED(TestPodCategory, "LIPodCategory")

TEST_F(LibraryDocumentTest, APlayerEntryShowsNoSelectableItemsAndNoListMode)
{
    // List mode is switched on first, so that a false answer while the player is shown comes from
    // the player entry and not from the preference.
    platform::UserDefaults::standard().setBool(true, QStringLiteral("LIItemsUseListModePreference"));
    auto track = item(QStringLiteral("Track"));
    auto pod = LICategory::create<TestPodCategory>(library);
    pod->setItems({track});
    library->insertObjectInCategoriesAtIndex(pod, library->categories().size());
    select({books()});
    ASSERT_EQ(selectedTitles(), QStringList{"Track"});
    EXPECT_TRUE(document->itemsUseListMode());

    int listModeAnnouncements = 0;
    platform::Observation watch = platform::observe(*document, QStringLiteral("itemsUseListMode"), {},
                                                    [&](const platform::Change &) { ++listModeAnnouncements; });
    // The player holds the same track that Books shows. The shown titles therefore stay equal over
    // the switch, and just the selection and the mode can differ.
    select({pod});
    EXPECT_TRUE(document->isShowingIPodCategory());
    EXPECT_FALSE(document->itemsUseListMode());
    EXPECT_EQ(listModeAnnouncements, 1);
    EXPECT_EQ(shownTitles(), QStringList{"Track"});
    EXPECT_TRUE(document->selectedItems().empty());
    EXPECT_FALSE(document->canSelectItemAtIndex(0));
    // Going straight to the array controller must not get round the rule either: index 0 exists,
    // yet nothing becomes selected.
    document->itemsSearchingArrayController()->setSelectionIndex(0);
    EXPECT_TRUE(document->selectedItems().empty());
    EXPECT_FALSE(document->canInsertNewItemInCurrentCategory());

    select({books()});
    EXPECT_FALSE(document->isShowingIPodCategory());
    EXPECT_TRUE(document->itemsUseListMode());
    // One announcement for leaving list mode and one for coming back, so the count goes from 1 to
    // 2.
    EXPECT_EQ(listModeAnnouncements, 2);
}

TEST_F(LibraryDocumentTest, SpokenTitlesAreSetUpAfterTwoSecondsAndOnceAfterAChangeStorm)
{
    platform::RunLoop &loop = platform::RunLoop::main();
    // 1.9 s is still short of the two seconds; the next 0.2 s brings the clock to 2.1 s and past
    // them.
    loop.advance(1.9);
    EXPECT_EQ(rebuilds, 0);
    loop.advance(0.2);
    ASSERT_EQ(rebuilds, 1);
    ASSERT_TRUE(recognizer);
    EXPECT_TRUE(recognizer->listening);
    EXPECT_TRUE(recognizer->foregroundOnly);
    // The library is empty at this point, so the first set-up gives the recognizer an empty list
    // instead of skipping the call.
    EXPECT_TRUE(recognizer->commandList.isEmpty());
    item(QStringLiteral("First Title"));
    loop.advance(6.1);
    ASSERT_EQ(rebuilds, 2);
    EXPECT_EQ(recognizer->commandList, QStringList{"First Title"});

    // Three hundred changes within a second: one rebuild, 6.0 s after the last.
    for (int i = 0; i < 300; ++i) {
        // Each step moves the clock by 1/300 s, one second for the whole loop. Every change comes
        // well within 6 s of the one before and puts the rebuild off again.
        item(QStringLiteral("Storm %1").arg(i));
        loop.advance(1.0 / 300);
    }
    // The loop's last step already added 1/300 s after the last change, so this stands at about
    // 5.903 s, just before the rebuild. The next 0.2 s carries it to about 6.103 s.
    loop.advance(5.9);
    EXPECT_EQ(rebuilds, 2);
    loop.advance(0.2);
    EXPECT_EQ(rebuilds, 3);
    // The 300 storm titles and "First Title" from before them.
    EXPECT_EQ(recognizer->commandList.size(), 301);

    // A heard title shows its items; equal titles are not merged.
    auto twin = item(QStringLiteral("First Title"));
    loop.advance(6.1);
    EXPECT_EQ(recognizer->commandList.count(QStringLiteral("First Title")), 2);
    // Movies is selected first so that the two books are out of sight, and hearing the title has
    // to bring them up.
    select({movies()});
    ASSERT_TRUE(recognizer->hear(QStringLiteral("First Title")));
    EXPECT_EQ(selectedTitles(), (QStringList{"First Title", "First Title"}));

    // Turning recognition off releases the recognizer.
    platform::UserDefaults::standard().setBool(true, QStringLiteral("LISpeechRecognitionOffPreference"));
    EXPECT_EQ(document->speechRecognizer(), nullptr);
}

TEST_F(LibraryDocumentTest, AShelfRemembersItsSelectedItemsAcrossSwitches)
{
    auto a = item(QStringLiteral("A")), b = item(QStringLiteral("B")), c = item(QStringLiteral("C"));
    auto s = shelf(QStringLiteral("Favourites"));
    vltest::inPass([&] {
        s->addMedium(a);
        s->addMedium(b);
        s->addMedium(c);
    });
    select({s});
    auto shown = document->itemsSearchingArrayController();
    // B and C are chosen rather than A, because A alone could also come from falling back to the
    // first shown item.
    shown->setSelectedObjects({Value(b), Value(c)});
    select({movies()});
    select({s});
    QStringList titles = selectedTitles();
    // Sorted so that the check does not depend on the order in which the shelf shows its items.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"B", "C"}));

    // None of the remembered items shown any more: the first shown item.
    vltest::inPass([&] { library->removeObjectsFromItemsInArray({b, c}); });
    select({movies()});
    select({s});
    EXPECT_EQ(selectedTitles(), QStringList{"A"});
}

TEST_F(LibraryDocumentTest, AnEmptyItemLeavesWhenACategoryWithoutItIsSelected)
{
    auto empty = std::make_shared<LIBook>();
    empty->setState(0);
    vltest::inPass([&] { library->addItemsFromArray({empty}); });
    // Without a title the book counts as empty. If it did not, the removal expected below would
    // have nothing to act on.
    ASSERT_TRUE(empty->isEmpty());
    select({books()});
    // Runs what the selection queued before the items are counted, so that a removal put off to a
    // later pass could not go unnoticed.
    platform::RunLoop::main().runPending();
    EXPECT_EQ(library->items().size(), 1u);  // its own category is shown

    select({movies()});
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(library->items().empty());

    // Among many items (looked through in parts), an empty one at the end is found as well.
    std::vector<std::shared_ptr<LIMedia>> many;
    for (int i = 0; i < 9000; ++i) {
        auto book = std::make_shared<LIBook>();
        book->setState(0);
        // A title is enough to make a book not empty, so these 9000 have to stay.
        book->setValue(Value(QStringLiteral("Title %1").arg(i)), QStringLiteral("title"), false);
        many.push_back(std::move(book));
    }
    auto last = std::make_shared<LIBook>();
    last->setState(0);
    many.push_back(last);
    vltest::inPass([&] { library->addItemsFromArray(many); });
    // Books is selected before Movies, so that the second selection really leaves the category
    // that holds the empty item.
    select({books()});
    platform::RunLoop::main().runPending();
    select({movies()});
    platform::RunLoop::main().runPending();
    EXPECT_EQ(library->items().size(), 9000u);
    // The count alone would also be right if a titled book had gone in place of the empty one, so
    // the item itself is looked for by its pointer.
    EXPECT_TRUE(
        std::none_of(library->items().begin(), library->items().end(), [&](const auto &item) { return item == last; }));
}

TEST_F(LibraryDocumentTest, CanInsertFollowsTheSelectedCategoriesKindsAndAnswers)
{
    auto s = shelf(QStringLiteral("Shelf"));
    // The rows run one after another on the same document, and each selection differs from the one
    // before it, so each has to be announced. Two of the fixed kinds together give false, while a
    // shelf next to Books or Recent Imports does not get in the way.
    struct Case {
        const char *what;
        std::vector<std::shared_ptr<LICategory>> selection;
        bool expected;
    } cases[] = {
        {"Recent Imports and a shelf", {incoming(), s}, true},
        {"books and movies", {books(), movies()}, false},
        {"books and a shelf", {books(), s}, true},
        {"books", {books()}, true},
    };
    int announced = 0;
    platform::Observation watch = platform::observe(*document, QStringLiteral("canInsertNewItemInCurrentCategory"), {},
                                                    [&](const platform::Change &) { ++announced; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        platform::ValueArray values;
        for (const auto &cat : c.selection)
            values.push_back(Value(cat));
        // Compared with "greater than" because one selection may be announced more than once; what
        // matters is that observers hear of it at all.
        const int before = announced;
        document->categoriesArrayController()->setSelectedObjects(values);
        EXPECT_GT(announced, before);
        EXPECT_EQ(document->canInsertNewItemInCurrentCategory(), c.expected);
    }

    // No category selected (a borrower is shown): NO.
    std::shared_ptr<LIBorrowingUser> lee = library->makeBorrowerForPerson(QStringLiteral("lee"));
    ASSERT_TRUE(lee);
    vltest::inPass([&] { library->insertObjectInBorrowersAtIndex(lee, library->borrowers().size()); });
    document->usersArrayController()->setSelectedObjects({Value(lee)});
    // Selecting a borrower empties the categories' selection. This is checked first because the
    // answer below is about having no category selected.
    ASSERT_TRUE(document->categoriesArrayController()->selectionIndexes().isEmpty());
    EXPECT_FALSE(document->canInsertNewItemInCurrentCategory());
}

TEST_F(LibraryDocumentTest, AClassChangeKeepsTheReplacedItemSelectedInRecentImports)
{
    // One scan is enough to show Recent Imports with the new item selected, which is the state the
    // class change starts from.
    vltest::inPass([&] { document->scannerSawString(QStringLiteral("9780000000011")); });
    ASSERT_TRUE(document->isShowingIncomingCategory());
    // A copy of the shared pointer, so the old item stays alive after the library has given it up.
    const auto old = document->selectedItems().at(0);
    postClassChange(LibraryDocument::LIMediumWillChangeClassNotification, old);
    EXPECT_EQ(document->mostRecentlyDownloadedMediumIdentifierString(), old->identifierString());

    auto replacement = std::make_shared<LIBook>();
    // The replacement takes over the identifier. The second notification is matched against the
    // one remembered from the first, so a fresh identifier here would end in the exception tested
    // below.
    replacement->setIdentifier(old->identifier());
    replacement->takeStoredValueForKey(Value(QStringLiteral("Found Book")), QStringLiteral("title"));
    replacement->setState(0);
    vltest::inPass([&] { library->replaceItem(old, replacement); });
    postClassChange(LibraryDocument::LIMediumDidChangeClassNotification, replacement);
    EXPECT_EQ(selectedTitles(), QStringList{"Found Book"});
    EXPECT_TRUE(document->mostRecentlyDownloadedMediumIdentifierString().isEmpty());

    // A pair whose identifiers differ is a program error.
    postClassChange(LibraryDocument::LIMediumWillChangeClassNotification, replacement);
    // A separate item with an identifier of its own, while the document still remembers the
    // replacement's.
    auto stranger = item(QStringLiteral("Stranger"));
    try {
        postClassChange(LibraryDocument::LIMediumDidChangeClassNotification, stranger);
        ADD_FAILURE() << "no assertion";
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.name(), platform::InternalInconsistencyException);
        EXPECT_TRUE(e.reason().contains(QStringLiteral("program error")));
    }
}

TEST_F(LibraryDocumentTest, ResettingTheLibraryClearsUndoAndFollowsTheNewLibrary)
{
    platform::RunLoop &loop = platform::RunLoop::main();
    item(QStringLiteral("Before"));
    ASSERT_TRUE(document->undoManager().canUndo());
    // Ten seconds is longer than the 6 s delay, so the rebuild for "Before" is done and settled
    // cannot move because of it later.
    loop.advance(10);
    const int settled = rebuilds;
    // Written out first, since the new library is expected to come back with "Before" in it.
    ASSERT_TRUE(library->writeData());

    int libraryAnnouncements = 0;
    platform::Observation watch = platform::observe(*document, QStringLiteral("library"), {},
                                                    [&](const platform::Change &) { ++libraryAnnouncements; });
    document->resetLibrary();
    // The fixture's pointer still names the old library and has to be set again before the checks
    // below use it.
    library = document->library();
    EXPECT_EQ(libraryAnnouncements, 1);
    EXPECT_FALSE(document->undoManager().canUndo());
    ASSERT_EQ(library->items().size(), 1u);
    // The source list shows the new library's categories.
    EXPECT_EQ(document->categoriesArrayController()->arrangedObjects().size(), library->categoriesWithMedia().size());

    item(QStringLiteral("After"));
    loop.advance(6.1);
    // The reset and the new item fall into one quiet period, so together they cost a single
    // rebuild, and its list holds the titles of the new library.
    EXPECT_EQ(rebuilds, settled + 1);
    EXPECT_EQ(recognizer->commandList, (QStringList{"Before", "After"}));
}

TEST_F(LibraryDocumentTest, ClosingAsksNothingAndWritesTheLibrary)
{
    item(QStringLiteral("Kept Across Launches"));
    bool answered = false, answer = false;
    // The answer is checked right after the call without moving the clock, so it has to arrive
    // before canCloseDocument returns. The lambda writes to locals by reference, which holds for
    // that reason.
    document->canCloseDocument([&](bool ok) {
        answered = true;
        answer = ok;
    });
    EXPECT_TRUE(answered);
    EXPECT_TRUE(answer);
    EXPECT_FALSE(document->isDocumentEdited());
    // Even a reported change leaves the document unedited, which is why closing has nothing to
    // ask.
    document->updateChangeCount(platform::ChangeType::Done);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(document->displayName(), QStringLiteral("Vellowick Library"));

    document->close();
    // A second close must do no harm to the file that the first one wrote.
    document->close();
    QFile file(LibraryDocument::standardPathToLibraryDatabase() + QStringLiteral("/Library Media Data.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Kept Across Launches"));

    // The next document reads it back.
    document.reset();
    // The shared library is let go after the document and before the next one is made, so that the
    // titles below are read from the file and not found in memory.
    LILibrary::flushSharedLibraryReference();
    document = LibraryDocument::create();
    library = document->library();
    select({books()});
    EXPECT_EQ(shownTitles(), QStringList{"Kept Across Launches"});
}

TEST_F(LibraryDocumentTest, ASearchKeepsTheSelectionAndWideningShowsTheRememberedItemSelectedAgain)
{
    auto lights = item(QStringLiteral("Harbour Lights"));
    auto ladder = item(QStringLiteral("Harbour Ladder"));
    auto winter = item(QStringLiteral("Winter Tide"));
    select({books()});
    auto shown = document->itemsSearchingArrayController();
    // Winter Tide has no "h" in it, so the first searches hide it and the document has to remember
    // it while it is not shown.
    shown->setSelectedObjects({Value(winter)});
    struct Step {
        QString search;
        QStringList selected;
    } steps[] = {
        {QStringLiteral("h"), {}},  // the remembered item is gone: the first shown one
        {QStringLiteral("harbour l"), {}},
        {QStringLiteral("harbour"), {}},
        {QString(), {"Winter Tide"}},  // back, and selected again
        {QStringLiteral("t"), {"Winter Tide"}},
        {QStringLiteral("ti"), {"Winter Tide"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.search.toStdString());
        shown->setSearchString(step.search);
        const QStringList titles = selectedTitles();
        // An empty expectation stands for the fallback: exactly one item is selected, and it is
        // the first one shown. It is compared with shownTitles because the sort decides which
        // harbour that is.
        if (step.selected.isEmpty()) {
            ASSERT_EQ(titles.size(), 1);
            EXPECT_EQ(titles.front(), shownTitles().front());
        } else {
            EXPECT_EQ(titles, step.selected);
        }
    }

    // A choice made while searching is what is remembered from then on (the harbour the
    // search did not select by itself).
    shown->setSearchString(QStringLiteral("harbour"));
    // Takes whichever harbour was not selected automatically, so that its return at the end can
    // come only from the choice made here.
    const QString chosen = selectedTitles() == QStringList{"Harbour Ladder"} ? "Harbour Lights" : "Harbour Ladder";
    shown->setSelectedObjects({Value(chosen == "Harbour Ladder" ? ladder : lights)});
    // "w" hides both harbours and leaves Winter Tide. Clearing the search must then bring back the
    // chosen harbour, not the item that was selected along the way.
    shown->setSearchString(QStringLiteral("w"));
    shown->setSearchString(QString());
    EXPECT_EQ(selectedTitles(), QStringList{chosen});
}
