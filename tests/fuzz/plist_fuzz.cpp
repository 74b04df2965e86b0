// Fuzz entry point for the property-list readers (XML and binary): any input must give a value
// or an error, within the limits, never a crash, a hang or unbounded memory. What they return
// is walked in full by the XML writer: the bound on the expanded tree keeps every consumer
// finite, however much a binary list shares.

#include "platform/foundation/Exception.h"
#include "platform/foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    platform::PropertyListLimits limits;
    limits.maxSize = 1 << 20;
    // Small enough that writing the largest tree allowed stays quick under instrumentation.
    limits.maxExpandedObjects = 1 << 17;
    platform::PropertyListResult result = platform::parsePropertyList(bytes, limits);
    if (!result.ok())
        return 0;
    try {
        (void)platform::writeXmlPropertyList(result.value);
    } catch (const platform::Exception &) {
        // A date beyond what the XML form can spell.
    }
    return 0;
}
