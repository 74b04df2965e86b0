/*
 * Shows one value of a detail row as text that sizes itself, and edits it in a text editor shared
 * by the whole window. A value or placeholder arrives through the binding calls, is reduced to a
 * Shown description and filled into a cached document that serves both measuring and painting.
 * While an edit is open, sizes come from the editor's live document and the field paints only its
 * tint. An edit ends by a commit through the binding, which may be refused, or by a discard; both
 * finish in endEditingSession(), which clears m_editor before detaching the editor.
 */
#include "details/VQDetailTextField.h"

#include "details/VQDetailFieldsHoldingView.h"
#include "model/LIMedia.h"
#include "platform/appkit/Formatter.h"
#include "platform/appkit/ObjectController.h"
#include "platform/text/StyledText.h"
#include "platform/foundation/Exception.h"

#include <QAbstractButton>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolTip>

#include <cmath>

using platform::Value;

namespace {

constexpr double kEditorMaximumHeight = 10000000;
// Limit in device pixels, 262,144, above which paintEvent() draws the document directly. At four
// bytes a pixel a kept picture takes at most 1 MiB.
constexpr qint64 kMaximumPicturePixels = 256 * 1024;

// A formatter set for the view goes first, even for styled text; the plain text of styled text and
// toString() are fallbacks. With editing set, the formatter's editing string is used, which may
// differ from the text shown at rest.
QString displayString(const QObject *view, const Value &value, bool editing)
{
    if (value.isNilOrNull())
        return QString();
    if (auto f = platform::formatterFor(view)) {
        const QString s = editing ? f->editingStringForObjectValue(value) : f->stringForObjectValue(value);
        return s.isNull() ? QString() : s;
    }
    if (value.isStyledText())
        return value.styledText()->plainText();
    return value.toString();
}

// Decides between value and placeholder, and makes null, an empty string and empty styled text
// count as the same. Other types are not blank: a number 0 is shown as a value.
bool valueIsBlank(const Value &v)
{
    if (v.isNilOrNull())
        return true;
    if (v.isString())
        return v.string().isEmpty();
    if (v.isStyledText())
        return v.styledText()->isEmpty();
    return false;
}

}  // namespace

VQDetailTextField::VQDetailTextField(QWidget *parent) : QWidget(parent)
{
    m_font = VQDetailFieldsHoldingView::defaultFont();
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

VQDetailTextField::~VQDetailTextField()
{
    // The editor is our child and goes with us; the window makes a new one when needed.
    if (m_editor)
        m_editor->forgetField();
}

void VQDetailTextField::setFieldFont(const QFont &font)
{
    m_font = font;
    resizeFrameVerticallyToFit();
}

void VQDetailTextField::setWorkAroundLazyBindingPlaceholderString(const QString &s)
{
    m_workAroundPlaceholder = s;
}

QString VQDetailTextField::placeholderString() const
{
    return m_placeholder.isEmpty() ? m_workAroundPlaceholder : m_placeholder;
}

QString VQDetailTextField::stringValue() const
{
    return displayString(this, m_value, false);
}

QString VQDetailTextField::stringValueWithoutForcingValidationOfEditor() const
{
    // Reads the editor's text as typed, without a commit, so it may be text that the formatter
    // would refuse.
    if (m_editor)
        return m_editor->toPlainText();
    return stringValue();
}

void VQDetailTextField::setBackgroundTint(const QColor &tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    if (m_editor) {
        QPalette p = m_editor->palette();
        // The open editor covers the field and fills its own background, so the tint has to go
        // into its palette too.
        p.setColor(QPalette::Base, tint.isValid() ? tint : QColor(Qt::white));
        m_editor->setPalette(p);
    }
    update();
}

// Non-empty styled text is taken as it is, ahead of a formatter. Otherwise a formatter may supply
// styled text for display, built on the field's font, and its plain string is used if it supplies
// none. When editing, the formatter's styled form is passed over and the editing string is used.
VQDetailTextField::Shown VQDetailTextField::valueContent(bool editing) const
{
    Shown shown;
    shown.font = m_font;
    shown.alignment = m_alignment;
    shown.kind = Shown::Plain;
    if (m_value.isStyledText() && !m_value.styledText()->isEmpty()) {
        shown.kind = Shown::Styled;
        shown.styled = *m_value.styledText();
    } else if (auto f = platform::formatterFor(this); f && !editing && !m_value.isNilOrNull()) {
        platform::TextAttributes attrs;
        attrs.fontFamily = m_font.family();
        attrs.pixelSize = m_font.pixelSize();
        attrs.bold = m_font.bold();
        if (auto styled = f->attributedStringForObjectValue(m_value, attrs)) {
            shown.kind = Shown::FormattedStyled;
            shown.styled = *styled;
        } else {
            shown.text = displayString(this, m_value, false);
        }
    } else {
        shown.text = displayString(this, m_value, editing);
    }
    return shown;
}

VQDetailTextField::Shown VQDetailTextField::displayedContent() const
{
    if (!valueIsBlank(m_value))
        return valueContent(false);
    Shown shown;
    shown.font = m_font;
    // Placeholders are left-aligned whatever the field's own alignment is.
    shown.alignment = Qt::AlignLeft;
    shown.text = placeholderString();
    shown.kind = Shown::Placeholder;
    if (shown.text.isEmpty()) {
        shown.kind = Shown::Nothing;
        shown.text = QStringLiteral(" ");
    }
    return shown;
}

void VQDetailTextField::fill(QTextDocument &doc, const Shown &shown)
{
    // Each of these lays out the present text again: only what differs is set.
    if (doc.documentMargin() != 0)
        doc.setDocumentMargin(0);
    if (doc.defaultFont() != shown.font)
        doc.setDefaultFont(shown.font);
    QTextOption option = doc.defaultTextOption();
    if (option.alignment() != shown.alignment || option.wrapMode() != QTextOption::WrapAtWordBoundaryOrAnywhere) {
        option.setAlignment(shown.alignment);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        doc.setDefaultTextOption(option);
    }
    switch (shown.kind) {
    case Shown::Styled:
        shown.styled.writeToDocument(doc);
        doc.setDefaultFont(shown.font);  // runs without a font of their own take the field's
        break;
    case Shown::FormattedStyled:
        shown.styled.writeToDocument(doc);
        break;
    default:
        doc.setPlainText(shown.text);
    }
}

void VQDetailTextField::fillDocument(QTextDocument &doc, bool editing) const
{
    fill(doc, valueContent(editing));
}

// Keeps two renderings and refills one only if neither matches. Going from A to B swaps and fills
// the spare with B; going back to A swaps again and finds A ready; a third text C then replaces B.
// The reference returned points into m_shown, so it holds only until the next call that changes
// the content.
const VQDetailTextField::Shown &VQDetailTextField::updateDocument()
{
    Shown shown = displayedContent();
    if (!m_shown.doc || !(shown == m_shown.shown)) {
        // The whole rendering is swapped, picture included, so a text that comes back can also
        // reuse its drawn picture.
        std::swap(m_shown, m_before);
        if (!m_shown.doc || !(shown == m_shown.shown)) {
            if (!m_shown.doc)
                m_shown.doc = std::make_unique<QTextDocument>();
            fill(*m_shown.doc, shown);
            m_shown.shown = std::move(shown);
        }
    }
    // Setting the width lays the whole document out again, even at the same width.
    QTextDocument &doc = *m_shown.doc;
    if (doc.textWidth() != m_maximumWidth)
        doc.setTextWidth(m_maximumWidth);
    return m_shown.shown;
}

// Only the layout width of the document is touched, not its text, hence the const_cast. The result
// is as wide as the longest line needs but not wider than the maximum: an ideal width of 80 in a
// maximum of 200 gives 80.
QSizeF VQDetailTextField::measure(const QTextDocument &doc) const
{
    QTextDocument &d = const_cast<QTextDocument &>(doc);
    if (d.textWidth() != m_maximumWidth)
        d.setTextWidth(m_maximumWidth);
    return QSizeF(std::min(d.idealWidth(), m_maximumWidth), d.size().height());
}

void VQDetailTextField::resizeTo(QSizeF size)
{
    // Rounded up so that no part of a line is cut off: 80.2 by 16.5 becomes 81 by 17.
    const QRect r(x(), y(), int(std::ceil(size.width())), int(std::ceil(size.height())));
    if (r != geometry())
        setGeometry(r);  // top edge kept: the field grows downward
    if (m_editor && m_editor->geometry() != rect())
        m_editor->setGeometry(rect());
}

void VQDetailTextField::resizeFrameVerticallyToFit()
{
    // The width is 0 until setMaximumWidth() is called, and there is nothing sensible to lay out
    // before that.
    if (m_maximumWidth < 2)
        return;
    if (m_editor) {
        QTextDocument *doc = m_editor->document();
        if (m_editor->showsPlaceholder()) {
            // The editor's document is empty here and would measure as a blank line, so the
            // placeholder is measured in a document of its own.
            QTextDocument ph;
            ph.setDefaultFont(m_font);
            ph.setDocumentMargin(0);
            ph.setPlainText(placeholderString());
            resizeTo(measure(ph));
        } else {
            doc->setTextWidth(m_maximumWidth);
            // Room for the caret after the last character, so the editor never scrolls sideways.
            resizeTo(QSizeF(std::min(doc->idealWidth() + 2, m_maximumWidth), doc->size().height()));
        }
        // Typing may have scrolled the editor before the field grew around the text; now that all
        // of it fits, it goes back to the origin.
        m_editor->horizontalScrollBar()->setValue(0);
        m_editor->verticalScrollBar()->setValue(0);
        return;
    }
    // Called before the cache is tried because it also makes sure that m_shown.doc exists and is
    // laid out for the measuring below.
    const bool forced = updateDocument().kind == Shown::Nothing;
    // The size cache: one selected item, a plain key of its own, not editing.
    QString name = m_row ? m_row->keyPath() : QString();
    // A key path "selection.title" is cached as "title". After the prefix is removed, a path that
    // still has a dot, such as "selection.a.b", is not cached, as it does not name an attribute of
    // the item itself.
    if (name.startsWith(QLatin1String("selection.")))
        name = name.mid(10);
    LIMedia *item = nullptr;
    if (!name.isEmpty() && !name.contains(QLatin1Char('.')) && m_row) {
        if (auto c = m_row->detailFieldsHoldingView()->controller(); c && c->selectedObjects().size() == 1)
            item = dynamic_cast<LIMedia *>(c->selectedObjects().front().object().get());
    }
    // The cache works in whole widths, so 200.0 and 200.7 share an entry.
    const unsigned wholeWidth = unsigned(m_maximumWidth);
    if (item) {
        const QSizeF cached = item->sizeForAttributeName(name, wholeWidth);
        // A height under 0.1 counts as no entry. The lookup goes by name and width, not by text or
        // font, so it relies on the item's entries matching its present values.
        if (cached.height() >= 0.1) {
            resizeTo(cached);
            return;
        }
    }
    QSizeF size = measure(*m_shown.doc);
    // A field with nothing to show takes the full width, and that size is not stored in the item's
    // cache.
    if (forced)
        size.setWidth(m_maximumWidth);
    else if (item)
        item->setSize(size, name, wholeWidth);
    resizeTo(size);
}

void VQDetailTextField::setMaximumWidth(double width)
{
    if (width == m_maximumWidth)
        return;
    m_maximumWidth = width;
    if (m_editor)
        m_editor->setLineWrapColumnOrWidth(int(width));
    resizeFrameVerticallyToFit();
}

// Common end of both binding setters. During an edit the new value is stored, but the editor keeps
// the typed text and goes on deciding the size.
void VQDetailTextField::setValue(const Value &value, const QString &placeholder)
{
    const bool samePlaceholder = placeholder == m_placeholder;
    // One blank value replacing another, such as null by an empty string, is no change and costs
    // no layout, provided the placeholder is the same too.
    if (samePlaceholder && ((valueIsBlank(value) && valueIsBlank(m_value)) || value.isEqual(m_value)))
        return;
    m_value = value;
    m_placeholder = placeholder;
    resizeFrameVerticallyToFit();
    update();
    if (auto *pane = VQDetailFieldsHoldingView::enclosingDetailFieldsHoldingView(this))
        pane->relayoutOrderedDetailFieldsOnce();
}

void VQDetailTextField::setBoundValue(const Value &value)
{
    setValue(value, m_placeholder);
}

void VQDetailTextField::setBoundPlaceholder(const Value &placeholder, const Value &)
{
    // The value is cleared together with the new placeholder, since displayedContent() shows a
    // placeholder only for a blank value. setBoundValue() keeps the placeholder for the next time
    // the value is blank.
    setValue(Value(), placeholder.toString());
}

// During an edit this answers from the editor, otherwise from the stored value. A rich field gives
// styled text, or a null value when the editor is empty; a plain field gives a string in its
// editing form, for the binding to read back.
Value VQDetailTextField::boundValue() const
{
    if (m_rich) {
        if (m_editor) {
            const platform::StyledText text = platform::StyledText::fromDocument(*m_editor->document());
            return text.isEmpty() ? Value() : Value(std::make_shared<const platform::StyledText>(text));
        }
        if (m_value.isString())  // a plain text is wrapped: the description holds styled text only
            return Value(std::make_shared<const platform::StyledText>(platform::StyledText(m_value.string())));
        return m_value;
    }
    return Value(m_editor ? m_editor->toPlainText() : displayString(this, m_value, true));
}

void VQDetailTextField::setBoundEditable(bool editable)
{
    m_editable = editable;
    setFocusPolicy(editable ? Qt::ClickFocus : Qt::NoFocus);
    // Losing editability writes the open edit rather than dropping it; if the value is refused,
    // the editor stays open.
    if (!editable && m_editor)
        commitEditingAndEnd();
}

void VQDetailTextField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_tint.isValid())
        p.fillRect(rect(), m_tint);
    if (m_editor)
        return;
    const Shown &shown = updateDocument();
    if (shown.kind == Shown::Nothing)
        return;
    QAbstractTextDocumentLayout::PaintContext ctx;
    // The placeholder is black at alpha 64 of 255, about a quarter opaque, so the tint shows
    // through it.
    ctx.palette.setColor(QPalette::Text, shown.kind == Shown::Placeholder ? QColor(0, 0, 0, 64) : QColor(Qt::black));
    const qreal scale = devicePixelRatioF();
    const QSize pixels = size() * scale;
    if (pixels.isEmpty())
        return;
    Rendering &r = m_shown;
    // A long text (a description) is drawn each time rather than kept as a large picture.
    if (qint64(pixels.width()) * pixels.height() > kMaximumPicturePixels) {
        r.picture = QImage();
        r.doc->documentLayout()->draw(&p, ctx);
        return;
    }
    // The picture is reused only if size, screen ratio, layout width and content all match what it
    // was drawn with. Content is compared apart from r.shown because the document may have been
    // refilled since the picture was made.
    if (r.picture.size() != pixels || r.picture.devicePixelRatio() != scale || r.pictureWidth != r.doc->textWidth() ||
        !(r.pictureShown == shown)) {
        r.picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        r.picture.setDevicePixelRatio(scale);
        // A new QImage holds undefined pixels; clearing it to transparent also lets the tint
        // painted before show behind the text.
        r.picture.fill(Qt::transparent);
        QPainter picture(&r.picture);
        r.doc->documentLayout()->draw(&picture, ctx);
        r.pictureShown = shown;
        r.pictureWidth = r.doc->textWidth();
    }
    p.drawImage(QPoint(0, 0), r.picture);
}

void VQDetailTextField::mousePressEvent(QMouseEvent *event)
{
    if (!m_editable) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Taken here: passed on, the pane would read it as a click on its empty area and end the edit
    // that the focus change has just begun.
    event->accept();
    // The click's focus change may have begun the edit already, with the whole text selected as
    // for Tab; the click itself goes on to the editor, which puts the caret where it lands (and a
    // drag selects from there).
    if (!m_editor)
        beginEditing();
    // beginEditing() may have left m_editor null, when another field refused to give up its edit.
    if (m_editor && !m_editor->showsPlaceholder()) {
        // Inside a selection the editor would start dragging the text rather than selecting; a
        // caret at the end would scroll the text under the click.
        QTextCursor cursor = m_editor->textCursor();
        cursor.setPosition(0);
        m_editor->setTextCursor(cursor);
        forwardToEditor(event);
    }
}

void VQDetailTextField::mouseMoveEvent(QMouseEvent *event)
{
    // The field keeps the mouse from its press: a drag goes on in the editor over it.
    if (m_editor)
        forwardToEditor(event);
    else
        QWidget::mouseMoveEvent(event);
}

void VQDetailTextField::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_editor)
        forwardToEditor(event);
    else
        QWidget::mouseReleaseEvent(event);
}

void VQDetailTextField::forwardToEditor(QMouseEvent *event)
{
    QWidget *viewport = m_editor->viewport();
    // The editor's viewport expects its own coordinates, while the event's position is relative to
    // the field. sendEvent() delivers at once, so the event may live on the stack.
    const QPointF at = viewport->mapFrom(this, event->position().toPoint());
    QMouseEvent forwarded(event->type(), at, event->globalPosition(), event->button(), event->buttons(),
                          event->modifiers());
    QCoreApplication::sendEvent(viewport, &forwarded);
    event->accept();
}

void VQDetailTextField::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (m_editable && !m_editor)
        beginEditing();
}

// The callers here make sure that no edit is open in this field, because attach() loads the stored
// value over whatever the editor holds.
void VQDetailTextField::beginEditing()
{
    if (!window())
        return;
    VQDetailTextView *editor = VQDetailTextView::forWindow(window());
    // The window has one editor, so another field's edit must be committed first. If that is
    // refused, this field does not start and the other edit stays open.
    if (editor->field() && editor->field() != this && !editor->field()->commitEditingAndEnd())
        return;
    m_error.clear();
    editor->attach(this);
    m_editor = editor;
    resizeFrameVerticallyToFit();
    update();
    if (auto *pane = VQDetailFieldsHoldingView::enclosingDetailFieldsHoldingView(this))
        pane->textFieldEditorDidSelect(this);
}

void VQDetailTextField::editorChanged()
{
    if (!m_editor)
        return;
    // Rich text tells the binding nothing while typing; commitEditingAndEnd() compares and writes
    // it as a whole.
    if (!m_rich)
        if (platform::Binding *b = platform::bindingFor(this, QStringLiteral("value")))
            b->viewEdited();
    resizeFrameVerticallyToFit();
    if (auto *pane = VQDetailFieldsHoldingView::enclosingDetailFieldsHoldingView(this))
        pane->relayoutOrderedDetailFieldsOnce();
}

// Answers true when no edit is open, so callers can go on without asking first. Without a binding
// the session simply ends and nothing is written.
bool VQDetailTextField::commitEditingAndEnd()
{
    if (!m_editor)
        return true;
    if (platform::Binding *b = platform::bindingFor(this, QStringLiteral("value"))) {
        bool ok = true;
        if (m_rich) {
            // Styled text is written whole; an unchanged text writes nothing.
            const Value edited = boundValue();
            if (!edited.isEqual(m_value) && !(valueIsBlank(edited) && valueIsBlank(m_value)))
                b->viewEdited();
        } else {
            ok = b->commitEditing();
        }
        if (!ok) {
            m_error = b->errorText();
            return false;
        }
    }
    endEditingSession();
    return true;
}

void VQDetailTextField::discardEditingAndEnd()
{
    if (!m_editor)
        return;
    m_error.clear();
    if (platform::Binding *b = platform::bindingFor(this, QStringLiteral("value")))
        b->discardEditing();
    endEditingSession();
}

// m_editor is cleared first, so a focus change caused by detaching finds no edit to commit, and
// the resize below measures the stored value. The pane hears of the end before the signal goes
// out.
void VQDetailTextField::endEditingSession()
{
    VQDetailTextView *editor = m_editor;
    m_editor = nullptr;
    if (editor)
        editor->detach();
    resizeFrameVerticallyToFit();
    update();
    if (auto *pane = VQDetailFieldsHoldingView::enclosingDetailFieldsHoldingView(this))
        pane->controlTextDidEndEditing(this);
    emit editingEnded();
}

// --- Field editor ----------------------------------------------------------------------------------

VQDetailTextView::VQDetailTextView(QWidget *window) : QTextEdit(window), m_home(window)
{
    setObjectName(QStringLiteral("VQDetailTextView"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    // Lines wrap at a width given explicitly, not at the widget's own, because the widget's size
    // is itself derived from the wrapped text.
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    viewport()->setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    setPalette(p);
    // Tab has to reach keyPressEvent(), which commits and walks the pane's loop itself.
    setTabChangesFocus(false);
    hide();
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        // A width of 0 hides the caret while the placeholder stands in for the text.
        setCursorWidth(showsPlaceholder() ? 0 : 1);
        if (m_field)
            platform::guarded([this] { m_field->editorChanged(); });
    });
}

VQDetailTextView *VQDetailTextView::forWindow(QWidget *window)
{
    window = window->window();
    // The search goes through all descendants, so the editor is found under the window or inside
    // whichever field it is editing. It depends on the object name set in the constructor.
    if (auto *existing = window->findChild<VQDetailTextView *>(QStringLiteral("VQDetailTextView")))
        return existing;
    return new VQDetailTextView(window);
}

bool VQDetailTextView::showsPlaceholder() const
{
    // An empty text without a placeholder answers false, so the editor then paints as usual, with
    // its caret.
    return m_field && document()->isEmpty() && !m_field->placeholderString().isEmpty();
}

// Moves the editor into the field, loads the value in its editing form, and shows it selected and
// focused. setParent() hides a widget, so show() has to follow.
void VQDetailTextView::attach(VQDetailTextField *field)
{
    m_field = nullptr;  // no change notices while loading
    setParent(field);
    setAcceptRichText(field->allowsEditingTextAttributes());
    setFont(field->font());
    document()->setDefaultFont(field->font());
    setLineWrapColumnOrWidth(int(field->maximumWidth()));
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(field->alignment());
    document()->setDefaultTextOption(option);
    // Filled by the field's own code, then copied as HTML or as plain text, so a plain field
    // carries no character formats into the editor.
    QTextDocument scratch;
    field->fillDocument(scratch, true);
    if (field->allowsEditingTextAttributes())
        setHtml(scratch.toHtml());
    else
        setPlainText(scratch.toPlainText());
    document()->setDocumentMargin(0);
    // Undo can then go back no further than the text as loaded.
    document()->clearUndoRedoStacks();
    // Set only after loading, so that the load is not reported as an edit.
    m_field = field;
    setCursorWidth(showsPlaceholder() ? 0 : 1);
    selectAll();
    setGeometry(field->rect());
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

void VQDetailTextView::detach()
{
    // Cleared before hiding, because hiding can take the focus away and focusOutEvent() would
    // otherwise try to commit.
    m_field = nullptr;
    hide();
    if (m_home) {
        const bool hadFocus = hasFocus();
        // Back under the window, so that the editor is not destroyed along with the field. Focus
        // goes to the window and not to the field, whose focusInEvent() would start a new edit.
        setParent(m_home);
        hide();
        if (hadFocus)
            m_home->setFocus(Qt::OtherFocusReason);
    }
}

void VQDetailTextView::keyPressEvent(QKeyEvent *event)
{
    // A commit runs code outside this class that may delete the field, so it is held by a QPointer
    // and tested again after the commit.
    QPointer<VQDetailTextField> field = m_field;
    if (!field) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // With Alt or Control, Return adds a line to the text; without them it commits.
        if (mods & (Qt::AltModifier | Qt::ControlModifier)) {
            textCursor().insertText(QStringLiteral("\n"));
            return;
        }
        VQDetailFieldDescription *row = field->detailFieldDescription();
        bool ok = false;
        platform::guarded([&] { ok = field->commitEditingAndEnd(); });
        // The button is pressed only after a successful commit, and the row is used only if the
        // field is still there.
        if (ok && field && row && row->returnPressesActionButton() && row->actionButton())
            row->actionButton()->click();
        return;
    }
    if (key == Qt::Key_Escape && !(mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        // Escape gives the edit up, as a list's cell editor does.
        platform::guarded([&] { field->discardEditingAndEnd(); });
        return;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        auto *pane = VQDetailFieldsHoldingView::enclosingDetailFieldsHoldingView(field);
        const bool forward = key == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
        bool ok = false;
        platform::guarded([&] { ok = field->commitEditingAndEnd(); });
        if (!ok || !pane || !field)
            return;
        // Along the pane's loop to the next field that takes text; other controls are passed.
        QWidget *next = field;
        // The count limits the walk if the loop never leads back to this field: with 5 rows it
        // stops after 6 steps.
        for (size_t guard = 0; guard < pane->orderedDetailFieldDescriptions().size() + 1; ++guard) {
            next = forward ? pane->nextKeyView(next) : pane->previousKeyView(next);
            if (!next || next == field)
                break;
            if (auto *nextField = qobject_cast<VQDetailTextField *>(next); nextField && nextField->isEditable()) {
                nextField->beginEditing();
                return;
            }
        }
        // No other editable field was found, so editing starts again here with the whole text
        // selected.
        if (field->isEditable())
            field->beginEditing();
        return;
    }
    if (field->allowsEditingTextAttributes() && (mods & Qt::ControlModifier) &&
        (key == Qt::Key_B || key == Qt::Key_I || key == Qt::Key_U)) {
        // Holds just the one property being switched, so merging leaves the rest of the formatting
        // alone. Any weight above normal counts as bold and is switched back to normal.
        QTextCharFormat f;
        const QTextCharFormat cur = textCursor().charFormat();
        if (key == Qt::Key_B)
            f.setFontWeight(cur.fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold);
        else if (key == Qt::Key_I)
            f.setFontItalic(!cur.fontItalic());
        else
            f.setFontUnderline(!cur.fontUnderline());
        mergeCurrentCharFormat(f);
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void VQDetailTextView::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    QPointer<VQDetailTextField> field = m_field;
    // Opening a popup such as the context menu, or switching to another window, does not end the
    // edit. m_committing keeps a focus loss during the commit from starting a second one.
    if (!field || m_committing || event->reason() == Qt::PopupFocusReason ||
        event->reason() == Qt::ActiveWindowFocusReason)
        return;
    m_committing = true;
    bool ok = true;
    platform::guarded([&] { ok = field->commitEditingAndEnd(); });
    m_committing = false;
    if (!ok) {
        // The editor stays open with the formatter's message.
        QPointer<VQDetailTextView> self = this;
        // Put off to the event loop, as the focus is still moving at this point. The edit may be
        // over by then, hence the test of m_field.
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_field)
                self->setFocus(Qt::OtherFocusReason);
        });
    }
}

void VQDetailTextView::paintEvent(QPaintEvent *event)
{
    if (!showsPlaceholder()) {
        QTextEdit::paintEvent(event);
        return;
    }
    // An empty field shows its placeholder as selected text, without a caret.
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(m_field->font());
    doc.setPlainText(m_field->placeholderString());
    doc.setTextWidth(m_field->maximumWidth());
    // The ideal width keeps the highlight to the text itself instead of the full layout width.
    const QSizeF size(doc.idealWidth(), doc.size().height());
    p.fillRect(QRectF(QPointF(0, 0), size), palette().color(QPalette::Highlight));
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, palette().color(QPalette::HighlightedText));
    doc.documentLayout()->draw(&p, ctx);
}
