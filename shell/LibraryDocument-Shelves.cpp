// The document's shelf, borrower and deletion commands, the item views' Delete and Duplicate,
// and the validation of the document's commands, all through one rule table.

#include "shell/LibraryDocument.h"
#include "shell/LIGearActions.h"

#include "exchange/VQAddressBookAddition.h"

#include "shell/LIWindowParts.h"

#include "details/LIDetailFieldsHoldingView.h"
#include "details/LIDetailsView.h"
#include "lookup/LIMedia-DownloadingAndLookups.h"
#include "model/LICategory.h"
#include "model/LIFixedCategory.h"
#include "model/LILibrary.h"
#include "model/LILibraryFile.h"
#include "model/LILoan.h"
#include "model/LIMedia.h"
#include "model/LIUserCategory.h"
#include "platform/appkit/Presenter.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/StringTable.h"
#include "views/Tables.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

using platform::Value;
using platform::ValueArray;

namespace {

// kCategories and kBorrowers are keys on the library, kItemUUIDs a key on a shelf; edits go
// through MutableArrayProxy or setValueForKey by these names, so they must match the keys those
// objects answer to. kListMode is a user defaults key instead.
const QString kCategories = QStringLiteral("categories");
const QString kBorrowers = QStringLiteral("borrowers");
const QString kItems = QStringLiteral("items");
const QString kItemUUIDs = QStringLiteral("itemUUIDs");
const QString kListMode = QStringLiteral("LIItemsUseListModePreference");

// The dynamic type decides: a LIUserCategory or anything derived from it counts as a shelf, and
// every other category does not.
bool isShelf(const LICategory &category)
{
    return dynamic_cast<const LIUserCategory *>(&category) != nullptr;
}

// Stricter than the test in checkInSelectedMedia, which accepts a valid loan without a borrower.
// The order matters: the loan pointer is tested before it is used.
bool hasValidLoanWithBorrower(const LIMedia &item)
{
    const auto loan = item.loan();
    return loan && loan->isValid() && loan->borrower();
}

}  // namespace

// ---- Validation ---------------------------------------------------------------------------------

liwindow::ValidationState LibraryDocument::validationState() const
{
    // A fresh snapshot on each call, so the rules judge plain values and never touch the document.
    // Whatever is not filled in below keeps the default of the struct.
    liwindow::ValidationState s;
    const auto items = selectedItems();
    s.selectedItems = int(items.size());
    const auto categories = selectedCategories();
    s.selectedCategories = int(categories.size());
    // Shelves are counted in selectedCategories as well: two shelves and one fixed category
    // selected give 3 categories and 2 shelves.
    s.selectedShelves =
        int(std::count_if(categories.begin(), categories.end(), [](const auto &c) { return isShelf(*c); }));
    if (m_users)
        for (const Value &v : m_users->selectedObjects())
            if (auto borrower = v.objectAs<LIBorrowingUser>()) {
                // Selected objects that are not borrowers are left out of the count.
                ++s.selectedBorrowers;
                // One borrower with loans sets the flag for the whole selection. A non-empty loan
                // list is enough; whether those loans are still valid is not asked here.
                s.aSelectedBorrowerHasALoan = s.aSelectedBorrowerHasALoan || !borrower->loans().empty();
            }
    s.isShowingBorrower = m_isShowingBorrower;
    s.isShowingIPodCategory = m_isShowingIPodCategory;
    s.canInsertNewItemInCurrentCategory = canInsertNewItemInCurrentCategory();
    s.itemsUseListModePreference = platform::UserDefaults::standard().boolForKey(kListMode);
    // Counts what the controller currently arranges, not the items of the whole library.
    s.shownItems = m_searching ? int(m_searching->arrangedObjects().size()) : 0;
    if (m_detailsView) {
        // The panes standing in for the details view have no tabs yet.
        try {
            const Value tab = m_detailsView->valueForKey(QStringLiteral("detailTabViewSelectedIndex"));
            // A tab value that is not a number falls back to 0, the same index used when the key
            // is not answered at all.
            s.detailTabIndex = tab.isNumber() ? int(tab.toInt()) : 0;
        } catch (const platform::Exception &) {
            s.detailTabIndex = 0;
        }
        s.userRequestsEditingDetailView = m_detailsView->userRequestsEditingDetailView();
    }
    s.aSelectedItemHasAValidLoanWithABorrower =
        std::any_of(items.begin(), items.end(), [](const auto &item) { return hasValidLoanWithBorrower(*item); });
    // The host name is worked out from the selected items, so it is asked for only when there are
    // some.
    if (!items.empty())
        s.shopName = LIMediaDownloadingAndLookups::displayHostnameForMedia(items);
    return s;
}

// Matches by pointer identity, so a child widget inside one of the tables is not recognised as
// that table and gives Other.
liwindow::ValidatedView LibraryDocument::validatedViewOf(const QWidget *view) const
{
    using liwindow::ValidatedView;
    // Handled first, because a null view would otherwise compare equal to any table or cover view
    // that is itself null.
    if (!view)
        return ValidatedView::Other;
    if (view == categoryTable())
        return ValidatedView::CategoryTable;
    if (view == userTable())
        return ValidatedView::UserTable;
    if (view == itemTable())
        return ValidatedView::ItemTable;
    if (view == coverView())
        return ValidatedView::CoverView;
    return ValidatedView::Other;
}

// Answers for the item views' commands. The item may be null, as when performAction only wants the
// verdict, and its title is changed only if it is a menu item and the rule supplies one.
bool LibraryDocument::validateAction(const QString &action, platform::ValidatedItem *item, QWidget *view)
{
    const liwindow::ValidationAnswer answer = liwindow::validate(action, validatedViewOf(view), validationState());
    if (item && item->isMenuItem() && answer.title)
        item->setTitle(*answer.title);
    return answer.enabled;
}

void LibraryDocument::performAction(const QString &action, QWidget *view)
{
    // The rule is asked again at the moment of execution, since the selection may have changed
    // after the menu or button was last validated.
    if (!validateAction(action, nullptr, view))
        return;
    // Only "delete:" is told apart; any other action that passes the rule is treated as duplicate
    // in the switch below.
    const bool isDelete = action == QLatin1String("delete:");
    switch (validatedViewOf(view)) {
    case liwindow::ValidatedView::CategoryTable:
        isDelete ? deleteSelectedCategories() : duplicateSelectedShelves();
        break;
    case liwindow::ValidatedView::UserTable:
        // Borrowers have no duplicate command, so anything but a delete is ignored here.
        if (isDelete)
            deleteSelectedUsers();
        break;
    case liwindow::ValidatedView::ItemTable:
    case liwindow::ValidatedView::CoverView:
        isDelete ? deleteSelectedMedia() : duplicateSelectedMedia();
        break;
    default:
        break;
    }
}

// Pairs each command name with the code that performs it and a validator that runs whenever an
// item carrying the command is checked. The lambdas capture this, so they are valid only as long
// as the document is.
void LibraryDocument::registerWindowActions()
{
    // Each command answers through the rule table; the command re-checks its own rule too.
    const auto add = [this](const char *name, std::function<void()> perform) {
        // Turned into a QString once and captured by value, because the validator runs long after
        // this call has returned.
        const QString action = QString::fromLatin1(name);
        addAction(
            action, [perform](QObject *) { perform(); },
            [this, action](platform::ValidatedItem &item) {
                // The view is None because these commands act on the document's selection rather
                // than on the view that sent them. The state is rebuilt for each check, so the
                // answer follows the current selection.
                const liwindow::ValidationAnswer answer =
                    liwindow::validate(action, liwindow::ValidatedView::None, validationState(), item.tag());
                // Returns before any title or check mark is applied, leaving the item's appearance
                // as it was.
                if (answer.platformDecides)
                    return true;
                // Title and check mark are optional in the answer; when absent, the item keeps
                // what it has. Items outside menus are not relabelled.
                if (item.isMenuItem() && answer.title)
                    item.setTitle(*answer.title);
                if (item.isMenuItem() && answer.checked)
                    item.setChecked(*answer.checked);
                return answer.enabled;
            });
    };
    add("addNewItem:", [this] { addNewItem(); });
    add("deleteSelectedCategories:", [this] { deleteSelectedCategories(); });
    add("deleteSelectedUsers:", [this] { deleteSelectedUsers(); });
    add("deleteSelectedMedia:", [this] { deleteSelectedMedia(); });
    add("duplicateSelectedMedia:", [this] { duplicateSelectedMedia(); });
    add("duplicateSelectedShelves:", [this] { duplicateSelectedShelves(); });
    add("openSelectedMediaInSeparateWindows:", [this] { LIGearActions::openSelectedMediaInSeparateWindows(*this); });
    add("renameSelectedShelf:", [this] { renameSelectedShelf(); });
    add("toggleViewAsCovers:", [this] { toggleViewAsCovers(); });
    add("printDocument:", [this] { printShowingPrintPanel(true); });
    add("exportText:", [this] { exportText(); });
    add("addNewCategory:", [this] { addNewCategory(); });
    add("addNewUser:", [this] { addNewUser(); });
    // The gear menu offers it only for lent items; the Item menu's entry is enabled the same way.
    addAction(
        QStringLiteral("checkInSelectedMedia:"), [this](QObject *) { checkInSelectedMedia(); },
        [this](platform::ValidatedItem &) {
            // Decided here without the rule table: one selected item with a valid loan is enough,
            // matching checkInSelectedMedia, which skips the others. With nothing selected any_of
            // gives false and the command is disabled.
            const auto items = selectedItems();
            return std::any_of(items.begin(), items.end(), [](const auto &m) {
                const auto loan = m->loan();
                return loan && loan->isValid();
            });
        });
    add("editSelectedMedium:", [this] {
        // The user's request flips, whatever the shown tab makes of it.
        if (m_detailsView)
            m_detailsView->setUserRequestsEditingDetailView(!m_detailsView->userRequestsEditingDetailView());
    });
    add("showSelectedMediumBorrowerShelf:", [this] { showSelectedMediumBorrowerShelf(); });
    // The item commands of the action and loan menus, under the same rules (and shop titles).
    add("showSelectedMediumBorrowerVCard:", [this] { LIGearActions::showSelectedMediumBorrowerCard(*this); });
    add("emailSelectedMedia:", [this] { LIGearActions::emailSelectedMedia(*this); });
    add("selectAllMedia:", [this] { LIGearActions::selectAllMedia(*this); });
    add("reloadDetailsFromAmazonForSelectedMedia:", [this] { LIGearActions::reloadDetailsForSelectedMedia(*this); });
    add("viewSelectedMediaOnAmazon:", [this] { LIGearActions::viewSelectedMediaInShop(*this); });
    add("buySelectedMediaOnAmazon:", [this] { LIGearActions::buySelectedMediaInShop(*this); });
    add("sellSelectedMediaOnAmazon:", [this] { LIGearActions::sellSelectedMediaInShop(*this); });
    add("viewOtherEditionsOfSelectedMediaOnAmazon:",
        [this] { LIGearActions::viewOtherEditionsOfSelectedMedia(*this); });
    // The tab commands carry their tag.
    addAction(
        QStringLiteral("takeDetailTabIndexFromSenderTag:"),
        [this](QObject *sender) { takeDetailTabIndexFromSenderTag(platform::tag(sender)); },
        [this](platform::ValidatedItem &item) {
            // One action name serves several tabs, so the item's tag is passed along for the rule
            // to tell them apart, and the same tag from the sender picks the tab when the command
            // runs.
            const liwindow::ValidationAnswer answer =
                liwindow::validate(QStringLiteral("takeDetailTabIndexFromSenderTag:"), liwindow::ValidatedView::None,
                                   validationState(), item.tag());
            if (item.isMenuItem() && answer.title)
                item.setTitle(*answer.title);
            if (item.isMenuItem() && answer.checked)
                item.setChecked(*answer.checked);
            return answer.enabled;
        });
    addAction(QStringLiteral("terminate:"), [](QObject *) {
        // The closing path after the event loop closes the document, which saves the library.
        if (QCoreApplication::instance())
            QCoreApplication::quit();
    });
}

// ---- Shelves ------------------------------------------------------------------------------------

bool LibraryDocument::_canDeleteSelectedCategories() const
{
    return liwindow::canDeleteSelectedCategories(validationState());
}

// Creates a shelf, optionally already holding the given items, selects it and starts renaming it.
// The steps depend on each other: the shelf gets its items before it joins the library, and it
// must be the only selection before renameSelectedShelf, which works on the selection alone.
void LibraryDocument::addNewCategory(std::vector<platform::Uuid> itemUUIDs)
{
    if (!m_library)
        return;
    auto shelf = LICategory::create<LIUserCategory>(nullptr);
    shelf->takeItemUUIDs(std::move(itemUUIDs));
    platform::MutableArrayProxy(*m_library, kCategories).append(Value(shelf));
    m_categories->setSelectedObjects({Value(shelf)});
    renameSelectedShelf();
}

void LibraryDocument::deleteSelectedCategories()
{
    // Checked here as well as in the validator, because the method can be called without passing
    // through a menu.
    if (!m_library || !_canDeleteSelectedCategories())
        return;
    const auto selected = selectedCategories();
    platform::IndexSet indexes;
    const auto &all = m_library->categories();
    // Turns the selection into positions in the library's own order, whatever order the selection
    // has. With categories A, B, C, D and a selection of D and B, the set holds 1 and 3.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (std::find(selected.begin(), selected.end(), all[i]) != selected.end())
            indexes.add(i);
    // Leaves before a group is opened, so that no empty, named undo step is recorded.
    if (indexes.isEmpty())
        return;
    platform::UndoManager &undo = undoManager();
    // The removal and its name belong to one group, so a single undo brings all the removed
    // shelves back. The group must be closed on the same path that opened it.
    undo.beginUndoGrouping();
    platform::MutableArrayProxy(*m_library, kCategories).remove(indexes);
    // A count of 1 gives the singular name, 2 or more the plural.
    undo.setActionName(platform::localizedString(indexes.count() < 2 ? QStringLiteral("Delete Shelf")
                                                                     : QStringLiteral("Delete Shelves")));
    undo.endUndoGrouping();
}

// Needs exactly one selected category, and it must be a shelf; otherwise the call does nothing.
void LibraryDocument::renameSelectedShelf()
{
    const auto categories = selectedCategories();
    if (categories.size() != 1 || !isShelf(*categories.front()))
        return;
    auto *table = qobject_cast<LICategoryTableView *>(categoryTable());
    // The controller's selection index is used directly as the table row, so the table must show
    // the categories in the controller's order.
    const size_t row = m_categories->selectionIndex();
    if (table && row != platform::ArrayController::NotFound)
        table->beginRename(int(row));
}

void LibraryDocument::duplicateSelectedShelves()
{
    if (!m_library)
        return;
    // Categories that are not shelves are passed over, so a mixed selection duplicates just its
    // shelves. Each copy goes to the end of the library's categories.
    for (const auto &category : selectedCategories())
        if (auto shelf = std::dynamic_pointer_cast<LIUserCategory>(category))
            platform::MutableArrayProxy(*m_library, kCategories).append(Value(shelf->copy()));
}

// ---- Borrowers ----------------------------------------------------------------------------------

bool LibraryDocument::_canDeleteSelectedUsers() const
{
    return liwindow::canDeleteSelectedUsers(validationState());
}

namespace {

// The borrower sheets report to the document that showed them last, while it lives.
class BorrowerSheetDelegate : public VQAddressBookAdditionDelegate {
public:
    // Held weakly, so a sheet left open does not keep a closed document alive.
    std::weak_ptr<platform::Object> document;
    void addressBookAdditionDidAdd(VQAddressBookAddition &addition) override
    {
        auto *target = dynamic_cast<LibraryDocument *>(document.lock().get());
        if (target && addition.newRecord())
            target->addressBookAdditionDidAdd(*addition.newRecord());
    }
};

}  // namespace

void LibraryDocument::addNewUser()
{
    // Static because the shared addition keeps only a pointer to the delegate, which has to
    // outlive this call. All documents use this one object, and each call points it at the
    // document asking now.
    static BorrowerSheetDelegate delegate;
    delegate.document = weak_from_this();
    VQAddressBookAddition &addition = VQAddressBookAddition::sharedAddition();
    addition.setDelegate(&delegate);
    addition.displaySelectPersonSheetOnWindow(documentWindow());
}

void LibraryDocument::addressBookAdditionDidAdd(const platform::Person &newRecord)
{
    addBorrowerWithABRecord(newRecord);
}

void LibraryDocument::addBorrowerWithABRecord(const platform::Person &record)
{
    _addBorrowerWithABRecord(record, true);
}

void LibraryDocument::addBorrowersWithABRecords(const std::vector<platform::Person> &records)
{
    // Adds without sorting and sorts once at the end, instead of once per record. The reverse
    // order has effects: _addBorrower drops an ID that is already present, so of two records
    // giving the same ID the later one in the list is kept, and new borrowers with equal names end
    // up in reverse list order.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        _addBorrowerWithABRecord(*it, false);
    _resortBorrowers();
}

void LibraryDocument::addBorrowerWithAddressBookUniqueID(const QString &uniqueID)
{
    _addBorrowerWithAddressBookUniqueID(uniqueID, true);
}

void LibraryDocument::addBorrowersWithAddressBookUniqueIDs(const QStringList &uniqueIDs)
{
    // Works backwards and sorts once, with the same consequences as in addBorrowersWithABRecords.
    for (auto it = uniqueIDs.rbegin(); it != uniqueIDs.rend(); ++it)
        _addBorrowerWithAddressBookUniqueID(*it, false);
    _resortBorrowers();
}

void LibraryDocument::addBorrower(const std::shared_ptr<LIBorrowingUser> &borrower)
{
    _addBorrower(borrower, true);
}

void LibraryDocument::_addBorrowerWithABRecord(const platform::Person &record, bool resortArray)
{
    if (m_library)
        _addBorrower(LIBorrowingUser::initWithABRecord(record, m_library.get()), resortArray);
}

void LibraryDocument::_addBorrowerWithAddressBookUniqueID(const QString &uniqueID, bool resortArray)
{
    // An empty ID is refused here, since the duplicate check in _addBorrower compares IDs only and
    // would accept the first empty one.
    if (!m_library || uniqueID.isEmpty())
        return;
    LILibraryFileBorrower record;
    // Only the person's ID is set; the other fields of the record keep their defaults when the
    // borrower is built from it.
    record.personUniqueID = uniqueID;
    _addBorrower(LIBorrowingUser::initWithFileRecord(record, m_library.get()), resortArray);
}

void LibraryDocument::_addBorrower(const std::shared_ptr<LIBorrowingUser> &borrower, bool resortArray)
{
    if (!m_library || !borrower)
        return;
    // Unique IDs stay unique in the library: the borrower already there wins and the new object is
    // dropped without notice.
    for (const auto &existing : m_library->borrowers())
        if (existing->uniqueID() == borrower->uniqueID())
            return;
    // Appended first and sorted afterwards, because _resortBorrowers reads the library's own list.
    // Callers that pass false must call it themselves once they are done.
    platform::MutableArrayProxy(*m_library, kBorrowers).append(Value(borrower));
    if (resortArray)
        _resortBorrowers();
}

// Brings the library's borrowers into name order by overwriting positions, without removing or
// adding any.
void LibraryDocument::_resortBorrowers()
{
    if (!m_library)
        return;
    const auto current = m_library->borrowers();
    auto sorted = current;
    // Stable, so borrowers whose names compare equal keep their order and a list already in order
    // causes no replacements.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a->compareName(*b) < 0; });
    platform::MutableArrayProxy proxy(*m_library, kBorrowers);
    // Writes only the positions that differ. From A, C, B, position 0 is left alone, position 1
    // becomes B and position 2 becomes C. Between those two writes the list holds B twice and C
    // not at all, so the loop must run to its end.
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (m_library->borrowers()[i] != sorted[i])
            proxy.replace(i, Value(sorted[i]));
}

void LibraryDocument::deleteSelectedUsers()
{
    if (!_canDeleteSelectedUsers())
        return;
    // Leaves the removal to the controller, whose selection is the one the rule has just judged.
    m_users->remove();
}

// ---- Items --------------------------------------------------------------------------------------

bool LibraryDocument::canDeleteSelectedMedia() const
{
    return liwindow::canDeleteSelectedMedia(validationState());
}

// What Delete means depends on what is selected on the left: with a borrower shown it checks the
// items in, with only shelves it takes the items off them, and with a fixed category that holds an
// item it deletes that item from the library.
void LibraryDocument::deleteSelectedMedia()
{
    if (!m_library || !canDeleteSelectedMedia())
        return;
    // In a borrower's list the items themselves stay in the library; only their loans end.
    if (m_isShowingBorrower) {
        checkInSelectedMedia();
        return;
    }
    const auto items = selectedItems();
    const auto categories = selectedCategories();
    std::vector<std::shared_ptr<LIMedia>> doomed;
    for (const auto &item : items) {
        bool marked = false;
        for (const auto &category : categories) {
            // A single selected fixed category containing the item is enough to doom it, so the
            // search stops once marked is set. The shelf step below still runs for the remaining
            // categories.
            if (!marked && dynamic_cast<const LIFixedCategory *>(category.get())) {
                const auto &members = category->items();
                marked = std::find(members.begin(), members.end(), item) != members.end();
            }
            // Off every selected shelf: on a shelf alone, Delete only takes items off it.
            if (auto shelf = std::dynamic_pointer_cast<LIUserCategory>(category)) {
                platform::MutableArrayProxy proxy(*shelf, kItemUUIDs);
                const auto &uuids = shelf->itemUUIDs();
                // Runs from the end so that a removal does not shift the positions still to be
                // visited, and repeated entries go too: taking x out of x, y, x removes positions
                // 2 and 0 and leaves y. The test comes before the decrement, so the unsigned index
                // stops correctly at 0 and an empty list is skipped.
                for (std::size_t i = uuids.size(); i-- > 0;)
                    if (uuids[i] == item->identifier())
                        proxy.removeAt(i);
            }
        }
        // Only collected here, so the categories' items are not changed by a library deletion
        // while later items are still being looked up in them.
        if (marked)
            doomed.push_back(item);
    }
    // Shelves that are not selected lose the deleted items when they next refresh, and an undo
    // does not put them back there.
    m_library->removeObjectsFromItemsInArray(doomed);
}

// Ends each valid loan in the selection and skips items that are not lent. A borrower is not
// required. deleteSelectedMedia uses this too when a borrower is shown.
void LibraryDocument::checkInSelectedMedia()
{
    for (const auto &item : selectedItems())
        if (const auto loan = item->loan(); loan && loan->isValid())
            loan->invalidate();
}

void LibraryDocument::showSelectedMediumBorrowerShelf()
{
    // Goes to the first selected item that is validly lent to a borrower and ignores the rest; if
    // there is none, the selection stays as it is.
    for (const auto &item : selectedItems()) {
        if (!hasValidLoanWithBorrower(*item))
            continue;
        // The borrower is selected before the item, because changing the borrower can change the
        // shown items in which the item is then selected.
        m_users->setSelectedObjects({Value(item->loan()->borrower())});
        m_searching->setSelectedObjects({Value(item)});
        return;
    }
}

void LibraryDocument::duplicateSelectedMedia()
{
    if (!m_library)
        return;
    const auto items = selectedItems();
    const auto categories = selectedCategories();
    // One selected category that accepts new items is enough for the whole command; with no
    // category selected any_of gives false and nothing is copied.
    const bool accepts =
        std::any_of(categories.begin(), categories.end(), [](const auto &c) { return c->canInsertNewItems(); });
    if (!accepts || items.empty())
        return;
    // In one step each for the library and every shelf: added one by one, each copy had every
    // collection and the shown items sorted again (a minute for a thousand copies).
    std::vector<std::shared_ptr<LIMedia>> copies;
    copies.reserve(items.size());
    for (const auto &item : items)
        copies.push_back(item->copy());
    // The copies join the library before any shelf refers to them, since a shelf holds only their
    // identifiers.
    m_library->addItemsFromArray(copies);
    for (const auto &category : categories) {
        if (auto shelf = std::dynamic_pointer_cast<LIUserCategory>(category)) {
            // Extends a copy of the shelf's list and assigns it once: a shelf of 10 entries given
            // 3 copies changes a single time, to 13 entries. The shelf's existing order is kept
            // and the copies follow at the end.
            ValueArray uuids = shelf->itemUUIDsArray();
            for (const auto &copy : copies)
                uuids.emplace_back(copy->identifier());
            shelf->setValueForKey(Value(std::move(uuids)), kItemUUIDs);
        } else {
            // Categories other than shelves have no identifier list to set here, so they are
            // handed the copies one at a time.
            for (const auto &copy : copies)
                category->addMedium(copy);
        }
    }
    // The name follows the number of items, not of shelves: one item copied onto three shelves is
    // still "Duplicate Item".
    undoManager().setActionName(platform::localizedString(items.size() < 2 ? QStringLiteral("Duplicate Item")
                                                                           : QStringLiteral("Duplicate Items")));
}
