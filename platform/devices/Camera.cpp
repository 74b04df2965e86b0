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

CameraSource::CameraSource(QObject *parent) : QObject(parent), m_sink(new QVideoSink(this))
{
    // Direct: the sink may be fed on a streaming thread, and only the newest frame is kept for the
    // main thread.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &CameraSource::takeFrame, Qt::DirectConnection);
}

CameraSource::~CameraSource() = default;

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

// How the luma of one source row is found.
struct LumaLayout {
    enum Kind { Plane8, Plane16, Packed, Rgb32, Converted } kind = Converted;
    int offset = 0;           // Packed: the first luma byte; Plane16: the high byte
    int step = 1;             // bytes from one luma sample to the next
    int r = 0, g = 0, b = 0;  // Rgb32: byte offsets of the components
};

LumaLayout layoutFor(QVideoFrameFormat::PixelFormat format)
{
    using F = QVideoFrameFormat;
    LumaLayout l;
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
        l.kind = LumaLayout::Plane8;
        break;
    case F::Format_Y16:
    case F::Format_P010:
    case F::Format_P016:
        // Little-endian 16-bit samples, the value in the high bits.
        l.kind = LumaLayout::Plane16;
        l.offset = 1;
        l.step = 2;
        break;
    case F::Format_YUYV:
        l = {LumaLayout::Packed, 0, 2};
        break;
    case F::Format_UYVY:
        l = {LumaLayout::Packed, 1, 2};
        break;
    case F::Format_AYUV:
    case F::Format_AYUV_Premultiplied:
        l = {LumaLayout::Packed, 1, 4};
        break;
    // The names give the byte order in memory.
    case F::Format_ARGB8888:
    case F::Format_ARGB8888_Premultiplied:
    case F::Format_XRGB8888:
        l = {LumaLayout::Rgb32, 0, 4, 1, 2, 3};
        break;
    case F::Format_BGRA8888:
    case F::Format_BGRA8888_Premultiplied:
    case F::Format_BGRX8888:
        l = {LumaLayout::Rgb32, 0, 4, 2, 1, 0};
        break;
    case F::Format_ABGR8888:
    case F::Format_XBGR8888:
        l = {LumaLayout::Rgb32, 0, 4, 3, 2, 1};
        break;
    case F::Format_RGBA8888:
    case F::Format_RGBX8888:
        l = {LumaLayout::Rgb32, 0, 4, 0, 1, 2};
        break;
    default:
        break;
    }
    return l;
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
        const uint8_t *s = row(y);
        switch (layout.kind) {
        case LumaLayout::Plane8:
            return s;
        case LumaLayout::Plane16:
        case LumaLayout::Packed:
            s += layout.offset;
            for (int x = 0; x < width; ++x)
                scratch[x] = s[qsizetype(x) * layout.step];
            return scratch;
        case LumaLayout::Rgb32:
            // ITU-R BT.601 weights in 1/256; grey stays grey.
            for (int x = 0; x < width; ++x, s += 4)
                scratch[x] = uint8_t((77u * s[layout.r] + 150u * s[layout.g] + 29u * s[layout.b] + 128u) >> 8);
            return scratch;
        case LumaLayout::Converted:
            break;
        }
        return s;
    }

    qsizetype rowBytesNeeded() const
    {
        switch (layout.kind) {
        case LumaLayout::Plane8:
            return width;
        case LumaLayout::Plane16:
            return qsizetype(width) * 2;
        case LumaLayout::Packed:
            // YUYV and UYVY carry two pixels in four bytes; an odd width still ends on a pair.
            return layout.step == 2 ? qsizetype((width + 1) / 2) * 4 : qsizetype(width) * layout.step;
        case LumaLayout::Rgb32:
            return qsizetype(width) * 4;
        case LumaLayout::Converted:
            break;
        }
        return width;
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
