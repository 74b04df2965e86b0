/*
 * Checks reading and writing object properties by name, and the change announcements that go with
 * them. The tests move from single keys (conversion, nil, unknown names, silent stores) to key
 * paths, then to array proxies, and end with class descriptors: inherited key tables, dispatch and
 * lookup by name. Each test builds its own objects, but the descriptors returned by
 * staticClassObject are shared and compared by address. Recorder collects announcements in order,
 * and raisedName turns an expected exception into a name that can be compared.
 */
#include "TestClasses.h"

#include "platform/foundation/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kvotest;
using platform::ClassDescriptor;
using platform::Dictionary;
using platform::Exception;
using platform::Observation;
using platform::ObservingOption;

namespace {

// Names of the keys announced on object, in order of their did-change.
struct Recorder {
    std::vector<QString> keys;
    // Declared after keys and therefore destroyed before it, since the callbacks write to keys.
    std::vector<Observation> handles;
    // The callbacks capture this, so a Recorder must not be copied or moved once it is watching.
    void watch(const std::shared_ptr<Object> &o, std::initializer_list<const char *> keyPaths)
    {
        for (const char *k : keyPaths) {
            const QString key = QString::fromUtf8(k);
            handles.push_back(
                platform::observe(o, key, {}, [this, key](const platform::Change &) { keys.push_back(key); }));
        }
    }
};

// Returns a null string when fn raises nothing, so a comparison with an expected name then fails.
// Exceptions of other types pass through to the test framework.
QString raisedName(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const Exception &e) {
        return e.name();
    }
    return QString();
}

}  // namespace

TEST(KeyValueCoding, GettersFieldsAndStoredValuesConvertToTheDeclaredTypes)
{
    auto m = std::make_shared<Media>();
    m->setValueForKey(Value("Dune"), "title");
    EXPECT_EQ(m->m_title, "Dune");
    // The write went through the setter and not straight to the field.
    EXPECT_EQ(m->titleSetterCalls, 1);
    EXPECT_EQ(m->valueForKey("title"), Value("Dune"));
    EXPECT_TRUE(m->valueForKey("series").isNil());  // a null QString reads nil

    struct Case {
        const char *key;
        Value in;
        Value out;
    };
    // The rows run in order on one object, so later rows overwrite earlier ones. The last rating
    // row leaves 1.0 and the title row leaves "42", and the checks after the loop rely on both.
    // Conversion to count truncates: 3.9 reads back as 3.
    const Case cases[] = {
        {"count", Value("118\n95"), Value(118)},                                                  // the leading number
        {"count", Value(3.9), Value(3)},           {"rating", Value("  4.5 stars"), Value(4.5)},  // a float field
        {"rating", Value(true), Value(1)},         {"title", Value(42), Value("42")},  // numbers into a string setter
        {"comment", Value("kept"), Value("kept")},                                     // per-object stored value
    };
    for (const Case &c : cases) {
        m->setValueForKey(c.in, c.key);
        EXPECT_EQ(m->valueForKey(c.key), c.out) << c.key << " " << c.in.description().toStdString();
    }
    EXPECT_FLOAT_EQ(m->m_rating, 1.0f);
    // fullTitle is computed from title and series. The series is still unset here, so only the
    // title shows.
    EXPECT_TRUE(m->valueForKey("fullTitle") == Value("42"));
}

TEST(KeyValueCoding, NilIntoAScalarGoesToSetNilValueForKey)
{
    auto m = std::make_shared<Media>();
    m->m_count = 7;
    m->m_rating = 3;
    // Both a nil Value and an explicit null take the nil route, and nilKeys records them in call
    // order.
    m->setValueForKey(Value(), "count");
    m->setValueForKey(Value::null(), "rating");
    EXPECT_EQ(m->nilKeys, QStringList({"count", "rating"}));
    EXPECT_EQ(m->m_count, 0);
    // The class hook turns the zero rating into nil when read.
    EXPECT_TRUE(m->valueForKey("rating").isNil());
    // The stored read bypasses the class hook, so it still returns the zero as a number.
    EXPECT_FALSE(m->storedValueForKey("rating").isNil());

    // nil into an object or string key is a plain store.
    m->setValueForKey(Value("x"), "title");
    m->setValueForKey(Value(), "title");
    EXPECT_TRUE(m->valueForKey("title").isNil());
    // Still 2: storing nil into title did not go through the nil hook.
    EXPECT_EQ(m->nilKeys.size(), 2);

    // The default raises.
    auto loan = std::make_shared<Loan>();
    // Loan does not handle nil for this key, so the call raises instead of writing a default into
    // the flag.
    EXPECT_EQ(raisedName([&] { loan->setValueForKey(Value(), "isValid"); }), platform::InvalidArgumentException);
}

TEST(KeyValueCoding, UndefinedKeysRaiseUnlessTheClassAnswersThem)
{
    auto m = std::make_shared<Media>();
    EXPECT_EQ(raisedName([&] { m->valueForKey("nonsense"); }), "NSUnknownKeyException");
    EXPECT_EQ(raisedName([&] { m->setValueForKey(Value(1), "nonsense"); }), "NSUnknownKeyException");
    EXPECT_EQ(raisedName([&] { m->takeStoredValueForKey(Value(1), "nonsense"); }), "NSUnknownKeyException");
    // A write-only key has no getter: reading it is undefined.
    EXPECT_EQ(raisedName([&] { m->valueForKey("exploding"); }), "NSUnknownKeyException");
    // A subclass's key is unknown to the superclass.
    EXPECT_EQ(raisedName([&] { m->valueForKey("author"); }), "NSUnknownKeyException");
    // The first check of this test already shows that this call raises. This block looks only at
    // the user info, which carries the offending key.
    try {
        m->valueForKey("nonsense");
    } catch (const Exception &e) {
        EXPECT_EQ(e.userInfo().value("NSUnknownUserInfoKey"), Value("nonsense"));
    }

    // Lenient answers unknown keys itself: a read yields a NotApplicable value and a write is
    // logged as "other=5", with no exception.
    auto lenient = std::make_shared<Lenient>();
    EXPECT_EQ(lenient->valueForKey("anything").type(), Value::Type::NotApplicable);
    lenient->setValueForKey(Value(5), "other");
    EXPECT_EQ(lenient->ignored, QStringList({"other=5"}));

    auto bag = std::make_shared<Bag>();
    bag->setValueForKey(Value("v"), "any key at all");
    EXPECT_EQ(bag->valueForKey("any key at all"), Value("v"));
    // A key that was never set reads as nil in Bag instead of raising.
    EXPECT_TRUE(bag->valueForKey("unset").isNil());
}

TEST(KeyValueCoding, TakeStoredValueUsesTheStorerAndAnnouncesOnlyWhatItDoes)
{
    auto m = std::make_shared<Media>();
    Recorder r;
    // fullTitle is watched as well, so that announcements for a dependent key would show up.
    r.watch(m, {"title", "fullTitle", "rating", "handCounted", "comment"});

    m->takeStoredValueForKey(Value("Stored"), "title");  // _setTitle: silent, setter untouched
    m->takeStoredValueForKey(Value(2.5), "rating");      // field: silent
    m->takeStoredValueForKey(Value("c"), "comment");     // stored value: silent
    EXPECT_EQ(m->m_title, "Stored");
    // Zero calls shows that the title arrived by the storer alone.
    EXPECT_EQ(m->titleSetterCalls, 0);
    EXPECT_FLOAT_EQ(m->m_rating, 2.5f);
    EXPECT_EQ(m->valueForKey("comment"), Value("c"));
    EXPECT_TRUE(r.keys.empty());

    // No storer or field: the setter runs, announcing what it announces itself, once.
    m->takeStoredValueForKey(Value(3), "handCounted");
    EXPECT_EQ(r.keys, std::vector<QString>({"handCounted"}));
    // By name the manual key is not wrapped again either.
    m->setValueForKey(Value(4), "handCounted");
    // keys was not cleared since the previous check, so the two entries are one announcement per
    // write.
    EXPECT_EQ(r.keys, std::vector<QString>({"handCounted", "handCounted"}));
    // Whereas setting title by name announces, dependents included.
    r.keys.clear();
    m->setValueForKey(Value("Named"), "title");
    // The key that was set is announced before the key that depends on it.
    EXPECT_EQ(r.keys, std::vector<QString>({"title", "fullTitle"}));
}

TEST(KeyValueCoding, KeyPathsStopAtNilAndMapOverArrays)
{
    auto holder = std::make_shared<Holder>();
    // selection is nil at this point, so the path ends at its first step and the answer is nil,
    // not an exception.
    EXPECT_TRUE(holder->valueForKeyPath("selection.loan.isValid").isNil());
    auto m = std::make_shared<Media>();
    holder->m_selection = m;
    // Now selection is set but its loan is not, so the path ends one step later with the same
    // result.
    EXPECT_TRUE(holder->valueForKeyPath("selection.loan.isValid").isNil());
    m->m_loan = std::make_shared<Loan>();
    m->m_loan->m_valid = true;
    EXPECT_EQ(holder->valueForKeyPath("selection.loan.isValid"), Value(true));

    holder->setValueForKeyPath(Value(false), "selection.loan.isValid");
    EXPECT_FALSE(m->m_loan->m_valid);
    // With the loan gone, the write below meets a nil step and must return without raising.
    m->m_loan.reset();
    holder->setValueForKeyPath(Value(true), "selection.loan.isValid");  // nil step: nothing

    auto a = std::make_shared<Media>(), b = std::make_shared<Media>(), c = std::make_shared<Media>();
    a->m_title = "A";
    c->m_title = "C";
    auto lib = std::make_shared<Library>();
    lib->m_items = {Value(a), Value(b), Value(c)};
    // b's title is nil: Null in the mapped array.
    EXPECT_EQ(lib->valueForKeyPath("items.title"), Value(ValueArray{Value("A"), Value::null(), Value("C")}));
    // The operator counts the array's elements, so b is included although its title is nil.
    EXPECT_EQ(lib->valueForKeyPath("items.@count"), Value(3));

    a->m_tags = {Value("x"), Value("y")};
    b->m_tags = {Value("z"), Value("x")};
    c->m_tags = {Value("y"), Value("w"), Value("z")};
    // The result keeps the order of first appearance: a gives x and y, b adds z because x is
    // already there, and c adds only w.
    EXPECT_EQ(lib->valueForKeyPath("items.@distinctUnionOfArrays.tags"),
              Value(ValueArray{Value("x"), Value("y"), Value("z"), Value("w")}));
    // Without distinct, repeats are kept: 2 + 2 + 3 = 7 tags.
    EXPECT_EQ(lib->valueForKeyPath("items.@unionOfArrays.tags").count(), 7);
    // Unlike the plain mapping above, this operator leaves out the nil title of b.
    EXPECT_EQ(lib->valueForKeyPath("items.@distinctUnionOfObjects.title"), Value(ValueArray{Value("A"), Value("C")}));
    EXPECT_EQ(raisedName([&] { lib->valueForKeyPath("items.@bogus.tags"); }), "NSUnknownKeyException");

    // Setting through an array sets every element.
    lib->setValueForKeyPath(Value("same"), "items.series");
    // The first and last elements stand for the whole array.
    EXPECT_EQ(a->m_series, "same");
    EXPECT_EQ(c->m_series, "same");

    // Dictionaries answer their entries; scalars raise.
    Value dict(Dictionary{{"inner", Value(Dictionary{{"n", Value(5)}})}});
    // The free function takes a Value as its root, so a path can start from a dictionary rather
    // than an object.
    EXPECT_EQ(platform::valueForKeyPath(dict, "inner.n"), Value(5));
    EXPECT_EQ(raisedName([&] { platform::valueForKeyPath(Value(3), "x"); }), "NSUnknownKeyException");
}

TEST(KeyValueCoding, MutableArrayProxyCallsTheIndexedOperations)
{
    auto lib = std::make_shared<Library>();
    // Records the kind and indexes of each announcement, for comparison with the calls the proxy
    // made.
    std::vector<std::pair<platform::ChangeKind, std::vector<size_t>>> seen;
    Observation h = platform::observe(
        lib, "items", {}, [&](const platform::Change &c) { seen.emplace_back(c.kind, c.indexes.toVector()); });
    auto items = lib->mutableArrayValueForKey("items");
    // The edits run [a], then [b, a]. The indexes 1 and 3 are positions in the finished array, so
    // c goes in at 1 and d at 3, giving [b, c, a, d]. Replacing index 2 gives [b, c, A, d].
    items.append(Value("a"));
    items.insert(Value("b"), 0);
    items.insert(ValueArray{Value("c"), Value("d")}, platform::IndexSet{1, 3});
    items.replace(2, Value("A"));
    // Removal goes from the highest index down, 2 and then 0, so that the first removal does not
    // shift the second. [c, d] is left.
    items.remove(platform::IndexSet{0, 2});
    EXPECT_EQ(lib->calls,
              QStringList({"insert 0", "insert 0", "insert 1", "insert 3", "replace 2", "remove 2", "remove 0"}));
    EXPECT_EQ(lib->m_items, (ValueArray{Value("c"), Value("d")}));
    using K = platform::ChangeKind;
    // One announcement per indexed call, in the same order as calls: an edit at several indexes
    // arrives as several single-index changes.
    const std::vector<std::pair<K, std::vector<size_t>>> expected = {
        {K::Insertion, {0}},   {K::Insertion, {0}}, {K::Insertion, {1}}, {K::Insertion, {3}},
        {K::Replacement, {2}}, {K::Removal, {2}},   {K::Removal, {0}}};
    EXPECT_EQ(seen, expected);

    // The array holds two elements, so 5 lies beyond the end and 2 is one past the last element.
    // Both must raise before any operation runs, which is why calls stays at 7.
    EXPECT_EQ(raisedName([&] { items.insert(Value("x"), 5); }), platform::RangeException);
    EXPECT_EQ(raisedName([&] { items.removeAt(2); }), platform::RangeException);
    EXPECT_EQ(lib->calls.size(), 7);

    // A manual key's operations announce themselves: one announcement each, not two.
    int borrowerChanges = 0;
    Observation hb = platform::observe(lib, "borrowers", {}, [&](const platform::Change &c) {
        EXPECT_EQ(c.kind, K::Insertion);
        ++borrowerChanges;
    });
    lib->mutableArrayValueForKey("borrowers").append(Value("Ann"));
    EXPECT_EQ(borrowerChanges, 1);

    // Without indexed operations the whole array goes through the setter.
    auto shelves = lib->mutableArrayValueForKey("shelves");
    shelves.append(Value("s1"));
    shelves.append(Value("s2"));
    shelves.removeValue(Value("s1"));
    // Two appends and one removal each write the whole array back, so the setter runs three times.
    EXPECT_EQ(lib->shelvesSetterCalls, 3);
    EXPECT_EQ(lib->m_shelves, ValueArray{Value("s2")});
}

TEST(KeyValueCoding, SubclassesInheritAndExtendKeyTables)
{
    auto book = std::make_shared<Book>();
    book->setValueForKey(Value("Herbert"), "author");
    book->setValueForKey(Value("Dune"), "title");  // inherited
    EXPECT_EQ(book->valueForKey("fullTitle"), Value("Dune"));
    EXPECT_EQ(book->valueForKey("author"), Value("Herbert"));

    const QStringList mediaKeys = Media::staticClassObject().keys();
    const QStringList bookKeys = Book::staticClassObject().keys();
    // Positions matter here: Book's table begins with exactly the keys of Media, and its own keys
    // follow.
    EXPECT_EQ(bookKeys.mid(0, mediaKeys.size()), mediaKeys);  // inherited keys first, in order
    EXPECT_EQ(bookKeys.mid(mediaKeys.size()), QStringList({"author", "pages"}));
    // Movie adds no keys, yet it must still have a descriptor of its own, as checked below.
    EXPECT_EQ(Movie::staticClassObject().keys(), mediaKeys);
    // Book inherits the dependency of fullTitle along with the key.
    EXPECT_EQ(Book::staticClassObject().keysAffectingKey("fullTitle"), QStringList({"title", "series"}));

    EXPECT_EQ(Movie::staticClassObject().className(), "Movie");
    // Descriptors are compared by address, so each class must keep handing out one and the same
    // object.
    EXPECT_EQ(Movie::staticClassObject().superclass(), &Media::staticClassObject());
    EXPECT_NE(&Movie::staticClassObject(), &Media::staticClassObject());
    EXPECT_TRUE(book->isKindOfClass(Media::staticClassObject()));
    // Book and Movie both derive from Media, but neither is a kind of the other.
    EXPECT_FALSE(book->isKindOfClass(Movie::staticClassObject()));
    EXPECT_EQ(book->className(), "Book");
}

TEST(KeyValueCoding, ClassMethodsDispatchOnTheInstancesClass)
{
    // The pointers are typed as base classes on purpose: classObject must follow the object's real
    // class and not the pointer's type.
    std::shared_ptr<Media> asMedia = std::make_shared<Book>();
    std::shared_ptr<Media> movie = std::make_shared<Movie>();
    std::shared_ptr<Object> asObject = asMedia;
    EXPECT_EQ(asMedia->classObject().kindName(), "book");
    // Movie has no kind name of its own and reports the one from Media.
    EXPECT_EQ(movie->classObject().kindName(), "media");
    EXPECT_EQ(Book::staticClassObject().kindName(), "book");
    EXPECT_EQ(&asObject->classObject(), &Book::staticClassObject());
    // Automatic announcement is switched off for pages alone, and that answer must be reachable
    // through a Media pointer.
    EXPECT_FALSE(asMedia->classObject().automaticallyNotifiesObserversForKey("pages"));
    EXPECT_TRUE(asMedia->classObject().automaticallyNotifiesObserversForKey("author"));
}

TEST(KeyValueCoding, ClassesAreFoundAndMadeByName)
{
    // Registration comes before the lookups, which search by name.
    kvotest::registerClasses();
    EXPECT_EQ(ClassDescriptor::named("Book"), &Book::staticClassObject());
    // The registered name can differ from the C++ class name: Holder is found as "KvoHolder".
    EXPECT_EQ(ClassDescriptor::named("KvoHolder"), &Holder::staticClassObject());
    EXPECT_EQ(ClassDescriptor::named("Object"), &Object::staticClassObject());
    // An unknown name gives a null pointer, not an exception, so callers have to test the result.
    EXPECT_EQ(ClassDescriptor::named("NoSuchClass"), nullptr);
    auto made = ClassDescriptor::createInstance("Book");
    // Fatal on failure, because made is dereferenced right after.
    ASSERT_NE(std::dynamic_pointer_cast<Book>(made), nullptr);
    EXPECT_EQ(&made->classObject(), &Book::staticClassObject());
    EXPECT_EQ(made->weak_from_this().lock(), made);  // shared-owned, so observable
    EXPECT_EQ(ClassDescriptor::createInstance("NoSuchClass"), nullptr);
    // This class is reached only by its name here, so the value is read through its key without
    // the C++ type.
    auto hidden = ClassDescriptor::createInstance("Hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->valueForKey("secret"), Value(7));

    // Lookups and first builds of key tables from several threads at once.
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Alternates between two classes so that the threads mix lookups of different names
            // and key tables.
            for (int i = 0; i < 200; ++i) {
                const ClassDescriptor *c = ClassDescriptor::named(i % 2 ? "Movie" : "Library");
                // The null test comes first, so a failed lookup lowers the count instead of
                // crashing the thread.
                if (c && c->keyEntry(i % 2 ? "title" : "items"))
                    ++found;
            }
        });
    // The threads use found by reference, so all must be joined before it is read or goes out of
    // scope.
    for (auto &t : threads)
        t.join();
    // Four threads times 200 rounds: a single failed lookup would make the total less than 800.
    EXPECT_EQ(found.load(), 800);
}
