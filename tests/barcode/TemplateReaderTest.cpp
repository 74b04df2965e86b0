// The template reader: its pieces (kernel, model, resampling, contrast stretch), the stretch
// refusals, blurred codes the edge reader misses, and how a row chooses among its pairs of zones.

#include "BarcodeTestSupport.h"

#include "barcode/VectorRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace barcodetest;

namespace {

// A row read the way the scanner reads row r of a frame.
void loadRow(VQBarcodeScannerPrivate &scanner, const GreyFrame &frame, int r = 2)
{
    const std::vector<float> row = rowSamples(frame, scanRow(frame.height, r));
    scanner.setCurrentLine(row.data(), uint32_t(row.size()));
}

Options blurred(double moduleWidth, double blur, uint32_t seed = 1)
{
    Options o;
    o.moduleWidth = moduleWidth;
    o.blur = blur;
    o.noise = 0.01;
    o.seed = seed;
    return o;
}

// The left part (up to column split) of a, the rest of b: two labels on one row.
GreyFrame joined(const GreyFrame &a, const GreyFrame &b, int split)
{
    GreyFrame f = a;
    for (int y = 0; y < f.height; ++y)
        std::copy_n(b.pixels.begin() + y * b.width + split, b.width - split, f.pixels.begin() + y * f.width + split);
    return f;
}

}  // namespace

TEST(TemplateReader, KernelIsANormalisedRaisedCosine)
{
    const float *k = VQBarcodeScannerPrivate::blurKernel();
    const float expected[9] = {0.0191f, 0.0691f, 0.1309f, 0.1809f, 0.2f, 0.1809f, 0.1309f, 0.0691f, 0.0191f};
    float sum = 0;
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(k[i], expected[i], 1e-4f) << i;
        sum += k[i];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);

    // Truncated at the ends and renormalised: white stays exactly white.
    float white[VQBarcodeScannerPrivate::kSampleCount];
    std::fill(std::begin(white), std::end(white), 1.0f);
    VQBarcodeScannerPrivate::blurBarcode(white, white, VQBarcodeScannerPrivate::kSampleCount, 4, k);
    for (float v : white)
        EXPECT_FLOAT_EQ(v, 1.0f);
    // The model's white quiet zones blur to white at the outer ends.
    EXPECT_FLOAT_EQ(VQBarcodeScannerPrivate::blurredUnknownBarcode()[0], 1.0f);
    EXPECT_FLOAT_EQ(VQBarcodeScannerPrivate::blurredUnknownBarcode()[209], 1.0f);
}

TEST(TemplateReader, ModelMatchesTheSymbology)
{
    // The model of a known code, 2 samples per module, equals the renderer's modules (which are
    // drawn from an independent table), with 5 white modules either side.
    const std::string code = "4006381333931";
    const std::vector<uint8_t> modules = barcoderender::modulesForCode(code);
    ASSERT_EQ(modules.size(), 95u);
    const bool parityOfFirstDigit4[6] = {0, 1, 0, 0, 1, 1};
    int digits[12];
    int parity[12];
    for (int p = 0; p < 12; ++p) {
        digits[p] = code[size_t(p + 1)] - '0';
        parity[p] = p < 6 ? parityOfFirstDigit4[p] : 0;
    }
    float model[VQBarcodeScannerPrivate::kSampleCount];
    VQBarcodeScannerPrivate::generateBarcode(model, digits, parity);
    for (int m = 0; m < 105; ++m) {
        const float expected = m < 5 || m >= 100 ? 1.0f : (modules[size_t(m - 5)] ? 0.0f : 1.0f);
        EXPECT_EQ(model[2 * m], expected) << m;
        EXPECT_EQ(model[2 * m + 1], expected) << m;
    }

    // An unknown digit: first module in its starting colour, five grey, the last in the other.
    std::fill(std::begin(digits), std::end(digits), -1);
    VQBarcodeScannerPrivate::generateBarcode(model, digits, parity);
    const float left[7] = {1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0};
    for (int m = 0; m < 7; ++m) {
        EXPECT_EQ(model[2 * (8 + m)], left[m]);          // first left digit
        EXPECT_EQ(model[2 * (55 + m)], 1.0f - left[m]);  // first right digit starts with a bar
    }

    // The checked assembly agrees: these digits and flags are the code.
    bool flags[12];
    for (int p = 0; p < 12; ++p) {
        digits[p] = code[size_t(p + 1)] - '0';
        flags[p] = parity[p] != 0;
    }
    EXPECT_EQ(VQBarcodeScannerPrivate::validUPCStringFromUPCDigits(digits, flags), q(code));
}

TEST(TemplateReader, ResamplingFilterWeightsSumToOne)
{
    for (int width : {114, 209, 210, 211, 400, 639}) {
        const VectorRoutines::ResamplingFilter filter(width, 210, VQBarcodeScannerPrivate::kLanczosOrder);
        ASSERT_EQ(filter.outputCount(), 210u);
        for (size_t i = 0; i < 210; ++i) {
            size_t count = 0;
            const float *w = filter.weights(i, &count);
            double sum = 0;
            for (size_t k = 0; k < count; ++k)
                sum += w[k];
            EXPECT_NEAR(sum, 1.0, 1e-5) << width << " output " << i;
        }
        // Shrinking widens the kernel so that every source sample is seen.
        size_t middleCount = 0;
        filter.weights(105, &middleCount);
        EXPECT_GE(double(middleCount), 2 * 3 * std::max(1.0, width / 210.0) - 1) << width;
    }
}

TEST(TemplateReader, ResamplingFourOutputsAtATimeEqualsThePlainLoop)
{
    std::mt19937 random(9);
    std::uniform_real_distribution<float> light(0.0f, 1.0f);
    for (int width : {114, 115, 209, 210, 333, 638, 639}) {
        const VectorRoutines::ResamplingFilter filter(width, 210, VQBarcodeScannerPrivate::kLanczosOrder);
        std::vector<float> row(static_cast<size_t>(width));
        for (float &v : row)
            v = light(random);
        float lanes[210], plain[210];
        filter.apply(row.data(), lanes);
        filter.applyOneByOne(row.data(), plain);
        for (int i = 0; i < 210; ++i)
            ASSERT_EQ(lanes[i], plain[i]) << width << " output " << i;  // bit for bit
    }
}

TEST(TemplateReader, RangeExtremesEqualASearchOfTheRange)
{
    std::mt19937 random(4);
    std::uniform_real_distribution<float> light(0.0f, 1.0f);
    std::vector<float> row(640);
    for (float &v : row)
        v = light(random);
    VectorRoutines::RangeExtremes extremes;
    extremes.build(row.data(), row.size());
    for (size_t first : {size_t(0), size_t(1), size_t(17), size_t(300), size_t(639)}) {
        for (size_t count = 1; first + count <= row.size(); count += 1 + count / 3) {
            float high = 0.0f, low = 1.0f, searchedHigh = 0.0f, searchedLow = 1.0f;
            extremes.query(first, count, high, low);
            VectorRoutines::maxAndMin(row.data() + first, count, searchedHigh, searchedLow);
            ASSERT_EQ(high, searchedHigh) << first << "+" << count;
            ASSERT_EQ(low, searchedLow) << first << "+" << count;
        }
    }
}

TEST(TemplateReader, ContrastStretchMapsTheOccupiedBinsToTheFullRange)
{
    // 0.25 is the bottom of bin 64; 0.7499 lies in bin 191, whose top is 0.75.
    std::vector<float> v = {0.25f, 0.5f, 0.7499f, 0.45f};
    VectorRoutines::contrastStretch(v.data(), v.size());
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    EXPECT_FLOAT_EQ(v[1], 0.5f);
    EXPECT_NEAR(v[2], 0.9998f, 1e-5f);
    EXPECT_FLOAT_EQ(v[3], 0.4f);

    // Ringing outside [0, 1] falls into the end bins and is clipped.
    std::vector<float> r = {-0.2f, 0.5f, 1.3f};
    VectorRoutines::contrastStretch(r.data(), r.size());
    EXPECT_FLOAT_EQ(r[0], 0.0f);
    EXPECT_FLOAT_EQ(r[1], 0.5f);
    EXPECT_FLOAT_EQ(r[2], 1.0f);

    // A flat stretch does not divide by zero.
    std::vector<float> flat(10, 0.4f);
    VectorRoutines::contrastStretch(flat.data(), flat.size());
    for (float x : flat)
        EXPECT_TRUE(std::isfinite(x));
}

TEST(TemplateReader, StretchesOutsideTheResamplingRangeAreRefused)
{
    std::vector<float> row(700, 1.0f);
    for (size_t i = 0; i < row.size(); i += 4)
        row[i] = 0.0f;
    VQBarcodeScannerPrivate scanner;
    scanner.setCurrentLine(row.data(), uint32_t(row.size()));
    struct Case {
        int start, width;
        bool accepted;
    };
    for (const Case &c : {Case{0, 113, false}, Case{0, 114, true}, Case{0, 639, true}, Case{0, 640, false},
                          Case{-1, 200, false}, Case{500, 200, true}, Case{501, 200, false}}) {
        EXPECT_EQ(scanner.makeNormalizedSamplesForSubrangeStart(c.start, c.width), c.accepted)
            << c.start << "+" << c.width;
        if (!c.accepted) {
            EXPECT_EQ(scanner.edgeBadnessForStandardBarcodeEdgesBlurredSubrangeStart(c.start, c.width), 5.0f);
        }
    }
}

TEST(TemplateReader, ReadsBlurredCodesThatTheEdgeReaderMisses)
{
    std::mt19937 random(77);
    for (double moduleWidth : {2.5, 4.0}) {
        for (int n = 0; n < 4; ++n) {
            const std::string code = barcoderender::randomCode(random, n % 2 == 0);
            Options o = blurred(moduleWidth, 1.0, uint32_t(n + 1));
            o.upsideDown = n == 3;
            const GreyFrame frame = barcoderender::renderCode(code, o);
            VQBarcodeScannerPrivate scanner;
            int templateRows = 0;
            for (int r = 0; r < 5; ++r) {
                loadRow(scanner, frame, r);
                float badness = 0;
                EXPECT_TRUE(scanner.findTrailingEdgeBarcodeInCurrentLineBarcodeBadness(&badness).isNull());
                const QString got = scanner.findDeconvolvedBarcodeInCurrentLineBarcodeBadness(&badness);
                if (!got.isEmpty()) {
                    EXPECT_EQ(got, q(code));
                    EXPECT_LT(badness, VQBarcodeScannerPrivate::kNoBadness);
                    ++templateRows;
                }
                // The climb never takes the stretch more than 5 samples from its base.
                EXPECT_LE(std::abs(scanner.lastTemplateFit().dx), 5);
                EXPECT_LE(std::abs(scanner.lastTemplateFit().dw), 5);
            }
            EXPECT_GE(templateRows, 3) << code << " at " << moduleWidth;
            VQBarcodeScannerPrivate voting;
            EXPECT_EQ(scanRepeatedly(voting, frame, 5), q(code));
        }
    }
}

TEST(TemplateReader, SlightlyBlurredCodeGivesTheEdgeReadersDigits)
{
    const std::string code = "036000291452";
    // A light blur (0.6 module at 3 px/module) that the edge reader still reads.
    const GreyFrame frame = barcoderender::renderCode(code, blurred(3.0, 0.6));
    VQBarcodeScannerPrivate scanner;
    int both = 0;
    for (int r = 0; r < 5; ++r) {
        loadRow(scanner, frame, r);
        float edgeBadness = 0, templateBadness = 0;
        const QString byEdges = scanner.findTrailingEdgeBarcodeInCurrentLineBarcodeBadness(&edgeBadness);
        const QString byTemplate = scanner.findDeconvolvedBarcodeInCurrentLineBarcodeBadness(&templateBadness);
        if (!byTemplate.isEmpty()) {
            EXPECT_EQ(byTemplate, q(code));
        }
        both += byEdges == q(code) && byTemplate == q(code);
    }
    EXPECT_GE(both, 3);
}

TEST(TemplateReader, RowYieldsTheDecodingWithTheLowestBadness)
{
    // Two labels on one row; a blur near the model's (1 module) fits better than a sharp print.
    Options left = blurred(2.0, 1.0, 5);
    left.centreX = 0.27;
    Options right = blurred(2.0, 0.35, 5);
    right.centreX = 0.75;
    const std::string a = "4006381333931";
    const std::string b = "036000291452";

    auto badnessAlone = [](const GreyFrame &frame) {
        VQBarcodeScannerPrivate s;
        loadRow(s, frame);
        float badness = 0;
        const QString code = s.findDeconvolvedBarcodeInCurrentLineBarcodeBadness(&badness);
        return std::pair{code, s.lastTemplateRowBadness()};
    };
    // Each alone, then both on one row in either order.
    for (bool swap : {false, true}) {
        Options oa = left, ob = right;
        if (swap)
            std::swap(oa.centreX, ob.centreX);
        const GreyFrame fa = barcoderender::renderCode(a, oa);
        const GreyFrame fb = barcoderender::renderCode(b, ob);
        const auto [codeA, badnessA] = badnessAlone(fa);
        const auto [codeB, badnessB] = badnessAlone(fb);
        ASSERT_EQ(codeA, q(a));
        ASSERT_EQ(codeB, q(b));
        ASSERT_LT(badnessA, badnessB);

        const GreyFrame both = swap ? joined(fb, fa, 320) : joined(fa, fb, 320);
        VQBarcodeScannerPrivate scanner;
        loadRow(scanner, both);
        float badness = 0;
        EXPECT_EQ(scanner.findDeconvolvedBarcodeInCurrentLineBarcodeBadness(&badness), q(a)) << swap;
        EXPECT_FLOAT_EQ(badness, badnessA);
    }
}

TEST(TemplateReader, BetterFittingDecodingWithAFailedCheckWipesTheRow)
{
    // The well-fitting label carries a wrong check digit; the other one is valid but fits worse.
    Options bad = blurred(2.0, 1.0, 5);
    bad.centreX = 0.27;
    Options good = blurred(2.0, 0.35, 5);
    good.centreX = 0.75;
    const std::string wrong = barcoderender::withWrongCheckDigit("4006381333931");
    const std::string valid = "036000291452";
    const GreyFrame fw = barcoderender::renderCode(wrong, bad);
    const GreyFrame fv = barcoderender::renderCode(valid, good);

    VQBarcodeScannerPrivate alone;
    loadRow(alone, fv);
    float badness = 0;
    ASSERT_EQ(alone.findDeconvolvedBarcodeInCurrentLineBarcodeBadness(&badness), q(valid));
    const float validBadness = badness;
    loadRow(alone, fw);
    EXPECT_TRUE(alone.findDeconvolvedBarcodeInCurrentLineBarcodeBadness(&badness).isNull());
    ASSERT_LT(alone.lastTemplateRowBadness(), validBadness);

    VQBarcodeScannerPrivate scanner;
    loadRow(scanner, joined(fw, fv, 320));
    EXPECT_TRUE(scanner.findDeconvolvedBarcodeInCurrentLineBarcodeBadness(&badness).isNull());
    EXPECT_EQ(badness, VQBarcodeScannerPrivate::kNoBadness);
}

TEST(TemplateReader, SkipsPairsWithNoDarkSampleNearTheZone)
{
    // Bright zones bounded by light jitter (too uneven to be a zone, too light to be a bar) that
    // reaches well past the margin of five modules; the dark bars lie only deep inside.
    auto jitter = [](std::vector<float> &row, int count) {
        for (int i = 0; i < count; ++i)
            row.push_back(i % 2 ? 0.97f : 0.9f);
    };
    std::vector<float> row(20, 1.0f);
    jitter(row, 40);
    row.insert(row.end(), 20, 1.0f);
    jitter(row, 40);
    for (int i = 0; i < 220; ++i)
        row.push_back((i / 3) % 2 ? 1.0f : 0.0f);
    jitter(row, 40);
    row.insert(row.end(), 20, 1.0f);
    VQBarcodeScannerPrivate scanner;
    scanner.setCurrentLine(row.data(), uint32_t(row.size()));
    ASSERT_EQ(scanner.lineInfo().quietZoneCount, 3u);
    float badness = 0;
    EXPECT_TRUE(scanner.findDeconvolvedBarcodeInCurrentLineBarcodeBadness(&badness).isNull());
    EXPECT_EQ(scanner.lastTemplateRowBadness(), VQBarcodeScannerPrivate::kNoBadness);
    EXPECT_EQ(scanner.lastTemplateFit().baseWidth, 0);  // no stretch got as far as the fit
}
