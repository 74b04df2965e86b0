/*
 * Turns a field's text into plain ASCII for one line of tab-separated output and back again. The
 * export replaces one UTF-16 unit at a time; the import scans left to right and never looks again
 * at what it has written. Doubling each slash is what keeps a real slash apart from the one that
 * stands for a line feed.
 */
#include "exchange/NSString-TabDelimitedExtensions.h"

namespace {

// Gives -1 for a non-digit, so the import also uses it to find where the digits of an escape end.
int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

}  // namespace

QString escapedASCIIStringForTabDelimitedExport(QStringView text)
{
    static const char kHex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        // A raw carriage return would end the line for the reader and split the record; an "&"
        // before "#x" would read back as the start of an escape.
        if (u >= 0x80 || u == u'\r' || (u == u'&' && text.sliced(i + 1).startsWith(u"#x"))) {
            const char16_t digits[] = {u'&',
                                       u'#',
                                       u'x',
                                       char16_t(kHex[(u >> 12) & 0xF]),
                                       char16_t(kHex[(u >> 8) & 0xF]),
                                       char16_t(kHex[(u >> 4) & 0xF]),
                                       char16_t(kHex[u & 0xF]),
                                       u';'};
            // One escape per UTF-16 unit: U+00E9 gives &#x00e9; and U+1F600 gives two, &#xd83d;
            // and &#xde00;, which the import joins again simply by writing both units.
            out.append(reinterpret_cast<const QChar *>(digits), 8);
        } else if (u == u'\n') {
            out += QLatin1String("/ ");
        } else if (u == u'/') {
            out += QLatin1String("//");
        } else if (u == u'\t') {
            out += QLatin1Char(' ');
        } else {
            out += c;
        }
    }
    return out;
}

char16_t unicharValueFromHexadecimal(QStringView text)
{
    if (text.isEmpty())
        return 0xFFFF;
    unsigned value = 0;
    for (const QChar c : text) {
        const int d = hexDigitValue(c);
        if (d < 0)
            return 0xFFFF;
        // Masking at each step keeps the last four digits: 12345 gives 0x2345.
        value = ((value << 4) | unsigned(d)) & 0xFFFF;
    }
    return char16_t(value);
}

QString unescapedASCIIStringForTabDelimitedImport(QStringView text)
{
    // Without either character nothing can be an escape, so the text comes back unchanged.
    if (!text.contains(u'&') && !text.contains(u'/'))
        return text.toString();
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'/') {
            if (i + 1 < n && text[i + 1] == u'/') {
                out += QLatin1Char('/');
                i += 2;
            } else if (i + 1 < n && text[i + 1] == u' ') {
                out += QLatin1Char('\n');
                i += 2;
            } else {
                out += QLatin1Char('\n');
                i += 1;
            }
            continue;
        }
        if (c == u'&' && i + 3 < n && text[i + 1] == u'#' && text[i + 2] == u'x') {
            qsizetype j = i + 3;
            while (j < n && hexDigitValue(text[j]) >= 0)
                ++j;
            // At least one digit and the semicolon are required; otherwise only the & is copied
            // below and the scan goes on right after it.
            if (j > i + 3 && j < n && text[j] == u';') {
                out += QChar(unicharValueFromHexadecimal(text.sliced(i + 3, j - i - 3)));
                i = j + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}
