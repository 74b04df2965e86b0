#pragma once

// Undo with the platform's semantics. A change registers its inverse as it happens. Everything
// registered during one pass of the run loop forms one top-level group, opened by the first
// registration and closed when the outermost pass ends (a timer callback or a deferred call is
// a pass of its own). Explicit groups nest inside it. Undoing a group runs its actions in
// reverse order; what they register forms the redo group, under the same action name.
// Main thread only.

#include "platform/foundation/RunLoop.h"

#include <QString>

#include <memory>
#include <vector>

namespace platform {

class UndoManager {
public:
    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager &) = delete;
    UndoManager &operator=(const UndoManager &) = delete;

    // Registers an inverse action. The action owns target and whatever fn captures until it is
    // undone, redone or removed. Outside undo and redo it clears the redo stack. Ignored while
    // registration is disabled.
    void registerUndo(std::shared_ptr<void> target, Callback fn);

    // Explicit groups. With no group open, beginUndoGrouping first opens the pass's automatic
    // group, so an explicit group always nests inside it. endUndoGrouping with no group open
    // raises an internal inconsistency. Empty groups are discarded.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const;

    // Both close the open automatic group first; with an explicit group still open inside it
    // they raise an internal inconsistency. Nothing happens when there is nothing to undo/redo.
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }

    // Names the open top-level group, else the group on top of the undo stack; the last call wins.
    void setActionName(const QString &name);
    QString undoActionName() const;
    QString redoActionName() const;
    // "Undo %@" / "Redo %@", or the bare word when the action has no name.
    QString undoMenuItemTitle() const;
    QString redoMenuItemTitle() const;
    static QString undoMenuTitleForUndoActionName(const QString &name);
    static QString redoMenuTitleForUndoActionName(const QString &name);

    // A nesting counter: registration is enabled when every disable was matched by an enable.
    // Enabling more often than disabling raises an internal inconsistency.
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }

    // Clears both stacks and the actions of open groups, and enables registration again.
    void removeAllActions();
    // Removes every action registered with this target; groups left empty go with them.
    void removeAllActionsWithTarget(const void *target);

    // Closed groups on each stack (the open group not counted).
    int undoCount() const { return int(m_undoStack.size()); }
    int redoCount() const { return int(m_redoStack.size()); }

    // Called after anything that can change the menus' titles or enabling.
    int addChangeObserver(Callback fn);
    void removeChangeObserver(int id);

private:
    struct Action {
        std::shared_ptr<void> target;
        Callback fn;
    };
    struct Group {
        QString name;
        std::vector<Action> actions;
    };
    struct OpenGroup {
        Group group;
        bool automatic = false;
    };

    void openAutomaticGroup();
    void closeTopLevel();
    void passEnded();
    void perform(Group &group, bool undoing);
    void changed();

    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    std::vector<OpenGroup> m_open;
    int m_disabled = 0;
    bool m_undoing = false;
    bool m_redoing = false;
    bool m_changeHeld = false;
    int m_passObserver = 0;
    int m_nextObserverId = 1;
    std::vector<std::pair<int, std::shared_ptr<Callback>>> m_changeObservers;
};

}  // namespace platform
