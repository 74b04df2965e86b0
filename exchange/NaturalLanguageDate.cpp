#include "exchange/NaturalLanguageDate.h"

#include "platform/foundation/CalendarFormat.h"

#include <QStringList>

std::optional<double> naturalLanguageDate(const QString &text)
{
    const QString t = text.simplified();
    if (t.isEmpty() || t.size() > 64)
        return std::nullopt;
    static const QStringList formats{QStringLiteral("%Y-%m-%d %H:%M:%S %z"),
                                     QStringLiteral("%Y-%m-%d %H:%M:%S"),
                                     QStringLiteral("%Y-%m-%d"),
                                     QStringLiteral("%Y-%m"),
                                     QStringLiteral("%Y"),
                                     QStringLiteral("%m/%d/%Y"),
                                     QStringLiteral("%m/%d/%y"),
                                     QStringLiteral("%d %B %Y"),
                                     QStringLiteral("%d %b %Y"),
                                     QStringLiteral("%B %d, %Y"),
                                     QStringLiteral("%b %d, %Y"),
                                     QStringLiteral("%B %d %Y"),
                                     QStringLiteral("%b %d %Y"),
                                     QStringLiteral("%B %Y"),
                                     QStringLiteral("%b %Y"),
                                     QStringLiteral("%Y/%m/%d")};
    for (const QString &format : formats) {
        // "%Y-%m" and "%Y" alone give no day: the first of the month or year.
        QString input = t;
        QString f = format;
        if (format == QLatin1String("%Y-%m")) {
            input += QLatin1String("-01");
            f = QStringLiteral("%Y-%m-%d");
        } else if (format == QLatin1String("%Y")) {
            input += QLatin1String("-01-01");
            f = QStringLiteral("%Y-%m-%d");
        } else if (format == QLatin1String("%B %Y") || format == QLatin1String("%b %Y")) {
            input = QStringLiteral("1 ") + input;
            f = QStringLiteral("%d ") + format;
        }
        if (auto seconds = platform::parseCalendarDate(input, f))
            return seconds;
    }
    return std::nullopt;
}
