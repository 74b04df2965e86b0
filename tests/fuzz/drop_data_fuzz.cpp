// Fuzz entry point for dropped and pasted data: the input is cut into MIME parts (a byte picks
// the type, two give the length) and every reader of the pasteboard layer is asked for its
// type, never crashing, and answering within each type's size cap.

#include "tests/fuzz/FuzzSupport.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/foundation/Log.h"

#include <QMimeData>
#include <QUrl>

#include <cstddef>
#include <cstdint>

using vlfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace platform;
    vlfuzz::silenceLogs();
    static const QStringList types = {
        StringPasteboardType,      URLPasteboardType,         FilenamesPasteboardType,
        ImagePasteboardType,       RTFPasteboardType,         HTMLPasteboardType,
        VCardPasteboardType,       TabularTextPasteboardType, MediaIdentifierPasteboardType,
        MediaPointerPasteboardType};
    QMimeData mime;
    size_t at = 0;
    while (at + 3 <= size) {
        const QString &type = types[data[at] % types.size()];
        const QStringList mimes = mimeTypesForPasteboardType(type);
        const QString &mimeType = mimes[(data[at] / types.size()) % mimes.size()];
        const size_t n = std::min<size_t>(size - at - 3, size_t(data[at + 1]) << 8 | data[at + 2]);
        mime.setData(mimeType, QByteArray(reinterpret_cast<const char *>(data + at + 3), qsizetype(n)));
        at += 3 + n;
    }
    const Pasteboard pasteboard(static_cast<const QMimeData *>(&mime));
    for (const QString &type : types) {
        check(pasteboard.dataForType(type).size() <= maximumPasteboardDataSize(type));
        (void)pasteboard.stringForType(type);
    }
    (void)pasteboard.propertyListForType(MediaIdentifierPasteboardType);
    for (const QUrl &url : pasteboard.urls())
        check(!url.isLocalFile());
    for (const QString &path : pasteboard.filenames())
        check(!path.isEmpty());
    (void)pasteboard.image();
    (void)pasteboard.mediaIdentifiers();
    check(pasteboard.pointerObject(nullptr) == nullptr);
    return 0;
}
