#pragma once

// What the library window's views ask of the document, in the shapes the views declare: the
// shelf's and the list's questions, the tables' Delete and Duplicate and the source list's gaps
// all go to the one LibraryDocument. Also the source lists' table model (icon, then name with
// count; only shelves are renamed in place) and the covers/list switch.

#include "views/ShelfInterfaces.h"
#include "views/Tables.h"

#include "platform/appkit/ArrayControllerTableModel.h"
#include "platform/foundation/Object.h"

#include <QWidget>

#include <memory>
#include <vector>

class LibraryDocument;
class LISwitchingButton;

class LIWindowViewsAdapter : public ShelfDocument, public ItemListDocument, public TableSeparatorSource {
public:
    explicit LIWindowViewsAdapter(LibraryDocument &document) : m_document(document) {}

    // ShelfDocument.
    bool isShowingIPodCategory() const override;
    bool isShowingIncomingCategory() const override;
    bool canSelectItemAtIndex(std::size_t index) const override;
    void openSelectedMediaInSeparateWindows(QWidget *sender) override;
    QMenu *actionMenu() override;
    bool wantsKeyDown(const QKeyEvent &event) const override;
    void keyDown(QKeyEvent &event) override;
    // Both bases ask the same two questions; these answer for the shelf and every table.
    void performAction(ShelfCommand command, QWidget *view) override;
    bool validateAction(ShelfCommand command, QAction *item, QWidget *view) override;
    std::vector<std::shared_ptr<LIMedia>> draggableItemsInSelectedObjects() override;
    bool writeItemsToPasteboard(const std::vector<std::shared_ptr<LIMedia>> &items,
                                platform::Pasteboard &pasteboard) override;
    QPixmap draggingImageForItems(const std::vector<std::shared_ptr<LIMedia>> &items) override;
    bool performDragOperation(const std::shared_ptr<LIMedia> &item, QDropEvent &event) override;

    // ItemListDocument.
    ShelfDocument &shelfDocument() override { return *this; }
    std::shared_ptr<platform::ArrayController> itemsSearchingArrayController() override;

    // TableSeparatorSource: after the row before "Recent Imports" and after the row before the
    // first shelf (none for either in row 0).
    std::vector<int> separatorsInTableView(QWidget *table) override;

private:
    LibraryDocument &m_document;
};

// The separators of a source list of categories, in order.
std::vector<int> sourceListSeparators(const platform::ValueArray &categories);

// A source list: column 0 the icon, column 1 the name with its count. Only a shelf's name is
// edited in place (as its plain name).
class LIWindowSourceListModel : public platform::ArrayControllerTableModel {
    Q_OBJECT
public:
    LIWindowSourceListModel(std::shared_ptr<platform::ArrayController> controller, const QString &title,
                            QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
};

// The shown items: column 0 lies under the covers/list switch and shows nothing.
class LIWindowItemListModel : public platform::ArrayControllerTableModel {
    Q_OBJECT
public:
    using platform::ArrayControllerTableModel::ArrayControllerTableModel;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    // The shown-items controller's own pointers, so a keystroke takes no item's reference.
    const std::vector<const platform::Object *> *arrangedObjectPointers() const override;
};

// The covers/list switch: two header-look buttons, one checked, following the document's
// itemsUseListMode; a click on the other one flips the view.
class LIModeMatrix : public QWidget {
    Q_OBJECT
public:
    explicit LIModeMatrix(LibraryDocument &document, QWidget *parent = nullptr);
    ~LIModeMatrix() override;

    LISwitchingButton *coversButton() const { return m_covers; }
    LISwitchingButton *listButton() const { return m_list; }
    // Multiple clicks act as one.
    void setIgnoresMultiClick(bool ignores) { m_ignoresMultiClick = ignores; }
    bool ignoresMultiClick() const { return m_ignoresMultiClick; }
    void showMode(bool listMode);

    static constexpr int ButtonWidth = 24;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LibraryDocument &m_document;
    LISwitchingButton *m_covers = nullptr;
    LISwitchingButton *m_list = nullptr;
    bool m_ignoresMultiClick = false;
    platform::Observation m_mode;
};
