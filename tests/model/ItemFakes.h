#pragma once

// Small fakes of what an item calls outside the model: a library, the metadata queue, the cover
// store, the lookup hooks, loans and borrowers.

#include "model/LIBook.h"
#include "model/LILibraryInterface.h"
#include "model/LILoan.h"
#include "model/LIMedia.h"
#include "model/LIMediaServices.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "model/LIUnknownMedia.h"
#include "model/LIVideoGame.h"
#include "platform/foundation/UndoManager.h"

#include <QHash>

#include <gtest/gtest.h>

#include <map>

class FakeBorrower : public LIBorrowingUser {
public:
    explicit FakeBorrower(QString id) : m_id(std::move(id)) {}
    QString personUniqueID() const override { return m_id; }

private:
    QString m_id;
};

class FakeLoan : public LILoan {
    VQ_OBJECT(FakeLoan, LILoan, platform::ClassDescriptor)
public:
    FakeLoan() = default;
    platform::Value dueDate() const override { return m_dueDate; }
    std::shared_ptr<LIBorrowingUser> borrower() const override { return m_borrower; }
    void invalidate() override
    {
        valid = false;
        if (media)
            media->setLoan(nullptr);
    }
    void invalidateWithoutInformingMedia() override { valid = false; }
    void reset() override
    {
        valid = true;
        ++resets;
        if (media)
            media->setLoan(std::static_pointer_cast<LILoan>(shared_from_this()));
    }
    void setDueDate(const platform::Value &d) { m_dueDate = d; }
    void setBorrower(const std::shared_ptr<LIBorrowingUser> &b) { m_borrower = b; }
    static void declareKeys(platform::KeyTable<FakeLoan> &keys)
    {
        keys.property("dueDate", &FakeLoan::dueDate, &FakeLoan::setDueDate)
            .property("borrower", &FakeLoan::borrower, &FakeLoan::setBorrower);
    }

    LIMedia *media = nullptr;
    bool valid = true;
    int resets = 0;

private:
    platform::Value m_dueDate;
    std::shared_ptr<LIBorrowingUser> m_borrower;
};

class FakeLibrary : public LILibraryInterface {
public:
    void itemsDidChange() override { ++changes; }
    void recomputeASINs() override { ++asinRecounts; }
    platform::UndoManager *undoManager() const override { return manager; }
    void loanDidChange(LILoan &) override { ++loanChanges; }
    std::vector<std::shared_ptr<LIBorrowingUser>> borrowers() const override { return people; }
    std::shared_ptr<LIBorrowingUser> makeBorrowerForPerson(const QString &id) override
    {
        return std::make_shared<FakeBorrower>(id);
    }
    void addBorrower(const std::shared_ptr<LIBorrowingUser> &b) override { people.push_back(b); }

    platform::UndoManager *manager = nullptr;
    int changes = 0;
    int asinRecounts = 0;
    int loanChanges = 0;
    std::vector<std::shared_ptr<LIBorrowingUser>> people;
};

class FakeMetadataQueue : public LIMetadataFileQueue {
public:
    void scheduleMetadataWrite(LIMedia &) override { ++scheduled; }
    void unscheduleMetadataWrite(LIMedia &) override { ++unscheduled; }
    void removeMetadataFile(LIMedia &) override { ++removed; }
    int scheduled = 0, unscheduled = 0, removed = 0;
};

class FakeCoverStore : public LICoverStore {
public:
    platform::Value plainCoverImageData(const LIMedia &m) override { return pictures.value(m.identifierString()); }
    void setPlainCoverImageData(LIMedia &m, const platform::Value &data) override
    {
        if (data.isNil())
            pictures.remove(m.identifierString());
        else
            pictures.insert(m.identifierString(), data);
        ++regenerations;
    }
    platform::Value fancyCoverImageData(const LIMedia &m, int) override { return pictures.value(m.identifierString()); }
    void regenerateFancyCovers(LIMedia &) override { ++regenerations; }
    void redrawPlaceholderCover(LIMedia &) override { ++placeholderRedraws; }
    platform::Value realWorldSizeInInches(const LIMedia &) override { return {}; }
    QHash<QString, platform::Value> pictures;
    int regenerations = 0, placeholderRedraws = 0;
};

// Installs the fakes for one test and removes them afterwards.
class ItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LIMedia::initializeAllKinds();
        library.manager = &undo;
        LIMediaServices::setMetadataQueue(&queue);
        LIMediaServices::setCoverStore(&covers);
        LILoan::setCreator([](LIMedia &media, const std::shared_ptr<LIBorrowingUser> &b) {
            auto loan = std::make_shared<FakeLoan>();
            loan->media = &media;
            loan->setBorrower(b);
            media.setLoan(loan);
            return std::static_pointer_cast<LILoan>(loan);
        });
    }
    void TearDown() override
    {
        LIMediaServices::setMetadataQueue(nullptr);
        LIMediaServices::setCoverStore(nullptr);
        LILoan::setCreator({});
    }
    template <class T>
    std::shared_ptr<T> make(bool inLibrary = true)
    {
        auto m = std::make_shared<T>();
        if (inLibrary)
            m->setLibrary(&library);
        return m;
    }

    platform::UndoManager undo;
    FakeLibrary library;
    FakeMetadataQueue queue;
    FakeCoverStore covers;
};
