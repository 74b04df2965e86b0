#include "exchange/NaturalLanguageDate.h"

#include "platform/foundation/CalendarFormat.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// A database's or ISO 8601 time stamp ("2005-03-07 14:33:12.0", "2005-03-07T14:33:12Z",
// "2005-03-07T14:33+01:00") in the form the formats below read: a space before the time, whole
// seconds, the zone as "+hhmm".
QString plainTimestamp(const QString &text)
{
    static const QRegularExpression stamp(
        QStringLiteral("^(\\d{4}-\\d{1,2}-\\d{1,2})[T "
                       "](\\d{1,2}:\\d{2}(?::\\d{2})?)(?:[.,]\\d+)?\\s*(?:(Z)|([+-]\\d{2}):?(\\d{2}))?$"));
    const QRegularExpressionMatch m = stamp.match(text);
    if (!m.hasMatch())
        return text;
    QString out = m.captured(1) + QLatin1Char(' ') + m.captured(2);
    if (m.capturedLength(3))
        out += QLatin1String(" +0000");
    else if (m.capturedLength(4))
        out += QLatin1Char(' ') + m.captured(4) + m.captured(5);
    return out;
}

}  // namespace

std::optional<double> naturalLanguageDate(const QString &text)
{
    const QString simplified = text.simplified();
    if (simplified.isEmpty() || simplified.size() > 64)
        return std::nullopt;
    const QString t = plainTimestamp(simplified);
    // A two-digit year is tried before four digits: "%Y" would take "05" as the year 5, while
    // "%y" leaves the rest of a four-digit year unread and so does not match it.
    static const QStringList formats{QStringLiteral("%Y-%m-%d %H:%M:%S %z"),
                                     QStringLiteral("%Y-%m-%d %H:%M:%S"),
                                     QStringLiteral("%Y-%m-%d %H:%M %z"),
                                     QStringLiteral("%Y-%m-%d %H:%M"),
                                     QStringLiteral("%Y-%m-%d"),
                                     QStringLiteral("%Y-%m"),
                                     QStringLiteral("%Y"),
                                     QStringLiteral("%m/%d/%y"),
                                     QStringLiteral("%m/%d/%Y"),
                                     QStringLiteral("%d.%m.%y"),
                                     QStringLiteral("%d.%m.%Y"),
                                     QStringLiteral("%d %B %Y"),
                                     QStringLiteral("%d %b %Y"),
                                     QStringLiteral("%B %d, %Y"),
                                     QStringLiteral("%b %d, %Y"),
                                     QStringLiteral("%A, %B %d, %Y"),
                                     QStringLiteral("%A, %d %B %Y"),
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
