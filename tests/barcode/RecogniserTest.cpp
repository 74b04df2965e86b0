// The recogniser on whole frames: the edge reader, the vote across rows and frames, the repeat
// rule, and frames of any size.

#include "BarcodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace barcodetest;

namespace {

struct Cell {
    double moduleWidth;
    double blur;
    double noise;
    Texture texture;
};

}  // namespace

TEST(Recogniser, DecodesRenderedCodesAcrossAGrid)
{
    // Camera-like frames: printed text around the label, sensor noise, a light gradient, a small
    // tilt, some codes upside down. Every frame must give its own code and nothing else.
    const Cell cells[] = {
        {1.6, 0.0, 0.01, Texture::Text},    {1.6, 0.5, 0.01, Texture::Blocks}, {2.5, 0.0, 0.02, Texture::Text},
        {2.5, 0.5, 0.01, Texture::Stripes}, {2.5, 1.0, 0.01, Texture::Text},   {4.0, 0.0, 0.02, Texture::Blocks},
        {4.0, 0.5, 0.02, Texture::Text},    {4.0, 1.0, 0.01, Texture::Text},
    };
    std::mt19937 random(2024);
    for (const Cell &cell : cells) {
        int correct = 0;
        const int frames = 6;
        for (int n = 0; n < frames; ++n) {
            const std::string code = barcoderender::randomCode(random, n % 2 == 0);
            Options o;
            o.moduleWidth = cell.moduleWidth;
            o.blur = cell.blur;
            o.noise = cell.noise;
            o.texture = cell.texture;
            o.seed = uint32_t(7 + n);
            o.gradient = 0.06;
            o.angle = n % 3 == 1 ? 1.5 : 0.0;
            o.upsideDown = n % 3 == 2;
            VQBarcodeScanner scanner;
            const QString got = scanRepeatedly(scanner, barcoderender::renderCode(code, o), 10);
            if (!got.isEmpty()) {
                EXPECT_EQ(got, q(code)) << cell.moduleWidth << " px/module, blur " << cell.blur;
            }
            correct += got == q(code);
        }
        // Now and then a frame may need more than ten presentations; nearly all must read.
        EXPECT_GE(correct, frames - 1) << cell.moduleWidth << " px/module, blur " << cell.blur << ", noise "
                                       << cell.noise;
    }
}

TEST(Recogniser, SharpUPCANeedsTwoEdgeReadingsAndGivesTwelveDigits)
{
    const std::string code = "036000291452";
    Options o;
    o.moduleWidth = 2.5;
    o.noise = 0.01;
    const GreyFrame frame = barcoderender::renderCode(code, o);
    VQBarcodeScannerPrivate scanner;
    ASSERT_TRUE(scanner.setFrame(float(frame.width), float(frame.height), frame.data(), frame.rowSpan()));
    float badness = 0;
    const QString first = scanner.decodeBarcodeFromRow(0, nullptr, &badness);
    ASSERT_EQ(first, q(code));
    EXPECT_EQ(badness, 14.0f);
    EXPECT_EQ(scanner.scanningStatus(), 1);
    EXPECT_TRUE(scanner.voteForCandidate(first, badness).isNull());
    EXPECT_EQ(scanner.lastScanCount(), 1u);
    EXPECT_EQ(scanner.voteForCandidate(first, badness), q(code));

    VQBarcodeScannerPrivate fresh;
    const QString reported =
        fresh.scanImageSize(float(frame.width), float(frame.height), frame.data(), frame.rowSpan());
    EXPECT_EQ(reported, q(code));
    EXPECT_EQ(reported.size(), 12);
}

TEST(Recogniser, UpsideDownCodesComeOutInTheRightOrder)
{
    for (const std::string code : {"4006381333931", "9780201379624", "036000291452"}) {
        for (double moduleWidth : {1.6, 2.5, 4.0}) {
            Options o;
            o.moduleWidth = moduleWidth;
            o.noise = 0.01;
            o.upsideDown = true;
            VQBarcodeScanner scanner;
            EXPECT_EQ(scanRepeatedly(scanner, barcoderender::renderCode(code, o), 3), q(code))
                << code << " at " << moduleWidth;
        }
    }
}

TEST(Recogniser, WrongCheckDigitIsNeverReported)
{
    std::mt19937 random(11);
    for (int n = 0; n < 12; ++n) {
        const std::string code = barcoderender::withWrongCheckDigit(barcoderender::randomCode(random, n % 2 == 0));
        Options o;
        o.moduleWidth = n % 3 == 0 ? 1.6 : n % 3 == 1 ? 2.5 : 4.0;
        o.blur = n % 4 == 3 ? 1.0 : 0.0;
        o.noise = 0.01;
        o.upsideDown = n % 2 == 1;
        o.seed = uint32_t(n);
        VQBarcodeScanner scanner;
        EXPECT_TRUE(scanRepeatedly(scanner, barcoderender::renderCode(code, o), 10).isNull()) << code;
    }
}

TEST(Recogniser, SameCodeIsNotReportedAgainWithinThreeSeconds)
{
    const std::string code = "4006381333931";
    Options o;
    o.noise = 0.01;
    const GreyFrame frame = barcoderender::renderCode(code, o);
    double now = 100.0;
    VQBarcodeScannerPrivate scanner;
    scanner.setClock([&now] { return now; });
    auto scan = [&] {
        return scanner.scanImageSize(float(frame.width), float(frame.height), frame.data(), frame.rowSpan());
    };
    EXPECT_EQ(scan(), q(code));
    now = 101.0;
    EXPECT_TRUE(scan().isNull());
    // A suppressed repeat ends the frame: the later rows do not start a new count.
    EXPECT_TRUE(scanner.lastScanString().isEmpty());
    now = 102.999;
    EXPECT_TRUE(scan().isNull());
    now = 103.0;
    EXPECT_EQ(scan(), q(code));
    now = 104.0;
    EXPECT_TRUE(scan().isNull());
}

TEST(Recogniser, VoteWeighsEachReadingByItsBadness)
{
    VQBarcodeScannerPrivate scanner;
    double now = 0;
    scanner.setClock([&now] { return now; });
    const QString a = "4006381333931";
    const QString b = "036000291452";

    // Two edge readings (badness 14) reach 1/7; a different code in between starts again.
    EXPECT_TRUE(scanner.voteForCandidate(a, 14).isNull());
    EXPECT_TRUE(scanner.voteForCandidate(b, 14).isNull());
    EXPECT_TRUE(scanner.voteForCandidate(a, 14).isNull());
    EXPECT_EQ(scanner.lastScanCount(), 1u);
    EXPECT_EQ(scanner.voteForCandidate(a, 14), a);
    EXPECT_TRUE(scanner.lastScanString().isEmpty());

    now += 10;
    // A template reading of 7 or less reports at once; a little over 7 does not.
    EXPECT_EQ(scanner.voteForCandidate(b, 7.0f), b);
    now += 10;
    EXPECT_TRUE(scanner.voteForCandidate(a, 7.01f).isNull());
    EXPECT_FLOAT_EQ(scanner.lastScanRunningScore(), float(1.0 / double(7.01f)));
    now += 10;
    // A perfect fit counts as certain, without dividing by zero.
    EXPECT_EQ(scanner.voteForCandidate(b, 0.0f), b);
}

TEST(Recogniser, RowsAreReadAtTheirFractionsOfTheHeight)
{
    // A frame that is textured paper except for the one scan row that carries a sharp code.
    const std::string code = "5901234123457";
    Options o;
    o.noise = 0.01;
    const GreyFrame source = barcoderender::renderCode(code, o);
    const int codeRow = source.height / 2;
    for (int only = 0; only < 5; ++only) {
        GreyFrame frame = barcoderender::renderBackground(o);
        const int y = scanRow(frame.height, only);
        std::copy_n(source.pixels.begin() + codeRow * source.width, source.width,
                    frame.pixels.begin() + y * frame.width);
        VQBarcodeScannerPrivate scanner;
        ASSERT_TRUE(scanner.setFrame(float(frame.width), float(frame.height), frame.data(), frame.rowSpan()));
        for (uint32_t r = 0; r < 5; ++r) {
            float badness = 0;
            EXPECT_EQ(scanner.decodeBarcodeFromRow(r, nullptr, &badness), int(r) == only ? q(code) : QString())
                << "code on row " << only << ", reading row " << r;
        }
        // One edge reading per frame: reported on the second frame.
        VQBarcodeScannerPrivate voting;
        EXPECT_TRUE(
            voting.scanImageSize(float(frame.width), float(frame.height), frame.data(), frame.rowSpan()).isNull());
        EXPECT_EQ(voting.scanImageSize(float(frame.width), float(frame.height), frame.data(), frame.rowSpan()),
                  q(code));
    }

    // On the first and the last row only: two readings in one frame.
    GreyFrame frame = barcoderender::renderBackground(o);
    for (int r : {0, 4})
        std::copy_n(source.pixels.begin() + codeRow * source.width, source.width,
                    frame.pixels.begin() + scanRow(frame.height, r) * frame.width);
    VQBarcodeScannerPrivate scanner;
    EXPECT_EQ(scanner.scanImageSize(float(frame.width), float(frame.height), frame.data(), frame.rowSpan()), q(code));
}

TEST(Recogniser, ThresholdAtTheBrightestSampleFailsWithoutDividing)
{
    // Darkest byte 10, brightest 100: with the largest offset (15/85) the threshold lands on the
    // brightest sample, where the edge position would divide by zero.
    std::vector<float> samples(300);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float((i / 3) % 2 ? 100 : 10) / 255.0f;
    const float high = 100 / 255.0f;
    const float low = 10 / 255.0f;
    ASSERT_GE((high + low) / 2.0f + 15.0f / 85.0f, high);
    VQBarcodeScannerPrivate scanner;
    EXPECT_TRUE(scanner.checkForBarcodeAtBaseAddress(samples.data(), uint32_t(samples.size()), 15.0f / 85.0f).isNull());
    EXPECT_EQ(scanner.scanningStatus(), -1);
    EXPECT_EQ(scanner.trailingEdgeInfo().currentBarIndex, 0u);
    // Just below it, the walk runs and records finite edges.
    scanner.checkForBarcodeAtBaseAddress(samples.data(), uint32_t(samples.size()), 14.0f / 85.0f);
    ASSERT_GT(scanner.trailingEdgeInfo().currentBarIndex, 0u);
    for (uint32_t e = 0; e < scanner.trailingEdgeInfo().currentBarIndex; ++e)
        EXPECT_TRUE(std::isfinite(scanner.trailingEdgeInfo().barStartStopTimes[e]));
}

TEST(Recogniser, FramesOfAnySizeAreReadSafely)
{
    std::mt19937 random(3);
    auto noiseBytes = [&](size_t n) {
        std::vector<uint8_t> v(n);
        for (uint8_t &b : v)
            b = uint8_t(random() & 0xff);
        return v;
    };
    struct Size {
        float width, height;
        uint32_t rowSpan;
    };
    for (const Size &s : {Size{0, 0, 0}, Size{1, 1, 1}, Size{1, 480, 1}, Size{640, 1, 640}, Size{3, 2, 8},
                          Size{7.9f, 5.5f, 8}, Size{20000, 3, 20000}, Size{150, 200, 160}}) {
        const size_t bytes = std::max<size_t>(1, size_t(s.rowSpan) * size_t(std::ceil(s.height)));
        const std::vector<uint8_t> pixels = noiseBytes(bytes);
        VQBarcodeScannerPrivate scanner;
        EXPECT_TRUE(scanner.scanImageSize(s.width, s.height, pixels.data(), s.rowSpan).isNull())
            << s.width << "x" << s.height;
    }

    // Frames that cannot be read at all.
    const std::vector<uint8_t> pixels = noiseBytes(640 * 480);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Size &s : {Size{nan, 480, 640}, Size{640, inf, 640}, Size{-640, 480, 640}, Size{640, -1, 640},
                          Size{641, 480, 640}, Size{1e30f, 1e30f, 640}}) {
        VQBarcodeScannerPrivate scanner;
        EXPECT_TRUE(scanner.scanImageSize(s.width, s.height, pixels.data(), s.rowSpan).isNull());
        EXPECT_FALSE(scanner.setFrame(s.width, s.height, pixels.data(), s.rowSpan));
    }
    VQBarcodeScannerPrivate scanner;
    EXPECT_TRUE(scanner.scanImageSize(640, 480, nullptr, 640).isNull());
}

TEST(Recogniser, WideAndPaddedFramesDecode)
{
    const std::string code = "9780201379624";
    Options o;
    o.frameWidth = 5000;
    o.frameHeight = 120;
    o.barHeight = 0.6;
    o.moduleWidth = 3.0;
    o.noise = 0.01;
    o.centreX = 0.6;
    const GreyFrame wide = barcoderender::renderCode(code, o);
    VQBarcodeScanner scanner;
    EXPECT_EQ(scanRepeatedly(scanner, wide, 3), q(code));

    // Rows with padding bytes beyond the width (row span 700 for 640 pixels), the padding dark.
    const GreyFrame packed = barcoderender::renderCode(code, Options{});
    std::vector<uint8_t> padded(size_t(700) * size_t(packed.height), 0);
    for (int y = 0; y < packed.height; ++y)
        std::copy_n(packed.pixels.begin() + y * packed.width, packed.width, padded.begin() + y * 700);
    VQBarcodeScanner paddedScanner;
    QString got;
    for (int i = 0; i < 3 && got.isEmpty(); ++i)
        got = paddedScanner.scanImageSize(640, float(packed.height), padded.data(), 700);
    EXPECT_EQ(got, q(code));
}

TEST(Recogniser, BusyFramesStopAtTheWorkLimit)
{
    // Bright runs of 7 samples between short dark ones: a quiet zone every 8 to 10 samples, so
    // thousands of pairs of zones to try in each row.
    std::mt19937 random(0);
    std::vector<uint8_t> row;
    while (row.size() < 640) {
        for (int i = 0; i < 7; ++i)
            row.push_back(uint8_t(230 + random() % 4));
        const int dark = 1 + int(random() % 3);
        for (int i = 0; i < dark; ++i)
            row.push_back(uint8_t(20 + random() % 60));
    }
    row.resize(640);
    const GreyFrame busy = frameOfRows(row, 64);
    VQBarcodeScannerPrivate unlimited;
    unlimited.setWorkLimit(UINT64_MAX);
    EXPECT_TRUE(unlimited.scanImageSize(640, 64, busy.data(), 640).isNull());
    ASSERT_GT(unlimited.work(), VQBarcodeScannerPrivate::kFrameWorkLimit);

    VQBarcodeScannerPrivate scanner;
    EXPECT_TRUE(scanner.scanImageSize(640, 64, busy.data(), 640).isNull());
    EXPECT_GE(scanner.work(), VQBarcodeScannerPrivate::kFrameWorkLimit);
    // It stops within one pair of zones of the limit: a pair costs at most 23 walks of its
    // stretch, or a climb of resamplings and a decoding.
    EXPECT_LT(scanner.work(), VQBarcodeScannerPrivate::kFrameWorkLimit + 2000000);

    // A readable code is far below the limit; with no work allowed nothing is read.
    const std::string code = "036000291452";
    const GreyFrame sharp = barcoderender::renderCode(code, Options{});
    VQBarcodeScannerPrivate reading;
    EXPECT_EQ(scanRepeatedly(reading, sharp, 2), q(code));
    EXPECT_LT(reading.work(), VQBarcodeScannerPrivate::kFrameWorkLimit / 4);
    VQBarcodeScannerPrivate starved;
    starved.setWorkLimit(0);
    EXPECT_TRUE(scanRepeatedly(starved, sharp, 2).isNull());
}
