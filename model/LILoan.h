#pragma once

// The loan model as an item sees it. The borrowers-and-loans code provides the classes; the item
// reads and changes its current loan only through these members.

#include "platform/foundation/Object.h"

#include <QString>

#include <functional>
#include <memory>

class LIMedia;

// A borrower: an address-book person, known by the person's unique ID.
class LIBorrowingUser : public platform::Object {
public:
    virtual QString personUniqueID() const = 0;
};

// One item lent to one borrower. Its keys "dueDate" and "borrower" are set by name.
class LILoan : public platform::Object {
public:
    virtual platform::Value dueDate() const = 0;
    virtual std::shared_ptr<LIBorrowingUser> borrower() const = 0;
    // Ends the loan; the item is told (its loan becomes nil).
    virtual void invalidate() = 0;
    // Ends the loan without telling the item (the item is dropping it itself).
    virtual void invalidateWithoutInformingMedia() = 0;
    // Starts the loan again (new due date and reminder) for its current borrower.
    virtual void reset() = 0;

    // A new loan of media to borrower that becomes media's loan; nullptr when no loan maker is
    // installed.
    using Creator = std::function<std::shared_ptr<LILoan>(LIMedia &, const std::shared_ptr<LIBorrowingUser> &)>;
    static std::shared_ptr<LILoan> createLoanForMedia(LIMedia &media, const std::shared_ptr<LIBorrowingUser> &borrower)
    {
        return creator() ? creator()(media, borrower) : nullptr;
    }
    static void setCreator(Creator fn) { creator() = std::move(fn); }

private:
    static Creator &creator()
    {
        static auto *fn = new Creator;
        return *fn;
    }
};
