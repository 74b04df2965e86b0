#pragma once

// The steps of VQBarcodeScanner and their working state. Not part of the public interface: the
// scanning thread uses VQBarcodeScanner.h; tests and the measuring tools may drive one row or one
// step at a time through this class.

#include "barcode/VQBarcodeScanner.h"
#include "barcode/VectorRoutines.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class VQBarcodeScannerPrivate {
public:
    // A quiet zone: first sample and length.
    struct Range {
        uint32_t location = 0;
        uint32_t length = 0;
        bool operator==(const Range &) const = default;
    };

    struct FrameInfo {
        float framebufferWidth = 0;
        float framebufferHeight = 0;
        const uint8_t *framebufferBaseAddress = nullptr;
        uint32_t rowSpan = 0;
        int32_t scanningStatus = 0;
    };

    struct LineInfo {
        uint32_t rowToScanIndex = 0;
        std::vector<float> floatingMeasuredSamplesForCurrentLine;  // one per pixel of the row
        std::array<Range, 92> quietZones{};
        uint32_t quietZoneCount = 0;
    };

    static constexpr int kSampleCount = 210;  // model and resampled stretch: 105 modules, 2 samples each
    static constexpr int kMaximumQuietZones = 92;
    static constexpr int kMinimumTemplateWidth = 114;
    static constexpr int kMaximumTemplateWidth = 639;
    static constexpr int kKernelExtent = 4;
    // Order of the Lanczos filter that resamples a stretch to the model's 210 samples.
    static constexpr int kLanczosOrder = 3;
    static constexpr float kNoBadness = 10000000.0f;
    static constexpr double kRepeatInterval = 3.0;  // seconds before the same code is reported again
    // The work one frame may take, in units of about a multiply-add: a step of an edge walk counts
    // 4, a resampled stretch its filter's taps, a decoding 50,000. A busy pattern with a quiet zone
    // every few samples makes thousands of pairs of zones (29 million units for one such frame of
    // 640 samples); the limit stops such frames after 16 to 19 ms of processor time on the machine
    // this was measured on, at 640 and at 1,581 samples, and lies well above the most any frame of
    // the comparison grid takes (6.8 million), so no readable frame meets it. Past it, the frame
    // gives nothing more.
    static constexpr uint64_t kFrameWorkLimit = 24000000;

    struct DeconvolutionSubrangeInfo {
        alignas(16) float normalizedMeasuredSubrangeSamples[kSampleCount];
        alignas(16) float generatedBarcode[kSampleCount];
        alignas(16) float blurredGeneratedBarcode[kSampleCount];
    };

    struct TrailingEdgeSubrangeInfo {
        const float *barcodeStartingBaseAddress = nullptr;
        uint32_t barcodeTotalByteCount = 0;
        float pixelsPerStripOfBarcode = 0;
        float minimumPixelValueForStrip = 0;
        float maximumPixelValueForStrip = 0;
        float middlePixelValueForStrip = 0;
        uint32_t currentBarcodePixelIndex = 0;
        float lastPixelValue = 0;
        uint32_t currentBarIndex = 0;
        std::array<float, 96> barStartStopTimes{};
    };

    using Clock = VQBarcodeScanner::Clock;

    VQBarcodeScannerPrivate();
    ~VQBarcodeScannerPrivate();
    VQBarcodeScannerPrivate(const VQBarcodeScannerPrivate &) = delete;
    VQBarcodeScannerPrivate &operator=(const VQBarcodeScannerPrivate &) = delete;

    static VQBarcodeScannerPrivate *get(VQBarcodeScanner *scanner) { return scanner->d.get(); }

    // As VQBarcodeScanner::scanImageSize.
    QString scanImageSize(float width, float height, const uint8_t *baseAddress, uint32_t rowSpan);

    void setClock(Clock clock);

    int32_t scanningStatus() const { return currentFrameInfo.scanningStatus; }
    const FrameInfo &frameInfo() const { return currentFrameInfo; }
    const LineInfo &lineInfo() const { return currentLineInfo; }
    const DeconvolutionSubrangeInfo &deconvolutionInfo() const { return currentDeconvolutionSubrangeInfo; }
    const TrailingEdgeSubrangeInfo &trailingEdgeInfo() const { return currentTrailingEdgeSubrangeInfo; }
    const QString &lastScanString() const { return m_lastScanString; }
    uint32_t lastScanCount() const { return m_lastScanCount; }
    float lastScanRunningScore() const { return m_lastScanRunningScore; }

    // ---- the steps of a scan ----

    // Stores the frame when it is readable (see scanImageSize); false otherwise.
    bool setFrame(float width, float height, const uint8_t *baseAddress, uint32_t rowSpan);
    // Puts samples (0.0 to 1.0) in the line buffer as the current row, as if read from a frame
    // that wide, and finds the row's quiet zones.
    void setCurrentLine(const float *samples, uint32_t count);
    // Counts one reading of code with its badness in the vote; answers the code when it is to be
    // reported, a null string otherwise. repeatSuppressed tells that a repeat within 3.0 s ended it.
    // templateRow is the row (0 to 4) of a template reading, -1 for an edge reading. A template
    // reading repeats the evidence of its row's earlier ones (a still scene gives the same
    // pixels, a blurred label the same misfit): each row's template readings of a candidate count
    // once, at the best badness seen, so that one row shown again and again cannot report a code
    // alone. Edge readings and readings of other rows count in full.
    QString voteForCandidate(const QString &code, float badness, bool *repeatSuppressed = nullptr,
                             int templateRow = -1);
    // The work of the current frame (or line, when driven by setCurrentLine), and its limit.
    uint64_t work() const { return m_work; }
    void setWorkLimit(uint64_t limit) { m_workLimit = limit; }
    bool workLimitReached() const { return m_work >= m_workLimit; }
    // Whether the last row decoded gave its code by the template reader.
    bool lastRowReadByTemplate() const { return m_lastRowReadByTemplate; }

    // Reads row rowIndex (0 to 4) of the stored frame. supplementString is never filled.
    QString decodeBarcodeFromRow(uint32_t rowIndex, QString *supplementString, float *barcodeBadness);
    // Finds the quiet zones of the line buffer into the line info; answers their count.
    uint32_t findQuietZones();
    // The brightest and darkest sample of samples [first, first + count) of the line buffer, as
    // findHighValue gives them.
    void findHighValueInCurrentLine(float *high, float *low, size_t first, size_t count);
    static void findHighValue(float *high, float *low, const float *samples, size_t sampleCount);

    // Edge reader.
    QString findTrailingEdgeBarcodeInCurrentLineBarcodeBadness(float *barcodeBadness);
    QString checkForBarcodeAtBaseAddress(const float *baseAddress, uint32_t byteCount, float middleValueOffset);
    int32_t readTrailingEdgesOfBars(uint32_t edgeCount, uint32_t stripCount);
    int readDigitStartingAtStartStopIndex(uint32_t startStopIndex, bool *inverted) const;
    // The first digit of an EAN-13 code from the twelve inverted flags, or -1.
    static int eanExtraDigitForParityCodes(const bool parityDigits[12]);
    // The checked 12-digit UPC-A or 13-digit EAN-13 string, or a null string.
    static QString validUPCStringFromUPCDigits(const int upcDigits[12], const bool parityDigits[12]);

    // Template reader.
    static void loadKernelToArray(float *kernel, int kernelExtent);
    static void generateBarcode(float *barcode, const int upcDigits[12], const int parityDigits[12]);
    static void blurBarcode(const float *source, float *destination, int sampleCount, int kernelExtent,
                            const float *kernel);
    bool makeNormalizedSamplesForSubrangeStart(int start, int width);
    // The resampling alone, without the contrast stretch.
    bool resampleSubrangeStart(int start, int width);
    float edgeBadnessForStandardBarcodeEdgesBlurredSubrangeStart(int start, int width);
    float computeEdgeBadness(int start, int width);
    float calculateBadnessOfGeneratedBarcode(const float *barcode);
    float calculateBadnessOfGeneratedBarcodeAltivec(const float *barcode);
    float calculateBadnessOfGeneratedBarcodeScalar(const float *barcode);
    QString decodeBarcodeFromCurrentSubrangeReturnBadness(float *badness);
    QString findDeconvolvedBarcodeInCurrentLineBarcodeBadness(float *barcodeBadness);

    // The class-wide tables of the template reader.
    static const float *blurKernel();             // 2 * kKernelExtent + 1 taps
    static const float *blurredUnknownBarcode();  // all twelve digits unknown
    static const float *blurredSingleDigitBarcode(int position, int digit, int parity);

    // The resampling filter for a stretch width (114 to 639). All are built for the process when
    // the first scanner is made, shared by every scanner and kept until the process ends.
    static void buildFilters();
    const VectorRoutines::ResamplingFilter &lanczosFilterForSourceWidth(int width);

    // What the last hill climb of the template reader settled on (for tests and measurements).
    struct TemplateFit {
        int baseStart = 0;
        int baseWidth = 0;
        int dx = 0;
        int dw = 0;
        float edgeBadness = 0;
    };
    const TemplateFit &lastTemplateFit() const { return m_lastTemplateFit; }
    // The lowest decoding badness of the last row the template reader read, whether or not the
    // decoding passed its check; kNoBadness when nothing was decoded.
    float lastTemplateRowBadness() const { return m_lastTemplateRowBadness; }

private:
    struct Tables;
    static const Tables &tables();
    // A try at the stretch already stored in the trailing-edge info, whose extremes are known.
    QString checkForBarcodeWithKnownExtremes(float middleValueOffset);

    FrameInfo currentFrameInfo;
    LineInfo currentLineInfo;
    DeconvolutionSubrangeInfo currentDeconvolutionSubrangeInfo{};
    TrailingEdgeSubrangeInfo currentTrailingEdgeSubrangeInfo;
    QString m_lastScanString;
    uint32_t m_lastScanCount = 0;
    float m_lastScanRunningScore = 0;
    // What each row's template readings have added to the candidate's score so far.
    std::array<double, 5> m_templateEvidenceOfRow{};
    bool m_lastRowReadByTemplate = false;
    uint64_t m_work = 0;
    uint64_t m_workLimit = kFrameWorkLimit;
    // Edge badness of the stretches of the current line tried so far: the climbs of different
    // pairs of zones meet the same stretches. A small open-addressed table, emptied by moving
    // to a new generation when the line changes.
    struct EdgeBadnessEntry {
        uint32_t generation = 0;
        uint32_t key = 0;
        float badness = 0;
    };
    std::vector<EdgeBadnessEntry> m_edgeBadnessMemo = std::vector<EdgeBadnessEntry>(4096);
    uint32_t m_edgeBadnessGeneration = 1;
    uint32_t m_edgeBadnessEntries = 0;
    // Extremes of ranges of the current line, built on the first query after the line changes.
    VectorRoutines::RangeExtremes m_lineExtremes;
    bool m_lineExtremesValid = false;
    QString m_lastSuccessfulScanString;
    double m_lastSuccessfulScanTimeIntervalSinceReferenceDate = 0;
    alignas(16) float badnessDelta[kSampleCount]{};
    TemplateFit m_lastTemplateFit;
    float m_lastTemplateRowBadness = kNoBadness;
    Clock m_clock;
};
