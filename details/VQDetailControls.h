#pragma once

// The row label with its menu marker, the centred read-only text, the check box, the five-star
// rating and the base of controls that bind "value" themselves.

#include "details/VQDetailFieldDescription.h"
#include "platform/appkit/Bindings.h"
#include "platform/foundation/Object.h"
#include "platform/text/StyledText.h"

#include <QAbstractButton>
#include <QFont>
#include <QImage>
#include <QWidget>

#include <memory>

class QPainter;

// The pictures the detail views draw ("gear", "starfull", "arrow", ...): the named resource
// when there is one, else art drawn here once.
QImage VQDetailImage(const QString &name);

class VQLabelTextField : public QWidget {
    Q_OBJECT
public:
    explicit VQLabelTextField(QWidget *parent = nullptr);

    void setDetailFieldDescription(VQDetailFieldDescription *row) { m_row = row; }
    VQDetailFieldDescription *detailFieldDescription() const { return m_row; }
    QString text() const { return m_text; }
    void setText(const QString &text);
    QFont font() const { return m_font; }
    void setLabelFont(const QFont &font) { m_font = font; }
    QColor textColor() const { return m_color; }
    void setTextColor(const QColor &color);
    // Fits the text, one point taller, plus the menu-marker strip at the left.
    void sizeToFit();
    int gearStripWidth() const;

    bool hasPopUpMenu() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    VQDetailFieldDescription *m_row = nullptr;
    QString m_text;
    QFont m_font;
    QColor m_color;
    // The label as last drawn (text laid out anew at every paint is most of a pane's repaint):
    // what it shows and its picture.
    struct Drawn {
        QString text;
        QFont font;
        QColor color;
        QSize size;
        qreal scale = 0;
        bool menu = false, hover = false;
        bool operator==(const Drawn &o) const
        {
            return text == o.text && font == o.font && color == o.color && size == o.size && scale == o.scale &&
                menu == o.menu && hover == o.hover;
        }
    } m_drawn;
    QImage m_picture;
};

// Centred text that is never edited and never takes focus; its width follows the pane's value
// column so the text is centred over it.
class VQDetailDisplayOnlyTextField : public QWidget, public VQDetailValueView, public platform::BindableView {
    Q_OBJECT
public:
    explicit VQDetailDisplayOnlyTextField(QWidget *parent = nullptr);
    void setFieldFont(const QFont &font) { m_font = font; }
    void sizeToFit();
    QString text() const { return m_text; }
    bool implementsSetMaximumWidth() const override { return true; }
    void setMaximumWidth(double width) override;

    void setBoundValue(const platform::Value &value) override;
    platform::Value boundValue() const override { return m_value; }
    void setBoundPlaceholder(const platform::Value &placeholder, const platform::Value &marker) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont m_font;
    QString m_text;
    platform::Value m_value;
    std::optional<platform::StyledText> m_styled;
};

// The 14 × 14 check box of a detail row.
class VQDetailCheckBox : public QAbstractButton, public VQDetailValueView {
    Q_OBJECT
public:
    explicit VQDetailCheckBox(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(14, 14); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Whole stars from 0 to 5, drawn in slots of a fifth of the width; a click sets the rating.
class VQDetailRatingSlider : public QWidget, public VQDetailValueView, public platform::BindableView {
    Q_OBJECT
public:
    explicit VQDetailRatingSlider(QWidget *parent = nullptr);
    int rating() const { return m_rating; }
    void setRating(int rating);
    // The stars a click at x of a control w wide gives.
    static int ratingForClick(double x, double w);
    // Draws n full and 5 − n empty stars into frame (also the item list's rating cells).
    static void drawStars(QPainter &painter, const QRectF &frame, int n);

    void setBoundValue(const platform::Value &value) override;
    void setBoundPlaceholder(const platform::Value &, const platform::Value &) override { setRating(0); }
    platform::Value boundValue() const override { return platform::Value(m_rating); }
    void setBoundEditable(bool editable) override { setEnabled(editable); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_rating = 0;
    // While the mouse is down the stars follow it; the rating is written once, on release.
    bool m_tracking = false;
    int m_ratingBeforeTracking = 0;
};

// A control that binds "value" itself: it observes the key path, shows what it reads without
// writing it back, and writes only what the user sets through setObjectValue.
class VQObjectValueBindingControl : public QWidget, public VQDetailValueView {
    Q_OBJECT
public:
    explicit VQObjectValueBindingControl(QWidget *parent = nullptr);
    ~VQObjectValueBindingControl() override;

    void bindValue(std::shared_ptr<platform::Object> object, const QString &keyPath);
    void unbindValue();
    std::shared_ptr<platform::Object> selectionContainer() const { return m_container; }
    const QString &selectionKeyPath() const { return m_keyPath; }
    bool processingChangeFromObserver() const { return m_fromObserver; }

    // Subclasses take the value, then call this: it writes the value into the bound object
    // unless the value came from there.
    virtual void setObjectValue(const platform::Value &value);

private:
    void pull();
    std::shared_ptr<platform::Object> m_container;
    QString m_keyPath;
    platform::Observation m_observation;
    bool m_fromObserver = false;
};
