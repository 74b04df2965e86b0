#pragma once

// The media list's services over the lookup layer and the library document. Header only: the
// detail views do not link the lookup and shell folders; the application installs this once at
// launch (LIShowMediaServices::setShared), where both are linked.

#include "details/LIShowMediaServices.h"
#include "lookup/LIMedia-DownloadingAndLookups.h"
#include "lookup/LIMediaServer.h"
#include "shell/LibraryDocument.h"

class LIShowMediaLookupServices final : public LIShowMediaServices {
public:
    static void install()
    {
        static LIShowMediaLookupServices services;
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
        const auto fetcher = LIMediaDownloadingAndLookups::deepLookupFetcher(item);
        if (!fetcher)
            return false;
        for (const auto &server : fetcher->remainingMediaServers())
            if (server && server->classObject().countryCode() == code)
                return true;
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
    void showItems(platform::Document &document, const std::vector<std::shared_ptr<LIMedia>> &items) override
    {
        if (auto *library = dynamic_cast<LibraryDocument *>(&document))
            library->showItems(items);
    }
};
