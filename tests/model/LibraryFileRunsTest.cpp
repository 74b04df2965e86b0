// A library file large enough to be read in several runs gives what the tree of the whole file
// gives, whatever its bytes hold between and inside the items; a file the runs cannot read
// exactly is read as one tree.

#include "ItemFakes.h"
#include "ItemSamples.h"

#include "model/LILibraryFile.h"
#include "model/LIMediaXML.h"
#include "model/LIMediaXML_p.h"
#include "model/VQXMLTree.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace paths = platform::paths;

namespace {

// Element names that libraryBytes cycles through with i % 4: item 0 is a book, item 5 a movie,
// item 7 a game. Neighbouring items therefore differ in kind.
const char *const kKinds[] = {"book", "movie", "music", "game"};

// Pads the index to twelve decimal digits, so 3 ends in 000000000003. Decimal digits are valid
// hexadecimal ones, and 9000 and 9001, used for the odd items, lie beyond the indexes the
// generated items take.
QString uuidOf(int i)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
}

// Items of every kind with a description and notes of about 1 KB each, so that the file holds
// several runs; odd is put between items every so often, inside is put into every notes text.
QByteArray libraryBytes(int count, const QByteArray &odd = {}, const QByteArray &inside = {},
                        const QByteArray &head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n",
                        const QByteArray &version = "1")
{
    // The text is 52 bytes long, so the loop stops at 20 copies, 1040 bytes. An item carries it
    // twice, which makes 400 items more than 800 KB.
    QByteArray filler;
    while (filler.size() < 1000)
        filler += "harbour lantern &#x003b; copper &amp; ledger&#x000a;";
    QByteArray out =
        head + "<library uuid=\"00000000-0000-4000-8000-000000000999\" version=\"" + version + "\">\n<items>\n";
    for (int i = 0; i < count; ++i) {
        // Adds the odd bytes before items 5, 22, 39 and so on: 24 times among 400 items, 18 times
        // among 300. As 17 and 4 share no factor, they come to stand before items of every kind.
        if (!odd.isEmpty() && i % 17 == 5)
            out += odd + "\n";
        out += QByteArray("<") + kKinds[i % 4] + " uuid=\"" + uuidOf(i).toUtf8() + "\" title=\"title " +
            QByteArray::number(i) + " &#x00e9;\" rating=\"" + QByteArray::number(i % 5) + "\">";
        // The index at the end makes each description different, so items swapped or joined
        // wrongly between runs show up in the comparison.
        out += "<description>{\\rtf1\\ansi " + filler + QByteArray::number(i) + "}</description>";
        out += "<notes>" + inside + filler + "</notes>";
        out += QByteArray("</") + kKinds[i % 4] + ">\n";
    }
    // The shelf follows the items and links to item 3, so a reading that lost what stands after
    // the last run would differ from the tree.
    out += "</items>\n<shelves>\n<shelf name=\"first\" uuid=\"00000000-0000-4000-8000-000000001001\">\n"
           "<linkto uuid=\"" +
        uuidOf(3).toUtf8() + "\"/></shelf></shelves>\n</library>\n";
    return out;
}

class LibraryFileRunsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LIMedia::initializeAllKinds();
        // The services keep these pointers beyond the test, so TearDown clears them before the
        // members are destroyed.
        LIMediaServices::setMetadataQueue(&queue);
        LIMediaServices::setCoverStore(&covers);
        folder = paths::libraryFolder();
        // Opening a file for writing does not create its folder, so the folder has to exist first.
        QDir().mkpath(folder);
        LIMediaXMLPrivate::setLibraryFileThreadCount(4);
    }
    void TearDown() override
    {
        LIMediaXMLPrivate::setLibraryFileThreadCount(0);
        LIMediaServices::setMetadataQueue(nullptr);
        LIMediaServices::setCoverStore(nullptr);
    }

    // Reads the bytes from the library file, and from the tree of the whole of them.
    void expectReadAsWholeTree(const QByteArray &bytes, size_t expectedItems)
    {
        // The same path serves every case of a test; Truncate drops the bytes of the case before.
        // The ASSERT lines below leave only this helper, so a caller's loop goes on to its next
        // case.
        QFile file(LILibraryFile::libraryFilePath(folder));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        // Two libraries, so that the owner check below can tell items read from the file from
        // those of the tree. They are declared before the contents and so outlive the items in
        // them.
        FakeLibrary fromFile, fromTree;
        LILibraryFileContents read, whole;
        const LILibraryFileReadResult result = LILibraryFile::readLibraryFile(folder, &fromFile, read);
        EXPECT_FALSE(result.isCorrupt()) << result.errorText.toStdString();
        LILibraryFile::loadFromXMLTree(VQXMLTree::initWithData(bytes), &fromTree, whole);

        // Both sizes are held against a fixed number, since two readings that lost the same items
        // would still agree with each other. Stopping here also keeps the loop within both lists.
        ASSERT_EQ(read.items.size(), expectedItems);
        ASSERT_EQ(whole.items.size(), expectedItems);
        for (size_t i = 0; i < expectedItems; ++i) {
            expectSameItem(*whole.items[i], *read.items[i]);
            EXPECT_EQ(read.items[i]->library(), &fromFile);
        }
        EXPECT_EQ(read.uuid, whole.uuid);
        EXPECT_EQ(read.fileVersion, whole.fileVersion);
        ASSERT_EQ(read.shelves.size(), whole.shelves.size());
        for (size_t s = 0; s < read.shelves.size(); ++s) {
            EXPECT_EQ(read.shelves[s].name, whole.shelves[s].name);
            EXPECT_EQ(read.shelves[s].itemUUIDs, whole.shelves[s].itemUUIDs);
        }
    }

    FakeMetadataQueue queue;
    FakeCoverStore covers;
    QString folder;
};

}  // namespace

TEST_F(LibraryFileRunsTest, OddContentBetweenAndInsideItemsReadsAsTheWholeTree)
{
    // Each hides a "<", a ">" or an item's tags from a scan that looked for them alone.
    const struct {
        const char *name;
        QByteArray odd, inside;
        // Counts the odd elements that are items themselves: 400 generated plus 24 inserted gives
        // 424. The book nested in the game's own items element does not add to it.
        size_t items;
    } cases[] = {
        {"plain", {}, {}, 400},
        {"comment holding tags", "<!-- </items> </library> <shelves> -->", {}, 400},
        {"CDATA holding tags", {}, "<![CDATA[</notes></items> <shelves>]]>", 400},
        {"processing instruction", "<?marker </items> ?>", {}, 400},
        {"text and an element of no kind", "loose text <shelf name=\"a>b\"><linkto/></shelf>", {}, 400},
        {"quoted > and /> in values", "<book uuid=\"" + uuidOf(9000).toUtf8() + "\" title='a/>b>\"c'/>", {}, 424},
        {"an items element inside an item",
         "<game uuid=\"" + uuidOf(9001).toUtf8() + "\"><items><book/></items></game>",
         {},
         424},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectReadAsWholeTree(libraryBytes(400, c.odd, c.inside), c.items);
    }
}

TEST_F(LibraryFileRunsTest, FilesTheRunsCannotReadExactlyAreReadAsOneTree)
{
    // A Latin-1 declaration decodes "\xe9" as é; a document type and an older version are read
    // by the whole tree's rules.
    QByteArray latin1 = libraryBytes(300, {}, {}, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n");
    // Replaces one reference with the raw byte, in item 7 alone. Followed by a quote, that byte is
    // not valid UTF-8, so the title comes out right only if the declared encoding is obeyed.
    latin1.replace("title 7 &#x00e9;", "title 7 \xe9");
    expectReadAsWholeTree(latin1, 300);
    expectReadAsWholeTree(libraryBytes(300, {}, {}, "<?xml version=\"1.0\"?>\n<!DOCTYPE library>\n"), 300);
    expectReadAsWholeTree(libraryBytes(300, {}, {}, "<?xml version=\"1.0\"?>\n", "0"), 300);
}

TEST_F(LibraryFileRunsTest, DeclarationAmongTheItemsIsADamagedFile)
{
    // Each run would parse on its own; the whole file does not.
    const QByteArray bytes = libraryBytes(300, "<?xml version=\"1.0\"?>");
    // Written here by hand because expectReadAsWholeTree expects a file that is not corrupt.
    QFile file(LILibraryFile::libraryFilePath(folder));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    FakeLibrary library;
    LILibraryFileContents contents;
    const LILibraryFileReadResult result = LILibraryFile::readLibraryFile(folder, &library, contents);
    EXPECT_TRUE(result.isCorrupt());
    // No items of runs that parsed may stay behind in the contents. The count still finds all 300,
    // as it goes by the item tags and not by a successful parse.
    EXPECT_TRUE(contents.items.empty());
    EXPECT_EQ(result.countedCount, 300);
}

TEST(LibraryFileItemRuns, RunsCoverTheItemsAndEndAfterWholeItems)
{
    const struct {
        const char *name;
        QByteArray bytes;
    } plain[] = {
        {"plain", libraryBytes(400)},
        {"comment", libraryBytes(400, "<!-- </items> </library> -->")},
        {"CDATA", libraryBytes(400, {}, "<![CDATA[</notes></items>]]>")},
        {"processing instruction", libraryBytes(400, "<?marker </items> ?>")},
        {"quoted values", libraryBytes(400, "<book title='a/>b>\"c' other=\"</items>\"/>")},
        {"UTF-8 declaration", libraryBytes(400, {}, {}, "\xef\xbb\xbf<?xml version='1.0' encoding='UTF-8'?>")},
    };
    for (const auto &c : plain) {
        SCOPED_TRACE(c.name);
        // The size is the least a run may have, the last one excepted. At a little over 2 KB an
        // item, a run takes about thirty of them.
        const auto runs = LILibraryFile::itemRuns(c.bytes, 64 * 1024);
        ASSERT_GT(runs.size(), 3u);
        // Adding 7 steps over the tag but not its line break, so the first run starts right behind
        // the opening tag.
        EXPECT_EQ(runs.front().first, c.bytes.indexOf("<items>\n") + 7);
        // The search includes the shelves tag because some cases hold a closing items tag earlier,
        // inside a comment, CDATA or a quoted value.
        EXPECT_EQ(runs.back().second, c.bytes.indexOf("</items>\n<shelves>"));
        // Each run must start where the one before ends, so nothing is skipped or read twice.
        // Writing k + 1 keeps the unsigned bound from wrapping and leaves out the last run, which
        // may be short.
        for (size_t k = 0; k + 1 < runs.size(); ++k) {
            EXPECT_EQ(runs[k].second, runs[k + 1].first);
            EXPECT_GE(runs[k].second - runs[k].first, 64 * 1024);
            const QByteArray before = c.bytes.left(runs[k].second);
            // The self-closed ending is there for the quoted values case, whose inserted book has
            // no closing tag.
            EXPECT_TRUE(before.endsWith("</book>") || before.endsWith("</movie>") || before.endsWith("</music>") ||
                        before.endsWith("</game>") || before.endsWith("/>"))
                << before.right(40).toStdString();
        }
    }

    // Cut right before the closing items tag, so the last item is whole but the list never ends.
    QByteArray truncated = libraryBytes(400);
    truncated.truncate(truncated.indexOf("</items>"));
    const struct {
        const char *name;
        QByteArray bytes;
    } whole[] = {
        {"Latin-1", libraryBytes(400, {}, {}, "<?xml version=\"1.0\" encoding=\"latin1\"?>")},
        {"document type", libraryBytes(400, {}, {}, "<!DOCTYPE library>")},
        {"declaration among the items", libraryBytes(400, "<?xml version=\"1.0\"?>")},
        {"truncated", truncated},
        {"another element first", "<other/>" + libraryBytes(400)},
        {"empty items", "<library version=\"1\"><items/></library>"},
    };
    for (const auto &c : whole) {
        SCOPED_TRACE(c.name);
        // An empty list is the answer for bytes that cannot be split, including an items element
        // with nothing in it.
        EXPECT_TRUE(LILibraryFile::itemRuns(c.bytes, 64 * 1024).empty());
    }
}
