// The library window on a real X server (run through run-under-xvfb.sh): the document's window is
// shown and painted, a click from the server puts the focus in the search field, typed keys
// filter the list as they come, and closing the window saves the library.

#include "Registration.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/LIDocumentController.h"
#include "shell/LIDocumentHooks.h"
#include "shell/LibraryDocument.h"

#include "platform/appkit/xvfb/XInput.h"

#include <QFile>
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

    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.documents().empty(); }));
    QFile file(platform::paths::libraryFolder() + QStringLiteral("/Library Media Data.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Zebra Nights"));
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
    LIMedia::initializeAllKinds();
    LIDocumentController::installLaunchHooks();
    // The window's own behaviour is under test, not the sheet a new library offers.
    documentHooks().showStartLibrarySheet = nullptr;
    return RUN_ALL_TESTS();
}
