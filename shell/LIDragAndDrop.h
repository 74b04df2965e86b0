#pragma once

// The library document's side of every drag: what dragged items write (identifiers, shop links
// as text and as rich text), their drag picture, drops of items on shelves and borrowers, the
// drop of a found item from a media list, the source lists' drop rules and separators, and the
// library window's own drops (files, contact cards, shop product pages).
//
// Nothing that arrives by drag is trusted: identifiers are parsed as UUIDs and looked up in the
// library, the pointer type is honoured only for a drag from this process, and a page address
// gives at most a shop item number.

#include <QPixmap>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class LibraryDocument;
class LIMedia;
class QAbstractItemView;
class QWidget;

namespace platform {
class Pasteboard;
}

namespace LIDragAndDrop {

// Declares the identifier, plain-text and RTF types and writes the items; false for none.
bool writeItemsToPasteboard(const std::vector<std::shared_ptr<LIMedia>> &items, platform::Pasteboard &pasteboard);
// The selected items without those that cannot be dragged (unknown ones).
std::vector<std::shared_ptr<LIMedia>> draggableItemsInSelectedObjects(LibraryDocument &document);
// Up to 12 covers fanned towards the upper right, with a count badge for more than one item.
QPixmap draggingImageForItems(const std::vector<std::shared_ptr<LIMedia>> &items);
// The badge picture's name for a count.
QString badgeImageNameForCount(std::size_t count);

// The two source lists.
enum class SourceList { Categories, Borrowers, Other };
// The row a drop of items is retargeted onto, or none when the list refuses it.
std::optional<int> validateDrop(LibraryDocument &document, SourceList list, int proposedRow);
// Lends the dropped items to the borrower at row, or puts them on the shelf at row.
bool acceptDrop(LibraryDocument &document, SourceList list, int row, const platform::Pasteboard &pasteboard,
                bool optionHeld);
// A found item dropped on the shelf or the list: a copy joins the library with a fresh lookup by
// its shop number and goes on every selected shelf.
bool performFoundItemDrop(LibraryDocument &document, const std::shared_ptr<LIMedia> &item);
// The rows after which the categories list draws a separator.
std::vector<int> separatorsInCategories(LibraryDocument &document);
// Only shelf names are edited in place.
bool shouldEditCategoryRow(LibraryDocument &document, int row);

// ---- the library window's drops ----
// Whether the window takes the drag (a copy): addresses or files, not items of a library, and
// no picture files.
bool libraryWindowAcceptsDrag(const platform::Pasteboard &pasteboard);
bool libraryWindowPerformDrop(LibraryDocument &document, const platform::Pasteboard &pasteboard);
// The shop item number a product page address names, and the shop's country ("" when the host
// is a shop's but no country's item-page host); none for pages of other sites.
struct ShopPage {
    QString itemNumber;
    QString countryCode;
};
std::optional<ShopPage> shopPageForURL(const QUrl &url);
// Makes window take drops for the document.
void installLibraryWindowDrops(QWidget *window, LibraryDocument &document);
// Makes a source list take drops of items onto its rows (a link, with Alt as the Option key).
void installSourceListDrops(QAbstractItemView *table, LibraryDocument &document, SourceList list);

}  // namespace LIDragAndDrop
