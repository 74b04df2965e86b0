#pragma once

// Damaged and hostile picture data for the tests of everything that decodes pictures from
// outside: truncated files, noise, headers that declare giant sizes over a few bytes of data.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <cstdint>
#include <vector>
#include <zlib.h>

namespace vltest {

inline QByteArray encodedPicture(const QImage &image, const char *format, int quality = -1)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QImageWriter w(&b, format);
    if (quality >= 0)
        w.setQuality(quality);
    w.write(image);
    return out;
}

// A small picture with some structure (so that truncation cuts real image data).
inline QImage samplePicture(int w = 40, int h = 60)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 37) & 255, (y * 11) & 255, ((x ^ y) * 5) & 255));
    return img;
}

inline QByteArray pngChunk(const char *type, const QByteArray &body)
{
    QByteArray chunk;
    char len[4];
    qToBigEndian<quint32>(quint32(body.size()), len);
    chunk.append(len, 4);
    QByteArray typed = QByteArray(type, 4) + body;
    chunk.append(typed);
    char crc[4];
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))),
                          crc);
    chunk.append(crc, 4);
    return chunk;
}

// A well-formed PNG that declares w × h pixels of RGBA over a few bytes of compressed rows:
// what a decompression bomb looks like before its stream is read.
inline QByteArray pngDeclaring(quint32 w, quint32 h)
{
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(w, ihdr.data());
    qToBigEndian<quint32>(h, ihdr.data() + 4);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 6;  // RGBA
    QByteArray zeros(4096, '\0');
    std::vector<Bytef> packed(compressBound(uLong(zeros.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, reinterpret_cast<const Bytef *>(zeros.constData()), uLong(zeros.size()));
    return QByteArrayLiteral("\x89PNG\r\n\x1a\n") + pngChunk("IHDR", ihdr) +
        pngChunk("IDAT", QByteArray(reinterpret_cast<const char *>(packed.data()), int(packedSize))) +
        pngChunk("IEND", QByteArray());
}

// A baseline JPEG header declaring w × h, followed by a scrap of scan data.
inline QByteArray jpegDeclaring(quint16 w, quint16 h)
{
    QByteArray real = encodedPicture(samplePicture(16, 16), "jpeg", 90);
    // Patch the frame header (SOF0: FF C0, length, precision, height, width).
    const qsizetype sof = real.indexOf(QByteArrayLiteral("\xFF\xC0"));
    if (sof >= 0) {
        qToBigEndian<quint16>(h, real.data() + sof + 5);
        qToBigEndian<quint16>(w, real.data() + sof + 7);
    }
    return real;
}

// A 1 × 1 GIF (Qt reads GIF but does not write it).
inline QByteArray tinyGif()
{
    static const unsigned char bytes[] = {'G',  'I', 'F', '8', '9',  'a',  1, 0, 1, 0,    0x80, 0, 0,    0xff, 0xff,
                                          0xff, 0,   0,   0,   0x21, 0xf9, 4, 1, 0, 0,    0,    0, 0x2c, 0,    0,
                                          0,    0,   1,   0,   1,    0,    0, 2, 2, 0x44, 1,    0, 0x3b};
    return QByteArray(reinterpret_cast<const char *>(bytes), int(sizeof bytes));
}

// A GIF whose logical screen and image declare w × h.
inline QByteArray gifDeclaring(quint16 w, quint16 h)
{
    QByteArray real = tinyGif();
    qToLittleEndian<quint16>(w, real.data() + 6);
    qToLittleEndian<quint16>(h, real.data() + 8);
    const qsizetype desc = real.indexOf('\x2C', 13);
    qToLittleEndian<quint16>(w, real.data() + desc + 5);
    qToLittleEndian<quint16>(h, real.data() + desc + 7);
    return real;
}

// A little-endian TIFF whose tags declare w × h of 8-bit RGB over a few bytes of strip.
inline QByteArray tiffDeclaring(quint32 w, quint32 h)
{
    QByteArray t = QByteArrayLiteral("II*\0");
    t.append("\x08\0\0\0", 4);
    struct Tag {
        quint16 tag, type;
        quint32 count, value;
    };
    const std::vector<Tag> tags = {
        {256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8},
        {259, 3, 1, 1}, {262, 3, 1, 1}, {273, 4, 1, 8 + 2 + 9 * 12 + 4},
        {277, 3, 1, 1}, {278, 4, 1, h}, {279, 4, 1, 16},
    };
    char buf[4];
    qToLittleEndian<quint16>(quint16(tags.size()), buf);
    t.append(buf, 2);
    for (const Tag &tag : tags) {
        qToLittleEndian<quint16>(tag.tag, buf);
        t.append(buf, 2);
        qToLittleEndian<quint16>(tag.type, buf);
        t.append(buf, 2);
        qToLittleEndian<quint32>(tag.count, buf);
        t.append(buf, 4);
        qToLittleEndian<quint32>(tag.value, buf);
        t.append(buf, 4);
    }
    t.append(QByteArray(4, '\0'));
    t.append(QByteArray(16, '\x7f'));
    return t;
}

inline QByteArray noise(int size, quint32 seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = char(seed >> 24);
    }
    return out;
}

struct HostileCase {
    const char *name;
    QByteArray data;
};

// Every kind of bad picture data the decoders must refuse.
inline std::vector<HostileCase> hostilePictures()
{
    const QByteArray png = encodedPicture(samplePicture(), "png");
    const QByteArray jpeg = encodedPicture(samplePicture(), "jpeg", 90);
    const QByteArray gif = tinyGif();
    const QByteArray tiff = encodedPicture(samplePicture(), "tiff");
    std::vector<HostileCase> cases = {
        {"empty", QByteArray()},
        {"five bytes", QByteArrayLiteral("\x89PNG\r")},
        {"random bytes", noise(5000, 7)},
        {"random bytes behind a PNG signature", QByteArrayLiteral("\x89PNG\r\n\x1a\n") + noise(3000, 9)},
        {"truncated PNG", png.left(png.size() / 2)},
        {"truncated JPEG", jpeg.left(jpeg.size() / 2)},
        {"100000 x 100000 PNG header", pngDeclaring(100000, 100000)},
        {"PNG bomb within the side limit", pngDeclaring(16000, 16000)},
        {"JPEG declaring 60000 x 60000", jpegDeclaring(60000, 60000)},
        {"JPEG bomb within the side limit", jpegDeclaring(12000, 12000)},
        {"GIF declaring 65535 x 65535", gifDeclaring(65535, 65535)},
        {"TIFF declaring 100000 x 100000", tiffDeclaring(100000, 100000)},
        {"TIFF bomb within the side limit", tiffDeclaring(15000, 15000)},
        {"TIFF with its strip cut short", tiffDeclaring(40, 60)},
    };
    cases.push_back({"truncated GIF", gif.left(gif.size() / 2)});
    cases.push_back({"truncated TIFF", tiff.left(tiff.size() / 2)});
    return cases;
}

}  // namespace vltest
