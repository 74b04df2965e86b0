#include "platform/appkit/ArrayControllerTableModel.h"

#include "platform/appkit/Bindings.h"
#include "platform/appkit/Formatter.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/Exception.h"

#include <QItemSelectionModel>

#include <algorithm>

namespace platform {

ArrayControllerTableModel::ArrayControllerTableModel(std::shared_ptr<ArrayController> controller,
                                                     std::vector<TableColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_controller(std::move(controller)), m_columns(std::move(columns))
{
    m_arranged = observe(m_controller, QStringLiteral("arrangedObjects"), {},
                         [this](const Change &) { guarded([this] { arrangedChanged(); }); });
    m_selection = observe(m_controller, QStringLiteral("selectionIndexes"), {},
                          [this](const Change &) { guarded([this] { showSelection(); }); });
    m_items = Object::staticClassObject().observeInstances([this](const Change &change) { itemChanged(change); });
    m_shown = m_controller->arrangedObjects();
    indexRows();
}

void ArrayControllerTableModel::indexRows()
{
    m_rows.clear();
    m_rows.reserve(qsizetype(m_shown.size()));
    for (size_t row = 0; row < m_shown.size(); ++row)
        if (m_shown[row].isObject())
            m_rows.insert(m_shown[row].object().get(), int(row));
}

ArrayControllerTableModel::~ArrayControllerTableModel() = default;

Value ArrayControllerTableModel::objectAt(int row) const
{
    return row >= 0 && size_t(row) < m_shown.size() ? m_shown[size_t(row)] : Value();
}

int ArrayControllerTableModel::rowOf(const Object *object) const
{
    return m_rows.value(object, -1);
}

int ArrayControllerTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

int ArrayControllerTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ArrayControllerTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= int(m_columns.size()))
        return QVariant();
    const TableColumn &column = m_columns[size_t(index.column())];
    Value value;
    try {
        value = valueForKeyPath(objectAt(index.row()), column.key);
    } catch (const Exception &e) {
        if (e.name() != UndefinedKeyException)
            throw;
        return QVariant();
    }
    if (role == ValueRole)
        return QVariant::fromValue(value);
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        // The binding's placeholder, as it stands, for nil and the markers.
        const BindingOptions &o = column.options;
        const std::optional<Value> *placeholder = nullptr;
        if (value.isNilOrNull())
            placeholder = &o.nullPlaceholder;
        else if (value.type() == Value::Type::MultipleValues)
            placeholder = &o.multipleValuesPlaceholder;
        else if (value.type() == Value::Type::NoSelection)
            placeholder = &o.noSelectionPlaceholder;
        else if (value.type() == Value::Type::NotApplicable)
            placeholder = &o.notApplicablePlaceholder;
        if (placeholder && placeholder->has_value())
            return (*placeholder)->toString();
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (column.formatter) {
            const QString s = role == Qt::EditRole ? column.formatter->editingStringForObjectValue(value)
                                                   : column.formatter->stringForObjectValue(value);
            return s.isNull() ? QString() : s;
        }
        if (value.isDate())
            return dateDescription(value.dateValue());
        if (value.type() == Value::Type::Bool)
            return QVariant();
        return value.toString();
    case Qt::CheckStateRole:
        if (value.type() == Value::Type::Bool)
            return value.toBool() ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    default:
        return QVariant();
    }
}

bool ArrayControllerTableModel::setData(const QModelIndex &index, const QVariant &variant, int role)
{
    if (!index.isValid() || index.column() >= int(m_columns.size()) || !m_columns[size_t(index.column())].editable)
        return false;
    const TableColumn &column = m_columns[size_t(index.column())];
    const Value object = objectAt(index.row());
    if (!object.isObject())
        return false;
    Value value;
    if (role == Qt::CheckStateRole) {
        value = Value(variant.toInt() == Qt::Checked);
    } else if (role == Qt::EditRole) {
        value = fromVariant(variant);
        if (column.options.allowsNull && variant.toString().isEmpty()) {
            value = Value();
        } else if (column.formatter) {
            const FormatterResult r = column.formatter->getObjectValue(variant.toString());
            if (!r.ok)
                return false;
            value = r.value;
        }
    } else {
        return false;
    }
    object.object()->setValueForKeyPath(value, column.key);
    return true;
}

QVariant ArrayControllerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= int(m_columns.size()))
        return QVariant();
    return m_columns[size_t(section)].title;
}

Qt::ItemFlags ArrayControllerTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() < int(m_columns.size()) && m_columns[size_t(index.column())].editable &&
        m_controller->isEditable()) {
        f |= Qt::ItemIsEditable;
        if (data(index, ValueRole).value<Value>().type() == Value::Type::Bool)
            f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

void ArrayControllerTableModel::insertColumn(int position, TableColumn column)
{
    position = std::clamp(position, 0, int(m_columns.size()));
    beginInsertColumns(QModelIndex(), position, position);
    m_columns.insert(m_columns.begin() + position, std::move(column));
    endInsertColumns();
    // The view's selection covers the columns it had; a whole row includes the new one.
    showSelection();
}

void ArrayControllerTableModel::removeColumnAt(int position)
{
    if (position < 0 || position >= int(m_columns.size()))
        return;
    beginRemoveColumns(QModelIndex(), position, position);
    m_columns.erase(m_columns.begin() + position);
    endRemoveColumns();
}

void ArrayControllerTableModel::arrangedChanged()
{
    const ValueArray &arranged = m_controller->arrangedObjects();
    QHash<const Object *, int> rows;
    rows.reserve(qsizetype(arranged.size()));
    bool distinctObjects = true;
    for (size_t row = 0; row < arranged.size() && distinctObjects; ++row) {
        if (!arranged[row].isObject())
            distinctObjects = false;
        else
            rows.insert(arranged[row].object().get(), int(row));
    }
    // Every row indexed, one object per row: the table is the index of a reset too.
    const bool indexed = distinctObjects && size_t(rows.size()) == arranged.size();
    distinctObjects = indexed && size_t(m_rows.size()) == m_shown.size();
    if (distinctObjects && moveRowsTo(arranged, rows)) {
        // The view's selection moved with its rows. The controller announces its own selection
        // next whenever its indexes or objects differ; showing its indexes now, before it has
        // moved them, would select and scroll to other items for a moment.
        return;
    }
    beginResetModel();
    m_shown = arranged;
    if (indexed)
        m_rows = std::move(rows);
    else
        indexRows();
    endResetModel();
    // A reset clears the view's selection silently; the controller's stands until it announces.
    showSelection();
}

// The same objects in another order, or the shown ones with some taken out or added in place:
// passed on as a layout change or row removals and insertions. Answers false for anything else.
bool ArrayControllerTableModel::moveRowsTo(const ValueArray &arranged, const QHash<const Object *, int> &rows)
{
    const size_t before = m_shown.size(), after = arranged.size();
    if (before == after) {
        for (const Value &v : m_shown)
            if (!rows.contains(v.object().get()))
                return false;
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &index : from) {
            const int row = rows.value(m_shown[size_t(index.row())].object().get());
            to << createIndex(row, index.column());
        }
        m_shown = arranged;
        m_rows = rows;
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return true;
    }
    // One list must be the other with rows taken out, the order of the rest kept.
    const ValueArray &longer = before > after ? m_shown : arranged;
    const QHash<const Object *, int> &shorterRows = before > after ? rows : m_rows;
    // Each run of rows is one signal and one pass over the views' rows: past a few runs (a search
    // scattered over a long list) a reset costs less.
    constexpr int kMaxRuns = 32;
    int last = -1, runs = 0;
    bool inRun = false;
    for (const Value &v : longer) {
        const auto it = shorterRows.constFind(v.object().get());
        if (it == shorterRows.constEnd()) {
            if (!inRun && ++runs > kMaxRuns)
                return false;
            inRun = true;
            continue;
        }
        inRun = false;
        if (*it != last + 1)
            return false;
        last = *it;
    }
    if (size_t(last + 1) != std::min(before, after))
        return false;
    if (before > after) {
        // Runs of rows that go, from the end so the earlier rows keep their numbers.
        for (int row = int(before) - 1; row >= 0;) {
            if (rows.contains(m_shown[size_t(row)].object().get())) {
                --row;
                continue;
            }
            int first = row;
            while (first > 0 && !rows.contains(m_shown[size_t(first - 1)].object().get()))
                --first;
            beginRemoveRows(QModelIndex(), first, row);
            m_shown.erase(m_shown.begin() + first, m_shown.begin() + row + 1);
            endRemoveRows();
            row = first - 1;
        }
    } else {
        for (size_t row = 0; row < after;) {
            if (m_rows.contains(arranged[row].object().get())) {
                ++row;
                continue;
            }
            size_t end = row + 1;
            while (end < after && !m_rows.contains(arranged[end].object().get()))
                ++end;
            beginInsertRows(QModelIndex(), int(row), int(end) - 1);
            m_shown.insert(m_shown.begin() + qsizetype(row), arranged.begin() + qsizetype(row),
                           arranged.begin() + qsizetype(end));
            endInsertRows();
            row = end;
        }
    }
    m_rows = rows;
    return true;
}

void ArrayControllerTableModel::itemChanged(const Change &change)
{
    if (m_rows.isEmpty() || !change.object)
        return;
    auto it = m_rows.constFind(change.object);
    if (it == m_rows.constEnd())
        return;
    for (size_t c = 0; c < m_columns.size(); ++c) {
        const QString &key = m_columns[c].key;
        if (key == change.keyPath || key.startsWith(change.keyPath + u'.')) {
            const QModelIndex cell = index(*it, int(c));
            emit dataChanged(cell, cell);
        }
    }
}

void ArrayControllerTableModel::bindSelection(QItemSelectionModel *selectionModel)
{
    if (m_selectionModel)
        disconnect(m_selectionModel, nullptr, this, nullptr);
    m_selectionModel = selectionModel;
    if (!selectionModel)
        return;
    connect(selectionModel, &QItemSelectionModel::selectionChanged, this,
            [this] { guarded([this] { selectionModelChanged(); }); });
    showSelection();
}

void ArrayControllerTableModel::showSelection()
{
    if (!m_selectionModel || m_syncing)
        return;
    m_syncing = true;
    QItemSelection selection;
    const int rows = rowCount();
    const int lastColumn = columnCount() - 1;
    for (const IndexSet::Range &run : m_controller->selectionIndexes().ranges()) {
        if (int(run.begin) >= rows || lastColumn < 0)
            break;
        const int end = std::min(int(run.end), rows);
        selection.select(index(int(run.begin), 0), index(end - 1, lastColumn));
    }
    m_selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    const size_t current = m_controller->selectionIndex();
    if (current != ArrayController::NotFound && int(current) < rows)
        m_selectionModel->setCurrentIndex(index(int(current), 0), QItemSelectionModel::NoUpdate);
    m_syncing = false;
}

void ArrayControllerTableModel::selectionModelChanged()
{
    if (m_syncing || !m_selectionModel)
        return;
    IndexSet indexes;
    for (const QItemSelectionRange &range : m_selectionModel->selection())
        indexes.addRange(size_t(range.top()), size_t(range.bottom()) + 1);
    m_syncing = true;
    {
        struct Reset {
            bool &flag;
            ~Reset() { flag = false; }
        } reset{m_syncing};
        m_controller->setSelectionIndexes(indexes);
    }
    // The controller may keep another selection (rows beyond its objects): show what it has.
    if (m_controller->selectionIndexes() != indexes)
        showSelection();
}

}  // namespace platform
