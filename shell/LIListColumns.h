#pragma once

// The item list's columns: one per attribute key after the fixed first column of the window,
// each with its data cell, header widths and the "arrangedObjects.<key>" binding of the shown
// items; shown, hidden, moved and resized by the user and remembered per category name in the
// user default "Library TableView <name>" as [{"key", "width"}] in column order. Main thread.
//
//   LIListColumns columns;
//   columns.attach(itemTable, document.itemsSearchingArrayController(), &document);
//   header->setColumnMenuProvider([&] { return columns.popUpMenuForConfiguringTableColumns(); });
//
// The table's model is a platform::ArrayControllerTableModel over the shown-items controller
// whose logical column 0 is the fixed first column; attach once the table has its header view
// (its font measures the headings). After attach, the columns follow the header's moves and
// resizes and load at each change of the category selection.

#include "platform/appkit/ArrayControllerTableModel.h"
#include "platform/foundation/Value.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTableView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ItemsSearchingArrayController;
class LibraryDocument;
class LIMedia;
class QAbstractItemDelegate;
class QFont;
class QMenu;

// The data cell of a key's column, with the widths it asks for.
struct LIColumnCell {
    enum class Kind { CheckBox, RatingSlider, Link, Text };
    Kind kind = Kind::Text;
    // A link cell's action: "viewOnAmazon", "viewOnAmazonUsingTitle:",
    // "viewOnAmazonWorksOfSingleCreator:" (with a colon: the cell's value goes along).
    QString action;
    std::shared_ptr<const platform::Formatter> formatter;
    double width = 0;
    double minimumWidth = 0;
    double maximumWidth = 600;
};

class LIListColumns : public QObject {
    Q_OBJECT
public:
    static constexpr double kNewColumnWidth = 60;
    // The rating control's own width (five stars in 60 × 11).
    static constexpr double kRatingCellWidth = 60;

    explicit LIListColumns(QObject *parent = nullptr);
    ~LIListColumns() override;

    // Joins the list table, the shown-items controller and the document whose category
    // selection names the column set (null: none, see setCategoryNameSource), and loads.
    void attach(QTableView *table, std::shared_ptr<ItemsSearchingArrayController> controller,
                LibraryDocument *document);
    // The one selected category's name, or none when not exactly one is selected. attach sets
    // it from the document.
    void setCategoryNameSource(std::function<std::optional<QString>()> source) { m_categoryName = std::move(source); }

    QTableView *table() const { return m_table; }
    platform::ArrayControllerTableModel *model() const;

    // "Library TableView " + the category's name (stored as it stands).
    static QString preferenceName(const QString &categoryName);
    // The key path a key's column shows and the options of that binding.
    static QString bindingKeyPath(const QString &key) { return QStringLiteral("arrangedObjects.") + key; }
    static platform::BindingOptions bindingOptions(const QString &key);

    // The cell for a key and its width, minimum and maximum; text measured in font.
    static LIColumnCell _cellToDisplayTableColumnWithAttributeKey(const QString &key, const QFont &font);
    // The capitalised display name, and the header's width for its first word and for all of it.
    struct HeaderWidths {
        QString title;
        double firstWord = 0;
        double full = 0;
    };
    HeaderWidths headerWidths(const QString &key) const;

    // The attribute menu of the shown items, the columns' keys checked; choosing a key toggles
    // its column. Owned by the caller.
    QMenu *popUpMenuForConfiguringTableColumns() const;
    // Removes the key's column when shown, else adds it and shows the sort in its heading; then
    // saves.
    void toggleColumnWithAttributeKey(const QString &key);
    // A new column at the end: its logical section.
    int addColumnToTableViewWithAttributeKey(const QString &key);
    // The last column of the key (never the first column): whether one was removed.
    bool removeColumnFromTableViewWithAttributeKey(const QString &key);

    // The column set of the one selected category; nothing when not exactly one is selected or
    // while a load or save runs.
    void _loadColumnsForCategoryIfSingular();
    void _saveColumnsForCategoryIfSingular();
    bool isLoadingOrSavingItemTableColumns() const { return m_loadingOrSaving; }

    // The keys of the columns after the first, in the order shown, and their widths.
    QStringList columnKeys() const;
    std::vector<double> columnWidths() const;
    // A column's limits (logical section); (0, 0) for the first column.
    std::pair<double, double> columnLimits(int section) const;

    // The list table's notifications (others are ignored): a column moved to place 0 goes back
    // to place 1; moves and resizes save.
    void tableViewColumnDidMove(QTableView *table, int section, int oldPlace, int newPlace);
    void tableViewColumnDidResize(QTableView *table, int section, int oldWidth, int newWidth);

    // A link cell's click: the action, the row's item and (for actions with a colon) the cell's
    // value or the name chosen from its menu. Default: the item opens the shop page itself.
    std::function<void(const QString &action, const std::shared_ptr<LIMedia> &item, const platform::Value &argument)>
        performCellAction;

private:
    struct Column {
        double minimum = 0;
        double maximum = 0;
        QPointer<QAbstractItemDelegate> delegate;
    };
    QAbstractItemDelegate *makeDelegate(const LIColumnCell &cell);
    void applyDelegates();
    void showSortInHeader();
    // Logical sections after the first, in the order shown.
    std::vector<int> sectionsInOrder() const;

    QPointer<QTableView> m_table;
    std::shared_ptr<ItemsSearchingArrayController> m_controller;
    std::function<std::optional<QString>()> m_categoryName;
    // Per logical section (index 0: the first column).
    std::vector<Column> m_columns;
    bool m_loadingOrSaving = false;
    bool m_clamping = false;
    bool m_moving = false;
    platform::Observation m_categorySelection;
};
