// The library window as it stands until the full window lands: the source list of categories
// above the borrowers, a search field, and the list of the shown items.

#include "shell/LibraryDocument.h"

#include "platform/appkit/ActionDispatch.h"
#include "platform/appkit/ArrayControllerTableModel.h"
#include "platform/appkit/Bindings.h"
#include "platform/appkit/Document.h"
#include "platform/foundation/StringTable.h"

#include "model/LILibrary.h"

#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kResource = QStringLiteral("LibraryDocument");

QTableView *makeTable(QWidget *parent, const std::shared_ptr<platform::ArrayController> &controller,
                      std::vector<platform::TableColumn> columns, QAbstractItemView::SelectionMode mode)
{
    auto *table = new QTableView(parent);
    auto *model = new platform::ArrayControllerTableModel(controller, std::move(columns), table);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(mode);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setShowGrid(false);
    model->bindSelection(table->selectionModel());
    return table;
}

QWidget *buildLibraryWindow(platform::WindowResourceContext &context)
{
    auto *document = dynamic_cast<LibraryDocument *>(context.owner);
    if (!document)
        return nullptr;
    auto *window = new QWidget;
    window->setObjectName(kResource);
    window->resize(900, 600);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, window);
    layout->addWidget(split);

    // The commands, answered along the chain (the document validates them as the menus open).
    auto *bar = new QMenuBar(window);
    layout->setMenuBar(bar);
    platform::Dispatcher &dispatcher = platform::Dispatcher::shared();
    auto menu = [&](const char *title,
                    std::initializer_list<std::tuple<const char *, const char *, QKeySequence>> items) {
        QMenu *m = bar->addMenu(platform::localizedString(QString::fromUtf8(title)));
        for (const auto &[text, action, shortcut] : items) {
            if (!*text) {
                m->addSeparator();
                continue;
            }
            m->addAction(dispatcher.makeCommand(platform::localizedString(QString::fromUtf8(text)),
                                                QString::fromLatin1(action), shortcut, m));
        }
        dispatcher.attachMenu(m);
    };
    menu("File",
         {{"New Item", "addNewItem:", QKeySequence::New},
          {"Import Text…", "importText:", {}},
          {"Export Text…", "exportText:", {}},
          {"", "", {}},
          {"Print…", "printDocument:", QKeySequence::Print},
          {"Close", "performClose:", QKeySequence::Close}});
    menu("Edit",
         {{"Undo", "undo:", QKeySequence::Undo},
          {"Redo", "redo:", QKeySequence::Redo},
          {"", "", {}},
          {"Find", "selectSearchField:", QKeySequence::Find}});
    menu("Item", {{"Show Details", "showDetailsWindowForCurrentlySelectedItem:", QKeySequence(Qt::CTRL | Qt::Key_I)}});

    auto *sources = new QSplitter(Qt::Vertical, split);
    const QString name = QStringLiteral("name");
    QTableView *categories = makeTable(sources, document->categoriesArrayController(),
                                       {{name, platform::localizedString(QStringLiteral("Collections"))}},
                                       QAbstractItemView::ExtendedSelection);
    QTableView *users = makeTable(sources, document->usersArrayController(),
                                  {{name, platform::localizedString(QStringLiteral("Borrowers"))}},
                                  QAbstractItemView::ExtendedSelection);

    auto *items = new QWidget(split);
    auto *itemsLayout = new QVBoxLayout(items);
    itemsLayout->setContentsMargins(4, 4, 4, 0);
    auto *filter = new QLineEdit(items);
    filter->setPlaceholderText(platform::localizedString(QStringLiteral("Search")));
    filter->setClearButtonEnabled(true);
    itemsLayout->addWidget(filter);
    const auto &searching = document->itemsSearchingArrayController();
    QTableView *list = makeTable(items, searching,
                                 {{QStringLiteral("title"), platform::localizedString(QStringLiteral("Title"))},
                                  {QStringLiteral("creator"), platform::localizedString(QStringLiteral("Creator"))},
                                  {QStringLiteral("price"), platform::localizedString(QStringLiteral("Price"))}},
                                 QAbstractItemView::ExtendedSelection);
    itemsLayout->addWidget(list);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({180, 720});

    // Search as you type: the field's text is the editing value, and each edit refines.
    platform::BindingOptions continuous;
    continuous.continuouslyUpdatesValue = true;
    platform::bind(filter, QStringLiteral("value"), searching, QStringLiteral("searchFieldEditingValue"), continuous);
    QObject::connect(filter, &QLineEdit::textEdited, filter, [s = std::weak_ptr(searching), filter] {
        if (auto c = s.lock()) {
            c->setSearchFieldEditingValue(filter->text());
            c->refineChoices();
        }
    });

    // A heading click reverses the first sort key, or puts its column's key first.
    list->horizontalHeader()->setSortIndicatorShown(true);
    QObject::connect(list->horizontalHeader(), &QHeaderView::sectionClicked, list,
                     [s = std::weak_ptr(searching), list](int section) {
                         auto c = s.lock();
                         auto *model = qobject_cast<platform::ArrayControllerTableModel *>(list->model());
                         if (!c || !model || section < 0 || size_t(section) >= model->columns().size())
                             return;
                         const QString key = model->columns()[size_t(section)].key;
                         const auto &sort = c->sortDescriptors();
                         platform::SortDescriptor chosen(key, true);
                         if (!sort.empty() && sort.front().key() == key)
                             chosen = platform::SortDescriptor(key, !sort.front().ascending());
                         c->setSortDescriptors({chosen});
                         // The heading shows the sort in force (Recent Imports keeps its own).
                         const auto &now = c->sortDescriptors();
                         if (!now.empty() && now.front().key() == key)
                             list->horizontalHeader()->setSortIndicator(
                                 section, now.front().ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
                         else
                             list->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
                     });
    QObject::connect(list, &QTableView::doubleClicked, list,
                     [document] { document->showDetailsWindowForCurrentlySelectedItem(); });

    categories->setObjectName(QStringLiteral("categoryTable"));
    users->setObjectName(QStringLiteral("userTable"));
    list->setObjectName(QStringLiteral("itemTable"));
    filter->setObjectName(QStringLiteral("filterField"));
    context.outlets.set(QStringLiteral("documentWindow"), window);
    context.outlets.set(QStringLiteral("categoryTable"), categories);
    context.outlets.set(QStringLiteral("userTable"), users);
    context.outlets.set(QStringLiteral("itemTable"), list);
    context.outlets.set(QStringLiteral("filterField"), filter);
    context.outlets.set(QStringLiteral("categoriesArrayController"), document->categoriesArrayController());
    context.outlets.set(QStringLiteral("usersArrayController"), document->usersArrayController());
    context.outlets.set(QStringLiteral("itemsSearchingArrayController"), searching);
    return window;
}

}  // namespace

void registerLibraryDocumentWindow()
{
    if (!platform::WindowResources::contains(kResource))
        platform::WindowResources::registerBuilder(kResource, buildLibraryWindow);
}

void LibraryDocument::windowControllerDidLoadNib(platform::WindowController &controller)
{
    const platform::OutletTable &outlets = controller.outlets();
    outlets.checkConnected({QStringLiteral("documentWindow"), QStringLiteral("categoryTable"),
                            QStringLiteral("userTable"), QStringLiteral("itemTable"), QStringLiteral("filterField")},
                           kResource, QStringLiteral("nib hooked up wrong"));
    m_searching->searchField = outlets.widget<QLineEdit>(QStringLiteral("filterField"));
    setItemListView(outlets.widget<QWidget>(QStringLiteral("itemTable")));
    // Closing the library window ends the program (after the closing save).
    controller.setShouldCloseDocument(true);
    // An empty library offers the previous version's items, or the start-library sheet.
    if (library() && library()->items().empty())
        startNewLibrary();
}
