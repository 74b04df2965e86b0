#include "model/LIIncomingCategory.h"

#include "model/LILibrary.h"
#include "model/LIMedia.h"
#include "model/VQStringForDisplayWithCountAndColors.h"

#include <algorithm>

VQ_DEFINE_CLASS(LIIncomingCategory)

std::vector<std::shared_ptr<LIMedia>> LIIncomingCategory::refreshedItems()
{
    LILibrary *lib = library();
    if (!lib)
        return {};
    // Oldest first; items made at the same time keep their library order. The times are read
    // once per item, not once per comparison: this runs on every change of a large library.
    const std::vector<std::shared_ptr<LIMedia>> &items = lib->items();
    const QString key = QStringLiteral("creationTime");
    std::vector<std::pair<double, size_t>> order;
    order.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        order.emplace_back(items[i]->storedValueForKey(key).toDouble(), i);
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::shared_ptr<LIMedia>> sorted;
    sorted.reserve(items.size());
    for (const auto &entry : order)
        sorted.push_back(items[entry.second]);
    // Signed: with RecentCount items or fewer the walk does not start.
    const qsizetype n = qsizetype(sorted.size());
    qsizetype start = 0;
    while (start < n - RecentCount && !sorted[size_t(start)]->isAtSomeStageInLookupProcess())
        ++start;
    sorted.erase(sorted.begin(), sorted.begin() + start);
    return sorted;
}

std::shared_ptr<VQStringForDisplayWithCountAndColors> LIIncomingCategory::nameAndCount() const
{
    if (!m_nameAndCount)
        m_nameAndCount = std::make_shared<VQStringForDisplayWithCountAndColors>(name(), 0u, std::nullopt, std::nullopt);
    return m_nameAndCount;
}
