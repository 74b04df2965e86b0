// The program's camera: Qt Multimedia's default video input through a capture session into the
// source's sink.

#include "platform/devices/Camera.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrameFormat>

#include <memory>

namespace platform {

namespace {

// Formats whose luma is read without arithmetic come first on a tie.
int lumaCost(QVideoFrameFormat::PixelFormat format)
{
    // A lower cost wins when chooseFormat() compares two formats of equal area: planar and grey
    // formats first, packed YUV next, then the default group with the RGB formats, and JPEG last
    // because it has to be decoded before it has any luma.
    switch (format) {
    case QVideoFrameFormat::Format_Y8:
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
        return 0;
    case QVideoFrameFormat::Format_YUYV:
    case QVideoFrameFormat::Format_UYVY:
        return 1;
    case QVideoFrameFormat::Format_Jpeg:
        return 3;
    default:
        return 2;
    }
}

// The largest format within 640 x 480 (the recogniser's frame), else the smallest there is.
QCameraFormat chooseFormat(const QCameraDevice &device)
{
    // Stays null when the device lists no format with a usable size; start() then leaves the
    // camera on its own default and frameSize() answers empty.
    QCameraFormat best;
    // The product is taken in 64 bits so that a very large resolution cannot overflow an int.
    auto area = [](const QCameraFormat &f) { return qint64(f.resolution().width()) * f.resolution().height(); };
    auto fits = [](const QCameraFormat &f) { return f.resolution().width() <= 640 && f.resolution().height() <= 480; };
    for (const QCameraFormat &f : device.videoFormats()) {
        if (f.resolution().isEmpty())
            continue;
        if (best.isNull()) {
            best = f;
            continue;
        }
        // Fitting within 640 x 480 outranks size, whichever format is listed first: 320 x 240
        // replaces 1280 x 720, and 1280 x 720 does not replace 320 x 240.
        if (fits(f) != fits(best)) {
            if (fits(f))
                best = f;
            continue;
        }
        const bool larger = area(f) > area(best);
        const bool smaller = area(f) < area(best);
        // When both fit, more pixels win, so 640 x 480 beats 320 x 240. When neither fits, fewer
        // win, so 1280 x 720 (921600 pixels) beats 1920 x 1080 (2073600).
        if (fits(f) ? larger : smaller) {
            best = f;
            continue;
        }
        // Equal areas are settled by the cheaper luma, then by the higher top frame rate. On a
        // complete tie the format listed first stays.
        if (area(f) == area(best) &&
            (lumaCost(f.pixelFormat()) < lumaCost(best.pixelFormat()) ||
             (lumaCost(f.pixelFormat()) == lumaCost(best.pixelFormat()) && f.maxFrameRate() > best.maxFrameRate())))
            best = f;
    }
    return best;
}

// Holds a camera and the session that joins it to the base class's sink, both built by start() and
// torn down by stop(). Whether m_camera is set is the running state, so a start() that fails has
// to leave it empty.
class QtCameraSource final : public CameraSource {
public:
    QList<CameraDevice> devices() const override
    {
        QList<CameraDevice> list;
        // The back end is checked before any QMediaDevices call, here as in start() and
        // cameraIsAvailable().
        if (!multimediaBackEndIsInstalled())
            return list;
        for (const QCameraDevice &d : QMediaDevices::videoInputs())
            list.append({d.id(), d.description()});
        return list;
    }

    // Failures found before the camera runs answer -1; a failure of the camera itself answers its
    // QCamera::Error number. why is written without a null check, so the caller must pass a valid
    // string.
    int start(QString *why) override
    {
        // Starting again while running replaces the camera, and m_format is cleared so that an
        // early failure reports no stale frame size.
        stop();
        if (!multimediaBackEndIsInstalled()) {
            *why = QStringLiteral("Qt Multimedia has no back end installed");
            return -1;
        }
        QCameraDevice device = QMediaDevices::defaultVideoInput();
        // A system may name no default although cameras are attached; the first one listed is
        // taken then.
        if (device.isNull() && !QMediaDevices::videoInputs().isEmpty())
            device = QMediaDevices::videoInputs().first();
        if (device.isNull()) {
            *why = QStringLiteral("no camera is attached");
            return -1;
        }
        m_camera = std::make_unique<QCamera>(device);
        if (!m_camera->isAvailable()) {
            // The media back end cannot drive this camera (a missing GStreamer element, say).
            *why = QStringLiteral("the camera \"%1\" cannot be opened").arg(device.description());
            // Dropped at once, since isRunning() would otherwise answer true for a camera that was
            // not started.
            m_camera.reset();
            return -1;
        }
        m_format = chooseFormat(device);
        if (!m_format.isNull())
            m_camera->setCameraFormat(m_format);
        // Both checks are needed: one covers setting a distance, the other the manual mode in
        // which the distance applies. The scale runs from 0, the closest, to 1, the farthest.
        if ((m_camera->supportedFeatures() & QCamera::Feature::FocusDistance) &&
            m_camera->isFocusModeSupported(QCamera::FocusModeManual)) {
            // Near focus: codes are held close to the lens.
            m_camera->setFocusMode(QCamera::FocusModeManual);
            m_camera->setFocusDistance(0.3f);
        }
        // Connected before the camera starts, so an error raised while starting can reach
        // listeners as well as the return value. The connection ends when stop() destroys the
        // camera.
        connect(m_camera.get(), &QCamera::errorOccurred, this,
                [this](QCamera::Error error, const QString &text) { emit errorOccurred(int(error), text); });
        m_session = std::make_unique<QMediaCaptureSession>();
        m_session->setCamera(m_camera.get());
        m_session->setVideoSink(videoSink());
        m_camera->start();
        if (m_camera->error() != QCamera::NoError) {
            *why = m_camera->errorString();
            // The number is copied first because stop() destroys the camera it is read from.
            const int code = int(m_camera->error());
            stop();
            return code;
        }
        return 0;
    }

    // Does nothing harmful when no camera is running, which start() and the destructor rely on.
    // The session is detached from the sink and the camera, then destroyed before the camera it
    // points to.
    void stop() override
    {
        if (m_camera)
            m_camera->stop();
        if (m_session) {
            m_session->setVideoSink(nullptr);
            m_session->setCamera(nullptr);
        }
        m_session.reset();
        m_camera.reset();
        m_format = QCameraFormat();
    }

    // Tells that start() succeeded and stop() has not been called since, not that frames are
    // flowing.
    bool isRunning() const override { return m_camera != nullptr; }
    QSize frameSize() const override { return m_format.isNull() ? QSize() : m_format.resolution(); }
    double minimumFrameRate() const override { return m_format.isNull() ? 0.0 : double(m_format.minFrameRate()); }

    // Runs while the base class part, and with it the sink, still exists, so the session can be
    // detached in order.
    ~QtCameraSource() override { stop(); }

private:
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QMediaCaptureSession> m_session;
    QCameraFormat m_format;
};

}  // namespace

std::unique_ptr<CameraSource> makeQtCameraSource()
{
    return std::make_unique<QtCameraSource>();
}

bool cameraIsAvailable()
{
    return multimediaBackEndIsInstalled() && !QMediaDevices::videoInputs().isEmpty();
}

}  // namespace platform
