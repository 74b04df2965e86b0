// Loading a library from its folder and saving it, through the library's public operations.

#include "model/LILibrary.h"
#include "model/LILibraryFile.h"
#include "model/LILibraryFileServices.h"
#include "model/LIPodHooks.h"
#include "model/LIMediaServices.h"
#include "model/LIMedia.h"
#include "model/LIUserCategory.h"
#include "model/UndoRegistrationOff.h"
#include "model/XMLTreeBuilder.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"

#include <map>

using platform::Dictionary;
using platform::Value;

namespace {

struct ServicesSlot {
    LILibraryFileServices *installed = nullptr;
};

ServicesSlot &servicesSlot()
{
    static auto *slot = new ServicesSlot;
    return *slot;
}

// Libraries read from a damaged file: their closing save deletes no cover or metadata file,
// and their first save keeps the damaged file first when the load could not copy it.
struct DamagedRead {
    std::weak_ptr<platform::Object> library;
    bool fileKept = false;
};

std::map<const LILibrary *, DamagedRead> &damagedLibraries()
{
    static auto *libraries = new std::map<const LILibrary *, DamagedRead>;
    return *libraries;
}

DamagedRead *damagedReadOf(const LILibrary &library)
{
    auto &map = damagedLibraries();
    const auto it = map.find(&library);
    if (it == map.end())
        return nullptr;
    // The address may have been reused by a newer library.
    const auto alive = it->second.library.lock();
    if (alive.get() != static_cast<const platform::Object *>(&library)) {
        map.erase(it);
        return nullptr;
    }
    return &it->second;
}

bool wasReadFromDamagedFile(const LILibrary &library)
{
    return damagedReadOf(library) != nullptr;
}

}  // namespace

QString LILibraryFileServices::metadataFilesDirectory()
{
    if (LIMetadataFileQueue *queue = LIMediaServices::metadataQueue())
        if (QString folder = queue->metadataFilesDirectory(); !folder.isEmpty())
            return folder;
    return platform::paths::mapMacPath(QStringLiteral("~/Library/Caches/Metadata/Vellowick Library Items"));
}

void LILibraryFileServices::prepareMetadataFiles()
{
    if (LIMetadataFileQueue *queue = LIMediaServices::metadataQueue())
        queue->prepareMetadataFiles();
}

LILibraryFileServices &LILibraryFileServices::current()
{
    static auto *defaults = new LILibraryFileServices;
    LILibraryFileServices *installed = servicesSlot().installed;
    return installed ? *installed : *defaults;
}

void LILibraryFileServices::searchAndAddIPodCategories(LILibrary &library)
{
    if (podHooks().searchAndAddIPodCategories)
        podHooks().searchAndAddIPodCategories(library);
}

LILibraryFileServices *LILibraryFileServices::setCurrent(LILibraryFileServices *services)
{
    LILibraryFileServices *previous = servicesSlot().installed;
    servicesSlot().installed = services;
    return previous;
}

std::shared_ptr<LILibrary> LILibraryFile::initFromPath(const QString &path,
                                                       std::shared_ptr<platform::UndoManager> undoManager)
{
    // The library reads its file as it is made, and writes through writeLibrary.
    return LILibrary::initFromPath(path, std::move(undoManager));
}

LILibraryFileReadResult LILibraryFile::loadLibrary(LILibrary &library)
{
    LILibraryFileServices &services = LILibraryFileServices::current();
    const QString folder = library.directoryPath();
    services.prepareMetadataFiles();

    LILibraryFileContents contents;
    LILibraryFileReadResult read = readLibraryFile(folder, &library, contents);
    if (read.isCorrupt())
        read.userChoseQuit = !askCorruptLibraryQuestion(read);

    {
        // What the file held enters the library as it was: no undo, and the library stays clean
        // (the collection operations below arm the save timers; they are taken back after).
        UndoRegistrationOff off(library.undoManager());
        library.setFileVersion(contents.fileVersion);
        if (contents.uuid.isValid())
            library.setUuid(contents.uuid);
        // The digest describes the file's items in order: it serves while they are all there is.
        if (!library.items().empty() || (contents.itemDigest && contents.itemDigest->count() != contents.items.size()))
            contents.itemDigest.reset();
        const LILibraryInterface *self = &library;
        library.adoptItemsReadFromFile(std::move(contents.items),
                                       contents.itemDigest && contents.itemDigest->linkedLibrary() == self);
        for (const LILibraryFileShelf &record : contents.shelves) {
            Dictionary attributes;
            if (record.uuid.isValid())
                attributes.set(QStringLiteral("uuid"), record.uuid.toString());
            if (!record.name.isEmpty())
                attributes.set(QStringLiteral("name"), XMLTreeBuilder::escapedString(record.name));
            auto shelf = std::make_shared<LIUserCategory>();
            shelf->initWithLibrary(nullptr, attributes);
            shelf->takeItemUUIDs(record.itemUUIDs);
            library.insertObjectInCategoriesAtIndex(shelf, library.categories().size());
        }
        for (const LILibraryFileBorrower &record : contents.borrowers) {
            if (auto borrower = services.makeBorrower(record, library))
                library.insertObjectInBorrowersAtIndex(borrower, library.borrowers().size());
        }
        platform::RunLoop::main().cancelAll(&library);
        library.setDirty(false);
    }
    if (read.isCorrupt())
        damagedLibraries()[&library] = DamagedRead{library.weak_from_this(), !read.corruptCopyPath.isEmpty()};

    // The ASIN count and the categories, from what the reading gathered as it made the items
    // when it could (no walk over every item here); then the lookups that were running when the
    // file was saved.
    const LILibraryItemDigest *digest = contents.itemDigest ? &*contents.itemDigest : nullptr;
    if (digest && digest->count() != library.items().size())
        digest = nullptr;
    if (digest)
        library.recomputeASINs(digest->asins());
    else
        library.recomputeASINs();
    for (const auto &category : library.categories()) {
        if (digest)
            category->updateItemsIfNecessary(*digest);
        else
            category->updateItemsIfNecessary();
    }
    contents.itemDigest.reset();
    for (const auto &item : library.items()) {
        if (item && services.isLoading(*item))
            services.downloadNewDetailsUsingBestMethod(*item);
    }

    if (read.fileExisted) {
        services.scheduleCalendarCheck(library, read.modificationDate);
        migrateCoverFolder(folder);
    }

    // A library without an identity is new. It is written at once only when there was nothing
    // to lose: a damaged file that gave no identity is never replaced by a near-empty one.
    if (!contents.uuid.isValid()) {
        library.setUuid(platform::Uuid::create());
        {
            UndoRegistrationOff off(library.undoManager());
            for (const auto &borrower : services.defaultBorrowers(library))
                if (borrower)
                    library.insertObjectInBorrowersAtIndex(borrower, library.borrowers().size());
        }
        platform::RunLoop::main().cancelAll(&library);
        library.setDirty(false);
        if (!read.fileExisted || read.fileWasEmpty) {
            library.setDirty(true);
            library.writeData();
        }
    }

    services.searchAndAddIPodCategories(library);
    services.observeApplicationAndVolumes(library);

    for (const auto &borrower : library.borrowers()) {
        if (borrower && !services.borrowerRecord(*borrower).loans.empty()) {
            if (services.syncServiceIsAvailable())
                services.startCalendarClient(library);
            break;
        }
    }
    return read;
}

namespace {

struct DocumentRecords {
    std::vector<LILibraryFileShelf> shelves;
    std::vector<LILibraryFileBorrower> borrowers;
};

DocumentRecords documentRecords(LILibrary &library)
{
    LILibraryFileServices &services = LILibraryFileServices::current();
    DocumentRecords records;
    for (const auto &category : library.categories()) {
        const auto *shelf = dynamic_cast<const LIUserCategory *>(category.get());
        if (!shelf)
            continue;
        LILibraryFileShelf record;
        record.uuid = shelf->identifier();
        record.name = shelf->storedName();
        record.itemUUIDs = shelf->itemUUIDs();
        records.shelves.push_back(std::move(record));
    }
    for (const auto &borrower : library.borrowers()) {
        if (borrower)
            records.borrowers.push_back(services.borrowerRecord(*borrower));
    }
    return records;
}

}  // namespace

QByteArray LILibraryFile::xmlData(LILibrary &library)
{
    const DocumentRecords records = documentRecords(library);
    return xmlData(library.uuid(), library.items(), records.shelves, records.borrowers);
}

bool LILibraryFile::writeLibrary(LILibrary &library)
{
    // A damaged file is never written over before a copy of it is kept.
    if (DamagedRead *damaged = damagedReadOf(library); damaged && !damaged->fileKept) {
        if (keepDamagedFile(library.directoryPath()).isEmpty()) {
            platform::log(QStringLiteral("Not saving over the damaged library file, which could not be kept"));
            return false;
        }
        damaged->fileKept = true;
    }
    const DocumentRecords records = documentRecords(library);
    return writeLibraryFile(library.directoryPath(), library.uuid(), library.items(), records.shelves,
                            records.borrowers);
}

bool LILibraryFile::writeDataForClosing(LILibrary &library)
{
    if (!library.writeData())
        return false;
    if (wasReadFromDamagedFile(library)) {
        platform::log(QStringLiteral("Keeping cover and metadata files: the library was read from a damaged file"));
        return true;
    }
    removeOrphanFiles(library.directoryPath(), LILibraryFileServices::current().metadataFilesDirectory(),
                      library.items());
    return true;
}
