/*
 * Decides from a snapshot of the selection whether a command is enabled, and which title and check
 * mark its menu item gets. validate sends an action without a view to forMenu and one from a view
 * to forView, and both lean on the three canDelete rules, so a menu item and a table's Delete key
 * get the same verdict. The functions change nothing in the state; the titles they return are
 * already localized.
 */
#include "shell/LIWindowValidation.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/StringTable.h"

#include <QSet>

namespace liwindow {

namespace {

QString tr(const char *text)
{
    return platform::localizedString(QString::fromUtf8(text));
}

// The singular title below two selected objects.
QString counted(int count, const char *one, const char *many)
{
    // Zero takes the singular too, so a disabled item with nothing selected reads "Delete Item"
    // rather than "Delete Items".
    return tr(count < 2 ? one : many);
}

// Without a title the answer leaves it unset, which tells the caller to keep the item's present
// text.
ValidationAnswer answer(bool enabled, std::optional<QString> title = std::nullopt)
{
    ValidationAnswer a;
    a.enabled = enabled;
    a.title = std::move(title);
    return a;
}

// Views forward only Delete and Duplicate; another action is refused before the view is looked at.
// The title is worked out even when the answer is disabled, so a greyed item still names what it
// would act on.
ValidationAnswer forView(const QString &action, ValidatedView view, const ValidationState &s)
{
    const bool isDelete = action == QLatin1String("delete:");
    const bool isDuplicate = action == QLatin1String("duplicate:");
    if (!isDelete && !isDuplicate)
        return answer(false);
    switch (view) {
    case ValidatedView::CategoryTable:
        // Duplicating shelves follows the rule for deleting them: the selection must hold shelves
        // and nothing else.
        return isDelete
            ? answer(canDeleteSelectedCategories(s), counted(s.selectedCategories, "Delete Shelf", "Delete Shelves"))
            : answer(canDeleteSelectedCategories(s),
                     counted(s.selectedCategories, "Duplicate Shelf", "Duplicate Shelves"));
    case ValidatedView::UserTable:
        return isDelete
            ? answer(canDeleteSelectedUsers(s), counted(s.selectedBorrowers, "Delete Borrower", "Delete Borrowers"))
            : answer(false, tr("Duplicate"));
    case ValidatedView::ItemTable:
    case ValidatedView::CoverView:
        // Duplicating needs a selected category besides the delete rule, so it is disabled while
        // only a borrower is selected.
        if (isDuplicate)
            return answer(canDeleteSelectedMedia(s) && s.selectedCategories > 0,
                          counted(s.selectedItems, "Duplicate Item", "Duplicate Items"));
        // The order of these tests picks the meaning of Delete: a borrower's items are checked in,
        // items of a single shelf are removed from it, and others are deleted. Three items with
        // one shelf selected give "Remove Items from Shelf"; with two shelves selected they give
        // "Delete Items".
        if (s.selectedBorrowers > 0)
            return answer(canDeleteSelectedMedia(s), counted(s.selectedItems, "Check In Item", "Check In Items"));
        if (s.selectedCategories == 1 && s.selectedShelves == 1)
            return answer(canDeleteSelectedMedia(s),
                          counted(s.selectedItems, "Remove Item from Shelf", "Remove Items from Shelf"));
        return answer(canDeleteSelectedMedia(s), counted(s.selectedItems, "Delete Item", "Delete Items"));
    case ValidatedView::None:
    case ValidatedView::Other:
        break;
    }
    return answer(false);
}

ValidationAnswer forMenu(const QString &action, const ValidationState &s, int tag)
{
    static const QSet<QString> needsAnItem = {
        QStringLiteral("duplicateSelectedMedia:"),
        QStringLiteral("emailSelectedMedia:"),
        QStringLiteral("reloadDetailsFromAmazonForSelectedMedia:"),
        QStringLiteral("viewSelectedMediaOnAmazon:"),
        QStringLiteral("buySelectedMediaOnAmazon:"),
        QStringLiteral("sellSelectedMediaOnAmazon:"),
        QStringLiteral("viewOtherEditionsOfSelectedMediaOnAmazon:"),
        QStringLiteral("openSelectedMediaInSeparateWindows:"),
    };
    // Looked up only for actions in needsAnItem, so a new entry here has no effect unless its
    // action is in that set as well.
    static const QHash<QString, const char *> shopTitles = {
        {QStringLiteral("reloadDetailsFromAmazonForSelectedMedia:"), "Reload Details from %@"},
        {QStringLiteral("viewSelectedMediaOnAmazon:"), "View on %@"},
        {QStringLiteral("viewOtherEditionsOfSelectedMediaOnAmazon:"), "View Other Formats on %@"},
        {QStringLiteral("buySelectedMediaOnAmazon:"), "Buy on %@"},
        {QStringLiteral("sellSelectedMediaOnAmazon:"), "Sell on %@"},
    };
    if (action == QLatin1String("deleteSelectedCategories:"))
        return answer(canDeleteSelectedCategories(s));
    if (action == QLatin1String("deleteSelectedUsers:"))
        return answer(canDeleteSelectedUsers(s));
    if (action == QLatin1String("deleteSelectedMedia:"))
        return answer(canDeleteSelectedMedia(s));
    if (action == QLatin1String("addNewItem:"))
        return answer(s.canInsertNewItemInCurrentCategory);
    if (needsAnItem.contains(action)) {
        ValidationAnswer a = answer(s.selectedItems > 0);
        if (const auto it = shopTitles.constFind(action); it != shopTitles.constEnd())
            // Outside text is never a format: the shop's name fills the one placeholder.
            a.title = platform::format(tr(*it), {platform::Value(s.shopName)});
        return a;
    }
    // The title names the mode the command switches to, not the one in use.
    if (action == QLatin1String("toggleViewAsCovers:"))
        return answer(true, tr(s.itemsUseListModePreference ? "Show as Covers" : "Show as List"));
    // The tag serves twice: as text it is the key of the tab's title in the tabIndexToTitle table,
    // and as a number it is compared with the current tab for the check mark. With one item
    // selected and detailTabIndex 1, the item tagged 1 is enabled and checked, the one tagged 2
    // enabled and unchecked. An index above 2 disables them all.
    if (action == QLatin1String("takeDetailTabIndexFromSenderTag:")) {
        ValidationAnswer a = answer(s.selectedItems > 0 && s.detailTabIndex <= 2,
                                    platform::localizedString(QString::number(tag), QStringLiteral("tabIndexToTitle")));
        a.checked = tag == s.detailTabIndex;
        return a;
    }
    if (action == QLatin1String("editSelectedMedium:")) {
        ValidationAnswer a = answer(s.selectedItems > 0, counted(s.selectedItems, "Edit Item", "Edit Items"));
        a.checked = s.userRequestsEditingDetailView;
        return a;
    }
    // Both counts must be 1: the first excludes a multiple selection, the second a category that
    // is not a shelf.
    if (action == QLatin1String("renameSelectedShelf:"))
        return answer(s.selectedCategories == 1 && s.selectedShelves == 1);
    // It skips every selected category that is not a shelf: with none, it would do nothing.
    if (action == QLatin1String("duplicateSelectedShelves:"))
        return answer(s.selectedShelves > 0);
    if (action == QLatin1String("showSelectedMediumBorrowerVCard:"))
        return answer(s.aSelectedItemHasAValidLoanWithABorrower);
    if (action == QLatin1String("showSelectedMediumBorrowerShelf:"))
        return answer(!s.isShowingBorrower && s.aSelectedItemHasAValidLoanWithABorrower);
    // These depend on the items shown, so they work with nothing selected.
    if (action == QLatin1String("printDocument:") || action == QLatin1String("exportText:"))
        return answer(s.shownItems > 0);
    // An action unknown here is not refused but handed on to the platform's own validation.
    ValidationAnswer a = answer(true);
    a.platformDecides = true;
    return a;
}

}  // namespace

bool canDeleteSelectedCategories(const ValidationState &s)
{
    // selectedShelves counts within the selected categories, so equal counts mean that all of them
    // are shelves. Three categories with two shelves among them fail.
    return s.selectedCategories > 0 && s.selectedShelves == s.selectedCategories;
}

bool canDeleteSelectedUsers(const ValidationState &s)
{
    return s.selectedBorrowers > 0 && !s.aSelectedBorrowerHasALoan;
}

bool canDeleteSelectedMedia(const ValidationState &s)
{
    return s.selectedItems > 0 && !s.isShowingIPodCategory;
}

ValidationAnswer validate(const QString &action, ValidatedView view, const ValidationState &state, int tag)
{
    if (view == ValidatedView::None)
        return forMenu(action, state, tag);
    return forView(action, view, state);
}

}  // namespace liwindow
