/*
 * Turns plain alert and panel options into Qt dialogs and turns their outcome back into plain
 * results. A make function builds the dialog, which then takes one of two paths. The run calls
 * block in exec() while a ModalScope marks the main run loop, then read the result before the
 * dialog is destroyed. The begin calls connect a one-time handler to finished, show the dialog
 * through openAsSheet and return at once; the completion runs from that handler. Dialogs built
 * here for the begin calls delete themselves on close, while one passed to beginSheet stays with
 * its caller.
 */
#include "platform/appkit/Presenter.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>

#include <memory>
#include <vector>

namespace platform {

namespace {

// Marks the main run loop modal for as long as an application-modal dialog runs, also when
// the dialog's nested loop is left by an exception.
class ModalScope {
public:
    ModalScope() { RunLoop::main().beginModal(); }
    ~ModalScope() { RunLoop::main().endModal(); }
    ModalScope(const ModalScope &) = delete;
    ModalScope &operator=(const ModalScope &) = delete;
};

// Never answers an empty list, so index 0 always has a title and can stand as the fallback answer
// in alertResult.
QStringList alertButtons(const Alert &alert)
{
    return alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
}

// A message box built from an alert. The buttons keep the alert's order in `buttons`.
struct AlertBox {
    // Not owned by this struct: runAlert holds the box in a unique_ptr, beginAlertSheet leaves it
    // to WA_DeleteOnClose. Copies of the struct share these pointers, which are good only while
    // the box lives.
    QMessageBox *box = nullptr;
    std::vector<QAbstractButton *> buttons;
    QCheckBox *suppression = nullptr;
    QStringList titles;
};

AlertBox makeAlertBox(const Alert &alert, QWidget *parent)
{
    AlertBox a;
    a.box = new QMessageBox(parent);
    a.box->setWindowTitle(QGuiApplication::applicationDisplayName());
    a.box->setText(alert.title);
    // Alert texts are the program's plain text (an exception's reason may hold "<<...>>"):
    // never let Qt guess rich text.
    a.box->setTextFormat(Qt::PlainText);
    a.box->setInformativeText(alert.message);
    // The label is found by Qt's internal object name and exists only once a non-empty informative
    // text is set, so the lookup must follow setInformativeText and may find nothing.
    if (auto *label = a.box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    switch (alert.style) {
    case AlertStyle::Warning:
        a.box->setIcon(QMessageBox::Warning);
        break;
    case AlertStyle::Informational:
        a.box->setIcon(QMessageBox::Information);
        break;
    case AlertStyle::Critical:
        a.box->setIcon(QMessageBox::Critical);
        break;
    }
    a.titles = alertButtons(alert);
    for (int i = 0; i < a.titles.size(); ++i) {
        const QString &title = a.titles.at(i);
        const bool isCancel = title == QLatin1String("Cancel");
        // Position wins over title. For "Save", "Cancel", "Revert" the roles are Accept, Reject
        // and Action; a "Cancel" in first place gets the Accept role, yet still becomes the escape
        // button below.
        const QMessageBox::ButtonRole role = i == 0 ? QMessageBox::AcceptRole
            : isCancel                              ? QMessageBox::RejectRole
                                                    : QMessageBox::ActionRole;
        QPushButton *b = a.box->addButton(title, role);
        // Qt lays buttons out by role and platform, so their place on screen may differ from the
        // alert's order. This vector keeps the index that AlertResult reports.
        a.buttons.push_back(b);
        if (i == 0)
            a.box->setDefaultButton(b);
        if (isCancel)
            a.box->setEscapeButton(b);
    }
    if (alert.showsSuppressionButton) {
        a.suppression = new QCheckBox(alert.suppressionText.isEmpty() ? QStringLiteral("Do not show this message again")
                                                                      : alert.suppressionText);
        a.box->setCheckBox(a.suppression);
    }
    return a;
}

// Matches the clicked button by pointer and must run while the box exists. With "Delete" and
// "Cancel", a click on the second gives button 1 and title "Cancel"; with no match, button keeps
// its initial 0, the default button.
AlertResult alertResult(const AlertBox &a)
{
    AlertResult r;
    // Without an escape button the box cannot be closed other than by a button; should it be
    // closed anyway, the default button is the answer.
    const QAbstractButton *clicked = a.box->clickedButton();
    for (size_t i = 0; i < a.buttons.size(); ++i) {
        if (a.buttons[i] == clicked) {
            r.button = int(i);
            break;
        }
    }
    r.buttonTitle = a.titles.value(r.button);
    r.suppressed = a.suppression && a.suppression->isChecked();
    return r;
}

// Joins the extensions into one Qt filter: "png" and "jpg" give "*.png *.jpg". An empty answer
// tells the callers to set no filter, which leaves any file selectable.
QString nameFilter(const QStringList &types)
{
    if (types.isEmpty())
        return QString();
    QStringList patterns;
    for (const QString &t : types)
        patterns << QStringLiteral("*.") + t;
    return patterns.join(QLatin1Char(' '));
}

QFileDialog *makeOpenPanel(const OpenPanelOptions &o, QWidget *parent)
{
    auto *d = new QFileDialog(parent, o.title, panelStartingFolder(o.directory));
    d->setAcceptMode(QFileDialog::AcceptOpen);
    if (o.canChooseDirectories && !o.canChooseFiles)
        d->setFileMode(QFileDialog::Directory);
    else
        d->setFileMode(o.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (const QString filter = nameFilter(o.allowedTypes); !filter.isEmpty())
        d->setNameFilter(filter);
    if (!o.prompt.isEmpty())
        d->setLabelText(QFileDialog::Accept, o.prompt);
    return d;
}

QFileDialog *makeSavePanel(const SavePanelOptions &o, QWidget *parent)
{
    auto *d = new QFileDialog(parent, o.title, panelStartingFolder(o.directory));
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setFileMode(QFileDialog::AnyFile);
    if (const QString filter = nameFilter(o.allowedTypes); !filter.isEmpty())
        d->setNameFilter(filter);
    // Completes a name typed without an extension: with "pdf" and "txt" allowed, "report" comes
    // back as "report.pdf".
    if (!o.allowedTypes.isEmpty())
        d->setDefaultSuffix(o.allowedTypes.first());
    if (!o.fileName.isEmpty())
        d->selectFile(o.fileName);
    if (!o.prompt.isEmpty())
        d->setLabelText(QFileDialog::Accept, o.prompt);
    return d;
}

// Keeps the rule that ok implies at least one path: a cancelled panel reports no paths, and an
// accepted one without a selection counts as cancelled.
PanelResult panelResult(const QFileDialog &d, int code)
{
    PanelResult r;
    r.ok = code == QDialog::Accepted;
    if (r.ok)
        r.paths = d.selectedFiles();
    if (r.paths.isEmpty())
        r.ok = false;
    return r;
}

// Takes ownership of d. The inner block ends the modal mark as soon as exec() returns, while the
// panel itself lives on until its selection has been read.
PanelResult runPanel(QFileDialog *d)
{
    std::unique_ptr<QFileDialog> owner(d);
    int code;
    {
        ModalScope modal;
        code = d->exec();
    }
    return panelResult(*d, code);
}

// Keeps a sheet above its window while it is open. A window manager does this for a transient
// dialog; without one (a bare X server) the window raised after its sheet opened, as a newly
// shown document window is, would cover the sheet, and the sheet's modality would then leave
// nothing the user can click.
class SheetStacking : public QObject {
public:
    // As a child of the sheet, the filter is deleted with it, so m_sheet needs no guard.
    SheetStacking(QWidget *sheet, QWidget *window) : QObject(sheet), m_sheet(sheet), m_window(window)
    {
        setObjectName(QStringLiteral("sheetStacking"));
        window->installEventFilter(this);
    }
    ~SheetStacking() override
    {
        // The window may be destroyed before the sheet; the QPointer is null by then and there is
        // no filter left to remove.
        if (m_window)
            m_window->removeEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only events of the window itself count, so raising the sheet does not set off the filter
        // again. A hidden sheet is left alone, and answering false lets the window handle its
        // event as usual.
        if (watched == m_window && m_sheet->isVisible() &&
            (event->type() == QEvent::ZOrderChange || event->type() == QEvent::WindowActivate))
            m_sheet->raise();
        return false;
    }

private:
    QWidget *m_sheet;
    QPointer<QWidget> m_window;
};

void openAsSheet(QDialog *sheet, QWidget *window)
{
    // A sheet shown again (the program keeps some) may be on another window now.
    delete sheet->findChild<QObject *>(QStringLiteral("sheetStacking"), Qt::FindDirectChildrenOnly);
    // The given widget may lie deep inside a window, but stacking and activation concern the
    // top-level one, so that is what gets watched.
    if (window)
        new SheetStacking(sheet, window->window());
    sheet->open();
    sheet->raise();
}

void beginPanel(QFileDialog *d, QWidget *window, PanelCompletion completion)
{
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(
        d, &QDialog::finished, d,
        [d, completion = std::move(completion)](int code) {
            // The panel is still alive here, because delete-on-close defers the deletion to the
            // event loop. The result is copied out first, so the completion does not depend on the
            // dialog.
            const PanelResult r = panelResult(*d, code);
            if (completion)
                guarded([&] { completion(r); });
        },
        Qt::SingleShotConnection);
    openAsSheet(d, window);
}

}  // namespace

// Qt's own default folder is the working directory, which for a program started from a
// terminal is wherever that stood (a source tree, /).
QString panelStartingFolder(const QString &asked)
{
    // A path that names a file or a folder that has gone falls through to the next choice.
    if (!asked.isEmpty() && QFileInfo(asked).isDir())
        return asked;
    // Qt answers this location whether or not the folder exists, hence the second check.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// Looks the presenter up on every call, so an installed one takes effect from the next request;
// callers should not keep the reference across a setCurrent.
Presenter &Presenter::current()
{
    if (Presenter *p = installed())
        return *p;
    return QtPresenter::shared();
}

QtPresenter &QtPresenter::shared()
{
    static auto *p = new QtPresenter;
    return *p;
}

AlertResult QtPresenter::runAlert(const Alert &alert)
{
    // The box has no parent, so the unique_ptr is its sole owner and deletes it only after
    // alertResult has read the clicked button and the check box.
    AlertBox a = makeAlertBox(alert, nullptr);
    std::unique_ptr<QMessageBox> owner(a.box);
    {
        ModalScope modal;
        a.box->exec();
    }
    return alertResult(a);
}

void QtPresenter::beginAlertSheet(const Alert &alert, QWidget *window, AlertCompletion completion)
{
    AlertBox a = makeAlertBox(alert, window);
    a.box->setAttribute(Qt::WA_DeleteOnClose);
    a.box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QMessageBox *box = a.box;
    QObject::connect(
        box, &QDialog::finished, box,
        [a, completion = std::move(completion)](int) {
            // The captured copy of a still points at the living box and its buttons, whose
            // deletion is deferred until after this handler.
            const AlertResult r = alertResult(a);
            if (completion)
                guarded([&] { completion(r); });
        },
        Qt::SingleShotConnection);
    openAsSheet(box, window);
}

void QtPresenter::beginSheet(QDialog *sheet, QWidget *window, SheetCompletion completion)
{
    // Without a sheet nothing is shown and the completion is never called.
    if (!sheet)
        return;
    // setParent replaces the window flags, so the old ones are passed along; without Qt::Dialog
    // the sheet could end up embedded in the window as an ordinary child. A sheet that already has
    // a parent keeps it.
    if (window && !sheet->parentWidget())
        sheet->setParent(window, sheet->windowFlags() | Qt::Dialog);
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // A kept sheet can be shown many times. The single-shot connection drops each completion after
    // its first call; otherwise closing the sheet later would run the earlier ones again.
    QObject::connect(
        sheet, &QDialog::finished, sheet,
        [completion = std::move(completion)](int code) {
            if (completion)
                guarded([&] { completion(code); });
        },
        Qt::SingleShotConnection);
    openAsSheet(sheet, window);
}

PanelResult QtPresenter::runOpenPanel(const OpenPanelOptions &options)
{
    return runPanel(makeOpenPanel(options, nullptr));
}

void QtPresenter::beginOpenPanel(const OpenPanelOptions &options, QWidget *window, PanelCompletion completion)
{
    beginPanel(makeOpenPanel(options, window), window, std::move(completion));
}

PanelResult QtPresenter::runSavePanel(const SavePanelOptions &options)
{
    return runPanel(makeSavePanel(options, nullptr));
}

void QtPresenter::beginSavePanel(const SavePanelOptions &options, QWidget *window, PanelCompletion completion)
{
    beginPanel(makeSavePanel(options, window), window, std::move(completion));
}

bool QtPresenter::runPrintDialog(QPrinter *printer, QWidget *window)
{
    // Declared before the modal scope, so the mark on the run loop ends before the dialog is
    // destroyed.
    QPrintDialog dialog(printer, window);
    ModalScope modal;
    return dialog.exec() == QDialog::Accepted;
}

// Returns while the dialog is still open and using the printer, so the printer must outlive the
// sheet.
void QtPresenter::beginPrintDialog(QPrinter *printer, QWidget *window, std::function<void(bool)> completion)
{
    auto *dialog = new QPrintDialog(printer, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(
        dialog, &QDialog::finished, dialog,
        [completion = std::move(completion)](int code) {
            if (completion)
                guarded([&] { completion(code == QDialog::Accepted); });
        },
        Qt::SingleShotConnection);
    openAsSheet(dialog, window);
}

}  // namespace platform
