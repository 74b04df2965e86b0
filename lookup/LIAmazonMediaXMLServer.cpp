/*
 * Looks up products on the Amazon web service for one fetch specification and reports the items it
 * can map as results. The liws functions build queries and unpack or convert answers, and the
 * server methods drive them. fetch starts with the direct lookup, which goes through
 * _downloadAttributesForMediaClass page by page and hands each Item element to _parseMediumXML. If
 * the result count is zero afterwards, a seller page may turn the EAN into an ASIN for a further
 * pass. The passes share the result count, the ASIN record and one cancellation token.
 */
#include "lookup/LIAmazonMediaXMLServer_p.h"

#include "lookup/LIFetchSpecification.h"
#include "lookup/NSString-LIAmazonExtensions.h"
#include "model/LIMedia.h"
#include "model/NSString-VQExtensions.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/services/HttpClient.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <zlib.h>

#include <atomic>
#include <mutex>
#include <climits>
#include <cmath>

VQ_DEFINE_CLASS(LIAmazonMediaXMLServer)

using platform::Dictionary;
using platform::Value;

namespace {

const QString kUnknownMedia = QStringLiteral("LIUnknownMedia");

// Null means the shared client. The pointer is not owned here, so a client that is set must
// outlive the requests made through it.
std::atomic<platform::HttpClient *> g_client{nullptr};

QByteArray encoded(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

}  // namespace

namespace liws {

bool isGzip(const QByteArray &data)
{
    return data.size() > 2 && uchar(data[0]) == 0x1f && uchar(data[1]) == 0x8b;
}

// Returns nothing if the data is damaged, cut short or would unpack to more than `cap` bytes;
// partial output is never handed back.
std::optional<QByteArray> inflateGzip(const QByteArray &data, qint64 cap)
{
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib accept only a gzip wrapper.
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return std::nullopt;
    QByteArray out;
    char chunk[16384];
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    bool ok = false;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        const int ret = inflate(&z, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof chunk - z.avail_out);
        // Checked before appending, so `out` never grows past the cap, however far a small input
        // would expand.
        if (out.size() + produced > cap)
            break;
        out.append(chunk, produced);
        if (ret == Z_STREAM_END) {
            // Another member follows: go on with it, as the gzip reader does.
            if (z.avail_in > 2 && z.next_in[0] == 0x1f && z.next_in[1] == 0x8b) {
                // The reset keeps next_in and avail_in, so decoding goes straight on into the next
                // member. Trailing bytes without the gzip mark are ignored and the data counts as
                // complete.
                if (inflateReset(&z) != Z_OK)
                    break;
                continue;
            }
            ok = true;
            break;
        }
        if (ret != Z_OK) {
            break;
        }
        if (z.avail_in == 0 && produced == 0)
            break;  // truncated: no input left and no end of stream
    }
    // The loop leaves by break, not return, so that this frees the zlib state on success and
    // failure alike.
    inflateEnd(&z);
    if (!ok)
        return std::nullopt;
    return out;
}

int intValue(const QString &text)
{
    const int64_t n = platform::parseLeadingInteger(text);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return int(n);
}

std::optional<double> finiteNumber(const QString &text)
{
    // Asks for a digit, or a point and a digit, after blanks and an optional sign. So "-.5" goes
    // on to the parser, while "inf", "nan" and plain words give no value.
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d|\\.\\d)"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    const double d = platform::parseLeadingDouble(text);
    if (!std::isfinite(d) || std::fabs(d) > 1e9)
        return std::nullopt;
    return d;
}

// Takes a year, a year and month, or a full date, with missing parts read as 1: "2005-07" is 1
// July 2005. The result is in seconds from the start of 2001 UTC, negative for earlier dates. An
// impossible day such as "2005-02-30" gives nothing.
std::optional<double> naturalLanguageDate(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{4})(?:-(\\d{1,2})(?:-(\\d{1,2}))?)?\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
    const int day = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    // Noon leaves room on both sides, so the value still falls on the same day when read in a zone
    // less than twelve hours away. In a UTC zone "2001-01-02" gives 86400 + 43200 = 129600.
    const QDateTime noon(date, QTime(12, 0), Qt::LocalTime);
    constexpr qint64 k2001 = 978307200;
    return double(noon.toSecsSinceEpoch() - k2001);
}

namespace {

// powerText marks its fields with a colon, so punctuation is blanked out here; otherwise a title
// such as "Tales: One" could look like a field of its own. The apostrophe stays.
QString powerPart(const QString &text)
{
    return stringByConvertingToLossyASCII(stringByReplacingCharactersInSet(
        text, [](QChar c) { return c.isPunct() && c != QLatin1Char('\''); }, u' '));
}

}  // namespace

QString powerText(const QString &title, const QString &creator)
{
    const QString t = title.isEmpty() ? QString() : powerPart(title);
    const QString c = creator.isEmpty() ? QString() : powerPart(creator);
    if (!t.isEmpty() && !c.isEmpty())
        return QStringLiteral("title:") + t + QStringLiteral(" and author:") + c;
    if (!t.isEmpty())
        return QStringLiteral("title:") + t;
    if (!c.isEmpty())
        return QStringLiteral("author:") + c;
    return {};
}

QString keywordText(const QString &title, const QString &creator)
{
    auto quoted = [](const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); };
    if (!title.isEmpty() && !creator.isEmpty())
        return quoted(title) + QLatin1Char(' ') + quoted(creator);
    if (!title.isEmpty())
        return quoted(title);
    if (!creator.isEmpty())
        return quoted(creator);
    return {};
}

// Picks the query by what is known: similar items by ASIN, then lookup by ASIN, then by EAN or
// UPC, then a search by title and creator. No value means there is nothing to ask, and the caller
// makes no request. An EAN that cannot be used ends the choice; it does not fall back to the
// title.
std::optional<RunRequest> requestForRun(const LIAmazonMediaServerClass &cls, int fetchType, const QString &asin,
                                        const QString &ean, const QString &title, const QString &creator,
                                        const QString &kind)
{
    const LIShopSettings shop = LIShopSettings::current();
    QByteArray q = "Service=AWSECommerceService&SubscriptionId=" + shop.subscriptionIdentifier.toUtf8() +
        "&AssociateTag=" + cls.associateID().toUtf8() + "&Version=2005-07-27";
    const QByteArray fuzzy = "&Operation=ItemSearch&ResponseGroup=Small,Images,ItemAttributes";
    const QByteArray exact = "&Operation=ItemSearch&ResponseGroup=Large";
    const QByteArray lookup = "&Operation=ItemLookup&ResponseGroup=Large";
    const QByteArray similar = "&Operation=SimilarityLookup&ResponseGroup=Large";
    // Identifiers may come from answers and seller pages: encoded, so none changes the query.
    if (fetchType == LIFetchSpecification::Similar) {
        if (asin.isEmpty())
            platform::raiseInternalInconsistency(__FILE__, __LINE__, QStringLiteral("invalid state"));
        return RunRequest{q + similar + "&ItemId=" + encoded(asin)};
    }
    if (!asin.isEmpty())
        return RunRequest{q + lookup + "&ItemId=" + encoded(asin)};
    // Called only where an index is needed, since searchIndexForMediaClass raises for an unknown
    // class. The ASIN and similar queries above return before it and may therefore come with an
    // empty `kind`.
    auto index = [&] { return LIAmazonMediaXMLServer::searchIndexForMediaClass(kind, cls.countryCode()).toUtf8(); };
    if (!ean.isEmpty()) {
        if (cls.supportsEANLookup())
            return RunRequest{q + lookup + "&IdType=EAN&ItemId=" + encoded(ean) + "&SearchIndex=" + index()};
        const QString upc = LIMedia::upcStringForUnknownNumericIdentifierString(ean);
        if (!upc.isEmpty())
            return RunRequest{q + lookup + "&IdType=UPC&ItemId=" + encoded(upc) + "&SearchIndex=" + index()};
        platform::log(
            QStringLiteral("Server \"%@\" does not support EAN lookup, and EAN \"%@\" cannot be converted to a UPC."),
            {Value(cls.className()), Value(ean)});
        return std::nullopt;
    }
    if (title.isEmpty() && creator.isEmpty())
        return std::nullopt;
    const QByteArray operation = fetchType == LIFetchSpecification::Fuzzy ? fuzzy : exact;
    if (kind == QLatin1String("LIBook")) {
        const QString power = powerText(title, creator);
        if (power.isEmpty())
            return std::nullopt;
        return RunRequest{q + operation + "&SearchIndex=" + index() +
                          "&Power=" + stringByAddingPercentEscapesForAmazon(power).toLatin1()};
    }
    const QByteArray idx = index();
    return RunRequest{q + operation + "&SearchIndex=" + idx +
                      "&Keywords=" + stringByAddingPercentEscapesForAmazon(keywordText(title, creator)).toLatin1()};
}

QUrl pageURL(const LIAmazonMediaServerClass &cls, const RunRequest &run, int page)
{
    return QUrl::fromEncoded("http://" + cls.hostnameForItemSearching().toUtf8() + "/onca/xml?" + run.query +
                                 "&page=" + QByteArray::number(page),
                             QUrl::StrictMode);
}

// Returns the first non-empty ASIN linked from the page, or an empty string. A link holding
// "/ASIN/B000123/ref" gives "B000123".
QString asinFromSellerPage(const QByteArray &page)
{
    QByteArray text = page;
    // Without the quotes, href values written with and without them match the same opener.
    text.replace('"', QByteArray());
    const QByteArray opener = "<a href=";
    qsizetype at = 0;
    while ((at = text.indexOf(opener, at)) >= 0) {
        at += opener.size();
        const qsizetype end = text.indexOf('>', at);
        if (end < 0)
            return {};
        const QByteArray link = text.mid(at, end - at);
        at = end + 1;
        if (link.isEmpty() || !link.startsWith("http://"))
            continue;
        const qsizetype marker = link.indexOf("/ASIN/");
        if (marker < 0)
            continue;
        // 6 is the length of "/ASIN/". With no further slash, everything up to the end of the tag
        // is taken.
        const qsizetype start = marker + 6;
        const qsizetype slash = link.indexOf('/', start);
        const QByteArray asin = link.mid(start, slash < 0 ? -1 : slash - start);
        if (!asin.isEmpty())
            return QString::fromLatin1(asin);
    }
    return {};
}

}  // namespace liws

// ---- the server ----

LIAmazonMediaXMLServer::LIAmazonMediaXMLServer() : m_cancellation(std::make_shared<platform::HttpCancellation>()) {}

LIAmazonMediaXMLServer::~LIAmazonMediaXMLServer() = default;

platform::HttpClient &LIAmazonMediaXMLServer::httpClient()
{
    if (platform::HttpClient *c = g_client.load())
        return *c;
    return platform::HttpClient::shared();
}

void LIAmazonMediaXMLServer::setHttpClient(platform::HttpClient *client)
{
    g_client.store(client);
}

void LIAmazonMediaXMLServer::didStopFetching()
{
    // Page requests and picture downloads carry this same token, so one call reaches them all.
    m_cancellation->cancel();
}

// Raises for a class not listed, the unknown and the empty one included, so callers must settle on
// a kind first.
QString LIAmazonMediaXMLServer::searchIndexForMediaClass(const QString &mediaClass, const QString &countryCode)
{
    if (mediaClass == QLatin1String("LIBook"))
        return QStringLiteral("Books");
    if (mediaClass == QLatin1String("LIMovie"))
        return countryCode == QLatin1String("fr") ? QStringLiteral("DVD") : QStringLiteral("Video");
    if (mediaClass == QLatin1String("LIMusic"))
        return QStringLiteral("Music");
    if (mediaClass == QLatin1String("LIVideoGame"))
        return QStringLiteral("VideoGames");
    platform::raiseInternalInconsistency(
        __FILE__, __LINE__,
        platform::format(QStringLiteral("LIMediaDataFetcher has bad class %@"), {Value(mediaClass)}));
}

void LIAmazonMediaXMLServer::fetch()
{
    if (hasWebServiceHandler()) {
        LIAmazonMediaServer::fetch();
        return;
    }
    const std::shared_ptr<LIFetchSpecification> spec = fetchSpecification();
    if (!spec)
        return;
    // A build without a subscription identifier has lookups switched off.
    if (LIShopSettings::current().subscriptionIdentifier.isEmpty()) {
        static std::once_flag logged;
        std::call_once(logged, [] {
            platform::log(
                QStringLiteral("Product lookups are off: this build has no web-service subscription identifier"));
        });
        return;
    }
    // A similar-items fetch goes only to the server for the country recorded in the specification;
    // the others leave without a request.
    if (spec->fetchType() == LIFetchSpecification::Similar &&
        spec->originalValueForKey(QStringLiteral("countryCode")).toString() != classObject().countryCode())
        return;
    _lookupUsingBestMethod();
    if (m_numberOfResults == 0)
        _lookupUsingSellerSite();
}

void LIAmazonMediaXMLServer::_lookupUsingBestMethod()
{
    const std::shared_ptr<LIFetchSpecification> spec = fetchSpecification();
    if (spec->fetchType() == LIFetchSpecification::Similar) {
        _downloadAttributesForMediaClass(QString());
        return;
    }
    QString asin;
    spec->getASIN(&asin, nullptr);
    if (asin.isEmpty() && spec->mediumClass() == kUnknownMedia) {
        // Each search index takes its own query, so a fetch of unknown kind without an ASIN tries
        // the classes in turn. With an ASIN one pass is enough, because that query names no index.
        for (const char *kind : {"LIBook", "LIMovie", "LIMusic", "LIVideoGame"}) {
            if (wasStopped())
                return;
            _downloadAttributesForMediaClass(QString::fromLatin1(kind));
        }
        return;
    }
    _downloadAttributesForMediaClass(spec->mediumClass());
}

// The flag is kept on the specification, not the server, and is set whether or not an ASIN turns
// up, so the same specification does not go through the seller pages twice.
void LIAmazonMediaXMLServer::_lookupUsingSellerSite()
{
    const std::shared_ptr<LIFetchSpecification> spec = fetchSpecification();
    if (spec->triedSellerSiteLookup() || wasStopped())
        return;
    QString asin, ean;
    spec->getASIN(&asin, &ean);
    if (asin.isEmpty() && !ean.isEmpty()) {
        const QString found = getASINForEAN(ean);
        if (!found.isEmpty()) {
            // Stored before the download, which asks the specification for its ASIN again and
            // needs no media class once it has one.
            spec->setOriginalValue(Value(found), QStringLiteral("asin"));
            spec->setTriedSellerSiteLookup(true);
            _downloadAttributesForMediaClass(QString());
            return;
        }
    }
    spec->setTriedSellerSiteLookup(true);
}

void LIAmazonMediaXMLServer::_downloadAttributesForMediaClass(const QString &kind)
{
    if (wasStopped())
        return;
    const std::shared_ptr<LIFetchSpecification> spec = fetchSpecification();
    const auto &cls = static_cast<const LIAmazonMediaServerClass &>(classObject());
    QString asin, ean;
    spec->getASIN(&asin, &ean);
    const QString title = spec->originalValueForKey(QStringLiteral("title")).toString();
    const QString creator = spec->originalValueForKey(QStringLiteral("creator")).toString();
    const std::optional<liws::RunRequest> run =
        liws::requestForRun(cls, spec->fetchType(), asin, ean, title, creator, kind);
    if (!run)
        return;
    // Starts again for each pass that has a request, so the count covers one pass, not the whole
    // fetch.
    m_numberOfResults = 0;
    const bool unknownKind = spec->mediumClass() == kUnknownMedia;
    qint64 limit = 1;
    // The page total is known only from an answer, so the limit starts at 1. If page 1 fails, the
    // limit is still 1 and the pass ends; a failed later page is skipped and the next one tried.
    for (int page = 1; page <= limit; ++page) {
        if (wasStopped())
            return;
        const platform::HttpResponse answer =
            httpClient().get(liws::pageURL(cls, *run, page), liws::kMaxAnswerBytes, m_cancellation);
        QByteArray body = answer.outcome == platform::HttpResponse::Finished ? answer.body : QByteArray();
        if (body.isEmpty())
            continue;
        if (liws::isGzip(body)) {
            // Damaged gzip stays as it came; its parse then fails and is logged.
            if (std::optional<QByteArray> inflated = liws::inflateGzip(body))
                body = std::move(*inflated);
        }
        VQXMLTree tree;
        try {
            tree = VQXMLTree::initWithData(body);
        } catch (const platform::Exception &e) {
            platform::log(QStringLiteral("Could not parse XML from %@ for fetch: %@.  Error: %@"),
                          {Value(cls.hostnameForItemViewing()), Value(spec->originalValues()), Value(e.reason())});
            continue;
        }
        if (tree.isNull())
            continue;
        VQXMLTree response;
        if (spec->fetchType() == LIFetchSpecification::Similar) {
            response = tree.firstChildTagWithName(QStringLiteral("SimilarityLookupResponse"), VQXMLNodeTypeElement);
        } else {
            response = tree.firstChildTagWithName(QStringLiteral("ItemSearchResponse"), VQXMLNodeTypeElement);
            if (!response)
                response = tree.firstChildTagWithName(QStringLiteral("ItemLookupResponse"), VQXMLNodeTypeElement);
        }
        if (!response) {
            platform::log(QStringLiteral("Could not parse XML from %@ for fetch: %@.  Error: %@"),
                          {Value(cls.hostnameForItemViewing()), Value(spec->originalValues()),
                           Value(QStringLiteral("no response element"))});
            continue;
        }
        const VQXMLTree items = response.firstChildTagWithName(QStringLiteral("Items"), VQXMLNodeTypeElement);
        const QString totalPages =
            items.firstChildTagWithName(QStringLiteral("TotalPages"), VQXMLNodeTypeElement).unescapedContainedText();
        // Widened first because the absolute value of INT_MIN does not fit an int. A total of 7
        // gives a limit of 3, or 2 for an unknown kind, which may need several passes. A total of
        // 0 ends the loop after this page's items.
        const qint64 pages = std::llabs(static_cast<long long>(liws::intValue(totalPages)));
        limit = std::min<qint64>(pages, unknownKind ? 2 : 3);
        for (const VQXMLTree &item : items.allChildrenWithTagName(QStringLiteral("Item"))) {
            if (item.typeCode() != VQXMLNodeTypeElement)
                continue;
            if (wasStopped())
                return;
            // Raised before the call because _parseMediumXML passes the count on, 1 for the first
            // item of a pass. An item that maps to nothing still counts.
            ++m_numberOfResults;
            _parseMediumXML(item, kind);
        }
    }
}

void LIAmazonMediaXMLServer::_parseMediumXML(const VQXMLTree &item, const QString &forMediumClass)
{
    liws::MappingContext context;
    context.countryCode = classObject().countryCode();
    context.numberOfResults = m_numberOfResults;
    context.fetchType = fetchSpecification()->fetchType();
    // Held here so that the raw pointer in the context stays valid until mapItem returns.
    const std::shared_ptr<LIResultsList> shared = results();
    context.results = shared.get();
    // Made on first use and then reused, so items from later pages and passes share the same
    // record.
    if (!m_resultASINs)
        m_resultASINs = std::make_shared<liws::ResultASINs>();
    context.resultASINs = m_resultASINs.get();
    std::shared_ptr<platform::HttpCancellation> cancellation = m_cancellation;
    // Captures the token by shared pointer and not `this`, so the callback does not depend on the
    // server staying alive. A failed download gives empty data.
    context.downloadPicture = [cancellation](const QUrl &url) {
        const platform::HttpResponse r = httpClient().get(url, liws::kMaxPictureBytes, cancellation);
        return r.isSuccess() ? r.body : QByteArray();
    };
    if (std::optional<Dictionary> result = liws::mapItem(item, forMediumClass, context))
        hasResult(*result);
}

// Asks the seller page of each Amazon server class in turn, not only this server's own, and
// returns the first ASIN found, or an empty string. Classes that can use neither the EAN nor a UPC
// made from it are passed over, and a request that does not finish moves on to the next class.
QString LIAmazonMediaXMLServer::getASINForEAN(const QString &ean)
{
    for (const LIMediaServerClass *c : LIMediaServer::mediaServerClasses()) {
        const auto *cls = dynamic_cast<const LIAmazonMediaServerClass *>(c);
        if (!cls)
            continue;
        if (!cls->supportsEANLookup() && LIMedia::upcStringForUnknownNumericIdentifierString(ean).isEmpty())
            continue;
        const QUrl url = QUrl::fromEncoded(
            "http://" + cls->hostnameForItemSelling().toUtf8() + "/exec/varzea/sdp/sai-condition/", QUrl::StrictMode);
        const platform::HttpResponse answer =
            httpClient().post(url, "application/x-www-form-urlencoded", "sdp-sai-asin=" + ean.toUtf8());
        if (answer.outcome != platform::HttpResponse::Finished) {
            platform::log(QStringLiteral("Seller page of %@ gave no answer: error %d"),
                          {Value(cls->countryCode()), Value(answer.networkError)});
            continue;
        }
        const QString asin = liws::asinFromSellerPage(answer.body);
        if (!asin.isEmpty())
            return asin;
    }
    return {};
}
