/*
 * Builds the bug-report window, fills it from a crash log or an exception, and sends what the user
 * wrote. Visibility runs through the application's flag bugReportWindowIsUp: raising it shows the
 * window through an observer, and closing the window lowers it again. Sending tries mail delivery
 * first, then a mailto address, and at last a saved file with a copy on the clipboard. After that
 * the process ends if a fatal error was met; otherwise the crash log is deleted and the window
 * closes.
 */
#include "shell/VQBugReportWindowController.h"

#include "shell/LIApplication.h"
#include "shell/LIBugReport.h"
#include "shell/LIDocumentController.h"
#include "shell/LibraryDocument.h"

#include "platform/appkit/Presenter.h"
#include "platform/appkit/Sound.h"
#include "platform/appkit/ActionDispatch.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/AddressBook.h"
#include "platform/services/MailDelivery.h"
#include "platform/services/Workspace.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <unistd.h>

using platform::Value;

namespace {

// Not owned: setShared() only stores the pointer, and the controller's destructor clears it if it
// still points there.
VQBugReportWindowController *g_shared = nullptr;

// The pop-up is filled in this order, so an index in the list is also an index in the pop-up. The
// first entry is the one reset() goes back to.
const QStringList kKinds = {QStringLiteral("Bug Report"), VQBugReportWindowController::ApplicationCrashKind,
                            QStringLiteral("Feature Request")};

// The menus' Close (and its key), which reach the key window first, close this window too.
class ClosingTarget : public platform::ActionTarget {
public:
    explicit ClosingTarget(QWidget *window)
    {
        // Going through close() rather than hide() makes the menu's command pass closeEvent(), and
        // so reach the controller.
        addAction(QStringLiteral("performClose:"), [window](QObject *) { window->close(); });
    }
};

// The window tells its controller when it closes.
class BugReportWindow : public QWidget {
public:
    BugReportWindow() { platform::setActionTarget(this, &m_closing); }
    // The destructor's body runs before m_closing is destroyed, so the window gives up its action
    // target while that object still exists.
    ~BugReportWindow() override { platform::setActionTarget(this, nullptr); }

    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Called before the base class handles the event, so the window is still visible while the
        // controller does its closing work.
        if (onClose)
            onClose();
        QWidget::closeEvent(event);
    }

private:
    ClosingTarget m_closing{this};
};

QString versionString()
{
    const QString version = QStringLiteral(VL_VERSION);
    return version.isEmpty() ? QStringLiteral("version unknown") : version;
}

}  // namespace

VQBugReportWindowController::VQBugReportWindowController(std::function<std::vector<VQMailIdentity>()> identities)
{
    // A null function means the system's identities, while a function that returns an empty list
    // turns direct mailing off. The list is read once here and does not follow later changes in
    // the address book.
    m_mailAccounts = identities ? identities() : systemIdentities();
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    if (!m_mailAccounts.empty()) {
        const QString chosen = defaults.objectForKey(SelectedEmailPreference).toString();
        const bool known = std::any_of(m_mailAccounts.begin(), m_mailAccounts.end(),
                                       [&](const VQMailIdentity &i) { return i.title == chosen; });
        // A stored choice that matches no present title gives way to the first identity. This has
        // to come before build(), which reads the preference to select the pop-up's entry.
        if (!known)
            defaults.setObject(Value(m_mailAccounts.front().title), SelectedEmailPreference);
    }
    build();
}

VQBugReportWindowController::~VQBugReportWindowController()
{
    // Another controller may have been made the shared one since; its pointer must stay.
    if (g_shared == this)
        g_shared = nullptr;
    // Deleting the window does not go through BugReportWindow::closeEvent(), so windowWillClose()
    // is not run and the crash log is not moved aside from here.
    delete m_window;
}

VQBugReportWindowController *VQBugReportWindowController::shared()
{
    return g_shared;
}

void VQBugReportWindowController::setShared(VQBugReportWindowController *controller)
{
    g_shared = controller;
}

std::vector<VQMailIdentity> VQBugReportWindowController::systemIdentities()
{
    std::vector<VQMailIdentity> out;
    // Without a sendmail program there is nothing to deliver through, so no identity is offered
    // and sendBugReport() goes straight to the mailto address.
    if (platform::SystemMailDelivery().sendmailPath.isEmpty())
        return out;
    const std::optional<platform::Person> me = platform::AddressBook::shared().me();
    if (!me)
        return out;
    // A card without a name falls back to the name of the user's account, since the name is part
    // of both the title and the sender.
    const QString name = me->fullName.isEmpty() ? platform::accountFullName() : me->fullName;
    for (const QString &address : me->emails) {
        if (platform::mime::isPlainAddress(address))
            out.push_back({name + QStringLiteral(" <") + address + u'>', name, address});
    }
    return out;
}

void VQBugReportWindowController::build()
{
    auto *window = new BugReportWindow;
    window->setObjectName(QStringLiteral("VQBugReportWindow"));
    window->setWindowTitle(platform::localizedString(QStringLiteral("Bug Report")));
    window->onClose = [this] { windowWillClose(); };
    m_window = window;
    m_bugTypePopUp = new QComboBox(window);
    m_bugTypePopUp->setObjectName(QStringLiteral("bugTypePopUp"));
    // The shown text is localized while the item's data keeps the English kind. subject() reads
    // the data, so the subject names the kind in the same words whatever the user's language.
    for (const QString &kind : kKinds)
        m_bugTypePopUp->addItem(platform::localizedString(kind), kind);
    m_titleField = new QLineEdit(window);
    m_titleField->setObjectName(QStringLiteral("titleField"));
    m_bugReportTextView = new QTextEdit(window);
    m_bugReportTextView->setObjectName(QStringLiteral("bugReportTextView"));
    // The report is sent as plain text, so pasted formatting is not taken in to begin with.
    m_bugReportTextView->setAcceptRichText(false);
    m_mailAccountPopUp = new QComboBox(window);
    m_mailAccountPopUp->setObjectName(QStringLiteral("mailAccountPopUp"));
    const QString chosen = platform::UserDefaults::standard().objectForKey(SelectedEmailPreference).toString();
    for (const VQMailIdentity &identity : m_mailAccounts)
        m_mailAccountPopUp->addItem(identity.title);
    // When the stored title is not found, the pop-up stays on its first entry, which Qt selects as
    // soon as one is added.
    if (const int i = m_mailAccountPopUp->findText(chosen); i >= 0)
        m_mailAccountPopUp->setCurrentIndex(i);
    // The activated signal comes only from a choice by the user, so selecting an entry from code
    // does not write the preference.
    QObject::connect(m_mailAccountPopUp, &QComboBox::activated, m_mailAccountPopUp, [this](int index) {
        platform::UserDefaults::standard().setObject(Value(m_mailAccountPopUp->itemText(index)),
                                                     SelectedEmailPreference);
    });
    m_sendScreenshotButton =
        new QCheckBox(platform::localizedString(QStringLiteral("Send screenshot of library window")), window);
    m_sendScreenshotButton->setObjectName(QStringLiteral("sendScreenshotButton"));
    m_sendButton = new QPushButton(platform::localizedString(QStringLiteral("Send")), window);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setDefault(true);
    QObject::connect(m_sendButton, &QPushButton::clicked, m_sendButton, [this] { sendBugReport(); });

    auto *form = new QFormLayout;
    form->addRow(platform::localizedString(QStringLiteral("Kind:")), m_bugTypePopUp);
    form->addRow(platform::localizedString(QStringLiteral("Title:")), m_titleField);
    auto *layout = new QVBoxLayout(window);
    layout->addLayout(form);
    layout->addWidget(m_bugReportTextView, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_mailAccountPopUp);
    bottom->addWidget(m_sendScreenshotButton);
    bottom->addStretch(1);
    bottom->addWidget(m_sendButton);
    layout->addLayout(bottom);
    // An account pop-up is of use only with two or more identities, and the screenshot only with
    // at least one, because it travels as an attachment of a directly delivered message.
    m_mailAccountPopUp->setVisible(!shouldHideMailAccountPopUp());
    m_sendScreenshotButton->setVisible(!shouldHideScreenshotCheckbox());
    window->resize(560, 440);

    // The window is on screen exactly while the application's flag is up.
    if (LIApplication *app = LIApplication::shared()) {
        // The observation is what shows the window; the filling methods below only raise the flag.
        // Without an application object nothing here brings the window up.
        m_upObservation = platform::observe(*app, QStringLiteral("bugReportWindowIsUp"), platform::ObservingOption::New,
                                            [this](const platform::Change &change) {
                                                if (!m_window)
                                                    return;
                                                if (change.newValue.toBool()) {
                                                    m_window->show();
                                                    m_window->raise();
                                                    m_window->activateWindow();
                                                } else if (m_window->isVisible()) {
                                                    m_window->close();
                                                }
                                            });
    }
}

void VQBugReportWindowController::windowDidLoad()
{
    const QString log = bugreport::readCrashLog();
    if (log.isEmpty())
        return;
    if (LIApplication *app = LIApplication::shared())
        app->setFlag(QStringLiteral("bugReportWindowIsUp"), true);
    // The kind is looked up by its English name, which gives index 1, so a translated pop-up makes
    // no difference.
    m_bugTypePopUp->setCurrentIndex(int(kKinds.indexOf(ApplicationCrashKind)));
    m_titleField->setText(bugreport::crashLogReportTitle());
    m_bugReportTextView->setPlainText(bugreport::crashLogReportText(log));
}

void VQBugReportWindowController::showException(const platform::Exception &exception)
{
    // The flag goes up before the fields are filled. Whatever the user had typed in the title and
    // text is replaced by the exception's report.
    if (LIApplication *app = LIApplication::shared())
        app->setFlag(QStringLiteral("bugReportWindowIsUp"), true);
    m_bugTypePopUp->setCurrentIndex(int(kKinds.indexOf(ApplicationCrashKind)));
    m_titleField->setText(bugreport::exceptionReportTitle(exception.name()));
    m_bugReportTextView->setPlainText(bugreport::exceptionReportText(
        exception.name(), exception.reason(), exception.userInfo(), bugreport::symbolicatedStack(exception.stack())));
}

void VQBugReportWindowController::windowWillClose()
{
    // Runs on each close, whether or not a report was sent; after an ordinary send,
    // sendBugReport() has deleted the log already.
    bugreport::rotateCrashLog();
    // Lowering the flag can make the observer in build() call close() on the window that is still
    // closing. Qt returns at once from a close() that is already under way, so this does not go
    // round in a circle.
    if (LIApplication *app = LIApplication::shared())
        app->setFlag(QStringLiteral("bugReportWindowIsUp"), false);
}

QString VQBugReportWindowController::reportText() const
{
    // The header with version, system, processor and memory is added only here, so the user does
    // not see it in the text view.
    return bugreport::reportHeader(versionString(), bugreport::operatingSystemDescription(),
                                   bugreport::processorDescription(), bugreport::memorySizeDescription()) +
        m_bugReportTextView->toPlainText();
}

QString VQBugReportWindowController::subject() const
{
    const QString version =
        LIApplication::shared() ? LIApplication::shared()->versionNumberString() : QStringLiteral(VL_VERSION);
    return bugreport::subject(version, m_bugTypePopUp->currentData().toString(), m_titleField->text());
}

// Returns a reference to one static function, so an assignment to the result replaces what ends
// the process for later calls too.
std::function<void()> &VQBugReportWindowController::exitAfterFatalReport()
{
    static std::function<void()> exit = [] {
        // _exit() runs no exit handlers or static destructors and does not flush stdio, so the
        // open streams are flushed first.
        std::fflush(nullptr);
        ::_exit(0);
    };
    return exit;
}

void VQBugReportWindowController::sendBugReport()
{
    // Text and subject are taken before anything else, as reset() empties the fields further down.
    QString report = reportText();
    const QString subjectText = subject();
    QByteArray screenshot;
    if (!m_mailAccounts.empty() && m_sendScreenshotButton->isChecked()) {
        QWidget *window = m_screenshotWindow;
        if (!window) {
            LIDocumentController *controller = LIDocumentController::shared();
            if (platform::Document *document = controller ? controller->currentOrMostRecentDocument() : nullptr)
                window = document->windowForSheet();
        }
        if (window) {
            QBuffer buffer(&screenshot);
            buffer.open(QIODevice::WriteOnly);
            window->grab().toImage().save(&buffer, "JPG", 60);
            // An empty array means that no picture was produced; then neither the banner nor the
            // attachment is added and the report goes out without it.
            if (!screenshot.isEmpty())
                report += bugreport::screenshotBanner();
        }
    }

    bool sent = false;
    if (!m_mailAccounts.empty()) {
        // The index is held within the list: with two identities, -1 (nothing selected) becomes 0
        // and a 5 would become 1. The list is known not to be empty here.
        const int index = std::max(0, m_mailAccountPopUp->currentIndex());
        const VQMailIdentity &from = m_mailAccounts.at(size_t(std::min<int>(index, int(m_mailAccounts.size()) - 1)));
        platform::MailMessage message;
        message.fromName = from.fullName;
        message.fromAddress = from.address;
        message.toAddress = QStringLiteral(VL_BUGREPORT_ADDRESS);
        message.subject = subjectText;
        message.body = report;
        message.extraHeaders = {{QByteArrayLiteral("X-Vellowick-App-Version"), versionString()}};
        if (!screenshot.isEmpty()) {
            message.attachment = screenshot;
            message.attachmentFileName = QStringLiteral("library_screen.jpg");
            message.attachmentContentType = QStringLiteral("image/jpeg");
        }
        sent = platform::MailDelivery::shared().deliver(message);
        if (sent)
            platform::playSound(QStringLiteral("mailSent"));
    }
    // Reached both without identities and after a refused delivery, so a report is not lost for
    // want of mail.
    if (!sent)
        fallBackToMailto(subjectText, report);

    // Must follow the fallback, because saveAndShowReport() reads the subject from the fields
    // again.
    reset();
    LIApplication *app = LIApplication::shared();
    if (app && app->hasEncounteredFatalError) {
        // The first call fetches the function and the second runs it. The return matters when a
        // replacement comes back instead of ending the process.
        exitAfterFatalReport()();
        return;
    }
    bugreport::deleteCrashLog();
    // Put off to the run loop so that the window does not close inside its own button's click
    // handler. The captured copy of the guarded pointer turns null if the window is deleted before
    // then.
    platform::RunLoop::main().later([window = m_window] {
        if (window)
            window->close();
    });
}

void VQBugReportWindowController::fallBackToMailto(const QString &subjectText, const QString &report)
{
    const QByteArray text = bugreport::mailtoText(QStringLiteral(VL_BUGREPORT_ADDRESS), subjectText, report);
    // A longer address than one program argument carries would be cut by the opener.
    const bool opened = text.size() <= bugreport::MaximumArgumentLength &&
        platform::Workspace::openSafely(QUrl::fromEncoded(text, QUrl::StrictMode));
    // Covers both a text that is too long, for which the opener is not tried, and an opener that
    // failed.
    if (!opened)
        saveAndShowReport(report);
}

void VQBugReportWindowController::saveAndShowReport(const QString &report)
{
    const QString text = QStringLiteral("To: ") + QStringLiteral(VL_BUGREPORT_ADDRESS) + QStringLiteral("\nSubject: ") +
        subject() + QStringLiteral("\n\n") + report;
    // An empty path means the file could not be written. The clipboard still gets the text, and
    // the alert says which of the two happened.
    m_lastSavedReportPath = bugreport::saveReport(text);
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    platform::Alert alert;
    alert.title = platform::localizedString(QStringLiteral("Could not open your mail program"));
    const QString where = m_lastSavedReportPath.isEmpty()
        ? platform::localizedString(QStringLiteral("It could not be saved."))
        : platform::format(platform::localizedString(QStringLiteral("It was saved as %@.")),
                           {Value(m_lastSavedReportPath)});
    alert.message = platform::format(platform::localizedString(QStringLiteral(
                                         "The bug report was copied to the clipboard. %@ Please send it to %@.")),
                                     {Value(where), Value(QStringLiteral(VL_BUGREPORT_ADDRESS))});
    platform::Presenter::current().runAlert(alert);
}

void VQBugReportWindowController::reset()
{
    m_bugTypePopUp->setCurrentIndex(0);
    m_titleField->clear();
    m_bugReportTextView->clear();
    // The account pop-up is left alone, since its choice is a lasting preference and not part of
    // one report.
    m_sendScreenshotButton->setChecked(false);
}
