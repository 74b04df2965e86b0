#pragma once

// Finds product codes in any document: plain text, RTF, RTFD or a Word 97 file. A code is a run
// of digits and "x"/"X" of 10, 12, 13, 17 or 18 characters; hyphens and plus signs before a run
// are passed over, so a code written with hyphens inside is not one run and is not found.

#include <QString>
#include <QStringList>

class LIBarcodeSpider {
public:
    explicit LIBarcodeSpider(const QString &path, bool ignoreDuplicates = true);

    // The codes in document order, an immediate repetition dropped.
    const QStringList &barcodes() const { return m_barcodes; }
    void setBarcodes(QStringList barcodes) { m_barcodes = std::move(barcodes); }

    // The document's plain text, read by the path's extension as written ("doc", "rtf", "rtfd",
    // else plain text); empty when it cannot be read.
    static QString documentText(const QString &path);
    // The codes of a text.
    static QStringList barcodesInText(QStringView text);

private:
    QStringList m_barcodes;
};
