#pragma once

// Sort descriptors: a key path, a direction and a comparison named like the platform's
// selectors ("compare:", "caseInsensitiveCompare:", "compareName:"). Comparisons come from a
// process-wide registry so that model code can add its own by name; the name is what is
// stored and compared, so descriptors made before a comparison is registered still work.

#include "platform/foundation/Value.h"

#include <QString>

#include <functional>
#include <vector>

namespace platform {

enum class ComparisonResult { Ascending = -1, Same = 0, Descending = 1 };

inline ComparisonResult invertComparison(ComparisonResult r)
{
    return ComparisonResult(-int(r));
}

// Called with the two key values, neither of them nil or Null (the descriptor places those).
using Comparison = std::function<ComparisonResult(const Value &a, const Value &b)>;

inline const QString CompareSelector = QStringLiteral("compare:");
inline const QString CaseInsensitiveCompareSelector = QStringLiteral("caseInsensitiveCompare:");

class SortDescriptor {
public:
    SortDescriptor() = default;
    // An empty key or "self" sorts the elements themselves.
    explicit SortDescriptor(QString key, bool ascending = true, QString comparison = CompareSelector);

    const QString &key() const { return m_key; }
    bool ascending() const { return m_ascending; }
    const QString &comparison() const { return m_comparison; }

    // Same key and comparison, the other direction.
    SortDescriptor reversed() const;

    // Key path of each element, then the comparison; nil and Null come before every value,
    // and the whole result is inverted when descending. Raises InvalidArgumentException for a
    // comparison name that is not registered.
    ComparisonResult compare(const Value &a, const Value &b) const;
    // The key path's value of one element (an object through key-value coding, a dictionary
    // by direct lookup at each step; anything else answers nil for a non-empty key).
    Value keyValue(const Value &element) const;

    bool operator==(const SortDescriptor &other) const;
    bool operator!=(const SortDescriptor &other) const { return !(*this == other); }

    // The registry. Any thread; registering a name again replaces it.
    static void registerComparison(const QString &name, Comparison comparison);
    static bool hasComparison(const QString &name);
    // An empty function for an unknown name.
    static Comparison comparisonNamed(const QString &name);

    // "compare:": numbers (booleans included) by value, dates by time, strings and styled text
    // by UTF-16 units (never by locale), data by bytes, UUIDs by text. Values of different
    // families order as numbers, dates, texts, data, UUIDs, then the rest, which compare Same.
    static ComparisonResult compareValues(const Value &a, const Value &b);
    // "caseInsensitiveCompare:": texts by case-folded UTF-16 units; other values as compare:.
    static ComparisonResult caseInsensitiveCompareValues(const Value &a, const Value &b);

private:
    QString m_key;
    bool m_ascending = true;
    QString m_comparison = CompareSelector;
};

using SortDescriptorArray = std::vector<SortDescriptor>;

// A stable sort by the chain: the first descriptor decides, later ones break its ties, and
// elements equal under all of them keep their order. Every comparison name is resolved before
// anything moves, so an unknown one raises and leaves the array as it was.
void sortArray(ValueArray &array, const SortDescriptorArray &descriptors);
ValueArray sortedArray(ValueArray array, const SortDescriptorArray &descriptors);
// The chain's verdict for two elements (Same when every descriptor says Same).
ComparisonResult compareWithDescriptors(const Value &a, const Value &b, const SortDescriptorArray &descriptors);

}  // namespace platform
