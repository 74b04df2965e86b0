#include "model/LIMediaXML.h"
#include "model/LIMediaXML_p.h"

#include "model/LILibraryInterface.h"
#include "model/LILibraryItemDigest.h"
#include "model/LILoan.h"
#include "model/LIMediaServices.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/StyledText.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <ctime>
#include <limits>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <malloc.h>

using platform::Dictionary;
using platform::Value;
using platform::ValueArray;

// Broken invariants name the item's source as the rest of the item code does.
#define LI_MEDIA_ASSERT(condition, text)                                         \
    do {                                                                         \
        if (!(condition))                                                        \
            ::platform::raiseInternalInconsistency("LIMedia", __LINE__, (text)); \
    } while (0)

namespace {

const QString kUuid = QStringLiteral("uuid");
const QString kNotes = QStringLiteral("notes");
const QString kMediaDescription = QStringLiteral("mediaDescription");
const QString kPlainCover = QStringLiteral("plainCoverImageData");
const QString kDownloadedMedia = QStringLiteral("downloadedMedia");
const QString kSimilarProducts = QStringLiteral("similarProducts");
const QString kReplacements = QStringLiteral("replacements");
const QString kRecommendations = QStringLiteral("recommendations");
const QString kState = QStringLiteral("state");
const QString kLastLookupTime = QStringLiteral("lastLookupTime");
const QString kPurchaseDate = QStringLiteral("purchaseDate");
const QString kEdition = QStringLiteral("edition");
const QString kFormat = QStringLiteral("format");
const QString kFeatures = QStringLiteral("features");
const QString kCountryCode = QStringLiteral("countryCode");
const QString kSpecial = QStringLiteral("special");
const QString kBorrowerName = QStringLiteral("borrowerName");
const QString kDueDate = QStringLiteral("dueDate");
const QString kItemRoot = QStringLiteral("item");

// Seconds between 1 January 1970 and 1 January 2001.
constexpr double kSecondsFrom1970To2001 = 978307200.0;

// The table is part of the file format: read from the program's own resource only, so neither a
// translation nor an added string-table folder can change what is written.
const platform::StringTable &xmlNamesTable()
{
    static const auto *table = [] {
        auto *t = new platform::StringTable;
        QFile file(QStringLiteral(":/strings/xmlAttributeNamesForMediaKeys.strings"));
        if (file.open(QIODevice::ReadOnly))
            *t = platform::StringTable::parse(file.readAll());
        return t;
    }();
    return *table;
}

// The persistent attribute keys of one kind with their XML names, in the kinds' key order, and
// the way back from an XML name (as pugixml holds it) to the keys written under it.
struct ClassXMLNames {
    struct Attribute {
        QString key;
        QString xmlName;
        QByteArray utf8Name;
        const platform::KeyEntry *entry = nullptr;  // the key's entry in the kind's table
    };
    std::vector<Attribute> attributes;
    // First key index of each name; further keys of the same name follow through sameName.
    std::unordered_map<std::string_view, size_t> firstIndex;
    std::vector<size_t> sameName;
    bool hasFeatures = false;

    static constexpr size_t None = size_t(-1);
};

const ClassXMLNames &xmlNamesOfClass(const LIMediaClass &classObject)
{
    static auto *mutex = new std::mutex;
    static auto *cache = new std::unordered_map<const LIMediaClass *, std::unique_ptr<const ClassXMLNames>>;
    std::lock_guard lock(*mutex);
    std::unique_ptr<const ClassXMLNames> &slot = (*cache)[&classObject];
    if (!slot) {
        auto names = std::make_unique<ClassXMLNames>();
        const QStringList &keys = classObject.attributeKeys();
        names->hasFeatures = keys.contains(QStringLiteral("features"));
        for (const QString &key : keys) {
            if (!LIMediaXML::shouldWriteAsXMLAttribute(key))
                continue;
            const QString xmlName = LIMediaXML::xmlAttributeNameForKey(key);
            names->attributes.push_back({key, xmlName, xmlName.toUtf8(), classObject.keyEntry(key)});
        }
        // Views into the entries' bytes: the vector is complete and never changes again.
        names->sameName.assign(names->attributes.size(), ClassXMLNames::None);
        for (size_t i = names->attributes.size(); i-- > 0;) {
            const QByteArray &name = names->attributes[i].utf8Name;
            auto [it, inserted] =
                names->firstIndex.try_emplace(std::string_view(name.constData(), size_t(name.size())), i);
            if (!inserted) {
                names->sameName[i] = it->second;
                it->second = i;
            }
        }
        slot = std::move(names);
    }
    return *slot;
}

struct Hooks {
    std::mutex mutex;
    std::function<void(LIMedia &)> cancelAllLookups;
    std::function<bool(const LIMedia &)> metadataFileIsMissing;
};

Hooks &hooks()
{
    static auto *h = new Hooks;
    return *h;
}

std::function<void(LIMedia &)> cancelAllLookupsHandler()
{
    std::lock_guard lock(hooks().mutex);
    return hooks().cancelAllLookups;
}

std::function<bool(const LIMedia &)> metadataFileIsMissingHandler()
{
    std::lock_guard lock(hooks().mutex);
    return hooks().metadataFileIsMissing;
}

// Reaches the protected link of an item to its library (no metadata file, no cover hand-over):
// the element's item is filled before it joins anything.
bool isCalendarDateKey(const QString &key)
{
    return key == QLatin1String("purchaseDate") || key == QLatin1String("publishDate") ||
        key == QLatin1String("theatricalDate");
}

// "%d-%m-%Y" of the local calendar day into text (11 bytes or more); answers its length, 0
// when the day cannot be written.
// The C library's time zone state is shared by the whole process; the conversions of the
// threads that read and write a library file take turns.
std::mutex &localTimeMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

int dateChars(double secondsSince2001, char *text)
{
    if (!std::isfinite(secondsSince2001))
        return 0;
    // localtime_r rather than QDateTime: Qt re-reads the zone for every conversion, and a save
    // writes several dates per item. The zone is read when the process starts.
    const double unixSeconds = std::floor(std::llround((secondsSince2001 + kSecondsFrom1970To2001) * 1000.0) / 1000.0);
    if (std::fabs(unixSeconds) > 1e15)
        return 0;
    const time_t secs = time_t(unixSeconds);
    struct tm local {};
    {
        std::lock_guard lock(localTimeMutex());
        if (!localtime_r(&secs, &local))
            return 0;
    }
    const int year = local.tm_year + 1900;
    if (year < 1 || year > 9999)
        return 0;
    // "%02d-%02d-%04d" by hand: printf was a good part of a date's cost, and an item has several.
    // localtime_r answers a day of 1..31 and a month of 0..11; the year has four digits here.
    auto two = [](char *at, int v) {
        at[0] = char('0' + v / 10 % 10);
        at[1] = char('0' + v % 10);
    };
    two(text, local.tm_mday);
    text[2] = '-';
    two(text + 3, local.tm_mon + 1);
    text[5] = '-';
    two(text + 6, year / 100);
    two(text + 8, year % 100);
    text[10] = '\0';
    return 10;
}

QString dateText(double secondsSince2001)
{
    char text[48];
    const int length = dateChars(secondsSince2001, text);
    return length ? QString::fromLatin1(text, length) : QString();
}

// Local midnight of a "%d-%m-%Y" day; nothing when the text is not such a day.
std::optional<Value> parseDate(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,2})-(\\d{1,2})-(\\d{1,4})\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!d.isValid())
        return std::nullopt;
    std::lock_guard lock(localTimeMutex());
    const QDateTime t = d.startOfDay();
    if (!t.isValid())
        return std::nullopt;
    return Value::date(double(t.toMSecsSinceEpoch()) / 1000.0 - kSecondsFrom1970To2001);
}

// A number in the C locale, read by the kind of the field it goes to, so the two times keep their
// double precision. Nothing when the text holds no number.
// The plain decimal form the writer makes ("-12", "3.25"), read without the locale machinery;
// nothing for any other text. Both this and the locale's reading round correctly, so they agree.
template <typename Char>
std::optional<double> plainDecimalOf(const Char *text, qsizetype n)
{
    if (n == 0 || n > 64)
        return std::nullopt;
    char buffer[64];
    qsizetype i = 0;
    bool digits = false, point = false, digitsAfterPoint = false;
    for (; i < n; ++i) {
        const auto c = char16_t(text[i]);
        if (c >= u'0' && c <= u'9') {
            digits = true;
            digitsAfterPoint = point;
        } else if (c == u'.' && digits && !point) {
            point = true;
        } else if (!(c == u'-' && i == 0)) {
            return std::nullopt;
        }
        buffer[i] = char(c);
    }
    if (!digits || (point && !digitsAfterPoint))
        return std::nullopt;
    double d = 0;
    const auto [end, error] = std::from_chars(buffer, buffer + n, d);
    if (error != std::errc() || end != buffer + n)
        return std::nullopt;
    return d;
}

std::optional<double> plainDecimal(const QString &text)
{
    return plainDecimalOf(text.utf16(), text.size());
}

// The same of the bytes of an attribute value as the file holds it (the plain form holds no
// reference, so the bytes are the value).
std::optional<double> plainDecimal(std::string_view bytes)
{
    return plainDecimalOf(reinterpret_cast<const unsigned char *>(bytes.data()), qsizetype(bytes.size()));
}

// A number read by the kind of the field it goes to; nothing when it does not fit.
std::optional<Value> numberOfType(double d, Value::Type type)
{
    if (!std::isfinite(d))
        return std::nullopt;
    switch (type) {
    case Value::Type::Bool:
        return Value(d != 0.0);
    case Value::Type::Int: {
        constexpr double lo = double(std::numeric_limits<int>::min());
        constexpr double hi = double(std::numeric_limits<int>::max());
        return Value(int(std::trunc(std::clamp(d, lo, hi))));
    }
    case Value::Type::Float: {
        const float f = float(d);
        if (!std::isfinite(f))
            return std::nullopt;
        return Value(f);
    }
    default:
        return Value(d);
    }
}

std::optional<Value> parseNumber(const QString &text, Value::Type type)
{
    double d = 0;
    if (const std::optional<double> plain = plainDecimal(text)) {
        d = *plain;
    } else {
        bool ok = false;
        d = QLocale::c().toDouble(text.trimmed(), &ok);
        if (!ok)
            return std::nullopt;
    }
    return numberOfType(d, type);
}

// What reading the elements of one file or snapshot shares: the kinds, the hooks, and the dates
// already read (a library holds few distinct days, and each reading asks the time zone).
struct ReadContext {
    QHash<QString, QString> kinds = LIMedia::xmlElementNameToMediaSubclassNameDictionary();
    std::function<void(LIMedia &)> cancelAllLookups = cancelAllLookupsHandler();
    std::function<bool(const LIMedia &)> metadataFileIsMissing = metadataFileIsMissingHandler();
    QHash<QString, std::optional<Value>> dates;
    std::unordered_map<const LIMediaClass *, const ClassXMLNames *> names;
    // Set while the element being read is that of an item just made (so its stored values have
    // the types a new item's have).
    bool readingNewItem = false;
    // The type of every attribute key of a new item of the class, in the order of its names.
    std::unordered_map<const LIMediaClass *, std::vector<Value::Type>> newItemTypes;

    const ClassXMLNames &namesOf(const LIMediaClass &classObject)
    {
        const ClassXMLNames *&slot = names[&classObject];
        if (!slot)
            slot = &xmlNamesOfClass(classObject);
        return *slot;
    }

    std::optional<Value> date(const QString &text)
    {
        auto it = dates.constFind(text);
        if (it == dates.constEnd())
            it = dates.insert(text, parseDate(text));
        return *it;
    }
};

// The value an attribute's text stands for, by the type the key holds now.
std::optional<Value> valueForAttributeText(const LIMedia &media, const QString &text, const QString &key,
                                           ReadContext &context)
{
    const Value current = media.storedValueForKey(key);
    if (current.isDate() || isCalendarDateKey(key))
        return context.date(text);
    if (current.isNumber())
        return parseNumber(text, current.type());
    if (current.isNil() || current.isNull() || current.isString())
        return Value(text);
    throw platform::Exception(
        QStringLiteral("Error reading library"),
        platform::format(QStringLiteral("Trying to set the value %@ for %@, which isn't of a recognized type"),
                         {Value(text), Value(key)}));
}

// The types of the attribute keys of a new item of the class: what valueForAttributeText probes
// on every value, asked once of one new item (with the two values every read item starts from).
const std::vector<Value::Type> &newItemTypesOf(const LIMedia &media, const ClassXMLNames &names, ReadContext &context)
{
    std::vector<Value::Type> &types = context.newItemTypes[&media.classObject()];
    if (types.size() == names.attributes.size())
        return types;
    auto prototype = std::dynamic_pointer_cast<LIMedia>(media.classObject().createInstance());
    types.clear();
    for (const ClassXMLNames::Attribute &attribute : names.attributes) {
        const Value current = prototype ? prototype->storedValueForKey(attribute.key) : Value();
        types.push_back(current.type());
    }
    return types;
}

// valueForAttributeText for a key whose stored value has the given type.
std::optional<Value> valueForAttributeTextOfType(const LIMedia &media, Value::Type type, const QString &text,
                                                 const QString &key, ReadContext &context)
{
    if (type == Value::Type::Date || isCalendarDateKey(key))
        return context.date(text);
    switch (type) {
    case Value::Type::Bool:
    case Value::Type::Int:
    case Value::Type::Float:
    case Value::Type::Double:
        return parseNumber(text, type);
    case Value::Type::Nil:
    case Value::Type::Null:
    case Value::Type::String:
        return Value(text);
    default:
        return valueForAttributeText(media, text, key, context);  // raises as it does
    }
}

std::vector<std::shared_ptr<LIMedia>> itemsOfKey(const LIMedia &media, const QString &key)
{
    std::vector<std::shared_ptr<LIMedia>> out;
    for (const Value &v : media.valueForKey(key).array())
        if (auto m = v.objectAs<LIMedia>())
            out.push_back(std::move(m));
    return out;
}

ValueArray valueArray(const std::vector<std::shared_ptr<LIMedia>> &items)
{
    ValueArray out;
    out.reserve(items.size());
    for (const auto &m : items)
        out.push_back(Value(m));
    return out;
}

// The description as styled text (a plain string is taken as unstyled text).
std::optional<platform::StyledText> descriptionOf(const LIMedia &media)
{
    const Value v = media.valueForKey(kMediaDescription);
    if (v.isStyledText() && v.styledText())
        return *v.styledText();
    if (v.isString())
        return platform::StyledText(v.string());
    return std::nullopt;
}

// takeStoredValueForKey of a value read from a file, with the key's entry found once per kind:
// a value that is not nil goes to the entry's storer, else its field, as the key-value coding
// would send it.
void storeReadValue(LIMedia &media, const Value &value, const ClassXMLNames::Attribute &attribute)
{
    if (const platform::KeyEntry *e = attribute.entry; e && !value.isNilOrNull()) {
        if (e->storer)
            return e->storer(media, value);
        if (e->fieldSet)
            return e->fieldSet(media, value);
    }
    media.takeStoredValueForKey(value, attribute.key);
}

// Stores from the file, sets through the central setter (undo off) from a snapshot.
void applyValue(LIMedia &media, const Value &value, const QString &key, bool isLoadingFromFile)
{
    if (isLoadingFromFile)
        media.takeStoredValueForKey(value, key);
    else
        media.setValue(value, key, false);
}

VQXMLTree firstElementNamed(const VQXMLTree &tree, const QString &name)
{
    return tree.firstChildTagWithName(name, VQXMLNodeTypeElement);
}

void writeChildItems(const LIMedia &media, XMLTreeBuilder &builder, int reason, const QString &key,
                     const char *parentAssertion)
{
    const QString childName =
        LIMediaXML::xmlAttributeNameForKey(key == kDownloadedMedia ? kReplacements : kRecommendations);
    builder.addElementNamed(childName, {}, false);
    for (const auto &child : itemsOfKey(media, key)) {
        LI_MEDIA_ASSERT(child->library() == nullptr, QStringLiteral("corrupt data during write"));
        LI_MEDIA_ASSERT(child->parentMedium() == &media,
                        platform::format(QString::fromLatin1(parentAssertion), {Value(media.description())}));
        LIMediaXML::writeXMLTreeWithBuilder(*child, builder, reason);
    }
    builder.addReturn();
    builder.closeLastOpenElement();
}

}  // namespace

// --- Names and values ------------------------------------------------------------------------

QString LIMediaXML::xmlAttributeNameForKey(const QString &key)
{
    return xmlNamesTable().value(key);
}

bool LIMediaXML::shouldWriteAsXMLAttribute(const QString &key)
{
    return key != kNotes && key != kMediaDescription && key != kPlainCover;
}

QString LIMediaXML::xmlStringValueForValue(const Value &value, const QString &key)
{
    Q_UNUSED(key);
    switch (value.type()) {
    case Value::Type::String:
        return XMLTreeBuilder::escapedString(value.string());
    case Value::Type::Date:
        return dateText(value.dateValue());
    case Value::Type::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Value::Type::Int:
        return QString::number(value.toInt64());
    case Value::Type::Float:
        return platform::numberText(float(value.toDouble()));
    case Value::Type::Double:
        return platform::numberText(value.toDouble());
    default:
        return QStringLiteral("");
    }
}

QString LIMediaXML::xmlStringValueForKey(const LIMedia &media, const QString &key)
{
    return xmlStringValueForValue(media.valueForKey(key), key);
}

Dictionary LIMediaXML::attributeDictionary(const LIMedia &media)
{
    Dictionary out;
    out.set(kUuid, Value(XMLTreeBuilder::escapedString(media.identifierString())));
    for (const QString &key : media.classObject().attributeKeys()) {
        if (!shouldWriteAsXMLAttribute(key))
            continue;
        const QString text = xmlStringValueForKey(media, key);
        if (!text.isEmpty())
            out.set(xmlAttributeNameForKey(key), Value(text));
    }
    return out;
}

// --- Writing ---------------------------------------------------------------------------------

VQXMLTree LIMediaXML::writeXMLTreeWithBuilder(const LIMedia &media, XMLTreeBuilder &builder, int reason)
{
    const QString elementName = media.classObject().mediaSubclassXMLName();
    LI_MEDIA_ASSERT(!elementName.isEmpty(), QStringLiteral("corrupt data during write"));

    Dictionary attributes = attributeDictionary(media);
    if (reason == LIMediaXMLReasonMetadataFile) {
        if (const std::shared_ptr<LILoan> loan = media.loan()) {
            if (const auto borrower = loan->borrower()) {
                // The borrower's display name, when its class has one.
                if (borrower->classObject().keyEntry(QStringLiteral("name"))) {
                    const QString name = borrower->valueForKey(QStringLiteral("name")).toString();
                    if (!name.isEmpty())
                        attributes.set(kBorrowerName, Value(XMLTreeBuilder::escapedString(name)));
                }
            }
            const Value due = loan->dueDate();
            if (due.isDate() || due.isNumber())
                attributes.set(kDueDate,
                               Value(XMLTreeBuilder::escapedString(
                                   platform::numberText(due.isDate() ? due.dateValue() : due.toDouble()))));
        }
    }

    const VQXMLTreeRef element = builder.addElementNamed(elementName, attributes, false);
    const bool snapshot = reason == LIMediaXMLReasonUndoSnapshot;

    if (snapshot || !itemsOfKey(media, kDownloadedMedia).empty())
        writeChildItems(media, builder, reason, kDownloadedMedia,
                        "corrupt data during write [downloadedMedium parentMedium] %@");
    if (snapshot || (reason == LIMediaXMLReasonLibraryFile && !itemsOfKey(media, kSimilarProducts).empty()))
        writeChildItems(media, builder, reason, kSimilarProducts,
                        "corrupt data during write [similarMedium parentMedium] %@");

    const std::optional<platform::StyledText> description = descriptionOf(media);
    const bool hasDescription = description && !description->isEmptyWithoutParsing();
    if (snapshot || (hasDescription && !media.parentMedium())) {
        const VQXMLTreeRef node = builder.addElementNamed(xmlAttributeNameForKey(kMediaDescription), {}, false);
        if (hasDescription)
            builder.addText(XMLTreeBuilder::escapedString(QString::fromUtf8(description->toRtf())), node);
        builder.closeLastOpenElement();
    }

    const QString notes = media.valueForKey(kNotes).toString();
    if (snapshot || !notes.isEmpty()) {
        const VQXMLTreeRef node = builder.addElementNamed(xmlAttributeNameForKey(kNotes), {}, false);
        if (!notes.isEmpty())
            builder.addText(XMLTreeBuilder::escapedString(notes), node);
        builder.closeLastOpenElement();
    }

    builder.addReturn();
    builder.closeLastOpenElement();
    return VQXMLTree(element);
}

// --- Reading ---------------------------------------------------------------------------------

namespace {

// The XML names of the child elements an item element may hold.
struct ChildElementNames {
    QByteArray replacements = LIMediaXML::xmlAttributeNameForKey(kReplacements).toUtf8();
    QByteArray recommendations = LIMediaXML::xmlAttributeNameForKey(kRecommendations).toUtf8();
    QByteArray notes = LIMediaXML::xmlAttributeNameForKey(kNotes).toUtf8();
    QByteArray description = LIMediaXML::xmlAttributeNameForKey(kMediaDescription).toUtf8();
};

const ChildElementNames &childElementNames()
{
    static const auto *names = new ChildElementNames;
    return *names;
}

// The first child element of each name an item reads, in one pass over the children.
struct ItemChildElements {
    VQXMLTree replacements, recommendations, notes, description;

    explicit ItemChildElements(const VQXMLTreeRef &element)
    {
        const ChildElementNames &names = childElementNames();
        for (pugi::xml_node child = element.node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const char *name = child.name();
            for (auto [wanted, slot] :
                 {std::pair{&names.replacements, &replacements}, std::pair{&names.recommendations, &recommendations},
                  std::pair{&names.notes, &notes}, std::pair{&names.description, &description}}) {
                if (slot->isNull() && std::strcmp(name, wanted->constData()) == 0)
                    *slot = VQXMLTree(VQXMLTreeRef{element.document, child});
            }
        }
    }
};

// The element text as RTF bytes, held at their size (the description keeps them until shown).
QByteArray rtfBytes(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.squeeze();
    return bytes;
}

// The element's text as UTF-8 when it is one text whose references are all of the writer's forms
// for characters of the basic plane (the five entities, "&#x" and four digits), as a saved
// description is: what unescapedContainedText gives, without the round trip through UTF-16.
// Nothing for any other element, which takes that round trip.
std::optional<QByteArray> plainTextBytes(const VQXMLTree &element)
{
    const pugi::xml_node node = element.xmlTreeRef().node;
    const pugi::xml_node textNode = node.first_child();
    if (!textNode || textNode.type() != pugi::node_pcdata || textNode.next_sibling())
        return std::nullopt;
    const QByteArrayView text(textNode.value());
    if (!text.isValidUtf8())
        return std::nullopt;
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    static const std::pair<QByteArrayView, char> entities[] = {{"amp;", '&'},
                                                               {"lt;", '<'},
                                                               {"gt;", '>'},
                                                               {"quot;", '"'},
                                                               {"apos;", '\''}};
    QByteArray out;
    out.reserve(text.size());
    qsizetype pos = 0;
    for (qsizetype amp = text.indexOf('&'); amp >= 0; amp = text.indexOf('&', pos)) {
        out.append(text.sliced(pos, amp - pos));
        const QByteArrayView rest = text.sliced(amp + 1);
        pos = -1;
        for (const auto &[name, c] : entities) {
            if (rest.startsWith(name)) {
                out.append(c);
                pos = amp + 1 + name.size();
                break;
            }
        }
        if (pos < 0) {
            if (rest.size() < 7 || rest[0] != '#' || rest[1] != 'x' || rest[6] != ';')
                return std::nullopt;
            int unit = 0;
            for (int k = 2; k < 6; ++k) {
                const int d = digit(rest[k]);
                if (d < 0)
                    return std::nullopt;
                unit = unit * 16 + d;
            }
            if (unit >= 0xd800 && unit <= 0xdfff)
                return std::nullopt;  // a half of a pair: the round trip joins or drops it
            if (unit < 0x80) {
                out.append(char(unit));
            } else if (unit < 0x800) {
                out.append(char(0xc0 | (unit >> 6)));
                out.append(char(0x80 | (unit & 0x3f)));
            } else {
                out.append(char(0xe0 | (unit >> 12)));
                out.append(char(0x80 | ((unit >> 6) & 0x3f)));
                out.append(char(0x80 | (unit & 0x3f)));
            }
            pos = amp + 8;
        }
    }
    out.append(text.sliced(pos));
    return out;
}

void loadElement(LIMedia &media, const VQXMLTree &xmlTree, bool isLoadingFromFile, int fileVersion,
                 ReadContext &context);

// What a new item holds before its element is read. The purchase date a new item takes is
// today's: an element without one has none (the user cleared it), and must not gain the day
// it is read.
void startFromElement(LIMedia &item)
{
    item.takeStoredValueForKey(Value(0), kState);
    item.takeStoredValueForKey(Value(0.0), kLastLookupTime);
    item.takeStoredValueForKey(Value(), kPurchaseDate);
}

// A new item of the class, holding its values of the element; the hooks of the context run
// (none in a worker's context: the caller runs them on the main thread afterwards).
std::shared_ptr<LIMedia> makeItemOfClass(const platform::ClassDescriptor *cls, LILibraryInterface *library,
                                         const VQXMLTree &xmlTree, LIMedia *parentMedium, int fileVersion,
                                         ReadContext &context)
{
    auto item = cls ? std::dynamic_pointer_cast<LIMedia>(cls->createInstance()) : nullptr;
    if (!item)
        return nullptr;

    startFromElement(*item);
    if (parentMedium)
        item->setParentMedium(parentMedium);
    else
        item->linkLibraryWithoutJoining(library);

    context.readingNewItem = true;
    loadElement(*item, xmlTree, true, fileVersion, context);

    if (library && !parentMedium)
        if (context.metadataFileIsMissing && context.metadataFileIsMissing(*item))
            if (LIMetadataFileQueue *q = LIMediaServices::metadataQueue())
                q->scheduleMetadataWrite(*item);
    return item;
}

std::shared_ptr<LIMedia> makeItem(const QString &className, LILibraryInterface *library, const VQXMLTree &xmlTree,
                                  LIMedia *parentMedium, int fileVersion, ReadContext &context)
{
    if (className.isEmpty())
        return nullptr;
    return makeItemOfClass(platform::ClassDescriptor::named(className), library, xmlTree, parentMedium, fileVersion,
                           context);
}

std::atomic<int> &threadSetting()
{
    static std::atomic<int> threads{0};
    return threads;
}

// Below this many items a library file is not worth the threads.
constexpr size_t kParallelMinimum = 1024;

// What one worker made of its contiguous run of item elements.
struct LoadRun {
    size_t begin = 0, end = 0;
    std::vector<std::shared_ptr<LIMedia>> items;
    std::exception_ptr error;
    std::shared_ptr<LIMedia> failed;  // the item whose reading raised, dropped on the main thread
};

// The hooks a worker leaves out, run on the main thread in the order the single-threaded reading
// runs them: the item's lookups cancelled, then those of its results and similar items, then the
// item's metadata file queued when it is missing.
void runDeferredHooks(LIMedia &item, ReadContext &context)
{
    if (context.cancelAllLookups) {
        context.cancelAllLookups(item);
        if (item.parentMedium() == nullptr) {
            for (const QString &key : {kDownloadedMedia, kSimilarProducts}) {
                const Value list = item.storedValueForKey(key);
                if (!list.isArray())
                    continue;
                for (const Value &v : list.array())
                    if (auto child = v.objectAs<LIMedia>())
                        context.cancelAllLookups(*child);
            }
        }
    }
    if (context.metadataFileIsMissing && context.metadataFileIsMissing(item))
        if (LIMetadataFileQueue *q = LIMediaServices::metadataQueue())
            q->scheduleMetadataWrite(item);
}

// What a worker reads with: the hooks are left to the main thread.
ReadContext workerContext()
{
    ReadContext context;
    context.cancelAllLookups = nullptr;
    context.metadataFileIsMissing = nullptr;
    return context;
}

// An item of the class made on a worker from its element, linked to the library without joining
// it. item is set as soon as it exists, so that a raise leaves it to the caller.
std::shared_ptr<LIMedia> makeWorkerItem(const platform::ClassDescriptor *cls, const VQXMLTreeRef &element,
                                        LILibraryInterface *library, int fileVersion, ReadContext &context,
                                        std::shared_ptr<LIMedia> *made = nullptr)
{
    auto item = cls ? std::dynamic_pointer_cast<LIMedia>(cls->createInstance()) : nullptr;
    if (!item)
        return nullptr;
    if (made)
        *made = item;
    startFromElement(*item);
    item->linkLibraryWithoutJoining(library);
    context.readingNewItem = true;
    loadElement(*item, VQXMLTree(element), true, fileVersion, context);
    return item;
}

// The items of a library file's `items` element, made on several threads: the items are
// independent, and the pugixml tree is only read. Everything that reaches other objects runs on
// the main thread afterwards, in file order. A raise stops the reading where the single-threaded
// reading stops: the items before the element that raised are kept, the rest are dropped
// without touching the library.
using ItemElement = std::pair<const platform::ClassDescriptor *, pugi::xml_node>;

void loadLibraryItemsInParallel(const VQXMLTreeRef &ref, const ItemElement *elements, size_t n,
                                std::vector<std::shared_ptr<LIMedia>> &array, LILibraryInterface *library,
                                int fileVersion, ReadContext &context, int threads)
{
    std::vector<LoadRun> runs(static_cast<size_t>(threads));
    for (size_t i = 0; i < runs.size(); ++i) {
        runs[i].begin = n * i / runs.size();
        runs[i].end = n * (i + 1) / runs.size();
    }
    auto work = [&](LoadRun &run) {
        ReadContext local = workerContext();
        for (size_t i = run.begin; i < run.end; ++i) {
            std::shared_ptr<LIMedia> item;
            try {
                item = makeWorkerItem(elements[i].first, VQXMLTreeRef{ref.document, elements[i].second}, library,
                                      fileVersion, local, &item);
                if (!item)
                    continue;
            } catch (...) {
                run.error = std::current_exception();
                run.failed = std::move(item);
                return;
            }
            run.items.push_back(std::move(item));
        }
    };
    {
        // A thread that cannot be started leaves its runs to this one.
        std::vector<std::thread> workers;
        size_t started = 1;
        try {
            for (; started < runs.size(); ++started)
                workers.emplace_back(work, std::ref(runs[started]));
        } catch (const std::system_error &) {
        }
        work(runs[0]);
        for (size_t i = started; i < runs.size(); ++i)
            work(runs[i]);
        for (std::thread &t : workers)
            t.join();
    }
    array.reserve(array.size() + n);
    std::exception_ptr error;
    for (LoadRun &run : runs) {
        if (error) {
            // Read past the element that raised: never part of the library.
            for (const auto &item : run.items)
                item->linkLibraryWithoutJoining(nullptr);
            if (run.failed)
                run.failed->linkLibraryWithoutJoining(nullptr);
            continue;
        }
        for (auto &item : run.items) {
            runDeferredHooks(*item, context);
            array.push_back(std::move(item));
        }
        if (run.error) {
            error = run.error;
            if (run.failed && context.cancelAllLookups)
                context.cancelAllLookups(*run.failed);
            run.failed.reset();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

// Items per batch of a library file's reading: what a batch read is let go before the next.
constexpr size_t kLoadBatch = 4096;

// A library file's items, read in batches (each on several threads when it pays). After each
// batch the elements read leave the tree, so its memory is freed as the items are made, and
// release is told the byte range of the parsed buffer that nothing reads again.
void loadLibraryItems(const VQXMLTreeRef &ref, std::vector<std::shared_ptr<LIMedia>> &array,
                      LILibraryInterface *library, int fileVersion, ReadContext &context,
                      const LIMediaXMLPrivate::ReleaseRange &release)
{
    std::vector<ItemElement> elements;
    QHash<QString, const platform::ClassDescriptor *> classes;
    for (pugi::xml_node child = ref.node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const auto kind = context.kinds.constFind(QString::fromUtf8(child.name()));
        if (kind == context.kinds.constEnd() || kind->isEmpty())
            continue;
        auto cls = classes.constFind(*kind);
        if (cls == classes.constEnd())
            cls = classes.insert(*kind, platform::ClassDescriptor::named(*kind));
        elements.emplace_back(*cls, child);
    }
    const int threads = LIMediaXMLPrivate::libraryFileThreads(elements.size());
    array.reserve(array.size() + elements.size());
    const std::ptrdiff_t firstOffset = elements.empty() ? -1 : elements.front().second.offset_debug();
    pugi::xml_node parent = ref.node;
    for (size_t start = 0; start < elements.size(); start += kLoadBatch) {
        const size_t count = std::min(kLoadBatch, elements.size() - start);
        if (threads > 1) {
            loadLibraryItemsInParallel(ref, elements.data() + start, count, array, library, fileVersion, context,
                                       threads);
        } else {
            for (size_t i = start; i < start + count; ++i) {
                if (auto item = makeItemOfClass(elements[i].first, library,
                                                VQXMLTree(VQXMLTreeRef{ref.document, elements[i].second}), nullptr,
                                                fileVersion, context))
                    array.push_back(std::move(item));
            }
        }
        if (!release)
            continue;
        const pugi::xml_node next = start + count < elements.size() ? elements[start + count].second : pugi::xml_node();
        for (pugi::xml_node child = parent.first_child(); child && child != next;) {
            const pugi::xml_node following = child.next_sibling();
            parent.remove_child(child);
            child = following;
        }
        const pugi::xml_node after = next ? next : parent.next_sibling();
        if (after)
            release(firstOffset, after.offset_debug());
    }
}

void loadChildItems(const VQXMLTree &tree, std::vector<std::shared_ptr<LIMedia>> &array, LILibraryInterface *library,
                    LIMedia *parentMedium, int fileVersion, ReadContext &context,
                    const LIMediaXMLPrivate::ReleaseRange &release = {})
{
    const VQXMLTreeRef &ref = tree.xmlTreeRef();
    if (ref.isNull())
        return;
    // A library file of the current version, read while undo neither undoes nor redoes (an item
    // loaded then registers its snapshot first), is read in batches, on several threads.
    const platform::UndoManager *undo = library ? library->undoManager() : nullptr;
    if (library && !parentMedium && fileVersion == LILibraryFileVersionCurrent &&
        !(undo && (undo->isUndoing() || undo->isRedoing()))) {
        loadLibraryItems(ref, array, library, fileVersion, context, release);
        return;
    }
    for (pugi::xml_node child = ref.node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const auto kind = context.kinds.constFind(QString::fromUtf8(child.name()));
        if (kind == context.kinds.constEnd())
            continue;
        if (parentMedium)
            LI_MEDIA_ASSERT(library == nullptr, QStringLiteral("Parent medium non-nil, but library non-nil too!"));
        else
            LI_MEDIA_ASSERT(library != nullptr, QStringLiteral("No parent medium, but no library either!"));
        if (auto item = makeItem(*kind, library, VQXMLTree(VQXMLTreeRef{ref.document, child}), parentMedium,
                                 fileVersion, context))
            array.push_back(std::move(item));
    }
}

void loadElement(LIMedia &media, const VQXMLTree &xmlTree, bool isLoadingFromFile, int fileVersion,
                 ReadContext &context)
{
    if (context.cancelAllLookups)
        context.cancelAllLookups(media);

    if (LILibraryInterface *library = media.library())
        if (platform::UndoManager *undo = library->undoManager(); undo && (undo->isUndoing() || undo->isRedoing()))
            LIMediaXML::addCurrentXMLTreeToUndoManager(media, undo);

    if (xmlTree.typeCode() != VQXMLNodeTypeElement)
        return;
    const pugi::xml_node element = xmlTree.xmlTreeRef().node;

    // One pass over the attributes, each name matched to its keys through the kind's table; of
    // attributes that repeat a name the last counts.
    const ClassXMLNames &names = context.namesOf(media.classObject());
    std::vector<const char *> rawValues(names.attributes.size(), nullptr);
    const char *uuidValue = nullptr;
    const char *specialValue = nullptr;
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name(a.name());
        if (name == "uuid")
            uuidValue = a.value();
        else if (name == "special")
            specialValue = a.value();
        const auto it = names.firstIndex.find(name);
        if (it == names.firstIndex.end())
            continue;
        for (size_t i = it->second; i != ClassXMLNames::None; i = names.sameName[i])
            rawValues[i] = a.value();
    }

    if (uuidValue) {
        const QString text = VQXMLTree::unescapedAttributeString(QString::fromUtf8(uuidValue));
        if (!text.isEmpty()) {
            const platform::Uuid parsed = platform::Uuid::fromString(text);
            if (parsed.isValid())
                media.setIdentifier(parsed);
        }
    }

    const bool convert = isLoadingFromFile && fileVersion == LILibraryFileVersionOldest;
    // A new item's keys hold the types of every new item's: they are known before its values.
    const bool newItem = context.readingNewItem && isLoadingFromFile;
    context.readingNewItem = false;
    const std::vector<Value::Type> *types = newItem ? &newItemTypesOf(media, names, context) : nullptr;
    for (size_t i = 0; i < names.attributes.size(); ++i) {
        const QString &key = names.attributes[i].key;
        if (!rawValues[i]) {
            if (!isLoadingFromFile)
                media.setValue(Value(), key, false);
            continue;
        }
        // A number of a new item in the writer's plain form is read from the bytes themselves.
        if (types && !convert) {
            const Value::Type type = (*types)[i];
            if ((type == Value::Type::Bool || type == Value::Type::Int || type == Value::Type::Float ||
                 type == Value::Type::Double) &&
                !isCalendarDateKey(key)) {
                if (const std::optional<double> plain = plainDecimal(std::string_view(rawValues[i]))) {
                    if (const std::optional<Value> value = numberOfType(*plain, type))
                        storeReadValue(media, *value, names.attributes[i]);
                    continue;
                }
            }
        }
        QString targetKey = key;
        QString text = VQXMLTree::unescapedAttributeString(QString::fromUtf8(rawValues[i]));
        if (convert) {
            if (key == kEdition) {
                targetKey = kFormat;
            } else if (key == kFormat && names.hasFeatures) {
                targetKey = kFeatures;
            } else if (key == kCountryCode) {
                text = LIMedia::countryCodeForAppleCountryCode(text);
                if (text.isEmpty())
                    text = QStringLiteral("us");
            }
        }
        const std::optional<Value> value = types && targetKey == key
            ? valueForAttributeTextOfType(media, (*types)[i], text, key, context)
            : valueForAttributeText(media, text, targetKey, context);
        if (isLoadingFromFile) {
            if (value && targetKey == key)
                storeReadValue(media, *value, names.attributes[i]);
            else if (value)
                media.takeStoredValueForKey(*value, targetKey);
        } else {
            media.setValue(value.value_or(Value()), targetKey, false);
        }
    }

    if (convert && specialValue &&
        platform::parseLeadingInteger(VQXMLTree::unescapedAttributeString(QString::fromUtf8(specialValue))) != 0) {
        const QString edition = media.storedValueForKey(kEdition).toString();
        if (edition.isEmpty())
            media.takeStoredValueForKey(Value(platform::localizedString(QStringLiteral("Special"))), kEdition);
        else if (!edition.contains(QLatin1String("special"), Qt::CaseInsensitive))
            media.takeStoredValueForKey(
                Value(platform::format(platform::localizedString(QStringLiteral("Special\n%@")), {Value(edition)})),
                kEdition);
    }

    const ItemChildElements children(xmlTree.xmlTreeRef());

    // Results and similar items have none of their own. Their notes and description are still
    // read: both are written for them (notes in every file, the description in a snapshot).
    const bool isChild = media.parentMedium() != nullptr;
    const int childVersion = isLoadingFromFile ? fileVersion : LILibraryFileVersionCurrent;

    if (!isChild) {
        if (children.replacements) {
            std::vector<std::shared_ptr<LIMedia>> results;
            loadChildItems(children.replacements, results, nullptr, &media, childVersion, context);
            applyValue(media, Value(valueArray(results)), kDownloadedMedia, isLoadingFromFile);
            if (!results.empty())
                applyValue(media, Value(20), kState, isLoadingFromFile);
        }
        if (children.recommendations) {
            std::vector<std::shared_ptr<LIMedia>> similar;
            loadChildItems(children.recommendations, similar, nullptr, &media, childVersion, context);
            applyValue(media, Value(valueArray(similar)), kSimilarProducts, isLoadingFromFile);
        }
    }

    if (children.notes) {
        const QString text = children.notes.unescapedContainedText();
        if (!text.isNull())
            applyValue(media, Value(text), kNotes, isLoadingFromFile);
        else if (!isLoadingFromFile)
            media.setValue(Value(), kNotes, false);
    }

    if (children.description) {
        if (std::optional<QByteArray> bytes = plainTextBytes(children.description)) {
            auto styled =
                std::make_shared<const platform::StyledText>(platform::StyledText::fromRtf(std::move(*bytes)));
            applyValue(media, Value(std::move(styled)), kMediaDescription, isLoadingFromFile);
        } else if (const QString text = children.description.unescapedContainedText(); !text.isNull()) {
            auto styled = std::make_shared<const platform::StyledText>(platform::StyledText::fromRtf(rtfBytes(text)));
            applyValue(media, Value(std::move(styled)), kMediaDescription, isLoadingFromFile);
        } else if (!isLoadingFromFile) {
            media.setValue(Value(), kMediaDescription, false);
        }
    }
}

}  // namespace

void LIMediaXMLPrivate::setLibraryFileThreadCount(int threads)
{
    threadSetting().store(threads);
}

int LIMediaXMLPrivate::libraryFileThreads(std::size_t itemCount)
{
    const int set = threadSetting().load();
    // Up to eight: a large file's runs (parsed and made on the workers) still gain from the eighth.
    int threads = set > 0 ? set : int(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    if (set <= 0 && itemCount < kParallelMinimum)
        threads = 1;
    // Runs of fewer than 64 items are not worth a thread of their own.
    return int(std::min<size_t>(size_t(threads), std::max<size_t>(1, itemCount / 64)));
}

void LIMediaXMLPrivate::loadLibraryFileItems(const VQXMLTree &items, std::vector<std::shared_ptr<LIMedia>> &array,
                                             LILibraryInterface *library, int fileVersion, const ReleaseRange &release)
{
    ReadContext context;
    loadChildItems(items, array, library, nullptr, fileVersion, context, release);
}

struct LIMediaXMLPrivate::LibraryItemRuns::State {
    struct Run {
        const char *data = nullptr;
        std::size_t size = 0;
        std::ptrdiff_t offset = 0;
        std::vector<std::shared_ptr<LIMedia>> items;
        LILibraryItemDigest digest;  // of items, made beside them
        std::exception_ptr error;
        std::shared_ptr<LIMedia> failed;  // the item whose making raised
    };

    LILibraryInterface *library = nullptr;
    ReleaseRange release;
    std::mutex mutex;
    std::condition_variable added, read;
    std::vector<std::unique_ptr<Run>> runs;
    size_t next = 0, done = 0;
    bool closed = false;
    std::atomic<bool> parseFailed{false};
    // The first run in which making an item raised: later runs are parsed (a run that does not
    // parse decides how the file is read) but make no items.
    std::atomic<size_t> firstRaised{std::numeric_limits<size_t>::max()};
    std::vector<std::thread> workers;
    bool taken = false;

    void readRun(size_t index, Run &run, ReadContext &context,
                 QHash<QString, const platform::ClassDescriptor *> &classes, std::vector<char> &buffer)
    {
        if (parseFailed.load())
            return;
        buffer.assign(run.data, run.data + run.size);
        if (release)
            copied(index);
        std::optional<VQXMLTree> tree = VQXMLTree::initWithFragmentInPlace(buffer.data(), qsizetype(run.size));
        if (!tree) {
            parseFailed.store(true);
            return;
        }
        if (index < firstRaised.load()) {
            const VQXMLTreeRef &ref = tree->xmlTreeRef();
            for (pugi::xml_node child = ref.node.first_child(); child; child = child.next_sibling()) {
                if (child.type() != pugi::node_element)
                    continue;
                const auto kind = context.kinds.constFind(QString::fromUtf8(child.name()));
                if (kind == context.kinds.constEnd() || kind->isEmpty())
                    continue;
                auto cls = classes.constFind(*kind);
                if (cls == classes.constEnd())
                    cls = classes.insert(*kind, platform::ClassDescriptor::named(*kind));
                std::shared_ptr<LIMedia> item;
                try {
                    makeWorkerItem(*cls, VQXMLTreeRef{ref.document, child}, library, LILibraryFileVersionCurrent,
                                   context, &item);
                } catch (...) {
                    run.error = std::current_exception();
                    run.failed = std::move(item);
                    for (size_t seen = firstRaised.load();
                         index < seen && !firstRaised.compare_exchange_weak(seen, index);) {}
                    break;
                }
                if (item) {
                    run.digest.add(*item);
                    run.items.push_back(std::move(item));
                }
            }
        }
    }

    // The runs copied so far from the first on are released in steps of kReleaseStep: each
    // release stops every thread of the process to flush its address cache, so one per run of
    // 64-128 KiB would be hundreds.
    static constexpr std::ptrdiff_t kReleaseStep = 1 << 20;
    std::vector<bool> copiedRuns;
    size_t copiedPrefix = 0;  // runs before it are all copied
    std::ptrdiff_t releasedUpTo = -1;

    void copied(size_t index)
    {
        std::ptrdiff_t from = 0, to = 0;
        {
            std::lock_guard lock(mutex);
            if (copiedRuns.size() <= index)
                copiedRuns.resize(index + 1);
            copiedRuns[index] = true;
            while (copiedPrefix < copiedRuns.size() && copiedRuns[copiedPrefix])
                ++copiedPrefix;
            if (copiedPrefix == 0)
                return;
            if (releasedUpTo < 0)
                releasedUpTo = runs.front()->offset;
            const Run &last = *runs[copiedPrefix - 1];
            to = last.offset + std::ptrdiff_t(last.size);
            if (to - releasedUpTo < kReleaseStep)
                return;
            from = std::exchange(releasedUpTo, to);
        }
        release(from, to);
    }

    // What is copied and not yet released, once every run is read.
    void releaseRest()
    {
        if (!release || runs.empty() || copiedPrefix == 0)
            return;
        const Run &last = *runs[copiedPrefix - 1];
        const std::ptrdiff_t to = last.offset + std::ptrdiff_t(last.size);
        const std::ptrdiff_t from = releasedUpTo < 0 ? runs.front()->offset : releasedUpTo;
        if (to > from)
            release(from, to);
        releasedUpTo = to;
    }

    // Reads runs as they are added until the list is closed and every run is taken.
    void work()
    {
        ReadContext context = workerContext();
        QHash<QString, const platform::ClassDescriptor *> classes;
        std::vector<char> buffer;  // reused: its pages are touched once
        for (;;) {
            size_t index = 0;
            Run *run = nullptr;
            {
                std::unique_lock lock(mutex);
                added.wait(lock, [&] { return next < runs.size() || closed; });
                if (next >= runs.size())
                    return;
                index = next++;
                run = runs[index].get();
            }
            readRun(index, *run, context, classes, buffer);
            {
                std::lock_guard lock(mutex);
                ++done;
            }
            read.notify_all();
        }
    }

    void unlinkAll()
    {
        for (const auto &run : runs) {
            for (const auto &item : run->items)
                item->linkLibraryWithoutJoining(nullptr);
            if (run->failed)
                run->failed->linkLibraryWithoutJoining(nullptr);
            run->items.clear();
            run->digest = LILibraryItemDigest();
            run->failed.reset();
        }
    }
};

LIMediaXMLPrivate::LibraryItemRuns::LibraryItemRuns(LILibraryInterface *library, int threads, ReleaseRange release)
    : m_state(std::make_unique<State>())
{
    m_state->library = library;
    m_state->release = std::move(release);
    if (threads <= 1)
        return;
    // glibc grows the heap of a thread's arena by what each allocation needs, a change of
    // protection that stops every other thread of the process to flush its address cache; the
    // workers' items would take tens of thousands of such steps. A pad makes the steps few.
    static std::once_flag padded;
    std::call_once(padded, [] { mallopt(M_TOP_PAD, 16 << 20); });
    try {
        for (int t = 0; t < threads; ++t)
            m_state->workers.emplace_back([state = m_state.get()] { state->work(); });
    } catch (const std::system_error &) {
        // The threads that started read the runs; finish reads them here when none did.
    }
}

LIMediaXMLPrivate::LibraryItemRuns::~LibraryItemRuns()
{
    finish();
    if (!m_state->taken)
        discard();
}

void LIMediaXMLPrivate::LibraryItemRuns::add(const char *data, std::size_t size, std::ptrdiff_t offset)
{
    auto run = std::make_unique<State::Run>();
    run->data = data;
    run->size = size;
    run->offset = offset;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->runs.push_back(std::move(run));
    }
    m_state->added.notify_one();
}

bool LIMediaXMLPrivate::LibraryItemRuns::finish()
{
    State &state = *m_state;
    {
        std::lock_guard lock(state.mutex);
        state.closed = true;
    }
    state.added.notify_all();
    if (state.workers.empty()) {
        state.work();  // one thread: every run is read here, in order
    } else {
        std::unique_lock lock(state.mutex);
        state.read.wait(lock, [&] { return state.done == state.runs.size(); });
    }
    for (std::thread &t : state.workers)
        t.join();
    state.workers.clear();
    state.releaseRest();
    return !state.parseFailed.load();
}

void LIMediaXMLPrivate::LibraryItemRuns::take(std::vector<std::shared_ptr<LIMedia>> &array, LILibraryItemDigest *digest)
{
    State &state = *m_state;
    finish();
    state.taken = true;
    ReadContext context;
    size_t count = 0;
    for (const auto &run : state.runs)
        count += run->items.size();
    array.reserve(array.size() + count);
    if (digest) {
        digest->reserve(digest->count() + count);
        // Every item made here was linked to the library (makeWorkerItem).
        if (digest->count() == 0)
            digest->setLinkedLibrary(state.library);
    }
    std::exception_ptr error;
    for (const auto &run : state.runs) {
        if (error)
            break;
        for (auto &item : run->items) {
            runDeferredHooks(*item, context);
            array.push_back(std::move(item));
        }
        run->items.clear();
        if (digest)
            digest->append(std::move(run->digest));
        if (run->error) {
            error = run->error;
            if (run->failed && context.cancelAllLookups)
                context.cancelAllLookups(*run->failed);
        }
    }
    // Read past the element that raised: never part of the library.
    state.unlinkAll();
    if (error)
        std::rethrow_exception(error);
}

void LIMediaXMLPrivate::LibraryItemRuns::discard()
{
    finish();
    m_state->taken = true;
    m_state->unlinkAll();
}

void LIMediaXML::loadItemChildrenOfXMLTree(const VQXMLTree &tree, std::vector<std::shared_ptr<LIMedia>> &array,
                                           LILibraryInterface *library, LIMedia *parentMedium, int fileVersion)
{
    ReadContext context;
    loadChildItems(tree, array, library, parentMedium, fileVersion, context);
}

std::shared_ptr<LIMedia> LIMediaXML::initWithLibrary(LILibraryInterface *library, const VQXMLTree &xmlTree,
                                                     LIMedia *parentMedium, int fileVersion)
{
    ReadContext context;
    return makeItem(context.kinds.value(xmlTree.name()), library, xmlTree, parentMedium, fileVersion, context);
}

void LIMediaXML::loadFromXMLTree(LIMedia &media, const VQXMLTree &xmlTree, bool isLoadingFromFile, int fileVersion)
{
    ReadContext context;
    loadElement(media, xmlTree, isLoadingFromFile, fileVersion, context);
}

// --- Library file ----------------------------------------------------------------------------

namespace {

// One attribute of a kind's element in the order the builder sorts names: the keys written
// under the name in key order (the last with a text wins, as in attributeDictionary).
struct WriteSlot {
    QString xmlName;
    QByteArray utf8Name;
    std::vector<QString> keys;
    std::vector<const platform::KeyEntry *> entries;  // the keys' entries in the kind's table
    bool isUuid = false;
};

struct ClassWriteNames {
    QByteArray elementName;
    std::vector<WriteSlot> attributes;
};

const ClassWriteNames &writeNamesOfClass(const LIMediaClass &classObject)
{
    static auto *mutex = new std::mutex;
    static auto *cache = new std::unordered_map<const LIMediaClass *, std::unique_ptr<const ClassWriteNames>>;
    std::lock_guard lock(*mutex);
    std::unique_ptr<const ClassWriteNames> &slot = (*cache)[&classObject];
    if (!slot) {
        auto names = std::make_unique<ClassWriteNames>();
        names->elementName = classObject.mediaSubclassXMLName().toUtf8();
        auto slotNamed = [&](const QString &xmlName) -> WriteSlot & {
            for (WriteSlot &s : names->attributes)
                if (s.xmlName == xmlName)
                    return s;
            names->attributes.push_back({xmlName, xmlName.toUtf8(), {}, {}, false});
            return names->attributes.back();
        };
        slotNamed(kUuid).isUuid = true;
        for (const QString &key : classObject.attributeKeys()) {
            if (LIMediaXML::shouldWriteAsXMLAttribute(key)) {
                WriteSlot &slot = slotNamed(LIMediaXML::xmlAttributeNameForKey(key));
                slot.keys.push_back(key);
                slot.entries.push_back(classObject.keyEntry(key));
            }
        }
        std::stable_sort(names->attributes.begin(), names->attributes.end(),
                         [](const WriteSlot &a, const WriteSlot &b) {
                             return XMLDataWriter::attributeNameLess(a.xmlName, b.xmlName);
                         });
        slot = std::move(names);
    }
    return *slot;
}

// xmlStringValueForValue's text appended to out (nothing where that text is empty).
void appendValueText(XMLDataWriter &out, const Value &value)
{
    switch (value.type()) {
    case Value::Type::String:
        out.appendEscaped(value.string());
        break;
    case Value::Type::Date: {
        char text[48];
        out.append(QByteArrayView(text, dateChars(value.dateValue(), text)));
        break;
    }
    case Value::Type::Bool:
        out.append(value.toBool() ? '1' : '0');
        break;
    case Value::Type::Int: {
        char text[24];
        const auto result = std::to_chars(text, text + sizeof text, value.toInt64());
        out.append(QByteArrayView(text, qsizetype(result.ptr - text)));
        break;
    }
    case Value::Type::Float:
        out.append(platform::numberText(float(value.toDouble())).toUtf8());
        break;
    case Value::Type::Double:
        out.append(platform::numberText(value.toDouble()).toUtf8());
        break;
    default:
        break;
    }
}

struct WriteChildNames {
    QByteArray replacements = LIMediaXML::xmlAttributeNameForKey(kReplacements).toUtf8();
    QByteArray recommendations = LIMediaXML::xmlAttributeNameForKey(kRecommendations).toUtf8();
    QByteArray notes = LIMediaXML::xmlAttributeNameForKey(kNotes).toUtf8();
    QByteArray description = LIMediaXML::xmlAttributeNameForKey(kMediaDescription).toUtf8();
};

const WriteChildNames &writeChildNames()
{
    static const auto *names = new WriteChildNames;
    return *names;
}

void writeLibraryChildItems(const LIMedia &media, XMLDataWriter &writer, const QByteArray &elementName,
                            const std::vector<std::shared_ptr<LIMedia>> &children, const char *parentAssertion)
{
    writer.beginStartTag(elementName);
    writer.endStartTag(false);
    for (const auto &child : children) {
        LI_MEDIA_ASSERT(child->library() == nullptr, QStringLiteral("corrupt data during write"));
        LI_MEDIA_ASSERT(child->parentMedium() == &media,
                        platform::format(QString::fromLatin1(parentAssertion), {Value(media.description())}));
        LIMediaXML::writeLibraryFileElement(*child, writer);
    }
    writer.addReturn();
    writer.closeLastOpenElement();
}

}  // namespace

void LIMediaXML::writeLibraryFileElement(const LIMedia &media, XMLDataWriter &writer)
{
    const ClassWriteNames &names = writeNamesOfClass(media.classObject());
    LI_MEDIA_ASSERT(!names.elementName.isEmpty(), QStringLiteral("corrupt data during write"));

    writer.beginStartTag(names.elementName);
    for (const WriteSlot &slot : names.attributes) {
        // The text of the last key of the name that has one; nil (most keys of most items)
        // writes nothing, not even the name.
        const qsizetype mark = writer.size();
        qsizetype valueStart = -1;
        auto openAttribute = [&] {
            writer.append(' ');
            writer.append(slot.utf8Name);
            writer.append(QByteArrayView("=\"", 2));
            valueStart = writer.size();
        };
        for (size_t k = slot.keys.size(); k-- > 0;) {
            // valueForKey through the entry found once per kind.
            const QString &key = slot.keys[k];
            const platform::KeyEntry *e = slot.entries[k];
            const Value value = e && e->getter ? media.filterValueForKey(key, *e, e->getter(media))
                : e && e->fieldGet             ? media.filterValueForKey(key, *e, e->fieldGet(media))
                                               : media.valueForKey(key);
            if (value.isNil())
                continue;
            if (valueStart < 0)
                openAttribute();
            appendValueText(writer, value);
            if (writer.size() != valueStart)
                break;
        }
        if (valueStart < 0 || writer.size() == valueStart) {
            if (!slot.isUuid) {
                writer.truncate(mark);
                continue;
            }
            if (valueStart < 0)
                openAttribute();
            writer.appendEscaped(media.identifierString());
        }
        writer.append('"');
    }
    writer.endStartTag(false);

    const WriteChildNames &childNames = writeChildNames();
    if (const auto results = itemsOfKey(media, kDownloadedMedia); !results.empty())
        writeLibraryChildItems(media, writer, childNames.replacements, results,
                               "corrupt data during write [downloadedMedium parentMedium] %@");
    if (const auto similar = itemsOfKey(media, kSimilarProducts); !similar.empty())
        writeLibraryChildItems(media, writer, childNames.recommendations, similar,
                               "corrupt data during write [similarMedium parentMedium] %@");

    // Results and similar items keep no description in the library file.
    if (!media.parentMedium()) {
        const Value v = media.valueForKey(kMediaDescription);
        std::optional<platform::StyledText> plain;
        const std::shared_ptr<const platform::StyledText> styled = v.isStyledText() ? v.styledText() : nullptr;
        const platform::StyledText *description = styled.get();
        if (!description && v.isString()) {
            plain.emplace(v.string());
            description = &*plain;
        }
        if (description && !description->isEmptyWithoutParsing()) {
            writer.beginStartTag(childNames.description);
            writer.endStartTag(false);
            writer.appendEscapedUtf8(description->toRtf());
            writer.closeLastOpenElement();
        }
    }

    const QString notes = media.valueForKey(kNotes).toString();
    if (!notes.isEmpty()) {
        writer.beginStartTag(childNames.notes);
        writer.endStartTag(false);
        writer.appendEscaped(notes);
        writer.closeLastOpenElement();
    }

    writer.addReturn();
    writer.closeLastOpenElement();
}

// --- Undo snapshot ---------------------------------------------------------------------------

QByteArray LIMediaXML::undoSnapshotData(const LIMedia &media)
{
    XMLTreeBuilder builder(kItemRoot, attributeDictionary(media));
    writeXMLTreeWithBuilder(media, builder, LIMediaXMLReasonUndoSnapshot);
    return builder.xmlData();
}

void LIMediaXML::addCurrentXMLTreeToUndoManager(LIMedia &media, platform::UndoManager *undoManager)
{
    if (!undoManager)
        return;
    const std::shared_ptr<LIMedia> self = std::dynamic_pointer_cast<LIMedia>(media.weak_from_this().lock());
    if (!self)
        return;

    // The builder's tree holds the texts escaped; only the parsed-back document gives them as
    // they are to unescapedContainedText.
    const VQXMLTree document = VQXMLTree::initWithData(undoSnapshotData(media));
    const VQXMLTree root = firstElementNamed(document, kItemRoot);
    VQXMLTree element;
    for (const VQXMLTree &child : root.allChildren()) {
        if (child.typeCode() == VQXMLNodeTypeElement) {
            element = child;
            break;
        }
    }
    LI_MEDIA_ASSERT(!element.isNull(), QStringLiteral("corrupt data during write"));

    const Value cover = media.plainCoverImageData();
    LIMedia *target = self.get();
    // Undone in reverse: the element is loaded first, then the picture restored.
    undoManager->registerUndo(self, [target, cover] { target->setValue(cover, kPlainCover, false); });
    undoManager->registerUndo(self, [target, element] { LIMediaXML::loadFromXMLTree(*target, element, false); });
}

// --- Hooks -----------------------------------------------------------------------------------

void LIMediaXML::setCancelAllLookupsHandler(std::function<void(LIMedia &)> handler)
{
    std::lock_guard lock(hooks().mutex);
    hooks().cancelAllLookups = std::move(handler);
}

void LIMediaXML::setMetadataFileIsMissingHandler(std::function<bool(const LIMedia &)> handler)
{
    std::lock_guard lock(hooks().mutex);
    hooks().metadataFileIsMissing = std::move(handler);
}
