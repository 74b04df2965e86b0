#pragma once

// The camera scanner window and what ties it together. The controller follows the application's
// `videoBarcodeScannerIsUp`: YES shows the window and starts the camera, NO (also by closing the
// window) hides it and stops the camera. It passes each frame and each change of the frame
// buffer to the view and to the scanning thread, starts that thread once, and hands every code
// it recognises to the main thread, where the "beep" plays and the code goes to the library
// document. At will-terminate the camera stops and the scanning thread is stopped and joined.

#include "videoCapture/VQBackgroundThreadBarcodeScanner.h"
#include "videoCapture/VQBarcodeSequenceGrabber.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class VQVideoBarcodeView;

// The top-level window: content in steps of 160 x 120.
class VQVideoBarcodeScannerWindow : public QWidget {
    Q_OBJECT
public:
    explicit VQVideoBarcodeScannerWindow(QWidget *parent = nullptr);
    VQVideoBarcodeView *view() const { return m_view; }
    std::function<void()> onClose;
    std::function<void()> onGeometryChange;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    VQVideoBarcodeView *m_view;
};

class VQVideoBarcodeScannerWindowController : public VQSequenceGrabberWatcher, public VQScannedCodeReceiver {
public:
    // Main thread, on the code the scanner saw (after the "beep").
    using CodeHandler = std::function<void(const QString &code)>;

    static constexpr const char *FrameAutosaveName = "VideoWindow";

    // application: the object publishing `videoBarcodeScannerIsUp`. The grabber is the
    // process's one by default, the background scanner a fresh one over the recogniser.
    VQVideoBarcodeScannerWindowController(platform::Object &application, CodeHandler codeHandler,
                                          std::shared_ptr<VQBarcodeSequenceGrabber> grabber = {},
                                          std::unique_ptr<VQBackgroundThreadBarcodeScanner> scanner = {});
    ~VQVideoBarcodeScannerWindowController() override;
    VQVideoBarcodeScannerWindowController(const VQVideoBarcodeScannerWindowController &) = delete;
    VQVideoBarcodeScannerWindowController &operator=(const VQVideoBarcodeScannerWindowController &) = delete;

    VQVideoBarcodeScannerWindow *window() const { return m_window.get(); }
    VQVideoBarcodeView *videoBarcodeView() const;
    VQBarcodeSequenceGrabber &barcodeSequenceGrabber() const { return *m_barcodeSequenceGrabber; }
    VQBackgroundThreadBarcodeScanner &backgroundThreadBarcodeScanner() const
    {
        return *m_backgroundThreadBarcodeScanner;
    }

    bool startGrabbingDataFromCameraIfAvailable();
    void stopGrabbingDataFromCamera();
    void applicationWillTerminate();

    void newFrameIsAvailable(VQBarcodeSequenceGrabber *grabber) override;
    void grabberHasChanged(VQBarcodeSequenceGrabber *grabber) override;
    void scannerInBackgroundThreadSawString(const QString &code) override;

    // The content size for a proposed one: 160 x 120 times the width's nearest multiple of 160
    // (at least one).
    static QSize windowWillResize(const QSize &proposed);

private:
    void videoBarcodeScannerIsUpChanged(bool up);
    void restoreFrame();
    void saveFrame();

    platform::Object &m_application;
    std::unique_ptr<VQVideoBarcodeScannerWindow> m_window;
    std::shared_ptr<VQBarcodeSequenceGrabber> m_barcodeSequenceGrabber;
    std::unique_ptr<VQBackgroundThreadBarcodeScanner> m_backgroundThreadBarcodeScanner;
    // Held by the controller, reached weakly from the scanning thread's posts, so a code
    // recognised as the controller goes away is dropped.
    std::shared_ptr<CodeHandler> m_codeHandler;
    platform::Observation m_upObservation;
    platform::NotificationCenter::Observation m_willTerminateObservation;
};
