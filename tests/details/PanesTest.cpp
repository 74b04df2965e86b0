// The item panes bound to a real library: edits on several items, markers, validation, styled
// descriptions, the loan pane following the loan, and the deferred actions.

#include "PaneFixture.h"

#include "details/VQCalendarView.h"
#include "details/VQDetailButtons.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/text/StyledText.h"
#include "support/FakeMailDelivery.h"
#include "support/FakePresenter.h"
#include "views/SmallControls.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextCursor>

using platform::Value;

namespace {
// Panes are bound through the controller, so their key paths begin with "selection."; the items
// themselves are asked for the bare key, such as "publisher".
const QString kPublisher = QStringLiteral("selection.publisher");
const QString kTitle = QStringLiteral("selection.title");
}  // namespace

TEST_F(PaneFixture, OneEditSetsEverySelectedItemInOneUndoStep)
{
    auto a = item(QStringLiteral("First")), b = item(QStringLiteral("Second"));
    // Two different old values let the undo check prove that each item gets its own value back,
    // not a common one.
    a->takeStoredValueForKey(Value(QStringLiteral("Old A")), QStringLiteral("publisher"));
    b->takeStoredValueForKey(Value(QStringLiteral("Old B")), QStringLiteral("publisher"));
    select({a, b});
    detailsView->setIsEditingDetailView(true);
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    // Drops whatever the preparation registered, so the action name and the single undo below
    // concern this edit alone.
    undo->removeAllActions();

    // Differing titles show the multiple-values text and cannot be edited; publishers can.
    VQDetailTextField *title = field(pane, kTitle);
    VQDetailTextField *publisher = field(pane, kPublisher);
    ASSERT_TRUE(title && publisher);
    EXPECT_TRUE(isShown(pane, kTitle));
    // The expected text comes from the class object, the same wording the model gives for a key
    // whose values differ.
    EXPECT_EQ(title->placeholderString(),
              LIMedia::staticClassObject().humanReadableMultipleValuesStringForKey("title"));
    EXPECT_FALSE(title->isEditable());
    EXPECT_TRUE(publisher->isEditable());

    vltest::inPass([&] {
        type(publisher, QStringLiteral("Acme"));
        // Ending the edit is what writes the value. The result is true when the editor could be
        // closed, and false when the text was refused.
        EXPECT_TRUE(VQEndEditing(pane->window()));
    });
    EXPECT_EQ(a->valueForKey("publisher").toString(), QStringLiteral("Acme"));
    EXPECT_EQ(b->valueForKey("publisher").toString(), QStringLiteral("Acme"));
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Change Publisher"));
    // A single undo has to restore both items; with one step per item, one of them would still
    // read "Acme" here.
    vltest::inPass([&] { undo->undo(); });
    EXPECT_EQ(a->valueForKey("publisher").toString(), QStringLiteral("Old A"));
    EXPECT_EQ(b->valueForKey("publisher").toString(), QStringLiteral("Old B"));
    vltest::inPass([&] { undo->redo(); });
    EXPECT_EQ(b->valueForKey("publisher").toString(), QStringLiteral("Acme"));

    // Edit mode on does not make the multiple-selection title editable after a relayout.
    flush(pane);
    EXPECT_FALSE(title->isEditable());
}

TEST_F(PaneFixture, RowsFollowTheKindAndTheEditMode)
{
    auto book = item(QStringLiteral("Book"));
    book->takeStoredValueForKey(Value(QStringLiteral("Ann Author")), QStringLiteral("author"));
    select({book});
    // The pane is built with edit mode off, so the first checks see the reading layout: a filled
    // author row, and no row for the empty publisher.
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    EXPECT_TRUE(isShown(pane, QStringLiteral("selection.author")));
    // Keys a book lacks stay hidden, in edit mode too; empty ones show only in edit mode.
    EXPECT_FALSE(isShown(pane, QStringLiteral("selection.director")));
    EXPECT_FALSE(isShown(pane, kPublisher));
    detailsView->setIsEditingDetailView(true);
    // The rows are laid out again before the checks, since the mode change alters which of them
    // have a place.
    flush(pane);
    EXPECT_FALSE(isShown(pane, QStringLiteral("selection.director")));
    EXPECT_FALSE(isShown(pane, QStringLiteral("selection.platform")));
    EXPECT_TRUE(isShown(pane, kPublisher));
    // Values start right of the widest label; the title right of the cover.
    EXPECT_EQ(field(pane, kTitle)->x(), 61 + 12);
    // The cover also ends at 61 from the top, so the first ordinary rows start at 73 or lower and
    // do not run into it.
    EXPECT_GE(field(pane, kPublisher)->y(), 61 + 12);
    // The picture is written only when the variable is set; no check depends on it.
    if (qEnvironmentVariableIsSet("VL_DETAIL_SCREENSHOTS"))
        scroll->grab().save(QStringLiteral("/tmp/product-pane.png"));
}

TEST_F(PaneFixture, AnInvalidDateKeepsTheEditorAndChangesNothing)
{
    auto a = item(QStringLiteral("Dated"));
    select({a});
    detailsView->setIsEditingDetailView(true);
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    VQDetailTextField *date = field(pane, QStringLiteral("selection.publishDate"));
    ASSERT_TRUE(date);
    // Starts as true so that the false expected below can come only from VQEndEditing().
    bool ended = true;
    vltest::inPass([&] {
        type(date, QStringLiteral("not a date at all"));
        ended = VQEndEditing(pane->window());
    });
    EXPECT_FALSE(ended);
    // The refused text stays in an open editor with an error beside it, so the user can correct
    // it, while the item's date remains unset.
    EXPECT_TRUE(date->isEditing());
    EXPECT_FALSE(date->errorText().isEmpty());
    EXPECT_TRUE(a->valueForKey("publishDate").isNilOrNull());
}

TEST_F(PaneFixture, EscapeGivesTheEditUpAndKeepsTheStoredValue)
{
    auto a = item(QStringLiteral("Kept"));
    a->takeStoredValueForKey(Value(QStringLiteral("Old Press")), QStringLiteral("publisher"));
    select({a});
    detailsView->setIsEditingDetailView(true);
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    // Starts from an empty undo stack, so canUndo() at the end shows whether either abandoned edit
    // left a step behind.
    undo->removeAllActions();
    // A plain edit, and one the formatter would refuse: neither is written.
    for (const auto &[path, typed] : {std::pair{kPublisher, QStringLiteral("New Press")},
                                      std::pair{QStringLiteral("selection.publishDate"), QStringLiteral("no date")}}) {
        VQDetailTextField *f = field(pane, path);
        ASSERT_TRUE(f) << path.toStdString();
        vltest::inPass([&] {
            type(f, typed);
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // The key goes straight to the field editor, which holds the text being typed, and not
            // to the field around it.
            QCoreApplication::sendEvent(f->fieldEditor(), &escape);
        });
        EXPECT_FALSE(f->isEditing()) << path.toStdString();
        // With the editor already closed there is nothing left to validate, so this succeeds even
        // for the date text a formatter would refuse.
        EXPECT_TRUE(VQEndEditing(pane->window()));
    }
    EXPECT_EQ(a->valueForKey("publisher").toString(), QStringLiteral("Old Press"));
    // The field must show the stored value again, not just leave the item alone; otherwise the
    // abandoned text would remain on screen.
    EXPECT_EQ(field(pane, kPublisher)->stringValue(), QStringLiteral("Old Press"));
    EXPECT_TRUE(a->valueForKey("publishDate").isNilOrNull());
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(PaneFixture, TheDescriptionKeepsItsStylesThroughAnEditAndASave)
{
    auto a = item(QStringLiteral("Styled"));
    platform::TextAttributes bold, italic;
    bold.bold = true;
    italic.italic = true;
    // Each run is a start, a length and attributes: {0, 4} covers "Bold" and {9, 6} covers
    // "italic", leaving " and " plain.
    const auto text = platform::StyledText::fromRuns(QStringLiteral("Bold and italic"), {{0, 4, bold}, {9, 6, italic}});
    a->takeStoredValueForKey(Value(std::make_shared<const platform::StyledText>(text)),
                             QStringLiteral("mediaDescription"));
    select({a});
    detailsView->setIsEditingDetailView(true);
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    VQDetailTextField *description = field(pane, QStringLiteral("selection.mediaDescription"));
    ASSERT_TRUE(description);
    vltest::inPass([&] {
        description->beginEditing();
        QTextCursor c = description->fieldEditor()->textCursor();
        // The text is added at the end by cursor because type() replaces the whole content, and
        // the runs to be checked would go with it.
        c.movePosition(QTextCursor::End);
        c.insertText(QStringLiteral(" text"));
        EXPECT_TRUE(VQEndEditing(pane->window()));
    });
    const Value stored = a->valueForKey("mediaDescription");
    ASSERT_TRUE(stored.isStyledText());
    const platform::StyledText &edited = *stored.styledText();
    EXPECT_EQ(edited.plainText(), QStringLiteral("Bold and italic text"));
    // Index 1 is the "o" of "Bold", 6 the "n" of "and" and 10 the "t" of "italic", so each kind of
    // run is sampled once.
    EXPECT_TRUE(edited.attributesAt(1).bold);
    EXPECT_FALSE(edited.attributesAt(6).bold);
    EXPECT_TRUE(edited.attributesAt(10).italic);
    // Writing to RTF and reading back stands for a save. The same offsets are checked again
    // because the plain text has to come back unchanged.
    const platform::StyledText saved = platform::StyledText::fromRtf(edited.toRtf());
    EXPECT_EQ(saved.plainText(), edited.plainText());
    EXPECT_TRUE(saved.attributesAt(1).bold);
    EXPECT_TRUE(saved.attributesAt(10).italic);
}

TEST_F(PaneFixture, TheLoanPaneShowsOnlyTheHeaderUntilTheItemIsLent)
{
    auto a = item(QStringLiteral("Lent soon"));
    select({a});
    auto *pane = makePane<LICheckoutDetailFieldsHoldingView>();
    const QString calendar = QStringLiteral("selection.loanDueDate");
    EXPECT_TRUE(isShown(pane, kTitle));
    // isVisible() is true only if the view and its parents are shown; makePane() has already shown
    // the scroll area, so false here is due to the calendar itself.
    EXPECT_FALSE(pane->calendarView()->isVisible());
    EXPECT_FALSE(isShown(pane, QStringLiteral("selection.loan.notes")));
    lend(a, "lee");
    flush(pane);
    // Edit mode was not switched on in this test: the loan pane counts as editing once its item is
    // lent.
    EXPECT_TRUE(pane->isEditing());
    EXPECT_TRUE(isShown(pane, QStringLiteral("selection.loanBorrower.name")));
    EXPECT_TRUE(pane->calendarView()->isVisible());
    EXPECT_TRUE(isShown(pane, QStringLiteral("selection.loan.notes")));
    // The loan's due date has reached the calendar as its selected day.
    EXPECT_TRUE(pane->calendarView()->selectionDate().has_value());
    // The unlabelled notes field names itself in words, not by its key path.
    VQDetailTextField *notes = field(pane, QStringLiteral("selection.loan.notes"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->placeholderString(), QStringLiteral("Notes"));
    (void)calendar;
}

TEST_F(PaneFixture, TheHeaderRibbonIsTheShelfsOutBadgeFollowingTheDueDate)
{
    auto a = item(QStringLiteral("Lent"));
    select({a});
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    LIOutBadgeView *badge = pane->badgeView();
    ASSERT_NE(badge, nullptr);
    // An item that is not lent gives the badge no due date at all, which is different from a date
    // that is not yet late.
    EXPECT_FALSE(badge->dueDate().has_value());
    // No flush() follows, so the badge has to pick up the new loan through its binding and not
    // through a relayout.
    auto loan = lend(a, "lee");
    ASSERT_TRUE(badge->dueDate().has_value());
    EXPECT_EQ(*badge->dueDate(), loan->dueDate().dateValue());
    EXPECT_FALSE(badge->isLate());
    const double now = platform::RunLoop::main().now();
    // 3 * 86400 seconds is three days, so the due day is past wherever in the current day the test
    // happens to run.
    vltest::inPass([&] { loan->setDueDate(Value::date(now - 3 * 86400)); });
    EXPECT_TRUE(badge->isLate()) << "a due day past shows the late ribbon";
    // The ribbon lies over the header, so mouse events have to pass through it to the views below.
    EXPECT_TRUE(badge->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// --- Deferred actions ----------------------------------------------------------------------------

TEST_F(PaneFixture, ALinkClickedWhileEditingStoresTheEditThenOpensThePage)
{
    auto a = item(QStringLiteral("Book"));
    a->takeStoredValueForKey(Value(QStringLiteral("Old Name")), QStringLiteral("author"));
    select({a});
    detailsView->setIsEditingDetailView(true);
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    VQDetailTextField *author = field(pane, QStringLiteral("selection.author"));
    auto *button = pane->authorDetailFieldDescription()->actionButton();
    ASSERT_TRUE(author && button);
    vltest::inPass([&] {
        type(author, QStringLiteral("New Name"));
        // The click comes while the editor is still open. The edit has to be stored before the
        // address is built, or the page would be opened for "Old Name".
        button->click();
        // Never inline: the page opens on the next pass.
        EXPECT_TRUE(workspace.opened.isEmpty());
    });
    EXPECT_EQ(a->valueForKey("author").toString(), QStringLiteral("New Name"));
    // Runs the work the click put off; the stored name is checked before it, the opened page after
    // it.
    platform::RunLoop::main().runPending();
    ASSERT_EQ(workspace.opened.size(), 1);
    // The fragment carries the name handed to creatorSearchURL(), which shows that the link used
    // the freshly stored value.
    EXPECT_EQ(workspace.opened[0].fragment(), QStringLiteral("New Name"));
}

TEST_F(PaneFixture, ReturnPressesTheCreatorsLinkButNotTheTitles)
{
    auto a = item(QStringLiteral("Book"));
    a->takeStoredValueForKey(Value(QStringLiteral("Writer")), QStringLiteral("author"));
    select({a});
    detailsView->setIsEditingDetailView(true);
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    EXPECT_FALSE(pane->titleDetailFieldDescription()->returnPressesActionButton());
    EXPECT_TRUE(pane->authorDetailFieldDescription()->returnPressesActionButton());
    // Both fields get the same keystroke and both stop editing; the difference is whether the link
    // is pressed as well.
    for (const QString &key : {kTitle, QStringLiteral("selection.author")}) {
        VQDetailTextField *f = field(pane, key);
        vltest::inPass([&] {
            f->beginEditing();
            QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(f->fieldEditor(), &ret);
            EXPECT_FALSE(f->isEditing());
        });
        // Runs any deferred page opening inside the loop, so that a page opened by the title would
        // be counted too.
        platform::RunLoop::main().runPending();
    }
    ASSERT_EQ(workspace.opened.size(), 1);
    // The path is the creator key passed to creatorSearchURL(), so "/author" proves that the one
    // page came from the author row.
    EXPECT_EQ(workspace.opened[0].path(), QStringLiteral("/author"));
}

TEST_F(PaneFixture, ReloadDetailsIsItsOwnUndoStepAfterTheEdit)
{
    auto a = item(QStringLiteral("Book"));
    a->takeStoredValueForKey(Value(QStringLiteral("B000TEST")), QStringLiteral("asin"));
    select({a});
    detailsView->setIsEditingDetailView(true);
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    undo->removeAllActions();
    VQDetailTextField *publisher = field(pane, kPublisher);
    // The menu is fetched before the typing starts, and its entry is run while the publisher's
    // editor is open.
    const auto menu = pane->popUpMenuForKeyPath(QStringLiteral("selection.asin"));
    // Stops the test here if the size differs, since the entries 3 and 4 are indexed below.
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_TRUE(menu[3].isSeparator());
    EXPECT_EQ(menu[4].title, QStringLiteral("Reload Details from Shop"));
    vltest::inPass([&] {
        type(publisher, QStringLiteral("Typed"));
        menu[4].run();  // the edit is committed first, the lookup runs next pass
        EXPECT_TRUE(services.lookedUp.isEmpty());
    });
    // Before the pending work runs, the newest undo step is the typed edit, closed and named on
    // its own.
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Change Publisher"));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(services.lookedUp, QStringList{QStringLiteral("asin:B000TEST")});
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Find Item on Shop"));
    // This takes back the lookup alone. If both changes shared a step, the typed publisher would
    // vanish with it.
    vltest::inPass([&] { undo->undo(); });
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Change Publisher"));
    EXPECT_EQ(a->valueForKey("publisher").toString(), QStringLiteral("Typed"));
}

TEST_F(PaneFixture, MenusOfferWhatTheSelectionHas)
{
    auto movie = item<LIMovie>(QStringLiteral("Film"));
    // Four lines, one of them empty, give three entries. The last name holds characters that have
    // a meaning in an address, to test the escaping.
    movie->takeStoredValueForKey(Value(QStringLiteral("Ann One\n\nBo Two\nCy & Three/;é")), QStringLiteral("stars"));
    auto book = item(QStringLiteral("Book"));
    book->takeStoredValueForKey(Value(QStringLiteral("X")), QStringLiteral("format"));
    book->takeStoredValueForKey(Value(QStringLiteral("B1")), QStringLiteral("asin"));
    select({movie});
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    // The stars menu: one entry per non-empty line; each opens an escaped person search.
    const auto stars = pane->popUpMenuForKeyPath(QStringLiteral("selection.stars"));
    ASSERT_EQ(stars.size(), 3u);
    stars[2].run();
    ASSERT_EQ(workspace.opened.size(), 1);
    const QByteArray encoded = workspace.opened[0].toEncoded();
    // In the encoded form a space is %20, "&" is %26, "/" is %2F, ";" is %3B and "é" its two UTF-8
    // bytes %C3%A9. The bare semicolons separate the parts of the query, so one inside a name must
    // not stay bare.
    EXPECT_TRUE(encoded.endsWith("/find?nm=on;mx=20;q=Cy%20%26%20Three%2F%3B%C3%A9")) << encoded.constData();
    // One character of stars offers no menu; the format menu needs books only.
    movie->takeStoredValueForKey(Value(QStringLiteral("A")), QStringLiteral("stars"));
    // The pane is asked again without a new selection, so the answer has to come from the item's
    // current value.
    EXPECT_FALSE(pane->hasPopUpMenuForKeyPath(QStringLiteral("selection.stars")));
    select({book});
    EXPECT_TRUE(pane->hasPopUpMenuForKeyPath(QStringLiteral("selection.format")));
    // Adding the movie to the same book takes the menu away, so a single book in the selection is
    // not enough.
    select({book, movie});
    EXPECT_FALSE(pane->hasPopUpMenuForKeyPath(QStringLiteral("selection.format")));
}

TEST_F(PaneFixture, AChosenFileIsSetOnEveryItemInOneStepACancelChangesNothing)
{
    // These defaults are shared beyond this fixture, so the key is removed again at the end of the
    // test.
    platform::UserDefaults::standard().setBool(true, QStringLiteral("LIEnableChooseFile"));
    vltest::FakePresenter &presenter = vltest::fakePresenter();
    auto a = item(QStringLiteral("A")), b = item(QStringLiteral("B"));
    select({a, b});
    auto *pane = makePane<LIPersonalDetailFieldsHoldingView>();
    undo->removeAllActions();
    const auto menu = pane->popUpMenuForKeyPath(QStringLiteral("selection.associatedURL"));
    ASSERT_EQ(menu.size(), 1u);
    // The answer is set up before the menu entry runs, and endSheets() then finishes the panel
    // with it.
    presenter.cancelOpenPanel();
    vltest::inPass([&] { menu[0].run(); });
    vltest::inPass([&] { presenter.endSheets(); });
    EXPECT_TRUE(a->valueForKey("associatedURL").toString().isEmpty());
    // A cancelled panel must not leave even an empty undo step behind.
    EXPECT_FALSE(undo->canUndo());
    presenter.answerOpenPanel({QStringLiteral("/tmp/chosen file.pdf")});
    vltest::inPass([&] { menu[0].run(); });
    vltest::inPass([&] { presenter.endSheets(); });
    platform::RunLoop::main().runPending();
    // The path is stored as a file address in readable form, with the space kept as it is and not
    // written as %20.
    EXPECT_EQ(a->valueForKey("associatedURL").toString(), QStringLiteral("file:///tmp/chosen file.pdf"));
    EXPECT_EQ(b->valueForKey("associatedURL").toString(), QStringLiteral("file:///tmp/chosen file.pdf"));
    // One undo clears both items, so the choice was registered as a single step for the whole
    // selection.
    vltest::inPass([&] { undo->undo(); });
    EXPECT_TRUE(a->valueForKey("associatedURL").toString().isEmpty());
    EXPECT_TRUE(b->valueForKey("associatedURL").toString().isEmpty());
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("LIEnableChooseFile"));
}

TEST_F(PaneFixture, RemindersGoToEachLentItemsOwnLoan)
{
    vltest::FakeMailDelivery mail;
    // The third item is not lent, so it has no loan to remind about and must not produce a mail.
    auto a = item(QStringLiteral("Lent to Lee")), b = item(QStringLiteral("Lent to Jane")),
         c = item(QStringLiteral("Here"));
    auto loanA = lend(a, "lee"), loanB = lend(b, "jane");
    select({a, b, c});
    auto *pane = makePane<LICheckoutDetailFieldsHoldingView>();
    // With two loans the selection's loan is a marker, which could not send anything.
    EXPECT_TRUE(controller->valueForKeyPath(QStringLiteral("selection.loan")).isMarker());
    vltest::inPass([&] { pane->sendReminder(); });
    EXPECT_TRUE(loanA->sentReminder());
    EXPECT_TRUE(loanB->sentReminder());
    // Three selected items give two mails, in the order of the selection, each to its own
    // borrower.
    ASSERT_EQ(mail.sent.size(), 2u);
    EXPECT_EQ(mail.sent[0].toAddress, QStringLiteral("lee@example.org"));
    EXPECT_EQ(mail.sent[1].toAddress, QStringLiteral("jane@example.org"));
}

TEST_F(PaneFixture, EditModeChangesCommitTheEditAndTheTitleCanBeSelectedForEditing)
{
    auto a = item(QStringLiteral("Before"));
    select({a});
    detailsView->setIsEditingDetailView(true);
    auto *pane = makePane<LIPersonalDetailFieldsHoldingView>();
    EXPECT_FALSE(pane->hasPopUpMenuForKeyPath(QStringLiteral("selection.associatedURL")));
    // Opens the title's editor with the whole text selected, so the insertion below yields "After"
    // and not "BeforeAfter".
    pane->editTitleField();
    VQDetailTextField *title = field(pane, kTitle);
    ASSERT_TRUE(title->isEditing());
    EXPECT_EQ(title->fieldEditor()->textCursor().selectedText(), QStringLiteral("Before"));
    vltest::inPass([&] {
        title->fieldEditor()->insertPlainText(QStringLiteral("After"));
        // Leaving edit mode has to commit the open editor by itself: VQEndEditing() is not called
        // here.
        detailsView->setIsEditingDetailView(false);
    });
    EXPECT_FALSE(title->isEditing());
    EXPECT_EQ(a->valueForKey("title").toString(), QStringLiteral("After"));
    flush(pane);
    EXPECT_FALSE(title->isEditable());
    // Rows that fit get no scroller.
    QCoreApplication::processEvents();
    // The scroll area does not resize its widget, so the pane has to take the size of the viewport
    // itself when its rows fit.
    EXPECT_EQ(pane->size(), scroll->viewport()->size());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    if (qEnvironmentVariableIsSet("VL_DETAIL_SCREENSHOTS"))
        scroll->grab().save(QStringLiteral("/tmp/personal-pane.png"));
}

TEST_F(PaneFixture, CreatorRowsAndLinksFollowTheSelectedKinds)
{
    auto b1 = item(QStringLiteral("Book One")), b2 = item(QStringLiteral("Book Two"));
    auto movie = item<LIMovie>(QStringLiteral("Film"));
    b1->takeStoredValueForKey(Value(QStringLiteral("Ann")), QStringLiteral("author"));
    b2->takeStoredValueForKey(Value(QStringLiteral("Bo")), QStringLiteral("author"));
    movie->takeStoredValueForKey(Value(QStringLiteral("Di Rector")), QStringLiteral("director"));
    select({b1, b2});
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    // Two books with authors: one page per book.
    pane->openBrowserOnPageSearchingForCreator(QStringLiteral("author"));
    ASSERT_EQ(workspace.opened.size(), 2);
    EXPECT_EQ(workspace.opened[0].fragment(), QStringLiteral("Ann"));
    EXPECT_EQ(workspace.opened[1].fragment(), QStringLiteral("Bo"));
    // A book and a movie: each kind's creator row, the others stay hidden.
    select({b1, movie});
    flush(pane);
    struct Case {
        const char *key;
        bool shown;
    };
    for (const Case c : {Case{"author", true}, Case{"director", true}, Case{"artist", false}, Case{"developer", false}})
        EXPECT_EQ(isShown(pane, QStringLiteral("selection.") + QLatin1String(c.key)), c.shown) << c.key;
}

TEST_F(PaneFixture, ADetailsWindowHeaderHasNoCover)
{
    auto a = item(QStringLiteral("Alone"));
    select({a});
    detailsView->setOwnerIsDetailsWindow(true);
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    EXPECT_EQ(pane->imageView(), nullptr);
    // Without a cover the values begin at the plain margin of 12, not at 73 as they do beside one.
    EXPECT_EQ(pane->leftInset(), 12);
    EXPECT_EQ(pane->headerSeparatorDetailFieldDescription()->minimumDistanceFromTop(), 61u);
    detailsView->setOwnerIsDetailsWindow(false);
    // The owner is changed before the pane is made, because the header is expected to be built to
    // suit it. The first pane is deleted by this call, so its pointer is not used again.
    auto *withCover = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    ASSERT_TRUE(withCover->imageView());
    EXPECT_EQ(withCover->imageView()->geometry(), QRect(12, 12, 49, 49));
    // The badge is a square of 90 in the top right corner: in a pane 360 wide it starts at x =
    // 270.
    EXPECT_EQ(withCover->badgeView()->geometry(), QRect(withCover->width() - 90, 0, 90, 90));
}

TEST_F(PaneFixture, TheLoanMenuButtonFollowsTheLoanAndIsFilledAsItOpens)
{
    auto a = item(QStringLiteral("Lent")), b = item(QStringLiteral("Here"));
    lend(a, "lee");
    int fills = 0;
    // The filler is set on the class and holds a reference to the local counter, so it is replaced
    // with an empty one before the test returns.
    LICheckoutDetailFieldsHoldingView::setLoanMenuFiller([&](platform::Document *, QMenu *menu) {
        ++fills;
        menu->addAction(QStringLiteral("Check In"));
    });
    select({b});
    auto *pane = makePane<LICheckoutDetailFieldsHoldingView>();
    QPushButton *button = pane->loanPopUpButton();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isHidden());
    // The button appears with the change of selection alone, without a flush().
    select({a});
    EXPECT_FALSE(button->isHidden());
    // Each opening empties the menu and fills it again.
    for (int i = 0; i < 2; ++i)
        platform::NotificationCenter::defaultCenter().post(LIPopUpButtonWillPopUpNotification, button);
    EXPECT_EQ(fills, 2);
    // After two fills there is still one action; had the menu not been emptied in between, there
    // would be two.
    ASSERT_EQ(button->menu()->actions().size(), 1);
    EXPECT_EQ(button->menu()->actions().front()->text(), QStringLiteral("Check In"));
    LICheckoutDetailFieldsHoldingView::setLoanMenuFiller({});
}
