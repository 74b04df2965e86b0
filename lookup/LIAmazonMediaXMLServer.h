#pragma once

// The shop's XML product-data web service: for one lookup on one country's server it picks the
// request, fetches the answer page by page, inflates and parses it, and maps every product to a
// result dictionary. When nothing was found for an EAN, the shop's seller page turns it into an
// ASIN and the server asks again. Runs on the lookup worker.

#include "lookup/LIAmazonMediaServer.h"
#include "platform/foundation/Value.h"

#include <QString>

class VQXMLTree;

namespace platform {
class HttpCancellation;
class HttpClient;
}  // namespace platform

namespace liws {
class ResultASINs;
}  // namespace liws

class LIAmazonMediaXMLServer : public LIAmazonMediaServer {
    VQ_OBJECT(LIAmazonMediaXMLServer, LIAmazonMediaServer, LIAmazonMediaServerClass)
public:
    LIAmazonMediaXMLServer();
    ~LIAmazonMediaXMLServer() override;

    using LIAmazonMediaServer::fetch;
    // The web-service work (a handler installed with setWebServiceHandler takes its place).
    void fetch() override;

    // The web service's index of a kind on a country's server ("Books", "Video", "DVD" in France,
    // "Music", "VideoGames"). Other kinds raise "LIMediaDataFetcher has bad class %@".
    static QString searchIndexForMediaClass(const QString &mediaClass, const QString &countryCode);

    // Product elements handed to the mapping in the latest request run.
    unsigned numberOfResults() const { return m_numberOfResults; }

    // The ASIN the shops' seller pages give for an EAN, or a null string. Tries the server
    // classes in registry order until one answers.
    static QString getASINForEAN(const QString &ean);

    // Splits a shop title such as "Winter Harbour (Coastal Tales, Book 2)" into its parts.
    // seriesString becomes null and numberInSeries nil when there is none; editionString and
    // aspectRatioString may be null pointers to skip those steps, and are left untouched when the
    // title carries no edition or aspect word.
    static void _getTitleString(QString *titleString, QString *seriesString, platform::Value *numberInSeries,
                                QString *editionString, QString *aspectRatioString, const QString &fromXMLTitle);

    // The client every server uses (the program's shared one unless a test or benchmark sets
    // another; nullptr restores it).
    static platform::HttpClient &httpClient();
    static void setHttpClient(platform::HttpClient *client);

protected:
    void didStopFetching() override;

private:
    friend struct LIAmazonMediaXMLServerAccess;
    void _lookupUsingBestMethod();
    void _lookupUsingSellerSite();
    // kind: an item class name, or null for runs without one.
    void _downloadAttributesForMediaClass(const QString &kind);
    void _parseMediumXML(const VQXMLTree &item, const QString &forMediumClass);

    unsigned m_numberOfResults = 0;
    std::shared_ptr<platform::HttpCancellation> m_cancellation;
    std::shared_ptr<liws::ResultASINs> m_resultASINs;
};

// The six shop countries.
#define LI_DECLARE_COUNTRY_SERVER(Suffix)                                                                          \
    class LIAmazonMediaXMLServer_##Suffix##Class : public LIAmazonMediaServerClass {                               \
    public:                                                                                                        \
        using LIAmazonMediaServerClass::LIAmazonMediaServerClass;                                                  \
        QString countryCode() const override;                                                                      \
        QString language() const override;                                                                         \
        bool supportsEANLookup() const override;                                                                   \
        QString associateID() const override { return settings().associateID; }                                    \
        QString hostnameForItemViewing() const override { return settings().hostnameForItemViewing; }              \
        QString hostnameForItemSelling() const override { return settings().hostnameForItemSelling; }              \
        QString hostnameForItemSearching() const override { return settings().hostnameForItemSearching; }          \
        QString displayHostname() const override { return settings().displayHostname; }                            \
        LI_COUNTRY_SERVER_EXTRAS_##Suffix                                                                          \
    };                                                                                                             \
    class LIAmazonMediaXMLServer_##Suffix : public LIAmazonMediaXMLServer {                                        \
        VQ_OBJECT(LIAmazonMediaXMLServer_##Suffix, LIAmazonMediaXMLServer, LIAmazonMediaXMLServer_##Suffix##Class) \
    public:                                                                                                        \
        LIAmazonMediaXMLServer_##Suffix() = default;                                                               \
    };

#define LI_COUNTRY_SERVER_EXTRAS_US                                              \
    QUrl urlToViewUsedItemsOnAmazonWithASIN(const QString &asin) const override; \
    QString pathForHTMLFileToBuyItemOnAmazonWithASIN(const QString &asin, const QString &title) const override;
#define LI_COUNTRY_SERVER_EXTRAS_UK
#define LI_COUNTRY_SERVER_EXTRAS_DE
#define LI_COUNTRY_SERVER_EXTRAS_JP
#define LI_COUNTRY_SERVER_EXTRAS_CA
#define LI_COUNTRY_SERVER_EXTRAS_FR

LI_DECLARE_COUNTRY_SERVER(US)
LI_DECLARE_COUNTRY_SERVER(UK)
LI_DECLARE_COUNTRY_SERVER(DE)
LI_DECLARE_COUNTRY_SERVER(JP)
LI_DECLARE_COUNTRY_SERVER(CA)
LI_DECLARE_COUNTRY_SERVER(FR)
