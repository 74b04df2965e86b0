/*
 * Keeps one property of a view in step with a key path of a controller. bind drops any earlier
 * Binding on that property, makes a new one as a child of the view and starts it, which picks a
 * BindingAdapter for the kind of view and observes the key path. Towards the view, refresh reads
 * the model, show transforms the value, and the adapter displays it or a placeholder. Towards the
 * model, the adapter reports to userEdited, and commitEditing parses, reverse-transforms and
 * writes. m_dirty protects an unfinished edit, while m_updating and m_writing stop each direction
 * from echoing the other.
 */
#include "platform/appkit/Bindings.h"

#include "platform/appkit/Color.h"
#include "platform/appkit/Formatter.h"
#include "platform/appkit/ValueTransformer.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Log.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QSizeF>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QValidator>

#include <cmath>

namespace platform {

// --- Options -------------------------------------------------------------------------------------

void BindingOptions::apply(const Dictionary &options)
{
    // Only the keys present are touched, so options merge over what is already set, and a key not
    // listed here is ignored.
    for (const auto &[key, value] : options) {
        if (key == NullPlaceholderBindingOption)
            nullPlaceholder = value;
        else if (key == NotApplicablePlaceholderBindingOption)
            notApplicablePlaceholder = value;
        else if (key == NoSelectionPlaceholderBindingOption)
            noSelectionPlaceholder = value;
        else if (key == MultipleValuesPlaceholderBindingOption)
            multipleValuesPlaceholder = value;
        else if (key == ContinuouslyUpdatesValueBindingOption)
            continuouslyUpdatesValue = value.toBool();
        else if (key == ValidatesImmediatelyBindingOption)
            validatesImmediately = value.toBool();
        else if (key == AllowsNullArgumentBindingOption)
            allowsNull = value.toBool();
        else if (key == ConditionallySetsEditableBindingOption)
            conditionallySetsEditable = value.toBool();
        else if (key == ConditionallySetsEnabledBindingOption)
            conditionallySetsEnabled = value.toBool();
        else if (key == AllowsEditingMultipleValuesSelectionBindingOption)
            allowsEditingMultipleValuesSelection = value.toBool();
        else if (key == ValueTransformerNameBindingOption)
            valueTransformerName = value.toString();
        // Hiding and raising for keys not applicable are not built: a missing key reads
        // NotApplicable and shows its placeholder.
    }
}

BindingOptions BindingOptions::fromDictionary(const Dictionary &options)
{
    BindingOptions o;
    o.apply(options);
    return o;
}

// --- Variants ------------------------------------------------------------------------------------

QVariant toVariant(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Bool:
        return QVariant(value.toBool());
    case Value::Type::Int:
        return QVariant(qlonglong(value.toInt64()));
    case Value::Type::Float:
    case Value::Type::Double:
        return QVariant(value.toDouble());
    case Value::Type::String:
    case Value::Type::StyledText:
        return QVariant(value.toString());
    case Value::Type::Date:
        // Value dates count seconds from 2001, QDateTime counts milliseconds from 1970. Rounding
        // instead of truncating keeps the nearest millisecond: 1.2346 seconds past the reference
        // becomes 1235 ms, not 1234, so a date does not creep down on each round trip.
        return QVariant(QDateTime::fromMSecsSinceEpoch(
            qint64(std::llround((value.dateValue() + kUnixTimeOf2001) * 1000.0)), Qt::LocalTime));
    case Value::Type::Data:
        return QVariant(value.data());
    case Value::Type::Array: {
        QVariantList list;
        for (const Value &v : value.array())
            list << toVariant(v);
        return list;
    }
    case Value::Type::Dictionary: {
        const Dictionary &d = value.dictionary();
        // Exactly these two keys make a size, the form fromVariant gives a QSize or QSizeF. With a
        // third key the dictionary stays a map.
        if (d.count() == 2 && d.contains(QStringLiteral("width")) && d.contains(QStringLiteral("height")))
            return QVariant(
                QSizeF(d.value(QStringLiteral("width")).toDouble(), d.value(QStringLiteral("height")).toDouble()));
        QVariantMap map;
        for (const auto &[k, v] : d)
            map.insert(k, toVariant(v));
        return map;
    }
    case Value::Type::Object:
        // A Color is the one object with a variant form; any other object gives an invalid
        // variant.
        if (auto c = value.objectAs<Color>())
            return QVariant(c->color());
        return QVariant();
    case Value::Type::Uuid:
        return QVariant(value.toString());
    default:
        // Nil, null and the markers for no selection, multiple values and not applicable end here.
        // The markers therefore cannot be told apart once converted, and show deals with them
        // before an adapter converts anything.
        return QVariant();
    }
}

Value fromVariant(const QVariant &variant)
{
    switch (variant.typeId()) {
    case QMetaType::UnknownType:
        return Value();
    case QMetaType::Bool:
        return Value(variant.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return Value(qint64(variant.toLongLong()));
    case QMetaType::Float:
    case QMetaType::Double:
        return Value(variant.toDouble());
    case QMetaType::QString:
        return Value(variant.toString());
    case QMetaType::QByteArray:
        return Value(variant.toByteArray());
    case QMetaType::QDateTime:
        return Value::date(double(variant.toDateTime().toMSecsSinceEpoch()) / 1000.0 - kUnixTimeOf2001);
    case QMetaType::QDate:
        // A QDate has no time, so local noon stands in for it. Read back several hours earlier or
        // later, as in a neighbouring time zone or after a clock change, the moment still falls on
        // the same day, which midnight would not ensure.
        return Value::date(double(QDateTime(variant.toDate(), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch()) /
                               1000.0 -
                           kUnixTimeOf2001);
    case QMetaType::QColor:
        return Color::value(variant.value<QColor>());
    case QMetaType::QSize:
    case QMetaType::QSizeF: {
        const QSizeF s = variant.toSizeF();
        return Value(
            Dictionary{{QStringLiteral("width"), Value(s.width())}, {QStringLiteral("height"), Value(s.height())}});
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        ValueArray out;
        for (const QVariant &v : variant.toList())
            out.push_back(fromVariant(v));
        return Value(std::move(out));
    }
    default:
        // Types without a case of their own travel as text if Qt can convert them, a QUrl for
        // example; the rest become nil.
        if (variant.canConvert<QString>())
            return Value(variant.toString());
        return Value();
    }
}

// --- Formatters on views -------------------------------------------------------------------------

namespace {

// Attaches a formatter to any QObject without subclassing it. As a child it goes away with the
// view, and the shared pointer lets several views use one formatter.
class FormatterHolder : public QObject {
public:
    FormatterHolder(QObject *parent, std::shared_ptr<const Formatter> f) : QObject(parent), formatter(std::move(f))
    {
        setObjectName(QStringLiteral("vq-formatter"));
    }
    std::shared_ptr<const Formatter> formatter;
};

// Looks at direct children only, so a formatter on a container does not reach the widgets inside
// it. The class has no Q_OBJECT, hence dynamic_cast rather than qobject_cast; the object name
// plays no part in the lookup.
FormatterHolder *holderOf(const QObject *view)
{
    for (QObject *child : view->children())
        if (auto *h = dynamic_cast<FormatterHolder *>(child))
            return h;
    return nullptr;
}

}  // namespace

void setFormatter(QObject *view, std::shared_ptr<const Formatter> formatter)
{
    if (!view)
        return;
    // The existing holder is reused, so a view has at most one. Passing null leaves the holder in
    // place but empty, which formatterFor reports as no formatter.
    if (FormatterHolder *h = holderOf(view))
        h->formatter = std::move(formatter);
    else
        new FormatterHolder(view, std::move(formatter));
    // Text already on screen was made with the old formatter, so the view's bindings show their
    // values again. A binding with an unfinished edit keeps the user's text.
    for (QObject *child : view->children())
        if (auto *b = qobject_cast<Binding *>(child))
            b->refresh();
}

std::shared_ptr<const Formatter> formatterFor(const QObject *view)
{
    FormatterHolder *h = view ? holderOf(view) : nullptr;
    return h ? h->formatter : nullptr;
}

// --- Adapters ------------------------------------------------------------------------------------

// What a binding needs of one kind of view and property.
class BindingAdapter {
public:
    explicit BindingAdapter(Binding &binding) : b(binding) {}
    virtual ~BindingAdapter() = default;

    // Hooks the view's user-edit signals.
    virtual void connect() {}
    // Shows a (transformed) value that is neither nil nor a marker.
    virtual void showValue(const Value &value) = 0;
    // Shows a placeholder for nil or a marker.
    virtual void showPlaceholder(const Value &placeholder, const Value &marker) { showValue(placeholder); }
    // What the user edited; text for text views (the formatter parses it).
    virtual Value editedValue() const { return Value(); }
    // Also decides when an edit is written: text waits for Return or loss of focus unless it
    // updates continuously, anything else is written at once. start installs the focus event
    // filter only when this is true.
    virtual bool editsText() const { return false; }
    // The view writes back at all.
    virtual bool isTwoWay() const { return false; }
    // Reached through Binding::applyEditable, which calls it only for adapters that are two-way.
    virtual void setEditable(bool editable) {}

protected:
    // A formatter on the view has the first say, with a separate text for editing, such as 1234.5
    // where the display reads 1,234.50. Its null string becomes an empty one. Without a formatter
    // a date gets its description and other values their plain text.
    QString displayText(const Value &value, bool editing) const
    {
        if (auto f = formatterFor(b.view())) {
            const QString s = editing ? f->editingStringForObjectValue(value) : f->stringForObjectValue(value);
            return s.isNull() ? QStringLiteral("") : s;
        }
        if (value.isDate())
            return dateDescription(value.dateValue());
        return value.toString();
    }
    void edited() { b.userEdited(); }
    Binding &b;
};

namespace {

// Shared by the line and document editors, which differ only in how text is read, set and watched.
// It hands over raw text; parsing is left to commitEditing.
template <class W>
class TextAdapter : public BindingAdapter {
public:
    TextAdapter(Binding &binding, W *widget) : BindingAdapter(binding), w(widget) {}
    bool editsText() const override { return true; }
    bool isTwoWay() const override { return true; }
    void showValue(const Value &value) override
    {
        // The text depends on focus: the editing form while the user is in the field, the display
        // form otherwise. That is why the event filter refreshes on both focus changes.
        const QString text = displayText(value, w->hasFocus());
        // Setting a text moves the cursor and drops selection and undo history, so an unchanged
        // text is left alone.
        if (currentText() != text)
            setText(text);
        // Set even while there is a value, so that the null placeholder appears as soon as the
        // user empties the field.
        w->setPlaceholderText(b.options().nullPlaceholder ? b.options().nullPlaceholder->toString() : QString());
    }
    void showPlaceholder(const Value &placeholder, const Value &) override
    {
        // The field is really emptied and the placeholder goes into the widget's hint, so
        // editedValue cannot return placeholder wording as if the user had typed it.
        if (!currentText().isEmpty())
            setText(QString());
        w->setPlaceholderText(placeholder.toString());
    }
    Value editedValue() const override { return Value(currentText()); }
    void setEditable(bool editable) override { w->setReadOnly(!editable); }

protected:
    virtual QString currentText() const = 0;
    virtual void setText(const QString &text) = 0;
    W *w;
};

// Asks the view's formatter whether a partial edit may stand; a refused keystroke is not taken.
class FormatterValidator final : public QValidator {
public:
    FormatterValidator(QObject *view) : QValidator(view), m_view(view) {}
    State validate(QString &input, int &) const override
    {
        // The formatter is looked up at each keystroke, so one set or replaced later applies
        // without a new validator. Answering Acceptable rather than Intermediate matters, as
        // QLineEdit emits returnPressed only for acceptable input and the commit on Return hangs
        // on that signal.
        auto f = formatterFor(m_view);
        QString error;
        return !f || f->isPartialStringValid(input, &error) ? Acceptable : Invalid;
    }

private:
    QObject *m_view;
};

class LineEditAdapter final : public TextAdapter<QLineEdit> {
public:
    using TextAdapter::TextAdapter;
    void connect() override
    {
        // A validator the view already has is kept.
        if (!w->validator())
            w->setValidator(new FormatterValidator(w));
        // textEdited, unlike textChanged, is silent for setText, so showing a model value does not
        // count as an edit.
        QObject::connect(w, &QLineEdit::textEdited, &b, [this] { guarded([this] { edited(); }); });
        QObject::connect(w, &QLineEdit::returnPressed, &b, [this] { guarded([this] { b.commitEditing(); }); });
    }

protected:
    QString currentText() const override { return w->text(); }
    void setText(const QString &text) override { w->setText(text); }
};

// The rich and plain text editors have no signal for user edits alone: textChanged also fires for
// setPlainText. m_setting marks the adapter's own changes so that they are not reported as edits.
template <class W>
class DocumentTextAdapter final : public TextAdapter<W> {
public:
    using TextAdapter<W>::TextAdapter;
    void connect() override
    {
        QObject::connect(this->w, &W::textChanged, &this->b, [this] {
            if (!m_setting)
                guarded([this] { this->edited(); });
        });
    }

protected:
    QString currentText() const override { return this->w->toPlainText(); }
    void setText(const QString &text) override
    {
        m_setting = true;
        this->w->setPlainText(text);
        m_setting = false;
    }

private:
    bool m_setting = false;
};

class LabelAdapter final : public BindingAdapter {
public:
    LabelAdapter(Binding &binding, QLabel *label) : BindingAdapter(binding), w(label) {}
    void showValue(const Value &value) override
    {
        if (auto f = formatterFor(w)) {
            TextAttributes defaults;
            // Text the formatter leaves uncoloured takes the label's own colour, which the
            // generated HTML would otherwise not carry.
            defaults.foreground = w->palette().color(QPalette::WindowText);
            if (auto styled = f->attributedStringForObjectValue(value, defaults)) {
                w->setTextFormat(Qt::RichText);
                w->setText(styled->toDocument()->toHtml());
                return;
            }
        }
        // Set each time, since the label may still be in rich text mode from an earlier styled
        // value. In plain mode a value such as <b>x</b> appears literally instead of being read as
        // markup.
        w->setTextFormat(Qt::PlainText);
        w->setText(displayText(value, false));
    }

private:
    QLabel *w;
};

class ButtonAdapter final : public BindingAdapter {
public:
    ButtonAdapter(Binding &binding, QAbstractButton *button) : BindingAdapter(binding), w(button) {}
    void connect() override
    {
        // clicked is not emitted by setChecked, so showing a value does not come back as an edit.
        QObject::connect(w, &QAbstractButton::clicked, &b, [this] {
            guarded([this] {
                // The box is tristate only while it shows multiple values. A click then means on
                // for all of them: the third state is removed and the box checked before edited
                // reads it, so true is written.
                if (auto *box = qobject_cast<QCheckBox *>(w); box && box->isTristate()) {
                    box->setTristate(false);
                    box->setChecked(true);
                }
                edited();
            });
        });
    }
    bool isTwoWay() const override { return true; }
    void showValue(const Value &value) override
    {
        if (auto *box = qobject_cast<QCheckBox *>(w))
            box->setTristate(false);
        // setChecked has no effect on a button that is not checkable, so a plain push button
        // becomes a toggle once bound.
        w->setCheckable(true);
        w->setChecked(value.toBool());
    }
    void showPlaceholder(const Value &placeholder, const Value &marker) override
    {
        auto *box = qobject_cast<QCheckBox *>(w);
        // Multiple values show as the partly checked state whatever the placeholder is. Other
        // buttons have no such state and show the placeholder as a value.
        if (box && marker.type() == Value::Type::MultipleValues) {
            box->setTristate(true);
            box->setCheckState(Qt::PartiallyChecked);
            return;
        }
        showValue(placeholder);
    }
    Value editedValue() const override { return Value(w->isChecked()); }
    void setEditable(bool editable) override { w->setEnabled(editable); }

private:
    QAbstractButton *w;
};

class ComboBoxAdapter final : public BindingAdapter {
public:
    // Text binds the current item's text, Index its position, and Content fills the list itself,
    // one way from the model.
    enum class Mode { Text, Index, Content };
    ComboBoxAdapter(Binding &binding, QComboBox *combo, Mode mode) : BindingAdapter(binding), w(combo), mode(mode) {}
    void connect() override
    {
        if (mode == Mode::Content)
            return;
        // Choosing an item is a whole edit.
        QObject::connect(w, &QComboBox::activated, &b, [this] {
            guarded([this] {
                // For an index or a fixed list this already writes, and the commit that follows
                // finds nothing to do. In an editable box edited only marks the text as changed,
                // so the explicit commit is what writes the chosen item.
                edited();
                b.commitEditing();
            });
        });
        if (mode == Mode::Text && w->lineEdit())
            QObject::connect(w->lineEdit(), &QLineEdit::textEdited, &b, [this] { guarded([this] { edited(); }); });
    }
    bool editsText() const override { return mode == Mode::Text && w->isEditable(); }
    bool isTwoWay() const override { return mode != Mode::Content; }
    void showValue(const Value &value) override
    {
        switch (mode) {
        case Mode::Text: {
            const QString text = displayText(value, false);
            if (w->isEditable())
                w->setEditText(text);
            else
                w->setCurrentIndex(w->findText(text));
            break;
        }
        case Mode::Index:
            w->setCurrentIndex(value.isNumber() ? value.toInt() : -1);
            break;
        case Mode::Content: {
            // clear also loses the current item, so its text is remembered and looked up in the
            // new list. With B current, a change from A, B, C to B, D selects index 0; if B is
            // gone, nothing is selected.
            const QString current = w->currentText();
            w->clear();
            for (const Value &v : value.array())
                w->addItem(displayText(v, false));
            w->setCurrentIndex(w->findText(current));
            break;
        }
        }
    }
    void showPlaceholder(const Value &placeholder, const Value &) override
    {
        if (mode == Mode::Content)
            w->clear();
        else if (mode == Mode::Text && w->isEditable())
            w->setEditText(QString());
        else
            w->setCurrentIndex(-1);
        // Only an editable box has a line edit to carry the placeholder; the others just show no
        // item.
        if (w->lineEdit())
            w->lineEdit()->setPlaceholderText(placeholder.toString());
    }
    Value editedValue() const override
    {
        return mode == Mode::Index ? Value(w->currentIndex()) : Value(w->currentText());
    }
    void setEditable(bool editable) override { w->setEnabled(editable); }

private:
    QComboBox *w;
    Mode mode;
};

class SliderAdapter final : public BindingAdapter {
public:
    SliderAdapter(Binding &binding, QAbstractSlider *slider) : BindingAdapter(binding), w(slider) {}
    void connect() override
    {
        // valueChanged fires for setValue as well as for the user, so this adapter relies on
        // m_updating, set by show, to keep shown values from being written back.
        QObject::connect(w, &QAbstractSlider::valueChanged, &b, [this] { guarded([this] { edited(); }); });
    }
    bool isTwoWay() const override { return true; }
    // The slider takes whole steps and clamps to its range: 2.6 shows as 3, and 120 on a slider
    // from 0 to 100 shows as 100. The model keeps its own value, as showing does not write.
    void showValue(const Value &value) override { w->setValue(int(std::lround(value.toDouble()))); }
    void showPlaceholder(const Value &placeholder, const Value &) override
    {
        // A slider cannot show text or emptiness, so without a numeric placeholder the handle
        // stays where it was.
        if (placeholder.isNumber())
            showValue(placeholder);
    }
    Value editedValue() const override { return Value(w->value()); }
    void setEditable(bool editable) override { w->setEnabled(editable); }

private:
    QAbstractSlider *w;
};

// "enabled", "hidden", "editable", "textColor": one way, from the model to the view.
class StateAdapter final : public BindingAdapter {
public:
    enum class What { Enabled, Hidden, Editable, TextColor };
    StateAdapter(Binding &binding, QWidget *widget, What what) : BindingAdapter(binding), w(widget), what(what) {}
    void showValue(const Value &value) override
    {
        switch (what) {
        case What::Enabled:
            w->setEnabled(value.toBool());
            break;
        case What::Hidden:
            w->setHidden(value.toBool());
            break;
        case What::Editable:
            // Goes through the view's two-way bindings where there are some, so this flag combines
            // with their own conditions instead of overriding them. This binding is one-way and is
            // passed over there, so the call does not come back to it.
            setViewEditable(w, value.toBool());
            break;
        case What::TextColor: {
            QPalette p = w->palette();
            const QColor c = Color::fromValue(value);
            if (c.isValid()) {
                // Editors draw with Text and labels with WindowText, so both roles are set.
                // Without a valid colour an empty palette returns the widget to its inherited
                // colours.
                p.setColor(QPalette::Text, c);
                p.setColor(QPalette::WindowText, c);
            } else {
                p = QPalette();
            }
            w->setPalette(p);
            break;
        }
        }
    }
    void showPlaceholder(const Value &placeholder, const Value &) override
    {
        // A marker or nil turns a flag off, unless a placeholder says otherwise.
        showValue(placeholder.isNilOrNull() ? Value(false) : placeholder);
    }

private:
    QWidget *w;
    What what;
};

// Any Qt property; written back through its notify signal.
class PropertyAdapter final : public BindingAdapter {
public:
    PropertyAdapter(Binding &binding, QObject *object, QMetaProperty property)
        : BindingAdapter(binding), o(object), p(property)
    {
    }
    void connect() override
    {
        if (!p.hasNotifySignal() || !p.isWritable())
            return;
        // The notify signal is known only at run time, so the connection is made by index. This
        // string must match a slot of Binding exactly; renaming viewPropertyChanged or giving it
        // arguments would break the lookup without a compile error.
        const int slot = b.metaObject()->indexOfSlot("viewPropertyChanged()");
        QMetaObject::connect(o, p.notifySignalIndex(), &b, slot);
    }
    bool isTwoWay() const override { return p.hasNotifySignal() && p.isWritable(); }
    void showValue(const Value &value) override
    {
        QVariant v = toVariant(value);
        // A text property gets the same formatted text a label would; properties of other types
        // receive the converted value and rely on Qt to fit it to their type.
        if (p.typeId() == QMetaType::QString && !value.isNilOrNull())
            v = displayText(value, false);
        p.write(o, v);
    }
    void showPlaceholder(const Value &placeholder, const Value &) override
    {
        // Nil has no general form for a number or colour property, so without a placeholder such a
        // property keeps its last value. A text property is given an empty string.
        if (!placeholder.isNilOrNull() || p.typeId() == QMetaType::QString)
            showValue(placeholder.isNilOrNull() ? Value(QString()) : placeholder);
    }
    Value editedValue() const override { return fromVariant(p.read(o)); }
    void setEditable(bool editable) override
    {
        if (auto *w = qobject_cast<QWidget *>(o))
            w->setEnabled(editable);
    }

private:
    QObject *o;
    QMetaProperty p;
};

// For views that do their own showing and editing. The marker is passed along with the
// placeholder, so the view can tell nil, no selection and multiple values apart.
class BindableViewAdapter final : public BindingAdapter {
public:
    BindableViewAdapter(Binding &binding, BindableView *view) : BindingAdapter(binding), v(view) {}
    bool editsText() const override { return v->boundValueIsText(); }
    bool isTwoWay() const override { return true; }
    void showValue(const Value &value) override { v->setBoundValue(value); }
    void showPlaceholder(const Value &placeholder, const Value &marker) override
    {
        v->setBoundPlaceholder(placeholder, marker);
    }
    Value editedValue() const override { return v->boundValue(); }
    void setEditable(bool editable) override { v->setBoundEditable(editable); }

private:
    BindableView *v;
};

std::unique_ptr<BindingAdapter> makeAdapter(Binding &b, QObject *view, const QString &property)
{
    // The order of these tests matters. A BindableView may also be one of the Qt classes below,
    // and its own handling of value must win. The state names come before the general property
    // lookup, since enabled is also a Qt property and would otherwise get a two-way adapter if it
    // had a notify signal.
    if (auto *own = dynamic_cast<BindableView *>(view); own && property == u"value")
        return std::make_unique<BindableViewAdapter>(b, own);
    QWidget *widget = qobject_cast<QWidget *>(view);
    if (widget) {
        if (property == u"enabled")
            return std::make_unique<StateAdapter>(b, widget, StateAdapter::What::Enabled);
        if (property == u"hidden")
            return std::make_unique<StateAdapter>(b, widget, StateAdapter::What::Hidden);
        if (property == u"editable")
            return std::make_unique<StateAdapter>(b, widget, StateAdapter::What::Editable);
        if (property == u"textColor")
            return std::make_unique<StateAdapter>(b, widget, StateAdapter::What::TextColor);
    }
    if (auto *combo = qobject_cast<QComboBox *>(view)) {
        if (property == u"value")
            return std::make_unique<ComboBoxAdapter>(b, combo, ComboBoxAdapter::Mode::Text);
        if (property == u"selectedIndex")
            return std::make_unique<ComboBoxAdapter>(b, combo, ComboBoxAdapter::Mode::Index);
        if (property == u"contentValues")
            return std::make_unique<ComboBoxAdapter>(b, combo, ComboBoxAdapter::Mode::Content);
    }
    if (property == u"value") {
        if (auto *edit = qobject_cast<QLineEdit *>(view))
            return std::make_unique<LineEditAdapter>(b, edit);
        if (auto *edit = qobject_cast<QTextEdit *>(view))
            return std::make_unique<DocumentTextAdapter<QTextEdit>>(b, edit);
        if (auto *edit = qobject_cast<QPlainTextEdit *>(view))
            return std::make_unique<DocumentTextAdapter<QPlainTextEdit>>(b, edit);
        if (auto *label = qobject_cast<QLabel *>(view))
            return std::make_unique<LabelAdapter>(b, label);
        if (auto *button = qobject_cast<QAbstractButton *>(view))
            return std::make_unique<ButtonAdapter>(b, button);
        if (auto *slider = qobject_cast<QAbstractSlider *>(view))
            return std::make_unique<SliderAdapter>(b, slider);
        // For other classes value means the property Qt marks as the user's, such as the number in
        // a QSpinBox.
        const QMetaProperty user = view->metaObject()->userProperty();
        if (user.isValid())
            return std::make_unique<PropertyAdapter>(b, view, user);
    }
    const int index = view->metaObject()->indexOfProperty(property.toLatin1().constData());
    // An unknown name throws here, during start, and bind removes the half-made binding.
    if (index < 0)
        throw Exception(InvalidArgumentException,
                        QStringLiteral("%1 has no property %2 to bind.")
                            .arg(QString::fromLatin1(view->metaObject()->className()), property));
    return std::make_unique<PropertyAdapter>(b, view, view->metaObject()->property(index));
}

QString bindingName(const QString &property)
{
    return QStringLiteral("vq-binding-") + property;
}

}  // namespace

// --- Binding -------------------------------------------------------------------------------------

Binding::Binding(QObject *view, QString property, const std::shared_ptr<Object> &controller, QString keyPath,
                 BindingOptions options)
    : QObject(view),
      m_view(view),
      m_property(std::move(property)),
      m_controller(controller),
      m_keyPath(std::move(keyPath)),
      m_options(std::move(options))
{
    // bindingFor finds the binding by this name. It includes the property, so one view can hold a
    // binding for each of several properties.
    setObjectName(bindingName(m_property));
}

Binding::~Binding() = default;

void Binding::start()
{
    // The adapter must exist before anything is observed, because refresh does nothing without
    // one. The first refresh comes last, when both directions are connected.
    m_adapter = makeAdapter(*this, m_view, m_property);
    m_adapter->connect();
    if (m_adapter->editsText())
        m_view->installEventFilter(this);
    auto controller = m_controller.lock();
    // The controller is held weakly, so a binding does not keep it alive. If it is already gone
    // the view stays as it is.
    if (!controller)
        return;
    m_observation = observe(controller, m_keyPath, {}, [this](const Change &) {
        // A change caused by this binding's own write is skipped; commitEditing decides afterwards
        // whether to show the result.
        if (!m_writing)
            refresh();
    });
    // Only controllers whose class has an editable key are watched for it; isEditable treats the
    // others as allowing edits.
    if (controller->classObject().keyEntry(QStringLiteral("editable")))
        m_editableObservation =
            observe(controller, QStringLiteral("editable"), {}, [this](const Change &) { applyEditable(); });
    refresh();
}

std::shared_ptr<const ValueTransformer> Binding::transformer() const
{
    if (m_options.valueTransformerName.isEmpty())
        return nullptr;
    // Looked up by name at each use, so one registered after the binding was made is still found.
    // An unknown name is logged and the value passes through untransformed.
    auto t = ValueTransformer::valueTransformerForName(m_options.valueTransformerName);
    if (!t)
        log(QStringLiteral("No value transformer named %@"), {Value(m_options.valueTransformerName)});
    return t;
}

Value Binding::placeholderFor(const Value &marker) const
{
    // Nil arrives with an ordinary type and keeps this default, the null placeholder. A
    // placeholder that was not set gives nil, and the adapter decides how that looks.
    const std::optional<Value> *p = &m_options.nullPlaceholder;
    switch (marker.type()) {
    case Value::Type::NotApplicable:
        p = &m_options.notApplicablePlaceholder;
        break;
    case Value::Type::NoSelection:
        p = &m_options.noSelectionPlaceholder;
        break;
    case Value::Type::MultipleValues:
        p = &m_options.multipleValuesPlaceholder;
        break;
    default:
        break;
    }
    return p->has_value() ? **p : Value();
}

void Binding::refresh()
{
    auto controller = m_controller.lock();
    if (!m_view || !m_adapter || !controller)
        return;
    try {
        m_modelValue = controller->valueForKeyPath(m_keyPath);
    } catch (const Exception &e) {
        // A key the object does not have counts as not applicable and shows that placeholder.
        // Other exceptions go on to the caller.
        if (e.name() != UndefinedKeyException)
            throw;
        m_modelValue = Value::notApplicable();
    }
    // During an unfinished edit the model value is still recorded, but the user's text is not
    // replaced. Editability is worked out again either way, as it can depend on the new value
    // being a marker.
    if (!m_dirty)
        show();
    applyEditable();
}

void Binding::show()
{
    // Setting a widget may emit the signals that report edits; userEdited ignores them while this
    // is set. The guard clears the flag on every way out, including the early return and an
    // exception.
    m_updating = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_updating};
    // Markers skip the transformer, which would otherwise be handed a value that stands for a
    // state of the selection.
    if (m_modelValue.isMarker()) {
        m_adapter->showPlaceholder(placeholderFor(m_modelValue), m_modelValue);
        return;
    }
    Value v = m_modelValue;
    if (auto t = transformer())
        v = t->transformedValue(v);
    // Tested after the transformation, so a transformer may turn a value into nil, or nil into
    // something to show.
    if (v.isNilOrNull())
        m_adapter->showPlaceholder(placeholderFor(Value()), Value());
    else
        m_adapter->showValue(v);
}

bool Binding::isEditable() const
{
    // All conditions must hold, and the view's own request comes first. It is stored separately,
    // so a view made read-only by its owner stays so when the selection or the controller changes.
    if (!m_requestedEditable)
        return false;
    auto controller = m_controller.lock();
    if (!controller)
        return false;
    if (controller->classObject().keyEntry(QStringLiteral("editable")) &&
        !controller->valueForKey(QStringLiteral("editable")).toBool())
        return false;
    // Either option makes a marker block editing, except multiple values when editing them is
    // allowed. With one set, no selection gives false; with neither, a marker makes no difference
    // here.
    if ((m_options.conditionallySetsEditable || m_options.conditionallySetsEnabled) && m_modelValue.isMarker())
        return m_modelValue.type() == Value::Type::MultipleValues && m_options.allowsEditingMultipleValuesSelection;
    return true;
}

bool Binding::writesBack() const
{
    return m_adapter && m_adapter->isTwoWay();
}

void Binding::setRequestedEditable(bool editable)
{
    m_requestedEditable = editable;
    applyEditable();
}

void Binding::applyEditable()
{
    // A one-way binding must leave this alone: a label's text or a hidden flag has no say in
    // whether the view is enabled.
    if (m_adapter && m_adapter->isTwoWay())
        m_adapter->setEditable(isEditable());
}

void Binding::userEdited()
{
    if (m_updating || !m_adapter || !m_adapter->isTwoWay())
        return;
    // Must come before the commit below, which returns at once when nothing is dirty.
    m_dirty = true;
    m_error.clear();
    // Text waits for the end of editing unless it updates continuously; other controls write
    // at once, as a click or a slider move is the whole edit.
    if (!m_adapter->editsText() || m_options.continuouslyUpdatesValue) {
        const bool keep = m_options.validatesImmediately;
        // With the flag on, commitEditing keeps a refused text and its dirty mark, so the next
        // keystroke can complete it. With it off, discardEditing would put the model's value over
        // what is being typed.
        m_options.validatesImmediately = true;  // a half-typed value waits, silently
        commitEditing();
        m_options.validatesImmediately = keep;
        m_error.clear();
    }
}

bool Binding::commitEditing()
{
    // True means editing may end: nothing was pending, the edit was written, or it was discarded.
    // False is returned only for text the formatter refused under validatesImmediately, and the
    // edit then stays dirty.
    if (!m_dirty || !m_adapter)
        return true;
    auto controller = m_controller.lock();
    if (!controller) {
        m_dirty = false;
        return true;
    }
    Value value = m_adapter->editedValue();
    if (m_adapter->editsText()) {
        const QString text = value.toString();
        if (auto f = formatterFor(m_view)) {
            const FormatterResult r = f->getObjectValue(text);
            if (!r.ok) {
                m_error = r.error;
                if (m_options.validatesImmediately) {
                    if (auto *w = qobject_cast<QWidget *>(m_view); w && !m_error.isEmpty() && w->isVisible())
                        QToolTip::showText(w->mapToGlobal(QPoint(0, w->height())), m_error, w);
                    emit validationFailed(m_error);
                    return false;
                }
                // Without immediate validation a refused text is given up and the model's value
                // comes back, so the caller may go on.
                discardEditing();
                return true;
            }
            value = r.value;
        } else if (text.isEmpty()) {
            value = m_options.allowsNull ? Value() : Value(QStringLiteral(""));
        }
        // Repeated after parsing because a formatter may itself return an empty string; with
        // allowsNull that is written as nil too.
        if (m_options.allowsNull && value.isString() && value.string().isEmpty())
            value = Value();
    }
    if (auto t = transformer()) {
        // A transformer that works one way cannot turn the edit into a model value, so the view
        // goes back to what the model holds.
        if (!t->allowsReverseTransformation()) {
            discardEditing();
            return true;
        }
        // The reverse of show's order: text is parsed first, then transformed back. With a
        // transformer that doubles, a model value of 3 shows as 6, and typing 8 writes 4.
        value = t->reverseTransformedValue(value);
    }
    // Cleared before the write, since the refresh below would otherwise leave the typed text in
    // place.
    m_dirty = false;
    m_writing = true;
    // Covers a setter that throws; without it the flag would stay set and later model changes
    // would be ignored.
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_writing};
    controller->setValueForKeyPath(value, m_keyPath);
    m_writing = false;
    // Shown as the model now has it (a formatter's display text, a setter's normalising).
    if (!(m_adapter->editsText() && m_options.continuouslyUpdatesValue))
        refresh();
    else
        applyEditable();
    return true;
}

void Binding::discardEditing()
{
    // The order matters, because refresh does not show the model's value while an edit is dirty.
    m_dirty = false;
    refresh();
}

void Binding::viewPropertyChanged()
{
    // Called through the notify signal PropertyAdapter connects by index, including when the
    // adapter itself writes the property; m_updating then filters it out in userEdited.
    guarded([this] { userEdited(); });
}

bool Binding::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        if (event->type() == QEvent::FocusIn && !m_dirty) {
            // The editor starts from the editing text.
            guarded([this] { refresh(); });
        } else if (event->type() == QEvent::FocusOut) {
            auto *focus = static_cast<QFocusEvent *>(event);
            // A popup such as the context menu takes focus only for a while, so the edit is not
            // finished by it.
            if (focus->reason() != Qt::PopupFocusReason) {
                bool ok = true;
                guarded([&] { ok = commitEditing(); });
                if (!ok) {
                    // The editor stays open: focus comes back once the move is over.
                    QPointer<QWidget> w = qobject_cast<QWidget *>(m_view);
                    // The view may be destroyed before the timer runs, hence the QPointer. With
                    // the binding as context, the call is dropped if the view is unbound in the
                    // meantime.
                    QTimer::singleShot(0, this, [w] {
                        if (w)
                            w->setFocus(Qt::OtherFocusReason);
                    });
                } else if (!m_dirty) {
                    // Needed even when nothing was typed, because the commit then returns early
                    // and the field still holds its editing text, say 1234.5 instead of 1,234.50.
                    guarded([this] { refresh(); });
                }
            }
        }
    }
    // The event is not consumed, so the view does its own focus handling as well.
    return QObject::eventFilter(watched, event);
}

// --- Free functions ------------------------------------------------------------------------------

Binding *bindingFor(const QObject *view, const QString &property)
{
    if (!view)
        return nullptr;
    // Direct children only, so a binding on a widget inside this view is not taken for the view's
    // own.
    return view->findChild<Binding *>(bindingName(property), Qt::FindDirectChildrenOnly);
}

Binding *bind(QObject *view, const QString &property, const std::shared_ptr<Object> &controller, const QString &keyPath,
              const BindingOptions &options)
{
    if (!view)
        return nullptr;
    // Two bindings for one property would share a name and both write to the view. The old one
    // goes first, so it is not restored if start throws.
    unbind(view, property);
    auto *binding = new Binding(view, property, controller, keyPath, options);
    try {
        binding->start();
    } catch (...) {
        // The new binding is already a child of the view and would otherwise remain there, found
        // by bindingFor but without a working adapter.
        delete binding;
        throw;
    }
    return binding;
}

void unbind(QObject *view, const QString &property)
{
    // Does nothing when there is no binding. An uncommitted edit is dropped, not written, and the
    // adapter's signal connections end with the binding, which is their receiver.
    delete bindingFor(view, property);
}

void setViewEditable(QWidget *view, bool editable)
{
    if (!view)
        return;
    bool bound = false;
    for (QObject *child : view->children()) {
        // Two-way bindings store the request and weigh it against the controller and selection.
        // Setting the widget directly would be undone by their next refresh.
        if (auto *b = qobject_cast<Binding *>(child); b && b->writesBack()) {
            b->setRequestedEditable(editable);
            bound = true;
        }
    }
    if (bound)
        return;
    // Text views become read-only rather than disabled, so their text can still be selected and
    // copied. Other widgets have only the enabled state.
    if (auto *edit = qobject_cast<QLineEdit *>(view))
        edit->setReadOnly(!editable);
    else if (auto *edit = qobject_cast<QTextEdit *>(view))
        edit->setReadOnly(!editable);
    else if (auto *edit = qobject_cast<QPlainTextEdit *>(view))
        edit->setReadOnly(!editable);
    else
        view->setEnabled(editable);
}

bool endEditing(QWidget *window)
{
    if (!window)
        return true;
    QWidget *focus = window->focusWidget();
    if (!focus)
        return true;
    bool ok = true;
    // Walks from the focused widget up to and including the window, because focus may sit in an
    // inner editor while the binding belongs to a view around it. Bindings on other branches are
    // not visited.
    for (QWidget *w = focus; w; w = w == window ? nullptr : w->parentWidget()) {
        for (QObject *child : w->children())
            if (auto *b = qobject_cast<Binding *>(child))
                ok = b->commitEditing() && ok;
    }
    return ok;
}

}  // namespace platform
