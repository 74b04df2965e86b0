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
#include "shell/LIWindowLayout.h"
#include "shell/LIWindowValidation.h"

#include "platform/appkit/Document.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/AddressBook.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class LIBorrowingUser;
class LICategory;
class LIDetailsView;
class LILibrary;
class LIMedia;
class LITableView;
class LIWindowSplitView;
class QAbstractButton;
class SortVocabulary;
class QKeyEvent;
class QMenu;
class QWidget;
struct LIWindowParts;

namespace platform {
class SpeechRecognizer;
}

// Registers the window resource "LibraryDocument" (idempotent).
void registerLibraryDocumentWindow();

// The details area of the library window: the view placed beside the items, the object its
// panes and edit switch follow, the switch, and the switch's two keys on that object.
struct LIDetailsArea {
    QWidget *view = nullptr;
    std::shared_ptr<LIDetailsView> detailsView;
    QAbstractButton *userRequestsEditingButton = nullptr;
    QString editingKey;
    QString hidesEditingButtonKey;  // empty: the switch is always shown
};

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

    // --- The window (LibraryDocument-Window.cpp) -------------------------------------------
    static const QString LICategoriesColumnWidthPreference;
    static const QString LIUsersTableHeightPreference;
    // The key the window's frame is stored under.
    static const QString WindowFrameKey;
    // Told each step of the window set-up as it starts, 1 to 17.
    std::function<void(int step)> windowSetupTrace;
    const LIWindowParts *windowParts() const { return m_window.get(); }
    QWidget *categoryTable() const;
    QWidget *userTable() const;
    QWidget *itemTable() const;
    QWidget *coverView() const;
    // The four bottom-bar slots (add, camera, Bluetooth, action button) as recorded.
    std::array<QRect, 4> middleButtonFrames() const;
    // Packs the camera and Bluetooth buttons, the action button and the search field after the
    // application's flags.
    void _layoutVideoButtonBluetoothButtonAndSearchField();
    // Type-to-select, asked by the shelf and the list.
    bool wantsKeyDown(const QKeyEvent &event) const;
    void keyDown(QKeyEvent &event);
    const QString &typeToSelectString() const { return m_typeToSelect.prefix(); }
    // Window delegate: a closing details window leaves the list; detail text fields share the
    // window's field editor, anything else (the search field) keeps its own (null).
    void windowWillClose(QWidget *window);
    QWidget *windowWillReturnFieldEditor(QWidget *window, QObject *object);
    // The details area beside the items.
    LIDetailsArea makeDetailsArea(QWidget *parent);
    LIDetailsView *detailsPane() const { return m_detailsView.get(); }
    // The list's columns.
    void attachItemTableColumns(LITableView &table);
    // The sort words the shelf and its header show (not owned); none until the list's column
    // vocabulary provides them.
    void setSortVocabulary(const SortVocabulary *vocabulary);
    // The menu of the action button and of the item views' context menus, freshly built.
    QMenu *actionMenu();

    // --- Shelves, borrowers, deletion (LibraryDocument-Shelves.cpp) ----------------------
    liwindow::ValidationState validationState() const;
    liwindow::ValidatedView validatedViewOf(const QWidget *view) const;
    // The item views' Delete and Duplicate: item may be null (then no title is set).
    bool validateAction(const QString &action, platform::ValidatedItem *item, QWidget *view) override;
    void performAction(const QString &action, QWidget *view) override;
    using platform::Document::performAction;

    // A new shelf holding itemUUIDs (none: empty), selected, its name being edited.
    void addNewCategory(std::vector<platform::Uuid> itemUUIDs = {});
    void deleteSelectedCategories();
    bool _canDeleteSelectedCategories() const;
    void renameSelectedShelf();
    void duplicateSelectedShelves();
    // Opens the sheet of the address book's people on the window; those chosen become borrowers.
    void addNewUser();
    void addressBookAdditionDidAdd(const platform::Person &newRecord);
    void addBorrowerWithABRecord(const platform::Person &record);
    void addBorrowersWithABRecords(const std::vector<platform::Person> &records);
    void addBorrowerWithAddressBookUniqueID(const QString &uniqueID);
    void addBorrowersWithAddressBookUniqueIDs(const QStringList &uniqueIDs);
    void addBorrower(const std::shared_ptr<LIBorrowingUser> &borrower);
    void deleteSelectedUsers();
    bool _canDeleteSelectedUsers() const;
    void deleteSelectedMedia();
    bool canDeleteSelectedMedia() const;
    void checkInSelectedMedia();
    void duplicateSelectedMedia();
    // The first selected lent item's borrower and the item alone become the selection.
    void showSelectedMediumBorrowerShelf();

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
    void editTitleFieldInDetailsArea();
    void registerWindowActions();
    // The views let go of the document before it goes.
    void detachWindowViews();
    void observeApplicationFlags();
    void restoreWindowFrame(QWidget &window);
    void storeWindowFrame();
    void restoreUsersTableHeight();
    void storeSplitSizes(const LIWindowSplitView &split);
    void updateActionPopUp();
    void _addBorrowerWithABRecord(const platform::Person &record, bool resortArray);
    void _addBorrowerWithAddressBookUniqueID(const QString &uniqueID, bool resortArray);
    void _addBorrower(const std::shared_ptr<LIBorrowingUser> &borrower, bool resortArray);
    void _resortBorrowers();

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
    std::vector<platform::Observation> m_applicationFlags;

    std::unique_ptr<LIWindowParts> m_window;
    std::shared_ptr<LIDetailsView> m_detailsView;
    QString m_detailsEditingKey;
    QString m_detailsHidesEditingButtonKey;
    liwindow::TypeToSelectPrefix m_typeToSelect;
    const SortVocabulary *m_sortVocabulary = nullptr;
};
