#pragma once

// What the media list asks of the lookup layer and of the library document: the shop countries
// with their names and flags, whether a lookup still has a server of a country to ask, the
// operations of the row buttons and showing library items. The application installs the real
// ones (LIShowMediaLookupServices.h); tests install fakes. With none installed the list shows
// the six countries by code, without flags, and its buttons do nothing.

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class LIMedia;
namespace platform {
class Document;
class UndoManager;
}  // namespace platform

class LIShowMediaServices {
public:
    virtual ~LIShowMediaServices() = default;

    // --- Countries ---
    // Every shop country, in any order (the control sorts them by name).
    virtual QStringList countryCodes() = 0;
    virtual QString countryName(const QString &code) = 0;
    virtual QImage flagImage(const QString &code) = 0;
    virtual QImage loadingFlagImage(const QString &code) = 0;
    virtual QString defaultCountryCode() = 0;
    // The item's deep lookup still has a server of this country to ask.
    virtual bool lookupHasRemainingServerOfCountry(const LIMedia &item, const QString &code) = 0;

    // --- Row buttons ---
    virtual void duplicateInLibraryAndDownloadNewDetailsUsingASIN(LIMedia &item) = 0;
    virtual void downloadNewDetailsUsingASIN(LIMedia &item) = 0;
    virtual void setUndoActionForLookupOfItems(const std::vector<std::shared_ptr<LIMedia>> &items,
                                               platform::UndoManager &undoManager) = 0;
    virtual void buyOnAmazon(LIMedia &item) = 0;
    virtual void viewOnAmazonUsingASIN(LIMedia &item) = 0;
    virtual void downloadSimilarItemsUsingASIN(LIMedia &item) = 0;

    // --- The document ---
    // Selects the items in the document's window.
    virtual void showItems(platform::Document &document, const std::vector<std::shared_ptr<LIMedia>> &items) = 0;

    static LIShowMediaServices *shared() { return slot(); }
    static void setShared(LIShowMediaServices *services) { slot() = services; }

private:
    static LIShowMediaServices *&slot()
    {
        static LIShowMediaServices *s = nullptr;
        return s;
    }
};
