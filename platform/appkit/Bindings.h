#pragma once

// Bindings between a view's property and a controller's key path:
//
//     platform::bind(titleEdit, "value", controller, "selection.title", options);
//
// The view shows the model value (through the binding's transformer and the view's formatter),
// a placeholder for nil and for each selection marker, and writes what the user edited back to
// the key path. A value that came from the model is never written back: only a user's edit is
// (a slider that rounds a stored 84 to its step of 8 shows 96 and leaves 84 stored).
//
// "value" binds the widget's natural value: QLineEdit and QTextEdit/QPlainTextEdit text, a
// checkable button's state (MultipleValues shows a check box's mixed state), a combo box's text,
// a slider's number, a label's text. Further names: "selectedIndex" (combo box), "contentValues"
// (a combo box's item titles), "enabled", "hidden", "editable", "textColor"; any other name is
// the view's Qt property of that name, written back through its notify signal when it has one.
//
// Main thread only. A binding lives as long as its view (it is the view's child) or until unbind.

#include "platform/foundation/Object.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QWidget;

namespace platform {

class Formatter;
class ValueTransformer;

// Option names as window resources and option dictionaries spell them.
inline const QString NullPlaceholderBindingOption = QStringLiteral("NSNullPlaceholder");
inline const QString NotApplicablePlaceholderBindingOption = QStringLiteral("NSNotApplicablePlaceholder");
inline const QString NoSelectionPlaceholderBindingOption = QStringLiteral("NSNoSelectionPlaceholder");
inline const QString MultipleValuesPlaceholderBindingOption = QStringLiteral("NSMultipleValuesPlaceholder");
inline const QString ContinuouslyUpdatesValueBindingOption = QStringLiteral("NSContinuouslyUpdatesValue");
inline const QString ValidatesImmediatelyBindingOption = QStringLiteral("NSValidatesImmediately");
inline const QString AllowsNullArgumentBindingOption = QStringLiteral("NSAllowsNullArgument");
inline const QString ConditionallySetsEditableBindingOption = QStringLiteral("NSConditionallySetsEditable");
inline const QString ConditionallySetsEnabledBindingOption = QStringLiteral("NSConditionallySetsEnabled");
inline const QString ConditionallySetsHiddenBindingOption = QStringLiteral("NSConditionallySetsHidden");
inline const QString AllowsEditingMultipleValuesSelectionBindingOption =
    QStringLiteral("NSAllowsEditingMultipleValuesSelection");
inline const QString RaisesForNotApplicableKeysBindingOption = QStringLiteral("NSRaisesForNotApplicableKeys");
inline const QString ValueTransformerNameBindingOption = QStringLiteral("NSValueTransformerName");

struct BindingOptions {
    // Shown for nil (or Null) and for each marker; none: empty.
    std::optional<Value> nullPlaceholder;
    std::optional<Value> notApplicablePlaceholder;
    std::optional<Value> noSelectionPlaceholder;
    std::optional<Value> multipleValuesPlaceholder;
    // NO: text is written when editing ends (Return, focus leaving, endEditing).
    bool continuouslyUpdatesValue = false;
    // A formatter's refusal keeps the editor open with its message; otherwise the edit is dropped.
    bool validatesImmediately = false;
    // An empty edit writes nil instead of "".
    bool allowsNull = false;
    // Editable (text views) or enabled (other controls) only while the value is no marker, or is
    // MultipleValues and editing multiple values is allowed.
    bool conditionallySetsEditable = true;
    bool conditionallySetsEnabled = false;
    bool allowsEditingMultipleValuesSelection = true;
    // A value transformer by registered name (ValueTransformer.h).
    QString valueTransformerName;

    // Options from a dictionary of the names above; entries present replace the current ones.
    void apply(const Dictionary &options);
    static BindingOptions fromDictionary(const Dictionary &options);
};

// A view of the program's own that its "value" binding drives directly, without an adapter.
class BindableView {
public:
    virtual ~BindableView() = default;
    // A value that is neither nil nor a marker (after the binding's transformer).
    virtual void setBoundValue(const Value &value) = 0;
    // nil or a marker, with the binding's placeholder for it.
    virtual void setBoundPlaceholder(const Value &placeholder, const Value &marker) { setBoundValue(placeholder); }
    // What the user edited.
    virtual Value boundValue() const = 0;
    // Text: parsed by the view's formatter and written when editing ends (focus leaving,
    // endEditing, commitEditing), unless the binding updates continuously. Otherwise every
    // edit is written at once.
    virtual bool boundValueIsText() const { return false; }
    virtual void setBoundEditable(bool editable) {}
};

class Binding : public QObject {
    Q_OBJECT
public:
    ~Binding() override;

    QObject *view() const { return m_view; }
    const QString &property() const { return m_property; }
    const QString &keyPath() const { return m_keyPath; }
    std::shared_ptr<Object> controller() const { return m_controller.lock(); }
    const BindingOptions &options() const { return m_options; }

    // The value last read from the controller, before any transformer (markers included).
    const Value &modelValue() const { return m_modelValue; }

    // The view writes edits back (a label or an "enabled" binding does not).
    bool writesBack() const;

    // The view's own edit state (the pane's edit mode); the view is editable when this, the
    // controller's editable flag and the marker rule all allow it.
    void setRequestedEditable(bool editable);
    bool isEditable() const;

    // The user changed the view and nothing was written yet.
    bool hasPendingEdit() const { return m_dirty; }
    // Writes a pending edit. Answers false, keeping the edit, when the formatter refuses it and
    // the binding validates immediately; errorText() then holds the formatter's message.
    bool commitEditing();
    // Drops a pending edit and shows the model value again.
    void discardEditing();
    QString errorText() const { return m_error; }

    // Reads the model value and shows it.
    void refresh();

    // The user changed the view (for views of the program's own; widgets are followed by their
    // signals). Ignored while the binding itself is setting the view.
    void viewEdited() { userEdited(); }

signals:
    void validationFailed(const QString &message);

private slots:
    void viewPropertyChanged();

private:
    friend Binding *bind(QObject *, const QString &, const std::shared_ptr<Object> &, const QString &,
                         const BindingOptions &);
    friend class BindingAdapter;
    Binding(QObject *view, QString property, const std::shared_ptr<Object> &controller, QString keyPath,
            BindingOptions options);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void start();
    void userEdited();
    void show();
    void applyEditable();
    Value placeholderFor(const Value &marker) const;
    std::shared_ptr<const ValueTransformer> transformer() const;

    QPointer<QObject> m_view;
    QString m_property;
    std::weak_ptr<Object> m_controller;
    QString m_keyPath;
    BindingOptions m_options;
    Observation m_observation;
    Observation m_editableObservation;
    std::unique_ptr<class BindingAdapter> m_adapter;
    Value m_modelValue;
    QString m_error;
    bool m_requestedEditable = true;
    bool m_updating = false;  // the view is being set from the model
    bool m_writing = false;   // the model is being set from the view
    bool m_dirty = false;
};

// Binds (replacing an earlier binding of the same property). Answers the binding, owned by view.
Binding *bind(QObject *view, const QString &property, const std::shared_ptr<Object> &controller, const QString &keyPath,
              const BindingOptions &options = {});
void unbind(QObject *view, const QString &property);
Binding *bindingFor(const QObject *view, const QString &property);

// The view's formatter, used by its bindings for display, editing and parsing.
void setFormatter(QObject *view, std::shared_ptr<const Formatter> formatter);
std::shared_ptr<const Formatter> formatterFor(const QObject *view);

// Sets the view's edit state: through its bindings when it has any (so a binding's NO stands),
// else directly (read-only for text views, enabled for other widgets).
void setViewEditable(QWidget *view, bool editable);

// Commits the edit of the window's focus widget through its bindings. Answers false, leaving the
// focus where it is, when a binding refused the edit.
bool endEditing(QWidget *window);

// Conversions between values and Qt's variants: colours (Color) and sizes (a dictionary with
// "width" and "height") included.
QVariant toVariant(const Value &value);
Value fromVariant(const QVariant &variant);

}  // namespace platform
