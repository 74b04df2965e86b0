#include "TextTestSupport.h"

#include "platform/text/Rtf.h"

using namespace platform;

// Damaged and hostile input: an error and the text read so far, never a crash or a hang.
TEST(MalformedRtf, EndsWithAnErrorAndTheTextSoFar)
{
    const QByteArray deep = "{\\rtf1 abc" + QByteArray(10000, '{') + "def" + QByteArray(10000, '}') + "}";
    struct Case {
        QByteArray rtf;
        const char *text;
        bool ok;
    } cases[] = {
        {"{\\rtf1 abc", "abc", false},                           // unbalanced: never closed
        {"{\\rtf1 a{\\b b}}}}}c", "ab", true},                   // unbalanced: closed too often
        {deep, "abc", false},                                    // 10,000 deep
        {"{\\rtf1 x{\\pict\\bin99999999999 ab}y}", "x", false},  // \bin longer than the data
        {"{\\rtf1 x{\\pict\\bin5 ab", "x", false},               // truncated \bin
        {"{\\rtf1 x\\bin-5 y}", "xy", true},                     // negative \bin
        {"{\\rtf1 x{\\pict\\bin3 }}}}y}", "xy", true},           // binary braces are data
        {"{\\rtf1 x\\", "x", false},
        {"{\\rtf1 x\\'", "x", false},
        {"{\\rtf1 x\\'4", "x\x04", false},
        {"{\\rtf1 x\\u", "x", false},
        {"{\\rtf1\\uc99999999\\u65 abc}", "A", true},  // \uc is bounded
        {"{\\rtf1\\u99999999999 x}", "\xef\xbf\xbd", true},
        {"{\\rtf1\\fs99999999999999999999 x}", "x", true},
        {"{\\rtf1\\" + QByteArray(100000, 'a') + " x}", "x", true},  // an endless control word
        {"{\\rtf1\\f-2147483648\\cf-1\\cb99999 x}", "x", true},
        {"{\\rtf1{\\field{\\fldrslt x}}{\\*\\fldinst HYPERLINK}y}", "xy", true},
        {"{\\rtf1{\\fonttbl{\\f1{\\f2 A;}}}{\\colortbl\\red999;;}\\f1\\cf1 z}", "z", true},
    };
    for (const Case &c : cases) {
        const RtfReadResult r = readRtf(c.rtf);
        EXPECT_EQ(r.ok(), c.ok) << c.rtf.left(60).toStdString() << ": " << r.error.toStdString();
        EXPECT_EQ(r.text.plainText(), QString::fromUtf8(c.text)) << c.rtf.left(60).toStdString();
    }
}

TEST(MalformedRtf, StyleChangesAreBounded)
{
    QByteArray rtf = "{\\rtf1 ";
    for (int i = 0; i < 300000; ++i)
        rtf += "\\b x\\b0 y";
    rtf += "}";
    const RtfReadResult r = readRtf(rtf);
    EXPECT_FALSE(r.ok());
    EXPECT_LE(r.text.runs().size(), RtfLimits().maxRuns);
    EXPECT_TRUE(r.text.plainText().startsWith(QStringLiteral("xyxy")));

    RtfLimits small;
    small.maxDepth = 3;
    EXPECT_FALSE(readRtf("{\\rtf1{{{x}}}}", small).ok());
    EXPECT_TRUE(readRtf("{\\rtf1{{x}}}", small).ok());
    small.maxInputSize = 4;
    EXPECT_FALSE(readRtf("{\\rtf1 x}", small).ok());
}
