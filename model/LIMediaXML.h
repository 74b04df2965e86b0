#pragma once

// An item as one XML element: in the library file, in the undo snapshot an item records of
// itself when a lookup starts, and in the per-item metadata file.
//
//     <book uuid="..." title="Caf&#x00e9;" published="07-03-2005" paid="12.50">
//     <replacements>
//     <book uuid="..." title="..">
//     </book>
//     </replacements>
//     <description>{\rtf1...</description>
//     <notes>...</notes>
//     </book>
//
// Every attribute value and text is escaped by XMLTreeBuilder::escapedString, so the output is
// plain ASCII. Attribute values come back through the standard XML unescaping, element text
// through VQXMLTree::unescapedContainedText.

#include "model/LIMedia.h"
#include "model/VQXMLTree.h"
#include "model/XMLTreeBuilder.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace platform {
class UndoManager;
}
class LILibraryInterface;

// Why an item is written; each reason writes a different set of children.
enum LIMediaXMLReason {
    LIMediaXMLReasonLibraryFile = 0,
    LIMediaXMLReasonUndoSnapshot = 1,
    LIMediaXMLReasonMetadataFile = 2,
};

// The library file's `version` attribute: files of version 0 (or none) need the old-format
// conversions when read; undo snapshots are always read as current.
constexpr int LILibraryFileVersionOldest = 0;
constexpr int LILibraryFileVersionCurrent = 1;

// The XML operations of LIMedia (LIMedia.h is shared; these live beside it).
class LIMediaXML {
public:
    // --- Names and values -----------------------------------------------------------------
    // The key's entry in "xmlAttributeNamesForMediaKeys" (read from the program's own table,
    // never a translation), else the key itself.
    static QString xmlAttributeNameForKey(const QString &key);
    // False for `notes`, `mediaDescription` and `plainCoverImageData`.
    static bool shouldWriteAsXMLAttribute(const QString &key);
    // Text form: strings escaped; dates "%d-%m-%Y" (local calendar day); numbers in the C
    // locale (true flag "1"); nil and anything else "" (no attribute).
    static QString xmlStringValueForValue(const platform::Value &value, const QString &key);
    static QString xmlStringValueForKey(const LIMedia &media, const QString &key);
    // XML name -> text for `uuid` and every attribute key with a non-empty text.
    static platform::Dictionary attributeDictionary(const LIMedia &media);

    // --- Writing --------------------------------------------------------------------------
    // Adds the item's element at the builder's insertion point (which is where it is again
    // afterwards) and answers a reader node for it. Raises an internal inconsistency when a
    // downloaded result or similar item belongs to a library or to another parent.
    static VQXMLTree writeXMLTreeWithBuilder(const LIMedia &media, XMLTreeBuilder &builder, int reason);
    // The element writeXMLTreeWithBuilder adds for LIMediaXMLReasonLibraryFile, byte for byte,
    // written straight into the writer (the library file is large and never read back here).
    static void writeLibraryFileElement(const LIMedia &media, XMLDataWriter &writer);

    // --- Reading --------------------------------------------------------------------------
    // One new item for every child element of tree whose name is a registered kind, appended
    // to array; other children are skipped. Exactly one of library and parentMedium is given
    // (else an internal inconsistency). fileVersion is the library file's version.
    static void loadItemChildrenOfXMLTree(const VQXMLTree &tree, std::vector<std::shared_ptr<LIMedia>> &array,
                                          LILibraryInterface *library, LIMedia *parentMedium,
                                          int fileVersion = LILibraryFileVersionCurrent);
    // An item made from one element (as read from the library file), linked to library or
    // parentMedium without the side effects of joining. nullptr when the element's name is not a
    // registered kind. Raises "Error reading library" for a value of no recognised type.
    static std::shared_ptr<LIMedia> initWithLibrary(LILibraryInterface *library, const VQXMLTree &xmlTree,
                                                    LIMedia *parentMedium = nullptr,
                                                    int fileVersion = LILibraryFileVersionCurrent);
    // Replaces the item's values by the element's: isLoadingFromFile stores what is present
    // without side effects; otherwise (an undo snapshot) every key is set through the central
    // setter with undo disabled, absent ones to nil.
    static void loadFromXMLTree(LIMedia &media, const VQXMLTree &xmlTree, bool isLoadingFromFile,
                                int fileVersion = LILibraryFileVersionCurrent);

    // --- Undo snapshot --------------------------------------------------------------------
    // The snapshot document: root "item" with the item's attributes and its reason-1 element.
    static QByteArray undoSnapshotData(const LIMedia &media);
    // Registers one undo step that restores the item as it is now (values, results, similar
    // items, notes, description and cover). The item must be owned by a std::shared_ptr; the
    // step holds the snapshot parsed back from its text, never the builder's escaped tree.
    static void addCurrentXMLTreeToUndoManager(LIMedia &media, platform::UndoManager *undoManager);

    // --- Hooks into parts that are built elsewhere -----------------------------------------
    // Stops every running lookup of an item before it is reloaded.
    static void setCancelAllLookupsHandler(std::function<void(LIMedia &)> handler);
    // Whether the item's metadata file is missing (false for kinds without one); a missing file
    // of an item read for a library is queued for writing.
    static void setMetadataFileIsMissingHandler(std::function<bool(const LIMedia &)> handler);
};
