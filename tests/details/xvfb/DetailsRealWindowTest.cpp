// The detail panes on a real X server (run through run-under-xvfb.sh): keys and clicks reach
// the panes through the server as a user's keyboard and mouse give them.

#include "details/LIDetailFieldsHoldingView.h"
#include "details/VQCalendarView.h"
#include "details/VQDetailTextField.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LILoan.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/ArrayController.h"
#include "platform/foundation/IndexSet.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UndoManager.h"
#include "platform/services/AddressBook.h"

#include "DetailKeys.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

using platform::Value;

namespace {

// Drives the detail panes with real key presses and mouse clicks and checks what reaches the
// widgets, the model item and the undo manager. The fixture sets up an in-memory address book, a
// library with one book and an array controller that selects this book; show() then builds a pane
// on them in a scroll area and waits until it is laid out. Input travels through the X server and
// takes effect some time later, so the tests poll with qWaitFor before they rely on a result.
// main() refuses to start without an X display.
class RealDetails : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The keys go to the X server, so panes on another Qt platform plugin would not see them.
        // A fatal failure here keeps GoogleTest from running the test body.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(keys.ok());
        LIMedia::initializeAllKinds();
        book.people = {person("me", "Kim", "Reader"), person("lee", "Lee", "Borrower")};
        book.meUniqueID = QStringLiteral("me");
        // The shared address book is a plain pointer to a fixture member, so TearDown has to clear
        // it before the fixture goes.
        platform::AddressBook::setShared(&book);
        undo = std::make_shared<platform::UndoManager>();
        // GoogleTest makes a new fixture for each test, but serial is static, so the first test
        // gets "Library Folder 1" and the next one "Library Folder 2".
        library = LILibrary::initFromPath(QDir::homePath() + QStringLiteral("/Library Folder %1").arg(++serial), undo);
        // This writer reports success without writing anything.
        library->setFileWriter([](LILibrary &) { return true; });
        item = std::make_shared<LIBook>();
        item->takeStoredValueForKey(Value(QStringLiteral("A Title")), QStringLiteral("title"));
        item->takeStoredValueForKey(Value(QStringLiteral("Ann Author")), QStringLiteral("author"));
        item->takeStoredValueForKey(Value(QStringLiteral("Press")), QStringLiteral("publisher"));
        item->takeStoredValueForKey(Value(QStringLiteral("Novel")), QStringLiteral("genre"));
        item->setState(0);
        library->addItemsFromArray({item});
        controller->setContent(Value(platform::ValueArray{Value(std::static_pointer_cast<platform::Object>(item))}));
        controller->setSelectionIndex(0);
        detailsView->setLibrary(library.get());
    }
    void TearDown() override
    {
        // The scroll area owns the pane and deletes it here, while the library and the undo
        // manager still exist.
        scroll.reset();
        undo->removeAllActions();
        library.reset();
        LILibrary::flushSharedLibraryReference();
        platform::AddressBook::setShared(nullptr);
    }
    static platform::Person person(const char *uid, const char *first, const char *last)
    {
        platform::Person p;
        p.uniqueID = QString::fromLatin1(uid);
        p.firstName = QString::fromLatin1(first);
        p.lastName = QString::fromLatin1(last);
        p.fullName = p.firstName + QLatin1Char(' ') + p.lastName;
        return p;
    }
    // The returned pane belongs to the scroll area. A second call in the same test replaces the
    // scroll area and so deletes the earlier pane.
    template <class Pane>
    Pane *show()
    {
        scroll = std::make_unique<QScrollArea>();
        // The scroll area leaves the pane at its own size instead of stretching it to the
        // viewport.
        scroll->setWidgetResizable(false);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->resize(360, 700);
        auto *pane = new Pane;
        pane->setController(controller);
        pane->setDetailsView(detailsView);
        pane->awakeFromNib();
        scroll->setWidget(pane);
        scroll->show();
        // ASSERT macros need a function that returns void, so the checks here are EXPECTs and the
        // pane is returned even after a failure.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(scroll.get()));
        scroll->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(scroll.get()));
        // Click points are worked out from widget geometry, and a relayout still pending would
        // move the fields after that.
        EXPECT_TRUE(QTest::qWaitFor([pane] { return !pane->needsRelayout(); }));
        return pane;
    }
    // Rows are bound through the controller's selection, so "publisher" finds the row with key
    // path "selection.publisher". The result is null when no row matches and also when the
    // matching row shows something other than a text field.
    static VQDetailTextField *field(VQDetailFieldsHoldingView *pane, const QString &key)
    {
        for (const auto &r : pane->orderedDetailFieldDescriptions())
            if (r->keyPath() == QStringLiteral("selection.") + key)
                return qobject_cast<VQDetailTextField *>(r->valueView());
        return nullptr;
    }
    static QPoint centre(QWidget *w) { return w->mapToGlobal(w->rect().center()); }
    // While a field is edited the focus sits on its text editor, not on the field itself, so the
    // way back goes through the editor. Null means that no detail field is being edited.
    static VQDetailTextField *editedField()
    {
        auto *editor = qobject_cast<VQDetailTextView *>(QApplication::focusWidget());
        return editor ? editor->field() : nullptr;
    }

    DetailKeys keys;
    platform::InMemoryAddressBook book;
    std::shared_ptr<platform::UndoManager> undo;
    std::shared_ptr<LILibrary> library;
    std::shared_ptr<LIBook> item;
    std::shared_ptr<platform::ArrayController> controller = std::make_shared<platform::ArrayController>();
    std::shared_ptr<LIDetailsView> detailsView = std::make_shared<LIDetailsView>();
    std::unique_ptr<QScrollArea> scroll;
    static inline int serial = 0;
};

}  // namespace

TEST_F(RealDetails, TypingTabReturnAndLineBreaks)
{
    detailsView->setIsEditingDetailView(true);
    auto *pane = show<LIIntrinsicsDetailFieldsHoldingView>();
    VQDetailTextField *publisher = field(pane, QStringLiteral("publisher"));
    VQDetailTextField *below = field(pane, QStringLiteral("publishDate"));
    ASSERT_TRUE(publisher && below);
    // Height and position before typing, against which the growth of the row is measured.
    const int h0 = publisher->height(), y0 = below->y();

    keys.click(centre(publisher));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editedField() == publisher; }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus") << " "
        << publisher->isEditing() << " at " << centre(publisher).x() << "," << centre(publisher).y() << " "
        << publisher->isVisible() << " " << publisher->width() << "x" << publisher->height() << " under "
        << (QApplication::widgetAt(centre(publisher))
                ? QApplication::widgetAt(centre(publisher))->metaObject()->className()
                : "none")
        << " window at " << scroll->geometry().x() << "," << scroll->geometry().y();
    // The click put the caret inside "Press"; the typing below replaces the whole text.
    EXPECT_FALSE(publisher->fieldEditor()->textCursor().hasSelection());
    // The selection is made directly on the editor, not through the server, so the first typed
    // letter replaces "Press".
    publisher->fieldEditor()->selectAll();
    keys.type(QStringLiteral("the quick brown fox jumps over the lazy dog and keeps running far away"));
    // The row below has to move by exactly what this field gains: if the field grows from 20 to
    // 50, the next one must sit 30 lower.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return publisher->height() > h0 && below->y() - y0 == publisher->height() - h0;
    })) << publisher->height()
        << " " << below->y();

    // Alt+Return breaks the line; Return commits.
    keys.key(DetailKeys::Key::Return, DetailKeys::Alt);
    // A Return taken as a commit would end the editing, so the editor pointer is tested before its
    // text is read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return publisher->fieldEditor() && publisher->fieldEditor()->toPlainText().contains(u'\n'); }));
    keys.type(QStringLiteral("end"));
    keys.key(DetailKeys::Key::Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !publisher->isEditing(); }));
    const QString stored = item->valueForKey(QStringLiteral("publisher")).toString();
    EXPECT_TRUE(stored.startsWith(QStringLiteral("the quick brown fox"))) << stored.toStdString();
    EXPECT_TRUE(stored.endsWith(QStringLiteral("\nend"))) << stored.toStdString();

    // Tab and Backtab cycle through the shown fields only.
    std::vector<VQDetailTextField *> shown;
    // Being visible is not enough: a field placed at a negative x lies left of the pane and is not
    // counted as shown.
    for (const auto &r : pane->orderedDetailFieldDescriptions())
        if (auto *f = qobject_cast<VQDetailTextField *>(r->valueView()); f && f->isVisible() && f->x() >= 0)
            shown.push_back(f);
    ASSERT_GE(shown.size(), 4u);
    auto start = std::find(shown.begin(), shown.end(), publisher) - shown.begin();
    keys.click(centre(publisher));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editedField() == publisher; }));
    // One full round: with 5 fields and the publisher at index 2, Tab must reach 3, 4, 0, 1 and
    // finally 2 again.
    for (size_t i = 1; i <= shown.size(); ++i) {
        keys.key(DetailKeys::Key::Tab);
        VQDetailTextField *expected = shown[(size_t(start) + i) % shown.size()];
        ASSERT_TRUE(QTest::qWaitFor([&] { return editedField() == expected; })) << "tab " << i;
    }
    // Adding the size before taking 1 away keeps the unsigned index from wrapping: from index 0 of
    // 5 the step back gives 4.
    keys.key(DetailKeys::Key::Tab, DetailKeys::Shift);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return editedField() == shown[(size_t(start) + shown.size() - 1) % shown.size()]; }));
}

TEST_F(RealDetails, CalendarMonthMenuAndDayClick)
{
    std::shared_ptr<LIBorrowingUser> lee = library->makeBorrowerForPerson(QStringLiteral("lee"));
    ASSERT_TRUE(lee);
    library->insertObjectInBorrowersAtIndex(lee, library->borrowers().size());
    // The loan is made before the pane is shown, and the wait below needs the calendar to have a
    // date selected.
    LILoan::createLoanForMedia(*item, lee);
    auto *pane = show<LICheckoutDetailFieldsHoldingView>();
    VQCalendarView *calendar = pane->calendarView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->isVisible() && calendar->selectionDate(); }));
    const Value before = item->loanDueDate();
    const QDate shown = calendar->displayMonthAndYear();

    // The month pop-up opens as a real menu; choosing the entry after the current month shows it.
    keys.click(calendar->mapToGlobal(calendar->monthPopUpRect().center().toPoint()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->monthMenu() && calendar->monthMenu()->isVisible(); }));
    QMenu *menu = calendar->monthMenu();
    QAction *second = menu->actions().at(2);
    keys.click(menu->mapToGlobal(menu->actionGeometry(second).center()));
    const QDate today = QDate::currentDate();
    // The clicked entry must show the month two after today's, so a run in November expects
    // January. Only the month is compared here; the year is checked with the due date below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->displayMonthAndYear().month() == today.addMonths(2).month(); }));

    // A day click writes the due date; undo restores it.
    const QRectF cell = vqcalendar::cellRectForDay(15, calendar->dayArea().toAlignedRect(), calendar->firstDayOfWeek());
    // Earlier actions are dropped so that the single undo below can only take back the day click.
    undo->removeAllActions();
    keys.click(calendar->mapToGlobal(cell.center().toPoint()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item->loanDueDate().isEqual(before); }));
    // The stored date counts seconds from a later start than Unix time, so the offset is added
    // first: a stored 0 becomes 978307200. The result is read as a local date.
    const QDate due = QDateTime::fromSecsSinceEpoch(qint64(item->loanDueDate().dateValue()) + 978307200).date();
    EXPECT_EQ(due, QDate(today.addMonths(2).year(), today.addMonths(2).month(), 15));
    // The undo action is awaited separately, as it may be registered later than the date changes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return undo->canUndo(); }));
    undo->undo();
    EXPECT_TRUE(item->loanDueDate().isEqual(before));
    (void)shown;
}

int main(int argc, char **argv)
{
    platform::setLogSink([](const QString &line) { std::fprintf(stderr, "log: %s\n", qPrintable(line)); });
    // Checked before the application object is made, because Qt aborts the process when it can't
    // connect to a display.
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "This test needs an X server: run it through run-under-xvfb.sh\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, and the application has to exist
    // before a test creates widgets.
    platform::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
