// The item list's columns on a real table over the document's shown items: cells and widths,
// the column menu, the column sets per category, moves and resizes.

#include "DocumentFixture.h"

#include "shell/LIListColumns.h"

#include "details/VQDetailControls.h"
#include "lookup/LIMedia-DownloadingAndLookups.h"

#include "platform/appkit/ArrayControllerTableModel.h"
#include "platform/foundation/StringFunctions.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FakeWorkspace.h"
#include "views/MetalChrome.h"
#include "views/Tables.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleOptionViewItem>
#include <QScrollBar>
#include <QTableView>

using platform::Value;
using platform::ValueArray;

namespace {

// Checks LIListColumns by attaching it to a real table whose model reads the document's shown
// items. A test selects a category, calls attach, then changes columns through the columns object
// or through the header, and compares the column keys, the widths and the arrays in the user
// defaults. The fixture shares one table, one model and one columns object per test, and the
// stored sets lie in the standard user defaults under a name made from the category's name.
// Logical section 0 is the table's own fixed column, which is neither listed in the column keys
// nor saved, so the category's columns begin at section 1.
class ListColumnsTest : public DocumentFixture {
protected:
    // The base class goes first because the model is built on the document's items controller. The
    // model starts with a single column, the fixed one, whose key is "title" and whose heading is
    // empty.
    void SetUp() override
    {
        DocumentFixture::SetUp();
        model = new platform::ArrayControllerTableModel(
            document->itemsSearchingArrayController(),
            {platform::TableColumn{QStringLiteral("title"), QString(), nullptr, false}}, &table);
        table.setModel(model);
        // Must follow setModel, since Qt gives the view a new selection model whenever its model
        // is set.
        model->bindSelection(table.selectionModel());
    }
    // Kept out of SetUp so that a test can first select a category, write a stored set or replace
    // the header, all of which attaching has to find in place.
    void attach() { columns.attach(&table, document->itemsSearchingArrayController(), document.get()); }

    // Reads what was really saved, not what the columns object holds in memory. The tests take an
    // empty array to mean that nothing was saved for the category.
    ValueArray stored(const QString &name) const
    {
        return platform::UserDefaults::standard().arrayForKey(LIListColumns::preferenceName(name));
    }
    // Builds an array in the saved form: one dictionary per column with its "key" and "width", in
    // column order.
    static ValueArray entries(std::initializer_list<std::pair<QString, double>> columns)
    {
        ValueArray out;
        for (const auto &[key, width] : columns)
            out.push_back(Value(
                platform::Dictionary{{QStringLiteral("key"), Value(key)}, {QStringLiteral("width"), Value(width)}}));
        return out;
    }
    // Gives the logical section, which stays the same when a column is dragged; use the header's
    // visualIndex for the place on screen. The search starts at 1 because the fixed column 0 also
    // has the key "title" and would otherwise be found in place of the category's title column. An
    // absent key gives -1.
    int sectionOf(const QString &key) const
    {
        for (int s = 1; s < model->columnCount(); ++s)
            if (model->columns()[std::size_t(s)].key == key)
                return s;
        return -1;
    }
    int width(const QString &key) const { return table.horizontalHeader()->sectionSize(sectionOf(key)); }

    QTableView table;
    // A child of the table, which deletes it.
    platform::ArrayControllerTableModel *model = nullptr;
    // Declared after the table so that it is destroyed first, while the table it is attached to
    // still exists.
    LIListColumns columns;
};

}  // namespace

TEST_F(ListColumnsTest, NewColumnsHaveTheirCellsWidthsAndBinding)
{
    auto book = item(QStringLiteral("Mort"));  // no creator, no price
    select({books()});
    attach();
    ASSERT_EQ(columns.columnKeys(), QStringList({"title", "creator"})) << "nothing stored: title and creator";
    EXPECT_NE(qobject_cast<LILinkToAmazonTextFieldCell *>(table.itemDelegateForColumn(sectionOf("title"))), nullptr);
    EXPECT_EQ(width("title"), 200);

    // The returned section numbers are used until the removals near the end; from there on the
    // columns are looked up by key, because removing one shifts those behind it.
    const int rare = columns.addColumnToTableViewWithAttributeKey(QStringLiteral("rare"));
    const int price = columns.addColumnToTableViewWithAttributeKey(QStringLiteral("price"));
    const int minutes = columns.addColumnToTableViewWithAttributeKey(QStringLiteral("minutes"));
    EXPECT_EQ(columns.columnKeys(), QStringList({"title", "creator", "rare", "price", "minutes"}));
    EXPECT_TRUE(stored(books()->valueForKey("name").toString()).empty()) << "adding alone saves nothing";
    EXPECT_EQ(model->headerData(price, Qt::Horizontal).toString(),
              platform::capitalizedString(LIMedia::humanReadableNameForKey(QStringLiteral("price"))));

    // Limits: the header's first word and whole name against the cell's own.
    const auto header = columns.headerWidths(QStringLiteral("rare"));
    EXPECT_EQ(columns.columnLimits(rare), std::make_pair(header.firstWord, header.full)) << "a check box is narrower";
    // Fixed stops the user's dragging only. The header still obeys resizeSection, which is why the
    // limits are tested on this column too.
    EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(rare), QHeaderView::Fixed);
    EXPECT_EQ(columns.columnLimits(price).second, 600);
    EXPECT_EQ(width("price"), int(columns.columnLimits(price).first)) << "width 0 gives the minimum";
    const auto creatorLimits = columns.columnLimits(sectionOf("creator"));
    EXPECT_GT(creatorLimits.second, creatorLimits.first);
    EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(minutes), QHeaderView::Interactive);

    // Resizes stay inside the limits.
    table.horizontalHeader()->resizeSection(rare, 300);
    EXPECT_EQ(width("rare"), int(header.full));
    table.horizontalHeader()->resizeSection(price, 1);
    EXPECT_EQ(width("price"), int(columns.columnLimits(price).first));

    // Nil shows the empty placeholder (the names formatter takes strings only); the value is the
    // item's key through the shown items.
    EXPECT_EQ(LIListColumns::bindingKeyPath(QStringLiteral("price")), QStringLiteral("arrangedObjects.price"));
    EXPECT_EQ(model->data(model->index(0, sectionOf("creator"))).toString(), QString());
    EXPECT_EQ(model->data(model->index(0, minutes)).toString(), QString());
    book->takeStoredValueForKey(Value(42), QStringLiteral("author"));  // as a damaged file may leave it
    EXPECT_EQ(model->data(model->index(0, sectionOf("creator"))).toString(), QStringLiteral("42"));
    book->takeStoredValueForKey(Value(QStringLiteral("Ann Ode\nBo Lee")), QStringLiteral("author"));
    EXPECT_NE(model->data(model->index(0, sectionOf("creator"))).toString(), QStringLiteral("Ann Ode\nBo Lee"))
        << "names shown through the names formatter";
    book->takeStoredValueForKey(Value(), QStringLiteral("author"));

    // Edits are the item's, undoable; an empty edit clears the value.
    vltest::inPass([&] { EXPECT_TRUE(model->setData(model->index(0, price), QStringLiteral("$4.50"))); });
    EXPECT_EQ(book->valueForKey(QStringLiteral("price")), Value("$4.50"));
    vltest::inPass([&] { EXPECT_TRUE(model->setData(model->index(0, rare), Qt::Checked, Qt::CheckStateRole)); });
    EXPECT_EQ(book->valueForKey(QStringLiteral("rare")).toBool(), true);
    vltest::inPass([&] { document->undoManager().undo(); });
    EXPECT_FALSE(book->valueForKey(QStringLiteral("rare")).toBool());
    vltest::inPass([&] { document->undoManager().undo(); });
    // Both nil and an empty string count as no price after the undo.
    EXPECT_TRUE(book->valueForKey(QStringLiteral("price")).isNilOrNull() ||
                book->valueForKey(QStringLiteral("price")).toString().isEmpty());

    // A click in the check box or on the third star edits the item.
    const int rating = columns.addColumnToTableViewWithAttributeKey(QStringLiteral("rating"));
    // Hands the release straight to the cell, so the table need not be shown. The option's
    // rectangle starts at 0,0 and has the column's minimum width, so the point is relative to the
    // cell, not to the table.
    const auto click = [&](int column, QPoint at) {
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, int(columns.columnLimits(column).first), kTableRowHeight);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        vltest::inPass([&] {
            table.itemDelegateForColumn(column)->editorEvent(&release, model, option, model->index(0, column));
        });
    };
    click(rare, {int(columns.columnLimits(rare).first / 2), 8});
    EXPECT_TRUE(book->valueForKey(QStringLiteral("rare")).toBool());
    // 0.55 of the width lies in the third fifth of the cell, from 0.4 to 0.6, hence a rating of 3.
    click(rating, {int(columns.columnLimits(rating).first * 0.55), 8});
    EXPECT_EQ(book->valueForKey(QStringLiteral("rating")).toDouble(), 3);
    click(rare, {int(columns.columnLimits(rare).first / 2), 8});
    EXPECT_FALSE(book->valueForKey(QStringLiteral("rare")).toBool());

    EXPECT_TRUE(columns.removeColumnFromTableViewWithAttributeKey(QStringLiteral("rare")));
    EXPECT_FALSE(columns.removeColumnFromTableViewWithAttributeKey(QStringLiteral("rare")));
    // The window's first column (here also "title") is never removed.
    EXPECT_TRUE(columns.removeColumnFromTableViewWithAttributeKey(QStringLiteral("title")));
    EXPECT_FALSE(columns.removeColumnFromTableViewWithAttributeKey(QStringLiteral("title")));
    EXPECT_EQ(model->columns().front().key, QStringLiteral("title"));
    // Delegates followed the removal: price's cell is still a text cell, not the check box.
    EXPECT_EQ(qobject_cast<LILinkToAmazonTextFieldCell *>(table.itemDelegateForColumn(sectionOf("price"))), nullptr);
    EXPECT_NE(qobject_cast<VQVerticallyCenteredTextFieldCell *>(table.itemDelegateForColumn(sectionOf("price"))),
              nullptr);
}

TEST_F(ListColumnsTest, TextColumnsAreMeasuredInTheElevenPixelSystemFont)
{
    select({books()});
    attach();
    QFont small = QApplication::font();
    small.setPixelSize(11);
    // "creator" is already shown by default while the other two are new, so the returned section
    // has to be usable in both cases.
    for (const char *key : {"creator", "publishDate", "creationTime"}) {
        const QString k = QString::fromLatin1(key);
        const int section = columns.addColumnToTableViewWithAttributeKey(k);
        const LIColumnCell cell = LIListColumns::_cellToDisplayTableColumnWithAttributeKey(k, small);
        const auto header = columns.headerWidths(k);
        // Each limit is the larger of the heading's and the cell's. A heading of 40 and 70 with a
        // cell of 50 and 60, for example, would give limits of 50 and 70.
        EXPECT_EQ(
            columns.columnLimits(section),
            std::make_pair(std::max(header.firstWord, cell.minimumWidth), std::max(header.full, cell.maximumWidth)))
            << key;
    }
    // The in-place editor types in the same font.
    item(QStringLiteral("Mort"));
    for (const char *key : {"title", "publishDate"}) {
        const QModelIndex index = model->index(0, sectionOf(QString::fromLatin1(key)));
        std::unique_ptr<QWidget> editor(
            table.itemDelegateForColumn(index.column())->createEditor(table.viewport(), QStyleOptionViewItem(), index));
        ASSERT_TRUE(editor) << key;
        EXPECT_EQ(editor->font().pixelSize(), 11) << key;
    }
    // The rating cells are as wide as the pane's rating control.
    EXPECT_EQ(LIListColumns::_cellToDisplayTableColumnWithAttributeKey(QStringLiteral("rating"), small).minimumWidth,
              VQDetailRatingSlider().width());
}

TEST_F(ListColumnsTest, ColumnsOfAShelfAreSavedAndComeBack)
{
    item(QStringLiteral("Mort"), QStringLiteral("Terry Pratchett"));
    // The slash, the space and the percent sign check that the preference name is built without
    // altering the category's name.
    auto shelfAB = shelf(QStringLiteral("A/B 100%"));
    select({shelfAB});
    attach();
    // Toggling saves the set, unlike addColumnToTableViewWithAttributeKey, which only changes the
    // table.
    columns.toggleColumnWithAttributeKey(QStringLiteral("price"));
    columns.toggleColumnWithAttributeKey(QStringLiteral("currentValue"));
    // 90 lies within price's limits, so it is kept and saved unchanged.
    table.horizontalHeader()->resizeSection(sectionOf("price"), 90);
    columns.toggleColumnWithAttributeKey(QStringLiteral("creator"));  // off again
    const QStringList keys = {"title", "price", "currentValue"};
    ASSERT_EQ(columns.columnKeys(), keys);
    const std::vector<double> widths = columns.columnWidths();
    EXPECT_EQ(widths[1], 90);

    ValueArray expected;
    for (qsizetype i = 0; i < keys.size(); ++i)
        expected.push_back(Value(platform::Dictionary{{QStringLiteral("key"), Value(keys[i])},
                                                      {QStringLiteral("width"), Value(widths[std::size_t(i)])}}));
    EXPECT_EQ(stored(QStringLiteral("A/B 100%")), expected) << "stored under the name as it stands";

    // Another category has its own set; back on the shelf its set returns.
    select({books()});
    EXPECT_EQ(columns.columnKeys(), QStringList({"title", "creator"}));
    EXPECT_TRUE(stored(books()->valueForKey("name").toString()).empty()) << "loading writes nothing";
    select({shelfAB});
    EXPECT_EQ(columns.columnKeys(), keys);
    EXPECT_EQ(columns.columnWidths(), widths);

    // And after a relaunch: a new table and columns object read the same set.
    platform::UserDefaults::standard().synchronize();
    QTableView again;
    auto *againModel = new platform::ArrayControllerTableModel(
        document->itemsSearchingArrayController(), {platform::TableColumn{QStringLiteral("title"), QString()}}, &again);
    again.setModel(againModel);
    LIListColumns reloaded;
    reloaded.attach(&again, document->itemsSearchingArrayController(), document.get());
    EXPECT_EQ(reloaded.columnKeys(), keys);
    EXPECT_EQ(reloaded.columnWidths(), widths);
}

TEST_F(ListColumnsTest, BrokenStoredEntriesAreSkippedAndWidthsClamped)
{
    item(QStringLiteral("Mort"));
    auto s = shelf(QStringLiteral("Odd"));
    // Price is far above its largest width and rare below its smallest; both are clamped. The
    // unknown key is kept as a column with its width of 100.
    ValueArray broken = entries({{"price", 5000}, {"rare", 1}, {"notAKey", 100}});
    // The first two entries now have no key and a key that is not a string, and the plain string
    // added next is no dictionary: all three are skipped. The last entry has a good key and only
    // its width is unusable, so pages still appears.
    broken.insert(broken.begin(), Value(platform::Dictionary{{QStringLiteral("width"), Value(80)}}));
    broken.insert(broken.begin() + 1, Value(platform::Dictionary{{QStringLiteral("key"), Value(7)}}));
    broken.push_back(Value(QStringLiteral("junk")));
    broken.push_back(Value(platform::Dictionary{{QStringLiteral("key"), Value(QStringLiteral("pages"))},
                                                {QStringLiteral("width"), Value(QStringLiteral("wide"))}}));
    // Has to be stored before the shelf is selected and attached, as the set is read then.
    platform::UserDefaults::standard().setObject(Value(broken), LIListColumns::preferenceName(QStringLiteral("Odd")));
    select({s});
    attach();
    // A stored set replaces the default one, so title and creator are absent here. The valid
    // entries keep their order across the skipped ones.
    ASSERT_EQ(columns.columnKeys(), QStringList({"price", "rare", "notAKey", "pages"}));
    EXPECT_EQ(width("price"), 600);
    EXPECT_EQ(width("rare"), int(columns.columnLimits(sectionOf("rare")).first));
    EXPECT_EQ(width("notAKey"), 100);
    EXPECT_EQ(model->data(model->index(0, sectionOf("notAKey"))).toString(), QString()) << "empty cells";
}

TEST_F(ListColumnsTest, TheFirstColumnStaysFirst)
{
    item(QStringLiteral("Mort"));
    auto s = shelf(QStringLiteral("Moves"));
    select({s});
    attach();
    columns.toggleColumnWithAttributeKey(QStringLiteral("price"));
    QHeaderView *header = table.horizontalHeader();
    // moveSection takes visual positions. Price goes from 3 to 0, giving price, fixed, title,
    // creator; the fixed column is then put back in front, leaving price, title, creator behind
    // it.
    header->moveSection(header->visualIndex(sectionOf("price")), 0);
    EXPECT_EQ(header->logicalIndex(0), 0) << "the fixed column is back in front";
    EXPECT_EQ(header->visualIndex(sectionOf("price")), 1);
    EXPECT_EQ(columns.columnKeys(), QStringList({"price", "title", "creator"}));
    ASSERT_EQ(stored(QStringLiteral("Moves")).size(), 3u);
    EXPECT_EQ(stored(QStringLiteral("Moves"))[0].dictionary().value("key"), Value("price")) << "the move saved";

    // Nor does the first column leave first place when dragged itself; other moves stand.
    header->moveSection(0, 2);
    EXPECT_EQ(header->logicalIndex(0), 0);
    header->moveSection(header->visualIndex(sectionOf("creator")), 1);
    EXPECT_EQ(columns.columnKeys(), QStringList({"creator", "price", "title"}));
    EXPECT_EQ(stored(QStringLiteral("Moves"))[0].dictionary().value("key"), Value("creator"));
}

// The selected row is one colour across: blue while the list has the focus of the active
// window, grey otherwise, in the empty first column as in the other cells.
TEST_F(ListColumnsTest, TheFirstColumnMarksTheSelectionAsTheOtherCellsDo)
{
    item(QStringLiteral("Mort"));
    select({books()});
    attach();
    // The item has no price, so the middle of this cell shows the plain row colour with no text
    // over it.
    const int price = columns.addColumnToTableViewWithAttributeKey(QStringLiteral("price"));
    ASSERT_GT(price, 0);
    QWidget window;
    // Done before the window is shown, so that the table appears with it.
    table.setParent(&window);
    auto *elsewhere = new QLineEdit(&window);
    elsewhere->move(0, 210);
    table.resize(1200, 200);
    window.resize(1200, 240);
    window.show();
    // A widget has the focus only while its window is the active one, so setFocus below depends on
    // this.
    QApplication::setActiveWindow(&window);
    table.selectRow(0);
    for (bool focused : {true, false}) {
        SCOPED_TRACE(focused ? "focused" : "focus elsewhere");
        if (focused)
            table.setFocus();
        else
            elsewhere->setFocus();
        // The viewport is grabbed, not the whole table, because visualRect gives viewport
        // coordinates.
        const QImage shot = table.viewport()->grab().toImage();
        const QRect first = table.visualRect(model->index(0, 0));
        const QRect empty = table.visualRect(model->index(0, price));
        ASSERT_FALSE(first.isEmpty() || empty.isEmpty());
        ASSERT_TRUE(shot.rect().contains(empty.center()));
        const QColor marked = shot.pixelColor(empty.center());
        EXPECT_NE(marked, QColor(Qt::white)) << "the row is marked";
        EXPECT_EQ(shot.pixelColor(first.center()), marked);
        // A grey has equal red and blue parts and the focus blue does not, so the test needs no
        // exact colours.
        EXPECT_EQ(marked.red() == marked.blue(), !focused) << "grey without the focus, blue with it";
    }
    // The window is a local and would delete the table as its child, though the table is a member
    // of the fixture.
    table.setParent(nullptr);
}

TEST_F(ListColumnsTest, TwoCategoriesNeitherLoadNorSave)
{
    item(QStringLiteral("Mort"));
    auto s = shelf(QStringLiteral("Kept"));
    select({s});
    attach();
    columns.toggleColumnWithAttributeKey(QStringLiteral("price"));
    const ValueArray before = stored(QStringLiteral("Kept"));
    // With two categories selected there is no single name to load from or save under. The toggle
    // and the resize below would each save with one category; here they change the table alone.
    select({s, books()});
    EXPECT_EQ(columns.columnKeys(), QStringList({"title", "creator", "price"})) << "the last loaded set stays";
    columns.toggleColumnWithAttributeKey(QStringLiteral("rare"));
    table.horizontalHeader()->resizeSection(sectionOf("title"), 150);
    EXPECT_EQ(stored(QStringLiteral("Kept")), before);
    EXPECT_TRUE(stored(books()->valueForKey("name").toString()).empty());
}

TEST_F(ListColumnsTest, LinkCellsOpenTheRowItemsShopPages)
{
    LIMediaDownloadingAndLookups::install();
    auto book = item(QStringLiteral("Mort"), QStringLiteral("Terry Pratchett\nNeil Gaiman"));
    book->takeStoredValueForKey(Value(QStringLiteral("Discworld")), QStringLiteral("series"));
    select({books()});
    attach();
    columns.addColumnToTableViewWithAttributeKey(QStringLiteral("series"));
    // Records the opened addresses in its list in place of starting a browser.
    vltest::FakeWorkspace workspace;
    platform::Workspace *before = platform::Workspace::shared();
    platform::Workspace::setShared(&workspace);
    // The cell hands its item and (for actions with a colon) the value or the chosen name.
    struct Case {
        const char *key;
        Value argument;
        const char *inURL;
    };
    // The title's action takes no argument. The creator cell is given the second of the two
    // authors, to show that the chosen name is looked up and not the first. Only "Neil" is sought,
    // which leaves open how the space is encoded.
    const Case cases[] = {{"title", Value(), "Mort"},
                          {"series", Value(QStringLiteral("Discworld")), "Discworld"},
                          {"creator", Value(QStringLiteral("Neil Gaiman")), "Neil"}};
    for (const Case &c : cases) {
        auto *cell = qobject_cast<LILinkToAmazonTextFieldCell *>(table.itemDelegateForColumn(sectionOf(c.key)));
        ASSERT_NE(cell, nullptr) << c.key;
        // Counted before each action, so that every cell must open exactly one page.
        const qsizetype count = workspace.opened.size();
        cell->perform(book, c.argument);
        ASSERT_EQ(workspace.opened.size(), count + 1) << c.key;
        EXPECT_TRUE(workspace.opened.back().toString().contains(QLatin1String(c.inURL)))
            << c.key << " " << workspace.opened.back().toString().toStdString();
    }
    platform::Workspace::setShared(before);
}

TEST_F(ListColumnsTest, TheColumnMenuTogglesColumns)
{
    item(QStringLiteral("Mort"));
    select({books()});
    attach();
    // Added without saving, and for a key that the shown book would not bring into the menu by
    // itself.
    columns.addColumnToTableViewWithAttributeKey(QStringLiteral("platform"));
    std::unique_ptr<QMenu> menu(columns.popUpMenuForConfiguringTableColumns());
    QAction *pages = nullptr, *platformKey = nullptr;
    QStringList checked;
    // Each action carries its column's key as data, so the entries are found by key and not by
    // their titles or positions.
    for (QAction *a : menu->actions()) {
        const QString key = a->data().toString();
        if (a->isChecked())
            checked << key;
        if (key == "pages")
            pages = a;
        if (key == "platform")
            platformKey = a;
    }
    EXPECT_EQ(checked, QStringList({"title", "creator", "platform"}));
    ASSERT_NE(pages, nullptr) << "a book is shown";
    ASSERT_NE(platformKey, nullptr) << "a shown game key stays offered";
    pages->trigger();
    platformKey->trigger();
    EXPECT_EQ(columns.columnKeys(), QStringList({"title", "creator", "pages"}));
    // Title, creator and pages: the toggles saved the whole set, though adding platform had saved
    // nothing.
    EXPECT_EQ(stored(books()->valueForKey("name").toString()).size(), 3u);
}

TEST_F(ListColumnsTest, AReSortKeepsTheSelectionAndTheScrollPosition)
{
    std::vector<std::shared_ptr<LIMedia>> items;
    // Titles rise while creators fall: item 0 is by W1199, item 199 by W1000. Sorted by creator,
    // item i stands in row 199 - i; sorted by title, in row i. The equal digit counts make text
    // order match number order.
    for (int i = 0; i < 200; ++i)
        items.push_back(
            item(QStringLiteral("Title %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("W%1").arg(1199 - i)));
    select({books()});
    attach();
    table.resize(400, 300);
    // The table has to be laid out, with 200 rows in a height of 300, for the scroll bar to have a
    // range.
    table.show();
    auto shown = document->itemsSearchingArrayController();
    // Sorted by creator: "Title 050" (by W1149) is row 149.
    shown->setSelectedObjects({Value(items[50])});
    const QModelIndex selected = model->index(model->rowOf(items[50].get()), 1);
    ASSERT_EQ(selected.row(), 149);
    table.scrollTo(selected, QAbstractItemView::PositionAtCenter);
    const int scroll = table.verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    // The counters tell how the model reports a change. A layout change lets Qt carry the
    // selection and the current index to the new rows, whereas a reset would drop them.
    int resets = 0, layouts = 0, removed = 0, inserted = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model, &QAbstractItemModel::layoutChanged, [&] { ++layouts; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    shown->setSortDescriptors({platform::SortDescriptor(QStringLiteral("title"))});
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(model->rowOf(items[50].get()), 50);
    const QModelIndexList rows = table.selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].row(), 50);
    EXPECT_EQ(table.currentIndex().row(), 50);
    // The selected item moves from row 149 to 50, yet the view stays where it was and does not
    // follow it.
    EXPECT_EQ(table.verticalScrollBar()->value(), scroll);

    // A search narrows by removing rows; clearing it puts them back, selection kept.
    shown->setSearchString(QStringLiteral("050"));
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_GT(removed, 0);
    shown->setSearchString(QString());
    EXPECT_EQ(model->rowCount(), 200);
    EXPECT_GT(inserted, 0);
    EXPECT_EQ(resets, 0);
    // The rows come back in title order and not at the end, so row 50 holds the same item as
    // before the search.
    EXPECT_EQ(model->data(model->index(50, 1)).toString(), QStringLiteral("Title 050"));
    ASSERT_EQ(table.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table.selectionModel()->selectedRows()[0].row(), 50);
}

TEST_F(ListColumnsTest, TheHeadingShowsTheSortOfTheShownItems)
{
    item(QStringLiteral("Mort"));
    auto *metal = new VQMetalTableHeaderView;
    // Replaced before attach, so that the columns object works with this header from the start.
    // The table takes ownership of it.
    table.setHorizontalHeader(metal);
    auto s = shelf(QStringLiteral("Sorted"));
    select({s});
    attach();
    // The default sort: creator ascending, its arrow on the creator column only.
    EXPECT_EQ(metal->sortIndicatorForSection(sectionOf("creator")), std::optional<bool>(true));
    EXPECT_EQ(metal->sortIndicatorForSection(sectionOf("title")), std::nullopt);
    // Sorts by a column that is not in the table yet; its arrow has to appear once the column is
    // added.
    document->itemsSearchingArrayController()->setSortDescriptors(
        {platform::SortDescriptor(QStringLiteral("price"), false)});
    columns.toggleColumnWithAttributeKey(QStringLiteral("price"));
    EXPECT_EQ(metal->sortIndicatorForSection(sectionOf("price")), std::optional<bool>(false));
    EXPECT_EQ(metal->sortIndicatorForSection(sectionOf("creator")), std::nullopt);
    // Headings measured in the metal header's own style.
    const auto widths = columns.headerWidths(QStringLiteral("purchaseDate"));
    // The text's width plus 4, rounded up: a text 70.3 wide would give 75.
    EXPECT_EQ(widths.full, std::ceil(HeaderTextStyle::size(widths.title).width() + 4));
    EXPECT_LT(widths.firstWord, widths.full);
}
