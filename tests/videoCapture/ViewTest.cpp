// The live view and the scanner window, offscreen, checked pixel by pixel.

#include "VideoCaptureTestSupport.h"

#include "videoCapture/VQFramebuffer.h"
#include "videoCapture/VQVideoBarcodeScannerWindowController.h"
#include "videoCapture/VQVideoBarcodeView.h"

#include "shell/LIApplication.h"
#include "support/FakeCamera.h"
#include "support/TestClock.h"

#include "platform/foundation/UserDefaults.h"

#include <QImage>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// Writes to the process-wide standard defaults, so the value outlives the test that set it. A test
// whose pixels depend on the laser lines sets its own value first.
void showLaser(bool on)
{
    platform::UserDefaults::standard().setBool(on, QStringLiteral("VQVideoBarcodeShowLaserTraces"));
}

// Grabs the view without showing it. The resize comes first because the grab takes the view's
// current size, and the fixed format gives every check the same kind of pixels.
QImage paint(VQVideoBarcodeView &view, const QSize &size)
{
    view.resize(size);
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The box around the pixels brighter than grey 100.
QRect lightBox(const QImage &image)
{
    // Starts as a null rectangle, and uniting a null rectangle with a pixel gives just that pixel.
    // An image with nothing light in it therefore answers an empty box, which callers can test
    // with isEmpty().
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 100)
                box |= QRect(x, y, 1, 1);
    return box;
}

// A black buffer whose top quarter is white on its left half.
std::shared_ptr<VQFramebuffer> halfWhite(const QSize &size)
{
    auto buffer = std::make_shared<VQFramebuffer>(size);
    buffer->write([&](uint8_t *pixels, uint32_t rowBytes) {
        // Rows are addressed by rowBytes, since a row in memory may be longer than the picture is
        // wide. For 640 x 480 the white block is x 0 to 319, y 0 to 119; everything else is
        // written as 0.
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                pixels[size_t(y) * rowBytes + size_t(x)] = x < size.width() / 2 && y < size.height() / 4 ? 255 : 0;
        return true;
    });
    return buffer;
}

// Red has to be above 100 and lead green by more than 40. Any grey has red equal to green, so
// neither the white nor the black of a test picture passes, only a coloured line over it.
bool reddish(QRgb p)
{
    return qRed(p) > 100 && qRed(p) > qGreen(p) + 40;
}

}  // namespace

TEST(VideoView, NoSignalIsBlackWithTheTextsScaledToTheWidth)
{
    // The lines are switched on so that their absence below comes from the missing picture and not
    // from the setting.
    showLaser(true);
    VQVideoBarcodeView view;
    QRect boxes[2];
    const QSize sizes[2] = {{640, 480}, {320, 240}};
    for (int i = 0; i < 2; ++i) {
        const QImage image = paint(view, sizes[i]);
        // Black, with no laser lines over it.
        EXPECT_EQ(qGray(image.pixel(5, 5)), 0);
        // Half the height is one of the rows where a laser line would run, so black here, at (634,
        // 240) in the larger size, shows that none is drawn.
        EXPECT_EQ(qGray(image.pixel(sizes[i].width() - 6, sizes[i].height() / 2)), 0);
        // The outermost pixel on each side is cut off so that nothing drawn along the edge can
        // stretch the box to the whole view. The box is then shifted by one pixel, well within the
        // tolerances below.
        boxes[i] = lightBox(image.copy(QRect(QPoint(1, 1), sizes[i] - QSize(2, 2))));
        ASSERT_FALSE(boxes[i].isEmpty());
        // Centred, and the text's baseline 50 x scale above the bottom: nothing but descenders
        // below it.
        EXPECT_NEAR(boxes[i].center().x(), sizes[i].width() / 2.0, sizes[i].width() * 0.03);
        const double scale = sizes[i].width() / 640.0;
        // The 20 x scale is the room left for descenders: at 640 x 480 the box may reach down to
        // 450, at 320 x 240 to 225.
        EXPECT_LE(boxes[i].bottom(), sizes[i].height() - 50 * scale + 20 * scale);
    }
    // The "!" dominates the picture's height, and halves with the width.
    EXPECT_GT(boxes[0].height(), 200);
    EXPECT_NEAR(double(boxes[1].height()) / boxes[0].height(), 0.5, 0.06);
    EXPECT_NEAR(double(boxes[1].width()) / boxes[0].width(), 0.5, 0.06);
}

TEST(VideoView, TheExclamationMarkStandsClearAboveTheText)
{
    // Each string sits on a line whose bottom is 50 x scale above the view's bottom, so the tall
    // mark's dot, lifted by its font's larger descent, does not run into the text: from the top
    // down the light rows form three bands, the stem, the dot and the text.
    VQVideoBarcodeView view;
    for (const QSize size : {QSize(640, 480), QSize(320, 240), QSize(160, 120)}) {
        const QImage image = paint(view, size).copy(QRect(QPoint(1, 1), size - QSize(2, 2)));
        int bands = 0;
        bool inBand = false;
        for (int y = 0; y < image.height(); ++y) {
            bool light = false;
            // One light pixel is enough to make the row light, so the scan of a row ends at the
            // first.
            for (int x = 0; x < image.width() && !light; ++x)
                light = qGray(image.pixel(x, y)) > 100;
            // Counts only the step from a dark row to a light one, so a band adds one however tall
            // it is. If the dot touched the text, the two would merge and the count would be 2.
            bands += light && !inBand;
            inBand = light;
        }
        EXPECT_EQ(bands, 3) << "at width " << size.width();
    }
}

TEST(VideoView, ThePictureIsMirrored)
{
    showLaser(false);
    VQVideoBarcodeView view;
    // Painted at half size, the buffer's white block would cover x 0 to 159, y 0 to 59 unmirrored.
    // Mirrored it covers x 160 to 319, so (80, 30) must be dark and (240, 30) light.
    view.setFramebufferGWorld(halfWhite({640, 480}));
    const QImage image = paint(view, {320, 240});
    EXPECT_LT(qGray(image.pixel(80, 30)), 10);
    EXPECT_GT(qGray(image.pixel(240, 30)), 245);
    EXPECT_TRUE(view.isDisplaying());
    // A vanished buffer brings back "No Signal".
    view.setFramebufferGWorld(nullptr);
    EXPECT_FALSE(view.isDisplaying());
    // This point lay inside the white block a moment ago and is clear of the centred "!", so black
    // means that nothing of the old picture is left.
    EXPECT_EQ(qGray(paint(view, {320, 240}).pixel(240, 20)), 0);
}

TEST(VideoView, LaserLinesFollowTheUserDefault)
{
    // Nothing is written to this buffer; the checks below rely on a new one showing as black.
    auto black = std::make_shared<VQFramebuffer>(QSize(640, 480));
    VQVideoBarcodeView view;
    view.setFramebufferGWorld(black);
    // Both passes use the same view, so a change of the default has to reach a view that already
    // exists.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        showLaser(on);
        const QImage image = paint(view, {640, 480});
        for (const double row : VQVideoBarcodeView::ScanRows) {
            // The rows are fractions of the height, so 0.5 would give y = 240 here. Points near
            // both ends are checked because a line must span the width.
            const int y = int(std::round(480 * row));
            EXPECT_EQ(reddish(image.pixel(100, y)), on) << row;
            EXPECT_EQ(reddish(image.pixel(600, y)), on) << row;
        }
        // Between the rows the picture stays as it is.
        EXPECT_LT(qGray(image.pixel(300, int(480 * 0.41))), 5);
        EXPECT_LT(qGray(image.pixel(300, 100)), 5);
    }
}

TEST(VideoView, AnyWidthIsDrawnAcrossItsWholeWidth)
{
    // An odd width, and one wider than the laser picture (which is then stretched, not offset).
    showLaser(true);
    // Measured from the picture itself, so this case stays wider than it even if the picture is
    // replaced.
    const int wider = VQVideoBarcodeView::laserImage().width() + 52;
    for (const QSize size : {QSize(333, 250), QSize(wider, 600)}) {
        SCOPED_TRACE(size.width());
        VQVideoBarcodeView view;
        view.setFramebufferGWorld(halfWhite({320, 240}));
        const QImage image = paint(view, size);
        ASSERT_EQ(image.size(), size);
        const int y = int(std::round(size.height() * 0.5));
        EXPECT_TRUE(reddish(image.pixel(size.width() - 3, y)));
        EXPECT_TRUE(reddish(image.pixel(2, y)));
        // Mirrored at this width too: the buffer's white left half shows on the right.
        EXPECT_GT(qGray(image.pixel(size.width() * 3 / 4, size.height() / 8)), 245);
        EXPECT_LT(qGray(image.pixel(size.width() / 4, size.height() / 8)), 10);
    }
}

TEST(ScannerWindow, SnapsToStepsOf160By120)
{
    struct Case {
        QSize proposed;
        QSize snapped;
    };
    // The width alone decides: it goes to the nearest multiple of 160, at least one, and the
    // height follows as 4:3. 500 is 3.125 steps and becomes 480, 600 is 3.75 and becomes 640, and
    // 1000 x 300 becomes 960 x 720 despite its low height.
    const Case cases[] = {{{500, 375}, {480, 360}}, {{600, 450}, {640, 480}},  {{641, 100}, {640, 480}},
                          {{90, 90}, {160, 120}},   {{1000, 300}, {960, 720}}, {{0, 0}, {160, 120}}};
    for (const Case &c : cases)
        EXPECT_EQ(VQVideoBarcodeScannerWindowController::windowWillResize(c.proposed), c.snapped) << c.proposed.width();

    // The window itself, dragged to 500 and to 600 pixels wide.
    VQVideoBarcodeScannerWindow window;
    window.show();
    for (const Case &c : {cases[0], cases[1]}) {
        window.resize(c.proposed);
        // The snapped size is awaited with events running, not read straight after resize(). The
        // second case starts from the 480 x 360 left by the first.
        EXPECT_TRUE(vltest::pumpUntil([&] { return window.size() == c.snapped; }, 5)) << window.size().width();
        EXPECT_EQ(window.view()->size(), c.snapped);
    }
}

TEST(ScannerWindow, ShownExactlyWhileTheFlagIsUpAndClosingPutsItDown)
{
    std::shared_ptr<LIApplication> application = LIApplication::create();
    auto source = std::make_unique<vltest::FakeCameraSource>();
    // Taken before the source is moved into the grabber. The pointer does not own the camera and
    // is used only while the controller lives.
    vltest::FakeCameraSource *camera = source.get();
    VQVideoBarcodeScannerWindowController controller(
        *application, [](const QString &) {}, std::make_shared<VQBarcodeSequenceGrabber>(std::move(source)),
        std::make_unique<VQBackgroundThreadBarcodeScanner>(
            [](float, float, const uint8_t *, uint32_t) { return QString(); }));
    EXPECT_FALSE(controller.window()->isVisible());
    application->setFlag(QStringLiteral("videoBarcodeScannerIsUp"), true);
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_TRUE(camera->isRunning());
    EXPECT_EQ(controller.videoBarcodeView()->framebufferGWorld(),
              controller.barcodeSequenceGrabber().framebufferGWorld());

    // Closing works through the flag as well: the flag goes down, the camera stops and the view
    // lets its buffer go, just as if the program had lowered it.
    controller.window()->close();
    EXPECT_FALSE(application->videoBarcodeScannerIsUp);
    EXPECT_FALSE(controller.window()->isVisible());
    EXPECT_FALSE(camera->isRunning());
    EXPECT_FALSE(controller.videoBarcodeView()->framebufferGWorld());

    // The closed window has only been hidden, so the same controller can bring it up again.
    application->setFlag(QStringLiteral("videoBarcodeScannerIsUp"), true);
    EXPECT_TRUE(controller.window()->isVisible());
    application->setFlag(QStringLiteral("videoBarcodeScannerIsUp"), false);
    EXPECT_FALSE(controller.window()->isVisible());
}

TEST(ScannerWindow, ItsFrameIsKeptForTheNextTime)
{
    std::shared_ptr<LIApplication> application = LIApplication::create();
    // Each call gives a new controller with its own camera on the same application object. The
    // recogniser answers an empty string, as no code is wanted here.
    auto make = [&] {
        return std::make_unique<VQVideoBarcodeScannerWindowController>(
            *application, [](const QString &) {},
            std::make_shared<VQBarcodeSequenceGrabber>(std::make_unique<vltest::FakeCameraSource>()),
            std::make_unique<VQBackgroundThreadBarcodeScanner>(
                [](float, float, const uint8_t *, uint32_t) { return QString(); }));
    };
    auto first = make();
    application->setFlag(QStringLiteral("videoBarcodeScannerIsUp"), true);
    first->window()->resize(500, 375);
    ASSERT_TRUE(vltest::pumpUntil([&] { return first->window()->size() == QSize(480, 360); }, 5));
    first->window()->move(37, 41);
    ASSERT_TRUE(vltest::pumpUntil([&] { return first->window()->pos() == QPoint(37, 41); }, 5));
    application->setFlag(QStringLiteral("videoBarcodeScannerIsUp"), false);
    // The first controller is gone before the second is made, so the frame can only come from what
    // was stored, not from a living window.
    first.reset();

    auto second = make();
    // Checked without raising the flag: the stored frame is already applied when the controller
    // has been built.
    EXPECT_EQ(second->window()->size(), QSize(480, 360));
    EXPECT_EQ(second->window()->pos(), QPoint(37, 41));
}

TEST(ScannerWindow, AFrameLeftOnAScreenThatIsGoneComesBackOntoOne)
{
    // The stored text is x, y, width and height. It has to be in place before the controller is
    // built, since that is when the frame is read.
    platform::UserDefaults::standard().setObject(platform::Value(QStringLiteral("9000 7000 480 360")),
                                                 QStringLiteral("NSWindow Frame VideoWindow"));
    std::shared_ptr<LIApplication> application = LIApplication::create();
    VQVideoBarcodeScannerWindowController controller(
        *application, [](const QString &) {},
        std::make_shared<VQBarcodeSequenceGrabber>(std::make_unique<vltest::FakeCameraSource>()),
        std::make_unique<VQBackgroundThreadBarcodeScanner>(
            [](float, float, const uint8_t *, uint32_t) { return QString(); }));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame(controller.window()->pos(), controller.window()->size());
    EXPECT_TRUE(screen.contains(frame.topLeft())) << frame.x() << "," << frame.y();
    // Only the 4:3 shape is required, not 480 x 360 itself, and multiplying crosswise keeps the
    // check in whole numbers: 480 x 3 and 360 x 4 are both 1440.
    EXPECT_EQ(frame.width() * 3, frame.height() * 4);
}
