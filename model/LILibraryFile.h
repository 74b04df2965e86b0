#pragma once

// The library file, "Library Media Data.xml" in the library folder, and the files around it:
// the one-time backup, the copy of a damaged file, the cover folder layout and the clean-up of
// cover and metadata files that belong to no item.
//
//     <?xml version="1.0" encoding="utf-8"?>
//     <library uuid="..." version="1">
//     <items>
//     <book uuid="..." title="...">...</book>
//     </items>
//     <shelves>
//     <shelf name="Kitchen" uuid="..."><linkto uuid="..."/></shelf></shelves>
//     <borrowers>
//     <borrower id="..."><loan dueDate="07-03-2005" mediaID="..." reminder="2">notes</loan>
//     </borrower></borrowers>
//     </library>
//
// Everything here works on paths, bytes and plain records, so it can be used before (and
// without) a whole library: the library turns its shelves and borrowers into the records below
// when it saves and makes its objects from them when it loads.

#include "model/LILibraryItemDigest.h"
#include "model/LIMedia.h"
#include "model/VQXMLTree.h"
#include "platform/foundation/Uuid.h"
#include "platform/foundation/Value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
class UndoManager;
}
class LILibrary;
class LILibraryInterface;

// A shelf as the file holds it.
struct LILibraryFileShelf {
    platform::Uuid uuid;
    QString name;
    std::vector<platform::Uuid> itemUUIDs;
    // The element's attributes, unescaped (read only; the writer uses the fields above).
    platform::Dictionary attributes;
};

// A loan as the file holds it: three attributes and the notes.
struct LILibraryFileLoan {
    platform::Uuid mediaID;
    QDate dueDate;
    int reminder = 0;
    QString notes;
    platform::Dictionary attributes;  // read only, unescaped
};

struct LILibraryFileBorrower {
    QString personUniqueID;  // the `id` attribute
    std::vector<LILibraryFileLoan> loans;
    platform::Dictionary attributes;  // read only, unescaped
};

// What a library file holds, read or to be written.
struct LILibraryFileContents {
    bool hasLibraryElement = false;
    platform::Uuid uuid;  // invalid: none (or none that parses)
    int fileVersion = 0;  // the `version` attribute while reading; 1 once the whole tree was read
    std::vector<std::shared_ptr<LIMedia>> items;
    // Of items, when the reading gathered it (the plain file of a save, read in runs).
    std::optional<LILibraryItemDigest> itemDigest;
    std::vector<LILibraryFileShelf> shelves;
    std::vector<LILibraryFileBorrower> borrowers;
};

// The corrupt-library alert, as the library asks it: shown as a critical alert, the first
// button ("Quit") the default.
struct LICorruptLibraryAlert {
    QString title;
    QString message;
    QStringList buttons;
};

// What reading the file found.
struct LILibraryFileReadResult {
    bool fileExisted = false;
    bool fileWasEmpty = false;  // existed with no bytes
    bool madeBackup = false;
    QString errorText;  // null: loaded and checked fine
    qsizetype loadedCount = 0;
    qsizetype countedCount = 0;
    bool userChoseQuit = false;  // the corrupt-library alert was answered "Quit" (set by the library)
    QString corruptCopyPath;     // where the damaged file was copied; empty when not copied
    std::optional<double> modificationDate;
    bool isCorrupt() const { return !errorText.isNull(); }
};

class LILibraryFile {
public:
    // --- Names --------------------------------------------------------------------------------
    static QString libraryFileName() { return QStringLiteral("Library Media Data.xml"); }
    static QString backupFileName() { return QStringLiteral("Library Media Data (1.1 backup).xml"); }
    static QString imagesFolderName() { return QStringLiteral("Images"); }
    static QString plainCoversFolderName() { return QStringLiteral("Plain Covers"); }
    static QStringList generatedCoverFolderNames();  // "Small Covers", "Medium Covers", "Large Covers"
    // "Your Corrupt Library - email to <" + the support address + ">".
    static QString corruptCopyName();
    static QString supportAddress();

    static QString libraryFilePath(const QString &folder);
    static QString backupFilePath(const QString &folder);
    static QString imageDirectory(const QString &folder);

    // --- Reading ------------------------------------------------------------------------------
    // The file's bytes, memory-mapped; the mapping lives as long as this object. An empty
    // file gives empty bytes; a file that cannot be mapped is read instead. A private mapping
    // may be written to (the reader parses in place); the file never changes.
    class MappedFile {
    public:
        explicit MappedFile(const QString &path, bool privateMapping = false);
        ~MappedFile();
        MappedFile(const MappedFile &) = delete;
        MappedFile &operator=(const MappedFile &) = delete;
        bool isOpen() const { return m_open; }
        bool isMapped() const { return m_map != nullptr; }
        // The file could not be opened or not be read whole; bytes() then holds no file.
        bool readFailed() const { return m_readFailed; }
        const QString &errorString() const { return m_errorString; }
        // Valid while this object lives.
        const QByteArray &bytes() const { return m_bytes; }
        // The bytes to write to, for a private mapping (or bytes read); null otherwise.
        char *writableBytes() { return m_writable; }

    private:
        QFile m_file;
        uchar *m_map = nullptr;
        QByteArray m_bytes;
        bool m_open = false;
        bool m_readFailed = false;
        char *m_writable = nullptr;
        QString m_errorString;
    };

    // Copies the library file to the backup name once; an existing backup is never touched.
    // Answers whether a copy was made; a copy that failed is logged.
    static bool makeBackupIfMissing(const QString &folder);

    // Every "&" that begins none of "amp;", "lt;", "gt;", "apos;", "quot;", "#x" becomes "&amp;".
    // Applies to the whole text (it was written for shelf names saved without escaping).
    static QByteArray repairAmpersands(const QByteArray &bytes);

    // A plain text scan of the bytes, independent of the parser: counts the item elements at the
    // outermost level. Answers whether that count equals loadedCount; a kind's closing tag at
    // the outermost level fails at once. countedCount receives the count found (so far).
    static bool verifyItemCount(QByteArrayView bytes, qsizetype loadedCount, qsizetype *countedCount);

    // The runs of whole child elements of the `items` element, [from, to) byte offsets of about
    // runBytes each, that a file of the layout every save makes is read in while the runs are
    // found; none for any other file, which is parsed as one tree.
    static std::vector<std::pair<qsizetype, qsizetype>> itemRuns(QByteArrayView bytes, qsizetype runBytes);

    // Reads a parsed document into contents, the items made for library (which must be given
    // when the file holds items). No undo, no notifications. Raises what the item reader raises;
    // what was read until then stays in contents.
    static void loadFromXMLTree(const VQXMLTree &document, LILibraryInterface *library,
                                LILibraryFileContents &contents);

    // Reads the folder's library file into contents: backup, mapped read, parse, ampersand
    // repair and second parse, load, count check and, on failure, the damaged file's copy. A
    // file that exists but cannot be read is a damaged file. Asks nothing: the library asks the
    // corrupt-library question from the result. Nothing when there is no file.
    static LILibraryFileReadResult readLibraryFile(const QString &folder, LILibraryInterface *library,
                                                   LILibraryFileContents &contents);

    // Copies a damaged library file to the Desktop under corruptCopyName() (" 2", " 3", ... when
    // taken); when that fails, into the library folder under such a name. Never overwrites.
    // Answers the copy's path, empty when no copy could be made.
    static QString copyCorruptFile(const QString &libraryFile, const QString &libraryFolder);
    // Keeps a damaged library file before it is written over: a copy as copyCorruptFile makes
    // it, else (a file that cannot be read cannot be copied) the file itself moved aside in the
    // library folder under such a name. Answers where it was kept; with no file left to keep,
    // the library file's own path; empty when it could not be kept.
    static QString keepDamagedFile(const QString &folder);
    // The corrupt-library alert for a damaged read.
    static LICorruptLibraryAlert corruptLibraryAlert(const LILibraryFileReadResult &read);
    // Asks the corrupt-library question through the installed prompt; answers true to continue
    // with what was loaded. "Quit" calls the terminate handler and answers false.
    static bool askCorruptLibraryQuestion(const LILibraryFileReadResult &read);

    // Moves the old flat cover layout ("Images/<uuid>.jpg") into "Images/Plain Covers".
    static void migrateCoverFolder(const QString &folder);

    // --- Writing ------------------------------------------------------------------------------
    // The whole document, plain ASCII. Items are written through the item element code.
    static QByteArray xmlData(const platform::Uuid &uuid, const std::vector<std::shared_ptr<LIMedia>> &items,
                              const std::vector<LILibraryFileShelf> &shelves,
                              const std::vector<LILibraryFileBorrower> &borrowers);
    // Writes atomically to the folder's library file; the old file stays on failure.
    static bool writeLibraryFile(const QString &folder, const QByteArray &data);
    // The same for the document xmlData gives, written to the file as it is made.
    static bool writeLibraryFile(const QString &folder, const platform::Uuid &uuid,
                                 const std::vector<std::shared_ptr<LIMedia>> &items,
                                 const std::vector<LILibraryFileShelf> &shelves,
                                 const std::vector<LILibraryFileBorrower> &borrowers);

    // --- Closing clean-up ---------------------------------------------------------------------
    // The names kept in the cover folders: every item's UUID string (and + ".jpg"), and those of
    // the results and similar items of items that belong to a library.
    struct KeptNames {
        QSet<QString> uuidStrings;
        QSet<QString> jpgNames;
    };
    static KeptNames keptCoverNames(const std::vector<std::shared_ptr<LIMedia>> &items);
    // Deletes, inside the cover subfolders and the metadata folder only and never through a
    // symbolic link, every entry that belongs to no item. metadataFolder empty: no metadata
    // clean-up.
    static void removeOrphanFiles(const QString &folder, const QString &metadataFolder,
                                  const std::vector<std::shared_ptr<LIMedia>> &items);

    // --- The library ----------------------------------------------------------------------------
    // A library made from its folder: the library's own set-up, then loadLibrary, with the
    // library's file writer set to writeLibrary.
    static std::shared_ptr<LILibrary> initFromPath(const QString &path,
                                                   std::shared_ptr<platform::UndoManager> undoManager);
    // Reads the folder's library file into a freshly set-up library (no undo, left clean),
    // asking the corrupt-library question when it is damaged, then the steps after it:
    // categories, lookups, calendar, cover layout, a new library's identity (written at once
    // only when there was no file or an empty one), iPods, notifications. The first save of a
    // library read from a damaged file that could not be copied keeps the file first.
    static LILibraryFileReadResult loadLibrary(LILibrary &library);
    // The library's document, and writing it (the library's file writer).
    static QByteArray xmlData(LILibrary &library);
    static bool writeLibrary(LILibrary &library);
    // The closing save, then the clean-up of cover and metadata files of no item. Nothing is
    // deleted when the save fails, nor for a library read from a damaged file (the covers of
    // the items that did not load would go with it).
    static bool writeDataForClosing(LILibrary &library);

    // --- Seams ----------------------------------------------------------------------------------
    // Ends the application ("Quit" in the corrupt-library alert). Default: a queued quit of
    // the application object.
    static void setTerminateHandler(std::function<void()> handler);
    static void terminate();
    // Shows the corrupt-library alert and answers the index of the button chosen; the document
    // installs one that asks through its presenter. Without one the alert is logged and the
    // library continues with what was loaded.
    using CorruptLibraryPrompt = std::function<int(const LICorruptLibraryAlert &)>;
    static void setCorruptLibraryPrompt(CorruptLibraryPrompt prompt);
};
