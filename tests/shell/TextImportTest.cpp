// The document's text import with the program's own readers behind it: a file whose first line
// names no known column is a list of codes, and each code becomes an item awaiting lookup.

#include "DocumentFixture.h"

#include "shell/LIDocumentHooks.h"

#include "model/LIMediaServices.h"
#include "support/FakePresenter.h"
#include "support/TestHooks.h"

#include <QFile>

using platform::Value;

namespace {

// The items that reached the lookup state, with the code each carried.
class StartedLookups : public LILookupHooks {
public:
    QStringList codes;
    std::vector<bool> batch;
    void mediaDidChangeState(LIMedia &media, int) override
    {
        if (media.state() != 21)
            return;
        codes << media.valueForKey(QStringLiteral("numericIdentifier")).toString();
        batch.push_back(media.valueForKey(QStringLiteral("batchModeAdditionSoDoNotDoFeedback")).toBool());
    }
    void viewWorksOfSingleCreator(LIMedia &, const QString &, const QString &) override {}
};

class TextImportTest : public DocumentFixture {
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        previousLookups = LIMediaServices::lookupHooks();
        LIMediaServices::setLookupHooks(&lookups);
    }
    void TearDown() override
    {
        LIMediaServices::setLookupHooks(previousLookups);
        DocumentFixture::TearDown();
    }

    QString write(const char *name, const QByteArray &bytes)
    {
        const QString path = vltest::testHome() + u'/' + QString::fromLatin1(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    StartedLookups lookups;
    LILookupHooks *previousLookups = nullptr;
};

}  // namespace

TEST_F(TextImportTest, AFirstLineNamingNoKnownColumnHarvestsItsCodesForLookup)
{
    // The launch installs the exchange readers; nothing here replaces them.
    ASSERT_TRUE(documentHooks().mediaItemsForTabDelimitedFile);
    ASSERT_TRUE(documentHooks().barcodesInFile);

    struct Case {
        const char *name;
        QByteArray text;
        QStringList codes;
    };
    const Case cases[] = {
        {"two-columns.txt", "Sticker\tBin\n9780306406157\tattic\n0306406152\tbox 4\n", {"9780306406157", "0306406152"}},
        // The heading line itself holds a code; a line repeated at once is one item.
        {"heading-code.txt",
         "9780306406157\n9780306406157\nsee 012345678905 and 0306406152\n",
         {"9780306406157", "012345678905", "0306406152"}},
    };
    size_t held = library->items().size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lookups.codes.clear();
        lookups.batch.clear();
        const size_t alertsBefore = vltest::fakePresenter().callsOf(vltest::FakePresenter::Kind::Alert).size();
        const QString path = write(c.name, c.text);
        vltest::inPass([&] { document->addItemsFromFilesAtPaths({path}, false, false); });

        EXPECT_EQ(vltest::fakePresenter().callsOf(vltest::FakePresenter::Kind::Alert).size(), alertsBefore);
        EXPECT_EQ(lookups.codes, c.codes);
        EXPECT_EQ(lookups.batch, std::vector<bool>(size_t(c.codes.size()), true));
        held += size_t(c.codes.size());
        EXPECT_EQ(library->items().size(), held);
        EXPECT_TRUE(document->isShowingIncomingCategory());
        ASSERT_EQ(document->selectedItems().size(), size_t(c.codes.size()));
        for (const auto &m : document->selectedItems()) {
            EXPECT_EQ(m->classObject().className(), QStringLiteral("LIUnknownMedia"));
            EXPECT_EQ(m->state(), 21);
            EXPECT_TRUE(m->valueForKey(QStringLiteral("title")).toString().isEmpty());
        }
    }
}

TEST_F(TextImportTest, AKnownHeadingGivesTheRowsAsItemsWithoutLookup)
{
    // The same codes under headings the reader knows are items of their own, not codes to look up.
    const QString path = write("catalogue.txt",
                               "medium\ttitle\tisbn\nbook\tFirst Title\t0306406152\n"
                               "book\tSecond Title\t9780306406157\n");
    vltest::inPass([&] { document->addItemsFromFilesAtPaths({path}, false, false); });
    EXPECT_TRUE(lookups.codes.empty());
    ASSERT_EQ(library->items().size(), 2u);
    QStringList titles = selectedTitles();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"First Title", "Second Title"}));
    for (const auto &m : document->selectedItems())
        EXPECT_EQ(m->classObject().className(), QStringLiteral("LIBook"));
}
