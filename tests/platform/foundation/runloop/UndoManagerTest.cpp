#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "support/TestClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using platform::RunLoop;
using platform::UndoManager;

namespace {

// A model with one undoable field; every set registers its inverse, as the items do.
struct Model : std::enable_shared_from_this<Model> {
    UndoManager *undo = nullptr;
    std::string value;
    std::vector<std::string> log;  // every value set, in order

    void set(const std::string &v)
    {
        const std::string old = value;
        auto self = shared_from_this();
        undo->registerUndo(self, [self, old] { self->set(old); });
        value = v;
        log.push_back(v);
    }
};

struct UndoFixture : ::testing::Test {
    UndoManager um;
    std::shared_ptr<Model> model = std::make_shared<Model>();
    void SetUp() override { model->undo = &um; }
    void pass(const std::function<void()> &fn) { vltest::inPass(fn); }
};

}  // namespace

TEST_F(UndoFixture, OneGroupPerPassAndADeferredCallIsAPassOfItsOwn)
{
    pass([&] {
        model->set("a");
        model->set("b");
        EXPECT_EQ(um.groupingLevel(), 1);
    });
    EXPECT_EQ(um.groupingLevel(), 0);
    EXPECT_EQ(um.undoCount(), 1);

    // An edit followed by a deferred action: two groups.
    pass([&] {
        model->set("c");
        um.setActionName(QStringLiteral("Change Title"));
        RunLoop::main().later([&] {
            model->set("d");
            um.setActionName(QStringLiteral("Find Item on %@"));
        });
    });
    RunLoop::main().runPending();
    EXPECT_EQ(um.undoCount(), 3);
    EXPECT_EQ(um.undoActionName(), QStringLiteral("Find Item on %@"));
    um.undo();
    EXPECT_EQ(model->value, "c");
    EXPECT_EQ(um.undoActionName(), QStringLiteral("Change Title"));

    // A timer callback too, on the test clock.
    platform::Timer timer;
    timer.start(5, false, [&] { model->set("e"); });
    model->set("outside");  // the test's own pass, ended when the run loop turns
    RunLoop::main().advance(5);
    EXPECT_EQ(um.undoCount(), 4);
    um.undo();
    EXPECT_EQ(model->value, "outside");
    um.undo();
    EXPECT_EQ(model->value, "c");
}

TEST_F(UndoFixture, ExplicitGroupsNestInsideThePassGroupAndUndoInReverse)
{
    pass([&] {
        model->set("1");
        um.beginUndoGrouping();
        EXPECT_EQ(um.groupingLevel(), 2);
        model->set("2");
        um.beginUndoGrouping();
        model->set("3");
        um.endUndoGrouping();
        um.endUndoGrouping();
        model->set("4");
        um.beginUndoGrouping();  // empty: leaves nothing behind
        um.endUndoGrouping();
    });
    EXPECT_EQ(um.undoCount(), 1);
    model->log.clear();
    um.undo();
    EXPECT_EQ(model->log, (std::vector<std::string>{"3", "2", "1", ""}));
    EXPECT_EQ(model->value, "");

    // An explicit group opened with nothing open nests in an automatic one.
    um.beginUndoGrouping();
    EXPECT_EQ(um.groupingLevel(), 2);
    um.endUndoGrouping();
    RunLoop::main().runPending();
    EXPECT_EQ(um.groupingLevel(), 0);
    EXPECT_EQ(um.undoCount(), 0);  // empty groups are discarded
    EXPECT_THROW(um.endUndoGrouping(), platform::Exception);
}

TEST_F(UndoFixture, UndoBuildsTheRedoGroupUnderTheSameNameAndRedoMirrorsIt)
{
    pass([&] {
        model->set("x");
        model->set("y");
        um.setActionName(QStringLiteral("Change Title"));
    });
    bool undoingSeen = false, redoingSeen = false;
    auto probe = std::make_shared<int>(0);
    pass([&] {
        um.registerUndo(probe, [&] {
            undoingSeen = um.isUndoing() && !um.isRedoing();
            um.registerUndo(probe, [&] { redoingSeen = um.isRedoing() && !um.isUndoing(); });
        });
        um.setActionName(QStringLiteral("Probe"));
    });

    um.undo();
    EXPECT_TRUE(undoingSeen);
    EXPECT_FALSE(um.isUndoing());
    EXPECT_EQ(um.redoActionName(), QStringLiteral("Probe"));
    um.redo();
    EXPECT_TRUE(redoingSeen);
    EXPECT_FALSE(um.isRedoing());
    // The probe's redo registered nothing: no group came back onto the undo stack.
    EXPECT_FALSE(um.canRedo());
    EXPECT_EQ(um.undoActionName(), QStringLiteral("Change Title"));

    model->log.clear();
    um.undo();
    EXPECT_EQ(model->log, (std::vector<std::string>{"x", ""}));
    EXPECT_TRUE(um.canRedo());
    EXPECT_EQ(um.redoActionName(), QStringLiteral("Change Title"));
    EXPECT_EQ(um.redoMenuItemTitle(), QStringLiteral("Redo Change Title"));
    EXPECT_FALSE(um.canUndo());

    model->log.clear();
    um.redo();
    EXPECT_EQ(model->log, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(um.undoActionName(), QStringLiteral("Change Title"));
    EXPECT_FALSE(um.canRedo());
    um.undo();
    um.redo();
    EXPECT_EQ(model->value, "y");
}

TEST_F(UndoFixture, RedoIsClearedByANewRegistrationOnlyOutsideUndoAndRedo)
{
    pass([&] { model->set("a"); });
    pass([&] { model->set("b"); });
    um.undo();
    um.undo();
    EXPECT_EQ(um.redoCount(), 2);
    um.redo();  // its registrations go to the undo stack, redo keeps the rest
    EXPECT_EQ(um.redoCount(), 1);
    EXPECT_EQ(model->value, "a");

    std::weak_ptr<Model> weakOld;
    {
        auto other = std::make_shared<Model>();
        other->undo = &um;
        weakOld = other;
        pass([&] { other->set("z"); });
        um.undo();  // the redo action now owns `other`
    }
    EXPECT_FALSE(weakOld.expired());
    pass([&] { model->set("c"); });
    EXPECT_FALSE(um.canRedo());
    EXPECT_TRUE(weakOld.expired());  // dropped with the redo stack
}

TEST_F(UndoFixture, ActionNamesAndMenuTitles)
{
    EXPECT_EQ(um.undoMenuItemTitle(), QStringLiteral("Undo"));
    EXPECT_EQ(um.redoMenuItemTitle(), QStringLiteral("Redo"));
    struct Case {
        const char *what;
        std::function<void()> run;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"names the open group, last call wins",
         [&] {
             pass([&] {
                 um.setActionName(QStringLiteral("Change Title"));
                 model->set("1");
                 um.setActionName(QStringLiteral("Add Item"));
             });
         },
         QStringLiteral("Add Item")},
        {"with no group open names the top undo group",
         [&] {
             pass([&] { model->set("2"); });
             um.setActionName(QStringLiteral("Delete Item"));
         },
         QStringLiteral("Delete Item")},
        {"an explicit group's name goes to the top-level group",
         [&] {
             pass([&] {
                 um.beginUndoGrouping();
                 model->set("3");
                 um.setActionName(QStringLiteral("Add Scanned Item"));
                 um.endUndoGrouping();
             });
         },
         QStringLiteral("Add Scanned Item")},
        {"an unnamed group", [&] { pass([&] { model->set("4"); }); }, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        EXPECT_EQ(um.undoActionName(), c.expected);
    }
    EXPECT_EQ(um.undoMenuItemTitle(), QStringLiteral("Undo"));
    um.undo();
    EXPECT_EQ(um.undoMenuItemTitle(), QStringLiteral("Undo Add Scanned Item"));
    EXPECT_EQ(UndoManager::undoMenuTitleForUndoActionName(QStringLiteral("Delete %@")),
              QStringLiteral("Undo Delete %@"));
}

TEST_F(UndoFixture, UndoClosesTheOpenGroupButNotADeeperOne)
{
    int changes = 0;
    const int observer = um.addChangeObserver([&] { ++changes; });
    pass([&] {
        model->set("a");
        EXPECT_TRUE(um.canUndo());  // the open group counts
        um.undo();                  // in the same pass: closes the group and undoes it
        EXPECT_EQ(model->value, "");
        EXPECT_EQ(um.groupingLevel(), 0);

        model->set("b");
        um.beginUndoGrouping();
        try {
            um.undo();
            ADD_FAILURE() << "undo inside an explicit group";
        } catch (const platform::Exception &e) {
            EXPECT_EQ(e.name(), platform::InternalInconsistencyException);
        }
        EXPECT_EQ(model->value, "b");
        um.endUndoGrouping();
    });
    EXPECT_GT(changes, 0);
    um.removeChangeObserver(observer);
    const int before = changes;
    um.undo();
    EXPECT_EQ(changes, before);
    EXPECT_EQ(model->value, "");
}

TEST_F(UndoFixture, DisablingRegistrationNests)
{
    um.disableUndoRegistration();
    um.disableUndoRegistration();
    pass([&] { model->set("ignored"); });
    um.enableUndoRegistration();
    EXPECT_FALSE(um.isUndoRegistrationEnabled());
    pass([&] { model->set("still ignored"); });
    um.enableUndoRegistration();
    EXPECT_TRUE(um.isUndoRegistrationEnabled());
    EXPECT_FALSE(um.canUndo());
    pass([&] { model->set("kept"); });
    EXPECT_EQ(um.undoCount(), 1);
    EXPECT_THROW(um.enableUndoRegistration(), platform::Exception);

    // Disabled while undoing: no redo group.
    um.disableUndoRegistration();
    um.undo();
    um.enableUndoRegistration();
    EXPECT_EQ(model->value, "still ignored");
    EXPECT_FALSE(um.canRedo());
}

TEST_F(UndoFixture, RemovingActionsReleasesTheirTargets)
{
    auto a = std::make_shared<Model>(), b = std::make_shared<Model>();
    a->undo = b->undo = &um;
    std::weak_ptr<Model> weakA = a, weakB = b;
    pass([&] { a->set("a1"); });
    pass([&] {
        a->set("a2");
        b->set("b1");
    });
    pass([&] { b->set("b2"); });
    um.undo();  // b2 onto the redo stack
    a.reset();
    b.reset();

    um.removeAllActionsWithTarget(weakA.lock().get());
    EXPECT_TRUE(weakA.expired());
    EXPECT_EQ(um.undoCount(), 1);  // the a-only group went with it
    EXPECT_EQ(um.redoCount(), 1);

    pass([&] { model->set("open"); });
    um.disableUndoRegistration();
    um.removeAllActions();
    EXPECT_TRUE(weakB.expired());
    EXPECT_FALSE(um.canUndo());
    EXPECT_FALSE(um.canRedo());
    EXPECT_TRUE(um.isUndoRegistrationEnabled());  // re-enabled, as the platform does
}

// Undo actions can hold the last reference to a library whose items register undo as they are
// freed (an item ending its loan). The closing document frees its manager with those actions.
TEST(UndoManagerLifetime, TargetsFreedWithTheManagerRegisterNothing)
{
    struct Registering {
        UndoManager *undo = nullptr;
        bool *sawRegistrationEnabled = nullptr;
        ~Registering()
        {
            *sawRegistrationEnabled = undo->isUndoRegistrationEnabled();
            undo->registerUndo(std::make_shared<int>(0), [] {});
        }
    };
    bool sawEnabled = true;
    int changes = 0;
    {
        auto um = std::make_unique<UndoManager>();
        um->addChangeObserver([&] { ++changes; });
        vltest::inPass([&] {
            auto target = std::make_shared<Registering>();
            target->undo = um.get();
            target->sawRegistrationEnabled = &sawEnabled;
            um->registerUndo(target, [target] {});
        });
        const int before = changes;
        um.reset();
        EXPECT_EQ(changes, before);
    }
    EXPECT_FALSE(sawEnabled);
}
