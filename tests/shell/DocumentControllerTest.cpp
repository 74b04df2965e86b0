// The document controller's links and document choice, the library window's search, sort and
// closing, and the localizer of window texts.

#include "DocumentFixture.h"

#include "shell/LIDocumentController.h"
#include "shell/LIDocumentHooks.h"
#include "shell/LIWindowLocalizer.h"

#include "platform/appkit/ActionDispatch.h"
#include "platform/appkit/ArrayControllerTableModel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using platform::Value;

namespace {

// Swaps the shared document controller for one of its own in every test. What SetUp changes
// globally, the controller and the hooks, is kept in members and written back by TearDown; the
// shared library reference is dropped at both ends, so a test doesn't start from the library an
// earlier one left referenced.
class DocumentControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LIMedia::initializeAllKinds();
        LILibrary::flushSharedLibraryReference();
        registerLibraryDocumentWindow();
        // The sheet a new library offers is the import controller's business, tested with it.
        savedHooks = documentHooks();
        // documentHooks() hands out the global object itself, so this assignment holds for
        // everything that asks for the hooks until TearDown writes the copy back. The copy
        // therefore has to be taken first.
        documentHooks().showStartLibrarySheet = nullptr;
        // Taking the shared controller out before install() puts a new one in keeps the old one,
        // or null, for TearDown to restore.
        previous = platform::DocumentController::setShared(nullptr);
        controller = &LIDocumentController::install();
    }
    void TearDown() override
    {
        // Walks a copy of the list, because closing a document takes it out of
        // controller->documents(), which could invalidate the iterators of a loop over the list
        // itself.
        for (const auto &d : std::vector<std::shared_ptr<platform::Document>>(controller->documents()))
            d->close();
        // The documents are closed before the controller is replaced. `controller` owns nothing
        // and may dangle from here on, so nothing after this line uses it.
        platform::DocumentController::setShared(previous);
        LILibrary::flushSharedLibraryReference();
        documentHooks() = savedHooks;
    }
    // Puts a book into the library inside a pass of its own and returns it, so a test can ask for
    // its identifier. Title, number and state are set before the library gets the item; an empty
    // `isbn` leaves "ean" unset.
    std::shared_ptr<LIBook> add(LibraryDocument *document, const QString &title, const QString &isbn = {})
    {
        auto m = std::make_shared<LIBook>();
        m->takeStoredValueForKey(Value(title), QStringLiteral("title"));
        if (!isbn.isEmpty())
            m->setValue(Value(isbn), QStringLiteral("ean"), false);
        m->setState(0);
        vltest::inPass([&] { document->library()->addItemsFromArray({m}); });
        return m;
    }
    // Titles in the order in which selectedItems() gives them; a test that doesn't care about the
    // order sorts the result itself.
    static QStringList selected(LibraryDocument *document)
    {
        QStringList out;
        for (const auto &m : document->selectedItems())
            out << m->valueForKey(QStringLiteral("title")).toString();
        return out;
    }

    std::shared_ptr<platform::DocumentController> previous;
    // Not owned: install() returns a reference, and this is its address, valid while that
    // controller stays installed.
    LIDocumentController *controller = nullptr;
    LIDocumentHooks savedHooks;
};

}  // namespace

// Two of the three books share the number 9780306406157, so a link by identifier has to pick out
// exactly one book and a link by number has to find two.
TEST_F(DocumentControllerTest, LinksSelectTheirItemsInTheLibraryWindow)
{
    // Nothing has asked for a document yet, and the answer is null. The last link of the test
    // matches nothing either, but by then the document is open and is what comes back.
    EXPECT_EQ(controller->openItemLink(QStringLiteral("vellowicklibrary://123"), true), nullptr);

    LibraryDocument *document = controller->currentOrMostRecentDocument();
    ASSERT_TRUE(document);
    EXPECT_EQ(controller->currentOrMostRecentDocument(), document);
    // "New" shows the one library document instead of opening its folder a second time.
    EXPECT_EQ(controller->openUntitledDocumentAndDisplay(true).get(), document);
    EXPECT_EQ(controller->documents().size(), 1u);
    auto a = add(document, QStringLiteral("Alpha"), QStringLiteral("9780306406157"));
    add(document, QStringLiteral("Beta"));
    // The number repeats Alpha's on purpose of the later check: the library keeps both books
    // instead of merging them.
    auto c = add(document, QStringLiteral("Alpha Again"), QStringLiteral("9780306406157"));
    const QString uuid = a->identifierString();

    // Four spellings of one link: bare, with a trailing slash, with the extension of a metadata
    // file, and without the two slashes and in lower case. The last one shows that the identifier
    // is matched whatever its letter case.
    for (const QString &raw : {"vellowicklibrary://" + uuid, "vellowicklibrary://" + uuid + "/",
                               "vellowicklibrary://" + uuid + ".vellowickbook", "vellowicklibrary:" + uuid.toLower()}) {
        SCOPED_TRACE(raw.toStdString());
        // Starts every spelling from the first category instead of from the selection the one
        // before it left behind.
        document->categoriesArrayController()->setSelectionIndex(0);  // movies, say
        bool found = false;
        EXPECT_EQ(controller->openItemLink(raw, true, &found), document);
        EXPECT_TRUE(found);
        EXPECT_EQ(selected(document), QStringList{"Alpha"});
    }

    // A scanned number shows every item matching it.
    bool found = false;
    controller->openItemLink(QStringLiteral("vellowicklibrary://9780306406157"), true, &found);
    EXPECT_TRUE(found);
    // The order of the matches is not part of what is checked. Sorted, "Alpha" comes before "Alpha
    // Again", being its prefix.
    QStringList titles = selected(document);
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Alpha", "Alpha Again"}));

    // A metadata file by URL goes the same way; a name matching nothing still answers the document.
    auto result = controller->openDocumentWithContentsOfURL(
        QUrl::fromLocalFile(QStringLiteral("/tmp/") + c->identifierString() + QStringLiteral(".vellowickbook")), true);
    // The test writes no file at this path, so the identifier in the file's name is enough to find
    // the item. Both Alphas were selected before; now one is, so opening replaces the selection
    // instead of adding to it.
    EXPECT_EQ(result.document.get(), document);
    EXPECT_EQ(selected(document), QStringList{"Alpha Again"});
    EXPECT_EQ(controller->openItemLink(QStringLiteral("vellowicklibrary://nothing-here"), true, &found), document);
    // `found` was still true from the number link, so false here shows that a miss writes the flag
    // too and doesn't merely leave it alone.
    EXPECT_FALSE(found);
}

// Takes one window from showing to closing. The steps build on each other: the three books added
// here are what the search, the sort, the undo count and the saved file are checked against.
TEST_F(DocumentControllerTest, TheLibraryWindowSearchesAsYouTypeSortsByHeadingAndClosingSaves)
{
    LibraryDocument *document = controller->currentOrMostRecentDocument();
    ASSERT_TRUE(document);
    QWidget *window = document->documentWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // "[*]" is Qt's placeholder for the unsaved-changes mark and stays in the string windowTitle()
    // returns, so it is removed before comparing.
    EXPECT_EQ(window->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Vellowick Library"));
    add(document, QStringLiteral("Zebra Days"));
    add(document, QStringLiteral("Apple Pie"));
    add(document, QStringLiteral("Zebra Nights"));
    // Brings the books into the list. The loop doesn't stop at a match, and each call replaces the
    // selection, so the last category with this class name would stay selected.
    for (const auto &v : document->categoriesArrayController()->arrangedObjects())
        if (v.objectAs<LICategory>()->itemClassName() == QLatin1String("LIBook"))
            document->categoriesArrayController()->setSelectedObjects({v});

    auto *field = window->findChild<QLineEdit *>(QStringLiteral("filterField"));
    auto *list = window->findChild<QTableView *>(QStringLiteral("itemTable"));
    ASSERT_TRUE(field && list);
    field->setFocus();
    // The key events go straight to the field and are handled before sendEvent() returns, so no
    // event loop has to run. QLineEdit inserts the text an event carries, which is why a key code
    // of 0 will do.
    for (QChar ch : QStringLiteral("zeb")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &press);
    }
    EXPECT_EQ(document->itemsSearchingArrayController()->searchString(), QStringLiteral("zeb"));
    // "zeb" finds "Zebra Days" and "Zebra Nights" but not "Apple Pie": two of three rows, with
    // letter case ignored.
    EXPECT_EQ(list->model()->rowCount(), 2);

    // The title heading (column 0 lies under the covers/list switch): ascending first, then
    // reversed by a second click.
    field->clear();
    // Resets the search on the controller as well, so that the sort checks see all three books
    // however the field reports being cleared.
    document->itemsSearchingArrayController()->setSearchString(QString());
    // Emitting the header's signal directly stands for a click and needs no laid-out header or
    // mouse position.
    emit list->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(list->model()->index(0, 1).data().toString(), QStringLiteral("Apple Pie"));
    emit list->horizontalHeader()->sectionClicked(1);
    // Reversed, Nights comes before Days, and Apple Pie moves to the end.
    EXPECT_EQ(list->model()->index(0, 1).data().toString(), QStringLiteral("Zebra Nights"));

    // The menus' commands reach the document along the chain and validate there.
    auto command = [&](const QString &action) -> QAction * {
        for (QAction *a : window->findChildren<QAction *>())
            if (platform::actionName(a) == action)
                return a;
        return nullptr;
    };
    QAction *undo = command(QStringLiteral("undo:"));
    QAction *newItem = command(QStringLiteral("addNewItem:"));
    ASSERT_TRUE(undo && newItem);
    // The scan adds a fourth item and puts its own entry on top of the undo stack, above the three
    // from add().
    vltest::inPass([&] { document->scannerSawString(QStringLiteral("9780000000011")); });
    // validate() answers whether the command can run and also updates the action, so the enabled
    // state and text read next are its doing. `list` is where the search along the chain starts.
    EXPECT_TRUE(platform::Dispatcher::shared().validate(undo, list));
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Add Scanned Item"));
    EXPECT_TRUE(platform::Dispatcher::shared().send(QStringLiteral("undo:"), undo, 0, list));
    // Four items less the scanned one: the undo takes back that step and leaves the three books.
    EXPECT_EQ(document->library()->items().size(), 3u);
    // The action has to be validated again before its text names the next entry, the last book
    // added.
    platform::Dispatcher::shared().validate(undo, list);
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Add Item"));
    // Both categories are collected first and selected in one call, since a call for each would
    // leave just the last one selected. With two kinds selected it is not settled which kind a new
    // item would be, and the command is disabled.
    platform::ValueArray twoKinds;
    for (const auto &v : document->categoriesArrayController()->arrangedObjects()) {
        const QString kind = v.objectAs<LICategory>()->itemClassName();
        if (kind == QLatin1String("LIBook") || kind == QLatin1String("LIMovie"))
            twoKinds.push_back(v);
    }
    document->categoriesArrayController()->setSelectedObjects(twoKinds);
    platform::Dispatcher::shared().validate(newItem, list);
    EXPECT_FALSE(newItem->isEnabled());

    // Closing the window closes the document with the closing save, asking nothing.
    window->close();
    // `document` and `window` are plain pointers to what has just been closed, so they aren't
    // touched again; the file's path comes from a static function.
    EXPECT_TRUE(controller->documents().empty());
    QFile file(LibraryDocument::standardPathToLibraryDatabase() + QStringLiteral("/Library Media Data.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The test never asks for a save itself, so the title on disk shows that closing wrote the
    // library.
    EXPECT_TRUE(file.readAll().contains("Zebra Nights"));
}

// Needs no document: the widgets are built in memory, localized with a table parsed from a string,
// and read back without being shown.
TEST(WindowLocalizer, AGermanTableChangesEveryKindOfTextButNotExcludedOrImageOnlyOnes)
{
    // The keys are the texts as the widgets hold them. None of the values is itself a key, so a
    // text that is translated already stays as it is if it is met a second time.
    const platform::StringTable table = platform::StringTable::parseText(QStringLiteral(
        "\"Library\" = \"Bibliothek\"; \"File\" = \"Ablage\"; \"Open\" = \"Öffnen\"; \"Recent\" = \"Zuletzt\";"
        "\"Tip\" = \"Hinweis\"; \"Options\" = \"Optionen\"; \"Books\" = \"Bücher\"; \"Add\" = \"Hinzufügen\";"
        "\"Title\" = \"Titel\"; \"Search\" = \"Suchen\"; \"Name\" = \"Name_de\"; \"Details\" = \"Einzelheiten\";"
        "\"More\" = \"Mehr\";"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Library"));
    window.setToolTip(QStringLiteral("Tip"));
    auto *layout = new QVBoxLayout(&window);
    auto *menu = new QMenu(QStringLiteral("File"), &window);
    menu->addAction(QStringLiteral("Open"));
    // An entry inside a submenu, two levels below the menu passed to localize(), to check that the
    // walk goes all the way down.
    menu->addMenu(QStringLiteral("Recent"))->addAction(QStringLiteral("Library"));
    auto *box = new QGroupBox(QStringLiteral("Options"), &window);
    auto *combo = new QComboBox(box);
    combo->addItems({QStringLiteral("Books"), QStringLiteral("Untranslated")});
    auto *button = new QPushButton(QStringLiteral("Add"), &window);
    auto *imageOnly = new QPushButton(&window);
    // An icon and no text: the localizer has to leave the text empty.
    imageOnly->setIcon(QIcon(QPixmap(8, 8)));
    auto *label = new QLabel(QStringLiteral("Title"), &window);
    auto *edit = new QLineEdit(QStringLiteral("Name"), &window);
    edit->setPlaceholderText(QStringLiteral("Search"));
    auto *tabs = new QTabWidget(&window);
    tabs->addTab(new QWidget, QStringLiteral("Details"));
    tabs->setTabToolTip(0, QStringLiteral("More"));
    auto *kept = new QWidget(&window);
    // Set on the parent alone. The label inside has a text the table does translate, so it can
    // keep "Title" only if the exclusion covers the children too.
    kept->setProperty("shouldLocalize", false);
    auto *keptLabel = new QLabel(QStringLiteral("Title"), kept);
    // The list's type is spelled out because the pointers are of different widget classes, and a
    // bare braced list would give no common type.
    for (QWidget *w : std::initializer_list<QWidget *>{box, button, imageOnly, label, edit, tabs, kept})
        layout->addWidget(w);

    LIWindowLocalizer::localize(&window, table);
    // The menu gets a call of its own, so its checks don't depend on whether the walk through the
    // window reaches a popup menu.
    LIWindowLocalizer::localize(menu, table);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Bibliothek"));
    EXPECT_EQ(window.toolTip(), QStringLiteral("Hinweis"));
    EXPECT_EQ(menu->title(), QStringLiteral("Ablage"));
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Öffnen"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Zuletzt"));
    EXPECT_EQ(menu->actions()[1]->menu()->actions()[0]->text(), QStringLiteral("Bibliothek"));
    EXPECT_EQ(box->title(), QStringLiteral("Optionen"));
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Bücher"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Untranslated"));  // not in the table: as it was
    EXPECT_EQ(button->text(), QStringLiteral("Hinzufügen"));
    EXPECT_TRUE(imageOnly->text().isEmpty());
    EXPECT_EQ(label->text(), QStringLiteral("Titel"));
    EXPECT_EQ(edit->text(), QStringLiteral("Name_de"));
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("Suchen"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Einzelheiten"));
    EXPECT_EQ(tabs->tabToolTip(0), QStringLiteral("Mehr"));
    EXPECT_EQ(keptLabel->text(), QStringLiteral("Title"));
}
