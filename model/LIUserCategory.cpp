#include "model/LIUserCategory.h"

#include "model/LILibrary.h"
#include "model/LIMedia.h"
#include "model/NSObject-KVOExtensions.h"
#include "model/VQXMLTree.h"
#include "model/XMLTreeBuilder.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UndoManager.h"

#include <algorithm>

using platform::Uuid;
using platform::Value;
using platform::ValueArray;

VQ_DEFINE_CLASS(LIUserCategory)

namespace {
const QString kName = QStringLiteral("name");
const QString kItemUUIDs = QStringLiteral("itemUUIDs");
}  // namespace

void LIUserCategory::declareKeys(platform::KeyTable<LIUserCategory> &keys)
{
    keys.property("name", &LIUserCategory::name, &LIUserCategory::_setName)
        .setter("nameAndCount", &LIUserCategory::setNameAndCount)
        .getter("uuid", &LIUserCategory::identifier)
        .getter("identifier", &LIUserCategory::identifier)
        .property("itemUUIDs", &LIUserCategory::itemUUIDsArray, &LIUserCategory::_setItemUUIDs)
        .inserter("itemUUIDs", &LIUserCategory::insertObjectInItemUUIDsAtIndex)
        .remover("itemUUIDs", &LIUserCategory::removeObjectFromItemUUIDsAtIndex)
        .manual("itemUUIDs");
}

LIUserCategory::LIUserCategory() : m_uuid(Uuid::create())
{
    m_largeIcon = imageResource(QStringLiteral("shelf_lg"));
    m_smallIcon = imageResource(QStringLiteral("shelf_sm"));
}

void LIUserCategory::initWithLibrary(LILibrary *library)
{
    initWithLibrary(library, platform::Dictionary());
}

void LIUserCategory::initWithLibrary(LILibrary *library, const platform::Dictionary &attributeDictionary)
{
    // A damaged file's shelf keeps a usable identity rather than an invalid one.
    const QString uuidText = attributeDictionary.value(QStringLiteral("uuid")).toString();
    const Uuid parsed = Uuid::fromString(uuidText);
    if (parsed.isValid())
        m_uuid = parsed;
    if (const Value *name = attributeDictionary.find(kName); name && !name->isNilOrNull())
        m_name = VQXMLTree::unescapedAttributeString(name->toString());
    LICategory::initWithLibrary(library);
}

std::shared_ptr<LIUserCategory> LIUserCategory::copy() const
{
    auto made = std::make_shared<LIUserCategory>();
    made->setValueForKey(m_name.isNull() ? Value() : Value(m_name), kName);
    // The copy's list is its own: editing one shelf never changes the other.
    made->setValueForKey(Value(itemUUIDsArray()), kItemUUIDs);
    return made;
}

QString LIUserCategory::name() const
{
    return m_name.isEmpty() ? platform::localizedString(QStringLiteral("untitled shelf")) : m_name;
}

void LIUserCategory::_setName(const QString &name)
{
    m_name = name;
    resetNameAndCount();
}

void LIUserCategory::setNameAndCount(const Value &value)
{
    if (value.isString())
        setValueForKey(value, kName);
}

platform::Dictionary LIUserCategory::attributeDictionary() const
{
    platform::Dictionary attributes;
    attributes.set(QStringLiteral("uuid"), m_uuid.toString());
    if (!m_name.isEmpty())
        attributes.set(kName, XMLTreeBuilder::escapedString(m_name));
    return attributes;
}

void LIUserCategory::addMedium(const std::shared_ptr<LIMedia> &medium)
{
    if (medium)
        insertObjectInItemUUIDsAtIndex(medium->identifier(), m_itemUUIDs.size());
}

ValueArray LIUserCategory::itemUUIDsArray() const
{
    ValueArray out;
    out.reserve(m_itemUUIDs.size());
    for (const Uuid &uuid : m_itemUUIDs)
        out.emplace_back(uuid);
    return out;
}

void LIUserCategory::_setItemUUIDs(const ValueArray &uuids)
{
    std::vector<Uuid> list;
    list.reserve(uuids.size());
    for (const Value &v : uuids) {
        const Uuid uuid = v.isUuid() ? v.uuid() : Uuid::fromString(v.toString());
        if (uuid.isValid())
            list.push_back(uuid);
    }
    m_itemUUIDs = std::move(list);
}

platform::UndoManager *LIUserCategory::undoManager() const
{
    return library() ? library()->undoManager() : nullptr;
}

void LIUserCategory::setValueForKey(const Value &value, const QString &key)
{
    if (key == kName) {
        const Value old = m_name.isNull() ? Value() : Value(m_name);
        if (!prepareToSetValue(*this, value, key, old, undoManager()))
            return;
        LICategory::setValueForKey(value, key);
        if (LILibrary *lib = library())
            lib->itemsDidChange();
        return;
    }
    if (key == kItemUUIDs) {
        if (!prepareToSetValue(*this, value, key, Value(itemUUIDsArray()), undoManager()))
            return;
        willChangeValueForKey(key);
        _setItemUUIDs(value.array());
        didChangeValueForKey(key);
        // The shown items follow the list at once, as they do for single insertions.
        updateItemsIfNecessary();
        if (LILibrary *lib = library())
            lib->itemsDidChange();
        return;
    }
    LICategory::setValueForKey(value, key);
}

void LIUserCategory::insertObjectInItemUUIDsAtIndex(const Uuid &uuid, std::size_t index)
{
    if (index > m_itemUUIDs.size())
        throw platform::Exception(
            platform::RangeException,
            QStringLiteral("index %1 beyond bounds [0 .. %2] of itemUUIDs").arg(index).arg(m_itemUUIDs.size()));
    if (platform::UndoManager *um = undoManager()) {
        std::shared_ptr<platform::Object> owned = weak_from_this().lock();
        LIUserCategory *target = this;
        um->registerUndo(owned, [target, uuid, index] { target->removeInsertedItemUUID(uuid, index); });
    }
    const platform::IndexSet indexes(index);
    willChange(platform::ChangeKind::Insertion, indexes, kItemUUIDs);
    m_itemUUIDs.insert(m_itemUUIDs.begin() + std::ptrdiff_t(index), uuid);
    didChange(platform::ChangeKind::Insertion, indexes, kItemUUIDs);
    afterMembershipChange(QStringLiteral("Add Item to Shelf"));
}

void LIUserCategory::removeObjectFromItemUUIDsAtIndex(std::size_t index)
{
    if (index >= m_itemUUIDs.size())
        throw platform::Exception(platform::RangeException,
                                  QStringLiteral("index %1 beyond bounds [0 .. %2] of itemUUIDs")
                                      .arg(index)
                                      .arg(qint64(m_itemUUIDs.size()) - 1));
    const Uuid removed = m_itemUUIDs[index];
    if (platform::UndoManager *um = undoManager()) {
        std::shared_ptr<platform::Object> owned = weak_from_this().lock();
        LIUserCategory *target = this;
        um->registerUndo(owned, [target, removed, index] {
            target->insertObjectInItemUUIDsAtIndex(removed, std::min(index, target->m_itemUUIDs.size()));
        });
    }
    const platform::IndexSet indexes(index);
    willChange(platform::ChangeKind::Removal, indexes, kItemUUIDs);
    m_itemUUIDs.erase(m_itemUUIDs.begin() + std::ptrdiff_t(index));
    didChange(platform::ChangeKind::Removal, indexes, kItemUUIDs);
    afterMembershipChange(QStringLiteral("Remove Item from Shelf"));
}

void LIUserCategory::removeInsertedItemUUID(const Uuid &uuid, std::size_t index)
{
    // Pruning moves the list without undo: take the inserted UUID from where it stands now, and
    // nothing when it has been pruned.
    if (index < m_itemUUIDs.size() && m_itemUUIDs[index] == uuid) {
        removeObjectFromItemUUIDsAtIndex(index);
        return;
    }
    const auto it = std::find(m_itemUUIDs.begin(), m_itemUUIDs.end(), uuid);
    if (it != m_itemUUIDs.end())
        removeObjectFromItemUUIDsAtIndex(std::size_t(it - m_itemUUIDs.begin()));
}

void LIUserCategory::afterMembershipChange(const QString &actionName)
{
    updateItemsIfNecessary();
    if (LILibrary *lib = library())
        lib->itemsDidChange();
    if (platform::UndoManager *um = undoManager())
        if (!um->isUndoing() && !um->isRedoing())
            um->setActionName(platform::localizedString(actionName));
}

std::vector<std::shared_ptr<LIMedia>> LIUserCategory::refreshedItems()
{
    LILibrary *lib = library();
    if (!lib)
        return {};
    std::vector<std::shared_ptr<LIMedia>> found;
    found.reserve(m_itemUUIDs.size());
    // Kept UUIDs move up in place: one pass however many items a deletion took away.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_itemUUIDs.size(); ++i) {
        if (std::shared_ptr<LIMedia> item = lib->mediaWithIdentifier(m_itemUUIDs[i])) {
            found.push_back(std::move(item));
            if (kept != i)
                m_itemUUIDs[kept] = m_itemUUIDs[i];
            ++kept;
        }
    }
    m_itemUUIDs.resize(kept);
    return found;
}
