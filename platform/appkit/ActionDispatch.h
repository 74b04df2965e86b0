#pragma once

// Commands and the chain that answers them. Every command is a QAction carrying an action name
// ("delete:", "printDocument:") and an integer tag. When it is validated or performed it goes to
// the first target along the chain that implements its action:
//
//     the focus widget of the key window, then its ancestors up to the window,
//     the window's controller, that controller's document,
//     the application target, the application delegate, the shared document controller.
//
// That target's validateItem() decides the enabled state and may set the title and the check
// mark; a target without validation for the action leaves it enabled; with no target the command
// is disabled. Menus validate their items when they are about to show, and a command's shortcut
// is validated just before it would fire, so a disabled command's shortcut does nothing. A
// command that fires checks its validation once more before it is performed, and a command
// answered beyond the focused widgets first commits the edit in progress.
//
// Shortcuts are application-wide (a details window has no menu bar of its own).

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace platform {

// The command being validated, as its validation sees it. A validation sets the title and the
// check mark here; the dispatcher carries them over to the menu item.
class ValidatedItem {
public:
    ValidatedItem() = default;
    // A menu item or command: its action name, tag, title and check mark as they stand.
    explicit ValidatedItem(QAction *action);
    // An item that is not a menu item (a button), or none at all (action only).
    ValidatedItem(QString action, int tag, QObject *sender = nullptr);

    const QString &action() const { return m_action; }
    int tag() const { return m_tag; }
    // The QAction or other object validated; may be null.
    QObject *sender() const { return m_sender; }
    // Only menu items carry a title and a check mark.
    bool isMenuItem() const { return m_isMenuItem; }

    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);

    bool titleWasSet() const { return m_titleSet; }
    bool checkWasSet() const { return m_checkSet; }

private:
    QString m_action;
    int m_tag = 0;
    QObject *m_sender = nullptr;
    bool m_isMenuItem = false;
    QString m_title;
    bool m_checked = false;
    bool m_titleSet = false;
    bool m_checkSet = false;
};

// Anything that can answer commands: views, window controllers, documents, the application and
// its delegate. A target lists its actions with addAction(); subclasses with other needs
// override the three virtual functions instead.
class ActionTarget {
public:
    using Perform = std::function<void(QObject *sender)>;
    using Validate = std::function<bool(ValidatedItem &item)>;

    ActionTarget() = default;
    ActionTarget(const ActionTarget &) = delete;
    ActionTarget &operator=(const ActionTarget &) = delete;
    virtual ~ActionTarget();

    virtual bool respondsToAction(const QString &action) const;
    // sender: the QAction that fired, or the object that forwarded the command.
    virtual void performAction(const QString &action, QObject *sender);
    // Whether the item's command may run now. Default: the action's validator, else true.
    virtual bool validateItem(ValidatedItem &item);

protected:
    void addAction(const QString &action, Perform perform, Validate validate = {});
    void removeAction(const QString &action);

private:
    struct Entry {
        Perform perform;
        Validate validate;
    };
    QHash<QString, Entry> m_actions;
};

// The protocol by which item views hand Delete and Duplicate, and their validation, to their
// document: the document tells the views apart by identity. item is null when the command is
// asked without an item (before performing).
class TableViewVQActionsDataSourceExtra {
public:
    virtual ~TableViewVQActionsDataSourceExtra() = default;
    virtual bool validateAction(const QString &action, ValidatedItem *item, QWidget *view) = 0;
    virtual void performAction(const QString &action, QWidget *view) = 0;
};

// A view's target that forwards a set of actions to a receiver, with the view as the sender.
// Held by the view (setActionTarget(view, &forwarder)); the receiver is not owned.
class ForwardingActionTarget : public ActionTarget {
public:
    ForwardingActionTarget(QWidget *view, QStringList actions, TableViewVQActionsDataSourceExtra *receiver = nullptr);
    void setReceiver(TableViewVQActionsDataSourceExtra *receiver) { m_receiver = receiver; }
    TableViewVQActionsDataSourceExtra *receiver() const { return m_receiver; }

    bool respondsToAction(const QString &action) const override;
    void performAction(const QString &action, QObject *sender) override;
    bool validateItem(ValidatedItem &item) override;

private:
    QPointer<QWidget> m_view;
    QStringList m_actions;
    TableViewVQActionsDataSourceExtra *m_receiver;
};

// The action name and tag a QAction carries (kept as dynamic properties).
void setActionName(QAction *action, const QString &name);
QString actionName(const QObject *action);
void setTag(QObject *item, int tag);
int tag(const QObject *item);
// The menu's first item with the tag (items are 0 until tagged; submenus are not searched).
QAction *actionWithTag(const QMenu *menu, int tag);

// A widget that is not itself an ActionTarget may have one attached (not owned; detach with
// null before the target goes). A widget that derives from ActionTarget is its own target.
void setActionTarget(QWidget *widget, ActionTarget *target);
ActionTarget *actionTargetOf(QWidget *widget);

class Dispatcher : public QObject {
    Q_OBJECT
public:
    static Dispatcher &shared();

    void setApplicationTarget(ActionTarget *target) { m_application = target; }
    void setApplicationDelegate(ActionTarget *target) { m_delegate = target; }
    ActionTarget *applicationTarget() const { return m_application; }
    ActionTarget *applicationDelegate() const { return m_delegate; }

    // The key window (the active window), and where its chain starts: its focus widget, else
    // the window itself.
    static QWidget *keyWindow();
    static QWidget *firstResponder();

    // The chain from start (null: the key window's first responder), in order, without
    // repeats. Without a key window the chain holds only the application-wide links.
    std::vector<ActionTarget *> chain(QWidget *start = nullptr) const;
    ActionTarget *targetForAction(const QString &action, QWidget *start = nullptr) const;

    // Validates item along the chain; false when no target implements its action.
    bool validateItem(ValidatedItem &item, QWidget *start = nullptr) const;
    // Validates a command and applies the answer: enabled state, title and check mark.
    bool validate(QAction *action, QWidget *start = nullptr) const;
    // Sends an action to its target after validating it; answers whether it was performed. A
    // target other than the focused widgets is reached only after the window's edit in
    // progress was committed (endEditing); a refused edit stops the command.
    bool send(const QString &action, QObject *sender, int tag = 0, QWidget *start = nullptr) const;

    // Makes a command dispatched through the chain: triggering it re-validates and performs it.
    // Its shortcut (if any) is application-wide and validated before it fires. The command must
    // sit in a visible window or menu bar for its shortcut to be live, as Qt requires.
    QAction *makeCommand(const QString &title, const QString &action, const QKeySequence &shortcut = {},
                         QObject *parent = nullptr, int tag = 0);
    // Makes an existing QAction such a command.
    void registerCommand(QAction *action);
    // Validates the menu's commands each time it is about to show; its submenus, present now
    // or added later, do the same. Attaching twice is harmless.
    void attachMenu(QMenu *menu);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Dispatcher();
    void validateShortcut(const QKeySequence &pressed);

    ActionTarget *m_application = nullptr;
    ActionTarget *m_delegate = nullptr;
    std::vector<QPointer<QAction>> m_commands;
    bool m_filterInstalled = false;
};

}  // namespace platform
