#pragma once

// The few image and vector routines the barcode readers need, as plain loops the compiler can
// vectorise. Sums run in index order with a float accumulator (the build never uses -ffast-math),
// so results are the same on every machine and strict "<" comparisons between sums stay stable.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace VectorRoutines {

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
inline void convolveTruncatedRange(const float *src, float *dst, int count, int extent, const float *kernel,
                                   int from, int to)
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
inline void convolveTruncated(const float *src, float *dst, float *scratch, int count, int extent,
                              const float *kernel)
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
    ResamplingFilter(int sourceWidth, int outputCount, int order)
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
    }

    int sourceWidth() const { return m_sourceWidth; }
    size_t outputCount() const { return m_first.size(); }
    size_t tapCount() const { return m_weights.size(); }
    // The weights of output i, for source samples first(i), first(i) + 1, ...
    int first(size_t i) const { return m_first[i]; }
    const float *weights(size_t i, size_t *count) const
    {
        *count = m_offsets[i + 1] - m_offsets[i];
        return m_weights.data() + m_offsets[i];
    }

    void apply(const float *src, float *dst) const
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
    int m_sourceWidth;
    std::vector<int> m_first;
    std::vector<uint32_t> m_offsets;
    std::vector<float> m_weights;
};

// Linear contrast stretch over a 256-bin histogram: the lowest occupied bin maps to 0.0, the top
// of the highest to 1.0. Values outside [0, 1] fall into the end bins; the span is at least one
// bin, so there is no division by zero.
inline void contrastStretch(float *samples, size_t count)
{
    if (count == 0)
        return;
    auto bin = [](float v) {
        const float b = std::floor(v * 256.0f);
        if (!(b >= 0.0f))
            return 0;
        return b > 255.0f ? 255 : int(b);
    };
    int lowest = 255;
    int highest = 0;
    for (size_t i = 0; i < count; ++i) {
        const int b = bin(samples[i]);
        lowest = std::min(lowest, b);
        highest = std::max(highest, b);
    }
    const float lo = float(lowest) / 256.0f;
    const float hi = float(highest + 1) / 256.0f;
    const float span = hi - lo;
    for (size_t i = 0; i < count; ++i)
        samples[i] = std::clamp((samples[i] - lo) / span, 0.0f, 1.0f);
}

}  // namespace VectorRoutines
