/*
 * Routes named commands from menus, shortcuts and callers to the first object that answers them.
 * Names, tags and attached targets travel as dynamic properties on Qt objects, so plain actions
 * and widgets need no subclass. The Dispatcher builds a fresh chain for each request, picks a
 * target, has it validate a ValidatedItem and then either copies the answer to the QAction or
 * performs the command. Menus about to show and key presses seen by the application-wide event
 * filter lead to validation only; a triggered action goes through send, which validates again.
 */
#include "platform/appkit/ActionDispatch.h"

#include "platform/appkit/Bindings.h"
#include "platform/appkit/Document.h"
#include "platform/foundation/Exception.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

#include <algorithm>

namespace platform {

namespace {
const char *const actionProperty = "vlAction";
const char *const tagProperty = "vlTag";
const char *const targetProperty = "vlActionTarget";
const char *const attachedProperty = "vlValidatedMenu";
}  // namespace

// ---- ValidatedItem ------------------------------------------------------------------------

ValidatedItem::ValidatedItem(QAction *action)
    : m_action(actionName(action)), m_tag(platform::tag(action)), m_sender(action), m_isMenuItem(action != nullptr)
{
    // Title and check mark are copied into the members directly, not through the setters, so
    // titleWasSet and checkWasSet stay false until a validator changes something.
    if (action) {
        m_title = action->text();
        m_checked = action->isChecked();
    }
}

ValidatedItem::ValidatedItem(QString action, int tag, QObject *sender)
    : m_action(std::move(action)), m_tag(tag), m_sender(sender)
{
}

void ValidatedItem::setTitle(const QString &title)
{
    m_title = title;
    m_titleSet = true;
}

void ValidatedItem::setChecked(bool checked)
{
    m_checked = checked;
    m_checkSet = true;
}

// ---- ActionTarget -------------------------------------------------------------------------

ActionTarget::~ActionTarget() = default;

bool ActionTarget::respondsToAction(const QString &action) const
{
    return m_actions.contains(action);
}

void ActionTarget::performAction(const QString &action, QObject *sender)
{
    // An action added with an empty perform function is still answered: the command stops here and
    // nothing runs.
    auto it = m_actions.constFind(action);
    if (it != m_actions.constEnd() && it->perform)
        it->perform(sender);
}

bool ActionTarget::validateItem(ValidatedItem &item)
{
    auto it = m_actions.constFind(item.action());
    if (it == m_actions.constEnd() || !it->validate)
        return true;
    return it->validate(item);
}

void ActionTarget::addAction(const QString &action, Perform perform, Validate validate)
{
    // Adding a name again replaces both its perform and its validate function.
    m_actions.insert(action, Entry{std::move(perform), std::move(validate)});
}

void ActionTarget::removeAction(const QString &action)
{
    m_actions.remove(action);
}

// ---- ForwardingActionTarget ---------------------------------------------------------------

ForwardingActionTarget::ForwardingActionTarget(QWidget *view, QStringList actions,
                                               TableViewVQActionsDataSourceExtra *receiver)
    : m_view(view), m_actions(std::move(actions)), m_receiver(receiver)
{
}

bool ForwardingActionTarget::respondsToAction(const QString &action) const
{
    return m_actions.contains(action);
}

void ForwardingActionTarget::performAction(const QString &action, QObject *)
{
    if (m_receiver && m_view)
        m_receiver->performAction(action, m_view);
}

bool ForwardingActionTarget::validateItem(ValidatedItem &item)
{
    // The action is still claimed without a receiver or after the view has died, so the command
    // comes out disabled and is not passed on to a later target.
    if (!m_receiver || !m_view)
        return false;
    return m_receiver->validateAction(item.action(), item.isMenuItem() ? &item : nullptr, m_view);
}

// ---- Properties ---------------------------------------------------------------------------

void setActionName(QAction *action, const QString &name)
{
    action->setProperty(actionProperty, name);
}

QString actionName(const QObject *action)
{
    // A null object or one without the property gives an empty name, for which targetForAction
    // finds no target.
    return action ? action->property(actionProperty).toString() : QString();
}

void setTag(QObject *item, int tag)
{
    item->setProperty(tagProperty, tag);
}

int tag(const QObject *item)
{
    return item ? item->property(tagProperty).toInt() : 0;
}

QAction *actionWithTag(const QMenu *menu, int wanted)
{
    if (!menu)
        return nullptr;
    // Untagged items and separators read as 0, so a search for 0 finds the first of those.
    for (QAction *a : menu->actions())
        if (tag(a) == wanted)
            return a;
    return nullptr;
}

void setActionTarget(QWidget *widget, ActionTarget *target)
{
    // The pointer is stored as an integer and must be converted from ActionTarget * exactly, since
    // actionTargetOf casts it back to that type. An invalid QVariant removes the property, which
    // detaches the target.
    widget->setProperty(targetProperty, target ? QVariant::fromValue(quintptr(target)) : QVariant());
}

ActionTarget *actionTargetOf(QWidget *widget)
{
    if (!widget)
        return nullptr;
    // The widget's own ActionTarget base wins over an attached one; the cast finds it even though
    // QWidget is unrelated to ActionTarget.
    if (auto *own = dynamic_cast<ActionTarget *>(widget))
        return own;
    const QVariant attached = widget->property(targetProperty);
    return attached.isValid() ? reinterpret_cast<ActionTarget *>(attached.value<quintptr>()) : nullptr;
}

// ---- Dispatcher ---------------------------------------------------------------------------

Dispatcher::Dispatcher() = default;

Dispatcher &Dispatcher::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static auto *dispatcher = new Dispatcher;
    return *dispatcher;
}

QWidget *Dispatcher::keyWindow()
{
    return QApplication::activeWindow();
}

QWidget *Dispatcher::firstResponder()
{
    QWidget *window = keyWindow();
    if (!window)
        return nullptr;
    QWidget *focus = QApplication::focusWidget();
    // Application focus counts only if it lies in the key window; otherwise the focus widget that
    // the window itself remembers is used.
    if (focus && (focus == window || window->isAncestorOf(focus)))
        return focus;
    if (QWidget *own = window->focusWidget())
        return own;
    return window;
}

std::vector<ActionTarget *> Dispatcher::chain(QWidget *start) const
{
    std::vector<ActionTarget *> links;
    // Drops nulls and keeps the first position of a repeat: an object that is both application
    // target and delegate is listed once, as application target.
    auto add = [&](ActionTarget *t) {
        if (t && std::find(links.begin(), links.end(), t) == links.end())
            links.push_back(t);
    };
    if (!start)
        start = firstResponder();
    if (start) {
        // The walk ends at the first window, so a dialog's commands do not climb into the widgets
        // of its parent window.
        for (QWidget *w = start; w; w = w->isWindow() ? nullptr : w->parentWidget())
            add(actionTargetOf(w));
        if (WindowController *controller = WindowController::of(start)) {
            add(controller);
            add(controller->document());
        }
    }
    add(m_application);
    add(m_delegate);
    add(DocumentController::installed());
    return links;
}

ActionTarget *Dispatcher::targetForAction(const QString &action, QWidget *start) const
{
    if (action.isEmpty())
        return nullptr;
    // The first target that responds is final: if its validation refuses, later links are not
    // tried.
    for (ActionTarget *t : chain(start))
        if (t->respondsToAction(action))
            return t;
    return nullptr;
}

bool Dispatcher::validateItem(ValidatedItem &item, QWidget *start) const
{
    ActionTarget *target = targetForAction(item.action(), start);
    if (!target)
        return false;
    bool enabled = false;
    // A validation that raises leaves the command disabled rather than crossing Qt.
    guarded([&] { enabled = target->validateItem(item); });
    return enabled;
}

bool Dispatcher::validate(QAction *action, QWidget *start) const
{
    ValidatedItem item(action);
    const bool enabled = validateItem(item, start);
    if (item.titleWasSet() && action->text() != item.title())
        action->setText(item.title());
    if (item.checkWasSet()) {
        // Made checkable first, because Qt shows a check mark only on checkable actions.
        action->setCheckable(true);
        action->setChecked(item.isChecked());
    }
    action->setEnabled(enabled);
    return enabled;
}

bool Dispatcher::send(const QString &action, QObject *sender, int tag, QWidget *start) const
{
    // Resolved once here so that the target search, the walk below and endEditing all use the same
    // widget.
    if (!start)
        start = firstResponder();
    ActionTarget *target = targetForAction(action, start);
    if (!target)
        return false;
    // A command answered beyond the focused widgets acts on the model: the edit in progress is
    // committed first, and an edit its binding refuses stops the command, focus kept.
    bool widgetTarget = false;
    // Repeats the widget part of chain(). If an ancestor table of the focus widget answers, the
    // edit is left alone; if the document answers, endEditing runs first.
    for (QWidget *w = start; w && !widgetTarget; w = w->isWindow() ? nullptr : w->parentWidget())
        widgetTarget = actionTargetOf(w) == target;
    if (!widgetTarget && start && !endEditing(start->window()))
        return false;
    auto *qaction = qobject_cast<QAction *>(sender);
    // The QAction's own title and tag are used only when it carries this very action; otherwise
    // the item is built from the arguments and is no menu item.
    ValidatedItem item =
        qaction && actionName(qaction) == action ? ValidatedItem(qaction) : ValidatedItem(action, tag, sender);
    bool enabled = false;
    // A title or check mark set during this check is discarded with the item; only validate()
    // writes them back.
    if (!guarded([&] { enabled = target->validateItem(item); }) || !enabled)
        return false;
    target->performAction(action, sender);
    return true;
}

QAction *Dispatcher::makeCommand(const QString &title, const QString &action, const QKeySequence &shortcut,
                                 QObject *parent, int tag)
{
    auto *command = new QAction(title, parent);
    setActionName(command, action);
    setTag(command, tag);
    if (!shortcut.isEmpty())
        command->setShortcut(shortcut);
    registerCommand(command);
    return command;
}

void Dispatcher::registerCommand(QAction *action)
{
    // Register an action once: each call adds another connection, and every connection sends the
    // command.
    action->setShortcutContext(Qt::ApplicationShortcut);
    QPointer<QAction> guard(action);
    connect(action, &QAction::triggered, this, [this, guard] {
        if (guard)
            send(actionName(guard), guard, tag(guard));
    });
    // Commands are held weakly, so entries of deleted ones are cleared out whenever a new one
    // arrives.
    m_commands.erase(std::remove_if(m_commands.begin(), m_commands.end(), [](const auto &p) { return p.isNull(); }),
                     m_commands.end());
    m_commands.push_back(guard);
    // Without an application object the filter is not installed yet; the next registration tries
    // again.
    if (!m_filterInstalled && qApp) {
        qApp->installEventFilter(this);
        m_filterInstalled = true;
    }
}

void Dispatcher::attachMenu(QMenu *menu)
{
    if (!menu || menu->property(attachedProperty).toBool())
        return;
    // Marked before the submenus are visited, so a menu reached twice is connected once.
    menu->setProperty(attachedProperty, true);
    QPointer<QMenu> guard(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, guard] {
        if (!guard)
            return;
        // Items are read anew at each showing. Those without an action name keep the enabled state
        // they have.
        for (QAction *a : guard->actions()) {
            // Submenus added since validate themselves when they open.
            if (QMenu *sub = a->menu())
                attachMenu(sub);
            else if (!a->isSeparator() && !actionName(a).isEmpty())
                validate(a);
        }
    });
    for (QAction *a : menu->actions())
        if (QMenu *sub = a->menu())
            attachMenu(sub);
}

bool Dispatcher::eventFilter(QObject *watched, QEvent *event)
{
    // The override is sent before the shortcut map looks for a match, so the match sees the
    // command's state as it is now.
    if (event->type() == QEvent::ShortcutOverride)
        validateShortcut(QKeySequence(static_cast<QKeyEvent *>(event)->keyCombination()));
    // The event is only observed and goes on to its receiver.
    return QObject::eventFilter(watched, event);
}

void Dispatcher::validateShortcut(const QKeySequence &pressed)
{
    // Iterates over a copy, since a validator may register commands and so change m_commands.
    for (const QPointer<QAction> &command : std::vector<QPointer<QAction>>(m_commands)) {
        if (!command)
            continue;
        const QList<QKeySequence> shortcuts = command->shortcuts();
        // Every command with this exact shortcut is validated, not just the first, so of several
        // sharing a key the disabled ones drop out before Qt picks a match.
        if (std::any_of(shortcuts.begin(), shortcuts.end(),
                        [&](const QKeySequence &s) { return s.matches(pressed) == QKeySequence::ExactMatch; }))
            validate(command);
    }
}

}  // namespace platform
