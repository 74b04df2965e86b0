// Fuzz entry point for the iPod link file: any content gives a short identifier text or none,
// and decides the entry's first answer without a crash.

#include "exchange/LIPodCategory.h"
#include "platform/foundation/Log.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir *folder = [] {
        platform::setLogSink([](const QString &) {});
        return new QTemporaryDir;
    }();
    QFile link(folder->path() + QLatin1Char('/') + LIPodCategory::libraryIdentifierSubPath());
    if (link.open(QIODevice::WriteOnly | QIODevice::Truncate))
        link.write(reinterpret_cast<const char *>(data), qint64(size));
    link.close();
    const auto entry = LIPodCategory::create(nullptr, folder->path());
    if (entry->getUUIDString().size() > 256)
        __builtin_trap();
    return 0;
}
