#pragma once

// The camera's 8-bit grey frame buffer, shared by the grabber (which writes every frame), the
// scanning thread (which reads one frame per scan) and the live view. It holds two planes, so a
// scan never reads pixels that the main thread is writing: the main thread writes into the write
// plane under a short lock and marks it newest; at the start of a scan the scanning thread swaps
// the planes under the same lock when the written one is newer, and then reads only its own.
// Nobody waits longer than one frame copy. The geometry is fixed for the buffer's life.

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class QVideoFrame;

class VQFramebuffer {
public:
    explicit VQFramebuffer(const QSize &size);
    VQFramebuffer(const VQFramebuffer &) = delete;
    VQFramebuffer &operator=(const VQFramebuffer &) = delete;

    QSize size() const { return m_size; }
    uint32_t rowBytes() const { return m_rowBytes; }

    // Main thread: fills the write plane (fill gets its pixels and row bytes) and marks it the
    // newest frame; when fill answers false the plane keeps its old mark.
    bool write(const std::function<bool(uint8_t *pixels, uint32_t rowBytes)> &fill);
    // Main thread: the frame's luma into the write plane, scaled to the buffer.
    bool writeFrame(const QVideoFrame &frame);

    // Scanning thread: the plane to scan, the newest frame swapped in first. Valid until the
    // next call; only the scanning thread calls it.
    const uint8_t *planeForReading();

    // The newest frame as a picture of its own. Any thread.
    QImage newestImage() const;
    // How many frames were written.
    uint64_t framesWritten() const;

private:
    QSize m_size;
    uint32_t m_rowBytes;
    mutable std::mutex m_pixelsLock;
    std::vector<uint8_t> m_planes[2];
    int m_writeIndex = 0;
    bool m_writePlaneIsNewest = false;
    uint64_t m_framesWritten = 0;
};
