// The program as end-to-end tests start it: its own main, with the shop's web-service host aimed
// at the test's loopback service (VL_E2E_SHOP_HOST, host:port) and a query channel on standard
// input and output. The channel only reports: each line read names a query and is answered by
// one line "@<query> <JSON>" of rectangles (global screen coordinates) and state; it never acts
// on the program, so everything a test changes it changes through the X server as a user would.
//
// Queries: window, sources, shelf, details, sheet, menu, focus, state.

#include "Registration.h"
#include "details/VQDetailFieldDescription.h"
#include "details/VQDetailTextField.h"
#include "lookup/LIAmazonMediaServer.h"
#include "model/LICategory.h"
#include "model/LILibrary.h"
#include "model/LILoan.h"
#include "model/LIMedia.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/LIDocumentController.h"
#include "shell/LILaunchHooks.h"
#include "shell/LIMain.h"
#include "shell/LibraryDocument.h"
#include "views/CoverView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTableView>
#include <QTreeWidget>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {

// The answer is in global screen coordinates, but local must be in widget's own coordinates. Item
// rectangles from tables, trees and the shelf are relative to the viewport, so their callers pass
// the viewport and not the view.
QJsonArray rect(const QWidget *widget, QRect local)
{
    const QPoint at = widget->mapToGlobal(local.topLeft());
    return {at.x(), at.y(), local.width(), local.height()};
}

// Looked up afresh for every query and null until the controller, its document and the document's
// window all exist, so answer() has to test the result.
QWidget *libraryWindow()
{
    LIDocumentController *controller = LIDocumentController::shared();
    LibraryDocument *document = controller ? controller->libraryDocument() : nullptr;
    return document ? document->documentWindow() : nullptr;
}

LibraryDocument *document()
{
    LIDocumentController *controller = LIDocumentController::shared();
    return controller ? controller->libraryDocument() : nullptr;
}

// One entry per model row, in model order. A missing table or a table without a model gives an
// empty array, so callers can pass the result of findChild unchecked.
QJsonArray tableRows(QTableView *table)
{
    QJsonArray rows;
    if (!table || !table->model())
        return rows;
    QAbstractItemModel *model = table->model();
    // With two or more columns the text is read from column 1. A single-column model has it in
    // column 0.
    const int textColumn = model->columnCount() > 1 ? 1 : 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, textColumn);
        QRect r = table->visualRect(index);
        // visualRect covers just the text cell, so the rectangle is stretched over the whole row.
        // QRect's right edge is inclusive: in a viewport 200 wide it is set to 199, which makes
        // the width 200 again.
        r.setLeft(0);
        r.setRight(table->viewport()->width() - 1);
        rows.append(QJsonObject{{"text", index.data(Qt::DisplayRole).toString()},
                                {"edit", index.data(Qt::EditRole).toString()},
                                {"rect", rect(table->viewport(), r)},
                                {"selected", table->selectionModel()->isRowSelected(row, QModelIndex())}});
    }
    return rows;
}

// "window" and "state" come first because they deal with a missing window or document themselves.
// The other queries share one null check after them, so without a window even an unknown query is
// answered with null.
QJsonValue answer(const QString &query)
{
    QWidget *window = libraryWindow();
    if (query == QLatin1String("window")) {
        if (!window)
            return QJsonValue::Null;
        // "visible" turns true as soon as show() is called, while "exposed" waits for the window
        // system. The native handle is tested first because it is null until the native window has
        // been created.
        QJsonObject out{{"rect", rect(window, window->rect())},
                        {"visible", window->isVisible()},
                        {"active", window->isActiveWindow()},
                        {"exposed", window->windowHandle() && window->windowHandle()->isExposed()},
                        {"modal", QApplication::activeModalWidget() != nullptr}};
        // The "shelf" key is left out while the cover view is hidden, so a test can tell from its
        // absence that the shelf is not showing.
        if (auto *shelf = window->findChild<CoverView *>(QStringLiteral("coverView")); shelf && shelf->isVisible())
            out.insert(QStringLiteral("shelf"), rect(shelf->viewport(), shelf->viewport()->rect()));
        if (auto *search = window->findChild<QLineEdit *>(QStringLiteral("filterField")))
            out.insert(QStringLiteral("search"), rect(search, search->rect()));
        return out;
    }
    if (query == QLatin1String("state")) {
        LibraryDocument *doc = document();
        QJsonArray items;
        // This query needs the document and its library but no window, which is why it is handled
        // before the window check below.
        if (!doc || !doc->library())
            return QJsonValue::Null;
        for (const auto &item : doc->library()->items())
            items.append(QJsonObject{{"title", item->valueForKey(QStringLiteral("title")).toString()},
                                     {"id", item->identifierString()},
                                     {"country", item->valueForKey(QStringLiteral("countryCode")).toString()},
                                     {"state", int(item->state())}});
        // Shelves and borrowers as the source lists arrange them, with the titles they hold.
        const auto lists = [](const std::shared_ptr<platform::ArrayController> &controller) {
            // Rows follow the controller's arranged order. objectAs gives null for an object of
            // another type, so an entry that is neither a category nor a borrower adds no row.
            QJsonArray out;
            for (const platform::Value &v : controller->arrangedObjects()) {
                QJsonArray titles;
                if (auto category = v.objectAs<LICategory>()) {
                    for (const auto &item : category->items())
                        titles.append(item->valueForKey(QStringLiteral("title")).toString());
                    out.append(QJsonObject{{"name", category->name()}, {"items", titles}});
                } else if (auto borrower = v.objectAs<LIBorrowingUser>()) {
                    // Borrowed media come as generic values, unlike a category's items, so each is
                    // converted first and skipped if it is not an LIMedia.
                    for (const platform::Value &lent : borrower->borrowedMedia())
                        if (auto item = lent.objectAs<LIMedia>())
                            titles.append(item->valueForKey(QStringLiteral("title")).toString());
                    out.append(QJsonObject{{"name", borrower->name()}, {"items", titles}});
                }
            }
            return out;
        };
        // The library's borrowers beside what the list shows of them.
        QJsonArray people;
        for (const auto &borrower : doc->library()->borrowers())
            people.append(QJsonObject{{"name", borrower->name()}, {"uid", borrower->uniqueID()}});
        return QJsonObject{{"items", items},
                           {"libraryBorrowers", people},
                           {"categories", lists(doc->categoriesArrayController())},
                           {"borrowers", lists(doc->usersArrayController())}};
    }
    if (!window)
        return QJsonValue::Null;
    if (query == QLatin1String("sources")) {
        // The tables are found by object name, so renaming one in the window makes its list come
        // back empty here and not as an error.
        return QJsonObject{{"categories", tableRows(window->findChild<QTableView *>(QStringLiteral("categoryTable")))},
                           {"borrowers", tableRows(window->findChild<QTableView *>(QStringLiteral("userTable")))}};
    }
    if (query == QLatin1String("shelf")) {
        auto *shelf = window->findChild<CoverView *>(QStringLiteral("coverView"));
        QJsonArray covers;
        // A hidden shelf answers an empty array, the same as a shelf without covers. The "window"
        // query tells the two apart.
        if (!shelf || !shelf->isVisible())
            return covers;
        for (std::size_t i = 0; i < shelf->items().size(); ++i) {
            // The layout places covers in content coordinates, so the scroll offset is taken off
            // to get viewport coordinates: a cover at y 500 with scrollY 300 lies at y 200. Covers
            // scrolled out of view are listed too, with rectangles outside the viewport.
            QRectF r = shelf->layout().coverRect(i).translated(0, -shelf->scrollY());
            covers.append(QJsonObject{{"title", shelf->items()[i]->valueForKey(QStringLiteral("title")).toString()},
                                      {"rect", rect(shelf->viewport(), r.toRect())}});
        }
        return covers;
    }
    if (query == QLatin1String("details")) {
        QJsonArray fields;
        auto *pane = window->findChild<QWidget *>(QStringLiteral("detailsView"));
        if (!pane)
            return fields;
        // The search goes through all levels below the pane. Hidden fields are left out because a
        // user could not click them at the rectangle given.
        for (VQDetailTextField *field : pane->findChildren<VQDetailTextField *>()) {
            if (!field->isVisible())
                continue;
            // A field without a description is still reported, with an empty key.
            VQDetailFieldDescription *row = field->detailFieldDescription();
            fields.append(QJsonObject{{"key", row ? row->keyPath() : QString()},
                                      {"text", field->stringValue()},
                                      {"editable", field->isEditable()},
                                      {"editing", field->isEditing()},
                                      {"rect", rect(field, field->rect())}});
        }
        // The edit button is appended after the fields under the key "#edit". Its "editing" is the
        // button's checked state, and it has no "editable" entry.
        if (auto *edit = pane->findChild<QAbstractButton *>(QStringLiteral("userRequestsEditingButton")))
            fields.append(QJsonObject{{"key", "#edit"},
                                      {"text", edit->text()},
                                      {"editing", edit->isChecked()},
                                      {"rect", rect(edit, edit->rect())}});
        return fields;
    }
    if (query == QLatin1String("sheet")) {
        // The window-modal sheet in front of the library window, if any.
        QDialog *sheet = nullptr;
        // The loop does not stop at the first match: if several dialogs are visible, the last one
        // in Qt's list is reported.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible())
                sheet = dialog;
        if (!sheet)
            return QJsonValue::Null;
        QJsonArray rows, buttons;
        // Rows of all trees in the sheet go into one list. Child items are not walked, so nested
        // entries do not appear.
        for (QTreeWidget *tree : sheet->findChildren<QTreeWidget *>())
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                QTreeWidgetItem *item = tree->topLevelItem(i);
                QRect r = tree->visualItemRect(item);
                rows.append(QJsonObject{{"text", item->text(0)}, {"rect", rect(tree->viewport(), r)}});
            }
        // Disabled buttons stay in the list with "enabled" false, so a test can check that a
        // button is there but cannot be pressed yet.
        for (QAbstractButton *button : sheet->findChildren<QAbstractButton *>())
            if (button->isVisible())
                buttons.append(QJsonObject{{"text", button->text()},
                                           {"enabled", button->isEnabled()},
                                           {"rect", rect(button, button->rect())}});
        return QJsonObject{{"title", sheet->windowTitle()},
                           {"exposed", sheet->windowHandle() && sheet->windowHandle()->isExposed()},
                           {"rows", rows},
                           {"buttons", buttons}};
    }
    if (query == QLatin1String("menu")) {
        // The menu bar's titles as shown (without their mnemonic marks), and the entries of the
        // menu that is open.
        QJsonArray titles, entries;
        // Every ampersand is removed, so "&File" is reported as "File". The entries of the open
        // menu below keep theirs, and a test has to match them with the marks.
        if (auto *bar = window->findChild<QMenuBar *>())
            for (QAction *action : bar->actions())
                titles.append(QJsonObject{{"text", QString(action->text()).remove(u'&')},
                                          {"rect", rect(bar, bar->actionGeometry(action))}});
        // The cast gives null both when no popup is open and when the popup is not a menu, such as
        // a combo box list; "open" is then empty. While a submenu is open, it is the active popup
        // and its entries are the ones listed.
        if (auto *open = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
            for (QAction *action : open->actions())
                if (!action->isSeparator())
                    entries.append(QJsonObject{{"text", action->text()},
                                               {"enabled", action->isEnabled()},
                                               {"rect", rect(open, open->actionGeometry(action))}});
        return QJsonObject{{"bar", titles}, {"open", entries}};
    }
    // Without a focused widget all three strings are empty. "text" is also empty when the focus is
    // in something other than a line edit.
    if (query == QLatin1String("focus")) {
        QWidget *focus = QApplication::focusWidget();
        auto *line = qobject_cast<QLineEdit *>(focus);
        return QJsonObject{{"class", focus ? QString::fromLatin1(focus->metaObject()->className()) : QString()},
                           {"name", focus ? focus->objectName() : QString()},
                           {"text", line ? line->text() : QString()}};
    }
    // A misspelt query still gets its line, so the test fails on the answer and does not wait for
    // one that never comes.
    return QStringLiteral("unknown query");
}

// QJsonDocument takes an array or object at the top, so the value is wrapped in an array and the
// brackets are cut off again: true becomes "[true]", 6 bytes, and the middle 4 are "true". Compact
// form escapes line breaks inside strings, which keeps a reply on one line.
void reply(const QString &query, const QJsonValue &value)
{
    QJsonArray wrapped{value};
    QByteArray json = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
    json = json.mid(1, json.size() - 2);  // the value alone
    std::printf("@%s %s\n", query.toUtf8().constData(), json.constData());
    // Standard output to a pipe is buffered in blocks, so without the flush the test would wait
    // for a reply still held in this process.
    std::fflush(stdout);
}

// Needs the QApplication to exist, since qApp becomes the notifier's parent. Queries are then
// answered on the main thread from the event loop, where widgets may be touched.
void openQueryChannel()
{
    // Keeps the tail of an unfinished line between reads, so it has to outlive this function.
    static QByteArray pending;
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero is end of input and a negative count an error. A descriptor at its end stays
        // readable, so a notifier left enabled would fire without pause.
        if (n <= 0) {
            notifier->setEnabled(false);  // the test went away; the program goes on
            return;
        }
        pending.append(buffer, n);
        // One read may hold several queries or part of one. From "window\nsta" the loop answers
        // "window" and leaves "sta" until the rest of "state" arrives. Decoding whole lines also
        // keeps a multi-byte character split between two reads intact.
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QString query = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (!query.isEmpty())
                reply(query, answer(query));
        }
    });
}

}  // namespace

// All changes to settings and hooks are made before shellMain, which runs the program and returns
// its exit code. Without VL_E2E_SHOP_HOST the shop settings stay as built.
int main(int argc, char **argv)
{
    vl::registerAllClasses();
    const QString host = qEnvironmentVariable("VL_E2E_SHOP_HOST");
    if (!host.isEmpty()) {
        // Only the web service moves: shop page hosts stay the build's, so that a dropped page
        // address still names its country.
        LIShopSettings settings = LIShopSettings::built();
        // The loop variable is a reference, so the entries of the local settings are changed.
        // Every country gets the same host.
        for (auto &[code, country] : settings.countries)
            country.hostnameForItemSearching = host;
        settings.buyBoxHostname = host;
        // An identifier the build already has is kept; this one fills in only when there is none.
        if (settings.subscriptionIdentifier.isEmpty())
            settings.subscriptionIdentifier = QStringLiteral("E2ESUBSCRIPTION");
        // The edits above touch just a local copy, so they have no effect until it is handed over
        // here.
        LIShopSettings::setOverride(settings);
        // Lookups go to a loopback service here, so no waiting time is wanted between requests.
        LIAmazonMediaServer::setRequestSpacingInterval(0);
    }
    LIDocumentController::installLaunchHooks();
    // This must be a reference: assigning newDocument on a copy would leave the program's own
    // hooks unchanged.
    LILaunchHooks &hooks = launchHooks();
    // The installed hook is copied after installLaunchHooks and captured by value. A wrapper that
    // looked up hooks.newDocument when called would find itself and recurse without end.
    auto makeDocument = hooks.newDocument;
    hooks.newDocument = [makeDocument] {
        // The document is made before "@ready true" is sent, so a test that waits for that line
        // can send queries at once.
        makeDocument();
        openQueryChannel();
        reply(QStringLiteral("ready"), true);
    };
    return vl::shellMain(argc, argv);
}
