#pragma once

// Importers of three other applications' libraries: the XMLDICT files of a collection
// cataloguer, the library package of a book cataloguer (one definition.xml per book), and the
// property list of a disc cataloguer with its poster pictures.

#include "exchange/LIApplicationImporter.h"

#include "platform/foundation/Value.h"

class LICollectorImporter : public LIApplicationImporter {
public:
    LIImportedItems importedItemsFromContentsAtPath(const QString &path) const override;
    // "~/Library/Preferences/Intelli Innovations, Inc./Collection Artwork".
    static QString artworkFolder();
};

class LIBooksImporter : public LIApplicationImporter {
public:
    LIImportedItems importedItemsFromContentsAtPath(const QString &path) const override;
    // One book from its package folder; the parse error, if any, is logged.
    static std::shared_ptr<LIMedia> bookFromPackage(const QString &bookBasePath, const QByteArray &definition);
};

class LIDVDCacheImporter : public LIApplicationImporter {
public:
    LIImportedItems importedItemsFromContentsAtPath(const QString &path) const override;
    // The file name of the application's own preferences under "~/Library/Preferences".
    static QString preferencesFileName();
    static void setPreferencesFileName(const QString &name);
};

// The "Items" array of a section that is a dictionary; nil otherwise.
platform::Value LIDVDCacheItemsOfSection(const platform::Value &section);
void LIDVDCacheSetCommonFields(LIMedia &item, const platform::Dictionary &fields, const QString &posterFolder);
// The non-empty strings of a list joined by separator; null for nil, a non-list or an empty list.
QString LIJoinNonEmptyStrings(const platform::Value &list, const QString &separator);
