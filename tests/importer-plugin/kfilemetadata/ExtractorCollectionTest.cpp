// The desktop search's extractor, found by the search framework's own collection in the build's
// plug-in folder (QT_PLUGIN_PATH), run on the files the program's writer made; what it gives
// must agree with what the host tool prints for the same files. Qt 5, like the framework.
//
// Environment: VL_MDIMPORTER_HOST, VELLOWICK_MDIMPORTER_MANIFEST, VL_METADATA_FILES_DIR and
// VL_MIME_PACKAGE (our shared-mime-info package, installed here into a private data folder).

#include <KFileMetaData/Extractor>
#include <KFileMetaData/ExtractorCollection>
#include <KFileMetaData/Properties>
#include <KFileMetaData/SimpleExtractionResult>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Property = KFileMetaData::Property;

namespace {

// An unset variable gives an empty string, so a missing setting shows up as a file or program that
// cannot be opened.
QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// Null or missing values give an empty list, which equals the empty list values() returns for a
// property the extractor did not add.
QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

// Equal keys lie next to each other in the map, so the walk starts at the first and stops when the
// key changes. Added as A, B they are met as B, A, and prepending restores A, B.
QStringList values(const KFileMetaData::PropertyMultiMap &properties, Property::Property p)
{
    QStringList out;
    for (auto it = properties.constFind(p); it != properties.constEnd() && it.key() == p; ++it)
        out.prepend(it.value().toString());  // a multi-map gives the last added first
    return out;
}

}  // namespace

TEST(SearchExtractor, AgreesWithTheHostOnTheProgramsFiles)
{
    const QDir files(env("VL_METADATA_FILES_DIR"));
    QFile indexFile(files.filePath(QStringLiteral("index.json")));
    ASSERT_TRUE(indexFile.open(QIODevice::ReadOnly));
    const QJsonObject index = QJsonDocument::fromJson(indexFile.readAll()).object();
    ASSERT_EQ(index.size(), 5);

    // One host run covers all files; its answers are then picked out by file name in the loop.
    QStringList paths;
    for (auto it = index.begin(); it != index.end(); ++it)
        paths << files.filePath(it.value().toString());
    QProcess host;
    host.start(env("VL_MDIMPORTER_HOST"),
               QStringList{QStringLiteral("--manifest"), env("VELLOWICK_MDIMPORTER_MANIFEST")} + paths);
    ASSERT_TRUE(host.waitForFinished(30000));
    ASSERT_EQ(host.exitCode(), 0);
    const QJsonObject hostFiles =
        QJsonDocument::fromJson(host.readAllStandardOutput()).object().value(QStringLiteral("files")).toObject();

    // Keyed by file suffix. An unknown suffix gives an empty type, which matches no detected one,
    // so a new kind of file needs an entry here.
    const QHash<QString, QString> expectedTypes = {{"vellowickbook", "application/x-vellowick-book"},
                                                   {"vellowickmovie", "application/x-vellowick-movie"},
                                                   {"vellowickmusic", "application/x-vellowick-music"},
                                                   {"vellowickvideogame", "application/x-vellowick-videogame"}};
    KFileMetaData::ExtractorCollection collection;
    QMimeDatabase mimeDatabase;
    for (auto it = index.begin(); it != index.end(); ++it) {
        const QString name = it.value().toString();
        const QString path = files.filePath(name);
        SCOPED_TRACE(it.key().toStdString());
        // This finds our types only because main() installed the MIME package before the first
        // lookup.
        const QString mimeType = mimeDatabase.mimeTypeForFile(path).name();
        ASSERT_EQ(mimeType, expectedTypes.value(QFileInfo(path).suffix()));

        // Other installed extractors may accept the same MIME type, so ours is picked by its Id
        // and not by its place in the list.
        KFileMetaData::Extractor *ours = nullptr;
        for (KFileMetaData::Extractor *e : collection.fetchExtractors(mimeType)) {
            if (e->extractorProperties().value(QStringLiteral("Id")).toString() ==
                QLatin1String("com.vellowickquorbat.library.extractor"))
                ours = e;
        }
        ASSERT_NE(ours, nullptr) << "the extractor was not found in QT_PLUGIN_PATH";

        // Both kinds of output are requested, since the checks below compare the properties and,
        // for the lent book, the text.
        KFileMetaData::SimpleExtractionResult result(path, mimeType,
                                                     KFileMetaData::ExtractionResult::ExtractMetaData |
                                                         KFileMetaData::ExtractionResult::ExtractPlainText);
        ours->extract(&result);
        // The multi-map form keeps every value of a property; several authors or keywords need it.
        const KFileMetaData::PropertyMultiMap properties =
            result.properties(KFileMetaData::PropertiesMapType::MultiMap);
        const QJsonObject a = hostFiles.value(name).toObject().value(QStringLiteral("attributes")).toObject();
        // Without this, an empty answer from the host would agree with an extractor that found
        // nothing.
        ASSERT_FALSE(a.isEmpty());

        // An absent property gives an invalid QVariant, which reads as an empty string or 0. A
        // null in the host's JSON reads the same way, so the two sides also agree on missing
        // values.
        const auto single = [&](Property::Property p) { return properties.value(p); };
        EXPECT_EQ(single(Property::Title).toString(), a.value(QStringLiteral("kMDItemTitle")).toString());
        EXPECT_EQ(values(properties, Property::Author), strings(a.value(QStringLiteral("kMDItemAuthors"))));
        QStringList keywords = values(properties, Property::Keywords);
        // The host's keywords come sorted, so only the set of words matters here and not the order
        // in which the extractor added them.
        keywords.sort();
        EXPECT_EQ(keywords, strings(a.value(QStringLiteral("kMDItemKeywords"))));
        EXPECT_EQ(single(Property::Description).toString(), a.value(QStringLiteral("kMDItemDescription")).toString());
        // The host lists the comment line by line while the extractor gives one string, so the
        // lines are joined before comparing.
        EXPECT_EQ(single(Property::Comment).toString(),
                  strings(a.value(QStringLiteral("kMDItemComment"))).join(QLatin1Char('\n')));
        EXPECT_EQ(single(Property::PageCount).toInt(), a.value(QStringLiteral("kMDItemNumberOfPages")).toInt());
        EXPECT_EQ(single(Property::Duration).toInt(), a.value(QStringLiteral("kMDItemDurationSeconds")).toInt());
        EXPECT_EQ(values(properties, Property::Publisher), strings(a.value(QStringLiteral("kMDItemPublishers"))));
        // The first 19 characters are the date and time without the zone offset. The host inherits
        // this process's environment, so both sides speak of the same local time.
        const QString created =
            a.value(QStringLiteral("kMDItemFSCreationDate")).toObject().value(QStringLiteral("date")).toString();
        EXPECT_EQ(
            single(Property::CreationDate).toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            created.left(19));
        // The program's own keys come as text lines.
        if (it.key() == QLatin1String("lentBook")) {
            EXPECT_TRUE(result.text().contains(QStringLiteral("BorrowerName: Lee Borrower")))
                << qPrintable(result.text());
            EXPECT_TRUE(result.text().contains(QStringLiteral("CheckedOut: yes")));
            // The line feed belongs to the check: it rules out further digits such as 12.950000,
            // while a float widened to double would print as 12.9499998.
            EXPECT_TRUE(result.text().contains(QStringLiteral("BuyPrice: 12.95\n"))) << qPrintable(result.text());
        }
    }
}

// The test has its own main() because the MIME data must be in place before Qt looks for it. The
// folder lives until main() returns, after the last test.
int main(int argc, char **argv)
{
    // Our MIME types, installed into a private data folder before anything reads the database.
    QTemporaryDir data;
    // update-mime-database reads the packages subfolder of the folder it is given and writes its
    // results beside it, hence the two different paths.
    const QString packages = data.path() + QStringLiteral("/mime/packages");
    QDir().mkpath(packages);
    if (!QFile::copy(env("VL_MIME_PACKAGE"), packages + QStringLiteral("/vellowick-library.xml"))) {
        fprintf(stderr, "cannot copy the MIME package\n");
        return 1;
    }
    // Any result but 0 stops the run, and that includes the negative values execute() returns when
    // the tool cannot be started or crashes.
    if (QProcess::execute(QStringLiteral("update-mime-database"), {data.path() + QStringLiteral("/mime")}) != 0) {
        fprintf(stderr, "update-mime-database failed\n");
        return 1;
    }
    // Set only now, after the database is complete, and before any QMimeDatabase exists in this
    // process.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
