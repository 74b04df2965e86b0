/*
 * Checks that media items survive being written as tab-delimited text and read back, and that
 * foreign files are read sensibly. The exporter writes a header line and one line per item, each
 * field escaped to plain ASCII. The importer matches the headings to keys, settles each record's
 * kind and unescapes its fields. The escaping is tested alone first, then the full round trip,
 * then headers, kinds and synonyms on hand-written text. readTabDelimitedFile and
 * readTabDelimitedText return a result that can carry a problem, while
 * mediaItemsForTabDelimitedFile shows problems as alerts, which a fake presenter answers and
 * records.
 */
#include "exchange/LITabDelimitedExporter.h"
#include "exchange/LITabDelimitedImporter.h"
#include "exchange/NSString-TabDelimitedExtensions.h"

#include "model/LIBook.h"
#include "model/LIMediaXML.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "model/LIUnknownMedia.h"
#include "model/LIVideoGame.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/text/StyledText.h"
#include "support/FakePresenter.h"
#include "support/TestHooks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using platform::Value;

namespace {

// Writes the bytes unchanged, so a test controls the line endings itself. The file is closed when
// the function returns, so the data is on disk before the caller uses the path.
QString writeText(const QString &name, const QByteArray &bytes)
{
    const QString path = vltest::testHome() + QLatin1Char('/') + name;
    QFile f(path);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Builds an item of the kind named in the call from key and value pairs. T cannot be deduced from
// the arguments, so every call must spell it out.
template <class T>
std::shared_ptr<T> item(std::initializer_list<std::pair<const char *, Value>> values)
{
    auto made = std::make_shared<T>();
    // The pairs hold the key first, but takeStoredValueForKey takes the value first.
    for (const auto &[key, value] : values)
        made->takeStoredValueForKey(value, QString::fromLatin1(key));
    return made;
}

class TabTextTest : public ::testing::Test {
protected:
    // Only the tests that build or read items need the kinds set up; the escaping test works on
    // bare strings and uses plain TEST.
    void SetUp() override { LIMedia::initializeAllKinds(); }
};

}  // namespace

// A slash is doubled, a line break becomes a slash and a blank, and a carriage return or a
// character outside ASCII becomes &#x, four hexadecimal digits and a semicolon. An ampersand is
// escaped only before "#x", where it would otherwise read as the start of an escape.
TEST(TabEscapingTest, EscapesAndUnescapesOneFieldAtATime)
{
    struct Case {
        QString text;     // as the item holds it
        QString escaped;  // as the file holds it
    };
    // Each pair is used in both directions. The last one shows why slashes must be read from the
    // left: in "/// " the first two give a slash, and the third with the blank gives the line
    // break.
    const Case cases[] = {
        {QStringLiteral("Caf\u00e9"), QStringLiteral("Caf&#x00e9;")},
        {QStringLiteral("AC/DC"), QStringLiteral("AC//DC")},
        {QStringLiteral("one\ntwo"), QStringLiteral("one/ two")},
        {QStringLiteral("a\rb"), QStringLiteral("a&#x000d;b")},
        {QStringLiteral("\u65e5\u672c"), QStringLiteral("&#x65e5;&#x672c;")},
        // Outside the basic plane: each half of the pair on its own.
        {QString::fromUtf8("\xF0\x9F\x98\x80"), QStringLiteral("&#xd83d;&#xde00;")},
        {QStringLiteral("Tom & Jerry"), QStringLiteral("Tom & Jerry")},
        {QStringLiteral("&#x41"), QStringLiteral("&#x0026;#x41")},
        {QStringLiteral("&#x41;"), QStringLiteral("&#x0026;#x41;")},
        {QStringLiteral("\u00e9/\n"), QStringLiteral("&#x00e9;/// ")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(escapedASCIIStringForTabDelimitedExport(c.text), c.escaped) << c.text.toStdString();
        EXPECT_EQ(unescapedASCIIStringForTabDelimitedImport(c.escaped), c.text) << c.escaped.toStdString();
    }
    // A tab becomes a space and does not come back.
    EXPECT_EQ(escapedASCIIStringForTabDelimitedExport(u"a\tb"), QStringLiteral("a b"));

    // Texts only the reader meets.
    const Case readOnly[] = {
        {QStringLiteral("\nx"), QStringLiteral("/x")},
        {QStringLiteral("end\n"), QStringLiteral("end/")},
        {QStringLiteral("AB"), QStringLiteral("&#x41;&#x42;")},
        {QStringLiteral("\u00e9\n"), QStringLiteral("&#xE9;/ ")},
        {QStringLiteral("/\n"), QStringLiteral("/// ")},
        {QStringLiteral("&#x;"), QStringLiteral("&#x;")},
        {QStringLiteral("&#X41;"), QStringLiteral("&#X41;")},
        {QStringLiteral("&A"), QStringLiteral("&&#x41;")},
        // More than four digits: cut to 16 bits.
        {QStringLiteral("\u2345"), QStringLiteral("&#x12345;")},
    };
    // Reading is more lenient than writing. A single slash is a line break even with no blank
    // after it, and escapes may have two digits or capital digits, but a capital X or an escape
    // without digits leaves the text as it is. The five digits 12345 keep their low 16 bits, 2345.
    for (const Case &c : readOnly)
        EXPECT_EQ(unescapedASCIIStringForTabDelimitedImport(c.escaped), c.text) << c.escaped.toStdString();

    EXPECT_EQ(unicharValueFromHexadecimal(u"00e9"), 0xE9);
    EXPECT_EQ(unicharValueFromHexadecimal(u"FfFf"), 0xFFFF);
    // One character that is not a hexadecimal digit spoils the whole text, and 0xFFFF is returned,
    // as for empty text. The valid input "FfFf" gives the same number, so the result alone does
    // not tell the two apart.
    EXPECT_EQ(unicharValueFromHexadecimal(u"12g"), 0xFFFF);
    EXPECT_EQ(unicharValueFromHexadecimal(u""), 0xFFFF);
}

TEST_F(TabTextTest, AllFiveKindsReadBackAsTheyWere)
{
    const double published =
        platform::parseCalendarDate(QStringLiteral("2005-03-07"), QStringLiteral("%Y-%m-%d")).value();
    // One item of each kind, with the unknown one first so that the header cannot be taken from
    // the first item alone. The texts hold what the format must escape: slash, tab, both
    // line-break characters, accented and Japanese letters, and a character outside the basic
    // plane.
    std::vector<std::shared_ptr<LIMedia>> items{
        item<LIUnknownMedia>({{"numericIdentifier", Value("0306406152")}, {"creator", Value("Someone")}}),
        item<LIBook>({{"title", Value(QStringLiteral("Caf\u00e9 / Bar"))},
                      {"author", Value("A. Writer")},
                      {"pages", Value(320)},
                      {"publishDate", Value::date(published)},
                      {"rare", Value(true)},
                      {"rating", Value(4)},
                      {"mediaDescription",
                       Value(std::make_shared<const platform::StyledText>(QStringLiteral("Line one\nLine\ttwo\r")))},
                      {"notes", Value(QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80; & more"))}}),
        item<LIMovie>({{"title", Value("Film")}, {"director", Value("D. Rector")}, {"format", Value("DVD")}}),
        item<LIMusic>({{"title", Value("Album")}, {"artist", Value("Band")}, {"tracks", Value(12)}}),
        item<LIVideoGame>({{"title", Value("Game")}, {"platform", Value("Console")}}),
    };
    LITabDelimitedExporter exporter;
    exporter.setItems(items);
    const QString path = vltest::testHome() + QStringLiteral("/export.txt");
    ASSERT_TRUE(exporter.exportToPath(path));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The description contains a carriage return, so a raw one here would mean that a field went
    // out without being escaped.
    for (char c : bytes)
        ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80 && c != '\r');
    EXPECT_FALSE(bytes.endsWith('\n'));
    const QList<QByteArray> lines = bytes.split('\n');
    // One header and five items. A line break left raw inside a field would add a line, and one at
    // the end of the file would add an empty sixth record.
    ASSERT_EQ(lines.size(), 6);
    const QList<QByteArray> header = lines[0].split('\t');
    EXPECT_EQ(header.first(), "medium");
    // The game's own column comes although unknown items came first and four kinds precede it.
    EXPECT_TRUE(header.contains("platform"));
    for (const char *dropped : {"state", "created", "plainCoverImageData", "scanningError", "lastLookupTime"})
        EXPECT_FALSE(header.contains(dropped)) << dropped;

    const LITabDelimitedReadResult read = LITabDelimitedImporter::readTabDelimitedFile(path);
    ASSERT_FALSE(read.problem);
    // Must hold before the loop below, which uses the same index for both lists.
    ASSERT_EQ(read.items.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const LIMedia &original = *items[i];
        const LIMedia &back = *read.items[i];
        // The addresses are compared, since items of one kind share a single class object.
        ASSERT_EQ(&back.classObject(), &original.classObject()) << i;
        // Every item read from a file gets state 99, whatever state the original had.
        EXPECT_EQ(back.state(), 99);
        for (const QString &key : original.classObject().attributeKeys()) {
            // These two cannot match: the reader sets its own state, and neither key is exported.
            // The other keys left out of the export are still compared, as the items above do not
            // set them.
            if (key == QLatin1String("state") || key == QLatin1String("creationTime"))
                continue;
            // Both sides go through the same substitution, so a difference that it levels out does
            // not count as a loss.
            const Value want = original.classObject().possiblySubstituteNullForValue(original.valueForKey(key), key);
            const Value got = back.classObject().possiblySubstituteNullForValue(back.valueForKey(key), key);
            // A tab is written as a space.
            EXPECT_EQ(got.toString().toStdString(),
                      want.toString().replace(QLatin1Char('\t'), QLatin1Char(' ')).toStdString())
                << i << " " << key.toStdString();
            // Checked apart from the text, because comparing strings does not tell a missing value
            // from an empty one.
            EXPECT_EQ(got.isNil(), want.isNil()) << i << " " << key.toStdString();
        }
    }
    // The description comes back as styled text with its line breaks; the tab became a space.
    const Value description = read.items[1]->valueForKey(QStringLiteral("mediaDescription"));
    ASSERT_TRUE(description.isStyledText());
    // In the file this field reads "Line one/ Line two&#x000d;", so the line break and the
    // carriage return come back by different rules.
    EXPECT_EQ(description.toString(), QStringLiteral("Line one\nLine two\r"));
    EXPECT_TRUE(read.items[1]->valueForKey(QStringLiteral("publishDate")).isDate());
}

TEST_F(TabTextTest, BooksThenMoviesGiveOneHeaderInKindOrder)
{
    LITabDelimitedExporter exporter;
    // The second book comes after the movie to show that a kind met again adds no columns.
    exporter.setItems({std::make_shared<LIBook>(), std::make_shared<LIMovie>(), std::make_shared<LIBook>()});
    const QStringList columns = exporter.columnKeys();
    // The expected header is "medium", then the book's keys in their own order, then the movie's
    // keys that the book lacks. A key that both kinds have stays at the book's position.
    QStringList expected{QStringLiteral("medium")};
    for (const QString &k : LIBook::staticClassObject().attributeKeys())
        expected << k;
    for (const QString &k : LIMovie::staticClassObject().attributeKeys())
        if (!expected.contains(k))
            expected << k;
    // Removed only after merging, which leaves the order of the remaining keys untouched.
    expected.removeIf([](const QString &k) {
        return k == QLatin1String("plainCoverImageData") || k == QLatin1String("state") ||
            k == QLatin1String("scanningError") || k == QLatin1String("creationTime") ||
            k == QLatin1String("lastLookupTime");
    });
    EXPECT_EQ(columns, expected);
    // A book has no director column value: the field stays empty.
    const QStringList lines = exporter.exportedText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    // Empty fields keep their tabs, so each record is as wide as the header and a value stays
    // under its heading.
    EXPECT_EQ(lines[1].split(QLatin1Char('\t')).size(), columns.size());
}

TEST_F(TabTextTest, HeaderCases)
{
    // An empty file or an empty first line raises an alert. A first line without known headings
    // gives no items and no alert, and so does a good header with no records below it.
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *alertTitle;  // null: no alert
        int items;
    };
    const Case cases[] = {
        {"empty.txt", "", "Problem Reading empty.txt", 0},
        {"noheader.txt", "\nbook\t123", "Headers Look Bad in noheader.txt", 0},
        // Not tab-delimited text: the caller looks for codes instead.
        {"codes.txt", "My list\n0306406152\n", nullptr, 0},
        {"unknown.txt", "colour\tsmell\nred\tsweet", nullptr, 0},
        {"crlf.txt", "Title\tUPC\r\nOne\t012345678905\r\n\r\nTwo\t\r\n", nullptr, 2},
        {"headeronly.txt", "Title\tAuthor", nullptr, 0},
    };
    for (const Case &c : cases) {
        // Drops what an earlier case left in the script, so that an unused answer cannot serve the
        // next case.
        vltest::fakePresenter().clearScript();
        // Compared with the count after the call, to prove that a case without an alert title
        // showed none.
        const int before = vltest::fakePresenter().count(vltest::FakePresenter::Kind::Alert);
        // The answer has to be queued before the import, since the alert comes up inside that
        // call.
        if (c.alertTitle)
            vltest::fakePresenter().answerAlert(0);
        const auto items = LITabDelimitedImporter::mediaItemsForTabDelimitedFile(writeText(c.name, c.bytes));
        // In crlf.txt the blank line makes no item, while "Two" with an empty code does, which
        // gives two.
        EXPECT_EQ(int(items.size()), c.items) << c.name;
        if (c.alertTitle) {
            EXPECT_EQ(vltest::fakePresenter().lastCall().title, QString::fromLatin1(c.alertTitle));
        } else {
            EXPECT_EQ(vltest::fakePresenter().count(vltest::FakePresenter::Kind::Alert), before) << c.name;
        }
    }
    // A file that cannot be opened reads like an empty one.
    vltest::fakePresenter().answerAlert(0);
    EXPECT_TRUE(LITabDelimitedImporter::mediaItemsForTabDelimitedFile(vltest::testHome() + QStringLiteral("/none.txt"))
                    .empty());
    // The title shows the file's name without its directory.
    EXPECT_EQ(vltest::fakePresenter().lastCall().title, QStringLiteral("Problem Reading none.txt"));
}

TEST_F(TabTextTest, RecordsFindTheirKindAndValues)
{
    // Columns: an ignored one, a format, a repeated key (later non-empty wins, empty only fills),
    // a translated flag, and kind-revealing fields.
    const QByteArray text = "Colour\tFormat\tTitle\tName\tRare\tAuthor\tPlatform\tPublished\n"
                            "red\tBlu-ray\tFirst\t\tyes\t\t\t2005-03-07\n"
                            "red\t\t\tSecond\tmaybe\tSomeone\tConsole\tsoon\n"
                            "\t\tThird\t\t\t\tConsole\textra\textra\n"
                            "\t\tFourth\n";
    const auto result = LITabDelimitedImporter::readTabDelimitedText(QString::fromLatin1(text), QStringLiteral("x"));
    ASSERT_FALSE(result.problem);
    ASSERT_EQ(result.items.size(), 4u);
    // This record has neither author nor platform, so its format, "Blu-ray", is what makes it a
    // movie.
    EXPECT_EQ(result.items[0]->classObject().className(), QStringLiteral("LIMovie"));
    // Title and Name both lead to the title key. The empty Name field comes later but does not
    // wipe out "First".
    EXPECT_EQ(result.items[0]->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("First"));
    EXPECT_EQ(result.items[0]->valueForKey(QStringLiteral("format")).toString(), QStringLiteral("Blu-ray"));
    EXPECT_TRUE(result.items[0]->valueForKey(QStringLiteral("rare")).toBool());
    EXPECT_TRUE(result.items[0]->valueForKey(QStringLiteral("publishDate")).isDate());
    // Author comes before Platform in the header, so it decides.
    EXPECT_EQ(result.items[1]->classObject().className(), QStringLiteral("LIBook"));
    EXPECT_EQ(result.items[1]->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Second"));
    // A text the translations do not list, and an unreadable date, are dropped.
    EXPECT_FALSE(result.items[1]->valueForKey(QStringLiteral("rare")).toBool());
    EXPECT_TRUE(result.items[1]->valueForKey(QStringLiteral("publishDate")).isNil());
    // The record has nine fields for eight headings. The ninth has no key and is ignored, and
    // "extra" under Published is not a date.
    EXPECT_EQ(result.items[2]->classObject().className(), QStringLiteral("LIVideoGame"));
    // The record stops after its third field. The missing ones count as empty, so nothing reveals
    // a kind.
    EXPECT_EQ(result.items[3]->classObject().className(), QStringLiteral("LIUnknownMedia"));
    EXPECT_EQ(result.items[3]->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Fourth"));
    // Reading only builds the items; none belongs to a library yet.
    for (const auto &i : result.items)
        EXPECT_EQ(i->library(), nullptr);
}

TEST_F(TabTextTest, ExportedColumnNamesWinOverSynonyms)
{
    // "stars" is also a synonym of the rating, "creator" of the author; "aspect" is the format's
    // XML name. Columns of the program's bookkeeping are not read.
    const QByteArray text = "medium\tstars\tcreator\taspect\tstate\tcreated\tpages\n"
                            "movie\tA. Actor\t\tDVD\t21\t2005-01-01\t300\n"
                            "unknown\t\tSomebody\t\t\t\t\n";
    const auto result = LITabDelimitedImporter::readTabDelimitedText(QString::fromLatin1(text), QStringLiteral("x"));
    ASSERT_EQ(result.items.size(), 2u);
    const LIMedia &movie = *result.items[0];
    EXPECT_EQ(movie.classObject().className(), QStringLiteral("LIMovie"));
    // The heading is taken as the column name "stars" and not as the synonym, so the text lands
    // here and the rating below stays at 0.
    EXPECT_EQ(movie.valueForKey(QStringLiteral("stars")).toString(), QStringLiteral("A. Actor"));
    EXPECT_EQ(movie.valueForKey(QStringLiteral("rating")).toInt(), 0);
    EXPECT_EQ(movie.valueForKey(QStringLiteral("format")).toString(), QStringLiteral("DVD"));
    // The file says 21 in its state column, but the reader's own 99 stands.
    EXPECT_EQ(movie.state(), 99);
    // A book's column on a movie is dropped.
    EXPECT_EQ(movie.storedValueForKey(QStringLiteral("pages")).toInt(), 0);
    // On an item of unknown kind, "creator" is a key of its own and is not turned into an author.
    EXPECT_EQ(result.items[1]->valueForKey(QStringLiteral("creator")).toString(), QStringLiteral("Somebody"));
}

TEST_F(TabTextTest, HeadingsOfOtherCataloguesFindTheirKeys)
{
    // Headings as other programs export them: case, blanks and punctuation do not count.
    struct Case {
        const char *heading;
        const char *key;
    };
    const Case cases[] = {{"ISBN13", "ean"},
                          {"ISBN-13", "ean"},
                          {"UPC/EAN", "ean"},
                          {"EAN/UPC", "ean"},
                          {"Year Published", "publishDate"},
                          {"Date Purchased", "purchaseDate"},
                          {"Number of Pages", "pages"},
                          {"ISBN", "asin"}};
    // The heading is put in lower case before the call, as keyForSynonym is asked here only to see
    // past blanks and punctuation. "ISBN" alone leads to asin, while the forms with 13 lead to
    // ean.
    for (const Case &c : cases)
        EXPECT_EQ(LIMedia::keyForSynonym(QString::fromLatin1(c.heading).toLower()), QString::fromLatin1(c.key))
            << c.heading;

    // The same mapping seen from the outside: a heading that is only a synonym still carries its
    // value into the item.
    const auto result = LITabDelimitedImporter::readTabDelimitedText(
        QStringLiteral("Title\tAuthor\tISBN13\nDune\tFrank Herbert\t9780306406157\n"), QStringLiteral("x"));
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0]->valueForKey(QStringLiteral("ean")).toString(), QStringLiteral("9780306406157"));
}

TEST_F(TabTextTest, AnExportThatCannotBeWrittenSaysSo)
{
    LITabDelimitedExporter exporter;
    exporter.setItems({std::make_shared<LIBook>()});
    QString error;
    // The directory "missing" does not exist and opening a file does not create it, so the write
    // fails. The error argument is optional; the round-trip test leaves it out.
    EXPECT_FALSE(exporter.exportToPath(vltest::testHome() + QStringLiteral("/missing/x.txt"), &error));
    EXPECT_FALSE(error.isEmpty());
}
