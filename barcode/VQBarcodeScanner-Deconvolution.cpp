// The template reader of VQBarcodeScanner: for blurred codes that the edge reader cannot read.
// The stretch between two quiet zones is fitted to the quiet zones and guards of a blurred model
// code, resampled to 2 samples per module, and each digit is the one whose blurred model fits
// best; single-digit changes on the full model then refine the whole code.

#include "barcode/VQBarcodeScanner_p.h"

#include "barcode/VectorRoutines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace {

constexpr int kDigitWidths[10][4] = {
    {3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1}, {1, 1, 3, 2},
    {1, 2, 3, 1}, {1, 1, 1, 4}, {1, 3, 1, 2}, {1, 2, 1, 3}, {3, 1, 1, 2},
};

constexpr int N = VQBarcodeScannerPrivate::kSampleCount;
constexpr int kExtent = VQBarcodeScannerPrivate::kKernelExtent;
// A digit's 14 samples reach the blurred model this far: changing one digit changes only these
// samples, from 4 before its first to 4 after its last.
constexpr int kDigitSamples = 14;
constexpr int kWindow = kDigitSamples + 2 * kExtent;
// The candidates of one position in the order they are tried: parity 0 digits 0 to 9, then
// parity 1 digits 0 to 9. Their sums run side by side, one lane each.
constexpr int kCandidates = 20;

using VectorRoutines::Float4;

void fillModules(float *barcode, int firstModule, int moduleCount, float value)
{
    std::fill(barcode + 2 * firstModule, barcode + 2 * (firstModule + moduleCount), value);
}

// First sample of digit position p in the model.
constexpr int firstSampleOfDigit(int p)
{
    return 2 * (p < 6 ? 8 + 7 * p : 55 + 7 * (p - 6));
}

void drawDigit(float *barcode, int p, int digit, int parity)
{
    const int firstModule = firstSampleOfDigit(p) / 2;
    // Left digits start with a space, right digits with a bar.
    const float startColour = p < 6 ? 1.0f : 0.0f;
    if (digit < 0 || digit > 9) {
        fillModules(barcode, firstModule, 1, startColour);
        fillModules(barcode, firstModule + 1, 5, 0.5f);
        fillModules(barcode, firstModule + 6, 1, 1.0f - startColour);
        return;
    }
    int module = firstModule;
    float colour = startColour;
    for (int e = 0; e < 4; ++e) {
        const int w = kDigitWidths[digit][parity ? 3 - e : e];
        fillModules(barcode, module, w, colour);
        module += w;
        colour = 1.0f - colour;
    }
}

}  // namespace

struct VQBarcodeScannerPrivate::Tables {
    float kernel[2 * kKernelExtent + 1];
    alignas(16) float unknown[N];
    // by position, then digit, then parity
    alignas(16) float single[12][10][2][N];
    // The same within each position's window (outside it they equal the all-unknown model), by
    // position, then sample, then candidate.
    alignas(16) float singleWindow[12][kWindow][kCandidates];
    // The 14 samples of each candidate drawn as a left digit (0) and a right digit (1), by
    // sample, then candidate.
    alignas(16) float digitLanes[2][kDigitSamples][kCandidates];

    Tables()
    {
        loadKernelToArray(kernel, kKernelExtent);
        int digits[12];
        int parity[12];
        std::fill(digits, digits + 12, -1);
        std::fill(parity, parity + 12, 0);
        generateBarcode(unknown, digits, parity);
        blurBarcode(unknown, unknown, N, kKernelExtent, kernel);
        for (int p = 0; p < 12; ++p) {
            for (int d = 0; d < 10; ++d) {
                for (int q = 0; q < 2; ++q) {
                    std::fill(digits, digits + 12, -1);
                    std::fill(parity, parity + 12, 0);
                    digits[p] = d;
                    parity[p] = q;
                    generateBarcode(single[p][d][q], digits, parity);
                    blurBarcode(single[p][d][q], single[p][d][q], N, kKernelExtent, kernel);
                    const int first = firstSampleOfDigit(p) - kExtent;
                    for (int i = 0; i < kWindow; ++i)
                        singleWindow[p][i][q * 10 + d] = single[p][d][q][first + i];
                }
            }
        }
        float drawn[N];
        for (int side = 0; side < 2; ++side) {
            const int p = side == 0 ? 0 : 6;
            for (int c = 0; c < kCandidates; ++c) {
                drawDigit(drawn, p, c % 10, c / 10);
                for (int i = 0; i < kDigitSamples; ++i)
                    digitLanes[side][i][c] = drawn[firstSampleOfDigit(p) + i];
            }
        }
    }
};

const VQBarcodeScannerPrivate::Tables &VQBarcodeScannerPrivate::tables()
{
    static const Tables *t = new Tables;
    return *t;
}

const float *VQBarcodeScannerPrivate::blurKernel()
{
    return tables().kernel;
}

const float *VQBarcodeScannerPrivate::blurredUnknownBarcode()
{
    return tables().unknown;
}

const float *VQBarcodeScannerPrivate::blurredSingleDigitBarcode(int position, int digit, int parity)
{
    return tables().single[position][digit][parity];
}

void VQBarcodeScannerPrivate::loadKernelToArray(float *kernel, int kernelExtent)
{
    float sum = 0.0f;
    for (int t = -kernelExtent; t <= kernelExtent; ++t) {
        const float v = float((std::cos(std::abs(t) * std::numbers::pi / 5.0) + 1.0) / 2.0);
        kernel[t + kernelExtent] = v;
        sum += v;
    }
    for (int i = 0; i < 2 * kernelExtent + 1; ++i)
        kernel[i] /= sum;
}

void VQBarcodeScannerPrivate::generateBarcode(float *barcode, const int upcDigits[12], const int parityDigits[12])
{
    fillModules(barcode, 0, 5, 1.0f);
    // start guard: bar, space, bar
    fillModules(barcode, 5, 1, 0.0f);
    fillModules(barcode, 6, 1, 1.0f);
    fillModules(barcode, 7, 1, 0.0f);
    // middle guard: space, bar, space, bar, space
    for (int m = 0; m < 5; ++m)
        fillModules(barcode, 50 + m, 1, m % 2 == 0 ? 1.0f : 0.0f);
    // end guard: bar, space, bar
    fillModules(barcode, 97, 1, 0.0f);
    fillModules(barcode, 98, 1, 1.0f);
    fillModules(barcode, 99, 1, 0.0f);
    fillModules(barcode, 100, 5, 1.0f);

    for (int p = 0; p < 12; ++p)
        drawDigit(barcode, p, upcDigits[p], parityDigits[p]);
}

void VQBarcodeScannerPrivate::blurBarcode(const float *source, float *destination, int sampleCount, int kernelExtent,
                                          const float *kernel)
{
    if (sampleCount <= 0)
        return;
    float local[N];
    std::vector<float> large;
    float *scratch = local;
    if (sampleCount > N) {
        large.resize(size_t(sampleCount));
        scratch = large.data();
    }
    VectorRoutines::convolveTruncated(source, destination, scratch, sampleCount, kernelExtent, kernel);
}

namespace {

// Every width's filter, built once for the process when the first scanner is made: building one
// takes about 60 microseconds, and a busy frame may meet hundreds of new widths, which would
// otherwise fall into the first frames. They depend on the width alone and never change.
using FilterTable =
    std::array<std::unique_ptr<const VectorRoutines::ResamplingFilter>,
               VQBarcodeScannerPrivate::kMaximumTemplateWidth - VQBarcodeScannerPrivate::kMinimumTemplateWidth + 1>;

const FilterTable &filterTable()
{
    static const FilterTable *table = [] {
        auto *t = new FilterTable;
        for (int w = VQBarcodeScannerPrivate::kMinimumTemplateWidth;
             w <= VQBarcodeScannerPrivate::kMaximumTemplateWidth; ++w)
            (*t)[size_t(w - VQBarcodeScannerPrivate::kMinimumTemplateWidth)] =
                std::make_unique<const VectorRoutines::ResamplingFilter>(w, N, VQBarcodeScannerPrivate::kLanczosOrder,
                                                                         false);
        return t;
    }();
    return *table;
}

}  // namespace

void VQBarcodeScannerPrivate::buildFilters()
{
    filterTable();
}

const VectorRoutines::ResamplingFilter &VQBarcodeScannerPrivate::lanczosFilterForSourceWidth(int width)
{
    return *filterTable()[size_t(width - kMinimumTemplateWidth)];
}

bool VQBarcodeScannerPrivate::resampleSubrangeStart(int start, int width)
{
    const std::vector<float> &samples = currentLineInfo.floatingMeasuredSamplesForCurrentLine;
    if (start < 0 || width < kMinimumTemplateWidth || width > kMaximumTemplateWidth ||
        int64_t(start) + width > int64_t(samples.size()))
        return false;
    const VectorRoutines::ResamplingFilter &filter = lanczosFilterForSourceWidth(width);
    filter.apply(samples.data() + start, currentDeconvolutionSubrangeInfo.normalizedMeasuredSubrangeSamples);
    m_work += filter.tapCount();
    return true;
}

bool VQBarcodeScannerPrivate::makeNormalizedSamplesForSubrangeStart(int start, int width)
{
    if (!resampleSubrangeStart(start, width))
        return false;
    VectorRoutines::contrastStretch(currentDeconvolutionSubrangeInfo.normalizedMeasuredSubrangeSamples, N);
    return true;
}

float VQBarcodeScannerPrivate::edgeBadnessForStandardBarcodeEdgesBlurredSubrangeStart(int start, int width)
{
    // A pure function of the line and the stretch: remembered for the line.
    EdgeBadnessEntry *slot = nullptr;
    if (start >= 0 && start < (1 << 21) && width >= kMinimumTemplateWidth && width <= kMaximumTemplateWidth) {
        const uint32_t key = uint32_t(start) << 10 | uint32_t(width);
        const size_t mask = m_edgeBadnessMemo.size() - 1;
        for (size_t h = (key * 2654435761u) & mask;; h = (h + 1) & mask) {
            EdgeBadnessEntry &e = m_edgeBadnessMemo[h];
            if (e.generation != m_edgeBadnessGeneration) {
                if (2 * m_edgeBadnessEntries < m_edgeBadnessMemo.size())
                    slot = &e;
                break;
            }
            if (e.key == key)
                return e.badness;
        }
    }
    const float badness = computeEdgeBadness(start, width);
    if (slot) {
        *slot = EdgeBadnessEntry{m_edgeBadnessGeneration, uint32_t(start) << 10 | uint32_t(width), badness};
        ++m_edgeBadnessEntries;
    }
    return badness;
}

float VQBarcodeScannerPrivate::computeEdgeBadness(int start, int width)
{
    // The stretch's range comes from all 210 samples; only the 34 that are compared need it.
    if (!resampleSubrangeStart(start, width))
        return 5.0f;
    const float *model = tables().unknown;
    const float *resampled = currentDeconvolutionSubrangeInfo.normalizedMeasuredSubrangeSamples;
    const VectorRoutines::StretchRange range = VectorRoutines::stretchRange(resampled, N);
    float sum = 0.0f;
    for (auto [first, last] : {std::pair{0, 13}, std::pair{196, 209}, std::pair{102, 107}})
        for (int i = first; i <= last; ++i)
            sum += std::fabs(model[i] - range(resampled[i]));
    return sum;
}

float VQBarcodeScannerPrivate::calculateBadnessOfGeneratedBarcode(const float *barcode)
{
    return calculateBadnessOfGeneratedBarcodeAltivec(barcode);
}

float VQBarcodeScannerPrivate::calculateBadnessOfGeneratedBarcodeAltivec(const float *barcode)
{
    // The vector form: the differences first (vectorised), then the sum in index order.
    float *delta = badnessDelta;
    const float *measured = currentDeconvolutionSubrangeInfo.normalizedMeasuredSubrangeSamples;
    for (int i = 0; i < N; ++i)
        delta[i] = std::fabs(barcode[i] - measured[i]);
    float sum = 0.0f;
    for (int i = 0; i < N; ++i)
        sum += delta[i];
    return sum;
}

float VQBarcodeScannerPrivate::calculateBadnessOfGeneratedBarcodeScalar(const float *barcode)
{
    return VectorRoutines::sumOfAbsoluteDifferences(
        barcode, currentDeconvolutionSubrangeInfo.normalizedMeasuredSubrangeSamples, 0, N - 1);
}

// Every badness below is the sum of |model - measured| over the 210 samples in index order, as
// calculateBadnessOfGeneratedBarcode gives it. The twenty candidates of a position differ only in
// that position's window, so their sums share the part before it (one running sum), add their
// own window terms, then add the same terms after it: twenty sums side by side, each made of the
// same additions in the same order as on its own.
QString VQBarcodeScannerPrivate::decodeBarcodeFromCurrentSubrangeReturnBadness(float *badness)
{
    const Tables &t = tables();
    DeconvolutionSubrangeInfo &info = currentDeconvolutionSubrangeInfo;
    const float *measured = info.normalizedMeasuredSubrangeSamples;
    constexpr int kVectors = kCandidates / 4;
    m_work += 50000;

    // First pass: each position on its own, every other digit unknown.
    float terms[N];
    float before[N + 1];  // before[i]: the running sum of the terms of samples 0 to i - 1
    before[0] = 0.0f;
    for (int i = 0; i < N; ++i) {
        terms[i] = std::fabs(t.unknown[i] - measured[i]);
        before[i + 1] = before[i] + terms[i];
    }
    int digits[12];
    int parity[12];
    alignas(16) float sums[kCandidates];
    for (int p = 0; p < 12; ++p) {
        const int first = firstSampleOfDigit(p) - kExtent;
        Float4 lanes[kVectors];
        for (Float4 &l : lanes)
            l = Float4{} + before[first];
        VectorRoutines::addAbsoluteDifferences<kCandidates>(lanes, t.singleWindow[p], measured, first, first + kWindow);
        VectorRoutines::addTerms<kCandidates>(lanes, terms, first + kWindow, N);
        std::memcpy(sums, lanes, sizeof sums);
        // The first of the lowest; a later one must be strictly lower.
        int choice = 0;
        for (int c = 1; c < kCandidates; ++c)
            if (sums[c] < sums[choice])
                choice = c;
        digits[p] = choice % 10;
        parity[p] = choice / 10;
    }

    generateBarcode(info.generatedBarcode, digits, parity);
    blurBarcode(info.generatedBarcode, info.blurredGeneratedBarcode, N, kKernelExtent, t.kernel);
    float current = calculateBadnessOfGeneratedBarcode(info.blurredGeneratedBarcode);

    // Refinement: at each position, every other digit and parity with the rest of the current
    // code. All twenty of a position are measured against the same rest, whichever of them is
    // kept, so they are summed together and then taken in order, each kept only when strictly
    // lower than the badness so far.
    for (int i = 0; i < N; ++i)
        terms[i] = std::fabs(info.blurredGeneratedBarcode[i] - measured[i]);
    // The window lies inside the model by more than the kernel's reach, so the whole kernel is
    // used there: each blurred sample is the sum of the nine products in order over their weights.
    static_assert(firstSampleOfDigit(0) - 2 * kExtent >= 0);
    static_assert(firstSampleOfDigit(11) + kDigitSamples + 2 * kExtent <= N);
    float kernelWeights = 0.0f;
    for (int k = 0; k < 2 * kExtent + 1; ++k)
        kernelWeights += t.kernel[k];
    alignas(16) float window[kWindow][kCandidates];
    alignas(16) float model[kWindow + 2 * kExtent][kCandidates];
    float drawn[N];
    std::copy(info.generatedBarcode, info.generatedBarcode + N, drawn);
    for (int p = 0; p < 12; ++p) {
        const int first = firstSampleOfDigit(p) - kExtent;
        // The model around the window with each candidate drawn in: the digit's samples from the
        // table, the rest as they are now.
        const int from = first - kExtent;
        for (int j = 0; j < kWindow + 2 * kExtent; ++j) {
            const int sample = from + j - firstSampleOfDigit(p);
            Float4 *lanes = reinterpret_cast<Float4 *>(model[j]);
            if (sample >= 0 && sample < kDigitSamples) {
                const Float4 *drawnLanes = reinterpret_cast<const Float4 *>(t.digitLanes[p < 6 ? 0 : 1][sample]);
                for (int v = 0; v < kVectors; ++v)
                    lanes[v] = drawnLanes[v];
            } else {
                for (int v = 0; v < kVectors; ++v)
                    lanes[v] = Float4{} + drawn[from + j];
            }
        }
        for (int i = 0; i < kWindow; ++i) {
            Float4 sum[kVectors] = {};
            for (int k = 0; k < 2 * kExtent + 1; ++k) {
                const Float4 w = Float4{} + t.kernel[k];
                const Float4 *m = reinterpret_cast<const Float4 *>(model[i + k]);
                for (int v = 0; v < kVectors; ++v)
                    sum[v] += w * m[v];
            }
            Float4 *out = reinterpret_cast<Float4 *>(window[i]);
            for (int v = 0; v < kVectors; ++v)
                out[v] = sum[v] / kernelWeights;
        }
        float sumBefore = 0.0f;
        for (int i = 0; i < first; ++i)
            sumBefore += terms[i];
        Float4 lanes[kVectors];
        for (Float4 &l : lanes)
            l = Float4{} + sumBefore;
        VectorRoutines::addAbsoluteDifferences<kCandidates>(lanes, window, measured, first, first + kWindow);
        VectorRoutines::addTerms<kCandidates>(lanes, terms, first + kWindow, N);
        std::memcpy(sums, lanes, sizeof sums);

        int kept = parity[p] * 10 + digits[p];
        for (int c = 0; c < kCandidates; ++c) {
            if (c != kept && sums[c] < current) {
                current = sums[c];
                kept = c;
            }
        }
        digits[p] = kept % 10;
        parity[p] = kept / 10;
        drawDigit(drawn, p, digits[p], parity[p]);
        drawDigit(info.generatedBarcode, p, digits[p], parity[p]);
        for (int i = 0; i < kWindow; ++i) {
            info.blurredGeneratedBarcode[first + i] = window[i][kept];
            terms[first + i] = std::fabs(window[i][kept] - measured[first + i]);
        }
    }

    bool flags[12];
    for (int p = 0; p < 12; ++p)
        flags[p] = parity[p] != 0;
    currentFrameInfo.scanningStatus = 1;
    *badness = current;
    return validUPCStringFromUPCDigits(digits, flags);
}

QString VQBarcodeScannerPrivate::findDeconvolvedBarcodeInCurrentLineBarcodeBadness(float *barcodeBadness)
{
    QString result;
    float bestBadness = kNoBadness;
    const LineInfo &line = currentLineInfo;
    const std::vector<float> &samples = line.floatingMeasuredSamplesForCurrentLine;
    const int64_t rowWidth = int64_t(samples.size());

    for (uint32_t i = 0; i < line.quietZoneCount; ++i) {
        const Range zoneI = line.quietZones[i];
        const int64_t e = int64_t(zoneI.location) + zoneI.length;
        for (uint32_t j = i + 1; j < line.quietZoneCount; ++j) {
            const Range zoneJ = line.quietZones[j];
            const int64_t s = zoneJ.location;
            if (s - e < kMinimumTemplateWidth)
                continue;
            if (workLimitReached())
                break;

            float high, low;
            const int64_t from = zoneI.location;
            const int64_t to = int64_t(zoneJ.location) + zoneJ.length;
            findHighValueInCurrentLine(&high, &low, size_t(from), size_t(to - from));
            const float threshold = high - 0.375f * (high - low);
            const double margin = 5.0 * double(s - e) / 95.0;

            // first dark sample near the end of zone i
            const double forwardEnd = std::min(double(e) + margin, double(s));
            int64_t first = int64_t(std::max(0.0, double(e) - margin));
            while (double(first) < forwardEnd && samples[size_t(first)] >= threshold)
                ++first;
            if (!(double(first) < forwardEnd))
                continue;

            // last dark sample near the start of zone j
            const double backwardBound = std::max(double(first + 1), double(s) - margin);
            int64_t last = int64_t(std::min(double(s) + margin, double(rowWidth - 1)));
            while (double(last) > backwardBound && samples[size_t(last)] >= threshold)
                --last;
            if (!(double(last) > backwardBound))
                continue;

            const int64_t baseStart64 = int64_t(double(first) + 1.0 - margin);
            const int64_t baseEnd64 = int64_t(double(last) + 1.0 + margin);
            const int baseStart = int(std::clamp<int64_t>(baseStart64, -1, rowWidth + 1));
            const int baseWidth = int(std::clamp<int64_t>(baseEnd64 - baseStart64, -1, rowWidth + 1));

            float currentBest = edgeBadnessForStandardBarcodeEdgesBlurredSubrangeStart(baseStart, baseWidth);
            if (currentBest >= 5.0f)
                continue;

            int dx = 0;
            int dw = 0;
            auto badnessAt = [&](int x, int w) {
                return edgeBadnessForStandardBarcodeEdgesBlurredSubrangeStart(baseStart - x, baseWidth + x + w);
            };
            for (;;) {
                float neighbours[4] = {5.0f, 5.0f, 5.0f, 5.0f};
                if (dx <= 0)
                    neighbours[0] = badnessAt(dx - 1, dw);
                if (dx >= 0)
                    neighbours[1] = badnessAt(dx + 1, dw);
                if (dw <= 0)
                    neighbours[2] = badnessAt(dx, dw - 1);
                if (dw >= 0)
                    neighbours[3] = badnessAt(dx, dw + 1);
                int move = -1;
                float lowest = currentBest;
                for (int k = 0; k < 4; ++k) {
                    if (neighbours[k] < lowest) {
                        lowest = neighbours[k];
                        move = k;
                    }
                }
                if (move < 0)
                    break;
                switch (move) {
                case 0:
                    --dx;
                    break;
                case 1:
                    ++dx;
                    break;
                case 2:
                    --dw;
                    break;
                default:
                    ++dw;
                    break;
                }
                currentBest = lowest;
                if (std::abs(dx) >= 5 || std::abs(dw) >= 5)
                    break;
            }
            m_lastTemplateFit = TemplateFit{baseStart, baseWidth, dx, dw, currentBest};

            if (!makeNormalizedSamplesForSubrangeStart(baseStart - dx, baseWidth + dx + dw))
                continue;
            float badness = kNoBadness;
            const QString code = decodeBarcodeFromCurrentSubrangeReturnBadness(&badness);
            if (badness < bestBadness) {
                bestBadness = badness;
                result = code;
            }
        }
    }
    m_lastTemplateRowBadness = bestBadness;
    *barcodeBadness = result.isEmpty() ? kNoBadness : bestBadness;
    return result;
}
