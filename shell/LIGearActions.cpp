/*
 * Builds the action and loan menus from the document's selection and carries out the commands
 * behind their rows. menuStateForDocument() reduces the document to a plain MenuState,
 * actionMenuEntries() turns that into rows without touching the document, and actionMenu() makes
 * Qt commands of them. Rows and commands meet only through action strings, which registerActions()
 * binds to functions here. Commands that open something for each item first count what they would
 * open and ask when it is too many. The mail command builds a Recommendation, then tries a mail
 * program before a mailto link.
 */
#include "shell/LIGearActions.h"

#include "shell/LIBugReport.h"
#include "shell/LIDocumentHooks.h"
#include "shell/LibraryDocument.h"

#include "lookup/LIMedia-DownloadingAndLookups.h"
#include "model/LICategory.h"
#include "model/LIFixedCategory.h"
#include "model/LIIncomingCategory.h"
#include "model/LILibrary.h"
#include "model/LILoan.h"
#include "model/LIMedia.h"
#include "model/LIUserCategory.h"
#include "platform/appkit/ActionDispatch.h"
#include "platform/appkit/Presenter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UndoManager.h"
#include "platform/services/AddressBook.h"
#include "platform/services/MailDelivery.h"
#include "platform/services/Workspace.h"

#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <QWidget>

#include <algorithm>

using platform::Value;
using platform::ValueArray;

namespace LIGearActions {

namespace {

QString tr(const char *text)
{
    return platform::localizedString(QString::fromUtf8(text));
}

// The ellipsis is added after the lookup, so the string table's key is the text without it.
QString withEllipsis(const char *text)
{
    return tr(text) + QChar(0x2026);
}

// The host goes in after the lookup, so one translation serves every shop: "Buy on %@" with host
// "shop.example" gives "Buy on shop.example".
QString shopTitle(const char *text, const QString &host)
{
    QString title = tr(text);
    title.replace(QStringLiteral("%@"), host);
    return title;
}

MenuEntry entry(const QString &title, const char *action)
{
    return {title, QString::fromLatin1(action)};
}

// Both strings are empty, which is exactly what isSeparator() tests.
const MenuEntry separator{};

// Checks the pointer before the loan, because an item may have none. Callers rely on a true answer
// to dereference item.loan() without a test of their own.
bool hasValidLoan(const LIMedia &item)
{
    const std::shared_ptr<LILoan> loan = item.loan();
    return loan && loan->isValid();
}

bool hasTitle(const LIMedia &item)
{
    return !item.valueForKey(QStringLiteral("title")).toString().isEmpty();
}

QString mailClientPathSetting;

// Past this many, a command that opens one window, page or message per selected item asks
// first: Select All and then a shop page would otherwise start a browser page for every item.
constexpr std::size_t kOpeningsWithoutAsking = 10;

// title: a format with one %@ for the count.
bool mayOpenEach(std::size_t count, const char *title)
{
    // Ten openings pass without a question and eleven ask. Zero passes too, so a caller with
    // nothing to open stays silent and its loop simply does nothing.
    if (count <= kOpeningsWithoutAsking)
        return true;
    platform::Alert alert;
    alert.title = tr(title).replace(QStringLiteral("%@"), QString::number(count));
    alert.message = tr("One opens for each selected item.");
    alert.buttons = {tr("Open All"), tr("Cancel")};
    // Button 0 is "Open All"; any other answer makes the caller stop before it has opened
    // anything.
    return platform::Presenter::current().runAlert(alert).button == 0;
}

}  // namespace

// --- The menus --------------------------------------------------------------------------------

std::vector<MenuEntry> actionMenuEntries(const MenuState &s)
{
    // The selection is looked at in a fixed order: items first, then categories, then borrowers.
    // Selected items hide the rows of a shelf selected with them, and borrowers count only when
    // neither items nor categories are selected. With nothing selected the list stays empty.
    std::vector<MenuEntry> out;
    auto shop = [&](bool) {
        const QString &host = s.shopHostname;
        out.push_back(entry(shopTitle("View on %@", host), "viewSelectedMediaOnAmazon:"));
        out.push_back(entry(shopTitle("Buy on %@", host), "buySelectedMediaOnAmazon:"));
        out.push_back(entry(shopTitle("Sell on %@", host), "sellSelectedMediaOnAmazon:"));
        out.push_back(entry(shopTitle("View Other Formats on %@", host), "viewOtherEditionsOfSelectedMediaOnAmazon:"));
    };
    if (s.selectedItems == 1) {
        // A single item is judged by its own loan; the branch for several items uses
        // anyItemHasValidLoan instead.
        if (s.firstItemHasValidLoan) {
            out.push_back(entry(tr("Check In"), "checkInSelectedMedia:"));
            out.push_back(separator);
        }
        out.push_back(entry(withEllipsis("E-mail to a Friend"), "emailSelectedMedia:"));
        out.push_back(entry(tr("Open in Separate Window"), "openSelectedMediaInSeparateWindows:"));
        out.push_back(
            entry(shopTitle("Reload Details from %@", s.shopHostname), "reloadDetailsFromAmazonForSelectedMedia:"));
        out.push_back(separator);
        // While a borrower's items are shown, the rows that edit, delete or duplicate are left
        // out, together with their separator.
        if (!s.showingBorrower) {
            out.push_back(entry(tr("Edit Item"), "editSelectedMedium:"));
            out.push_back(entry(tr("Delete Item"), "deleteSelectedMedia:"));
            out.push_back(entry(tr("Duplicate Item"), "duplicateSelectedMedia:"));
            out.push_back(separator);
        }
        shop(true);
        return out;
    }
    if (s.selectedItems > 1) {
        out.push_back(entry(tr("New Shelf from Selection"), "makeNewShelfFromSelectedMedia:"));
        out.push_back(separator);
        // One lent item in the selection is enough to offer the row.
        if (s.anyItemHasValidLoan) {
            out.push_back(entry(tr("Check In"), "checkInSelectedMedia:"));
            out.push_back(separator);
        }
        out.push_back(entry(withEllipsis("E-mail to a Friend"), "emailSelectedMedia:"));
        out.push_back(entry(tr("Open in Separate Windows"), "openSelectedMediaInSeparateWindows:"));
        out.push_back(
            entry(shopTitle("Reload Details from %@", s.shopHostname), "reloadDetailsFromAmazonForSelectedMedia:"));
        out.push_back(separator);
        if (!s.showingBorrower) {
            out.push_back(entry(tr("Delete Items"), "deleteSelectedMedia:"));
            out.push_back(entry(tr("Duplicate Items"), "duplicateSelectedMedia:"));
            out.push_back(separator);
        }
        shop(false);
        return out;
    }
    if (s.selectedCategories == 0) {
        if (s.selectedBorrowers == 0)
            return out;
        // The separator belongs to the deletion row, so the menu does not start with a line when
        // deletion is not allowed.
        if (s.borrowersMayBeDeleted) {
            out.push_back(entry(s.selectedBorrowers == 1 ? tr("Delete Borrower") : tr("Delete Borrowers"),
                                "deleteSelectedUsers:"));
            out.push_back(separator);
        }
        out.push_back(entry(tr("Check In All"), "checkInAllMedia:"));
        out.push_back(entry(tr("Select All"), "selectAllMedia:"));
        return out;
    }
    if (s.selectedCategories == 1) {
        // Adds only the rows special to the kind of category; each case then falls out to the
        // common rows below the switch. Fixed adds no separator, so "Add Item" and "Select All"
        // stand in one group.
        switch (s.onlyCategory) {
        case MenuState::Category::Shelf:
            out.push_back(entry(tr("Rename Shelf"), "renameSelectedShelf:"));
            out.push_back(entry(tr("Delete Shelf"), "deleteSelectedCategories:"));
            out.push_back(entry(tr("Duplicate Shelf"), "duplicateSelectedShelves:"));
            out.push_back(separator);
            break;
        case MenuState::Category::RecentImports:
            out.push_back(entry(tr("Clear All Errors"), "removeAllErrors:"));
            out.push_back(separator);
            break;
        case MenuState::Category::Fixed:
            out.push_back(entry(tr("Add Item"), "addNewItem:"));
            break;
        case MenuState::Category::Other:
        case MenuState::Category::None:
            break;
        }
    } else if (s.everyCategoryIsShelf) {
        // Reached with two or more categories. A selection that mixes shelves with other kinds
        // skips this and gets just the common rows.
        out.push_back(entry(tr("Delete Shelves"), "deleteSelectedCategories:"));
        out.push_back(entry(tr("Duplicate Shelves"), "duplicateSelectedShelves:"));
        out.push_back(separator);
    }
    // Common to every category selection, whatever its kind or number.
    out.push_back(entry(tr("Select All"), "selectAllMedia:"));
    out.push_back(separator);
    out.push_back(entry(withEllipsis("Import from File"), "importText:"));
    out.push_back(entry(withEllipsis("Import from Other Applications"), "importFromOtherApplications:"));
    return out;
}

MenuState menuStateForDocument(LibraryDocument &document)
{
    MenuState s;
    const auto items = document.selectedItems();
    s.selectedItems = int(items.size());
    // The empty test must come first, because front() of an empty list is undefined.
    s.firstItemHasValidLoan = !items.empty() && hasValidLoan(*items.front());
    s.anyItemHasValidLoan = std::any_of(items.begin(), items.end(), [](const auto &i) { return hasValidLoan(*i); });
    s.showingBorrower = document.isShowingBorrower();
    const auto categories = document.selectedCategories();
    s.selectedCategories = int(categories.size());
    if (categories.size() == 1) {
        const auto &c = categories.front();
        // The first cast that succeeds decides the kind, so the order matters if one of these
        // classes derives from another. A category that matches none becomes Other, which gets
        // only the common rows.
        if (std::dynamic_pointer_cast<LIUserCategory>(c))
            s.onlyCategory = MenuState::Category::Shelf;
        else if (std::dynamic_pointer_cast<LIIncomingCategory>(c))
            s.onlyCategory = MenuState::Category::RecentImports;
        else if (std::dynamic_pointer_cast<LIFixedCategory>(c))
            s.onlyCategory = MenuState::Category::Fixed;
        else
            s.onlyCategory = MenuState::Category::Other;
    }
    // all_of answers true for an empty range, so without the first test a document with no
    // selected category would count as all shelves.
    s.everyCategoryIsShelf = !categories.empty() &&
        std::all_of(categories.begin(), categories.end(),
                    [](const auto &c) { return std::dynamic_pointer_cast<LIUserCategory>(c) != nullptr; });
    // Without a users controller the count keeps its default of 0 and no borrower rows appear.
    if (document.usersArrayController())
        s.selectedBorrowers = int(document.usersArrayController()->selectedObjects().size());
    if (s.selectedBorrowers > 0) {
        // The borrowers table's own validation of a deletion decides.
        platform::ValidatedItem probe;
        // The table is found by its object name; renaming the widget would leave a null pointer
        // here, as a document without a window does.
        QWidget *borrowersTable = document.documentWindow()
            ? document.documentWindow()->findChild<QWidget *>(QStringLiteral("userTable"))
            : nullptr;
        s.borrowersMayBeDeleted = document.validateAction(QStringLiteral("delete:"), &probe, borrowersTable);
    }
    // Asked for only with selected items. The host stays empty otherwise, which does no harm
    // because shop titles are made only in the two item branches of actionMenuEntries().
    if (!items.empty())
        s.shopHostname = LIMediaDownloadingAndLookups::displayHostnameForMedia(items);
    return s;
}

QMenu *actionMenu(LibraryDocument &document, QWidget *parent)
{
    // Each call makes a new menu whose rows show the selection of this moment; a later change of
    // selection does not alter them. With a parent, Qt also deletes the menu along with that
    // parent.
    auto *menu = new QMenu(parent);
    platform::Dispatcher &dispatcher = platform::Dispatcher::shared();
    for (const MenuEntry &e : actionMenuEntries(menuStateForDocument(document))) {
        if (e.isSeparator())
            menu->addSeparator();
        else
            menu->addAction(dispatcher.makeCommand(e.title, e.action, {}, menu));
    }
    return menu;
}

std::vector<MenuEntry> loanMenuEntries(LibraryDocument &document)
{
    std::vector<MenuEntry> out;
    const auto items = document.selectedItems();
    if (items.empty())
        return out;
    // An item without a loan has no borrower to name; its first row is left empty.
    QString name;
    // The name stays empty when either the loan or its borrower is missing.
    if (const std::shared_ptr<LILoan> loan = items.front()->loan())
        if (const auto borrower = loan->borrower())
            name = borrower->name();
    // A single space replaces an empty name: with an empty title and no action the row would
    // satisfy isSeparator() and be drawn as a line instead of a label.
    out.push_back({name.isEmpty() ? QStringLiteral(" ") : name, QString()});
    out.push_back(entry(tr("Open in Address Book"), "showSelectedMediumBorrowerVCard:"));
    out.push_back(separator);
    out.push_back(entry(tr("Check In"), "checkInSelectedMedia:"));
    // Left out when the borrower's items are already on display.
    if (!document.isShowingBorrower())
        out.push_back(entry(tr("View Checkout Card"), "showSelectedMediumBorrowerShelf:"));
    return out;
}

void updateLoanActionMenu(LibraryDocument &document, QMenu *menu)
{
    if (!menu)
        return;
    // Removes the rows of the last opening, which would otherwise pile up. With nothing selected
    // the menu then stays empty.
    menu->clear();
    platform::Dispatcher &dispatcher = platform::Dispatcher::shared();
    for (const MenuEntry &e : loanMenuEntries(document)) {
        // This test has to precede the one for an empty action, since a separator has an empty
        // action as well.
        if (e.isSeparator()) {
            menu->addSeparator();
        } else if (e.action.isEmpty()) {
            // The borrower's name is a label, not a command, so it does not go through the
            // dispatcher.
            QAction *label = menu->addAction(e.title);
            label->setEnabled(false);
        } else {
            menu->addAction(dispatcher.makeCommand(e.title, e.action, {}, menu));
        }
    }
}

// --- Commands on items -------------------------------------------------------------------------

void checkInAllMedia(LibraryDocument &document)
{
    // Gathers the items on display, not the selected ones. They are collected before any loan is
    // invalidated, so the second loop does not walk the controller's own list while its items
    // change.
    std::vector<std::shared_ptr<LIMedia>> shown;
    for (const Value &v : document.itemsSearchingArrayController()->arrangedObjects())
        if (auto item = v.objectAs<LIMedia>())
            shown.push_back(std::move(item));
    for (const auto &item : shown)
        if (hasValidLoan(*item))
            item->loan()->invalidate();
}

void emailSelectedMedia(LibraryDocument &document)
{
    const auto items = document.selectedItems();
    // Counts only titled items, so that the number in the question equals the messages to be
    // written. Twelve selected items of which three have no title count as nine and raise no
    // question.
    if (!mayOpenEach(std::size_t(std::count_if(items.begin(), items.end(), [](const auto &i) { return hasTitle(*i); })),
                     "Write %@ messages?"))
        return;
    for (const auto &item : items) {
        // Depends on the order of the two tests: an item without a title is passed over before
        // emailMedium() runs, and a message that was taken goes on to the next item. Only a
        // failure reaches the alert.
        if (!hasTitle(*item) || emailMedium(*item))
            continue;
        // Said once, not once per item: without a mail program every other one fails alike.
        platform::Alert alert;
        alert.title = tr("The recommendation could not be written.");
        alert.message = tr("No mail program on this computer took it.");
        platform::Presenter::current().runAlert(alert);
        return;
    }
}

void openSelectedMediaInSeparateWindows(LibraryDocument &document)
{
    const auto items = document.selectedItems();
    // The count uses the same isDraggable() test as the loop below; both must change together or
    // the question names a wrong number.
    if (!mayOpenEach(
            std::size_t(std::count_if(items.begin(), items.end(), [](const auto &i) { return i->isDraggable(); })),
            "Open %@ windows?"))
        return;
    for (const auto &item : items)
        if (item->isDraggable())
            document.showDetailsWindowForItem(item);
}

void reloadDetailsForSelectedMedia(LibraryDocument &document)
{
    const auto items = document.selectedItems();
    if (items.empty())
        return;
    for (const auto &item : items)
        LIMediaDownloadingAndLookups::downloadNewDetailsUsingBestMethod(*item);
    // Undo is set once for the whole list, after the lookups have been requested. Without a
    // library or an undo manager the lookups still go ahead, only without undo.
    if (LILibrary *library = document.library())
        if (platform::UndoManager *undo = library->undoManager())
            LIMediaDownloadingAndLookups::setUndoActionForLookupOfItems(items, undo);
}

namespace {

// Shared by the four shop commands: asks at most once, then calls f for each selected item that
// has a title. Refusing the question means f is not called at all.
template <class F>
void eachTitledSelected(LibraryDocument &document, F f)
{
    const auto items = document.selectedItems();
    if (!mayOpenEach(std::size_t(std::count_if(items.begin(), items.end(), [](const auto &i) { return hasTitle(*i); })),
                     "Open %@ shop pages?"))
        return;
    for (const auto &item : items)
        if (hasTitle(*item))
            f(*item);
}

QString asinOf(const LIMedia &item)
{
    return item.valueForKey(QStringLiteral("asin")).toString();
}

}  // namespace

void viewSelectedMediaInShop(LibraryDocument &document)
{
    eachTitledSelected(document, [](LIMedia &item) { LIMediaDownloadingAndLookups::viewOnAmazon(item); });
}

void buySelectedMediaInShop(LibraryDocument &document)
{
    eachTitledSelected(document, [](LIMedia &item) { LIMediaDownloadingAndLookups::buyOnAmazon(item); });
}

void sellSelectedMediaInShop(LibraryDocument &document)
{
    eachTitledSelected(document, [](LIMedia &item) {
        // An item for which no server is found is passed over silently, and the rest still open.
        if (const auto *server = LIMediaDownloadingAndLookups::preferredMediaServerClass(item))
            platform::Workspace::openSafely(server->urlToListItemForSaleOnAmazonWithASIN(asinOf(item)));
    });
}

void viewOtherEditionsOfSelectedMedia(LibraryDocument &document)
{
    eachTitledSelected(document, [](LIMedia &item) {
        if (const auto *server = LIMediaDownloadingAndLookups::preferredMediaServerClass(item))
            platform::Workspace::openSafely(server->urlToViewOtherEditionsOnAmazonWithASIN(asinOf(item)));
    });
}

void makeNewShelfFromSelectedMedia(LibraryDocument &document)
{
    const auto items = document.selectedItems();
    // An empty selection must stop here, or the command would go on to ask for a shelf with no
    // items.
    if (items.empty())
        return;
    std::vector<platform::Uuid> uuids;
    for (const auto &item : items)
        uuids.push_back(item->identifier());
    document.addNewCategory(std::move(uuids));
}

void selectAllMedia(LibraryDocument &document)
{
    // Selects what the search currently shows, so items filtered out stay unselected.
    const auto &controller = document.itemsSearchingArrayController();
    controller->setSelectedObjects(controller->arrangedObjects());
}

// --- Commands on shelves -----------------------------------------------------------------------

void removeAllErrors(LibraryDocument &document)
{
    const auto &categoryItems = document.categoryItemsArrayController();
    const ValueArray &shownValues = document.itemsSearchingArrayController()->arrangedObjects();
    // Holds the addresses of the items on display, so membership is by identity and not by equal
    // content. It is filled completely before the first removal, which may change the displayed
    // list.
    QSet<const platform::Object *> shown;
    for (const Value &v : shownValues)
        if (auto o = v.objectAs<platform::Object>())
            shown.insert(o.get());
    // A copy, because removeObject() below changes the controller that the list comes from.
    // Walking the controller's own list would risk invalid iterators.
    const ValueArray candidates = categoryItems->arrangedObjects();
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        auto item = it->objectAs<LIMedia>();
        // All three tests must hold. An item hidden by the search keeps its place even when its
        // state is 30, so the command clears no more than the user can see.
        if (item && shown.contains(item.get()) && item->state() == 30)
            categoryItems->removeObject(*it);
    }
}

// --- Borrowers ----------------------------------------------------------------------------------

void showSelectedMediumBorrowerCard(LibraryDocument &document)
{
    // The first lent item whose borrower is still a person of the contacts.
    for (const auto &item : document.selectedItems()) {
        // Also guards the next use of item->loan(), which is dereferenced without a check.
        if (!hasValidLoan(*item))
            continue;
        const auto borrower = item->loan()->borrower();
        if (!borrower)
            continue;
        const std::optional<platform::Person> person = borrower->record();
        // The card file is looked up by this identifier, so a person without one is treated like a
        // missing person and the next item is tried.
        if (!person || person->uniqueID.isEmpty())
            continue;
        // The card is opened by the desktop's contacts program, from the file it was read from.
        const QString card = platform::AddressBook::shared().cardFileOfPerson(person->uniqueID);
        // A path that is empty, gone or a folder is logged instead of being handed to the desktop.
        if (!card.isEmpty() && QFileInfo(card).isFile())
            platform::Workspace::openSafely(QUrl::fromLocalFile(card));
        else
            platform::log(QStringLiteral("The card of %@ is not a file of the contacts folder"),
                          {Value(borrower->name())});
        // Ends the search at the first person found, whether or not the card could be opened;
        // later items are not tried.
        return;
    }
}

// --- The recommendation -------------------------------------------------------------------------

namespace {

// Replaces each placeholder in one pass over the template, so that text put in is never
// searched again.
QString substitute(const QString &text, const std::vector<std::pair<QString, QString>> &values,
                   Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    QString out;
    qsizetype i = 0;
    // The index i runs over the template only, and inserted values go straight to out. With "a
    // $Kind$" and the value "book", two characters are copied, the key matches at i = 2, "book" is
    // appended and i becomes 8, the end of the text.
    while (i < text.size()) {
        bool replaced = false;
        for (const auto &[key, value] : values) {
            // Keys are tried in the order given and the first match wins, so a key that begins
            // with another key would have to be listed before it.
            if (QStringView(text).sliced(i).startsWith(key, cs)) {
                out += value;
                // Keys must not be empty: an empty key matches everywhere, would leave i where it
                // is and the loop would not end.
                i += key.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

}  // namespace

Recommendation recommendationForMedium(LIMedia &item)
{
    Recommendation r;
    const QString kind = item.classObject().humanReadableSubclassName();
    // The subject begins with the kind, so it gets a capital first letter, while the body uses the
    // kind unchanged in mid-sentence. The empty test protects the access to the first character.
    QString upperKind = kind;
    if (!upperKind.isEmpty())
        upperKind[0] = upperKind[0].toUpper();
    // Letter case is ignored here, so a translated subject that spells the placeholder
    // "$upperkind$" is filled as well. The body below is matched exactly.
    r.subject =
        substitute(tr("$UpperKind$ Recommendation"), {{QStringLiteral("$UpperKind$"), upperKind}}, Qt::CaseInsensitive);
    const QString asin = asinOf(item);
    QString link;
    // Without an asin or a server the link stays empty, and the body then ends in "<>".
    if (!asin.isEmpty())
        if (const auto *server = LIMediaDownloadingAndLookups::preferredMediaServerClass(item))
            link = server->urlToViewItemOnAmazonWithASIN(asin).toString();
    // The two sentences are looked up separately but joined before the substitution, so a
    // translation may use any of the three placeholders in either sentence.
    const QString body = tr("Hey there, check out the $Kind$ \"$Title$\"! I think you would really love it.") +
        QStringLiteral("\n\n") + tr("You can get some more details about it here: <$BuyLink$>");
    r.body = substitute(body,
                        {{QStringLiteral("$Kind$"), kind},
                         {QStringLiteral("$Title$"), item.valueForKey(QStringLiteral("title")).toString()},
                         {QStringLiteral("$BuyLink$"), link}});

    const Value cover = item.fancyCoverImageDataLarge();
    const QByteArray data = cover.data();
    const QString folder = platform::paths::privateTemporaryFolder();
    // The cover is optional: no image data or no private folder leaves imagePath empty, and the
    // subject and body are returned all the same.
    if (!data.isEmpty() && !folder.isEmpty()) {
        // Named from the item's identifier in its own fixed form: nothing from outside reaches the path.
        const QString extension =
            LIMedia::imageFileTypeForData(data) == 4 ? QStringLiteral("png") : QStringLiteral("jpg");
        // The name depends only on the item and the image type, so recommending an item again
        // writes to the same path instead of adding files.
        const auto path =
            platform::paths::childPath(folder, item.identifier().toString() + QLatin1Char('.') + extension);
        // imagePath is set only after the write has succeeded, so emailMedium() does not attach a
        // file that could not be written.
        if (path && platform::paths::writeFileAtomically(*path, data))
            r.imagePath = *path;
    }
    return r;
}

void setMailClientPath(const QString &path)
{
    mailClientPathSetting = path;
}

// Works in two stages: a program that takes the message ends the matter with true; otherwise a
// mailto link is opened and its result is the answer. The link carries subject and body but not
// the cover. emailSelectedMedia() stops its loop on false.
bool emailMedium(LIMedia &item)
{
    const Recommendation r = recommendationForMedium(item);
    QString program = mailClientPathSetting;
    // A path given through setMailClientPath() wins and is used without this check; only the
    // default program is tested for being present and executable.
    if (program.isEmpty() && QFileInfo(QStringLiteral("/usr/bin/xdg-email")).isExecutable())
        program = QStringLiteral("/usr/bin/xdg-email");
    if (!program.isEmpty()) {
        QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), r.subject,
                              QStringLiteral("--body"), r.body};
        if (!r.imagePath.isEmpty())
            arguments << QStringLiteral("--attach") << r.imagePath;
        // Not run to its end: xdg-email may stay with the mail program it started.
        if (platform::handToMailComposer(program, arguments, ComposerAnswerSeconds))
            return true;
        platform::log(QStringLiteral("The mail program could not take the recommendation"));
    }
    // Escaped as the bug report escapes: a query item would take "%25" in a title for an escape.
    return platform::Workspace::openSafely(bugreport::mailtoURL(QString(), r.subject, r.body));
}

// --- Registration --------------------------------------------------------------------------------

void registerActions(LibraryDocument &document, const ActionAdder &addAction)
{
    // The stored actions run long after this call, so they capture the pointer by value. The
    // document must therefore outlive the actions registered for it.
    LibraryDocument *d = &document;
    // addAction is captured by reference, which is fine because add is used only inside this
    // function. The inner lambda outlives it and copies both of its captures.
    auto add = [d, &addAction](const char *action, void (*command)(LibraryDocument &)) {
        addAction(QString::fromLatin1(action), [d, command] { command(*d); });
    };
    // Each string must equal the action in the menu rows above to the letter, colon included,
    // since nothing else connects a row with its function. Rows such as "checkInSelectedMedia:"
    // are not bound here and need to be answered by the document itself.
    add("checkInAllMedia:", checkInAllMedia);
    add("emailSelectedMedia:", emailSelectedMedia);
    add("reloadDetailsFromAmazonForSelectedMedia:", reloadDetailsForSelectedMedia);
    add("viewSelectedMediaOnAmazon:", viewSelectedMediaInShop);
    add("buySelectedMediaOnAmazon:", buySelectedMediaInShop);
    add("sellSelectedMediaOnAmazon:", sellSelectedMediaInShop);
    add("viewOtherEditionsOfSelectedMediaOnAmazon:", viewOtherEditionsOfSelectedMedia);
    add("makeNewShelfFromSelectedMedia:", makeNewShelfFromSelectedMedia);
    add("selectAllMedia:", selectAllMedia);
    add("removeAllErrors:", removeAllErrors);
    add("showSelectedMediumBorrowerVCard:", showSelectedMediumBorrowerCard);
}

}  // namespace LIGearActions
