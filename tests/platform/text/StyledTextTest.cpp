#include "TextTestSupport.h"

#include "platform/foundation/Value.h"
#include "platform/text/Rtf.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <thread>
#include <vector>

using namespace platform;

TEST(StyledText, EqualityIsByTextAndAttributes)
{
    TextAttributes bold;
    bold.bold = true;
    const StyledText plain(QStringLiteral("abc"));
    EXPECT_EQ(plain, StyledText(QStringLiteral("abc")));
    EXPECT_NE(plain, StyledText(QStringLiteral("abd")));
    EXPECT_NE(plain, StyledText(QStringLiteral("abc"), bold));

    // Equal neighbours merge, whatever pieces built them.
    StyledTextBuilder b;
    b.append(QStringLiteral("a"), bold);
    b.append(QStringLiteral("b"), bold);
    b.append(QString(), TextAttributes());
    b.append(QStringLiteral("c"), bold);
    EXPECT_EQ(b.build(), StyledText(QStringLiteral("abc"), bold));
    EXPECT_EQ(b.build().runs().size(), 1);

    // Colours compare by value, however they were specified.
    TextAttributes red, hsvRed;
    red.foreground = QColor(255, 0, 0);
    hsvRed.foreground = QColor::fromHsv(0, 255, 255);
    EXPECT_EQ(StyledText(QStringLiteral("x"), red), StyledText(QStringLiteral("x"), hsvRed));

    // Through the dynamic value.
    const Value v(std::make_shared<const StyledText>(StyledText(QStringLiteral("abc"), bold)));
    EXPECT_TRUE(v.isEqual(Value(std::make_shared<const StyledText>(b.build()))));
    EXPECT_FALSE(v.isEqual(Value(std::make_shared<const StyledText>(plain))));
    EXPECT_EQ(v.toString(), QStringLiteral("abc"));
}

TEST(StyledText, FromRunsNormalizes)
{
    TextAttributes bold, italic, centred;
    bold.bold = true;
    italic.italic = true;
    centred.alignment = TextAlignment::Center;
    // Unsorted, overlapping (later wins), with a gap and a run past the end.
    const StyledText t = StyledText::fromRuns(QStringLiteral("abcdef"),
                                              {TextRun{4, 10, bold}, TextRun{0, 3, bold}, TextRun{2, 1, italic}});
    ASSERT_EQ(t.runs().size(), 4);
    EXPECT_EQ(t.runs()[0], (TextRun{0, 2, bold}));
    EXPECT_EQ(t.runs()[1], (TextRun{2, 1, italic}));
    EXPECT_EQ(t.runs()[2], (TextRun{3, 1, TextAttributes()}));
    EXPECT_EQ(t.runs()[3], (TextRun{4, 2, bold}));

    // The first character of a paragraph decides its paragraph style.
    TextAttributes right;
    right.alignment = TextAlignment::Right;
    const StyledText p = StyledText::fromRuns(QStringLiteral("ab\ncd"),
                                              {TextRun{0, 1, centred}, TextRun{1, 3, right}, TextRun{4, 1, centred}});
    EXPECT_EQ(p.attributesAt(1).alignment, TextAlignment::Center);
    EXPECT_EQ(p.attributesAt(2).alignment, TextAlignment::Center);
    EXPECT_EQ(p.attributesAt(3).alignment, TextAlignment::Right);
    EXPECT_EQ(p.attributesAt(4).alignment, TextAlignment::Right);
    EXPECT_EQ(p.runs().size(), 2);

    EXPECT_EQ(p.mid(1, 3).plainText(), QStringLiteral("b\nc"));
    EXPECT_EQ(p.mid(3).attributesAt(0).alignment, TextAlignment::Right);
    const StyledText helvetica = p.withFont(QStringLiteral("Helvetica"), 11);
    EXPECT_EQ(helvetica.attributesAt(4).fontFamily, QStringLiteral("Helvetica"));
    EXPECT_EQ(helvetica.attributesAt(0).pixelSize, 11);
}

TEST(StyledText, LazyParseIsThreadSafe)
{
    const QByteArray source = readFixture("cocoa.rtf");
    const StyledText expected = readRtf(source).text;
    for (int round = 0; round < 20; ++round) {
        const StyledText lazy = StyledText::fromRtf(source);
        std::vector<QString> texts(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < texts.size(); ++i)
            threads.emplace_back([&lazy, &texts, i] { texts[i] = lazy.plainText(); });
        for (std::thread &t : threads)
            t.join();
        for (const QString &s : texts)
            EXPECT_EQ(s, expected.plainText());
        EXPECT_EQ(lazy, expected);
    }
    // Two lazy values of the same bytes are equal; of bytes that read the same, too.
    EXPECT_EQ(StyledText::fromRtf(source), StyledText::fromRtf(source));
    EXPECT_EQ(StyledText::fromRtf("{\\rtf1 a}"), StyledText::fromRtf("{\\rtf1\\ansi a}"));
    EXPECT_TRUE(StyledText::fromRtf("not rtf").isEmpty());
}

TEST(StyledText, DocumentRoundTrip)
{
    StyledTextBuilder b;
    TextAttributes a;
    a.fontFamily = QStringLiteral("Helvetica");
    a.pixelSize = 11.5;
    a.alignment = TextAlignment::Center;
    a.spaceAfter = 4;
    b.append(QStringLiteral("First "), a);
    TextAttributes styled = a;
    styled.bold = true;
    styled.italic = true;
    styled.underline = true;
    styled.strikethrough = true;
    styled.script = TextScript::Superscript;
    styled.foreground = QColor(1, 2, 3);
    styled.background = QColor(200, 201, 202);
    styled.link = QStringLiteral("https://example.com/");
    b.append(QStringLiteral("styled\n"), styled);
    TextAttributes second;
    second.alignment = TextAlignment::Justified;
    second.leftIndent = 20;
    second.rightIndent = 5;
    second.firstLineIndent = -10;
    second.spaceBefore = 3;
    b.append(QStringLiteral("\n"), second);
    TextAttributes third;
    third.alignment = TextAlignment::Right;
    b.append(QString::fromUtf8("line\u2028break 😀\n"), third);
    const StyledText t = b.build();

    QTextDocument document;
    t.writeToDocument(document);
    EXPECT_EQ(document.blockCount(), 4);
    EXPECT_EQ(document.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(StyledText::fromDocument(document), t);

    const auto owned = t.toDocument();
    EXPECT_GT(owned->documentLayout()->documentSize().height(), 0);
    EXPECT_EQ(StyledText::fromDocument(*owned), t);

    // An edit in the document comes back.
    QTextCursor cursor(&document);
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    QTextCharFormat boldFormat;
    boldFormat.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(boldFormat);
    const StyledText edited = StyledText::fromDocument(document);
    EXPECT_TRUE(edited.attributesAt(0).bold);
    EXPECT_EQ(edited.attributesAt(0).pixelSize, 11.5);
    EXPECT_FALSE(edited.attributesAt(5).bold);
    EXPECT_EQ(edited.plainText(), t.plainText());
}

TEST(StyledText, EmptinessWithoutParsingCountsAnUnreadSourceAsText)
{
    const platform::StyledText lazy = platform::StyledText::fromRtf(QByteArray("{\\rtf1\\ansi kept}"));
    EXPECT_FALSE(lazy.isEmptyWithoutParsing());
    EXPECT_FALSE(lazy.isEmpty());
    EXPECT_TRUE(platform::StyledText().isEmptyWithoutParsing());
    EXPECT_TRUE(platform::StyledText(QString()).isEmptyWithoutParsing());
    EXPECT_FALSE(platform::StyledText(QStringLiteral("x")).isEmptyWithoutParsing());
    // The stored bytes come back as they were.
    EXPECT_EQ(lazy.toRtf(), QByteArray("{\\rtf1\\ansi kept}"));
}
