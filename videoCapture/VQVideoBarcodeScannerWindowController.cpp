/*
 * Ties the scanner window, the camera and the scanning thread to one application value,
 * videoBarcodeScannerIsUp: its observer shows the window and starts capture, or hides it and
 * stops. Each frame travels from the grabber through this controller to the view and the scanning
 * thread, and a recognised code comes back as a task posted to the main thread, which beeps and
 * calls the code handler. The window reports closing and geometry changes through callbacks, which
 * set the value to false and save the frame.
 */
#include "videoCapture/VQVideoBarcodeScannerWindowController.h"

#include "videoCapture/VQFramebuffer.h"
#include "videoCapture/VQVideoBarcodeView.h"

#include "shell/LIWindowLayout.h"

#include "platform/appkit/ApplicationEvents.h"
#include "platform/appkit/Sound.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using platform::Value;

namespace {

const QString kVideoUp = QStringLiteral("videoBarcodeScannerIsUp");

// Reading and saving share this key, so a saved frame is found again at the next start.
QString frameKey()
{
    return QStringLiteral("NSWindow Frame %1")
        .arg(QLatin1String(VQVideoBarcodeScannerWindowController::FrameAutosaveName));
}

}  // namespace

VQVideoBarcodeScannerWindow::VQVideoBarcodeScannerWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), m_view(new VQVideoBarcodeView(this))
{
    setWindowTitle(platform::localizedString(QStringLiteral("Video Barcode Scanner")));
    // The library window's closing ends the program, not this one's.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // X11 window managers honour the increments while dragging; Wayland ignores them, so the
    // resize event snaps as well.
    setSizeIncrement(160, 120);
    setBaseSize(0, 0);
    // Matches the smallest size windowWillResize gives, so snapping never asks for less than the
    // window allows.
    setMinimumSize(160, 120);
    resize(640, 480);
}

void VQVideoBarcodeScannerWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (onClose)
        platform::guarded(onClose);
}

void VQVideoBarcodeScannerWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize snapped = VQVideoBarcodeScannerWindowController::windowWillResize(size());
    if (snapped != size()) {
        // This resize brings another resize event. The snapped size maps to itself there, so the
        // recursion ends and the geometry is reported for the final size, not for the one in
        // between.
        resize(snapped);
        return;
    }
    if (onGeometryChange)
        onGeometryChange();
}

void VQVideoBarcodeScannerWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (onGeometryChange)
        onGeometryChange();
}

VQVideoBarcodeScannerWindowController::VQVideoBarcodeScannerWindowController(
    platform::Object &application, CodeHandler codeHandler, std::shared_ptr<VQBarcodeSequenceGrabber> grabber,
    std::unique_ptr<VQBackgroundThreadBarcodeScanner> scanner)
    : m_application(application),
      m_window(std::make_unique<VQVideoBarcodeScannerWindow>()),
      m_barcodeSequenceGrabber(grabber ? std::move(grabber) : VQBarcodeSequenceGrabber::shared()),
      m_backgroundThreadBarcodeScanner(scanner ? std::move(scanner)
                                               : std::make_unique<VQBackgroundThreadBarcodeScanner>()),
      m_codeHandler(std::make_shared<CodeHandler>(std::move(codeHandler)))
{
    m_upObservation = platform::observe(
        m_application, kVideoUp, platform::ObservingOption::New,
        [this](const platform::Change &change) { videoBarcodeScannerIsUpChanged(change.newValue.toBool()); });
    // Closing just changes the value; the observer above then hides the window and stops the
    // camera, the same path as when the value is turned off elsewhere.
    m_window->onClose = [this] { m_application.setValueForKey(Value(false), kVideoUp); };
    restoreFrame();
    // Connected after restoreFrame, so that putting the window back does not save its frame again.
    m_window->onGeometryChange = [this] { saveFrame(); };
    m_willTerminateObservation = platform::NotificationCenter::defaultCenter().addObserver(
        platform::ApplicationWillTerminateNotification, nullptr,
        [this](const platform::Notification &) { applicationWillTerminate(); });
    // The watcher must be set before capture starts: grabberHasChanged is what hands the buffer to
    // the view and the scanner.
    m_barcodeSequenceGrabber->setSequenceGrabberWatcher(this);
    m_backgroundThreadBarcodeScanner->detachScanningThread(this);
    // The value may already be true when the controller is made, so it is applied by hand, last,
    // once the watcher and the thread are in place.
    if (m_application.valueForKey(kVideoUp).toBool())
        videoBarcodeScannerIsUpChanged(true);
}

VQVideoBarcodeScannerWindowController::~VQVideoBarcodeScannerWindowController()
{
    // The order matters. With the observation gone, a change of the value can no longer start
    // capture during the teardown. The camera stops while the watcher is still set, so the view
    // and the scanner are told to drop the buffer. The watcher is then cleared because a shared
    // grabber may outlive this controller, and the thread is joined because it calls this object
    // with every code.
    m_upObservation = platform::Observation();
    m_willTerminateObservation.remove();
    stopGrabbingDataFromCamera();
    m_barcodeSequenceGrabber->setSequenceGrabberWatcher(nullptr);
    m_backgroundThreadBarcodeScanner->stopScanningThread();
    m_window->onClose = nullptr;
    m_window->onGeometryChange = nullptr;
}

VQVideoBarcodeView *VQVideoBarcodeScannerWindowController::videoBarcodeView() const
{
    return m_window->view();
}

QSize VQVideoBarcodeScannerWindowController::windowWillResize(const QSize &proposed)
{
    // Width alone decides and the height follows at 4:3. 700 gives 4.375, so n = 4 and 640 x 480;
    // 720 gives 4.5, which lround takes up to 5, so 800 x 600; 50 rounds to 0 and is raised to 1,
    // so 160 x 120.
    const int n = std::max(1, int(std::lround(proposed.width() / 160.0)));
    return QSize(160 * n, 120 * n);
}

void VQVideoBarcodeScannerWindowController::videoBarcodeScannerIsUpChanged(bool up)
{
    if (up) {
        // Shown before the camera is tried, so the window appears even when no camera starts.
        m_window->show();
        startGrabbingDataFromCameraIfAvailable();
    } else {
        m_window->hide();
        stopGrabbingDataFromCamera();
    }
}

bool VQVideoBarcodeScannerWindowController::startGrabbingDataFromCameraIfAvailable()
{
    try {
        m_barcodeSequenceGrabber->startGrabbingDataFromCameraIfAvailable();
    } catch (const std::exception &) {
        // No camera, or one that would not start: the view shows "No Signal" until capture is
        // asked for again.
    }
    return true;
}

void VQVideoBarcodeScannerWindowController::stopGrabbingDataFromCamera()
{
    m_barcodeSequenceGrabber->stopGrabbingDataFromCamera();
}

void VQVideoBarcodeScannerWindowController::applicationWillTerminate()
{
    stopGrabbingDataFromCamera();
    // A stopped scanner cannot be started again, which is fine at the program's end. The
    // destructor may repeat both stops without harm.
    m_backgroundThreadBarcodeScanner->stopScanningThread();
}

void VQVideoBarcodeScannerWindowController::newFrameIsAvailable(VQBarcodeSequenceGrabber *)
{
    // The grabber calls this after writing the frame, so the pixels are in the buffer before the
    // thread hears of them. update() merely schedules a repaint, so neither call holds up the
    // camera.
    videoBarcodeView()->update();
    m_backgroundThreadBarcodeScanner->newFrameIsAvailable();
}

void VQVideoBarcodeScannerWindowController::grabberHasChanged(VQBarcodeSequenceGrabber *grabber)
{
    std::shared_ptr<VQFramebuffer> buffer = grabber->framebufferGWorld();
    videoBarcodeView()->setFramebufferGWorld(buffer);
    // Waits for a running scan, so on return the scanning thread no longer uses the old buffer.
    m_backgroundThreadBarcodeScanner->setFramebufferGWorld(std::move(buffer));
}

void VQVideoBarcodeScannerWindowController::scannerInBackgroundThreadSawString(const QString &code)
{
    // Posted, never waited for: the main thread may itself be waiting for the scan to end.
    std::weak_ptr<CodeHandler> handler = m_codeHandler;
    platform::RunLoop::runOnMain([handler, code] {
        // The handler belongs to the controller, so a code posted just before the controller goes
        // is dropped without a beep. The locked pointer keeps the handler alive through its own
        // call, even if that call destroys the controller.
        const std::shared_ptr<CodeHandler> h = handler.lock();
        if (!h || !*h)
            return;
        platform::playSound(QStringLiteral("beep"));
        (*h)(code);
    });
}

void VQVideoBarcodeScannerWindowController::restoreFrame()
{
    const QStringList parts =
        platform::UserDefaults::standard().stringForKey(frameKey()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The stored form is "x y width height". Anything else, such as an empty string, leaves the
    // window at its default size and place.
    if (parts.size() != 4)
        return;
    bool ok[4];
    const int x = parts[0].toInt(&ok[0]);
    const int y = parts[1].toInt(&ok[1]);
    const int w = parts[2].toInt(&ok[2]);
    const int h = parts[3].toInt(&ok[3]);
    if (!(ok[0] && ok[1] && ok[2] && ok[3]) || w <= 0 || h <= 0)
        return;
    // A frame left on a screen that is gone comes back onto one that is there.
    QList<QRect> screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QRect frame = liwindow::frameOnScreens(QRect(QPoint(x, y), windowWillResize(QSize(w, h))), screens);
    m_window->move(frame.topLeft());
    // Snapped again, since the frame that comes back from frameOnScreens need not have the size
    // that went in.
    m_window->resize(windowWillResize(frame.size()));
}

void VQVideoBarcodeScannerWindowController::saveFrame()
{
    // Moves and resizes of a hidden window, such as those made before it is first shown, do not
    // replace the saved frame.
    if (!m_window->isVisible())
        return;
    // The window's outer position, as move() takes it, and its content size.
    const QPoint at = m_window->pos();
    const QSize size = m_window->size();
    platform::UserDefaults::standard().setObject(
        Value(QStringLiteral("%1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(size.width()).arg(size.height())), frameKey());
}
