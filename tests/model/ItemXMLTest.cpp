// The item element: every kind and value type through a written file and back, the reasons' children,
// old-version conversions, damaged input, and the undo snapshot through undo and redo.

#include "ItemFakes.h"
#include "ItemSamples.h"

#include "model/LILibraryFile.h"
#include "model/LIMediaXML.h"
#include "platform/foundation/Exception.h"
#include "platform/text/StyledText.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// Unwraps the array stored under key into item pointers, in stored order. A nil value comes out as
// an empty list, which the redo check on downloadedMedia relies on.
std::vector<std::shared_ptr<LIMedia>> items(const LIMedia &media, const QString &key)
{
    std::vector<std::shared_ptr<LIMedia>> out;
    for (const platform::Value &v : media.valueForKey(key).array())
        out.push_back(v.objectAs<LIMedia>());
    return out;
}

// Writes the items one after another under a single "items" root, the shape readItems looks for.
// Tests that leave reason at 0 expect the library file form, in which a result's description is
// left out.
QByteArray libraryDocument(const std::vector<std::shared_ptr<LIMedia>> &media, int reason = 0)
{
    XMLTreeBuilder builder(QStringLiteral("items"));
    for (const auto &m : media)
        LIMediaXML::writeXMLTreeWithBuilder(*m, builder, reason);
    return builder.xmlData();
}

// Reads with a null parent, so library must not be null here: the loader raises when it gets
// neither or both, as BrokenInvariantsRaise checks. Pass an older fileVersion to run the
// conversions.
std::vector<std::shared_ptr<LIMedia>> readItems(const QByteArray &data, LILibraryInterface *library,
                                                int fileVersion = LILibraryFileVersionCurrent)
{
    const VQXMLTree doc = VQXMLTree::initWithData(data);
    std::vector<std::shared_ptr<LIMedia>> out;
    LIMediaXML::loadItemChildrenOfXMLTree(doc.firstChildTagWithName(QStringLiteral("items")), out, library, nullptr,
                                          fileVersion);
    return out;
}

}  // namespace

namespace {

using platform::Value;
using platform::ValueArray;

// A borrower with a display name, as the borrowers of a library have.
class NamedBorrower : public LIBorrowingUser {
    VQ_OBJECT(NamedBorrower, LIBorrowingUser, platform::ClassDescriptor)
public:
    NamedBorrower() = default;
    explicit NamedBorrower(QString name) : m_name(std::move(name)) {}
    QString personUniqueID() const override { return QStringLiteral("person-1"); }
    QString name() const { return m_name; }
    // Makes the name readable through the key "name". With just a getter declared, the key offers
    // no way to change it.
    static void declareKeys(platform::KeyTable<NamedBorrower> &keys) { keys.getter("name", &NamedBorrower::name); }

private:
    QString m_name;
};

// The decoded attributes of the first element named name anywhere below node.
VQXMLTree findElement(const VQXMLTree &node, const QString &name)
{
    // Searches depth first: a child is compared before its own descendants, and its whole subtree
    // before the next sibling. With a movie nested in another movie's replacements, the outer one
    // is found. The node passed in is not compared itself.
    for (const VQXMLTree &child : node.allChildren()) {
        if (child.typeCode() != VQXMLNodeTypeElement)
            continue;
        if (child.name() == name)
            return child;
        if (VQXMLTree found = findElement(child, name))
            return found;
    }
    // An empty tree converts to false, which is how the recursion above and the callers recognise
    // that nothing matched.
    return {};
}

// Answers an empty dictionary when the element does not exist, so a count check fails on a missing
// element instead of dereferencing an empty node.
platform::Dictionary attributesOf(const QByteArray &data, const QString &element)
{
    const VQXMLTree e = findElement(VQXMLTree::initWithData(data), element);
    return e ? *e.unescapedAttributes() : platform::Dictionary();
}

class ItemXMLTest : public ItemTest {
protected:
    template <class T>
    std::shared_ptr<T> filled(const QString &stem)
    {
        auto m = make<T>();
        fillEveryKey(*m, stem);
        return m;
    }
    // A result or similar item of parent, with every value filled.
    template <class T>
    std::shared_ptr<T> child(LIMedia &parent, const QString &stem)
    {
        auto m = make<T>(false);
        fillEveryKey(*m, stem);
        // The link back to the parent is required before writing: the writer raises an
        // inconsistency exception for a child whose parentMedium is some other item.
        m->setParentMedium(&parent);
        return m;
    }
};

}  // namespace

VQ_DEFINE_CLASS(NamedBorrower)

// --- Round trips -----------------------------------------------------------------------------

TEST_F(ItemXMLTest, EveryKindWithEveryValueTypeRoundTripsThroughPlainAscii)
{
    // Numbers must not follow the process locale.
    const QLocale saved;
    // German writes a decimal comma, so a number formatted through the default locale would come
    // out as 802000000,125 instead of 802000000.125. The old default is copied first and put back
    // right after writing, before any assertion can leave the test early.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    // Each kind gets its own stem, so a value that lands in the wrong item shows up as a
    // difference.
    std::vector<std::shared_ptr<LIMedia>> originals{filled<LIBook>("book"), filled<LIMovie>("movie"),
                                                    filled<LIMusic>("music"), filled<LIVideoGame>("game"),
                                                    filled<LIUnknownMedia>("unknown")};
    const QByteArray data = libraryDocument(originals);
    QLocale::setDefault(saved);

    EXPECT_TRUE(isPlainAscii(data));
    // Every semicolon ends a reference.
    EXPECT_FALSE(
        QString::fromLatin1(data).remove(QRegularExpression("&(#x[0-9a-f]{4}|quot|amp|apos|lt|gt);")).contains(';'));
    // U+1F600 minus 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xd83d and its lower ten
    // bits, 0x200, give 0xde00. Each UTF-16 unit is thus written separately, which keeps
    // references at four digits.
    EXPECT_TRUE(data.contains("&#xd83d;&#xde00;"));  // the emoji as two references
    // XML 1.0 does not allow U+0001 even as a reference, nor halves of a surrogate pair, so a
    // strict parser would refuse this document. The round trip depends on a reader that accepts
    // both.
    EXPECT_TRUE(data.contains("&#x0001;"));

    const auto read = readItems(data, &library);
    ASSERT_EQ(read.size(), originals.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(originals[i]->className().toStdString());
        expectSameItem(*originals[i], *read[i]);
        // Top-level items belong to the library and have no parent; for results and similar items
        // it is the other way round.
        EXPECT_EQ(read[i]->library(), &library);
        EXPECT_EQ(read[i]->parentMedium(), nullptr);
    }
}

TEST_F(ItemXMLTest, ValuesAreWrittenInTheirFileForms)
{
    auto movie = make<LIMovie>();
    movie->takeStoredValueForKey(Value("DVD"), "format");
    movie->takeStoredValueForKey(Value(true), "signedItem");
    movie->takeStoredValueForKey(localDay(2005, 3, 7), "publishDate");
    movie->takeStoredValueForKey(Value(802000000.125), "creationTime");
    // 4.1f is about 4.0999999 once widened to double. The text is expected to be "4.1", so the
    // writer has to format it with float precision.
    movie->takeStoredValueForKey(Value(4.1f), "netRating");
    movie->takeStoredValueForKey(Value(3), "numberOfMedia");
    movie->takeStoredValueForKey(Value("R"), "movieRating");

    const platform::Dictionary a = LIMediaXML::attributeDictionary(*movie);
    EXPECT_EQ(a.value("aspect").toString(), "DVD");
    EXPECT_EQ(a.value("signed").toString(), "1");
    // The day is written as day-month-year, so 7 March 2005 becomes 07-03-2005. Times such as
    // creationTime are written as plain numbers instead.
    EXPECT_EQ(a.value("published").toString(), "07-03-2005");
    EXPECT_EQ(a.value("created").toString(), "802000000.125");
    EXPECT_EQ(a.value("netrating").toString(), "4.1");
    EXPECT_EQ(a.value("mediacount").toString(), "3");
    EXPECT_EQ(a.value("mpaarating").toString(), "R");
    EXPECT_EQ(a.value("uuid").toString(), movie->identifierString());
    // The first five are keys that have a different XML name and must not also appear under the
    // key itself. The last two were not set in this test and must leave no attribute at all.
    for (const char *key : {"format", "signedItem", "publishDate", "creationTime", "netRating", "rare", "used"})
        EXPECT_FALSE(a.contains(key)) << key;
    // A round time is a plain decimal, in the element and in the library file.
    movie->takeStoredValueForKey(Value(200000000.0), "lastLookupTime");
    // The default six-digit number format of Qt would turn this value into 2e+08.
    EXPECT_EQ(LIMediaXML::attributeDictionary(*movie).value("lastLookupTime").toString(), "200000000");
    EXPECT_TRUE(
        LILibraryFile::xmlData(platform::Uuid::create(), {movie}, {}, {}).contains("lastLookupTime=\"200000000\""));

    // The semicolon is escaped as well as the accented letter, which is what lets the round-trip
    // test demand that each semicolon in the output ends a reference.
    EXPECT_EQ(LIMediaXML::xmlStringValueForValue(Value(QStringLiteral("Caf\u00e9;")), "title"), "Caf&#x00e9;&#x003b;");
    // An object has no text form and gives an empty string, the same as nil, rather than a
    // description of the object.
    EXPECT_EQ(LIMediaXML::xmlStringValueForValue(Value(std::make_shared<LIBook>()), "title"), "");
    EXPECT_EQ(LIMediaXML::xmlStringValueForValue(Value(), "title"), "");
}

// These names are the file format: changing one makes existing files lose that value on reading.
// The last four entries check names that come back unchanged.
TEST_F(ItemXMLTest, XMLNamesComeFromTheFileFormatTable)
{
    const std::pair<const char *, const char *> names[] = {{"format", "aspect"},
                                                           {"ean", "upc"},
                                                           {"buyPrice", "paid"},
                                                           {"countryCode", "country"},
                                                           {"creationTime", "created"},
                                                           {"numberOfMedia", "mediacount"},
                                                           {"netRating", "netrating"},
                                                           {"publishDate", "published"},
                                                           {"signedItem", "signed"},
                                                           {"movieRating", "mpaarating"},
                                                           {"gameRating", "esrbrating"},
                                                           {"trackList", "tracklisting"},
                                                           {"mediaDescription", "description"},
                                                           {"title", "title"},
                                                           {"edition", "edition"},
                                                           {"replacements", "replacements"},
                                                           {"recommendations", "recommendations"}};
    for (const auto &[key, name] : names)
        EXPECT_EQ(LIMediaXML::xmlAttributeNameForKey(key), name) << key;
    // Notes and description are written as child elements of the item, so they must not turn up as
    // attributes too.
    for (const char *key : {"notes", "mediaDescription", "plainCoverImageData"})
        EXPECT_FALSE(LIMediaXML::shouldWriteAsXMLAttribute(key));
    EXPECT_TRUE(LIMediaXML::shouldWriteAsXMLAttribute("title"));
}

TEST_F(ItemXMLTest, AnItemWithOnlyNullValuesHasOnlyItsUuid)
{
    auto book = make<LIBook>();
    for (const QString &key : book->classObject().attributeKeys())
        if (key != "plainCoverImageData")
            book->takeStoredValueForKey(Value(), key);
    // A state of 0 and a creationTime of 0.0 are expected to be left out like the nil values, so
    // the attribute count below stays at 1.
    book->takeStoredValueForKey(Value(0), "state");
    book->takeStoredValueForKey(Value(0.0), "creationTime");  // nil would mean "now"

    const QByteArray data = libraryDocument({book});
    const platform::Dictionary a = attributesOf(data, "book");
    ASSERT_EQ(a.count(), 1) << data.toStdString();
    EXPECT_EQ(a.value("uuid").toString(), book->identifierString());
    // This counts nodes of every type, not just elements, so a leftover text node would fail it
    // too.
    EXPECT_EQ(findElement(VQXMLTree::initWithData(data), "book").allChildren().size(), 0u);
}

TEST_F(ItemXMLTest, DownloadedResultsAndSimilarItemsRoundTrip)
{
    auto movie = filled<LIMovie>("parent");
    auto r1 = child<LIMovie>(*movie, "result one");
    // A result need not be of its parent's kind: here a movie has a book among its results and a
    // music item as a similar one, and each must come back as its own class.
    auto r2 = child<LIBook>(*movie, "result two");
    auto s1 = child<LIMusic>(*movie, "similar");
    movie->takeStoredValueForKey(Value(ValueArray{Value(r1), Value(r2)}), "downloadedMedia");
    movie->takeStoredValueForKey(Value(ValueArray{Value(s1)}), "similarProducts");

    const QByteArray data = libraryDocument({movie});
    EXPECT_TRUE(isPlainAscii(data));
    // A result's description stays out of the library file; the parent's is written.
    EXPECT_EQ(data.count("<description>"), 1);

    const auto read = readItems(data, &library);
    ASSERT_EQ(read.size(), 1u);
    expectSameItem(*movie, *read[0]);
    // Reading an element that has results sets the state to 20.
    EXPECT_EQ(read[0]->state(), 20);

    const auto results = items(*read[0], "downloadedMedia");
    ASSERT_EQ(results.size(), 2u);
    const auto similar = items(*read[0], "similarProducts");
    ASSERT_EQ(similar.size(), 1u);
    const std::pair<std::shared_ptr<LIMedia>, std::shared_ptr<LIMedia>> pairs[] = {{r1, results[0]},
                                                                                   {r2, results[1]},
                                                                                   {s1, similar[0]}};
    for (const auto &[expected, actual] : pairs) {
        // The parent must be the newly read item, not the original that was written.
        EXPECT_EQ(actual->parentMedium(), read[0].get());
        EXPECT_EQ(actual->library(), nullptr);
        EXPECT_TRUE(actual->valueForKey("downloadedMedia").isNil());
        // Everything but the description, which the library file leaves out for results.
        expected->takeStoredValueForKey(Value(), "mediaDescription");
        expectSameItem(*expected, *actual);
    }
}

TEST_F(ItemXMLTest, EachReasonWritesItsOwnChildren)
{
    auto book = make<LIBook>();
    book->takeStoredValueForKey(Value("Title"), "title");
    auto result = child<LIBook>(*book, "result");
    auto similar = child<LIBook>(*book, "similar");
    book->takeStoredValueForKey(Value(ValueArray{Value(result)}), "downloadedMedia");
    book->takeStoredValueForKey(Value(ValueArray{Value(similar)}), "similarProducts");
    book->takeStoredValueForKey(Value("n"), "notes");
    book->takeStoredValueForKey(styledDescription("d"), "mediaDescription");

    // Counts bare opening tags, closing bracket included, so an empty child counts when written as
    // an open and close pair but not when self-closed.
    auto countOf = [&](int reason, const char *tag) {
        return libraryDocument({book}, reason).count(QByteArray("<") + tag + ">");
    };
    EXPECT_EQ(countOf(LIMediaXMLReasonLibraryFile, "replacements"), 1);
    EXPECT_EQ(countOf(LIMediaXMLReasonLibraryFile, "recommendations"), 1);
    EXPECT_EQ(countOf(LIMediaXMLReasonMetadataFile, "replacements"), 1);
    // The metadata file keeps the results but drops the similar items.
    EXPECT_EQ(countOf(LIMediaXMLReasonMetadataFile, "recommendations"), 0);
    EXPECT_EQ(countOf(LIMediaXMLReasonMetadataFile, "description"), 1);
    // Snapshot: results carry their description and empty children too.
    EXPECT_EQ(countOf(LIMediaXMLReasonUndoSnapshot, "description"), 3);
    // One filled element belongs to the book and one empty element to each of its two children.
    EXPECT_EQ(countOf(LIMediaXMLReasonUndoSnapshot, "replacements"), 3);

    // Without results, notes or description the snapshot still has every child, empty.
    auto bare = make<LIBook>();
    // The empty children carry information: SnapshotLoadingClearsWhatFileLoadingKeeps loads such a
    // snapshot and expects notes set later to be cleared.
    const QByteArray snap = libraryDocument({bare}, LIMediaXMLReasonUndoSnapshot);
    for (const char *tag : {"replacements", "recommendations", "description", "notes"})
        EXPECT_EQ(snap.count(QByteArray("<") + tag + ">"), 1) << tag;
    const QByteArray file = libraryDocument({bare}, LIMediaXMLReasonLibraryFile);
    for (const char *tag : {"replacements", "recommendations", "description", "notes"})
        EXPECT_EQ(file.count(QByteArray("<") + tag), 0) << tag;

    // The element is answered as a reader node and closed with a line feed of its own.
    XMLTreeBuilder builder(QStringLiteral("items"));
    const VQXMLTree node = LIMediaXML::writeXMLTreeWithBuilder(*bare, builder, LIMediaXMLReasonLibraryFile);
    EXPECT_EQ(node.name(), "book");
    EXPECT_TRUE(builder.xmlData().endsWith("\">\n</book></items>")) << builder.xmlData().toStdString();
}

TEST_F(ItemXMLTest, ALentItemCarriesItsLoanOnlyInItsMetadataFile)
{
    auto book = make<LIBook>();
    auto loan = std::make_shared<FakeLoan>();
    // The ampersand checks that the borrower's name is escaped like any other attribute value.
    loan->setBorrower(std::make_shared<NamedBorrower>("Smith & Sons"));
    // The half second must survive: a due date is written as a number of seconds, not in the
    // day-month-year form of publishDate.
    loan->setDueDate(Value::date(200000000.5));
    book->setLoan(loan);

    const QByteArray metadata = libraryDocument({book}, LIMediaXMLReasonMetadataFile);
    EXPECT_TRUE(metadata.contains("borrowerName=\"Smith &amp; Sons\"")) << metadata.toStdString();
    EXPECT_TRUE(metadata.contains("dueDate=\"200000000.5\""));
    const QByteArray file = libraryDocument({book}, LIMediaXMLReasonLibraryFile);
    EXPECT_FALSE(file.contains("borrowerName"));
    EXPECT_FALSE(file.contains("dueDate"));
    book->setLoan(nullptr);
}

// --- Reading -----------------------------------------------------------------------------------

TEST_F(ItemXMLTest, ResultsInAnElementGiveStateTwentyAndUnknownElementsAreSkipped)
{
    // The shelf element, the comment and the loose text sit between the items, and a dvd sits
    // between the results. Skipping them must not end the loop, so the items after them are still
    // read.
    const QByteArray data = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<items>"
                            "<shelf uuid=\"x\"/><!-- a comment -->"
                            "<book uuid=\"9B1DEB4D-3B7D-4BAD-9BDD-2B0D7B3DCB6D\" title=\"Outer\" state=\"0\">"
                            "<replacements><book title=\"One\"/><dvd title=\"skipped\"/><book title=\"Two\"/>"
                            "</replacements><notes>N&#x003b;&amp;&#233;</notes></book>"
                            "text<movie title=\"M\"/></items>";
    const auto read = readItems(data, &library);
    ASSERT_EQ(read.size(), 2u);
    // Compared in upper case so that the test does not depend on the letter case identifierString
    // uses.
    EXPECT_EQ(read[0]->identifierString().toUpper(), "9B1DEB4D-3B7D-4BAD-9BDD-2B0D7B3DCB6D");
    // The element says state="0", but the presence of results wins.
    EXPECT_EQ(read[0]->state(), 20);
    // Covers a hex reference, a named one and a decimal one: &#x003b; is the semicolon, &amp; the
    // ampersand and &#233; the accented e.
    EXPECT_EQ(read[0]->valueForKey("notes").toString(), QString::fromUtf8("N;&\xc3\xa9"));
    const auto results = items(*read[0], "downloadedMedia");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]->valueForKey("title").toString(), "One");
    EXPECT_EQ(results[1]->valueForKey("title").toString(), "Two");
    // Neither result has a uuid in the document, so each has to get one of its own.
    EXPECT_NE(results[0]->identifierString(), results[1]->identifierString());
    EXPECT_EQ(read[1]->className(), "LIMovie");
    // A new item starts outside any lookup.
    EXPECT_EQ(read[1]->state(), 0);
    EXPECT_TRUE(read[1]->valueForKey("lastLookupTime").isNil());
}

TEST_F(ItemXMLTest, OldestFileVersionIsConverted)
{
    const QByteArray data = "<items>"
                            "<movie edition=\"DVD\" aspect=\"Widescreen\" country=\"gb\" special=\"1\">"
                            "<replacements><movie edition=\"VHS\" aspect=\"Letterbox\" country=\"\"/></replacements>"
                            "</movie>"
                            "<book edition=\"Hardcover\" aspect=\"Paperback\" country=\"de\" special=\"0\"/>"
                            "</items>";
    struct Row {
        int version;
        const char *format, *features, *edition, *country;
    };
    // Version 0 shifts the attributes: edition becomes the format, aspect the features,
    // special="1" the edition text "Special", and country gb becomes uk. Version 1 reads the same
    // element by the current names, so aspect is the format, edition stays DVD, gb is kept and
    // special has no effect.
    const Row rows[] = {{0, "DVD", "Widescreen", "Special", "uk"}, {1, "Widescreen", nullptr, "DVD", "gb"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.version);
        const auto read = readItems(data, &library, row.version);
        ASSERT_EQ(read.size(), 2u);
        const auto &movie = *read[0];
        EXPECT_EQ(movie.valueForKey("format").toString(), row.format);
        // fromLatin1 turns the null pointer of the version 1 row into a null QString, which
        // compares equal to an empty one, so an unset features value passes.
        EXPECT_EQ(movie.valueForKey("features").toString(), QString::fromLatin1(row.features));
        EXPECT_EQ(movie.valueForKey("edition").toString(), row.edition);
        EXPECT_EQ(movie.valueForKey("countryCode").toString(), row.country);
        const auto results = items(movie, "downloadedMedia");
        ASSERT_EQ(results.size(), 1u);
        // Conversion also reaches the nested results. The empty country becomes us in version 0
        // and stays empty in version 1.
        EXPECT_EQ(results[0]->valueForKey("format").toString(), row.version == 0 ? "VHS" : "Letterbox");
        EXPECT_EQ(results[0]->valueForKey("countryCode").toString(), row.version == 0 ? "us" : "");
        // A kind without features keeps the value under "aspect" as its format, stored last.
        const auto &book = *read[1];
        EXPECT_EQ(book.valueForKey("format").toString(), "Paperback");
        // In version 0 Hardcover was taken as the format and then overwritten by Paperback, and
        // special="0" adds no text, so no edition is left.
        EXPECT_EQ(book.valueForKey("edition").toString(), row.version == 0 ? "" : "Hardcover");
    }

    // "special" joins an existing edition unless it already says so.
    auto special = [&](const char *edition) {
        auto m = make<LIBook>(false);
        m->takeStoredValueForKey(Value(edition), "edition");
        // Loads into an item that already has an edition. The true keeps values the element does
        // not mention, so the conversion finds that edition and can join it. The 2 shows that
        // values other than 1 count as special.
        LIMediaXML::loadFromXMLTree(
            *m, findElement(VQXMLTree::initWithData("<items><book special=\"2\"/></items>"), "book"), true,
            LILibraryFileVersionOldest);
        return m->valueForKey("edition").toString();
    };
    // The word goes in front, separated by a line feed. In the next case it is already there in
    // capitals, so the comparison has to ignore case and leave the text alone.
    EXPECT_EQ(special("Collector"), "Special\nCollector");
    EXPECT_EQ(special("Extra SPECIAL cut"), "Extra SPECIAL cut");
}

TEST_F(ItemXMLTest, DamagedAndUnknownAttributesAreSkipped)
{
    auto movie = make<LIMovie>();
    movie->takeStoredValueForKey(Value("Kept"), "title");
    movie->takeStoredValueForKey(Value(4), "rating");
    movie->takeStoredValueForKey(localDay(2001, 1, 2), "publishDate");
    movie->takeStoredValueForKey(Value(90), "minutes");
    const QString uuid = movie->identifierString();

    // Each attribute is damaged in its own way: a day that does not exist, a number too large for
    // a double, one that is not a number, and stray or malformed references. One bad attribute
    // must not stop the others or the children from being read.
    const QByteArray data = "<items><movie uuid=\"not a uuid\" rating=\"abc\" published=\"31-02-2005\""
                            " theatricalDate=\"yesterday\" minutes=\"1e999\" netrating=\"nan\" bogus=\"&#xffff;\""
                            " pages=\"12\" mediacount=\"99999999999999\" created=\"&amp;broken\" signed=\"\""
                            " stars=\"&#x12345678; &#xd800; &unknown; &\"><notes></notes>"
                            "<description>not rtf at all</description><replacements><book/></replacements>"
                            "</movie></items>";
    const VQXMLTree element = findElement(VQXMLTree::initWithData(data), "movie");
    ASSERT_TRUE(element);
    LIMediaXML::loadFromXMLTree(*movie, element, true);

    EXPECT_EQ(movie->identifierString(), uuid);
    EXPECT_EQ(movie->valueForKey("title").toString(), "Kept");
    EXPECT_EQ(movie->valueForKey("rating").toInt(), 4);
    // 31 February cannot be converted, so the earlier date stays. Likewise 1e999 leaves the 90
    // minutes as they were.
    EXPECT_TRUE(movie->valueForKey("publishDate").isEqual(localDay(2001, 1, 2)));
    EXPECT_EQ(movie->valueForKey("minutes").toInt(), 90);
    // 99999999999999 is a valid number but exceeds 2147483647, so it is clamped to the largest int
    // rather than skipped or wrapped around.
    EXPECT_EQ(movie->storedValueForKey("numberOfMedia").toInt(), std::numeric_limits<int>::max());
    EXPECT_TRUE(movie->valueForKey("stars").isString());
    EXPECT_EQ(items(*movie, "downloadedMedia").size(), 1u);

    // From a snapshot, an unreadable day clears the date.
    LIMediaXML::loadFromXMLTree(*movie, element, false);
    EXPECT_TRUE(movie->valueForKey("publishDate").isNil());
    // The element has no title attribute. Loading from a file left "Kept" alone, while loading a
    // snapshot treats the missing attribute as no value.
    EXPECT_EQ(movie->valueForKey("title").toString(), "");
}

TEST_F(ItemXMLTest, SnapshotLoadingClearsWhatFileLoadingKeeps)
{
    auto book = make<LIBook>();
    // Taken before title and notes are set, so the snapshot describes the book without them. The
    // same element is loaded both ways below, and just the last argument differs.
    const VQXMLTree element = findElement(VQXMLTree::initWithData(LIMediaXML::undoSnapshotData(*book)), "book");
    book->takeStoredValueForKey(Value("Set later"), "title");
    book->takeStoredValueForKey(Value("Later notes"), "notes");

    LIMediaXML::loadFromXMLTree(*book, element, true);
    EXPECT_EQ(book->valueForKey("title").toString(), "Set later");
    EXPECT_EQ(book->valueForKey("notes").toString(), "Later notes");
    LIMediaXML::loadFromXMLTree(*book, element, false);
    EXPECT_TRUE(book->valueForKey("title").isNil());
    EXPECT_TRUE(book->valueForKey("notes").isNil());
    EXPECT_EQ(undo.undoCount() + (undo.canUndo() ? 1 : 0), 0);  // undo was off
}

TEST_F(ItemXMLTest, BrokenInvariantsRaise)
{
    const VQXMLTree items = VQXMLTree::initWithData("<items><book/></items>").firstChildTagWithName("items");
    auto parent = make<LIBook>();
    std::vector<std::shared_ptr<LIMedia>> out;
    // Answers the reason of the exception, or an empty string if nothing was raised, which then
    // fails the contains checks. An exception of another type passes through and fails the test.
    auto raisedWith = [](const std::function<void()> &fn) -> QString {
        try {
            fn();
        } catch (const platform::Exception &e) {
            EXPECT_EQ(e.name(), platform::InternalInconsistencyException);
            return e.reason();
        }
        return {};
    };
    // Exactly one of library and parent must be given: an item either stands in a library or hangs
    // below a parent.
    EXPECT_TRUE(raisedWith([&] {
                    LIMediaXML::loadItemChildrenOfXMLTree(items, out, &library, parent.get());
                }).contains("Parent medium non-nil, but library non-nil too!"));
    EXPECT_TRUE(raisedWith([&] {
                    LIMediaXML::loadItemChildrenOfXMLTree(items, out, nullptr, nullptr);
                }).contains("No parent medium, but no library either!"));
    // The check comes before any item is added, so a refused call leaves the caller's list
    // untouched.
    EXPECT_TRUE(out.empty());

    auto stray = make<LIBook>(false);
    // The stray's parent is a different book from the one that lists it, which is the mismatch the
    // writer must refuse to save.
    stray->setParentMedium(make<LIBook>(false).get());
    parent->takeStoredValueForKey(Value(ValueArray{Value(stray)}), "similarProducts");
    XMLTreeBuilder builder(QStringLiteral("items"));
    const QString reason = raisedWith([&] { LIMediaXML::writeXMLTreeWithBuilder(*parent, builder, 0); });
    EXPECT_TRUE(reason.contains("corrupt data during write [similarMedium parentMedium]")) << reason.toStdString();
    EXPECT_TRUE(reason.startsWith("LIMedia:"));
}

TEST_F(ItemXMLTest, ReadingForALibraryAsksForAMissingMetadataFile)
{
    int asked = 0;
    // Answers true for the first item and false for the second. Both must be asked about, but just
    // the first may be scheduled.
    LIMediaXML::setMetadataFileIsMissingHandler([&](const LIMedia &) { return ++asked == 1; });
    // Measured as a difference, so anything queued earlier in the test does not count.
    const int before = queue.scheduled;
    const auto read = readItems("<items><book/><book/></items>", &library);
    // The handler is shared by the whole class and holds a reference to the local counter, so it
    // must be removed before this test returns.
    LIMediaXML::setMetadataFileIsMissingHandler({});
    EXPECT_EQ(read.size(), 2u);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(queue.scheduled - before, 1);
}

// --- Undo snapshot -------------------------------------------------------------------------------

TEST_F(ItemXMLTest, SnapshotDocumentHasTheItemRootAndOneItemElement)
{
    auto music = filled<LIMusic>("snap");
    const QByteArray data = LIMediaXML::undoSnapshotData(*music);
    EXPECT_TRUE(isPlainAscii(data));
    const VQXMLTree root = VQXMLTree::initWithData(data).firstChildTagWithName("item");
    ASSERT_TRUE(root);
    // The item's attributes stand twice in a snapshot, on the root and on the item element inside
    // it, and both sets have to agree.
    EXPECT_TRUE(root.unescapedAttributes()->isEqual(*findElement(root, "music").unescapedAttributes()));
    int elements = 0;
    // Adds 1 for each element node and 0 for text and other nodes.
    for (const VQXMLTree &c : root.allChildren())
        elements += c.typeCode() == VQXMLNodeTypeElement;
    EXPECT_EQ(elements, 1);
}

TEST_F(ItemXMLTest, UndoingALookupRestoresNotesAndDescriptionExactly)
{
    auto book = filled<LIBook>("before");
    // The text holds things that already look like references. Escaping must cover their
    // ampersands, and reading must decode once: a second pass would turn "&amp;" into "&" and
    // "&#x003b;" into ";".
    const QString notes = QString::fromUtf16(u"a;b\nc \u00e9\u00df \U0001F600 &amp; &#x003b;");
    // The backslash and braces are control characters in RTF, so they need escaping in that layer
    // as well as in the XML around it.
    const Value description = styledDescription(QString::fromUtf16(u"x;y\nz \u00fc\u4e2d \U0001F600 \\ {}"));
    book->takeStoredValueForKey(Value(notes), "notes");
    book->takeStoredValueForKey(description, "mediaDescription");
    auto result = child<LIBook>(*book, "old result");
    book->takeStoredValueForKey(Value(ValueArray{Value(result)}), "downloadedMedia");
    covers.pictures.insert(book->identifierString(), Value(QByteArray("old picture")));
    // Copies serve as the expected states because book itself is changed in place. They are given
    // its identifier so that they stand for the same item.
    const auto before = book->copy();
    before->setIdentifier(book->identifier());

    // The lookup starts: the item records itself, then the answer replaces its values.
    LIMediaXML::addCurrentXMLTreeToUndoManager(*book, &undo);
    book->setValue(Value("Found title"), "title", false);
    book->setValue(Value("found notes"), "notes", false);
    book->setValue(styledDescription("found"), "mediaDescription", false);
    book->setValue(Value(), "downloadedMedia", false);
    book->setValue(Value(QByteArray("new picture")), "plainCoverImageData", false);
    const auto after = book->copy();
    after->setIdentifier(book->identifier());

    undo.undo();
    EXPECT_EQ(book->valueForKey("notes").toString(), notes);
    EXPECT_TRUE(book->valueForKey("mediaDescription").isEqual(description));
    expectSameItem(*before, *book);
    EXPECT_EQ(covers.pictures.value(book->identifierString()).data(), "old picture");
    const auto results = items(*book, "downloadedMedia");
    ASSERT_EQ(results.size(), 1u);
    // The results are rebuilt from the snapshot, so their link to the parent must be set again, to
    // this very book.
    EXPECT_EQ(results[0]->parentMedium(), book.get());
    expectSameItem(*result, *results[0]);  // the description of a result too
    ASSERT_TRUE(undo.canRedo());

    // Undoing must itself have recorded the state it replaced, picture included; redo depends on
    // that record.
    undo.redo();
    expectSameItem(*after, *book);
    EXPECT_EQ(book->valueForKey("notes").toString(), "found notes");
    // The lookup had removed the results, so loading the later snapshot has to clear the ones that
    // undo restored.
    EXPECT_TRUE(items(*book, "downloadedMedia").empty());
    EXPECT_EQ(covers.pictures.value(book->identifierString()).data(), "new picture");
    ASSERT_TRUE(undo.canUndo());

    // A second undo shows that redo recorded the state again, so the pair can be repeated without
    // losing the notes, the description or the picture.
    undo.undo();
    EXPECT_EQ(book->valueForKey("notes").toString(), notes);
    EXPECT_TRUE(book->valueForKey("mediaDescription").isEqual(description));
    EXPECT_EQ(covers.pictures.value(book->identifierString()).data(), "old picture");
}

TEST_F(ItemXMLTest, ReloadingStopsTheItemsLookupsFirst)
{
    std::vector<LIMedia *> cancelled;
    // Shared by the class like the metadata handler, and bound to a local list, so it is reset as
    // soon as the undo has run.
    LIMediaXML::setCancelAllLookupsHandler([&](LIMedia &m) { cancelled.push_back(&m); });
    auto book = make<LIBook>();
    LIMediaXML::addCurrentXMLTreeToUndoManager(*book, &undo);
    // Undoing reloads the item from its snapshot, and this reload is what must cancel the lookups:
    // once, and for this item.
    undo.undo();
    LIMediaXML::setCancelAllLookupsHandler({});
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0], book.get());
}
