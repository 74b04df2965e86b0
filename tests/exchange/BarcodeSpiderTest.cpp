/*
 * Checks which runs of characters count as barcodes, how they are collected from documents of
 * several formats, and how text is drawn from binary Word files. The rules on length and
 * separators are tried on plain strings first, then the same spider is given fixture files. The
 * Word reader works on the codes.doc that the spider also reads, and on copies damaged at chosen
 * offsets, which must give an error instead of a crash or an endless loop.
 */
#include "exchange/LIBarcodeSpider.h"
#include "exchange/WordDocument.h"

#include "support/TestHooks.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

QString fixture(const char *name)
{
    return QStringLiteral(VL_FIXTURES_DIR "/exchange/") + QString::fromLatin1(name);
}

// Gives empty bytes if the file cannot be opened, so callers have to tell a lost fixture by its
// size.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes v lowest byte first, as compound files store numbers: 0x00100000 becomes 00 00 10 00. All
// four bytes must lie within b.
void put32(QByteArray &b, qsizetype at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

TEST(BarcodeSpiderTest, RunsOfCodeLengthsAreTaken)
{
    struct Case {
        const char *text;
        QStringList codes;
    };
    // Runs of 10, 12, 13, 17 and 18 characters are taken; runs of 11, 14 and 19 are passed over
    // whole, not cut to a shorter code. A repeat is dropped only when it directly follows the same
    // code, so the last 0306406152 of the long list counts again.
    const Case cases[] = {
        {"0306406152", {"0306406152"}},
        {"030640615X and 030640615x", {"030640615X", "030640615x"}},
        {"12345678901 12345678901234", {}},  // 11 and 14 characters
        {"012345678905/9780306406157", {"012345678905", "9780306406157"}},
        {"12345678901234567 123456789012345678 1234567890123456789", {"12345678901234567", "123456789012345678"}},
        {"-+0306406152+", {"0306406152"}},
        {"0-306-40615-2", {}},
        {"0306406152 0306406152 9780306406157 0306406152", {"0306406152", "9780306406157", "0306406152"}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LIBarcodeSpider::barcodesInText(QString::fromLatin1(c.text)), c.codes) << c.text;
}

TEST(BarcodeSpiderTest, DocumentsOfEachKind)
{
    struct Case {
        const char *file;
        QStringList codes;
    };
    const Case cases[] = {
        {"codes.txt", {"0306406152", "012345678905"}},
        // Destinations, picture data and binary runs hold no text.
        {"codes.rtf", {"0306406152", "012345678905", "9780306406157", "012345678905"}},
        {"codes.rtfd", {"9780306406157", "012345678905"}},
        // Text deleted by a fast save stays in the stream but belongs to no piece.
        {"codes.doc", {"0306406152", "012345678905", "9780306406157"}},
        {"missing.doc", {}},
    };
    // A file that is not there gives an empty list, the same answer as text without codes.
    for (const Case &c : cases)
        EXPECT_EQ(LIBarcodeSpider(fixture(c.file)).barcodes(), c.codes) << c.file;
}

TEST(WordDocumentTest, ReadsEightBitAndUnicodePieces)
{
    const WordDocumentText doc = readWordDocumentText(readAll(fixture("codes.doc")));
    ASSERT_TRUE(doc.ok()) << doc.error.toStdString();
    EXPECT_TRUE(doc.text.startsWith(QStringLiteral("Wish list \u00e9t\u00e9\n0306406152\n")));
    // The Hiragana letter has no place in an eight-bit piece, so this line shows that the Unicode
    // piece was decoded.
    EXPECT_TRUE(doc.text.contains(QStringLiteral("\u3042 0-306-40615-2 and 9780306406157.\n")));
    EXPECT_FALSE(doc.text.contains(QStringLiteral("5555555555")));
}

TEST(WordDocumentTest, DamagedFilesGiveAnError)
{
    const QByteArray good = readAll(fixture("codes.doc"));
    // The patches below reach up to byte 2,073, and a missing fixture would be empty, so the test
    // stops here first.
    ASSERT_GT(good.size(), 3000);
    // The generator's layout: allocation table in sector 0 (file offset 512), the document
    // stream's chain starting at sector 4.
    auto withFat = [&](uint32_t sector, uint32_t next) {
        QByteArray b = good;
        // Each table entry is four bytes and names the next sector of a chain. The entry of sector
        // 4 is at 512 + 16 = 528, and writing 4 there makes the chain run in a circle.
        put32(b, 512 + 4 * sector, next);
        return b;
    };
    QByteArray pieceOutside = good;
    {
        // The first piece's position, in the table stream inside the mini stream at sector 3.
        const qsizetype table = 512 * 4;
        // This comes to 2048 + 3 + 5 + 12 = 2068. Three character positions stand before the piece
        // descriptors, and the position of the text is two bytes into a descriptor.
        const qsizetype pcd = table + 3 + 5 + 3 * 4;
        put32(pieceOutside, pcd + 2, 0x7FFFFFF0u);
    }
    const QByteArray cases[] = {
        QByteArray(),           QByteArray("plain text, not a compound file"),
        good.left(1500),        withFat(4, 4),  // a cycle
        withFat(4, 0x00100000),                 // a chain leaving the table
        pieceOutside,
    };
    for (const QByteArray &bytes : cases) {
        const WordDocumentText doc = readWordDocumentText(bytes);
        EXPECT_FALSE(doc.ok()) << bytes.size();
    }
}
