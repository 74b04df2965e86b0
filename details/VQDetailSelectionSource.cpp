#include "details/VQDetailSelectionSource.h"

#include "model/LILoan.h"
#include "model/LIMedia.h"
#include "platform/appkit/ObjectController.h"
#include "platform/foundation/Exception.h"

using platform::Value;

VQ_DEFINE_CLASS(VQDetailSelection)
VQ_DEFINE_CLASS(VQDetailSelectionSource)

Value VQDetailSelection::valueForKey(const QString &key) const
{
    return valueForKeyPath(key);
}

Value VQDetailSelection::valueForKeyPath(const QString &keyPath) const
{
    if (m_source && m_source->allSelectedLackKey(keyPath.section(QLatin1Char('.'), 0, 0)))
        return Value::notApplicable();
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
    if (auto controller = m_source ? m_source->controller() : nullptr)
        controller->selection()->setValueForKeyPath(value, keyPath);
}

std::shared_ptr<VQDetailSelectionSource>
VQDetailSelectionSource::make(std::shared_ptr<platform::ObjectController> controller)
{
    auto source = std::make_shared<VQDetailSelectionSource>();
    source->m_controller = controller;
    source->m_selection = std::make_shared<VQDetailSelection>(source.get());
    if (controller) {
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
        source->noteSelected();
    }
    return source;
}

VQDetailSelectionSource::~VQDetailSelectionSource()
{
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
    noteSelected();
    // Every binding reads its key again, once.
    willChangeValueForKey(QStringLiteral("selection"));
    didChangeValueForKey(QStringLiteral("selection"));
}

void VQDetailSelectionSource::noteSelected()
{
    m_selected.clear();
    m_ordered.clear();
    m_classes.clear();
    m_allItems = true;
    if (auto controller = m_controller.lock()) {
        m_selected.reserve(qsizetype(controller->selectedObjects().size()));
        for (const Value &o : controller->selectedObjects()) {
            const platform::Object *object = o.object().get();
            m_selected.insert(object);
            m_ordered.push_back(object);
            if (auto *item = dynamic_cast<const LIMedia *>(object))
                m_classes.insert(&item->classObject());
            else
                m_allItems = false;
        }
    }
    if (m_selected.isEmpty())
        m_allItems = false;
}

std::optional<Value> VQDetailSelectionSource::readPlainKey(const QString &key) const
{
    auto controller = m_controller.lock();
    if (!controller || !m_allItems || key.contains(u'.') || key.startsWith(u'@') || m_ordered.empty() ||
        controller->alwaysUsesMultipleValuesMarker())
        return std::nullopt;
    const auto read = [&key](const platform::Object *o) {
        try {
            return o->valueForKey(key);
        } catch (const platform::Exception &e) {
            if (e.name() != platform::UndefinedKeyException)
                throw;
            return Value::notApplicable();
        }
    };
    const Value first = read(m_ordered.front());
    for (size_t i = 1; i < m_ordered.size(); ++i)
        if (!read(m_ordered[i]).isEqual(first))
            return Value::multipleValues();
    return first;
}

bool VQDetailSelectionSource::allSelectedLackKey(const QString &key) const
{
    // Items answer not applicable for a key their kind does not declare (the sorting forms
    // excepted, which they derive).
    if (!m_allItems || key.isEmpty() || key.startsWith(u'@') || key.endsWith(QLatin1String("ForSorting")))
        return false;
    for (const platform::ClassDescriptor *cls : m_classes)
        if (cls->keyEntry(key))
            return false;
    return true;
}

void VQDetailSelectionSource::itemChanged(const platform::Change &change)
{
    if (change.isPrior || !change.object)
        return;
    const platform::Object *changed = change.object;
    // A loan's change reaches the selection through its item's key "loan".
    if (auto *loan = dynamic_cast<const LILoan *>(changed)) {
        // The item's loan keys ("loanDueDate", "loanBorrower", ...) follow its loan.
        const LIMedia *medium = loan->media();
        if (!medium || !m_selected.contains(medium))
            return;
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
    if (!m_selected.contains(changed) || !m_selection->isObserved(key))
        return;
    m_selection->willChangeValueForKey(key);
    m_selection->didChangeValueForKey(key);
}
