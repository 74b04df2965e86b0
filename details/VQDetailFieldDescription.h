#pragma once

// One row of a detail pane: a field (label, value view, action button), a separator or a space.
// The pane owns its rows; a row owns its views through Qt parentage (they are the pane's
// children) and points back at the pane without owning it.

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class VQDetailFieldsHoldingView;
class VQLabelTextField;

// What the engine may ask of a value view; every operation is optional, and a view that does
// not derive from this is asked nothing beyond what any widget answers.
class VQDetailValueView {
public:
    virtual ~VQDetailValueView() = default;
    virtual void setDetailFieldDescription(class VQDetailFieldDescription *row) {}
    // The width the view may use; a self-sizing view sets its own height from it.
    virtual bool implementsSetMaximumWidth() const { return false; }
    virtual void setMaximumWidth(double width) {}
    // -1: not implemented; else whether an empty value hides the row even in edit mode.
    virtual int hideIfValueIsNULL() const { return -1; }
    // The view counts as a control (its value decides whether the row shows).
    virtual bool isControl() const { return true; }
    virtual bool isTextField() const { return false; }
    // The current text, without ending the edit.
    virtual QString stringValueWithoutForcingValidationOfEditor() const { return QString(); }
};

class VQDetailFieldDescription {
public:
    enum Type { Field = 0, Separator = 1, Space = 2 };

    VQDetailFieldDescription(VQDetailFieldsHoldingView *pane, Type type, VQLabelTextField *label, QWidget *valueView);
    ~VQDetailFieldDescription();

    static QColor nonEditingLabelTextGrayColor();
    static QColor darkHighlightGrayColor();
    static QColor lightHighlightGrayColor();

    VQDetailFieldsHoldingView *detailFieldsHoldingView() const { return m_pane; }
    Type type() const { return m_type; }
    VQLabelTextField *labelTextField() const;
    QWidget *valueView() const { return m_valueView; }
    QAbstractButton *actionButton() const;

    const QString &keyPath() const { return m_keyPath; }
    void setKeyPath(const QString &keyPath) { m_keyPath = keyPath; }
    const QString &keyPathForValidationOnly() const { return m_keyPathForValidationOnly; }
    void setKeyPathForValidationOnly(const QString &keyPath) { m_keyPathForValidationOnly = keyPath; }
    unsigned minimumDistanceFromLeft() const { return m_minLeft; }
    void setMinimumDistanceFromLeft(unsigned d) { m_minLeft = d; }
    unsigned minimumDistanceFromTop() const { return m_minTop; }
    void setMinimumDistanceFromTop(unsigned d) { m_minTop = d; }
    bool alwaysShowEvenIfNULL() const { return m_alwaysShow; }
    void setAlwaysShowEvenIfNULL(bool f) { m_alwaysShow = f; }
    bool disableAutomatically() const { return m_disableAutomatically; }
    void setDisableAutomatically(bool f) { m_disableAutomatically = f; }
    bool verticallyCenterLabel() const { return m_centerLabel; }
    void setVerticallyCenterLabel(bool f) { m_centerLabel = f; }
    bool actionButtonIsFlushAgainstValueView() const { return m_flush; }
    void setActionButtonIsFlushAgainstValueView(bool f) { m_flush = f; }
    // Takes the button (the old one is freed once the current event is over). When the row is
    // a text field and the flush flag is off right now, Return in the field presses the button.
    void setActionButton(QAbstractButton *button);
    // Whether Return in the field presses the action button (decided by setActionButton).
    bool returnPressesActionButton() const { return m_returnPressesButton; }

    bool isMouseInside() const { return m_mouseInside; }
    void mouseEntered();
    void mouseExited();
    double paddingForHighlightOnRightEdgeOfValueView() const;
    // The area the hover highlight covers, in pane coordinates.
    QRect highlightArea() const;

private:
    VQDetailFieldsHoldingView *m_pane;
    Type m_type;
    QPointer<VQLabelTextField> m_label;
    QPointer<QWidget> m_valueView;
    QPointer<QAbstractButton> m_actionButton;
    QString m_keyPath, m_keyPathForValidationOnly;
    unsigned m_minLeft = 0, m_minTop = 0;
    bool m_alwaysShow = false, m_disableAutomatically = false, m_centerLabel = false, m_flush = false;
    bool m_mouseInside = false;
    bool m_returnPressesButton = false;
};
