#pragma once

// Which of the library window's commands may run now, and under which title, as one function
// of the action, the view that sends it and the selection state. The item views' forwarded
// Delete and Duplicate, performing them, and the document's menu validation all ask it.

#include <QString>

#include <optional>

namespace liwindow {

// The sending view, told apart by identity; None for the document's own menu items.
enum class ValidatedView { None, CategoryTable, UserTable, ItemTable, CoverView, Other };

struct ValidationState {
    int selectedItems = 0;
    int selectedCategories = 0;
    int selectedShelves = 0;  // of the selected categories
    int selectedBorrowers = 0;
    bool aSelectedBorrowerHasALoan = false;
    bool isShowingBorrower = false;
    bool isShowingIPodCategory = false;
    bool canInsertNewItemInCurrentCategory = false;
    bool itemsUseListModePreference = false;
    int shownItems = 0;
    int detailTabIndex = 0;
    bool userRequestsEditingDetailView = false;
    bool aSelectedItemHasAValidLoanWithABorrower = false;
    // The shop's display host name for the selected items.
    QString shopName;
};

struct ValidationAnswer {
    bool enabled = false;
    // A new title for a menu item; none keeps it.
    std::optional<QString> title;
    std::optional<bool> checked;
    // The platform's validation decides (the command's own rule, enabled by default).
    bool platformDecides = false;
};

// The rules: at least one shelf selected and only shelves; at least one borrower selected and
// none with a loan; at least one item selected and no iPod entry shown.
bool canDeleteSelectedCategories(const ValidationState &state);
bool canDeleteSelectedUsers(const ValidationState &state);
bool canDeleteSelectedMedia(const ValidationState &state);

// tag: the menu item's tag (the detail tab commands).
ValidationAnswer validate(const QString &action, ValidatedView view, const ValidationState &state, int tag = 0);

}  // namespace liwindow
