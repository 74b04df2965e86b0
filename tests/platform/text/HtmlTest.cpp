#include "TextTestSupport.h"

#include "platform/text/HtmlImport.h"
#include "platform/text/PlainText.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>

#include <sys/inotify.h>
#include <unistd.h>

using namespace platform;

namespace {

// Watches files for being opened or read, so a test sees that nothing touched them.
class OpenWatch {
public:
    OpenWatch() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool watch(const QString &path)
    {
        return inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS) >= 0;
    }
    int events()
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return count;
            for (char *p = buffer; p < buffer + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                ++count;
                p += sizeof(inotify_event) + e->len;
            }
        }
    }

private:
    int m_fd;
};

}  // namespace

TEST(HtmlImport, TextAndStyles)
{
    const StyledText t = StyledText::fromHtml(QByteArray(
        "<p>Hello <b>bold</b> &amp; &eacute;t&eacute;<br>next &#x1F600;</p><p><a href=\"https://example.com/\">link</a>"
        "&#xfffc;</p>"));
    EXPECT_EQ(t.plainText(), QString::fromUtf8("Hello bold & été\u2028next 😀\nlink"));
    EXPECT_TRUE(t.attributesAt(int(t.plainText().indexOf(QStringLiteral("bold")))).bold);
    EXPECT_FALSE(t.attributesAt(0).bold);
    EXPECT_EQ(t.attributesAt(t.length() - 1).link, QStringLiteral("https://example.com/"));
    EXPECT_EQ(plainTextFromHtml("a<br>b"), QString::fromUtf8("a\u2028b"));
    // The bytes are UTF-8 whatever the page claims.
    EXPECT_EQ(plainTextFromHtml("<meta charset=\"iso-8859-1\">caf\xc3\xa9"), QString::fromUtf8("café"));
}

// HTML of more tags than any description has (where the importer's time grows with the square
// of the list items or of the nesting) is taken as its text alone, without the markup.
TEST(HtmlImport, HtmlOfVeryManyTagsGivesItsText)
{
    QString list = QStringLiteral("<style>p { color: red }</style><h1>Tracks</h1><ul>");
    for (int i = 0; i < 20000; ++i)
        list += QStringLiteral("<li>Track&nbsp;%1 &amp; <b>more</b></li>").arg(i);
    list += QStringLiteral("</ul><p>a &lt; b &#x1F600;</p>");
    const QString text = StyledText::fromHtml(list).plainText();
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 20002);
    EXPECT_EQ(lines[0], QStringLiteral("Tracks"));
    EXPECT_EQ(lines[12346], QString::fromUtf8("Track\u00a012345 & more"));
    EXPECT_EQ(lines.last(), QString::fromUtf8("a < b 😀"));

    QString deep;
    for (int i = 0; i < 30000; ++i)
        deep += QStringLiteral("<b>");
    deep += QStringLiteral("x");
    EXPECT_EQ(StyledText::fromHtml(deep).plainText(), QStringLiteral("x"));
    // A table of a few kilobytes whose rows the importer would fill out to 30,000 cells: a line
    // for each cell written.
    QString table = QStringLiteral("<table><tr>") + QStringLiteral("<td>c").repeated(100);
    table += QStringLiteral("<tr><td>r").repeated(300) + QStringLiteral("</table>");
    EXPECT_EQ(StyledText::fromHtml(table).plainText().count(u'\n'), 100 + 300 - 1);
    // Below the bounds the importer reads it, styles and all.
    EXPECT_TRUE(StyledText::fromHtml(QByteArray("<ul><li><b>one</b></li></ul>")).attributesAt(0).bold);
}

// Pictures and style sheets named by the HTML, in every form a path can take, are never opened,
// neither while importing nor when the result is laid out.
TEST(HtmlImport, ReadsNoFileItRefersTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("picture.png"));
    QImage image(40, 300, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(png));
    const QString css = dir.filePath(QStringLiteral("style.css"));
    {
        QFile f(css);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("p { color: red }");
    }
    OpenWatch watch;
    ASSERT_TRUE(watch.watch(png));
    ASSERT_TRUE(watch.watch(css));

    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QString html = QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%2\">"
                                        "<style>@import url(\"file://%2\");</style></head><body>"
                                        "<p>before <img src=\"file://%1\"> <img src=\"%1\"> <img src=\"picture.png\">"
                                        " after</p></body></html>")
                             .arg(png, css);
    const StyledText t = StyledText::fromHtml(html);
    const auto document = t.toDocument();
    const qreal height = document->documentLayout()->documentSize().height();
    document->setTextWidth(200);
    (void)document->idealWidth();
    QDir::setCurrent(previous);

    EXPECT_EQ(watch.events(), 0);
    EXPECT_EQ(t.plainText(), QStringLiteral("before    after"));
    EXPECT_FALSE(t.plainText().contains(QChar::ObjectReplacementCharacter));
    const auto textOnly = StyledText::fromHtml(QStringLiteral("<p>before    after</p>")).toDocument();
    EXPECT_EQ(height, textOnly->documentLayout()->documentSize().height());

    // The refusing document is asked for the style sheet and answers nothing.
    ResourcelessTextDocument refusing;
    refusing.setHtml(html);
    EXPECT_GE(refusing.resourceRequests(), 1);
    EXPECT_EQ(watch.events(), 0);

    // The watch does see an open.
    QFile f(png);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    f.readAll();
    EXPECT_GT(watch.events(), 0);
}
