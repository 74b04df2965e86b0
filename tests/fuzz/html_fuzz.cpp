// Fuzz entry point for the HTML import that web-service descriptions and other programs'
// libraries go through: any text gives styled text, never a crash, a hang or a resource read.

#include "platform/text/HtmlImport.h"
#include "platform/text/StyledText.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    (void)quiet;
    const platform::StyledText text =
        platform::StyledText::fromHtml(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (text.plainText().size() > qsizetype(size) + 1)
        __builtin_trap();
    return 0;
}
