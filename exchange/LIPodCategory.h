#pragma once

// A connected iPod in the source list (it lists no items), and the library's publishing of its
// kind categories and shelves to the iPod's notes folder. An iPod is linked to one library by a
// link file at its root; one linked to another library is written only after the user agrees.

#include "model/LICategory.h"

#include <QString>

class LIMedia;

class LIPodCategory : public LICategory {
    VQ_OBJECT(LIPodCategory, LICategory, platform::ClassDescriptor)
public:
    static void declareKeys(platform::KeyTable<LIPodCategory> &) {}
    // ".VellowickLibraryID".
    static QString libraryIdentifierSubPath();
    static std::shared_ptr<LIPodCategory> create(LILibrary *library, const QString &iPodPath);

    const QString &iPodPath() const { return m_iPodPath; }
    // The link file's content, or "" when there is none.
    QString getUUIDString() const;
    // Whether the library may write to the iPod; asks the user at most once per entry.
    bool allowedToSync();
    void setAllowedToSync(bool allowed) { m_allowedToSync = allowed; }

    QString name() const override;
    bool isEditable() const override { return false; }

private:
    QString m_iPodPath;
    bool m_allowedToSync = false;
    bool m_didCheckAllowedToSync = false;
};

// The library's iPod operations.
namespace LIPodPublishing {
// Installs the library's hooks and the volume monitor's mount handlers.
void install();
bool nonShuffleIPodIsAtPath(const QString &path);
QString pathToLibraryOnIPodWithIPodPath(const QString &iPodPath);
void searchAndAddIPodCategories(LILibrary &library);
void syncWithConnectedIPods(LILibrary &library);
void syncWithIPod(LILibrary &library, LIPodCategory &iPod);
void removeLibraryFromNotesOnIPod(LIPodCategory &iPod);
void volumeDidMount(LILibrary &library, const QString &path);
void volumeDidUnmount(LILibrary &library, const QString &path);
// The note of an item from "iPodPublishingFields"; null when its class has no field list.
QString noteText(const LIMedia &item);
// A name made safe as one file or folder name on the iPod's file system.
QString cleanedName(const QString &name);
}  // namespace LIPodPublishing
