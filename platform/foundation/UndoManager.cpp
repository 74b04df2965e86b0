#include "platform/foundation/UndoManager.h"

#include "platform/foundation/Exception.h"

#include <algorithm>
#include <utility>

namespace platform {

UndoManager::UndoManager()
{
    m_passObserver = RunLoop::main().addPassEndObserver([this] { passEnded(); });
}

UndoManager::~UndoManager()
{
    RunLoop::main().removePassEndObserver(m_passObserver);
    // Actions may hold the last reference to objects that register undo as they are freed (a
    // library whose lent items end their loans): they go while this manager is still whole,
    // with registration off, and tell no observer.
    ++m_disabled;
    m_changeHeld = true;
    std::vector<Group> undoStack, redoStack;
    std::vector<OpenGroup> open;
    undoStack.swap(m_undoStack);
    redoStack.swap(m_redoStack);
    open.swap(m_open);
    open.clear();
    redoStack.clear();
    undoStack.clear();
}

void UndoManager::registerUndo(std::shared_ptr<void> target, Callback fn)
{
    if (m_disabled > 0 || !fn)
        return;
    bool wasUndoable = canUndo();
    if (!m_undoing && !m_redoing && !m_redoStack.empty()) {
        auto dropped = std::move(m_redoStack);  // their targets die after the stack is consistent
        m_redoStack.clear();
        wasUndoable = false;  // force a change report
    }
    if (m_open.empty())
        openAutomaticGroup();
    m_open.back().group.actions.push_back(Action{std::move(target), std::move(fn)});
    if (!wasUndoable)
        changed();
}

void UndoManager::openAutomaticGroup()
{
    m_open.push_back(OpenGroup{Group{}, true});
    // Opened outside any pass (start-up code, a test's body): it closes when the loop turns.
    RunLoop::main().noteWorkOutsidePass();
}

void UndoManager::beginUndoGrouping()
{
    if (m_open.empty())
        openAutomaticGroup();
    m_open.push_back(OpenGroup{Group{}, false});
}

void UndoManager::endUndoGrouping()
{
    // While undoing or redoing, the outermost group is the one collecting the actions'
    // registrations (see perform()): only what an action began itself may end.
    if (m_open.empty() || (m_open.size() == 1 && (m_undoing || m_redoing)))
        raiseInternalInconsistency(__FILE__, __LINE__, QStringLiteral("endUndoGrouping called with no begin"));
    if (m_open.size() == 1) {
        closeTopLevel();
        return;
    }
    // A nested group undoes as a whole inside its parent: reversing the flattened list reverses
    // the nested groups and their contents alike.
    OpenGroup inner = std::move(m_open.back());
    m_open.pop_back();
    auto &parent = m_open.back().group.actions;
    for (auto &a : inner.group.actions)
        parent.push_back(std::move(a));
}

int UndoManager::groupingLevel() const
{
    return int(m_open.size());
}

void UndoManager::closeTopLevel()
{
    if (m_open.empty())
        return;
    // Groups left open inside fold into the top-level one.
    while (m_open.size() > 1)
        endUndoGrouping();
    Group group = std::move(m_open.back().group);
    m_open.pop_back();
    if (group.actions.empty())
        return;
    (m_undoing ? m_redoStack : m_undoStack).push_back(std::move(group));
    changed();
}

void UndoManager::passEnded()
{
    if (m_open.size() == 1 && m_open.front().automatic && !m_undoing && !m_redoing)
        closeTopLevel();
}

void UndoManager::undo()
{
    if (m_undoing || m_redoing)
        raiseInternalInconsistency(__FILE__, __LINE__, QStringLiteral("undo called while undoing or redoing"));
    if (m_open.size() > 1)
        raiseInternalInconsistency(__FILE__, __LINE__,
                                   QStringLiteral("undo was called with too many nested undo groups"));
    closeTopLevel();
    if (m_undoStack.empty())
        return;
    Group group = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    perform(group, true);
}

void UndoManager::redo()
{
    if (m_undoing || m_redoing)
        raiseInternalInconsistency(__FILE__, __LINE__, QStringLiteral("redo called while undoing or redoing"));
    if (m_open.size() > 1)
        raiseInternalInconsistency(__FILE__, __LINE__,
                                   QStringLiteral("redo was called with too many nested undo groups"));
    closeTopLevel();
    if (m_redoStack.empty())
        return;
    Group group = std::move(m_redoStack.back());
    m_redoStack.pop_back();
    perform(group, false);
}

void UndoManager::perform(Group &group, bool undoing)
{
    // The actions' registrations collect in a group of their own, named as the one performed.
    (undoing ? m_undoing : m_redoing) = true;
    m_changeHeld = true;
    m_open.push_back(OpenGroup{Group{group.name, {}}, false});
    const size_t base = m_open.size() - 1;

    struct Finish {
        UndoManager *um;
        size_t base;
        bool undoing;
        ~Finish()
        {
            // Also on an exception: the stacks stay consistent and the flags are reset.
            while (um->m_open.size() > base + 1)
                um->endUndoGrouping();
            Group collected = std::move(um->m_open.back().group);
            um->m_open.pop_back();
            (undoing ? um->m_undoing : um->m_redoing) = false;
            um->m_changeHeld = false;
            if (!collected.actions.empty())
                (undoing ? um->m_redoStack : um->m_undoStack).push_back(std::move(collected));
            guarded([this] { um->changed(); });  // never throw out of a destructor
        }
    } finish{this, base, undoing};

    for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it)
        it->fn();
}

bool UndoManager::canUndo() const
{
    if (!m_undoStack.empty())
        return true;
    return !m_undoing && !m_redoing && !m_open.empty() && !m_open.front().group.actions.empty();
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.empty();
}

void UndoManager::setActionName(const QString &name)
{
    if (!m_open.empty())
        m_open.front().group.name = name;
    else if (!m_undoStack.empty())
        m_undoStack.back().name = name;
    else
        return;
    changed();
}

QString UndoManager::undoActionName() const
{
    if (!m_undoing && !m_redoing && !m_open.empty() && !m_open.front().group.actions.empty())
        return m_open.front().group.name;
    return m_undoStack.empty() ? QString() : m_undoStack.back().name;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back().name;
}

QString UndoManager::undoMenuTitleForUndoActionName(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + name;
}

QString UndoManager::redoMenuTitleForUndoActionName(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + name;
}

QString UndoManager::undoMenuItemTitle() const
{
    return undoMenuTitleForUndoActionName(undoActionName());
}

QString UndoManager::redoMenuItemTitle() const
{
    return redoMenuTitleForUndoActionName(redoActionName());
}

void UndoManager::disableUndoRegistration()
{
    ++m_disabled;
}

void UndoManager::enableUndoRegistration()
{
    if (m_disabled == 0)
        raiseInternalInconsistency(__FILE__, __LINE__,
                                   QStringLiteral("enableUndoRegistration without a matching disableUndoRegistration"));
    --m_disabled;
}

void UndoManager::removeAllActions()
{
    std::vector<Group> undoStack, redoStack;
    undoStack.swap(m_undoStack);
    redoStack.swap(m_redoStack);
    std::vector<Action> openActions;
    for (auto &o : m_open)
        for (auto &a : o.group.actions)
            openActions.push_back(std::move(a));
    for (auto &o : m_open)
        o.group.actions.clear();
    m_disabled = 0;
    changed();
    // The actions (and the targets they own) die here, after the manager is consistent.
}

void UndoManager::removeAllActionsWithTarget(const void *target)
{
    std::vector<Action> removed;
    auto strip = [&](std::vector<Action> &actions) {
        for (auto it = actions.begin(); it != actions.end();) {
            if (it->target.get() == target) {
                removed.push_back(std::move(*it));
                it = actions.erase(it);
            } else {
                ++it;
            }
        }
    };
    auto stripStack = [&](std::vector<Group> &stack) {
        for (auto &g : stack)
            strip(g.actions);
        stack.erase(std::remove_if(stack.begin(), stack.end(), [](const Group &g) { return g.actions.empty(); }),
                    stack.end());
    };
    stripStack(m_undoStack);
    stripStack(m_redoStack);
    for (auto &o : m_open)
        strip(o.group.actions);
    if (!removed.empty())
        changed();
}

int UndoManager::addChangeObserver(Callback fn)
{
    const int id = m_nextObserverId++;
    m_changeObservers.emplace_back(id, std::make_shared<Callback>(std::move(fn)));
    return id;
}

void UndoManager::removeChangeObserver(int id)
{
    for (auto it = m_changeObservers.begin(); it != m_changeObservers.end(); ++it)
        if (it->first == id) {
            m_changeObservers.erase(it);
            return;
        }
}

void UndoManager::changed()
{
    if (m_changeHeld)
        return;
    auto snapshot = m_changeObservers;
    for (auto &[id, fn] : snapshot) {
        bool stillThere = std::any_of(m_changeObservers.begin(), m_changeObservers.end(),
                                      [id = id](const auto &o) { return o.first == id; });
        if (stillThere)
            (*fn)();
    }
}

}  // namespace platform
