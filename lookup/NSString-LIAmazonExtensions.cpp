#include "lookup/NSString-LIAmazonExtensions.h"

#include <QUrl>

QString stringByConvertingToLossyASCII(const QString &string)
{
    const QString decomposed = string.normalized(QString::NormalizationForm_KD);
    QString ascii;
    ascii.reserve(decomposed.size());
    for (char32_t c : decomposed.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        ascii.append(c < 0x80 ? QChar(char16_t(c)) : QChar(u'?'));
    }
    return ascii;
}

QString stringByAddingPercentEscapesForAmazon(const QString &string)
{
    QByteArray escaped = QUrl::toPercentEncoding(stringByConvertingToLossyASCII(string));
    escaped.replace("&", "%26");
    return QString::fromLatin1(escaped);
}
