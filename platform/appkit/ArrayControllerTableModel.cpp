#include "platform/appkit/ArrayControllerTableModel.h"

#include "platform/appkit/Bindings.h"
#include "platform/appkit/Formatter.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/Exception.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QWidget>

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
    m_shownObjects = pointersOf(m_controller->arrangedObjects());
    m_shownCount = m_shownObjects.size();
}

std::vector<const Object *> ArrayControllerTableModel::pointersOf(const ValueArray &arranged) const
{
    if (const std::vector<const Object *> *known = arrangedObjectPointers(); known && known->size() == arranged.size())
        return *known;
    // Pointers only: a reference taken and dropped per row costs a whole library's first touch.
    std::vector<const Object *> out(arranged.size(), nullptr);
    for (size_t row = 0; row < arranged.size(); ++row)
        out[row] = arranged[row].objectPointer();
    return out;
}

const QHash<const Object *, int> &ArrayControllerTableModel::rows() const
{
    VQ_ASSERT(!m_stale, "rows asked of a deferred table model");
    if (!m_rowsValid) {
        m_rows.clear();
        m_rows.reserve(qsizetype(m_shownObjects.size()));
        for (size_t row = 0; row < m_shownObjects.size(); ++row)
            if (m_shownObjects[row])
                m_rows.insert(m_shownObjects[row], int(row));
        m_rowsValid = true;
    }
    return m_rows;
}

ArrayControllerTableModel::~ArrayControllerTableModel() = default;

Value ArrayControllerTableModel::objectAt(int row) const
{
    const ValueArray &arranged = m_controller->arrangedObjects();
    if (row < 0 || size_t(row) >= arranged.size())
        return Value();
    const Value &value = arranged[size_t(row)];
    if (m_stale)
        return value;
    // Only what the views were told: between the steps of a change, or before the model has
    // heard of a new arrangement, a row whose object differs shows nothing.
    if (m_shownCount != arranged.size() || m_shownObjects.size() != arranged.size() ||
        value.objectPointer() != m_shownObjects[size_t(row)])
        return Value();
    return value;
}

int ArrayControllerTableModel::rowOf(const Object *object) const
{
    if (m_stale) {
        const ValueArray &arranged = m_controller->arrangedObjects();
        for (size_t row = 0; row < arranged.size(); ++row)
            if (object && arranged[row].objectPointer() == object)
                return int(row);
        return -1;
    }
    return rows().value(object, -1);
}

int ArrayControllerTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_stale ? m_controller->arrangedObjects().size() : m_shownCount);
}

int ArrayControllerTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ArrayControllerTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= int(m_columns.size()))
        return QVariant();
    // The views ask for every role of every cell they paint; only these read the item.
    if (role != ValueRole && role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::CheckStateRole)
        return QVariant();
    const TableColumn &column = m_columns[size_t(index.column())];
    const std::optional<Value> read = cellValue(index);
    if (!read)
        return QVariant();
    const Value &value = *read;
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

std::optional<Value> ArrayControllerTableModel::cellValue(const QModelIndex &index) const
{
    try {
        return valueForKeyPath(objectAt(index.row()), m_columns[size_t(index.column())].key);
    } catch (const Exception &e) {
        if (e.name() != UndefinedKeyException)
            throw;
        return std::nullopt;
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
        // Read as data() reads it, without a variant around it: the views ask for every cell's
        // flags as they paint.
        if (const std::optional<Value> value = cellValue(index); value && value->type() == Value::Type::Bool)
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
    if (m_stale || followedViewHidden()) {
        // Nothing is passed on: the views are reset when the followed view is shown.
        if (!m_stale) {
            m_stale = true;
            m_shownObjects.clear();
            m_shownObjects.shrink_to_fit();
            m_rows.clear();
            m_rowsValid = false;
        }
        return;
    }
    const ValueArray &arranged = m_controller->arrangedObjects();
    std::vector<const Object *> objects = pointersOf(arranged);
    const auto allObjects = [](const std::vector<const Object *> &v) {
        return std::find(v.begin(), v.end(), nullptr) == v.end();
    };
    if (allObjects(objects) && allObjects(m_shownObjects)) {
        // The view's selection moved with its rows. The controller announces its own selection
        // next whenever its indexes or objects differ; showing its indexes now, before it has
        // moved them, would select and scroll to other items for a moment.
        if (arranged.size() == m_shownObjects.size() ? reorderRows(objects) : changeRowsInRuns(objects)) {
            emit arrangementPassedOn();
            return;
        }
    }
    beginResetModel();
    m_shownObjects = std::move(objects);
    m_shownCount = m_shownObjects.size();
    m_rowsValid = false;
    endResetModel();
    // A reset clears the view's selection silently; the controller's stands until it announces.
    showSelection();
    emit arrangementPassedOn();
}

void ArrayControllerTableModel::deferWhileHidden(QWidget *view)
{
    if (m_followedView)
        m_followedView->removeEventFilter(this);
    m_followedView = view;
    if (view)
        view->installEventFilter(this);
}

bool ArrayControllerTableModel::followedViewHidden() const
{
    return m_followedView && !m_followedView->isVisible();
}

bool ArrayControllerTableModel::eventFilter(QObject *watched, QEvent *event)
{
    // Shown (itself or with its window or a parent): brought up to date before any paint.
    if (watched == m_followedView && event->type() == QEvent::Show && m_stale)
        guarded([this] { syncHidden(); });
    return QAbstractTableModel::eventFilter(watched, event);
}

void ArrayControllerTableModel::syncHidden()
{
    beginResetModel();
    m_stale = false;
    m_shownObjects = pointersOf(m_controller->arrangedObjects());
    m_shownCount = m_shownObjects.size();
    m_rowsValid = false;
    endResetModel();
    showSelection();
    emit arrangementPassedOn();
}

// The same objects, each once, in another order: passed on as a layout change.
bool ArrayControllerTableModel::reorderRows(const std::vector<const Object *> &objects)
{
    // Nothing moved (a search that kept what it showed): the views have nothing to lay out or
    // repaint; an item's own change reaches its cells by itself.
    if (objects == m_shownObjects)
        return true;
    QHash<const Object *, int> to;
    to.reserve(qsizetype(objects.size()));
    for (size_t row = 0; row < objects.size(); ++row)
        to.insert(objects[row], int(row));
    if (size_t(to.size()) != objects.size() || size_t(rows().size()) != m_shownObjects.size())
        return false;
    for (const Object *object : m_shownObjects)
        if (!to.contains(object))
            return false;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(from.size());
    for (const QModelIndex &index : from)
        moved << createIndex(to.value(m_shownObjects[size_t(index.row())]), index.column());
    m_shownObjects = objects;
    m_shownCount = objects.size();
    m_rows = std::move(to);
    m_rowsValid = true;
    changePersistentIndexList(from, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

// The shown rows with some taken out, or with some added, the order of the rest kept: passed
// on as row removals or insertions. Answers false for anything else, and for changes in more
// than a few runs: each run is one signal and one pass over the views' rows, so past a few (a
// search scattered over a long list) a reset costs less. The rows are matched by position, one
// walk over both lists, so a scattered search gives up after its first few dozen rows.
bool ArrayControllerTableModel::changeRowsInRuns(const std::vector<const Object *> &objects)
{
    constexpr size_t kMaxRuns = 32;
    const bool removing = objects.size() < m_shownObjects.size();
    const std::vector<const Object *> &longer = removing ? m_shownObjects : objects;
    const std::vector<const Object *> &shorter = removing ? objects : m_shownObjects;
    std::vector<std::pair<size_t, size_t>> runs;  // [first, end) in the longer list
    size_t matched = 0;
    for (size_t i = 0; i < longer.size(); ++i) {
        if (matched < shorter.size() && longer[i] == shorter[matched]) {
            ++matched;
            continue;
        }
        if (!runs.empty() && runs.back().second == i) {
            runs.back().second = i + 1;
            continue;
        }
        if (runs.size() == kMaxRuns)
            return false;
        runs.emplace_back(i, i + 1);
    }
    if (matched != shorter.size())
        return false;
    // The new pointers at once; the views learn the rows run by run, the count following.
    m_shownObjects = objects;
    m_rowsValid = false;
    if (removing) {
        // From the end, so the earlier rows keep their numbers.
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            beginRemoveRows(QModelIndex(), int(run->first), int(run->second) - 1);
            m_shownCount -= run->second - run->first;
            endRemoveRows();
        }
    } else {
        // In order: each run's place in the new list is its row once the earlier runs are in.
        for (const auto &[first, end] : runs) {
            beginInsertRows(QModelIndex(), int(first), int(end) - 1);
            m_shownCount += end - first;
            endInsertRows();
        }
    }
    return true;
}

void ArrayControllerTableModel::itemChanged(const Change &change)
{
    if (m_stale || m_shownObjects.empty() || !change.object)
        return;
    // The keys first: most changes (the document's own flags, say) touch no shown column, and
    // need no row index made for them.
    const auto shows = [&change](const QString &key) {
        return key == change.keyPath ||
            (key.size() > change.keyPath.size() && key.startsWith(change.keyPath) &&
             key.at(change.keyPath.size()) == u'.');
    };
    if (std::none_of(m_columns.begin(), m_columns.end(), [&](const TableColumn &c) { return shows(c.key); }))
        return;
    auto it = rows().constFind(change.object);
    if (it == rows().constEnd())
        return;
    for (size_t c = 0; c < m_columns.size(); ++c) {
        if (shows(m_columns[c].key)) {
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
    // A deferred model shows the selection when it is brought up to date.
    if (!m_selectionModel || m_syncing || m_stale)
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
    // Folded into the model's settled ranges: while a selection is still the "current" one, the
    // views ask for the flags of every cell they paint to test it.
    m_selectionModel->select(QItemSelection(), QItemSelectionModel::Select);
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
