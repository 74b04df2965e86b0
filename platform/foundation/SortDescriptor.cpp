#include "platform/foundation/SortDescriptor.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/Object.h"

#include <QHash>

#include <algorithm>
#include <mutex>
#include <numeric>

namespace platform {

namespace {

struct Registry {
    std::mutex mutex;
    QHash<QString, Comparison> comparisons;
};

Registry &registry()
{
    static auto *r = [] {
        auto *reg = new Registry;
        reg->comparisons.insert(CompareSelector, &SortDescriptor::compareValues);
        reg->comparisons.insert(CaseInsensitiveCompareSelector, &SortDescriptor::caseInsensitiveCompareValues);
        return reg;
    }();
    return *r;
}

ComparisonResult fromInt(int c)
{
    return c < 0 ? ComparisonResult::Ascending : c > 0 ? ComparisonResult::Descending : ComparisonResult::Same;
}

template <typename T>
ComparisonResult order(const T &a, const T &b)
{
    return a < b ? ComparisonResult::Ascending : b < a ? ComparisonResult::Descending : ComparisonResult::Same;
}

// Families of values that compare: with each other; across families by this rank.
enum class Family { Number, Date, Text, Data, Uuid, Other };

Family familyOf(const Value &v)
{
    switch (v.type()) {
    case Value::Type::Bool:
    case Value::Type::Int:
    case Value::Type::Float:
    case Value::Type::Double:
        return Family::Number;
    case Value::Type::Date:
        return Family::Date;
    case Value::Type::String:
    case Value::Type::StyledText:
        return Family::Text;
    case Value::Type::Data:
        return Family::Data;
    case Value::Type::Uuid:
        return Family::Uuid;
    default:
        return Family::Other;
    }
}

bool isIntegral(const Value &v)
{
    return v.type() == Value::Type::Int || v.type() == Value::Type::Bool;
}

ComparisonResult compareNumbers(const Value &a, const Value &b)
{
    // Two integers compare exactly (doubles lose precision beyond 2^53).
    if (isIntegral(a) && isIntegral(b))
        return order(a.intValue(), b.intValue());
    return order(a.toDouble(), b.toDouble());
}

Comparison resolve(const QString &name)
{
    Comparison fn = SortDescriptor::comparisonNamed(name);
    if (!fn)
        throw Exception(InvalidArgumentException, QStringLiteral("No comparison named \"%1\" is registered").arg(name));
    return fn;
}

// nil and Null before every value; the comparison sees neither.
ComparisonResult compareKeyValues(const Value &a, const Value &b, const Comparison &fn, bool ascending)
{
    ComparisonResult r;
    const bool aNone = a.isNilOrNull();
    const bool bNone = b.isNilOrNull();
    if (aNone || bNone)
        r = aNone && bNone ? ComparisonResult::Same
            : aNone        ? ComparisonResult::Ascending
                           : ComparisonResult::Descending;
    else
        r = fn(a, b);
    return ascending ? r : invertComparison(r);
}

}  // namespace

SortDescriptor::SortDescriptor(QString key, bool ascending, QString comparison)
    : m_key(std::move(key)), m_ascending(ascending), m_comparison(std::move(comparison))
{
    if (m_comparison.isEmpty())
        m_comparison = CompareSelector;
}

SortDescriptor SortDescriptor::reversed() const
{
    return SortDescriptor(m_key, !m_ascending, m_comparison);
}

bool SortDescriptor::operator==(const SortDescriptor &other) const
{
    return m_ascending == other.m_ascending && m_key == other.m_key && m_comparison == other.m_comparison;
}

Value SortDescriptor::keyValue(const Value &element) const
{
    if (m_key.isEmpty() || m_key == QLatin1String("self"))
        return element;
    Value current = element;
    qsizetype start = 0;
    while (true) {
        if (current.isObject()) {
            const std::shared_ptr<Object> object = current.object();
            return object ? object->valueForKeyPath(m_key.mid(start)) : Value();
        }
        if (!current.isDictionary())
            return Value();
        const qsizetype dot = m_key.indexOf(QLatin1Char('.'), start);
        const QString step = m_key.mid(start, dot < 0 ? -1 : dot - start);
        const Value *found = current.dictionary().find(step);
        if (!found)
            return Value();
        if (dot < 0)
            return *found;
        // Copy before reassigning: found points into current's storage.
        Value next = *found;
        current = std::move(next);
        start = dot + 1;
    }
}

ComparisonResult SortDescriptor::compare(const Value &a, const Value &b) const
{
    return compareKeyValues(keyValue(a), keyValue(b), resolve(m_comparison), m_ascending);
}

void SortDescriptor::registerComparison(const QString &name, Comparison comparison)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    if (comparison)
        r.comparisons.insert(name, std::move(comparison));
    else
        r.comparisons.remove(name);
}

bool SortDescriptor::hasComparison(const QString &name)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    return r.comparisons.contains(name);
}

Comparison SortDescriptor::comparisonNamed(const QString &name)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    return r.comparisons.value(name);
}

ComparisonResult SortDescriptor::compareValues(const Value &a, const Value &b)
{
    const Family fa = familyOf(a);
    const Family fb = familyOf(b);
    if (fa != fb)
        return order(int(fa), int(fb));
    switch (fa) {
    case Family::Number:
        return compareNumbers(a, b);
    case Family::Date:
        return order(a.dateValue(), b.dateValue());
    case Family::Text:
        // QString's case-sensitive compare is by UTF-16 code units, independent of the locale.
        return fromInt(QString::compare(a.toString(), b.toString(), Qt::CaseSensitive));
    case Family::Data:
        return fromInt(QByteArray(a.data()).compare(b.data()));
    case Family::Uuid:
        return fromInt(QString::compare(a.uuid().toString(), b.uuid().toString(), Qt::CaseSensitive));
    case Family::Other:
        break;
    }
    return ComparisonResult::Same;
}

ComparisonResult SortDescriptor::caseInsensitiveCompareValues(const Value &a, const Value &b)
{
    if (familyOf(a) == Family::Text && familyOf(b) == Family::Text)
        return fromInt(QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive));
    return compareValues(a, b);
}

ComparisonResult compareWithDescriptors(const Value &a, const Value &b, const SortDescriptorArray &descriptors)
{
    for (const SortDescriptor &sd : descriptors) {
        const ComparisonResult r = sd.compare(a, b);
        if (r != ComparisonResult::Same)
            return r;
    }
    return ComparisonResult::Same;
}

void sortArray(ValueArray &array, const SortDescriptorArray &descriptors)
{
    if (descriptors.empty() || array.size() < 2)
        return;
    std::vector<Comparison> comparisons;
    comparisons.reserve(descriptors.size());
    for (const SortDescriptor &sd : descriptors)
        comparisons.push_back(resolve(sd.comparison()));

    // Each key is read once per element, not once per comparison: key paths through the
    // object model are not free.
    const size_t n = array.size();
    const size_t d = descriptors.size();
    std::vector<Value> keys(n * d);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < d; ++j)
            keys[i * d + j] = descriptors[j].keyValue(array[i]);

    std::vector<size_t> indexes(n);
    std::iota(indexes.begin(), indexes.end(), size_t(0));
    std::stable_sort(indexes.begin(), indexes.end(), [&](size_t x, size_t y) {
        for (size_t j = 0; j < d; ++j) {
            const ComparisonResult r =
                compareKeyValues(keys[x * d + j], keys[y * d + j], comparisons[j], descriptors[j].ascending());
            if (r != ComparisonResult::Same)
                return r == ComparisonResult::Ascending;
        }
        return false;
    });

    ValueArray sorted;
    sorted.reserve(n);
    for (size_t i : indexes)
        sorted.push_back(std::move(array[i]));
    array = std::move(sorted);
}

ValueArray sortedArray(ValueArray array, const SortDescriptorArray &descriptors)
{
    sortArray(array, descriptors);
    return array;
}

}  // namespace platform
