#include "model/LIBook.h"

QString LIBook::addISBNCheckDigitToString(const QString &string)
{
    if (string.size() < 9)
        return {};
    int sum = 0;
    for (qsizetype i = 0; i < 9; ++i) {
        const QChar c = string[i];
        const int digit = (c >= u'0' && c <= u'9') ? c.unicode() - u'0' : 0;
        sum += int(10 - i) * digit;
    }
    const int remainder = sum % 11;
    if (remainder == 1)
        return string + QLatin1Char('X');
    if (remainder == 0)
        return string + QLatin1Char('0');
    return string + QString::number(11 - remainder);
}

QString LIBook::_isbnStringForBooklandEANString(const QString &string)
{
    QString ean = numericStringWithOnlyValidDigits(string);
    if (ean.size() == 18)
        ean.truncate(13);
    if (ean.size() != 13 || !ean.startsWith(QLatin1String("978")))
        return {};
    return addISBNCheckDigitToString(ean.mid(3, 9));
}

QString LIBook::_isbnStringForUPCString(const QString &)
{
    // A book's UPC carries the publisher's vendor code, not its ISBN.
    return {};
}

QString LIBook::isbnStringForUnknownNumericIdentifierString(const QString &string)
{
    const QString cleaned = numericStringWithOnlyValidDigits(string);
    if (cleaned.isNull())
        return {};
    if (cleaned.size() == 9)
        return addISBNCheckDigitToString(cleaned);
    if (cleaned.size() == 10) {
        const QString recomputed = addISBNCheckDigitToString(cleaned.left(9));
        return recomputed.compare(cleaned, Qt::CaseInsensitive) == 0 ? cleaned : QString();
    }
    const QString bookland = _isbnStringForBooklandEANString(cleaned);
    if (!bookland.isNull())
        return bookland;
    return _isbnStringForUPCString(cleaned);
}
