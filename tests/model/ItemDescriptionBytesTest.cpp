// A description read from an item element keeps the bytes the element text decodes to, whether
// it is taken straight from the file's UTF-8 or decoded through UTF-16.

#include "model/LIBook.h"
#include "model/LIMediaXML.h"
#include "model/VQXMLTree.h"
#include "platform/text/StyledText.h"

#include <gtest/gtest.h>

TEST(ItemDescriptionBytes, EveryFormOfTheTextGivesTheBytesItDecodesTo)
{
    LIMedia::initializeAllKinds();
    const QByteArray texts[] = {
        "{\\rtf1 plain}",
        "raw \xc3\xa9 and \xe2\x82\xac",
        "&#x00e9;&#x20ac;&#x000a;&#x003b;&#x0000;end",
        "&amp;&lt;&gt;&quot;&apos;",
        "pair &#xd83d;&#xde00; lone &#xd83d; end",
        "stray & and &unknown; and &#233; and &#x00E9; and &#x00e9a;",
        "short &#x0e9; and &#xe9;",
        "bad \xff byte",
        "before<![CDATA[ inside & ]]>after",
        "one<!-- note -->two",
    };
    for (const QByteArray &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray xml = "<book><description>" + text + "</description></book>";
        const VQXMLTree document = VQXMLTree::initWithData(xml);
        const VQXMLTree element = document.firstChildTagWithName(QStringLiteral("book"), VQXMLNodeTypeElement);
        const VQXMLTree description =
            element.firstChildTagWithName(QStringLiteral("description"), VQXMLNodeTypeElement);
        const QByteArray expected = description.unescapedContainedText().toUtf8();

        LIBook book;
        LIMediaXML::loadFromXMLTree(book, element, true);
        const platform::Value value = book.valueForKey(QStringLiteral("mediaDescription"));
        ASSERT_TRUE(value.isStyledText());
        EXPECT_EQ(value.styledText()->toRtf(), expected);
    }
}
