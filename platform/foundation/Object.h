#pragma once

// Base of every model and controller object: identity, the class object (class name, key
// table, class methods), key-value coding and key-value observing.
//
// Objects are owned by std::shared_ptr; observation never keeps one alive. Announcements may
// be made on any thread (each thread has its own stack of open changes), but observers are
// registered and called on the main thread only.
//
// Declaring a class (see ClassDescriptor.h for the key table):
//
//     class LIMediaClass : public platform::ClassDescriptor {
//     public:
//         using ClassDescriptor::ClassDescriptor;
//         virtual QStringList attributeKeys() const;      // a class method kinds override
//     };
//     class LIMedia : public platform::Object {
//         VQ_OBJECT(LIMedia, platform::Object, LIMediaClass)
//     public:
//         static void declareKeys(platform::KeyTable<LIMedia> &keys);
//         ...
//     };
//     // LIMedia.cpp
//     VQ_DEFINE_CLASS(LIMedia)
//
// item->classObject() is the item's own class object, typed as the most derived class object
// type its static type knows; LIMedia::staticClassObject() is LIMedia's.

#include "platform/foundation/IndexSet.h"
#include "platform/foundation/Value.h"

#include <QFlags>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

class ClassDescriptor;
class MutableArrayProxy;
struct KeyEntry;

namespace detail {
struct ObjectExtras;
class ObservationBase;
}  // namespace detail

// What a to-many or to-one change did.
enum class ChangeKind { Setting = 1, Insertion = 2, Removal = 3, Replacement = 4 };

enum class ObservingOption : unsigned {
    New = 0x1,      // deliver the new value
    Old = 0x2,      // deliver the old value (taken at will-change)
    Initial = 0x4,  // call once at registration
    Prior = 0x8,    // also call at will-change, with isPrior set
};
Q_DECLARE_FLAGS(ObservingOptions, ObservingOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(ObservingOptions)

// One delivered change. For a to-many change of the observed key itself, kind and indexes say
// what happened and old/new hold the affected elements (as arrays); a change further up a key
// path is a Setting of the whole path's value.
struct Change {
    ChangeKind kind = ChangeKind::Setting;
    IndexSet indexes;
    Value oldValue;
    Value newValue;
    bool isPrior = false;
    // The observed object (for a class-wide listener: the instance that changed) and the key
    // path as registered (for a class-wide listener: the key).
    Object *object = nullptr;
    QString keyPath;
};

using ObservationCallback = std::function<void(const Change &)>;

// The handle of a registration: unregisters when destroyed or reset. Inert once the observed
// object is gone. Move-only.
class Observation {
public:
    Observation() = default;
    explicit Observation(std::shared_ptr<detail::ObservationBase> impl);
    Observation(Observation &&other) noexcept = default;
    Observation &operator=(Observation &&other) noexcept;
    Observation(const Observation &) = delete;
    Observation &operator=(const Observation &) = delete;
    ~Observation();

    void reset();
    bool isActive() const;

private:
    std::shared_ptr<detail::ObservationBase> m_impl;
};

class Object : public std::enable_shared_from_this<Object> {
public:
    Object();
    Object(const Object &other);             // copies no observers and no open changes
    Object &operator=(const Object &other);  // likewise
    virtual ~Object();

    virtual bool isEqual(const Object &other) const { return this == &other; }
    virtual size_t hash() const { return std::hash<const void *>()(this); }
    virtual QString description() const;

    // --- Class -------------------------------------------------------------------------
    static const ClassDescriptor &staticClassObject();
    virtual const ClassDescriptor &classObject() const;
    QString className() const;
    // The receiver's class is cls or one of its subclasses.
    bool isKindOfClass(const ClassDescriptor &cls) const;

    // --- Key-value coding --------------------------------------------------------------
    // Getter, else field, passed through filterValueForKey; unknown keys go to
    // valueForUndefinedKey.
    virtual Value valueForKey(const QString &key) const;
    // What Object::valueForKey answers for entry's key, with the entry already found in this
    // object's class table: a reader walking many objects of one class looks each key up once.
    // A class that overrides valueForKey is not consulted.
    Value valueForKeyEntry(const KeyEntry &entry) const;
    // Setter, else field, converting the value to the declared type. nil or Null into a
    // scalar calls setNilValueForKey; unknown keys go to setValueForUndefinedKey. Announces
    // around the store unless the key's automatic announcement is off.
    virtual void setValueForKey(const Value &value, const QString &key);
    // Raise an Exception named UndefinedKeyException ("NSUnknownKeyException").
    virtual Value valueForUndefinedKey(const QString &key) const;
    virtual void setValueForUndefinedKey(const Value &value, const QString &key);
    // Raises InvalidArgumentException.
    virtual void setNilValueForKey(const QString &key);
    // Storer (_setKey), else field, else setter; announces nothing of its own (only what the
    // storer or setter itself announces).
    virtual void takeStoredValueForKey(const Value &value, const QString &key);
    // Field, else getter.
    Value storedValueForKey(const QString &key) const;

    // Dotted paths: a nil step gives nil; an array step maps over its elements (nil ->
    // Null); collection operators apply to arrays (see platform::valueForKeyPath).
    virtual Value valueForKeyPath(const QString &keyPath) const;
    virtual void setValueForKeyPath(const Value &value, const QString &keyPath);

    // A proxy whose edits call the owner's indexed operations for key (each announced as
    // an insertion, removal or replacement unless the key is manual), falling back to
    // setting the whole array.
    MutableArrayProxy mutableArrayValueForKey(const QString &key);

    // --- Key-value observing -----------------------------------------------------------
    // Pairs nest; a did without its will raises an internal inconsistency. Dependent keys
    // share the pair: will of dependents, will of key, (store), did of key, did of dependents.
    void willChangeValueForKey(const QString &key);
    void didChangeValueForKey(const QString &key);
    void willChange(ChangeKind kind, const IndexSet &indexes, const QString &key);
    void didChange(ChangeKind kind, const IndexSet &indexes, const QString &key);

    // Someone observes a key of this object.
    bool hasObservers() const;

protected:
    // The class hook after a getter or field read (a null rule, say). Default: value as is.
    // Equal values must filter to equal values (readers compare fields before filtering).
    virtual Value filterValueForKey(const QString &key, const KeyEntry &entry, Value value) const;
    // The first observer of key attached to this object / the last one left. For proxies
    // that forward changes of other objects only while someone listens.
    virtual void observationStarted(const QString &key) {}
    virtual void observationEnded(const QString &key) {}

    // Per-object storage for keys declared `stored` (or any key, for classes that store
    // undeclared keys). nil when absent.
    Value storedFieldValue(const QString &key) const;
    void setStoredFieldValue(const QString &key, const Value &value);

private:
    friend class detail::ObservationBase;
    friend class MutableArrayProxy;
    friend struct detail::ObjectExtras;
    void willChangeImpl(ChangeKind kind, const IndexSet &indexes, const QString &key);
    void didChangeImpl(ChangeKind kind, const IndexSet &indexes, const QString &key);
    void cancelChange(const QString &key);
    detail::ObjectExtras &extras() const;

    mutable std::unique_ptr<detail::ObjectExtras> m_extras;
};

// Registers fn for changes of keyPath on object (held weakly). The object must be owned by a
// std::shared_ptr. Main thread only.
Observation observe(const std::shared_ptr<Object> &object, const QString &keyPath, ObservingOptions options,
                    ObservationCallback fn);
Observation observe(Object &object, const QString &keyPath, ObservingOptions options, ObservationCallback fn);

// Key paths over any value: objects answer their own valueForKey; dictionaries their entry;
// arrays map the rest of the path over their elements (nil -> Null), or apply an operator:
// "@count", "@unionOfObjects.<path>", "@distinctUnionOfObjects.<path>",
// "@unionOfArrays.<path>", "@distinctUnionOfArrays.<path>" (distinct ones keep the first
// occurrence, in order). nil and Null answer nil. Other values raise UndefinedKeyException.
Value valueForKeyPath(const Value &value, const QString &keyPath);
Value valueForKey(const Value &value, const QString &key);

// The editable view of an object's to-many key. Holds the owner weakly when the owner is
// shared-owned (raises once it is gone), else by address: keep it short-lived.
class MutableArrayProxy {
public:
    MutableArrayProxy(Object &owner, QString key);

    const QString &key() const { return m_key; }
    ValueArray array() const;
    std::size_t count() const;
    Value at(std::size_t index) const;

    void insert(const Value &value, std::size_t index);
    // values.size() == indexes.count(); inserted in ascending index order.
    void insert(const ValueArray &values, const IndexSet &indexes);
    void append(const Value &value);
    void removeAt(std::size_t index);
    // Removed from the highest index down.
    void remove(const IndexSet &indexes);
    // Every element isEqual to value.
    void removeValue(const Value &value);
    void removeAll();
    void replace(std::size_t index, const Value &value);

private:
    Object &owner() const;
    const KeyEntry *entry() const;
    bool automatic() const;
    void setWhole(const ValueArray &array);
    // Runs op inside a will/did pair of kind at index when the key announces by itself.
    void announced(ChangeKind kind, std::size_t index, const std::function<void()> &op);

    Object *m_owner;
    std::weak_ptr<Object> m_weak;
    bool m_shared;
    QString m_key;
};

}  // namespace platform

#include "platform/foundation/ClassDescriptor.h"
