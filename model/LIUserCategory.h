#pragma once

// A shelf: a named, ordered list of item UUIDs. Membership changes and renaming are undoable on
// the library's undo manager.

#include "model/LICategory.h"

#include "platform/foundation/UndoManager.h"
#include "platform/foundation/Uuid.h"
#include "platform/foundation/Value.h"

#include <QString>

#include <memory>
#include <vector>

class LIUserCategory : public LICategory {
    VQ_OBJECT(LIUserCategory, LICategory, platform::ClassDescriptor)
public:
    // A shelf with a new UUID, no name, no items and no library.
    LIUserCategory();

    void initWithLibrary(LILibrary *library) override;
    // Attributes as the library file holds them: `uuid` (a new one when absent, empty or not
    // a UUID) and `name` (entity references replaced).
    void initWithLibrary(LILibrary *library, const platform::Dictionary &attributeDictionary);

    // A new shelf with no library and a new UUID, holding its own copy of the name and list.
    std::shared_ptr<LIUserCategory> copy() const;

    const platform::Uuid &identifier() const { return m_uuid; }
    // The stored name when non-empty, else the localized "untitled shelf".
    QString name() const override;
    // The name as stored (null when the shelf was never named).
    const QString &storedName() const { return m_name; }
    // The source list's in-place edit: a string value becomes the name.
    void setNameAndCount(const platform::Value &value);

    // `uuid` and, when the stored name is non-empty, `name`, escaped for the library file.
    platform::Dictionary attributeDictionary() const;

    bool canInsertNewItems() const override { return true; }
    // Appends the item's identifier (an item may be on a shelf more than once).
    void addMedium(const std::shared_ptr<LIMedia> &medium) override;

    const std::vector<platform::Uuid> &itemUUIDs() const { return m_itemUUIDs; }
    platform::ValueArray itemUUIDsArray() const;
    // The loaded list, stored directly: no undo, no announcement.
    void takeItemUUIDs(std::vector<platform::Uuid> uuids) { m_itemUUIDs = std::move(uuids); }
    void insertObjectInItemUUIDsAtIndex(const platform::Uuid &uuid, std::size_t index);
    void removeObjectFromItemUUIDsAtIndex(std::size_t index);

    // `name` and `itemUUIDs` are undoable through the library's undo manager and tell the
    // library; other keys are stored plainly.
    void setValueForKey(const platform::Value &value, const QString &key) override;

    // The library's item for each UUID, in list order; UUIDs of items that no longer exist are
    // dropped from the list on the way, without undo.
    std::vector<std::shared_ptr<LIMedia>> refreshedItems() override;

    static void declareKeys(platform::KeyTable<LIUserCategory> &keys);

private:
    platform::UndoManager *undoManager() const;
    void _setName(const QString &name);
    void _setItemUUIDs(const platform::ValueArray &uuids);
    void afterMembershipChange(const QString &actionName);
    // The inverse of an insertion: the UUID at index, else where it stands now, else nothing.
    void removeInsertedItemUUID(const platform::Uuid &uuid, std::size_t index);

    platform::Uuid m_uuid;
    QString m_name;
    std::vector<platform::Uuid> m_itemUUIDs;
};
