/*
 * Turns a list of items into one tab-delimited text and writes it to a file. The column list is
 * worked out first from the kinds present; header and rows then follow that same list, so a cell's
 * position alone tells its field. Nothing is cached between calls: the text is rebuilt from the
 * current items, which are only read.
 */
#include "exchange/LITabDelimitedExporter.h"

#include "exchange/NSString-TabDelimitedExtensions.h"
#include "model/LIMedia.h"
#include "model/LIMediaXML.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Value.h"

#include <QHash>
#include <QSet>

#include <vector>

using platform::Value;

namespace {

const QString kMedium = QStringLiteral("medium");

// Columns that describe the program's own bookkeeping, not the item.
const QSet<QString> &excludedColumns()
{
    static const auto *keys = new QSet<QString>{"image",     "plainCoverImageData", "state",         "scanningError",
                                                "bookmarks", "creationTime",        "lastLookupTime"};
    return *keys;
}

// Nil, null and marker values give an empty cell, so a missing value and an empty string look
// alike in the output.
QString fieldText(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Nil:
    case Value::Type::Null:
        return {};
    case Value::Type::String:
    case Value::Type::StyledText:
        return value.toString();
    case Value::Type::Date:
        return platform::dateDescription(value.dateValue());
    default:
        if (value.isNumber())
            return value.toString();
        return value.isMarker() ? QString() : value.description();
    }
}

}  // namespace

// Columns come in order of first appearance: the first item's kind gives its keys, and a later
// kind adds only those not yet present. Keys without an XML attribute name are left out, since the
// header could not name them.
QStringList LITabDelimitedExporter::columnKeys() const
{
    QStringList columns{kMedium};
    QSet<QString> present{kMedium};
    QSet<const LIMediaClass *> seen;
    // Every kind met contributes; the items may hold all five.
    for (const auto &item : m_items) {
        if (!item)
            continue;
        const LIMediaClass &cls = item->classObject();
        // Kinds are compared by address, which works because items of one kind share one class
        // object.
        if (seen.contains(&cls))
            continue;
        seen.insert(&cls);
        for (const QString &key : cls.attributeKeys()) {
            if (present.contains(key) || LIMediaXML::xmlAttributeNameForKey(key).isEmpty())
                continue;
            present.insert(key);
            columns << key;
        }
    }
    columns.removeIf([](const QString &key) { return excludedColumns().contains(key); });
    return columns;
}

QString LITabDelimitedExporter::exportedText() const
{
    const QStringList columns = columnKeys();
    QStringList header;
    header.reserve(columns.size());
    for (const QString &key : columns)
        header << (key == kMedium ? kMedium : LIMediaXML::xmlAttributeNameForKey(key));
    QString text = header.join(QLatin1Char('\t'));

    // Which columns each kind has, worked out once per kind.
    QHash<const LIMediaClass *, std::vector<char>> kindColumns;
    for (const auto &item : m_items) {
        if (!item)
            continue;
        const LIMediaClass &cls = item->classObject();
        auto found = kindColumns.find(&cls);
        if (found == kindColumns.end()) {
            const QStringList &own = cls.attributeKeys();
            std::vector<char> has(size_t(columns.size()));
            for (qsizetype i = 0; i < columns.size(); ++i)
                has[size_t(i)] = own.contains(columns[i]);
            found = kindColumns.insert(&cls, std::move(has));
        }
        const std::vector<char> &has = *found;
        // The line break goes before the row, so the text ends without one, and an empty item list
        // gives just the header "medium".
        text += QLatin1Char('\n');
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i > 0)
                text += QLatin1Char('\t');
            const QString &key = columns[i];
            if (key == kMedium) {
                text += escapedASCIIStringForTabDelimitedExport(cls.mediaSubclassXMLName());
                continue;
            }
            // The tab is already written, so a field this kind lacks still holds its place: with
            // columns medium, A, B, a kind without A gives "kind", an empty cell, then B.
            if (!has[size_t(i)])
                continue;
            const Value value = cls.possiblySubstituteNullForValue(item->valueForKey(key), key);
            text += escapedASCIIStringForTabDelimitedExport(fieldText(value));
        }
    }
    return text;
}

bool LITabDelimitedExporter::exportToPath(const QString &path, QString *error) const
{
    // Latin-1 cannot hold every character, so the conversion relies on the cells having been
    // escaped to ASCII beforehand.
    return platform::paths::writeFileAtomically(path, exportedText().toLatin1(), error);
}
