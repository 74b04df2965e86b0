#pragma once

// A sorted set of unsigned indexes kept as disjoint, non-adjacent half-open runs. Selections
// and to-many changes are mostly a few runs, so most operations are a binary search plus
// a splice.

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

class QDebug;

namespace platform {

class IndexSet {
public:
    using Index = std::size_t;
    static constexpr Index NotFound = SIZE_MAX;

    // [begin, end): begin < end for every stored run.
    struct Range {
        Index begin = 0;
        Index end = 0;
        Index count() const { return end - begin; }
        bool isEmpty() const { return end <= begin; }
        bool operator==(const Range &) const = default;
    };

    IndexSet() = default;
    explicit IndexSet(Index index) { add(index); }
    IndexSet(std::initializer_list<Index> indexes);
    // The indexes [begin, end).
    static IndexSet fromRange(Index begin, Index end);

    std::size_t count() const;
    bool isEmpty() const { return m_ranges.empty(); }
    // NotFound when empty.
    Index first() const { return m_ranges.empty() ? NotFound : m_ranges.front().begin; }
    Index last() const { return m_ranges.empty() ? NotFound : m_ranges.back().end - 1; }

    bool contains(Index index) const;
    // Every index of [begin, end) (true for an empty range).
    bool containsRange(Index begin, Index end) const;
    bool contains(const IndexSet &other) const;
    bool intersects(Index begin, Index end) const;
    // The smallest index >= index, else NotFound.
    Index lowerBound(Index index) const;
    // The smallest index > index / largest index < index, else NotFound.
    Index indexGreaterThan(Index index) const;
    Index indexLessThan(Index index) const;
    // How many indexes lie in [begin, end).
    std::size_t countInRange(Index begin, Index end) const;

    void add(Index index) { addRange(index, index + 1); }
    void addRange(Index begin, Index end);
    void add(const IndexSet &other);
    void remove(Index index) { removeRange(index, index + 1); }
    void removeRange(Index begin, Index end);
    void remove(const IndexSet &other);
    void clear() { m_ranges.clear(); }

    // For arrays that had elements inserted (delta > 0) or removed (delta < 0) at start:
    // indexes >= start move by delta; with a negative delta, indexes in [start + delta, start)
    // are dropped first.
    void shiftIndexes(Index start, std::ptrdiff_t delta);

    IndexSet united(const IndexSet &other) const;
    IndexSet subtracted(const IndexSet &other) const;
    IndexSet intersected(const IndexSet &other) const;
    IndexSet symmetricDifference(const IndexSet &other) const;

    bool operator==(const IndexSet &other) const { return m_ranges == other.m_ranges; }
    bool operator!=(const IndexSet &other) const { return !(*this == other); }

    // The runs, ascending (for building item selections).
    const std::vector<Range> &ranges() const { return m_ranges; }
    std::vector<Index> toVector() const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Index;
        using difference_type = std::ptrdiff_t;
        using pointer = const Index *;
        using reference = Index;

        const_iterator() = default;
        Index operator*() const { return m_index; }
        const_iterator &operator++();
        const_iterator operator++(int)
        {
            const_iterator t = *this;
            ++*this;
            return t;
        }
        bool operator==(const const_iterator &o) const { return m_range == o.m_range && m_index == o.m_index; }
        bool operator!=(const const_iterator &o) const { return !(*this == o); }

    private:
        friend class IndexSet;
        const_iterator(const std::vector<Range> *ranges, std::size_t range)
            : m_ranges(ranges), m_range(range), m_index(range < ranges->size() ? (*ranges)[range].begin : 0)
        {
        }
        const std::vector<Range> *m_ranges = nullptr;
        std::size_t m_range = 0;
        Index m_index = 0;
    };
    const_iterator begin() const { return const_iterator(&m_ranges, 0); }
    const_iterator end() const { return const_iterator(&m_ranges, m_ranges.size()); }

private:
    // The first run whose end is > index (the run holding index, or the next one).
    std::size_t runAtOrAfter(Index index) const;
    std::vector<Range> m_ranges;
};

QDebug operator<<(QDebug debug, const IndexSet &set);

}  // namespace platform
