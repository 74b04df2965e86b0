// The camera's cost on the main thread and the delay from a frame to its code.
//
// - Frame to buffer: one 640 x 480 frame per iteration turned into grey and copied into the
//   frame buffer's write plane under its lock, for each pixel format cameras deliver (the Y
//   plane copied, YUYV and UYVY picked, RGB computed), and 1280 x 960 frames averaged down.
//   This is what the main thread spends per frame; at 30 frames a second the budget is 33 ms.
// - Frame to code: a rendered code written into the buffer and announced, until the scanning
//   thread hands the code over (the real recogniser, a fresh report every frame); beside it the
//   recogniser's own time on the same frame, so the difference is the hand-over's cost.

#include "videoCapture/VQBackgroundThreadBarcodeScanner.h"
#include "videoCapture/VQFramebuffer.h"

#include "BarcodeRender.h"
#include "barcode/VQBarcodeScanner.h"
#include "tests/support/FakeCamera.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using F = QVideoFrameFormat;

namespace {

const char *const kCode = "036000291452";

vltest::GreyPicture renderedPicture(int width, int height)
{
    barcoderender::Options o;
    o.frameWidth = width;
    o.frameHeight = height;
    o.moduleWidth = 2.5 * width / 640;
    o.noise = 0.01;
    const barcoderender::GreyFrame g = barcoderender::renderCode(kCode, o);
    return vltest::GreyPicture{g.width, g.height, g.pixels};
}

void BM_FrameToWritePlane(benchmark::State &state)
{
    const auto format = F::PixelFormat(state.range(0));
    const int width = int(state.range(1));
    const QVideoFrame frame = vltest::frameFromPicture(renderedPicture(width, width * 3 / 4), format);
    VQFramebuffer buffer(platform::captureSizeFor(frame.size()));
    for (auto _ : state) {
        const bool ok = buffer.writeFrame(frame);
        benchmark::DoNotOptimize(ok);
    }
    state.SetLabel(QVideoFrameFormat::pixelFormatToString(format).toStdString());
    state.SetItemsProcessed(state.iterations());
}

void frameFormats(benchmark::internal::Benchmark *b)
{
    for (const F::PixelFormat f : {F::Format_Y8, F::Format_NV12, F::Format_YUV420P, F::Format_YUYV, F::Format_UYVY,
                                   F::Format_XRGB8888, F::Format_BGRA8888, F::Format_RGBX8888})
        b->Args({int(f), 640});
    for (const F::PixelFormat f : {F::Format_Y8, F::Format_YUYV, F::Format_BGRA8888})
        b->Args({int(f), 1280});
}
BENCHMARK(BM_FrameToWritePlane)->Apply(frameFormats)->Unit(benchmark::kMicrosecond);

// A clock that moves 10 s per reading, so the same code is reported again on every frame.
VQBarcodeScanner::Clock advancingClock()
{
    auto t = std::make_shared<std::atomic<int>>(0);
    return [t] { return double(t->fetch_add(1)) * 10.0; };
}

struct CodeWaiter : VQScannedCodeReceiver {
    std::mutex mutex;
    std::condition_variable arrived;
    int codes = 0;
    void scannerInBackgroundThreadSawString(const QString &) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++codes;
        arrived.notify_all();
    }
    bool waitBeyond(int seen)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return codes > seen; });
    }
};

void BM_FrameToCodeThroughTheHandOver(benchmark::State &state)
{
    const vltest::GreyPicture picture = renderedPicture(640, 480);
    VQBarcodeScanner recogniser;
    recogniser.setClock(advancingClock());
    VQBackgroundThreadBarcodeScanner scanner([&](float w, float h, const uint8_t *base, uint32_t rowSpan) {
        return recogniser.scanImageSize(w, h, base, rowSpan);
    });
    auto buffer = std::make_shared<VQFramebuffer>(QSize(picture.width, picture.height));
    auto present = [&] {
        buffer->write([&](uint8_t *pixels, uint32_t rowBytes) {
            for (int y = 0; y < picture.height; ++y)
                std::memcpy(pixels + size_t(y) * rowBytes, picture.pixels.data() + size_t(y) * size_t(picture.width),
                            size_t(picture.width));
            return true;
        });
        scanner.newFrameIsAvailable();
    };
    CodeWaiter waiter;
    scanner.setFramebufferGWorld(buffer);
    scanner.detachScanningThread(&waiter);
    // The frame that first wakes the thread is not scanned; from then on every one is.
    while (waiter.codes == 0) {
        present();
        waiter.waitBeyond(0);
    }
    int seen;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(waiter.mutex);
            seen = waiter.codes;
        }
        present();
        if (!waiter.waitBeyond(seen)) {
            state.SkipWithError("no code came back");
            break;
        }
    }
    scanner.stopScanningThread();
}
BENCHMARK(BM_FrameToCodeThroughTheHandOver)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RecogniserAloneOnTheSameFrame(benchmark::State &state)
{
    const vltest::GreyPicture picture = renderedPicture(640, 480);
    VQBarcodeScanner recogniser;
    recogniser.setClock(advancingClock());
    int codes = 0;
    for (auto _ : state) {
        const QString code = recogniser.scanImageSize(float(picture.width), float(picture.height),
                                                      picture.pixels.data(), uint32_t(picture.width));
        codes += code.isEmpty() ? 0 : 1;
    }
    state.counters["reported"] = benchmark::Counter(double(codes) / double(state.iterations()));
}
BENCHMARK(BM_RecogniserAloneOnTheSameFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
