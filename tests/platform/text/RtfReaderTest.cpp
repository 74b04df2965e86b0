#include "TextTestSupport.h"

#include "platform/text/PlainText.h"
#include "platform/text/Rtf.h"

using namespace platform;

namespace {

TextAttributes helvetica(qreal size = 11)
{
    TextAttributes a;
    a.fontFamily = QStringLiteral("Helvetica");
    a.pixelSize = size;
    return a;
}

}  // namespace

TEST(RtfReader, ReadsCocoaStyleDocument)
{
    const RtfReadResult r = readRtf(readFixture("cocoa.rtf"));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    const StyledText &t = r.text;
    EXPECT_EQ(t.plainText(), QString::fromUtf8("Café “quoted” it’s 😀\nCentred and a link end.\nLast line."));

    EXPECT_TRUE(hasRun(t, QString::fromUtf8("Café “quoted” it’s 😀\n"), helvetica()));

    TextAttributes centred = helvetica();
    centred.alignment = TextAlignment::Center;
    TextAttributes boldRed = centred;
    boldRed.fontFamily = QStringLiteral("Helvetica-Bold");
    boldRed.bold = true;
    boldRed.foreground = QColor(220, 20, 60);
    EXPECT_TRUE(hasRun(t, QStringLiteral("Centred"), boldRed));
    EXPECT_TRUE(hasRun(t, QStringLiteral(" and "), centred));
    TextAttributes link = centred;
    link.link = QStringLiteral("https://example.com/a?b=1");
    link.foreground = QColor(0, 0, 233);
    link.underline = true;
    EXPECT_TRUE(hasRun(t, QStringLiteral("a link"), link));
    EXPECT_TRUE(hasRun(t, QStringLiteral(" end.\n"), centred));

    TextAttributes italic = helvetica();
    italic.italic = true;
    EXPECT_TRUE(hasRun(t, QStringLiteral("Last "), helvetica()));
    EXPECT_TRUE(hasRun(t, QStringLiteral("line"), italic));
    EXPECT_EQ(t.runs().size(), 8);
}

TEST(RtfReader, ReadsMacRomanDocument)
{
    const RtfReadResult r = readRtf(readFixture("macroman.rtf"));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.text.plainText(), QString::fromUtf8("Crème brûlée “Mac” • café Geneva…"));
    TextAttributes geneva;
    geneva.fontFamily = QStringLiteral("Geneva");
    geneva.pixelSize = 12;
    geneva.alignment = TextAlignment::Left;
    EXPECT_TRUE(hasRun(r.text, QString::fromUtf8(" Geneva…"), geneva));
}

// A word-processor file: style sheet, document info, header, footnote, list text, pictures with
// hexadecimal and binary data (whose bytes hold braces and backslashes), an object, bookmarks.
TEST(RtfReader, ReadsWordStyleDocument)
{
    QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\\stshfdbch0{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2{\\*\\panose "
        "02020603050405020304}Times New Roman;}{\\f1\\fswiss\\fcharset0\\fprq2{\\*\\panose "
        "020b0604020202020204}Arial;}}\r\n"
        "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
        "{\\stylesheet{\\ql \\li0\\ri0\\widctlpar\\f0\\fs24 \\snext0 Normal;}{\\*\\cs10 \\additive Default Paragraph "
        "Font;}}\r\n"
        "{\\info{\\title Secret title}{\\author Someone}{\\creatim\\yr2004\\mo5\\dy1}}\r\n"
        "\\paperw12240\\paperh15840\\margl1800\\margr1800\r\n"
        "{\\header \\pard\\plain \\f0 Header text\\par}\r\n"
        "\\pard\\plain \\ql \\li0\\ri0\\f0\\fs24 {\\b Bold} words\\tab tabbed\\line next "
        "\\u8220\\'93quoted\\u8221\\'94 "
        "{\\*\\bkmkstart here}{\\*\\bkmkend here}\\par\r\n"
        "\\pard \\qj\\li720\\fi-360 {\\pntext\\f1 \\'b7\\tab}{\\*\\pn \\pnlvlblt\\pnf1{\\pntxtb \\'b7}}Item"
        "{\\footnote \\pard\\plain footnote text}\\par\r\n"
        "{\\*\\shppict{\\pict{\\*\\picprop}\\pngblip\\picw10\\pich10 89504e470d0a1a0a}}"
        "{\\nonshppict{\\pict\\wmetafile8\\bin6 ";
    rtf.append("}{\\\x01\xff", 6);
    rtf += "}}\r\n{\\field{\\*\\fldinst {\\f1 HYPERLINK \\\\l \"anchor\"}}{\\fldrslt {\\ul\\cf2 jump}}} and "
           "{\\object\\objemb{\\*\\objdata 0102}{\\result plain}}\r\n\\par}";
    const RtfReadResult r = readRtf(rtf);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.text.plainText(), QString::fromUtf8("Bold words\ttabbed\u2028next “quoted” \n·\tItem\njump and \n"));

    TextAttributes times;
    times.fontFamily = QStringLiteral("Times New Roman");
    times.pixelSize = 12;
    times.alignment = TextAlignment::Left;
    TextAttributes bold = times;
    bold.bold = true;
    EXPECT_TRUE(hasRun(r.text, QStringLiteral("Bold"), bold));
    TextAttributes listed = times;
    listed.alignment = TextAlignment::Justified;
    listed.leftIndent = 36;
    listed.firstLineIndent = -18;
    TextAttributes bullet = listed;
    bullet.fontFamily = QStringLiteral("Arial");
    EXPECT_TRUE(hasRun(r.text, QString::fromUtf8("·\t"), bullet));
    TextAttributes jump = listed;
    jump.underline = true;
    jump.foreground = QColor(0, 0, 255);
    jump.link = QStringLiteral("#anchor");
    EXPECT_TRUE(hasRun(r.text, QStringLiteral("jump"), jump));
}

TEST(RtfReader, CharacterEscapesAndUnicode)
{
    struct Case {
        const char *rtf;
        const char *text;
    } cases[] = {
        {"{\\rtf1 a\\~b\\-c\\_d\\{\\}\\\\}", "a\u00a0b\u00adc\u2011d{}\\"},
        {"{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}", "—–•‘’“”"},
        // \uc1 skips one fallback character, \uc0 none, \uc2 two (a \'hh counts as one).
        {"{\\rtf1 \\u8364?x\\uc0\\u8364 y\\uc2\\u8364\\'80\\'80z}", "€x€y€z"},
        {"{\\rtf1 \\u-3937?}", "\uf09f"},  // negative values are the upper half
        {"{\\rtf1\\uc0 \\u-10179\\u-8704 !}", "😀!"},
        {"{\\rtf1\\uc0 \\u55357 x}", "\ufffdx"},  // a lone surrogate is replaced
        {"{\\rtf1 line\\\nbreak\\\r\nagain}", "line\nbreak\nagain"},
        {"{\\rtf1 {\\*\\unknowndest hidden}{\\*\\expandedcolortbl;;}\\unknownword shown}", "shown"},
        {"{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1}", "Аб"},
        {"{\\rtf1\\ansi{\\fonttbl\\f0\\fnil\\fcharset128 MS Gothic;}\\f0 \\'82\\'a0}", "あ"},
        {"{\\rtf1 {{\\NeXTGraphic pic.png \\width20 \\height20}\\'ac}after}", "after"},
        {"{\\rtf1 a\\cell b\\row c\\page d}", "a\tb\nc\nd"},
    };
    for (const Case &c : cases) {
        const RtfReadResult r = readRtf(QByteArray(c.rtf));
        EXPECT_TRUE(r.ok()) << c.rtf << ": " << r.error.toStdString();
        EXPECT_EQ(r.text.plainText(), QString::fromUtf8(c.text)) << c.rtf;
    }
}

TEST(RtfReader, CharacterAndParagraphWords)
{
    const RtfReadResult r = readRtf(
        "{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}\\fs23 \\strike s\\strike0\\super p\\nosupersub\\sub q\\plain "
        "\\cb1 bg\\highlight0 \\uldb u\\ul0 n\\pard\\qr\\ri40\\sb60\\sa100 r\\par}");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.text.plainText(), QStringLiteral("spqbgunr\n"));
    // The paragraph's words, given after its first text, still apply to all of it.
    TextAttributes paragraph;
    paragraph.alignment = TextAlignment::Right;
    paragraph.rightIndent = 2;
    paragraph.spaceBefore = 3;
    paragraph.spaceAfter = 5;
    TextAttributes a = paragraph;
    a.pixelSize = 11.5;
    a.strikethrough = true;
    EXPECT_TRUE(hasRun(r.text, QStringLiteral("s"), a));
    a.strikethrough = false;
    a.script = TextScript::Superscript;
    EXPECT_TRUE(hasRun(r.text, QStringLiteral("p"), a));
    a.script = TextScript::Subscript;
    EXPECT_TRUE(hasRun(r.text, QStringLiteral("q"), a));
    TextAttributes plain = paragraph;
    plain.background = QColor(1, 2, 3);
    EXPECT_TRUE(hasRun(r.text, QStringLiteral("bg"), plain));
    plain.background = QColor();
    plain.underline = true;
    EXPECT_TRUE(hasRun(r.text, QStringLiteral("u"), plain));
    EXPECT_TRUE(hasRun(r.text, QStringLiteral("nr\n"), paragraph));
    EXPECT_EQ(r.text.attributesAt(0).alignment, TextAlignment::Right);
}

TEST(RtfReader, NotRtfIsAnError)
{
    for (const char *data : {"", "plain text", "{\\rt", "<html>{\\rtf1 x}</html>"}) {
        const RtfReadResult r = readRtf(QByteArray(data));
        EXPECT_FALSE(r.ok()) << data;
        EXPECT_TRUE(r.text.isEmpty()) << data;
    }
    EXPECT_TRUE(readRtf(QByteArray("\r\n {\\rtf1 x}")).ok());
}

TEST(RtfReader, PlainTextFunction)
{
    EXPECT_EQ(plainTextFromRtf(readFixture("macroman.rtf")), QString::fromUtf8("Crème brûlée “Mac” • café Geneva…"));
    EXPECT_EQ(plainTextFromRtf("no rtf"), QString());
}
