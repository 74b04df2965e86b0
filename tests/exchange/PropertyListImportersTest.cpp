/*
 * Runs three importers that read the files of other cataloguing programs and turn them into
 * library items. Each takes a path and returns a list of items, or no result when the path holds
 * nothing it can read. Inputs are fixture files or property lists built in the test, and the cover
 * files they refer to are written beforehand into the folders where the importer looks. The checks
 * cover field mapping, item order, the skipping of malformed parts and the refusal of cover paths
 * that leave their folder.
 */
#include "exchange/LIPropertyListImporters.h"

#include "model/LIBook.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "support/LogCapture.h"
#include "support/TestHooks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using platform::Dictionary;
using platform::Value;
using platform::ValueArray;

namespace {

QString fixture(const QString &name)
{
    // VL_FIXTURES_DIR is joined to the text at compile time, so the build must define it as a
    // string literal.
    return QStringLiteral(VL_FIXTURES_DIR "/exchange/") + name;
}

// Creates the parent folders as needed. A failed open ends this helper but not the test that
// called it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives the text form of a value. Checks that depend on the type, such as isDate() or
// isStyledText(), go through valueForKey() instead.
QString str(const LIMedia &item, const char *key)
{
    return item.valueForKey(QString::fromLatin1(key)).toString();
}

Dictionary dict(std::initializer_list<std::pair<const char *, Value>> entries)
{
    Dictionary d;
    for (const auto &[k, v] : entries)
        d.set(QString::fromLatin1(k), v);
    return d;
}

class PropertyListImportersTest : public ::testing::Test {
protected:
    // These tests open no library, so the media kinds are set up here before an importer creates
    // items.
    void SetUp() override { LIMedia::initializeAllKinds(); }
};

}  // namespace

TEST_F(PropertyListImportersTest, CollectorFilesByKindWithCoversOnlyInsideTheArtworkFolder)
{
    writeFile(LICollectorImporter::artworkFolder() + QStringLiteral("/cover1.jpg"), "JPEGDATA");
    // This file and the next really exist, so a cover missing below means that its path was
    // refused, not that there was nothing to read.
    writeFile(LICollectorImporter::artworkFolder() + QStringLiteral("/a/b"), "INSIDE-BUT-NESTED");
    writeFile(QFileInfo(LICollectorImporter::artworkFolder()).absolutePath() + QStringLiteral("/x"), "OUTSIDE");

    const LICollectorImporter importer;
    const LIImportedItems movies =
        importer.importedItemsFromContentsAtPath(fixture(QStringLiteral("collector/Movies.xml")));
    ASSERT_TRUE(movies);
    ASSERT_EQ(movies->size(), 4u);
    const LIMedia &first = *(*movies)[0];
    EXPECT_EQ(first.classObject().className(), QStringLiteral("LIMovie"));
    EXPECT_EQ(str(first, "title"), QStringLiteral("The Long Field"));
    // Features replace the media.
    EXPECT_EQ(str(first, "format"), QStringLiteral("Widescreen"));
    EXPECT_EQ(str(first, "director"), QStringLiteral("Ada Brenner"));
    EXPECT_EQ(first.valueForKey(QStringLiteral("rating")).toInt(), 4);
    // The description was read as HTML: its carriage return, a line feed now, is white space.
    EXPECT_EQ(str(first, "mediaDescription"), QStringLiteral("Bold plains and hills"));
    const Value published = first.valueForKey(QStringLiteral("publishDate"));
    ASSERT_TRUE(published.isDate());
    EXPECT_EQ(platform::formatCalendarDate(published.dateValue(), QStringLiteral("%Y-%m-%d")),
              QStringLiteral("2005-03-07"));
    EXPECT_EQ(first.plainCoverImageData().data(), QByteArray("JPEGDATA"));
    // "../x", "/etc/passwd" and "a/b" name no cover.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_TRUE((*movies)[i]->plainCoverImageData().isNil()) << str(*(*movies)[i], "title").toStdString();

    const LIImportedItems music =
        importer.importedItemsFromContentsAtPath(fixture(QStringLiteral("collector/Music.xml")));
    ASSERT_TRUE(music);
    ASSERT_EQ(music->size(), 1u);
    // The tracks become one text with a line each, and their number is stored separately as 3.
    EXPECT_EQ(str(*(*music)[0], "trackList"), QStringLiteral("One\nTwo\nThree"));
    EXPECT_EQ((*music)[0]->valueForKey(QStringLiteral("tracks")).toInt(), 3);
    // Kept as text, because a number would lose the leading zero.
    EXPECT_EQ(str(*(*music)[0], "upc"), QStringLiteral("012345678905"));

    // A name of no kind, a missing file, and a file of another form give nothing.
    EXPECT_FALSE(importer.importedItemsFromContentsAtPath(fixture(QStringLiteral("collector/Records.xml"))));
    EXPECT_FALSE(importer.importedItemsFromContentsAtPath(fixture(QStringLiteral("collector/Books.xml"))));
    const QString notXmlDict = vltest::testHome() + QStringLiteral("/Games.xml");
    // This is well-formed XML, so the refusal is due to its form and not to a parse error.
    writeFile(notXmlDict, "<plist><dict></dict></plist>");
    EXPECT_FALSE(importer.importedItemsFromContentsAtPath(notXmlDict));
}

TEST_F(PropertyListImportersTest, BooksPackagesLastToFirstWithPartialBooksKept)
{
    const LIBooksImporter importer;
    const LIImportedItems books =
        importer.importedItemsFromContentsAtPath(fixture(QStringLiteral("books/Library.books")));
    ASSERT_TRUE(books);
    // The package with the broken definition counts among the three.
    ASSERT_EQ(books->size(), 3u);
    // The plain file named ".book" is no book; the folders come last to first.
    EXPECT_EQ(str(*(*books)[0], "title"), QStringLiteral("Gamma"));
    EXPECT_EQ(str(*(*books)[1], "title"), QStringLiteral("Beta"));
    EXPECT_EQ(str(*(*books)[2], "title"), QStringLiteral("Alpha"));
    // The broken definition is logged, its book kept with what was read.
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("Error parsing Books data from file")));
    EXPECT_TRUE(str(*(*books)[0], "author").isEmpty());

    const LIMedia &alpha = *(*books)[2];
    EXPECT_TRUE(alpha.valueForKey(QStringLiteral("signedItem")).toBool());
    EXPECT_EQ(alpha.valueForKey(QStringLiteral("pages")).toInt(), 320);
    EXPECT_TRUE(alpha.valueForKey(QStringLiteral("publishDate")).isDate());
    EXPECT_EQ(alpha.plainCoverImageData().data(), QByteArray("PNGDATA"));
    const Value description = alpha.valueForKey(QStringLiteral("mediaDescription"));
    // The description must arrive as styled text; toString() then gives its plain characters for
    // the comparison.
    ASSERT_TRUE(description.isStyledText());
    EXPECT_EQ(description.toString(), QStringLiteral("Line one"));
    // Only "True" signs; a cover path leaving the package is refused.
    const LIMedia &beta = *(*books)[1];
    EXPECT_FALSE(beta.valueForKey(QStringLiteral("signedItem")).toBool());
    EXPECT_TRUE(beta.plainCoverImageData().isNil());

    // A folder that is no Books library gives no result, which differs from an empty list.
    EXPECT_FALSE(importer.importedItemsFromContentsAtPath(vltest::testHome()));
}

TEST_F(PropertyListImportersTest, DVDCacheSectionsEntriesAndFields)
{
    const QString posters = vltest::testHome() + QStringLiteral("/Posters");
    writeFile(posters + QStringLiteral("/7.tiff"), "TIFFDATA");
    // The importer learns the poster folder from this preferences file and not from the cache
    // file, so it has to be written before the import.
    writeFile(platform::paths::home() + QStringLiteral("/Library/Preferences/") +
                  LIDVDCacheImporter::preferencesFileName(),
              platform::writeXmlPropertyList(Value(dict({{"DVD Cache Poster Location", Value(posters)}}))));

    // Competing and odd values on purpose: the ISBN wins over the Amazon ID for "asin", "Price"
    // wins over "Amazon Price", and the empty author is left out, giving "A, B". Index 7 leads to
    // the poster 7.tiff.
    const Value book = Value(dict({{"Title", Value("Book")},
                                   {"Amazon ID", Value("B000000001")},
                                   {"ISBN", Value("0306406152")},
                                   {"Authors", Value(ValueArray{Value("A"), Value(""), Value("B")})},
                                   {"Pages", Value(320)},
                                   {"Index", Value(7)},
                                   {"Plot", Value("one\ntwo")},
                                   {"Amazon Price", Value("$1")},
                                   {"Price", Value("$2")},
                                   {"Year", Value("1999")}}));
    // A cast entry is a list whose first element is the name. The role is ignored, and the bare
    // string and the empty list are skipped, which leaves "Actor One, Actor Two". The index "../7"
    // must not lead to a cover.
    const Value movie =
        Value(dict({{"Title", Value("Film")},
                    {"Media Type", Value("DVD")},
                    {"Cast",
                     Value(ValueArray{Value(ValueArray{Value("Actor One"), Value("Role")}), Value("odd"),
                                      Value(ValueArray{}), Value(ValueArray{Value("Actor Two")})})},
                    {"Length", Value(104)},
                    {"Title2", Value(1)},
                    {"Index", Value("../7")}}));
    // The two feature lists are joined into "format" with a line feed between them, ahead of any
    // use of the media type.
    const Value movieWithFeatures = Value(dict({{"Title", Value("Extras")},
                                                {"Media Type", Value("DVD")},
                                                {"Features", Value(ValueArray{Value("Widescreen")})},
                                                {"Other Special Features", Value(ValueArray{Value("Commentary")})}}));
    // Parts of the wrong type sit among good ones: a string in the book list, and a string in
    // place of the music list. Each is passed over without stopping the import.
    const Value library = Value(dict({
        {"Books", Value(dict({{"Items", Value(ValueArray{book, Value("not a dictionary")})}}))},
        {"Movies", Value(dict({{"Items", Value(ValueArray{movie, movieWithFeatures})}}))},
        {"Music", Value(dict({{"Items", Value("not a list")}}))},
        {"Video Games",
         Value(
             dict({{"Items",
                    Value(ValueArray{Value(dict({{"Title", Value("Game")},
                                                 {"Platforms", Value(ValueArray{Value("One"), Value("Two")})}}))})}}))},
    }));
    const QString path = vltest::testHome() + QStringLiteral("/DVD Cache.plist");
    writeFile(path, platform::writeXmlPropertyList(library));

    const LIImportedItems items = LIDVDCacheImporter().importedItemsFromContentsAtPath(path);
    ASSERT_TRUE(items);
    // One book, two movies, no music and one game make four. Sections follow one another in that
    // order, which the indexes below depend on.
    ASSERT_EQ(items->size(), 4u);
    const LIMedia &b = *(*items)[0];
    EXPECT_EQ(b.classObject().className(), QStringLiteral("LIBook"));
    EXPECT_EQ(str(b, "asin"), QStringLiteral("0306406152"));
    EXPECT_EQ(str(b, "author"), QStringLiteral("A, B"));
    EXPECT_EQ(str(b, "price"), QStringLiteral("$2"));
    EXPECT_EQ(b.valueForKey(QStringLiteral("pages")).toInt(), 320);
    // Line feeds became line breaks of the HTML.
    EXPECT_EQ(str(b, "mediaDescription"), QStringLiteral("one\u2028two"));
    // The year alone, given as the text "1999", is enough for a date.
    EXPECT_TRUE(b.valueForKey(QStringLiteral("publishDate")).isDate());
    EXPECT_EQ(b.plainCoverImageData().data(), QByteArray("TIFFDATA"));
    // Movies last to first: the one with features first.
    EXPECT_EQ(str(*(*items)[1], "format"), QStringLiteral("Widescreen\nCommentary"));
    const LIMedia &film = *(*items)[2];
    EXPECT_EQ(str(film, "title"), QStringLiteral("Film"));
    // The media type "DVD" doesn't end up here: without features the format stays nil or empty.
    EXPECT_TRUE(film.valueForKey(QStringLiteral("format")).isNil() || str(film, "format").isEmpty());
    EXPECT_EQ(str(film, "stars"), QStringLiteral("Actor One, Actor Two"));
    EXPECT_EQ(film.valueForKey(QStringLiteral("minutes")).toInt(), 104);
    EXPECT_TRUE(film.plainCoverImageData().isNil());
    // The music section's items are no list: skipped; the games are read.
    EXPECT_EQ(str(*(*items)[3], "platform"), QStringLiteral("One\nTwo"));

    // The poster folder as the other computer named it, in the home folder copied over.
    writeFile(
        platform::paths::home() + QStringLiteral("/Library/Preferences/") + LIDVDCacheImporter::preferencesFileName(),
        platform::writeXmlPropertyList(
            Value(dict({{"DVD Cache Poster Location",
                         Value(QStringLiteral("/Users/someone") + posters.mid(platform::paths::home().size()))}}))));
    // The stored folder starts with another user's home, which doesn't exist here. The part after
    // it, the poster folder's path with this home cut off, is looked up below the current home,
    // where 7.tiff lies.
    const LIImportedItems again = LIDVDCacheImporter().importedItemsFromContentsAtPath(path);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[0]->plainCoverImageData().data(), QByteArray("TIFFDATA"));

    // The same path now holds no property list, so there is no result, where a readable cache with
    // bad entries would still give items.
    writeFile(path, "garbage");
    EXPECT_FALSE(LIDVDCacheImporter().importedItemsFromContentsAtPath(path));
}

TEST(JoinNonEmptyStringsTest, Cases)
{
    // A null value, a value that is no list and an empty list all give a null string, so a caller
    // can tell that there was nothing to join.
    EXPECT_TRUE(LIJoinNonEmptyStrings(Value(), QStringLiteral(",")).isNull());
    EXPECT_TRUE(LIJoinNonEmptyStrings(Value("text"), QStringLiteral(",")).isNull());
    EXPECT_TRUE(LIJoinNonEmptyStrings(Value(ValueArray{}), QStringLiteral(",")).isNull());
    // The number and the empty string are skipped and leave no separator behind; with an empty
    // separator "a" and "b" simply meet.
    EXPECT_EQ(LIJoinNonEmptyStrings(Value(ValueArray{Value("a"), Value(1), Value(""), Value("b")}), QString()),
              QStringLiteral("ab"));
}
