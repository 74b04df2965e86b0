/*
 * Checks the scripted fake behind platform::Presenter: a test queues answers on it, code then asks
 * Presenter::current() for an alert, panel, sheet or dialog, and the fake hands back a queued
 * answer and records the call. The run... forms return their answer directly, while the begin...
 * forms keep their completion back until endSheets(). Answers have to be queued before the call
 * that uses them. Most tests script the shared fake from vltest::fakePresenter(); the one that
 * provokes failures installs its own.
 */
#include "support/FakePresenter.h"

#include "platform/foundation/RunLoop.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QWidget>

using platform::Alert;
using platform::AlertResult;
using platform::PanelResult;
using platform::Presenter;
using vltest::FakePresenter;
using Kind = vltest::FakePresenter::Kind;

namespace {

// The order of the buttons matters to the tests below: index 0 is "Quit" and index 1 is "Continue
// with Corrupt Data". The title is also matched word for word in an expected failure text.
Alert corruptAlert()
{
    Alert a;
    a.title = "Yikes! Your Library File is Corrupt.";
    a.message = "we loaded 9 items but your file is supposed to have 10 items.";
    a.buttons = {"Quit", "Continue with Corrupt Data"};
    a.style = platform::AlertStyle::Critical;
    return a;
}

}  // namespace

TEST(FakePresenter, IsInstalledFreshForEveryTest)
{
    // Both ways to the presenter must lead to the shared fake, or answers scripted on it would not
    // reach the code that asks.
    ASSERT_EQ(Presenter::installed(), &vltest::fakePresenter());
    EXPECT_EQ(&Presenter::current(), &vltest::fakePresenter());
    EXPECT_TRUE(vltest::fakePresenter().calls().empty());
    EXPECT_EQ(vltest::fakePresenter().unusedAnswerCount(), 0);
}

TEST(FakePresenter, AnswersAlertsInOrderAndRecordsTheirTexts)
{
    FakePresenter &fake = vltest::fakePresenter();
    // An answer can name a button by title or by index. A title is looked up only when an alert
    // runs, so "OK" can be queued here although the first two alerts have no such button.
    fake.answerAlert("Continue with Corrupt Data");
    fake.answerAlert(0);
    fake.answerAlert("OK", true);

    const AlertResult first = Presenter::current().runAlert(corruptAlert());
    // The title was turned into its place among the alert's buttons: the second one, so 1.
    EXPECT_EQ(first.button, 1);
    EXPECT_EQ(first.buttonTitle, "Continue with Corrupt Data");
    const AlertResult second = Presenter::current().runAlert(corruptAlert());
    EXPECT_EQ(second.button, 0);
    EXPECT_EQ(second.buttonTitle, "Quit");  // just an answer: nothing terminates

    Alert plain;
    plain.title = "Error";
    plain.message = "-1";
    plain.showsSuppressionButton = true;
    const AlertResult third = Presenter::current().runAlert(plain);
    EXPECT_EQ(third.buttonTitle, "OK");  // no buttons given: a single OK
    EXPECT_TRUE(third.suppressed);

    ASSERT_EQ(fake.count(Kind::Alert), 3);
    // Calls are kept in the order made, so front() is the first alert, while lastCall() below is
    // the third, plain one.
    const FakePresenter::Call c = fake.callsOf(Kind::Alert).front();
    EXPECT_EQ(c.title, "Yikes! Your Library File is Corrupt.");
    EXPECT_EQ(c.message, corruptAlert().message);
    EXPECT_EQ(c.buttons, (QStringList{"Quit", "Continue with Corrupt Data"}));
    EXPECT_EQ(c.style, platform::AlertStyle::Critical);
    EXPECT_EQ(fake.lastCall().title, "Error");
    // The record holds the buttons as shown, with the default OK filled in, although plain.buttons
    // was left empty.
    EXPECT_EQ(fake.lastCall().buttons, QStringList{"OK"});
    EXPECT_TRUE(fake.lastCall().showsSuppressionButton);
}

TEST(FakePresenter, UnscriptedOrMismatchedCallsFailClearly)
{
    FakePresenter fake;  // a private one, so the failures stay inside this test
    // Declared after the fake so that it is destroyed first, while the presenter it was given
    // still exists.
    vltest::ScopedPresenter installed(fake);
    // The macro passes only if the call raises exactly one non-fatal failure whose text contains
    // the given words.
    EXPECT_NONFATAL_FAILURE(Presenter::current().runAlert(corruptAlert()),
                            "unscripted alert titled \"Yikes! Your Library File is Corrupt.\"");
    fake.answerAlert("Change Link");
    AlertResult r;
    EXPECT_NONFATAL_FAILURE(r = Presenter::current().runAlert(corruptAlert()), "has no such button");
    // A title that matches no button still yields a usable result, with button 0, so the caller
    // can run on after the failure.
    EXPECT_EQ(r.button, 0);
    // Only 0 and 1 are valid for two buttons, so 5 is reported together with the number there are.
    fake.answerAlert(5);
    EXPECT_NONFATAL_FAILURE(Presenter::current().runAlert(corruptAlert()), "has 2 button(s)");

    platform::SavePanelOptions save;
    save.title = "Export Text";
    save.fileName = "Library Text Export.txt";
    PanelResult p;
    EXPECT_NONFATAL_FAILURE(p = Presenter::current().runSavePanel(save),
                            "unscripted save panel titled \"Export Text\", file name \"Library Text Export.txt\"");
    EXPECT_FALSE(p.ok);
    // From here on the message must name the call that would have scripted the answer.
    EXPECT_NONFATAL_FAILURE(Presenter::current().runOpenPanel({}), "cancelOpenPanel()");
    EXPECT_NONFATAL_FAILURE(Presenter::current().beginSheet(nullptr, nullptr, [](int) {}), "answerSheet()");
    EXPECT_NONFATAL_FAILURE(Presenter::current().runPeoplePicker({}), "answerPeoplePicker()");
    EXPECT_NONFATAL_FAILURE(Presenter::current().runPrintDialog(nullptr, nullptr), "answerPrintDialog()");
    // Failed calls are recorded too: three alerts, then one each for save panel, open panel,
    // sheet, people picker and print dialog make 8.
    EXPECT_EQ(fake.calls().size(), 8u);
    EXPECT_EQ(fake.pendingSheetCount(), 0);
}

TEST(FakePresenter, SheetsCompleteLaterInOrder)
{
    FakePresenter &fake = vltest::fakePresenter();
    QWidget window;
    QDialog sheet;
    sheet.setWindowTitle("Start Library");
    sheet.setObjectName("startLibrarySheet");
    fake.answerSheet(1);
    fake.answerAlert("Try Again");
    fake.answerOpenPanel({"/tmp/a.txt", "/tmp/b.txt"});

    // The completions write here by reference, so they have to run before this function returns.
    QStringList order;
    Presenter::current().beginSheet(&sheet, &window, [&](int code) { order << QString("sheet %1").arg(code); });
    Alert err;
    err.title = "Could not update Vellowick Library";
    err.buttons = {"Try Again", "Update Later"};
    Presenter::current().beginAlertSheet(err, &window, [&](const AlertResult &r) {
        order << "alert " + r.buttonTitle;
        // A sheet begun from a completion completes in the same endSheets().
        fake.cancelSavePanel();
        Presenter::current().beginSavePanel({}, &window,
                                            [&](const PanelResult &p) { order << QString("save %1").arg(p.ok); });
    });
    platform::OpenPanelOptions open;
    open.title = "Import";
    open.allowsMultipleSelection = true;
    Presenter::current().beginOpenPanel(open, &window,
                                        [&](const PanelResult &p) { order << "open " + p.paths.join(","); });

    EXPECT_TRUE(order.isEmpty());  // nothing completes while begin... runs
    // Sheet, alert sheet and open panel wait; the save panel is not begun until the alert's
    // completion runs.
    EXPECT_EQ(fake.pendingSheetCount(), 3);
    fake.endSheets();
    // Completions run first in, first out: the save panel joins the queue behind the open panel
    // already waiting. Its 0 is p.ok, false because the panel was cancelled.
    EXPECT_EQ(order, (QStringList{"sheet 1", "alert Try Again", "open /tmp/a.txt,/tmp/b.txt", "save 0"}));
    EXPECT_EQ(fake.pendingSheetCount(), 0);

    const auto sheets = fake.callsOf(Kind::Sheet);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].title, "Start Library");
    EXPECT_EQ(sheets[0].objectName, "startLibrarySheet");
    EXPECT_TRUE(sheets[0].hasWindow);
    // Panels and alerts shown as sheets are recorded under kinds of their own, apart from the
    // Kind::Alert that runAlert() leaves.
    const auto opens = fake.callsOf(Kind::OpenPanelSheet);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].title, "Import");
    EXPECT_TRUE(opens[0].allowsMultipleSelection);
    EXPECT_EQ(fake.count(Kind::AlertSheet), 1);
    EXPECT_EQ(fake.count(Kind::SavePanelSheet), 1);
}

TEST(FakePresenter, ModalFormsMarkTheRunLoopWhileShown)
{
    FakePresenter &fake = vltest::fakePresenter();
    platform::RunLoop &loop = platform::RunLoop::main();
    std::vector<bool> modalWhileShown;
    // Called by the fake while the alert or panel counts as shown, the only time at which a modal
    // state could be seen.
    auto probe = [&] { modalWhileShown.push_back(loop.isModal()); };
    fake.answerAlert(0, false, probe);
    fake.answerOpenPanel({"/tmp/x"}, probe);
    fake.answerSavePanel("/tmp/y.txt", probe);
    fake.answerAlert(0, false, probe);

    ASSERT_FALSE(loop.isModal());
    // An alert without buttons accepts the scripted index 0, because the single default OK stands
    // there.
    Presenter::current().runAlert({});
    EXPECT_EQ(Presenter::current().runOpenPanel({}).path(), "/tmp/x");
    const PanelResult saved = Presenter::current().runSavePanel({});
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.path(), "/tmp/y.txt");
    // A sheet leaves the run loop as it is.
    Presenter::current().beginAlertSheet({}, nullptr, {});
    // The fourth entry is present before endSheets() has run, so a sheet's probe is called when
    // the sheet begins, not when it completes.
    EXPECT_EQ(modalWhileShown, (std::vector<bool>{true, true, true, false}));
    EXPECT_FALSE(loop.isModal());
    // The alert sheet was begun with an empty completion, so ending it must also work with nothing
    // to call.
    fake.endSheets();
}

TEST(FakePresenter, PeoplePickerAndPrintDialogHooks)
{
    FakePresenter &fake = vltest::fakePresenter();
    fake.answerPeoplePicker({"uid-1", "uid-2"});
    fake.answerPrintDialog(true);
    fake.answerPrintDialog(false);
    platform::PeoplePickerRequest req;
    req.title = "Select";
    EXPECT_EQ(Presenter::current().runPeoplePicker(req), (QStringList{"uid-1", "uid-2"}));
    // The two print answers are used in the order queued, true and then false.
    EXPECT_TRUE(Presenter::current().runPrintDialog(nullptr, nullptr));
    EXPECT_FALSE(Presenter::current().runPrintDialog(nullptr, nullptr));
    EXPECT_EQ(fake.callsOf(Kind::PeoplePicker).at(0).title, "Select");
    EXPECT_EQ(fake.count(Kind::PrintDialog), 2);
}

TEST(FakePresenter, CountsAnswersNeverUsed)
{
    FakePresenter &fake = vltest::fakePresenter();
    fake.answerAlert("OK");
    fake.cancelSavePanel();
    // Answers of different kinds are counted together: one alert and one save panel make 2.
    EXPECT_EQ(fake.unusedAnswerCount(), 2);
    // At the end of the test these would fail it; this test asks for exactly that count.
    fake.clearScript();
    EXPECT_EQ(fake.unusedAnswerCount(), 0);
}
