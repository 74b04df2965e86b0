#include "exchange/BDAlias.h"
#include "exchange/LIApplicationImporter.h"
#include "exchange/LIImportFromApplicationsWindowController.h"

#include "../model/LibraryTestFixture.h"

#include "model/LILibraryFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "support/FakePresenter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QRadioButton>

using platform::Dictionary;
using platform::Value;

namespace {

// Creates the missing folders first, because opening a file for writing does not make them. A
// failed ASSERT_TRUE leaves just this helper, so the calling test is marked as failed but still
// runs on.
void writeFile(const QString &path, const QByteArray &bytes = "data")
{
    // For a path such as ".../Both.app/Contents/x" this also makes the bundle folder "Both.app",
    // which is how the tests install an application.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Appends the low 16 bits of v with the high byte first, whatever the byte order of the machine:
// 150 becomes 00 96. Higher bits are dropped.
void be16(QByteArray &b, int v)
{
    b.append(char((v >> 8) & 0xFF));
    b.append(char(v & 0xFF));
}

// An alias record of the given version holding a POSIX path (tag 18) and a mount point (tag 19).
QByteArray aliasRecord(int version, const QByteArray &path, const QByteArray &mountPoint = "/", bool end = true,
                       const QByteArray &moreEntries = {})
{
    // Four bytes of filler put the size at offsets 4 and 5 and the version at 6 and 7, which the
    // tests below rely on when they damage a record.
    QByteArray r("????");
    be16(r, 0);  // size, set below
    be16(r, version);
    // The fixed part after the version: 142 bytes in version 2 (from the kind to the reserved
    // bytes), 50 in version 3 (kind, volume date, file system, disk type, folder and target
    // numbers, creation date, volume attributes, reserved), so the entries start at 150 and 58.
    r.append(QByteArray(version == 2 ? 142 : 50, '\0'));
    // Appends tag, length and value. An odd value gets a padding byte that its length field does
    // not count: the mount point "/" is stored with length 1 but takes 2 bytes, so the whole entry
    // takes 6.
    auto entry = [&](int tag, const QByteArray &value) {
        be16(r, tag);
        be16(r, int(value.size()));
        r.append(value);
        if (value.size() & 1)
            r.append('\0');
    };
    // This entry takes 4 + 6 = 10 bytes, so the path entry starts at 68 in version 3 and at 160 in
    // version 2.
    entry(2, "parent");  // a tag the path does not come from
    entry(18, path);
    entry(19, mountPoint);
    r.append(moreEntries);
    // The comma keeps both calls under the condition: the end is a tag of 0xFFFF with the length
    // 0, and without it the entries simply stop.
    if (end)
        be16(r, 0xFFFF), be16(r, 0);
    // The size is known only now that everything is appended. For version 3, a path of 20 bytes
    // and the mount point "/", it is 58 + 10 + 24 + 6 + 4 = 102, stored as 00 66.
    r[4] = char((r.size() >> 8) & 0xFF);
    r[5] = char(r.size() & 0xFF);
    return r;
}

// A document that records what it is asked.
class RecordingDocument : public LIImportDocument {
public:
    explicit RecordingDocument(LILibrary *library) : m_library(library) {}
    LILibrary *library() override { return m_library; }
    void addItemsFromFilesAtPaths(const QStringList &paths) override { fileImports.push_back(paths); }
    void resetLibrary() override { ++resets; }
    // One list per call, so the tests can tell a single import of two files from two imports of
    // one file.
    std::vector<QStringList> fileImports;
    int resets = 0;

private:
    LILibrary *m_library;
};

// An importer that records its paths and makes one book per path.
class RecordingImporter : public LIApplicationImporter {
public:
    // The list belongs to the test and must outlive every use of the importer. Going through a
    // pointer also lets the const import method below write to it.
    explicit RecordingImporter(QStringList *seen) : m_seen(seen) {}
    LIImportedItems importedItemsFromContentsAtPath(const QString &path) const override
    {
        *m_seen << path;
        // The title comes from the file name, and since each path yields exactly one book, the
        // number of items in the library shows how many paths were imported.
        auto book = std::make_shared<LIBook>();
        book->takeStoredValueForKey(Value(QFileInfo(path).fileName()), QStringLiteral("title"));
        return std::vector<std::shared_ptr<LIMedia>>{book};
    }

private:
    QStringList *m_seen;
};

// Gives each test a user's home, a separate folder in the role of the system's applications, and a
// recording document around the fixture's library.
class ImportFromApplicationsTest : public LibraryTest {
protected:
    // The base class goes first, since the home path and the library are taken from what it leaves
    // behind.
    void SetUp() override
    {
        LibraryTest::SetUp();
        home = platform::paths::home();
        system = vltest::testHome() + QStringLiteral("/system/Applications");
        // Without this the controller would look at the applications of the machine the tests run
        // on, and the results would differ from one computer to the next.
        LIImportFromApplicationsWindowController::setSystemApplicationsFolder(system);
        document = std::make_unique<RecordingDocument>(library.get());
    }
    // Both settings are static and outlast the controller, so they are put back here even when a
    // test failed halfway.
    void TearDown() override
    {
        LIImportFromApplicationsWindowController::setSystemApplicationsFolder(QStringLiteral("/Applications"));
        LIImportFromApplicationsWindowController::setSampleLibraryArchive({});
        LibraryTest::TearDown();
    }
    // The document is asked for through a callback that captures the fixture, so a controller must
    // not be used after the fixture is gone. The table passed in takes the place of the shipped
    // one.
    std::unique_ptr<LIImportFromApplicationsWindowController> controller(const Dictionary &competitors)
    {
        return std::make_unique<LIImportFromApplicationsWindowController>([this] { return document.get(); },
                                                                          Value(competitors));
    }
    // Sources name their preferences file without a folder, as in "recent.plist", so the file has
    // to lie in the Preferences folder of the home.
    void writePreferences(const QString &name, const Value &root)
    {
        writeFile(home + QStringLiteral("/Library/Preferences/") + name, platform::writeXmlPropertyList(root));
    }

    QString home, system;
    std::unique_ptr<RecordingDocument> document;
};

// Sets the entries in the order written. Tests below depend on that order, because the controller
// lists and imports applications by their place in the table.
Dictionary dict(std::initializer_list<std::pair<const char *, Value>> entries)
{
    Dictionary d;
    for (const auto &[k, v] : entries)
        d.set(QString::fromLatin1(k), v);
    return d;
}

}  // namespace

// Runs a table of records through BDAlias. A record that gives no alias and an alias with an empty
// path are both compared as an empty string, so the cases tell apart only resolved and unresolved.
TEST(BDAliasTest, RecordsOfBothVersionsAndMalformedOnes)
{
    const QString file = vltest::testHome() + QStringLiteral("/Docs/My Library.xml");
    writeFile(file);
    const QByteArray path = QFile::encodeName(file);
    // Under a mount point: the path is relative to the volume.
    const QByteArray volume = QFile::encodeName(vltest::testHome());
    // Joined to the volume above, this gives the full path of the file again, which is what the
    // mount point case expects.
    const QByteArray relative = "/Docs/My Library.xml";

    struct Case {
        const char *name;
        QByteArray record;
        QString resolved;
    };
    // The entries of version 2 start at 150 and the first one takes 10 bytes, so the cut at 160
    // falls exactly before the path entry, while the size field still states the full length.
    QByteArray truncated = aliasRecord(2, path).left(160);
    // Only the high byte of the size is changed, so the record claims at least 0x7F00 = 32512
    // bytes, far more than it holds.
    QByteArray sizeTooLarge = aliasRecord(3, path);
    sizeTooLarge[4] = char(0x7F);
    QByteArray lengthPastEnd = aliasRecord(3, path);
    // From the start of the entries at 58, this skips the first entry's 4 bytes of tag and length,
    // its 6 bytes of value and the path's tag. Byte 70 is the high byte of the path's length,
    // which now reaches past the end.
    lengthPastEnd[58 + 4 + 6 + 2] = char(0x7F);  // the path entry's length
    // The length 7 is given because a QByteArray made from a plain string would stop at the zero
    // byte and leave the harmless path "/tmp".
    QByteArray withNul = aliasRecord(2, QByteArray("/tmp\0/x", 7));
    // What real records hold besides the paths: the folder numbers (tag 1) and the name in
    // UTF-16 (tag 14), both with zero bytes; tag 21 says how deep the user's home lies.
    const QByteArray binary =
        QByteArray("\0\x01\0\x08\0\0\x01\x02\0\0\x03\x04", 12) + QByteArray("\0\x0e\0\x06\0\x02\0a\0b", 10);
    // Tag 0x15 = 21, length 2, value 2: the home lies two levels deep. Of the path below,
    // "/Users/someone" is the foreign home, and the rest is looked up in the home of this user.
    const QByteArray homeLevels("\0\x15\0\x02\0\x02", 6);
    const QByteArray otherHome = "/Users/someone/Docs/My Library.xml";
    // The expected path is empty wherever nothing may be resolved. The climbing case names a path
    // that may well exist on the machine, so it shows that the ".." parts are refused and not just
    // that a file is missing. The version 4 record has the layout of version 3, so only its
    // version number can rule it out.
    const Case cases[] = {
        {"version 2", aliasRecord(2, path), file},
        {"version 3", aliasRecord(3, path), file},
        {"binary entries", aliasRecord(3, path, "/", true, binary), file},
        {"a copied home", aliasRecord(3, otherHome, "/", true, binary + homeLevels), file},
        {"a copied home, no depth given", aliasRecord(2, otherHome), file},
        {"climbing out of the home", aliasRecord(3, "/Users/someone/../../etc/passwd"), QString()},
        {"under a mount point", aliasRecord(3, relative, volume), file},
        {"gone", aliasRecord(3, "/no/such/file"), QString()},
        {"version 4", aliasRecord(4, path), QString()},
        {"truncated", truncated, QString()},
        {"size beyond the data", sizeTooLarge, QString()},
        {"entry beyond the record", lengthPastEnd, QString()},
        {"no end tag", aliasRecord(3, path, "/", false), QString()},
        {"NUL in the path", withNul, QString()},
        {"a relative mount point", aliasRecord(3, relative, "Volumes/Disk"), QString()},
        {"empty", QByteArray(), QString()},
        {"header only", QByteArray(8, '\0'), QString()},
    };
    for (const Case &c : cases) {
        const auto alias = BDAlias::aliasWithData(c.record);
        EXPECT_EQ(alias ? alias->fullPath() : QString(), c.resolved) << c.name;
    }
}

// Pins down two preferences: the user's folder comes before the system's, and "Name.app" before a
// plain "Name" in the same folder. A plain file still counts when there is no bundle.
TEST_F(ImportFromApplicationsTest, InstalledApplicationsArePreferredFromTheUsersFolderAndAsBundles)
{
    writeFile(home + QStringLiteral("/Applications/Both.app/Contents/x"));
    writeFile(system + QStringLiteral("/Both.app/Contents/x"));
    writeFile(system + QStringLiteral("/Plain"));
    writeFile(system + QStringLiteral("/Plain.app/Contents/x"));
    writeFile(system + QStringLiteral("/Bare"));
    EXPECT_EQ(LIImportFromApplicationsWindowController::applicationIsInstalled(QStringLiteral("Both")),
              home + QStringLiteral("/Applications/Both.app"));
    EXPECT_EQ(LIImportFromApplicationsWindowController::applicationIsInstalled(QStringLiteral("Plain")),
              system + QStringLiteral("/Plain.app"));
    EXPECT_EQ(LIImportFromApplicationsWindowController::applicationIsInstalled(QStringLiteral("Bare")),
              system + QStringLiteral("/Bare"));
    EXPECT_TRUE(LIImportFromApplicationsWindowController::applicationIsInstalled(QStringLiteral("None")).isEmpty());
    // A name with a path in it must find nothing, or a table entry could lead out of the
    // applications folders.
    EXPECT_TRUE(
        LIImportFromApplicationsWindowController::applicationIsInstalled(QStringLiteral("../system")).isEmpty());

    // In the table's order, only the installed ones.
    auto c = controller(dict({{"None", Value("~/x")}, {"Plain", Value("~/x")}, {"Both", Value("~/x")}}));
    // Stops the test here on a wrong count, since the next lines index into the list.
    ASSERT_EQ(c->applications().size(), 2u);
    EXPECT_EQ(c->applications()[0].name, QStringLiteral("Plain"));
    EXPECT_EQ(c->applications()[1].name, QStringLiteral("Both"));
}

// Sets up one file tree and two preferences files, then runs a table of sources through
// dataFilesForApplication(), each in a controller of its own.
TEST_F(ImportFromApplicationsTest, EachModeFindsItsFiles)
{
    writeFile(system + QStringLiteral("/App.app/Contents/Data/lib.db"));
    writeFile(home + QStringLiteral("/data.db"));
    writeFile(home + QStringLiteral("/Recent/one.xml"));
    writeFile(home + QStringLiteral("/Store/store.db"));
    writeFile(home + QStringLiteral("/Search/a.xml"));
    writeFile(home + QStringLiteral("/Search/deep/er/b.xml"));
    writeFile(home + QStringLiteral("/Search/deep/c.txt"));
    // The name contains ".xml" but ends in ".bak", so a filter that searched the whole name
    // instead of the extension would wrongly pick it up.
    writeFile(home + QStringLiteral("/Search/d.xml.bak"));
    QDir().mkpath(home + QStringLiteral("/Books Library"));

    const QByteArray recent = aliasRecord(3, QFile::encodeName(home + QStringLiteral("/Recent/one.xml")));
    // Four records, of which one leads to a file: the second has no locator, the third has a
    // locator without an alias, and the fourth holds a well-formed alias to a missing file. The
    // bad ones must be skipped without ending the search.
    writePreferences(
        QStringLiteral("recent.plist"),
        Value(dict(
            {{"NSRecentDocumentRecords",
              Value(platform::ValueArray{
                  Value(dict({{"_NSLocator", Value(dict({{"_NSAlias", Value(recent)}}))}})),
                  Value(dict({{"other", Value(1)}})),
                  Value(dict({{"_NSLocator", Value(dict({{"x", Value(recent)}}))}})),
                  Value(dict({{"_NSLocator", Value(dict({{"_NSAlias", Value(aliasRecord(2, "/gone"))}}))}}))})}})));
    // Three locations: one with "~", one that is itself a folder to import, and one in a home that
    // does not exist here, whose last part "Store" does exist in this user's home.
    writePreferences(QStringLiteral("location.plist"),
                     Value(dict({{"Where", Value("~/Store")},
                                 {"Folder", Value("~/Books Library")},
                                 {"Copied", Value("/Users/someone/Store")}})));

    // The path found for the installed application, which replaces "%@" in a source.
    const QString app = system + QStringLiteral("/App.app");
    struct Case {
        const char *name;
        Value source;
        QStringList files;
    };
    // A plain string is a path, while a dictionary chooses its way of searching by "mode". A
    // folder is refused as a plain path but accepted as a location without "dataFile". Missing
    // preferences, missing keys and unknown modes give an empty list.
    const Case cases[] = {
        {"a path", Value("~/data.db"), {home + QStringLiteral("/data.db")}},
        {"a path in the application",
         Value("%@/Contents/Data/lib.db"),
         {app + QStringLiteral("/Contents/Data/lib.db")}},
        {"a missing path", Value("~/none.db"), {}},
        {"a folder is no data file", Value("~/Store"), {}},
        {"absolute",
         Value(dict({{"mode", Value("useAbsolutePath")}, {"absolutePath", Value("%@/Contents/Data/lib.db")}})),
         {app + QStringLiteral("/Contents/Data/lib.db")}},
        {"recent documents",
         Value(dict({{"mode", Value("lookupDocumentsAndOpen")}, {"preferencesFile", Value("recent.plist")}})),
         {home + QStringLiteral("/Recent/one.xml")}},
        {"recent documents without preferences",
         Value(dict({{"mode", Value("lookupDocumentsAndOpen")}, {"preferencesFile", Value("none.plist")}})),
         {}},
        {"location and file",
         Value(dict({{"mode", Value("lookupLocationAndOpen")},
                     {"preferencesFile", Value("location.plist")},
                     {"keyForDataLocation", Value("Where")},
                     {"dataFile", Value("store.db")}})),
         {home + QStringLiteral("/Store/store.db")}},
        {"location itself, a folder",
         Value(dict({{"mode", Value("lookupLocationAndOpen")},
                     {"preferencesFile", Value("location.plist")},
                     {"keyForDataLocation", Value("Folder")}})),
         {home + QStringLiteral("/Books Library")}},
        {"location in the home of the other computer",
         Value(dict({{"mode", Value("lookupLocationAndOpen")},
                     {"preferencesFile", Value("location.plist")},
                     {"keyForDataLocation", Value("Copied")},
                     {"dataFile", Value("store.db")}})),
         {home + QStringLiteral("/Store/store.db")}},
        {"location without its key",
         Value(dict({{"mode", Value("lookupLocationAndOpen")},
                     {"preferencesFile", Value("location.plist")},
                     {"keyForDataLocation", Value("Nowhere")}})),
         {}},
        {"search with a filter",
         Value(dict(
             {{"mode", Value("search")}, {"searchDirectory", Value("~/Search")}, {"extensionFilter", Value("xml")}})),
         {home + QStringLiteral("/Search/a.xml"), home + QStringLiteral("/Search/deep/er/b.xml")}},
        {"an unknown mode", Value(dict({{"mode", Value("guess")}})), {}},
    };
    for (const Case &c : cases) {
        auto made = controller(dict({{"App", c.source}}));
        // The application is listed even when its source leads nowhere, because being installed is
        // what counts here. The files are looked for afterwards.
        ASSERT_EQ(made->applications().size(), 1u);
        EXPECT_EQ(made->dataFilesForApplication(made->applications()[0]), c.files) << c.name;
    }
    auto search =
        controller(dict({{"App", Value(dict({{"mode", Value("search")}, {"searchDirectory", Value("~/Search")}}))}}));
    // Without a filter the search takes every file below the folder: a.xml, deep/er/b.xml,
    // deep/c.txt and d.xml.bak.
    EXPECT_EQ(search->dataFilesForApplication(search->applications()[0]).size(), 4);
}

// Uses the constructor without a table, so the sources built into the controller are tested. One
// application is installed in the test folders, hence exactly one in the list.
TEST_F(ImportFromApplicationsTest, TheShippedSourcesReachTheirDataFiles)
{
    // Sources whose files lie in the user's folder must name it where "~" is expanded.
    writeFile(home + QStringLiteral("/Applications/DVD Cache.app/Contents/Info.plist"));
    const QString dvdCache = home + QStringLiteral("/Library/Application Support/DVD Cache/DVD Cache.plist");
    writeFile(dvdCache);
    auto made = std::make_unique<LIImportFromApplicationsWindowController>([this] { return document.get(); });
    ASSERT_EQ(made->applications().size(), 1u);
    EXPECT_EQ(made->dataFilesForApplication(made->applications()[0]), QStringList{dvdCache});
}

// Follows the order of an import through a recording importer. Later table entries come first, and
// within one application the later files come first too.
TEST_F(ImportFromApplicationsTest, ApplicationsAreImportedLastToFirstAndPathsLastToFirst)
{
    QStringList seen;
    // Registered under the name that the sources below give as "otherClassToParseWith", which is
    // how the controller finds it.
    LIApplicationImporter::registerImporter(QStringLiteral("RecordingImporter"),
                                            std::make_shared<RecordingImporter>(&seen));
    writeFile(system + QStringLiteral("/First"));
    writeFile(system + QStringLiteral("/Second"));
    writeFile(system + QStringLiteral("/Plain"));
    writeFile(home + QStringLiteral("/one/a.x"));
    writeFile(home + QStringLiteral("/one/b.x"));
    writeFile(home + QStringLiteral("/two/c.x"));
    writeFile(home + QStringLiteral("/plain.txt"));
    // Builds a source that searches a folder of the home without a filter and names the class that
    // reads each file.
    auto importer = [](const char *folder, const char *className) {
        return Value(dict({{"mode", Value("search")},
                           {"searchDirectory", Value(QStringLiteral("~/") + QLatin1String(folder))},
                           {"otherClassToParseWith", Value(className)}}));
    };
    auto c = controller(dict({{"First", importer("one", "RecordingImporter")},
                              {"Second", importer("two", "RecordingImporter")},
                              {"Plain",
                               Value(dict({{"mode", Value("useAbsolutePath")},
                                           {"absolutePath", Value(home + QStringLiteral("/plain.txt"))},
                                           {"otherClassToParseWith", Value("X")}}))}}));
    ASSERT_EQ(c->applications().size(), 3u);
    // One switch per application, in the order of the list.
    pass([&] { c->importCompetitorApplicationLibraries({true, true, true}); });
    // The applications run Plain, Second, First. Plain goes to the document and leaves no trace
    // here, Second gives c.x, and First gives b.x before a.x.
    EXPECT_EQ(seen, (QStringList{home + "/two/c.x", home + "/one/b.x", home + "/one/a.x"}));
    ASSERT_EQ(library->items().size(), 3u);
    // A class name shorter than two characters: the document's own file import.
    ASSERT_EQ(document->fileImports.size(), 1u);
    EXPECT_EQ(document->fileImports[0], QStringList{home + QStringLiteral("/plain.txt")});

    // Switched off, or naming no importer: nothing.
    seen.clear();
    // Each application fails for a different reason: First is switched on but its importer is not
    // registered, and Second has a known importer but is switched off.
    auto unknown = controller(
        dict({{"First", importer("one", "NoSuchImporter")}, {"Second", importer("two", "RecordingImporter")}}));
    pass([&] { unknown->importCompetitorApplicationLibraries({true, false}); });
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(library->items().size(), 3u);
}

// Walks through both sheets with the fake presenter, whose answer is set before each call that
// asks for one.
TEST_F(ImportFromApplicationsTest, SheetsWithAndWithoutInstalledApplications)
{
    // None installed: the alert instead of the import sheet, and a start sheet of two choices.
    auto none = controller(dict({{"Missing", Value("~/x")}}));
    vltest::fakePresenter().answerAlert(0);
    none->markDisplayForCompetitorImportSheetAttachedToWindow(nullptr);
    EXPECT_EQ(vltest::fakePresenter().lastCall().title, QStringLiteral("Can't Import"));
    EXPECT_EQ(vltest::fakePresenter().lastCall().message,
              QStringLiteral("There are no other recognizable applications installed to import from."));

    writeFile(system + QStringLiteral("/Shelf.app/x"));
    writeFile(system + QStringLiteral("/Other.app/x"));
    writeFile(home + QStringLiteral("/shelf.txt"));
    // Only shelf.txt exists, so whatever is imported later must come from Shelf.
    auto some = controller(dict({{"Shelf", Value("~/shelf.txt")}, {"Other", Value("~/other.txt")}}));

    // Rejecting the start sheets leaves their windows built, so their contents can be examined
    // below without an import having run.
    vltest::fakePresenter().answerSheet(QDialog::Rejected);
    none->markDisplayForStartLibrarySheetAttachedToWindow(nullptr);
    vltest::fakePresenter().answerSheet(QDialog::Rejected);
    some->markDisplayForStartLibrarySheetAttachedToWindow(nullptr);
    vltest::fakePresenter().endSheets();

    QDialog *shortSheet = none->startLibraryWindow();
    QDialog *fullSheet = some->startLibraryWindow();
    // The third choice, importing from other applications, is dropped when there are none to
    // import from.
    EXPECT_EQ(shortSheet->findChildren<QRadioButton *>().size(), 2);
    EXPECT_EQ(fullSheet->findChildren<QRadioButton *>().size(), 3);
    // Both the wanted and the actual height are compared, because hiding a row alone would not
    // make the window smaller.
    EXPECT_LT(shortSheet->sizeHint().height(), fullSheet->sizeHint().height());
    EXPECT_LT(shortSheet->height(), fullSheet->height());
    // The small list was filled with the applications, the prototype row gone.
    const auto cells =
        fullSheet->findChild<QWidget *>(QStringLiteral("smallApplicationMatrix"))->findChildren<QCheckBox *>();
    // The boxes follow the order of the table, with Shelf first, and start out switched on.
    ASSERT_EQ(cells.size(), 2);
    EXPECT_EQ(cells[0]->text(), QStringLiteral("Shelf"));
    EXPECT_TRUE(cells[0]->isChecked());

    // Choosing the third row and starting imports from the applications switched on.
    fullSheet->findChild<QRadioButton *>(QStringLiteral("startLibraryMatrix2"))->click();
    EXPECT_TRUE(some->importFromOtherAppsIsChosen());
    // The sheet is shown again after this, so the choice and the switches must survive a second
    // display for the import below to come out right.
    cells[1]->setChecked(false);
    vltest::fakePresenter().answerSheet(QDialog::Accepted);
    some->markDisplayForStartLibrarySheetAttachedToWindow(nullptr);
    vltest::fakePresenter().endSheets();
    // Shelf's source is a plain path without a class name, so its file goes to the document's own
    // import.
    ASSERT_EQ(document->fileImports.size(), 1u);
    EXPECT_EQ(document->fileImports[0], QStringList{home + QStringLiteral("/shelf.txt")});

    // The import sheet, filled once.
    vltest::fakePresenter().answerSheet(QDialog::Rejected);
    some->markDisplayForCompetitorImportSheetAttachedToWindow(nullptr);
    vltest::fakePresenter().answerSheet(QDialog::Rejected);
    some->markDisplayForCompetitorImportSheetAttachedToWindow(nullptr);
    vltest::fakePresenter().endSheets();
    // After two displays there are still two boxes. Filling the sheet each time would have made
    // four.
    EXPECT_EQ(some->competitorImportWindow()->findChildren<QCheckBox *>().size(), 2);
    EXPECT_EQ(document->fileImports.size(), 1u);
}

// Tests a good archive first and a damaged one after it, so that the reset count shows whether the
// failure touched the document.
TEST_F(ImportFromApplicationsTest, TheSampleLibraryIsUnpackedBesideTheLibraryFolder)
{
    // An empty table is enough, as the sample library does not depend on installed applications.
    auto c = controller(dict({}));
    ASSERT_TRUE(c->importSampleLibrary());
    EXPECT_EQ(document->resets, 1);
    EXPECT_TRUE(QFileInfo::exists(LILibraryFile::libraryFilePath(platform::paths::libraryFolder())));

    const QString damaged = vltest::testHome() + QStringLiteral("/damaged.tgz");
    writeFile(damaged, "not an archive");
    LIImportFromApplicationsWindowController::setSampleLibraryArchive(damaged);
    vltest::fakePresenter().answerAlert(0);
    EXPECT_FALSE(c->importSampleLibrary());
    // Still the one reset from the first import: a failed unpacking must leave the user's current
    // library as it is.
    EXPECT_EQ(document->resets, 1);
    EXPECT_EQ(vltest::fakePresenter().lastCall().title, QStringLiteral("Error Creating Sample Library"));
    // The message has to name the folder that contains the library folder, since that is where the
    // unpacking takes place.
    EXPECT_TRUE(vltest::fakePresenter().lastCall().message.contains(
        QFileInfo(platform::paths::libraryFolder()).absolutePath()));
}
