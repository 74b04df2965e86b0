/*
 * Checks that Readerware database scripts turn into media items, from a script on disk or from
 * text built in the test. A CREATE TABLE statement fixes the order of the columns, each INSERT row
 * is read against that order, and integer columns such as BOOKFORMAT are resolved through separate
 * list tables to the text the item stores. The type, derived from the path or passed in, selects
 * the main table and the class of the items. The lower steps, finding a definition and finding the
 * inserts, are also called directly for their failure results and log messages.
 */
#include "exchange/LIReaderwareImporter.h"

#include "model/LIBook.h"
#include "support/LogCapture.h"
#include "support/TestHooks.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

using platform::Value;

namespace {

// VL_FIXTURES_DIR is joined to the literal by the preprocessor's string concatenation, so the
// build must define it as a quoted string.
QString fixture(const char *name)
{
    return QStringLiteral(VL_FIXTURES_DIR "/exchange/readerware/") + QString::fromLatin1(name);
}

// A value that is not set reads as empty text here, so the isEmpty checks below mean that the
// importer stored nothing.
QString str(const LIMedia &item, const char *key)
{
    return item.valueForKey(QString::fromLatin1(key)).toString();
}

class ReaderwareImporterTest : public ::testing::Test {
protected:
    // Runs before every test of the fixture, so the call has to bear being repeated within one
    // process.
    void SetUp() override { LIMedia::initializeAllKinds(); }
};

}  // namespace

TEST_F(ReaderwareImporterTest, RowsBecomeItemsAwaitingLookup)
{
    const LIImportedItems items = LIReaderwareImporter().importedItemsFromContentsAtPath(fixture("dump.script"));
    // The result is tested before it is dereferenced, because a failed import gives an empty
    // result and not an empty list.
    ASSERT_TRUE(items);
    // The row without "(" right after VALUES and the one with an open quote are not rows.
    ASSERT_EQ(items->size(), 2u);
    const LIMedia &first = *(*items)[0];
    EXPECT_EQ(first.classObject().className(), QStringLiteral("LIBook"));
    EXPECT_EQ(first.state(), 21);
    // The apostrophe is also the script's quote character, so this title shows that a quote inside
    // a text does not end it.
    EXPECT_EQ(str(first, "title"), QStringLiteral("It's a title"));
    EXPECT_TRUE(str(first, "author").isEmpty());
    EXPECT_TRUE(str(first, "asin").isEmpty());
    EXPECT_TRUE(first.valueForKey(QStringLiteral("signedItem")).toBool());
    EXPECT_EQ(str(first, "format"), QStringLiteral("Hardcover"));
    // Condition 2 has an empty list text: nothing is set.
    EXPECT_TRUE(str(first, "condition").isEmpty());
    // The column arrives as a date value and not as the text of the script.
    EXPECT_TRUE(first.valueForKey(QStringLiteral("publishDate")).isDate());
    // An unquoted NULL is no value, in an integer column too.
    EXPECT_EQ(first.valueForKey(QStringLiteral("pages")).toInt(), 0);

    const LIMedia &second = *(*items)[1];
    EXPECT_EQ(str(second, "author"), QStringLiteral("Some Writer"));
    EXPECT_EQ(str(second, "asin"), QStringLiteral("0306406152"));
    // DECIMAL(10,2) did not end the column list, so PAGES is the sixth value.
    EXPECT_EQ(second.valueForKey(QStringLiteral("pages")).toInt(), 320);
    EXPECT_FALSE(second.valueForKey(QStringLiteral("signedItem")).toBool());
    EXPECT_EQ(str(second, "condition"), QStringLiteral("Like new"));
    EXPECT_TRUE(str(second, "format").isEmpty());
    EXPECT_TRUE(second.valueForKey(QStringLiteral("publishDate")).isNil());
}

// A long lookup list, items that each look a text up in it, and a table of many columns: the
// last text of a repeated key wins, as it always did, and every column is read.
TEST_F(ReaderwareImporterTest, LongListsAndWideTablesAreReadWhole)
{
    QString script = QStringLiteral("CREATE TABLE READERWAREFORMATLIST (ROWKEY INTEGER, LISTITEM VARCHAR(40))\n");
    // The main table gets three named columns and 3000 extra ones, so each row below carries 3003
    // values.
    script += QStringLiteral("CREATE TABLE READERWARE (ROWKEY INTEGER, BOOKFORMAT INTEGER, TITLE VARCHAR(255)");
    for (int c = 0; c < 3000; ++c)
        script += QStringLiteral(", EXTRA%1 VARCHAR(9)").arg(c);
    script += QStringLiteral(")\n");
    // Keys run from 0 to 4999, and %1 occurs twice in the pattern, so key 97 gets the text "Format
    // 97".
    for (int k = 0; k < 5000; ++k)
        script += QStringLiteral("INSERT INTO READERWAREFORMATLIST VALUES(%1,'Format %1')\n").arg(k);
    // Comes after the loop so that key 7 already has the text "Format 7" when this second one is
    // met.
    script += QStringLiteral("INSERT INTO READERWAREFORMATLIST VALUES(7,'Seventh, again')\n");
    for (int r = 0; r < 50; ++r) {
        // The first arg fills both places of %1 with the row number, the second fills %2 with the
        // format key. Row 1 refers to key 97 and row 49 to 4753, so every key used is in the list.
        script += QStringLiteral("INSERT INTO READERWARE VALUES(%1,%2,'Title %1'").arg(r).arg(r * 97 % 5000);
        for (int c = 0; c < 3000; ++c)
            script += QStringLiteral(",'x'");
        script += QStringLiteral(")\n");
    }
    const LIImportedItems items = LIReaderwareImporter::importedItemsFromText(script, LIReaderwareImporter::Books);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 50u);
    EXPECT_EQ(str(*(*items)[1], "format"), QStringLiteral("Format 97"));
    // The last row is intact, so the reader did not stop early on the long script.
    EXPECT_EQ(str(*(*items)[49], "title"), QStringLiteral("Title 49"));
    // Key 7 was inserted twice: the later text is the one found.
    const LIImportedItems seventh = LIReaderwareImporter::importedItemsFromText(
        script.section(QStringLiteral("INSERT INTO READERWARE VALUES"), 0, 0) +
            QStringLiteral("INSERT INTO READERWARE VALUES(1,7,'Seven')\n"),
        LIReaderwareImporter::Books);
    // The script was cut before its first main-table INSERT. That separator has a blank after
    // READERWARE, so it does not match the inserts into READERWAREFORMATLIST, and both definitions
    // and the whole list are kept.
    ASSERT_TRUE(seventh && seventh->size() == 1);
    EXPECT_EQ(str(*seventh->front(), "format"), QStringLiteral("Seventh, again"));
}

TEST_F(ReaderwareImporterTest, DefinitionsAndTypes)
{
    // The list table stands first and its name begins with READERWARE, so a search by prefix would
    // return the wrong definition. The second table has a column without a type and one with a
    // quoted name.
    const QString text = QStringLiteral("CREATE TABLE READERWARECONDITIONLIST (ROWKEY INTEGER, LISTITEM VARCHAR)\n"
                                        "CREATE TABLE READERWARE (ROWKEY INTEGER, TITLE, \"ISBN\" VARCHAR(20))\n");
    const auto definition = LIReaderwareImporter::findDefinitionForTable(text, QStringLiteral("READERWARE"));
    ASSERT_TRUE(definition);
    ASSERT_EQ(definition->columns.size(), 3u);
    EXPECT_EQ(definition->columns[0].type, QStringLiteral("INTEGER"));
    EXPECT_EQ(definition->columns[1].name, QStringLiteral("TITLE"));
    // A column without a type still takes its place in the list, since values are matched to
    // columns by position.
    EXPECT_EQ(definition->columns[1].type, QStringLiteral("UNKNOWN"));
    // The quotes around the name belong to the script's syntax and are removed.
    EXPECT_EQ(definition->columns[2].name, QStringLiteral("ISBN"));
    // Asking for a table the text does not define gives no definition, even though READERWARE is
    // the start of the name.
    EXPECT_FALSE(LIReaderwareImporter::findDefinitionForTable(text, QStringLiteral("READERWAREFORMATLIST")));

    struct Case {
        const char *path;
        LIReaderwareImporter::Type type;
    };
    // The directory name selects music or movies, and a path with neither name falls back to
    // books.
    const Case cases[] = {{"/x/AWare/db.script", LIReaderwareImporter::Music},
                          {"/x/VWare/db.script", LIReaderwareImporter::Movies},
                          {"/x/Other/db.script", LIReaderwareImporter::Books}};
    for (const Case &c : cases)
        EXPECT_EQ(LIReaderwareImporter::typeForPath(QString::fromLatin1(c.path)), c.type) << c.path;

    // Music has its own main table, AUDIOWARE, which is why the type must be known before the text
    // is read.
    const QString music = QStringLiteral("CREATE TABLE AUDIOWARE (ROWKEY INTEGER, ARTIST VARCHAR)\n"
                                         "INSERT INTO AUDIOWARE VALUES(1,'Band')\n");
    const auto items = LIReaderwareImporter::importedItemsFromText(music, LIReaderwareImporter::Music);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0]->classObject().className(), QStringLiteral("LIMusic"));
    EXPECT_EQ(str(*(*items)[0], "artist"), QStringLiteral("Band"));
    // The same dump read as books has no main table.
    EXPECT_FALSE(LIReaderwareImporter::importedItemsFromText(music, LIReaderwareImporter::Books));
}

TEST_F(ReaderwareImporterTest, TheDatabaseScriptsOwnFormsAreRead)
{
    // Later versions of the database name their row-holding tables "MEMORY"; the script writes
    // every character outside ASCII, and the backslash, as a backslash, "u" and four hexadecimal
    // digits, and time stamps with fractions of a second.
    const QString text =
        QStringLiteral("CREATE MEMORY TABLE READERWAREFORMATLIST(ROWKEY INTEGER,LISTITEM VARCHAR(40))\n"
                       "CREATE MEMORY TABLE READERWARE(ROWKEY INTEGER,TITLE VARCHAR_IGNORECASE(255),AUTHOR VARCHAR(80),"
                       "BOOKFORMAT INTEGER,DATEENTERED TIMESTAMP,PUBDATE DATE)\n"
                       "INSERT INTO READERWAREFORMATLIST VALUES(3,'Broch\\u00e9')\n"
                       "INSERT INTO READERWARE VALUES(1,'Caf\\u00e9 \\u65e5 C:\\u005cdir \\u00zz','Bront\\u00cb','3',"
                       "'2005-03-07 14:33:12.0','2004-11-30')\n");
    const auto items = LIReaderwareImporter::importedItemsFromText(text, LIReaderwareImporter::Books);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    const LIMedia &book = *(*items)[0];
    EXPECT_EQ(str(book, "title"), QStringLiteral("Caf\u00e9 \u65e5 C:\\dir \\u00zz"));
    EXPECT_EQ(str(book, "author"), QStringLiteral("Bront\u00cb"));
    // The row gives its format key quoted, as '3', and it still finds the list entry whose key is
    // the unquoted 3.
    EXPECT_EQ(str(book, "format"), QStringLiteral("Broch\u00e9"));
    const Value entered = book.valueForKey(QStringLiteral("purchaseDate"));
    ASSERT_TRUE(entered.isDate());
    // Date values count seconds from the start of 2001 UTC, and 978307200 is the distance from
    // 1970 to there. The conversion yields local time, so the checks below hold only if the
    // script's time stamp was read as local time.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64((entered.dateValue() + 978307200.0) * 1000));
    EXPECT_EQ(local.date(), QDate(2005, 3, 7));
    EXPECT_EQ(local.time(), QTime(14, 33, 12));
}

TEST_F(ReaderwareImporterTest, MissingDefinitionsAreLogged)
{
    // No definition at all and a definition without columns are separate failures, each with its
    // own message naming the table. Both give an empty result.
    EXPECT_FALSE(LIReaderwareImporter::findInsertsForTable(u"", std::nullopt, QStringLiteral("READERWARE")));
    EXPECT_TRUE(vltest::capturedLogContains(
        QStringLiteral("Cannot import Readerware database; could not find definition for table \"READERWARE\"")));
    EXPECT_FALSE(LIReaderwareImporter::findInsertsForTable(u"", LIReaderwareTableDefinition{QStringLiteral("T"), {}},
                                                           QStringLiteral("T")));
    EXPECT_TRUE(vltest::capturedLogContains(
        QStringLiteral("Cannot import Readerware database; could not find column definitions for table \"T\"")));
    EXPECT_FALSE(LIReaderwareImporter().importedItemsFromContentsAtPath(fixture("none.script")));
}
