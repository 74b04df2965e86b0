#pragma once

// A camera that tests drive, and frames to show it. The fake pushes frames through the same
// QVideoSink as the program's camera; it can fail to start, report errors, stall, or deliver at
// any rate on the run loop's clock (the test clock in tests). Frames are built from grey
// pictures (rendered codes or loaded images) in any of the camera pixel formats.
//
// Header-only: only the camera tests link Qt Multimedia.

#include "platform/devices/Camera.h"
#include "platform/foundation/RunLoop.h"

#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace vltest {

// A grey picture, rows of width bytes.
struct GreyPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

template <class Value>
GreyPicture greyPicture(int width, int height, Value value)
{
    GreyPicture p{width, height, std::vector<uint8_t>(size_t(width) * size_t(height))};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(value(x, y));
    return p;
}

// A recorded frame: any picture, made grey.
inline GreyPicture greyPictureOf(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    GreyPicture p{grey.width(), grey.height(), std::vector<uint8_t>(size_t(grey.width()) * size_t(grey.height()))};
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(p.pixels.data() + size_t(y) * size_t(p.width), grey.constScanLine(y), size_t(p.width));
    return p;
}

// Byte offsets of R, G and B in the 32-bit RGB formats (the names give the memory order).
inline bool rgbOffsets(QVideoFrameFormat::PixelFormat f, int &r, int &g, int &b, int &a)
{
    using F = QVideoFrameFormat;
    switch (f) {
    case F::Format_ARGB8888:
    case F::Format_XRGB8888:
        a = 0, r = 1, g = 2, b = 3;
        return true;
    case F::Format_BGRA8888:
    case F::Format_BGRX8888:
        b = 0, g = 1, r = 2, a = 3;
        return true;
    case F::Format_ABGR8888:
    case F::Format_XBGR8888:
        a = 0, b = 1, g = 2, r = 3;
        return true;
    case F::Format_RGBA8888:
    case F::Format_RGBX8888:
        r = 0, g = 1, b = 2, a = 3;
        return true;
    default:
        return false;
    }
}

// The picture as a frame in the given format: luma as the picture's values, chroma neutral; RGB
// formats with r = g = b.
inline QVideoFrame frameFromPicture(const GreyPicture &p, QVideoFrameFormat::PixelFormat f)
{
    using F = QVideoFrameFormat;
    QVideoFrame frame(QVideoFrameFormat(QSize(p.width, p.height), f));
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    const int bpl = frame.bytesPerLine(0);
    uint8_t *y0 = frame.bits(0);
    int r = 0, g = 0, b = 0, a = 0;
    for (int y = 0; y < p.height; ++y) {
        uint8_t *row = y0 + size_t(y) * size_t(bpl);
        for (int x = 0; x < p.width; ++x) {
            const uint8_t v = p.at(x, y);
            switch (f) {
            case F::Format_Y8:
            case F::Format_NV12:
            case F::Format_NV21:
            case F::Format_YUV420P:
                row[x] = v;
                break;
            case F::Format_YUYV:
                row[2 * x] = v;
                row[2 * x + 1] = 128;
                break;
            case F::Format_UYVY:
                row[2 * x] = 128;
                row[2 * x + 1] = v;
                break;
            default:
                if (rgbOffsets(f, r, g, b, a)) {
                    row[4 * x + r] = v;
                    row[4 * x + g] = v;
                    row[4 * x + b] = v;
                    row[4 * x + a] = 255;
                }
                break;
            }
        }
    }
    // Neutral chroma for the planar formats.
    for (int plane = 1; plane < frame.planeCount(); ++plane) {
        const int rows =
            f == F::Format_NV12 || f == F::Format_NV21 || f == F::Format_YUV420P ? (p.height + 1) / 2 : p.height;
        std::memset(frame.bits(plane), 128, size_t(frame.bytesPerLine(plane)) * size_t(rows));
    }
    frame.unmap();
    return frame;
}

class FakeCameraSource : public platform::CameraSource {
public:
    QList<platform::CameraDevice> deviceList{{QByteArrayLiteral("fake0"), QStringLiteral("Fake Camera")}};
    // The next failStarts starts answer startError.
    int failStarts = 0;
    int startError = -1;
    QSize promisedSize{640, 480};
    double promisedMinimumRate = 30.0;
    int starts = 0;
    int failedStarts = 0;
    int stops = 0;

    // The sink is made here, on the main thread, so frames may be fed from any thread.
    FakeCameraSource() { videoSink(); }
    ~FakeCameraSource() override { m_timer.stop(); }

    QList<platform::CameraDevice> devices() const override { return deviceList; }
    int start(QString *why) override
    {
        ++starts;
        if (failStarts > 0) {
            --failStarts;
            ++failedStarts;
            *why = QStringLiteral("the fake camera was told to fail");
            return startError;
        }
        m_running = true;
        if (!m_playing.empty())
            schedule();
        return 0;
    }
    void stop() override
    {
        if (m_running)
            ++stops;
        m_running = false;
        m_timer.stop();
    }
    bool isRunning() const override { return m_running; }
    QSize frameSize() const override { return m_running ? promisedSize : QSize(); }
    double minimumFrameRate() const override { return promisedMinimumRate; }

    // One frame through the sink, as the capture pipeline hands it over: a fresh buffer each
    // time, as a camera's are (the sink ignores a frame it holds already).
    void show(const QVideoFrame &frame) { videoSink()->setVideoFrame(copyOf(frame)); }

    static QVideoFrame copyOf(const QVideoFrame &frame)
    {
        QVideoFrame source(frame);
        QVideoFrame copy(frame.surfaceFormat());
        if (!source.map(QVideoFrame::ReadOnly))
            return frame;
        if (copy.map(QVideoFrame::WriteOnly)) {
            for (int plane = 0; plane < source.planeCount() && plane < copy.planeCount(); ++plane)
                std::memcpy(copy.bits(plane), source.bits(plane),
                            size_t(std::min(source.mappedBytes(plane), copy.mappedBytes(plane))));
            copy.unmap();
        }
        source.unmap();
        return copy;
    }
    void reportError(int code) { emit errorOccurred(code, QStringLiteral("fake camera error")); }

    // While running, shows the frames in turn (looping) every 1 / fps seconds of run-loop time.
    void play(std::vector<QVideoFrame> frames, double fps)
    {
        m_playing = std::move(frames);
        m_next = 0;
        m_interval = 1.0 / fps;
        if (m_running)
            schedule();
    }
    // Frames stop coming (an unplugged camera, a hung driver); the camera stays "running".
    void stall() { m_timer.stop(); }
    int framesShown() const { return m_shown; }

private:
    void schedule()
    {
        m_timer.start(m_interval, true, [this] {
            if (m_playing.empty())
                return;
            ++m_shown;
            show(m_playing[m_next++ % m_playing.size()]);
        });
    }

    bool m_running = false;
    std::vector<QVideoFrame> m_playing;
    size_t m_next = 0;
    double m_interval = 1.0 / 30;
    int m_shown = 0;
    platform::Timer m_timer;
};

}  // namespace vltest
