#pragma once

// The media list's services over the lookup layer and the library document. Header only: the
// detail views do not link the shell folder; the application installs this once at launch
// (LIShowMediaServices::setShared), where both are linked.

#include "details/LIShowMediaLookups.h"
#include "shell/LibraryDocument.h"

class LIShowMediaLookupServices final : public LIShowMediaLookups {
public:
    static void install()
    {
        static LIShowMediaLookupServices services;
        LIShowMediaServices::setShared(&services);
    }

    void showItems(platform::Document &document, const std::vector<std::shared_ptr<LIMedia>> &items) override
    {
        if (auto *library = dynamic_cast<LibraryDocument *>(&document))
            library->showItems(items);
    }
};
