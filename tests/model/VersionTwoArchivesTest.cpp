/*
 * Tests the reading of old item archives, from single stream bytes up to a scan of the library
 * folders. The builder functions write an item with TypedStreamWriter, first the values common to
 * the kinds and then those of its own kind. The tests parse these bytes with TypedStream::read,
 * pass the first object to versionTwoMediaFromArchive and look the values up by key. The last test
 * puts the same archives into files and reads them through LILibrary.
 */
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LIMovie.h"
#include "model/LIVersionTwoArchives.h"
#include "model/LIVideoGame.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TypedStream.h"
#include "support/TestHooks.h"

#include "TypedStreamWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using platform::TypedStream;
using platform::Value;

namespace {

// The length is given because the text holds a zero byte: 3 + 1 + 7 = 11. Without it the array
// would end after "II*".
const QByteArray kTiff("II*\0picture", 11);

// The values every item archive starts with.
void writeMediaValues(TypedStreamWriter &w, const QByteArray &title, int year, int rating, bool purchased = true)
{
    // No field is named in the stream, so the order of these lines is the format. Moving, adding
    // or dropping a value would shift the later ones to other keys.
    w.group("i"), w.integer(7);
    w.group("@"), w.string(title);
    // The description is archived as RTF. One of the two spaces after \b0 only ends the control
    // word, so the plain text reads "A fine story."
    w.group("@"), w.data("{\\rtf1\\ansi A \\b fine\\b0  story.}");
    w.group("@"), w.string("First edition");
    w.group("@"), w.string("Fiction");
    w.group("i"), w.integer(year);
    w.group("@"), w.string("Shelf 2");
    w.group("@");
    // The date is 126230400 / 86400 = 1461 days after the start of 2001, which is 1 January 2005.
    // A nil object takes its place when there is no purchase date, so the fields after it keep
    // their position.
    if (purchased)
        w.date(126230400.0);
    else
        w.nil();
    w.group("@"), w.string("$5");
    w.group("@"), w.string("$20");
    w.group("i"), w.integer(0);
    w.group("i"), w.integer(rating);
    w.group("c"), w.raw("\x01");
    w.group("@"), w.nil();
    w.group("@");
    // The picture is an object of its own with the data inside it, and it must be closed before
    // the next field is written.
    w.beginObject({"NSImage", "NSObject"});
    w.group("@"), w.data(kTiff);
    w.endObject();
    w.group("@"), w.data("ok");
    w.group("@"), w.string("English");
    // The zero byte needs a counted QByteArray, because a literal "\0" would turn into an empty
    // array and write nothing.
    w.group("c"), w.raw(QByteArray(1, char(0)));
    w.group("@"), w.string("Good");
    w.group("c"), w.raw(QByteArray(1, char(0)));
    w.group("@"), w.nil();
}

QByteArray bookArchive(bool bigEndian, bool purchased = true)
{
    TypedStreamWriter w(bigEndian);
    w.group("@");
    w.beginObject({"LIBook", "LIMedia", "NSObject"});
    writeMediaValues(w, "Caf\xC3\xA9 Stories", 1999, 4, purchased);
    w.group("@");
    // The number of this string object is kept so that a later field can point back to it.
    const int author = w.string("A. Writer");
    w.group("@"), w.nil();
    w.group("@"), w.string("0306406152");
    w.group("i"), w.integer(320);
    w.group("@"), w.reference(author);  // the same string object again
    w.group("@"), w.string("Series");
    w.endObject();
    return w.bytes();
}

QByteArray gameArchive(int64_t location, int64_t length)
{
    TypedStreamWriter w(false);
    w.group("@");
    w.beginObject({"LIVideoGame", "LIMedia", "NSObject"});
    writeMediaValues(w, "Game", 2001, 2);
    w.group("@"), w.string("Console");
    w.group("@"), w.string("012345678905");
    for (const char *text : {"Key", "Developer", "Publisher", "Series", "E"})
        w.group("@"), w.string(text);
    // One type covers both integers of the range, so they follow each other without a second
    // group. The caller picks them to try different player counts.
    w.group("{_NSRange=II}"), w.integer(location), w.integer(length);
    w.group("i"), w.integer(2);
    w.endObject();
    return w.bytes();
}

QByteArray movieArchive()
{
    // Movies are written big-endian and games little-endian, so both orders also occur outside the
    // book archive.
    TypedStreamWriter w(true);
    w.group("@");
    w.beginObject({"LIMovie", "LIMedia", "NSObject"});
    writeMediaValues(w, "Film", 2005, 3);
    for (const char *text : {"Director", "Studio", "Stars", "DVD", "PG", "Series"})
        w.group("@"), w.string(text);
    w.group("@"), w.string("012345678905");
    w.group("@");
    w.beginObject({"LITime", "NSObject"});
    // Hours and minutes as two integers under one type. The 75 minutes exceed an hour on purpose:
    // 60 + 75 = 135.
    w.group("ii"), w.integer(1), w.integer(75);
    w.endObject();
    w.endObject();
    return w.bytes();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Opening a file for writing does not create its folder, so the folder has to be made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed ASSERT leaves only this helper; the test that called it goes on, with the failure
    // recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class VersionTwoArchivesTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so the media kinds are set up before an archive is
    // turned into an item.
    void SetUp() override { LIMedia::initializeAllKinds(); }
    QString folder(const char *kind) { return LILibrary::versionTwoAbsolutePathToLibraryDatabase() + "/" + kind; }
};

}  // namespace

TEST(TypedStreamTest, HandAssembledStringAndDamagedStreams)
{
    // The pieces are the header, the type "@", the object with its two classes, the five-byte text
    // and the end mark. Their lengths add up to 16 + 3 + 26 + 9 + 1 = 55, and the count is needed
    // because a zero byte follows NSObject. These bytes do not come from TypedStreamWriter, so the
    // reader is also checked apart from it.
    const QByteArray hand = QByteArray("\x04\x0Bstreamtyped\x81\xE8\x03"
                                       "\x84\x01@"
                                       "\x84\x84\x84\x08NSString\x01\x84\x84\x08NSObject\x00\x85"
                                       "\x84\x01+\x05hello"
                                       "\x86",
                                       16 + 3 + 26 + 9 + 1);
    const TypedStream stream = TypedStream::read(hand);
    ASSERT_TRUE(stream.ok()) << stream.error().toStdString();
    ASSERT_EQ(stream.values().size(), 1u);
    const platform::TypedStreamObject *object = stream.values()[0].object();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->classNames, (QStringList{"NSString", "NSObject"}));
    EXPECT_EQ(versionTwoValueOfObject(object).toString(), QStringLiteral("hello"));
    EXPECT_FALSE(stream.bigEndian());

    QByteArray badReference = hand;
    // As a signed byte 0x99 is -103, and -103 + 110 = 7. Up to this point only the numbers 0 and 1
    // have been given out.
    badReference[badReference.indexOf("\x84\x84\x08NSObject")] = char(0x99);  // a class never read
    QByteArray selfCycle = TypedStreamWriter(false).bytes();
    // The byte 0x92 is -110 and means number 0, which is the Loop object still being read. A
    // reader must therefore enter an object in its table before reading its values.
    selfCycle.append("\x84\x01@\x84\x84\x84\x04Loop\x00\x85\x84\x01@\x92\x86", 18);
    const QByteArray cases[] = {
        hand.left(hand.size() - 1),  // no end mark
        hand.left(30),               // cut inside a class name
        QByteArray("\x04\x0Bnottypedstr\x81\xE8\x03", 16),
        QByteArray("\x04\x0Bstreamtyped\x81\xE8\x03\x84\x05@", 19),  // a type string past the end
        badReference,
    };
    for (const QByteArray &bytes : cases)
        EXPECT_FALSE(TypedStream::read(bytes).ok()) << bytes.toHex().toStdString();

    // An object holding itself is read as one object that refers to itself, not a copy.
    const TypedStream loop = TypedStream::read(selfCycle);
    ASSERT_TRUE(loop.ok()) << loop.error().toStdString();
    const platform::TypedStreamObject *outer = loop.values()[0].object();
    ASSERT_TRUE(outer);
    ASSERT_EQ(outer->values.size(), 1u);
    // Compares addresses, so an equal copy would not pass.
    EXPECT_EQ(outer->values[0].object(), outer);
}

TEST_F(VersionTwoArchivesTest, ItemsOfBothByteOrdersAndTheirValues)
{
    for (bool big : {false, true}) {
        // The stream stays in a variable while the object taken from it is in use.
        const TypedStream stream = TypedStream::read(bookArchive(big));
        ASSERT_TRUE(stream.ok()) << stream.error().toStdString();
        EXPECT_EQ(stream.bigEndian(), big);
        auto book = versionTwoMediaFromArchive(*stream.values()[0].object(), QStringLiteral("LIBook"));
        ASSERT_TRUE(book);
        EXPECT_EQ(book->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Caf\u00e9 Stories"));
        EXPECT_EQ(book->valueForKey(QStringLiteral("mediaDescription")).toString(), QStringLiteral("A fine story."));
        const Value published = book->valueForKey(QStringLiteral("publishDate"));
        ASSERT_TRUE(published.isDate());
        // The archive holds only the year 1999, which is read as noon on 1 January.
        EXPECT_EQ(platform::formatCalendarDate(published.dateValue(), QStringLiteral("%Y-%m-%d %H:%M:%S")),
                  QStringLiteral("1999-01-01 12:00:00"));
        EXPECT_EQ(book->valueForKey(QStringLiteral("rating")).toInt(), 4);
        EXPECT_TRUE(book->valueForKey(QStringLiteral("used")).toBool());
        EXPECT_FALSE(book->valueForKey(QStringLiteral("rare")).toBool());
        EXPECT_EQ(book->valueForKey(QStringLiteral("purchaseDate")).dateValue(), 126230400.0);
        EXPECT_EQ(book->valueForKey(QStringLiteral("notes")).toString(), QStringLiteral("ok"));
        EXPECT_EQ(book->plainCoverImageData().data(), kTiff);
        EXPECT_EQ(book->valueForKey(QStringLiteral("pages")).toInt(), 320);
        // The back-reference gives the same text.
        EXPECT_EQ(book->valueForKey(QStringLiteral("publisher")).toString(), QStringLiteral("A. Writer"));
        EXPECT_EQ(book->valueForKey(QStringLiteral("series")).toString(), QStringLiteral("Series"));
        EXPECT_EQ(book->state(), 0);
        // Reading an archive does not place the book in a library.
        EXPECT_EQ(book->library(), nullptr);
        // Exactly of the class asked.
        EXPECT_FALSE(versionTwoMediaFromArchive(*stream.values()[0].object(), QStringLiteral("LIMovie")));
    }

    // An archived item without a purchase date keeps none: it is not dated the day it is read.
    const TypedStream undated = TypedStream::read(bookArchive(false, false));
    ASSERT_TRUE(undated.ok()) << undated.error().toStdString();
    auto book = versionTwoMediaFromArchive(*undated.values()[0].object(), QStringLiteral("LIBook"));
    ASSERT_TRUE(book);
    EXPECT_TRUE(book->valueForKey(QStringLiteral("purchaseDate")).isNil());
    EXPECT_EQ(book->valueForKey(QStringLiteral("location")).toString(), QStringLiteral("Shelf 2"));

    const TypedStream movie = TypedStream::read(movieArchive());
    ASSERT_TRUE(movie.ok()) << movie.error().toStdString();
    auto film = versionTwoMediaFromArchive(*movie.values()[0].object(), QStringLiteral("LIMovie"));
    ASSERT_TRUE(film);
    // 1 hour and 75 minutes: the whole hour carries over.
    EXPECT_EQ(film->valueForKey(QStringLiteral("minutes")).toInt(), 135);
    EXPECT_EQ(film->valueForKey(QStringLiteral("upc")).toString(), QStringLiteral("012345678905"));
    EXPECT_EQ(film->valueForKey(QStringLiteral("movieRating")).toString(), QStringLiteral("PG"));

    struct Players {
        int64_t location, length;
        const char *text;
    };
    // Location 1 with length 3 gives "1-4", length 1 gives the location alone, and length 0 gives
    // an empty text.
    for (const Players &p : {Players{1, 3, "1-4"}, Players{1, 1, "1"}, Players{2, 0, ""}}) {
        const TypedStream game = TypedStream::read(gameArchive(p.location, p.length));
        ASSERT_TRUE(game.ok()) << game.error().toStdString();
        auto item = versionTwoMediaFromArchive(*game.values()[0].object(), QStringLiteral("LIVideoGame"));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->valueForKey(QStringLiteral("players")).toString(), QString::fromLatin1(p.text));
        // This integer follows the range in the stream, so it comes out right only if both parts
        // of the range were consumed.
        EXPECT_EQ(item->valueForKey(QStringLiteral("numberOfMedia")).toInt(), 2);
    }

    LITime time;
    // 130 minutes split into 2 hours and 10 minutes.
    time.setMinutes(130);
    EXPECT_EQ(time.hours(), 2);
    EXPECT_EQ(time.minutes(), 10);
}

TEST_F(VersionTwoArchivesTest, FoldersKindsAndDamagedFiles)
{
    // Has to run before files are written below: without them the answer is no list at all, not an
    // empty one.
    EXPECT_FALSE(LILibrary::versionTwoMedia());
    EXPECT_TRUE(LILibrary::versionTwoAbsolutePathForMediaClass(QStringLiteral("LIUnknownMedia")).isNull());

    writeFile(folder("books") + "/a.media", bookArchive(false));
    writeFile(folder("books") + "/b.media", bookArchive(true));
    writeFile(folder("books") + "/film.media", movieArchive());  // another kind in the books folder
    // The cut makes the stream unreadable. Such a file is left out, and the scan still goes on to
    // the others.
    writeFile(folder("books") + "/damaged.media", bookArchive(false).left(200));
    writeFile(folder("books") + "/c.txt", bookArchive(false));
    writeFile(folder("movies") + "/m.media", movieArchive());
    writeFile(folder("games") + "/g.media", gameArchive(1, 3));

    const auto all = LILibrary::versionTwoMedia();
    ASSERT_TRUE(all);
    // Two books, one movie and one game. In the books folder film.media is of the wrong kind,
    // damaged.media cannot be read and c.txt has another extension.
    ASSERT_EQ(all->size(), 4u);
    // The result is grouped by kind: books, then movies, then games.
    EXPECT_EQ((*all)[0]->classObject().className(), QStringLiteral("LIBook"));
    EXPECT_EQ((*all)[1]->classObject().className(), QStringLiteral("LIBook"));
    EXPECT_EQ((*all)[2]->classObject().className(), QStringLiteral("LIMovie"));
    EXPECT_EQ((*all)[3]->classObject().className(), QStringLiteral("LIVideoGame"));
    // Both books hold the same values, yet each gets an identifier of its own.
    EXPECT_NE((*all)[0]->identifier(), (*all)[1]->identifier());
}
