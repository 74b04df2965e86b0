/*
 * Decodes an EAN-13 or UPC-A code from five fixed rows of a grey frame and decides when a reading
 * is certain enough to report. setFrame must accept the frame first; a row is then turned into
 * floats in the line buffer, split at its quiet zones and given to the edge reader, with the
 * template reader as the fallback. The edge reader records threshold crossings in
 * currentTrailingEdgeSubrangeInfo, turns them into digits and parity flags, and accepts them if
 * the check digit agrees. voteForCandidate gathers readings across rows and frames, so its state
 * outlives a single scan. findQuietZones must run whenever the line buffer changes, because it
 * also invalidates what was cached for the line before.
 */
#include "barcode/VQBarcodeScanner_p.h"

#include "barcode/VectorRoutines.h"
#include "model/LIMedia.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

// Module widths of the "L" code of each digit: space, bar, space, bar.
constexpr int kDigitWidths[10][4] = {
    {3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1}, {1, 1, 3, 2},
    {1, 2, 3, 1}, {1, 1, 1, 4}, {1, 3, 1, 2}, {1, 2, 1, 3}, {3, 1, 1, 2},
};

// Parity of the six left digits for each first digit of an EAN-13 code; 1 = even ("G", the L
// code reversed).
constexpr bool kParityPatterns[10][6] = {
    {0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 1, 1}, {0, 0, 1, 1, 0, 1}, {0, 0, 1, 1, 1, 0}, {0, 1, 0, 0, 1, 1},
    {0, 1, 1, 0, 0, 1}, {0, 1, 1, 1, 0, 0}, {0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 0}, {0, 1, 1, 0, 1, 0},
};

// Heights of the rows as fractions of the frame, tried in this order. They are below 1, so the
// truncated row index stays inside the frame: at a height of 480 the first row is 177 and the last
// 302.
constexpr double kRowFractions[5] = {0.37, 0.45, 0.50, 0.55, 0.63};

// The epoch is arbitrary, which is enough because the repeat rule uses differences. A steady clock
// keeps changes of the system time from stretching or cutting the interval.
double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

VQBarcodeScanner::VQBarcodeScanner() : d(std::make_unique<VQBarcodeScannerPrivate>()) {}

// Defined here, where VQBarcodeScannerPrivate is a complete type; the unique_ptr in the public
// header could not delete it otherwise.
VQBarcodeScanner::~VQBarcodeScanner() = default;

QString VQBarcodeScanner::scanImageSize(float width, float height, const uint8_t *baseAddress, uint32_t rowSpan)
{
    return d->scanImageSize(width, height, baseAddress, rowSpan);
}

void VQBarcodeScanner::setClock(Clock clock)
{
    d->setClock(std::move(clock));
}

int32_t VQBarcodeScanner::scanningStatus() const
{
    return d->scanningStatus();
}

VQBarcodeScannerPrivate::VQBarcodeScannerPrivate() : m_clock(steadySeconds)
{
    // The class-wide tables and filters, before the first scan.
    tables();
    buildFilters();
}

VQBarcodeScannerPrivate::~VQBarcodeScannerPrivate() = default;

// An empty function falls back to the steady clock, since voteForCandidate calls m_clock without
// testing it.
void VQBarcodeScannerPrivate::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(steadySeconds);
}

// ---- frame ----

bool VQBarcodeScannerPrivate::setFrame(float width, float height, const uint8_t *baseAddress, uint32_t rowSpan)
{
    // Cleared before the checks, so a rejected frame leaves a null base address and
    // decodeBarcodeFromRow cannot read the previous frame's pixels.
    currentFrameInfo = FrameInfo{};
    m_work = 0;
    // Tested before any conversion to an integer, which is undefined for NaN and infinity. A size
    // of at least 1 leaves at least one pixel after truncation.
    if (!baseAddress || !std::isfinite(width) || !std::isfinite(height) || width < 1.0f || height < 1.0f)
        return false;
    // The row span bounds the width, so the pixel count fits 32 bits; the height is bounded the
    // same way, so row offsets (computed in size_t) cannot overflow on a 64-bit machine.
    if (double(width) > double(rowSpan) || double(height) > double(std::numeric_limits<uint32_t>::max()))
        return false;
    currentFrameInfo.framebufferWidth = width;
    currentFrameInfo.framebufferHeight = height;
    currentFrameInfo.framebufferBaseAddress = baseAddress;
    currentFrameInfo.rowSpan = rowSpan;
    return true;
}

QString VQBarcodeScannerPrivate::scanImageSize(float width, float height, const uint8_t *baseAddress, uint32_t rowSpan)
{
    if (!setFrame(width, height, baseAddress, rowSpan))
        return {};
    // The five rows share one work budget, because setFrame clears m_work once per frame.
    for (uint32_t row = 0; row < 5 && !workLimitReached(); ++row) {
        currentLineInfo.rowToScanIndex = row;
        float badness = kNoBadness;
        const QString code = decodeBarcodeFromRow(row, nullptr, &badness);
        // A row without a code leaves the vote untouched, so a candidate keeps its score through
        // unreadable rows and frames.
        if (code.isEmpty())
            continue;
        bool suppressed = false;
        const QString reported = voteForCandidate(code, badness, &suppressed, m_lastRowReadByTemplate ? int(row) : -1);
        if (!reported.isEmpty())
            return reported;
        // The same label in the remaining rows would just start a new vote for a code that may not
        // be reported again yet.
        if (suppressed)
            return {};
    }
    return {};
}

QString VQBarcodeScannerPrivate::voteForCandidate(const QString &code, float badness, bool *repeatSuppressed,
                                                  int templateRow)
{
    if (repeatSuppressed)
        *repeatSuppressed = false;
    // One candidate is held at a time: a different code drops the score and the row evidence
    // gathered for the one before, so the readings that add up are consecutive ones of the same
    // code.
    if (code != m_lastScanString) {
        m_lastScanString = code;
        m_lastScanCount = 0;
        m_lastScanRunningScore = 0;
        m_templateEvidenceOfRow.fill(0.0);
    }
    ++m_lastScanCount;
    // A perfect fit (badness 0) is certain at once; no 1/0.
    bool reached = !(badness > 0.0f);
    if (!reached) {
        // A reading weighs the inverse of its badness, and 1/7 is enough to report. An edge
        // reading has badness 14, so two are needed; a single template reading is enough at
        // badness 7 or lower.
        double weight = 1.0 / double(badness);
        if (templateRow >= 0 && templateRow < int(m_templateEvidenceOfRow.size())) {
            double &counted = m_templateEvidenceOfRow[size_t(templateRow)];
            // Adds just the improvement over what this row has already given. With badness 10 and
            // then 8 from the same row, the weights 0.1 and 0.125 add 0.1 and then 0.025, not
            // 0.225.
            const double better = std::max(0.0, weight - counted);
            counted = std::max(counted, weight);
            weight = better;
        }
        if (weight > 0.0)
            m_lastScanRunningScore = float(double(m_lastScanRunningScore) + weight);
        reached = double(m_lastScanRunningScore) >= 1.0 / 7.0;
    }
    if (!reached)
        return {};
    // The vote is cleared before the repeat check, so a suppressed code also has to gain its
    // confidence afresh.
    m_lastScanString.clear();
    m_lastScanCount = 0;
    m_lastScanRunningScore = 0;
    m_templateEvidenceOfRow.fill(0.0);
    const double now = m_clock();
    if (code == m_lastSuccessfulScanString &&
        now - m_lastSuccessfulScanTimeIntervalSinceReferenceDate < kRepeatInterval) {
        // The stored time is not renewed here. A label that stays in view is therefore reported
        // again once 3 seconds have passed since the last report, rather than being held back for
        // as long as it is seen.
        if (repeatSuppressed)
            *repeatSuppressed = true;
        return {};
    }
    m_lastSuccessfulScanString = code;
    m_lastSuccessfulScanTimeIntervalSinceReferenceDate = now;
    return code;
}

// Leaves the base address and the frame height as they were; the readers that work on the line
// buffer do not need them. The work count restarts, so each line driven this way has a full
// budget.
void VQBarcodeScannerPrivate::setCurrentLine(const float *samples, uint32_t count)
{
    currentFrameInfo.framebufferWidth = float(count);
    m_work = 0;
    currentLineInfo.floatingMeasuredSamplesForCurrentLine.assign(samples, samples + count);
    findQuietZones();
}

QString VQBarcodeScannerPrivate::decodeBarcodeFromRow(uint32_t rowIndex, QString *supplementString,
                                                      float *barcodeBadness)
{
    (void)supplementString;
    currentFrameInfo.scanningStatus = 0;
    *barcodeBadness = kNoBadness;
    m_lastRowReadByTemplate = false;
    const FrameInfo &frame = currentFrameInfo;
    if (!frame.framebufferBaseAddress || rowIndex >= 5)
        return {};
    const size_t width = size_t(frame.framebufferWidth);
    const size_t row = size_t(double(frame.framebufferHeight) * kRowFractions[rowIndex]);
    const uint8_t *pixels = frame.framebufferBaseAddress + row * size_t(frame.rowSpan);
    std::vector<float> &samples = currentLineInfo.floatingMeasuredSamplesForCurrentLine;
    samples.resize(width);
    VectorRoutines::convertPlanar8toPlanarF(pixels, samples.data(), width);

    // At least three zones are asked for here, although the edge reader itself accepts two.
    if (findQuietZones() <= 2) {
        currentFrameInfo.scanningStatus = -6;
        return {};
    }
    const QString code = findTrailingEdgeBarcodeInCurrentLineBarcodeBadness(barcodeBadness);
    if (!code.isEmpty())
        return code;
    // Set before the template reader runs, so it is also true when that reader finds nothing.
    // scanImageSize consults it after it has a code.
    m_lastRowReadByTemplate = true;
    return findDeconvolvedBarcodeInCurrentLineBarcodeBadness(barcodeBadness);
}

// ---- quiet zones ----

void VQBarcodeScannerPrivate::findHighValue(float *high, float *low, const float *samples, size_t sampleCount)
{
    *high = 0.0f;
    *low = 1.0f;
    VectorRoutines::maxAndMin(samples, sampleCount, *high, *low);
}

// Answers from an index over the whole line, built on the first query after findQuietZones has
// cleared the flag, so that the many pairs of zones need not rescan their samples. An empty range
// gives high 0 and low 1.
void VQBarcodeScannerPrivate::findHighValueInCurrentLine(float *high, float *low, size_t first, size_t count)
{
    const std::vector<float> &samples = currentLineInfo.floatingMeasuredSamplesForCurrentLine;
    *high = 0.0f;
    *low = 1.0f;
    if (count == 0)
        return;
    if (!m_lineExtremesValid) {
        m_lineExtremes.build(samples.data(), samples.size());
        m_lineExtremesValid = true;
    }
    m_lineExtremes.query(first, count, *high, *low);
}

uint32_t VQBarcodeScannerPrivate::findQuietZones()
{
    m_lineExtremesValid = false;
    // Moving to a new generation empties the memo without touching its 4096 entries. Generation 0
    // marks an unused entry, so when the counter wraps the table is really cleared and counting
    // resumes at 1.
    if (++m_edgeBadnessGeneration == 0) {
        std::fill(m_edgeBadnessMemo.begin(), m_edgeBadnessMemo.end(), EdgeBadnessEntry{});
        m_edgeBadnessGeneration = 1;
    }
    m_edgeBadnessEntries = 0;
    LineInfo &line = currentLineInfo;
    line.quietZoneCount = 0;
    const std::vector<float> &samples = line.floatingMeasuredSamplesForCurrentLine;
    const size_t count = samples.size();
    float high, low;
    findHighValue(&high, &low, samples.data(), count);
    // Too little contrast for bars. The zone count is already 0, so the line info does not keep
    // the zones of the line before.
    if (high - low < 1.0f / 32.0f)
        return 0;
    const float range = high - low;
    // Bright means the top third of the line's own range, and flat means a step of at most a
    // twentieth of it. With a high of 0.9 and a low of 0.3, samples must exceed 0.7 and differ
    // from their neighbour by at most 0.03.
    const float bright = high - range / 3.0f;
    const float flat = 0.05f * range;
    // About 91.4, so the search stops at the 92nd zone, which is also the size of the quietZones
    // array.
    const float cap = 640.0f / 7.0f;
    uint32_t zones = 0;
    size_t run = 1;
    auto record = [&](size_t end) {
        // A zone needs at least 7 samples. The argument is one past the run's last sample: a run
        // of 10 that breaks at sample 10 is stored as location 0, length 10.
        if (run > 6 && zones < uint32_t(kMaximumQuietZones)) {
            line.quietZones[zones].location = uint32_t(end - run);
            line.quietZones[zones].length = uint32_t(run);
            ++zones;
        }
    };
    size_t i = 1;
    for (; i < count; ++i) {
        const float v = samples[i];
        if (v > bright && std::fabs(v - samples[i - 1]) <= flat) {
            ++run;
            continue;
        }
        // The breaking sample is the first of the next run.
        record(i);
        run = 1;
        if (float(zones) >= cap)
            break;
    }
    // A run that reaches the end of the row has no breaking sample to record it. After a stop at
    // the cap, i is still below count and nothing is added.
    if (i >= count && count > 0)
        record(count);
    line.quietZoneCount = zones;
    return zones;
}

// ---- edge reader ----

QString VQBarcodeScannerPrivate::findTrailingEdgeBarcodeInCurrentLineBarcodeBadness(float *barcodeBadness)
{
    *barcodeBadness = kNoBadness;
    currentFrameInfo.scanningStatus = 0;
    const LineInfo &line = currentLineInfo;
    if (line.quietZoneCount < 2) {
        currentFrameInfo.scanningStatus = -6;
        return {};
    }
    const float *samples = line.floatingMeasuredSamplesForCurrentLine.data();
    // Tries ordered pairs of zones, not just neighbours, because a bright flat run inside a code
    // or beside it can be recorded as a zone too.
    for (uint32_t i = 0; i < line.quietZoneCount; ++i) {
        const int64_t end = int64_t(line.quietZones[i].location) + line.quietZones[i].length;
        for (uint32_t j = i + 1; j < line.quietZoneCount; ++j) {
            // The samples strictly between the two zones. A code has 95 modules, so a stretch of
            // more than 114 samples gives at least 1.2 samples per module.
            const int64_t stretch = int64_t(line.quietZones[j].location) - end;
            if (stretch <= 114)
                continue;
            if (workLimitReached())
                break;
            bool allRanOut = true;
            // The 23 tries differ only in the offset: the extremes are found once.
            TrailingEdgeSubrangeInfo &t = currentTrailingEdgeSubrangeInfo;
            t.barcodeStartingBaseAddress = samples + end;
            // Two samples of the closing zone are included. They stay inside the line, as a zone
            // has at least 7, and the module width is computed without them.
            t.barcodeTotalByteCount = uint32_t(stretch + 2);
            findHighValueInCurrentLine(&t.maximumPixelValueForStrip, &t.minimumPixelValueForStrip, size_t(end),
                                       size_t(stretch + 2));
            // Moves the threshold from 7/85 below the midpoint of the extremes to 15/85 above it,
            // until one setting yields a code that passes its check.
            for (int k = -7; k <= 15; ++k) {
                const QString code = checkForBarcodeWithKnownExtremes(float(k) / 85.0f);
                if (!code.isEmpty()) {
                    *barcodeBadness = 14.0f;
                    return code;
                }
                if (currentFrameInfo.scanningStatus != -3)
                    allRanOut = false;
            }
            // If every threshold ended with -3, the walk ran out of samples, and the remaining
            // closing zones are skipped for this opening zone.
            if (allRanOut)
                break;
        }
    }
    currentFrameInfo.scanningStatus = -3;
    return {};
}

// Scans the given samples for their extremes itself, so they need not lie in the line buffer.
QString VQBarcodeScannerPrivate::checkForBarcodeAtBaseAddress(const float *baseAddress, uint32_t byteCount,
                                                              float middleValueOffset)
{
    TrailingEdgeSubrangeInfo &t = currentTrailingEdgeSubrangeInfo;
    t.barcodeStartingBaseAddress = baseAddress;
    t.barcodeTotalByteCount = byteCount;
    findHighValue(&t.maximumPixelValueForStrip, &t.minimumPixelValueForStrip, baseAddress, byteCount);
    return checkForBarcodeWithKnownExtremes(middleValueOffset);
}

// Needs the base address, the count and the extremes already stored; it resets the rest of the
// walk's state, so tries with different offsets do not affect each other.
QString VQBarcodeScannerPrivate::checkForBarcodeWithKnownExtremes(float middleValueOffset)
{
    TrailingEdgeSubrangeInfo &t = currentTrailingEdgeSubrangeInfo;
    const uint32_t byteCount = t.barcodeTotalByteCount;
    t.middlePixelValueForStrip = (t.maximumPixelValueForStrip + t.minimumPixelValueForStrip) / 2.0f + middleValueOffset;
    t.pixelsPerStripOfBarcode = (float(byteCount) - 2.0f) / 95.0f;
    t.currentBarcodePixelIndex = 0;
    t.currentBarIndex = 0;
    t.lastPixelValue = t.middlePixelValueForStrip;

    // Nothing lies above a threshold at or over the brightest sample, so the second edge can never
    // come; fail as the walk would, without the division by zero of the edge position.
    if (t.middlePixelValueForStrip >= t.maximumPixelValueForStrip) {
        currentFrameInfo.scanningStatus = -1;
        return {};
    }

    // Four edges bound the three strips of the start guard, numbers 0 to 3. Each left digit then
    // adds four edges over 7 modules, and its first edge is the last one of the group before.
    int32_t status = readTrailingEdgesOfBars(4, 3);
    for (int d = 0; d < 6 && status == 1; ++d)
        status = readTrailingEdgesOfBars(4, 7);
    if (status != 1) {
        currentFrameInfo.scanningStatus = status;
        return {};
    }
    // The centre guard adds edges 28 to 32 over 5 modules, and the right digits end at edge 56.
    // The end guard is not read. Failures from here on become -4, so -3 tells the caller that
    // samples ran out in the left half.
    status = readTrailingEdgesOfBars(5, 5);
    for (int d = 0; d < 6 && status == 1; ++d)
        status = readTrailingEdgesOfBars(4, 7);
    if (status != 1) {
        currentFrameInfo.scanningStatus = -4;
        return {};
    }

    int digits[12];
    bool inverted[12];
    for (int d = 0; d < 12; ++d) {
        // Left digits start at edges 3, 7 and so on to 23, right digits at 32 to 52; the jump
        // steps over the centre guard. Right digits begin with a bar instead of a space, but the
        // width table serves both because colour is not compared.
        const uint32_t first = d < 6 ? uint32_t(3 + 4 * d) : uint32_t(8 + 4 * d);
        digits[d] = readDigitStartingAtStartStopIndex(first, &inverted[d]);
        if (digits[d] < 0) {
            currentFrameInfo.scanningStatus = -4;
            return {};
        }
    }
    const QString code = validUPCStringFromUPCDigits(digits, inverted);
    currentFrameInfo.scanningStatus = code.isEmpty() ? -4 : 1;
    return code;
}

// Walks from the current position to the next edgeCount threshold crossings, which should span
// stripCount modules. Answers 1 when they do, -1 when the walk goes too far, -2 when it ends too
// soon and -3 when the samples run out.
int32_t VQBarcodeScannerPrivate::readTrailingEdgesOfBars(uint32_t edgeCount, uint32_t stripCount)
{
    TrailingEdgeSubrangeInfo &t = currentTrailingEdgeSubrangeInfo;
    const float expected = float(stripCount) * t.pixelsPerStripOfBarcode;
    const uint32_t start = t.currentBarcodePixelIndex;
    // The span may be up to 1.25 times the expected one, and at least 1/1.2 of it. For a digit at
    // 2 samples per module, 14 are expected, so the last edge must come 12 to 17 samples after the
    // start.
    const float limit = float(start) + 1.25f * expected;
    const float middle = t.middlePixelValueForStrip;
    const float *samples = t.barcodeStartingBaseAddress;
    uint32_t found = 0;
    uint32_t i = start;
    for (; i < t.barcodeTotalByteCount; ++i) {
        if (float(i) > limit) {
            m_work += 4 * uint64_t(i - start + 1);
            return -1;
        }
        const float v = samples[i];
        // The parity of the edge number tells the side: before an even edge the walk is on the
        // bright side, where a sample equal to the threshold already counts as dark.
        const bool onBrightSide = t.currentBarIndex % 2 == 0;
        if (onBrightSide ? v <= middle : v > middle) {
            if (t.currentBarIndex >= t.barStartStopTimes.size())
                return -1;
            // Where the line between the two samples that straddle the threshold crosses it. The
            // sample before lies on the side being left (the walk never starts on the other
            // side), so the two differ; a crossing at the stretch's first sample stays there.
            float position = float(i);
            if (i > 0) {
                const float before = samples[i - 1];
                // Gives the edge a position finer than one sample. With 0.8 at sample 9, 0.2 at
                // sample 10 and a threshold of 0.5, the edge lies at 9.5.
                position = float(i - 1) + (middle - before) / (v - before);
            }
            t.barStartStopTimes[t.currentBarIndex] = position;
            ++t.currentBarIndex;
            t.lastPixelValue = v;
            if (++found == edgeCount)
                break;
        }
    }
    m_work += 4 * uint64_t(i - start + 1);
    if (float(i - start) < expected / 1.2f)
        return -2;
    // The next call starts on this same sample. It now lies on the side being walked, so it does
    // not count as an edge twice.
    t.currentBarcodePixelIndex = i;
    return found == edgeCount ? 1 : -3;
}

// Divides the span between the digit's outer edges into 7 equal modules and gives each module to
// the strip that holds its centre, which absorbs small errors in the inner edges. Edges at 0, 5.6,
// 10.4, 12.3 and 14 have centres at 1, 3, 5 and so on to 13, giving widths 3, 2, 1, 1: digit 0.
int VQBarcodeScannerPrivate::readDigitStartingAtStartStopIndex(uint32_t startStopIndex, bool *inverted) const
{
    const auto &edges = currentTrailingEdgeSubrangeInfo.barStartStopTimes;
    *inverted = false;
    if (startStopIndex + 4 >= edges.size())
        return -1;
    const float begin = edges[startStopIndex];
    const float module = (edges[startStopIndex + 4] - begin) / 7.0f;
    int counts[4] = {0, 0, 0, 0};
    for (int m = 0; m < 7; ++m) {
        const float centre = begin + module * (float(m) + 0.5f);
        for (int k = 0; k < 4; ++k) {
            if (edges[startStopIndex + uint32_t(k) + 1] > centre) {
                ++counts[k];
                break;
            }
        }
    }
    for (int digit = 0; digit < 10; ++digit) {
        const int *w = kDigitWidths[digit];
        if (counts[0] == w[0] && counts[1] == w[1] && counts[2] == w[2] && counts[3] == w[3])
            return digit;
        // The same widths in reverse order. No digit's reversed widths equal another digit's plain
        // ones, so the order of the tests does not matter.
        if (counts[0] == w[3] && counts[1] == w[2] && counts[2] == w[1] && counts[3] == w[0]) {
            *inverted = true;
            return digit;
        }
    }
    return -1;
}

int VQBarcodeScannerPrivate::eanExtraDigitForParityCodes(const bool parityDigits[12])
{
    // Digits of the right half carry no parity, so an inverted one there rules the reading out.
    for (int d = 6; d < 12; ++d)
        if (parityDigits[d])
            return -1;
    for (int first = 0; first < 10; ++first)
        if (std::equal(parityDigits, parityDigits + 6, kParityPatterns[first]))
            return first;
    return -1;
}

QString VQBarcodeScannerPrivate::validUPCStringFromUPCDigits(const int upcDigits[12], const bool parityDigits[12])
{
    int digits[12];
    bool flags[12];
    std::copy(upcDigits, upcDigits + 12, digits);
    std::copy(parityDigits, parityDigits + 12, flags);
    // Each parity pattern starts with 0, so an inverted first digit means the code was read from
    // right to left. Reversing the order also turns every width pattern round, hence the flipped
    // flags: twelve inverted digits become a plain UPC-A code.
    if (flags[0]) {
        // Read backwards: the last digit came first.
        std::reverse(digits, digits + 12);
        std::reverse(flags, flags + 12);
        for (bool &f : flags)
            f = !f;
    }
    const int first = eanExtraDigitForParityCodes(flags);
    if (first < 0)
        return {};
    QString code;
    code.reserve(13);
    for (int d : digits) {
        if (d < 0 || d > 9)
            return {};
        code.append(QChar(u'0' + d));
    }
    // First digit 0 means no left digit was inverted, which is UPC-A, and the code stays at 12
    // digits. Otherwise the digit implied by the parity goes in front. In both cases the last
    // digit must equal the check digit computed from those before it.
    if (first == 0)
        return LIMedia::addUPCCheckDigitToString(code.left(11)) == code ? code : QString();
    code.prepend(QChar(u'0' + first));
    return LIMedia::addEANCheckDigitToString(code.left(12)) == code ? code : QString();
}
