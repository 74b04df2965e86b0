#pragma once

// Helpers of the camera tests: a recogniser stand-in that holds each scan until the test lets
// it go, and a grey frame buffer filled with one value.

#include "videoCapture/VQFramebuffer.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace cameratest {

// Each scan records the first pixel and the thread it ran on, then waits until released (or
// runs straight through once released for good). It answers `answer` when that is set.
class BlockingRecogniser {
public:
    QString scan(float width, float height, const uint8_t *base, uint32_t rowSpan)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int index = m_started++;
        m_firstPixels.push_back(base[0]);
        m_threads.insert(std::this_thread::get_id());
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_free || m_released > index; });
        // Reads the whole frame after the wait: a buffer let go during the scan would show
        // under the sanitizers.
        unsigned sum = 0;
        for (uint32_t y = 0; y < uint32_t(height); ++y)
            for (uint32_t x = 0; x < uint32_t(width); ++x)
                sum += base[y * rowSpan + x];
        m_sums.push_back(sum);
        ++m_finished;
        m_changed.notify_all();
        return m_answer;
    }

    // Lets the oldest held scan finish.
    void releaseOne()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_released;
        m_changed.notify_all();
    }
    // Every scan from now on runs straight through.
    void releaseAll()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free = true;
        m_changed.notify_all();
    }
    void setAnswer(const QString &answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = answer;
    }

    // Waits (real time, bounded) until n scans have started; answers whether they did.
    bool waitForStarted(int n, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_started >= n; });
    }
    bool waitForFinished(int n, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_finished >= n; });
    }

    int started() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_started;
    }
    int finished() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished;
    }
    std::vector<uint8_t> firstPixels() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_firstPixels;
    }
    // Per finished scan: the sum of the frame's pixels, read at its end.
    std::vector<unsigned> sums() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sums;
    }
    size_t threadCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads.size();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_started = 0;
    int m_finished = 0;
    int m_released = 0;
    bool m_free = false;
    QString m_answer;
    std::vector<uint8_t> m_firstPixels;
    std::vector<unsigned> m_sums;
    std::set<std::thread::id> m_threads;
};

inline void fill(VQFramebuffer &buffer, uint8_t value)
{
    buffer.write([&](uint8_t *pixels, uint32_t rowBytes) {
        for (int y = 0; y < buffer.size().height(); ++y)
            std::fill_n(pixels + size_t(y) * rowBytes, size_t(buffer.size().width()), value);
        return true;
    });
}

}  // namespace cameratest
