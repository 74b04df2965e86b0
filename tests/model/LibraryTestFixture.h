#pragma once

// A library of a temporary folder with its own undo manager, a counting file writer and small
// helpers to make items, for the library and category tests.

#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "model/LIVideoGame.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "support/TestClock.h"
#include "support/TestHooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LIMedia::initializeAllKinds();
        LILibrary::flushSharedLibraryReference();
        undo = std::make_shared<platform::UndoManager>();
        library = LILibrary::initFromPath(vltest::testHome() + QStringLiteral("/Library Folder"), undo);
        library->setFileWriter([this](LILibrary &) {
            writeTimes.push_back(platform::RunLoop::main().monotonic());
            return writeSucceeds;
        });
        changes = platform::NotificationCenter::defaultCenter().addObserver(
            LILibrary::LILibraryDidChange, static_cast<const void *>(library.get()),
            [this](const platform::Notification &) { ++posts; });
    }

    void TearDown() override
    {
        changes.remove();
        // Undo actions hold the library: drop them first so that it goes away.
        undo->removeAllActions();
        library.reset();
        LILibrary::flushSharedLibraryReference();
    }

    template <class T = LIBook>
    std::shared_ptr<T> makeItem(const QString &title = QString(), const QString &asin = QString())
    {
        auto item = std::make_shared<T>();
        if (!title.isNull())
            item->takeStoredValueForKey(platform::Value(title), QStringLiteral("title"));
        if (!asin.isNull())
            item->takeStoredValueForKey(platform::Value(asin), QStringLiteral("asin"));
        item->setState(0);
        return item;
    }

    // Runs fn as one pass, so that what it registers forms one undo group.
    static void pass(const std::function<void()> &fn) { vltest::inPass(fn); }

    std::vector<std::shared_ptr<LIMedia>> items() const { return library->items(); }

    std::shared_ptr<platform::UndoManager> undo;
    std::shared_ptr<LILibrary> library;
    std::vector<double> writeTimes;
    bool writeSucceeds = true;
    int posts = 0;
    platform::NotificationCenter::Observation changes;
};

using ItemList = std::vector<std::shared_ptr<LIMedia>>;
