#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

using platform::parsePropertyList;
using platform::PropertyListFormat;

namespace {

QByteArray bigEndian(uint64_t v, unsigned size)
{
    QByteArray out;
    for (int i = int(size) - 1; i >= 0; --i)
        out += char((v >> (8 * i)) & 0xFF);
    return out;
}

QByteArray keyName(int i)
{
    return QByteArray("k") + QByteArray::number(i).rightJustified(7, '0');
}

// One dictionary of n distinct keys, all sharing one integer value: objects 0..n-1 are the
// keys, n the value, n+1 the dictionary.
QByteArray binaryDictionary(int n)
{
    const unsigned refSize = 3, offsetSize = 4;
    QByteArray out("bplist00");
    std::vector<uint64_t> offsets;
    for (int i = 0; i < n; ++i) {
        offsets.push_back(uint64_t(out.size()));
        out += char(0x58) + keyName(i);  // ASCII string of 8 characters
    }
    offsets.push_back(uint64_t(out.size()));
    out += QByteArray("\x10\x07", 2);
    offsets.push_back(uint64_t(out.size()));
    out += char(0xDF) + (char(0x12) + bigEndian(uint64_t(n), 4));
    for (int i = 0; i < n; ++i)
        out += bigEndian(uint64_t(i), refSize);
    for (int i = 0; i < n; ++i)
        out += bigEndian(uint64_t(n), refSize);
    const uint64_t table = uint64_t(out.size());
    for (uint64_t o : offsets)
        out += bigEndian(o, offsetSize);
    out += QByteArray(6, '\0');
    out += char(offsetSize);
    out += char(refSize);
    out += bigEndian(offsets.size(), 8);
    out += bigEndian(uint64_t(n) + 1, 8);
    out += bigEndian(table, 8);
    return out;
}

QByteArray xmlDictionary(int n)
{
    QByteArray out("<plist version=\"1.0\"><dict>");
    for (int i = 0; i < n; ++i)
        out += "<key>" + keyName(i) + "</key><integer>7</integer>";
    // A repeated key keeps its first place and takes the last value.
    out += "<key>" + keyName(0) + "</key><integer>8</integer>";
    out += "</dict></plist>";
    return out;
}

}  // namespace

// A dictionary with hundreds of thousands of keys is within the limits, so it must read in
// time proportional to its size (a key-by-key search for duplicates makes it quadratic: a
// hang on hostile input).
TEST(ReviewPropertyList, LargeDictionariesReadInLinearTime)
{
    const int n = 400000;
    struct Case {
        const char *name;
        QByteArray bytes;
        PropertyListFormat format;
        qint64 firstValue;
    };
    const Case cases[] = {
        {"binary", binaryDictionary(n), PropertyListFormat::Binary, 7},
        {"xml", xmlDictionary(n), PropertyListFormat::Xml, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parsePropertyList(c.bytes);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(result.format, c.format);
        const platform::Dictionary &dict = result.value.dictionary();
        ASSERT_EQ(dict.count(), n);
        EXPECT_EQ(dict.entries().front().first, QString::fromLatin1(keyName(0)));
        EXPECT_EQ(dict.entries().front().second.toInt64(), c.firstValue);
        EXPECT_EQ(dict.entries().back().first, QString::fromLatin1(keyName(n - 1)));
        EXPECT_EQ(dict.entries().back().second.toInt64(), 7);
    }
}
