/*
 * Reads Booxter libraries into media items, and checks that broken or hostile keyed archives are
 * refused without a crash or a large use of memory. The importer tests go from a fixture file, or
 * once from raw bytes, to a list of items or to nothing, with the reason looked up in the log. The
 * archive tests build property lists in memory and give them straight to the decoder, so that a
 * single broken rule can be tried at a time.
 */
#include "exchange/LIBooxterImporter.h"

#include "model/LIBook.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/KeyedArchive.h"
#include "support/LogCapture.h"
#include "support/TestHooks.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/resource.h>

using platform::Value;

namespace {

QString fixture(const char *name)
{
    return QStringLiteral(VL_FIXTURES_DIR "/exchange/booxter/") + QString::fromLatin1(name);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ru_maxrss is the peak of the whole process, in kilobytes on Linux, and it never falls. The
// difference of two readings is how far the peak rose, which is zero if an earlier test went
// higher.
long maxResidentKilobytes()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class BooxterImporterTest : public ::testing::Test {
protected:
    void SetUp() override { LIMedia::initializeAllKinds(); }
};

}  // namespace

TEST_F(BooxterImporterTest, BooksOfTheArchiveAwaitTheirLookup)
{
    const LIImportedItems books = LIBooxterImporter().importedItemsFromContentsAtPath(fixture("library.booxter"));
    ASSERT_TRUE(books);
    // The plain dictionary beside the books is no book.
    ASSERT_EQ(books->size(), 2u);
    const LIMedia &first = *(*books)[0];
    EXPECT_EQ(first.valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Two Hands"));
    // Several authors become one string with a line for each; the single author of the second book
    // has no line break.
    EXPECT_EQ(first.valueForKey(QStringLiteral("creator")).toString(), QStringLiteral("First Author\nSecond Author"));
    EXPECT_EQ(first.valueForKey(QStringLiteral("asin")).toString(), QStringLiteral("0306406152"));
    EXPECT_TRUE(first.valueForKey(QStringLiteral("signedItem")).toBool());
    EXPECT_FALSE(first.valueForKey(QStringLiteral("used")).toBool());
    const Value obtained = first.valueForKey(QStringLiteral("purchaseDate"));
    ASSERT_TRUE(obtained.isDate());
    // Seconds since 1 January 2001 GMT: 126230400 / 86400 is 1461 days, four years with one leap
    // day, which gives 1 January 2005.
    EXPECT_EQ(obtained.dateValue(), 126230400.0);
    EXPECT_EQ(first.state(), 21);

    const LIMedia &second = *(*books)[1];
    EXPECT_EQ(second.valueForKey(QStringLiteral("creator")).toString(), QStringLiteral("Solo"));
    // The two flags are the other way round from the first book, so swapped keys or a fixed answer
    // would fail on one of them.
    EXPECT_FALSE(second.valueForKey(QStringLiteral("signedItem")).toBool());
    EXPECT_TRUE(second.valueForKey(QStringLiteral("used")).toBool());
    EXPECT_EQ(second.state(), 21);
}

TEST_F(BooxterImporterTest, HostileArchivesGiveNothing)
{
    const long before = maxResidentKilobytes();
    struct Case {
        const char *file;
        const char *reason;  // in the log line
    };
    const Case cases[] = {
        {"cycle.booxter", "refers to itself"},
        {"foreign.booxter", "NSWindow"},
        // Shared forty levels deep: decoded once per object, never expanded.
        {"bomb.booxter", "holds no books"},
    };
    for (const Case &c : cases) {
        // Cleared for each file, so that the reason logged for one cannot satisfy the check of the
        // next.
        vltest::clearCapturedLog();
        EXPECT_FALSE(LIBooxterImporter().importedItemsFromContentsAtPath(fixture(c.file))) << c.file;
        EXPECT_TRUE(vltest::capturedLogContains(QString::fromLatin1(c.reason))) << c.file;
    }
    // The limit is 64 MB of growth. Copying a shared object at each reference to it would multiply
    // the copies level by level and go far past that.
    EXPECT_LT(maxResidentKilobytes() - before, 64 * 1024);
    EXPECT_FALSE(LIBooxterImporter().importedItemsFromContentsAtPath(fixture("missing.booxter")));
    // The bytes open with the mark of a binary property list but have nothing valid after it, so
    // knowing the format is not enough to accept them.
    EXPECT_FALSE(LIBooxterImporter::importedItemsFromArchive("bplist00 broken", QStringLiteral("x")));
}

TEST(KeyedArchiveTest, ReferencesOutsideTheTableAndDeepChainsAreRefused)
{
    // {"$top" = {root = UID 5}} with one object: a reference outside the table.
    const QByteArray outside = platform::writeXmlPropertyList(Value(platform::Dictionary{
        {QStringLiteral("$top"),
         Value(platform::Dictionary{
             {QStringLiteral("root"), Value(platform::Dictionary{{QStringLiteral("CF$UID"), Value(5)}})}})},
        {QStringLiteral("$objects"), Value(platform::ValueArray{Value("$null")})}}));
    EXPECT_FALSE(platform::decodeKeyedArchive(outside, {}).ok());

    // A chain of 2,000 arrays, each holding the next.
    platform::ValueArray objects{Value("$null")};
    // Index 0 is $null, the arrays take 1 to 2000 and their common class comes at 2001, which is
    // why they refer to depth + 1 before that object exists. Array i holds i + 1 and the last one
    // holds 0, so the chain ends at $null and has no cycle.
    const int depth = 2000;
    for (int i = 1; i <= depth; ++i)
        objects.push_back(Value(platform::Dictionary{
            {QStringLiteral("$class"), Value(platform::Dictionary{{QStringLiteral("CF$UID"), Value(depth + 1)}})},
            {QStringLiteral("NS.objects"),
             Value(platform::ValueArray{
                 Value(platform::Dictionary{{QStringLiteral("CF$UID"), Value(i < depth ? i + 1 : 0)}})})}}));
    // Has to be added after the loop: at any other place its index would not be 2001, and the
    // references to the arrays would shift.
    objects.push_back(Value(platform::Dictionary{{QStringLiteral("$classname"), Value("NSArray")}}));
    const QByteArray deep = platform::writeXmlPropertyList(Value(platform::Dictionary{
        {QStringLiteral("$top"),
         Value(platform::Dictionary{
             {QStringLiteral("root"), Value(platform::Dictionary{{QStringLiteral("CF$UID"), Value(1)}})}})},
        {QStringLiteral("$objects"), Value(objects)}}));
    const platform::KeyedArchiveResult result = platform::decodeKeyedArchive(deep, {});
    EXPECT_FALSE(result.ok());
    // Every reference is in range and none leads back, so only the length of the chain can be at
    // fault. The word looked for tells this refusal from the others.
    EXPECT_TRUE(result.error.contains(QStringLiteral("deeply")));
}
