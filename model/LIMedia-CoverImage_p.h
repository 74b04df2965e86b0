#pragma once

// The cover store's shared art and per-item state, for the cover code and its tests.

#include "model/LIMedia.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>

#include <array>

// One loaded generated cover per scale (empty bytes: not loaded). The serial names the bytes
// for the decoded-picture cache: it changes whenever the bytes do.
struct LIMediaLoadedCovers {
    std::array<QByteArray, 3> data;
    std::array<quint64, 3> serial{};
    QString owner;  // the item's UUID string, naming its decoded pictures
    bool isLoaded(int scale) const { return !data[size_t(scale)].isEmpty(); }
    // The item is gone: so are its decoded pictures.
    ~LIMediaLoadedCovers();
};

// One row of the physical format table, completed from the pictures at set-up.
struct LICoverFormat {
    QString box;
    QString mask;
    double width = 0;   // inches; 0 until set-up computes it from the picture
    double height = 0;  // inches
    QRectF coverRect;   // in picture pixels, origin at the lower left
    int fileType = 4;   // 3 JPEG, 4 PNG
    QImage boxImage;
    QImage maskImage;
};

namespace LICoverImage {

constexpr int kPhysicalFormatCount = 17;
constexpr int kTypeGIF = 2;
constexpr int kTypeJPEG = 3;
constexpr int kTypePNG = 4;
constexpr int kTypeUnknown = 255;

// The table after set-up (coverImageInitialize() runs it when needed).
const LICoverFormat &format(int physicalFormat);
// The art names the cover code draws with, for the check that the program has them all.
QStringList artNames();
// The composed generated cover of a picture for a format and scale, encoded in the format's type.
QByteArray composeFancyCover(int physicalFormat, int scale, const QImage &plainCover);
// The same, not encoded (what composeFancyCover encodes).
QImage composeFancyCoverImage(int physicalFormat, int scale, const QImage &plainCover);
// The "noCover" picture composed into the format's box at a scale (made once, kept).
QByteArray placeholderCover(int physicalFormat, int scale);
// The serial of placeholder cover data (0: the bytes are not one of them).
quint64 placeholderSerial(const QByteArray &bytes);
// The 49 × 49 dashed placeholder (PNG data).
QByteArray dashedPlaceholder();
// Forgets the art and the placeholder covers, so that the next set-up reads the named pictures
// again (tests that substitute art).
void resetSharedArtForTesting();
// A fresh serial for loaded or composed bytes.
quint64 nextSerial();

}  // namespace LICoverImage
