// The program's own camera layer on a machine without a camera: the scanner window comes up
// with "No Signal", the availability flag stays NO, the log says once that no camera was found,
// and neither the polls nor the retries add warnings.

#include "videoCapture/VQVideoBarcodeScannerWindowController.h"
#include "videoCapture/VQVideoBarcodeView.h"
#include "videoCapture/VideoCaptureInstall.h"

#include "shell/LIApplication.h"
#include "shell/LILaunchHooks.h"
#include "support/ChildTest.h"
#include "support/LogCapture.h"
#include "support/TestClock.h"

#include "platform/appkit/ApplicationEvents.h"
#include "platform/devices/Camera.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QStringList g_warnings;

void recordWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << text;
}

int linesContaining(const QString &text)
{
    int n = 0;
    for (const QString &line : vltest::capturedLog())
        n += line.contains(text) ? 1 : 0;
    return n;
}

}  // namespace

TEST(NoCamera, TheWindowShowsNoSignalTheFlagStaysOffAndTheLogSaysItOnce)
{
    if (platform::cameraIsAvailable())
        GTEST_SKIP() << "this machine has a camera";
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarnings);
    const LILaunchHooks saved = launchHooks();

    std::shared_ptr<LIApplication> application = LIApplication::create();
    vl::installVideoCapture();
    const QString up = QStringLiteral("videoBarcodeScannerIsUp");
    launchHooks().checkSequenceGrabberIsAvailable();
    EXPECT_FALSE(application->sequenceGrabberIsAvailable);

    application->setFlag(up, true);
    VQVideoBarcodeScannerWindowController *controller = vl::videoCaptureWindowController();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_FALSE(controller->barcodeSequenceGrabber().idleTimerIsRunning());
    VQVideoBarcodeView *view = controller->videoBarcodeView();
    EXPECT_FALSE(view->framebufferGWorld());
    const QImage picture = view->grab().toImage();
    EXPECT_EQ(qGray(picture.pixel(10, 10)), 0);
    // The stem of the "!".
    EXPECT_GT(qGray(picture.pixel(picture.width() / 2, picture.height() / 3)), 100);

    // Down and up again, soon and later, with the polls running meanwhile.
    application->setFlag(up, false);
    application->setFlag(up, true);
    platform::RunLoop::main().advance(6.5);
    launchHooks().checkSequenceGrabberIsAvailable();
    application->setFlag(up, false);
    application->setFlag(up, true);
    platform::RunLoop::main().advance(12.0);
    EXPECT_FALSE(application->sequenceGrabberIsAvailable);
    EXPECT_EQ(linesContaining(QStringLiteral("No camera was found")), 1);
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(QLatin1Char('\n')).toStdString();

    // The end of the program lets the controller go: camera stopped, thread joined.
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationWillTerminateNotification);
    EXPECT_FALSE(vl::videoCaptureWindowController());

    qInstallMessageHandler(previous);
    launchHooks() = saved;
}

TEST(NoCamera, WithoutAMediaBackEndTheSameHoldsAndNothingEnds)
{
    // Qt Multimedia ends a process that uses it without a back end; the back end is chosen once
    // per process, so the case above runs again in a child that asks for one that is not there.
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer ends a process that starts threads after it forked; nothing of threads
    // is checked here, and the normal pass runs it.
    GTEST_SKIP() << "forks a child";
#endif
    vltest::expectTestPassesInChild(QStringLiteral("NoCamera.TheWindowShowsNoSignalTheFlagStaysOffAndTheLogSaysItOnce"),
                                    QStringLiteral("QT_MEDIA_BACKEND"), QStringLiteral("none"));
}
