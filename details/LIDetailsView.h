#pragma once

// What the item panes need of the details view that holds them: its edit mode, its library
// document and library, and whether it belongs to a separate details window. The tab view and
// the window itself are built on top of this.

#include "platform/foundation/Object.h"

#include <QList>
#include <QUrl>

#include <memory>
#include <vector>

class LIMedia;
class LILibraryInterface;
namespace platform {
class Document;
class UndoManager;
}  // namespace platform

// The shop and lookup operations the panes start; the lookup layer installs the real ones. With
// none installed the links and lookups do nothing.
class LIDetailItemServices {
public:
    virtual ~LIDetailItemServices() = default;
    // The shop pages; an invalid URL opens nothing.
    virtual QUrl viewURL(const LIMedia &item) = 0;
    virtual QUrl buyURL(const LIMedia &item) = 0;
    virtual QUrl viewUsingASINURL(const LIMedia &item) = 0;
    // creatorKey is "author", "artist", "director" or "developer".
    virtual QUrl creatorSearchURL(const LIMedia &item, const QString &creatorKey, const QString &name) = 0;
    virtual QUrl sellURL(const LIMedia &item, const QString &asin) = 0;
    virtual QUrl usedItemsURL(const LIMedia &item, const QString &asin) = 0;
    virtual QUrl otherEditionsURL(const LIMedia &item, const QString &asin) = 0;
    virtual QUrl seriesURL(const LIMedia &item, const QString &quotedSeries) = 0;
    // The shop's name for the items ("%@" of the menu titles).
    virtual QString displayHostnameForMedia(const std::vector<std::shared_ptr<LIMedia>> &items) = 0;
    virtual void downloadNewDetailsUsingASIN(LIMedia &item) = 0;
    virtual void downloadNewDetailsUsingEAN(LIMedia &item) = 0;
    // Names the lookups' undo step on undoManager.
    virtual void setUndoActionForLookupOfItems(const std::vector<std::shared_ptr<LIMedia>> &items,
                                               platform::UndoManager &undoManager) = 0;

    static LIDetailItemServices *shared() { return slot(); }
    static void setShared(LIDetailItemServices *services) { slot() = services; }

private:
    static LIDetailItemServices *&slot()
    {
        static LIDetailItemServices *s = nullptr;
        return s;
    }
};

class LIDetailsView : public platform::Object {
    VQ_OBJECT(LIDetailsView, platform::Object, platform::ClassDescriptor)
public:
    LIDetailsView() = default;

    bool isEditingDetailView() const { return m_editing; }
    // Announced: the panes follow.
    void setIsEditingDetailView(bool editing);

    // The library document (none in a details window).
    platform::Document *libraryDocument() const { return m_document; }
    void setLibraryDocument(platform::Document *document) { m_document = document; }
    LILibraryInterface *library() const { return m_library; }
    void setLibrary(LILibraryInterface *library) { m_library = library; }
    // The owner is a separate details window (not the library window).
    bool ownerIsDetailsWindow() const { return m_ownerIsDetailsWindow; }
    void setOwnerIsDetailsWindow(bool flag) { m_ownerIsDetailsWindow = flag; }

    // The undo manager the panes name their steps on: the library's, else the document's.
    platform::UndoManager *undoManager() const;

    static void declareKeys(platform::KeyTable<LIDetailsView> &keys);

private:
    void storeEditing(bool editing) { m_editing = editing; }
    bool m_editing = false;
    platform::Document *m_document = nullptr;
    LILibraryInterface *m_library = nullptr;
    bool m_ownerIsDetailsWindow = false;
};
