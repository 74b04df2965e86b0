/*
 * Turns encoded picture bytes into an image or an error text, checking before it decodes. Both
 * entry points share one routine, which goes from cheap tests to costly ones: byte count, format,
 * declared size, end marker, and only then the pixels. The first failed test returns at once with
 * its error set, keeping whatever format and size were learned by then. Each call builds its own
 * buffer and reader.
 */
#include "platform/appkit/ImageDecoder.h"

#include <QBuffer>
#include <QImageReader>

namespace platform {

namespace {

// A picture whose data stops early decodes in some readers to a half-grey picture without an
// error; the container's end marker tells a complete file from a truncated one.
QString truncationError(const QByteArray &data, const QByteArray &format)
{
    if (format == "png") {
        // Below 8 covers both a missing marker (-1) and a match inside the eight-byte PNG
        // signature.
        if (data.lastIndexOf(QByteArrayLiteral("IEND")) < 8)
            return QStringLiteral("truncated PNG data (no end chunk)");
    } else if (format == "jpeg" || format == "jpg") {
        // Entropy-coded data never holds FF D9 (FF is stuffed), so the end marker must follow the
        // last start of scan.
        const qsizetype sos = data.lastIndexOf(QByteArrayLiteral("\xFF\xDA"));
        const qsizetype eoi = data.lastIndexOf(QByteArrayLiteral("\xFF\xD9"));
        // The end marker of a thumbnail embedded in the header segments comes before the picture's
        // own scan, so it does not pass for the end of the picture.
        if (sos < 0 || eoi < sos)
            return QStringLiteral("truncated JPEG data (no end of image)");
    } else if (format == "gif") {
        qsizetype end = data.size();
        // Zero padding after the trailer is tolerated; the test for end == 0 below keeps the index
        // from reaching -1.
        while (end > 0 && data.at(end - 1) == '\0')
            --end;
        if (end == 0 || data.at(end - 1) != ';')
            return QStringLiteral("truncated GIF data (no trailer)");
    }
    // Other formats have no marker test here and count as complete, which leaves errors in them to
    // the reader.
    return {};
}

DecodedImage run(const QByteArray &data, bool decodePixels)
{
    DecodedImage result;
    if (data.isEmpty()) {
        result.error = QStringLiteral("no data");
        return result;
    }
    if (data.size() > ImageLimits::kMaxEncodedBytes) {
        result.error = QStringLiteral("%1 bytes of picture data exceed the limit of %2")
                           .arg(data.size())
                           .arg(ImageLimits::kMaxEncodedBytes);
        return result;
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Pixels stay in their stored orientation. Applying a quarter turn from the metadata would
    // swap width and height, and the comparison with the declared size below would reject the
    // picture.
    reader.setAutoTransform(false);
    // Qt counts this limit in megabytes, hence the division. It is a static setting, so it applies
    // to other readers in the process as well.
    reader.setAllocationLimit(int(ImageLimits::kMaxPixelBytes / (1024 * 1024)));
    result.format = reader.format();
    if (result.format.isEmpty()) {
        result.error = QStringLiteral("not a picture in a known format");
        return result;
    }
    const QSize size = reader.size();
    result.declaredSize = size;
    if (!size.isValid() || size.isEmpty()) {
        result.error = QStringLiteral("the %1 data declares no valid size").arg(QString::fromLatin1(result.format));
        return result;
    }
    if (size.width() > ImageLimits::kMaxSide || size.height() > ImageLimits::kMaxSide) {
        result.error = QStringLiteral("declared size %1 × %2 exceeds %3 pixels a side")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(ImageLimits::kMaxSide);
        return result;
    }
    // Widened before multiplying, since 30000 × 30000 × 4 is 3.6 billion and overflows a 32-bit
    // int. Four bytes a pixel are assumed whatever the format, and the test runs before read()
    // allocates anything.
    if (std::int64_t(size.width()) * size.height() * 4 > ImageLimits::kMaxPixelBytes) {
        result.error = QStringLiteral("declared size %1 × %2 exceeds %3 bytes of pixels")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(ImageLimits::kMaxPixelBytes);
        return result;
    }
    const QString truncated = truncationError(data, result.format);
    if (!truncated.isEmpty()) {
        result.error = truncated;
        return result;
    }
    if (!decodePixels) {
        result.image = QImage(1, 1, QImage::Format_ARGB32);  // a marker: the header passed
        return result;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        result.error =
            QStringLiteral("undecodable %1 data: %2").arg(QString::fromLatin1(result.format), reader.errorString());
        return result;
    }
    // The limits were checked against the declared size, so a picture that decodes to another size
    // has not been held to them.
    if (image.size() != size) {
        result.error = QStringLiteral("decoded size %1 × %2 differs from the declared %3 × %4")
                           .arg(image.width())
                           .arg(image.height())
                           .arg(size.width())
                           .arg(size.height());
        return result;
    }
    result.image = std::move(image);
    return result;
}

}  // namespace

DecodedImage ImageDecoder::decode(const QByteArray &data)
{
    return run(data, true);
}

DecodedImage ImageDecoder::probe(const QByteArray &data)
{
    DecodedImage r = run(data, false);
    // Drops the one-pixel marker so that it cannot be taken for the picture; format, declared size
    // and error remain for the caller.
    r.image = QImage();
    return r;
}

}  // namespace platform
