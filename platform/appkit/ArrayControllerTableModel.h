#pragma once

// A Qt table model over an array controller's arranged objects: one column per key, shown through
// the column's formatter. A rearrangement of the same items is a layout change (nothing at all
// when the order is the same), and items only taken out or only added (in a few runs) are row
// removals or insertions, so views keep their selection, current row and scroll position;
// anything else resets the model; arrangementPassedOn follows each of these. A change of a
// shown key in an item updates its cell (through the class-wide change broadcast and a row
// index, so thousands of items cost no observation each). bindSelection keeps a view's selection
// and the controller's selectionIndexes in step, both ways. Followed by a view (deferWhileHidden),
// the model does no work while that view is hidden and resets the views when it is shown again.

#include "platform/appkit/ArrayController.h"
#include "platform/appkit/Bindings.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QItemSelectionModel;

namespace platform {

class Formatter;

struct TableColumn {
    QString key;
    QString title;
    std::shared_ptr<const Formatter> formatter;  // none: the value's text
    bool editable = false;                       // edits go to the item's key
    // The column's "value" binding: its placeholders stand for nil, null and the markers (shown
    // as they are, without the formatter); allowsNull writes an empty edit as nil.
    BindingOptions options{};
};

class ArrayControllerTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The raw value of a cell (a platform::Value) under this role.
    static constexpr int ValueRole = Qt::UserRole + 1;

    ArrayControllerTableModel(std::shared_ptr<ArrayController> controller, std::vector<TableColumn> columns,
                              QObject *parent = nullptr);
    ~ArrayControllerTableModel() override;

    const std::shared_ptr<ArrayController> &controller() const { return m_controller; }
    const std::vector<TableColumn> &columns() const { return m_columns; }
    // The arranged object shown in row (nil outside).
    Value objectAt(int row) const;
    // The row of an arranged object by identity, else -1.
    int rowOf(const Object *object) const;

    // Columns added and taken away while views show the model (at position, 0 ≤ position ≤ count).
    void insertColumn(int position, TableColumn column);
    void removeColumnAt(int position);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Keeps selectionModel (over this model) and the controller's selection in step.
    void bindSelection(QItemSelectionModel *selectionModel);

    // While view is hidden the model passes no change on: a new arrangement waits until the view
    // is shown, when the views are reset to it before they paint. Asked meanwhile (rows, cells,
    // objects), the model answers from the controller's arrangement as it is.
    void deferWhileHidden(QWidget *view);
    bool isDeferring() const { return m_stale; }

signals:
    // A new arrangement has been passed on to the views, in as many steps as it took (rows
    // taken out or put in run by run, a layout change, a reset): a view may lay out once here
    // rather than after each step.
    void arrangementPassedOn();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The arranged objects as plain pointers in order (null for an element that is not an
    // object), when a subclass knows them from its controller; null otherwise, and the model
    // takes each arranged object itself.
    virtual const std::vector<const Object *> *arrangedObjectPointers() const { return nullptr; }

private:
    // A valid cell's value, none when its key is undefined for its object.
    std::optional<Value> cellValue(const QModelIndex &index) const;
    void arrangedChanged();
    std::vector<const Object *> pointersOf(const ValueArray &arranged) const;
    bool reorderRows(const std::vector<const Object *> &objects);
    bool changeRowsInRuns(const std::vector<const Object *> &objects);
    const QHash<const Object *, int> &rows() const;
    void itemChanged(const Change &change);
    void showSelection();
    void selectionModelChanged();

    std::shared_ptr<ArrayController> m_controller;
    std::vector<TableColumn> m_columns;
    // What the views were told: the arranged objects' pointers as of the last announcement (null
    // for an element that is not an object). The values themselves are the controller's, read
    // where their pointers match, so a new arrangement copies no value.
    std::vector<const Object *> m_shownObjects;
    // The row count the views know, which differs from m_shownObjects' only between the steps
    // of a change passed on in runs.
    size_t m_shownCount = 0;
    void syncHidden();
    bool followedViewHidden() const;
    QPointer<QWidget> m_followedView;
    // A change came while the followed view was hidden; the views know nothing of it.
    bool m_stale = false;
    // The row of each shown object, made when first asked for after a change of the rows.
    mutable QHash<const Object *, int> m_rows;
    mutable bool m_rowsValid = false;
    Observation m_arranged;
    Observation m_selection;
    Observation m_items;
    QPointer<QItemSelectionModel> m_selectionModel;
    bool m_syncing = false;
};

}  // namespace platform

Q_DECLARE_METATYPE(platform::Value)
