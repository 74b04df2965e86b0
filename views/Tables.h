#pragma once

// The library window's tables: the borrower table with its gradient selection, the source list
// with gaps after named rows and its shelf-renaming rule, and the item list of list mode; the
// delete and duplicate forwarding every table shares; and the cells as item delegates. Rows are
// 17 px high and fixed. Tables are flipped (y down), as Qt's views are.

#include "views/ShelfInterfaces.h"

#include "platform/appkit/ActionDispatch.h"
#include "platform/foundation/Value.h"

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <optional>
#include <memory>
#include <vector>

class LIMedia;
class QAction;
class QMimeData;
class QMenu;
namespace platform {
class ArrayController;
class ArrayControllerTableModel;
}  // namespace platform

constexpr int kTableRowHeight = 17;

// ---- Delete and duplicate ---------------------------------------------------------------------

// What a table's delegate may answer; a delegate answers a question when it implements the
// matching interface.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
};
class TableActionPerformer {
public:
    virtual ~TableActionPerformer() = default;
    virtual void performAction(ShelfCommand command, QWidget *table) = 0;
};
class TableActionValidator {
public:
    virtual ~TableActionValidator() = default;
    // May retitle the item.
    virtual bool validateAction(ShelfCommand command, QAction *item, QWidget *table) = 0;
};
// The source list's gaps: the rows after which a gap opens, ascending.
class TableSeparatorSource {
public:
    virtual ~TableSeparatorSource() = default;
    virtual std::vector<int> separatorsInTableView(QWidget *table) = 0;
};

// Every table: delete and duplicate go to the delegate when it performs actions (nothing
// otherwise); their menu items are enabled by its validation, disabled without one. Any other
// command is enabled.
void performTableCommand(ShelfCommand command, QWidget *table, TableViewDelegate *delegate);
bool validateTableCommand(ShelfCommand command, QAction *item, QWidget *table, TableViewDelegate *delegate);
// The command an action stands for (its objectName "delete" or "duplicate"), if any.
std::optional<ShelfCommand> tableCommandOf(const QAction *action);

// The table's answers to the "delete:" and "duplicate:" commands of the menus, by the rules above.
class TableCommandTarget : public platform::ActionTarget {
public:
    TableCommandTarget(QWidget *table, std::function<TableViewDelegate *()> delegateOf);
};

// ---- The gradient table -----------------------------------------------------------------------

class OAGradientTableView : public QTableView {
    Q_OBJECT
public:
    explicit OAGradientTableView(QWidget *parent = nullptr);
    ~OAGradientTableView() override;

    void setDelegate(TableViewDelegate *delegate) { m_delegate = delegate; }
    TableViewDelegate *delegate() const { return m_delegate; }

    void setAcceptsFirstMouse(bool accepts) { m_acceptsFirstMouse = accepts; }
    // With the flag set: whether the application is active; else the view's ordinary answer (no).
    bool acceptsFirstMouse() const;

    // The height of every row (the source lists' follows the icon size); kTableRowHeight unless
    // set. The cells centre themselves in it.
    int uniformRowHeight() const { return m_rowHeight; }
    virtual void setUniformRowHeight(int height);

    // The rectangle of row (y down, viewport coordinates with the scroll offset applied), and the
    // row at a point (−1 when none).
    virtual QRectF rectOfRow(int row) const;
    virtual int rowAtPoint(const QPointF &point) const;

    // The window is key and the focus is in the table: the selection is drawn in colour.
    bool drawsActiveSelection() const;
    // The three colours of the selection: base (the top line), gradient start and end.
    struct SelectionColors {
        QColor base, start, end;
    };
    SelectionColors selectionColors() const;
    // Draws the gradient runs of the selected rows meeting clip.
    void highlightSelection(QPainter &p, const QRectF &clip);

    void performCommand(ShelfCommand command) { performTableCommand(command, this, m_delegate); }
    bool validateCommand(ShelfCommand command, QAction *item)
    {
        return validateTableCommand(command, item, this, m_delegate);
    }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    TableViewDelegate *m_delegate = nullptr;
    bool m_acceptsFirstMouse = false;
    int m_rowHeight = kTableRowHeight;
    std::unique_ptr<TableCommandTarget> m_commands;
};

// ---- Rows with gaps -----------------------------------------------------------------------------

class SeparatedTableView : public OAGradientTableView {
    Q_OBJECT
public:
    explicit SeparatedTableView(QWidget *parent = nullptr);

    // The delegate's separators, or none when it does not give them.
    std::vector<int> separators() const;
    // Asks the delegate again and lays the rows out with their gaps.
    void reloadSeparators();

    void setUniformRowHeight(int height) override;
    QRectF rectOfRow(int row) const override;
    int rowAtPoint(const QPointF &point) const override;
    // The rows meeting rect: (first, count), (0, 0) when none.
    std::pair<int, int> rowsInRect(const QRectF &rect) const;
    // The separator lines (y down, unscrolled).
    std::vector<QRectF> separatorLineRects() const;

    QModelIndex indexAt(const QPoint &point) const override;

    void setModel(QAbstractItemModel *model) override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// ---- The source list ----------------------------------------------------------------------------

class LICategoryTableView : public SeparatedTableView {
    Q_OBJECT
public:
    explicit LICategoryTableView(QWidget *parent = nullptr);

    // Renames the row's shelf as a click would (the rename command).
    void beginRename(int row);
    int lastRowEditedByMouseClickingAndNotTabOrReturn() const { return m_lastRowEditedByClick; }

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    int m_lastRowEditedByClick = -1;
};

// ---- The item list ------------------------------------------------------------------------------

class LILinkToAmazonTextFieldCell;

// What the item list asks of its document beyond the shelf's questions.
class ItemListDocument : public TableViewDelegate, public TableActionPerformer, public TableActionValidator {
public:
    virtual ShelfDocument &shelfDocument() = 0;
    virtual std::shared_ptr<platform::ArrayController> itemsSearchingArrayController() = 0;
    void performAction(ShelfCommand command, QWidget *table) override { shelfDocument().performAction(command, table); }
    bool validateAction(ShelfCommand command, QAction *item, QWidget *table) override
    {
        return shelfDocument().validateAction(command, item, table);
    }
};

class LITableView : public QTableView {
    Q_OBJECT
public:
    explicit LITableView(QWidget *parent = nullptr);
    ~LITableView() override;

    void setDocument(ItemListDocument *document) { m_document = document; }
    ItemListDocument *document() const { return m_document; }

    // Copy to other applications; inside the program what any view offers.
    static Qt::DropActions draggingSourceOperationMask(bool local);

    void performCommand(ShelfCommand command) { performTableCommand(command, this, m_document); }
    bool validateCommand(ShelfCommand command, QAction *item)
    {
        return validateTableCommand(command, item, this, m_document);
    }

    // A model over an array controller follows nothing while the list is hidden (the shelf is
    // shown instead) and is brought up to date when the list is shown.
    void setModel(QAbstractItemModel *model) override;
    // Over an array controller's model, a new arrangement (rows taken out or put in, a reorder,
    // a reset) repaints only the rows of the viewport whose row, place or object changed, and
    // those that showed a selection, the current row or the pointer when the model was reset;
    // anything else (a scroll, a resize, another model) repaints the whole viewport as before.
    void doItemsLayout() override;
    void setRootIndex(const QModelIndex &index) override;

    // The row's item of the shown-items controller (null outside).
    std::shared_ptr<LIMedia> itemAtRow(int row) const;
    // The link cell being tracked now: (row, column), else (−1, −1).
    QPoint trackedLinkCell() const { return m_tracked; }
    bool mouseIsInTrackedArrow() const { return m_inArrow; }

    // Hooks (QDrag::exec and QMenu::exec block). The drag owns data.
    virtual void beginDrag(QMimeData *data, const QPixmap &image, const QPoint &hotSpot, Qt::DropActions actions);
    virtual QAction *execMenu(QMenu *menu, const QPoint &globalPos);
    // The source of a drop (event.source(); tests substitute).
    virtual const QObject *dragSourceOf(const QDropEvent &event) const;

protected:
    void keyboardSearch(const QString &search) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // What the viewport shows: each row meeting it, with its band and its object.
    struct ShownRow {
        int row, top, height;
        const void *object;
        bool operator==(const ShownRow &) const = default;
    };
    struct ShownRows {
        bool valid = false;
        QSize viewport;
        int xOffset = 0, yOffset = 0;
        std::vector<ShownRow> rows;
    };
    ShownRows shownRows() const;
    void modelWillReset();
    // The region of the viewport's rows whose looks a reset clears without telling the view.
    QRegion highlightedRows() const;

    LILinkToAmazonTextFieldCell *linkCellFor(int column) const;
    std::shared_ptr<LIMedia> acceptableDrop(const QDropEvent &event) const;
    void updateTrackedArrow(const QPointF &pos);

    ItemListDocument *m_document = nullptr;
    std::unique_ptr<TableCommandTarget> m_commands;
    QPoint m_pressPoint;
    // A left press in a row's first column, which a drag may start from.
    bool m_dragMayStart = false;
    // The drag took the press: its release (when the drag leaves one) changes no selection.
    bool m_dragTookPress = false;
    QPoint m_tracked{-1, -1};
    bool m_inArrow = false;
    // The rows as painted, or as the updates already asked for will paint them.
    ShownRows m_shown;
    // The model changed its rows and the delayed layout has not run yet: a paint meanwhile may
    // show the new rows only in part.
    bool m_layoutPending = false;
    QRegion m_resetDamage;
    bool m_resetDamagesAll = false;
    std::vector<QMetaObject::Connection> m_modelConnections;
};

// ---- Cells --------------------------------------------------------------------------------------

// Single-line text centred vertically, cut at the tail, with the selection colour rules.
class VQVerticallyCenteredTextFieldCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit VQVerticallyCenteredTextFieldCell(QObject *parent = nullptr);

    // (x + 2, y + (h − height) / 2, w − 4, height) with height the lesser of the natural one and h.
    QRectF centeredCellBounds(const QRectF &bounds, const QFont &font) const;
    // The text colour of a cell of the view, highlighted or not.
    QColor textColor(const QWidget *view, bool highlighted) const;
    bool isEditing() const { return m_isEditing; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

protected:
    // The cell's row rectangle: the top 17 px of what the view gives (separated rows are taller).
    static QRectF cellFrame(const QStyleOptionViewItem &option);
    void drawBackground(QPainter *painter, const QStyleOptionViewItem &option) const;
    void drawText(QPainter *painter, const QRectF &frame, const QString &text, const QFont &font,
                  const QColor &color) const;
    virtual void drawInterior(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                              const QRectF &frame) const;

private:
    mutable bool m_isEditing = false;
};

// The source-list label with its count badge at the right.
class VQLabelAndCountTextFieldCell : public VQVerticallyCenteredTextFieldCell {
    Q_OBJECT
public:
    using VQVerticallyCenteredTextFieldCell::VQVerticallyCenteredTextFieldCell;

    struct Badge {
        QRectF rect;  // rintf'ed
        bool oval;    // else the rounded bar
        QRectF textRect;
    };
    // The badge of count in frame; none for 0.
    static std::optional<Badge> badgeFor(unsigned count, const QRectF &frame);
    static QPainterPath badgePath(const Badge &badge);

protected:
    void drawInterior(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                      const QRectF &frame) const override;
};

// The category icon, 2 px further right.
class CatIconCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Text with a clickable arrow at its right end: the arrow sends the cell's action to the row's
// item, with the cell's value when the action takes an argument; a value of several lines opens
// a menu of its lines instead.
class LILinkToAmazonTextFieldCell : public VQVerticallyCenteredTextFieldCell {
    Q_OBJECT
public:
    // The action: the item and, when it takes one, the argument (nil otherwise).
    using Action = std::function<void(const std::shared_ptr<LIMedia> &item, const platform::Value &argument)>;
    LILinkToAmazonTextFieldCell(Action action, bool takesArgument, QObject *parent = nullptr);

    static bool isPresent(const platform::Value &value);
    // Splits bounds into the arrow (at the image's size) and the text.
    void arrowRectAndTextRect(const QRectF &bounds, QRectF *arrow, QRectF *text) const;
    bool takesArgument() const { return m_takesArgument; }
    void perform(const std::shared_ptr<LIMedia> &item, const platform::Value &value) const;

    // While the table tracks this cell's arrow.
    void setTracking(const QModelIndex &index, bool inArrow);

protected:
    void drawInterior(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                      const QRectF &frame) const override;

private:
    Action m_action;
    bool m_takesArgument;
    QPersistentModelIndex m_trackingIndex;
    bool m_mouseIsInArrowRect = false;
};
