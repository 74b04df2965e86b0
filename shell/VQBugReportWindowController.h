#pragma once

// The bug-report window: made once at launch (offering a crash log left by the previous run),
// shown while the application's `bugReportWindowIsUp` is YES, filled by the exception handler,
// and sending the report by mail from one of the user's identities, else as a mailto: address.

#include "platform/foundation/Exception.h"
#include "platform/foundation/Object.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

// An address the report can be sent from.
struct VQMailIdentity {
    QString title;  // shown in the pop-up
    QString fullName;
    QString address;
};

class VQBugReportWindowController {
public:
    static inline const QString ApplicationCrashKind = QStringLiteral("Application Crash");
    static inline const QString SelectedEmailPreference = QStringLiteral("VQBugReportSelectedEmailPreference");

    // identities: null means the system's (see systemIdentities()).
    explicit VQBugReportWindowController(std::function<std::vector<VQMailIdentity>()> identities = {});
    ~VQBugReportWindowController();

    static VQBugReportWindowController *shared();
    static void setShared(VQBugReportWindowController *controller);

    // The "me" card's addresses while a local sendmail exists; else none.
    static std::vector<VQMailIdentity> systemIdentities();

    QWidget *window() const { return m_window; }
    QComboBox *bugTypePopUp() const { return m_bugTypePopUp; }
    QComboBox *mailAccountPopUp() const { return m_mailAccountPopUp; }
    QCheckBox *sendScreenshotButton() const { return m_sendScreenshotButton; }
    QLineEdit *titleField() const { return m_titleField; }
    QTextEdit *bugReportTextView() const { return m_bugReportTextView; }
    const std::vector<VQMailIdentity> &mailAccounts() const { return m_mailAccounts; }
    bool shouldHideMailAccountPopUp() const { return m_mailAccounts.size() <= 1; }
    bool shouldHideScreenshotCheckbox() const { return m_mailAccounts.empty(); }

    // The crash log's offer (once at launch).
    void windowDidLoad();
    // The handler's filling after an exception.
    void showException(const platform::Exception &exception);
    // Closing: the crash log moves aside and the flag goes down.
    void windowWillClose();

    // The report as it would be sent: header plus the text.
    QString reportText() const;
    QString subject() const;
    void sendBugReport();

    // The window pictured by the screenshot; null: the current library document's window.
    void setScreenshotWindow(QWidget *window) { m_screenshotWindow = window; }

    // What ends the process after a fatal error's report was sent (tests replace it).
    static std::function<void()> &exitAfterFatalReport();
    // Where a report goes when no mail path worked: the saved file's path, shown to the user.
    QString lastSavedReportPath() const { return m_lastSavedReportPath; }

private:
    void build();
    void reset();
    void fallBackToMailto(const QString &subjectText, const QString &report);
    void saveAndShowReport(const QString &report);

    std::vector<VQMailIdentity> m_mailAccounts;
    QPointer<QWidget> m_window;
    QPointer<QComboBox> m_bugTypePopUp;
    QPointer<QComboBox> m_mailAccountPopUp;
    QPointer<QCheckBox> m_sendScreenshotButton;
    QPointer<QLineEdit> m_titleField;
    QPointer<QTextEdit> m_bugReportTextView;
    QPointer<QPushButton> m_sendButton;
    platform::Observation m_upObservation;
    QString m_lastSavedReportPath;
    QPointer<QWidget> m_screenshotWindow;
};
