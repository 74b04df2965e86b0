#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

using platform::numberText;
using platform::Value;

TEST(Value, NumbersCompareByValueAcrossKinds)
{
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_EQ(Value(true), Value(1));
    EXPECT_NE(Value(0.1f), Value(0.1));  // as on the platform: the float is not the double
    EXPECT_EQ(Value(0.5f), Value(0.5));
    EXPECT_NE(Value(1), Value("1"));
}

TEST(Value, NilNullAndMarkersEqualOnlyThemselves)
{
    const Value all[] = {
        Value(),   Value::null(), Value::notApplicable(), Value::noSelection(), Value::multipleValues(),
        Value(""), Value(0)};
    for (size_t i = 0; i < std::size(all); ++i)
        for (size_t j = 0; j < std::size(all); ++j)
            EXPECT_EQ(all[i].isEqual(all[j]), i == j) << i << " " << j;
}

TEST(Value, EmptinessIsNilNullAndEmptyStringOnly)
{
    EXPECT_TRUE(Value().isEmpty());
    EXPECT_TRUE(Value::null().isEmpty());
    EXPECT_TRUE(Value("").isEmpty());
    EXPECT_FALSE(Value(platform::ValueArray{}).isEmpty());
    EXPECT_FALSE(Value(0).isEmpty());
    EXPECT_FALSE(Value::noSelection().isEmpty());
}

TEST(Value, StringConversionsFollowTheLeadingNumber)
{
    struct Case {
        const char *text;
        int asInt;
        double asDouble;
        bool asBool;
    };
    const Case cases[] = {
        {"118\n95", 118, 118, true}, {"  -42abc", -42, -42, true}, {"abc", 0, 0, false}, {"3.75", 3, 3.75, true},
        {"+0007", 7, 7, true},       {"  yes", 0, 0, true},        {"00T", 0, 0, true},  {"0", 0, 0, false},
        {"", 0, 0, false},           {"1e3", 1, 1000, true},       {"N", 0, 0, false},
    };
    for (const Case &c : cases) {
        Value v(c.text);
        EXPECT_EQ(v.toInt(), c.asInt) << c.text;
        EXPECT_DOUBLE_EQ(v.toDouble(), c.asDouble) << c.text;
        EXPECT_EQ(v.toBool(), c.asBool) << c.text;
    }
}

TEST(Value, NumbersAsTextAreShortestRoundTrip)
{
    EXPECT_EQ(Value(0.1).toString(), QStringLiteral("0.1"));
    EXPECT_EQ(Value(0.1f).toString(), QStringLiteral("0.1"));
    EXPECT_EQ(Value(42).toString(), QStringLiteral("42"));
    EXPECT_EQ(Value(1e21).toString(), QStringLiteral("1e+21"));
    // Round values of the sizes files hold stay plain decimals, as readers expect them.
    struct Case {
        double d;
        const char *text;
    };
    const Case cases[] = {{200000000.0, "200000000"},
                          {788000000.5, "788000000.5"},
                          {-1e6, "-1000000"},
                          {0.00001, "0.00001"},
                          {1e15, "1000000000000000"},
                          {0.0, "0"},
                          {1e-7, "1e-07"},
                          {1e16, "1e+16"}};
    for (const Case &c : cases)
        EXPECT_EQ(numberText(c.d), QString::fromLatin1(c.text)) << c.text;
    EXPECT_EQ(numberText(1e8f), QStringLiteral("100000000"));
    EXPECT_EQ(numberText(4.95f), QStringLiteral("4.95"));
}

TEST(Value, ContainersCompareElementWise)
{
    platform::Dictionary a{{"x", 1}, {"y", "two"}};
    platform::Dictionary b{{"y", "two"}, {"x", 1.0}};
    EXPECT_EQ(Value(a), Value(b));
    EXPECT_EQ(a.keys().front(), QStringLiteral("x"));  // insertion order kept
    EXPECT_NE(Value(platform::ValueArray{1, 2}), Value(platform::ValueArray{2, 1}));
}
