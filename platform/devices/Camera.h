#pragma once

// The camera behind the video barcode scanner: device discovery, start and stop, errors, and
// frames handed over through a QVideoSink. The program's source runs Qt Multimedia; tests drive
// a fake that pushes frames into the same sink. Whatever thread the sink is fed on, frames reach
// frameArrived on the main thread, newest only: a main thread that falls behind skips frames
// instead of queueing them.
//
// Beside it, the conversion of any frame to the 8-bit grey picture the recogniser reads, at most
// 640 x 480.

#include "platform/foundation/MultimediaBackEnd.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVideoFrame>

#include <cstdint>
#include <memory>

class QVideoSink;

namespace platform {

struct CameraDevice {
    QByteArray id;
    QString description;
};

class CameraSource : public QObject {
    Q_OBJECT
public:
    explicit CameraSource(QObject *parent = nullptr);
    ~CameraSource() override;

    // The cameras attached now.
    virtual QList<CameraDevice> devices() const = 0;
    // Starts the default camera. Answers 0, or a non-zero error number with why filled in.
    virtual int start(QString *why) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // The frame size the running camera promised (empty when it stated none).
    virtual QSize frameSize() const = 0;
    // The lowest frame rate the running format promises, 0 when it states none.
    virtual double minimumFrameRate() const = 0;

    // Where the frames go in, made on first use (it starts Qt Multimedia's back end). Any thread
    // may feed it. Main thread.
    QVideoSink *videoSink();

signals:
    // Main thread.
    void frameArrived(const QVideoFrame &frame);
    // An error of the running camera (its number and text). Main thread.
    void errorOccurred(int code, const QString &text);

private:
    void takeFrame(const QVideoFrame &frame);
    void deliverPending();

    QVideoSink *m_sink = nullptr;
    QMutex m_pendingLock;
    QVideoFrame m_pending;
    bool m_deliveryPosted = false;
};

// The program's camera over Qt Multimedia.
std::unique_ptr<CameraSource> makeQtCameraSource();

// Whether a camera is attached (Qt Multimedia lists a video input). Without a multimedia back end
// there is none. Main thread.
bool cameraIsAvailable();

// The size a frame is captured at: itself when within 640 x 480, else 640 x 480 (each axis
// scaled on its own, as the recogniser expects a full frame).
QSize captureSizeFor(const QSize &frameSize);

// Writes the frame's luma into dst, a grey picture of dstSize (rows dstRowBytes apart), scaling
// by area average when the sizes differ. Luma is read straight from the Y plane or the packed
// YUV bytes, computed for the RGB formats and taken from Qt's conversion for the rest. Answers
// false, leaving dst untouched, for a frame that cannot be read.
bool frameLuma(const QVideoFrame &frame, uint8_t *dst, uint32_t dstRowBytes, const QSize &dstSize);

}  // namespace platform
