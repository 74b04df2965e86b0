// The library file's direct writer and the general XML builder write an item's element to the
// same bytes, including descriptions whose bytes are not valid UTF-8 or hold a byte-order mark.

#include "ItemFakes.h"
#include "ItemSamples.h"

#include "model/LIBook.h"
#include "model/LILibraryFile.h"
#include "model/LIMediaXML.h"
#include "model/XMLTreeBuilder.h"

#include <gtest/gtest.h>

namespace {

QByteArray element(const QByteArray &document, const QByteArray &name)
{
    const qsizetype start = document.indexOf("<" + name + " ");
    const QByteArray close = "</" + name + ">";
    const qsizetype end = document.indexOf(close, start);
    if (start < 0 || end < 0)
        return {};
    return document.mid(start, end + close.size() - start);
}

}  // namespace

TEST(LibraryFileWriter, WritesItemsAsTheBuilderDoes)
{
    LIMedia::initializeAllKinds();
    const QByteArray descriptions[] = {
        QByteArray("{\\rtf1\\ansi plain}"),
        QByteArray("{\\rtf1\\ansi caf\xc3\xa9 and a stray \xff byte}"),
        QByteArray("{\\rtf1\\ansi mid\xef\xbb\xbf"
                   "bom and \xe2\x82 cut}"),
        QByteArray("\xef\xbb\xbf{\\rtf1\\ansi leading bom}"),
    };
    for (const QByteArray &rtf : descriptions) {
        auto item = std::make_shared<LIBook>();
        fillEveryKey(*item, QStringLiteral("writer"));
        item->takeStoredValueForKey(
            platform::Value(std::make_shared<const platform::StyledText>(platform::StyledText::fromRtf(rtf))),
            QStringLiteral("mediaDescription"));
        auto result = std::make_shared<LIBook>();
        fillEveryKey(*result, QStringLiteral("result"));
        result->setParentMedium(item.get());
        item->takeStoredValueForKey(platform::Value(platform::ValueArray{platform::Value(result)}),
                                    QStringLiteral("downloadedMedia"));

        XMLTreeBuilder builder(QStringLiteral("items"));
        LIMediaXML::writeXMLTreeWithBuilder(*item, builder, LIMediaXMLReasonLibraryFile);
        const QByteArray viaBuilder = element(builder.xmlData(), "book");
        const QByteArray viaFile = element(LILibraryFile::xmlData(platform::Uuid::create(), {item}, {}, {}), "book");
        ASSERT_FALSE(viaBuilder.isEmpty());
        EXPECT_EQ(viaFile, viaBuilder) << rtf.toStdString();
        EXPECT_TRUE(isPlainAscii(viaFile));
    }
}
