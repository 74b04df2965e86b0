#pragma once

// Single-byte and multi-byte code pages of RTF: cp1252 and Mac Roman from our own tables (they are
// most of what is read and all that is written), every other code page through Qt's ICU decoders.

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform::codepages {

// The Windows code page that an RTF \fcharset number stands for; 0 for "the document's".
int codePageForCharset(int charset);

// Decodes bytes of a code page. Unknown code pages decode as cp1252.
class Decoder {
public:
    QString decode(int codePage, const QByteArray &bytes);

private:
    struct Cache;
    std::shared_ptr<Cache> m_cache;
};

// cp1252 byte for a character, or -1 when cp1252 has none (undefined bytes count as none).
int cp1252ByteFor(char16_t c);
char16_t cp1252Char(unsigned char byte);
char16_t macRomanChar(unsigned char byte);

}  // namespace platform::codepages
