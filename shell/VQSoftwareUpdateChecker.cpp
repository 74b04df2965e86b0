/*
 * Looks for a newer archive in a web folder's listing, offers it in a dialog, and on request
 * downloads it, puts it in place of the running installation and starts the program again. Control
 * passes from findOffer() to offer(), then startUpdate(), signatureArrived(), archiveArrived() and
 * install(), and ends with a countdown in tick() and doRelaunch(). m_reply names the transfer
 * under way, and handlers ignore a reply that is no longer it. m_status drives all that updateUI()
 * shows. Failures once an update is started go to showError(), whose alert leads back to
 * startUpdate() or to cancelUpdate().
 */
#include "shell/VQSoftwareUpdateChecker.h"

#include "model/NSString-VQExtensions.h"
#include "platform/appkit/Presenter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StringTable.h"
#include "platform/services/HttpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

extern char **environ;

using platform::Value;

namespace softwareupdate {

namespace {

QString percentDecodedLatin1(const QByteArray &text)
{
    // Each decoded byte becomes one character, so "%20" turns into a space and no byte sequence
    // can fail to decode.
    return QString::fromLatin1(QByteArray::fromPercentEncoding(text));
}

QString lastComponent(const QUrl &url)
{
    // Split while still encoded, so that a "%2F" inside a name does not count as a separator. A
    // path without a slash gives -1 + 1 = 0, the whole path.
    const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    return percentDecodedLatin1(path.mid(path.lastIndexOf('/') + 1));
}

}  // namespace

QList<QUrl> downloadURLs(const QByteArray &listing, const QUrl &listingURL)
{
    QList<QUrl> out;
    const QString text = QString::fromLatin1(listing);
    qsizetype at = 0;
    QString folder = listingURL.path(QUrl::FullyEncoded);
    // With the slash in place a name can simply be appended: "/updates" and "/updates/" both lead
    // to "/updates/name.tgz".
    if (!folder.endsWith(u'/'))
        folder += u'/';
    while ((at = text.indexOf(u'<', at)) >= 0) {
        const qsizetype end = text.indexOf(u'>', at);
        // A tag that is never closed, as in a listing cut short, ends the scan and keeps the links
        // found so far.
        if (end < 0)
            break;
        const QString tag = text.mid(at + 1, end - at - 1);
        // Moved on before the tests below, since each of their "continue" steps would otherwise
        // meet the same tag again for ever.
        at = end + 1;
        // Only values in double quotes are found, in either letter case. The 6 added below is the
        // length of href=" with its quote.
        const qsizetype href = tag.indexOf(QLatin1String("href=\""), 0, Qt::CaseInsensitive);
        if (href < 0)
            continue;
        const qsizetype valueStart = href + 6;
        const qsizetype close = tag.indexOf(u'"', valueStart);
        if (close < 0)
            continue;
        const QString link = percentDecodedLatin1(tag.mid(valueStart, close - valueStart).toLatin1());
        // The link becomes one path component under the listing's folder.
        if (link.isEmpty() || link.contains(u'/') || link == u"..")
            continue;
        // The suffix is compared as written, so other files in the listing, such as the release
        // notes in HTML, drop out here.
        if (QFileInfo(link).suffix() != u"tgz")
            continue;
        // Rebuilt from the listing's own scheme, host, port and folder, with only the name taken
        // from the link. With a listing at "/updates", the link "Lib%202.1.tgz" becomes the path
        // "/updates/Lib 2.1.tgz" on the same host.
        QUrl url;
        url.setScheme(listingURL.scheme());
        url.setHost(listingURL.host());
        url.setPort(listingURL.port());
        url.setPath(QUrl::fromPercentEncoding(folder.toLatin1()) + link);
        out << url;
    }
    return out;
}

std::optional<Offer> newestOffer(const QList<QUrl> &urls, const QString &product, const QString &running)
{
    // Starting from the running version means that only a strictly newer archive becomes an offer.
    // Among equal versions the first one listed stays, and with nothing newer the result is empty.
    QString best = running;
    std::optional<Offer> offer;
    for (const QUrl &url : urls) {
        QString name = lastComponent(url);
        if (name.endsWith(QLatin1String(".tgz")))
            name.chop(4);
        if (!name.startsWith(product))
            continue;
        // Splits the rest of the name into separators and version. For product "Lib", "Lib 2.1"
        // gives " " and "2.1", and "Lib-3.0" gives "-" and "3.0".
        qsizetype i = product.size();
        while (i < name.size() && (name[i] == u' ' || name[i] == u'-'))
            ++i;
        const QString separators = name.mid(product.size(), i - product.size());
        const QString version = name.mid(i);
        // Asking for a separator keeps out products whose names merely begin alike: "Library 2"
        // leaves "rary 2" after "Lib", with no separator in front.
        if (separators.isEmpty() || version.isEmpty())
            continue;
        if (compareAsNumbers(version, best) == VQOrderedDescending) {
            best = version;
            // Exactly one hyphen marks a major upgrade, so "Lib-3.0" is one, while "Lib 3.0" and
            // "Lib - 3.0" are ordinary updates.
            offer = Offer{url, version, separators == u"-"};
        }
    }
    return offer;
}

QUrl releaseNotesURL(const QUrl &archive)
{
    QUrl url = archive;
    QString path = url.path();
    // Cuts three characters and keeps the dot: "Lib 2.1.tgz" becomes "Lib 2.1." and then "Lib
    // 2.1.html". A path with another ending is left unchanged.
    if (path.endsWith(QLatin1String(".tgz")))
        path = path.left(path.size() - 3) + QStringLiteral("html");
    url.setPath(path);
    return url;
}

QString paneTitleString(int status, const QString &name, const QString &newVersion)
{
    using platform::format;
    using platform::localizedString;
    // The numbers are the checker's states: 0 and 1 are offers, 2 to 5 are stages of the work and
    // share the default text, and 6 is the finished update.
    switch (status) {
    case 0:
        return format(localizedString(QStringLiteral("%@ update available")), {Value(name)});
    case 1:
        return format(localizedString(QStringLiteral("%@ %@ upgrade available")), {Value(name), Value(newVersion)});
    case 6:
        return format(localizedString(QStringLiteral("%@ successfully updated")), {Value(name)});
    default:
        return format(localizedString(QStringLiteral("Updating %@ to version %@")), {Value(name), Value(newVersion)});
    }
}

QString paneMessageString(int status, const QString &name, const QString &oldVersion, const QString &newVersion,
                          int secondsLeft)
{
    using platform::format;
    using platform::localizedString;
    switch (status) {
    case 0:
        return format(localizedString(QStringLiteral(
                          "%@ %@ is now available. Updating helps make your software faster and more stable.")),
                      {Value(name), Value(newVersion)});
    case 1:
        return format(localizedString(QStringLiteral(
                          "A major upgrade to %@ with new features and enhancements is now available.  This is a paid "
                          "upgrade, but you will still be able to use %@ %@ while you try %@.")),
                      {Value(name), Value(name), Value(oldVersion), Value(newVersion)});
    case 6:
        return format(localizedString(QStringLiteral("%@ will be automatically re-opened in %d seconds.")),
                      {Value(name), Value(secondsLeft)});
    default:
        return localizedString(QStringLiteral("Please wait a few moments as the update is downloaded and installed."));
    }
}

QString statusString(int status)
{
    switch (status) {
    case 2:
        return platform::localizedString(QStringLiteral("Downloading..."));
    case 3:
    case 4:
        return platform::localizedString(QStringLiteral("Installing..."));
    case 5:
        return platform::localizedString(QStringLiteral("Cleaning up..."));
    default:
        return {};
    }
}

QString runningInstallation()
{
    // The canonical path follows symbolic links, so a program started through a link still finds
    // its real folder. "/opt/lib/bin/app" gives "/opt/lib".
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QDir bin = QFileInfo(executable).absoluteDir();
    // A program outside a "bin" folder, such as one run from a build tree, gets an empty path, and
    // startUpdate() then refuses to go on.
    if (bin.dirName() != u"bin")
        return {};
    return QFileInfo(bin.absolutePath()).absolutePath();
}

// Takes the option that doRelaunch() adds out of the arguments and waits for the process it names:
// "--relaunch-after 4321 a b" returns "a b". The wait is bounded by the timeout, after which the
// start goes on even if the old process is still there.
QStringList waitForRelaunchedParent(const QStringList &arguments, int timeoutMilliseconds)
{
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // The option as the last argument has no number after it and is passed on like an ordinary
        // one.
        if (arguments[i] != u"--relaunch-after" || i + 1 >= arguments.size()) {
            rest << arguments[i];
            continue;
        }
        bool ok = false;
        // The number is consumed even when it proves unusable, so it does not turn up among the
        // returned arguments as if it were a file.
        const int pid = arguments[++i].toInt(&ok);
        if (!ok || pid <= 1)
            continue;
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0)
            continue;  // already gone
        // A process descriptor becomes readable when its process ends, which lets poll() wait for
        // one that is not a child of this process.
        struct pollfd p {
            fd, POLLIN, 0
        };
        ::poll(&p, 1, timeoutMilliseconds);
        ::close(fd);
    }
    return rest;
}

}  // namespace softwareupdate

// ---- the checker ----

using namespace softwareupdate;

VQSoftwareUpdateChecker::VQSoftwareUpdateChecker(VQSoftwareUpdateCheckerDelegate *delegate) : m_delegate(delegate)
{
    installationPath = runningInstallation();
    trashFolder = platform::paths::trashFolder();
    relaunch = [](const QString &program, const QStringList &arguments) {
        // After the closing save: the Qt application's teardown runs the post routines.
        static QString s_program;
        static QStringList s_arguments;
        // Kept in statics because a post routine is a plain function and cannot capture anything.
        s_program = program;
        s_arguments = arguments;
        qAddPostRoutine([] {
            // The list is complete before argv takes pointers into its arrays, and it is not
            // changed after that, so they hold until the spawn.
            QList<QByteArray> bytes{QFile::encodeName(s_program)};
            for (const QString &a : s_arguments)
                bytes << a.toLocal8Bit();
            std::vector<char *> argv;
            for (QByteArray &b : bytes)
                argv.push_back(b.data());
            // The argument array has to end with a null pointer.
            argv.push_back(nullptr);
            pid_t child = 0;
            ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
        });
        // Only asks the event loop to end. The new process is spawned later, when the application
        // object is destroyed.
        QCoreApplication::quit();
    };
}

VQSoftwareUpdateChecker::~VQSoftwareUpdateChecker()
{
    if (m_reply)
        m_reply->abort();
    // The network manager is a child of the window and goes with it.
    delete m_window;
    // Still set only when an update was begun but not completed; install() removes the folder and
    // clears the path itself.
    if (!m_downloadFolder.isEmpty())
        fileSystem->removeTree(m_downloadFolder);
}

void VQSoftwareUpdateChecker::checkForUpdatesWithDelegate(VQSoftwareUpdateCheckerDelegate *delegate, bool byUserRequest)
{
    if (!delegate)
        return;
    if (byUserRequest) {
        // The user who asked hears what was found, or why nothing could be looked at.
        auto checker = std::make_unique<VQSoftwareUpdateChecker>(delegate);
        // A check the user asked for reads the listing on the calling thread, so the answer is
        // there before this method returns.
        if (const std::optional<Offer> found = checker->findOffer()) {
            checker->offer(*found);
            return;
        }
        platform::Alert alert;
        const QString name = delegate->softwareUpdateFileListingProductName();
        if (!checker->listingProblem().isEmpty()) {
            // A check that could not look is no news that the program is up to date.
            alert.title = platform::format(platform::localizedString(QStringLiteral("%@ could not check for updates.")),
                                           {Value(name)});
            alert.message = checker->listingProblem();
        } else {
            alert.title =
                platform::format(platform::localizedString(QStringLiteral("%@ is up to date.")), {Value(name)});
            alert.message = platform::format(
                platform::localizedString(QStringLiteral("No new %@ updates are available.")), {Value(name)});
        }
        alert.style = platform::AlertStyle::Informational;
        platform::Presenter::current().runAlert(alert);
        return;
    }
    // A check nobody asked for stays silent: a missing address, an unreadable listing or no newer
    // version brings up no alert.
    if (!delegate->softwareUpdateDownloadListingURL().isValid())
        return;
    // The delegate is captured as a bare pointer and used after this method has returned, so it
    // must outlive the check.
    std::thread([delegate] {
        VQSoftwareUpdateChecker *checker = nullptr;
        // The checker is made and deleted on the main thread, where its window and network objects
        // have to live. Only findOffer(), which waits for the network, runs on the worker between
        // the two calls.
        platform::RunLoop::runOnMainAndWait([&] { checker = new VQSoftwareUpdateChecker(delegate); });
        const std::optional<Offer> found = checker->findOffer();
        platform::RunLoop::runOnMainAndWait([&] {
            if (found)
                checker->offer(*found);
            delete checker;
        });
    }).detach();
}

std::optional<Offer> VQSoftwareUpdateChecker::findOffer()
{
    // Lets the caller tell two empty results apart: with a problem text the listing could not be
    // read, without one there was nothing newer.
    m_listingProblem.clear();
    const QUrl listing = m_delegate->softwareUpdateDownloadListingURL();
    if (!listing.isValid()) {
        m_listingProblem =
            platform::localizedString(QStringLiteral("This build has no address to look for updates at."));
        return std::nullopt;
    }
    const platform::HttpResponse response = platform::HttpClient::shared().get(listing, 1024 * 1024);
    if (!response.isSuccess()) {
        m_listingProblem =
            platform::format(platform::localizedString(QStringLiteral("The list of updates at %@ could not be read.")),
                             {Value(listing.host())});
        return std::nullopt;
    }
    // Also kept for the texts of the window and the error alert, which are built later without
    // asking the delegate again.
    m_applicationName = m_delegate->softwareUpdateFileListingProductName();
    return newestOffer(downloadURLs(response.body, listing), m_applicationName, oldVersion);
}

void VQSoftwareUpdateChecker::offer(const Offer &offer, bool runModal)
{
    m_offer = offer;
    // Comes before the next steps because updateUI() does nothing without a window and
    // loadReleaseNotes() needs the network manager made there.
    buildWindow();
    m_status = offer.isMajorUpgrade ? PaidUpgradeAvailable : UpdateAvailable;
    updateUI();
    loadReleaseNotes();
    if (runModal) {
        const int code = m_window->exec();
        // Code 1 comes from the RELAUNCH button or the end of the countdown. Both also call
        // doRelaunch() themselves; it empties its path on the first call, so the second has no
        // effect.
        if (code == 1)
            doRelaunch();
    } else {
        m_window->show();
    }
}

void VQSoftwareUpdateChecker::buildWindow()
{
    // The window is built once and used again if another offer is shown.
    if (m_window)
        return;
    // Has no parent, so the checker's destructor must delete it.
    auto *w = new QDialog;
    w->setObjectName(QStringLiteral("SoftwareUpdate"));
    w->setWindowModality(Qt::ApplicationModal);
    w->setWindowTitle(platform::localizedString(QStringLiteral("Software Update")));
    m_titleField = new QLabel(w);
    QFont bold = m_titleField->font();
    bold.setBold(true);
    m_titleField->setFont(bold);
    m_messageField = new QLabel(w);
    m_messageField->setWordWrap(true);
    m_releaseNotes = new VQReleaseNotesView(w);
    m_releaseNotes->setOpenLinks(false);
    m_statusField = new QLabel(w);
    m_statusField->setObjectName(QStringLiteral("statusField"));
    m_statusField->setTextFormat(Qt::PlainText);
    m_progressBar = new QProgressBar(w);
    m_progressBar->setRange(0, 100);
    m_updateButton = new QPushButton(w);
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    m_updateButton->setDefault(true);
    m_laterButton = new QPushButton(platform::localizedString(QStringLiteral("REMIND ME LATER")), w);
    m_laterButton->setObjectName(QStringLiteral("laterButton"));
    connect(m_updateButton, &QPushButton::clicked, this, &VQSoftwareUpdateChecker::updateOrCancel);
    connect(m_laterButton, &QPushButton::clicked, this, &VQSoftwareUpdateChecker::remindMeLater);
    auto *layout = new QVBoxLayout(w);
    layout->addWidget(m_titleField);
    layout->addWidget(m_messageField);
    layout->addWidget(m_releaseNotes, 1);
    layout->addWidget(m_statusField);
    layout->addWidget(m_progressBar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_laterButton);
    buttons->addWidget(m_updateButton);
    layout->addLayout(buttons);
    w->resize(520, 420);
    m_window = w;
    m_network = new QNetworkAccessManager(w);
    // Gives up on a transfer after 30 seconds without progress, so a stalled server ends in an
    // error instead of an endless wait.
    m_network->setTransferTimeout(30000);
    // Follows redirects but refuses one that leads from https to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

void VQSoftwareUpdateChecker::loadReleaseNotes()
{
    QNetworkRequest request(releaseNotesURL(m_offer.url));
    QNetworkReply *reply = m_network->get(request);
    reply->setReadBufferSize(256 * 1024);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Missing notes do not stop the update: the pane shows a line about it and the offer can
        // still be accepted.
        if (reply->error() != QNetworkReply::NoError || status != 200 || !m_releaseNotes) {
            if (m_releaseNotes)
                m_releaseNotes->setHtml(
                    QStringLiteral("<html><head></head><body><p>Could not load release notes.</body></html>"));
            return;
        }
        m_releaseNotes->setHtml(QString::fromUtf8(reply->read(1024 * 1024)));
    });
}

void VQSoftwareUpdateChecker::setStatus(int status)
{
    m_status = status;
    // The window is brought up to date before the signal, so a receiver finds it showing the new
    // state.
    updateUI();
    emit statusChanged(status);
}

void VQSoftwareUpdateChecker::updateUI()
{
    if (!m_window)
        return;
    m_titleField->setText(paneTitleString(m_status, m_applicationName, m_offer.version));
    m_messageField->setText(
        paneMessageString(m_status, m_applicationName, oldVersion, m_offer.version, m_secondsUntilRelaunch));
    m_statusField->setText(statusString(m_status));
    // Relies on the numeric order of the states, as the comparisons with PaidUpgradeAvailable do.
    // A state added in between changes which buttons and fields are shown.
    const bool working = m_status >= Downloading && m_status <= CleaningUp;
    m_updateButton->setText(m_status <= PaidUpgradeAvailable ? QStringLiteral("UPDATE NOW")
                                : m_status == Updated        ? QStringLiteral("RELAUNCH")
                                                             : QStringLiteral("STOP"));
    m_laterButton->setVisible(m_status <= PaidUpgradeAvailable);
    m_statusField->setVisible(working);
    m_progressBar->setVisible(working);
    int progress = 0;
    switch (m_status) {
    case Downloading:
        // The download fills the first half of the bar: 3 MB of 12 MB is 0.25 * 50 = 12.5, shown
        // as 12. While the signature is fetched there is no sink, and the value stays 0.
        progress = m_sink && m_statement && m_statement->size
            ? int(double(m_sink->received()) / double(m_statement->size) * 50.0)
            : 0;
        break;
    case Mounting:
        progress = 60;
        break;
    case Installing:
        progress = 70;
        break;
    case CleaningUp:
        progress = 90;
        break;
    case Updated:
        progress = 100;
        break;
    default:
        break;
    }
    m_progressBar->setValue(progress);
}

void VQSoftwareUpdateChecker::updateOrCancel()
{
    if (m_status == Updated) {
        // Ends the exec() loop in offer() with the relaunch code, unless the dialog already
        // carries another result.
        if (m_window && m_window->isModal() && m_window->isVisible() && m_window->result() == 0)
            m_window->done(1);
        doRelaunch();
        return;
    }
    // The same button starts and stops: a set m_reply means that a transfer is under way.
    if (m_reply)
        cancelUpdate();
    else
        startUpdate();
}

void VQSoftwareUpdateChecker::remindMeLater()
{
    // Code 0 makes a modal offer() return without a relaunch.
    if (m_window)
        m_window->done(0);
    m_delegate->userWantsToBeRemindedLater();
}

void VQSoftwareUpdateChecker::cancelUpdate()
{
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        // Cleared before abort(), which emits finished at once; the handler then sees a reply that
        // is no longer current and leaves it alone.
        m_reply = nullptr;
        reply->abort();
        reply->deleteLater();
    }
    if (m_sink)
        m_sink->discard();
    m_sink.reset();
    // Back to the state the offer began in, so the same update can be started again from the
    // button.
    setStatus(m_offer.isMajorUpgrade ? PaidUpgradeAvailable : UpdateAvailable);
}

void VQSoftwareUpdateChecker::startUpdate()
{
    m_lastError.clear();
    // Only an installation the user owns is replaced; nothing is downloaded otherwise.
    if (installationPath.isEmpty() || !platform::update::mayReplaceInstallation(*fileSystem, installationPath)) {
        showError(platform::localizedString(QStringLiteral(
            "This copy of Vellowick Library is installed in a folder you cannot change, so it cannot update itself.")));
        return;
    }
    setStatus(Downloading);
    // The signature goes first, and the archive is not requested until it has been checked. For
    // "Lib 2.1.tgz" the file asked for is "Lib 2.1.tgz.sig".
    QUrl signature = m_offer.url;
    signature.setPath(signature.path() + QStringLiteral(".sig"));
    QNetworkReply *reply = m_network->get(QNetworkRequest(signature));
    m_reply = reply;
    // An oversized answer is cut off as it arrives. abort() leads to finished, where
    // signatureArrived() treats the failed reply as a missing signature.
    connect(reply, &QNetworkReply::readyRead, this, [reply] {
        if (reply->bytesAvailable() > platform::update::MaximumSignatureFileBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { signatureArrived(reply); });
}

void VQSoftwareUpdateChecker::signatureArrived(QNetworkReply *reply)
{
    // Stands before the test so that a reply given up by cancelUpdate() is freed as well.
    reply->deleteLater();
    if (m_reply != reply)
        return;
    m_reply = nullptr;
    // Decoded to the plain file name, because that is the form compared with the name in the
    // signed statement.
    const QString fileName =
        QUrl::fromPercentEncoding(m_offer.url.path(QUrl::FullyEncoded).section(u'/', -1).toLatin1());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->readAll();
    // Asks for status 200 as well as no error, since other success codes, such as one for an empty
    // answer, would pass the error test alone.
    m_statement = status == 200 && reply->error() == QNetworkReply::NoError
        ? platform::update::verifySignatureFile(bytes, publicKey)
        : std::nullopt;
    // The statement must name the very archive and version offered: an older signed archive
    // served under a newer name fails here.
    if (!m_statement || m_statement->fileName != fileName || m_statement->version != m_offer.version) {
        m_statement.reset();
        showError(QStringLiteral("The update %1 has no valid signature.").arg(fileName));
        return;
    }
    m_downloadFolder = platform::paths::privateTemporaryFolder();
    // Either step may fail and leave the path empty, so one test below covers both.
    if (!m_downloadFolder.isEmpty())
        m_downloadFolder = fileSystem->makePrivateFolder(m_downloadFolder, QStringLiteral("update-"));
    if (m_downloadFolder.isEmpty()) {
        showError(QStringLiteral("Could not make a folder for the download."));
        return;
    }
    m_sink = std::make_unique<platform::update::DownloadSink>(
        *fileSystem, m_downloadFolder + QStringLiteral("/update.tgz"), *m_statement);
    if (!m_sink->open()) {
        showError(m_sink->errorText());
        return;
    }
    QNetworkReply *archive = m_network->get(QNetworkRequest(m_offer.url));
    // Holds at most 256 KB in memory; the network is slowed until archiveArrived() has read some
    // of it.
    archive->setReadBufferSize(256 * 1024);
    m_reply = archive;
    // Both signals lead to the same handler. The last call reads what is left in the buffer before
    // it judges the result.
    connect(archive, &QNetworkReply::readyRead, this, [this, archive] { archiveArrived(archive, false); });
    connect(archive, &QNetworkReply::finished, this, [this, archive] { archiveArrived(archive, true); });
}

void VQSoftwareUpdateChecker::archiveArrived(QNetworkReply *reply, bool finished)
{
    if (m_reply != reply || !m_sink)
        return;
    char buffer[64 * 1024];
    qint64 n = 0;
    while ((n = reply->read(buffer, sizeof buffer)) > 0) {
        if (!m_sink->append(buffer, std::size_t(n))) {
            // Cleared before abort() so that the finished signal does not enter this method again.
            // The error text is copied below because it belongs to the sink, which is destroyed
            // before the alert.
            m_reply = nullptr;
            reply->abort();
            reply->deleteLater();
            const QString error = m_sink->errorText();
            m_sink.reset();
            showError(error);
            return;
        }
    }
    updateUI();
    if (!finished)
        return;
    m_reply = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        m_sink->discard();
        m_sink.reset();
        showError(platform::format(QStringLiteral("Could not download the update: %@"), {Value(reply->errorString())}));
        return;
    }
    // Nothing is unpacked unless the sink accepts the complete download.
    if (!m_sink->finish()) {
        const QString error = m_sink->errorText();
        m_sink.reset();
        showError(error);
        return;
    }
    install();
}

void VQSoftwareUpdateChecker::install()
{
    platform::update::FileSystem &fs = *fileSystem;
    setStatus(Mounting);
    const QString parent = QFileInfo(installationPath).absolutePath();
    // Made in the installation's parent folder, so normally on the same file system, where a
    // finished tree can be moved without copying its files. It also shows early on whether that
    // folder can be written to.
    const QString staging = fs.makePrivateFolder(parent, QStringLiteral(".vellowick-update-"));
    if (staging.isEmpty()) {
        showError(QStringLiteral("Could not make a staging folder beside %1").arg(installationPath));
        return;
    }
    // The archive is expected to hold one folder named like itself: "Lib-3.0.tgz" has to contain
    // "Lib-3.0".
    const QString topFolder = m_statement->fileName.endsWith(QLatin1String(".tgz")) ? m_statement->fileName.chopped(4)
                                                                                    : m_statement->fileName;
    const platform::update::ExtractResult extracted =
        platform::update::extractArchive(fs, m_sink->path(), staging, topFolder, ExecutableRelativePath);
    if (!extracted.ok) {
        // The installation has not been touched at this point, so removing the staging folder
        // undoes all that was unpacked.
        fs.removeTree(staging);
        showError(extracted.error);
        return;
    }
    setStatus(Installing);
    // Built from the installation's own path, which stays the same across the swap, so it leads to
    // the new program afterwards.
    m_relaunchPath = installationPath + u'/' + ExecutableRelativePath;
    const platform::update::SwapResult swapped =
        platform::update::swapInstallation(fs, installationPath, extracted.tree, oldVersion, trashFolder);
    if (!swapped.ok) {
        fs.removeTree(staging);
        showError(swapped.error);
        return;
    }
    setStatus(CleaningUp);
    // The old installation goes to the trash only once the new one is in place. If that fails the
    // backup is kept and its path remembered; the update still counts as done.
    m_trashedBackup = platform::update::moveToTrash(fs, swapped.backup, trashFolder);
    if (m_trashedBackup.isEmpty())
        m_trashedBackup = swapped.backup;  // stays beside the installation
    fs.removeTree(staging);
    // The sink's file lies in the download folder, so the sink is let go before the folder is
    // removed.
    m_sink.reset();
    fs.removeTree(m_downloadFolder);
    m_downloadFolder.clear();
    // Set before the state changes, because the message for the finished update shows this number.
    m_secondsUntilRelaunch = CountdownSeconds;
    setStatus(Updated);
    m_relaunchTimer.start(1.0, true, [this] { tick(); });
}

void VQSoftwareUpdateChecker::tick()
{
    // Counts down once per call: from 2, the first tick shows 1 and the second shows 0 and
    // relaunches at once.
    if (m_secondsUntilRelaunch > 0)
        --m_secondsUntilRelaunch;
    updateUI();
    if (m_secondsUntilRelaunch == 0) {
        m_relaunchTimer.stop();
        // Closing the dialog lets exec() in offer() return, which would otherwise hold up the end
        // of the program.
        if (m_window && m_window->isVisible())
            m_window->done(1);
        doRelaunch();
    }
}

void VQSoftwareUpdateChecker::doRelaunch()
{
    m_relaunchTimer.stop();
    // Empty when nothing was installed or the relaunch has already been asked for.
    if (m_relaunchPath.isEmpty())
        return;
    // Taking the path out makes the relaunch happen once, although the button, the countdown and
    // offer() can all arrive here.
    const QString path = std::exchange(m_relaunchPath, QString());
    // Hands over this process's number, so that waitForRelaunchedParent() in the new one can wait
    // until this one has ended.
    if (relaunch)
        relaunch(path, {QStringLiteral("--relaunch-after"), QString::number(::getpid())});
}

void VQSoftwareUpdateChecker::showError(const QString &message)
{
    m_lastError = message;
    emit failed(message);
    platform::Alert alert;
    alert.style = platform::AlertStyle::Critical;
    alert.title =
        platform::format(platform::localizedString(QStringLiteral("Could not update %@")), {Value(m_applicationName)});
    alert.message = message;  // shown as it is: a "%" in it is no directive
    alert.buttons = {platform::localizedString(QStringLiteral("Try Again")),
                     platform::localizedString(QStringLiteral("Update Later"))};
    // Button 0 begins again with the signature, not where the transfer broke off. The other answer
    // drops what is left of the download and closes the dialog with code 0, so no relaunch
    // follows.
    platform::Presenter::current().beginAlertSheet(alert, m_window, [this](const platform::AlertResult &answer) {
        if (answer.button == 0) {
            startUpdate();
            return;
        }
        cancelUpdate();
        if (m_window)
            m_window->done(0);
    });
}
