#include "platform/devices/Camera.h"

#include <QCoreApplication>
#include <QImage>
#include <QMutexLocker>
#include <QThread>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform {

CameraSource::CameraSource(QObject *parent) : QObject(parent) {}

CameraSource::~CameraSource() = default;

QVideoSink *CameraSource::videoSink()
{
    if (!m_sink) {
        m_sink = new QVideoSink(this);
        // Direct: the sink may be fed on a streaming thread, and only the newest frame is kept
        // for the main thread.
        connect(m_sink, &QVideoSink::videoFrameChanged, this, &CameraSource::takeFrame, Qt::DirectConnection);
    }
    return m_sink;
}

void CameraSource::takeFrame(const QVideoFrame &frame)
{
    const bool onMain =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    QMutexLocker locker(&m_pendingLock);
    if (onMain && !m_deliveryPosted) {
        locker.unlock();
        emit frameArrived(frame);
        return;
    }
    m_pending = frame;
    if (m_deliveryPosted)
        return;
    m_deliveryPosted = true;
    locker.unlock();
    QMetaObject::invokeMethod(this, &CameraSource::deliverPending, Qt::QueuedConnection);
}

void CameraSource::deliverPending()
{
    QVideoFrame frame;
    {
        QMutexLocker locker(&m_pendingLock);
        frame = m_pending;
        m_pending = QVideoFrame();
        m_deliveryPosted = false;
    }
    if (frame.isValid())
        emit frameArrived(frame);
}

QSize captureSizeFor(const QSize &frameSize)
{
    if (frameSize.width() > 640 || frameSize.height() > 480)
        return QSize(640, 480);
    return frameSize;
}

namespace {

// Row converters, one per layout, so each loop has constant strides and offsets.
using RowConverter = void (*)(const uint8_t *source, uint8_t *out, int width);

template <int Step, int Offset>
void pickBytes(const uint8_t *s, uint8_t *out, int width)
{
    for (int x = 0; x < width; ++x)
        out[x] = s[x * Step + Offset];
}

// ITU-R BT.601 weights in 1/256; grey stays grey.
template <int R, int G, int B>
void rgbLuma(const uint8_t *s, uint8_t *out, int width)
{
    for (int x = 0; x < width; ++x, s += 4)
        out[x] = uint8_t((77u * s[R] + 150u * s[G] + 29u * s[B] + 128u) >> 8);
}

// How the luma of one source row is found.
struct LumaLayout {
    enum Kind { Plane8, Picked, Converted } kind = Converted;
    RowConverter convert = nullptr;
    int bytesPerPixel = 1;  // Picked: bytes a row needs per pixel
    bool pairs = false;     // two pixels share four bytes (YUYV, UYVY)
};

LumaLayout layoutFor(QVideoFrameFormat::PixelFormat format)
{
    using F = QVideoFrameFormat;
    auto picked = [](RowConverter convert, int bytesPerPixel, bool pairs = false) {
        return LumaLayout{LumaLayout::Picked, convert, bytesPerPixel, pairs};
    };
    switch (format) {
    case F::Format_Y8:
    case F::Format_NV12:
    case F::Format_NV21:
    case F::Format_YUV420P:
    case F::Format_YUV422P:
    case F::Format_YV12:
    case F::Format_IMC1:
    case F::Format_IMC2:
    case F::Format_IMC3:
    case F::Format_IMC4:
        return LumaLayout{LumaLayout::Plane8};
    // Little-endian 16-bit samples, the value in the high bits: the high byte.
    case F::Format_Y16:
    case F::Format_P010:
    case F::Format_P016:
        return picked(pickBytes<2, 1>, 2);
    case F::Format_YUYV:
        return picked(pickBytes<2, 0>, 2, true);
    case F::Format_UYVY:
        return picked(pickBytes<2, 1>, 2, true);
    case F::Format_AYUV:
    case F::Format_AYUV_Premultiplied:
        return picked(pickBytes<4, 1>, 4);
    // The names give the byte order in memory.
    case F::Format_ARGB8888:
    case F::Format_ARGB8888_Premultiplied:
    case F::Format_XRGB8888:
        return picked(rgbLuma<1, 2, 3>, 4);
    case F::Format_BGRA8888:
    case F::Format_BGRA8888_Premultiplied:
    case F::Format_BGRX8888:
        return picked(rgbLuma<2, 1, 0>, 4);
    case F::Format_ABGR8888:
    case F::Format_XBGR8888:
        return picked(rgbLuma<3, 2, 1>, 4);
    case F::Format_RGBA8888:
    case F::Format_RGBX8888:
        return picked(rgbLuma<0, 1, 2>, 4);
    default:
        return LumaLayout{};
    }
}

// One readable source picture: rows of luma samples laid out as the layout says.
struct SourceRows {
    const uint8_t *base = nullptr;
    qsizetype bytesPerLine = 0;
    int width = 0;
    int height = 0;
    bool bottomUp = false;
    LumaLayout layout;

    const uint8_t *row(int y) const { return base + qsizetype(bottomUp ? height - 1 - y : y) * bytesPerLine; }

    // The luma of row y; points into the frame when the row is grey already, else into scratch.
    const uint8_t *luma(int y, uint8_t *scratch) const
    {
        if (layout.kind == LumaLayout::Plane8)
            return row(y);
        layout.convert(row(y), scratch, width);
        return scratch;
    }

    qsizetype rowBytesNeeded() const
    {
        if (layout.kind != LumaLayout::Picked)
            return width;
        // YUYV and UYVY carry two pixels in four bytes; an odd width still ends on a pair.
        return layout.pairs ? qsizetype((width + 1) / 2) * 4 : qsizetype(width) * layout.bytesPerPixel;
    }
};

// For each destination index along one axis, the source indexes it covers and their shares.
struct AxisMap {
    std::vector<int> start;   // per destination index: first entry in taps
    std::vector<int> source;  // per tap
    std::vector<float> weight;

    AxisMap(int from, int to)
    {
        const double scale = double(from) / double(to);
        start.reserve(size_t(to) + 1);
        for (int i = 0; i < to; ++i) {
            start.push_back(int(source.size()));
            const double lo = i * scale;
            const double hi = (i + 1) * scale;
            const int first = std::clamp(int(std::floor(lo)), 0, from - 1);
            const int last = std::clamp(int(std::ceil(hi)) - 1, first, from - 1);
            for (int j = first; j <= last; ++j) {
                const double cover = std::min(hi, double(j + 1)) - std::max(lo, double(j));
                if (cover <= 0 && last > first)
                    continue;
                source.push_back(j);
                weight.push_back(float(std::max(cover, 0.0) / scale));
            }
            // Rounding can leave a range with no share at all; the nearest sample stands in.
            if (int(source.size()) == start.back()) {
                source.push_back(first);
                weight.push_back(1.0f);
            }
        }
        start.push_back(int(source.size()));
    }
};

void copyRows(const SourceRows &src, uint8_t *dst, uint32_t dstRowBytes, const QSize &dstSize)
{
    std::vector<uint8_t> scratch(size_t(src.width));
    if (dstSize.width() == src.width && dstSize.height() == src.height) {
        for (int y = 0; y < src.height; ++y) {
            uint8_t *out = dst + size_t(y) * dstRowBytes;
            if (src.layout.kind == LumaLayout::Plane8)
                std::memcpy(out, src.row(y), size_t(src.width));
            else
                src.luma(y, out);
        }
        return;
    }
    if (src.width == 2 * dstSize.width() && src.height == 2 * dstSize.height()) {
        // Halving, the common large camera size: 2 x 2 blocks, rounded as the general case.
        std::vector<uint8_t> second(size_t(src.width));
        for (int y = 0; y < dstSize.height(); ++y) {
            const uint8_t *a = src.luma(2 * y, scratch.data());
            const uint8_t *b = src.luma(2 * y + 1, second.data());
            uint8_t *out = dst + size_t(y) * dstRowBytes;
            for (int x = 0; x < dstSize.width(); ++x)
                out[x] = uint8_t((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
        }
        return;
    }
    const AxisMap xs(src.width, dstSize.width());
    const AxisMap ys(src.height, dstSize.height());
    std::vector<float> acc(size_t(dstSize.width()));
    for (int y = 0; y < dstSize.height(); ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int t = ys.start[size_t(y)]; t < ys.start[size_t(y) + 1]; ++t) {
            const uint8_t *row = src.luma(ys.source[size_t(t)], scratch.data());
            const float wy = ys.weight[size_t(t)];
            for (int x = 0; x < dstSize.width(); ++x) {
                float sum = 0;
                for (int u = xs.start[size_t(x)]; u < xs.start[size_t(x) + 1]; ++u)
                    sum += xs.weight[size_t(u)] * row[xs.source[size_t(u)]];
                acc[size_t(x)] += wy * sum;
            }
        }
        uint8_t *out = dst + size_t(y) * dstRowBytes;
        for (int x = 0; x < dstSize.width(); ++x)
            out[x] = uint8_t(std::clamp(std::lround(acc[size_t(x)]), 0L, 255L));
    }
}

}  // namespace

bool frameLuma(const QVideoFrame &frame, uint8_t *dst, uint32_t dstRowBytes, const QSize &dstSize)
{
    if (!dst || dstSize.isEmpty() || dstRowBytes < uint32_t(dstSize.width()) || !frame.isValid())
        return false;
    const QSize size = frame.size();
    if (size.isEmpty())
        return false;
    SourceRows src;
    src.width = size.width();
    src.height = size.height();
    src.layout = layoutFor(frame.pixelFormat());
    src.bottomUp = frame.surfaceFormat().scanLineDirection() == QVideoFrameFormat::BottomToTop;

    if (src.layout.kind == LumaLayout::Converted) {
        const QImage grey = frame.toImage().convertToFormat(QImage::Format_Grayscale8);
        if (grey.isNull() || grey.size() != size)
            return false;
        src.layout.kind = LumaLayout::Plane8;
        src.base = grey.constBits();
        src.bytesPerLine = grey.bytesPerLine();
        src.bottomUp = false;
        copyRows(src, dst, dstRowBytes, dstSize);
        return true;
    }

    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly))
        return false;
    src.base = mapped.bits(0);
    src.bytesPerLine = mapped.bytesPerLine(0);
    const qsizetype need = src.rowBytesNeeded();
    // A buffer shorter than its stated geometry is not read past its end.
    const bool readable = src.base && src.bytesPerLine >= need &&
        qsizetype(mapped.mappedBytes(0)) >= src.bytesPerLine * (src.height - 1) + need;
    if (readable)
        copyRows(src, dst, dstRowBytes, dstSize);
    mapped.unmap();
    return readable;
}

}  // namespace platform
