/*
 * Answers each request about an item's shop pages by asking the lookup layer for the shop class
 * that suits the item, then letting that class build the URL. The item's "asin" and "title" values
 * are read afresh on each call, and this code keeps no state of its own between calls. An empty
 * QUrl is the answer when no page can be offered, so callers test the result rather than catch an
 * error. The downloads and the undo naming pass straight through to the lookup layer. Nothing here
 * is reachable through the shared services until install has run.
 */
#include "details/LIDetailLookupServices.h"

#include "lookup/LIMedia-DownloadingAndLookups.h"
#include "model/LIMedia.h"

using Lookups = LIMediaDownloadingAndLookups;

namespace {

// An empty string stands for "not known" in this file: the methods test the result with isEmpty
// and never look at the value's type.
QString text(const LIMedia &item, const char *key)
{
    return item.valueForKey(QString::fromLatin1(key)).toString();
}

}  // namespace

QUrl LIDetailLookupServices::viewURL(const LIMedia &item)
{
    // The item's page when its ASIN is known, else a search for its title among its kind.
    const LIAmazonMediaServerClass *shop = Lookups::preferredMediaServerClass(item);
    if (!shop)
        return {};
    const QString asin = text(item, "asin");
    if (!asin.isEmpty())
        return shop->urlToViewItemOnAmazonWithASIN(asin);
    const QString title = text(item, "title");
    return title.isEmpty() ? QUrl() : shop->urlToViewItemsInClassOfItem(item, title);
}

// Prefers a local HTML file made for the purchase. Without a shop, an ASIN or a file path it falls
// back to viewURL, so an item with only a title still opens a search.
QUrl LIDetailLookupServices::buyURL(const LIMedia &item)
{
    const LIAmazonMediaServerClass *shop = Lookups::preferredMediaServerClass(item);
    const QString asin = text(item, "asin");
    if (shop && !asin.isEmpty()) {
        const QString path = shop->pathForHTMLFileToBuyItemOnAmazonWithASIN(asin, text(item, "title"));
        if (!path.isEmpty())
            return QUrl::fromLocalFile(path);
    }
    return viewURL(item);
}

// Unlike viewURL this has no title search to fall back on: without an ASIN the result is empty.
QUrl LIDetailLookupServices::viewUsingASINURL(const LIMedia &item)
{
    const LIAmazonMediaServerClass *shop = Lookups::preferredMediaServerClass(item);
    const QString asin = text(item, "asin");
    return shop && !asin.isEmpty() ? shop->urlToViewItemOnAmazonWithASIN(asin) : QUrl();
}

QUrl LIDetailLookupServices::creatorSearchURL(const LIMedia &item, const QString &creatorKey, const QString &name)
{
    const LIAmazonMediaServerClass *shop = Lookups::preferredMediaServerClass(item);
    if (!shop || name.isEmpty())
        return {};
    // The key picks the kind of search and must match exactly; a key other than these four gives
    // an empty URL even when the name is filled in.
    if (creatorKey == QLatin1String("author"))
        return shop->urlToViewBooksOnAmazonWithAuthor(name);
    if (creatorKey == QLatin1String("artist"))
        return shop->urlToViewMusicOnAmazonWithArtist(name);
    if (creatorKey == QLatin1String("director"))
        return shop->urlToViewMoviesOnAmazonWithDirector(name);
    if (creatorKey == QLatin1String("developer"))
        return shop->urlToViewGamesOnAmazonWithDeveloper(name);
    return {};
}

// The item only chooses the shop here. The ASIN is the caller's and may differ from the item's
// own; it is passed on unchecked.
QUrl LIDetailLookupServices::sellURL(const LIMedia &item, const QString &asin)
{
    const LIAmazonMediaServerClass *shop = Lookups::preferredMediaServerClass(item);
    return shop ? shop->urlToListItemForSaleOnAmazonWithASIN(asin) : QUrl();
}

QUrl LIDetailLookupServices::usedItemsURL(const LIMedia &item, const QString &asin)
{
    const LIAmazonMediaServerClass *shop = Lookups::preferredMediaServerClass(item);
    return shop ? shop->urlToViewUsedItemsOnAmazonWithASIN(asin) : QUrl();
}

QUrl LIDetailLookupServices::otherEditionsURL(const LIMedia &item, const QString &asin)
{
    const LIAmazonMediaServerClass *shop = Lookups::preferredMediaServerClass(item);
    return shop ? shop->urlToViewOtherEditionsOnAmazonWithASIN(asin) : QUrl();
}

// The same search as viewURL makes for a title, with the caller's text handed over unchanged,
// quotes included.
QUrl LIDetailLookupServices::seriesURL(const LIMedia &item, const QString &quotedSeries)
{
    const LIAmazonMediaServerClass *shop = Lookups::preferredMediaServerClass(item);
    return shop ? shop->urlToViewItemsInClassOfItem(item, quotedSeries) : QUrl();
}

QString LIDetailLookupServices::displayHostnameForMedia(const std::vector<std::shared_ptr<LIMedia>> &items)
{
    return Lookups::displayHostnameForMedia(items);
}

void LIDetailLookupServices::downloadNewDetailsUsingASIN(LIMedia &item)
{
    Lookups::downloadNewDetailsUsingASIN(item);
}

void LIDetailLookupServices::downloadNewDetailsUsingEAN(LIMedia &item)
{
    Lookups::downloadNewDetailsUsingEAN(item);
}

void LIDetailLookupServices::setUndoActionForLookupOfItems(const std::vector<std::shared_ptr<LIMedia>> &items,
                                                           platform::UndoManager &undoManager)
{
    Lookups::setUndoActionForLookupOfItems(items, &undoManager);
}

void LIDetailLookupServices::install()
{
    // Built on the first call and kept until the process ends, so the registered pointer stays
    // valid; a second call registers the same object again.
    static LIDetailLookupServices services;
    LIDetailItemServices::setShared(&services);
}
