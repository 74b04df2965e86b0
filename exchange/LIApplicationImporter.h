#pragma once

// The contract of the importers of other applications' libraries. An importer answers new items
// that belong to no library, filled without undo, or nothing when it found nothing readable; it
// shows no alert (a file it cannot read is logged with the reason). Importers are found by
// their class name, as the import sources name them.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class LIMedia;

using LIImportedItems = std::optional<std::vector<std::shared_ptr<LIMedia>>>;

class LIApplicationImporter {
public:
    virtual ~LIApplicationImporter() = default;

    // The items of one file or folder; nothing by default.
    virtual LIImportedItems importedItemsFromContentsAtPath(const QString &path) const;
    // Nothing for no paths; otherwise the non-empty answers for each path, from the last path to
    // the first, in that order (possibly none at all).
    LIImportedItems importedItemsFromContentsAtPaths(const QStringList &paths) const;

    // The importer registered under className; null when none is.
    static const LIApplicationImporter *importerNamed(const QString &className);
    // Registers an importer (kept for the process); a later one of the same name replaces it.
    static void registerImporter(const QString &className, std::shared_ptr<const LIApplicationImporter> importer);
};
