/*
 * Turns what the library window's views ask into calls on one LibraryDocument, which the adapter
 * and the mode switch hold by reference and which must therefore outlive them. Delete and
 * Duplicate travel as action strings, and drags go through LIDragAndDrop. The table models fetch
 * the object of a row, test its class and leave the rest to ArrayControllerTableModel.
 * LIModeMatrix changes the mode through the document and reads it back, so its buttons show the
 * document's state and not merely the last click.
 */
#include "shell/LIWindowViews.h"

#include "shell/LibraryDocument.h"
#include "shell/LIDragAndDrop.h"
#include "shell/LIItemListControllers.h"

#include "model/LICategory.h"
#include "model/LIIncomingCategory.h"
#include "model/LILoan.h"
#include "model/LIMedia.h"
#include "model/LIUserCategory.h"
#include "platform/appkit/ActionDispatch.h"
#include "platform/foundation/StringTable.h"
#include "views/MetalChrome.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>

using platform::Value;

namespace {

// These spellings must match the ones the window's validation compares with, or the commands would
// be answered as unknown and disabled.
const QString kDelete = QStringLiteral("delete:");
const QString kDuplicate = QStringLiteral("duplicate:");

QString actionOf(ShelfCommand command)
{
    return command == ShelfCommand::Delete ? kDelete : kDuplicate;
}

}  // namespace

// ---- LIWindowViewsAdapter ---------------------------------------------------------------------

bool LIWindowViewsAdapter::isShowingIPodCategory() const
{
    return m_document.isShowingIPodCategory();
}

bool LIWindowViewsAdapter::isShowingIncomingCategory() const
{
    return m_document.isShowingIncomingCategory();
}

bool LIWindowViewsAdapter::canSelectItemAtIndex(std::size_t index) const
{
    return m_document.canSelectItemAtIndex(index);
}

void LIWindowViewsAdapter::openSelectedMediaInSeparateWindows(QWidget *)
{
    m_document.showDetailsWindowForCurrentlySelectedItem();
}

QMenu *LIWindowViewsAdapter::actionMenu()
{
    return m_document.actionMenu();
}

bool LIWindowViewsAdapter::wantsKeyDown(const QKeyEvent &event) const
{
    return m_document.wantsKeyDown(event);
}

void LIWindowViewsAdapter::keyDown(QKeyEvent &event)
{
    m_document.keyDown(event);
}

void LIWindowViewsAdapter::performAction(ShelfCommand command, QWidget *view)
{
    m_document.performAction(actionOf(command), view);
}

// Without an item only the yes or no matters. With one, the document writes a title into the
// wrapper, and it is copied to the QAction only if it was set, so an answer without a title leaves
// the item's text as it was.
bool LIWindowViewsAdapter::validateAction(ShelfCommand command, QAction *item, QWidget *view)
{
    if (!item)
        return m_document.validateAction(actionOf(command), nullptr, view);
    platform::ValidatedItem validated(item);
    const bool enabled = m_document.validateAction(actionOf(command), &validated, view);
    if (validated.titleWasSet())
        item->setText(validated.title());
    return enabled;
}

std::vector<std::shared_ptr<LIMedia>> LIWindowViewsAdapter::draggableItemsInSelectedObjects()
{
    return LIDragAndDrop::draggableItemsInSelectedObjects(m_document);
}

bool LIWindowViewsAdapter::writeItemsToPasteboard(const std::vector<std::shared_ptr<LIMedia>> &items,
                                                  platform::Pasteboard &pasteboard)
{
    return LIDragAndDrop::writeItemsToPasteboard(items, pasteboard);
}

QPixmap LIWindowViewsAdapter::draggingImageForItems(const std::vector<std::shared_ptr<LIMedia>> &items)
{
    return LIDragAndDrop::draggingImageForItems(items);
}

// The item has already been taken from the drop by the time this runs, so the event itself is not
// used.
bool LIWindowViewsAdapter::performDragOperation(const std::shared_ptr<LIMedia> &item, QDropEvent &)
{
    return LIDragAndDrop::performFoundItemDrop(m_document, item);
}

std::shared_ptr<platform::ArrayController> LIWindowViewsAdapter::itemsSearchingArrayController()
{
    return m_document.itemsSearchingArrayController();
}

std::vector<int> LIWindowViewsAdapter::separatorsInTableView(QWidget *table)
{
    // The same adapter can be asked by several tables; only the category table, recognized by its
    // pointer, has gaps.
    if (!table || table != m_document.categoryTable())
        return {};
    return sourceListSeparators(m_document.categoriesArrayController()->arrangedObjects());
}

// Returns the rows that have a gap after them, in ascending order. For a plain category, an
// incoming category and two shelves in rows 0 to 3, row 1 adds 0, row 2 adds 1 and the loop ends,
// giving {0, 1}. An object that is not a category is passed over but still counts as a row.
std::vector<int> sourceListSeparators(const platform::ValueArray &categories)
{
    std::vector<int> out;
    for (std::size_t row = 0; row < categories.size(); ++row) {
        const auto category = categories[row].objectAs<LICategory>();
        if (!category)
            continue;
        const bool shelf = bool(std::dynamic_pointer_cast<LIUserCategory>(category));
        // Row 0 has no row before it, so it adds nothing; without this test the result would hold
        // -1.
        if (row > 0 && (shelf || std::dynamic_pointer_cast<LIIncomingCategory>(category)))
            out.push_back(int(row) - 1);
        // Only the first shelf is set apart. Going on would put a gap before each further shelf.
        if (shelf)
            break;
    }
    return out;
}

// ---- LIWindowSourceListModel ------------------------------------------------------------------

LIWindowSourceListModel::LIWindowSourceListModel(std::shared_ptr<platform::ArrayController> controller,
                                                 const QString &title, QObject *parent)
    : ArrayControllerTableModel(
          std::move(controller),
          {{QStringLiteral("name"), QString(), nullptr, false}, {QStringLiteral("nameAndCount"), title, nullptr, true}},
          parent)
{
}

// One model serves both categories and borrowers, so each role tests the object for either class.
// Column 0 answers the decoration role alone; column 1 gives plain names for display and editing
// and passes the remaining roles to the base class.
QVariant LIWindowSourceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Value object = objectAt(index.row());
    if (index.column() == 0) {
        if (role != Qt::DecorationRole)
            return {};
        if (auto category = object.objectAs<LICategory>())
            return category->icon();
        if (auto borrower = object.objectAs<LIBorrowingUser>())
            return borrower->image();
        return {};
    }
    // The editor must start from the plain name, as text with a count in it would be saved as part
    // of the shelf's name. Other objects give nothing to edit.
    if (role == Qt::EditRole) {
        if (auto shelf = object.objectAs<LIUserCategory>())
            return shelf->name();
        return {};
    }
    if (role == Qt::DisplayRole) {
        // The plain name: the count is drawn as the badge.
        if (auto category = object.objectAs<LICategory>())
            return category->name();
        if (auto borrower = object.objectAs<LIBorrowingUser>())
            return borrower->name();
    }
    return ArrayControllerTableModel::data(index, role);
}

Qt::ItemFlags LIWindowSourceListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ArrayControllerTableModel::flags(index);
    // The base class makes the whole column editable, so the flag is taken away again for
    // categories that are not shelves and for borrowers. An invalid index has column -1 and stops
    // at the first test, before a row is looked up.
    if (index.column() != 1 || !objectAt(index.row()).objectAs<LIUserCategory>())
        f &= ~Qt::ItemIsEditable;
    return f;
}

// ---- LIWindowItemListModel --------------------------------------------------------------------

QVariant LIWindowItemListModel::data(const QModelIndex &index, int role) const
{
    // ValueRole still passes in column 0, so code that asks for the value behind a cell gets the
    // base class's answer there too.
    if (index.column() == 0 && role != ValueRole)
        return {};
    QVariant shown = ArrayControllerTableModel::data(index, role);
    // An item known only by its code (a scan, a harvested list) shows the code, or its creator,
    // where its title would be, as its cover does: an empty row says nothing.
    if (role == Qt::DisplayRole && size_t(index.column()) < columns().size() &&
        columns()[size_t(index.column())].key == QLatin1String("title") && shown.toString().isEmpty())
        if (const auto item = objectAt(index.row()).objectAs<LIMedia>())
            return item->bestKnownTitle();
    return shown;
}

const std::vector<const platform::Object *> *LIWindowItemListModel::arrangedObjectPointers() const
{
    // Null when the controller is of another class. The pointers are borrowed from the controller
    // and keep no item alive.
    const auto *shown = dynamic_cast<const ItemsSearchingArrayController *>(controller().get());
    return shown ? shown->arrangedObjectPointers() : nullptr;
}

// ---- LIModeMatrix -----------------------------------------------------------------------------

LIModeMatrix::LIModeMatrix(LibraryDocument &document, QWidget *parent) : QWidget(parent), m_document(document)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Builds one button and wires it up. The click handler outlives this constructor, so it
    // captures list by value, while make itself may use references as it runs only here.
    auto make = [&](const QString &symbol, const char *tip, bool list) {
        auto *button = new LISwitchingButton(this);
        button->setText(symbol);
        button->setToolTip(platform::localizedString(QString::fromUtf8(tip)));
        button->setCheckable(true);
        button->setFixedSize(ButtonWidth, 18);
        button->installEventFilter(this);
        // A click on a checkable button flips its check mark before this runs. In list mode, a
        // click on the list button leaves the document alone, but Qt has just unchecked the
        // button; showMode checks it again. setChecked does not emit clicked, so this cannot loop.
        connect(button, &QAbstractButton::clicked, this, [this, list] {
            if (m_document.itemsUseListMode() != list)
                m_document.toggleViewAsCovers();
            showMode(m_document.itemsUseListMode());
        });
        layout->addWidget(button);
        return button;
    };
    m_covers = make(QStringLiteral("\u25A6"), "Show as Covers", false);
    m_list = make(QStringLiteral("\u2261"), "Show as List", true);
    setFixedSize(2 * ButtonWidth, 18);
    // Follows changes made elsewhere, such as by the menu command. Both buttons must exist by now,
    // since showMode uses them without a null test.
    m_mode = platform::observe(document, QStringLiteral("itemsUseListMode"), {},
                               [this](const platform::Change &) { showMode(m_document.itemsUseListMode()); });
    // Sets the first state by hand, so the buttons are right before any change is reported.
    showMode(document.itemsUseListMode());
}

LIModeMatrix::~LIModeMatrix() = default;

void LIModeMatrix::showMode(bool listMode)
{
    m_covers->setChecked(!listMode);
    m_list->setChecked(listMode);
}

// The constructor installs this filter on both buttons. Qt delivers the second press of a double
// click as MouseButtonDblClick; returning true keeps it from the button, which then is not pressed
// and gives no second click on release. This applies only after setIgnoresMultiClick(true).
bool LIModeMatrix::eventFilter(QObject *watched, QEvent *event)
{
    // A double click would flip the view twice.
    if (m_ignoresMultiClick && event->type() == QEvent::MouseButtonDblClick)
        return true;
    return QWidget::eventFilter(watched, event);
}
