#pragma once

// The header bar above the shelf: what it shows (the selected categories or borrowers) and how it
// is sorted, in one centred line whose attribute and direction are hot spots: the attribute opens
// the menu of attributes to sort by, the direction reverses the sort.

#include "platform/appkit/ArrayController.h"
#include "views/MetalChrome.h"
#include "views/ShelfInterfaces.h"

#include <array>
#include <memory>
#include <vector>

class LICoversHeaderMetalView : public LIHeaderMetalView {
    Q_OBJECT
public:
    explicit LICoversHeaderMetalView(QWidget *parent = nullptr);

    void setDocument(ShelfDocument *document) { m_document = document; }
    void setSortVocabulary(const SortVocabulary *vocabulary) { m_vocabulary = vocabulary; }
    void setControllers(std::shared_ptr<platform::ArrayController> categories,
                        std::shared_ptr<platform::ArrayController> users,
                        std::shared_ptr<platform::ArrayController> items);

    // The five pieces of the line (title, ": by ", attribute, ", ", direction) and their widths
    // (the attribute's with 10 for its arrow).
    struct Pieces {
        std::array<QString, 5> text;
        std::array<double, 5> width{};
        double full = 0;
    };
    Pieces pieces() const;
    // The line's rectangle in the interior frame F (y-up), the title cut first.
    QRectF lineRect(const Pieces &pieces) const;
    // The hot spots (y-up).
    QRectF attributeRect() const;
    QRectF directionRect() const;
    QString sortAttributeName() const;
    QString sortDirectionName() const;
    // Sets one ascending descriptor of the key.
    void sortOnAttributeKey(const QString &key);
    void updateTitleFromSelection();
    void paint(QPainter &p, const QRectF &dirty) override;

protected:
    void drawInteriorWithFrame(QPainter &p, const QRectF &frame) override;
    // The attribute menu with the current attribute's action under the point; answers the chosen
    // action (tests record instead).
    virtual QAction *execMenu(QMenu *menu, const QPoint &globalPos, QAction *atAction);
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    enum class Hot { None, Attribute, Direction };
    bool hotSpotsActive() const;
    Hot hotSpotAt(const QPointF &flippedPoint) const;
    void drawOval(QPainter &p, const QRectF &slice, bool pressed);

    ShelfDocument *m_document = nullptr;
    const SortVocabulary *m_vocabulary = nullptr;
    std::shared_ptr<platform::ArrayController> m_categories, m_users, m_items;
    std::vector<platform::Observation> m_observations;
    std::optional<QPointF> m_pointer;  // the pointer's last position, flipped
    bool m_isMouseDown = false;
    bool m_trackingDirection = false;
};
