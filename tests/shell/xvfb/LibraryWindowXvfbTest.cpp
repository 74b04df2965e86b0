// The library window on a real X server (run through run-under-xvfb.sh): the document's window is
// shown and painted, a click from the server puts the focus in the search field, typed keys
// filter the list as they come, and closing the window saves the library.

#include "Registration.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "platform/appkit/ActionDispatch.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/LIApplicationDelegate.h"
#include "details/LIDetailsInstallation.h"
#include "shell/LIDocumentController.h"
#include "shell/LIDocumentHooks.h"
#include "shell/LibraryDocument.h"
#include "views/MetalChrome.h"

#include "platform/appkit/xvfb/XInput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QSplitter>
#include <QTextEdit>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

void add(LibraryDocument &document, const QString &title)
{
    auto book = std::make_shared<LIBook>();
    book->takeStoredValueForKey(platform::Value(title), QStringLiteral("title"));
    book->setState(0);
    document.library()->addItemsFromArray({book});
}

}  // namespace

TEST(LibraryWindowOnX, TypedKeysFilterTheListAndClosingSaves)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The items as a list (the shelf is the other mode).
    platform::UserDefaults::standard().setBool(true, QStringLiteral("LIItemsUseListModePreference"));
    LIDocumentController &controller = LIDocumentController::install();
    LibraryDocument *document = controller.currentOrMostRecentDocument();
    ASSERT_TRUE(document);
    add(*document, QStringLiteral("Zebra Days"));
    add(*document, QStringLiteral("Apple Pie"));
    add(*document, QStringLiteral("Zebra Nights"));
    for (const auto &v : document->categoriesArrayController()->arrangedObjects())
        if (v.objectAs<LICategory>()->itemClassName() == QLatin1String("LIBook"))
            document->categoriesArrayController()->setSelectedObjects({v});

    QWidget *window = document->documentWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *field = window->findChild<QLineEdit *>(QStringLiteral("filterField"));
    auto *list = window->findChild<QTableView *>(QStringLiteral("itemTable"));
    ASSERT_TRUE(field && list);
    EXPECT_EQ(list->model()->rowCount(), 3);

    // The list's rows are painted on the screen: its area is not one colour.
    QImage shot;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QPoint at = list->viewport()->mapToGlobal(QPoint(0, 0));
        shot = window->screen()->grabWindow(0, at.x(), at.y(), list->viewport()->width(), 60).toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                colours.insert(shot.pixel(x, y));
        return colours.size() > 2;
    }));

    XInput input;
    ASSERT_TRUE(input.ok()) << "no XTEST extension";
    input.click(field->mapToGlobal(field->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    input.type(QStringLiteral("zeb"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 2; }))
        << document->itemsSearchingArrayController()->searchString().toStdString();
    EXPECT_EQ(document->itemsSearchingArrayController()->searchString(), QStringLiteral("zeb"));
    input.type(QStringLiteral("ra n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 1; }));
    EXPECT_EQ(list->model()->index(0, 1).data().toString(), QStringLiteral("Zebra Nights"));
    // The field keeps its text and the caret at its end while the list changes under it.
    EXPECT_EQ(field->text(), QStringLiteral("zebra n"));
    EXPECT_EQ(field->cursorPosition(), 7);
    if (!qEnvironmentVariableIsEmpty("VL_LIST_CAPTURE"))
        window->grab().save(qEnvironmentVariable("VL_LIST_CAPTURE"));

    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.documents().empty(); }));
    QFile file(platform::paths::libraryFolder() + QStringLiteral("/Library Media Data.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Zebra Nights"));
}

TEST(LibraryWindowOnX, APersonAddsAnItemNamesItFindsItAndClosingSaves)
{
    platform::UserDefaults::standard().setBool(false, QStringLiteral("LIItemsUseListModePreference"));
    LIDocumentController &controller = LIDocumentController::install();
    LibraryDocument *document = controller.currentOrMostRecentDocument();
    ASSERT_TRUE(document);
    QWidget *window = document->documentWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (const auto &v : document->categoriesArrayController()->arrangedObjects())
        if (v.objectAs<LICategory>()->itemClassName() == QLatin1String("LIBook"))
            document->categoriesArrayController()->setSelectedObjects({v});
    const size_t before = document->library()->items().size();

    // The add button makes a book and puts the caret in its title.
    auto *plus = window->findChild<QAbstractButton *>(QStringLiteral("plusButton"));
    auto *field = window->findChild<QLineEdit *>(QStringLiteral("filterField"));
    ASSERT_TRUE(plus && field);
    XInput input;
    ASSERT_TRUE(input.ok()) << "no XTEST extension";
    input.click(plus->mapToGlobal(plus->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->library()->items().size() == before + 1; }));
    const auto added = document->selectedItems();
    ASSERT_EQ(added.size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<QTextEdit *>(QApplication::focusWidget()) != nullptr; }));
    input.type(QStringLiteral("dune messiah"));
    // Clicking into the search field ends the edit.
    input.click(field->mapToGlobal(field->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    EXPECT_EQ(added.front()->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("dune messiah"));

    // The shelf shows it; a search finds it alone.
    auto *shelf = window->findChild<QWidget *>(QStringLiteral("coverView"));
    ASSERT_TRUE(shelf && shelf->isVisible());
    input.type(QStringLiteral("dune"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return document->itemsSearchingArrayController()->arrangedObjects().size() == 1; }));
    // A new shelf, named as it is made: the name is typed into the source list, Tab ends it.
    auto *categories = window->findChild<QWidget *>(QStringLiteral("categoryTable"));
    ASSERT_TRUE(categories);
    const size_t shelves = document->library()->categories().size();
    ASSERT_TRUE(platform::Dispatcher::shared().send(QStringLiteral("addNewCategory:"), nullptr, 0, window));
    ASSERT_EQ(document->library()->categories().size(), shelves + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && categories->isAncestorOf(focus);
    }));
    input.type(QStringLiteral("reading"));
    input.key(XInput::Key::Tab);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return document->library()->categories().back()->name() == QLatin1String("reading"); }));
    EXPECT_EQ(document->selectedCategories().size(), 1u);
    auto *coversHeader = window->findChild<LIHeaderMetalView *>(QStringLiteral("itemCoversHeaderView"));
    ASSERT_TRUE(coversHeader);
    EXPECT_EQ(coversHeader->title(), QStringLiteral("reading"));
    EXPECT_EQ(categories->window()->findChild<QSplitter *>(QStringLiteral("categoriesFromItemsSplitView"))->sizes()[0],
              131);
    if (!qEnvironmentVariableIsEmpty("VL_WINDOW_CAPTURE"))
        window->grab().save(qEnvironmentVariable("VL_WINDOW_CAPTURE"));

    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.documents().empty(); }));
    QFile file(platform::paths::libraryFolder() + QStringLiteral("/Library Media Data.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_TRUE(saved.contains("dune messiah"));
    EXPECT_TRUE(saved.contains("reading"));
}

int main(int argc, char **argv)
{
    platform::setLogSink([](const QString &line) { std::fprintf(stderr, "log: %s\n", qPrintable(line)); });
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "This test needs an X server: run it through run-under-xvfb.sh\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    platform::Application app(argc, argv);
    vl::registerAllClasses();
    // The settings the program registers at launch (the source list's width among them).
    LIApplicationDelegate::registerDefaults(platform::UserDefaults::standard());
    LIMedia::initializeAllKinds();
    LIDocumentController::installLaunchHooks();
    // The details view's panes and the lookups behind them, as the program installs them.
    vl::installDetails(documentHooks());
    // The window's own behaviour is under test, not the sheet a new library offers.
    documentHooks().showStartLibrarySheet = nullptr;
    return RUN_ALL_TESTS();
}
