#pragma once

// The services an item calls that live in other parts of the program: the metadata-file queue,
// the cover store and the lookup machinery. Each is installed once at launch (tests install
// fakes); with none installed the item does without.

#include "platform/foundation/Value.h"

#include <QString>

class LIMedia;

class LILibraryInterface;

class LIMetadataFileQueue {
public:
    virtual ~LIMetadataFileQueue() = default;
    virtual void scheduleMetadataWrite(LIMedia &media) = 0;
    virtual void unscheduleMetadataWrite(LIMedia &media) = 0;
    virtual void removeMetadataFile(LIMedia &media) = 0;
    // The preparations before a library is read, and the folder of the files (empty: the
    // library's default place).
    virtual void prepareMetadataFiles() {}
    virtual QString metadataFilesDirectory() { return {}; }
    // A library closes: its waiting files are written and its items leave the queue.
    virtual void libraryWillClose(LILibraryInterface &library) { (void)library; }
};

class LICoverStore {
public:
    virtual ~LICoverStore() = default;
    // The item's stored cover picture (data), or nil.
    virtual platform::Value plainCoverImageData(const LIMedia &media) = 0;
    // Stores (nil: deletes) the picture and regenerates the generated covers.
    virtual void setPlainCoverImageData(LIMedia &media, const platform::Value &data) = 0;
    // size 0 small, 1 medium, 2 large.
    virtual platform::Value fancyCoverImageData(const LIMedia &media, int size) = 0;
    virtual void regenerateFancyCovers(LIMedia &media) = 0;
    // The placeholder cover shows the title: draw it again.
    virtual void redrawPlaceholderCover(LIMedia &media) = 0;
    // Width, height and depth of the item's box, or nil.
    virtual platform::Value realWorldSizeInInches(const LIMedia &media) = 0;
};

class LILookupHooks {
public:
    virtual ~LILookupHooks() = default;
    // The lookup state changed (entering 21 starts the lookup).
    virtual void mediaDidChangeState(LIMedia &media, int oldState) = 0;
    // Takes a change of the lookup state over (answers true), storing it itself; false lets the
    // item store it and call mediaDidChangeState.
    virtual bool setState(LIMedia &media, int state)
    {
        (void)media;
        (void)state;
        return false;
    }
    // Opens the shop page of works by the item's creator (creatorKey names the kind of creator).
    virtual void viewWorksOfSingleCreator(LIMedia &media, const QString &creatorKey, const QString &creator) = 0;
};

struct LIMediaServices {
    static LIMetadataFileQueue *metadataQueue() { return installed().metadata; }
    static LICoverStore *coverStore() { return installed().covers; }
    static LILookupHooks *lookupHooks() { return installed().lookups; }
    static void setMetadataQueue(LIMetadataFileQueue *q) { installed().metadata = q; }
    static void setCoverStore(LICoverStore *s) { installed().covers = s; }
    static void setLookupHooks(LILookupHooks *h) { installed().lookups = h; }

private:
    struct Slots {
        LIMetadataFileQueue *metadata = nullptr;
        LICoverStore *covers = nullptr;
        LILookupHooks *lookups = nullptr;
    };
    static Slots &installed()
    {
        static auto *s = new Slots;
        return *s;
    }
};
