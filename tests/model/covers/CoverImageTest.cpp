/*
 * Exercises how a medium's cover moves between memory, the plain cover file and the generated
 * covers in three scales. A test typically sets picture data on an item, which writes the plain
 * cover and composes the generated ones from it, then checks paths, file bytes, loaded state and
 * change announcements. To look at loading instead, a second item is given the first one's
 * identifier, so it shares the files but starts with nothing in memory. The fixture's library
 * supplies the image folder, and the captured log shows which item a refusal is reported for.
 */
#include "CoverTestSupport.h"

#include "platform/appkit/ImageDecoder.h"

#include <QPainter>

#include <cmath>
#include <sys/resource.h>

using platform::Value;

namespace {

// The fourth byte matters: E0 marks a JFIF file, while an Exif one has E1 there and is answered
// with 255 in ImageTypesFromTheFirstBytes.
const QByteArray kJFIF = QByteArrayLiteral("\xFF\xD8\xFF\xE0");
const QByteArray kPNG = QByteArrayLiteral("\x89PNG");

int fileType(const QByteArray &bytes)
{
    return LIMedia::imageFileTypeForData(bytes);
}

}  // namespace

// --- Sizes, types and art --------------------------------------------------------------------

TEST_F(CoverTest, SizesAndFileTypesOfEveryFormatAndScale)
{
    // heights holds the expected pixel heights for scales 0 to 2, and type the expected file type,
    // 3 for JFIF and 4 for PNG. Formats 13 to 16 bring their own width, in the same unit as the
    // format's height.
    struct Row {
        int format;
        double givenWidth;  // 0: from the box picture
        int heights[3];
        int type;
    } rows[] = {
        {0, 0, {79, 249, 419}, 4},  {1, 0, {83, 263, 442}, 3},     {2, 0, {70, 221, 372}, 3},
        {3, 0, {74, 235, 396}, 3},  {4, 0, {61, 193, 326}, 3},     {5, 0, {90, 285, 480}, 3},
        {6, 0, {44, 138, 233}, 4},  {7, 0, {65, 207, 349}, 4},     {8, 0, {65, 207, 349}, 4},
        {9, 0, {96, 304, 512}, 3},  {10, 0, {44, 138, 233}, 4},    {11, 0, {24, 76, 128}, 4},
        {12, 0, {96, 304, 512}, 3}, {13, 7.5, {44, 138, 233}, 3},  {14, 5, {44, 138, 233}, 3},
        {15, 5, {65, 207, 349}, 3}, {16, 4.12, {61, 193, 326}, 4},
    };
    const double maxHeights[3] = {96, 304, 512};
    for (const Row &r : rows) {
        const LICoverFormat &f = LICoverImage::format(r.format);
        const QImage box = platform::Images::named(f.box);
        auto m = item(r.format);
        for (int scale = 0; scale < 3; ++scale) {
            SCOPED_TRACE(testing::Message() << "format " << r.format << " scale " << scale);
            // k is pixels per unit of real-world size, with 11 as the largest side. Format 7 is
            // 7.5 units high, so its heights are 96 / 11 * 7.5 = 65.45, then 207.27 and 349.09,
            // rounded to 65, 207 and 349.
            const double k = maxHeights[scale] / 11;
            const double width = r.givenWidth > 0 ? r.givenWidth : f.height * box.width() / box.height();
            EXPECT_EQ(m->fancyCoverSizeAtScale(scale), QSizeF(std::rint(k * width), r.heights[scale]));
            // The composed picture follows the box picture's proportions at the same height.
            const QImage composed =
                LICoverImage::composeFancyCoverImage(r.format, scale, QImage(box.size(), QImage::Format_RGB32));
            EXPECT_EQ(composed.height(), r.heights[scale]);
            // The box picture decides the width even for formats 13 to 16, so there it need not
            // equal the width expected from fancyCoverSizeAtScale above.
            EXPECT_EQ(composed.width(), int(std::rint(f.height / 11 * maxHeights[scale] / box.height() * box.width())));
        }
        EXPECT_EQ(f.fileType, r.type) << "format " << r.format;
        EXPECT_EQ(fileType(LICoverImage::placeholderCover(r.format, 0)), r.type) << "format " << r.format;
    }
    // Given heights beyond the three scales are clamped to 2 … 1024 first.
    auto dvd = item(7);
    // 5000 becomes 1024, and 1024 / 11 * 7.5 = 698.18 gives 698. Below, 0 becomes 2 and 1.36 gives
    // 1, so a height of zero still yields a size above zero.
    EXPECT_EQ(dvd->scaledImageContentSizeForCoverImageMaximumHeightInPixels(5000).height(),
              std::rint(1024 / 11.0 * 7.5));
    EXPECT_EQ(dvd->scaledImageContentSizeForCoverImageMaximumHeightInPixels(0).height(), std::rint(2 / 11.0 * 7.5));
    EXPECT_EQ(LIMedia::maximumCoverHeightInPixelsAtScale(3), 0);
    EXPECT_EQ(LIMedia::maximumRealWorldSize(), QSizeF(11, 11));
}

TEST_F(CoverTest, ImageTypesFromTheFirstBytes)
{
    // Some rows contain zero bytes, which QByteArrayLiteral keeps because it takes the length from
    // the array. The Exif literal is split after \x10 because a hex escape runs on through
    // following hex digits, and the E of Exif is one.
    struct Case {
        QByteArray data;
        int type;
    } cases[] = {
        {QByteArrayLiteral("\x89PNG\r\n"), 4},
        {QByteArrayLiteral("\x89PNG\r"), 255},  // five bytes are too few for anything
        {QByteArrayLiteral("\xFF\xD8\xFF\xE0\0\x10JFIF"), 3},
        {QByteArrayLiteral("\xFF\xD8\xFF\xE1\0\x10"
                           "Exif"),
         255},  // JPEG without the JFIF marker
        {QByteArrayLiteral("GIF89a"), 2},
        {QByteArrayLiteral("BM\0\0\0\0\0"), 255},
        {QByteArray(), 255},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LIMedia::imageFileTypeForData(c.data), c.type) << c.data.toHex().constData();
}

TEST_F(CoverTest, EveryArtNameExistsInTheProgram)
{
    const QStringList names = LICoverImage::artNames();
    EXPECT_EQ(names.size(), 16);  // "noCover", 9 box pictures, 2 masks, 4 badges
    for (const QString &name : names)
        EXPECT_TRUE(platform::Images::exists(name)) << qPrintable(name);
    // The count above would still hold if one name replaced another, so these are looked up by
    // name.
    for (const char *used : {"noCover", "forkbadge", "loadingbadge", "lookuperrorbadge", "waitingbadge", "VHSMask"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(used))) << used;
}

// --- Storing ---------------------------------------------------------------------------------

TEST_F(CoverTest, StoringAPngWritesAJpegAndThreeGeneratedCovers)
{
    auto dvd = item(7);
    // Starting from true gives the check further down its meaning: storing must clear the flag
    // itself.
    dvd->setImageDoesNotExist(true);
    // Created just before the picture is set, so the counts belong to the store alone. The
    // observers capture this object's address, so it has to stay in place while they live.
    CoverAnnouncements seen(*dvd);
    QImage picture(300, 450, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30));
    dvd->setPlainCoverImageData(Value(vltest::encodedPicture(picture, "png")));

    const QString uuid = dvd->identifierString();
    EXPECT_EQ(dvd->plainCoverImagePath(), QDir(folder("Plain Covers")).filePath(uuid + ".jpg"));
    const QByteArray plain = fileBytes(dvd->plainCoverImagePath());
    EXPECT_TRUE(plain.startsWith(kJFIF));
    EXPECT_FALSE(dvd->imageDoesNotExist());
    const char *folders[3] = {"Small Covers", "Medium Covers", "Large Covers"};
    for (int scale = 0; scale < 3; ++scale) {
        SCOPED_TRACE(scale);
        // Generated covers are named by the bare identifier, without the .jpg of the plain cover;
        // their file type varies with the format, PNG here and JPEG for format 1 below.
        const QString path = QDir(folder(folders[scale])).filePath(uuid);
        EXPECT_EQ(dvd->fancyCoverImagePathAtScale(scale), path);
        const QByteArray bytes = fileBytes(path);
        EXPECT_TRUE(bytes.startsWith(kPNG));
        EXPECT_EQ(bytes, dvd->fancyCoverImageDataAtScale(scale).data());  // loaded as made
        EXPECT_EQ(seen.prior[scale], 1);
        EXPECT_EQ(seen.after[scale], 1);
    }
    EXPECT_EQ(decoded(dvd->fancyCoverImageDataAtScale(2)).height(), 349);

    auto book = itemWithCover(1);
    EXPECT_TRUE(fileBytes(book->fancyCoverImagePathAtScale(0)).startsWith(kJFIF));
    // No temporary files stay behind the atomic writes.
    EXPECT_EQ(QDir(folder("Small Covers")).entryList(QDir::Files).size(), 2);
}

TEST_F(CoverTest, OwnJpegIsStoredByteForByte)
{
    auto book = item(1);
    QImage picture(120, 180, QImage::Format_RGB32);
    picture.fill(QColor(90, 90, 200));
    const QByteArray jpeg = vltest::encodedPicture(picture, "jpeg", 100);
    // If the encoder produced another kind of JPEG, the comparisons below would be testing
    // conversion instead, so the test stops here.
    ASSERT_TRUE(jpeg.startsWith(kJFIF));
    book->setPlainCoverImageData(Value(jpeg));
    EXPECT_EQ(fileBytes(book->plainCoverImagePath()), jpeg);
    EXPECT_EQ(book->plainCoverImageData().data(), jpeg);
}

TEST_F(CoverTest, TooSmallPictureChangesNothing)
{
    // One pixel on either side is enough to be refused, even when the other side is 50.
    for (QSize size : {QSize(1, 1), QSize(1, 50), QSize(50, 1)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        auto book = item(1);
        book->setImageDoesNotExist(true);
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::red);
        book->setPlainCoverImageData(Value(vltest::encodedPicture(picture, "png")));
        // Storing clears this flag, so finding it still true shows that the store never completed.
        EXPECT_TRUE(book->imageDoesNotExist());
        EXPECT_FALSE(QFile::exists(book->plainCoverImagePath()));
        EXPECT_FALSE(QFile::exists(book->fancyCoverImagePathAtScale(0)));
    }
    // An item with a cover keeps it.
    auto kept = itemWithCover(1);
    const QByteArray before = fileBytes(kept->plainCoverImagePath());
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(Qt::blue);
    kept->setPlainCoverImageData(Value(vltest::encodedPicture(dot, "png")));
    EXPECT_EQ(fileBytes(kept->plainCoverImagePath()), before);
    EXPECT_FALSE(kept->imageDoesNotExist());
}

TEST_F(CoverTest, NilDeletesTheFourFilesAndReleasesLoadedCovers)
{
    auto dvd = itemWithCover(7);
    const QStringList paths = {dvd->plainCoverImagePath(), dvd->fancyCoverImagePathAtScale(0),
                               dvd->fancyCoverImagePathAtScale(1), dvd->fancyCoverImagePathAtScale(2)};
    // Stops unless the four files are there, since their absence later proves deletion only if
    // they existed.
    for (const QString &p : paths)
        ASSERT_TRUE(QFile::exists(p)) << qPrintable(p);
    CoverAnnouncements seen(*dvd);
    dvd->setPlainCoverImageData(Value());
    for (const QString &p : paths)
        EXPECT_FALSE(QFile::exists(p)) << qPrintable(p);
    EXPECT_TRUE(dvd->imageDoesNotExist());
    for (int scale = 0; scale < 3; ++scale) {
        EXPECT_FALSE(dvd->loadedCovers().isLoaded(scale));
        EXPECT_EQ(seen.prior[scale], 1);
        EXPECT_EQ(seen.after[scale], 1);
        // Without a picture the format's placeholder answers.
        EXPECT_EQ(dvd->fancyCoverImageDataAtScale(scale).data(), LICoverImage::placeholderCover(7, scale));
    }
    EXPECT_TRUE(dvd->plainCoverImageData().isNil());
}

TEST_F(CoverTest, DownloadedResultGetsTheSmallCoverOnly)
{
    auto parent = item(7);
    auto result = std::make_shared<FormatItem>();
    result->physical = 7;
    // The result is given no library of its own. An item with neither library nor parent has an
    // empty path, so the parent is what leads to the files here. It is passed as a raw pointer and
    // outlives the result because it is declared first.
    result->setParentMedium(parent.get());
    QImage picture(100, 150, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    result->setPlainCoverImageData(Value(vltest::encodedPicture(picture, "png")));
    EXPECT_TRUE(QFile::exists(result->plainCoverImagePath()));
    EXPECT_TRUE(QFile::exists(result->fancyCoverImagePathAtScale(0)));
    // Scales 1 and 2 are left out for an item with a parent medium; the same store on an item
    // placed directly in a library writes all three.
    EXPECT_FALSE(QFile::exists(result->fancyCoverImagePathAtScale(1)));
    EXPECT_FALSE(QFile::exists(result->fancyCoverImagePathAtScale(2)));
    EXPECT_FALSE(result->loadedCovers().isLoaded(2));
}

TEST_F(CoverTest, FileWhereAFolderMustGoLeavesTheItemAsItWas)
{
    // An ordinary file takes the folder's name, so the folder can't be created and writing the
    // plain cover has to fail.
    writeBytes(folder("Plain Covers"), "not a folder");
    auto book = item(1);
    book->setImageDoesNotExist(true);
    CoverAnnouncements seen(*book);
    QImage picture(60, 90, QImage::Format_RGB32);
    picture.fill(Qt::red);
    book->setPlainCoverImageData(Value(vltest::encodedPicture(picture, "png")));
    EXPECT_TRUE(book->imageDoesNotExist());
    // A generated cover must not appear without its plain cover, and no change may be announced
    // when nothing changed.
    EXPECT_FALSE(QFile::exists(book->fancyCoverImagePathAtScale(0)));
    EXPECT_EQ(seen.after[0], 0);
    EXPECT_TRUE(vltest::capturedLogContains(book->identifierString()));
}

TEST_F(CoverTest, PictureHeldWithoutALibraryIsStoredWhenTheItemJoinsOne)
{
    auto book = item(1, false);
    QImage picture(60, 90, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // With no library there is no folder to write to, so the picture stays in memory and the path
    // below is empty.
    book->setPlainCoverImageData(Value(vltest::encodedPicture(picture, "png")));
    EXPECT_TRUE(book->plainCoverImagePath().isEmpty());
    book->setLibrary(&library);
    EXPECT_TRUE(fileBytes(book->plainCoverImagePath()).startsWith(kJFIF));
    EXPECT_TRUE(QFile::exists(book->fancyCoverImagePathAtScale(2)));
}

TEST_F(CoverTest, InvalidUuidNamesNoFile)
{
    auto book = itemWithCover(1);
    const QStringList before = QDir(folder("Plain Covers")).entryList(QDir::Files);
    // Paths are built from the identifier, so an invalid one must give no path at all; otherwise
    // the nil stored below would have a file name to delete.
    book->setIdentifier(platform::Uuid());
    EXPECT_TRUE(book->plainCoverImagePath().isEmpty());
    EXPECT_TRUE(book->fancyCoverImagePathAtScale(0).isEmpty());
    EXPECT_TRUE(book->plainCoverImageData().isNil());
    book->setPlainCoverImageData(Value());  // deletes nothing
    EXPECT_EQ(QDir(folder("Plain Covers")).entryList(QDir::Files), before);
}

// --- Loading ---------------------------------------------------------------------------------

TEST_F(CoverTest, CoversLoadLazilyAndMissingFilesAreMadeAgain)
{
    auto stored = itemWithCover(1);
    // A second item on the same files, as after reading the library again.
    auto book = item(1);
    book->setIdentifier(stored->identifier());
    // Asking for a path or for isLoaded does not load anything; reading the key below does.
    EXPECT_FALSE(book->loadedCovers().isLoaded(0));
    const QByteArray small = fileBytes(book->fancyCoverImagePathAtScale(0));
    EXPECT_EQ(book->valueForKey("fancyCoverImageDataSmall").data(), small);  // the key loads first
    EXPECT_TRUE(book->loadedCovers().isLoaded(0));

    // Only the large file goes. The plain cover remains as the source to compose it from again,
    // and the result is written back to disk.
    QFile::remove(book->fancyCoverImagePathAtScale(2));
    book->forceLoadFancyCoverImageDataAtScale(2);
    EXPECT_TRUE(book->loadedCovers().isLoaded(2));
    EXPECT_TRUE(QFile::exists(book->fancyCoverImagePathAtScale(2)));
}

TEST_F(CoverTest, DamagedGeneratedCoverIsMadeAgainFromThePlainCover)
{
    auto stored = itemWithCover(7);
    const QByteArray good = fileBytes(stored->fancyCoverImagePathAtScale(0));
    // Half the file keeps its PNG start, so looking at the first bytes is not enough and decoding
    // has to reveal the damage.
    writeBytes(stored->fancyCoverImagePathAtScale(0), good.left(good.size() / 2));
    auto dvd = item(7);
    dvd->setIdentifier(stored->identifier());
    dvd->forceLoadFancyCoverImageDataAtScale(0);
    EXPECT_EQ(fileBytes(dvd->fancyCoverImagePathAtScale(0)), good);
    EXPECT_EQ(dvd->fancyCoverImageDataAtScale(0).data(), good);
    EXPECT_TRUE(vltest::capturedLogContains(dvd->identifierString()));
}

TEST_F(CoverTest, ClosestCoverToAScale)
{
    auto stored = itemWithCover(7);
    auto dvd = item(7);
    dvd->setIdentifier(stored->identifier());
    bool exact = false;
    // Scale 1 is never loaded here: the small one stands in.
    EXPECT_EQ(dvd->closestFancyCoverImageDataToScale(1, &exact).data(), fileBytes(dvd->fancyCoverImagePathAtScale(0)));
    // exact tells the caller whether the wanted scale was returned; asking for the medium one must
    // not load it.
    EXPECT_FALSE(exact);
    EXPECT_FALSE(dvd->loadedCovers().isLoaded(1));
    // Scale 2 loads, and then stands in for scale 1.
    EXPECT_EQ(dvd->closestFancyCoverImageDataToScale(2, &exact).data(), fileBytes(dvd->fancyCoverImagePathAtScale(2)));
    EXPECT_TRUE(exact);
    // Small and large have both been used by now, and the large one wins for scale 1: scaling down
    // loses less than stretching a smaller picture.
    EXPECT_EQ(dvd->closestFancyCoverImageDataToScale(1, &exact).data(), fileBytes(dvd->fancyCoverImagePathAtScale(2)));
    EXPECT_FALSE(exact);

    // Without a picture: the medium placeholder, counted as exact.
    auto blank = item(7);
    EXPECT_EQ(blank->closestFancyCoverImageDataToScale(1, &exact).data(), LICoverImage::placeholderCover(7, 1));
    EXPECT_TRUE(exact);
    EXPECT_TRUE(blank->imageDoesNotExist());

    // Format 0 with a picture gets no generated covers; its placeholder stands in.
    auto unknown = itemWithCover(0);
    // The plain cover was stored, so the item counts as having an image although no generated file
    // exists.
    EXPECT_FALSE(unknown->imageDoesNotExist());
    EXPECT_FALSE(QFile::exists(unknown->fancyCoverImagePathAtScale(0)));
    for (int scale = 0; scale < 3; ++scale)
        EXPECT_EQ(unknown->closestFancyCoverImageDataToScale(scale, &exact).data(),
                  LICoverImage::placeholderCover(0, scale));
}

TEST_F(CoverTest, KeyOfAnItemWithoutAPictureAnswersTheDashedPlaceholder)
{
    auto book = item(1);
    const QImage dashed = decoded(book->valueForKey("fancyCoverImageDataSmall"));
    EXPECT_EQ(dashed.size(), QSize(49, 49));
    EXPECT_TRUE(book->imageDoesNotExist());
    // Light grey on the dashed line at the top edge (which starts at x + r = 10), clear inside.
    EXPECT_GT(dashed.pixelColor(11, 2).alpha(), 100);
    EXPECT_NEAR(dashed.pixelColor(11, 2).red(), 170, 20);
    EXPECT_EQ(dashed.pixelColor(24, 24).alpha(), 0);
}

// --- Hostile pictures ------------------------------------------------------------------------

TEST_F(CoverTest, HostilePicturesAreRefusedWhenStoredAndRead)
{
    // ru_maxrss is a high-water mark that never falls, so a picture unpacked to full size leaves
    // its trace even after the memory is freed. Hence one reading before the loop and one after
    // it.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto kept = itemWithCover(1);
    const QByteArray keptPlain = fileBytes(kept->plainCoverImagePath());
    for (const vltest::HostileCase &c : vltest::hostilePictures()) {
        SCOPED_TRACE(c.name);
        vltest::clearCapturedLog();
        // Storing: refused with one line naming the item; the previous cover stays.
        kept->setPlainCoverImageData(Value(c.data));
        // Empty data is exempt from the log check but not from the checks that follow: it too must
        // leave the stored cover alone, unlike a nil value, which deletes it.
        if (!c.data.isEmpty()) {
            const QStringList lines = vltest::takeCapturedLog();
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines[0].contains(kept->identifierString()));
        }
        EXPECT_EQ(fileBytes(kept->plainCoverImagePath()), keptPlain);
        EXPECT_FALSE(kept->imageDoesNotExist());

        // Reading: a plain cover file with this content turns the item blank.
        auto stored = item(1);
        // Writing the file directly goes around the checks made when storing, so the loader has to
        // refuse the content itself.
        writeBytes(stored->plainCoverImagePath(), c.data);
        vltest::clearCapturedLog();
        stored->forceLoadFancyCoverImageDataAtScale(0);
        EXPECT_TRUE(stored->imageDoesNotExist());
        EXPECT_FALSE(stored->loadedCovers().isLoaded(0));
        if (!c.data.isEmpty()) {
            EXPECT_TRUE(vltest::capturedLogContains(stored->identifierString()));
        }
        QFile::remove(stored->plainCoverImagePath());
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // their shadow memory counts too
    // Linux reports kilobytes, so the limit is 150 * 1024 = 153600, or 150 MiB of growth.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 150 * 1024);
#endif
}
