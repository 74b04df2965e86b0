#pragma once

// The lookup panes' operations on the lookup layer. Header only: the details folder does not link
// the lookup layer, so the program (and tests that link both) install this at launch.

#include "details/LILookupPanes.h"
#include "lookup/LIMedia-DownloadingAndLookups.h"

class LILookupPaneLookups final : public LILookupPaneServices {
public:
    void downloadNewDetailsUsingTitle(LIMedia &item) override
    {
        LIMediaDownloadingAndLookups::downloadNewDetailsUsingTitle(item);
    }
    void downloadNewDetailsUsingUnknownNumericIdentifier(LIMedia &item) override
    {
        LIMediaDownloadingAndLookups::downloadNewDetailsUsingUnknownNumericIdentifier(item);
    }
    std::shared_ptr<LIMedia> replaceSelfWithMediaSubclass(LIMedia &item, const platform::ClassDescriptor &cls) override
    {
        return LIMediaDownloadingAndLookups::replaceSelfWithMediaSubclass(item, cls);
    }
    void setUndoActionForLookupOfItems(const std::vector<std::shared_ptr<LIMedia>> &items,
                                       platform::UndoManager &undoManager) override
    {
        LIMediaDownloadingAndLookups::setUndoActionForLookupOfItems(items, &undoManager);
    }

    // The one instance, installed for the panes.
    static void install()
    {
        static LILookupPaneLookups lookups;
        LILookupPaneServices::setShared(&lookups);
    }
};
