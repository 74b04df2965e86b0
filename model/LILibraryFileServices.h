#pragma once

// What loading and saving a library calls outside the library file: borrowers and loans, the
// loan calendar, iPods, metadata files and lookups. Each of those parts installs its own
// services object; until then the defaults below keep the file's data intact (borrowers and
// their loans are held as read and written back unchanged) and do nothing else.

#include "model/LILibraryFile.h"
#include "model/LILoan.h"

#include <memory>
#include <vector>

class LILibrary;
class LIMedia;

// A borrower kept exactly as the file had it, for as long as no loan code makes real ones.
class LILibraryFileStoredBorrower : public LIBorrowingUser {
public:
    explicit LILibraryFileStoredBorrower(LILibraryFileBorrower record) : m_record(std::move(record)) {}
    QString personUniqueID() const override { return m_record.personUniqueID; }
    const LILibraryFileBorrower &record() const { return m_record; }

private:
    LILibraryFileBorrower m_record;
};

class LILibraryFileServices {
public:
    virtual ~LILibraryFileServices() = default;

    // --- Borrowers and loans ------------------------------------------------------------------
    // A borrower for the library made from the file's record (its attributes, then one loan per
    // loan record with the record's notes).
    virtual std::shared_ptr<LIBorrowingUser> makeBorrower(const LILibraryFileBorrower &record, LILibrary &library)
    {
        (void)library;
        return std::make_shared<LILibraryFileStoredBorrower>(record);
    }
    // The record to write for a borrower.
    virtual LILibraryFileBorrower borrowerRecord(const LIBorrowingUser &borrower)
    {
        if (const auto *stored = dynamic_cast<const LILibraryFileStoredBorrower *>(&borrower))
            return stored->record();
        LILibraryFileBorrower record;
        record.personUniqueID = borrower.personUniqueID();
        return record;
    }
    // The borrowers a new library starts with.
    virtual std::vector<std::shared_ptr<LIBorrowingUser>> defaultBorrowers(LILibrary &library)
    {
        (void)library;
        return {};
    }

    // --- Metadata files -----------------------------------------------------------------------
    // The preparations before a library is read (the one-time purge of the folder).
    virtual void prepareMetadataFiles() {}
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

    // --- Calendar -----------------------------------------------------------------------------
    // The file's modification date is remembered and the calendar re-read 2 seconds later.
    virtual void scheduleCalendarCheck(LILibrary &library, std::optional<double> libraryFileDate)
    {
        (void)library;
        (void)libraryFileDate;
    }
    // Whether the calendar sync service exists, and starting the calendar client.
    virtual bool syncServiceIsAvailable() { return false; }
    virtual void startCalendarClient(LILibrary &library) { (void)library; }

    // --- iPods and application notifications ---------------------------------------------------
    virtual void searchAndAddIPodCategories(LILibrary &library) { (void)library; }
    // The activity and volume notifications and the iPod publishing setting.
    virtual void observeApplicationAndVolumes(LILibrary &library) { (void)library; }

    // The installed services (the defaults above until another is installed). Main thread.
    static LILibraryFileServices &current();
    // Installs services (null: the defaults); answers the previous ones.
    static LILibraryFileServices *setCurrent(LILibraryFileServices *services);
};
