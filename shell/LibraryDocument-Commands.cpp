// The document's commands that bring items in, show them, export and print them, and switch
// the window's views.

#include "shell/LibraryDocument.h"
#include "shell/LIGearActions.h"

#include "shell/LIDocumentHooks.h"
#include "shell/LILaunchHooks.h"

#include "model/LICategory.h"
#include "model/LIIncomingCategory.h"
#include "model/LILibrary.h"
#include "model/LIMedia.h"
#include "model/LIUnknownMedia.h"
#include "platform/appkit/Bindings.h"
#include "platform/appkit/Presenter.h"
#include "platform/appkit/UserDefaultsController.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTableView>

#include <fcntl.h>
#include <unistd.h>

#include <unordered_set>

using platform::Value;
using platform::ValueArray;

namespace {

const QString kScanLogName = QStringLiteral("Scanned UPCs Log.txt");
const QString kUnknownMedia = QStringLiteral("LIUnknownMedia");
const QString kBatchMode = QStringLiteral("batchModeAdditionSoDoNotDoFeedback");
const QString kCountryCode = QStringLiteral("countryCode");
const QString kListMode = QStringLiteral("LIItemsUseListModePreference");
const QString kCoverHeight = QStringLiteral("LICoverImageMaximumHeightInPixelsPreference");
constexpr int kLookupQueuedState = 21;

ValueArray valuesOf(const std::vector<std::shared_ptr<LIMedia>> &items)
{
    ValueArray out;
    out.reserve(items.size());
    for (const auto &item : items)
        out.push_back(Value(item));
    return out;
}

// Tells the document when a details window closes.
class DetailsWindowCloseWatcher : public QObject {
public:
    DetailsWindowCloseWatcher(LibraryDocument *document, platform::WindowController *controller, QObject *parent)
        : QObject(parent), m_document(document), m_controller(controller)
    {
    }

protected:
    // Only watches: the event goes on to the window in the usual way. The filter is a child of the
    // window it watches and goes away with it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            // The document may be gone when the run loop gets to this, so its plain pointer is
            // used only if the weak one still locks. The controller pointer is merely compared in
            // detailsWindowDidClose and not followed.
            std::weak_ptr<platform::Object> weak = m_document->weak_from_this();
            LibraryDocument *document = m_document;
            platform::WindowController *controller = m_controller;
            // After the close event is through: the controller goes with its entry.
            platform::RunLoop::main().later([weak, document, controller] {
                if (weak.lock())
                    document->detailsWindowDidClose(controller);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    LibraryDocument *m_document;
    platform::WindowController *m_controller;
};

// Until the details subsystem fills the hook: a window naming the item.
std::shared_ptr<platform::WindowController> plainDetailsWindow(const std::shared_ptr<LIMedia> &item)
{
    auto *window = new QWidget;
    window->setWindowTitle(item->bestKnownTitleWithMediumType());
    auto *layout = new QGridLayout(window);
    layout->addWidget(new QLabel(item->bestKnownTitleWithMediumType(), window), 0, 0);
    window->resize(360, 200);
    return std::make_shared<platform::WindowController>(window);
}

}  // namespace

// Without a library the log goes to the standard database folder, so the path does not depend on a
// library being open.
QString LibraryDocument::scanLogPath() const
{
    return (m_library ? m_library->directoryPath() : standardPathToLibraryDatabase()) + u'/' + kScanLogName;
}

// The log is only ever appended to, with one write of the code and its line feed: it is never
// read or rewritten, so an unreadable log keeps its bytes and a crash cannot truncate it.
void LibraryDocument::appendToScanLog(const QString &code) const
{
    const QByteArray path = QFile::encodeName(scanLogPath());
    // A newly created log is readable and writable by its owner alone; an existing one keeps its
    // permissions. The descriptor is not passed on to programs started from here.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A failure is only reported: the scan goes on in _scannerSawString whether or not its
        // code could be logged.
        platform::log("Could not open the scan log: %@", {Value(QString::fromLocal8Bit(strerror(errno)))});
        return;
    }
    const QByteArray line = code.toUtf8() + '\n';
    if (::write(fd, line.constData(), size_t(line.size())) != line.size())
        platform::log("Could not write the scan log");
    ::close(fd);
}

void LibraryDocument::scannerSawString(const QString &code, const QString &countryCode)
{
    _scannerSawString(code, countryCode, false);
}

void LibraryDocument::_scannerSawString(const QString &code, const QString &countryCode, bool batchMode)
{
    if (!m_library)
        return;
    // Logged before the checks below, so codes that are too short or already in the library are
    // recorded as well.
    appendToScanLog(code);
    // Codes of five characters or fewer are dropped after logging: "12345" ends here, "123456" is
    // looked for.
    if (code.size() <= 5)
        return;
    const auto matches = m_library->mediaMatchingNumericIdentifierString(code);
    if (matches && !matches->empty()) {
        // In batch mode a known item is passed over without changing the selection, so a run of
        // scans does not make the window jump about.
        if (!batchMode)
            showItems(*matches);
        return;
    }
    platform::UndoManager &undo = undoManager();
    // One group encloses the new item and the settings made on it, so that what they register for
    // undo is taken back in a single step.
    undo.beginUndoGrouping();
    std::shared_ptr<LIMedia> item = lookupNewUnknownMediumWithNumericIdentifierString(code, countryCode);
    item->setValue(Value(batchMode), kBatchMode, false);
    undo.endUndoGrouping();
}

// Adds an unknown item for the code, queues its lookup and selects it. It opens no undo group of
// its own; _scannerSawString puts one around the call.
std::shared_ptr<LIMedia> LibraryDocument::lookupNewUnknownMediumWithNumericIdentifierString(const QString &code,
                                                                                            const QString &countryCode)
{
    std::shared_ptr<LIMedia> item = LIUnknownMedia::createWithLibrary(m_library.get(), code);
    if (!countryCode.isEmpty())
        item->setValue(Value(countryCode), kCountryCode, false);
    platform::MutableArrayProxy(*m_library, QStringLiteral("items")).append(Value(item));
    // Entering the queued state starts the lookup (through the lookup machinery's hook).
    item->setState(kLookupQueuedState);
    // The category is selected before the item, as in showItems, so that the item is selected in
    // the list belonging to the new category.
    m_categories->setSelectedObjects({Value(m_library->incomingCategory())});
    m_searching->setSelectedObjects({Value(item)});
    undoManager().setActionName(platform::localizedString(QStringLiteral("Add Scanned Item")));
    return item;
}

// Selects the items together with categories that contain them. An item already listed and
// selectable keeps the current categories; for another the first listed category that holds it is
// added. If one item is listed under the selected Books and a second is found only in Films, both
// categories end up selected.
void LibraryDocument::showItems(const std::vector<std::shared_ptr<LIMedia>> &items)
{
    if (items.empty())
        return;
    // Cleared before the list is read below, because an active search could hide an item that the
    // current categories do contain.
    m_searching->setSearchString(QString());
    std::unordered_set<const platform::Object *> gatheredSet;
    ValueArray gathered;
    // Keeps the categories in the order they were found and takes each object once, however many
    // items lead to it.
    auto gather = [&](const Value &category) {
        if (gatheredSet.insert(category.object().get()).second)
            gathered.push_back(category);
    };
    const ValueArray &shown = m_searching->arrangedObjects();
    for (const auto &item : items) {
        size_t index = platform::ArrayController::NotFound;
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i].object().get() == item.get()) {
                index = i;
                break;
            }
        // Being in the list is not enough: an item there that cannot be selected is looked for in
        // the categories like one that is not listed.
        if (index != platform::ArrayController::NotFound && canSelectItemAtIndex(index)) {
            for (const Value &c : m_categories->selectedObjects())
                gather(c);
            continue;
        }
        for (const Value &c : m_categories->arrangedObjects()) {
            auto category = c.objectAs<LICategory>();
            if (!category)
                continue;
            const auto &members = category->items();
            // The comparison is by identity, so an equal copy does not count. The search stops at
            // the first category, and an item that none holds adds nothing.
            if (std::any_of(members.begin(), members.end(), [&](const auto &m) { return m.get() == item.get(); })) {
                gather(c);
                break;
            }
        }
    }
    // Categories go first, because changing them changes the list in which the items are then
    // selected.
    m_categories->setSelectedObjects(gathered);
    m_searching->setSelectedObjects(valuesOf(items));
    scrollToShownSelection();
}

void LibraryDocument::scrollToShownSelection()
{
    auto *view = qobject_cast<QAbstractItemView *>(m_itemListView);
    const platform::IndexSet &selection = m_searching->selectionIndexes();
    if (!view || !view->model() || selection.isEmpty())
        return;
    // Scrolling to the last row first and the first row second shows the whole selection if it
    // fits, and otherwise leaves its beginning in view.
    view->scrollTo(view->model()->index(int(selection.last()), 0));
    view->scrollTo(view->model()->index(int(selection.first()), 0));
}

void LibraryDocument::addNewItem()
{
    if (!canInsertNewItemInCurrentCategory())
        return;
    const auto categories = selectedCategories();
    // The new item's class is the one the selected categories agree on. Categories without a
    // class, or with the unknown one, have no say: A, none, A gives A, while A and B give
    // LIUnknownMedia.
    QString kind;
    for (const auto &category : categories) {
        const QString name = category->itemClassName();
        if (name.isEmpty() || name == kUnknownMedia)
            continue;
        if (kind.isEmpty())
            kind = name;
        else if (kind != name)
            kind = kUnknownMedia;
    }
    if (kind.isEmpty())
        kind = kUnknownMedia;
    auto item = std::dynamic_pointer_cast<LIMedia>(platform::ClassDescriptor::createInstance(kind));
    // A class name that cannot be created, or that is not a kind of LIMedia, ends here before the
    // library has been changed.
    if (!item)
        return;
    // The item joins the library first and then each selected category, and it is selected before
    // its title is opened for editing.
    platform::MutableArrayProxy(*m_library, QStringLiteral("items")).append(Value(item));
    for (const auto &category : categories)
        category->addMedium(item);
    m_searching->setSelectedObjects({Value(item)});
    if (documentHooks().editTitleField)
        documentHooks().editTitleField(*this);
    else
        editTitleFieldInDetailsArea();
}

// Each file is first read as tab-delimited text; if that yields no items it is read for barcodes
// instead. Files are finished one after the other, so a later file is compared with what earlier
// ones added.
void LibraryDocument::addItemsFromFilesAtPaths(const QStringList &paths, bool skipExistingItemsDuringImport,
                                               bool reloadFreshlyImportedItemsFromAmazon)
{
    if (!m_library)
        return;
    LIDocumentHooks &hooks = documentHooks();
    for (const QString &path : paths) {
        m_categories->setSelectedObjects({Value(m_library->incomingCategory())});
        std::vector<std::shared_ptr<LIMedia>> items = callHook(hooks.mediaItemsForTabDelimitedFile, path);
        // A copy for this file: a barcode file sets it to true below without affecting the files
        // that follow.
        bool reload = reloadFreshlyImportedItemsFromAmazon;
        if (items.empty()) {
            for (const QString &code : callHook(hooks.barcodesInFile, path)) {
                // Made without a library, because the skip check below may still drop the item;
                // those that remain join through addItemsFromArray.
                std::shared_ptr<LIMedia> item = LIUnknownMedia::createWithLibrary(nullptr, code);
                item->setValue(Value(true), kBatchMode, false);
                items.push_back(std::move(item));
            }
            // Such an item starts from nothing but its code, so it is looked up whatever the
            // caller asked for.
            reload = true;
        }
        if (skipExistingItemsDuringImport) {
            auto held = [this](const QString &code) {
                // An empty code matches nothing, so an item with neither "asin" nor "ean" is kept.
                if (code.isEmpty())
                    return false;
                const auto matches = m_library->mediaMatchingNumericIdentifierString(code);
                return matches && !matches->empty();
            };
            // Going backwards, an erase moves only items that were already checked. With three
            // items i is 2, 1, 0, and the test before the decrement ends the loop without wrapping
            // below zero. The check is against the library and not against the other items of the
            // same file.
            for (size_t i = items.size(); i-- > 0;) {
                const QString asin = items[i]->valueForKey(QStringLiteral("asin")).toString();
                const QString ean = items[i]->valueForKey(QStringLiteral("ean")).toString();
                if (held(asin) || held(ean))
                    items.erase(items.begin() + std::ptrdiff_t(i));
            }
        }
        if (items.empty())
            continue;
        // The items must belong to the library before they are selected and before their lookups
        // are queued.
        m_library->addItemsFromArray(items);
        m_searching->setSelectedObjects(valuesOf(items));
        if (reload)
            for (const auto &item : items)
                item->setState(kLookupQueuedState);
    }
}

void LibraryDocument::importText()
{
    // Both choices start afresh each time, skipping off and looking up on. They are set before the
    // check boxes are bound below, so the boxes open with these values.
    setValueForKey(Value(false), QStringLiteral("openPanelSkipExistingItemsDuringImport"));
    setValueForKey(Value(true), QStringLiteral("openPanelReloadFreshlyImportedItemsFromAmazon"));

    // The platform's own panel cannot carry the two choices, so the panel is ours: a file
    // dialog with the check boxes in its layout, run as a sheet through the presenter.
    auto *panel = new QFileDialog(documentWindow(), platform::localizedString(QStringLiteral("Import")));
    panel->setObjectName(QStringLiteral("ImportTextPanel"));
    // Qt's own dialog is needed because the code below adds rows to its grid layout; a native
    // panel offers no such layout.
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setDirectory(platform::panelStartingFolder(QDir::homePath() + QStringLiteral("/Documents")));
    panel->setLabelText(QFileDialog::Accept, platform::localizedString(QStringLiteral("Import")));
    auto *skip = new QCheckBox(platform::localizedString(QStringLiteral("Skip items already in the library")), panel);
    skip->setObjectName(QStringLiteral("openPanelSkipExistingItemsDuringImport"));
    auto *reload = new QCheckBox(platform::localizedString(QStringLiteral("Look up the imported items again")), panel);
    reload->setObjectName(QStringLiteral("openPanelReloadFreshlyImportedItemsFromAmazon"));
    auto self = shared_from_this();
    // The object names serve as the keys of the document's two properties, so renaming a check box
    // would break its binding.
    platform::bind(skip, QStringLiteral("value"), self, skip->objectName());
    platform::bind(reload, QStringLiteral("value"), self, reload->objectName());
    if (auto *grid = qobject_cast<QGridLayout *>(panel->layout())) {
        // Taken once before anything is added: with four rows present, the boxes go into rows 4
        // and 5, counted from zero, across the full width.
        const int row = grid->rowCount();
        grid->addWidget(skip, row, 0, 1, grid->columnCount());
        grid->addWidget(reload, row + 1, 0, 1, grid->columnCount());
    }

    // The sheet answers later, when the document or the panel may be gone; each is checked before
    // it is used.
    std::weak_ptr<Object> weak = weak_from_this();
    QPointer<QFileDialog> guard(panel);
    platform::Presenter::current().beginSheet(panel, documentWindow(), [this, weak, guard](int returnCode) {
        if (!guard)
            return;
        // The chosen paths are read before the panel is given up. The panel is disposed of in
        // every case that reaches here, also after a cancel or when the document no longer exists.
        const QStringList paths = guard->selectedFiles();
        guard->deleteLater();
        if (!weak.lock() || returnCode != QDialog::Accepted)
            return;
        // The two properties are read at this moment, after the bindings have carried over what
        // the user ticked.
        addItemsFromFilesAtPaths(paths, openPanelSkipExistingItemsDuringImport,
                                 openPanelReloadFreshlyImportedItemsFromAmazon);
    });
}

void LibraryDocument::exportText()
{
    platform::SavePanelOptions options;
    options.title = platform::localizedString(QStringLiteral("Export Text"));
    options.prompt = platform::localizedString(QStringLiteral("Export"));
    options.fileName = QStringLiteral("Library Text Export.txt");
    std::weak_ptr<Object> weak = weak_from_this();
    platform::Presenter::current().beginSavePanel(options, documentWindow(),
                                                  [this, weak](const platform::PanelResult &result) {
                                                      if (!weak.lock() || !result.ok || result.path().isEmpty())
                                                          return;
                                                      // What is exported is the list as it stands when the
                                                      // panel is answered, in its current order and
                                                      // narrowed by the search, regardless of the
                                                      // selection.
                                                      std::vector<std::shared_ptr<LIMedia>> shown;
                                                      for (const Value &v : m_searching->arrangedObjects())
                                                          if (auto item = v.objectAs<LIMedia>())
                                                              shown.push_back(std::move(item));
                                                      exportItemsToPath(shown, result.path());
                                                  });
}

// The export hook reports success with an empty text and failure with the reason; a missing hook
// is treated as a failure with its own message. The result comes back at once, without waiting for
// the alert to be closed.
bool LibraryDocument::exportItemsToPath(const std::vector<std::shared_ptr<LIMedia>> &items, const QString &path)
{
    LIDocumentHooks &hooks = documentHooks();
    const QString error = hooks.exportTabDelimited
        ? hooks.exportTabDelimited(items, path)
        : platform::localizedString(QStringLiteral("Exporting text is not available."));
    if (error.isEmpty())
        return true;
    // Silence would pass for success: the alert names the file and the reason.
    platform::Alert alert;
    // The title shows the file's name without its folders: "/home/me/List.txt" appears as
    // "List.txt".
    alert.title = platform::format(platform::localizedString(QStringLiteral("The file “%@” could not be written.")),
                                   {Value(QFileInfo(path).fileName())});
    alert.message = error;
    platform::Presenter::current().beginAlertSheet(alert, documentWindow(), {});
    return false;
}

void LibraryDocument::exportWebsite()
{
    platform::SavePanelOptions options;
    options.title = platform::localizedString(QStringLiteral("Export Website"));
    options.prompt = platform::localizedString(QStringLiteral("Export"));
    options.fileName = QStringLiteral("Library Website");
    options.directory = QDir::homePath() + QStringLiteral("/Documents");
    // What a website export writes is not settled: the panel's answer does nothing.
    platform::Presenter::current().beginSavePanel(options, documentWindow(), [](const platform::PanelResult &) {});
}

void LibraryDocument::importFromOtherApplications()
{
    callHook(documentHooks().showImportFromApplicationsSheet, *this, documentWindow());
}

void LibraryDocument::startNewLibrary()
{
    if (!m_library)
        return;
    // Items found from the earlier version are added straight away, and the start sheet is shown
    // only when there are none.
    const auto previous = callHook(documentHooks().versionTwoMedia, *m_library);
    if (!previous.empty())
        m_library->addItemsFromArray(previous);
    else
        callHook(documentHooks().showStartLibrarySheet, *this, documentWindow());
}

void LibraryDocument::printShowingPrintPanel(bool showPanels)
{
    LIPrintRequest request;
    const platform::PrintInfo &info = printInfo();
    // The page is the paper less its margins: 595 by 842 with margins of 72 all round leaves 451
    // by 698.
    request.pageSize = QSizeF(info.paperSize.width() - info.margins.left() - info.margins.right(),
                              info.paperSize.height() - info.margins.top() - info.margins.bottom());
    for (const Value &v : m_searching->arrangedObjects())
        if (auto item = v.objectAs<LIMedia>())
            request.items.push_back(std::move(item));
    // Headings follow the first sort key alone; with an unsorted list headingsSort keeps its
    // default.
    if (!m_searching->sortDescriptors().empty())
        request.headingsSort = m_searching->sortDescriptors().front();
    request.showPrintPanel = showPanels;
    request.sheetWindow = documentWindow();
    callHook(documentHooks().printCatalogue, *this, request);
}

// With several items selected, the first one's window opens; with none, nothing happens.
void LibraryDocument::showDetailsWindowForCurrentlySelectedItem()
{
    const auto selected = selectedItems();
    if (!selected.empty())
        showDetailsWindowForItem(selected.front());
}

void LibraryDocument::showDetailsWindowForItem(const std::shared_ptr<LIMedia> &item)
{
    if (!item)
        return;
    // An item has at most one entry here, so asking again shows its existing window and does not
    // make a second.
    for (const DetailsWindow &open : m_detailWindows)
        if (open.item == item) {
            open.controller->showWindow();
            return;
        }
    LIDocumentHooks &hooks = documentHooks();
    std::shared_ptr<platform::WindowController> controller =
        hooks.makeDetailsWindowController ? hooks.makeDetailsWindowController(*this, item) : plainDetailsWindow(item);
    if (!controller)
        return;
    // Closing a details window closes only that window; the library window closes the document.
    m_detailWindows.push_back({item, controller});
    // The watcher is what later removes the entry added above; without it the entry would keep the
    // item and the controller alive, and the item's next request would go to the closed window.
    if (QWidget *window = controller->window())
        window->installEventFilter(new DetailsWindowCloseWatcher(this, controller.get(), window));
    controller->showWindow();
}

void LibraryDocument::detailsWindowDidClose(platform::WindowController *controller)
{
    // Called from the run loop after the close event. Erasing the entry releases its hold on the
    // controller and the item, and a controller not in the list changes nothing.
    std::erase_if(m_detailWindows, [controller](const DetailsWindow &d) { return d.controller.get() == controller; });
}

void LibraryDocument::selectSearchField()
{
    if (QLineEdit *field = m_searching->searchField) {
        field->setFocus(Qt::ShortcutFocusReason);
        // Selecting the old text lets the next typing replace it.
        field->selectAll();
    }
}

void LibraryDocument::toggleViewAsCovers()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    // Flips the stored preference and touches no view itself.
    defaults.setBool(!defaults.boolForKey(kListMode), kListMode);
}

void LibraryDocument::takeDetailTabIndexFromSenderTag(int tag)
{
    callHook(documentHooks().takeDetailTabIndex, *this, tag);
}

void LibraryDocument::sizeCoversToMaximum()
{
    platform::UserDefaultsController::shared()->values()->setValueForKey(Value(coverSizeSliderMaximum()), kCoverHeight);
}

void LibraryDocument::sizeCoversToMinimum()
{
    platform::UserDefaultsController::shared()->values()->setValueForKey(Value(coverSizeSliderMinimum()), kCoverHeight);
}

void LibraryDocument::registerActions()
{
    // Wraps functions that take no arguments in the form addAction expects, dropping the sender.
    // Without a validity test an empty validator is handed on.
    auto add = [this](const char *action, std::function<void()> perform, std::function<bool()> valid = {}) {
        addAction(
            QString::fromLatin1(action), [perform](QObject *) { perform(); },
            valid ? platform::ActionTarget::Validate([valid](platform::ValidatedItem &) { return valid(); })
                  : platform::ActionTarget::Validate());
    };
    add("importText:", [this] { importText(); });
    add("exportWebsite:", [this] { exportWebsite(); });
    add("importFromOtherApplications:", [this] { importFromOtherApplications(); });
    add("selectSearchField:", [this] { selectSearchField(); });
    add("sizeCoversToMaximum:", [this] { sizeCoversToMaximum(); });
    add("sizeCoversToMinimum:", [this] { sizeCoversToMinimum(); });
    add("hideCollections:", [this] { hideCollections(); });
    add("hideBorrowers:", [this] { hideBorrowers(); });
    add("toggleEmptyCategoryIsHidden:", [this] { toggleEmptyCategoryIsHidden(); });
    // Valid only with a selection, since the command would otherwise do nothing.
    add(
        "showDetailsWindowForCurrentlySelectedItem:", [this] { showDetailsWindowForCurrentlySelectedItem(); },
        [this] { return !selectedItems().empty(); });
    // Added directly and not through the helper, because the validator also needs the menu item:
    // it sets the title to name what would be undone before it answers whether undo is possible.
    addAction(
        QStringLiteral("undo:"), [this](QObject *) { undoManager().undo(); },
        [this](platform::ValidatedItem &item) {
            item.setTitle(undoManager().undoMenuItemTitle());
            return undoManager().canUndo();
        });
    addAction(
        QStringLiteral("redo:"), [this](QObject *) { undoManager().redo(); },
        [this](platform::ValidatedItem &item) {
            item.setTitle(undoManager().redoMenuItemTitle());
            return undoManager().canRedo();
        });
    // The helper drops the sender, but here the sender's tag is the argument, so this action is
    // added directly too.
    addAction(QStringLiteral("takeDetailTabIndexFromSenderTag:"),
              [this](QObject *sender) { takeDetailTabIndexFromSenderTag(platform::tag(sender)); });
    // The gear actions are registered through a callback, so they end up on this document in the
    // same way as the ones above, without a validator.
    LIGearActions::registerActions(*this, [this](const QString &action, std::function<void()> perform) {
        addAction(action, [perform](QObject *) { perform(); });
    });
}
