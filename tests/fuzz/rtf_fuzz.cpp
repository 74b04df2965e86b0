// Fuzz target for the RTF reader: any input reads without a crash, within the limits, and what
// it reads survives the writer (write, read again: the same value). The same bytes are read as a
// flat RTFD container, whose files stay within it.

#include "platform/text/Rtf.h"
#include "platform/text/Rtfd.h"
#include "platform/text/StyledText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace platform;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto files = readFlatRtfd(input)) {
        qsizetype total = 0;
        for (const QByteArray &file : *files)
            total += file.size();
        if (total > input.size())
            std::abort();
    }
    const RtfReadResult first = readRtf(input);
    if (first.text.runs().size() > RtfLimits().maxRuns)
        std::abort();

    const QByteArray written = writeRtf(first.text);
    for (char c : written) {
        if (static_cast<unsigned char>(c) >= 0x80)
            std::abort();
    }
    const RtfReadResult second = readRtf(written);
    if (!second.ok() || !(second.text == first.text))
        std::abort();

    // The lazy value reads the same.
    if (!(StyledText::fromRtf(input).plainText() == first.text.plainText()))
        std::abort();
    return 0;
}
