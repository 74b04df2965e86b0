#pragma once

// The self-sizing value field of a detail row and the one field editor of a window.
//
// The field paints a QTextDocument laid out at its maximum width; the same layout serves
// measuring, painting and the editor, so text wraps identically when editing starts. Editing
// lays the window's field editor over the field; every change resizes the field, whose frame
// change makes the pane move the rows below.

#include "details/VQDetailFieldDescription.h"
#include "platform/appkit/Bindings.h"
#include "platform/text/StyledText.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <memory>

class VQDetailTextView;

class VQDetailTextField : public QWidget, public VQDetailValueView, public platform::BindableView {
    Q_OBJECT
public:
    explicit VQDetailTextField(QWidget *parent = nullptr);
    ~VQDetailTextField() override;

    VQDetailFieldDescription *detailFieldDescription() const { return m_row; }
    void setDetailFieldDescription(VQDetailFieldDescription *row) override { m_row = row; }

    double maximumWidth() const { return m_maximumWidth; }
    bool implementsSetMaximumWidth() const override { return true; }
    void setMaximumWidth(double width) override;
    bool isTextField() const override { return true; }
    QString stringValueWithoutForcingValidationOfEditor() const override;

    QFont font() const { return m_font; }
    void setFieldFont(const QFont &font);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }
    // Text attributes may be edited (the description only); the value is then styled text.
    bool allowsEditingTextAttributes() const { return m_rich; }
    void setAllowsEditingTextAttributes(bool flag) { m_rich = flag; }
    // Stands in until the binding has given its own placeholder.
    void setWorkAroundLazyBindingPlaceholderString(const QString &s);
    // The placeholder shown for an empty value (empty when none).
    QString placeholderString() const;

    // The shown value as text (a formatter's display text).
    QString stringValue() const;
    const platform::Value &objectValue() const { return m_value; }
    bool isEditable() const { return m_editable; }
    bool isEditing() const { return m_editor != nullptr; }
    // Draws its background in tint (the hover highlight); an invalid colour draws none.
    void setBackgroundTint(const QColor &tint);

    void resizeFrameVerticallyToFit();
    // Starts editing with the whole text selected.
    void beginEditing();
    // Writes the edit through the binding and closes the editor. A refused value keeps the
    // editor open, answers false and leaves the formatter's message in errorText().
    bool commitEditingAndEnd();
    // Closes the editor without writing: the field shows the stored value again.
    void discardEditingAndEnd();
    QString errorText() const { return m_error; }
    VQDetailTextView *fieldEditor() const { return m_editor; }

    // Size of text laid out as this field lays it out (exposed for the size rule's tests).
    QSizeF measure(const QTextDocument &doc) const;

    // --- BindableView ---
    void setBoundValue(const platform::Value &value) override;
    void setBoundPlaceholder(const platform::Value &placeholder, const platform::Value &marker) override;
    platform::Value boundValue() const override;
    bool boundValueIsText() const override { return !m_rich; }
    void setBoundEditable(bool editable) override;

signals:
    void editingEnded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    friend class VQDetailTextView;
    // Hands a mouse event of the click that began the edit to the editor laid over the field.
    void forwardToEditor(QMouseEvent *event);
    // What a document shows: computed cheaply from the value, so that an unchanged field keeps
    // its filled and laid-out document across paints and measures.
    struct Shown {
        enum Kind { Plain, Styled, FormattedStyled, Placeholder, Nothing } kind = Nothing;
        QString text;
        platform::StyledText styled;
        QFont font;
        Qt::Alignment alignment;
        bool operator==(const Shown &other) const
        {
            return kind == other.kind && text == other.text && styled.isEqual(other.styled) && font == other.font &&
                alignment == other.alignment;
        }
    };
    Shown valueContent(bool editing) const;
    // The value, else the placeholder, else Nothing (one space, measured at the full width).
    Shown displayedContent() const;
    static void fill(QTextDocument &doc, const Shown &shown);
    // Fills m_shown's document with what the field shows unless it (or the one before) shows
    // that already, and lays it out at the maximum width unless it is at that width already.
    const Shown &updateDocument();
    void setValue(const platform::Value &value, const QString &placeholder);
    void fillDocument(QTextDocument &doc, bool editing) const;
    void editorChanged();
    void endEditingSession();
    void resizeTo(QSizeF size);

    VQDetailFieldDescription *m_row = nullptr;
    double m_maximumWidth = 0;
    QFont m_font;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_rich = false;
    bool m_editable = true;
    platform::Value m_value;
    QString m_placeholder, m_workAroundPlaceholder;
    QColor m_tint;
    QString m_error;
    QPointer<VQDetailTextView> m_editor;
    // A filled and laid-out document with what it shows, and its picture as last drawn, with
    // what that showed (its colour follows the kind): filling and laying out a document, and
    // drawing it (shaping every line), are most of what a change and a repaint cost.
    struct Rendering {
        std::unique_ptr<QTextDocument> doc;
        Shown shown;
        QImage picture;
        Shown pictureShown;
        double pictureWidth = -1;
    };
    // What the field shows, and what it showed before the last change: a selection going back
    // and forth (one item, several) finds its text laid out already.
    Rendering m_shown, m_before;
};

// The field editor: one per window, laid over the field being edited (as its child).
class VQDetailTextView : public QTextEdit {
    Q_OBJECT
public:
    // The window's editor, made on first use.
    static VQDetailTextView *forWindow(QWidget *window);

    VQDetailTextField *field() const { return m_field; }
    void attach(VQDetailTextField *field);
    void detach();
    // The field is going away with the editor inside it: nothing more is committed.
    void forgetField() { m_field = nullptr; }
    // A placeholder is being shown (the text is empty).
    bool showsPlaceholder() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit VQDetailTextView(QWidget *window);
    QPointer<VQDetailTextField> m_field;
    QWidget *m_home;
    bool m_committing = false;
};
