// Fuzz entry point for the property-list readers (XML and binary): any input must give a value
// or an error, within the limits, never a crash, a hang or unbounded memory.

#include "platform/foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    platform::PropertyListLimits limits;
    limits.maxSize = 1 << 20;
    // Only the reading is exercised: a binary list that shares objects can stand for a tree far
    // larger than itself, which a writer would spell out in full.
    platform::PropertyListResult result = platform::parsePropertyList(bytes, limits);
    (void)result;
    return 0;
}
