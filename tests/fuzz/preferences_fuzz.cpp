// Fuzz entry point for the preferences file: any content gives preferences (possibly none) and a
// log line, never a crash, a hang or a stack overflow from nesting.

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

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
    const QString path = folder->path() + QStringLiteral("/preferences.json");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            return 0;
    }
    platform::UserDefaults read(path);
    (void)platform::Value(read.persistentDomain()).description();
    return 0;
}
