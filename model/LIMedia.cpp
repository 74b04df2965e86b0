/*
 * Implements the catalogue item as a key-value object: one key table ties key names to fields,
 * numbered slots and methods, and generic reads, writes, copying, sorting and searching work by
 * key name. A write through setValue settles empty values, offers the change for undo, stores it,
 * and then brings the search words, the library and the metadata file up to date. An item hangs on
 * either a library or a parent item through plain pointers it does not own, and that link decides
 * whether it has undo, search words and a place to keep its cover. Covers, lookups and metadata
 * files are handled by services that may be absent, so each use tests the pointer first.
 */
#include "model/LIMedia.h"

#include "model/LILibraryInterface.h"
#include "model/LILoan.h"
#include "model/LIMediaServices.h"
#include "model/NSString-VQExtensions.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"
#include "platform/services/Workspace.h"
#include "platform/text/StyledText.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

#include <cmath>
#include <mutex>

using platform::Dictionary;
using platform::KeyEntry;
using platform::Value;

VQ_DEFINE_CLASS(LIMedia)

// --- Process-wide tables -------------------------------------------------------------------

namespace {

const QString kFancySmall = QStringLiteral("fancyCoverImageDataSmall");
const QString kFancyMedium = QStringLiteral("fancyCoverImageDataMedium");
const QString kFancyLarge = QStringLiteral("fancyCoverImageDataLarge");
// setValue redirects writes to the three generated cover keys above to this one.
const QString kPlainCover = QStringLiteral("plainCoverImageData");
const QString kNumberOfMedia = QStringLiteral("numberOfMedia");
const QString kCreationTime = QStringLiteral("creationTime");

// Lists the keys that copy() walks and that applyKeyFlags receives as attributes. Like the other
// tables here it is allocated once and never freed, so it stays usable while other statics are
// destroyed at exit.
const QStringList &baseAttributeKeys()
{
    static const auto *keys = new QStringList{"associatedURL",
                                              "boxHeightInInches",
                                              "boxLengthInInches",
                                              "boxWeightInPounds",
                                              "boxWidthInInches",
                                              "creationTime",
                                              "state",
                                              "scanningError",
                                              "lastLookupTime",
                                              "numericIdentifier",
                                              "ean",
                                              "asin",
                                              "countryCode",
                                              "title",
                                              "fullTitle",
                                              "series",
                                              "numberInSeries",
                                              "edition",
                                              "format",
                                              "numberOfMedia",
                                              "genre",
                                              "price",
                                              "currentValue",
                                              "language",
                                              "netRating",
                                              "mediaDescription",
                                              "owner",
                                              "plainCoverImageData",
                                              "publisher",
                                              "publishDate",
                                              "rare",
                                              "purchaseDate",
                                              "rating",
                                              "used",
                                              "signedItem",
                                              "hasExperienced",
                                              "notes",
                                              "location",
                                              "buyPrice",
                                              "condition",
                                              "isNotOwned"};
    return *keys;
}

// For these keys a number of zero means that there is no value. Reading turns such a zero into
// nil, and nilValueForKey turns nil back into zero for storage, so both directions depend on this
// set.
const QSet<QString> &baseZeroIsNullKeys()
{
    static const auto *keys = new QSet<QString>{"creationTime",
                                                "boxHeightInInches",
                                                "boxLengthInInches",
                                                "boxWeightInPounds",
                                                "boxWidthInInches",
                                                "hasExperienced",
                                                "isNotOwned",
                                                "lastLookupTime",
                                                "numberInSeries",
                                                "rare",
                                                "rating",
                                                "netRating",
                                                "scanningError",
                                                "signedItem",
                                                "state",
                                                "used"};
    return *keys;
}

const QSet<QString> &baseEmptyArrayIsNullKeys()
{
    static const auto *keys = new QSet<QString>{"downloadedMedia", "similarProducts"};
    return *keys;
}

// Neither creator nor upc is an attribute: they are read through getters, so the words built from
// them follow whatever those getters derive.
const QStringList &baseSearchKeys()
{
    static const auto *keys = new QStringList{"asin",    "condition", "creator",  "currentValue", "format", "ean",
                                              "edition", "genre",     "language", "location",     "notes",  "owner",
                                              "price",   "publisher", "series",   "title",        "upc"};
    return *keys;
}

// Maps XML element names to class names for the registered kinds. The two functions that use the
// map hold the mutex while they do so.
struct KindRegistry {
    std::mutex mutex;
    QHash<QString, QString> xmlNameToClassName;
};

KindRegistry &kindRegistry()
{
    static auto *r = new KindRegistry;
    return *r;
}

// Attribute key -> synonyms, in the resource's order.
const Dictionary &fieldSynonyms()
{
    static const auto *table = [] {
        auto *d = new Dictionary;
        const platform::PropertyListResult result =
            platform::readPropertyListFile(QStringLiteral(":/plists/fieldSynonyms.plist"));
        // A resource that cannot be read, or is not a dictionary, leaves the table empty, and
        // keyForSynonym then finds no match for any heading.
        if (result.ok() && result.value.isDictionary())
            *d = result.value.dictionary();
        return d;
    }();
    return *table;
}

// Month names of the program's own (English) texts, so the words do not follow the process locale.
QString searchDateText(double secondsSince2001)
{
    static const char *const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    // 978307200 is the number of seconds from the start of 1970 to the start of 2001, both UTC. An
    // input of 0 thus becomes 978307200000 ms. The result is in local time, so west of UTC that
    // same moment reads as December 31, 2000.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(std::llround((secondsSince2001 + 978307200.0) * 1000.0)));
    const QDate d = t.date();
    // The day is padded to two digits, as in "January 05, 2001". The search code later splits this
    // text into january, 05 and 2001.
    return QStringLiteral("%1 %2, %3")
        .arg(QLatin1String(months[d.month() - 1]))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.year());
}

bool isWordCharacter(char32_t c)
{
    // Marks count as part of a word, so a letter followed by a separate combining accent is not
    // cut in two.
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// The number's whole part of a numeric value, as the platform's intValue.
bool integerPartIsOne(const Value &v)
{
    // Truncation makes 1.0 and 1.9 both count as one, while 0.9 and 2.0 do not.
    return v.isNumber() && std::trunc(v.toDouble()) == 1.0;
}

}  // namespace

// --- Class object ----------------------------------------------------------------------------

const QStringList &LIMediaClass::attributeKeys() const
{
    return baseAttributeKeys();
}

const QSet<QString> &LIMediaClass::attributeKeysWhereZeroIsNull() const
{
    return baseZeroIsNullKeys();
}

const QSet<QString> &LIMediaClass::attributeKeysWhereEmptyArrayIsNull() const
{
    return baseEmptyArrayIsNullKeys();
}

const QStringList &LIMediaClass::fieldsToSearch() const
{
    return baseSearchKeys();
}

// Answers for a class what filterValueForKey answers for an item, but by looking the key up in the
// sets rather than testing flags on a table entry. A rule changed in one has to be changed in the
// other, or the same value will be empty in one place and present in the other.
Value LIMediaClass::possiblySubstituteNullForValue(const Value &value, const QString &key) const
{
    if (value.isNil())
        return {};
    if (value.isString() && value.string().isEmpty())
        return {};
    if (value.isNumber()) {
        // The value is narrowed to float and compared with a small tolerance, so a tiny rounding
        // residue also counts as zero. The key must be in the set: a zero under any other key is a
        // real value and is kept.
        if (std::fabs(float(value.toDouble())) < 1e-7f && attributeKeysWhereZeroIsNull().contains(key))
            return {};
        // One medium is the ordinary case and reads as no value; a count of 2 is returned
        // unchanged.
        if (key == kNumberOfMedia && integerPartIsOne(value))
            return {};
    }
    if (value.isArray() && value.array().empty() && attributeKeysWhereEmptyArrayIsNull().contains(key))
        return {};
    return value;
}

QString LIMediaClass::humanReadableSubclassName() const
{
    const QString xml = mediaSubclassXMLName();
    // A class without an XML element name is looked up under "medium".
    const QString key = xml.isEmpty() ? QStringLiteral("medium") : xml;
    return platform::stringTable(QStringLiteral("humanReadableSubclassNamesForXMLElementNames"))->value(key);
}

QString LIMediaClass::humanReadableNameForKey(const QString &key) const
{
    return platform::stringTable(QStringLiteral("humanReadableNamesForMediaKeys"))->value(key);
}

QString LIMediaClass::humanReadableMultipleValuesStringForKey(const QString &key) const
{
    if (auto s = platform::stringTable(QStringLiteral("humanReadableMultipleValuesStringsForMediaKeys"))->find(key))
        return *s;
    // Without an entry of its own the key gets a phrase built from its readable name: the name
    // "genre" gives "different genres" before translation. Irregular plurals therefore need an
    // entry in the table.
    return platform::format(platform::localizedString(QStringLiteral("different %@s")), {humanReadableNameForKey(key)});
}

QString LIMediaClass::humanReadableNullStringForKey(const QString &key) const
{
    if (auto s = platform::stringTable(QStringLiteral("humanReadableNullStringsForMediaKeys"))->find(key))
        return *s;
    return platform::localizedString(QStringLiteral("no value"));
}

// --- Key table -------------------------------------------------------------------------------

void LIMedia::declareKeys(platform::KeyTable<LIMedia> &keys)
{
    // A key may have several routes in its entry. A setter method serves ordinary writes, while a
    // storer such as _setEan serves values coming from storage and skips the extra work of the
    // setter. Names declared here must match the strings used in the key lists above.
    declareSlotField<QString>(keys, QStringLiteral("associatedURL"), SlotAssociatedURL);
    keys.setter("associatedURL", &LIMedia::setAssociatedURL)
        .field("boxHeightInInches", &LIMedia::m_boxHeightInInches)
        .field("boxLengthInInches", &LIMedia::m_boxLengthInInches)
        .field("boxWeightInPounds", &LIMedia::m_boxWeightInPounds)
        .field("boxWidthInInches", &LIMedia::m_boxWidthInInches)
        .field("creationTime", &LIMedia::m_creationTime)
        .property("state", &LIMedia::state, &LIMedia::setState)
        .field("state", &LIMedia::m_state)
        .field("scanningError", &LIMedia::m_scanningError)
        .field("lastLookupTime", &LIMedia::m_lastLookupTime)
        .getter("numericIdentifier", &LIMedia::numericIdentifier);
    // The getter declared just before hides this slot outside the lookup states, but the slot
    // keeps its content.
    declareSlotField<QString>(keys, QStringLiteral("numericIdentifier"), SlotNumericIdentifier);
    // The keys marked manual in this table have setters that send the change notices themselves,
    // directly or through another setter: setEan announces both ean and upc, and setUpc goes by
    // way of ean.
    keys.field("ean", &LIMedia::m_ean).setter("ean", &LIMedia::setEan).storer("ean", &LIMedia::_setEan).manual("ean");
    declareSlotField<QString>(keys, QStringLiteral("asin"), SlotAsin);
    keys.setter("asin", &LIMedia::setAsin);
    declareSlotField<QString>(keys, QStringLiteral("countryCode"), SlotCountryCode);
    keys.field("title", &LIMedia::m_title).setter("title", &LIMedia::setTitle);
    declareSlotField<QString>(keys, QStringLiteral("fullTitle"), SlotFullTitle);
    declareSlotField<QString>(keys, QStringLiteral("series"), SlotSeries);
    keys.field("numberInSeries", &LIMedia::m_numberInSeries).setter("numberInSeries", &LIMedia::setNumberInSeries);
    declareSlotField<QString>(keys, QStringLiteral("edition"), SlotEdition);
    declareSlotField<QString>(keys, QStringLiteral("format"), SlotFormat);
    keys.setter("format", &LIMedia::setFormat)
        .storer("format", &LIMedia::_setFormat)
        .field("numberOfMedia", &LIMedia::m_numberOfMedia);
    declareSlotField<QString>(keys, QStringLiteral("genre"), SlotGenre);
    keys.field("price", &LIMedia::m_price);
    declareSlotField<QString>(keys, QStringLiteral("currentValue"), SlotCurrentValue);
    declareSlotField<QString>(keys, QStringLiteral("language"), SlotLanguage);
    keys.field("netRating", &LIMedia::m_netRating);
    declareSlotField<platform::Value>(keys, QStringLiteral("mediaDescription"), SlotMediaDescription);
    declareSlotField<QString>(keys, QStringLiteral("owner"), SlotOwner);
    keys.property("plainCoverImageData", &LIMedia::plainCoverImageData, &LIMedia::setPlainCoverImageData)
        .field("publisher", &LIMedia::m_publisher);
    declareSlotField<platform::Value>(keys, QStringLiteral("publishDate"), SlotPublishDate);
    keys.field("rare", &LIMedia::m_rare)
        .field("purchaseDate", &LIMedia::m_purchaseDate)
        .field("rating", &LIMedia::m_rating)
        .field("used", &LIMedia::m_used)
        .field("signedItem", &LIMedia::m_signedItem)
        .field("hasExperienced", &LIMedia::m_hasExperienced);
    declareSlotField<QString>(keys, QStringLiteral("notes"), SlotNotes);
    declareSlotField<QString>(keys, QStringLiteral("location"), SlotLocation);
    declareSlotField<QString>(keys, QStringLiteral("buyPrice"), SlotBuyPrice);
    declareSlotField<QString>(keys, QStringLiteral("condition"), SlotCondition);
    keys.field("isNotOwned", &LIMedia::m_isNotOwned);
    // Keys that are not persistent.
    declareSlotField<platform::Value>(keys, QStringLiteral("similarProducts"), SlotSimilarProducts);
    declareSlotField<platform::Value>(keys, QStringLiteral("downloadedMedia"), SlotDownloadedMedia);
    declareSlotField<platform::Value>(keys, QStringLiteral("originalDownloadedValuesDictionary"),
                                      SlotOriginalDownloadedValuesDictionary);
    keys.field("searchRelevance", &LIMedia::m_searchRelevance)
        .field("batchModeAdditionSoDoNotDoFeedback", &LIMedia::m_batchModeAdditionSoDoNotDoFeedback);
    declareSlotField<platform::Value>(keys, QStringLiteral("deepLookupFetcher"), SlotDeepLookupFetcher);
    declareSlotField<platform::Value>(keys, QStringLiteral("deepLookupFetchSpecification"),
                                      SlotDeepLookupFetchSpecification);
    declareSlotField<platform::Value>(keys, QStringLiteral("similarLookupFetcher"), SlotSimilarLookupFetcher);
    // The dependent lists at the end of this chain name the keys from which a computed value is
    // derived. For example, bestAvailableTitleDuringLoading falls back from title to asin, ean and
    // numericIdentifier, so a further source added to that method belongs in its list too.
    keys.getter("isLoading", &LIMedia::isLoading)
        .property("creator", &LIMedia::creator, &LIMedia::setCreator)
        .property("upc", &LIMedia::upc, &LIMedia::setUpc)
        .manual("upc")
        .setter("label", &LIMedia::setLabel)
        .property("mediaDescriptionHTML", &LIMedia::mediaDescriptionHTML, &LIMedia::setMediaDescriptionHTML)
        .getter("identifier", &LIMedia::identifier)
        .getter("identifierString", &LIMedia::identifierString)
        .getter("bestAvailableTitleDuringLoading", &LIMedia::_bestAvailableTitleDuringLoading)
        .property("loan", &LIMedia::loan, &LIMedia::setLoan)
        .storer("loan", &LIMedia::_setLoan)
        .manual("loan")
        .property("loanDueDate", &LIMedia::loanDueDate, &LIMedia::setLoanDueDate)
        .property("loanBorrower", &LIMedia::loanBorrower, &LIMedia::setLoanBorrower)
        .property("loanBorrowerRecord", &LIMedia::loanBorrowerRecord, &LIMedia::setLoanBorrowerRecord)
        .getter("titleForSorting", &LIMedia::titleForSorting)
        .getter("publisherForSorting", &LIMedia::publisherForSorting)
        .getter("seriesForSorting", &LIMedia::seriesForSorting)
        .getter("standardizedPhysicalFormat", &LIMedia::standardizedPhysicalFormat)
        .getter("realWorldSizeInInches", &LIMedia::realWorldSizeInInches)
        .getter(kFancySmall, &LIMedia::fancyCoverImageDataSmall)
        .getter(kFancyMedium, &LIMedia::fancyCoverImageDataMedium)
        .getter(kFancyLarge, &LIMedia::fancyCoverImageDataLarge)
        .getter("searchWords", &LIMedia::searchWordsValue)
        .getter("isDraggable", &LIMedia::isDraggable)
        .dependent("bestAvailableTitleDuringLoading", {"numericIdentifier", "ean", "asin", "title"})
        .dependent("isLoading", {"deepLookupFetcher"})
        .dependent("loanDueDate", {"loan"})
        .dependent("loanBorrower", {"loan"})
        .dependent(kFancySmall, {"loan", "loanDueDate"});
    // Records the key sets as flag bits on the table entries, so that filterValueForKey and
    // setValue can test a bit instead of searching a set on each access.
    applyKeyFlags(keys, baseAttributeKeys(), baseZeroIsNullKeys(), baseEmptyArrayIsNullKeys(), baseSearchKeys());
}

// --- Class set-up ----------------------------------------------------------------------------

void LIMedia::initializeClass()
{
    // The initializer of a local static runs once even when several threads arrive together.
    // Touching the tables here builds them up front rather than in the middle of a later read.
    static const bool done = [] {
        staticClassObject().table();
        baseAttributeKeys();
        baseZeroIsNullKeys();
        baseEmptyArrayIsNullKeys();
        baseSearchKeys();
        priceKeys();
        kindRegistry();
        fieldSynonyms();
        return true;
    }();
    (void)done;
}

// Registering an XML name a second time replaces the class name stored for it.
void LIMedia::registerMediaSubclass(const QString &xmlName, const QString &className)
{
    KindRegistry &r = kindRegistry();
    std::lock_guard lock(r.mutex);
    r.xmlNameToClassName.insert(xmlName, className);
}

QHash<QString, QString> LIMedia::xmlElementNameToMediaSubclassNameDictionary()
{
    KindRegistry &r = kindRegistry();
    std::lock_guard lock(r.mutex);
    // Returns a copy made under the lock, so the caller can walk it while other kinds are still
    // being registered.
    return r.xmlNameToClassName;
}

QString LIMedia::keyForSynonym(const QString &heading)
{
    if (heading.isEmpty())
        return {};
    // The heading is cleaned before the comparison, but the synonyms are compared as they stand
    // and with case. Synonyms in the resource must therefore already be in cleaned form to match.
    const QString cleaned = stringByRemovingUnneededStrings(heading);
    // The first key in the resource's order wins when two keys share a synonym.
    for (const auto &[key, synonyms] : fieldSynonyms()) {
        for (const Value &s : synonyms.array())
            if (s.isString() && s.string() == cleaned)
                return key;
    }
    return {};
}

QSet<const platform::ClassDescriptor *>
LIMedia::mediaSubclassesRepresentedInMedia(const std::vector<std::shared_ptr<LIMedia>> &media)
{
    // Classes are collected by descriptor address, so many items of one kind yield one entry. Null
    // items are skipped.
    QSet<const platform::ClassDescriptor *> out;
    for (const auto &m : media)
        if (m)
            out.insert(&m->classObject());
    return out;
}

// Amounts under these keys are indexed by their whole part only; see _refreshSearchWords.
const QSet<QString> &LIMedia::priceKeys()
{
    static const auto *keys = new QSet<QString>{"buyPrice", "currentValue", "price"};
    return *keys;
}

// --- Life cycle ------------------------------------------------------------------------------

LIMedia::LIMedia()
    : m_uuid(platform::Uuid::create()),
      m_lastLookupTime(platform::RunLoop::main().now()),
      m_creationTime(m_lastLookupTime),
      m_purchaseDate(Value::date(m_lastLookupTime))
{
}

LIMedia::~LIMedia()
{
    // Leaving the library as setLibrary(nullptr) does, without touching virtual members.
    if (m_nonretainedLibrary) {
        if (m_loan)
            m_loan->invalidateWithoutInformingMedia();
        if (LIMetadataFileQueue *q = LIMediaServices::metadataQueue())
            q->removeMetadataFile(*this);
    }
    // Results and similar items held elsewhere (a lookup, a chooser) must not keep this address.
    for (const unsigned slot : {SlotDownloadedMedia, SlotSimilarProducts}) {
        const Value &list = slotValue(slot);
        if (!list.isArray())
            continue;
        // Only children that still point to this item are cut loose. One that has since joined a
        // library, or got another parent, keeps its present link.
        for (const Value &v : list.array())
            if (const auto child = v.objectAs<LIMedia>(); child && child->m_nonretainedParentMedium == this)
                child->m_nonretainedParentMedium = nullptr;
    }
}

// --- Key-value coding ------------------------------------------------------------------------

Value LIMedia::filterValueForKey(const QString &key, const KeyEntry &entry, Value value) const
{
    // Reduces whatever counts as no value to nil. An empty string does so under every key, whereas
    // a zero, a media count of one and an empty array do so only when the entry carries the
    // matching flag.
    switch (value.type()) {
    case Value::Type::Nil:
        return value;
    case Value::Type::String:
        return value.string().isEmpty() ? Value() : value;
    case Value::Type::Bool:
    case Value::Type::Int:
    case Value::Type::Float:
    case Value::Type::Double:
        // Booleans take this path too, so a false value under a flagged key such as "used" reads
        // as nil rather than as false.
        if ((entry.flags & LIKeyZeroIsNull) && std::fabs(float(value.toDouble())) < 1e-7f)
            return {};
        if ((entry.flags & LIKeyNumberOfMedia) && integerPartIsOne(value))
            return {};
        return value;
    case Value::Type::Array:
        return ((entry.flags & LIKeyEmptyArrayIsNull) && value.array().empty()) ? Value() : value;
    default:
        return value;
    }
}

Value LIMedia::valueForUndefinedKey(const QString &key) const
{
    static const QString suffix = QStringLiteral("ForSorting");
    // Lets a key without a sorting getter still be sorted: "genreForSorting" is not declared, so
    // its last ten characters are cut off and the value of "genre" is returned. The length test
    // keeps the bare suffix from being read as an empty key.
    if (key.size() > suffix.size() && key.endsWith(suffix)) {
        const Value v = valueForKey(key.left(key.size() - suffix.size()));
        // A marker such as notApplicable is turned into nil, so sorting sees an absent value and
        // not the marker.
        return v.isMarker() ? Value() : v;
    }
    return Value::notApplicable();
}

// Unknown keys are ignored, which lets a dictionary with extra entries be applied without stopping
// at them.
void LIMedia::setValueForUndefinedKey(const Value &, const QString &) {}

Value LIMedia::nilValueForKey(const QString &key) const
{
    // This test has to come before the flag test: creationTime is also a zero-is-null key and
    // would otherwise be set to 0 instead of the present time.
    if (key == kCreationTime)
        return Value(platform::RunLoop::main().now());
    const KeyEntry *e = classObject().keyEntry(key);
    if (e && (e->flags & LIKeyZeroIsNull))
        return Value(0);
    // Mirrors the reading side, where a count of one is reported as nil. Storing nil and reading
    // it back thus gives nil again.
    if (key == kNumberOfMedia)
        return Value(1);
    return {};
}

void LIMedia::setNilValueForKey(const QString &key)
{
    const Value v = nilValueForKey(key);
    // Calls the base method directly, so this does not pass through setValue with its undo step
    // and follow-up work. A key without a default is left as it is.
    if (!v.isNil())
        Object::setValueForKey(v, key);
}

void LIMedia::takeStoredValueForKey(const Value &value, const QString &key)
{
    if (value.isNilOrNull()) {
        const KeyEntry *e = classObject().keyEntry(key);
        // Picks the scalar flag of the route that is declared, in the order storer, field, setter.
        // Only a scalar target needs a substitute, since it cannot hold nil; other targets receive
        // the nil itself further down.
        const bool scalar = e && (e->storer ? e->scalarStorer : e->fieldSet ? e->scalarField : e->scalarSetter);
        if (scalar) {
            const Value v = nilValueForKey(key);
            if (!v.isNil())
                Object::takeStoredValueForKey(v, key);
            // A scalar key without a default keeps its current content when nil is loaded.
            return;
        }
    }
    Object::takeStoredValueForKey(value, key);
}

void LIMedia::setValueForKey(const Value &value, const QString &key)
{
    setValue(value, key, true);
}

platform::UndoManager *LIMedia::libraryUndoManager() const
{
    // Looks at the item's own library only. An item that hangs on a parent gets no undo manager,
    // even if the parent is in a library.
    return m_nonretainedLibrary ? m_nonretainedLibrary->undoManager() : nullptr;
}

void LIMedia::setValue(const Value &valueIn, const QString &keyIn, bool undoEnabled)
{
    // Sizes cached for display belong to the old value. They are dropped under the key as it was
    // passed in, before a generated cover key is replaced by the plain one.
    if (m_sizesForWidthsForAttributeNames)
        m_sizesForWidthsForAttributeNames->remove(keyIn);

    // A generated cover changes only by replacing the picture.
    const QString &key = (keyIn == kFancySmall || keyIn == kFancyMedium || keyIn == kFancyLarge) ? kPlainCover : keyIn;
    const KeyEntry *entry = classObject().keyEntry(key);
    const unsigned flags = entry ? entry->flags : 0;

    // An empty array becomes nil here, ahead of the undo step, so that step and the store agree on
    // what the new value is.
    Value value = valueIn;
    if ((flags & LIKeyEmptyArrayIsNull) && value.isArray() && value.array().empty())
        value = Value();

    static const QString stateKey = QStringLiteral("state");
    // This comes before the store, while the old value is still in place, and a false result
    // abandons the write. State changes bypass it, as do callers that pass undoEnabled as false.
    if (undoEnabled && key != stateKey && !prepareToSetValue(*this, value, key, libraryUndoManager()))
        return;

    // The substitute is chosen after the undo step, which is therefore given nil. For
    // numberOfMedia a nil is then stored as 1, and for a zero-is-null key as 0.
    if (value.isNil())
        value = nilValueForKey(key);

    // The search words below are rebuilt by reading the keys again, so the store has to happen
    // first.
    Object::setValueForKey(value, key);

    // The creator key of a kind feeds the words through `creator` as well.
    if ((flags & LIKeySearch) || (!key.isEmpty() && key == classObject().creatorKey()))
        _refreshSearchWords();
    // The library hears of every completed write by this route, including keys that are neither
    // searched nor persistent.
    if (LILibraryInterface *lib = libraryOrParentsLibrary())
        lib->itemsDidChange();
    // Only attribute keys lead to a metadata write. Working data such as similarProducts or a
    // lookup fetcher does not touch the file.
    if (flags & LIKeyAttribute)
        if (LIMetadataFileQueue *q = LIMediaServices::metadataQueue())
            q->scheduleMetadataWrite(*this);
}

void LIMedia::setValuesForKeysWithDictionary(const Dictionary &values, bool undoEnabled)
{
    for (const auto &[key, value] : values) {
        // The two modes treat null differently. With undo a null clears the key, as an edit by the
        // user would; without undo a null entry is passed over and the key keeps its value.
        if (undoEnabled)
            setValueForKey(value.isNull() ? Value() : value, key);
        else if (!value.isNull())
            setValue(value, key, false);
    }
}

void LIMedia::takeStoredValuesForKeysWithDictionary(const Dictionary &values)
{
    for (const auto &[key, value] : values)
        takeStoredValueForKey(value, key);
}

Value LIMedia::sortingValueForKey(const QString &key) const
{
    // A declared sorting getter answers if there is one; otherwise valueForUndefinedKey strips the
    // suffix and gives the plain value.
    return valueForKey(key + QStringLiteral("ForSorting"));
}

const platform::KeyEntry *LIMedia::sortingKeyEntry(const platform::ClassDescriptor &cls, const QString &key)
{
    // As valueForKey and valueForUndefinedKey find it.
    const auto &table = cls.table();
    if (const platform::KeyEntry *e = table.find(key + QStringLiteral("ForSorting")))
        return e;
    // Null means that the caller has no single entry to read from. That is so when neither name is
    // declared, and also when the table stores undeclared keys, because a value might then be held
    // under the sorting name itself.
    return table.storesUndeclaredKeys ? nullptr : table.find(key);
}

bool LIMedia::sortingEntryReadsOnlyItem(const platform::KeyEntry &entry)
{
    // Without a getter the value comes straight from a field or a slot. An entry with a getter
    // qualifies only if it is listed below, so a new sorting getter stays off the threaded path
    // until it is added there.
    if (!entry.getter)
        return bool(entry.fieldGet) || entry.stored;
    // Keep these getters plain reads: the first sort of a library reads them on threads.
    static const QSet<QString> *plain =
        new QSet<QString>{QStringLiteral("titleForSorting"),  QStringLiteral("publisherForSorting"),
                          QStringLiteral("seriesForSorting"), QStringLiteral("creatorForSorting"),
                          QStringLiteral("artistForSorting"), QStringLiteral("developerForSorting"),
                          QStringLiteral("creator")};
    return plain->contains(entry.key);
}

QString LIMedia::titleForSorting() const
{
    return m_title.isEmpty() ? QString() : stringByRemovingCommonTitlePrefixWords(m_title);
}

QString LIMedia::publisherForSorting() const
{
    return m_publisher.isEmpty() ? QString() : stringByRemovingCommonTitlePrefixWords(m_publisher);
}

QString LIMedia::seriesForSorting() const
{
    const QString series = slotString(SlotSeries);
    // An item outside any series is sorted among the series by its own title. This is why setTitle
    // announces a change of series.
    if (series.isEmpty())
        return titleForSorting();
    // Zero stands for no number. The bare series name then sorts ahead of the numbered items, as
    // it is a prefix of their keys.
    if (m_numberInSeries == 0)
        return series;
    // The number is padded to three digits because the result is compared as text: number 2 gives
    // "...002" and number 10 gives "...010", which keeps them in order. Unpadded, 10 would come
    // before 2.
    return platform::format(QStringLiteral("%@%0.3d"), {Value(series), Value(m_numberInSeries)});
}

// --- Links -----------------------------------------------------------------------------------

void LIMedia::setLibrary(LILibraryInterface *library)
{
    if (library == m_nonretainedLibrary)
        return;
    // These steps run only when the item leaves for no library at all. A direct move from one
    // library to another keeps the loan and the metadata file.
    if (!library) {
        if (m_loan)
            m_loan->invalidateWithoutInformingMedia();
        if (LIMetadataFileQueue *q = LIMediaServices::metadataQueue())
            q->removeMetadataFile(*this);
    }
    m_nonretainedLibrary = library;
    // An item has a library or a parent, never both; setParentMedium clears the other side in the
    // same way.
    m_nonretainedParentMedium = nullptr;
    // The pointer must be set before this call. setPlainCoverImageData looks for a library and
    // would otherwise put the picture straight back into the holding slot.
    if (library)
        storeHeldCover();
    if (library)
        if (LIMetadataFileQueue *q = LIMediaServices::metadataQueue())
            q->scheduleMetadataWrite(*this);
}

void LIMedia::setParentMedium(LIMedia *parent)
{
    m_nonretainedParentMedium = parent;
    // The library pointer is simply cleared: the loan and metadata steps of setLibrary(nullptr)
    // are not part of this method.
    m_nonretainedLibrary = nullptr;
    if (parent)
        storeHeldCover();
}

void LIMedia::storeHeldCover()
{
    if (slotValue(SlotPlainCoverDataNotStoredUntilUsed).isNil())
        return;
    const Value data = slotValue(SlotPlainCoverDataNotStoredUntilUsed);
    // The slot is emptied before the picture is stored, because storing may fill it again. When a
    // parent has no library yet, setPlainCoverImageData holds the picture once more, and clearing
    // afterwards would lose it.
    setSlotValue(SlotPlainCoverDataNotStoredUntilUsed, Value());
    // Passes false for undo, since this completes an earlier change and is not a new edit.
    setValue(data, kPlainCover, false);
}

LILibraryInterface *LIMedia::libraryOrParentsLibrary() const
{
    if (m_nonretainedLibrary)
        return m_nonretainedLibrary;
    // Goes up one level and asks the parent for its library.
    return m_nonretainedParentMedium ? m_nonretainedParentMedium->library() : nullptr;
}

// --- Identity and copying --------------------------------------------------------------------

bool LIMedia::isEqual(const platform::Object &other) const
{
    if (this == &other)
        return true;
    // An item without a valid identifier equals nothing but itself.
    if (!m_uuid.isValid())
        return false;
    const auto *o = dynamic_cast<const LIMedia *>(&other);
    return o && other.isKindOfClass(classObject()) && o->m_uuid == m_uuid;
}

size_t LIMedia::hash() const
{
    // Follows isEqual: items that are equal by identifier must have the same hash, and those
    // without one fall back to the base hash.
    if (m_uuid.isValid())
        return qHash(identifierString());
    return Object::hash();
}

QString LIMedia::description() const
{
    return className() +
        platform::format(QStringLiteral(" (0x%x) %@ (%@) - %@ [%@]"),
                         {Value(static_cast<unsigned long long>(reinterpret_cast<quintptr>(this))), Value(m_title),
                          Value(creator()), Value(slotString(SlotAsin)), Value(identifierString())});
}

std::shared_ptr<LIMedia> LIMedia::copy() const
{
    auto made = std::dynamic_pointer_cast<LIMedia>(classObject().createInstance());
    if (!made)
        return nullptr;
    // Only attributes are carried over, so the copy keeps the identifier it was created with and
    // takes over neither the loan nor the links. Values that read as nil are left out, and the new
    // item's own defaults stand for them. Having no library yet, the copy keeps the cover in its
    // holding slot.
    Dictionary values;
    for (const QString &key : classObject().attributeKeys()) {
        const Value v = valueForKey(key);
        if (!v.isNil())
            values.set(key, v);
    }
    made->setValuesForKeysWithDictionary(values, false);
    // State 0 reads as nil through its key and so never reaches the dictionary. Setting it here
    // carries that case over as well.
    made->setState(m_state);
    return made;
}

// --- Derived keys ----------------------------------------------------------------------------

void LIMedia::setState(int state)
{
    // A hook that returns true has dealt with the change itself; neither the assignment nor the
    // notice below then happens here.
    if (LILookupHooks *h = LIMediaServices::lookupHooks())
        if (h->setState(*this, state))
            return;
    const int old = m_state;
    m_state = state;
    // The hook is told after m_state holds the new value and gets the old one as an argument.
    // Setting the same state again sends no notice. The hook is fetched anew for this call.
    if (old != state)
        if (LILookupHooks *h = LIMediaServices::lookupHooks())
            h->mediaDidChangeState(*this, old);
}

bool LIMedia::isLoading() const
{
    // State 21 counts as loading on its own, state 20 only while a fetcher is held in the slot.
    return m_state == 21 || (m_state == 20 && !slotValue(SlotDeepLookupFetcher).isNil());
}

bool LIMedia::isAtSomeStageInLookupProcess() const
{
    return m_state == -1 || m_state == 20 || m_state == 21 || m_state == 30;
}

QString LIMedia::numericIdentifier() const
{
    // Outside the lookup states the identifier reads as null although the slot still holds it. It
    // shows again if the item returns to one of those states.
    return isAtSomeStageInLookupProcess() ? slotString(SlotNumericIdentifier) : QString();
}

QString LIMedia::creator() const
{
    // This class has no creator of its own: reading gives null, and setCreator drops what it is
    // given.
    return {};
}

void LIMedia::setCreator(const QString &) {}

void LIMedia::viewOnAmazonWorksOfSingleCreator()
{
    const QString key = classObject().creatorKey();
    if (key.isEmpty())
        return;
    if (LILookupHooks *h = LIMediaServices::lookupHooks())
        h->viewWorksOfSingleCreator(*this, key, creator());
}

void LIMedia::storeCreatorText(QString &field, const QString &value)
{
    // Compares the string buffers and not the text. Assigning the very same string again is
    // skipped, while equal text in another buffer is still stored and announced. Empty strings go
    // on to the store regardless.
    if (field.isSharedWith(value) && !field.isEmpty())
        return;
    static const QString creatorKey = QStringLiteral("creator");
    // The caller passes the field that backs the creator, and the change is announced under
    // "creator", so observers of that general key learn of it whatever the field is called.
    willChangeValueForKey(creatorKey);
    field = value;
    didChangeValueForKey(creatorKey);
}

bool LIMedia::isEmpty() const
{
    auto none = [](const QString &s) { return s.isEmpty(); };
    // Looks inside the value: styled text without characters and an array without elements both
    // count as nothing.
    auto noValue = [](const Value &v) {
        if (v.isNilOrNull())
            return true;
        if (v.isStyledText())
            return !v.styledText() || v.styledText()->isEmpty();
        if (v.isArray())
            return v.array().empty();
        return v.isEmpty();
    };
    auto noSlot = [this](unsigned slot) { return slotValue(slot).isEmpty(); };
    // Tests content that would have been entered or looked up. The dates do not count, because the
    // constructor sets them on every new item, nor do flags such as used or rare.
    return none(m_title) && noSlot(SlotSeries) && m_numberInSeries == 0 && noSlot(SlotEdition) && noSlot(SlotGenre) &&
        none(m_price) && noSlot(SlotCurrentValue) && noSlot(SlotLanguage) && m_netRating < 0.1f && m_rating < 0.1f &&
        noValue(slotValue(SlotMediaDescription)) && none(m_ean) && noSlot(SlotAsin) && noSlot(SlotNumericIdentifier) &&
        none(m_publisher) && noSlot(SlotNotes) && noSlot(SlotLocation) && noSlot(SlotCondition) && noSlot(SlotOwner) &&
        noValue(slotValue(SlotDownloadedMedia));
}

QString LIMedia::bestKnownTitle() const
{
    using platform::format;
    using platform::localizedString;
    if (!m_title.isEmpty())
        return m_title;
    // The fallbacks run from the most to the least telling: creator, ASIN, EAN, then the numeric
    // identifier, which exists only during a lookup. Each is put into a phrase so that it is not
    // mistaken for a title.
    const QString who = creator();
    if (!who.isEmpty())
        return format(localizedString(QStringLiteral("created by %@")), {who});
    if (const QString asin = slotString(SlotAsin); !asin.isEmpty())
        return format(localizedString(QStringLiteral("ASIN %@")), {asin});
    if (!m_ean.isEmpty())
        return format(localizedString(QStringLiteral("EAN %@")), {m_ean});
    const QString code = numericIdentifier();
    if (!code.isEmpty())
        return format(localizedString(QStringLiteral("#%@")), {code});
    // The result is empty but not null. bestKnownTitleWithMediumType tests for it and then shows
    // the kind alone.
    return QStringLiteral("");
}

QString LIMedia::bestKnownTitleWithMediumType() const
{
    const QString kind = classObject().humanReadableSubclassName();
    const QString title = bestKnownTitle();
    if (title.isEmpty())
        return kind;
    return platform::format(platform::localizedString(QStringLiteral("%@ %@")), {kind, title});
}

QString LIMedia::_bestAvailableTitleDuringLoading() const
{
    if (!m_title.isEmpty())
        return m_title;
    // Unlike bestKnownTitle this gives the bare code without a label and does not consider the
    // creator.
    if (const QString asin = slotString(SlotAsin); !asin.isEmpty())
        return asin;
    if (!m_ean.isEmpty())
        return m_ean;
    const QString code = numericIdentifier();
    return code.isEmpty() ? QStringLiteral("") : code;
}

const QSet<QString> &LIMedia::searchWords() const
{
    // The words are built on first use. For an item without its own library the rebuild returns at
    // once, so the shared empty set is handed out instead.
    if (!m_searchWords)
        const_cast<LIMedia *>(this)->_refreshSearchWords();
    static const auto *none = new QSet<QString>;
    return m_searchWords ? *m_searchWords : *none;
}

Value LIMedia::searchWordsValue() const
{
    QStringList words(searchWords().begin(), searchWords().end());
    // A hash set has no fixed order; sorting gives callers the same array for the same words.
    words.sort();
    platform::ValueArray out;
    out.reserve(size_t(words.size()));
    for (const QString &w : words)
        out.push_back(Value(w));
    return Value(std::move(out));
}

void LIMedia::_refreshSearchWords()
{
    // Only items directly in a library are indexed; one that merely hangs on a parent has no
    // words.
    if (!m_nonretainedLibrary)
        return;
    if (!m_searchWords)
        m_searchWords = std::make_unique<QSet<QString>>();
    // The set is rebuilt from every search field, not just the one that changed, because a word
    // may come from several fields and could not be removed on account of one.
    m_searchWords->clear();
    for (const QString &key : fieldsToSearch()) {
        const Value v = valueForKey(key);
        // Markers are skipped here, so a field that does not apply to this kind adds no words.
        if (v.isEmpty() || v.isMarker())
            continue;
        QString text;
        if (v.isString())
            text = v.string();
        else if (v.isNumber())
            text = v.toString();
        else if (v.isDate())
            text = searchDateText(v.dateValue());
        else if (v.isStyledText())
            text = v.styledText() ? v.styledText()->plainText() : QString();
        else
            continue;
        if (text.isEmpty())
            continue;
        // Takes the text from the first non-space up to the first comma or point as one word:
        // "12.99" gives "12" and " $1,299.00" gives "$1". The currency sign stays in, and ".50"
        // adds nothing because the part before the point is empty.
        if (priceKeys().contains(key)) {
            qsizetype start = 0;
            while (start < text.size() && text[start].isSpace())
                ++start;
            qsizetype end = start;
            while (end < text.size() && text[end] != u',' && text[end] != u'.')
                ++end;
            if (end > start)
                m_searchWords->insert(text.mid(start, end - start));
            continue;
        }
        const QString lower = text.toLower();
        // Works on whole code points, so a letter outside the 16-bit range is not seen as two
        // separate halves. As an example, "Harry's 2nd" yields harry, s and 2nd. The words are in
        // lower case, and text compared with them must be too.
        const QList<uint> units = lower.toUcs4();
        QList<uint> word;
        // Closes the current word. Several separators in a row call it with nothing collected,
        // which is why it tests for that.
        auto flush = [&] {
            if (!word.isEmpty())
                m_searchWords->insert(
                    QString::fromUcs4(reinterpret_cast<const char32_t *>(word.constData()), word.size()));
            word.clear();
        };
        for (uint c : units) {
            if (isWordCharacter(char32_t(c)))
                word.append(c);
            else
                flush();
        }
        // The last word has no separator after it and would be lost without this call.
        flush();
    }
}

void LIMedia::setAssociatedURL(const QString &text)
{
    auto store = [this](const QString &s) { setSlotString(SlotAssociatedURL, s); };
    if (text.isEmpty()) {
        store(text);
        return;
    }
    auto readsAsURL = [](const QString &s) { return QUrl(s, QUrl::StrictMode).isValid(); };
    // Escapes characters such as spaces for the parse but leaves the ones with a meaning in a URL.
    // The percent sign is among those left alone, so text that is already escaped is not escaped
    // twice.
    const QString escaped =
        QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!#$%&'()*+,/:;=?@[]~")));
    const QUrl parsed(escaped, QUrl::StrictMode);
    QString candidate;
    if (!parsed.isValid()) {
        candidate = platform::format(QStringLiteral("http://%@.com"), {text});
    } else if (!parsed.scheme().isEmpty()) {
        // Text that has a scheme is stored as it was typed, not in the escaped form used for the
        // test.
        store(text);
        return;
    } else if (QFileInfo::exists(text)) {
        candidate = platform::format(QStringLiteral("file://%@"), {escaped});
    } else {
        QString host = text;
        if (!host.contains(u'.'))
            host = platform::format(QStringLiteral("www.%@.com"), {host});
        candidate = platform::format(QStringLiteral("http://%@"), {host});
    }
    // The completed form is used only if it parses strictly. Otherwise the text stays as entered,
    // so this slot may hold something that is not a URL, and openAssociatedURL parses it again
    // before use.
    store(readsAsURL(candidate) ? candidate : text);
}

void LIMedia::openAssociatedURL() const
{
    const QString associatedURL = slotString(SlotAssociatedURL);
    if (associatedURL.isEmpty())
        return;
    const QUrl url(associatedURL, QUrl::StrictMode);
    if (url.isValid())
        platform::Workspace::openSafely(url);
}

void LIMedia::unscheduleMetadataWrite()
{
    if (LIMetadataFileQueue *q = LIMediaServices::metadataQueue())
        q->unscheduleMetadataWrite(*this);
}

void LIMedia::setSize(const QSizeF &size, const QString &attributeName, unsigned width)
{
    // Sizes are kept per attribute and width, and the cache exists only once a size has been set.
    // setValue discards all widths of an attribute when that attribute is written.
    if (!m_sizesForWidthsForAttributeNames)
        m_sizesForWidthsForAttributeNames = std::make_unique<QHash<QString, QHash<unsigned, QSizeF>>>();
    (*m_sizesForWidthsForAttributeNames)[attributeName].insert(width, size);
}

QSizeF LIMedia::sizeForAttributeName(const QString &attributeName, unsigned width) const
{
    if (!m_sizesForWidthsForAttributeNames)
        return QSizeF(0, 0);
    // An attribute or width that was not measured gives 0 by 0, the same answer as when there is
    // no cache.
    auto it = m_sizesForWidthsForAttributeNames->constFind(attributeName);
    if (it == m_sizesForWidthsForAttributeNames->cend())
        return QSizeF(0, 0);
    return it->value(width, QSizeF(0, 0));
}

// --- Loan ------------------------------------------------------------------------------------

void LIMedia::setLoan(const std::shared_ptr<LILoan> &loan)
{
    static const QString key = QStringLiteral("loan");
    if (!prepareToSetValue(*this, Value(loan), key, libraryUndoManager()))
        return;
    willChangeValueForKey(key);
    // Holding a reference keeps the old loan alive through its invalidation and the notices, after
    // m_loan has been replaced.
    const std::shared_ptr<LILoan> old = m_loan;
    if (old)
        old->invalidateWithoutInformingMedia();
    m_loan = loan;
    didChangeValueForKey(key);
    // Runs last, as it reads m_loan and must find the new loan there.
    loanDidChange();
}

Value LIMedia::loanDueDate() const
{
    return m_loan ? m_loan->dueDate() : Value();
}

void LIMedia::setLoanDueDate(const Value &date)
{
    if (!prepareToSetValue(*this, date, QStringLiteral("loanDueDate"), libraryUndoManager()))
        return;
    // The date belongs to the loan, so without one there is nothing to set.
    if (m_loan)
        m_loan->setValueForKey(date, QStringLiteral("dueDate"));
}

std::shared_ptr<LIBorrowingUser> LIMedia::loanBorrower() const
{
    return m_loan ? m_loan->borrower() : nullptr;
}

void LIMedia::setLoanBorrower(const std::shared_ptr<LIBorrowingUser> &borrower)
{
    if (!prepareToSetValue(*this, Value(borrower), QStringLiteral("loanBorrower"), libraryUndoManager()))
        return;
    const std::shared_ptr<LILoan> loan = m_loan;  // the loan may let go of itself
    // There are three cases. No borrower ends the current loan if there is one; a new borrower
    // takes over the existing loan object; and without a loan a new one is created.
    if (!borrower) {
        if (loan)
            loan->invalidate();
    } else if (loan) {
        // The order matters: the loan is ended for the old borrower while it still refers to them,
        // then gets the new one, and is started afresh only after that.
        loan->invalidate();
        loan->setValueForKey(Value(borrower), QStringLiteral("borrower"));
        loan->reset();
    } else {
        LILoan::createLoanForMedia(*this, borrower);
    }
}

QString LIMedia::loanBorrowerRecord() const
{
    const auto b = loanBorrower();
    return b ? b->personUniqueID() : QString();
}

void LIMedia::setLoanBorrowerRecord(const QString &personUniqueID)
{
    if (!prepareToSetValue(*this, Value(personUniqueID), QStringLiteral("loanBorrowerRecord"), libraryUndoManager()))
        return;
    // An empty identifier is the way to say that nobody has the item, and it ends the loan.
    if (personUniqueID.isEmpty()) {
        setLoanBorrower(nullptr);
        return;
    }
    LILibraryInterface *lib = libraryOrParentsLibrary();
    std::shared_ptr<LIBorrowingUser> found;
    if (lib) {
        const auto borrowers = lib->borrowers();
        // Searches from the end, so the last entry wins if two borrowers carry the same
        // identifier. Null entries are skipped.
        for (auto it = borrowers.rbegin(); it != borrowers.rend(); ++it)
            if (*it && (*it)->personUniqueID() == personUniqueID) {
                found = *it;
                break;
            }
        // A person not yet among the borrowers is created and added to the library before the loan
        // refers to them.
        if (!found) {
            found = lib->makeBorrowerForPerson(personUniqueID);
            if (found)
                lib->addBorrower(found);
        }
    }
    // With no library, or if no borrower could be made, this passes null and is handled like an
    // empty identifier.
    setLoanBorrower(found);
}

void LIMedia::loanDidChange()
{
    if (LIMetadataFileQueue *q = LIMediaServices::metadataQueue())
        q->scheduleMetadataWrite(*this);
    // When a loan has just been removed m_loan is null: the metadata write is still queued, but
    // the library gets no call from here.
    if (m_loan)
        if (LILibraryInterface *lib = libraryOrParentsLibrary())
            lib->loanDidChange(*m_loan);
}

// --- Special setters -------------------------------------------------------------------------

void LIMedia::setTitle(const QString &title)
{
    static const QString series = QStringLiteral("series");
    // seriesForSorting falls back to the title for an item without a series, so observers of
    // series must hear of a new title as well.
    willChangeValueForKey(series);
    m_title = title;
    didChangeValueForKey(series);
    // An item without a picture shows a placeholder. The redraw comes after the assignment so that
    // the store meets the new title.
    if (m_imageDoesNotExist)
        if (LICoverStore *c = LIMediaServices::coverStore())
            c->redrawPlaceholderCover(*this);
}

void LIMedia::setNumberInSeries(int number)
{
    // An unchanged number sends no notice, so observers do not sort again for nothing.
    if (number == m_numberInSeries)
        return;
    static const QString series = QStringLiteral("series");
    willChangeValueForKey(series);
    m_numberInSeries = number;
    didChangeValueForKey(series);
}

void LIMedia::setAsin(const QString &asin)
{
    // The text is normalised before it is stored, and the library recomputes its ASINs afterwards
    // so that it sees the new one.
    setSlotString(SlotAsin, amazonStringForUnknownNumericIdentifierString(asin));
    if (m_nonretainedLibrary)
        m_nonretainedLibrary->recomputeASINs();
}

void LIMedia::setFormat(const QString &format)
{
    // The decision rests on the derived physical format, not on the text. Two wordings that lead
    // to the same physical format change the stored string but leave the covers alone.
    const int before = standardizedPhysicalFormat();
    _setFormat(format);
    if (standardizedPhysicalFormat() == before)
        return;
    static const QString size = QStringLiteral("realWorldSizeInInches");
    static const QString physical = QStringLiteral("standardizedPhysicalFormat");
    willChangeValueForKey(size);
    willChangeValueForKey(physical);
    // The covers are remade before the closing notices, so an observer that reacts to those finds
    // the new ones.
    if (LICoverStore *c = LIMediaServices::coverStore())
        c->regenerateFancyCovers(*this);
    didChangeValueForKey(physical);
    didChangeValueForKey(size);
}

void LIMedia::_setFormat(const QString &format)
{
    setSlotString(SlotFormat, format);
    // Resets the cached physical format. Without this the comparison in setFormat would keep
    // seeing the old result and the covers would not be remade.
    m_cachedPhysicalFormatFromFormatString = -1;
}

void LIMedia::setEan(const QString &ean)
{
    static const QString upcKey = QStringLiteral("upc");
    static const QString eanKey = QStringLiteral("ean");
    // The UPC is computed from m_ean, so both keys are announced around the one assignment.
    willChangeValueForKey(upcKey);
    willChangeValueForKey(eanKey);
    _setEan(ean);
    didChangeValueForKey(eanKey);
    didChangeValueForKey(upcKey);
}

void LIMedia::_setEan(const QString &ean)
{
    m_ean = eanStringForUnknownNumericIdentifierString(ean);
}

QString LIMedia::upc() const
{
    // Nothing is stored for the UPC; it is derived from the normalised EAN on each read.
    return shortUPCStringForUnknownNumericIdentifierString(m_ean);
}

void LIMedia::setUpc(const QString &upc)
{
    // Written under "ean" through setValue, so undo, search words and the metadata write apply to
    // the key that really holds the value.
    setValue(Value(upc), QStringLiteral("ean"), true);
}

void LIMedia::setLabel(const Value &label)
{
    // The label shares its storage with the publisher and is written by the route for stored
    // values.
    takeStoredValueForKey(label, QStringLiteral("publisher"));
}

Value LIMedia::mediaDescriptionHTML() const
{
    return {};
}

void LIMedia::setMediaDescriptionHTML(const Value &html)
{
    // A null leaves the present description in place instead of clearing it.
    if (html.isNilOrNull())
        return;
    // Raw data is parsed as it comes, while any other value is turned into text and encoded as
    // UTF-8 first. The result is kept under mediaDescription; the HTML itself is not, which is why
    // the getter above gives nil.
    const QByteArray bytes = html.isData() ? html.data() : html.toString().toUtf8();
    auto text = std::make_shared<const platform::StyledText>(platform::StyledText::fromHtml(bytes));
    setValue(Value(text), QStringLiteral("mediaDescription"), false);
}

Value LIMedia::plainCoverImageData() const
{
    // A held picture comes before the store, so an item that is not in a library yet still shows
    // its cover.
    if (const Value &held = slotValue(SlotPlainCoverDataNotStoredUntilUsed); !held.isNil())
        return held;
    if (LICoverStore *c = LIMediaServices::coverStore())
        return c->plainCoverImageData(*this);
    return {};
}

void LIMedia::setPlainCoverImageData(const Value &data)
{
    if (!libraryOrParentsLibrary()) {
        // Neither the item nor its parent has a library yet: keep the picture until one does.
        setSlotValue(SlotPlainCoverDataNotStoredUntilUsed, data.isNilOrNull() ? Value() : data);
        return;
    }
    // Clears any held picture first. plainCoverImageData prefers the slot and would go on
    // returning the old picture after the store had taken a new one.
    setSlotValue(SlotPlainCoverDataNotStoredUntilUsed, Value());
    // The store sets the flag: a picture it refuses leaves the item as it was.
    if (LICoverStore *c = LIMediaServices::coverStore())
        c->setPlainCoverImageData(*this, data.isNull() ? Value() : data);
    else
        m_imageDoesNotExist = data.isNilOrNull();
}

Value LIMedia::realWorldSizeInInches() const
{
    LICoverStore *c = LIMediaServices::coverStore();
    return c ? c->realWorldSizeInInches(*this) : Value();
}

Value LIMedia::fancyCoverImageDataSmall() const
{
    LICoverStore *c = LIMediaServices::coverStore();
    // The last argument selects the size: 0 for small, 1 for medium and 2 for large in the three
    // getters. Without a store they return nil.
    return c ? c->fancyCoverImageData(*this, 0) : Value();
}

Value LIMedia::fancyCoverImageDataMedium() const
{
    LICoverStore *c = LIMediaServices::coverStore();
    return c ? c->fancyCoverImageData(*this, 1) : Value();
}

Value LIMedia::fancyCoverImageDataLarge() const
{
    LICoverStore *c = LIMediaServices::coverStore();
    return c ? c->fancyCoverImageData(*this, 2) : Value();
}
