/*
 * Runs barcode recognition on a thread driven by a condition lock, where 1 asks for a scan and 0
 * means wait. Announcing a frame raises the count and, if the lock is free at 0, sets it to 1. The
 * thread wakes on 1, notes the count, scans while holding the lock and compares the counts again
 * on release to choose the next value. Changing the buffer sets 0, and stopping makes the waits
 * fail, which ends the loop.
 */
#include "videoCapture/VQBackgroundThreadBarcodeScanner.h"

#include "videoCapture/VQFramebuffer.h"

#include "barcode/VQBarcodeScanner.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Log.h"

VQBackgroundThreadBarcodeScanner::VQBackgroundThreadBarcodeScanner()
    : m_barcodeScanner(std::make_unique<VQBarcodeScanner>())
{
    // The lambda keeps a bare pointer: m_barcodeScanner owns the recogniser and outlives m_scan,
    // being declared before it.
    VQBarcodeScanner *scanner = m_barcodeScanner.get();
    m_scan = [scanner](float width, float height, const uint8_t *base, uint32_t rowSpan) {
        return scanner->scanImageSize(width, height, base, rowSpan);
    };
}

VQBackgroundThreadBarcodeScanner::VQBackgroundThreadBarcodeScanner(ScanFunction scan) : m_scan(std::move(scan)) {}

VQBackgroundThreadBarcodeScanner::~VQBackgroundThreadBarcodeScanner()
{
    stopScanningThread();
}

void VQBackgroundThreadBarcodeScanner::detachScanningThread(VQScannedCodeReceiver *controller)
{
    if (m_thread.joinable() || m_stopped.load())
        return;
    m_thread = std::thread([this, controller] { processForeverInThreadWithController(controller); });
}

void VQBackgroundThreadBarcodeScanner::stopScanningThread()
{
    // Also keeps detachScanningThread from starting a second thread later, when the joined one no
    // longer counts as joinable.
    m_stopped.store(true);
    m_newFramesLock.stop();
    if (m_thread.joinable())
        m_thread.join();
}

void VQBackgroundThreadBarcodeScanner::setFramebufferGWorld(std::shared_ptr<VQFramebuffer> buffer)
{
    m_newFramesLock.lock();
    m_framebufferGWorld = std::move(buffer);
    if (m_framebufferGWorld) {
        const QSize size = m_framebufferGWorld->size();
        m_imageInfo = {float(size.width()), float(size.height()), m_framebufferGWorld->rowBytes()};
    } else {
        m_imageInfo = ImageInfo();
    }
    // 0 withdraws an announcement made for the old buffer; the thread then waits until a frame is
    // announced for the new one.
    m_newFramesLock.unlockWithCondition(0);
}

void VQBackgroundThreadBarcodeScanner::newFrameIsAvailable()
{
    std::lock_guard<std::mutex> guard(m_frameNumberLock);
    ++m_frameNumber;
    // Only tried: during a scan the count alone tells the thread that newer frames came.
    if (m_newFramesLock.tryLockWhenCondition(0))
        m_newFramesLock.unlockWithCondition(1);
}

uint32_t VQBackgroundThreadBarcodeScanner::frameNumber() const
{
    std::lock_guard<std::mutex> guard(m_frameNumberLock);
    return m_frameNumber;
}

void VQBackgroundThreadBarcodeScanner::processForeverInThreadWithController(VQScannedCodeReceiver *controller)
{
    if (!m_newFramesLock.lockWhenCondition(1))
        return;
    // The first announcement just sets the starting count; scanning begins with a frame counted
    // after it.
    uint32_t lastScanned;
    {
        std::lock_guard<std::mutex> guard(m_frameNumberLock);
        lastScanned = m_frameNumber;
    }
    for (;;) {
        {
            // Compare and release are one step under frameNumberLock: a frame counted before it
            // makes the condition 1, and one counted after it finds the lock free at 0 and sets 1
            // itself, so no frame is missed. The test is for inequality, so the count may wrap
            // from 4294967295 to 0.
            std::lock_guard<std::mutex> guard(m_frameNumberLock);
            m_newFramesLock.unlockWithCondition(m_frameNumber != lastScanned ? 1 : 0);
        }
        if (!m_newFramesLock.lockWhenCondition(1))
            return;
        {
            std::lock_guard<std::mutex> guard(m_frameNumberLock);
            lastScanned = m_frameNumber;
        }
        if (!m_framebufferGWorld)
            continue;
        try {
            const uint8_t *pixels = m_framebufferGWorld->planeForReading();
            const QString code = m_scan(m_imageInfo.width, m_imageInfo.height, pixels, m_imageInfo.rowSpan);
            if (!code.isEmpty() && controller)
                controller->scannerInBackgroundThreadSawString(code);
        } catch (const std::exception &e) {
            // One bad frame must not end the thread; the next frame is scanned as usual.
            platform::log("The barcode scan failed: %@", {platform::Value(QString::fromUtf8(e.what()))});
        }
    }
}
