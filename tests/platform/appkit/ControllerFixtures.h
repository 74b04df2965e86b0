#pragma once

// Small model classes for the controller and binding tests: items that count their reads and
// register undo like the catalogue's items, a loan, and an owner whose to-many key is undoable.

#include "platform/appkit/ArrayController.h"
#include "platform/foundation/UndoManager.h"

#include <QSet>
#include <QStringList>

namespace ctltest {

using platform::KeyTable;
using platform::Object;
using platform::Value;
using platform::ValueArray;

// The undo manager the fixtures register with (none: no undo).
inline platform::UndoManager *&undoManager()
{
    static platform::UndoManager *manager = nullptr;
    return manager;
}

class Loan : public Object {
    VQ_OBJECT(Loan, platform::Object, platform::ClassDescriptor)
public:
    bool isValid() const { return m_valid; }
    void setIsValid(bool valid) { m_valid = valid; }
    static void declareKeys(KeyTable<Loan> &keys) { keys.property("isValid", &Loan::isValid, &Loan::setIsValid); }

private:
    bool m_valid = true;
};

// Keeps any key; counts every read; keys in `lacking` raise as an unknown key would.
class Item : public Object {
    VQ_OBJECT(Item, platform::Object, platform::ClassDescriptor)
public:
    static std::shared_ptr<Item> make(const QString &title)
    {
        auto item = std::make_shared<Item>();
        item->takeStoredValueForKey(Value(title), QStringLiteral("title"));
        return item;
    }

    Value valueForKey(const QString &key) const override
    {
        ++reads;
        if (lacking.contains(key))
            return valueForUndefinedKey(key);
        return Object::valueForKey(key);
    }

    // The central setter: registers the inverse and names the action, as items do.
    void setValueForKey(const Value &value, const QString &key) override
    {
        if (platform::UndoManager *undo = undoManager()) {
            const Value old = storedFieldValue(key);
            auto self = std::static_pointer_cast<Item>(shared_from_this());
            undo->registerUndo(self, [self, old, key] { self->setValueForKey(old, key); });
            if (!undo->isUndoing() && !undo->isRedoing())
                undo->setActionName(QStringLiteral("Change ") + key.left(1).toUpper() + key.mid(1));
        }
        Object::setValueForKey(value, key);
    }

    QString title() const { return storedFieldValue(QStringLiteral("title")).toString(); }

    static void declareKeys(KeyTable<Item> &keys) { keys.storeUndeclaredKeys(); }

    mutable int reads = 0;
    QSet<QString> lacking;
};

// An owner of `items` whose indexed operations announce and register undo.
class Owner : public Object {
    VQ_OBJECT(Owner, platform::Object, platform::ClassDescriptor)
public:
    ValueArray items() const { return m_items; }
    void insertItem(const Value &v, std::size_t index)
    {
        willChange(platform::ChangeKind::Insertion, platform::IndexSet(index), QStringLiteral("items"));
        m_items.insert(m_items.begin() + std::ptrdiff_t(index), v);
        didChange(platform::ChangeKind::Insertion, platform::IndexSet(index), QStringLiteral("items"));
        if (platform::UndoManager *undo = undoManager()) {
            auto self = std::static_pointer_cast<Owner>(shared_from_this());
            undo->registerUndo(self, [self, index] { self->removeItem(index); });
        }
    }
    void removeItem(std::size_t index)
    {
        const Value old = m_items[index];
        willChange(platform::ChangeKind::Removal, platform::IndexSet(index), QStringLiteral("items"));
        m_items.erase(m_items.begin() + std::ptrdiff_t(index));
        didChange(platform::ChangeKind::Removal, platform::IndexSet(index), QStringLiteral("items"));
        if (platform::UndoManager *undo = undoManager()) {
            auto self = std::static_pointer_cast<Owner>(shared_from_this());
            undo->registerUndo(self, [self, old, index] { self->insertItem(old, index); });
        }
    }
    void setItems(const ValueArray &items) { m_items = items; }

    static void declareKeys(KeyTable<Owner> &keys)
    {
        keys.property("items", &Owner::items, &Owner::setItems)
            .inserter("items", &Owner::insertItem)
            .remover("items", &Owner::removeItem)
            .manual("items");
    }

private:
    ValueArray m_items;
};

inline QStringList titles(const ValueArray &items)
{
    QStringList out;
    for (const Value &v : items)
        out << v.objectAs<Item>()->title();
    return out;
}

}  // namespace ctltest
