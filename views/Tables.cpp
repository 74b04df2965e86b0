/*
 * Lays out, paints and handles input for the list tables, and draws their cells. Gradient tables
 * paint the selection under the cells, so their highlight colour is transparent and the cells
 * leave the background alone; the separated kind keeps its gaps both in the header's section sizes
 * and in its own row arithmetic, which must agree. The item list records the rows it last painted
 * and after a model change redraws only the bands that differ, which depends on its reset, layout
 * and paint handlers running in that order. It also takes arrow clicks and first-column drags
 * before the base view sees them. Menu commands reach the delegate or document through a target
 * owned by the table.
 */
#include "views/Tables.h"

#include "model/LIMedia.h"
#include "model/VQStringForDisplayWithCountAndColors.h"
#include "platform/appkit/ArrayController.h"
#include "platform/appkit/ArrayControllerTableModel.h"
#include "platform/appkit/Drawing.h"
#include "platform/appkit/Images.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/foundation/Exception.h"
#include "views/SteadyScrollBar.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <utility>
#include <cmath>

namespace {

// Half-open, as the platform's point-in-rectangle test.
bool pointInRect(const QPointF &p, const QRectF &r)
{
    // Neighbouring rectangles do not both claim their shared edge: with rows at 0 to 17 and 17 to
    // 34, y = 17 belongs to the second. QRectF::contains would accept it for both.
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

// The platform's alternate selected control colour (the selection blue).
QColor alternateSelectedControlColor()
{
    return QColor(56, 117, 215);
}

QColor headerColor()
{
    return QColor(178, 178, 178);
}

void setUpRows(QTableView *table)
{
    QHeaderView *rows = table->verticalHeader();
    // Lowers the floor the style would set for a section, so low rows can have the height they are
    // given.
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(kTableRowHeight);
    // Fixed stops the user from dragging row heights but still allows resizeSection, which the
    // separated table uses for its gaps.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->hide();
    table->horizontalHeader()->setStretchLastSection(false);
    table->setShowGrid(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(false);
    // Rows are chosen whole, so Tab moving from cell to cell would only walk the rows and keep
    // the focus in the table; Tab goes on to the next view instead.
    table->setTabKeyNavigation(false);
}

// The height a cell centres itself in: its table's rows (without a separator's gap).
double cellRowHeight(const QWidget *view)
{
    // A null view, or one of another kind, fails the cast and gets the common row height.
    if (auto *table = qobject_cast<const OAGradientTableView *>(view))
        return table->uniformRowHeight();
    return kTableRowHeight;
}

platform::Value cellValue(const QModelIndex &index)
{
    // An invalid index, or a model without this role, gives a default-constructed value.
    return index.data(platform::ArrayControllerTableModel::ValueRole).value<platform::Value>();
}

QString cellText(const QModelIndex &index)
{
    return index.data(Qt::DisplayRole).toString();
}

// Also true while a child of the view has the focus, such as an open cell editor. A null view and
// an inactive window both give false.
bool isFirstResponderOfKeyWindow(const QWidget *view)
{
    if (!view || !view->isActiveWindow())
        return false;
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == view || view->isAncestorOf(focus));
}

}  // namespace

// ---- Delete and duplicate ---------------------------------------------------------------------

void performTableCommand(ShelfCommand command, QWidget *table, TableViewDelegate *delegate)
{
    // A delegate takes part by also being a TableActionPerformer. For a null delegate or one
    // without that interface the cast gives null and the command is dropped.
    if (auto *performer = dynamic_cast<TableActionPerformer *>(delegate))
        performer->performAction(command, table);
}

bool validateTableCommand(ShelfCommand command, QAction *item, QWidget *table, TableViewDelegate *delegate)
{
    // Without a validator the command counts as not available.
    if (auto *validator = dynamic_cast<TableActionValidator *>(delegate))
        return validator->validateAction(command, item, table);
    return false;
}

// Matches the action's object name, written without the colon that the target's action names
// carry. A null action or an unknown name gives no command.
std::optional<ShelfCommand> tableCommandOf(const QAction *action)
{
    if (!action)
        return std::nullopt;
    if (action->objectName() == QStringLiteral("delete"))
        return ShelfCommand::Delete;
    if (action->objectName() == QStringLiteral("duplicate"))
        return ShelfCommand::Duplicate;
    return std::nullopt;
}

// Registers both commands with their validation. The delegate is asked for at each call and not
// kept, so one set or replaced after construction is the one used.
TableCommandTarget::TableCommandTarget(QWidget *table, std::function<TableViewDelegate *()> delegateOf)
{
    const auto add = [&](const QString &name, ShelfCommand command) {
        addAction(
            name, [table, delegateOf, command](QObject *) { performTableCommand(command, table, delegateOf()); },
            [table, delegateOf, command](platform::ValidatedItem &item) {
                // A sender that is no QAction arrives at the validator as a null item.
                return validateTableCommand(command, qobject_cast<QAction *>(item.sender()), table, delegateOf());
            });
    };
    add(QStringLiteral("delete:"), ShelfCommand::Delete);
    add(QStringLiteral("duplicate:"), ShelfCommand::Duplicate);
}

// ---- OAGradientTableView ----------------------------------------------------------------------

OAGradientTableView::OAGradientTableView(QWidget *parent) : QTableView(parent)
{
    setUpRows(this);
    // The style's row highlight would cover the runs painted under the cells.
    QPalette pal = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Highlight, Qt::transparent);
    setPalette(pal);
    // The lambda reads m_delegate when a command runs, so the target can be made before any
    // delegate is set.
    m_commands = std::make_unique<TableCommandTarget>(this, [this] { return m_delegate; });
    platform::setActionTarget(this, m_commands.get());
}

// The registration is withdrawn here because m_commands is destroyed after this body, and nothing
// may reach it by then.
OAGradientTableView::~OAGradientTableView()
{
    platform::setActionTarget(this, nullptr);
}

// A height of 0 or less becomes 1, so the row arithmetic that multiplies by it still tells rows
// apart.
void OAGradientTableView::setUniformRowHeight(int height)
{
    m_rowHeight = std::max(1, height);
    verticalHeader()->setDefaultSectionSize(m_rowHeight);
    viewport()->update();
}

// Even with the flag set, the first click counts only while the program itself is the active one.
bool OAGradientTableView::acceptsFirstMouse() const
{
    if (m_acceptsFirstMouse)
        return QApplication::applicationState() == Qt::ApplicationActive;
    return false;
}

// Gives viewport coordinates, so scrolling is already taken off, and the full viewport width
// whatever the columns cover. A row outside the model gives an empty rectangle.
QRectF OAGradientTableView::rectOfRow(int row) const
{
    if (row < 0 || !model() || row >= model()->rowCount(rootIndex()))
        return {};
    return QRectF(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
}

int OAGradientTableView::rowAtPoint(const QPointF &point) const
{
    // floor keeps -0.5 at -1, where a plain cast would turn it into 0 and hit the row at the top.
    return rowAt(int(std::floor(point.y())));
}

bool OAGradientTableView::drawsActiveSelection() const
{
    return isFirstResponderOfKeyWindow(this);
}

// Works in hue, saturation and value. The blue has s 0.74 and v 0.84, so the start becomes paler
// and brighter at 0.62 and 1.0 (capped), the end deeper and darker at 0.86 and 0.80.
OAGradientTableView::SelectionColors OAGradientTableView::selectionColors() const
{
    const QColor base = alternateSelectedControlColor().toRgb();
    float h, s, b, a;
    base.getHsvF(&h, &s, &b, &a);
    SelectionColors c;
    c.base = base;
    c.start = QColor::fromHsvF(h, std::max(0.0f, s - 0.12f), std::min(1.0f, b + 0.3f), a).toRgb();
    // A colour with almost no saturation gets none at all here, so that a grey does not take on a
    // tint from its meaningless hue.
    c.end = QColor::fromHsvF(h, s > 0.04f ? std::min(1.0f, s + 0.12f) : 0.0f, std::max(0.0f, b - 0.045f), a).toRgb();
    // Without the focus the same three steps are turned into greys, which keeps the blend's shape.
    if (!drawsActiveSelection()) {
        c.base = platform::greyOfSameBrightness(c.base);
        c.start = platform::greyOfSameBrightness(c.start);
        c.end = platform::greyOfSameBrightness(c.end);
    }
    return c;
}

// Paints one gradient for each run of neighbouring selected rows instead of one per row. It has to
// run before the cells are painted, as it fills the full width.
void OAGradientTableView::highlightSelection(QPainter &p, const QRectF &clip)
{
    if (!selectionModel() || !model())
        return;
    std::vector<int> rows;
    for (const QItemSelectionRange &range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.push_back(r);
    // The ranges come in no set order and may name a row more than once, while the run search
    // below needs ascending, distinct rows.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty())
        return;
    const SelectionColors colours = selectionColors();
    p.save();
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        // Extends the run while the next row follows directly: rows 2, 3, 4 and 7 give the runs 2
        // to 4 and 7.
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        const QRectF run = rectOfRow(rows[i]).united(rectOfRow(rows[j]));
        i = j + 1;
        // Runs outside the clip are skipped whole. The others are filled in full, because the
        // gradient must span the run and not just its visible part.
        if (!run.intersects(clip))
            continue;
        // The top unit is a line in the base colour and the blend starts below it. A run 1 high
        // consists of that line alone.
        p.fillRect(QRectF(run.x(), run.y(), run.width(), 1), colours.base);
        const QRectF rest(run.x(), run.y() + 1, run.width(), run.height() - 1);
        if (rest.height() <= 0)
            continue;
        QLinearGradient blend(rest.topLeft(), rest.bottomLeft());
        blend.setColorAt(0, colours.start);
        blend.setColorAt(1, colours.end);
        p.fillRect(rest, blend);
    }
    p.restore();
}

void OAGradientTableView::paintEvent(QPaintEvent *event)
{
    {
        // The braces end this painter before the base opens its own on the same viewport; two at
        // once are not allowed.
        QPainter p(viewport());
        highlightSelection(p, event->rect());
    }
    QTableView::paintEvent(event);
}

bool OAGradientTableView::event(QEvent *event)
{
    // Activation alters isActiveWindow, which decides between blue and grey, so the selection must
    // be redrawn although it is the same.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        viewport()->update();
    return QTableView::event(event);
}

void OAGradientTableView::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    // Focus also decides between blue and grey, for all the selected rows and not just the current
    // one.
    viewport()->update();
}

void OAGradientTableView::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void OAGradientTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    // A run's gradient spans all its rows: the whole table is redrawn.
    viewport()->update();
}

// ---- SeparatedTableView -----------------------------------------------------------------------

SeparatedTableView::SeparatedTableView(QWidget *parent) : OAGradientTableView(parent) {}

// The section sizes are the row height plus any gap, so they are worked out again from the new
// height.
void SeparatedTableView::setUniformRowHeight(int height)
{
    OAGradientTableView::setUniformRowHeight(height);
    reloadSeparators();
}

// Each number names a row with a gap below it. The list must be ascending, since the callers
// search it by halving. It is asked for afresh at each call, and a delegate that is no separator
// source gives no gaps.
std::vector<int> SeparatedTableView::separators() const
{
    if (auto *source = dynamic_cast<TableSeparatorSource *>(delegate()))
        return source->separatorsInTableView(const_cast<SeparatedTableView *>(this));
    return {};
}

void SeparatedTableView::setModel(QAbstractItemModel *m)
{
    OAGradientTableView::setModel(m);
    if (m) {
        // Connected after the base has taken the model, so the header has already adjusted its
        // sections when reloadSeparators resizes them.
        connect(m, &QAbstractItemModel::modelReset, this, &SeparatedTableView::reloadSeparators);
        connect(m, &QAbstractItemModel::rowsInserted, this, &SeparatedTableView::reloadSeparators);
        connect(m, &QAbstractItemModel::rowsRemoved, this, &SeparatedTableView::reloadSeparators);
        // A re-sort moves rows without a reset; the gaps follow their rows.
        connect(m, &QAbstractItemModel::layoutChanged, this, &SeparatedTableView::reloadSeparators);
    }
    reloadSeparators();
}

void SeparatedTableView::reloadSeparators()
{
    if (!model())
        return;
    const int rows = model()->rowCount(rootIndex());
    const std::vector<int> gaps = separators();
    // Qt lays rows out by section size: a row followed by a gap is 7 taller, and the gap is
    // then taken away from it by the hit tests and the cells.
    for (int r = 0; r < rows; ++r) {
        // With rows of 17 a row before a gap gets a section of 24, the others 17. Rows that lost
        // their gap are set back as well, because the loop covers them all.
        const bool gap = std::binary_search(gaps.begin(), gaps.end(), r);
        verticalHeader()->resizeSection(r, uniformRowHeight() + (gap ? 7 : 0));
    }
    viewport()->update();
}

// Computes the place from the row height instead of asking the header, so the gap does not count
// as part of the row above it.
QRectF SeparatedTableView::rectOfRow(int row) const
{
    if (row < 0 || !dynamic_cast<TableSeparatorSource *>(delegate()))
        return OAGradientTableView::rectOfRow(row);
    const std::vector<int> gaps = separators();
    // Counts the gaps that lie before this row; its own comes below it and is not included. With
    // gaps after rows 1 and 4 and a height of 17, row 2 starts at 34 + 7 = 41 and row 5 at 85 + 14
    // = 99.
    const auto below = std::lower_bound(gaps.begin(), gaps.end(), row) - gaps.begin();
    const double height = uniformRowHeight();
    // The extra 1 makes a row overlap the next by one unit. rowAtPoint takes the first match, so
    // that unit belongs to the upper row.
    return QRectF(0, double(row) * height + 7.0 * double(below) - verticalOffset(), viewport()->width(), height + 1);
}

// Tests the rows from the top. With rows of 17 and a gap after row 1, that row ends at 35 and row
// 2 starts at 41, so a point at 38 finds no row and gives -1.
int SeparatedTableView::rowAtPoint(const QPointF &point) const
{
    if (!dynamic_cast<TableSeparatorSource *>(delegate()))
        return OAGradientTableView::rowAtPoint(point);
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    for (int r = 0; r < rows; ++r)
        if (pointInRect(point, rectOfRow(r)))
            return r;
    return -1;
}

// Gives the first row touched and the number of rows touched. They follow one another, so the pair
// describes a range; nothing touched gives 0 and 0.
std::pair<int, int> SeparatedTableView::rowsInRect(const QRectF &rect) const
{
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    int first = -1, count = 0;
    for (int r = 0; r < rows; ++r)
        if (rectOfRow(r).intersects(rect)) {
            if (first < 0)
                first = r;
            ++count;
        }
    return {first < 0 ? 0 : first, count};
}

std::vector<QRectF> SeparatedTableView::separatorLineRects() const
{
    std::vector<QRectF> lines;
    const std::vector<int> gaps = separators();
    // For a gap after row 1 and a height of 17 the line lies at 2 * 17 + 3 = 37 and is 2 high,
    // within the gap from 34 to 41. The index i counts the earlier gaps, 7 each. These are content
    // coordinates, without the scroll offset.
    for (std::size_t i = 0; i < gaps.size(); ++i)
        lines.emplace_back(2, double(gaps[i] + 1) * uniformRowHeight() + 7.0 * double(i) + 3, viewport()->width() - 4,
                           2);
    return lines;
}

// Replaces Qt's own lookup, for which the gap is part of the row above. Clicks in a gap therefore
// hit no item.
QModelIndex SeparatedTableView::indexAt(const QPoint &point) const
{
    // Tests the middle of the pixel, so a whole-numbered position does not fall on the edge
    // between two rows.
    const int row = rowAtPoint(QPointF(point) + QPointF(0.5, 0.5));
    const int column = columnAt(point.x());
    if (row < 0 || column < 0 || !model())
        return {};
    return model()->index(row, column, rootIndex());
}

void SeparatedTableView::paintEvent(QPaintEvent *event)
{
    OAGradientTableView::paintEvent(event);
    // The lines come after the cells, or the cells' painting could cover them. The scroll offset
    // is taken off here.
    QPainter p(viewport());
    for (const QRectF &line : separatorLineRects())
        p.fillRect(line.translated(0, -verticalOffset()), headerColor());
}

// ---- LICategoryTableView ----------------------------------------------------------------------

LICategoryTableView::LICategoryTableView(QWidget *parent) : SeparatedTableView(parent)
{
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

// Starts the edit in the second column, or in the only one if there is just one. A row outside the
// model is ignored.
void LICategoryTableView::beginRename(int row)
{
    if (!model() || row < 0 || row >= model()->rowCount(rootIndex()))
        return;
    // As a synthetic double click would: the edit counts as started by the mouse.
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(0, 0), QPointF(0, 0), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The event is what makes edit() note the row; an edit started without one would leave the
    // earlier row noted, and closeEditor would select that.
    edit(model()->index(row, std::min(1, model()->columnCount(rootIndex()) - 1), rootIndex()),
         QAbstractItemView::AllEditTriggers, &click);
}

bool LICategoryTableView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // AllEditTriggers contains every trigger bit, so the event is what tells the cases apart. The
    // row is noted before the base decides whether an editor opens.
    if (event && index.isValid() && (trigger & (DoubleClicked | SelectedClicked | AllEditTriggers))) {
        m_lastRowEditedByClick = index.row();
    }
    return SeparatedTableView::edit(index, trigger, event);
}

void LICategoryTableView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (hint != QAbstractItemDelegate::EditNextItem && hint != QAbstractItemDelegate::EditPreviousItem) {
        SeparatedTableView::closeEditor(editor, hint);
        return;
    }
    // Tab or Return would carry the edit to the next shelf: keep the renamed one selected instead.
    SeparatedTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    // The rename may have shortened the list, so the noted row is checked against the present
    // count.
    if (m_lastRowEditedByClick >= 0 && model() && m_lastRowEditedByClick < model()->rowCount(rootIndex())) {
        const QModelIndex row = model()->index(m_lastRowEditedByClick, 0, rootIndex());
        selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate moves the current index without touching the selection made in the line above.
        selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    }
}

// ---- LITableView ------------------------------------------------------------------------------

LITableView::LITableView(QWidget *parent) : QTableView(parent)
{
    // The view takes ownership of this bar, which saves repaints when a new range leaves the
    // slider where it was.
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, this));
    setUpRows(this);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    viewport()->setAcceptDrops(true);
    // The document is looked up when a command runs, so it may be set after construction.
    m_commands = std::make_unique<TableCommandTarget>(this, [this]() -> TableViewDelegate * { return m_document; });
    platform::setActionTarget(this, m_commands.get());
}

LITableView::~LITableView()
{
    platform::setActionTarget(this, nullptr);
}

// Connects the row comparison to the new model. The rows on record belong to the old one and are
// dropped, so the first layout repaints everything. With a model of another kind nothing is
// connected and the table works as a plain QTableView.
void LITableView::setModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &c : m_modelConnections)
        disconnect(c);
    m_modelConnections.clear();
    m_shown = ShownRows();
    QTableView::setModel(model);
    auto *arrayModel = qobject_cast<platform::ArrayControllerTableModel *>(model);
    if (!arrayModel)
        return;
    arrayModel->deferWhileHidden(this);
    // Marks the time between a model change and the layout that follows, when the screen may still
    // show the old rows.
    const auto pending = [this] { m_layoutPending = true; };
    m_modelConnections = {
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &LITableView::modelWillReset),
        connect(model, &QAbstractItemModel::modelReset, this, pending),
        connect(model, &QAbstractItemModel::rowsInserted, this, pending),
        connect(model, &QAbstractItemModel::rowsRemoved, this, pending),
        connect(model, &QAbstractItemModel::rowsMoved, this, pending),
        connect(model, &QAbstractItemModel::layoutChanged, this, pending),
        // Laid out at once, before the event loop paints anything: a paint of the rows the new
        // selection marks, ahead of the delayed layout, would show them new among the old rows.
        connect(arrayModel, &platform::ArrayControllerTableModel::arrangementPassedOn, this,
                [this] {
                    // A hidden view is left to its delayed layout.
                    if (isVisible())
                        executeDelayedItemsLayout();
                }),
    };
}

// Takes down the rows that cross the viewport, with place, height and item. An invalid record
// means that nothing is known, which differs from a valid one without rows.
LITableView::ShownRows LITableView::shownRows() const
{
    ShownRows shown;
    const auto *arrayModel = qobject_cast<const platform::ArrayControllerTableModel *>(model());
    const QHeaderView *rows = verticalHeader();
    // Rows the view hides or moves break the one-to-one of row and band assumed here.
    if (!arrayModel || rows->sectionsHidden() || rows->sectionsMoved() || rootIndex().isValid())
        return shown;
    shown.valid = true;
    shown.viewport = viewport()->size();
    shown.xOffset = horizontalOffset();
    shown.yOffset = verticalOffset();
    const int count = arrayModel->rowCount();
    // rowAt gives -1 in an empty table; starting at 0 is harmless then, as the count ends the loop
    // at once.
    for (int row = std::max(0, rowAt(0)); row >= 0 && row < count; ++row) {
        // The top is negative for a row partly scrolled out above; it is kept as long as some of
        // it is visible.
        const int top = rowViewportPosition(row);
        if (top >= shown.viewport.height())
            break;
        const int height = rowHeight(row);
        if (top + height > 0)
            shown.rows.push_back({row, top, height, arrayModel->objectAt(row).objectPointer()});
    }
    return shown;
}

// Collects the full-width bands of the visible rows that are selected, current or under the
// pointer, which are drawn differently from a plain row.
QRegion LITableView::highlightedRows() const
{
    QRegion region;
    const QItemSelectionModel *selection = selectionModel();
    const int current = currentIndex().row();
    int hovered = -1;
    // The pointer's row is looked up from the cursor's position, and only while the pointer is
    // over the viewport, as it may be anywhere else on the screen.
    if (viewport()->underMouse())
        hovered = rowAt(viewport()->mapFromGlobal(QCursor::pos()).y());
    const int width = viewport()->width(), height = viewport()->height();
    for (int row = std::max(0, rowAt(0)); row >= 0 && row < model()->rowCount(rootIndex()); ++row) {
        const int top = rowViewportPosition(row);
        if (top >= height)
            break;
        if (row == current || row == hovered || (selection && selection->rowIntersectsSelection(row, rootIndex())))
            region += QRect(0, top, width, rowHeight(row));
    }
    return region;
}

// Has to run before the reset, while selection and current row can still be read. Several resets
// before one layout add up in m_resetDamage.
void LITableView::modelWillReset()
{
    m_layoutPending = true;
    // The reset forgets the selection, the current row and the hovered row silently; the rows
    // that showed them are redrawn even when they keep their item. In the middle of a drag or
    // an edit everything is.
    if (state() != NoState || !selectionModel())
        m_resetDamagesAll = true;
    else
        m_resetDamage += highlightedRows();
}

void LITableView::setRootIndex(const QModelIndex &index)
{
    // A reset sets the same root again, and the base then repaints the whole viewport; here the
    // layout that follows compares the rows instead.
    if (index == rootIndex() && m_shown.valid) {
        // Keeps a paint that comes before the layout from recording rows as if they were up to
        // date.
        m_layoutPending = true;
        scheduleDelayedItemsLayout();
        return;
    }
    QTableView::setRootIndex(index);
}

// Compares the rows on record with those of the new layout and repaints just the difference.
// Without a valid record the base does its full layout, and the record is taken from the result.
void LITableView::doItemsLayout()
{
    m_layoutPending = false;
    if (!m_shown.valid) {
        QTableView::doItemsLayout();
        m_shown = shownRows();
        m_resetDamage = QRegion();
        m_resetDamagesAll = false;
        return;
    }
    // As QTableView's own layout (the geometries, then the row header's offset from the scroll
    // bar), but for its repaint of the whole viewport.
    updateGeometries();
    QHeaderView *rows = verticalHeader();
    const QScrollBar *bar = verticalScrollBar();
    // Scrolling by pixels uses the bar's value as it is. Scrolling by rows makes it a row number,
    // which is turned into a position; at the very end the last row is set against the bottom edge
    // instead.
    if (verticalScrollMode() == ScrollPerPixel)
        rows->setOffset(bar->value());
    else if (bar->maximum() > 0 && bar->value() == bar->maximum())
        rows->setOffsetToLastSection();
    else
        rows->setOffsetToSectionPosition(bar->value());
    if (!rows->updatesEnabled())
        rows->setUpdatesEnabled(true);

    // Taken after the header's offset is set, since the row positions depend on it.
    ShownRows now = shownRows();
    const ShownRows &before = m_shown;
    // If the size or the scroll position changed, the recorded bands no longer match places on the
    // screen, so comparing them would mean nothing.
    if (!now.valid || m_resetDamagesAll || now.viewport != before.viewport || now.xOffset != before.xOffset ||
        now.yOffset != before.yOffset) {
        viewport()->update();
    } else {
        QRegion damage = m_resetDamage;
        const int width = now.viewport.width();
        // Marks the bands of one list that have no equal in the other, and is run both ways. With
        // A, B, C at 0, 17 and 34, removing B marks 17 and 34 from the old list and 17 from the
        // new one; A is not repainted.
        const auto mark = [&](const std::vector<ShownRow> &from, const std::vector<ShownRow> &in) {
            for (const ShownRow &r : from)
                if (std::find(in.begin(), in.end(), r) == in.end())
                    damage += QRect(0, r.top, width, r.height);
        };
        mark(before.rows, now.rows);
        mark(now.rows, before.rows);
        // An empty region is left out, so a change that keeps the visible rows as they are
        // repaints nothing.
        if (!damage.isEmpty())
            viewport()->update(damage);
    }
    // Comes after the comparison, because before refers to m_shown itself.
    m_shown = std::move(now);
    m_resetDamage = QRegion();
    m_resetDamagesAll = false;
}

void LITableView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    // With no layout pending, every row is now as the model has it.
    if (!m_layoutPending)
        m_shown = shownRows();
}

void LITableView::showEvent(QShowEvent *event)
{
    // Hidden, the view may have missed changes (the delayed layout waits while it is hidden).
    m_shown = ShownRows();
    QTableView::showEvent(event);
}

// Within the program the target may copy, move or link; elsewhere it may only copy.
Qt::DropActions LITableView::draggingSourceOperationMask(bool local)
{
    return local ? Qt::CopyAction | Qt::MoveAction | Qt::LinkAction : Qt::DropActions(Qt::CopyAction);
}

// Reads the controller's arranged objects, not the model. If the list is shorter than the row asks
// for, or the entry is no LIMedia, the result is null, so callers must test it.
std::shared_ptr<LIMedia> LITableView::itemAtRow(int row) const
{
    if (!m_document || row < 0)
        return nullptr;
    const auto controller = m_document->itemsSearchingArrayController();
    if (!controller)
        return nullptr;
    const platform::ValueArray &arranged = controller->arrangedObjects();
    if (std::size_t(row) >= arranged.size() || !arranged[std::size_t(row)].isObject())
        return nullptr;
    return std::dynamic_pointer_cast<LIMedia>(arranged[std::size_t(row)].object());
}

void LITableView::keyboardSearch(const QString &)
{
    // Type-to-select is the document's (keyPressEvent).
}

void LITableView::keyPressEvent(QKeyEvent *event)
{
    // The document is asked first. A key it takes does not reach the table, which would otherwise
    // move its current row as well.
    if (m_document && m_document->shelfDocument().wantsKeyDown(*event)) {
        m_document->shelfDocument().keyDown(*event);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// Gives null for a column whose delegate is of another kind, which is how callers recognise a link
// column.
LILinkToAmazonTextFieldCell *LITableView::linkCellFor(int column) const
{
    if (column < 0)
        return nullptr;
    return qobject_cast<LILinkToAmazonTextFieldCell *>(itemDelegateForColumn(column));
}

// Sorts out a press before the base sees it: on a link's arrow it opens a menu or starts tracking
// and leaves the selection alone, elsewhere it selects as usual. A drag is only made possible
// here; mouseMoveEvent starts it.
void LITableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton && columnAt(event->position().toPoint().x()) < 0)
        return;  // outside every column
    m_pressPoint = event->position().toPoint();
    // Rows are dragged by their first column; a press elsewhere selects as usual.
    m_dragMayStart =
        event->button() == Qt::LeftButton && rowAt(m_pressPoint.y()) >= 0 && columnAt(m_pressPoint.x()) == 0;
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        LILinkToAmazonTextFieldCell *cell = index.isValid() ? linkCellFor(index.column()) : nullptr;
        const platform::Value value = cell ? cellValue(index) : platform::Value();
        QRectF arrow, text;
        // The same test decides in drawInterior whether an arrow is drawn, so a cell without one
        // does not react.
        if (cell && LILinkToAmazonTextFieldCell::isPresent(value)) {
            cell->arrowRectAndTextRect(QRectF(visualRect(index)), &arrow, &text);
            if (pointInRect(event->position(), arrow)) {
                // The item is fetched before the menu opens, because the list may change while the
                // menu blocks; the action then still gets the item that was pressed.
                const auto item = itemAtRow(index.row());
                const QStringList lines = value.isString() ? value.string().split(u'\n') : QStringList();
                // A text of several lines offers each line as a choice, so that the action gets
                // one of them. A single line, or an action without an argument, goes on to
                // tracking.
                if (cell->takesArgument() && lines.size() > 1) {
                    QMenu menu;
                    QFont f = QApplication::font();
                    f.setPixelSize(9);
                    menu.setFont(f);
                    for (const QString &line : lines)
                        menu.addAction(line);
                    // A menu closed without a choice gives null, and nothing is performed.
                    if (QAction *chosen = execMenu(&menu, event->globalPosition().toPoint()))
                        cell->perform(item, platform::Value(chosen->text()));
                    return;
                }
                // x holds the row and y the column; x below 0 means that no arrow is tracked.
                m_tracked = QPoint(index.row(), index.column());
                m_inArrow = true;
                cell->setTracking(index, true);
                viewport()->update(visualRect(index));
                return;
            }
        }
    }
    QTableView::mousePressEvent(event);
}

// Follows the pointer during a press on an arrow, as a push button does: leaving the arrow drops
// the highlight, coming back restores it. Repaints only on a crossing.
void LITableView::updateTrackedArrow(const QPointF &pos)
{
    const QModelIndex index = model()->index(m_tracked.x(), m_tracked.y(), rootIndex());
    LILinkToAmazonTextFieldCell *cell = linkCellFor(m_tracked.y());
    if (!cell)
        return;
    QRectF arrow, text;
    cell->arrowRectAndTextRect(QRectF(visualRect(index)), &arrow, &text);
    const bool inside = pointInRect(pos, arrow);
    if (inside != m_inArrow) {
        m_inArrow = inside;
        cell->setTracking(index, inside);
        viewport()->update(visualRect(index));
    }
}

void LITableView::mouseMoveEvent(QMouseEvent *event)
{
    // While an arrow is tracked the base gets no moves, so the press cannot grow into a selection.
    if (m_tracked.x() >= 0) {
        updateTrackedArrow(event->position());
        return;
    }
    // Qt starts drags only from indexes its model flags as draggable; the list's rows start
    // theirs here, from the first column, once the pointer has moved far enough.
    if (m_dragMayStart && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        // Both flags change before startDrag, which may block until the drop. The second tells the
        // release handler that this press has been used up.
        m_dragMayStart = false;
        m_dragTookPress = true;
        startDrag(draggingSourceOperationMask(true));
        return;
    }
    QTableView::mouseMoveEvent(event);
}

// Ends whichever gesture the press began: a drag, whose release is swallowed, an ordinary press,
// which goes to the base, or a tracked arrow.
void LITableView::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragMayStart = false;
    if (std::exchange(m_dragTookPress, false))
        return;
    if (m_tracked.x() < 0) {
        QTableView::mouseReleaseEvent(event);
        return;
    }
    // The position of the release decides, so letting go outside the arrow cancels the action.
    updateTrackedArrow(event->position());
    const QModelIndex index = model()->index(m_tracked.x(), m_tracked.y(), rootIndex());
    LILinkToAmazonTextFieldCell *cell = linkCellFor(m_tracked.y());
    const bool perform = m_inArrow;
    // The tracking state is cleared before the action is performed, so events handled while it
    // runs find no arrow tracked.
    m_tracked = QPoint(-1, -1);
    m_inArrow = false;
    if (cell) {
        cell->setTracking(QModelIndex(), false);
        viewport()->update(visualRect(index));
        if (perform)
            cell->perform(itemAtRow(index.row()), cellValue(index));
    }
}

void LITableView::contextMenuEvent(QContextMenuEvent *event)
{
    if (columnAt(event->pos().x()) < 0) {
        // Accepting keeps the event from going on to the parent widget.
        event->accept();
        return;
    }
    QTableView::contextMenuEvent(event);
}

bool LITableView::viewportEvent(QEvent *event)
{
    // Outside every column a right click does nothing, also when the window shows its own menu
    // through customContextMenuRequested (which bypasses contextMenuEvent).
    if (event->type() == QEvent::ContextMenu) {
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        // Only mouse requests are judged by position. One made from the keyboard has no pointer
        // behind it and is passed on.
        if (menuEvent->reason() == QContextMenuEvent::Mouse && columnAt(menuEvent->pos().x()) < 0) {
            event->accept();
            return true;
        }
    }
    return QTableView::viewportEvent(event);
}

QAction *LITableView::execMenu(QMenu *menu, const QPoint &globalPos)
{
    return menu->exec(globalPos);
}

// Asks the document for the items, their data and their picture, in that order, and gives up when
// there is nothing to drag or the data cannot be written. The actions passed in are not used; they
// come from draggingSourceOperationMask.
void LITableView::startDrag(Qt::DropActions)
{
    if (!m_document)
        return;
    ShelfDocument &doc = m_document->shelfDocument();
    const auto dragged = doc.draggableItemsInSelectedObjects();
    if (dragged.empty())
        return;
    auto *data = new QMimeData;
    platform::Pasteboard pasteboard(data);
    if (!doc.writeItemsToPasteboard(dragged, pasteboard)) {
        // The data still belongs to this method here, as it is handed on only by beginDrag.
        delete data;
        return;
    }
    const QPixmap image = doc.draggingImageForItems(dragged);
    // Centred on the press point.
    beginDrag(data, image, QPoint(image.width() / 2, image.height() / 2),
              draggingSourceOperationMask(true) | draggingSourceOperationMask(false));
}

void LITableView::beginDrag(QMimeData *data, const QPixmap &image, const QPoint &hotSpot, Qt::DropActions actions)
{
    platform::DragHelper helper;
    // A drop in another program can only copy; Qt offers one set to every target.
    helper.drag(this, data, image, actions, hotSpot);
}

const QObject *LITableView::dragSourceOf(const QDropEvent &event) const
{
    // Qt gives null here for a drag that comes from another program.
    return event.source();
}

// Gives null when the drag carries no item that can be found or the object found is no LIMedia;
// the drag handlers below take that as a refusal.
std::shared_ptr<LIMedia> LITableView::acceptableDrop(const QDropEvent &event) const
{
    // Only an item of this process, resolved through the registry of live drags; nothing in the
    // data is ever taken as an address.
    const platform::Pasteboard pasteboard(event.mimeData());
    return std::dynamic_pointer_cast<LIMedia>(pasteboard.pointerObject(dragSourceOf(event)));
}

void LITableView::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptableDrop(*event)) {
        // Set to copy at entry and again at each move, so the pointer shows a copy whatever action
        // was proposed.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QTableView::dragEnterEvent(event);
}

void LITableView::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptableDrop(*event)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QTableView::dragMoveEvent(event);
}

// Unlike entry and move, a drop without an item is not offered to the base, so the model does not
// get to handle it.
void LITableView::dropEvent(QDropEvent *event)
{
    const auto item = acceptableDrop(*event);
    if (!item) {
        event->ignore();
        return;
    }
    // A missing document or one that declines leaves the event ignored, which tells the source
    // that nothing was dropped.
    if (!m_document || !m_document->shelfDocument().performDragOperation(item, *event)) {
        event->ignore();
        return;
    }
    // Reported as a copy whatever was proposed, so a source does not take a move as done and
    // remove its own item.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// ---- VQVerticallyCenteredTextFieldCell --------------------------------------------------------

VQVerticallyCenteredTextFieldCell::VQVerticallyCenteredTextFieldCell(QObject *parent) : QStyledItemDelegate(parent) {}

// Insets the text by 2 on each side and centres one line. A font 14.2 high needs 15 + 2 = 17,
// which in a row of 20 starts at 1.5. In a row lower than that the height is cut to the row's.
QRectF VQVerticallyCenteredTextFieldCell::centeredCellBounds(const QRectF &b, const QFont &font) const
{
    const double natural = std::ceil(QFontMetricsF(font).height()) + 2;
    const double height = std::min(natural, b.height());
    return QRectF(b.x() + 2, b.y() + (b.height() - height) / 2, b.width() - 4, height);
}

// White needs a strong background. A gradient table has one even without the focus, its blend then
// being grey; another table turns pale grey, where black stays readable. During an edit the text
// is black, too.
QColor VQVerticallyCenteredTextFieldCell::textColor(const QWidget *view, bool highlighted) const
{
    if (!highlighted)
        return Qt::black;
    const bool gradient = qobject_cast<const OAGradientTableView *>(view) != nullptr;
    if (!isFirstResponderOfKeyWindow(view) && !gradient)
        return Qt::black;
    if (!m_isEditing)
        return Qt::white;
    return Qt::black;
}

// A row followed by a gap comes with a taller rectangle, say 24 for a row of 17. Cutting it to the
// row height keeps the contents centred in the row and out of the gap.
QRectF VQVerticallyCenteredTextFieldCell::cellFrame(const QStyleOptionViewItem &option)
{
    QRectF r(option.rect);
    r.setHeight(std::min<double>(r.height(), cellRowHeight(option.widget)));
    return r;
}

void VQVerticallyCenteredTextFieldCell::drawBackground(QPainter *painter, const QStyleOptionViewItem &option) const
{
    // A gradient table paints its selection itself, under the cells.
    if (!(option.state & QStyle::State_Selected) || qobject_cast<const OAGradientTableView *>(option.widget))
        return;
    // The two fills go with textColor: white text on the blue, black on the pale grey. Changing
    // one side alone could make selected text unreadable.
    const bool active = isFirstResponderOfKeyWindow(option.widget);
    painter->fillRect(option.rect, active ? alternateSelectedControlColor() : QColor(212, 212, 212));
}

void VQVerticallyCenteredTextFieldCell::drawText(QPainter *painter, const QRectF &frame, const QString &text,
                                                 const QFont &font, const QColor &color) const
{
    const QRectF bounds = centeredCellBounds(frame, font);
    const QFontMetricsF fm(font);
    painter->save();
    painter->setFont(font);
    painter->setPen(color);
    // Shortened with the same font and width it is drawn with, so the ellipsis ends within the
    // cell.
    painter->drawText(bounds, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text, Qt::ElideRight, bounds.width()));
    painter->restore();
}

// The part that the other text cells replace; the background and the cell's frame are already
// settled when it is called.
void VQVerticallyCenteredTextFieldCell::drawInterior(QPainter *painter, const QStyleOptionViewItem &option,
                                                     const QModelIndex &index, const QRectF &frame) const
{
    drawText(painter, frame, cellText(index), option.font,
             textColor(option.widget, option.state & QStyle::State_Selected));
}

// The base's paint is not called, so the style adds no highlight or focus frame of its own.
// initStyleOption is still needed to bring in the model's font and the like.
void VQVerticallyCenteredTextFieldCell::paint(QPainter *painter, const QStyleOptionViewItem &optionIn,
                                              const QModelIndex &index) const
{
    QStyleOptionViewItem option = optionIn;
    initStyleOption(&option, index);
    drawBackground(painter, option);
    drawInterior(painter, option, index, cellFrame(option));
}

QWidget *VQVerticallyCenteredTextFieldCell::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                         const QModelIndex &index) const
{
    // One flag serves the whole delegate, so it affects all the cells drawn by it and not just the
    // edited one. destroyEditor clears it again.
    m_isEditing = true;
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    QPalette pal = editor->palette();
    pal.setColor(QPalette::Text, Qt::black);
    // A gradient table's own highlight is see-through (it paints its rows itself); the editor's
    // selected text needs the usual one, or a name selected for renaming is white on white.
    const QPalette usual = QApplication::palette(editor);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Highlight, usual.color(group, QPalette::Highlight));
        pal.setColor(group, QPalette::HighlightedText, usual.color(group, QPalette::HighlightedText));
    }
    editor->setPalette(pal);
    return editor;
}

void VQVerticallyCenteredTextFieldCell::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                             const QModelIndex &) const
{
    // Puts the editor where the cell draws its text, with the left edge 1 further out.
    // toAlignedRect rounds outwards, so no part of the line is cut.
    editor->setGeometry(centeredCellBounds(cellFrame(option), option.font).adjusted(-1, 0, 0, 0).toAlignedRect());
}

void VQVerticallyCenteredTextFieldCell::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    m_isEditing = false;
    QStyledItemDelegate::destroyEditor(editor, index);
}

// ---- VQLabelAndCountTextFieldCell -------------------------------------------------------------

std::optional<VQLabelAndCountTextFieldCell::Badge> VQLabelAndCountTextFieldCell::badgeFor(unsigned count,
                                                                                          const QRectF &frame)
{
    // A count of zero has no badge, so the label keeps the full width.
    if (count == 0)
        return std::nullopt;
    const QFontMetricsF fm(platform::helveticaFont(9, true));
    const QString text = QString::number(count);
    const float tw = float(fm.horizontalAdvance(text)), th = float(fm.height());
    const float bh = std::rint(th + 4);
    // At least as wide as it is high, so a single digit gets a circle. A text 5 wide and 11 high
    // gives 15 by 15, one 12 wide gives 16 by 15 and so a pill.
    const float bw = std::rint(std::max(tw + 4, th + 4));
    // Placed 3 from the right edge: in a frame of 200 the badge 16 wide starts at 181. Rounding
    // puts its outline on whole units.
    const float bx = std::rint(float(frame.x() + frame.width()) - std::max(tw + 4, th + 4) - 3);
    const float by = std::rint(float(frame.y()) + (float(frame.height()) - (th + 4)) / 2);
    Badge b;
    b.rect = QRectF(bx, by, bw, bh);
    b.oval = bh >= bw;
    b.textRect = QRectF(bx, by + (bh - th) / 2, bw, th);
    return b;
}

// A radius of half the height makes the ends of the wider badge full half circles.
QPainterPath VQLabelAndCountTextFieldCell::badgePath(const Badge &badge)
{
    QPainterPath path;
    if (badge.oval)
        path.addEllipse(badge.rect);
    else
        path.addRoundedRect(badge.rect, badge.rect.height() / 2, badge.rect.height() / 2);
    return path;
}

void VQLabelAndCountTextFieldCell::drawInterior(QPainter *painter, const QStyleOptionViewItem &option,
                                                const QModelIndex &index, const QRectF &frame) const
{
    const platform::Value value = cellValue(index);
    const auto labelled =
        value.isObject() ? std::dynamic_pointer_cast<VQStringForDisplayWithCountAndColors>(value.object()) : nullptr;
    // A plain value, or an object of another class, is drawn as ordinary text.
    if (!labelled) {
        VQVerticallyCenteredTextFieldCell::drawInterior(painter, option, index, frame);
        return;
    }
    QRectF labelFrame = frame;
    const auto badge = labelled->drawsBadge() ? badgeFor(labelled->count(), frame) : std::nullopt;
    if (badge) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(badgePath(*badge), labelled->countBackgroundColor().value_or(Qt::transparent));
        painter->setFont(platform::helveticaFont(9, true));
        painter->setPen(*labelled->countTextColor());
        painter->drawText(badge->textRect, Qt::AlignHCenter | Qt::AlignTop, QString::number(labelled->count()));
        painter->restore();
        // The label loses the badge's width and its margin: 200 - 16 - 3 = 181, just where the
        // badge begins, so a long name is shortened before it.
        labelFrame.setWidth(std::max(0.0, frame.width() - badge->rect.width() - 3));
    }
    drawText(painter, labelFrame, labelled->string(), option.font,
             textColor(option.widget, option.state & QStyle::State_Selected));
}

// ---- CatIconCell ------------------------------------------------------------------------------

void CatIconCell::paint(QPainter *painter, const QStyleOptionViewItem &optionIn, const QModelIndex &index) const
{
    QStyleOptionViewItem option = optionIn;
    initStyleOption(&option, index);
    const QVariant decoration = index.data(Qt::DecorationRole);
    // The model may supply an image or a pixmap; the image is tried first. With neither the cell
    // stays empty.
    QImage image = decoration.value<QImage>();
    if (image.isNull())
        image = decoration.value<QPixmap>().toImage();
    if (image.isNull())
        return;
    QRectF frame(option.rect);
    // Limited to the row itself, so that the picture of a row before a gap is not centred too low.
    frame.setHeight(std::min<double>(frame.height(), cellRowHeight(option.widget)));
    frame.translate(2, 0);
    // Shrinks to fit but does not enlarge: in a frame of 28 by 17 a picture of 32 by 32 becomes 17
    // by 17, while one of 12 by 12 keeps its size.
    const QSizeF size = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatio).boundedTo(image.size());
    const QRectF target(frame.x() + (frame.width() - size.width()) / 2,
                        frame.y() + (frame.height() - size.height()) / 2, size.width(), size.height());
    painter->drawImage(target, image);
}

// ---- LILinkToAmazonTextFieldCell --------------------------------------------------------------

LILinkToAmazonTextFieldCell::LILinkToAmazonTextFieldCell(Action action, bool takesArgument, QObject *parent)
    : VQVerticallyCenteredTextFieldCell(parent), m_action(std::move(action)), m_takesArgument(takesArgument)
{
}

// Nil, null, an empty string and an empty array count as missing. Other values are present, a
// number 0 among them.
bool LILinkToAmazonTextFieldCell::isPresent(const platform::Value &value)
{
    if (value.isNil() || value.isNull())
        return false;
    if (value.isString())
        return !value.string().isEmpty();
    if (value.isArray())
        return !value.array().empty();
    return true;
}

// Cuts a strip for the arrow off the right end. With bounds of 100 by 17 and an arrow of 11 by 11
// the strip is 13 wide, the text gets 87, and the arrow sits at (87, 3). In a cell narrower than
// the strip the text's width is 0. Drawing and hit testing both use this.
void LILinkToAmazonTextFieldCell::arrowRectAndTextRect(const QRectF &bounds, QRectF *arrow, QRectF *text) const
{
    const QImage image = platform::Images::named(QStringLiteral("arrow"));
    const double slice = std::min(bounds.width(), double(image.width() + 2));
    const QRectF sliceRect(bounds.right() - slice, bounds.y(), slice, bounds.height());
    *text = QRectF(bounds.x(), bounds.y(), bounds.width() - slice, bounds.height());
    *arrow = QRectF(std::rint(float(sliceRect.x())),
                    std::rint(float(sliceRect.y() + (sliceRect.height() - image.height()) / 2)), image.width(),
                    image.height());
}

// Without an item or an action nothing happens. An action that takes no argument gets a default
// value in place of the cell's.
void LILinkToAmazonTextFieldCell::perform(const std::shared_ptr<LIMedia> &item, const platform::Value &value) const
{
    if (!item || !m_action)
        return;
    m_action(item, m_takesArgument ? value : platform::Value());
}

// An invalid index ends the tracking whatever the second argument says.
void LILinkToAmazonTextFieldCell::setTracking(const QModelIndex &index, bool inArrow)
{
    m_trackingIndex = index;
    m_mouseIsInArrowRect = index.isValid() && inArrow;
}

void LILinkToAmazonTextFieldCell::drawInterior(QPainter *painter, const QStyleOptionViewItem &option,
                                               const QModelIndex &index, const QRectF &frame) const
{
    // The arrow is left out during an edit and for a missing value, and the text then has the
    // whole frame.
    if (isEditing() || !isPresent(cellValue(index))) {
        VQVerticallyCenteredTextFieldCell::drawInterior(painter, option, index, frame);
        return;
    }
    QRectF arrow, text;
    arrowRectAndTextRect(frame, &arrow, &text);
    // The delegate serves a whole column, so the index is compared to light up the pressed cell's
    // arrow alone.
    const bool over = m_mouseIsInArrowRect && m_trackingIndex == index;
    painter->drawImage(arrow.topLeft(),
                       platform::Images::named(over ? QStringLiteral("arrowover") : QStringLiteral("arrow")));
    // The base centres and shortens the text in what is left, so a long one ends before the arrow.
    VQVerticallyCenteredTextFieldCell::drawInterior(painter, option, index, text);
}
