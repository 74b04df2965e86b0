/*
 * Builds the shop's page links and the local buy page for each country, and spaces the requests of
 * one server class. The link methods read host, tag and identifier from LIShopSettings::current()
 * when they are called, so an override reaches the next link at once. A lookup enters through
 * fetch(specification, results), which looks for an exact match, passes waitForRequestSpacing()
 * and goes on to the inherited fetch; fetch() without arguments runs the installed handler. The
 * settings override, the spacing table and the handler are shared by the whole process, and each
 * has its own mutex because worker threads use them too.
 */
#include "lookup/LIAmazonMediaServer.h"

#include "lookup/LIFetchSpecification.h"
#include "lookup/LIShopBuildSettings.h"
#include "lookup/NSString-LIAmazonExtensions.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"

#include <QHash>

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

VQ_DEFINE_CLASS(LIAmazonMediaServer)
VQ_DEFINE_CLASS(LIAmazonMediaXMLServer_US)
VQ_DEFINE_CLASS(LIAmazonMediaXMLServer_UK)
VQ_DEFINE_CLASS(LIAmazonMediaXMLServer_DE)
VQ_DEFINE_CLASS(LIAmazonMediaXMLServer_JP)
VQ_DEFINE_CLASS(LIAmazonMediaXMLServer_CA)
VQ_DEFINE_CLASS(LIAmazonMediaXMLServer_FR)

namespace {

// ---- shop settings ----

struct SettingsState {
    std::mutex mutex;
    // Empty means that the build's own values are in force. Read and written under the mutex.
    std::optional<LIShopSettings> override;
};

SettingsState &settingsState()
{
    // Allocated once and not deleted, so a worker still running while the program exits does not
    // meet a destroyed mutex. The two other state functions below do the same.
    static auto *state = new SettingsState;
    return *state;
}

QByteArray encoded(const QString &text)
{
    // Works on the UTF-8 bytes and leaves only ASCII letters, digits and "-", ".", "_", "~" as
    // they are: "a b" becomes "a%20b". Dots pass through, which is why identifiers also go through
    // isLettersAndDigits().
    return QUrl::toPercentEncoding(text);
}

QByteArray raw(const QString &text)
{
    // No escaping here: use it for text that is already fit for a link, such as hosts and tags
    // from the settings.
    return text.toUtf8();
}

// ---- request spacing ----

struct SpacingTable {
    // Guards stamps and interval together, so that testing a stamp and renewing it is one step for
    // competing workers.
    std::mutex mutex;
    std::unordered_map<std::string, double> stamps;  // class name -> monotonic seconds
    double interval = 1.0;
    // Atomic because it changes around the sleep, when the mutex is not held.
    std::atomic<int> waiters{0};
};

SpacingTable &spacingTable()
{
    static auto *table = new SpacingTable;
    return *table;
}

// ---- the web-service seam ----

struct HandlerState {
    std::mutex mutex;
    // Held by shared pointer so that fetch() can keep a handler alive while it runs, even if
    // another thread replaces it meanwhile.
    std::shared_ptr<const LIAmazonMediaServer::WebServiceHandler> handler;
};

HandlerState &handlerState()
{
    static auto *state = new HandlerState;
    return *state;
}

// Sleeps the worker until the run loop's monotonic clock reaches `until`. On the test clock
// time moves only when the test advances it, so the worker looks again in short real slices.
void sleepUntilMonotonic(double until, const LIMediaServer &server)
{
    platform::RunLoop &loop = platform::RunLoop::main();
    for (;;) {
        const double now = loop.monotonic();
        // The stop is looked at before each slice, so a stopped server leaves within about one
        // slice instead of sleeping to the end.
        if (now >= until || server.wasStopped())
            return;
        // With 0.25 s left on the real clock the slices are 0.1, 0.1 and about 0.05 s. On the test
        // clock the remaining time says nothing about real time, so the slice is a fixed
        // millisecond.
        const double slice = loop.usesTestClock() ? 0.001 : std::min(until - now, 0.1);
        std::this_thread::sleep_for(std::chrono::duration<double>(slice));
    }
}

// Identifiers come from answers, seller pages and dropped links: only ASCII letters and digits
// may enter a page link, so that "." or ".." cannot name another page of the shop's site.
bool isLettersAndDigits(const QString &identifier)
{
    if (identifier.isEmpty())
        return false;
    // The 0x80 bound is needed because isLetterOrNumber() also accepts accented letters and the
    // digits of other scripts. An empty identifier was refused above, since this loop would let it
    // through.
    for (QChar c : identifier)
        if (!(c.unicode() < 0x80 && c.isLetterOrNumber()))
            return false;
    return true;
}

bool isPlainASIN(const QString &asin)
{
    // Stricter than the links, which take letters and digits of any length: this form becomes part
    // of a file name.
    return asin.size() == 10 && isLettersAndDigits(asin);
}

QString htmlEscaped(const QString &text)
{
    // Works in one pass over the source, so an ampersand it has just written is not escaped again:
    // "A & <B>" becomes "A &amp; &lt;B&gt;". The apostrophe stays as it is, so put the answer in
    // element text or in double-quoted attributes.
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

}  // namespace

// ---- LIShopSettings ----

LIShopSettings LIShopSettings::built()
{
    LIShopSettings s;
    for (const LIShopBuildSetting &b : kLIShopBuildSettings) {
        // The values are matched to the fields of LIShopCountrySettings by position. All five are
        // strings, so a swapped pair would still compile; keep the order of the struct.
        s.countries[QString::fromLatin1(b.countryCode)] = LIShopCountrySettings{
            QString::fromUtf8(b.associateID), QString::fromUtf8(b.displayHostname), QString::fromUtf8(b.viewingHost),
            QString::fromUtf8(b.sellingHost), QString::fromUtf8(b.searchingHost),
        };
    }
    s.subscriptionIdentifier = QString::fromUtf8(VL_SUBSCRIPTION_ID);
    s.buyBoxHostname = QString::fromUtf8(kLIShopUSBuyBoxHost);
    return s;
}

LIShopSettings LIShopSettings::current()
{
    SettingsState &state = settingsState();
    {
        // The override is copied while the lock is held, so the caller's settings stay whole if
        // setOverride() runs right after.
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.override)
            return *state.override;
    }
    // Built on the first call that finds no override and kept from then on. The language makes
    // this initialisation safe for several threads at once, so it can stand outside the lock.
    static const auto *builtSettings = new LIShopSettings(built());
    return *builtSettings;
}

LIShopCountrySettings LIShopSettings::forCountry(const QString &countryCode)
{
    // The local copy keeps the map alive while the iterator points into it.
    const LIShopSettings s = current();
    auto it = s.countries.find(countryCode);
    // An unknown country gives empty strings, not an error. The links built from them then have no
    // host.
    return it == s.countries.end() ? LIShopCountrySettings{} : it->second;
}

void LIShopSettings::setOverride(std::optional<LIShopSettings> settings)
{
    SettingsState &state = settingsState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.override = std::move(settings);
}

// ---- LIAmazonMediaServerClass ----

QString LIAmazonMediaServerClass::associateID() const
{
    platform::raiseAbstractMethod(QStringLiteral("associateID"), className(), true);
}

QString LIAmazonMediaServerClass::hostnameForItemViewing() const
{
    // countryCodeFromHostname() asks this of the shop classes in mediaServerClasses(), so a shop
    // class listed there has to override it.
    platform::raiseAbstractMethod(QStringLiteral("hostnameForItemViewing"), className(), true);
}

QString LIAmazonMediaServerClass::hostnameForItemSelling() const
{
    platform::raiseAbstractMethod(QStringLiteral("hostnameForItemSelling"), className(), true);
}

QString LIAmazonMediaServerClass::hostnameForItemSearching() const
{
    platform::raiseAbstractMethod(QStringLiteral("hostnameForItemSearching"), className(), true);
}

bool LIAmazonMediaServerClass::supportsEANLookup() const
{
    return false;
}

LIShopCountrySettings LIAmazonMediaServerClass::settings() const
{
    // Looked up anew on each call and not cached, so that setOverride() also reaches server
    // classes that already exist.
    return LIShopSettings::forCountry(countryCode());
}

QUrl LIAmazonMediaServerClass::makeURL(const QString &host, const QByteArray &pathAndQuery)
{
    // The bytes are taken as already encoded, so callers must escape free text first. Strict mode
    // turns a malformed address into an invalid URL instead of repairing it.
    return QUrl::fromEncoded("http://" + raw(host) + pathAndQuery, QUrl::StrictMode);
}

QUrl LIAmazonMediaServerClass::urlToViewItemOnAmazonWithASIN(const QString &asin) const
{
    // Refused before any joining, because percent-encoding alone would let ".." through. For
    // 0123456789 the path becomes /exec/obidos/ASIN/0123456789/ref=nosim/ followed by the tag.
    if (!isLettersAndDigits(asin))
        return {};
    return makeURL(hostnameForItemViewing(), "/exec/obidos/ASIN/" + encoded(asin) + "/ref=nosim/" + raw(associateID()));
}

QUrl LIAmazonMediaServerClass::urlToListItemForSaleOnAmazonWithASIN(const QString &asin) const
{
    if (!isLettersAndDigits(asin))
        return {};
    return makeURL(hostnameForItemSelling(),
                   "/exec/varzea/sdp/sai-condition/" + encoded(asin) + "?tag=" + raw(associateID()) +
                       "&dev-t=" + raw(LIShopSettings::current().subscriptionIdentifier));
}

QString LIAmazonMediaServerClass::searchIndexForMediaClass(const QString &mediaClass)
{
    // The names are compared exactly and superclasses are not searched here; the overload that
    // takes an object walks the class chain. A missing key gives a null string, which callers test
    // with isNull().
    static const auto *indexes = new QHash<QString, QString>{
        {QStringLiteral("LIBook"), QStringLiteral("books")},
        {QStringLiteral("LIMovie"), QStringLiteral("video")},
        {QStringLiteral("LIMusic"), QStringLiteral("music")},
        {QStringLiteral("LIVideoGame"), QStringLiteral("videogames")},
    };
    return indexes->value(mediaClass);
}

QUrl LIAmazonMediaServerClass::urlToSearchInIndexForMediaClass(const QString &mediaClass,
                                                               const QString &searchFieldName,
                                                               const QString &findString) const
{
    const QString index = searchIndexForMediaClass(mediaClass);
    if (index.isNull())
        return {};
    // Only the search text is escaped. The field name goes in as it is, so pass plain words such
    // as "title" or "author".
    return makeURL(hostnameForItemViewing(),
                   "/exec/obidos/external-search?tag=" + raw(associateID()) + "&index=" + raw(index) + "&field-" +
                       raw(searchFieldName) + "=" + raw(stringByAddingPercentEscapesForAmazon(findString)) +
                       "&dev-t=" + raw(LIShopSettings::current().subscriptionIdentifier));
}

QUrl LIAmazonMediaServerClass::urlToViewItemsInClassOfItem(const QString &itemClassName,
                                                           const QString &onAmazonWithTitle) const
{
    // Games are searched by keywords with the title in quotation marks, the other kinds by their
    // title field without them.
    if (itemClassName == QLatin1String("LIVideoGame"))
        return urlToSearchInIndexForMediaClass(itemClassName, QStringLiteral("keywords"),
                                               QLatin1Char('"') + onAmazonWithTitle + QLatin1Char('"'));
    return urlToSearchInIndexForMediaClass(itemClassName, QStringLiteral("title"), onAmazonWithTitle);
}

QUrl LIAmazonMediaServerClass::urlToViewItemsInClassOfItem(const platform::Object &item,
                                                           const QString &onAmazonWithTitle) const
{
    // Passes on the name of the class that has the index, not the item's own. A subclass of
    // LIVideoGame is therefore searched as LIVideoGame and gets the quoted keyword search, which
    // depends on an exact name.
    for (const platform::ClassDescriptor *cls = &item.classObject(); cls; cls = cls->superclass())
        if (!searchIndexForMediaClass(cls->className()).isNull())
            return urlToViewItemsInClassOfItem(cls->className(), onAmazonWithTitle);
    return {};
}

QUrl LIAmazonMediaServerClass::urlToViewBooksOnAmazonWithAuthor(const QString &name) const
{
    return urlToSearchInIndexForMediaClass(QStringLiteral("LIBook"), QStringLiteral("author"), name);
}

QUrl LIAmazonMediaServerClass::urlToViewMusicOnAmazonWithArtist(const QString &name) const
{
    return urlToSearchInIndexForMediaClass(QStringLiteral("LIMusic"), QStringLiteral("artist"), name);
}

QUrl LIAmazonMediaServerClass::urlToViewMoviesOnAmazonWithDirector(const QString &name) const
{
    return urlToSearchInIndexForMediaClass(QStringLiteral("LIMovie"), QStringLiteral("director"), name);
}

QUrl LIAmazonMediaServerClass::urlToViewGamesOnAmazonWithDeveloper(const QString &name) const
{
    return urlToSearchInIndexForMediaClass(QStringLiteral("LIVideoGame"), QStringLiteral("developer"), name);
}

QUrl LIAmazonMediaServerClass::urlToViewUsedItemsOnAmazonWithASIN(const QString &asin) const
{
    if (!isLettersAndDigits(asin))
        return {};
    return makeURL(hostnameForItemViewing(), "/exec/obidos/tg/detail/offer-listing/-/" + encoded(asin) + "/");
}

QUrl LIAmazonMediaServerClass::urlToViewOtherEditionsOnAmazonWithASIN(const QString &asin) const
{
    if (!isLettersAndDigits(asin))
        return {};
    return makeURL(hostnameForItemViewing(),
                   "/exec/obidos/tg/detail/-/" + encoded(asin) +
                       "/ref=dp_ed_all/?v=glance&vi=all-other-editions&dev-t=" +
                       raw(LIShopSettings::current().subscriptionIdentifier));
}

QString LIAmazonMediaServerClass::pathForHTMLFileToBuyItemOnAmazonWithASIN(const QString &, const QString &) const
{
    // The null answer for every country that does not override this; callers have to expect it.
    return {};
}

QString LIAmazonMediaServerClass::countryCodeFromHostname(const QString &host)
{
    for (const LIMediaServerClass *cls : LIMediaServer::mediaServerClasses()) {
        // The list may also hold servers that are no shop; the cast gives null for them and they
        // are passed over.
        const auto *shop = dynamic_cast<const LIAmazonMediaServerClass *>(cls);
        // An exact comparison that minds case and includes a port if the setting has one. The
        // first match wins, so two countries with the same viewing host would both be reported as
        // the earlier one.
        if (shop && shop->hostnameForItemViewing() == host)
            return shop->countryCode();
    }
    return {};
}

// ---- the six countries ----

#define LI_DEFINE_COUNTRY_CONSTANTS(Suffix, code, lang, ean)               \
    QString LIAmazonMediaXMLServer_##Suffix##Class::countryCode() const    \
    {                                                                      \
        return QStringLiteral(code);                                       \
    }                                                                      \
    QString LIAmazonMediaXMLServer_##Suffix##Class::language() const       \
    {                                                                      \
        return QStringLiteral(lang);                                       \
    }                                                                      \
    bool LIAmazonMediaXMLServer_##Suffix##Class::supportsEANLookup() const \
    {                                                                      \
        return ean;                                                        \
    }

// Each line writes countryCode(), language() and supportsEANLookup() for one country. The code is
// also the key settings() uses, so it must equal the countryCode in kLIShopBuildSettings, or the
// country gets empty hosts and an empty tag.
LI_DEFINE_COUNTRY_CONSTANTS(US, "us", "en", false)
LI_DEFINE_COUNTRY_CONSTANTS(UK, "uk", "en", false)
LI_DEFINE_COUNTRY_CONSTANTS(DE, "de", "de", true)
// The shop's own code for Japanese, kept although it is not the ISO one ("ja").
LI_DEFINE_COUNTRY_CONSTANTS(JP, "jp", "jp", true)
LI_DEFINE_COUNTRY_CONSTANTS(CA, "ca", "en", true)
LI_DEFINE_COUNTRY_CONSTANTS(FR, "fr", "fr", false)

QUrl LIAmazonMediaXMLServer_USClass::urlToViewUsedItemsOnAmazonWithASIN(const QString &asin) const
{
    if (!isLettersAndDigits(asin))
        return {};
    // Unlike the inherited link, this one uses another path and carries the tag and the
    // subscription identifier.
    return makeURL(hostnameForItemViewing(),
                   "/gp/product/offer-listing/" + encoded(asin) + "/?condition=all&tag=" + raw(associateID()) +
                       "&dev-t=" + raw(LIShopSettings::current().subscriptionIdentifier));
}

// Writes a small page whose script moves the browser on to the shop's buy box, and answers its
// path. A refused ASIN, a missing folder or a failed write gives a null string. The file name
// depends on the ASIN alone, so a second call for the same item replaces the first page.
QString LIAmazonMediaXMLServer_USClass::pathForHTMLFileToBuyItemOnAmazonWithASIN(const QString &asin,
                                                                                 const QString &title) const
{
    // The ASIN names the file: only the plain form may, so nothing from outside picks the path.
    if (!isPlainASIN(asin))
        return {};
    const QString folder = platform::paths::privateTemporaryFolder();
    if (folder.isEmpty())
        return {};
    const std::optional<QString> path =
        platform::paths::childPath(folder, QStringLiteral("amazonbuy") + asin + QStringLiteral(".html"));
    if (!path)
        return {};
    // Tag and ASIN end up inside a quoted script string as well as in a link. Percent-encoding
    // turns quotation marks, backslashes and angle brackets into %XX, so neither can end that
    // string.
    const QString tag = QString::fromLatin1(encoded(associateID()));
    const QString asinInLink = QString::fromLatin1(encoded(asin));
    const QString link = QStringLiteral("http://") + LIShopSettings::current().buyBoxHostname +
        QStringLiteral("/exec/obidos/redirect?tag=") + tag +
        QStringLiteral("&link_code=qcb&creative=23424&camp=2025&path=/dt/assoc/tg/aa/xml/assoc/-/") + asinInLink +
        QLatin1Char('/') + tag + QStringLiteral("/ref=ac_bb1_,_amazon");
    QString page;
    page += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n");
    // The title is free text and needs HTML escaping here; it is not put into the script.
    page += QStringLiteral("<title>Buy ") + htmlEscaped(title) + QStringLiteral(" Now</title>\n");
    page += QStringLiteral("<script type=\"text/javascript\">\n");
    page += QStringLiteral("window.resizeTo(355, 538);\nwindow.moveTo(150, 100);\n");
    page += QStringLiteral("window.location = \"") + link + QStringLiteral("\";\n");
    page += QStringLiteral("</script>\n</head>\n<body>\n<p style=\"text-align: center\">Contacting ") +
        htmlEscaped(displayHostname()) + QStringLiteral("&hellip;</p>\n</body>\n</html>\n");
    // The path is handed out only after the write has succeeded, so the caller does not open a
    // page that was not written.
    if (!platform::paths::writeFileAtomically(*path, page.toUtf8()))
        return {};
    return *path;
}

// ---- LIAmazonMediaServer ----

LIAmazonMediaServer::LIAmazonMediaServer() = default;

void LIAmazonMediaServer::fetch(const std::shared_ptr<LIFetchSpecification> &specification,
                                const std::shared_ptr<LIResultsList> &intoResultsArray)
{
    if (wasStopped())
        return;
    if (specification && specification->fetchType() == LIFetchSpecification::Exact && intoResultsArray) {
        // Stands before the spacing on purpose: a lookup that needs no request neither waits nor
        // leaves a stamp that would delay the next one of its class.
        for (const platform::Dictionary &result : *intoResultsArray)
            if (specification->resultIsExactMatch(result))
                return;
    }
    // A build without a subscription identifier sends nothing, so there is nothing to space: a
    // long import's lookups end at once instead of one a second for each.
    const bool mayRequest = hasWebServiceHandler() || !LIShopSettings::current().subscriptionIdentifier.isEmpty();
    // False means the server was stopped during the wait, so the inherited fetch is not entered.
    if (mayRequest && !waitForRequestSpacing())
        return;
    LIMediaServer::fetch(specification, intoResultsArray);
}

void LIAmazonMediaServer::fetch()
{
    std::shared_ptr<const WebServiceHandler> handler;
    {
        HandlerState &state = handlerState();
        std::lock_guard<std::mutex> lock(state.mutex);
        // Only the pointer is copied under the lock and the call happens outside it. A handler may
        // therefore install another handler itself without blocking on this mutex.
        handler = state.handler;
    }
    if (handler && *handler)
        (*handler)(*this);
}

bool LIAmazonMediaServer::hasWebServiceHandler()
{
    HandlerState &state = handlerState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.handler && *state.handler;
}

void LIAmazonMediaServer::setWebServiceHandler(WebServiceHandler handler)
{
    HandlerState &state = handlerState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // An empty function is stored as a null pointer, so hasWebServiceHandler() turns false again.
    state.handler = handler ? std::make_shared<const WebServiceHandler>(std::move(handler)) : nullptr;
}

bool LIAmazonMediaServer::waitForRequestSpacing()
{
    SpacingTable &table = spacingTable();
    // The concrete class name is the key, so two servers of the US class wait for each other while
    // a US and a UK server do not.
    const std::string name = className().toStdString();
    platform::RunLoop &loop = platform::RunLoop::main();
    for (;;) {
        double wakeAt;
        {
            std::lock_guard<std::mutex> lock(table.mutex);
            const double now = loop.monotonic();
            auto it = table.stamps.find(name);
            // A class without a stamp may go at once. With a stamp of 10.0 and an interval of 1.0,
            // a call at 10.4 gets wakeAt 11.0 and a call at 11.0 stamps and returns.
            if (it == table.stamps.end() || now - it->second >= table.interval) {
                table.stamps[name] = now;
                return true;
            }
            // Two workers may wake for the same 11.0. The first to take the lock stamps 11.0 and
            // the other computes 12.0 on its next pass; this is why waking up leads back to the
            // test and not straight to success.
            wakeAt = it->second + table.interval;
        }
        // When a stop cuts the sleep short, the next pass finds the time not yet due and leaves
        // here without a stamp.
        if (wasStopped())
            return false;
        table.waiters.fetch_add(1);
        sleepUntilMonotonic(wakeAt, *this);
        table.waiters.fetch_sub(1);
    }
}

std::optional<double> LIAmazonMediaServer::lastRequestTimeForClass(const QString &className)
{
    SpacingTable &table = spacingTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.stamps.find(className.toStdString());
    // Empty for a class that has made no request yet, and for every class right after
    // resetRequestSpacing().
    if (it == table.stamps.end())
        return std::nullopt;
    return it->second;
}

void LIAmazonMediaServer::setRequestSpacingInterval(double seconds)
{
    SpacingTable &table = spacingTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    // A worker already asleep keeps the wake time it computed from the old interval; the new one
    // counts from its next pass. With 0, a waiting time is no longer asked of anyone.
    table.interval = seconds;
}

double LIAmazonMediaServer::requestSpacingInterval()
{
    SpacingTable &table = spacingTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.interval;
}

void LIAmazonMediaServer::resetRequestSpacing()
{
    SpacingTable &table = spacingTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.stamps.clear();
    // Must stay equal to the default in SpacingTable. The waiters count is left alone, because
    // workers still asleep will lower it themselves.
    table.interval = 1.0;
}

int LIAmazonMediaServer::requestSpacingWaiters()
{
    return spacingTable().waiters.load();
}
