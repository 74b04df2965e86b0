/*
 * Registers observers on small model objects, changes those objects, and compares what the
 * callbacks received with an exact expected sequence. Changes come from setValueForKey, from a
 * mutable array proxy or from willChange/didChange pairs called by hand; writing a member such as
 * m_title directly announces nothing and serves as silent setup. Many tests collect deliveries in
 * a Log, the others in local vectors or counters captured by reference. An Observation is the
 * registration itself: destroying or resetting it ends the callbacks, so each test keeps its
 * handles for as long as it expects calls.
 */
#include "TestClasses.h"

#include "platform/foundation/Exception.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kvotest;
using platform::Change;
using platform::ChangeKind;
using platform::Exception;
using platform::IndexSet;
using platform::Observation;
using platform::observe;
using platform::ObservingOption;
using platform::ObservingOptions;

namespace {

// An observer gets just the values it asks for. Without Old or New that side of the Change stays
// nil, which the Log shows as an empty side.
const ObservingOptions OldNew = ObservingOption::Old | ObservingOption::New;

// Nil becomes an empty string, so a missing side stays visible as a gap: "third:->New" means that
// no old value was delivered.
QString text(const Value &v)
{
    return v.isNil() ? QString() : v.description();
}

// A log of "label:old->new" entries, "prior " in front for prior calls.
struct Log {
    // The callbacks made by watch write here through a captured `this`, so a Log must not be
    // copied or moved once it watches something.
    std::vector<QString> lines;
    // Declared after `lines` and therefore destroyed first: the registrations end before the
    // vector their callbacks write to goes away.
    std::vector<Observation> handles;
    void watch(const std::shared_ptr<Object> &o, const QString &keyPath, ObservingOptions options = {},
               QString label = {})
    {
        // Tests that watch one key several times pass labels to tell the observers apart;
        // otherwise the key path is label enough.
        if (label.isEmpty())
            label = keyPath;
        // With the Initial option the callback already runs inside observe, before the handle is
        // stored, so it may use `lines` but not count on `handles`. The label is captured by value
        // because the parameter is gone when later calls arrive.
        handles.push_back(observe(o, keyPath, options, [this, label](const Change &c) {
            QString line = (c.isPrior ? QStringLiteral("prior ") : QString()) + label;
            // With both sides nil the colon part is dropped, so an observer without options logs a
            // bare "second" rather than "second:->".
            if (!c.oldValue.isNil() || !c.newValue.isNil())
                line += QStringLiteral(":%1->%2").arg(text(c.oldValue), text(c.newValue));
            lines.push_back(line);
        }));
    }
};

using Lines = std::vector<QString>;

}  // namespace

// Three observers of one key differ in options alone, so the log shows both the calling order and
// that one observer's options do not leak into another's Change.
TEST(KeyValueObserving, ObserversRunInRegistrationOrderWithOldAndNew)
{
    auto m = std::make_shared<Media>();
    m->m_title = "Old";
    Log log;
    log.watch(m, "title", OldNew, "first");
    log.watch(m, "title", {}, "second");
    log.watch(m, "title", ObservingOption::New, "third");
    m->setValueForKey(Value("New"), "title");
    EXPECT_EQ(log.lines, (Lines{"first:Old->New", "second", "third:->New"}));

    // An equal value is announced too.
    log.lines.clear();
    m->setValueForKey(Value("New"), "title");
    EXPECT_EQ(log.lines.size(), 3u);
    // Other keys do not reach these observers.
    log.lines.clear();
    m->setValueForKey(Value(3), "count");
    EXPECT_TRUE(log.lines.empty());
}

// Will and did are matched by key on one object, not as a stack. No value changes here; the calls
// alone cause the deliveries.
TEST(KeyValueObserving, PairsNestAndADidWithoutItsWillRaises)
{
    auto m = std::make_shared<Media>();
    Log log;
    log.watch(m, "count", ObservingOption::Prior);
    log.watch(m, "series", ObservingOption::Prior);
    // The inner pair closes first. Each observer asked for Prior, so it logs one line at its will
    // and one at its did.
    m->willChangeValueForKey("count");
    m->willChangeValueForKey("series");
    m->didChangeValueForKey("series");
    m->didChangeValueForKey("count");
    EXPECT_EQ(log.lines, (Lines{"prior count", "prior series", "series", "count"}));

    // Interleaved rather than nested still pairs each did with its own will.
    log.lines.clear();
    m->willChangeValueForKey("count");
    m->willChangeValueForKey("series");
    m->didChangeValueForKey("count");
    m->didChangeValueForKey("series");
    EXPECT_EQ(log.lines, (Lines{"prior count", "prior series", "count", "series"}));

    // Both pairs above are closed, so this did finds no open will. FAIL sits inside the try to
    // catch the case where nothing is thrown.
    try {
        m->didChangeValueForKey("count");
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.name(), platform::InternalInconsistencyException);
    }
    // A will on another object does not pair with this object's did.
    auto other = std::make_shared<Media>();
    other->willChangeValueForKey("count");
    EXPECT_THROW(m->didChangeValueForKey("count"), Exception);
    // Closes the will opened above, so the other object is not left with an open change.
    other->didChangeValueForKey("count");
}

// fullTitle depends on title and series, and displayTitle on fullTitle, so one change to title or
// series announces up to three keys.
TEST(KeyValueObserving, DependentKeysShareThePairInOrder)
{
    auto m = std::make_shared<Media>();
    m->m_title = "Dune";
    Log log;
    log.watch(m, "displayTitle", ObservingOption::Prior);
    log.watch(m, "title", ObservingOption::Prior);
    // Registered last, yet logged ahead of displayTitle: order between keys follows the
    // dependencies, and registration order counts only among observers of one key.
    log.watch(m, "fullTitle", ObservingOption::Prior | OldNew);
    // Nobody watches series itself, so only its dependents show up. The old value "Dune" is taken
    // at will and the new "Dune (Saga)" is read at did.
    m->setValueForKey(Value("Saga"), "series");
    // will of dependents (transitively), will of the key, did of the key, did of dependents.
    EXPECT_EQ(log.lines,
              (Lines{"prior fullTitle:Dune->", "prior displayTitle", "fullTitle:Dune->Dune (Saga)", "displayTitle"}));
    log.lines.clear();
    m->setValueForKey(Value("Emma"), "title");
    // Now the changed key is watched too: its prior call comes after those of its dependents, and
    // its did call before theirs.
    EXPECT_EQ(log.lines,
              (Lines{"prior fullTitle:Dune (Saga)->", "prior displayTitle", "prior title", "title",
                     "fullTitle:Dune (Saga)->Emma (Saga)", "displayTitle"}));
    // By hand the same.
    log.lines.clear();
    m->willChangeValueForKey("series");
    // The direct write must fall between will and did: will reads "Emma (Saga)" as the old value
    // and did reads "Emma" as the new one.
    m->m_series.clear();
    m->didChangeValueForKey("series");
    EXPECT_EQ(log.lines.back(), "displayTitle");
    EXPECT_EQ(log.lines[log.lines.size() - 2], "fullTitle:Emma (Saga)->Emma");
}

// Changes through the array proxy report the kind, the touched indexes and only the touched
// elements, not the whole array.
TEST(KeyValueObserving, ToManyChangesCarryKindIndexesAndElements)
{
    auto lib = std::make_shared<Library>();
    lib->m_items = {Value("a"), Value("b"), Value("c")};
    std::vector<Change> changes;
    Observation h =
        observe(lib, "items", OldNew | ObservingOption::Prior, [&](const Change &c) { changes.push_back(c); });
    auto items = lib->mutableArrayValueForKey("items");
    // The array goes from a,b,c to a,x,b,c, then A,x,b,c, then A,x,b. Index 3 in the removal is
    // therefore "c", counted after the insertion.
    items.insert(Value("x"), 1);
    items.replace(0, Value("A"));
    items.removeAt(3);
    // Three operations, each delivered once before and once after the change.
    ASSERT_EQ(changes.size(), 6u);
    struct Expect {
        ChangeKind kind;
        bool prior;
        size_t index;
        Value old;
        Value now;
    };
    // A prior call has no new value yet. An insertion has no old elements and a removal no new
    // ones, so those sides stay nil even though both were asked for.
    const Expect expected[] = {
        {ChangeKind::Insertion, true, 1, Value(), Value()},
        {ChangeKind::Insertion, false, 1, Value(), Value(ValueArray{Value("x")})},
        {ChangeKind::Replacement, true, 0, Value(ValueArray{Value("a")}), Value()},
        {ChangeKind::Replacement, false, 0, Value(ValueArray{Value("a")}), Value(ValueArray{Value("A")})},
        {ChangeKind::Removal, true, 3, Value(ValueArray{Value("c")}), Value()},
        {ChangeKind::Removal, false, 3, Value(ValueArray{Value("c")}), Value()},
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changes[i].kind, expected[i].kind);
        EXPECT_EQ(changes[i].isPrior, expected[i].prior);
        EXPECT_EQ(changes[i].indexes, IndexSet(expected[i].index));
        EXPECT_EQ(changes[i].oldValue, expected[i].old);
        EXPECT_EQ(changes[i].newValue, expected[i].now);
        // The Change names its object by raw pointer, so it is compared with lib.get().
        EXPECT_EQ(changes[i].object, lib.get());
        EXPECT_EQ(changes[i].keyPath, "items");
    }

    // Hand-made to-many announcements with several indexes.
    changes.clear();
    // The array is A,x,b here, so indexes 0 and 2 mean "A" and "b". They have to be read at will,
    // since by did they are gone from the array.
    lib->willChange(ChangeKind::Removal, IndexSet{0, 2}, "items");
    lib->m_items = {Value("x")};
    lib->didChange(ChangeKind::Removal, IndexSet{0, 2}, "items");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].indexes, (IndexSet{0, 2}));
    EXPECT_EQ(changes[1].oldValue, Value(ValueArray{Value("A"), Value("b")}));
}

// One observer follows a path of three keys. When an object on the way is replaced, the observer
// must leave the old branch, join the new one and report the difference in the final value.
TEST(KeyValueObserving, KeyPathsReattachWhenAnIntermediateValueChanges)
{
    auto holder = std::make_shared<Holder>();
    auto m1 = std::make_shared<Media>(), m2 = std::make_shared<Media>();
    auto loan1 = std::make_shared<Loan>(), loan2 = std::make_shared<Loan>();
    m1->m_loan = loan1;
    loan2->m_valid = true;
    holder->m_selection = m1;
    Log log;
    log.watch(holder, "selection.loan.isValid", OldNew);

    loan1->setValueForKey(Value(true), "isValid");
    EXPECT_EQ(log.lines, (Lines{"selection.loan.isValid:0->1"}));

    log.lines.clear();
    // Silent, because loan2 is not on the path yet. It makes the coming swap visible: loan1 holds
    // true and loan2 false, hence 1->0.
    loan2->m_valid = false;
    m1->setValueForKey(Value(loan2), "loan");  // middle level
    EXPECT_EQ(log.lines, (Lines{"selection.loan.isValid:1->0"}));
    log.lines.clear();
    loan1->setValueForKey(Value(false), "isValid");  // detached
    EXPECT_TRUE(log.lines.empty());
    loan2->setValueForKey(Value(true), "isValid");  // attached
    EXPECT_EQ(log.lines, (Lines{"selection.loan.isValid:0->1"}));

    // Top level: a selection without a loan, then one with.
    log.lines.clear();
    // m2 has no loan, so the path ends early and its value is nil. loan2 was true until then,
    // which gives "1->" with an empty new side.
    holder->setValueForKey(Value(m2), "selection");
    EXPECT_EQ(log.lines, (Lines{"selection.loan.isValid:1->"}));
    // loan2 and m1 have both left the path, so neither this change nor the next may add a line;
    // the count stays at one.
    loan2->setValueForKey(Value(false), "isValid");
    m1->setValueForKey(Value(), "loan");
    EXPECT_EQ(log.lines.size(), 1u);
    // loan1 was set to false while detached, so completing the path again takes the value from nil
    // to 0.
    m2->setValueForKey(Value(loan1), "loan");
    m2->m_loan->setValueForKey(Value(true), "isValid");
    EXPECT_EQ(log.lines,
              (Lines{"selection.loan.isValid:1->", "selection.loan.isValid:->0", "selection.loan.isValid:0->1"}));
    // Detached objects must not keep leftover registrations; only those on the current path still
    // report observers.
    EXPECT_FALSE(loan2->hasObservers());
    EXPECT_FALSE(m1->hasObservers());
    EXPECT_TRUE(loan1->hasObservers());

    // Observation does not keep the chain alive.
    std::weak_ptr<Loan> weakLoan = loan1;
    // Only m2 and the local variable own loan1 by now, m1 having been set to nil. Dropping both
    // must free it although the path still runs through it.
    m2->m_loan.reset();
    loan1.reset();
    EXPECT_TRUE(weakLoan.expired());
}

// Observers change the list of observers while it is being delivered: one removes itself, one
// removes a later one and one adds another.
TEST(KeyValueObserving, RemovalDuringDeliveryIsHonouredAndAdditionsWait)
{
    auto m = std::make_shared<Media>();
    std::vector<QString> calls;
    // Optionals let a callback destroy its own or another handle at a chosen moment. They are
    // declared before the lambdas that capture them by reference.
    std::optional<Observation> a, b, c, late;
    a.emplace(observe(m, "count", {}, [&](const Change &) {
        calls.push_back("a");
        a.reset();  // itself
    }));
    b.emplace(observe(m, "count", {}, [&](const Change &) {
        calls.push_back("b");
        // c has not had its turn in this delivery, and the removal takes effect at once, so "c" is
        // never logged.
        c.reset();  // a later one
        // b runs in both deliveries; the guard keeps it from registering a second observer in the
        // later one. The new observer misses the running delivery and is first called in the next.
        if (!late)
            late.emplace(observe(m, "count", {}, [&](const Change &) { calls.push_back("late"); }));
    }));
    c.emplace(observe(m, "count", {}, [&](const Change &) { calls.push_back("c"); }));
    m->setValueForKey(Value(1), "count");
    EXPECT_EQ(calls, (Lines{"a", "b"}));
    calls.clear();
    m->setValueForKey(Value(2), "count");
    EXPECT_EQ(calls, (Lines{"b", "late"}));
    EXPECT_FALSE(a.has_value());
}

TEST(KeyValueObserving, ObserversRemovedBetweenWillAndDidAreNotCalled)
{
    auto m = std::make_shared<Media>();
    int calls = 0;
    std::optional<Observation> h;
    h.emplace(observe(m, "count", ObservingOption::Prior, [&](const Change &c) {
        ++calls;
        // The prior call arrives at will. With the handle gone by did, the second half of the pair
        // finds nobody to call, so the count stops at one.
        if (c.isPrior)
            h.reset();
    }));
    m->setValueForKey(Value(1), "count");
    EXPECT_EQ(calls, 1);
}

TEST(KeyValueObserving, AnObservedObjectMayDieWhileObserved)
{
    auto m = std::make_shared<Media>();
    std::weak_ptr<Media> weak = m;
    int calls = 0;
    Observation h = observe(m, "title", {}, [&](const Change &) { ++calls; });
    EXPECT_TRUE(h.isActive());
    m.reset();
    EXPECT_TRUE(weak.expired());  // the observation held it weakly
    EXPECT_FALSE(h.isActive());
    h.reset();  // safe after the death

    // Dying inside its own delivery: the rest of the delivery is safe.
    auto holder = std::make_shared<Holder>();
    auto doomed = std::make_shared<Media>();
    // The holder becomes the only owner once the local pointer is reset below, so the first
    // observer can free the object by clearing the selection.
    holder->m_selection = doomed;
    std::vector<QString> order;
    Observation first = observe(doomed, "count", {}, [&](const Change &) {
        order.push_back("first");
        holder->m_selection.reset();
    });
    Observation second = observe(doomed, "count", {}, [&](const Change &) { order.push_back("second"); });
    // The setter has to be called through a raw pointer: calling through a shared_ptr kept here
    // would hold the object alive and defeat the test.
    Media *raw = doomed.get();
    std::weak_ptr<Media> doomedWeak = doomed;
    doomed.reset();
    raw->setValueForKey(Value(9), "count");
    // The second observer still runs after the last owner is gone, and the object is freed by the
    // time the setter has returned.
    EXPECT_EQ(order, (Lines{"first", "second"}));
    EXPECT_TRUE(doomedWeak.expired());
    EXPECT_FALSE(first.isActive());
}

// Regression, issue 10: the object stays alive until the whole announcement is over, whoever
// drops its last owner (an observer at will or at did, a class-wide listener), and dependents
// and class-wide listeners still hear the change.
TEST(KeyValueObserving, AnObjectFreedDuringItsOwnAnnouncementLivesUntilItEnds)
{
    // The three moments at which the last owner may vanish. The expected log is the same for each,
    // since the moment must not change what is delivered.
    enum class Dropper { PriorObserver, Observer, ClassListener };
    for (Dropper dropper : {Dropper::PriorObserver, Dropper::Observer, Dropper::ClassListener}) {
        SCOPED_TRACE(int(dropper));
        auto holder = std::make_shared<Holder>();
        auto doomed = std::make_shared<Media>();
        holder->m_selection = doomed;
        std::weak_ptr<Media> weak = doomed;
        Media *raw = doomed.get();
        doomed.reset();

        Lines lines;
        // Observing by reference spares the test a shared_ptr of its own, so holder->m_selection
        // stays the only owner.
        Observation title = observe(*raw, "title", ObservingOption::Prior | ObservingOption::New, [&](const Change &c) {
            lines.push_back(c.isPrior ? QStringLiteral("prior title") : QStringLiteral("title ") + c.newValue.string());
            // For PriorObserver this matches the call at will, for Observer the one at did.
            // ClassListener would also match at did, so it is excluded by the second condition.
            if (c.isPrior == (dropper == Dropper::PriorObserver) && dropper != Dropper::ClassListener)
                holder->m_selection.reset();
        });
        Observation full = observe(*raw, "fullTitle", {}, [&](const Change &) { lines.push_back("fullTitle"); });
        Observation listener = Media::staticClassObject().observeInstances([&](const Change &c) {
            lines.push_back(QStringLiteral("class ") + c.keyPath);
            if (dropper == Dropper::ClassListener && c.keyPath == u"title")
                holder->m_selection.reset();
        });

        EXPECT_NO_THROW(raw->setValueForKey(Value("T"), "title"));
        EXPECT_TRUE(weak.expired());
        // For each key its own observers come before the class-wide listener. displayTitle has no
        // observer, yet the listener still hears it. The listener gets no prior calls.
        EXPECT_EQ(
            lines,
            (Lines{"prior title", "title T", "class title", "fullTitle", "class fullTitle", "class displayTitle"}));
    }
}

TEST(KeyValueObserving, InitialAndPriorOptions)
{
    auto m = std::make_shared<Media>();
    m->m_title = "T";
    Log log;
    // Initial calls back at registration with the current value as the new one; "bare" below gets
    // the same call without a value, as it did not ask for New.
    log.watch(m, "title", ObservingOption::Initial | ObservingOption::New, "initial");
    log.watch(m, "title", ObservingOption::Initial, "bare");
    EXPECT_EQ(log.lines, (Lines{"initial:->T", "bare"}));
    log.lines.clear();
    log.watch(m, "title", ObservingOption::Prior | ObservingOption::Old, "prior");
    m->setValueForKey(Value("U"), "title");
    // In "prior prior:T->" the first word is the Log's mark and the second the label. It leads
    // because it is sent at will; the did calls then follow registration order. Initial observers
    // also hear later changes.
    EXPECT_EQ(log.lines, (Lines{"prior prior:T->", "initial:->U", "bare", "prior:T->"}));
}

TEST(KeyValueObserving, AutomaticAnnouncementCanBeSwitchedOff)
{
    auto m = std::make_shared<Media>();
    auto book = std::make_shared<Book>();
    Log log;
    log.watch(m, "quiet");
    log.watch(book, "pages");
    log.watch(book, "author");
    m->setValueForKey(Value(1), "quiet");       // key-table flag
    book->setValueForKey(Value(300), "pages");  // class-method override
    EXPECT_TRUE(log.lines.empty());
    // Switching off the announcement does not stop the store.
    EXPECT_EQ(book->m_pages, 300);
    book->setValueForKey(Value("A"), "author");
    EXPECT_EQ(log.lines, (Lines{"author"}));
    // Announced by hand, they are delivered.
    book->willChangeValueForKey("pages");
    book->didChangeValueForKey("pages");
    m->willChangeValueForKey("quiet");
    m->didChangeValueForKey("quiet");
    EXPECT_EQ(log.lines, (Lines{"author", "pages", "quiet"}));
}

TEST(KeyValueObserving, AThrowingSetterLeavesNoOpenChange)
{
    auto m = std::make_shared<Media>();
    int calls = 0;
    Observation h = observe(m, "exploding", {}, [&](const Change &) { ++calls; });
    // The setter throws between will and did. The exception reaches the caller with its own type,
    // the observer is not called and the open change is discarded.
    EXPECT_THROW(m->setValueForKey(Value(1), "exploding"), std::runtime_error);
    EXPECT_EQ(calls, 0);
    EXPECT_THROW(m->didChangeValueForKey("exploding"), Exception);  // no stale will to pair with

    // Regression, issue 10: an observer raising at will or at did leaves none of the pair's
    // changes (the dependents' included) open.
    for (bool atWill : {true, false}) {
        // A fresh object for each round, so a change left open in one could not hide in the other.
        auto t = std::make_shared<Media>();
        Observation thrower = observe(t, "title", ObservingOption::Prior, [&](const Change &c) {
            if (c.isPrior == atWill)
                throw Exception(platform::GenericException, QStringLiteral("observer"));
        });
        EXPECT_THROW(t->setValueForKey(Value("x"), "title"), Exception);
        // A did raises only if no will is open for its key, so three raises show that the key and
        // both dependents were closed.
        for (const char *key : {"title", "fullTitle", "displayTitle"})
            EXPECT_THROW(t->didChangeValueForKey(key), Exception) << key << (atWill ? " at will" : " at did");
    }
}

TEST(KeyValueObserving, ClassWideListenersHearEveryInstanceAfterItsObservers)
{
    auto book = std::make_shared<Book>();
    auto movie = std::make_shared<Movie>();
    auto loan = std::make_shared<Loan>();
    std::vector<QString> order;
    Observation own = observe(book, "title", {}, [&](const Change &) { order.push_back("own"); });
    Observation media = Media::staticClassObject().observeInstances(
        [&](const Change &c) { order.push_back(c.object->className() + u'.' + c.keyPath); });
    // Registered after the Media listener but called before it: listeners on the object's own
    // class come first, then those of its superclass.
    Observation books = Book::staticClassObject().observeInstances(
        [&](const Change &c) { order.push_back(QStringLiteral("books ") + c.keyPath); });
    book->setValueForKey(Value("X"), "title");
    EXPECT_EQ(order,
              (Lines{"own", "books title", "Book.title", "books fullTitle", "Book.fullTitle", "books displayTitle",
                     "Book.displayTitle"}));
    order.clear();
    // A Movie is reported under its own class name to the Media listener. Loan does not derive
    // from Media, so its change does not appear.
    movie->setValueForKey(Value(2), "count");
    loan->setValueForKey(Value(true), "isValid");
    EXPECT_EQ(order, (Lines{"Movie.count"}));

    // To-many kinds and indexes reach them too.
    std::vector<Change> changes;
    Observation libs = Library::staticClassObject().observeInstances([&](const Change &c) { changes.push_back(c); });
    auto lib = std::make_shared<Library>();
    // Appending to an empty array is an insertion at index 0.
    lib->mutableArrayValueForKey("items").append(Value("a"));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, ChangeKind::Insertion);
    EXPECT_EQ(changes[0].indexes, IndexSet(0));
    EXPECT_EQ(changes[0].object, lib.get());

    media.reset();
    order.clear();
    movie->setValueForKey(Value(3), "count");
    EXPECT_TRUE(order.empty());
}

TEST(KeyValueObserving, ChangesOffTheMainThreadAreFineWhileUnobserved)
{
    // Workers build and fill objects before handing them over.
    std::shared_ptr<Media> made;
    std::thread worker([&] {
        made = std::make_shared<Media>();
        made->setValueForKey(Value("from a worker"), "title");
        made->setValueForKey(Value("s"), "series");
    });
    // The join must come before `made` is read here, since the worker assigns it through a
    // reference.
    worker.join();
    EXPECT_EQ(made->valueForKey("fullTitle"), Value("from a worker (s)"));
    Log log;
    log.watch(made, "fullTitle");
    made->setValueForKey(Value("main"), "title");
    EXPECT_EQ(log.lines, (Lines{"fullTitle"}));
}

// Regression, issue 10: class-wide listeners hear changes made on the main thread; a worker's
// change to an object nobody observes neither raises nor leaves a change open.
TEST(KeyValueObserving, ClassWideListenersLeaveChangesOnWorkersAlone)
{
    Lines heard;
    Observation listener =
        Media::staticClassObject().observeInstances([&](const Change &c) { heard.push_back(c.keyPath); });
    // Made on the main thread but changed on the worker: what counts is the thread making the
    // change, not the one that created the object.
    auto made = std::make_shared<Media>();
    std::thread worker([&] {
        EXPECT_NO_THROW(made->setValueForKey(Value("from a worker"), "title"));
        // Each did must raise here too, which shows that the worker's change left nothing open for
        // the key or its dependents.
        for (const char *key : {"title", "fullTitle", "displayTitle"})
            EXPECT_THROW(made->didChangeValueForKey(key), Exception) << key;
    });
    worker.join();
    EXPECT_EQ(made->m_title, QStringLiteral("from a worker"));
    EXPECT_TRUE(heard.empty());
    // The same object and listener on the main thread: now the key and its dependents are heard,
    // so the silence before came from the thread.
    made->setValueForKey(Value("main"), "title");
    EXPECT_EQ(heard, (Lines{"title", "fullTitle", "displayTitle"}));
}
