#pragma once

// The few image and vector routines the barcode readers need, as plain loops the compiler can
// vectorise. Sums run in index order with a float accumulator (the build never uses -ffast-math),
// so results are the same on every machine and strict "<" comparisons between sums stay stable.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace VectorRoutines {

// Four floats in one vector register where the machine has them (SSE2 on x86-64, NEON on ARM),
// in plain code elsewhere. Each lane is computed exactly as the same scalar expression, so lanes
// that carry several sums side by side give the sums of the plain loops bit for bit.
// May alias: arrays of floats are read and written through it.
typedef float Float4 __attribute__((vector_size(16), __may_alias__));
typedef int32_t Int4 __attribute__((vector_size(16)));

inline Float4 abs4(Float4 v)
{
    return (Float4)((Int4)v & 0x7fffffff);
}

// Lanes of running sums: for each sample i in [first, last), every lane c adds
// |lanes[i - first][c] - measured[i]|, in index order. count is a multiple of 4.
template <int count>
inline void addAbsoluteDifferences(Float4 *sums, const float (*lanes)[count], const float *measured, int first,
                                   int last)
{
    static_assert(count % 4 == 0);
    for (int i = first; i < last; ++i) {
        const Float4 m = Float4{} + measured[i];
        const Float4 *w = reinterpret_cast<const Float4 *>(lanes[i - first]);
        for (int v = 0; v < count / 4; ++v)
            sums[v] += abs4(w[v] - m);
    }
}

// Lanes of running sums that all add the same term of each sample in [first, last).
template <int count>
inline void addTerms(Float4 *sums, const float *terms, int first, int last)
{
    for (int i = first; i < last; ++i) {
        const Float4 t = Float4{} + terms[i];
        for (int v = 0; v < count / 4; ++v)
            sums[v] += t;
    }
}

// Planar 8-bit to planar float: 0 -> 0.0, 255 -> 1.0.
inline void convertPlanar8toPlanarF(const uint8_t *src, float *dst, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        dst[i] = float(src[i]) / 255.0f;
}

// Largest and smallest sample; high and low keep the values they come in with as starting points.
inline void maxAndMin(const float *samples, size_t count, float &high, float &low)
{
    float hi = high;
    float lo = low;
    for (size_t i = 0; i < count; ++i) {
        const float v = samples[i];
        hi = v > hi ? v : hi;
        lo = v < lo ? v : lo;
    }
    high = hi;
    low = lo;
}

// Largest and smallest sample of any range of a row in constant time, after one pass over the
// row per power of two (a sparse table). Maximum and minimum are exact, so a query gives what
// maxAndMin gives over the same range.
class RangeExtremes {
public:
    void build(const float *samples, size_t count)
    {
        m_count = count;
        m_levels = 1;
        while ((size_t(1) << m_levels) <= count)
            ++m_levels;
        m_high.resize(m_levels * count);
        m_low.resize(m_levels * count);
        std::copy(samples, samples + count, m_high.begin());
        std::copy(samples, samples + count, m_low.begin());
        for (size_t level = 1; level < m_levels; ++level) {
            const size_t half = size_t(1) << (level - 1);
            const float *hi = m_high.data() + (level - 1) * count;
            const float *lo = m_low.data() + (level - 1) * count;
            float *nextHi = m_high.data() + level * count;
            float *nextLo = m_low.data() + level * count;
            for (size_t i = 0; i + 2 * half <= count; ++i) {
                nextHi[i] = std::max(hi[i], hi[i + half]);
                nextLo[i] = std::min(lo[i], lo[i + half]);
            }
        }
    }
    size_t count() const { return m_count; }
    // Over [first, first + count), which must lie in the row and not be empty; high and low keep
    // the values they come in with as starting points, as in maxAndMin.
    void query(size_t first, size_t count, float &high, float &low) const
    {
        size_t level = 0;
        while ((size_t(2) << level) <= count)
            ++level;
        const size_t second = first + count - (size_t(1) << level);
        const float *hi = m_high.data() + level * m_count;
        const float *lo = m_low.data() + level * m_count;
        const float h = std::max(hi[first], hi[second]);
        const float l = std::min(lo[first], lo[second]);
        high = h > high ? h : high;
        low = l < low ? l : low;
    }

private:
    size_t m_count = 0;
    size_t m_levels = 0;
    std::vector<float> m_high;
    std::vector<float> m_low;
};

// Sum of |a[i] - b[i]| for i in [first, last], added to sum in index order.
inline float sumOfAbsoluteDifferences(const float *a, const float *b, size_t first, size_t last, float sum = 0.0f)
{
    for (size_t i = first; i <= last; ++i)
        sum += std::fabs(a[i] - b[i]);
    return sum;
}

// Convolution with a symmetric kernel of 2 * extent + 1 taps, for outputs [from, to). At the ends
// the kernel is cut to the samples that exist and renormalised by the weights used, so a constant
// signal stays constant. src and dst must not overlap.
inline void convolveTruncatedRange(const float *src, float *dst, int count, int extent, const float *kernel, int from,
                                   int to)
{
    for (int i = std::max(0, from); i < std::min(count, to); ++i) {
        const int first = std::max(0, i - extent);
        const int last = std::min(count - 1, i + extent);
        float sum = 0.0f;
        float weights = 0.0f;
        for (int j = first; j <= last; ++j) {
            const float w = kernel[j - i + extent];
            sum += w * src[j];
            weights += w;
        }
        dst[i] = weights > 0.0f ? sum / weights : 0.0f;
    }
}

// The whole signal; src and dst may be the same buffer; scratch must hold count floats.
inline void convolveTruncated(const float *src, float *dst, float *scratch, int count, int extent, const float *kernel)
{
    convolveTruncatedRange(src, scratch, count, extent, kernel, 0, count);
    std::copy(scratch, scratch + count, dst);
}

// Lanczos windowed sinc of order a: sinc(x) * sinc(x / a) for |x| < a, else 0.
inline double lanczos(double x, int a)
{
    if (x == 0.0)
        return 1.0;
    if (std::fabs(x) >= a)
        return 0.0;
    const double px = std::numbers::pi * x;
    return a * std::sin(px) * std::sin(px / a) / (px * px);
}

// A resampling filter from sourceWidth samples to outputCount samples. The kernel widens by the
// scale when shrinking, so every source sample contributes (no aliasing of narrow bars). Taps
// outside the source read 0.0 but keep their weight; the weights of each output sum to 1.
class ResamplingFilter {
public:
    // keepPlainWeights keeps the weights one output after the other beside the packed ones, for
    // weights() and applyOneByOne(); a filter that only applies does without them.
    ResamplingFilter(int sourceWidth, int outputCount, int order, bool keepPlainWeights = true)
        : m_sourceWidth(sourceWidth), m_first(size_t(outputCount)), m_offsets(size_t(outputCount) + 1)
    {
        const double scale = double(outputCount) / double(sourceWidth);
        const double f = std::min(1.0, scale);
        const double radius = order / f;
        std::vector<double> taps;
        for (int i = 0; i < outputCount; ++i) {
            const double centre = (i + 0.5) / scale - 0.5;
            const int first = int(std::ceil(centre - radius));
            const int last = int(std::floor(centre + radius));
            taps.clear();
            double total = 0.0;
            int start = first;
            for (int j = first; j <= last; ++j) {
                const double d = (j - centre) * f;
                if (std::fabs(j - centre) >= radius) {
                    if (taps.empty())
                        start = j + 1;
                    continue;
                }
                const double w = lanczos(d, order);
                taps.push_back(w);
                total += w;
            }
            m_first[size_t(i)] = start;
            m_offsets[size_t(i)] = uint32_t(m_weights.size());
            for (double w : taps)
                m_weights.push_back(float(total != 0.0 ? w / total : 0.0));
        }
        m_offsets[size_t(outputCount)] = uint32_t(m_weights.size());
        m_tapCount = m_weights.size();
        pack();
        if (!keepPlainWeights) {
            m_weights = {};
            m_offsets = {};
        }
    }

    int sourceWidth() const { return m_sourceWidth; }
    size_t outputCount() const { return m_first.size(); }
    size_t tapCount() const { return m_tapCount; }
    // The weights of output i, for source samples first(i), first(i) + 1, ...
    int first(size_t i) const { return m_first[i]; }
    const float *weights(size_t i, size_t *count) const
    {
        *count = m_offsets[i + 1] - m_offsets[i];
        return m_weights.data() + m_offsets[i];
    }

    // Four outputs at a time, one lane each. Every output adds the same products in the same order
    // as applyOneByOne: taps outside the source read zero and padding taps weigh zero, and adding a
    // product that is zero leaves a sum as it is. So the results are equal bit for bit.
    void apply(const float *src, float *dst) const
    {
        const size_t outputs = m_first.size();
        const size_t groups = (outputs + 3) / 4;
        const int width = m_sourceWidth;
        for (size_t g = 0; g < groups; ++g) {
            const int *first = m_packedFirst.data() + 4 * g;
            const Float4 *w = reinterpret_cast<const Float4 *>(m_packedWeights.data()) + g * size_t(m_packedTaps);
            Float4 sum{};
            if (m_groupInside[g]) {
                const float *p0 = src + first[0];
                const float *p1 = src + first[1];
                const float *p2 = src + first[2];
                const float *p3 = src + first[3];
                for (int k = 0; k < m_packedTaps; ++k) {
                    const Float4 x = {p0[k], p1[k], p2[k], p3[k]};
                    sum += w[k] * x;
                }
            } else {
                auto at = [src, width](int j) { return j >= 0 && j < width ? src[j] : 0.0f; };
                for (int k = 0; k < m_packedTaps; ++k) {
                    const Float4 x = {at(first[0] + k), at(first[1] + k), at(first[2] + k), at(first[3] + k)};
                    sum += w[k] * x;
                }
            }
            alignas(16) float out[4];
            std::memcpy(out, &sum, sizeof out);
            for (size_t l = 0; l < 4 && 4 * g + l < outputs; ++l)
                dst[4 * g + l] = out[l];
        }
    }

    // The plain loop: one output after the other, in-source taps only.
    void applyOneByOne(const float *src, float *dst) const
    {
        for (size_t i = 0; i < m_first.size(); ++i) {
            const int first = m_first[i];
            const float *w = m_weights.data() + m_offsets[i];
            const int n = int(m_offsets[i + 1] - m_offsets[i]);
            const int lo = std::max(0, -first);
            const int hi = std::min(n, m_sourceWidth - first);
            float sum = 0.0f;
            for (int k = lo; k < hi; ++k)
                sum += w[k] * src[first + k];
            dst[i] = sum;
        }
    }

private:
    // The same weights in groups of four outputs, tap by tap, each output padded with zero weights
    // to the longest; outputs past the last (to fill a group) weigh nothing.
    void pack()
    {
        const size_t outputs = m_first.size();
        const size_t groups = (outputs + 3) / 4;
        m_packedTaps = 0;
        for (size_t i = 0; i < outputs; ++i)
            m_packedTaps = std::max(m_packedTaps, int(m_offsets[i + 1] - m_offsets[i]));
        m_packedFirst.assign(4 * groups, 0);
        m_packedWeights.assign(4 * groups * size_t(m_packedTaps), 0.0f);
        for (size_t i = 0; i < outputs; ++i) {
            const size_t g = i / 4;
            const size_t lane = i % 4;
            m_packedFirst[i] = m_first[i];
            const size_t n = m_offsets[i + 1] - m_offsets[i];
            for (size_t k = 0; k < n; ++k)
                m_packedWeights[(g * size_t(m_packedTaps) + k) * 4 + lane] = m_weights[m_offsets[i] + k];
        }
        // Groups whose taps all lie in the source read it directly.
        m_groupInside.assign(groups, 1);
        for (size_t i = 0; i < 4 * groups; ++i)
            if (m_packedFirst[i] < 0 || m_packedFirst[i] + m_packedTaps > m_sourceWidth)
                m_groupInside[i / 4] = 0;
    }

    int m_sourceWidth;
    std::vector<int> m_first;
    std::vector<uint32_t> m_offsets;
    std::vector<float> m_weights;
    size_t m_tapCount = 0;
    int m_packedTaps = 0;
    std::vector<int> m_packedFirst;
    std::vector<uint8_t> m_groupInside;
    std::vector<float> m_packedWeights;
};

// The range of a linear contrast stretch over a 256-bin histogram (below): the lowest occupied
// bin and the top of the highest. Bins only grow with the value, so they are the bins of the
// smallest and the largest sample.
struct StretchRange {
    float lo = 0.0f;
    float span = 1.0f;
    float operator()(float v) const { return std::clamp((v - lo) / span, 0.0f, 1.0f); }
};

inline int histogramBin(float v)
{
    const float b = std::floor(v * 256.0f);
    if (!(b >= 0.0f))
        return 0;
    return b > 255.0f ? 255 : int(b);
}

inline StretchRange stretchRange(const float *samples, size_t count)
{
    if (count == 0)
        return {};
    float high = samples[0];
    float low = samples[0];
    maxAndMin(samples, count, high, low);
    const float lo = float(histogramBin(low)) / 256.0f;
    const float hi = float(histogramBin(high) + 1) / 256.0f;
    return {lo, hi - lo};
}

// Linear contrast stretch over a 256-bin histogram: the lowest occupied bin maps to 0.0, the top
// of the highest to 1.0. Values outside [0, 1] fall into the end bins; the span is at least one
// bin, so there is no division by zero.
inline void contrastStretch(float *samples, size_t count)
{
    const StretchRange range = stretchRange(samples, count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = range(samples[i]);
}

}  // namespace VectorRoutines
