// GLib's headers use the names Qt defines as keywords: they come first.
#include "support/MimeParsing.h"

#include "shell/LIApplication.h"
#include "shell/LIBugReport.h"
#include "shell/LIExceptionHandler.h"
#include "shell/VQBugReportWindowController.h"

#include "lookup/LIAmazonMediaServer.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "platform/appkit/ActionDispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/MailDelivery.h"
#include "support/FakePresenter.h"
#include "support/FakeWorkspace.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using platform::Value;

namespace {

// A missing file and an empty one both give an empty array, so tests that need the content check
// for emptiness first.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A function the report's stack must name (kept out of line so it has its own frame).
[[gnu::noinline]] void throwFromTheLibraryShelfSlot()
{
    throw platform::Exception(QStringLiteral("NSInvalidArgumentException"), QStringLiteral("100% broken shelf"));
}

// Holds the application and swaps the process-wide hooks for one test. The hooks are static, so
// whatever a test changes there would leak into the next one without TearDown.
class BugReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = LIApplication::create();
        LIExceptionHandler::install();
        savedTerminate = LIExceptionHandler::terminate();
        // Counts the quits instead of ending the test program. Control therefore returns to the
        // handler's caller, which the real hook need not allow.
        LIExceptionHandler::terminate() = [this] { ++terminations; };
        savedExit = VQBugReportWindowController::exitAfterFatalReport();
    }
    void TearDown() override
    {
        // The counting lambda holds this, so it has to be gone before the fixture is destroyed.
        LIExceptionHandler::terminate() = savedTerminate;
        VQBugReportWindowController::exitAfterFatalReport() = savedExit;
        // The shared pointer is a raw one to a controller owned by the test body, which is already
        // destroyed at this point.
        VQBugReportWindowController::setShared(nullptr);
        platform::setUncaughtExceptionHandler({});
        LILibrary::setFatalErrorQuery({});
        app.reset();
    }

    // The caller owns the controller, while the shared slot keeps only its address. The identities
    // are copied into the provider, which gives the same list at each call. The default empty list
    // stands for a user without a mail account.
    std::unique_ptr<VQBugReportWindowController> makeController(std::vector<VQMailIdentity> identities = {})
    {
        auto c = std::make_unique<VQBugReportWindowController>([identities] { return identities; });
        VQBugReportWindowController::setShared(c.get());
        return c;
    }

    std::shared_ptr<LIApplication> app;
    int terminations = 0;
    std::function<void()> savedTerminate, savedExit;
};

}  // namespace

// Pins the exact wording of the report's header and subject, with values on both sides of each
// change of unit.
TEST(BugReportTexts, HeaderDescriptions)
{
    struct Memory {
        std::uint64_t megabytes;
        const char *text;
    };
    // Gigabytes are megabytes divided by 1024 and are not rounded: 1536 / 1024 = 1.5 and 1000 /
    // 1024 = 0.9765625. So 1000 already counts as gigabytes, while 512 stays in megabytes.
    for (const Memory &m :
         {Memory{1536, "1.5 GB"}, Memory{1000, "0.9765625 GB"}, Memory{512, "512 MB"}, Memory{2048, "2 GB"}}) {
        EXPECT_EQ(bugreport::memorySizeDescription(m.megabytes), QString::fromLatin1(m.text));
    }
    struct Cpu {
        int count;
        int mhz;
        const char *text;
    };
    // Clock speeds are rounded to a tenth of a gigahertz: 1999 gives 2 and 999 gives 1, while 800
    // stays in megahertz. "Dual" appears for two processors, but four get no prefix.
    for (const Cpu &c : {Cpu{2, 1999, "Dual 2 GHz Model X"}, Cpu{1, 999, "1 GHz Model X"},
                         Cpu{4, 2400, "2.4 GHz Model X"}, Cpu{2, 800, "Dual 800 MHz Model X"}}) {
        EXPECT_EQ(bugreport::processorDescription(c.count, c.mhz, QStringLiteral("Model X")),
                  QString::fromLatin1(c.text));
    }
    // The type is put in capitals, and an empty title becomes "No Subject".
    EXPECT_EQ(bugreport::subject(QStringLiteral("1.0"), QStringLiteral("Application Crash"), QString()),
              QStringLiteral("1.0 - APPLICATION CRASH: No Subject"));
    // The rule is 50 dashes long, and an empty line parts it from what the user writes.
    EXPECT_EQ(
        bugreport::reportHeader(QStringLiteral("1.0"), QStringLiteral("OS"), QStringLiteral("P"), QStringLiteral("M")),
        QStringLiteral("Library Version: 1.0\nOS Version: OS\nProcessor: P\nMemory: M\n") + QString(50, u'-') +
            QStringLiteral("\n\n"));
}

TEST(BugReportTexts, MailtoEscapesEverythingButUnreservedCharacters)
{
    const QString subject = QStringLiteral("1.0 - BUG: a & b?");
    const QString body = QStringLiteral("line one\nline two & more?\r\n100% = done #x");
    const QByteArray text = bugreport::mailtoText(QStringLiteral("bugs@vellowick.example"), subject, body);
    const QByteArray query = text.mid(text.indexOf('?') + 1);
    ASSERT_TRUE(text.startsWith("mailto:bugs@vellowick.example?subject="));
    // Both texts contain an ampersand, so exactly two fields come out only when those are escaped.
    const QList<QByteArray> fields = query.split('&');
    ASSERT_EQ(fields.size(), 2);
    for (const QByteArray &field : fields) {
        const QByteArray value = field.mid(field.indexOf('=') + 1);
        for (char bad : {' ', '\r', '\n', '&', '?', '#'})
            EXPECT_FALSE(value.contains(bad)) << value.constData();
    }
    // mid(5) drops "body=". The lone line feed in the input comes back as CR LF, and the pair that
    // was already there is not doubled.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(fields[1].mid(5))),
              QStringLiteral("line one\r\nline two & more?\r\n100% = done #x"));
    EXPECT_TRUE(fields[1].contains("%0D%0A"));
}

// Follows one exception all the way: guarded catches it, the alert asks, the window opens with the
// report filled in, and the library on disk stays as it was.
TEST_F(BugReportTest, AThrowingSlotShowsTheAlertAndTheProgramRunsOnWithoutSaving)
{
    auto controller = makeController();
    QTemporaryDir folder;
    auto library = LILibrary::initFromPath(folder.path(), nullptr);
    library->addItemsFromArray({std::make_shared<LIBook>()});
    // This save has to succeed, or the refusal checked later would prove nothing about the
    // exception.
    ASSERT_TRUE(library->writeData());
    const QStringList written = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_FALSE(written.isEmpty());
    const QString libraryFile = QDir(folder.path()).filePath(written.front());
    // Taken before the exception, as the reference for the comparison at the end.
    const QByteArray before = fileBytes(libraryFile);

    // The answer is queued first because the alert is shown and answered inside the guarded call.
    vltest::fakePresenter().answerAlert(QStringLiteral("Submit Report..."));
    // guarded returns false when the function threw.
    EXPECT_FALSE(platform::guarded([] { throwFromTheLibraryShelfSlot(); }));

    const auto alert = vltest::fakePresenter().lastCall();
    EXPECT_EQ(alert.title, QStringLiteral("Program Bug Discovered"));
    // The percent sign in the reason must come through as plain text; used as a format string, "%
    // b" would be read as a conversion.
    EXPECT_EQ(alert.message, QStringLiteral("<<100% broken shelf>>\n\nWould you like to submit a bug report?\n"));
    EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Submit Report..."), QStringLiteral("Quit")}));
    EXPECT_TRUE(app->hasEncounteredFatalError);
    // The flag is set only while an exception is being handled. Left on, it would make the next
    // exception look like one raised during the alert.
    EXPECT_FALSE(app->handlingExceptionAlready);
    EXPECT_TRUE(app->bugReportWindowIsUp);
    EXPECT_TRUE(controller->window()->isVisible());
    // Choosing to submit keeps the program running, so the quit hook has not been called.
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(controller->titleField()->text(), QStringLiteral("Exception thrown: NSInvalidArgumentException"));
    EXPECT_EQ(controller->bugTypePopUp()->currentData().toString(), QStringLiteral("Application Crash"));
    const QString report = controller->bugReportTextView()->toPlainText();
    EXPECT_TRUE(report.contains(QStringLiteral("NSInvalidArgumentException - 100% broken shelf")));
    EXPECT_TRUE(report.contains(QStringLiteral("throwFromTheLibraryShelfSlot"))) << report.toStdString();
    // Stack lines name modules by file name only.
    const QString stack = report.mid(report.indexOf(QStringLiteral("STACK:\n")));
    EXPECT_FALSE(stack.contains(u'/')) << stack.toStdString();
    EXPECT_TRUE(stack.contains(QStringLiteral(": test_shell "))) << stack.toStdString();

    // The library refuses every later save: the change's timed saves write nothing.
    library->addItemsFromArray({std::make_shared<LIBook>()});
    platform::RunLoop::main().advance(90.0);
    platform::RunLoop::main().advance(420.0);
    // A direct save is refused as well as the timed ones, and the bytes on disk are still those
    // from before the exception.
    EXPECT_FALSE(library->writeData());
    EXPECT_EQ(fileBytes(libraryFile), before);

    // Closing the window lowers the flag.
    controller->window()->close();
    EXPECT_FALSE(app->bugReportWindowIsUp);
}

// Two ways to end the program from the alert: the user's Quit, and a further exception raised
// while the alert is up.
TEST_F(BugReportTest, QuitAndASecondExceptionWhileTheAlertIsUpEndTheProgram)
{
    auto controller = makeController();
    vltest::fakePresenter().answerAlert(QStringLiteral("Quit"));
    platform::guarded([] { throwFromTheLibraryShelfSlot(); });
    // The quit goes through the hook exactly once, and no report window is opened.
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(app->bugReportWindowIsUp);

    // The callback runs while the alert is up, so the second exception arrives during the handling
    // of the first. It ends the program instead of putting up another alert.
    vltest::fakePresenter().answerAlert(QStringLiteral("Submit Report..."), false, [] {
        platform::guarded([] { throw platform::Exception(QStringLiteral("Second"), QStringLiteral("again")); });
    });
    platform::guarded([] { throwFromTheLibraryShelfSlot(); });
    // One quit comes from the first half and one from the nested exception. The "Submit Report..."
    // answer adds none.
    EXPECT_EQ(terminations, 2);
    // One alert for each outer exception; the nested one showed none.
    EXPECT_EQ(vltest::fakePresenter().count(vltest::FakePresenter::Kind::Alert), 2);
}

// An exception with this name passes through guarded without an alert, a report window or the
// fatal flag.
TEST_F(BugReportTest, AnAccessibilityExceptionIsIgnored)
{
    auto controller = makeController();
    platform::guarded(
        [] { throw platform::Exception(LIExceptionHandler::AccessibilityException, QStringLiteral("x")); });
    EXPECT_FALSE(app->hasEncounteredFatalError);
    EXPECT_EQ(vltest::fakePresenter().count(vltest::FakePresenter::Kind::Alert), 0);
    EXPECT_FALSE(app->bugReportWindowIsUp);
}

// The crash happens in a child process, and the parent then plays the next start: it reads the log
// the child left, offers it once and finds nothing to offer the second time.
TEST_F(BugReportTest, ACrashLeavesALogOfferedAtTheNextStartOnce)
{
    // In this style the child starts the test program afresh and runs this test up to the death
    // statement, SetUp included, rather than going on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Death by the signal itself shows that the handler writes its log and still lets the process
    // die of SIGSEGV, instead of exiting normally.
    EXPECT_EXIT(
        {
            bugreport::installCrashLogHandlers();
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const QString log = bugreport::readCrashLog();
    ASSERT_TRUE(log.startsWith(QStringLiteral("Vellowick Library crashed with signal 11\n"))) << log.toStdString();
    // Neither the group nor others may read the log.
    EXPECT_EQ(QFileInfo(bugreport::crashLogPath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    {
        auto controller = makeController();
        // Loading the window is what looks for a log and makes the offer.
        controller->windowDidLoad();
        EXPECT_TRUE(app->bugReportWindowIsUp);
        EXPECT_EQ(controller->titleField()->text(), QStringLiteral("Crash when I was <<WHAT I WAS DOING...>>"));
        // The log comes last in the text, after whatever the controller puts in front of it.
        EXPECT_TRUE(controller->bugReportTextView()->toPlainText().endsWith(log));
        controller->window()->close();
    }
    // The log is moved aside under a name ending in a tilde: its content is kept, but the next
    // start no longer finds it.
    EXPECT_FALSE(QFile::exists(bugreport::crashLogPath()));
    EXPECT_EQ(QString::fromUtf8(fileBytes(bugreport::crashLogPath() + u'~')), log);

    // A second controller stands for the following start. The flag was lowered when the first
    // window closed, so a raised one here could only come from a new offer.
    auto again = makeController();
    again->windowDidLoad();
    EXPECT_FALSE(app->bugReportWindowIsUp);
    EXPECT_TRUE(again->titleField()->text().isEmpty());
}

TEST_F(BugReportTest, AnEmptyCrashLogIsNotOffered)
{
    // QFile does not create missing folders, and opening the log below would fail without this
    // one.
    QDir().mkpath(QFileInfo(bugreport::crashLogPath()).absolutePath());
    // Opening for writing creates the file, and the temporary closes it at once with no bytes in
    // it.
    QFile(bugreport::crashLogPath()).open(QIODevice::WriteOnly);
    auto controller = makeController();
    controller->windowDidLoad();
    EXPECT_FALSE(app->bugReportWindowIsUp);
}

// The log is written by hand here, which gives the same offer as a real crash without a child
// process.
TEST_F(BugReportTest, TheMenusCloseClosesTheWindowAndEndsTheOffer)
{
    QDir().mkpath(QFileInfo(bugreport::crashLogPath()).absolutePath());
    QFile log(bugreport::crashLogPath());
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("Vellowick Library crashed with signal 11\n");
    // Closing flushes the text, so that the controller reads a complete log.
    log.close();
    auto controller = makeController();
    controller->windowDidLoad();
    ASSERT_TRUE(app->bugReportWindowIsUp);
    QWidget *window = controller->window();
    ASSERT_TRUE(window && window->isVisible());
    // The action below is sent without naming a window and depends on the key window. The window
    // is therefore activated by hand, and the assertion stops the test early if that did not take
    // effect.
    QApplication::setActiveWindow(window);
    controller->titleField()->setFocus();
    ASSERT_EQ(platform::Dispatcher::keyWindow(), window);
    // File, Close (Ctrl+W) from the key window, as the menu bar sends it.
    EXPECT_TRUE(platform::Dispatcher::shared().send(QStringLiteral("performClose:"), nullptr));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(app->bugReportWindowIsUp);
    EXPECT_FALSE(QFile::exists(bugreport::crashLogPath())) << "the offer is not made again";
}

namespace {

// The parts of a mail the tests look at. The parsed flag tells a mail that could not be read from
// one whose fields are empty.
struct ParsedReport {
    bool parsed = false;
    QString from, to, subject, body, attachmentType, attachmentName;
    QByteArray attachment;
};

// Reads a single-part mail or the direct children of a multipart one. A part with a file name is
// the attachment and one without is the body; if there were several of a kind, the last would win.
ParsedReport parseMail(const QByteArray &bytes)
{
    ParsedReport out;
    GMimeMessage *message = vltest::parseMimeMessage(bytes);
    if (!message)
        return out;
    out.parsed = true;
    auto list = [](InternetAddressList *l) {
        // A header that is absent gives a null list, which becomes an empty string.
        return l ? QString::fromUtf8(internet_address_list_to_string(l, nullptr, FALSE)) : QString();
    };
    out.from = list(g_mime_message_get_from(message));
    out.to = list(g_mime_message_get_to(message));
    out.subject = QString::fromUtf8(g_mime_message_get_subject(message));
    GMimeObject *root = g_mime_message_get_mime_part(message);
    if (GMIME_IS_MULTIPART(root)) {
        GMimeMultipart *multi = GMIME_MULTIPART(root);
        for (int i = 0; i < g_mime_multipart_get_count(multi); ++i) {
            GMimeObject *child = g_mime_multipart_get_part(multi, i);
            // Nested multiparts and other containers are passed over, as the casts below are valid
            // only for a plain part.
            if (!GMIME_IS_PART(child))
                continue;
            const char *name = g_mime_part_get_filename(GMIME_PART(child));
            if (!name) {
                out.body = QString::fromUtf8(vltest::mimePartContent(GMIME_PART(child)));
                continue;
            }
            out.attachmentName = QString::fromUtf8(name);
            // GMime allocates this string for the caller, so it is copied into the QString and
            // then freed.
            char *type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(child));
            out.attachmentType = QString::fromUtf8(type);
            g_free(type);
            out.attachment = vltest::mimePartContent(GMIME_PART(child));
        }
    } else if (GMIME_IS_PART(root)) {
        out.body = QString::fromUtf8(vltest::mimePartContent(GMIME_PART(root)));
    }
    // The parts belong to the message and go with it. The texts have been copied into the result
    // by now.
    g_object_unref(message);
    return out;
}

// A sendmail that keeps what it was given.
struct FakeSendmail {
    // Declared first because the initialisers of the two paths below use it. It also removes the
    // script and the mail when it is destroyed.
    QTemporaryDir folder;
    QString script = folder.filePath(QStringLiteral("sendmail"));
    QString output = folder.filePath(QStringLiteral("message.eml"));
    platform::SystemMailDelivery delivery;
    platform::MailDelivery *previous = nullptr;

    FakeSendmail()
    {
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        // The script copies its standard input, which is the whole mail, to the output file. The
        // quotes keep a path with spaces in one piece.
        f.write("#!/bin/sh\ncat > '" + QFile::encodeName(output) + "'\n");
        // The script must be closed before it is run: this flushes it, and Linux refuses to
        // execute a file that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        delivery.sendmailPath = script;
        // With no path to xdg-email, the script above is the route left for the mail.
        delivery.xdgEmailPath.clear();
        // Only the address is handed over, so this object has to outlive each send made through
        // it. The destructor puts back what was installed before.
        previous = platform::MailDelivery::setShared(&delivery);
    }
    ~FakeSendmail() { platform::MailDelivery::setShared(previous); }
};

}  // namespace

// Sends a real exception report through the script and checks the raw mail as well as the parsed
// one.
TEST_F(BugReportTest, SendingMailsTheReportWithItsScreenshotAndNothingSecret)
{
    LIShopSettings settings = LIShopSettings::built();
    // A marker value that is easy to find: it must not turn up anywhere in the mail.
    settings.subscriptionIdentifier = QStringLiteral("SUBSCRIPTION-7f3a9c");
    LIShopSettings::setOverride(settings);
    FakeSendmail sendmail;
    vltest::FakeWorkspace workspace;
    auto controller = makeController({{QStringLiteral("Ann Reader <ann@example.org>"), QStringLiteral("Ann Reader"),
                                       QStringLiteral("ann@example.org")}});
    // With a single identity there is no account to choose, so the pop-up is hidden, while the
    // screenshot can still be offered.
    EXPECT_TRUE(controller->shouldHideMailAccountPopUp());
    EXPECT_FALSE(controller->shouldHideScreenshotCheckbox());

    vltest::fakePresenter().answerAlert(QStringLiteral("Submit Report..."));
    // Handling the exception fills the window with the type and the stack that the mail is checked
    // for below.
    platform::guarded([] { throwFromTheLibraryShelfSlot(); });
    app->setFlag(QStringLiteral("hasEncounteredFatalError"), false);  // send without the fatal exit
    controller->titleField()->setText(QStringLiteral("Shelf broke"));

    // The screenshot needs a library window; the report goes without one when there is none.
    controller->sendScreenshotButton()->setChecked(true);
    controller->sendBugReport();
    // Removed before the assertions, because a failing ASSERT leaves the function at once and the
    // override would stay for later tests.
    LIShopSettings::setOverride(std::nullopt);

    const QByteArray raw = fileBytes(sendmail.output);
    ASSERT_FALSE(raw.isEmpty());
    EXPECT_FALSE(raw.contains("SUBSCRIPTION-7f3a9c"));
    EXPECT_TRUE(raw.contains("\nX-Vellowick-App-Version: 1.0")) << raw.left(600).constData();
    const ParsedReport mail = parseMail(raw);
    ASSERT_TRUE(mail.parsed);
    EXPECT_EQ(mail.to, QStringLiteral("bugs@vellowick.example"));
    EXPECT_TRUE(mail.from.contains(QStringLiteral("ann@example.org")));
    EXPECT_EQ(mail.subject, QStringLiteral("1.0 - APPLICATION CRASH: Shelf broke"));
    // Either line ending is accepted, since mail may carry its text with CR LF.
    EXPECT_TRUE(mail.body.startsWith(QStringLiteral("Library Version: 1.0\nOS Version: ")) ||
                mail.body.startsWith(QStringLiteral("Library Version: 1.0\r\nOS Version: ")))
        << mail.body.toStdString();
    EXPECT_TRUE(mail.body.contains(QStringLiteral("throwFromTheLibraryShelfSlot")));
    // The mail went out through sendmail, so no mailto link was opened beside it.
    EXPECT_TRUE(workspace.opened.isEmpty());
    // Reset afterwards.
    EXPECT_TRUE(controller->titleField()->text().isEmpty());
    EXPECT_FALSE(controller->sendScreenshotButton()->isChecked());
}

TEST_F(BugReportTest, TheScreenshotIsAJpegAttachment)
{
    FakeSendmail sendmail;
    auto controller =
        makeController({{QStringLiteral("Ann"), QStringLiteral("Ann"), QStringLiteral("ann@example.org")}});
    QWidget libraryWindow;
    // The window need not be shown, as grab renders a hidden widget too.
    libraryWindow.resize(200, 120);
    libraryWindow.setStyleSheet(QStringLiteral("background: rgb(200, 30, 30)"));
    controller->setScreenshotWindow(&libraryWindow);
    controller->sendScreenshotButton()->setChecked(true);
    controller->sendBugReport();
    const ParsedReport mail = parseMail(fileBytes(sendmail.output));
    ASSERT_TRUE(mail.parsed);
    EXPECT_EQ(mail.attachmentType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(mail.attachmentName, QStringLiteral("library_screen.jpg"));
    const QImage picture = QImage::fromData(mail.attachment, "JPG");
    ASSERT_FALSE(picture.isNull());
    // Compared with a fresh grab and not with 200 by 120, because a grab is measured in device
    // pixels: at a ratio of 2 it would be 400 by 240.
    EXPECT_EQ(picture.size(), libraryWindow.grab().size());
    EXPECT_TRUE(mail.body.contains(QStringLiteral("EXAMPLE SCREENSHOT")));
}

// Without a mail account there are two fallbacks in turn: a mailto link for the desktop to open
// and, if that fails, a file, the clipboard and an alert naming the file.
TEST_F(BugReportTest, WithoutIdentitiesTheReportGoesToAMailtoAndAFailedOpenSavesIt)
{
    auto controller = makeController();
    EXPECT_TRUE(controller->shouldHideScreenshotCheckbox());
    // isHidden is used because the window has not been shown: isVisible would be false for each
    // child, hidden on purpose or not.
    EXPECT_TRUE(controller->mailAccountPopUp()->isHidden());
    EXPECT_TRUE(controller->sendScreenshotButton()->isHidden());
    controller->bugReportTextView()->setPlainText(QStringLiteral("It broke & then? it broke again\nsecond line"));
    {
        // Records the links opened while it is in scope. Past the closing brace the next send
        // meets no opener.
        vltest::FakeWorkspace workspace;
        controller->sendBugReport();
        ASSERT_EQ(workspace.opened.size(), 1);
        const QUrl url = workspace.opened.front();
        EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
        const QByteArray query = url.toEncoded().mid(url.toEncoded().indexOf('?') + 1);
        // The split has already used up the ampersands, so that character is not among those
        // looked for.
        for (const QByteArray &field : query.split('&'))
            for (char bad : {' ', '\r', '\n', '?'})
                EXPECT_FALSE(field.mid(field.indexOf('=') + 1).contains(bad));
    }

    // No desktop opener at all: the report is kept for the user.
    controller->bugReportTextView()->setPlainText(QStringLiteral("third report"));
    // Queued before the send, which puts up the alert about the saved report.
    vltest::fakePresenter().answerAlert(0);
    controller->sendBugReport();
    const QString saved = controller->lastSavedReportPath();
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_TRUE(saved.startsWith(platform::paths::logsFolder()));
    EXPECT_TRUE(QString::fromUtf8(fileBytes(saved)).contains(QStringLiteral("third report")));
    struct stat st {};
    // The raw mode is read to check all nine permission bits at once: 0600 lets only the owner
    // read and write the report.
    ASSERT_EQ(::stat(QFile::encodeName(saved).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("third report")));
    EXPECT_TRUE(vltest::fakePresenter().lastCall().message.contains(saved));
}

// The child ends with 3 if sendBugReport returns. Status 0 can therefore only come from an exit
// made inside the call.
TEST_F(BugReportTest, SendingAfterAFatalErrorEndsTheProcessWithStatusZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            VQBugReportWindowController::exitAfterFatalReport() = savedExit;
            vltest::FakeWorkspace workspace;
            auto controller = makeController();
            app->setFlag(QStringLiteral("hasEncounteredFatalError"), true);
            controller->sendBugReport();
            ::_exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// Runs the real quit in a child, since it would end the test program's own event loop. The second
// book is an unsaved change, so the save at closing would have something to write if it were not
// refused.
TEST_F(BugReportTest, QuitInAChildEndsTheRunLoopAndTheClosingSaveWritesNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LIExceptionHandler::terminate() = savedTerminate;  // the real quit
            auto controller = makeController();
            QTemporaryDir folder;
            auto library = LILibrary::initFromPath(folder.path(), nullptr);
            library->addItemsFromArray({std::make_shared<LIBook>()});
            library->writeData();
            const QString file = QDir(folder.path()).filePath(QDir(folder.path()).entryList(QDir::Files).value(0));
            const QByteArray before = fileBytes(file);
            library->addItemsFromArray({std::make_shared<LIBook>()});
            vltest::FakePresenter presenter;  // the child's own, scripted
            vltest::ScopedPresenter scoped(presenter);
            presenter.answerAlert(QStringLiteral("Quit"));
            QTimer::singleShot(0, [] { platform::guarded([] { throwFromTheLibraryShelfSlot(); }); });
            const int status = QCoreApplication::exec();
            const bool saved = library->writeDataForClosing();
            // _exit: the child leaves without running the test program's teardown.
            ::_exit(status == 0 && !saved && fileBytes(file) == before && !before.isEmpty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
