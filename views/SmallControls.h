#pragma once

// Small controls with a drawing or behaviour of their own: the action-menu button, a button that
// centres its picture, the loan ribbon over a cover, a grey-framed hint, the checkout pop-up with
// its engraved title and the country pop-up of the found matches. All are flipped (y down) except
// the loan ribbon, whose formulas are y-up and converted where it draws. And the window's search
// field.

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <optional>

class QMenu;

// Posted (object: the button) before the action menu opens, so its owner can rebuild the menu.
inline const QString LIPopUpButtonWillPopUpNotification = QStringLiteral("LIPopUpButtonWillPopUpNotification");

// A pull-down showing the "action" picture; highlighted while its menu is open.
class MenuButton : public QPushButton {
    Q_OBJECT
public:
    explicit MenuButton(QWidget *parent = nullptr);

    bool isHighlighted() const { return m_isHighlighted; }
    void paint(QPainter &p, const QRectF &dirty);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Opens the menu at the button's bottom-left corner and blocks until it closes.
    virtual void execMenu(QMenu *menu, const QPoint &globalPos);

private:
    // Announces the menu (so its owner can fill it), then shows it highlighted.
    void popUp();
    bool m_isHighlighted = false;
};

// An ordinary button whose picture (or alternate picture while checked) is drawn centred at its
// own size instead of by the style.
class TexturedButton : public QPushButton {
    Q_OBJECT
public:
    explicit TexturedButton(QWidget *parent = nullptr);

    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }
    void setAlternateImage(const QImage &image)
    {
        m_alternate = image;
        update();
    }
    // The picture drawn now.
    QImage shownImage() const;
    void paint(QPainter &p, const QRectF &dirty);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image, m_alternate;
};

// The diagonal "Out" or "Late!" ribbon across a cover, bound through "dueDate". Clicks pass
// through to the cover below.
class LIOutBadgeView : public QWidget {
    Q_OBJECT
public:
    explicit LIOutBadgeView(QWidget *parent = nullptr);
    ~LIOutBadgeView() override;

    // Only "dueDate" is bound; other names are ignored.
    void bind(const QString &binding, const std::shared_ptr<platform::Object> &container, const QString &keyPath);
    void unbind(const QString &binding);

    // A value that is not a date counts as none. Only a change of calendar day redraws.
    void setDueDate(const platform::Value &value);
    std::optional<double> dueDate() const { return m_dueDate; }
    // The day lies before today.
    bool isLate() const;
    int redrawCount() const { return m_redraws; }

    void paint(QPainter &p, const QRectF &dirty);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<platform::Object> m_loanContainer;
    QString m_loanKeyPath;
    platform::Observation m_observation;
    std::optional<double> m_dueDate;
    int m_redraws = 0;
};

// A hint text in a 1-px grey frame, sized to its text plus 12 in each direction.
class LIGrayBoxTextView : public QWidget {
    Q_OBJECT
public:
    explicit LIGrayBoxTextView(QWidget *parent = nullptr);

    const QString &stringValue() const { return m_string; }
    void setStringValue(const QString &string);
    void sizeToFit();
    void paint(QPainter &p, const QRectF &dirty);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_string;
};

// A pop-up whose title is engraved (white, then dark red 1 px lower) with a small arrow after it.
class LICheckoutPopUpButton : public QComboBox {
    Q_OBJECT
public:
    explicit LICheckoutPopUpButton(QWidget *parent = nullptr);

    struct Geometry {
        QRectF title;   // the white pass; the red one is 1 lower
        QPointF arrow;  // the arrow's bottom-left corner (flipped)
        QString shownTitle;
    };
    Geometry geometry() const;
    void paint(QPainter &p, const QRectF &dirty);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The shop-country pop-up: a pill under the pointer, the title white on it, up-down arrows.
class LICountryPickerPopUpButton : public QComboBox {
    Q_OBJECT
public:
    explicit LICountryPickerPopUpButton(QWidget *parent = nullptr);

    bool mouseIsOver() const { return m_mouseIsOver; }

    // The cell's geometry for bounds (flipped).
    QRectF imageRectForBounds(const QRectF &bounds) const;
    QRectF titleRectForBounds(const QRectF &bounds) const;
    // The hover pill (also where the arrow's right end is measured from), and the arrow's origin.
    QRectF backgroundRectForBounds(const QRectF &bounds) const;
    QPointF arrowOriginForBounds(const QRectF &bounds) const;
    // The title as drawn in the title rectangle (cut with an ellipsis when it does not fit).
    QString shownTitle(const QRectF &bounds) const;

    void paint(QPainter &p, const QRectF &dirty);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setMouseIsOver(bool over);
    QImage arrowImage() const;
    QRectF ordinaryTitleRect(const QRectF &bounds) const;

    bool m_mouseIsOver = false;
};

// The window's search field: a line edit whose framed panel is drawn from a picture kept for its
// size and look. The field repaints whole at every keystroke, and the style's antialiased,
// rounded frame costs more than the text; the picture is the style's own drawing, made again
// when the size, state, palette, direction or pixel ratio change.
class LISearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit LISearchField(QWidget *parent = nullptr);
    // How often the panel's picture was made (tests).
    int panelPictureMakes() const;
};
