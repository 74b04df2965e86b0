/*
 * Binds Qt widgets to key paths of a controller and checks both directions: values and selection
 * markers reaching the view, and edits reaching the model at the right moment. Most tests wrap
 * items with controllerOver, put widgets in a Window and call platform::bind. Typing goes in as
 * key events, and a focus change, Return or endEditing ends the edit. WriteCounter observes the
 * item itself, so an unwanted echo from the view would raise its count. Tests that rely on focus
 * call Window::show before setFocus.
 */
#include "ControllerFixtures.h"

#include "platform/appkit/ArrayController.h"
#include "platform/appkit/Bindings.h"
#include "platform/appkit/Formatter.h"
#include "platform/appkit/UserDefaultsController.h"
#include "platform/appkit/ValueTransformer.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

using namespace ctltest;
using platform::ArrayController;
using platform::BindingOptions;
using platform::IndexSet;

namespace {

const QString kTitle = QStringLiteral("title");

// A window with widgets in it, shown and active so that focus moves as it would for a user.
struct Window {
    // Declared before the layout, whose initialiser takes its address. The layout and the added
    // widgets are children of this window and are deleted with it.
    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);

    template <class W>
    W *add()
    {
        auto *w = new W(&window);
        layout->addWidget(w);
        return w;
    }
    // Focus follows the active window, so the window is made active explicitly and pending events
    // are run before a test asks for focus.
    void show()
    {
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        QCoreApplication::processEvents();
    }
};

// Sends one key press per character, so checks and updates made per keystroke happen once for
// each. The key code is 0 and the widget works from the text alone.
void type(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &press);
    }
}

// For keys that act by their code and carry no text, such as Backspace and Return.
void key(QWidget *w, Qt::Key k)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

std::shared_ptr<ArrayController> controllerOver(const std::vector<std::shared_ptr<Item>> &items, IndexSet selection)
{
    auto controller = std::make_shared<ArrayController>();
    ValueArray content;
    for (const auto &item : items)
        content.push_back(Value(item));
    // The content goes in before the selection because the indexes refer to objects the controller
    // already holds.
    controller->setContent(Value(content));
    controller->setSelectionIndexes(selection);
    return controller;
}

// Counts the writes that reach an item's key.
struct WriteCounter {
    int writes = 0;
    platform::Observation observation;
    // The callback captures this, so a counter must stay where it was constructed. The count
    // starts at 0 because no initial notification is asked for, and it includes changes made
    // directly on the model as well as those from a view.
    WriteCounter(const std::shared_ptr<Item> &item, const QString &key)
        : observation(platform::observe(item, key, {}, [this](const platform::Change &) { ++writes; }))
    {
    }
};

// Whole numbers only, refusing anything else with a message.
class NumberFormatter : public platform::Formatter {
public:
    QString stringForObjectValue(const Value &v) const override
    {
        // Nil and other values that are not numbers give an empty string, the counterpart of the
        // empty text that getObjectValue turns into nil.
        return v.isNumber() ? QString::number(v.toInt()) : QString();
    }
    // No spaces, ever.
    bool isPartialStringValid(const QString &partial, QString *) const override { return !partial.contains(u' '); }
    platform::FormatterResult getObjectValue(const QString &s) const override
    {
        bool ok = false;
        const int n = s.toInt(&ok);
        // Empty text is tested before ok, since toInt fails on it too. So "" succeeds with nil,
        // "12" succeeds with 12, and "7abc" is refused with the message.
        if (s.isEmpty())
            return platform::FormatterResult::success(Value());
        return ok ? platform::FormatterResult::success(Value(n))
                  : platform::FormatterResult::failure(QStringLiteral("Please enter a whole number."));
    }
};

// A slider that keeps to steps of 8, as the cover-size slider does.
class StepSlider : public QSlider {
public:
    StepSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) { setRange(96, 1024); }

protected:
    void sliderChange(SliderChange change) override
    {
        // The base class handles the change first, then an uneven value is rounded through
        // setValue, which enters this method again. The second entry sees a multiple of 8 and
        // stops. For example, 110 / 8 is 13.75, which rounds to 14 and gives 112. Both ends of the
        // range, 96 and 1024, are multiples of 8, so rounding cannot leave it.
        QSlider::sliderChange(change);
        if (change == SliderValueChange && value() % 8 != 0)
            setValue(int(std::rint(value() / 8.0)) * 8);
    }
};

// Each situation gets a different text, so a test can tell which placeholder the binding chose.
BindingOptions placeholders()
{
    BindingOptions o;
    o.nullPlaceholder = Value("No Title");
    o.notApplicablePlaceholder = Value("n/a");
    o.noSelectionPlaceholder = Value("No Selection");
    o.multipleValuesPlaceholder = Value("Multiple Titles");
    return o;
}

}  // namespace

TEST(Bindings, EachMarkerAndNilShowItsPlaceholder)
{
    auto titled = Item::make("Dune");
    auto other = Item::make("Emma");
    // No title is stored here, so the key reads as nil. The item after it raises for the key,
    // which must show as not applicable rather than as nil.
    auto untitled = std::make_shared<Item>();
    auto lacking = Item::make("x");
    lacking->lacking.insert(kTitle);
    struct Case {
        const char *name;
        std::vector<std::shared_ptr<Item>> items;
        IndexSet selection;
        QString placeholder;
        Qt::CheckState check;
    };
    // The check box has no text for a placeholder. Differing values give it the partial state, and
    // the other three situations leave it unchecked.
    const std::vector<Case> cases = {
        {"no selection", {titled}, IndexSet(), "No Selection", Qt::Unchecked},
        {"multiple values", {titled, other}, IndexSet{0, 1}, "Multiple Titles", Qt::PartiallyChecked},
        {"not applicable", {lacking}, IndexSet{0}, "n/a", Qt::Unchecked},
        {"nil", {untitled}, IndexSet{0}, "No Title", Qt::Unchecked},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        auto *edit = w.add<QLineEdit>();
        auto *label = w.add<QLabel>();
        auto *box = w.add<QCheckBox>();
        auto *notes = w.add<QTextEdit>();
        // Text left from before the binding has to disappear; without it the checks for empty text
        // would pass on an untouched widget.
        edit->setText(QStringLiteral("stale"));
        notes->setPlainText(QStringLiteral("stale"));
        auto controller = controllerOver(c.items, c.selection);
        // A controller that avoids an empty selection can pick an object by itself. With that
        // turned off, the selection is set again so that the first case really has none.
        controller->setAvoidsEmptySelection(false);
        controller->setSelectionIndexes(c.selection);
        platform::bind(edit, "value", controller, "selection.title", placeholders());
        platform::bind(label, "value", controller, "selection.title", placeholders());
        platform::bind(box, "value", controller, "selection.title", placeholders());
        platform::bind(notes, "value", controller, "selection.title", placeholders());
        // The editable text widgets keep their text empty and show the placeholder through Qt's
        // placeholder property, so it cannot be mistaken for typed text. A label has no such
        // property and shows it as its text.
        EXPECT_EQ(edit->text(), "");
        EXPECT_EQ(notes->toPlainText(), "");
        EXPECT_EQ(notes->placeholderText(), c.placeholder);
        EXPECT_EQ(edit->placeholderText(), c.placeholder);
        EXPECT_EQ(label->text(), c.placeholder);
        EXPECT_EQ(box->checkState(), c.check);
    }
}

TEST(Bindings, AMultipleSelectionStaysReadOnlyUnlessMultiEditingIsAllowed)
{
    Window w;
    auto *edit = w.add<QLineEdit>();
    auto controller = controllerOver({Item::make("A"), Item::make("B")}, IndexSet{0, 1});
    BindingOptions options = placeholders();
    options.allowsEditingMultipleValuesSelection = false;
    platform::Binding *binding = platform::bind(edit, "value", controller, "selection.title", options);
    EXPECT_TRUE(edit->isReadOnly());
    platform::setViewEditable(edit, true);  // the pane's edit mode does not override the binding
    EXPECT_TRUE(edit->isReadOnly());
    // With one object selected there is a single value to edit, so the limit on multiple
    // selections no longer applies and the field opens.
    controller->setSelectionIndex(0);
    EXPECT_FALSE(edit->isReadOnly());
    platform::setViewEditable(edit, false);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_FALSE(binding->isEditable());

    options.allowsEditingMultipleValuesSelection = true;
    // Binding the same key again brings the changed options into effect. The pointer from the
    // first call is not used after this.
    platform::bind(edit, "value", controller, "selection.title", options);
    controller->setSelectionIndexes(IndexSet{0, 1});
    // The view was made uneditable above, and that state has to be lifted before the new option
    // can show its effect.
    platform::setViewEditable(edit, true);
    EXPECT_FALSE(edit->isReadOnly());
    controller->setSelectionIndexes(IndexSet());
    EXPECT_TRUE(edit->isReadOnly());  // no selection: nothing to edit
    controller->setSelectionIndex(1);
    // A usable selection and an editable view are not enough: the controller must allow editing
    // too.
    controller->setEditable(false);
    EXPECT_TRUE(edit->isReadOnly());
}

TEST(Bindings, TextIsWrittenOnceWhenEditingEndsUnlessItUpdatesContinuously)
{
    auto item = Item::make("Dune");
    auto controller = controllerOver({item}, IndexSet{0});
    Window w;
    auto *edit = w.add<QLineEdit>();
    auto *other = w.add<QLineEdit>();
    platform::bind(edit, "value", controller, "selection.title");
    w.show();
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());

    // Created after the binding is in place, so only changes from here on are counted.
    WriteCounter counter(item, kTitle);
    // The text lands after "Dune" because setText leaves a line edit's cursor at the end.
    type(edit, QStringLiteral(" Messiah"));
    EXPECT_EQ(counter.writes, 0);
    EXPECT_EQ(item->title(), "Dune");
    other->setFocus();  // leaving the field ends editing
    EXPECT_EQ(counter.writes, 1);
    EXPECT_EQ(item->title(), "Dune Messiah");

    // Focus passing through without an edit writes nothing: the model's value is not echoed.
    edit->setFocus();
    other->setFocus();
    EXPECT_EQ(counter.writes, 1);

    BindingOptions continuous;
    continuous.continuouslyUpdatesValue = true;
    platform::bind(edit, "value", controller, "selection.title", continuous);
    edit->setFocus();
    type(edit, QStringLiteral("!?"));
    // One write from the earlier edit plus one for each of the two characters typed makes 3.
    EXPECT_EQ(counter.writes, 3);
    EXPECT_EQ(item->title(), "Dune Messiah!?");
    EXPECT_EQ(edit->text(), "Dune Messiah!?");
}

TEST(Bindings, ATextEditWritesWhenFocusLeavesIt)
{
    auto item = Item::make("Dune");
    auto controller = controllerOver({item}, IndexSet{0});
    Window w;
    auto *notes = w.add<QTextEdit>();
    auto *other = w.add<QLineEdit>();
    platform::bind(notes, "value", controller, "selection.title");
    EXPECT_EQ(notes->toPlainText(), "Dune");
    w.show();
    notes->setFocus();
    WriteCounter counter(item, kTitle);
    // A text edit's cursor is at the start after its text is set, so without this move the result
    // would be "!Dune".
    notes->moveCursor(QTextCursor::End);
    type(notes, QStringLiteral("!"));
    EXPECT_EQ(counter.writes, 0);
    other->setFocus();
    EXPECT_EQ(counter.writes, 1);
    EXPECT_EQ(item->title(), "Dune!");
    // Changes the model behind the view's back. The view must follow, and the count may rise by
    // this one change only.
    item->setValueForKey(Value("Emma"), kTitle);
    EXPECT_EQ(notes->toPlainText(), "Emma");
    EXPECT_EQ(counter.writes, 2);  // the model's own change, not echoed back
}

TEST(Bindings, AFormatterRefusalKeepsTheEditorOpenAndWritesNothing)
{
    auto item = Item::make("x");
    item->setValueForKey(Value(7), QStringLiteral("count"));
    auto controller = controllerOver({item}, IndexSet{0});
    Window w;
    auto *edit = w.add<QLineEdit>();
    auto *other = w.add<QLineEdit>();
    // Set before binding, so the first value shown already goes through the formatter.
    platform::setFormatter(edit, std::make_shared<NumberFormatter>());
    BindingOptions options;
    options.validatesImmediately = true;
    platform::Binding *binding = platform::bind(edit, "value", controller, "selection.count", options);
    EXPECT_EQ(edit->text(), "7");
    w.show();
    edit->setFocus();
    WriteCounter counter(item, QStringLiteral("count"));

    type(edit, QStringLiteral("a bc"));  // the formatter refuses the space as it is typed
    // The field held "7" and the space was refused, which leaves "7abc". That does not parse as a
    // number, so editing cannot end and the field keeps both its text and the focus.
    EXPECT_FALSE(platform::endEditing(&w.window));
    EXPECT_EQ(binding->errorText(), "Please enter a whole number.");
    EXPECT_EQ(counter.writes, 0);
    EXPECT_EQ(w.window.focusWidget(), edit);
    EXPECT_EQ(edit->text(), "7abc");

    // Leaving the field does not end the edit either: the focus comes back.
    other->setFocus();
    // Runs pending events so that a focus return which is queued rather than immediate has
    // happened before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(counter.writes, 0);

    // Selecting the text makes the typing replace "7abc"; otherwise the field would read "7abc12"
    // and be refused again.
    edit->selectAll();
    type(edit, QStringLiteral("12"));
    EXPECT_TRUE(platform::endEditing(&w.window));
    EXPECT_EQ(counter.writes, 1);
    EXPECT_EQ(item->valueForKey(QStringLiteral("count")), Value(12));
    // The message belongs to the refused attempt and goes away once an edit is accepted.
    EXPECT_TRUE(binding->errorText().isEmpty());
}

TEST(Bindings, AnEmptyEditWritesNilOnlyWhenNullIsAllowed)
{
    for (bool allowsNull : {true, false}) {
        SCOPED_TRACE(allowsNull);
        auto item = Item::make("Dune");
        auto controller = controllerOver({item}, IndexSet{0});
        Window w;
        auto *edit = w.add<QLineEdit>();
        BindingOptions options;
        options.allowsNull = allowsNull;
        platform::bind(edit, "value", controller, "selection.title", options);
        w.show();
        edit->setFocus();
        edit->selectAll();
        // Deleting the selected text empties the field, and Return then ends the edit without a
        // second widget to take the focus.
        key(edit, Qt::Key_Backspace);
        key(edit, Qt::Key_Return);
        const Value stored = item->valueForKey(kTitle);
        if (allowsNull)
            EXPECT_TRUE(stored.isNil());
        else
            EXPECT_EQ(stored, Value(""));
    }
}

TEST(Bindings, ASliderRoundingTheModelValueDoesNotWriteItBack)
{
    auto &defaults = platform::UserDefaults::standard();
    const QString key = QStringLiteral("LICoverImageMaximumHeightInPixelsPreference");
    // Lies below the slider's minimum of 96, so showing it forces the widget to a value the model
    // does not hold. The stored 84 must survive that.
    defaults.setInteger(84, key);
    Window w;
    auto *slider = new StepSlider(&w.window);
    platform::bind(slider, "value", platform::UserDefaultsController::shared(), "values." + key);
    EXPECT_EQ(slider->value(), 96);  // the slider's least value
    EXPECT_EQ(defaults.objectForKey(key), Value(84));

    // Another writer of the key shows up in the slider, and is not written back either.
    defaults.setInteger(110, key);
    // The slider rounds 110 to 112 while the binding is updating it, and that inner value change
    // must not count as a user's edit.
    EXPECT_EQ(slider->value(), 112);
    EXPECT_EQ(defaults.objectForKey(key), Value(110));

    // A user's move is written.
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(defaults.objectForKey(key), Value(slider->value()));
    EXPECT_NE(slider->value(), 112);
}

TEST(Bindings, TransformersAndQtPropertiesBindBothWays)
{
    auto item = Item::make("x");
    item->setValueForKey(Value(true), QStringLiteral("isMine"));
    item->setValueForKey(Value(3), QStringLiteral("copies"));
    auto controller = controllerOver({item}, IndexSet{0});
    Window w;
    auto *box = w.add<QCheckBox>();
    auto *spin = w.add<QSpinBox>();
    auto *hiddenLabel = w.add<QLabel>();
    BindingOptions negate;
    // The transformer works in both directions: a stored true shows as unchecked, and checking the
    // box below stores false.
    negate.valueTransformerName = QStringLiteral("NSNegateBoolean");
    platform::bind(box, "value", controller, "selection.isMine", negate);
    platform::bind(spin, "value", controller, "selection.copies");
    // Bound by the name of a Qt property rather than to the widget's main value, so the label
    // hides and reappears as the model changes.
    platform::bind(hiddenLabel, "hidden", controller, "selection.isMine");
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(spin->value(), 3);
    EXPECT_TRUE(hiddenLabel->isHidden());

    box->click();
    EXPECT_EQ(item->valueForKey(QStringLiteral("isMine")), Value(false));
    EXPECT_FALSE(hiddenLabel->isHidden());
    // A number is written as soon as it changes; it does not wait for the end of editing as text
    // does.
    spin->setValue(5);
    EXPECT_EQ(item->valueForKey(QStringLiteral("copies")), Value(5));
    // A name that matches nothing on the widget fails at bind time rather than leaving a binding
    // that does nothing.
    EXPECT_THROW(platform::bind(box, "noSuchProperty", controller, "selection.copies"), platform::Exception);
}

TEST(Bindings, ACheckBoxOverAMixedSelectionSetsEveryItem)
{
    auto a = Item::make("A"), b = Item::make("B");
    a->setValueForKey(Value(true), QStringLiteral("isMine"));
    b->setValueForKey(Value(false), QStringLiteral("isMine"));
    auto controller = controllerOver({a, b}, IndexSet{0, 1});
    Window w;
    auto *box = w.add<QCheckBox>();
    platform::bind(box, "value", controller, "selection.isMine");
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    // One click takes the box from partial to checked. That single state is then written to both
    // selected items, which ends the mixture.
    box->click();
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_EQ(a->valueForKey(QStringLiteral("isMine")), Value(true));
    EXPECT_EQ(b->valueForKey(QStringLiteral("isMine")), Value(true));
}

TEST(Bindings, ComboBoxTextIndexAndContent)
{
    auto item = Item::make("x");
    item->setValueForKey(Value(ValueArray{Value("Book"), Value("Movie"), Value("Music")}), QStringLiteral("kinds"));
    item->setValueForKey(Value("Movie"), QStringLiteral("kind"));
    auto controller = controllerOver({item}, IndexSet{0});
    Window w;
    auto *combo = w.add<QComboBox>();
    // The list is bound before the value, so that "Movie" has an entry to select when the second
    // binding shows it.
    platform::bind(combo, "contentValues", controller, "selection.kinds");
    platform::bind(combo, "value", controller, "selection.kind");
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), "Movie");
    combo->setCurrentIndex(2);
    // Qt emits activated only for a choice made by the user, and setCurrentIndex does not count as
    // one, so the signal is sent by hand. Index 2 is "Music".
    emit combo->activated(2);
    EXPECT_EQ(item->valueForKey(QStringLiteral("kind")), Value("Music"));
}

namespace {

// A view of the program's own, as the detail fields are: it shows text it paints itself.
class OwnTextView : public QWidget, public platform::BindableView {
public:
    using QWidget::QWidget;
    // Showing a value clears the placeholder, and the method below does the reverse, so the view
    // never presents both at once.
    void setBoundValue(const Value &value) override { shown = value.toString(), placeholder.clear(); }
    void setBoundPlaceholder(const Value &p, const Value &) override { shown.clear(), placeholder = p.toString(); }
    // Answers what a test has put into typed, kept apart from shown so that an edit and the
    // model's value can be told apart.
    Value boundValue() const override { return Value(typed); }
    // Answering true makes the binding hold an edit until editing ends instead of writing it at
    // once.
    bool boundValueIsText() const override { return true; }
    void setBoundEditable(bool e) override { editable = e; }
    QString shown, placeholder, typed;
    bool editable = true;
};

}  // namespace

TEST(Bindings, ViewsOfTheProgramsOwnBindThroughTheirInterface)
{
    auto a = Item::make("A"), b = Item::make("B");
    auto controller = controllerOver({a, b}, IndexSet{0, 1});
    Window w;
    auto *view = w.add<OwnTextView>();
    // A plain QWidget has no focus policy by default, and this view is meant to be edited.
    view->setFocusPolicy(Qt::StrongFocus);
    platform::Binding *binding = platform::bind(view, "value", controller, "selection.title", placeholders());
    EXPECT_EQ(view->placeholder, "Multiple Titles");
    controller->setSelectionIndex(1);
    EXPECT_EQ(view->shown, "B");
    EXPECT_TRUE(view->editable);

    WriteCounter counter(b, kTitle);
    view->typed = QStringLiteral("Bee");
    // Assigning typed gives no signal, so the view has to tell its binding that an edit has begun.
    binding->viewEdited();
    EXPECT_EQ(counter.writes, 0);  // text waits for the end of editing
    w.show();
    view->setFocus();
    EXPECT_TRUE(platform::endEditing(&w.window));
    EXPECT_EQ(counter.writes, 1);
    EXPECT_EQ(b->title(), "Bee");
    // The test never sets shown itself; the text arrives from the model after the write.
    EXPECT_EQ(view->shown, "Bee");
}
