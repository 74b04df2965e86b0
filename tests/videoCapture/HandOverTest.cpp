// The frame hand-over between the main thread and the scanning thread, with a recogniser that
// holds every scan until the test lets it go; and a rendered code shown to the fake camera
// reaching the library document through the real recogniser.

#include "VideoCaptureTestSupport.h"

#include "videoCapture/VQBackgroundThreadBarcodeScanner.h"
#include "videoCapture/VQBarcodeSequenceGrabber.h"
#include "videoCapture/VQFramebuffer.h"
#include "videoCapture/VQVideoBarcodeScannerWindowController.h"

#include "BarcodeRender.h"
#include "shell/LIApplication.h"
#include "shell/LILaunchHooks.h"
#include "support/FakeCamera.h"
#include "support/FakeMedia.h"
#include "support/TestClock.h"
#include "support/TestHooks.h"

#include "platform/appkit/ApplicationEvents.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using cameratest::BlockingRecogniser;

namespace {

struct Receiver : VQScannedCodeReceiver {
    std::mutex mutex;
    QStringList codes;
    void scannerInBackgroundThreadSawString(const QString &code) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        codes << code;
    }
};

VQBackgroundThreadBarcodeScanner::ScanFunction scanWith(BlockingRecogniser &r)
{
    return [&r](float w, float h, const uint8_t *base, uint32_t rowSpan) { return r.scan(w, h, base, rowSpan); };
}

// Announces frames of increasing value until the thread starts its first scan (it scans only a
// frame newer than the one that woke it). Answers the value of the last frame announced.
uint8_t announceUntilFirstScan(VQBackgroundThreadBarcodeScanner &scanner, VQFramebuffer &buffer,
                               BlockingRecogniser &recogniser)
{
    for (uint8_t v = 1; v < 60; ++v) {
        cameratest::fill(buffer, v);
        scanner.newFrameIsAvailable();
        if (recogniser.waitForStarted(1, std::chrono::milliseconds(100)))
            return v;
    }
    ADD_FAILURE() << "the scanning thread never scanned";
    return 0;
}

}  // namespace

TEST(FrameHandOver, FramesDuringAScanAreSkippedAndTheNewestIsScannedAtOnce)
{
    BlockingRecogniser recogniser;
    Receiver receiver;
    VQBackgroundThreadBarcodeScanner scanner(scanWith(recogniser));
    auto buffer = std::make_shared<VQFramebuffer>(QSize(64, 48));
    scanner.setFramebufferGWorld(buffer);
    scanner.detachScanningThread(&receiver);

    const uint8_t first = announceUntilFirstScan(scanner, *buffer, recogniser);
    // Five frames while the first scan runs: the main thread never waits for it.
    for (uint8_t v = 101; v <= 105; ++v) {
        cameratest::fill(*buffer, v);
        scanner.newFrameIsAvailable();
    }
    EXPECT_EQ(recogniser.started(), 1);
    recogniser.releaseOne();
    ASSERT_TRUE(recogniser.waitForStarted(2));
    recogniser.releaseOne();
    ASSERT_TRUE(recogniser.waitForFinished(2));

    // Nothing queued behind it: the next scan waits for the next frame.
    cameratest::fill(*buffer, 106);
    scanner.newFrameIsAvailable();
    ASSERT_TRUE(recogniser.waitForStarted(3));
    recogniser.releaseAll();
    scanner.stopScanningThread();
    EXPECT_EQ(recogniser.firstPixels(), (std::vector<uint8_t>{first, 105, 106}));
    // The frames written during the first scan went to the other plane: the scan read its own
    // frame whole.
    ASSERT_GE(recogniser.sums().size(), 1u);
    EXPECT_EQ(recogniser.sums()[0], unsigned(first) * 64 * 48);
}

TEST(FrameHandOver, SettingTheBufferWaitsForTheRunningScan)
{
    BlockingRecogniser recogniser;
    Receiver receiver;
    VQBackgroundThreadBarcodeScanner scanner(scanWith(recogniser));
    auto buffer = std::make_shared<VQFramebuffer>(QSize(64, 48));
    scanner.setFramebufferGWorld(buffer);
    scanner.detachScanningThread(&receiver);
    announceUntilFirstScan(scanner, *buffer, recogniser);

    // The scanner's reference is the last one: letting it go mid-scan would free the pixels
    // the scan still reads.
    buffer.reset();
    std::atomic<bool> replaced{false};
    std::thread main([&] {
        scanner.setFramebufferGWorld(nullptr);
        replaced = true;
    });
    EXPECT_FALSE(recogniser.waitForFinished(1, std::chrono::milliseconds(100)));
    EXPECT_FALSE(replaced.load());
    recogniser.releaseAll();
    main.join();
    EXPECT_TRUE(replaced.load());
    EXPECT_EQ(recogniser.finished(), 1);
    scanner.stopScanningThread();
}

TEST(FrameHandOver, StoppingJoinsTheThreadAfterTheRunningScanAndWakesAWaitingOne)
{
    {
        // A thread asleep on the lock wakes and ends.
        BlockingRecogniser recogniser;
        Receiver receiver;
        VQBackgroundThreadBarcodeScanner scanner(scanWith(recogniser));
        scanner.detachScanningThread(&receiver);
        EXPECT_TRUE(scanner.scanningThreadIsRunning());
        scanner.stopScanningThread();
        EXPECT_FALSE(scanner.scanningThreadIsRunning());
        // Once stopped, it does not start again, and announcing frames is harmless.
        scanner.detachScanningThread(&receiver);
        EXPECT_FALSE(scanner.scanningThreadIsRunning());
        scanner.newFrameIsAvailable();
        EXPECT_EQ(recogniser.started(), 0);
    }
    {
        // A running scan finishes before the join returns.
        BlockingRecogniser recogniser;
        Receiver receiver;
        VQBackgroundThreadBarcodeScanner scanner(scanWith(recogniser));
        auto buffer = std::make_shared<VQFramebuffer>(QSize(32, 24));
        scanner.setFramebufferGWorld(buffer);
        scanner.detachScanningThread(&receiver);
        announceUntilFirstScan(scanner, *buffer, recogniser);
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            recogniser.releaseAll();
        });
        scanner.stopScanningThread();
        releaser.join();
        EXPECT_EQ(recogniser.finished(), 1);
        EXPECT_FALSE(scanner.scanningThreadIsRunning());
    }
}

namespace {

// The controller over a fake camera and a blocking recogniser, on a fresh application object.
struct ControllerFixture {
    std::shared_ptr<LIApplication> application = LIApplication::create();
    vltest::FakeCameraSource *camera = nullptr;
    BlockingRecogniser recogniser;
    QStringList delivered;
    std::unique_ptr<VQVideoBarcodeScannerWindowController> controller;

    ControllerFixture()
    {
        auto source = std::make_unique<vltest::FakeCameraSource>();
        camera = source.get();
        auto grabber = std::make_shared<VQBarcodeSequenceGrabber>(std::move(source));
        controller = std::make_unique<VQVideoBarcodeScannerWindowController>(
            *application, [this](const QString &code) { delivered << code; }, grabber,
            std::make_unique<VQBackgroundThreadBarcodeScanner>(scanWith(recogniser)));
    }
    ~ControllerFixture()
    {
        recogniser.releaseAll();
        controller.reset();
    }

    void setUp(bool up) { application->setFlag(QStringLiteral("videoBarcodeScannerIsUp"), up); }

    // Frames through the fake camera until a scan has started.
    void showFramesUntilScanned(int scans)
    {
        const vltest::GreyPicture picture = vltest::greyPicture(64, 48, [](int, int) -> uint8_t { return 7; });
        const QVideoFrame frame = vltest::frameFromPicture(picture, QVideoFrameFormat::Format_Y8);
        for (int i = 0; i < 200 && recogniser.started() < scans; ++i) {
            camera->show(frame);
            recogniser.waitForStarted(scans, std::chrono::milliseconds(20));
        }
    }
};

}  // namespace

TEST(FrameHandOver, OneScanningThreadAcrossStoppingAndRestartingTheCamera)
{
    ControllerFixture f;
    f.recogniser.releaseAll();
    f.setUp(true);
    EXPECT_TRUE(f.camera->isRunning());
    f.showFramesUntilScanned(1);
    f.setUp(false);
    EXPECT_FALSE(f.camera->isRunning());
    EXPECT_TRUE(f.controller->backgroundThreadBarcodeScanner().scanningThreadIsRunning());
    f.setUp(true);
    const int before = f.recogniser.started();
    f.showFramesUntilScanned(before + 1);
    EXPECT_GT(f.recogniser.started(), before);
    EXPECT_EQ(f.recogniser.threadCount(), 1u);
}

TEST(FrameHandOver, WillTerminateStopsTheCameraAndJoinsTheScanningThread)
{
    ControllerFixture f;
    f.setUp(true);
    f.showFramesUntilScanned(1);
    ASSERT_EQ(f.recogniser.started(), 1);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        f.recogniser.releaseAll();
    });
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationWillTerminateNotification);
    releaser.join();
    EXPECT_FALSE(f.camera->isRunning());
    EXPECT_FALSE(f.controller->backgroundThreadBarcodeScanner().scanningThreadIsRunning());
    EXPECT_EQ(f.recogniser.finished(), f.recogniser.started());
}

TEST(FrameHandOver, ACodeIsPostedToTheMainThreadWithoutWaitingForIt)
{
    ControllerFixture f;
    f.recogniser.setAnswer(QStringLiteral("9780201633610"));
    f.setUp(true);
    f.showFramesUntilScanned(1);
    ASSERT_EQ(f.recogniser.started(), 1);
    // The main thread waits for the scan (stopping the camera drops the buffer), and the scan
    // hands its code over meanwhile: a hand-over that waited for the main thread would hang.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        f.recogniser.releaseAll();
    });
    f.setUp(false);
    releaser.join();
    EXPECT_TRUE(f.delivered.isEmpty());
    ASSERT_TRUE(vltest::pumpUntil([&] { return !f.delivered.isEmpty(); }));
    EXPECT_EQ(f.delivered, QStringList{QStringLiteral("9780201633610")});
    EXPECT_EQ(vltest::fakeSounds().played, QStringList{QStringLiteral("beep")});
}

TEST(FrameHandOver, ARenderedCodeShownToTheCameraReachesTheDocumentWithTheBeep)
{
    std::shared_ptr<LIApplication> application = LIApplication::create();
    QStringList documentCodes;
    launchHooks().scannerSawString = [&](const QString &code) { documentCodes << code; };

    auto source = std::make_unique<vltest::FakeCameraSource>();
    vltest::FakeCameraSource *camera = source.get();
    auto grabber = std::make_shared<VQBarcodeSequenceGrabber>(std::move(source));
    // The real recogniser, and delivery through the application object as the program does it.
    VQVideoBarcodeScannerWindowController controller(
        *application, [](const QString &code) { LIApplication::shared()->processBarcode(code); }, grabber);

    barcoderender::Options o;
    o.moduleWidth = 2.5;
    o.noise = 0.01;
    const barcoderender::Scene scene = barcoderender::renderCodeScene("036000291452", o);
    std::vector<QVideoFrame> frames;
    for (uint32_t n = 0; n < 4; ++n) {
        const barcoderender::GreyFrame g = barcoderender::expose(scene, n);
        if (n % 2 == 0) {
            vltest::GreyPicture p{g.width, g.height, g.pixels};
            frames.push_back(vltest::frameFromPicture(p, QVideoFrameFormat::Format_YUYV));
            continue;
        }
        // Every other frame recorded to a file and played back from it.
        const QString path = vltest::testHome() + QStringLiteral("/frame%1.png").arg(n);
        ASSERT_TRUE(QImage(g.data(), g.width, g.height, g.width, QImage::Format_Grayscale8).save(path));
        frames.push_back(vltest::frameFromPicture(vltest::greyPictureOf(QImage(path)), QVideoFrameFormat::Format_NV12));
    }
    camera->play(frames, 30);
    application->setFlag(QStringLiteral("videoBarcodeScannerIsUp"), true);
    ASSERT_TRUE(vltest::pumpUntil([&] {
        platform::RunLoop::main().advance(1.0 / 30);
        return !documentCodes.isEmpty();
    }));
    EXPECT_EQ(documentCodes.first(), QStringLiteral("036000291452"));
    EXPECT_EQ(vltest::fakeSounds().played.value(0), QStringLiteral("beep"));
    application->setFlag(QStringLiteral("videoBarcodeScannerIsUp"), false);
    launchHooks().scannerSawString = nullptr;
}
