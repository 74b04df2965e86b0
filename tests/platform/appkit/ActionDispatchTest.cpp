/*
 * Checks how a named command finds the object that performs it. The fixture builds a chain from
 * the focused field outwards to the document controller and installs scripted targets that write
 * what they perform into one shared recorder. A command goes to the first target implementing its
 * action, which may set title, check mark and enabling, and is validated again when it fires.
 * Further tests cover shortcuts, views forwarding to a data source, edits committed before a
 * command passes beyond the field, and submenus. The chain starts at the focus, so the fixture
 * needs an active window.
 */
#include "platform/appkit/ActionDispatch.h"
#include "platform/appkit/ArrayController.h"
#include "platform/appkit/Bindings.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/Formatter.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// A target that answers one action with a scripted validation and records what it performed.
struct Answer {
    bool enabled = true;
    QString title;
    int check = -1;  // -1: leaves the check mark alone
    // False registers the action without a validator, which leaves the command enabled with its
    // own title; the other three fields are then ignored.
    bool validates = true;
};

// Shared by the links, so one list shows both who performed an action and that nobody else did.
// Senders are kept as bare pointers and only compared, never followed.
class Recorder {
public:
    struct Performed {
        QString link;
        QString action;
        QObject *sender;
    };
    std::vector<Performed> performed;
};

// Adds scripted answers to a class offering addAction, so real window controllers and documents
// take part in the chain. It keeps a reference to the recorder, which must outlive it.
template <class Base>
class Scripted : public Base {
public:
    template <typename... Args>
    Scripted(QString link, Recorder &recorder, Args &&...args)
        : Base(std::forward<Args>(args)...), m_link(std::move(link)), m_recorder(recorder)
    {
    }
    // Answering the same action again replaces the earlier answer, which tests use to change a
    // verdict midway. The performing lambda holds this, so the target must stay in place while
    // registered; the validator holds its own copy of the Answer.
    void answer(const QString &action, Answer a)
    {
        Base::addAction(
            action,
            [this, action](QObject *sender) {
                m_recorder.performed.push_back({m_link, action, sender});
            },
            a.validates ? ActionTarget::Validate([a](ValidatedItem &item) {
                if (!a.title.isEmpty())
                    item.setTitle(a.title);
                // 1 checks and 0 unchecks, and both make the command checkable; -1 skips the call,
                // so a plain command stays uncheckable.
                if (a.check >= 0)
                    item.setChecked(a.check == 1);
                return a.enabled;
            })
                        : ActionTarget::Validate());
    }

private:
    QString m_link;
    Recorder &m_recorder;
};

struct PlainTarget : ActionTarget {};
using Target = Scripted<PlainTarget>;
using ScriptedWindowController = Scripted<WindowController>;
using ScriptedDocument = Scripted<Document>;
using ScriptedDocumentController = Scripted<DocumentController>;

// The whole chain: a focused line edit inside a panel inside a window whose controller belongs
// to a document, plus the application, its delegate and the document controller.
class Chain : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No smart pointer here owns the window: it goes when the window controller is released,
        // and panel and field go with it as Qt children.
        window = new QWidget;
        panel = new QWidget(window);
        field = new QLineEdit(panel);
        auto *layout = new QVBoxLayout(panel);
        layout->addWidget(field);
        (new QVBoxLayout(window))->addWidget(panel);

        fieldTarget = std::make_unique<Target>("field", recorder);
        panelTarget = std::make_unique<Target>("panel", recorder);
        setActionTarget(field, fieldTarget.get());
        setActionTarget(panel, panelTarget.get());

        controller = std::make_shared<ScriptedWindowController>("windowController", recorder, window);
        document = std::make_shared<ScriptedDocument>("document", recorder);
        document->addWindowController(controller);
        application = std::make_unique<Target>("application", recorder);
        delegate = std::make_unique<Target>("delegate", recorder);
        documentController = std::make_shared<ScriptedDocumentController>("documentController", recorder);
        // setShared returns the controller it replaces, kept so that TearDown can put it back.
        previousController = DocumentController::setShared(documentController);
        Dispatcher::shared().setApplicationTarget(application.get());
        Dispatcher::shared().setApplicationDelegate(delegate.get());

        window->show();
        QApplication::setActiveWindow(window);
        field->setFocus();
        // Activation is asynchronous, and without an active window there is no focus widget to
        // start the chain from.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_EQ(Dispatcher::firstResponder(), field);
    }

    void TearDown() override
    {
        // The shared dispatcher outlives this fixture, so it must let go of the targets before the
        // members are destroyed.
        Dispatcher::shared().setApplicationTarget(nullptr);
        Dispatcher::shared().setApplicationDelegate(nullptr);
        DocumentController::setShared(previousController);
        // Has to precede the release of the controller, while field and panel still exist.
        setActionTarget(field, nullptr);
        setActionTarget(panel, nullptr);
        // The document holds a share in the controller; dropping it lets the reset below release
        // the last one.
        document->removeWindowController(controller.get());
        controller.reset();  // deletes the window
    }

    // The links in chain order, each as a function that makes it answer an action.
    std::vector<std::pair<QString, std::function<void(const QString &, Answer)>>> links()
    {
        // The first test relies on this order when it treats later entries as later links. The
        // lambdas hold the fixture, so the list is only valid within one test.
        return {
            {"field", [this](auto &a, Answer x) { fieldTarget->answer(a, x); }},
            {"panel", [this](auto &a, Answer x) { panelTarget->answer(a, x); }},
            {"windowController", [this](auto &a, Answer x) { controller->answer(a, x); }},
            {"document", [this](auto &a, Answer x) { document->answer(a, x); }},
            {"application", [this](auto &a, Answer x) { application->answer(a, x); }},
            {"delegate", [this](auto &a, Answer x) { delegate->answer(a, x); }},
            {"documentController", [this](auto &a, Answer x) { documentController->answer(a, x); }},
        };
    }

    // Declared before the targets that refer to it, so it is destroyed after them.
    Recorder recorder;
    QWidget *window = nullptr;
    QWidget *panel = nullptr;
    QLineEdit *field = nullptr;
    std::unique_ptr<Target> fieldTarget, panelTarget, application, delegate;
    std::shared_ptr<ScriptedWindowController> controller;
    std::shared_ptr<ScriptedDocument> document;
    std::shared_ptr<ScriptedDocumentController> documentController;
    std::shared_ptr<DocumentController> previousController;
};

}  // namespace

TEST_F(Chain, EachLinkIsReachedWhenItIsTheFirstImplementerAndItsValidationSetsTitleAndCheck)
{
    auto all = links();
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].first.toStdString());
        // A new name per round keeps the links tried earlier from answering: they implement act0:,
        // act1: and so on, but not this one.
        const QString action = QStringLiteral("act%1:").arg(i);
        // This link and every later one implement the action; only this one may be reached.
        all[i].second(action, Answer{true, QStringLiteral("Title %1").arg(i), int(i % 2)});
        // For i = 2 the right answer is Title 2 with check 0, while links 3 to 6 offer Wrong 3 to
        // Wrong 6 with check 1, so a wrong pick shows in both.
        for (size_t j = i + 1; j < all.size(); ++j)
            all[j].second(action, Answer{true, QStringLiteral("Wrong %1").arg(j), int(1 - i % 2)});

        QAction *command = Dispatcher::shared().makeCommand(QStringLiteral("Original"), action, {}, window);
        QMenu menu;
        menu.addAction(command);
        Dispatcher::shared().attachMenu(&menu);
        // Sending the signal by hand runs the validation without opening a menu on screen.
        emit menu.aboutToShow();
        EXPECT_TRUE(command->isEnabled());
        EXPECT_EQ(command->text(), QStringLiteral("Title %1").arg(i));
        EXPECT_TRUE(command->isCheckable());
        EXPECT_EQ(command->isChecked(), i % 2 == 1);

        recorder.performed.clear();
        command->trigger();
        // Exactly one entry rules out a later link performing the action as well, and the
        // assertion guards the indexing that follows.
        ASSERT_EQ(recorder.performed.size(), 1u);
        EXPECT_EQ(recorder.performed[0].link, all[i].first);
        EXPECT_EQ(recorder.performed[0].action, action);
        EXPECT_EQ(recorder.performed[0].sender, command);
        delete command;
    }
}

TEST_F(Chain, ValidationDecidesEnablingAndIsCheckedAgainWhenTheCommandFires)
{
    for (auto &[link, answerWith] : links()) {
        SCOPED_TRACE(link.toStdString());
        const QString action = link + QStringLiteral("Toggle:");
        answerWith(action, Answer{false});
        QAction *command = Dispatcher::shared().makeCommand(QStringLiteral("T"), action, {}, window);
        EXPECT_FALSE(Dispatcher::shared().validate(command));
        EXPECT_FALSE(command->isEnabled());
        // Enabled by hand (stale state): performing validates again and refuses.
        command->setEnabled(true);
        recorder.performed.clear();
        // QAction ignores trigger while disabled, so only an enabled command gets as far as the
        // dispatcher's own check.
        command->trigger();
        EXPECT_TRUE(recorder.performed.empty());

        // A link without validation for its action leaves the command enabled.
        answerWith(action, Answer{true, {}, -1, false});
        // The new answer has replaced the refusing one. With no validator the earlier disabled
        // state must not linger, and title and check mark stay as they were made.
        EXPECT_TRUE(Dispatcher::shared().validate(command));
        EXPECT_EQ(command->text(), QStringLiteral("T"));
        EXPECT_FALSE(command->isCheckable());
        command->trigger();
        EXPECT_EQ(recorder.performed.size(), 1u);
        delete command;
    }
}

TEST_F(Chain, ACommandNobodyImplementsIsDisabledAndDoesNothing)
{
    QAction *command =
        Dispatcher::shared().makeCommand(QStringLiteral("Orphan"), QStringLiteral("orphan:"), {}, window);
    QAction *unnamed = new QAction(QStringLiteral("No action"), window);
    QMenu menu;
    menu.addAction(command);
    menu.addAction(unnamed);
    Dispatcher::shared().attachMenu(&menu);
    emit menu.aboutToShow();
    EXPECT_FALSE(command->isEnabled());
    EXPECT_TRUE(unnamed->isEnabled());  // not a dispatched command: left alone
    command->setEnabled(true);
    command->trigger();
    EXPECT_TRUE(recorder.performed.empty());
    EXPECT_FALSE(Dispatcher::shared().send(QStringLiteral("orphan:"), nullptr));
}

TEST_F(Chain, TheChainStartsAtTheFocusAndSkipsWidgetsWithoutTargets)
{
    // Both implement the action, so the target returned reveals where the search began.
    fieldTarget->answer(QStringLiteral("x:"), {});
    panelTarget->answer(QStringLiteral("x:"), {});
    EXPECT_EQ(Dispatcher::shared().targetForAction(QStringLiteral("x:")), fieldTarget.get());
    // Focus on a widget without a target of its own: its ancestor is next.
    auto *other = new QLineEdit(panel);
    // A child added to a window already on screen stays hidden until shown, and a hidden widget
    // does not receive focus.
    other->show();
    other->setFocus();
    EXPECT_EQ(Dispatcher::firstResponder(), other);
    EXPECT_EQ(Dispatcher::shared().targetForAction(QStringLiteral("x:")), panelTarget.get());
    // Started explicitly elsewhere.
    EXPECT_EQ(Dispatcher::shared().targetForAction(QStringLiteral("x:"), field), fieldTarget.get());
}

TEST_F(Chain, ADisabledCommandsShortcutDoesNothingAndAnEnabledOnesFiresOnce)
{
    document->answer(QStringLiteral("shortcut:"), Answer{false});
    QAction *command = Dispatcher::shared().makeCommand(QStringLiteral("Go"), QStringLiteral("shortcut:"),
                                                        QKeySequence(Qt::CTRL | Qt::Key_K), window);
    window->addAction(command);
    // Stale state from an earlier validation: enabled; the shortcut validates first.
    command->setEnabled(true);
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(recorder.performed.empty());
    EXPECT_FALSE(command->isEnabled());

    // Now allowed; the stale state is disabled, yet the shortcut fires (validated first).
    document->answer(QStringLiteral("shortcut:"), Answer{true});
    // Qt does not fire the shortcut of a disabled QAction, so validation has to happen before Qt
    // matches the key.
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    // One entry: the key must not be handled once by the dispatcher and again by the action's own
    // shortcut.
    ASSERT_EQ(recorder.performed.size(), 1u);
    EXPECT_EQ(recorder.performed[0].link, QStringLiteral("document"));
    EXPECT_EQ(recorder.performed[0].sender, command);
}

namespace {
// Plays a data source serving several views. Its verdict and the delete title depend on the view
// passed in, so a mix-up between views would show.
class Receiver : public TableViewVQActionsDataSourceExtra {
public:
    QWidget *allowed = nullptr;
    std::vector<std::pair<QString, QWidget *>> performed;
    std::vector<bool> itemGiven;
    bool validateAction(const QString &action, ValidatedItem *item, QWidget *view) override
    {
        itemGiven.push_back(item != nullptr);
        // item is null when the action was sent without a menu item; the verdict is still needed
        // then.
        if (item)
            item->setTitle(action == QStringLiteral("delete:") ? QStringLiteral("Delete %1").arg(view->objectName())
                                                               : QStringLiteral("Duplicate"));
        return view == allowed;
    }
    void performAction(const QString &action, QWidget *view) override { performed.emplace_back(action, view); }
};
}  // namespace

TEST_F(Chain, ViewsForwardDeleteAndDuplicateWithTheirOwnIdentity)
{
    Receiver receiver;
    auto *list = new QLineEdit(panel);
    list->setObjectName(QStringLiteral("List"));
    auto *shelf = new QLineEdit(panel);
    shelf->setObjectName(QStringLiteral("Shelf"));
    // Both targets live on the stack while the views live until TearDown, hence the two
    // setActionTarget calls with null at the end.
    ForwardingActionTarget listForward(list, {QStringLiteral("delete:"), QStringLiteral("duplicate:")}, &receiver);
    ForwardingActionTarget shelfForward(shelf, {QStringLiteral("delete:"), QStringLiteral("duplicate:")}, &receiver);
    setActionTarget(list, &listForward);
    setActionTarget(shelf, &shelfForward);
    receiver.allowed = shelf;
    list->show();
    shelf->show();

    QAction *del = Dispatcher::shared().makeCommand(QStringLiteral("Delete"), QStringLiteral("delete:"), {}, window);
    list->setFocus();
    EXPECT_FALSE(Dispatcher::shared().validate(del));
    EXPECT_EQ(del->text(), QStringLiteral("Delete List"));
    del->trigger();
    EXPECT_TRUE(receiver.performed.empty());

    shelf->setFocus();
    // The same command now speaks for the shelf, because the target is looked up from the current
    // focus at validation.
    EXPECT_TRUE(Dispatcher::shared().validate(del));
    EXPECT_EQ(del->text(), QStringLiteral("Delete Shelf"));
    receiver.itemGiven.clear();
    del->trigger();
    ASSERT_EQ(receiver.performed.size(), 1u);
    EXPECT_EQ(receiver.performed[0].first, QStringLiteral("delete:"));
    EXPECT_EQ(receiver.performed[0].second, shelf);
    // Sent without a menu item (a key press forwarded by the view): the receiver gets no item.
    receiver.itemGiven.clear();
    EXPECT_TRUE(Dispatcher::shared().send(QStringLiteral("duplicate:"), shelf, 0, shelf));
    // A single false: the action was validated once, even without an item, before it was
    // performed.
    EXPECT_EQ(receiver.itemGiven, std::vector<bool>{false});
    EXPECT_EQ(receiver.performed.back().second, shelf);
    setActionTarget(list, nullptr);
    setActionTarget(shelf, nullptr);
}

TEST(ActionProperties, TagAndActionNameTravelWithTheCommand)
{
    QAction a;
    // An action with nothing set reads as tag 0, which is also why the search for 0 below finds
    // the untagged entry.
    EXPECT_EQ(tag(&a), 0);
    EXPECT_TRUE(actionName(&a).isEmpty());
    setTag(&a, -2112);
    setActionName(&a, QStringLiteral("takeDetailTabIndexFromSenderTag:"));
    ValidatedItem item(&a);
    EXPECT_EQ(item.tag(), -2112);
    EXPECT_EQ(item.action(), QStringLiteral("takeDetailTabIndexFromSenderTag:"));
    EXPECT_TRUE(item.isMenuItem());
    EXPECT_FALSE(ValidatedItem(QStringLiteral("x:"), 555).isMenuItem());

    QMenu menu;
    QAction *untagged = menu.addAction(QStringLiteral("About"));
    EXPECT_EQ(actionWithTag(&menu, 0), untagged);
    QAction *update = menu.addAction(QStringLiteral("Check for Update…"));
    setTag(update, 555);
    EXPECT_EQ(actionWithTag(&menu, 555), update);
    // removeAction takes the entry out without deleting it, so the null shows that the menu's
    // current entries are searched.
    menu.removeAction(update);
    EXPECT_EQ(actionWithTag(&menu, 555), nullptr);
}

namespace {
class Titled : public Object {
    VQ_OBJECT(Titled, platform::Object, platform::ClassDescriptor)
public:
    // No key is declared, so title is stored as an undeclared one and can still be read, written
    // and bound.
    static void declareKeys(KeyTable<Titled> &keys) { keys.storeUndeclaredKeys(); }
};
VQ_DEFINE_CLASS(Titled)

class RefusingFormatter : public Formatter {
public:
    QString stringForObjectValue(const Value &value) const override { return value.toString(); }
    // Refuses exactly the text "bad"; other text becomes the value unchanged, so one field can
    // show both outcomes.
    FormatterResult getObjectValue(const QString &text) const override
    {
        return text == QStringLiteral("bad") ? FormatterResult::failure(QStringLiteral("Not a title."))
                                             : FormatterResult::success(Value(text));
    }
};
}  // namespace

TEST_F(Chain, ACommandBeyondTheFocusCommitsTheEditFirstAndARefusedEditStopsIt)
{
    auto item = std::make_shared<Titled>();
    item->setValueForKey(Value(QStringLiteral("Emma")), QStringLiteral("title"));
    auto items = std::make_shared<ArrayController>();
    // The text runs from the field through the controller's selection to the title of this one
    // item. Nothing is selected explicitly; the assertion on Emma below confirms that the item is
    // the selection.
    items->setContent(Value(ValueArray{Value(item)}));
    BindingOptions options;
    options.validatesImmediately = true;
    setFormatter(field, std::make_shared<RefusingFormatter>());
    platform::bind(field, QStringLiteral("value"), items, QStringLiteral("selection.title"), options);
    ASSERT_EQ(field->text(), QStringLiteral("Emma"));

    document->answer(QStringLiteral("save:"), {});
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Persuasion"));
    EXPECT_EQ(item->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Emma"));
    recorder.performed.clear();
    // The document lies beyond the field in the chain, so the pending edit is written to the item
    // before save: is performed.
    EXPECT_TRUE(Dispatcher::shared().send(QStringLiteral("save:"), nullptr));
    EXPECT_EQ(recorder.performed.size(), 1u);
    EXPECT_EQ(item->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Persuasion"));

    // The formatter refuses: no command, nothing written, the editor keeps focus and its text.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("bad"));
    recorder.performed.clear();
    // False here means stopped, not unknown: the document still answers save:, but the pending
    // edit could not be committed.
    EXPECT_FALSE(Dispatcher::shared().send(QStringLiteral("save:"), nullptr));
    EXPECT_TRUE(recorder.performed.empty());
    EXPECT_EQ(item->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Persuasion"));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("bad"));

    // A command the focused field answers itself is not held up by its own edit.
    fieldTarget->answer(QStringLiteral("selectAll:"), {});
    // The refused text is still uncommitted in the field, so success proves that no commit was
    // attempted for this action.
    EXPECT_TRUE(Dispatcher::shared().send(QStringLiteral("selectAll:"), nullptr));
    // The field outlives the local controller and item, so the binding is cut before they go.
    platform::unbind(field, QStringLiteral("value"));
}

TEST_F(Chain, SubmenusAreValidatedWhenTheyOpen)
{
    // Refuses and sets a title at once, which shows that the title is applied even to a command
    // that ends up disabled.
    document->answer(QStringLiteral("nested:"), Answer{false, QStringLiteral("Nested Title")});
    QMenu top;
    QMenu *early = top.addMenu(QStringLiteral("Early"));
    QAction *first = Dispatcher::shared().makeCommand(QStringLiteral("A"), QStringLiteral("nested:"), {}, early);
    early->addAction(first);
    Dispatcher::shared().attachMenu(&top);
    Dispatcher::shared().attachMenu(&top);  // twice is harmless
    QMenu *late = top.addMenu(QStringLiteral("Late"));
    QAction *second = Dispatcher::shared().makeCommand(QStringLiteral("B"), QStringLiteral("nested:"), {}, late);
    late->addAction(second);

    emit early->aboutToShow();
    EXPECT_EQ(first->text(), QStringLiteral("Nested Title"));
    EXPECT_FALSE(first->isEnabled());
    // The parent has to open before late does, the same order as when a user reaches a submenu.
    emit top.aboutToShow();  // attaches the submenu added since
    emit late->aboutToShow();
    EXPECT_EQ(second->text(), QStringLiteral("Nested Title"));
    EXPECT_FALSE(second->isEnabled());
}
