// From one product element of an answer to one result dictionary.

#include "lookup/LIAmazonMediaXMLServer_p.h"

#include "lookup/LIFetchSpecification.h"
#include "model/LIMedia.h"
#include "model/LIMovie.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

using platform::Dictionary;
using platform::Value;

namespace liws {

namespace {

// mapItem() stores under this key the kind it settled on for the item.
const QString kFetcherMediaClass = QStringLiteral("LIMediaDataFetcherMediaClass");

VQXMLTree child(const VQXMLTree &node, const char *name)
{
    // A missing parent gives a missing child, so nested calls such as child(child(item, "A"), "B")
    // need no test in between and end in empty text.
    if (!node)
        return {};
    return node.firstChildTagWithName(QString::fromLatin1(name), VQXMLNodeTypeElement);
}

std::vector<VQXMLTree> children(const VQXMLTree &node, const char *name)
{
    std::vector<VQXMLTree> out;
    if (!node)
        return out;
    for (VQXMLTree &c : node.allChildrenWithTagName(QString::fromLatin1(name)))
        if (c.typeCode() == VQXMLNodeTypeElement)
            out.push_back(std::move(c));
    return out;
}

QString text(const VQXMLTree &node)
{
    // A missing node and an empty element both count as empty for the callers, which test
    // isEmpty().
    return node ? node.unescapedContainedText() : QString();
}

QString childText(const VQXMLTree &node, const char *name)
{
    return text(child(node, name));
}

void set(const Value &value, const QString &key, Dictionary &result)
{
    LIMediaServer::setValue(value, key, result);
}

void setText(const QString &t, const char *key, Dictionary &result)
{
    // Empty text leaves the key alone, so a missing element does not wipe what an earlier element
    // gave for the same key.
    if (!t.isEmpty())
        set(Value(t), QString::fromLatin1(key), result);
}

void appendEvery(const VQXMLTree &attributes, const char *element, const char *key, Dictionary &result,
                 ListValueAppends &appends)
{
    const QString k = QString::fromLatin1(key);
    // Repeated elements are joined into one text with line breaks, without duplicates. Since
    // appends is passed along, Publisher, Label and Studio all continue the same "publisher" list.
    for (const VQXMLTree &e : children(attributes, element))
        appendXMLValueString(text(e), k, result, true, &appends);
}

void setDate(const QString &t, const char *key, Dictionary &result)
{
    if (t.isEmpty())
        return;
    // Text that cannot be read as a date leaves the key as it was.
    if (std::optional<double> seconds = naturalLanguageDate(t))
        set(Value::date(*seconds), QString::fromLatin1(key), result);
}

void setInteger(const QString &t, const char *key, Dictionary &result)
{
    if (!t.isEmpty())
        set(Value(intValue(t)), QString::fromLatin1(key), result);
}

bool isPicture(const QByteArray &bytes)
{
    // Tested first because it is cheap and sorts out answers too small to be a cover.
    if (bytes.size() < kMinimumPictureBytes)
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Looks at whether the data seems to be of a supported format and does not decode the whole
    // picture. The buffer is declared before the reader so that it outlives it.
    return reader.canRead();
}

bool isIgnoredGenre(const QString &name)
{
    // Drops shelf names that say nothing about the genre. This test covers "General" in any case;
    // the next one covers a single character in parentheses, such as "(A)" or "( A )".
    if (name.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
        return true;
    if (name.startsWith(QLatin1Char('(')) && name.endsWith(QLatin1Char(')')) && name.size() >= 2 &&
        name.mid(1, name.size() - 2).trimmed().size() == 1)
        return true;
    // Two or three words with a comma after the first look like a person's name: "Doe, Jane" is
    // dropped, while "Arts, Crafts and Hobbies" has four words and stays.
    const QStringList words = name.split(QLatin1Char(' '));
    if ((words.size() == 2 || words.size() == 3) && words.first().endsWith(QLatin1Char(',')))
        return true;
    // The space after "All" matters: "All Titles" is dropped, "Allegory" stays.
    return name.contains(QLatin1Char('$')) || name.startsWith(QLatin1String("All "));
}

}  // namespace

const Dictionary &creatorRoleTable()
{
    // Read once, at the first creator lookup. If the file cannot be read, the error is logged once
    // and the table stays empty for the rest of the run: mapItem() then skips Creator elements but
    // still maps everything else.
    static const Dictionary *table = [] {
        const platform::PropertyListResult read =
            platform::readPropertyListFile(QStringLiteral(":/plists/LICreatorRoleToAttributeName.plist"));
        if (!read.ok() || !read.value.isDictionary()) {
            platform::log(QStringLiteral("Could not read the creator roles: %@"), {Value(read.error)});
            return new Dictionary;
        }
        return new Dictionary(read.value.dictionary());
    }();
    return *table;
}

QString mediaClassForProductGroupName(const QString &group, const QString &defaultClass)
{
    // The group names are compared exactly, including case.
    if (group == QLatin1String("Book"))
        return QStringLiteral("LIBook");
    if (group == QLatin1String("Classical") || group == QLatin1String("Music"))
        return QStringLiteral("LIMusic");
    if (group == QLatin1String("DVD") || group == QLatin1String("Video") || group == QLatin1String("VHS"))
        return QStringLiteral("LIMovie");
    if (group == QLatin1String("Video Games") || group == QLatin1String("Software"))
        return QStringLiteral("LIVideoGame");
    platform::log(QStringLiteral("Unknown ProductGroup: %@"), {Value(group)});
    // Also reached for an item without a group, whose name is empty. mapItem() drops the item if
    // this default is empty or LIUnknownMedia.
    return defaultClass;
}

namespace {

// Below this length the plain search is quicker than keeping an index.
constexpr qsizetype kIndexedListLength = 2048;
// A state with more edges than this finds them through the hash table (the first state, which has
// an edge for every unit of the text, through a table of its own).
constexpr int32_t kListedEdges = 32;

// The fold QString's case-insensitive search applies to a unit outside a surrogate pair.
char16_t foldedUnit(char16_t unit)
{
    // One unit in gives one unit out, so positions in the folded text equal those in the original.
    // Halves of surrogate pairs mean nothing alone and stay unchanged.
    return QChar::isSurrogate(unit) ? unit : char16_t(QChar::toCaseFolded(char32_t(unit)));
}

bool hasCase(char32_t c)
{
    // Asks for all four mappings because a letter may change under one and not under another. A
    // needless true costs only a plain search.
    return QChar::toCaseFolded(c) != c || QChar::toLower(c) != c || QChar::toUpper(c) != c ||
        QChar::toTitleCase(c) != c;
}

uint64_t edgeKey(int32_t state, char16_t unit)
{
    // The unit fills the low 16 bits and the state stands above them, so no two pairs share a key:
    // state 3 with "a" (0x61) gives 0x30061.
    return uint64_t(uint32_t(state)) << 16 | unit;
}

}  // namespace

FoldedTextIndex::FoldedTextIndex()
{
    // The index is a suffix automaton: each substring of the text is a path of edges from state 0,
    // the empty string. A state's len is its longest string, and its link leads to the state of
    // the longest suffix that lies in another state. The link of -1 ends that chain.
    newState(0, -1);
}

int32_t FoldedTextIndex::newState(int32_t len, int32_t link)
{
    // May move the whole vector, so hold indexes and not references to states across this call.
    // m_degrees grows in step and uses the same indexes.
    m_states.push_back({len, link, -1});
    m_degrees.push_back(0);
    return int32_t(m_states.size() - 1);
}

int32_t FoldedTextIndex::edgeIndex(int32_t state, char16_t unit) const
{
    // State 0 is looked up directly by unit, and its table is empty until the first edge exists.
    if (state == 0)
        return m_rootEdges.empty() ? -1 : m_rootEdges[unit];
    const State &s = m_states[size_t(state)];
    // The border must match addEdge(): up to 32 edges are found by walking the list, from 33 on by
    // the hash table.
    if (m_degrees[size_t(state)] > kListedEdges) {
        const auto found = m_wideEdges.find(edgeKey(state, unit));
        return found == m_wideEdges.end() ? -1 : found->second;
    }
    for (int32_t e = s.firstEdge; e >= 0; e = m_edges[size_t(e)].next)
        if (m_edges[size_t(e)].unit == unit)
            return e;
    return -1;
}

void FoldedTextIndex::addEdge(int32_t state, char16_t unit, int32_t target)
{
    State &s = m_states[size_t(state)];
    // The new edge goes to the front of the state's list. The caller makes sure that the state has
    // no edge for this unit yet; a second one would not replace the first in the hash table.
    m_edges.push_back({unit, target, s.firstEdge});
    s.firstEdge = int32_t(m_edges.size() - 1);
    uint8_t &degree = m_degrees[size_t(state)];
    // Stops at 255 instead of wrapping to 0, which would send edgeIndex() back to the list. Beyond
    // the border the exact count no longer matters.
    if (degree < 255)
        ++degree;
    if (state == 0) {
        if (m_rootEdges.empty())
            m_rootEdges.assign(0x10000, -1);
        m_rootEdges[unit] = s.firstEdge;
        return;
    }
    // At the 33rd edge the whole list, including the new edge, enters the hash table; from the
    // 34th on only the new edge does. The table holds edge indexes and not targets, so extend()
    // can redirect an edge in one place.
    if (degree == kListedEdges + 1) {
        for (int32_t e = s.firstEdge; e >= 0; e = m_edges[size_t(e)].next)
            m_wideEdges.emplace(edgeKey(state, m_edges[size_t(e)].unit), e);
    } else if (degree > kListedEdges + 1) {
        m_wideEdges.emplace(edgeKey(state, unit), s.firstEdge);
    }
}

void FoldedTextIndex::extend(char16_t unit)
{
    // Adds one unit in the standard way for a suffix automaton. The new state stands for the whole
    // text so far and is one longer than the last.
    const int32_t current = newState(m_states[size_t(m_last)].len + 1, -1);
    int32_t p = m_last;
    // Walks from the whole text to ever shorter suffixes and gives each the new edge, until one
    // already has it.
    while (p >= 0 && edgeIndex(p, unit) < 0) {
        addEdge(p, unit, current);
        p = m_states[size_t(p)].link;
    }
    if (p < 0) {
        // No suffix had an edge for this unit, so it is new to the text and only the empty string
        // remains as the link.
        m_states[size_t(current)].link = 0;
    } else {
        const int32_t q = m_edges[size_t(edgeIndex(p, unit))].target;
        // If q's longest string is just p's longest plus this unit, q can serve as the link as it
        // is. Otherwise q also holds longer strings that do not end here, and it has to be split.
        if (m_states[size_t(p)].len + 1 == m_states[size_t(q)].len) {
            m_states[size_t(current)].link = q;
        } else {
            // In "abb" the second "b" finds q as the state of "ab" and "b", with len 2 where 1 is
            // needed. The clone takes "b" with len 1, state 0 now leads to the clone, and both q
            // and the new state link to it.
            const int32_t clone = newState(m_states[size_t(p)].len + 1, m_states[size_t(q)].link);
            // Copies by index because addEdge() may move m_edges. The unit and the target are
            // passed by value, so the move does not touch them.
            for (int32_t e = m_states[size_t(q)].firstEdge; e >= 0; e = m_edges[size_t(e)].next)
                addEdge(clone, m_edges[size_t(e)].unit, m_edges[size_t(e)].target);
            // Shorter suffixes have an edge for this unit too, so edgeIndex() finds one at each
            // step. The walk ends at the first edge that does not lead to q, as those after it do
            // not either.
            for (int32_t e; p >= 0 && m_edges[size_t(e = edgeIndex(p, unit))].target == q; p = m_states[size_t(p)].link)
                m_edges[size_t(e)].target = clone;
            m_states[size_t(q)].link = clone;
            m_states[size_t(current)].link = clone;
        }
    }
    m_last = current;
}

void FoldedTextIndex::append(QStringView text)
{
    for (QChar unit : text)
        extend(foldedUnit(unit.unicode()));
    // Counts units of the text as given, which lets appendXMLValueString() pass in only the part
    // that is new.
    m_size += text.size();
}

std::optional<bool> FoldedTextIndex::contains(QStringView needle) const
{
    // Units compared one by one agree with QString's search except where it folds a pair: a
    // letter with case beyond the basic plane, or a needle that starts on a pair's second half.
    if (!needle.isEmpty() && needle.front().isLowSurrogate())
        return std::nullopt;
    // An empty answer means that the index cannot decide and the caller has to search the text
    // itself.
    for (qsizetype i = 0; i + 1 < needle.size(); ++i)
        if (needle[i].isHighSurrogate() && needle[i + 1].isLowSurrogate() &&
            hasCase(QChar::surrogateToUcs4(needle[i], needle[i + 1])))
            return std::nullopt;
    // Follows the needle from the start state and fails at the first missing edge, so the cost
    // depends on the needle and not on the length of the text. An empty needle is contained.
    int32_t state = 0;
    for (QChar unit : needle) {
        const int32_t e = edgeIndex(state, foldedUnit(unit.unicode()));
        if (e < 0)
            return false;
        state = m_edges[size_t(e)].target;
    }
    return true;
}

void appendXMLValueString(const QString &t, const QString &key, Dictionary &result, bool ifUnique,
                          ListValueAppends *appends)
{
    // Empty text adds nothing, not even a line break.
    if (t.isEmpty())
        return;
    // The simple way for single calls: read, test, join, store. With appends the outcome is meant
    // to be the same, but long lists are not copied and searched again for each entry.
    if (!appends) {
        const QString current = result.value(key).toString();
        // The shop spells one publisher or actor differently from one element to the next ("Knopf",
        // "KNOPF"): containment ignores case.
        if (ifUnique && current.contains(t, Qt::CaseInsensitive))
            return;
        // The test above looks in the whole joined text and not entry by entry: "Color" is dropped
        // after "Color, Widescreen", while in the other order both are kept.
        result.set(key, Value(current.isEmpty() ? t : current + QLatin1Char('\n') + t));
        return;
    }
    // One list per key, with its text and, once it is long, its index. It lasts as long as the
    // caller's ListValueAppends, which in mapItem() is one item.
    ListValueAppends::List &list = appends->lists[key];
    {
        // Another setter may have replaced the value since the last append: start again from it.
        const QString current = result.value(key).toString();
        // Sharing the same storage at the same length shows without comparing characters that the
        // value is still the one stored by the last append. A false alarm costs a new index but
        // does not change the result.
        if (!current.isSharedWith(list.text) || current.size() != list.text.size()) {
            list.text = current;
            // The index can only grow, so it cannot follow a replaced text and is built again when
            // next needed.
            list.index.reset();
        }
    }
    if (ifUnique) {
        std::optional<bool> found;
        if (list.text.size() >= kIndexedListLength) {
            if (!list.index)
                list.index = std::make_unique<FoldedTextIndex>();
            // The first time this takes in the whole text, later only what was added since: with
            // 2100 units indexed and 2130 in the text, the last 30.
            list.index->append(QStringView(list.text).mid(list.index->size()));
            found = list.index->contains(t);
        }
        // Reached for short lists and for needles on which the index gave no decision.
        if (!found)
            found = list.text.contains(t, Qt::CaseInsensitive);
        if (*found)
            return;
    }
    // The dictionary lets go of its copy first, so that the text grows in place.
    result.set(key, Value());
    // The line break stands between entries, so a list has none at its start or end.
    if (!list.text.isEmpty())
        list.text += QLatin1Char('\n');
    list.text += t;
    // From here the dictionary and list.text share their storage again, which is what the test at
    // the next append looks for.
    result.set(key, Value(list.text));
}

bool ResultASINs::contains(const std::vector<Dictionary> &results, const QString &asin)
{
    // Results are only ever appended; another list, or a shorter one, is indexed afresh.
    if (&results != m_list || results.size() < m_indexed) {
        m_list = &results;
        m_indexed = 0;
        m_asins.clear();
    }
    // Reads only the results added since the last call: with 10 indexed and 13 present, three. A
    // result already taken in is not read again, so its asin must not change afterwards.
    for (; m_indexed < results.size(); ++m_indexed)
        m_asins.insert(results[m_indexed].value(QStringLiteral("asin")).toString());
    return m_asins.contains(asin);
}

double convertLengthToInches(double number, const QString &units)
{
    // Lets the unit names match in any case. 850 hundredths-inches give 8.5, and 25.4 cm or 254
    // millimeters give 10.
    const QString u = units.toLower();
    if (u == QLatin1String("inches"))
        return number;
    if (u == QLatin1String("hundredths-inches"))
        return number / 100.0;
    if (u == QLatin1String("cm") || u == QLatin1String("centimeters"))
        return number / 2.54;
    if (u == QLatin1String("millimeters"))
        return number / 25.4;
    platform::log(QStringLiteral("%s, unknown units: %@"),
                  {Value(QStringLiteral("_convertLength:toInchesFromUnits:")), Value(units)});
    // An unknown unit is logged and the number passed on as if it were inches.
    return number;
}

// Fills one result in a fixed order: attributes, duplicate test, picture, genres, tracks, offers,
// title. It answers nothing when the kind cannot be told or when an earlier result has the same
// ASIN; both are settled before a picture is downloaded.
std::optional<Dictionary> mapItem(const VQXMLTree &item, const QString &kind, const MappingContext &context)
{
    Dictionary result;
    // Belongs to this result alone, since it remembers the texts of its lists. Pass it to each
    // append below so that the lists stay quick.
    ListValueAppends appends;
    set(Value(context.countryCode), QStringLiteral("countryCode"), result);
    // 0, -1, -2, ... (written so that the first is 0, not -0).
    set(Value(1.0f - float(context.numberOfResults)), QStringLiteral("searchRelevance"), result);

    if (std::optional<double> rating = finiteNumber(childText(child(item, "CustomerReviews"), "AverageRating")))
        set(Value(float(*rating)), QStringLiteral("netRating"), result);
    const std::vector<VQXMLTree> reviews = children(child(item, "EditorialReviews"), "EditorialReview");
    // Only the first review is used, and its Content may be empty, in which case no description is
    // set.
    if (!reviews.empty())
        setText(childText(reviews.front(), "Content"), "mediaDescriptionHTML", result);

    const VQXMLTree attributes = child(item, "ItemAttributes");
    QString itemKind;
    // Without ItemAttributes the item is still mapped, but it gets no kind, ASIN or title; the
    // title block at the end tests this again.
    if (attributes) {
        const QString group = childText(attributes, "ProductGroup");
        itemKind = mediaClassForProductGroupName(group, kind);
        if (itemKind.isEmpty() || itemKind == QLatin1String("LIUnknownMedia"))
            return std::nullopt;
        if (itemKind == QLatin1String("LIMovie")) {
            // The product group gives a film its first format; Binding is handed to the same key
            // further down.
            switch (LIMovie::physicalFormatForFormatString(group)) {
            case 7:
                set(Value(QStringLiteral("DVD")), QStringLiteral("format"), result);
                break;
            case 8:
                set(Value(QStringLiteral("VHS Tape")), QStringLiteral("format"), result);
                break;
            case 9:
                set(Value(QStringLiteral("Laser Disc")), QStringLiteral("format"), result);
                break;
            default:
                break;
            }
        }
        set(Value(itemKind), kFetcherMediaClass, result);
        // Three places may carry the identifier and are handed to one key in this order. The
        // duplicate test below reads the outcome back from the result.
        setText(childText(attributes, "ISBN"), "asin", result);
        setText(childText(item, "ASIN"), "asin", result);
        setText(childText(attributes, "ASIN"), "asin", result);
        const Dictionary &roles = creatorRoleTable();
        for (const VQXMLTree &creator : children(attributes, "Creator")) {
            const QString role = VQXMLTree::unescapedAttributeString(creator.attributeValue(QStringLiteral("Role")));
            // A role that is not in the table gives an empty key, and that creator is left out.
            const QString key = roles.value(role).toString();
            if (!key.isEmpty())
                appendXMLValueString(text(creator), key, result, true, &appends);
        }
        const QString upc = childText(attributes, "UPC");
        if (!upc.isEmpty()) {
            // A code of no EAN form (a short UPC-E, a typing error of the shop) leaves no EAN.
            const QString ean = LIMedia::eanStringForUnknownNumericIdentifierString(upc);
            set(ean.isNull() ? Value() : Value(ean), QStringLiteral("ean"), result);
        }
        // Comes after the UPC, so the shop's own EAN is handed over after the one derived from the
        // UPC.
        setText(childText(attributes, "EAN"), "ean", result);
        appendEvery(attributes, "Feature", "features", result, appends);
        const std::pair<const char *, const char *> lengths[] = {{"Length", "boxLengthInInches"},
                                                                 {"Width", "boxWidthInInches"},
                                                                 {"Height", "boxHeightInInches"}};
        for (const auto &[element, key] : lengths) {
            const VQXMLTree e = child(attributes, element);
            const QString t = text(e);
            if (t.isEmpty())
                continue;
            const QString units = e.attributeValue(QStringLiteral("Units"));
            // A number without a unit cannot be converted, so it is logged and dropped. This
            // differs from an unknown unit, which convertLengthToInches() passes through
            // unchanged.
            if (units.isNull()) {
                platform::log(QStringLiteral("%@ specified, but not Units!"), {Value(QString::fromLatin1(element))});
                continue;
            }
            if (std::optional<double> n = finiteNumber(t))
                set(Value(float(convertLengthToInches(*n, units))), QString::fromLatin1(key), result);
        }
        setText(childText(child(attributes, "ListPrice"), "FormattedPrice"), "price", result);
        appendEvery(attributes, "Author", "author", result, appends);
        setText(childText(attributes, "Binding"), "format", result);
        setInteger(childText(attributes, "NumberOfItems"), "numberOfMedia", result);
        setInteger(childText(attributes, "NumberOfPages"), "pages", result);
        setDate(childText(attributes, "PublicationDate"), "publishDate", result);
        appendEvery(attributes, "Publisher", "publisher", result, appends);
        appendEvery(attributes, "Artist", "artist", result, appends);
        for (const VQXMLTree &format : children(attributes, "Format")) {
            const QString t = text(format);
            // Names such as "Special Edition" are kept out here; the edition is taken from the
            // title at the end.
            if (t.contains(QLatin1String("edition"), Qt::CaseInsensitive))
                continue;
            // For films these entries describe the disc and go to the features, for other kinds
            // they add to the format.
            appendXMLValueString(
                t, itemKind == QLatin1String("LIMovie") ? QStringLiteral("features") : QStringLiteral("format"), result,
                true, &appends);
        }
        appendEvery(attributes, "Label", "publisher", result, appends);
        setInteger(childText(attributes, "NumberOfDiscs"), "numberOfMedia", result);
        setDate(childText(attributes, "ReleaseDate"), "publishDate", result);
        appendEvery(attributes, "Actor", "stars", result, appends);
        appendEvery(attributes, "AspectRatio", "features", result, appends);
        QString rating = childText(attributes, "AudienceRating");
        const qsizetype paren = rating.indexOf(QLatin1Char('('));
        // Cuts off the explanation: "PG-13 (Parental Guidance)" has the parenthesis at 6 and
        // becomes "PG-13". With no parenthesis the position is -1, and with one at the very start
        // it is 0; both leave the text whole.
        if (paren > 1)
            rating = rating.left(paren).trimmed();
        setText(rating, "movieRating", result);
        appendEvery(attributes, "Director", "director", result, appends);
        appendEvery(attributes, "RunningTime", "minutes", result, appends);
        appendEvery(attributes, "Studio", "publisher", result, appends);
        setDate(childText(attributes, "TheatricalReleaseDate"), "theatricalDate", result);
        setText(childText(attributes, "ESRBAgeRating"), "gameRating", result);
        appendEvery(attributes, "Publisher", "publisher", result, appends);
        appendEvery(attributes, "Platform", "platform", result, appends);
    }

    // The first result for an ASIN wins, before any picture is fetched for the second.
    const QString asin = result.value(QStringLiteral("asin")).toString();
    // Results without an ASIN are not compared, or the second of them would count as a duplicate
    // of the first.
    if (!asin.isEmpty() && context.results) {
        if (context.resultASINs) {
            // Gives the same answer as the scan below, but without reading the earlier results
            // again for each item. The scan serves callers that bring no index.
            if (context.resultASINs->contains(*context.results, asin))
                return std::nullopt;
        } else {
            for (const Dictionary &earlier : *context.results)
                if (earlier.value(QStringLiteral("asin")).toString() == asin)
                    return std::nullopt;
        }
    }

    // A context without a download function simply gets no picture.
    if (context.downloadPicture) {
        const std::vector<VQXMLTree> sets = children(child(item, "ImageSets"), "ImageSet");
        // When there is no image set, the three image elements are looked for directly under the
        // item.
        const VQXMLTree imageSet = sets.empty() ? item : sets.front();
        const char *sizes[] = {"SmallImage", "MediumImage", "LargeImage"};
        const bool largestFirst = context.fetchType == LIFetchSpecification::Exact;
        for (int i = 0; i < 3; ++i) {
            // An exact lookup tries large, medium, small; other lookups start with the small
            // picture. The next size is tried when one has no usable address or its data is no
            // picture.
            const VQXMLTree image = child(imageSet, sizes[largestFirst ? 2 - i : i]);
            const QString url = childText(image, "URL");
            if (url.isEmpty())
                continue;
            const QUrl address(url, QUrl::StrictMode);
            const QString scheme = address.scheme().toLower();
            // The address comes from the answer, so only web addresses reach the download; a file
            // address, for example, is skipped.
            if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
                continue;
            const QByteArray picture = context.downloadPicture(address);
            if (isPicture(picture)) {
                set(Value(picture), QStringLiteral("plainCoverImageData"), result);
                break;
            }
        }
    }

    for (const VQXMLTree &node : children(child(item, "BrowseNodes"), "BrowseNode")) {
        // Trimmed first, because isIgnoredGenre() looks at the first and last characters.
        const QString name = childText(node, "Name").trimmed();
        if (name.isEmpty() || isIgnoredGenre(name))
            continue;
        // This name describes the sound, so it is added to the features as well as to the genres.
        if (name.compare(QLatin1String("DTS"), Qt::CaseInsensitive) == 0)
            appendXMLValueString(name, QStringLiteral("features"), result, true, &appends);
        appendXMLValueString(name, QStringLiteral("genre"), result, true, &appends);
    }

    // Uniqueness is off because two tracks may have the same name and dropping one would shift the
    // rest. The discs follow each other without a mark between them.
    for (const VQXMLTree &disc : children(child(item, "Tracks"), "Disc"))
        for (const VQXMLTree &track : children(disc, "Track"))
            appendXMLValueString(text(track), QStringLiteral("trackList"), result, false, &appends);

    const VQXMLTree offers = child(item, "OfferSummary");
    const std::pair<const char *, const char *> offerKinds[] = {{"TotalCollectible", "LowestCollectiblePrice"},
                                                                {"TotalUsed", "LowestUsedPrice"},
                                                                {"TotalRefurbished", "LowestRefurbishedPrice"}};
    // The three kinds write to the same key in this order, and a kind with a count of zero is
    // passed over even if it has a price.
    for (const auto &[total, lowest] : offerKinds)
        if (intValue(childText(offers, total)) != 0)
            setText(childText(child(offers, lowest), "FormattedPrice"), "currentValue", result);

    if (attributes) {
        const QString fullTitle = childText(attributes, "Title");
        if (!fullTitle.isEmpty()) {
            set(Value(fullTitle), QStringLiteral("fullTitle"), result);
            QString title, series, edition, aspect;
            Value number;
            // Splits the full title into its parts. Those it leaves empty set nothing, and the
            // number is stored only when there is one.
            LIAmazonMediaXMLServer::_getTitleString(&title, &series, &number, &edition, &aspect, fullTitle);
            setText(title, "title", result);
            setText(series, "series", result);
            if (!number.isNil())
                set(number, QStringLiteral("numberInSeries"), result);
            appendXMLValueString(edition, QStringLiteral("edition"), result, true, &appends);
            // Joins the features gathered above, so an aspect ratio already listed there is not
            // repeated.
            appendXMLValueString(aspect, QStringLiteral("features"), result, true, &appends);
        }
    }
    return result;
}

}  // namespace liws
