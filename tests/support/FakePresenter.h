#pragma once

// A scripted, recording presenter. Every test starts with a fresh one installed as the current
// presenter (a test hook), so code that shows a dialog never blocks: a scripted answer is
// given, and a dialog nobody scripted fails the test with its texts instead of hanging.
//
//   vltest::fakePresenter().answerAlert("Quit");
//   codeUnderTest();
//   EXPECT_EQ(vltest::fakePresenter().lastCall().title, "Yikes! Your Library File is Corrupt.");
//
// Answers are queued per kind (alerts, sheets, open panels, save panels, people picker, print
// dialog) and used in order; modal and sheet forms of one kind share its queue. Sheet forms
// (begin...) complete later, as they do on screen: when the test calls endSheets().
// Scripted answers left unused at the end of a test fail it.

#include "platform/appkit/Presenter.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

namespace vltest {

class FakePresenter : public platform::Presenter {
public:
    enum class Kind {
        Alert,
        AlertSheet,
        Sheet,
        OpenPanel,
        OpenPanelSheet,
        SavePanel,
        SavePanelSheet,
        PeoplePicker,
        PrintDialog
    };

    struct Call {
        Kind kind = Kind::Alert;
        QString title;        // alert title, panel or sheet title
        QString message;      // alert message; a panel's prompt
        QStringList buttons;  // alert buttons as shown
        QString directory;    // panels
        QString fileName;     // save panels: the proposed name
        QStringList allowedTypes;
        bool allowsMultipleSelection = false;
        QString objectName;      // sheets: the dialog's object name
        bool hasWindow = false;  // sheets: attached to a window
        platform::AlertStyle style = platform::AlertStyle::Warning;
        bool showsSuppressionButton = false;
    };

    FakePresenter();
    ~FakePresenter() override;

    // ---- scripting; whileShown runs while the dialog is up (the run loop marked modal for
    // the modal forms) ----
    void answerAlert(int button, bool suppressed = false, std::function<void()> whileShown = {});
    // By the button's title; fails the test when the alert has no such button.
    void answerAlert(const QString &buttonTitle, bool suppressed = false, std::function<void()> whileShown = {});
    void answerSheet(int returnCode);
    void answerOpenPanel(const QStringList &paths, std::function<void()> whileShown = {});
    void cancelOpenPanel();
    void answerSavePanel(const QString &path, std::function<void()> whileShown = {});
    void cancelSavePanel();
    void answerPeoplePicker(const QStringList &uniqueIds);
    void answerPrintDialog(bool confirmed);
    // Forgets every scripted answer not used yet.
    void clearScript();
    int unusedAnswerCount() const;

    // ---- sheets in progress ----
    int pendingSheetCount() const { return int(m_pending.size()); }
    // Completes every sheet begun so far (and those begun by their completions), oldest first.
    void endSheets();

    // ---- recording ----
    const std::vector<Call> &calls() const { return m_calls; }
    std::vector<Call> callsOf(Kind kind) const;
    int count(Kind kind) const;
    // The last call; fails the test (and answers an empty call) when there was none.
    Call lastCall() const;

    static const char *kindName(Kind kind);

    // ---- Presenter ----
    platform::AlertResult runAlert(const platform::Alert &alert) override;
    void beginAlertSheet(const platform::Alert &alert, QWidget *window, platform::AlertCompletion completion) override;
    void beginSheet(QDialog *sheet, QWidget *window, platform::SheetCompletion completion) override;
    platform::PanelResult runOpenPanel(const platform::OpenPanelOptions &options) override;
    void beginOpenPanel(const platform::OpenPanelOptions &options, QWidget *window,
                        platform::PanelCompletion completion) override;
    platform::PanelResult runSavePanel(const platform::SavePanelOptions &options) override;
    void beginSavePanel(const platform::SavePanelOptions &options, QWidget *window,
                        platform::PanelCompletion completion) override;
    QStringList runPeoplePicker(const platform::PeoplePickerRequest &request) override;
    bool runPrintDialog(QPrinter *printer, QWidget *window) override;

private:
    struct AlertAnswer {
        int button = 0;
        QString title;  // when set, chosen by title
        bool suppressed = false;
        std::function<void()> whileShown;
    };
    struct PanelAnswer {
        platform::PanelResult result;
        std::function<void()> whileShown;
    };

    // The call is a copy: whileShown may show further dialogs, which grow m_calls.
    platform::AlertResult answerFor(const platform::Alert &alert, Call call, bool modal);
    platform::PanelResult panelAnswerFor(std::deque<PanelAnswer> &queue, Call call, bool modal);

    std::vector<Call> m_calls;
    std::deque<AlertAnswer> m_alerts;
    std::deque<int> m_sheets;
    std::deque<PanelAnswer> m_openPanels;
    std::deque<PanelAnswer> m_savePanels;
    std::deque<QStringList> m_people;
    std::deque<bool> m_prints;
    std::deque<std::function<void()>> m_pending;
};

// The fake installed for the running test.
FakePresenter &fakePresenter();

// Installs a presenter for a scope and puts the previous one back.
class ScopedPresenter {
public:
    explicit ScopedPresenter(platform::Presenter &presenter) : m_previous(platform::Presenter::setCurrent(&presenter))
    {
    }
    ~ScopedPresenter() { platform::Presenter::setCurrent(m_previous); }
    ScopedPresenter(const ScopedPresenter &) = delete;
    ScopedPresenter &operator=(const ScopedPresenter &) = delete;

private:
    platform::Presenter *m_previous;
};

}  // namespace vltest
