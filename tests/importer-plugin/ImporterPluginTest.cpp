// The importer plug-in as the indexer meets it: the built library loaded by the host tool, which
// prints what the plug-in answers. The files are either written here in the program's escaped
// form, or made by the program's own writer before this program runs (the contract).

#include "VLMetadataImporter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// These paths are macros the build must define, so they are fixed at compile time and no
// environment variable can redirect them.
const QString Host = QStringLiteral(VL_MDIMPORTER_HOST);
const QString Manifest = QStringLiteral(VL_MDIMPORTER_MANIFEST);
const QString ContractFiles = QStringLiteral(VL_METADATA_FILES_DIR);
// Tests count this exact text, newline included, in the host's standard error to learn how often
// the factory ran. A change to the plug-in's wording breaks those counts.
constexpr const char *FactoryLine = "vellowick MetadataImporterPluginFactory(), mmm\n";

// The defaults describe a run that failed: -1 is what a test sees when the host did not finish in
// time or crashed.
struct HostRun {
    int exitCode = -1;
    QJsonObject output;
    QByteArray standardError;
};

// Starts the host with the manifest ahead of the caller's arguments and waits for it. The time
// zone goes into the child's environment only, so a test can try several zones without changing
// its own.
HostRun runHost(const QStringList &arguments, const char *timeZone = nullptr)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (timeZone)
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(timeZone));
    process.setProcessEnvironment(env);
    process.start(Host, QStringList{QStringLiteral("--manifest"), Manifest} + arguments);
    HostRun run;
    // A host that cannot start or needs more than 30 seconds leaves the defaults in place. Callers
    // then fail on the exit code, and the QProcess destructor kills whatever still runs.
    if (!process.waitForFinished(30000))
        return run;
    // exitCode() means something only after a normal exit, so a crash is turned into -1 and cannot
    // pass for 0.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Output that is not JSON gives an empty object here, so it shows up later as missing keys and
    // not as a parse error.
    run.output = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    run.standardError = process.readAllStandardError();
    return run;
}

// One file through the host: its answer and attributes.
struct Import {
    bool answer = false;
    QJsonObject attributes;
    // Starts at -1, so a file the host did not report cannot pass a check for zero sink calls.
    int sinkCalls = -1;
};

// Each test gets its own fixture and thus its own temporary folder, so file names need to be
// unique only within one test.
class ImporterPlugin : public ::testing::Test {
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        // The file is closed, and so flushed, when f goes out of scope, before the host is started
        // on the path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // A document as the program writes it: one item element under "items".
    static QByteArray document(const QByteArray &element)
    {
        // The element is inserted as it stands, with no escaping, so callers can write character
        // references and broken markup on purpose.
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<items>\n" + element + "</items>";
    }
    // Reads all paths in a single host run and checks the plug-in's lifetime rules along the way,
    // so every test that imports a file tests these too. The result is keyed as the host keys its
    // files; callers look entries up by bare file name, so two paths must not end in the same
    // name.
    std::map<QString, Import> importAll(const QStringList &paths, const char *timeZone = nullptr)
    {
        const HostRun run = runHost(paths, timeZone);
        EXPECT_EQ(run.exitCode, 0) << run.standardError.constData();
        // The first release must leave one reference and the second none. The extra parentheses
        // keep the preprocessor from splitting the macro's arguments at the comma inside the
        // braces.
        EXPECT_EQ(run.output.value(QStringLiteral("releases")).toArray(), (QJsonArray{1, 0}));
        // The default of -1 makes a missing key fail; a plain toInt() would read it as the 0 hoped
        // for.
        EXPECT_EQ(run.output.value(QStringLiteral("liveInstancesAfter")).toInt(-1), 0);
        // However many files are passed, the factory is called once and its instance serves them
        // all.
        EXPECT_EQ(run.standardError.count(FactoryLine), 1);
        std::map<QString, Import> out;
        const QJsonObject files = run.output.value(QStringLiteral("files")).toObject();
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QJsonObject f = it.value().toObject();
            out[it.key()] =
                Import{f.value(QStringLiteral("answer")).toBool(), f.value(QStringLiteral("attributes")).toObject(),
                       f.value(QStringLiteral("sinkCalls")).toInt(-1)};
        }
        return out;
    }
    Import import(const QString &name, const QByteArray &bytes, const char *timeZone = nullptr)
    {
        const QString path = write(name, bytes);
        auto all = importAll({path}, timeZone);
        // If the host reported nothing for this file, the map's operator[] creates a default
        // Import, whose answer is false.
        return all[QFileInfo(path).fileName()];
    }

    QTemporaryDir dir;
};

// A null or missing attribute is no array and gives an empty list, so a comparison with the
// expected strings fails without a separate check.
QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

// Builds the full name of one of the program's own keys: "Price" becomes
// "com_vellowickquorbat_Price". Keys that start with kMDItem are written out in the tests instead.
QString own(const char *name)
{
    return QStringLiteral("com_vellowickquorbat_") + QLatin1String(name);
}

// The local calendar day of a date the host printed ("YYYY-MM-DD HH:MM:SS +zzzz").
QString localDay(const QJsonValue &v)
{
    // The first ten characters are the day in the zone the host ran in. A null value gives an
    // empty string, which equals no expected day.
    return v.toObject().value(QStringLiteral("date")).toString().left(10);
}

// The keywords a lent item gets besides those of its kind. The order here is free, since the test
// that uses the list sorts the combined words before comparing.
const QStringList LentWords = {"borrowed", "checked", "checked-out", "checkedout", "lent",
                               "loaned",   "loans",   "out",         "to"};

}  // namespace

TEST_F(ImporterPlugin, FactoryAndInterfaceCallsFollowTheComRules)
{
    // With --calls the host is given no file; it tries the factory and the interface functions
    // directly and prints what each returned.
    const HostRun run = runHost({QStringLiteral("--calls")});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.constData();
    const QJsonObject &o = run.output;
    // An absent key gives an undefined value, for which isNull() is false. These checks therefore
    // demand that the host printed an explicit null.
    EXPECT_TRUE(o.value(QStringLiteral("factoryWrongType")).isNull());
    EXPECT_TRUE(o.value(QStringLiteral("factoryNoType")).isNull());
    EXPECT_EQ(o.value(QStringLiteral("factoryImporterType")).toString(), QStringLiteral("instance"));
    EXPECT_TRUE(o.value(QStringLiteral("reservedSlotIsNull")).toBool());

    struct Expected {
        const char *interface;
        qint64 answer;
        // What the query left in its out pointer. A refused query must also set it to null, as COM
        // requires, so the last row checks more than the error code.
        QJsonValue out;
    };
    const Expected table[] = {{"IUnknown", VL_S_OK, QStringLiteral("instance")},
                              {"importer", VL_S_OK, QStringLiteral("instance")},
                              {"unknown", VL_E_NOINTERFACE, QJsonValue(QJsonValue::Null)}};
    const QJsonArray rows = o.value(QStringLiteral("queryInterface")).toArray();
    // ASSERT, because the loop indexes both lists up to 3, and the host must print its rows in the
    // order of the table.
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject row = rows[i].toObject();
        SCOPED_TRACE(table[i].interface);
        EXPECT_EQ(row.value(QStringLiteral("interface")).toString(), QLatin1String(table[i].interface));
        EXPECT_EQ(row.value(QStringLiteral("answer")).toInteger(), table[i].answer);
        EXPECT_EQ(row.value(QStringLiteral("out")), table[i].out);
    }
    // One reference from the factory and one per successful query: an AddRef makes four, and
    // four releases end at 0 with no instance left alive.
    EXPECT_EQ(o.value(QStringLiteral("addRefThenReleases")).toArray(), (QJsonArray{4, 3, 2, 1, 0}));
    EXPECT_EQ(o.value(QStringLiteral("liveInstancesAfter")).toInt(-1), 0);
    // The line on standard error comes with every factory call, answered or not.
    EXPECT_EQ(o.value(QStringLiteral("factoryCalls")).toInt(), 3);
    // Three calls, three lines: the wrong type, no type and the importer type. The first two
    // return null and still print.
    EXPECT_EQ(run.standardError.count(FactoryLine), 3) << run.standardError.constData();
}

TEST_F(ImporterPlugin, BookWithTwoAuthorsPricesAndLoan)
{
    // The reference &#x000a; is a line feed, which separates the two authors; the display name
    // takes only the first of them.
    const Import book = import(QStringLiteral("dune.vellowickbook"),
                               document("<book author=\"Frank Herbert&#x000a;Brian Herbert\" dueDate=\"250012345\" "
                                        "paid=\"$1,234.5\" price=\"EUR 12,95\" currentValue=\"&#x00a5; 1,234\" "
                                        "pages=\"412.7\" title=\"Dune\" uuid=\"A\"/>\n"));
    ASSERT_TRUE(book.answer);
    const QJsonObject &a = book.attributes;
    EXPECT_EQ(a.value(QStringLiteral("kMDItemDisplayName")).toString(), QStringLiteral("Dune: Frank Herbert"));
    EXPECT_EQ(strings(a.value(QStringLiteral("kMDItemAuthors"))), (QStringList{"Frank Herbert", "Brian Herbert"}));
    // The host wraps a float in an object under "float". A missing or null price becomes NAN,
    // which equals nothing, so the comparison fails and does not see a 0.
    const auto price = [&](const char *key) {
        return a.value(own(key)).toObject().value(QStringLiteral("float")).toDouble(NAN);
    };
    // With both signs present, the comma groups thousands and the point is decimal: "$1,234.5"
    // gives 1234.5.
    EXPECT_FLOAT_EQ(float(price("BuyPrice")), 1234.5f);
    EXPECT_FLOAT_EQ(float(price("Price")), 12.95f);  // the last "," before two final digits is decimal
    // Three digits follow the comma, so here it groups thousands: "1,234" is 1234 and not 1.234.
    EXPECT_FLOAT_EQ(float(price("CurrentPrice")), 1234.0f);
    // The fraction is dropped, not rounded: "412.7" gives 412, where rounding would give 413.
    EXPECT_EQ(a.value(QStringLiteral("kMDItemNumberOfPages")).toInteger(), 412);
    // Only "2008-12" is compared. The due date is an instant, and the zone the test runs in may
    // move it to a neighbouring day.
    EXPECT_EQ(localDay(a.value(QStringLiteral("kMDItemDueDate"))).left(7), QStringLiteral("2008-12"));
    // The element carries no loan flag; a due date alone is enough to count the item as lent.
    EXPECT_TRUE(a.value(own("CheckedOut")).toBool());
    // The whole list is compared, two words for the kind plus nine for the loan, so the plug-in
    // must give exactly these eleven, sorted and without duplicates.
    QStringList keywords = QStringList{"book", "books"} + LentWords;
    keywords.sort();
    EXPECT_EQ(strings(a.value(QStringLiteral("kMDItemKeywords"))), keywords);
}

TEST_F(ImporterPlugin, AnItemWithOnlyItsUuidGetsNullsFlagsAndUntitled)
{
    const Import movie = import(QStringLiteral("bare.vellowickmovie"), document("<movie uuid=\"B\"/>\n"));
    ASSERT_TRUE(movie.answer);
    const QJsonObject &a = movie.attributes;
    const QStringList flags = {own("Experienced"), own("Rare"), own("Signed"), own("Used"), own("CheckedOut")};
    // Comparing with QJsonValue(false) demands a real false; toBool() would also accept a null or
    // a missing flag.
    for (const QString &flag : flags)
        EXPECT_EQ(a.value(flag), QJsonValue(false)) << qPrintable(flag);
    EXPECT_EQ(a.value(QStringLiteral("kMDItemDisplayName")).toString(), QStringLiteral("untitled"));
    // The loop sees only keys that are there, so the count is what catches one that was left out.
    // The total is 38, and a key added to one of the movie's maps must be added to the sum below.
    int nulls = 0;
    for (auto it = a.begin(); it != a.end(); ++it) {
        // These have a value even for a bare item: the five flags are false, the name is
        // "untitled" and the keywords are at least not required to be null.
        if (flags.contains(it.key()) || it.key() == QLatin1String("kMDItemDisplayName") ||
            it.key() == QLatin1String("kMDItemKeywords"))
            continue;
        EXPECT_TRUE(it.value().isNull()) << qPrintable(it.key());
        ++nulls;
    }
    // Every mapped key is set: the common map less its four flags, the movie's map less the
    // repeated rating, the loan map and the comment.
    EXPECT_EQ(nulls, 30 + 5 + 2 + 1);
}

TEST_F(ImporterPlugin, ValueConversions)
{
    const Import movie =
        import(QStringLiteral("m.vellowickmovie"),
               document("<movie aspect=\"DVD&#x000a;Blu-ray\" minutes=\"95\" paid=\"none\" hasExperienced=\"1\" "
                        "boxHeightInInches=\"7.5\" mediacount=\"2 discs\" rating=\"abc\" title=\"T\" uuid=\"C\"/>\n"));
    const QJsonObject &a = movie.attributes;
    // Minutes become seconds: 95 * 60 = 5700.
    EXPECT_EQ(a.value(QStringLiteral("kMDItemDurationSeconds")).toInteger(), 5700);
    // A price without digits is null, not 0, so an unknown price cannot be taken for a free item.
    EXPECT_TRUE(a.value(own("BuyPrice")).isNull());
    EXPECT_EQ(strings(a.value(own("Format"))), (QStringList{"DVD", "Blu-ray"}));
    EXPECT_DOUBLE_EQ(a.value(own("BoxHeightInches")).toObject().value(QStringLiteral("double")).toDouble(), 7.5);
    // The leading number counts and the words after it are ignored: "2 discs" gives 2.
    EXPECT_EQ(a.value(own("NumberOfMedia")).toInteger(), 2);
    // Unlike a price, a rating without digits becomes 0. The default of -1 tells that 0 from a
    // null.
    EXPECT_EQ(a.value(QStringLiteral("kMDItemStarRating")).toInteger(-1), 0);
    const QStringList keywords = strings(a.value(QStringLiteral("kMDItemKeywords")));
    // The words have different sources: each format adds its plural, and hasExperienced adds the
    // words for having seen a movie.
    for (const char *w : {"DVDs", "Blu-rays", "watched", "seen", "experienced", "movies"})
        EXPECT_TRUE(keywords.contains(QLatin1String(w))) << w;
    EXPECT_FALSE(keywords.contains(QStringLiteral("lent")));
    EXPECT_FALSE(a.value(own("CheckedOut")).toBool());
}

TEST_F(ImporterPlugin, EscapedTextSurvivesWhole)
{
    // A character beyond the basic plane is written as two references; a semicolon, escaped
    // like every reserved character, never splits a field.
    const Import book = import(QStringLiteral("s.vellowickbook"),
                               document("<book author=\"a&#x003b;b&#x000a;c&#x003b;d\" aspect=\"x&#x003b;y\" "
                                        "title=\"Caf&#x00e9; &#xd83d;&#xde00;&#x003b; "
                                        "&amp;&lt;&gt;&quot;&apos;\" series=\"lone &#xd83d; half\" uuid=\"D\">\n"
                                        "<description>{\\rtf1\\ansi one&#x003b; two}</description>\n"
                                        "<notes>n1&#x003b;&#x000a;n2</notes>\n</book>\n"));
    ASSERT_TRUE(book.answer);
    const QJsonObject &a = book.attributes;
    // The references d83d and de00 are a surrogate pair and must join into one character: 0x10000
    // + 0x3d * 0x400 + 0x200 = 0x1F600.
    const QString title = QStringLiteral("Caf\u00e9 \U0001F600; &<>\"'");
    EXPECT_EQ(a.value(QStringLiteral("kMDItemTitle")).toString(), title);
    EXPECT_EQ(a.value(QStringLiteral("kMDItemDisplayName")).toString(), title + QStringLiteral(": a;b"));
    EXPECT_EQ(strings(a.value(QStringLiteral("kMDItemAuthors"))), (QStringList{"a;b", "c;d"}));
    // One entry and not two: only a line feed separates values.
    EXPECT_EQ(strings(a.value(own("Format"))), (QStringList{"x;y"}));
    // Two layers are undone in order: the XML reference becomes a semicolon first, and the RTF is
    // then turned into plain text.
    EXPECT_EQ(a.value(QStringLiteral("kMDItemDescription")).toString(), QStringLiteral("one; two"));
    // The comment comes from the notes element, line by line.
    EXPECT_EQ(strings(a.value(QStringLiteral("kMDItemComment"))), (QStringList{"n1;", "n2"}));
    // Half a surrogate pair is no character. It is replaced by U+FFFD and the text around it is
    // kept, so one bad character does not cost the whole file.
    EXPECT_EQ(a.value(own("Series")).toString(), QStringLiteral("lone \uFFFD half"));
}

TEST_F(ImporterPlugin, DescriptionIsCutWithoutSplittingACharacter)
{
    // The limit is 180 UTF-16 units, and "..." is added only when something was cut. With 179
    // units in front, one more letter just fits and a second one is too many.
    const QByteArray x179(179, 'x');
    struct Case {
        const char *name;
        QByteArray text;  // as written in the RTF
        QString expected;
    };
    const QString emoji = QStringLiteral("\U0001F3AC");
    const Case cases[] = {
        // 179 units and a pair at 180 and 181: the pair stays out whole.
        {"emoji at the cut", x179 + "\\u-10180?\\u-8276?", QString::fromLatin1(x179) + QStringLiteral("...")},
        {"exactly 180", x179 + "y", QString::fromLatin1(x179) + QStringLiteral("y")},
        {"181 plain", x179 + "yz", QString::fromLatin1(x179) + QStringLiteral("y...")},
        {"emoji before the cut", QByteArray(178, 'x') + "\\u-10180?\\u-8276?z",
         QString(178, u'x') + emoji + QStringLiteral("...")},
        {"trimmed", "\\par  short \\par\\tab ", QStringLiteral("short")},
    };
    QStringList paths;
    // Each text follows a font table, so the font's name would show up in the description if the
    // reader did not skip that group.
    for (int i = 0; i < int(std::size(cases)); ++i)
        paths << write(
            QStringLiteral("d%1.vellowickmovie").arg(i),
            document("<movie uuid=\"E\">\n<description>{\\rtf1\\ansi\\uc1&#x000a;{\\fonttbl\\f0 Helvetica&#x003b;}" +
                     cases[i].text + "}</description>\n</movie>\n"));
    auto all = importAll(paths);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(all[QStringLiteral("d%1.vellowickmovie").arg(i)]
                      .attributes.value(QStringLiteral("kMDItemDescription"))
                      .toString(),
                  cases[i].expected);
    }
}

TEST_F(ImporterPlugin, DescriptionBytesAreReadInTheirRtfCodePage)
{
    // Descriptions kept from older library files are RTF in Mac OS Roman; \'8e is e-acute there,
    // a capital Z with caron in Windows-1252.
    struct Case {
        const char *name;
        // An opening brace and the character set words only. The brace is closed at the end of the
        // shared body below, and the line feed after the header ends its last control word.
        QByteArray header;
        QString expected;
    };
    // The bytes 8e, d2 and d3 are the same in each case and only the header differs. The second
    // case shows that code page 10000 wins over \ansi, and the third that Mac OS Roman is not
    // simply assumed.
    const Case cases[] = {
        {"mac", "{\\rtf1\\mac\\ansicpg10000\\cocoartf102", QStringLiteral("Caf\u00e9 \u201cq\u201d")},
        {"ansicpg10000", "{\\rtf1\\ansi\\ansicpg10000", QStringLiteral("Caf\u00e9 \u201cq\u201d")},
        {"windows", "{\\rtf1\\ansi\\ansicpg1252", QStringLiteral("Caf\u017d \u00d2q\u00d3")},
    };
    QStringList paths;
    for (int i = 0; i < int(std::size(cases)); ++i)
        paths << write(QStringLiteral("c%1.vellowickbook").arg(i),
                       document("<book uuid=\"E\">\n<description>" + cases[i].header +
                                "&#x000a;{\\fonttbl\\f0\\fswiss Helvetica&#x003b;}&#x000a;\\f0\\fs24 Caf\\&apos;8e "
                                "\\&apos;d2q\\&apos;d3}</description>\n</book>\n"));
    auto all = importAll(paths);
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(all[QStringLiteral("c%1.vellowickbook").arg(i)]
                      .attributes.value(QStringLiteral("kMDItemDescription"))
                      .toString(),
                  cases[i].expected)
            << cases[i].name;
}

TEST_F(ImporterPlugin, DayDatesAreLocalCalendarDaysInEveryZone)
{
    // Days are written day-month-year: 03-12-2008 is 3 December. 29-02-2008 exists because 2008 is
    // a leap year, while 31-02-2008 never does.
    const QByteArray xml = document("<book published=\"03-12-2008\" purchaseDate=\"29-02-2008\" "
                                    "theatricalDate=\"31-02-2008\" uuid=\"F\"/>\n");
    const QString path = write(QStringLiteral("days.vellowickbook"), xml);
    // The zones lie on both sides of UTC, from 14 hours ahead to 8 behind in winter. A day stored
    // as midnight UTC would print as the day before in Los Angeles.
    for (const char *zone : {"Pacific/Kiritimati", "America/Los_Angeles", "Europe/Berlin"}) {
        SCOPED_TRACE(zone);
        auto all = importAll({path}, zone);
        const QJsonObject a = all[QStringLiteral("days.vellowickbook")].attributes;
        EXPECT_EQ(localDay(a.value(own("PublishedDate"))), QStringLiteral("2008-12-03"));
        EXPECT_EQ(localDay(a.value(own("PurchaseDate"))), QStringLiteral("2008-02-29"));
        // A day that does not exist is no date; the movie's key is not in the book's map.
        EXPECT_FALSE(a.contains(own("TheatricalDate")));
    }
    const Import movie =
        import(QStringLiteral("bad.vellowickmovie"), document("<movie theatricalDate=\"31-02-2008\" uuid=\"F\"/>\n"));
    // For a movie the key is mapped, so it must be present and null; for the book above it must be
    // absent.
    EXPECT_TRUE(movie.attributes.value(own("TheatricalDate")).isNull());
}

TEST_F(ImporterPlugin, MusicCountsItsTracksFromTheListing)
{
    // With no tracks attribute, the lines of the listing are counted: One, Two and Three give 3.
    const Import counted = import(QStringLiteral("a.vellowickmusic"),
                                  document("<music tracklisting=\"One&#x000a;Two&#x000a;Three\" uuid=\"G\"/>\n"));
    EXPECT_EQ(counted.attributes.value(own("NumberOfTracks")).toInteger(), 3);
    // A count that is given wins over the listing: 12, although only one line is listed.
    const Import given = import(QStringLiteral("b.vellowickmusic"),
                                document("<music tracks=\"12\" tracklisting=\"One\" uuid=\"G\"/>\n"));
    EXPECT_EQ(given.attributes.value(own("NumberOfTracks")).toInteger(), 12);
}

TEST_F(ImporterPlugin, FilesWithoutAnItemAnswerNoAndSetNothing)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const QByteArray valid =
        document("<book title=\"Dune\" author=\"Frank Herbert\" uuid=\"H\">\n<notes>n</notes>\n</book>\n");
    // Elements nested 100000 deep, properly closed, so depth is the only thing wrong. A reader
    // that recursed for each level could run out of stack.
    QByteArray deep = "<items><book title=\"Deep\">";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    deep += "</book></items>";
    // 9 << 20 is 9 MiB of well-formed text, so only its size can be the reason for refusing it.
    QByteArray hugeDescription =
        document("<book title=\"Big\"><description>" + QByteArray(9 << 20, 'x') + "</description></book>");
    QByteArray randomBytes(4096, '\0');
    // A fixed formula in place of random numbers, so a failure repeats. The bytes begin 13, 151,
    // 38 and run through all values from 0 to 250, zero included.
    for (int i = 0; i < randomBytes.size(); ++i)
        randomBytes[i] = char((i * 7919 + 13) % 251);
    const Case cases[] = {
        {"empty", ""},
        {"root without children", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<items>\n</items>"},
        {"truncated", valid.left(valid.size() / 2)},
        {"deep nesting", deep},
        {"reference beyond Unicode", document("<book title=\"&#x110000;\"/>")},
        {"unknown entity", document("<book title=\"&bogus;\"/>")},
        {"ampersand without reference", document("<book title=\"a & b\"/>")},
        {"bad reference in the notes", document("<book title=\"ok\"><notes>&#xzz;</notes></book>")},
        {"huge attribute", document("<book title=\"" + QByteArray(2 << 20, 'a') + "\"/>")},
        {"over the size cap", hugeDescription},
        {"not XML", "Dune by Frank Herbert, a plain text file\n"},
        {"binary", randomBytes},
        {"doctype with entities",
         "<?xml version=\"1.0\"?><!DOCTYPE items [<!ENTITY e \"x\">]><items><book title=\"&e;\"/></items>"},
    };
    QStringList paths;
    for (int i = 0; i < int(std::size(cases)); ++i)
        paths << write(QStringLiteral("h%1.vellowickbook").arg(i), cases[i].bytes);
    // This file is never written; the host must carry on and finish normally with a path it cannot
    // open.
    paths << dir.filePath(QStringLiteral("missing.vellowickbook"));
    auto all = importAll(paths);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Import &r = all[QStringLiteral("h%1.vellowickbook").arg(i)];
        EXPECT_FALSE(r.answer);
        // Nothing may reach the sink before the whole document has been accepted. The case with a
        // bad reference in the notes has a good title ahead of it, so setting attributes while
        // still reading would fail here.
        EXPECT_EQ(r.sinkCalls, 0);
    }
    EXPECT_FALSE(all[QStringLiteral("missing.vellowickbook")].answer);
    // The same valid document is read, so the cases fail for what they hold.
    EXPECT_TRUE(import(QStringLiteral("valid.vellowickbook"), valid).answer);
}

// The files the program's own writer made for five items, read through the host.
TEST_F(ImporterPlugin, ReadsTheFilesTheProgramWrites)
{
    // The index maps a role such as "lentBook" to the name of the file written for it, so the
    // tests need not know the writer's naming.
    QFile indexFile(QDir(ContractFiles).filePath(QStringLiteral("index.json")));
    ASSERT_TRUE(indexFile.open(QIODevice::ReadOnly)) << "run the metadata-files fixture first";
    const QJsonObject index = QJsonDocument::fromJson(indexFile.readAll()).object();
    QStringList paths;
    for (const QString &role : {"lentBook", "movie", "music", "game", "uuidOnly"})
        paths << QDir(ContractFiles).filePath(index.value(role).toString());
    // In the writer's zone: the due date was written as an instant, a week after local noon.
    auto all = importAll(paths);
    // The role is looked up twice over: the index gives the file name, which is the key in the
    // host's answer. The lambda returns a value, so it can use EXPECT but not ASSERT.
    const auto attributes = [&](const char *role) {
        const Import &r = all[index.value(QLatin1String(role)).toString()];
        EXPECT_TRUE(r.answer) << role;
        return r.attributes;
    };

    const QJsonObject book = attributes("lentBook");
    EXPECT_EQ(book.value(QStringLiteral("kMDItemDisplayName")).toString(),
              QStringLiteral("Dune; the novel: Frank Herbert"));
    EXPECT_EQ(strings(book.value(QStringLiteral("kMDItemAuthors"))), (QStringList{"Frank Herbert", "Brian Herbert"}));
    EXPECT_EQ(book.value(own("BorrowerName")).toString(), QStringLiteral("Lee Borrower"));
    EXPECT_TRUE(book.value(own("CheckedOut")).toBool());
    EXPECT_EQ(localDay(book.value(QStringLiteral("kMDItemDueDate"))), QStringLiteral("2008-12-08"));
    EXPECT_EQ(localDay(book.value(own("PublishedDate"))), QStringLiteral("1965-08-01"));
    EXPECT_FLOAT_EQ(float(book.value(own("BuyPrice")).toObject().value(QStringLiteral("float")).toDouble()), 12.95f);
    EXPECT_EQ(book.value(QStringLiteral("kMDItemNumberOfPages")).toInteger(), 412);
    EXPECT_EQ(strings(book.value(QStringLiteral("kMDItemComment"))),
              (QStringList{"First printing", "Kept in the blue box"}));
    const QStringList bookWords = strings(book.value(QStringLiteral("kMDItemKeywords")));
    for (const char *w : {"books", "lent", "read", "experienced", "signed"})
        EXPECT_TRUE(bookWords.contains(QLatin1String(w))) << w;

    const QJsonObject movie = attributes("movie");
    EXPECT_EQ(movie.value(QStringLiteral("kMDItemTitle")).toString(),
              QStringLiteral("Le Voyage \u00e0 Paris \U0001F5FC"));
    const QString description = movie.value(QStringLiteral("kMDItemDescription")).toString();
    // Braces and backslashes have a meaning in RTF, so getting them back shows that the writer's
    // escaping and the plug-in's reading agree.
    EXPECT_TRUE(description.startsWith(
        QStringLiteral("A long journey {in braces} with a back\\slash, \u201cquotes\u201d and an accent: caf\u00e9.")))
        << qPrintable(description);
    EXPECT_TRUE(description.endsWith(QStringLiteral("...")));
    // 180 units of text and the three dots.
    EXPECT_EQ(description.size(), 183);
    EXPECT_EQ(movie.value(QStringLiteral("kMDItemDurationSeconds")).toInteger(), 5700);
    EXPECT_EQ(localDay(movie.value(own("TheatricalDate"))), QStringLiteral("1999-01-01"));
    const QStringList movieWords = strings(movie.value(QStringLiteral("kMDItemKeywords")));
    EXPECT_TRUE(movieWords.contains(QStringLiteral("DVDs")) && movieWords.contains(QStringLiteral("Blu-rays")));

    const QJsonObject music = attributes("music");
    EXPECT_EQ(strings(music.value(own("TrackList"))), (QStringList{"Overture", "Dance <one>", "Finale \"live\""}));
    // Agrees with the three entries of the track list just checked.
    EXPECT_EQ(music.value(own("NumberOfTracks")).toInteger(), 3);
    EXPECT_EQ(music.value(QStringLiteral("kMDItemDisplayName")).toString(),
              QStringLiteral("Songs & Dances: The Quartet"));
    EXPECT_TRUE(strings(music.value(QStringLiteral("kMDItemKeywords"))).contains(QStringLiteral("second")));

    const QJsonObject game = attributes("game");
    EXPECT_EQ(game.value(own("Platform")).toString(), QStringLiteral("PC"));
    EXPECT_EQ(game.value(own("GamePlayers")).toInteger(), 4);
    EXPECT_TRUE(game.value(own("Rare")).toBool());
    EXPECT_EQ(strings(game.value(QStringLiteral("kMDItemAuthors"))), (QStringList{"Quick Studio"}));

    const QJsonObject bare = attributes("uuidOnly");
    EXPECT_EQ(bare.value(QStringLiteral("kMDItemDisplayName")).toString(), QStringLiteral("untitled"));
    // Null means the key was set without a value; a false contains() below means the key was not
    // set. The two are different answers.
    EXPECT_TRUE(bare.value(QStringLiteral("kMDItemTitle")).isNull());
    EXPECT_TRUE(bare.value(QStringLiteral("kMDItemComment")).isNull());
    EXPECT_FALSE(bare.contains(QStringLiteral("kMDItemDescription")));
}

// The indexer calls from any of its threads; every call stands alone.
TEST_F(ImporterPlugin, ConcurrentCallsGiveTheSameAnswers)
{
    // The library is loaded into this process, without the host, because the threads must share
    // one instance. RTLD_NOW resolves every symbol here, so a missing one fails at this line and
    // not in a thread.
    void *handle = dlopen(VL_MDIMPORTER_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    // dlsym gives an untyped address, so nothing checks this signature against the plug-in's. A
    // change to the factory must be made here too.
    auto factory =
        reinterpret_cast<void *(*)(void *, const VLUUIDBytes *)>(dlsym(handle, "MetadataImporterPluginFactory"));
    ASSERT_NE(factory, nullptr);
    // Must stay the importer type; the factory answers any other type with null, and the test
    // would stop below.
    const VLUUIDBytes type = {
        {0x8B, 0x08, 0xC4, 0xBF, 0x41, 0x5B, 0x11, 0xD8, 0xB3, 0xF9, 0x00, 0x03, 0x93, 0x67, 0x26, 0xFC}};
    void *instance = factory(nullptr, &type);
    ASSERT_NE(instance, nullptr);
    // An instance begins with a pointer to its function table, as in COM, so it is read as a
    // pointer to a pointer.
    const auto *table = *static_cast<const VLMetadataImporterInterface *const *>(instance);

    QFile indexFile(QDir(ContractFiles).filePath(QStringLiteral("index.json")));
    ASSERT_TRUE(indexFile.open(QIODevice::ReadOnly));
    const QJsonObject index = QJsonDocument::fromJson(indexFile.readAll()).object();
    std::vector<std::pair<std::string, std::string>> files;  // path, content type
    for (auto it = index.begin(); it != index.end(); ++it) {
        const QString name = it.value().toString();
        // The content type is built from the suffix: a .vellowickbook file gets
        // "com.vellowickquorbat.vellowickbook".
        files.emplace_back(QDir(ContractFiles).filePath(name).toStdString(),
                           "com.vellowickquorbat." + QFileInfo(name).suffix().toStdString());
    }

    using Record = std::map<std::string, std::string>;
    // Each callback turns its value into text in the Record behind the context, so whole answers
    // can be compared with one operator. The entries are positional and must follow the order of
    // the struct's members. Dates get a prefix, or a date and a plain double of the same value
    // would look alike. The context stays null here and is set in a copy for each call.
    static const VLAttributeSink sinkTemplate = {
        nullptr,
        [](void *c, const char *k) { (*static_cast<Record *>(c))[k] = "null"; },
        [](void *c, const char *k, uint8_t v) { (*static_cast<Record *>(c))[k] = v ? "yes" : "no"; },
        [](void *c, const char *k, int64_t v) { (*static_cast<Record *>(c))[k] = std::to_string(v); },
        [](void *c, const char *k, double v) { (*static_cast<Record *>(c))[k] = std::to_string(v); },
        [](void *c, const char *k, float v) { (*static_cast<Record *>(c))[k] = std::to_string(v); },
        [](void *c, const char *k, double v) { (*static_cast<Record *>(c))[k] = "date " + std::to_string(v); },
        [](void *c, const char *k, const char *v) { (*static_cast<Record *>(c))[k] = v; },
        [](void *c, const char *k, const char *const *v, size_t n) {
            // The strings are copied during the call, so the Record holds none of the plug-in's
            // pointers. Two values "a" and "b" become "a|b|".
            std::string joined;
            for (size_t i = 0; i < n; ++i)
                joined += std::string(v[i]) + "|";
            (*static_cast<Record *>(c))[k] = joined;
        },
    };
    // Record and sink are local to each call, so the threads share only the instance and its
    // function table.
    const auto readOne = [&](const std::pair<std::string, std::string> &file) {
        Record record;
        VLAttributeSink sink = sinkTemplate;
        sink.context = &record;
        record["answer"] =
            table->GetMetadataForFile(instance, &sink, file.second.c_str(), file.first.c_str()) ? "yes" : "no";
        return record;
    };
    // The expected answers are read one after another before any thread starts.
    std::vector<Record> expected;
    for (const auto &f : files)
        expected.push_back(readOne(f));
    // Five files, one per role. This also keeps the modulo in the threads from dividing by zero.
    ASSERT_EQ(expected.size(), 5u);

    // One counter per thread: different elements of a vector<int> may be written at the same time
    // without a lock.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop goes on changing it. The rest is taken by reference, which
        // works because all threads are joined before these locals end.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Neighbouring threads start on different files and then step through all five:
                // thread 1 reads 1, 2, 3, 4, 0. In 20 rounds each thread reads each file four
                // times.
                const size_t i = size_t(t + round) % files.size();
                if (readOne(files[i]) != expected[i])
                    ++mismatches[size_t(t)];
            }
        });
    }
    // The counters may be read only after every thread has ended.
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
    // The factory's reference is the only one, so a single release must reach 0. It has to come
    // before dlclose, since the code of Release lies in the library.
    EXPECT_EQ(table->Release(instance), 0u);
    dlclose(handle);
}
