/*
 * Exercises the XML writer and reader, each alone and both together. XMLTreeBuilder adds elements
 * at a moving insertion point and turns the tree into bytes, while VQXMLTree parses bytes or wraps
 * a builder's node to give names, text and attributes back. The builder writes text and attribute
 * values as it gets them, so callers pass them through escapedString first, and the reader's
 * unescaped calls undo that. Tests of entities also look at the captured log, and the file tests
 * write below the home folder.
 */
#include "model/VQXMLTree.h"
#include "model/XMLTreeBuilder.h"

#include "platform/foundation/Exception.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <thread>

namespace {

QString u16(const char16_t *text)
{
    // Reads up to the first zero unit, which is why hardText gets its U+0000 appended as a QChar.
    return QString::fromUtf16(text);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a test that relies on the content must check
    // for that itself.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isPlainAscii(const QByteArray &bytes)
{
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as less than 0x80.
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

VQXMLTree parse(const char *xml)
{
    // The bytes end at the first zero, so this suits only plain C strings. Malformed XML throws.
    return VQXMLTree::initWithData(QByteArray(xml));
}

// The text of the root element of a one-element document.
QString rootText(const char *xml)
{
    // The root must be named "r". The answer is null when that element has no text of its own.
    return parse(xml).firstChildTagWithName(QStringLiteral("r")).unescapedContainedText();
}

// Every hard character at once: the five named ones, the semicolon, white space and controls,
// U+007F, a Latin letter and a character beyond the basic plane.
const QString hardText = u16(u"a&b;c<d>e'f\"g\nh\ti\x7fj\u00e9k\U0001F600l") + QChar(0) + QChar(1) + u16(u"\r");

}  // namespace

TEST(XMLEscaping, ExamplesAndEscapeSet)
{
    struct Case {
        QString text;
        const char *escaped;
    };
    // Each UTF-16 unit that needs escaping becomes a reference with four hex digits. U+1F600
    // therefore takes two: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits 0x3D give d83d and
    // lower ten bits 0x200 give de00. The semicolon is escaped too, while U+007F stays as it is.
    const Case cases[] = {
        {u16(u"Caf\u00e9;"), "Caf&#x00e9;&#x003b;"},
        {u16(u"\"&'<>"), "&quot;&amp;&apos;&lt;&gt;"},
        {u16(u"a\nb\tc"), "a&#x000a;b&#x0009;c"},
        {u16(u"keep \x7f ~ !#$%()*+,-./:=?@[]^_`{|}"), "keep \x7f ~ !#$%()*+,-./:=?@[]^_`{|}"},
        {u16(u"\U0001F600"), "&#xd83d;&#xde00;"},
        {QString(QChar(0)) + QChar(0x1f) + QChar(0xffff), "&#x0000;&#x001f;&#xffff;"},
        {u16(u"\u20ac\u00c9"), "&#x20ac;&#x00c9;"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(XMLTreeBuilder::escapedString(c.text), QString::fromLatin1(c.escaped)) << c.escaped;

    // Text without special characters is answered itself, not a copy.
    const QString plain = QStringLiteral("Plain title 42");
    // QString shares its buffer between copies, so equal addresses prove that no new text was
    // built.
    EXPECT_EQ(XMLTreeBuilder::escapedString(plain).constData(), plain.constData());
    const QString empty = QStringLiteral("");
    EXPECT_TRUE(XMLTreeBuilder::escapedString(empty).isEmpty());
    // An empty text must not turn into a null one, which QString keeps apart from it.
    EXPECT_FALSE(XMLTreeBuilder::escapedString(empty).isNull());
}

TEST(XMLWriter, LayoutOrderAndEmptyElements)
{
    XMLTreeBuilder builder(QStringLiteral("library"), {{QStringLiteral("version"), QStringLiteral("1")}});
    // Kept so that text can be added to the root later, whatever the insertion point is by then.
    const VQXMLTreeRef root = builder.insertionPoint();
    // The attributes are given as b, c, A, a and written as A, a, b, c. The last argument true
    // makes an element without content, so the insertion point does not move into it.
    builder.addElementNamed(QStringLiteral("book"),
                            {{QStringLiteral("b"), QStringLiteral("2")},
                             {QStringLiteral("c"), QStringLiteral("3")},
                             {QStringLiteral("A"), QStringLiteral("1")},
                             {QStringLiteral("a"), QStringLiteral("0")}},
                            true);
    // With false the element stays open and becomes the insertion point until
    // closeLastOpenElement() is called.
    const VQXMLTreeRef shelves = builder.addElementNamed(QStringLiteral("shelves"), {}, false);
    builder.addElementNamed(QStringLiteral("shelf"), {{QStringLiteral("name"), QStringLiteral("x&amp;y")}}, true);
    builder.closeLastOpenElement();  // back to the root
    const VQXMLTreeRef notes = builder.addElementNamed(QStringLiteral("notes"), {}, false);
    builder.addText(XMLTreeBuilder::escapedString(QStringLiteral("1;2")), notes);
    builder.closeLastOpenElement();
    builder.addElementNamedToTree(QStringLiteral("later"), {}, true, shelves);  // empty: insertion point stays
    builder.addElementNamed(QStringLiteral("open"), {}, false);                 // so this lands in the root
    // Lands inside the element "open", which is still the insertion point.
    builder.addReturn();
    builder.closeLastOpenElement();
    builder.addWhitespaceToTree(QStringLiteral("  "), root);
    builder.addReturn();

    // A line feed is written before each element and none after it. That is why <later/> touches
    // </shelves>, while the breaks before </open> and </library> come from the two addReturn()
    // calls.
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                "<library version=\"1\">\n"
                                "<book A=\"1\" a=\"0\" b=\"2\" c=\"3\"/>\n"
                                "<shelves>\n"
                                "<shelf name=\"x&amp;y\"/>\n"
                                "<later/></shelves>\n"
                                "<notes>1&#x003b;2</notes>\n"
                                "<open>\n"
                                "</open>  \n"
                                "</library>";
    EXPECT_EQ(builder.xmlData(), expected);

    // The written element of the builder's tree can be read at once, and the wrapper keeps the
    // tree alive after the builder is gone.
    VQXMLTree notesTree(notes);
    EXPECT_EQ(notesTree.unescapedContainedText(), QStringLiteral("1;2"));
    XMLTreeBuilder other(QStringLiteral("x"));
    // The node belongs to the first builder, so the second one refuses it with an exception.
    EXPECT_THROW(other.addText(QStringLiteral("t"), shelves), platform::Exception);  // not its tree

    VQXMLTree survivor;
    {
        XMLTreeBuilder temporary(QStringLiteral("t"));
        const VQXMLTreeRef element = temporary.addElementNamed(QStringLiteral("e"), {}, false);
        temporary.addText(QStringLiteral("caf&#x00e9;"), element);
        // The builder ends with this block, so from here on only the wrapper holds the tree.
        survivor = VQXMLTree(element);
    }
    EXPECT_EQ(survivor.unescapedContainedText(), u16(u"caf\u00e9"));
}

TEST(XMLWriter, HardTextRoundTripsThroughAnAsciiFile)
{
    const QString attributeName = QStringLiteral("value");
    // The last value is literal text, not a reference. It is written as &amp;amp&#x003b; and must
    // come back with its "&amp;" intact.
    const QStringList values = {hardText,
                                QStringLiteral(";"),
                                u16(u"\U0001F600"),
                                QString(QChar(1)),
                                QStringLiteral("\"quoted\"\n'and' more"),
                                QStringLiteral("&amp; stays text")};

    XMLTreeBuilder builder(QStringLiteral("root"));
    for (const QString &value : values) {
        // The same value goes into an attribute and into the text, since the reader decodes the
        // two by different rules.
        const VQXMLTreeRef element = builder.addElementNamed(
            QStringLiteral("item"), {{attributeName, XMLTreeBuilder::escapedString(value)}}, false);
        builder.addText(XMLTreeBuilder::escapedString(value), element);
        builder.closeLastOpenElement();
    }
    const QString path = QDir::homePath() + QStringLiteral("/round.xml");
    ASSERT_TRUE(builder.writeToPath(path));
    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(isPlainAscii(bytes));
    // A raw tab or line feed in an attribute would be turned into a space by an XML parser. Both
    // have to be written as references to survive the round trip.
    EXPECT_FALSE(bytes.contains('\t'));
    // The six items and the root make seven line feeds.
    EXPECT_EQ(bytes.count('\n'), values.size() + 1);  // only the line feeds before elements

    const VQXMLTree root = VQXMLTree::initWithData(bytes).firstChildTagWithName(QStringLiteral("root"));
    const std::vector<VQXMLTree> items = root.allChildrenWithTagName(QStringLiteral("item"));
    ASSERT_EQ(items.size(), size_t(values.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].unescapedContainedText(), values[int(i)]) << i;
        const std::optional<platform::Dictionary> raw = items[i].attributes();
        ASSERT_TRUE(raw.has_value());
        // attributes() gives the value still escaped, exactly as it was written; decoding is a
        // separate step.
        EXPECT_EQ(raw->value(attributeName).toString(), XMLTreeBuilder::escapedString(values[int(i)]));
        EXPECT_EQ(VQXMLTree::unescapedAttributeString(raw->value(attributeName).toString()), values[int(i)]) << i;
        EXPECT_EQ(items[i].unescapedAttributes()->value(attributeName).toString(), values[int(i)]);
    }
    // A logged message would mean that the reader met a reference it does not know.
    EXPECT_TRUE(vltest::capturedLog().isEmpty());
}

TEST(XMLReader, ElementTextRule)
{
    struct Case {
        const char *xml;
        // Null stands for a null result, not for an empty text.
        const char *text;
        const char *logged;
    };
    // Up to six hex digits are accepted, so x01F600 works and x0000041 with seven does not.
    // Decimal 1114112 is 0x110000, one past the last Unicode character. 55357 and 56832 are the
    // halves d83d and de00: next to each other they join into one character, alone they are
    // dropped and logged. Text in comments, CDATA sections and child elements is not part of the
    // result.
    const Case cases[] = {
        // Every well-formed character reference gives its character (regression, issue 10).
        {"<r>&#x00e9;&amp;&#233;</r>", "\xc3\xa9&\xc3\xa9", nullptr},
        {"<r>Heiligt&#252;mer</r>", "Heiligt\xc3\xbcmer", nullptr},
        {"<r>&#xE9;&#x1F600;&#128512;&#x01F600;</r>", "\xc3\xa9\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80",
         nullptr},
        {"<r>a&#x41;b&#x00041;c&#065;</r>", "aAbAcA", nullptr},
        {"<r>&#x12;</r>", "\x12", nullptr},
        {"<r>&#55357;&#56832;|&#xd83d;&#56832;|&#xD83D;&#xDE00;</r>",
         "\xf0\x9f\x98\x80|\xf0\x9f\x98\x80|\xf0\x9f\x98\x80", nullptr},
        // Malformed: too many digits, beyond Unicode, an unpaired surrogate.
        {"<r>a&#x0000041;b</r>", "ab", "unknown entity #x0000041"},
        {"<r>a&#1114112;b</r>", "ab", "unknown entity #1114112"},
        {"<r>a&#x110000;b</r>", "ab", "unknown entity #x110000"},
        {"<r>a&#99999999999999999999;b</r>", "ab", "unknown entity #99999999999999999999"},
        {"<r>a&#55357;b</r>", "ab", "unknown entity #55357"},
        {"<r>a&#56832;b</r>", "ab", "unknown entity #56832"},
        {"<r>&#x00C9;&lt;&gt;&quot;&apos;</r>", "\xc3\x89<>\"'", nullptr},
        {"<r>x&nbsp;y</r>", "xy", "unknown entity nbsp"},
        {"<r>a & b &; &#; &#xg; c</r>", "a & b &; &#; &#xg; c", nullptr},  // no reference: literal
        {"<r>one<!--c--><![CDATA[cd]]><i>el</i>two</r>", "onetwo", nullptr},
        {"<r><i/></r>", nullptr, nullptr},
        {"<r/>", nullptr, nullptr},
        {"<r>&#x0000;</r>", "\0", nullptr},
        {"<r>&#xd83d;&#xde00;</r>", "\xf0\x9f\x98\x80", nullptr},
    };
    for (const Case &c : cases) {
        // Cleared for each row, so the message count below belongs to this row alone.
        vltest::clearCapturedLog();
        const QString text = rootText(c.xml);
        if (!c.text) {
            EXPECT_TRUE(text.isNull()) << c.xml;
        } else {
            // A C string cannot show the U+0000 case, because its text ends at once. An empty
            // expected text therefore stands for one zero character.
            const QString expected = c.text[0] ? QString::fromUtf8(c.text) : QString(QChar(0));
            EXPECT_EQ(text, expected) << c.xml;
        }
        const QStringList log = vltest::capturedLog();
        if (c.logged) {
            // A malformed reference is reported exactly once.
            ASSERT_EQ(log.size(), 1) << c.xml;
            EXPECT_TRUE(log.first().contains(QString::fromLatin1(c.logged))) << log.first().toStdString();
        } else {
            EXPECT_TRUE(log.isEmpty()) << c.xml;
        }
    }
    // The writer's four-digit form gives its UTF-16 unit, a lone surrogate included.
    EXPECT_EQ(rootText("<r>&#xde00;&#xd83d;</r>"), QString(QChar(0xde00)) + QChar(0xd83d));
}

TEST(XMLReader, AttributeUnescapingIsStandard)
{
    struct Case {
        const char *raw;
        QString value;
    };
    // An unknown or out-of-range reference is kept as written here, while in element text it is
    // dropped and logged. A caller can thus still see &foo; in an attribute.
    const Case cases[] = {
        {"caf&#233;", u16(u"caf\u00e9")},
        {"caf&#xE9;&#x00e9;", u16(u"caf\u00e9\u00e9")},
        {"&#x1F600;", u16(u"\U0001F600")},
        {"&#128512;", u16(u"\U0001F600")},
        {"&#xd83d;&#xde00;", u16(u"\U0001F600")},
        {"&lt;&gt;&amp;&quot;&apos;", u16(u"<>&\"'")},
        {"a & b", QStringLiteral("a & b")},
        {"&amp;amp;", QStringLiteral("&amp;")},  // decoded once
        {"&foo;", QStringLiteral("&foo;")},      // unknown names stay as written
        {"&#x110000;", QStringLiteral("&#x110000;")},
        {"&#99999999999999999999;", QStringLiteral("&#99999999999999999999;")},
        {"&#x0;&#1;", QString(QChar(0)) + QChar(1)},
        {"plain", QStringLiteral("plain")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VQXMLTree::unescapedAttributeString(QString::fromLatin1(c.raw)), c.value) << c.raw;

    // Attributes as parsed keep their references; literal white space is normalised as XML does.
    const VQXMLTree r = parse("<r a=\"x&amp;y\" b='1\n2'/>").firstChildTagWithName(QStringLiteral("r"));
    EXPECT_EQ(r.attributes()->value(QStringLiteral("a")).toString(), QStringLiteral("x&amp;y"));
    // The line feed was typed directly into the attribute, so it reads as a space; written as a
    // reference it would have stayed.
    EXPECT_EQ(r.attributeValue(QStringLiteral("b")), QStringLiteral("1 2"));
    // A missing attribute answers null.
    EXPECT_TRUE(r.attributeValue(QStringLiteral("c")).isNull());
}

// Every attribute of an element of very many, in order; a repeated name keeps its first place and
// takes its last value, as setting them one by one would.
TEST(XMLReader, ManyAttributesKeepTheirOrder)
{
    QByteArray xml = "<r dup=\"first\"";
    // Each value ends in a reference, so decoding runs for all of these attributes. With this
    // many, work that grows with the square of their number would make the test noticeably slow.
    for (int i = 0; i < 20000; ++i)
        xml += " a" + QByteArray::number(i) + "=\"v" + QByteArray::number(i) + "&amp;\"";
    xml += " dup=\"last\"/>";
    const std::optional<platform::Dictionary> attributes =
        parse(xml).firstChildTagWithName(QStringLiteral("r")).unescapedAttributes();
    ASSERT_TRUE(attributes);
    // The 20000 numbered names and "dup", which is counted once.
    ASSERT_EQ(attributes->count(), 20001);
    EXPECT_EQ(attributes->entries().front().first, QStringLiteral("dup"));
    EXPECT_EQ(attributes->value(QStringLiteral("dup")).toString(), QStringLiteral("last"));
    // "dup" holds index 0, so a12345 sits one place further on, at 12346.
    EXPECT_EQ(attributes->entries()[12346].first, QStringLiteral("a12345"));
    EXPECT_EQ(attributes->entries()[12346].second.toString(), QStringLiteral("v12345&"));
}

TEST(XMLReader, NavigationAndNodeKinds)
{
    const VQXMLTree document =
        parse("<?xml version=\"1.0\"?>\n<!-- top -->\n<list n=\"1\">\n  <item id=\"a\">A</item>\n  <other/>\n"
              "  <item id=\"b\"/>item<?pi data?></list>");
    ASSERT_FALSE(document.isNull());
    EXPECT_EQ(document.typeCode(), VQXMLNodeTypeDocument);
    EXPECT_TRUE(document.name().isNull());
    // The document node has no attribute list at all, which differs from an element with an empty
    // one.
    EXPECT_FALSE(document.attributes().has_value());

    const VQXMLTree list = document.firstChildTagWithName(QStringLiteral("list"));
    ASSERT_FALSE(list.isNull());
    EXPECT_EQ(list.name(), QStringLiteral("list"));
    // Only text directly inside the list counts, so the "A" of the first item is not included.
    EXPECT_EQ(list.unescapedContainedText(), QStringLiteral("item"));

    // No whitespace nodes in a parsed tree: item, other, item, the text "item", the instruction.
    const std::vector<VQXMLTree> children = list.allChildren();
    ASSERT_EQ(children.size(), 5u);
    EXPECT_EQ(children[3].typeCode(), VQXMLNodeTypeText);
    EXPECT_EQ(children[4].typeCode(), VQXMLNodeTypeProcessingInstruction);
    EXPECT_TRUE(children[3].name().isNull());
    EXPECT_TRUE(children[3].unescapedContainedText().isNull());  // a node without children

    // Matched by node string, so the text "item" is found too unless the kind is given.
    EXPECT_EQ(list.allChildrenWithTagName(QStringLiteral("item")).size(), 3u);
    EXPECT_TRUE(list.allChildrenWithTagName(QStringLiteral("missing")).empty());
    // A failed lookup gives a null tree, not an exception.
    EXPECT_TRUE(list.firstChildTagWithName(QStringLiteral("missing")).isNull());
    const VQXMLTree text = list.firstChildTagWithName(QStringLiteral("item"), VQXMLNodeTypeText);
    EXPECT_EQ(text.typeCode(), VQXMLNodeTypeText);
    const VQXMLTree first = list.firstChildTagWithName(QStringLiteral("item"), VQXMLNodeTypeElement);
    EXPECT_EQ(first.attributeValue(QStringLiteral("id")), QStringLiteral("a"));

    // A child wrapper keeps the parsed document alive on its own, and rewraps through its ref.
    VQXMLTree kept;
    {
        const VQXMLTree temporary = parse("<a><b>kept</b></a>");
        // The temporary wrappers are gone after this block, so the check below depends on what
        // "kept" holds by itself.
        kept = temporary.firstChildTagWithName(QStringLiteral("a")).firstChildTagWithName(QStringLiteral("b"));
    }
    EXPECT_EQ(VQXMLTree(kept.xmlTreeRef()).unescapedContainedText(), QStringLiteral("kept"));
    EXPECT_TRUE(VQXMLTree(VQXMLTreeRef{}).isNull());
    // Asking a null tree for children is allowed and gives an empty list.
    EXPECT_TRUE(VQXMLTree().allChildren().empty());
}

TEST(XMLReader, ParsingErrorsCarryTheirSnippet)
{
    // Empty data means no tree and no error, whereas the three blanks in the last loop of this
    // test do throw.
    EXPECT_TRUE(VQXMLTree::initWithData(QByteArray()).isNull());
    EXPECT_NO_THROW(VQXMLTree::initWithData(QByteArray()));

    // A truncated document: the snippet runs from 75 bytes before the error to the end of the data.
    QByteArray data = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<library version=\"1\">\n";
    for (int i = 0; i < 5; ++i)
        data += "<book uuid=\"" + QByteArray::number(i) + "\" title=\"Caf&#x00e9;\"/>\n";
    data += "<book title=\"cut";
    try {
        VQXMLTree::initWithData(data);
        // Reached only when nothing was thrown.
        FAIL() << "no exception";
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.name(), QStringLiteral("Parsing Error"));
        const QString reason = e.reason();
        EXPECT_TRUE(reason.startsWith(QStringLiteral("[12] Error parsing element attribute on line 8, location ")))
            << reason.toStdString();
        // The number stands between the word "location " with its 9 characters and the blank line
        // that opens the snippet.
        const qsizetype at = reason.indexOf(QStringLiteral("location ")) + 9;
        const qsizetype cut = reason.indexOf(QStringLiteral("\n\n"));
        ASSERT_GT(cut, at);
        const qsizetype location = reason.mid(at, cut - at).toLongLong();
        EXPECT_GT(location, data.lastIndexOf('\n'));
        EXPECT_GT(location - 75 + 100, data.size());  // so the snippet is clipped at the end
        // Takes the bytes up to the end of the data, since mid() without a length does not stop
        // earlier.
        EXPECT_EQ(reason.mid(cut + 2), QString::fromUtf8(data.mid(location - 75)));
        EXPECT_TRUE(reason.endsWith(QStringLiteral("<book title=\"cut")));
    }

    // An error early in the data: the snippet starts at the beginning, at most 100 bytes long.
    const QByteArray early = "<a></b>" + QByteArray(200, 'x');
    try {
        VQXMLTree::initWithData(early);
        FAIL() << "no exception";
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.name(), QStringLiteral("Parsing Error"));
        const qsizetype cut = e.reason().indexOf(QStringLiteral("\n\n"));
        ASSERT_GE(cut, 0);
        EXPECT_EQ(e.reason().mid(cut + 2), QString::fromLatin1(early.left(100)));
        EXPECT_TRUE(e.reason().contains(QStringLiteral(" on line 1, location "))) << e.reason().toStdString();
    }

    for (const char *broken : {"<a>", "   ", "<a b=\"1></a>", "<a><b></a>", "not xml"})
        EXPECT_THROW(VQXMLTree::initWithData(QByteArray(broken)), platform::Exception) << broken;
}

TEST(XMLReader, DoctypeEntitiesAreNeverExpanded)
{
    const QString secretPath = QDir::homePath() + QStringLiteral("/secret.txt");
    {
        // The inner block closes the file, so its text is on disk before the parser sees the path.
        QFile secret(secretPath);
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("SECRET");
    }
    // Three kinds of entity are declared: a plain one, one made of eight references to the first,
    // and one that points to the file above.
    const QByteArray xml = "<?xml version=\"1.0\"?>\n"
                           "<!DOCTYPE r [\n"
                           "  <!ENTITY inner \"EXPANDED\">\n"
                           "  <!ENTITY lol \"&inner;&inner;&inner;&inner;&inner;&inner;&inner;&inner;\">\n"
                           "  <!ENTITY ext SYSTEM \"file://" +
        secretPath.toUtf8() +
        "\">\n"
        "]>\n"
        "<r a=\"&inner;&ext;\">x&inner;&lol;&ext;y</r>";
    const VQXMLTree document = VQXMLTree::initWithData(xml);
    const VQXMLTree r = document.firstChildTagWithName(QStringLiteral("r"), VQXMLNodeTypeElement);
    ASSERT_FALSE(r.isNull());
    // All three references vanish from the text. Had one been expanded, EXPANDED or SECRET would
    // stand between x and y.
    EXPECT_EQ(r.unescapedContainedText(), QStringLiteral("xy"));
    // One message for each of inner, lol and ext.
    EXPECT_EQ(vltest::capturedLog().size(), 3);
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("unknown entity ext")));
    EXPECT_EQ(r.unescapedAttributes()->value(QStringLiteral("a")).toString(), QStringLiteral("&inner;&ext;"));
    // The document type is still kept in the tree as a node of its own next to the root.
    const std::vector<VQXMLTree> top = document.allChildren();
    EXPECT_TRUE(std::any_of(top.begin(), top.end(),
                            [](const VQXMLTree &t) { return t.typeCode() == VQXMLNodeTypeDocumentType; }));
}

TEST(XMLWriter, FailedWriteLeavesTheOldFile)
{
    const QString folder = QDir::homePath() + QStringLiteral("/lib");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Library.xml");
    XMLTreeBuilder small(QStringLiteral("old"));
    ASSERT_TRUE(small.writeToPath(path));
    const QByteArray old = readAll(path);
    ASSERT_FALSE(old.isEmpty());

    // The 2000 elements take at least 17 bytes each, about 34000 in all, far beyond the limit of
    // 4096 set below.
    XMLTreeBuilder large(QStringLiteral("library"));
    for (int i = 0; i < 2000; ++i)
        large.addElementNamed(QStringLiteral("book"), {{QStringLiteral("uuid"), QString::number(i)}}, true);

    // A file-size limit makes the write fail part way, even for a privileged user.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. When it is ignored, the write returns an error that
    // writeToPath can report.
    auto *previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered; the hard one stays, so the old value can be restored without
    // special rights.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = large.writeToPath(path);
    // The limit holds for the whole process, so it is lifted before the checks, which may write
    // output themselves.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(path), old);
    // Hidden files are listed too, so a temporary file left behind by the failed write would show
    // up.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Library.xml")});

    // A missing folder is reported as a failure and not created.
    EXPECT_FALSE(small.writeToPath(folder + QStringLiteral("/missing/x.xml")));
    // The same builder writes in full now, so the failed attempt did not harm its tree.
    ASSERT_TRUE(large.writeToPath(path));
    EXPECT_EQ(readAll(path), large.xmlData());
}

TEST(XMLReader, ParsesOnSeveralThreadsAtOnce)
{
    XMLTreeBuilder builder(QStringLiteral("r"));
    for (int i = 0; i < 200; ++i) {
        const VQXMLTreeRef e = builder.addElementNamed(QStringLiteral("i"), {}, false);
        builder.addText(XMLTreeBuilder::escapedString(hardText), e);
        builder.closeLastOpenElement();
    }
    const QByteArray data = builder.xmlData();
    std::vector<std::thread> threads;
    // One counter for each thread, all made before the threads start. Each thread touches only its
    // own slot, so no lock is needed.
    std::vector<int> matches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while threads run.
        // The data and the counters are captured by reference and outlive the threads, which are
        // joined below.
        threads.emplace_back([&data, &matches, t] {
            for (int round = 0; round < 5; ++round) {
                const VQXMLTree root = VQXMLTree::initWithData(data).firstChildTagWithName(QStringLiteral("r"));
                for (const VQXMLTree &item : root.allChildren())
                    matches[size_t(t)] += item.unescapedContainedText() == hardText ? 1 : 0;
            }
        });
    }
    // The counters may be read only after all threads have ended, and a std::thread destroyed
    // without a join would end the program.
    for (std::thread &thread : threads)
        thread.join();
    // 5 rounds of 200 elements each give 1000 matches for a thread.
    for (int count : matches)
        EXPECT_EQ(count, 1000);
}
