// Fuzz entry point for the picture decoder that covers, cover files, contact pictures and
// dropped pictures go through: any bytes give a picture within the limits or a reason, never a
// crash, a hang or an allocation beyond the limits; the probe agrees with the decoding.

#include "tests/fuzz/FuzzSupport.h"
#include "platform/appkit/ImageDecoder.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using platform::ImageLimits;
    // The readers' complaints about damaged data would drown the fuzzer's own output.
    vlfuzz::silenceLogs();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const platform::DecodedImage probed = platform::ImageDecoder::probe(bytes);
    const platform::DecodedImage decoded = platform::ImageDecoder::decode(bytes);
    if (decoded.ok() != decoded.error.isEmpty())
        __builtin_trap();
    if (decoded.ok()) {
        if (!probed.error.isEmpty())
            __builtin_trap();  // the probe refused what decodes
        if (decoded.image.width() > ImageLimits::kMaxSide || decoded.image.height() > ImageLimits::kMaxSide)
            __builtin_trap();
    }
    return 0;
}
