#pragma once

// The one way a picture from outside the program becomes pixels: covers, cover files, address-book
// pictures, imported posters. Damaged or hostile data (truncated, random bytes, a declared size
// beyond the limits, a decompression bomb) is refused before any pixel buffer is allocated, with
// the reason in the result.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

namespace platform {

struct ImageLimits {
    // Bytes of encoded data accepted.
    static constexpr qsizetype kMaxEncodedBytes = qsizetype(64) * 1024 * 1024;
    // Longest side in pixels.
    static constexpr int kMaxSide = 16384;
    // Bytes of the decoded picture (4 per pixel).
    static constexpr std::int64_t kMaxPixelBytes = std::int64_t(256) * 1024 * 1024;
};

struct DecodedImage {
    QImage image;        // null when refused
    QByteArray format;   // "png", "jpeg", ... as the reader named it
    QSize declaredSize;  // as the data declared it, when it got that far
    QString error;       // why it was refused; empty on success
    bool ok() const { return !image.isNull(); }
};

class ImageDecoder {
public:
    static DecodedImage decode(const QByteArray &data);
    // The declared size and format only, with the same checks (no pixels decoded): error is empty
    // when decode() would go on to read the pixels; image stays null.
    static DecodedImage probe(const QByteArray &data);
};

}  // namespace platform
