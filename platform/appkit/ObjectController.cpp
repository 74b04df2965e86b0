/*
 * Lets views read, write and observe the selected objects as if they were one. setContent, or an
 * observed binding that leads to it, ends in changeSelectedObjects, which stores the new objects
 * and has the proxy follow them before the change is announced as done. The proxy reads the
 * controller's current objects on each access, merges their values into one, and passes on their
 * change notices for the keys under observation. Proxies hold a raw pointer to the controller,
 * which its destructor clears.
 */
#include "platform/appkit/ObjectController.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/UndoManager.h"

namespace platform {

VQ_DEFINE_CLASS(SelectionProxy)
VQ_DEFINE_CLASS(DynamicObject)
VQ_DEFINE_CLASS(ObjectController)

// --- Selection proxy -----------------------------------------------------------------------------

SelectionProxy::SelectionProxy(const ObjectController *controller, QString arrayOperator)
    : m_controller(controller), m_operator(std::move(arrayOperator))
{
}

SelectionProxy::~SelectionProxy() = default;

namespace {

// One selected object's value for keyPath; a key it lacks reads NotApplicable.
Value readOne(const Value &object, const QString &keyPath)
{
    // Only the undefined-key exception turns into a value; any other goes on to the caller, so a
    // real failure is not shown as a marker.
    try {
        return platform::valueForKeyPath(object, keyPath);
    } catch (const Exception &e) {
        if (e.name() == UndefinedKeyException)
            return Value::notApplicable();
        throw;
    }
}

}  // namespace

ValueArray SelectionProxy::selectedObjects() const
{
    return m_controller ? m_controller->m_selectedObjects : ValueArray();
}

Value SelectionProxy::valueForKey(const QString &key) const
{
    return valueForKeyPath(key);
}

Value SelectionProxy::valueForKeyPath(const QString &keyPath) const
{
    if (!m_controller)
        return Value::noSelection();
    const ValueArray &selected = m_controller->m_selectedObjects;
    // An operator proxy puts its operator back in front: the proxy for "@distinctUnionOfArrays"
    // asked for "K" evaluates "@distinctUnionOfArrays.K" on the whole selection. This comes before
    // the empty check, so an empty selection reaches the operator instead of reading NoSelection.
    if (!m_operator.isEmpty())
        return platform::valueForKeyPath(Value(selected), m_operator + u'.' + keyPath);
    if (keyPath.startsWith(u'@')) {
        // An operator alone is an intermediate step of an observed path ("@op" then "K"): the
        // operator's own proxy stands for it, so the key after it can be observed.
        if (!keyPath.contains(u'.') && keyPath != u"@count")
            return Value(operatorProxy(keyPath));
        return platform::valueForKeyPath(Value(selected), keyPath);
    }
    if (selected.empty())
        return Value::noSelection();
    Value first = readOne(selected.front(), keyPath);
    // Values 3, 3, 5 stop at the third object with MultipleValues; 3, 3, 3 fall through, and the
    // flag below decides whether they read 3 or MultipleValues.
    for (size_t i = 1; i < selected.size(); ++i) {
        if (!readOne(selected[i], keyPath).isEqual(first))
            return Value::multipleValues();
    }
    if (selected.size() > 1 && m_controller->m_alwaysUsesMultipleValuesMarker)
        return Value::multipleValues();
    return first;
}

void SelectionProxy::setValueForKey(const Value &value, const QString &key)
{
    setValueForKeyPath(value, key);
}

void SelectionProxy::setValueForKeyPath(const Value &value, const QString &keyPath)
{
    if (!m_controller || !m_operator.isEmpty() || keyPath.startsWith(u'@'))
        throw Exception(InvalidArgumentException,
                        QStringLiteral("The selection's %1 cannot be set.").arg(m_operator + keyPath));
    // A copy: a setter may change the selection (a rearranging observer, say).
    const ValueArray selected = m_controller->m_selectedObjects;
    UndoManager *undo = m_controller->m_undoManager;
    // The group is closed on both ways out, so a throwing setter does not leave it open. Objects
    // set before the throw keep the new value; nothing is rolled back here.
    if (undo)
        undo->beginUndoGrouping();
    try {
        for (const Value &object : selected)
            if (object.isObject())
                object.object()->setValueForKeyPath(value, keyPath);
    } catch (...) {
        if (undo)
            undo->endUndoGrouping();
        throw;
    }
    if (undo)
        undo->endUndoGrouping();
}

QString SelectionProxy::description() const
{
    return QStringLiteral("<selection proxy%1>").arg(m_operator.isEmpty() ? QString() : u' ' + m_operator);
}

std::shared_ptr<SelectionProxy> SelectionProxy::operatorProxy(const QString &op) const
{
    // One proxy is kept per operator, so repeated reads of the same step give the same object, and
    // rewire() can reach the ones being observed.
    auto &proxy = m_operators[op];
    if (!proxy)
        proxy = std::make_shared<SelectionProxy>(m_controller, op);
    return proxy;
}

void SelectionProxy::observationStarted(const QString &key)
{
    // An operator step forwards nothing itself: its proxy forwards the key after it.
    if (m_operator.isEmpty() && key.startsWith(u'@'))
        return;
    wireKey(key);
}

void SelectionProxy::observationEnded(const QString &key)
{
    m_forwarding.erase(key);
}

void SelectionProxy::wireKey(const QString &key)
{
    std::vector<Observation> forwarding;
    if (m_controller) {
        const ValueArray &selected = m_controller->m_selectedObjects;
        forwarding.reserve(selected.size());
        for (const Value &object : selected) {
            if (!object.isObject())
                continue;
            // Prior makes the observer run before the change as well as after it; the two calls
            // become the will and did halves of the proxy's own notice.
            forwarding.push_back(
                platform::observe(object.object(), key, ObservingOption::Prior, [this, key](const Change &change) {
                    if (change.isPrior)
                        willChangeValueForKey(key);
                    else
                        didChangeValueForKey(key);
                }));
        }
    }
    // Replaces the list for the previous objects. With nothing selected an empty list is still
    // stored: the key has to stay in the map for rewire() to pick it up at the next selection.
    m_forwarding[key] = std::move(forwarding);
}

void SelectionProxy::rewire()
{
    std::vector<QString> keys;
    for (const auto &entry : m_forwarding)
        keys.push_back(entry.first);
    for (const QString &key : keys)
        wireKey(key);
    for (auto &entry : m_operators)
        entry.second->rewire();
}

// --- Object controller ---------------------------------------------------------------------------

ObjectController::ObjectController() : m_selection(std::make_shared<SelectionProxy>(this, QString())) {}

ObjectController::~ObjectController()
{
    // The proxy may outlive the controller in a caller's hands: it then reads no selection.
    m_selection->m_controller = nullptr;
    // Operator proxies hold their own copy of the pointer and can be kept by callers just as well.
    for (auto &entry : m_selection->m_operators)
        entry.second->m_controller = nullptr;
}

void ObjectController::declareKeys(KeyTable<ObjectController> &keys)
{
    keys.property("content", &ObjectController::content, &ObjectController::setContent)
        .manual("content")
        .getter("selection", &ObjectController::selection)
        .getter("selectedObjects", &ObjectController::selectedObjects)
        .property("editable", &ObjectController::isEditable, &ObjectController::setEditable)
        .manual("editable");
}

void ObjectController::setContent(const Value &content)
{
    willChangeValueForKey(QStringLiteral("content"));
    m_content = content;
    didChangeValueForKey(QStringLiteral("content"));
    // Nil or null content selects nothing rather than one null value, so the proxy reads
    // NoSelection.
    changeSelectedObjects(content.isNilOrNull() ? ValueArray() : ValueArray{content});
}

void ObjectController::bindContent(const std::shared_ptr<Object> &object, const QString &keyPath)
{
    unbindContent();
    if (!object)
        return;
    // Owner and key path are set before observing: the Initial option delivers a first call during
    // observe(), and an override of contentBindingChanged may ask for them.
    m_contentOwner = object;
    m_contentKeyPath = keyPath;
    // Captured weakly, so the callback does not keep the owner alive.
    std::weak_ptr<Object> weak = object;
    m_contentObservation =
        platform::observe(object, keyPath, ObservingOption::Initial, [this, weak, keyPath](const Change &) {
            if (auto owner = weak.lock())
                contentBindingChanged(owner->valueForKeyPath(keyPath));
        });
}

void ObjectController::unbindContent()
{
    m_contentObservation.reset();
    m_contentOwner.reset();
    m_contentKeyPath.clear();
}

void ObjectController::setEditable(bool editable)
{
    if (editable == m_editable)
        return;
    willChangeValueForKey(QStringLiteral("editable"));
    m_editable = editable;
    didChangeValueForKey(QStringLiteral("editable"));
}

Value ObjectController::newObject() const
{
    if (const ClassDescriptor *cls = objectClass())
        return Value(cls->createInstance());
    return Value(std::make_shared<DynamicObject>());
}

void ObjectController::changeSelectedObjects(ValueArray objects)
{
    willChangeValueForKey(QStringLiteral("selectedObjects"));
    willChangeValueForKey(QStringLiteral("selection"));
    m_selectedObjects = std::move(objects);
    // Rewired after the store, since wireKey() reads m_selectedObjects, and before the did
    // notices, so an observer told of the new selection already gets changes from the new objects.
    m_selection->rewire();
    didChangeValueForKey(QStringLiteral("selection"));
    didChangeValueForKey(QStringLiteral("selectedObjects"));
}

}  // namespace platform
