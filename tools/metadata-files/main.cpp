// The metadata files of five items, written with the program's writer: a lent book, a movie with
// a description, music with a track listing, a game and a movie with nothing but its UUID. The
// clock and the address book are fixed, so the files are the same at every run.

#include "exchange/LIMetadataFiles.h"
#include "model/LIBook.h"
#include "model/LILibrary.h"
#include "model/LILoan.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "model/LIVideoGame.h"
#include "model/ModelRegistration.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/Uuid.h"
#include "platform/services/AddressBook.h"
#include "platform/text/StyledText.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

using platform::Value;

namespace {

// Makes an item of kind T whose keys come from the list. The two stamps are cleared before the
// list is applied, so a list that names creationTime or purchaseDate itself would still have its
// value stored.
template <class T>
std::shared_ptr<T> makeItem(const char *uuid, std::initializer_list<std::pair<const char *, Value>> values)
{
    auto item = std::make_shared<T>();
    item->setIdentifier(platform::Uuid::fromString(QString::fromLatin1(uuid)));
    // A new item stamps its creation and purchase; these files hold only what is given.
    item->takeStoredValueForKey(Value(), QStringLiteral("creationTime"));
    item->takeStoredValueForKey(Value(), QStringLiteral("purchaseDate"));
    for (const auto &[key, value] : values)
        item->takeStoredValueForKey(value, QString::fromLatin1(key));
    item->setState(0);
    return item;
}

// Noon in the machine's own time zone, in seconds counted from the moment whose Unix time is
// 978307200. Earlier dates come out negative, as those of 1965 and 1999 do here. The number shifts
// with the zone, but the calendar day read back in the same zone stays the same.
double localNoon(int y, int m, int d)
{
    return double(QDateTime(QDate(y, m, d), QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch() - 978307200);
}

}  // namespace

int main(int argc, char **argv)
{
    // A platform chosen by the caller is kept; offscreen is only the fallback. It has to be set
    // before the application object is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application object, which takes the Qt options it knows out of argc and
    // argv, so what is left is the program name and the folder.
    if (argc != 2) {
        std::fprintf(stderr, "usage: metadata-files OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "metadata-files: cannot make %s\n", argv[1]);
        return 1;
    }

    // Registration and the kinds come before the first item is made.
    vl::registerModelClasses();
    LIMedia::initializeAllKinds();
    // Lent on 1 December 2008 at noon: due a week later.
    platform::RunLoop::main().useTestClock(localNoon(2008, 12, 1));

    platform::InMemoryAddressBook addressBook;
    platform::Person lee;
    lee.uniqueID = QStringLiteral("lee");
    lee.firstName = QStringLiteral("Lee");
    lee.lastName = QStringLiteral("Borrower");
    lee.fullName = QStringLiteral("Lee Borrower");
    addressBook.people = {lee};
    platform::AddressBook::setShared(&addressBook);

    // Declared before the library, so the folder is deleted only after the library pointer is
    // gone.
    QTemporaryDir libraryFolder;
    auto undo = std::make_shared<platform::UndoManager>();
    auto library = LILibrary::initFromPath(libraryFolder.path() + QStringLiteral("/Library"), undo);
    // Replaces the writer with one that reports success and writes nothing.
    library->setFileWriter([](LILibrary &) { return true; });

    // The values carry characters that a file format may have to escape or split on: a semicolon
    // in the title, a comma in the price and line breaks in author and notes.
    auto book = makeItem<LIBook>("0A1B2C3D-0000-4000-8000-000000000001",
                                 {{"title", Value(QStringLiteral("Dune; the novel"))},
                                  {"author", Value(QStringLiteral("Frank Herbert\nBrian Herbert"))},
                                  {"publisher", Value(QStringLiteral("Chilton"))},
                                  {"buyPrice", Value(QStringLiteral("EUR 12,95"))},
                                  {"publishDate", Value::date(localNoon(1965, 8, 1))},
                                  {"pages", Value(412)},
                                  {"hasExperienced", Value(true)},
                                  {"signedItem", Value(true)},
                                  {"notes", Value(QStringLiteral("First printing\nKept in the blue box"))}});
    // The text leaves ASCII here. The two emoji lie beyond U+FFFF, so each takes two UTF-16 units
    // in a QString and a cut by units could fall between them; braces, a backslash and curly
    // quotes are in the description too.
    auto movie = makeItem<LIMovie>(
        "0A1B2C3D-0000-4000-8000-000000000002",
        {{"title", Value(QStringLiteral("Le Voyage \u00e0 Paris \U0001F5FC"))},
         {"director", Value(QStringLiteral("Ana Mart\u00edn"))},
         {"format", Value(QStringLiteral("DVD\nBlu-ray"))},
         {"minutes", Value(95)},
         {"theatricalDate", Value::date(localNoon(1999, 1, 1))},
         {"mediaDescription",
          Value(std::make_shared<const platform::StyledText>(QStringLiteral(
              "A long journey {in braces} with a back\\slash, \u201cquotes\u201d and an accent: caf\u00e9. "
              "It goes on for a while so that the description is longer than the cut allows, and the "
              "end of it, after the cut, is never shown \U0001F3AC at all.")))}});
    // Ampersand, angle brackets and straight quotes are the characters that markup has to escape;
    // the track list holds three lines.
    auto music = makeItem<LIMusic>("0A1B2C3D-0000-4000-8000-000000000003",
                                   {{"title", Value(QStringLiteral("Songs & Dances"))},
                                    {"artist", Value(QStringLiteral("The Quartet"))},
                                    {"trackList", Value(QStringLiteral("Overture\nDance <one>\nFinale \"live\""))},
                                    {"used", Value(true)}});
    auto game = makeItem<LIVideoGame>("0A1B2C3D-0000-4000-8000-000000000004",
                                      {{"title", Value(QStringLiteral("Star Racer"))},
                                       {"developer", Value(QStringLiteral("Quick Studio"))},
                                       {"platform", Value(QStringLiteral("PC"))},
                                       {"players", Value(4)},
                                       {"rare", Value(true)}});
    // The empty list leaves the item with its identifier and the two cleared stamps.
    auto bare = makeItem<LIMovie>("0A1B2C3D-0000-4000-8000-000000000005", {});

    library->addItemsFromArray(std::vector<std::shared_ptr<LIMedia>>{book, movie, music, game, bare});
    // Adding stamps the creation and lookup times; the last item keeps nothing but its UUID.
    for (const char *key : {"creationTime", "lastLookupTime"})
        bare->takeStoredValueForKey(Value(), QString::fromLatin1(key));
    // The key is the uniqueID given to the person above, so the address book has to be shared
    // before this call.
    auto borrower = library->makeBorrowerForPerson(QStringLiteral("lee"));
    // The index equals the present size, so the borrower is appended. This happens before the loan
    // that refers to it is made.
    library->insertObjectInBorrowersAtIndex(borrower, library->borrowers().size());
    LILoan::createLoanForMedia(*book, borrower);

    QJsonObject index;
    // The role names become the keys of index.json, which lets a reader find a file without
    // knowing its UUID.
    const std::pair<const char *, std::shared_ptr<LIMedia>> roles[] = {

        {"lentBook", book},
        {"movie", std::shared_ptr<LIMedia>(movie)},
        {"music", std::shared_ptr<LIMedia>(music)},
        {"game", std::shared_ptr<LIMedia>(game)},
        {"uuidOnly", std::shared_ptr<LIMedia>(bare)}};
    for (const auto &[role, item] : roles) {
        // The UUID keeps the names apart; the extension is asked for per item, as it may depend on
        // the kind of medium.
        const QString name =
            item->identifierString() + QLatin1Char('.') + LIMetadataFiles::fileExtensionForMedium(*item);
        QFile file(QDir(out).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(LIMetadataFiles::metadataDocument(*item)) < 0) {
            std::fprintf(stderr, "metadata-files: cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        // Entered only after the file was written. QJsonObject keeps its keys sorted, so
        // index.json lists game, lentBook, movie, music and uuidOnly whatever the order of the
        // array above.
        index.insert(QLatin1String(role), name);
    }
    // Written last: in a fresh folder, an index means that the five writes before it reported no
    // error.
    QFile indexFile(QDir(out).filePath(QStringLiteral("index.json")));
    if (!indexFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        indexFile.write(QJsonDocument(index).toJson()) < 0)
        return 1;

    // Main holds its own reference to the undo manager, so its actions are cleared while the
    // library still exists, and only then is the library released.
    undo->removeAllActions();
    library.reset();
    // The address book is a local of main, so the shared pointer is dropped before the object goes
    // away.
    platform::AddressBook::setShared(nullptr);
    return 0;
}
