#include "lookup/NSString-LIAmazonExtensions.h"

#include <QUrl>

QString stringByAddingPercentEscapesForAmazon(const QString &string)
{
    // The platform's lossy ASCII conversion: compatibility decomposition, marks dropped, and
    // one "?" per character (not per UTF-16 unit) that has no ASCII form.
    const QString decomposed = string.normalized(QString::NormalizationForm_KD);
    QByteArray ascii;
    ascii.reserve(decomposed.size());
    for (char32_t c : decomposed.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        ascii.append(c < 0x80 ? char(c) : '?');
    }
    QByteArray escaped = QUrl::toPercentEncoding(QString::fromLatin1(ascii));
    escaped.replace("&", "%26");
    return QString::fromLatin1(escaped);
}
