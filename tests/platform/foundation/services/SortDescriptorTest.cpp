/*
 * Sorts lists of values through chains of SortDescriptor and compares the resulting order. Rows
 * carry an "id", so an expected order is written as a list of ids, and ties show whether the sort
 * is stable. Comparisons are looked up by name in a registry shared by the whole process, so a
 * test that registers a name takes it out again by registering an empty function. One test also
 * changes Qt's default locale and puts it back.
 */
#include "platform/foundation/SortDescriptor.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/Object.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>

using platform::ComparisonResult;
using platform::Dictionary;
using platform::SortDescriptor;
using platform::SortDescriptorArray;
using platform::Value;
using platform::ValueArray;

namespace {

// Rows as dictionaries with an "id" to follow them through the sort.
Value row(int id, Dictionary fields)
{
    fields.set("id", id);
    return Value(std::move(fields));
}

// Handles both kinds of row: objects are asked through valueForKeyPath, dictionaries through the
// subscript.
QList<int> ids(const ValueArray &rows)
{
    QList<int> out;
    for (const Value &r : rows)
        out << (r.isObject() ? r.object()->valueForKeyPath("id").toInt() : r["id"].toInt());
    return out;
}

QStringList strings(const ValueArray &values)
{
    QStringList out;
    for (const Value &v : values)
        out << v.toString();
    return out;
}

ValueArray texts(const QStringList &list)
{
    ValueArray out;
    for (const QString &s : list)
        out.push_back(s);
    return out;
}

// A minimal object answering key paths from a table, as the object model does.
class Person : public platform::Object {
public:
    Person(int id, QString last, Value age) : m_id(id), m_last(std::move(last)), m_age(std::move(age)) {}
    // Paths are matched as a whole, so a longer path or an unknown name gives a nil value.
    Value valueForKeyPath(const QString &path) const override
    {
        if (path == "id")
            return m_id;
        if (path == "last")
            return m_last;
        if (path == "age")
            return m_age;
        return Value();
    }

private:
    int m_id;
    QString m_last;
    // Held as a Value rather than an int so that a person can have no age.
    Value m_age;
};

}  // namespace

TEST(SortDescriptor, ChainDecidesInOrderAndKeepsTiesStable)
{
    const ValueArray rows = {
        row(1, {{"last", "Smith"}, {"first", "Zoe"}, {"year", 1990}}),
        row(2, {{"last", "Adams"}, {"first", "Bob"}, {"year", 1980}}),
        row(3, {{"last", "Smith"}, {"first", "Al"}, {"year", 1990}}),
        row(4, {{"last", "Adams"}, {"first", "Bob"}, {"year", 1970}}),
        row(5, {{"last", "Smith"}, {"first", "Al"}, {"year", 1985}}),
    };
    struct Case {
        const char *what;
        SortDescriptorArray chain;
        QList<int> expected;
    };
    // Sorting by last gives the Adams rows 2, 4 and then the Smith rows 1, 3, 5. Adding first puts
    // Al (3, 5) before Zoe (1), while 2 and 4 are both Bob and still tie. Year ascending then
    // swaps 2 and 4 as well as 3 and 5. Descending by last gives 1, 3, 5, 2, 4, which is not the
    // ascending list read backwards, because ties keep their input order.
    const std::vector<Case> cases = {
        {"one key keeps input order among equals", {SortDescriptor("last")}, {2, 4, 1, 3, 5}},
        {"second key breaks ties", {SortDescriptor("last"), SortDescriptor("first")}, {2, 4, 3, 5, 1}},
        {"three keys, last descending",
         {SortDescriptor("last"), SortDescriptor("first"), SortDescriptor("year", false)},
         {2, 4, 3, 5, 1}},
        {"three keys, last ascending",
         {SortDescriptor("last"), SortDescriptor("first"), SortDescriptor("year")},
         {4, 2, 5, 3, 1}},
        {"descending keeps ties in input order", {SortDescriptor("last", false)}, {1, 3, 5, 2, 4}},
        {"empty chain changes nothing", {}, {1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(platform::sortedArray(rows, c.chain)), c.expected) << c.what;
}

TEST(SortDescriptor, NilAndNullBeforeValuesAscendingAfterDescending)
{
    const ValueArray rows = {
        row(1, {{"k", "b"}}), row(2, {}),  // key absent: nil
        row(3, {{"k", "a"}}), row(4, {{"k", Value::null()}}),
        row(5, {{"k", ""}}),  // the empty string is a value
        row(6, {}),
    };
    // Absent and null rank alike, so 2, 4 and 6 tie and keep their input order; then come "", "a"
    // and "b".
    EXPECT_EQ(ids(platform::sortedArray(rows, {SortDescriptor("k")})), (QList<int>{2, 4, 6, 5, 3, 1}));
    // The values turn round and the nil group moves to the end, but inside the group the order is
    // still 2, 4, 6.
    EXPECT_EQ(ids(platform::sortedArray(rows, {SortDescriptor("k", false)})), (QList<int>{1, 3, 5, 2, 4, 6}));
    // Also with a comparison that would choke on nil.
    SortDescriptor::registerComparison("compareLengthForTest:", [](const Value &a, const Value &b) {
        // Runs for every call, so the sort has to place nil and null itself before it asks the
        // comparison.
        EXPECT_FALSE(a.isNilOrNull() || b.isNilOrNull());
        const auto la = a.toString().size(), lb = b.toString().size();
        return la < lb ? ComparisonResult::Ascending : la > lb ? ComparisonResult::Descending : ComparisonResult::Same;
    });
    // Lengths are 0 for row 5 and 1 for rows 1 and 3, so those two tie and 1 stays ahead of 3.
    EXPECT_EQ(ids(platform::sortedArray(rows, {SortDescriptor("k", true, "compareLengthForTest:")})),
              (QList<int>{2, 4, 6, 5, 1, 3}));
    // An empty function takes the name out of the registry again.
    SortDescriptor::registerComparison("compareLengthForTest:", {});
}

TEST(SortDescriptor, CompareOrdersNumbersByValueAndTextsByUtf16Units)
{
    struct Case {
        const char *what;
        Value smaller;
        Value larger;
    };
    // Each pair is checked in both directions below. 2^53 and 2^53 + 1 become the same double, so
    // that pair would come out equal if integers were compared as doubles. The last two pairs
    // differ in kind, and there the kind decides: 100 comes before "1" although it is the larger
    // number.
    const std::vector<Case> cases = {
        {"numbers by value, not text", 9, 10},
        {"text by units, not value", "10", "9"},
        {"int against double", 2, 2.5},
        {"bool is 0/1", false, 1},
        {"negative", -3.5, -3},
        {"large integers exactly", (long long)(1LL << 53), (long long)((1LL << 53) + 1)},
        {"dates by time", Value::date(-1), Value::date(100)},
        {"capitals before small letters", "Zebra", "apple"},
        {"accented letter after z, not beside a", "zoo", QString::fromUtf8("\u00e4pfel")},
        // U+1F600 is a surrogate pair starting 0xD83D, below U+FF5E in UTF-16 units (above it
        // by code point).
        {"surrogates by units", QString::fromUtf8("\U0001F600"), QString::fromUtf8("\uFF5E")},
        {"prefix first", "abc", "abcd"},
        {"numbers before texts", 100, "1"},
        {"dates before texts", Value::date(0), ""},
    };
    // A default-constructed QLocale takes the current default, which is put back after the loop.
    const QLocale saved;
    // German collation places an a with umlaut beside a, so a comparison that followed the locale
    // would fail the accented case.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const Case &c : cases) {
        EXPECT_EQ(SortDescriptor::compareValues(c.smaller, c.larger), ComparisonResult::Ascending) << c.what;
        EXPECT_EQ(SortDescriptor::compareValues(c.larger, c.smaller), ComparisonResult::Descending) << c.what;
    }
    QLocale::setDefault(saved);
    EXPECT_EQ(SortDescriptor::compareValues(1, 1.0), ComparisonResult::Same);
    EXPECT_EQ(SortDescriptor::compareValues("a", "a"), ComparisonResult::Same);

    const ValueArray mixed = texts({"b", "B", "\u00e4", "a", "A", "10", "9"});
    // The key "self" sorts by the value itself. As texts, "10" precedes "9" because the unit for 1
    // is lower than the one for 9.
    EXPECT_EQ(strings(platform::sortedArray(mixed, {SortDescriptor("self")})),
              (QStringList{"10", "9", "A", "B", "a", "b", "\u00e4"}));
    // A default-made descriptor also uses the value itself, and here the numbers go by size, with
    // 1.5 among the integers.
    EXPECT_EQ(strings(platform::sortedArray(ValueArray{10, 9, 100, 1.5}, {SortDescriptor()})),
              (QStringList{"1.5", "9", "10", "100"}));
}

TEST(SortDescriptor, CaseInsensitiveCompareFoldsCaseAndKeepsTiesStable)
{
    const ValueArray values = texts({"b", "A", "a", "B", "c", "\u00c4", "\u00e4"});
    const SortDescriptor ci("", true, platform::CaseInsensitiveCompareSelector);
    // "A" and "a" tie, as do "b" and "B", so each pair keeps its input order; the accented pair
    // ties too and follows "c".
    EXPECT_EQ(strings(platform::sortedArray(values, {ci})), (QStringList{"A", "a", "b", "B", "c", "\u00c4", "\u00e4"}));
    // Reversal turns the groups round but not the ties: "b" still comes before "B".
    EXPECT_EQ(strings(platform::sortedArray(values, {ci.reversed()})),
              (QStringList{"\u00c4", "\u00e4", "c", "b", "B", "A", "a"}));
    EXPECT_EQ(SortDescriptor::caseInsensitiveCompareValues("ABC", "abd"), ComparisonResult::Ascending);
    // Not texts: as compare:.
    EXPECT_EQ(SortDescriptor::caseInsensitiveCompareValues(9, 10), ComparisonResult::Ascending);
}

TEST(SortDescriptor, KeyPathsThroughDictionariesAndObjects)
{
    const ValueArray rows = {
        row(1, {{"loan", Dictionary{{"borrower", Dictionary{{"name", "Cy"}}}}}}),
        row(2, {{"loan", Dictionary{{"borrower", Dictionary{{"name", "Al"}}}}}}),
        row(3, {{"loan", "not a dictionary"}}),
        row(4, {{"loan", Dictionary{{"borrower", Dictionary{{"name", "Bo"}}}}}}),
    };
    // In row 3 "loan" is a text, so the path leads nowhere and the row sorts first, as nil does.
    EXPECT_EQ(ids(platform::sortedArray(rows, {SortDescriptor("loan.borrower.name")})), (QList<int>{3, 2, 4, 1}));

    const ValueArray people = {
        Value(std::make_shared<Person>(1, "Smith", 40)),
        Value(std::make_shared<Person>(2, "Adams", Value())),
        Value(std::make_shared<Person>(3, "Smith", 30)),
        Value(std::make_shared<Person>(4, "adams", 50)),
    };
    // The capital A puts "Adams" first and "adams" after both Smiths, whose ages 30 and 40 give 3
    // before 1.
    EXPECT_EQ(ids(platform::sortedArray(people, {SortDescriptor("last"), SortDescriptor("age")})),
              (QList<int>{2, 3, 1, 4}));
    // Now "Adams" and "adams" tie, and age descending decides: 50 comes before the missing age,
    // then 40 before 30.
    EXPECT_EQ(ids(platform::sortedArray(
                  people, {SortDescriptor("last", true, "caseInsensitiveCompare:"), SortDescriptor("age", false)})),
              (QList<int>{4, 2, 1, 3}));
    // An object inside a dictionary continues with the rest of the path.
    const ValueArray wrapped = {row(1, {{"p", people[0]}}), row(2, {{"p", people[1]}})};
    EXPECT_EQ(ids(platform::sortedArray(wrapped, {SortDescriptor("p.last")})), (QList<int>{2, 1}));
}

TEST(SortDescriptor, RegisteredComparisonsAndUnknownNames)
{
    // Registered after a descriptor naming it was made: resolved when sorting.
    const SortDescriptor byName("name", true, "compareNameForTest:");
    EXPECT_FALSE(SortDescriptor::hasComparison("compareNameForTest:"));
    ValueArray rows = {row(1, {{"name", "b"}}), row(2, {{"name", "a"}})};
    // The first descriptor could settle this pair alone, yet the unknown name in the second must
    // still raise, and must do so before rows are moved.
    EXPECT_THROW(platform::sortArray(rows, {SortDescriptor("name"), byName}), platform::Exception);
    EXPECT_EQ(ids(rows), (QList<int>{1, 2}));  // untouched
    // Caught by hand rather than with EXPECT_THROW so that the exception's name and reason can be
    // examined.
    try {
        platform::sortArray(rows, {byName});
        ADD_FAILURE() << "an unknown comparison did not raise";
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.name(), platform::InvalidArgumentException);
        EXPECT_TRUE(e.reason().contains("compareNameForTest:"));
    }

    // Reverse alphabetical, to tell it from compare:.
    SortDescriptor::registerComparison("compareNameForTest:", [](const Value &a, const Value &b) {
        return platform::invertComparison(SortDescriptor::compareValues(a, b));
    });
    EXPECT_TRUE(SortDescriptor::hasComparison("compareNameForTest:"));
    platform::sortArray(rows, {byName});
    // The registered comparison is inverted, so ascending gives "b" (1) before "a" (2).
    EXPECT_EQ(ids(rows), (QList<int>{1, 2}));
    platform::sortArray(rows, {byName.reversed()});
    EXPECT_EQ(ids(rows), (QList<int>{2, 1}));
    // After the reversed sort rows[0] is "a" and rows[1] is "b": compareValues says Ascending and
    // the registered function turns that into Descending.
    EXPECT_EQ(byName.compare(rows[0], rows[1]), ComparisonResult::Descending);
    EXPECT_EQ(platform::compareWithDescriptors(rows[0], rows[0], {byName}), ComparisonResult::Same);

    EXPECT_TRUE(SortDescriptor::hasComparison("compare:"));
    EXPECT_TRUE(SortDescriptor::hasComparison("caseInsensitiveCompare:"));
    SortDescriptor::registerComparison("compareNameForTest:", {});
    EXPECT_FALSE(SortDescriptor::hasComparison("compareNameForTest:"));
}

TEST(SortDescriptor, EqualityAndReversal)
{
    // Equality and reversal work on the key, the direction and the comparison's name, so the name
    // need not be registered here.
    const SortDescriptor creator("creator", true, "compareAsFullNames:");
    EXPECT_EQ(creator, SortDescriptor("creator", true, "compareAsFullNames:"));
    EXPECT_NE(creator, SortDescriptor("creator", true));
    EXPECT_NE(creator, SortDescriptor("creator", false, "compareAsFullNames:"));
    EXPECT_NE(creator, SortDescriptor("series", true, "compareAsFullNames:"));
    // Leaving out the comparison is the same as naming "compare:".
    EXPECT_EQ(SortDescriptor("k"), SortDescriptor("k", true, "compare:"));

    const SortDescriptor r = creator.reversed();
    EXPECT_EQ(r.key(), "creator");
    EXPECT_FALSE(r.ascending());
    EXPECT_EQ(r.comparison(), "compareAsFullNames:");
    EXPECT_EQ(r.reversed(), creator);
}
