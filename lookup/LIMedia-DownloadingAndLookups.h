#pragma once

// The item's side of a lookup: its lookup state and the rules of changing it, the operations
// through which the rest of the program starts, stops and inspects lookups, the fetcher's
// messages on the main thread, taking a found result over (in place, or by an item of the found
// kind), the similar-items lookup, spoken feedback and the shop's pages of an item.
// Everything here runs on the main thread.

#include "lookup/LIAmazonMediaServer.h"
#include "lookup/LIMediaDataFetcher.h"
#include "model/LIMedia.h"

#include <memory>
#include <vector>

namespace platform {
class UndoManager;
}

class LIMediaDownloadingAndLookups {
public:
    static inline const QString WillChangeClassNotification = QStringLiteral("LIMediumWillChangeClassNotification");
    static inline const QString DidChangeClassNotification = QStringLiteral("LIMediumDidChangeClassNotification");
    static inline const QString FetcherMediaClassKey = QStringLiteral("LIMediaDataFetcherMediaClass");

    // Joins the item, the XML reload and the library file to the lookups. Idempotent.
    static void install();

    // ---- starting and stopping ----
    static void downloadNewDetailsUsingBestMethod(LIMedia &item);
    static void downloadNewDetailsUsingASIN(LIMedia &item);
    static void downloadNewDetailsUsingEAN(LIMedia &item);
    static void downloadNewDetailsUsingUnknownNumericIdentifier(LIMedia &item);
    static void downloadNewDetailsUsingTitle(LIMedia &item);
    static void downloadSimilarItemsUsingASIN(LIMedia &item);
    // A copy of the item in its (or its parent's) library, looked up by ASIN; nullptr without one.
    static std::shared_ptr<LIMedia> duplicateInLibraryAndDownloadNewDetailsUsingASIN(LIMedia &item);
    static void cancelAllLookups(LIMedia &item);
    // The state rules; LIMedia::setState comes here.
    static void setState(LIMedia &item, int state);

    // ---- inspecting ----
    static std::shared_ptr<LIMediaDataFetcher> deepLookupFetcher(const LIMedia &item);
    static std::shared_ptr<LIFetchSpecification> deepLookupFetchSpecification(const LIMedia &item);
    static std::shared_ptr<LIMediaDataFetcher> similarLookupFetcher(const LIMedia &item);
    // The server class of the item's country, else of the default country; nullptr for a country
    // without a shop.
    static const LIAmazonMediaServerClass *preferredMediaServerClass(const LIMedia &item);
    // Ascending by creationTime (the order of "Recent Imports"): negative when a is older.
    static int compareCreationTimeWithMedium(const LIMedia &a, const LIMedia &b);
    static QString displayHostname(const LIMedia &item);
    static QString displayHostnameForMedia(const std::vector<std::shared_ptr<LIMedia>> &media);
    // Names the current undo action after the lookup of the items.
    static void setUndoActionForLookupOfItems(const std::vector<std::shared_ptr<LIMedia>> &items,
                                              platform::UndoManager *withUndoManager);

    // ---- the fetcher's messages ----
    static void downloadStartedForFetchSpecification(LIMedia &item, const std::shared_ptr<LIFetchSpecification> &spec);
    static void downloadReturnedMediumDictionary(LIMedia &item, const platform::Dictionary &result,
                                                 const std::shared_ptr<LIFetchSpecification> &spec);
    static void downloadCompleteForFetchSpecification(LIMedia &item, const std::shared_ptr<LIFetchSpecification> &spec);

    // ---- replacing and failing ----
    // The item that now holds the values.
    static std::shared_ptr<LIMedia> reloadAndPossiblyReplaceFromMedium(LIMedia &item, LIMedia &result);
    static std::shared_ptr<LIMedia> replaceSelfWithMediaSubclass(LIMedia &item, const platform::ClassDescriptor &cls,
                                                                 const platform::Dictionary &values = {});
    static void lookupFailed(LIMedia &item, int reason, const std::shared_ptr<LIFetchSpecification> &spec);
    // Raises "Could not create medium for dictionary: %@" when no item can be made.
    static std::shared_ptr<LIMedia> mediumFromMediumDictionary(const platform::Dictionary &result);
    // Negative when a comes before b among results.
    static int compareRelevance(const LIMedia &a, const LIMedia &b);

    // ---- shop pages and speech ----
    static void viewOnAmazon(LIMedia &item);
    static void viewOnAmazonUsingTitle(LIMedia &item, const QString &title);
    static void buyOnAmazon(LIMedia &item);
    static void speakTitle(LIMedia &item);
};
