/*
 * Opens a fresh library document for each test, with three known people as the shared address
 * book, and clears the shared state again afterwards. The address book is in place before the
 * document is created, and `library` is borrowed from that document, so it is valid no longer than
 * the document is. Items are completed first and then added inside a pass, while selections and
 * titles go through the document's array controllers, so tests see what the lists would show.
 */
#pragma once

// A library document on the library folder of the test's home, with an in-memory address book
// for borrowers, and helpers to make items and pick categories.

#include "shell/LibraryDocument.h"

#include "model/LIBook.h"
#include "model/LICategory.h"
#include "model/LIIncomingCategory.h"
#include "model/LILibrary.h"
#include "model/LILoan.h"
#include "model/LIMovie.h"
#include "model/LIUserCategory.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/AddressBook.h"
#include "support/TestClock.h"

#include <gtest/gtest.h>

// A fixture derived from this one that overrides SetUp or TearDown has to call these as well:
// SetUp before it uses `document` or `library`, TearDown after its own cleaning up.
class DocumentFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        LIMedia::initializeAllKinds();
        LILibrary::flushSharedLibraryReference();
        people.people = {person("me", "Kim", "Owner"), person("lee", "Lee", "Borrower"), person("sam", "Sam", "Else")};
        people.meUniqueID = QStringLiteral("me");
        // The shared address book is a pointer to this member, not a copy, so changes to `people`
        // show at once.
        platform::AddressBook::setShared(&people);
        document = LibraryDocument::create();
        library = document->library();
    }
    void TearDown() override
    {
        // Null if SetUp didn't get as far as creating the document; a failed test still comes
        // through here.
        if (document)
            document->close();
        document.reset();
        LILibrary::flushSharedLibraryReference();
        // Loan changes are held outside the document, so closing it is not enough to keep them
        // from the next test.
        LILoan::discardLoanChangesForICalIntegration();
        // `people` goes away with the fixture, so the shared pointer to it must be cleared before
        // that.
        platform::AddressBook::setShared(nullptr);
    }

    static platform::Person person(const char *uid, const char *first, const char *last)
    {
        platform::Person p;
        p.uniqueID = QString::fromUtf8(uid);
        p.firstName = QString::fromUtf8(first);
        p.lastName = QString::fromUtf8(last);
        p.fullName = p.firstName + u' ' + p.lastName;
        return p;
    }

    // A looked-up item (state 0) added to the library in a pass of its own.
    template <class T = LIBook>
    std::shared_ptr<T> item(const QString &title, const QString &creator = {}, const QString &price = {})
    {
        // An empty title, creator or price is not set at all, so a test can have an item that
        // lacks it. `T` chooses the kind, a book if not given.
        auto m = std::make_shared<T>();
        if (!title.isEmpty())
            m->takeStoredValueForKey(platform::Value(title), QStringLiteral("title"));
        if (!creator.isEmpty())
            m->setCreator(creator);
        if (!price.isEmpty())
            m->takeStoredValueForKey(platform::Value(price), QStringLiteral("price"));
        m->setState(0);
        vltest::inPass([&] { library->addItemsFromArray({m}); });
        return m;
    }

    // The category of a kind ("LIBook", "LIMovie", ...).
    std::shared_ptr<LICategory> kindCategory(const QString &className) const
    {
        // Recent Imports is passed over even if it reports the same class name, because callers
        // want the category of the kind itself. Null if there is none.
        for (const auto &c : library->categories())
            if (c->itemClassName() == className && !std::dynamic_pointer_cast<LIIncomingCategory>(c))
                return c;
        return nullptr;
    }
    std::shared_ptr<LICategory> books() const { return kindCategory(QStringLiteral("LIBook")); }
    std::shared_ptr<LICategory> movies() const { return kindCategory(QStringLiteral("LIMovie")); }
    std::shared_ptr<LICategory> incoming() const { return library->incomingCategory(); }

    std::shared_ptr<LIUserCategory> shelf(const QString &name)
    {
        auto s = LICategory::create<LIUserCategory>(library);
        s->setValueForKey(platform::Value(name), QStringLiteral("name"));
        // The index equals the current count, so the shelf goes to the end, behind the categories
        // already there.
        library->insertObjectInCategoriesAtIndex(s, library->categories().size());
        return s;
    }

    // Replaces the selection with exactly these categories; an empty list selects none.
    void select(std::initializer_list<std::shared_ptr<LICategory>> categories)
    {
        platform::ValueArray values;
        for (const auto &c : categories)
            values.push_back(platform::Value(c));
        document->categoriesArrayController()->setSelectedObjects(values);
    }

    // Titles after category and search have been applied, in the order of the list.
    QStringList shownTitles() const
    {
        QStringList out;
        for (const auto &v : document->itemsSearchingArrayController()->arrangedObjects())
            out << v.object()->valueForKey(QStringLiteral("title")).toString();
        return out;
    }
    QStringList selectedTitles() const
    {
        QStringList out;
        for (const auto &m : document->selectedItems())
            out << m->valueForKey(QStringLiteral("title")).toString();
        return out;
    }

    platform::InMemoryAddressBook people;
    std::shared_ptr<LibraryDocument> document;
    // Owned by the document; it must not be used once TearDown has released that.
    LILibrary *library = nullptr;
};
