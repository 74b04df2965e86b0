#pragma once

// The metal chrome drawn from the program's own pictures: header bars with a centred title, the
// list table's header and its corner button, the cover-height slider snapping to steps of 8,
// header-look buttons, the grooved border, a white filler and text with a light shadow.
// Header bars, the corner and the border are y-up views: their formulas are written bottom-up
// and converted when drawn.

#include "platform/foundation/SortDescriptor.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>

class QMenu;

// The four text styles of every metal header: 0 pressed hot spot, 1 hot spot under the pointer,
// 2 titles of a window that is not main, 3 titles of the main window.
struct HeaderTextStyle {
    QColor text;
    QColor shadow;
    static const HeaderTextStyle &style(int index);
    static QFont font();
    // The text's size in this font.
    static QSizeF size(const QString &text);
    // Draws text into rect (flipped coordinates), cut at the tail to the rectangle's width, its
    // shadow one pixel lower.
    static void draw(QPainter &p, const QRectF &rect, const QString &text, int style);
};

// Draws a picture upright with its bottom-left corner at (x, y) of a y-up view of the height.
void drawUprightYUp(QPainter &p, double viewHeight, double x, double y, const QImage &image,
                    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);

class LIHeaderMetalView : public QWidget {
    Q_OBJECT
public:
    explicit LIHeaderMetalView(QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    bool isEditing() const { return m_isEditing; }
    void setIsEditing(bool editing);
    // y-up: the bounds inset by 2 and 1, moved up by 1.
    QRectF interiorFrame() const;
    bool isMainWindow() const;

    // Draws the part of the bar inside dirty (flipped widget coordinates).
    virtual void paint(QPainter &p, const QRectF &dirty);
    virtual void markNeedsDisplay(const QRectF &rect);
    QSize sizeHint() const override { return QSize(300, 22); }

protected:
    // Frame in y-up coordinates.
    virtual void drawInteriorWithFrame(QPainter &p, const QRectF &frame);
    // A y-up rectangle in the widget's own (flipped) coordinates.
    QRectF toFlipped(const QRectF &yUp) const;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_title;
    bool m_isEditing = false;
};

// The list table's header: section 0 lies under the mode buttons and is not drawn; the sort arrow
// is drawn only on the first descriptor's column, and not when that key sorts again later.
class VQMetalTableHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit VQMetalTableHeaderView(QWidget *modeMatrix = nullptr, QWidget *parent = nullptr);

    // The key each section sorts by ("" for none) and the table's sort descriptors.
    void setColumnKeys(const QStringList &keys);
    void setSortDescriptors(const platform::SortDescriptorArray &descriptors);
    // The arrow of a section: its direction, or none.
    std::optional<bool> sortIndicatorForSection(int section) const;
    // Builds the column menu (owned by the caller); null: no menu.
    void setColumnMenuProvider(std::function<QMenu *()> provider) { m_menuProvider = std::move(provider); }
    void popUpColumnMenu(const QPoint &globalPos);

protected:
    virtual void execMenu(QMenu *menu, const QPoint &globalPos);
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *m_modeMatrix = nullptr;
    QStringList m_keys;
    platform::SortDescriptorArray m_descriptors;
    std::function<QMenu *()> m_menuProvider;
};

// The corner above the list's scroller: opens the column menu.
class LIColumnSelectingCornerView : public QWidget {
    Q_OBJECT
public:
    explicit LIColumnSelectingCornerView(VQMetalTableHeaderView *header, QWidget *parent = nullptr);
    bool isPressed() const { return m_mouseDown; }
    void paint(QPainter &p);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    VQMetalTableHeaderView *m_header;
    bool m_mouseDown = false;
};

// The cover-height slider (96 to 512): its value reads as the nearest multiple of 8 (halves to
// even), and a value set from outside is shown, never written back; only the user's moves are
// reported. The first-run height 84 lies below the range and shows as 96.
class LICoverSizeSlider : public QAbstractSlider {
    Q_OBJECT
public:
    explicit LICoverSizeSlider(QWidget *parent = nullptr);
    static double snapped(double value);
    // The value as the slider reads it (a multiple of 8).
    double doubleValue() const { return snapped(std::clamp(m_raw, double(minimum()), double(maximum()))); }
    // Shows a value from outside (a binding): no change is reported.
    void setShownValue(double value);
    // Follows the integer default: shows it and writes the user's choices into it.
    void bindToDefault(const QString &key);
    // The knob rectangle: the track's rectangle for the value moved by (1, 2), 12 × 12.
    QRectF knobRect() const;
    void paint(QPainter &p);
    QSize sizeHint() const override { return QSize(120, 21); }

signals:
    void userChangedValue(double value);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void userSet(double value);
    double valueAt(double x) const;
    double m_raw = 0;
    bool m_pressed = false;
    QString m_key;
    platform::UserDefaults::Observation m_observation;
};

// A button in the header-bar look.
class LISwitchingButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override { return QSize(60, 22); }

protected:
    void paintEvent(QPaintEvent *) override;
};

// A grooved border around a metal pane; the resize corner of a resizable window is left out and
// marked with the diagonal.
class VQBorderedMetalView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void paint(QPainter &p);

protected:
    void paintEvent(QPaintEvent *) override;
};

class FillView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override;
};

// Shows strings with a light shadow below the text.
class VQMetalTextField : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    void setObjectValue(const platform::Value &value);

protected:
    void paintEvent(QPaintEvent *) override;
};
