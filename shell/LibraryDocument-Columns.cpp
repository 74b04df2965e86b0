// The item list's columns: cells, widths, the column menu and the column sets per category.

#include "shell/LIListColumns.h"

#include "shell/LISortVocabulary.h"
#include "shell/LibraryDocument.h"

#include "details/VQDetailControls.h"
#include "model/LICategory.h"
#include "lookup/LIMedia-DownloadingAndLookups.h"
#include "model/LIMedia.h"
#include "model/LIMediaServices.h"
#include "platform/appkit/ActionDispatch.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/StringFunctions.h"
#include "platform/foundation/UserDefaults.h"
#include "views/MetalChrome.h"
#include "views/Tables.h"
#include "views/VQIntegerMinutesToHoursAndMinutesFormatter.h"
#include "views/VQNameEtAlFormatter.h"
#include "views/VQTimeIntervalFormatter.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>
#include <cmath>

using platform::Value;
using platform::ValueArray;

namespace {

// These two names make up a stored column entry: _saveColumnsForCategoryIfSingular writes them and
// _loadColumnsForCategoryIfSingular reads them. With either one changed, sets saved earlier lose
// their keys or their widths on loading.
const QString kKey = QStringLiteral("key");
const QString kWidth = QStringLiteral("width");

// The user's short formats, with the program's own when the user has set none.
QString shortDateFormat()
{
    // The format is read when a column's formatter is built, so a changed preference shows in
    // columns made afterwards and not in those already in the table.
    const QString f = platform::UserDefaults::standard().stringForKey(QStringLiteral("NSShortDateFormatString"));
    return f.isEmpty() ? QStringLiteral("%b %d, %y") : f;
}

QString shortTimeDateFormat()
{
    const QString f = platform::UserDefaults::standard().stringForKey(QStringLiteral("NSShortTimeDateFormatString"));
    return f.isEmpty() ? QStringLiteral("%b %d, %y %I:%M %p") : f;
}

// Rounding up keeps a fractional advance from cutting the last letter: text measuring 41.3 gives
// 42, and with the insets 46.
double textWidth(const QFont &font, const QString &text)
{
    // The text cell draws inset by 2 on either side.
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text)) + 4;
}

// The system font of size 11, which the list's text cells draw in and are measured in. Sizes
// are pixels, as everywhere in the views: 11 points would be 15 pixels on a 96-dpi screen.
// Made once per application font: every cell of every paint asks for it, and one shared font
// keeps its engine looked up (cells are drawn on the main thread only).
const QFont &listCellFont()
{
    static QFont base, cell;
    static bool made = false;
    const QFont application = QApplication::font();
    // Comparing two QFonts ignores which attributes were set explicitly, so the resolve mask is
    // compared as well. Without it the cell font could keep an outdated mask when the application
    // font changes in that respect alone.
    if (!made || application != base || application.resolveMask() != base.resolveMask()) {
        base = application;
        cell = application;
        cell.setPixelSize(11);
        made = true;
    }
    // The reference stays valid for the life of the program, but the font behind it is replaced
    // when the application font changes. A caller that must keep one particular font has to copy
    // it.
    return cell;
}

// A text cell of the list, in that font whatever the table's own.
template <class Cell>
class ListTextCell : public Cell {
public:
    using Cell::Cell;

    // The in-place editor types in the cell's font, so the text keeps its size while edited.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The base class may decline to make an editor and return null, which is passed on
        // unchanged.
        QWidget *editor = Cell::createEditor(parent, option, index);
        if (editor)
            editor->setFont(listCellFont());
        return editor;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        Cell::initStyleOption(option, index);
        // Set after the base call, because the base fills the option from the model and the widget
        // and would overwrite a font set earlier. It must be the font that
        // addColumnToTableViewWithAttributeKey measures with, or the computed widths would not fit
        // the drawn text.
        option->font = listCellFont();
    }
};

// Names as the names formatter shows them; a value that is no text (a damaged library) as its
// text, since the formatter takes text only and a table cell must not raise.
class ListNamesFormatter : public VQNameEtAlFormatter {
public:
    QString stringForObjectValue(const Value &value) const override
    {
        return value.isString() ? VQNameEtAlFormatter::stringForObjectValue(value) : value.toString();
    }
    QString editingStringForObjectValue(const Value &value) const override
    {
        return value.isString() ? VQNameEtAlFormatter::editingStringForObjectValue(value) : value.toString();
    }
};

// A check box showing the item's yes/no value; a click flips it.
class CheckBoxCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints the image alone and does not call the base class, so neither text nor a selection
    // background is drawn here.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const QImage image = VQDetailImage(on ? QStringLiteral("checkboxchecked") : QStringLiteral("checkbox"));
        const QRectF r = option.rect;
        // Rounding down puts the image on whole pixels so that it is not blurred: a 15-pixel image
        // in a 20-pixel row starts 2 pixels down, not 2.5.
        painter->drawImage(QPointF(r.x() + std::floor((r.width() - image.width()) / 2),
                                   r.y() + std::floor((r.height() - image.height()) / 2)),
                           image);
    }
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // Returning false leaves the event to the view's ordinary handling, so presses still
        // select the row and a read-only cell does not react.
        if (event->type() != QEvent::MouseButtonRelease || !(index.flags() & Qt::ItemIsEditable))
            return false;
        if (!option.rect.contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
            return false;
        // The state is read from the model at the click because one delegate serves every row of
        // its column and can keep no state of its own. Whatever is not fully checked, a missing
        // value included, becomes checked.
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
};

// Five stars; a click sets the rating.
class RatingSliderCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // A value that is not a number draws as no stars, and a fraction is cut off, so 3.7 draws
        // as 3.
        const Value v = index.data(platform::ArrayControllerTableModel::ValueRole).value<Value>();
        VQDetailRatingSlider::drawStars(*painter, QRectF(option.rect), v.isNumber() ? int(v.toDouble()) : 0);
    }
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        if (event->type() != QEvent::MouseButtonRelease || !(index.flags() & Qt::ItemIsEditable))
            return false;
        const QPointF at = static_cast<QMouseEvent *>(event)->position();
        if (!option.rect.contains(at.toPoint()))
            return false;
        // The click is made relative to the cell's left edge before it is turned into stars: in a
        // cell starting at x 300, a click at 335 is passed as 35 together with the cell's width.
        const int stars = VQDetailRatingSlider::ratingForClick(at.x() - option.rect.x(), option.rect.width());
        return model->setData(index, stars, Qt::EditRole);
    }
};

// A link cell's action, performed by the row's item (the responder chain has no item to act on).
void performLinkAction(const QString &action, LIMedia &item, const Value &argument)
{
    // An argument that is not text counts as empty text. The action names compared below are those
    // that _cellToDisplayTableColumnWithAttributeKey puts in the link cells, so the two places
    // must change together; an unlisted name does nothing.
    const QString text = argument.isString() ? argument.string() : QString();
    if (action == QLatin1String("viewOnAmazon")) {
        LIMediaDownloadingAndLookups::viewOnAmazon(item);
    } else if (action == QLatin1String("viewOnAmazonUsingTitle:")) {
        LIMediaDownloadingAndLookups::viewOnAmazonUsingTitle(item, text);
    } else if (action == QLatin1String("viewOnAmazonWorksOfSingleCreator:")) {
        // The one name clicked or chosen from the cell's menu, searched among the item's kind.
        if (LILookupHooks *hooks = LIMediaServices::lookupHooks())
            hooks->viewWorksOfSingleCreator(item, item.classObject().creatorKey(), text);
    }
}

}  // namespace

LIListColumns::LIListColumns(QObject *parent) : QObject(parent) {}

LIListColumns::~LIListColumns() = default;

// The table must already have its ArrayControllerTableModel when this is called, since model()
// finds it through the table. Without it the signals are connected, but no columns are rebuilt or
// loaded.
void LIListColumns::attach(QTableView *table, std::shared_ptr<ItemsSearchingArrayController> controller,
                           LibraryDocument *document)
{
    m_table = table;
    m_controller = std::move(controller);
    // m_columns runs parallel to the model's columns and is indexed by Qt's logical section
    // number, not by the place on screen. Entry 0 stands for the window's first column, which has
    // no key, limits or delegate recorded here.
    m_columns.assign(1, Column());
    // The first column shows nothing, but its cells mark the selection as the others do (the
    // style's own cell kept it blue while the focus was elsewhere).
    if (table && !dynamic_cast<ListTextCell<VQVerticallyCenteredTextFieldCell> *>(table->itemDelegateForColumn(0)))
        table->setItemDelegateForColumn(0, new ListTextCell<VQVerticallyCenteredTextFieldCell>(table));
    if (QHeaderView *header = table ? table->horizontalHeader() : nullptr) {
        // Attaching the same table again would otherwise leave the handlers connected twice, and
        // each move or resize would be handled twice.
        disconnect(header, nullptr, this, nullptr);
        header->setSectionsMovable(true);
        // The columns keep their own limits.
        header->setMinimumSectionSize(1);
        connect(header, &QHeaderView::sectionMoved, this, [this](int section, int from, int to) {
            platform::guarded([&] { tableViewColumnDidMove(m_table, section, from, to); });
        });
        connect(header, &QHeaderView::sectionResized, this, [this](int section, int from, int to) {
            platform::guarded([&] { tableViewColumnDidResize(m_table, section, from, to); });
        });
    }
    // Columns the window made beyond its first become columns of their keys, with their cells.
    if (platform::ArrayControllerTableModel *m = model()) {
        // The keys are copied out first because the removal below empties the list they come from.
        // Removing from the end keeps the numbers of the remaining columns unchanged, and column 0
        // stays.
        QStringList keys;
        for (std::size_t section = 1; section < m->columns().size(); ++section)
            keys << m->columns()[section].key;
        while (m->columnCount() > 1)
            m->removeColumnAt(m->columnCount() - 1);
        for (const QString &key : keys)
            addColumnToTableViewWithAttributeKey(key);
    }
    if (document) {
        // Gives a name for exactly one selected category; with none or several it gives nothing,
        // and then neither loading nor saving happens. The document is captured as a plain
        // pointer, so it must outlive the use of this function.
        m_categoryName = [document]() -> std::optional<QString> {
            const auto categories = document->selectedCategories();
            if (categories.size() != 1)
                return std::nullopt;
            return categories.front()->valueForKey(QStringLiteral("name")).toString();
        };
        // By the time this fires, the selection has already changed, so the old category's columns
        // can no longer be saved under its name. That is no loss, because toggling, moving and
        // resizing a column save at once.
        m_categorySelection =
            platform::observe(document->categoriesArrayController(), QStringLiteral("selectedObjects"), {},
                              [this](const platform::Change &) { _loadColumnsForCategoryIfSingular(); });
    }
    // With a single category selected, its stored set replaces the columns rebuilt above;
    // otherwise those stay.
    _loadColumnsForCategoryIfSingular();
}

// Null without a table, or when the table shows another kind of model. Callers test for this
// before they use the table, so a model that is not null also means that m_table is set.
platform::ArrayControllerTableModel *LIListColumns::model() const
{
    return m_table ? qobject_cast<platform::ArrayControllerTableModel *>(m_table->model()) : nullptr;
}

// The set is stored by the category's name: for one called Books the preference is "Library
// TableView Books". Categories of the same name therefore share a set, and a renamed category
// looks for a set under its new name.
QString LIListColumns::preferenceName(const QString &categoryName)
{
    return QStringLiteral("Library TableView ") + categoryName;
}

// The empty placeholders leave a cell blank when there is nothing to show. Differing values get a
// wording that depends on the key, which is why the options are made per column.
platform::BindingOptions LIListColumns::bindingOptions(const QString &key)
{
    platform::BindingOptions o;
    o.multipleValuesPlaceholder = Value(LIMedia::staticClassObject().humanReadableMultipleValuesStringForKey(key));
    o.noSelectionPlaceholder = Value(QString());
    o.notApplicablePlaceholder = Value(QString());
    o.nullPlaceholder = Value(QString());
    o.validatesImmediately = false;
    o.continuouslyUpdatesValue = false;
    o.conditionallySetsEnabled = false;
    o.conditionallySetsEditable = false;
    o.allowsNull = true;
    o.allowsEditingMultipleValuesSelection = false;
    return o;
}

// Chooses the cell by key, and the first matching branch wins; a key that matches none keeps the
// defaults of LIColumnCell. The font must be the one the cells draw in, because the widths come
// from measuring sample texts in it.
LIColumnCell LIListColumns::_cellToDisplayTableColumnWithAttributeKey(const QString &key, const QFont &font)
{
    LIColumnCell cell;
    // The key "stars" belongs here among the people's names. It has nothing to do with the rating
    // cells, which go by "rating" and "netRating".
    static const QSet<QString> creators = {QStringLiteral("creator"), QStringLiteral("illustrator"),
                                           QStringLiteral("director"), QStringLiteral("stars"),
                                           QStringLiteral("conductor")};
    static const QSet<QString> dates = {QStringLiteral("theatricalDate"), QStringLiteral("publishDate"),
                                        QStringLiteral("purchaseDate")};
    // A fixed sample with two-digit day and hour stands in for real values when widths are
    // measured. With the built-in formats it reads like "Nov 29, 00" and "Nov 29, 00 10:01 AM".
    const auto sampleDate = [] {
        return platform::parseCalendarDate(QStringLiteral("2000-11-29 10:01:01"), QStringLiteral("%Y-%m-%d %H:%M:%S"))
            .value_or(0);
    };
    if (LISortVocabulary::yesNoKeys().contains(key)) {
        cell.kind = LIColumnCell::Kind::CheckBox;
        // Equal limits alone do not make the column fixed, since
        // addColumnToTableViewWithAttributeKey still widens them for the header. An image 16 wide
        // under a title whose first word needs 30 and whose full text needs 60 gives limits of 30
        // and 60.
        cell.minimumWidth = cell.maximumWidth = VQDetailImage(QStringLiteral("checkbox")).width();
    } else if (key == QLatin1String("rating") || key == QLatin1String("netRating")) {
        cell.kind = LIColumnCell::Kind::RatingSlider;
        cell.minimumWidth = cell.maximumWidth = kRatingCellWidth;
    } else if (key == QLatin1String("title")) {
        cell.kind = LIColumnCell::Kind::Link;
        cell.action = QStringLiteral("viewOnAmazon");
        cell.width = 200;
    } else if (key == QLatin1String("series")) {
        cell.kind = LIColumnCell::Kind::Link;
        // The colon at the end marks an action that takes the clicked text as its argument;
        // makeDelegate tests for it when it creates the link cell.
        cell.action = QStringLiteral("viewOnAmazonUsingTitle:");
        cell.width = 200;
    } else if (creators.contains(key)) {
        cell.kind = LIColumnCell::Kind::Link;
        cell.action = QStringLiteral("viewOnAmazonWorksOfSingleCreator:");
        auto names = std::make_shared<ListNamesFormatter>();
        // The samples are measured as the formatter shows them, not as typed here. The short name
        // sets the minimum and the two long names, one per line, the maximum; a minimum of 50
        // makes the column ask for 100 at first.
        cell.minimumWidth = textWidth(font, names->stringForObjectValue(Value(QStringLiteral("BO LEE"))));
        cell.width = 2 * cell.minimumWidth;
        cell.maximumWidth =
            textWidth(font,
                      names->stringForObjectValue(Value(QStringLiteral("Maximiliana Featherstonehaugh-Oppenheimer\n"
                                                                       "Bartholomew Wolstenholme-Castellanos"))));
        cell.formatter = std::move(names);
    } else if (dates.contains(key)) {
        auto f = std::make_shared<platform::DateFormatter>(shortDateFormat(), true);
        // If the formatted sample measures 56, textWidth gives 60, and the column may be 65 to 95
        // wide.
        cell.minimumWidth = textWidth(font, f->stringForObjectValue(Value::date(sampleDate()))) + 5;
        cell.maximumWidth = cell.minimumWidth + 30;
        cell.formatter = std::move(f);
    } else if (key == QLatin1String("lastLookupTime") || key == QLatin1String("creationTime")) {
        auto f = std::make_shared<VQTimeIntervalFormatter>(shortTimeDateFormat(), true);
        // The sample goes in as a plain number here and not as a date value as above, because the
        // interval formatter works on a number.
        cell.minimumWidth = textWidth(font, f->stringForObjectValue(Value(sampleDate()))) + 5;
        cell.maximumWidth = cell.minimumWidth + 30;
        cell.formatter = std::move(f);
    } else if (key == QLatin1String("minutes")) {
        cell.formatter = std::make_shared<VQIntegerMinutesToHoursAndMinutesFormatter>(true);
    }
    return cell;
}

// Measures the title twice: its first word, which becomes the least width a column may shrink to,
// and its whole text, which the greatest width must hold.
LIListColumns::HeaderWidths LIListColumns::headerWidths(const QString &key) const
{
    HeaderWidths w;
    w.title = platform::capitalizedString(LIMedia::humanReadableNameForKey(key));
    const qsizetype space = w.title.indexOf(u' ');
    // For "Purchase Date" this is "Purchase". A title without a space, or with one at its very
    // start, counts as a single word, and both widths are then equal.
    const QString firstWord = space > 0 ? w.title.left(space) : w.title;
    const QHeaderView *header = m_table ? m_table->horizontalHeader() : nullptr;
    // The measure has to follow the way the header in use draws its titles, or they would be cut
    // off at the computed widths.
    std::function<double(const QString &)> fit;
    if (qobject_cast<const VQMetalTableHeaderView *>(header)) {
        // The metal header draws its own title style, 2 in from either side.
        fit = [](const QString &text) { return HeaderTextStyle::size(text).width() + 4; };
    } else {
        const QFontMetricsF fm(header ? header->font() : QApplication::font());
        // The style's margin applies on both sides: with a margin of 4, a title measuring 50.2
        // needs 58.2 and is rounded up to 59 below.
        const double margins = 2.0 *
            (header ? header->style() : QApplication::style())->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        // Both values are captured by copy because the function is called after this block has
        // ended.
        fit = [fm, margins](const QString &text) { return fm.horizontalAdvance(text) + margins; };
    }
    w.firstWord = std::ceil(fit(firstWord));
    w.full = std::ceil(fit(w.title));
    return w;
}

// The table is the delegate's parent and would delete it in the end. A view does not take
// ownership of delegates set on it, so code that removes a column has to dispose of the delegate
// itself.
QAbstractItemDelegate *LIListColumns::makeDelegate(const LIColumnCell &cell)
{
    switch (cell.kind) {
    case LIColumnCell::Kind::CheckBox:
        return new CheckBoxCell(m_table);
    case LIColumnCell::Kind::RatingSlider:
        return new RatingSliderCell(m_table);
    case LIColumnCell::Kind::Link: {
        // Copied because the cell description belongs to the caller and is gone long before the
        // link is clicked.
        const QString action = cell.action;
        auto perform = [this, action](const std::shared_ptr<LIMedia> &item, const Value &argument) {
            // When performCellAction is set it replaces the built-in action altogether and
            // receives the item even if that is null. The built-in action needs an item.
            if (performCellAction)
                performCellAction(action, item, argument);
            else if (item)
                performLinkAction(action, *item, argument);
        };
        return new ListTextCell<LILinkToAmazonTextFieldCell>(perform, action.endsWith(u':'), m_table);
    }
    case LIColumnCell::Kind::Text:
        break;
    }
    return new ListTextCell<VQVerticallyCenteredTextFieldCell>(m_table);
}

// Translates places on screen into logical section numbers and leaves out section 0. If the user
// has dragged section 3 in front of 1 and 2, the result is 3, 1, 2, and those numbers index
// m_columns and the model directly.
std::vector<int> LIListColumns::sectionsInOrder() const
{
    std::vector<int> sections;
    if (!m_table)
        return sections;
    const QHeaderView *header = m_table->horizontalHeader();
    for (int place = 0; place < header->count(); ++place) {
        const int section = header->logicalIndex(place);
        if (section > 0)
            sections.push_back(section);
    }
    return sections;
}

QStringList LIListColumns::columnKeys() const
{
    QStringList keys;
    if (platform::ArrayControllerTableModel *m = model())
        for (int section : sectionsInOrder())
            keys << m->columns()[std::size_t(section)].key;
    return keys;
}

// Walks the sections in the same order as columnKeys, so that width i belongs to key i; saving
// pairs them by position.
std::vector<double> LIListColumns::columnWidths() const
{
    std::vector<double> widths;
    for (int section : sectionsInOrder())
        widths.push_back(m_table->horizontalHeader()->sectionSize(section));
    return widths;
}

std::pair<double, double> LIListColumns::columnLimits(int section) const
{
    // The first column and unknown sections report zero limits, which tableViewColumnDidResize
    // takes to mean that the width is not restricted.
    if (section <= 0 || std::size_t(section) >= m_columns.size())
        return {0, 0};
    return {m_columns[std::size_t(section)].minimum, m_columns[std::size_t(section)].maximum};
}

// Qt keeps a column's delegate and resize mode by section number, which removals shift.
void LIListColumns::applyDelegates()
{
    // Must run after the model has gained or lost its column, because a resize mode can be set
    // only for a section the header already has.
    QHeaderView *header = m_table->horizontalHeader();
    for (std::size_t section = 1; section < m_columns.size(); ++section) {
        const Column &c = m_columns[section];
        m_table->setItemDelegateForColumn(int(section), c.delegate);
        header->setSectionResizeMode(int(section),
                                     c.maximum <= c.minimum ? QHeaderView::Fixed : QHeaderView::Interactive);
    }
    // After a removal the number just past the end still carries the old delegate. With sections 1
    // to 3 and 2 removed, the former 3 becomes 2, and number 3 is cleared here.
    m_table->setItemDelegateForColumn(int(m_columns.size()), nullptr);
}

// Adds the column at the end and returns its section, or -1 without a model. It does not check
// whether the key is already shown; toggleColumnWithAttributeKey does that by trying a removal
// first.
int LIListColumns::addColumnToTableViewWithAttributeKey(const QString &key)
{
    platform::ArrayControllerTableModel *m = model();
    if (!m)
        return -1;
    const LIColumnCell cell = _cellToDisplayTableColumnWithAttributeKey(key, listCellFont());
    const HeaderWidths header = headerWidths(key);

    platform::TableColumn column;
    column.key = key;
    column.title = header.title;
    column.formatter = cell.formatter;
    column.editable = true;
    column.options = bindingOptions(key);
    const int section = m->columnCount();
    Column c;
    // The wider of header and cell decides on both sides. Cell limits of 65 and 95 with a title
    // needing 55 for its first word and 85 in full stay 65 and 95.
    c.maximum = std::max(header.full, cell.maximumWidth);
    c.minimum = std::max(header.firstWord, cell.minimumWidth);
    c.delegate = makeDelegate(cell);
    // Bringing the list to exactly this length makes the new entry land at the index of its
    // section, even if the list was shorter or longer than the model before.
    m_columns.resize(std::size_t(section));
    m_columns.push_back(c);
    {
        // The new section's first size is Qt's default; its own is set below.
        const bool clamping = std::exchange(m_clamping, true);
        m->insertColumn(section, std::move(column));
        // The earlier value is put back, not simply false, so that a caller who had already raised
        // the flag keeps it raised.
        m_clamping = clamping;
    }
    applyDelegates();
    {
        // A width the program sets is no user's resize: nothing is saved for it.
        const bool clamping = std::exchange(m_clamping, true);
        m_table->horizontalHeader()->resizeSection(section, int(std::lround(std::max(c.minimum, cell.width))));
        m_clamping = clamping;
    }
    return section;
}

bool LIListColumns::removeColumnFromTableViewWithAttributeKey(const QString &key)
{
    platform::ArrayControllerTableModel *m = model();
    if (!m)
        return false;
    const std::vector<int> sections = sectionsInOrder();
    // Searching from the right means that of several columns with the same key the rightmost goes,
    // one per call. False tells toggleColumnWithAttributeKey that the key was not shown.
    for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
        if (m->columns()[std::size_t(*it)].key != key)
            continue;
        // Deleted later and not at once, because the table still refers to this delegate until
        // applyDelegates has run.
        if (QAbstractItemDelegate *d = m_columns[std::size_t(*it)].delegate)
            d->deleteLater();
        m->removeColumnAt(*it);
        // The model and m_columns must both have lost the same index before applyDelegates, which
        // assigns delegates and resize modes by number.
        m_columns.erase(m_columns.begin() + *it);
        applyDelegates();
        return true;
    }
    return false;
}

QMenu *LIListColumns::popUpMenuForConfiguringTableColumns() const
{
    // The items now listed decide which kinds of media are represented, and the menu entries are
    // chosen for those kinds.
    std::vector<std::shared_ptr<LIMedia>> shown;
    if (m_controller)
        for (const Value &v : m_controller->arrangedObjects())
            if (auto item = v.objectAs<LIMedia>())
                shown.push_back(std::move(item));
    QMenu *menu = LISortVocabulary::attributesPopUpMenu(LISortVocabulary::attributeMenuEntries(
        LISortVocabulary::attributeTable(), columnKeys(), LIMedia::mediaSubclassesRepresentedInMedia(shown)));
    // The menu may outlive this object, so its actions check the pointer before use. The cast is
    // needed because building the menu is const while choosing from it changes the columns.
    QPointer<LIListColumns> self(const_cast<LIListColumns *>(this));
    for (QAction *action : menu->actions())
        if (action->data().isValid())
            connect(action, &QAction::triggered, menu, [self, key = action->data().toString()] {
                if (self)
                    platform::guarded([&] { self->toggleColumnWithAttributeKey(key); });
            });
    return menu;
}

void LIListColumns::toggleColumnWithAttributeKey(const QString &key)
{
    if (!removeColumnFromTableViewWithAttributeKey(key)) {
        addColumnToTableViewWithAttributeKey(key);
        showSortInHeader();
    }
    _saveColumnsForCategoryIfSingular();
}

// The header does not learn of new columns or a new sort by itself, so this has to follow whatever
// changes either.
void LIListColumns::showSortInHeader()
{
    platform::ArrayControllerTableModel *m = model();
    if (!m || !m_controller)
        return;
    const platform::SortDescriptorArray &sort = m_controller->sortDescriptors();
    if (auto *metal = qobject_cast<VQMetalTableHeaderView *>(m_table->horizontalHeader())) {
        // The keys are listed by logical section, with an empty one for the first column, so that
        // list position and section number agree.
        QStringList keys;
        for (std::size_t section = 0; section < m->columns().size(); ++section)
            keys << (section == 0 ? QString() : m->columns()[section].key);
        metal->setColumnKeys(keys);
        metal->setSortDescriptors(sort);
        metal->viewport()->update();
        return;
    }
    // An ordinary header can mark one column, so the first sort key alone counts. If no column
    // shows that key, the indicator is hidden.
    int shown = -1;
    if (!sort.empty())
        for (int section : sectionsInOrder())
            if (m->columns()[std::size_t(section)].key == sort.front().key()) {
                shown = section;
                break;
            }
    m_table->horizontalHeader()->setSortIndicatorShown(shown >= 0);
    if (shown >= 0)
        m_table->horizontalHeader()->setSortIndicator(
            shown, sort.front().ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void LIListColumns::_loadColumnsForCategoryIfSingular()
{
    const std::optional<QString> name = m_categoryName ? m_categoryName() : std::nullopt;
    // The flag stops a load from starting within another load or save. It also mutes
    // _saveColumnsForCategoryIfSingular, which the width changes below would otherwise trigger
    // with a half-built set.
    if (m_loadingOrSaving || !name || !model())
        return;
    // Restores both flags on leaving, even by an exception. The controller's setting is read
    // before it is changed below, so a caller that was already ignoring sort changes still is
    // afterwards.
    struct Guard {
        LIListColumns &c;
        bool ignored;
        ~Guard()
        {
            c.m_loadingOrSaving = false;
            if (c.m_controller)
                c.m_controller->setIgnoresSortChanges(ignored);
        }
    } guard{*this, m_controller && m_controller->ignoresSortChanges()};
    if (m_controller)
        m_controller->setIgnoresSortChanges(true);
    m_loadingOrSaving = true;

    platform::ArrayControllerTableModel *m = model();
    while (m->columnCount() > 1) {
        const int last = m->columnCount() - 1;
        // The length is checked because m_columns may hold fewer entries than the model has
        // columns.
        if (QAbstractItemDelegate *d =
                m_columns.size() > std::size_t(last) ? m_columns[std::size_t(last)].delegate.data() : nullptr)
            d->deleteLater();
        m->removeColumnAt(last);
    }
    m_columns.resize(std::min<std::size_t>(m_columns.size(), 1));
    applyDelegates();

    const ValueArray stored = platform::UserDefaults::standard().arrayForKey(preferenceName(*name));
    bool added = false;
    for (const Value &entry : stored) {
        // An entry without a string key names no column; widths stay inside the column's limits.
        if (!entry.isDictionary())
            continue;
        const Value key = entry.dictionary().value(kKey);
        if (!key.isString() || key.string().isEmpty())
            continue;
        const int section = addColumnToTableViewWithAttributeKey(key.string());
        added = true;
        const Value width = entry.dictionary().value(kWidth);
        // A NaN would pass through the clamp unchanged, so widths that are not finite are dropped
        // and the column keeps its opening width.
        if (section > 0 && width.isNumber() && std::isfinite(width.toDouble())) {
            const Column &c = m_columns[std::size_t(section)];
            // With limits of 65 and 95, a stored 400 becomes 95 and a stored 20 becomes 65.
            m_table->horizontalHeader()->resizeSection(
                section, int(std::lround(std::clamp(width.toDouble(), c.minimum, std::max(c.minimum, c.maximum)))));
        }
    }
    // Applies when nothing is stored and also when no stored entry was usable. The default pair is
    // not saved here; it is written once the user changes something.
    if (!added) {
        addColumnToTableViewWithAttributeKey(QStringLiteral("title"));
        addColumnToTableViewWithAttributeKey(QStringLiteral("creator"));
    }
    showSortInHeader();
}

void LIListColumns::_saveColumnsForCategoryIfSingular()
{
    const std::optional<QString> name = m_categoryName ? m_categoryName() : std::nullopt;
    if (m_loadingOrSaving || !name || !model())
        return;
    m_loadingOrSaving = true;
    ValueArray entries;
    const QStringList keys = columnKeys();
    const std::vector<double> widths = columnWidths();
    // Entries are written in the order seen on screen, and loading appends them one by one, which
    // restores that order under new section numbers. An empty list is stored too, but loads as the
    // default pair.
    for (qsizetype i = 0; i < keys.size(); ++i)
        entries.push_back(Value(platform::Dictionary{{kKey, Value(keys[i])}, {kWidth, Value(widths[std::size_t(i)])}}));
    platform::UserDefaults::standard().setObject(Value(entries), preferenceName(*name));
    m_loadingOrSaving = false;
}

void LIListColumns::tableViewColumnDidMove(QTableView *table, int, int, int newPlace)
{
    // The corrections below move sections themselves and make the header signal again; m_moving
    // makes those nested calls return here.
    if (!table || table != m_table || m_moving)
        return;
    QHeaderView *header = table->horizontalHeader();
    if (newPlace == 0 || header->visualIndex(0) != 0) {
        // The window's first column stays first: a column put in front goes back behind it (and
        // the first column dragged elsewhere comes back).
        m_moving = true;
        // With the order 0, 1, 2, 3, dragging 3 to the front gives 3, 0, 1, 2, and this move turns
        // it into 0, 3, 1, 2. In the other branch the first column itself was dragged away and is
        // fetched back to place 0.
        if (newPlace == 0 && header->visualIndex(0) == 1)
            header->moveSection(0, 1);
        else
            header->moveSection(header->visualIndex(0), 0);
        m_moving = false;
    }
    _saveColumnsForCategoryIfSingular();
}

void LIListColumns::tableViewColumnDidResize(QTableView *table, int section, int, int newWidth)
{
    // m_clamping is raised while the program sets a width, here or in
    // addColumnToTableViewWithAttributeKey, so only other width changes go further.
    if (!table || table != m_table || m_clamping)
        return;
    const auto [minimum, maximum] = columnLimits(section);
    if (section > 0 && maximum > 0) {
        // With limits of 65 and 95, a drag to 120 ends at 95. The inner max keeps the range valid
        // when the maximum is smaller than the minimum, which std::clamp does not allow.
        const int clamped = int(std::lround(std::clamp(double(newWidth), minimum, std::max(minimum, maximum))));
        if (clamped != newWidth) {
            m_clamping = true;
            table->horizontalHeader()->resizeSection(section, clamped);
            m_clamping = false;
        }
    }
    // Reached after the correction, so the width stored is the one the column really has.
    _saveColumnsForCategoryIfSingular();
}
