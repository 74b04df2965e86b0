// The self-sizing text field, its editor and size cache, the rating control and the base of
// self-binding controls.

#include "PaneFixture.h"

#include "details/VQDetailControls.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "details/VQDetailButtons.h"
#include "platform/appkit/Bindings.h"
#include "views/VQIntegerMinutesToHoursAndMinutesFormatter.h"

#include <QTest>
#include <QTextCursor>

using platform::Value;

// Field and row positions are compared as differences, so the test holds for fonts of other sizes.
// The order matters: an edit made in the pass moves the rows only once the pane has been flushed,
// so each geometry check follows a flush.
TEST_F(PaneFixture, TypingGrowsTheFieldAndMovesTheRowsBelow)
{
    auto a = item(QStringLiteral("Short"));
    select({a});
    detailsView->setIsEditingDetailView(true);
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    VQDetailTextField *publisher = field(pane, QStringLiteral("selection.publisher"));
    VQDetailTextField *below = field(pane, QStringLiteral("selection.publishDate"));
    const int h0 = publisher->height(), y0 = below->y();
    vltest::inPass([&] {
        publisher->beginEditing();
        // Two unbroken runs of 40 letters with a single space between them. A break at the space
        // alone would give two lines, so growing beyond twice the starting height also needs
        // breaks inside the runs.
        publisher->fieldEditor()->insertPlainText(QString(40, QLatin1Char('w')) + QStringLiteral(" ") +
                                                  QString(40, QLatin1Char('m')));
    });
    flush(pane);
    EXPECT_GT(publisher->height(), h0 * 2);
    EXPECT_EQ(below->y() - y0, publisher->height() - h0);
    // The editor's geometry is in the field's coordinates, so matching rect() means it starts at
    // the field's corner and covers the grown area with nothing cut off.
    EXPECT_EQ(publisher->fieldEditor()->geometry(), publisher->rect());
    // The editing frame follows the grown field, one point out and two up and down.
    EXPECT_EQ(pane->currentlyEditingTextFrame(), publisher->geometry().adjusted(-1, -2, 1, 2));
    // Deleting shrinks it again.
    vltest::inPass([&] { publisher->fieldEditor()->clear(); });
    flush(pane);
    // The same relation as after typing, now for the emptied field: the row below sits at its old
    // place plus whatever the field's height still differs from the start.
    EXPECT_EQ(below->y(), y0 + publisher->height() - h0);
    EXPECT_TRUE(publisher->fieldEditor()->showsPlaceholder());
    vltest::inPass([&] { EXPECT_TRUE(VQEndEditing(pane->window())); });
    EXPECT_TRUE(pane->currentlyEditingTextFrame().isEmpty());
}

// A height is looked up by item, attribute name and width. The test covers one item with its own
// key, which is stored, and then the two cases that must leave no entry: a selection of several
// items and a key path through another object.
TEST_F(PaneFixture, HeightsAreCachedForOneItemAndOwnKeysOnly)
{
    auto a = item(QStringLiteral("Cached title")), b = item(QStringLiteral("Other"));
    a->takeStoredValueForKey(Value(QStringLiteral("Publisher of A")), QStringLiteral("publisher"));
    select({a});
    lend(a, "lee");
    auto *pane = makePane<LIIntrinsicsDetailFieldsHoldingView>();
    VQDetailTextField *publisher = field(pane, QStringLiteral("selection.publisher"));
    // The width is part of the lookup, so the question must use the width the field was laid out
    // for, as a whole number. Another width would find no entry even if caching works.
    const unsigned width = unsigned(publisher->maximumWidth());
    // A height below 0.1 stands for "nothing stored" in this test. This check rules that out
    // first, and the next one compares the stored height with the real one.
    EXPECT_GE(a->sizeForAttributeName(QStringLiteral("publisher"), width).height(), 0.1);
    EXPECT_EQ(a->sizeForAttributeName(QStringLiteral("publisher"), width).height(), publisher->height());
    // Several items: nothing read or stored.
    select({a, b});
    flush(pane);
    // Item b is only ever selected together with a, so a height found for it here could only come
    // from the selection of both.
    EXPECT_LT(b->sizeForAttributeName(QStringLiteral("title"), width).height(), 0.1);
    // A key path into another object is never cached.
    select({a});
    auto *checkout = makePane<LICheckoutDetailFieldsHoldingView>();
    EXPECT_TRUE(isShown(checkout, QStringLiteral("selection.loan.notes")));
    // The name is asked for without its "selection." prefix, the same form under which the
    // publisher's height was found above. The row is checked to be shown first, since a hidden row
    // would have no height to store anyway.
    EXPECT_LT(a->sizeForAttributeName(QStringLiteral("loan.notes"),
                                      unsigned(field(checkout, QStringLiteral("selection.loan.notes"))->maximumWidth()))
                  .height(),
              0.1);
}

// Without a value the field's size depends on its placeholder and maximum width. The test goes
// from an unusable width, through no placeholder at all, to a placeholder that is narrower than
// the limit.
TEST(DetailFields, EmptyFieldsMeasureThePlaceholderOrTakeTheFullWidth)
{
    VQDetailTextField f;
    f.resize(1, 1);
    f.setMaximumWidth(1);  // no usable width yet: nothing happens
    EXPECT_EQ(f.size(), QSize(1, 1));
    f.setMaximumWidth(200);
    EXPECT_EQ(f.width(), 200);  // one space at the full width
    f.setWorkAroundLazyBindingPlaceholderString(QStringLiteral("No Publisher"));
    f.resizeFrameVerticallyToFit();
    // The width now comes from the placeholder's text. The limits are loose because the exact
    // number depends on the font: below 200 shows the full width was given up, above 20 shows that
    // real text was measured.
    EXPECT_LT(f.width(), 200);
    EXPECT_GT(f.width(), 20);
}

// The field keeps its laid-out text between paints: after each change, a field painted all along
// must show what a new field set straight to the same state shows, and differ from its previous picture.
TEST(DetailFields, APaintedFieldShowsEachChangeAsANewFieldDoes)
{
    const QFont normal = VQDetailFieldsHoldingView::defaultFont();
    QFont bigger = normal;
    bigger.setPixelSize(normal.pixelSize() + 5);
    platform::TextAttributes bold;
    bold.bold = true;
    const Value longText(QStringLiteral("Omega and a longer line of text"));
    // The run starts at 0 and is 4 characters long, so exactly the word "Bold" is bold and the
    // rest stays plain.
    const Value styled(std::make_shared<const platform::StyledText>(
        platform::StyledText::fromRuns(QStringLiteral("Bold and plain"), {platform::TextRun{0, 4, bold}})));
    const auto minutes = std::make_shared<VQIntegerMinutesToHoursAndMinutesFormatter>();
    struct State {
        const char *what;
        double width;
        QFont font;
        Value value;  // nil: the placeholder
        QString placeholder;
        bool formatted = false;
    };
    // The order is part of the test: each state is entered from the one above it and must look
    // different from it. "number" and "formatter" both hold 125, for example, so only the
    // formatter can change the picture there. A new state must differ visibly from both its
    // neighbours.
    const State states[] = {
        {"value", 220, normal, Value(QStringLiteral("Alpha")), {}},
        // Digits of one width: the same size, other text.
        {"digits", 220, normal, Value(QStringLiteral("1234")), {}},
        {"other digits", 220, normal, Value(QStringLiteral("4321")), {}},
        // Back to the text before: its document is kept.
        {"digits again", 220, normal, Value(QStringLiteral("1234")), {}},
        {"other value", 220, normal, longText, {}},
        {"narrower", 90, normal, longText, {}},
        {"wider", 150, normal, longText, {}},
        {"the text before, at another width", 150, normal, Value(QStringLiteral("1234")), {}},
        {"back again", 150, normal, longText, {}},
        {"font", 150, bigger, longText, {}},
        {"multiple values", 150, bigger, Value(), QStringLiteral("Multiple Values")},
        {"other placeholder", 150, bigger, Value(), QStringLiteral("No Value")},
        {"styled value", 150, normal, styled, {}},
        {"number", 150, normal, Value(125), {}},
        {"formatter", 150, normal, Value(125), {}, true},
    };
    // Both the old and the new field go through this one function, so a difference between their
    // pictures can only come from what the old field kept from earlier states.
    auto apply = [&](VQDetailTextField &f, const State &s) {
        f.setMaximumWidth(s.width);
        f.setFieldFont(s.font);
        // A null formatter is set explicitly for the other states, so a formatter does not stay on
        // the field from one state to the next.
        platform::setFormatter(&f, s.formatted ? minutes : nullptr);
        if (s.value.isNil())
            f.setBoundPlaceholder(Value(s.placeholder), Value());
        else
            f.setBoundValue(s.value);
        f.resizeFrameVerticallyToFit();
        f.update();
    };
    VQDetailTextField painted;
    painted.setMaximumWidth(220);
    // Only this field gets this placeholder, the new ones do not. It gives the first state a
    // picture to differ from, and it must not show through later, when a state brings its own
    // value or placeholder.
    painted.setWorkAroundLazyBindingPlaceholderString(QStringLiteral("Nothing Here"));
    // Grabbing renders the widget, so the field has already painted once before the first change.
    // Without this the first state would not test a change after a paint.
    QImage previous = painted.grab().toImage();
    for (const State &s : states) {
        SCOPED_TRACE(s.what);
        apply(painted, s);
        const QImage now = painted.grab().toImage();
        VQDetailTextField fresh;
        apply(fresh, s);
        // The two checks need each other. Equality catches a picture left over from an earlier
        // state. The difference from the previous picture catches a step that changes nothing
        // visible, where a leftover picture would pass unnoticed.
        EXPECT_EQ(now, fresh.grab().toImage());
        EXPECT_NE(now, previous);
        previous = now;
    }
}

namespace {

// A pane whose answer about the pop-up menu can be switched while its rows exist. The key path is
// ignored, so the flag applies to the whole pane.
class GearPane : public VQDetailFieldsHoldingView {
public:
    bool menu = false;
    bool hasPopUpMenuForKeyPath(const QString &) const override { return menu; }
};

}  // namespace

// Labels keep their drawn picture between paints: after each change, a label painted all along
// must show what a new label set straight to the same state shows, and differ from before.
TEST(DetailFields, APaintedLabelShowsEachChangeAsANewLabelDoes)
{
    const QColor gray = VQDetailFieldDescription::nonEditingLabelTextGrayColor();
    struct State {
        const char *what;
        const char *text;
        QColor color;
        int pixelSize;
        bool menu, hover;
    };
    // Each row changes one thing from the row above. The last has the same settings as "menu", so
    // after the hover the label must drop its mouse-over look and not keep the picture drawn for
    // it.
    const State states[] = {
        {"other text", "Genre", gray, 11, false, false}, {"colour", "Genre", Qt::black, 11, false, false},
        {"font", "Genre", Qt::black, 14, false, false},  {"menu", "Genre", Qt::black, 14, true, false},
        {"hovered", "Genre", Qt::black, 14, true, true}, {"left", "Genre", Qt::black, 14, true, false},
    };
    const auto apply = [](GearPane &pane, VQDetailFieldDescription &row, const State &s) {
        pane.menu = s.menu;
        VQLabelTextField *label = row.labelTextField();
        label->setText(QString::fromLatin1(s.text));
        label->setTextColor(s.color);
        QFont f = VQDetailFieldsHoldingView::defaultFont();
        f.setBold(true);
        f.setPixelSize(s.pixelSize);
        label->setLabelFont(f);
        // The size depends on both text and font, so it is fitted after they are set. Fitting
        // earlier would leave the label with the size of the previous state.
        label->sizeToFit();
        // Hovering is told to the row, not to the label. The exit is sent only to a row that was
        // entered, which a new row never was, so both rows see a matching sequence.
        if (s.hover)
            row.mouseEntered();
        else if (row.isMouseInside())
            row.mouseExited();
    };
    GearPane pane;
    VQDetailFieldDescription *painted = pane.addDetailTextFieldWithModelKey(QStringLiteral("publisher"));
    ASSERT_TRUE(painted->labelTextField());
    QImage previous = painted->labelTextField()->grab().toImage();
    for (const State &s : states) {
        SCOPED_TRACE(s.what);
        apply(pane, *painted, s);
        const QImage now = painted->labelTextField()->grab().toImage();
        // The menu flag belongs to the pane, so the new label gets a pane of its own and nothing
        // done for it touches the painted one.
        GearPane freshPane;
        VQDetailFieldDescription *fresh = freshPane.addDetailTextFieldWithModelKey(QStringLiteral("publisher"));
        apply(freshPane, *fresh, s);
        EXPECT_EQ(now, fresh->labelTextField()->grab().toImage());
        EXPECT_NE(now, previous);
        previous = now;
    }
}

TEST(DetailFields, RatingClicksGiveWholeStars)
{
    struct Case {
        double x;
        int stars;
    };
    for (const Case c : {Case{-5, 0}, Case{0, 0}, Case{5, 0}, Case{7, 1}, Case{30, 3}, Case{59, 5}, Case{80, 5}})
        EXPECT_EQ(VQDetailRatingSlider::ratingForClick(c.x, 60), c.stars) << c.x;
    QImage img(60, 11, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    VQDetailRatingSlider::drawStars(p, QRectF(0, 0, 60, 11), 3);
    p.end();
    // Samples the middle of a star: x = 30 lies in the third and x = 42 in the fourth. With a
    // rating of 3 the third is filled and the fourth is not, and on white the filled one must be
    // darker.
    const QColor full = img.pixelColor(6 + 2 * 12, 6), empty = img.pixelColor(6 + 3 * 12, 6);
    EXPECT_LT(full.lightness(), empty.lightness());
}

TEST_F(PaneFixture, RatingStarsFollowADragAndAreWrittenOnceOnRelease)
{
    auto a = item(QStringLiteral("Rated"));
    select({a});
    auto *pane = makePane<LIPersonalDetailFieldsHoldingView>();
    VQDetailRatingSlider *stars = nullptr;
    for (const auto &row : pane->orderedDetailFieldDescriptions())
        if (auto *s = qobject_cast<VQDetailRatingSlider *>(row->valueView()); s && row->keyPath() == "selection.rating")
            stars = s;
    ASSERT_TRUE(stars && stars->isEnabled()) << "the rating can be set outside edit mode";
    // Drops the steps recorded while setting up, so that what can be undone at the end comes from
    // the drag alone.
    undo->removeAllActions();
    // The point n fifths along the width, which rounds to n stars. The fraction lost in the
    // whole-number division is less than one pixel, too little to change the rounding.
    const auto at = [&](int n) { return QPoint(n * stars->width() / 5, 5); };
    vltest::inPass([&] {
        QTest::mousePress(stars, Qt::LeftButton, {}, at(1));
        EXPECT_EQ(stars->rating(), 1);
        // A move event names no button as its cause and reports the held one separately. The left
        // button must be among the held buttons for this to count as a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(at(4)), stars->mapToGlobal(QPointF(at(4))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(stars, &move);
        EXPECT_EQ(stars->rating(), 4) << "the stars follow the drag";
        // An item without a rating may hold nil or 0, and both mean that the drag has not reached
        // the model.
        EXPECT_TRUE(a->valueForKey("rating").isNilOrNull() || a->valueForKey("rating").toInt() == 0)
            << "nothing written while the mouse is down";
        QTest::mouseRelease(stars, Qt::LeftButton, {}, at(4));
    });
    EXPECT_EQ(a->valueForKey("rating").toInt(), 4);
    vltest::inPass([&] { undo->undo(); });
    // A single undo must leave nothing more to undo. Had the passing value of 1 been written as
    // well, a second step would remain.
    EXPECT_FALSE(undo->canUndo()) << "one step";
    // A plain click sets its star.
    vltest::inPass([&] { QTest::mouseClick(stars, Qt::LeftButton, {}, at(2)); });
    EXPECT_EQ(a->valueForKey("rating").toInt(), 2);
}

// The same setter receives values from the binding and from the user. The test records what
// arrives and checks that only the user's value goes on to the items, since writing back a bound
// value would overwrite a mixed selection.
TEST_F(PaneFixture, ASelfBindingControlWritesOnlyWhatTheUserSets)
{
    auto a = item(QStringLiteral("A")), b = item(QStringLiteral("B"));
    a->takeStoredValueForKey(Value(QStringLiteral("one")), QStringLiteral("genre"));
    b->takeStoredValueForKey(Value(QStringLiteral("two")), QStringLiteral("genre"));
    select({a, b});
    struct Recording : VQObjectValueBindingControl {
        void setObjectValue(const Value &v) override
        {
            seen.push_back(v);
            // The call to the base class has to stay: it is what passes the value on to the model,
            // and the check on item b below relies on it.
            VQObjectValueBindingControl::setObjectValue(v);
        }
        std::vector<Value> seen;
    } control;
    undo->removeAllActions();
    control.bindValue(controller, QStringLiteral("selection.genre"));
    ASSERT_EQ(control.seen.size(), 1u);
    // The items hold "one" and "two", so the binding delivers the marker for multiple values and
    // neither of the texts.
    EXPECT_EQ(control.seen[0].type(), Value::Type::MultipleValues);
    EXPECT_EQ(a->valueForKey("genre").toString(), QStringLiteral("one"));
    EXPECT_FALSE(undo->canUndo());
    vltest::inPass([&] { control.setObjectValue(Value(QStringLiteral("both"))); });
    EXPECT_EQ(b->valueForKey("genre").toString(), QStringLiteral("both"));
    // Unbinds while the control and the controller both still exist, since the control is a local
    // that ends with the test.
    control.unbindValue();
}

// Return presses the action button only if the flush flag is set while the button is already
// there. Setting the flag first and the button afterwards leaves it off, so swapping these two
// calls in a pane changes how its Return key behaves.
TEST_F(PaneFixture, ReturnForwardingFollowsTheOrderOfButtonAndFlushFlag)
{
    select({item(QStringLiteral("A"))});
    auto *pane = makePane<LIDetailFieldsHoldingView>();
    VQDetailFieldDescription *buttonFirst = pane->addDetailTextFieldWithModelKey(QStringLiteral("publisher"));
    VQDetailFieldDescription *flushFirst = pane->addDetailTextFieldWithModelKey(QStringLiteral("genre"));
    VQDetailFieldDescription *box =
        pane->addDetailControlType(VQDetailFieldsHoldingView::CheckBox, QStringLiteral("rare"), nullptr, true, nullptr);
    // A QPointer becomes null when its object is destroyed, which lets the test see when the
    // replaced button is really gone.
    QPointer<QAbstractButton> old = new VQDetailLinkToWebButton(pane);
    buttonFirst->setActionButton(old);
    buttonFirst->setActionButtonIsFlushAgainstValueView(true);
    flushFirst->setActionButtonIsFlushAgainstValueView(true);
    flushFirst->setActionButton(new VQDetailLinkToWebButton(pane));
    box->setActionButton(new VQDetailLinkToWebButton(pane));
    EXPECT_TRUE(buttonFirst->returnPressesActionButton());
    EXPECT_FALSE(flushFirst->returnPressesActionButton());
    EXPECT_FALSE(box->returnPressesActionButton());  // not a text field
    // A replaced button is freed once the current event is over, not at once.
    buttonFirst->setActionButton(new VQDetailLinkToWebButton(pane));
    EXPECT_TRUE(old);
    // Delivers the pending deferred deletions directly, as no event loop runs here that would do
    // it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);
}

TEST_F(PaneFixture, AClickOnTheEmptyAreaStoresTheEdit)
{
    auto a = item(QStringLiteral("A"));
    select({a});
    detailsView->setIsEditingDetailView(true);
    auto *pane = makePane<LIPersonalDetailFieldsHoldingView>();
    VQDetailTextField *location = field(pane, QStringLiteral("selection.location"));
    vltest::inPass([&] {
        type(location, QStringLiteral("Shelf 3"));
        // Five points in from the bottom right corner, which must be free of rows for the test to
        // mean anything. The press is sent straight to the pane, so Qt does not look for a child
        // under the point.
        const QPointF empty(pane->width() - 5, pane->height() - 5);
        QMouseEvent press(QEvent::MouseButtonPress, empty, pane->mapToGlobal(empty), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(pane, &press);
    });
    EXPECT_FALSE(location->isEditing());
    EXPECT_EQ(a->valueForKey("location").toString(), QStringLiteral("Shelf 3"));
}

TEST_F(PaneFixture, AClickPutsTheCaretWhereItLandsWhileTabSelectsTheWholeText)
{
    auto a = item(QStringLiteral("A"));
    a->takeStoredValueForKey(Value(QStringLiteral("Shelf number three")), QStringLiteral("location"));
    a->takeStoredValueForKey(Value(QStringLiteral("Like new")), QStringLiteral("condition"));
    select({a});
    detailsView->setIsEditingDetailView(true);
    auto *pane = makePane<LIPersonalDetailFieldsHoldingView>();
    VQDetailTextField *location = field(pane, QStringLiteral("selection.location"));
    ASSERT_TRUE(location);
    // A click after the word "Shelf": the caret there, nothing selected.
    const QFontMetricsF fm(location->font());
    // One point past the end of "Shelf" is nearest to the gap after its fifth letter, hence the
    // expected caret position 5.
    const QPointF at(fm.horizontalAdvance(QStringLiteral("Shelf")) + 1, location->height() / 2.0);
    vltest::inPass([&] { QTest::mouseClick(location, Qt::LeftButton, {}, at.toPoint()); });
    ASSERT_TRUE(location->isEditing());
    const QTextCursor caret = location->fieldEditor()->textCursor();
    EXPECT_FALSE(caret.hasSelection());
    EXPECT_EQ(caret.position(), 5);
    // Pressing and dragging selects from the press.
    vltest::inPass([&] { EXPECT_TRUE(VQEndEditing(pane->window())); });
    // The edit was ended before this, so the press lands on an idle field and has to open the
    // editor and start the selection itself. x = 1 is nearest to the start of the text, and the
    // drag ends just past "Shelf number".
    const QPoint from(1, location->height() / 2);
    const QPoint to(int(fm.horizontalAdvance(QStringLiteral("Shelf number"))) + 1, location->height() / 2);
    vltest::inPass([&] {
        QTest::mousePress(location, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), location->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(location, &move);
        QTest::mouseRelease(location, Qt::LeftButton, {}, to);
    });
    ASSERT_TRUE(location->isEditing());
    EXPECT_EQ(location->fieldEditor()->textCursor().selectedText(), QStringLiteral("Shelf number"));
    // Tab to another field selects all of it.
    VQDetailTextField *condition = field(pane, QStringLiteral("selection.condition"));
    // The key goes to the editor, which handles the typing while a field is edited. The field for
    // the condition must be the next one in tab order.
    vltest::inPass([&] { QTest::keyClick(location->fieldEditor(), Qt::Key_Tab); });
    ASSERT_TRUE(condition->isEditing());
    EXPECT_EQ(condition->fieldEditor()->textCursor().selectedText(), QStringLiteral("Like new"));
}

// The shown name is the look's base name with "over" added while the mouse is inside. Changing the
// look must keep that state: from "arrowover" the button goes to "buyover", and to plain "buy"
// only after the mouse has left.
TEST(DetailButtons, ALookChangeUnderTheMouseShowsItsMouseOverImage)
{
    VQDetailLinkToWebButton button;
    EXPECT_EQ(button.shownImageName(), QStringLiteral("arrow"));
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.shownImageName(), QStringLiteral("arrowover"));
    button.setAsBuy();
    EXPECT_EQ(button.shownImageName(), QStringLiteral("buyover"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Click to purchase this item from Amazon."));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.shownImageName(), QStringLiteral("buy"));
}

// By default QWidget treats a double click as one more press, so the second release would complete
// a second click. Both button classes must send their signal just once for the whole sequence.
TEST(DetailButtons, ADoubleClickActsOnce)
{
    VQDetailLinkToWebButton link;
    VQDetailArrowButton arrow(QStringLiteral("Find by Title"));
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(&link), static_cast<QAbstractButton *>(&arrow)}) {
        button->resize(40, 19);
        int sent = 0;
        // Each class declares its own triggered signal, so the connection has to be made through
        // the concrete type.
        if (auto *l = qobject_cast<VQDetailLinkToWebButton *>(button))
            QObject::connect(l, &VQDetailLinkToWebButton::triggered, [&] { ++sent; });
        else
            QObject::connect(static_cast<VQDetailArrowButton *>(button), &VQDetailArrowButton::triggered,
                             [&] { ++sent; });
        // Press, release, double click, release: as the window system sends a double click.
        const QPointF at(5, 5);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
            // Qt reports the buttons held after the event, so a release carries none while the
            // presses carry the left one.
            QMouseEvent e(type, at, button->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(button, &e);
        }
        // Runs work still waiting in the run loop before counting, so a signal sent late is
        // counted too.
        platform::RunLoop::main().runPending();
        EXPECT_EQ(sent, 1) << button->metaObject()->className();
    }
}

TEST(DetailCover, ADroppedPictureGoesThroughTheDecoder)
{
    // The controller's content is this single object, so "selection." followed by the key leads
    // straight to it and the test can read what the view wrote.
    auto target = std::make_shared<platform::DynamicObject>();
    auto owner = std::make_shared<platform::ObjectController>();
    owner->setContent(Value(std::static_pointer_cast<platform::Object>(target)));
    LIDetailCoverView cover;
    cover.bindValue(owner, QStringLiteral("selection.fancyCoverImageDataSmall"));
    const QString key = QStringLiteral("fancyCoverImageDataSmall");
    // Damaged and oversized data are refused and write nothing.
    EXPECT_FALSE(cover.takeDroppedData(QByteArray("\x89PNG\r\n\x1a\n garbage", 17)));
    EXPECT_FALSE(cover.takeDroppedData(QByteArray()));
    EXPECT_TRUE(target->valueForKey(key).isNilOrNull());
    QImage picture(40, 60, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    EXPECT_TRUE(cover.takeDroppedData(png));
    // The model gets the dropped bytes exactly as they came. The decoded picture is used for
    // showing and is not encoded again.
    EXPECT_EQ(target->valueForKey(key).data(), png);
    EXPECT_EQ(cover.image().size(), QSize(40, 60));
    // A value from the model is shown, never written back.
    target->setValueForKey(Value(QByteArray("not a picture")), key);
    // Bytes that cannot be decoded leave the view without a picture, but the model keeps them.
    // Writing the empty picture back would destroy the stored data.
    EXPECT_TRUE(cover.image().isNull());
    EXPECT_EQ(target->valueForKey(key).data(), QByteArray("not a picture"));
}
