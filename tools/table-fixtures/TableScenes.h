/*
 * Builds a list of named drawing jobs, each of which sets up a control, table or printed page with
 * fixed contents and returns its image. Nothing is drawn until a caller runs a job's draw. The
 * control jobs end in shot(), which renders a widget without showing it, while the table jobs fill
 * a model and end in tableShot(), which shows a real window and handles events to settle the
 * focus. The printed page is painted straight onto an image, with a program-wide account name set
 * for that time. The jobs need a live QApplication and have to run on its thread.
 */
#pragma once

// The scenes of the small-control, table and printing reference pictures. The fixture tool
// writes them once; the tests draw them again and compare.

#include "platform/foundation/RunLoop.h"
#include "model/VQStringForDisplayWithCountAndColors.h"
#include "platform/appkit/ArrayControllerTableModel.h"
#include "model/LIBook.h"
#include "model/LIMovie.h"
#include "platform/services/AddressBook.h"
#include "views/LIPrintingView.h"
#include "views/ShelfInterfaces.h"
#include "views/SmallControls.h"
#include "views/Tables.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <functional>
#include <vector>

namespace tablescenes {

// The file name is a bare pointer that the scene does not own; scenes() fills it from string
// literals, which stay valid for the whole run.
struct Scene {
    const char *file;
    // Grey level under which a pixel counts as ink for the text comparison; 0: no text.
    int inkBelow;
    std::function<QImage()> draw;
};

// Renders the widget on a white card of its size.
inline QImage shot(QWidget &w, QColor background = Qt::white)
{
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(background);
    // With DrawChildren alone, the widget's window background is left out, so the card's colour
    // shows wherever the widget paints nothing. The caller must have given the widget its size,
    // since the image takes it from there.
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

inline QImage ribbon(bool late)
{
    LIOutBadgeView badge;
    badge.resize(64, 96);
    const double now = platform::RunLoop::main().now();
    // Counts from the run loop's present time instead of a fixed date, so the due date is three
    // days (259200 seconds) ahead, or behind if late, on whatever day the picture is drawn.
    badge.setDueDate(platform::Value::date(now + (late ? -3 : 3) * 86400.0));
    return shot(badge, QColor(90, 120, 160));
}

inline QImage checkout(const QString &title)
{
    LICheckoutPopUpButton button;
    QFont f = QApplication::font();
    // Set in pixels, not points, so the text size does not follow the screen's resolution.
    f.setPixelSize(13);
    button.setFont(f);
    button.addItem(title);
    // The size does not depend on the title, so a long title has to make do with the same 120
    // pixels as a short one.
    button.resize(120, 22);
    return shot(button, QColor(120, 120, 120));
}

inline QImage country(bool hovered, bool enabled)
{
    LICountryPickerPopUpButton button;
    // A plain red square takes the place of a flag, so the picture needs no image file.
    QImage flag(16, 16, QImage::Format_ARGB32);
    flag.fill(QColor(200, 30, 30));
    button.addItem(QIcon(QPixmap::fromImage(flag)), QStringLiteral("Germany"));
    button.resize(150, 22);
    button.setEnabled(enabled);
    if (hovered) {
        // Hovering is played by a mouse move with no button down, at a point inside the 150 by 22
        // button. sendEvent returns only after the button has handled it, so the new state is
        // there when shot() renders.
        QMouseEvent move(QEvent::MouseMove, QPointF(20, 10), QPointF(20, 10), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&button, &move);
    }
    return shot(button, QColor(220, 220, 220));
}

// Gives the same two separator positions whichever widget asks. They are chosen for the eleven
// rows of separators().
struct Gaps : TableViewDelegate, TableSeparatorSource {
    std::vector<int> separatorsInTableView(QWidget *) override { return {3, 8}; }
};

// A table alone in a window; active: the window is activated and the table has the focus.
inline QImage tableShot(QTableView *table, QAbstractItemModel *model, bool active, int rows)
{
    // The window lives on the stack and becomes the table's parent, so the table is deleted with
    // it on return, along with the models and cells parented to the table. The table must
    // therefore come from new, and callers must not touch it afterwards.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    table->setParent(&window);
    table->setFrameShape(QFrame::NoFrame);
    // Header, frame, margins and scroll bars would all take room; without them the viewport fills
    // the window exactly.
    table->horizontalHeader()->hide();
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setModel(model);
    layout->addWidget(table);
    // Comes after setModel, since the table has no column to resize before that.
    table->setColumnWidth(0, 160);
    // Here rows is a height in pixels, not a number of rows: callers pass, for example, 8 *
    // kTableRowHeight.
    window.resize(160, rows);
    window.show();
    // Inactive: the focus is in another view (a field outside the picture).
    auto *elsewhere = new QLineEdit(&window);
    elsewhere->setGeometry(0, 0, 1, 1);
    // Puts the field beneath the table. The show() below is needed because a child added to a
    // window already on show stays hidden, and a hidden field could not take the focus.
    elsewhere->lower();
    elsewhere->show();
    window.activateWindow();
    // Activation arrives through events, so they are handled until it has happened. The limit of
    // 100 rounds keeps the loop from hanging where a window never becomes active; drawing then
    // goes on regardless.
    for (int i = 0; i < 100 && !window.isActiveWindow(); ++i)
        QApplication::processEvents();
    if (active)
        table->setFocus();
    else
        elsewhere->setFocus();

    // Lets the focus change and the repaints it causes take effect before the picture is taken.
    QApplication::processEvents();
    return table->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The model belongs to parent and the items to the model, so callers free nothing. Numbering
// starts at 1: row 0 reads "Borrower 1".
inline QStandardItemModel *textRows(int rows, QObject *parent)
{
    auto *model = new QStandardItemModel(rows, 1, parent);
    for (int r = 0; r < rows; ++r)
        model->setItem(r, 0, new QStandardItem(QStringLiteral("Borrower %1").arg(r + 1)));
    return model;
}

inline QImage gradientRuns(bool active)
{
    auto *table = new OAGradientTableView;
    auto *model = textRows(8, table);
    // Parented to the table because setItemDelegate does not take ownership.
    table->setItemDelegate(new VQVerticallyCenteredTextFieldCell(table));
    table->setSelectionMode(QAbstractItemView::MultiSelection);
    QImage image;
    // Rows can be selected only once the model is set. tableShot() sets the same model again,
    // which QTableView ignores, so the selection survives.
    table->setModel(model);
    // Rows 1 and 2 make a run of two and row 5 a run of one. Multiple selection is on, so each
    // call adds its row instead of replacing the one before.
    for (int r : {1, 2, 5})
        table->selectRow(r);
    image = tableShot(table, model, active, 8 * kTableRowHeight);
    return image;
}

inline QImage separators()
{
    auto *table = new SeparatedTableView;
    // Static, so the pointer given to the table stays valid however long the table lives.
    static Gaps gaps;
    table->setDelegate(&gaps);
    auto *model = textRows(11, table);
    table->setItemDelegate(new VQVerticallyCenteredTextFieldCell(table));
    // The 14 pixels on top of eleven plain rows leave room for the two gaps.
    return tableShot(table, model, false, 11 * kTableRowHeight + 14);
}

inline QImage badges()
{
    auto *table = new OAGradientTableView;
    auto *model = new QStandardItemModel(3, 1, table);
    // Covers no count, one digit and three digits.
    const unsigned counts[] = {0, 7, 123};
    for (int r = 0; r < 3; ++r) {
        auto *item = new QStandardItem(QStringLiteral("Shelf %1").arg(r + 1));
        auto label = std::make_shared<VQStringForDisplayWithCountAndColors>(
            QStringLiteral("Shelf %1").arg(r + 1), counts[r], QColor(Qt::white), QColor(0, 0, 0, 128));
        // The item's own text holds the name alone; the count and colours travel only in the label
        // stored under ValueRole.
        item->setData(QVariant::fromValue(platform::Value(label)), platform::ArrayControllerTableModel::ValueRole);
        model->setItem(r, 0, item);
    }
    table->setItemDelegate(new VQLabelAndCountTextFieldCell(table));
    return tableShot(table, model, false, 3 * kTableRowHeight);
}

inline QImage linkArrows()
{
    auto *table = new LITableView;
    auto *model = new QStandardItemModel(2, 1, table);
    for (int r = 0; r < 2; ++r) {
        auto *item = new QStandardItem(QStringLiteral("Casablanca"));
        item->setData(QVariant::fromValue(platform::Value(QStringLiteral("Casablanca"))),
                      platform::ArrayControllerTableModel::ValueRole);
        model->setItem(r, 0, item);
    }
    auto *cell = new LILinkToAmazonTextFieldCell({}, false, table);
    table->setItemDelegate(cell);
    table->setModel(model);
    cell->setTracking(model->index(1, 0), true);  // the second row's arrow is pressed
    return tableShot(table, model, false, 2 * kTableRowHeight);
}

// A small vocabulary for the printed page that sorts by initials. The other two overrides give an
// empty name and no menu.
class FirstLetters : public SortVocabulary {
public:
    QString compositeString(const platform::Value &value, const QString &) const override
    {
        // "bestiary" gives "B"; an empty string, or a value that is not a string, gives an empty
        // result. The key is ignored.
        return value.isString() ? value.string().left(1).toUpper() : QString();
    }
    QString humanReadableNameOfSortDirection(const QString &, bool) const override { return {}; }
    QMenu *attributesPopUpMenu(const QStringList &, const std::vector<std::shared_ptr<LIMedia>> &) const override
    {
        return nullptr;
    }
};

// The first page of a small catalogue (books and a movie with two directors), 400 × 200.
inline QImage printedPage()
{
    LIMedia::initializeAllKinds();
    LIMedia::coverImageInitialize();
    // Replaces the name of whoever runs the program, so the page does not vary between accounts.
    // It holds for the whole process until it is reset below.
    platform::setAccountFullNameOverride(QStringLiteral("Ada Lovelace"));
    // Declared before the view that is built with it, so it is destroyed after the view.
    FirstLetters vocabulary;
    LIPrintingView view(vocabulary);
    // The same 400 by 200 as the image and the paint rectangle below; the three have to agree for
    // one page to fill the picture.
    view.setPageSize(QSizeF(400, 200));
    std::vector<std::shared_ptr<LIMedia>> items;
    const char *titles[] = {"Archive",  "Bestiary",  "Codex",  "Diary",    "Encyclopedia",
                            "Fables",   "Gazetteer", "Herbal", "Index",    "Journal",
                            "Kalendar", "Lexicon",   "Manual", "Notebook", "Omnibus"};
    // The titles run from A to O with one book per initial, and the movie adds P, so no two titled
    // items share a first letter.
    for (const char *t : titles) {
        auto book = std::make_shared<LIBook>();
        book->setValueForKey(platform::Value(QStringLiteral("Hardcover")), QStringLiteral("format"));
        book->setValueForKey(platform::Value(QString::fromLatin1(t)), QStringLiteral("title"));
        book->setValueForKey(platform::Value(QStringLiteral("A. Writer")), QStringLiteral("creator"));
        items.push_back(book);
    }
    auto movie = std::make_shared<LIMovie>();
    movie->setValueForKey(platform::Value(QStringLiteral("DVD")), QStringLiteral("format"));
    movie->setValueForKey(platform::Value(QStringLiteral("Paris Story")), QStringLiteral("title"));
    // Several creators are one string with a line break between the names.
    movie->setValueForKey(platform::Value(QStringLiteral("Jan Ode\nKim Lu")), QStringLiteral("creator"));
    items.push_back(movie);
    items.push_back(std::make_shared<LIBook>());  // no title
    view.setItems(items);
    QImage image(400, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    view.paint(p, QRectF(0, 0, 400, 200));
    p.end();
    // Without this reset, later code in the same process would still see the made-up name.
    platform::setAccountFullNameOverride(std::nullopt);
    return image;
}

inline std::vector<Scene> scenes()
{
    // The lambdas capture nothing, so the list can outlive this call and a scene can be drawn
    // repeatedly.
    return {
        {"ribbon-out.png", 0, [] { return ribbon(false); }},
        {"ribbon-late.png", 0, [] { return ribbon(true); }},
        {"checkout-short.png", 160, [] { return checkout(QStringLiteral("Lend")); }},
        {"checkout-long.png", 160, [] { return checkout(QStringLiteral("Check out to a borrower with a long name")); }},
        {"country-hovered.png", 200, [] { return country(true, true); }},
        {"country-disabled.png", 200, [] { return country(false, false); }},
        {"table-gradient-active.png", 0, [] { return gradientRuns(true); }},
        {"table-gradient-inactive.png", 0, [] { return gradientRuns(false); }},
        {"table-separators.png", 120, [] { return separators(); }},
        {"table-badges.png", 120, [] { return badges(); }},
        {"table-link-arrows.png", 120, [] { return linkArrows(); }},
        {"printed-page.png", 120, [] { return printedPage(); }},
    };
}

}  // namespace tablescenes
