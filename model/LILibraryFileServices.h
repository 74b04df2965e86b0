#pragma once

// What loading and saving a library calls outside the library file: borrowers and loans, the
// loan calendar, iPods, metadata files and lookups. Each of those parts installs its own
// services object; until then the defaults below make real borrowers and loans, hand the
// calendar to the installed calendar hooks and do nothing else.

#include "model/LILibraryFile.h"
#include "model/LILoan.h"

#include <memory>
#include <vector>

class LILibrary;
class LIMedia;

class LILibraryFileServices {
public:
    virtual ~LILibraryFileServices() = default;

    // --- Borrowers and loans ------------------------------------------------------------------
    // A borrower for the library made from the file's record (its attributes, then one loan per
    // loan record with the record's notes; a loan whose item is missing is dropped).
    virtual std::shared_ptr<LIBorrowingUser> makeBorrower(const LILibraryFileBorrower &record, LILibrary &library);
    // The record to write for a borrower.
    virtual LILibraryFileBorrower borrowerRecord(const LIBorrowingUser &borrower);
    // The borrowers a new library starts with.
    virtual std::vector<std::shared_ptr<LIBorrowingUser>> defaultBorrowers(LILibrary &library);

    // --- Metadata files -----------------------------------------------------------------------
    // The preparations before a library is read (the one-time purge of the folder). By default
    // the installed metadata-file queue's.
    virtual void prepareMetadataFiles();
    // The folder of the per-item metadata files; empty: none to clean up.
    virtual QString metadataFilesDirectory();

    // --- Lookups ------------------------------------------------------------------------------
    // Whether the item was being looked up when it was saved, and starting that lookup again.
    virtual bool isLoading(const LIMedia &item)
    {
        (void)item;
        return false;
    }
    virtual void downloadNewDetailsUsingBestMethod(LIMedia &item) { (void)item; }

    // --- Calendar (the installed loan calendar hooks by default) -------------------------------
    // The file's modification date is remembered and the calendar re-read 2 seconds later.
    virtual void scheduleCalendarCheck(LILibrary &library, std::optional<double> libraryFileDate);
    // Whether the calendar sync service exists, and starting the calendar client.
    virtual bool syncServiceIsAvailable();
    virtual void startCalendarClient(LILibrary &library);

    // --- iPods and application notifications ---------------------------------------------------
    // By default the installed iPod hooks'.
    virtual void searchAndAddIPodCategories(LILibrary &library);
    // The activity and volume notifications and the iPod publishing setting.
    // By default the loan calendar's activity handlers.
    virtual void observeApplicationAndVolumes(LILibrary &library);

    // The installed services (the defaults above until another is installed). Main thread.
    static LILibraryFileServices &current();
    // Installs services (null: the defaults); answers the previous ones.
    static LILibraryFileServices *setCurrent(LILibraryFileServices *services);
};
