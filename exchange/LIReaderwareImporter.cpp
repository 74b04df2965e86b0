/*
 * Reads items out of a database script by scanning its text for CREATE TABLE and INSERT
 * statements; no SQL is run. The file's path selects a type, and the type selects the table names.
 * The table definition yields the column names, and each inserted row is matched to them by
 * position. Four list tables are read before the main one, because its rows hold only keys for
 * condition, format, series and location. Without a main table definition the import gives
 * nullopt, while a missing list table just leaves its field unset.
 */
#include "exchange/LIReaderwareImporter.h"

#include "exchange/LIImporterSupport.h"
#include "exchange/NaturalLanguageDate.h"
#include "model/LIBook.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "platform/foundation/Log.h"

#include <QHash>
#include <QRegularExpression>

using platform::Dictionary;
using platform::Value;

namespace {

// The start of every table name for a type: Music gives "AUDIO", hence the main table "AUDIOWARE"
// and lists such as "AUDIOWAREFORMATLIST". Any type not named here counts as books.
QString prefixForType(LIReaderwareImporter::Type type)
{
    switch (type) {
    case LIReaderwareImporter::Music:
        return QStringLiteral("AUDIO");
    case LIReaderwareImporter::Movies:
        return QStringLiteral("VIEWER");
    default:
        return QStringLiteral("READER");
    }
}

bool isSpace(QChar c)
{
    return c.isSpace();
}

// The parts of a column list split at its top-level commas: "DECIMAL(10,2)" stays one part.
QStringList splitColumnList(QStringView list)
{
    QStringList parts;
    // Never falls below zero, so a stray ")" cannot hide the commas that follow it.
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list[i];
        if (c == u'(')
            ++depth;
        else if (c == u')')
            depth = std::max(0, depth - 1);
        else if (c == u',' && depth == 0) {
            parts << list.sliced(start, i - start).toString();
            start = i + 1;
        }
    }
    // The last part has no comma after it and is added here. An empty list thus gives one empty
    // part, which the caller skips.
    parts << list.sliced(start).toString();
    return parts;
}

// The database keeps its script ASCII: every other character of a quoted value, and the
// backslash itself, is written as a backslash, "u" and four hexadecimal digits.
void appendUnescaped(QString &out, QStringView text)
{
    // The value of a hexadecimal digit in either case, or -1 for any other character.
    const auto hex = [](QChar c) {
        const char16_t u = c.unicode();
        return u >= u'0' && u <= u'9' ? u - u'0'
            : u >= u'a' && u <= u'f'  ? u - u'a' + 10
            : u >= u'A' && u <= u'F'  ? u - u'A' + 10
                                      : -1;
    };
    // pos marks the first character not yet copied to out, while at is the candidate being
    // examined.
    qsizetype pos = 0;
    for (qsizetype at = text.indexOf(u"\\u"); at >= 0; at = text.indexOf(u"\\u", at + 1)) {
        if (at < pos || at + 6 > text.size())
            continue;
        char16_t unit = 0;
        bool escape = true;
        for (qsizetype k = at + 2; escape && k < at + 6; ++k) {
            const int d = hex(text[k]);
            escape = d >= 0;
            // Builds the code unit digit by digit: 00e9 runs through 0, 0, 14 and 14 * 16 + 9 =
            // 233, which is "é". After a wrong digit the unit is meaningless, but it is then not
            // used.
            unit = char16_t(unit * 16 + d);
        }
        if (!escape)
            continue;
        out += text.sliced(pos, at - pos);
        // A character outside the 16-bit range arrives as two escapes in a row; appending both
        // units in order forms its surrogate pair.
        out += QChar(unit);
        pos = at + 6;
    }
    // Copies the rest after the last escape, or the whole text when it held none.
    out += text.sliced(pos);
}

QString unquotedName(QString name)
{
    // A quoted column name must lose its quotes to match the plain names looked up later. The size
    // test keeps a lone quote, which is both first and last character, from being cut.
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        name = name.mid(1, name.size() - 2);
    return name;
}

// Looked up once per item field: a hash, so that a long list and many items stay linear.
using ListTable = QHash<QString, Value>;

// Maps the row keys of a list table to their texts. An absent table gives an empty map, so lookups
// yield nil; of two rows with the same key, the later one counts.
ListTable listTable(QStringView text, const QString &name)
{
    ListTable list;
    const auto definition = LIReaderwareImporter::findDefinitionForTable(text, name);
    // Returning here also avoids the log entry that findInsertsForTable writes for a missing
    // definition, so an absent list table passes quietly.
    if (!definition)
        return list;
    const auto rows = LIReaderwareImporter::findInsertsForTable(text, definition, name);
    if (!rows)
        return list;
    for (const Dictionary &row : *rows) {
        const QString key = row.value(QStringLiteral("ROWKEY")).toString();
        const QString item = row.value(QStringLiteral("LISTITEM")).toString();
        if (!key.isEmpty() && !item.isEmpty())
            list.insert(key, Value(item));
    }
    return list;
}

}  // namespace

// The whole path is searched, folders included, with case respected. "AWare" is tested first, so a
// path holding both names counts as Music; one holding neither counts as Books.
LIReaderwareImporter::Type LIReaderwareImporter::typeForPath(const QString &path)
{
    if (path.contains(QLatin1String("AWare")))
        return Music;
    if (path.contains(QLatin1String("VWare")))
        return Movies;
    return Books;
}

// Several columns share one key, as "AUTHOR", "ARTIST" and "DIRECTOR" all become "creator". A
// column not listed gives a null string, which tells the caller to skip it.
QString LIReaderwareImporter::_mediumKeyForReaderwareKey(const QString &column)
{
    static const QHash<QString, QString> map{
        {"TITLE", "title"},       {"AUTHOR", "creator"},    {"ARTIST", "creator"},      {"DIRECTOR", "creator"},
        {"ISBN", "asin"},         {"UPC", "upc"},           {"PUBLISHER", "publisher"}, {"LABEL", "publisher"},
        {"STUDIO", "publisher"},  {"DATE", "publishDate"},  {"PUBDATE", "publishDate"}, {"DATEENTERED", "purchaseDate"},
        {"BOOKFORMAT", "format"}, {"FORMAT", "format"},     {"CONDITION", "condition"}, {"SERIES", "series"},
        {"LOCATION", "location"}, {"SIGNED", "signedItem"}, {"READ", "used"},           {"PLAYED", "used"},
        {"VIEWED", "used"},       {"PAGES", "pages"}};
    return map.value(column);
}

std::optional<LIReaderwareTableDefinition> LIReaderwareImporter::findDefinitionForTable(QStringView text,
                                                                                        const QString &name)
{
    // The database writes its in-memory tables, which hold the rows, as "CREATE MEMORY TABLE" in
    // its later versions.
    const QString patterns[] = {QStringLiteral("CREATE TABLE ") + name, QStringLiteral("CREATE MEMORY TABLE ") + name};
    // Finds the nearest of the two spellings from a position on and returns the place just after
    // the table name, or -1 when neither follows.
    const auto next = [&](qsizetype from) -> qsizetype {
        qsizetype found = -1;
        for (const QString &pattern : patterns) {
            const qsizetype at = text.indexOf(pattern, from);
            if (at >= 0 && (found < 0 || at < found))
                found = at + pattern.size();
        }
        return found;
    };
    qsizetype pos = 0;
    while ((pos = next(pos)) >= 0) {
        // Only blanks may stand before the "(": a longer name that merely starts with this one
        // is another table.
        qsizetype open = pos;
        while (open < text.size() && isSpace(text[open]))
            ++open;
        if (open >= text.size())
            return std::nullopt;
        if (text[open] != u'(')
            continue;
        // The list ends at the parenthesis that matches the opening one.
        int depth = 0;
        // For "(ID INTEGER, PRICE DECIMAL(10,2))" the depth goes 1, 2, 1, 0, so the inner ")" is
        // passed over and the last one taken.
        qsizetype close = -1;
        for (qsizetype i = open; i < text.size(); ++i) {
            if (text[i] == u'(')
                ++depth;
            else if (text[i] == u')' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close < 0)
            return std::nullopt;
        LIReaderwareTableDefinition definition;
        definition.name = name;
        for (const QString &part : splitColumnList(text.sliced(open + 1, close - open - 1))) {
            // Only the first two words count: "PRICE DECIMAL(10,2) NOT NULL" gives the name
            // "PRICE" and the type "DECIMAL(10,2)".
            const QStringList pieces = part.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            if (pieces.isEmpty())
                continue;
            // The columns must stay in script order, because the inserted rows carry no names and
            // are matched by position.
            definition.columns.push_back(
                {unquotedName(pieces[0]), pieces.size() > 1 ? pieces[1] : QStringLiteral("UNKNOWN")});
        }
        return definition;
    }
    return std::nullopt;
}

// Returns one dictionary of texts per complete row; nullopt means that the columns are unknown, an
// empty list that there are no rows. With columns ID, TITLE and PAGES, VALUES(7,'It''s',NULL)
// gives ID "7" and TITLE "It's", and no PAGES.
std::optional<std::vector<Dictionary>> LIReaderwareImporter::findInsertsForTable(
    QStringView text, const std::optional<LIReaderwareTableDefinition> &definition, const QString &name)
{
    if (!definition) {
        platform::log("Cannot import Readerware database; could not find definition for table \"%@\"", {Value(name)});
        return std::nullopt;
    }
    if (definition->columns.empty()) {
        platform::log("Cannot import Readerware database; could not find column definitions for table \"%@\"",
                      {Value(name)});
        return std::nullopt;
    }
    const auto &columns = definition->columns;
    const QString pattern = QStringLiteral("INSERT INTO ") + name + QStringLiteral(" VALUES");
    std::vector<Dictionary> rows;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while ((pos = text.indexOf(pattern, pos)) >= 0) {
        pos += pattern.size();
        // The "(" must follow VALUES directly, without a blank; otherwise the search goes on
        // behind the match.
        if (pos >= n || text[pos] != u'(')
            continue;
        ++pos;
        // Set together at the end: one by one, a table of many columns makes each row quadratic.
        std::vector<Dictionary::Entry> row;
        // Counts every value read, kept or not, so that those after a dropped one still meet their
        // own column.
        size_t index = 0;
        bool complete = false;
        while (pos < n) {
            while (pos < n && isSpace(text[pos]))
                ++pos;
            if (pos >= n)
                break;
            const QChar c = text[pos];
            if (c == u')') {
                ++pos;
                complete = true;
                break;
            }
            if (c == u',') {
                ++pos;
                continue;
            }
            QString value;
            bool quoted = false;
            if (c == u'\'') {
                quoted = true;
                ++pos;
                bool closed = false;
                while (pos < n) {
                    const qsizetype quote = text.indexOf(u'\'', pos);
                    if (quote < 0) {
                        pos = n;
                        break;
                    }
                    // Each stretch between quotes is unescaped by itself, so an escape is never
                    // read across a quote.
                    appendUnescaped(value, text.sliced(pos, quote - pos));
                    pos = quote + 1;
                    // Two quotes in a row stand for one quote inside the value: 'It''s' is read as
                    // "It", a quote and "s". A single one ends the value.
                    if (pos < n && text[pos] == u'\'') {
                        value += u'\'';
                        ++pos;
                        continue;
                    }
                    closed = true;
                    break;
                }
                if (!closed)
                    break;  // an open quote at the end of the file: the row is dropped
            } else {
                const qsizetype start = pos;
                // At least one character is taken, since blanks, quotes, commas and ")" were dealt
                // with above. Without that the outer loop could stand still.
                while (pos < n && !isSpace(text[pos]) && text[pos] != u'\'' && text[pos] != u',' && text[pos] != u')')
                    ++pos;
                value = text.sliced(start, pos - start).toString();
            }
            const size_t column = index++;
            // An unquoted NULL is no value in any column; quoted, it is text.
            if (value.isEmpty() || column >= columns.size() || (!quoted && value == QLatin1String("NULL")))
                continue;
            row.emplace_back(columns[column].name, Value(value));
        }
        // Only a row whose closing ")" was reached is kept, so a script cut off in the middle
        // loses its last row and not the rows before it.
        if (complete)
            rows.push_back(Dictionary::fromEntries(std::move(row)));
    }
    return rows;
}

LIImportedItems LIReaderwareImporter::importedItemsFromText(const QString &text, Type type)
{
    const QString prefix = prefixForType(type);
    const QString main = prefix + QStringLiteral("WARE");
    // These lists must be ready before the rows are walked, since each item looks up its keys in
    // them.
    const ListTable conditions = listTable(text, main + QStringLiteral("CONDITIONLIST"));
    const ListTable formats = listTable(text, main + QStringLiteral("FORMATLIST"));
    const ListTable series = listTable(text, main + QStringLiteral("SERIESLIST"));
    const ListTable locations = listTable(text, main + QStringLiteral("LOCATIONLIST"));
    const auto definition = findDefinitionForTable(text, main);
    if (!definition)
        return std::nullopt;
    const auto rows = findInsertsForTable(text, definition, main);
    if (!rows)
        return std::nullopt;

    const QString className = type == Music ? QStringLiteral("LIMusic")
        : type == Movies                    ? QStringLiteral("LIMovie")
                                            : QStringLiteral("LIBook");
    std::vector<std::shared_ptr<LIMedia>> items;
    for (const Dictionary &row : *rows) {
        auto item = std::dynamic_pointer_cast<LIMedia>(platform::ClassDescriptor::createInstance(className));
        if (!item)
            continue;
        for (const auto &[column, field] : row) {
            const QString key = _mediumKeyForReaderwareKey(column);
            if (key.isEmpty())
                continue;
            const QString text = field.toString();
            Value value;
            if (key == QLatin1String("publishDate") || key == QLatin1String("purchaseDate")) {
                // A date that cannot be understood leaves the value nil, and the item goes without
                // it.
                if (auto seconds = naturalLanguageDate(text))
                    value = Value::date(*seconds);
            } else if (key == QLatin1String("format")) {
                // The column holds a key and not the text itself: a FORMAT of "3" becomes the
                // LISTITEM of the row whose ROWKEY is "3". An unknown key gives nil, so the bare
                // number is never stored.
                value = formats.value(text);
            } else if (key == QLatin1String("condition")) {
                value = conditions.value(text);
            } else if (key == QLatin1String("series")) {
                value = series.value(text);
            } else if (key == QLatin1String("location")) {
                value = locations.value(text);
            } else if (key == QLatin1String("signedItem") || key == QLatin1String("used")) {
                // Only "Y" is true. Any other text stores false, while a NULL or empty column is
                // not in the row at all and leaves the key unset.
                value = Value(text == QLatin1String("Y"));
            } else {
                value = Value(text);
            }
            if (!value.isNil())
                item->takeStoredValueForKey(value, key);
        }
        item->setValueForKey(Value(21), QStringLiteral("state"));
        items.push_back(std::move(item));
    }
    return items;
}

LIImportedItems LIReaderwareImporter::importedItemsFromContentsAtPath(const QString &path) const
{
    const auto text = liimport::readTextFile(path);
    if (!text) {
        liimport::logSkippedFile(path, QStringLiteral("the file cannot be read"));
        return std::nullopt;
    }
    // The type is settled from the path before parsing, because it decides which tables are looked
    // for.
    return importedItemsFromText(*text, typeForPath(path));
}
