#pragma once

// The document behind the one library window. It owns the library (made from the library
// folder, saving itself), the item controllers between the source lists and the views, the
// spoken-titles recognizer and the separate details windows; it publishes the selection state
// views bind to, keeps the item selection across changes of the shown items, and closes by
// writing the library one last time, asking nothing. Main thread only.
//
// Published keys: library, isShowingIncomingCategory, isShowingIPodCategory,
// isShowingBorrower, itemsUseListMode, canInsertNewItemInCurrentCategory,
// coverSizeSliderMinimum, coverSizeSliderMaximum, itemsSearchingArrayController,
// openPanelSkipExistingItemsDuringImport, openPanelReloadFreshlyImportedItemsFromAmazon.

#include "shell/LIItemListControllers.h"

#include "platform/appkit/Document.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class LICategory;
class LILibrary;
class LIMedia;
class QWidget;

namespace platform {
class SpeechRecognizer;
}

// Registers the window resource "LibraryDocument" (idempotent).
void registerLibraryDocumentWindow();

class LibraryDocument : public platform::Document, public platform::TableViewVQActionsDataSourceExtra {
    VQ_OBJECT(LibraryDocument, platform::Document, platform::ClassDescriptor)
public:
    // Posted around a lookup's replacing an item by one of another kind: "will" with the old
    // item, "did" with the new one, each as the sender and under "medium" in the user info.
    static const QString LIMediumWillChangeClassNotification;
    static const QString LIMediumDidChangeClassNotification;
    static constexpr double SpeechSetupDelayAtCreation = 2.0;
    static constexpr double SpeechSetupDelayAfterChange = 6.0;

    // Made through create(); a bare instance has no library.
    LibraryDocument();
    ~LibraryDocument() override;
    // A new document: the library folder, the library, the item controllers, the observations.
    static std::shared_ptr<LibraryDocument> create();

    static void declareKeys(platform::KeyTable<LibraryDocument> &keys);

    // The library folder.
    static QString standardPathToLibraryDatabase();

    // --- The library ----------------------------------------------------------------------
    LILibrary *library() const { return m_library.get(); }
    const std::shared_ptr<LILibrary> &sharedLibrary() const { return m_library; }
    void setLibrary(const std::shared_ptr<LILibrary> &library);
    // Replaces the library by a new one read from the library folder (undo cleared, the
    // library-change observation moved to it).
    void resetLibrary();

    // --- Published state ------------------------------------------------------------------
    bool isShowingIncomingCategory() const { return m_isShowingIncomingCategory; }
    bool isShowingIPodCategory() const { return m_isShowingIPodCategory; }
    void setIsShowingIPodCategory(bool showing);
    bool isShowingBorrower() const { return m_isShowingBorrower; }
    bool itemsUseListMode() const;
    bool canInsertNewItemInCurrentCategory() const;
    int coverSizeSliderMinimum() const { return 96; }
    int coverSizeSliderMaximum() const { return 512; }
    bool canSelectItemAtIndex(size_t index) const;

    // --- Controllers ----------------------------------------------------------------------
    const std::shared_ptr<platform::ArrayController> &categoriesArrayController() const { return m_categories; }
    const std::shared_ptr<platform::ArrayController> &usersArrayController() const { return m_users; }
    const std::shared_ptr<CategoryItemsArrayController> &categoryItemsArrayController() const
    {
        return m_categoryItems;
    }
    const std::shared_ptr<platform::ArrayController> &borrowerItemsArrayController() const { return m_borrowerItems; }
    const std::shared_ptr<ItemsMuxingArrayController> &itemsMuxingArrayController() const { return m_muxing; }
    const std::shared_ptr<ItemsSearchingArrayController> &itemsSearchingArrayController() const { return m_searching; }

    // The selected categories, in selection order.
    std::vector<std::shared_ptr<LICategory>> selectedCategories() const;
    // The shown items selected.
    std::vector<std::shared_ptr<LIMedia>> selectedItems() const;
    const QSet<QString> &previouslySelectedMediaIdentiferStrings() const { return m_previouslySelected; }
    const QString &mostRecentlyDownloadedMediumIdentifierString() const { return m_mostRecentlyDownloaded; }

    // --- Document behaviour ---------------------------------------------------------------
    bool isDocumentEdited() const override { return false; }
    void updateChangeCount(platform::ChangeType change) override;
    QString windowNibName() const override { return QStringLiteral("LibraryDocument"); }
    QString displayName() const override;
    void canCloseDocument(std::function<void(bool)> answer) override { answer(true); }
    // The closing save, then the windows close. Asks nothing; a second close does nothing.
    void close() override;
    bool isClosed() const { return m_closed; }
    // The program's document: closing it (its window) ends the program. Off for documents that
    // tests and tools make.
    static void setClosingQuitsApplication(bool quits);
    QWidget *documentWindow() const;

    // --- Spoken titles --------------------------------------------------------------------
    platform::SpeechRecognizer *speechRecognizer() const { return m_speechRecognizer.get(); }
    void _setupSpeechRecognition();
    void speechRecognizerDidRecognizeCommand(const QString &command);

    // --- Commands -------------------------------------------------------------------------
    void scannerSawString(const QString &code) { scannerSawString(code, QString()); }
    void scannerSawString(const QString &code, const QString &countryCode);
    void _scannerSawString(const QString &code, const QString &countryCode, bool batchMode);
    std::shared_ptr<LIMedia> lookupNewUnknownMediumWithNumericIdentifierString(const QString &code,
                                                                               const QString &countryCode);
    void showItems(const std::vector<std::shared_ptr<LIMedia>> &items);
    void addNewItem();
    void addItemsFromFilesAtPaths(const QStringList &paths) { addItemsFromFilesAtPaths(paths, false, false); }
    void addItemsFromFilesAtPaths(const QStringList &paths, bool skipExistingItemsDuringImport,
                                  bool reloadFreshlyImportedItemsFromAmazon);
    void importText();
    void exportText();
    // Writes items (in order) to path as tab-delimited text; a failure is shown naming the file.
    bool exportItemsToPath(const std::vector<std::shared_ptr<LIMedia>> &items, const QString &path);
    void exportWebsite();
    void importFromOtherApplications();
    void startNewLibrary();
    void printShowingPrintPanel(bool showPanels) override;
    void showDetailsWindowForCurrentlySelectedItem();
    // Brings the item's separate details window forward, making it first when there is none.
    void showDetailsWindowForItem(const std::shared_ptr<LIMedia> &item);
    void selectSearchField();
    void toggleViewAsCovers();
    void takeDetailTabIndexFromSenderTag(int tag);
    void sizeCoversToMaximum();
    void sizeCoversToMinimum();
    void hideCollections() {}
    void hideBorrowers() {}
    void toggleEmptyCategoryIsHidden() {}

    // The open details windows, one per item.
    struct DetailsWindow {
        std::shared_ptr<LIMedia> item;
        std::shared_ptr<platform::WindowController> controller;
    };
    const std::vector<DetailsWindow> &detailWindowControllerArray() const { return m_detailWindows; }
    void detailsWindowDidClose(platform::WindowController *controller);

    // The "Scanned UPCs Log.txt" of the library folder.
    QString scanLogPath() const;

    // Item views' Delete and Duplicate (no item views here yet).
    bool validateAction(const QString &, platform::ValidatedItem *, QWidget *) override { return false; }
    void performAction(const QString &, QWidget *) override {}
    using platform::Document::performAction;

    // Set by the window: the list (for scrolling to shown items) and the search field.
    void setItemListView(QWidget *view) { m_itemListView = view; }
    bool openPanelSkipExistingItemsDuringImport = false;
    bool openPanelReloadFreshlyImportedItemsFromAmazon = false;

private:
    void init();
    void makeControllers();
    void observeLibrary();
    void registerActions();
    void windowControllerDidLoadNib(platform::WindowController &controller) override;

    // Reactions.
    void shownSelectionChanged();
    void shownItemsChanged();
    void categorySelectionChanged();
    void updateShowingFlags();
    void restrictSelection();
    void keepSelection();
    void _removeNondisplayedEmptyMedia();
    void _coalesceLibraryChanges();
    void _mediumWillChangeClass(const platform::Notification &notification);
    void _mediumDidChangeClass(const platform::Notification &notification);
    void setFlag(const QString &key, bool value);
    void appendToScanLog(const QString &code) const;
    void scrollToShownSelection();

    std::shared_ptr<LILibrary> m_library;
    std::shared_ptr<platform::ArrayController> m_categories;
    std::shared_ptr<platform::ArrayController> m_users;
    std::shared_ptr<CategoryItemsArrayController> m_categoryItems;
    std::shared_ptr<platform::ArrayController> m_borrowerItems;
    std::shared_ptr<ItemsMuxingArrayController> m_muxing;
    std::shared_ptr<ItemsSearchingArrayController> m_searching;

    bool m_isShowingIncomingCategory = false;
    bool m_isShowingIPodCategory = false;
    bool m_isShowingBorrower = false;
    QString m_mostRecentlyDownloaded;
    platform::ValueArray m_cachedSelectedCategories;
    QSet<QString> m_previouslySelected;
    std::unique_ptr<platform::SpeechRecognizer> m_speechRecognizer;
    std::vector<DetailsWindow> m_detailWindows;
    QWidget *m_itemListView = nullptr;
    bool m_closed = false;
    bool m_keepingSelection = false;

    platform::NotificationCenter::Observation m_libraryDidChange;
    platform::NotificationCenter::Observation m_willChangeClass;
    platform::NotificationCenter::Observation m_didChangeClass;
    platform::UserDefaults::Observation m_speechOff;
    platform::UserDefaults::Observation m_listMode;
    std::vector<platform::Observation> m_observations;
};
