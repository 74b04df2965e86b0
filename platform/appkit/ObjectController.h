#pragma once

// The object controller: content, the selected objects and the `selection` proxy that views bind
// to. Reading `selection.K` answers one value for all selected objects:
//
//   no selected object                         NoSelection
//   every selected object answers an equal K   that value (a selection marker included)
//   an object lacks K                          NotApplicable for that object, compared like a value
//   otherwise                                  MultipleValues, decided at the first difference
//
// Writing `selection.K` sets K on every selected object in order, in one undo group of the
// controller's undo manager. Observing `selection.K` (or a longer path) fires on a change of the
// selection and on a change of K in any selected object; `selection.@op.K` applies an array
// operator ("@distinctUnionOfArrays", ...) to the selected objects.
//
// Main thread only, like every observer.

#include "platform/foundation/Object.h"

#include <map>
#include <memory>
#include <vector>

namespace platform {

class ObjectController;
class UndoManager;

// What `selection` answers. Reads go through the controller each time, so the proxy never holds
// stale objects; it forwards changes of the selected objects only for the keys someone observes.
class SelectionProxy final : public Object {
    VQ_OBJECT(SelectionProxy, Object, ClassDescriptor)
public:
    SelectionProxy() = default;
    SelectionProxy(const ObjectController *controller, QString arrayOperator);
    ~SelectionProxy() override;

    // The controller's selected objects (none once the controller is gone).
    ValueArray selectedObjects() const;

    Value valueForKey(const QString &key) const override;
    Value valueForKeyPath(const QString &keyPath) const override;
    void setValueForKey(const Value &value, const QString &key) override;
    void setValueForKeyPath(const Value &value, const QString &keyPath) override;
    QString description() const override;

protected:
    void observationStarted(const QString &key) override;
    void observationEnded(const QString &key) override;

private:
    friend class ObjectController;
    // The selection changed: follow the new selected objects for every observed key.
    void rewire();
    void wireKey(const QString &key);
    std::shared_ptr<SelectionProxy> operatorProxy(const QString &op) const;

    const ObjectController *m_controller = nullptr;
    QString m_operator;  // empty for the selection itself
    std::map<QString, std::vector<Observation>> m_forwarding;
    mutable std::map<QString, std::shared_ptr<SelectionProxy>> m_operators;
};

// What newObject makes when a controller has no object class: an object keeping any key.
class DynamicObject final : public Object {
    VQ_OBJECT(DynamicObject, Object, ClassDescriptor)
public:
    static void declareKeys(KeyTable<DynamicObject> &keys) { keys.storeUndeclaredKeys(); }
};

class ObjectController : public Object {
    VQ_OBJECT(ObjectController, Object, ClassDescriptor)
public:
    ObjectController();
    ~ObjectController() override;

    static void declareKeys(KeyTable<ObjectController> &keys);

    // --- Content ----------------------------------------------------------------------------
    Value content() const { return m_content; }
    // An object controller's selection is its content (none when nil).
    virtual void setContent(const Value &content);
    // The content follows object's keyPath (observed) until unbindContent; an ArrayController
    // then adds and removes through the owner's mutable array for that key.
    void bindContent(const std::shared_ptr<Object> &object, const QString &keyPath);
    void unbindContent();
    bool hasContentBinding() const { return !m_contentOwner.expired(); }

    // --- Selection --------------------------------------------------------------------------
    const ValueArray &selectedObjects() const { return m_selectedObjects; }
    std::shared_ptr<SelectionProxy> selection() const { return m_selection; }
    // With this set, two or more selected objects always read MultipleValues, even when equal.
    bool alwaysUsesMultipleValuesMarker() const { return m_alwaysUsesMultipleValuesMarker; }
    void setAlwaysUsesMultipleValuesMarker(bool flag) { m_alwaysUsesMultipleValuesMarker = flag; }

    // Writes through `selection` are grouped here (none: no group).
    UndoManager *undoManager() const { return m_undoManager; }
    void setUndoManager(UndoManager *undoManager) { m_undoManager = undoManager; }

    // Whether bound views may edit at all (observable key "editable").
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);

    // --- New objects ------------------------------------------------------------------------
    // The class newObject makes; overridable (nullptr: plain dynamic objects).
    virtual const ClassDescriptor *objectClass() const { return m_objectClass; }
    void setObjectClass(const ClassDescriptor *cls) { m_objectClass = cls; }
    // A fresh instance of objectClass (nil when the class cannot be made by name).
    virtual Value newObject() const;

protected:
    // The selection becomes objects: announces selectedObjects and selection around the change
    // and lets the proxy follow. Subclasses announce their own keys around this.
    void changeSelectedObjects(ValueArray objects);
    // A bound content changed: the new value of the bound key path.
    virtual void contentBindingChanged(const Value &content) { setContent(content); }
    // The bound owner and key path (null owner when unbound).
    std::shared_ptr<Object> contentOwner() const { return m_contentOwner.lock(); }
    const QString &contentKeyPath() const { return m_contentKeyPath; }

    Value m_content;

private:
    friend class SelectionProxy;
    ValueArray m_selectedObjects;
    std::shared_ptr<SelectionProxy> m_selection;
    UndoManager *m_undoManager = nullptr;
    const ClassDescriptor *m_objectClass = nullptr;
    bool m_editable = true;
    bool m_alwaysUsesMultipleValuesMarker = false;
    std::weak_ptr<Object> m_contentOwner;
    QString m_contentKeyPath;
    Observation m_contentObservation;
};

}  // namespace platform
