// Fuzz entry point for the web-service answers: any bytes, gzip or not, are inflated within the
// cap, parsed and mapped product by product (and read as a seller page), giving result
// dictionaries or nothing, never a crash, a hang or unbounded memory. No picture is fetched.

#include "tests/fuzz/FuzzSupport.h"
#include "lookup/LIAmazonMediaXMLServer_p.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Log.h"

#include <cstddef>
#include <cstdint>

using vlfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vlfuzz::silenceLogs();
    QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    // The same bytes as a seller's product page.
    check(liws::asinFromSellerPage(body).size() < qsizetype(size) || size == 0);
    if (liws::isGzip(body)) {
        if (std::optional<QByteArray> inflated = liws::inflateGzip(body)) {
            check(inflated->size() <= liws::kMaxInflatedAnswerBytes);
            body = std::move(*inflated);
        }
    }
    VQXMLTree tree;
    try {
        tree = VQXMLTree::initWithData(body);
    } catch (const platform::Exception &) {
        return 0;
    }
    std::vector<platform::Dictionary> results;
    liws::ResultASINs asins;
    for (const char *responseName : {"ItemSearchResponse", "ItemLookupResponse", "SimilarityLookupResponse"}) {
        const VQXMLTree response = tree.firstChildTagWithName(QString::fromLatin1(responseName), VQXMLNodeTypeElement);
        const VQXMLTree items =
            response ? response.firstChildTagWithName(QStringLiteral("Items"), VQXMLNodeTypeElement) : VQXMLTree();
        if (!items)
            continue;
        liws::intValue(
            items.firstChildTagWithName(QStringLiteral("TotalPages"), VQXMLNodeTypeElement).unescapedContainedText());
        unsigned n = 0;
        for (const VQXMLTree &item : items.allChildrenWithTagName(QStringLiteral("Item"))) {
            if (item.typeCode() != VQXMLNodeTypeElement)
                continue;
            liws::MappingContext context;
            context.countryCode = QStringLiteral("us");
            context.numberOfResults = ++n;
            context.results = &results;
            context.resultASINs = &asins;
            if (std::optional<platform::Dictionary> r = liws::mapItem(item, QStringLiteral("LIBook"), context)) {
                const platform::Value kind = r->value(QStringLiteral("LIMediaDataFetcherMediaClass"));
                check(kind.isNil() || kind.isString());
                results.push_back(std::move(*r));
            }
        }
    }
    return 0;
}
