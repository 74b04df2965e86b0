// Quiet zones: the bright flat runs that bound the stretches the readers try.

#include "BarcodeTestSupport.h"

#include <gtest/gtest.h>

using namespace barcodetest;
using Range = VQBarcodeScannerPrivate::Range;

namespace {

std::vector<Range> zonesOf(VQBarcodeScannerPrivate &scanner, const std::vector<float> &row)
{
    scanner.setCurrentLine(row.data(), uint32_t(row.size()));
    const auto &info = scanner.lineInfo();
    return std::vector<Range>(info.quietZones.begin(), info.quietZones.begin() + info.quietZoneCount);
}

void append(std::vector<float> &row, size_t count, float value)
{
    row.insert(row.end(), count, value);
}

}  // namespace

TEST(QuietZones, UniformGreyRowsHaveNoZonesAndAreNotDecoded)
{
    VQBarcodeScannerPrivate scanner;
    // 7/255 of contrast is below the 1/32 a row needs.
    std::vector<uint8_t> bytes(640);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(120 + (i * 7) % 8);
    const GreyFrame frame = frameOfRows(bytes, 480);
    EXPECT_TRUE(scanner.scanImageSize(640, 480, frame.data(), 640).isNull());
    for (uint32_t r = 0; r < 5; ++r) {
        float badness = 0;
        EXPECT_TRUE(scanner.decodeBarcodeFromRow(r, nullptr, &badness).isNull());
        EXPECT_EQ(scanner.lineInfo().quietZoneCount, 0u);
        EXPECT_EQ(scanner.scanningStatus(), -6);
        EXPECT_EQ(badness, VQBarcodeScannerPrivate::kNoBadness);
    }
}

TEST(QuietZones, BreakingSampleStartsTheNextRun)
{
    // high 1, low 0: bright means above 2/3, flat means within 0.05 of the previous sample.
    std::vector<float> row = {0.0f};
    append(row, 8, 1.0f);                                                     // 1..8
    for (float v : {0.65f, 0.69f, 0.70f, 0.71f, 0.72f, 0.73f, 0.74f, 0.75f})  // 9..16: starts below "bright"
        row.push_back(v);
    row.push_back(0.0f);   // 17
    append(row, 8, 1.0f);  // 18..25, open at the end
    VQBarcodeScannerPrivate scanner;
    EXPECT_EQ(zonesOf(scanner, row), (std::vector<Range>{{1, 8}, {9, 8}, {18, 8}}));
}

TEST(QuietZones, RunsMustBeLongerThanSixSamples)
{
    for (const auto &[runLength, expected] : {std::pair{6u, 0u}, std::pair{7u, 2u}}) {
        std::vector<float> row = {0.0f};
        append(row, runLength, 1.0f);
        row.push_back(0.0f);
        append(row, runLength, 1.0f);  // open run at the end of the row
        VQBarcodeScannerPrivate scanner;
        const auto zones = zonesOf(scanner, row);
        EXPECT_EQ(zones.size(), expected) << runLength;
        if (expected == 2) {
            EXPECT_EQ(zones[0], (Range{1, runLength}));
            EXPECT_EQ(zones[1], (Range{runLength + 2, runLength}));
        }
    }
}

TEST(QuietZones, AtMostNinetyTwoZones)
{
    std::vector<float> row;
    for (int k = 0; k < 120; ++k) {
        append(row, 8, 1.0f);
        row.push_back(0.0f);
    }
    VQBarcodeScannerPrivate scanner;
    const auto zones = zonesOf(scanner, row);
    ASSERT_EQ(zones.size(), 92u);
    EXPECT_EQ(zones[0], (Range{0, 8}));
    EXPECT_EQ(zones[1], (Range{9, 8}));
    EXPECT_EQ(zones[91], (Range{91 * 9, 8}));
}

TEST(QuietZones, ExactlyTwoZonesAreNotEnoughToDecode)
{
    // A sharp code on plain paper at 1.6 px/module: the paper on either side makes the only two
    // zones (no space inside the code is 7 samples wide). The same code amid printed text reads.
    const std::string code = "036000291452";
    Options o;
    o.moduleWidth = 1.6;
    o.texture = Texture::Plain;
    const GreyFrame plain = barcoderender::renderCode(code, o);
    VQBarcodeScannerPrivate scanner;
    EXPECT_TRUE(scanRepeatedly(scanner, plain, 5).isNull());
    for (uint32_t r = 0; r < 5; ++r) {
        float badness = 0;
        EXPECT_TRUE(scanner.decodeBarcodeFromRow(r, nullptr, &badness).isNull());
        EXPECT_EQ(scanner.lineInfo().quietZoneCount, 2u) << r;
        EXPECT_EQ(scanner.scanningStatus(), -6);
    }

    o.texture = Texture::Text;
    VQBarcodeScannerPrivate textured;
    EXPECT_EQ(scanRepeatedly(textured, barcoderender::renderCode(code, o), 5), q(code));
}
