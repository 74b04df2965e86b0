#pragma once

// Shared helpers of the recogniser tests: frames from the renderer, repeated scans, and rows
// built by hand.

#include "barcode/VQBarcodeScanner_p.h"
#include "BarcodeRender.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace barcodetest {

using barcoderender::GreyFrame;
using barcoderender::Options;
using barcoderender::Texture;

inline QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// The first code the scanner (VQBarcodeScanner or its private class) reports within the given
// number of presentations of the frame.
template <typename Scanner>
QString scanRepeatedly(Scanner &scanner, const GreyFrame &frame, int times)
{
    for (int i = 0; i < times; ++i) {
        const QString code =
            scanner.scanImageSize(float(frame.width), float(frame.height), frame.data(), frame.rowSpan());
        if (!code.isEmpty())
            return code;
    }
    return {};
}

// Row y of a frame as samples from 0.0 to 1.0.
inline std::vector<float> rowSamples(const GreyFrame &frame, int y)
{
    std::vector<float> out(size_t(frame.width));
    for (int x = 0; x < frame.width; ++x)
        out[size_t(x)] = frame.at(x, y) / 255.0f;
    return out;
}

// The row that the scanner reads as row index r (0 to 4) of a frame of this height.
inline int scanRow(int height, int r)
{
    static const double fractions[5] = {0.37, 0.45, 0.50, 0.55, 0.63};
    return int(height * fractions[r]);
}

// A frame of the given size whose every row is the given row of bytes.
inline GreyFrame frameOfRows(const std::vector<uint8_t> &row, int height)
{
    GreyFrame f;
    f.width = int(row.size());
    f.height = height;
    for (int y = 0; y < height; ++y)
        f.pixels.insert(f.pixels.end(), row.begin(), row.end());
    return f;
}

}  // namespace barcodetest
