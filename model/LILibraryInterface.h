#pragma once

// What an item needs from the library that holds it. The library of the document implements it;
// tests use small fakes.

#include <QString>

#include <memory>
#include <vector>

namespace platform {
class UndoManager;
}
class LILoan;
class LIBorrowingUser;

class LILibraryInterface {
public:
    virtual ~LILibraryInterface() = default;

    // An item changed: change notification and autosave timing.
    virtual void itemsDidChange() = 0;
    // An item's shop number changed: recount the library's set of numbers.
    virtual void recomputeASINs() = 0;
    // The document's undo manager; nullptr: no undo.
    virtual platform::UndoManager *undoManager() const = 0;
    // A loan of one of the library's items changed (the loan calendar follows).
    virtual void loanDidChange(LILoan &loan) = 0;

    // The borrowers, in the library's order.
    virtual std::vector<std::shared_ptr<LIBorrowingUser>> borrowers() const = 0;
    // A new borrower for the address-book person with this unique ID, not yet added.
    virtual std::shared_ptr<LIBorrowingUser> makeBorrowerForPerson(const QString &personUniqueID) = 0;
    // Adds through the observable borrowers list (undoable "Add Borrower"), then sorts the list
    // by name.
    virtual void addBorrower(const std::shared_ptr<LIBorrowingUser> &borrower) = 0;
    // The folder of the library's cover files; null: the library keeps none.
    virtual QString imageDirectory() const { return {}; }
};
