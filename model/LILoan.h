#pragma once

// Borrowers and loans. A borrower is an address-book person, known only by the person's unique
// ID, and owns the loans to that person. A loan joins one item to one borrower with a due date,
// a reminder lead time, notes, reminder flags and the calendar lines kept from the calendar.
// Every change of a loan is undoable on the library's undo manager and is reported to the
// library (loansDidChange), the item (its metadata file, the calendar client) and, while
// tracking is on, the set of locally changed loans. Main thread only.
//
// The members an item calls are virtual, so item tests can stand in small fakes.

#include "platform/foundation/Object.h"
#include "platform/foundation/UndoManager.h"
#include "platform/services/AddressBook.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LIMedia;
class LILibrary;
class LILoan;
class VQStringForDisplayWithCountAndColors;
struct LILibraryFileBorrower;
struct LILibraryFileLoan;

class LIBorrowingUser : public platform::Object {
    VQ_OBJECT(LIBorrowingUser, platform::Object, platform::ClassDescriptor)
public:
    LIBorrowingUser() = default;
    ~LIBorrowingUser() override;

    // New borrowers for a new library: the people sharing the user's last name or organisation,
    // the user excepted, sorted by compareName.
    static std::vector<std::shared_ptr<LIBorrowingUser>> defaultBorrowersInLibrary(LILibrary *library);
    // The first e-mail address of the user's own card, or a null string.
    static QString libraryUsersEmailAddress();
    static QString humanReadableNameFromAddressBookRecord(const platform::Person &person);

    static std::shared_ptr<LIBorrowingUser> initWithABRecord(const platform::Person &person, LILibrary *library);
    // From the library file: the `id` attribute, then one loan per loan record.
    static std::shared_ptr<LIBorrowingUser> initWithFileRecord(const LILibraryFileBorrower &record, LILibrary *library);

    void setLibrary(LILibrary *library) { m_nonretainedLibrary = library; }
    LILibrary *library() const { return m_nonretainedLibrary; }
    const QString &uniqueID() const { return m_addressBookUniqueID; }
    virtual QString personUniqueID() const { return m_addressBookUniqueID; }

    // The person, looked up on first use and cached; none when the person no longer exists.
    std::optional<platform::Person> record() const;
    // Display name, or "Deleted User" when the person is gone.
    QString name() const;
    QString description() const override { return name(); }
    std::shared_ptr<VQStringForDisplayWithCountAndColors> nameAndCount() const;
    void resetNameAndCount();
    // The person's first e-mail address, or a null string.
    QString preferredEmailAddress() const;

    const std::vector<std::shared_ptr<LILoan>> &loans() const { return m_loans; }
    void addLoan(const std::shared_ptr<LILoan> &loan);
    void removeLoan(LILoan &loan);
    // The items of the loans, in loan order.
    platform::ValueArray borrowedMedia() const;

    // The record for the library file (the `id` and every valid loan).
    LILibraryFileBorrower fileRecord() const;
    platform::Dictionary attributeDictionary() const;
    void appendVCalEventsToString(QString &string) const;
    // <0, 0, >0 as the platform's ordered comparison.
    int compareName(const LIBorrowingUser &other) const;
    // The source-list picture: 20 points with LISourceIconIsSmallPreference, else 32.
    QImage image();

    void setValueForUndefinedKey(const platform::Value &value, const QString &key) override;

    static void declareKeys(platform::KeyTable<LIBorrowingUser> &keys);

protected:
    explicit LIBorrowingUser(QString uniqueID) : m_addressBookUniqueID(std::move(uniqueID)) {}

private:
    LILibrary *m_nonretainedLibrary = nullptr;
    QString m_addressBookUniqueID;
    mutable std::optional<platform::Person> m_addressBookRecord;
    QImage m_image;
    std::vector<std::shared_ptr<LILoan>> m_loans;
    mutable std::shared_ptr<VQStringForDisplayWithCountAndColors> m_nameAndCount;
};

class LILoan : public platform::Object {
    VQ_OBJECT(LILoan, platform::Object, platform::ClassDescriptor)
public:
    LILoan() = default;

    static constexpr int defaultLoanPeriodDays = 7;
    static constexpr int defaultEmailReminderDays = 2;

    // The item's current loan when its borrower is this borrower; else a new valid loan, made
    // with undo. Tests may install a creator of their own (setCreator).
    static std::shared_ptr<LILoan> createLoanForMedia(LIMedia &media, const std::shared_ptr<LIBorrowingUser> &borrower);
    // A loan read from the library file, made without undo; nullptr when no item has its UUID.
    static std::shared_ptr<LILoan> createLoanWithFileRecord(const LILibraryFileLoan &record,
                                                            const std::shared_ptr<LIBorrowingUser> &borrower);
    using Creator = std::function<std::shared_ptr<LILoan>(LIMedia &, const std::shared_ptr<LIBorrowingUser> &)>;
    static void setCreator(Creator fn);

    // Collecting the locally changed loans (the calendar read leaves them alone).
    static void trackLoanChangesForICalIntegration();
    static void discardLoanChangesForICalIntegration();
    static bool isTrackingLoanChanges();
    static bool isLocallyChanged(const LILoan &loan);

    virtual std::shared_ptr<LIBorrowingUser> borrower() const { return m_nonretainedBorrower.lock(); }
    void setBorrower(const std::shared_ptr<LIBorrowingUser> &borrower);
    LIMedia *media() const;
    // The due date (a date value); nil for a loan that never started.
    virtual platform::Value dueDate() const;
    double dueDateSeconds() const { return m_dueDate; }
    void setDueDate(const platform::Value &date);
    int remindBeforeDays() const { return m_remindBeforeDays; }
    void setRemindBeforeDays(int days) { m_remindBeforeDays = days; }
    const QString &notes() const { return m_notes; }
    void setNotes(const QString &notes) { m_notes = notes; }
    const QString &additionalCalendarInfo() const { return m_additionalCalendarInfo; }
    void setAdditionalCalendarInfo(const QString &info) { m_additionalCalendarInfo = info; }
    // Stores the kept calendar lines directly: no undo, no report.
    void takeAdditionalCalendarInfo(const QString &info) { m_additionalCalendarInfo = info; }

    bool isReminderDue() const;
    bool sentReminder() const { return m_sentReminder; }
    bool confirmedReminder() const { return m_confirmedReminder; }
    bool declinedReminder() const { return m_declinedReminder; }
    void setSentReminder(bool flag);
    void setConfirmedReminder(bool flag);
    void setDeclinedReminder(bool flag);

    // notes, remindBeforeDays, additionalCalendarInfo and borrower are set undoably.
    void setValueForKey(const platform::Value &value, const QString &key) override;

    // Ends the loan (check-in), clearing the item's loan when it is this one.
    virtual void invalidate() { invalidateAndInformMedium(true); }
    // Ends the loan without telling the item (the item is dropping it itself).
    virtual void invalidateWithoutInformingMedia() { invalidateAndInformMedium(false); }
    void invalidateAndInformMedium(bool informMedium);
    // Puts an ended loan back in force.
    virtual void reset();
    bool isValid() const { return m_isValid; }

    // "This book is currently checked out by ..."; null for an ended loan.
    QString descriptiveString() const;
    LILibraryFileLoan fileRecord() const;
    platform::Dictionary attributeDictionary() const;
    // Stores the record's due date, reminder lead and notes directly, without undo or reports.
    void takeAttributes(const LILibraryFileLoan &record);
    platform::UndoManager *undoManager() const;

    // The loan's calendar event (CR LF lines).
    void appendVCalEventToString(QString &string) const;
    // Reads calendar text back into the library's loans.
    static void parseVCalInfo(const QString &text, LILibrary &library, bool overrideLoanInfo);
    // E-mails the borrower a reminder with the borrower's calendar attached.
    void sendReminder();

    static void declareKeys(platform::KeyTable<LILoan> &keys);

private:
    void initWithMedia(LIMedia *media, const std::shared_ptr<LIBorrowingUser> &borrower, bool avoidRegisteringForUndo);
    void reportChange();
    void setFlag(bool LILoan::*field, bool flag, const QString &key, void (LILoan::*setter)(bool));

    std::weak_ptr<LIBorrowingUser> m_nonretainedBorrower;
    std::weak_ptr<platform::Object> m_nonretainedMediaWeak;
    LIMedia *m_nonretainedMedia = nullptr;
    bool m_mediaIsShared = false;
    double m_dueDate = 0;
    bool m_hasDueDate = false;
    int m_remindBeforeDays = 0;
    QString m_notes;
    QString m_additionalCalendarInfo;
    bool m_isValid = false;
    bool m_sentReminder = false;
    bool m_confirmedReminder = false;
    bool m_declinedReminder = false;
};
