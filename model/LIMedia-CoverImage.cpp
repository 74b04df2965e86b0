// Cover files and generated covers of an item, and the cover store installed for every item.
//
// The plain cover is the picture as the user or the shop gave it; generated covers are that
// picture composed into a picture of the item's box at three scales, sized by the box's real-world
// size. Everything here runs on the main thread.

#include "model/LIMedia-CoverImage_p.h"

#include "model/LILibraryFile.h"
#include "model/LILibraryInterface.h"
#include "model/LIMediaServices.h"
#include "model/NSBezierPath-VQExtensions.h"
#include "model/NSFileManager-VQExtensions.h"
#include "platform/appkit/Drawing.h"
#include "platform/appkit/DrawingGeometry.h"
#include "platform/appkit/Images.h"
#include "platform/appkit/ImageDecoder.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSet>
#include <QTextLayout>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

using platform::Value;

namespace {

// Indexed by scale, small to large. These are the keys under which a change of a loaded cover is
// announced, so a new scale needs an entry here, in the loaded-cover slots and in the folder list.
const QString kScaleKeys[3] = {QStringLiteral("fancyCoverImageDataSmall"), QStringLiteral("fancyCoverImageDataMedium"),
                               QStringLiteral("fancyCoverImageDataLarge")};

// Guards the indexing of the key, slot and folder arrays. Callers that take a scale from outside
// test it here first and answer nothing for a scale outside 0 to 2.
bool validScale(int scale)
{
    return scale >= 0 && scale <= 2;
}

// The physical format table as written; set-up completes widths and cover rectangles.
std::array<LICoverFormat, LICoverImage::kPhysicalFormatCount> formatTableAsWritten()
{
    using namespace LICoverImage;
    // A width of 0 and an empty rectangle are marks for setUpArt to fill in from the box picture,
    // not real measures. A null mask becomes an empty name, which means the format has none.
    auto row = [](const char *box, const char *mask, double w, double h, QRectF rect, int type) {
        LICoverFormat f;
        f.box = QString::fromLatin1(box);
        f.mask = mask ? QString::fromLatin1(mask) : QString();
        f.width = w;
        f.height = h;
        f.coverRect = rect;
        f.fileType = type;
        return f;
    };
    // Width and height both 0 ask setUpArt for the full size of the box picture.
    const QRectF whole;
    // The position of a row is its physical format number, so rows must not be reordered or
    // inserted in the middle. Row 0 also serves for numbers out of range. Widths and heights are
    // in inches, rectangles in pixels of the box picture.
    return {{
        row("unknownbox", "unknownboxMask", 0, 9, whole, kTypePNG),
        row("hardback", nullptr, 0, 9.5, whole, kTypeJPEG),
        row("softBack", nullptr, 0, 8, whole, kTypeJPEG),
        row("softBack", nullptr, 0, 8.5, whole, kTypeJPEG),
        row("massMarket", nullptr, 0, 7, whole, kTypeJPEG),
        row("softBack", nullptr, 0, 10.32, whole, kTypeJPEG),
        row("CDCover", nullptr, 0, 5, QRectF(17, 3, 214, 202), kTypePNG),
        row("DVD", nullptr, 0, 7.5, QRectF(0, 12, 228, 317), kTypePNG),
        row("VHS", "VHSMask", 0, 7.5, whole, kTypePNG),
        row("Record", nullptr, 0, 11, whole, kTypeJPEG),
        row("CDCover", nullptr, 0, 5, QRectF(17, 3, 216, 204), kTypePNG),
        row("cassette", nullptr, 0, 2.75, QRectF(2, 2, 202, 126), kTypePNG),
        row("Record", nullptr, 0, 11, whole, kTypeJPEG),
        row("Record", nullptr, 7.5, 5, whole, kTypeJPEG),
        row("Record", nullptr, 5, 5, whole, kTypeJPEG),
        row("cassette", nullptr, 5, 7.5, whole, kTypeJPEG),
        row("DVD", nullptr, 4.12, 7, QRectF(0, 12, 228, 317), kTypePNG),
    }};
}

// setUpArt checks that each of these pictures exists, and artNames lists them. A badge that
// badgeName can answer belongs in this list too.
const QStringList kBadgeNames = {QStringLiteral("lookuperrorbadge"), QStringLiteral("loadingbadge"),
                                 QStringLiteral("forkbadge"), QStringLiteral("waitingbadge")};

// Filled once by setUpArt, which sets the ready flag last. The placeholders are the exception:
// they are added one by one, when a format and scale are first asked for.
struct SharedArt {
    bool ready = false;
    std::array<LICoverFormat, LICoverImage::kPhysicalFormatCount> formats;
    QImage noCover;
    QByteArray dashed;
    // Keyed by physical format and scale. The map must keep the very byte buffers it handed out,
    // because placeholderSerial recognises a placeholder by its buffer address.
    std::map<std::pair<int, int>, std::pair<QByteArray, quint64>> placeholders;  // with their serials

    static SharedArt &shared()
    {
        // Allocated once and not deleted, so the pictures stay usable while other static objects
        // are destroyed at exit.
        static auto *a = new SharedArt;
        return *a;
    }
};

// Type JPEG gives a JPEG at quality 100; whatever other type is passed gives a PNG, which keeps
// transparency.
QByteArray encode(const QImage &image, int type)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (type == LICoverImage::kTypeJPEG) {
        // JPEG has no alpha: flatten onto white, as a bitmap of the picture's own size would.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, image);
        p.end();
        QImageWriter w(&buffer, "jpeg");
        w.setQuality(100);
        w.write(flat);
    } else {
        QImageWriter w(&buffer, "png");
        w.write(image);
    }
    return out;
}

QByteArray makeDashedPlaceholder()
{
    // The square of 45 starts 2 pixels in, and the pen of width 2 reaches 1 pixel to either side
    // of the path. The strokes thus cover 1 to 48 of the 49 pixels and are not cut at the edge.
    QImage img(49, 49, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    appendBezierPathWithRoundedRect(path, QRectF(2, 2, 45, 45), 8);
    QPen pen(QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3), 2);
    pen.setCapStyle(Qt::RoundCap);
    // Qt counts dashes in pen widths: 4.6667 on and 3.5 off at width 2.
    pen.setDashPattern({4.6667 / 2, 3.5 / 2});
    pen.setDashOffset(0);
    p.setPen(pen);
    p.drawPath(path);
    p.end();
    return encode(img, LICoverImage::kTypePNG);
}

// Returns at once when the art is ready. The flag is set at the very end, after the table is
// completed and the dashed picture made, so a ready table has its widths and rectangles filled in.
void setUpArt()
{
    SharedArt &art = SharedArt::shared();
    if (art.ready)
        return;
    art.noCover = platform::Images::named(QStringLiteral("noCover"));
    VQ_ASSERT(!art.noCover.isNull(), "cover image cannot by empty");
    art.formats = formatTableAsWritten();
    for (LICoverFormat &f : art.formats) {
        f.boxImage = platform::Images::named(f.box);
        VQ_ASSERT(!f.boxImage.isNull(), "cover image cannot by empty");
        if (!f.mask.isEmpty()) {
            f.maskImage = platform::Images::named(f.mask);
            VQ_ASSERT(!f.maskImage.isNull(), "cover image cannot by empty");
        }
        const double pw = f.boxImage.width(), ph = f.boxImage.height();
        // The missing width follows from the proportions of the box picture. A 9.5 inch high
        // format with a picture of 300 × 400 pixels would get 9.5 × 300 / 400 = 7.125 inches.
        // Widths written in the table are kept.
        if (f.width < 0.1 && f.height > 0)
            f.width = f.height * pw / ph;
        if (f.coverRect.width() == 0 && f.coverRect.height() == 0)
            f.coverRect = QRectF(f.coverRect.x(), f.coverRect.y(), pw - f.coverRect.x(), ph - f.coverRect.y());
    }
    // The badges are looked up here only to find a missing one at set-up; drawing asks for them
    // again by name.
    for (const QString &b : kBadgeNames)
        VQ_ASSERT(!platform::Images::named(b).isNull(), "cover image cannot by empty");
    art.dashed = makeDashedPlaceholder();
    art.ready = true;
}

// The way to the shared art for code that needs it filled: the set-up runs on first use, so no
// caller depends on coverImageInitialize having run before.
SharedArt &art()
{
    setUpArt();
    return SharedArt::shared();
}

// A format the table does not know becomes 0. That format gets placeholders but no generated
// covers, since generateFancyCoverImage stops at 0.
int physicalFormatOf(const LIMedia &m)
{
    const int f = m.standardizedPhysicalFormat();
    return (f >= 0 && f < LICoverImage::kPhysicalFormatCount) ? f : 0;
}

// A file that cannot be opened gives empty bytes and leaves the error text alone, because a
// missing cover is an ordinary case. An oversized file also gives empty bytes but sets the error,
// so callers can log it. The error pointer must not be null.
QByteArray readWholeFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Tested before reading, so that an oversized file is not brought into memory first.
    if (f.size() > platform::ImageLimits::kMaxEncodedBytes) {
        *error = QStringLiteral("the file holds %1 bytes, more than a picture may have").arg(f.size());
        return {};
    }
    return f.readAll();
}

void logRefused(const LIMedia &m, const QString &what, const QString &reason)
{
    platform::log(QStringLiteral("Cover of item %@ refused (%@): %@"),
                  {Value(m.identifierString()), Value(what), Value(reason)});
}

// Writes atomically; false when the folders or the file cannot be made.
bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    if (!createDirectoriesForPath(QFileInfo(path).path()))
        return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // After a short write the temporary file is dropped, and a file that stood at the path before
    // stays as it was. The new content takes its place only at commit.
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

}  // namespace

// --- Shared art ------------------------------------------------------------------------------

namespace LICoverImage {

// Numbers outside the table answer row 0. The reference points into the shared table, whose
// missing widths and rectangles have been completed by then.
const LICoverFormat &format(int physicalFormat)
{
    const int f = (physicalFormat >= 0 && physicalFormat < kPhysicalFormatCount) ? physicalFormat : 0;
    return art().formats[size_t(f)];
}

// Works from the table as written, so it loads no picture and can be used before set-up. Names
// that several formats share, such as softBack, are listed once.
QStringList artNames()
{
    QStringList names{QStringLiteral("noCover")};
    for (const LICoverFormat &f : formatTableAsWritten()) {
        if (!names.contains(f.box))
            names << f.box;
        if (!f.mask.isEmpty() && !names.contains(f.mask))
            names << f.mask;
    }
    return names + kBadgeNames;
}

QImage composeFancyCoverImage(int physicalFormat, int scale, const QImage &plainCover)
{
    const LICoverFormat &f = format(physicalFormat);
    const double pw = f.boxImage.width(), ph = f.boxImage.height();
    // Result pixels for one pixel of the box picture. An item 11 inches high fills the scale's
    // maximum height and others are smaller in proportion: 9.5 inches at scale 2 gives 9.5 / 11 ×
    // 512 = 442.18, so the result is 442 pixels high.
    const double factor = f.height / 11.0 * LIMedia::maximumCoverHeightInPixelsAtScale(scale) / ph;
    const int w = int(std::rint(factor * pw)), h = int(std::rint(factor * ph));
    // An unknown scale ends here as well: its maximum height is 0, which makes the factor and both
    // sides 0.
    if (w <= 0 || h <= 0 || plainCover.isNull())
        return QImage();
    // The surface has the result's size (a fixed square would clip wide results).
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The table's rectangle is y-up from the lower left; rounded there, then turned into rows.
    const double cx = std::rint(f.coverRect.x() * factor), cy = std::rint(f.coverRect.y() * factor);
    const double cw = std::rint(f.coverRect.width() * factor), ch = std::rint(f.coverRect.height() * factor);
    // Turns the distance from the bottom into one from the top. With a factor of 1 and a height of
    // 210, a rectangle at y 3 that is 202 high begins in row 210 - 3 - 202 = 5.
    const QRectF cover(cx, h - cy - ch, cw, ch);
    if (!f.maskImage.isNull()) {
        // The mask goes onto the empty surface first. SourceIn then replaces it with the cover,
        // weighted by the mask's alpha, so the cover takes the shape of the mask. The two draws
        // cannot change places.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(cover, f.maskImage);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.drawImage(cover, plainCover);
    } else {
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(cover, plainCover);
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The box goes on last and over the full surface, so the cover shows through where the box
    // picture is transparent.
    p.drawImage(QRectF(0, 0, w, h), f.boxImage);
    p.end();
    return out;
}

// The format's table row decides between JPEG and PNG. A picture that could not be composed gives
// empty bytes, which callers take to mean that there is no cover.
QByteArray composeFancyCover(int physicalFormat, int scale, const QImage &plainCover)
{
    const QImage image = composeFancyCoverImage(physicalFormat, scale, plainCover);
    return image.isNull() ? QByteArray() : encode(image, format(physicalFormat).fileType);
}

// Composed from the noCover picture on the first request and kept afterwards. The answer shares
// its buffer with the map entry; a caller that changes or deep-copies the bytes gets a buffer
// placeholderSerial no longer recognises.
QByteArray placeholderCover(int physicalFormat, int scale)
{
    SharedArt &a = art();
    const auto key = std::make_pair(physicalFormat, scale);
    auto it = a.placeholders.find(key);
    if (it != a.placeholders.end())
        return it->second.first;
    QByteArray data = composeFancyCover(physicalFormat, scale, a.noCover);
    a.placeholders[key] = {data, nextSerial()};
    return data;
}

// Compares buffer addresses, not contents, and answers 0 for bytes that are not a kept
// placeholder. It reads the map without set-up, since an empty map gives the right answer too.
quint64 placeholderSerial(const QByteArray &bytes)
{
    for (const auto &entry : SharedArt::shared().placeholders)
        if (entry.second.first.constData() == bytes.constData())
            return entry.second.second;
    return 0;
}

QByteArray dashedPlaceholder()
{
    return art().dashed;
}

// Clears the ready flag along with the pictures, so the next use sets everything up again. The
// serial counter is separate and runs on, so new placeholders do not match pictures cached for the
// old ones.
void resetSharedArtForTesting()
{
    SharedArt::shared() = SharedArt();
}

// The first serial is 1. That leaves 0 free to mean that the data has no identity, which
// pictureForDrawing and placeholderSerial rely on.
quint64 nextSerial()
{
    static std::atomic<quint64> serial{0};
    return ++serial;
}

}  // namespace LICoverImage

// --- The store installed for every item ------------------------------------------------------

namespace {

// A thin layer between the store interface and the item: it holds no state of its own, and the
// work is done by LIMedia and LIMediaCoverSteps. One object can therefore serve all items.
class LIMediaCoverStore final : public LICoverStore {
public:
    Value plainCoverImageData(const LIMedia &media) override;
    void setPlainCoverImageData(LIMedia &media, const Value &data) override;
    Value fancyCoverImageData(const LIMedia &media, int size) override;
    void regenerateFancyCovers(LIMedia &media) override { media.regenerateFancyCoverImages(); }
    void redrawPlaceholderCover(LIMedia &media) override { media.forceUIRedrawOfFancyCoverImage(); }
    Value realWorldSizeInInches(const LIMedia &media) override
    {
        // Width comes first, then height.
        const QSizeF s = media.realWorldSize();
        return Value(platform::ValueArray{Value(s.width()), Value(s.height())});
    }
};

LIMediaCoverStore &coverStore()
{
    static auto *s = new LIMediaCoverStore;
    return *s;
}

}  // namespace

// The item's private cover steps; they live here, beside the public ones they serve.
struct LIMediaCoverSteps {
    static QImage plainCoverImage(LIMedia &m);
    static void newPlainCoverImageIsBlank(LIMedia &m);
    static void generateFancyCoverImage(LIMedia &m, int scale, const QImage &plain);
    static void setLoaded(LIMedia &m, int scale, QByteArray bytes);
    static void storePlainCover(LIMedia &m, const Value &data);
    static Value readPlainCover(const LIMedia &m);
    static bool remakeDamagedCover(LIMedia &m, const QByteArray &bytes, const QString &reason);
};

// Loads and checks the art before the store is installed. A second call does no harm: the art is
// ready already, and the same store object is handed over again.
void LIMedia::coverImageInitialize()
{
    setUpArt();
    LIMediaServices::setCoverStore(&coverStore());
}

// The pixel height of an item 11 inches high at each scale. The 0 for other scales makes composing
// give an empty picture instead of failing.
double LIMedia::maximumCoverHeightInPixelsAtScale(int scale)
{
    switch (scale) {
    case 0:
        return 96;
    case 1:
        return 304;
    case 2:
        return 512;
    default:
        return 0;
    }
}

// The same 11 inches stand as a plain number in the scaling of composeFancyCoverImage,
// fancyCoverSizeAtScale and scaledImageContentSize, so they must change together.
QSizeF LIMedia::maximumRealWorldSize()
{
    return QSizeF(11, 11);
}

// Goes by the leading bytes alone and says nothing about whether the rest decodes. Data of 5 bytes
// or fewer is unknown.
int LIMedia::imageFileTypeForData(const QByteArray &data)
{
    using namespace LICoverImage;
    if (data.size() <= 5)
        return kTypeUnknown;
    if (data.startsWith(QByteArrayLiteral("\x89PNG")))
        return kTypePNG;
    // The fourth byte counts too: a JPEG that starts with another marker after FF D8 FF is
    // answered as unknown. storePlainCover then encodes such a picture anew, and pictureForDrawing
    // refuses such data.
    if (data.startsWith(QByteArrayLiteral("\xFF\xD8\xFF\xE0")))
        return kTypeJPEG;
    if (data.startsWith("GIF"))
        return kTypeGIF;
    return kTypeUnknown;
}

// Made on first use. Code that merely wants to know whether something is loaded, such as
// fancyCoverImageDataAtScale, tests the pointer first and so does not create it.
LIMediaLoadedCovers &LIMedia::loadedCovers() const
{
    if (!m_loadedCovers)
        m_loadedCovers = std::make_shared<LIMediaLoadedCovers>();
    return *m_loadedCovers;
}

// An empty answer means that the item has no place on disk: no library of its own or through its
// parents, no valid identifier, or no image folder. Callers treat an empty path as a file that is
// not there.
static QString imagePathWithSubdirectoryNamed(const LIMedia &m, const QString &subfolder, const QString &suffix)
{
    LILibraryInterface *library = m.libraryOrParentsLibrary();
    // Names come only from a parsed UUID, re-formatted: nothing else reaches the file system.
    if (!library || !m.identifier().isValid())
        return {};
    const QString images = library->imageDirectory();
    if (images.isEmpty())
        return {};
    return QDir(QDir(images).filePath(subfolder)).filePath(m.identifier().toString() + suffix);
}

QString LIMedia::plainCoverImagePath() const
{
    return imagePathWithSubdirectoryNamed(*this, LILibraryFile::plainCoversFolderName(), QStringLiteral(".jpg"));
}

QString LIMedia::fancyCoverImagePathAtScale(int scale) const
{
    if (!validScale(scale))
        return {};
    // The order of the folder names must be that of the scales. The files carry no suffix, because
    // the format decides between JPEG and PNG; readers tell the type from the content.
    static const QStringList folders = LILibraryFile::generatedCoverFolderNames();
    return imagePathWithSubdirectoryNamed(*this, folders.at(scale), QString());
}

QSizeF LIMedia::realWorldSize() const
{
    const LICoverFormat &f = LICoverImage::format(physicalFormatOf(*this));
    return QSizeF(f.width, f.height);
}

// Computed from inches, not from a made cover. Format 13, 7.5 × 5 inches, gives 65 × 44 at scale
// 0. For formats whose width is written in the table, the composed picture may have another width,
// since that one follows the box picture.
QSizeF LIMedia::fancyCoverSizeAtScale(int scale) const
{
    const double k = maximumCoverHeightInPixelsAtScale(scale) / 11.0;
    const QSizeF s = realWorldSize();
    return QSizeF(std::rint(k * s.width()), std::rint(k * s.height()));
}

QSizeF LIMedia::scaledImageContentSizeForCoverImageMaximumHeightInPixels(double height) const
{
    return scaledImageContentSize(realWorldSize(), height);
}

QSizeF LIMedia::scaledImageContentSize(const QSizeF &inches, double height)
{
    // Heights are held between 2 and 1024 before scaling. A height of 110 gives 10 pixels to the
    // inch, so an item of 5 × 7.5 inches becomes 50 × 75.
    const double k = std::clamp(height, 2.0, 1024.0) / 11.0;
    return QSizeF(std::rint(k * inches.width()), std::rint(k * inches.height()));
}

// --- Reading and storing the plain cover -----------------------------------------------------

Value LIMediaCoverSteps::readPlainCover(const LIMedia &m)
{
    // The flag remembers an earlier failure, so an item without a picture does not reach for the
    // disk on each request. storePlainCover clears it when a new picture is stored.
    if (m.imageDoesNotExist() || !m.identifier().isValid())
        return {};
    auto &item = const_cast<LIMedia &>(m);
    const QString path = m.plainCoverImagePath();
    QString error;
    const QByteArray bytes = path.isEmpty() ? QByteArray() : readWholeFile(path, &error);
    if (!error.isEmpty())
        logRefused(m, QStringLiteral("plain cover file"), error);
    // A missing, empty or oversized file and an empty path all end here, and the item is marked as
    // having no picture.
    if (bytes.isEmpty()) {
        item.setImageDoesNotExist(true);
        return {};
    }
    return Value(bytes);
}

Value LIMediaCoverStore::plainCoverImageData(const LIMedia &media)
{
    return LIMediaCoverSteps::readPlainCover(media);
}

void LIMediaCoverStore::setPlainCoverImageData(LIMedia &media, const Value &data)
{
    LIMediaCoverSteps::storePlainCover(media, data);
}

// Nil removes the picture and its generated covers. New data is decoded and measured before the
// file is touched, so refused data leaves the old cover, its files and the flag as they were.
void LIMediaCoverSteps::storePlainCover(LIMedia &m, const Value &data)
{
    if (data.isNilOrNull()) {
        for (const QString &path : {m.plainCoverImagePath(), m.fancyCoverImagePathAtScale(0),
                                    m.fancyCoverImagePathAtScale(1), m.fancyCoverImagePathAtScale(2)})
            if (!path.isEmpty())
                QFile::remove(path);
        // Comes after the files are gone: it sets the flag, empties the loaded slots and tells
        // their observers.
        newPlainCoverImageIsBlank(m);
        return;
    }
    const QString path = m.plainCoverImagePath();
    if (path.isEmpty())
        return;
    QByteArray bytes = data.data();
    const platform::DecodedImage decoded = platform::ImageDecoder::decode(bytes);
    if (!decoded.ok()) {
        logRefused(m, QStringLiteral("new plain cover"), decoded.error);
        return;
    }
    if (decoded.image.width() < 2 || decoded.image.height() < 2) {
        logRefused(
            m, QStringLiteral("new plain cover"),
            QStringLiteral("%1 × %2 pixels is too small").arg(decoded.image.width()).arg(decoded.image.height()));
        return;
    }
    // The file is named .jpg, so other kinds of picture are converted. Data recognised as JPEG is
    // stored byte for byte and loses no quality.
    if (LIMedia::imageFileTypeForData(bytes) != LICoverImage::kTypeJPEG)
        bytes = encode(decoded.image, LICoverImage::kTypeJPEG);
    if (!writeFileAtomically(path, bytes)) {
        platform::log(QStringLiteral("Cover of item %@ not stored: cannot write %@"),
                      {Value(m.identifierString()), Value(path)});
        return;
    }
    // Cleared only once the file is written. While the flag is set, readPlainCover and
    // forceLoadFancyCoverImageDataAtScale return without looking at the disk.
    m.setImageDoesNotExist(false);
    for (int scale = 0; scale < 3; ++scale)
        generateFancyCoverImage(m, scale, decoded.image);
}

// A null picture also means that the item has just been marked as having none. A damaged file is
// therefore logged and decoded once, not on each request, until a new cover clears the flag; the
// file itself stays on disk.
QImage LIMediaCoverSteps::plainCoverImage(LIMedia &m)
{
    const Value data = readPlainCover(m);
    if (data.isNil()) {
        newPlainCoverImageIsBlank(m);
        return QImage();
    }
    const platform::DecodedImage decoded = platform::ImageDecoder::decode(data.data());
    if (!decoded.ok() || decoded.image.width() < 2 || decoded.image.height() < 2) {
        logRefused(m, QStringLiteral("plain cover file"),
                   decoded.ok() ? QStringLiteral("the picture is too small") : decoded.error);
        newPlainCoverImageIsBlank(m);
        return QImage();
    }
    return decoded.image;
}

// Slots that hold nothing are passed over, so observers hear only of covers that really went away.
void LIMediaCoverSteps::newPlainCoverImageIsBlank(LIMedia &m)
{
    m.setImageDoesNotExist(true);
    for (int scale = 0; scale < 3; ++scale) {
        if (!m.loadedCovers().isLoaded(scale))
            continue;
        m.willChangeValueForKey(kScaleKeys[scale]);
        setLoaded(m, scale, QByteArray());
        m.didChangeValueForKey(kScaleKeys[scale]);
    }
}

// Does not announce the change: callers that alter a cover do that around the call, while loading
// an unchanged file needs no announcement.
void LIMediaCoverSteps::setLoaded(LIMedia &m, int scale, QByteArray bytes)
{
    LIMediaLoadedCovers &c = m.loadedCovers();
    // The decoded picture must leave the cache before owner and serial are overwritten, because
    // its key is built from the old values and could not be formed afterwards.
    if (c.isLoaded(scale))
        platform::DecodedImageCache::covers().remove({c.owner, scale, c.serial[size_t(scale)]});
    c.owner = m.identifierString();
    c.data[size_t(scale)] = std::move(bytes);
    c.serial[size_t(scale)] = LICoverImage::nextSerial();
}

// The serials that name the decoded pictures go away with this object, so the pictures are taken
// out of the shared cache here.
LIMediaLoadedCovers::~LIMediaLoadedCovers()
{
    for (int scale = 0; scale < 3; ++scale)
        if (isLoaded(scale))
            platform::DecodedImageCache::covers().remove({owner, scale, serial[size_t(scale)]});
}

// --- Generated covers ------------------------------------------------------------------------

void LIMediaCoverSteps::generateFancyCoverImage(LIMedia &m, int scale, const QImage &plain)
{
    if (plain.isNull() || !validScale(scale))
        return;
    // An item whose library() is null gets the small cover alone.
    if (scale != 0 && !m.library())
        return;
    const int physical = physicalFormatOf(m);
    if (physical == 0)
        return;
    m.willChangeValueForKey(kScaleKeys[scale]);
    const QByteArray composed = LICoverImage::composeFancyCover(physical, scale, plain);
    // The new bytes are in the slot before the file is written and before observers are told, so
    // an observer that reads back at once finds the new cover.
    setLoaded(m, scale, composed);
    const QString path = m.fancyCoverImagePathAtScale(scale);
    // Written atomically: a cut-off file would otherwise stand as the cover for good. A failed
    // write keeps the cover in memory; it is made again when the file is found missing.
    if (!composed.isEmpty() && !path.isEmpty() && !writeFileAtomically(path, composed))
        platform::log(QStringLiteral("Generated cover of item %@ not written to %@"),
                      {Value(m.identifierString()), Value(path)});
    m.didChangeValueForKey(kScaleKeys[scale]);
}

// Does nothing when the slot is filled or the item is known to have no picture. Otherwise it tries
// the generated file, then composes the cover anew. Afterwards the slot may still be empty, for
// example for format 0, so callers must test it.
void LIMedia::forceLoadFancyCoverImageDataAtScale(int scale)
{
    if (!validScale(scale) || m_imageDoesNotExist || loadedCovers().isLoaded(scale))
        return;
    const QString path = fancyCoverImagePathAtScale(scale);
    QString error;
    QByteArray bytes = path.isEmpty() ? QByteArray() : readWholeFile(path, &error);
    if (!bytes.isEmpty()) {
        // Generated covers are only ever JPEG or PNG; anything else in the file is damage.
        const int type = imageFileTypeForData(bytes);
        // A passed probe is no proof that the picture decodes. drawFancyCoverImageAtScale finds
        // that out later and calls remakeDamagedCover.
        const platform::DecodedImage probe = platform::ImageDecoder::probe(bytes);
        if (probe.error.isEmpty() && (type == LICoverImage::kTypeJPEG || type == LICoverImage::kTypePNG)) {
            LIMediaCoverSteps::setLoaded(*this, scale, std::move(bytes));
            return;
        }
        error = probe.error.isEmpty() ? QStringLiteral("not a JPEG or PNG picture") : probe.error;
    }
    if (!error.isEmpty())
        logRefused(*this, QStringLiteral("generated cover file"), error + QStringLiteral("; made again"));
    // No usable file: make it from the plain picture.
    const QImage plain = LIMediaCoverSteps::plainCoverImage(*this);
    // A null plain picture makes this a no-op; plainCoverImage has marked the item as having no
    // picture by then.
    LIMediaCoverSteps::generateFancyCoverImage(*this, scale, plain);
}

// Finds the slot by the address of its buffer, so the caller must pass the bytes it got from the
// item, not a deep copy. False means the bytes belong to no slot, as with placeholders, and that
// trying again is pointless.
bool LIMediaCoverSteps::remakeDamagedCover(LIMedia &m, const QByteArray &bytes, const QString &reason)
{
    LIMediaLoadedCovers &c = m.loadedCovers();
    for (int scale = 0; scale < 3; ++scale) {
        if (!c.isLoaded(scale) || c.data[size_t(scale)].constData() != bytes.constData())
            continue;
        logRefused(m, QStringLiteral("generated cover file"), reason + QStringLiteral("; made again"));
        m.willChangeValueForKey(kScaleKeys[scale]);
        setLoaded(m, scale, QByteArray());
        // Removed before the cover is made anew. If that fails or cannot be written, the damaged
        // file would otherwise be loaded again next time.
        QFile::remove(m.fancyCoverImagePathAtScale(scale));
        m.didChangeValueForKey(kScaleKeys[scale]);
        generateFancyCoverImage(m, scale, plainCoverImage(m));
        return true;
    }
    return false;
}

// The plain picture is read and decoded once for the three scales.
void LIMedia::regenerateFancyCoverImages()
{
    const QImage plain = LIMediaCoverSteps::plainCoverImage(*this);
    for (int scale = 0; scale < 3; ++scale)
        LIMediaCoverSteps::generateFancyCoverImage(*this, scale, plain);
}

void LIMedia::forceUIRedrawOfFancyCoverImage()
{
    // Nothing changes between the two calls; observers of the small cover are simply made to read
    // it again.
    willChangeValueForKey(kScaleKeys[0]);
    didChangeValueForKey(kScaleKeys[0]);
}

// Reads without loading. Nil means that nothing is loaded though a picture may exist, which is
// different from an item known to have none: that one gets its format's placeholder.
Value LIMedia::fancyCoverImageDataAtScale(int scale) const
{
    if (!validScale(scale))
        return {};
    if (m_loadedCovers && m_loadedCovers->isLoaded(scale))
        return Value(m_loadedCovers->data[size_t(scale)]);
    if (m_imageDoesNotExist)
        return Value(LICoverImage::placeholderCover(physicalFormatOf(*this), scale));
    return {};
}

// Loads the cover if needed. When the slot is still empty, the answer is the dashed picture, not
// the format's placeholder that drawing uses.
Value LIMediaCoverStore::fancyCoverImageData(const LIMedia &media, int size)
{
    if (!validScale(size))
        return {};
    auto &m = const_cast<LIMedia &>(media);
    m.forceLoadFancyCoverImageDataAtScale(size);
    if (m.loadedCovers().isLoaded(size))
        return Value(m.loadedCovers().data[size_t(size)]);
    return Value(LICoverImage::dashedPlaceholder());
}

// The exact flag turns false in a single case: scale 1 is asked for, is not loaded, and the bytes
// of scale 2 or 0 stand in. Placeholders count as exact, since nothing better will come.
Value LIMedia::closestFancyCoverImageDataToScale(int scale, bool *isExactMatch)
{
    bool exact = true;
    Value answer;
    if (validScale(scale)) {
        // Scale 1 is not loaded or composed here. A loaded large cover or the small one takes its
        // place, and the caller learns of it through the flag.
        if (scale != 1)
            forceLoadFancyCoverImageDataAtScale(scale);
        answer = fancyCoverImageDataAtScale(scale);
        if (answer.isNil()) {
            exact = false;
            if (scale == 1) {
                if (loadedCovers().isLoaded(2)) {
                    answer = Value(loadedCovers().data[2]);
                } else {
                    forceLoadFancyCoverImageDataAtScale(0);
                    // Tested after the load, because looking for the small cover may just have
                    // shown that the item has no picture. The placeholder at scale 1 is then the
                    // proper answer.
                    if (m_imageDoesNotExist) {
                        answer = fancyCoverImageDataAtScale(1);
                        exact = true;
                    } else if (loadedCovers().isLoaded(0)) {
                        answer = Value(loadedCovers().data[0]);
                    }
                }
            }
        }
        if (answer.isNil()) {
            // An item with a picture but no generated covers (format 0, or covers that could not
            // be made): its format's placeholder stands in, the best there will be.
            answer = Value(LICoverImage::placeholderCover(physicalFormatOf(*this), scale));
            exact = true;
        }
    }
    if (isExactMatch)
        *isExactMatch = exact;
    return answer;
}

// --- Drawing ---------------------------------------------------------------------------------

namespace {

// The physical format number is added to this base, so covers of one format share a key for their
// shadow and different formats have different keys.
constexpr quint64 kSilhouetteKeyBase = 0x5c0fe0000ull;

// The decoded picture of cover data, through the shared cache: covers are decoded once while
// they stay loaded, and drawing into a PDF embeds each picture once.
QImage pictureForDrawing(LIMedia &m, int scale, const QByteArray &bytes, QString *error)
{
    // Drawn as JPEG or PNG by the data's type; anything else draws nothing.
    const int type = LIMedia::imageFileTypeForData(bytes);
    if (type != LICoverImage::kTypeJPEG && type != LICoverImage::kTypePNG) {
        *error = QStringLiteral("not a JPEG or PNG picture");
        return QImage();
    }
    platform::DecodedImageCache::Key key;
    const LIMediaLoadedCovers &loaded = m.loadedCovers();
    for (int s = 0; s < 3; ++s) {
        // Compared by buffer address, which is cheap. The key carries the serial of the slot, the
        // same key by which setLoaded and the destructor remove the picture from the cache.
        if (loaded.isLoaded(s) && loaded.data[size_t(s)].constData() == bytes.constData()) {
            key = {loaded.owner, s, loaded.serial[size_t(s)]};
            break;
        }
    }
    if (key.dataIdentity == 0) {
        const quint64 serial = LICoverImage::placeholderSerial(bytes);
        if (serial)
            key = {QStringLiteral("placeholder"), scale, serial};
    }
    platform::DecodedImageCache &cache = platform::DecodedImageCache::covers();
    QImage picture = cache.find(key);
    if (!picture.isNull())
        return picture;
    const platform::DecodedImage decoded = platform::ImageDecoder::decode(bytes);
    if (!decoded.ok()) {
        *error = decoded.error;
        return QImage();
    }
    // Converted once before caching, so repeated draws get the picture in premultiplied form.
    picture = decoded.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Bytes that belong to neither a slot nor a placeholder have no serial, so their picture is
    // not cached; nothing could name it for removal later.
    if (key.dataIdentity != 0)
        cache.insert(key, picture);
    return picture;
}

// Lines laid out as a borderless text cell lays them out: centred, wrapped at words (and inside
// a word longer than the line), each line at most maxLineHeight high. Answers the height used.
double layOutCentred(QTextLayout &layout, double width, double maxLineHeight)
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const double natural = line.height();
        const double h = std::min(natural, maxLineHeight);
        // A line cut to the maximum loses the space above its glyphs, not below its baseline.
        line.setPosition(QPointF(0, y - (natural - h)));
        y += h;
    }
    layout.endLayout();
    return y;
}

void drawTitlePlaceholder(QPainter &p, const QString &title, const QRectF &area, double s)
{
    const double F = 44 * s;
    // Written as a negated comparison so that a size that is not a number is refused along with 0.
    if (!(F > 0))
        return;
    const QRectF inset = platform::insetRect(area, F / 2, F / 2);
    if (!(inset.width() > 0))
        return;
    QTextLayout layout(title, platform::helveticaFont(F, true, p.device()), p.device());
    const double U = layOutCentred(layout, inset.width(), F);
    p.save();
    p.setPen(Qt::black);
    if (inset.height() > U) {
        // Places the title half a line above the middle, but not above the top of the inset. With
        // a height of 200, text of 88 and F of 44, the shift is (200 - 88 - 44) / 2 = 34, where
        // exact centring would give 56.
        const double shift = std::max(0.0, (inset.height() - U - F) / 2);
        layout.draw(&p, QPointF(inset.x(), inset.y() + shift));
    } else if (U > inset.height()) {
        // Squeezed vertically to fit exactly rather than cut off.
        p.translate(inset.x(), inset.y());
        // Only the height shrinks; the lines keep the width they were laid out for. The
        // translation comes first, so that the scaling starts at the corner of the inset.
        p.scale(1, inset.height() / U);
        layout.draw(&p, QPointF(0, 0));
    } else {
        layout.draw(&p, inset.topLeft());
    }
    p.restore();
}

void drawCodePlaceholder(QPainter &p, const QString &code, const QRectF &area)
{
    // Type size and margins follow the height of the area: at 240 pixels the type is 20 high and
    // the insets are 24 and about 21.8.
    const double size = area.height() / 12;
    if (!(size > 0))
        return;
    const QRectF inset = platform::insetRect(area, area.height() / 10, area.height() / 11);
    p.save();
    p.setFont(platform::helveticaFont(size, false, p.device()));
    p.setPen(QColor::fromRgbF(0, 0, 1));
    p.drawText(inset, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, code);
    p.restore();
}

QString badgeName(const LIMedia &m)
{
    // Loading is state 21, or 20 while a deep lookup runs; 20 has taken the fork badge already.
    if (m.state() == 20)
        return QStringLiteral("forkbadge");
    if (m.state() == 21)
        return QStringLiteral("loadingbadge");
    if (m.state() == 30)
        return QStringLiteral("lookuperrorbadge");
    if (m.state() == -1)
        return QStringLiteral("waitingbadge");
    return {};
}

QDate localDay(double secondsSince2001)
{
    // Rounds down, so that fractions before 2001 also go to the earlier second: -0.5 becomes -1,
    // where plain truncation would give 0 and could land on the next day.
    constexpr qint64 k2001 = 978307200;
    return QDateTime::fromSecsSinceEpoch(k2001 + qint64(std::floor(secondsSince2001))).date();
}

// The loan ribbon across the top right corner of the w × h frame (y down).
void drawLoanRibbon(QPainter &p, double w, double h, bool late)
{
    const QColor colour = late ? QColor::fromRgbF(1, 0, 0) : QColor::fromRgbF(1, 0.823f, 0);
    const QColor dark = platform::shadowColor(colour, late ? 0.1 : 0.2);
    const QColor light = platform::highlightColor(colour, late ? 0.3 : 0.4);
    // Where the band's two edges cross the frame, measured from the corner along the top and the
    // right side. For h = 100 these are 14.5 and 31.5.
    const double a = 0.145 * h, b = 0.315 * h;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const QPointF band[4] = {{w - a, 0}, {w - b, 0}, {w, b}, {w, a}};
    p.drawPolygon(band, 4);
    // One-pixel lines where the band meets the frame: dark on the outermost pixel of the top and
    // right sides, light one pixel further in.
    p.fillRect(QRectF(w - b, 0, b - a, 1), dark);
    p.fillRect(QRectF(w - 1, a, 1, b - a), dark);
    p.fillRect(QRectF(w - b + 1, 1, b - a, 1), light);
    p.fillRect(QRectF(w - 2, a - 1, 1, b - a), light);

    const QString text = platform::localizedString(late ? QStringLiteral("Late!") : QStringLiteral("Out"));
    const QFont font = platform::helveticaFont(0.45 * (b - a), true, p.device());
    const QFontMetricsF metrics(font, p.device());
    // The middle of the band. Its centre line runs from (w - (a + b) / 2, 0) to (w, (a + b) / 2),
    // and half of that is (a + b) / 4 from both sides, 11.5 for h = 100. Moving there before the
    // rotation lets the text be centred on the origin.
    p.translate(w - (a + b) / 4, (a + b) / 4);
    p.rotate(45);  // clockwise on the screen: the text runs down to the right along the band
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QPointF(-metrics.horizontalAdvance(text) / 2, (metrics.ascent() - metrics.descent()) / 2), text);
    p.restore();
}

}  // namespace

void LIMedia::drawFancyCoverImageAtScale(QPainter *painter, int scale, const platform::Shadow *shadow,
                                         const QRectF &rect, bool isFlipped, bool *isExactMatch, bool printing)
{
    if (!painter || !painter->isActive())
        return;
    // Answers the exact flag as well, so the caller has it even when nothing can be drawn below.
    QByteArray bytes = closestFancyCoverImageDataToScale(scale, isExactMatch).data();
    QString error;
    QImage picture = pictureForDrawing(*this, scale, bytes, &error);
    // A generated cover whose file looked whole but does not decode is made again from the plain
    // cover, once.
    if (picture.isNull() && LIMediaCoverSteps::remakeDamagedCover(*this, bytes, error)) {
        // Asked for again because the slot now holds new bytes, or the item turned out to have no
        // picture and a placeholder takes over.
        bytes = closestFancyCoverImageDataToScale(scale, isExactMatch).data();
        error.clear();
        picture = pictureForDrawing(*this, scale, bytes, &error);
    }
    const QRectF r = platform::rintRect(rect);
    // The negated comparisons refuse sides that are zero, negative or not a number, before they
    // reach the scaling.
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !(r.width() > 0) || !(r.height() > 0) ||
        !std::isfinite(r.width()) || !std::isfinite(r.height()))
        return;
    if (picture.isNull()) {
        // Logged once per data, not on every redraw.
        static QSet<size_t> reported;
        const size_t identity = qHash(bytes);
        if (!error.isEmpty() && !reported.contains(identity)) {
            reported.insert(identity);
            logRefused(*this, QStringLiteral("cover to draw"), error);
        }
        return;
    }

    const double w = r.width(), h = r.height();
    QPainter &p = *painter;
    p.save();
    // Everything below draws in a frame with its origin at the rectangle's top left corner as the
    // viewer sees it and y growing downwards, whichever way the view's coordinates run.
    if (isFlipped) {
        p.translate(r.x(), r.y());
    } else {
        // For a view with y upwards the origin goes to the upper edge, r.y() + h, and the axis is
        // turned over. Both branches need the enclosing save and restore.
        p.translate(r.x(), r.y() + h);
        p.scale(1, -1);
    }
    const QRectF frame(0, 0, w, h);
    const int physical = physicalFormatOf(*this);
    if (shadow)
        platform::drawShadowForImage(p, frame, picture, *shadow, kSilhouetteKeyBase + quint64(physical));
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(frame, picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);

    const LICoverFormat &f = LICoverImage::format(physical);
    const double pw = f.boxImage.width(), ph = f.boxImage.height();
    // The smaller ratio keeps the box picture's measures inside the frame when the rectangle has
    // other proportions.
    const double s = std::min(w / pw, h / ph);
    // The format's cover rectangle is y-up from the lower left of the picture.
    const QRectF area(s * f.coverRect.x(), h - s * f.coverRect.y() - s * f.coverRect.height(), s * f.coverRect.width(),
                      s * f.coverRect.height());

    if (m_imageDoesNotExist) {
        const QString title = valueForKey(QStringLiteral("title")).toString();
        if (!title.isEmpty()) {
            drawTitlePlaceholder(p, title, area, s);
        } else {
            // The first code that is not empty is drawn, in this order, and the others are left
            // out.
            for (const char *key : {"asin", "upc", "numericIdentifier"}) {
                const QString code = valueForKey(QString::fromLatin1(key)).toString();
                if (!code.isEmpty()) {
                    drawCodePlaceholder(p, code, area);
                    break;
                }
            }
        }
    }

    if (!printing) {
        const QString badge = badgeName(*this);
        if (!badge.isEmpty()) {
            // Four fifths of the shorter side, centred: an area of 100 × 150 gets a badge of 80 ×
            // 80, set in by 10 and 35.
            const double m = std::min(0.8 * area.width(), 0.8 * area.height());
            const QRectF square(std::rint(area.x() + (area.width() - m) / 2),
                                std::rint(area.y() + (area.height() - m) / 2), std::rint(m), std::rint(m));
            platform::drawImagePlusDarker(p, square, platform::Images::named(badge));
        }
    }

    const Value due = valueForKey(QStringLiteral("loanDueDate"));
    if (due.isDate()) {
        // Compares calendar days, not times: an item due today is not late until the local day has
        // changed.
        const bool late = localDay(due.dateValue()) < localDay(platform::RunLoop::main().now());
        drawLoanRibbon(p, w, h, late);
    }
    p.restore();
}

void LIMedia::drawFancyCoverImageAtScale(QPainter *painter, int scale, const platform::Shadow *shadow, double alpha,
                                         const QRectF &rect, bool isFlipped, bool *isExactMatch, bool printing)
{
    if (!painter || !painter->isActive())
        return;
    // One layer, composited once at the opacity: overlapping parts (the ribbon over the picture)
    // do not darken each other as they would at per-element opacity.
    const QTransform world = painter->worldTransform();
    const QRectF r = platform::rintRect(rect);
    // Room around the cover for antialiasing and the shadow, which would be cut at the layer's
    // edge. A blur of 4 and an offset of (0, -2) give 2 + 6 + 1 + 0 + 2 = 11.
    double margin = 2;
    if (shadow)
        margin += std::ceil(1.5 * shadow->blurRadius) + 1 + std::abs(shadow->offset.x()) + std::abs(shadow->offset.y());
    const QRectF device = world.mapRect(r).adjusted(-margin, -margin, margin, margin);
    // An opacity of 0 or less also ends here, before the cover is looked up, so isExactMatch is
    // left unset.
    if (!std::isfinite(device.x()) || !std::isfinite(device.y()) || !std::isfinite(device.width()) ||
        !std::isfinite(device.height()) || !(alpha > 0))
        return;
    // A layer larger than any picture the program decodes is not made: such a cover is drawn
    // at the opacity directly.
    constexpr double kFar = 1e7;
    if (device.width() > platform::ImageLimits::kMaxSide || device.height() > platform::ImageLimits::kMaxSide ||
        std::fabs(device.x()) > kFar || std::fabs(device.y()) > kFar) {
        painter->save();
        painter->setOpacity(alpha);
        drawFancyCoverImageAtScale(painter, scale, shadow, rect, isFlipped, isExactMatch, printing);
        painter->restore();
        return;
    }
    const QRect bounds = device.toAlignedRect();
    QImage layer(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // This painter lives in its own block, because it must have finished with the layer before
        // the layer is drawn.
        QPainter lp(&layer);
        lp.setRenderHints(painter->renderHints());
        // The caller's transform followed by a shift, so that the device pixel at the top left of
        // the bounds becomes pixel (0, 0) of the layer.
        lp.setWorldTransform(world * QTransform::fromTranslate(-bounds.x(), -bounds.y()));
        drawFancyCoverImageAtScale(&lp, scale, shadow, rect, isFlipped, isExactMatch, printing);
    }
    painter->save();
    // The layer is already in device pixels. With the transform still in place it would be scaled
    // and moved a second time.
    painter->setWorldTransform(QTransform());
    painter->setOpacity(painter->opacity() * alpha);
    painter->drawImage(bounds.topLeft(), layer);
    painter->restore();
}
