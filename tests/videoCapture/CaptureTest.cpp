// Capture on the test clock with the fake camera: frames of every size and pixel format become
// the right grey picture; the start, retry, stall and error rules of the idle timer.

#include "videoCapture/VQBarcodeSequenceGrabber.h"
#include "videoCapture/VQFramebuffer.h"

#include "support/FakeCamera.h"
#include "support/FakePresenter.h"
#include "support/LogCapture.h"
#include "support/TestClock.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using vltest::FakeCameraSource;
using F = QVideoFrameFormat;

namespace {

// The value changes by 7 per column and 13 per row, modulo 256, so a picture shifted by one pixel
// or with its axes swapped does not match. For example (100, 50) gives 700 + 650 = 1350, which
// wraps to 70.
uint8_t pattern(int x, int y)
{
    return uint8_t((x * 7 + y * 13) & 0xff);
}

// A grabber with its fake camera. The grabber owns the camera; the raw pointer lets a test steer
// it and is valid as long as the grabber keeps the source.
struct Grabbing {
    // Must stay declared before grabber. Members are initialised in declaration order, so
    // source.get() is read before the move empties source; the other way round this pointer would
    // be null.
    FakeCameraSource *camera;
    VQBarcodeSequenceGrabber grabber;

    Grabbing() : Grabbing(std::make_unique<FakeCameraSource>()) {}
    explicit Grabbing(std::unique_ptr<FakeCameraSource> source) : camera(source.get()), grabber(std::move(source)) {}
};

// Reads the same run loop clock that advance() moves, so differences are simulated seconds and do
// not depend on how fast the test runs.
double now()
{
    return platform::RunLoop::main().monotonic();
}

// Advances the clock tick by tick, for about seconds.
void run(double seconds)
{
    // Half an idle interval per step lets the idle timer fire at its own pace and not in one late
    // jump. The 1e-9 in the loop keeps rounding in the sum from adding a step.
    const double step = VQBarcodeSequenceGrabber::IdleInterval / 2;
    for (double t = 0; t < seconds - 1e-9; t += step)
        platform::RunLoop::main().advance(step);
}

// Counts log lines, not occurrences: a line that contains the text twice counts once.
int countLines(const QString &text)
{
    int n = 0;
    for (const QString &line : vltest::capturedLog())
        n += line.contains(text) ? 1 : 0;
    return n;
}

}  // namespace

TEST(Capture, EverySizeAndPixelFormatGivesTheRightGreyPicture)
{
    const QSize sizes[] = {{1280, 960}, {640, 480}, {320, 240}};
    const F::PixelFormat formats[] = {F::Format_Y8,      F::Format_YUYV,     F::Format_NV12,     F::Format_UYVY,
                                      F::Format_YUV420P, F::Format_XRGB8888, F::Format_BGRA8888, F::Format_RGBX8888};
    for (const QSize size : sizes) {
        // A large frame is twice the picture in each direction: its 2 x 2 blocks average to
        // the picture's pixels exactly.
        const int k = size.width() > 640 ? 2 : 1;
        const vltest::GreyPicture source =
            vltest::greyPicture(size.width(), size.height(), [k](int x, int y) { return pattern(x / k, y / k); });
        for (const F::PixelFormat format : formats) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " format " << int(format));
            Grabbing g;
            // The size is promised before the start because the framebuffer exists, with its final
            // size, before the first frame is shown.
            g.camera->promisedSize = size;
            g.grabber.startGrabbingDataFromCameraIfAvailable();
            const std::shared_ptr<VQFramebuffer> buffer = g.grabber.framebufferGWorld();
            ASSERT_TRUE(buffer);
            // 1280 x 960 is captured as 640 x 480, while the two smaller sizes are kept as they
            // are.
            const QSize captured = size / k;
            EXPECT_EQ(buffer->size(), captured);
            g.camera->show(vltest::frameFromPicture(source, format));
            // No event loop runs between show() and this check, so a frame shown on the main
            // thread has to be written before show() returns.
            EXPECT_EQ(buffer->framesWritten(), 1u);
            const QImage image = buffer->newestImage();
            // Mismatches are counted and checked once, as a wrong conversion could otherwise print
            // up to 640 x 480 = 307200 failures.
            int wrong = 0;
            for (int y = 0; y < captured.height(); ++y)
                for (int x = 0; x < captured.width(); ++x)
                    wrong += image.constScanLine(y)[x] != pattern(x, y) ? 1 : 0;
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(Capture, OtherSizesAreAveragedOverTheAreaEachPixelCovers)
{
    struct Case {
        QSize frame;
        QSize buffer;
        int block;  // 0: a flat frame, whatever the ratio
    };
    // 1920 / 640 and 1440 / 480 are both 3, so each target pixel covers one block of equal values
    // and the average is exact. The other ratios mix neighbouring pixels: 1280 x 720 shrinks by 2
    // across and 1.5 down, and 320 x 240 is enlarged.
    const Case cases[] = {
        {{1920, 1440}, {640, 480}, 3},  // 3 x 3 blocks
        {{1280, 720}, {640, 480}, 0},   // wide frame, each axis on its own
        {{1000, 750}, {640, 480}, 0},   // no whole ratio
        {{320, 240}, {640, 480}, 0},    // a camera that ignored the promised size
        {{641, 481}, {640, 480}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.width() << "x" << c.frame.height());
        const int k = c.block;
        // A flat frame of 93 has to come out as 93 whatever pixels are mixed, provided the weights
        // for each target pixel add up to one. That checks uneven ratios without working out
        // expected averages.
        const vltest::GreyPicture source = vltest::greyPicture(
            c.frame.width(), c.frame.height(), [k](int x, int y) { return k ? pattern(x / k, y / k) : uint8_t(93); });
        // Starts at zero, so a pixel left unwritten in a flat case differs from 93 and is counted.
        std::vector<uint8_t> grey(size_t(c.buffer.width()) * size_t(c.buffer.height()), 0);
        // The row stride passed is the buffer's width, so rows follow each other without padding
        // and pixel (x, y) is at y * width + x below.
        ASSERT_TRUE(platform::frameLuma(vltest::frameFromPicture(source, F::Format_YUYV), grey.data(),
                                        uint32_t(c.buffer.width()), c.buffer));
        int wrong = 0;
        for (int y = 0; y < c.buffer.height(); ++y)
            for (int x = 0; x < c.buffer.width(); ++x)
                wrong += grey[size_t(y) * size_t(c.buffer.width()) + size_t(x)] != (k ? pattern(x, y) : 93) ? 1 : 0;
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Capture, RgbComponentsAreReadInTheirByteOrder)
{
    // Pure red and pure blue weigh differently, so a swapped byte order shows.
    const F::PixelFormat formats[] = {F::Format_ARGB8888, F::Format_XRGB8888, F::Format_BGRA8888, F::Format_BGRX8888,
                                      F::Format_ABGR8888, F::Format_XBGR8888, F::Format_RGBA8888, F::Format_RGBX8888};
    for (const F::PixelFormat format : formats) {
        SCOPED_TRACE(int(format));
        QVideoFrame frame(QVideoFrameFormat(QSize(2, 1), format));
        ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
        int r, g, b, a;
        // Gives the byte positions of the components within a pixel for this format, so the same
        // writing code serves all eight orders.
        ASSERT_TRUE(vltest::rgbOffsets(format, r, g, b, a));
        uint8_t *p = frame.bits(0);
        std::fill_n(p, 8, 0);
        // The frame is two pixels of 4 bytes: the first gets red, the second, from byte 4 on, gets
        // blue. The fourth byte is set to 255 as well, so formats with alpha hold opaque colours.
        p[r] = p[a] = 255;
        p[4 + b] = p[4 + a] = 255;
        // The frame was mapped for writing and has to be unmapped before toImage and frameLuma can
        // map it for reading.
        frame.unmap();
        // Qt's own conversion agrees on which byte is red.
        EXPECT_EQ(qRed(frame.toImage().pixel(0, 0)), 255);
        uint8_t grey[2] = {0, 0};
        ASSERT_TRUE(platform::frameLuma(frame, grey, 2, QSize(2, 1)));
        // Full red gives 77 and full blue 29. Reading the bytes in swapped order would exchange
        // the two numbers and fail both checks.
        EXPECT_EQ(grey[0], 77);
        EXPECT_EQ(grey[1], 29);
    }
}

TEST(Capture, FramesThatCannotBeReadLeaveTheBufferAlone)
{
    // Sets the first byte to 9 and the rest to 0. The readable frame below is filled with 1, so a
    // write to the buffer would change that 9.
    uint8_t grey[16] = {9};
    EXPECT_FALSE(platform::frameLuma(QVideoFrame(), grey, 4, QSize(4, 4)));
    // The frame itself is fine, but a stride of 2 is too short for rows of 4 pixels. The call has
    // to refuse before it writes anything.
    EXPECT_FALSE(platform::frameLuma(
        vltest::frameFromPicture(vltest::greyPicture(4, 4, [](int, int) -> uint8_t { return 1; }), F::Format_Y8), grey,
        2, QSize(4, 4)));
    EXPECT_EQ(grey[0], 9);
}

TEST(Capture, FramesFedOnAnotherThreadReachTheMainThreadNewestOnly)
{
    FakeCameraSource camera;
    std::vector<std::pair<uint8_t, bool>> arrived;
    // Records the first grey value, which identifies the frame, and whether the slot ran on the
    // main thread.
    QObject::connect(&camera, &platform::CameraSource::frameArrived, &camera, [&](const QVideoFrame &frame) {
        QVideoFrame f(frame);
        f.map(QVideoFrame::ReadOnly);
        arrived.push_back({f.bits(0)[0], QThread::currentThread() == QCoreApplication::instance()->thread()});
        f.unmap();
    });
    // Shows frames with the values 1, 2 and 3 while the main thread processes no events.
    std::thread feeder([&] {
        for (int v = 1; v <= 3; ++v)
            camera.show(vltest::frameFromPicture(vltest::greyPicture(8, 8, [v](int, int) { return v; }), F::Format_Y8));
    });
    // Joining first means all three frames have been shown before the main thread looks. Nothing
    // may have arrived yet, because delivery has to wait for the main event loop.
    feeder.join();
    EXPECT_TRUE(arrived.empty());
    ASSERT_TRUE(vltest::pumpUntil([&] { return !arrived.empty(); }));
    // Gives a second delivery the chance to arrive, so that the count of one proves the older
    // frames were dropped and not just late.
    QCoreApplication::processEvents();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].first, 3);
    EXPECT_TRUE(arrived[0].second);
}

TEST(Capture, AFailedFirstStartRaisesAndMakesNoIdleTimer)
{
    Grabbing g;
    // Exactly one start fails, so a retry would succeed and show up in the count of starts.
    g.camera->failStarts = 1;
    g.camera->startError = -1;
    // Caught by hand because the exception's name and reason are checked too. The reason is
    // compared up to the line number, which changes with edits to the grabber.
    try {
        g.grabber.startGrabbingDataFromCameraIfAvailable();
        ADD_FAILURE() << "the failed start did not raise";
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.name(), QStringLiteral("-1"));
        EXPECT_TRUE(e.reason().startsWith(
            QStringLiteral("Raised Carbon error -1 in file videoCapture/VQBarcodeSequenceGrabber on line ")));
    }
    EXPECT_FALSE(g.grabber.idleTimerIsRunning());
    EXPECT_FALSE(g.grabber.framebufferGWorld());
    // 12 s is more than two retry periods of 5.0 s. The count staying at 1 shows that nothing
    // retries after a first start that raised.
    run(12.0);
    EXPECT_EQ(g.camera->starts, 1);
}

TEST(Capture, WithoutACameraTheStartFailsAndTheLogSaysSoOnce)
{
    Grabbing g;
    // An empty device list makes the start fail before the camera is asked, so starts stays 0 in
    // this test even though attempts are made.
    g.camera->deviceList.clear();
    EXPECT_THROW(g.grabber.startGrabbingDataFromCameraIfAvailable(), platform::Exception);
    // Asked again within 5.0 s: skipped, and the idle timer retries every 5.0 s.
    run(1.0);
    EXPECT_NO_THROW(g.grabber.startGrabbingDataFromCameraIfAvailable());
    // The clock now reaches about 12 s, past the retries due near 5 and 10 s, and the message must
    // still be in the log just once.
    run(11.0);
    EXPECT_EQ(countLines(QStringLiteral("No camera was found")), 1);
    EXPECT_EQ(g.camera->starts, 0);
    EXPECT_FALSE(g.grabber.framebufferGWorld());
}

TEST(Capture, LaterStartsComeAtMostEveryFiveSeconds)
{
    Grabbing g;
    // Far more failures than the test can use up, so every attempt fails until the count is set to
    // 0.
    g.camera->failStarts = 1000;
    const double t0 = now();
    EXPECT_THROW(g.grabber.startGrabbingDataFromCameraIfAvailable(), platform::Exception);
    run(1.0);
    // Within 5.0 s of the failure: skipped without raising, and the idle timer retries.
    EXPECT_NO_THROW(g.grabber.startGrabbingDataFromCameraIfAvailable());
    // The second call is what sets the idle timer going; the failed first start alone leaves none,
    // as an earlier test checks.
    EXPECT_TRUE(g.grabber.idleTimerIsRunning());
    EXPECT_EQ(g.camera->starts, 1);
    int lastCount = 1;
    std::vector<double> times;
    // 260 steps of 0.05 s are 13 s. With the 1 s before, the clock ends near 14 s: late enough for
    // attempts at about 5 and 10 s, too early for one at 15 s.
    for (int i = 0; i < 260; ++i) {
        platform::RunLoop::main().advance(0.05);
        if (g.camera->starts > lastCount) {
            times.push_back(now() - t0);
            lastCount = g.camera->starts;
        }
    }
    // Each on the first idle tick once 5.0 s have passed.
    ASSERT_EQ(times.size(), 2u);
    // The small tolerance below 5.0 absorbs rounding in the summed steps; the 0.2 s above it
    // allows for waiting until the next idle tick.
    EXPECT_GE(times[0], 5.0 - 1e-6);
    EXPECT_LT(times[0], 5.0 + 0.2);
    // Measured from the previous attempt and not from t0, because each failure starts a new wait
    // of 5.0 s.
    EXPECT_GE(times[1] - times[0], 5.0 - 1e-6);
    EXPECT_LT(times[1] - times[0], 5.0 + 0.2);
    // The same failure three times is logged once.
    EXPECT_EQ(countLines(QStringLiteral("Could not start the camera: the fake camera was told to fail")), 1);
    // Then it works: the next attempt starts the camera and ends the retries.
    g.camera->failStarts = 0;
    // At most 5.0 s are left until the next attempt, so 5.1 s is enough for it to happen.
    run(5.1);
    EXPECT_TRUE(g.grabber.cameraIsRunning());
    const int starts = g.camera->starts;
    // Another two retry periods pass without a new start, which shows the retries ended with the
    // successful one.
    run(11.0);
    EXPECT_EQ(g.camera->starts, starts);
}

TEST(Capture, AStalledCameraIsRestartedAfterItsStallLimit)
{
    struct Case {
        double rate;  // frames per second the camera delivers and promises at least
        double limit;
    };
    // The limits equal three frame periods: 3 / 30 = 0.1 s and 3 / 5 = 0.6 s. A camera that
    // promises no minimum rate gets 1.0 s.
    const Case cases[] = {{30, 0.1}, {5, 0.6}, {0, 1.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        Grabbing g;
        g.camera->promisedMinimumRate = c.rate;
        const vltest::GreyPicture p = vltest::greyPicture(64, 48, [](int, int) -> uint8_t { return 50; });
        // The camera without a promised rate plays at 2 frames per second, so its gaps of 0.5 s
        // stay below its limit of 1.0 s.
        g.camera->play({vltest::frameFromPicture(p, F::Format_Y8)}, c.rate > 0 ? c.rate : 2);
        g.grabber.startGrabbingDataFromCameraIfAvailable();
        EXPECT_DOUBLE_EQ(g.grabber.stallLimit(), c.limit);
        // A slow camera delivering at its own rate is left alone.
        run(5.0);
        EXPECT_EQ(g.camera->stops, 0);
        EXPECT_EQ(g.camera->starts, 1);
        g.camera->stall();
        // The moment of the stall is taken as the time of the last frame. About 5 s have been
        // played, a whole number of frame periods at each rate: 150, 25 and 10.
        const double lastFrame = now();
        // The 5 s bound ends the loop if no restart comes, so the checks below fail and the test
        // does not hang.
        while (g.camera->stops == 0 && now() - lastFrame < 5)
            platform::RunLoop::main().advance(0.01);
        const double restartedAfter = now() - lastFrame;
        EXPECT_GT(restartedAfter, c.limit);
        // The stall is noticed on an idle tick, so up to one interval may pass after the limit.
        // The 0.02 covers two of the loop's 0.01 s steps.
        EXPECT_LE(restartedAfter, c.limit + VQBarcodeSequenceGrabber::IdleInterval + 0.02);
        // Restarted at once, without any alert.
        EXPECT_EQ(g.camera->starts, 2);
        EXPECT_TRUE(g.grabber.cameraIsRunning());
        EXPECT_TRUE(vltest::fakePresenter().calls().empty());
    }
}

TEST(Capture, TheErrorAlertShowsOncePerEpisode)
{
    Grabbing g;
    const vltest::GreyPicture p = vltest::greyPicture(64, 48, [](int, int) -> uint8_t { return 50; });
    const QVideoFrame frame = vltest::frameFromPicture(p, F::Format_Y8);
    // One frame arrives before the first error, so that error comes from a camera that was working
    // and has to show the alert.
    g.grabber.startGrabbingDataFromCameraIfAvailable();
    g.camera->show(frame);

    // The answer is set before the error is reported, because the alert comes up while run()
    // advances the clock.
    vltest::fakePresenter().answerAlert(QStringLiteral("OK"));
    g.camera->reportError(1);
    run(0.2);
    // Stops the test here if no alert came, since lastCall() below needs one.
    ASSERT_EQ(vltest::fakePresenter().calls().size(), 1u);
    EXPECT_EQ(vltest::fakePresenter().lastCall().title, QStringLiteral("Error"));
    EXPECT_EQ(vltest::fakePresenter().lastCall().message, QStringLiteral("1"));
    EXPECT_EQ(g.camera->starts, 2);

    // Failing again before any frame came: only logged, and restarted again.
    g.camera->reportError(1);
    // Time passes between the two errors so that each is handled, with its own restart, before the
    // next is reported.
    run(0.2);
    g.camera->reportError(1);
    run(0.2);
    EXPECT_EQ(vltest::fakePresenter().calls().size(), 1u);
    // One normal start and three restarts. The log has a line for all three errors, although just
    // the first one showed an alert.
    EXPECT_EQ(g.camera->starts, 4);
    EXPECT_EQ(countLines(QStringLiteral("Restarting camera because of error in _sgIdleTimer:")), 3);

    // Frames came back: the next error is a new episode.
    g.camera->show(frame);
    // A second answer is needed because this error shows an alert again, which brings the calls to
    // 2.
    vltest::fakePresenter().answerAlert(QStringLiteral("OK"));
    g.camera->reportError(1);
    run(0.2);
    EXPECT_EQ(vltest::fakePresenter().calls().size(), 2u);
}
