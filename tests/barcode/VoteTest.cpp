// The vote across presentations: a still scene repeats its readings, so repeated weak readings
// must not add up to a report of a wrong code, while clean edge readings report at once.

#include "BarcodeTestSupport.h"

#include <gtest/gtest.h>

using namespace barcodetest;
using barcoderender::Scene;

namespace {

// The first report within the given presentations of a scene: the same pixels every time, or
// fresh sensor noise in each. Presentation i is at i / 30 s, as from a camera.
struct Report {
    std::string code;
    int presentation = 0;  // 1-based; 0 when nothing was reported
};

Report present(const Scene &scene, const GreyFrame &still, bool fresh, int times)
{
    VQBarcodeScanner scanner;
    double now = 100.0;
    scanner.setClock([&now] { return now; });
    for (int i = 0; i < times; ++i) {
        now = 100.0 + i / 30.0;
        const GreyFrame frame = fresh ? barcoderender::expose(scene, uint32_t(i)) : still;
        const QString code =
            scanner.scanImageSize(float(frame.width), float(frame.height), frame.data(), frame.rowSpan());
        if (!code.isEmpty())
            return {code.toStdString(), i + 1};
    }
    return {};
}

Options options(double moduleWidth, double blur, double noise, uint32_t seed, Texture texture)
{
    Options o;
    o.moduleWidth = moduleWidth;
    o.blur = blur;
    o.noise = noise;
    o.seed = seed;
    o.texture = texture;
    return o;
}

}  // namespace

TEST(Vote, RepeatedFramesGiveNoWrongCodeAndNoFalseReport)
{
    // The far blurred label (1.5 modules at 2 px/module) gives one row the same wrong reading at
    // badness 17.6 in every still frame; three such frames once reported it. The surfaces give
    // one weak reading on one row, frame after frame, still or with fresh noise. The label out of
    // focus by 2 px (0.74 module at 2.7 px/module) is read by the template reader on several
    // rows: independent evidence that must still report it.
    struct Fixture {
        const char *what;
        std::string code;  // "" for a surface without a code
        Options options;
        bool fresh;     // also shown with fresh noise
        bool mustRead;  // within 10 fresh presentations
    };
    const Fixture fixtures[] = {
        {"far blurred label", "8706156633476", options(2.0, 1.5, 0.01, 193, Texture::Text), false, false},
        {"label out of focus", "036000291452", options(2.7, 0.74, 0.01, 3, Texture::Text), true, true},
        {"printed text", "", options(2.5, 0.6, 0.005, 222, Texture::Text), true, false},
        {"blocks and text", "", options(2.5, 0.6, 0.0, 90, Texture::Blocks), false, false},
        {"blocks and text, noisy", "", options(2.5, 0.6, 0.005, 90, Texture::Blocks), true, false},
        {"blocks and text, other", "", options(2.5, 0.6, 0.005, 102, Texture::Blocks), true, false},
        {"stripes", "", options(2.5, 0.3, 0.0, 45, Texture::Stripes), false, false},
        {"paper", "", options(2.5, 0.3, 0.01, 7, Texture::Paper), true, false},
    };
    for (const Fixture &f : fixtures) {
        const Scene scene = f.code.empty() ? barcoderender::renderBackgroundScene(f.options)
                                           : barcoderender::renderCodeScene(f.code, f.options);
        const GreyFrame still =
            f.code.empty() ? barcoderender::renderBackground(f.options) : barcoderender::renderCode(f.code, f.options);
        for (bool fresh : {false, true}) {
            if (fresh && !f.fresh)
                continue;
            for (int times : {1, 3, 10, 30}) {
                if (f.code.empty() && times != 30)
                    continue;
                const Report r = present(scene, still, fresh, times);
                const std::string label =
                    std::string(f.what) + (fresh ? ", fresh noise" : ", still") + ", shown " + std::to_string(times);
                if (!r.code.empty()) {
                    EXPECT_EQ(r.code, f.code) << label << ": reported at " << r.presentation;
                }
                if (f.mustRead && fresh && times >= 10) {
                    EXPECT_EQ(r.code, f.code) << label;
                }
            }
        }
    }
}

TEST(Vote, SharpCodeIsReportedOnTheFirstFrame)
{
    // Read by the edge reader on several rows of one frame: reported at once, then not again
    // within the repeat interval.
    for (const std::string code : {"036000291452", "4006381333931"}) {
        for (double moduleWidth : {2.7, 4.0}) {
            const Options o = options(moduleWidth, 0.0, 0.01, 3, Texture::Text);
            const Scene scene = barcoderender::renderCodeScene(code, o);
            for (bool fresh : {false, true}) {
                const Report once = present(scene, barcoderender::renderCode(code, o), fresh, 1);
                EXPECT_EQ(once.code, code) << moduleWidth << (fresh ? " fresh" : " still");
                const Report twice = present(scene, barcoderender::renderCode(code, o), fresh, 2);
                EXPECT_EQ(twice.code, code);
                EXPECT_EQ(twice.presentation, 1);
            }
        }
    }
}

TEST(Vote, EachRowsTemplateEvidenceCountsOnce)
{
    VQBarcodeScannerPrivate scanner;
    const QString a = "4006381333931";
    // One row giving badness 30 forever never reaches 1/7; other rows add to it.
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(scanner.voteForCandidate(a, 30.0f, nullptr, 2).isNull());
    EXPECT_FLOAT_EQ(scanner.lastScanRunningScore(), 1.0f / 30.0f);
    EXPECT_TRUE(scanner.voteForCandidate(a, 30.0f, nullptr, 0).isNull());
    // A better reading of a row counts what it adds beyond the row's earlier best.
    EXPECT_TRUE(scanner.voteForCandidate(a, 15.0f, nullptr, 2).isNull());
    EXPECT_FLOAT_EQ(scanner.lastScanRunningScore(), float(1.0 / 30.0 + 1.0 / 15.0));
    // An edge reading always counts in full.
    EXPECT_EQ(scanner.voteForCandidate(a, 14.0f), a);

    // A template reading of 7 or less still reports at once, even on a row already counted.
    const QString b = "036000291452";
    EXPECT_TRUE(scanner.voteForCandidate(b, 20.0f, nullptr, 1).isNull());
    EXPECT_EQ(scanner.voteForCandidate(b, 6.5f, nullptr, 1), b);
    // A new candidate starts with no row counted.
    EXPECT_TRUE(scanner.voteForCandidate(a, 20.0f, nullptr, 1).isNull());
    EXPECT_FLOAT_EQ(scanner.lastScanRunningScore(), 1.0f / 20.0f);
}
