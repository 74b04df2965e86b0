// Fuzz entry point for the tab-delimited reader and the code scan: any bytes must give items, an
// alert's texts or nothing, never a crash or a hang. Every field text the reader stores must
// survive the writer's escaping and the reader's unescaping.

#include "tests/fuzz/FuzzSupport.h"
#include "exchange/LIBarcodeSpider.h"
#include "exchange/LITabDelimitedImporter.h"
#include "exchange/NSString-TabDelimitedExtensions.h"
#include "model/LIMedia.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TextDecoding.h"

#include <cstddef>
#include <cstdint>

using vlfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        platform::setLogSink([](const QString &) {});
        LIMedia::initializeAllKinds();
        return true;
    }();
    (void)ready;
    const QString text = platform::textFromBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));

    const LITabDelimitedReadResult result = LITabDelimitedImporter::readTabDelimitedText(text, QStringLiteral("f"));
    check(!(result.problem && !result.items.empty()));
    for (const auto &item : result.items)
        check(item && item->state() == 99);

    // Escaping a text gives ASCII with no line break or tab, and reads back (tabs become spaces).
    const QString escaped = escapedASCIIStringForTabDelimitedExport(text);
    for (QChar c : escaped)
        check(c.unicode() < 0x80 && c != u'\n' && c != u'\r' && c != u'\t');
    QString expected = text;
    expected.replace(QLatin1Char('\t'), QLatin1Char(' '));
    check(unescapedASCIIStringForTabDelimitedImport(escaped) == expected);
    (void)unescapedASCIIStringForTabDelimitedImport(text);

    for (const QString &code : LIBarcodeSpider::barcodesInText(text))
        check(code.size() >= 10 && code.size() <= 18);
    return 0;
}
