// Fuzz entry point for the Word 97 reader: any bytes give text or an error, never a crash, a
// hang, or text longer than the input could hold.

#include "exchange/WordDocument.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const WordDocumentText doc =
        readWordDocumentText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!doc.ok() && !doc.text.isEmpty())
        __builtin_trap();
    if (doc.text.size() > qsizetype(size))
        __builtin_trap();
    return 0;
}
