/*
 * Answers "selection.K" for bound views and tells them when K may have changed. noteSelected takes
 * a snapshot of the selected objects and their classes, and the fast reads work on that snapshot
 * as long as every object is an LIMedia; other reads, and all writes, go to the controller's own
 * selection. A new selection is announced as one change of "selection", while a change in a
 * selected item or its loan is passed on as a change of the single key on VQDetailSelection. The
 * snapshot holds raw pointers, so it must be renewed before a new selection is announced.
 */
#include "details/VQDetailSelectionSource.h"

#include "model/LILoan.h"
#include "model/LIMedia.h"
#include "platform/appkit/ObjectController.h"
#include "platform/foundation/ClassDescriptor.h"
#include "platform/foundation/Exception.h"

#include <functional>

using platform::Value;

VQ_DEFINE_CLASS(VQDetailSelection)
VQ_DEFINE_CLASS(VQDetailSelectionSource)

Value VQDetailSelection::valueForKey(const QString &key) const
{
    return valueForKeyPath(key);
}

Value VQDetailSelection::valueForKeyPath(const QString &keyPath) const
{
    // Asks about the first part of the path alone: for "loan.borrower" the classes are checked for
    // "loan".
    if (m_source && m_source->allSelectedLackKey(keyPath.section(QLatin1Char('.'), 0, 0)))
        return Value::notApplicable();
    // A value found here is final, even nil; nullopt alone sends the read on to the controller.
    if (m_source)
        if (std::optional<Value> v = m_source->readPlainKey(keyPath))
            return *v;
    auto controller = m_source ? m_source->controller() : nullptr;
    return controller ? controller->selection()->valueForKeyPath(keyPath) : Value::noSelection();
}

void VQDetailSelection::setValueForKey(const Value &value, const QString &key)
{
    setValueForKeyPath(value, key);
}

void VQDetailSelection::setValueForKeyPath(const Value &value, const QString &keyPath)
{
    // Without a controller the new value is dropped silently.
    if (auto controller = m_source ? m_source->controller() : nullptr)
        controller->selection()->setValueForKeyPath(value, keyPath);
}

// Sources meant for binding must come from here: one made by the default constructor has no
// m_selection, which the "selection." paths dereference.
std::shared_ptr<VQDetailSelectionSource>
VQDetailSelectionSource::make(std::shared_ptr<platform::ObjectController> controller)
{
    auto source = std::make_shared<VQDetailSelectionSource>();
    source->m_controller = controller;
    source->m_selection = std::make_shared<VQDetailSelection>(source.get());
    if (controller) {
        // The callbacks capture a raw pointer because the source owns the observations: a shared
        // pointer in them would form a cycle and the source would never be destroyed.
        VQDetailSelectionSource *raw = source.get();
        source->m_selectionObservation =
            platform::observe(controller, QStringLiteral("selectedObjects"), {},
                              [raw](const platform::Change &) { raw->selectionChanged(); });
        // Items and their loans announce every change here; only the selected ones count.
        for (const platform::ClassDescriptor *cls :
             {static_cast<const platform::ClassDescriptor *>(&LIMedia::staticClassObject()),
              static_cast<const platform::ClassDescriptor *>(&LILoan::staticClassObject())})
            source->m_classListeners.push_back(
                cls->observeInstances([raw](const platform::Change &change) { raw->itemChanged(change); }));
        // Takes in what is already selected, announcing nothing.
        source->noteSelected();
    }
    return source;
}

VQDetailSelectionSource::~VQDetailSelectionSource()
{
    // The callbacks point at this object, so they end before anything else goes. The selection
    // object is handed out as a shared pointer and may live longer; with m_source cleared it reads
    // as no selection instead of following a dangling pointer.
    m_classListeners.clear();
    m_selectionObservation.reset();
    if (m_selection)
        m_selection->m_source = nullptr;
}

Value VQDetailSelectionSource::valueForKey(const QString &key) const
{
    if (key == u"selection")
        return Value(std::static_pointer_cast<platform::Object>(m_selection));
    return Object::valueForKey(key);
}

Value VQDetailSelectionSource::valueForKeyPath(const QString &keyPath) const
{
    // The 10 is the length of "selection.", so "selection.title" is read as "title".
    if (keyPath.startsWith(QLatin1String("selection.")))
        return m_selection->valueForKeyPath(keyPath.mid(10));
    return Object::valueForKeyPath(keyPath);
}

void VQDetailSelectionSource::setValueForKeyPath(const Value &value, const QString &keyPath)
{
    if (keyPath.startsWith(QLatin1String("selection.")))
        m_selection->setValueForKeyPath(value, keyPath.mid(10));
    else
        Object::setValueForKeyPath(value, keyPath);
}

void VQDetailSelectionSource::selectionChanged()
{
    // The same objects in the same order, only at other indexes (a search or a sort moved
    // them), read the same: nothing is announced.
    if (auto controller = m_controller.lock()) {
        const platform::ValueArray &objects = controller->selectedObjects();
        // An empty selection never matches here, so it is announced even if nothing was selected
        // before.
        if (!objects.empty() && objects.size() == m_ordered.size() &&
            std::equal(objects.begin(), objects.end(), m_ordered.begin(),
                       [](const Value &v, const Selected &s) { return v.objectPointer() == s.object; }))
            return;
    }
    // Must come before the announcement, since the bindings read through the new snapshot while
    // they are being told.
    noteSelected();
    // Every binding reads its key again, once; they share what is read.
    struct Announcing {
        // The destructor ends the sharing of reads even when an observer throws, so no cached
        // value outlives the announcement.
        VQDetailSelectionSource *s;
        explicit Announcing(VQDetailSelectionSource *source) : s(source) { s->m_announcingSelection = true; }
        ~Announcing()
        {
            s->m_announcingSelection = false;
            s->m_read.clear();
        }
    } announcing(this);
    willChangeValueForKey(QStringLiteral("selection"));
    didChangeValueForKey(QStringLiteral("selection"));
}

void VQDetailSelectionSource::noteSelected()
{
    m_read.clear();
    m_selected.clear();
    m_selectedSetMade = false;
    m_ordered.clear();
    m_classes.clear();
    // Stays true until an object is null or no LIMedia. The skip for a repeated class is harmless
    // after that, because the flag is already false; a null class is not skipped.
    m_allItems = true;
    if (auto controller = m_controller.lock()) {
        const platform::ValueArray &objects = controller->selectedObjects();
        m_ordered.reserve(objects.size());
        // Selections are mostly of one or a few kinds: each kind is checked once.
        const platform::ClassDescriptor *lastClass = nullptr;
        for (const Value &o : objects) {
            const platform::Object *object = o.object().get();
            const platform::ClassDescriptor *cls = object ? &object->classObject() : nullptr;
            m_ordered.push_back({object, cls});
            if (cls == lastClass && cls)
                continue;
            lastClass = cls;
            if (cls && cls->isSubclassOf(LIMedia::staticClassObject()))
                m_classes.insert(cls);
            else
                m_allItems = false;
        }
    }
    // Nothing selected counts as not all items, which keeps the fast reads from calling front() on
    // an empty vector.
    if (m_ordered.empty())
        m_allItems = false;
}

bool VQDetailSelectionSource::isSelected(const platform::Object *object)
{
    // The flag, not the emptiness of m_selected, says whether the set was made, as an empty
    // selection gives an empty set too.
    if (!m_selectedSetMade) {
        m_selected.reserve(qsizetype(m_ordered.size()));
        for (const Selected &s : m_ordered)
            m_selected.insert(s.object);
        m_selectedSetMade = true;
    }
    return m_selected.contains(object);
}

namespace {

// One object's value for key, through its class's entry when there is one; a key the object
// does not know reads not applicable.
Value readEntry(const platform::Object &o, const platform::KeyEntry *entry, const QString &key)
{
    // Only the exception for an undefined key becomes a value; any other one goes on to the
    // caller.
    try {
        return entry ? o.valueForKeyEntry(*entry) : o.valueForKey(key);
    } catch (const platform::Exception &e) {
        if (e.name() != platform::UndefinedKeyException)
            throw;
        return Value::notApplicable();
    }
}

}  // namespace

// Needs a non-empty m_ordered and m_allItems, since the objects and classes are dereferenced
// unchecked.
template <class Fn>
void VQDetailSelectionSource::forEachDistinctValue(const QString &key, Fn fn) const
{
    const Selected &first = m_ordered.front();
    const platform::KeyEntry *firstEntry = first.cls->keyEntry(key);
    if (!fn(readEntry(*first.object, firstEntry, key)))
        return;
    // An item of the first one's kind holding an equal field reads an equal value: the stored
    // fields are compared without making values, and only one that differs is read.
    const std::function<bool(const platform::Object &, const platform::Object &)> *sameField =
        firstEntry && !firstEntry->getter && firstEntry->fieldGet && firstEntry->fieldEquals ? &firstEntry->fieldEquals
                                                                                             : nullptr;
    // The entry belongs to one class, so it is looked up again only where the class changes along
    // the order.
    const platform::ClassDescriptor *lastClass = first.cls;
    const platform::KeyEntry *entry = firstEntry;
    for (size_t i = 1; i < m_ordered.size(); ++i) {
        const Selected &s = m_ordered[i];
        // sameField is null for a key with a getter, since equal stored fields do not prove equal
        // computed values. With stored values A, A, B, A in one class, fn gets A and B.
        if (sameField && s.cls == first.cls && (*sameField)(*s.object, *first.object))
            continue;
        if (s.cls != lastClass) {
            lastClass = s.cls;
            entry = s.cls->keyEntry(key);
        }
        if (!fn(readEntry(*s.object, entry, key)))
            return;
    }
}

Value VQDetailSelectionSource::readKey(const QString &key) const
{
    Value first;
    bool differs = false, isFirst = true;
    // The first value is kept and each later one compared with it. For 3, 3, 5 the walk ends at 5
    // and the answer is multiple values; for 3, 3 it is 3.
    forEachDistinctValue(key, [&](const Value &v) {
        if (isFirst) {
            first = v;
            isFirst = false;
            return true;
        }
        differs = !v.isEqual(first);
        return !differs;
    });
    return differs ? Value::multipleValues() : first;
}

std::optional<Value> VQDetailSelectionSource::readPlainKey(const QString &key) const
{
    // Holding the controller for the whole call keeps the raw pointers in m_ordered valid. Dotted
    // paths, "@" keys and a controller set to use the multiple values marker throughout are left
    // to the controller's selection.
    auto controller = m_controller.lock();
    if (!controller || !m_allItems || key.contains(u'.') || key.startsWith(u'@') || m_ordered.empty() ||
        controller->alwaysUsesMultipleValuesMarker())
        return std::nullopt;
    if (!m_announcingSelection)
        return readKey(key);
    if (auto it = m_read.constFind(key); it != m_read.cend())
        return *it;
    // readKey runs before the insertion, so a read that throws leaves nothing in the cache.
    return *m_read.insert(key, readKey(key));
}

bool VQDetailSelectionSource::selectionIncludesText(const QString &key, qsizetype minimumLength) const
{
    // The controller keeps the selected objects alive.
    const auto controller = m_controller.lock();
    if (!controller || m_ordered.empty() || allSelectedLackKey(key))
        return false;
    // Read fresh, stopping at the first item with text.
    const auto isText = [minimumLength](const Value &v) { return v.isString() && v.string().size() >= minimumLength; };
    if (m_allItems) {
        try {
            bool found = false;
            // fn answers whether to go on, hence the negation: the walk ends at the first text
            // that is long enough.
            forEachDistinctValue(key, [&](const Value &v) { return !(found = isText(v)); });
            return found;
        } catch (const platform::Exception &) {
            // An item that cannot be read has no text: the others are read one by one.
        }
    }
    // Starts again at the first object with exceptions caught one by one, so an unreadable object
    // does not hide text in a later one. Mixed selections come straight here, and may hold null
    // objects.
    for (const Selected &s : m_ordered) {
        try {
            if (s.object && isText(s.object->valueForKey(key)))
                return true;
        } catch (const platform::Exception &) {
        }
    }
    return false;
}

bool VQDetailSelectionSource::allSelectedAreKindOf(const platform::ClassDescriptor &cls) const
{
    // m_classes leaves out classes that are not items, so without the m_allItems test a mixed
    // selection could pass.
    if (m_ordered.empty() || !m_allItems)
        return false;
    for (const platform::ClassDescriptor *c : m_classes)
        if (!c->isSubclassOf(cls))
            return false;
    return true;
}

bool VQDetailSelectionSource::allSelectedLackKey(const QString &key) const
{
    // Items answer not applicable for a key their kind does not declare (the sorting forms
    // excepted, which they derive).
    if (!m_allItems || key.isEmpty() || key.startsWith(u'@') || key.endsWith(QLatin1String("ForSorting")))
        return false;
    // One class declaring the key is enough to answer false. The set cannot be empty here, because
    // m_allItems implies at least one selected item.
    for (const platform::ClassDescriptor *cls : m_classes)
        if (cls->keyEntry(key))
            return false;
    return true;
}

void VQDetailSelectionSource::itemChanged(const platform::Change &change)
{
    // The notice sent ahead of a change is skipped; the one after it does the work.
    if (change.isPrior || !change.object)
        return;
    const platform::Object *changed = change.object;
    // A loan's change reaches the selection through its item's key "loan".
    if (auto *loan = dynamic_cast<const LILoan *>(changed)) {
        // The item's loan keys ("loanDueDate", "loanBorrower", ...) follow its loan.
        const LIMedia *medium = loan->media();
        if (!medium || !isSelected(medium))
            return;
        // Cached loan values go first, so that observers told below read the new ones.
        for (auto it = m_read.begin(); it != m_read.end();)
            it = it.key().startsWith(QLatin1String("loan")) ? m_read.erase(it) : std::next(it);
        // The keys are copied before anyone is told, because an observer may start or end
        // observations, which alters m_observed during the loop. Ended observations leave a count
        // of 0 behind, hence the test.
        QStringList keys;
        for (auto it = m_selection->m_observed.cbegin(); it != m_selection->m_observed.cend(); ++it)
            if (it.value() > 0 && it.key().startsWith(QLatin1String("loan")))
                keys << it.key();
        for (const QString &k : keys) {
            m_selection->willChangeValueForKey(k);
            m_selection->didChangeValueForKey(k);
        }
        return;
    }
    const QString &key = change.keyPath;
    if (!isSelected(changed))
        return;
    // Removed even when the key is not observed, since an unobserved read may have filled the
    // cache during an announcement.
    m_read.remove(key);
    if (!m_selection->isObserved(key))
        return;
    m_selection->willChangeValueForKey(key);
    m_selection->didChangeValueForKey(key);
}
