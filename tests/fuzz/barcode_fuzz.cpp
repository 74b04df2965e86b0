// Fuzz entry point for the camera recogniser: any frame (size and pixels from the input) is read
// without a crash or an out-of-bounds access, and anything it reports is a code with a valid
// check digit.

#include "barcode/VQBarcodeScanner.h"
#include "model/LIMedia.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    // Width up to 1024 (beyond a camera's), height up to 64, a row span at least the width; the
    // rest are pixels, repeated to fill the frame so short inputs still make whole frames. A busy
    // frame's cost is bounded by the recogniser's work limit, whatever its width.
    const uint32_t width = 1 + ((uint32_t(data[0]) << 8 | data[1]) % 1024);
    const uint32_t height = 1 + data[2] % 64;
    const uint32_t rowSpan = width + data[3] % 16;
    data += 4;
    size -= 4;
    std::vector<uint8_t> frame(size_t(rowSpan) * height, 0x80);
    if (size > 0)
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = data[i % size];

    static VQBarcodeScanner *scanner = new VQBarcodeScanner;
    static double clock = 0;
    scanner->setClock([] { return clock; });
    clock += 10;  // past the repeat window, so every frame is judged on its own
    // Two readings of the same code are what it takes to report one.
    for (int pass = 0; pass < 2; ++pass) {
        const QString code = scanner->scanImageSize(float(width), float(height), frame.data(), rowSpan);
        if (code.isEmpty())
            continue;
        if (code.size() != 12 && code.size() != 13)
            __builtin_trap();
        const QString checked = code.size() == 13 ? LIMedia::addEANCheckDigitToString(code.left(12))
                                                  : LIMedia::addUPCCheckDigitToString(code.left(11));
        if (checked != code)
            __builtin_trap();
    }
    return 0;
}
