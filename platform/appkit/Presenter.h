#pragma once

// Everything that asks the user through a dialog goes through the current presenter: alerts,
// window-modal sheets, open and save panels, the people picker and the print dialog. The
// program uses QtPresenter; tests install a scripted fake, since a blocking dialog would hang
// on the offscreen platform.
//
// The interface is header-only on purpose: test support code implements it without linking the
// widgets layer. Answers are plain results: a "Quit" button is reported like any other, and
// acting on it (terminating) is the caller's business.

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class QDialog;
class QPrinter;
class QWidget;

namespace platform {

enum class AlertStyle { Warning, Informational, Critical };

struct Alert {
    // The bold first line, and the smaller text below it.
    QString title;
    QString message;
    // Left to right in reading order of importance: the first is the default (Return); a
    // button titled "Cancel" answers Escape. Empty: a single "OK".
    QStringList buttons;
    AlertStyle style = AlertStyle::Warning;
    // A "do not show again" check box, reported in AlertResult::suppressed.
    bool showsSuppressionButton = false;
    QString suppressionText;  // empty: the default text
};

struct AlertResult {
    int button = 0;  // index into Alert::buttons (0 for the implicit "OK")
    QString buttonTitle;
    bool suppressed = false;
};

struct OpenPanelOptions {
    QString title;
    QString prompt;            // the accept button's text; empty: the default
    QString directory;         // empty: the panel's default folder
    QStringList allowedTypes;  // file name extensions without dot; empty: any file
    bool allowsMultipleSelection = false;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
};

struct SavePanelOptions {
    QString title;
    QString prompt;
    QString directory;
    QString fileName;  // the proposed name
    QStringList allowedTypes;
};

// The folder a file panel opens in: asked when that folder is there, else the documents folder
// when there, else home.
QString panelStartingFolder(const QString &asked);

struct PanelResult {
    bool ok = false;    // false: cancelled
    QStringList paths;  // absolute paths, in the order chosen
    QString path() const { return paths.value(0); }
};

struct PeoplePickerRequest {
    QString title;
    bool allowsMultipleSelection = false;
};

using AlertCompletion = std::function<void(const AlertResult &)>;
using SheetCompletion = std::function<void(int returnCode)>;
using PanelCompletion = std::function<void(const PanelResult &)>;

class Presenter {
public:
    virtual ~Presenter() = default;

    // Application-modal: returns when the user answered.
    virtual AlertResult runAlert(const Alert &alert) = 0;
    // Window-modal on window (application-modal when null): returns at once; completion runs
    // once, later, with the answer.
    virtual void beginAlertSheet(const Alert &alert, QWidget *window, AlertCompletion completion) = 0;
    // The program's own dialog as a sheet on window; completion gets the dialog's result code.
    // The caller keeps ownership of the dialog.
    virtual void beginSheet(QDialog *sheet, QWidget *window, SheetCompletion completion) = 0;

    virtual PanelResult runOpenPanel(const OpenPanelOptions &options) = 0;
    virtual void beginOpenPanel(const OpenPanelOptions &options, QWidget *window, PanelCompletion completion) = 0;
    virtual PanelResult runSavePanel(const SavePanelOptions &options) = 0;
    virtual void beginSavePanel(const SavePanelOptions &options, QWidget *window, PanelCompletion completion) = 0;

    // Hooks whose dialogs are built elsewhere; nothing chosen by default.
    // The unique IDs of the chosen people; empty when cancelled.
    virtual QStringList runPeoplePicker(const PeoplePickerRequest &request) { return {}; }
    // Whether the user confirmed printing with the printer's settings.
    virtual bool runPrintDialog(QPrinter *printer, QWidget *window) { return false; }
    // The print dialog as a sheet on window; completion gets whether the user confirmed.
    // Default: the modal dialog, answered at once.
    virtual void beginPrintDialog(QPrinter *printer, QWidget *window, std::function<void(bool)> completion)
    {
        const bool confirmed = runPrintDialog(printer, window);
        if (completion)
            completion(confirmed);
    }

    // The installed presenter, else the program's QtPresenter. Main thread.
    static Presenter &current();
    // Installs a presenter (null: back to QtPresenter); answers the one installed before.
    static Presenter *setCurrent(Presenter *presenter) noexcept { return slot().exchange(presenter); }
    static Presenter *installed() noexcept { return slot().load(); }

private:
    static std::atomic<Presenter *> &slot() noexcept
    {
        static std::atomic<Presenter *> s{nullptr};
        return s;
    }
};

// The production presenter: QMessageBox and QFileDialog; sheets are window-modal dialogs
// shown with open() and kept above their window while open. While one of its application-modal dialogs runs, the main run loop is
// marked modal, so default-mode calls wait until it closes.
class QtPresenter : public Presenter {
public:
    AlertResult runAlert(const Alert &alert) override;
    void beginAlertSheet(const Alert &alert, QWidget *window, AlertCompletion completion) override;
    void beginSheet(QDialog *sheet, QWidget *window, SheetCompletion completion) override;
    PanelResult runOpenPanel(const OpenPanelOptions &options) override;
    void beginOpenPanel(const OpenPanelOptions &options, QWidget *window, PanelCompletion completion) override;
    PanelResult runSavePanel(const SavePanelOptions &options) override;
    void beginSavePanel(const SavePanelOptions &options, QWidget *window, PanelCompletion completion) override;
    bool runPrintDialog(QPrinter *printer, QWidget *window) override;
    void beginPrintDialog(QPrinter *printer, QWidget *window, std::function<void(bool)> completion) override;

    // The program's instance. Never destroyed.
    static QtPresenter &shared();
};

}  // namespace platform
