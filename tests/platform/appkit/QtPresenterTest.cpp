/*
 * Checks what QtPresenter puts on the screen for alerts, sheets and file panels, and what it
 * reports back. runAlert blocks in a nested event loop, so those tests first queue a callback that
 * plays the user, copies what it sees into locals, and dismisses the box; the checks follow once
 * the call returns. Sheets and panels return at once, so their tests find the dialog and drive it
 * directly. The main run loop's modal flag is the shared state: expected set inside a running
 * alert, clear after it and during a sheet.
 */
#include "platform/appkit/Presenter.h"

#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <functional>

using platform::Alert;
using platform::AlertResult;
using platform::QtPresenter;
using platform::RunLoop;

namespace {

// Compares the whole text, so a title must match exactly. The first match in the box's own button
// order wins, and no match gives null.
QAbstractButton *buttonTitled(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text() == title)
            return b;
    return nullptr;
}

// Runs `answer` on the open modal message box from inside its nested event loop. If no box is
// up, stops whatever modal loop runs so the test fails instead of hanging.
void answerModalBox(std::function<void(QMessageBox *)> answer, bool *sawBox)
{
    // A zero timer fires when an event loop next runs, so this must be queued before runAlert.
    // sawBox and whatever answer captures by reference must live until then.
    QTimer::singleShot(0, [answer = std::move(answer), sawBox] {
        // The cast gives null both when nothing is modal and when the modal widget is not a
        // message box.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        *sawBox = box != nullptr;
        // answer may close the box, and the QPointer turns null if that destroys it, so the
        // clean-up below never touches a dead box.
        QPointer<QMessageBox> guard(box);
        if (box)
            answer(box);
        // A failed check inside answer must not leave the box up.
        if (guard && guard->isVisible())
            guard->done(0);
        else if (!box)
            if (QWidget *w = QApplication::activeModalWidget())
                w->close();
    });
}

}  // namespace

TEST(QtPresenter, AlertMarksTheRunLoopModalWhileOpen)
{
    QtPresenter presenter;
    Alert alert;
    // The quotes and the double space must come back unchanged: the text read from the box is
    // compared with this string as a whole.
    alert.title = "The iPod \"Pod\" is already linked to a different library.  Do you want to re-link it?";
    alert.message = "Changing the link will erase all the media currently loaded on the iPod.";
    alert.buttons = {"Change Link", "Keep Link"};
    alert.showsSuppressionButton = true;

    bool sawBox = false;
    bool modalDuring = false;
    QString shownTitle, shownMessage;
    answerModalBox(
        [&](QMessageBox *box) {
            modalDuring = RunLoop::main().isModal();
            shownTitle = box->text();
            shownMessage = box->informativeText();
            // The first title in alert.buttons becomes the default button. The cast gives both
            // sides one pointer type to compare.
            EXPECT_EQ(static_cast<QAbstractButton *>(box->defaultButton()), buttonTitled(box, "Change Link"));
            // A failed ASSERT leaves this lambda, not the test, so answerModalBox still closes the
            // box and runAlert returns.
            ASSERT_NE(box->checkBox(), nullptr);
            box->checkBox()->setChecked(true);
            ASSERT_NE(buttonTitled(box, "Keep Link"), nullptr);
            // The click ends the nested loop. "Keep Link" is the second title, hence index 1 in
            // the result.
            buttonTitled(box, "Keep Link")->click();
        },
        &sawBox);

    // Fixes the starting state, so a true modalDuring can be put down to runAlert.
    ASSERT_FALSE(RunLoop::main().isModal());
    const AlertResult r = presenter.runAlert(alert);
    ASSERT_TRUE(sawBox);
    EXPECT_TRUE(modalDuring);
    EXPECT_FALSE(RunLoop::main().isModal());
    EXPECT_EQ(r.button, 1);
    EXPECT_EQ(r.buttonTitle, "Keep Link");
    EXPECT_TRUE(r.suppressed);
    EXPECT_EQ(shownTitle, alert.title);
    EXPECT_EQ(shownMessage, alert.message);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(QtPresenter, AlertTextsArePlainAndEscapeMeansCancel)
{
    QtPresenter presenter;
    Alert alert;
    alert.title = "Program Bug Discovered";
    // The <b> tag would be dropped from view if the label took the message for rich text.
    alert.message = "<<bad <b>thing</b>>>\n\nWould you like to submit a bug report?\n";
    alert.buttons = {"Submit Report...", "Cancel"};

    bool sawBox = false;
    // Starts as a value the check below refuses, so not finding the label also fails the test.
    Qt::TextFormat messageFormat = Qt::AutoText;
    QAbstractButton *escape = nullptr;
    QAbstractButton *cancel = nullptr;
    answerModalBox(
        [&](QMessageBox *box) {
            // QMessageBox gives this object name to its inner label for the informative text;
            // there is no public accessor for that label.
            if (auto *label = box->findChild<QLabel *>("qt_msgbox_informativelabel"))
                messageFormat = label->textFormat();
            escape = box->escapeButton();
            cancel = buttonTitled(box, "Cancel");
            // sendEvent delivers straight to the box before returning, without going through the
            // window system's keyboard focus.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &press);
        },
        &sawBox);
    const AlertResult r = presenter.runAlert(alert);
    ASSERT_TRUE(sawBox);
    EXPECT_EQ(messageFormat, Qt::PlainText);
    // The addresses are compared but not followed, because the box may be gone by now.
    EXPECT_EQ(escape, cancel);
    EXPECT_EQ(r.buttonTitle, "Cancel");
    EXPECT_FALSE(r.suppressed);
}

TEST(QtPresenter, SheetsAreWindowModalAndCompleteOnce)
{
    QtPresenter presenter;
    QWidget window;
    window.show();

    Alert alert;
    alert.title = "Install Dashboard widget";
    alert.buttons = {"OK"};
    int calls = 0;
    AlertResult answer;
    // Returns before the sheet is answered. The callback writes to calls and answer by reference,
    // so both must outlive the click.
    presenter.beginAlertSheet(alert, &window, [&](const AlertResult &r) {
        ++calls;
        answer = r;
    });
    // A sheet does not hold the run loop's default-mode calls.
    EXPECT_FALSE(RunLoop::main().isModal());
    // The lookup relies on the presenter making the box a descendant of the window it belongs to.
    auto *box = window.findChild<QMessageBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(calls, 0);
    buttonTitled(box, "OK")->click();
    // No events are processed between the click and this check, so the completion has to run
    // inside click().
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer.button, 0);
    EXPECT_EQ(answer.buttonTitle, "OK");

    // Declared after window and so destroyed before it, which keeps window from deleting a stack
    // object as its child.
    QDialog sheet;
    std::vector<int> codes;
    presenter.beginSheet(&sheet, &window, [&](int code) { codes.push_back(code); });
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(RunLoop::main().isModal());
    // The dialog's result code reaches the callback unchanged.
    sheet.done(7);
    sheet.done(3);  // a second end of the same showing reaches nobody
    EXPECT_EQ(codes, std::vector<int>{7});
}

// File panels open where they are asked to when that folder is there, else in the documents
// folder, else at home; never in the working directory the program happened to start in.
TEST(QtPresenter, FilePanelsOpenInTheAskedFolderElseDocumentsElseHome)
{
    const QString home = QDir::homePath();
    ASSERT_NE(QDir::currentPath(), home) << "the test would not tell the two apart";
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString asked = home + QStringLiteral("/Exports");
    ASSERT_TRUE(QDir().mkpath(asked));
    // The first three cases need this folder absent. The cases that create it come last, since
    // nothing removes it again.
    QDir(documents).removeRecursively();
    struct Case {
        const char *name;
        QString directory;
        bool withDocuments;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"asked and there", asked, false, asked},
        {"asked, missing, no documents folder", home + QStringLiteral("/Missing"), false, home},
        {"none asked, no documents folder", QString(), false, home},
        {"asked, missing, documents there", home + QStringLiteral("/Missing"), true, documents},
        {"none asked, documents there", QString(), true, documents},
    };
    QtPresenter presenter;
    QWidget window;
    window.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withDocuments)
            ASSERT_TRUE(QDir().mkpath(documents));
        for (bool save : {true, false}) {
            SCOPED_TRACE(save ? "save panel" : "open panel");
            if (save) {
                platform::SavePanelOptions options;
                options.directory = c.directory;
                options.fileName = QStringLiteral("Library Text Export.txt");
                presenter.beginSavePanel(options, &window, [](const platform::PanelResult &) {});
            } else {
                platform::OpenPanelOptions options;
                options.directory = c.directory;
                presenter.beginOpenPanel(options, &window, [](const platform::PanelResult &) {});
            }
            auto *panel = window.findChild<QFileDialog *>();
            ASSERT_NE(panel, nullptr);
            // Canonical paths resolve symbolic links, so two spellings of one folder compare
            // equal.
            EXPECT_EQ(QFileInfo(panel->directory().absolutePath()).canonicalFilePath(),
                      QFileInfo(c.expected).canonicalFilePath());
            panel->reject();
            // The panel has to be gone before the next round, or findChild could return it instead
            // of the new one.
            delete panel;
        }
    }
}

TEST(QtPresenter, ModalMarkingEndsWhenTheNestedLoopEndsWithoutAButton)
{
    // A box closed by rejecting it without any escape button still ends the modal marking
    // and answers the default button.
    QtPresenter presenter;
    Alert alert;
    alert.title = "Yikes! Your Library File is Corrupt.";
    alert.buttons = {"Quit", "Continue with Corrupt Data"};
    bool sawBox = false;
    // done(0) leaves the box with no clicked button, so the presenter has to choose the answer:
    // index 0, "Quit".
    answerModalBox([](QMessageBox *box) { box->done(0); }, &sawBox);
    const AlertResult r = presenter.runAlert(alert);
    ASSERT_TRUE(sawBox);
    EXPECT_FALSE(RunLoop::main().isModal());
    EXPECT_EQ(r.button, 0);
    EXPECT_EQ(r.buttonTitle, "Quit");
}
