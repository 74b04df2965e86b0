// What dragged items carry, their drag picture, drops on shelves and borrowers, and the library
// window's drops of files, cards and shop pages.

#include "DocumentFixture.h"

#include "shell/LIDragAndDrop.h"

#include "model/LIMediaServices.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/text/Rtf.h"
#include "support/TestHooks.h"

#include <QFile>
#include <QMimeData>
#include <QPainter>

using platform::Pasteboard;
using platform::Value;

namespace {

// Takes the place of the real lookup hooks, so a lookup that would start is written down here
// instead.
class RecordingLookups : public LILookupHooks {
public:
    QStringList started;  // "code country"
    void mediaDidChangeState(LIMedia &media, int) override
    {
        // Other state changes are ignored. An entry reads like "0201633612 de": number, space,
        // country code.
        if (media.state() == 21)
            started << media.valueForKey(QStringLiteral("numericIdentifier")).toString() + QLatin1Char(' ') +
                    media.valueForKey(QStringLiteral("countryCode")).toString();
    }
    void viewWorksOfSingleCreator(LIMedia &, const QString &, const QString &) override {}
};

// Adds recording lookups to the library document, and helpers that turn people, categories and
// identifiers into the rows and pasteboards a drop works with.
class DragAndDropTest : public DocumentFixture {
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        previousLookups = LIMediaServices::lookupHooks();
        // The services get a pointer to a member of this fixture, so TearDown has to put the
        // previous hooks back before the fixture is destroyed.
        LIMediaServices::setLookupHooks(&lookups);
    }
    void TearDown() override
    {
        // Done before the base class closes the document, so state changes while closing no longer
        // reach `lookups`.
        LIMediaServices::setLookupHooks(previousLookups);
        DocumentFixture::TearDown();
    }
    // `index` counts in `people` (0 Kim, 1 Lee, 2 Sam), not in the library's borrowers. The new
    // borrower goes to the end of those, so its row depends on the order of the calls. An index
    // outside `people` is not checked.
    std::shared_ptr<LIBorrowingUser> borrower(int index)
    {
        auto b = LIBorrowingUser::initWithABRecord(people.people[std::size_t(index)], library);
        library->insertObjectInBorrowersAtIndex(b, library->borrowers().size());
        return b;
    }
    // The row as the category list shows it, which is what the drop functions take; -1 if the
    // category isn't shown.
    int rowOf(const std::shared_ptr<LICategory> &category) const
    {
        const auto &arranged = document->categoriesArrayController()->arrangedObjects();
        for (std::size_t i = 0; i < arranged.size(); ++i)
            if (arranged[i].objectAs<LICategory>() == category)
                return int(i);
        return -1;
    }
    static void putIdentifiers(QMimeData &data, const std::vector<platform::Uuid> &ids)
    {
        // The pasteboard is a wrapper that writes into `data`, so it can be a temporary while the
        // identifiers stay behind.
        Pasteboard(&data).setMediaIdentifiers(ids);
    }

    RecordingLookups lookups;
    LILookupHooks *previousLookups = nullptr;
};

}  // namespace

// Alpha and Gamma get a shop number and Beta gets none: all three travel as identifiers, but just
// two can be written as links.
TEST_F(DragAndDropTest, ThreeItemsWriteThreeIdentifiersAndTwoLinks)
{
    auto a = item(QStringLiteral("Alpha"));
    auto b = item(QStringLiteral("Beta"));
    auto c = item(QStringLiteral("Gamma"));
    vltest::inPass([&] {
        a->setValueForKey(Value(QStringLiteral("0201633612")), QStringLiteral("asin"));
        c->setValueForKey(Value(QStringLiteral("B000000001")), QStringLiteral("asin"));
    });
    QMimeData data;
    Pasteboard pasteboard(&data);
    // With nothing to write the answer is false, which tells the caller not to start a drag.
    EXPECT_FALSE(LIDragAndDrop::writeItemsToPasteboard({}, pasteboard));
    ASSERT_TRUE(LIDragAndDrop::writeItemsToPasteboard({a, b, c}, pasteboard));

    // Compared as a list, so the order counts too: the library's own type comes first, then the
    // texts for other programs.
    EXPECT_EQ(pasteboard.types(),
              (QStringList{platform::MediaIdentifierPasteboardType, platform::StringPasteboardType,
                           platform::RTFPasteboardType}));
    const std::vector<platform::Uuid> ids{a->identifier(), b->identifier(), c->identifier()};
    EXPECT_EQ(pasteboard.mediaIdentifiers(), ids);
    const QStringList links = pasteboard.stringForType(platform::StringPasteboardType).split(QStringLiteral(", "));
    // Two parts after splitting at ", " mean that Beta left no empty entry between the links.
    ASSERT_EQ(links.size(), 2);
    EXPECT_TRUE(links[0].contains(QStringLiteral("0201633612")));
    EXPECT_TRUE(links[1].contains(QStringLiteral("B000000001")));

    const platform::RtfReadResult rtf = platform::readRtf(pasteboard.dataForType(platform::RTFPasteboardType));
    EXPECT_EQ(rtf.text.plainText(), QStringLiteral("Alpha, Gamma"));
    QStringList linked;
    // A run gives its start and length within the plain text, so each entry pairs the visible
    // title with its address, as in "Alpha=" followed by the first link. The addresses have to be
    // the same as in the plain string.
    for (const platform::TextRun &run : rtf.text.runs())
        if (!run.attributes.link.isEmpty())
            linked << rtf.text.plainText().mid(run.start, run.length) + QLatin1Char('=') + run.attributes.link;
    EXPECT_EQ(linked, (QStringList{QStringLiteral("Alpha=") + links[0], QStringLiteral("Gamma=") + links[1]}));
}

// Checks sizes and a few single pixels instead of a stored picture, so how a cover itself is drawn
// doesn't matter here.
TEST_F(DragAndDropTest, TheDragPictureFansUpToTwelveCoversWithACountBadge)
{
    std::vector<std::shared_ptr<LIMedia>> items;
    for (int i = 0; i < 25; ++i)
        items.push_back(item(QStringLiteral("Book %1").arg(i)));
    EXPECT_TRUE(LIDragAndDrop::draggingImageForItems({}).isNull());
    const QSizeF cover = items[0]->fancyCoverSizeAtScale(0);
    ASSERT_GT(cover.width(), 0);
    // Covers may have fractional sizes; the picture is measured in whole pixels, so both sides are
    // rounded up.
    const int w = int(std::ceil(cover.width())), h = int(std::ceil(cover.height()));

    const QImage one = LIDragAndDrop::draggingImageForItems({items[0]}).toImage();
    // The 10 is a margin of 5 on each side.
    EXPECT_EQ(one.size(), QSize(w + 10, h + 10));
    // No badge: the top right corner stays clear.
    EXPECT_EQ(qAlpha(one.pixel(one.width() - 2, 1)), 0);

    // 25 items: 12 drawn with a step of 4, the badge of one or two digits.
    const QImage many = LIDragAndDrop::draggingImageForItems(items).toImage();
    // Twelve covers have 11 gaps between them, so the fan adds 4 * 11 = 44 to each side. The other
    // 13 items count in the badge but add nothing to the size.
    EXPECT_EQ(many.size(), QSize(4 * 11 + w + 10, h + 4 * 11 + 10));
    const QImage two = LIDragAndDrop::draggingImageForItems({items[0], items[1]}).toImage();
    // The step depends on the number of covers: two lie 25 apart, where twelve lie 4 apart.
    EXPECT_EQ(two.size(), QSize(25 + w + 10, h + 25 + 10));
    // The badge picture is chosen by the number of digits: 25 takes the one for one or two, 100
    // the one for three, 1000 the one for four. 123456 has six digits and still gets the largest,
    // "dragBadge5".
    EXPECT_EQ(LIDragAndDrop::badgeImageNameForCount(25), QStringLiteral("dragBadge1-2"));
    EXPECT_EQ(LIDragAndDrop::badgeImageNameForCount(100), QStringLiteral("dragBadge3"));
    EXPECT_EQ(LIDragAndDrop::badgeImageNameForCount(1000), QStringLiteral("dragBadge4"));
    EXPECT_EQ(LIDragAndDrop::badgeImageNameForCount(123456), QStringLiteral("dragBadge5"));
    // The badge sits at the bottom right (y-up 0.2 of its height): red there, covers' left edge clear.
    const int badgeWidth = 24, badgeHeight = 24;
    // The left edge lies 1.1 * 24 = 26.4 from the right side, which truncates to width - 27.
    const int bx = int(many.width() - 1.1 * badgeWidth);
    const int by = int(0.2 * badgeHeight);
    // `by` is int(4.8) = 4 counted from the bottom, while pixel rows count from the top. The
    // sample is therefore at row height - 4 - 12 = height - 16, half way up the badge and 4 in
    // from its left edge.
    const QColor centre = many.pixelColor(bx + 4, many.height() - by - badgeHeight / 2);
    EXPECT_GT(centre.red(), 150);
    EXPECT_LT(centre.green(), 120);
    EXPECT_EQ(qAlpha(many.pixel(0, 0)), 0);
}

TEST_F(DragAndDropTest, TheDragPictureShowsEachCoverTheRightWayUp)
{
    // The cover as the shelf draws it, on its own, against the same cover inside the drag picture
    // (5 in from the bottom left); the picture's pixels are top-down, so an upside-down cover
    // differs everywhere its title and box shading are not symmetric.
    auto book = item(QStringLiteral("Notes from a Northern Harbour"));
    const QSizeF size = book->fancyCoverSizeAtScale(0);
    // Both pictures are brought to the same format, so that their pixels can be compared directly.
    const QImage picture =
        LIDragAndDrop::draggingImageForItems({book}).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = int(std::ceil(size.width())), h = int(std::ceil(size.height()));
    QImage alone(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Without the fill, the test for opaque pixels further
    // down would read garbage wherever the cover doesn't paint.
    alone.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read.
        QPainter painter(&alone);
        bool exact = false;
        book->drawFancyCoverImageAtScale(&painter, 0, nullptr, QRectF(QPointF(0, 0), size), true, &exact);
    }
    // Mean difference in grey, from 0 to 255, over the pixels where the cover is opaque. With
    // `upsideDown` the cover's rows are taken from the bottom, so row 0 is compared with row h -
    // 1.
    const auto difference = [&](bool upsideDown) {
        double sum = 0;
        int counted = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb drawn = alone.pixel(x, upsideDown ? h - 1 - y : y);
                if (qAlpha(drawn) < 255)
                    continue;  // the edges, where the shadow shows through
                // The picture is h + 10 high, so the cover's row 0 is found at (h + 10) - 5 - h =
                // 5, just below the top margin.
                const QRgb dragged = picture.pixel(5 + x, picture.height() - 5 - h + y);
                sum += std::abs(qGray(drawn) - qGray(dragged));
                ++counted;
            }
        // If no pixel was opaque, the largest possible difference is returned. That avoids
        // dividing by zero and makes the first check fail instead of passing on nothing.
        return counted ? sum / counted : 255.0;
    };
    EXPECT_LT(difference(false), 3.0);
    // The flipped cover has to match clearly worse, not just a little. The added 1.0 keeps the
    // check strict when the upright difference is 0 and three times it would be 0 as well.
    EXPECT_GT(difference(true), 3 * difference(false) + 1.0);
}

TEST_F(DragAndDropTest, DropsOnShelvesAndBorrowers)
{
    auto a = item(QStringLiteral("A"));
    auto b = item(QStringLiteral("B"));
    auto reading = shelf(QStringLiteral("Reading"));
    // A is on the shelf before the drop, in a pass of its own, so the undo further down must not
    // take it off again.
    vltest::inPass([&] { reading->addMedium(a); });
    // Lee becomes row 0 of the borrowers and Sam row 1, although they are 1 and 2 in `people`.
    auto lee = borrower(1);
    auto sam = borrower(2);
    select({books()});

    QMimeData data;
    // The third identifier is newly made and belongs to no item in the library.
    putIdentifiers(data, {a->identifier(), b->identifier(), platform::Uuid::create()});
    Pasteboard drop(&data);

    using L = LIDragAndDrop::SourceList;
    // Recent Imports and the kinds refuse; a shelf takes it; past the end goes to the last row.
    EXPECT_FALSE(LIDragAndDrop::validateDrop(*document, L::Categories, rowOf(incoming())));
    EXPECT_FALSE(LIDragAndDrop::validateDrop(*document, L::Categories, rowOf(books())));
    // validateDrop() answers the row the drop will go to, or an empty result where it is refused,
    // so it can also send a drop to another row than the one asked for.
    EXPECT_EQ(LIDragAndDrop::validateDrop(*document, L::Categories, rowOf(reading)), rowOf(reading));
    EXPECT_FALSE(LIDragAndDrop::validateDrop(*document, L::Other, 0));
    // There are two borrowers, so row 7 becomes row 1.
    EXPECT_EQ(LIDragAndDrop::validateDrop(*document, L::Borrowers, 7), 1);

    // On the shelf: B once, A not twice, the unknown identifier skipped.
    vltest::inPass(
        [&] { EXPECT_TRUE(LIDragAndDrop::acceptDrop(*document, L::Categories, rowOf(reading), drop, false)); });
    const std::vector<platform::Uuid> held{a->identifier(), b->identifier()};
    EXPECT_EQ(reading->itemUUIDs(), held);
    // One undo takes back the whole drop: B goes, and A, added earlier, stays.
    vltest::inPass([&] { library->undoManager()->undo(); });
    EXPECT_EQ(reading->itemUUIDs().size(), 1u);

    // On a borrower with Option: lent, the previous borrower selection kept.
    document->usersArrayController()->setSelectedObjects({Value(sam)});
    // The last argument stands for the Option key.
    vltest::inPass([&] { EXPECT_TRUE(LIDragAndDrop::acceptDrop(*document, L::Borrowers, 0, drop, true)); });
    ASSERT_TRUE(a->loan() && a->loan()->isValid());
    EXPECT_EQ(a->loan()->borrower(), lee);
    EXPECT_EQ(document->usersArrayController()->selectedObjects(), platform::ValueArray{Value(sam)});

    // Without Option the borrower and the lent items become the selection.
    QMimeData second;
    putIdentifiers(second, {b->identifier()});
    vltest::inPass(
        [&] { EXPECT_TRUE(LIDragAndDrop::acceptDrop(*document, L::Borrowers, 1, Pasteboard(&second), false)); });
    EXPECT_EQ(b->loan()->borrower(), sam);
    EXPECT_EQ(document->usersArrayController()->selectedObjects(), platform::ValueArray{Value(sam)});
    EXPECT_EQ(selectedTitles(), QStringList{"B"});

    // Row 5 is refused here, although validateDrop() moved row 7 to the last one: acceptDrop()
    // doesn't correct the row, so it has to be given the one validateDrop() answered.
    EXPECT_FALSE(LIDragAndDrop::acceptDrop(*document, L::Borrowers, 5, drop, false));
    EXPECT_FALSE(LIDragAndDrop::acceptDrop(*document, L::Other, 0, drop, false));
}

TEST_F(DragAndDropTest, SeparatorsAndEditableRowsOfTheCategories)
{
    auto reading = shelf(QStringLiteral("Reading"));
    shelf(QStringLiteral("Later"));
    // The rows just above Recent Imports and just above Reading. The second shelf adds no
    // separator of its own.
    const std::vector<int> expected{rowOf(incoming()) - 1, rowOf(reading) - 1};
    EXPECT_EQ(LIDragAndDrop::separatorsInCategories(*document), expected);
    EXPECT_TRUE(LIDragAndDrop::shouldEditCategoryRow(*document, rowOf(reading)));
    EXPECT_FALSE(LIDragAndDrop::shouldEditCategoryRow(*document, rowOf(books())));
    // A row past the end answers false instead of being looked up.
    EXPECT_FALSE(LIDragAndDrop::shouldEditCategoryRow(*document, 999));
}

// Needs no document, since the page is worked out from the address alone.
TEST(ShopPageTest, AddressesOfShopPages)
{
    // An empty country together with a number means that the page is recognised but its host names
    // no country, as with "smile.". In the redirect address the number sits in an escaped query
    // value: %2Fdp%2F0201633612%2F reads /dp/0201633612/. The last two have a fitting path, but a
    // foreign host or the file scheme rules them out.
    const struct {
        const char *url;
        const char *number;  // nullptr: not a shop page
        const char *country;
    } cases[] = {
        {"https://www.shop-de.example/gp/product/0201633612/ref=x", "0201633612", "de"},
        {"https://www.shop-us.example/Some-Title/dp/B000000001", "B000000001", "us"},
        {"https://www.shop-us.example/gp/redirect.html?location=%2Fdp%2F0201633612%2F", "0201633612", "us"},
        {"https://smile.shop-us.example/dp/0201633612", "0201633612", ""},
        {"https://www.shop-us.example/help/contact", nullptr, ""},
        {"https://elsewhere.example/dp/0201633612", nullptr, ""},
        {"file:///tmp/dp/0201633612", nullptr, ""},
    };
    for (const auto &c : cases) {
        const auto page = LIDragAndDrop::shopPageForURL(QUrl(QString::fromUtf8(c.url)));
        if (!c.number) {
            EXPECT_FALSE(page) << c.url;
            // There is no page to look into, so the checks below must be skipped.
            continue;
        }
        // Stops the test here if the page is missing, because the next lines dereference it.
        ASSERT_TRUE(page) << c.url;
        EXPECT_EQ(page->itemNumber, QString::fromUtf8(c.number)) << c.url;
        EXPECT_EQ(page->countryCode, QString::fromUtf8(c.country)) << c.url;
    }
}

// Runs each kind of drop against the same document, then looks at what the accepted ones left
// behind: a started lookup and one borrower.
TEST_F(DragAndDropTest, TheWindowTakesFilesCardsAndShopPages)
{
    const QString home = vltest::testHome();
    // Writes a file into the test's home and returns its path. The QFile closes when the lambda
    // ends, so the bytes are on disk before the path is used.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(home + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString picture = write(QStringLiteral("cover.jpg"), "\xFF\xD8\xFF\xE0");
    const QString text = write(QStringLiteral("notes.txt"), "a note\n");

    // The two flags can differ because the check during the drag sees the pasteboard alone, while
    // the drop also has the document. Another site's address or an unknown person's card is thus
    // offered a copy and still refused on the drop.
    struct Case {
        const char *name;
        std::function<void(QMimeData &)> fill;
        bool accepted;
        bool entered;  // the drag is offered a copy while it moves over the window
    };
    // The UID "lee" is the one the fixture's address book has for Lee; "nobody" matches none of
    // its people.
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:lee\r\nFN:Lee Borrower\r\nEND:VCARD\r\n";
    const QByteArray stranger = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:nobody\r\nFN:No Body\r\nEND:VCARD\r\n";
    const std::vector<Case> cases{
        {"a picture", [&](QMimeData &d) { Pasteboard(&d).setFilenames({picture}); }, false, false},
        {"a text file", [&](QMimeData &d) { Pasteboard(&d).setFilenames({text}); }, true, true},
        {"items of a library", [&](QMimeData &d) { putIdentifiers(d, {platform::Uuid::create()}); }, false, false},
        {"another site",
         [&](QMimeData &d) { Pasteboard(&d).setURLs({QUrl("https://elsewhere.example/dp/0201633612")}); }, false, true},
        {"a shop page",
         [&](QMimeData &d) { Pasteboard(&d).setURLs({QUrl("https://www.shop-de.example/dp/0201633612")}); }, true,
         true},
        {"a card of someone unknown",
         [&](QMimeData &d) { Pasteboard(&d).setData(stranger, platform::VCardPasteboardType); }, false, true},
        {"a card", [&](QMimeData &d) { Pasteboard(&d).setData(card, platform::VCardPasteboardType); }, true, true},
    };
    for (const Case &c : cases) {
        // Fresh data for every case, so that types left from the case before can't decide the
        // result.
        QMimeData data;
        c.fill(data);
        const Pasteboard pasteboard(&data);
        bool performed = false;
        vltest::inPass([&] { performed = LIDragAndDrop::libraryWindowPerformDrop(*document, pasteboard); });
        EXPECT_EQ(performed, c.accepted) << c.name;
        EXPECT_EQ(LIDragAndDrop::libraryWindowAcceptsDrag(pasteboard), c.entered) << c.name;
    }
    // Number and country both come from the dropped address. The list is searched rather than
    // compared whole, so lookups started by other cases don't matter.
    EXPECT_TRUE(lookups.started.contains(QStringLiteral("0201633612 de"))) << lookups.started.join(u',').toStdString();
    const auto borrowers = library->borrowers();
    // Exactly one borrower: Lee's card made one, and the stranger's, dropped before it, made none.
    ASSERT_EQ(borrowers.size(), 1u);
    EXPECT_EQ(borrowers.front()->uniqueID(), QStringLiteral("lee"));
}
