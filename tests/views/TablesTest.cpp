/*
 * Exercises the table views and their cells: row geometry around separators, selection colours,
 * renaming, focus, commands, link arrows, drag and drop, and partial repainting. Small delegates
 * and a document record what the tables hand them, and a list subclass replaces the steps that
 * would wait for a menu or a drag. The ItemList fixture joins controller, model, list and link
 * cell, so a click on an arrow ends in its sent list and an accepted drop in the document's
 * dropped list. Tests that read focus, selection or the screen let pending events run first where
 * the result arrives through them.
 */
#include "views/Tables.h"

#include "model/LIMovie.h"
#include "model/VQStringForDisplayWithCountAndColors.h"
#include "platform/appkit/ArrayController.h"
#include "platform/appkit/ArrayControllerTableModel.h"
#include "platform/appkit/Drawing.h"
#include "platform/appkit/Images.h"
#include "platform/appkit/Pasteboard.h"

#include <QAction>
#include <QDir>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QScreen>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The parent owns the model, so callers pass the table and delete nothing. The name is in column
// 1, which is the column the rename tests read back.
QStandardItemModel *rowsModel(int rows, QObject *parent)
{
    auto *model = new QStandardItemModel(rows, 2, parent);
    for (int r = 0; r < rows; ++r) {
        model->setItem(r, 0, new QStandardItem(QStringLiteral("icon")));
        model->setItem(r, 1, new QStandardItem(QStringLiteral("Shelf %1").arg(r)));
    }
    return model;
}

// Names the rows that have a separator below them. The table keeps what it was told, so a change
// to rows takes effect with reloadSeparators().
struct Separators : TableViewDelegate, TableSeparatorSource {
    std::vector<int> rows;
    std::vector<int> separatorsInTableView(QWidget *) override { return rows; }
};

TEST(SeparatedTable, RowsAndPointsAroundTheGaps)
{
    SeparatedTableView table;
    Separators separators;
    separators.rows = {3, 8};
    table.setDelegate(&separators);
    table.setModel(rowsModel(12, &table));
    table.resize(200, 400);

    // Rows follow each other every 17 px, and each separator above a row moves it 7 further down.
    // Row 3 is at 3 × 17 = 51, row 4 at 68 + 7 = 75, row 9 at 153 + 14 = 167 and row 11 at 187 +
    // 14 = 201.
    struct RowCase {
        int row;
        double y;
    } rows[] = {{0, 0}, {3, 51}, {4, 75}, {8, 143}, {9, 167}, {11, 201}};
    for (const RowCase &c : rows) {
        SCOPED_TRACE(c.row);
        const QRectF r = table.rectOfRow(c.row);
        EXPECT_DOUBLE_EQ(r.y(), c.y);
        // A row's rectangle is one higher than the step between rows, so it reaches into the first
        // pixel line of the next.
        EXPECT_DOUBLE_EQ(r.height(), kTableRowHeight + 1);
        EXPECT_DOUBLE_EQ(r.width(), table.viewport()->width());
    }
    // The overlapping line belongs to the upper row: y 17 is still row 0, 18 is row 1. Before a
    // gap the row likewise ends after 18 px, so row 3 covers 51 up to but not including 69, and −1
    // holds from there until row 4 begins at 75. Below the last row, from 201 + 18 = 219, the
    // answer is −1 again.
    struct PointCase {
        double y;
        int row;
    } points[] = {{0, 0},     {16.5, 0}, {17, 0},   {18, 1},   {68.9, 3}, {69, -1},    {72, -1},
                  {74.9, -1}, {75, 4},   {161, -1}, {166, -1}, {167, 9},  {218.9, 11}, {219, -1}};
    for (const PointCase &c : points) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(table.rowAtPoint(QPointF(10, c.y)), c.row);
    }
    // The gap is no row for Qt either: a click there selects nothing.
    EXPECT_FALSE(table.indexAt(QPoint(10, 71)).isValid());
    EXPECT_EQ(table.indexAt(QPoint(10, 80)).row(), 4);
    // The pair is the first row and a count: y 60 to 80 touches rows 3 and 4, giving 3 and 2. A
    // rectangle wholly inside the gap gives a count of 0.
    EXPECT_EQ(table.rowsInRect(QRectF(0, 60, 10, 20)), std::make_pair(3, 2));
    EXPECT_EQ(table.rowsInRect(QRectF(0, 70, 10, 4)), std::make_pair(0, 0));

    // Row 3's 17-px step ends at 68 and the line starts 3 below that, at 71; for row 8 it is 160 +
    // 3 = 163. Both are 2 high and stay 2 away from either side, hence the width less 4.
    const auto lines = table.separatorLineRects();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], QRectF(2, 71, table.viewport()->width() - 4, 2));
    EXPECT_EQ(lines[1], QRectF(2, 163, table.viewport()->width() - 4, 2));

    // Without separators the rows are the plain 17-px ones.
    separators.rows.clear();
    // Makes the table ask its delegate again. Without the gap row 4 moves up from 75 to 4 × 17 =
    // 68, and y 72, which was in the gap, now belongs to it.
    table.reloadSeparators();
    EXPECT_DOUBLE_EQ(table.rectOfRow(4).y(), 68);
    EXPECT_EQ(table.rowAtPoint(QPointF(10, 72)), 4);
}

TEST(GradientTable, SelectionColoursFollowTheBlueAndTurnGrey)
{
    OAGradientTableView table;
    const auto colours = table.selectionColors();  // no active window: grey
    // Equal channels make a grey, which is also why comparing red alone is enough to order the
    // brightness below.
    for (const QColor &c : {colours.base, colours.start, colours.end}) {
        EXPECT_EQ(c.red(), c.green());
        EXPECT_EQ(c.green(), c.blue());
    }
    // The grey keeps each colour's brightness: the start is brighter than the base, the end darker.
    EXPECT_GT(colours.start.red(), colours.base.red());
    EXPECT_LT(colours.end.red(), colours.base.red());
    // Selected rows keep their white text: the inactive grey is a middle grey, not a pale one.
    for (const QColor &c : {colours.base, colours.start, colours.end})
        EXPECT_LT(c.lightness(), 170);
}

TEST(GradientTable, AcceptsFirstMouseOnlyWithTheFlag)
{
    OAGradientTableView table;
    EXPECT_FALSE(table.acceptsFirstMouse());
    table.setAcceptsFirstMouse(true);
    // The flag is needed but does not suffice: the application must be active as well. The
    // expected value is read from the live state because a test run may be either.
    EXPECT_EQ(table.acceptsFirstMouse(), QApplication::applicationState() == Qt::ApplicationActive);
}

TEST(CategoryTable, TabOrReturnAfterARenameKeepsTheShelfSelected)
{
    // A new window for each key, so that a selection or an open editor cannot carry over.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Backtab}) {
        SCOPED_TRACE(int(key));
        QWidget window;
        auto *table = new LICategoryTableView(&window);
        table->setModel(rowsModel(6, table));
        table->resize(200, 200);
        window.resize(200, 200);
        window.show();
        table->selectRow(2);
        table->beginRename(2);
        // Starting the rename notes the row, which the table needs later to bring the selection
        // back to it.
        EXPECT_EQ(table->lastRowEditedByMouseClickingAndNotTabOrReturn(), 2);
        auto *editor = table->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        // With the old name selected, the typed one replaces it instead of being added to it.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Comics"));
        QTest::keyClick(editor, key);
        QApplication::processEvents();
        // The view gives up its editor with deleteLater(), and processEvents() alone need not
        // carry that out here. Without this line findChild could still return the old editor and
        // look like a second rename.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(table->model()->index(2, 1).data().toString(), QStringLiteral("Comics"));
        EXPECT_EQ(table->findChild<QLineEdit *>(), nullptr) << "no other row is being edited";
        const auto selected = table->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected[0].row(), 2);
    }
}

// The source list's highlight is see-through (its rows are painted under the cells), but the
// name being renamed, selected whole, must show: highlighted, not white on white.
TEST(CategoryTable, TheNameSelectedForRenamingShows)
{
    QWidget window;
    auto *table = new LICategoryTableView(&window);
    table->setModel(rowsModel(3, table));
    // The renamed column gets the project's own cell, so the palette examined below is that of the
    // editor this cell creates.
    table->setItemDelegateForColumn(1, new VQVerticallyCenteredTextFieldCell(table));
    table->resize(240, 120);
    window.resize(240, 120);
    window.show();
    table->selectRow(1);
    table->beginRename(1);
    auto *editor = table->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    ASSERT_TRUE(editor->hasSelectedText());
    const QImage shot = editor->grab().toImage();
    int highlighted = 0;
    // Which group the grab paints with depends on whether the window is active, so the pixels of
    // both highlight colours are counted.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor highlight = editor->palette().color(group, QPalette::Highlight);
        // An opaque highlight can be looked for pixel by pixel; a see-through one would appear
        // mixed with the ground beneath it.
        EXPECT_EQ(highlight.alpha(), 255);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                highlighted += shot.pixelColor(x, y) == highlight;
    }
    EXPECT_GT(highlighted, 20) << "the selected name is marked";
}

// Tables select whole rows: Tab and Shift+Tab leave the table for the neighbouring views rather
// than walking its cells (which kept the focus in the table and moved its selection a row on).
TEST(Tables, TabMovesTheFocusOnAndKeepsTheSelectedRow)
{
    // Each factory returns its table as a plain QTableView, so one body can run the same steps on
    // all kinds.
    const std::vector<std::pair<const char *, std::function<QTableView *(QWidget *)>>> kinds = {
        {"gradient", [](QWidget *parent) { return new OAGradientTableView(parent); }},
        {"source list", [](QWidget *parent) { return new LICategoryTableView(parent); }},
        {"item list", [](QWidget *parent) { return new LITableView(parent); }},
    };
    for (const auto &[name, make] : kinds) {
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            SCOPED_TRACE(std::string(name) + (key == Qt::Key_Tab ? " Tab" : " Shift+Tab"));
            QWidget window;
            // Qt's tab order follows the order in which children are created. Making the table
            // between the two edits puts one neighbour before it and one after.
            auto *before = new QLineEdit(&window);
            QTableView *table = make(&window);
            auto *after = new QLineEdit(&window);
            table->setModel(rowsModel(4, table));
            table->setGeometry(0, 30, 200, 150);
            after->move(0, 190);
            window.resize(220, 220);
            window.show();
            QApplication::setActiveWindow(&window);
            table->setFocus();
            table->selectRow(1);
            // The current cell is in column 0 of row 1, so a table that walked its cells on Tab
            // would have a next cell to go to and would keep the focus.
            table->setCurrentIndex(table->model()->index(1, 0));
            QTest::keyClick(table, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            // Asked of the window, which remembers its focus child even when it is not the active
            // window. The cast gives both branches a common type.
            EXPECT_EQ(window.focusWidget(), key == Qt::Key_Tab ? static_cast<QWidget *>(after) : before);
            const auto selected = table->selectionModel()->selectedRows();
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(selected[0].row(), 1);
        }
    }
}

// Answers all three roles. answer is what validation returns, so a test can turn a command off
// without changing the delegate.
struct Recording : TableViewDelegate, TableActionPerformer, TableActionValidator {
    std::vector<ShelfCommand> performed;
    bool answer = true;
    void performAction(ShelfCommand command, QWidget *) override { performed.push_back(command); }
    bool validateAction(ShelfCommand, QAction *, QWidget *) override { return answer; }
};
// Performs commands but has no validation, the case in which a command runs when called while its
// menu item stays disabled.
struct PerformsOnly : TableViewDelegate, TableActionPerformer {
    int performed = 0;
    void performAction(ShelfCommand, QWidget *) override { ++performed; }
};

TEST(TableCommands, DeleteAndDuplicateGoToTheDelegateWhenItAnswers)
{
    OAGradientTableView table;
    QAction item;
    Recording full;
    table.setDelegate(&full);
    table.performCommand(ShelfCommand::Duplicate);
    EXPECT_EQ(full.performed, std::vector<ShelfCommand>{ShelfCommand::Duplicate});
    EXPECT_TRUE(table.validateCommand(ShelfCommand::Delete, &item));
    // The table passes the delegate's refusal on instead of deciding by itself.
    full.answer = false;
    EXPECT_FALSE(table.validateCommand(ShelfCommand::Delete, &item));

    PerformsOnly performer;
    table.setDelegate(&performer);
    table.performCommand(ShelfCommand::Delete);
    EXPECT_EQ(performer.performed, 1);
    EXPECT_FALSE(table.validateCommand(ShelfCommand::Delete, &item)) << "no validation: disabled";

    table.setDelegate(nullptr);
    table.performCommand(ShelfCommand::Delete);  // nothing to call; must not crash
    EXPECT_FALSE(table.validateCommand(ShelfCommand::Duplicate, &item));

    // The menus reach the same answers through the table's command target.
    table.setDelegate(&full);
    full.answer = true;
    // The target stays the same through the following lines while the delegate changes. It asks
    // the table's current delegate at each call, which is why the same item is valid here and
    // invalid once the delegate is cleared.
    platform::ActionTarget *target = platform::actionTargetOf(&table);
    ASSERT_NE(target, nullptr);
    // Only the shelf commands are claimed; another action name such as "print:" is not answered,
    // even though the delegate could take commands.
    EXPECT_TRUE(target->respondsToAction(QStringLiteral("delete:")));
    EXPECT_FALSE(target->respondsToAction(QStringLiteral("print:")));
    platform::ValidatedItem asked(QStringLiteral("duplicate:"), 0);
    EXPECT_TRUE(target->validateItem(asked));
    target->performAction(QStringLiteral("delete:"), nullptr);
    EXPECT_EQ(full.performed.back(), ShelfCommand::Delete);
    table.setDelegate(nullptr);
    EXPECT_FALSE(target->validateItem(asked));

    // Here the command is found from the action's object name, without the colon of the action
    // names above. An unknown name gives no command.
    QAction named;
    named.setObjectName(QStringLiteral("duplicate"));
    EXPECT_EQ(tableCommandOf(&named), ShelfCommand::Duplicate);
    named.setObjectName(QStringLiteral("print"));
    EXPECT_FALSE(tableCommandOf(&named));
}

TEST(TableCells, TextColoursOfSelectedEditedAndUnfocusedCells)
{
    QWidget window;
    auto *gradient = new OAGradientTableView(&window);
    auto *list = new LITableView(&window);
    auto *other = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    // The white text of a focused list also needs an active window, so without activation the
    // later checks would fail for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    VQVerticallyCenteredTextFieldCell cell;

    // Moves the focus to a sibling, leaving the window active: only the focus differs between this
    // part and the next.
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(cell.textColor(list, true), QColor(Qt::black)) << "list without focus";
    EXPECT_EQ(cell.textColor(gradient, true), QColor(Qt::white)) << "gradient rows are always white";
    EXPECT_EQ(cell.textColor(list, false), QColor(Qt::black));

    list->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(cell.textColor(list, true), QColor(Qt::white)) << "focused list in the key window";

    // While editing the selected text is black.
    QStyleOptionViewItem option;
    QStandardItemModel model(1, 1);
    // Called directly, without the view opening an editor, because the cell itself notes that it
    // is editing. The state belongs to the cell and not to one table: the editor is made for the
    // list, yet the gradient table's selected text turns black as well.
    QWidget *editor = cell.createEditor(list, option, model.index(0, 0));
    EXPECT_TRUE(cell.isEditing());
    EXPECT_EQ(cell.textColor(gradient, true), QColor(Qt::black));
    // Destroying the editor ends the editing state; without that the cell would go on drawing
    // selected text in black.
    cell.destroyEditor(editor, model.index(0, 0));
    EXPECT_FALSE(cell.isEditing());
    EXPECT_EQ(cell.textColor(gradient, true), QColor(Qt::white));
}

TEST(TableCells, CountBadgeShapes)
{
    const QRectF frame(0, 0, 150, 17);
    // A count of zero has no badge at all, rather than one showing 0.
    EXPECT_FALSE(VQLabelAndCountTextFieldCell::badgeFor(0, frame));
    const QFontMetricsF fm(platform::helveticaFont(9, true));
    for (unsigned count : {7u, 123u}) {
        SCOPED_TRACE(count);
        const auto badge = VQLabelAndCountTextFieldCell::badgeFor(count, frame);
        ASSERT_TRUE(badge);
        const double tw = fm.horizontalAdvance(QString::number(count)), th = fm.height();
        // The sums are narrowed to float and then rounded to whole pixels, with halves going to
        // the even number. The same steps are taken here so that both sides round alike.
        EXPECT_DOUBLE_EQ(badge->rect.height(), std::rint(float(th + 4)));
        // The badge is never narrower than it is high. With a text height of 11 the least width is
        // 15: a digit 5 wide needs only 9 and gets 15, a circle, while three digits 15 wide need
        // 19 and make a bar.
        EXPECT_DOUBLE_EQ(badge->rect.width(), std::rint(float(std::max(tw + 4, th + 4))));
        // The left edge is rounded first and the width added to it. A badge 15 wide starts at 150
        // − 15 − 3 = 132 and ends at 147, 3 before the frame's end.
        EXPECT_DOUBLE_EQ(badge->rect.right(),
                         std::rint(float(150 - std::max(tw + 4, th + 4) - 3)) + badge->rect.width());
        EXPECT_EQ(badge->rect.x(), std::rint(badge->rect.x()));
        EXPECT_EQ(badge->oval, count == 7u) << "one digit: a circle; three: a rounded bar";
    }
}

TEST(TableCells, LinkArrowSliceAtTheRight)
{
    // An empty callback will do, since only the geometry is asked for and nothing is clicked.
    LILinkToAmazonTextFieldCell cell({}, false);
    const QImage arrow = platform::Images::named(QStringLiteral("arrow"));
    QRectF a, t;
    cell.arrowRectAndTextRect(QRectF(10, 34, 200, 17), &a, &t);
    EXPECT_EQ(a.size(), QSizeF(arrow.size()));
    // The cell's right edge is 10 + 200 = 210, and the arrow keeps 2 away from it.
    EXPECT_DOUBLE_EQ(a.x(), 210 - arrow.width() - 2);
    // Centred in the 17-px cell, then rounded to a whole pixel: an arrow 8 high gives 34 + 4.5 =
    // 38.5, which rounds to the even 38.
    EXPECT_DOUBLE_EQ(a.y(), std::rint(34 + (17 - arrow.height()) / 2.0f));
    // The text stops where the arrow starts, so a long name cannot run under it.
    EXPECT_DOUBLE_EQ(t.right(), a.x());

    // Present means there is something to look up. An empty string and an empty array count as
    // absent, like no value and null; a number counts as present.
    struct {
        platform::Value value;
        bool present;
    } cases[] = {{platform::Value(), false},
                 {platform::Value::null(), false},
                 {platform::Value(QString()), false},
                 {platform::Value(QStringLiteral("Brazil")), true},
                 {platform::Value(platform::ValueArray{}), false},
                 {platform::Value(3), true}};
    for (const auto &c : cases)
        EXPECT_EQ(LILinkToAmazonTextFieldCell::isPresent(c.value), c.present) << c.value.toString().toStdString();
}

// ---- The item list ------------------------------------------------------------------------------

class ListDocument : public ItemListDocument, public ShelfDocument {
public:
    std::shared_ptr<platform::ArrayController> controller = std::make_shared<platform::ArrayController>();
    // draggable is set by a test and handed out as the selection's items; dropped collects what
    // the list passed on.
    std::vector<std::shared_ptr<LIMedia>> draggable, dropped;
    QStringList keysTaken;

    // One object plays both documents, so the tests have a single place to look.
    ShelfDocument &shelfDocument() override { return *this; }
    std::shared_ptr<platform::ArrayController> itemsSearchingArrayController() override { return controller; }

    bool isShowingIPodCategory() const override { return false; }
    bool isShowingIncomingCategory() const override { return false; }
    bool canSelectItemAtIndex(std::size_t) const override { return true; }
    void openSelectedMediaInSeparateWindows(QWidget *) override {}
    QMenu *actionMenu() override { return nullptr; }
    // The empty check comes first because some keys, such as the arrows, carry no text and have no
    // first character to look at.
    bool wantsKeyDown(const QKeyEvent &e) const override { return !e.text().isEmpty() && e.text()[0].isLetter(); }
    void keyDown(QKeyEvent &e) override { keysTaken << e.text(); }
    void performAction(ShelfCommand, QWidget *) override {}
    bool validateAction(ShelfCommand, QAction *, QWidget *) override { return true; }
    std::vector<std::shared_ptr<LIMedia>> draggableItemsInSelectedObjects() override { return draggable; }
    bool writeItemsToPasteboard(const std::vector<std::shared_ptr<LIMedia>> &items, platform::Pasteboard &pb) override
    {
        pb.declareTypes({platform::MediaPointerPasteboardType});
        // Needs at least one item. The list starts no drag when nothing is draggable, so an empty
        // vector does not get this far.
        return pb.setPointerObject(items.front());
    }
    QPixmap draggingImageForItems(const std::vector<std::shared_ptr<LIMedia>> &) override
    {
        // The size gives the drag test its expected centre, (20, 30).
        QPixmap p(40, 60);
        p.fill(Qt::red);
        return p;
    }
    bool performDragOperation(const std::shared_ptr<LIMedia> &item, QDropEvent &) override
    {
        // Accepts whatever arrives, so a refused drop in the tests is the list's own decision.
        dropped.push_back(item);
        return true;
    }
};

class RecordingList : public LITableView {
public:
    struct Drag {
        QPoint hotSpot;
        QSize image;
        Qt::DropActions actions;
        QStringList formats;
    };
    std::vector<Drag> drags;
    QStringList menuTitles;
    // Index of the menu entry to pick; −1 closes the menu without a choice.
    int choose = -1;
    // Stands in for the drag's origin: null is a drag from another program, any object one from
    // this program.
    const QObject *source = nullptr;
    void beginDrag(QMimeData *data, const QPixmap &image, const QPoint &hotSpot, Qt::DropActions actions) override
    {
        // Records the drag instead of running it, which would wait for the mouse. The types are
        // read now because the data is gone after the next statement.
        drags.push_back(
            {hotSpot, image.size(), actions, platform::Pasteboard(static_cast<const QMimeData *>(data)).types()});
        // The data is handed over to this method, as it otherwise would be to a QDrag, so it has
        // to be deleted here.
        delete data;
    }
    QAction *execMenu(QMenu *menu, const QPoint &) override
    {
        for (QAction *a : menu->actions())
            menuTitles << a->text();
        // value() gives null for an index past the end, so a wrong choice acts like a closed menu.
        return choose >= 0 ? menu->actions().value(choose) : nullptr;
    }
    const QObject *dragSourceOf(const QDropEvent &) const override { return source; }
    using LITableView::startDrag;
};

class ItemList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The three films cover the link cell's cases: Alien gets no director, Brazil two and
        // Casablanca one.
        for (const char *title : {"Alien", "Brazil", "Casablanca"}) {
            auto movie = std::make_shared<LIMovie>();
            movie->setValueForKey(platform::Value(QString::fromLatin1(title)), QStringLiteral("title"));
            items.push_back(movie);
        }
        // The line break separates two names in a single value; it is what makes the arrow open a
        // menu.
        items[1]->setValueForKey(platform::Value(QStringLiteral("Terry Gilliam\nTom Stoppard")),
                                 QStringLiteral("director"));
        items[2]->setValueForKey(platform::Value(QStringLiteral("Michael Curtiz")), QStringLiteral("director"));
        platform::ValueArray content;
        for (const auto &m : items)
            content.push_back(platform::Value(std::static_pointer_cast<platform::Object>(m)));
        doc.controller->setContent(platform::Value(content));
        model = std::make_unique<platform::ArrayControllerTableModel>(
            doc.controller,
            std::vector<platform::TableColumn>{{QStringLiteral("title"), QStringLiteral("Title"), {}},
                                               {QStringLiteral("director"), QStringLiteral("Director"), {}}});
        // Each link sent is noted with its item and name. The callback uses the fixture's sent
        // list, so the cell must not outlive the fixture.
        cell = new LILinkToAmazonTextFieldCell(
            [this](const std::shared_ptr<LIMedia> &item, const platform::Value &argument) {
                sent.push_back({item, argument.toString()});
            },
            true, &list);
        list.setModel(model.get());
        list.setItemDelegateForColumn(1, cell);
        list.setDocument(&doc);
        // The columns end at 100 + 160 = 260 in a list 400 wide. The space to the right belongs to
        // no column, and the right-click test uses it with x = 350.
        list.setColumnWidth(0, 100);
        list.setColumnWidth(1, 160);
        list.resize(400, 200);
        list.show();
    }
    // Asks the cell for the arrow inside the row's visible rectangle, in viewport coordinates, so
    // the clicks follow the real layout. It also gives a point for row 0, where no arrow is drawn.
    QPoint arrowCentre(int row)
    {
        QRectF a, t;
        cell->arrowRectAndTextRect(QRectF(list.visualRect(model->index(row, 1))), &a, &t);
        return a.center().toPoint();
    }

    // Members are destroyed in reverse order, so the list goes before the model and the document
    // it points to. Moving it above them would leave it with dangling pointers for a while.
    ListDocument doc;
    std::vector<std::shared_ptr<LIMedia>> items;
    std::unique_ptr<platform::ArrayControllerTableModel> model;
    RecordingList list;
    LILinkToAmazonTextFieldCell *cell = nullptr;
    std::vector<std::pair<std::shared_ptr<LIMedia>, QString>> sent;
};

TEST_F(ItemList, TwoNameCreatorOpensAMenuWhoseChoiceSendsThatName)
{
    // Picks the second entry, since a list that ignored the choice and sent the first name would
    // otherwise pass.
    list.choose = 1;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, arrowCentre(1));
    EXPECT_EQ(list.menuTitles, (QStringList{QStringLiteral("Terry Gilliam"), QStringLiteral("Tom Stoppard")}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, items[1]);
    EXPECT_EQ(sent[0].second, QStringLiteral("Tom Stoppard"));
    // Tracking has ended once the click is done; (−1, −1) means no cell.
    EXPECT_EQ(list.trackedLinkCell(), QPoint(-1, -1));
}

TEST_F(ItemList, ArrowTrackingSendsOnlyOnAReleaseInside)
{
    const QPoint arrow = arrowCentre(2);
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, arrow);
    // The point holds the row in x and the column in y.
    EXPECT_EQ(list.trackedLinkCell(), QPoint(2, 1));
    EXPECT_TRUE(list.mouseIsInTrackedArrow());
    // 40 px to the left is off the arrow but still in the same 160-px column, so it is the arrow
    // that counts and not the cell.
    QTest::mouseMove(list.viewport(), arrow + QPoint(-40, 0));
    EXPECT_FALSE(list.mouseIsInTrackedArrow());
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, arrow + QPoint(-40, 0));
    EXPECT_TRUE(sent.empty());

    // The click that left the arrow must not spoil the next one. A single name is sent directly,
    // without a menu.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, arrow);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, items[2]);
    EXPECT_EQ(sent[0].second, QStringLiteral("Michael Curtiz"));
    EXPECT_TRUE(list.menuTitles.isEmpty());

    // A row without a director draws and clicks as plain text: it selects the row.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, arrowCentre(0));
    // The count stays at 1 from the click before: row 0 has no director and sends nothing.
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(list.selectionModel()->selectedRows().value(0).row(), 0);
}

TEST_F(ItemList, RowsAreDraggedByTheirFirstColumnOnly)
{
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The document must offer something, or no column would start a drag and the first check would
    // pass for nothing.
    doc.draggable = {items[2]};
    const auto pressAndMove = [&](int row, int column) {
        const QPoint from = list.visualRect(model->index(row, column)).center() - QPoint(20, 0);
        // Just beyond the distance at which Qt takes a held press for a drag.
        const QPoint to = from + QPoint(0, QApplication::startDragDistance() + 4);
        QMouseEvent press(QEvent::MouseButtonPress, from, list.viewport()->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &press);
        // A move names no button as its cause but reports the left one as held; without that the
        // view would see mere hovering.
        QMouseEvent move(QEvent::MouseMove, to, list.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &move);
        // Ends the press, so that the next call starts from an idle view.
        QMouseEvent release(QEvent::MouseButtonRelease, to, list.viewport()->mapToGlobal(to), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &release);
    };
    pressAndMove(2, 1);
    EXPECT_TRUE(list.drags.empty()) << "another column selects, it does not drag";
    pressAndMove(2, 0);
    ASSERT_EQ(list.drags.size(), 1u);
    EXPECT_TRUE(list.drags[0].formats.contains(platform::MediaPointerPasteboardType));
    // The row pressed became the selection the drag carries.
    const QModelIndexList selected = list.selectionModel()->selectedIndexes();
    ASSERT_FALSE(selected.isEmpty());
    for (const QModelIndex &index : selected)
        EXPECT_EQ(index.row(), 2);
    // A row outside the selection becomes the only selected row before it is dragged.
    pressAndMove(0, 0);
    // The document offers the same item for any row, so this drag is judged by the selection: it
    // must have moved from row 2 to row 0 alone.
    EXPECT_EQ(list.drags.size(), 2u);
    const QModelIndexList now = list.selectionModel()->selectedIndexes();
    ASSERT_FALSE(now.isEmpty());
    for (const QModelIndex &index : now)
        EXPECT_EQ(index.row(), 0);
}

TEST_F(ItemList, DragOffersCopyOutsideAndIsCentred)
{
    // The argument false asks for drags leaving the program, for which only copying is offered.
    EXPECT_EQ(LITableView::draggingSourceOperationMask(false), Qt::DropActions(Qt::CopyAction));
    list.startDrag(Qt::CopyAction);
    EXPECT_TRUE(list.drags.empty()) << "nothing draggable: no drag";
    doc.draggable = {items[0]};
    list.startDrag(Qt::CopyAction);
    ASSERT_EQ(list.drags.size(), 1u);
    // The centre of the 40 × 60 picture the document supplies.
    EXPECT_EQ(list.drags[0].hotSpot, QPoint(20, 30));
    EXPECT_TRUE(list.drags[0].actions & Qt::CopyAction);
    EXPECT_TRUE(list.drags[0].formats.contains(platform::MediaPointerPasteboardType));
}

TEST_F(ItemList, DropsOfThePointerTypeOnlyFromThisProgram)
{
    // Sends the enter event before the drop, as Qt does in a real drag, and returns whether the
    // drop was accepted. Events are delivered at once, so data on the caller's stack lives long
    // enough.
    const auto drop = [&](QMimeData *data, const QObject *source) {
        list.source = source;
        QDragEnterEvent enter(QPoint(50, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &enter);
        QDropEvent event(QPointF(50, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &event);
        return event.isAccepted();
    };
    QMimeData data;
    ASSERT_TRUE(platform::Pasteboard(&data).setPointerObject(items[2]));
    // The same data is refused here and accepted below; only the drag's source differs. The
    // document must not be asked at all in the first case.
    EXPECT_FALSE(drop(&data, nullptr)) << "from another program";
    EXPECT_TRUE(doc.dropped.empty());
    QObject inProcess;
    EXPECT_TRUE(drop(&data, &inProcess));
    ASSERT_EQ(doc.dropped.size(), 1u);
    EXPECT_EQ(doc.dropped[0], items[2]);

    QMimeData forged;  // bytes that would be an address elsewhere
    forged.setData(platform::mimeTypesForPasteboardType(platform::MediaPointerPasteboardType).first(),
                   QByteArray(24, '\x7f'));
    // The right type and a source in this program are not enough: bytes that setPointerObject did
    // not write are refused, and the document still has its single drop.
    EXPECT_FALSE(drop(&forged, &inProcess));
    EXPECT_EQ(doc.dropped.size(), 1u);
}

TEST_F(ItemList, KeysGoToTheDocumentAndRightClicksOutsideColumnsDoNothing)
{
    list.setFocus();
    // Without Shift the key's text is the small letter, which the document's wantsKeyDown accepts.
    QTest::keyClick(&list, Qt::Key_B);
    EXPECT_EQ(doc.keysTaken, QStringList{QStringLiteral("b")});
    // An item view normally jumps to the row starting with the typed letter, which would have
    // selected Brazil.
    EXPECT_TRUE(list.selectionModel()->selectedRows().isEmpty()) << "no keyboard search of its own";
    EXPECT_FALSE(list.horizontalHeader()->stretchLastSection());
    EXPECT_EQ(list.verticalHeader()->defaultSectionSize(), kTableRowHeight);

    list.selectRow(0);
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, QPoint(350, 40));  // beyond the last column
    // A right click past the columns neither clears nor moves the selection.
    EXPECT_EQ(list.selectionModel()->selectedRows().value(0).row(), 0);

    // The window shows the action menu through the custom menu signal: only over a column.
    list.setContextMenuPolicy(Qt::CustomContextMenu);
    std::vector<QPoint> asked;
    QObject::connect(&list, &QWidget::customContextMenuRequested, [&](const QPoint &at) { asked.push_back(at); });
    for (const QPoint at : {QPoint(350, 40), QPoint(50, 5)}) {
        // Sent to the viewport, while the signal is emitted by the list. The position must arrive
        // unchanged, in the viewport's coordinates.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, list.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list.viewport(), &menu);
    }
    ASSERT_EQ(asked.size(), 1u) << "none beyond the last column";
    EXPECT_EQ(asked.front(), QPoint(50, 5));
}

// Collects the regions the list's viewport paints.
class PaintRecorder : public QObject {
public:
    QRegion painted;
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // The regions are united, so several paints cannot hide one another; paints tells how
            // many there were.
            painted += static_cast<QPaintEvent *>(event)->region();
            ++paints;
        }
        // Lets the event go on to the viewport, since swallowing it would leave nothing drawn to
        // compare.
        return false;
    }
};

// A new arrangement repaints only the rows whose item or place changed, and what the window then
// shows is what a full repaint draws: narrowing and widening (rows out and in), the same rows, a
// reset with a selected row kept in place, the selected item taken out, and a scrolled list;
// each change paints once.
TEST(ItemListRepaint, OnlyChangedRowsAreRepaintedAndNoPixelIsLeftStale)
{
    std::vector<std::shared_ptr<LIMovie>> movies;
    platform::ValueArray content;
    for (int i = 0; i < 100; ++i) {
        auto movie = std::make_shared<LIMovie>();
        // The number is padded to two digits, "Movie 07", so every title has the same length and
        // the number starts at its seventh character.
        movie->setValueForKey(platform::Value(QStringLiteral("Movie %1").arg(i, 2, 10, QChar(u'0'))),
                              QStringLiteral("title"));
        movie->setValueForKey(platform::Value(QStringLiteral("Director %1").arg(i % 7)), QStringLiteral("director"));
        movies.push_back(movie);
        content.push_back(platform::Value(std::static_pointer_cast<platform::Object>(movie)));
    }
    auto controller = std::make_shared<platform::ArrayController>();
    controller->setContent(platform::Value(content));
    platform::ArrayControllerTableModel model(controller,
                                              {{QStringLiteral("title"), QStringLiteral("Title"), {}},
                                               {QStringLiteral("director"), QStringLiteral("Director"), {}}});
    LITableView list;
    list.setModel(&model);
    // Ties the view's selection to the controller's, so that setSelectionIndex below also selects
    // in the list.
    model.bindSelection(list.selectionModel());
    list.setColumnWidth(0, 120);
    list.setColumnWidth(1, 160);
    list.resize(320, 220);
    // A scroll bar coming or going resizes the viewport, which repaints it whole.
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QApplication::processEvents();
    PaintRecorder recorder;
    // Installed after the first painting has settled, so that it is not counted.
    list.viewport()->installEventFilter(&recorder);
    // The delayed layout runs from a timer, the repaint it asks for from the next pass.
    const auto settle = [] {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    };
    const auto number = [](const platform::Value &v) {
        // "Movie " is 6 characters, so the rest is the number: "Movie 07" gives 7.
        return v.object()->valueForKey(QStringLiteral("title")).toString().mid(6).toInt();
    };
    // Counts whole rows only. The cases add 2 to it, so that a partly visible last row is still
    // treated as in view, and they need at least 8 rows to show their changes.
    const int rowsShown = list.viewport()->height() / kTableRowHeight;
    ASSERT_GE(rowsShown, 8);

    // firstPainted: the first row repainted; kNothing, kWhole (the viewport), or kAny (a scroll
    // moved the rows: only the pixels are compared).
    constexpr int kNothing = -1, kWhole = -2, kAny = -3;
    // The cases run in this order on one list, each starting from what the one before left. "All
    // back" repaints from row 4 because the case before it had taken Movie 04 out; on its own it
    // would repaint nothing.
    struct Case {
        const char *what;
        // Takes a movie's number, not its row. After a filter the two differ: with i < 6 or even,
        // row 7 holds Movie 08.
        std::function<bool(int)> kept;
        int selected;  // a row the controller selects before, −1 for none
        int scrollTo;  // a row scrolled to the top before, −1 for none
        int firstPainted;
        // Given as new content to a controller keeping no selection through it, rather than as
        // a filter.
        bool asContent = false;
    } cases[] = {
        {"rows below the view taken out", [=](int i) { return i < rowsShown + 2 || i % 3 != 0; }, -1, -1, kNothing},
        {"a row inside taken out", [=](int i) { return i != 4 && (i < rowsShown + 2 || i % 3 != 0); }, -1, -1, 4},
        {"all back", [](int) { return true; }, -1, -1, 4},
        {"the same rows", [](int) { return true; }, -1, -1, kNothing},
        {"all but the first five taken out", [](int i) { return i < 5; }, -1, -1, 5},
        {"all back again", [](int) { return true; }, -1, -1, 5},
        {"a reset keeping the selected row in place", [](int i) { return i < 6 || i % 2 == 0; }, 2, -1, 2},
        // The controller selects the first row instead.
        {"the selected item taken out", [](int i) { return i != 3 && (i < 6 || i % 4 == 0); }, 3, -1, 0},
        {"rows below taken out, scrolled", [](int i) { return i < 40 || i % 5 == 0; }, -1, 10, kAny},
        {"rows above taken out, scrolled", [](int i) { return i > 3; }, -1, 10, kAny},
        {"everything gone", [](int) { return false; }, -1, -1, kAny},
        {"everything back", [](int) { return true; }, -1, -1, kWhole},
        // The reset clears the view's selection without telling it.
        {"new content dropping the selection of a row kept in place", [](int i) { return i < 6 || i % 2 == 0; }, 2, -1,
         2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.selected >= 0)
            controller->setSelectionIndex(size_t(c.selected));
        if (c.scrollTo >= 0)
            list.scrollTo(model.index(c.scrollTo, 0), QAbstractItemView::PositionAtTop);
        // Selecting and scrolling paint too. They have to be finished before the recorder is
        // emptied, so that only the new arrangement is measured.
        settle();
        recorder.painted = QRegion();
        recorder.paints = 0;
        if (c.asContent) {
            // With both settings off the controller neither restores the selection nor picks the
            // first row instead. They stay off afterwards, so a case added after this one would
            // run under them.
            controller->setPreservesSelection(false);
            controller->setAvoidsEmptySelection(false);
            // Built from the full content; the filter left by "everything back" lets all of it
            // through.
            platform::ValueArray kept;
            for (const platform::Value &v : content)
                if (c.kept(number(v)))
                    kept.push_back(v);
            controller->setContent(platform::Value(kept));
        } else {
            // The predicate is copied into the lambda, as the controller goes on using it after
            // this statement.
            controller->setFilterPredicate([&, kept = c.kept](const platform::Value &v) { return kept(number(v)); });
        }
        settle();
        // Copied before the list is grabbed below, because that rendering sends paint events
        // through the recorder as well.
        const QRegion painted = recorder.painted;
        // One paint, with every changed row: none before the layout with some of them only.
        EXPECT_LE(recorder.paints, 1);
        // kAny matches no branch, so only the paint count and the pixels are checked. A row number
        // becomes the top of its area: 4 means 4 × 17 = 68.
        if (c.firstPainted == kNothing)
            EXPECT_TRUE(painted.isEmpty()) << painted.boundingRect().top();
        else if (c.firstPainted == kWhole)
            EXPECT_EQ(painted.boundingRect(), list.viewport()->rect());
        else if (c.firstPainted >= 0)
            EXPECT_EQ(painted.boundingRect().top(), c.firstPainted * kTableRowHeight);
        // The screen is read before the full repaint is made, so it shows what the partial
        // painting left.
        const QImage shown = list.screen()->grabWindow(list.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage repainted = list.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shown == repainted);
    }
}

}  // namespace

#include "tools/table-fixtures/TableScenes.h"

namespace {

TEST(GradientTablePictures, TwoRunsEachWithItsTopLineAndGreyWhenInactive)
{
    QDir fixtures(QStringLiteral(VL_FIXTURES_DIR "/views"));
    // Both pictures are read from the fixtures, not drawn here; the probe only supplies the grey
    // set the inactive one must show.
    const QImage active(fixtures.filePath(QStringLiteral("table-gradient-active.png")));
    const QImage inactive(fixtures.filePath(QStringLiteral("table-gradient-inactive.png")));
    ASSERT_FALSE(active.isNull());
    ASSERT_FALSE(inactive.isNull());
    OAGradientTableView probe;
    const auto grey = probe.selectionColors();  // no key window: the grey set
    // The base colour expected for the top line of each run in the active picture.
    const QColor blue(56, 117, 215);
    const int x = 150;  // right of the text
    // Rows 1–2 are one run (y 17 to 51), row 5 another (85 to 102): each starts with a 1-px line
    // in the base colour, then the blend runs from the lighter start down to the darker end.
    for (int top : {17, 85}) {
        SCOPED_TRACE(top);
        // Compared through rgb(), as plain 8-bit values, so two colours that differ only in how
        // QColor stores them are equal.
        EXPECT_EQ(active.pixelColor(x, top).rgb(), blue.rgb());
        EXPECT_EQ(inactive.pixelColor(x, top).rgb(), grey.base.rgb());
        // One pixel further down the blend has begun at its light end, so it is lighter than the
        // line above it.
        EXPECT_GT(active.pixelColor(x, top + 1).lightness(), blue.lightness());
        const QColor g = inactive.pixelColor(x, top + 1);
        EXPECT_EQ(g.red(), g.green());
        EXPECT_EQ(g.green(), g.blue());
    }
    // y 19 is near the top of the first run and 50 its last pixel line, since two rows from 17 end
    // at 17 + 34 = 51.
    EXPECT_LT(active.pixelColor(x, 50).lightness(), active.pixelColor(x, 19).lightness());
    // y 60 is in row 3, which covers 51 to 68, and must show the plain white ground.
    EXPECT_EQ(active.pixelColor(x, 60).rgb(), QColor(Qt::white).rgb()) << "rows 3 and 4 are not selected";
}

}  // namespace
