// Fuzz entry point for the alias-record decoder: any bytes give a path or nothing, never a
// crash or a read outside the record.

#include "exchange/BDAlias.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const BDAlias alias(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const auto path = alias.recordedPath();
    if (path && !path->startsWith(QLatin1Char('/')))
        __builtin_trap();
    return 0;
}
