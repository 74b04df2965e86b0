/*
 * Prepares the user defaults and then runs the numbered launch steps before and after the first
 * document. Most steps are hooks in the one table returned by launchHooks(), which other
 * subsystems fill in, so a hook has to be assigned before the step that calls it. The trace calls
 * mark the start of each step.
 */
#include "shell/LIApplicationDelegate.h"

#include "shell/LILaunchHooks.h"

#include "model/LIFixedCategory.h"
#include "model/LIIncomingCategory.h"
#include "model/LIMedia.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

using platform::UserDefaults;
using platform::Value;

namespace {

const QString kDoNotRemindForUpdates = QStringLiteral("doNotRemindForUpdates");

// Callers pick entries by position: firstRunValues() uses 0 to 3 and registerDefaults() uses 4, so
// a change of order moves values to other keys.
QStringList hideKeys()
{
    // Asked of the classes, in this order: movies, books, music, games, then Recent Imports.
    return {LIMovieFixedCategory::staticClassObject().hideThisCategoryPreferenceName(),
            LIBookFixedCategory::staticClassObject().hideThisCategoryPreferenceName(),
            LIMusicFixedCategory::staticClassObject().hideThisCategoryPreferenceName(),
            LIVideoGameFixedCategory::staticClassObject().hideThisCategoryPreferenceName(),
            LIIncomingCategory::staticClassObject().hideThisCategoryPreferenceName()};
}

}  // namespace

LILaunchHooks &launchHooks()
{
    // Built on the first call, so code that fills in hooks during start-up does not depend on the
    // initialization order of globals.
    static LILaunchHooks hooks;
    return hooks;
}

std::vector<std::pair<QString, Value>> LIApplicationDelegate::firstRunValues()
{
    const QStringList hide = hideKeys();
    return {
        {QStringLiteral("LIItemsUseListModePreference"), Value(false)},
        {QStringLiteral("LICoverImageMaximumHeightInPixelsPreference"), Value(84)},
        {QStringLiteral("LISpeechRecognitionOffPreference"), Value(true)},
        {QStringLiteral("bluetoothScannerIsTryingToReconnect"), Value(false)},
        {QStringLiteral("LIPublishToIPodPreference"), Value(true)},
        {QStringLiteral("LIShowShelfTalkersPreference"), Value(true)},
        {kDoNotRemindForUpdates, Value(false)},
        {hide[0], Value(false)},
        {hide[1], Value(false)},
        {hide[2], Value(false)},
        {hide[3], Value(false)},
    };
}

// Registering comes first because it makes a key without a stored value read the sentinel, which
// is how the write below recognizes a first run. The cover height then becomes 84, while a stored
// height of 120 reads as 120 and is kept.
void LIApplicationDelegate::registerDefaults(UserDefaults &defaults)
{
    platform::Dictionary table;
    for (const auto &[key, value] : firstRunValues())
        table.set(key, Value(UserDefaults::FirstRunSentinel));
    // Recent Imports gets a plain default instead of a sentinel, so the first-run pass does not
    // write it.
    table.set(hideKeys()[4], Value(true));
    table.set(QStringLiteral("LICategoriesColumnWidthPreference"), Value(131.0f));
    table.set(QStringLiteral("LILibraryDoNotSpeakPreference"), Value(false));
    table.set(QStringLiteral("LISourceIconIsSmallPreference"), Value(false));
    table.set(QStringLiteral("VQVideoBarcodeShowLaserTraces"), Value(true));
    table.set(QStringLiteral("LIEnableChooseFile"), Value(false));
    defaults.registerDefaults(table);
    defaults.writeFirstRunValues(firstRunValues());
}

void LIApplicationDelegate::applicationWillFinishLaunching()
{
    LILaunchHooks &hooks = launchHooks();
    callHook(hooks.trace, QStringLiteral("1"));
    LIMedia::initializeAllKinds();
    callHook(hooks.trace, QStringLiteral("2"));
    callHook(hooks.coverImageInitialize);
    callHook(hooks.trace, QStringLiteral("3"));
    callHook(hooks.registerValueTransformers);
    callHook(hooks.trace, QStringLiteral("4"));
    // The document controller is made before step 5 asks for a new document.
    callHook(hooks.makeDocumentController);
    callHook(hooks.trace, QStringLiteral("5"));
    callHook(hooks.newDocument);
}

void LIApplicationDelegate::applicationDidFinishLaunching()
{
    LILaunchHooks &hooks = launchHooks();
    callHook(hooks.trace, QStringLiteral("8"));
    callHook(hooks.installDashboardWidgetIfNecessary);
    callHook(hooks.registerHelpBook);
    callHook(hooks.putFlagsIntoCountryPopUp);
    callHook(hooks.trace, QStringLiteral("9"));
    callHook(hooks.makeReachability);
    callHook(hooks.trace, QStringLiteral("10"));
    // The hooks set by LIApplicationDelegateServices lead both branches to startUpdateReminders(),
    // which reads this preference again itself.
    if (UserDefaults::standard().boolForKey(kDoNotRemindForUpdates))
        callHook(hooks.enableSoftwareUpdateMenuItem);
    else
        callHook(hooks.checkForUpdates);
    callHook(hooks.trace, QStringLiteral("11"));
    removeOwnCacheFolder();
    // Step 12: no disk cache is ever installed for web answers, so there is nothing to size.
    callHook(hooks.trace, QStringLiteral("12"));
}

bool LIApplicationDelegate::removeOwnCacheFolder()
{
    const QString name = QStringLiteral(VL_CACHE_FOLDER_NAME);
    const std::optional<QString> path = platform::paths::childPath(platform::paths::cachesFolder(), name);
    // The removal below is recursive, so a missing path or a name that is not a single component
    // ends here with nothing deleted and nothing logged.
    if (!path || !platform::paths::isSingleNameComponent(name))
        return false;
    QString error;
    const bool removed = platform::paths::removeRecursively(*path, &error);
    if (!removed)
        platform::log("Could not remove the cache folder: %@", {Value(error)});
    // Step 11 ignores this answer, so a folder that cannot be removed is logged and the launch
    // goes on.
    return removed;
}
