/*
 * Reads and writes property lists in XML and reads the binary form, checking values, key order,
 * error messages and limits. XML inputs are written out as text, while binary ones are put
 * together by BinaryPlist, whose fields can be set to wrong values to damage one spot at a time.
 * Parsing reports failure in a PropertyListResult; writeXmlPropertyList and readPropertyList throw
 * instead. Most damaged inputs go through expectError, which looks for a part of the message, so
 * that each is refused for the expected reason.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

using platform::Dictionary;
using platform::parsePropertyList;
using platform::PropertyListFormat;
using platform::Value;
using platform::ValueArray;

namespace {

// Builds binary property lists object by object, with the trailer's fields open to damage.
struct BinaryPlist {
    // Encoded bytes of each object; the index in this list is the number by which containers refer
    // to it.
    std::vector<QByteArray> objects;
    // Used by array() and dict() when they encode, so set it before calling them. Changing it
    // later alters just the trailer, and containers made earlier must be encoded again.
    unsigned refSize = 1;
    // Matters only in build(), so unlike refSize it can be changed after objects were added.
    unsigned offsetSize = 1;
    uint64_t top = 0;
    // While this and tableOffset are unset, build() writes the true values; a set value goes into
    // the trailer as it is and changes nothing else.
    std::optional<uint64_t> objectCount;
    std::optional<uint64_t> tableOffset;
    // Offsets to write instead of the real ones, by object index.
    std::map<size_t, uint64_t> offsetOverrides;

    static QByteArray bigEndian(uint64_t v, unsigned size)
    {
        QByteArray out;
        // Highest byte first: 0xBEEF in two bytes gives BE EF. Sizes above 8 get leading zeros,
        // because shifting a 64-bit value by 64 or more is undefined.
        for (int i = int(size) - 1; i >= 0; --i)
            out += i >= 8 ? '\0' : char((v >> (8 * i)) & 0xFF);
        return out;
    }

    size_t add(const QByteArray &encoded)
    {
        objects.push_back(encoded);
        return objects.size() - 1;
    }

    // Lays out an 8-byte header, the objects, the offset table and a 32-byte trailer: six zero
    // bytes, the two sizes, then object count, top object and table position in 8 bytes each.
    QByteArray build() const
    {
        QByteArray out("bplist00");
        std::vector<uint64_t> offsets;
        for (const QByteArray &o : objects) {
            // Offsets count from the start of the file, header included, so the first object is at
            // 8.
            offsets.push_back(uint64_t(out.size()));
            out += o;
        }
        uint64_t table = uint64_t(out.size());
        for (size_t i = 0; i < offsets.size(); ++i) {
            // An override changes only the table entry; the object itself stays in its real place.
            auto it = offsetOverrides.find(i);
            out += bigEndian(it != offsetOverrides.end() ? it->second : offsets[i], offsetSize);
        }
        out += QByteArray(6, '\0');
        out += char(offsetSize);
        out += char(refSize);
        out += bigEndian(objectCount.value_or(objects.size()), 8);
        out += bigEndian(top, 8);
        out += bigEndian(tableOffset.value_or(table), 8);
        return out;
    }

    // Encoders for the object kinds.
    static QByteArray marker(uint8_t kind, uint64_t count)
    {
        QByteArray out;
        // The high half of the marker byte is the kind and the low half the count, up to 14. A low
        // half of 15 means that an integer object with the count follows: an ASCII string of 20
        // characters starts 5F 10 14.
        if (count < 15) {
            out += char((kind << 4) | count);
        } else {
            out += char((kind << 4) | 0x0F);
            // A count of 2^63 turns negative in the cast, but integer() then writes the same 64
            // bits in its 8-byte form.
            out += integer(int64_t(count));
        }
        return out;
    }
    static QByteArray integer(int64_t v)
    {
        // The 1, 2 and 4-byte forms hold unsigned numbers, so 200 fits in one byte (10 C8) while
        // every negative number falls through to the 8-byte form.
        if (v >= 0 && v <= 0xFF)
            return QByteArray(1, char(0x10)) + bigEndian(uint64_t(v), 1);
        if (v >= 0 && v <= 0xFFFF)
            return QByteArray(1, char(0x11)) + bigEndian(uint64_t(v), 2);
        if (v >= 0 && v <= 0xFFFFFFFFLL)
            return QByteArray(1, char(0x12)) + bigEndian(uint64_t(v), 4);
        return QByteArray(1, char(0x13)) + bigEndian(uint64_t(v), 8);
    }
    static QByteArray real(double d)
    {
        uint64_t bits;
        // Copies the bits of the double, so that bigEndian can write them as an integer.
        std::memcpy(&bits, &d, 8);
        return QByteArray(1, char(0x23)) + bigEndian(bits, 8);
    }
    static QByteArray date(double d)
    {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return QByteArray(1, char(0x33)) + bigEndian(bits, 8);
    }
    static QByteArray ascii(const QByteArray &s) { return marker(0x5, uint64_t(s.size())) + s; }
    static QByteArray utf16(const QString &s)
    {
        // The count is in UTF-16 units, not bytes or characters: "Zoë 😀" has 6 units, followed by
        // 12 bytes.
        QByteArray out = marker(0x6, uint64_t(s.size()));
        for (QChar c : s)
            out += bigEndian(c.unicode(), 2);
        return out;
    }
    static QByteArray data(const QByteArray &d) { return marker(0x4, uint64_t(d.size())) + d; }
    QByteArray array(std::initializer_list<uint64_t> refs) const
    {
        // References are not checked against the objects, which lets tests write ones that point
        // nowhere or back to the array itself.
        QByteArray out = marker(0xA, refs.size());
        for (uint64_t r : refs)
            out += bigEndian(r, refSize);
        return out;
    }
    QByteArray dict(std::initializer_list<std::pair<uint64_t, uint64_t>> entries) const
    {
        // All key references come first, then all value references: {{1, 3}, {2, 3}} gives D2 01
        // 02 03 03.
        QByteArray out = marker(0xD, entries.size());
        for (const auto &e : entries)
            out += bigEndian(e.first, refSize);
        for (const auto &e : entries)
            out += bigEndian(e.second, refSize);
        return out;
    }
};

using B = BinaryPlist;

Value sampleTree()
{
    // The keys are out of alphabetical order on purpose, so that sorting anywhere on the way would
    // show.
    Dictionary nested{{QStringLiteral("z last key first"), Value(1)}, {QStringLiteral("a"), Value(2)}};
    // Holds what is hard to carry through XML: markup characters, control characters, half a
    // surrogate pair, empty and blank texts, and the extreme integers. Both dates are whole
    // seconds, because XML dates drop fractions; the old one is 36890 days before 2001, the start
    // of 1900.
    return Value(Dictionary{
        {QStringLiteral("text"), Value(QStringLiteral("<&> \"quoted\" 'single' ]]> Zoë 😀 tab\there"))},
        {QStringLiteral("controls"),
         Value(QString::fromUtf16(u"a\x01"
                                  "b\rc\r\nd\x1F"))},
        {QStringLiteral("lone surrogate"), Value(QString(QChar(0xD83D)) + QStringLiteral("x"))},
        {QStringLiteral("empty"), Value(QString())},
        {QStringLiteral("spaces"), Value(QStringLiteral("  "))},
        {QStringLiteral("negative"), Value(-42)},
        {QStringLiteral("max"), Value(std::numeric_limits<long long>::max())},
        {QStringLiteral("min"), Value(std::numeric_limits<long long>::min())},
        {QStringLiteral("real"), Value(0.1)},
        {QStringLiteral("negative real"), Value(-2.5e-300)},
        {QStringLiteral("infinity"), Value(std::numeric_limits<double>::infinity())},
        {QStringLiteral("yes"), Value(true)},
        {QStringLiteral("no"), Value(false)},
        {QStringLiteral("date"), Value::date(123456789)},
        {QStringLiteral("old date"), Value::date(-3187296000.0)},
        {QStringLiteral("data"),
         Value(QByteArray("\x00\x01\xFF", 3) + QByteArray("binary data that spans more than one line of base64 text"))},
        {QStringLiteral("no data"), Value(QByteArray())},
        {QStringLiteral("array"), Value(ValueArray{Value(1), Value(QStringLiteral("two")), Value(ValueArray{})})},
        {QStringLiteral("empty dict"), Value(Dictionary{})},
        {QStringLiteral("nested"), Value(nested)},
        {QStringLiteral("<key & entity>"), Value(QStringLiteral("v"))},
    });
}

void expectError(const QByteArray &bytes, const char *part, const char *what)
{
    // Failure must come back in the result with a nil value, so that no half-read tree gets out.
    platform::PropertyListResult r = parsePropertyList(bytes);
    EXPECT_FALSE(r.ok()) << what;
    EXPECT_TRUE(r.value.isNil()) << what;
    EXPECT_TRUE(r.error.contains(QString::fromUtf8(part))) << what << ": " << r.error.toStdString();
}

}  // namespace

TEST(PropertyList, XmlRoundTripKeepsValuesAndOrder)
{
    Value tree = sampleTree();
    QByteArray xml = platform::writeXmlPropertyList(tree);
    platform::PropertyListResult r = parsePropertyList(xml);
    ASSERT_TRUE(r.ok()) << r.error.toStdString() << "\n" << xml.toStdString();
    EXPECT_EQ(r.format, PropertyListFormat::Xml);
    EXPECT_TRUE(r.value.isEqual(tree)) << r.value.description().toStdString();
    // The order of keys is compared on its own, next to the check that the values are equal.
    EXPECT_EQ(r.value.dictionary().keys(), tree.dictionary().keys());
    EXPECT_EQ(r.value[QStringLiteral("nested")].dictionary().keys().front(), QStringLiteral("z last key first"));
    // The digits of the smallest integer without the sign are one more than the largest long long,
    // so the sign has to be taken into account while reading.
    EXPECT_EQ(r.value[QStringLiteral("min")].intValue(), std::numeric_limits<long long>::min());
    // Writing what was read gives the same bytes.
    EXPECT_EQ(platform::writeXmlPropertyList(r.value), xml);
}

TEST(PropertyList, XmlWriterLayout)
{
    Value tree(Dictionary{
        {QStringLiteral("a"), Value(ValueArray{Value(1), Value(true), Value(1.5)})},
        {QStringLiteral("d"), Value::date(0)},
        {QStringLiteral("e"), Value(Dictionary{})},
        {QStringLiteral("s"), Value(QStringLiteral("x < y & 😀"))},
    });
    // Nesting is shown by tabs, counted from the top dictionary, which has none. An empty
    // dictionary becomes a single closed element, and date 0 is the start of 2001 in UTC.
    const char *expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>a</key>\n"
        "\t<array>\n"
        "\t\t<integer>1</integer>\n"
        "\t\t<true/>\n"
        "\t\t<real>1.5</real>\n"
        "\t</array>\n"
        "\t<key>d</key>\n"
        "\t<date>2001-01-01T00:00:00Z</date>\n"
        "\t<key>e</key>\n"
        "\t<dict/>\n"
        "\t<key>s</key>\n"
        "\t<string>x &lt; y &amp; 😀</string>\n"
        "</dict>\n"
        "</plist>\n";
    EXPECT_EQ(platform::writeXmlPropertyList(tree).toStdString(), std::string(expected));

    // Nil and null have no form in a property list, so the writer throws, also when the nil sits
    // inside an array.
    EXPECT_THROW(platform::writeXmlPropertyList(Value(ValueArray{Value(1), Value()})), platform::Exception);
    EXPECT_THROW(platform::writeXmlPropertyList(Value::null()), platform::Exception);
}

TEST(PropertyList, XmlReaderForms)
{
    const char *xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- a comment -->
<dict>
	<key>entities</key><string>&lt;&amp;&gt;&quot;&apos;&#65;&#x42;&#xd83d;&#xde00;</string>
	<key>cdata</key><string>a<![CDATA[<b>&amp;</b>]]>c</string>
	<key>hex</key><integer>0x1F</integer>
	<key>plus</key><integer> +7 </integer>
	<key>reals</key><array><real>-0.5</real><real>1e3</real><real>+infinity</real><real>nan</real><real>5</real></array>
	<key>data</key><data>
		AAEC
		Aw==
	</data>
	<key>date</key><date>2024-02-29T23:59:59Z</date>
	<key>space</key><string> </string>
	<key>empty</key><string/>
</dict>
</plist>
)";
    platform::PropertyListResult r = parsePropertyList(QByteArray(xml));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    const Value &v = r.value;
    // The last two references are the halves of a surrogate pair and must join into one character.
    EXPECT_EQ(v[QStringLiteral("entities")].string(), QStringLiteral("<&>\"'AB😀"));
    // Inside CDATA "&amp;" is plain text and stays undecoded, and the text on both sides joins
    // with it into one string.
    EXPECT_EQ(v[QStringLiteral("cdata")].string(), QStringLiteral("a<b>&amp;</b>c"));
    // 0x1F is 16 + 15 = 31.
    EXPECT_EQ(v[QStringLiteral("hex")].intValue(), 31);
    EXPECT_EQ(v[QStringLiteral("plus")].intValue(), 7);
    const Value reals = v[QStringLiteral("reals")];
    ASSERT_EQ(reals.count(), 5);
    EXPECT_EQ(reals.at(0).toDouble(), -0.5);
    EXPECT_EQ(reals.at(1).toDouble(), 1000.0);
    EXPECT_TRUE(std::isinf(reals.at(2).toDouble()));
    EXPECT_TRUE(std::isnan(reals.at(3).toDouble()));
    // The element decides the type: a whole number in <real> is still a double.
    EXPECT_EQ(reals.at(4).type(), Value::Type::Double);
    // AAEC decodes to 00 01 02 and Aw== to 03; the tabs and line breaks between them are skipped.
    EXPECT_EQ(v[QStringLiteral("data")].data(), QByteArray("\x00\x01\x02\x03", 4));
    // 2024-02-29T23:59:59Z is 1709251199 in Unix time.
    EXPECT_EQ(v[QStringLiteral("date")].dateValue(), 1709251199.0 - 978307200.0);
    // White space between elements is ignored, but inside <string> it is the value.
    EXPECT_EQ(v[QStringLiteral("space")].string(), QStringLiteral(" "));
    EXPECT_TRUE(v[QStringLiteral("empty")].isString());
    EXPECT_TRUE(v[QStringLiteral("empty")].string().isEmpty());

    // A bare value without the <plist> element is read too.
    r = parsePropertyList("<array><string>a</string></array>");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value.count(), 1);
}

TEST(PropertyList, XmlErrors)
{
    struct Case {
        const char *xml;
        const char *part;
    };
    // Several cases sit just past an edge: 9223372036854775808 is one more than the largest long
    // long, and 0x110000 is one past the last Unicode code point. The first two differ from the
    // rest in that the input holds no element at all.
    const Case cases[] = {
        {"", "empty"},
        {"not xml at all", "not a property list"},
        {"<plist><dict><key>a</key><string>b</string>", "XML error"},
        {"<plist><dict><key>a</key></dict></plist>", "has no value"},
        {"<plist><dict><key>a</key><key>b</key><true/></dict></plist>", "has no value"},
        {"<plist><dict><string>a</string></dict></plist>", "where a <key> should be"},
        {"<plist><key>a</key></plist>", "outside a <dict>"},
        {"<plist><integer>12x</integer></plist>", "not a number"},
        {"<plist><integer>9223372036854775808</integer></plist>", "out of range"},
        {"<plist><integer></integer></plist>", "not a number"},
        {"<plist><real>1,5</real></plist>", "not a number"},
        {"<plist><date>2024-13-01T00:00:00Z</date></plist>", "not a date"},
        {"<plist><date>2024-01-01 00:00:00</date></plist>", "not a date"},
        {"<plist><data>!!!!</data></plist>", "not base64"},
        {"<plist><true>yes</true></plist>", "with content"},
        {"<plist><string>a<b/></string></plist>", "inside <string>"},
        {"<plist><widget/></plist>", "unknown element"},
        {"<plist><string>a</string><string>b</string></plist>", "more than one value"},
        {"<plist></plist>", "holds no value"},
        {"<plist><array>text<true/></array></plist>", "text directly inside <array>"},
        {"<plist><string>&nbsp;</string></plist>", "unknown entity"},
        {"<plist><string>a & b</string></plist>", "stray"},
        {"<plist><string>&#0;</string></plist>", "invalid character reference"},
        {"<plist><string>&#x110000;</string></plist>", "invalid character reference"},
    };
    for (const Case &c : cases)
        expectError(QByteArray(c.xml), c.part, c.xml);
}

TEST(PropertyList, XmlEntitiesAndDtdsAreNeverLoaded)
{
    // An external entity and an internal one: neither is expanded, both are errors.
    expectError(R"(<?xml version="1.0"?>
<!DOCTYPE plist [ <!ENTITY secret SYSTEM "file:///etc/hostname"> ]>
<plist><string>&secret;</string></plist>)",
                "unknown entity", "external entity");
    // Expanding b would give ten times the ten letters of a; each further level of such entities
    // would multiply the size again.
    expectError(R"(<!DOCTYPE plist [ <!ENTITY a "aaaaaaaaaa"> <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"> ]>
<plist><string>&b;</string></plist>)",
                "unknown entity", "entity expansion");
    // A document type naming a DTD on the network is skipped, not fetched.
    platform::PropertyListResult r =
        parsePropertyList("<!DOCTYPE plist SYSTEM \"http://192.0.2.1/never.dtd\"><plist><string>ok</string></plist>");
    // The parse has to succeed with the named DTD left unread, since the result depends on nothing
    // in it.
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.value.string(), QStringLiteral("ok"));
}

TEST(PropertyList, XmlLimits)
{
    QByteArray deep;
    for (int i = 0; i < 600; ++i)
        deep += "<array>";
    for (int i = 0; i < 600; ++i)
        deep += "</array>";
    // 600 levels are over the default limit of 512, while the 500 below are under it.
    expectError("<plist>" + deep + "</plist>", "nested deeper than 512", "600 nested arrays");

    QByteArray shallow;
    for (int i = 0; i < 500; ++i)
        shallow += "<array>";
    for (int i = 0; i < 500; ++i)
        shallow += "</array>";
    EXPECT_TRUE(parsePropertyList("<plist>" + shallow + "</plist>").ok());

    platform::PropertyListLimits limits;
    // The document holds 201 values, the array and its 200 elements, so it passes with the default
    // limits and fails with 100.
    limits.maxObjects = 100;
    QByteArray many = "<plist><array>";
    for (int i = 0; i < 200; ++i)
        many += "<true/>";
    many += "</array></plist>";
    EXPECT_TRUE(parsePropertyList(many).ok());
    platform::PropertyListResult r = parsePropertyList(many, limits);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains(QStringLiteral("more than 100 objects"))) << r.error.toStdString();
    // The bound on the tree's values holds for XML too (where nothing is shared).
    limits = {};
    // The bound is inclusive: 201 values pass at 201 and fail at 200.
    limits.maxExpandedObjects = 201;
    EXPECT_TRUE(parsePropertyList(many, limits).ok());
    limits.maxExpandedObjects = 200;
    EXPECT_FALSE(parsePropertyList(many, limits).ok());

    // Reset first, so that the lowered bound from above cannot be what refuses the document. It is
    // 1430 bytes long against a limit of 64.
    limits = {};
    limits.maxSize = 64;
    r = parsePropertyList(many, limits);
    EXPECT_TRUE(r.error.contains(QStringLiteral("larger than"))) << r.error.toStdString();
}

TEST(PropertyList, BinaryReadsEveryKind)
{
    B b;
    // Added first because build() names object 0 as the top unless told otherwise. Its references
    // are known only after the other objects have their numbers.
    size_t root = b.add(QByteArray());  // filled in below, once the refs are known
    size_t kName = b.add(B::ascii("name"));
    size_t vName = b.add(B::utf16(QStringLiteral("Zoë 😀")));
    size_t kSmall = b.add(B::ascii("small"));
    size_t vSmall = b.add(B::integer(200));
    size_t kWide = b.add(B::ascii("wide"));
    // Shorter integers are unsigned: 0xBEEF must read as 48879 and not as a negative 16-bit
    // number.
    size_t vWide = b.add(QByteArray(1, char(0x11)) + B::bigEndian(0xBEEF, 2));
    size_t kNeg = b.add(B::ascii("negative"));
    size_t vNeg = b.add(B::integer(-5));
    size_t kBig = b.add(B::ascii("sixteen bytes"));
    // The upper eight bytes are all ones, the sign extension of -9, so the 16-byte number still
    // fits in 64 bits.
    size_t vBig = b.add(QByteArray(1, char(0x14)) + QByteArray(8, '\xFF') + B::bigEndian(uint64_t(-9), 8));
    size_t kReal = b.add(B::ascii("real"));
    size_t vReal = b.add(B::real(3.25));
    size_t kFloat = b.add(B::ascii("float"));
    size_t vFloat = b.add(QByteArray(1, char(0x22)) + B::bigEndian(0x3FC00000, 4));  // 1.5f
    size_t kDate = b.add(B::ascii("date"));
    size_t vDate = b.add(B::date(-86400.5));
    size_t kData = b.add(B::ascii("data"));
    size_t vData = b.add(B::data(QByteArray("\x00\x01\x02", 3)));
    size_t kFlags = b.add(B::ascii("flags"));
    size_t vTrue = b.add(QByteArray(1, char(0x09)));
    size_t vFalse = b.add(QByteArray(1, char(0x08)));
    size_t vFlags = b.add(b.array({vTrue, vFalse, vTrue}));
    size_t kUid = b.add(B::ascii("uid"));
    // A UID has no matching kind of value, so it is expected back as a dictionary with the single
    // key CF$UID.
    size_t vUid = b.add(QByteArray(1, char(0x80)) + B::bigEndian(7, 1));
    size_t kLong = b.add(B::ascii("long string"));
    size_t vLong = b.add(B::ascii("twenty characters!!!"));  // the length needs the extended form
    size_t kSharedA = b.add(B::ascii("shared a"));
    size_t kSharedB = b.add(B::ascii("shared b"));
    // The last object, starting at byte 239. The offsets in b are one byte wide, so a list grown
    // past 255 here would break the plain b.build() further down.
    size_t vShared = b.add(b.array({vSmall, vName}));
    // Both shared keys refer to vShared, and the expected tree has the full array under each of
    // them.
    b.objects[root] = b.dict({{kName, vName},
                              {kSmall, vSmall},
                              {kWide, vWide},
                              {kNeg, vNeg},
                              {kBig, vBig},
                              {kReal, vReal},
                              {kFloat, vFloat},
                              {kDate, vDate},
                              {kData, vData},
                              {kFlags, vFlags},
                              {kUid, vUid},
                              {kLong, vLong},
                              {kSharedA, vShared},
                              {kSharedB, vShared}});

    Value expected(Dictionary{
        {QStringLiteral("name"), Value(QStringLiteral("Zoë 😀"))},
        {QStringLiteral("small"), Value(200)},
        {QStringLiteral("wide"), Value(0xBEEF)},
        {QStringLiteral("negative"), Value(-5)},
        {QStringLiteral("sixteen bytes"), Value(-9)},
        {QStringLiteral("real"), Value(3.25)},
        {QStringLiteral("float"), Value(1.5f)},
        {QStringLiteral("date"), Value::date(-86400.5)},
        {QStringLiteral("data"), Value(QByteArray("\x00\x01\x02", 3))},
        {QStringLiteral("flags"), Value(ValueArray{Value(true), Value(false), Value(true)})},
        {QStringLiteral("uid"), Value(Dictionary{{QStringLiteral("CF$UID"), Value(7)}})},
        {QStringLiteral("long string"), Value(QStringLiteral("twenty characters!!!"))},
        {QStringLiteral("shared a"), Value(ValueArray{Value(200), Value(QStringLiteral("Zoë 😀"))})},
        {QStringLiteral("shared b"), Value(ValueArray{Value(200), Value(QStringLiteral("Zoë 😀"))})},
    });

    for (unsigned refSize : {1u, 2u}) {
        // The list is longer than 255 bytes, so its offsets need two bytes at least.
        for (unsigned offsetSize : {2u, 4u, 8u}) {
            // A copy, so that b keeps its own sizes for the XML check after the loops. Scalars are
            // the same for any reference size, so just the three containers are encoded again.
            B sized = b;
            sized.refSize = refSize;
            sized.offsetSize = offsetSize;
            // Re-encode the containers with the new reference size.
            sized.objects[vFlags] = sized.array({vTrue, vFalse, vTrue});
            sized.objects[vShared] = sized.array({vSmall, vName});
            sized.objects[root] = sized.dict({{kName, vName},
                                              {kSmall, vSmall},
                                              {kWide, vWide},
                                              {kNeg, vNeg},
                                              {kBig, vBig},
                                              {kReal, vReal},
                                              {kFloat, vFloat},
                                              {kDate, vDate},
                                              {kData, vData},
                                              {kFlags, vFlags},
                                              {kUid, vUid},
                                              {kLong, vLong},
                                              {kSharedA, vShared},
                                              {kSharedB, vShared}});
            platform::PropertyListResult r = parsePropertyList(sized.build());
            ASSERT_TRUE(r.ok()) << r.error.toStdString() << " refs " << refSize << " offsets " << offsetSize;
            EXPECT_EQ(r.format, PropertyListFormat::Binary);
            EXPECT_TRUE(r.value.isEqual(expected)) << r.value.description().toStdString();
            // Order is checked too: keys must come in the order of the dictionary's references.
            EXPECT_EQ(r.value.dictionary().keys(), expected.dictionary().keys());
        }
    }

    // What the binary reader gives, the XML writer writes and the XML reader reads back.
    Value fromBinary = parsePropertyList(b.build()).value;
    platform::PropertyListResult again = parsePropertyList(platform::writeXmlPropertyList(fromBinary));
    // The date was -86400.5; the value expected next, -86401, is rounded down rather than towards
    // zero.
    ASSERT_TRUE(again.ok()) << again.error.toStdString();
    // XML dates carry whole seconds only.
    EXPECT_EQ(again.value[QStringLiteral("date")].dateValue(), -86401.0);
    // The date lost its half second in XML, so it is taken out of both trees before the rest is
    // compared.
    Dictionary withoutDate = again.value.dictionary();
    Dictionary binaryWithoutDate = fromBinary.dictionary();
    withoutDate.remove(QStringLiteral("date"));
    binaryWithoutDate.remove(QStringLiteral("date"));
    EXPECT_TRUE(Value(withoutDate).isEqual(Value(binaryWithoutDate))) << again.value.description().toStdString();
}

TEST(PropertyList, BinarySharedObjectsAreDecodedOnceAndCountedAtEveryPlace)
{
    // Levels of arrays, each holding the next twice: 2^(levels+1) - 1 values once expanded.
    auto doubling = [](int levels) {
        // Object i is an array naming object i + 1 twice, and the last object is the text. The
        // file grows by a few bytes per level while the tree doubles.
        B b;
        for (int i = 0; i < levels; ++i)
            b.add(b.array({uint64_t(i + 1), uint64_t(i + 1)}));
        b.add(B::ascii("leaf"));
        return b.build();
    };
    platform::PropertyListResult r = parsePropertyList(doubling(16));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    Value v = r.value;
    // Follows the second reference at each level, to show that a shared object is complete in its
    // later places too.
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(v.count(), 2);
        v = v.at(1);
    }
    EXPECT_EQ(v.string(), QStringLiteral("leaf"));

    platform::PropertyListLimits limits;
    // 16 levels expand to 2^17 - 1 = 131071 values: that bound passes and one less fails.
    limits.maxExpandedObjects = (1 << 17) - 1;
    EXPECT_TRUE(parsePropertyList(doubling(16), limits).ok());
    limits.maxExpandedObjects -= 1;
    EXPECT_FALSE(parsePropertyList(doubling(16), limits).ok());

    // Regression, issue 10: a few kilobytes standing for a tree no consumer could walk.
    expectError(doubling(40), "more than", "40 doubling levels");
    B wide;
    // The arrays take about 4000 bytes, so the later offsets do not fit in one byte.
    wide.offsetSize = 2;
    for (int level = 0; level < 4; ++level) {
        // Written by hand because array() takes a fixed list. Four levels of 1,000 references
        // stand for 1000^4 leaves.
        QByteArray array = B::marker(0xA, 1000);
        for (int i = 0; i < 1000; ++i)
            array += B::bigEndian(uint64_t(level + 1), 1);
        wide.add(array);
    }
    wide.add(B::integer(7));
    // Makes sure that the input really is small, so that the refusal comes from the expanded size
    // and not from the size of the file.
    ASSERT_LT(wide.build().size(), 10 * 1024);
    expectError(wide.build(), "more than", "four levels of 1,000 references to one array");
    // Through dictionaries too, keys counted: {a: A, b: A}, A holding one leaf 1,000 times.
    B dict;
    // The array alone takes 1004 bytes, which pushes the last object past a one-byte offset.
    dict.offsetSize = 2;
    dict.add(dict.dict({{1, 3}, {2, 3}}));
    dict.add(B::ascii("a"));
    dict.add(B::ascii("b"));
    {
        QByteArray array = B::marker(0xA, 1000);
        for (int i = 0; i < 1000; ++i)
            array += B::bigEndian(4, 1);
        dict.add(array);
    }
    dict.add(B::integer(1));
    // One dictionary, two keys, and twice an array with its 1,000 leaves: 1 + 2 + 2 * 1001 = 2005.
    // That passes and 2004 fails.
    limits.maxExpandedObjects = 1 + 2 + 2 * 1001;
    EXPECT_TRUE(parsePropertyList(dict.build(), limits).ok());
    limits.maxExpandedObjects -= 1;
    EXPECT_FALSE(parsePropertyList(dict.build(), limits).ok());
}

TEST(PropertyList, BinaryErrors)
{
    // A valid list to damage: ["a", 1].
    B good;
    // Object 0 is the array, 1 the text and 2 the integer, 50 bytes in all once built. The cases
    // below damage a copy each and rely on these numbers.
    good.add(good.array({1, 2}));
    good.add(B::ascii("a"));
    good.add(B::integer(1));
    ASSERT_TRUE(parsePropertyList(good.build()).ok());

    {
        B b = good;
        // Far over the object limit, so it is refused for the number it declares, before the
        // table's size comes into question.
        b.objectCount = uint64_t(1) << 62;
        expectError(b.build(), "declares", "huge object count");
    }
    {
        B b = good;
        b.objectCount = 500000;  // under the limit, but the offset table cannot hold it
        expectError(b.build(), "offset table runs past", "object count beyond the table");
    }
    {
        B b = good;
        // The marker is followed by an 8-byte count, but none of the 2^40 references it promises.
        b.objects[0] = B::marker(0xA, uint64_t(1) << 40);
        expectError(b.build(), "runs past the end", "huge array count");
    }
    {
        B b = good;
        b.objects[1] = B::marker(0x5, 0xFFFFFFFF) + "a";
        expectError(b.build(), "runs past the end", "huge string length");
    }
    {
        B b = good;
        // Twice 2^63 is 2^64, which wraps to 0 in 64 bits, so a check on the doubled length alone
        // would let it pass.
        b.objects[1] = B::marker(0x6, uint64_t(1) << 63);
        expectError(b.build(), "runs past the end", "UTF-16 length that overflows when doubled");
    }
    {
        B b = good;
        // Points the integer past the end of the 50 bytes; 250 is chosen to fit the one-byte
        // offset.
        b.offsetOverrides[2] = 250;
        expectError(b.build(), "offset outside the file", "offset out of range");
    }
    {
        B b = good;
        // The header takes bytes 0 to 7, so no object can start at 3.
        b.offsetOverrides[2] = 3;
        expectError(b.build(), "offset outside the file", "offset inside the header");
    }
    {
        B b = good;
        b.tableOffset = 1000000;
        expectError(b.build(), "outside the file", "offset table out of range");
    }
    {
        B b = good;
        // Objects are numbered 0 to 2, which makes 3 the first number out of range.
        b.top = 3;
        expectError(b.build(), "top object", "top object out of range");
    }
    {
        B b = good;
        b.objects[0] = b.array({1, 9});
        expectError(b.build(), "reference 9 is out of range", "reference out of range");
    }
    {
        B b;
        b.add(b.array({0}));
        expectError(b.build(), "contains itself", "array holding itself");
    }
    {
        B b;
        // Object 0 holds the dictionary 1, whose value is object 0 again, so the cycle shows up
        // only on the second step.
        b.add(b.array({1}));
        b.add(b.dict({{2, 0}}));
        b.add(B::ascii("k"));
        expectError(b.build(), "contains itself", "cycle through a dictionary");
    }
    {
        B b;
        // Object 1, an integer, is both key and value; as a key it must be refused.
        b.add(b.dict({{1, 1}}));
        b.add(B::integer(4));
        expectError(b.build(), "not a string", "integer key");
    }
    {
        B b = good;
        // The array was encoded earlier with one-byte references, so just the size given in the
        // trailer is wrong.
        b.refSize = 9;
        expectError(b.build(), "reference size", "reference size 9");
    }
    {
        B b = good;
        // With size 0 build() writes no offset table at all, and the trailer says so.
        b.offsetSize = 0;
        expectError(b.build(), "offset size", "offset size 0");
    }
    {
        B b = good;
        b.objects[2] = QByteArray(1, char(0x70));
        expectError(b.build(), "unknown object type 0x70", "unknown marker");
    }
    {
        B b = good;
        // The low half of an integer's marker is a power of two: 5 stands for 2^5 = 32 bytes.
        b.objects[2] = QByteArray(1, char(0x15)) + QByteArray(32, '\0');
        expectError(b.build(), "unknown object type", "integer of 32 bytes");
    }
    {
        B b = good;
        // The upper half is 1 and the lower 0, which is 2^64. Compare the 16-byte -9 above, whose
        // upper half merely repeats the sign.
        b.objects[2] = QByteArray(1, char(0x14)) + B::bigEndian(1, 8) + B::bigEndian(0, 8);
        expectError(b.build(), "out of range", "integer beyond 64 bits");
    }
    {
        B b = good;
        // 5F promises an integer with the length, but 23 is the marker of a real.
        b.objects[1] = QByteArray(1, char(0x5F)) + QByteArray(1, char(0x23)) + B::bigEndian(0, 8);
        expectError(b.build(), "malformed length", "length that is not an integer");
    }
    // The zero bytes make room for a trailer, so the version is what is refused and not the
    // length.
    expectError(QByteArray("bplist01") + QByteArray(40, '\0'), "version", "another version");
    expectError(QByteArray("bplist00"), "truncated", "header only");

    // Every cut of a valid list is an error, never a crash.
    QByteArray whole = good.build();
    // Runs from the empty input to one byte short. The trailer is the last 32 bytes, so a cut also
    // shifts what is taken for its fields.
    for (qsizetype n = 0; n < whole.size(); ++n) {
        platform::PropertyListResult r = parsePropertyList(whole.left(n));
        EXPECT_FALSE(r.ok()) << "cut at " << n;
    }
}

TEST(PropertyList, BinaryDepthLimit)
{
    // Two-byte references and offsets: 601 objects do not fit in one byte.
    const int depth = 600;
    B sized;
    sized.refSize = 2;
    sized.offsetSize = 2;
    // Array i holds array i + 1, and the last one holds the integer added after the loop.
    for (int i = 0; i < depth; ++i)
        sized.add(sized.array({uint64_t(i + 1)}));
    sized.add(B::integer(1));
    expectError(sized.build(), "nested deeper than 512", "600 nested arrays");

    platform::PropertyListLimits limits;
    // The same bytes pass with a higher limit, so depth was the one thing wrong with them.
    limits.maxDepth = 1000;
    EXPECT_TRUE(parsePropertyList(sized.build(), limits).ok());
}

TEST(PropertyList, ReadRaisesAnException)
{
    try {
        // Goes through readPropertyList, which turns the parser's error into an exception whose
        // reason names the element.
        platform::readPropertyList("<plist><widget/></plist>");
        FAIL() << "no exception";
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.name(), platform::PropertyListReadException);
        EXPECT_TRUE(e.reason().contains(QStringLiteral("widget")));
    }
    EXPECT_EQ(platform::readPropertyList("<plist><integer>3</integer></plist>").intValue(), 3);

    // Reading a file reports failure in the result instead of throwing, and the message names the
    // path.
    platform::PropertyListResult r = platform::readPropertyListFile(QStringLiteral("/nonexistent/x.plist"));
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains(QStringLiteral("/nonexistent/x.plist")));
}
