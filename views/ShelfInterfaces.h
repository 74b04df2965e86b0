#pragma once

// What the shelf view and its headers ask of the library document and of the list vocabulary.
// The document and the list columns fill these in; tests record through fakes.

#include "platform/foundation/IndexSet.h"
#include "platform/foundation/Value.h"

#include <QPixmap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class LIMedia;
class QAction;
class QDropEvent;
class QKeyEvent;
class QMenu;
class QObject;
class QWidget;
namespace platform {
class Pasteboard;
}

// The commands the shelf forwards; the document acts on its own selection.
enum class ShelfCommand { Delete, Duplicate };

class ShelfDocument {
public:
    virtual ~ShelfDocument() = default;

    virtual bool isShowingIPodCategory() const = 0;
    // "Recent Imports" is the category shown.
    virtual bool isShowingIncomingCategory() const = 0;
    // Below the arranged count while no iPod category is shown, by default.
    virtual bool canSelectItemAtIndex(std::size_t index) const = 0;

    virtual void openSelectedMediaInSeparateWindows(QWidget *sender) = 0;
    // A freshly built menu, owned by the caller.
    virtual QMenu *actionMenu() = 0;

    // Type-to-select, Home and End: the document takes the key when it wants it.
    virtual bool wantsKeyDown(const QKeyEvent &event) const = 0;
    virtual void keyDown(QKeyEvent &event) = 0;

    virtual void performAction(ShelfCommand command, QWidget *view) = 0;
    // May retitle the menu item.
    virtual bool validateAction(ShelfCommand command, QAction *item, QWidget *view) = 0;

    // The selected items that may be dragged, their pasteboard data and their drag picture.
    virtual std::vector<std::shared_ptr<LIMedia>> draggableItemsInSelectedObjects() = 0;
    virtual bool writeItemsToPasteboard(const std::vector<std::shared_ptr<LIMedia>> &items,
                                        platform::Pasteboard &pasteboard) = 0;
    virtual QPixmap draggingImageForItems(const std::vector<std::shared_ptr<LIMedia>> &items) = 0;
    // An item of this program dropped on the shelf (already resolved through the registry).
    virtual bool performDragOperation(const std::shared_ptr<LIMedia> &item, QDropEvent &event) = 0;
};

// Label texts of sorting values and the attribute vocabulary of the lists (shared with the
// printed catalogue).
class SortVocabulary {
public:
    virtual ~SortVocabulary() = default;
    // The text naming a sorting value of the key on a shelf talker or in an index.
    virtual QString compositeString(const platform::Value &sortingValue, const QString &key) const = 0;
    // "A to Z", "Newest first" and the like.
    virtual QString humanReadableNameOfSortDirection(const QString &key, bool ascending) const = 0;
    // A menu of sortable attributes with the given ones checked, for the given items; each
    // action's data is its key. Owned by the caller.
    virtual QMenu *attributesPopUpMenu(const QStringList &selectedKeys,
                                       const std::vector<std::shared_ptr<LIMedia>> &media) const = 0;
};
