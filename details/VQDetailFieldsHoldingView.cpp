/*
 * Stacks detail rows in one column, shows or hides them by value and edit state, and draws the
 * hover highlight and the editing frame behind them. Adding a row, a resize or a show asks for a
 * relayout; requests merge into one run, made from the run loop or just before the window paints.
 * That run picks the visible rows, measures them, places them and records the tab order. While a
 * relayout is due, painting fills in just the background. Set the controller before adding
 * controls, since they are bound to the source held at that moment.
 */
#include "details/VQDetailFieldsHoldingView.h"

#include "details/VQDetailControls.h"
#include "details/VQDetailRelayout.h"
#include "details/VQDetailSelectionSource.h"
#include "details/VQDetailTextField.h"
#include "model/LIMedia.h"
#include "platform/appkit/Bindings.h"
#include "platform/appkit/Drawing.h"
#include "platform/appkit/ObjectController.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "views/VQShortDateUserDefaultsDateFormatter.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <cmath>
#include <set>

using platform::Value;

namespace {

constexpr int kMargin = 12;
constexpr int kLabelGap = 2;
constexpr int kRowGap = 4;
constexpr int kSpaceHeight = 14;
constexpr int kButtonGap = 4;
// Twice kMargin, so a separator placed at the left margin ends at the right one.
constexpr int kSeparatorInset = 24;
const QPoint kParking(-10000000, -10000000);
// Scheduling and cancelling a relayout must use this same tag, or a finished relayout would leave
// its timer pending.
const QString kRelayoutTag = QStringLiteral("relayoutOrderedDetailFields");

// Raises a letter that opens the string or follows a space and leaves the rest as it is: "date
// added" becomes "Date Added", while "(new" stays unchanged because the bracket already ended the
// word start.
QString capitalizedWords(const QString &s)
{
    QString out = s;
    bool start = true;
    for (QChar &c : out) {
        if (start && c.isLetter())
            c = c.toUpper();
        start = c.isSpace();
    }
    return out;
}

// A value view's own answer wins. Any other widget counts when it is a button, a combo box or has
// a binding on "value".
bool isControl(QWidget *view)
{
    if (auto *v = dynamic_cast<VQDetailValueView *>(view))
        return v->isControl();
    return qobject_cast<QAbstractButton *>(view) || qobject_cast<QComboBox *>(view) ||
        platform::bindingFor(view, QStringLiteral("value"));
}

// A separator row's line: one point of light gray across, in the middle of its height. Drawn
// by hand: a style's frame drawing costs more than the rest of a separator's repaint.
class SeparatorLine final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(0, height() / 2, width(), 1, QColor(204, 204, 204));
    }
};

// Accepts null, since a row may lack a label or view. The checks avoid needless move and hide
// events on rows that were parked before. isHidden reports the widget's own flag, so it holds even
// while the pane itself is not on screen.
void park(QWidget *w)
{
    if (!w)
        return;
    if (w->pos() != kParking)
        w->move(kParking);
    if (!w->isHidden())
        w->hide();
}

// Moves before showing, so a row coming back from parking does not flash at the far-off position.
// Needs a non-null widget, unlike park.
void place(QWidget *w, QPoint origin)
{
    if (w->pos() != origin)
        w->move(origin);
    if (w->isHidden())
        w->show();
}

}  // namespace

VQDetailFieldsHoldingView::VQDetailFieldsHoldingView(QWidget *parent) : QWidget(parent)
{
    // Promises Qt that each paint covers its whole area, which is why paintEvent fills the event's
    // rectangle before any early return that follows.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
}

VQDetailFieldsHoldingView::~VQDetailFieldsHoldingView()
{
    // Removes the pending relayout, whose callback would otherwise be left waiting for a pane that
    // is gone.
    platform::RunLoop::main().cancelAll(this);
    if (m_filteredWindow)
        m_filteredWindow->removeEventFilter(this);
    // Bindings go with their views; the rows go before the children so nothing calls back.
    m_rows.clear();
}

// Makes a new selection source for the controller; null drops the source. Rows already added are
// not bound again here.
void VQDetailFieldsHoldingView::setController(std::shared_ptr<platform::ObjectController> controller)
{
    m_controller = std::move(controller);
    m_bindingSource = m_controller ? VQDetailSelectionSource::make(m_controller) : nullptr;
}

std::shared_ptr<platform::Object> VQDetailFieldsHoldingView::bindingSource() const
{
    return m_bindingSource;
}

void VQDetailFieldsHoldingView::awakeFromNib()
{
    m_rows.clear();
}

QFont VQDetailFieldsHoldingView::defaultFont()
{
    return platform::helveticaFont(11);
}

QString VQDetailFieldsHoldingView::keyPathForModelKey(const QString &key) const
{
    // A null key gives a null path, which the relayout takes as having no value to look up. The
    // key "title" gives "selection.title".
    return key.isNull() ? QString() : QStringLiteral("selection.") + key;
}

QString VQDetailFieldsHoldingView::humanReadableNameForKey(const QString &key) const
{
    return LIMedia::staticClassObject().humanReadableNameForKey(key);
}

QString VQDetailFieldsHoldingView::humanReadableNullStringForKey(const QString &key) const
{
    return LIMedia::staticClassObject().humanReadableNullStringForKey(key);
}

QString VQDetailFieldsHoldingView::humanReadableMultipleValuesStringForKey(const QString &key) const
{
    return LIMedia::staticClassObject().humanReadableMultipleValuesStringForKey(key);
}

// The search starts at the parent, so a pane passed in does not find itself.
VQDetailFieldsHoldingView *VQDetailFieldsHoldingView::enclosingDetailFieldsHoldingView(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *pane = qobject_cast<VQDetailFieldsHoldingView *>(w))
            return pane;
    return nullptr;
}

QScrollArea *VQDetailFieldsHoldingView::enclosingScrollArea() const
{
    // A scroll area keeps its content inside a viewport widget, hence the two steps up.
    QWidget *viewport = parentWidget();
    return viewport ? qobject_cast<QScrollArea *>(viewport->parentWidget()) : nullptr;
}

// --- Building rows -------------------------------------------------------------------------------

VQDetailFieldDescription *VQDetailFieldsHoldingView::appendRow(std::unique_ptr<VQDetailFieldDescription> row)
{
    // The pane holds each row through its own pointer, so the returned address survives later
    // additions; it ends when the rows are cleared.
    m_rows.push_back(std::move(row));
    relayoutOrderedDetailFieldsOnce();
    return m_rows.back().get();
}

VQDetailFieldDescription *VQDetailFieldsHoldingView::addSeparator()
{
    auto *line = new SeparatorLine(this);
    line->setGeometry(QRect(kParking, QSize(1, 1)));
    line->hide();
    return appendRow(
        std::make_unique<VQDetailFieldDescription>(this, VQDetailFieldDescription::Separator, nullptr, line));
}

// Has no widget at all; the relayout merely moves down by kSpaceHeight for it.
VQDetailFieldDescription *VQDetailFieldsHoldingView::addSpace()
{
    return appendRow(
        std::make_unique<VQDetailFieldDescription>(this, VQDetailFieldDescription::Space, nullptr, nullptr));
}

VQDetailFieldDescription *VQDetailFieldsHoldingView::addDetailTextFieldWithModelKey(const QString &key)
{
    return addDetailTextFieldWithModelKey(key, nullptr, true, nullptr);
}

VQDetailFieldDescription *
VQDetailFieldsHoldingView::addDetailTextFieldWithModelKey(const QString &key, const QFont *font, bool hasLabel,
                                                          const platform::Dictionary *bindOptions)
{
    return addDetailControlType(TextField, key, font, hasLabel, bindOptions);
}

// Creates the widget as a child of the pane, parks it and passes it on to become a row. An unknown
// kind throws before anything is created.
VQDetailFieldDescription *VQDetailFieldsHoldingView::addDetailControlType(int kind, const QString &key,
                                                                          const QFont *font, bool hasLabel,
                                                                          const platform::Dictionary *bindOptions)
{
    QWidget *view = nullptr;
    bool bound = true;
    switch (kind) {
    case TextField: {
        auto *field = new VQDetailTextField(this);
        field->setFieldFont(font ? *font : defaultFont());
        // Without a label the placeholder has to name the field, so it shows the key's name in
        // capitalized words; with one it shows the text for an empty value.
        field->setWorkAroundLazyBindingPlaceholderString(hasLabel ? humanReadableNullStringForKey(key)
                                                                  : capitalizedWords(humanReadableNameForKey(key)));
        view = field;
        break;
    }
    case CheckBox:
        view = new VQDetailCheckBox(this);
        break;
    case RatingSlider:
        view = new VQDetailRatingSlider(this);
        break;
    case PopUpButton: {
        auto *popup = new QComboBox(this);
        popup->setFrame(false);
        popup->setFont(font ? *font : defaultFont());
        popup->resize(100, 14);
        view = popup;
        // The pop-up gets no value binding here. The relayout still treats it as a control and
        // reads its value from the controller by the row's validation key path.
        bound = false;
        break;
    }
    default:
        throw platform::Exception(platform::InvalidArgumentException, QStringLiteral("No control kind %1").arg(kind));
    }
    view->move(kParking);
    view->hide();
    return addDetailControlView(view, key, font, hasLabel, bindOptions, bound);
}

VQDetailFieldDescription *VQDetailFieldsHoldingView::addDetailControlView(QWidget *view, const QString &key,
                                                                          const QFont *font, bool hasLabel,
                                                                          const platform::Dictionary *bindOptions,
                                                                          bool bindToValue)
{
    VQLabelTextField *label = nullptr;
    if (hasLabel) {
        label = new VQLabelTextField(this);
        QFont lf = font ? *font : defaultFont();
        lf.setBold(true);  // one weight heavier
        label->setLabelFont(lf);
        label->setText(humanReadableNameForKey(key));
        // Must follow the font and the text: the relayout takes the width of the label column from
        // these label widths.
        label->sizeToFit();
        label->move(kParking);
        label->hide();
    }
    const QString keyPath = keyPathForModelKey(key);
    // Changing the parent hides a widget in Qt, so this is skipped when the pane already is the
    // parent.
    if (view->parentWidget() != this)
        view->setParent(this);
    // With no controller the control is added unbound, and the row still keeps its key paths.
    if (bindToValue && m_controller) {
        platform::BindingOptions o;
        o.validatesImmediately = true;
        o.nullPlaceholder =
            Value(hasLabel ? humanReadableNullStringForKey(key) : capitalizedWords(humanReadableNameForKey(key)));
        o.notApplicablePlaceholder = Value(QStringLiteral(""));
        o.noSelectionPlaceholder = Value(QStringLiteral(""));
        o.multipleValuesPlaceholder = Value(humanReadableMultipleValuesStringForKey(key));
        o.continuouslyUpdatesValue = false;
        o.conditionallySetsEditable = true;
        o.allowsNull = true;
        o.allowsEditingMultipleValuesSelection = true;
        // Applied last, so the caller's options override the defaults set above.
        if (bindOptions)
            o.apply(*bindOptions);
        // Such a control makes its own binding and gets just the source and key path; the options
        // built above go to the general binding alone.
        if (auto *v = dynamic_cast<VQObjectValueBindingControl *>(view))
            v->bindValue(m_bindingSource, keyPath);
        else
            platform::bind(view, QStringLiteral("value"), m_bindingSource, keyPath, o);
    }
    // Lets eventFilter see the view's moves and resizes, so a field that grows pushes the rows
    // below it down.
    view->installEventFilter(this);
    auto row = std::make_unique<VQDetailFieldDescription>(this, VQDetailFieldDescription::Field, label, view);
    row->setKeyPath(keyPath);
    row->setKeyPathForValidationOnly(keyPath);
    // The default ties editability to the pane's edit mode; a caller can turn it off on the
    // returned row.
    row->setDisableAutomatically(true);
    return appendRow(std::move(row));
}

// A null format selects the short date format from the user defaults; any other string, even an
// empty one, is used as the pattern. Does nothing for a row without a value view.
void VQDetailFieldsHoldingView::setDateFormat(const QString &format, VQDetailFieldDescription *row)
{
    if (!row || !row->valueView())
        return;
    std::shared_ptr<platform::DateFormatter> f;
    if (format.isNull())
        f = std::make_shared<VQShortDateUserDefaultsDateFormatter>(QString(), true);
    else
        f = std::make_shared<platform::DateFormatter>(format, true);
    platform::setFormatter(row->valueView(), f);
    // The text on show was made with the old formatter, so it is produced again now. A change in
    // height then reaches eventFilter, which asks for a relayout.
    if (platform::Binding *b = platform::bindingFor(row->valueView(), QStringLiteral("value")))
        b->refresh();
    if (auto *field = qobject_cast<VQDetailTextField *>(row->valueView()))
        field->resizeFrameVerticallyToFit();
    row->valueView()->update();
}

// --- Relayout ------------------------------------------------------------------------------------

void VQDetailFieldsHoldingView::relayoutOrderedDetailFieldsOnce()
{
    // Merges requests: nothing is queued while one is due or running. An invisible pane drops the
    // request, and showEvent makes up for it.
    if (m_inRelayout || m_needRelayout || !isVisible())
        return;
    m_needRelayout = true;
    QPointer<VQDetailFieldsHoldingView> self = this;
    platform::RunLoop::main().after(0, this, kRelayoutTag, [self] {
        if (self)
            self->relayoutOrderedDetailFields();
    });
}

// The size the rows may fill. In a scroll area it is the viewport without scroll bars, less the
// vertical bar's width when withScroller is set: 300 wide with a bar of 15 leaves 285. Elsewhere
// it is the parent's size, or the pane's own when it has no parent.
QSize VQDetailFieldsHoldingView::contentSize(bool withScroller) const
{
    if (QScrollArea *sa = enclosingScrollArea()) {
        QSize s = sa->maximumViewportSize();
        if (withScroller)
            s.rwidth() -= sa->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sa->verticalScrollBar());
        return s;
    }
    return parentWidget() ? parentWidget()->size() : size();
}

// Decides the label colour: black when true, gray when false. Outside edit mode, automatic rows
// stop at the first test. After that a binding that writes back has the say, then a text field's
// own flag, then whether the widget is enabled.
bool VQDetailFieldsHoldingView::canBeEditedNow(const VQDetailFieldDescription &row, bool editing) const
{
    if (row.disableAutomatically() && !editing)
        return false;
    QWidget *v = row.valueView();
    if (!v)
        return false;
    if (platform::Binding *b = platform::bindingFor(v, QStringLiteral("value")); b && b->writesBack())
        return b->isEditable();
    if (auto *f = qobject_cast<VQDetailTextField *>(v))
        return f->isEditable();
    return v->isEnabled();
}

// Works in two halves. First the state of the rows is copied into plain records, from which
// vqdetail::pass1 picks the rows and buttons to show. Then these are measured from top to bottom,
// possibly twice, and finally placed with the same vertical arithmetic.
void VQDetailFieldsHoldingView::relayoutOrderedDetailFields()
{
    // Cleared before the early return; otherwise a run skipped because the pane is invisible would
    // block later requests.
    m_needRelayout = false;
    if (m_inRelayout || !isVisible())
        return;
    m_inRelayout = true;
    // Runs on every way out, including an exception from a value lookup. It cancels the timer as
    // well, because a run started from eventFilter gets here before the timer fires.
    struct Done {
        VQDetailFieldsHoldingView *v;
        ~Done()
        {
            platform::RunLoop::main().cancel(v, kRelayoutTag);
            v->m_needRelayout = false;
            v->m_inRelayout = false;
        }
    } done{this};
    ++m_relayoutCount;
    const bool editing = isEditing();

    // Pass 1: which rows show.
    std::vector<vqdetail::Pass1Row> in;
    in.reserve(m_rows.size());
    std::vector<QAbstractButton *> buttons;
    // Gives each distinct button a small number, so that rows sharing one are judged together. If
    // two rows share X and a third has Y, the ids are 0, 0 and 1.
    auto buttonId = [&](QAbstractButton *b) {
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] == b)
                return int(i);
        buttons.push_back(b);
        return int(buttons.size() - 1);
    };
    for (const auto &row : m_rows) {
        vqdetail::Pass1Row r;
        r.type = vqdetail::RowType(row->type());
        r.shouldHide = shouldHideDetailField(row.get());
        r.minimumDistanceFromTop = row->minimumDistanceFromTop();
        r.alwaysShowEvenIfNULL = row->alwaysShowEvenIfNULL();
        if (row->actionButton())
            r.button = buttonId(row->actionButton());
        if (row->type() == VQDetailFieldDescription::Field) {
            QWidget *v = row->valueView();
            r.valueViewIsControl = v && isControl(v);
            // The value is fetched just for controls not already hidden, which saves lookups whose
            // result could not matter.
            if (r.valueViewIsControl && !r.shouldHide) {
                platform::Binding *binding = platform::bindingFor(v, QStringLiteral("value"));
                // The binding's value is reused if it has the same path and source. A row whose
                // validation path was set to something else goes to the controller instead.
                if (binding && binding->keyPath() == row->keyPathForValidationOnly() &&
                    binding->controller() == std::static_pointer_cast<platform::Object>(m_bindingSource)) {
                    // The binding read this value when the selection or the key last changed.
                    r.value = binding->modelValue();
                } else if (m_controller && !row->keyPathForValidationOnly().isNull()) {
                    try {
                        r.value = m_controller->valueForKeyPath(row->keyPathForValidationOnly());
                    } catch (const platform::Exception &e) {
                        // A key the selected object does not know counts as not applicable; other
                        // errors go on to the caller.
                        if (e.name() != platform::UndefinedKeyException)
                            throw;
                        r.value = Value::notApplicable();
                    }
                }
                r.valueViewIsCheckBox = qobject_cast<QAbstractButton *>(v) != nullptr;
            }
            if (auto *vv = dynamic_cast<VQDetailValueView *>(v)) {
                r.hideIfValueIsNULL = vv->hideIfValueIsNULL();
                r.valueViewIsTextField = vv->isTextField();
                r.textIsEmpty = vv->isTextField() && vv->stringValueWithoutForcingValidationOfEditor().isEmpty();
            }
        }
        in.push_back(std::move(r));
    }
    const vqdetail::Pass1Result shown = vqdetail::pass1(in, editing, layoutInternalsIgnoreExtraSeparators());

    std::vector<bool> isShown(m_rows.size(), false);
    for (int i : shown.shownRows)
        isShown[size_t(i)] = true;
    int maxLabelWidth = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        VQDetailFieldDescription &row = *m_rows[i];
        if (QAbstractButton *b = row.actionButton()) {
            const int id = in[i].button;
            // Asked of the button and not of the row: a shared button stays in place while some
            // shown row uses it, even if this row is hidden.
            if (!shown.shownButtons.count(id)) {
                park(b);
            } else if (b->parentWidget() != this) {
                b->setParent(this);
            }
        }
        if (!isShown[i]) {
            park(row.labelTextField());
            park(row.valueView());
            continue;
        }
        // Hidden rows were skipped above, so a long label that is not showing does not widen the
        // column.
        if (VQLabelTextField *label = row.labelTextField()) {
            maxLabelWidth = std::max(maxLabelWidth, label->width());
            label->setTextColor(canBeEditedNow(row, editing)
                                    ? QColor(Qt::black)
                                    : VQDetailFieldDescription::nonEditingLabelTextGrayColor());
        }
    }

    // Step 2: buttons.
    for (int id : shown.shownButtons) {
        const bool enable = shown.enabledButtons.count(id) > 0;
        // Set just on a change, to spare the button a needless repaint.
        if (buttons[size_t(id)]->isEnabled() != enable)
            buttons[size_t(id)]->setEnabled(enable);
    }

    // Step 3: columns.
    const int labelRight = maxLabelWidth + kMargin;
    // With a widest label of 80, labels end at 92 and values start at 94. With no visible label
    // the values start at the margin, 12.
    const int valueLeft = maxLabelWidth ? maxLabelWidth + kMargin + kLabelGap : kMargin;

    // Steps 4 and 5: measure, once more with the vertical scroller when the rows do not fit.
    QSize content = contentSize(false);
    int needed = 0;
    auto leftOf = [&](const VQDetailFieldDescription &row) {
        int left = row.labelTextField() ? valueLeft : kMargin;
        // A row's own minimum can push it further right but not left: a minimum of 100 gives 112,
        // beyond a value column at 94.
        return std::max(left, int(row.minimumDistanceFromLeft()) + kMargin);
    };
    // The second run happens when the rows are too tall for a scroll area. It measures with the
    // narrower width, since wrapped text may grow, and that width then holds for placing too.
    for (int run = 0; run < 2; ++run) {
        // A shared button takes width from the first shown row that has it; the rows after it keep
        // their full width.
        std::set<QAbstractButton *> counted;
        // The null row tells the hook that a new run starts; the calls that follow pass each shown
        // row with a view and its offset below the top margin.
        layoutInternalsDetailFieldDescription(nullptr, 0);
        int y = kMargin;
        for (size_t k = 0; k < shown.shownRows.size(); ++k) {
            VQDetailFieldDescription &row = *m_rows[size_t(shown.shownRows[k])];
            // Pushes the row down to its minimum distance, but not up over the rows before it.
            y = std::max(y, int(row.minimumDistanceFromTop()) + kMargin);
            const int left = leftOf(row);
            int maxWidth = std::max(0, content.width() - left - kMargin);
            if (QAbstractButton *b = row.actionButton();
                b && shown.shownButtons.count(in[size_t(shown.shownRows[k])].button) && !counted.count(b)) {
                maxWidth = std::max(0, maxWidth - (b->width() + kButtonGap));
                counted.insert(b);
            }
            QWidget *v = row.valueView();
            if (row.type() == VQDetailFieldDescription::Field && v) {
                // Must come before the height is read below, because a self-sizing view sets its
                // height from this width.
                if (auto *vv = dynamic_cast<VQDetailValueView *>(v); vv && vv->implementsSetMaximumWidth())
                    vv->setMaximumWidth(maxWidth);
                if (row.disableAutomatically())
                    platform::setViewEditable(v, editing);
            } else if (row.type() == VQDetailFieldDescription::Separator && v) {
                v->resize(std::max(1, content.width() - kSeparatorInset), 1);
            } else if (row.type() == VQDetailFieldDescription::Space) {
                y += kSpaceHeight;
            }
            if (v) {
                layoutInternalsDetailFieldDescription(&row, y - kMargin);
                y += v->height();
                // The gap goes between rows, not after the last. Two fields 14 high take 12 + 14 +
                // 4 + 14 + 12, so needed is 56.
                if (k + 1 < shown.shownRows.size())
                    y += kRowGap;
            }
        }
        needed = y + kMargin;
        if (needed <= content.height() || run == 1 || !enclosingScrollArea())
            break;
        content = contentSize(true);
    }

    // Steps 6 and 7: place, top down (Qt's y grows downward).
    const int frameHeight = std::max(content.height(), needed);
    std::set<QAbstractButton *> placed;
    m_nextKeyView.clear();
    QWidget *firstKey = nullptr, *prevKey = nullptr;
    int y = kMargin;
    for (int index : shown.shownRows) {
        VQDetailFieldDescription &row = *m_rows[size_t(index)];
        QWidget *v = row.valueView();
        // Repeats the steps of the measuring loop. A change to one without the other would make
        // the frame height disagree with where the rows end.
        y = std::max(y, int(row.minimumDistanceFromTop()) + kMargin);
        if (row.type() == VQDetailFieldDescription::Field && v) {
            const int left = leftOf(row);
            place(v, QPoint(left, y));
            // Brings the editing frame along when the rows above the edited field have changed.
            if (v == m_editedField)
                setEditingFrameFromView(v);
            if (QAbstractButton *b = row.actionButton();
                b && shown.shownButtons.count(in[size_t(index)].button) && !placed.count(b)) {
                // A flush button follows its value view; any other lines up at the right margin.
                // With a content width of 300 and a button 16 wide, that is x = 272.
                const int bx = row.actionButtonIsFlushAgainstValueView() ? left + v->width() + kButtonGap
                                                                         : content.width() - kMargin - b->width();
                // Centred on the value view, rounded as in a y-up frame.
                const int vh = v->height(), bh = b->height();
                // An odd remainder puts the extra point above the button: a view 17 high and a
                // button 14 high give y + 2, leaving 1 below. A button taller than its view starts
                // above it.
                const int by = y + vh - bh - int(std::floor((vh - bh) * 0.5));
                place(b, QPoint(bx, by));
                placed.insert(b);
            }
            if (VQLabelTextField *label = row.labelTextField()) {
                // A centred label of 14 beside a view of 20 starts 3 lower; otherwise the tops
                // line up.
                const int ly = row.verticallyCenterLabel() ? y + int((v->height() - label->height()) * 0.5) : y;
                place(label, QPoint(labelRight - label->width(), ly));
            }
            // Links each shown field to the one below it. The last is linked back to the first
            // after the loop, so a single field links to itself.
            if (prevKey)
                m_nextKeyView[prevKey] = v;
            else
                firstKey = v;
            prevKey = v;
        } else if (row.type() == VQDetailFieldDescription::Separator && v) {
            place(v, QPoint(kMargin, y));
        } else if (row.type() == VQDetailFieldDescription::Space) {
            y += kSpaceHeight;
        }
        if (v)
            y += v->height() + kRowGap;
    }
    if (prevKey)
        m_nextKeyView[prevKey] = firstKey;

    // Step 8: the frame. Growing the widget keeps the scroll bar's value, so the top stays put.
    if (size() != QSize(content.width(), frameHeight) || pos() != QPoint(0, 0))
        setGeometry(0, 0, content.width(), frameHeight);
    // Children repaint themselves and what they uncover when they move, show or hide; a whole
    // repaint here would draw every unchanged row again at each selection change.
    if (m_paintedWhileDue || drawsAlongTheRows()) {
        // A paint that came while the relayout was due drew the background alone, so the highlight
        // and editing frame are still owed.
        m_paintedWhileDue = false;
        update();
    } else {
        // The pane's own drawing that follows the rows: the hover highlight where it was drawn
        // and where it goes (the editing frame repaints itself when it moves).
        QRegion r = m_highlightDrawn;
        for (const auto &row : m_rows)
            if (row->isMouseInside())
                r += row->highlightArea().adjusted(-1, -1, 1, 1);
        if (!r.isEmpty())
            update(r);
    }
    // paintEvent collects the area again as it draws; keeping the old one would repaint places
    // that no longer hold a highlight.
    m_highlightDrawn = QRegion();
}

QWidget *VQDetailFieldsHoldingView::nextKeyView(QWidget *view) const
{
    // Gives null for a view outside the chain, such as a hidden one, and for a view deleted since
    // the last relayout.
    auto it = m_nextKeyView.find(view);
    return it == m_nextKeyView.end() ? nullptr : it.value().data();
}

QWidget *VQDetailFieldsHoldingView::previousKeyView(QWidget *view) const
{
    // The chain is stored in one direction, so the way back is a search for the entry that leads
    // to this view.
    for (auto it = m_nextKeyView.begin(); it != m_nextKeyView.end(); ++it)
        if (it.value() == view)
            return it.key();
    return nullptr;
}

// --- Events --------------------------------------------------------------------------------------

void VQDetailFieldsHoldingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The resize made by the relayout itself also arrives here and is ignored, since m_inRelayout
    // is still set.
    relayoutOrderedDetailFieldsOnce();
}

void VQDetailFieldsHoldingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A due relayout runs before the window paints: catch its update requests.
    if (QWidget *w = window(); w != m_filteredWindow) {
        // The pane may have moved to another window since it was last shown, so the filter moves
        // with it.
        if (m_filteredWindow)
            m_filteredWindow->removeEventFilter(this);
        m_filteredWindow = w;
        w->installEventFilter(this);
    }
    // Installing the same filter again does not double it in Qt, so repeated shows do no harm.
    if (QScrollArea *sa = enclosingScrollArea())
        sa->viewport()->installEventFilter(this);
    relayoutOrderedDetailFieldsOnce();
}

// Watches three sources: the window for a coming paint, the scroll area's viewport for its size,
// and the value views for moves and resizes. The events are observed and still reach their
// targets.
bool VQDetailFieldsHoldingView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    if (t == QEvent::UpdateRequest && watched == m_filteredWindow) {
        // Laying out now lets the paint that follows show the finished rows instead of the bare
        // background.
        if (m_needRelayout && !m_inRelayout)
            platform::guarded([this] { relayoutOrderedDetailFields(); });
    } else if (t == QEvent::Resize && enclosingScrollArea() && watched == enclosingScrollArea()->viewport()) {
        relayoutOrderedDetailFieldsOnce();
    } else if ((t == QEvent::Move || t == QEvent::Resize) && watched != m_filteredWindow) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w->parentWidget() == this) {
            // Moves made by the relayout itself are ignored here; one from outside, such as a
            // field growing while typed in, starts a new run.
            relayoutOrderedDetailFieldsOnce();
            if (w == m_editedField)
                setEditingFrameFromView(w);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// When ending the edit reports failure, the focus is not taken, so the user stays in the field.
void VQDetailFieldsHoldingView::mousePressEvent(QMouseEvent *event)
{
    // A click on the empty area ends text editing (and stores the value).
    if (VQEndEditing(window()))
        setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

// --- Editing frame -------------------------------------------------------------------------------

void VQDetailFieldsHoldingView::textFieldEditorDidSelect(QWidget *field)
{
    // Remembered so that the relayout can move the frame with the field, and paintEvent can check
    // that the frame still belongs to it.
    m_editedField = field;
    setEditingFrameFromView(field);
}

void VQDetailFieldsHoldingView::controlTextDidEndEditing(QWidget *field)
{
    // Another field recorded in the meantime is kept; the frame is removed in either case.
    if (field == m_editedField)
        m_editedField = nullptr;
    setEditingFrame(QRect());
}

void VQDetailFieldsHoldingView::setEditingFrameFromView(QWidget *view)
{
    auto *field = qobject_cast<VQDetailTextField *>(view);
    // A field without a running edit leaves the present frame alone. One being edited but not
    // editable, where text can merely be selected, gets an empty frame and so no box.
    if (!field || !field->isEditing())
        return;
    setEditingFrame(field->isEditable() ? field->geometry() : QRect());
}

void VQDetailFieldsHoldingView::setEditingFrame(QRect frame)
{
    // A field of 100 by 14 gets a frame of 102 by 18. The growth comes before the comparison
    // because the stored frame is the grown one.
    if (!frame.isEmpty())
        frame.adjust(-1, -2, 1, 2);
    if (frame == m_editingFrame)
        return;
    // Both the old and the new place are repainted. The margins match the shadow drawn in
    // paintEvent: its blur of 6 sideways, and 6 plus the offset of 4 vertically.
    if (!m_editingFrame.isEmpty())
        update(m_editingFrame.adjusted(-6, -10, 6, 10));
    m_editingFrame = frame;
    if (!frame.isEmpty())
        update(frame.adjusted(-6, -10, 6, 10));
}

// --- Drawing -------------------------------------------------------------------------------------

void VQDetailFieldsHoldingView::drawHighlight(QPainter &p, const VQDetailFieldDescription &row) const
{
    VQLabelTextField *label = row.labelTextField();
    // The shape is built around the label's height, so a row without a label gets no highlight.
    if (!label)
        return;
    const QRectF l = label->geometry();
    const double r = l.height() * 0.5;
    // The label tab: round on the left, square on the right.
    QPainterPath tab;
    tab.moveTo(l.right() + 1, l.top());
    tab.lineTo(l.left() + r, l.top());
    // Qt counts angles anticlockwise from the right, so this half circle runs from the top over
    // the left side to the bottom.
    tab.arcTo(QRectF(l.left(), l.top(), 2 * r, 2 * r), 90, 180);
    tab.lineTo(l.right() + 1, l.top() + l.height());
    tab.closeSubpath();
    p.fillPath(tab, VQDetailFieldDescription::darkHighlightGrayColor());
    QWidget *v = row.valueView();
    if (!v)
        return;
    QRectF f = v->geometry();
    // Meets the tab without a gap: with labels ending at 92 and values starting at 94, both shapes
    // end at 93.
    f.setLeft(f.left() - 1);
    // A value view lower than its label is stretched to match: 14 beside 16 gains 2. A taller one
    // keeps its height.
    const int d = int(l.height() - f.height());
    if (d > 0)
        f.setHeight(f.height() + d);
    const double pad = row.paddingForHighlightOnRightEdgeOfValueView();
    // highlightArea includes the same padding, so the repaint requests cover this edge; the two
    // must change together.
    const double right = f.left() + f.width() + pad;
    QPainterPath value;
    value.moveTo(f.left(), f.top());
    value.lineTo(right - r, f.top());
    value.arcTo(QRectF(right - 2 * r, f.top(), 2 * r, 2 * r), 90, -90);
    value.lineTo(right, f.bottom() + 1 - r);
    value.arcTo(QRectF(right - 2 * r, f.bottom() + 1 - 2 * r, 2 * r, 2 * r), 0, -90);
    // A value taller than the label reaches below the tab, so its lower left corner is free and
    // gets rounded. Otherwise that corner joins the tab and stays square.
    if (f.height() > 2 * r) {
        value.lineTo(f.left() + r, f.bottom() + 1);
        value.arcTo(QRectF(f.left(), f.bottom() + 1 - 2 * r, 2 * r, 2 * r), 270, -90);
    } else {
        value.lineTo(f.left(), f.bottom() + 1);
    }
    value.closeSubpath();
    p.fillPath(value, VQDetailFieldDescription::lightHighlightGrayColor());
}

void VQDetailFieldsHoldingView::paintEvent(QPaintEvent *event)
{
    if (event->rect().isEmpty())
        return;
    QPainter p(this);
    QColor last = backgroundColor();
    p.fillRect(event->rect(), last);
    // The rows' positions are out of date here, so the highlight and frame would land in the wrong
    // place. The flag makes the relayout repaint the whole pane.
    if (m_needRelayout || m_inRelayout) {
        m_paintedWhileDue = true;
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto &row : m_rows) {
        // A row can still be marked as hovered after being parked; the hidden check keeps its
        // highlight from being drawn.
        if (row->isMouseInside() && row->valueView() && !row->valueView()->isHidden()) {
            drawHighlight(p, *row);
            // Lets the next relayout erase the highlight where it was really drawn, even after the
            // row has moved.
            m_highlightDrawn += row->highlightArea().adjusted(-1, -1, 1, 1);
            last = VQDetailFieldDescription::lightHighlightGrayColor();
        }
    }
    if (m_editingFrame.isEmpty())
        return;
    // The frame belongs to a running edit. If the focus is elsewhere, or the editor serves another
    // field, the frame is out of date and is dropped instead of drawn.
    auto *editor = qobject_cast<VQDetailTextView *>(QApplication::focusWidget());
    if (!editor || !editor->field() || editor->field() != m_editedField) {
        m_editingFrame = QRect();
        return;
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    platform::Shadow shadow;
    shadow.offset = QPointF(0, -4);
    shadow.blurRadius = 6;
    shadow.color = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
    QImage box(m_editingFrame.size(), QImage::Format_ARGB32_Premultiplied);
    box.fill(Qt::white);
    // The white box gives the shadow its shape. The fill must follow, so that the inside takes the
    // background or highlight colour.
    platform::drawShadowForImage(p, QRectF(m_editingFrame), box, shadow);
    p.fillRect(m_editingFrame, last);
    p.setPen(QPen(VQDetailFieldDescription::darkHighlightGrayColor(), 1));
    // The half-point inset centres the one-point pen on whole pixels just inside the frame, which
    // keeps the line sharp without antialiasing.
    p.drawRect(QRectF(m_editingFrame).adjusted(0.5, 0.5, -0.5, -0.5));
}

// Accepts any widget and works on its top-level window; null counts as success, as there is
// nothing to end. An editor with a field is committed through that field, and other editing is
// left to the platform call. The result tells the caller whether it may go on, as mousePressEvent
// does before taking the focus.
bool VQEndEditing(QWidget *window)
{
    if (!window)
        return true;
    window = window->window();
    if (auto *editor = window->findChild<VQDetailTextView *>(QStringLiteral("VQDetailTextView"));
        editor && editor->field()) {
        bool ok = true;
        QPointer<VQDetailTextField> field = editor->field();
        ok = field->commitEditingAndEnd();
        return ok;
    }
    return platform::endEditing(window);
}
