#pragma once

// Importer of the text database script of three cataloguers of one maker: the "CREATE TABLE"
// and "INSERT INTO" statements that describe and fill its tables. The script is parsed as text
// and never executed. Every scan moves forward through the text, so a file is read in time
// linear in its length.

#include "exchange/LIApplicationImporter.h"

#include "platform/foundation/Value.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

struct LIReaderwareColumnDefinition {
    QString name;
    QString type;
};

struct LIReaderwareTableDefinition {
    QString name;
    std::vector<LIReaderwareColumnDefinition> columns;
};

class LIReaderwareImporter : public LIApplicationImporter {
public:
    enum Type { Books = 0, Music = 1, Movies = 2 };

    LIImportedItems importedItemsFromContentsAtPath(const QString &path) const override;

    // The items of a script's text, of the given type.
    static LIImportedItems importedItemsFromText(const QString &text, Type type);
    // The type a path says ("AWare" music, "VWare" movies, else books).
    static Type typeForPath(const QString &path);

    // The definition of a table, or nothing.
    static std::optional<LIReaderwareTableDefinition> findDefinitionForTable(QStringView text, const QString &name);
    // The inserted rows of a table (column name -> text), in file order; nothing without a
    // definition or columns (logged).
    static std::optional<std::vector<platform::Dictionary>>
    findInsertsForTable(QStringView text, const std::optional<LIReaderwareTableDefinition> &definition,
                        const QString &name);
    // The item key a main-table column fills; null when none.
    static QString _mediumKeyForReaderwareKey(const QString &column);
};
