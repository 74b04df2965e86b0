/*
 * Passes the media list's questions and row actions on to the lookup layer. Country data comes
 * from LIMediaServer and the item operations go to LIMediaDownloadingAndLookups; the object holds
 * no state of its own. LIShowMediaServices::shared() hands it out once install() has run, and a
 * subclass need only override what differs, as the library document's version does with showItems.
 */
#pragma once

// The media list's services over the lookup layer, without the library document's window:
// showing library items does nothing here (LIShowMediaLookupServices.h adds it where the shell is
// linked). Header only, installed once (LIShowMediaServices::setShared).

#include "details/LIShowMediaServices.h"
#include "lookup/LIMedia-DownloadingAndLookups.h"
#include "lookup/LIMediaServer.h"
#include "platform/foundation/Exception.h"

class LIShowMediaLookups : public LIShowMediaServices {
public:
    static void install()
    {
        // setShared keeps the bare pointer, so the object must outlive all use of the list; a
        // function-local static does. The slot holds one pointer, so whichever install() runs last
        // decides what the list uses.
        static LIShowMediaLookups services;
        LIShowMediaServices::setShared(&services);
    }

    QStringList countryCodes() override { return LIMediaServer::countryCodes(); }
    QString countryName(const QString &code) override { return LIMediaServer::countryNameForCountryCode(code); }
    QImage flagImage(const QString &code) override { return LIMediaServer::flagImageForCountryCode(code); }
    QImage loadingFlagImage(const QString &code) override
    {
        return LIMediaServer::loadingFlagImageForCountryCode(code);
    }
    QString defaultCountryCode() override { return LIMediaServer::defaultCountryCode(); }
    bool lookupHasRemainingServerOfCountry(const LIMedia &item, const QString &code) override
    {
        // An item without a deep lookup has no server left to ask, so the answer is false.
        const auto fetcher = LIMediaDownloadingAndLookups::deepLookupFetcher(item);
        if (!fetcher)
            return false;
        for (const auto &server : fetcher->remainingMediaServers()) {
            // The try block sits inside the loop so that a server without a country is passed over
            // and the ones after it are still compared.
            try {
                if (server && server->classObject().countryCode() == code)
                    return true;
            } catch (const platform::Exception &) {
                // An abstract server class has no country.
            }
        }
        return false;
    }
    void duplicateInLibraryAndDownloadNewDetailsUsingASIN(LIMedia &item) override
    {
        LIMediaDownloadingAndLookups::duplicateInLibraryAndDownloadNewDetailsUsingASIN(item);
    }
    void downloadNewDetailsUsingASIN(LIMedia &item) override
    {
        LIMediaDownloadingAndLookups::downloadNewDetailsUsingASIN(item);
    }
    void setUndoActionForLookupOfItems(const std::vector<std::shared_ptr<LIMedia>> &items,
                                       platform::UndoManager &undoManager) override
    {
        LIMediaDownloadingAndLookups::setUndoActionForLookupOfItems(items, &undoManager);
    }
    void buyOnAmazon(LIMedia &item) override { LIMediaDownloadingAndLookups::buyOnAmazon(item); }
    void viewOnAmazonUsingASIN(LIMedia &item) override { LIMediaDownloadingAndLookups::viewOnAmazon(item); }
    void downloadSimilarItemsUsingASIN(LIMedia &item) override
    {
        LIMediaDownloadingAndLookups::downloadSimilarItemsUsingASIN(item);
    }
    void showItems(platform::Document &, const std::vector<std::shared_ptr<LIMedia>> &) override {}
};
