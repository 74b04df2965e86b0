/*
 * Boils a run of items down to parallel lists of facts, with one entry per item in each list
 * except the ASINs, where empty ones are skipped. A run is filled item by item and later runs are
 * appended behind it; the joined digest then tells which items are owned and of a given class
 * without reading the items again. Classes are kept as one-byte places in a table that belongs to
 * each digest, so joining two digests has to translate the places of the second.
 */
#include "model/LILibraryItemDigest.h"

#include "model/LIMedia.h"
#include "platform/foundation/Parallel.h"

#include <algorithm>
#include <iterator>

namespace {
const QString kAsin = QStringLiteral("asin");
const QString kCreationTime = QStringLiteral("creationTime");
}  // namespace

void LILibraryItemDigest::add(const LIMedia &item)
{
    // Read as the library's ASIN count and Recent Imports read them.
    ++m_count;
    QString asin = item.storedValueForKey(kAsin).toString();
    if (!asin.isEmpty())
        m_asins.push_back(std::move(asin));
    m_creationTimes.push_back(item.storedValueForKey(kCreationTime).toDouble());
    m_inLookup.push_back(item.isAtSomeStageInLookupProcess());
    // The item's physical format (kept in the item) is worked out here, while no other thread
    // can reach the item yet: the shelf reads every shown item's size as it first shows them.
    item.standardizedPhysicalFormat();
    // Stays kNotOwned also for an owned item whose class finds no room in the table;
    // m_tooManyClasses is what tells that case apart.
    std::uint8_t place = kNotOwned;
    if (item.isOwned()) {
        const platform::ClassDescriptor *cls = &item.classObject();
        const auto it = std::find(m_classes.begin(), m_classes.end(), cls);
        if (it != m_classes.end()) {
            place = std::uint8_t(it - m_classes.begin());
        } else if (m_classes.size() < kNotOwned) {
            // At most 255 classes are taken, at places 0 to 254, so no real place equals kNotOwned
            // (255).
            place = std::uint8_t(m_classes.size());
            m_classes.push_back(cls);
        } else {
            m_tooManyClasses = true;
        }
    }
    m_classOfItem.push_back(place);
}

void LILibraryItemDigest::reserve(std::size_t count)
{
    m_creationTimes.reserve(count);
    m_inLookup.reserve(count);
    m_classOfItem.reserve(count);
}

void LILibraryItemDigest::append(LILibraryItemDigest &&later)
{
    m_count += later.m_count;
    m_asins.insert(m_asins.end(), std::make_move_iterator(later.m_asins.begin()),
                   std::make_move_iterator(later.m_asins.end()));
    m_creationTimes.insert(m_creationTimes.end(), later.m_creationTimes.begin(), later.m_creationTimes.end());
    m_inLookup.insert(m_inLookup.end(), later.m_inLookup.begin(), later.m_inLookup.end());
    // Their class places, as places in this digest's classes.
    std::uint8_t mapped[256];
    // mapped[255] keeps kNotOwned, so items that are not owned pass through unchanged. With
    // classes A, B here and B, C in later, the later places 0 and 1 become 1 and 2.
    std::fill(std::begin(mapped), std::end(mapped), kNotOwned);
    m_tooManyClasses = m_tooManyClasses || later.m_tooManyClasses;
    for (std::size_t i = 0; i < later.m_classes.size(); ++i) {
        const auto it = std::find(m_classes.begin(), m_classes.end(), later.m_classes[i]);
        if (it != m_classes.end()) {
            mapped[i] = std::uint8_t(it - m_classes.begin());
        } else if (m_classes.size() < kNotOwned) {
            mapped[i] = std::uint8_t(m_classes.size());
            m_classes.push_back(later.m_classes[i]);
        } else {
            m_tooManyClasses = true;
        }
    }
    for (const std::uint8_t place : later.m_classOfItem)
        m_classOfItem.push_back(mapped[place]);
    // The ASINs were moved out, so later is emptied as a whole to keep its count and lists in
    // step.
    later = LILibraryItemDigest();
}

std::optional<std::vector<std::shared_ptr<LIMedia>>>
LILibraryItemDigest::ownedItemsOfClass(const platform::ClassDescriptor &cls,
                                       const std::vector<std::shared_ptr<LIMedia>> &items) const
{
    if (m_tooManyClasses || items.size() != m_count)
        return std::nullopt;
    // Each class is tested once instead of once per item. Place 255 stays false, which leaves out
    // the items not owned.
    bool matches[256] = {};
    for (std::size_t i = 0; i < m_classes.size(); ++i)
        matches[i] = m_classes[i]->isSubclassOf(cls);
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < m_classOfItem.size(); ++i)
        if (matches[m_classOfItem[i]])
            places.push_back(i);
    return copiesAt(items, places.size(), [&places](std::size_t i) { return places[i]; });
}

std::vector<std::shared_ptr<LIMedia>>
LILibraryItemDigest::copiesAt(const std::vector<std::shared_ptr<LIMedia>> &items, std::size_t count,
                              const std::function<std::size_t(std::size_t)> &place)
{
    std::vector<std::shared_ptr<LIMedia>> out(count);
    auto copy = [&](std::size_t part, std::size_t parts) {
        // The parts meet without gap or overlap: 10 copies in 3 parts are 0 to 2, 3 to 5 and 6 to
        // 9. Each thread therefore writes only its own slots of out.
        for (std::size_t i = count * part / parts, end = count * (part + 1) / parts; i < end; ++i)
            out[i] = items[place(i)];
    };
    const std::size_t parts = platform::partsFor(count, 4096);
    platform::runInParallel(parts, [&](std::size_t part) { copy(part, parts); });
    return out;
}
