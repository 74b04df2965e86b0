#pragma once

// The launch: the user-defaults registration with its first-run pass (before the Qt application
// exists), the preparation before the first document (steps 1 to 5) and the services after it
// (steps 8 to 12). Steps that belong to later subsystems run through launchHooks().

#include <QString>

#include <utility>
#include <vector>

namespace platform {
class UserDefaults;
class Value;
}  // namespace platform

class LIApplicationDelegate {
public:
    // Registers the defaults table, then writes the first-run value of each sentinel key that
    // still reads the sentinel, in the fixed order.
    static void registerDefaults(platform::UserDefaults &defaults);
    // The sentinel keys in their order, with their first-run values.
    static std::vector<std::pair<QString, platform::Value>> firstRunValues();

    // Steps 1 to 5.
    void applicationWillFinishLaunching();
    // Steps 8 to 12.
    void applicationDidFinishLaunching();

    static constexpr bool applicationShouldOpenUntitledFile() { return false; }
    static constexpr bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    // Step 11: removes the program's own folder under the caches root (a link there loses only
    // the link). Answers whether nothing is left there.
    static bool removeOwnCacheFolder();
};
