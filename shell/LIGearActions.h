#pragma once

// The action menu (the gear button of the library window and the shelf's context menu) and the
// loan menu of the detail pane, both rebuilt from the selection each time they open, and the
// commands they offer: checking in, recommending by e-mail, separate windows, fresh lookups,
// editing, duplicating, shop pages, new and duplicated shelves, clearing failed lookups and the
// borrower of an item. Every command works on a copy of the selection taken when it starts.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class LibraryDocument;
class LIMedia;
class QMenu;
class QWidget;

namespace LIGearActions {

// What the action menu is made from.
struct MenuState {
    enum class Category { None, Shelf, RecentImports, Fixed, Other };

    int selectedItems = 0;
    bool firstItemHasValidLoan = false;  // one item: its loan exists and is valid
    bool anyItemHasValidLoan = false;    // several items
    bool showingBorrower = false;
    int selectedCategories = 0;
    Category onlyCategory = Category::None;  // the kind of the one selected category
    bool everyCategoryIsShelf = false;       // several categories, all shelves
    int selectedBorrowers = 0;
    bool borrowersMayBeDeleted = false;
    QString shopHostname;  // "%@" of the shop titles
};

// One row of a menu: a title and its action; a separator has neither, a row without action is
// shown disabled.
struct MenuEntry {
    QString title;
    QString action;
    bool isSeparator() const { return title.isEmpty() && action.isEmpty(); }
    bool operator==(const MenuEntry &) const = default;
};

std::vector<MenuEntry> actionMenuEntries(const MenuState &state);
MenuState menuStateForDocument(LibraryDocument &document);

// A new menu (owned by the caller) whose items go along the responder chain to the document.
QMenu *actionMenu(LibraryDocument &document, QWidget *parent = nullptr);
// Refills menu with the loan menu of the first selected item.
void updateLoanActionMenu(LibraryDocument &document, QMenu *menu);
std::vector<MenuEntry> loanMenuEntries(LibraryDocument &document);

// Adds the commands to the document's actions through its own registration.
using ActionAdder = std::function<void(const QString &action, std::function<void()> perform)>;
void registerActions(LibraryDocument &document, const ActionAdder &addAction);

// ---- the commands (those the document answers itself, such as check in, duplicate and
// rename, are its own) ----
void checkInAllMedia(LibraryDocument &document);
void emailSelectedMedia(LibraryDocument &document);
void openSelectedMediaInSeparateWindows(LibraryDocument &document);
void reloadDetailsForSelectedMedia(LibraryDocument &document);
void viewSelectedMediaInShop(LibraryDocument &document);
void buySelectedMediaInShop(LibraryDocument &document);
void sellSelectedMediaInShop(LibraryDocument &document);
void viewOtherEditionsOfSelectedMedia(LibraryDocument &document);
void makeNewShelfFromSelectedMedia(LibraryDocument &document);
void selectAllMedia(LibraryDocument &document);
void removeAllErrors(LibraryDocument &document);
void showSelectedMediumBorrowerCard(LibraryDocument &document);

// ---- the recommendation ----
struct Recommendation {
    QString subject;
    QString body;
    QString imagePath;  // the large cover in the private temporary folder; empty without one
};
// The subject and body from their templates, every placeholder filled in one pass (a title
// holding "$BuyLink$" stays as typed); writes the cover file.
Recommendation recommendationForMedium(LIMedia &item);
// The desktop's mail client through xdg-email with the cover attached, else a mailto: link.
// No shell and no script: every value is one argument.
bool emailMedium(LIMedia &item);
// How long the mail client is given to fail before its composer counts as open.
inline constexpr double ComposerAnswerSeconds = 3.0;
// The mail client program (tests point it at a fake); empty: /usr/bin/xdg-email when present.
void setMailClientPath(const QString &path);

}  // namespace LIGearActions
