/*
 * Answers the program's dialogs from queues that a test fills beforehand, one queue for each sort
 * of answer, and records every dialog as a Call. Modal forms take the front answer and return it.
 * Sheet forms take theirs at once too, but park the completion in m_pending until endSheets()
 * delivers it. An answer has to be queued before its dialog is shown: an empty queue fails the
 * test and yields a default result. A test hook installs a new presenter and, when it removes it,
 * reports answers that were left over.
 */
#include "support/FakePresenter.h"

#include "platform/foundation/RunLoop.h"
#include "support/TestHooks.h"

#include <QDialog>

#include <gtest/gtest.h>

#include <utility>

namespace vltest {

using platform::Alert;
using platform::AlertResult;
using platform::PanelResult;

namespace {

QString quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

std::string describe(const FakePresenter::Call &c)
{
    // Empty parts are left out, so a plain alert reads: alert titled "Quit", buttons [OK].
    QString text = QString::fromLatin1(FakePresenter::kindName(c.kind)) + QStringLiteral(" titled ") + quoted(c.title);
    if (!c.message.isEmpty())
        text += QStringLiteral(", message ") + quoted(c.message);
    if (!c.buttons.isEmpty())
        text += QStringLiteral(", buttons [") + c.buttons.join(QStringLiteral(", ")) + QLatin1Char(']');
    if (!c.directory.isEmpty())
        text += QStringLiteral(", directory ") + quoted(c.directory);
    if (!c.fileName.isEmpty())
        text += QStringLiteral(", file name ") + quoted(c.fileName);
    return text.toStdString();
}

void failUnscripted(const FakePresenter::Call &c, const char *how)
{
    ADD_FAILURE() << "FakePresenter: unscripted " << describe(c) << ". Script it with " << how
                  << " before the code under test shows it.";
}

// The modal forms mark the run loop as the real dialogs do.
void showModal(const std::function<void()> &whileShown)
{
    platform::RunLoop &loop = platform::RunLoop::main();
    loop.beginModal();
    // Ending the modal state in a destructor keeps beginModal() and endModal() paired even if
    // whileShown throws.
    struct End {
        platform::RunLoop &loop;
        ~End() { loop.endModal(); }
    } end{loop};
    if (whileShown)
        whileShown();
}

FakePresenter *g_current = nullptr;

[[maybe_unused]] const bool g_hook = registerTestHook(TestHook{
    [] {
        g_current = new FakePresenter;
        platform::Presenter::setCurrent(g_current);
    },
    [] {
        // Checked while the presenter still exists. Completions still waiting in m_pending are not
        // counted, only answers that no dialog took.
        if (g_current && g_current->unusedAnswerCount() > 0)
            ADD_FAILURE() << "FakePresenter: " << g_current->unusedAnswerCount()
                          << " scripted answer(s) were never used: the dialog they answer was not shown";
        // A test may have installed another presenter; that one is left in place.
        if (platform::Presenter::installed() == g_current)
            platform::Presenter::setCurrent(nullptr);
        delete g_current;
        g_current = nullptr;
    },
});

}  // namespace

FakePresenter &fakePresenter()
{
    if (!g_current) {
        ADD_FAILURE() << "FakePresenter: fakePresenter() called outside a test";
        // The function has to return a reference even after the failure, so one spare is made on
        // first need, kept for good and shared by later calls of this kind.
        static auto *spare = new FakePresenter;
        return *spare;
    }
    return *g_current;
}

FakePresenter::FakePresenter() = default;
FakePresenter::~FakePresenter() = default;

const char *FakePresenter::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Alert:
        return "alert";
    case Kind::AlertSheet:
        return "alert sheet";
    case Kind::Sheet:
        return "sheet";
    case Kind::OpenPanel:
        return "open panel";
    case Kind::OpenPanelSheet:
        return "open panel sheet";
    case Kind::SavePanel:
        return "save panel";
    case Kind::SavePanelSheet:
        return "save panel sheet";
    case Kind::PeoplePicker:
        return "people picker";
    case Kind::PrintDialog:
        return "print dialog";
    }
    return "dialog";
}

void FakePresenter::answerAlert(int button, bool suppressed, std::function<void()> whileShown)
{
    // The null title marks an answer given by index; answerFor() tests for it to tell the two
    // forms apart.
    m_alerts.push_back(AlertAnswer{button, QString(), suppressed, std::move(whileShown)});
}

void FakePresenter::answerAlert(const QString &buttonTitle, bool suppressed, std::function<void()> whileShown)
{
    // The index is only a placeholder here, because answerFor() looks the title up among the
    // buttons the alert really has.
    m_alerts.push_back(AlertAnswer{-1, buttonTitle, suppressed, std::move(whileShown)});
}

void FakePresenter::answerSheet(int returnCode)
{
    m_sheets.push_back(returnCode);
}

void FakePresenter::answerOpenPanel(const QStringList &paths, std::function<void()> whileShown)
{
    m_openPanels.push_back(PanelAnswer{PanelResult{true, paths}, std::move(whileShown)});
}

void FakePresenter::cancelOpenPanel()
{
    // A default-constructed result stands for a cancelled panel, the same value an unscripted
    // panel returns.
    m_openPanels.push_back(PanelAnswer{PanelResult{}, {}});
}

void FakePresenter::answerSavePanel(const QString &path, std::function<void()> whileShown)
{
    m_savePanels.push_back(PanelAnswer{PanelResult{true, {path}}, std::move(whileShown)});
}

void FakePresenter::cancelSavePanel()
{
    m_savePanels.push_back(PanelAnswer{PanelResult{}, {}});
}

void FakePresenter::answerPeoplePicker(const QStringList &uniqueIds)
{
    m_people.push_back(uniqueIds);
}

void FakePresenter::answerPrintDialog(bool confirmed)
{
    m_prints.push_back(confirmed);
}

void FakePresenter::clearScript()
{
    // Drops unused answers only. The recorded calls and the completions waiting for endSheets()
    // stay.
    m_alerts.clear();
    m_sheets.clear();
    m_openPanels.clear();
    m_savePanels.clear();
    m_people.clear();
    m_prints.clear();
}

int FakePresenter::unusedAnswerCount() const
{
    return int(m_alerts.size() + m_sheets.size() + m_openPanels.size() + m_savePanels.size() + m_people.size() +
               m_prints.size());
}

void FakePresenter::endSheets()
{
    while (!m_pending.empty()) {
        // Moved out and popped before it runs, because a completion may begin another sheet and so
        // add to m_pending. That new completion is then run by this same loop.
        std::function<void()> complete = std::move(m_pending.front());
        m_pending.pop_front();
        complete();
    }
}

std::vector<FakePresenter::Call> FakePresenter::callsOf(Kind kind) const
{
    std::vector<Call> out;
    for (const Call &c : m_calls)
        if (c.kind == kind)
            out.push_back(c);
    return out;
}

int FakePresenter::count(Kind kind) const
{
    int n = 0;
    for (const Call &c : m_calls)
        n += c.kind == kind;
    return n;
}

FakePresenter::Call FakePresenter::lastCall() const
{
    if (m_calls.empty()) {
        // Fails the test but still returns an empty Call, so the caller can go on reading its
        // fields.
        ADD_FAILURE() << "FakePresenter: no dialog was shown";
        return Call{};
    }
    return m_calls.back();
}

static FakePresenter::Call alertCall(FakePresenter::Kind kind, const Alert &alert, bool hasWindow)
{
    FakePresenter::Call c;
    c.kind = kind;
    c.title = alert.title;
    c.message = alert.message;
    // An alert without buttons is recorded with a single OK, so a script can answer it with index
    // 0 or with the title "OK".
    c.buttons = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    c.style = alert.style;
    c.showsSuppressionButton = alert.showsSuppressionButton;
    c.hasWindow = hasWindow;
    return c;
}

// Shared by the modal alert and the alert sheet. The call is taken by value because whileShown may
// show a further dialog, which adds to m_calls while this one is still in use.
AlertResult FakePresenter::answerFor(const Alert &alert, const Call call, bool modal)
{
    AlertResult r;
    // On each failing path the result keeps the first button's title and is otherwise the default.
    r.buttonTitle = call.buttons.value(0);
    if (m_alerts.empty()) {
        failUnscripted(call, "answerAlert()");
        return r;
    }
    // Taken off the queue before whileShown runs, so an alert shown from inside it gets the next
    // answer. An answer that does not fit the alert is used up as well.
    AlertAnswer a = std::move(m_alerts.front());
    m_alerts.pop_front();
    int index = a.button;
    // With buttons [Save, Cancel], the title "Cancel" gives index 1. An answer by number must be 0
    // or 1 there; 2 fails the test.
    if (!a.title.isNull()) {
        index = int(call.buttons.indexOf(a.title));
        if (index < 0) {
            ADD_FAILURE() << "FakePresenter: the script answers " << quoted(a.title).toStdString() << " but the "
                          << describe(call) << " has no such button";
            return r;
        }
    } else if (index < 0 || index >= call.buttons.size()) {
        ADD_FAILURE() << "FakePresenter: the script answers button " << index << " but the " << describe(call)
                      << " has " << call.buttons.size() << " button(s)";
        return r;
    }
    r.button = index;
    r.buttonTitle = call.buttons.at(index);
    // Suppression can be reported only by an alert that offers the choice, whatever the script
    // says.
    r.suppressed = a.suppressed && alert.showsSuppressionButton;
    // A sheet runs whileShown without marking the run loop as modal.
    if (modal)
        showModal(a.whileShown);
    else if (a.whileShown)
        a.whileShown();
    return r;
}

// Serves open and save panels alike: the caller passes the queue, and the call's kind only picks
// the hint in the failure message.
PanelResult FakePresenter::panelAnswerFor(std::deque<PanelAnswer> &queue, const Call call, bool modal)
{
    if (queue.empty()) {
        failUnscripted(call,
                       call.kind == Kind::OpenPanel || call.kind == Kind::OpenPanelSheet
                           ? "answerOpenPanel() or cancelOpenPanel()"
                           : "answerSavePanel() or cancelSavePanel()");
        return PanelResult{};
    }
    // Removed first for the same reason as in answerFor(): a panel shown from whileShown must find
    // the next answer at the front.
    PanelAnswer a = std::move(queue.front());
    queue.pop_front();
    if (modal)
        showModal(a.whileShown);
    else if (a.whileShown)
        a.whileShown();
    return a.result;
}

AlertResult FakePresenter::runAlert(const Alert &alert)
{
    m_calls.push_back(alertCall(Kind::Alert, alert, false));
    return answerFor(alert, m_calls.back(), true);
}

void FakePresenter::beginAlertSheet(const Alert &alert, QWidget *window, platform::AlertCompletion completion)
{
    m_calls.push_back(alertCall(Kind::AlertSheet, alert, window != nullptr));
    // Has to be read before answerFor() pops the queue, which may leave it empty. Without a script
    // the completion is dropped; with an answer that names a wrong button it still runs, with the
    // fallback result.
    const bool scripted = !m_alerts.empty();
    const AlertResult r = answerFor(alert, m_calls.back(), false);
    if (scripted && completion)
        m_pending.push_back([completion = std::move(completion), r] { completion(r); });
}

void FakePresenter::beginSheet(QDialog *sheet, QWidget *window, platform::SheetCompletion completion)
{
    Call c;
    // The dialog itself is not shown or run; only its title and object name are read, and a null
    // sheet leaves both empty.
    c.kind = Kind::Sheet;
    c.title = sheet ? sheet->windowTitle() : QString();
    c.objectName = sheet ? sheet->objectName() : QString();
    c.hasWindow = window != nullptr;
    m_calls.push_back(c);
    if (m_sheets.empty()) {
        failUnscripted(c, "answerSheet()");
        return;
    }
    // The code is captured by value, so the completion gets it whenever endSheets() is called,
    // even after clearScript().
    const int code = m_sheets.front();
    m_sheets.pop_front();
    if (completion)
        m_pending.push_back([completion = std::move(completion), code] { completion(code); });
}

static FakePresenter::Call openCall(FakePresenter::Kind kind, const platform::OpenPanelOptions &o, bool hasWindow)
{
    FakePresenter::Call c;
    c.kind = kind;
    c.title = o.title;
    // The prompt is kept in the message field, which is where describe() picks it up for failure
    // texts.
    c.message = o.prompt;
    c.directory = o.directory;
    c.allowedTypes = o.allowedTypes;
    c.allowsMultipleSelection = o.allowsMultipleSelection;
    c.hasWindow = hasWindow;
    return c;
}

static FakePresenter::Call saveCall(FakePresenter::Kind kind, const platform::SavePanelOptions &o, bool hasWindow)
{
    FakePresenter::Call c;
    c.kind = kind;
    c.title = o.title;
    c.message = o.prompt;
    c.directory = o.directory;
    c.fileName = o.fileName;
    c.allowedTypes = o.allowedTypes;
    c.hasWindow = hasWindow;
    return c;
}

PanelResult FakePresenter::runOpenPanel(const platform::OpenPanelOptions &options)
{
    m_calls.push_back(openCall(Kind::OpenPanel, options, false));
    return panelAnswerFor(m_openPanels, m_calls.back(), true);
}

void FakePresenter::beginOpenPanel(const platform::OpenPanelOptions &options, QWidget *window,
                                   platform::PanelCompletion completion)
{
    m_calls.push_back(openCall(Kind::OpenPanelSheet, options, window != nullptr));
    // Tested ahead of panelAnswerFor(), which takes the answer away. An unscripted panel sheet
    // therefore fails the test and its completion is not called.
    const bool scripted = !m_openPanels.empty();
    const PanelResult r = panelAnswerFor(m_openPanels, m_calls.back(), false);
    if (scripted && completion)
        m_pending.push_back([completion = std::move(completion), r] { completion(r); });
}

PanelResult FakePresenter::runSavePanel(const platform::SavePanelOptions &options)
{
    m_calls.push_back(saveCall(Kind::SavePanel, options, false));
    return panelAnswerFor(m_savePanels, m_calls.back(), true);
}

void FakePresenter::beginSavePanel(const platform::SavePanelOptions &options, QWidget *window,
                                   platform::PanelCompletion completion)
{
    m_calls.push_back(saveCall(Kind::SavePanelSheet, options, window != nullptr));
    // Same order as for the open panel sheet: note whether an answer exists, consume it, then
    // queue the completion.
    const bool scripted = !m_savePanels.empty();
    const PanelResult r = panelAnswerFor(m_savePanels, m_calls.back(), false);
    if (scripted && completion)
        m_pending.push_back([completion = std::move(completion), r] { completion(r); });
}

QStringList FakePresenter::runPeoplePicker(const platform::PeoplePickerRequest &request)
{
    Call c;
    c.kind = Kind::PeoplePicker;
    c.title = request.title;
    c.allowsMultipleSelection = request.allowsMultipleSelection;
    m_calls.push_back(c);
    if (m_people.empty()) {
        failUnscripted(c, "answerPeoplePicker()");
        // The empty list is what the caller gets when nothing was scripted.
        return {};
    }
    QStringList ids = m_people.front();
    m_people.pop_front();
    // Nothing runs while the picker is up, but the run loop still sees a modal session begin and
    // end.
    showModal({});
    return ids;
}

// The printer is ignored, so a confirmed dialog leaves its settings as the caller made them.
bool FakePresenter::runPrintDialog(QPrinter *, QWidget *window)
{
    Call c;
    c.kind = Kind::PrintDialog;
    c.hasWindow = window != nullptr;
    m_calls.push_back(c);
    if (m_prints.empty()) {
        failUnscripted(c, "answerPrintDialog()");
        // An unscripted dialog counts as not confirmed, so the caller is not told to print.
        return false;
    }
    const bool ok = m_prints.front();
    m_prints.pop_front();
    showModal({});
    return ok;
}

}  // namespace vltest
