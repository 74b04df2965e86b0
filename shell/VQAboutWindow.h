#pragma once

// The About panel: frameless, above other windows, see-through around its picture. A press on the
// link opens the maker's page; every press, Escape, Return or Space, and losing activation, hide
// the panel.

#include <QLabel>
#include <QRect>
#include <QUrl>
#include <QWidget>

class VQAboutWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 320;
    static constexpr int Height = 220;

    explicit VQAboutWindow(QWidget *parent = nullptr);

    // The link area, (31, 41, 224, 20) from the bottom left, in this widget's coordinates.
    QRect linkRect() const { return QRect(31, height() - 41 - 20, 224, 20); }
    bool mouseIntersectsLinkRect(const QPoint &position) const { return linkRect().contains(position); }
    // The maker's page (a build setting).
    static QUrl makerPageURL();

    void showCentered();
    // A press at position: the link opens the page; the panel hides either way.
    void pressAt(const QPoint &position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
};

// The panel's picture: a press on it is a press on the panel.
class DownClosingImageView : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
