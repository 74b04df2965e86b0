#include "platform/foundation/Object.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/KeyValueInternal.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace platform {

// --- Key tables ------------------------------------------------------------------------------

namespace detail {

KeyEntry &KeyTableData::entry(const QString &key)
{
    auto it = index.constFind(key);
    if (it != index.cend())
        return entries[size_t(*it)];
    index.insert(key, int(entries.size()));
    entries.push_back(KeyEntry{});
    entries.back().key = key;
    return entries.back();
}

QStringList &KeyTableData::affectingList(const QString &key)
{
    for (auto &[k, list] : affectedBy)
        if (k == key)
            return list;
    affectedBy.emplace_back(key, QStringList());
    return affectedBy.back().second;
}

void KeyTableData::finish()
{
    // Direct edges key -> dependents, in declaration order, then their transitive closure
    // (a cycle stops at keys already reached).
    QHash<QString, std::vector<QString>> direct;
    for (const auto &[dependentKey, affecting] : affectedBy)
        for (const QString &k : affecting)
            direct[k].push_back(dependentKey);
    affects.clear();
    for (auto it = direct.cbegin(); it != direct.cend(); ++it) {
        std::vector<QString> closure;
        std::vector<QString> todo = it.value();
        for (size_t i = 0; i < todo.size(); ++i) {
            const QString d = todo[i];
            if (d == it.key() || std::find(closure.begin(), closure.end(), d) != closure.end())
                continue;
            closure.push_back(d);
            auto next = direct.constFind(d);
            if (next != direct.cend())
                todo.insert(todo.end(), next->begin(), next->end());
        }
        affects.insert(it.key(), std::move(closure));
    }

    std::vector<const QString *> keys;
    keys.reserve(entries.size());
    for (const KeyEntry &e : entries)
        keys.push_back(&e.key);
    lookup.build(keys);

    affectsKeys.clear();
    affectsLists.clear();
    for (auto it = affects.cbegin(); it != affects.cend(); ++it) {
        affectsKeys.push_back(it.key());
        affectsLists.push_back(it.value());
    }
    keys.clear();
    for (const QString &k : affectsKeys)
        keys.push_back(&k);
    affectsLookup.build(keys);
}

struct Registry {
    std::mutex mutex;
    QHash<QString, const ClassDescriptor *> byName;
    std::vector<const ClassDescriptor *> order;
};

static Registry &registry()
{
    static auto *r = new Registry;
    return *r;
}

bool registerClass(const ClassDescriptor &cls)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    if (r.byName.contains(cls.className()))
        return false;  // the first class of a name stays
    r.byName.insert(cls.className(), &cls);
    r.order.push_back(&cls);
    return true;
}

}  // namespace detail

// --- Class descriptors -----------------------------------------------------------------------

ClassDescriptor::ClassDescriptor(Init init) : m_init(std::move(init)) {}

ClassDescriptor::~ClassDescriptor() = default;

bool ClassDescriptor::isSubclassOf(const ClassDescriptor &other) const
{
    for (const ClassDescriptor *c = this; c; c = c->superclass())
        if (c == &other)
            return true;
    return false;
}

std::shared_ptr<Object> ClassDescriptor::createInstance() const
{
    return m_init.create ? m_init.create() : nullptr;
}

const detail::KeyTableData &ClassDescriptor::buildTable() const
{
    std::call_once(m_built, [this] {
        if (m_init.superclass)
            m_table = m_init.superclass->table();
        if (m_init.declareKeys)
            m_init.declareKeys(m_table);
        m_table.finish();
        m_tableReady.store(true, std::memory_order_release);
    });
    return m_table;
}

QStringList ClassDescriptor::keys() const
{
    QStringList out;
    for (const KeyEntry &e : table().entries)
        out << e.key;
    return out;
}

QStringList ClassDescriptor::keysAffectingKey(const QString &key) const
{
    for (const auto &[k, list] : table().affectedBy)
        if (k == key)
            return list;
    return {};
}

bool ClassDescriptor::automaticallyNotifiesObserversForKey(const QString &key) const
{
    const KeyEntry *e = keyEntry(key);
    return e ? e->automatic : true;
}

const ClassDescriptor *ClassDescriptor::named(const QString &name)
{
    detail::Registry &r = detail::registry();
    std::lock_guard lock(r.mutex);
    return r.byName.value(name, nullptr);
}

std::shared_ptr<Object> ClassDescriptor::createInstance(const QString &className)
{
    const ClassDescriptor *cls = named(className);
    return cls ? cls->createInstance() : nullptr;
}

std::vector<const ClassDescriptor *> ClassDescriptor::registeredClasses()
{
    detail::Registry &r = detail::registry();
    std::lock_guard lock(r.mutex);
    return r.order;
}

// --- Object ----------------------------------------------------------------------------------

Object::Object() = default;

Object::Object(const Object &other) : std::enable_shared_from_this<Object>(other)
{
    if (other.m_extras && !other.m_extras->stored.isEmpty())
        extras().stored = other.m_extras->stored;
}

Object &Object::operator=(const Object &other)
{
    if (this != &other) {
        if (other.m_extras && !other.m_extras->stored.isEmpty())
            extras().stored = other.m_extras->stored;
        else if (m_extras)
            m_extras->stored.clear();
    }
    return *this;
}

Object::~Object()
{
    // Changes left open by this object (a throwing setter, say) must not match a later
    // object at the same address.
    auto &pending = detail::pendingChanges();
    if (!pending.empty())
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [this](const detail::PendingChange &p) { return p.object == this; }),
                      pending.end());
}

detail::ObjectExtras &Object::extras() const
{
    if (!m_extras)
        m_extras = std::make_unique<detail::ObjectExtras>();
    return *m_extras;
}

QString Object::description() const
{
    return QStringLiteral("<%1 0x%2>").arg(className()).arg(quintptr(this), 0, 16);
}

const ClassDescriptor &Object::staticClassObject()
{
    static auto *cls = [] {
        auto *c = new ClassDescriptor(ClassDescriptor::Init::make<Object>("Object"));
        detail::registerClass(*c);
        return c;
    }();
    return *cls;
}

namespace {
[[maybe_unused]] const bool objectClassRegistered = (Object::staticClassObject(), true);
}

const ClassDescriptor &Object::classObject() const
{
    return staticClassObject();
}

QString Object::className() const
{
    return classObject().className();
}

bool Object::isKindOfClass(const ClassDescriptor &cls) const
{
    return classObject().isSubclassOf(cls);
}

Value Object::filterValueForKey(const QString &, const KeyEntry &, Value value) const
{
    return value;
}

Value Object::storedFieldValue(const QString &key) const
{
    return m_extras ? m_extras->stored.value(key) : Value();
}

void Object::setStoredFieldValue(const QString &key, const Value &value)
{
    if (value.isNil()) {
        if (m_extras)
            m_extras->stored.remove(key);
    } else {
        extras().stored.insert(key, value);
    }
}

Value Object::valueForKey(const QString &key) const
{
    const detail::KeyTableData &table = classObject().table();
    if (const KeyEntry *e = table.find(key))
        return valueForKeyEntry(*e);
    if (table.storesUndeclaredKeys)
        return storedFieldValue(key);
    return valueForUndefinedKey(key);
}

Value Object::valueForKeyEntry(const KeyEntry &e) const
{
    if (e.getter)
        return filterValueForKey(e.key, e, e.getter(*this));
    if (e.fieldGet)
        return filterValueForKey(e.key, e, e.fieldGet(*this));
    if (e.stored)
        return filterValueForKey(e.key, e, storedFieldValue(e.key));
    return valueForUndefinedKey(e.key);
}

Value Object::storedValueForKey(const QString &key) const
{
    const detail::KeyTableData &table = classObject().table();
    if (const KeyEntry *e = table.find(key)) {
        if (e->fieldGet)
            return e->fieldGet(*this);
        if (e->stored)
            return storedFieldValue(key);
        if (e->getter)
            return e->getter(*this);
    } else if (table.storesUndeclaredKeys) {
        return storedFieldValue(key);
    }
    return valueForUndefinedKey(key);
}

void Object::setValueForKey(const Value &value, const QString &key)
{
    const detail::KeyTableData &table = classObject().table();
    const KeyEntry *e = table.find(key);
    const std::function<void(Object &, const Value &)> *store = nullptr;
    bool scalar = false;
    bool stored = false;
    if (e) {
        if (e->setter) {
            store = &e->setter;
            scalar = e->scalarSetter;
        } else if (e->fieldSet) {
            store = &e->fieldSet;
            scalar = e->scalarField;
        } else {
            stored = e->stored;
        }
    } else {
        stored = table.storesUndeclaredKeys;
    }
    if (!store && !stored) {
        setValueForUndefinedKey(value, key);
        return;
    }
    if (scalar && value.isNilOrNull()) {
        setNilValueForKey(key);
        return;
    }
    const bool announce = classObject().automaticallyNotifiesObserversForKey(key);
    // An observer called at will may drop the last owner: the store and the did still need us.
    const std::shared_ptr<Object> hold = announce && hasObservers() ? weak_from_this().lock() : nullptr;
    if (announce)
        willChangeImpl(ChangeKind::Setting, IndexSet(), key);
    try {
        if (store)
            (*store)(*this, value);
        else
            setStoredFieldValue(key, value);
    } catch (...) {
        if (announce)
            cancelChange(key);
        throw;
    }
    if (announce)
        didChangeImpl(ChangeKind::Setting, IndexSet(), key);
}

Value Object::valueForUndefinedKey(const QString &key) const
{
    throw Exception(UndefinedKeyException,
                    QStringLiteral("%1 is not key value coding-compliant for the key %2.").arg(description(), key),
                    Dictionary{{QStringLiteral("NSUnknownUserInfoKey"), Value(key)}});
}

void Object::setValueForUndefinedKey(const Value &, const QString &key)
{
    throw Exception(UndefinedKeyException,
                    QStringLiteral("%1 is not key value coding-compliant for the key %2.").arg(description(), key),
                    Dictionary{{QStringLiteral("NSUnknownUserInfoKey"), Value(key)}});
}

void Object::setNilValueForKey(const QString &key)
{
    throw Exception(InvalidArgumentException,
                    QStringLiteral("%1 cannot set nil as the value of the scalar key %2.").arg(description(), key));
}

void Object::takeStoredValueForKey(const Value &value, const QString &key)
{
    const detail::KeyTableData &table = classObject().table();
    const KeyEntry *e = table.find(key);
    auto apply = [&](const std::function<void(Object &, const Value &)> &fn, bool scalar) {
        if (scalar && value.isNilOrNull())
            setNilValueForKey(key);
        else
            fn(*this, value);
    };
    if (e) {
        if (e->storer)
            return apply(e->storer, e->scalarStorer);
        if (e->fieldSet)
            return apply(e->fieldSet, e->scalarField);
        if (e->stored)
            return setStoredFieldValue(key, value);
        if (e->setter)
            return apply(e->setter, e->scalarSetter);
    } else if (table.storesUndeclaredKeys) {
        return setStoredFieldValue(key, value);
    }
    setValueForUndefinedKey(value, key);
}

// --- Key paths -------------------------------------------------------------------------------

[[noreturn]] static void raiseUndefined(const Value &value, const QString &key)
{
    throw Exception(UndefinedKeyException,
                    QStringLiteral("A %1 value is not key value coding-compliant for the key %2.")
                        .arg(QString::fromUtf8(typeName(value.type())), key),
                    Dictionary{{QStringLiteral("NSUnknownUserInfoKey"), Value(key)}});
}

Value Object::valueForKeyPath(const QString &keyPath) const
{
    const qsizetype dot = keyPath.indexOf(u'.');
    if (dot < 0)
        return valueForKey(keyPath);
    return platform::valueForKeyPath(valueForKey(keyPath.left(dot)), keyPath.mid(dot + 1));
}

static void setValueForKeyPathOf(const Value &target, const Value &value, const QString &keyPath)
{
    if (target.isNilOrNull())
        return;
    if (target.isObject()) {
        target.object()->setValueForKeyPath(value, keyPath);
    } else if (target.isArray()) {
        for (const Value &e : ValueArray(target.array()))
            setValueForKeyPathOf(e, value, keyPath);
    } else {
        raiseUndefined(target, keyPath.section(u'.', 0, 0));
    }
}

void Object::setValueForKeyPath(const Value &value, const QString &keyPath)
{
    const qsizetype dot = keyPath.indexOf(u'.');
    if (dot < 0)
        return setValueForKey(value, keyPath);
    setValueForKeyPathOf(valueForKey(keyPath.left(dot)), value, keyPath.mid(dot + 1));
}

namespace {

// Appends v to out unless an equal value is already there.
class DistinctCollector {
public:
    explicit DistinctCollector(ValueArray &out) : m_out(out) {}
    void add(const Value &v)
    {
        const size_t h = v.hash();
        auto range = m_seen.equal_range(h);
        for (auto it = range.first; it != range.second; ++it)
            if (m_out[it->second].isEqual(v))
                return;
        m_seen.emplace(h, m_out.size());
        m_out.push_back(v);
    }

private:
    ValueArray &m_out;
    std::unordered_multimap<size_t, size_t> m_seen;
};

Value arrayOperator(const ValueArray &array, const QString &op, const QString &rest)
{
    if (op == u"@count")
        return Value(qint64(array.size()));
    const bool distinct = op.startsWith(u"@distinctUnionOf");
    const bool arrays = op == u"@unionOfArrays" || op == u"@distinctUnionOfArrays";
    const bool objects = op == u"@unionOfObjects" || op == u"@distinctUnionOfObjects";
    if (!arrays && !objects)
        raiseUndefined(Value(array), op);
    ValueArray out;
    DistinctCollector collector(out);
    auto add = [&](const Value &v) {
        if (v.isNilOrNull())
            return;
        if (distinct)
            collector.add(v);
        else
            out.push_back(v);
    };
    for (const Value &element : array) {
        const Value v = rest.isEmpty() ? element : valueForKeyPath(element, rest);
        if (arrays && v.isArray()) {
            for (const Value &inner : v.array())
                add(inner);
        } else {
            add(v);
        }
    }
    return Value(std::move(out));
}

}  // namespace

Value valueForKeyPath(const Value &value, const QString &keyPath)
{
    switch (value.type()) {
    case Value::Type::Nil:
    case Value::Type::Null:
        return Value();
    case Value::Type::Object:
        return value.object()->valueForKeyPath(keyPath);
    case Value::Type::Array: {
        if (keyPath.startsWith(u'@')) {
            const qsizetype dot = keyPath.indexOf(u'.');
            return arrayOperator(value.array(), dot < 0 ? keyPath : keyPath.left(dot),
                                 dot < 0 ? QString() : keyPath.mid(dot + 1));
        }
        ValueArray out;
        out.reserve(value.array().size());
        for (const Value &element : value.array()) {
            Value v = valueForKeyPath(element, keyPath);
            out.push_back(v.isNil() ? Value::null() : std::move(v));
        }
        return Value(std::move(out));
    }
    case Value::Type::Dictionary: {
        const qsizetype dot = keyPath.indexOf(u'.');
        if (dot < 0)
            return value.dictionary().value(keyPath);
        return valueForKeyPath(value.dictionary().value(keyPath.left(dot)), keyPath.mid(dot + 1));
    }
    default:
        raiseUndefined(value, keyPath.section(u'.', 0, 0));
    }
}

Value valueForKey(const Value &value, const QString &key)
{
    switch (value.type()) {
    case Value::Type::Nil:
    case Value::Type::Null:
        return Value();
    case Value::Type::Object:
        return value.object()->valueForKey(key);
    case Value::Type::Array:
        if (key.startsWith(u'@'))
            return valueForKeyPath(value, key);
        {
            ValueArray out;
            out.reserve(value.array().size());
            for (const Value &element : value.array()) {
                Value v = valueForKey(element, key);
                out.push_back(v.isNil() ? Value::null() : std::move(v));
            }
            return Value(std::move(out));
        }
    case Value::Type::Dictionary:
        return value.dictionary().value(key);
    default:
        raiseUndefined(value, key);
    }
}

// --- Mutable-array proxy ---------------------------------------------------------------------

MutableArrayProxy Object::mutableArrayValueForKey(const QString &key)
{
    return MutableArrayProxy(*this, key);
}

MutableArrayProxy::MutableArrayProxy(Object &owner, QString key)
    : m_owner(&owner), m_weak(owner.weak_from_this()), m_shared(!m_weak.expired()), m_key(std::move(key))
{
}

Object &MutableArrayProxy::owner() const
{
    if (m_shared && m_weak.expired())
        raiseInternalInconsistency(__FILE__, __LINE__, QStringLiteral("mutable array of a freed object"));
    return *m_owner;
}

const KeyEntry *MutableArrayProxy::entry() const
{
    return owner().classObject().keyEntry(m_key);
}

bool MutableArrayProxy::automatic() const
{
    return owner().classObject().automaticallyNotifiesObserversForKey(m_key);
}

ValueArray MutableArrayProxy::array() const
{
    const Value v = owner().valueForKey(m_key);
    return v.array();
}

std::size_t MutableArrayProxy::count() const
{
    return array().size();
}

Value MutableArrayProxy::at(std::size_t index) const
{
    const ValueArray a = array();
    if (index >= a.size())
        throw Exception(
            RangeException,
            QStringLiteral("index %1 beyond bounds [0 .. %2] of %3").arg(index).arg(qint64(a.size()) - 1).arg(m_key));
    return a[index];
}

void MutableArrayProxy::setWhole(const ValueArray &array)
{
    owner().setValueForKey(Value(array), m_key);
}

static void checkIndex(std::size_t index, std::size_t limit, const QString &key)
{
    if (index > limit)
        throw Exception(RangeException,
                        QStringLiteral("index %1 beyond bounds [0 .. %2] of %3").arg(index).arg(limit).arg(key));
}

void MutableArrayProxy::announced(ChangeKind kind, std::size_t index, const std::function<void()> &op)
{
    Object &o = owner();
    if (!automatic())
        return op();
    const IndexSet indexes(index);
    // An observer called at will may drop the owner's last owner.
    const std::shared_ptr<Object> hold = o.hasObservers() ? o.weak_from_this().lock() : nullptr;
    o.willChange(kind, indexes, m_key);
    try {
        op();
    } catch (...) {
        o.cancelChange(m_key);
        throw;
    }
    o.didChange(kind, indexes, m_key);
}

void MutableArrayProxy::insert(const Value &value, std::size_t index)
{
    Object &o = owner();
    checkIndex(index, count(), m_key);
    const KeyEntry *e = entry();
    if (e && e->insertAt) {
        announced(ChangeKind::Insertion, index, [&] { e->insertAt(o, value, index); });
        return;
    }
    ValueArray a = array();
    a.insert(a.begin() + std::ptrdiff_t(index), value);
    setWhole(a);
}

void MutableArrayProxy::insert(const ValueArray &values, const IndexSet &indexes)
{
    if (values.size() != indexes.count())
        throw Exception(InvalidArgumentException,
                        QStringLiteral("%1 values for %2 indexes").arg(values.size()).arg(indexes.count()));
    size_t i = 0;
    for (IndexSet::Index index : indexes)
        insert(values[i++], index);
}

void MutableArrayProxy::append(const Value &value)
{
    insert(value, count());
}

void MutableArrayProxy::removeAt(std::size_t index)
{
    Object &o = owner();
    const std::size_t n = count();
    if (index >= n)
        throw Exception(
            RangeException,
            QStringLiteral("index %1 beyond bounds [0 .. %2] of %3").arg(index).arg(qint64(n) - 1).arg(m_key));
    const KeyEntry *e = entry();
    if (e && e->removeAt) {
        announced(ChangeKind::Removal, index, [&] { e->removeAt(o, index); });
        return;
    }
    ValueArray a = array();
    a.erase(a.begin() + std::ptrdiff_t(index));
    setWhole(a);
}

void MutableArrayProxy::remove(const IndexSet &indexes)
{
    const std::vector<IndexSet::Index> v = indexes.toVector();
    for (auto it = v.rbegin(); it != v.rend(); ++it)
        removeAt(*it);
}

void MutableArrayProxy::removeValue(const Value &value)
{
    const ValueArray a = array();
    IndexSet matches;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].isEqual(value))
            matches.add(i);
    remove(matches);
}

void MutableArrayProxy::removeAll()
{
    remove(IndexSet::fromRange(0, count()));
}

void MutableArrayProxy::replace(std::size_t index, const Value &value)
{
    Object &o = owner();
    const std::size_t n = count();
    if (index >= n)
        throw Exception(
            RangeException,
            QStringLiteral("index %1 beyond bounds [0 .. %2] of %3").arg(index).arg(qint64(n) - 1).arg(m_key));
    const KeyEntry *e = entry();
    if (e && e->replaceAt) {
        announced(ChangeKind::Replacement, index, [&] { e->replaceAt(o, index, value); });
    } else if (e && e->insertAt && e->removeAt) {
        removeAt(index);
        insert(value, index);
    } else {
        ValueArray a = array();
        a[index] = value;
        setWhole(a);
    }
}

}  // namespace platform
