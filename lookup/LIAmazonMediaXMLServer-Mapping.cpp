// From one product element of an answer to one result dictionary.

#include "lookup/LIAmazonMediaXMLServer_p.h"

#include "lookup/LIFetchSpecification.h"
#include "model/LIMedia.h"
#include "model/LIMovie.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

using platform::Dictionary;
using platform::Value;

namespace liws {

namespace {

const QString kFetcherMediaClass = QStringLiteral("LIMediaDataFetcherMediaClass");

VQXMLTree child(const VQXMLTree &node, const char *name)
{
    if (!node)
        return {};
    return node.firstChildTagWithName(QString::fromLatin1(name), VQXMLNodeTypeElement);
}

std::vector<VQXMLTree> children(const VQXMLTree &node, const char *name)
{
    std::vector<VQXMLTree> out;
    if (!node)
        return out;
    for (VQXMLTree &c : node.allChildrenWithTagName(QString::fromLatin1(name)))
        if (c.typeCode() == VQXMLNodeTypeElement)
            out.push_back(std::move(c));
    return out;
}

QString text(const VQXMLTree &node)
{
    return node ? node.unescapedContainedText() : QString();
}

QString childText(const VQXMLTree &node, const char *name)
{
    return text(child(node, name));
}

void set(const Value &value, const QString &key, Dictionary &result)
{
    LIMediaServer::setValue(value, key, result);
}

void setText(const QString &t, const char *key, Dictionary &result)
{
    if (!t.isEmpty())
        set(Value(t), QString::fromLatin1(key), result);
}

void appendEvery(const VQXMLTree &attributes, const char *element, const char *key, Dictionary &result)
{
    for (const VQXMLTree &e : children(attributes, element))
        appendXMLValueString(text(e), QString::fromLatin1(key), result);
}

void setDate(const QString &t, const char *key, Dictionary &result)
{
    if (t.isEmpty())
        return;
    if (std::optional<double> seconds = naturalLanguageDate(t))
        set(Value::date(*seconds), QString::fromLatin1(key), result);
}

void setInteger(const QString &t, const char *key, Dictionary &result)
{
    if (!t.isEmpty())
        set(Value(intValue(t)), QString::fromLatin1(key), result);
}

bool isPicture(const QByteArray &bytes)
{
    if (bytes.size() < kMinimumPictureBytes)
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.canRead();
}

bool isIgnoredGenre(const QString &name)
{
    if (name.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
        return true;
    if (name.startsWith(QLatin1Char('(')) && name.endsWith(QLatin1Char(')')) && name.size() >= 2 &&
        name.mid(1, name.size() - 2).trimmed().size() == 1)
        return true;
    const QStringList words = name.split(QLatin1Char(' '));
    if ((words.size() == 2 || words.size() == 3) && words.first().endsWith(QLatin1Char(',')))
        return true;
    return name.contains(QLatin1Char('$')) || name.startsWith(QLatin1String("All "));
}

}  // namespace

const Dictionary &creatorRoleTable()
{
    static const Dictionary *table = [] {
        const platform::PropertyListResult read =
            platform::readPropertyListFile(QStringLiteral(":/plists/LICreatorRoleToAttributeName.plist"));
        if (!read.ok() || !read.value.isDictionary()) {
            platform::log(QStringLiteral("Could not read the creator roles: %@"), {Value(read.error)});
            return new Dictionary;
        }
        return new Dictionary(read.value.dictionary());
    }();
    return *table;
}

QString mediaClassForProductGroupName(const QString &group, const QString &defaultClass)
{
    if (group == QLatin1String("Book"))
        return QStringLiteral("LIBook");
    if (group == QLatin1String("Classical") || group == QLatin1String("Music"))
        return QStringLiteral("LIMusic");
    if (group == QLatin1String("DVD") || group == QLatin1String("Video") || group == QLatin1String("VHS"))
        return QStringLiteral("LIMovie");
    if (group == QLatin1String("Video Games") || group == QLatin1String("Software"))
        return QStringLiteral("LIVideoGame");
    platform::log(QStringLiteral("Unknown ProductGroup: %@"), {Value(group)});
    return defaultClass;
}

void appendXMLValueString(const QString &t, const QString &key, Dictionary &result, bool ifUnique)
{
    if (t.isEmpty())
        return;
    const QString current = result.value(key).toString();
    // The shop spells one publisher or actor differently from one element to the next ("Knopf",
    // "KNOPF"): containment ignores case. Compared in place rather than through lower-cased
    // copies, which made every append copy the whole list.
    if (ifUnique && current.contains(t, Qt::CaseInsensitive))
        return;
    result.set(key, Value(current.isEmpty() ? t : current + QLatin1Char('\n') + t));
}

double convertLengthToInches(double number, const QString &units)
{
    const QString u = units.toLower();
    if (u == QLatin1String("inches"))
        return number;
    if (u == QLatin1String("hundredths-inches"))
        return number / 100.0;
    if (u == QLatin1String("cm") || u == QLatin1String("centimeters"))
        return number / 2.54;
    if (u == QLatin1String("millimeters"))
        return number / 25.4;
    platform::log(QStringLiteral("%s, unknown units: %@"),
                  {Value(QStringLiteral("_convertLength:toInchesFromUnits:")), Value(units)});
    return number;
}

std::optional<Dictionary> mapItem(const VQXMLTree &item, const QString &kind, const MappingContext &context)
{
    Dictionary result;
    set(Value(context.countryCode), QStringLiteral("countryCode"), result);
    // 0, -1, -2, ... (written so that the first is 0, not -0).
    set(Value(1.0f - float(context.numberOfResults)), QStringLiteral("searchRelevance"), result);

    if (std::optional<double> rating = finiteNumber(childText(child(item, "CustomerReviews"), "AverageRating")))
        set(Value(float(*rating)), QStringLiteral("netRating"), result);
    const std::vector<VQXMLTree> reviews = children(child(item, "EditorialReviews"), "EditorialReview");
    if (!reviews.empty())
        setText(childText(reviews.front(), "Content"), "mediaDescriptionHTML", result);

    const VQXMLTree attributes = child(item, "ItemAttributes");
    QString itemKind;
    if (attributes) {
        const QString group = childText(attributes, "ProductGroup");
        itemKind = mediaClassForProductGroupName(group, kind);
        if (itemKind.isEmpty() || itemKind == QLatin1String("LIUnknownMedia"))
            return std::nullopt;
        if (itemKind == QLatin1String("LIMovie")) {
            switch (LIMovie::physicalFormatForFormatString(group)) {
            case 7:
                set(Value(QStringLiteral("DVD")), QStringLiteral("format"), result);
                break;
            case 8:
                set(Value(QStringLiteral("VHS Tape")), QStringLiteral("format"), result);
                break;
            case 9:
                set(Value(QStringLiteral("Laser Disc")), QStringLiteral("format"), result);
                break;
            default:
                break;
            }
        }
        set(Value(itemKind), kFetcherMediaClass, result);
        setText(childText(attributes, "ISBN"), "asin", result);
        setText(childText(item, "ASIN"), "asin", result);
        setText(childText(attributes, "ASIN"), "asin", result);
        const Dictionary &roles = creatorRoleTable();
        for (const VQXMLTree &creator : children(attributes, "Creator")) {
            const QString role = VQXMLTree::unescapedAttributeString(creator.attributeValue(QStringLiteral("Role")));
            const QString key = roles.value(role).toString();
            if (!key.isEmpty())
                appendXMLValueString(text(creator), key, result);
        }
        const QString upc = childText(attributes, "UPC");
        if (!upc.isEmpty()) {
            // A code of no EAN form (a short UPC-E, a typing error of the shop) leaves no EAN.
            const QString ean = LIMedia::eanStringForUnknownNumericIdentifierString(upc);
            set(ean.isNull() ? Value() : Value(ean), QStringLiteral("ean"), result);
        }
        setText(childText(attributes, "EAN"), "ean", result);
        appendEvery(attributes, "Feature", "features", result);
        const std::pair<const char *, const char *> lengths[] = {{"Length", "boxLengthInInches"},
                                                                 {"Width", "boxWidthInInches"},
                                                                 {"Height", "boxHeightInInches"}};
        for (const auto &[element, key] : lengths) {
            const VQXMLTree e = child(attributes, element);
            const QString t = text(e);
            if (t.isEmpty())
                continue;
            const QString units = e.attributeValue(QStringLiteral("Units"));
            if (units.isNull()) {
                platform::log(QStringLiteral("%@ specified, but not Units!"), {Value(QString::fromLatin1(element))});
                continue;
            }
            if (std::optional<double> n = finiteNumber(t))
                set(Value(float(convertLengthToInches(*n, units))), QString::fromLatin1(key), result);
        }
        setText(childText(child(attributes, "ListPrice"), "FormattedPrice"), "price", result);
        appendEvery(attributes, "Author", "author", result);
        setText(childText(attributes, "Binding"), "format", result);
        setInteger(childText(attributes, "NumberOfItems"), "numberOfMedia", result);
        setInteger(childText(attributes, "NumberOfPages"), "pages", result);
        setDate(childText(attributes, "PublicationDate"), "publishDate", result);
        appendEvery(attributes, "Publisher", "publisher", result);
        appendEvery(attributes, "Artist", "artist", result);
        for (const VQXMLTree &format : children(attributes, "Format")) {
            const QString t = text(format);
            if (t.contains(QLatin1String("edition"), Qt::CaseInsensitive))
                continue;
            appendXMLValueString(
                t, itemKind == QLatin1String("LIMovie") ? QStringLiteral("features") : QStringLiteral("format"),
                result);
        }
        appendEvery(attributes, "Label", "publisher", result);
        setInteger(childText(attributes, "NumberOfDiscs"), "numberOfMedia", result);
        setDate(childText(attributes, "ReleaseDate"), "publishDate", result);
        appendEvery(attributes, "Actor", "stars", result);
        appendEvery(attributes, "AspectRatio", "features", result);
        QString rating = childText(attributes, "AudienceRating");
        const qsizetype paren = rating.indexOf(QLatin1Char('('));
        if (paren > 1)
            rating = rating.left(paren).trimmed();
        setText(rating, "movieRating", result);
        appendEvery(attributes, "Director", "director", result);
        appendEvery(attributes, "RunningTime", "minutes", result);
        appendEvery(attributes, "Studio", "publisher", result);
        setDate(childText(attributes, "TheatricalReleaseDate"), "theatricalDate", result);
        setText(childText(attributes, "ESRBAgeRating"), "gameRating", result);
        appendEvery(attributes, "Publisher", "publisher", result);
        appendEvery(attributes, "Platform", "platform", result);
    }

    // The first result for an ASIN wins, before any picture is fetched for the second.
    const QString asin = result.value(QStringLiteral("asin")).toString();
    if (!asin.isEmpty() && context.results) {
        for (const Dictionary &earlier : *context.results)
            if (earlier.value(QStringLiteral("asin")).toString() == asin)
                return std::nullopt;
    }

    if (context.downloadPicture) {
        const std::vector<VQXMLTree> sets = children(child(item, "ImageSets"), "ImageSet");
        const VQXMLTree imageSet = sets.empty() ? item : sets.front();
        const char *sizes[] = {"SmallImage", "MediumImage", "LargeImage"};
        const bool largestFirst = context.fetchType == LIFetchSpecification::Exact;
        for (int i = 0; i < 3; ++i) {
            const VQXMLTree image = child(imageSet, sizes[largestFirst ? 2 - i : i]);
            const QString url = childText(image, "URL");
            if (url.isEmpty())
                continue;
            const QUrl address(url, QUrl::StrictMode);
            const QString scheme = address.scheme().toLower();
            if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
                continue;
            const QByteArray picture = context.downloadPicture(address);
            if (isPicture(picture)) {
                set(Value(picture), QStringLiteral("plainCoverImageData"), result);
                break;
            }
        }
    }

    for (const VQXMLTree &node : children(child(item, "BrowseNodes"), "BrowseNode")) {
        const QString name = childText(node, "Name").trimmed();
        if (name.isEmpty() || isIgnoredGenre(name))
            continue;
        if (name.compare(QLatin1String("DTS"), Qt::CaseInsensitive) == 0)
            appendXMLValueString(name, QStringLiteral("features"), result);
        appendXMLValueString(name, QStringLiteral("genre"), result);
    }

    for (const VQXMLTree &disc : children(child(item, "Tracks"), "Disc"))
        for (const VQXMLTree &track : children(disc, "Track"))
            appendXMLValueString(text(track), QStringLiteral("trackList"), result, false);

    const VQXMLTree offers = child(item, "OfferSummary");
    const std::pair<const char *, const char *> offerKinds[] = {{"TotalCollectible", "LowestCollectiblePrice"},
                                                                {"TotalUsed", "LowestUsedPrice"},
                                                                {"TotalRefurbished", "LowestRefurbishedPrice"}};
    for (const auto &[total, lowest] : offerKinds)
        if (intValue(childText(offers, total)) != 0)
            setText(childText(child(offers, lowest), "FormattedPrice"), "currentValue", result);

    if (attributes) {
        const QString fullTitle = childText(attributes, "Title");
        if (!fullTitle.isEmpty()) {
            set(Value(fullTitle), QStringLiteral("fullTitle"), result);
            QString title, series, edition, aspect;
            Value number;
            LIAmazonMediaXMLServer::_getTitleString(&title, &series, &number, &edition, &aspect, fullTitle);
            setText(title, "title", result);
            setText(series, "series", result);
            if (!number.isNil())
                set(number, QStringLiteral("numberInSeries"), result);
            appendXMLValueString(edition, QStringLiteral("edition"), result);
            appendXMLValueString(aspect, QStringLiteral("features"), result);
        }
    }
    return result;
}

}  // namespace liws
