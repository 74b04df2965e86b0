/*
 * Ties the widgets of one pane row together: label, value view and action button. The constructor
 * makes the label and value view point back at the row and the destructor clears those links, so
 * neither keeps a dangling pointer. Hover changes go through mouseEntered and mouseExited, which
 * tint a text field's background and have the pane repaint highlightArea.
 */
#include "details/VQDetailFieldDescription.h"

#include "details/VQDetailControls.h"
#include "details/VQDetailFieldsHoldingView.h"
#include "details/VQDetailTextField.h"

#include <QAbstractButton>

VQDetailFieldDescription::VQDetailFieldDescription(VQDetailFieldsHoldingView *pane, Type type, VQLabelTextField *label,
                                                   QWidget *valueView)
    : m_pane(pane), m_type(type), m_label(label), m_valueView(valueView)
{
    if (auto *v = dynamic_cast<VQDetailValueView *>(valueView))
        v->setDetailFieldDescription(this);
    if (label)
        label->setDetailFieldDescription(this);
}

VQDetailFieldDescription::~VQDetailFieldDescription()
{
    // The held pointers turn null once Qt has deleted a widget, so this works whichever goes
    // first, the row or its views.
    if (auto *v = dynamic_cast<VQDetailValueView *>(m_valueView.data()))
        v->setDetailFieldDescription(nullptr);
    if (m_label)
        m_label->setDetailFieldDescription(nullptr);
}

VQLabelTextField *VQDetailFieldDescription::labelTextField() const
{
    return m_label.data();
}

QAbstractButton *VQDetailFieldDescription::actionButton() const
{
    return m_actionButton.data();
}

QColor VQDetailFieldDescription::nonEditingLabelTextGrayColor()
{
    return QColor::fromRgbF(0.6f, 0.6f, 0.6f);
}

QColor VQDetailFieldDescription::darkHighlightGrayColor()
{
    return QColor::fromRgbF(0.2196f, 0.4667f, 0.8353f);
}

QColor VQDetailFieldDescription::lightHighlightGrayColor()
{
    return QColor::fromRgbF(0.8588f, 0.9059f, 0.9961f);
}

void VQDetailFieldDescription::setActionButton(QAbstractButton *button)
{
    if (button == m_actionButton)
        return;
    // A button may remove itself from inside its own click: free it once the event is over.
    if (m_actionButton)
        m_actionButton->deleteLater();
    m_actionButton = button;
    // Settled at this moment: the flush flag has to be set before this call to count.
    m_returnPressesButton =
        button && m_type == Field && qobject_cast<VQDetailTextField *>(m_valueView.data()) && !m_flush;
    if (button) {
        if (button->parentWidget() != m_pane)
            button->setParent(m_pane);
        // Stays hidden and far outside until the pane's relayout decides whether and where it
        // shows.
        button->move(-10000000, -10000000);
        button->hide();
        if (m_pane)
            m_pane->relayoutOrderedDetailFieldsOnce();
    }
}

double VQDetailFieldDescription::paddingForHighlightOnRightEdgeOfValueView() const
{
    return m_label ? m_label->height() * 0.25 : 0;
}

QRect VQDetailFieldDescription::highlightArea() const
{
    QRect r = m_label ? m_label->geometry() : QRect();
    if (m_valueView)
        r = r.united(m_valueView->geometry());
    // Rounded outward: a label 14 high gives 3.5 of padding, taken as 4, so the right edge moves
    // out by 5.
    return r.adjusted(0, 0, int(std::ceil(paddingForHighlightOnRightEdgeOfValueView())) + 1, 0);
}

void VQDetailFieldDescription::mouseEntered()
{
    m_mouseInside = true;
    if (auto *f = qobject_cast<VQDetailTextField *>(m_valueView.data()))
        f->setBackgroundTint(lightHighlightGrayColor());
    // The hover flag is already set, so the next paint draws this row's highlight. The extra point
    // on each side takes in its antialiased edges.
    if (m_pane)
        m_pane->update(highlightArea().adjusted(-1, -1, 1, 1));
    if (m_label)
        m_label->update();
}

void VQDetailFieldDescription::mouseExited()
{
    m_mouseInside = false;
    if (auto *f = qobject_cast<VQDetailTextField *>(m_valueView.data()))
        f->setBackgroundTint(QColor());
    if (m_pane)
        m_pane->update(highlightArea().adjusted(-1, -1, 1, 1));
    if (m_label)
        m_label->update();
}
