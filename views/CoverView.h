#pragma once

// The shelf view: the items controller's arranged objects as covers on drawn shelves. Follows
// the controller's arranged objects, selection and sort, the cover-height and shelf-talker
// defaults, and each shown item's size and small cover (through one class-wide observation and
// an item-to-index table). Paints through paint(), invalidates through markNeedsDisplay().

#include "model/LIMedia.h"
#include "platform/appkit/ArrayController.h"
#include "platform/appkit/Drawing.h"
#include "platform/foundation/UserDefaults.h"
#include "views/CoverLayout.h"
#include "views/ShelfInterfaces.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class QDrag;
class QMimeData;

class CoverView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static const QString CoverHeightKey;   // "LICoverImageMaximumHeightInPixelsPreference"
    static const QString ShelfTalkersKey;  // "LIShowShelfTalkersPreference"
    // The cover height the defaults hold, clamped to what the shelf can draw (84 to 1024); the
    // stored value is left as it is.
    static double coverHeightPreference();

    explicit CoverView(QWidget *parent = nullptr);
    ~CoverView() override;

    // Both may be null (tests of the drawing alone); the document and vocabulary are not owned.
    void setDocument(ShelfDocument *document) { m_document = document; }
    void setSortVocabulary(const SortVocabulary *vocabulary) { m_vocabulary = vocabulary; }
    void setController(std::shared_ptr<platform::ArrayController> controller);
    const std::shared_ptr<platform::ArrayController> &controller() const { return m_controller; }

    // Takes the arranged objects when they differ from the shown ones; false while hidden or
    // when nothing changed.
    bool resetItems();
    bool scrollSelectionToVisible();
    void relayout();

    // --- Geometry --------------------------------------------------------------------------
    const CoverLayout &layout() const { return m_layout; }
    // The shown items (made when asked for: the view itself keeps plain pointers).
    const std::vector<std::shared_ptr<LIMedia>> &items() const;
    // The visible part in view coordinates (y from the top of the whole shelf).
    QRectF visibleRect() const;
    double scrollY() const;
    void scrollToY(double y);
    double frameHeight() const;
    // Hidden itself, or under a hidden parent below the window.
    bool isHiddenOrHasHiddenAncestor() const;

    // --- Drawing ---------------------------------------------------------------------------
    // Draws the part of the view inside dirty (view coordinates) onto a painter set up in view
    // coordinates.
    void paint(QPainter &painter, const QRectF &dirty);
    // Invalidates a rectangle of view coordinates.
    virtual void markNeedsDisplay(const QRectF &rect);
    void markWholeViewNeedsDisplay();
    // The iPod instructions, built once.
    static const QImage &iPodInstructionsPicture();
    const QRectF &rubberBandRect() const { return m_rubberBand; }
    // How often the scaled shelf and wall pictures were made (they are remade only when the
    // cover height or the family changes).
    int scaledPictureMakes() const { return m_scaledMakes; }
    // Whether selection frames and titles draw in colour (active window, focus inside the view).
    bool drawsActive() const;

    // --- Cover loader ----------------------------------------------------------------------
    bool isLoaderRunning() const { return m_loader.isActive(); }
    // Starts the loader unless it runs (drawing calls it for a cover drawn from a lesser picture).
    void coverNeedsUpdating();
    // One tick of the loader (the timer's slot; tests call it directly).
    void loadNextCover();
    // Loads that failed or cannot succeed, skipped until the item's cover data changes.
    int failedLoadCount() const { return int(m_failedLoads.size()); }

    // --- Commands --------------------------------------------------------------------------
    void selectAll();
    void deleteSelection();
    void duplicateSelection();
    bool validateCommand(ShelfCommand command, QAction *item);
    void moveUp();
    void moveDown();
    void moveLeft();
    void moveRight();
    // One round of autoscroll and band update (the 0.1 s timer's slot).
    void autoscrollTick();
    bool isTrackingRubberBand() const { return m_insideMouseDrag; }

    QSize sizeHint() const override { return QSize(640, 420); }

protected:
    // Hooks around the blocking parts of the platform.
    virtual void execMenu(QMenu *menu, const QPoint &globalPos);
    virtual void startDrag(QMimeData *data, const QPixmap &image, const QPoint &hotSpot);
    // The drag's source inside this process, null for a drag from elsewhere.
    virtual const QObject *dragSourceOf(const QDropEvent &event) const;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    // Shown by itself or with an ancestor (the window's page switch): the items arranged while
    // hidden are taken.
    void showEvent(QShowEvent *event) override;

private:
    enum class Tracking { None, DragPending, RubberBand };

    bool canSelect(std::size_t index) const;
    bool iPodMode() const;
    bool metalFamily() const;
    // Both take the controller's arranged objects.
    void takeItems();
    // takeItems for many items at once (a first showing, a new sort), in parts on threads.
    void takeManyItems(const platform::ValueArray &arranged);
    // Keeps what is kept of the shown items; answers the first index whose item changed (the
    // new count when only the end went; 0 after a full take).
    std::size_t takeItemsKeepingRuns();
    void itemsTaken();
    // An item of that size for the layout, its cover sized at the current cover sizes' height.
    CoverLayout::Item layoutItem(const QSizeF &inches) const;
    void observeItems();
    void itemChanged(const platform::Change &change);
    // Lays out again when the document's iPod state is not the one of the last layout.
    void followIPodMode();
    void coverHeightChanged();
    void markNeedsDisplayForNewSelection();
    void markCover(std::size_t index);
    void updateScrollRange();
    void stopLoader();
    void select(const platform::IndexSet &indexes);
    void pressAt(QMouseEvent *event);
    void bandRound(const QPointF &point);
    void startDragFromSelection();
    QPointF toView(const QPointF &viewportPoint) const;
    std::shared_ptr<LIMedia> acceptableDrop(const QDropEvent &event) const;

    void drawBackWall(QPainter &p, const QRectF &r);
    void drawSelectionFrames(QPainter &p, const QRectF &r);
    void drawCovers(QPainter &p, const QRectF &r, bool selected);
    void drawShelves(QPainter &p, const QRectF &r);
    void drawTalkers(QPainter &p, const QRectF &r);
    void drawIPodPicture(QPainter &p);
    QString talkerText(std::size_t first, std::size_t last, const QString &key) const;

    ShelfDocument *m_document = nullptr;
    const SortVocabulary *m_vocabulary = nullptr;
    std::shared_ptr<platform::ArrayController> m_controller;
    std::vector<platform::Observation> m_controllerObservations;
    platform::Observation m_itemObservation;
    platform::UserDefaults::Observation m_heightObservation, m_talkerObservation;

    // The shown items, kept alive by the arrangement they were taken from (held as one shared
    // value): a keystroke then takes or drops no reference per item.
    std::vector<LIMedia *> m_items;
    platform::Value m_itemsHeld;
    mutable std::vector<std::shared_ptr<LIMedia>> m_itemReferences;
    mutable bool m_itemReferencesValid = false;
    // Each item's real-world size, as the layout reads it, and its cover's size at the cover
    // height m_coverSizesFor (0: not made yet); kept with the items across a narrowed or widened
    // arrangement.
    std::vector<CoverLayout::Item> m_layoutItems;
    unsigned m_coverSizesFor = 0;
    const QHash<const LIMedia *, std::size_t> &indexOfItem() const;
    mutable QHash<const LIMedia *, std::size_t> m_indexOfItem;
    mutable bool m_indexOfItemValid = false;
    CoverLayout m_layout;
    std::optional<platform::IndexSet> m_drawnSelection;

    QImage m_scaledShelf, m_scaledWall;
    bool m_metalLastTime = false;
    int m_scaledMakes = 0;
    bool m_insideRelayout = false;
    bool m_insideMouseDrag = false;
    bool m_columnMemory = false;
    double m_columnX = 0;
    QRectF m_rubberBand;

    QTimer m_loader;
    QSet<QPair<const LIMedia *, int>> m_failedLoads;

    Tracking m_tracking = Tracking::None;
    QPointF m_pressPoint;         // view coordinates
    QPointF m_lastViewportPoint;  // the pointer's last position in the viewport
    std::size_t m_pressedIndex = CoverLayout::NotFound;
    platform::IndexSet m_oldSelection;
    platform::IndexSet m_lastBandSelection;
    bool m_bandShift = false, m_bandCommand = false;
    QTimer m_autoscroll;
};
