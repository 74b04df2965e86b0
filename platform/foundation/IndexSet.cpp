#include "platform/foundation/IndexSet.h"

#include <QDebug>

#include <algorithm>

namespace platform {

IndexSet::IndexSet(std::initializer_list<Index> indexes)
{
    for (Index i : indexes)
        add(i);
}

IndexSet IndexSet::fromRange(Index begin, Index end)
{
    IndexSet s;
    s.addRange(begin, end);
    return s;
}

std::size_t IndexSet::count() const
{
    std::size_t n = 0;
    for (const Range &r : m_ranges)
        n += r.count();
    return n;
}

std::size_t IndexSet::runAtOrAfter(Index index) const
{
    auto it =
        std::partition_point(m_ranges.begin(), m_ranges.end(), [index](const Range &r) { return r.end <= index; });
    return std::size_t(it - m_ranges.begin());
}

bool IndexSet::contains(Index index) const
{
    std::size_t i = runAtOrAfter(index);
    return i < m_ranges.size() && m_ranges[i].begin <= index;
}

bool IndexSet::containsRange(Index begin, Index end) const
{
    if (end <= begin)
        return true;
    std::size_t i = runAtOrAfter(begin);
    return i < m_ranges.size() && m_ranges[i].begin <= begin && m_ranges[i].end >= end;
}

bool IndexSet::contains(const IndexSet &other) const
{
    for (const Range &r : other.m_ranges)
        if (!containsRange(r.begin, r.end))
            return false;
    return true;
}

bool IndexSet::intersects(Index begin, Index end) const
{
    if (end <= begin)
        return false;
    std::size_t i = runAtOrAfter(begin);
    return i < m_ranges.size() && m_ranges[i].begin < end;
}

IndexSet::Index IndexSet::lowerBound(Index index) const
{
    std::size_t i = runAtOrAfter(index);
    if (i == m_ranges.size())
        return NotFound;
    return std::max(index, m_ranges[i].begin);
}

IndexSet::Index IndexSet::indexGreaterThan(Index index) const
{
    return index == NotFound ? NotFound : lowerBound(index + 1);
}

IndexSet::Index IndexSet::indexLessThan(Index index) const
{
    if (index == 0)
        return NotFound;
    // The last run that begins before index.
    auto it =
        std::partition_point(m_ranges.begin(), m_ranges.end(), [index](const Range &r) { return r.begin < index; });
    if (it == m_ranges.begin())
        return NotFound;
    --it;
    return std::min(index - 1, it->end - 1);
}

std::size_t IndexSet::countInRange(Index begin, Index end) const
{
    std::size_t n = 0;
    for (std::size_t i = runAtOrAfter(begin); i < m_ranges.size() && m_ranges[i].begin < end; ++i)
        n += std::min(end, m_ranges[i].end) - std::max(begin, m_ranges[i].begin);
    return n;
}

void IndexSet::addRange(Index begin, Index end)
{
    if (end <= begin)
        return;
    // Runs that overlap or touch [begin, end) merge with it.
    auto first =
        std::partition_point(m_ranges.begin(), m_ranges.end(), [begin](const Range &r) { return r.end < begin; });
    auto last = std::partition_point(first, m_ranges.end(), [end](const Range &r) { return r.begin <= end; });
    Range merged{begin, end};
    if (first != last) {
        merged.begin = std::min(begin, first->begin);
        merged.end = std::max(end, (last - 1)->end);
        *first = merged;
        m_ranges.erase(first + 1, last);
    } else {
        m_ranges.insert(first, merged);
    }
}

void IndexSet::removeRange(Index begin, Index end)
{
    if (end <= begin)
        return;
    auto first =
        std::partition_point(m_ranges.begin(), m_ranges.end(), [begin](const Range &r) { return r.end <= begin; });
    auto last = std::partition_point(first, m_ranges.end(), [end](const Range &r) { return r.begin < end; });
    if (first == last)
        return;
    Range pieces[2];
    int n = 0;
    if (first->begin < begin)
        pieces[n++] = Range{first->begin, begin};
    if ((last - 1)->end > end)
        pieces[n++] = Range{end, (last - 1)->end};
    auto at = m_ranges.erase(first, last);
    m_ranges.insert(at, pieces, pieces + n);
}

IndexSet IndexSet::united(const IndexSet &other) const
{
    IndexSet out;
    out.m_ranges.reserve(m_ranges.size() + other.m_ranges.size());
    auto a = m_ranges.begin(), b = other.m_ranges.begin();
    while (a != m_ranges.end() || b != other.m_ranges.end()) {
        const Range &next = (b == other.m_ranges.end() || (a != m_ranges.end() && a->begin <= b->begin)) ? *a++ : *b++;
        if (!out.m_ranges.empty() && out.m_ranges.back().end >= next.begin)
            out.m_ranges.back().end = std::max(out.m_ranges.back().end, next.end);
        else
            out.m_ranges.push_back(next);
    }
    return out;
}

IndexSet IndexSet::subtracted(const IndexSet &other) const
{
    IndexSet out;
    auto b = other.m_ranges.begin();
    for (Range r : m_ranges) {
        while (b != other.m_ranges.end() && b->end <= r.begin)
            ++b;
        auto c = b;
        while (c != other.m_ranges.end() && c->begin < r.end) {
            if (c->begin > r.begin)
                out.m_ranges.push_back(Range{r.begin, c->begin});
            r.begin = std::max(r.begin, c->end);
            if (r.begin >= r.end)
                break;
            ++c;
        }
        if (r.begin < r.end)
            out.m_ranges.push_back(r);
    }
    return out;
}

IndexSet IndexSet::intersected(const IndexSet &other) const
{
    IndexSet out;
    auto a = m_ranges.begin(), b = other.m_ranges.begin();
    while (a != m_ranges.end() && b != other.m_ranges.end()) {
        Index lo = std::max(a->begin, b->begin), hi = std::min(a->end, b->end);
        if (lo < hi)
            out.m_ranges.push_back(Range{lo, hi});
        if (a->end < b->end)
            ++a;
        else
            ++b;
    }
    return out;
}

IndexSet IndexSet::symmetricDifference(const IndexSet &other) const
{
    return united(other).subtracted(intersected(other));
}

void IndexSet::add(const IndexSet &other)
{
    *this = united(other);
}

void IndexSet::remove(const IndexSet &other)
{
    *this = subtracted(other);
}

void IndexSet::shiftIndexes(Index start, std::ptrdiff_t delta)
{
    if (delta == 0)
        return;
    if (delta < 0) {
        Index drop = std::min<Index>(start, Index(-delta));
        removeRange(start - drop, start);
        delta = -std::ptrdiff_t(drop);
        if (delta == 0)
            return;
    }
    IndexSet out;
    for (const Range &r : m_ranges) {
        if (r.end <= start) {
            out.addRange(r.begin, r.end);
        } else if (r.begin >= start) {
            out.addRange(r.begin + delta, r.end + delta);
        } else {
            out.addRange(r.begin, start);
            out.addRange(start + delta, r.end + delta);
        }
    }
    *this = std::move(out);
}

std::vector<IndexSet::Index> IndexSet::toVector() const
{
    std::vector<Index> v;
    v.reserve(count());
    for (Index i : *this)
        v.push_back(i);
    return v;
}

IndexSet::const_iterator &IndexSet::const_iterator::operator++()
{
    if (++m_index >= (*m_ranges)[m_range].end) {
        ++m_range;
        m_index = m_range < m_ranges->size() ? (*m_ranges)[m_range].begin : 0;
    }
    return *this;
}

QDebug operator<<(QDebug debug, const IndexSet &set)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "IndexSet(";
    bool firstRun = true;
    for (const IndexSet::Range &r : set.ranges()) {
        if (!firstRun)
            debug << ", ";
        firstRun = false;
        if (r.count() == 1)
            debug << r.begin;
        else
            debug << r.begin << "-" << r.end - 1;
    }
    debug << ")";
    return debug;
}

}  // namespace platform
