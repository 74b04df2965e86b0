/*
 * Turns a document into plain text according to its extension, then scans that text for runs with
 * the length of a product code. The constructor does both steps at once and keeps the result,
 * while the static methods allow either step alone. A file that cannot be read gives empty text
 * and so no codes.
 */
#include "exchange/LIBarcodeSpider.h"

#include "exchange/WordDocument.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TextDecoding.h"
#include "platform/text/PlainText.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Documents are read whole; larger ones are not harvested.
constexpr qint64 kMaxDocumentBytes = qint64(512) * 1024 * 1024;

bool isTokenCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || u == u'x' || u == u'X';
}

QByteArray readBounded(const QString &path)
{
    QFile file(path);
    // The size is tested before reading so that a huge file is not loaded, and again on the bytes,
    // because the file can grow in between.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxDocumentBytes)
        return {};
    QByteArray bytes = file.readAll();
    return bytes.size() > kMaxDocumentBytes ? QByteArray() : bytes;
}

}  // namespace

LIBarcodeSpider::LIBarcodeSpider(const QString &path, bool ignoreDuplicates)
{
    // Only an immediate repetition is dropped, whatever the flag says.
    (void)ignoreDuplicates;
    m_barcodes = barcodesInText(documentText(path));
}

QString LIBarcodeSpider::documentText(const QString &path)
{
    // The comparisons below are case sensitive: "list.RTF" is read as plain text. RTFD is handled
    // by path before any bytes are read, because it is a folder and readBounded accepts only
    // files.
    const QString extension = QFileInfo(path).suffix();
    if (extension == QLatin1String("rtfd"))
        return platform::plainTextFromRtfdPath(path);
    const QByteArray bytes = readBounded(path);
    if (extension == QLatin1String("doc")) {
        const WordDocumentText doc = readWordDocumentText(bytes);
        if (!doc.ok())
            platform::log("Could not read the Word document %@: %@",
                          {platform::Value(path), platform::Value(doc.error)});
        return doc.text;
    }
    if (extension == QLatin1String("rtf"))
        return platform::plainTextFromRtf(bytes);
    return platform::textFromBytes(bytes);
}

QStringList LIBarcodeSpider::barcodesInText(QStringView text)
{
    QStringList codes;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && !isTokenCharacter(text[i]))
            ++i;
        const qsizetype start = i;
        while (i < n && isTokenCharacter(text[i]))
            ++i;
        const qsizetype length = i - start;
        // The whole run must have one of these lengths; a run of 14 gives nothing, not its first
        // 13.
        if (length == 10 || length == 12 || length == 13 || length == 17 || length == 18) {
            const QStringView run = text.sliced(start, length);
            // Only the last code kept is compared: A, A, B, A gives A, B, A.
            if (codes.isEmpty() || codes.constLast() != run)
                codes << run.toString();
        }
    }
    return codes;
}
