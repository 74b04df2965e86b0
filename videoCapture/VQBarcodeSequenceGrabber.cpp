/*
 * Keeps a camera running and passes its frames on. Signals from the source either write a frame
 * and tell the watcher, or leave an error in m_pendingError; the idle timer later acts on that
 * error, on overdue frames or on a camera that is not running. Every restart is a full stop
 * followed by a start, so the watcher sees the old buffer go and a new one come. m_cameraIsRunning
 * gates both signal handlers, which ignore what arrives outside a successful start.
 */
#include "videoCapture/VQBarcodeSequenceGrabber.h"

#include "videoCapture/VQFramebuffer.h"

#include "platform/appkit/Presenter.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"

#include <QVideoFrame>

#include <algorithm>
#include <utility>

using platform::Value;

namespace {

// Weak, so the grabber, and with it the camera, ends with its last holder; a later call to shared
// makes a new one.
std::weak_ptr<VQBarcodeSequenceGrabber> g_shared;

const char *const kSourceFile = "videoCapture/VQBarcodeSequenceGrabber";

double now()
{
    return platform::RunLoop::main().monotonic();
}

}  // namespace

std::shared_ptr<VQBarcodeSequenceGrabber> VQBarcodeSequenceGrabber::shared(const SourceFactory &factory)
{
    if (auto existing = g_shared.lock())
        return existing;
    auto grabber = std::make_shared<VQBarcodeSequenceGrabber>(factory ? factory() : platform::makeQtCameraSource());
    g_shared = grabber;
    return grabber;
}

VQBarcodeSequenceGrabber::VQBarcodeSequenceGrabber(std::unique_ptr<platform::CameraSource> source)
    : m_source(std::move(source))
{
    QObject::connect(m_source.get(), &platform::CameraSource::frameArrived, m_source.get(),
                     [this](const QVideoFrame &frame) { platform::guarded([&] { _dataProc(frame); }); });
    QObject::connect(m_source.get(), &platform::CameraSource::errorOccurred, m_source.get(),
                     [this](int code, const QString &text) { platform::guarded([&] { _cameraError(code, text); }); });
}

VQBarcodeSequenceGrabber::~VQBarcodeSequenceGrabber()
{
    // Cleared first, so that the stop below does not call a watcher from a grabber being
    // destroyed.
    m_sequenceGrabberWatcher = nullptr;
    stopGrabbingDataFromCamera();
}

double VQBarcodeSequenceGrabber::stallLimit() const
{
    // Written as a negated test so that a rate that is not a number also counts as unstated. At 15
    // frames a second the limit is 3 / 15 = 0.2 s; at 60 it would be 0.05 s and is raised to 0.1
    // s.
    const double rate = m_source->minimumFrameRate();
    if (!(rate > 0))
        return UnstatedRateStallLimit;
    return std::max(ShortestStallLimit, 3.0 / rate);
}

void VQBarcodeSequenceGrabber::startGrabbingDataFromCameraIfAvailable()
{
    _startGrabbingDataFromCamera();
    // The stall watch starts afresh with the next frame; until one arrives, the idle timer has no
    // time to measure from.
    m_currentFrameTime.reset();
    if (!m_quicktimeIdlerTimer.isActive())
        m_quicktimeIdlerTimer.start(
            IdleInterval, true, [this] { _sgIdleTimer(); }, true);
}

void VQBarcodeSequenceGrabber::stopGrabbingDataFromCamera()
{
    // The timer goes first, because a tick that finds the camera not running starts it again.
    m_quicktimeIdlerTimer.stop();
    _stopGrabbingDataFromCamera();
}

void VQBarcodeSequenceGrabber::raiseError(int code, int line) const
{
    const QString reason = platform::format(QStringLiteral("Raised Carbon error %d in file %s on line %d"),
                                            {Value(code), Value(QString::fromLatin1(kSourceFile)), Value(line)});
    throw platform::Exception(QString::number(code), reason);
}

void VQBarcodeSequenceGrabber::_startGrabbingDataFromCamera()
{
    if (m_cameraIsRunning)
        return;
    if (m_lastTimeWeTriedToStartTheCamera && now() - *m_lastTimeWeTriedToStartTheCamera < StartRetryInterval)
        return;
    // Noted before the attempt, so that any exception below leaves it standing. After a failure at
    // 100.0 s, a call at 103.0 s returns quietly and one at 105.1 s tries again.
    m_lastTimeWeTriedToStartTheCamera = now();
    try {
        const QList<platform::CameraDevice> devices = m_source->devices();
        if (devices.isEmpty()) {
            // Many computers have no camera: said once, not at every retry.
            if (!std::exchange(m_saidNoCamera, true))
                platform::log("No camera was found; the camera scanner shows no picture until one is connected.");
            raiseError(-1, __LINE__);
        }
        for (const platform::CameraDevice &device : devices)
            platform::log("camera '%@', id '%@'", {Value(device.description), Value(QString::fromUtf8(device.id))});
        QString why;
        if (const int code = m_source->start(&why)) {
            // A camera that keeps failing the same way is said once, not every 5.0 s.
            if (why != m_lastStartFailure)
                platform::log("Could not start the camera: %@", {Value(why)});
            m_lastStartFailure = why;
            raiseError(code, __LINE__);
        }
        m_lastStartFailure.clear();
        m_videoRect =
            platform::captureSizeFor(m_source->frameSize().isEmpty() ? QSize(640, 480) : m_source->frameSize());
        m_framebufferGWorld = std::make_shared<VQFramebuffer>(m_videoRect);
        // Set once the buffer exists; frames or errors the source reports during its start are
        // dropped by the handlers.
        m_cameraIsRunning = true;
        m_pendingError.reset();
    } catch (...) {
        // Closes a half-opened source but keeps the time of the attempt, so the retry interval
        // still holds. No buffer exists at this point unless making it succeeded, so a failed open
        // is not reported to the watcher.
        _stopGrabbingDataFromCamera();
        throw;
    }
    if (m_sequenceGrabberWatcher)
        m_sequenceGrabberWatcher->grabberHasChanged(this);
    // A successful start lifts the retry limit, so a restart after a later stall or error is tried
    // at once.
    m_lastTimeWeTriedToStartTheCamera.reset();
}

void VQBarcodeSequenceGrabber::_stopGrabbingDataFromCamera()
{
    m_source->stop();
    m_cameraIsRunning = false;
    m_pendingError.reset();
    if (m_framebufferGWorld) {
        // The watcher hands the buffer's end on (the scanning side waits for a running scan)
        // before the grabber lets go of it.
        std::shared_ptr<VQFramebuffer> buffer = std::move(m_framebufferGWorld);
        m_framebufferGWorld.reset();
        // During this call framebufferGWorld() already answers null, which is how the watcher
        // learns that the buffer is going. A second stop finds no buffer and does not call it
        // again.
        if (m_sequenceGrabberWatcher)
            m_sequenceGrabberWatcher->grabberHasChanged(this);
        buffer.reset();
    }
    m_currentFrameTime.reset();
}

void VQBarcodeSequenceGrabber::_tryToStartCamera()
{
    try {
        _startGrabbingDataFromCamera();
    } catch (const std::exception &) {
        // The next tick tries again, at most every 5.0 s.
    }
}

void VQBarcodeSequenceGrabber::_sgIdleTimer()
{
    if (!m_cameraIsRunning) {
        _tryToStartCamera();
        return;
    }
    if (m_pendingError) {
        const int error = *m_pendingError;
        m_pendingError.reset();
        if (error == -1)
            platform::log("Restarting camera because of error in SGIdle() in _sgIdleTimer:");
        // Once per run of errors: a camera that keeps failing would otherwise stack an alert
        // on every tick.
        if (!m_errorEpisodeShown) {
            // Set before the alert runs, so that a tick arriving while it is up could not add
            // another. The stop below leaves the flag alone; a readable frame clears it.
            m_errorEpisodeShown = true;
            platform::Alert alert;
            alert.title = QStringLiteral("Error");
            alert.message = QString::number(error);
            alert.buttons = {QStringLiteral("OK")};
            platform::Presenter::current().runAlert(alert);
        }
        platform::log("Restarting camera because of error in _sgIdleTimer:");
        _stopGrabbingDataFromCamera();
        _tryToStartCamera();
        return;
    }
    if (!m_currentFrameTime)
        return;
    // With a limit of 0.2 s and the last frame at 10.0 s, a tick at 10.3 s restarts the camera. A
    // stall shows no alert.
    if (now() - *m_currentFrameTime > stallLimit()) {
        _stopGrabbingDataFromCamera();
        _tryToStartCamera();
    }
}

void VQBarcodeSequenceGrabber::_dataProc(const QVideoFrame &frame)
{
    if (!m_cameraIsRunning)
        return;
    if (m_framebufferGWorld && !m_framebufferGWorld->writeFrame(frame)) {
        // An unreadable frame takes the error path at the next tick.
        m_pendingError = -1;
        return;
    }
    m_errorEpisodeShown = false;
    if (m_sequenceGrabberWatcher)
        m_sequenceGrabberWatcher->newFrameIsAvailable(this);
    // Taken after the watcher returns, so the time it spends on a frame does not count towards a
    // stall.
    m_currentFrameTime = now();
}

void VQBarcodeSequenceGrabber::_cameraError(int code, const QString &text)
{
    if (!m_cameraIsRunning)
        return;
    platform::log("Camera error %d: %@", {Value(code), Value(text)});
    // Just noted here: the restart waits for the next tick instead of stopping the source from
    // inside its own signal. Code 0 becomes -1, so the alert never shows 0 as the error number.
    m_pendingError = code == 0 ? -1 : code;
}
