#pragma once

// The per-class object: name, superclass, key table and the class methods that subclasses
// override. One instance per class, made on first use and never destroyed; registered by
// class name so that classes can be found and instantiated by name.
//
// A class with keys:
//
//     class LIBook : public LIMedia {
//         VQ_OBJECT(LIBook, LIMedia, LIBookClass)
//     public:
//         QString title() const;
//         void setTitle(const QString &title);
//         QString fullTitle() const;
//         static void declareKeys(platform::KeyTable<LIBook> &keys)
//         {
//             keys.property("title", &LIBook::title, &LIBook::setTitle)
//                 .field("rating", &LIBook::m_rating)
//                 .getter("fullTitle", &LIBook::fullTitle)
//                 .dependent("fullTitle", {"title", "series"})
//                 .manual("loan");
//         }
//     private:
//         float m_rating = 0;
//     };
//     VQ_DEFINE_CLASS(LIBook)   // in LIBook.cpp
//
// Subclasses start from a copy of their superclass's table: they add keys and may replace an
// inherited key's accessors. Tables are built on first use (thread-safe) and read-only after.

#include "platform/foundation/Object.h"

#include <QHash>
#include <QStringList>

#include <atomic>
#include <concepts>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <type_traits>
#include <vector>

namespace platform {

// One key of a class. Accessors are type-erased; their conversions follow Value's.
struct KeyEntry {
    QString key;
    std::function<Value(const Object &)> getter;
    std::function<void(Object &, const Value &)> setter;
    std::function<void(Object &, const Value &)> storer;  // _setKey: stores without side effects
    std::function<Value(const Object &)> fieldGet;        // direct access to the stored field
    std::function<void(Object &, const Value &)> fieldSet;
    // Whether two objects of the class hold equal fields, compared as stored (no Value made).
    // Equal fields read equal values; unequal ones may still read equal once filtered. Empty
    // for field types without equality.
    std::function<bool(const Object &, const Object &)> fieldEquals;
    // Indexed operations of a to-many key (the mutable-array proxy calls these).
    std::function<void(Object &, const Value &, std::size_t)> insertAt;
    std::function<void(Object &, std::size_t)> removeAt;
    std::function<void(Object &, std::size_t, const Value &)> replaceAt;
    bool scalarSetter = false;  // nil into the setter goes to setNilValueForKey
    bool scalarField = false;
    bool scalarStorer = false;
    bool stored = false;    // kept in the object's own stored-value table
    bool automatic = true;  // setters reached by name announce
    unsigned flags = 0;     // free for the class (null rules, ...)
};

namespace detail {

// A read-only map from key names to small integers, built once per class. Lookups by name are
// the hot path of key-value coding: one cheap unseeded hash of the UTF-16 units and, most of
// the time, one probe and one memcmp. The table holds only declared keys (never outside
// input), so collisions are bounded by its own size.
class KeyIndex {
public:
    static quint64 hashOf(QStringView key) noexcept
    {
        // The length and the first and last four units tell declared key names apart well
        // enough; the full comparison after the probe settles the rest.
        const char *p = reinterpret_cast<const char *>(key.utf16());
        const size_t n = size_t(key.size()) * 2;
        quint64 first = 0, last = 0;
        if (n >= 8) {
            std::memcpy(&first, p, 8);
            std::memcpy(&last, p + n - 8, 8);
        } else if (n) {
            std::memcpy(&first, p, n);
        }
        quint64 h = (0x9e3779b97f4a7c15ull ^ n ^ first) * 0xff51afd7ed558ccdull;
        h = (h ^ (h >> 32) ^ last) * 0xc4ceb9fe1a85ec53ull;
        return h ^ (h >> 29);
    }

    // keys[i] is found as i; the strings must outlive the index (they are the table's own).
    void build(const std::vector<const QString *> &keys)
    {
        m_keys = keys;
        size_t capacity = 8;
        while (capacity < keys.size() * 2)
            capacity *= 2;
        m_mask = capacity - 1;
        m_slots.assign(capacity, Slot{});
        for (size_t i = 0; i < keys.size(); ++i) {
            const quint64 h = hashOf(*keys[i]);
            size_t s = size_t(h) & m_mask;
            while (m_slots[s].value >= 0)
                s = (s + 1) & m_mask;
            m_slots[s] = Slot{quint32(h >> 32), int(i)};
        }
    }

    // The key's number, else -1.
    int find(QStringView key) const noexcept
    {
        if (m_slots.empty())
            return -1;
        const quint64 h = hashOf(key);
        const quint32 tag = quint32(h >> 32);
        for (size_t s = size_t(h) & m_mask;; s = (s + 1) & m_mask) {
            const Slot &slot = m_slots[s];
            if (slot.value < 0)
                return -1;
            if (slot.tag == tag) {
                const QString &k = *m_keys[size_t(slot.value)];
                const void *a = k.constData();
                const void *b = key.data();
                if (k.size() == key.size() &&
                    (a == b || key.isEmpty() || std::memcmp(a, b, size_t(key.size()) * sizeof(QChar)) == 0))
                    return slot.value;
            }
        }
    }

private:
    struct Slot {
        quint32 tag = 0;
        int value = -1;
    };
    std::vector<Slot> m_slots;
    std::vector<const QString *> m_keys;
    size_t m_mask = 0;
};

// The built table of one class (inherited keys included).
struct KeyTableData {
    std::vector<KeyEntry> entries;
    QHash<QString, int> index;  // while declaring; lookups use `lookup`
    // key -> keys affected by it, transitively, in declaration order.
    QHash<QString, std::vector<QString>> affects;
    // key -> keys affecting it, in declaration order.
    std::vector<std::pair<QString, QStringList>> affectedBy;
    bool storesUndeclaredKeys = false;
    // Built by finish(): entries by key, and affects flattened (affectsLists[affectsLookup(key)]).
    KeyIndex lookup;
    KeyIndex affectsLookup;
    std::vector<QString> affectsKeys;
    std::vector<std::vector<QString>> affectsLists;

    KeyTableData() = default;
    // A subclass starts from a copy of its superclass's table; the lookups point into their
    // own table's strings, so they are rebuilt by finish() and not copied.
    KeyTableData(const KeyTableData &other)
        : entries(other.entries),
          index(other.index),
          affects(other.affects),
          affectedBy(other.affectedBy),
          storesUndeclaredKeys(other.storesUndeclaredKeys)
    {
    }
    KeyTableData &operator=(const KeyTableData &other)
    {
        if (this != &other) {
            entries = other.entries;
            index = other.index;
            affects = other.affects;
            affectedBy = other.affectedBy;
            storesUndeclaredKeys = other.storesUndeclaredKeys;
            lookup = KeyIndex();
            affectsLookup = KeyIndex();
            affectsKeys.clear();
            affectsLists.clear();
        }
        return *this;
    }

    const KeyEntry *find(QStringView key) const noexcept
    {
        const int i = lookup.find(key);
        return i < 0 ? nullptr : &entries[size_t(i)];
    }
    // The keys affected by key (transitively), else nullptr.
    const std::vector<QString> *dependentsOf(QStringView key) const noexcept
    {
        if (affectsLists.empty())
            return nullptr;
        const int i = affectsLookup.find(key);
        return i < 0 ? nullptr : &affectsLists[size_t(i)];
    }
    KeyEntry &entry(const QString &key);
    QStringList &affectingList(const QString &key);
    void finish();
};

// Conversions between Value and declared field and parameter types.
template <class X>
struct IsSharedObject : std::false_type {
};
template <class X>
struct IsSharedObject<std::shared_ptr<X>> : std::is_base_of<Object, std::remove_const_t<X>> {
};
template <class X>
struct IsObjectVector : std::false_type {
};
template <class X>
struct IsObjectVector<std::vector<std::shared_ptr<X>>> : std::is_base_of<Object, std::remove_const_t<X>> {
};

template <class X>
constexpr bool isScalar = std::is_arithmetic_v<X> || std::is_enum_v<X>;

template <class X>
Value toValue(const X &x)
{
    if constexpr (std::is_same_v<X, Value>) {
        return x;
    } else if constexpr (std::is_same_v<X, bool>) {
        return Value(x);
    } else if constexpr (std::is_enum_v<X>) {
        return Value(static_cast<long long>(x));
    } else if constexpr (std::is_integral_v<X>) {
        if constexpr (std::is_signed_v<X>)
            return Value(static_cast<long long>(x));
        else
            return Value(static_cast<unsigned long long>(x));
    } else if constexpr (std::is_same_v<X, QString>) {
        return x.isNull() ? Value() : Value(x);
    } else if constexpr (IsSharedObject<X>::value) {
        if (!x)
            return Value();
        return Value(std::const_pointer_cast<Object>(std::static_pointer_cast<const Object>(x)));
    } else if constexpr (IsObjectVector<X>::value) {
        ValueArray a;
        a.reserve(x.size());
        for (const auto &e : x)
            a.push_back(toValue(e));
        return Value(std::move(a));
    } else {
        return Value(x);
    }
}

template <class X>
X fromValue(const Value &v)
{
    if constexpr (std::is_same_v<X, Value>) {
        return v;
    } else if constexpr (std::is_same_v<X, bool>) {
        return v.toBool();
    } else if constexpr (std::is_enum_v<X>) {
        return static_cast<X>(v.toInt64());
    } else if constexpr (std::is_integral_v<X>) {
        return static_cast<X>(v.toInt64());
    } else if constexpr (std::is_floating_point_v<X>) {
        return static_cast<X>(v.toDouble());
    } else if constexpr (std::is_same_v<X, QString>) {
        return v.isNilOrNull() ? QString() : v.toString();
    } else if constexpr (IsSharedObject<X>::value) {
        return v.objectAs<typename X::element_type>();
    } else if constexpr (IsObjectVector<X>::value) {
        X out;
        for (const Value &e : v.array())
            out.push_back(e.objectAs<typename X::value_type::element_type>());
        return out;
    } else if constexpr (std::is_same_v<X, ValueArray>) {
        return v.array();
    } else if constexpr (std::is_same_v<X, Dictionary>) {
        return v.dictionary();
    } else if constexpr (std::is_same_v<X, QByteArray>) {
        return v.data();
    } else if constexpr (std::is_same_v<X, Uuid>) {
        return v.uuid();
    } else if constexpr (std::is_same_v<X, std::shared_ptr<const StyledText>>) {
        return v.styledText();
    } else {
        static_assert(sizeof(X) == 0, "no conversion from Value to this type");
    }
}

template <class A>
using Bare = std::remove_cv_t<std::remove_reference_t<A>>;

// Equal as stored implies equal as values (a null and an empty string read differently).
template <class X>
bool sameField(const X &a, const X &b)
{
    if constexpr (std::is_same_v<X, QString>)
        // UTF-16 units as QString's ==, without its general comparison's set-up.
        return a.isNull() == b.isNull() && a.size() == b.size() &&
            (a.constData() == b.constData() ||
             std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0);
    else
        return a == b;
}

}  // namespace detail

// The builder a class's static declareKeys(KeyTable<T> &) fills.
template <class T>
class KeyTable {
public:
    explicit KeyTable(detail::KeyTableData &data) : m_data(data) {}

    // A getter (`key`) and a setter (`setKey`).
    template <class R, class A, class C, class D>
    KeyTable &property(const QString &key, R (C::*get)() const, void (D::*set)(A))
    {
        getter(key, get);
        return setter(key, set);
    }
    template <class R, class C>
    KeyTable &getter(const QString &key, R (C::*get)() const)
    {
        static_assert(std::is_base_of_v<C, T>);
        m_data.entry(key).getter = [get](const Object &o) {
            return detail::toValue<detail::Bare<R>>((static_cast<const T &>(o).*get)());
        };
        return *this;
    }
    template <class A, class C>
    KeyTable &setter(const QString &key, void (C::*set)(A))
    {
        static_assert(std::is_base_of_v<C, T>);
        KeyEntry &e = m_data.entry(key);
        e.setter = [set](Object &o, const Value &v) {
            (static_cast<T &>(o).*set)(detail::fromValue<detail::Bare<A>>(v));
        };
        e.scalarSetter = detail::isScalar<detail::Bare<A>>;
        return *this;
    }
    // The stored-value setter (`_setKey`): no side effects, no undo.
    template <class A, class C>
    KeyTable &storer(const QString &key, void (C::*store)(A))
    {
        static_assert(std::is_base_of_v<C, T>);
        KeyEntry &e = m_data.entry(key);
        e.storer = [store](Object &o, const Value &v) {
            (static_cast<T &>(o).*store)(detail::fromValue<detail::Bare<A>>(v));
        };
        e.scalarStorer = detail::isScalar<detail::Bare<A>>;
        return *this;
    }
    // A data member read and written directly (when there is no getter or setter).
    template <class M, class C>
    KeyTable &field(const QString &key, M C::*member)
    {
        static_assert(std::is_base_of_v<C, T>);
        KeyEntry &e = m_data.entry(key);
        e.fieldGet = [member](const Object &o) { return detail::toValue<M>(static_cast<const T &>(o).*member); };
        e.fieldSet = [member](Object &o, const Value &v) { static_cast<T &>(o).*member = detail::fromValue<M>(v); };
        if constexpr (std::equality_comparable<M>)
            e.fieldEquals = [member](const Object &a, const Object &b) {
                return detail::sameField(static_cast<const T &>(a).*member, static_cast<const T &>(b).*member);
            };
        else
            e.fieldEquals = nullptr;
        e.scalarField = detail::isScalar<M>;
        return *this;
    }
    // A field of type M that the class keeps in storage of its own instead of a data member:
    // peek(const T &) answers the value as stored (null when unset), set(T &, Value) stores a
    // value converted to M and back as field() converts it, so a nil or Null string arrives as
    // nil. Reads, writes and comparisons behave as those of a member of type M.
    template <class M, class Peek, class Set>
    KeyTable &field(const QString &key, Peek peek, Set set)
    {
        KeyEntry &e = m_data.entry(key);
        e.fieldGet = [peek](const Object &o) -> Value {
            const Value *v = peek(static_cast<const T &>(o));
            return v ? *v : Value();
        };
        e.fieldSet = [set](Object &o, const Value &v) {
            set(static_cast<T &>(o), detail::toValue<M>(detail::fromValue<M>(v)));
        };
        // Compared where they are stored: a selection's comparison copies no value.
        e.fieldEquals = [peek](const Object &a, const Object &b) {
            const Value *x = peek(static_cast<const T &>(a)), *y = peek(static_cast<const T &>(b));
            if (x == y)
                return true;
            static const Value nil;
            return (x ? *x : nil).isEqual(y ? *y : nil);
        };
        e.scalarField = detail::isScalar<M>;
        return *this;
    }
    // A key kept in the object's own stored-value table.
    KeyTable &stored(const QString &key)
    {
        m_data.entry(key).stored = true;
        return *this;
    }
    // Any key not declared is kept in the object's stored-value table (dynamic objects).
    KeyTable &storeUndeclaredKeys()
    {
        m_data.storesUndeclaredKeys = true;
        return *this;
    }
    // Setters of key do not announce by themselves: the class announces by hand.
    KeyTable &manual(const QString &key)
    {
        m_data.entry(key).automatic = false;
        return *this;
    }
    KeyTable &flags(const QString &key, unsigned flags)
    {
        m_data.entry(key).flags = flags;
        return *this;
    }
    // key changes whenever one of affecting changes.
    KeyTable &dependent(const QString &key, std::initializer_list<QString> affecting)
    {
        QStringList &list = m_data.affectingList(key);
        for (const QString &k : affecting)
            if (!list.contains(k))
                list << k;
        return *this;
    }
    // Indexed operations of a to-many key.
    template <class A, class I, class C>
    KeyTable &inserter(const QString &key, void (C::*insert)(A, I))
    {
        m_data.entry(key).insertAt = [insert](Object &o, const Value &v, std::size_t i) {
            (static_cast<T &>(o).*insert)(detail::fromValue<detail::Bare<A>>(v), static_cast<detail::Bare<I>>(i));
        };
        return *this;
    }
    template <class I, class C>
    KeyTable &remover(const QString &key, void (C::*remove)(I))
    {
        m_data.entry(key).removeAt = [remove](Object &o, std::size_t i) {
            (static_cast<T &>(o).*remove)(static_cast<detail::Bare<I>>(i));
        };
        return *this;
    }
    template <class I, class A, class C>
    KeyTable &replacer(const QString &key, void (C::*replace)(I, A))
    {
        m_data.entry(key).replaceAt = [replace](Object &o, std::size_t i, const Value &v) {
            (static_cast<T &>(o).*replace)(static_cast<detail::Bare<I>>(i), detail::fromValue<detail::Bare<A>>(v));
        };
        return *this;
    }

private:
    detail::KeyTableData &m_data;
};

class ClassDescriptor {
public:
    // What VQ_DEFINE_CLASS hands to the constructor of the class object.
    struct Init {
        QString name;
        const ClassDescriptor *superclass = nullptr;
        std::function<std::shared_ptr<Object>()> create;  // empty for abstract classes
        std::function<void(detail::KeyTableData &)> declareKeys;

        template <class T>
        static Init make(const char *name);
    };

    explicit ClassDescriptor(Init init);
    ClassDescriptor(const ClassDescriptor &) = delete;
    ClassDescriptor &operator=(const ClassDescriptor &) = delete;
    virtual ~ClassDescriptor();

    const QString &className() const { return m_init.name; }
    const ClassDescriptor *superclass() const { return m_init.superclass; }
    // This class or one of its subclasses.
    bool isSubclassOf(const ClassDescriptor &other) const;
    // A new instance (nullptr for a class that cannot be made by name).
    std::shared_ptr<Object> createInstance() const;

    // --- Key table -----------------------------------------------------------------------
    const KeyEntry *keyEntry(const QString &key) const { return table().find(key); }
    // Every declared key, inherited ones first, in declaration order.
    QStringList keys() const;
    // The declared keys whose change also changes key.
    QStringList keysAffectingKey(const QString &key) const;
    const detail::KeyTableData &table() const
    {
        if (m_tableReady.load(std::memory_order_acquire)) [[likely]]
            return m_table;
        return buildTable();
    }

    // --- Class methods subclasses may override -----------------------------------------
    // Whether setters reached by name announce key. Default: the key table's flag.
    virtual bool automaticallyNotifiesObserversForKey(const QString &key) const;

    // --- Class-wide observation ----------------------------------------------------------
    // fn hears every change announced by any instance of this class or a subclass, after the
    // instance's own observers (kind, indexes, object and key; no old or new values).
    // Registered, and called, on the main thread only: changes announced on other threads (an
    // object a worker is still building, say) are not delivered.
    Observation observeInstances(ObservationCallback fn) const;

    // --- Registry -------------------------------------------------------------------------
    // The class registered under name, else nullptr. Thread-safe.
    static const ClassDescriptor *named(const QString &name);
    static std::shared_ptr<Object> createInstance(const QString &className);
    static std::vector<const ClassDescriptor *> registeredClasses();

private:
    friend class Object;
    friend class detail::ObservationBase;
    Init m_init;
    const detail::KeyTableData &buildTable() const;

    mutable std::once_flag m_built;
    mutable std::atomic<bool> m_tableReady{false};
    mutable detail::KeyTableData m_table;
    // Class-wide listeners (main thread only). The count is what other threads may read: a
    // change announced off the main thread checks it and never touches the list.
    mutable std::vector<std::shared_ptr<detail::ObservationBase>> m_listeners;
    mutable std::atomic<int> m_listenerCount{0};
};

template <class T>
ClassDescriptor::Init ClassDescriptor::Init::make(const char *name)
{
    Init init;
    init.name = QString::fromUtf8(name);
    if constexpr (!std::is_same_v<T, Object>)
        init.superclass = &T::SuperClass::staticClassObject();
    if constexpr (!std::is_abstract_v<T> && requires { new T(); })
        init.create = [] { return std::shared_ptr<Object>(std::shared_ptr<T>(new T)); };
    // Only the class's own declareKeys (an inherited one takes another table type); Init is a
    // friend of T, so a private declareKeys is found too.
    if constexpr (requires {
                      {
                          &T::declareKeys
                          } -> std::same_as<void (*)(KeyTable<T> &)>;
                  })
        init.declareKeys = [](detail::KeyTableData &data) {
            KeyTable<T> table(data);
            T::declareKeys(table);
        };
    return init;
}

namespace detail {
bool registerClass(const ClassDescriptor &cls);
}

}  // namespace platform

// In the class body: the class's place in the hierarchy and its class object type.
// Leaves the access at private.
#define VQ_OBJECT(ClassName, SuperName, ClassObjectType) \
public:                                                  \
    using SuperClass = SuperName;                        \
    using ClassObject = ClassObjectType;                 \
    static const ClassObjectType &staticClassObject();   \
    const ClassObjectType &classObject() const override  \
    {                                                    \
        return staticClassObject();                      \
    }                                                    \
    friend struct ::platform::ClassDescriptor::Init;     \
                                                         \
private:

// In one source file: makes the class object, registering it by name (the class's spelling as
// written, or name) when it is first made. Classes are made explicitly at launch by their
// folder's registration function, so lookups by name find them; no static initialiser does it.
#define VQ_DEFINE_CLASS_NAMED(ClassName, name)                                                              \
    const ClassName::ClassObject &ClassName::staticClassObject()                                            \
    {                                                                                                       \
        static auto *cls = [] {                                                                             \
            auto *c = new ClassName::ClassObject(::platform::ClassDescriptor::Init::make<ClassName>(name)); \
            ::platform::detail::registerClass(*c);                                                          \
            return c;                                                                                       \
        }();                                                                                                \
        return *cls;                                                                                        \
    }

#define VQ_DEFINE_CLASS(ClassName) VQ_DEFINE_CLASS_NAMED(ClassName, #ClassName)
