#pragma once

// The array controller: content (an array, or an owner's key path through bindContent), the
// arranged objects made from it by arrangeObjects (filter, then sort descriptors), and a
// selection of arranged objects kept by identity across rearranging.
//
// Rearranging happens when the content, the sort descriptors or the filter change, and when
// asked (rearrangeObjects); never because an item's value changed. `arrangedObjects` is announced
// before the selection change it causes, so views lay out before they redraw a selection.
//
// Observable keys: content, arrangedObjects, sortDescriptors, selectionIndexes (an array of
// integers), selectedObjects, selection, canRemove.

#include "platform/appkit/ObjectController.h"
#include "platform/foundation/IndexSet.h"
#include "platform/foundation/SortDescriptor.h"

#include <functional>
#include <limits>
#include <optional>

namespace platform {

class ArrayController : public ObjectController {
    VQ_OBJECT(ArrayController, ObjectController, ClassDescriptor)
public:
    static constexpr size_t NotFound = std::numeric_limits<size_t>::max();

    ArrayController();
    ~ArrayController() override;

    static void declareKeys(KeyTable<ArrayController> &keys);

    // nil empties the content; anything that is not an array is one object.
    void setContent(const Value &content) override;
    const ValueArray &contentArray() const { return m_contentArray.array(); }

    // --- Arranging ----------------------------------------------------------------------------
    const ValueArray &arrangedObjects() const { return m_arranged.array(); }
    // The arranged objects as one shared array value: another controller given it as content
    // shares it instead of copying every element.
    const Value &arrangedObjectsValue() const { return m_arranged; }
    // The filter, then the sort descriptors. Subclasses override to filter, sort and reorder as
    // they like; the selection follows by identity.
    virtual ValueArray arrangeObjects(const ValueArray &objects) const;
    void rearrangeObjects();

    const SortDescriptorArray &sortDescriptors() const { return m_sortDescriptors; }
    virtual void setSortDescriptors(const SortDescriptorArray &descriptors);

    // Keeps the content elements for which it answers true; an empty function keeps all.
    using FilterPredicate = std::function<bool(const Value &)>;
    void setFilterPredicate(FilterPredicate predicate);
    const FilterPredicate &filterPredicate() const { return m_filter; }

    // --- Selection ----------------------------------------------------------------------------
    const IndexSet &selectionIndexes() const { return m_selectionIndexes; }
    // Indexes beyond the arranged objects are dropped. Answers whether the selection changed.
    bool setSelectionIndexes(const IndexSet &indexes);
    bool setSelectionIndex(size_t index);
    bool addSelectionIndexes(const IndexSet &indexes);
    bool removeSelectionIndexes(const IndexSet &indexes);
    // Selects the arranged objects identical to these.
    bool setSelectedObjects(const ValueArray &objects);
    // The first selected index, else NotFound.
    size_t selectionIndex() const;

    // When the selection would become empty while there are arranged objects, select one: the
    // first after a content change, the neighbour after a removal. Default YES.
    bool avoidsEmptySelection() const { return m_avoidsEmptySelection; }
    void setAvoidsEmptySelection(bool flag) { m_avoidsEmptySelection = flag; }
    // Keep the selected objects when the content changes. Default YES.
    bool preservesSelection() const { return m_preservesSelection; }
    void setPreservesSelection(bool flag) { m_preservesSelection = flag; }
    // Select what addObject and insert put in. Default YES.
    bool selectsInsertedObjects() const { return m_selectsInsertedObjects; }
    void setSelectsInsertedObjects(bool flag) { m_selectsInsertedObjects = flag; }

    // --- Adding and removing ------------------------------------------------------------------
    // With a bound content these go through the owner's mutable array for the bound key (so the
    // owner announces and registers undo); otherwise they edit the controller's own content.
    void addObject(const Value &object);
    // At an index of the arranged objects (the content index of the object there, or the end).
    void insert(const Value &object, size_t arrangedIndex);
    void removeObject(const Value &object);
    void removeObjectsAtArrangedObjectIndexes(const IndexSet &indexes);
    // newObject, added.
    Value add();
    // Removes the selected objects.
    void remove();
    bool canRemove() const { return !m_selectionIndexes.isEmpty() && isEditable(); }

protected:
    void contentBindingChanged(const Value &content) override;
    // The arrangement of the content as a shared array value. By default: the content itself
    // when arrangeObjects would leave it as it is (arrangesContentAsItStands), else
    // arrangeObjects' answer. A subclass may answer a shared array of its own.
    virtual Value arrangedContent() const;
    // Whether arrangeObjects leaves the content as it stands: no filter, no sort, and the
    // arrangement is this class's own (a subclass that keeps arrangeObjects as it is says so by
    // answering plainArrangement()).
    virtual bool arrangesContentAsItStands() const;
    bool plainArrangement() const { return !m_filter && m_sortDescriptors.empty(); }
    const Value &contentArrayValue() const { return m_contentArray; }

private:
    enum class Reason { Content, Arrange, Removal };
    void setContentArray(ValueArray content, Reason reason);
    void rearrange(Reason reason, const ValueArray *preferred = nullptr);
    void applySelection(IndexSet indexes);
    IndexSet indexesOfObjects(const ValueArray &objects) const;
    void removeContentObjects(const ValueArray &objects, size_t removedAt);
    // The owner's array of the bound key, when adding and removing can go through it.
    bool boundArray(std::shared_ptr<Object> &owner, QString &key) const;
    Value selectionIndexesValue() const;
    void setSelectionIndexesValue(const Value &value);
    Value sortDescriptorsValue() const;

    // The content as an array value: an array content is shared as it stands, not copied
    // (an item list of a whole library passes through several controllers).
    Value m_contentArray;
    // Always an array value (empty at first).
    Value m_arranged{ValueArray()};
    SortDescriptorArray m_sortDescriptors;
    FilterPredicate m_filter;
    IndexSet m_selectionIndexes;
    std::optional<ValueArray> m_pendingSelection;  // what an insertion selects when it arrives
    size_t m_removedAt = NotFound;                 // the first removed arranged index, for the neighbour rule
    bool m_avoidsEmptySelection = true;
    bool m_preservesSelection = true;
    bool m_selectsInsertedObjects = true;
};

}  // namespace platform
