/*
 * Keeps a process-wide table from class name to importer and supplies the default import
 * behaviour, in which the many-path method is built on the overridable single-path one.
 */
#include "exchange/LIApplicationImporter.h"

#include <QHash>

namespace {

QHash<QString, std::shared_ptr<const LIApplicationImporter>> &registry()
{
    // Allocated once and not deleted, so the table stays usable while other statics are destroyed
    // at exit.
    static auto *importers = new QHash<QString, std::shared_ptr<const LIApplicationImporter>>;
    return *importers;
}

}  // namespace

LIImportedItems LIApplicationImporter::importedItemsFromContentsAtPath(const QString &) const
{
    return std::nullopt;
}

LIImportedItems LIApplicationImporter::importedItemsFromContentsAtPaths(const QStringList &paths) const
{
    if (paths.isEmpty())
        return std::nullopt;
    std::vector<std::shared_ptr<LIMedia>> all;
    // The test compares before it decrements, so three paths give 2, 1, 0.
    for (qsizetype i = paths.size(); i-- > 0;) {
        LIImportedItems items = importedItemsFromContentsAtPath(paths[i]);
        if (items)
            for (auto &item : *items)
                all.push_back(std::move(item));
    }
    return all;
}

const LIApplicationImporter *LIApplicationImporter::importerNamed(const QString &className)
{
    // The table keeps ownership; the pointer is good until the same name is registered again.
    return registry().value(className).get();
}

void LIApplicationImporter::registerImporter(const QString &className,
                                             std::shared_ptr<const LIApplicationImporter> importer)
{
    registry().insert(className, std::move(importer));
}
