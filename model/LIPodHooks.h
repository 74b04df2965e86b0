#pragma once

// The library's calls into iPod publishing, which lives in the exchange folder: finding the
// connected iPods (at creation and when the publishing setting changes) and publishing after
// every save that ran. Empty until the exchange folder installs them.

#include <functional>

class LILibrary;

struct LIPodHooks {
    std::function<void(LILibrary &library)> searchAndAddIPodCategories;
    std::function<void(LILibrary &library)> syncWithConnectedIPods;
};

LIPodHooks &podHooks();
