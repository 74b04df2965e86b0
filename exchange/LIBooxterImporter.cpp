/*
 * Decodes a keyed archive with one decoder per archived class and turns the books found in it into
 * LIBook items. decodeBook renames the archive's keys to item keys and wraps the result in a tag;
 * importedItemsFromArchive then walks the book dictionary and accepts only tagged entries.
 * Failures are logged with the file's name and answered with nothing.
 */
#include "exchange/LIBooxterImporter.h"

#include "exchange/LIImporterSupport.h"
#include "model/LIBook.h"
#include "platform/foundation/KeyedArchive.h"

#include <QFileInfo>

using platform::Dictionary;
using platform::Value;

namespace {

// What a decoded book object is wrapped in, so that no other dictionary passes for one.
const QString kBookTag = QStringLiteral("BXBook");

Value decodeBook(const platform::KeyedArchiveObject &object)
{
    // Archive key on the left, item key on the right. These values are passed on unchanged;
    // authors and the two flags need converting and are handled further down.
    static const std::pair<const char *, const char *> asDecoded[] = {
        {"BooxTitleKey", "title"},         {"BooxIsbnKey", "asin"},         {"BooxNotesKey", "notes"},
        {"BooxConditionKey", "condition"}, {"BooxLocationKey", "location"}, {"BooxDateObtainedKey", "purchaseDate"}};
    Dictionary attributes;
    for (const auto &[archiveKey, key] : asDecoded) {
        const QString k = QString::fromLatin1(archiveKey);
        if (!object.containsValueForKey(k))
            continue;
        const Value v = object.decodeObjectForKey(k);
        // Only values an item can hold: text, and a date for the date obtained.
        if (v.isString() || (v.isDate() && qstrcmp(key, "purchaseDate") == 0))
            attributes.set(QString::fromLatin1(key), v);
    }
    if (object.containsValueForKey(QStringLiteral("BooxAuthorsKey"))) {
        const Value authors = object.decodeObjectForKey(QStringLiteral("BooxAuthorsKey"));
        QStringList names;
        for (const Value &name : authors.array())
            if (name.isString())
                names << name.string();
        // A list becomes one text with a name per line, so "A" and "B" give "A\nB"; entries that
        // are not text are dropped. A single text is taken as it is.
        if (authors.isArray())
            attributes.set(QStringLiteral("creator"), Value(names.join(QLatin1Char('\n'))));
        else if (authors.isString())
            attributes.set(QStringLiteral("creator"), authors);
    }
    // Numbers are stored as their text here, unlike the values above, where a number is dropped.
    for (const auto &[archiveKey, key] : {std::pair{"BooxSignedKey", "signedItem"}, std::pair{"BooxReadKey", "used"}}) {
        const QString k = QString::fromLatin1(archiveKey);
        if (!object.containsValueForKey(k))
            continue;
        const Value v = object.decodeObjectForKey(k);
        if (v.isString() || v.isNumber())
            attributes.set(QString::fromLatin1(key), Value(v.toString()));
    }
    Dictionary tagged;
    tagged.set(kBookTag, Value(attributes));
    return Value(tagged);
}

// Stands in for archived classes whose content the import does not use. The empty dictionary lacks
// the book tag, so one that turns up among the books is skipped.
Value decodePlaceholder(const platform::KeyedArchiveObject &)
{
    return Value(Dictionary());
}

}  // namespace

LIImportedItems LIBooxterImporter::importedItemsFromArchive(const QByteArray &bytes, const QString &fileName)
{
    const QHash<QString, platform::KeyedArchiveClassDecoder> decoders{
        {QStringLiteral("BXBook"), decodeBook},
        {QStringLiteral("BXSmartList"), decodePlaceholder},
        {QStringLiteral("BXBookList"), decodePlaceholder},
        {QStringLiteral("BXLayout"), decodePlaceholder}};
    const platform::KeyedArchiveResult archive = platform::decodeKeyedArchive(bytes, decoders);
    if (!archive.ok()) {
        liimport::logSkippedFile(fileName, archive.error);
        return std::nullopt;
    }
    // A root of another kind becomes a null value here, so both a wrong root and a missing entry
    // end in the same log line.
    const Value books = archive.root.isDictionary() ? archive.root[QStringLiteral("bookDictionary")] : Value();
    if (!books.isDictionary()) {
        liimport::logSkippedFile(fileName, QStringLiteral("it holds no books"));
        return std::nullopt;
    }
    std::vector<std::shared_ptr<LIMedia>> items;
    for (const auto &[name, book] : books.dictionary()) {
        const Value attributes = book.isDictionary() ? book[kBookTag] : Value();
        if (!attributes.isDictionary())
            continue;
        auto item = std::make_shared<LIBook>();
        item->takeStoredValuesForKeysWithDictionary(attributes.dictionary());
        item->setValueForKey(Value(21), QStringLiteral("state"));
        items.push_back(std::move(item));
    }
    // May be empty: an archive that decodes but has no usable book gives an empty list, while
    // nullopt is kept for one that could not be used.
    return items;
}

LIImportedItems LIBooxterImporter::importedItemsFromContentsAtPath(const QString &path) const
{
    // A missing file is passed over without a log line; one that exists but cannot be read is
    // logged.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const auto bytes = liimport::readFileBounded(path);
    if (!bytes) {
        liimport::logSkippedFile(path, QStringLiteral("the file cannot be read"));
        return std::nullopt;
    }
    return importedItemsFromArchive(*bytes, path);
}
