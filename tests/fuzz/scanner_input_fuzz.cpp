// Fuzz entry point for what scanners send: the keyboard wedge's key stream (each byte a key, its
// kind and the gap since the last) and the Bluetooth scanner's serial data (cut into chunks).
// Any stream gives codes of digits (and X) or typing, never a crash, and holds back a bounded
// number of keys.

#include "tests/fuzz/FuzzSupport.h"
#include "barcode/KeyboardWedgeFilter.h"
#include "barcode/VQBluetoothScannerInterface_p.h"

#include <cstddef>
#include <cstdint>

using vlfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char16_t keys[] = {u'0', u'1', u'5', u'9', u'\r', u'\n', u'a', u' '};
    vl::KeyboardWedgeFilter filter;
    int64_t time = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        vl::WedgeKey key;
        key.text = QString(QChar(keys[b & 7]));
        key.press = (b & 8) == 0;
        key.hasModifiers = (b & 0xF0) == 0xF0;
        time += (b >> 4) * 3 - 6;  // gaps of -6 to 36 ms
        key.timestampMs = time;
        const vl::KeyboardWedgeFilter::Step step = filter.feed(key);
        if (step.action == vl::KeyboardWedgeFilter::Action::Scan) {
            check(step.code.size() <= vl::KeyboardWedgeFilter::MostDigitsInCode);
            for (QChar c : step.code)
                check(c.isDigit());
        }
        check(filter.heldCount() <= vl::KeyboardWedgeFilter::MostHeldEvents);
    }

    QByteArray unparsed;
    size_t at = 0;
    while (at < size) {
        const size_t n = std::min<size_t>(size - at, 1 + data[at] % 64);
        const VQBluetoothChunkResult lines =
            vqTakeBluetoothLines(unparsed, QByteArray(reinterpret_cast<const char *>(data + at), qsizetype(n)));
        for (const QString &code : lines.codes)
            for (QChar c : code)
                check(c.isDigit() || c == u'X');
        check(unparsed.size() <= VQBluetoothScannerInterface::MaximumUnparsedLength);
        at += n;
    }
    return 0;
}
