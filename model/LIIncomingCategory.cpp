#include "model/LIIncomingCategory.h"

#include "model/LILibrary.h"
#include "model/LILibraryItemDigest.h"
#include "model/LIMedia.h"
#include "model/VQStringForDisplayWithCountAndColors.h"

#include <algorithm>
#include <cmath>
#include <optional>

VQ_DEFINE_CLASS(LIIncomingCategory)

namespace {

using Entry = std::pair<double, size_t>;  // an item's creation time and place

// The items by creation time, oldest first (items made at the same time keep their library
// order), from the newest RecentCount back to the oldest one in lookup; times holds each item's
// creation time. Only the items shown are sorted and copied.
template <typename InLookup>
std::vector<std::shared_ptr<LIMedia>> recentItems(const std::vector<std::shared_ptr<LIMedia>> &items,
                                                  const std::vector<double> &times, InLookup &&inLookup)
{
    // Time, then place: the order a stable sort by time gives, as one strict order.
    auto earlier = [](const Entry &a, const Entry &b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    };
    const size_t n = times.size();
    const qsizetype newest = qsizetype(n) - LIIncomingCategory::RecentCount;
    std::vector<Entry> shown;
    if (newest > 0 && std::none_of(times.begin(), times.end(), [](double t) { return std::isnan(t); })) {
        // What is shown starts at the earlier of the oldest item in lookup and the first of the
        // newest RecentCount; the latter is looked for only when the former leaves fewer shown.
        std::optional<Entry> oldestInLookup;
        for (size_t i = 0; i < n; ++i)
            if (const Entry entry{times[i], i}; (!oldestInLookup || earlier(entry, *oldestInLookup)) && inLookup(i))
                oldestInLookup = entry;
        size_t fromOldestInLookup = 0;
        if (oldestInLookup)
            for (size_t i = 0; i < n; ++i)
                fromOldestInLookup += !earlier(Entry{times[i], i}, *oldestInLookup);
        Entry first;
        if (oldestInLookup && fromOldestInLookup >= size_t(LIIncomingCategory::RecentCount)) {
            first = *oldestInLookup;
        } else {
            // The newest RecentCount in one pass, the oldest of them on top.
            auto later = [&earlier](const Entry &a, const Entry &b) { return earlier(b, a); };
            std::vector<Entry> newestOnes;
            newestOnes.reserve(size_t(LIIncomingCategory::RecentCount));
            for (size_t i = 0; i < n; ++i) {
                const Entry entry{times[i], i};
                if (newestOnes.size() < size_t(LIIncomingCategory::RecentCount)) {
                    newestOnes.push_back(entry);
                    std::push_heap(newestOnes.begin(), newestOnes.end(), later);
                } else if (earlier(newestOnes.front(), entry)) {
                    std::pop_heap(newestOnes.begin(), newestOnes.end(), later);
                    newestOnes.back() = entry;
                    std::push_heap(newestOnes.begin(), newestOnes.end(), later);
                }
            }
            first = newestOnes.front();
        }
        shown.reserve(oldestInLookup ? std::max(fromOldestInLookup, size_t(LIIncomingCategory::RecentCount))
                                     : size_t(LIIncomingCategory::RecentCount));
        for (size_t i = 0; i < n; ++i)
            if (const Entry entry{times[i], i}; !earlier(entry, first))
                shown.push_back(entry);
        // Items are mostly made in library order: then they are in order already.
        if (!std::is_sorted(shown.begin(), shown.end(), earlier))
            std::sort(shown.begin(), shown.end(), earlier);
    } else {
        // Times that do not compare (or RecentCount items or fewer): a stable sort and the walk.
        shown.reserve(n);
        for (size_t i = 0; i < n; ++i)
            shown.emplace_back(times[i], i);
        std::stable_sort(shown.begin(), shown.end(), [](const Entry &a, const Entry &b) { return a.first < b.first; });
        qsizetype start = 0;
        while (start < newest && !inLookup(shown[size_t(start)].second))
            ++start;
        shown.erase(shown.begin(), shown.begin() + start);
    }
    return LILibraryItemDigest::copiesAt(items, shown.size(), [&shown](size_t i) { return shown[i].second; });
}

}  // namespace

std::vector<std::shared_ptr<LIMedia>> LIIncomingCategory::refreshedItems()
{
    LILibrary *lib = library();
    if (!lib)
        return {};
    // The times are read once per item, not once per comparison: this runs on every change of a
    // large library.
    const std::vector<std::shared_ptr<LIMedia>> &items = lib->items();
    const QString key = QStringLiteral("creationTime");
    std::vector<double> times;
    times.reserve(items.size());
    for (const auto &item : items)
        times.push_back(item->storedValueForKey(key).toDouble());
    return recentItems(items, times, [&items](size_t i) { return items[i]->isAtSomeStageInLookupProcess(); });
}

std::optional<std::vector<std::shared_ptr<LIMedia>>>
LIIncomingCategory::refreshedItemsFromDigest(const LILibraryItemDigest &digest)
{
    LILibrary *lib = library();
    if (!lib || digest.count() != lib->items().size())
        return std::nullopt;
    return recentItems(lib->items(), digest.creationTimes(), [&digest](size_t i) { return digest.isInLookup(i); });
}

std::shared_ptr<VQStringForDisplayWithCountAndColors> LIIncomingCategory::nameAndCount() const
{
    if (!m_nameAndCount)
        m_nameAndCount = std::make_shared<VQStringForDisplayWithCountAndColors>(name(), 0u, std::nullopt, std::nullopt);
    return m_nameAndCount;
}
