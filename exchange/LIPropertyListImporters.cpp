/*
 * Turns the libraries of three other applications into lists of new media items: XMLDICT text, a
 * package folder with one XML definition per book, and a property list divided into sections. Each
 * importer first checks that its source has the expected shape, and if not logs the reason and
 * returns nullopt; a well-formed source without records gives an empty list instead. It then walks
 * the records, makes one item per usable record and passes over the rest. Helpers in the unnamed
 * namespace map foreign field names to item keys and convert dates, lists and HTML. The
 * preferences file name is shared state that the last importer reads on each import.
 */
#include "exchange/LIPropertyListImporters.h"

#include "exchange/LIImporterSupport.h"
#include "model/LIBook.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "model/LIVideoGame.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/text/StyledText.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamReader>

using platform::Dictionary;
using platform::Value;

namespace {

// Gives nil when the text does not fit the format, so a caller can tell a bad date from a real
// one. The year branch calls this function once more with a full date: "1999" is parsed as
// "1999-01-01" with "%Y-%m-%d".
Value dateValue(const QString &text, const char *format)
{
    // A year alone is its first day.
    if (qstrcmp(format, "%Y") == 0)
        return dateValue(text.trimmed() + QStringLiteral("-01-01"), "%Y-%m-%d");
    if (auto seconds = platform::parseCalendarDate(text.trimmed(), QString::fromLatin1(format)))
        return Value::date(*seconds);
    return {};
}

Value htmlDescription(const QString &html)
{
    return Value(std::make_shared<const platform::StyledText>(platform::StyledText::fromHtml(html.toUtf8())));
}

// --- Collector ----------------------------------------------------------------------------------

// The body of the xmldict root read as the contents of a property-list dictionary: what the
// prologue swap to a property list gives, with no temporary file and no document type fetched.
std::optional<Dictionary> readXmlDict(QString text)
{
    // Carriage returns become line feeds one for one, so files with either line end read alike,
    // except that a CR LF pair turns into two line feeds.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The tag is searched without its ">", since attributes may follow the name; the body starts
    // after the next ">".
    const qsizetype open = text.indexOf(QLatin1String("<xmldict"));
    if (open < 0)
        return std::nullopt;
    const qsizetype bodyStart = text.indexOf(QLatin1Char('>'), open);
    const qsizetype close = text.lastIndexOf(QLatin1String("</xmldict>"));
    // A missing closing tag makes close -1, which is less than any valid bodyStart, so this one
    // comparison covers both an absent and a misplaced closing tag.
    if (bodyStart < 0 || close < bodyStart)
        return std::nullopt;
    // Only what lies strictly between the tags is copied. In "<xmldict>AB</xmldict>" bodyStart is
    // 8 and close is 11, so two characters are taken from position 9: "AB".
    const QString plist =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n") +
        text.mid(bodyStart + 1, close - bodyStart - 1) + QStringLiteral("</dict>\n</plist>\n");
    const platform::PropertyListResult r = platform::parsePropertyList(plist.toUtf8());
    if (!r.ok() || !r.value.isDictionary())
        return std::nullopt;
    return r.value.dictionary();
}

// Nil leaves the key untouched, so a field missing from the record cannot erase what an earlier
// call stored under the same key.
void store(LIMedia &item, const char *key, const Value &value)
{
    if (!value.isNil())
        item.takeStoredValueForKey(value, QString::fromLatin1(key));
}

// Strings pass unchanged and numbers are spelled out; a value of any other type gives a null
// string, which callers treat like an empty field.
QString text(const Dictionary &record, const char *key)
{
    const Value v = record.value(QString::fromLatin1(key));
    return v.isString() ? v.string() : v.isNumber() ? v.toString() : QString();
}

// Turns empty text into nil, because store() drops nil but would store an empty string.
Value textValue(const Dictionary &record, const char *key)
{
    const QString t = text(record, key);
    return t.isEmpty() ? Value() : Value(t);
}

// Copies the shared fields first and then those of the item's own class. The order matters where
// two record fields feed one key, as "media" and "features" both do with "format".
void fillCollectorItem(LIMedia &item, const Dictionary &record)
{
    store(item, "title", textValue(record, "productname"));
    store(item, "purchaseDate", dateValue(text(record, "purchasedate"), "%m/%d/%y"));
    store(item, "asin", textValue(record, "asin"));
    store(item, "publishDate", dateValue(text(record, "releasedate"), "%m/%d/%y"));
    store(item, "publisher", textValue(record, "manufacturer"));
    store(item, "price", textValue(record, "price"));
    store(item, "format", textValue(record, "media"));
    const QString description = text(record, "amazondescription");
    // The check has to be made here: styled text built from empty HTML is still a value, so
    // store() would not drop it.
    if (!description.isEmpty())
        store(item, "mediaDescription", htmlDescription(description));
    store(item, "notes", textValue(record, "comments"));
    store(item, "genre", textValue(record, "categories"));
    // Stored even when the record has no rating, because a number is not nil.
    store(item, "rating", Value(Value(text(record, "rating")).toInt()));

    const QString kind = item.classObject().className();
    if (kind == QLatin1String("LIBook")) {
        store(item, "author", textValue(record, "author"));
    } else {
        // Books take no "upc" from the record; every other kind gets it from this field when it
        // holds text.
        const Value upc = textValue(record, "upcorisbn");
        if (!upc.isNil())
            item.setValue(upc, QStringLiteral("upc"), false);
    }
    if (kind == QLatin1String("LIMovie")) {
        store(item, "movieRating", textValue(record, "mpaarating"));
        store(item, "theatricalDate", dateValue(text(record, "theatricalreleasedate"), "%m/%d/%y"));
        store(item, "stars", textValue(record, "starring"));
        store(item, "director", textValue(record, "director"));
        // Replaces the "format" stored from "media" above, but only when the movie lists features;
        // otherwise the medium stays.
        store(item, "format", textValue(record, "features"));
    } else if (kind == QLatin1String("LIMusic")) {
        store(item, "artist", textValue(record, "artist"));
        const QString list = text(record, "tracklist");
        // Qt splits an empty string into one empty part, which would count as one track, so an
        // empty field is made an empty list by hand.
        const QStringList titles = list.isEmpty() ? QStringList() : list.split(QLatin1Char('\t'));
        if (!titles.isEmpty())
            store(item, "trackList", Value(titles.join(QLatin1Char('\n'))));
        // The number of tab-separated parts, blank ones included: "A\tB\tC" gives 3 tracks and
        // three lines in "trackList". A record without a list stores 0.
        store(item, "tracks", Value(int(titles.size())));
    } else if (kind == QLatin1String("LIVideoGame")) {
        store(item, "gameRating", textValue(record, "esrbrating"));
        store(item, "platform", textValue(record, "platform"));
    }
}

// Makes an item from a class name known only at run time. The result is null when the created
// object is no LIMedia, and both callers then skip the record.
std::shared_ptr<LIMedia> makeItem(const QString &className)
{
    return std::dynamic_pointer_cast<LIMedia>(platform::ClassDescriptor::createInstance(className));
}

// --- Books --------------------------------------------------------------------------------------

void storeBooksProperty(LIMedia &book, const QString &property, const QString &value, const QString &basePath)
{
    // The names on the left must be lower case, since bookFromPackage lowers each property name
    // before the lookup. A name found neither here nor in the branches below is ignored.
    static const QHash<QString, QString> plain{{"authors", "author"},
                                               {"comments", "notes"},
                                               {"condition", "condition"},
                                               {"current price", "currentValue"},
                                               {"format", "format"},
                                               {"genre", "genre"},
                                               {"illustrators", "illustrator"},
                                               {"isbn", "asin"},
                                               {"original price", "price"},
                                               {"publisher", "publisher"},
                                               {"series", "series"},
                                               {"title", "title"}};
    const auto found = plain.find(property);
    if (found != plain.end()) {
        book.takeStoredValueForKey(Value(value), *found);
    } else if (property == QLatin1String("cover image")) {
        // The property's text names the picture, which is looked up by way of the book's own
        // package folder. When no data comes back, the cover is left as it is.
        const QByteArray data = liimport::coverDataInFolder(basePath, value);
        if (!data.isEmpty())
            book.setPlainCoverImageData(Value(data));
    } else if (property == QLatin1String("description")) {
        // This description is plain text and gets one font for its whole length, while the other
        // two importers read theirs as HTML.
        platform::TextAttributes attributes;
        attributes.fontFamily = QStringLiteral("Helvetica");
        attributes.pixelSize = 11;
        book.takeStoredValueForKey(Value(std::make_shared<const platform::StyledText>(value, attributes)),
                                   QStringLiteral("mediaDescription"));
    } else if (property == QLatin1String("is autographed")) {
        // The comparison is exact: "True" gives true, and anything else, "true" and "1" included,
        // gives false.
        book.takeStoredValueForKey(Value(value == QLatin1String("True")), QStringLiteral("signedItem"));
    } else if (property == QLatin1String("no. of pages")) {
        book.takeStoredValueForKey(Value(Value(value).toInt()), QStringLiteral("pages"));
    } else if (property == QLatin1String("publication date")) {
        const Value date = dateValue(value, "%Y-%m-%d");
        // The item is called directly here and not through store(), so a date that failed to parse
        // must be held back by this test.
        if (!date.isNil())
            book.takeStoredValueForKey(date, QStringLiteral("publishDate"));
    }
}

// --- DVD Cache ----------------------------------------------------------------------------------

QString &dvdCachePreferencesName()
{
    // A static inside the function is built on first use, so it is ready even for a caller that
    // runs during static initialisation. The reference returned lets the setter change the same
    // string that the getter reads.
    static QString name = QStringLiteral("com.dvdcache.DVDCache.plist");
    return name;
}

// Accepts numbers too, written out as text. A field of another type leaves the key alone, but an
// empty string is set as it stands, unlike with textValue().
void setIfString(LIMedia &item, const Dictionary &fields, const char *field, const char *key)
{
    const Value v = fields.value(QString::fromLatin1(field));
    if (v.isString() || v.isNumber())
        item.setValueForKey(Value(v.toString()), QString::fromLatin1(key));
}

// A null result from LIJoinNonEmptyStrings means there was nothing to join, and the key is then
// left untouched.
void setJoined(LIMedia &item, const Dictionary &fields, const char *field, const char *key, const QString &separator)
{
    const QString joined = LIJoinNonEmptyStrings(fields.value(QString::fromLatin1(field)), separator);
    if (!joined.isNull())
        item.setValueForKey(Value(joined), QString::fromLatin1(key));
}

// Adds the fields that belong to one section. It has to run after LIDVDCacheSetCommonFields,
// because a movie's "format" set here is meant to follow the one taken from "Media Type" there.
// The section names must match those in the import loop exactly.
void setKindFields(LIMedia &item, const Dictionary &fields, const QString &section)
{
    if (section == QLatin1String("Books")) {
        setJoined(item, fields, "Authors", "author", QStringLiteral(", "));
        setIfString(item, fields, "ISBN", "asin");
        const Value pages = fields.value(QStringLiteral("Pages"));
        if (pages.isNumber() || pages.isString())
            item.setValueForKey(Value(pages.toInt()), QStringLiteral("pages"));
    } else if (section == QLatin1String("Movies")) {
        setJoined(item, fields, "Director", "director", QStringLiteral(", "));
        // Both feature lists are gathered into one before joining, "Features" first: ["Trailer"]
        // and ["Commentary"] become two lines of one text.
        platform::ValueArray features;
        for (const char *name : {"Features", "Other Special Features"}) {
            const Value list = fields.value(QString::fromLatin1(name));
            if (list.isArray())
                features.insert(features.end(), list.array().begin(), list.array().end());
        }
        const QString format = LIJoinNonEmptyStrings(Value(features), QStringLiteral("\n"));
        // Called even without features, then with nil, whereas the other fields here are skipped
        // when they are absent.
        item.setValueForKey(format.isNull() ? Value() : Value(format), QStringLiteral("format"));
        // Each cast entry is itself a list whose first element is the one used: [["Ann", "Queen"],
        // ["Bob", "King"]] gives "Ann, Bob". Entries that are empty or no list are passed over.
        const Value cast = fields.value(QStringLiteral("Cast"));
        if (cast.isArray() && !cast.array().empty()) {
            platform::ValueArray names;
            for (const Value &entry : cast.array())
                if (entry.isArray() && !entry.array().empty())
                    names.push_back(entry.array().front());
            const QString stars = LIJoinNonEmptyStrings(Value(names), QStringLiteral(", "));
            if (!stars.isNull())
                item.setValueForKey(Value(stars), QStringLiteral("stars"));
        }
        const Value length = fields.value(QStringLiteral("Length"));
        if (length.isNumber() || length.isString())
            item.setValueForKey(Value(length.toInt()), QStringLiteral("minutes"));
        setIfString(item, fields, "Rating", "movieRating");
    } else if (section == QLatin1String("Music")) {
        setJoined(item, fields, "Artists", "artist", QStringLiteral(", "));
        // Tracks are joined by line feeds and not commas, the same form that fillCollectorItem
        // gives "trackList".
        setJoined(item, fields, "Tracks", "trackList", QStringLiteral("\n"));
    } else if (section == QLatin1String("Video Games")) {
        setJoined(item, fields, "Platforms", "platform", QStringLiteral("\n"));
        setIfString(item, fields, "Rating", "gameRating");
        setIfString(item, fields, "Number of Discs", "numberOfMedia");
    }
}

}  // namespace

// --- Collector ----------------------------------------------------------------------------------

QString LICollectorImporter::artworkFolder()
{
    return platform::paths::home() +
        QStringLiteral("/Library/Preferences/Intelli Innovations, Inc./Collection Artwork");
}

LIImportedItems LICollectorImporter::importedItemsFromContentsAtPath(const QString &path) const
{
    const auto contents = liimport::readTextFile(path);
    if (!contents || contents->isEmpty()) {
        liimport::logSkippedFile(path, QStringLiteral("the file is empty or cannot be read"));
        return std::nullopt;
    }
    static const QHash<QString, QString> kinds{{"books", "LIBook"},
                                               {"movies", "LIMovie"},
                                               {"music", "LIMusic"},
                                               {"games", "LIVideoGame"}};
    // The file name alone decides the kind of every item in it. "Movies.xml" is lowered to
    // "movies" and gives LIMovie; "movies.old.xml" has the complete base name "movies.old", which
    // matches no entry, so the file is refused.
    const QString kind = kinds.value(QFileInfo(path).completeBaseName().toLower());
    if (kind.isEmpty()) {
        liimport::logSkippedFile(path, QStringLiteral("its name says no kind of item"));
        return std::nullopt;
    }
    const std::optional<Dictionary> records = readXmlDict(*contents);
    if (!records) {
        liimport::logSkippedFile(path, QStringLiteral("it is no XMLDICT file"));
        return std::nullopt;
    }
    std::vector<std::shared_ptr<LIMedia>> items;
    const QString artwork = artworkFolder();
    // The key of each record is not used, only its dictionary; a value of another type is passed
    // over without ending the import.
    for (const auto &[name, record] : *records) {
        if (!record.isDictionary())
            continue;
        auto item = makeItem(kind);
        if (!item)
            continue;
        fillCollectorItem(*item, record.dictionary());
        // The record's id is the name by which its picture is sought in the artwork folder. An
        // item without an id or a picture is imported all the same.
        const QString id = text(record.dictionary(), "id");
        if (!id.isEmpty()) {
            const QByteArray cover = liimport::coverDataInFolder(artwork, id);
            if (!cover.isEmpty())
                item->setPlainCoverImageData(Value(cover));
        }
        items.push_back(std::move(item));
    }
    return items;
}

// --- Books --------------------------------------------------------------------------------------

std::shared_ptr<LIMedia> LIBooksImporter::bookFromPackage(const QString &bookBasePath, const QByteArray &definition)
{
    // Made before parsing, so a definition that breaks off half way still returns a book with the
    // properties read up to that point.
    auto book = std::make_shared<LIBook>();
    QXmlStreamReader reader(definition);
    // No document type is read and no external entity resolved.
    reader.setEntityResolver(nullptr);
    // The state carried between parser events: the name of the open property, the text gathered
    // for it, and whether text is being accepted at all.
    QString property, value;
    bool accepting = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // Each start tag drops the text gathered so far. A property with a child element
            // therefore stores nothing: the child turns accepting off, and the property's own end
            // tag then finds it off.
            value.clear();
            accepting = reader.name() == QLatin1String("property");
            if (accepting)
                property = reader.attributes().value(QLatin1String("name")).toString().toLower();
            break;
        case QXmlStreamReader::Characters:
            // Appended and not assigned, because the reader may deliver one element's text in
            // several pieces.
            if (accepting)
                value += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            // Empty text never reaches storeBooksProperty, so an empty property cannot overwrite a
            // field with a blank.
            if (accepting && !value.isEmpty())
                storeBooksProperty(*book, property, value, bookBasePath);
            value.clear();
            accepting = false;
            break;
        default:
            break;
        }
    }
    // atEnd() is also true after an error, so the loop has ended either way and the error is
    // checked once, here.
    if (reader.hasError())
        platform::log(
            "Error parsing Books data from file %@; error %@",
            {Value(bookBasePath + QStringLiteral("/Contents/Resources/definition.xml")), Value(reader.errorString())});
    return book;
}

// Treats the path as a package folder and reads each book inside it separately, so one unusable
// book does not stop the others.
LIImportedItems LIBooksImporter::importedItemsFromContentsAtPath(const QString &path) const
{
    const QString folder = path + QStringLiteral("/Contents/Resources/Books");
    if (!QFileInfo(folder).isDir()) {
        liimport::logSkippedFile(path, QStringLiteral("it holds no books folder"));
        return std::nullopt;
    }
    const QStringList entries = platform::paths::sortedEntryNames(folder);
    std::vector<std::shared_ptr<LIMedia>> books;
    // Walks the names from last to first, so the books come out in the reverse of the listed
    // order. The test runs before the decrement: two entries give indexes 1 and 0, and an empty
    // folder gives no pass at all.
    for (qsizetype i = entries.size(); i-- > 0;) {
        const QString bookPath = folder + QLatin1Char('/') + entries[i];
        const QFileInfo info(bookPath);
        // isDir() follows links, so links need their own test to keep the import to real folders.
        // The suffix must be "book" in lower case.
        if (info.suffix() != QLatin1String("book") || !info.isDir() || info.isSymLink())
            continue;
        const auto definition =
            liimport::readFileBounded(bookPath + QStringLiteral("/Contents/Resources/definition.xml"));
        // A book without a readable definition is left out without a log entry, and the loop goes
        // on.
        if (!definition || definition->isEmpty())
            continue;
        books.push_back(bookFromPackage(bookPath, *definition));
    }
    return books;
}

// --- DVD Cache ----------------------------------------------------------------------------------

QString LIDVDCacheImporter::preferencesFileName()
{
    return dvdCachePreferencesName();
}

// Takes effect from the next import on, since the name is read anew on each one.
void LIDVDCacheImporter::setPreferencesFileName(const QString &name)
{
    dvdCachePreferencesName() = name;
}

Value LIDVDCacheItemsOfSection(const Value &section)
{
    if (!section.isDictionary())
        return {};
    const Value items = section[QStringLiteral("Items")];
    return items.isArray() ? items : Value();
}

// Elements that are no strings are dropped along with the empty ones: ["A", "", 5, "B"] with ", "
// gives "A, B".
QString LIJoinNonEmptyStrings(const Value &list, const QString &separator)
{
    if (!list.isArray() || list.array().empty())
        return {};
    QStringList parts;
    for (const Value &v : list.array())
        if (v.isString() && !v.string().isEmpty())
            parts << v.string();
    return parts.join(separator);
}

// Sets what all four sections have in common. Absent fields are skipped, so the item keeps what it
// had.
void LIDVDCacheSetCommonFields(LIMedia &item, const Dictionary &fields, const QString &posterFolder)
{
    setIfString(item, fields, "Title", "title");
    const Value plot = fields.value(QStringLiteral("Plot"));
    if (plot.isString() && !plot.string().isEmpty()) {
        QString html = plot.string();
        // HTML treats a line feed as a mere blank, so each one is made a break to keep the plot's
        // lines apart.
        html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
        item.setValueForKey(htmlDescription(html), QStringLiteral("mediaDescription"));
    }
    setIfString(item, fields, "Amazon Price", "price");
    // Shares its key with the line above and comes second, so it wins when both fields are
    // present: an "Amazon Price" of 12.99 and a "Price" of 9.50 leave 9.50.
    setIfString(item, fields, "Price", "price");
    setIfString(item, fields, "Amazon ID", "asin");
    setIfString(item, fields, "UPC", "upc");
    setIfString(item, fields, "Comments", "notes");
    setIfString(item, fields, "Language", "language");
    setIfString(item, fields, "Genre", "genre");
    setIfString(item, fields, "Media Location", "location");
    const Value rating = fields.value(QStringLiteral("My Rating"));
    if (rating.isNumber() || rating.isString())
        item.setValueForKey(Value(rating.toInt()), QStringLiteral("rating"));
    setIfString(item, fields, "Source", "publisher");
    setIfString(item, fields, "Media Type", "format");
    const Value purchased = fields.value(QStringLiteral("Date Purchased"));
    // The expected form is date, "T", hours and minutes, as in "2004-05-06T10:30". The result of
    // dateValue is passed on even when it is nil.
    if (purchased.isString() && !purchased.string().isEmpty())
        item.setValueForKey(dateValue(purchased.string(), "%Y-%m-%dT%H:%M"), QStringLiteral("purchaseDate"));
    const Value year = fields.value(QStringLiteral("Year"));
    if (year.isString() && !year.string().isEmpty())
        item.setValueForKey(dateValue(year.string(), "%Y"), QStringLiteral("publishDate"));
    const Value index = fields.value(QStringLiteral("Index"));
    // The poster file is named after the entry's index: 42 gives "42.tiff". An empty folder means
    // that the preferences named none, and no poster is sought.
    if ((index.isString() || index.isNumber()) && !posterFolder.isEmpty()) {
        const QByteArray poster = liimport::coverDataInFolder(posterFolder, index.toString() + QStringLiteral(".tiff"));
        if (!poster.isEmpty())
            item.setPlainCoverImageData(Value(poster));
    }
}

LIImportedItems LIDVDCacheImporter::importedItemsFromContentsAtPath(const QString &path) const
{
    // Stays empty when the preferences are missing, unreadable or without a location. That is no
    // error: the items are then imported without posters.
    QString posterFolder;
    const platform::PropertyListResult preferences = platform::readPropertyListFile(
        platform::paths::home() + QStringLiteral("/Library/Preferences/") + preferencesFileName());
    if (preferences.ok() && preferences.value.isDictionary()) {
        const Value location = preferences.value[QStringLiteral("DVD Cache Poster Location")];
        // For a path under the home folder only the "~" is cut off, and the slash stays as
        // separator: "~/Posters" becomes the home folder followed by "/Posters".
        if (location.isString())
            posterFolder = liimport::pathOnThisComputer(location.string().startsWith(QLatin1String("~/"))
                                                            ? platform::paths::home() + location.string().mid(1)
                                                            : location.string());
    }
    const auto bytes = liimport::readFileBounded(path);
    if (!bytes) {
        liimport::logSkippedFile(path, QStringLiteral("the file cannot be read"));
        return std::nullopt;
    }
    const platform::PropertyListResult library = platform::parsePropertyList(*bytes);
    if (!library.ok() || !library.value.isDictionary()) {
        // Two failures share this branch: text that does not parse is logged with the parser's own
        // error, and a root of another type with a fixed message.
        liimport::logSkippedFile(path, library.ok() ? QStringLiteral("it is no dictionary") : library.error);
        return std::nullopt;
    }
    std::vector<std::shared_ptr<LIMedia>> items;
    // Pairs each section with the class of its items. The order here is the order of the result,
    // and the section name also selects the branch in setKindFields.
    const std::pair<const char *, const char *> sections[] = {{"Books", "LIBook"},
                                                              {"Movies", "LIMovie"},
                                                              {"Music", "LIMusic"},
                                                              {"Video Games", "LIVideoGame"}};
    for (const auto &[section, kind] : sections) {
        const Value list = LIDVDCacheItemsOfSection(library.value[QString::fromLatin1(section)]);
        const platform::ValueArray &entries = list.array();
        // Within a section the entries are taken from last to first, so each section comes out
        // reversed while the sections keep their order.
        for (size_t i = entries.size(); i-- > 0;) {
            if (!entries[i].isDictionary())
                continue;
            auto item = makeItem(QString::fromLatin1(kind));
            if (!item)
                continue;
            // The common fields come first because setKindFields may replace some of them.
            LIDVDCacheSetCommonFields(*item, entries[i].dictionary(), posterFolder);
            setKindFields(*item, entries[i].dictionary(), QString::fromLatin1(section));
            items.push_back(std::move(item));
        }
    }
    return items;
}
