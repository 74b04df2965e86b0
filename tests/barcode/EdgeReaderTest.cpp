// The edge reader's edge positions on rows with known sub-sample edges.

#include "BarcodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace barcodetest;

namespace {

constexpr float kWhite = 0.9f;
constexpr float kBlack = 0.12f;

// A sharp code printed at a fractional module width from a fractional start, each sample the
// average light over its pixel [i, i + 1). lightAt(x) is that average for a pixel starting at x,
// so the samples are lightAt(0), lightAt(1), ... and the true crossings are where lightAt meets
// the threshold between them.
struct PrintedRow {
    std::vector<uint8_t> modules;
    double moduleWidth;
    double start;  // left edge of the first bar, in pixels

    double barCover(double from, double to) const
    {
        double cover = 0;
        for (size_t m = 0; m < modules.size(); ++m) {
            if (!modules[m])
                continue;
            const double a = start + double(m) * moduleWidth;
            const double b = a + moduleWidth;
            cover += std::max(0.0, std::min(to, b) - std::max(from, a));
        }
        return cover;
    }
    double lightAt(double x) const
    {
        const double c = barCover(x, x + 1.0);
        return kWhite * (1.0 - c) + kBlack * c;
    }
    std::vector<float> samples(int count) const
    {
        std::vector<float> out(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            out[size_t(i)] = float(lightAt(i));
        return out;
    }
    // Where lightAt crosses the threshold, in order, found on a fine grid and refined by bisection.
    std::vector<double> crossings(double threshold, int count) const
    {
        std::vector<double> out;
        const double step = 1.0 / 64.0;
        for (double x = 0; x + step < count - 1; x += step) {
            double lo = x, hi = x + step;
            const bool below = lightAt(lo) <= threshold;
            if (below == (lightAt(hi) <= threshold))
                continue;
            for (int k = 0; k < 40; ++k) {
                const double mid = (lo + hi) / 2;
                ((lightAt(mid) <= threshold) == below ? lo : hi) = mid;
            }
            out.push_back((lo + hi) / 2);
        }
        return out;
    }
};

}  // namespace

TEST(EdgeReader, EdgesLieWhereTheRowCrossesTheThreshold)
{
    // Fractional widths and starts put edges at every sub-sample phase. A position that mixes in
    // the sample at the previous edge is off here by up to half a sample, depending on the element
    // before: narrow elements then straddle module counts.
    struct Case {
        double moduleWidth;
        double start;
    };
    const std::string code = "036000291452";
    for (const Case &c : {Case{2.7, 3.37}, Case{2.7, 3.9}, Case{3.1, 4.5}, Case{3.3, 3.05}, Case{3.6, 4.21},
                          Case{4.2, 3.66}, Case{4.7, 4.0}, Case{4.7, 3.43}}) {
        const PrintedRow printed{barcoderender::modulesForCode(code), c.moduleWidth, c.start};
        const int count = int(std::ceil(c.start + 95 * c.moduleWidth)) + 4;
        const std::vector<float> row = printed.samples(count);
        // The stretch starts on the last white sample before the code, as after a quiet zone.
        const int base = int(std::floor(c.start)) - 1;
        VQBarcodeScannerPrivate scanner;
        const QString read = scanner.checkForBarcodeAtBaseAddress(row.data() + base, uint32_t(count - base), 0.0f);
        EXPECT_EQ(read.toStdString(), code) << c.moduleWidth << " px/module from " << c.start;

        const auto &edges = scanner.trailingEdgeInfo();
        const double threshold = scanner.trailingEdgeInfo().middlePixelValueForStrip;
        const std::vector<double> truth = printed.crossings(threshold, count);
        ASSERT_GE(truth.size(), size_t(edges.currentBarIndex));
        ASSERT_EQ(edges.currentBarIndex, 57u);
        for (uint32_t e = 0; e < edges.currentBarIndex; ++e) {
            // Positions count from the stretch's first sample.
            EXPECT_NEAR(edges.barStartStopTimes[e] + base, truth[e], 0.1)
                << c.moduleWidth << " px/module from " << c.start << ", edge " << e;
            if (e > 0) {
                EXPECT_NEAR(edges.barStartStopTimes[e] - edges.barStartStopTimes[e - 1], truth[e] - truth[e - 1], 0.2)
                    << c.moduleWidth << " px/module from " << c.start << ", element " << e;
            }
        }
    }
}
