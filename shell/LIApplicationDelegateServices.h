#pragma once

// What the application delegate runs beside the launch: the preferences panel (the shop country
// for new lookups; this system has no desktop widgets, so the panel has the general box only),
// the help pages, the About panel, whether the web service's host is reachable (`networkIsUp`),
// and the validation of the delegate's menu items. Main thread; `shared()` is the one instance.

#include "platform/appkit/ActionDispatch.h"
#include "platform/foundation/ClassDescriptor.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/VQSoftwareUpdateChecker.h"

#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QComboBox;
class QDialog;
class QGroupBox;
class VQAboutWindow;

namespace platform {
class HostResolver;
class NetworkStateSource;
class Reachability;
}  // namespace platform

class QAction;

class LIApplicationDelegateServices : public platform::Object,
                                      public platform::ActionTarget,
                                      public VQSoftwareUpdateCheckerDelegate {
    VQ_OBJECT(LIApplicationDelegateServices, platform::Object, platform::ClassDescriptor)
public:
    LIApplicationDelegateServices();
    ~LIApplicationDelegateServices() override;

    static LIApplicationDelegateServices *shared();
    // Makes the shared instance (replacing an earlier one).
    static std::shared_ptr<LIApplicationDelegateServices> create();
    // Fills the launch hooks of steps 8 and 9 with the shared instance's work.
    static void installLaunchHooks();

    // ---- shop country ----
    QStringList importCountryCodes() const;
    QStringList importCountryNames() const;
    int selectedImportCountryIndex() const;
    void setSelectedImportCountryIndex(int index);

    // ---- desktop widget: none on this system ----
    bool dashboardWidgetEnabled() const { return false; }
    void setDashboardWidgetEnabled(bool) {}
    void installDashboardWidgetIfNecessary() {}

    // ---- panels and help ----
    void showPreferencesPanelCentered();
    QDialog *preferencesPanel();
    QComboBox *countryPickerPopUp();
    void setCountryPickerPopUpImages();
    // 0, or -43 when the help index cannot be had.
    int registerHelpBook();
    void showHelp();
    VQAboutWindow *aboutPanel();
    void showAboutPanel();

    // Enabled state of the delegate's own items; nothing for items that are not its own.
    std::optional<bool> validateMenuItem(const QString &action) const;

    // ---- reachability ----
    bool networkIsUp = false;
    // Watches host (empty: the web service's host) through source and resolver (empty: the
    // system's), keeping `networkIsUp` current. The first report comes from the first check.
    void makeReachability(const QString &host = {}, std::unique_ptr<platform::NetworkStateSource> source = {},
                          std::unique_ptr<platform::HostResolver> resolver = {});
    void networkReachabilityChanged(bool reachable);
    int reachabilityReportCount() const { return m_reachabilityReports; }
    // The host of the web service, without a port.
    static QString webServiceHost();

    // ---- software update ----
    static constexpr int SoftwareUpdateMenuItemTag = 555;
    // The About item: "Check for Update…" goes right after it in its menu.
    void setAboutMenuItem(QAction *item) { m_aboutMenuItem = item; }
    void enableSoftwareUpdateMenuItem();
    void disableSoftwareUpdateMenuItem();
    void checkForSoftwareUpdates();
    // Launch step 10's choice, and the observation of `doNotRemindForUpdates` behind it.
    void startUpdateReminders();
    QUrl softwareUpdateDownloadListingURL() const override;
    void userWantsToBeRemindedLater() override { enableSoftwareUpdateMenuItem(); }
    // The listing's address (empty: the build's; tests aim it at a loopback service).
    static void setListingURLOverride(const QUrl &url);

    static void declareKeys(platform::KeyTable<LIApplicationDelegateServices> &keys);

private:
    void setupPreferencesPanel();

    QPointer<QDialog> m_preferencesPanel;
    QPointer<QGroupBox> m_generalPreferencesBox;
    QPointer<QComboBox> m_countryPickerPopUp;
    QPointer<VQAboutWindow> m_aboutPanel;
    bool m_setupPreferencesPanel = false;
    std::unique_ptr<platform::Reachability> m_reachability;
    int m_reachabilityReports = 0;
    platform::Observation m_countryObservation;
    QPointer<QAction> m_aboutMenuItem;
    platform::UserDefaults::Observation m_remindObservation;
};
