#pragma once

// The catalogue of one document: its items, its source-list categories, its borrowers and the
// counted set of the items' ASINs. Every change of these collections is undoable on the
// document's undo manager under a fixed action name, and every change of anything in the
// library ends in itemsDidChange, which posts LILibraryDidChange and arms the save timers:
// a save 90 seconds after the last change, and a fail-safe save at the latest 420 seconds after
// the first unsaved change. Main thread only.
//
// The keys `items`, `categories`, `borrowers` and `asins` are announced by the library itself;
// other code changes the three ordered collections only through mutableArrayValueForKey (which
// reaches the indexed operations below) or through addItemsFromArray,
// removeObjectsFromItemsInArray and replaceItem.

#include "model/LICategory.h"
#include "model/LILibraryInterface.h"
#include "model/LILoan.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Uuid.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class LIIncomingCategory;
class LIMedia;

// A set of strings that counts how often each was added.
class LICountedSet : public platform::Object {
    VQ_OBJECT(LICountedSet, platform::Object, platform::ClassDescriptor)
public:
    void add(const QString &string) { ++m_counts[string]; }
    void reserve(qsizetype distinct) { m_counts.reserve(distinct); }
    unsigned countForObject(const QString &string) const { return m_counts.value(string, 0); }
    bool contains(const QString &string) const { return m_counts.contains(string); }
    // Distinct strings.
    int count() const { return int(m_counts.size()); }
    // The distinct strings, sorted by UTF-16 units.
    QStringList allObjects() const;
    // Equal as sets of distinct strings; the counts do not matter.
    bool hasSameDistinctValues(const LICountedSet &other) const;
    bool isEqual(const platform::Object &other) const override;
    QString description() const override;

private:
    QHash<QString, unsigned> m_counts;
};

class LILibrary : public platform::Object, public LILibraryInterface {
    VQ_OBJECT(LILibrary, platform::Object, platform::ClassDescriptor)
public:
    // --- The previous version's archives (LILibrary-VersionTwo.cpp) ---------------------------
    // "$XDG_DATA_HOME/Brantholm/Library".
    static QString versionTwoAbsolutePathToLibraryDatabase();
    // Its subfolder for one of the four kinds ("books", "movies", "games", "music"); null otherwise.
    static QString versionTwoAbsolutePathForMediaClass(const QString &className);
    // The archived items of one kind (exactly that class), last entry first; nothing without its folder.
    static std::optional<std::vector<std::shared_ptr<LIMedia>>> versionTwoMediaForMediaClass(const QString &className);
    // Books, movies, games and music; nothing when the folder is missing or is no folder.
    static std::optional<std::vector<std::shared_ptr<LIMedia>>> versionTwoMedia();

    // The library of the folder at path, changes undoable on undoManager (which may be null).
    // Sets up the categories and the observed settings, then loads the library file.
    static std::shared_ptr<LILibrary> initFromPath(const QString &path,
                                                   std::shared_ptr<platform::UndoManager> undoManager);
    // Forgets the most recently made library (before the document makes the next one).
    static void flushSharedLibraryReference();
    ~LILibrary() override;

    // --- Fields ----------------------------------------------------------------------------
    const platform::Uuid &uuid() const { return m_uuid; }
    void setUuid(const platform::Uuid &uuid) { m_uuid = uuid; }
    const QString &directoryPath() const { return m_directoryPath; }
    int fileVersion() const { return m_fileVersion; }
    void setFileVersion(int version) { m_fileVersion = version; }
    platform::UndoManager *undoManager() const override { return m_undoManager.get(); }
    const std::shared_ptr<platform::UndoManager> &sharedUndoManager() const { return m_undoManager; }
    // Categories in front of the iPod entries: the four kinds and Recent Imports.
    unsigned fixedCategoryCount() const { return m_fixedCategoryCount; }
    const std::shared_ptr<LIIncomingCategory> &incomingCategory() const { return m_incomingCategory; }
    // Changes exist that are not saved yet.
    bool isDirty() const { return m_isDirty; }
    void setDirty(bool dirty) { m_isDirty = dirty; }
    // A loan changed since the loan calendar was last written.
    bool loansChanged() const { return m_loansChanged; }
    void setLoansChanged(bool changed) { m_loansChanged = changed; }

    // --- Collections -----------------------------------------------------------------------
    const std::vector<std::shared_ptr<LIMedia>> &items() const { return m_items; }
    const std::vector<std::shared_ptr<LICategory>> &categories() const { return m_categories; }
    std::vector<std::shared_ptr<LIBorrowingUser>> borrowers() const override { return m_borrowers; }
    // A new array: the categories without the kind categories the user hides.
    std::vector<std::shared_ptr<LICategory>> categoriesWithMedia() const;
    const std::shared_ptr<LICountedSet> &asins() const { return m_asins; }

    void insertObjectInItemsAtIndex(const std::shared_ptr<LIMedia> &item, std::size_t index);
    void removeObjectFromItemsAtIndex(std::size_t index);
    void replaceObjectInItemsAtIndexWithObject(std::size_t index, const std::shared_ptr<LIMedia> &item);
    void insertObjectInCategoriesAtIndex(const std::shared_ptr<LICategory> &category, std::size_t index);
    void removeObjectFromCategoriesAtIndex(std::size_t index);
    void replaceObjectInCategoriesAtIndexWithObject(std::size_t index, const std::shared_ptr<LICategory> &category);
    void insertObjectInBorrowersAtIndex(const std::shared_ptr<LIBorrowingUser> &borrower, std::size_t index);
    void removeObjectFromBorrowersAtIndex(std::size_t index);
    void replaceObjectInBorrowersAtIndexWithObject(std::size_t index, const std::shared_ptr<LIBorrowingUser> &borrower);

    // Appends items that belong to no library, in one undoable step. Empty: nothing at all.
    void addItemsFromArray(const std::vector<std::shared_ptr<LIMedia>> &items);
    // Removes every occurrence of the given items in one undoable step. Empty: nothing at all.
    void removeObjectsFromItemsInArray(const std::vector<std::shared_ptr<LIMedia>> &items);
    // The items read from the library file, taken into the empty collection of a library that is
    // being loaded: no undo, no announcement, no save; the loader computes the ASIN set and the
    // categories once afterwards. linked: the reader linked every item to this library already.
    void adoptItemsReadFromFile(std::vector<std::shared_ptr<LIMedia>> items, bool linked = false);
    // Puts newItem at oldItem's place; nothing when oldItem is not in the library.
    void replaceItem(const std::shared_ptr<LIMedia> &oldItem, const std::shared_ptr<LIMedia> &withItem);

    // Announce a change of `categories`, then of `categoriesWithMedia` (the iPod entries).
    void _willChangeCategories();
    void _didChangeCategories();
    // The iPod entries come and go with the devices, between the two announcements above: no
    // undo, no action name, no save. The entry's library link is set and cleared as for shelves.
    void _insertIPodCategory(const std::shared_ptr<LICategory> &entry, std::size_t index);
    void _removeIPodCategoryAtIndex(std::size_t index);

    // --- Look-ups --------------------------------------------------------------------------
    // The owned items of cls or a subclass, in library order.
    std::vector<std::shared_ptr<LIMedia>> ownedMediaOfClass(const platform::ClassDescriptor &cls) const;
    // The items matching a typed or scanned code, in library order; nullopt for a null code.
    std::optional<std::vector<std::shared_ptr<LIMedia>>>
    mediaMatchingNumericIdentifierString(const QString &code) const;
    // The first item in library order with this identifier, or nullptr.
    std::shared_ptr<LIMedia> mediaWithIdentifier(const platform::Uuid &uuid) const;

    // --- Change notification and saving ----------------------------------------------------
    void itemsDidChange() override;
    void recomputeASINs() override;
    // The same from the non-empty ASINs of all items, in item order (as a load gathered them).
    void recomputeASINs(const std::vector<QString> &asins);
    void loansDidChange();
    void loanDidChange(LILoan &loan) override;
    void didDeleteLoan(LILoan &loan);

    // Cancels the pending fail-safe save; writes when dirty. Answers true when the file was
    // written or nothing needed writing. A write that failed is tried again 90 seconds later.
    bool writeData();
    // The fail-safe save, 420 seconds after the first unsaved change.
    void _writeDataWithinSevenMinutesOfFirstUnsavedChangeNoMatterWhat();
    // The save when the document closes.
    bool writeDataForClosing();

    // Writes the library file; answers whether it was written. By default the library's own
    // file writer; tests and tools may put another in its place (an empty one restores it).
    using FileWriter = std::function<bool(LILibrary &)>;
    void setFileWriter(FileWriter writer) { m_fileWriter = std::move(writer); }
    // Whether the application met an error that forbids saving (installed by the application).
    static void setFatalErrorQuery(std::function<bool()> query);

    // --- Borrowers (the loan code builds on these) -----------------------------------------
    std::shared_ptr<LIBorrowingUser> makeBorrowerForPerson(const QString &personUniqueID) override;
    void addBorrower(const std::shared_ptr<LIBorrowingUser> &borrower) override;
    QString imageDirectory() const override;

    // --- Loan calendar (written and read by the calendar code) ---------------------------
    // The calendar's UUID ("X-WR-RELCALID"); null until read from the calendar file or made.
    const QString &calendarUUIDString() const { return m_calendarUUIDString; }
    void setCalendarUUIDString(const QString &uuid) { m_calendarUUIDString = uuid; }
    // The calendar file's modification date as last seen.
    std::optional<double> calendarLastModifiedDate() const { return m_calendarLastModifiedDate; }
    void setCalendarLastModifiedDate(std::optional<double> date) { m_calendarLastModifiedDate = date; }
    // The sync-service client, made on first use by the calendar code.
    const std::shared_ptr<platform::Object> &calendarManager() const { return m_calendarManager; }
    void setCalendarManager(std::shared_ptr<platform::Object> manager) { m_calendarManager = std::move(manager); }
    // The calendar text: the export for borrower, or with nullptr the library's calendar.
    // The library's calendar UUID is made first when it has none (_ensureCalendarUUIDString).
    QString generateVCALAsExportToBorrower(const LIBorrowingUser *borrower);
    // "Library Loans.ics" in the calendars folder.
    static QString _calendarPath();
    // Without a calendar UUID: the one the calendar file names ("X-WR-RELCALID"), else a new one.
    void _ensureCalendarUUIDString();

    QString description() const override;

    static void declareKeys(platform::KeyTable<LILibrary> &keys);

    static const QString LILibraryDidChange;

private:
    LILibrary(const QString &path, std::shared_ptr<platform::UndoManager> undoManager);
    void _setUpCollections();
    void _loadLibraryFile();
    bool _writeLibraryFile();
    void _searchAndAddIPodCategories();
    void _syncWithConnectedIPods();
    void _writeCalendar();
    void _userDefaultChanged(const QString &key);

    std::shared_ptr<void> undoTarget();
    // Sets the undo action name unless the undo manager is undoing or redoing.
    void nameAction(const QString &name);
    void itemsChanged() { m_uuidIndexValid = false; }
    void storeASINs(std::shared_ptr<LICountedSet> fresh);
    void scheduleSave();

    platform::Uuid m_uuid;
    QString m_directoryPath;
    std::shared_ptr<platform::UndoManager> m_undoManager;
    std::vector<std::shared_ptr<LICategory>> m_categories;
    unsigned m_fixedCategoryCount = 0;
    std::shared_ptr<LIIncomingCategory> m_incomingCategory;
    std::vector<std::shared_ptr<LIMedia>> m_items;
    std::shared_ptr<LICountedSet> m_asins;
    std::vector<std::shared_ptr<LIBorrowingUser>> m_borrowers;
    bool m_isDirty = false;
    bool m_loansChanged = false;
    QString m_calendarUUIDString;
    std::optional<double> m_calendarLastModifiedDate;
    std::shared_ptr<platform::Object> m_calendarManager;
    int m_fileVersion = 0;

    FileWriter m_fileWriter;
    std::vector<platform::UserDefaults::Observation> m_defaultsObservations;
    // UUID -> index of the first item with it, rebuilt on first use after a change of items: an
    // open-addressed table of (a tag of the UUID's hash, index + 1; 0 is a free slot), so that
    // a large library's index is one allocation, built in a pass without a node per item.
    void _rebuildUuidIndex() const;
    mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> m_uuidSlots;
    mutable unsigned m_uuidSlotShift = 64;
    mutable bool m_uuidIndexValid = false;
};
