/*
 * Checks how Pasteboard maps its types to the MIME data of a QMimeData and back, what it refuses
 * when reading, and how an object pointer travels in a drag. Most tests write through a
 * Pasteboard, or put raw bytes straight into a QMimeData, and read through a Pasteboard built on
 * const data, as a receiver would. Pointer data does not carry its object: it resolves only with a
 * drag source in this program, and while both the data it was written to and the object live. The
 * last test goes through the clipboard.
 */
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/Pasteboard_p.h"
#include "platform/foundation/PropertyList.h"

#include "support/LogCapture.h"

#include <QBuffer>
#include <QDrag>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QWidget>

#include <gtest/gtest.h>

using namespace platform;

namespace {
// Upper case without braces, because the written property list is compared with this very text.
const QString idA = QStringLiteral("0F2C3A4B-1D2E-4F50-8A9B-0C1D2E3F4A5B");
const QString idB = QStringLiteral("A0B1C2D3-E4F5-4061-9728-394A5B6C7D8E");
// Compared byte for byte after the round trip, so the CRLF line ends must survive as well.
const QByteArray vcard = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:1234\r\nFN:Ada Example\r\nEND:VCARD\r\n";
}  // namespace

TEST(Pasteboard, EveryTypeRoundTripsThroughItsMimeTypes)
{
    // One row for each type: write fills a pasteboard on which the type is already declared,
    // mimeTypes is the exact list of formats this must leave, in order, and check reads from a
    // copy.
    struct Case {
        QString type;
        std::function<void(Pasteboard &)> write;
        std::function<void(const Pasteboard &)> check;
        QStringList mimeTypes;  // what other programs see
    };
    // The check converts the picture it reads to this same format before comparing, so a different
    // pixel format out of the PNG decoder does not count as a difference. PNG is lossless, so the
    // pixels themselves must be equal.
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    const std::vector<Case> cases = {
        {StringPasteboardType,
         [](Pasteboard &p) { p.setString(QStringLiteral("Moby-Dick — “Call me”")); },
         [](const Pasteboard &p) {
             // The dash and the curly quotes lie outside ASCII, so they come back intact only if
             // writing and reading agree on the encoding.
             EXPECT_EQ(p.stringForType(StringPasteboardType), QStringLiteral("Moby-Dick — “Call me”"));
         },
         {"text/plain;charset=utf-8", "text/plain"}},
        {URLPasteboardType,
         [](Pasteboard &p) { p.setURLs({QUrl(QStringLiteral("https://www.shop-us.example/dp/B0001"))}); },
         [](const Pasteboard &p) {
             EXPECT_EQ(p.urls(), QList<QUrl>{QUrl(QStringLiteral("https://www.shop-us.example/dp/B0001"))});
             // URLs and file names share text/uri-list, so each reader must leave out the other's
             // entries: an https URL is no file name here, and in the next row a file is not
             // listed among the URLs.
             EXPECT_TRUE(p.filenames().isEmpty());
         },
         {"text/uri-list"}},
        {FilenamesPasteboardType,
         [](Pasteboard &p) { p.setFilenames({QStringLiteral("/tmp/a b/Library.txt")}); },
         [](const Pasteboard &p) {
             EXPECT_EQ(p.filenames(), QStringList{QStringLiteral("/tmp/a b/Library.txt")});
             EXPECT_TRUE(p.urls().isEmpty());
         },
         {"text/uri-list"}},
        {ImagePasteboardType,
         [&](Pasteboard &p) { p.setImage(picture); },
         [&](const Pasteboard &p) { EXPECT_EQ(p.image().convertToFormat(QImage::Format_RGB32), picture); },
         {"image/png"}},
        {RTFPasteboardType,
         [](Pasteboard &p) { p.setData("{\\rtf1 x}", RTFPasteboardType); },
         [](const Pasteboard &p) { EXPECT_EQ(p.dataForType(RTFPasteboardType), QByteArray("{\\rtf1 x}")); },
         {"text/rtf"}},
        {HTMLPasteboardType,
         [](Pasteboard &p) { p.setString(QStringLiteral("<b>x</b>"), HTMLPasteboardType); },
         [](const Pasteboard &p) { EXPECT_EQ(p.stringForType(HTMLPasteboardType), QStringLiteral("<b>x</b>")); },
         {"text/html"}},
        {VCardPasteboardType,
         [](Pasteboard &p) { p.setData(vcard, VCardPasteboardType); },
         [](const Pasteboard &p) { EXPECT_EQ(p.dataForType(VCardPasteboardType), vcard); },
         {"text/vcard", "text/x-vcard"}},
        {TabularTextPasteboardType,
         [](Pasteboard &p) { p.setString(QStringLiteral("a\tb\n"), TabularTextPasteboardType); },
         [](const Pasteboard &p) { EXPECT_EQ(p.stringForType(TabularTextPasteboardType), QStringLiteral("a\tb\n")); },
         {"text/tab-separated-values"}},
        {MediaIdentifierPasteboardType,
         [](Pasteboard &p) {
             p.setMediaIdentifiers({Uuid::fromString(idA), Uuid::fromString(idB)});
         },
         [](const Pasteboard &p) {
             EXPECT_EQ(p.mediaIdentifiers(), (std::vector<Uuid>{Uuid::fromString(idA), Uuid::fromString(idB)}));
             // The data is a property list of upper-case UUID strings, as peers expect.
             const Value plist = p.propertyListForType(MediaIdentifierPasteboardType);
             // A failure here leaves only this lambda; the loop below still goes on to the next
             // case.
             ASSERT_EQ(plist.count(), 2);
             EXPECT_EQ(plist.at(0).string(), idA);
         },
         {"application/x-vellowick-media-identifiers"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        QMimeData data;
        Pasteboard writer(&data);
        writer.declareTypes({c.type});
        c.write(writer);
        EXPECT_EQ(data.formats(), c.mimeTypes);
        // Read back from a copy holding only the MIME data, as another program would see it.
        QMimeData copy;
        for (const QString &f : data.formats())
            copy.setData(f, data.data(f));
        const Pasteboard reader(static_cast<const QMimeData *>(&copy));
        // Nothing was declared on the copy, so the type has to be worked out from the MIME names.
        // Two names for one type, such as "text/plain;charset=utf-8" and "text/plain", must still
        // give a single entry.
        EXPECT_EQ(reader.types(), QStringList{c.type});
        c.check(reader);
    }
}

TEST(Pasteboard, TypesKeepTheDeclaredOrderAndReadEitherMimeName)
{
    QMimeData data;
    Pasteboard pb(&data);
    pb.declareTypes({MediaIdentifierPasteboardType, StringPasteboardType, RTFPasteboardType});
    // Content is set in another order than declared, to show that types() follows the declaration
    // and not the writing.
    pb.setData("{\\rtf1}", RTFPasteboardType);
    pb.setString(QStringLiteral("links"));
    pb.setMediaIdentifiers({Uuid::fromString(idA)});
    EXPECT_EQ(pb.types(), (QStringList{MediaIdentifierPasteboardType, StringPasteboardType, RTFPasteboardType}));
    // The caller's order of preference decides, not the declared one: there is no vCard, and RTF
    // comes before the string in this list, so RTF wins although the string was declared earlier.
    EXPECT_EQ(pb.availableTypeFromArray({VCardPasteboardType, RTFPasteboardType, StringPasteboardType}),
              RTFPasteboardType);
    EXPECT_EQ(pb.availableTypeFromArray({VCardPasteboardType}), QString());

    // A vCard offered only under the older name is still a vCard.
    QMimeData old;
    old.setData(QStringLiteral("text/x-vcard"), vcard);
    EXPECT_EQ(Pasteboard(static_cast<const QMimeData *>(&old)).dataForType(VCardPasteboardType), vcard);
    // Declaring again forgets the previous content.
    pb.declareTypes({StringPasteboardType});
    // Nothing has been set since, so a declared type is listed even before it has content.
    EXPECT_EQ(pb.types(), QStringList{StringPasteboardType});
    EXPECT_TRUE(pb.mediaIdentifiers().empty());
}

TEST(Pasteboard, IdentifiersThatAreNotUuidsAreSkipped)
{
    QMimeData data;
    const ValueArray entries = {Value(idA), Value("../x"),        Value("{" + idB + "}"),
                                Value(42),  Value(idB.toLower()), Value("")};
    data.setData(QStringLiteral("application/x-vellowick-media-identifiers"), writeXmlPropertyList(Value(entries)));
    const Pasteboard pb(static_cast<const QMimeData *>(&data));
    // Six entries give two identifiers. A bad entry does not end the reading, since idB comes
    // after "../x", and idB appears once in the result although the list offers it twice, in
    // braces and in lower case.
    EXPECT_EQ(pb.mediaIdentifiers(), (std::vector<Uuid>{Uuid::fromString(idA), Uuid::fromString(idB)}));
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("../x")));

    // Not a property list, or not an array: no identifiers.
    for (const QByteArray &junk : {QByteArray("not a plist"), writeXmlPropertyList(Value(idA))}) {
        // pb was built before this change and must still see it, so the data is read at each call
        // rather than kept from construction.
        data.setData(QStringLiteral("application/x-vellowick-media-identifiers"), junk);
        EXPECT_TRUE(pb.mediaIdentifiers().empty());
    }
}

// A dropped list of URIs from outside: comments, blank lines, URIs without a scheme and file URIs
// that name no file are skipped.
TEST(Pasteboard, UriListsKeepOnlyWhatNamesAPlaceOrAFile)
{
    QMimeData data;
    data.setData(
        QStringLiteral("text/uri-list"),
        "# dropped\r\nfile:\r\nfile://\r\n\r\nno scheme\r\nfile:///tmp/a%20b\r\nhttps://shop.example/dp/1\r\n");
    const Pasteboard pb(static_cast<const QMimeData *>(&data));
    // The escape is decoded, so a%20b becomes "a b". Each place turns up in one list only: the
    // file here and the https address in urls().
    EXPECT_EQ(pb.filenames(), QStringList{QStringLiteral("/tmp/a b")});
    EXPECT_EQ(pb.urls(), QList<QUrl>{QUrl(QStringLiteral("https://shop.example/dp/1"))});
}

// A dropped picture is read as a cover is: a cut-off file gives no picture rather than a half-grey
// one, and a small file that declares a huge picture gives none without its pixels allocated.
TEST(Pasteboard, DroppedPicturesAreCheckedAsCoversAre)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(qRgb(200, 40, 10));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    QByteArray huge = png;
    // A PNG starts with an 8-byte signature, a 4-byte chunk length and the 4-byte name IHDR. Width
    // and height follow at offset 16, four big-endian bytes each, and 0x4000 is 16384.
    huge.replace(16, 8, QByteArray::fromHex("0000400000004000"));  // 16384 x 16384 in the header
    // Cutting 20 bytes removes the 12-byte IEND chunk and the last 8 bytes of the chunk before it,
    // so the header still announces the full 40 x 30 picture.
    const struct {
        const char *name;
        QByteArray bytes;
        bool readable;
    } cases[] = {{"whole", png, true}, {"cut short", png.left(png.size() - 20), false}, {"huge", huge, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        data.setData(QStringLiteral("image/png"), c.bytes);
        // A refused picture comes back as a null image, which is what callers have to test for.
        EXPECT_EQ(Pasteboard(static_cast<const QMimeData *>(&data)).image().isNull(), !c.readable);
    }
}

TEST(Pasteboard, OversizedDataIsRefusedWhole)
{
    struct Case {
        QString type;
        QString mime;
    };
    for (const Case &c : {Case{StringPasteboardType, "text/plain"}, Case{VCardPasteboardType, "text/vcard"},
                          Case{MediaIdentifierPasteboardType, "application/x-vellowick-media-identifiers"}}) {
        SCOPED_TRACE(c.type.toStdString());
        // The limit is asked for by type, so the test follows any change to it.
        const qsizetype max = maximumPasteboardDataSize(c.type);
        QMimeData data;
        const Pasteboard pb(static_cast<const QMimeData *>(&data));
        data.setData(c.mime, QByteArray(max, 'a'));
        // The limit is inclusive: max bytes are returned in full, while max + 1 gives nothing at
        // all rather than the first max bytes.
        EXPECT_EQ(pb.dataForType(c.type).size(), max);
        data.setData(c.mime, QByteArray(max + 1, 'a'));
        EXPECT_TRUE(pb.dataForType(c.type).isEmpty());
        EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("refused")));
    }
}

namespace {
// Derived from Object because a pasteboard takes and returns its pointers as
// std::shared_ptr<Object>.
struct Item : Object {
    QString title;
};

// Records what a drag would carry instead of running it.
class RecordingDrag : public DragHelper {
public:
    // Runs while drag() is still in progress, so it can look at the MIME data as a drop target
    // would. It may be left empty.
    std::function<void(QDrag &, const Request &)> onStart;

protected:
    // Overrides the step that would hand the drag to the window system, so the rest of drag() runs
    // as usual and no mouse is needed.
    Qt::DropAction startDrag(QDrag &drag, const Request &request) override
    {
        if (onStart)
            onStart(drag, request);
        return Qt::CopyAction;
    }
};
}  // namespace

TEST(Pasteboard, ThePointerTypeResolvesOnlyInThisProgramWithItsTokenWhileTheDragLasts)
{
    auto item = std::make_shared<Item>();
    QWidget source;
    RecordingDrag drag;
    std::shared_ptr<Object> resolved;
    std::shared_ptr<Object> fromOutside;
    QByteArray carried;
    drag.onStart = [&](QDrag &d, const DragHelper::Request &r) {
        const Pasteboard pb(static_cast<const QMimeData *>(d.mimeData()));
        EXPECT_EQ(pb.types(), QStringList{MediaPointerPasteboardType});
        // This keeps a strong reference to the item beyond the drag, so it has to be released as
        // well before the item can die at the end of the test.
        resolved = pb.pointerObject(&source);
        // A drop event from another program has no source object.
        fromOutside = pb.pointerObject(nullptr);
        carried = pb.dataForType(MediaPointerPasteboardType);
        // The hot spot is the middle of the dragged image: 40 x 20 gives (20, 10).
        EXPECT_EQ(r.hotSpot, QPoint(20, 10));
        EXPECT_EQ(d.hotSpot(), QPoint(20, 10));
    };
    // Made with new and not deleted here, because it is handed over to the drag and a QDrag owns
    // its MIME data.
    auto *data = new QMimeData;
    Pasteboard writer(data);
    writer.declareTypes({MediaPointerPasteboardType});
    ASSERT_TRUE(writer.setPointerObject(item));
    QPixmap image(40, 20);
    image.fill(Qt::black);
    // onStart has run by the time this returns, so the variables it fills can be checked from here
    // on.
    EXPECT_EQ(drag.drag(&source, data, image, Qt::CopyAction), Qt::CopyAction);
    EXPECT_EQ(resolved, item);
    EXPECT_EQ(fromOutside, nullptr);
    // The data holds the token and a serial, never the object's address.
    ASSERT_EQ(carried.size(), 24);
    // Looks for the address in its in-memory byte order; indexOf() gives -1 when the bytes do not
    // occur.
    const quintptr address = quintptr(item.get());
    EXPECT_EQ(carried.indexOf(QByteArray(reinterpret_cast<const char *>(&address), sizeof address)), -1);

    // The same bytes after the drag ended, with another token, or cut short: nothing.
    auto refusedWith = [&](const QByteArray &bytes) {
        // Each try uses a fresh QMimeData and a valid source widget, so the outcome depends only
        // on the bytes and on whether what they refer to is still alive.
        QMimeData later;
        later.setData(QStringLiteral("application/x-vellowick-media-pointer"), bytes);
        return Pasteboard(static_cast<const QMimeData *>(&later)).pointerObject(&source);
    };
    EXPECT_EQ(refusedWith(carried), nullptr);
    // Stays in scope to the end of the test, so its pointer data remains valid and the refusals
    // below must have another cause.
    QMimeData live;
    Pasteboard(&live).setPointerObject(item);
    QByteArray forged = live.data(QStringLiteral("application/x-vellowick-media-pointer"));
    // Not altered yet: an exact copy in another QMimeData resolves as long as live exists. Without
    // this check the refusals that follow would prove little.
    EXPECT_EQ(refusedWith(forged), item);
    // XOR with a non-zero value changes the byte whatever it was, so the token cannot match by
    // chance.
    forged[0] = char(forged[0] ^ 0x55);
    EXPECT_EQ(refusedWith(forged), nullptr);
    // The length must be exactly 24 bytes: 23 are refused here and 25 on the next line.
    EXPECT_EQ(refusedWith(live.data(QStringLiteral("application/x-vellowick-media-pointer")).left(23)), nullptr);
    EXPECT_EQ(refusedWith(live.data(QStringLiteral("application/x-vellowick-media-pointer")) + "x"), nullptr);
    // An object that is gone resolves to nothing even while its data lives.
    const QByteArray stillLive = live.data(QStringLiteral("application/x-vellowick-media-pointer"));
    // item and resolved are the two strong references held here, and both must go for the object
    // to be destroyed. Pasteboard therefore must not keep the object alive itself, or it would
    // still resolve.
    item.reset();
    resolved.reset();
    EXPECT_EQ(refusedWith(stillLive), nullptr);
}

TEST(Pasteboard, ADropEventResolvesThePointerOnlyWithASource)
{
    auto item = std::make_shared<Item>();
    QMimeData data;
    Pasteboard(&data).setPointerObject(item);
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Qt reports no source outside a running drag: as from another program.
    EXPECT_EQ(dragSource(&drop), nullptr);
    EXPECT_EQ(droppedPointerObject(&drop), nullptr);
    QWidget source;
    // Supplies the source that a hand-made drop event lacks; with it the same event now resolves.
    setDragSourceForSyntheticDrops(&source);
    EXPECT_EQ(droppedPointerObject(&drop), item);
    // Has to be undone before the test ends, since source is a local widget and the setting would
    // otherwise go on pointing at it.
    setDragSourceForSyntheticDrops(nullptr);
    EXPECT_EQ(droppedPointerObject(&drop), nullptr);
}

TEST(Pasteboard, TheGeneralPasteboardWritesTheClipboard)
{
    Pasteboard general = Pasteboard::general();
    // Both types are declared in one call, because a second declareTypes() would forget what the
    // first type held.
    general.declareTypes({MediaIdentifierPasteboardType, VCardPasteboardType});
    general.setMediaIdentifiers({Uuid::fromString(idB)});
    general.setData(vcard, VCardPasteboardType);
    // A second object must see what the first one wrote, so the content lies in the clipboard and
    // not in the Pasteboard object.
    const Pasteboard again = Pasteboard::general();
    EXPECT_EQ(again.types(), (QStringList{MediaIdentifierPasteboardType, VCardPasteboardType}));
    EXPECT_EQ(again.mediaIdentifiers(), std::vector<Uuid>{Uuid::fromString(idB)});
    EXPECT_EQ(again.dataForType(VCardPasteboardType), vcard);
}
