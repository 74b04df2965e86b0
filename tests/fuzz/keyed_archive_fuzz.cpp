// Fuzz entry point for the keyed-archive reader behind the book-archive importer: any bytes give
// books or nothing, never a crash, a hang or memory out of proportion to the input.

#include "exchange/LIBooxterImporter.h"
#include "model/LIMedia.h"
#include "platform/foundation/Log.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        platform::setLogSink([](const QString &) {});
        LIMedia::initializeAllKinds();
        return true;
    }();
    (void)ready;
    const LIImportedItems books = LIBooxterImporter::importedItemsFromArchive(
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), QStringLiteral("fuzz"));
    if (books)
        for (const auto &book : *books)
            if (!book || book->state() != 21)
                __builtin_trap();
    return 0;
}
