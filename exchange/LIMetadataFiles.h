#pragma once

// The per-item metadata files that the desktop's file search indexes: one small XML document per
// book, movie, music item and game in $XDG_CACHE_HOME/Metadata/Vellowick Library Items, named by
// the item's UUID and its kind's extension. Items ask to be written after each persistent change;
// the queue writes one file per pass of the run loop, everything waiting at quit, and a file goes
// when its item leaves the library. Main thread only.

#include "model/LIMediaServices.h"

#include "platform/foundation/NotificationCenter.h"

#include <QString>

#include <list>
#include <memory>
#include <unordered_map>

class LIMedia;

class LIMetadataFiles : public LIMetadataFileQueue {
public:
    // The user-defaults key of the one-time wipe of the folder.
    static inline const QString HasForcedRegistrationKey = QStringLiteral("HasForcedSpotlightImporterRegistration");

    LIMetadataFiles();
    ~LIMetadataFiles() override;

    // The shared queue, made and installed as the items' metadata queue on first use.
    static LIMetadataFiles &install();

    // The folder, checked at every ask: anything there that is not a folder (a file, a link) is
    // removed and the folder made with its parents. Empty when it cannot be made.
    static QString metadataFilesDirectoryPath();
    // "vellowickbook", "vellowickmovie", "vellowickmusic", "vellowickvideogame"; empty for other kinds.
    static QString fileExtensionForMedium(const LIMedia &media);
    // The file of the item in its library's folder; empty for kinds without a file or an item
    // without a valid UUID.
    static QString metadataFilePathInLibrary(const LIMedia &media);
    // Puts the MIME types of the files into $XDG_DATA_HOME/mime/packages when they are missing or
    // changed, and updates the user's MIME database (update-mime-database, argument list, no
    // shell). Answers whether the package was written.
    static bool installMimePackage();

    // The document: root "items" holding the item's element for the metadata reason.
    static QByteArray metadataDocument(const LIMedia &media);

    // --- LIMetadataFileQueue ----------------------------------------------------------------
    void scheduleMetadataWrite(LIMedia &media) override;
    void unscheduleMetadataWrite(LIMedia &media) override;
    void removeMetadataFile(LIMedia &media) override;
    void prepareMetadataFiles() override;
    QString metadataFilesDirectory() override { return metadataFilesDirectoryPath(); }
    void libraryWillClose(LILibraryInterface &library) override;

    // Writes this item's file now (nothing for an item without a library or a kind without a
    // file). Answers whether a file was written.
    bool writeMetadataFile(LIMedia &media);
    // Writes one waiting file; answers whether more wait.
    bool writeAMetadataFile();
    // Writes every waiting file (the will-terminate observer).
    void flushMetadataFilesOnTerminate();

    std::size_t waitingCount() const { return m_order.size(); }
    bool isWaiting(const LIMedia &media) const { return m_index.count(&media) != 0; }

    // A thumbnail of the item's cover for the file (the desktop's large thumbnail). Failures are
    // ignored; none is made when this is off (tests of the files alone).
    void setMakesThumbnails(bool makes) { m_makesThumbnails = makes; }
    static QString thumbnailPathForFile(const QString &path);

private:
    void scheduledWriteAMetadataFile();
    void arm();
    void take(const LIMedia &media);
    void writeThumbnail(LIMedia &media, const QString &path);

    // The waiting items, oldest first, owned while they wait.
    std::list<std::shared_ptr<LIMedia>> m_order;
    std::unordered_map<const LIMedia *, std::list<std::shared_ptr<LIMedia>>::iterator> m_index;
    bool m_armed = false;
    bool m_makesThumbnails = true;
    platform::NotificationCenter::Observation m_terminating;
};
