#include "ControllerFixtures.h"

#include "platform/appkit/ArrayControllerTableModel.h"

#include <QItemSelectionModel>

#include <gtest/gtest.h>

using namespace ctltest;
using platform::ArrayController;
using platform::ArrayControllerTableModel;
using platform::IndexSet;

namespace {

struct Table {
    std::shared_ptr<Item> a = Item::make("Dune"), b = Item::make("Emma"), c = Item::make("Ulysses");
    std::shared_ptr<ArrayController> controller = std::make_shared<ArrayController>();
    std::unique_ptr<ArrayControllerTableModel> model;
    std::unique_ptr<QItemSelectionModel> selection;

    Table()
    {
        for (const auto &item : {a, b, c})
            item->setValueForKey(Value(true), QStringLiteral("isMine"));
        controller->setContent(Value(ValueArray{Value(c), Value(a), Value(b)}));
        model = std::make_unique<ArrayControllerTableModel>(
            controller,
            std::vector<platform::TableColumn>{{QStringLiteral("title"), QStringLiteral("Title"), nullptr, true},
                                               {QStringLiteral("isMine"), QStringLiteral("Mine"), nullptr, true}});
        selection = std::make_unique<QItemSelectionModel>(model.get());
        model->bindSelection(selection.get());
    }
    QString cell(int row) const { return model->data(model->index(row, 0)).toString(); }
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &i : selection->selectedRows())
            rows << i.row();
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
    EXPECT_EQ(t.model->data(t.model->index(0, 1), Qt::CheckStateRole).toInt(), Qt::Checked);

    int resets = 0, layouts = 0;
    QObject::connect(t.model.get(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(t.model.get(), &QAbstractItemModel::layoutChanged, [&] { ++layouts; });
    t.controller->setSortDescriptors({platform::SortDescriptor(QStringLiteral("title"))});
    EXPECT_EQ(resets, 0) << "a re-sort moves rows";
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(t.cell(0), "Dune");
    EXPECT_EQ(t.model->rowOf(t.c.get()), 2);

    // An item's change updates its cell only.
    QList<QModelIndex> changes;
    QObject::connect(t.model.get(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &) { changes << from; });
    t.a->setValueForKey(Value("Dune Messiah"), QStringLiteral("title"));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0], t.model->index(0, 0));
    EXPECT_EQ(t.cell(0), "Dune Messiah");
    EXPECT_EQ(resets, 0);

    // Edits go to the item.
    EXPECT_TRUE(t.model->setData(t.model->index(1, 0), QStringLiteral("Persuasion")));
    EXPECT_EQ(t.b->title(), "Persuasion");
    EXPECT_TRUE(t.model->setData(t.model->index(1, 1), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(t.b->valueForKey(QStringLiteral("isMine")), Value(false));
}

TEST(TableModel, KeepsTheViewsSelectionAndTheControllersInStep)
{
    Table t;
    EXPECT_EQ(t.selectedRows(), QList<int>({0}));  // the controller avoids an empty selection

    t.selection->select(QItemSelection(t.model->index(1, 0), t.model->index(2, 1)),
                        QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(t.controller->selectionIndexes(), (IndexSet{1, 2}));

    // A sort moves the selected objects; the view's rows follow them.
    t.controller->setSortDescriptors({platform::SortDescriptor(QStringLiteral("title"))});  // Dune Emma Ulysses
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
    EXPECT_TRUE(t.selection->isSelected(t.model->index(1, 3)));
    EXPECT_TRUE(t.selection->isSelected(t.model->index(2, 0)));

    t.model->removeColumnAt(1);
    EXPECT_EQ(t.selectedRows(), QList<int>({1, 2}));
    EXPECT_EQ(t.controller->selectionIndexes(), (IndexSet{1, 2}));
}
