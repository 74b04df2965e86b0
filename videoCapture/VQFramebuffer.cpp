/*
 * Holds the newest camera picture in two equal grey planes, with m_writeIndex naming the one being
 * written and the other belonging to the reader. Writing raises a flag, and the reader's next
 * request swaps the index and lowers it, so pixels change hands without a copy.
 */
#include "videoCapture/VQFramebuffer.h"

#include "platform/devices/Camera.h"

#include <QVideoFrame>

#include <cstring>

// Rounding up to a multiple of 4 gives a 642-pixel row 644 bytes. An empty size becomes 1 x 1, so
// both planes hold memory.
VQFramebuffer::VQFramebuffer(const QSize &size)
    : m_size(size.isEmpty() ? QSize(1, 1) : size),
      // Rows start on 4-byte boundaries, as QImage keeps them.
      m_rowBytes(uint32_t((m_size.width() + 3) & ~3))
{
    for (auto &plane : m_planes)
        plane.assign(size_t(m_rowBytes) * size_t(m_size.height()), 0);
}

bool VQFramebuffer::write(const std::function<bool(uint8_t *, uint32_t)> &fill)
{
    std::lock_guard<std::mutex> guard(m_pixelsLock);
    if (!fill(m_planes[m_writeIndex].data(), m_rowBytes))
        return false;
    m_writePlaneIsNewest = true;
    ++m_framesWritten;
    return true;
}

bool VQFramebuffer::writeFrame(const QVideoFrame &frame)
{
    return write(
        [&](uint8_t *pixels, uint32_t rowBytes) { return platform::frameLuma(frame, pixels, rowBytes, m_size); });
}

const uint8_t *VQFramebuffer::planeForReading()
{
    std::lock_guard<std::mutex> guard(m_pixelsLock);
    // Without a newer frame the planes stay as they are, and the reader gets the same picture
    // again.
    if (m_writePlaneIsNewest) {
        m_writeIndex = 1 - m_writeIndex;
        m_writePlaneIsNewest = false;
    }
    return m_planes[1 - m_writeIndex].data();
}

QImage VQFramebuffer::newestImage() const
{
    QImage image(m_size, QImage::Format_Grayscale8);
    std::lock_guard<std::mutex> guard(m_pixelsLock);
    // After a swap the newest picture lies in the reader's plane, until the next write succeeds.
    const std::vector<uint8_t> &plane = m_planes[m_writePlaneIsNewest ? m_writeIndex : 1 - m_writeIndex];
    for (int y = 0; y < m_size.height(); ++y)
        std::memcpy(image.scanLine(y), plane.data() + size_t(y) * m_rowBytes, size_t(m_size.width()));
    return image;
}

uint64_t VQFramebuffer::framesWritten() const
{
    std::lock_guard<std::mutex> guard(m_pixelsLock);
    return m_framesWritten;
}
