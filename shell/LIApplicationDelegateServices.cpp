/*
 * Provides the application-wide commands for preferences, help, About and software updates,
 * together with the launch services that installLaunchHooks() puts into the hook table. A country
 * picked in the preferences goes through the key-value setter into the user defaults, and the
 * change notification brings the pop-up back in line with the stored value. Reachability reports
 * end in the networkIsUp key, and the doNotRemindForUpdates preference decides whether the update
 * command is in the menu. The panels are built on first use and belong to the shared object.
 */
#include "shell/LIApplicationDelegateServices.h"

#include "shell/LILaunchHooks.h"
#include "shell/VQAboutWindow.h"

#include "lookup/LIAmazonMediaServer.h"
#include "lookup/LIMediaServer.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/HelpViewer.h"
#include "platform/services/Reachability.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

VQ_DEFINE_CLASS(LIApplicationDelegateServices)

using platform::Value;

namespace {
LIApplicationDelegateServices *g_shared = nullptr;
std::shared_ptr<LIApplicationDelegateServices> g_owner;

const QString kImportCountryCode = QStringLiteral("ImportCountryCode");
const QString kSelectedIndexKey = QStringLiteral("selectedImportCountryIndex");
const QString kDoNotRemindForUpdates = QStringLiteral("doNotRemindForUpdates");
// Kept outside the object, so an override can be set before create() and outlasts a replaced
// instance.
QUrl g_listingOverride;
}  // namespace

void LIApplicationDelegateServices::declareKeys(platform::KeyTable<LIApplicationDelegateServices> &keys)
{
    // selectedImportCountryIndex is marked manual because its setter sends the change
    // notifications itself, and an index it rejects announces nothing.
    keys.field("networkIsUp", &LIApplicationDelegateServices::networkIsUp)
        .property("selectedImportCountryIndex", &LIApplicationDelegateServices::selectedImportCountryIndex,
                  &LIApplicationDelegateServices::setSelectedImportCountryIndex)
        .manual("selectedImportCountryIndex")
        .property("dashboardWidgetEnabled", &LIApplicationDelegateServices::dashboardWidgetEnabled,
                  &LIApplicationDelegateServices::setDashboardWidgetEnabled);
}

LIApplicationDelegateServices::LIApplicationDelegateServices()
{
    addAction(QStringLiteral("showPreferencesPanelCentered:"), [this](QObject *) { showPreferencesPanelCentered(); });
    addAction(QStringLiteral("showHelp:"), [this](QObject *) { showHelp(); });
    addAction(QStringLiteral("orderFrontStandardAboutPanel:"), [this](QObject *) { showAboutPanel(); });
    addAction(QStringLiteral("checkForSoftwareUpdates:"), [this](QObject *) { checkForSoftwareUpdates(); });
    // The action does nothing when performed; it exists for its validator, which ties the item to
    // the list mode preference.
    addAction(
        QStringLiteral("doNothingButEnforceValidationForDrawingShelfLabels:"), [](QObject *) {},
        [this](platform::ValidatedItem &item) { return validateMenuItem(item.action()).value_or(true); });
}

LIApplicationDelegateServices::~LIApplicationDelegateServices()
{
    if (g_shared == this)
        g_shared = nullptr;
    if (platform::Dispatcher::shared().applicationDelegate() == this)
        platform::Dispatcher::shared().setApplicationDelegate(nullptr);
    // The dialog has no parent, so nothing in Qt deletes it for us. Its group box and pop-up are
    // its children and go with it.
    delete m_preferencesPanel;
    delete m_aboutPanel;
}

LIApplicationDelegateServices *LIApplicationDelegateServices::shared()
{
    return g_shared;
}

std::shared_ptr<LIApplicationDelegateServices> LIApplicationDelegateServices::create()
{
    auto services = std::make_shared<LIApplicationDelegateServices>();
    // Dropping the last reference to an earlier instance runs its destructor here, which frees the
    // delegate place before the test below.
    g_owner = services;
    g_shared = services.get();
    // A delegate that is already set stays in place, unlike the application target, which
    // LIApplication::create() replaces.
    if (!platform::Dispatcher::shared().applicationDelegate())
        platform::Dispatcher::shared().setApplicationDelegate(services.get());
    return services;
}

void LIApplicationDelegateServices::installLaunchHooks()
{
    LILaunchHooks &hooks = launchHooks();
    // Looks the object up at each hook call and not at installation, so the hooks follow a
    // replaced instance and creation waits until a hook is first run.
    auto services = [] {
        if (!g_shared)
            create();
        return g_shared;
    };
    hooks.installDashboardWidgetIfNecessary = [services] { services()->installDashboardWidgetIfNecessary(); };
    hooks.registerHelpBook = [services] { services()->registerHelpBook(); };
    hooks.putFlagsIntoCountryPopUp = [services] { services()->setCountryPickerPopUpImages(); };
    hooks.makeReachability = [services] { services()->makeReachability(); };
    // This hook and the next share one method, so the preference is observed from launch on
    // whichever of them the delegate calls.
    hooks.enableSoftwareUpdateMenuItem = [services] { services()->startUpdateReminders(); };
    hooks.checkForUpdates = [services] { services()->startUpdateReminders(); };
}

// ---- shop country ----

QStringList LIApplicationDelegateServices::importCountryCodes() const
{
    QStringList codes = LIMediaServer::countryCodes();
    codes.removeAll(QString());
    // This order gives selectedImportCountryIndex its meaning, so reading and writing the index
    // both go through this method. The stable sort keeps codes that compare equal in the order the
    // server class lists them.
    std::stable_sort(codes.begin(), codes.end(),
                     [](const QString &a, const QString &b) { return compareCountryCodesByCountryName(a, b) < 0; });
    return codes;
}

QStringList LIApplicationDelegateServices::importCountryNames() const
{
    QStringList names;
    for (const QString &code : importCountryCodes()) {
        const QString name = LIMediaServer::countryNameForCountryCode(code);
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

int LIApplicationDelegateServices::selectedImportCountryIndex() const
{
    // Gives -1 when the default code is not in the list, which a combo box shows as no selection.
    return int(importCountryCodes().indexOf(LIMediaServer::defaultCountryCode()));
}

void LIApplicationDelegateServices::setSelectedImportCountryIndex(int index)
{
    const QStringList codes = importCountryCodes();
    // With eight codes, 0 to 7 pass; -1 or 8 leaves the stored country alone and notifies nobody.
    if (index < 0 || index >= codes.size())
        return;
    willChangeValueForKey(kSelectedIndexKey);
    // The code is stored and not the index, since a position would name another country once the
    // list or its sorting changes.
    platform::UserDefaults::standard().setObject(Value(codes.at(index)), kImportCountryCode);
    didChangeValueForKey(kSelectedIndexKey);
}

// ---- preferences panel ----

void LIApplicationDelegateServices::setupPreferencesPanel()
{
    m_setupPreferencesPanel = true;
    auto *panel = new QDialog(nullptr, Qt::Dialog);
    panel->setObjectName(QStringLiteral("preferencesPanel"));
    panel->setWindowTitle(platform::localizedString(QStringLiteral("Preferences")));
    auto *box = new QGroupBox(platform::localizedString(QStringLiteral("General")), panel);
    box->setObjectName(QStringLiteral("generalPreferencesBox"));
    auto *popUp = new QComboBox(box);
    popUp->setObjectName(QStringLiteral("countryPickerPopUp"));
    popUp->addItems(importCountryNames());
    auto *form = new QFormLayout(box);
    form->addRow(platform::localizedString(QStringLiteral("Look up new items at:")), popUp);
    auto *layout = new QVBoxLayout(panel);
    layout->addWidget(box);
    // Taken after the layout is filled, because the size hint comes from the contents.
    panel->setFixedSize(panel->sizeHint());

    m_preferencesPanel = panel;
    m_generalPreferencesBox = box;
    m_countryPickerPopUp = popUp;
    popUp->setCurrentIndex(selectedImportCountryIndex());
    // The pop-up is bound to selectedImportCountryIndex both ways.
    QObject::connect(popUp, &QComboBox::activated, popUp,
                     [this](int index) { setValueForKey(Value(index), kSelectedIndexKey); });
    // A combo box emits activated for a choice by the user and not for setCurrentIndex(), so this
    // update does not return as another write.
    m_countryObservation =
        platform::observe(*this, kSelectedIndexKey, platform::ObservingOption::New, [this](const platform::Change &) {
            if (m_countryPickerPopUp)
                m_countryPickerPopUp->setCurrentIndex(selectedImportCountryIndex());
        });
}

QDialog *LIApplicationDelegateServices::preferencesPanel()
{
    // Testing the pointer as well as the flag builds the panel again whenever the pointer is null.
    if (!m_setupPreferencesPanel || !m_preferencesPanel)
        setupPreferencesPanel();
    return m_preferencesPanel;
}

QComboBox *LIApplicationDelegateServices::countryPickerPopUp()
{
    // Called for its effect: building the panel is what sets m_countryPickerPopUp.
    preferencesPanel();
    return m_countryPickerPopUp;
}

void LIApplicationDelegateServices::showPreferencesPanelCentered()
{
    QDialog *panel = preferencesPanel();
    // Centres on the area left free by task bars and docks. With an area of 1920 by 1040 at the
    // origin and a panel of 400 by 200, the centres are (959, 519) and (199, 99), so the panel
    // goes to (760, 420).
    if (QScreen *screen = QGuiApplication::primaryScreen())
        panel->move(screen->availableGeometry().center() - panel->rect().center());
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void LIApplicationDelegateServices::setCountryPickerPopUpImages()
{
    // Run as a launch hook, this already builds the preferences panel, without showing it.
    QComboBox *popUp = countryPickerPopUp();
    const QStringList codes = importCountryCodes();
    for (int i = 0; i < popUp->count() && i < codes.size(); ++i) {
        const QImage flag = LIMediaServer::flagImageForCountryCode(codes.at(i));
        popUp->setItemIcon(i, flag.isNull() ? QIcon() : QIcon(QPixmap::fromImage(flag)));
    }
}

// ---- help and About ----

int LIApplicationDelegateServices::registerHelpBook()
{
    return platform::registerHelpBook();
}

void LIApplicationDelegateServices::showHelp()
{
    platform::showHelp();
}

VQAboutWindow *LIApplicationDelegateServices::aboutPanel()
{
    if (!m_aboutPanel)
        m_aboutPanel = new VQAboutWindow;
    return m_aboutPanel;
}

void LIApplicationDelegateServices::showAboutPanel()
{
    aboutPanel()->showCentered();
}

std::optional<bool> LIApplicationDelegateServices::validateMenuItem(const QString &action) const
{
    // Tested before respondsToAction(), which would answer true for this action since the
    // constructor adds it. Shelf labels can be drawn when list mode is off.
    if (action == u"doNothingButEnforceValidationForDrawingShelfLabels:")
        return !platform::UserDefaults::standard().boolForKey(QStringLiteral("LIItemsUseListModePreference"));
    if (respondsToAction(action))
        return true;
    // No value means the action is not one of ours, which leaves the decision to the caller.
    return std::nullopt;
}

// ---- reachability ----

QString LIApplicationDelegateServices::webServiceHost()
{
    // Shop settings are keyed by the shops' own lower-case codes.
    const QString authority = LIShopSettings::forCountry(QStringLiteral("us")).hostnameForItemSearching;
    // The scheme is added so that QUrl reads the text as an authority; host() then drops a port,
    // so "name:8080" gives "name".
    const QUrl url(QStringLiteral("http://") + authority);
    return url.host();
}

void LIApplicationDelegateServices::makeReachability(const QString &host,
                                                     std::unique_ptr<platform::NetworkStateSource> source,
                                                     std::unique_ptr<platform::HostResolver> resolver)
{
    // The earlier monitor goes away before the new one is built, so the two never run side by
    // side.
    m_reachability.reset();
    // An empty host selects the shop's host, and a null source or resolver selects the system's;
    // passing others replaces them one by one.
    m_reachability = std::make_unique<platform::Reachability>(
        host.isEmpty() ? webServiceHost() : host, source ? std::move(source) : platform::makeSystemNetworkStateSource(),
        resolver ? std::move(resolver) : platform::makeSystemHostResolver(),
        [this](bool reachable) { networkReachabilityChanged(reachable); });
    // Started after the assignment, so a report that arrives during the start finds m_reachability
    // in place.
    m_reachability->start();
}

void LIApplicationDelegateServices::networkReachabilityChanged(bool reachable)
{
    // Counts each report, including one that repeats the previous state.
    ++m_reachabilityReports;
    // Written through the key instead of the field, so observers of networkIsUp hear of it.
    setValueForKey(Value(reachable), QStringLiteral("networkIsUp"));
}

// ---- software update ----

void LIApplicationDelegateServices::setListingURLOverride(const QUrl &url)
{
    g_listingOverride = url;
}

QUrl LIApplicationDelegateServices::softwareUpdateDownloadListingURL() const
{
    // A default QUrl is invalid, so passing one to setListingURLOverride() returns to the built-in
    // address.
    if (g_listingOverride.isValid())
        return g_listingOverride;
    const QString built = QStringLiteral(VL_UPDATE_LISTING_URL);
    return built.isEmpty() ? QUrl() : QUrl(built);
}

void LIApplicationDelegateServices::enableSoftwareUpdateMenuItem()
{
    if (!m_aboutMenuItem)
        return;
    QMenu *menu = nullptr;
    // An action can be attached to widgets other than menus, so the first QMenu is searched for.
    for (QObject *o : m_aboutMenuItem->associatedObjects())
        if ((menu = qobject_cast<QMenu *>(o)))
            break;
    // The observer in startUpdateReminders() can call this repeatedly; finding the tag prevents a
    // second item.
    if (!menu || platform::actionWithTag(menu, SoftwareUpdateMenuItemTag))
        return;
    const QList<QAction *> actions = menu->actions();
    const qsizetype at = actions.indexOf(m_aboutMenuItem.data());
    // The command goes directly below About: with About at 0 of three actions, it is inserted
    // before action 1. If About is last or not found this is null, and insertAction() then
    // appends.
    QAction *before = at >= 0 && at + 1 < actions.size() ? actions.at(at + 1) : nullptr;
    QAction *item = platform::Dispatcher::shared().makeCommand(
        platform::localizedString(QStringLiteral("Check for Update")) + QChar(0x2026),
        QStringLiteral("checkForSoftwareUpdates:"), {}, menu, SoftwareUpdateMenuItemTag);
    menu->insertAction(before, item);
}

void LIApplicationDelegateServices::disableSoftwareUpdateMenuItem()
{
    if (!m_aboutMenuItem)
        return;
    for (QObject *o : m_aboutMenuItem->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(o)) {
            if (QAction *item = platform::actionWithTag(menu, SoftwareUpdateMenuItemTag)) {
                // The item leaves the menu at once, while deleteLater() keeps the object until
                // control returns to the event loop, so code still using the action does not lose
                // it.
                menu->removeAction(item);
                item->deleteLater();
            }
        }
    }
}

void LIApplicationDelegateServices::checkForSoftwareUpdates()
{
    // The true marks a check the user asked for; the one at launch passes false.
    VQSoftwareUpdateChecker::checkForUpdatesWithDelegate(this, true);
}

void LIApplicationDelegateServices::startUpdateReminders()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    // Later changes of the preference just add or remove the menu item; turning it off starts no
    // check by itself.
    m_remindObservation = defaults.observe(kDoNotRemindForUpdates, [this](const QString &) {
        if (platform::UserDefaults::standard().boolForKey(kDoNotRemindForUpdates))
            enableSoftwareUpdateMenuItem();
        else
            disableSoftwareUpdateMenuItem();
    });
    // The observer reports changes, so the value present at launch is handled here: true adds the
    // menu item, false checks for updates now.
    if (defaults.boolForKey(kDoNotRemindForUpdates))
        enableSoftwareUpdateMenuItem();
    else
        VQSoftwareUpdateChecker::checkForUpdatesWithDelegate(this, false);
}
