// Fuzz entry point for the sequential-archive reader and the previous version's item reading:
// any bytes give values or an error, never a crash, a hang or runaway memory; an object that
// refers to itself is read, and its item is made, without endless recursion.

#include "model/LIMedia.h"
#include "model/LIVersionTwoArchives.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TypedStream.h"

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
    const platform::TypedStream stream =
        platform::TypedStream::read(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (const auto &value : stream.values())
        if (const platform::TypedStreamObject *object = value.object())
            for (const char *kind : {"LIBook", "LIMovie", "LIMusic", "LIVideoGame"})
                (void)versionTwoMediaFromArchive(*object, QString::fromLatin1(kind));
    return 0;
}
