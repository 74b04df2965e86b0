/*
 * Reads the media archives of the version two library folder and turns each into a fresh LIMedia
 * item. versionTwoMedia goes through the kind folders, versionTwoMediaForMediaClass decodes the
 * files of one folder, and versionTwoMediaFromArchive fills an item from an archived object. The
 * archived values have no names, only an order, so the readers share one TypedStreamCursor and
 * must take or skip each value in turn: readMediaValues takes the common part and readKindValues
 * carries on where it stopped. versionTwoValueOfObject converts the archived Foundation objects.
 */
#include "model/LILibrary.h"
#include "model/LIMedia.h"
#include "model/LIVersionTwoArchives.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/text/PlainText.h"
#include "platform/text/StyledText.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimeZone>

using platform::TypedStreamCursor;
using platform::TypedStreamObject;
using platform::TypedStreamValue;
using platform::Value;

namespace {

// 64 MiB, or 67108864 bytes; a larger file is skipped before its contents are read.
constexpr qint64 kMaxArchiveBytes = qint64(64) * 1024 * 1024;
// The root object is depth 0, and objects deeper than 32 are not searched. This bounds the
// recursion on long chains, which the set of seen objects alone would not.
constexpr int kMaxSearchDepth = 32;

// Class name and subfolder of each kind. The name also has to match the class of the archived
// object. The row order is the order of kinds in versionTwoMedia's result.
const std::pair<const char *, const char *> kKindFolders[] = {
    {"LIBook", "books"}, {"LIMovie", "movies"}, {"LIVideoGame", "games"}, {"LIMusic", "music"}};

// A value that is no integer reads as 0, so callers can't tell it from a stored 0.
int intOf(const TypedStreamValue &v)
{
    return int(v.integer().value_or(0));
}

QString stringOf(const TypedStreamValue &v)
{
    return versionTwoValueOfObject(v.object()).toString();
}

// The first byte array below an object with a picture's magic numbers. Objects may be shared or
// refer back to themselves: each is looked into once.
QByteArray firstPicture(const TypedStreamObject *object, int depth, QSet<const TypedStreamObject *> &seen)
{
    if (!object || depth > kMaxSearchDepth || seen.contains(object))
        return {};
    // Marked before its values are visited, so a cycle back to this object ends at the check
    // above.
    seen.insert(object);
    for (const TypedStreamValue &v : object->values) {
        if (const QByteArray *b = v.bytes()) {
            if (b->startsWith("II*\0") || b->startsWith("MM\0*") || b->startsWith("\xFF\xD8\xFF") ||
                b->startsWith("\x89PNG") || b->startsWith("GIF8"))
                return *b;
        } else if (const QByteArray found = firstPicture(v.object(), depth + 1, seen); !found.isEmpty()) {
            return found;
        }
    }
    return {};
}

// Description or notes data: RTFD (or RTF) when its text is at least four characters, else the
// ASCII text itself.
QString textOfData(const Value &data)
{
    const QByteArray bytes = data.isData() ? data.data() : data.toString().toLatin1();
    if (bytes.isEmpty())
        return {};
    const QString ascii = QString::fromLatin1(bytes);
    if (ascii.size() >= 4) {
        const QString rich = platform::plainTextFromRtfd(bytes);
        if (!rich.isEmpty())
            return rich;
    }
    return ascii;
}

// A nil value is left out, so the item keeps what its creation gave that key.
void store(LIMedia &item, const char *key, const Value &value)
{
    if (!value.isNil())
        item.takeStoredValueForKey(value, QString::fromLatin1(key));
}

// Takes exactly one value from the cursor, even when it converts to nil and nothing is stored.
// That keeps the values after it in step.
void storeObject(LIMedia &item, const char *key, TypedStreamCursor &values)
{
    store(item, key, versionTwoValueOfObject(values.next().object()));
}

// The order of these statements is the archive's layout: 21 values, counted from 1. Moving, adding
// or dropping a next() would shift all later values, those of readKindValues included.
void readMediaValues(LIMedia &item, TypedStreamCursor &values)
{
    values.next();  // 1: not used
    storeObject(item, "title", values);
    const QString description = textOfData(versionTwoValueOfObject(values.next().object()));
    if (!description.isEmpty()) {
        platform::TextAttributes helvetica;
        helvetica.fontFamily = QStringLiteral("Helvetica");
        helvetica.pixelSize = 11;
        store(item, "mediaDescription", Value(std::make_shared<const platform::StyledText>(description, helvetica)));
    }
    storeObject(item, "edition", values);
    storeObject(item, "genre", values);
    const int year = intOf(values.next());
    // Year 0, also what a missing value reads as, is no valid QDate. Negative years are valid to
    // QDate, hence the separate sign test.
    const QDate january(year, 1, 1);
    // Only the year is known, so noon local time on 1 January stands for it. The subtraction moves
    // from Unix seconds to seconds since 1 January 2001 UTC, the count NSDate uses: the year 2001
    // in a UTC zone gives 978350400 - 978307200 = 43200.
    if (year > 0 && january.isValid())
        store(item, "publishDate",
              Value::date(double(QDateTime(january, QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch()) - 978307200.0));
    storeObject(item, "location", values);
    // The archive's purchase date replaces the new item's, none included: an item taken over is
    // not dated the day it was taken over.
    const Value purchased = versionTwoValueOfObject(values.next().object());
    // Not passed through store(), which would drop the nil Value that clears the date.
    item.takeStoredValueForKey(purchased.isDate() ? purchased : Value(), QStringLiteral("purchaseDate"));
    storeObject(item, "buyPrice", values);
    storeObject(item, "price", values);
    values.next();  // 11: not used
    store(item, "rating", Value(intOf(values.next())));
    store(item, "used", Value(intOf(values.next()) != 0));
    values.next();  // 14: not used
    QSet<const TypedStreamObject *> seen;
    const QByteArray picture = firstPicture(values.next().object(), 0, seen);
    if (!picture.isEmpty())
        item.setPlainCoverImageData(Value(picture));
    const QString notes = textOfData(versionTwoValueOfObject(values.next().object()));
    if (!notes.isEmpty())
        store(item, "notes", Value(notes));
    storeObject(item, "language", values);
    store(item, "rare", Value(intOf(values.next()) != 0));
    storeObject(item, "condition", values);
    values.next();  // 20: not used
    values.next();  // 21: not used
}

void storeUpc(LIMedia &item, TypedStreamCursor &values)
{
    const Value upc = versionTwoValueOfObject(values.next().object());
    if (!upc.isNil())
        item.setValue(upc, QStringLiteral("upc"), false);
}

// Gives 0 for a missing object or one of another class. The nested LITime has values of its own,
// read with a second cursor, so the outer cursor moves on by just one.
int minutesOf(TypedStreamCursor &values)
{
    const TypedStreamObject *time = values.next().object();
    if (!time || time->className() != QLatin1String("LITime"))
        return 0;
    TypedStreamCursor cursor(*time);
    return LITime::fromArchive(cursor).minutesOnly();
}

// Each branch follows the layout of its kind, so the key order in the loops is the order of the
// archived values, not a free choice. A kind without a branch reads nothing.
void readKindValues(LIMedia &item, const QString &kind, TypedStreamCursor &values)
{
    if (kind == QLatin1String("LIBook")) {
        storeObject(item, "author", values);
        storeObject(item, "illustrator", values);
        storeObject(item, "asin", values);
        store(item, "pages", Value(intOf(values.next())));
        storeObject(item, "publisher", values);
        storeObject(item, "series", values);
    } else if (kind == QLatin1String("LIMovie")) {
        for (const char *key : {"director", "publisher", "stars", "format", "movieRating", "series"})
            storeObject(item, key, values);
        storeUpc(item, values);
        store(item, "minutes", Value(minutesOf(values)));
    } else if (kind == QLatin1String("LIMusic")) {
        storeObject(item, "artist", values);
        storeObject(item, "publisher", values);
        storeUpc(item, values);
        store(item, "tracks", Value(intOf(values.next())));
        store(item, "minutes", Value(minutesOf(values)));
    } else if (kind == QLatin1String("LIVideoGame")) {
        storeObject(item, "platform", values);
        storeUpc(item, values);
        for (const char *key : {"key", "developer", "publisher", "series", "gameRating"})
            storeObject(item, key, values);
        const int64_t location = values.next().integer().value_or(0);
        const int64_t length = values.next().integer().value_or(0);
        // A length of 0, which a missing value also gives, leaves players unset.
        if (length == 1)
            store(item, "players", Value(QString::number(location)));
        else if (length > 1)
            store(item, "players", Value(QStringLiteral("%1-%2").arg(location).arg(location + length)));
        store(item, "numberOfMedia", Value(intOf(values.next())));
    }
}

}  // namespace

// Whole hours in the argument are added to m_hours and the rest replaces m_minutes: 135 minutes
// adds 2 hours and leaves 15. Calling it twice therefore adds hours twice.
void LITime::setMinutes(int minutes)
{
    if (minutes >= 60) {
        m_hours += minutes / 60;
        minutes %= 60;
    }
    m_minutes = minutes;
}

LITime LITime::fromArchive(TypedStreamCursor &values)
{
    LITime t;
    // Hours have to be set first, since setMinutes adds its carry to them: 1 hour and 75 minutes
    // becomes 2 hours and 15 minutes.
    t.setHours(intOf(values.next()));
    t.setMinutes(intOf(values.next()));
    return t;
}

LIBookmark LIBookmark::fromArchive(TypedStreamCursor &values)
{
    LIBookmark b;
    b.page = intOf(values.next());
    b.notes = stringOf(values.next());
    return b;
}

LIBorrower LIBorrower::fromArchive(TypedStreamCursor &values)
{
    LIBorrower b;
    b.name = stringOf(values.next());
    b.email = stringOf(values.next());
    b.code = stringOf(values.next());
    b.notes = stringOf(values.next());
    return b;
}

LIMediaBorrower LIMediaBorrower::fromArchive(TypedStreamCursor &values)
{
    LIMediaBorrower b;
    // Fills only the base part and takes the first four values; due date and copies follow as the
    // fifth and sixth.
    static_cast<LIBorrower &>(b) = LIBorrower::fromArchive(values);
    b.dueDate = versionTwoValueOfObject(values.next().object());
    b.copies = intOf(values.next());
    return b;
}

// Goes by exact class name. A null object or an unlisted class gives nil, which store() then
// leaves out. Within an object the first value of the fitting type wins.
Value versionTwoValueOfObject(const TypedStreamObject *object)
{
    if (!object)
        return {};
    const QString name = object->className();
    if (name == QLatin1String("NSString") || name == QLatin1String("NSMutableString")) {
        for (const TypedStreamValue &v : object->values)
            if (const QByteArray *b = v.bytes())
                return Value(QString::fromUtf8(*b));
        return Value(QString());
    }
    if (name == QLatin1String("NSData") || name == QLatin1String("NSMutableData")) {
        for (const TypedStreamValue &v : object->values)
            if (const QByteArray *b = v.bytes())
                return Value(*b);
        return Value(QByteArray());
    }
    if (name == QLatin1String("NSDate") || name == QLatin1String("NSCalendarDate")) {
        for (const TypedStreamValue &v : object->values)
            if (std::holds_alternative<double>(v.value))
                return Value::date(std::get<double>(v.value));
        return {};
    }
    if (name == QLatin1String("NSNumber") || name == QLatin1String("NSDecimalNumber")) {
        for (const TypedStreamValue &v : object->values)
            if (auto n = v.number())
                return Value(*n);
    }
    return {};
}

std::shared_ptr<LIMedia> versionTwoMediaFromArchive(const TypedStreamObject &object, const QString &className)
{
    // An object of another class is refused, because readKindValues would read its values by the
    // wrong layout.
    if (object.className() != className)
        return nullptr;
    auto item = std::dynamic_pointer_cast<LIMedia>(platform::ClassDescriptor::createInstance(className));
    if (!item)
        return nullptr;
    // The identifier is made new on each read, so reading the same file twice gives two different
    // items.
    item->setIdentifier(platform::Uuid::create());
    item->setState(0);
    TypedStreamCursor values(object);
    readMediaValues(*item, values);
    readKindValues(*item, className, values);
    return item;
}

QString LILibrary::versionTwoAbsolutePathToLibraryDatabase()
{
    return platform::paths::dataHome() + QStringLiteral("/Brantholm/Library");
}

QString LILibrary::versionTwoAbsolutePathForMediaClass(const QString &className)
{
    for (const auto &[kind, folder] : kKindFolders)
        if (className == QLatin1String(kind))
            return versionTwoAbsolutePathToLibraryDatabase() + QLatin1Char('/') + QLatin1String(folder);
    return {};
}

// No value means the kind is unknown or its folder is missing; an empty vector means the folder
// held nothing usable.
std::optional<std::vector<std::shared_ptr<LIMedia>>> LILibrary::versionTwoMediaForMediaClass(const QString &className)
{
    const QString folder = versionTwoAbsolutePathForMediaClass(className);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::nullopt;
    std::vector<std::shared_ptr<LIMedia>> items;
    const QStringList entries = platform::paths::sortedEntryNames(folder, QDir::Files | QDir::Hidden);
    // From the last name to the first, so items come out in reverse name order.
    for (qsizetype i = entries.size(); i-- > 0;) {
        // suffix() is the part after the last dot and the comparison minds case: a.b.media is
        // read, a.MEDIA is not.
        if (QFileInfo(entries[i]).suffix() != QLatin1String("media"))
            continue;
        const QString path = folder + QLatin1Char('/') + entries[i];
        // Each file on its own: a damaged one is logged and skipped.
        try {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxArchiveBytes)
                continue;
            const platform::TypedStream stream = platform::TypedStream::read(file.readAll());
            if (!stream.ok()) {
                platform::log("Could not read the archive %@: %@", {Value(path), Value(stream.error())});
                continue;
            }
            const TypedStreamObject *object = stream.values().empty() ? nullptr : stream.values().front().object();
            if (!object)
                continue;
            if (auto item = versionTwoMediaFromArchive(*object, className))
                items.push_back(std::move(item));
        } catch (const std::exception &e) {
            platform::log("Could not read the archive %@: %@", {Value(path), Value(QString::fromUtf8(e.what()))});
        }
    }
    return items;
}

// No value only when the library folder itself is missing. A missing kind folder just adds nothing
// to the result.
std::optional<std::vector<std::shared_ptr<LIMedia>>> LILibrary::versionTwoMedia()
{
    if (!QFileInfo(versionTwoAbsolutePathToLibraryDatabase()).isDir())
        return std::nullopt;
    std::vector<std::shared_ptr<LIMedia>> all;
    for (const auto &[kind, folder] : kKindFolders)
        if (auto items = versionTwoMediaForMediaClass(QString::fromLatin1(kind)))
            for (auto &item : *items)
                all.push_back(std::move(item));
    return all;
}
