#pragma once

// The video scanning thread: it waits until a frame newer than the last one it scanned exists,
// scans the frame buffer with its own recogniser and hands every recognised code to its
// receiver. Frames announced during a scan only raise the frame count, so the newest frame is
// always the next one scanned and none queue up.
//
// The main thread announces frames without ever waiting (it only tries newFramesLock), and
// setFramebufferGWorld waits for a running scan, so a buffer is never let go mid-scan. Lock
// order: newFramesLock, then frameNumberLock. The receiver is called on the scanning thread
// while it holds newFramesLock: it must not wait for the main thread.

#include "platform/foundation/ConditionLock.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class VQBarcodeScanner;
class VQFramebuffer;

class VQScannedCodeReceiver {
public:
    virtual ~VQScannedCodeReceiver() = default;
    // Scanning thread.
    virtual void scannerInBackgroundThreadSawString(const QString &code) = 0;
};

class VQBackgroundThreadBarcodeScanner {
public:
    // Reads one frame; the recogniser's scanImageSize by default.
    using ScanFunction =
        std::function<QString(float width, float height, const uint8_t *baseAddress, uint32_t rowSpan)>;

    VQBackgroundThreadBarcodeScanner();
    explicit VQBackgroundThreadBarcodeScanner(ScanFunction scan);
    // Stops and joins the thread.
    ~VQBackgroundThreadBarcodeScanner();
    VQBackgroundThreadBarcodeScanner(const VQBackgroundThreadBarcodeScanner &) = delete;
    VQBackgroundThreadBarcodeScanner &operator=(const VQBackgroundThreadBarcodeScanner &) = delete;

    // Starts the one scanning thread on processForeverInThreadWithController; later calls do
    // nothing. Main thread.
    void detachScanningThread(VQScannedCodeReceiver *controller);
    bool scanningThreadIsRunning() const { return m_thread.joinable(); }

    // Main thread. Waits for a running scan to end.
    void setFramebufferGWorld(std::shared_ptr<VQFramebuffer> buffer);
    // Main thread. Never waits for the scanning thread.
    void newFrameIsAvailable();

    // Ends the thread: a running scan finishes, waiters wake, then the thread is joined. Main
    // thread; once stopped the scanner scans no more.
    void stopScanningThread();

    uint32_t frameNumber() const;

private:
    void processForeverInThreadWithController(VQScannedCodeReceiver *controller);

    struct ImageInfo {
        float width = 0;
        float height = 0;
        uint32_t rowSpan = 0;
    };

    std::unique_ptr<VQBarcodeScanner> m_barcodeScanner;
    ScanFunction m_scan;
    std::shared_ptr<VQFramebuffer> m_framebufferGWorld;  // guarded by newFramesLock
    ImageInfo m_imageInfo;                               // guarded by newFramesLock
    uint32_t m_frameNumber = 0;
    mutable std::mutex m_frameNumberLock;
    platform::ConditionLock m_newFramesLock{0};
    std::thread m_thread;
    std::atomic<bool> m_stopped{false};
};
