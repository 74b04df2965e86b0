#pragma once

// Looking for a newer version on the download listing, offering it in an application-modal
// window with its release notes, and installing it: the signed statement first, the archive
// streamed and checked, unpacked into staging beside the installation, swapped in, the old tree
// into the trash, then a countdown and a relaunch that waits for this process to end.

#include "platform/foundation/RunLoop.h"
#include "platform/services/UpdateInstaller.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <QLabel>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>

class QNetworkAccessManager;

class VQSoftwareUpdateCheckerDelegate {
public:
    virtual ~VQSoftwareUpdateCheckerDelegate() = default;
    virtual QUrl softwareUpdateDownloadListingURL() const = 0;
    virtual QString softwareUpdateFileListingProductName() const { return QStringLiteral("Vellowick Library"); }
    virtual void userWantsToBeRemindedLater() = 0;
};

namespace softwareupdate {

// The links of a listing page (ISO Latin-1) whose extension is "tgz", as addresses under the
// listing's folder. A link holding "/" or equal to ".." is skipped.
QList<QUrl> downloadURLs(const QByteArray &listing, const QUrl &listingURL);

struct Offer {
    QUrl url;
    QString version;
    bool isMajorUpgrade = false;
};
// The newest version above running among urls, named "<product><run of ' ' and '-'><version>.tgz";
// a run of exactly "-" marks a paid upgrade.
std::optional<Offer> newestOffer(const QList<QUrl> &urls, const QString &product, const QString &running);
// The archive's address with "html" in place of "tgz".
QUrl releaseNotesURL(const QUrl &archive);

QString paneTitleString(int status, const QString &name, const QString &newVersion);
QString paneMessageString(int status, const QString &name, const QString &oldVersion, const QString &newVersion,
                          int secondsLeft);
QString statusString(int status);

// The installation tree that holds the running program ("<tree>/bin/<program>"), from the real
// path of the executable.
QString runningInstallation();
inline const QString ExecutableRelativePath = QStringLiteral("bin/vellowick-library");

// A relaunched program is given "--relaunch-after <pid>": it waits (about 30 s at most) for that
// process to end and answers the other arguments.
QStringList waitForRelaunchedParent(const QStringList &arguments, int timeoutMilliseconds = 30000);

}  // namespace softwareupdate

// Release notes: nothing is loaded but the page itself.
class VQReleaseNotesView : public QTextBrowser {
    Q_OBJECT
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

class VQSoftwareUpdateChecker : public QObject {
    Q_OBJECT
public:
    enum Status {
        UpdateAvailable = 0,
        PaidUpgradeAvailable = 1,
        Downloading = 2,
        Mounting = 3,
        Installing = 4,
        CleaningUp = 5,
        Updated = 6
    };
    static constexpr int CountdownSeconds = 10;

    explicit VQSoftwareUpdateChecker(VQSoftwareUpdateCheckerDelegate *delegate);
    ~VQSoftwareUpdateChecker() override;

    // By user request: at once on this (the main) thread; otherwise on a thread of its own that
    // hands an offer to the main thread. Nothing without a listing address.
    static void checkForUpdatesWithDelegate(VQSoftwareUpdateCheckerDelegate *delegate, bool byUserRequest);

    // Reads the listing (blocking; never on the HTTP client's own thread) and chooses.
    std::optional<softwareupdate::Offer> findOffer();
    // Why the last findOffer could not read the listing; empty when it was read.
    const QString &listingProblem() const { return m_listingProblem; }
    // Shows the window for an offer and runs it as an application-modal session, unless
    // runModal is false (tests drive the window themselves).
    void offer(const softwareupdate::Offer &offer, bool runModal = true);

    // Window actions.
    void updateOrCancel();
    void remindMeLater();

    int status() const { return m_status; }
    int secondsUntilRelaunch() const { return m_secondsUntilRelaunch; }
    QDialog *window() const { return m_window; }
    QPushButton *updateButton() const { return m_updateButton; }
    QLabel *statusField() const { return m_statusField; }
    QTextBrowser *releaseNotesView() const { return m_releaseNotes; }
    QString lastError() const { return m_lastError; }
    QString installedBackup() const { return m_trashedBackup; }

    // Test seams: the installation, the public key, the file system, the trash, the relaunch.
    QString installationPath;
    QByteArray publicKey = platform::update::buildPublicKey();
    platform::update::FileSystem *fileSystem = &platform::update::FileSystem::system();
    QString trashFolder;
    QString oldVersion = QStringLiteral(VL_VERSION);
    std::function<void(const QString &program, const QStringList &arguments)> relaunch;

signals:
    void statusChanged(int status);
    void failed(const QString &message);

private:
    void setStatus(int status);
    void updateUI();
    void buildWindow();
    void loadReleaseNotes();
    void startUpdate();
    void cancelUpdate();
    void signatureArrived(QNetworkReply *reply);
    void archiveArrived(QNetworkReply *reply, bool finished);
    void install();
    void showError(const QString &message);
    void tick();
    void doRelaunch();

    VQSoftwareUpdateCheckerDelegate *m_delegate;
    QString m_applicationName = QStringLiteral("Vellowick Library");
    QString m_listingProblem;
    softwareupdate::Offer m_offer;
    int m_status = UpdateAvailable;
    int m_secondsUntilRelaunch = CountdownSeconds;
    platform::Timer m_relaunchTimer;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QPointer<QDialog> m_window;
    QPointer<QPushButton> m_updateButton;
    QPointer<QPushButton> m_laterButton;
    QPointer<QLabel> m_titleField;
    QPointer<QLabel> m_messageField;
    QPointer<QLabel> m_statusField;
    QPointer<QProgressBar> m_progressBar;
    QPointer<VQReleaseNotesView> m_releaseNotes;
    std::unique_ptr<platform::update::DownloadSink> m_sink;
    std::optional<platform::update::Statement> m_statement;
    QString m_downloadFolder;
    QString m_lastError;
    QString m_trashedBackup;
    QString m_relaunchPath;
};
