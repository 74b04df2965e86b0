#pragma once

// Drives the camera for the video scanner (main thread): opens it, has every frame turned into
// the 8-bit grey frame buffer, watches for stalls and errors and restarts the camera, and tells
// its watcher about each new frame and about the buffer appearing or going away.
//
// While capture is wanted a 0.1-second idle timer runs. Start attempts that fail are retried at
// most every 5.0 s; a camera that stops delivering is restarted once its frames are overdue by
// three frame intervals of its slowest promised rate (at least 0.1 s, 1.0 s when it promises
// none); a camera error restarts it too, with the "Error" alert shown once until frames come
// again. Times are on the run loop's monotonic clock.

#include "platform/devices/Camera.h"
#include "platform/foundation/RunLoop.h"

#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class VQFramebuffer;
class VQBarcodeSequenceGrabber;

class VQSequenceGrabberWatcher {
public:
    virtual ~VQSequenceGrabberWatcher() = default;
    // After every captured frame.
    virtual void newFrameIsAvailable(VQBarcodeSequenceGrabber *grabber) = 0;
    // After the buffer was made, and before it is let go.
    virtual void grabberHasChanged(VQBarcodeSequenceGrabber *grabber) = 0;
};

class VQBarcodeSequenceGrabber {
public:
    static constexpr double IdleInterval = 0.1;
    static constexpr double StartRetryInterval = 5.0;
    static constexpr double ShortestStallLimit = 0.1;
    static constexpr double UnstatedRateStallLimit = 1.0;

    using SourceFactory = std::function<std::unique_ptr<platform::CameraSource>()>;

    // The one grabber of the process while someone holds it; the first call makes it over the
    // factory's source (the program's camera when none is given).
    static std::shared_ptr<VQBarcodeSequenceGrabber> shared(const SourceFactory &factory = {});

    explicit VQBarcodeSequenceGrabber(std::unique_ptr<platform::CameraSource> source);
    ~VQBarcodeSequenceGrabber();
    VQBarcodeSequenceGrabber(const VQBarcodeSequenceGrabber &) = delete;
    VQBarcodeSequenceGrabber &operator=(const VQBarcodeSequenceGrabber &) = delete;

    // Starts the camera and, when that did not raise, the idle timer. A failed start raises a
    // platform::Exception named by its error number and makes no timer; a start skipped because
    // the last failed attempt is less than 5.0 s old does not raise.
    void startGrabbingDataFromCameraIfAvailable();
    void stopGrabbingDataFromCamera();

    std::shared_ptr<VQFramebuffer> framebufferGWorld() const { return m_framebufferGWorld; }
    void setSequenceGrabberWatcher(VQSequenceGrabberWatcher *watcher) { m_sequenceGrabberWatcher = watcher; }

    bool cameraIsRunning() const { return m_cameraIsRunning; }
    bool idleTimerIsRunning() const { return m_quicktimeIdlerTimer.isActive(); }
    // How long frames may be missing before the camera is restarted.
    double stallLimit() const;
    platform::CameraSource &source() const { return *m_source; }

private:
    void _startGrabbingDataFromCamera();
    void _stopGrabbingDataFromCamera();
    void _sgIdleTimer();
    void _tryToStartCamera();
    void _dataProc(const QVideoFrame &frame);
    void _cameraError(int code, const QString &text);
    [[noreturn]] void raiseError(int code, int line) const;

    platform::Timer m_quicktimeIdlerTimer;
    std::unique_ptr<platform::CameraSource> m_source;
    bool m_cameraIsRunning = false;
    QSize m_videoRect;
    std::shared_ptr<VQFramebuffer> m_framebufferGWorld;
    std::optional<double> m_currentFrameTime;
    std::optional<double> m_lastTimeWeTriedToStartTheCamera;
    VQSequenceGrabberWatcher *m_sequenceGrabberWatcher = nullptr;
    // A camera error waiting for the next tick, and whether this run of errors was shown.
    std::optional<int> m_pendingError;
    bool m_errorEpisodeShown = false;
    bool m_saidNoCamera = false;
    QString m_lastStartFailure;
};
