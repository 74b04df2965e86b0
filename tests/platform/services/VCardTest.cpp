// The vCard reader and the address book over the contacts folder.

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/AddressBook.h"
#include "support/LogCapture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using platform::Person;
using platform::readVCards;

namespace {

// Encodes a plain red picture in memory, so the tests need no image file and know the exact size
// that decoding must give.
QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The checksum that PNG chunks carry, computed bit by bit without a table. Empty input gives 0, as
// the start value is all ones and the result is inverted.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        // The cast matters where char is signed: a byte such as 0x89 would otherwise extend to
        // 0xFFFFFF89 and disturb the upper bits.
        crc ^= uchar(ch);
        // Takes one bit per pass, lowest first. Subtracting the low bit from 0 gives a mask of all
        // ones or all zeros, so the polynomial is applied only when that bit was set.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid small PNG whose header claims width x height.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray bytes = pngBytes(2, 2);
    // PNG stores numbers with the highest byte first: 100000 is 0x000186A0 and is written as 00 01
    // 86 A0.
    auto put32 = [&](int at, quint32 v) {
        bytes[at] = char(v >> 24);
        bytes[at + 1] = char(v >> 16);
        bytes[at + 2] = char(v >> 8);
        bytes[at + 3] = char(v);
    };
    put32(16, width);  // IHDR data starts after the 8-byte signature, length and type
    put32(20, height);
    // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12, and is
    // stored right after them at 29. It must come after both sizes are written; with a stale one a
    // decoder could refuse the file as damaged and the claimed size would not be tested.
    put32(29, crc32(bytes.mid(12, 17)));
    return bytes;
}

// Folds a line into pieces of 75 characters, as contact tools write long values.
QByteArray folded(const QByteArray &line)
{
    QByteArray out;
    // A continuation line starts with one space, which the reader has to drop again. A line of 160
    // characters becomes pieces of 75, 75 and 10, with no break before the first.
    for (qsizetype i = 0; i < line.size(); i += 75) {
        if (i)
            out += "\r\n ";
        out += line.mid(i, 75);
    }
    // Ends the line as well, so callers can add the next property directly.
    return out + "\r\n";
}

// The expected person carries no picture; whether there should be one is told by hasPicture and
// checked apart.
struct CardCase {
    const char *name;
    QByteArray bytes;
    Person expected;
    bool hasPicture = false;
};

// The addresses are given in the order the reader must return them, the preferred one first.
Person person(QString uid, QString first, QString last, QString org, QString fn, QStringList emails)
{
    Person p;
    p.uniqueID = uid;
    p.firstName = first;
    p.lastName = last;
    p.organization = org;
    p.fullName = fn;
    p.emails = emails;
    return p;
}

}  // namespace

TEST(VCardReader, ReadsCardsAsContactToolsWriteThem)
{
    const QByteArray png = pngBytes(4, 4);
    // The expected values hold the reader's rules. N gives the last name before the first, and ORG
    // counts only up to its first semicolon. Addresses are sorted by preference: in the 4.0 card
    // PREF=1 comes first, then PREF=2, then the one without, although the file has them in another
    // order. The address broken as "exa" and "mple" must join to "example", without the folding
    // space.
    const std::vector<CardCase> cases = {
        {"3.0 with groups, folding and TYPE=pref",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Contacts//EN\r\nN:Doe;John;Q;Dr.;\r\nFN:John Doe\r\n"
         "ORG:Acme Corp.;Lending\r\nitem1.EMAIL;type=INTERNET:john@home.example\r\n"
         "item2.EMAIL;type=INTERNET;type=WORK;type=pref:john@work.exa\r\n mple\r\nitem1.X-ABLabel:_$!<Other>!$_\r\n" +
             folded("PHOTO;ENCODING=b;TYPE=PNG:" + png.toBase64()) + "UID:3A1F-john\r\nEND:VCARD\r\n",
         person("3A1F-john", "John", "Doe", "Acme Corp.", "John Doe", {"john@work.example", "john@home.example"}),
         true},
        {"4.0 with PREF=1 and a data: picture",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1\r\nFN:Ana Lima\r\n"
         "N:Lima;Ana;;;\r\nEMAIL;TYPE=home:ana@home.example\r\nEMAIL;PREF=2:ana@second.example\r\n"
         "EMAIL;TYPE=work;PREF=1:ana@work.example\r\n" +
             folded("PHOTO:data:image/png;base64," + png.toBase64()) + "END:VCARD\r\n",
         person("urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1", "Ana", "Lima", "", "Ana Lima",
                {"ana@work.example", "ana@second.example", "ana@home.example"}),
         true},
        {"organisation only, empty N parts",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:Town Library\r\nORG:Town Library\r\nUID:org-1\r\nEND:VCARD\r\n",
         person("org-1", "", "", "Town Library", "Town Library", {})},
        {"quoted parameter values and escapes",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:q-1\r\nFN:O'Neil\\, Pat\r\nN:O\\;Neil;Pat;;;\r\n"
         "EMAIL;TYPE=\"work,pref\";LABEL=\"a;b:c\":pat@work.example\r\nEMAIL:pat@home.example\r\nEND:VCARD\r\n",
         person("q-1", "Pat", "O;Neil", "", "O'Neil, Pat", {"pat@work.example", "pat@home.example"})},
        {"LF-only line ends",
         "BEGIN:VCARD\nVERSION:3.0\nUID:lf-1\nN:Berg;Eva;;;\nFN:Eva Berg\nEMAIL:eva@example.org\nEND:VCARD\n",
         person("lf-1", "Eva", "Berg", "", "Eva Berg", {"eva@example.org"})},
        {"a UTF-8 BOM",
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bom-1\r\nN:M\xC3\xBCller;J\xC3\xBCrgen;;;\r\nFN:J\xC3\xBCrgen "
         "M\xC3\xBCller\r\nEND:VCARD\r\n",
         person("bom-1", QString::fromUtf8("J\xC3\xBCrgen"), QString::fromUtf8("M\xC3\xBCller"), "",
                QString::fromUtf8("J\xC3\xBCrgen M\xC3\xBCller"), {})},
        {"Latin-1 bytes",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nUID:l1-1\r\nN:Ren\xE9;Andr\xE9\r\nFN:Andr\xE9 "
         "Ren\xE9\r\nEMAIL;PREF;INTERNET:andre@example.fr\r\nEND:VCARD\r\n",
         person("l1-1", QString::fromUtf8("Andr\xC3\xA9"), QString::fromUtf8("Ren\xC3\xA9"), "",
                QString::fromUtf8("Andr\xC3\xA9 Ren\xC3\xA9"), {"andre@example.fr"})},
        {"a remote picture is not fetched",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:r-1\r\nFN:R\r\nPHOTO:http://tracker.example/p.jpg\r\nEND:VCARD\r\n",
         person("r-1", "", "", "", "R", {})},
        {"bad base64 drops only the picture",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:b-1\r\nFN:B\r\nPHOTO;ENCODING=b;TYPE=JPEG:!!!not*base64***\r\nEND:"
         "VCARD\r\n",
         person("b-1", "", "", "", "B", {})},
    };
    for (const CardCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = readVCards(c.bytes);
        // Also holds for the cards with an unusable picture: they lose the picture, not the
        // person.
        ASSERT_EQ(read.people.size(), 1u);
        // A copy, because the picture is cleared before the comparison with the expected person.
        Person got = read.people.front();
        EXPECT_EQ(!got.pictureData.isEmpty(), c.hasPicture);
        if (c.hasPicture) {
            // The stored bytes must be the ones in the card, decoded from base64 but not encoded
            // anew as an image.
            EXPECT_EQ(got.pictureData, png);
            EXPECT_EQ(platform::decodeContactPicture(got.pictureData).size(), QSize(4, 4));
        }
        got.pictureData.clear();
        EXPECT_EQ(got, c.expected) << got.uniqueID.toStdString() << " " << got.firstName.toStdString() << " "
                                   << got.lastName.toStdString() << " " << got.emails.join(",").toStdString();
    }
}

TEST(VCardReader, HostileCardsAreSkippedOrBounded)
{
    // Placed before, inside or after the broken cards below to show that the reader still finds a
    // good one.
    const QByteArray ok = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ok\r\nFN:Ok\r\nEND:VCARD\r\n";
    {
        SCOPED_TRACE("a 10 MB line is skipped, the card kept");
        // FN comes after the huge line on purpose: reading must pick up again at the next line
        // end, with the skipped line reported as a problem.
        const QByteArray bytes =
            "BEGIN:VCARD\r\nUID:big\r\nNOTE:" + QByteArray(10 * 1024 * 1024, 'x') + "\r\nFN:Big\r\nEND:VCARD\r\n";
        const auto read = readVCards(bytes);
        ASSERT_EQ(read.people.size(), 1u);
        EXPECT_EQ(read.people[0].fullName, QStringLiteral("Big"));
        EXPECT_FALSE(read.problems.isEmpty());
    }
    {
        SCOPED_TRACE("100,000 cards stop at the card limit");
        QByteArray bytes;
        // Every UID is different, so no card can drop out as a duplicate and only the limit can
        // end the list.
        for (int i = 0; i < 100000; ++i)
            bytes += "BEGIN:VCARD\r\nUID:u" + QByteArray::number(i) + "\r\nEND:VCARD\r\n";
        const auto read = readVCards(bytes);
        // Compared with the default limit itself, so the test follows a change of it as long as it
        // stays below 100000.
        EXPECT_EQ(read.people.size(), std::size_t(platform::VCardLimits().maxCards));
        EXPECT_TRUE(read.problems.join('\n').contains(QStringLiteral("rest is skipped")));
    }
    {
        SCOPED_TRACE("unterminated card");
        // Without its END line the last card is dropped, even though its UID and name are
        // complete.
        const auto read = readVCards(ok + "BEGIN:VCARD\r\nUID:cut\r\nFN:Cut");
        ASSERT_EQ(read.people.size(), 1u);
        EXPECT_EQ(read.people[0].uniqueID, QStringLiteral("ok"));
        EXPECT_TRUE(read.problems.join('\n').contains(QStringLiteral("Unterminated")));
    }
    {
        SCOPED_TRACE("nested card: the inner one stands");
        // The inner BEGIN discards the outer card. The FN and END that follow the inner card then
        // belong to none, and must neither change it nor add a second person.
        const auto read = readVCards("BEGIN:VCARD\r\nUID:outer\r\n" + ok + "FN:After\r\nEND:VCARD\r\n");
        ASSERT_EQ(read.people.size(), 1u);
        EXPECT_EQ(read.people[0].uniqueID, QStringLiteral("ok"));
    }
    {
        SCOPED_TRACE("no UID");
        const auto read = readVCards("BEGIN:VCARD\r\nFN:Nobody\r\nEND:VCARD\r\n" + ok);
        ASSERT_EQ(read.people.size(), 1u);
        EXPECT_TRUE(read.problems.join('\n').contains(QStringLiteral("without UID")));
    }
    {
        SCOPED_TRACE("unterminated quote in a parameter");
        // A colon within quotes does not end the parameters, so with the quote left open the line
        // has no value. Only the address is lost; the card stays.
        const auto read = readVCards("BEGIN:VCARD\r\nUID:q\r\nEMAIL;TYPE=\"work:a@b.c\r\nEND:VCARD\r\n");
        ASSERT_EQ(read.people.size(), 1u);
        EXPECT_TRUE(read.people[0].emails.isEmpty());
    }
}

TEST(VCardReader, PictureBombsAndNoiseDecodeToNothing)
{
    // The file is tiny, but at 4 bytes per pixel the claimed picture would take 40 GB, so it has
    // to be refused by its header before memory is set aside.
    EXPECT_TRUE(platform::decodeContactPicture(pngClaiming(100000, 100000)).isNull());
    // Starts with the real PNG signature, so it passes a check of the first 8 bytes and must fail
    // on what follows.
    EXPECT_TRUE(platform::decodeContactPicture(QByteArray("\x89PNG\r\n\x1a\n garbage", 16)).isNull());
    EXPECT_TRUE(platform::decodeContactPicture({}).isNull());
    // An ordinary picture still decodes, and unequal sides would show width and height being
    // swapped.
    EXPECT_EQ(platform::decodeContactPicture(pngBytes(3, 5)).size(), QSize(3, 5));
}

class ContactsFolder : public ::testing::Test {
protected:
    // Makes the contacts folder and one collection below it, which write() needs since it creates
    // no folders.
    void SetUp() override { QDir().mkpath(platform::paths::contactsFolder() + "/work"); }
    // The override outlives the test object, so it is cleared to keep the name out of later tests.
    void TearDown() override { platform::setAccountFullNameOverride(std::nullopt); }
    // Replaces the whole file, and closes it on return so the address book sees the full content.
    // A failed open ends only this helper and marks the test as failed; the test itself goes on.
    static void write(const QString &relative, const QByteArray &bytes)
    {
        QFile f(platform::paths::contactsFolder() + "/" + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The full name and the last name are set independently, so a test can match on one without
    // the other. Left out, last name and organisation become empty fields, not missing lines.
    static QByteArray card(const char *uid, const char *fn, const char *last = "", const char *org = "")
    {
        return QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:") + uid + "\r\nFN:" + fn + "\r\nN:" + last +
            ";;;;\r\nORG:" + org + "\r\nEND:VCARD\r\n";
    }
};

TEST_F(ContactsFolder, ReadsFilesAndCollectionsByNameAndFollowsChanges)
{
    write("b.vcf", card("b", "Bea", "Stone"));
    write("a.vcf", card("a", "Abe", "Stone") + card("a2", "Ada", "", "Stone Ltd"));
    write("work/c.VCF", card("c", "Cy", "Other", "Stone Ltd"));
    write("work/notes.txt", card("x", "Not a card file"));
    write("work/dup.vcf", card("b", "Duplicate of Bea"));
    // With an interval of 0 the folder is looked at again on each query, so the changes made
    // further down show at once.
    platform::VCardFolderAddressBook book({}, 0);
    std::vector<QString> ids;
    for (const Person &p : book.people())
        ids.push_back(p.uniqueID);
    // The order follows the file names, not the order of writing, and cards within a file keep
    // their place. The upper-case extension is accepted and the .txt file ignored. b.vcf is read
    // before work/dup.vcf, so its card keeps the UID.
    EXPECT_EQ(ids, (std::vector<QString>{"a", "a2", "b", "c"}));
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("a second vCard with UID b skipped")));
    EXPECT_EQ(book.personWithUniqueID("b")->fullName, QStringLiteral("Bea"));
    // Each person's card file is the one it was read from, in a collection too, whatever its
    // name; a file of several cards is no one's.
    const QString root = platform::paths::contactsFolder();
    EXPECT_EQ(book.cardFileOfPerson("a2"), QString());
    EXPECT_EQ(book.cardFileOfPerson("b"), root + "/b.vcf");
    EXPECT_EQ(book.cardFileOfPerson("c"), root + "/work/c.VCF");
    EXPECT_EQ(book.cardFileOfPerson("nobody"), QString());

    // Either match is enough: a and b have the last name, a2 and c the organisation.
    const auto matches = book.peopleWithLastNameOrOrganization("Stone", "Stone Ltd");
    EXPECT_EQ(matches.size(), 4u);
    EXPECT_EQ(book.peopleWithLastNameOrOrganization("", "Stone Ltd").size(), 2u);
    // Empty search values must match nobody. Compared plainly, they would find a2 by its empty
    // last name and a and b by their empty organisation.
    EXPECT_TRUE(book.peopleWithLastNameOrOrganization("", "").empty());

    write("b.vcf", card("b", "Beatrice Stone-Smith", "Stone"));
    EXPECT_EQ(book.personWithUniqueID("b")->fullName, QStringLiteral("Beatrice Stone-Smith"));
    QFile::remove(platform::paths::contactsFolder() + "/work/c.VCF");
    // A deleted file takes its person along; nothing is kept from the earlier reading.
    EXPECT_FALSE(book.personWithUniqueID("c"));
}

TEST_F(ContactsFolder, MeIsTheNamedCardElseTheOneWithTheAccountsName)
{
    write("a.vcf", card("a", "Kim Reader") + card("b", "Lee Other"));
    platform::VCardFolderAddressBook book({}, 0);
    // Set after the book was made, so the account's name has to be looked up when me() is called.
    platform::setAccountFullNameOverride(QStringLiteral("Kim Reader"));
    ASSERT_TRUE(book.me());
    EXPECT_EQ(book.me()->uniqueID, QStringLiteral("a"));

    platform::UserDefaults::standard().setObject(platform::Value("b"), platform::AddressBookMeUniqueIDPreference);
    // The stored choice wins over the name: this card belongs to Lee Other while the account is
    // still Kim Reader.
    EXPECT_EQ(book.me()->uniqueID, QStringLiteral("b"));
    platform::UserDefaults::standard().setObject(platform::Value("gone"), platform::AddressBookMeUniqueIDPreference);
    // A stored UID that no card has gives nobody. It does not fall back to the name, though Kim
    // Reader's card is still there.
    EXPECT_FALSE(book.me());
    // Needed before the next checks: with the missing UID still stored, me() would stay empty and
    // they would pass without testing the name.
    platform::UserDefaults::standard().removeObjectForKey(platform::AddressBookMeUniqueIDPreference);

    write("b.vcf", card("c", "Kim Reader"));
    EXPECT_FALSE(book.me()) << "two cards with the account's name: neither";
    platform::setAccountFullNameOverride(QStringLiteral("Nobody Here"));
    EXPECT_FALSE(book.me());
}

TEST_F(ContactsFolder, TheFolderIsLookedAtAgainAtMostEveryTwoSeconds)
{
    write("a.vcf", card("a", "Abe"));
    // Uses the default interval, unlike the tests above.
    platform::VCardFolderAddressBook book;
    // This first query reads the folder, and the waiting time counts from here.
    EXPECT_EQ(book.personWithUniqueID("a")->fullName, QStringLiteral("Abe"));
    write("a.vcf", card("a", "Abraham"));
    // The old name is expected although the file has changed, as the folder is not looked at again
    // so soon.
    EXPECT_EQ(book.personWithUniqueID("a")->fullName, QStringLiteral("Abe"));
    // Moves the run loop's clock just past two seconds, so the test does not have to wait.
    platform::RunLoop::main().advance(2.1);
    EXPECT_EQ(book.personWithUniqueID("a")->fullName, QStringLiteral("Abraham"));
}
