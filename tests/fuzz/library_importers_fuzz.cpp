// Fuzz entry point for the importers of other applications' libraries: the same bytes are read
// as an XMLDICT file, a book definition and a disc library's property list. Any input gives
// items or nothing, never a crash, a hang or a cover from outside its folder.

#include "exchange/LIPropertyListImporters.h"
#include "model/LIMedia.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

QString writeInput(const QString &path, const uint8_t *data, size_t size)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir *folder = [] {
        platform::setLogSink([](const QString &) {});
        LIMedia::initializeAllKinds();
        return new QTemporaryDir;
    }();
    const QString base = folder->path();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    (void)LICollectorImporter().importedItemsFromContentsAtPath(
        writeInput(base + QStringLiteral("/Movies.xml"), data, size));
    // The package is empty; the files beside it must never become its cover.
    const QString package = base + QStringLiteral("/package");
    QDir().mkpath(package);
    auto book = LIBooksImporter::bookFromPackage(package, bytes);
    if (!book || !book->plainCoverImageData().isNil())
        __builtin_trap();
    (void)LIDVDCacheImporter().importedItemsFromContentsAtPath(
        writeInput(base + QStringLiteral("/lib.plist"), data, size));
    return 0;
}
