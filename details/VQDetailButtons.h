#pragma once

// The small buttons of the detail rows: the drawn pill-shaped arrow button and the image link
// button. Both end text editing in the window first, then send their action on the next pass,
// so the action sees the committed values and runs after the mouse is up.

#include <QAbstractButton>
#include <QImage>
#include <QString>

class QPainter;

class VQDetailArrowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit VQDetailArrowButton(QWidget *parent = nullptr);
    explicit VQDetailArrowButton(const QString &title, QWidget *parent = nullptr);

    bool arrowLeft() const { return m_arrowLeft; }
    void setArrowLeft(bool left);
    bool mouseIsInside() const { return m_mouseInside; }
    void setMouseIsInside(bool inside);

    enum class Look { Normal, MouseInside, Pressed, Disabled };
    // Draws the button in frame (flipped, y down).
    static void drawButton(QPainter &painter, const QRectF &frame, const QString &title, Look look, bool arrowLeft);
    // The cap and body rectangles of frame.
    static QRectF capRect(const QRectF &frame);
    static QRectF bodyRect(const QRectF &frame);

signals:
    // The deferred action: emitted on the pass after the click.
    void triggered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool m_arrowLeft = false;
    bool m_mouseInside = false;
};

class VQDetailLinkToWebButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { Arrow, Plus, PlusOption, Buy, FindInLibrary };

    explicit VQDetailLinkToWebButton(QWidget *parent = nullptr);  // the arrow look
    static VQDetailLinkToWebButton *initAsPlus(QWidget *parent = nullptr);

    void setAsPlus() { setLook(Kind::Plus); }
    void setAsPlusOption() { setLook(Kind::PlusOption); }
    void setAsBuy() { setLook(Kind::Buy); }
    void setAsFindInLibrary() { setLook(Kind::FindInLibrary); }
    Kind kind() const { return m_kind; }
    // The name of the picture shown now.
    QString shownImageName() const;
    bool mouseIsInside() const { return m_mouseInside; }
    QSize sizeHint() const override;

signals:
    void triggered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void setLook(Kind kind);
    Kind m_kind = Kind::Arrow;
    bool m_mouseInside = false;
};
