#pragma once

// "Recent Imports": the newest items, reaching back to the oldest one still in lookup.

#include "model/LIFixedCategory.h"

class LIIncomingCategory : public LIFixedCategory {
    VQ_OBJECT(LIIncomingCategory, LIFixedCategory, LIFixedCategoryKindClass<liIncomingCategoryKind>)
public:
    // How many of the newest items are always shown.
    static constexpr qsizetype RecentCount = 25;

    std::vector<std::shared_ptr<LIMedia>> refreshedItems() override;
    std::optional<std::vector<std::shared_ptr<LIMedia>>>
    refreshedItemsFromDigest(const LILibraryItemDigest &digest) override;
    // The name with no badge.
    std::shared_ptr<VQStringForDisplayWithCountAndColors> nameAndCount() const override;
};
