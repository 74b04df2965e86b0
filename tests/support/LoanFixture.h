#pragma once

// A library with an in-memory address book (the user Kim Reader and a few people), for the
// loan, calendar and sync tests.

#include "model/LIBook.h"
#include "model/LILibraryFile.h"
#include "model/LILibrary.h"
#include "model/LILoan.h"
#include "model/LIMovie.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "platform/services/AddressBook.h"
#include "support/TestClock.h"
#include "support/TestHooks.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>

class LoanFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        LIMedia::initializeAllKinds();
        LILibrary::flushSharedLibraryReference();
        platform::setAccountFullNameOverride(QStringLiteral("Kim Reader"));
        book.people = {person("me", "Kim", "Reader", "Town", {"kim@home.example"}),
                       person("lee", "Lee", "Borrower", "", {"lee@example.org", "lee@work.example"}),
                       person("jane", "Jane", "Reader", "", {"jane@example.org"}),
                       person("max", "Max", "Other", "Town", {}),
                       person("sam", "Sam", "Else", "Elsewhere", {"sam@example.org"})};
        book.meUniqueID = QStringLiteral("me");
        platform::AddressBook::setShared(&book);
        makeLibrary();
    }
    void TearDown() override
    {
        if (undo)
            undo->removeAllActions();
        library.reset();
        LILibrary::flushSharedLibraryReference();
        LILoan::discardLoanChangesForICalIntegration();
        platform::AddressBook::setShared(nullptr);
        platform::setAccountFullNameOverride(std::nullopt);
    }

    void makeLibrary()
    {
        undo = std::make_shared<platform::UndoManager>();
        library = LILibrary::initFromPath(vltest::testHome() + QStringLiteral("/Library Folder"), undo);
        library->setFileWriter([](LILibrary &) { return true; });
    }

    static platform::Person person(const char *uid, const char *first, const char *last, const char *org,
                                   QStringList emails)
    {
        platform::Person p;
        p.uniqueID = QString::fromUtf8(uid);
        p.firstName = QString::fromUtf8(first);
        p.lastName = QString::fromUtf8(last);
        p.organization = QString::fromUtf8(org);
        p.fullName = p.firstName + QLatin1Char(' ') + p.lastName;
        p.emails = emails;
        return p;
    }

    // Puts the test clock at a local date and time of the current zone.
    static void setLocalNow(int y, int mo, int d, int h, int mi = 0)
    {
        const QDateTime local(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
        platform::RunLoop::main().useTestClock(double(local.toSecsSinceEpoch() - 978307200));
    }
    static QDateTime localDue(const LILoan &loan)
    {
        return QDateTime::fromMSecsSinceEpoch(qint64((loan.dueDateSeconds() + 978307200.0) * 1000.0), Qt::LocalTime);
    }

    std::shared_ptr<LIBorrowingUser> borrower(const char *uid)
    {
        for (const auto &b : library->borrowers())
            if (b->uniqueID() == QLatin1String(uid))
                return b;
        auto b = library->makeBorrowerForPerson(QString::fromUtf8(uid));
        if (!b) {  // a person who is not (or no longer) in the address book
            LILibraryFileBorrower record;
            record.personUniqueID = QString::fromUtf8(uid);
            b = LIBorrowingUser::initWithFileRecord(record, library.get());
        }
        library->insertObjectInBorrowersAtIndex(b, library->borrowers().size());
        return b;
    }

    template <class T = LIBook>
    std::shared_ptr<T> item(const QString &title)
    {
        auto m = std::make_shared<T>();
        m->takeStoredValueForKey(platform::Value(title), QStringLiteral("title"));
        m->setState(0);
        library->addItemsFromArray({m});
        return m;
    }

    std::shared_ptr<LILoan> lend(const std::shared_ptr<LIMedia> &m, const char *uid)
    {
        std::shared_ptr<LILoan> loan;
        vltest::inPass([&] { loan = LILoan::createLoanForMedia(*m, borrower(uid)); });
        return loan;
    }

    platform::InMemoryAddressBook book;
    std::shared_ptr<platform::UndoManager> undo;
    std::shared_ptr<LILibrary> library;
};
