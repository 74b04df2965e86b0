/*
 * Keeps an arranged copy or share of the content and a selection of indexes into it. Changes to
 * content, sort descriptors or filter all end in rearrange, which replaces the arrangement and
 * then finds the remembered objects again by identity. Adding and removing edit either the
 * controller's own array or, when the content is bound, the owner's, whose change comes back
 * through contentBindingChanged. m_pendingSelection and m_removedAt carry the intent of such an
 * edit across that round trip, so they are set before it and cleared after it.
 */
#include "platform/appkit/ArrayController.h"

#include "platform/foundation/Exception.h"

#include <algorithm>
#include <typeinfo>
#include <unordered_set>

namespace platform {

VQ_DEFINE_CLASS(ArrayController)

namespace {

// The selection follows objects by identity; values that are not objects (strings in a plain
// array) by equality.
bool sameElement(const Value &a, const Value &b)
{
    // An object matches only itself, and never a plain value.
    if (a.isObject() || b.isObject())
        return a.isObject() && b.isObject() && a.object() == b.object();
    return a.isEqual(b);
}

bool sameElements(const ValueArray &a, const ValueArray &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameElement(a[i], b[i]))
            return false;
    return true;
}

const QString kArrangedObjects = QStringLiteral("arrangedObjects");
const QString kSelectionIndexes = QStringLiteral("selectionIndexes");
const QString kSortDescriptors = QStringLiteral("sortDescriptors");
const QString kContent = QStringLiteral("content");

}  // namespace

ArrayController::ArrayController() = default;
ArrayController::~ArrayController() = default;

// selectionIndexes is manual because applySelection announces it itself, and only when the
// selection really differs.
void ArrayController::declareKeys(KeyTable<ArrayController> &keys)
{
    keys.getter("arrangedObjects", &ArrayController::arrangedObjectsValue)
        .getter("sortDescriptors", &ArrayController::sortDescriptorsValue)
        .property("selectionIndexes", &ArrayController::selectionIndexesValue,
                  &ArrayController::setSelectionIndexesValue)
        .manual("selectionIndexes")
        .getter("canRemove", &ArrayController::canRemove)
        .dependent("canRemove", {"selectionIndexes", "editable"});
}

// --- Content ---------------------------------------------------------------------------------

void ArrayController::setContent(const Value &content)
{
    // m_content keeps the value as given while this holds its array form: a lone object becomes an
    // array of one, and nil leaves it nil, which arrangedContent answers as an empty array.
    Value array;
    if (content.isArray())
        array = content;
    else if (!content.isNilOrNull())
        array = Value(ValueArray{content});
    willChangeValueForKey(kContent);
    m_content = content;
    m_contentArray = std::move(array);
    didChangeValueForKey(kContent);
    // m_removedAt is set only while removeContentObjects is at work, so a bound owner's change
    // arriving during it is treated as a removal, not as fresh content.
    rearrange(m_removedAt != NotFound ? Reason::Removal : Reason::Content);
}

void ArrayController::setContentArray(ValueArray content, Reason reason)
{
    willChangeValueForKey(kContent);
    m_content = Value(std::move(content));
    m_contentArray = m_content;
    didChangeValueForKey(kContent);
    rearrange(reason);
}

void ArrayController::contentBindingChanged(const Value &content)
{
    setContent(content);
}

// --- Arranging -------------------------------------------------------------------------------

ValueArray ArrayController::arrangeObjects(const ValueArray &objects) const
{
    ValueArray out;
    if (m_filter) {
        out.reserve(objects.size());
        for (const Value &v : objects)
            if (m_filter(v))
                out.push_back(v);
    } else {
        out = objects;
    }
    sortArray(out, m_sortDescriptors);
    return out;
}

Value ArrayController::arrangedContent() const
{
    if (arrangesContentAsItStands())
        return m_contentArray.isArray() ? m_contentArray : Value(ValueArray());
    return Value(arrangeObjects(contentArray()));
}

bool ArrayController::arrangesContentAsItStands() const
{
    // The exact type is compared because a subclass may override arrangeObjects; sharing the
    // content would then bypass its arrangement.
    return typeid(*this) == typeid(ArrayController) && plainArrangement();
}

void ArrayController::rearrangeObjects()
{
    rearrange(Reason::Arrange);
}

void ArrayController::setSortDescriptors(const SortDescriptorArray &descriptors)
{
    willChangeValueForKey(kSortDescriptors);
    m_sortDescriptors = descriptors;
    didChangeValueForKey(kSortDescriptors);
    rearrange(Reason::Arrange);
}

void ArrayController::setFilterPredicate(FilterPredicate predicate)
{
    m_filter = std::move(predicate);
    rearrange(Reason::Arrange);
}

void ArrayController::rearrange(Reason reason, const ValueArray *preferred)
{
    // What to select afterwards, by priority: a pending insertion, the caller's preference, then
    // the present selection. A content change with m_preservesSelection off keeps nothing.
    ValueArray keep;
    if (m_pendingSelection) {
        keep = std::move(*m_pendingSelection);
        m_pendingSelection.reset();
    } else if (preferred) {
        keep = *preferred;
    } else if (reason != Reason::Content || m_preservesSelection) {
        keep = selectedObjects();
    }
    const bool hadSelection = !m_selectionIndexes.isEmpty();
    // Worked out before anything is announced, so an arrangeObjects that throws leaves the old
    // arrangement in place.
    Value arranged = arrangedContent();
    if (!arranged.isArray())
        arranged = Value(ValueArray());
    willChangeValueForKey(kArrangedObjects);
    m_arranged = std::move(arranged);
    // Observers called here see the new arrangement while m_selectionIndexes still holds the old
    // row numbers.
    didChangeValueForKey(kArrangedObjects);

    IndexSet indexes = indexesOfObjects(keep);
    // An empty selection is filled only if there was one before or the content is new; re-sorting
    // with nothing selected selects nothing.
    if (indexes.isEmpty() && m_avoidsEmptySelection && !arrangedObjects().empty() &&
        (hadSelection || reason == Reason::Content)) {
        // The row that moved into the gap is chosen, or the last one: removing row 3 of four
        // leaves three rows, and min(3, 2) selects row 2.
        if (reason == Reason::Removal && m_removedAt != NotFound)
            indexes.add(std::min(m_removedAt, arrangedObjects().size() - 1));
        else
            indexes.add(0);
    }
    applySelection(std::move(indexes));
}

IndexSet ArrayController::indexesOfObjects(const ValueArray &objects) const
{
    IndexSet out;
    if (objects.empty() || arrangedObjects().empty())
        return out;
    // A set makes this one lookup for each arranged object, however many are sought. An object
    // arranged twice yields both of its indexes.
    std::unordered_set<const Object *> identities;
    ValueArray others;
    // Compared as pointers: taking a reference to every arranged object would touch each one.
    for (const Value &v : objects) {
        if (v.isObject())
            identities.insert(v.objectPointer());
        else
            others.push_back(v);
    }
    const ValueArray &arranged = arrangedObjects();
    for (size_t i = 0; i < arranged.size(); ++i) {
        const Value &v = arranged[i];
        if (v.isObject()) {
            if (identities.count(v.objectPointer()))
                out.add(i);
        } else if (std::any_of(others.begin(), others.end(), [&](const Value &o) { return o.isEqual(v); })) {
            out.add(i);
        }
    }
    return out;
}

// --- Selection -------------------------------------------------------------------------------

void ArrayController::applySelection(IndexSet indexes)
{
    const ValueArray &arranged = arrangedObjects();
    // With three arranged objects, {1, 5} becomes {1}.
    if (!indexes.isEmpty() && indexes.last() >= arranged.size())
        indexes.removeRange(arranged.size(), IndexSet::NotFound);
    ValueArray objects;
    objects.reserve(indexes.count());
    for (size_t i : indexes)
        objects.push_back(arranged[i]);
    // Equal indexes are not enough: after a rearrangement row 0 may hold another object, and
    // observers must hear of that.
    if (indexes == m_selectionIndexes && sameElements(objects, selectedObjects()))
        return;
    willChangeValueForKey(kSelectionIndexes);
    // Indexes and objects change between the same pair of announcements, so observers told
    // afterwards find them in step.
    m_selectionIndexes = std::move(indexes);
    changeSelectedObjects(std::move(objects));
    didChangeValueForKey(kSelectionIndexes);
}

bool ArrayController::setSelectionIndexes(const IndexSet &indexes)
{
    // Compared with the earlier selection and not with the request, since applySelection may trim
    // it: asking for row 7 of three rows with nothing selected answers false.
    const IndexSet before = m_selectionIndexes;
    applySelection(indexes);
    return before != m_selectionIndexes;
}

bool ArrayController::setSelectionIndex(size_t index)
{
    return setSelectionIndexes(index == NotFound ? IndexSet() : IndexSet(index));
}

bool ArrayController::addSelectionIndexes(const IndexSet &indexes)
{
    return setSelectionIndexes(m_selectionIndexes.united(indexes));
}

bool ArrayController::removeSelectionIndexes(const IndexSet &indexes)
{
    return setSelectionIndexes(m_selectionIndexes.subtracted(indexes));
}

bool ArrayController::setSelectedObjects(const ValueArray &objects)
{
    return setSelectionIndexes(indexesOfObjects(objects));
}

size_t ArrayController::selectionIndex() const
{
    return m_selectionIndexes.isEmpty() ? NotFound : m_selectionIndexes.first();
}

Value ArrayController::selectionIndexesValue() const
{
    ValueArray out;
    out.reserve(m_selectionIndexes.count());
    for (size_t i : m_selectionIndexes)
        out.push_back(Value(qint64(i)));
    return Value(std::move(out));
}

void ArrayController::setSelectionIndexesValue(const Value &value)
{
    IndexSet indexes;
    // Entries that are not numbers are skipped, and so are negative ones, which would turn into
    // huge indexes when cast to size_t. Indexes past the end are dropped later by applySelection.
    for (const Value &v : value.array())
        if (v.isNumber() && v.toInt64() >= 0)
            indexes.add(size_t(v.toInt64()));
    setSelectionIndexes(indexes);
}

Value ArrayController::sortDescriptorsValue() const
{
    ValueArray out;
    for (const SortDescriptor &sd : m_sortDescriptors)
        out.push_back(Value(Dictionary{{QStringLiteral("key"), Value(sd.key())},
                                       {QStringLiteral("ascending"), Value(sd.ascending())},
                                       {QStringLiteral("selector"), Value(sd.comparison())}}));
    return Value(std::move(out));
}

// --- Adding and removing ---------------------------------------------------------------------

bool ArrayController::boundArray(std::shared_ptr<Object> &owner, QString &key) const
{
    // False means the content is not bound and the caller edits its own array. A bound content
    // whose path leads to no single owner throws instead, so the edit never falls back to the
    // controller's copy.
    owner = contentOwner();
    if (!owner)
        return false;
    const QString &path = contentKeyPath();
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0) {
        key = path;
        return true;
    }
    // For "library.selection.items" the owner is what "library.selection" answers and the key is
    // "items". A path without a dot names a key of the content owner itself.
    owner = owner->valueForKeyPath(path.left(dot)).object();
    key = path.mid(dot + 1);
    // Through another controller's selection: the one selected object owns the array.
    if (auto proxy = std::dynamic_pointer_cast<SelectionProxy>(owner)) {
        // With none or several objects selected there is no one array to edit, which leads to the
        // exception below.
        const ValueArray selected = proxy->selectedObjects();
        owner = selected.size() == 1 ? selected.front().object() : nullptr;
    }
    if (!owner)
        throw Exception(InvalidArgumentException,
                        QStringLiteral("No single owner of %1 to add to or remove from.").arg(path));
    return true;
}

void ArrayController::addObject(const Value &object)
{
    insert(object, NotFound);
}

void ArrayController::insert(const Value &object, size_t arrangedIndex)
{
    // The arranged position is translated through the object standing there. With content C, A, B
    // arranged as A, B, C, inserting at 1 finds B at content index 2, giving C, A, new, B. Past
    // the arranged end, the object goes to the end of the content.
    size_t contentIndex = contentArray().size();
    if (arrangedIndex < arrangedObjects().size()) {
        const Value &there = arrangedObjects()[arrangedIndex];
        for (size_t i = 0; i < contentArray().size(); ++i)
            if (sameElement(contentArray()[i], there)) {
                contentIndex = i;
                break;
            }
    }
    // Set before the edit, because the rearrangement that consumes it runs inside the edit.
    if (m_selectsInsertedObjects)
        m_pendingSelection = ValueArray{object};
    std::shared_ptr<Object> owner;
    QString key;
    try {
        if (boundArray(owner, key)) {
            platform::MutableArrayProxy array = owner->mutableArrayValueForKey(key);
            // The owner's array may be shorter than the controller's view of it, so the index is
            // held within its count.
            array.insert(object, std::min(contentIndex, array.count()));
        } else {
            ValueArray content = contentArray();
            content.insert(content.begin() + std::ptrdiff_t(contentIndex), object);
            setContentArray(std::move(content), Reason::Content);
        }
    } catch (...) {
        // Left in place, it would make the next unrelated rearrangement select an object that was
        // never inserted.
        m_pendingSelection.reset();
        throw;
    }
    if (m_pendingSelection) {
        // The bound owner did not announce (or refused): nothing was rearranged for it.
        m_pendingSelection.reset();
        if (m_selectsInsertedObjects)
            setSelectedObjects(ValueArray{object});
    }
}

void ArrayController::removeObject(const Value &object)
{
    // The content is searched, not the arrangement, so an object hidden by the filter is removed
    // too.
    removeContentObjects(ValueArray{object}, indexesOfObjects(ValueArray{object}).first());
}

void ArrayController::removeObjectsAtArrangedObjectIndexes(const IndexSet &indexes)
{
    // Rows become objects first, since arranged and content indexes differ once a filter or sort
    // is set.
    ValueArray objects;
    for (size_t i : indexes)
        if (i < arrangedObjects().size())
            objects.push_back(arrangedObjects()[i]);
    removeContentObjects(objects, indexes.first());
}

void ArrayController::removeContentObjects(const ValueArray &objects, size_t removedAt)
{
    if (objects.empty())
        return;
    // Every matching content element is collected: removing A from A, B, A gives indexes 0 and 2
    // and leaves B.
    IndexSet contentIndexes;
    for (size_t i = 0; i < contentArray().size(); ++i)
        for (const Value &o : objects)
            if (sameElement(contentArray()[i], o)) {
                contentIndexes.add(i);
                break;
            }
    if (contentIndexes.isEmpty())
        return;
    // Must be set before the edit, as rearrange reads it during the edit to choose the neighbour.
    m_removedAt = removedAt;
    std::shared_ptr<Object> owner;
    QString key;
    try {
        if (boundArray(owner, key)) {
            owner->mutableArrayValueForKey(key).remove(contentIndexes);
        } else {
            ValueArray content;
            content.reserve(contentArray().size() - contentIndexes.count());
            for (size_t i = 0; i < contentArray().size(); ++i)
                if (!contentIndexes.contains(i))
                    content.push_back(contentArray()[i]);
            setContentArray(std::move(content), Reason::Removal);
        }
    } catch (...) {
        // Otherwise a later content change would be taken for a removal.
        m_removedAt = NotFound;
        throw;
    }
    m_removedAt = NotFound;
}

Value ArrayController::add()
{
    Value object = newObject();
    // A nil newObject adds nothing and is handed back as nil.
    if (!object.isNil())
        addObject(object);
    return object;
}

void ArrayController::remove()
{
    // This passes the live selection by reference, and the edit changes it. That works because the
    // objects and the first index are taken out before the edit begins; keep that order.
    removeObjectsAtArrangedObjectIndexes(m_selectionIndexes);
}

}  // namespace platform
