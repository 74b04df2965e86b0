/*
 * Turns tab-delimited text into new items. The header line is mapped to item keys; each later line
 * becomes a record of raw fields, from which a kind is chosen, an instance made and the converted
 * values stored. Keyword, unique-field and translation tables come from resources, are loaded once
 * and are then shared read-only. Problems travel back in the result, and only the outermost method
 * shows them to the user.
 */
#include "exchange/LITabDelimitedImporter.h"

#include "exchange/NSString-TabDelimitedExtensions.h"
#include "exchange/NaturalLanguageDate.h"
#include "model/LIMedia.h"
#include "model/LIMediaXML.h"
#include "model/NSString-VQExtensions.h"
#include "platform/appkit/Presenter.h"
#include "platform/foundation/ClassDescriptor.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/TextDecoding.h"
#include "platform/text/StyledText.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

using platform::Dictionary;
using platform::Value;

namespace {

const QString kUnknownMedia = QStringLiteral("LIUnknownMedia");
const QString kFormat = QStringLiteral("format");
// The exporter's first column: the kind's XML name.
const QString kMediumColumn = QStringLiteral("medium");
// Larger files are refused rather than read whole into memory.
constexpr qint64 kMaxFileBytes = qint64(512) * 1024 * 1024;

// The first two tables are vectors, not hashes, because their lookups stop at the first match, so
// the order of entries decides.
struct ReaderTables {
    // kind class name -> keywords, in file order.
    std::vector<std::pair<QString, QSet<QString>>> keywords;
    // kind class name -> the keys only it has, in file order.
    std::vector<std::pair<QString, QSet<QString>>> uniqueFields;
    // key -> (cleaned text -> value).
    Dictionary fieldValues;
};

// A failed read is logged and not fatal: the caller goes on with whatever value the result holds.
Value readResource(const QString &name)
{
    const platform::PropertyListResult r = platform::readPropertyListFile(QStringLiteral(":/plists/") + name);
    if (!r.ok())
        platform::log("Could not read the resource %@: %@", {Value(name), Value(r.error)});
    return r.value;
}

// List entries that are not strings are dropped, but a name whose list ends up empty still keeps
// its place.
std::vector<std::pair<QString, QSet<QString>>> setsOf(const Value &dictionary)
{
    std::vector<std::pair<QString, QSet<QString>>> out;
    for (const auto &[name, list] : dictionary.dictionary()) {
        QSet<QString> set;
        for (const Value &v : list.array())
            if (v.isString())
                set.insert(v.string());
        out.emplace_back(name, std::move(set));
    }
    return out;
}

// Built on first use and deliberately never freed, so references into the tables stay valid until
// the program ends. Initialisation of a local static is thread-safe.
const ReaderTables &tables()
{
    static const ReaderTables *t = [] {
        auto *made = new ReaderTables;
        made->keywords = setsOf(readResource(QStringLiteral("keywordsForMediumClasses.plist")));
        made->uniqueFields = setsOf(readResource(QStringLiteral("tabFieldsUniqueToMediumClasses.plist")));
        made->fieldValues = readResource(QStringLiteral("tabFieldValues.plist")).dictionary();
        return made;
    }();
    return *t;
}

// The program's bookkeeping is not read from outside text.
bool isBookkeepingKey(const QString &key)
{
    static const auto *keys = new QSet<QString>{"plainCoverImageData", "state", "scanningError", "creationTime",
                                                "lastLookupTime",      "image", "bookmarks"};
    return keys->contains(key);
}

// The key of a column heading. A heading that is a key's own XML attribute name (what the
// exporter writes) is that key, before any synonym: "stars" is the movie's cast, not a rating.
QString keyForHeading(const QString &lowerHeading)
{
    // Insertion replaces an existing entry, so where two kinds give one attribute name to
    // different keys, the later kind in this list wins.
    static const QHash<QString, QString> *ownNames = [] {
        auto *names = new QHash<QString, QString>;
        for (const char *kind : {"LIBook", "LIMovie", "LIMusic", "LIVideoGame", "LIUnknownMedia"}) {
            const auto *cls =
                dynamic_cast<const LIMediaClass *>(platform::ClassDescriptor::named(QString::fromLatin1(kind)));
            if (!cls)
                continue;
            for (const QString &key : cls->attributeKeys())
                names->insert(LIMediaXML::xmlAttributeNameForKey(key).toLower(), key);
        }
        return names;
    }();
    QString key = ownNames->value(lowerHeading.trimmed());
    if (key.isEmpty())
        key = LIMedia::keyForSynonym(lowerHeading);
    // Checked last so that it covers both routes, own name and synonym. A null key makes the
    // reader ignore the column.
    return isBookkeepingKey(key) ? QString() : key;
}

// A name that is unregistered, or registered for something other than an item kind, falls back to
// the unknown kind. The result is still null if that class is not registered either, so callers
// test it before creating an instance.
const platform::ClassDescriptor *kindNamed(const QString &className)
{
    const platform::ClassDescriptor *cls = platform::ClassDescriptor::named(className);
    if (cls && cls->isSubclassOf(LIMedia::staticClassObject()))
        return cls;
    return platform::ClassDescriptor::named(kUnknownMedia);
}

bool isDateKey(const QString &key)
{
    return key == QLatin1String("publishDate") || key == QLatin1String("purchaseDate") ||
        key == QLatin1String("theatricalDate");
}

// The kind's class for an XML kind name ("book", "movie", ...), or null.
const platform::ClassDescriptor *kindForXMLName(const QString &name)
{
    const QString className = LIMedia::xmlElementNameToMediaSubclassNameDictionary().value(name);
    return className.isEmpty() ? nullptr : kindNamed(className);
}

// The title is localized before the file name is put in, so the lookup uses the fixed text with
// its %@ placeholder.
LITabDelimitedProblem problem(const char *title, const QString &fileName, const char *message)
{
    return {platform::format(platform::localizedString(QString::fromLatin1(title)), {Value(fileName)}),
            platform::localizedString(QString::fromLatin1(message))};
}

}  // namespace

const platform::ClassDescriptor *LITabDelimitedImporter::_mediumClassForFormatKeyword(const QString &keyword)
{
    const QString cleaned = stringByRemovingUnneededStrings(keyword);
    if (cleaned.isEmpty())
        return nullptr;
    // The match is exact, so the table's words must already be in the cleaned form that the
    // keyword has just been given.
    for (const auto &[className, words] : tables().keywords)
        if (words.contains(cleaned))
            return kindNamed(className);
    return nullptr;
}

// Converts field by field, with the translation table tried first: a key that has one never
// receives raw text. Keys whose text cannot be converted are absent from the result, so the item
// keeps its initial value for them.
Dictionary LITabDelimitedImporter::_workingItemDictionaryWithOriginal(const Dictionary &record,
                                                                      const Dictionary &translations)
{
    Dictionary values;
    for (const auto &[key, field] : record) {
        const QString text = unescapedASCIIStringForTabDelimitedImport(field.toString());
        const Value translation = translations.value(key);
        if (translation.isDictionary()) {
            // The table is searched by cleaned text, and text it does not list is dropped rather
            // than stored as it stands.
            const Value stored = translation.dictionary().value(stringByRemovingUnneededStrings(text));
            if (!stored.isNil())
                values.set(key, stored);
        } else if (key == QLatin1String("mediaDescription")) {
            values.set(key, Value(std::make_shared<const platform::StyledText>(text)));
        } else if (isDateKey(key)) {
            // Text that cannot be read as a date leaves the key out.
            if (auto seconds = naturalLanguageDate(text))
                values.set(key, Value::date(*seconds));
        } else {
            values.set(key, Value(text));
        }
    }
    return values;
}

// Works in three steps: find the header line, map its names to keys, then read the remaining lines
// one at a time. The kind of a record is sought in the medium column, then the format keyword,
// then a filled field that belongs to one kind only, and is otherwise unknown.
LITabDelimitedReadResult LITabDelimitedImporter::readTabDelimitedText(const QString &text, const QString &fileName)
{
    LITabDelimitedReadResult result;
    if (text.isEmpty()) {
        result.problem = problem("Problem Reading %@", fileName,
                                 "Either your file is empty or you don't have permission to look at it.");
        return result;
    }
    const auto isLineEnd = [](QChar c) { return c == u'\n' || c == u'\r'; };
    // The header is strictly the first line: text that starts with a line break has an empty
    // header and is reported as a problem, even if names follow below.
    qsizetype headerEnd = 0;
    while (headerEnd < text.size() && !isLineEnd(text[headerEnd]))
        ++headerEnd;
    const QString headerLine = text.left(headerEnd);
    if (headerLine.isEmpty()) {
        result.problem =
            problem("Headers Look Bad in %@", fileName,
                    "The first line of your file is supposed to be the names of the fields that appear on subsequent "
                    "lines, like 'Media' and 'UPC' and the like, separated by tab characters.");
        return result;
    }

    // Column keys (null: ignored) and the kind each recognised key reveals, in header order.
    const QStringList names = headerLine.split(QLatin1Char('\t'));
    // This list and the next run parallel to the header's columns, ignored ones included, so a
    // field's position indexes both.
    QStringList columnKeys;
    std::vector<char> isMediumColumn;
    std::vector<std::pair<QString, QString>> revealingKeys;  // key -> kind class name
    QSet<QString> keys;
    for (const QString &name : names) {
        const QString lower = name.toLower();
        const QString key = keyForHeading(lower);
        columnKeys << key;
        isMediumColumn.push_back(lower.trimmed() == kMediumColumn);
        // Two headings may map to the same key. Both columns keep it, but it is recorded as
        // revealing a kind only once.
        if (key.isEmpty() || keys.contains(key))
            continue;
        keys.insert(key);
        for (const auto &[className, fields] : tables().uniqueFields)
            if (fields.contains(key)) {
                revealingKeys.emplace_back(key, className);
                break;
            }
    }
    // A first line naming no field at all is not a header: the file is not tab-delimited text.
    if (keys.isEmpty())
        return result;

    Dictionary translations;
    // Only tables for keys in the header are passed on.
    for (const auto &[key, table] : tables().fieldValues)
        if (keys.contains(key))
            translations.set(key, table);

    const qsizetype n = text.size();
    qsizetype pos = headerEnd;
    while (pos < n) {
        // Skips a whole run of line ends, so "\r\n" counts as one break and blank lines give no
        // record: "a\r\n\r\nb" yields the lines "a" and "b".
        while (pos < n && isLineEnd(text[pos]))
            ++pos;
        if (pos >= n)
            break;
        qsizetype end = pos;
        while (end < n && !isLineEnd(text[end]))
            ++end;
        // A view into the text, so splitting copies nothing; a field is copied only when it is
        // stored in the record.
        const QStringView line = QStringView(text).sliced(pos, end - pos);
        pos = end;

        Dictionary record;
        const platform::ClassDescriptor *kind = nullptr;
        qsizetype column = 0;
        for (QStringView field : line.split(u'\t')) {
            // Fields beyond the last heading are ignored, while a line that is too short simply
            // leaves its remaining keys unset.
            if (column >= columnKeys.size())
                break;
            // Advanced before any of the skips below, so that a skipped field does not shift the
            // ones after it.
            const qsizetype c = column++;
            // The kind's own name in the exporter's first column says the kind; it is no format.
            if (isMediumColumn[size_t(c)] && !kind)
                if ((kind = kindForXMLName(field.trimmed().toString())))
                    continue;
            // A medium field that names no kind also gets here and is kept under its heading's
            // key, if there is one.
            const QString &key = columnKeys[c];
            if (key.isEmpty())
                continue;
            // An empty field must not erase what an earlier column with the same key supplied:
            // with two title columns, "Emma" then empty keeps "Emma", while "Emma" then
            // "Persuasion" ends as "Persuasion".
            if (field.isEmpty()) {
                if (!record.contains(key))
                    record.set(key, Value(QString()));
                continue;
            }
            record.set(key, Value(field.toString()));
        }

        if (!kind) {
            // Record fields are still escaped at this point, hence the unescaping before the
            // keyword lookup.
            const QString format = record.value(kFormat).toString();
            if (!format.isEmpty())
                kind = _mediumClassForFormatKeyword(unescapedASCIIStringForTabDelimitedImport(format));
        }
        if (!kind) {
            // Header order decides when fields of several kinds are filled: the leftmost one wins.
            // Empty fields do not count, since a mixed file has such columns on lines of other
            // kinds too.
            for (const auto &[key, className] : revealingKeys)
                if (!record.value(key).toString().isEmpty()) {
                    kind = kindNamed(className);
                    break;
                }
        }
        if (!kind)
            kind = kindNamed(kUnknownMedia);

        // An empty field means no value.
        Dictionary filled;
        // Without this step, an empty plain-text field would be stored in the item as an empty
        // string.
        for (const auto &[key, field] : record)
            if (!field.toString().isEmpty())
                filled.set(key, field);
        // The cast gives null when no instance was made or it is not an item; that line is then
        // skipped and reading goes on.
        auto item = std::dynamic_pointer_cast<LIMedia>(kind ? kind->createInstance() : nullptr);
        if (!item)
            continue;
        // No column can overwrite this, because keyForHeading refuses the key "state".
        item->setState(99);
        // Only the kind's own keys: a book's column means nothing to a game.
        const QStringList &ownKeys = item->classObject().attributeKeys();
        for (const auto &[key, value] : _workingItemDictionaryWithOriginal(filled, translations))
            if (ownKeys.contains(key))
                item->takeStoredValueForKey(value, key);
        result.items.push_back(std::move(item));
    }
    return result;
}

// A path that is not a regular file, cannot be opened or is too large leaves the bytes empty, so
// it ends in the same problem as an empty file.
LITabDelimitedReadResult LITabDelimitedImporter::readTabDelimitedFile(const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    QFile file(path);
    QByteArray bytes;
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) && file.size() <= kMaxFileBytes)
        bytes = file.readAll();
    // The file may grow between the size check and the read, so the limit is applied again to what
    // was actually read.
    if (bytes.size() > kMaxFileBytes)
        bytes.clear();
    return readTabDelimitedText(platform::textFromBytes(bytes), fileName);
}

// An empty list does not imply that an alert was shown: a first line without known columns gives
// no items and no problem.
std::vector<std::shared_ptr<LIMedia>> LITabDelimitedImporter::mediaItemsForTabDelimitedFile(const QString &path)
{
    LITabDelimitedReadResult result = readTabDelimitedFile(path);
    if (result.problem) {
        platform::Alert alert;
        alert.title = result.problem->title;
        alert.message = result.problem->message;
        platform::Presenter::current().runAlert(alert);
        return {};
    }
    // The explicit move is needed because a member of a local variable is not moved automatically
    // on return.
    return std::move(result.items);
}
