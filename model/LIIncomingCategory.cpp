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
    std::vector<std::shared_ptr<LIMedia>> sorted = lib->items();
    // Oldest first; items made at the same time keep their library order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return a->storedValueForKey(QStringLiteral("creationTime")).toDouble()
               < b->storedValueForKey(QStringLiteral("creationTime")).toDouble();
    });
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
        m_nameAndCount =
            std::make_shared<VQStringForDisplayWithCountAndColors>(name(), 0u, std::nullopt, std::nullopt);
    return m_nameAndCount;
}
