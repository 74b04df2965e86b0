// Fuzz entry point for the database-script reader: any text gives items or nothing, never a
// crash or a hang; every item it makes awaits its lookup.

#include "exchange/LIReaderwareImporter.h"
#include "model/LIMedia.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TextDecoding.h"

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
    const QString text = platform::textFromBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (auto type : {LIReaderwareImporter::Books, LIReaderwareImporter::Music}) {
        const LIImportedItems items = LIReaderwareImporter::importedItemsFromText(text, type);
        if (items)
            for (const auto &item : *items)
                if (!item || item->state() != 21)
                    __builtin_trap();
    }
    return 0;
}
