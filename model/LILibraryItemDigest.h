#pragma once

// What the library's set-up after a load needs of the items read from its file, gathered on the
// thread that made each run of items while they are still in its cache: the ASIN count and the
// categories then come from these lists instead of walks over every item on the main thread.
// A run's digest is made beside its items; the runs' digests are joined in file order.

#include <QString>

#include <cstddef>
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
    // Appends the facts of the next item (any thread; the item is only read).
    void add(const std::shared_ptr<LIMedia> &item);
    // Appends the items of a later run.
    void append(LILibraryItemDigest &&later);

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
    // Room for count items in all, before runs are appended.
    void reserve(std::size_t count);

    // The owned items of cls or a subclass, in item order, handed over once. nullopt when they
    // are of several classes or were handed over before: the caller finds them itself.
    std::optional<std::vector<std::shared_ptr<LIMedia>>> takeOwnedItemsOfClass(const platform::ClassDescriptor &cls);

private:
    // The owned items of one class, in the parts of the runs that were joined: they are put
    // together once, into the vector that keeps them.
    struct OfClass {
        const platform::ClassDescriptor *cls = nullptr;
        std::vector<std::vector<std::shared_ptr<LIMedia>>> parts;
        bool taken = false;
    };
    OfClass &ofClass(const platform::ClassDescriptor *cls);

    std::size_t m_count = 0;
    const LILibraryInterface *m_linkedLibrary = nullptr;
    std::vector<QString> m_asins;
    std::vector<double> m_creationTimes;
    std::vector<bool> m_inLookup;
    std::vector<OfClass> m_classes;
};
