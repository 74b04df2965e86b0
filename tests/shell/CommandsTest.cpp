// The document's commands: scans and their log, imports, showing items, new items, export,
// the import panel's choices, details windows and the view commands.

#include "DocumentFixture.h"

#include "shell/LIDocumentHooks.h"

#include "model/LIMediaServices.h"
#include "model/LIUnknownMedia.h"
#include "platform/appkit/Document.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FakePresenter.h"
#include "support/TestHooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <sys/stat.h>

using platform::Value;

namespace {

// Records what each item carried when its lookup was started.
class RecordingLookups : public LILookupHooks {
public:
    // A copy of the values at the moment of the start, so later changes to the item do not alter
    // the record.
    struct Start {
        QString code;
        QString countryCode;
        bool batch = false;
    };
    std::vector<Start> started;
    void mediaDidChangeState(LIMedia &media, int) override
    {
        // Only a change to state 21 is recorded as a start; other states are ignored.
        if (media.state() == 21)
            started.push_back({media.valueForKey(QStringLiteral("numericIdentifier")).toString(),
                               media.valueForKey(QStringLiteral("countryCode")).toString(),
                               media.valueForKey(QStringLiteral("batchModeAdditionSoDoNotDoFeedback")).toBool()});
    }
    // Does nothing, as the tests here look only at the state changes.
    void viewWorksOfSingleCreator(LIMedia &, const QString &, const QString &) override {}
};

// Puts the recorder in place of the lookup hooks, so that a command's lookups are recorded, and
// saves the document hooks that single tests replace.
class CommandsTest : public DocumentFixture {
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        previousLookups = LIMediaServices::lookupHooks();
        // The recorder is a member of the fixture, and its address must not stay installed after
        // TearDown.
        LIMediaServices::setLookupHooks(&lookups);
        savedHooks = documentHooks();
    }
    void TearDown() override
    {
        // Many of the hooks set in the tests capture locals by reference, and those are gone once
        // the test body has returned.
        documentHooks() = savedHooks;
        LIMediaServices::setLookupHooks(previousLookups);
        DocumentFixture::TearDown();
    }
    void scan(const QString &code, const QString &country = {})
    {
        vltest::inPass([&] { document->scannerSawString(code, country); });
    }
    // The whole scan log, or an empty array when there is none.
    QByteArray logBytes() const
    {
        QFile f(document->scanLogPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    RecordingLookups lookups;
    LILookupHooks *previousLookups = nullptr;
    LIDocumentHooks savedHooks;
};

}  // namespace

// Five characters are too few and six are enough: "12345" adds no item and nothing to undo, while
// "123456" adds one and starts its lookup.
TEST_F(CommandsTest, ScansAreLoggedShortOnesStopAndRepeatsShowTheFirstItem)
{
    scan(QStringLiteral("12345"));
    EXPECT_TRUE(library->items().empty());
    EXPECT_FALSE(document->undoManager().canUndo());

    scan(QStringLiteral("123456"));
    ASSERT_EQ(library->items().size(), 1u);
    EXPECT_TRUE(document->isShowingIncomingCategory());
    ASSERT_EQ(lookups.started.size(), 1u);
    EXPECT_FALSE(lookups.started[0].batch);

    // Moves away from the incoming category first, so that the repeated scan has to find and
    // select the item itself.
    select({movies()});
    scan(QStringLiteral("123456"));
    EXPECT_EQ(library->items().size(), 1u);
    ASSERT_EQ(document->selectedItems().size(), 1u);
    EXPECT_EQ(document->selectedItems()[0], library->items()[0]);
    // Still one start: a repeated code is not looked up again.
    EXPECT_EQ(lookups.started.size(), 1u);

    // Each scan is logged, whether it was too short, new or a repeat, so three scans give three
    // lines.
    EXPECT_EQ(logBytes(), QByteArray("12345\n123456\n123456\n"));
    QFileInfo info(document->scanLogPath());
    // Neither the group nor others may read or write the log.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

// Adding the item and whatever else the scan changes have to share one step: a single undo empties
// both the library and the undo stack.
TEST_F(CommandsTest, AScanIsOneUndoStepNamedAddScannedItem)
{
    scan(QStringLiteral("9780000000011"));
    ASSERT_EQ(library->items().size(), 1u);
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Add Scanned Item"));
    EXPECT_EQ(document->undoManager().undoCount(), 1);
    document->undoManager().undo();
    EXPECT_TRUE(library->items().empty());
    EXPECT_FALSE(document->undoManager().canUndo());
}

// The recorder reads the country when the lookup starts, so one set afterwards would show up here
// as an empty string.
TEST_F(CommandsTest, AShopCountryIsSetBeforeTheLookupStarts)
{
    scan(QStringLiteral("4006381333931"), QStringLiteral("de"));
    ASSERT_EQ(lookups.started.size(), 1u);
    EXPECT_EQ(lookups.started[0].countryCode, QStringLiteral("de"));
    EXPECT_EQ(lookups.started[0].code, QStringLiteral("4006381333931"));
}

TEST_F(CommandsTest, TheScanLogIsOnlyAppendedToAndKeepsWhatItHeld)
{
    // Bytes that are no text at all stay as they were; the code is added after them.
    const QByteArray old("\xff\xfe\x00garbage without a line end", 28);
    {
        QFile f(document->scanLogPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    scan(QStringLiteral("123456"));
    EXPECT_EQ(logBytes(), old + "123456\n");
}

// Covers the two kinds of import file in turn: text that yields finished items, then codes that
// yield items still to be looked up.
TEST_F(CommandsTest, ImportingSkipsItemsTheLibraryHoldsAndLooksUpHarvestedCodes)
{
    auto held = item(QStringLiteral("Held"));
    // The identifier, not the title, makes the duplicate: "Again" below carries the same one under
    // another title.
    held->setValue(Value(QStringLiteral("B000000001")), QStringLiteral("asin"), false);
    // Builds an item as the text import would deliver it, not yet part of the library.
    auto make = [](const char *title, const char *asin) {
        auto m = std::make_shared<LIBook>();
        m->takeStoredValueForKey(Value(QString::fromUtf8(title)), QStringLiteral("title"));
        m->setValue(Value(QString::fromUtf8(asin)), QStringLiteral("asin"), false);
        m->setState(0);
        return m;
    };
    documentHooks().mediaItemsForTabDelimitedFile = [&](const QString &path) -> std::vector<std::shared_ptr<LIMedia>> {
        if (path == QLatin1String("/text"))
            return {make("Again", "B000000001"), make("New One", "B000000002")};
        return {};
    };
    documentHooks().barcodesInFile = [](const QString &path) {
        return path == QLatin1String("/codes") ? QStringList{"9780000000011", "9780000000028"} : QStringList{};
    };

    vltest::inPass([&] { document->addItemsFromFilesAtPaths({QStringLiteral("/text")}, true, false); });
    // One item held and one new make 2. "Again" was skipped, and with the last argument false no
    // lookup starts.
    EXPECT_EQ(library->items().size(), 2u);
    EXPECT_TRUE(document->isShowingIncomingCategory());
    EXPECT_EQ(selectedTitles(), QStringList{"New One"});
    EXPECT_TRUE(lookups.started.empty());

    // A file of codes: one waiting item per code, looked up without spoken feedback.
    vltest::inPass([&] { document->addItemsFromFilesAtPaths({QStringLiteral("/codes")}); });
    ASSERT_EQ(lookups.started.size(), 2u);
    EXPECT_TRUE(lookups.started[0].batch && lookups.started[1].batch);
    // The two codes add two items to the two already there.
    EXPECT_EQ(library->items().size(), 4u);
    EXPECT_EQ(document->selectedItems().size(), 2u);

    // Neither: nothing.
    vltest::inPass([&] { document->addItemsFromFilesAtPaths({QStringLiteral("/nothing")}); });
    // Both hooks come back empty for this path, so the count stays at 4.
    EXPECT_EQ(library->items().size(), 4u);
}

// The sheet stays open between importText and endSheets. In that time the test can look at the
// real panel and use it as a user would.
TEST_F(CommandsTest, TheImportPanelCarriesItsTwoChoicesThroughThePresenter)
{
    documentHooks().mediaItemsForTabDelimitedFile = [](const QString &) -> std::vector<std::shared_ptr<LIMedia>> {
        auto m = std::make_shared<LIBook>();
        m->takeStoredValueForKey(Value(QStringLiteral("Imported")), QStringLiteral("title"));
        return {m};
    };
    vltest::fakePresenter().answerSheet(QDialog::Accepted);
    document->importText();
    auto calls = vltest::fakePresenter().callsOf(vltest::FakePresenter::Kind::Sheet);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].objectName, QStringLiteral("ImportTextPanel"));
    EXPECT_EQ(calls[0].title, QStringLiteral("Import"));
    // The starting values: existing items are not skipped, and fresh ones are looked up.
    EXPECT_FALSE(document->openPanelSkipExistingItemsDuringImport);
    EXPECT_TRUE(document->openPanelReloadFreshlyImportedItemsFromAmazon);

    // The presenter's record is only a description of the call, so the panel itself is searched
    // for by its object name.
    QFileDialog *panel = nullptr;
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("ImportTextPanel"))
            panel = qobject_cast<QFileDialog *>(w);
    ASSERT_TRUE(panel);
    // A new home has no documents folder: the panel opens at home, not in the working directory.
    EXPECT_EQ(QFileInfo(panel->directory().absolutePath()).canonicalFilePath(),
              QFileInfo(QDir::homePath()).canonicalFilePath());
    auto *reload = panel->findChild<QCheckBox *>(QStringLiteral("openPanelReloadFreshlyImportedItemsFromAmazon"));
    ASSERT_TRUE(reload);
    EXPECT_TRUE(reload->isChecked());
    // click behaves like the user's mouse and emits the clicked signal, which setChecked would not
    // do.
    reload->click();  // the user's choice reaches the document
    EXPECT_FALSE(document->openPanelReloadFreshlyImportedItemsFromAmazon);
    const QString path = vltest::testHome() + QStringLiteral("/list.txt");
    // Creates an empty file for the panel to select; the items themselves come from the hook
    // above.
    QFile(path).open(QIODevice::WriteOnly);
    panel->selectFile(path);
    // Only now is the sheet accepted, and with that the import runs.
    vltest::inPass([] { vltest::fakePresenter().endSheets(); });
    EXPECT_EQ(selectedTitles(), QStringList{"Imported"});
    // The box was unticked above, so the imported item is not looked up.
    EXPECT_TRUE(lookups.started.empty());
}

// Three exports: one that succeeds, one whose writer reports an error and one with no writer at
// all.
TEST_F(CommandsTest, AFailingExportShowsAnAlertNamingTheFile)
{
    item(QStringLiteral("Exported"));
    select({books()});
    std::vector<QString> written;
    documentHooks().exportTabDelimited = [&](const std::vector<std::shared_ptr<LIMedia>> &items, const QString &path) {
        written.push_back(path);
        EXPECT_EQ(items.size(), 1u);
        // An empty string means success, and other text is the error to show to the user.
        return path.endsWith(QLatin1String("ok.txt")) ? QString() : QStringLiteral("Permission denied");
    };
    vltest::fakePresenter().answerSavePanel(QStringLiteral("/tmp/ok.txt"));
    document->exportText();
    vltest::fakePresenter().endSheets();
    auto panels = vltest::fakePresenter().callsOf(vltest::FakePresenter::Kind::SavePanelSheet);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].fileName, QStringLiteral("Library Text Export.txt"));
    EXPECT_EQ(panels[0].title, QStringLiteral("Export Text"));
    // The successful export ends quietly.
    EXPECT_EQ(vltest::fakePresenter().count(vltest::FakePresenter::Kind::AlertSheet), 0);

    vltest::fakePresenter().answerSavePanel(QStringLiteral("/readonly/Library Text Export.txt"));
    vltest::fakePresenter().answerAlert(0);
    document->exportText();
    vltest::fakePresenter().endSheets();
    ASSERT_EQ(written.size(), 2u);
    auto alerts = vltest::fakePresenter().callsOf(vltest::FakePresenter::Kind::AlertSheet);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].title.contains(QStringLiteral("Library Text Export.txt")));
    // The writer's text is passed on unchanged as the alert's message, while the file's name goes
    // into the title.
    EXPECT_EQ(alerts[0].message, QStringLiteral("Permission denied"));

    // No writer installed: not written, and said so.
    documentHooks().exportTabDelimited = nullptr;
    vltest::fakePresenter().answerAlert(0);
    EXPECT_FALSE(document->exportItemsToPath({}, QStringLiteral("/tmp/none.txt")));
    // The count includes the alert of the failed export before it, so this call added one.
    EXPECT_EQ(vltest::fakePresenter().count(vltest::FakePresenter::Kind::AlertSheet), 2);
}

// showItems has to deal with two obstacles: the selected category no longer holds the item, and
// the search text would hide it.
TEST_F(CommandsTest, ShowingAShelfItemFromRecentImportsSelectsTheFirstCategoryHoldingIt)
{
    auto onShelf = item(QStringLiteral("On A Shelf"));
    auto s = shelf(QStringLiteral("Shelf"));
    vltest::inPass([&] { s->addMedium(onShelf); });
    for (int i = 0; i < 30; ++i)  // more than Recent Imports keeps
        item(QStringLiteral("Newer %1").arg(i));
    select({incoming()});
    ASSERT_FALSE(shownTitles().contains(QStringLiteral("On A Shelf")));
    // "On A Shelf" does not match this search, so it could not be shown unless the search were
    // cleared.
    document->itemsSearchingArrayController()->setSearchString(QStringLiteral("newer"));
    document->showItems({onShelf});
    EXPECT_TRUE(document->itemsSearchingArrayController()->searchString().isEmpty());
    ASSERT_EQ(document->selectedCategories().size(), 1u);
    EXPECT_EQ(document->selectedCategories()[0], books());  // before the shelf in the source list
    EXPECT_EQ(selectedTitles(), QStringList{"On A Shelf"});

    // Shown already: the category selection stays.
    select({s});
    document->showItems({onShelf});
    EXPECT_EQ(document->selectedCategories()[0], std::static_pointer_cast<LICategory>(s));
}

// The selected categories decide the kind of the new item: one kind is used, none gives an unknown
// item, and two different kinds give no item at all.
TEST_F(CommandsTest, ANewItemIsOfTheCategorysKindAndJoinsTheShelf)
{
    int editing = 0;
    documentHooks().editTitleField = [&](LibraryDocument &) { ++editing; };
    select({movies()});
    vltest::inPass([&] { document->addNewItem(); });
    ASSERT_EQ(library->items().size(), 1u);
    EXPECT_EQ(library->items()[0]->classObject().className(), QStringLiteral("LIMovie"));
    EXPECT_EQ(document->selectedItems().at(0), library->items()[0]);
    // The title field is opened for editing once, so that the new item can be named at once.
    EXPECT_EQ(editing, 1);

    auto s = shelf(QStringLiteral("Shelf"));
    // Neither of these two categories names a kind, so the item is an unknown one, and it also
    // joins the selected shelf.
    select({incoming(), s});
    vltest::inPass([&] { document->addNewItem(); });
    ASSERT_EQ(library->items().size(), 2u);
    EXPECT_EQ(library->items()[1]->classObject().className(), QStringLiteral("LIUnknownMedia"));
    EXPECT_EQ(s->itemUUIDs().size(), 1u);

    // Books and movies contradict each other, so nothing is added and the count stays at 2.
    select({books(), movies()});
    vltest::inPass([&] { document->addNewItem(); });
    EXPECT_EQ(library->items().size(), 2u);
}

// The document keeps one details window for an item: a second request finds the one that is there,
// and only closing it lets a new one be made.
TEST_F(CommandsTest, DoubleClickingTwiceBringsTheOneDetailsWindowForward)
{
    auto a = item(QStringLiteral("A"));
    item(QStringLiteral("B"));
    select({books()});
    int made = 0;
    // Counts the windows made. A bare widget is enough, as only the controller's bookkeeping is
    // tested.
    documentHooks().makeDetailsWindowController = [&](LibraryDocument &, const std::shared_ptr<LIMedia> &) {
        ++made;
        return std::make_shared<platform::WindowController>(new QWidget);
    };
    document->itemsSearchingArrayController()->setSelectedObjects({Value(a)});
    document->showDetailsWindowForCurrentlySelectedItem();
    document->showDetailsWindowForCurrentlySelectedItem();
    EXPECT_EQ(made, 1);
    ASSERT_EQ(document->detailWindowControllerArray().size(), 1u);

    // Closing it forgets it; the document stays open.
    document->detailWindowControllerArray()[0].controller->window()->close();
    // Work queued by the close is run first, so that the list is checked in its final state.
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(document->detailWindowControllerArray().empty());
    EXPECT_FALSE(document->isClosed());
    document->showDetailsWindowForCurrentlySelectedItem();
    // The closed window was forgotten, so the same item gets a new one.
    EXPECT_EQ(made, 2);
}

// What versionTwoMedia returns decides: items are taken over without a question, and an empty list
// leads to the start sheet.
TEST_F(CommandsTest, AnEmptyLibraryTakesThePreviousVersionsItemsElseOffersTheStartSheet)
{
    int sheets = 0;
    documentHooks().showStartLibrarySheet = [&](LibraryDocument &, QWidget *) { ++sheets; };
    auto old = std::make_shared<LIBook>();
    old->takeStoredValueForKey(Value(QStringLiteral("From Version Two")), QStringLiteral("title"));
    std::vector<std::shared_ptr<LIMedia>> previous{old};
    // The list is captured by reference, so clearing it below changes what the hook returns at the
    // second call.
    documentHooks().versionTwoMedia = [&](LILibrary &) { return previous; };
    vltest::inPass([&] { document->startNewLibrary(); });
    ASSERT_EQ(library->items().size(), 1u);
    EXPECT_EQ(sheets, 0);
    previous.clear();
    document->startNewLibrary();
    EXPECT_EQ(sheets, 1);
    // The second call adds nothing: the one item is still that of the first.
    EXPECT_EQ(library->items().size(), 1u);
}

// Checks each view command by the setting it leaves behind, then the request that the print
// command hands to its hook.
TEST_F(CommandsTest, ViewCommandsWriteTheirSettings)
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const bool before = document->itemsUseListMode();
    int announced = 0;
    platform::Observation watch = platform::observe(*document, QStringLiteral("itemsUseListMode"), {},
                                                    [&](const platform::Change &) { ++announced; });
    document->toggleViewAsCovers();
    EXPECT_NE(document->itemsUseListMode(), before);
    // One toggle is announced exactly once; a second notice would make observers do their work
    // twice.
    EXPECT_EQ(announced, 1);
    document->sizeCoversToMaximum();
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("LICoverImageMaximumHeightInPixelsPreference")), 512);
    document->sizeCoversToMinimum();
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("LICoverImageMaximumHeightInPixelsPreference")), 96);

    // The catalogue is printed from the shown items, on the paper less its margins.
    item(QStringLiteral("Printed"));
    select({books()});
    // Stays empty until the hook is called, which tells a request that was never made from one
    // without items.
    std::optional<LIPrintRequest> printed;
    documentHooks().printCatalogue = [&](LibraryDocument &, const LIPrintRequest &r) { printed = r; };
    document->printShowingPrintPanel(true);
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->items.size(), 1u);
    EXPECT_EQ(printed->pageSize, QSizeF(540, 720));
    // The sort is optional in the request and has to be checked before its key is read.
    ASSERT_TRUE(printed->headingsSort);
    EXPECT_EQ(printed->headingsSort->key(), QStringLiteral("creator"));
}
