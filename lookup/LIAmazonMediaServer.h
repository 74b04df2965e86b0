#pragma once

// The shop's servers: per-country constants from the build, the shop page links the program
// opens in the browser, the local buy page, and the spacing of requests to one server class.

#include "lookup/LIMediaServer.h"

#include <QUrl>

#include <map>
#include <optional>

// One country's shop constants. Hosts are authorities: host[:port].
struct LIShopCountrySettings {
    QString associateID;
    QString displayHostname;
    QString hostnameForItemViewing;
    QString hostnameForItemSelling;
    QString hostnameForItemSearching;
};

// Everything of the shop that comes with the build.
struct LIShopSettings {
    std::map<QString, LIShopCountrySettings> countries;  // by country code
    QString subscriptionIdentifier;
    QString buyBoxHostname;  // the US shop's

    // The build's own values.
    static LIShopSettings built();
    // The values in force (the build's, unless overridden). Any thread.
    static LIShopSettings current();
    static LIShopCountrySettings forCountry(const QString &countryCode);
    // Tests aim the hosts at a loopback service chosen at run time; nullopt restores the build's.
    static void setOverride(std::optional<LIShopSettings> settings);
};

class LIAmazonMediaServerClass : public LIMediaServerClass {
public:
    using LIMediaServerClass::LIMediaServerClass;

    // Abstract here, answered by the country classes from the shop settings.
    virtual QString associateID() const;
    virtual QString hostnameForItemViewing() const;
    virtual QString hostnameForItemSelling() const;
    virtual QString hostnameForItemSearching() const;
    // Whether the country's web service accepts EANs. NO here.
    virtual bool supportsEANLookup() const;

    // ---- shop page links (empty URL: none) ----
    QUrl urlToViewItemOnAmazonWithASIN(const QString &asin) const;
    QUrl urlToListItemForSaleOnAmazonWithASIN(const QString &asin) const;
    // kind: an item class name; kinds without a search index give no URL.
    QUrl urlToSearchInIndexForMediaClass(const QString &mediaClass, const QString &searchFieldName,
                                         const QString &findString) const;
    // The item's kind is the first class of its class chain that has a search index.
    QUrl urlToViewItemsInClassOfItem(const platform::Object &item, const QString &onAmazonWithTitle) const;
    QUrl urlToViewItemsInClassOfItem(const QString &itemClassName, const QString &onAmazonWithTitle) const;
    QUrl urlToViewBooksOnAmazonWithAuthor(const QString &name) const;
    QUrl urlToViewMusicOnAmazonWithArtist(const QString &name) const;
    QUrl urlToViewMoviesOnAmazonWithDirector(const QString &name) const;
    QUrl urlToViewGamesOnAmazonWithDeveloper(const QString &name) const;
    virtual QUrl urlToViewUsedItemsOnAmazonWithASIN(const QString &asin) const;
    QUrl urlToViewOtherEditionsOnAmazonWithASIN(const QString &asin) const;
    // Path of a local page that sends the browser to the shop's buy box; null for every class
    // but the US one, and for an ASIN that is not 10 ASCII letters and digits.
    virtual QString pathForHTMLFileToBuyItemOnAmazonWithASIN(const QString &asin, const QString &title) const;

    // The search index of a kind ("books", ...), null for kinds without one.
    static QString searchIndexForMediaClass(const QString &mediaClass);
    // The country of the concrete server whose item-page host is host, else null.
    static QString countryCodeFromHostname(const QString &host);

protected:
    LIShopCountrySettings settings() const;
    // "http://" + host + pathAndQuery, taken byte for byte.
    static QUrl makeURL(const QString &host, const QByteArray &pathAndQuery);
};

class LIAmazonMediaServer : public LIMediaServer {
    VQ_OBJECT(LIAmazonMediaServer, LIMediaServer, LIAmazonMediaServerClass)
public:
    LIAmazonMediaServer();

    using LIMediaServer::fetch;
    // An exact lookup that already has an exact match skips the server; otherwise the request
    // spacing of the class, then the inherited fetch.
    void fetch(const std::shared_ptr<LIFetchSpecification> &specification,
               const std::shared_ptr<LIResultsList> &intoResultsArray) override;
    // Hands the server to the installed handler, if any (tests of the queue script the shop so).
    void fetch() override;

    using WebServiceHandler = std::function<void(LIAmazonMediaServer &server)>;
    // Takes the place of the web service for every server (empty: the web service again).
    static void setWebServiceHandler(WebServiceHandler handler);
    static bool hasWebServiceHandler();

    // ---- request spacing, one stamp per server class, on the run loop's monotonic clock ----
    // Waits until the class's last request is at least the interval ago, then stamps now, in
    // one hold of the lock. Answers false, without stamping, when the server was stopped
    // while waiting.
    bool waitForRequestSpacing();
    static std::optional<double> lastRequestTimeForClass(const QString &className);
    // Tests and benchmarks shorten the spacing; 1.0 s otherwise.
    static void setRequestSpacingInterval(double seconds);
    static double requestSpacingInterval();
    static void resetRequestSpacing();
    // How many workers sleep for the spacing now.
    static int requestSpacingWaiters();
};

// The web-service server class and the six shop countries built on it.
#include "lookup/LIAmazonMediaXMLServer.h"
