#pragma once

// What the library's set-up after a load needs of the items read from its file, gathered on the
// thread that made each run of items while they are still in its cache: the ASIN count and the
// categories then come from these facts instead of walks that read every item on the main
// thread. A run's digest is made beside its items; the runs' digests are joined in file order.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class ClassDescriptor;
}
class LILibraryInterface;
class LIMedia;

class LILibraryItemDigest {
public:
    // Appends the facts of the next item (any thread, on an item no other thread reaches yet:
    // it is read, and its physical format worked out and kept in it).
    void add(const LIMedia &item);
    // Appends the items of a later run.
    void append(LILibraryItemDigest &&later);
    // Room for count items in all, before runs are appended.
    void reserve(std::size_t count);

    // The items described, in order.
    std::size_t count() const { return m_count; }
    // The library every item described was linked to as it was made (null: not known).
    const LILibraryInterface *linkedLibrary() const { return m_linkedLibrary; }
    void setLinkedLibrary(const LILibraryInterface *library) { m_linkedLibrary = library; }
    // The items' non-empty ASINs, in item order.
    const std::vector<QString> &asins() const { return m_asins; }
    // Per item, its stored creation time and whether it is at some stage of a lookup.
    const std::vector<double> &creationTimes() const { return m_creationTimes; }
    bool isInLookup(std::size_t index) const { return m_inLookup[index]; }
    // The owned items of cls or a subclass among items (the items described), in item order;
    // nullopt when the digest cannot tell (items of too many classes).
    std::optional<std::vector<std::shared_ptr<LIMedia>>>
    ownedItemsOfClass(const platform::ClassDescriptor &cls, const std::vector<std::shared_ptr<LIMedia>> &items) const;

    // The count items of items at place(0), place(1), ... Each copy's count increment is a
    // locked instruction waiting for the count to come from memory; those of different items
    // need not wait for one another, so many are copied on several threads (which only read).
    static std::vector<std::shared_ptr<LIMedia>> copiesAt(const std::vector<std::shared_ptr<LIMedia>> &items,
                                                          std::size_t count,
                                                          const std::function<std::size_t(std::size_t)> &place);

private:
    static constexpr std::uint8_t kNotOwned = 0xff;

    std::size_t m_count = 0;
    const LILibraryInterface *m_linkedLibrary = nullptr;
    std::vector<QString> m_asins;
    std::vector<double> m_creationTimes;
    std::vector<bool> m_inLookup;
    // The classes of the owned items, and per item the place of its class there (kNotOwned:
    // not owned): a byte per item rather than a pointer, so the digest stays small beside the
    // items and the categories' lists are made once, where they are kept.
    std::vector<const platform::ClassDescriptor *> m_classes;
    std::vector<std::uint8_t> m_classOfItem;
    bool m_tooManyClasses = false;
};
