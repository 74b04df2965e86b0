#include "shell/LIItemListControllers.h"
#include "shell/LIItemListControllers_p.h"

#include "model/LICategory.h"
#include "model/LIIncomingCategory.h"
#include "model/LIMedia.h"
#include "model/NSString-VQExtensions.h"
#include "platform/foundation/Parallel.h"
#include "platform/foundation/UserDefaults.h"

#include <QHash>
#include <QLineEdit>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>
#include <string_view>
#include <variant>

using platform::SortDescriptor;
using platform::SortDescriptorArray;
using platform::Value;
using platform::ValueArray;

VQ_DEFINE_CLASS(CategoryItemsArrayController)
VQ_DEFINE_CLASS(ItemsMuxingArrayController)
VQ_DEFINE_CLASS(ItemsSearchingArrayController)

namespace {

using platform::runInParallel;

const QString kCaseInsensitive = platform::CaseInsensitiveCompareSelector;
const QString kFullNames = QStringLiteral("compareAsFullNames:");
const QString kPrices = QStringLiteral("compareAsPrices:");
const QString kForSorting = QStringLiteral("ForSorting");
const QString kCreator = QStringLiteral("creator");
const QString kCreationTime = QStringLiteral("creationTime");
const QString kArrangedObjects = QStringLiteral("arrangedObjects");
const QString kNoContentIsFiltered = QStringLiteral("noContentIsFiltered");
const QString kSearchString = QStringLiteral("searchString");
const QString kSearchFieldEditingValue = QStringLiteral("searchFieldEditingValue");
const QString kUnfilteredContentCount = QStringLiteral("unfilteredContentCount");

platform::ComparisonResult fromVQ(VQComparisonResult r)
{
    return platform::ComparisonResult(int(r));
}

// Letters, marks and digits by code point, as the items' search words are split.
bool isWordCharacter(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

std::u16string_view codeUnits(const QString &s)
{
    return {reinterpret_cast<const char16_t *>(s.constData()), size_t(s.size())};
}

// Whether a comes before b as UTF-16 code units (QString's own order), compared a block of
// units at a time.
bool unitsBefore(QStringView a, QStringView b)
{
    return QtPrivate::compareStrings(a, b, Qt::CaseSensitive) < 0;
}

int sign(int c)
{
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// One item's sorting value for one descriptor, prepared once per arrangement so the sort itself
// compares plain data: texts folded, prices and numbers read, name lists flattened into one text
// (each name's last name, U+0001, first name, U+0002), so comparing names is one text comparison.
// Keys of different kinds order by kind, which keeps the comparison a strict weak order even
// for a column of mixed values.
struct Number {
    double value;
};
struct Date {
    double value;
};
struct Text {
    QString value;
    // The text's place among the distinct texts of its column (equal texts, equal ranks), once
    // the column is ranked; comparing ranks is comparing the texts.
    uint32_t rank = 0;
    bool ranked = false;
};
using SortKey = std::variant<std::monostate, Number, Date, Text, Value>;

enum class KeyKind { Compare, CaseInsensitive, FullNames, Prices, Other };

KeyKind kindOf(const QString &comparison)
{
    if (comparison == platform::CompareSelector)
        return KeyKind::Compare;
    if (comparison == kCaseInsensitive)
        return KeyKind::CaseInsensitive;
    if (comparison == kFullNames)
        return KeyKind::FullNames;
    if (comparison == kPrices)
        return KeyKind::Prices;
    return KeyKind::Other;
}

// One name's part of the flattened text ("last" U+0001 "first" U+0002).
QString flattenedName(const QString &name)
{
    QString first, last;
    getFirstName(name, &first, &last);
    return last.toCaseFolded() + QChar(0x0001) + first.toCaseFolded() + QChar(0x0002);
}

// Names repeat over a library (an author of many books, in many combinations): with lines,
// each distinct name is flattened once.
QString flattenedNames(const QString &names, QHash<QString, QString> *lines = nullptr)
{
    QString out;
    out.reserve(names.size() + 8);
    qsizetype from = 0;
    for (;;) {
        qsizetype end = names.indexOf(u'\n', from);
        if (end < 0)
            end = names.size();
        if (lines) {
            // Looked up without a copy; stored as a copy of its own.
            const QString line = QString::fromRawData(names.constData() + from, end - from);
            auto found = lines->constFind(line);
            if (found == lines->constEnd())
                found = lines->insert(QString(line.constData(), line.size()), flattenedName(line));
            out += *found;
        } else {
            out += flattenedName(names.mid(from, end - from));
        }
        if (end >= names.size())
            break;
        from = end + 1;
    }
    return out;
}

SortKey prepare(const Value &value, KeyKind kind)
{
    if (value.isNilOrNull())
        return std::monostate();
    if (kind == KeyKind::Other)
        return value;
    if (value.isString()) {
        switch (kind) {
        case KeyKind::CaseInsensitive:
            return Text{value.string().toCaseFolded()};
        case KeyKind::FullNames:
            return Text{flattenedNames(value.string())};
        case KeyKind::Prices:
            return Number{priceValue(value.string())};
        default:
            return Text{value.string()};
        }
    }
    if (value.isNumber())
        return Number{value.toDouble()};
    if (value.isDate())
        return Date{value.dateValue()};
    return value;
}

template <class T>
int compareScalars(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Missing values first; then kinds in the variant's order; within a kind by value. Ascending
// sense.
int compareKeys(const SortKey &a, const SortKey &b, const platform::Comparison &other)
{
    if (a.index() != b.index())
        return a.index() < b.index() ? -1 : 1;
    switch (a.index()) {
    case 0:
        return 0;
    case 1:
        return compareScalars(std::get<Number>(a).value, std::get<Number>(b).value);
    case 2:
        return compareScalars(std::get<Date>(a).value, std::get<Date>(b).value);
    case 3:
        if (std::get<Text>(a).ranked && std::get<Text>(b).ranked)
            return compareScalars(std::get<Text>(a).rank, std::get<Text>(b).rank);
        return sign(std::get<Text>(a).value.compare(std::get<Text>(b).value));
    default:
        if (other)
            return int(other(std::get<Value>(a), std::get<Value>(b)));
        return int(SortDescriptor::compareValues(std::get<Value>(a), std::get<Value>(b)));
    }
}

// A stable sort of order on threads parts: each part sorted on its own thread, then the parts
// merged in pairs (a merge takes the left part's element first among equals, so the order is
// the one a single stable sort gives). less must read nothing shared that is written meanwhile.
template <class T, class Less>
void parallelStableSort(std::vector<T> &order, size_t threads, const Less &less)
{
    const size_t n = order.size();
    if (threads <= 1 || n < 64 * threads) {
        std::stable_sort(order.begin(), order.end(), less);
        return;
    }
    std::vector<size_t> bounds(threads + 1);
    for (size_t p = 0; p <= threads; ++p)
        bounds[p] = n * p / threads;
    runInParallel(threads,
                  [&](size_t p) { std::stable_sort(order.begin() + bounds[p], order.begin() + bounds[p + 1], less); });
    std::vector<T> merged(n);
    for (size_t width = 1; width < threads; width *= 2) {
        const size_t pairs = (threads + 2 * width - 1) / (2 * width);
        runInParallel(pairs, [&](size_t k) {
            const size_t p = k * 2 * width;
            const size_t lo = bounds[p], mid = bounds[std::min(p + width, threads)],
                         hi = bounds[std::min(p + 2 * width, threads)];
            std::merge(order.begin() + lo, order.begin() + mid, order.begin() + mid, order.begin() + hi,
                       merged.begin() + lo, less);
        });
        order.swap(merged);
    }
}

// The sort's thread count as set for tests (0: chosen from the machine and the items).
std::atomic<int> g_sortThreadLimit{0};

// A column of plain keys as the sort compares them: the kind (the key's place in SortKey),
// then the number, time or rank.
struct Cell {
    double value;
    uint32_t kind;
};

// An element's place with its first key as two words that order as the sort compares that key
// (the kind, then the value; both reversed for a descending key). Equal keys give equal words
// (-0 as 0); a NaN, which compares equal to everything, has no such words.
struct KeyedPlace {
    uint64_t kind;
    uint64_t bits;
    size_t place;
};

KeyedPlace keyedPlace(const Cell &cell, bool ascending, size_t place)
{
    const double value = cell.value == 0 ? 0.0 : cell.value;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits >> 63) ? ~bits : bits | (uint64_t(1) << 63);
    uint64_t kind = cell.kind;
    if (!ascending) {
        kind = ~kind;
        bits = ~bits;
    }
    return {kind, bits, place};
}

// One column's keys of one part of the items, prepared on the part's thread: texts go to keys
// as the index of their prepared text among the part's distinct texts (equal texts, a creator of
// many items, are prepared once), other values as their keys. The part's distinct texts are then
// sorted there, so that joining the parts is a merge.
struct ColumnPart {
    QHash<QString, uint32_t> seen;
    QHash<QString, QString> lines;
    std::vector<QString> distinct;
    // Per distinct text (in the order first seen), its place in distinct once sorted.
    std::vector<uint32_t> sortedPlace;
    // The keys that hold values of other kinds, by item.
    std::vector<std::pair<size_t, Value>> values;
};

bool isTextKind(KeyKind kind)
{
    return kind == KeyKind::Compare || kind == KeyKind::CaseInsensitive || kind == KeyKind::FullNames;
}

// Item i's key as the sort compares it: the kind (its place in SortKey), then the number, the
// time, or (until ranked) the index of its text among the part's distinct texts. A value of
// another kind is kept beside the column.
Cell preparedCell(const Value &value, KeyKind kind, ColumnPart &part, size_t i)
{
    if (isTextKind(kind) && value.isString()) {
        const QString raw = value.string();
        auto found = part.seen.constFind(raw);
        if (found == part.seen.constEnd()) {
            found = part.seen.insert(raw, uint32_t(part.distinct.size()));
            part.distinct.push_back(kind == KeyKind::FullNames ? flattenedNames(raw, &part.lines)
                                                               : std::get<Text>(prepare(value, kind)).value);
        }
        // The text itself is not kept: once ranked, texts compare by rank alone.
        return Cell{double(*found), 3};
    }
    SortKey key = prepare(value, kind);
    const auto kindIndex = uint32_t(key.index());
    if (const Number *v = std::get_if<Number>(&key))
        return Cell{v->value, kindIndex};
    if (const Date *v = std::get_if<Date>(&key))
        return Cell{v->value, kindIndex};
    if (Value *v = std::get_if<Value>(&key))
        part.values.emplace_back(i, std::move(*v));
    return Cell{0, kindIndex};
}

// Sorts a part's distinct texts as UTF-16 code units (QString's own order) compared inline.
void sortPart(ColumnPart &part)
{
    QHash<QString, uint32_t>().swap(part.seen);
    QHash<QString, QString>().swap(part.lines);
    const size_t count = part.distinct.size();
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), uint32_t(0));
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return unitsBefore(part.distinct[a], part.distinct[b]); });
    std::vector<QString> sorted(count);
    part.sortedPlace.resize(count);
    for (size_t k = 0; k < count; ++k) {
        part.sortedPlace[order[k]] = uint32_t(k);
        sorted[k] = std::move(part.distinct[order[k]]);
    }
    part.distinct.swap(sorted);
}

// Joins a column's parts: their sorted texts are merged, every text taking its rank among the
// distinct texts of all parts (equal texts, equal ranks), so that the sort compares numbers. The
// merge is cut into slices of the texts' order at splitting texts taken from the longest part,
// so that the slices are merged on several threads; each slice ranks from 0, and the slices'
// counts of distinct texts then give each its offset.
struct ColumnRanking {
    std::vector<QStringView> splitters;
    // Per part, where each slice begins in its sorted texts (and the end).
    std::vector<std::vector<size_t>> bounds;
    // Per part, per sorted text: its rank, within its slice until finished.
    std::vector<std::vector<uint32_t>> rankAt;
    std::vector<uint32_t> sliceCount;
    size_t slices() const { return splitters.size() + 1; }
};

ColumnRanking columnRanking(const std::vector<ColumnPart> &parts, size_t slices)
{
    ColumnRanking r;
    size_t total = 0, longest = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
        total += parts[p].distinct.size();
        if (parts[p].distinct.size() > parts[longest].distinct.size())
            longest = p;
    }
    // Slices of a few thousand texts at least: a smaller one is merged before a thread starts
    // (smaller with a thread count set, so that a small column is cut as well).
    const size_t least = g_sortThreadLimit.load() > 0 ? 64 : 2048;
    slices = std::max<size_t>(1, std::min(slices, total / least));
    const std::vector<QString> &texts = parts[longest].distinct;
    for (size_t k = 1; k < slices; ++k) {
        const QStringView at = texts[texts.size() * k / slices];
        if (r.splitters.empty() || unitsBefore(r.splitters.back(), at))
            r.splitters.push_back(at);
    }
    r.bounds.resize(parts.size());
    r.rankAt.resize(parts.size());
    for (size_t p = 0; p < parts.size(); ++p) {
        const std::vector<QString> &distinct = parts[p].distinct;
        r.bounds[p].push_back(0);
        for (const QStringView splitter : r.splitters)
            r.bounds[p].push_back(
                size_t(std::lower_bound(distinct.begin(), distinct.end(), splitter,
                                        [](const QString &text, QStringView s) { return unitsBefore(text, s); }) -
                       distinct.begin()));
        r.bounds[p].push_back(distinct.size());
        r.rankAt[p].resize(distinct.size());
    }
    r.sliceCount.assign(r.slices(), 0);
    return r;
}

void mergeSlice(const std::vector<ColumnPart> &parts, ColumnRanking &r, size_t slice)
{
    struct Head {
        QStringView text;
        uint32_t part;
        size_t place;
    };
    const auto later = [](const Head &a, const Head &b) { return unitsBefore(b.text, a.text); };
    std::vector<Head> heap;
    for (size_t p = 0; p < parts.size(); ++p)
        if (r.bounds[p][slice] < r.bounds[p][slice + 1])
            heap.push_back({parts[p].distinct[r.bounds[p][slice]], uint32_t(p), r.bounds[p][slice]});
    std::make_heap(heap.begin(), heap.end(), later);
    uint32_t count = 0;
    QStringView last;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        Head head = heap.back();
        if (!count || head.text != last)
            ++count;
        last = head.text;
        r.rankAt[head.part][head.place] = count - 1;
        if (++head.place < r.bounds[head.part][slice + 1]) {
            heap.back() = {parts[head.part].distinct[head.place], head.part, head.place};
            std::push_heap(heap.begin(), heap.end(), later);
        } else {
            heap.pop_back();
        }
    }
    r.sliceCount[slice] = count;
}

// The slices merged: every text cell takes its rank. The cells of part p < items are those of
// the items from n * p / items on, but for the ones read on the calling thread (the last part,
// readHere).
void finishRanking(std::vector<Cell> &cells, std::vector<ColumnPart> &parts, ColumnRanking &r,
                   const std::vector<char> &readHere, const std::vector<std::vector<size_t>> &leftHere)
{
    std::vector<uint32_t> offset(r.slices(), 0);
    for (size_t s = 1; s < r.slices(); ++s)
        offset[s] = offset[s - 1] + r.sliceCount[s - 1];
    // Per part, per text in the order first seen: its rank.
    std::vector<std::vector<uint32_t>> rankOf(parts.size());
    for (size_t p = 0; p < parts.size(); ++p) {
        for (size_t s = 0; s < r.slices(); ++s)
            for (size_t k = r.bounds[p][s]; k < r.bounds[p][s + 1]; ++k)
                r.rankAt[p][k] += offset[s];
        rankOf[p].resize(parts[p].sortedPlace.size());
        for (size_t k = 0; k < rankOf[p].size(); ++k)
            rankOf[p][k] = r.rankAt[p][parts[p].sortedPlace[k]];
    }
    r = ColumnRanking();
    for (ColumnPart &part : parts)
        std::vector<QString>().swap(part.distinct);
    const size_t n = cells.size(), items = parts.size() - 1;
    for (size_t p = 0; p < items; ++p)
        for (size_t i = n * p / items, end = n * (p + 1) / items; i < end; ++i)
            if (cells[i].kind == 3 && !readHere[i])
                cells[i].value = double(rankOf[p][uint32_t(cells[i].value)]);
    for (const std::vector<size_t> &part : leftHere)
        for (size_t i : part)
            if (cells[i].kind == 3)
                cells[i].value = double(rankOf[items][uint32_t(cells[i].value)]);
}

// The keys a packed column stands for, as compareKeys reads them (texts by their rank alone).
std::vector<SortKey> unpackedColumn(const std::vector<Cell> &cells)
{
    std::vector<SortKey> keys(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        switch (cells[i].kind) {
        case 1:
            keys[i] = Number{cells[i].value};
            break;
        case 2:
            keys[i] = Date{cells[i].value};
            break;
        case 3:
            keys[i] = Text{QString(), uint32_t(cells[i].value), true};
            break;
        default:
            break;
        }
    }
    return keys;
}

// Elements per piece of the sort's last pass, taken in turn by its threads.
constexpr size_t kSortPiece = 1024;

// Threads for sorting n items (a part of the items to a thread, at most eight): a large
// arrangement (a whole library at start) gains from them, a small one is done before a thread
// would have started.
size_t sortThreadCount(size_t n)
{
    constexpr size_t kParallelMinimum = 4096;
    const int limit = g_sortThreadLimit.load();
    size_t threads = limit > 0 ? size_t(limit) : std::min<size_t>(8, std::max(1u, std::thread::hardware_concurrency()));
    if (limit <= 0 && n < kParallelMinimum)
        threads = 1;
    return std::max<size_t>(1, std::min(threads, n));
}

// The sorting value of key for one element (none for an element that is not an object).
Value sortingValue(const platform::Object *object, const QString &sortingKey)
{
    if (!object)
        return {};
    Value v = object->valueForKey(sortingKey);
    return v.isMarker() ? Value() : v;
}

std::vector<std::shared_ptr<LICategory>> selectedCategories(const platform::ArrayController *categories)
{
    std::vector<std::shared_ptr<LICategory>> out;
    if (!categories)
        return out;
    for (const Value &v : categories->selectedObjects())
        if (auto c = std::dynamic_pointer_cast<LICategory>(v.object()))
            out.push_back(std::move(c));
    return out;
}

}  // namespace

void setItemSortThreadLimit(int threads)
{
    g_sortThreadLimit.store(threads);
}

// --- Free functions -------------------------------------------------------------------------

// The comparison per key is the vocabulary's (selectorToSortAttributeKey), shared with the
// labels, the column menu and the printed headings.

void registerItemSortComparisons()
{
    auto textual = [](auto compare) {
        return [compare](const Value &a, const Value &b) {
            if (a.isString() && b.isString())
                return fromVQ(compare(a.string(), b.string()));
            return SortDescriptor::compareValues(a, b);
        };
    };
    if (!SortDescriptor::hasComparison(kFullNames))
        SortDescriptor::registerComparison(kFullNames, textual(compareAsFullNames));
    if (!SortDescriptor::hasComparison(kPrices))
        SortDescriptor::registerComparison(kPrices, textual(compareAsPrices));
}

LISearchTerms searchTermsForString(const QString &search)
{
    LISearchTerms terms;
    if (search.isEmpty())
        return terms;
    const QList<uint> units = search.toLower().toUcs4();
    QString cleaned;
    cleaned.reserve(search.size());
    for (uint c : units) {
        if (c == ' ' || c == '$' || isWordCharacter(char32_t(c)))
            cleaned.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1));
        else
            cleaned.append(u' ');
    }
    const QStringList pieces = cleaned.split(u' ');
    terms.partialWord = pieces.last();
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        if (!pieces[i].isEmpty())
            terms.wholeWords.insert(pieces[i]);
    return terms;
}

bool findWordsFromSet(const QSet<QString> *wholeWords, const QString *partialWord, const QSet<QString> &words)
{
    if (wholeWords && !wholeWords->isEmpty())
        for (const QString &w : *wholeWords)
            if (!words.contains(w))
                return false;
    if (!partialWord || partialWord->isEmpty())
        return true;
    for (const QString &w : words)
        if (w.startsWith(*partialWord))
            return true;
    return false;
}

// --- CategoryItemsArrayController -----------------------------------------------------------

const platform::ClassDescriptor *CategoryItemsArrayController::objectClass() const
{
    if (!categoriesArrayController)
        return nullptr;
    const Value name = categoriesArrayController->selection()->valueForKey(QStringLiteral("itemClassName"));
    if (!name.isString() || name.string().isEmpty())
        return nullptr;
    return platform::ClassDescriptor::named(name.string());
}

// --- ItemsMuxingArrayController -------------------------------------------------------------

void ItemsMuxingArrayController::awakeFromNib()
{
    m_borrowerItems = platform::observe(*borrowerItemsArrayController, kArrangedObjects, platform::ObservingOption::New,
                                        [this](const platform::Change &) { borrowerItemsChanged(); });
    m_categoryItems = platform::observe(*categoryItemsArrayController, kArrangedObjects, platform::ObservingOption::New,
                                        [this](const platform::Change &) { categoryItemsChanged(); });
    currentlyInspectingCategories = true;
    _resetContent();
}

// Emptying the other side's selection changes that side's items, and the nested call resets
// the content from the side just chosen; the outer call then does not arrange it all again.
void ItemsMuxingArrayController::borrowerItemsChanged()
{
    const unsigned resets = m_resets;
    if (!borrowersArrayController->selectionIndexes().isEmpty()) {
        categoriesArrayController->setSelectionIndexes({});
        currentlyInspectingCategories = false;
    } else {
        if (categoriesArrayController->selectionIndexes().isEmpty())
            categoriesArrayController->setSelectionIndex(0);
        currentlyInspectingCategories = true;
    }
    if (m_resets == resets)
        _resetContent();
}

void ItemsMuxingArrayController::categoryItemsChanged()
{
    const unsigned resets = m_resets;
    if (!categoriesArrayController->selectionIndexes().isEmpty()) {
        borrowersArrayController->setSelectionIndexes({});
        currentlyInspectingCategories = true;
    } else if (!borrowersArrayController->selectionIndexes().isEmpty()) {
        currentlyInspectingCategories = false;
    } else {
        categoriesArrayController->setSelectionIndex(0);
        currentlyInspectingCategories = true;
    }
    if (m_resets == resets)
        _resetContent();
}

void ItemsMuxingArrayController::_resetContent()
{
    ++m_resets;
    const platform::ArrayController *side =
        currentlyInspectingCategories ? categoryItemsArrayController : borrowerItemsArrayController;
    setContent(side->arrangedObjectsValue());
}

// --- ItemsSearchingArrayController ----------------------------------------------------------

void ItemsSearchingArrayController::declareKeys(platform::KeyTable<ItemsSearchingArrayController> &keys)
{
    keys.property("searchFieldEditingValue", &ItemsSearchingArrayController::searchFieldEditingValue,
                  &ItemsSearchingArrayController::setSearchFieldEditingValue)
        .property("searchString", &ItemsSearchingArrayController::searchString,
                  &ItemsSearchingArrayController::setSearchString)
        .manual("searchString")
        .getter("noContentIsFiltered", &ItemsSearchingArrayController::noContentIsFiltered)
        .dependent("noContentIsFiltered", {"arrangedObjects"})
        .getter("unfilteredContentCount", &ItemsSearchingArrayController::unfilteredContentCount);
}

ItemsSearchingArrayController::ItemsSearchingArrayController()
{
    registerItemSortComparisons();
    ArrayController::setSortDescriptors(defaultSortDescriptors());
    m_itemChanges = LIMedia::staticClassObject().observeInstances([this](const platform::Change &change) {
        m_sortedValid = false;
        if (auto *media = dynamic_cast<const LIMedia *>(change.object))
            m_wordCache.erase(media);
    });
}

ItemsSearchingArrayController::~ItemsSearchingArrayController() = default;

const SortDescriptorArray &ItemsSearchingArrayController::defaultSortDescriptors()
{
    static const SortDescriptorArray sort = [] {
        SortDescriptorArray s;
        for (const char *key : {"creator", "series", "publishDate"}) {
            const QString k = QString::fromLatin1(key);
            s.emplace_back(k, true, selectorToSortAttributeKey(k));
        }
        s.emplace_back(kCreationTime, false, platform::CompareSelector);
        return s;
    }();
    return sort;
}

const SortDescriptorArray &ItemsSearchingArrayController::recentImportsSortDescriptors()
{
    static const SortDescriptorArray sort{SortDescriptor(kCreationTime, false, platform::CompareSelector)};
    return sort;
}

void ItemsSearchingArrayController::setContent(const Value &content)
{
    willChangeValueForKey(kUnfilteredContentCount);
    m_unfilteredContentCount = content.isArray() ? content.array().size() : (content.isNilOrNull() ? 0 : 1);
    didChangeValueForKey(kUnfilteredContentCount);
    willChangeValueForKey(kNoContentIsFiltered);
    if (searchField)
        searchField->clear();
    if (!m_searchFieldEditingValue.isEmpty())
        setValueForKey(Value(QString()), kSearchFieldEditingValue);
    if (!m_searchString.isNull()) {
        willChangeValueForKey(kSearchString);
        m_searchString = QString();
        didChangeValueForKey(kSearchString);
    }
    m_sortedValid = false;
    {
        Arranging arranging(*this);
        m_changingContent = true;
        _loadSortForSelectedCategories();
        m_changingContent = false;
        ArrayController::setContent(content);
    }
    didChangeValueForKey(kNoContentIsFiltered);
    didArrange();
}

void ItemsSearchingArrayController::didArrange()
{
    if (!m_changingContent && arrangementDidEnd)
        arrangementDidEnd();
}

ValueArray ItemsSearchingArrayController::arrangeObjects(const ValueArray &objects) const
{
    // Filtering keeps the order of what it filters, so the sorted and reordered content serves
    // every search until the content, the sort or an item changes: a keystroke only filters.
    sortContent(objects);
    const LISearchTerms terms = searchTermsForString(m_searchString);
    if (terms.isEmpty()) {
        ValueArray all = m_sorted.array();
        arrangedAllSorted(all);
        return all;
    }
    if (m_sortedWordStart.empty() && !m_sorted.empty()) {
        // Each item's words as numbers, in order. Kept per item across arrangements (a change
        // of the item drops its entry), so switching back to a category does not make them
        // again.
        if (m_wordCache.size() > 2 * m_sorted.size() + 1024)
            std::erase_if(m_wordCache, [](const auto &entry) { return entry.second.owner.expired(); });
        // Words of items long changed or gone pile up in the table: past a bound it starts again.
        if (m_words.size() > 16 * m_wordCache.size() + 65536) {
            m_wordCache.clear();
            m_wordNumbers.clear();
            m_words.clear();
            m_wordsInOrder.clear();
        }
        m_sortedWordStart.assign(m_sorted.size() + 1, 0);
        m_sortedWordNumbers.clear();
        m_sortedObjects.resize(m_sorted.size());
        m_sortedIdentifiers.assign(m_sorted.size(), platform::Uuid());
        m_sortedIsItem.assign(m_sorted.size(), false);
        ++m_sortedIdentifiersSerial;
        for (size_t i = 0; i < m_sorted.size(); ++i) {
            const std::shared_ptr<platform::Object> object = m_sorted[i].object();
            const auto *media = dynamic_cast<const LIMedia *>(object.get());
            m_sortedObjects[i] = object.get();
            if (media) {
                m_sortedIdentifiers[i] = media->identifier();
                m_sortedIsItem[i] = true;
                WordsEntry &entry = m_wordCache[media];
                if (entry.owner.expired() || entry.owner.lock() != object) {
                    entry.owner = object;
                    entry.numbers.clear();
                    for (const QString &word : media->searchWords())
                        entry.numbers.push_back(wordNumber(word));
                    std::sort(entry.numbers.begin(), entry.numbers.end());
                }
                m_sortedWordNumbers.insert(m_sortedWordNumbers.end(), entry.numbers.begin(), entry.numbers.end());
            }
            m_sortedWordStart[i + 1] = uint32_t(m_sortedWordNumbers.size());
        }
    }
    if (m_wordsInOrder.size() != m_words.size())
        orderWords();

    // Every whole word is one number (a word no item has matches nothing); the partial word
    // is the range of words it begins, marked per number.
    std::vector<uint32_t> whole;
    bool impossible = false;
    for (const QString &w : terms.wholeWords) {
        const auto it = m_wordNumbers.constFind(w);
        if (it == m_wordNumbers.constEnd())
            impossible = true;
        else
            whole.push_back(*it);
    }
    const std::u16string_view partial = codeUnits(terms.partialWord);
    std::vector<uint32_t>::const_iterator begun = m_wordsInOrder.cbegin(), begunEnd = m_wordsInOrder.cbegin();
    if (!partial.empty()) {
        // Compared as UTF-16 code units, the order the words were put in.
        begun = std::lower_bound(m_wordsInOrder.cbegin(), m_wordsInOrder.cend(), partial,
                                 [this](uint32_t n, std::u16string_view p) { return codeUnits(m_words[n]) < p; });
        begunEnd = begun;
        while (begunEnd != m_wordsInOrder.cend() && codeUnits(m_words[*begunEnd]).starts_with(partial))
            ++begunEnd;
        impossible = impossible || begun == begunEnd;
        m_wordBegins.resize(m_words.size());
        for (auto it = begun; it != begunEnd; ++it)
            m_wordBegins[*it] = 1;
    }
    auto matches = [&](size_t i) {
        const uint32_t *first = m_sortedWordNumbers.data() + m_sortedWordStart[i];
        const uint32_t *last = m_sortedWordNumbers.data() + m_sortedWordStart[i + 1];
        for (uint32_t w : whole)
            if (!std::binary_search(first, last, w))
                return false;
        if (partial.empty())
            return true;
        for (const uint32_t *n = first; n != last; ++n)
            if (m_wordBegins[*n])
                return true;
        return false;
    };

    // A search that extends the previous one only narrows it: every item it keeps was kept.
    std::vector<size_t> kept;
    const bool narrowing = !m_lastSearch.isEmpty() && m_searchString.startsWith(m_lastSearch);
    if (impossible) {
        // No item has one of the words: nothing is shown.
    } else if (narrowing) {
        for (size_t i : m_lastMatches)
            if (matches(i))
                kept.push_back(i);
    } else {
        for (size_t i = 0; i < m_sorted.size(); ++i)
            if (matches(i))
                kept.push_back(i);
    }
    for (auto it = begun; it != begunEnd; ++it)
        m_wordBegins[*it] = 0;
    ValueArray items;
    items.reserve(kept.size());
    m_arrangedObjects.resize(kept.size());
    for (size_t k = 0; k < kept.size(); ++k) {
        items.push_back(m_sorted[kept[k]]);
        m_arrangedObjects[k] = m_sortedObjects[kept[k]];
    }
    m_arrangedData = items.data();
    m_arrangedPointersValid = true;
    m_arrangedPlaces = kept;
    m_lastMatches = std::move(kept);
    m_lastSearch = m_searchString;
    return items;
}

void ItemsSearchingArrayController::sortContent(const ValueArray &objects) const
{
    const bool incoming = _isIncomingCategorySelected();
    if (!m_sortedValid || m_sortedIncoming != incoming || m_sortedSource != objects.data() ||
        m_sorted.size() != objects.size()) {
        m_sortedWordStart.clear();
        m_sortedWordNumbers.clear();
        m_sorted = sortAndReorder(objects, incoming);
        m_sortedValid = true;
        m_sortedIncoming = incoming;
        m_sortedSource = objects.data();
        ++m_sortedIdentifiersSerial;
        m_lastMatches.clear();
        m_lastSearch = QString();
    }
    m_arrangedPointersValid = false;
}

void ItemsSearchingArrayController::arrangedAllSorted(const ValueArray &all) const
{
    m_lastSearch = QString();
    if (m_sortedObjects.size() != all.size())
        return;
    m_arrangedPlaces.resize(all.size());
    std::iota(m_arrangedPlaces.begin(), m_arrangedPlaces.end(), size_t(0));
    m_arrangedObjects = m_sortedObjects;
    m_arrangedData = all.data();
    m_arrangedPointersValid = true;
}

Value ItemsSearchingArrayController::arrangedContent() const
{
    if (!searchTermsForString(m_searchString).isEmpty())
        return ArrayController::arrangedContent();
    // No search: the sorted content is the arrangement itself, shared, not copied element by
    // element (a copy takes a reference to every item, a cache miss each at a whole library).
    sortContent(contentArray());
    arrangedAllSorted(m_sorted.array());
    return m_sorted.value;
}

uint32_t ItemsSearchingArrayController::wordNumber(const QString &word) const
{
    const auto it = m_wordNumbers.constFind(word);
    if (it != m_wordNumbers.constEnd())
        return *it;
    const uint32_t number = uint32_t(m_words.size());
    m_wordNumbers.insert(word, number);
    m_words.push_back(word);
    return number;
}

void ItemsSearchingArrayController::orderWords() const
{
    m_wordsInOrder.resize(m_words.size());
    std::iota(m_wordsInOrder.begin(), m_wordsInOrder.end(), uint32_t(0));
    std::sort(m_wordsInOrder.begin(), m_wordsInOrder.end(),
              [this](uint32_t a, uint32_t b) { return codeUnits(m_words[a]) < codeUnits(m_words[b]); });
}

// The pointers describe the array the base controller keeps only while its buffer is the one
// this controller last returned: it replaces its arranged objects only with what arrangeObjects
// answers, and an arrangement made and thrown away leaves another buffer on record.
bool ItemsSearchingArrayController::arrangedPointersMatch() const
{
    const ValueArray &arranged = arrangedObjects();
    return m_arrangedPointersValid && arranged.data() == m_arrangedData && arranged.size() == m_arrangedObjects.size();
}

const std::vector<const platform::Object *> *ItemsSearchingArrayController::arrangedObjectPointers() const
{
    return arrangedPointersMatch() ? &m_arrangedObjects : nullptr;
}

std::optional<platform::IndexSet> ItemsSearchingArrayController::arrangedIndexesOfItemsWithIdentifiers(
    const std::unordered_set<platform::Uuid> &identifiers) const
{
    // An item changed since the sort may have another identifier.
    if (!m_sortedValid || !arrangedPointersMatch())
        return std::nullopt;
    platform::IndexSet out;
    if (identifiers.empty())
        return out;
    // The identifiers' places in the sorted content are found once per sort: a search typed
    // letter by letter asks for the same few at every keystroke, and each place is then looked
    // up among the kept ones (in order) without visiting every shown item.
    if (m_placesOfIdentifiersSerial != m_sortedIdentifiersSerial || m_placesOfIdentifiersFor != identifiers) {
        // A selection is a few items: comparing with each costs less than hashing every one.
        std::vector<platform::Uuid> few;
        if (identifiers.size() <= 8)
            few.assign(identifiers.begin(), identifiers.end());
        m_placesOfIdentifiers.clear();
        for (size_t at = 0; at < m_sortedIdentifiers.size(); ++at) {
            if (!m_sortedIsItem[at])
                continue;
            const platform::Uuid &id = m_sortedIdentifiers[at];
            if (few.empty() ? identifiers.count(id) > 0 : std::find(few.begin(), few.end(), id) != few.end())
                m_placesOfIdentifiers.push_back(at);
        }
        m_placesOfIdentifiersFor = identifiers;
        m_placesOfIdentifiersSerial = m_sortedIdentifiersSerial;
    }
    for (size_t at : m_placesOfIdentifiers) {
        const auto it = std::lower_bound(m_arrangedPlaces.begin(), m_arrangedPlaces.end(), at);
        if (it != m_arrangedPlaces.end() && *it == at)
            out.add(size_t(it - m_arrangedPlaces.begin()));
    }
    return out;
}

ValueArray ItemsSearchingArrayController::sortAndReorder(const ValueArray &objects, bool incoming) const
{
    const SortDescriptorArray &descriptors = sortDescriptors();
    const size_t n = objects.size(), d = n > 1 ? descriptors.size() : 0;

    std::vector<KeyKind> kinds;
    std::vector<platform::Comparison> others;
    std::vector<QString> baseKeys, sortingKeys;
    for (size_t j = 0; j < d; ++j) {
        const SortDescriptor &sd = descriptors[j];
        kinds.push_back(kindOf(sd.comparison()));
        others.push_back(kinds.back() == KeyKind::Other ? SortDescriptor::comparisonNamed(sd.comparison())
                                                        : platform::Comparison());
        baseKeys.push_back(sd.key());
        sortingKeys.push_back(sd.key() + kForSorting);
    }

    // The items are cut into parts, two to a thread (taken in turn, so that a thread the machine
    // runs less takes fewer). The thread of a part reads its items' sorting values where the
    // key only reads the item (a field, or a sorting getter known to be a plain read), prepares
    // them at once while the item is in its cache, and sorts its distinct texts; every other
    // element (not an item, or a key whose getter may do more) is left to this thread, read in
    // a part of its own. Keys are found once per class and thread.
    const size_t threads = sortThreadCount(n);
    const size_t itemParts = threads > 1 ? threads * 2 : 1;
    std::vector<std::vector<Cell>> cells(d, std::vector<Cell>(n, Cell{0, 0}));
    // Per column, the item parts, then the part of the elements read here.
    std::vector<std::vector<ColumnPart>> parts(d, std::vector<ColumnPart>(itemParts + 1));
    std::vector<char> inFront(incoming ? 0 : n, 0);
    std::vector<std::vector<size_t>> leftHere(itemParts);
    std::vector<char> readHere(n, 0);
    struct ClassKeys {
        const platform::ClassDescriptor *cls = nullptr;
        bool isMedia = false;
        bool onThreads = false;
        std::vector<const platform::KeyEntry *> entries;
    };
    const auto classKeys = [&](std::vector<ClassKeys> &classes, const platform::Object &object) -> ClassKeys & {
        const platform::ClassDescriptor *cls = &object.classObject();
        for (ClassKeys &c : classes)
            if (c.cls == cls)
                return c;
        ClassKeys c{cls, dynamic_cast<const LIMedia *>(&object) != nullptr, true, {}};
        for (size_t j = 0; j < d; ++j) {
            const platform::KeyEntry *entry = c.isMedia ? LIMedia::sortingKeyEntry(*cls, baseKeys[j]) : nullptr;
            c.entries.push_back(entry);
            c.onThreads = c.onThreads && entry && LIMedia::sortingEntryReadsOnlyItem(*entry);
        }
        c.onThreads = c.onThreads && c.isMedia;
        classes.push_back(std::move(c));
        return classes.back();
    };
    const auto markInFront = [&](size_t i, const platform::Object &object, bool isMedia) {
        if (incoming || !isMedia)
            return;
        const auto &media = static_cast<const LIMedia &>(object);
        inFront[i] = media.isAtSomeStageInLookupProcess() || media.isEmpty();
    };
    std::atomic<size_t> nextPart{0};
    runInParallel(threads, [&](size_t) {
        std::vector<ClassKeys> classes;
        for (size_t p; (p = nextPart.fetch_add(1)) < itemParts;) {
            const size_t from = n * p / itemParts, to = n * (p + 1) / itemParts;
            for (size_t j = 0; j < d; ++j)
                if (isTextKind(kinds[j]))
                    parts[j][p].seen.reserve(qsizetype(to - from));
            for (size_t i = from, end = to; i < end; ++i) {
                const platform::Object *object = objects[i].objectPointer();
                if (!object)
                    continue;
                ClassKeys &c = classKeys(classes, *object);
                if (!c.onThreads) {
                    leftHere[p].push_back(i);
                    continue;
                }
                markInFront(i, *object, c.isMedia);
                for (size_t j = 0; j < d; ++j) {
                    const Value v = object->valueForKeyEntry(*c.entries[j]);
                    cells[j][i] = preparedCell(v.isMarker() ? Value() : v, kinds[j], parts[j][p], i);
                }
            }
            for (size_t j = 0; j < d; ++j)
                sortPart(parts[j][p]);
        }
    });
    // The rest, in order, on this thread.
    {
        std::vector<ClassKeys> classes;
        for (const std::vector<size_t> &part : leftHere)
            for (size_t i : part) {
                const platform::Object &object = *objects[i].objectPointer();
                readHere[i] = 1;
                ClassKeys &c = classKeys(classes, object);
                markInFront(i, object, c.isMedia);
                for (size_t j = 0; j < d; ++j) {
                    Value v =
                        c.entries[j] ? object.valueForKeyEntry(*c.entries[j]) : sortingValue(&object, sortingKeys[j]);
                    cells[j][i] = preparedCell(v.isMarker() ? Value() : v, kinds[j], parts[j][itemParts], i);
                }
            }
        for (size_t j = 0; j < d; ++j)
            sortPart(parts[j][itemParts]);
    }

    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    if (d) {
        // Each column's texts are ranked among themselves, in slices on the threads, then the
        // ranks are put in the cells, a column to a thread. A column holding values of other
        // kinds is then unpacked into keys, compared through the registered comparisons.
        std::vector<ColumnRanking> rankings(d);
        std::vector<std::pair<size_t, size_t>> slices;  // column, slice
        for (size_t j = 0; j < d; ++j) {
            rankings[j] = columnRanking(parts[j], threads);
            for (size_t k = 0; k < rankings[j].slices(); ++k)
                slices.emplace_back(j, k);
        }
        std::atomic<size_t> nextSlice{0};
        runInParallel(std::min(threads, slices.size()), [&](size_t) {
            for (size_t w; (w = nextSlice.fetch_add(1)) < slices.size();)
                mergeSlice(parts[slices[w].first], rankings[slices[w].first], slices[w].second);
        });
        const size_t columnThreads = std::min(threads, d);
        runInParallel(columnThreads, [&](size_t t) {
            for (size_t j = t; j < d; j += columnThreads)
                finishRanking(cells[j], parts[j], rankings[j], readHere, leftHere);
        });
        bool sawValue = false;
        for (const std::vector<ColumnPart> &column : parts)
            for (const ColumnPart &part : column)
                sawValue = sawValue || !part.values.empty();
        if (sawValue) {
            std::vector<std::vector<SortKey>> keys(d);
            for (size_t j = 0; j < d; ++j) {
                keys[j] = unpackedColumn(cells[j]);
                for (ColumnPart &part : parts[j])
                    for (auto &[i, value] : part.values)
                        keys[j][i] = std::move(value);
            }
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                for (size_t j = 0; j < d; ++j) {
                    int c = compareKeys(keys[j][a], keys[j][b], others[j]);
                    if (c)
                        return descriptors[j].ascending() ? c < 0 : c > 0;
                }
                return false;
            });
        } else {
            std::vector<char> ascending;
            for (const SortDescriptor &sd : descriptors)
                ascending.push_back(sd.ascending());
            // Plain keys only: the comparison reads nothing but the packed columns, on threads.
            const auto lessFrom = [&](size_t column, size_t a, size_t b) {
                for (size_t j = column; j < d; ++j) {
                    const Cell &x = cells[j][a], &y = cells[j][b];
                    int c = x.kind != y.kind ? (x.kind < y.kind ? -1 : 1) : compareScalars(x.value, y.value);
                    if (c)
                        return ascending[j] ? c < 0 : c > 0;
                }
                return false;
            };
            const std::vector<Cell> &first = cells[0];
            if (std::none_of(first.begin(), first.end(), [](const Cell &c) { return std::isnan(c.value); })) {
                // Each element carries its first key, which decides most comparisons: the sort
                // and its merges then read the elements they move, not the columns at random.
                std::vector<KeyedPlace> keyed(n);
                for (size_t i = 0; i < n; ++i)
                    keyed[i] = keyedPlace(first[i], ascending[0], i);
                parallelStableSort(keyed, threads, [&](const KeyedPlace &x, const KeyedPlace &y) {
                    if (x.kind != y.kind)
                        return x.kind < y.kind;
                    if (x.bits != y.bits)
                        return x.bits < y.bits;
                    return lessFrom(1, x.place, y.place);
                });
                for (size_t k = 0; k < n; ++k)
                    order[k] = keyed[k].place;
            } else {
                parallelStableSort(order, threads, [&](size_t a, size_t b) { return lessFrom(0, a, b); });
            }
        }
    }
    if (!incoming)
        std::stable_partition(order.begin(), order.end(), [&](size_t i) { return inFront[i] != 0; });

    // Each element's reference is a locked increment waiting for the item's memory; those of
    // different items need not wait for one another, so they are taken on the threads, with the
    // pointers and identifiers the arrangement is known by while the memory is at hand.
    ValueArray items(n);
    m_sortedObjects.assign(n, nullptr);
    m_sortedIdentifiers.assign(n, platform::Uuid());
    std::vector<char> isItem(n, 0);
    platform::runInPieces(n, threads, kSortPiece, [&](size_t from, size_t to) {
        const platform::ClassDescriptor *lastClass = nullptr;
        bool lastIsItem = false;
        for (size_t k = from; k < to; ++k) {
            items[k] = objects[order[k]];
            const platform::Object *object = items[k].objectPointer();
            m_sortedObjects[k] = object;
            if (!object)
                continue;
            if (&object->classObject() != lastClass) {
                lastClass = &object->classObject();
                lastIsItem = dynamic_cast<const LIMedia *>(object) != nullptr;
            }
            if (lastIsItem) {
                m_sortedIdentifiers[k] = static_cast<const LIMedia *>(object)->identifier();
                isItem[k] = 1;
            }
        }
    });
    m_sortedIsItem.assign(isItem.begin(), isItem.end());
    return items;
}

void ItemsSearchingArrayController::setSortDescriptors(const SortDescriptorArray &descriptors)
{
    if (m_ignoresSortChanges)
        return;
    if (_isIncomingCategorySelected()) {
        if (sortDescriptors() != recentImportsSortDescriptors()) {
            {
                Arranging arranging(*this);
                m_sortedValid = false;
                ArrayController::setSortDescriptors(recentImportsSortDescriptors());
            }
            didArrange();
        }
        return;
    }
    SortDescriptorArray sort;
    if (descriptors.empty()) {
        sort = defaultSortDescriptors();
    } else {
        const SortDescriptor &first = descriptors.front();
        sort.emplace_back(first.key(), first.ascending(), selectorToSortAttributeKey(first.key()));
        for (const SortDescriptor &sd : defaultSortDescriptors())
            if (sd.key() != first.key())
                sort.push_back(sd);
    }
    // An unchanged sort arranges nothing again (a category switch loads the same sort often).
    if (sort != sortDescriptors()) {
        {
            Arranging arranging(*this);
            m_sortedValid = false;
            ArrayController::setSortDescriptors(sort);
        }
        didArrange();
    }
    _saveSortForCategoryIfSingular();
}

void ItemsSearchingArrayController::rearrangeObjects()
{
    m_sortedValid = false;
    ArrayController::rearrangeObjects();
}

void ItemsSearchingArrayController::refineChoices()
{
    if (!searchField || !searchField->hasFocus()) {
        setSearchString(m_searchFieldEditingValue);
        return;
    }
    const int start = searchField->selectionStart();
    const int length = searchField->selectionLength();
    const int cursor = searchField->cursorPosition();
    setSearchString(m_searchFieldEditingValue);
    if (start >= 0)
        searchField->setSelection(start, length);
    else
        searchField->setCursorPosition(cursor);
}

void ItemsSearchingArrayController::setSearchFieldEditingValue(const QString &text)
{
    m_searchFieldEditingValue = text;
}

void ItemsSearchingArrayController::setSearchString(const QString &search)
{
    if (search.isNull() == m_searchString.isNull() && search == m_searchString)
        return;
    willChangeValueForKey(kNoContentIsFiltered);
    willChangeValueForKey(kSearchString);
    m_searchString = search;
    didChangeValueForKey(kSearchString);
    {
        // A new search filters the sorted content again; nothing is sorted.
        Arranging arranging(*this);
        ArrayController::rearrangeObjects();
    }
    didChangeValueForKey(kNoContentIsFiltered);
    didArrange();
}

QString ItemsSearchingArrayController::sortKeyPreferenceName(const QString &name)
{
    // One substitution: the name is stored as it stands ("%", "/" and spaces included).
    return QStringLiteral("Library SortDescriptor ") + name + QStringLiteral(" Key");
}

QString ItemsSearchingArrayController::sortAscendingPreferenceName(const QString &name)
{
    return QStringLiteral("Library SortDescriptor ") + name + QStringLiteral(" Ascending");
}

std::optional<QString> ItemsSearchingArrayController::_selectedCategoryOrBorrowerName() const
{
    if (categoriesArrayController) {
        const ValueArray &selected = categoriesArrayController->selectedObjects();
        if (selected.size() == 1 && selected.front().isObject())
            return selected.front().object()->valueForKey(QStringLiteral("name")).toString();
        if (!selected.empty())
            return std::nullopt;
    }
    if (borrowersArrayController) {
        const ValueArray &selected = borrowersArrayController->selectedObjects();
        if (selected.size() == 1 && selected.front().isObject())
            return selected.front().object()->valueForKey(QStringLiteral("name")).toString();
    }
    return std::nullopt;
}

bool ItemsSearchingArrayController::_isIncomingCategorySelected() const
{
    for (const auto &category : selectedCategories(categoriesArrayController))
        if (dynamic_cast<const LIIncomingCategory *>(category.get()))
            return true;
    return false;
}

void ItemsSearchingArrayController::_saveSortForCategoryIfSingular()
{
    const std::optional<QString> name = _selectedCategoryOrBorrowerName();
    if (!name)
        return;
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const SortDescriptorArray &sort = sortDescriptors();
    if (sort.empty() || sort.front() == defaultSortDescriptors().front()) {
        defaults.removeObjectForKey(sortKeyPreferenceName(*name));
        defaults.removeObjectForKey(sortAscendingPreferenceName(*name));
        return;
    }
    defaults.setObject(Value(sort.front().key()), sortKeyPreferenceName(*name));
    defaults.setBool(sort.front().ascending(), sortAscendingPreferenceName(*name));
}

void ItemsSearchingArrayController::_loadSortForSelectedCategories()
{
    const std::optional<QString> name = _selectedCategoryOrBorrowerName();
    if (name) {
        platform::UserDefaults &defaults = platform::UserDefaults::standard();
        const QString key = defaults.stringForKey(sortKeyPreferenceName(*name));
        if (!key.isEmpty()) {
            setSortDescriptors({SortDescriptor(key, defaults.boolForKey(sortAscendingPreferenceName(*name)))});
            return;
        }
    }
    setSortDescriptors({});
}
