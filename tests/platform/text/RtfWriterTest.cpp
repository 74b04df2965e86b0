#include "TextTestSupport.h"

#include "platform/text/Rtf.h"

using namespace platform;

namespace {

// Every attribute, every kind of character the writer escapes, links in and across paragraphs.
StyledText richSample()
{
    StyledTextBuilder b;
    TextAttributes plain;
    TextAttributes helvetica;
    helvetica.fontFamily = QStringLiteral("Helvetica");
    helvetica.pixelSize = 11;
    b.append(QStringLiteral("Plain {braces} \\back\\slash\ttab\n"), plain);
    TextAttributes centred = helvetica;
    centred.alignment = TextAlignment::Center;
    centred.spaceBefore = 6;
    centred.spaceAfter = 12.5;
    b.append(QString::fromUtf8("Café € ’quotes’ ¤ nbsp\u00a0"), centred);
    TextAttributes bold = centred;
    bold.bold = true;
    bold.pixelSize = 11.5;
    bold.foreground = QColor(200, 10, 20);
    b.append(QString::fromUtf8("中文 😀 \u0001\u0081"), bold);
    TextAttributes linked = centred;
    linked.link = QStringLiteral("https://example.com/x?a=\"q\"&b=\\c\n\t \\l");
    linked.underline = true;
    b.append(QStringLiteral("link\u2028across\n"), linked);
    TextAttributes indented = linked;
    indented.alignment = TextAlignment::Justified;
    indented.leftIndent = 36;
    indented.rightIndent = 10;
    indented.firstLineIndent = -18;
    indented.spaceBefore = 0;
    indented.spaceAfter = 0;
    b.append(QStringLiteral("next paragraph"), indented);
    TextAttributes other = indented;
    other.link.clear();
    other.underline = false;
    other.fontFamily = QString::fromUtf8("Hiragino Kaku Gothic 角ゴ {x}");
    other.italic = true;
    other.strikethrough = true;
    other.background = QColor(255, 255, 0);
    other.script = TextScript::Superscript;
    b.append(QStringLiteral(" styled"), other);
    TextAttributes back = indented;
    back.link.clear();
    back.underline = false;
    back.fontFamily.clear();
    back.pixelSize = 0;
    b.append(QStringLiteral(" back to defaults\nRight"), back);
    TextAttributes right;
    right.alignment = TextAlignment::Right;
    right.script = TextScript::Subscript;
    b.append(QStringLiteral("sub"), right);
    return b.build();
}

}  // namespace

TEST(RtfWriter, RoundTripsEveryAttribute)
{
    const StyledText t = richSample();
    const QByteArray rtf = writeRtf(t);
    for (char c : rtf)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << rtf.toStdString();
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252"));
    EXPECT_TRUE(rtf.contains("{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;"));
    EXPECT_TRUE(rtf.contains("{\\colortbl;\\red200\\green10\\blue20;"));
    EXPECT_TRUE(rtf.contains("Caf\\'e9 \\'80"));
    EXPECT_TRUE(rtf.contains("\\u20013?"));
    EXPECT_TRUE(rtf.contains("\\u-10179?\\u-8704?"));
    EXPECT_TRUE(rtf.contains("{\\field{\\*\\fldinst{HYPERLINK "));
    EXPECT_EQ(rtf, writeRtf(t)) << "deterministic";

    const RtfReadResult back = readRtf(rtf);
    ASSERT_TRUE(back.ok()) << back.error.toStdString();
    EXPECT_EQ(back.text, t) << rtf.toStdString();
}

TEST(RtfWriter, RoundTripsWhatTheReaderRead)
{
    for (const char *name : {"cocoa.rtf", "macroman.rtf"}) {
        const StyledText t = readRtf(readFixture(name)).text;
        const RtfReadResult again = readRtf(writeRtf(t));
        ASSERT_TRUE(again.ok()) << name;
        EXPECT_EQ(again.text, t) << name;
    }
}

TEST(RtfWriter, EmptyAndPlainText)
{
    EXPECT_EQ(readRtf(writeRtf(StyledText())).text, StyledText());
    EXPECT_TRUE(readRtf(writeRtf(StyledText())).ok());
    const StyledText plain(QStringLiteral("just text"));
    EXPECT_EQ(readRtf(writeRtf(plain)).text, plain);
}

TEST(RtfWriter, LazyValueWritesItsOwnBytes)
{
    const QByteArray source = readFixture("cocoa.rtf");
    const StyledText lazy = StyledText::fromRtf(source);
    EXPECT_EQ(lazy.toRtf(), source);
    EXPECT_EQ(lazy, readRtf(source).text);
    // A value made another way is written anew.
    EXPECT_EQ(readRtf(source).text.toRtf(), writeRtf(readRtf(source).text));
}
