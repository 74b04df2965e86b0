#include "platform/appkit/ArrayControllerTableModel.h"

#include "platform/appkit/Bindings.h"
#include "platform/appkit/Formatter.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/Exception.h"

#include <QItemSelectionModel>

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
    for (int row = 0; row < int(m_controller->arrangedObjects().size()); ++row)
        if (const Value &v = m_controller->arrangedObjects()[size_t(row)]; v.isObject())
            m_rows.insert(v.object().get(), row);
}

ArrayControllerTableModel::~ArrayControllerTableModel() = default;

Value ArrayControllerTableModel::objectAt(int row) const
{
    const ValueArray &arranged = m_controller->arrangedObjects();
    return row >= 0 && size_t(row) < arranged.size() ? arranged[size_t(row)] : Value();
}

int ArrayControllerTableModel::rowOf(const Object *object) const
{
    return m_rows.value(object, -1);
}

int ArrayControllerTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_controller->arrangedObjects().size());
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
    switch (role) {
    case ValueRole:
        return QVariant::fromValue(value);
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
        if (column.formatter) {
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

void ArrayControllerTableModel::arrangedChanged()
{
    beginResetModel();
    m_rows.clear();
    const ValueArray &arranged = m_controller->arrangedObjects();
    m_rows.reserve(qsizetype(arranged.size()));
    for (size_t row = 0; row < arranged.size(); ++row)
        if (arranged[row].isObject())
            m_rows.insert(arranged[row].object().get(), int(row));
    endResetModel();
    // A reset clears the view's selection silently; the controller's stands until it announces.
    showSelection();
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
