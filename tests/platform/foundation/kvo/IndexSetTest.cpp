/*
 * Checks an integer set stored as sorted half-open runs. The first test applies random edits to
 * two IndexSets and to two std::set models in step, and compares every query after each edit, then
 * compares the set algebra of the two. The other two tests use fixed numbers to pin down how runs
 * merge and split, and how indexes move when an array gains or loses elements. expectSame does the
 * model comparison and modelOf turns a result back into a std::set.
 */
#include "platform/foundation/IndexSet.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using platform::IndexSet;
using Index = IndexSet::Index;

namespace {

// Checks every query of s against the model.
void expectSame(const IndexSet &s, const std::set<Index> &model, const char *what)
{
    // Adds the label to any failure below, since one helper serves many callers.
    SCOPED_TRACE(what);
    ASSERT_EQ(s.count(), model.size());
    ASSERT_EQ(s.isEmpty(), model.empty());
    // Comparing as vectors checks order and duplicates as well as membership.
    ASSERT_EQ(std::vector<Index>(s.begin(), s.end()), std::vector<Index>(model.begin(), model.end()));
    ASSERT_EQ(s.first(), model.empty() ? IndexSet::NotFound : *model.begin());
    ASSERT_EQ(s.last(), model.empty() ? IndexSet::NotFound : *model.rbegin());
    // Runs are disjoint, non-empty, ascending and never adjacent.
    for (size_t i = 0; i < s.ranges().size(); ++i) {
        ASSERT_LT(s.ranges()[i].begin, s.ranges()[i].end);
        if (i > 0) {
            ASSERT_LT(s.ranges()[i - 1].end, s.ranges()[i].begin);
        }
    }
    // The random test never stores an index above 67 (60 + 8, end excluded), so probing up to 69
    // also covers queries past the last member.
    for (Index i = 0; i < 70; ++i) {
        ASSERT_EQ(s.contains(i), model.count(i) == 1) << i;
        auto lb = model.lower_bound(i);
        ASSERT_EQ(s.lowerBound(i), lb == model.end() ? IndexSet::NotFound : *lb) << i;
        auto gt = model.upper_bound(i);
        ASSERT_EQ(s.indexGreaterThan(i), gt == model.end() ? IndexSet::NotFound : *gt) << i;
        // lower_bound finds the first member not below i, so the one before it is the greatest
        // member strictly less than i. If it is begin(), no such member exists and NotFound is
        // expected.
        auto lt = model.lower_bound(i);
        ASSERT_EQ(s.indexLessThan(i), lt == model.begin() ? IndexSet::NotFound : *std::prev(lt)) << i;
    }
}

// Reads through the iterators only, so a comparison sees the members and not how they are split
// into runs.
std::set<Index> modelOf(const IndexSet &s)
{
    return std::set<Index>(s.begin(), s.end());
}

}  // namespace

TEST(IndexSet, RandomOperationsMatchStdSet)
{
    // A fixed seed repeats the same operations on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(20240517);
    auto pick = [&](Index lo, Index hi) { return std::uniform_int_distribution<Index>(lo, hi)(rng); };
    for (int round = 0; round < 40; ++round) {
        IndexSet a, b;
        std::set<Index> ma, mb;
        for (int step = 0; step < 60; ++step) {
            // Odd steps edit a and even steps edit b, giving 30 edits each, and the model chosen
            // must be the matching one.
            IndexSet &s = step % 2 ? a : b;
            std::set<Index> &m = step % 2 ? ma : mb;
            // hi may equal lo. The range is then empty, the model loops do nothing, and the set
            // must stay unchanged too.
            const Index lo = pick(0, 60), hi = lo + pick(0, 8);
            switch (pick(0, 3)) {
            case 0:
                s.add(lo);
                m.insert(lo);
                break;
            case 1:
                s.remove(lo);
                m.erase(lo);
                break;
            case 2:
                s.addRange(lo, hi);
                for (Index i = lo; i < hi; ++i)
                    m.insert(i);
                break;
            default:
                s.removeRange(lo, hi);
                for (Index i = lo; i < hi; ++i)
                    m.erase(i);
                break;
            }
            expectSame(s, m, "after a step");
            // A fatal assertion leaves only expectSame, so the test has to stop itself here.
            if (HasFatalFailure())
                return;
        }
        // One pass over ma splits it: members also in mb go to inter, the rest to diff.
        std::set<Index> uni = ma, diff, inter, sym;
        uni.insert(mb.begin(), mb.end());
        for (Index i : ma)
            (mb.count(i) ? inter : diff).insert(i);
        // count is 0 or 1 for a set, so unequal counts mean the index is in exactly one of the
        // two.
        for (Index i : uni)
            if (ma.count(i) != mb.count(i))
                sym.insert(i);
        expectSame(a.united(b), uni, "union");
        expectSame(a.subtracted(b), diff, "difference");
        expectSame(a.intersected(b), inter, "intersection");
        expectSame(a.symmetricDifference(b), sym, "symmetric difference");
        EXPECT_EQ(a.contains(a.intersected(b)), true);
        // std::includes needs both sequences sorted, which std::set iteration provides. An empty b
        // counts as contained.
        EXPECT_EQ(a.contains(b), std::includes(ma.begin(), ma.end(), mb.begin(), mb.end()));
        // The in-place forms must agree with the ones returning a new set. Removing b from the
        // union of a and b leaves a without b, so c can be reused for the second check.
        IndexSet c = a;
        c.add(b);
        EXPECT_EQ(c, a.united(b));
        c.remove(b);
        EXPECT_EQ(c, a.subtracted(b));
        EXPECT_EQ(a == b, ma == mb);
        // When lo equals hi, n is 0: nothing is counted or intersected, yet containsRange must be
        // true because 0 == hi - lo.
        for (int q = 0; q < 10; ++q) {
            const Index lo = pick(0, 60), hi = lo + pick(0, 10);
            size_t n = 0;
            for (Index i = lo; i < hi; ++i)
                n += ma.count(i);
            EXPECT_EQ(a.countInRange(lo, hi), n);
            EXPECT_EQ(a.intersects(lo, hi), n > 0);
            EXPECT_EQ(a.containsRange(lo, hi), n == hi - lo);
        }
    }
}

TEST(IndexSet, AdjacentAndOverlappingRangesMergeIntoOneRun)
{
    IndexSet s;
    s.addRange(5, 8);
    s.addRange(8, 10);  // touches
    s.add(4);           // touches from below
    s.addRange(20, 22);
    ASSERT_EQ(s.ranges().size(), 2u);
    EXPECT_EQ(s.ranges()[0], (IndexSet::Range{4, 10}));
    s.addRange(9, 21);  // bridges both runs
    ASSERT_EQ(s.ranges().size(), 1u);
    EXPECT_EQ(s.ranges()[0], (IndexSet::Range{4, 22}));
    // Taking out index 6 leaves [4, 6) and [7, 22), which is 2 + 15 = 17 members.
    s.removeRange(6, 7);  // splits
    EXPECT_EQ(s.ranges().size(), 2u);
    EXPECT_EQ(s.count(), 17u);
    // The end of a range is excluded, so 1 to 4 holds 1, 2 and 3.
    EXPECT_EQ(IndexSet({1, 2, 3}), IndexSet::fromRange(1, 4));
    // An empty range is contained even in an empty set.
    EXPECT_TRUE(IndexSet().containsRange(3, 3));
    EXPECT_EQ(IndexSet().first(), IndexSet::NotFound);
}

TEST(IndexSet, ShiftFollowsArrayInsertionAndRemoval)
{
    // Indexes at or above start move by delta. A negative delta also drops the members in the gap
    // just below start, and those lower still stay put.
    struct Case {
        std::set<Index> before;
        Index start;
        std::ptrdiff_t delta;
        std::set<Index> after;
    };
    const Case cases[] = {
        {{1, 3, 4, 8}, 3, 2, {1, 5, 6, 10}},  // insert two before 3
        {{2, 3, 4, 5}, 4, 1, {2, 3, 5, 6}},   // splits a run
        {{1, 3, 4, 8}, 4, -2, {1, 2, 6}},     // 2 and 3 removed, so 3 goes; 4->2, 8->6
        {{0, 1, 5}, 1, -3, {0, 4}},           // clamped at zero: only index 0 removed
        {{0, 1, 5}, 0, 0, {0, 1, 5}},
    };
    for (const Case &c : cases) {
        IndexSet s;
        for (Index i : c.before)
            s.add(i);
        s.shiftIndexes(c.start, c.delta);
        EXPECT_EQ(modelOf(s), c.after) << c.start << " " << c.delta;
    }
}
