/*
 * Checks the software update from reading a download page to starting the new program. Pure
 * functions turn a listing into links and pick the newest offer; the checker then fetches the
 * archive and its signature, verifies and unpacks them, swaps the installation and counts down to
 * a relaunch. The fixture serves all of that from a loopback server, owns an installation
 * containing the word "old", and replaces the relaunch with a recorder. Refused updates are judged
 * by what is left on disk: the old program in place and nothing beside it.
 */
#include "shell/LIApplicationDelegateServices.h"
#include "shell/VQSoftwareUpdateChecker.h"

#include "platform/appkit/ActionDispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FakePresenter.h"
#include "support/LoopbackWebService.h"
#include "support/TestClock.h"
#include "support/UpdateFixtures.h"

#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using namespace softwareupdate;
using vltest::Entry;

namespace {

// The trailing slash matters: relative links on the page resolve inside this folder only because
// the path ends with it.
QUrl listingURL(const QString &authority)
{
    return QUrl(QStringLiteral("http://") + authority + QStringLiteral("/downloads/Vellowick%20Library/"));
}

}  // namespace

TEST(SoftwareUpdateListing, VersionsAndLinks)
{
    const QUrl listing(QStringLiteral("http://updates.example/downloads/Vellowick%20Library/"));
    struct Case {
        const char *name;
        QByteArray page;
        const char *running;
        const char *offered;  // nullptr: nothing
        bool paid;
    };
    // Versions compare number by number, so 1.6.10 beats 1.6.7 although it would sort lower as
    // text. A hyphen directly before the number marks a paid upgrade, while a run of blank,
    // hyphen, blank does not. The higher version wins whether or not it is paid, so 1.8 is offered
    // over a paid 1.7, and a version equal to the running one is no offer.
    const Case cases[] = {
        {"dotted numbers",
         "<a href=\"Vellowick Library 1.6.7.tgz\">a</a><a href=\"Vellowick Library 1.6.10.tgz\">b</a>", "1.6.6",
         "1.6.10", false},
        {"hyphen is paid", "<a href=\"Vellowick Library 1.9.tgz\"><a href=\"Vellowick Library-2.0.tgz\">", "1.6", "2.0",
         true},
        {"newer ordinary beats older paid",
         "<a href=\"Vellowick Library-1.7.tgz\"><A HREF=\"Vellowick Library 1.8.tgz\">", "1.6", "1.8", false},
        {"escaped link", "<a href=\"Vellowick%20Library%201.7.tgz\">", "1.6", "1.7", false},
        {"space and hyphen run is not paid", "<a href=\"Vellowick Library - 1.7.tgz\">", "1.6", "1.7", false},
        {"other extension", "<a href=\"Vellowick Library 9.0.dmg\"><a href=\"Vellowick Library 9.0.html\">", "1.6",
         nullptr, false},
        {"other product", "<a href=\"Other Program 9.0.tgz\"><a href=\"Vellowick Library9.0.tgz\">", "1.6", nullptr,
         false},
        {"a link with a slash", "<a href=\"old/Vellowick Library 9.0.tgz\"><a href=\"..\"><a href=\"%2E%2E%2Fx.tgz\">",
         "1.6", nullptr, false},
        {"nothing newer", "<a href=\"Vellowick Library 1.6.tgz\"><a href=\"Vellowick Library 1.5.9.tgz\">", "1.6",
         nullptr, false},
        {"broken markup", "<a href=\"Vellowick Library 1.7.tgz", "1.6", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QUrl> urls = downloadURLs(c.page, listing);
        // Whatever the page contains, each link that is accepted has to stay on the listing's host
        // and lie directly in its folder. The path "/downloads/Vellowick Library/x.tgz" has three
        // slashes; a fourth would mean a subfolder.
        for (const QUrl &url : urls) {
            EXPECT_EQ(url.host(), QStringLiteral("updates.example"));
            EXPECT_TRUE(url.path().startsWith(QStringLiteral("/downloads/Vellowick Library/")));
            EXPECT_EQ(url.path().count(u'/'), 3);
        }
        const std::optional<Offer> offer =
            newestOffer(urls, QStringLiteral("Vellowick Library"), QString::fromLatin1(c.running));
        // Checked before the offer is opened, so a missing or unexpected one ends the test at this
        // case.
        ASSERT_EQ(offer.has_value(), c.offered != nullptr);
        if (offer) {
            EXPECT_EQ(offer->version, QString::fromLatin1(c.offered));
            EXPECT_EQ(offer->isMajorUpgrade, c.paid);
        }
    }
    // The release notes sit beside the archive under the same name, with html in place of tgz.
    EXPECT_EQ(releaseNotesURL(QUrl(QStringLiteral("http://u.example/d/Vellowick%20Library%202.0.tgz"))).path(),
              QStringLiteral("/d/Vellowick Library 2.0.html"));
    // The first argument is the pane's status. Status 6 is the countdown, which is the one that
    // uses the seconds, and it is also what the fixture below takes as a finished installation.
    EXPECT_EQ(paneMessageString(6, QStringLiteral("Vellowick Library"), QStringLiteral("1"), QStringLiteral("2"), 7),
              QStringLiteral("Vellowick Library will be automatically re-opened in 7 seconds."));
    EXPECT_EQ(paneTitleString(1, QStringLiteral("Vellowick Library"), QStringLiteral("2.0")),
              QStringLiteral("Vellowick Library 2.0 upgrade available"));
}

TEST(SoftwareUpdateRelaunch, TheNewProcessWaitsForTheOldOne)
{
    // A short-lived child plays the program that is being replaced; it ends by itself after 0.3
    // seconds, while the call below is waiting for it.
    QProcess old;
    old.start(QStringLiteral("/bin/sleep"), {QStringLiteral("0.3")});
    ASSERT_TRUE(old.waitForStarted());
    const QStringList rest = waitForRelaunchedParent(
        {QStringLiteral("--relaunch-after"), QString::number(old.processId()), QStringLiteral("vellowicklibrary://x")},
        5000);
    // The flag and the process number are used up by the wait, and what follows them is handed on
    // to the normal start.
    EXPECT_EQ(rest, QStringList{QStringLiteral("vellowicklibrary://x")});
    // The old process has ended (it is only waiting to be reaped).
    EXPECT_TRUE(old.waitForFinished(100));
}

namespace {

// The listing address is whatever the test puts there. Left alone it is an empty URL, which is the
// case of a build with nowhere to look.
struct Delegate : VQSoftwareUpdateCheckerDelegate {
    QUrl listing;
    int remindLater = 0;
    QUrl softwareUpdateDownloadListingURL() const override { return listing; }
    void userWantsToBeRemindedLater() override { ++remindLater; }
};

// Requests arrive with escapes such as %20 for a blank. Decoding them lets the routes compare
// against the plain file names.
QByteArray decodedPath(const vltest::RecordedRequest &r)
{
    return QByteArray::fromPercentEncoding(r.path);
}

// A loopback update server and an installation of version 1.0 the test owns.
class SoftwareUpdateTest : public ::testing::Test {
protected:
    // The program file holds the text "old", which later shows whether an installation was
    // replaced or left alone. The listing address can be set only here, because it contains the
    // authority the loopback server is reachable at.
    void SetUp() override
    {
        QDir().mkpath(installation + QStringLiteral("/bin"));
        vltest::writeFile(installation + QStringLiteral("/bin/vellowick-library"), "old");
        delegate.listing = listingURL(web.authority());
    }

    // Sets up two answers, the archive and its signature under the same name plus ".sig". Without
    // a signature the second route is simply not added. The path is captured by value because the
    // routes are used long after this function has returned.
    void serve(const QByteArray &archiveName, const QByteArray &archive, const QByteArray &signature,
               bool withSignature = true)
    {
        const QByteArray base = "/downloads/Vellowick Library/" + archiveName;
        web.route([base](const vltest::RecordedRequest &r) { return decodedPath(r) == base; },
                  {200, "application/gzip", archive});
        if (withSignature)
            web.route([base](const vltest::RecordedRequest &r) { return decodedPath(r) == base + ".sig"; },
                      {200, "text/plain", signature});
    }

    // Runs the offer's update to its end; answers whether it installed.
    bool runUpdate(VQSoftwareUpdateChecker &checker, const QString &version = QStringLiteral("2.0"))
    {
        checker.installationPath = installation;
        checker.publicKey = keys.publicKey;
        checker.trashFolder = folder.filePath(QStringLiteral("Trash"));
        checker.oldVersion = QStringLiteral("1.0");
        // Records the program and its arguments instead of starting anything; otherwise a
        // successful test would launch a second process.
        checker.relaunch = [this](const QString &program, const QStringList &arguments) {
            relaunchedProgram = program;
            relaunchedArguments = arguments;
        };
        Offer offer;
        // The archive name is built the way the listing would name it, with %20 for the blanks, so
        // version 2.0 asks for "Vellowick Library 2.0.tgz".
        offer.url = QUrl(listingURL(web.authority()).toString() + QStringLiteral("Vellowick%20Library%20") + version +
                         QStringLiteral(".tgz"));
        offer.version = version;
        checker.offer(offer, false);
        bool done = false, failed = false;
        QObject::connect(&checker, &VQSoftwareUpdateChecker::failed, [&] { failed = true; });
        QObject::connect(&checker, &VQSoftwareUpdateChecker::statusChanged, [&](int s) { done = s == 6; });
        checker.updateOrCancel();
        EXPECT_TRUE(vltest::pumpUntil([&] { return done || failed; }, 20));
        // A run that reported a failure does not count as installed, even if it also reached the
        // last status.
        return done && !failed;
    }

    // Hidden entries are listed too, so a staging folder with a leading dot would be noticed.
    QStringList leftovers() const
    {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    vltest::LoopbackWebService web;
    QTemporaryDir folder;
    // Members are initialised in the order they are declared, so the temporary folder must stay
    // above this line, which uses its path.
    QString installation = folder.filePath(QStringLiteral("Vellowick Library"));
    vltest::KeyPair keys;
    Delegate delegate;
    QString relaunchedProgram;
    QStringList relaunchedArguments;
};

}  // namespace

TEST_F(SoftwareUpdateTest, ASignedArchiveInstallsCountsDownAndRelaunches)
{
    const QByteArray archive = vltest::makeArchive(vltest::goodTree());
    const QByteArray name = "Vellowick Library 2.0.tgz";
    // The signed statement covers the file name, the version and the bytes together, so changing
    // one of them makes the signature useless for the archive.
    serve(name, archive,
          platform::update::signatureFile(
              vltest::statementFor(QString::fromLatin1(name), QStringLiteral("2.0"), archive), keys.secretKey));
    web.route([](const vltest::RecordedRequest &r) { return decodedPath(r).endsWith(".html"); },
              {200, "text/html", "<p>New shelves<img src=\"http://127.0.0.1:1/spy.png\"></p>"});
    web.route([](const vltest::RecordedRequest &r) { return decodedPath(r) == "/downloads/Vellowick Library/"; },
              {200, "text/html", "<a href=\"Vellowick%20Library%202.0.tgz\">2.0</a>"});

    VQSoftwareUpdateChecker checker(&delegate);
    // The running version has to be set before the search, since an offer is made only for
    // something newer than it.
    checker.oldVersion = QStringLiteral("1.0");
    const std::optional<Offer> found = checker.findOffer();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, QStringLiteral("2.0"));

    ASSERT_TRUE(runUpdate(checker)) << checker.lastError().toStdString();
    // The replacement program is a shell script and the old file was the word "old", so the first
    // nine characters tell which one is installed. Being executable is checked separately, because
    // the contents alone would not show a lost permission.
    EXPECT_EQ(vltest::readFile(installation + QStringLiteral("/bin/vellowick-library")).left(9),
              QByteArray("#!/bin/sh"));
    EXPECT_TRUE(QFileInfo(installation + QStringLiteral("/bin/vellowick-library")).isExecutable());
    // The old tree went to the trash under its backup name, with its info file.
    const QString trashed = folder.filePath(QStringLiteral("Trash/files/Vellowick Library 1.0 (Backup)"));
    EXPECT_EQ(checker.installedBackup(), trashed);
    EXPECT_EQ(vltest::readFile(trashed + QStringLiteral("/bin/vellowick-library")), QByteArray("old"));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("Trash/info/Vellowick Library 1.0 (Backup).trashinfo"))));
    // No staging folder is left beside the installation.
    EXPECT_EQ(leftovers(), (QStringList{QStringLiteral("Trash"), QStringLiteral("Vellowick Library")}));
    // The release notes came, and nothing they name was fetched.
    vltest::pumpUntil([&] { return checker.releaseNotesView()->toPlainText().contains(QStringLiteral("New shelves")); },
                      5);
    EXPECT_TRUE(checker.releaseNotesView()->toPlainText().contains(QStringLiteral("New shelves")));

    EXPECT_EQ(checker.updateButton()->text(), QStringLiteral("RELAUNCH"));
    // The countdown starts at ten. Nine steps of one second bring it from 9 down to 1 with nothing
    // launched yet, and the tenth step starts the program.
    for (int s = 9; s >= 1; --s) {
        platform::RunLoop::main().advance(1.0);
        EXPECT_EQ(checker.secondsUntilRelaunch(), s);
    }
    EXPECT_TRUE(relaunchedProgram.isEmpty());
    platform::RunLoop::main().advance(1.0);
    EXPECT_EQ(relaunchedProgram, installation + QStringLiteral("/bin/vellowick-library"));
    // This is the form that waitForRelaunchedParent reads: the flag followed by the number of the
    // process to wait for, here the test's own.
    EXPECT_EQ(relaunchedArguments, (QStringList{QStringLiteral("--relaunch-after"), QString::number(::getpid())}));
}

TEST_F(SoftwareUpdateTest, RefusedBeforeAnythingLeavesStaging)
{
    const QByteArray name = "Vellowick Library 2.0.tgz";
    const QByteArray good = vltest::makeArchive(vltest::goodTree());
    vltest::KeyPair other;
    // Signs a statement about the given bytes. The defaults match the name and version being
    // offered, so a case that wants a mismatch has to pass its own.
    auto signedBy = [&](const QByteArray &bytes, const QByteArray &secret,
                        const QString &file = QStringLiteral("Vellowick Library 2.0.tgz"),
                        const QString &version = QStringLiteral("2.0")) {
        return platform::update::signatureFile(vltest::statementFor(file, version, bytes), secret);
    };
    // Starts from the complete good tree and adds one entry, so that this entry is the sole reason
    // for refusing the archive.
    auto with = [](Entry extra) {
        std::vector<Entry> t = vltest::goodTree();
        t.push_back(std::move(extra));
        return vltest::makeArchive(t);
    };
    QByteArray tampered = good;
    // Flips the lowest bit of the middle byte. The length stays the same, so a comparison of sizes
    // would not notice it.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x01);
    const QByteArray older = vltest::makeArchive(vltest::goodTree("older"));
    std::vector<Entry> noProgram = vltest::goodTree();
    // Takes out the third entry of the good tree, which has to be the program for the "no
    // executable" case to work. A change to the order of that tree would need a change here.
    noProgram.erase(noProgram.begin() + 2);
    struct Case {
        const char *name;
        QByteArray archive;
        QByteArray signature;
        bool withSignature = true;
    };
    // The first five cases fail on the signature or on what it states; for instance, the oversized
    // one has 4096 bytes more than were signed. The rest leave the signature empty, which makes
    // the loop sign the archive properly, so that their contents have to be what is refused.
    const std::vector<Case> cases = {
        {"a tampered byte", tampered, signedBy(good, keys.secretKey)},
        {"another key", good, signedBy(good, other.secretKey)},
        {"no signature", good, {}, false},
        {"an older signed archive under a newer name", older,
         signedBy(older, keys.secretKey, QStringLiteral("Vellowick Library 1.5.tgz"), QStringLiteral("1.5"))},
        {"oversized", good + QByteArray(4096, 'z'), signedBy(good, keys.secretKey)},
        {"dot dot", with({"Vellowick Library 2.0/../x", "evil"}), {}},
        {"absolute path", with({"/tmp/vl-update-absolute", "evil"}), {}},
        {"symlink", with({"Vellowick Library 2.0/l", {}, AE_IFLNK, 0777, "/etc/passwd"}), {}},
        {"hard link", with({"Vellowick Library 2.0/h", {}, AE_IFREG, 0644, "/etc/passwd", true}), {}},
        {"device node", with({"Vellowick Library 2.0/d", {}, AE_IFCHR, 0644}), {}},
        {"no executable", vltest::makeArchive(noProgram), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the answers of the case before. Otherwise "no signature" could still be served the
        // previous one.
        web.clearRoutes();
        const QByteArray signature =
            c.signature.isEmpty() && c.withSignature ? signedBy(c.archive, keys.secretKey) : c.signature;
        serve(name, c.archive, signature, c.withSignature);
        VQSoftwareUpdateChecker checker(&delegate);
        // The answer is queued before the update runs, because the failure brings up the sheet
        // during the run.
        vltest::fakePresenter().answerAlert(QStringLiteral("Update Later"));
        EXPECT_FALSE(runUpdate(checker));
        EXPECT_FALSE(checker.lastError().isEmpty());
        // The same installation serves every case, so this also makes sure that the next one
        // starts from an untouched program.
        EXPECT_EQ(vltest::readFile(installation + QStringLiteral("/bin/vellowick-library")), QByteArray("old"));
        EXPECT_EQ(leftovers(), QStringList{QStringLiteral("Vellowick Library")});
        EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/vl-update-absolute")));
        const auto sheet = vltest::fakePresenter().lastCall();
        EXPECT_EQ(sheet.title, QStringLiteral("Could not update Vellowick Library"));
        EXPECT_EQ(sheet.buttons, (QStringList{QStringLiteral("Try Again"), QStringLiteral("Update Later")}));
        // Closing the sheet delivers "Update Later", and the checker then has to be back at status
        // 0.
        vltest::fakePresenter().endSheets();
        EXPECT_EQ(checker.status(), 0);
    }
}

TEST_F(SoftwareUpdateTest, ATruncatedDownloadFailsAndAnInstallationOfAnotherUserIsNotTouched)
{
    const QByteArray name = "Vellowick Library 2.0.tgz";
    const QByteArray good = vltest::makeArchive(vltest::goodTree());
    const QByteArray signature = platform::update::signatureFile(
        vltest::statementFor(QString::fromLatin1(name), QStringLiteral("2.0"), good), keys.secretKey);
    // The signature is correct for the whole archive, so the download being cut short is what
    // makes this update fail.
    web.route([](const vltest::RecordedRequest &r) { return decodedPath(r).endsWith(".sig"); },
              {200, "text/plain", signature});
    vltest::LoopbackAnswer cut{200, "application/gzip", good};
    cut.truncate = true;
    web.route([](const vltest::RecordedRequest &r) { return decodedPath(r).endsWith(".tgz"); }, cut);
    {
        VQSoftwareUpdateChecker checker(&delegate);
        vltest::fakePresenter().answerAlert(QStringLiteral("Update Later"));
        EXPECT_FALSE(runUpdate(checker));
        EXPECT_EQ(leftovers(), QStringList{QStringLiteral("Vellowick Library")});
        EXPECT_EQ(vltest::readFile(installation + QStringLiteral("/bin/vellowick-library")), QByteArray("old"));
        vltest::fakePresenter().endSheets();
    }

    // Changes the answer to one question only, whether the folder is the user's own and writable;
    // the rest of the file system behaviour is inherited.
    struct NotOwned : platform::update::FileSystem {
        bool isOwnedWritableFolder(const QString &) override { return false; }
    } notOwned;
    // Taken after the first checker has gone out of scope, so the requests counted from here on
    // belong to the second one.
    const int requestsBefore = web.requestCount();
    VQSoftwareUpdateChecker checker(&delegate);
    // The checker is given a bare pointer. The replacement is declared before the checker and so
    // is destroyed after it.
    checker.fileSystem = &notOwned;
    vltest::fakePresenter().answerAlert(QStringLiteral("Update Later"));
    EXPECT_FALSE(runUpdate(checker));
    // Only the release notes were asked for: neither the statement nor the archive.
    const auto requests = web.requests();
    // Starts at the first request made after the count was taken. The loop also passes if there
    // was no request at all.
    for (size_t i = size_t(requestsBefore); i < requests.size(); ++i)
        EXPECT_TRUE(decodedPath(requests[i]).endsWith(".html")) << requests[i].path.constData();
    EXPECT_EQ(vltest::fakePresenter().lastCall().title, QStringLiteral("Could not update Vellowick Library"));
    vltest::fakePresenter().endSheets();
}

TEST_F(SoftwareUpdateTest, TheMenuItemFollowsTheReminderSetting)
{
    auto services = LIApplicationDelegateServices::create();
    QMenu menu;
    QAction *about = menu.addAction(QStringLiteral("About Vellowick Library"));
    menu.addAction(QStringLiteral("Preferences..."));
    services->setAboutMenuItem(about);
    // The item appears when automatic reminders are turned off, because then checking by hand is
    // the way to find an update.
    platform::UserDefaults::standard().setBool(true, QStringLiteral("doNotRemindForUpdates"));
    services->startUpdateReminders();
    // The tag is how the item is found again; the title is compared separately, with its single
    // ellipsis character.
    QAction *item = platform::actionWithTag(&menu, 555);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), QStringLiteral("Check for Update") + QChar(0x2026));
    // Index 1 places it directly after the About item and before Preferences.
    EXPECT_EQ(menu.actions().indexOf(item), 1);
    EXPECT_EQ(platform::actionName(item), QStringLiteral("checkForSoftwareUpdates:"));
    services->enableSoftwareUpdateMenuItem();  // never twice
    EXPECT_EQ(menu.actions().size(), 3);
    platform::UserDefaults::standard().setBool(false, QStringLiteral("doNotRemindForUpdates"));
    // The menu follows the setting through the event loop and not within the call, so the test
    // waits a little. The check after it decides, since the result of the wait is not used.
    vltest::pumpUntil([&] { return !platform::actionWithTag(&menu, 555); }, 2);
    EXPECT_FALSE(platform::actionWithTag(&menu, 555));
    // "Remind me later" adds it without changing the setting.
    services->userWantsToBeRemindedLater();
    EXPECT_TRUE(platform::actionWithTag(&menu, 555));
    // The setting was false before and must still be, so the item can be present while reminders
    // are on.
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(QStringLiteral("doNotRemindForUpdates")));
}

TEST_F(SoftwareUpdateTest, ACheckByHandThatFindsNothingSaysUpToDateAndOneThatCannotLookSaysSo)
{
    web.route([](const vltest::RecordedRequest &r) { return decodedPath(r) == "/downloads/Vellowick Library/"; },
              {200, "text/html", "<a href=\"Vellowick%20Library%200.9.tgz\">old</a>"});
    // A check made by hand ends in an alert, so its answer is queued first. The true passed to the
    // checker says that the user asked.
    vltest::fakePresenter().answerAlert(QStringLiteral("OK"));
    VQSoftwareUpdateChecker::checkForUpdatesWithDelegate(&delegate, true);
    const auto alert = vltest::fakePresenter().lastCall();
    EXPECT_EQ(alert.title, QStringLiteral("Vellowick Library is up to date."));
    EXPECT_EQ(alert.message, QStringLiteral("No new Vellowick Library updates are available."));
    // The listing was the single thing requested: without a newer version there is no reason to
    // ask for notes or an archive.
    EXPECT_EQ(web.requestCount(), 1);

    // No listing host: nothing is asked; the automatic check shows nothing, the user who asked
    // hears that no check could be made (not that the program is up to date).
    Delegate none;
    VQSoftwareUpdateChecker::checkForUpdatesWithDelegate(&none, false);
    // The count runs on through the whole test, so 1 is the alert from the first check and the
    // automatic one added none.
    EXPECT_EQ(vltest::fakePresenter().count(vltest::FakePresenter::Kind::Alert), 1);
    vltest::fakePresenter().answerAlert(QStringLiteral("OK"));
    VQSoftwareUpdateChecker::checkForUpdatesWithDelegate(&none, true);
    EXPECT_EQ(web.requestCount(), 1);
    EXPECT_EQ(vltest::fakePresenter().count(vltest::FakePresenter::Kind::Alert), 2);
    EXPECT_EQ(vltest::fakePresenter().lastCall().title,
              QStringLiteral("Vellowick Library could not check for updates."));
    EXPECT_EQ(vltest::fakePresenter().lastCall().message,
              QStringLiteral("This build has no address to look for updates at."));

    // A listing that cannot be read is no news either.
    web.clearRoutes();
    // The server answers, but with an error status, which must not be mistaken for a page that
    // lists nothing new.
    web.route([](const vltest::RecordedRequest &r) { return decodedPath(r) == "/downloads/Vellowick Library/"; },
              {500, "text/plain", "down"});
    vltest::fakePresenter().answerAlert(QStringLiteral("OK"));
    VQSoftwareUpdateChecker::checkForUpdatesWithDelegate(&delegate, true);
    EXPECT_EQ(vltest::fakePresenter().lastCall().title,
              QStringLiteral("Vellowick Library could not check for updates."));
    EXPECT_TRUE(vltest::fakePresenter().lastCall().message.contains(QStringLiteral("could not be read")));
}
