/*
 * Tests ArrayControllerTableModel as the link between an ArrayController and Qt's views, in both
 * directions. Table bundles three items, their controller, the model and a bound selection model;
 * a test changes one side and checks that the others follow. Several tests count model signals,
 * since the kind of signal decides what a view can keep: moved, inserted or removed rows preserve
 * its state, while a reset discards it. The last test hides and shows a real view to check that
 * updates are held back and then delivered at once.
 */
#include "ControllerFixtures.h"

#include "platform/appkit/ArrayControllerTableModel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include <gtest/gtest.h>

using namespace ctltest;
using platform::ArrayController;
using platform::ArrayControllerTableModel;
using platform::IndexSet;

namespace {

// Members are destroyed in reverse order, so the selection model goes before the model it points
// at, and the model before this controller reference.
struct Table {
    std::shared_ptr<Item> a = Item::make("Dune"), b = Item::make("Emma"), c = Item::make("Ulysses");
    std::shared_ptr<ArrayController> controller = std::make_shared<ArrayController>();
    std::unique_ptr<ArrayControllerTableModel> model;
    std::unique_ptr<QItemSelectionModel> selection;

    Table()
    {
        for (const auto &item : {a, b, c})
            item->setValueForKey(Value(true), QStringLiteral("isMine"));
        // The content is out of title order on purpose: rows start as Ulysses, Dune, Emma, so a
        // sort by title visibly moves them.
        controller->setContent(Value(ValueArray{Value(c), Value(a), Value(b)}));
        model = std::make_unique<ArrayControllerTableModel>(
            controller,
            std::vector<platform::TableColumn>{{QStringLiteral("title"), QStringLiteral("Title"), nullptr, true},
                                               {QStringLiteral("isMine"), QStringLiteral("Mine"), nullptr, true}});
        selection = std::make_unique<QItemSelectionModel>(model.get());
        // Binding also copies the current selection across: a new Table already shows row 0
        // selected.
        model->bindSelection(selection.get());
    }
    QString cell(int row) const { return model->data(model->index(row, 0)).toString(); }
    QList<int> selectedRows() const
    {
        QList<int> rows;
        // Qt reports a row here when all its columns are selected, so a partly selected row is
        // missing from the result.
        for (const QModelIndex &i : selection->selectedRows())
            rows << i.row();
        // The selection model lists rows by selection range, not in ascending order.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

}  // namespace

TEST(TableModel, ShowsTheArrangedObjectsAndFollowsRearranging)
{
    Table t;
    EXPECT_EQ(t.model->rowCount(), 3);
    EXPECT_EQ(t.model->headerData(0, Qt::Horizontal).toString(), "Title");
    EXPECT_EQ(t.cell(0), "Ulysses");
    // A boolean column shows its value through the check-state role.
    EXPECT_EQ(t.model->data(t.model->index(0, 1), Qt::CheckStateRole).toInt(), Qt::Checked);

    int resets = 0, layouts = 0;
    QObject::connect(t.model.get(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(t.model.get(), &QAbstractItemModel::layoutChanged, [&] { ++layouts; });
    // A sort must arrive as a layout change, which lets views carry their persistent indexes over
    // to the new rows.
    t.controller->setSortDescriptors({platform::SortDescriptor(QStringLiteral("title"))});
    EXPECT_EQ(resets, 0) << "a re-sort moves rows";
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(t.cell(0), "Dune");
    EXPECT_EQ(t.model->rowOf(t.c.get()), 2);

    // An item's change updates its cell only.
    QList<QModelIndex> changes;
    QObject::connect(t.model.get(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &) { changes << from; });
    // "Dune Messiah" still sorts first, so the item stays in row 0 and a single cell change is
    // enough.
    t.a->setValueForKey(Value("Dune Messiah"), QStringLiteral("title"));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0], t.model->index(0, 0));
    EXPECT_EQ(t.cell(0), "Dune Messiah");
    EXPECT_EQ(resets, 0);

    // Edits go to the item.
    EXPECT_TRUE(t.model->setData(t.model->index(1, 0), QStringLiteral("Persuasion")));
    EXPECT_EQ(t.b->title(), "Persuasion");
    // The check state is turned into a boolean before it is stored on the item.
    EXPECT_TRUE(t.model->setData(t.model->index(1, 1), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(t.b->valueForKey(QStringLiteral("isMine")), Value(false));
}

TEST(TableModel, KeepsTheViewsSelectionAndTheControllersInStep)
{
    Table t;
    EXPECT_EQ(t.selectedRows(), QList<int>({0}));  // the controller avoids an empty selection

    // The range runs from column 0 to column 1, the last one, so rows 1 and 2 are selected whole.
    t.selection->select(QItemSelection(t.model->index(1, 0), t.model->index(2, 1)),
                        QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(t.controller->selectionIndexes(), (IndexSet{1, 2}));

    // A sort moves the selected objects; the view's rows follow them.
    t.controller->setSortDescriptors({platform::SortDescriptor(QStringLiteral("title"))});  // Dune Emma Ulysses
    // Rows 1 and 2 held Dune and Emma; sorted, the same two objects are at 0 and 1.
    EXPECT_EQ(t.controller->selectionIndexes(), (IndexSet{0, 1}));
    EXPECT_EQ(t.selectedRows(), QList<int>({0, 1}));

    // A sort that leaves the selected indexes as they were still shows them after the reset.
    t.controller->setSelectionIndex(1);
    t.controller->rearrangeObjects();
    EXPECT_EQ(t.selectedRows(), QList<int>({1}));
}

TEST(TableModel, AColumnAddedOrRemovedKeepsWholeRowsSelected)
{
    Table t;
    t.controller->setSelectionIndexes(IndexSet{1, 2});
    ASSERT_EQ(t.selectedRows(), QList<int>({1, 2}));

    // Columns loaded after the selection was shown (as at start) take part in it.
    t.model->insertColumn(2, {QStringLiteral("title"), QStringLiteral("Again"), nullptr, true});
    t.model->insertColumn(0, {QStringLiteral("isMine"), QStringLiteral("First"), nullptr, true});
    EXPECT_EQ(t.selectedRows(), QList<int>({1, 2}));
    // The columns are now First, Title, Mine, Again, so this looks at the last one and the next
    // check at the first.
    EXPECT_TRUE(t.selection->isSelected(t.model->index(1, 3)));
    EXPECT_TRUE(t.selection->isSelected(t.model->index(2, 0)));

    // Takes out the original Title column. Losing its cells must not be passed to the controller
    // as a deselection.
    t.model->removeColumnAt(1);
    EXPECT_EQ(t.selectedRows(), QList<int>({1, 2}));
    EXPECT_EQ(t.controller->selectionIndexes(), (IndexSet{1, 2}));
}

TEST(TableModel, NarrowingAndWideningInAFewRunsMoveRowsAndScatteredChangesReset)
{
    std::vector<std::shared_ptr<Item>> items;
    ValueArray content;
    for (int i = 0; i < 100; ++i) {
        // Titles are zero-padded, "007" for 7, and the filter below turns them back into numbers
        // with toInt().
        items.push_back(Item::make(QStringLiteral("%1").arg(i, 3, 10, QChar(u'0'))));
        content.push_back(Value(items.back()));
    }
    auto controller = std::make_shared<ArrayController>();
    controller->setContent(Value(content));
    ArrayControllerTableModel model(controller, {{QStringLiteral("title"), QStringLiteral("Title"), nullptr, false}});
    int resets = 0, layouts = 0, removed = 0, inserted = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&] { ++layouts; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    // Checks the visible cells against the kept titles in order, and that rowOf() undoes
    // objectAt() for each row.
    const auto shows = [&](const std::function<bool(int)> &kept) {
        QStringList expected, cells;
        for (int i = 0; i < 100; ++i)
            if (kept(i))
                expected << items[size_t(i)]->title();
        for (int row = 0; row < model.rowCount(); ++row)
            cells << model.data(model.index(row, 0)).toString();
        bool rows = true;
        for (int row = 0; row < model.rowCount(); ++row)
            rows = rows && model.rowOf(model.objectAt(row).object().get()) == row;
        return cells == expected && rows;
    };
    // The cases share one model and build on each other, so the counts describe the step from the
    // previous filter. The first drops 10-19 and 60-69: two runs, two removals. The second drops
    // 0, 50 and 99 but also brings those two runs back, and expects one reset. The third restores
    // three single rows: three insertions.
    struct Case {
        const char *what;
        std::function<bool(int)> kept;
        int resets, layouts, removed, inserted;
    } cases[] = {
        {"two runs taken out", [](int i) { return i < 10 || (i >= 20 && i < 60) || i >= 70; }, 0, 0, 2, 0},
        {"the first, the last and one more", [](int i) { return i > 0 && i < 99 && i != 50; }, 1, 0, 0, 0},
        {"all back in three runs", [](int) { return true; }, 0, 0, 0, 3},
        {"the same again: nothing to pass on", [](int) { return true; }, 0, 0, 0, 0},
        {"every other one", [](int i) { return i % 2 == 0; }, 1, 0, 0, 0},
        {"back from scattered", [](int) { return true; }, 1, 0, 0, 0},
        {"the front half", [](int i) { return i < 50; }, 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        resets = layouts = removed = inserted = 0;
        // kept is copied into the predicate, so the controller's filter does not depend on the
        // loop variable.
        controller->setFilterPredicate([kept = c.kept](const Value &v) {
            return kept(v.object()->valueForKey(QStringLiteral("title")).toString().toInt());
        });
        EXPECT_TRUE(shows(c.kept));
        EXPECT_EQ(resets, c.resets);
        EXPECT_EQ(layouts, c.layouts);
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(inserted, c.inserted);
    }
}

TEST(TableModel, FollowingAHiddenViewItPassesNothingOnAndCatchesUpWhenShown)
{
    Table t;
    // Declared after t, so the view is destroyed before the model it shows.
    QTableView view;
    view.setModel(t.model.get());
    t.model->deferWhileHidden(&view);
    int passedOn = 0;
    // One counter serves five signals, so a zero means that none of them was sent.
    const auto count = [&] { ++passedOn; };
    QObject::connect(t.model.get(), &QAbstractItemModel::modelReset, count);
    QObject::connect(t.model.get(), &QAbstractItemModel::layoutChanged, count);
    QObject::connect(t.model.get(), &QAbstractItemModel::rowsRemoved, count);
    QObject::connect(t.model.get(), &QAbstractItemModel::rowsInserted, count);
    QObject::connect(t.model.get(), &QAbstractItemModel::dataChanged, count);

    // Hidden (never shown yet): a new arrangement and an item's change reach no view, while
    // the model's answers are the controller's.
    t.controller->setFilterPredicate([](const Value &v) { return v.object()->valueForKey("title") != Value("Emma"); });
    t.c->setValueForKey(Value("Ulysses!"), QStringLiteral("title"));
    t.controller->setSelectionIndex(1);
    EXPECT_EQ(passedOn, 0);
    EXPECT_TRUE(t.model->isDeferring());
    EXPECT_EQ(t.model->rowCount(), 2);
    EXPECT_EQ(t.cell(0), "Ulysses!");
    EXPECT_EQ(t.cell(1), "Dune");
    EXPECT_EQ(t.model->rowOf(t.a.get()), 1);
    // An object that is filtered out has no row, which rowOf() reports as -1.
    EXPECT_EQ(t.model->rowOf(t.b.get()), -1);
    // The header still counts the three old rows, which shows that the view has not been told.
    EXPECT_EQ(view.verticalHeader()->count(), 3);

    // Shown: one reset before it paints, with the controller's selection.
    int resets = 0;
    QObject::connect(t.model.get(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    view.show();
    // The filter, the title change and the selection held back so far are covered by this single
    // reset.
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(t.model->isDeferring());
    EXPECT_EQ(view.verticalHeader()->count(), 2);
    // A reset clears a Qt selection model, so the model has to apply the controller's selection
    // again afterwards.
    EXPECT_EQ(t.selectedRows(), QList<int>({1}));

    // Shown, changes pass on as rows again; hidden once more, nothing is passed on.
    int inserted = 0;
    QObject::connect(t.model.get(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    // An empty predicate lifts the filter. Emma returns as the last row in content order: one run,
    // so one insertion.
    t.controller->setFilterPredicate({});
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(t.cell(2), "Emma");
    view.hide();
    // The insertion above was counted too, so the count starts again for the hidden phase.
    passedOn = 0;
    t.controller->setSortDescriptors({platform::SortDescriptor(QStringLiteral("title"))});
    EXPECT_EQ(passedOn, 0);
    EXPECT_EQ(t.cell(0), "Dune");
    view.show();
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(t.cell(0), "Dune");
    // The selected Dune was in row 1 and sorts to row 0; the selection follows the object.
    EXPECT_EQ(t.selectedRows(), QList<int>({0}));
}
