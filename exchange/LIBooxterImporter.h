#pragma once

// Importer of a book cataloguer's keyed archive: the books of its "bookDictionary", each
// awaiting its lookup.

#include "exchange/LIApplicationImporter.h"

#include <QByteArray>

class LIBooxterImporter : public LIApplicationImporter {
public:
    LIImportedItems importedItemsFromContentsAtPath(const QString &path) const override;
    // The books of the archive's bytes; nothing when it cannot be decoded (the reason logged).
    static LIImportedItems importedItemsFromArchive(const QByteArray &bytes, const QString &fileName);
};
