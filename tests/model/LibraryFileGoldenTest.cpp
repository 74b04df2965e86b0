// The library file of a small fixed library, compared with a stored file byte for byte: the
// format is what users' libraries and the importer plug-in rely on, so any change to the writer
// must show up here. Regenerate the golden file only for an intended format change:
//   VL_WRITE_GOLDEN=1 test_model --gtest_filter='LibraryFileGolden*'

#include "ItemFakes.h"
#include "ItemSamples.h"

#include "model/LIBook.h"
#include "model/LILibraryFile.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "model/LIUnknownMedia.h"
#include "model/LIVideoGame.h"

#include <QFile>

#include <gtest/gtest.h>

using platform::Uuid;
using platform::Value;

namespace {

Uuid fixedUuid(int n)
{
    return Uuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

std::vector<std::shared_ptr<LIMedia>> goldenItems()
{
    std::vector<std::shared_ptr<LIMedia>> items = {std::make_shared<LIBook>(), std::make_shared<LIMovie>(),
                                                   std::make_shared<LIMusic>(), std::make_shared<LIVideoGame>(),
                                                   std::make_shared<LIUnknownMedia>()};
    for (size_t i = 0; i < items.size(); ++i) {
        fillEveryKey(*items[i], QStringLiteral("item %1").arg(i));
        items[i]->setIdentifier(fixedUuid(int(i) + 1));
    }
    auto result = std::make_shared<LIBook>();
    result->takeStoredValueForKey(Value(QStringLiteral("A found book; \U0001F4D6")), QStringLiteral("title"));
    result->takeStoredValueForKey(Value(QStringLiteral("9780306406157")), QStringLiteral("ean"));
    // A new item's purchase day is today's: fixed here so the file is the same in every zone.
    result->takeStoredValueForKey(localDay(2006, 11, 30), QStringLiteral("purchaseDate"));
    result->setIdentifier(fixedUuid(99));
    result->setParentMedium(items[0].get());
    items[0]->takeStoredValueForKey(Value(platform::ValueArray{Value(result)}), QStringLiteral("downloadedMedia"));
    return items;
}

}  // namespace

TEST(LibraryFileGolden, ASmallLibraryIsWrittenExactlyAsStored)
{
    LIMedia::initializeAllKinds();
    const auto items = goldenItems();
    std::vector<LILibraryFileShelf> shelves(2);
    shelves[0].uuid = fixedUuid(1001);
    shelves[0].name = QStringLiteral("Tom & Jerry's \"best\"; <shelf>\n\u00e9");
    shelves[0].itemUUIDs = {fixedUuid(2), fixedUuid(1)};
    shelves[1].uuid = fixedUuid(1002);
    std::vector<LILibraryFileBorrower> borrowers(2);
    borrowers[0].personUniqueID = QStringLiteral("A&B:ABPerson");
    borrowers[0].loans.push_back({fixedUuid(3), QDate(2027, 2, 28), -2, QStringLiteral("Due back; soon\n\u00fc"), {}});
    borrowers[1].personUniqueID = QStringLiteral("no-loans");

    const QByteArray bytes = LILibraryFile::xmlData(fixedUuid(7), items, shelves, borrowers);
    const QString path = QStringLiteral(VL_FIXTURES_DIR "/model/library/golden.xml");
    if (qEnvironmentVariableIsSet("VL_WRITE_GOLDEN")) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    QFile golden(path);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(bytes, golden.readAll());
    EXPECT_TRUE(isPlainAscii(bytes));
}
